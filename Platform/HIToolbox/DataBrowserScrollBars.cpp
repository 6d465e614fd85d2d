// The data browser's scroll bars: a vertical one while the rows are taller
// than the space below the header, a horizontal one while the columns are
// wider than the view. They are views of the scroll bar kind inside the
// browser (drawn and tracked as every scroll bar is), made when first
// needed, and they follow the scroll position both ways: the browser's
// scroll calls and its wheel move them, and moving them scrolls.
#include "DataBrowserInternal.h"
#include "HIThemeQt.h"

#include <QStyle>

#include <algorithm>
#include <cmath>

namespace databrowser {

namespace {

// As thick as the theme draws scroll bars.
CGFloat BarThickness()
{
    QStyle* style = HIThemeGetStyle();
    const int extent = style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    return extent > 0 ? CGFloat(extent) : 15;
}

CGFloat ContentHeight(Browser& b)
{
    const std::vector<Row>& rows = Rows(b);
    return rows.empty() ? 0 : rows.back().top + rows.back().height;
}

CGFloat ContentWidth(const Browser& b)
{
    CGFloat width = 0;
    for (const Column& column : b.columns)
        width += column.width;
    return width;
}

// The user moved a bar (its value changed): the browser scrolls to it.
// Its hit is the bar's own and goes no further (the browser's object is
// not clicked by it).
OSStatus BarHandler(EventHandlerCallRef, EventRef event, void* refCon)
{
    Browser* b = BrowserOf(static_cast<HIViewRef>(refCon));
    if (!b)
        return eventNotHandledErr;
    if (GetEventKind(event) == kEventControlHit)
        return noErr;
    if (b->placingBars)
        return eventNotHandledErr;
    HIViewRef bar = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof bar, nullptr, &bar);
    const UInt32 value = UInt32(std::max<SInt32>(0, GetControl32BitValue(bar)));
    if (bar == b->verticalBar)
        SetDataBrowserScrollPosition(b->view, value, b->scrollLeft);
    else if (bar == b->horizontalBar)
        SetDataBrowserScrollPosition(b->view, b->scrollTop, value);
    return eventNotHandledErr;
}

HIViewRef MakeBar(Browser& b)
{
    const Rect none = {0, 0, 16, 16};
    HIViewRef bar = nullptr;
    if (CreateScrollBarControl(nullptr, &none, 0, 0, 0, 0, true, nullptr, &bar) != noErr)
        return nullptr;
    HIViewSetVisible(bar, false);
    HIViewAddSubview(b.view, bar);
    CFRelease(bar);  // the browser holds it
    const EventTypeSpec types[] = {{kEventClassControl, kEventControlValueFieldChanged},
                                   {kEventClassControl, kEventControlHit}};
    InstallEventHandler(GetControlEventTarget(bar), BarHandler, 2, types, b.view, nullptr);
    return bar;
}

void SetBar(HIViewRef bar, bool shown, const HIRect& frame, CGFloat maximum, CGFloat page, UInt32 value)
{
    if (!bar)
        return;
    if (shown) {
        HIViewSetFrame(bar, &frame);
        SetControl32BitMinimum(bar, 0);
        SetControl32BitMaximum(bar, SInt32(maximum));
        SetControlViewSize(bar, SInt32(page));
        SetControl32BitValue(bar, SInt32(value));
    }
    HIViewSetVisible(bar, shown);
}

}  // namespace

BrowserViewport ViewportOf(Browser& b)
{
    const HIRect bounds = ViewBounds(b);
    const CGFloat thickness = BarThickness();
    const CGFloat height = ContentHeight(b);
    const CGFloat width = ContentWidth(b);
    const CGFloat below = std::max<CGFloat>(0, bounds.size.height - b.headerHeight);
    BrowserViewport viewport;
    viewport.thickness = thickness;
    viewport.vertical = b.verticalScrollBar && height > below;
    viewport.horizontal =
        b.horizontalScrollBar && width > std::max<CGFloat>(0, bounds.size.width - (viewport.vertical ? thickness : 0));
    // The horizontal bar takes room from the rows, which may then overflow.
    if (viewport.horizontal && !viewport.vertical)
        viewport.vertical = b.verticalScrollBar && height > below - thickness;
    viewport.width = std::max<CGFloat>(0, bounds.size.width - (viewport.vertical ? thickness : 0));
    viewport.height = std::max<CGFloat>(0, below - (viewport.horizontal ? thickness : 0));
    viewport.maximumTop = UInt32(std::max<CGFloat>(0, std::ceil(height - viewport.height)));
    viewport.maximumLeft = UInt32(std::max<CGFloat>(0, std::ceil(width - viewport.width)));
    return viewport;
}

void ClampScroll(Browser& b)
{
    const BrowserViewport viewport = ViewportOf(b);
    b.scrollTop = std::min(b.scrollTop, viewport.maximumTop);
    b.scrollLeft = std::min(b.scrollLeft, viewport.maximumLeft);
    PlaceScrollBars(b, viewport);
}

void PlaceScrollBars(Browser& b, const BrowserViewport& viewport)
{
    if (b.disposed || b.placingBars)
        return;
    if (viewport.vertical && !b.verticalBar)
        b.verticalBar = MakeBar(b);
    if (viewport.horizontal && !b.horizontalBar)
        b.horizontalBar = MakeBar(b);
    b.placingBars = true;
    const HIRect bounds = ViewBounds(b);
    const CGFloat t = viewport.thickness;
    SetBar(b.verticalBar, viewport.vertical, CGRectMake(bounds.size.width - t, b.headerHeight, t, viewport.height),
           viewport.maximumTop, viewport.height, b.scrollTop);
    SetBar(b.horizontalBar, viewport.horizontal, CGRectMake(0, bounds.size.height - t, viewport.width, t),
           viewport.maximumLeft, viewport.width, b.scrollLeft);
    b.placingBars = false;
}

OSStatus BoundsHandler(EventHandlerCallRef, EventRef, void* refCon)
{
    if (Browser* b = BrowserOf(static_cast<HIViewRef>(refCon))) {
        ClampScroll(*b);
        PlaceEditor(*b);
    }
    return eventNotHandledErr;
}

}  // namespace databrowser
