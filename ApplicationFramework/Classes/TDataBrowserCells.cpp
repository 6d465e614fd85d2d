// The cells: their layout (icon and text bounds, the item under a point),
// the control's own drawing and the custom cells, selections and drag
// indicators.
#include "TDataBrowserUnit.h"

#include <Units/Utilities/CGContextMore.h>

#include <algorithm>

namespace {

// The most rows a walk over the rows looks at.
constexpr UInt32 kMaximumRows = 32767;

bool ContainsPoint(const Rect& r, CGPoint point)
{
    return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
}

void FillWithBrush(CGContextRef context, ThemeBrush brush, CGRect rect)
{
    HIThemeSetFill(brush, nullptr, context, kHIThemeOrientationNormal);
    CGContextFillRect(context, rect);
}

}  // namespace

// ---- cell layout ----

UInt16 TDataBrowser::GetIconSize()
{
    const UInt16 height = GetRowHeight();
    if (height < 16)
        return 12;
    if (height < 24)
        return 16;
    if (height < 32)
        return 24;
    if (height < 64)
        return 32;
    if (height < 92)
        return 64;
    if (height < 128)
        return 92;
    return 128;
}

CGRect TDataBrowser::GetIconBounds(CGRect cell)
{
    const UInt16 size = GetIconSize();
    const CGFloat down = size == 16 ? 1 : size == 32 ? 2 : 0;
    return CGRectMake(cell.origin.x, cell.origin.y + down, size, size);
}

HIThemeTextInfo TDataBrowser::GetTextTheme()
{
    HIThemeTextInfo info{};
    info.version = 0;
    info.state = kThemeStateActive;
    info.horizontalFlushness = kHIThemeTextHorizontalFlushCenter;
    info.verticalFlushness = kHIThemeTextVerticalFlushCenter;
    info.options = 0;
    info.truncationPosition = kHIThemeTextTruncationEnd;
    info.truncationMaxLines = 1;
    const UInt16 height = GetRowHeight();
    info.fontID = height <= 13 ? kThemeLabelFont : height <= 23 ? kThemeSmallSystemFont : kThemeSystemFont;
    return info;
}

CGFloat TDataBrowser::GetTextOffset()
{
    CGFloat gap = 0;
    GetDataBrowserMetric(GetControlRef(), kDataBrowserMetricIconAndTextGap, nullptr, &gap);
    DataBrowserTableViewHiliteStyle style = kDataBrowserTableViewFillHilite;
    GetDataBrowserTableViewHiliteStyle(GetControlRef(), &style);
    if (style == kDataBrowserTableViewMinimalHilite)
        gap += 3;
    return gap + GetIconSize();
}

CGRect TDataBrowser::GetTextBoundsWithInfo(const HIThemeTextInfo& info, CFStringRef text, CGRect cell)
{
    HIThemeTextInfo measure = info;
    CGFloat width = 0, height = 0;
    if (text != nullptr)
        HIThemeGetTextDimensions(text, 0, &measure, &width, &height, nullptr);
    const CGFloat offset = GetTextOffset();
    width = std::min(width, GetBounds().size.width - cell.origin.x - (offset + 18));
    CGRect bounds =
        CGRectInset(CGRectMake(cell.origin.x + offset, cell.origin.y, std::max<CGFloat>(0, width), height), -3, -3);
    bounds.origin.y = cell.origin.y + cell.size.height / 2 - height / 2;
    bounds.size.height = height;
    bounds.size.width = std::min(bounds.size.width, cell.size.width);
    return bounds;
}

CGRect TDataBrowser::GetTextBounds(CFStringRef text, CGRect cell)
{
    return GetTextBoundsWithInfo(GetTextTheme(), text, cell);
}

bool TDataBrowser::IconTextHitTest(CFStringRef text, CGRect cell, CGRect mouse)
{
    return CGRectIntersectsRect(mouse, GetTextBounds(text, cell)) || CGRectIntersectsRect(mouse, GetIconBounds(cell));
}

DataBrowserItemID TDataBrowser::FindItemAtPoint(CGPoint point)
{
    ControlRef control = GetControlRef();
    if (control == nullptr)
        return 0;
    DataBrowserPropertyID first = 0;
    GetDataBrowserTableViewColumnProperty(control, 0, &first);
    if (CountItems() == 0)
        return 0;
    for (UInt32 row = 0; row <= kMaximumRows; ++row) {
        DataBrowserItemID item = 0;
        if (GetDataBrowserTableViewItemID(control, row, &item) != noErr)
            return 0;
        Rect part{};
        if (GetDataBrowserItemPartBounds(control, item, first, kDataBrowserPropertyEnclosingPart, &part) == noErr &&
            ContainsPoint(part, point))
            return item;
    }
    return 0;
}

// ---- drawing ----

void TDataBrowser::DrawControl(CGContextRef context, CGRect rect, OSStatus& result)
{
    CallNextHandler();
    ControlRef control = GetControlRef();
    Boolean plain = true;
    GetDataBrowserListViewUsePlainBackground(control, &plain);
    if (!plain) {
        Boolean frame = false;
        GetControlData(control, 0, kControlDataBrowserIncludesFrameAndFocusTag, sizeof frame, &frame, nullptr);
        const CGFloat inset = frame ? 3 : 0;
        const UInt32 count = CountItems();
        if (count == 0) {
            DrawBackground(rect, context);
        } else {
            // The first row without an item, then the last row that has one.
            UInt32 row = count;
            DataBrowserItemID item = 0;
            while (row < kMaximumRows && GetDataBrowserTableViewItemID(control, row, &item) == noErr)
                ++row;
            DataBrowserItemID last = 0;
            DataBrowserPropertyID first = 0;
            GetDataBrowserTableViewColumnProperty(control, 0, &first);
            Rect part{};
            if (row > 0 && GetDataBrowserTableViewItemID(control, row - 1, &last) == noErr &&
                GetDataBrowserItemPartBounds(control, last, first, kDataBrowserPropertyContentPart, &part) == noErr &&
                rect.size.height >= part.top && part.bottom > 0) {
                DrawBackground(
                    CGRectMake(inset, part.bottom + 1, rect.size.width, rect.size.height - part.bottom - inset),
                    context);
            }
        }
    }
    CGContextSetRGBFillColor(context, 0, 0, 1, 0.2);
    if (dragHiliteShown_)
        DrawDragHilite(context);
    result = noErr;
}

void TDataBrowser::DrawBackground(CGRect rect, CGContextRef context)
{
    if (IsActive() && IsEnabled()) {
        CGContextSetRGBFillColor(context, backgroundColor_);
        CGContextFillRect(context, rect);
    } else {
        FillWithBrush(context, kThemeBrushDialogBackgroundInactive, rect);
    }
}

void TDataBrowser::DrawCell(DataBrowserPropertyID property, DataBrowserItemID item, CGRect rect, CGContextRef context)
{
    Rect enclosing{};
    if (GetDataBrowserItemPartBounds(GetControlRef(), item, property, kDataBrowserPropertyEnclosingPart, &enclosing) ==
        noErr)
        rect.origin.x = enclosing.left;
    const SInt32 row = GetItemRow(item);
    if (row >= 0 && (row % 2) == 1 && HasOption(kDataBrowserOptionAlternatingRows)) {
        FillWithBrush(context, kThemeBrushAlternatingRowBackground, rect);
        return;
    }
    const CGRect grown = CGRectInset(rect, 0, -1);
    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    CGContextFillRect(context, grown);
    Boolean plain = true;
    GetDataBrowserListViewUsePlainBackground(GetControlRef(), &plain);
    if (!plain) {
        if (IsActive() && IsEnabled()) {
            CGContextSetRGBFillColor(context, backgroundColor_);
            CGContextFillRect(context, grown);
        } else {
            FillWithBrush(context, kThemeBrushDialogBackgroundInactive, grown);
        }
    } else {
        CGContextFillRect(context, grown);
    }
}

void TDataBrowser::DrawSelection(DataBrowserItemState state, DataBrowserPropertyID, DataBrowserItemID, CGRect rect,
                                 CGContextRef context)
{
    if (state != kDataBrowserItemIsSelected)
        return;
    rect.origin.x = 0;
    const bool live = IsActive() && IsEnabled();
    if (selectionImage_ != nullptr) {
        const CGFloat width = CGImageGetWidth(selectionImage_);
        if (width <= 0)
            return;
        CGContextSaveGState(context);
        if (!live) {
            CGContextSetAlpha(context, 0.6);
            CGContextSetBlendMode(context, kCGBlendModeLuminosity);
        }
        const CGFloat limit = GetBounds().size.width;
        for (CGFloat x = 0; x <= limit; x += width)
            CGContextDrawImage(context, CGRectMake(x, rect.origin.y, width, GetRowHeight() - 1), selectionImage_);
        CGContextRestoreGState(context);
        return;
    }
    HIThemeSetFill(live ? kThemeBrushAlternatePrimaryHighlightColor : kThemeBrushSecondaryHighlightColor, nullptr,
                   context, kHIThemeOrientationNormal);
    DataBrowserTableViewHiliteStyle style = kDataBrowserTableViewFillHilite;
    GetDataBrowserTableViewHiliteStyle(GetControlRef(), &style);
    if (style == kDataBrowserTableViewMinimalHilite)
        CGContextFillRoundedRect(context, rect, 4, 4);
    else
        CGContextFillRect(context, rect);
}

namespace {

ThemeFontID EmphasizedFont(ThemeFontID font)
{
    if (font == kThemeSystemFont)
        return kThemeEmphasizedSystemFont;
    if (font == kThemeSmallSystemFont)
        return kThemeSmallEmphasizedSystemFont;
    return font;
}

void DrawTextIn(CGContextRef context, CFStringRef text, CGRect bounds, HIThemeTextInfo info, CGFloat red, CGFloat green,
                CGFloat blue, CGFloat alpha)
{
    CGContextSetRGBFillColor(context, red, green, blue, alpha);
    HIThemeDrawTextBox(text, &bounds, &info, context, kHIThemeOrientationInverted);
}

}  // namespace

void TDataBrowser::DrawText(CFStringRef text, DataBrowserItemState state, CGRect rect, CGContextRef context)
{
    if (text == nullptr)
        return;
    if (!(IsActive() && IsEnabled()) && selectionImage_ == nullptr)
        state = 0;
    HIThemeTextInfo info = GetTextTheme();
    const bool selected = state == kDataBrowserItemIsSelected;
    if (selected)
        info.fontID = EmphasizedFont(info.fontID);
    const CGRect bounds = GetTextBoundsWithInfo(info, text, rect);
    if (selected && selectionImage_ != nullptr)
        DrawTextIn(context, text, CGRectOffset(bounds, 0, -1), info, 0, 0, 0, 0.5);
    if (selected)
        DrawTextIn(context, text, bounds, info, 1, 1, 1, 1);
    else
        DrawTextIn(context, text, bounds, info, 0, 0, 0, 1);
}

void TDataBrowser::DrawCaptionText(CFStringRef text, DataBrowserItemState state, CGRect rect, CGContextRef context)
{
    if (text == nullptr)
        return;
    HIThemeTextInfo info = GetTextTheme();
    info.fontID = kThemeSmallEmphasizedSystemFont;
    CGRect bounds = GetTextBoundsWithInfo(info, text, rect);
    bounds.origin.y = rect.origin.y + (rect.size.height - bounds.size.height) / 2;
    const bool selected = state == kDataBrowserItemIsSelected;
    if (selected)
        DrawTextIn(context, text, CGRectOffset(bounds, 0, -1), info, 0.341176, 0.341176, 0.341176, 0.8);
    else
        DrawTextIn(context, text, CGRectOffset(bounds, 0, -1), info, 1, 1, 1, 0.8);
    if (selected)
        DrawTextIn(context, text, bounds, info, 1, 1, 1, 1);
    else
        DrawTextIn(context, text, bounds, info, 0.303654, 0.367819, 0.435630, 1.0);
}

void TDataBrowser::DrawIconCell(IconRef icon, DataBrowserItemState, CGRect rect, CGContextRef context)
{
    const CGRect bounds = GetIconBounds(rect);
    PlotIconRefInContext(context, &bounds, kAlignNone, kTransformNone, nullptr, kPlotIconRefNormalFlags, icon);
}

void TDataBrowser::DrawImageCell(CGImageRef image, DataBrowserItemState, CGRect rect, CGContextRef context)
{
    if (image != nullptr)
        CGContextDrawImage(context, GetIconBounds(rect), image);
}

void TDataBrowser::DrawCellBackground(DataBrowserPropertyID property, DataBrowserItemID item,
                                      DataBrowserItemState state, CGRect rect, CGContextRef context)
{
    if (drawingDragImage_)
        return;
    DrawCell(property, item, rect, context);
    DrawSelection(state, property, item, rect, context);
}

void TDataBrowser::DrawCaptionCell(CFStringRef text, DataBrowserPropertyID property, DataBrowserItemID item,
                                   DataBrowserItemState state, CGRect rect, CGContextRef context)
{
    DrawCellBackground(property, item, state, rect, context);
    rect.origin.x -= GetTextOffset();
    DrawCaptionText(text, state, rect, context);
}

void TDataBrowser::DrawIconTextCell(IconRef icon, CFStringRef text, bool, DataBrowserPropertyID property,
                                    DataBrowserItemID item, DataBrowserItemState state, CGRect rect,
                                    CGContextRef context)
{
    DrawCellBackground(property, item, state, rect, context);
    if (icon != nullptr)
        DrawIconCell(icon, state, rect, context);
    else
        rect.origin.x -= GetTextOffset();
    DrawText(text, state, rect, context);
}

void TDataBrowser::DrawImageTextCell(CGImageRef image, CFStringRef text, bool, DataBrowserPropertyID property,
                                     DataBrowserItemID item, DataBrowserItemState state, CGRect rect,
                                     CGContextRef context)
{
    DrawCellBackground(property, item, state, rect, context);
    if (image != nullptr)
        DrawImageCell(image, state, rect, context);
    else
        rect.origin.x -= GetTextOffset();
    DrawText(text, state, rect, context);
}

void TDataBrowser::DrawTrackingIndicator(CGContextRef context, CGRect rect, SInt16 part)
{
    CGContextSetLineWidth(context, 2);
    const CGFloat y = part == kDataBrowserTrackingAfter ? rect.origin.y + rect.size.height : rect.origin.y - 1;
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, rect.origin.x - 3, y);
    CGContextAddLineToPoint(context, GetBounds().size.width - 15, y);
    CGContextStrokePath(context);
    CGContextStrokeEllipseInRect(context, CGRectMake(rect.origin.x - 8, y - 2, 5, 5));
}

void TDataBrowser::DrawContainerIndicator(CGContextRef context, CGRect rect)
{
    const CGFloat left = rect.origin.x - 8;
    const CGRect frame = CGRectMake(left, rect.origin.y, GetBounds().size.width - 20 - left, rect.size.height);
    CGContextSaveGState(context);
    HIThemeSetFill(kThemeBrushAlternatePrimaryHighlightColor, nullptr, context, kHIThemeOrientationNormal);
    CGContextSetAlpha(context, 0.2);
    CGContextFillRoundedRect(context, frame, 4, 4);
    CGContextRestoreGState(context);
    HIThemeSetStroke(kThemeBrushAlternatePrimaryHighlightColor, nullptr, context, kHIThemeOrientationNormal);
    CGContextSetLineWidth(context, 2);
    CGContextStrokeRoundedRect(context, frame, 4, 4);
}

void TDataBrowser::DrawDragHilite(CGContextRef context)
{
    const CGFloat narrow = GetSize() == kControlSizeSmall ? 10 : 15;
    CGRect bounds = GetBounds();
    bounds.size.width -= narrow;
    CGContextSaveGState(context);
    CGContextSetShouldAntialias(context, false);
    HIThemeSetStroke(kThemeBrushPrimaryHighlightColor, nullptr, context, kHIThemeOrientationNormal);
    CGContextSetLineWidth(context, 5);
    CGContextStrokeRect(context, bounds);
    CGContextRestoreGState(context);
}

void TDataBrowser::CreateDragImage(DataBrowserItemID, DragRef) {}
