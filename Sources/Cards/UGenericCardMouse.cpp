// How a card answers the mouse on the screen canvas: its widgets, moving
// and resizing (on a 32-point grid when the user wants one), the drag delay
// after which the card leaves the screen as a drag item, and the tracking of
// other cards, the sheet strip and the screen edges while it is moved.
//
// The canvas hands the drag to the focused card with the point in the
// coordinates of whatever sprite lies under the mouse; a card that moves
// under the mouse measures its steps in canvas coordinates instead, from
// the canvas's own record of the drag.
#include "UGenericCard.h"

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCCanvasView.h>
#include <Units/Classes/TObjectRef.h>

#include <CoreServices/SystemSound.h>
#include <HIToolbox/HITheme.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kCardVerticalAxis = 2147483648.0;
constexpr double kDragDelay = 1.0 / 3.0;
constexpr CGFloat kGridStep = 32;

// The cards that live, so that one that goes is forgotten by the others
// that track it.
std::vector<TCard*>& LiveCards()
{
    static std::vector<TCard*> cards;
    return cards;
}

TCard* gSelectedTab = nullptr;

bool PrefBoolean(const ShortString& key)
{
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    return prefs != nullptr && prefs->GetBooleanValue(key);
}

// Halves go to the even step, as the platform's rounding does.
CGFloat Snap(CGFloat value)
{
    return std::nearbyint(value / kGridStep) * kGridStep;
}

CGPoint SnapPoint(CGPoint point)
{
    return CGPointMake(Snap(point.x), Snap(point.y));
}

}  // namespace

// ---- the cards that live ----

void TCard::JoinLiveCards()
{
    LiveCards().push_back(this);
}

void TCard::LeaveLiveCards()
{
    auto& cards = LiveCards();
    cards.erase(std::remove(cards.begin(), cards.end(), this), cards.end());
    for (TCard* card : cards)
        card->ForgetCard(this);
    if (gSelectedTab == this)
        gSelectedTab = nullptr;
}

void TCard::ForgetCard(TCard* card)
{
    if (trackedCard_ == card)
        trackedCard_ = nullptr;
}

TCard* TCard::GetTrackedCard() const
{
    return trackedCard_;
}

TSprite* TCard::GetTrackingStrip() const
{
    // The strip is no card and does not say when it goes: only a sprite
    // that still lives and is not on its way out counts.
    if (trackingStrip_ == nullptr || !TObject::IsLiveObject(trackingStrip_) || trackingStrip_->IsDestroying())
        return nullptr;
    return trackingStrip_;
}

TCard* TCard::GetSelectedTab()
{
    return gSelectedTab;
}

void TCard::SetSelectedTab(TCard* card)
{
    gSelectedTab = card;
}

CGPoint TCard::CanvasMousePoint(CGPoint local) const
{
    if (TSpriteCanvasProtocol* canvas = GetCanvas()) {
        const CanvasCursor cursor = canvas->GetCursor();
        if (cursor.dragging)
            return cursor.dragLocation;
    }
    return ConvertPointToCanvas(local);
}

// ---- the press ----

void TCard::HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status)
{
    Inherited::HandleMouseDown(point, clickCount, status);
    if (WindowRef window = GetWindow())
        SelectWindow(window);
    NotePress(point);
    if (IsTransitioning())
        return;

    const bool inTitle = CGRectContainsPoint(titleFrame_, point);
    if (inTitle && !IsTab() && !editingTitle_) {
        pressInTitle_ = true;
        RestartDragDelay();
    } else {
        IgnoreDrag();
    }

    if (IsTab()) {
        if (clickCount == 2)
            ToggleTab();
        status = noErr;
        return;
    }
    if (PrefBoolean("TPreferences.showMinimize") && CGRectContainsPoint(GetMinimizeFrame(), point)) {
        ToggleMinimize();
        status = noErr;
    } else if (clickCount == 2 && inTitle && !editingTitle_) {
        EditTitle();
        status = noErr;
    } else if (CGRectContainsPoint(GetCloseButtonFrame(), point)) {
        AskClose();
        status = noErr;
    }
}

void TCard::NotePress(CGPoint point)
{
    // What an earlier press left (released over another sprite) is over.
    movingCard_ = false;
    resizing_ = false;
    gridStarted_ = false;
    movedSincePress_ = false;
    pressInTitle_ = false;
    const CGPoint canvasPoint = ConvertPointToCanvas(point);
    gridPoint_ = SnapPoint(canvasPoint);
    lastPoint_ = canvasPoint;
}

void TCard::RestartDragDelay()
{
    dragPending_ = true;
    dragDelayFired_ = false;
    if (dragDelayTimer_ != nullptr) {
        dragDelayTimer_->Reset();
        return;
    }
    dragDelayTimer_ = TTimer::Create(kDragDelay, 0, BRINDLET_METHOD(TCard, HandleDragDelay), this, nullptr);
}

void TCard::IgnoreDrag()
{
    TTimer::Terminate(dragDelayTimer_);
    dragPending_ = false;
    dragDelayFired_ = false;
}

void TCard::HandleDragDelay(TObject*)
{
    TTimer::Terminate(dragDelayTimer_);
    if (!dragPending_)
        return;
    dragDelayFired_ = true;
    SysBeep(1);
}

void TCard::HandleStopEditingSessions()
{
    TEditSession::StopEditing();
    CardServices::CloseActiveContextualPane();
}

// ---- moving and resizing ----

void TCard::HandleMouseDragged(CGPoint delta, CGPoint point, OSStatus& status)
{
    Inherited::HandleMouseDragged(delta, point, status);
    const CGPoint mouse = CanvasMousePoint(point);
    if (dragPending_ && dragDelayFired_) {
        dragPending_ = false;
        dragDelayFired_ = false;
        pressInTitle_ = false;
        StartDrag();
        status = noErr;
        return;
    }
    IgnoreDrag();
    if (IsTransitioning())
        return;
    // Only what the press began here goes on: a press outside the card
    // (on a row that started its own drag) moves nothing.
    if (status == kSpriteEventNotHandled) {
        const bool grid = PrefBoolean("TPreferences.snapToGrid");
        const CGPoint local = ConvertPointToLocal(mouse);
        const bool inGrowBox = CGRectContainsPoint(GetGrowBoxFrame(), ConvertPointToLocal(lastPoint_)) ||
                               CGRectContainsPoint(GetGrowBoxFrame(), local);
        if ((inGrowBox || resizing_) && !movingCard_ && !IsMinimized() && !IsTab()) {
            HandleStopEditingSessions();
            if (grid) {
                // On the grid the smallest size is the first whole step
                // not below the card's own smallest size.
                const CGSize minimum = GetMinimumSize();
                const CGFloat lowestWidth = std::max(kGridStep, std::ceil(minimum.width / kGridStep) * kGridStep);
                const CGFloat lowestHeight = std::max(kGridStep, std::ceil(minimum.height / kGridStep) * kGridStep);
                if (!gridStarted_) {
                    SetSize(std::max(lowestWidth, Snap(GetWidth())), std::max(lowestHeight, Snap(GetHeight())));
                    gridStarted_ = true;
                }
                const CGPoint snapped = SnapPoint(mouse);
                SetSize(std::max(lowestWidth, GetWidth() + Snap(mouse.x - gridPoint_.x)),
                        std::max(lowestHeight, GetHeight() + Snap(mouse.y - gridPoint_.y)));
                gridPoint_ = snapped;
            } else {
                ResizeBy(CGSizeMake(mouse.x - lastPoint_.x, mouse.y - lastPoint_.y));
            }
            CompositeImage();
            SetVerticalAxis(kCardVerticalAxis);
            resizing_ = true;
            movedSincePress_ = true;
        } else if (!tabShutting_ && !EnableDragMoving()) {
            HandleStopEditingSessions();
            if (grid) {
                if (!gridStarted_) {
                    SetLocation(SnapPoint(GetLocation()));
                    gridStarted_ = true;
                }
                const CGPoint snapped = SnapPoint(mouse);
                MoveBy(Snap(mouse.x - gridPoint_.x), Snap(mouse.y - gridPoint_.y));
                gridPoint_ = snapped;
            } else {
                MoveBy(mouse.x - lastPoint_.x, mouse.y - lastPoint_.y);
            }
            SetVerticalAxis(kCardVerticalAxis);
            SetNeedsDisplay();
            if (IsTab() && !tabShutting_) {
                // Along its edge the tab follows the mouse; away from it,
                // it stays pinned until pulled far enough.
                AlignTab();
                TrackDetaching(mouse, status);
                AlignTab();
            }
            movingCard_ = true;
            movedSincePress_ = true;
        }
    }
    lastPoint_ = mouse;
    pressInTitle_ = false;
    if (movingCard_ && !IsTab() && !IsMinimized() && !tabShutting_)
        TrackScreenEdge(mouse);
    status = noErr;
}

void TCard::HandleMouseUp(CGPoint point, OSStatus& status)
{
    Inherited::HandleMouseUp(point, status);
    FinishTracking(ConvertPointToCanvas(point));
}

void TCard::HandleCanvasMouseUp(TDictionary*)
{
    // The release may come over another sprite, which alone hears of it:
    // the card that was moved ends its tracking all the same.
    if (!movingCard_ && !resizing_ && !dragPending_)
        return;
    const auto hold = TObjectRef<TCard>::Retain(this);
    CGPoint point = lastPoint_;
    if (TSpriteCanvasProtocol* canvas = GetCanvas())
        point = canvas->GetCursor().lastLocation;
    FinishTracking(point);
}

void TCard::FinishTracking(CGPoint point)
{
    if (TSprite* strip = GetTrackingStrip()) {
        const CardServices::SheetStripHooks& hooks = CardServices::GetSheetStripHooks();
        trackingStrip_ = nullptr;
        obscured_ = false;
        if (hooks.dropTrackingCard != nullptr)
            hooks.dropTrackingCard(strip, this);
    }
    trackingStrip_ = nullptr;
    if (TCard* tracked = trackedCard_) {
        trackedCard_ = nullptr;
        tracked->HandleTrackingCard(this, point, 4);
    }
    if (screenTrackingEdge_ != 0) {
        const SInt32 edge = screenTrackingEdge_;
        screenTrackingEdge_ = 0;
        HandleTrackingScreen(edge, point, 4);
    }
    if ((movingCard_ || resizing_) && IsSelected())
        UpdateScreenImage();
    movingCard_ = false;
    resizing_ = false;
    gridStarted_ = false;
    pressInTitle_ = false;
    IgnoreDrag();
}

void TCard::HandleMouseClicked(CGPoint point, OSStatus& status)
{
    Inherited::HandleMouseClicked(point, status);
    // A tab dragged along its edge and let go is no click on it.
    if (movedSincePress_ || !IsTab())
        return;
    if (CGRectContainsPoint(GetBounds(), point) && (IsTabShut() || CGRectContainsPoint(GetTabBounds(), point))) {
        ToggleTab();
        status = noErr;
    }
}

void TCard::HandleContextualClick(CGPoint point, OSStatus& status)
{
    auto* canvas = dynamic_cast<TSpriteCanvas*>(GetCanvas());
    const bool hit = canvas != nullptr && canvas->FindSprite(ConvertPointToCanvas(point)) == this;
    if (IsTransitioning() || !hit || TEditSession::IsEditing()) {
        status = noErr;
        return;
    }
    IgnoreDrag();
}

void TCard::HandleSelectionChanged(bool selected, CGPoint point, OSStatus& status)
{
    Inherited::HandleSelectionChanged(selected, point, status);
    if (selected || (!movingCard_ && !resizing_))
        return;
    UpdateScreenImage();
    movingCard_ = false;
    resizing_ = false;
    gridStarted_ = false;
    if (screenTrackingEdge_ != 0) {
        const SInt32 edge = screenTrackingEdge_;
        screenTrackingEdge_ = 0;
        HandleTrackingScreen(edge, point, 3);
    }
}

void TCard::HandleFocusChanged(bool focused)
{
    Inherited::HandleFocusChanged(focused);
    if (focused)
        SetVerticalAxis(kCardVerticalAxis);
    else
        AlignVerticalAxis();
    // A card that takes the focus closes the open tab of another card; a
    // card losing it leaves the tab the user is about to click alone.
    if (focused && gSelectedTab != this && PrefBoolean("TPreferences.closeTabsWhenUnfocused"))
        PostNotification(kTabFocusChangedNotification);
    UpdateFace();
}

void TCard::HandleFrameChanged(CGRect frame)
{
    Inherited::HandleFrameChanged(frame);
    PostNotification(kSyncSheetChanged);
}

// ---- the card as a drag item ----

void TCard::StartDrag()
{
    if (!IsCanvasValid())
        return;
    TEditSession::StopEditing();
    const auto hold = TObjectRef<TCard>::Retain(this);
    const auto drag = TObjectRef<TDrag>::Adopt(TDrag::Create());
    HandleDragAddItems(drag.get());
    const CGSize size = GetSize();
    Ptr buffer = nullptr;
    if (CGContextRef context = CGBitmapContextCreate(size, buffer)) {
        CGContextClearRect(context, CGRectMake(0, 0, size.width, size.height));
        // The card's face as the canvas shows it: top-left origin.
        CGContextTranslateCTM(context, 0, size.height);
        CGContextScaleCTM(context, 1, -1);
        HandleDrawDragImage(context, GetBounds());
        if (CGImageRef image = CGBitmapContextCreateImage(context)) {
            drag->SetImage(image, GetDragOffset());
            CGImageRelease(image);
        }
        CGContextRelease(context);
    }
    DisposePtr(buffer);
    drag->Track(GetCurrentEvent());
}

void TCard::HandleDragAddItems(TDrag* drag)
{
    CardServices::AddCardDragFlavor(drag, this);
    if (CFStringRef text = CopyExportText()) {
        if (CFStringGetLength(text) > 0)
            drag->AddCFString(text);
        CFRelease(text);
    }
}

CGPoint TCard::GetDragOffset()
{
    const CGPoint mouse = CanvasMousePoint(GetMouseDownPoint());
    return CGPointMake(GetLocation().x - mouse.x, GetLocation().y - mouse.y);
}

void TCard::HandleDragWithin(TDrag* drag, CGPoint point)
{
    Inherited::HandleDragWithin(drag, point);
    if (!IsFocused() && IsCanvasValid())
        GiveFocus();
    if (IsTabShut())
        ToggleTab();
    // The canvas hands the drag's place in its own coordinates.
    bool titleImage = false;
    FSRef file{};
    if (drag != nullptr && !IsTab() && !IsMinimized() && !IsTransitioning() && drag->GetFSRefFlavor(1, file) &&
        CGRectContainsPoint(GetTitleImageFrame(), ConvertPointToLocal(point))) {
        CGImageRef image = CGImageCreateWithFSRef(file);
        titleImage = image != nullptr;
        CGImageRelease(image);
    }
    const bool tracking = HandleDragTracking(drag, point);
    if (titleImage != trackingTitleImage_ || tracking != tracking_) {
        trackingTitleImage_ = titleImage;
        tracking_ = tracking;
        UpdateFace();
    }
    SetThemeCursor(titleImage || tracking ? kThemeCopyArrowCursor : kThemeArrowCursor);
}

void TCard::HandleDragLeave(TDrag* drag)
{
    Inherited::HandleDragLeave(drag);
    if (!tracking_ && !trackingTitleImage_)
        return;
    tracking_ = false;
    trackingTitleImage_ = false;
    UpdateFace();
}

// ---- tracking while moved ----

void TCard::HandleCollision(TSprite* sprite)
{
    Inherited::HandleCollision(sprite);
    if (!IsSelected() || sprite == nullptr)
        return;
    TSpriteCanvasProtocol* canvas = GetCanvas();
    const CGPoint point = canvas != nullptr ? canvas->GetCursor().lastLocation : GetLocation();
    const CardServices::SheetStripHooks& hooks = CardServices::GetSheetStripHooks();
    if (hooks.isStrip != nullptr && hooks.isStrip(sprite)) {
        const bool takes = !IsTab() && hooks.allowsDrop != nullptr && hooks.allowsDrop(sprite, point);
        if (takes && GetTrackingStrip() == nullptr) {
            obscured_ = true;
            trackingStrip_ = sprite;
            if (hooks.setTrackingCard != nullptr)
                hooks.setTrackingCard(sprite, this);
            SetThemeCursor(kThemeClosedHandCursor);
            SetNeedsDisplay();
        } else if (!takes && GetTrackingStrip() == sprite) {
            ForgetStrip();
        }
        return;
    }
    // Kept cards (of classes this version cannot show) are no cards here.
    auto* other = dynamic_cast<TCard*>(sprite);
    if (other == nullptr || other == this)
        return;
    if (other->AllowTracking(this, point)) {
        if (trackedCard_ == nullptr) {
            trackedCard_ = other;
            other->HandleTrackingCard(this, point, 2);
        } else if (trackedCard_ == other) {
            other->HandleTrackingCard(this, point, 1);
        }
    } else if (trackedCard_ == other) {
        trackedCard_ = nullptr;
        other->HandleTrackingCard(this, point, 3);
    }
}

void TCard::HandleHitTesting(TSprite* sprite)
{
    Inherited::HandleHitTesting(sprite);
    // A target the card no longer overlaps reports no collision: it is let
    // go here.
    if (sprite == nullptr || CGRectIntersectsRect(GetHotRect(), sprite->GetHotRect()))
        return;
    if (sprite == trackingStrip_ && GetTrackingStrip() != nullptr) {
        ForgetStrip();
    } else if (sprite == trackedCard_) {
        TCard* tracked = trackedCard_;
        trackedCard_ = nullptr;
        TSpriteCanvasProtocol* canvas = GetCanvas();
        tracked->HandleTrackingCard(this, canvas != nullptr ? canvas->GetCursor().lastLocation : GetLocation(), 3);
    }
}

void TCard::ForgetStrip()
{
    TSprite* strip = GetTrackingStrip();
    trackingStrip_ = nullptr;
    obscured_ = false;
    const CardServices::SheetStripHooks& hooks = CardServices::GetSheetStripHooks();
    if (strip != nullptr && hooks.setTrackingCard != nullptr)
        hooks.setTrackingCard(strip, nullptr);
    SetThemeCursor(kThemeArrowCursor);
    SetNeedsDisplay();
}

SInt32 TCard::GetScreenTrackingEdge()
{
    const CGRect frame = GetFrame();
    SInt32 edge = 0;
    if (frame.origin.x <= -(frame.size.width / 2))
        edge = 2;
    if (frame.origin.y <= -(frame.size.height / 2))
        edge = 1;
    if (TSpriteCanvasProtocol* canvas = GetCanvas()) {
        if (CGRectGetMaxX(frame) >= CGRectGetMaxX(canvas->GetViewRect()) + frame.size.width / 2)
            edge = 3;
    }
    return edge;
}

void TCard::TrackScreenEdge(CGPoint point)
{
    const SInt32 edge = GetScreenTrackingEdge();
    const SInt32 previous = screenTrackingEdge_;
    screenTrackingEdge_ = edge;
    if (edge == 0) {
        if (previous != 0)
            HandleTrackingScreen(previous, point, 3);
    } else {
        HandleTrackingScreen(edge, point, edge == previous ? 1 : 2);
    }
}

void TCard::HandleTrackingScreen(SInt32 edge, CGPoint, SInt32 phase)
{
    if (!CanBecomeTab())
        return;
    switch (phase) {
    case 1:
    case 2:
        // The shut tab will stand where the card's middle is now.
        tabAttachLocation_ = GetLocation();
        if (phase == 2) {
            obscured_ = true;
            ForceUpdate();
            SetNeedsDisplay();
        }
        break;
    case 3:
        obscured_ = false;
        ForceUpdate();
        SetNeedsDisplay();
        break;
    case 4:
        AttachTab(edge);
        break;
    default:
        break;
    }
}

// ---- minimising ----

void TCard::SetMinimize(bool flag)
{
    if (flag == minimize_)
        return;
    SetSize(GetWidth(), HandleMinimizing(flag));
    SetMinimized(flag);
    AdjustHeight();
    SetNeedsComposite();
    UpdateFace();
    HandleMinimizeChanged(flag);
}

void TCard::ToggleMinimize()
{
    SetMinimize(!minimize_);
    UpdateScreenImage();
    HandleStopEditingSessions();
}
