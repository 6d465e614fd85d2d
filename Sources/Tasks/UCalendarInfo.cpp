#include "UCalendarInfo.h"

#include <CalendarStore/CalendarStore.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TCalendarInfoController, TObject)

namespace {

void Keep(NSDate*& field, NSDate* date)
{
    if (date != nullptr)
        date->retain();
    if (field != nullptr)
        field->release();
    field = date;
}

CFStringRef CopyOrNil(CFStringRef text)
{
    return text != nullptr ? CFStringCreateCopy(nullptr, text) : nullptr;
}

}  // namespace

TCalendarInfoController* TCalendarInfoController::Create(TCalendarTask* row)
{
    auto* controller = CreateInstance<TCalendarInfoController>();
    if (row != nullptr) {
        row->Retain();
        controller->row_ = row;
        if (CalEvent* event = row->GetCalendarEvent()) {
            CFRetain(event);
            controller->event_ = event;
        }
    }
    controller->AwakeFromNib();
    return controller;
}

void TCalendarInfoController::Deallocate()
{
    Keep(start, nullptr);
    Keep(end, nullptr);
    if (event_ != nullptr)
        CFRelease(event_);
    event_ = nullptr;
    ReleaseObject(row_);
    Inherited::Deallocate();
}

void TCalendarInfoController::SetStart(NSDate* date)
{
    Keep(start, date);
}

void TCalendarInfoController::SetEnd(NSDate* date)
{
    Keep(end, date);
}

void TCalendarInfoController::AwakeFromNib()
{
    if (row_ == nullptr)
        return;
    dateStyle = row_->GetDateStyle();
    relativeDate = row_->IsDateRelative();
    // The row's dates: an event's are the row's once it was read.
    SetStart(event_ != nullptr && event_->startDate() != nullptr ? event_->startDate() : row_->GetEventStart());
    SetEnd(event_ != nullptr && event_->endDate() != nullptr ? event_->endDate() : row_->GetEventEnd());
    location.Reset(event_ != nullptr ? CopyOrNil(event_->location()) : nullptr);
    notes.Reset(event_ != nullptr ? CopyOrNil(event_->notes()) : nullptr);
    url.Reset(event_ != nullptr && event_->url() != nullptr ? CopyOrNil(CFURLGetString(event_->url())) : nullptr);
    allDay = event_ != nullptr && event_->isAllDay();
}

UInt32 TCalendarInfoController::GetPickerElements() const
{
    if (dateStyle == 0 || (dateStyle == 1 && allDay))
        return kPickerDateElements;
    return dateStyle == 1 ? kPickerDateAndTimeElements : 0;
}

Boolean TCalendarInfoController::ControlsEnabled()
{
    return row_ != nullptr && row_->IsEditable();
}

Boolean TCalendarInfoController::EventValuesEnabled()
{
    return ControlsEnabled() && event_ != nullptr;
}

void TCalendarInfoController::ValueChanged()
{
    if (!ControlsEnabled())
        return;
    row_->SetStartDate(start);
    row_->SetEndDate(end);
    row_->SetDateStyle(dateStyle);
    row_->SetRelativeDate(relativeDate);
    if (event_ != nullptr) {
        event_->setLocation(location.get());
        event_->setNotes(notes.get());
        event_->setIsAllDay(allDay);
        CFRef<CFURLRef> address(url ? CFURLCreateWithString(nullptr, url.get(), nullptr) : nullptr);
        event_->setUrl(address.get());
    }
    row_->Modify();
    row_->Update();
}

void TCalendarInfoController::ViewExternally()
{
    if (row_ != nullptr)
        row_->ViewExternally();
}

void InitializeUCalendarInfoUnit()
{
    RegisterClass(TCalendarInfoController::StaticClass());
}

}  // namespace brindlet
