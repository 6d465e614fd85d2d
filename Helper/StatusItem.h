// The helper's menu-bar item: an icon in the desktop's status area whose
// menu shows or hides the HUD window ("Show Notifications", titled "Hide
// Notifications" while the window is visible) and quits the helper ("Quit
// BrindletHelper"). It is there while the desktop program's preference
// "TPreferences.showMenuBarItem" is on: made at start-up, and made or
// dropped when that preference changes. The item and its menu are the
// platform's (AppKit/NSStatusItem.h); TStatusItemController is their
// target and the menu's delegate. Where the desktop has no status area at
// all, one line says so and the hot key stays the way to the window.
#pragma once

#include "Globals.h"

#include <CoreFoundation/CoreFoundation.h>

class NSMenu;
class NSMenuItem;
class NSObject;
class NSStatusItem;

namespace helper {

class TStatusItem : public TObject {
    BRINDLET_CLASS(TStatusItem, TObject)

public:
    // The tag of "Show Notifications".
    static constexpr NSInteger kToggleItemTag = 128;

    // The item in the status bar with its icon (the bundle's
    // "statusitem.png") and menu.
    static TStatusItem* Create();
    // Takes the item off the status bar.
    void Deallocate() override;

    // "Hide Notifications" when the window is visible, "Show Notifications"
    // otherwise.
    void UpdateToggleTitle(bool windowVisible);

    NSStatusItem* GetStatusItem() const { return statusItem_; }
    NSMenu* GetMenu() const { return menu_; }
    NSObject* GetController() const { return controller_; }

protected:
    TStatusItem() = default;

private:
    NSStatusItem* statusItem_ = nullptr;  // retained
    NSObject* controller_ = nullptr;      // owned
    NSMenu* menu_ = nullptr;              // owned
};

// The one status item, or nil while the preference is off.
extern TStatusItem* ApplicationStatusItem;

// Makes the status item when "TPreferences.showMenuBarItem" is on and
// there is none, and drops it when the preference is off.
void UpdateStatusItemFromPreferences();

// Whether a program of that name runs (it owns its single-instance name on
// the session bus): "Brindlet" and "BrindletHelper" are known; any other
// name runs nowhere.
bool FindProcessWithName(CFStringRef name);

}  // namespace helper
