// What the info pane of a calendar row shows and edits: the event's
// location, start and end, all-day flag, notes and web address, and the
// row's date style and relative-date flag. The pane's controls read and
// write these values; ValueChanged hands them to the row and its event and
// schedules the row's write to the store.
//
// A row whose event could not be written (its calendar is read-only, the
// save failed) has no event: the controller works on the row alone and the
// event's values stay disabled.
#pragma once

#include <Sources/Tasks/UCalendarTask.h>

#include <CoreFoundation/CFRef.h>

namespace brindlet {

// The picker elements: the date alone, or the date and the time.
inline constexpr UInt32 kPickerDateElements = 0xE0;
inline constexpr UInt32 kPickerDateAndTimeElements = 0xEC;

class TCalendarInfoController : public TObject {
    BRINDLET_CLASS(TCalendarInfoController, TObject)

public:
    // A controller of the row (retained) and its event (retained, when it
    // has one), filled from them.
    static TCalendarInfoController* Create(TCalendarTask* row);

    void Deallocate() override;

    // Fills the values from the row and the event.
    void AwakeFromNib();
    // The elements the start and end pickers show: date style 0 the date,
    // 1 the date and time (the date alone for an all-day event), any other
    // the pickers' own (0).
    UInt32 GetPickerElements() const;
    // Every control, while the row's card may be changed.
    Boolean ControlsEnabled();
    // The event's own values (location, all day, notes, address), while
    // there is an event to take them.
    Boolean EventValuesEnabled();
    // Writes the values back and schedules the row's write.
    void ValueChanged();
    // The pane's button: the event's file in the calendar program.
    void ViewExternally();

    TCalendarTask* GetRow() const { return row_; }
    CalEvent* GetEvent() const { return event_; }

    // The controls' values.
    CFRef<CFStringRef> location;
    CFRef<CFStringRef> notes;
    CFRef<CFStringRef> url;   // as text
    NSDate* start = nullptr;  // retained
    NSDate* end = nullptr;    // retained
    void SetStart(NSDate* date);
    void SetEnd(NSDate* date);
    Boolean allDay = false;
    SInt32 dateStyle = 0;
    Boolean relativeDate = false;

protected:
    TCalendarInfoController() = default;

private:
    TCalendarTask* row_ = nullptr;  // retained
    CalEvent* event_ = nullptr;     // retained
};

void InitializeUCalendarInfoUnit();

}  // namespace brindlet
