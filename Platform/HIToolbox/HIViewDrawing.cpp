// Drawing the view tree: each view's draw event, clipped to what is
// invalid, then its subviews in order.
#include "HIViewInternal.h"

#include <vector>

using namespace hiview;

namespace hiview {
// ---- drawing ----

namespace {

void Draw(HIViewRef view, CGContextRef context, const HIRect& dirty)
{
    if (!view->visible || !view->drawingEnabled)
        return;
    const HIRect frame = FrameInWindow(view);
    const HIRect area = CGRectIntersection(frame, dirty);
    if (CGRectIsEmpty(area))
        return;
    CFRetain(view);
    CGContextSaveGState(context);
    CGContextClipToRect(context, area);
    CGContextTranslateCTM(context, frame.origin.x - view->boundsOrigin.x, frame.origin.y - view->boundsOrigin.y);
    SendToView(
        view, kEventControlDraw, kEventTargetDontPropagate,
        [](EventRef e, void* c) { SetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, sizeof c, &c); },
        context);
    CGContextRestoreGState(context);
    if (AsView(view)) {
        const std::vector<HIViewRef> children = view->subviews;
        for (HIViewRef child : children) {
            if (AsView(child) && child->superview == view)
                Draw(child, context, area);
        }
    }
    CFRelease(view);
}

}  // namespace

void DrawWindow(WindowRef window, CGContextRef context, HIRect dirty, void*)
{
    WindowViews* views = ViewsOf(window);
    if (views && AsView(views->root))
        Draw(views->root, context, dirty);
}
}  // namespace hiview

// ---- drawing ----

OSStatus HIViewSetNeedsDisplay(HIViewRef inView, Boolean inNeedsDisplay)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    if (inNeedsDisplay)
        Invalidate(view);
    return noErr;
}

OSStatus HIViewSetNeedsDisplayInRect(HIViewRef inView, const HIRect* inRect, Boolean inNeedsDisplay)
{
    HIViewRef view = AsView(inView);
    if (!view || !inRect)
        return paramErr;
    if (inNeedsDisplay) {
        const CGPoint origin = OriginInWindow(view);
        InvalidateInWindow(view,
                           CGRectOffset(*inRect, origin.x - view->boundsOrigin.x, origin.y - view->boundsOrigin.y));
    }
    return noErr;
}

OSStatus HIViewRender(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    return view->window ? HIWindowFlush(view->window) : noErr;
}

OSStatus HIViewDrawCGImage(CGContextRef inContext, const HIRect* inBounds, CGImageRef inImage)
{
    if (!inContext || !inBounds || !inImage)
        return paramErr;
    // A view context is flipped; the image is drawn flipped back so it
    // shows the right way up.
    CGContextSaveGState(inContext);
    CGContextTranslateCTM(inContext, inBounds->origin.x, inBounds->origin.y + inBounds->size.height);
    CGContextScaleCTM(inContext, 1, -1);
    CGContextDrawImage(inContext, CGRectMake(0, 0, inBounds->size.width, inBounds->size.height), inImage);
    CGContextRestoreGState(inContext);
    return noErr;
}
