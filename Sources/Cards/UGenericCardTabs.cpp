// A card docked at a screen edge as a tab: shut, it is a small label with
// its title along the edge; open, it is the whole card pinned to that edge.
// Edges: 1 the top (y = 0), 2 the left (x = 0), 3 the right, 4 the bottom.
#include "UGenericCard.h"

#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CoreServices/SystemSound.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCardVerticalAxis = 2147483648.0;
constexpr CGFloat kTabTitleWidth = 175;
constexpr CGFloat kDetachDistance = 24;

bool PrefBoolean(const ShortString& key)
{
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    return prefs != nullptr && prefs->GetBooleanValue(key);
}

bool IsVerticalEdge(SInt32 edge)
{
    return edge == 2 || edge == 3;
}

}  // namespace

CGRect TCard::GetTabBounds()
{
    return GetTabBoundsForEdge(tabEdge_);
}

CGRect TCard::GetTabBoundsForEdge(SInt32 edge)
{
    NSAttributeDictionary* attributes = CopyTitleAttributes();
    NSFont* font = GetTabFont();
    attributes->setFont(font);
    CGFloat width = 0;
    if (title_ != nullptr && CFStringGetLength(title_) > 0) {
        NSString* shown =
            NSStringUtilities::stringByTruncating(NSString::stringWithCFString(title_), font, kTabTitleWidth);
        width = std::min(kTabTitleWidth, std::ceil(NSStringDrawing::sizeWithAttributes(shown, attributes).width));
    }
    attributes->release();
    const CGFloat lineHeight = std::ceil(font->ascender() - font->descender() + font->leading());
    const CGFloat height = lineHeight + std::ceil(-font->descender());
    CGRect bounds = CGRectInset(CGRectMake(0, 0, width, height), -8, -16);
    bounds = CGRectMake(0, 0, bounds.size.width, bounds.size.height);
    if (IsVerticalEdge(edge))
        bounds = CGRectMake(0, 0, bounds.size.height, bounds.size.width);
    return bounds;
}

void TCard::AlignTab()
{
    if (!IsTab())
        return;
    CGRect frame = GetFrame();
    if (!tabOpen_)
        frame.size = GetTabBounds().size;
    const CGRect view = IsCanvasValid() ? GetCanvas()->GetViewRect() : TSpriteCanvas::MainScreenFrame();
    switch (tabEdge_) {
    case 1:
        frame.origin.y = 0;
        break;
    case 2:
        frame.origin.x = 0;
        break;
    case 3:
        frame.origin.x = CGRectGetMaxX(view) - frame.size.width;
        break;
    case 4:
        frame.origin.y = CGRectGetMaxY(view) - frame.size.height;
        break;
    default:
        break;
    }
    // Along its edge a tab stays within the screen, so it can always be
    // found again.
    if (IsTabVertical())
        frame.origin.y = std::max(view.origin.y, std::min(frame.origin.y, CGRectGetMaxY(view) - frame.size.height));
    else
        frame.origin.x = std::max(view.origin.x, std::min(frame.origin.x, CGRectGetMaxX(view) - frame.size.width));
    SetFrame(frame);
}

void TCard::PlaceShutTab(CGFloat middle)
{
    AlignTab();
    if (IsTabVertical())
        SetLocationMidY(middle);
    else
        SetLocationMidX(middle);
    AlignTab();
}

void TCard::AttachTab(SInt32 edge)
{
    if (edge < 1 || edge > 4)
        return;
    savedTabFrame_ = GetFrame();
    tabEdge_ = edge;
    tabOpen_ = false;
    obscured_ = false;
    SetLocation(tabAttachLocation_);
    // The shut tab stands on the middle of the card it was.
    PlaceShutTab(IsTabVertical() ? CGRectGetMidY(savedTabFrame_) : CGRectGetMidX(savedTabFrame_));
    CompositeImage();
    SetNeedsDisplay();
    HandleTabAttached();
}

void TCard::DetachTab(CGPoint point, CGFloat offset)
{
    const CGRect tab = GetFrame();
    CGSize size = savedTabFrame_.size;
    if (!(size.width > 0) || !(size.height > 0))
        size = CGSizeMake(kCardMinimumSide, kCardMinimumSide);
    CGRect frame = CGRectMake(tab.origin.x, tab.origin.y, size.width, size.height);
    switch (tabEdge_) {
    case 1:
        frame.origin.x = CGRectGetMidX(tab) - size.width / 2;
        frame.origin.y = point.y + offset - size.height;
        break;
    case 2:
        frame.origin.x = CGRectGetMaxX(tab) + offset - size.width;
        frame.origin.y = point.y - size.height / 2;
        break;
    case 3:
        frame.origin.x = tab.origin.x - offset;
        frame.origin.y = point.y - size.height / 2;
        break;
    case 4:
        frame.origin.x = CGRectGetMidX(tab) - size.width / 2;
        frame.origin.y = point.y - offset;
        break;
    default:
        break;
    }
    SetFrame(frame);
    if (IsTabVertical())
        ConstrainVertically();
    else
        ConstrainHorizantally();
}

void TCard::OpenTab()
{
    if (!IsTab() || tabOpen_)
        return;
    if (PrefBoolean("TPreferences.closeTabsWhenUnfocused"))
        PostNotification(kTabFocusChangedNotification);
    tabOpen_ = true;
    SetSelectedTab(this);
    CGPoint mouse = CGPointMake(CGRectGetMidX(GetFrame()), CGRectGetMidY(GetFrame()));
    if (TSpriteCanvasProtocol* canvas = GetCanvas()) {
        const CGPoint last = canvas->GetCursor().lastLocation;
        if (CGRectContainsPoint(CGRectInset(GetFrame(), -kDetachDistance, -kDetachDistance), last))
            mouse = last;
    }
    DetachTab(mouse, 0);
    SetNeedsAdjustHeight(true);
    SetVerticalAxis(kCardVerticalAxis);
    AlignTab();
    CompositeImage();
    ForceUpdate();
    HandleTabOpened();
}

void TCard::CloseTab()
{
    if (!IsTab() || !tabOpen_)
        return;
    savedTabFrame_ = GetFrame();
    tabOpen_ = false;
    if (GetSelectedTab() == this)
        SetSelectedTab(nullptr);
    AlignTab();
    PlaceShutTab(IsTabVertical() ? CGRectGetMidY(savedTabFrame_) : CGRectGetMidX(savedTabFrame_));
    CompositeImage();
    ForceUpdate();
    HandleTabClosed();
}

void TCard::ToggleTab()
{
    if (!IsTab())
        return;
    if (tabOpen_)
        CloseTab();
    else
        OpenTab();
}

void TCard::HandleShut(CGPoint)
{
    tabShutting_ = false;
    ToggleTab();
    CompositeImage();
    SysBeep(1);
}

void TCard::TrackDetaching(CGPoint point, OSStatus& status)
{
    const CGRect frame = GetFrame();
    bool pulled = false;
    switch (tabEdge_) {
    case 1:
        pulled = point.y > CGRectGetMaxY(frame) + kDetachDistance;
        break;
    case 2:
        pulled = point.x > CGRectGetMaxX(frame) + kDetachDistance;
        break;
    case 3:
        pulled = point.x < frame.origin.x - kDetachDistance && !CGRectContainsPoint(frame, point);
        break;
    default:
        // A tab at the bottom edge is not pulled off.
        break;
    }
    if (!pulled)
        return;
    HandleDetach(point);
    status = noErr;
}

void TCard::HandleDetach(CGPoint point)
{
    DetachTab(point, IsTabVertical() ? 32 : 8);
    tabEdge_ = 0;
    tabOpen_ = false;
    if (GetSelectedTab() == this)
        SetSelectedTab(nullptr);
    obscured_ = GetScreenTrackingEdge() != 0;
    CompositeImage();
    ForceUpdate();
    HandleTabDetached();
}

void TCard::HandleTabFocusChanged(TDictionary*)
{
    // Another card's tab opens, or another card took the focus.
    if (IsTab() && tabOpen_ && GetSelectedTab() != this)
        CloseTab();
    else if (IsTab() && tabOpen_ && !IsFocused())
        CloseTab();
}
