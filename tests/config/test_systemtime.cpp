// SystemTime: a UTC snapshot that changes only through update, and the two integer forms of
// it (31-day months counted in minutes from 2004-01-01; milliseconds since midnight).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "CoreFixture.h"
#include "QRX2_SystemTime.h"
#include "SystemTimeImp.h"

using namespace QRX2;
using QRX2::test::CoreTest;

namespace {

struct Moment {
    int year, month, day, hour, minute, second, milliseconds;
};

// A SystemTime whose getters answer a fixed moment; the integer forms must follow them.
class FixedTime : public SystemTimeImp {
public:
    FixedTime(Core* core, const Moment& m) : SystemTimeImp(core), m(m) {}
    int getYear() override { return m.year; }
    int getMonth() override { return m.month; }
    int getDay() override { return m.day; }
    int getHour() override { return m.hour; }
    int getMinute() override { return m.minute; }
    int getSecond() override { return m.second; }
    int getMilliseconds() override { return m.milliseconds; }

private:
    Moment m;
};

int integerDate(Core* core, const Moment& m) {
    SystemTime* t = new FixedTime(core, m);
    int value = static_cast<IntegerDate*>(t->getInterface(interface_IntegerDate))->getIntegerDate();
    t->remReference();
    return value;
}

int integerDayTime(Core* core, const Moment& m) {
    SystemTime* t = new FixedTime(core, m);
    int value =
        static_cast<IntegerDayTime*>(t->getInterface(interface_IntegerDayTime))->getIntegerDayTime();
    t->remReference();
    return value;
}

std::string describe(SystemTime* t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t->getYear(),
                  t->getMonth(), t->getDay(), t->getHour(), t->getMinute(), t->getSecond(),
                  t->getMilliseconds());
    return text;
}

bool sameFields(SystemTime* t, const std::tm& g) {
    return t->getYear() == g.tm_year + 1900 && t->getMonth() == g.tm_mon + 1 &&
           t->getDay() == g.tm_mday && t->getHour() == g.tm_hour &&
           t->getMinute() == g.tm_min && t->getSecond() == g.tm_sec;
}

// The snapshot agrees with gmtime of some second between `before` and one second after
// `after` (time() may run a few milliseconds behind the precise clock).
void expectSnapshotBetween(SystemTime* t, std::time_t before, std::time_t after) {
    bool found = false;
    for (std::time_t s = before; s <= after + 1 && !found; ++s)
        found = sameFields(t, *std::gmtime(&s));
    EXPECT_TRUE(found) << "snapshot " << describe(t) << " is not UTC between " << before
                       << " and " << after;
    EXPECT_GE(t->getMilliseconds(), 0);
    EXPECT_LE(t->getMilliseconds(), 999);
}

// Sets the local time zone for one test and restores it afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            saved = old, hadOld = true;
        set(tz);
    }
    ~TimeZone() { set(hadOld ? saved.c_str() : nullptr); }

private:
    static void set(const char* tz) {
#ifdef _WIN32
        std::string entry = std::string("TZ=") + (tz ? tz : "");
        _putenv(entry.c_str());
        _tzset();
#else
        if (tz)
            setenv("TZ", tz, 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }
    std::string saved;
    bool hadOld = false;
};

class SystemTimeTest : public CoreTest {};

} // namespace

TEST_F(SystemTimeTest, IsBuiltForVoidAndItsOwnId) {
    for (ElementID id : {id_Void, id_SystemTime}) {
        SystemTime* t = make<SystemTime>(id);
        ASSERT_NE(t, nullptr) << "id " << id;
        EXPECT_EQ(t->getElementID(), id_SystemTime);
        EXPECT_EQ(t->getType(), 0);
        EXPECT_EQ(t->setType(5), Failed);
        EXPECT_EQ(t->getType(), 0);

        void* date = t->getInterface(interface_IntegerDate);
        void* dayTime = t->getInterface(interface_IntegerDayTime);
        ASSERT_NE(date, nullptr);
        ASSERT_NE(dayTime, nullptr);
        EXPECT_EQ(t->getInterface(interface_IntegerDate), date);
        EXPECT_EQ(t->getInterface(interface_IntegerDayTime), dayTime);
        for (InterfaceID other : {interface_Void, interface_Crunch, interface_IO, interface_Stream})
            EXPECT_EQ(t->getInterface(other), nullptr) << "interface " << other;
        // The interfaces act on this element's snapshot.
        EXPECT_EQ(static_cast<IntegerDayTime*>(dayTime)->getIntegerDayTime(),
                  ((t->getHour() * 60 + t->getMinute()) * 60 + t->getSecond()) * 1000 +
                      t->getMilliseconds());
        release(t);
    }
}

// East of Greenwich shortly after local midnight the local day is ahead of the UTC day; with the
// zone at +14 hours local and UTC differ in the hour almost all day, which shows any slip
// towards local time.
TEST_F(SystemTimeTest, SnapshotIsUtcAndChangesOnlyOnUpdate) {
    TimeZone farEast("XXX-14");
    std::time_t probe = std::time(nullptr);
    std::tm local = *std::localtime(&probe);
    std::tm utc = *std::gmtime(&probe);
    ASSERT_NE(local.tm_mday * 24 + local.tm_hour, utc.tm_mday * 24 + utc.tm_hour)
        << "the time zone did not take effect; the test would not tell UTC from local time";

    std::time_t before = std::time(nullptr);
    SystemTime* t = make<SystemTime>(id_SystemTime);
    std::time_t after = std::time(nullptr);
    ASSERT_NE(t, nullptr);
    expectSnapshotBetween(t, before, after);

    // Setters are accepted and ignored; time passing does not move the snapshot either.
    std::string first = describe(t);
    IntegerDate* date = static_cast<IntegerDate*>(t->getInterface(interface_IntegerDate));
    IntegerDayTime* dayTime = static_cast<IntegerDayTime*>(t->getInterface(interface_IntegerDayTime));
    int firstDate = date->getIntegerDate(), firstDayTime = dayTime->getIntegerDayTime();
    t->setYear(1999);
    t->setMonth(2);
    t->setDay(30);
    t->setHour(25);
    t->setMinute(61);
    t->setSecond(61);
    t->setMilliseconds(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(describe(t), first);

    before = std::time(nullptr);
    t->update();
    after = std::time(nullptr);
    expectSnapshotBetween(t, before, after);
    // Later snapshots give a larger (date, time of day) pair, across midnight too.
    int nextDate = date->getIntegerDate(), nextDayTime = dayTime->getIntegerDayTime();
    EXPECT_TRUE(nextDate > firstDate || (nextDate == firstDate && nextDayTime > firstDayTime))
        << first << " -> " << describe(t);
    release(t);
}

TEST_F(SystemTimeTest, IntegerFormsOfKnownMoments) {
    struct Case {
        Moment moment;
        int date;
        int dayTime;
    };
    const Case cases[] = {
        {{2004, 1, 1, 0, 0, 0, 0}, 0, 0},
        {{2004, 1, 1, 0, 1, 0, 1}, 1, 60001},
        {{2004, 2, 1, 0, 0, 0, 0}, 44640, 0},          // January counts 31 days of 1440 minutes
        {{2004, 1, 32, 0, 0, 0, 0}, 44640, 0},         // the day that does not exist, alike
        {{2011, 7, 20, 12, 30, 15, 250}, 4045710, 45015250},
        {{2003, 12, 31, 23, 59, 59, 999}, -1, 86399999}, // the minute before the zero
        {{1999, 6, 15, 8, 0, 0, 0}, -2434560, 28800000},
        {{2005, 1, 1, 0, 0, 0, 0}, 12 * 31 * 1440, 0},   // every month of 2004 counts 31 days
    };
    for (const Case& c : cases) {
        const Moment& m = c.moment;
        SCOPED_TRACE(testing::Message() << m.year << "-" << m.month << "-" << m.day << " "
                                        << m.hour << ":" << m.minute << ":" << m.second << "."
                                        << m.milliseconds);
        EXPECT_EQ(integerDate(core, m), c.date);
        EXPECT_EQ(integerDayTime(core, m), c.dayTime);
    }

    // Differences: exact within a month, too large across a short one.
    EXPECT_EQ(integerDate(core, {2011, 7, 20, 12, 30, 0, 0}) - integerDate(core, {2011, 7, 19, 12, 0, 0, 0}),
              1470);
    EXPECT_EQ(integerDate(core, {2004, 3, 1, 0, 0, 0, 0}) - integerDate(core, {2004, 2, 28, 0, 0, 0, 0}),
              4 * 1440);
    // Ordering across the boundaries of hour, day, month and year.
    const Moment ordered[] = {{2003, 12, 31, 23, 59, 0, 0}, {2004, 1, 1, 0, 0, 0, 0},
                              {2004, 1, 31, 23, 59, 0, 0},  {2004, 2, 1, 0, 0, 0, 0},
                              {2004, 2, 29, 12, 0, 0, 0},   {2004, 3, 1, 0, 0, 0, 0},
                              {2011, 7, 20, 12, 30, 0, 0}};
    for (size_t i = 1; i < sizeof ordered / sizeof ordered[0]; ++i)
        EXPECT_LT(integerDate(core, ordered[i - 1]), integerDate(core, ordered[i])) << "at " << i;
}

TEST_F(SystemTimeTest, ReleaseClearsOnlyItsOwnSharedEntry) {
    Element* shared = getSharedElement(core, id_SystemTime, 0);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(core->getSharedPointer(id_SystemTime), shared);

    // Another SystemTime going away leaves the entry alone.
    SystemTime* other = make<SystemTime>(id_SystemTime);
    ASSERT_NE(other, nullptr);
    release(other);
    EXPECT_EQ(core->getSharedPointer(id_SystemTime), shared);

    core->destroy(shared);
    EXPECT_EQ(core->getSharedPointer(id_SystemTime), nullptr);
}

namespace {

// A SystemTime whose clock reads an instant the test sets, in milliseconds since 1970-01-01
// 00:00 UTC; update takes the snapshot of it as it would of the real clock.
class SetClock : public SystemTimeImp {
public:
    explicit SetClock(Core* core) : SystemTimeImp(core) {}
    void set(long long milliseconds) {
        now = milliseconds;
        update();
    }

protected:
    long long readClock() override { return now; }

private:
    long long now = 0;
};

const long long DAY_MS = 86400000LL;

} // namespace

// Dates around the places calendar arithmetic goes wrong: the leap day and the day after it,
// century years that are not leap years (1900, 2100) and one that is (2000), the epoch and the
// instant before it, and the last moments of a day.
TEST_F(SystemTimeTest, KnownInstantsGiveTheirCalendarDate) {
    struct Case {
        long long milliseconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {-1, "1969-12-31 23:59:59.999"},
        {951782400000LL, "2000-02-29 00:00:00.000"},
        {951868800000LL - 1, "2000-02-29 23:59:59.999"},
        {951868800000LL, "2000-03-01 00:00:00.000"},
        {-2203977600000LL + 43200000, "1900-02-28 12:00:00.000"},
        {-2203891200000LL, "1900-03-01 00:00:00.000"},
        {4107456000000LL + DAY_MS - 1, "2100-02-28 23:59:59.999"},
        {4107542400000LL, "2100-03-01 00:00:00.000"},
        {1078012800000LL + 3723004, "2004-02-29 01:02:03.004"},
        {1078099200000LL, "2004-03-01 00:00:00.000"},
        {1311165015250LL, "2011-07-20 12:30:15.250"},
        {-11644473600000LL, "1601-01-01 00:00:00.000"},
        {2147472000000LL + 11648000, "2038-01-19 03:14:08.000"},  // past a 32-bit time_t
        {13574563200000LL, "2400-02-29 00:00:00.000"},
    };
    SetClock* t = new SetClock(core);
    for (const Case& c : cases) {
        t->set(c.milliseconds);
        EXPECT_EQ(describe(t), c.expected) << "at " << c.milliseconds;
    }
    t->remReference();
}

// Every day from 1600 to 2400, at a time of day that moves through the day, against a
// calendar counted forward one day at a time.
TEST_F(SystemTimeTest, EveryDayOfEightCenturiesComesOutRight) {
    auto isLeap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    auto daysIn = [&](int y, int m) {
        static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && isLeap(y) ? 29 : length[m - 1];
    };
    SetClock* t = new SetClock(core);
    // 1600-01-01 is 135140 days before 1970-01-01.
    long long day = -135140;
    int year = 1600, month = 1, dayOfMonth = 1;
    int wrong = 0;
    for (; year < 2401 && wrong < 5; ++day) {
        long long msOfDay = (day * 7919 % DAY_MS + DAY_MS) % DAY_MS;
        t->set(day * DAY_MS + msOfDay);
        bool right = t->getYear() == year && t->getMonth() == month &&
                     t->getDay() == dayOfMonth &&
                     t->getHour() == static_cast<int>(msOfDay / 3600000) &&
                     t->getMinute() == static_cast<int>(msOfDay / 60000 % 60) &&
                     t->getSecond() == static_cast<int>(msOfDay / 1000 % 60) &&
                     t->getMilliseconds() == static_cast<int>(msOfDay % 1000);
        if (!right) {
            ++wrong;
            ADD_FAILURE() << "day " << day << " expected " << year << "-" << month << "-"
                          << dayOfMonth << ", got " << describe(t);
        }
        if (++dayOfMonth > daysIn(year, month)) {
            dayOfMonth = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    EXPECT_EQ(year, 2401);
    t->remReference();
}
