#ifndef QRX2_SYSTEMTIME_H
#define QRX2_SYSTEMTIME_H

#include "QRX2_Element.h"

namespace QRX2 {

// A snapshot of the current date and time in UTC. The snapshot changes only through update:
// the setters accept their argument and ignore it.
class SystemTime : public Element {
protected:
    ~SystemTime() override {}

public:
    virtual void update() = 0;
    virtual int getYear() = 0;
    virtual void setYear(int year) = 0;
    virtual int getMonth() = 0; // 1 to 12
    virtual void setMonth(int month) = 0;
    virtual int getDay() = 0; // day of the month, 1 to 31
    virtual void setDay(int day) = 0;
    virtual int getHour() = 0;
    virtual void setHour(int hour) = 0;
    virtual int getMinute() = 0;
    virtual void setMinute(int minute) = 0;
    virtual int getSecond() = 0;
    virtual void setSecond(int second) = 0;
    virtual int getMilliseconds() = 0;
    virtual void setMilliseconds(int milliseconds) = 0;
};

// The snapshot's date and time of day as one number of minutes, 0 at 2004-01-01 00:00 and
// counting every month as 31 days: later snapshots give larger numbers, but a difference is an
// exact count of minutes only within one month. Not an Element: it lives as long as its element.
class IntegerDate {
public:
    virtual ~IntegerDate() {}

    virtual int getIntegerDate() = 0;
};

// The snapshot's time of day in milliseconds since midnight. Not an Element.
class IntegerDayTime {
public:
    virtual ~IntegerDayTime() {}

    virtual int getIntegerDayTime() = 0;
};

} // namespace QRX2

#endif
