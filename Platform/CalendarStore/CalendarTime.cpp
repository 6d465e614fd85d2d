// Wall-clock times of item files and the instants they stand for.
#include "CalendarStoreInternal.h"

#include <CoreFoundation/CFDate.h>
#include <Foundation/NSObject.h>

#include <libical/ical.h>

#include <cmath>

namespace CalendarStoreInternal {

namespace {

// One reference of a record, given up when the pool releases it.
class ReleaseWhenDrained final : public NSObject {
public:
    explicit ReleaseWhenDrained(CFTypeRef value) : value_(value) {}
    const char* className() const override { return "CalRecordRelease"; }

private:
    ~ReleaseWhenDrained() override { CFRelease(value_); }
    CFTypeRef value_;
};

CFAbsoluteTime InstantOfWall(const icaltimetype& time, CFTimeZoneRef zone)
{
    CFGregorianDate date{time.year,
                         static_cast<SInt8>(time.month),
                         static_cast<SInt8>(time.day),
                         static_cast<SInt8>(time.is_date ? 0 : time.hour),
                         static_cast<SInt8>(time.is_date ? 0 : time.minute),
                         time.is_date ? 0.0 : double(time.second)};
    return CFGregorianDateGetAbsoluteTime(date, zone);
}

icaltimetype WallOf(CFAbsoluteTime at, CFTimeZoneRef zone, bool isDate)
{
    const CFGregorianDate date = CFAbsoluteTimeGetGregorianDate(at, zone);
    icaltimetype time = icaltime_null_time();
    time.year = date.year;
    time.month = date.month;
    time.day = date.day;
    if (isDate) {
        time.is_date = 1;
    } else {
        time.hour = date.hour;
        time.minute = date.minute;
        time.second = static_cast<int>(std::floor(date.second));
    }
    return time;
}

}  // namespace

CFTypeRef Autorelease(CFTypeRef value)
{
    if (value)
        NSAutorelease(new ReleaseWhenDrained(value));
    return value;
}

CFTimeZoneRef UserZone()
{
    // The default zone may change between calls (tests set it); a
    // reference kept for the process would miss that.
    static thread_local CFRef<CFTimeZoneRef> zone;
    zone.Reset(CFTimeZoneCopyDefault());
    return zone;
}

CFAbsoluteTime InstantOf(const icaltimetype& time, const Zone& zone)
{
    if (time.is_date)
        return InstantOfWall(time, UserZone());
    switch (zone.kind) {
    case Zone::Utc: {
        icaltimetype utc = time;
        utc.zone = icaltimezone_get_utc_timezone();
        return static_cast<CFAbsoluteTime>(icaltime_as_timet_with_zone(utc, icaltimezone_get_utc_timezone())) -
               kCFAbsoluteTimeIntervalSince1970;
    }
    case Zone::Named:
        return InstantOfWall(time, zone.named.get());
    case Zone::Defined:
        return static_cast<CFAbsoluteTime>(icaltime_as_timet_with_zone(time, zone.defined.get())) -
               kCFAbsoluteTimeIntervalSince1970;
    case Zone::Floating:
        break;
    }
    return InstantOfWall(time, UserZone());
}

icaltimetype WallTimeOf(CFAbsoluteTime at, const Zone& zone, bool isDate)
{
    if (isDate)
        return WallOf(at, UserZone(), true);
    switch (zone.kind) {
    case Zone::Utc: {
        icaltimetype time = icaltime_from_timet_with_zone(
            static_cast<time_t>(std::floor(at + kCFAbsoluteTimeIntervalSince1970)), 0, icaltimezone_get_utc_timezone());
        return time;
    }
    case Zone::Named:
        return WallOf(at, zone.named.get(), false);
    case Zone::Defined: {
        icaltimetype time = icaltime_from_timet_with_zone(
            static_cast<time_t>(std::floor(at + kCFAbsoluteTimeIntervalSince1970)), 0, zone.defined.get());
        time.zone = nullptr;
        return time;
    }
    case Zone::Floating:
        break;
    }
    return WallOf(at, UserZone(), false);
}

CFAbsoluteTime LocalMidnight(CFAbsoluteTime at)
{
    return InstantOfWall(WallOf(at, UserZone(), true), UserZone());
}

CFAbsoluteTime AddLocalDays(CFAbsoluteTime midnight, long days)
{
    CFGregorianUnits units{};
    units.days = static_cast<SInt32>(days);
    return CFAbsoluteTimeAddGregorianUnits(midnight, UserZone(), units);
}

}  // namespace CalendarStoreInternal
