// Clicks in the view tree: the part under the mouse, tracking a click to
// its end, the wheel turned over a view, hit testing, and the keyboard
// focus.
#include "HIViewInternal.h"

#include <algorithm>
#include <vector>

using namespace hiview;

namespace hiview {
namespace {

// ---- tracking a click ----

ControlPartCode TestPart(HIViewRef view, HIPoint point)
{
    struct Fill {
        HIPoint point;
    } fill = {point};
    EventRef event = nullptr;
    SendToView(
        view, kEventControlHitTest, kEventTargetDontPropagate,
        [](EventRef e, void* data) {
            const HIPoint p = static_cast<Fill*>(data)->point;
            SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof p, &p);
        },
        &fill, &event);
    ControlPartCode part = kControlNoPart;
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    ReleaseEvent(event);
    return part;
}

}  // namespace

void SetHilite(HIViewRef view, ControlPartCode part)
{
    if (view->hilite == part)
        return;
    view->hilite = part;
    SendToView(view, kEventControlHiliteChanged, kEventTargetDontPropagate);
    Invalidate(view);
}

namespace {

// The end of a click that counts: hit, then the view's command.
void FinishClick(HIViewRef view, ControlPartCode part, UInt32 modifiers)
{
    CFRetain(view);
    struct Fill {
        ControlPartCode part;
        UInt32 modifiers;
    } fill = {part, modifiers};
    SendToView(
        view, kEventControlHit, 0,
        [](EventRef e, void* data) {
            auto* f = static_cast<Fill*>(data);
            SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof f->part, &f->part);
            SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof f->modifiers, &f->modifiers);
        },
        &fill);
    if (AsView(view) && view->command != 0) {
        HICommandExtended command = {};
        command.attributes = kHICommandFromControl;
        command.commandID = view->command;
        command.source.control = view;
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event);
        SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
        SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
        SendEventToEventTarget(event, view->target);
        ReleaseEvent(event);
    }
    CFRelease(view);
}

HIPoint PointInView(HIViewRef view, EventRef mouseEvent)
{
    HIPoint point = {};
    GetEventParameter(mouseEvent, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof point, nullptr, &point);
    HIViewConvertPoint(&point, nullptr, view);
    return point;
}

UInt32 ModifiersOf(EventRef event)
{
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    return modifiers;
}

// A click on a view whose handlers left it: focus, then track.
OSStatus DefaultClick(WindowViews& views, HIViewRef view, EventRef mouseEvent)
{
    const HIViewKindBehaviour* kind = view->behaviour;
    if ((kind && kind->focusable) || (view->features & kControlGetsFocusOnClick))
        SetKeyboardFocus(view->window, view, kControlFocusNextPart);
    if (kind && kind->hostsWidget)
        return eventNotHandledErr;  // on to the widget
    const HIPoint point = PointInView(view, mouseEvent);
    const ControlPartCode part = TestPart(view, point);
    if (part == kControlNoPart)
        return noErr;
    const UInt32 modifiers = ModifiersOf(mouseEvent);
    ControlPartCode ended = kHIViewKeepTracking;
    if (kind && kind->press)
        ended = kind->press(view, point, part, modifiers);
    if (!AsView(view))
        return noErr;
    if (ended == kHIViewKeepTracking) {
        views.tracking = view;
        views.trackingPart = part;
        CFRetain(view);
        SetHilite(view, part);
        return noErr;
    }
    if (ended != kControlNoPart)
        FinishClick(view, ended, modifiers);
    return noErr;
}

void EndTracking(WindowViews& views, EventRef mouseEvent, bool release)
{
    HIViewRef view = views.tracking;
    const ControlPartCode pressed = views.trackingPart;
    views.tracking = nullptr;
    if (!AsView(view)) {
        if (view)
            CFRelease(view);
        return;
    }
    SetHilite(view, 0);
    if (release) {
        const HIPoint point = PointInView(view, mouseEvent);
        const ControlPartCode over = TestPart(view, point);
        const UInt32 modifiers = ModifiersOf(mouseEvent);
        ControlPartCode counted = over == pressed ? over : kControlNoPart;
        if (view->behaviour && view->behaviour->release)
            counted = view->behaviour->release(view, point, over, modifiers);
        if (AsView(view) && counted != kControlNoPart)
            FinishClick(view, counted, modifiers);
    }
    CFRelease(view);
}

// The wheel turned over the window: the view under the pointer, then the
// views around it in turn, until one takes it (not on to the window: the
// window's own handlers had it before its views).
OSStatus Wheel(WindowViews& views, EventRef event)
{
    HIViewRef view = nullptr;
    HIViewGetViewForMouseEvent(views.root, event, &view);
    std::vector<HIViewRef> chain;
    for (HIViewRef at = view; at; at = at->superview) {
        CFRetain(at);
        chain.push_back(at);
    }
    OSStatus status = eventNotHandledErr;
    for (HIViewRef at : chain) {
        if (status == eventNotHandledErr && AsView(at))
            status = SendEventToEventTargetWithOptions(event, at->target, kEventTargetDontPropagate);
        CFRelease(at);
    }
    return status;
}

}  // namespace

OSStatus WindowMouse(WindowRef window, EventRef event)
{
    WindowViews* views = ViewsOf(window);
    if (!views || !views->root)
        return eventNotHandledErr;
    switch (GetEventKind(event)) {
    case kEventMouseDown: {
        if (views->tracking)
            EndTracking(*views, event, false);
        HIViewRef view = nullptr;
        HIViewGetViewForMouseEvent(views->root, event, &view);
        if (!view || !HIViewIsEnabled(view, nullptr))
            return eventNotHandledErr;
        CFRetain(view);
        EventRef click = nullptr;
        const OSStatus status = SendToView(
            view, kEventControlClick, 0,
            [](EventRef e, void* mouse) {
                auto* source = static_cast<EventRef>(mouse);
                for (EventParamName name :
                     {kEventParamMouseLocation, kEventParamWindowMouseLocation, kEventParamKeyModifiers,
                      kEventParamMouseButton, kEventParamClickCount, kEventParamWindowRef}) {
                    UInt32 size = 0;
                    EventParamType type = 0;
                    if (GetEventParameter(source, name, typeWildCard, &type, 0, &size, nullptr) != noErr)
                        continue;
                    std::vector<UInt8> bytes(size);
                    GetEventParameter(source, name, typeWildCard, nullptr, size, nullptr, bytes.data());
                    SetEventParameter(e, name, type, size, bytes.data());
                }
            },
            event, &click);
        ReleaseEvent(click);
        OSStatus result = status == eventNotHandledErr ? noErr : status;
        if (status == eventNotHandledErr && AsView(view) && AsView(views->root))
            result = DefaultClick(*views, view, event);
        CFRelease(view);
        return result;
    }
    case kEventMouseDragged:
        if (views->tracking && AsView(views->tracking)) {
            HIViewRef view = views->tracking;
            const HIPoint point = PointInView(view, event);
            const ControlPartCode over = TestPart(view, point);
            SetHilite(view, over == views->trackingPart ? over : 0);
            if (view->behaviour && view->behaviour->drag)
                view->behaviour->drag(view, point, views->trackingPart);
            return noErr;
        }
        return eventNotHandledErr;
    case kEventMouseUp:
        if (views->tracking) {
            EndTracking(*views, event, true);
            return noErr;
        }
        return eventNotHandledErr;
    case kEventMouseWheelMoved:
        return Wheel(*views, event);
    default:
        return eventNotHandledErr;
    }
}

}  // namespace hiview

// ---- hit testing, clicks, focus ----

OSStatus HIViewGetSubviewHit(HIViewRef inView, const HIPoint* inPoint, Boolean inDeep, HIViewRef* outView)
{
    HIViewRef view = AsView(inView);
    if (!view || !inPoint || !outView)
        return paramErr;
    *outView = nullptr;
    HIPoint point = *inPoint;  // in `view`'s coordinates
    HIViewRef at = view;
    for (;;) {
        HIViewRef hit = nullptr;
        for (auto child = at->subviews.rbegin(); child != at->subviews.rend(); ++child) {
            if ((*child)->visible && CGRectContainsPoint((*child)->frame, point)) {
                hit = *child;
                break;
            }
        }
        if (!hit)
            break;
        *outView = hit;
        if (!inDeep)
            break;
        point.x = point.x - hit->frame.origin.x + hit->boundsOrigin.x;
        point.y = point.y - hit->frame.origin.y + hit->boundsOrigin.y;
        at = hit;
    }
    return noErr;
}

OSStatus HIViewGetViewForMouseEvent(HIViewRef inStartView, EventRef inEvent, HIViewRef* outView)
{
    HIViewRef start = AsView(inStartView);
    if (!start || !outView)
        return paramErr;
    HIPoint point = {};
    if (GetEventParameter(inEvent, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof point, nullptr,
                          &point) != noErr)
        return eventParameterNotFoundErr;
    HIViewConvertPoint(&point, nullptr, start);
    HIViewRef hit = nullptr;
    HIViewGetSubviewHit(start, &point, true, &hit);
    *outView = hit ? hit : start;
    return noErr;
}

ControlPartCode HIViewTestPart(HIViewRef inView, const HIPoint* inPoint)
{
    HIViewRef view = AsView(inView);
    return view && inPoint ? TestPart(view, *inPoint) : kControlNoPart;
}

OSStatus HIViewSimulateClick(HIViewRef inView, HIViewPartCode inPartToClick, UInt32 inModifiers,
                             ControlPartCode* outPartClicked)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    // Acted out on the middle of the view.
    const HIPoint point = {view->boundsOrigin.x + view->frame.size.width / 2,
                           view->boundsOrigin.y + view->frame.size.height / 2};
    CFRetain(view);
    ControlPartCode part = inPartToClick;
    if (view->behaviour && view->behaviour->press) {
        const ControlPartCode ended = view->behaviour->press(view, point, part, inModifiers);
        if (ended != kHIViewKeepTracking)
            part = ended;
        else if (view->behaviour->release)
            part = view->behaviour->release(view, point, part, inModifiers);
    } else if (view->behaviour && view->behaviour->release) {
        part = view->behaviour->release(view, point, part, inModifiers);
    }
    if (outPartClicked)
        *outPartClicked = part;
    if (AsView(view) && part != kControlNoPart)
        FinishClick(view, part, inModifiers);
    CFRelease(view);
    return noErr;
}

OSStatus SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlPartCode inPart)
{
    if (!IsValidWindowPtr(inWindow) || (inControl && !AsView(inControl)))
        return paramErr;
    if (inControl && inControl->window != inWindow)
        return errUnknownControl;
    WindowViews& views = EnsureRoot(inWindow);
    if (!inControl || inPart == 0)
        return ClearKeyboardFocus(inWindow);
    ControlPartCode granted = inPart;
    EventRef event = nullptr;
    SendToView(
        inControl, kEventControlSetFocusPart, kEventTargetDontPropagate,
        [](EventRef e, void* part) {
            SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(ControlPartCode), part);
        },
        &granted, &event);
    // What the view answered: a part, or 0 when it takes no focus.
    ControlPartCode answer = 0;
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof answer, nullptr, &answer);
    ReleaseEvent(event);
    if (answer == 0 || !AsView(inControl))
        return errCouldntSetFocus;
    if (views.focus && views.focus != inControl && AsView(views.focus)) {
        const ControlPartCode none = 0;
        HIViewRef previous = views.focus;
        views.focus = nullptr;
        SendToView(
            previous, kEventControlSetFocusPart, kEventTargetDontPropagate,
            [](EventRef e, void* part) {
                SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(ControlPartCode), part);
            },
            const_cast<ControlPartCode*>(&none));
        if (AsView(previous))
            Invalidate(previous);
    }
    views.focus = inControl;
    views.focusPart = answer;
    HIWindowSetKeyboardTarget(inWindow, inControl->target);
    Invalidate(inControl);
    return noErr;
}

OSStatus GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl)
{
    if (!IsValidWindowPtr(inWindow) || !outControl)
        return paramErr;
    WindowViews* views = ViewsOf(inWindow);
    *outControl = views ? AsView(views->focus) : nullptr;
    return noErr;
}

OSStatus ClearKeyboardFocus(WindowRef inWindow)
{
    if (!IsValidWindowPtr(inWindow))
        return paramErr;
    WindowViews* views = ViewsOf(inWindow);
    if (!views || !views->focus)
        return noErr;
    HIViewRef previous = views->focus;
    views->focus = nullptr;
    views->focusPart = 0;
    HIWindowSetKeyboardTarget(inWindow, nullptr);
    if (AsView(previous)) {
        const ControlPartCode none = 0;
        SendToView(
            previous, kEventControlSetFocusPart, kEventTargetDontPropagate,
            [](EventRef e, void* part) {
                SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(ControlPartCode), part);
            },
            const_cast<ControlPartCode*>(&none));
        if (AsView(previous))
            Invalidate(previous);
    }
    return noErr;
}

namespace {

bool Focusable(HIViewRef view)
{
    const bool kindTakes = view->behaviour && view->behaviour->focusable;
    return (kindTakes || (view->features & kControlSupportsFocus)) && ShownWithAncestors(view) &&
           HIViewIsEnabled(view, nullptr);
}

void CollectFocusable(HIViewRef view, std::vector<HIViewRef>& out)
{
    for (HIViewRef child : view->subviews) {
        if (!child->visible)
            continue;
        if (Focusable(child))
            out.push_back(child);
        CollectFocusable(child, out);
    }
}

}  // namespace

OSStatus HIViewAdvanceFocus(HIViewRef inRootForFocus, EventModifiers inModifiers)
{
    HIViewRef root = AsView(inRootForFocus);
    if (!root || !root->window)
        return paramErr;
    std::vector<HIViewRef> order;
    CollectFocusable(root, order);
    if (order.empty())
        return errCouldntSetFocus;
    WindowViews* views = ViewsOf(root->window);
    HIViewRef current = views ? views->focus : nullptr;
    auto at = std::find(order.begin(), order.end(), current);
    const bool backwards = inModifiers & shiftKey;
    HIViewRef next;
    if (at == order.end())
        next = backwards ? order.back() : order.front();
    else if (backwards)
        next = at == order.begin() ? order.back() : *(at - 1);
    else
        next = at + 1 == order.end() ? order.front() : *(at + 1);
    return SetKeyboardFocus(root->window, next, backwards ? kControlFocusPrevPart : kControlFocusNextPart);
}
