#ifndef QRX2_SYSTEMTIMEIMP_H
#define QRX2_SYSTEMTIMEIMP_H

#include <cstdint>

#include "ElementImp.h"
#include "QRX2_SystemTime.h"

namespace QRX2 {

// Also what the core builds for id_Void. The integer forms go through the virtual getters, so a
// class that overrides a getter changes them too.
class SystemTimeImp : public ElementImp<SystemTime, id_SystemTime>,
                      public IntegerDate,
                      public IntegerDayTime {
public:
    explicit SystemTimeImp(Core* core);

    TResult init() override;
    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    void update() override;
    int getYear() override;
    void setYear(int year) override;
    int getMonth() override;
    void setMonth(int month) override;
    int getDay() override;
    void setDay(int day) override;
    int getHour() override;
    void setHour(int hour) override;
    int getMinute() override;
    void setMinute(int minute) override;
    int getSecond() override;
    void setSecond(int second) override;
    int getMilliseconds() override;
    void setMilliseconds(int milliseconds) override;

    // IntegerDate
    int getIntegerDate() override;
    // IntegerDayTime
    int getIntegerDayTime() override;

protected:
    ~SystemTimeImp() override {}

    // The clock update reads: milliseconds since 1970-01-01 00:00 UTC. A class that overrides
    // it sets the clock, the way an override of a getter sets a field.
    virtual long long readClock();

private:
    // Laid out like the Windows SYSTEMTIME record.
    struct Snapshot {
        uint16_t year;
        uint16_t month;
        uint16_t dayOfWeek; // 0 is Sunday; kept for the record, nothing answers it
        uint16_t day;
        uint16_t hour;
        uint16_t minute;
        uint16_t second;
        uint16_t milliseconds;
    };
    Snapshot snapshot = {};
};

} // namespace QRX2

#endif
