// The occurrences of recurring events: the series' rules are followed in
// its own zone's wall-clock time (a weekly event at 10:00 stays at 10:00
// across a change of summer time), then the dates added and taken out and
// the exceptions are applied.
#include "CalendarStoreInternal.h"

#include <libical/ical.h>

#include <algorithm>

namespace CalendarStoreInternal {

namespace {

std::vector<CFAbsoluteTime> FollowRules(const Series& series, CFAbsoluteTime from, CFAbsoluteTime to,
                                        bool* whole = nullptr);

// The starts the series' rules and added dates give within [from, to),
// excluded dates left out, in order.
std::vector<CFAbsoluteTime> SeriesStarts(const Series& series, CFAbsoluteTime from, CFAbsoluteTime to)
{
    Series::Cache& cache = series.cache;
    if (!cache.valid || from < cache.from || to > cache.to || cache.userZone != UserZone()) {
        bool whole = true;
        cache.starts = FollowRules(series, from, to, &whole);
        cache.from = from;
        cache.to = to;
        cache.userZone = UserZone();
        // A window cut short by the limits is no answer for a part of it.
        cache.valid = whole;
        if (!whole)
            return cache.starts;
    }
    std::vector<CFAbsoluteTime> starts;
    for (CFAbsoluteTime at : cache.starts)
        if (at >= from && at < to)
            starts.push_back(at);
    return starts;
}

// Whether a rule only repeats its first start every so many days (daily,
// or weekly on the first start's own weekday, as most repeating events
// do), and how many. Such rules are followed here by counting days, which
// costs a small part of libical's general iterator.
bool RepeatsEvery(const icalrecurrencetype& rule, const icaltimetype& firstWall, long* days)
{
    if ((rule.rscale && *rule.rscale) || (rule.freq != ICAL_DAILY_RECURRENCE && rule.freq != ICAL_WEEKLY_RECURRENCE))
        return false;
    for (const short* list : {rule.by_second, rule.by_minute, rule.by_hour, rule.by_month_day, rule.by_year_day,
                              rule.by_week_no, rule.by_month, rule.by_set_pos})
        if (list[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return false;
    if (rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
        if (rule.freq != ICAL_WEEKLY_RECURRENCE || rule.by_day[1] != ICAL_RECURRENCE_ARRAY_MAX ||
            icalrecurrencetype_day_position(rule.by_day[0]) != 0 ||
            static_cast<int>(icalrecurrencetype_day_day_of_week(rule.by_day[0])) != icaltime_day_of_week(firstWall))
            return false;
    }
    *days = std::max<long>(1, rule.interval) * (rule.freq == ICAL_WEEKLY_RECURRENCE ? 7 : 1);
    return true;
}

// The starts of a rule that repeats every `days` days within [from, to).
void CountDays(const icalrecurrencetype& rule, long days, const FileTime& first, const icaltimetype& firstWall,
               CFAbsoluteTime from, CFAbsoluteTime to, std::vector<CFAbsoluteTime>* starts, bool* whole)
{
    const bool hasUntil = !icaltime_is_null_time(rule.until);
    Zone untilZone = first.zone;
    if (hasUntil && icaltime_is_utc(rule.until))
        untilZone.kind = Zone::Utc;
    const CFAbsoluteTime until = hasUntil ? InstantOf(rule.until, untilZone) : 0;
    // Occurrences before the window are skipped by arithmetic, counted or not.
    long k = 0;
    if (from > first.at)
        k = std::max(0L, static_cast<long>((from - first.at) / (days * 86400.0)) - 1);
    for (size_t steps = 0;; ++k, ++steps) {
        if ((rule.count > 0 && k >= rule.count))
            break;
        if (steps > kRecurrenceStepLimit || starts->size() >= kOccurrenceLimit) {
            if (whole)
                *whole = false;
            break;
        }
        icaltimetype wall = firstWall;
        icaltime_adjust(&wall, static_cast<int>(k * days), 0, 0, 0);
        const CFAbsoluteTime at = InstantOf(wall, first.zone);
        if (hasUntil && (rule.until.is_date ? icaltime_compare_date_only(wall, rule.until) > 0 : at > until))
            break;
        if (at >= to)
            break;
        if (at >= from)
            starts->push_back(at);
    }
}

std::vector<CFAbsoluteTime> FollowRules(const Series& series, CFAbsoluteTime from, CFAbsoluteTime to, bool* whole)
{
    std::vector<CFAbsoluteTime> starts;
    const FileTime& first = series.firstStart;
    if (first.at >= from && first.at < to)
        starts.push_back(first.at);
    const icaltimetype firstWall = WallTimeOf(first.at, first.zone, first.isDate);
    for (const std::string& text : series.rules) {
        icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
        icalerror_clear_errno();
        if (rule.freq == ICAL_NO_RECURRENCE)
            continue;
        long days = 0;
        if (RepeatsEvery(rule, firstWall, &days)) {
            CountDays(rule, days, first, firstWall, from, to, &starts, whole);
            continue;
        }
        icalrecur_iterator* it = icalrecur_iterator_new(rule, firstWall);
        if (it == nullptr)
            continue;
        // Without a count the rule may be entered near the window; with one,
        // it has to be counted from its start.
        if (rule.count == 0 && from > first.at + 86400 * 2)
            icalrecur_iterator_set_start(it, WallTimeOf(from - 86400 * 2, first.zone, first.isDate));
        size_t steps = 0;
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            if (++steps > kRecurrenceStepLimit || starts.size() >= kOccurrenceLimit) {
                if (whole)
                    *whole = false;
                break;
            }
            const CFAbsoluteTime at = InstantOf(t, first.zone);
            if (at >= to)
                break;
            if (at >= from)
                starts.push_back(at);
        }
        icalrecur_iterator_free(it);
    }
    for (CFAbsoluteTime added : series.addedDates)
        if (added >= from && added < to)
            starts.push_back(added);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::erase_if(starts, [&](CFAbsoluteTime at) { return series.excludedDates.count(at) != 0; });
    return starts;
}

bool Overlaps(CFAbsoluteTime start, CFAbsoluteTime end, CFAbsoluteTime from, CFAbsoluteTime to)
{
    if (end <= start)
        return start >= from && start < to;
    return start < to && end > from;
}

}  // namespace

std::vector<Occurrence> ExpandSeries(const ItemSnapshot& item, CFAbsoluteTime start, CFAbsoluteTime end)
{
    std::vector<Occurrence> result;
    const Series& series = *item.series;
    // An occurrence that began before the window may still run into it.
    const CFAbsoluteTime reach = std::max<CFTimeInterval>(series.duration, 0) + 86400;
    for (CFAbsoluteTime at : SeriesStarts(series, start - reach, end)) {
        if (series.exceptions.count(at))
            continue;  // below, at its own dates
        CFAbsoluteTime occurrenceEnd = at + series.duration;
        if (series.firstStart.isDate)
            occurrenceEnd = AddLocalDays(at, series.allDayDays + 1) - 1;
        if (Overlaps(at, occurrenceEnd, start, end))
            result.push_back({at, nullptr, at, occurrenceEnd});
    }
    for (const auto& [id, values] : series.exceptions) {
        if (series.excludedDates.count(id) || !values.hasStart)
            continue;
        if (Overlaps(values.start, values.end, start, end))
            result.push_back({id, &values, values.start, values.end});
    }
    std::sort(result.begin(), result.end(), [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    return result;
}

bool SeriesHasOccurrence(const ItemSnapshot& item, CFAbsoluteTime occurrence)
{
    if (!item.series)
        return false;
    if (item.series->exceptions.count(occurrence) && !item.series->excludedDates.count(occurrence))
        return true;
    // Asked of one moment: the window a query keeps stays as it is.
    const std::vector<CFAbsoluteTime> starts = FollowRules(*item.series, occurrence - 1, occurrence + 1);
    return std::find(starts.begin(), starts.end(), occurrence) != starts.end();
}

}  // namespace CalendarStoreInternal
