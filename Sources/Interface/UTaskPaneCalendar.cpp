// The info pane of a calendar row: the event's values and the row's date
// settings, through the calendar floor's values object.
#include "UTaskPane.h"

#include <Sources/Tasks/UCalendarInfo.h>

#include <Units/Classes/TObjectRef.h>

#include <CoreFoundation/CFRef.h>
#include <HIToolbox/HostedViews.h>

#include <QTextEdit>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TCalendarInfoPaneController, TTaskPaneController)

namespace {

constexpr const char* kLocation = "location";
constexpr const char* kStartDate = "startDate";
constexpr const char* kEndDate = "endDate";
constexpr const char* kAllDay = "allDay";
constexpr const char* kDateStyle = "dateStyle";
constexpr const char* kRelativeDate = "relativeDate";
constexpr const char* kURL = "url";
constexpr const char* kNotes = "notes";
constexpr const char* kViewButton = "viewButton";

// A control's text, nil when it is empty.
CFStringRef CopyTextOrNil(TControl* control)
{
    CFStringRef text = control != nullptr ? control->CopyText() : nullptr;
    if (text != nullptr && CFStringGetLength(text) == 0) {
        CFRelease(text);
        return nullptr;
    }
    return text;
}

}  // namespace

void TCalendarInfoPaneController::Deallocate()
{
    ReleaseObject(info_);
    Inherited::Deallocate();
}

TDatePickerView* TCalendarInfoPaneController::MakePicker(const char* holder)
{
    TControl* view = Outlet(holder);
    if (view == nullptr)
        return nullptr;
    auto* picker = new TDatePickerView;
    if (HICocoaViewSetView(view->GetHIView(), picker) != noErr) {
        delete picker;
        return nullptr;
    }
    const TWeakObject<TCalendarInfoPaneController> self(this);
    const std::string name = holder;
    picker->onChange = [self, name] {
        if (TCalendarInfoPaneController* controller = self.Get())
            controller->ValueChanged(controller->Outlet(name.c_str()));
    };
    return picker;
}

void TCalendarInfoPaneController::AwakeFromNib()
{
    auto* row = dynamic_cast<TCalendarTask*>(GetTask());
    if (row == nullptr || info_ != nullptr)
        return;
    info_ = TCalendarInfoController::Create(row);
    start_ = MakePicker(kStartDate);
    end_ = MakePicker(kEndDate);
    if (start_ != nullptr)
        start_->SetDate(info_->start);
    if (end_ != nullptr)
        end_->SetDate(info_->end);
    if (TControl* location = Outlet(kLocation))
        location->SetText(info_->location ? info_->location.get() : CFSTR(""));
    if (TControl* url = Outlet(kURL))
        url->SetText(info_->url ? info_->url.get() : CFSTR(""));
    if (TControl* view = Outlet(kNotes))
        notes_ = qobject_cast<QTextEdit*>(HIViewGetHostedWidget(view->GetHIView()));
    if (notes_ != nullptr && info_->notes) {
        const CFIndex length = CFStringGetLength(info_->notes.get());
        std::u16string units(size_t(length), u'\0');
        CFStringGetCharacters(info_->notes.get(), CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
        notes_->setPlainText(QString::fromUtf16(units.data(), qsizetype(units.size())));
    }
    if (TControl* allDay = Outlet(kAllDay))
        allDay->SetValue(info_->allDay ? 1 : 0);
    SelectIndex(MenuOutlet(kDateStyle), info_->dateStyle == 1 ? 1 : 0);
    if (TControl* relative = Outlet(kRelativeDate))
        relative->SetValue(info_->relativeDate ? 1 : 0);
    // A row of a card that may not be changed is only shown; an event the
    // row could not write has no values of its own to change.
    const bool editable = info_->ControlsEnabled();
    const bool eventValues = info_->EventValuesEnabled();
    for (const char* name : {kStartDate, kEndDate, kDateStyle, kRelativeDate, kViewButton}) {
        if (TControl* control = Outlet(name))
            control->SetEnabled(editable);
    }
    for (const char* name : {kLocation, kAllDay, kURL, kNotes}) {
        if (TControl* control = Outlet(name))
            control->SetEnabled(eventValues);
    }
    if (notes_ != nullptr)
        notes_->setReadOnly(!eventValues);
    UpdatePickers();
}

void TCalendarInfoPaneController::UpdatePickers()
{
    if (info_ == nullptr)
        return;
    const UInt32 elements = info_->GetPickerElements();
    for (TDatePickerView* picker : {start_.data(), end_.data()}) {
        if (picker != nullptr)
            picker->SetElements(elements);
    }
}

void TCalendarInfoPaneController::ValueChanged(TControl*)
{
    if (info_ == nullptr || GetTask() == nullptr || !info_->ControlsEnabled())
        return;
    info_->location.Reset(CopyTextOrNil(Outlet(kLocation)));
    info_->url.Reset(CopyTextOrNil(Outlet(kURL)));
    if (notes_ != nullptr) {
        const QString text = notes_->toPlainText();
        info_->notes.Reset(text.isEmpty() ? nullptr
                                          : CFStringCreateWithCharacters(
                                                nullptr, reinterpret_cast<const UniChar*>(text.utf16()), text.size()));
    }
    info_->allDay = IsChecked(Outlet(kAllDay));
    info_->dateStyle = IndexOf(MenuOutlet(kDateStyle));
    info_->relativeDate = IsChecked(Outlet(kRelativeDate));
    if (start_ != nullptr)
        info_->SetStart(start_->GetDate());
    if (end_ != nullptr)
        info_->SetEnd(end_->GetDate());
    const auto hold = TObjectRef<TCalendarInfoController>::Retain(info_);
    info_->ValueChanged();
    UpdatePickers();
}

void TCalendarInfoPaneController::ViewExternally()
{
    if (info_ != nullptr)
        info_->ViewExternally();
}

}  // namespace brindlet
