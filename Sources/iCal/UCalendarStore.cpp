#include "UCalendarStore.h"

#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFTimeZone.h>

#include <algorithm>
#include <utility>

namespace {

TCalendarStore* gSharedCalendar = nullptr;

CalCalendarStore* Store()
{
    return CalCalendarStore::defaultCalendarStore();
}

// A list of one calendar, for the store's predicates; nil for nil (every calendar).
CFRef<CFArrayRef> CalendarList(CalCalendar* calendar)
{
    if (calendar == nullptr)
        return CFRef<CFArrayRef>();
    const void* values[] = {calendar};
    return CFRef<CFArrayRef>(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
}

// The list under `key` of the store's user info; nil when absent or not a list.
CFArrayRef ListOf(TDictionary* info, const char* key)
{
    if (info == nullptr)
        return nullptr;
    CFRef<CFStringRef> name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
    CFTypeRef value = static_cast<CFTypeRef>(info->GetValue(name));
    return value && CFGetTypeID(value) == CFArrayGetTypeID() ? static_cast<CFArrayRef>(value) : nullptr;
}

CFStringRef StringAt(CFArrayRef list, CFIndex index)
{
    CFTypeRef value = CFArrayGetValueAtIndex(list, index);
    return value && CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

void PostAndRelease(const char* name, TCalendarNotification* details)
{
    TResponder::PostNotification(ShortString(name), details);
    details->Release();
}

void PostLoaded(CFStringRef uid)
{
    TCalendarNotification* details = TCalendarNotification::Create();
    details->SetValue("uid", uid);
    PostAndRelease(kLoadedCalendarNotification, details);
}

// The keys of the store's notifications, in the order the relay takes them.
const char* const kRecordKeys[] = {CalDeletedRecordsKey, CalInsertedRecordsKey, CalUpdatedRecordsKey};

void RelayItems(TDictionary* info, const char* flag)
{
    const char* const names[] = {kDeletedCalendarItemsNotification, kInsertedCalendarItemsNotification,
                                 kUpdatedCalendarItemsNotification};
    for (size_t i = 0; i < std::size(kRecordKeys); ++i) {
        CFArrayRef uids = ListOf(info, kRecordKeys[i]);
        if (uids == nullptr)
            continue;
        TCalendarNotification* details = TCalendarNotification::Create();
        details->SetValue("items", uids);
        details->SetBooleanValue(flag, true);
        PostAndRelease(names[i], details);
    }
}

}  // namespace

BRINDLET_DEFINE_CLASS(TCalendarStore, TResponder)
BRINDLET_DEFINE_CLASS(TCalendarNotification, TNotification)
BRINDLET_DEFINE_CLASS(TTaskCalendar, TObject)

// ---- the store object ----

TCalendarStore* TCalendarStore::SharedCalendar()
{
    return gSharedCalendar;
}

void TCalendarStore::Deallocate()
{
    RemoveNSNotifications();
    Inherited::Deallocate();
}

CalCalendar* TCalendarStore::CopyCalendarWithTitle(CFStringRef title)
{
    if (title == nullptr || CFGetTypeID(title) != CFStringGetTypeID())
        return nullptr;
    CFArrayRef calendars = Store()->calendars();
    for (CFIndex i = 0; calendars && i < CFArrayGetCount(calendars); ++i) {
        const CalCalendar* calendar = CalCalendarFromRef(CFArrayGetValueAtIndex(calendars, i));
        if (calendar && CFStringCompare(calendar->title(), title, 0) == kCFCompareEqualTo)
            return static_cast<CalCalendar*>(const_cast<void*>(CFRetain(calendar)));
    }
    return nullptr;
}

TArray* TCalendarStore::CopyEvents(CalCalendar* calendar, UInt32 span)
{
    span = std::min<UInt32>(span, 2);
    CFRef<CFTimeZoneRef> zone(CFTimeZoneCopyDefault());
    const CFGregorianDate today = CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeGetCurrent(), zone);
    const CFGregorianDate first{static_cast<SInt32>(today.year - static_cast<SInt32>(span)), 1, 1, 0, 0, 0};
    const CFGregorianDate last{static_cast<SInt32>(today.year + static_cast<SInt32>(span)), 12, 31, 23, 59, 59};
    NSDate* start = NSDate::dateWithTimeIntervalSinceReferenceDate(CFGregorianDateGetAbsoluteTime(first, zone));
    // The window ends after the last second of the last day.
    NSDate* end = NSDate::dateWithTimeIntervalSinceReferenceDate(CFGregorianDateGetAbsoluteTime(last, zone) + 1);
    CFRef<CFArrayRef> calendars = CalendarList(calendar);
    CFArrayRef events =
        Store()->eventsWithPredicate(CalCalendarStore::eventPredicateWithStartDate(start, end, calendars));
    return events ? TTypeArray::Create(events) : nullptr;
}

TArray* TCalendarStore::CopyTasks(CalCalendar* calendar)
{
    CFRef<CFArrayRef> calendars = CalendarList(calendar);
    CFArrayRef tasks = Store()->tasksWithPredicate(CalCalendarStore::taskPredicateWithCalendars(calendars));
    return tasks ? TTypeArray::Create(tasks) : nullptr;
}

void TCalendarStore::ObserveNotifications()
{
    // A second call must not relay every change twice.
    if (std::exchange(relaying_, true))
        return;
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    ObserveNotification(center, CalCalendarsChangedExternallyNotification,
                        BRINDLET_METHOD(TCalendarStore, HandleCalendarsChangedExternally));
    ObserveNotification(center, CalEventsChangedExternallyNotification,
                        BRINDLET_METHOD(TCalendarStore, HandleEventsChangedExternally));
    ObserveNotification(center, CalTasksChangedExternallyNotification,
                        BRINDLET_METHOD(TCalendarStore, HandleTasksChangedExternally));
    CFArrayRef calendars = Store()->calendars();
    for (CFIndex i = 0; calendars && i < CFArrayGetCount(calendars); ++i)
        if (const CalCalendar* calendar = CalCalendarFromRef(CFArrayGetValueAtIndex(calendars, i)))
            PostLoaded(calendar->uid());
}

void TCalendarStore::HandleCalendarsChangedExternally(TDictionary* info)
{
    if (CFArrayRef deleted = ListOf(info, CalDeletedRecordsKey)) {
        for (CFIndex i = 0; i < CFArrayGetCount(deleted); ++i) {
            TCalendarNotification* details = TCalendarNotification::Create();
            details->SetValue("uid", StringAt(deleted, i));
            PostAndRelease(kDeletedCalendarNotification, details);
        }
    }
    for (const char* key : {CalInsertedRecordsKey, CalUpdatedRecordsKey}) {
        CFArrayRef uids = ListOf(info, key);
        for (CFIndex i = 0; uids && i < CFArrayGetCount(uids); ++i) {
            TCalendarNotification* details = TCalendarNotification::Create();
            details->SetValue("calendar", Store()->calendarWithUID(StringAt(uids, i)));
            const bool inserted = key == CalInsertedRecordsKey;
            PostAndRelease(inserted ? kInsertedCalendarNotification : kUpdatedCalendarNotification, details);
            // A card whose calendar was unknown until now binds to it.
            if (inserted)
                PostLoaded(StringAt(uids, i));
        }
    }
}

void TCalendarStore::HandleEventsChangedExternally(TDictionary* info)
{
    RelayItems(info, "isEvent");
}

void TCalendarStore::HandleTasksChangedExternally(TDictionary* info)
{
    RelayItems(info, "isTask");
}

// ---- the relayed details ----

void TCalendarNotification::Deallocate()
{
    ReleaseObject(items_);
    Inherited::Deallocate();
}

TTypeArray* TCalendarNotification::ItemList()
{
    if (items_ == nullptr) {
        CFTypeRef items = static_cast<CFTypeRef>(GetValue("items"));
        items_ = items && CFGetTypeID(items) == CFArrayGetTypeID() ? TTypeArray::Create(static_cast<CFArrayRef>(items))
                                                                   : TTypeArray::Create();
    }
    return items_;
}

SInt32 TCalendarNotification::ItemCount()
{
    return ItemList()->Count();
}

CFStringRef TCalendarNotification::GetItem(SInt32 index)
{
    CFTypeRef value = static_cast<CFTypeRef>(ItemList()->GetValue(index));
    return value && CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

CalEvent* TCalendarNotification::GetEvent(SInt32 index)
{
    CFStringRef uid = GetItem(index);
    return uid ? Store()->eventWithUID(uid, nullptr) : nullptr;
}

CalCalendar* TCalendarNotification::GetCalendar()
{
    // Details rebuilt from another program's notification carry no records.
    return const_cast<CalCalendar*>(CalCalendarFromRef(static_cast<CFTypeRef>(GetValue("calendar"))));
}

// ---- the holder ----

TTaskCalendar* TTaskCalendar::Create(TArchiver* archiver)
{
    TTaskCalendar* holder = Create();
    if (archiver == nullptr)
        return holder;
    CalCalendarStore* store = Store();
    if (CFRef<CFStringRef> uid{archiver->CopyStringValue("calendar")})
        holder->SetCalendar(store->calendarWithUID(uid));
    if (CFRef<CFStringRef> uid{archiver->CopyStringValue("task")})
        holder->SetTask(store->taskWithUID(uid));
    if (CFRef<CFStringRef> uid{archiver->CopyStringValue("event")})
        holder->SetEvent(store->eventWithUID(uid, nullptr));
    return holder;
}

void TTaskCalendar::Deallocate()
{
    SetCalendar(nullptr);
    SetTask(nullptr);
    SetEvent(nullptr);
    Inherited::Deallocate();
}

void TTaskCalendar::Archive(TArchiver* archiver)
{
    if (archiver == nullptr)
        return;
    TArchiver* nested = TArchiver::Create();
    if (calendar_ && calendar_->uid())
        nested->SetValue("calendar", calendar_->uid());
    if (task_ && task_->uid())
        nested->SetValue("task", task_->uid());
    if (event_ && event_->uid())
        nested->SetValue("event", event_->uid());
    if (nested->Count() > 0)
        archiver->SetArchive("calendar", nested);
    nested->Release();
}

void TTaskCalendar::Clear()
{
    SetEvent(nullptr);
    SetTask(nullptr);
}

void TTaskCalendar::Remove()
{
    RemoveTask();
    RemoveEvent();
}

void TTaskCalendar::RemoveTask()
{
    if (task_ == nullptr)
        return;
    Store()->removeTask(task_, nullptr);
    SetTask(nullptr);
}

void TTaskCalendar::RemoveEvent()
{
    if (event_ == nullptr)
        return;
    Store()->removeEvent(event_, CalSpanThisEvent, nullptr);
    SetEvent(nullptr);
}

namespace {

template <typename Record>
void Hold(Record*& field, Record* value)
{
    if (value)
        CFRetain(value);
    if (field)
        CFRelease(field);
    field = value;
}

}  // namespace

void TTaskCalendar::SetCalendar(CalCalendar* calendar)
{
    Hold(calendar_, calendar);
}

void TTaskCalendar::SetTask(CalTask* task)
{
    Hold(task_, task);
}

void TTaskCalendar::SetEvent(CalEvent* event)
{
    Hold(event_, event);
}

Boolean TTaskCalendar::IsEditable()
{
    return calendar_ == nullptr || calendar_->isEditable();
}

// ---- the unit ----

void InitializeUCalendarStoreUnit()
{
    if (gSharedCalendar)
        return;
    RegisterClass(TCalendarStore::StaticClass());
    RegisterClass(TCalendarNotification::StaticClass());
    RegisterClass(TTaskCalendar::StaticClass());
    gSharedCalendar = TCalendarStore::Create();
}
