// The date pane's controller: the row's due date and its settings.
#include "UTaskPane.h"

#include <Sources/Cards/UHelperLaunch.h>

#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <HIToolbox/HostedViews.h>
#include <HIToolbox/Menus.h>

#include <QDateTimeEdit>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TDatePickerController, TTaskPaneController)

namespace {

constexpr const char* kDueDate = "dueDate";
constexpr const char* kDateRepeat = "dateRepeat";
constexpr const char* kDateStyle = "dateStyle";
constexpr const char* kDateNotify = "dateNotify";
constexpr const char* kRelativeDate = "relativeDate";
constexpr const char* kShowAsCalendar = "showAsCalendar";

// The values a row may hold for its repeat and reminder choices, which are
// the pop-ups' item indices; the separators stand at the others.
SInt32 RepeatIndex(SInt32 repeat)
{
    return repeat >= 2 && repeat <= 5 ? repeat : 0;
}

SInt32 NotifyIndex(SInt32 notify)
{
    if (notify < 0 || notify > 13)
        return 0;
    // 2, 6 and 12 remind at the due time, as 1 does.
    return notify == 2 || notify == 6 || notify == 12 ? 1 : notify;
}

// Where the controls stand in the two looks (pane coordinates: the pane's
// body begins 12 in from the sides and 2 from the top).
struct DatePaneLayout {
    CGRect picker;
    CGFloat pickerMaximumHeight;
    CGRect style, notify, repeat, relative, calendar;
};

constexpr CGRect Place(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
{
    return CGRect{{x, y}, {width, height}};
}

constexpr DatePaneLayout kTextFieldLayout = {
    Place(20, 12, 176, 26),  28,
    Place(20, 46, 176, 22),  Place(20, 72, 176, 22),
    Place(20, 98, 176, 22),  Place(22, 128, 174, 18),
    Place(22, 150, 174, 18),
};
constexpr DatePaneLayout kCalendarLayout = {
    Place(20, 10, 293, 206),  206,
    Place(20, 224, 142, 22),  Place(171, 224, 142, 22),
    Place(20, 250, 142, 22),  Place(22, 280, 140, 18),
    Place(173, 280, 140, 18),
};

}  // namespace

void TDatePickerController::AwakeFromNib()
{
    TTaskProtocol* task = GetTask();
    if (task == nullptr)
        return;
    if (TControl* holder = Outlet(kDueDate); holder != nullptr && picker_ == nullptr) {
        auto* picker = new TDatePickerView;
        if (HICocoaViewSetView(holder->GetHIView(), picker) == noErr) {
            picker_ = picker;
            // The controller may go before the widget (it is deleted later).
            const TWeakObject<TDatePickerController> self(this);
            picker->onChange = [self] {
                if (TDatePickerController* controller = self.Get())
                    controller->ValueChanged(controller->Outlet(kDueDate));
            };
        } else {
            delete picker;
        }
    }
    if (picker_ != nullptr)
        picker_->SetDate(task->GetDueDate());
    SelectIndex(MenuOutlet(kDateStyle), task->GetDateStyle() == 1 ? 1 : 0);
    SelectIndex(MenuOutlet(kDateRepeat), RepeatIndex(task->GetDateRepeat()));
    SelectIndex(MenuOutlet(kDateNotify), NotifyIndex(task->GetDateNotify()));
    if (TControl* relative = Outlet(kRelativeDate))
        relative->SetValue(task->IsDateRelative() ? 1 : 0);
    if (TControl* calendar = Outlet(kShowAsCalendar))
        calendar->SetValue(task->IsCalendarDatePicker() ? 1 : 0);
    if (TControl* holder = Outlet(kDueDate))
        holder->SetFocus();
}

void TDatePickerController::PaneLoaded()
{
    UpdateDatePicker();
    UpdateDateFormat();
    UpdateCalendarMode();
}

void TDatePickerController::UpdateDateFormat()
{
    TMenuControl* style = MenuOutlet(kDateStyle);
    MenuRef menu = style != nullptr ? style->GetMenu() : nullptr;
    if (menu == nullptr)
        return;
    ChangeMenuAttributes(menu, 0, kMenuAttrAutoDisable);
    // A reminder needs a time: date only is offered without one.
    if (IndexOf(MenuOutlet(kDateNotify)) == 0)
        EnableMenuItem(menu, 1);
    else
        DisableMenuItem(menu, 1);
    style->SetNeedsDisplay();
}

void TDatePickerController::UpdateDatePicker()
{
    TTaskProtocol* task = GetTask();
    if (task == nullptr || picker_ == nullptr)
        return;
    UInt32 elements = 0;
    switch (task->GetDateStyle()) {
    case 0:
        elements =
            IsChecked(Outlet(kShowAsCalendar)) ? TDatePickerView::kDateAndTimeElements : TDatePickerView::kDateElements;
        break;
    case 1:
        elements = TDatePickerView::kDateAndTimeElements;
        break;
    default:
        break;
    }
    picker_->SetElements(elements);
    picker_->update();
}

void TDatePickerController::UpdateCalendarMode()
{
    const bool calendar = IsChecked(Outlet(kShowAsCalendar));
    if (picker_ != nullptr) {
        picker_->SetStyle(calendar ? TDatePickerView::kClockAndCalendarStyle
                                   : TDatePickerView::kTextFieldAndStepperStyle);
        picker_->SetDrawsBackground(!calendar);
        picker_->SetBezeled(!calendar);
        picker_->SetTextColor(calendar ? Qt::white : Qt::black);
    }
    LayOut(calendar);
    if (TTaskPane* pane = GetPane())
        pane->SetSize(calendar ? kCalendarPaneSize : kTextFieldPaneSize);
}

void TDatePickerController::LayOut(bool calendar)
{
    const DatePaneLayout& layout = calendar ? kCalendarLayout : kTextFieldLayout;
    if (TControl* holder = Outlet(kDueDate)) {
        CGRect frame = layout.picker;
        // Sized to fit, within the room the look leaves it.
        if (picker_ != nullptr)
            frame.size.height = std::min<CGFloat>(layout.pickerMaximumHeight, picker_->GetFittingSize().height());
        holder->SetFrame(frame);
    }
    const std::pair<const char*, CGRect> places[] = {{kDateStyle, layout.style},
                                                     {kDateNotify, layout.notify},
                                                     {kDateRepeat, layout.repeat},
                                                     {kRelativeDate, layout.relative},
                                                     {kShowAsCalendar, layout.calendar}};
    for (const auto& [name, frame] : places) {
        if (TControl* control = Outlet(name))
            control->SetFrame(frame);
    }
}

void TDatePickerController::ValueChanged(TControl* sender)
{
    TTaskProtocol* task = GetTask();
    if (task == nullptr)
        return;
    TMenuControl* notify = MenuOutlet(kDateNotify);
    TMenuControl* style = MenuOutlet(kDateStyle);
    TMenuControl* repeat = MenuOutlet(kDateRepeat);
    const bool fromNotify = sender != nullptr && sender == notify;
    if (fromNotify)
        UpdateDateFormat();
    // A reminder needs a time of day.
    if (IndexOf(notify) != 0)
        SelectIndex(style, 1);
    task->SetDateNotify(IndexOf(notify));
    task->SetDateStyle(IndexOf(style));
    if (picker_ != nullptr) {
        NSDate* date = picker_->GetDate();
        task->SetDueDate(IndexOf(style) == 0 ? NSDateUtilities::dateWithoutTime(date) : date);
    }
    task->SetDateRepeat(IndexOf(repeat));
    task->SetRelativeDate(IsChecked(Outlet(kRelativeDate)));
    task->SetCalendarDatePicker(IsChecked(Outlet(kShowAsCalendar)));
    if (fromNotify) {
        UpdateDatePicker();
        // Reminders are the helper's: without it none would come.
        if (!IsHelperLaunched() && task->HasNotification())
            TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "Note", "HelperNotLaunched");
        task->UpdateNotificationDate();
    }
    if (sender != nullptr && sender == repeat) {
        task->UpdateRepeatDate();
        if (picker_ != nullptr)
            picker_->SetDate(task->GetDueDate());
    }
    if (sender != nullptr && sender == Outlet(kShowAsCalendar))
        UpdateCalendarMode();
    if (sender != nullptr && sender == style)
        UpdateDatePicker();
    task->DateChanged();
}

}  // namespace brindlet
