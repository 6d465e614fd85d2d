// The system status bar and its items, on the freedesktop status area
// through QSystemTrayIcon: where a StatusNotifierItem host is registered
// (a StatusNotifierWatcher on the session bus that says so), an item is a
// StatusNotifierItem whose menu is exported over com.canonical.dbusmenu;
// otherwise, on an X server with a system tray, an XEmbed tray icon whose
// menu opens on a click. Qt decides between the two once per process, the
// first time an item or the question of a status area comes up.
//
// An item shows its image and opens its menu (NSMenu.h) on a click, as a
// menu-bar item does; a status area that asks for the menu itself (over
// D-Bus) gets the same menu, and its delegate hears "menuWillOpen:" either
// way.
#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>

#include <vector>

class QSystemTrayIcon;

// The length that fits the item's content.
inline constexpr CGFloat NSVariableStatusItemLength = -1.0;
inline constexpr CGFloat NSSquareStatusItemLength = -2.0;

class NSStatusItem : public NSObject {
public:
    CGFloat length() const { return length_; }
    // Kept; the status area always shows an item's menu the same way.
    bool highlightMode() const { return highlightMode_; }
    void setHighlightMode(bool flag) { highlightMode_ = flag; }
    // A disabled item opens no menu.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Retained; nil for none.
    NSImage* image() const { return image_; }
    void setImage(NSImage* image);
    // Retained; nil for none. The item's menu opens on a click.
    NSMenu* menu() const { return menu_; }
    void setMenu(NSMenu* menu);
    // Opens the menu (`menu`, or the item's own when nil) where the item
    // was clicked, as a click does.
    void popUpStatusItemMenu(NSMenu* menu);

    // Ours: whether the item is shown in a status area now (false once it
    // was removed from the bar, and where there is no status area).
    bool isShown() const;

    const char* className() const override { return "NSStatusItem"; }

private:
    friend class NSStatusBar;

    explicit NSStatusItem(CGFloat length);
    ~NSStatusItem() override;
    void remove();
    void updateMenu();

    CGFloat length_;
    bool highlightMode_ = false;
    bool enabled_ = true;
    NSImage* image_ = nullptr;  // retained
    NSMenu* menu_ = nullptr;    // retained
    QSystemTrayIcon* tray_ = nullptr;
};

class NSStatusBar : public NSObject {
public:
    // The one bar; never released.
    static NSStatusBar* systemStatusBar();

    // A new item at the end of the bar, which holds it until
    // removeStatusItem: the caller retains it to keep it beyond that.
    // Nil without a QApplication.
    NSStatusItem* statusItemWithLength(CGFloat length);
    // Takes the item off the status area at once and lets go of it.
    // Nothing for an item the bar does not hold.
    void removeStatusItem(NSStatusItem* item);

    // Ours: whether the desktop has a status area at all (a registered
    // StatusNotifierItem host, or an XEmbed system tray). Without one an
    // item is kept but shows nowhere.
    bool hasStatusArea() const;

    const char* className() const override { return "NSStatusBar"; }

private:
    NSStatusBar() = default;
    ~NSStatusBar() override = default;

    std::vector<NSStatusItem*> items_;  // retained
};
