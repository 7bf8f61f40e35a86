#include "SystemTimeImp.h"

#include <chrono>

namespace QRX2 {

namespace {

// 2004-01-01 in the count of 31-day months, (2004 * 12 + 1) * 31 + 1: the zero of the integer date.
const unsigned DAY_OF_2004_01_01 = 745520;

// Floor division, so that instants before 1970 land in the right day and second.
long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Gregorian date of a day counted from 1970-01-01 (proleptic calendar, valid for any day).
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    days += 719468; // shift the epoch to 0000-03-01, so that a leap day ends its year
    long long era = floorDiv(days, 146097);
    long long dayOfEra = days - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Wraps like the signed 32-bit arithmetic the numbers were defined with, without overflowing.
int wrapToInt(unsigned value) { return static_cast<int>(value); }

} // namespace

SystemTimeImp::SystemTimeImp(Core* core) : ElementImp(core) { update(); }

TResult SystemTimeImp::init() {
    update();
    return Success;
}

TResult SystemTimeImp::exit() {
    clearSharedEntry();
    return ElementImp::exit();
}

void* SystemTimeImp::getInterface(InterfaceID id) {
    if (id == interface_IntegerDate)
        return static_cast<IntegerDate*>(this);
    if (id == interface_IntegerDayTime)
        return static_cast<IntegerDayTime*>(this);
    return nullptr;
}

// The standard clock counts from 1970-01-01 00:00 UTC without leap seconds, which is what the
// calendar arithmetic below expects; no time zone is involved anywhere.
long long SystemTimeImp::readClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SystemTimeImp::update() {
    long long ms = readClock();
    long long days = floorDiv(ms, 86400000LL);
    long long msOfDay = ms - days * 86400000LL;

    long long year;
    unsigned month, day;
    civilFromDays(days, year, month, day);

    snapshot.year = static_cast<uint16_t>(year);
    snapshot.month = static_cast<uint16_t>(month);
    snapshot.day = static_cast<uint16_t>(day);
    long long weekday = (days + 4) % 7; // 1970-01-01 was a Thursday
    snapshot.dayOfWeek = static_cast<uint16_t>(weekday < 0 ? weekday + 7 : weekday);
    snapshot.hour = static_cast<uint16_t>(msOfDay / 3600000);
    snapshot.minute = static_cast<uint16_t>(msOfDay / 60000 % 60);
    snapshot.second = static_cast<uint16_t>(msOfDay / 1000 % 60);
    snapshot.milliseconds = static_cast<uint16_t>(msOfDay % 1000);
}

int SystemTimeImp::getYear() { return snapshot.year; }
void SystemTimeImp::setYear(int) {}
int SystemTimeImp::getMonth() { return snapshot.month; }
void SystemTimeImp::setMonth(int) {}
int SystemTimeImp::getDay() { return snapshot.day; }
void SystemTimeImp::setDay(int) {}
int SystemTimeImp::getHour() { return snapshot.hour; }
void SystemTimeImp::setHour(int) {}
int SystemTimeImp::getMinute() { return snapshot.minute; }
void SystemTimeImp::setMinute(int) {}
int SystemTimeImp::getSecond() { return snapshot.second; }
void SystemTimeImp::setSecond(int) {}
int SystemTimeImp::getMilliseconds() { return snapshot.milliseconds; }
void SystemTimeImp::setMilliseconds(int) {}

int SystemTimeImp::getIntegerDate() {
    unsigned year = static_cast<unsigned>(getYear());
    unsigned month = static_cast<unsigned>(getMonth());
    unsigned day = static_cast<unsigned>(getDay());
    unsigned hour = static_cast<unsigned>(getHour());
    unsigned minute = static_cast<unsigned>(getMinute());
    unsigned days = (year * 12 + month) * 31 + day - DAY_OF_2004_01_01;
    return wrapToInt((days * 24 + hour) * 60 + minute);
}

int SystemTimeImp::getIntegerDayTime() {
    unsigned hour = static_cast<unsigned>(getHour());
    unsigned minute = static_cast<unsigned>(getMinute());
    unsigned second = static_cast<unsigned>(getSecond());
    unsigned milliseconds = static_cast<unsigned>(getMilliseconds());
    return wrapToInt(((hour * 60 + minute) * 60 + second) * 1000 + milliseconds);
}

} // namespace QRX2
