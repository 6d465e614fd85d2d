// The stopwatch a row can carry: when the user started working on the row,
// when they stopped, and whether it still runs. The dates are stored and
// archived whatever the feature set; the label and its image appear only
// while the feature set has timers.
#include "UTask.h"

#include <Units/RuntimeProfile.h>

#include <AppKit/NSTextDrawing.h>
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSCalendar.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace brindlet {

namespace {

// A new date of the current time (the system's one clock).
NSDate* NewNow()
{
    return NSDate::newWithTimeIntervalSinceReferenceDate(CFAbsoluteTimeGetCurrent());
}

void ReplaceWithNew(NSDate*& field, NSDate* date)
{
    if (field != nullptr)
        field->release();
    field = date;
}

unsigned Unsigned(NSInteger value)
{
    return value == NSDateComponentUndefined || value < 0 ? 0u : static_cast<unsigned>(value);
}

}  // namespace

Boolean TTask::HasTimer()
{
    return started_ != nullptr && !completed_ && HasFeature(kTimerFeature);
}

void TTask::StartTimer()
{
    ReplaceWithNew(started_, NewNow());
    ReplaceWithNew(ended_, nullptr);
    timerRunning_ = true;
    Modify();
    Update();
}

void TTask::StopTimer()
{
    ReplaceWithNew(ended_, NewNow());
    timerRunning_ = false;
    Modify();
    Update();
}

void TTask::RemoveTimer()
{
    ReplaceWithNew(started_, nullptr);
    ReplaceWithNew(ended_, nullptr);
    timerRunning_ = false;
    Modify();
    Update();
}

CFStringRef TTask::CopyElapsedTimeString(CGFloat& width)
{
    width = 0;
    if (started_ == nullptr)
        return nullptr;
    // A stopped timer without an end (a copied row) has measured nothing.
    NSDate* end = timerRunning_ ? NSDate::date() : ended_;
    // Months take in whole years: a timer of a year and two months reads
    // "14 months", never "2 months".
    const NSCalendarUnit units =
        NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour | NSCalendarUnitMinute | NSCalendarUnitSecond;
    const NSDateComponents* elapsed = NSCalendar::currentCalendar()->components(units, started_, end, 0);
    char buffer[64];
    const unsigned minutes = Unsigned(elapsed->minute);
    std::snprintf(buffer, sizeof buffer, minutes <= 9 ? "%u:0%u" : "%u:%u", Unsigned(elapsed->hour), minutes);
    std::string text = buffer;
    const unsigned seconds = Unsigned(elapsed->second);
    std::snprintf(buffer, sizeof buffer, seconds <= 9 ? ":0%u" : ":%u", seconds);
    text += buffer;
    if (const unsigned days = Unsigned(elapsed->day); days > 0) {
        std::snprintf(buffer, sizeof buffer, days == 1 ? " + %u day" : " + %u days", days);
        text += buffer;
    }
    if (const unsigned months = Unsigned(elapsed->month); months > 0) {
        std::snprintf(buffer, sizeof buffer, months == 1 ? ", %u month" : ", %u months", months);
        text += buffer;
    }
    CFStringRef result = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    width = std::ceil(NSStringDrawing::sizeWithAttributes(result, GetLabelAttributes()).width);
    return result;
}

void TTask::HandleTimer(TDictionary*)
{
    if (IsTimerRunning())
        Update();
}

}  // namespace brindlet
