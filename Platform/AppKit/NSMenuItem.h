// Menu items of the Cocoa side: a title, an action sent to a target (see
// NSControl.h), a key equivalent and a state shown as a mark. An item in a
// menu (NSMenu.h) tells the menu of every change to what it shows, so an
// open menu, or one a status area shows, follows at once.
#pragma once

#include <AppKit/NSControl.h>
#include <Foundation/NSString.h>

#include <string>
#include <string_view>

class NSMenu;

class NSMenuItem : public NSObject {
public:
    // Owned by the caller; nil texts read as empty.
    static NSMenuItem* newItem(const NSString* title, std::string_view action, const NSString* keyEquivalent);
    // A separator line: no title, no action, never chosen. Autoreleased.
    static NSMenuItem* separatorItem();

    // Borrowed for the life of the receiver (or until set again).
    NSString* title() const { return title_; }
    void setTitle(const NSString* title);
    bool isSeparatorItem() const { return separator_; }
    NSString* keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const NSString* key);
    // Not retained, as a control's target.
    NSObject* target() const { return target_; }
    void setTarget(NSObject* target) { target_ = target; }
    const std::string& action() const { return action_; }
    void setAction(std::string_view action) { action_ = std::string(action); }
    NSControlStateValue state() const { return state_; }
    void setState(NSControlStateValue state);
    NSInteger tag() const { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // The menu the item is in (not retained: the menu holds its items);
    // nil while it is in none.
    NSMenu* menu() const { return menu_; }

    const char* className() const override { return "NSMenuItem"; }
    NSString* description() const override;

private:
    friend class NSMenu;

    NSMenuItem(const NSString* title, std::string_view action, const NSString* keyEquivalent);
    ~NSMenuItem() override;
    void changed();

    NSString* title_;          // retained
    NSString* keyEquivalent_;  // retained
    NSObject* target_ = nullptr;
    std::string action_;
    NSControlStateValue state_ = NSOffState;
    NSInteger tag_ = 0;
    bool enabled_ = true;
    bool separator_ = false;
    NSMenu* menu_ = nullptr;
};
