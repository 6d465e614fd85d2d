#include "MainWindow.h"

#include "Daemon.h"
#include "Globals.h"
#include "HUD.h"
#include "StatusItem.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/SCCanvas.h>
#include <SpriteEngine/SCLayer.h>

#include <HIToolbox/WindowAvailability.h>

namespace helper {

BRINDLET_DEFINE_CLASS(TMainWindow, TWindow)

namespace {

// The canvas options of the HUD's canvas: contextual clicks from the
// mouse-down path, a destination rect that follows the view, and the
// system-wide mouse handler (the HUD follows the mouse while the helper is
// not the active program).
constexpr CanvasOptions kHUDCanvasOptions =
    kCanvasOptionContextualFromMouseDown | kCanvasOptionDestRectFollowsView | kCanvasOptionSystemMouseHandler;
static_assert(kHUDCanvasOptions == 0xE0);

// The canvas draws what it is asked to redraw, no more.
constexpr SInt32 kRedrawDirtyRects = 2;
constexpr double kFadeSeconds = 0.5;
constexpr CGFloat kCornerDistance = 32.0f;

}  // namespace

TMainWindow* TMainWindow::Create()
{
    TMainWindow* window = AllocateInstance<TMainWindow>();
    window->SetNibWindow("Window", TApplication::Current() != nullptr ? TApplication::Current()->GetNibRef() : nullptr);
    window->Initialize();
    return window;
}

void TMainWindow::Initialize()
{
    Inherited::Initialize();
    if (GetWindowRef() == nullptr)
        return;
    SetPreferences(TApplication::Prefs());
    SetPreferenceKey(kMainWindowPreferenceKey);

    Transparent();
    HIWindowChangeClass(GetWindowRef(), kUtilityWindowClass);
    HIWindowChangeAvailability(GetWindowRef(), kHIWindowExposeHidden, 0);
    SetTransitionDelay(kFadeSeconds);
    SetTransitionEffect(kWindowFadeTransitionEffect);
    SetTransitionAsync(true);

    MakeCanvas();
    if (canvas_ != nullptr) {
        layer_ = TSpriteLayer::Create(1, false);
        canvas_->AppendLayer(layer_);
        hud_ = THUD::Create(this, layer_);
        daemon_ = TDaemon::Create(hud_);
    }
    ObserveNotification(kApplicationQuittingNotification, BRINDLET_METHOD(TMainWindow, HandleApplicationQuitting));
    // A place kept for a screen that is no longer there is no place.
    if (!IsLayoutOnScreen() || !RestoreLayout())
        PlaceAtBottomRight();
    Show();
}

void TMainWindow::MakeCanvas()
{
    HIViewRef view = FindSubview("canvas");
    if (view == nullptr)
        return;
    HIRect frame{};
    HIViewGetFrame(view, &frame);
    canvas_ = TSpriteCanvas::Create(frame.size, kHUDCanvasOptions);
    canvas_->SetView(view);
    canvas_->SetRedrawMode(kRedrawDirtyRects);
    // The HUD is drawn when it asks to be, not at a frame rate.
    canvas_->SetPaused(true);
    canvas_->SetTracksMouseWhenInactive(true);
}

void TMainWindow::PlaceAtBottomRight()
{
    const CGRect area = TSpriteCanvas::ScreenPositioningBounds();
    CGRect frame = GetFrame();
    frame.origin.x = CGRectGetMinX(area) + area.size.width - (frame.size.width + kCornerDistance);
    frame.origin.y = CGRectGetMinY(area) + area.size.height - (frame.size.height + kCornerDistance);
    SetFrame(frame);
}

void TMainWindow::Deallocate()
{
    ReleaseObject(daemon_);
    // The HUD belongs to its layer, the layer to the canvas.
    hud_ = nullptr;
    ReleaseObject(layer_);
    ReleaseObject(canvas_);
    Inherited::Deallocate();
}

void TMainWindow::HandleShown(OSStatus&)
{
    if (daemon_ != nullptr)
        daemon_->Process();
    if (hud_ != nullptr)
        hud_->AutoHide();
    if (ApplicationStatusItem != nullptr)
        ApplicationStatusItem->UpdateToggleTitle(true);
}

void TMainWindow::HandleHidden(OSStatus&)
{
    if (hud_ != nullptr)
        hud_->AutoShow();
    if (ApplicationStatusItem != nullptr)
        ApplicationStatusItem->UpdateToggleTitle(false);
}

void TMainWindow::HandleBoundsChanged(OSStatus&)
{
    if (hud_ == nullptr || canvas_ == nullptr)
        return;
    const CGSize size = GetFrame().size;
    if (CGSizeEqualToSize(hud_->GetSize(), size))
        return;
    if (HIViewRef view = canvas_->GetView()) {
        const HIRect content = CGRectMake(0, 0, size.width, size.height);
        HIViewSetFrame(view, &content);
    }
    hud_->SetSize(size);
    canvas_->ProcessLoop();
}

void TMainWindow::HandleApplicationQuitting()
{
    ReleaseObject(daemon_);
    Remove();
}

}  // namespace helper
