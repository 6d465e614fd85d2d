// Where views are: frames, bounds, their origin in the window, and points
// and rectangles converted between views, windows and the screen, and
// where the pointer is.
#include "HIViewInternal.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

using namespace hiview;
// ---- geometry ----

OSStatus HIViewGetFrame(HIViewRef inView, HIRect* outRect)
{
    HIViewRef view = AsView(inView);
    if (!view || !outRect)
        return paramErr;
    *outRect = view->frame;
    return noErr;
}

OSStatus HIViewSetFrame(HIViewRef inView, const HIRect* inRect)
{
    HIViewRef view = AsView(inView);
    if (!view || !inRect)
        return paramErr;
    if (CGRectEqualToRect(view->frame, *inRect))
        return noErr;
    Invalidate(view);
    const HIRect previous = view->frame;
    view->frame = *inRect;
    Invalidate(view);
    struct Fill {
        HIRect previous, current;
    } fill = {previous, *inRect};
    SendToView(
        view, kEventControlBoundsChanged, kEventTargetDontPropagate,
        [](EventRef e, void* data) {
            auto* f = static_cast<Fill*>(data);
            SetEventParameter(e, kEventParamPreviousBounds, typeHIRect, sizeof f->previous, &f->previous);
            SetEventParameter(e, kEventParamCurrentBounds, typeHIRect, sizeof f->current, &f->current);
        },
        &fill);
    return noErr;
}

OSStatus HIViewGetBounds(HIViewRef inView, HIRect* outRect)
{
    HIViewRef view = AsView(inView);
    if (!view || !outRect)
        return paramErr;
    *outRect = HIRect{view->boundsOrigin, view->frame.size};
    return noErr;
}

OSStatus HIViewSetBoundsOrigin(HIViewRef inView, CGFloat inX, CGFloat inY)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    view->boundsOrigin = {inX, inY};
    Invalidate(view);
    return noErr;
}

OSStatus HIViewMoveBy(HIViewRef inView, CGFloat inDX, CGFloat inDY)
{
    HIRect frame;
    if (HIViewGetFrame(inView, &frame) != noErr)
        return paramErr;
    frame.origin.x += inDX;
    frame.origin.y += inDY;
    return HIViewSetFrame(inView, &frame);
}

OSStatus HIViewPlaceInSuperviewAt(HIViewRef inView, CGFloat inX, CGFloat inY)
{
    HIRect frame;
    if (HIViewGetFrame(inView, &frame) != noErr)
        return paramErr;
    frame.origin = {inX, inY};
    return HIViewSetFrame(inView, &frame);
}

Rect* GetControlBounds(ControlRef control, Rect* bounds)
{
    HIRect frame = {};
    if (bounds && HIViewGetFrame(control, &frame) == noErr) {
        auto whole = [](CGFloat value) { return SInt16(std::clamp<long>(std::lround(value), -32768, 32767)); };
        *bounds = {whole(frame.origin.y), whole(frame.origin.x), whole(frame.origin.y + frame.size.height),
                   whole(frame.origin.x + frame.size.width)};
    }
    return bounds;
}

void SetControlBounds(ControlRef control, const Rect* bounds)
{
    if (!bounds)
        return;
    const HIRect frame = {{CGFloat(bounds->left), CGFloat(bounds->top)},
                          {CGFloat(bounds->right - bounds->left), CGFloat(bounds->bottom - bounds->top)}};
    HIViewSetFrame(control, &frame);
}

OSStatus HIViewConvertPoint(HIPoint* ioPoint, HIViewRef inSourceView, HIViewRef inDestView)
{
    if (!ioPoint || (inSourceView && !AsView(inSourceView)) || (inDestView && !AsView(inDestView)))
        return paramErr;
    if (inSourceView && inDestView && inSourceView->window != inDestView->window)
        return paramErr;
    // Through window space: a view's bounds origin shows at OriginInWindow.
    if (inSourceView) {
        const CGPoint origin = OriginInWindow(inSourceView);
        ioPoint->x += origin.x - inSourceView->boundsOrigin.x;
        ioPoint->y += origin.y - inSourceView->boundsOrigin.y;
    }
    if (inDestView) {
        const CGPoint origin = OriginInWindow(inDestView);
        ioPoint->x -= origin.x - inDestView->boundsOrigin.x;
        ioPoint->y -= origin.y - inDestView->boundsOrigin.y;
    }
    return noErr;
}

OSStatus HIViewConvertRect(HIRect* ioRect, HIViewRef inSourceView, HIViewRef inDestView)
{
    if (!ioRect)
        return paramErr;
    return HIViewConvertPoint(&ioRect->origin, inSourceView, inDestView);
}

void HIPointConvert(HIPoint* ioPoint, HICoordinateSpace inSourceSpace, void* inSourceObject,
                    HICoordinateSpace inDestinationSpace, void* inDestinationObject)
{
    if (!ioPoint)
        return;
    auto windowOf = [](HICoordinateSpace space, void* object) -> WindowRef {
        if (space == kHICoordSpaceWindow)
            return static_cast<WindowRef>(object);
        if (space == kHICoordSpaceView)
            return HIViewGetWindow(static_cast<HIViewRef>(object));
        return nullptr;
    };
    // To global.
    if (inSourceSpace == kHICoordSpaceView) {
        HIViewConvertPoint(ioPoint, static_cast<HIViewRef>(inSourceObject), nullptr);
    }
    if (WindowRef window = windowOf(inSourceSpace, inSourceObject)) {
        HIRect content = {};
        HIWindowGetBounds(window, kWindowContentRgn, &content);
        ioPoint->x += content.origin.x;
        ioPoint->y += content.origin.y;
    }
    // From global.
    if (WindowRef window = windowOf(inDestinationSpace, inDestinationObject)) {
        HIRect content = {};
        HIWindowGetBounds(window, kWindowContentRgn, &content);
        ioPoint->x -= content.origin.x;
        ioPoint->y -= content.origin.y;
    }
    if (inDestinationSpace == kHICoordSpaceView)
        HIViewConvertPoint(ioPoint, nullptr, static_cast<HIViewRef>(inDestinationObject));
}

void HIRectConvert(HIRect* ioRect, HICoordinateSpace inSourceSpace, void* inSourceObject,
                   HICoordinateSpace inDestinationSpace, void* inDestinationObject)
{
    if (ioRect)
        HIPointConvert(&ioRect->origin, inSourceSpace, inSourceObject, inDestinationSpace, inDestinationObject);
}

HIPoint* HIGetMousePosition(HICoordinateSpace inSpace, void* inObject, HIPoint* outPoint)
{
    if (!outPoint)
        return nullptr;
    HIPoint global = {0, 0};
    if (QGuiApplication::platformName() != QLatin1String("offscreen") && qGuiApp) {
        const QPoint now = QCursor::pos();
        global = {CGFloat(now.x()), CGFloat(now.y())};
    } else {
        HIWindowLastRoutedPointer(&global);
    }
    *outPoint = global;
    HIPointConvert(outPoint, kHICoordSpaceScreenPixel, nullptr, inSpace, inObject);
    return outPoint;
}

void GetGlobalMouse(Point* globalMouse)
{
    if (!globalMouse)
        return;
    HIPoint global = {0, 0};
    HIGetMousePosition(kHICoordSpaceScreenPixel, nullptr, &global);
    auto clamp = [](CGFloat value) { return SInt16(std::clamp<long>(std::lround(value), -32768, 32767)); };
    *globalMouse = {clamp(global.y), clamp(global.x)};
}
