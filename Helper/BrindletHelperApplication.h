// BrindletHelper's application: made on the desktop program's preferences
// domain, with hot key 0 (from "TPreferences.helperActivationKey") showing
// and hiding its one window, and the launch of another instance (the
// reopen event it hands over) showing the window again.
#pragma once

#include <ApplicationFramework/Classes/TApplicationUnit.h>

namespace helper {

class TMainWindow;

class TBrindletHelperApplication : public TApplication {
    BRINDLET_CLASS(TBrindletHelperApplication, TApplication)

public:
    // The whole life of the program: the application, its event loop, and
    // the exit status (0).
    static int Main();
    // The application as Main makes it, with its window, not yet running.
    static TBrindletHelperApplication* Create();

    void Initialize() override;
    void Deallocate() override;

    // Hot key 0: a visible window is hidden, a hidden one shown in front.
    void HandleHotKeyPressed(UInt32 id) override;
    // Hot key 0 from the preference "TPreferences.helperActivationKey" (a
    // dictionary of the key code under "code", 0 to 127, and the modifier
    // bits under "modifiers"), replacing the key it had; without the
    // preference, or with one that holds no key, hot key 0 is released.
    void RegisterActivationKey();
    // The window shown and brought to the front.
    void ShowMainWindow();
    TMainWindow* GetMainWindow() const { return mainWindow_; }

protected:
    TBrindletHelperApplication() = default;

private:
    TMainWindow* mainWindow_ = nullptr;
};

}  // namespace helper
