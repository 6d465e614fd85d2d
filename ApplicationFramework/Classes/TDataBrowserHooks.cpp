// What the hooks do when a subclass does not answer them, and the focus
// menu's command.
#include "TDataBrowserUnit.h"

#include <Units/Utilities/CarbonUtilities.h>

#include <HIToolbox/Menus.h>

// ---- hooks ----

void TDataBrowser::HandleRemoveItem(DataBrowserItemID, DataBrowserItemState) {}
void TDataBrowser::HandleFocusMenuItem(UInt32) {}
void TDataBrowser::EventLoopTimer() {}
void TDataBrowser::HandleDrawItem(DataBrowserItemID, DataBrowserPropertyID, DataBrowserItemState, CGContextRef, CGRect)
{}

DataBrowserTrackingResult TDataBrowser::HandleTracking(DataBrowserItemID, DataBrowserPropertyID, const Rect&, Point,
                                                       EventModifiers)
{
    return kDataBrowserNothingHit;
}

bool TDataBrowser::HandleHitTest(DataBrowserItemID, DataBrowserPropertyID, const Rect&, const Rect&)
{
    return true;
}

bool TDataBrowser::HandleEditText(DataBrowserItemID, DataBrowserPropertyID, CFStringRef, Rect*, Boolean*)
{
    return false;
}

void TDataBrowser::HandleItemNotification(DataBrowserItemID, DataBrowserItemNotification) {}

OSStatus TDataBrowser::HandleItemData(DataBrowserItemID, DataBrowserPropertyID, DataBrowserItemDataRef, bool)
{
    return errDataBrowserPropertyNotSupported;
}

bool TDataBrowser::HandleItemCompare(DataBrowserItemID, DataBrowserItemID, DataBrowserPropertyID)
{
    return false;
}

void TDataBrowser::HandleGetContextualMenu(MenuRef*, UInt32*, CFStringRef*, AEDesc*) {}
void TDataBrowser::HandleSelectContextualMenu(MenuRef, UInt32, MenuID, MenuItemIndex) {}
void TDataBrowser::HandleContainerOpened(DataBrowserItemID) {}
void TDataBrowser::HandleContainerClosed(DataBrowserItemID) {}
void TDataBrowser::HandleSelectionChanged(TTypeArray*) {}
void TDataBrowser::HandleItemsChanged() {}
void TDataBrowser::HandleHeightChanged(UInt32, UInt32) {}

bool TDataBrowser::HandleEditTextWindow(DataBrowserItemID, DataBrowserPropertyID, CGPoint&, CGFloat&, CFStringRef&)
{
    return false;
}

DataBrowserPropertyID TDataBrowser::HandleEditTextColumn(DataBrowserItemID)
{
    return 0;
}

void TDataBrowser::HandleEditTextFinished(DataBrowserItemID, CFStringRef) {}

bool TDataBrowser::HandleAddDragItem(DragRef, DataBrowserItemID, ItemReference*)
{
    return false;
}

bool TDataBrowser::HandleAcceptDrag(DragRef, DataBrowserItemID)
{
    return false;
}

void TDataBrowser::HandlePostProcessDrag(DragRef, OSStatus) {}

bool TDataBrowser::HandleReceiveDrag(DragRef, DataBrowserItemID)
{
    return false;
}

void TDataBrowser::HandleTrackingDrag(DataBrowserItemID, TDrag*, CGPoint) {}

void TDataBrowser::HandleTrackHover(DataBrowserItemID item)
{
    OpenContainer(item);
}

bool TDataBrowser::HandleAcceptDrag(TDrag*, DataBrowserItemID)
{
    return false;
}

bool TDataBrowser::HandleReceiveDrag(TDrag*, DataBrowserItemID)
{
    return false;
}

void TDataBrowser::HandleMouseDown(DataBrowserItemID, CGPoint) {}
void TDataBrowser::HandleMouseUp(DataBrowserItemID, CGPoint) {}
void TDataBrowser::HandleMouseEntered(DataBrowserItemID, CGPoint) {}
void TDataBrowser::HandleMouseExited(DataBrowserItemID, CGPoint) {}
void TDataBrowser::HandleMouseMoved(DataBrowserItemID, CGPoint) {}
void TDataBrowser::HandleMouseDragged(DataBrowserItemID, CGPoint) {}

OSStatus TDataBrowser::HandleFocusEvent(EventRef event)
{
    HICommand command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    MenuRef menu = command.menu.menuRef;
    const MenuItemIndex chosen = command.menu.menuItemIndex;
    UInt32 value = 0;
    ByteCount size = 0;
    if (menu == nullptr ||
        GetMenuItemProperty(menu, chosen, kDataBrowserPropertyCreator, kDataBrowserPropertyTagFocusValue, sizeof value,
                            &size, &value) != noErr ||
        size != sizeof value)
        return eventNotHandledErr;
    HandleFocusMenuItem(value);
    for (MenuItemIndex i = 1; i < chosen; ++i)
        DeleteMenuItem(menu, 1);
    const UInt16 count = CountMenuItems(menu);
    for (UInt16 i = 1; i <= count; ++i)
        SetMenuItemIndent(menu, i, i - 1);
    ToggleMenuItem(1, menu);
    return noErr;
}

bool TDataBrowser::TestDataSource()
{
    return true;
}
