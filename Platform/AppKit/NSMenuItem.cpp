/*
 * Builds menu items whose title and key equivalent are always retained, non-nil strings. Changes
 * to the title, state or enabled flag reach the containing menu through changed(); NSMenu, a
 * friend, sets menu_.
 */
#include "NSMenuItem.h"

#include "NSMenu.h"

#include <string>

namespace {

// Gives the caller one reference to own: the given string retained, or a new empty string for nil.
// So title_ and keyEquivalent_ are never nil, and the destructor and setters can release them
// unconditionally.
NSString* RetainedText(const NSString* text)
{
    return text ? static_cast<NSString*>(const_cast<NSString*>(text)->retain()) : NSString::newWithUTF8String("");
}

}  // namespace

NSMenuItem* NSMenuItem::newItem(const NSString* title, std::string_view action, const NSString* keyEquivalent)
{
    return new NSMenuItem(title, action, keyEquivalent);
}

NSMenuItem* NSMenuItem::separatorItem()
{
    NSMenuItem* item = new NSMenuItem(nullptr, {}, nullptr);
    item->separator_ = true;
    item->enabled_ = false;
    return NSAutorelease(item);
}

NSMenuItem::NSMenuItem(const NSString* title, std::string_view action, const NSString* keyEquivalent)
    : title_(RetainedText(title)), keyEquivalent_(RetainedText(keyEquivalent)), action_(action)
{}

NSMenuItem::~NSMenuItem()
{
    title_->release();
    keyEquivalent_->release();
}

void NSMenuItem::setTitle(const NSString* title)
{
    // The new text is retained before the old one is released, so setting the same string again
    // keeps it alive.
    NSString* old = title_;
    title_ = RetainedText(title);
    old->release();
    changed();
}

void NSMenuItem::setState(NSControlStateValue state)
{
    state_ = state;
    changed();
}

void NSMenuItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    changed();
}

void NSMenuItem::changed()
{
    if (menu_ != nullptr)
        menu_->itemChanged(this);
}

void NSMenuItem::setKeyEquivalent(const NSString* key)
{
    NSString* old = keyEquivalent_;
    keyEquivalent_ = RetainedText(key);
    old->release();
}

NSString* NSMenuItem::description() const
{
    const std::string text = "<NSMenuItem: " + title_->UTF8String() + ", action " +
                             (action_.empty() ? std::string("(none)") : action_) + ">";
    return NSString::stringWithUTF8String(text.c_str());
}
