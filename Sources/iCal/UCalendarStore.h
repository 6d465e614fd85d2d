// The bridge to the calendar store: the program's only door to it. It
// answers the calendar card's questions (a calendar by title, a calendar's
// events in a window of years, its to-dos), holds the store records behind
// one calendar row with their archive form, and relays the store's
// "changed externally" notifications as local notifications of the
// program ("TCalendarNotification." names) carrying TCalendarNotification
// details.
#pragma once

#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TArrayUnit.h>
#include <Units/Classes/TResponderUnit.h>

#include <CalendarStore/CalendarStore.h>

// The relay's notifications.
inline constexpr const char* kDeletedCalendarNotification = "TCalendarNotification.DeletedCalendar";
inline constexpr const char* kInsertedCalendarNotification = "TCalendarNotification.InsertedCalendar";
inline constexpr const char* kUpdatedCalendarNotification = "TCalendarNotification.UpdatedCalendar";
inline constexpr const char* kLoadedCalendarNotification = "TCalendarNotification.LoadedCalendar";
inline constexpr const char* kDeletedCalendarItemsNotification = "TCalendarNotification.DeletedCalendarItems";
inline constexpr const char* kInsertedCalendarItemsNotification = "TCalendarNotification.InsertedCalendarItems";
inline constexpr const char* kUpdatedCalendarItemsNotification = "TCalendarNotification.UpdatedCalendarItems";

class TCalendarStore : public TResponder {
    BRINDLET_CLASS(TCalendarStore, TResponder)

public:
    static TCalendarStore* Create() { return CreateInstance<TCalendarStore>(); }
    // The one store object, made when the unit starts.
    static TCalendarStore* SharedCalendar();

    // The first calendar of the default store, in its order, whose title
    // equals `title`, retained for the caller (CFRelease); nil when none.
    CalCalendar* CopyCalendarWithTitle(CFStringRef title);
    // The events from 1 January 00:00:00 of (this year - span) to 31
    // December 23:59:59 of (this year + span), local time, of the calendar
    // (nil: of every calendar), as a new list of CalEvent records; span is
    // taken as 2 when above. Nil when the store gives none.
    TArray* CopyEvents(CalCalendar* calendar, UInt32 span);
    // The to-dos of the calendar (nil: of every calendar), as a new list of
    // CalTask records, or nil.
    TArray* CopyTasks(CalCalendar* calendar);

    // Starts the relay (the screen calls it once): the store's three
    // notifications are observed, and, the store's first load being done by
    // then, "TCalendarNotification.LoadedCalendar" is posted with "uid" for
    // each of its calendars (and later for each calendar that appears), so
    // that a card whose calendar the store did not know yet can bind.
    void ObserveNotifications();
    void HandleCalendarsChangedExternally(TDictionary* info);
    void HandleEventsChangedExternally(TDictionary* info);
    void HandleTasksChangedExternally(TDictionary* info);

    void Deallocate() override;

protected:
    TCalendarStore() = default;

private:
    bool relaying_ = false;
};

// The details of a relayed notification: "uid" (a calendar's uid),
// "calendar" (a CalCalendar record), "items" (a list of item uids), "isTask"
// and "isEvent".
class TCalendarNotification : public TNotification {
    BRINDLET_CLASS(TCalendarNotification, TNotification)

public:
    static TCalendarNotification* Create() { return NewTable<TCalendarNotification>(); }

    void Deallocate() override;

    // The "items" values, as a list made at the first of these calls.
    SInt32 ItemCount();
    // Borrowed; nil outside the list or for a value that is no string.
    CFStringRef GetItem(SInt32 index);
    // The default store's event with the item's uid; nil for a to-do's uid,
    // an unknown one, or no item at the index. Every caller checks.
    CalEvent* GetEvent(SInt32 index);
    // Borrowed; nil when there is none.
    CalCalendar* GetCalendar();

protected:
    TCalendarNotification() = default;

private:
    TTypeArray* ItemList();

    TTypeArray* items_ = nullptr;  // owned, made on first use
};

// The store records behind one calendar row: its calendar, and the to-do or
// the event it stands for; each retained, each may be nil.
class TTaskCalendar : public TObject {
    BRINDLET_CLASS(TTaskCalendar, TObject)

public:
    static TTaskCalendar* Create() { return CreateInstance<TTaskCalendar>(); }
    // Decodes the holder's nested archive (the row's "calendar"): each uid
    // is looked up in the default store; a uid it does not know leaves that
    // record nil.
    static TTaskCalendar* Create(TArchiver* archiver);

    void Deallocate() override;

    // Stores the nested archive ("calendar", "task", "event": the records'
    // uids, each only when set) under "calendar" of `archiver`, when it
    // holds a key at all.
    virtual void Archive(TArchiver* archiver);
    // Drops the event and the to-do without touching the store.
    virtual void Clear();
    // RemoveTask, then RemoveEvent.
    virtual void Remove();
    // The store removes the to-do (errors are not reported); the holder drops it.
    virtual void RemoveTask();
    // The store removes this occurrence of the event; the holder drops it.
    virtual void RemoveEvent();
    virtual void SetCalendar(CalCalendar* calendar);
    virtual void SetTask(CalTask* task);
    virtual void SetEvent(CalEvent* event);
    // Borrowed.
    virtual CalCalendar* GetCalendar() { return calendar_; }
    virtual CalTask* GetTask() { return task_; }
    virtual CalEvent* GetEvent() { return event_; }
    // True without a calendar, else the calendar's.
    virtual Boolean IsEditable();

protected:
    TTaskCalendar() = default;

private:
    CalCalendar* calendar_ = nullptr;  // retained
    CalTask* task_ = nullptr;          // retained
    CalEvent* event_ = nullptr;        // retained
};

// Registers the classes and makes the shared store object; runs once.
void InitializeUCalendarStoreUnit();
