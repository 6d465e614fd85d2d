#include "CustomInterface.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TCustomControlsUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>

#include <CoreImage/CIFilter.h>
#include <Foundation/NSObject.h>
#include <HIToolbox/HIView.h>
#include <HIToolbox/MacWindows.h>
#include <HIToolbox/WindowAvailability.h>
#include <Support/Diagnostics.h>

#include <chrono>
#include <cmath>
#include <string>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TFloatingWindowPane, TCanvasPane)
BRINDLET_DEFINE_CLASS(TContextualWindowPane, TFloatingWindowPane)

namespace {

// The frame is drawn this far up in the pane, so that its shadow, cast
// down and to the right, stays inside the pane.
constexpr CGFloat kFrameLift = 10;
// The blurred copy lies inside the frame's body: this far in, with corners
// of this radius.
constexpr CGFloat kBackdropInset = 13;
constexpr CGFloat kBackdropRadius = 12;
// An arrow is drawn only this far from the frame's top and bottom, where
// the frame's corners are straight enough to meet it.
constexpr CGFloat kArrowClearance = 22;

PaneArtwork* gArtwork = nullptr;
TContextualWindowPane* gSharedContextualPane = nullptr;

CGSize PixelSize(CGImageRef image)
{
    return image != nullptr ? CGSizeMake(CGImageGetWidth(image), CGImageGetHeight(image)) : CGSizeZero;
}

void LoadArtwork()
{
    gArtwork = new PaneArtwork;
    gArtwork->frame = HIThemeLoad9PartImage(ShortString("/Images/ContextualWindowFrame"));
    gArtwork->label = HIThemeLoad3PartImage(ShortString("/Images/Label"));
    const char* arrows[] = {"left.png", "right.png", "up.png", "down.png"};
    for (int i = 0; i < 4; ++i)
        gArtwork->arrows[i] = CGImageLoadFromResource(arrows[i], "/Images/ContextualWindowFrame/Arrows");
}

void CloseSharedContextualPane()
{
    TContextualWindowPane::CloseActive();
}

void DrawLabelBackgroundProc(CGContextRef context, CGRect rect)
{
    DrawLabelBackground(context, rect);
}

}  // namespace

const PaneArtwork& GetPaneArtwork()
{
    if (gArtwork == nullptr)
        LoadArtwork();
    return *gArtwork;
}

// ---- floating panes ----

void TFloatingWindowPane::Initialize()
{
    Inherited::Initialize();
    blurBackground_ = true;
    // A pane takes the user's attention: what was being typed is kept first.
    TEditSession::StopEditing();
    Center(false);
    const MethodCode invalidate = BRINDLET_METHOD(TFloatingWindowPane, HandleBackgroundInvalidated);
    ObserveNotification(kFloatingPaneScreenChangedNotification, invalidate);
    // The displays changed under the pane too.
    ObserveNotification(kMonitorsChangedNotification, invalidate);
    ObserveNotification(kApplicationActivatedNotification, invalidate);
    ObserveNotification(kApplicationDeactivatedNotification, invalidate);
}

void TFloatingWindowPane::Deallocate()
{
    if (backgroundImage_ != nullptr)
        backgroundImage_->release();
    backgroundImage_ = nullptr;
    ForgetDesktopPicture();
    Inherited::Deallocate();
}

void TFloatingWindowPane::SetSize(CGSize size)
{
    SetViewSize(size);
    AlignWithTarget();
    InvalidateScreenBackground();
}

void TFloatingWindowPane::AlignWithTarget()
{
    TSpriteCanvas* canvas = GetCanvas();
    if (canvas == nullptr)
        return;
    const CGRect area = CGRectInset(canvas->ConvertRectFromScreen(TSpriteCanvas::ScreenPositioningBounds()),
                                    kFloatingPaneScreenInset, kFloatingPaneScreenInset);
    const CGFloat y = CGRectGetMidY(targetFrame_) - viewSize_.height / 2;
    CGFloat x = CGRectGetMaxX(targetFrame_) + kFloatingPaneMargin;
    CGRect frame = CGRectIntegral(
        CGRectInset(CGRectMake(x, y, viewSize_.width, viewSize_.height), -kFloatingPaneMargin, -kFloatingPaneMargin));
    arrowEdge_ = kPaneArrowLeft;
    if (CGRectGetMaxX(frame) > CGRectGetMaxX(area)) {
        x = CGRectGetMinX(targetFrame_) - kFloatingPaneMargin - viewSize_.width;
        frame.origin.x = std::floor(x - kFloatingPaneMargin);
        arrowEdge_ = kPaneArrowRight;
    }
    // Kept inside the area from above and below (the top wins on a screen
    // too short for the pane).
    if (CGRectGetMaxY(frame) > CGRectGetMaxY(area))
        frame.origin.y = CGRectGetMaxY(area) - frame.size.height;
    if (CGRectGetMinY(frame) < CGRectGetMinY(area))
        frame.origin.y = CGRectGetMinY(area);
    SetFrame(CGRectIntegral(frame));
}

void TFloatingWindowPane::InvalidateScreenBackground()
{
    if (backgroundImage_ != nullptr)
        backgroundImage_->release();
    backgroundImage_ = nullptr;
    ForgetDesktopPicture();
    SetNeedsDisplay();
}

CGRect TFloatingWindowPane::PaneToGlobal(CGRect rect)
{
    ControlRef view = GetView();
    WindowRef window = view != nullptr ? HIViewGetWindow(view) : nullptr;
    if (window == nullptr)
        return CGRectNull;
    HIViewConvertRect(&rect, view, nullptr);
    HIRect content = CGRectZero;
    HIWindowGetBounds(window, kWindowContentRgn, &content);
    return CGRectOffset(rect, content.origin.x, content.origin.y);
}

CGRect TFloatingWindowPane::DesktopRect()
{
    // The pane's bounds and its frame, drawn up to 10 above them.
    CGRect bounds = GetBounds();
    bounds.origin.y -= kFrameLift;
    bounds.size.height += kFrameLift;
    return bounds;
}

void TFloatingWindowPane::TakeDesktopPicture()
{
    ForgetDesktopPicture();
    if (HIDesktopIsComposited())
        return;
    const CGRect area = CGRectIntegral(PaneToGlobal(DesktopRect()));
    if (CGRectIsNull(area) || CGRectIsEmpty(area))
        return;
    desktop_ = HIDesktopCopyRootPicture(area);
}

void TFloatingWindowPane::ForgetDesktopPicture()
{
    if (desktop_ != nullptr)
        CGImageRelease(desktop_);
    desktop_ = nullptr;
}

void TFloatingWindowPane::HandleBackgroundInvalidated(TDictionary*)
{
    InvalidateScreenBackground();
}

void TFloatingWindowPane::PostScreenChanged()
{
    PostNotification(kFloatingPaneScreenChangedNotification);
}

CGImageRef TFloatingWindowPane::CopyCanvasCapture(CGRect rect)
{
    TSpriteCanvas* canvas = GetCanvas();
    if (canvas == nullptr)
        return nullptr;
    rect = CGRectIntegral(rect);
    const CGRect area = CGRectIntersection(rect, canvas->GetViewRect());
    if (CGRectIsEmpty(area))
        return nullptr;
    Ptr buffer = nullptr;
    CGContextRef bitmap = CanvasBitmapContextCreate(rect.size, buffer);
    if (bitmap == nullptr)
        return nullptr;
    CanvasFillRectCopy(bitmap, CGRectMake(0, 0, rect.size.width, rect.size.height));
    CanvasFlipContext(bitmap, rect.size.height);
    CGContextTranslateCTM(bitmap, -rect.origin.x, -rect.origin.y);
    CGContextClipToRect(bitmap, area);
    // The canvas draws into the bitmap as into its view: the desktop's
    // picture under the cards too, which a copy of the canvas for a
    // thumbnail leaves out.
    const CGContextRef savedContext = canvas->GetContext();
    const CGRect savedArea = canvas->GetPaintArea();
    canvas->SetContext(bitmap);
    // Only the sprites over the area are drawn: the open pane's lock (every
    // sprite dirty) would draw every card of the screen into the corner.
    canvas->SetPaintArea(area);
    const bool lock = canvas->SetLockDirtyRects(false);
    // Without a compositing manager the desktop's picture lies under what
    // the canvas draws, as the user sees it: it is blurred with the cards.
    if (desktop_ != nullptr) {
        const CGRect under = ConvertRectToCanvas(DesktopRect());
        HIViewDrawCGImage(bitmap, &under, desktop_);
    }
    try {
        CGContextSaveGState(bitmap);
        canvas->HandleDraw(canvas->GetViewRect(), bitmap);
        CGContextRestoreGState(bitmap);
    } catch (...) {
        Diagnostics::ReportException(std::string(ClassName()) + ".CopyCanvasCapture");
    }
    canvas->SetLockDirtyRects(lock);
    canvas->SetPaintArea(savedArea);
    canvas->SetContext(savedContext);
    CGImageRef image = CGBitmapContextCreateImage(bitmap);
    CGContextRelease(bitmap);
    DisposePtr(buffer);
    return image;
}

void TFloatingWindowPane::BuildBackground(CGRect rect)
{
    const auto start = std::chrono::steady_clock::now();
    TakeDesktopPicture();
    backgroundArea_ = CGRectIntegral(ConvertRectToCanvas(rect));
    CGImageRef capture = CopyCanvasCapture(backgroundArea_);
    if (capture == nullptr)
        return;
    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    if (CIFilter* blur = CIFilter::filterWithName("CIGaussianBlur")) {
        blur->setDefaults();
        blur->setValue(kCIInputImageKey, CIImage::imageWithCGImage(capture));
        blur->setValue(kCIInputRadiusKey, kFloatingPaneBlurRadius);
        if (CIImage* output = blur->outputImage()) {
            output->retain();
            backgroundImage_ = output;
        }
    }
    pool->release();
    CGImageRelease(capture);
    lastBackgroundTime_ =
        UInt32(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

CGRect TFloatingWindowPane::GetArrowRect(CGRect rect)
{
    if (!hasArrows_ || arrowEdge_ < kPaneArrowLeft || arrowEdge_ > kPaneArrowDown)
        return CGRectZero;
    CGImageRef image = GetPaneArtwork().arrows[arrowEdge_ - 1];
    const CGSize size = PixelSize(image);
    if (image == nullptr)
        return CGRectZero;
    const CGRect target = ConvertRectFromCanvas(targetFrame_);
    CGRect arrow = CGRectZero;
    switch (arrowEdge_) {
    case kPaneArrowLeft:
    case kPaneArrowRight: {
        const CGFloat x = arrowEdge_ == kPaneArrowLeft ? CGRectGetMinX(rect) : CGRectGetMaxX(rect) - size.width;
        arrow = CGRectIntegral(CGRectMake(x, CGRectGetMidY(target) - size.height / 2, size.width, size.height));
        if (CGRectGetMinY(arrow) < CGRectGetMinY(rect) + kArrowClearance ||
            CGRectGetMaxY(arrow) > CGRectGetMaxY(rect) - kArrowClearance)
            return CGRectZero;
        break;
    }
    default: {
        // The up and down arrows stand over the target's middle.
        const CGFloat y = arrowEdge_ == kPaneArrowUp ? CGRectGetMinY(rect) : CGRectGetMaxY(rect) - size.height;
        arrow = CGRectIntegral(CGRectMake(CGRectGetMidX(target) - size.width / 2, y, size.width, size.height));
        if (CGRectGetMinX(arrow) < CGRectGetMinX(rect) + kArrowClearance ||
            CGRectGetMaxX(arrow) > CGRectGetMaxX(rect) - kArrowClearance)
            return CGRectZero;
        break;
    }
    }
    return arrow;
}

void TFloatingWindowPane::DrawBackground(CGRect rect, CGContextRef context, OSStatus& result)
{
    if (!blurBackground_)
        return;
    const CGRect drawn = CGRectOffset(rect, 0, -kFrameLift);
    // Moved since its background was made: made again where it stands.
    if (backgroundImage_ != nullptr &&
        !CGRectEqualToRect(CGRectIntegral(ConvertRectToCanvas(drawn)), backgroundArea_)) {
        backgroundImage_->release();
        backgroundImage_ = nullptr;
    }
    if (backgroundImage_ == nullptr)
        BuildBackground(drawn);
    // Without a compositing manager the window's translucent pixels would
    // show on black: the desktop's picture goes under what the canvas drew
    // beneath the pane, and the pane is drawn over both.
    if (desktop_ != nullptr) {
        CGContextSaveGState(context);
        CGContextSetBlendMode(context, kCGBlendModeDestinationOver);
        const CGRect under = DesktopRect();
        HIViewDrawCGImage(context, &under, desktop_);
        CGContextRestoreGState(context);
    }
    if (backgroundImage_ != nullptr) {
        CGContextSaveGState(context);
        CGContextAddRoundedRect(context, CGRectInset(drawn, kBackdropInset, kBackdropInset), kBackdropRadius,
                                kBackdropRadius);
        CGContextClip(context);
        const CGSize size = CGSizeMake(std::round(drawn.size.width), std::round(drawn.size.height));
        CGContextDrawCIImage(context, drawn.origin, CGRectMake(0, 0, size.width, size.height), backgroundImage_);
        CGContextRestoreGState(context);
    }
    const PaneArtwork& artwork = GetPaneArtwork();
    CGContextSaveGState(context);
    CGContextSetShadow(context, CGSizeMake(5, -5), 5);
    CGContextBeginTransparencyLayer(context, nullptr);
    HIThemeDrawSquareButton(context, artwork.frame, drawn);
    const CGRect arrow = GetArrowRect(drawn);
    if (!CGRectIsEmpty(arrow)) {
        CGContextClearRect(context, arrow);
        HIViewDrawCGImage(context, &arrow, artwork.arrows[arrowEdge_ - 1]);
    }
    CGContextEndTransparencyLayer(context);
    CGContextRestoreGState(context);
    result = noErr;
}

// ---- contextual panes ----

void TContextualWindowPane::Initialize()
{
    Inherited::Initialize();
    // The new pane announced itself as it opened, which closed the open
    // one; one held elsewhere is closed all the same.
    if (TContextualWindowPane* open = gSharedContextualPane; open != nullptr && open != this) {
        gSharedContextualPane = nullptr;
        open->Close();
    }
    gSharedContextualPane = this;
}

void TContextualWindowPane::Deallocate()
{
    if (gSharedContextualPane == this)
        gSharedContextualPane = nullptr;
    Inherited::Deallocate();
}

void TContextualWindowPane::Close()
{
    if (gSharedContextualPane == this)
        gSharedContextualPane = nullptr;
    Inherited::Close();
}

void TContextualWindowPane::LostFocus(UInt32 reason)
{
    if (reason == 1)
        Close();
}

TContextualWindowPane* TContextualWindowPane::SharedWindow()
{
    return gSharedContextualPane;
}

void TContextualWindowPane::CloseActive()
{
    if (TContextualWindowPane* open = gSharedContextualPane)
        open->Close();
}

// ---- the label background ----

CGFloat LabelHeight()
{
    const HITheme3PartImage& label = GetPaneArtwork().label;
    CGImageRef image = label.center != nullptr ? label.center : label.left;
    return image != nullptr ? CGFloat(CGImageGetHeight(image)) : 0;
}

void DrawLabelBackground(CGContextRef context, CGRect rect)
{
    rect.size.height = LabelHeight();
    HIThemeDraw3PartImage(context, GetPaneArtwork().label, rect);
}

// ---- the unit ----

void InitializeCustomInterfaceUnit()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    GetPaneArtwork();
    RegisterClass(TFloatingWindowPane::StaticClass());
    RegisterClass(TContextualWindowPane::StaticClass());
    InitializeTCustomControlsUnit();
    CardServices::SetLabelBackgroundProc(&DrawLabelBackgroundProc);
    CardServices::SetCloseContextualPaneProc(&CloseSharedContextualPane);
}

}  // namespace brindlet
