// Menus of the Cocoa side: an ordered list of items (NSMenuItem.h) shown
// as a Qt menu. Choosing an item sends its action to its target with the
// item as the sender; just before the menu opens (however it opens: a pop-
// up, a status area's request over D-Bus) its delegate hears
// "menuWillOpen:" with the menu, and what it changes in the items shows in
// the menu that opens. Items follow their changes into the shown menu.
#pragma once

#include <AppKit/NSMenuItem.h>
#include <Foundation/NSGeometry.h>

#include <vector>

class QAction;
class QMenu;

class NSMenu : public NSObject {
public:
    // Owned by the caller; a nil title reads as empty.
    static NSMenu* newMenu(const NSString* title);

    // Borrowed for the life of the receiver.
    NSString* title() const { return title_; }
    // Appends the item (retained). Nil, or an item that is in a menu
    // already, is refused and changes nothing.
    void addItem(NSMenuItem* item);
    // Removes the item at the index (released); nothing out of range.
    void removeItemAtIndex(NSInteger index);
    NSInteger numberOfItems() const { return NSInteger(items_.size()); }
    // Nil out of range.
    NSMenuItem* itemAtIndex(NSInteger index) const;
    // The first item with the tag; nil when none has it.
    NSMenuItem* itemWithTag(NSInteger tag) const;
    // -1 when the item is not in this menu.
    NSInteger indexOfItem(const NSMenuItem* item) const;

    // Not retained, as on the platform.
    NSObject* delegate() const { return delegate_; }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    // Opens the menu at the point (global screen coordinates) and returns
    // at once; the choice, if any, comes as the item's action.
    void popUpAtLocation(NSPoint location);

    // Ours: the Qt menu that shows this menu (nil without a QApplication),
    // owned by the menu. For the status item, which hands it to the tray.
    QMenu* qMenu() const { return qMenu_; }
    // Ours: called by an item of this menu when what it shows changed.
    void itemChanged(NSMenuItem* item);

    const char* className() const override { return "NSMenu"; }
    NSString* description() const override;

private:
    explicit NSMenu(const NSString* title);
    ~NSMenu() override;
    void willOpen();
    void chose(NSMenuItem* item);
    static void apply(const NSMenuItem* item, QAction* action);

    NSString* title_;                 // retained
    std::vector<NSMenuItem*> items_;  // retained
    std::vector<QAction*> actions_;   // owned by qMenu_, one per item
    NSObject* delegate_ = nullptr;
    QMenu* qMenu_ = nullptr;
};

// Whether a menu's action or delegate call is running now: what the
// platform's objects check before deleting a Qt object that may be the
// sender of that very call.
bool NSMenuIsDispatching();
