// Events and to-dos of the calendar store, as records (see CalCalendar.h):
// a query answers new records; changing one changes the store only when it
// is saved. Texts are borrowed from the record; dates are answered as new
// autoreleased NSDate objects.
#pragma once

#include <CalendarStore/CalCalendar.h>
#include <CoreFoundation/CFURL.h>
#include <Foundation/NSDate.h>

CFTypeID CalEventGetTypeID();
CFTypeID CalTaskGetTypeID();

namespace CalendarStoreInternal {
struct ItemAccess;
}

// What events and to-dos share.
class CalCalendarItem : public CFRuntimeObject {
public:
    // Nil for a new item until it is saved.
    CFStringRef uid() const { return uid_; }
    // Borrowed; nil for an item that belongs to no calendar yet.
    CalCalendar* calendar() const { return calendar_; }
    void setCalendar(CalCalendar* calendar);
    // Never nil (empty when the item has none).
    CFStringRef title() const { return title_; }
    void setTitle(CFStringRef title);
    // Nil when the item has none.
    CFStringRef notes() const { return notes_; }
    void setNotes(CFStringRef notes);
    CFURLRef url() const { return url_; }
    void setUrl(CFURLRef url);

    CFStringRef CopyDescription() const override;

protected:
    explicit CalCalendarItem(CFTypeID type);
    ~CalCalendarItem() override;

private:
    friend struct CalendarStoreInternal::ItemAccess;

    CFStringRef uid_ = nullptr;        // owned
    CalCalendar* calendar_ = nullptr;  // retained
    CFStringRef title_ = nullptr;      // owned
    CFStringRef notes_ = nullptr;      // owned
    CFURLRef url_ = nullptr;           // owned
};

class CalEvent final : public CalCalendarItem {
public:
    // A new event: no calendar, no dates. Autoreleased.
    static CalEvent* event();

    // Nil while unset. For an all-day event the start is local midnight of
    // its first day and the end the last second of its last day.
    NSDate* startDate() const;
    void setStartDate(NSDate* date);
    NSDate* endDate() const;
    void setEndDate(NSDate* date);
    bool isAllDay() const { return allDay_; }
    void setIsAllDay(bool allDay) { allDay_ = allDay; }
    CFStringRef location() const { return location_; }
    void setLocation(CFStringRef location);
    // Where this occurrence of a recurring event falls in its series (the
    // start it has by the rule); for an event that does not repeat, its
    // start as stored. Nil for an event not yet saved.
    NSDate* occurrence() const;
    bool isRecurring() const { return recurring_; }

    CFStringRef CopyDescription() const override;

private:
    friend struct CalendarStoreInternal::ItemAccess;
    CalEvent();
    ~CalEvent() override;

    bool hasStart_ = false, hasEnd_ = false, hasOccurrence_ = false;
    CFAbsoluteTime start_ = 0, end_ = 0, occurrence_ = 0;
    bool allDay_ = false;
    bool recurring_ = false;
    CFStringRef location_ = nullptr;  // owned
};

class CalTask final : public CalCalendarItem {
public:
    // A new to-do: no calendar, not completed. Autoreleased.
    static CalTask* task();

    bool isCompleted() const { return completed_; }
    // Completing stamps the completion date with now; uncompleting clears it.
    void setIsCompleted(bool completed);
    // Nil unless completed (and nil when the file names no date).
    NSDate* completedDate() const;

    CFStringRef CopyDescription() const override;

private:
    friend struct CalendarStoreInternal::ItemAccess;
    CalTask();

    bool completed_ = false;
    bool hasCompletedDate_ = false;
    CFAbsoluteTime completedDate_ = 0;
};

// The record behind a reference; nil for nil or a value of another type.
CalEvent* CalEventFromRef(CFTypeRef value);
CalTask* CalTaskFromRef(CFTypeRef value);
