#include "CalCalendar.h"

#include "CalendarStoreInternal.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <Foundation/NSObject.h>

namespace {

CFStringRef CopyOrEmpty(CFStringRef text)
{
    return text && CFGetTypeID(text) == CFStringGetTypeID() ? CFStringCreateCopy(nullptr, text) : CFSTR("");
}

}  // namespace

CFTypeID CalCalendarGetTypeID()
{
    static const CFTypeID type = CFRuntimeRegisterType("CalCalendar");
    return type;
}

CalCalendar::CalCalendar() : CFRuntimeObject(CalCalendarGetTypeID()), title_(CFSTR("")) {}

CalCalendar::~CalCalendar()
{
    if (uid_)
        CFRelease(uid_);
    CFRelease(title_);
    if (color_)
        color_->release();
}

CalCalendar* CalCalendar::calendar()
{
    auto* calendar = new CalCalendar();
    CalendarStoreInternal::Autorelease(calendar);
    return calendar;
}

CalCalendar* CalCalendar::newStored(CFStringRef uid, CFStringRef title, NSColor* color, bool editable)
{
    auto* calendar = new CalCalendar();
    calendar->uid_ = CopyOrEmpty(uid);
    calendar->setTitle(title);
    calendar->setColor(color);
    calendar->editable_ = editable;
    return calendar;
}

void CalCalendar::setTitle(CFStringRef title)
{
    CFStringRef copy = CopyOrEmpty(title);
    CFRelease(title_);
    title_ = copy;
}

void CalCalendar::setColor(NSColor* color)
{
    if (color)
        color->retain();
    if (color_)
        color_->release();
    color_ = color;
}

CFStringRef CalCalendar::CopyDescription() const
{
    return CFStringCreateWithUTF8(CFRuntimeDescriptionPrefix(this) + "calendar \"" + CFStringToUTF8(title_) +
                                  "\" uid " + (uid_ ? CFStringToUTF8(uid_) : std::string("(none)")));
}

const CalCalendar* CalCalendarFromRef(CFTypeRef value)
{
    if (value == nullptr || CFRuntimeObjectOf(value)->TypeID() != CalCalendarGetTypeID())
        return nullptr;
    return static_cast<const CalCalendar*>(CFRuntimeObjectOf(value));
}
