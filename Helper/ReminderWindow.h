// The reminder window: the window "Reminder" of the nib of the same name,
// opened when a row's reminder comes. It shows the application's icon, the
// reminder's date (short date and time, with the words for yesterday,
// today and tomorrow) and the task's title, plays the reminder sound, and
// offers "View" (back to the task in the desktop program) and "Repeat"
// (again in an hour; only while the task is due more than an hour ahead).
// It is centred on the main screen, in front and active. The window keeps
// itself and its row until it closes, however it closes.
#pragma once

#include "Globals.h"

#include <ApplicationFramework/Classes/TWindowUnit.h>

namespace helper {

class TReminderWindow : public TWindow {
    BRINDLET_CLASS(TReminderWindow, TWindow)

public:
    // The views by their control ids (signature 'remi').
    enum : SInt32 { kIconID = 1, kDateID = 2, kTitleID = 3, kViewID = 4, kRepeatID = 5 };
    static constexpr OSType kViewCommand = FourCC("view");
    static constexpr OSType kRepeatCommand = FourCC("rept");

    // Opens the window for the row (retained until the window closes);
    // nil, with a warning line, when the nib cannot make it. The window is
    // its own owner: closing it releases it.
    static TReminderWindow* Open(TTaskProtocol* task);
    void Deallocate() override;

    void ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& result) override;
    // "View": the task in the desktop program, and the window closes.
    void RevealTask();
    // "Repeat": the reminder comes back in an hour, and the window closes.
    void RepeatTask();

    TTaskProtocol* GetTask() const { return task_; }
    // The view of the control id; nil when there is none.
    HIViewRef GetView(SInt32 id);

    // The open reminder windows, oldest first.
    static int GetOpenCount();
    static TReminderWindow* GetOpenWindow(int index);

protected:
    TReminderWindow() = default;

private:
    void Fill();

    TTaskProtocol* task_ = nullptr;  // retained
};

// The row presenter of the rows' reminders (Task.h).
void ShowReminderWindow(class TTask* task);

}  // namespace helper
