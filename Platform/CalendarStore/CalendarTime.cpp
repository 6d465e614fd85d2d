// Wall-clock times of item files and the instants they stand for.
#include "CalendarStoreInternal.h"

#include <CoreFoundation/CFDate.h>
#include <Foundation/NSObject.h>

#include <libical/ical.h>

#include <CoreFoundation/CFStringUTF8.h>

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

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

// ---- a zone's changes of offset, read once ----
//
// Recurring events turn thousands of wall-clock times into instants per
// query; asking the time-zone database each time costs far more than the
// rest of the query. So each zone's changes of offset from 1900 to 2200 are
// read once, and times in that range are converted by a search of them.
// The answers are those of CFGregorianDateGetAbsoluteTime: a skipped time
// takes the offset from before the change, a repeated one its first
// occurrence.

constexpr double kSecondsPerDay = 86400;

// Days from 2001-01-01 (the reference date) to a date of the proleptic
// Gregorian calendar, and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468 - 11323;
}

void CivilFromDays(long long z, int* year, int* month, int* day)
{
    z += 719468 + 11323;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (*month <= 2));
}

struct ZoneTable {
    double from = 0, to = 0;  // the instants the table covers
    int before = 0;           // the offset before the first change
    std::vector<double> at;   // the changes
    std::vector<int> offset;  // the offset from each change on

    int OffsetAt(double t) const
    {
        const size_t i = static_cast<size_t>(std::upper_bound(at.begin(), at.end(), t) - at.begin());
        return i == 0 ? before : offset[i - 1];
    }

    // The instant of a wall-clock time (seconds from the reference date as
    // if the wall were UTC); false outside the table.
    bool Instant(double wall, double* instant) const
    {
        if (wall < from + 2 * kSecondsPerDay || wall > to - 2 * kSecondsPerDay)
            return false;
        const int early = OffsetAt(wall - kSecondsPerDay), late = OffsetAt(wall + kSecondsPerDay);
        const bool earlyFits = OffsetAt(wall - early) == early, lateFits = OffsetAt(wall - late) == late;
        if (earlyFits && lateFits)
            *instant = wall - std::max(early, late);  // repeated: the first
        else if (earlyFits || lateFits)
            *instant = wall - (earlyFits ? early : late);
        else if (early != late)
            *instant = wall - early;  // skipped: the offset from before
        else
            return false;
        return true;
    }
};

std::shared_ptr<const ZoneTable> MakeTable(CFTimeZoneRef zone)
{
    CFStringRef name = CFTimeZoneGetName(zone);
    const QTimeZone qt(name ? QByteArray::fromStdString(CFStringToUTF8(name)) : QByteArray());
    if (!qt.isValid())
        return nullptr;
    auto table = std::make_shared<ZoneTable>();
    const QDateTime from = QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to = QDateTime(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC);
    table->from = static_cast<double>(from.toSecsSinceEpoch()) - kCFAbsoluteTimeIntervalSince1970;
    table->to = static_cast<double>(to.toSecsSinceEpoch()) - kCFAbsoluteTimeIntervalSince1970;
    table->before = qt.offsetFromUtc(from);
    for (const QTimeZone::OffsetData& change : qt.transitions(from, to)) {
        table->at.push_back(static_cast<double>(change.atUtc.toSecsSinceEpoch()) - kCFAbsoluteTimeIntervalSince1970);
        table->offset.push_back(change.offsetFromUtc);
    }
    return table;
}

// The table of a zone; nil when the database cannot give one. The zones
// asked about are kept with their tables (so that no other zone takes the
// address of one that went), a few dozen at most.
const ZoneTable* TableOf(CFTimeZoneRef zone)
{
    struct Entry {
        CFRef<CFTimeZoneRef> zone;
        std::shared_ptr<const ZoneTable> table;
    };
    static thread_local std::unordered_map<CFTimeZoneRef, Entry> tables;
    auto it = tables.find(zone);
    if (it == tables.end()) {
        if (tables.size() >= 64)
            tables.clear();
        it = tables.emplace(zone, Entry{CFRef<CFTimeZoneRef>::Retained(zone), MakeTable(zone)}).first;
    }
    return it->second.table.get();
}

double WallSeconds(const icaltimetype& time)
{
    const double seconds = time.is_date ? 0.0 : time.hour * 3600.0 + time.minute * 60.0 + time.second;
    return static_cast<double>(
               DaysFromCivil(time.year, static_cast<unsigned>(time.month), static_cast<unsigned>(time.day))) *
               kSecondsPerDay +
           seconds;
}

CFAbsoluteTime InstantOfWall(const icaltimetype& time, CFTimeZoneRef zone)
{
    double instant = 0;
    if (const ZoneTable* table = TableOf(zone); table && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
                                                time.day <= 31 && table->Instant(WallSeconds(time), &instant))
        return instant;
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
    icaltimetype time = icaltime_null_time();
    const ZoneTable* table = TableOf(zone);
    if (table && at > table->from && at < table->to && std::isfinite(at)) {
        const double wall = std::floor(at) + table->OffsetAt(at);
        const double days = std::floor(wall / kSecondsPerDay);
        const int seconds = static_cast<int>(wall - days * kSecondsPerDay);
        CivilFromDays(static_cast<long long>(days), &time.year, &time.month, &time.day);
        time.hour = seconds / 3600;
        time.minute = seconds / 60 % 60;
        time.second = seconds % 60;
    } else {
        const CFGregorianDate date = CFAbsoluteTimeGetGregorianDate(at, zone);
        time.year = date.year;
        time.month = date.month;
        time.day = date.day;
        time.hour = date.hour;
        time.minute = date.minute;
        time.second = static_cast<int>(std::floor(date.second));
    }
    if (isDate) {
        time.is_date = 1;
        time.hour = time.minute = time.second = 0;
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
    CFTimeZoneRef current = CFTimeZoneCopyDefault();
    if (current == zone.get())
        CFRelease(current);
    else
        zone.Reset(current);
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
