#include "TCustomControlsUnit.h"

#include <Units/HIToolbox/HICommonThemes.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>

#include <cmath>

BRINDLET_DEFINE_CLASS(TGroupBox, TControl)
BRINDLET_DEFINE_CLASS(TCheckBox, TCheckBoxControl)
BRINDLET_DEFINE_CLASS(TBlackButton, TControl)
BRINDLET_DEFINE_CLASS(TPopupButton, TMenuControl)

namespace {

// The pop-up's right end holds its arrows; the item's image and text start
// this far in from the left.
constexpr CGFloat kPopupTextInset = 9;
constexpr CGFloat kPopupArrowsWidth = 22;
constexpr CGFloat kPopupImageGap = 4;
// The title of a check box starts this far after its image.
constexpr CGFloat kCheckBoxTitleGap = 4;

struct ControlArtwork {
    HIThemePushButtonImages black{};
    HIThemePushButtonImages popup{};
    CGImageRef radioButton = nullptr;
    CGImageRef check = nullptr;
};

// Loaded on first use, kept for the life of the program.
const ControlArtwork& Artwork()
{
    static ControlArtwork* artwork = nullptr;
    if (artwork == nullptr) {
        artwork = new ControlArtwork;
        artwork->black = HIThemeLoadPushButtonImages(ShortString("/Images/BlackButton"));
        artwork->popup = HIThemeLoadPushButtonImages(ShortString("Images/PopupButton"));
        artwork->radioButton = CGImageLoadFromResource("radio_button.png", "Images");
        artwork->check = CGImageLoadFromResource("check.png", "Images");
    }
    return *artwork;
}

CGSize PixelSize(CGImageRef image)
{
    return image != nullptr ? CGSizeMake(CGImageGetWidth(image), CGImageGetHeight(image)) : CGSizeMake(0, 0);
}

// The pane controls' titles: the small system font, white on a dark line.
void PaneTextInfo(CGFloat (&shadow)[4], CGFloat (&text)[4], HIThemeTextInfo& info)
{
    shadow[0] = shadow[1] = shadow[2] = 0;
    shadow[3] = 0.8f;
    text[0] = text[1] = text[2] = text[3] = 1;
    info.fontID = kThemeSmallSystemFont;
}

// A rectangle of `height` centred vertically in `rect`, on whole points.
CGRect CentredRow(CGRect rect, CGFloat x, CGSize size)
{
    return CGRectMake(x, std::floor(rect.origin.y + (rect.size.height - size.height) / 2), size.width, size.height);
}

}  // namespace

// ---- group boxes ----

void TGroupBox::DrawControl(CGContextRef context, CGRect bounds, OSStatus& result)
{
    const CGRect box = CGRectInset(bounds, 4, 4);
    CGContextSetLineWidth(context, 4);
    CGContextSetRGBStrokeColor(context, 1, 1, 1, 0.5f);
    CGContextStrokeRoundedRect(context, box, 8, 8);
    CGContextSetRGBFillColor(context, 1, 1, 1, 0.1f);
    CGContextFillRoundedRect(context, box, 8, 8);
    result = noErr;
}

// ---- check boxes ----

void TCheckBox::DrawControl(CGContextRef context, CGRect bounds, OSStatus& result)
{
    const ControlArtwork& artwork = Artwork();
    if (!IsEnabled())
        CGContextSetAlpha(context, kCustomControlDisabledAlpha);
    CGImageRef image = IsChecked() ? artwork.check : artwork.radioButton;
    const CGSize size = PixelSize(image);
    if (image != nullptr) {
        const CGRect placed = CentredRow(bounds, bounds.origin.x, size);
        HIViewDrawCGImage(context, &placed, image);
    }
    CGRect text = bounds;
    const CGFloat indent = size.width + kCheckBoxTitleGap;
    text.origin.x += indent;
    text.size.width -= indent;
    DrawText(context, CGRectOffset(text, 0, -1));
    result = noErr;
}

void TCheckBox::ChangeTextInfo(CGFloat (&shadow)[4], CGFloat (&text)[4], HIThemeTextInfo& info)
{
    PaneTextInfo(shadow, text, info);
    info.horizontalFlushness = kHIThemeTextHorizontalFlushLeft;
}

// ---- black buttons ----

void TBlackButton::DrawControl(CGContextRef context, CGRect bounds, OSStatus& result)
{
    if (!(IsEnabled() && IsActive()))
        CGContextSetAlpha(context, kCustomControlDisabledAlpha);
    const bool pressed = IsHilited() && IsEnabled() && IsActive();
    const ControlArtwork& artwork = Artwork();
    const CGFloat height = PixelSize(artwork.black.center).height;
    const CGRect button =
        height > 0 ? CentredRow(bounds, bounds.origin.x, CGSizeMake(bounds.size.width, height)) : bounds;
    HIThemeDrawPushButton(context, artwork.black, button, pressed);
    DrawText(context, CGRectOffset(button, 0, -1));
    result = noErr;
}

void TBlackButton::ChangeTextInfo(CGFloat (&shadow)[4], CGFloat (&text)[4], HIThemeTextInfo& info)
{
    PaneTextInfo(shadow, text, info);
    info.fontID = kThemeSmallEmphasizedSystemFont;
}

// ---- pop-up buttons ----

void TPopupButton::DrawControl(CGContextRef context, CGRect bounds, OSStatus& result)
{
    if (!IsEnabled())
        CGContextSetAlpha(context, kCustomControlDisabledAlpha);
    const bool pressed = IsHilited() && IsEnabled() && IsActive();
    const HIThemePushButtonImages& images = Artwork().popup;
    const CGFloat height = PixelSize(images.center).height;
    const CGRect button =
        height > 0 ? CentredRow(bounds, bounds.origin.x, CGSizeMake(bounds.size.width, height)) : bounds;
    HIThemeDrawPushButton(context, images, button, pressed);
    CGRect text = button;
    text.origin.x += kPopupTextInset;
    text.size.width -= kPopupTextInset + kPopupArrowsWidth;
    // The chosen item's picture (the flags of priorities, say) before its
    // text.
    if (CGImageRef image = GetImage()) {
        const CGSize size = PixelSize(image);
        const CGRect placed = CentredRow(button, text.origin.x, size);
        HIViewDrawCGImage(context, &placed, image);
        text.origin.x += size.width + kPopupImageGap;
        text.size.width -= size.width + kPopupImageGap;
    }
    if (text.size.width > 0)
        DrawText(context, CGRectOffset(text, 0, -1));
    result = noErr;
}

void TPopupButton::ChangeTextInfo(CGFloat (&shadow)[4], CGFloat (&text)[4], HIThemeTextInfo& info)
{
    PaneTextInfo(shadow, text, info);
    info.horizontalFlushness = kHIThemeTextHorizontalFlushLeft;
}

void InitializeTCustomControlsUnit()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    RegisterClass(TGroupBox::StaticClass());
    RegisterClass(TCheckBox::StaticClass());
    RegisterClass(TBlackButton::StaticClass());
    RegisterClass(TPopupButton::StaticClass());
}
