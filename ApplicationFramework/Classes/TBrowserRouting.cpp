// What the data browser asks of a TBrowser, routed to its nodes: item data
// and notifications, drawing, tracking, editing, contextual menus, and
// drag and drop.
#include "TBrowserUnit.h"

#include "TBrowserUnitInternal.h"

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <HIToolbox/Menus.h>
#include <Support/Diagnostics.h>

#include <cmath>

using namespace browserunit;
// ---- routing to the nodes ----

bool TBrowser::TestDataSource()
{
    return dataSource_ != nullptr && dataSource_->TestDataSource();
}

CGRect TBrowser::GetItemBounds(DataBrowserItemID item, DataBrowserPropertyID property)
{
    TBrowserNode* node = GetNode(item);
    return node != nullptr ? node->GetContentBounds(property) : CGRectZero;
}

CGRect TBrowser::GetEditTextBounds(DataBrowserItemID item, DataBrowserPropertyID property)
{
    TBrowserNode* node = GetNode(item);
    return node != nullptr ? node->GetEditBounds(property) : CGRectZero;
}

OSStatus TBrowser::HandleItemData(DataBrowserItemID item, DataBrowserPropertyID property,
                                  DataBrowserItemDataRef itemData, bool setValue)
{
    TBrowserNode* node = GetNode(item);
    if (node == nullptr)
        return noErr;
    if (setValue) {
        Boolean flag = false;
        CFStringRef text = nullptr;
        if (GetDataBrowserItemDataBooleanValue(itemData, &flag) == noErr) {
            node->SetItemCheckBox(property, flag);
        } else if (GetDataBrowserItemDataText(itemData, &text) == noErr) {
            node->SetItemText(property, text);
            SetThemeCursor(kThemeArrowCursor);
            if (text != nullptr)
                CFRelease(text);
        }
        return noErr;
    }
    switch (property) {
    case kDataBrowserItemIsSelectableProperty:
        SetDataBrowserItemDataBooleanValue(itemData, node->IsSelectable());
        break;
    case kDataBrowserItemIsActiveProperty:
    case kDataBrowserItemIsEditableProperty: {
        DataBrowserPropertyID column = 0;
        GetDataBrowserItemDataProperty(itemData, &column);
        SetDataBrowserItemDataBooleanValue(itemData, node->SetItemProperty(column, property));
        break;
    }
    case kDataBrowserItemIsContainerProperty:
        SetDataBrowserItemDataBooleanValue(itemData, node->IsExpandable());
        break;
    default:
        node->SetItemData(property, itemData);
        break;
    }
    return noErr;
}

void TBrowser::HandleItemNotification(DataBrowserItemID item, DataBrowserItemNotification message)
{
    Inherited::HandleItemNotification(item, message);
    TBrowserNode* node = GetNode(item);
    if (node == nullptr)
        return;
    node->Retain();
    switch (message) {
    case kDataBrowserItemRemoved:
        node->HandleRemoved();
        break;
    case kDataBrowserItemSelected:
        node->HandleSelected();
        break;
    case kDataBrowserItemDeselected:
        node->HandleDeselected();
        break;
    case kDataBrowserItemDoubleClicked:
        node->HandleDoubleClicked();
        break;
    case kDataBrowserContainerOpened:
        node->HandleContainerOpened();
        node->SetOpen(true);
        break;
    case kDataBrowserContainerClosed:
        node->HandleContainerClosed();
        break;
    case kDataBrowserUserToggledContainer: {
        DataBrowserItemState state = 0;
        GetDataBrowserItemState(GetControlRef(), item, &state);
        node->SetOpen(!(state == 2 || state == 3));
        break;
    }
    default:
        break;
    }
    node->HandleNotification(message);
    node->Release();
}

bool TBrowser::HandleItemCompare(DataBrowserItemID first, DataBrowserItemID second, DataBrowserPropertyID property)
{
    TBrowserNode* node = GetNode(first);
    return node != nullptr && node->HandleCompareItem(GetNode(second), property);
}

void TBrowser::HandleDrawItem(DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemState state,
                              CGContextRef context, CGRect rect)
{
    SetDrawCell(property, state, rect, context);
    if (!TestDataSource()) {
        DrawBackground(GetBounds(), context);
        return;
    }
    if (TBrowserNode* node = GetNode(item))
        node->HandleDrawItem(property, state, rect, context);
}

bool TBrowser::HandleHitTest(DataBrowserItemID item, DataBrowserPropertyID, const Rect& rect, const Rect& mouseRect)
{
    if (HasOption(kDataBrowserOptionDragRows))
        return true;
    TBrowserNode* node = GetNode(item);
    return node != nullptr && node->HandleHitTest(QDRectToCG(rect), QDRectToCG(mouseRect));
}

DataBrowserTrackingResult TBrowser::HandleTracking(DataBrowserItemID item, DataBrowserPropertyID, const Rect& rect,
                                                   Point startPoint, EventModifiers)
{
    if (!TestDataSource())
        return kDataBrowserNothingHit;
    TBrowserNode* node = GetNode(item);
    if (node == nullptr)
        return kDataBrowserNothingHit;
    return node->HandleHitTest(QDRectToCG(rect), CGRectMake(startPoint.h, startPoint.v, 1, 1)) ? kDataBrowserContentHit
                                                                                               : kDataBrowserNothingHit;
}

void TBrowser::HandleMouseDown(DataBrowserItemID item, CGPoint point)
{
    mouseDownPoint_ = point;
    if (TBrowserNode* node = GetNode(item))
        node->HandleMouseDown(node->ConvertPointToCell(point, kDataBrowserItemNoProperty));
}

void TBrowser::HandleMouseUp(DataBrowserItemID item, CGPoint point)
{
    TBrowserNode* node = GetNode(item);
    if (node == nullptr)
        return;
    node->Retain();
    const CGPoint cell = node->ConvertPointToCell(point, kDataBrowserItemNoProperty);
    node->HandleMouseUp(cell);
    if (point.x == mouseDownPoint_.x && point.y == mouseDownPoint_.y && GetNodeBeingRemoved() != node)
        node->HandleMouseClicked(cell);
    node->Release();
}

void TBrowser::HandleMouseEntered(DataBrowserItemID item, CGPoint point)
{
    if (TBrowserNode* node = GetNode(item))
        node->HandleMouseEntered(node->ConvertPointToCell(point, kDataBrowserItemNoProperty));
}

void TBrowser::HandleMouseExited(DataBrowserItemID item, CGPoint point)
{
    if (TBrowserNode* node = GetNode(item))
        node->HandleMouseExited(node->ConvertPointToCell(point, kDataBrowserItemNoProperty));
}

void TBrowser::HandleMouseMoved(DataBrowserItemID item, CGPoint point)
{
    if (TBrowserNode* node = GetNode(item))
        node->HandleMouseMoved(node->ConvertPointToCell(point, kDataBrowserItemNoProperty));
}

void TBrowser::HandleMouseDragged(DataBrowserItemID item, CGPoint point)
{
    if (TBrowserNode* node = GetNode(item))
        node->HandleMouseDragged(node->ConvertPointToCell(point, kDataBrowserItemNoProperty));
}

DataBrowserPropertyID TBrowser::HandleEditTextColumn(DataBrowserItemID item)
{
    TBrowserNode* node = GetNode(item);
    if (node == nullptr)
        return 0;
    CFStringRef text = nullptr;
    DataBrowserPropertyID column = GetEditColumn();
    CGFloat width = 0;
    CGPoint anchor = CGPointZero;
    node->EditItemText(text, column, width, anchor);
    if (text != nullptr)
        CFRelease(text);
    return column;
}

bool TBrowser::HandleEditTextWindow(DataBrowserItemID item, DataBrowserPropertyID column, CGPoint& anchor,
                                    CGFloat& width, CFStringRef& text)
{
    TBrowserNode* node = GetNode(item);
    return node != nullptr && node->EditItemText(text, column, width, anchor);
}

void TBrowser::HandleEditTextFinished(DataBrowserItemID item, CFStringRef text)
{
    if (TBrowserNode* node = GetNode(item))
        node->HandleEditedText(text);
}

void TBrowser::HandleGetContextualMenu(MenuRef* menu, UInt32* helpType, CFStringRef*, AEDesc*)
{
    if (helpType != nullptr)
        *helpType = 0;
    if (menu == nullptr)
        return;
    TTypeArray* selection = CopySelection();
    if (selection == nullptr)
        return;
    if (selection->Count() > 1) {
        *menu = HandleContextualMenu(selection);
    } else if (TBrowserNode* node = GetNode(DataBrowserSelectionItem(selection, 0))) {
        *menu = node->HandleContextualMenu();
    }
    selection->Release();
}

void TBrowser::HandleSelectContextualMenu(MenuRef menu, UInt32, MenuID menuID, MenuItemIndex menuItem)
{
    HandleContextualMenuSelection(menu, menuID, menuItem);
    TObjectArray* nodes = CopySelectedNodes(true);
    for (SInt32 i = 0; i < nodes->Count(); ++i)
        static_cast<TBrowserNode*>(nodes->GetValue(i))->HandleContextualMenuSelection(menu, menuID, menuItem);
    nodes->Release();
    if (menu != nullptr)
        ReleaseMenu(menu);
}

// ---- drag and drop ----

void TBrowser::HandleTrackingDrag(DataBrowserItemID item, TDrag* drag, CGPoint point)
{
    trackingNode_ = nullptr;
    if (TBrowserNode* node = GetNode(item)) {
        const CGRect b = node->GetEnclosingBounds(kDataBrowserItemNoProperty);
        SInt16 part;
        if (node->IsExpandable()) {
            if (point.y < b.origin.y + 5)
                part = kDataBrowserTrackingBefore;
            else if (point.y > b.origin.y + b.size.height - 5)
                part = kDataBrowserTrackingAfter;
            else
                part = kDataBrowserTrackingInto;
        } else {
            part = point.y < b.origin.y + b.size.height / 2 ? kDataBrowserTrackingBefore : kDataBrowserTrackingAfter;
        }
        node->SetTrackingPart(part);
        if (HandleNodeAcceptDrag(node, drag))
            trackingNode_ = node;
    }
    UpdateItems();
}

void TBrowser::DrawControl(CGContextRef context, CGRect bounds, OSStatus& result)
{
    Inherited::DrawControl(context, bounds, result);
    if (trackingNode_ == nullptr || !TObject::IsLiveObject(trackingNode_))
        return;
    CGContextSaveGState(context);
    CGContextClipToRect(context, GetBounds());
    HIThemeSetStroke(kThemeBrushAlternatePrimaryHighlightColor, nullptr, context, kHIThemeOrientationNormal);
    trackingNode_->HandleDrawTracking(trackingNode_->GetContentBounds(kDataBrowserItemNoProperty), context);
    CGContextRestoreGState(context);
}

void TBrowser::EventDragLeave(DragRef drag, OSStatus& result)
{
    Inherited::EventDragLeave(drag, result);
    trackingNode_ = nullptr;
}

bool TBrowser::HandleAcceptDrag(DragRef dragRef, DataBrowserItemID)
{
    TDrag* drag = TDrag::Create(dragRef);
    const bool accepted = trackingNode_ != nullptr ? true : HandleAcceptDrag(drag);
    drag->Release();
    return accepted;
}

bool TBrowser::HandleReceiveDrag(DragRef dragRef, DataBrowserItemID)
{
    TDrag* drag = TDrag::Create(dragRef);
    bool received;
    if (trackingNode_ == nullptr) {
        received = HandleReceiveDrag(drag);
    } else {
        TBrowserNode* node = trackingNode_;
        node->Retain();
        if (node->IsExpandable())
            node->HandleReceiveDrag(drag);
        else if (TBrowserNode* container = node->GetContainer())
            container->HandleReceiveDrag(drag);
        else
            ReceiveDrag(drag);
        node->Release();
        trackingNode_ = nullptr;
        received = true;
    }
    drag->Release();
    return received;
}

bool TBrowser::HandleAddDragItem(DragRef dragRef, DataBrowserItemID item, ItemReference* itemRef)
{
    TBrowserNode* node = GetNode(item);
    if (node == nullptr || itemRef == nullptr)
        return false;
    TDrag* drag = TDrag::Create(dragRef, *itemRef);
    bool added = false;
    if (node->HandleAddDragItem(drag)) {
        drag->AddFlavor(kBrowserItemFlavor, &item, sizeof item);
        TBrowserNode* reference = node;
        drag->AddFlavor(kBrowserNodeFlavor, &reference, sizeof reference);
        if (drag->GetCount() == CountSelection())
            CreateDragImage(item, dragRef);
        added = true;
    }
    drag->Release();
    return added;
}

void TBrowser::CreateDragImage(DataBrowserItemID, DragRef dragRef)
{
    const CGRect frame = GetFrame();
    SetDrawingDragImage(true);
    if (GetDragColumn() == 0)
        Diagnostics::WriteLine("Warning: the drag column has not been set which will affect drawing.");
    TTypeArray* selection = CopySelection();
    if (selection != nullptr) {
        Ptr buffer = nullptr;
        CGContextRef context = CGBitmapContextCreate(frame.size, buffer);
        if (context != nullptr) {
            const CGFloat width = std::trunc(frame.size.width), height = std::trunc(frame.size.height);
            CGContextClearRect(context, CGRectMake(0, 0, width, height));
            if (HasOption(kDataBrowserOptionWholeDragImage)) {
                HandleDrawDragImage(0, 0, 0, CGRectMake(0, 0, width, height), context);
            } else {
                const UInt16 rowHeight = GetRowHeight();
                for (SInt32 i = 0; i < selection->Count(); ++i) {
                    const DataBrowserItemID item = DataBrowserSelectionItem(selection, i);
                    TBrowserNode* node = GetNode(item);
                    if (node == nullptr)
                        continue;
                    const CGRect enclosing = PartBounds(this, item, GetDragColumn(), kDataBrowserPropertyEnclosingPart);
                    const CGRect content = PartBounds(this, item, GetDragColumn(), kDataBrowserPropertyContentPart);
                    const CGRect cell =
                        CGRectMake(content.origin.x, height - rowHeight - enclosing.origin.y, width, rowHeight);
                    SetDrawCell(0, 0, cell, context);
                    node->HandleDrawDragImage(0, 0, cell, context);
                }
            }
            CGImageRef image = CGBitmapContextCreateImage(context);
            const Point click = GetClickPoint();
            const CGPoint inControl = ConvertPointFromWindow(CGPointMake(click.h, click.v));
            const HIPoint offset = {-inControl.x, -inControl.y};
            if (image != nullptr) {
                SetDragImageWithCGImage(dragRef, image, &offset, kDragStandardTranslucency);
                CGImageRelease(image);
            }
            CGContextRelease(context);
        }
        if (buffer != nullptr)
            DisposePtr(buffer);
        selection->Release();
    }
    SetDrawingDragImage(false);
}
