// The calendar store, as the units query and change it.
//
// The store reads every calendar folder under Paths::CalendarsFolder() when
// it is first used, keeps what it read, and from then on follows changes
// made by other programs through its own watch of the folders, read in the
// main loop. Each settled change (about 200 ms after the last event) is
// compared with what the store had, and announced on the default
// NSNotificationCenter with nil object as one of the three "changed
// externally" notifications, whose user info holds, under
// CalInsertedRecordsKey, CalUpdatedRecordsKey and CalDeletedRecordsKey (each
// only when not empty), lists (CFArray) of the unique identifiers involved.
// The store's own saves are never announced.
//
// Folders: one per calendar, named by its uid, holding "displayname" (the
// title), "color" ("#RRGGBB", "#RRGGBBAA" read too) and one .ics file per
// item. A calendar is editable while its folder grants writing (by its mode
// bits, also for the superuser, and on a volume mounted for writing).
//
// Every answer of a query is a new autoreleased value (records are Core
// Foundation values, see CalCalendar.h); lists are CFArrays of records.
// Errors come back through the `error` out-parameter (may be nil) as an
// autoreleased NSError of CalCalendarStoreErrorDomain.
#pragma once

#include <CalendarStore/CalCalendar.h>
#include <CalendarStore/CalCalendarItem.h>
#include <CoreFoundation/CFArray.h>
#include <Foundation/NSError.h>
#include <Foundation/NSPredicate.h>

#include <cstdint>
#include <string>

typedef enum : NSInteger {
    CalSpanThisEvent = 0,
    CalSpanFutureEvents = 1,
    CalSpanAllEvents = 2,
} CalSpan;

inline constexpr const char* CalCalendarsChangedExternallyNotification = "CalCalendarsChangedExternallyNotification";
inline constexpr const char* CalEventsChangedExternallyNotification = "CalEventsChangedExternallyNotification";
inline constexpr const char* CalTasksChangedExternallyNotification = "CalTasksChangedExternallyNotification";
inline constexpr const char* CalInsertedRecordsKey = "CalInsertedRecordsKey";
inline constexpr const char* CalUpdatedRecordsKey = "CalUpdatedRecordsKey";
inline constexpr const char* CalDeletedRecordsKey = "CalDeletedRecordsKey";

inline constexpr const char* CalCalendarStoreErrorDomain = "CalCalendarStoreErrorDomain";
enum : NSInteger {
    // The calendar's folder may not be written.
    CalCalendarNotEditableError = 1025,
    // A start after the end, or a missing date.
    CalDateInvalidError = 1026,
    // The calendar (or the item's calendar) is not, or no longer, in the store.
    CalCalendarNotInRepository = 1027,
    // The item is not, or no longer, in the store.
    CalItemNotInRepository = 1030,
    // The item's file can no longer be read as iCalendar: it is left alone.
    CalItemFileUnreadableError = 1031,
    // The file system refused the change.
    CalFileSystemError = 1032,
};

class CalCalendarStore {
public:
    // The one store of the process, reading its folders on first use.
    static CalCalendarStore* defaultCalendarStore();

    // The calendars, in the store's order (by title, then uid).
    CFArrayRef calendars();
    // Nil when no calendar has that uid.
    CalCalendar* calendarWithUID(CFStringRef uid);
    // A calendar without a uid becomes a new folder; a stored one takes the
    // record's title and colour.
    bool saveCalendar(CalCalendar* calendar, NSError** error);
    // Moves the calendar's folder to the trash.
    bool removeCalendar(CalCalendar* calendar, NSError** error);

    // Events starting before `end` and ending after `start` (an event
    // without an end counts from its start), in the given calendars (a
    // CFArray of CalCalendar; nil: every calendar). A recurring event gives
    // one record per occurrence in the window.
    static NSPredicate* eventPredicateWithStartDate(NSDate* start, NSDate* end, CFArrayRef calendars);
    // To-dos of the given calendars (nil: every calendar).
    static NSPredicate* taskPredicateWithCalendars(CFArrayRef calendars);
    // Ordered by start (events), by title (to-dos); nil for a predicate the
    // store did not make.
    CFArrayRef eventsWithPredicate(NSPredicate* predicate);
    CFArrayRef tasksWithPredicate(NSPredicate* predicate);

    // By uid; for a recurring event the occurrence that `occurrence` names
    // (nil: the first). Nil when unknown, and for the uid of a to-do
    // (eventWithUID) or of an event (taskWithUID).
    CalEvent* eventWithUID(CFStringRef uid, NSDate* occurrence);
    CalTask* taskWithUID(CFStringRef uid);

    // Writes the item into its calendar: a new one (no uid) gets a generated
    // uid and the file "<uid>.ics"; a stored one is written back to the file
    // it came from, changing only the values these records hold (an item
    // whose values did not change is not written). For an occurrence of a
    // recurring event CalSpanThisEvent writes an exception for it alone,
    // CalSpanAllEvents changes the series, CalSpanFutureEvents ends the
    // series before it and starts a new one there.
    bool saveEvent(CalEvent* event, CalSpan span, NSError** error);
    bool saveTask(CalTask* task, NSError** error);
    // CalSpanThisEvent removes one occurrence of a recurring event,
    // CalSpanFutureEvents it and the later ones, CalSpanAllEvents (and any
    // span for an event that does not repeat) the item's file.
    bool removeEvent(CalEvent* event, CalSpan span, NSError** error);
    bool removeTask(CalTask* task, NSError** error);

    // ---- our own additions ----

    // Reads the folders again from scratch, announcing what changed (for a
    // folder that moved under the store, and for tests).
    void reload();
    // Takes in every change the watch has seen without waiting for it to
    // settle (for tests and benchmarks; the main loop does this by itself).
    void processPendingChanges();
    // The path of the file that holds the item of that uid (an event or a
    // to-do); empty when the store knows none.
    std::string itemPath(CFStringRef uid);
    // How many item files the store has read (parsed) since it started.
    uint64_t itemFilesRead() const;
    // The folder the store reads (Paths::CalendarsFolder() when it started).
    const std::string& folder() const;
    // Forgets the default store, so that the next defaultCalendarStore()
    // reads the folders again (tests, which change XDG_DATA_HOME between
    // them). Records handed out stay valid.
    static void resetDefaultCalendarStore();

    struct State;

    // Reads `text` as the store reads an item file, keeping nothing: the
    // values it models, the occurrences of a series in a window of three
    // years, and the text as the store would edit it, written out and read
    // again. Answers whether the text is an item. (For the fuzzer.)
    static bool readItemText(const std::string& text);

private:
    CalCalendarStore();
    ~CalCalendarStore();
    CalCalendarStore(const CalCalendarStore&) = delete;
    CalCalendarStore& operator=(const CalCalendarStore&) = delete;

    State* state_;
};
