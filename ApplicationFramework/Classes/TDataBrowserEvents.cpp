// The mouse, the keyboard and drags over the control, handed to the hooks
// with the item under the pointer.
#include "TDataBrowserUnit.h"

#include <ApplicationFramework/Classes/TDragUnit.h>

#include <HIToolbox/Menus.h>

#include <algorithm>
#include <cmath>

namespace {

Point ToQDPoint(CGPoint point)
{
    return Point{static_cast<SInt16>(std::trunc(point.y)), static_cast<SInt16>(std::trunc(point.x))};
}

}  // namespace

// ---- events ----

void TDataBrowser::EventMouseDown(CGPoint point, OSStatus&)
{
    lastMousePoint_ = ToQDPoint(ConvertPointToWindow(point));
    // A contextual click shows the control's menu (HandleGetContextualMenu);
    // its press and release are no click on the item.
    contextualPress_ = IsShowContextualMenuEvent(::GetCurrentEvent());
    if (contextualPress_)
        return;
    if (const DataBrowserItemID item = FindItemAtPoint(point))
        HandleMouseDown(item, point);
}

void TDataBrowser::EventMouseUp(CGPoint point, OSStatus&)
{
    lastMousePoint_ = ToQDPoint(ConvertPointToWindow(point));
    if (contextualPress_) {
        contextualPress_ = false;
        return;
    }
    if (const DataBrowserItemID item = FindItemAtPoint(point))
        HandleMouseUp(item, point);
}

void TDataBrowser::EventMouseEntered(CGPoint point, OSStatus&)
{
    if (const DataBrowserItemID item = FindItemAtPoint(point))
        HandleMouseEntered(item, point);
}

void TDataBrowser::EventMouseExited(CGPoint point, OSStatus&)
{
    // Where the mouse left: a pending inline edit sees that it moved, even
    // though no later event of this control will say where it went.
    lastMousePoint_ = ToQDPoint(ConvertPointToWindow(point));
    if (const DataBrowserItemID item = FindItemAtPoint(point))
        HandleMouseExited(item, point);
    if (hoverItem_ != 0)
        HandleMouseExited(hoverItem_, point);
    hoverItem_ = 0;
}

void TDataBrowser::EventMouseMoved(CGPoint point, OSStatus&)
{
    lastMousePoint_ = ToQDPoint(ConvertPointToWindow(point));
    const DataBrowserItemID item = FindItemAtPoint(point);
    if (item != hoverItem_) {
        HandleMouseExited(hoverItem_, point);
        HandleMouseEntered(item, point);
    }
    HandleMouseMoved(item, point);
    hoverItem_ = item;
}

void TDataBrowser::EventMouseDragged(CGPoint point, OSStatus&)
{
    lastMousePoint_ = ToQDPoint(ConvertPointToWindow(point));
    const DataBrowserItemID item = FindItemAtPoint(point);
    if (item != hoverItem_) {
        HandleMouseExited(hoverItem_, point);
        HandleMouseEntered(item, point);
    }
    HandleMouseDragged(item, point);
    hoverItem_ = item;
}

void TDataBrowser::EventClick(CGPoint point, UInt16 clickCount, UInt16 button, UInt32 modifiers, OSStatus&)
{
    // A click on a view inside the control (its scroll bars, its editor)
    // comes up to it too; it is no click on an item.
    ControlRef clicked = nullptr;
    if (EventRef event = GetCurrentEvent())
        GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof clicked, nullptr, &clicked);
    if (clicked != nullptr && clicked != GetControlRef())
        return;
    if (clickCount != 1) {
        // A double click cancels; the control's own editor takes over.
        pendingEditTick_ = 0;
        return;
    }
    pendingEditItem_ = FindItemAtPoint(point);
    const DataBrowserItemID item = pendingEditItem_;
    // A control-click is a contextual click: it never starts an edit.
    const bool contextual = (modifiers & (controlKey | rightControlKey)) != 0;
    if (button == kEventMouseButtonPrimary && !contextual && item != 0 && GetSingleSelection() == item) {
        const DataBrowserPropertyID column = HandleEditTextColumn(item);
        if (HandleEditHitTest(item, GetEditTextBounds(item, column), point))
            pendingEditTick_ = std::max<UInt32>(1, TickCount());
    }
    clickPoint_ = ToQDPoint(ConvertPointToWindow(point));
    lastMousePoint_ = clickPoint_;
}

void TDataBrowser::EventKeyDown(UInt32 code, char, OSStatus& result)
{
    if (editing_)
        return;
    constexpr UInt32 kReturnKey = 36, kDeleteKey = 51, kClearKey = 71, kForwardDeleteKey = 117;
    if (code == kReturnKey) {
        if (const DataBrowserItemID item = GetSingleSelection()) {
            result = noErr;
            TrackEditText(item, true);
        }
    } else if ((code == kDeleteKey || code == kClearKey || code == kForwardDeleteKey) &&
               HasOption(kDataBrowserOptionDeleteKeyRemoves)) {
        ClearSelection(true);
    }
}

void TDataBrowser::EventDragEnter(DragRef drag, OSStatus& result)
{
    EventDragWithin(drag, result);
}

void TDataBrowser::EventDragWithin(DragRef drag, OSStatus&)
{
    TDrag* object = TDrag::Create(drag);
    const CGPoint point = ConvertPointFromScreen(object->GetMouse());
    HandleTrackingDrag(FindItemAtPoint(point), object, point);
    object->Release();
}

void TDataBrowser::EventDragLeave(DragRef, OSStatus&)
{
    hoverItem_ = 0;
    dragHoverItem_ = 0;
    dragHiliteShown_ = false;
    UpdateItems();
}

void TDataBrowser::EventDragReceive(DragRef, OSStatus&)
{
    hoverItem_ = 0;
    dragHoverItem_ = 0;
    UpdateItems();
}

void TDataBrowser::EventActivationChanged(bool, OSStatus&)
{
    SetNeedsDisplay(true);
}
