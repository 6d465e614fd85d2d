// The task-list card and time: the rows past their date and the label that
// counts them, and the update of the dates each activation posts, which
// draws the card again only when what its rows show of time has changed.
#include "UBrindlet.h"

#include <Shared/BrindletShared.h>

#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CFTimeZone.h>
#include <Foundation/NSDate.h>

#include <string>
#include <tuple>
#include <utility>

namespace brindlet {

void TBrindlet::HandleUpdateDates(TDictionary*)
{
    // Each activation asks: a card of many rows drawn again for nothing
    // is a pause at every click on the desktop.
    if (!DatesStillAsDrawn())
        SetNeedsComposite();
}

namespace {

// The default time zone's name and its offset from GMT at `now`.
std::pair<std::string, CFTimeInterval> CurrentZone(NSTimeInterval now)
{
    CFRef<CFTimeZoneRef> zone(CFTimeZoneCopyDefault());
    if (!zone)
        return {std::string(), 0};
    return {CFStringToUTF8(CFTimeZoneGetName(zone.get())), CFTimeZoneGetSecondsFromGMT(zone.get(), now)};
}

}  // namespace

void TBrindlet::NoteDatesDrawn()
{
    // Only the moment: each typed letter composites the card, and the rows
    // are asked when an update comes (they have not changed since, or the
    // card would need compositing already).
    datesDrawnAt_ = NSDate::date()->timeIntervalSinceReferenceDate();
    std::tie(datesZone_, datesZoneOffset_) = CurrentZone(datesDrawnAt_);
}

bool TBrindlet::DatesStillAsDrawn()
{
    const NSTimeInterval now = NSDate::date()->timeIntervalSinceReferenceDate();
    if (browser_ == nullptr || datesDrawnAt_ <= 0 || NeedsComposite() || now < datesDrawnAt_ ||
        CurrentZone(now) != std::make_pair(datesZone_, datesZoneOffset_))
        return false;
    TArray* tasks = browser_->CopyTasks();
    // The next midnight only matters for rows with dates.
    NSTimeInterval nextDay = -1;
    bool settled = true;
    for (void* value : *tasks) {
        auto* task = static_cast<TTask*>(value);
        if (nextDay < 0 && task->GetDueDate() != nullptr)
            nextDay = BrindletShared::NextDayStart(datesDrawnAt_);
        if (task->DatesSettledUntil(datesDrawnAt_, nextDay) <= now) {
            settled = false;
            break;
        }
    }
    tasks->Release();
    return settled;
}

// ---- overdue rows ----

SInt32 TBrindlet::CountOverdueTasks()
{
    if (browser_ == nullptr)
        return 0;
    SInt32 count = 0;
    TArray* tasks = browser_->CopyTasks();
    for (void* value : *tasks) {
        auto* task = static_cast<TTask*>(value);
        if (task->IsOverdue() && !task->IsHiddenByDate() && !task->IsCompleted())
            ++count;
    }
    tasks->Release();
    return count;
}

void TBrindlet::DrawStatus(CGContextRef context)
{
    const SInt32 count = CountOverdueTasks();
    if (count < 1 || IsMinimized())
        return;
    CFRef<CFStringRef> number(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), int(count)));
    CFRef<CFMutableStringRef> text(
        CFCopyLocalizedString(count == 1 ? "OneOrLessTaskOverdue" : "MoreThanOneTaskOverdue", {number.get()}));
    if (!text)
        return;
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    attributes->setFont(NSFont::boldSystemFontOfSize(11));
    const CGSize size = NSStringDrawing::sizeWithAttributes(text.get(), attributes);
    const HITheme3PartImage& art = GetStatusLabelImage();
    const CGFloat height = art.center != nullptr ? CGImageGetSize(art.center).height : 18;
    const CGRect interior = GetInteriorFrame();
    CGRect label = CGRectMake(0, CGRectGetMaxY(interior) - height, size.width + 24, height);
    label = CGRectCenterX(label, interior);
    if (art.center != nullptr)
        HIThemeDraw3PartImage(context, art, label);
    CGRect textBox = CGRectCenter(CGRectMake(0, 0, size.width, size.height), label);
    textBox.origin.y += 1;
    NSGraphicsContextOpenCGContext(context);
    attributes->setForegroundColor(NSColor::colorWithCalibratedWhite(0.0, 0.3));
    CGContextDrawTextBox(context, CGRectOffset(textBox, 0, -1), text.get(), attributes);
    attributes->setForegroundColor(NSColor::colorWithCalibratedWhite(1.0, 0.9));
    CGContextDrawTextBox(context, textBox, text.get(), attributes);
    NSGraphicsContextCloseCGContext(context);
    attributes->release();
}

}  // namespace brindlet
