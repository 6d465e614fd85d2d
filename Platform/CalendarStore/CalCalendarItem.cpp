#include "CalCalendarItem.h"

#include "CalendarStoreInternal.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <Foundation/NSObject.h>

namespace {

// A copy of a string value; nil for nil or a value of another type.
CFStringRef CopyText(CFStringRef text)
{
    return text && CFGetTypeID(text) == CFStringGetTypeID() ? CFStringCreateCopy(nullptr, text) : nullptr;
}

template <typename Ref>
void Replace(Ref& field, Ref value)
{
    if (field)
        CFRelease(field);
    field = value;
}

NSDate* DateOrNil(bool set, CFAbsoluteTime at)
{
    return set ? NSDate::dateWithTimeIntervalSinceReferenceDate(at) : nullptr;
}

}  // namespace

CFTypeID CalEventGetTypeID()
{
    static const CFTypeID type = CFRuntimeRegisterType("CalEvent");
    return type;
}

CFTypeID CalTaskGetTypeID()
{
    static const CFTypeID type = CFRuntimeRegisterType("CalTask");
    return type;
}

// ---- items ----

CalCalendarItem::CalCalendarItem(CFTypeID type) : CFRuntimeObject(type), title_(CFSTR("")) {}

CalCalendarItem::~CalCalendarItem()
{
    Replace(uid_, CFStringRef(nullptr));
    if (calendar_)
        CFRelease(calendar_);
    CFRelease(title_);
    Replace(notes_, CFStringRef(nullptr));
    Replace(url_, CFURLRef(nullptr));
}

void CalCalendarItem::setCalendar(CalCalendar* calendar)
{
    if (calendar && CalCalendarFromRef(calendar) == nullptr)
        return;
    if (calendar)
        CFRetain(calendar);
    if (calendar_)
        CFRelease(calendar_);
    calendar_ = calendar;
}

void CalCalendarItem::setTitle(CFStringRef title)
{
    CFStringRef copy = CopyText(title);
    Replace(title_, copy ? copy : CFSTR(""));
}

void CalCalendarItem::setNotes(CFStringRef notes)
{
    Replace(notes_, CopyText(notes));
}

void CalCalendarItem::setUrl(CFURLRef url)
{
    if (url && CFGetTypeID(url) != CFURLGetTypeID())
        url = nullptr;
    if (url)
        CFRetain(url);
    Replace(url_, url);
}

CFStringRef CalCalendarItem::CopyDescription() const
{
    return CFStringCreateWithUTF8(CFRuntimeDescriptionPrefix(this) + "\"" + CFStringToUTF8(title_) + "\" uid " +
                                  (uid_ ? CFStringToUTF8(uid_) : std::string("(none)")));
}

// ---- events ----

CalEvent::CalEvent() : CalCalendarItem(CalEventGetTypeID()) {}

CalEvent::~CalEvent()
{
    Replace(location_, CFStringRef(nullptr));
}

CalEvent* CalEvent::event()
{
    auto* event = new CalEvent();
    CalendarStoreInternal::Autorelease(event);
    return event;
}

NSDate* CalEvent::startDate() const
{
    return DateOrNil(hasStart_, start_);
}

void CalEvent::setStartDate(NSDate* date)
{
    hasStart_ = date != nullptr;
    start_ = date ? date->timeIntervalSinceReferenceDate() : 0;
}

NSDate* CalEvent::endDate() const
{
    return DateOrNil(hasEnd_, end_);
}

void CalEvent::setEndDate(NSDate* date)
{
    hasEnd_ = date != nullptr;
    end_ = date ? date->timeIntervalSinceReferenceDate() : 0;
}

void CalEvent::setLocation(CFStringRef location)
{
    Replace(location_, CopyText(location));
}

NSDate* CalEvent::occurrence() const
{
    return DateOrNil(hasOccurrence_, occurrence_);
}

CFStringRef CalEvent::CopyDescription() const
{
    CFStringRef base = CalCalendarItem::CopyDescription();
    std::string text = CFStringToUTF8(base);
    CFRelease(base);
    if (hasStart_)
        text += " start " + std::to_string(static_cast<long long>(start_));
    if (hasEnd_)
        text += " end " + std::to_string(static_cast<long long>(end_));
    if (allDay_)
        text += " all-day";
    return CFStringCreateWithUTF8(text);
}

// ---- to-dos ----

CalTask::CalTask() : CalCalendarItem(CalTaskGetTypeID()) {}

CalTask* CalTask::task()
{
    auto* task = new CalTask();
    CalendarStoreInternal::Autorelease(task);
    return task;
}

void CalTask::setIsCompleted(bool completed)
{
    if (completed == completed_)
        return;
    completed_ = completed;
    hasCompletedDate_ = completed;
    completedDate_ = completed ? CFAbsoluteTimeGetCurrent() : 0;
}

NSDate* CalTask::completedDate() const
{
    return DateOrNil(completed_ && hasCompletedDate_, completedDate_);
}

CFStringRef CalTask::CopyDescription() const
{
    CFStringRef base = CalCalendarItem::CopyDescription();
    std::string text = CFStringToUTF8(base);
    CFRelease(base);
    return CFStringCreateWithUTF8(text + (completed_ ? " completed" : ""));
}

CalEvent* CalEventFromRef(CFTypeRef value)
{
    if (value == nullptr || CFRuntimeObjectOf(value)->TypeID() != CalEventGetTypeID())
        return nullptr;
    return const_cast<CalEvent*>(static_cast<const CalEvent*>(CFRuntimeObjectOf(value)));
}

CalTask* CalTaskFromRef(CFTypeRef value)
{
    if (value == nullptr || CFRuntimeObjectOf(value)->TypeID() != CalTaskGetTypeID())
        return nullptr;
    return const_cast<CalTask*>(static_cast<const CalTask*>(CFRuntimeObjectOf(value)));
}
