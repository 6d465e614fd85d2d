// The browser's nodes: their place in the source, their rows and parts,
// their drawing and animation, and the hooks a subclass answers.
#include "TBrowserUnit.h"

#include "TBrowserUnitInternal.h"

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <Support/Diagnostics.h>

#include <cmath>

using namespace browserunit;
// ---- node ----

// The animation timer's callback.
class TBrowserNodeTimer {
public:
    static void Fire(EventLoopTimerRef, void* data)
    {
        TBrowserNode* node = static_cast<TBrowserNode*>(data);
        if (!TObject::IsLiveObject(node))
            return;
        node->Retain();
        node->HandleAnimation();
        node->Release();
    }
};

void TBrowserNode::Initialize()
{
    Inherited::Initialize();
    // A node rebuilt from an archive keeps what it read.
    if (!DidInitializeFromArchive())
        type_ = FourCC("????");
    allowsArranging_ = true;
}

void TBrowserNode::Deallocate()
{
    StopAnimation();
    Inherited::Deallocate();
}

void TBrowserNode::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    archiver->SetBooleanValue("system.open", open_);
    archiver->SetStringValue("system.type", FCCToString(type_));
}

void TBrowserNode::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    open_ = archiver->GetBooleanValue("system.open");
    const ShortString type = archiver->GetStringValue("system.type");
    type_ = type.IsEmpty() ? FourCC("????") : FCC(type.ToString());
}

TDataBrowser* TBrowserNode::GetBrowser()
{
    return dataSource_ != nullptr ? dataSource_->GetBrowser(0) : nullptr;
}

void TBrowserNode::OpenContainer()
{
    open_ = true;
    if (TDataBrowser* browser = GetBrowser())
        browser->OpenContainer(id_);
}

void TBrowserNode::CloseContainer()
{
    open_ = false;
    if (TDataBrowser* browser = GetBrowser())
        browser->CloseContainer(id_);
}

void TBrowserNode::ToggleContainer()
{
    if (open_)
        CloseContainer();
    else
        OpenContainer();
}

void TBrowserNode::RebuildContainer() {}

void TBrowserNode::Rebuild()
{
    if (TDataBrowser* browser = GetBrowser())
        browser->Reload();
}

UInt32 TBrowserNode::CountItems()
{
    TDataBrowser* browser = GetBrowser();
    return browser != nullptr ? browser->CountItems(id_) : 0;
}

void TBrowserNode::Select()
{
    if (TDataBrowser* browser = GetBrowser(); browser != nullptr && id_ != 0)
        browser->SetSingleSelection(id_);
}

void TBrowserNode::AppendSelection()
{
    if (TDataBrowser* browser = GetBrowser(); browser != nullptr && id_ != 0)
        browser->AppendSelection(id_);
}

void TBrowserNode::SetOpen(bool open)
{
    open_ = open;
}

void TBrowserNode::SetRowHeight(UInt16 height)
{
    if (TDataBrowser* browser = GetBrowser())
        Err = SetDataBrowserTableViewItemRowHeight(browser->GetControlRef(), id_, height);
}

void TBrowserNode::SetAllowsArranging(bool allows)
{
    allowsArranging_ = allows;
}

bool TBrowserNode::IsSelected()
{
    TDataBrowser* browser = GetBrowser();
    return browser != nullptr && id_ != 0 && IsDataBrowserItemSelected(browser->GetControlRef(), id_);
}

bool TBrowserNode::IsOpen()
{
    return open_;
}

bool TBrowserNode::IsExpandable()
{
    return false;
}

bool TBrowserNode::IsFirstChild()
{
    return false;
}

bool TBrowserNode::IsLastChild()
{
    return false;
}

bool TBrowserNode::IsSelectable()
{
    return true;
}

DataBrowserItemID TBrowserNode::GetID()
{
    return id_;
}

DataBrowserItemID TBrowserNode::GetContainerID()
{
    TBrowserNode* container = GetContainer();
    return container != nullptr ? container->GetID() : 0;
}

CFDataRef TBrowserNode::CopyFlavorData()
{
    return nullptr;
}

SInt32 TBrowserNode::GetRow()
{
    TDataBrowser* browser = GetBrowser();
    return browser != nullptr ? browser->GetItemRow(id_) : -1;
}

TBrowserNode* TBrowserNode::GetContainer()
{
    return nullptr;
}

CGFloat TBrowserNode::GetRowWidth()
{
    TDataBrowser* browser = GetBrowser();
    return browser != nullptr ? std::trunc(browser->GetFrame().size.width) : 0;
}

UInt16 TBrowserNode::GetRowHeight()
{
    TDataBrowser* browser = GetBrowser();
    UInt16 height = 0;
    if (browser != nullptr)
        Err = GetDataBrowserTableViewItemRowHeight(browser->GetControlRef(), id_, &height);
    return height;
}

CGRect TBrowserNode::GetContentBounds(DataBrowserPropertyID property)
{
    CGRect bounds = PartBounds(GetBrowser(), id_, property, kDataBrowserPropertyContentPart);
    if (!CGRectIsEmpty(bounds))
        bounds.size.width = GetRowWidth();
    return bounds;
}

CGRect TBrowserNode::GetEnclosingBounds(DataBrowserPropertyID property)
{
    CGRect bounds = PartBounds(GetBrowser(), id_, property, kDataBrowserPropertyEnclosingPart);
    if (!CGRectIsEmpty(bounds))
        bounds.size.width = GetRowWidth();
    return bounds;
}

CGRect TBrowserNode::GetEditBounds(DataBrowserPropertyID property)
{
    return GetContentBounds(property);
}

SInt16 TBrowserNode::GetTrackingPart()
{
    return trackingPart_;
}

bool TBrowserNode::GetAllowsArranging()
{
    return allowsArranging_;
}

CGPoint TBrowserNode::ConvertPointToView(CGPoint point, DataBrowserPropertyID property)
{
    const CGRect content = PartBounds(GetBrowser(), id_, property, kDataBrowserPropertyContentPart);
    return CGPointMake(point.x + content.origin.x, point.y + content.origin.y);
}

CGPoint TBrowserNode::ConvertPointToCell(CGPoint point, DataBrowserPropertyID property)
{
    const CGRect content = PartBounds(GetBrowser(), id_, property, kDataBrowserPropertyContentPart);
    return CGPointMake(point.x - content.origin.x, point.y - content.origin.y);
}

CGPoint TBrowserNode::ConvertPointToScreen(CGPoint point, DataBrowserPropertyID property)
{
    const CGPoint view = ConvertPointToView(point, property);
    TDataBrowser* browser = GetBrowser();
    return browser != nullptr ? browser->ConvertPointToScreen(view) : view;
}

// ---- drawing ----

void TBrowserNode::DrawImage(CGImageRef image)
{
    if (TDataBrowser* browser = GetBrowser())
        DrawImage(image, browser->GetDrawRect());
}

void TBrowserNode::DrawImage(CGImageRef image, CGRect rect)
{
    TDataBrowser* browser = GetBrowser();
    if (browser != nullptr && image != nullptr)
        browser->DrawImageCell(image, browser->GetDrawState(), rect, browser->GetDrawContext());
}

void TBrowserNode::DrawIcon(IconRef icon)
{
    if (TDataBrowser* browser = GetBrowser())
        DrawIcon(icon, browser->GetDrawRect());
}

void TBrowserNode::DrawIcon(IconRef icon, CGRect rect)
{
    TDataBrowser* browser = GetBrowser();
    if (browser != nullptr && icon != nullptr)
        browser->DrawIconCell(icon, browser->GetDrawState(), rect, browser->GetDrawContext());
}

void TBrowserNode::DrawText(CFStringRef text)
{
    if (TDataBrowser* browser = GetBrowser())
        DrawText(text, browser->GetDrawRect());
}

void TBrowserNode::DrawText(CFStringRef text, CGRect rect)
{
    TDataBrowser* browser = GetBrowser();
    if (browser == nullptr)
        return;
    rect.origin.x -= browser->GetTextOffset();
    browser->DrawText(text, browser->GetDrawState(), rect, browser->GetDrawContext());
}

void TBrowserNode::DrawCaptionText(CFStringRef text)
{
    if (TDataBrowser* browser = GetBrowser())
        DrawCaptionText(text, browser->GetDrawRect());
}

void TBrowserNode::DrawCaptionText(CFStringRef text, CGRect rect)
{
    TDataBrowser* browser = GetBrowser();
    if (browser == nullptr)
        return;
    rect.origin.x -= browser->GetTextOffset();
    browser->DrawCaptionText(text, browser->GetDrawState(), rect, browser->GetDrawContext());
}

void TBrowserNode::DrawIconTextCell(IconRef icon, CFStringRef text)
{
    if (TDataBrowser* browser = GetBrowser())
        browser->DrawIconTextCell(icon, text, IsExpandable(), browser->GetDrawProperty(), id_, browser->GetDrawState(),
                                  browser->GetDrawRect(), browser->GetDrawContext());
}

void TBrowserNode::DrawImageTextCell(CGImageRef image, CFStringRef text)
{
    if (TDataBrowser* browser = GetBrowser())
        browser->DrawImageTextCell(image, text, IsExpandable(), browser->GetDrawProperty(), id_,
                                   browser->GetDrawState(), browser->GetDrawRect(), browser->GetDrawContext());
}

void TBrowserNode::DrawCell()
{
    TDataBrowser* browser = GetBrowser();
    if (browser == nullptr || browser->IsDrawingDragImage())
        return;
    browser->DrawCell(browser->GetDrawProperty(), id_, browser->GetDrawRect(), browser->GetDrawContext());
    browser->DrawSelection(browser->GetDrawState(), browser->GetDrawProperty(), id_, browser->GetDrawRect(),
                           browser->GetDrawContext());
}

void TBrowserNode::Update()
{
    TDataBrowser* browser = GetBrowser();
    if (browser != nullptr && id_ != 0)
        Err = UpdateDataBrowserItems(browser->GetControlRef(), GetContainerID(), 1, &id_, kDataBrowserItemNoProperty,
                                     kDataBrowserItemNoProperty);
}

void TBrowserNode::SetNeedsDisplay()
{
    if (TDataBrowser* browser = GetBrowser())
        browser->SetNeedsDisplayInRect(GetEnclosingBounds(kDataBrowserItemNoProperty));
}

void TBrowserNode::SetNeedsDisplayInRect(CGRect rect)
{
    if (TDataBrowser* browser = GetBrowser())
        browser->SetNeedsDisplayInRect(rect);
}

// ---- animation ----

void TBrowserNode::StartAnimation(double interval)
{
    if (animationTimer_ == nullptr)
        InstallEventLoopTimer(GetMainEventLoop(), 0, interval, TBrowserNodeTimer::Fire, this, &animationTimer_);
}

bool TBrowserNode::IsAnimating()
{
    return animationTimer_ != nullptr;
}

void TBrowserNode::StopAnimation()
{
    if (animationTimer_ != nullptr)
        RemoveEventLoopTimer(animationTimer_);
    animationTimer_ = nullptr;
}

void TBrowserNode::HandleAnimation() {}

// ---- editing and removal ----

void TBrowserNode::StartEditSession()
{
    TDataBrowser* browser = GetBrowser();
    if (browser == nullptr) {
        Diagnostics::WriteLine("Warning: StartEditSession failed because the node has not been assigned a browser.");
        return;
    }
    browser->TrackEditText(id_, true);
}

void TBrowserNode::Remove()
{
    if (TDataBrowser* browser = GetBrowser())
        browser->SetNodeBeingRemoved(this);
    HandleRemovedFromSource();
}

void TBrowserNode::HandleEditedText(CFStringRef) {}

bool TBrowserNode::EditItemText(CFStringRef&, DataBrowserPropertyID&, CGFloat&, CGPoint&)
{
    return false;
}

// ---- hooks ----

void TBrowserNode::HandleDoubleClicked() {}
void TBrowserNode::HandleSelected() {}
void TBrowserNode::HandleDeselected() {}
void TBrowserNode::HandleRemoved() {}
void TBrowserNode::HandleMoved() {}
void TBrowserNode::HandleNotification(DataBrowserItemNotification) {}
void TBrowserNode::HandleAddedToSource() {}
void TBrowserNode::HandleContainerOpened() {}
void TBrowserNode::HandleContainerClosed() {}

bool TBrowserNode::HandleRemoveItem()
{
    return true;
}

bool TBrowserNode::HandleCompareItem(TBrowserNode*, DataBrowserPropertyID)
{
    return true;
}

bool TBrowserNode::HandleHitTest(CGRect, CGRect)
{
    return false;
}

void TBrowserNode::HandleRemovedFromSource() {}
void TBrowserNode::HandleDrawItem(DataBrowserPropertyID, DataBrowserItemState, CGRect, CGContextRef) {}

void TBrowserNode::HandleDrawDragImage(DataBrowserPropertyID property, DataBrowserItemState state, CGRect rect,
                                       CGContextRef context)
{
    HandleDrawItem(property, state, rect, context);
}

void TBrowserNode::HandleDrawTracking(CGRect rect, CGContextRef context)
{
    TDataBrowser* browser = GetBrowser();
    if (browser == nullptr)
        return;
    if (trackingPart_ == kDataBrowserTrackingInto && IsExpandable())
        browser->DrawContainerIndicator(context, rect);
    else
        browser->DrawTrackingIndicator(context, rect, trackingPart_);
}

MenuRef TBrowserNode::HandleContextualMenu()
{
    return nullptr;
}

void TBrowserNode::HandleContextualMenuSelection(MenuRef, MenuID, MenuItemIndex) {}
void TBrowserNode::HandleMouseDown(CGPoint) {}
void TBrowserNode::HandleMouseUp(CGPoint) {}
void TBrowserNode::HandleMouseClicked(CGPoint) {}
void TBrowserNode::HandleMouseEntered(CGPoint) {}
void TBrowserNode::HandleMouseExited(CGPoint) {}
void TBrowserNode::HandleMouseMoved(CGPoint) {}
void TBrowserNode::HandleMouseDragged(CGPoint) {}

bool TBrowserNode::HandleReceiveDrag(TDrag*)
{
    return false;
}

bool TBrowserNode::HandleAcceptDrag(TDrag* drag)
{
    if (!allowsArranging_ || drag == nullptr)
        return false;
    TDataBrowser* browser = GetBrowser();
    bool accept = browser != nullptr && browser->HasOption(kDataBrowserOptionDragRows) &&
                  drag->ContainsFlavor(kBrowserNodeFlavor);
    const UInt16 count = drag->GetCount();
    for (UInt16 index = 1; accept && index <= count; ++index) {
        if (!drag->ContainsFlavor(index, kBrowserNodeFlavor))
            continue;
        TBrowserNode* other = BrowserNodeFromDrag(drag, index);
        if (other == nullptr || !HandleArrangeRow(other))
            accept = false;
    }
    return accept;
}

bool TBrowserNode::HandleAddDragItem(TDrag*)
{
    TDataBrowser* browser = GetBrowser();
    return browser != nullptr && browser->HasOption(kDataBrowserOptionDragRows);
}

bool TBrowserNode::HandleArrangeRow(TBrowserNode* other)
{
    return other != nullptr && other->GetBrowser() == GetBrowser();
}

void TBrowserNode::SetItemData(DataBrowserPropertyID, DataBrowserItemDataRef) {}
void TBrowserNode::SetItemText(DataBrowserPropertyID, CFStringRef) {}
void TBrowserNode::SetItemCheckBox(DataBrowserPropertyID, bool) {}

bool TBrowserNode::SetItemProperty(DataBrowserPropertyID, DataBrowserPropertyID)
{
    return true;
}

void TBrowserNode::ProcessCommand(const HICommand&, OSStatus&) {}

UInt32 TBrowserNode::SwapBytes(UInt32 value)
{
    return value;
}

void TBrowserNode::ConvertFormat(OSType, CFDataRef) {}

TBrowserNode* BrowserNodeFromDrag(TDrag* drag, UInt16 index)
{
    if (drag == nullptr)
        return nullptr;
    // Exactly one reference: a flavour of another size is not ours.
    TObject* object = nullptr;
    if (drag->GetFlavorSize(index, kBrowserNodeFlavor) != Size(sizeof object) ||
        !drag->GetFlavor(index, kBrowserNodeFlavor, &object, sizeof object))
        return nullptr;
    if (!TObject::IsLiveObject(object) || !MemberOfClass(object, TBrowserNode::StaticClass()))
        return nullptr;
    return static_cast<TBrowserNode*>(object);
}
