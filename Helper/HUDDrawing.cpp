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
constexpr CGFloat kListLeft = 8.0f;
constexpr CGFloat kRowGap = 4.0f;
constexpr CGFloat kEmptyTextHeight = 22.0f;
// The resize box's distance from the panel's bottom-right corner.
constexpr CGFloat kGrowBoxInset = 8.0f;
// The filter pop-up: moved in from the panel's corner, its name in the
// bold system font of 11 points with room for the arrow.
constexpr CGFloat kFilterInset = 10.0f;
constexpr CGFloat kFilterFontSize = 11.0f;
constexpr CGFloat kFilterArrowRoom = 12.0f;
constexpr CGFloat kFilterArrowDrop = 3.0f;

// A section's header text: white, in the rows' font made bold (no font
// when the preferences name none that exists).
NSAttributeDictionary* CopySectionTextAttributes()
{
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    attributes->setForegroundColor(NSColor::whiteColor());
    if (TPreferenceHandler* prefs = TApplication::Prefs()) {
        CFRef<CFStringRef> family(CFStringCreateWithUTF8(prefs->GetStringValue(kFontFamilyPreference).c_str()));
        if (NSFont* font = NSFont::fontWithName(NSString::stringWithCFString(family.get()),
                                                prefs->GetIntegerValue(kFontSizePreference))) {
            QFont bold = font->qFont();
            bold.setBold(true);
            attributes->setFont(NSFont::fontWithQFont(bold));
        }
    }
    return attributes;
}

void AddSectionShape(CGContextRef context, CGRect rect)
{
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, rect, kCornerScale, kCornerScale, kSectionCornerRadius);
}

void DrawSection(CGContextRef context, const THUD::Placement::Section& placed, CFStringRef title,
                 const NSAttributeDictionary* attributes)
{
    const CGRect rect = placed.rect;
    const std::array<float, 4>& color = placed.section->color;
    CGContextSaveGState(context);
    CGContextSetShadow(context, CGSizeMake(3.0f, -3.0f), 5.0f);
    // The header band darker than the rows under it.
    CGContextSaveGState(context);
    CGContextClipToRect(context, CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, placed.headerHeight));
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.8f);
    AddSectionShape(context, rect);
    CGContextFillPath(context);
    CGContextRestoreGState(context);
    CGContextSetRGBFillColor(context, color[0], color[1], color[2], color[3]);
    AddSectionShape(context, rect);
    CGContextFillPath(context);
    // The sheen over the whole section, header and rows.
    if (CGImageRef gradient = HUDArtwork::Images().gradient) {
        CGContextSaveGState(context);
        AddSectionShape(context, rect);
        CGContextClip(context);
        CGContextSetAlpha(context, 0.6f);
        CanvasDrawImage(context, rect, gradient);
        CGContextRestoreGState(context);
    }
    CGContextSetLineWidth(context, 4.0f);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.2f);
    AddSectionShape(context, rect);
    CGContextStrokePath(context);
    CGContextClearShadow(context);

    CFRef<CFStringRef> cut(CopyTruncatedText(title, attributes, rect.size.width - 12.0f));
    const CGFloat width = NSStringDrawing::sizeWithAttributes(cut.get(), attributes).width + 1;
    const NSRect textRect = NSMakeRect(rect.origin.x + 6.0f, rect.origin.y + 3.0f, width, placed.headerHeight);
    NSAttributeDictionary* shadow = NSAttributeDictionary::newAttributes();
    if (NSFont* font = attributes->font())
        shadow->setFont(font);
    shadow->setForegroundColor(NSColor::blackColor());
    NSGraphicsContextOpenCGContext(context);
    NSStringDrawing::drawInRect(
        cut.get(), NSMakeRect(textRect.origin.x, textRect.origin.y + 1, textRect.size.width, textRect.size.height),
        shadow);
    NSStringDrawing::drawInRect(cut.get(), textRect, attributes);
    NSGraphicsContextCloseCGContext(context);
    shadow->release();
    CGContextRestoreGState(context);
}

// The name of the filter in effect: a number that is none of the six shows
// every row, so it reads "Show All".
CFStringRef CopyFilterName(SInt32 filter)
{
    const char* name = FilterHumanReadableString(filter);
    return CFStringCreateWithUTF8(name != nullptr ? name : FilterHumanReadableString(kFilterShowAll));
}

NSAttributeDictionary* CopyFilterAttributes(NSColor* color)
{
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    attributes->setFont(NSFont::boldSystemFontOfSize(kFilterFontSize));
    attributes->setForegroundColor(color);
    return attributes;
}

}  // namespace

const HUDArtwork& HUDArtwork::Images()
{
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
    return image != nullptr ? CGSizeMake(CGFloat(CGImageGetWidth(image)), CGFloat(CGImageGetHeight(image)))
                            : CGSizeMake(0, 0);
}

CGRect THUD::GetPanelRect() const
{
    const CGRect p = GetFrame();
    const CGSize close = HUDArtwork::SizeOf(HUDArtwork::Images().close);
    return CGRectMake(p.origin.x + close.width / 2, p.origin.y + close.height / 2,
                      p.size.width - close.width / 2 - kPanelInset, p.size.height - close.height / 2 - kPanelInset);
}

CGRect THUD::GetCloseRect() const
{
    const CGSize close = HUDArtwork::SizeOf(HUDArtwork::Images().close);
    return CGRectMake(GetFrame().origin.x, GetFrame().origin.y, close.width, close.height);
}

CGRect THUD::GetGrowRect() const
{
    const CGRect r = GetPanelRect();
    const CGSize grow = HUDArtwork::SizeOf(HUDArtwork::Images().growBox);
    return CGRectMake(r.origin.x + r.size.width - (kGrowBoxInset + grow.width),
                      r.origin.y + r.size.height - (kGrowBoxInset + grow.height), grow.width, grow.height);
}

void THUD::PlaceFilter(CGRect panel)
{
    CFRef<CFStringRef> name(CopyFilterName(filter_));
    NSAttributeDictionary* attributes = CopyFilterAttributes(NSColor::whiteColor());
    const NSSize size = NSStringDrawing::sizeWithAttributes(name.get(), attributes);
    attributes->release();
    filterRect_ = CGRectMake(panel.origin.x + kFilterInset, panel.origin.y + kFilterInset,
                             std::ceil(size.width) + kFilterArrowRoom, std::ceil(size.height));
}

const THUD::Placement& THUD::LayOut()
{
    placement_ = Placement{};
    const CGRect r = GetPanelRect();
    PlaceFilter(r);
    const TaskVisibility visibility = TaskVisibility::FromPreferences();
    NSAttributeDictionary* attributes = CopySectionTextAttributes();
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
        if (placed.rows.empty())
            continue;
        CFRef<CFStringRef> title(CFStringCreateWithUTF8(section.title));
        placed.headerHeight = CGContextGetTextSizeWithAttributes(title.get(), 2147483648.0f, attributes).height + 4.0f;
        const CGFloat top = y;
        y += placed.headerHeight;
        CGFloat rowTotal = 0;
        for (TTask* task : placed.rows) {
            const CGFloat rowHeight = task->GetRowHeight();
            task->SetFrame(CGRectMake(x, y, r.origin.x + r.size.width - (7.0f + x), rowHeight));
            y += rowHeight + kRowGap;
            rowTotal += rowHeight + kRowGap;
        }
        placed.rect = CGRectMake(x - 1.0f, top, r.origin.x + r.size.width - x + kListLeft - 14.0f,
                                 placed.headerHeight + rowTotal - kRowGap);
        height += placed.headerHeight + rowTotal;
        placement_.sections.push_back(std::move(placed));
    }
    attributes->release();
    height += 12.0f;
    if (placement_.sections.empty() && !tasks_.Rows().empty()) {
        placement_.noneShown = true;
        placement_.emptyTextRect = CGRectMake(x - 1.0f, y, r.size.width - 14.0f, kEmptyTextHeight);
        height += 8.0f + kEmptyTextHeight;
    }
    placement_.contentHeight = height;
    return placement_;
}

void THUD::HandleDraw(CGContextRef context)
{
    const CGRect panel = GetPanelRect();
    if (!(panel.size.width > 0) || !(panel.size.height > 0))
        return;
    CGContextSaveGState(context);
    DrawPanel(context, panel);
    DrawBoxes(context, panel);
    LayOut();
    DrawFilterMenu(context, panel);
    // With no row at all, the panel stays empty.
    if (!tasks_.Rows().empty())
        DrawList(context);
    CGContextRestoreGState(context);
}

void THUD::DrawPanel(CGContextRef context, CGRect panel)
{
    CGContextSaveGState(context);
    CGContextSetLineWidth(context, 6.0f);
    CGContextSetLineJoin(context, kCGLineJoinRound);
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
    NSStringDrawing::drawInRect(name.get(), NSMakeRect(r.origin.x, r.origin.y + 1, r.size.width, r.size.height),
                                shadow);
    NSStringDrawing::drawInRect(name.get(), NSMakeRect(r.origin.x, r.origin.y, r.size.width, r.size.height), white);
    NSGraphicsContextCloseCGContext(context);
    white->release();
    shadow->release();
    if (CGImageRef arrow = HUDArtwork::Images().popupArrow) {
        const CGSize size = HUDArtwork::SizeOf(arrow);
        CanvasDrawImage(
            context,
            CGRectMake(r.origin.x + r.size.width - size.width, r.origin.y + kFilterArrowDrop, size.width, size.height),
            arrow);
    }
}

void THUD::DrawList(CGContextRef context)
{
    NSAttributeDictionary* attributes = CopySectionTextAttributes();
    for (const Placement::Section& placed : placement_.sections) {
        CFRef<CFStringRef> title(CFStringCreateWithUTF8(placed.section->title));
        DrawSection(context, placed, title.get(), attributes);
        CGContextSaveGState(context);
        AddSectionShape(context, placed.rect);
        CGContextClip(context);
        for (TTask* task : placed.rows)
            task->Draw(task == pressedRow_, context);
        CGContextRestoreGState(context);
    }
    attributes->release();
    if (placement_.noneShown) {
        NSGraphicsContextOpenCGContext(context);
        CGContextDrawText(context, placement_.emptyTextRect, CFSTR("No Tasks Available"),
                          NSFont::boldSystemFontOfSize(14.0f), NSColor::whiteColor(), kCGTextOptionCentered);
        NSGraphicsContextCloseCGContext(context);
    }
}

}  // namespace helper
