/*
 * Runs a sprite canvas. A Carbon event-loop timer calls CanvasEventLoop about every 1/60 s, and
 * that calls RunFrame. RunFrame applies the frame-rate gate, calls HandleProcessLoop, lets each
 * unpaused layer Process, and then asks the layers to mark their dirty rects for display. The
 * view's draw pass calls Draw, which sends the context through HandleDraw to the visible layers
 * and then clears each layer's displayed dirty rects. ProcessLoop, SetNeedsProcessLoop and
 * CopyImage run frames outside the timer, while inProcessLoop_, processingBeforeDraw_,
 * dirtyRectsLocked_ and paintArea_ decide reentry and what counts as dirty.
 */
#include "SCCanvas.h"

#include <SpriteEngine/SCLayer.h>
#include <SpriteEngine/SCSprite.h>

#include <Units/Classes/TObjectRef.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSScreen.h>
#include <CarbonCore/DriverServices.h>
#include <CarbonCore/MacMemory.h>
#include <Support/Diagnostics.h>

#include <QCursor>

#include <charconv>
#include <cmath>
#include <string>

BRINDLET_DEFINE_CLASS(TSpriteCanvas, TSpriteCanvasProtocol)

TSpriteCanvas* TSpriteCanvas::ActiveCanvas = nullptr;

namespace {

// Answers the low 32 bits of the microsecond counter. It wraps about every 71.6 minutes, but an
// unsigned difference of two readings stays right across a single wrap, as processTime relies on.
UInt32 LowMicroseconds()
{
    UnsignedWide now;
    Microseconds(&now);
    return now.lo;
}

// Casts the array's element with no check, so every entry of layers_ must be a layer, as
// AppendLayer puts them.
TSpriteLayer* LayerAt(TArray* layers, SInt32 index)
{
    return static_cast<TSpriteLayer*>(layers->GetValue(index));
}

// The layers as they are now, each held for the walk: a hook may append
// layers or let the canvas go.
std::vector<TObjectRef<TSpriteLayer>> HeldLayers(TArray* layers)
{
    // A null array gives an empty snapshot. Layers appended while the walk runs are not seen until
    // the next walk.
    std::vector<TObjectRef<TSpriteLayer>> held;
    if (layers == nullptr)
        return held;
    for (SInt32 i = 0; i < layers->Count(); ++i)
        held.push_back(TObjectRef<TSpriteLayer>::Retain(LayerAt(layers, i)));
    return held;
}

// A reference for the length of a call to a sprite, unless the sprite is
// already being freed (its count has reached 0).
TObjectRef<TSprite> HoldSprite(TSpriteProtocol* sprite)
{
    // A sprite whose count is already below 1 is not retained again. The caller then gets an empty
    // reference and calls the sprite unheld.
    if (sprite == nullptr || sprite->GetRetainCount() < 1)
        return nullptr;
    return TObjectRef<TSprite>::Retain(static_cast<TSprite*>(sprite));
}

// The screens hand out autoreleased objects.
class ScopedPool {
public:
    // Everything the screen calls autorelease in this scope is drained when the pool goes out of
    // scope, including on an early return.
    ScopedPool() : pool_(NSAutoreleasePool::newPool()) {}
    ~ScopedPool() { pool_->drain(); }
    ScopedPool(const ScopedPool&) = delete;
    ScopedPool& operator=(const ScopedPool&) = delete;

private:
    NSAutoreleasePool* pool_;
};

std::string FloatText(CGFloat value)
{
    char buffer[32];
    // std::to_chars writes the shortest text that reads back as the same value, for example 1.5 as
    // "1.5" and 2.0 as "2". The 32 bytes hold any double this way.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

}  // namespace

void CanvasEventLoop(EventLoopTimerRef, void* userData)
{
    // userData is the canvas that Initialize handed to InstallEventLoopTimer.
    auto* canvas = static_cast<TSpriteCanvas*>(userData);
    // Keeps the canvas alive for the frame, because a hook may release it. No exception leaves the
    // timer callback: it is reported under the canvas's class name.
    const auto hold = TObjectRef<TSpriteCanvas>::Retain(canvas);
    try {
        canvas->RunFrame();
    } catch (...) {
        canvas->inProcessLoop_ = false;
        Diagnostics::ReportException(std::string(canvas->ClassName()) + ".CanvasEventLoop");
    }
}

// Fires once for SetNeedsProcessLoop, whose timer has no repeat interval.
void CanvasProcessLoopTimer(EventLoopTimerRef timer, void* userData)
{
    auto* canvas = static_cast<TSpriteCanvas*>(userData);
    const auto hold = TObjectRef<TSpriteCanvas>::Retain(canvas);
    // Clears the field first so that RemoveProcessLoopTimer inside ProcessLoop does not remove
    // this timer as well. The timer is removed only once, at the end of this function.
    if (canvas->processLoopTimer_ == timer)
        canvas->processLoopTimer_ = nullptr;
    try {
        canvas->ProcessLoop();
    } catch (...) {
        Diagnostics::ReportException(std::string(canvas->ClassName()) + ".ProcessLoop");
    }
    RemoveEventLoopTimer(timer);
}

// ---- life cycle ----

TSpriteCanvas* TSpriteCanvas::Create(CGSize size, CanvasOptions options)
{
    // SetUpCanvas fills options_ and the two rects before Initialize. Initialize leaves those
    // fields alone, so the size given here stands.
    TSpriteCanvas* canvas = Allocate();
    canvas->SetUpCanvas(size, options);
    canvas->Initialize();
    return canvas;
}

void TSpriteCanvas::SetUpCanvas(CGSize size, CanvasOptions options)
{
    options_ = options;
    viewRect_ = CGRectMake(0, 0, size.width, size.height);
    destRect_ = viewRect_;
}

void TSpriteCanvas::Initialize()
{
    // Only fills what is still empty: layers_ and the frame timer are created once, so a second
    // Initialize does not install a second timer.
    Inherited::Initialize();
    reservedWord_ = 32;
    zoomFactor_ = 1.0f;
    if (layers_ == nullptr)
        layers_ = TObjectArray::Create();
    frameRate_ = 60;
    inputEnabled_ = true;
    paused_ = false;
    redrawMode_ = 1;
    lastFrameTicks_ = TickCount();
    timerInterval_ = 1.0 / 60.0;
    if (frameTimer_ == nullptr)
        InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, timerInterval_, CanvasEventLoop, this, &frameTimer_);
}

void TSpriteCanvas::Deallocate()
{
    // Timers go first, so no callback can reach a half-freed canvas.
    if (frameTimer_ != nullptr) {
        RemoveEventLoopTimer(frameTimer_);
        frameTimer_ = nullptr;
    }
    RemoveProcessLoopTimer();
    if (ActiveCanvas == this)
        ActiveCanvas = nullptr;
    // Layers or sprites that outlive the canvas must not call back into it.
    cursor_ = CanvasCursor();
    if (layers_ != nullptr) {
        for (SInt32 i = 0; i < layers_->Count(); ++i)
            LayerAt(layers_, i)->ForgetCanvas();
    }
    ReleaseObject(layers_);
    if (view_ != nullptr && IsValidControlHandle(view_)) {
        // Removes the view's canvas property only when it still points at this canvas. A view that
        // has since been bound to another canvas keeps its binding.
        TSpriteCanvas* bound = nullptr;
        if (GetControlProperty(view_, kCanvasPropertyCreator, kCanvasPropertyData, sizeof(bound), nullptr, &bound) ==
                noErr &&
            bound == this)
            RemoveControlProperty(view_, kCanvasPropertyCreator, kCanvasPropertyData);
    }
    Inherited::Deallocate();
}

void TSpriteCanvas::SetView(ControlRef view)
{
    view_ = view;
    if (view == nullptr)
        return;
    TSpriteCanvas* self = this;
    // Stores this canvas's pointer on the control, which Deallocate later checks before removing
    // it.
    SetControlProperty(view, kCanvasPropertyCreator, kCanvasPropertyData, sizeof(self), &self);
    TObject* viewObject = nullptr;
    // The view's object, when live and a canvas view, is told its canvas. Other objects stored
    // under that property are left alone.
    if (GetControlProperty(view, kCanvasPropertyCreator, kCanvasPropertyView, sizeof(viewObject), nullptr,
                           &viewObject) == noErr &&
        TObject::IsLiveObject(viewObject)) {
        if (auto* canvasView = dynamic_cast<TSpriteCanvasViewProtocol*>(viewObject))
            canvasView->SetCanvas(this);
    }
}

// ---- layers and redisplay ----

void TSpriteCanvas::AppendLayer(TSpriteLayerProtocol* layer)
{
    if (layer == nullptr)
        return;
    // The layer learns its canvas before it joins the array, so it is set up for the first frame
    // it sees. A null layer is ignored.
    layer->SetCanvas(this);
    layers_->AppendValue(layer);
}

void TSpriteCanvas::AppendDirtyRect(CGRect rect)
{
    // Every layer gets the same rect, visible or not.
    for (SInt32 i = 0; i < layers_->Count(); ++i)
        LayerAt(layers_, i)->AppendDirtyRect(rect);
}

bool TSpriteCanvas::IsDirty()
{
    // Unlike IsRectDirty, this counts hidden layers too.
    for (SInt32 i = 0; i < layers_->Count(); ++i) {
        if (LayerAt(layers_, i)->GetDirtyRectCount() > 0)
            return true;
    }
    return false;
}

bool TSpriteCanvas::IsRectDirty(CGRect rect)
{
    // Checked in order: lock, then paint area, then the layers, so a lock makes every rect dirty
    // even during a paint.
    if (dirtyRectsLocked_)
        return true;
    // While the view paints, what it paints is what must be drawn.
    if (!CGRectIsNull(paintArea_))
        return CGRectIntersectsRect(rect, paintArea_);
    for (SInt32 i = 0; i < layers_->Count(); ++i) {
        TSpriteLayer* layer = LayerAt(layers_, i);
        if (layer->IsVisible() && layer->IsRectDirty(rect))
            return true;
    }
    return false;
}

bool TSpriteCanvas::SetLockDirtyRects(bool lock)
{
    // Returns the old value so a caller can nest locks and put back exactly what it found, as
    // CopyImage does.
    const bool previous = dirtyRectsLocked_;
    dirtyRectsLocked_ = lock;
    return previous;
}

void TSpriteCanvas::SetNeedsDisplay()
{
    // Marks the whole view rect dirty on every layer, then has each layer send its dirty rects to
    // the view.
    AppendDirtyRect(GetViewRect());
    SetNeedsDisplayInDirtyRects();
}

void TSpriteCanvas::SetNeedsDisplayInRect(CGRect rect)
{
    AppendDirtyRect(rect);
    SetNeedsDisplayInDirtyRects();
}

void TSpriteCanvas::SetNeedsDisplayInDirtyRects()
{
    for (SInt32 i = 0; i < layers_->Count(); ++i)
        LayerAt(layers_, i)->SetNeedsDisplayInDirtyRects();
}

void TSpriteCanvas::SetVisible(bool visible)
{
    // Showing or hiding the view also marks the whole view rect dirty.
    HIViewSetVisible(view_, visible);
    SetNeedsDisplay();
}

void TSpriteCanvas::FlushUpdates(CGRect rect)
{
    // Passes true, so the given rect of the view is marked for redisplay.
    HIViewSetNeedsDisplayInRect(GetView(), &rect, true);
}

bool TSpriteCanvas::IsVisible()
{
    return HIViewIsVisible(GetView());
}

bool TSpriteCanvas::IsRunning()
{
    // timerInterval_ is 1/60 after Initialize, so the answer here follows the pause flag alone.
    return timerInterval_ != 0 && !IsPaused();
}

WindowRef TSpriteCanvas::GetWindow()
{
    return HIViewGetWindow(GetView());
}

void TSpriteCanvas::SetScrollBars(ControlRef horizontal, ControlRef vertical)
{
    horizontalScrollBar_ = horizontal;
    verticalScrollBar_ = vertical;
}

// ---- the frame loop ----

void TSpriteCanvas::RunFrame(bool requested)
{
    // No view or a paused canvas means no frame. A hidden view means no frame unless
    // kCanvasOptionProcessWhenHidden is set.
    if (view_ == nullptr || IsPaused())
        return;
    if (!IsVisible() && (options_ & kCanvasOptionProcessWhenHidden) == 0)
        return;
    // Example: at a rate of 30 with lastFrameTicks_ 100, the bound is 101. Tick 101 is not due and
    // runs only if some layer is dirty, while tick 102 is due. At a rate of 60 the bound equals
    // last, so every new tick is due.
    const UInt32 now = TickCount();
    // Due when now > last + (60 / rate - 1); a rate of 0 makes the bound
    // infinite, and such a canvas processes at every tick below.
    const bool due = frameRate_ != 0 && static_cast<long double>(now) >
                                            static_cast<long double>(lastFrameTicks_) + (60.0L / frameRate_ - 1.0L);
    // The rate gates the timer's ticks; a frame asked for runs now, or a
    // sprite that came since the last frame would wait for a tick that a
    // paused canvas never has.
    if (!requested && !due && !(frameRate_ == 0 || IsDirty()))
        return;
    // Once 60 ticks have passed since windowStart, the window restarts at now and the count is
    // cleared.
    ++statistics_.frameCount;
    lastFrameTicks_ = now;
    if (now >= statistics_.windowStart + 60) {
        statistics_.windowStart = now;
        statistics_.frameCount = 0;
    }
    inProcessLoop_ = true;
    // Clears inProcessLoop_ on every exit from the frame, including an exception from a hook or a
    // layer.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inProcessLoop_};
    HandleProcessLoop();
    // Mode 1 becomes 2 after the first frame. Mode 2 later sends only the dirty rects and mode 3
    // the whole view, while other values request nothing here.
    if (redrawMode_ == 1)
        redrawMode_ = 2;
    statistics_.processStart = LowMicroseconds();
    // Walks a held snapshot, so a Process that appends layers or drops the canvas does not disturb
    // the loop.
    for (const auto& layer : HeldLayers(layers_)) {
        if (!layer->IsPaused())
            layer->Process();
    }
    statistics_.processTime = LowMicroseconds() - statistics_.processStart;
    // The display request comes after the layers moved their sprites, so
    // that it covers what this frame changed: a paused canvas runs its one
    // frame on request, and no later frame would hand those rects to the
    // view. A frame run inside the draw needs none: the draw follows.
    if (IsDirty() && !processingBeforeDraw_) {
        if (redrawMode_ == 3)
            SetNeedsDisplay();
        else if (redrawMode_ == 2)
            SetNeedsDisplayInDirtyRects();
    }
}

void TSpriteCanvas::ProcessLoop()
{
    // Refuses reentry from a hook running inside a frame. That call returns without a frame.
    if (inProcessLoop_)
        return;
    // A frame run now answers any pending request for one.
    RemoveProcessLoopTimer();
    const auto hold = TObjectRef<TSpriteCanvas>::Retain(this);
    const bool wasPaused = paused_;
    // Clears the pause flag for this one frame so RunFrame's IsPaused check passes. The old value
    // is put back on the normal path and on the rethrow path alike.
    paused_ = false;
    try {
        // true skips the frame-rate gate, but the view and hidden-view checks in RunFrame still
        // apply.
        RunFrame(true);
    } catch (...) {
        paused_ = wasPaused;
        throw;
    }
    paused_ = wasPaused;
}

void TSpriteCanvas::ProcessLoop(double delay)
{
    // Blocks for trunc(delay × 60) ticks (0.1 s gives 6). It then lets the event loop handle what
    // is pending without waiting, then runs one frame.
    DelayUntil(delay);
    RunCurrentEventLoop(0.0);
    ProcessLoop();
}

void TSpriteCanvas::RemoveProcessLoopTimer()
{
    if (processLoopTimer_ != nullptr) {
        RemoveEventLoopTimer(processLoopTimer_);
        processLoopTimer_ = nullptr;
    }
}

void TSpriteCanvas::SetNeedsProcessLoop()
{
    // Replaces any pending timer, so repeated calls before it fires still lead to a single
    // ProcessLoop about 1 ms later.
    RemoveProcessLoopTimer();
    InstallEventLoopTimer(GetCurrentEventLoop(), 0.001, 0.0, CanvasProcessLoopTimer, this, &processLoopTimer_);
}

void TSpriteCanvas::ForceUpdate()
{
    // Runs a frame now, then asks for the whole view to be redrawn.
    ProcessLoop();
    SetNeedsDisplay();
}

void TSpriteCanvas::DelayUntil(double seconds)
{
    // Delay counts in 1/60 s ticks, and fractions of a tick are dropped: 0.05 s gives 3.
    Delay(static_cast<unsigned long>(std::trunc(seconds * 60.0)), nullptr);
}

void TSpriteCanvas::SetPaused(bool paused)
{
    paused_ = paused;
    // kEventDurationForever keeps the frame timer from firing. 0.0 makes it fire at once and then
    // keep its 1/60 s interval.
    if (frameTimer_ != nullptr)
        SetEventLoopTimerNextFireTime(frameTimer_, paused ? kEventDurationForever : 0.0);
}

void TSpriteCanvas::PauseTimer()
{
    // What is pending is drawn before the canvas stands still.
    ProcessLoop();
    // Only the first pause of a nest stops the timer. Example: Pause, Pause gives count 2 and the
    // timer stopped; Resume gives 1, still stopped; Resume gives 0 and the timer runs again.
    if (pauseCount_ <= 0)
        SetPaused(true);
    ++pauseCount_;
}

void TSpriteCanvas::ResumeTimer()
{
    --pauseCount_;
    // The count is not kept from going below 0. After an extra Resume, the next PauseTimer brings
    // it back to 0 while still pausing.
    if (pauseCount_ <= 0)
        SetPaused(false);
}

// ---- drawing ----

void TSpriteCanvas::Draw()
{
    if ((options_ & kCanvasOptionProcessBeforeDraw) != 0) {
        // The flag keeps the frame from asking for display, since this draw follows straight after
        // it.
        processingBeforeDraw_ = true;
        ProcessLoop();
        processingBeforeDraw_ = false;
    }
    // Saves and restores the graphics state around HandleDraw, so per-layer transforms cannot leak
    // into the status drawing.
    CGContextSaveGState(context_);
    HandleDraw(GetViewRect(), context_);
    CGContextRestoreGState(context_);
    // What was just drawn is no longer pending on any layer.
    for (SInt32 i = 0; i < layers_->Count(); ++i)
        LayerAt(layers_, i)->ClearDisplayedDirtyRects();
    if (!status_.IsEmpty())
        PrintStatus();
}

void TSpriteCanvas::SetPaintArea(CGRect area)
{
    paintArea_ = area;
}

CGImageRef TSpriteCanvas::CopyImage(CGRect rect, Float32 scale)
{
    // The negated test also turns away a NaN scale.
    if (!(scale > 0))
        return nullptr;
    const auto hold = TObjectRef<TSpriteCanvas>::Retain(this);
    copyingImage_ = true;
    CGContextRef savedContext = context_;
    const CGRect savedPaintArea = paintArea_;
    // The bitmap holds the rect (view space at the canvas's zoom) at the
    // scale: its size is the rect's times the scale.
    Ptr buffer = nullptr;
    // Example: a 100×50.2 rect at scale 1.5 gives a 150×76 bitmap, since each side is rounded up.
    const CGSize size = CGSizeMake(std::ceil(rect.size.width * scale), std::ceil(rect.size.height * scale));
    CGContextRef bitmap = CanvasBitmapContextCreate(size, buffer);
    // Nothing has been swapped yet, so only the copying flag needs resetting on this failure.
    if (bitmap == nullptr) {
        copyingImage_ = false;
        return nullptr;
    }
    // The block comes cleared: the picture starts transparent.
    CanvasFlipContext(bitmap, size.height);
    // Scaling, then translating by the rect's origin, makes the rect's corner land at the bitmap's
    // origin. The clip keeps the drawing to the part of the rect inside the view rect.
    CGContextScaleCTM(bitmap, scale, scale);
    CGContextTranslateCTM(bitmap, -rect.origin.x, -rect.origin.y);
    CGContextClipToRect(bitmap, CGRectIntersection(rect, GetViewRect()));
    // Points the canvas at the bitmap, drops any paint area and locks dirty rects, so every sprite
    // draws, whatever the screen's state.
    context_ = bitmap;
    paintArea_ = CGRectNull;
    const bool oldLock = SetLockDirtyRects(true);
    struct Restore {
        TSpriteCanvas* canvas;
        CGContextRef context;
        CGRect paintArea;
        bool lock;
        // Puts the lock, context, paint area and copying flag back even if the frame or the draw
        // throws.
        ~Restore()
        {
            canvas->SetLockDirtyRects(lock);
            canvas->context_ = context;
            canvas->paintArea_ = paintArea;
            canvas->copyingImage_ = false;
        }
    };
    {
        const Restore restore{this, savedContext, savedPaintArea, oldLock};
        // May run nothing if a frame is already in progress. The draw below still takes place.
        ProcessLoop();
        // The rects the screen still waits for stay: only a view's own
        // draw pass ends them.
        CGContextSaveGState(bitmap);
        HandleDraw(GetViewRect(), bitmap);
        CGContextRestoreGState(bitmap);
    }
    // Made after the restore scope has closed, so the canvas is back on its own context by then.
    CGImageRef image = CanvasBitmapContextCreateImageAndRelease(bitmap, buffer);
    // The whole view is marked dirty once the image exists.
    SetNeedsDisplay();
    return image;
}

void TSpriteCanvas::HandleDraw(CGRect, CGContextRef context)
{
    // The transform maps a point (x, y) to (zoom·x − scroll.x, zoom·y − scroll.y), the same as
    // ConvertPointToView. It is stored for GetTransform.
    transform_ = CGAffineTransformMake(zoomFactor_, 0, 0, zoomFactor_, -scrollOrigin_.x, -scrollOrigin_.y);
    for (const auto& layer : HeldLayers(layers_)) {
        if (!layer->IsVisible())
            continue;
        CGContextSaveGState(context);
        // Layers that are not transformable draw in view space, unaffected by zoom and scroll.
        if (layer->IsTransformable())
            CGContextConcatCTM(context, transform_);
        layer->Draw();
        CGContextRestoreGState(context);
    }
}

void TSpriteCanvas::PrintStatus()
{
    CGContextSetRGBFillColor(context_, 1, 1, 1, 1);
}

// ---- the mouse state ----

void TSpriteCanvas::ClearFocus()
{
    // The field is cleared before the hook runs, so a hook that calls back finds no focus and
    // cannot start the change again.
    TSpriteProtocol* focused = cursor_.focusedSprite;
    if (focused == nullptr)
        return;
    cursor_.focusedSprite = nullptr;
    const auto hold = HoldSprite(focused);
    focused->HandleFocusChanged(false);
}

void TSpriteCanvas::HandleRemoveSprite(TSpriteProtocol* sprite)
{
    if (sprite == nullptr)
        return;
    // Goes through ClearFocus first so the removed sprite still gets its focus-lost hook, then
    // forgets it in every cursor field.
    if (cursor_.focusedSprite == sprite)
        ClearFocus();
    for (TSpriteProtocol** field :
         {&cursor_.cursorSprite, &cursor_.selectedSprite, &cursor_.hoveredSprite, &cursor_.focusedSprite,
          &cursor_.dragTargetSprite, &cursor_.currentSprite, &cursor_.dragSprite}) {
        if (*field == sprite)
            *field = nullptr;
    }
}

TSpriteProtocol* TSpriteCanvas::FindSprite(CGPoint point, TSpriteLayerProtocol*& layer)
{
    layer = nullptr;
    TSprite* result = nullptr;
    // Walks from Limit() down to index 0. Within a layer the view table is walked from the start:
    // a later hit replaces an earlier one, and a hit that consumes the point stops the walk.
    for (SInt32 i = layers_->Limit(); i >= 0; --i) {
        TSpriteLayer* candidate = LayerAt(layers_, i);
        bool layerConsumes = false;
        if (candidate->GetViewTable() == nullptr || !candidate->IsVisible() ||
            !candidate->MouseTest(point, layerConsumes))
            continue;
        // Keeps the first layer that took the point, even when none of its sprites is hit.
        if (layer == nullptr)
            layer = candidate;
        CFArrayRef viewTable = candidate->GetViewTable();
        for (CFIndex j = 0; j < CFArrayGetCount(viewTable); ++j) {
            auto* sprite = static_cast<TSprite*>(const_cast<void*>(CFArrayGetValueAtIndex(viewTable, j)));
            if (!sprite->IsVisible() || sprite->IsDestroying())
                continue;
            bool spriteConsumes = false;
            if (sprite->MouseTest(point, spriteConsumes)) {
                result = sprite;
                if (spriteConsumes)
                    break;
            }
        }
        // The search stops at the first layer that consumes the point or yields a hit. Otherwise
        // it goes on to the next layer down.
        if (layerConsumes || result != nullptr)
            break;
    }
    // On a hit, the layer answered is the sprite's own, replacing the layer of the walk.
    if (result != nullptr)
        layer = result->GetLayer();
    return result;
}

TSpriteProtocol* TSpriteCanvas::FindSprite(CGPoint point)
{
    TSpriteLayerProtocol* layer = nullptr;
    return FindSprite(point, layer);
}

CGPoint TSpriteCanvas::GetMouseLocation()
{
    const QPoint global = QCursor::pos();
    // The Qt cursor position is turned into a bottom-left-origin point, using the main screen's
    // height.
    const NSRect rect = NSRectFromQtRect(QRect(global, QSize(1, 1)), MainScreenFrame().size.height);
    return rect.origin;
}

void TSpriteCanvas::SimulateMouseHover()
{
    CGPoint location = GetMouseLocation();
    // To the canvas view's flipped space: y grows downwards from the top of
    // the main screen (negative above it).
    location.y = MainScreenFrame().size.height - location.y;
    // Example: with a main screen 900 high, a mouse at y 100 becomes y 800 before the conversion
    // to canvas coordinates.
    const CGPoint point = ConvertPointFromScreen(location);
    TSpriteLayerProtocol* layer = nullptr;
    TSpriteProtocol* sprite = FindSprite(point, layer);
    const auto holdSprite = HoldSprite(sprite);
    TSpriteProtocol* hovered = cursor_.hoveredSprite;
    // The old sprite gets its exit hook only when the mouse is now over a different sprite or over
    // none.
    if (hovered != nullptr && hovered != sprite) {
        const auto holdHovered = HoldSprite(hovered);
        hovered->HandleMouseExited(point);
    }
    if (sprite != nullptr) {
        // Marks the hooks below as running for a simulated hover. The enter hook runs on every
        // call, even when the sprite was already hovered.
        cursor_.simulatingHover = true;
        sprite->HandleMouseEntered(point);
        OSStatus status = kSpriteEventNotHandled;
        sprite->HandleMouseHover(point, status);
        if ((options_ & kCanvasOptionForceUpdateOnHover) != 0)
            sprite->ForceUpdate();
        cursor_.simulatingHover = false;
    } else {
        OSStatus status = kSpriteEventNotHandled;
        // With no sprite under the mouse, the canvas's own move hook gets the point with a null
        // layer and sprite.
        HandleMouseMoved(point, nullptr, nullptr, status);
    }
    // A sprite removed by its own hooks is not remembered.
    cursor_.hoveredSprite = sprite != nullptr && !sprite->IsDestroying() ? sprite : nullptr;
}

// ---- screens ----

CGRect TSpriteCanvas::BoundingScreenFrameForDevices()
{
    const ScopedPool pool;
    return NSScreenUtilities::boundingFrameForDevices();
}

CGRect TSpriteCanvas::MainScreenFrame()
{
    const ScopedPool pool;
    NSScreen* screen = NSScreen::mainScreen();
    // No main screen gives a zero rect.
    return screen != nullptr ? screen->frame() : CGRectZero;
}

CGRect TSpriteCanvas::ScreenPositioningBounds()
{
    const ScopedPool pool;
    NSScreen* base = NSScreenUtilities::baseScreen();
    if (base == nullptr)
        return CGRectZero;
    // Example: a frame 900 high whose visible frame has origin y 0 and height 877 gives y 23, the
    // visible area's top measured from the screen's top.
    const NSRect frame = base->frame();
    const NSRect visible = base->visibleFrame();
    // From the platform's bottom-left origin to global top-left coordinates.
    return CGRectMake(visible.origin.x, frame.size.height - (visible.origin.y + visible.size.height),
                      visible.size.width, visible.size.height);
}

// ---- status ----

void TSpriteCanvas::SetStatus(const ShortString& text)
{
    status_ = text;
}

void TSpriteCanvas::SetStatus(CFStringRef text)
{
    // A null string clears the status. A non-empty status is drawn by Draw through PrintStatus.
    status_ = text != nullptr ? CFStringToPascal(text) : ShortString();
}

void TSpriteCanvas::SetStatus(CGPoint point)
{
    status_ = ShortString("x: " + FloatText(point.x) + " y: " + FloatText(point.y));
}

void TSpriteCanvas::SetStatus(CGRect rect)
{
    status_ = ShortString("x: " + FloatText(rect.origin.x) + " y: " + FloatText(rect.origin.y) +
                          " width: " + FloatText(rect.size.width) + " height: " + FloatText(rect.size.height));
}

void TSpriteCanvas::SetStatus(CFRange range)
{
    status_ = ShortString("location: " + std::to_string(range.location) + " length: " + std::to_string(range.length));
}

// ---- coordinates ----

CGRect TSpriteCanvas::TransformRect(CGRect rect)
{
    // Example: zoom 2, scroll (10, 0) and a rect at (5, 5) of size 3×4 give (0, 10) of size 6×8.
    return CGRectMake(rect.origin.x * zoomFactor_ - scrollOrigin_.x, rect.origin.y * zoomFactor_ - scrollOrigin_.y,
                      rect.size.width * zoomFactor_, rect.size.height * zoomFactor_);
}

CGRect TSpriteCanvas::ConvertRectToView(CGRect rect)
{
    return TransformRect(rect);
}

CGPoint TSpriteCanvas::ConvertPointToView(CGPoint point)
{
    return CGPointMake(point.x * zoomFactor_ - scrollOrigin_.x, point.y * zoomFactor_ - scrollOrigin_.y);
}

CGPoint TSpriteCanvas::ConvertPointToCanvas(CGPoint point)
{
    // This inverts ConvertPointToView: the view point (0, 10) at zoom 2 and scroll (10, 0) gives
    // back (5, 5).
    return CGPointMake(point.x / zoomFactor_ + scrollOrigin_.x / zoomFactor_,
                       point.y / zoomFactor_ + scrollOrigin_.y / zoomFactor_);
}

CGRect TSpriteCanvas::ConvertRectToCanvas(CGRect rect)
{
    return CGRect{ConvertPointToCanvas(rect.origin),
                  CGSizeMake(rect.size.width / zoomFactor_, rect.size.height / zoomFactor_)};
}

CGRect TSpriteCanvas::ConvertRectToWindow(CGRect rect)
{
    rect = ConvertRectToView(rect);
    // A null destination view converts into the window's coordinates.
    HIViewConvertRect(&rect, GetView(), nullptr);
    return rect;
}

CGPoint TSpriteCanvas::ConvertPointToWindow(CGPoint point)
{
    point = ConvertPointToView(point);
    HIViewConvertPoint(&point, GetView(), nullptr);
    return point;
}

CGPoint TSpriteCanvas::ConvertPointFromScreen(CGPoint point)
{
    // From screen pixels to the view, then from the view through zoom and scroll to the canvas.
    HIPointConvert(&point, kHICoordSpaceScreenPixel, nullptr, kHICoordSpaceView, GetView());
    return ConvertPointToCanvas(point);
}

CGRect TSpriteCanvas::ConvertRectFromScreen(CGRect rect)
{
    HIRectConvert(&rect, kHICoordSpaceScreenPixel, nullptr, kHICoordSpaceView, GetView());
    return ConvertRectToCanvas(rect);
}

CGPoint TSpriteCanvas::ConvertPointToScreen(CGPoint point)
{
    point = ConvertPointToView(point);
    HIPointConvert(&point, kHICoordSpaceView, GetView(), kHICoordSpaceScreenPixel, nullptr);
    return point;
}

CGRect TSpriteCanvas::ConvertRectToScreen(CGRect rect)
{
    rect = ConvertRectToView(rect);
    HIRectConvert(&rect, kHICoordSpaceView, GetView(), kHICoordSpaceScreenPixel, nullptr);
    return rect;
}

// ---- subviews and scrolling ----

void TSpriteCanvas::PlaceInSuperviewAt(ControlRef subview, CGPoint point)
{
    // The stored frame is the unscrolled one, so it is what ScrollSubviews offsets from.
    HIViewAddSubview(view_, subview);
    HIViewPlaceInSuperviewAt(subview, point.x, point.y);
    HIRect frame = CGRectZero;
    HIViewGetFrame(subview, &frame);
    SetControlProperty(subview, kSpritePropertyCreator, kSpritePropertyRect, sizeof(frame), &frame);
    HIViewSetVisible(subview, true);
}

void TSpriteCanvas::ScrollSubviews(CGPoint offset)
{
    UInt16 count = 0;
    // Subcontrol indices run from 1 to count. Subviews that have no stored frame were not placed
    // through PlaceInSuperviewAt and stay put.
    CountSubControls(view_, &count);
    for (UInt16 index = 1; index <= count; ++index) {
        ControlRef subview = nullptr;
        if (GetIndexedSubControl(view_, index, &subview) != noErr || subview == nullptr)
            continue;
        HIRect frame = CGRectZero;
        if (GetControlProperty(subview, kSpritePropertyCreator, kSpritePropertyRect, sizeof(frame), nullptr, &frame) !=
            noErr)
            continue;
        // Offsets from the stored frame rather than the current one, so scrolls do not add up: a
        // stored x of 50 gives 30 at offset 20 and 45 at offset 5.
        frame = CGRectOffset(frame, -offset.x, -offset.y);
        HIViewSetFrame(subview, &frame);
    }
}

bool TSpriteCanvas::ScrollTo(Float32 x, Float32 y)
{
    // Fractions are cut toward zero before clamping. The upper bound is the destination rect's
    // full size, not its size less the view.
    scrollOrigin_ = CGPointMake(std::trunc(x), std::trunc(y));
    bool clamped = false;
    if (scrollOrigin_.x < 0) {
        scrollOrigin_.x = 0;
        clamped = true;
    }
    if (scrollOrigin_.y < 0) {
        scrollOrigin_.y = 0;
        clamped = true;
    }
    // Example: with a 400×300 destination rect, ScrollTo(450.6, 20.2) gives (450, 20), clamps x to
    // 400 and answers true.
    if (scrollOrigin_.y > destRect_.size.height) {
        scrollOrigin_.y = destRect_.size.height;
        clamped = true;
    }
    if (scrollOrigin_.x > destRect_.size.width) {
        scrollOrigin_.x = destRect_.size.width;
        clamped = true;
    }
    // Subviews go where the canvas went, not where it was asked to go.
    ScrollSubviews(scrollOrigin_);
    SetNeedsDisplay();
    return clamped;
}

TObjectArray* TSpriteCanvas::CopySprites()
{
    TObjectArray* sprites = TObjectArray::Create();
    for (SInt32 i = 0; i < layers_->Count(); ++i) {
        // Each layer's own copy is released once its sprites have been appended to the combined
        // array.
        TObjectArray* table = LayerAt(layers_, i)->CopyTable();
        sprites->AppendArray(table);
        table->Release();
    }
    return sprites;
}
