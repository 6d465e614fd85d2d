// Menus: the objects behind MenuRef, opening and choosing, the menu's own
// attributes, commands, the root menu of the bar, and key equivalents.
#include "MenusInternal.h"

#include <CoreGraphics/CGImage.h>

#include <cctype>
#include <unordered_set>

using namespace menus;

namespace {

CFTypeID MenuTypeID()
{
    static const CFTypeID type = CFRuntimeRegisterType("HIMenu");
    return type;
}

std::unordered_set<const OpaqueMenuRef*>& LiveMenus()
{
    static auto* live = new std::unordered_set<const OpaqueMenuRef*>;
    return *live;
}

MenuRef gRootMenu = nullptr;  // retained

MenuTestChooser& Chooser()
{
    static auto* chooser = new MenuTestChooser;
    return *chooser;
}

// Holds a menu for the length of a scope in which handlers run (they may
// release it).
class MenuHold {
public:
    explicit MenuHold(MenuRef menu) : menu_(menu) { CFRetain(menu_); }
    ~MenuHold() { CFRelease(menu_); }
    MenuHold(const MenuHold&) = delete;
    MenuHold& operator=(const MenuHold&) = delete;

private:
    MenuRef menu_;
};

EventTargetRef MenuParentTarget(void* refCon)
{
    MenuRef menu = AsMenu(static_cast<MenuRef>(refCon));
    if (menu && AsMenu(menu->supermenu))
        return menu->supermenu->target;
    return GetUserFocusEventTarget();
}

}  // namespace

namespace menus {

CFStringRef CopyText(CFStringRef text)
{
    return text ? CFStringCreateCopy(nullptr, text) : CFStringCreateCopy(nullptr, CFSTR(""));
}

void ReleaseIcon(UInt8 type, void* icon)
{
    if (type == kMenuIconRefType)
        ReleaseIconRef(static_cast<IconRef>(icon));
    else if (type == kMenuCGImageRefType)
        CGImageRelease(static_cast<CGImageRef>(icon));
}

OSStatus Find(MenuRef menu, MenuItemIndex index, MenuItem** outItem)
{
    if (!AsMenu(menu))
        return paramErr;
    if (index < 1 || index > menu->items.size())
        return menuItemNotFoundErr;
    *outItem = menu->items[index - 1].get();
    return noErr;
}

}  // namespace menus

namespace {

EventRef NewMenuEvent(MenuRef menu, UInt32 kind, UInt32 context)
{
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassMenu, kind, GetCurrentEventTime(), 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeMenuRef, sizeof menu, &menu);
    SetEventParameter(event, kEventParamMenuContext, typeUInt32, sizeof context, &context);
    return event;
}

OSStatus SendToMenu(MenuRef menu, EventRef event)
{
    const OSStatus status = AsMenu(menu) ? SendEventToEventTarget(event, menu->target) : eventNotHandledErr;
    ReleaseEvent(event);
    return status;
}

OSStatus SendCommand(MenuRef menu, MenuItemIndex index, UInt32 kind, UInt32 context)
{
    MenuItem* item = MenuItemAt(menu, index);
    if (!item)
        return menuItemNotFoundErr;
    HICommand command = {};
    command.attributes = kHICommandFromMenu;
    command.commandID = item->command;
    command.menu.menuRef = menu;
    command.menu.menuItemIndex = index;
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kind, GetCurrentEventTime(), 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    SetEventParameter(event, kEventParamMenuContext, typeUInt32, sizeof context, &context);
    return SendToMenu(menu, event);
}

// The update-status pass for one item. With auto-disable, an item whose
// command nobody claims is disabled.
void UpdateItemStatus(MenuRef menu, MenuItemIndex index, UInt32 context)
{
    MenuItem* item = MenuItemAt(menu, index);
    if (!item || item->command == 0)
        return;
    const bool autoDisable = (menu->attributes & kMenuAttrAutoDisable) || (item->attributes & kMenuItemAttrAutoDisable);
    if (autoDisable)
        item->attributes &= ~kMenuItemAttrDisabled;
    const OSStatus status = SendCommand(menu, index, kEventCommandUpdateStatus, context);
    if (autoDisable && status == eventNotHandledErr)
        if (MenuItem* still = MenuItemAt(menu, index))
            still->attributes |= kMenuItemAttrDisabled;
}

// ---- key equivalents ----

struct KeyPress {
    UInt32 keyCode = 0;
    UInt8 charCode = 0;
    EventModifiers modifiers = 0;  // command, shift, option, control only
    bool repeat = false;
};

bool ReadKey(EventRef event, KeyPress* key)
{
    if (!event || GetEventClass(event) != kEventClassKeyboard)
        return false;
    const UInt32 kind = GetEventKind(event);
    if (kind != kEventRawKeyDown && kind != kEventRawKeyRepeat)
        return false;
    EventModifiers modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof key->keyCode, nullptr, &key->keyCode);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &key->charCode);
    key->modifiers = modifiers & cmdKey;
    if (modifiers & (shiftKey | rightShiftKey))
        key->modifiers |= shiftKey;
    if (modifiers & (optionKey | rightOptionKey))
        key->modifiers |= optionKey;
    if (modifiers & (controlKey | rightControlKey))
        key->modifiers |= controlKey;
    key->repeat = kind == kEventRawKeyRepeat;
    return true;
}

bool MatchesKey(const MenuItem& item, const KeyPress& key)
{
    if (item.attributes & kMenuItemAttrSeparator)
        return false;
    if ((item.attributes & kMenuItemAttrHidden) && !(item.attributes & kMenuItemAttrIncludeInCmdKeyMatching))
        return false;
    if (key.repeat && !(item.attributes & kMenuItemAttrAutoRepeat))
        return false;
    const EventModifiers wanted = MenuKeyModifiers(item.modifiers);
    if (item.attributes & kMenuItemAttrUseVirtualKey)
        return item.virtualKey == key.keyCode && key.modifiers == wanted;
    if (item.commandKey == 0 || item.commandKey > 0x7F || key.charCode == 0)
        return false;
    const int wantedChar = std::toupper(int(item.commandKey));
    if (wantedChar != std::toupper(int(key.charCode)))
        return false;
    if (key.modifiers == wanted)
        return true;
    // "?" is typed with shift: an equivalent that is no letter takes the
    // character as typed, whatever shift it needed.
    return !std::isalpha(wantedChar) && key.modifiers == (wanted | shiftKey);
}

bool FindKey(MenuRef menu, const KeyPress& key, MenuEventOptions options, MenuRef* outMenu, MenuItemIndex* outIndex,
             int depth = 0)
{
    if (depth > 256 || (!menu->enabled && !(options & kMenuEventIncludeDisabledItems)))
        return false;
    MenuHold hold(menu);
    for (MenuItemIndex index = 1; AsMenu(menu) && index <= menu->items.size(); ++index) {
        MenuItem* item = menu->items[index - 1].get();
        if (MatchesKey(*item, key)) {
            UpdateItemStatus(menu, index, kMenuContextKeyMatching);
            item = MenuItemAt(menu, index);
            if (item && ((options & kMenuEventIncludeDisabledItems) ||
                         (menu->enabled && !(item->attributes & kMenuItemAttrDisabled)))) {
                *outMenu = menu;
                *outIndex = index;
                return true;
            }
        }
        item = MenuItemAt(menu, index);
        if (item && item->submenu && !(options & kMenuEventDontCheckSubmenus) &&
            FindKey(item->submenu, key, options, outMenu, outIndex, depth + 1))
            return true;
    }
    return false;
}

}  // namespace

// ---- the objects ----

MenuItem::~MenuItem()
{
    CFRelease(text);
    ReleaseIcon(iconType, icon);
    if (submenu)
        CFRelease(submenu);
}

OpaqueMenuRef::OpaqueMenuRef() : CFRuntimeObject(MenuTypeID()), title(CopyText(nullptr))
{
    target = CreateEventTarget(MenuParentTarget, this);
    LiveMenus().insert(this);
}

OpaqueMenuRef::~OpaqueMenuRef()
{
    LiveMenus().erase(this);
    for (const OpaqueMenuRef* other : LiveMenus())
        if (other->supermenu == this)
            const_cast<OpaqueMenuRef*>(other)->supermenu = nullptr;
    items.clear();
    DisposeEventTarget(target);
    CFRelease(title);
}

MenuRef AsMenu(MenuRef menu)
{
    return menu && LiveMenus().count(menu) ? menu : nullptr;
}

MenuItem* MenuItemAt(MenuRef menu, MenuItemIndex index)
{
    MenuItem* item = nullptr;
    return Find(menu, index, &item) == noErr ? item : nullptr;
}

MenuRef MenuBarRoot()
{
    return AsMenu(gRootMenu);
}

const MenuTestChooser& MenuTestCurrentChooser()
{
    return Chooser();
}

void MenuTestSetChooser(MenuTestChooser chooser)
{
    Chooser() = std::move(chooser);
}

// ---- opening and choosing ----

bool MenuPrepareToOpen(MenuRef menu, UInt32 context)
{
    if (!AsMenu(menu))
        return false;
    MenuHold hold(menu);
    SendToMenu(menu, NewMenuEvent(menu, kEventMenuPopulate, context));
    EventRef opening = NewMenuEvent(menu, kEventMenuOpening, context);
    const Boolean firstOpen = true;  // menus are built afresh each time they open
    SetEventParameter(opening, kEventParamMenuFirstOpen, typeBoolean, sizeof firstOpen, &firstOpen);
    const OSStatus status = SendToMenu(menu, opening);
    if (status != noErr && status != eventNotHandledErr)
        return false;
    EventRef enable = NewMenuEvent(menu, kEventMenuEnableItems, context | kMenuContextMenuEnabling);
    const Boolean forKey = false;
    SetEventParameter(enable, kEventParamEnableMenuForKeyEvent, typeBoolean, sizeof forKey, &forKey);
    SendToMenu(menu, enable);
    for (MenuItemIndex index = 1; AsMenu(menu) && index <= menu->items.size(); ++index)
        UpdateItemStatus(menu, index, context | kMenuContextMenuEnabling);
    return AsMenu(menu) != nullptr;
}

void MenuSendClosed(MenuRef menu, UInt32 context)
{
    if (AsMenu(menu))
        SendToMenu(menu, NewMenuEvent(menu, kEventMenuClosed, context));
}

void MenuSendTargetItem(MenuRef menu, MenuItemIndex index, UInt32 context)
{
    MenuItem* item = MenuItemAt(menu, index);
    if (!item)
        return;
    EventRef event = NewMenuEvent(menu, kEventMenuTargetItem, context);
    SetEventParameter(event, kEventParamMenuItemIndex, typeMenuItemIndex, sizeof index, &index);
    SetEventParameter(event, kEventParamMenuCommand, typeMenuCommand, sizeof item->command, &item->command);
    SendToMenu(menu, event);
}

bool MenuItemIsChoosable(MenuRef menu, MenuItemIndex index)
{
    const MenuItem* item = MenuItemAt(menu, index);
    return item && menu->enabled &&
           !(item->attributes &
             (kMenuItemAttrDisabled | kMenuItemAttrSeparator | kMenuItemAttrSectionHeader | kMenuItemAttrHidden));
}

OSStatus MenuSendItemCommand(MenuRef menu, MenuItemIndex index, UInt32 context)
{
    if (!AsMenu(menu))
        return paramErr;
    MenuHold hold(menu);
    return SendCommand(menu, index, kEventCommandProcess, context);
}

// ---- menus ----

OSStatus CreateNewMenu(MenuID inMenuID, MenuAttributes inMenuAttributes, MenuRef* outMenuRef)
{
    if (!outMenuRef)
        return paramErr;
    auto* menu = new OpaqueMenuRef;
    menu->id = inMenuID;
    menu->attributes = inMenuAttributes;
    *outMenuRef = menu;
    return noErr;
}

OSStatus RetainMenu(MenuRef inMenu)
{
    if (!AsMenu(inMenu))
        return paramErr;
    CFRetain(inMenu);
    return noErr;
}

OSStatus ReleaseMenu(MenuRef inMenu)
{
    if (!AsMenu(inMenu))
        return paramErr;
    CFRelease(inMenu);
    return noErr;
}

void DisposeMenu(MenuRef theMenu)
{
    ReleaseMenu(theMenu);
}

ItemCount GetMenuRetainCount(MenuRef inMenu)
{
    return AsMenu(inMenu) ? ItemCount(inMenu->RetainCount()) : 0;
}

Boolean IsValidMenu(MenuRef inMenu)
{
    return AsMenu(inMenu) != nullptr;
}

MenuID GetMenuID(MenuRef menu)
{
    return AsMenu(menu) ? menu->id : 0;
}

void SetMenuID(MenuRef menu, MenuID menuID)
{
    if (AsMenu(menu))
        menu->id = menuID;
}

OSStatus SetMenuTitleWithCFString(MenuRef inMenu, CFStringRef inString)
{
    if (!AsMenu(inMenu) || !inString)
        return paramErr;
    CFStringRef title = CopyText(inString);
    CFRelease(inMenu->title);
    inMenu->title = title;
    MenuNoteChanged(inMenu, true);
    return noErr;
}

OSStatus CopyMenuTitleAsCFString(MenuRef inMenu, CFStringRef* outString)
{
    if (!AsMenu(inMenu) || !outString)
        return paramErr;
    *outString = CopyText(inMenu->title);
    return noErr;
}

OSStatus GetMenuAttributes(MenuRef menu, MenuAttributes* outAttributes)
{
    if (!AsMenu(menu) || !outAttributes)
        return paramErr;
    *outAttributes = menu->attributes;
    return noErr;
}

OSStatus ChangeMenuAttributes(MenuRef menu, MenuAttributes setTheseAttributes, MenuAttributes clearTheseAttributes)
{
    if (!AsMenu(menu))
        return paramErr;
    menu->attributes = (menu->attributes | setTheseAttributes) & ~clearTheseAttributes;
    MenuNoteChanged(menu, true);
    return noErr;
}

OSStatus SetMenuFont(MenuRef menu, FMFontFamily inFontID, UInt16 inFontSize)
{
    if (!AsMenu(menu))
        return paramErr;
    menu->fontID = inFontID;
    menu->fontSize = inFontSize;
    return noErr;
}

OSStatus GetMenuFont(MenuRef menu, FMFontFamily* outFontID, UInt16* outFontSize)
{
    if (!AsMenu(menu))
        return paramErr;
    if (outFontID)
        *outFontID = menu->fontID;
    if (outFontSize)
        *outFontSize = menu->fontSize;
    return noErr;
}

EventTargetRef GetMenuEventTarget(MenuRef inMenu)
{
    return AsMenu(inMenu) ? inMenu->target : nullptr;
}

// ---- commands ----

OSStatus ProcessHICommand(const HICommand* inCommand)
{
    if (!inCommand)
        return paramErr;
    MenuRef menu = (inCommand->attributes & kHICommandFromMenu) ? AsMenu(inCommand->menu.menuRef) : nullptr;
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof *inCommand, inCommand);
    if (menu)
        return SendToMenu(menu, event);
    const OSStatus status = SendEventToEventTarget(event, GetUserFocusEventTarget());
    ReleaseEvent(event);
    return status;
}

// ---- the menu bar ----

MenuRef AcquireRootMenu()
{
    if (!MenuBarRoot())
        CreateNewMenu(0, 0, &gRootMenu);
    CFRetain(gRootMenu);
    return gRootMenu;
}

OSStatus SetRootMenu(MenuRef inMenu)
{
    if (!AsMenu(inMenu))
        return paramErr;
    CFRetain(inMenu);
    MenuRef previous = MenuBarRoot();
    gRootMenu = inMenu;
    if (previous)
        CFRelease(previous);
    MenuBarSetNeedsRebuild();
    return noErr;
}

void InsertMenu(MenuRef theMenu, MenuID beforeID)
{
    if (!AsMenu(theMenu) || beforeID == kInsertHierarchicalMenu)
        return;
    MenuRef root = AcquireRootMenu();
    CFRelease(root);  // the bar holds it
    if (theMenu == root)
        return;
    size_t at = root->items.size();
    for (size_t i = 0; i < root->items.size(); ++i) {
        MenuRef menu = root->items[i]->submenu;
        if (menu == theMenu)
            return;
        if (beforeID != 0 && menu && menu->id == beforeID && at == root->items.size())
            at = i;
    }
    if (InsertMenuItemTextWithCFString(root, nullptr, MenuItemIndex(at), 0, 0) != noErr)
        return;
    if (SetMenuItemHierarchicalMenu(root, MenuItemIndex(at + 1), theMenu) != noErr)
        DeleteMenuItem(root, MenuItemIndex(at + 1));  // the menu holds the bar itself
}

void DeleteMenu(MenuID menuID)
{
    MenuRef root = MenuBarRoot();
    if (!root)
        return;
    for (size_t i = 0; i < root->items.size(); ++i) {
        if (root->items[i]->submenu && root->items[i]->submenu->id == menuID) {
            DeleteMenuItem(root, MenuItemIndex(i + 1));
            return;
        }
    }
}

MenuRef GetMenuHandle(MenuID menuID)
{
    MenuRef root = MenuBarRoot();
    if (!root)
        return nullptr;
    // The menus of the bar first, then their submenus.
    for (const auto& item : root->items)
        if (item->submenu && item->submenu->id == menuID)
            return item->submenu;
    std::vector<MenuRef> pending;
    for (const auto& item : root->items)
        if (item->submenu)
            pending.push_back(item->submenu);
    for (size_t next = 0; next < pending.size() && next < 4096; ++next) {
        for (const auto& item : pending[next]->items) {
            if (!item->submenu)
                continue;
            if (item->submenu->id == menuID)
                return item->submenu;
            pending.push_back(item->submenu);
        }
    }
    return nullptr;
}

void ClearMenuBar()
{
    MenuRef root = MenuBarRoot();
    if (root && !root->items.empty())
        DeleteMenuItems(root, 1, root->items.size());
}

Boolean IsShowContextualMenuEvent(EventRef inEvent)
{
    if (!inEvent)
        return false;
    const UInt32 eventClass = GetEventClass(inEvent);
    const UInt32 kind = GetEventKind(inEvent);
    if (!(eventClass == kEventClassMouse && kind == kEventMouseDown) &&
        !(eventClass == kEventClassControl && kind == kEventControlClick))
        return false;
    EventMouseButton button = kEventMouseButtonPrimary;
    UInt32 modifiers = 0;
    GetEventParameter(inEvent, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
    GetEventParameter(inEvent, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    return button == kEventMouseButtonSecondary ||
           (button == kEventMouseButtonPrimary && (modifiers & (controlKey | rightControlKey)));
}

// ---- key equivalents ----

Boolean IsMenuKeyEvent(MenuRef inStartMenu, EventRef inEvent, MenuEventOptions inOptions, MenuRef* outMenu,
                       MenuItemIndex* outMenuItem)
{
    KeyPress key;
    if (!ReadKey(inEvent, &key))
        return false;
    MenuRef start = inStartMenu ? AsMenu(inStartMenu) : MenuBarRoot();
    if (!start)
        return false;
    MenuHold hold(start);
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    if (!FindKey(start, key, inOptions, &menu, &index))
        return false;
    if (outMenu)
        *outMenu = menu;
    if (outMenuItem)
        *outMenuItem = index;
    if (!(inOptions & kMenuEventQueryOnly))
        MenuSendItemCommand(menu, index, kMenuContextKeyMatching);
    return true;
}

OSStatus HIMenuHandleKeyEvent(EventRef inRawKeyEvent)
{
    return IsMenuKeyEvent(nullptr, inRawKeyEvent, 0, nullptr, nullptr) ? noErr : eventNotHandledErr;
}
