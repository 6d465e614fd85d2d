/*
 * Connects a sprite canvas to a toolbox HIView. CanvasViewHandler builds a TSpriteCanvasView on
 * construct and then routes draw, bounds, drag and contextual-menu events to it. The first draw
 * installs window handlers for mouse and raw-key events, and Initialize adds an application-wide
 * mouse-moved handler. Each mouse or key event is offered in turn to the layer, then the canvas,
 * then a sprite, stopping once result leaves kSpriteEventNotHandled. State is shared through the
 * canvas's CanvasCursor (hovered, focused, selected and drag-target sprites) and the statics
 * ActiveCanvas and CurrentCanvasView. A 60 Hz timer follows the mouse through a drag until the
 * buttons are released or the drop arrives.
 */
#include "SCCanvasView.h"

#include <SpriteEngine/Additions/SCPane.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCLayer.h>
#include <SpriteEngine/SCSprite.h>

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/RuntimeProfile.h>

#include <CarbonCore/DriverServices.h>
#include <HIToolbox/Drag.h>
#include <HIToolbox/HITheme.h>
#include <HIToolbox/Menus.h>
#include <Support/Diagnostics.h>

#include <QCursor>
#include <QGuiApplication>

#include <cmath>
#include <string>
#include <vector>

BRINDLET_DEFINE_CLASS(TSpriteCanvasView, TSpriteCanvasViewProtocol)

TSpriteCanvasView* TSpriteCanvasView::CurrentCanvasView = nullptr;

namespace {

// Period of the drag-tracking timer that HandleAcceptDrag starts: 1/60 s, about 16.7 ms between
// ticks.
constexpr double kDragTimerInterval = 1.0 / 60.0;
// Scroll-bar units moved per wheel event, whatever the delta's size: a positive delta subtracts
// it, so a vertical value of 100 becomes 80.
constexpr SInt32 kWheelStep = 20;

// A static cast with no check, so every caller assumes the protocol object really is a TSprite.
TSprite* AsSprite(TSpriteProtocol* sprite)
{
    return static_cast<TSprite*>(sprite);
}

// A reference for the length of a call to a sprite (none for one already
// being freed).
TObjectRef<TSprite> HoldSprite(TSpriteProtocol* sprite)
{
    // A null reference means the call that follows goes ahead unheld; it does not stop the caller.
    if (sprite == nullptr || sprite->GetRetainCount() < 1)
        return nullptr;
    return TObjectRef<TSprite>::Retain(AsSprite(sprite));
}

// The value starts as the fallback and the status of GetEventParameter is ignored, so a parameter
// the event lacks leaves the fallback in place.
template <typename T>
T Parameter(EventRef event, EventParamName name, EventParamType type, T fallback = T())
{
    T value = fallback;
    GetEventParameter(event, name, type, nullptr, sizeof(value), nullptr, &value);
    return value;
}

// Asks with typeWildCard and a zero-size null buffer, so only the parameter's presence is tested
// and no data is copied.
bool HasParameter(EventRef event, EventParamName name)
{
    return GetEventParameter(event, name, typeWildCard, nullptr, 0, nullptr, nullptr) == noErr;
}

// Only the low 32 bits are kept. The unsigned subtraction in HandleDrawControl stays right across
// one wrap: start 0xFFFFFFF0 and end 0x10 give 0x20, which is 32 microseconds.
UInt32 LowMicroseconds()
{
    UnsignedWide now;
    Microseconds(&now);
    return now.lo;
}

// The control events the subclass asks for; the HIObject construct, initialize and destruct events
// reach CanvasViewHandler as well.
const EventTypeSpec kCanvasViewEvents[] = {
    {kEventClassControl, kEventControlInitialize},    {kEventClassControl, kEventControlDraw},
    {kEventClassControl, kEventControlBoundsChanged}, {kEventClassControl, kEventControlDragEnter},
    {kEventClassControl, kEventControlDragWithin},    {kEventClassControl, kEventControlDragLeave},
    {kEventClassControl, kEventControlDragReceive},   {kEventClassControl, kEventControlContextualMenuClick},
};

}  // namespace

OSStatus CanvasWindowHandler(EventHandlerCallRef callRef, EventRef event, void* userData);
// Declared ahead because Initialize installs this handler before its definition appears.
OSStatus CanvasApplicationMouseHandler(EventHandlerCallRef, EventRef event, void* userData);

// Handler for every instance of the registered subclass. Construct creates the object. Every later
// event gets that object as userData and is dispatched to its methods.
OSStatus CanvasViewHandler(EventHandlerCallRef, EventRef event, void* userData)
{
    const UInt32 eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    // Construct comes before any instance exists, so it is handled before userData is read.
    if (eventClass == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        HIObjectRef object = nullptr;
        GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof(object), nullptr,
                          &object);
        TSpriteCanvasView* canvasView = TSpriteCanvasView::Create(object);
        TObject* stored = canvasView;
        // This property lets CanvasGetView map the canvas's view back to this object.
        SetControlProperty(object, kCanvasPropertyCreator, kCanvasPropertyView, sizeof(stored), &stored);
        void* instance = canvasView;
        // Replacing the instance parameter makes the toolbox pass canvasView as userData to every
        // later event of this view.
        return SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof(instance), &instance);
    }
    auto* canvasView = static_cast<TSpriteCanvasView*>(userData);
    if (canvasView == nullptr)
        return eventNotHandledErr;
    // Set before every event so canvas code run by the handlers can reach the canvas; it is null
    // while no canvas is attached.
    TSpriteCanvas::ActiveCanvas = canvasView->canvas_;
    OSStatus result = eventNotHandledErr;
    try {
        if (eventClass == kEventClassHIObject) {
            if (kind == kEventHIObjectInitialize) {
                SetControlDragTrackingEnabled(canvasView->view_, true);
                return noErr;
            }
            // Handlers are removed and the timer stopped before Release, so no callback can arrive
            // after the object is gone. The property is removed only while the control handle is
            // still valid.
            if (kind == kEventHIObjectDestruct) {
                canvasView->RemoveHandlers();
                canvasView->EndDragTimer();
                if (ControlRef view = canvasView->view_) {
                    if (IsValidControlHandle(view))
                        RemoveControlProperty(view, kCanvasPropertyCreator, kCanvasPropertyView);
                }
                // Drops the reference made by the construct branch; Deallocate then repeats
                // RemoveHandlers and EndDragTimer, which do nothing the second time.
                canvasView->Release();
                return noErr;
            }
            return eventNotHandledErr;
        }
        // Keeps the view alive for the whole switch, even if a handler releases it.
        const auto hold = TObjectRef<TSpriteCanvasView>::Retain(canvasView);
        switch (kind) {
        case kEventControlInitialize: {
            UInt32 features = 0;
            GetEventParameter(event, kEventParamControlFeatures, typeUInt32, nullptr, sizeof(features), nullptr,
                              &features);
            // ORed into the features already present, so the base view's features are kept.
            features |= kControlSupportsDragAndDrop | kControlSupportsEmbedding | kControlGetsFocusOnClick;
            SetEventParameter(event, kEventParamControlFeatures, typeUInt32, sizeof(features), &features);
            SetControlDragTrackingEnabled(canvasView->view_, true);
            result = noErr;
            break;
        }
        case kEventControlDraw:
            result = canvasView->HandleDrawControl(event);
            break;
        case kEventControlBoundsChanged:
            canvasView->HandleBoundsChanged();
            break;
        case kEventControlContextualMenuClick:
            // With kCanvasOptionContextualFromMouseDown set, MouseDown shows the menu itself, so
            // the system's contextual event is ignored here.
            if (canvasView->canvas_ != nullptr &&
                (canvasView->canvas_->GetOptions() & kCanvasOptionContextualFromMouseDown) == 0)
                canvasView->HandleContextualMenuClick(event, result);
            break;
        case kEventControlDragEnter:
            result = canvasView->HandleAcceptDrag(event);
            break;
        case kEventControlDragWithin:
            result = canvasView->HandleTrackDragWithinView(event);
            break;
        case kEventControlDragLeave:
            canvasView->HandleDragLeave(event);
            break;
        case kEventControlDragReceive:
            result = canvasView->HandleReceiveDrag(event);
            break;
        default:
            break;
        }
    } catch (...) {
        // No exception escapes into the toolbox; it is reported and result is returned as far as
        // it was set.
        Diagnostics::ReportException("CanvasViewHandler");
    }
    return result;
}

void CanvasViewRegisterClass()
{
    // The static flag makes every call after the first a no-op.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Registered as a subclass of the standard HIView class, with the control events listed above.
    HIObjectRegisterSubclass(kCanvasViewClassID, CFSTR("com.apple.hiview"), 0, CanvasViewHandler,
                             sizeof(kCanvasViewEvents) / sizeof(kCanvasViewEvents[0]), kCanvasViewEvents, nullptr,
                             nullptr);
}

OSStatus CanvasViewCreate(const HIRect& frame, HIViewRef* outView)
{
    // The initialize event carries the frame as kEventParamBounds. It is needed only during
    // HIObjectCreate, so it is released right after.
    CanvasViewRegisterClass();
    EventRef init = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    SetEventParameter(init, kEventParamBounds, typeHIRect, sizeof(frame), &frame);
    const OSStatus status = HIObjectCreate(kCanvasViewClassID, init, outView);
    ReleaseEvent(init);
    return status;
}

// ---- the object ----

TSpriteCanvasView* TSpriteCanvasView::Create(ControlRef view)
{
    TSpriteCanvasView* canvasView = Allocate();
    canvasView->view_ = view;
    // CurrentCanvasView always names the most recently created view; Deallocate clears it only if
    // it still points here.
    CurrentCanvasView = canvasView;
    // Initialize runs after view_ is set, because it registers this object with an application
    // handler.
    canvasView->Initialize();
    return canvasView;
}

void TSpriteCanvasView::Initialize()
{
    Inherited::Initialize();
    const EventTypeSpec moved = {kEventClassMouse, kEventMouseMoved};
    // The handler is application-wide, so hover tracking sees moves outside the window as well.
    // HandleMouseEvents filters them by window.
    InstallApplicationEventHandler(CanvasApplicationMouseHandler, 1, &moved, this, &applicationMouseHandler_);
}

void TSpriteCanvasView::Deallocate()
{
    // Teardown order: first stop callbacks, then clear the statics that point here, then detach
    // the canvas.
    RemoveHandlers();
    EndDragTimer();
    if (CurrentCanvasView == this)
        CurrentCanvasView = nullptr;
    TSpriteCanvas* canvas = canvas_;
    // canvas_ is cleared before SetContext and Release, so any code they reach finds no canvas on
    // this view.
    canvas_ = nullptr;
    if (canvas != nullptr) {
        if (TSpriteCanvas::ActiveCanvas == canvas)
            TSpriteCanvas::ActiveCanvas = nullptr;
        canvas->SetContext(nullptr);
        canvas->Release();
    }
    Inherited::Deallocate();
}

void TSpriteCanvasView::SetCanvas(TSpriteCanvasProtocol* canvas)
{
    // A protocol object that is not a TSpriteCanvas casts to null, which detaches the current
    // canvas.
    auto* spriteCanvas = dynamic_cast<TSpriteCanvas*>(canvas);
    if (spriteCanvas == canvas_)
        return;
    // The new canvas is retained before the old one is released. Passing the current canvas again
    // returns early with no retain or release.
    if (spriteCanvas != nullptr)
        spriteCanvas->Retain();
    TSpriteCanvas* old = canvas_;
    canvas_ = spriteCanvas;
    if (old != nullptr) {
        old->SetContext(nullptr);
        old->Release();
    }
    // A new canvas gets the view's current bounds at once, rather than waiting for the next bounds
    // change or draw.
    if (canvas_ != nullptr)
        HandleBoundsChanged();
    UpdateSystemMouseHandler();
}

TSpriteCanvasView* TSpriteCanvasView::CanvasGetView(TSpriteCanvasProtocol* canvas)
{
    // Maps a canvas back to its view object through the property stored at construct. IsLiveObject
    // turns a pointer to a freed object into null.
    if (canvas == nullptr || canvas->GetView() == nullptr)
        return nullptr;
    TObject* object = nullptr;
    if (GetControlProperty(canvas->GetView(), kCanvasPropertyCreator, kCanvasPropertyView, sizeof(object), nullptr,
                           &object) != noErr ||
        !TObject::IsLiveObject(object))
        return nullptr;
    return dynamic_cast<TSpriteCanvasView*>(object);
}

void TSpriteCanvasView::SetTrackingHilite(bool hilite)
{
    if (canvas_ != nullptr)
        canvas_->SetTrackingHilite(hilite);
}

void TSpriteCanvasView::HandleBoundsChanged()
{
    // The view rect always follows the bounds. The dest rect follows only under
    // kCanvasOptionDestRectFollowsView; for example, resizing to 400 by 300 makes both
    // {0,0,400,300}.
    if (canvas_ == nullptr)
        return;
    HIRect bounds = CGRectZero;
    HIViewGetBounds(view_, &bounds);
    canvas_->SetViewRect(bounds);
    if ((canvas_->GetOptions() & kCanvasOptionDestRectFollowsView) != 0)
        canvas_->SetDestRect(bounds);
}

OSStatus TSpriteCanvasView::HandleDrawControl(EventRef event)
{
    // Draws the canvas into the window's context, limited to the clipped part of the bounds, then
    // strokes the tracking highlight over it when one is set.
    if (canvas_ == nullptr)
        return noErr;
    CGContextRef context = nullptr;
    GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof(context), nullptr, &context);
    if (context == nullptr)
        return noErr;
    const auto hold = TObjectRef<TSpriteCanvas>::Retain(canvas_);
    HIRect bounds = CGRectZero;
    HIViewGetBounds(view_, &bounds);
    canvas_->SetViewRect(bounds);
    // The area is rounded outward to whole pixels. A clip of {10.5,4,20,20} inside bounds
    // {0,0,100,100} becomes {10,4,21,20}, since maxX 30.5 rounds up to 31.
    const CGRect area = CGRectIntegral(CGRectIntersection(CGContextGetClipBoundingBox(context), bounds));
    if (CGRectIsEmpty(area))
        return noErr;
    CGContextSaveGState(context);
    CGContextClipToRect(context, area);
    // The window cleared what it found invalid, but the area is its
    // bounding box: the rest of the box is cleared too, or translucent
    // sprites there would be drawn over themselves.
    WindowAttributes attributes = 0;
    WindowRef window = HIViewGetWindow(view_);
    // Only a window with a title bar counts as opaque and gets opaque white; other windows use
    // CanvasFillRectCopy's defaults.
    const bool opaque = window != nullptr && GetWindowAttributes(window, &attributes) == noErr &&
                        (attributes & kWindowNoTitleBarAttribute) == 0;
    if (opaque)
        CanvasFillRectCopy(context, area, 1, 1, 1, 1);
    else
        CanvasFillRectCopy(context, area);
    // Window handlers are installed lazily on the first draw, when the view is sure to have a
    // window.
    if (windowHandler_ == nullptr)
        InstallWindowHandlers();
    canvas_->SetContext(context);
    canvas_->SetPaintArea(area);
    // Draw time is measured in microseconds around Draw alone.
    const UInt32 start = LowMicroseconds();
    try {
        canvas_->Draw();
    } catch (...) {
        // An exception from Draw is caught here, so the paint area and context are still reset
        // afterward.
        Diagnostics::ReportException(std::string(canvas_->ClassName()) + ".Draw");
    }
    canvas_->SetDrawTime(LowMicroseconds() - start);
    canvas_->SetPaintArea(CGRectNull);
    if (canvas_->GetTrackingHilite()) {
        CGContextSaveGState(context);
        // An 8-point line centred on the view rect's edge; the half outside the clipped area is
        // cut off, and it is drawn at 0.6 alpha over the sprites.
        CGContextSetLineWidth(context, 8.0);
        CGContextSetAlpha(context, 0.6);
        HIThemeSetStroke(kThemeBrushPrimaryHighlightColor, nullptr, context, kHIThemeOrientationNormal);
        CGContextStrokeRect(context, canvas_->GetViewRect());
        CGContextRestoreGState(context);
    }
    CGContextRestoreGState(context);
    // The window's context lives only for this pass.
    canvas_->SetContext(nullptr);
    return noErr;
}

// ---- handlers ----

OSStatus CanvasWindowHandler(EventHandlerCallRef callRef, EventRef event, void* userData)
{
    // Window-level handler. Keys go to the view only while input is enabled; mouse events always
    // go, since HandleMouseEvents checks input itself.
    auto* canvasView = static_cast<TSpriteCanvasView*>(userData);
    TSpriteCanvas::ActiveCanvas = canvasView->canvas_;
    OSStatus result = eventNotHandledErr;
    if (canvasView->canvas_ == nullptr)
        return result;
    // Both holds keep the view and the canvas alive even if a handler detaches or releases them.
    const auto holdView = TObjectRef<TSpriteCanvasView>::Retain(canvasView);
    const auto holdCanvas = TObjectRef<TSpriteCanvas>::Retain(canvasView->canvas_);
    try {
        const UInt32 eventClass = GetEventClass(event);
        if (eventClass == kEventClassKeyboard) {
            if (canvasView->canvas_->IsInputEnabled())
                canvasView->HandleKeyboardEvents(event, result);
        } else if (eventClass == kEventClassMouse) {
            canvasView->HandleMouseEvents(event, result);
        }
        // canvas_ is checked again because the calls above may have detached it. After that the
        // canvas sees every event, with result as the view left it.
        if (canvasView->canvas_ != nullptr && canvasView->canvas_->IsInputEnabled())
            canvasView->canvas_->HandleEvent(callRef, event, GetEventKind(event), eventClass, result);
    } catch (...) {
        Diagnostics::ReportException("CanvasWindowHandler");
    }
    return result;
}

// Mouse-moved handler for the whole application. HandleMouseEvents compares the event's window
// with the canvas window, so moves elsewhere only end the hover.
OSStatus CanvasApplicationMouseHandler(EventHandlerCallRef, EventRef event, void* userData)
{
    auto* canvasView = static_cast<TSpriteCanvasView*>(userData);
    OSStatus result = eventNotHandledErr;
    if (canvasView->canvas_ == nullptr)
        return result;
    TSpriteCanvas::ActiveCanvas = canvasView->canvas_;
    const auto holdView = TObjectRef<TSpriteCanvasView>::Retain(canvasView);
    const auto holdCanvas = TObjectRef<TSpriteCanvas>::Retain(canvasView->canvas_);
    try {
        canvasView->HandleMouseEvents(event, result);
    } catch (...) {
        Diagnostics::ReportException("CanvasApplicationMouseHandler");
    }
    return result;
}

namespace {

// Reports success for every tracking message. InstallWindowHandlers registers it, and
// RemoveHandlers removes it by the same function pointer.
OSErr AcceptEveryTrackingMessage(DragTrackingMessage, WindowRef, void*, DragRef)
{
    return noErr;
}

// Drag input proc. On each call it converts the drag's screen point to canvas points. Over a
// sprite it does nothing; over empty canvas it tells the current drag-target sprite it has left
// and clears it. It never changes the mouse and always returns noErr.
OSErr CanvasDragInput(Point* mouse, SInt16*, void* refCon, DragRef drag)
{
    auto* canvas = static_cast<TSpriteCanvas*>(refCon);
    // refCon is the canvas given to CanvasTrackDragTransparent; it is checked for liveness because
    // the drag may outlast it.
    if (canvas == nullptr || mouse == nullptr || !TObject::IsLiveObject(canvas))
        return noErr;
    TSpriteCanvasView* canvasView = TSpriteCanvasView::CanvasGetView(canvas);
    if (canvasView == nullptr)
        return noErr;
    CGPoint point = CGPointMake(mouse->h, mouse->v);
    HIPointConvert(&point, kHICoordSpaceScreenPixel, nullptr, kHICoordSpaceView, canvas->GetView());
    point = canvas->ConvertPointToCanvas(point);
    TSpriteLayerProtocol* layer = nullptr;
    if (canvasView->FindSpriteAtLocation(point, layer) != nullptr)
        return noErr;
    CanvasCursor& cursor = canvas->CursorState();
    if (TSpriteProtocol* target = cursor.dragTargetSprite) {
        // The target is cleared before HandleDragLeave, so a re-entrant call finds no target.
        cursor.dragTargetSprite = nullptr;
        const auto hold = HoldSprite(target);
        const auto wrapped = TObjectRef<TDrag>::Adopt(TDrag::Create(drag));
        AsSprite(target)->HandleDragLeave(wrapped.get());
        target->ForceUpdate();
    }
    return noErr;
}

}  // namespace

void CanvasTrackDragTransparent(DragRef drag, TSpriteCanvas* canvas)
{
    // After this, sprites learn that the drag has left them as it moves onto empty canvas.
    SetDragInputProc(drag, CanvasDragInput, canvas);
}

void TSpriteCanvasView::InstallWindowHandlers()
{
    WindowRef window = HIViewGetWindow(view_);
    // With no window yet, nothing is installed and windowHandler_ stays null, so the next draw
    // tries again.
    if (window == nullptr)
        return;
    // Lets the window deliver the DragEnter, DragWithin, DragLeave and DragReceive control events
    // that this view's handler asks for.
    SetAutomaticControlDragTrackingEnabledForWindow(window, true);
    InstallTrackingHandler(AcceptEveryTrackingMessage, window, this);
    static const EventTypeSpec events[] = {
        {kEventClassMouse, kEventMouseDown},     {kEventClassMouse, kEventMouseUp},
        {kEventClassMouse, kEventMouseDragged},  {kEventClassMouse, kEventMouseWheelMoved},
        {kEventClassKeyboard, kEventRawKeyDown}, {kEventClassKeyboard, kEventRawKeyRepeat},
    };
    InstallEventHandler(GetWindowEventTarget(window), CanvasWindowHandler, sizeof(events) / sizeof(events[0]), events,
                        this, &windowHandler_);
    // Remembered so RemoveHandlers can remove the tracking handler from the same window.
    handlerWindow_ = window;
}

void TSpriteCanvasView::RemoveHandlers()
{
    // Each reference is nulled after removal, so the second call (destruct, then Deallocate) does
    // nothing.
    if (windowHandler_ != nullptr) {
        RemoveEventHandler(windowHandler_);
        windowHandler_ = nullptr;
    }
    if (handlerWindow_ != nullptr) {
        RemoveTrackingHandler(AcceptEveryTrackingMessage, handlerWindow_);
        handlerWindow_ = nullptr;
    }
    if (applicationMouseHandler_ != nullptr) {
        RemoveEventHandler(applicationMouseHandler_);
        applicationMouseHandler_ = nullptr;
    }
    if (systemMouseHandler_ != nullptr) {
        RemoveEventHandler(systemMouseHandler_);
        systemMouseHandler_ = nullptr;
    }
}

// ---- mouse ----

TSpriteProtocol* TSpriteCanvasView::FindSpriteAtLocation(CGPoint point, TSpriteLayerProtocol*& layer)
{
    // The layer is reset first, so a caller never keeps a layer from an earlier lookup; with no
    // canvas both results are null.
    layer = nullptr;
    return canvas_ != nullptr ? canvas_->FindSprite(point, layer) : nullptr;
}

CGPoint TSpriteCanvasView::WindowPointToCanvas(CGPoint point)
{
    // A window content point goes to view coordinates, then to canvas coordinates. Callers make
    // sure canvas_ is non-null.
    HIViewConvertPoint(&point, nullptr, view_);
    return canvas_->ConvertPointToCanvas(point);
}

void TSpriteCanvasView::HoverExit(CGPoint point)
{
    CanvasCursor& cursor = canvas_->CursorState();
    // hoveredSprite is cleared before the sprite is told, so a re-entrant move sees no hover.
    if (TSpriteProtocol* hovered = cursor.hoveredSprite) {
        cursor.hoveredSprite = nullptr;
        const auto hold = HoldSprite(hovered);
        hovered->HandleMouseExited(point);
    }
    cursor.hoveredSprite = nullptr;
    cursor.currentSprite = nullptr;
    // The canvas is told last, after the cursor state no longer names any sprite.
    canvas_->HandleMouseExited(point);
}

void TSpriteCanvasView::HandleMouseEvents(EventRef event, OSStatus& result)
{
    if (canvas_ == nullptr || view_ == nullptr)
        return;
    const UInt32 kind = GetEventKind(event);
    const auto holdCanvas = TObjectRef<TSpriteCanvas>::Retain(canvas_);
    WindowRef canvasWindow = canvas_->GetWindow();
    // Null when the event carries no window, as with some application-level moves; those are then
    // treated as the canvas window's.
    WindowRef window = Parameter<WindowRef>(event, kEventParamWindowRef, typeWindowRef, nullptr);
    // Where the mouse is: in the window (content coordinates) and on the screen.
    CGPoint windowPoint = kEmptyPoint;
    CGPoint screenPoint = kEmptyPoint;
    // Window events carry a window location; otherwise the screen point is converted into the
    // canvas window's coordinates.
    if (HasParameter(event, kEventParamWindowMouseLocation)) {
        windowPoint = Parameter<HIPoint>(event, kEventParamWindowMouseLocation, typeHIPoint);
        screenPoint = Parameter<HIPoint>(event, kEventParamMouseLocation, typeHIPoint, windowPoint);
    } else {
        screenPoint = Parameter<HIPoint>(event, kEventParamMouseLocation, typeHIPoint);
        windowPoint = screenPoint;
        HIPointConvert(&windowPoint, kHICoordSpaceScreenPixel, nullptr, kHICoordSpaceWindow, canvasWindow);
    }
    // A mouse event for another window only ends the hover.
    if (window != nullptr && window != canvasWindow) {
        if (kind == kEventMouseMoved)
            HoverExit(screenPoint);
        return;
    }
    CGPoint viewPoint = windowPoint;
    HIViewConvertPoint(&viewPoint, nullptr, view_);
    HIRect bounds = CGRectZero;
    HIViewGetBounds(view_, &bounds);
    const bool inView = CGRectContainsPoint(bounds, viewPoint);
    // Outside the view with input enabled, only the hover ends. With input disabled, dispatch goes
    // on, so the layer still sees the event below.
    if (!inView && canvas_->IsInputEnabled()) {
        if (kind == kEventMouseMoved)
            HoverExit(screenPoint);
        return;
    }
    const UInt16 button = Parameter<UInt16>(event, kEventParamMouseButton, typeMouseButton, 0);
    CanvasCursor& cursor = canvas_->CursorState();
    cursor.modifiers = Parameter<UInt32>(event, kEventParamKeyModifiers, typeUInt32, 0);
    // The mouse over the canvas itself, not over a pane on it: the panes
    // lose the user's attention.
    HIViewRef under = nullptr;
    // The event kind is passed as the reason the panes lose focus.
    if (HIViewGetViewForMouseEvent(view_, event, &under) == noErr && under == view_)
        TellPanesFocusLost(kind);

    CGPoint location = canvas_->ConvertPointToCanvas(viewPoint);
    // Truncated toward zero: (12.7, -3.4) becomes (12, -3).
    location = CGPointMake(std::trunc(location.x), std::trunc(location.y));
    TSpriteLayerProtocol* layerProtocol = nullptr;
    TSpriteProtocol* sprite = FindSpriteAtLocation(location, layerProtocol);
    // currentSprite and currentLayer record the hit even when dispatch stops later.
    cursor.currentSprite = sprite;
    cursor.currentLayer = layerProtocol;
    auto* layer = static_cast<TSpriteLayer*>(layerProtocol);
    // The layer and sprite are held so handlers can remove them without their being freed
    // mid-dispatch.
    const auto holdLayer = layer != nullptr ? TObjectRef<TSpriteLayer>::Retain(layer) : TObjectRef<TSpriteLayer>();
    const auto holdSprite = HoldSprite(sprite);
    // The helper's sprites take canvas points (they place themselves).
    const CGPoint local = sprite != nullptr && AsSprite(sprite)->GetTranslateToLocation() && !IsHelperProfile()
                              ? AsSprite(sprite)->ConvertPointToLocal(location)
                              : location;
    // lastLocation only ever holds points inside the view.
    if (inView)
        cursor.lastLocation = location;
    // The layer sees the raw event first; any result other than kSpriteEventNotHandled stops all
    // further dispatch.
    if (layer != nullptr)
        layer->HandleMouseEvent(event, sprite, result);
    if (!inView || !canvas_->IsInputEnabled() || !canvas_->IsVisible() || result != kSpriteEventNotHandled)
        return;

    // Bundles the resolved points and objects for the per-kind methods below.
    const MouseContext mouse{event, button, location, local, layer, sprite, canvasWindow, cursor};
    switch (kind) {
    case kEventMouseDown:
        MouseDown(mouse, result);
        break;
    case kEventMouseUp:
        MouseUp(mouse, result);
        break;
    case kEventMouseMoved:
        MouseMoved(mouse, result);
        break;
    case kEventMouseDragged:
        MouseDragged(mouse, result);
        break;
    case kEventMouseWheelMoved:
        MouseWheelMoved(mouse, result);
        break;
    default:
        break;
    }
}

void TSpriteCanvasView::MouseDown(const MouseContext& mouse, OSStatus& result)
{
    EventRef event = mouse.event;
    const UInt16 button = mouse.button;
    const CGPoint location = mouse.location;
    const CGPoint local = mouse.local;
    TSpriteLayer* layer = mouse.layer;
    TSpriteProtocol* sprite = mouse.sprite;
    WindowRef canvasWindow = mouse.canvasWindow;
    CanvasCursor& cursor = mouse.cursor;

    // A press always ends any drag state left from an earlier gesture.
    cursor.dragging = false;
    if (canvasWindow != nullptr)
        SelectWindow(canvasWindow);
    // The click count defaults to 1 when the event has none.
    const UInt32 clickCount = Parameter<UInt32>(event, kEventParamClickCount, typeUInt32, 1);
    TResponder::PostNotification(ShortString(kCanvasMouseDownNotification));
    const bool optionContextual = (canvas_->GetOptions() & kCanvasOptionContextualFromMouseDown) != 0;
    // Here the control key must be the only modifier; the check below accepts any modifiers that
    // include control.
    if (optionContextual && (button == kEventMouseButtonSecondary ||
                             (button == kEventMouseButtonPrimary && cursor.modifiers == controlKey))) {
        HandleContextualMenuClick(event, result);
    }
    if (result == kSpriteEventNotHandled && layer != nullptr)
        layer->HandleMouseDown(location, sprite, clickCount, button, result);
    if (result == kSpriteEventNotHandled)
        canvas_->HandleMouseDown(location, layer, sprite, clickCount, button, result);
    const bool contextualClick = button == kEventMouseButtonSecondary ||
                                 (button == kEventMouseButtonPrimary && (cursor.modifiers & controlKey) != 0);
    if (result == kSpriteEventNotHandled && !optionContextual && contextualClick) {
        // A contextual click nothing took: the view's contextual-click
        // event, as the system raises it after the press.
        EventRef contextual = nullptr;
        CreateEvent(nullptr, kEventClassControl, kEventControlContextualMenuClick, 0, 0, &contextual);
        // Copies four parameters as raw bytes of whatever type they have. The first call gets size
        // and type, the second the data; parameters the event lacks are skipped.
        for (EventParamName name : {kEventParamWindowMouseLocation, kEventParamMouseLocation, kEventParamKeyModifiers,
                                    kEventParamWindowRef}) {
            UInt32 size = 0;
            EventParamType type = 0;
            if (GetEventParameter(event, name, typeWildCard, &type, 0, &size, nullptr) != noErr)
                continue;
            std::vector<UInt8> bytes(size);
            GetEventParameter(event, name, typeWildCard, nullptr, size, nullptr, bytes.data());
            SetEventParameter(contextual, name, type, size, bytes.data());
        }
        // Sent only to this view, not its containers. Since the option is off here, the handler
        // for this event calls HandleContextualMenuClick.
        result = SendEventToEventTargetWithOptions(contextual, GetControlEventTarget(view_), kEventTargetDontPropagate);
        ReleaseEvent(contextual);
        return;
    }
    if (result != kSpriteEventNotHandled || button != kEventMouseButtonPrimary)
        return;
    TSpriteProtocol* focused = cursor.focusedSprite;
    const auto holdFocused = HoldSprite(focused);
    // A primary click on empty canvas clears both selection and focus, and the old focus is told
    // it lost focus.
    if (sprite == nullptr) {
        cursor.selectedSprite = nullptr;
        cursor.focusedSprite = nullptr;
        if (focused != nullptr)
            focused->HandleFocusChanged(false);
        return;
    }
    cursor.downLocation = location;
    // Focus moves with the old sprite told of the loss before the new one gains it.
    if (focused != nullptr && focused != sprite) {
        cursor.focusedSprite = nullptr;
        focused->HandleFocusChanged(false);
    }
    cursor.selectedSprite = sprite;
    cursor.selectionLeft = false;
    cursor.focusedSprite = sprite;
    sprite->HandleFocusChanged(true);
    // Each call reaches the sprite even if it changes focus state; ForceUpdate then redraws it.
    sprite->HandleMouseDown(local, SInt32(clickCount), result);
    sprite->ForceUpdate();
}

void TSpriteCanvasView::MouseUp(const MouseContext& mouse, OSStatus& result)
{
    const UInt16 button = mouse.button;
    const CGPoint location = mouse.location;
    const CGPoint local = mouse.local;
    TSpriteLayer* layer = mouse.layer;
    TSpriteProtocol* sprite = mouse.sprite;
    CanvasCursor& cursor = mouse.cursor;

    cursor.dragging = false;
    TResponder::PostNotification(ShortString(kCanvasMouseUpNotification));
    if (layer != nullptr)
        layer->HandleMouseUp(location, sprite, result);
    if (result == kSpriteEventNotHandled)
        canvas_->HandleMouseUp(location, layer, sprite, result);
    // selectedSprite was set by the press; a release with no earlier sprite press does nothing
    // more.
    TSpriteProtocol* selected = cursor.selectedSprite;
    if (selected == nullptr || button != kEventMouseButtonPrimary || result != kSpriteEventNotHandled)
        return;
    const auto holdSelected = HoldSprite(selected);
    // The sprite under the mouse hears of the release (a click only
    // when it took the press, TSprite::HandleMouseUp).
    if (sprite == nullptr)
        selected->HandleSelectionChanged(false, local, result);
    else
        sprite->HandleMouseUp(local, result);
    // Selection always ends with the release, and the formerly selected sprite is redrawn.
    cursor.selectedSprite = nullptr;
    selected->ForceUpdate();
}

void TSpriteCanvasView::MouseMoved(const MouseContext& mouse, OSStatus& result)
{
    const CGPoint location = mouse.location;
    const CGPoint local = mouse.local;
    TSpriteLayer* layer = mouse.layer;
    TSpriteProtocol* sprite = mouse.sprite;
    CanvasCursor& cursor = mouse.cursor;

    // The cursor is reset to the arrow on every move before any hook runs, so a hook that sets its
    // own cursor wins.
    SetThemeCursor(kThemeArrowCursor);
    TResponder::PostNotification(ShortString(kCanvasMouseMovedNotification));
    if (layer != nullptr)
        layer->HandleMouseMoved(location, sprite, result);
    if (result == kSpriteEventNotHandled)
        canvas_->HandleMouseMoved(location, layer, sprite, result);
    if (result != kSpriteEventNotHandled)
        return;
    const bool forceUpdate = (canvas_->GetOptions() & kCanvasOptionForceUpdateOnHover) != 0;
    TSpriteProtocol* hovered = cursor.hoveredSprite;
    const auto holdHovered = HoldSprite(hovered);
    // The old sprite gets an exit when the mouse is off it; a new sprite gets an enter only when
    // nothing was hovered before.
    if (hovered != nullptr && hovered != sprite)
        hovered->HandleMouseExited(local);
    else if (hovered == nullptr && sprite != nullptr)
        sprite->HandleMouseEntered(local);
    if (hovered != nullptr && forceUpdate)
        hovered->ForceUpdate();
    cursor.hoveredSprite = sprite;
    if (sprite != nullptr && forceUpdate)
        sprite->ForceUpdate();
    // The cursor sprite's action runs on every move that no hook took.
    if (TSpriteProtocol* cursorSprite = cursor.cursorSprite) {
        const auto holdCursor = HoldSprite(cursorSprite);
        cursorSprite->HandleAction();
        if (forceUpdate)
            cursorSprite->ForceUpdate();
    }
    if (sprite != nullptr)
        sprite->HandleMouseHover(local, result);
}

void TSpriteCanvasView::MouseDragged(const MouseContext& mouse, OSStatus& result)
{
    EventRef event = mouse.event;
    const CGPoint location = mouse.location;
    const CGPoint local = mouse.local;
    TSpriteLayer* layer = mouse.layer;
    TSpriteProtocol* sprite = mouse.sprite;
    CanvasCursor& cursor = mouse.cursor;

    TResponder::PostNotification(ShortString(kCanvasMouseDraggedNotification));
    // downLocation is reset to the current point after each drag event, so delta is the step since
    // the last event: (10,10) to (14,7) gives (4,-3).
    const CGPoint delta =
        CGPointMake(std::trunc(location.x - cursor.downLocation.x), std::trunc(location.y - cursor.downLocation.y));
    cursor.dragLocation = location;
    cursor.dragEvent = event;
    cursor.dragging = true;
    if (layer != nullptr)
        layer->HandleMouseDragged(delta, location, sprite, result);
    if (result == kSpriteEventNotHandled)
        canvas_->HandleMouseDragged(delta, location, layer, sprite, result);
    TSpriteProtocol* focused = cursor.focusedSprite;
    if (focused == nullptr || result != kSpriteEventNotHandled)
        return;
    const auto holdFocused = HoldSprite(focused);
    TSpriteProtocol* selected = cursor.selectedSprite;
    const auto holdSelected = HoldSprite(selected);
    // selectionLeft records whether the mouse is off the selected sprite; the sprite is redrawn
    // each time it crosses out or back.
    if (sprite == selected && cursor.selectionLeft) {
        cursor.selectionLeft = false;
        if (selected != nullptr)
            selected->ForceUpdate();
    } else if (sprite != selected && selected != nullptr) {
        cursor.selectionLeft = true;
        selected->ForceUpdate();
    }
    // The focused sprite gets the drag even when the mouse is no longer over it.
    focused->HandleMouseDragged(delta, local, result);
    cursor.downLocation = location;
    focused->ForceUpdate();
}

void TSpriteCanvasView::MouseWheelMoved(const MouseContext& mouse, OSStatus& result)
{
    EventRef event = mouse.event;
    const CGPoint location = mouse.location;
    const CGPoint local = mouse.local;
    TSpriteLayer* layer = mouse.layer;
    TSpriteProtocol* sprite = mouse.sprite;
    WindowRef canvasWindow = mouse.canvasWindow;

    const UInt16 axis = Parameter<UInt16>(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, 0);
    const SInt32 delta = Parameter<SInt32>(event, kEventParamMouseWheelDelta, typeSInt32, 0);
    if (layer != nullptr)
        layer->HandleMouseWheelScroll(location, sprite, axis, delta, result);
    if (result == kSpriteEventNotHandled)
        canvas_->HandleMouseWheelScroll(location, layer, sprite, axis, delta, result);
    if (result == kSpriteEventNotHandled && sprite != nullptr)
        sprite->HandleMouseWheelScroll(local, axis, delta, result);
    // The view's own scrolling, whatever the hooks did.
    HIViewRef deepest = nullptr;
    if (canvasWindow != nullptr)
        HIViewGetViewForMouseEvent(HIViewGetRoot(canvasWindow), event, &deepest);
    // The scroll bars move only when this view is the deepest view under the mouse and is visible.
    if (deepest != view_ || !HIViewIsVisible(view_))
        return;
    const SInt32 step = delta > 0 ? -kWheelStep : kWheelStep;
    ControlRef horizontal = canvas_->GetHorizontalScrollBar();
    ControlRef vertical = canvas_->GetVerticalScrollBar();
    // The control clamps the new value to its range, so the bar stops at its minimum or maximum.
    if (axis == kEventMouseWheelAxisX && horizontal != nullptr)
        SetControl32BitValue(horizontal, GetControl32BitValue(horizontal) + step);
    if (axis == kEventMouseWheelAxisY && vertical != nullptr)
        SetControl32BitValue(vertical, GetControl32BitValue(vertical) + step);
    // The canvas scrolls to the bars' values; a missing bar gives 0 on that axis.
    canvas_->ScrollTo(horizontal != nullptr ? Float32(GetControl32BitValue(horizontal)) : 0,
                      vertical != nullptr ? Float32(GetControl32BitValue(vertical)) : 0);
    // Marked handled whether or not a hook took the event.
    result = noErr;
}

void TSpriteCanvasView::TellPanesFocusLost(UInt32 reason)
{
    UInt16 count = 0;
    CountSubControls(view_, &count);
    std::vector<TObjectRef<TCanvasPaneProtocol>> panes;
    // Subcontrol indices start at 1. Only subviews carrying the pane property with a live object
    // are taken.
    for (UInt16 index = 1; index <= count; ++index) {
        ControlRef subview = nullptr;
        TObject* object = nullptr;
        if (GetIndexedSubControl(view_, index, &subview) != noErr || subview == nullptr ||
            GetControlProperty(subview, kCanvasPanePropertyCreator, kCanvasPanePropertyData, sizeof(object), nullptr,
                               &object) != noErr ||
            !TObject::IsLiveObject(object))
            continue;
        if (auto* pane = dynamic_cast<TCanvasPaneProtocol*>(object))
            panes.push_back(TObjectRef<TCanvasPaneProtocol>::Retain(pane));
    }
    // Told after the walk: a pane may close (and leave the view) on it.
    for (const auto& pane : panes)
        pane->LostFocus(reason);
}

// ---- keys ----

void TSpriteCanvasView::HandleKeyboardEvents(EventRef event, OSStatus& result)
{
    // The window offers every key to the canvas before the text field laid
    // over it gets it. While text is edited the keys are the text's: a
    // sprite taking Return, a space or a letter would act on its own
    // instead (add a row, tick it, date it) and the edit would never end.
    if (canvas_ == nullptr || TEditSession::IsEditing())
        return;
    // Only key presses and repeats are handled; key-up events never reach the hooks.
    const UInt32 kind = GetEventKind(event);
    if (kind != kEventRawKeyDown && kind != kEventRawKeyRepeat)
        return;
    const UInt32 keyCode = Parameter<UInt32>(event, kEventParamKeyCode, typeUInt32, 0);
    const UInt32 modifiers = Parameter<UInt32>(event, kEventParamKeyModifiers, typeUInt32, 0);
    // Only the first character-code byte is read.
    const char character = Parameter<char>(event, kEventParamKeyMacCharCodes, typeChar, 0);
    TArray* layers = canvas_->GetLayers();
    // Layers are tried from index Limit() down to 0, and each is held during its call.
    for (SInt32 i = layers->Limit(); i >= 0 && result == kSpriteEventNotHandled; --i) {
        const auto layer = TObjectRef<TSpriteLayer>::Retain(static_cast<TSpriteLayer*>(layers->GetValue(i)));
        layer->HandleKeyDown(modifiers, keyCode, character, result);
    }
    if (result == kSpriteEventNotHandled)
        canvas_->HandleKeyDown(modifiers, keyCode, character, result);
    if (result != kSpriteEventNotHandled)
        return;
    if ((canvas_->GetOptions() & kCanvasOptionKeysToEverySprite) != 0) {
        // A copied, adopted array: sprites added or removed during dispatch do not change this
        // loop. Sprites being destroyed are skipped.
        const auto sprites = TObjectRef<TObjectArray>::Adopt(canvas_->CopySprites());
        for (SInt32 i = 0; i < sprites->Count() && result == kSpriteEventNotHandled; ++i) {
            auto* sprite = static_cast<TSprite*>(sprites->GetValue(i));
            if (!sprite->IsDestroying())
                sprite->HandleKeyDown(modifiers, keyCode, character, result);
        }
        return;
    }
    // Without the option, only the focused sprite is offered the key.
    TSpriteProtocol* focused = canvas_->GetCursor().focusedSprite;
    if (focused != nullptr && !focused->IsDestroying()) {
        const auto hold = HoldSprite(focused);
        AsSprite(focused)->HandleKeyDown(modifiers, keyCode, character, result);
    }
}

// ---- contextual menus ----

void TSpriteCanvasView::HandleContextualMenuClick(EventRef event, OSStatus& result)
{
    if (canvas_ == nullptr)
        return;
    const CGPoint windowPoint = Parameter<HIPoint>(event, kEventParamWindowMouseLocation, typeHIPoint);
    const CGPoint globalPoint = Parameter<HIPoint>(event, kEventParamMouseLocation, typeHIPoint, windowPoint);
    // Point holds v before h, with rounding: (120.6, 45.2) gives v 45 and h 121.
    const Point global = {SInt16(std::lround(globalPoint.y)), SInt16(std::lround(globalPoint.x))};
    const CGPoint point = WindowPointToCanvas(windowPoint);
    TSpriteLayerProtocol* layer = nullptr;
    TSpriteProtocol* sprite = FindSpriteAtLocation(point, layer);
    const auto holdSprite = HoldSprite(sprite);
    // The canvas is asked first; a result of noErr ends the click there.
    canvas_->HandleContextualClick(point, sprite, result);
    if (result == noErr)
        return;
    if (sprite != nullptr) {
        // The helper profile keeps canvas points, matching the mouse path.
        const CGPoint local = IsHelperProfile() ? point : AsSprite(sprite)->ConvertPointToLocal(point);
        AsSprite(sprite)->HandleContextualClick(local, result);
        if (result != noErr) {
            // When the sprite does not take the click, its own menu is shown; the menu is released
            // afterward and the click counts as handled.
            if (MenuRef menu = AsSprite(sprite)->HandleContextualMenu(local)) {
                UInt32 selectionType = 0;
                MenuID menuID = 0;
                MenuItemIndex item = 0;
                // The chosen item goes to the sprite only when the selection call returns noErr.
                if (ContextualMenuSelect(menu, global, false, 0, nullptr, nullptr, &selectionType, &menuID, &item) ==
                    noErr)
                    AsSprite(sprite)->HandleSelectContextualMenu(menu, item);
                ReleaseMenu(menu);
                result = noErr;
            }
        }
    }
    // The canvas menu is shown over empty canvas, or over sprites when the option is set, and then
    // it can follow a sprite's menu.
    if (sprite == nullptr || (canvas_->GetOptions() & kCanvasOptionCanvasMenuOverSprites) != 0) {
        if (MenuRef menu = canvas_->HandleContextualMenu()) {
            result = noErr;
            UInt32 selectionType = 0;
            MenuID menuID = 0;
            MenuItemIndex item = 0;
            if (ContextualMenuSelect(menu, global, false, 0, nullptr, nullptr, &selectionType, &menuID, &item) == noErr)
                canvas_->HandleSelectContextualMenu(menu, item);
            ReleaseMenu(menu);
        }
    }
}

// ---- drags ----

void TSpriteCanvasView::EndDragTimer()
{
    // Does nothing while no timer has been created.
    if (dragTimer_ != nullptr)
        TTimer::Terminate(dragTimer_);
}

TSpriteProtocol* TSpriteCanvasView::SpriteUnderDrag(DragRef drag, CGPoint& point)
{
    Point mouse = {0, 0};
    // The drag's mouse is in screen pixels; it is converted to view, then canvas coordinates, and
    // returned through point.
    GetDragMouse(drag, &mouse, nullptr);
    point = CGPointMake(mouse.h, mouse.v);
    HIPointConvert(&point, kHICoordSpaceScreenPixel, nullptr, kHICoordSpaceView, view_);
    point = canvas_->ConvertPointToCanvas(point);
    TSpriteLayerProtocol* layer = nullptr;
    return FindSpriteAtLocation(point, layer);
}

OSStatus TSpriteCanvasView::HandleAcceptDrag(EventRef event)
{
    if (canvas_ == nullptr)
        return eventNotHandledErr;
    const DragRef drag = Parameter<DragRef>(event, kEventParamDragRef, typeDragRef, nullptr);
    const auto wrapped = TObjectRef<TDrag>::Adopt(TDrag::Create(drag));
    // The canvas alone decides whether the drag is accepted; a refusal leaves no timer running.
    if (!canvas_->HandleDragAccept(wrapped.get()))
        return eventNotHandledErr;
    // Any earlier timer is stopped first, so only one ever polls the drag.
    EndDragTimer();
    dragTimer_ = TTimer::Create(0.0, kDragTimerInterval, BRINDLET_METHOD(TSpriteCanvasView, HandleDragTrackingTimer),
                                this, nullptr);
    const Boolean accept = true;
    // Marks the view as a drop target, so the DragWithin and DragReceive events follow.
    return SetEventParameter(event, kEventParamControlWouldAcceptDrop, typeBoolean, sizeof(accept), &accept);
}

void TSpriteCanvasView::HandleDragTrackingTimer(void*)
{
    if (canvas_ == nullptr) {
        EndDragTimer();
        return;
    }
    const auto hold = TObjectRef<TSpriteCanvasView>::Retain(this);
    // Polls the mouse buttons: while any is down the canvas gets the global cursor point; once all
    // are up, tracking ends and the timer stops.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        const QPoint global = QCursor::pos();
        canvas_->HandleDragTracking(CGPointMake(global.x(), global.y()));
        return;
    }
    canvas_->HandleDragTrackingEnded();
    EndDragTimer();
}

OSStatus TSpriteCanvasView::HandleTrackDragWithinView(EventRef event)
{
    if (canvas_ == nullptr)
        return eventNotHandledErr;
    const DragRef drag = Parameter<DragRef>(event, kEventParamDragRef, typeDragRef, nullptr);
    const auto wrapped = TObjectRef<TDrag>::Adopt(TDrag::Create(drag));
    CGPoint point = kEmptyPoint;
    TSpriteProtocol* sprite = SpriteUnderDrag(drag, point);
    const auto holdSprite = HoldSprite(sprite);
    CanvasCursor& cursor = canvas_->CursorState();
    // dragSprite records the sprite under the drag on every call; dragTargetSprite changes only in
    // the branches below.
    cursor.dragSprite = sprite;
    TSpriteProtocol* previous = cursor.dragTargetSprite;
    const auto holdPrevious = HoldSprite(previous);
    const bool forceUpdate = (canvas_->GetOptions() & kCanvasOptionForceUpdateOnDrag) != 0;
    // The sprite's accept answer is asked for only when the target changes and is cached in
    // spriteAcceptsDrag_ for the calls that follow.
    if (sprite != previous) {
        if (sprite != nullptr)
            spriteAcceptsDrag_ = AsSprite(sprite)->HandleDragAccept(wrapped.get());
        if (previous != nullptr)
            AsSprite(previous)->HandleDragLeave(wrapped.get());
    }
    if (sprite != nullptr) {
        if (forceUpdate && previous != nullptr)
            previous->ForceUpdate();
        // Over a sprite the canvas is told the drag has left it; over empty canvas it is told the
        // drag is within.
        canvas_->HandleDragLeave(wrapped.get());
        cursor.dragTargetSprite = sprite;
        if (spriteAcceptsDrag_)
            AsSprite(sprite)->HandleDragWithin(wrapped.get(), point);
        if (forceUpdate)
            sprite->ForceUpdate();
    } else {
        canvas_->HandleDragWithin(wrapped.get(), point);
        // Only when the canvas tracks drags is the highlight shown and the sprite target cleared;
        // otherwise the last target stays.
        if (canvas_->GetTrackDrags()) {
            SetTrackingHilite(true);
            if (forceUpdate && previous != nullptr)
                previous->ForceUpdate();
            cursor.dragTargetSprite = nullptr;
        }
    }
    return noErr;
}

void TSpriteCanvasView::HandleDragLeave(EventRef)
{
    // Only the highlight is cleared; the drag timer keeps running until the buttons are released
    // or the drop comes.
    SetTrackingHilite(false);
}

OSStatus TSpriteCanvasView::HandleReceiveDrag(EventRef event)
{
    if (canvas_ == nullptr)
        return eventNotHandledErr;
    const DragRef drag = Parameter<DragRef>(event, kEventParamDragRef, typeDragRef, nullptr);
    const auto wrapped = TObjectRef<TDrag>::Adopt(TDrag::Create(drag));
    CGPoint point = kEmptyPoint;
    TSpriteProtocol* sprite = SpriteUnderDrag(drag, point);
    const auto holdSprite = HoldSprite(sprite);
    CanvasCursor& cursor = canvas_->CursorState();
    // A sprite receives the drop only if it is the tracked target and accepted the drag when it
    // became one.
    const bool accepted_by_sprite = sprite != nullptr && sprite == cursor.dragTargetSprite && spriteAcceptsDrag_;
    cursor.dragTargetSprite = nullptr;
    bool accepted = false;
    if (sprite != nullptr)
        accepted = accepted_by_sprite && AsSprite(sprite)->HandleDragReceive(wrapped.get());
    else
        accepted = canvas_->HandleDragReceive(wrapped.get());
    SetTrackingHilite(false);
    // The drop ends the drag: the mouse is up.
    if (dragTimer_ != nullptr) {
        canvas_->HandleDragTrackingEnded();
        EndDragTimer();
    }
    // dragNotAcceptedErr tells the drag's sender that nothing took the drop.
    return accepted ? noErr : dragNotAcceptedErr;
}
