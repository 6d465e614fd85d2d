// One row of the HUD: a due task as the helper shows it and reminds of it.
// A row is made from the task's record (TaskInfo.h) when a pass first finds
// the task and given the record again by every later pass; it decides
// whether the HUD's filter shows it, draws itself as one line, opens the
// reminder window when the reminder's minute comes, and sends the user back
// to the task in the desktop program.
//
// Reminders. The moment to remind is the shared one (CopyNotificationDate),
// worked out as soon as the row exists, so a task found in the minute before
// its reminder is not missed. A pass issues a reminder whose minute is this
// one or one of the two before, and also one whose moment fell since the
// row's previous pass (a suspend, the clock set forward, a busy loop); each
// moment is announced once, so a clock set back does not bring it again.
// "Repeat" pushes the reminder an hour on; the pushed time holds until the
// reminder comes again or the task's due date changes in the sheet.
#pragma once

#include "Globals.h"
#include "TaskInfo.h"

#include <AppKit/NSTextDrawing.h>
#include <CoreGraphics/CGContext.h>

#include <QFontMetricsF>

#include <memory>
#include <optional>
#include <string>

class TSpriteCanvas;

namespace helper {

// The filter of the HUD ("helper.filter").
enum TaskFilter : SInt32 {
    kFilterShowAll = 0,
    kFilterToday = 1,
    kFilterTomorrow = 2,
    kFilterThisMonth = 3,
    kFilterNotDueYet = 4,
    kFilterAllOverdue = 5,
};

// What decides which rows show, as the preferences hold it.
struct TaskVisibility {
    SInt32 filter = kFilterShowAll;
    // Rows due more than this many days ago are hidden; -1 for none.
    SInt32 hideOlderThanDays = -1;

    // From the application's preferences (every filter shows when there
    // is no application).
    static TaskVisibility FromPreferences();
};

// The rows' text attributes as the preferences give them ("helper.fontFamily"
// at "helper.fontSize", white), read once for many rows: plain, and bold
// (a title due today, a section's header). Without such a font neither has
// a font attribute. `key` names the font, for what is measured with it.
class RowTextStyle {
public:
    RowTextStyle();
    ~RowTextStyle();
    RowTextStyle(const RowTextStyle&) = delete;
    RowTextStyle& operator=(const RowTextStyle&) = delete;

    const NSAttributeDictionary* Plain() const { return plain_; }
    const NSAttributeDictionary* Bold() const { return bold_; }
    const std::string& Key() const { return key_; }
    // The plain text's height when it is one line in the font alone (no
    // line break, no character another font must draw): the font's line,
    // measured once. False otherwise, or without a font.
    bool OneLineHeight(CFStringRef text, CGFloat& height) const;

private:
    NSAttributeDictionary* plain_;
    NSAttributeDictionary* bold_;
    std::string key_;
    std::unique_ptr<QFontMetricsF> metrics_;
    mutable CGFloat lineHeight_ = -1;
};

class TTask : public TTaskProtocol {
    BRINDLET_CLASS(TTask, TTaskProtocol)

public:
    // The row of a task record, drawing on `canvas` (not retained; may be
    // nil). Its reminder moment is known at once.
    static TTask* Create(const TaskInfo& info, TSpriteCanvas* canvas);
    void Deallocate() override;

    // A later pass's record: a changed due date drops a pushed-back
    // reminder; then the row takes the record and runs Process.
    void Update(const TaskInfo& info);
    // Every pass: issues a reminder that is due, moves a repeating task's
    // date on, and works out the reminder moment again.
    void Process();

    // The reminder window's questions.
    NSDate* GetDate() const override;
    NSDate* GetNotificationDate() const override;
    CFStringRef GetTitle() const override { return title_; }
    NSDate* GetReminderDate() const override;
    void ViewInBrindlet() override;
    void RepeatReminder() override;
    bool IsReminderRepeatable() const override;

    // The identifier as upper-case canonical text (a new one for a task
    // that had none); borrowed.
    CFStringRef GetUUID() const { return uuid_; }
    const std::string& GetSheet() const { return sheet_; }
    SInt32 GetPriority() const { return priority_; }
    CGRect GetFrame() const { return frame_; }
    void SetFrame(CGRect frame) { frame_ = frame; }
    void SetCanvas(TSpriteCanvas* canvas) { canvas_ = canvas; }
    bool IsReminderRepeated() const { return reminderRepeated_; }

    // The day the task is due, against today: -1 yesterday (up to 23 hours
    // before today began), 0 today, 1 tomorrow, otherwise whole days from
    // now (rounded).
    SInt32 GetDayClass() const;
    bool IsDueToday() const { return GetDayClass() == 0; }
    // Date-only tasks: the due day is over; tasks with a time: the minute
    // has passed.
    bool IsOverdue() const;
    bool HasPriority() const { return priority_ > 1; }
    bool IsVisible(const TaskVisibility& visibility) const;
    bool IsVisible() const { return IsVisible(TaskVisibility::FromPreferences()); }

    // The row's text attributes (owned by the caller): white, in the HUD's
    // font; emphasised, bold for a task due today.
    NSAttributeDictionary* CopyTextAttributes(bool emphasise) const;
    // The title, or as much of its start as fits in `maxWidth` followed
    // by "..." (at least its first character). Owned by the caller.
    CFStringRef CopyTruncatedTitle(const NSAttributeDictionary* attributes, CGFloat maxWidth) const;
    // The title's height in the style, and 4 points; measured once for a
    // title and a font.
    CGFloat GetRowHeight() const;
    CGFloat GetRowHeight(const RowTextStyle& style) const;
    void SetNeedsDisplay();
    // Draws the row in its frame: the date at the right on a rounded dark
    // tab, the title, and at the left the priority's flag, the overdue mark
    // or a bullet. A hovered row is darkened.
    void Draw(bool hovered, CGContextRef context);
    void Draw(bool hovered, CGContextRef context, const RowTextStyle& style);
    void Clicked(CGPoint point);

protected:
    TTask() = default;

private:
    void UpdateInfo(const TaskInfo& info);
    void IssueReminder();
    void UpdateRepeatDate();
    void UpdateNotificationDate();

    CGRect frame_{};
    CFStringRef title_ = nullptr;  // owned
    std::string sheet_;
    // Seconds since the reference date.
    double date_ = 0;
    // The due date the sheet gave last.
    double sheetDue_ = 0;
    std::optional<double> notificationDate_;
    std::optional<double> reminderDate_;
    std::optional<double> lastIssued_;
    // The wall clock at the row's previous pass (or its making).
    double lastPass_ = 0;
    bool relativeDate_ = false;
    SInt32 dateStyle_ = 0;
    SInt32 dateRepeat_ = 0;
    SInt32 dateNotify_ = 0;
    SInt32 priority_ = 0;
    SInt32 status_ = 0;
    TSpriteCanvas* canvas_ = nullptr;
    CFStringRef uuid_ = nullptr;  // owned
    bool reminderRepeated_ = false;
    // The row's height for the font of `heightKey_`; negative until measured.
    mutable CGFloat height_ = -1;
    mutable std::string heightKey_;
    // The title as last drawn: cut to cutTitleFor_ points in the font of
    // cutTitleKey_ (owned; nil until drawn), and its width.
    CFStringRef cutTitle_ = nullptr;
    CGFloat cutTitleFor_ = 0;
    CGFloat cutTitleWidth_ = 0;
    std::string cutTitleKey_;
};

// What a row does when its reminder comes: opens the reminder window
// (ReminderWindow.h) unless a test put another presenter in place. The
// presenter keeps what it needs of the row.
using ReminderPresenter = void (*)(TTask* task);
void SetReminderPresenter(ReminderPresenter presenter);
ReminderPresenter GetReminderPresenter();

// What a row does when the user picks it or "View" in its reminder: the
// desktop program is asked to show the task (Brindlet.h); tests put
// another in place.
using TaskRevealer = void (*)(CFStringRef sheet, CFStringRef task);
void SetTaskRevealer(TaskRevealer revealer);
// Asks the revealer in place; nil texts only bring the desktop program
// forward (or start it).
void RevealTask(CFStringRef sheet, CFStringRef task);

// The text, or as much of its start as fits in `maxWidth` followed by
// "..." (at least its first character). Owned by the caller.
CFStringRef CopyTruncatedText(CFStringRef text, const NSAttributeDictionary* attributes, CGFloat maxWidth);

}  // namespace helper
