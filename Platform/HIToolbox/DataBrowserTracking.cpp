// The user in the data browser: clicks on rows and headers, contextual
// clicks and their menus, the arrow keys, the scroll wheel, rows dragged
// out and drags arriving over the browser.
#include "DataBrowserInternal.h"
#include "Drag.h"
#include "MenusInternal.h"

#include <CoreServices/AppleEvents.h>

#include <algorithm>
#include <cmath>

using namespace databrowser;

namespace databrowser {

// ---- the user ----

bool Selectable(Browser& b, DataBrowserItemID id)
{
    return AskFlag(b, id, kDataBrowserItemIsSelectableProperty, true);
}

// Makes the selection exactly `wanted` (row order kept for notifications).
void AssignSelection(Browser& b, const std::vector<DataBrowserItemID>& wanted)
{
    std::vector<DataBrowserItemID> leave;
    for (DataBrowserItemID id : Selection(b))
        if (std::find(wanted.begin(), wanted.end(), id) == wanted.end())
            leave.push_back(id);
    ChangeSelection(b, leave, wanted);
}

namespace {

void UserChangedSelection(Browser& b, const std::vector<DataBrowserItemID>& before)
{
    if (!b.disposed && Selection(b) != before)
        Notify(b, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
}

// A click on a row's item: selection by the modifiers.
void ClickItem(Browser& b, DataBrowserItemID id, UInt32 modifiers)
{
    Hold hold(&b);
    const std::vector<DataBrowserItemID> before = Selection(b);
    b.narrowOnRelease = false;
    if (!Selectable(b, id) || !hold.Alive())
        return;
    const bool onlyOne = b.selectionFlags & kDataBrowserSelectOnlyOne;
    if (!onlyOne && (modifiers & shiftKey) && !before.empty()) {
        // From the first selected row to this one.
        int from = RowOf(b, before.front());
        int to = RowOf(b, id);
        if (from > to)
            std::swap(from, to);
        std::vector<DataBrowserItemID> range;
        const std::vector<Row> rows = Rows(b);
        for (int row = std::max(from, 0); row <= to; ++row)
            range.push_back(rows[size_t(row)].item);
        if (b.selectionFlags & kDataBrowserAlwaysExtendSelection)
            ChangeSelection(b, {}, range);
        else
            AssignSelection(b, range);
    } else if (!onlyOne && (modifiers & cmdKey)) {
        const bool selected = b.items[id].selected;
        if (selected && (before.size() > 1 || !(b.selectionFlags & kDataBrowserNeverEmptySelectionSet)))
            ChangeSelection(b, {id}, {});
        else if (!selected)
            ChangeSelection(b, {}, {id});
    } else if (b.items[id].selected && before.size() > 1) {
        b.narrowOnRelease = true;  // a drag takes them all; a plain click keeps this one
    } else {
        AssignSelection(b, {id});
    }
    if (hold.Alive())
        UserChangedSelection(b, before);
}

void ClickHeader(Browser& b, HIPoint point)
{
    for (const Column& column : b.columns) {
        const CGFloat left = ColumnLeft(b, column);
        if (point.x < left || point.x >= left + column.width)
            continue;
        if (!(column.flags & kDataBrowserListViewSortableColumn))
            return;
        if (b.sortProperty == column.property)
            SetDataBrowserSortOrder(b.view, b.sortOrder == kDataBrowserOrderDecreasing ? kDataBrowserOrderIncreasing
                                                                                       : kDataBrowserOrderDecreasing);
        else
            SetDataBrowserSortProperty(b.view, column.property);
        return;
    }
}

// A press below the rows: the selection empties, unless the modifiers
// extend it or it may never be empty.
void PressBelowRows(Browser* b, UInt32 modifiers, const Hold& hold)
{
    const std::vector<DataBrowserItemID> before = Selection(*b);
    if (!(modifiers & (shiftKey | cmdKey)) && !(b->selectionFlags & kDataBrowserNeverEmptySelectionSet)) {
        ChangeSelection(*b, before, {});
        if (hold.Alive())
            UserChangedSelection(*b, before);
    }
}

// A press on the disclosure triangle or on a check box the user may
// change; true when it was on one (the press is then done).
bool PressCellButton(Browser* b, HIViewRef view, int row, DataBrowserItemID item, HIPoint point, const Hold& hold)
{
    for (const Column& column : b->columns) {
        HIRect part = CGRectZero;
        if (column.property == b->disclosure &&
            PartBounds(*b, row, column, kDataBrowserPropertyDisclosurePart, &part) &&
            CGRectContainsPoint(CGRectInset(part, -2, -2), point)) {
            if (!hold.Alive())
                return true;
            Notify(*b, item, kDataBrowserUserToggledContainer);
            if (hold.Alive() && b->items.count(item)) {
                if (b->items[item].open)
                    CloseContainer(*b, item);
                else
                    OpenContainer(*b, item);
            }
            return true;
        }
        if (column.type == kDataBrowserCheckboxType && (column.flags & kDataBrowserPropertyIsMutable) &&
            PartBounds(*b, row, column, kDataBrowserPropertyCheckboxPart, &part) && CGRectContainsPoint(part, point)) {
            OpaqueDataBrowserItemData now;
            ThemeButtonValue value = kThemeButtonOff;
            if (Ask(*b, item, column.property, now) == noErr)
                value = ButtonValueOf(now);
            if (!hold.Alive() || !b->items.count(item))
                return true;
            OpaqueDataBrowserItemData next;
            next.item = item;
            next.property = column.property;
            next.hasButton = true;
            next.button = value == kThemeButtonOn ? kThemeButtonOff : kThemeButtonOn;
            if (b->callbacks.u.v1.itemDataCallback)
                b->callbacks.u.v1.itemDataCallback(view, item, column.property, &next, true);
            if (hold.Alive())
                Redraw(*b);
            return true;
        }
    }
    return false;
}

// A custom cell may refuse the click (it is then on nothing): false when
// one did, or a tracking callback ended the press.
bool CustomCellsTakePress(Browser* b, HIViewRef view, int row, DataBrowserItemID item, HIPoint point, UInt32 modifiers,
                          const Hold& hold)
{
    for (const Column& column : b->columns) {
        HIRect cell = CGRectZero;
        if (column.type != kDataBrowserCustomType || !b->custom.u.v1.hitTestCallback ||
            !PartBounds(*b, row, column, kDataBrowserPropertyEnclosingPart, &cell) || !CGRectContainsPoint(cell, point))
            continue;
        const Rect r = {SInt16(cell.origin.y), SInt16(cell.origin.x), SInt16(CGRectGetMaxY(cell)),
                        SInt16(CGRectGetMaxX(cell))};
        const Rect mouse = {SInt16(point.y), SInt16(point.x), SInt16(point.y + 1), SInt16(point.x + 1)};
        if (!b->custom.u.v1.hitTestCallback(view, item, column.property, &r, &mouse))
            return false;
        if (!hold.Alive())
            return false;
        if (b->custom.u.v1.trackingCallback) {
            const Point start = {SInt16(point.y), SInt16(point.x)};
            if (b->custom.u.v1.trackingCallback(view, item, column.property, &r, start, modifiers) ==
                kDataBrowserStopTracking)
                return false;
            if (!hold.Alive())
                return false;
        }
    }
    return true;
}

}  // namespace

ControlPartCode HitTestBrowser(HIViewRef view, HIPoint point)
{
    HIRect bounds = CGRectZero;
    HIViewGetBounds(view, &bounds);
    return CGRectContainsPoint(bounds, point) ? kControlButtonPart : kControlNoPart;
}

ControlPartCode PressBrowser(HIViewRef view, HIPoint point, ControlPartCode, UInt32 modifiers)
{
    Browser* b = BrowserOf(view);
    if (!b)
        return kControlNoPart;
    Hold hold(b);
    const UInt32 clicks = b->clickCount;
    b->clickCount = 1;
    b->pressedItem = kDataBrowserNoItem;
    b->narrowOnRelease = false;
    b->dragStarted = false;
    b->pressPoint = point;
    EndEdit(*b, true);
    if (!hold.Alive())
        return kControlNoPart;
    if (point.y < b->headerHeight) {
        ClickHeader(*b, point);
        return kControlNoPart;
    }
    const int row = RowAt(*b, point.y);
    if (row < 0) {
        PressBelowRows(b, modifiers, hold);
        return kControlNoPart;
    }
    const DataBrowserItemID item = Rows(*b)[size_t(row)].item;
    if (PressCellButton(b, view, row, item, point, hold))
        return kControlNoPart;
    if (!CustomCellsTakePress(b, view, row, item, point, modifiers, hold))
        return kControlNoPart;
    if (!b->items.count(item))
        return kControlNoPart;
    if (clicks >= 2 && b->items[item].selected) {
        Notify(*b, item, kDataBrowserItemDoubleClicked);
        return kControlNoPart;
    }
    ClickItem(*b, item, modifiers);
    if (!hold.Alive())
        return kControlNoPart;
    b->pressedItem = item;
    return kHIViewKeepTracking;
}

namespace {

// Drags the selected rows: each item adds its flavours through the callback.
void DragRows(Browser& b)
{
    Hold hold(&b);
    DragRef drag = nullptr;
    if (NewDrag(&drag) != noErr)
        return;
    bool any = false;
    for (DataBrowserItemID id : Selection(b)) {
        if (!b.items.count(id))
            continue;
        ItemReference reference = id;
        if (b.callbacks.u.v1.addDragItemCallback && b.callbacks.u.v1.addDragItemCallback(b.view, drag, id, &reference))
            any = true;
        if (!hold.Alive())
            break;
    }
    if (any && hold.Alive()) {
        HIPoint global = b.pressPoint;
        HIPointConvert(&global, kHICoordSpaceView, b.view, kHICoordSpaceScreenPixel, nullptr);
        const EventRecord start = {mouseDown, 0, 0, {SInt16(global.y), SInt16(global.x)}, 0};
        const OSErr result = TrackDrag(drag, &start, nullptr);
        if (hold.Alive() && b.callbacks.u.v1.postProcessDragCallback)
            b.callbacks.u.v1.postProcessDragCallback(b.view, drag, result);
    }
    DisposeDrag(drag);
    if (hold.Alive())
        b.pressedItem = kDataBrowserNoItem;
}

DataBrowserItemID ItemUnderDrag(Browser& b, DragRef drag)
{
    Point mouse = {};
    if (GetDragMouse(drag, &mouse, nullptr) != noErr)
        return kDataBrowserNoItem;
    HIPoint point = {CGFloat(mouse.h), CGFloat(mouse.v)};
    HIPointConvert(&point, kHICoordSpaceScreenPixel, nullptr, kHICoordSpaceView, b.view);
    const int row = RowAt(b, point.y);
    return row < 0 ? kDataBrowserNoItem : Rows(b)[size_t(row)].item;
}

void AskAccept(Browser& b, DragRef drag, DataBrowserItemID item)
{
    b.dropItem = item;
    b.dropAccepted = false;
    Hold hold(&b);
    const bool accepted = b.callbacks.u.v1.acceptDragCallback(b.view, drag, item);
    if (hold.Alive()) {
        b.dropAccepted = accepted;
        Redraw(b);
    }
}

}  // namespace

// Drags arriving over the browser.
OSStatus DropHandler(EventHandlerCallRef, EventRef event, void* refCon)
{
    Browser* b = BrowserOf(static_cast<HIViewRef>(refCon));
    if (!b || !b->callbacks.u.v1.acceptDragCallback)
        return eventNotHandledErr;
    DragRef drag = nullptr;
    GetEventParameter(event, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
    const DataBrowserItemID item = ItemUnderDrag(*b, drag);
    switch (GetEventKind(event)) {
    case kEventControlDragEnter: {
        AskAccept(*b, drag, item);
        const Boolean tracks = true;  // the browser follows it row by row
        SetEventParameter(event, kEventParamControlWouldAcceptDrop, typeBoolean, sizeof tracks, &tracks);
        return noErr;
    }
    case kEventControlDragWithin:
        if (item != b->dropItem)
            AskAccept(*b, drag, item);
        return noErr;
    case kEventControlDragLeave:
        b->dropItem = kDataBrowserNoItem;
        b->dropAccepted = false;
        Redraw(*b);
        return noErr;
    case kEventControlDragReceive: {
        if (item != b->dropItem)
            AskAccept(*b, drag, item);
        if (!BrowserOf(static_cast<HIViewRef>(refCon)))
            return dragNotAcceptedErr;
        const bool accepted = b->dropAccepted;
        b->dropItem = kDataBrowserNoItem;
        b->dropAccepted = false;
        Redraw(*b);
        Hold hold(b);
        const bool received = accepted && b->callbacks.u.v1.receiveDragCallback &&
                              b->callbacks.u.v1.receiveDragCallback(b->view, drag, item);
        return received ? noErr : dragNotAcceptedErr;
    }
    default:
        return eventNotHandledErr;
    }
}

void DragBrowser(HIViewRef view, HIPoint point, ControlPartCode)
{
    Browser* b = BrowserOf(view);
    if (!b || b->pressedItem == kDataBrowserNoItem || b->dragStarted)
        return;
    if (std::abs(point.x - b->pressPoint.x) + std::abs(point.y - b->pressPoint.y) < 4)
        return;
    // Moving away from the row: what follows is a drag, not a click.
    b->dragStarted = true;
    b->narrowOnRelease = false;
    if (b->callbacks.u.v1.addDragItemCallback)
        DragRows(*b);
}

ControlPartCode ReleaseBrowser(HIViewRef view, HIPoint, ControlPartCode, UInt32)
{
    Browser* b = BrowserOf(view);
    if (!b)
        return kControlNoPart;
    Hold hold(b);
    const DataBrowserItemID item = b->pressedItem;
    b->pressedItem = kDataBrowserNoItem;
    if (b->narrowOnRelease && b->items.count(item)) {
        b->narrowOnRelease = false;
        const std::vector<DataBrowserItemID> before = Selection(*b);
        AssignSelection(*b, {item});
        if (hold.Alive())
            UserChangedSelection(*b, before);
    }
    return kControlNoPart;
}

OSStatus KeyBrowser(HIViewRef view, EventRef event)
{
    Browser* b = BrowserOf(view);
    if (!b)
        return eventNotHandledErr;
    UInt32 code = 0;
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    if (code != kVK_UpArrow && code != kVK_DownArrow)
        return eventNotHandledErr;
    Hold hold(b);
    const std::vector<DataBrowserItemID> before = Selection(*b);
    const std::vector<Row>& rows = Rows(*b);
    if (rows.empty())
        return noErr;
    int row = 0;
    if (!before.empty()) {
        row = RowOf(*b, code == kVK_UpArrow ? before.front() : before.back()) + (code == kVK_UpArrow ? -1 : 1);
        row = std::clamp(row, 0, int(rows.size()) - 1);
    }
    const DataBrowserItemID item = rows[size_t(row)].item;
    if (modifiers & shiftKey)
        ChangeSelection(*b, {}, {item});
    else
        AssignSelection(*b, {item});
    if (hold.Alive())
        RevealDataBrowserItem(view, item, 0, kDataBrowserRevealOnly);
    if (hold.Alive())
        UserChangedSelection(*b, before);
    return noErr;
}

namespace {

// A contextual click, in the platform's order: the row under the pointer
// becomes the selection when it was not selected (a click below the rows
// empties it, as a press there does), the get-contextual-menu callback
// gives the menu, the menu shows, and the select-contextual-menu callback
// hears the choice (kCMNothingSelected when the menu was dismissed) and
// sends the command; without that callback the chosen item's command is
// sent as any contextual menu's. The click goes no further.
OSStatus ContextualClick(Browser& b, EventRef event)
{
    Hold hold(&b);
    HIViewRef view = b.view;
    HIPoint point = {0, 0};
    GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof point, nullptr, &point);
    HIViewConvertPoint(&point, nullptr, view);
    EndEdit(b, true);
    if (!hold.Alive())
        return noErr;
    if (point.y >= b.headerHeight) {
        const int row = RowAt(b, point.y);
        if (row < 0) {
            PressBelowRows(&b, 0, hold);
        } else {
            const DataBrowserItemID item = Rows(b)[size_t(row)].item;
            if (b.items.count(item) && !b.items[item].selected && Selectable(b, item) && hold.Alive()) {
                const std::vector<DataBrowserItemID> before = Selection(b);
                AssignSelection(b, {item});
                if (hold.Alive())
                    UserChangedSelection(b, before);
            }
        }
    }
    if (!hold.Alive() || !b.callbacks.u.v1.getContextualMenuCallback)
        return noErr;
    MenuRef menu = nullptr;
    UInt32 helpType = kCMHelpItemRemoveHelp;
    CFStringRef helpText = nullptr;
    AEDesc selection = {typeNull, nullptr};
    b.callbacks.u.v1.getContextualMenuCallback(view, &menu, &helpType, &helpText, &selection);
    AEDisposeDesc(&selection);
    if (!menu || !hold.Alive())
        return noErr;
    HIPoint global = point;
    HIPointConvert(&global, kHICoordSpaceView, view, kHICoordSpaceScreenPixel, nullptr);
    const Point at = {SInt16(std::lround(global.y)), SInt16(std::lround(global.x))};
    DataBrowserSelectContextualMenuUPP select = b.callbacks.u.v1.selectContextualMenuCallback;
    const auto [chosenMenu, index] = MenuTrackContextual(menu, at, select == nullptr);
    if (hold.Alive() && b.callbacks.u.v1.selectContextualMenuCallback) {
        const UInt32 selectionType = chosenMenu ? kCMMenuItemSelected : kCMNothingSelected;
        const MenuID menuID = chosenMenu ? GetMenuID(chosenMenu) : 0;
        b.callbacks.u.v1.selectContextualMenuCallback(view, menu, selectionType, menuID, index);
    }
    return noErr;
}

}  // namespace

// The click count reaches the kind's press through the browser's state; a
// contextual click shows the browser's menu instead. A click on a view
// inside the browser (its editor, its scroll bars) is that view's.
OSStatus ClickHandler(EventHandlerCallRef, EventRef event, void* refCon)
{
    HIViewRef view = static_cast<HIViewRef>(refCon);
    HIViewRef clicked = view;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof clicked, nullptr, &clicked);
    Browser* b = clicked == view ? BrowserOf(view) : nullptr;
    if (!b)
        return eventNotHandledErr;
    if (IsShowContextualMenuEvent(event) && b->callbacks.u.v1.getContextualMenuCallback)
        return ContextualClick(*b, event);
    UInt32 clicks = 1;
    GetEventParameter(event, kEventParamClickCount, typeUInt32, nullptr, sizeof clicks, nullptr, &clicks);
    b->clickCount = clicks;
    return eventNotHandledErr;
}

OSStatus WheelHandler(EventHandlerCallRef, EventRef event, void* refCon)
{
    Browser* b = BrowserOf(static_cast<HIViewRef>(refCon));
    if (!b)
        return eventNotHandledErr;
    SInt32 delta = 0;
    GetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, nullptr, sizeof delta, nullptr, &delta);
    const SInt64 top = SInt64(b->scrollTop) - SInt64(delta) * b->rowHeight * 3;
    SetDataBrowserScrollPosition(b->view, UInt32(std::max<SInt64>(0, top)), b->scrollLeft);
    return noErr;
}

}  // namespace databrowser
