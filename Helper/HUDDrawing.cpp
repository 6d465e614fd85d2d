// The HUD's look: where its parts go and how they are drawn.
#include "HUD.h"

#include "HUDArtwork.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>

#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <QFont>

#include <array>
#include <cmath>

namespace helper {

namespace {

// Corners of quarter circles of 14 points: a scale of 2 × 2 with a radius
// of 7 in scaled units; a section's are of 10 points.
constexpr CGFloat kCornerScale = 2.0f;
constexpr CGFloat kCornerRadius = 7.0f;
constexpr CGFloat kSectionCornerRadius = 5.0f;
// The panel's right and bottom edges lie this far in from the frame's.
constexpr CGFloat kPanelInset = 12.0f;
// The list starts under the room kept for the filter at the panel's top.
constexpr CGFloat kListTop = 32.0f;
// Rows start 8 points in from the panel's left edge and sections one point further left. With x =
// panel.x + 8, a section's width works out to panel.width − 14, so it sits 7 points in from each
// side.
constexpr CGFloat kListLeft = 8.0f;
// Each row is followed by this gap, including the last one. A section's height drops that final
// gap, but y still advances past it, so consecutive sections are 4 points apart.
constexpr CGFloat kRowGap = 4.0f;
// The height of the "No Tasks Available" line. LayOut adds 8 more points of room above it to the
// content height.
constexpr CGFloat kEmptyTextHeight = 22.0f;
// The resize box's distance from the panel's bottom-right corner.
constexpr CGFloat kGrowBoxInset = 8.0f;
// The filter pop-up: moved in from the panel's corner, its name in the
// bold system font of 11 points with room for the arrow.
constexpr CGFloat kFilterInset = 10.0f;
constexpr CGFloat kFilterFontSize = 11.0f;
// Added to the measured width of the filter's name so the arrow, drawn flush with the right end of
// filterRect_, sits in that extra room.
constexpr CGFloat kFilterArrowRoom = 12.0f;
// The arrow image's top is this far below the top of filterRect_.
constexpr CGFloat kFilterArrowDrop = 3.0f;
// How far a section's shadow and rim reach beyond its rectangle.
constexpr CGFloat kSectionMargin = 10.0f;

// The path is begun anew so no earlier path gets added to it. The fill, clip and rim of a section
// and DrawList's row clip all use this same outline.
void AddSectionShape(CGContextRef context, CGRect rect)
{
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, rect, kCornerScale, kCornerScale, kSectionCornerRadius);
}

// A section's rounded rectangle, under its shadow: the header band darker
// than the rows, the card's colour, the sheen, the rim.
void PaintSectionBackground(CGContextRef context, CGRect rect, CGFloat headerHeight, const std::array<float, 4>& color)
{
    // The outer save holds the shadow, so it falls under the header band, the fill, the sheen and
    // the rim, and is dropped at the final restore.
    CGContextSaveGState(context);
    CGContextSetShadow(context, CGSizeMake(3.0f, -3.0f), 5.0f);
    // The clip to the top headerHeight points means the 80% black fill darkens only the header
    // part of the rounded shape. The inner restore lifts the clip before the colour goes over the
    // whole shape.
    CGContextSaveGState(context);
    CGContextClipToRect(context, CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, headerHeight));
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.8f);
    AddSectionShape(context, rect);
    CGContextFillPath(context);
    CGContextRestoreGState(context);
    // The card colour covers the header band too, so the band shows through only as far as the
    // colour's alpha allows.
    CGContextSetRGBFillColor(context, color[0], color[1], color[2], color[3]);
    AddSectionShape(context, rect);
    CGContextFillPath(context);
    if (CGImageRef gradient = HUDArtwork::Images().gradient) {
        // The sheen gets its own save so that its clip and its 0.6 alpha don't reach the rim
        // stroke.
        CGContextSaveGState(context);
        AddSectionShape(context, rect);
        CGContextClip(context);
        CGContextSetAlpha(context, 0.6f);
        CanvasDrawImage(context, rect, gradient);
        CGContextRestoreGState(context);
    }
    // The 4-point stroke straddles the outline, so 2 points fall outside the rectangle. The
    // 10-point margin DrawList gives the cached picture leaves room for this and for the shadow.
    CGContextSetLineWidth(context, 4.0f);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.2f);
    AddSectionShape(context, rect);
    CGContextStrokePath(context);
    CGContextRestoreGState(context);
}

// The header's title, cut to the section's width, white over a black copy
// one point lower.
void DrawSectionTitle(CGContextRef context, const THUD::Placement::Section& placed, CFStringRef title,
                      const NSAttributeDictionary* attributes)
{
    const CGRect rect = placed.rect;
    // The title is cut to the section's width less 6 points at each side.
    CFRef<CFStringRef> cut(CopyTruncatedText(title, attributes, rect.size.width - 12.0f));
    // One point more than the measured width of the cut title.
    const CGFloat width = NSStringDrawing::sizeWithAttributes(cut.get(), attributes).width + 1;
    // The title's rectangle is 6 points in and 3 down from the section's top, and as tall as the
    // header.
    const NSRect textRect = NSMakeRect(rect.origin.x + 6.0f, rect.origin.y + 3.0f, width, placed.headerHeight);
    // The shadow copy takes only the font from the given attributes and is black, so its glyphs
    // match the title's. It is created here and released at the end.
    NSAttributeDictionary* shadow = NSAttributeDictionary::newAttributes();
    if (NSFont* font = attributes->font())
        shadow->setFont(font);
    shadow->setForegroundColor(NSColor::blackColor());
    // Both string drawings run inside this open/close pair around the CG context.
    NSGraphicsContextOpenCGContext(context);
    NSStringDrawing::drawInRect(
        cut.get(), NSMakeRect(textRect.origin.x, textRect.origin.y + 1, textRect.size.width, textRect.size.height),
        shadow);
    NSStringDrawing::drawInRect(cut.get(), textRect, attributes);
    NSGraphicsContextCloseCGContext(context);
    shadow->release();
}

// What a picture of `rect` shows besides its size: where the rectangle
// lies within a pixel, to a 64th.
std::string PixelPlace(CGRect rect)
{
    // Example: origin (10.25, 5.0), size 200 × 100 gives "16,0 200.000000x100.000000". Moving by
    // whole points keeps the key, and since paint draws relative to the integral bounds, the
    // cached picture still lines up.
    const auto fraction = [](CGFloat value) { return int(std::lround((value - std::floor(value)) * 64)); };
    return std::to_string(fraction(rect.origin.x)) + "," + std::to_string(fraction(rect.origin.y)) + " " +
           std::to_string(rect.size.width) + "x" + std::to_string(rect.size.height);
}

// The name of the filter in effect: a number that is none of the six shows
// every row, so it reads "Show All".
CFStringRef CopyFilterName(SInt32 filter)
{
    // The caller owns the returned string; both call sites wrap it in a CFRef.
    const char* name = FilterHumanReadableString(filter);
    return CFStringCreateWithUTF8(name != nullptr ? name : FilterHumanReadableString(kFilterShowAll));
}

NSAttributeDictionary* CopyFilterAttributes(NSColor* color)
{
    // A new dictionary the caller must release, as PlaceFilter and DrawFilterMenu do.
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    attributes->setFont(NSFont::boldSystemFontOfSize(kFilterFontSize));
    attributes->setForegroundColor(color);
    return attributes;
}

}  // namespace

const HUDArtwork& HUDArtwork::Images()
{
    // Built on the first call as a function-local static, initialized once. The images are never
    // released.
    static const HUDArtwork images = [] {
        HUDArtwork loaded;
        loaded.close = CGImageLoadFromResource("close.png", "Images");
        loaded.growBox = CGImageLoadFromResource("growbox.png", "Images");
        loaded.info = CGImageLoadFromResource("info.png", "Images");
        loaded.popupArrow = CGImageLoadFromResource("popup_arrow.png", "Images");
        loaded.gradient = CGImageLoadFromResource("gradient.png", "Images");
        return loaded;
    }();
    return images;
}

CGSize HUDArtwork::SizeOf(CGImageRef image)
{
    // The pixel counts are used directly as points.
    return image != nullptr ? CGSizeMake(CGFloat(CGImageGetWidth(image)), CGFloat(CGImageGetHeight(image)))
                            : CGSizeMake(0, 0);
}

CachedPicture::~CachedPicture()
{
    Clear();
}

void CachedPicture::Clear()
{
    // Releasing the layer and clearing the key forces the next Draw to paint again.
    if (layer_ != nullptr)
        CGLayerRelease(layer_);
    layer_ = nullptr;
    key_.clear();
}

void CachedPicture::Draw(CGContextRef context, CGRect bounds, const std::string& key,
                         const std::function<void(CGContextRef)>& paint)
{
    // Rounds outward to whole pixels. Example: (10.25, 5.5, 100, 50) becomes (10, 5, 101, 51). A
    // zero or negative size then draws nothing and leaves the cache as it is.
    bounds = CGRectIntegral(bounds);
    if (bounds.size.width <= 0 || bounds.size.height <= 0)
        return;
    // A repaint happens when there is no layer, the key differs, or the rounded size changed. The
    // size can change while the key stays the same, as with the panel's frame bounds.
    if (layer_ == nullptr || key_ != key || !CGSizeEqualToSize(CGLayerGetSize(layer_), bounds.size)) {
        Clear();
        // On failure the cache stays cleared and nothing is drawn, so the next call tries again.
        layer_ = CGLayerCreateWithContext(context, bounds.size, nullptr);
        if (layer_ == nullptr)
            return;
        key_ = key;
        // The layer's pixels top row first, in the canvas's coordinates.
        CGContextRef paper = CGLayerGetContext(layer_);
        CGContextSaveGState(paper);
        // Traced: the canvas point (bounds.x, bounds.y) goes to (0, 0), then stays (0, 0) after
        // the flip, then to (0, h), which is the top row of a layer whose y runs upward.
        CGContextTranslateCTM(paper, 0, bounds.size.height);
        CGContextScaleCTM(paper, 1, -1);
        CGContextTranslateCTM(paper, -bounds.origin.x, -bounds.origin.y);
        paint(paper);
        CGContextRestoreGState(paper);
    }
    // A layer draws as an image does: upright in a context with y upward.
    CGContextSaveGState(context);
    // Under this flip, layer y = 0 lands at bounds.y + h and y = h at bounds.y, so the top row of
    // the layer sits at bounds.y.
    CGContextTranslateCTM(context, 0, bounds.origin.y + bounds.size.height);
    CGContextScaleCTM(context, 1, -1);
    CGContextDrawLayerInRect(context, CGRectMake(bounds.origin.x, 0, bounds.size.width, bounds.size.height), layer_);
    CGContextRestoreGState(context);
}

CGRect THUD::GetPanelRect() const
{
    // Example: a 20 × 20 close box and frame (0, 0, 300, 400) give the panel (10, 10, 278, 378).
    const CGRect p = GetFrame();
    const CGSize close = HUDArtwork::SizeOf(HUDArtwork::Images().close);
    return CGRectMake(p.origin.x + close.width / 2, p.origin.y + close.height / 2,
                      p.size.width - close.width / 2 - kPanelInset, p.size.height - close.height / 2 - kPanelInset);
}

CGRect THUD::GetCloseRect() const
{
    const CGSize close = HUDArtwork::SizeOf(HUDArtwork::Images().close);
    // Anchored at the frame's origin, half of the close box hangs outside the panel's top-left
    // corner.
    return CGRectMake(GetFrame().origin.x, GetFrame().origin.y, close.width, close.height);
}

CGRect THUD::GetGrowRect() const
{
    const CGRect r = GetPanelRect();
    const CGSize grow = HUDArtwork::SizeOf(HUDArtwork::Images().growBox);
    // With the panel above and a 16 × 16 box, it lands at (264, 364): 8 points in from the panel's
    // bottom-right corner.
    return CGRectMake(r.origin.x + r.size.width - (kGrowBoxInset + grow.width),
                      r.origin.y + r.size.height - (kGrowBoxInset + grow.height), grow.width, grow.height);
}

void THUD::PlaceFilter(CGRect panel)
{
    CFRef<CFStringRef> name(CopyFilterName(filter_));
    NSAttributeDictionary* attributes = CopyFilterAttributes(NSColor::whiteColor());
    // Measured with the white attributes; only the font affects the size.
    const NSSize size = NSStringDrawing::sizeWithAttributes(name.get(), attributes);
    attributes->release();
    filterRect_ = CGRectMake(panel.origin.x + kFilterInset, panel.origin.y + kFilterInset,
                             std::ceil(size.width) + kFilterArrowRoom, std::ceil(size.height));
}

const THUD::Placement& THUD::LayOut()
{
    // Starts over on every call, so rows the filter now hides drop out of the placement.
    placement_ = Placement{};
    const CGRect r = GetPanelRect();
    PlaceFilter(r);
    // The visibility is read from the preferences on every layout.
    const TaskVisibility visibility = TaskVisibility::FromPreferences();
    const RowTextStyle style;
    // The headers' heights are kept for the font they were measured in.
    if (headerHeightsKey_ != style.Key()) {
        headerHeights_.clear();
        headerHeightsKey_ = style.Key();
    }
    const CGFloat x = r.origin.x + kListLeft;
    CGFloat y = r.origin.y + kListTop;
    // From the frame's top: the close box's half, the room of the filter.
    CGFloat height = HUDArtwork::SizeOf(HUDArtwork::Images().close).height / 2 + 36.0f;
    for (const HUDTaskList::Section& section : tasks_.Sections()) {
        Placement::Section placed;
        placed.section = &section;
        for (const HUDTaskList::Row* row : section.rows) {
            if (row->task->IsVisible(visibility))
                placed.rows.push_back(row->task);
        }
        // A section with no shown row takes no room and gets no entry.
        if (placed.rows.empty())
            continue;
        // Each title is measured only once per font key.
        auto [header, added] = headerHeights_.try_emplace(section.title, 0.0f);
        if (added) {
            CFRef<CFStringRef> title(CFStringCreateWithUTF8(section.title));
            // The huge width keeps the title on one line. Four points are added to its height.
            header->second = CGContextGetTextSizeWithAttributes(title.get(), 2147483648.0f, style.Bold()).height + 4.0f;
        }
        placed.headerHeight = header->second;
        const CGFloat top = y;
        y += placed.headerHeight;
        CGFloat rowTotal = 0;
        for (TTask* task : placed.rows) {
            const CGFloat rowHeight = task->GetRowHeight(style);
            // The row is as wide as the panel less 15 points: 8 at the left and 7 at the right.
            task->SetFrame(CGRectMake(x, y, r.origin.x + r.size.width - (7.0f + x), rowHeight));
            y += rowHeight + kRowGap;
            rowTotal += rowHeight + kRowGap;
        }
        placed.rect = CGRectMake(x - 1.0f, top, r.origin.x + r.size.width - x + kListLeft - 14.0f,
                                 placed.headerHeight + rowTotal - kRowGap);
        // This includes the last row's gap, unlike the section's rectangle.
        height += placed.headerHeight + rowTotal;
        placement_.sections.push_back(std::move(placed));
    }
    height += 12.0f;
    // With no rows at all, neither a section nor the empty text is placed.
    if (placement_.sections.empty() && !tasks_.Rows().empty()) {
        placement_.noneShown = true;
        // The empty text starts at the list's top, as wide as a section would be.
        placement_.emptyTextRect = CGRectMake(x - 1.0f, y, r.size.width - 14.0f, kEmptyTextHeight);
        height += 8.0f + kEmptyTextHeight;
    }
    placement_.contentHeight = height;
    return placement_;
}

void THUD::HandleDraw(CGContextRef context)
{
    const CGRect panel = GetPanelRect();
    // Written as !(> 0) so that a NaN size also skips the drawing.
    if (!(panel.size.width > 0) || !(panel.size.height > 0))
        return;
    CGContextSaveGState(context);
    DrawPanel(context, panel);
    DrawBoxes(context, panel);
    // Laid out on every draw so rows follow the current width. This must come before
    // DrawFilterMenu and DrawList, which read filterRect_ and placement_.
    LayOut();
    DrawFilterMenu(context, panel);
    // With no row at all, the panel stays empty.
    if (!tasks_.Rows().empty())
        DrawList(context);
    CGContextRestoreGState(context);
}

void THUD::DrawPanel(CGContextRef context, CGRect panel)
{
    // The picture spans the whole frame, so the panel's shadow can reach into the 12-point margin
    // at the right and bottom before it is cut. The key, derived from the panel, also tracks the
    // frame's size.
    panelPicture_.Draw(context, GetFrame(), PixelPlace(panel),
                       [panel](CGContextRef paper) { PaintPanel(paper, panel); });
}

void THUD::PaintPanel(CGContextRef context, CGRect panel)
{
    CGContextSaveGState(context);
    // The 6-point rim is stroked after the clip at 546, so only its inner 3 points show.
    CGContextSetLineWidth(context, 6.0f);
    CGContextSetLineJoin(context, kCGLineJoinRound);
    // The shadow applies only to the blue fill; it is cleared before the sheen and the rim are
    // drawn.
    CGContextSetShadow(context, CGSizeMake(5.0f, -5.0f), 10.0f);
    CGContextSetRGBFillColor(context, 0, 0, 1, 0.5f);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextFillPath(context);
    CGContextClearShadow(context);
    // The sheen and the rim inside the panel's edge.
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextClip(context);
    if (CGImageRef gradient = HUDArtwork::Images().gradient) {
        // The alpha goes back to 1 so the rim keeps its own 0.2.
        CGContextSetAlpha(context, 0.5f);
        CanvasDrawImage(context, panel, gradient);
        CGContextSetAlpha(context, 1.0f);
    }
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.2f);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextStrokePath(context);
    CGContextRestoreGState(context);
}

void THUD::DrawBoxes(CGContextRef context, CGRect)
{
    const HUDArtwork& images = HUDArtwork::Images();
    if (images.close != nullptr) {
        CGContextSaveGState(context);
        // Held down, the box darkens.
        if (closePressed_)
            CGContextSetBlendMode(context, kCGBlendModeDarken);
        CanvasDrawImage(context, GetCloseRect(), images.close);
        CGContextRestoreGState(context);
    }
    if (images.growBox != nullptr)
        CanvasDrawImage(context, GetGrowRect(), images.growBox);
}

void THUD::DrawFilterMenu(CGContextRef context, CGRect)
{
    CFRef<CFStringRef> name(CopyFilterName(filter_));
    NSAttributeDictionary* shadow = CopyFilterAttributes(NSColor::blackColor());
    NSAttributeDictionary* white = CopyFilterAttributes(NSColor::whiteColor());
    const CGRect r = filterRect_;
    NSGraphicsContextOpenCGContext(context);
    // A black copy one point lower, then the white name over it.
    NSStringDrawing::drawInRect(name.get(), NSMakeRect(r.origin.x, r.origin.y + 1, r.size.width, r.size.height),
                                shadow);
    NSStringDrawing::drawInRect(name.get(), NSMakeRect(r.origin.x, r.origin.y, r.size.width, r.size.height), white);
    NSGraphicsContextCloseCGContext(context);
    white->release();
    shadow->release();
    if (CGImageRef arrow = HUDArtwork::Images().popupArrow) {
        const CGSize size = HUDArtwork::SizeOf(arrow);
        // The arrow sits flush with the right end of filterRect_, inside the room added for it.
        CanvasDrawImage(
            context,
            CGRectMake(r.origin.x + r.size.width - size.width, r.origin.y + kFilterArrowDrop, size.width, size.height),
            arrow);
    }
}

void THUD::DrawList(CGContextRef context)
{
    const RowTextStyle style;
    // Only what the drawing reaches: a long list goes on below the window.
    const CGRect drawn = CGRectIntersection(CGContextGetClipBoundingBox(context), GetFrame());
    for (const Placement::Section& placed : placement_.sections) {
        // The section's rectangle is grown by the margin so a shadow or rim that reaches into the
        // drawn area still counts.
        if (!CGRectIntersectsRect(CGRectInset(placed.rect, -kSectionMargin, -kSectionMargin), drawn))
            continue;
        const CGRect rect = placed.rect;
        const CGFloat header = placed.headerHeight;
        const std::array<float, 4> color = placed.section->color;
        // A change of place, size, header height or any colour component repaints that title's
        // picture.
        std::string key = PixelPlace(rect) + " " + std::to_string(header);
        for (float component : color)
            key += " " + std::to_string(component);
        // Pictures are kept by title. An entry is created on first use and stays after its section
        // disappears.
        sectionPictures_[placed.section->title].Draw(
            context, CGRectInset(rect, -kSectionMargin, -kSectionMargin), key,
            [rect, header, color](CGContextRef paper) { PaintSectionBackground(paper, rect, header, color); });
        CFRef<CFStringRef> title(CFStringCreateWithUTF8(placed.section->title));
        // The title is drawn over the cached background on every draw; it is not part of the
        // cache.
        DrawSectionTitle(context, placed, title.get(), style.Bold());
        CGContextSaveGState(context);
        // Rows are clipped to the section's rounded shape, so their drawing stops at its corners.
        AddSectionShape(context, placed.rect);
        CGContextClip(context);
        for (TTask* task : placed.rows) {
            // Only rows that meet the drawn area are drawn. pressedRow_ is drawn pressed.
            if (CGRectIntersectsRect(task->GetFrame(), drawn))
                task->Draw(task == pressedRow_, context, style);
        }
        CGContextRestoreGState(context);
    }
    if (placement_.noneShown) {
        NSGraphicsContextOpenCGContext(context);
        // Centred in emptyTextRect, white, in the bold system font of 14 points.
        CGContextDrawText(context, placement_.emptyTextRect, CFSTR("No Tasks Available"),
                          NSFont::boldSystemFontOfSize(14.0f), NSColor::whiteColor(), kCGTextOptionCentered);
        NSGraphicsContextCloseCGContext(context);
    }
}

}  // namespace helper
