// How a sheet cell looks: the box (the selected box for the open sheet),
// the thumbnail on a dark ground (the sheet background for the open sheet)
// and the title under it; the mouse-down highlight and the close box. The
// cell draws into the strip's composite bitmap, whose space has its origin
// at the top-left with y growing downwards.
#include "USheetBrowser.h"
#include "USheetCell.h"

#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/HIToolbox/HICommonThemes.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CarbonCore/MacMemory.h>
#include <CoreFoundation/CFRef.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <cstdio>

namespace brindlet {

namespace {

constexpr CGFloat kContentInset = 8;
constexpr CGFloat kContentWidthLess = 23;
constexpr CGFloat kContentHeightLess = 26;
constexpr CGFloat kContentRadius = 12;
constexpr CGFloat kTitleSize = 12;

struct SheetCellArtwork {
    HITheme9PartImage box{};
    HITheme9PartImage selectedBox{};
    CGImageRef background = nullptr;
    CGImageRef close = nullptr;
};

const SheetCellArtwork& Artwork()
{
    // Loaded once, for the program's life.
    static const SheetCellArtwork artwork = [] {
        SheetCellArtwork loaded;
        loaded.box = HIThemeLoad9PartImage("/Images/SheetBox");
        loaded.selectedBox = HIThemeLoad9PartImage("/Images/SheetBox Selected");
        loaded.background = CGImageLoadFromResource("SheetBackground.png", "Images");
        loaded.close = CGImageLoadFromResource("close_sheet.png", "Images");
        return loaded;
    }();
    return artwork;
}

}  // namespace

NSAttributeDictionary* CopySheetTitleAttributes()
{
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    attributes->setFont(NSFont::boldSystemFontOfSize(kTitleSize));
    attributes->setForegroundColor(NSColor::whiteColor());
    return attributes;
}

// ---- frames ----

CGRect TSheetCell::BoxFrame() const
{
    return CGRectTruncate(CGRectOffset(cellFrame_, kSheetBoxOffset, kSheetBoxOffset));
}

CGRect TSheetCell::GetFrame() const
{
    return BoxFrame();
}

CGRect TSheetCell::GetContentFrame() const
{
    const CGRect box = BoxFrame();
    return CGRectTruncate(CGRectMake(box.origin.x + kContentInset, box.origin.y + kContentInset,
                                     box.size.width - kContentWidthLess, box.size.height - kContentHeightLess));
}

CGRect TSheetCell::GetTitleFrame() const
{
    return titleFrame_;
}

CGRect TSheetCell::GetTextFrame() const
{
    if (CGRectIsEmpty(titleFrame_))
        return titleFrame_;
    const CGFloat width = titleFrame_.size.width - kSheetTitleHeight;
    return CGRectMake(titleFrame_.origin.x + (titleFrame_.size.width - width) / 2, titleFrame_.origin.y - 4, width,
                      titleFrame_.size.height);
}

CGRect TSheetCell::GetEditingFrame() const
{
    const CGRect text = GetTextFrame();
    return CGRectOffset(CGRectMake(text.origin.x - 4, text.origin.y, text.size.width + 100, text.size.height), -1, 1);
}

CGRect TSheetCell::GetCloseFrame() const
{
    const CGImageRef close = Artwork().close;
    const CGSize size = close != nullptr ? CGImageGetSize(close) : CGSizeMake(18, 18);
    const CGRect box = BoxFrame();
    return CGRectMake(std::round(box.origin.x), std::round(box.origin.y), size.width, size.height);
}

CGFloat TSheetCell::GetMaximumTitleWidth() const
{
    return GetContentFrame().size.width - 4;
}

void TSheetCell::ComputeTitleFrame(CFStringRef text)
{
    if (text == nullptr || CFStringGetLength(text) == 0) {
        titleFrame_ = CGRectZero;
        return;
    }
    NSAttributeDictionary* attributes = CopySheetTitleAttributes();
    CGSize size = NSStringDrawing::sizeWithAttributes(text, attributes);
    attributes->release();
    if (!editing_)
        size.width = std::min(size.width, GetMaximumTitleWidth());
    size.width += 2 + kSheetTitleHeight;
    const CGRect content = GetContentFrame();
    const CGRect box = BoxFrame();
    const CGRect title = CGRectMake(box.origin.x + (box.size.width - size.width) / 2,
                                    CGRectGetMaxY(content) - size.height, size.width, size.height);
    titleFrame_ = CGRectTruncate(title);
}

// ---- drawing ----

std::string TSheetCell::FaceKey()
{
    char frame[96];
    std::snprintf(frame, sizeof frame, "%g %g %g %g %d %d %u ", cellFrame_.origin.x, cellFrame_.origin.y,
                  cellFrame_.size.width, cellFrame_.size.height, int(IsActive()), int(editing_), imageChanges_);
    return frame + GetName();
}

void TSheetCell::Draw(CGContextRef context)
{
    // The box's shadow reaches past the cell frame by the box offset.
    const CGRect area =
        CGRectTruncate(CGRectMake(cellFrame_.origin.x, cellFrame_.origin.y, cellFrame_.size.width + kSheetBoxOffset,
                                  cellFrame_.size.height + kSheetBoxOffset));
    const std::string key = FaceKey();
    if (face_ == nullptr || key != faceKey_) {
        CGImageRelease(face_);
        face_ = nullptr;
        faceKey_.clear();
        Ptr buffer = nullptr;
        if (CGContextRef cache = CanvasBitmapContextCreate(area.size, buffer)) {
            CanvasFillRectCopy(cache, CGRectMake(0, 0, area.size.width, area.size.height));
            CanvasFlipContext(cache, area.size.height);
            CGContextTranslateCTM(cache, -area.origin.x, -area.origin.y);
            DrawFace(cache);
            face_ = CGBitmapContextCreateImage(cache);
            faceKey_ = key;
            CGContextRelease(cache);
            DisposePtr(buffer);
        }
    }
    if (face_ != nullptr)
        CanvasDrawImage(context, area, face_);
    else
        DrawFace(context);
}

void TSheetCell::DrawFace(CGContextRef context)
{
    const SheetCellArtwork& art = Artwork();
    const bool active = IsActive();
    const CGRect box = BoxFrame();
    HIThemeDraw9PartImage(context, active ? art.selectedBox : art.box, box);
    contentFrame_ = GetContentFrame();

    CGContextSaveGState(context);
    CGContextAddRoundedRect(context, contentFrame_, kContentRadius, kContentRadius);
    CGContextClip(context);
    if (active && art.background != nullptr) {
        const CGSize size = CGImageGetSize(art.background);
        CanvasDrawImage(context, CGRectMake(cellFrame_.origin.x, cellFrame_.origin.y, size.width, size.height),
                        art.background);
    } else {
        CGContextSetAlpha(context, 0.6f);
        CGContextSetRGBFillColor(context, 0, 0, 0, 1);
        CGContextFillRect(context, contentFrame_);
        CGContextSetAlpha(context, 1);
    }
    if (image_ != nullptr) {
        CanvasDrawImage(context,
                        CGRectMake(contentFrame_.origin.x, contentFrame_.origin.y, contentFrame_.size.width,
                                   contentFrame_.size.height - kSheetTitleHeight),
                        image_);
    }
    CGContextRestoreGState(context);

    const CFRef<CFStringRef> name(editing_ ? TEditSession::CopyString() : CopyDisplayName());
    ComputeTitleFrame(name.get());
    if (editing_ || name.get() == nullptr)
        return;
    NSAttributeDictionary* attributes = CopySheetTitleAttributes();
    NSString* shown = NSStringUtilities::stringByTruncating(NSString::stringWithCFString(name.get()),
                                                            attributes->font(), GetMaximumTitleWidth());
    const CGRect text = GetTextFrame();
    NSGraphicsContextOpenCGContext(context);
    // Engraved: a faint dark copy one point below, the white title over it.
    attributes->setForegroundColor(NSColor::colorWithCalibratedWhite(0, 0.2));
    CGContextDrawTextBox(context, CGRectOffset(text, 0, 1), shown->cfString(), attributes);
    attributes->setForegroundColor(NSColor::whiteColor());
    CGContextDrawTextBox(context, text, shown->cfString(), attributes);
    NSGraphicsContextCloseCGContext(context);
    attributes->release();
}

void TSheetCell::DrawSelectionHilite(CGContextRef context)
{
    const SheetCellArtwork& art = Artwork();
    CGContextSaveGState(context);
    CGContextSetBlendMode(context, kCGBlendModeDifference);
    CGContextSetAlpha(context, 0.9f);
    HIThemeDraw9PartImage(context, art.box, BoxFrame());
    CGContextRestoreGState(context);
    if (image_ == nullptr)
        return;
    const CGRect content = GetContentFrame();
    CGContextSaveGState(context);
    CGContextSetBlendMode(context, kCGBlendModeColorBurn);
    CGContextAddRoundedRect(context, content, kContentRadius, kContentRadius);
    CGContextClip(context);
    CanvasDrawImage(
        context,
        CGRectMake(content.origin.x, content.origin.y, content.size.width, content.size.height - kSheetTitleHeight),
        image_);
    CGContextRestoreGState(context);
}

void TSheetCell::DrawHoverHilite(CGContextRef context)
{
    if (CGImageRef close = Artwork().close)
        CanvasDrawImage(context, GetCloseFrame(), close);
}

void TSheetCell::MouseDown(CGPoint point, UInt32, SInt32 clickCount, OSStatus& result)
{
    if (clickCount == 2 && CGRectContainsPoint(titleFrame_, point)) {
        EditName();
        result = noErr;
    }
}

}  // namespace brindlet
