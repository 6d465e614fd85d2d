// The items of a menu: inserting, deleting and finding them, and what
// each keeps (text, command, attributes, mark, key equivalent, icon,
// submenu, indent, properties).
#include "MenusInternal.h"

#include <CoreGraphics/CGImage.h>

#include <algorithm>

using namespace menus;
namespace {

// Whether `menu` is `target` or holds it as a submenu, however deep.
bool Holds(MenuRef menu, MenuRef target, int depth = 0)
{
    if (menu == target)
        return true;
    if (depth > 256)
        return true;  // deeper than any menu a person builds: refuse rather than recurse on
    for (const auto& item : menu->items)
        if (item->submenu && Holds(item->submenu, target, depth + 1))
            return true;
    return false;
}

// The item's submenu no longer hangs from `menu`.
void Detach(MenuRef menu, MenuItem& item)
{
    if (item.submenu && item.submenu->supermenu == menu)
        item.submenu->supermenu = nullptr;
}

OSStatus PropertiesOf(MenuRef menu, MenuItemIndex index, MenuProperties** outProperties)
{
    if (!AsMenu(menu))
        return paramErr;
    if (index == 0) {
        *outProperties = &menu->properties;
        return noErr;
    }
    MenuItem* item = nullptr;
    const OSStatus status = Find(menu, index, &item);
    if (status == noErr)
        *outProperties = &item->properties;
    return status;
}

// Applies `change` to the item and tells the bar; the status of the lookup.
template <typename Change>
OSStatus Edit(MenuRef menu, MenuItemIndex index, Change change)
{
    MenuItem* item = nullptr;
    const OSStatus status = Find(menu, index, &item);
    if (status != noErr)
        return status;
    change(*item);
    MenuNoteChanged(menu);
    return noErr;
}

template <typename Read>
OSStatus Query(MenuRef menu, MenuItemIndex index, const void* output, Read read)
{
    if (!output)
        return paramErr;
    MenuItem* item = nullptr;
    const OSStatus status = Find(menu, index, &item);
    if (status == noErr)
        read(*item);
    return status;
}

std::unique_ptr<MenuItem> NewItem(CFStringRef text, MenuItemAttributes attributes, MenuCommand command)
{
    auto item = std::make_unique<MenuItem>();
    item->text = CopyText(text);
    item->attributes = attributes;
    item->command = command;
    return item;
}

// Depth first: an item, then its submenu.
bool FindCommand(MenuRef menu, MenuCommand command, UInt32& remaining, MenuRef* outMenu, MenuItemIndex* outIndex,
                 int depth = 0)
{
    if (depth > 256)
        return false;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& item = *menu->items[i];
        if (item.command == command && --remaining == 0) {
            *outMenu = menu;
            *outIndex = MenuItemIndex(i + 1);
            return true;
        }
        if (item.submenu && FindCommand(item.submenu, command, remaining, outMenu, outIndex, depth + 1))
            return true;
    }
    return false;
}

bool FirstWithCommand(MenuRef menu, MenuCommand command, MenuRef* outMenu, MenuItemIndex* outIndex)
{
    return GetIndMenuItemWithCommandID(menu, command, 1, outMenu, outIndex) == noErr;
}
}  // namespace

// ---- items ----

UInt16 CountMenuItems(MenuRef theMenu)
{
    return AsMenu(theMenu) ? UInt16(theMenu->items.size()) : 0;
}

OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef inString, MenuItemAttributes inAttributes,
                                        MenuCommand inCommandID, MenuItemIndex* outNewItem)
{
    if (!AsMenu(menu))
        return paramErr;
    if (menu->items.size() >= 0xFFFF)
        return menuItemNotFoundErr;  // an index would not fit
    menu->items.push_back(NewItem(inString, inAttributes, inCommandID));
    if (outNewItem)
        *outNewItem = MenuItemIndex(menu->items.size());
    MenuNoteChanged(menu);
    return noErr;
}

OSStatus InsertMenuItemTextWithCFString(MenuRef menu, CFStringRef inString, MenuItemIndex inAfterItem,
                                        MenuItemAttributes inAttributes, MenuCommand inCommandID)
{
    if (!AsMenu(menu))
        return paramErr;
    if (menu->items.size() >= 0xFFFF)
        return menuItemNotFoundErr;
    const size_t at = std::min<size_t>(inAfterItem, menu->items.size());
    menu->items.insert(menu->items.begin() + ptrdiff_t(at), NewItem(inString, inAttributes, inCommandID));
    MenuNoteChanged(menu);
    return noErr;
}

void DeleteMenuItem(MenuRef theMenu, MenuItemIndex item)
{
    DeleteMenuItems(theMenu, item, 1);
}

OSStatus DeleteMenuItems(MenuRef inMenu, MenuItemIndex inFirstItem, ItemCount inNumItems)
{
    if (!AsMenu(inMenu))
        return paramErr;
    const size_t count = inMenu->items.size();
    if (inFirstItem < 1 || inFirstItem > count || inNumItems > count - (inFirstItem - 1))
        return menuItemNotFoundErr;
    const auto first = inMenu->items.begin() + (inFirstItem - 1);
    const auto last = first + ptrdiff_t(inNumItems);
    // Taken out first: releasing a submenu may run code that looks at the menu.
    std::vector<std::unique_ptr<MenuItem>> gone(std::make_move_iterator(first), std::make_move_iterator(last));
    inMenu->items.erase(first, last);
    for (auto& item : gone)
        Detach(inMenu, *item);
    MenuNoteChanged(inMenu);
    return noErr;
}

OSStatus SetMenuItemTextWithCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef inString)
{
    if (!inString)
        return paramErr;
    return Edit(inMenu, inItem, [&](MenuItem& item) {
        CFStringRef text = CopyText(inString);
        CFRelease(item.text);
        item.text = text;
    });
}

OSStatus CopyMenuItemTextAsCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef* outString)
{
    return Query(inMenu, inItem, outString, [&](const MenuItem& item) { *outString = CopyText(item.text); });
}

OSErr SetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand inCommandID)
{
    return OSErr(Edit(inMenu, inItem, [&](MenuItem& item) { item.command = inCommandID; }));
}

OSErr GetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand* outCommandID)
{
    return OSErr(Query(inMenu, inItem, outCommandID, [&](const MenuItem& item) { *outCommandID = item.command; }));
}

OSStatus GetIndMenuItemWithCommandID(MenuRef inMenu, MenuCommand inCommandID, UInt32 inItemIndex, MenuRef* outMenu,
                                     MenuItemIndex* outIndex)
{
    MenuRef start = inMenu ? AsMenu(inMenu) : MenuBarRoot();
    if (inMenu && !start)
        return paramErr;
    if (!start)
        return menuItemNotFoundErr;
    UInt32 remaining = std::max<UInt32>(inItemIndex, 1);
    MenuRef foundMenu = nullptr;
    MenuItemIndex foundIndex = 0;
    if (!FindCommand(start, inCommandID, remaining, &foundMenu, &foundIndex))
        return menuItemNotFoundErr;
    if (outMenu)
        *outMenu = foundMenu;
    if (outIndex)
        *outIndex = foundIndex;
    return noErr;
}

OSStatus ChangeMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes setTheseAttributes,
                                  MenuItemAttributes clearTheseAttributes)
{
    return Edit(menu, item,
                [&](MenuItem& it) { it.attributes = (it.attributes | setTheseAttributes) & ~clearTheseAttributes; });
}

OSStatus GetMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes* outAttributes)
{
    return Query(menu, item, outAttributes, [&](const MenuItem& it) { *outAttributes = it.attributes; });
}

void EnableMenuItem(MenuRef theMenu, MenuItemIndex item)
{
    if (item == 0 && AsMenu(theMenu)) {
        theMenu->enabled = true;
        MenuNoteChanged(theMenu, true);
        return;
    }
    ChangeMenuItemAttributes(theMenu, item, 0, kMenuItemAttrDisabled);
}

void DisableMenuItem(MenuRef theMenu, MenuItemIndex item)
{
    if (item == 0 && AsMenu(theMenu)) {
        theMenu->enabled = false;
        MenuNoteChanged(theMenu, true);
        return;
    }
    ChangeMenuItemAttributes(theMenu, item, kMenuItemAttrDisabled, 0);
}

Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item)
{
    if (item == 0)
        return AsMenu(menu) && menu->enabled;
    const MenuItem* it = MenuItemAt(menu, item);
    return it && !(it->attributes & kMenuItemAttrDisabled);
}

void EnableMenuCommand(MenuRef inMenu, MenuCommand inCommandID)
{
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    if (FirstWithCommand(inMenu, inCommandID, &menu, &index))
        EnableMenuItem(menu, index);
}

void DisableMenuCommand(MenuRef inMenu, MenuCommand inCommandID)
{
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    if (FirstWithCommand(inMenu, inCommandID, &menu, &index))
        DisableMenuItem(menu, index);
}

Boolean IsMenuCommandEnabled(MenuRef inMenu, MenuCommand inCommandID)
{
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    return FirstWithCommand(inMenu, inCommandID, &menu, &index) && IsMenuItemEnabled(menu, index);
}

void CheckMenuItem(MenuRef theMenu, MenuItemIndex item, Boolean checked)
{
    SetItemMark(theMenu, item, checked ? checkMark : noMark);
}

void SetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter markChar)
{
    Edit(theMenu, item, [&](MenuItem& it) { it.mark = UniChar(markChar); });
}

void GetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter* markChar)
{
    Query(theMenu, item, markChar, [&](const MenuItem& it) { *markChar = CharParameter(it.mark); });
}

OSStatus SetMenuCommandMark(MenuRef inMenu, MenuCommand inCommandID, UniChar inMark)
{
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    if (!FirstWithCommand(inMenu, inCommandID, &menu, &index))
        return menuItemNotFoundErr;
    return Edit(menu, index, [&](MenuItem& it) { it.mark = inMark; });
}

OSStatus GetMenuCommandMark(MenuRef inMenu, MenuCommand inCommandID, UniChar* outMark)
{
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    if (!outMark)
        return paramErr;
    if (!FirstWithCommand(inMenu, inCommandID, &menu, &index))
        return menuItemNotFoundErr;
    return Query(menu, index, outMark, [&](const MenuItem& it) { *outMark = it.mark; });
}

void SetItemCmd(MenuRef theMenu, MenuItemIndex item, CharParameter cmdChar)
{
    SetMenuItemCommandKey(theMenu, item, false, UInt16(UInt8(cmdChar)));
}

void GetItemCmd(MenuRef theMenu, MenuItemIndex item, CharParameter* cmdChar)
{
    Query(theMenu, item, cmdChar, [&](const MenuItem& it) { *cmdChar = CharParameter(it.commandKey); });
}

OSErr SetMenuItemCommandKey(MenuRef inMenu, MenuItemIndex inItem, Boolean inSetVirtualKey, UInt16 inKey)
{
    return OSErr(Edit(inMenu, inItem, [&](MenuItem& it) {
        if (inSetVirtualKey) {
            it.virtualKey = inKey;
            it.attributes |= kMenuItemAttrUseVirtualKey;
        } else {
            it.commandKey = inKey;
            it.attributes &= ~kMenuItemAttrUseVirtualKey;
        }
    }));
}

OSErr GetMenuItemCommandKey(MenuRef inMenu, MenuItemIndex inItem, Boolean inGetVirtualKey, UInt16* outKey)
{
    return OSErr(Query(inMenu, inItem, outKey,
                       [&](const MenuItem& it) { *outKey = inGetVirtualKey ? it.virtualKey : it.commandKey; }));
}

OSErr SetMenuItemModifiers(MenuRef inMenu, MenuItemIndex inItem, UInt8 inModifiers)
{
    return OSErr(Edit(inMenu, inItem, [&](MenuItem& it) { it.modifiers = inModifiers; }));
}

OSErr GetMenuItemModifiers(MenuRef inMenu, MenuItemIndex inItem, UInt8* outModifiers)
{
    return OSErr(Query(inMenu, inItem, outModifiers, [&](const MenuItem& it) { *outModifiers = it.modifiers; }));
}

OSErr SetMenuItemKeyGlyph(MenuRef inMenu, MenuItemIndex inItem, SInt16 inGlyph)
{
    return OSErr(Edit(inMenu, inItem, [&](MenuItem& it) { it.keyGlyph = inGlyph; }));
}

OSErr GetMenuItemKeyGlyph(MenuRef inMenu, MenuItemIndex inItem, SInt16* outGlyph)
{
    return OSErr(Query(inMenu, inItem, outGlyph, [&](const MenuItem& it) { *outGlyph = it.keyGlyph; }));
}

OSErr SetMenuItemIndent(MenuRef inMenu, MenuItemIndex inItem, UInt32 inIndent)
{
    return OSErr(Edit(inMenu, inItem, [&](MenuItem& it) { it.indent = inIndent; }));
}

OSErr GetMenuItemIndent(MenuRef inMenu, MenuItemIndex inItem, UInt32* outIndent)
{
    return OSErr(Query(inMenu, inItem, outIndent, [&](const MenuItem& it) { *outIndent = it.indent; }));
}

OSErr SetMenuItemIconHandle(MenuRef inMenu, MenuItemIndex inItem, UInt8 inIconType, Handle inIconHandle)
{
    void* icon = inIconHandle;
    switch (inIconType) {
    case kMenuNoIcon:
        icon = nullptr;
        break;
    case kMenuIconRefType:
        if (!IsValidIconRef(static_cast<IconRef>(icon)))
            return paramErr;
        break;
    case kMenuCGImageRefType:
        if (!icon || CFGetTypeID(icon) != CGImageGetTypeID())
            return paramErr;
        break;
    default:
        return paramErr;  // resources and icon suites: nothing here draws them
    }
    if (!MenuItemAt(inMenu, inItem))
        return OSErr(AsMenu(inMenu) ? menuItemNotFoundErr : paramErr);
    if (inIconType == kMenuIconRefType)
        AcquireIconRef(static_cast<IconRef>(icon));
    else if (inIconType == kMenuCGImageRefType)
        CGImageRetain(static_cast<CGImageRef>(icon));
    return OSErr(Edit(inMenu, inItem, [&](MenuItem& it) {
        ReleaseIcon(it.iconType, it.icon);
        it.iconType = inIconType;
        it.icon = icon;
    }));
}

OSErr GetMenuItemIconHandle(MenuRef inMenu, MenuItemIndex inItem, UInt8* outIconType, Handle* outIconHandle)
{
    if (!outIconType || !outIconHandle)
        return paramErr;
    return OSErr(Query(inMenu, inItem, outIconType, [&](const MenuItem& it) {
        *outIconType = it.iconType;
        *outIconHandle = static_cast<Handle>(it.icon);
    }));
}

OSErr SetMenuItemHierarchicalMenu(MenuRef inMenu, MenuItemIndex inItem, MenuRef inHierMenu)
{
    if (!AsMenu(inMenu) || (inHierMenu && !AsMenu(inHierMenu)))
        return paramErr;
    if (inHierMenu && Holds(inHierMenu, inMenu))
        return paramErr;  // a menu inside itself would open forever
    MenuItem* item = MenuItemAt(inMenu, inItem);
    if (!item)
        return menuItemNotFoundErr;
    if (item->submenu == inHierMenu)
        return noErr;
    if (inHierMenu) {
        CFRetain(inHierMenu);
        inHierMenu->supermenu = inMenu;
    }
    Detach(inMenu, *item);
    MenuRef previous = item->submenu;
    item->submenu = inHierMenu;
    if (previous)
        CFRelease(previous);
    MenuNoteChanged(inMenu);
    return noErr;
}

OSErr GetMenuItemHierarchicalMenu(MenuRef inMenu, MenuItemIndex inItem, MenuRef* outHierMenu)
{
    return OSErr(Query(inMenu, inItem, outHierMenu, [&](const MenuItem& it) { *outHierMenu = it.submenu; }));
}

OSErr SetMenuItemRefCon(MenuRef inMenu, MenuItemIndex inItem, URefCon inRefCon)
{
    if (inItem == 0 && AsMenu(inMenu)) {
        inMenu->refCon = inRefCon;
        return noErr;
    }
    return OSErr(Edit(inMenu, inItem, [&](MenuItem& it) { it.refCon = inRefCon; }));
}

OSErr GetMenuItemRefCon(MenuRef inMenu, MenuItemIndex inItem, URefCon* outRefCon)
{
    if (inItem == 0 && AsMenu(inMenu) && outRefCon) {
        *outRefCon = inMenu->refCon;
        return noErr;
    }
    return OSErr(Query(inMenu, inItem, outRefCon, [&](const MenuItem& it) { *outRefCon = it.refCon; }));
}

OSStatus SetMenuItemProperty(MenuRef menu, MenuItemIndex item, OSType propertyCreator, OSType propertyTag,
                             ByteCount propertySize, const void* propertyData)
{
    if (propertySize > 0 && !propertyData)
        return paramErr;
    if (propertyCreator == 0)
        return menuPropertyInvalidErr;
    MenuProperties* properties = nullptr;
    const OSStatus status = PropertiesOf(menu, item, &properties);
    if (status != noErr)
        return status;
    return properties->Set(propertyCreator, propertyTag, propertySize, propertyData);
}

OSStatus GetMenuItemProperty(MenuRef menu, MenuItemIndex item, OSType propertyCreator, OSType propertyTag,
                             ByteCount bufferSize, ByteCount* actualSize, void* propertyBuffer)
{
    if (bufferSize > 0 && !propertyBuffer)
        return paramErr;
    MenuProperties* properties = nullptr;
    const OSStatus status = PropertiesOf(menu, item, &properties);
    if (status != noErr)
        return status;
    return properties->Get(propertyCreator, propertyTag, bufferSize, actualSize, propertyBuffer);
}

OSStatus GetMenuItemPropertySize(MenuRef menu, MenuItemIndex item, OSType propertyCreator, OSType propertyTag,
                                 ByteCount* size)
{
    if (!size)
        return paramErr;
    return GetMenuItemProperty(menu, item, propertyCreator, propertyTag, 0, size, nullptr);
}

OSStatus RemoveMenuItemProperty(MenuRef menu, MenuItemIndex item, OSType propertyCreator, OSType propertyTag)
{
    MenuProperties* properties = nullptr;
    const OSStatus status = PropertiesOf(menu, item, &properties);
    if (status != noErr)
        return status;
    return properties->Remove(propertyCreator, propertyTag);
}
