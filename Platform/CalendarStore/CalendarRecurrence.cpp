// The occurrences of recurring events: the series' rules are followed in
// its own zone's wall-clock time (a weekly event at 10:00 stays at 10:00
// across a change of summer time), then the dates added and taken out and
// the exceptions are applied.
#include "CalendarStoreInternal.h"

#include <libical/ical.h>

#include <algorithm>

namespace CalendarStoreInternal {

namespace {

// The starts the series' rules and added dates give within [from, to),
// excluded dates left out, in order.
std::vector<CFAbsoluteTime> SeriesStarts(const Series& series, CFAbsoluteTime from, CFAbsoluteTime to)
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
        icalrecur_iterator* it = icalrecur_iterator_new(rule, firstWall);
        if (it == nullptr)
            continue;
        // Without a count the rule may be entered near the window; with one,
        // it has to be counted from its start.
        if (rule.count == 0 && from > first.at + 86400 * 2)
            icalrecur_iterator_set_start(it, WallTimeOf(from - 86400 * 2, first.zone, first.isDate));
        size_t steps = 0;
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            if (++steps > kRecurrenceStepLimit || starts.size() >= kOccurrenceLimit)
                break;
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
    const std::vector<CFAbsoluteTime> starts = SeriesStarts(*item.series, occurrence - 1, occurrence + 1);
    return std::find(starts.begin(), starts.end(), occurrence) != starts.end();
}

}  // namespace CalendarStoreInternal
