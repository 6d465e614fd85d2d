#include "UTask.h"

#include <Shared/BrindletShared.h>

#include <Units/Utilities/CocoaUtilities.h>

#include <CoreFoundation/CFStringUTF8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace brindlet {

namespace {

using namespace NSDateUtilities;

}  // namespace

// ---- archived dates ----

CFStringRef CopyTaskDateText(const NSDate* date)
{
    if (date == nullptr)
        return nullptr;
    return CFStringCreateWithUTF8(date->description()->UTF8String());
}

NSDate* NewTaskDateFromText(CFTypeRef value)
{
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return nullptr;
    double seconds = 0;
    if (!BrindletShared::ReadTaskDateText(CFStringToUTF8(static_cast<CFStringRef>(value)), seconds))
        return nullptr;
    return NSDate::newWithTimeIntervalSinceReferenceDate(seconds);
}

// ---- dates ----

void TTask::SetDueDate(NSDate* date)
{
    // A date taken away closes the pane that shows one, first: closing it
    // writes the date it shows, which must not come back afterwards.
    if (date == nullptr && due_ != nullptr)
        CardServices::CloseActiveContextualPane();
    SetDueDateKeepingSeconds(date != nullptr ? dateWithZeroSeconds(date) : nullptr);
}

void TTask::SetDueDateKeepingSeconds(NSDate* date)
{
    if (date != nullptr)
        date->retain();
    if (due_ != nullptr)
        due_->release();
    due_ = date;
    UpdateNotificationDate();
}

void TTask::SetStartedDate(NSDate* date)
{
    if (date != nullptr)
        date->retain();
    if (started_ != nullptr)
        started_->release();
    started_ = date;
}

void TTask::UpdateNotificationDate()
{
    NSDate* date = BrindletShared::CopyNotificationDate(GetDueDate(), GetDateNotify());
    SetNotificationDate(date);
    if (date != nullptr)
        date->release();
}

void TTask::UpdateRepeatDate()
{
    if (!HasDate())
        return;
    NSDate* next = BrindletShared::CopyRepeatedDate(GetDueDate(), GetDateRepeat());
    if (next == nullptr)
        return;
    SetDueDateKeepingSeconds(next);
    next->release();
}

Boolean TTask::HasNotification()
{
    return notificationDate_ != nullptr && !occurredAlready(notificationDate_) && !completed_;
}

Boolean TTask::IsOverdue()
{
    if (due_ == nullptr)
        return false;
    switch (dateStyle_) {
    case BrindletShared::kDateOnly:
        return BrindletShared::DayRelation(due_) < 0;
    case BrindletShared::kDateAndTime:
        return std::lround(due_->timeIntervalSinceNow() / 60.0) < 0;
    default:
        return false;
    }
}

NSString* TTask::CopyReminderText() const
{
    if (notificationDate_ == nullptr)
        return nullptr;
    const std::string when = shortDateString(notificationDate_, true)->UTF8String();
    return NSString::newWithUTF8String("The Brindlet Helper will issue a reminder " + when);
}

SInt32 TTask::CountOverdueTasks()
{
    // Walked in place, not copied: every row asks as it is laid out, and
    // most rows have no children.
    SInt32 count = 0;
    if (children_ != nullptr)
        for (void* value : *children_) {
            TTask* child = static_cast<TTask*>(value);
            count += (child->IsOverdue() ? 1 : 0) + child->CountOverdueTasks();
        }
    return count;
}

NSTimeInterval TTask::DatesSettledUntil(NSTimeInterval now, NSTimeInterval nextDay)
{
    if (IsTimerRunning())
        return now;
    NSTimeInterval until = std::numeric_limits<NSTimeInterval>::infinity();
    // A second early is safe: the card is drawn once more than needed.
    const auto upTo = [&](NSTimeInterval at) { until = std::min(until, at - 1); };
    if (due_ != nullptr) {
        const NSTimeInterval due = due_->timeIntervalSinceReferenceDate();
        if (dateRepeat_ != BrindletShared::kRepeatNone && due <= now)
            return now;
        // Overdue by the day, the day words, the filter by day, month, year.
        upTo(nextDay);
        if (due > now)
            upTo(due);
        if (dateStyle_ == BrindletShared::kDateAndTime) {
            // Overdue by the minute, rounded: from half a minute past.
            if (now < due + 30)
                upTo(due + 30);
            // "Today in 20 minutes" counts whole minutes.
            if (relativeDate_)
                upTo((std::floor(now / 60) + 1) * 60);
        }
    }
    if (notificationDate_ != nullptr && notificationDate_->timeIntervalSinceReferenceDate() > now)
        upTo(notificationDate_->timeIntervalSinceReferenceDate());
    return std::max(until, now);
}

Boolean TTask::IsHiddenByDate()
{
    if (due_ == nullptr || owner_ == nullptr)
        return false;
    NSDate* now = NSDate::date();
    switch (owner_->GetShowTasksFrom()) {
    case 1:
        return BrindletShared::DayRelation(due_) != 0;
    case 2:
        return BrindletShared::DayRelation(due_) != 1;
    case 3:
        return !isMonthEqual(due_, now);
    case 4:
        return !isYearEqual(due_, now);
    default:
        return false;
    }
}

void TTask::ToggleDate()
{
    if (!IsEditable())
        return;
    SetDueDate(HasDate() ? nullptr : NSDate::date());
    DateChanged();
}

void TTask::MoveDate(Boolean forward)
{
    if (!IsEditable() || !HasDate())
        return;
    const double sign = forward ? 1.0 : -1.0;
    if (dateStyle_ == BrindletShared::kDateOnly)
        SetDueDate(due_->dateByAddingTimeInterval(sign * 86400));
    else if (dateStyle_ == BrindletShared::kDateAndTime)
        SetDueDate(due_->dateByAddingTimeInterval(sign * 3600));
    DateChanged();
}

void TTask::DateChanged()
{
    // A card that stands on no canvas has no image to rebuild.
    if (owner_ != nullptr && owner_->IsCanvasValid())
        owner_->CompositeImage();
    Modify();
    Update();
}

}  // namespace brindlet
