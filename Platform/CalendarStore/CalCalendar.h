// A calendar of the calendar store, as a record: the store hands out a new
// record on every query, and a record changes the store only when it is
// saved (CalCalendarStore::saveCalendar). Records are Core Foundation
// values (CFRetain, CFRelease; they go into the system's lists and
// dictionaries); the getters' answers are borrowed from the record.
#pragma once

#include <AppKit/NSColor.h>
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFString.h>

CFTypeID CalCalendarGetTypeID();

namespace CalendarStoreInternal {
struct ItemAccess;
}

class CalCalendar final : public CFRuntimeObject {
public:
    // A new calendar, not in the store until it is saved: no uid, an empty
    // title, editable. Autoreleased.
    static CalCalendar* calendar();

    // The store's unique identifier; nil until the calendar was saved.
    CFStringRef uid() const { return uid_; }
    CFStringRef title() const { return title_; }
    // Nil stands for an empty title.
    void setTitle(CFStringRef title);
    // Nil when the calendar has none.
    NSColor* color() const { return color_; }
    void setColor(NSColor* color);
    // Whether the store lets its items be changed: a calendar whose folder
    // may be written.
    bool isEditable() const { return editable_; }

    CFStringRef CopyDescription() const override;

    // The store's own: a record of a stored calendar.
    static CalCalendar* newStored(CFStringRef uid, CFStringRef title, NSColor* color, bool editable);

private:
    friend struct CalendarStoreInternal::ItemAccess;
    CalCalendar();
    ~CalCalendar() override;

    CFStringRef uid_ = nullptr;    // owned
    CFStringRef title_ = nullptr;  // owned, never nil
    NSColor* color_ = nullptr;     // retained
    bool editable_ = true;
};

// The record behind a reference; nil for nil or a value of another type.
const CalCalendar* CalCalendarFromRef(CFTypeRef value);
