// The helper's one window: a frameless, translucent utility window left
// out of the task bar and the pager, which fades in and out in half a
// second. It carries a sprite canvas with one layer holding the HUD, owns
// the sheet-folder daemon, keeps its layout in the desktop program's
// preferences under "mainWindow", and goes when the application quits.
// (Not the desktop program's window of the same name.)
#pragma once

#include <ApplicationFramework/Classes/TWindowUnit.h>

class TSpriteCanvas;
class TSpriteLayer;

namespace helper {

class TDaemon;
class THUD;

class TMainWindow : public TWindow {
    BRINDLET_CLASS(TMainWindow, TWindow)

public:
    // The window "Window" of the application's nib, initialised and shown;
    // a window object around no window when the nib has none.
    static TMainWindow* Create();

    void Initialize() override;
    void Deallocate() override;

    // Shown: the daemon makes a pass and the HUD's hide delay starts again.
    // Shown or hidden, the status item's menu says what its toggle does.
    void HandleShown(OSStatus& result) override;
    void HandleHidden(OSStatus& result) override;
    // A change of size gives the HUD the window's size (and the canvas
    // the content's); a move changes nothing of either.
    void HandleBoundsChanged(OSStatus& result) override;
    // "application.quitting": the daemon goes and the window is removed
    // (its layout saved).
    void HandleApplicationQuitting();

    TSpriteCanvas* GetCanvas() const { return canvas_; }
    TSpriteLayer* GetLayer() const { return layer_; }
    THUD* GetHUD() const { return hud_; }
    TDaemon* GetDaemon() const { return daemon_; }

protected:
    TMainWindow() = default;

private:
    void MakeCanvas();
    // Where the window first appears, and where it comes back when its
    // kept place is off the screen: 32 points in from the bottom-right
    // corner of the area the main screen leaves to windows.
    void PlaceAtBottomRight();

    TSpriteLayer* layer_ = nullptr;
    TDaemon* daemon_ = nullptr;
    THUD* hud_ = nullptr;
    TSpriteCanvas* canvas_ = nullptr;
};

}  // namespace helper
