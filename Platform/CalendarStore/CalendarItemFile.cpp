// Reading one item file: libical parses it, and the values the store
// models are taken out of the event or to-do it holds.
#include "CalendarStoreInternal.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CFURL.h>

#include <libical/ical.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace CalendarStoreInternal {

namespace {

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// The time-zone database's zone for a TZID: the name itself, or, for the
// prefixed names some writers use ("/mozilla.org/20050126_1/Europe/Berlin"),
// the longest tail that is a zone's name. Nil when none is. Remembered per
// TZID, since files repeat the same few; a file of thousands of made-up
// TZIDs empties the memory now and then rather than filling it.
std::shared_ptr<const CFTimeZoneObject> NamedZone(const std::string& tzid)
{
    using Zone = std::shared_ptr<const CFTimeZoneObject>;
    static std::mutex lock;
    static auto* known = new std::unordered_map<std::string, Zone>;
    std::lock_guard guard(lock);
    auto it = known->find(tzid);
    if (it != known->end())
        return it->second;
    Zone zone;
    for (size_t from = 0; from != std::string::npos && !zone;) {
        const std::string tail = tzid.substr(from);
        // Only names of the database's form: "UTC", "Europe/Berlin"; never a path.
        if (!tail.empty() && tail.find("..") == std::string::npos && tail[0] != '/') {
            CFRef<CFStringRef> name(CFStringCreateWithUTF8(tail));
            if (CFTimeZoneRef found = CFTimeZoneCreateWithName(nullptr, name, false))
                zone = Zone(found, [](const CFTimeZoneObject* z) { CFRelease(z); });
        }
        const size_t slash = tzid.find('/', from);
        from = slash == std::string::npos ? std::string::npos : slash + 1;
    }
    if (known->size() >= 256)
        known->clear();
    known->emplace(tzid, zone);
    return zone;
}

std::string TzidOf(icalproperty* property)
{
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    return tzid ? tzid : "";
}

Zone ZoneOf(icalproperty* property, const icaltimetype& time, const std::shared_ptr<icalcomponent>& root)
{
    Zone zone;
    if (icaltime_is_utc(time)) {
        zone.kind = Zone::Utc;
        return zone;
    }
    zone.tzid = TzidOf(property);
    if (zone.tzid.empty())
        return zone;
    if (auto named = NamedZone(zone.tzid)) {
        zone.kind = Zone::Named;
        zone.named = std::move(named);
        return zone;
    }
    if (root && icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        if (icaltimezone* defined = icalcomponent_get_timezone(root.get(), zone.tzid.c_str())) {
            zone.kind = Zone::Defined;
            zone.definedIn = root;
            zone.defined = std::shared_ptr<_icaltimezone>(root, defined);
            return zone;
        }
    }
    // A zone nobody defines: the wall-clock time is taken as the user's.
    return zone;
}

FileTime TimeOf(icalproperty* property, const std::shared_ptr<icalcomponent>& root)
{
    FileTime result;
    if (property == nullptr)
        return result;
    icalvalue* value = icalproperty_get_value(property);
    if (value == nullptr)
        return result;
    const icalvalue_kind kind = icalvalue_isa(value);
    if (kind != ICAL_DATETIME_VALUE && kind != ICAL_DATE_VALUE)
        return result;
    const icaltimetype time = kind == ICAL_DATE_VALUE ? icalvalue_get_date(value) : icalvalue_get_datetime(value);
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time) || time.month < 1 || time.month > 12 ||
        time.day < 1 || time.day > 31 || time.year < 1 || time.year > 9999)
        return result;
    result.zone = ZoneOf(property, time, root);
    result.isDate = time.is_date != 0;
    result.at = InstantOf(time, result.zone);
    result.set = std::isfinite(result.at);
    return result;
}

CFStringRef CopyTextOf(icalcomponent* component, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (property == nullptr)
        return nullptr;
    const char* text = icalproperty_get_value_as_string(property);
    if (kind != ICAL_URL_PROPERTY) {
        icalvalue* value = icalproperty_get_value(property);
        if (value && icalvalue_isa(value) == ICAL_TEXT_VALUE)
            text = icalvalue_get_text(value);
    }
    return text ? CFStringCreateWithUTF8(text) : nullptr;
}

void ReadEventValues(icalcomponent* component, const std::shared_ptr<icalcomponent>& root, EventValues* values,
                     FileTime* startOut = nullptr)
{
    values->title.Reset(CopyTextOf(component, ICAL_SUMMARY_PROPERTY));
    if (!values->title)
        values->title.Reset(CFSTR(""));
    values->location.Reset(CopyTextOf(component, ICAL_LOCATION_PROPERTY));
    values->notes.Reset(CopyTextOf(component, ICAL_DESCRIPTION_PROPERTY));
    if (CFRef<CFStringRef> url{CopyTextOf(component, ICAL_URL_PROPERTY)})
        values->url.Reset(CFURLCreateWithString(nullptr, url, nullptr));

    const FileTime start = TimeOf(icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY), root);
    if (startOut)
        *startOut = start;
    if (!start.set)
        return;
    values->hasStart = true;
    values->allDay = start.isDate;
    values->start = start.at;
    const FileTime end = TimeOf(icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY), root);
    icalproperty* duration = icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY);
    values->hasEnd = true;
    if (start.isDate) {
        // All day: to the last second of the last day the event covers.
        long days = 1;
        if (end.set && end.at > start.at)
            days = std::lround((LocalMidnight(end.at + 3 * 3600) - start.at) / 86400.0);
        else if (duration)
            days = icaldurationtype_as_int(icalproperty_get_duration(duration)) / 86400;
        values->end = AddLocalDays(start.at, std::max(days, 1L)) - 1;
    } else if (end.set) {
        values->end = std::max(end.at, start.at);
    } else if (duration) {
        values->end = start.at + std::max(0, icaldurationtype_as_int(icalproperty_get_duration(duration)));
    } else {
        values->end = start.at;
    }
}

bool IsItem(icalcomponent* component)
{
    const icalcomponent_kind kind = icalcomponent_isa(component);
    return kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT;
}

void ReadSeries(icalcomponent* master, const std::shared_ptr<icalcomponent>& root, const FileTime& start,
                const std::vector<icalcomponent*>& exceptions, ItemSnapshot* item)
{
    auto series = std::make_shared<Series>();
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        if (const char* rule = icalproperty_get_value_as_string(p))
            series->rules.emplace_back(rule);
    }
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype added = icalproperty_get_rdate(p);
        if (icaltime_is_null_time(added.time) || !icaltime_is_valid_time(added.time))
            continue;
        series->addedDates.push_back(InstantOf(added.time, ZoneOf(p, added.time, root)));
    }
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        const FileTime excluded = TimeOf(p, root);
        if (excluded.set)
            series->excludedDates.insert(excluded.at);
    }
    if (series->rules.empty() && series->addedDates.empty())
        return;
    series->firstStart = start;
    series->duration = item->values.end - item->values.start;
    if (start.isDate)
        series->allDayDays = std::lround((LocalMidnight(item->values.end) - item->values.start) / 86400.0);
    for (icalcomponent* exception : exceptions) {
        const FileTime id = TimeOf(icalcomponent_get_first_property(exception, ICAL_RECURRENCEID_PROPERTY), root);
        if (!id.set)
            continue;
        EventValues values;
        ReadEventValues(exception, root, &values);
        series->exceptions.insert_or_assign(id.at, std::move(values));
    }
    item->series = std::move(series);
}

}  // namespace

bool ReadItemText(const std::string& text, ItemSnapshot* item, std::string* reason)
{
    std::shared_ptr<icalcomponent> root(icalparser_parse_string(text.c_str()), ComponentDeleter());
    if (!root) {
        *reason = "it is not an iCalendar file";
        return false;
    }
    std::vector<icalcomponent*> candidates;
    if (IsItem(root.get())) {
        candidates.push_back(root.get());
    } else if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT))
            if (IsItem(c))
                candidates.push_back(c);
    }
    icalcomponent* master = nullptr;
    std::vector<icalcomponent*> exceptions;
    for (icalcomponent* c : candidates) {
        if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            exceptions.push_back(c);
        else if (master == nullptr)
            master = c;
    }
    if (master == nullptr) {
        *reason = "it holds no event or to-do";
        return false;
    }
    const char* uid = icalcomponent_get_uid(master);
    if (uid == nullptr || *uid == '\0') {
        *reason = "its event or to-do has no UID";
        return false;
    }
    item->uid.Reset(CFStringCreateWithUTF8(uid));
    item->isTask = icalcomponent_isa(master) == ICAL_VTODO_COMPONENT;
    FileTime start;
    ReadEventValues(master, root, &item->values, &start);
    if (item->isTask) {
        icalproperty* status = icalcomponent_get_first_property(master, ICAL_STATUS_PROPERTY);
        icalproperty* completed = icalcomponent_get_first_property(master, ICAL_COMPLETED_PROPERTY);
        item->completed = (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) || completed;
        const FileTime when = TimeOf(completed, root);
        item->hasCompletedDate = item->completed && when.set;
        item->completedDate = when.at;
        return true;
    }
    // Exceptions of other items that a file may carry are not this item's.
    std::erase_if(exceptions, [&](icalcomponent* c) {
        const char* id = icalcomponent_get_uid(c);
        return id == nullptr || std::strcmp(id, uid) != 0 || icalcomponent_isa(c) != ICAL_VEVENT_COMPONENT;
    });
    if (item->values.hasStart)
        ReadSeries(master, root, start, exceptions, item);
    return true;
}

bool DescribeComponents(const std::string& text, std::vector<ComponentInfo>* components)
{
    std::shared_ptr<icalcomponent> root(icalparser_parse_string(text.c_str()), ComponentDeleter());
    if (!root)
        return false;
    std::vector<icalcomponent*> items;
    if (IsItem(root.get())) {
        items.push_back(root.get());
    } else {
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT))
            if (IsItem(c))
                items.push_back(c);
    }
    for (icalcomponent* c : items) {
        ComponentInfo info;
        info.isTask = icalcomponent_isa(c) == ICAL_VTODO_COMPONENT;
        const char* uid = icalcomponent_get_uid(c);
        info.uid = uid ? uid : "";
        if (icalproperty* id = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            info.isException = true;
            const FileTime at = TimeOf(id, root);
            info.recurrence = at.at;
        }
        info.start = TimeOf(icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY), root);
        components->push_back(std::move(info));
    }
    return true;
}

}  // namespace CalendarStoreInternal

bool CalCalendarStore::readItemText(const std::string& text)
{
    using namespace CalendarStoreInternal;
    ItemSnapshot item;
    std::string reason;
    if (!ReadItemText(text, &item, &reason))
        return false;
    if (item.series) {
        const CFAbsoluteTime from = item.values.start - 366 * 86400.0;
        for (const Occurrence& o : ExpandSeries(item, from, from + 3 * 366 * 86400.0))
            if (!(o.end >= o.start || o.exception))
                std::abort();  // an occurrence that ends before it starts
    }
    std::vector<ComponentInfo> components;
    DescribeComponents(text, &components);
    if (auto root = ParseText(text)) {
        // What the store writes back reads back as the same components.
        const std::string written = WriteText(*root);
        auto again = ParseText(written);
        if (!again || WriteText(*again) != written)
            std::abort();
    }
    return true;
}

namespace CalendarStoreInternal {

bool StampOf(const std::string& path, FileStamp* stamp)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return false;
    stamp->device = info.st_dev;
    stamp->inode = info.st_ino;
    stamp->modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    stamp->changedNs = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    stamp->size = info.st_size;
    return true;
}

uint64_t HashBytes(std::string_view bytes)
{
    // FNV-1a: whether a file's bytes changed, not a secret.
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace CalendarStoreInternal
