// The display chooser: a small window listing the connected displays, one
// row each in the system's order, in which the user picks the display the
// desktop window covers. The choice moves the screen at once and is kept in
// "TPreferences.currentDisplayID", which the desktop window reads at
// start-up. The list follows displays plugged in and unplugged while it is
// open.
//
// A row names its display by the output it is plugged into ("HDMI-1") and
// its identifier, never by an object of the window system, which goes when
// the display is unplugged: choosing a display that has gone does nothing.
#pragma once

#include <ApplicationFramework/Classes/TListBrowserUnit.h>
#include <ApplicationFramework/Classes/TWindowUnit.h>

class NSScreen;

namespace brindlet {

class TScreen;
class TMonitorWindow;

// The product name of the display's monitor, as the monitor tells it (its
// EDID); a new string, nil when it tells none or no display has that
// identifier.
CFStringRef CopyScreenNameForDisplay(UInt32 displayID);

class TMonitorNode : public TIconTextListNode {
    BRINDLET_CLASS(TMonitorNode, TIconTextListNode)

public:
    // The row of `display`, the `index`-th of the system's list (from 1).
    static TMonitorNode* Create(TScreen* screen, TMonitorWindow* window, SInt32 index, NSScreen* display);

    void Deallocate() override;
    // Moves the screen onto the display and keeps the choice.
    void HandleSelected() override;

    UInt32 GetDisplayID() const { return displayID_; }
    // Nil when the window system names no output.
    CFStringRef GetOutputName() const { return outputName_; }
    CGRect GetDisplayFrame() const { return frame_; }
    // The display as it is attached now; nil once it has gone.
    NSScreen* FindDisplay() const;

protected:
    TMonitorNode() = default;

private:
    void TakeDisplay(NSScreen* display);

    TScreen* screen_ = nullptr;         // not retained
    TMonitorWindow* window_ = nullptr;  // not retained
    SInt32 index_ = 0;
    CFStringRef outputName_ = nullptr;
    CGRect frame_ = CGRectZero;
    UInt32 displayID_ = 0;
};

class TMonitorWindow : public TWindow {
    BRINDLET_CLASS(TMonitorWindow, TWindow)

public:
    // The chooser for the screen, shown; the one open already comes to the
    // front instead. Nil when the window cannot be made. Borrowed: the
    // object goes with its window.
    static TMonitorWindow* Create(TScreen* screen);
    // The chooser that is open; nil when none is.
    static TMonitorWindow* Current();

    void Initialize() override;
    void Deallocate() override;

    TListBrowser* GetMonitors() const { return monitors_; }
    TScreen* GetScreen() const { return screen_; }
    // The rows again, from the displays attached now, the chosen one
    // selected.
    void Rebuild();
    // While the rows are being made, selecting one chooses nothing.
    bool IsRebuilding() const { return rebuilding_; }

protected:
    TMonitorWindow() = default;

private:
    TScreen* screen_ = nullptr;  // not retained
    TListBrowser* monitors_ = nullptr;
    bool rebuilding_ = false;
};

}  // namespace brindlet
