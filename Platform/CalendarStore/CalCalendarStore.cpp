#include "CalendarStoreState.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Paths.h>

#include <algorithm>
#include <optional>

using namespace CalendarStoreInternal;

namespace {

CalCalendarStore* gDefaultStore = nullptr;

class CalEventPredicate final : public NSPredicate {
public:
    CalEventPredicate(CFAbsoluteTime start, CFAbsoluteTime end, std::optional<std::set<std::string>> calendars)
        : start(start), end(end), calendars(std::move(calendars))
    {}
    const char* className() const override { return "CalEventPredicate"; }
    const CFAbsoluteTime start, end;
    const std::optional<std::set<std::string>> calendars;
};

class CalTaskPredicate final : public NSPredicate {
public:
    explicit CalTaskPredicate(std::optional<std::set<std::string>> calendars) : calendars(std::move(calendars)) {}
    const char* className() const override { return "CalTaskPredicate"; }
    const std::optional<std::set<std::string>> calendars;
};

// The uids of a list of calendars; nothing for nil (every calendar).
std::optional<std::set<std::string>> UidsOf(CFArrayRef calendars)
{
    if (calendars == nullptr || CFGetTypeID(calendars) != CFArrayGetTypeID())
        return std::nullopt;
    std::set<std::string> uids;
    for (CFIndex i = 0; i < CFArrayGetCount(calendars); ++i)
        if (const CalCalendar* calendar = CalCalendarFromRef(CFArrayGetValueAtIndex(calendars, i)))
            if (calendar->uid())
                uids.insert(CFStringToUTF8(calendar->uid()));
    return uids;
}

CFArrayRef AutoreleasedArray(const std::vector<CFTypeRef>& values)
{
    CFMutableArrayRef array =
        CFArrayCreateMutable(nullptr, static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks);
    for (CFTypeRef value : values) {
        CFArrayAppendValue(array, value);
        CFRelease(value);
    }
    CalendarStoreInternal::Autorelease(array);
    return array;
}

}  // namespace

// ---- records made by the store ----

namespace CalendarStoreInternal {

void ItemAccess::SetUid(CalCalendarItem* item, CFStringRef uid)
{
    CFStringRef copy = uid ? CFStringCreateCopy(nullptr, uid) : nullptr;
    if (item->uid_)
        CFRelease(item->uid_);
    item->uid_ = copy;
}

void ItemAccess::SetCalendarUid(CalCalendar* calendar, CFStringRef uid)
{
    CFStringRef copy = uid ? CFStringCreateCopy(nullptr, uid) : nullptr;
    if (calendar->uid_)
        CFRelease(calendar->uid_);
    calendar->uid_ = copy;
}

void ItemAccess::SetOccurrence(CalEvent* event, CFAbsoluteTime at)
{
    event->hasOccurrence_ = true;
    event->occurrence_ = at;
}

CalEvent* ItemAccess::NewEvent(const ItemSnapshot& item, const EventValues& values, CalCalendar* calendar,
                               bool hasOccurrence, CFAbsoluteTime occurrence, CFAbsoluteTime start, CFAbsoluteTime end)
{
    auto* event = new CalEvent();
    // The snapshot's strings are immutable: the record shares them.
    CFRelease(event->title_);
    event->title_ = static_cast<CFStringRef>(CFRetain(values.title ? values.title.get() : CFSTR("")));
    event->uid_ = static_cast<CFStringRef>(CFRetain(item.uid));
    if (values.notes)
        event->notes_ = static_cast<CFStringRef>(CFRetain(values.notes));
    if (values.location)
        event->location_ = static_cast<CFStringRef>(CFRetain(values.location));
    if (values.url)
        event->url_ = static_cast<CFURLRef>(CFRetain(values.url));
    if (calendar)
        event->calendar_ = static_cast<CalCalendar*>(const_cast<void*>(CFRetain(calendar)));
    event->hasStart_ = values.hasStart;
    event->hasEnd_ = values.hasEnd;
    event->start_ = start;
    event->end_ = end;
    event->allDay_ = values.allDay;
    event->hasOccurrence_ = hasOccurrence;
    event->occurrence_ = occurrence;
    event->recurring_ = item.series != nullptr;
    return event;
}

CalTask* ItemAccess::NewTask(const ItemSnapshot& item, CalCalendar* calendar)
{
    auto* task = new CalTask();
    task->setTitle(item.values.title);
    task->uid_ = static_cast<CFStringRef>(CFRetain(item.uid));
    if (item.values.notes)
        task->notes_ = static_cast<CFStringRef>(CFRetain(item.values.notes));
    if (item.values.url)
        task->url_ = static_cast<CFURLRef>(CFRetain(item.values.url));
    if (calendar)
        task->calendar_ = static_cast<CalCalendar*>(const_cast<void*>(CFRetain(calendar)));
    task->completed_ = item.completed;
    task->hasCompletedDate_ = item.hasCompletedDate;
    task->completedDate_ = item.completedDate;
    return task;
}

}  // namespace CalendarStoreInternal

// ---- the store ----

CalCalendarStore::CalCalendarStore() : state_(new State)
{
    state_->root = Paths::CalendarsFolder();
    state_->LoadAll();
    state_->StartWatching();
}

CalCalendarStore::~CalCalendarStore()
{
    state_->StopWatching();
    delete state_;
}

CalCalendarStore* CalCalendarStore::defaultCalendarStore()
{
    if (gDefaultStore == nullptr)
        gDefaultStore = new CalCalendarStore();
    else
        gDefaultStore->state_->StartWatching();  // the main loop may have come since
    return gDefaultStore;
}

void CalCalendarStore::resetDefaultCalendarStore()
{
    delete gDefaultStore;
    gDefaultStore = nullptr;
}

const std::string& CalCalendarStore::folder() const
{
    return state_->root;
}

std::string CalCalendarStore::itemPath(CFStringRef uid)
{
    const std::pair<std::string, std::string>* found = state_->Find(uid);
    return found != nullptr ? state_->root + "/" + found->first + "/" + found->second : std::string();
}

uint64_t CalCalendarStore::itemFilesRead() const
{
    return state_->filesRead;
}

void CalCalendarStore::reload()
{
    state_->pending.everything = true;
    state_->Settle();
}

void CalCalendarStore::processPendingChanges()
{
    state_->Settle();
}

CFArrayRef CalCalendarStore::calendars()
{
    std::vector<CFTypeRef> records;
    for (const CalendarFolder* folder : state_->Ordered())
        records.push_back(state_->NewRecord(*folder));
    return AutoreleasedArray(records);
}

CalCalendar* CalCalendarStore::calendarWithUID(CFStringRef uid)
{
    const CalendarFolder* folder = state_->Folder(uid);
    if (folder == nullptr)
        return nullptr;
    CalCalendar* record = state_->NewRecord(*folder);
    CalendarStoreInternal::Autorelease(record);
    return record;
}

NSPredicate* CalCalendarStore::eventPredicateWithStartDate(NSDate* start, NSDate* end, CFArrayRef calendars)
{
    if (start == nullptr || end == nullptr)
        return nullptr;
    return NSAutorelease(new CalEventPredicate(start->timeIntervalSinceReferenceDate(),
                                               end->timeIntervalSinceReferenceDate(), UidsOf(calendars)));
}

NSPredicate* CalCalendarStore::taskPredicateWithCalendars(CFArrayRef calendars)
{
    return NSAutorelease(new CalTaskPredicate(UidsOf(calendars)));
}

CFArrayRef CalCalendarStore::eventsWithPredicate(NSPredicate* predicate)
{
    const auto* query = dynamic_cast<const CalEventPredicate*>(predicate);
    if (query == nullptr)
        return nullptr;
    struct Found {
        CFAbsoluteTime start;
        CalEvent* event;
    };
    std::vector<Found> found;
    for (const CalendarFolder* folder : state_->Ordered()) {
        if (query->calendars && !query->calendars->count(folder->name))
            continue;
        CalCalendar* calendar = nullptr;  // one record for the calendar's events
        for (const auto& [file, entry] : folder->files) {
            const ItemSnapshot* item = entry.item.get();
            if (item == nullptr || item->isTask || !item->values.hasStart)
                continue;
            if (!calendar)
                calendar = state_->NewRecord(*folder);
            if (item->series) {
                for (const Occurrence& o : ExpandSeries(*item, query->start, query->end)) {
                    const EventValues& values = o.exception ? *o.exception : item->values;
                    found.push_back(
                        {o.start, ItemAccess::NewEvent(*item, values, calendar, true, o.occurrence, o.start, o.end)});
                }
                continue;
            }
            const EventValues& v = item->values;
            const bool overlaps = v.end > v.start ? v.start < query->end && v.end > query->start
                                                  : v.start >= query->start && v.start < query->end;
            if (overlaps)
                found.push_back({v.start, ItemAccess::NewEvent(*item, v, calendar, true, v.start, v.start, v.end)});
        }
        if (calendar)
            CFRelease(calendar);
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.start < b.start; });
    std::vector<CFTypeRef> records;
    records.reserve(found.size());
    for (const Found& f : found)
        records.push_back(f.event);
    return AutoreleasedArray(records);
}

CFArrayRef CalCalendarStore::tasksWithPredicate(NSPredicate* predicate)
{
    const auto* query = dynamic_cast<const CalTaskPredicate*>(predicate);
    if (query == nullptr)
        return nullptr;
    std::vector<CalTask*> found;
    for (const CalendarFolder* folder : state_->Ordered()) {
        if (query->calendars && !query->calendars->count(folder->name))
            continue;
        CalCalendar* calendar = nullptr;
        for (const auto& [file, entry] : folder->files) {
            if (!entry.item || !entry.item->isTask)
                continue;
            if (!calendar)
                calendar = state_->NewRecord(*folder);
            found.push_back(ItemAccess::NewTask(*entry.item, calendar));
        }
        if (calendar)
            CFRelease(calendar);
    }
    std::stable_sort(found.begin(), found.end(), [](CalTask* a, CalTask* b) {
        return CFStringCompare(a->title(), b->title(), kCFCompareCaseInsensitive) == kCFCompareLessThan;
    });
    return AutoreleasedArray(std::vector<CFTypeRef>(found.begin(), found.end()));
}

CalEvent* CalCalendarStore::eventWithUID(CFStringRef uid, NSDate* occurrence)
{
    const auto* where = state_->Find(uid);
    if (where == nullptr)
        return nullptr;
    const CalendarFolder& folder = *state_->folders.at(where->first);
    const ItemSnapshot* item = folder.files.at(where->second).item.get();
    if (item == nullptr || item->isTask)
        return nullptr;
    CFRef<CalCalendar*> calendar(state_->NewRecord(folder));
    CalEvent* event = nullptr;
    const EventValues& v = item->values;
    if (item->series && occurrence) {
        const CFAbsoluteTime at = occurrence->timeIntervalSinceReferenceDate();
        if (!SeriesHasOccurrence(*item, at))
            return nullptr;
        for (const Occurrence& o : ExpandSeries(*item, at - 1, at + std::max(item->series->duration, 1.0) + 1))
            if (o.occurrence == at)
                event = ItemAccess::NewEvent(*item, o.exception ? *o.exception : v, calendar, true, at, o.start, o.end);
        if (event == nullptr) {
            auto it = item->series->exceptions.find(at);
            if (it == item->series->exceptions.end())
                return nullptr;
            event = ItemAccess::NewEvent(*item, it->second, calendar, true, at, it->second.start, it->second.end);
        }
    } else {
        event = ItemAccess::NewEvent(*item, v, calendar, v.hasStart, v.start, v.start, v.end);
    }
    CalendarStoreInternal::Autorelease(event);
    return event;
}

CalTask* CalCalendarStore::taskWithUID(CFStringRef uid)
{
    const auto* where = state_->Find(uid);
    if (where == nullptr)
        return nullptr;
    const CalendarFolder& folder = *state_->folders.at(where->first);
    const ItemSnapshot* item = folder.files.at(where->second).item.get();
    if (item == nullptr || !item->isTask)
        return nullptr;
    CFRef<CalCalendar*> calendar(state_->NewRecord(folder));
    CalTask* task = ItemAccess::NewTask(*item, calendar);
    CalendarStoreInternal::Autorelease(task);
    return task;
}
