// The view tree: views and their kinds, the standard handler every view
// has, the root and content views of each window, subviews and disposal.
#include "HIView.h"

#include "ControlKinds.h"
#include "HIToolboxInternal.h"
#include "HIViewInternal.h"

#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>

#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace hiview;

namespace {

CFTypeID ViewTypeID()
{
    static const CFTypeID type = CFRuntimeRegisterType("HIView");
    return type;
}

}  // namespace

OpaqueControlRef::OpaqueControlRef() : CFRuntimeObject(ViewTypeID()) {}

namespace hiview {

namespace {

// ---- registries ----

std::unordered_set<HIViewRef>& LiveViews()
{
    static auto* const views = new std::unordered_set<HIViewRef>;
    return *views;
}

std::map<OSType, HIViewKindBehaviour>& Kinds()
{
    static auto* const kinds = new std::map<OSType, HIViewKindBehaviour>;
    return *kinds;
}

std::unordered_map<WindowRef, WindowViews>& TheWindowViews()
{
    static auto* const windows = new std::unordered_map<WindowRef, WindowViews>;
    return *windows;
}

}  // namespace

HIViewRef AsView(HIViewRef view)
{
    return view && LiveViews().count(view) && !view->disposed ? view : nullptr;
}

WindowViews* ViewsOf(WindowRef window)
{
    auto found = TheWindowViews().find(window);
    return found == TheWindowViews().end() ? nullptr : &found->second;
}

namespace {

EventTargetRef ViewParentTarget(void* refCon)
{
    HIViewRef view = static_cast<HIViewRef>(refCon);
    if (view->superview)
        return view->superview->target;
    return view->window ? GetWindowEventTarget(view->window) : nullptr;
}

}  // namespace

OSStatus SendToView(HIViewRef view, UInt32 kind, UInt32 options, void (*fill)(EventRef, void*), void* data,
                    EventRef* keep)
{
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof view, &view);
    if (fill)
        fill(event, data);
    const OSStatus status = SendEventToEventTargetWithOptions(event, view->target, options);
    if (keep)
        *keep = event;
    else
        ReleaseEvent(event);
    return status;
}

// The view's origin in window coordinates (where its bounds' origin shows).
CGPoint OriginInWindow(HIViewRef view)
{
    CGPoint origin = {0, 0};
    for (HIViewRef at = view; at; at = at->superview) {
        origin.x += at->frame.origin.x;
        origin.y += at->frame.origin.y;
        if (at != view) {
            origin.x -= at->boundsOrigin.x;
            origin.y -= at->boundsOrigin.y;
        }
    }
    return origin;
}

HIRect FrameInWindow(HIViewRef view)
{
    const CGPoint origin = OriginInWindow(view);
    return HIRect{origin, view->frame.size};
}

void InvalidateInWindow(HIViewRef view, HIRect rect)
{
    if (!view->window)
        return;
    // Clipped to every ancestor.
    HIRect visible = FrameInWindow(view);
    for (HIViewRef at = view->superview; at; at = at->superview)
        visible = CGRectIntersection(visible, FrameInWindow(at));
    const HIRect area = CGRectIntersection(rect, visible);
    if (!CGRectIsEmpty(area))
        HIWindowInvalidateRect(view->window, &area);
}

void Invalidate(HIViewRef view)
{
    InvalidateInWindow(view, FrameInWindow(view));
}

bool ShownWithAncestors(HIViewRef view)
{
    for (HIViewRef at = view; at; at = at->superview) {
        if (!at->visible)
            return false;
    }
    return true;
}

namespace {

void SetWindowOfTree(HIViewRef view, WindowRef window)
{
    const bool changed = view->window != window;
    view->window = window;
    for (HIViewRef child : view->subviews)
        SetWindowOfTree(child, window);
    if (changed && window)
        SendToView(view, kEventControlOwningWindowChanged, kEventTargetDontPropagate);
}

// ---- the standard handler of every view ----

ControlPartCode KindHitTest(HIViewRef view, HIPoint point)
{
    const HIRect bounds = {view->boundsOrigin, view->frame.size};
    if (view->behaviour && view->behaviour->hitTest)
        return view->behaviour->hitTest(view, point);
    return CGRectContainsPoint(bounds, point) ? kControlButtonPart : kControlNoPart;
}

OSStatus StandardViewHandler(EventHandlerCallRef, EventRef event, void* refCon)
{
    HIViewRef view = AsView(static_cast<HIViewRef>(refCon));
    if (!view)
        return eventNotHandledErr;
    const HIViewKindBehaviour* kind = view->behaviour;
    if (GetEventClass(event) == kEventClassKeyboard) {
        if (kind && kind->key && (GetEventKind(event) == kEventRawKeyDown || GetEventKind(event) == kEventRawKeyRepeat))
            return kind->key(view, event);
        return eventNotHandledErr;
    }
    if (GetEventClass(event) != kEventClassControl)
        return eventNotHandledErr;
    switch (GetEventKind(event)) {
    case kEventControlDraw: {
        CGContextRef context = nullptr;
        GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context, nullptr, &context);
        if (context && kind && kind->draw)
            kind->draw(view, context);
        return noErr;
    }
    case kEventControlHitTest: {
        HIPoint point = {};
        GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof point, nullptr, &point);
        const ControlPartCode part = KindHitTest(view, point);
        SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
        return noErr;
    }
    case kEventControlSetFocusPart: {
        ControlPartCode part = 0;
        GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
        const bool focusable = (kind && kind->focusable) || (view->features & kControlSupportsFocus);
        if (part != 0 && !focusable)
            return errControlDoesntSupportFocus;
        const ControlPartCode result = part == 0 ? 0 : (part < 0 ? kControlEditTextPart : part);
        SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof result, &result);
        return noErr;
    }
    default:
        return eventNotHandledErr;
    }
}

OSStatus RootFollowsWindow(EventHandlerCallRef, EventRef event, void* refCon)
{
    WindowRef window = static_cast<WindowRef>(refCon);
    WindowViews* views = ViewsOf(window);
    if (!views)
        return eventNotHandledErr;
    if (GetEventKind(event) == kEventWindowBoundsChanged) {
        HIRect content = {};
        HIWindowGetBounds(window, kWindowContentRgn, &content);
        const HIRect frame = {{0, 0}, content.size};
        if (AsView(views->root))
            HIViewSetFrame(views->root, &frame);
        if (AsView(views->content))
            HIViewSetFrame(views->content, &frame);
    } else if (GetEventKind(event) == kEventWindowDispose) {
        if (views->tracking) {
            CFRelease(views->tracking);
            views->tracking = nullptr;
        }
        HIViewRef root = views->root;
        views->root = nullptr;
        views->focus = nullptr;
        if (AsView(root))
            DisposeControl(root);
        TheWindowViews().erase(window);
    }
    return eventNotHandledErr;
}

}  // namespace

HIViewRef NewView(OSType kind)
{
    static const bool kindsRegistered = (HIToolboxRegisterControlKinds(), true);
    (void)kindsRegistered;
    auto* view = new OpaqueControlRef;
    view->kind = kind;
    auto found = Kinds().find(kind);
    view->behaviour = found == Kinds().end() ? nullptr : &found->second;
    view->target = CreateEventTarget(ViewParentTarget, view);
    SetEventTargetStandardHandler(view->target, StandardViewHandler, view);
    InstallStandardEventHandler(view->target);
    LiveViews().insert(view);
    return view;
}

WindowViews& EnsureRoot(WindowRef window)
{
    WindowViews& views = TheWindowViews()[window];
    if (views.root)
        return views;
    HIRect content = {};
    HIWindowGetBounds(window, kWindowContentRgn, &content);
    const HIRect frame = {{0, 0}, content.size};
    views.root = NewView(kControlKindHIRootView);
    views.root->frame = frame;
    views.root->window = window;
    views.content = NewView(kControlKindHIContentView);
    views.content->id = kHIViewWindowContentID;
    views.content->frame = frame;
    HIViewAddSubview(views.root, views.content);
    CFRelease(views.content);  // the root holds it
    HIWindowSetContentDrawer(window, DrawWindow, nullptr);
    HIWindowSetMouseHook(WindowMouse);
    const EventTypeSpec types[] = {{kEventClassWindow, kEventWindowBoundsChanged},
                                   {kEventClassWindow, kEventWindowDispose}};
    InstallEventHandler(GetWindowEventTarget(window), RootFollowsWindow, 2, types, window, nullptr);
    return views;
}

}  // namespace hiview

OpaqueControlRef::~OpaqueControlRef()
{
    // A view released without being disposed of: its kind's state and its
    // target go with it all the same.
    if (!disposed) {
        if (behaviour && behaviour->dispose)
            behaviour->dispose(this);
        disposed = true;
        DisposeEventTarget(target);
    }
    LiveViews().erase(this);
    if (title)
        CFRelease(title);
}

// ---- kinds ----

void HIViewRegisterKind(const HIViewKindBehaviour& behaviour)
{
    Kinds()[behaviour.kind.kind] = behaviour;
    for (HIViewRef view : LiveViews()) {
        if (view->kind == behaviour.kind.kind)
            view->behaviour = &Kinds()[behaviour.kind.kind];
    }
}

const HIViewKindBehaviour* HIViewFindKind(OSType kind)
{
    auto found = Kinds().find(kind);
    return found == Kinds().end() ? nullptr : &found->second;
}

HIViewRef HIViewCreateOfKind(OSType kind, WindowRef window, const HIRect& frame)
{
    HIViewRef view = NewView(kind);
    view->frame = frame;
    if (IsValidWindowPtr(window))
        HIViewAddSubview(EnsureRoot(window).content, view);
    return view;
}

void* HIViewGetKindData(HIViewRef view)
{
    HIViewRef live = AsView(view);
    return live ? live->kindData : nullptr;
}

void HIViewSetKindData(HIViewRef view, void* data)
{
    if (HIViewRef live = AsView(view))
        live->kindData = data;
}

void HIViewValueChanged(HIViewRef view)
{
    HIViewRef live = AsView(view);
    if (!live)
        return;
    SendToView(live, kEventControlValueFieldChanged, kEventTargetDontPropagate);
    if (AsView(live))
        Invalidate(live);
}

// ---- the tree ----

HIViewRef HIViewGetRoot(WindowRef window)
{
    if (!IsValidWindowPtr(window))
        return nullptr;
    return EnsureRoot(window).root;
}

OSStatus HIViewFindByID(HIViewRef startView, HIViewID inID, HIViewRef* outControl)
{
    HIViewRef start = AsView(startView);
    if (!start || !outControl)
        return paramErr;
    std::vector<HIViewRef> pending = {start};
    while (!pending.empty()) {
        HIViewRef view = pending.front();
        pending.erase(pending.begin());
        if (view->id.signature == inID.signature && view->id.id == inID.id) {
            *outControl = view;
            return noErr;
        }
        pending.insert(pending.end(), view->subviews.begin(), view->subviews.end());
    }
    return errUnknownControl;
}

OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl)
{
    if (!IsValidWindowPtr(inWindow) || !inID)
        return paramErr;
    return HIViewFindByID(HIViewGetRoot(inWindow), *inID, outControl);
}

OSStatus SetControlID(ControlRef inControl, const ControlID* inID)
{
    HIViewRef view = AsView(inControl);
    if (!view || !inID)
        return paramErr;
    view->id = *inID;
    return noErr;
}

OSStatus GetControlID(ControlRef inControl, ControlID* outID)
{
    HIViewRef view = AsView(inControl);
    if (!view || !outID)
        return paramErr;
    *outID = view->id;
    return noErr;
}

OSStatus GetControlKind(ControlRef inControl, ControlKind* outControlKind)
{
    HIViewRef view = AsView(inControl);
    if (!view || !outControlKind)
        return paramErr;
    *outControlKind = {kControlKindSignatureApple, view->kind};
    return noErr;
}

WindowRef GetControlOwner(ControlRef inControl)
{
    HIViewRef view = AsView(inControl);
    return view ? view->window : nullptr;
}

WindowRef HIViewGetWindow(HIViewRef inView)
{
    return GetControlOwner(inView);
}

EventTargetRef GetControlEventTarget(ControlRef inControl)
{
    HIViewRef view = AsView(inControl);
    return view ? view->target : nullptr;
}

HIViewRef HIViewFromEventTarget(EventTargetRef target)
{
    for (HIViewRef view : LiveViews()) {
        if (view->target == target && !view->disposed)
            return view;
    }
    return nullptr;
}

OSStatus HIViewAddSubview(HIViewRef inParent, HIViewRef inNewChild)
{
    HIViewRef parent = AsView(inParent);
    HIViewRef child = AsView(inNewChild);
    if (!parent || !child)
        return paramErr;
    if (child->kind == kControlKindHIRootView)
        return errCantEmbedRoot;
    for (HIViewRef at = parent; at; at = at->superview) {
        if (at == child)
            return errCantEmbedIntoSelf;
    }
    CFRetain(child);
    if (child->superview)
        HIViewRemoveFromSuperview(child);
    parent->subviews.push_back(child);
    child->superview = parent;
    SetWindowOfTree(child, parent->window);
    if (AsView(child))
        Invalidate(child);
    return noErr;
}

OSStatus HIViewRemoveFromSuperview(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    HIViewRef parent = view->superview;
    if (!parent)
        return noErr;
    Invalidate(view);
    if (view->window) {
        if (WindowViews* views = ViewsOf(view->window)) {
            for (HIViewRef focus = views->focus; focus; focus = focus->superview) {
                if (focus == view) {
                    ClearKeyboardFocus(view->window);
                    break;
                }
            }
        }
    }
    auto& siblings = parent->subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    view->superview = nullptr;
    SetWindowOfTree(view, nullptr);
    CFRelease(view);
    return noErr;
}

HIViewRef HIViewGetSuperview(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    return view ? view->superview : nullptr;
}

HIViewRef HIViewGetFirstSubview(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    return view && !view->subviews.empty() ? view->subviews.front() : nullptr;
}

HIViewRef HIViewGetLastSubview(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    return view && !view->subviews.empty() ? view->subviews.back() : nullptr;
}

HIViewRef HIViewGetNextView(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    if (!view || !view->superview)
        return nullptr;
    auto& siblings = view->superview->subviews;
    auto at = std::find(siblings.begin(), siblings.end(), view);
    return at != siblings.end() && at + 1 != siblings.end() ? *(at + 1) : nullptr;
}

HIViewRef HIViewGetPreviousView(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    if (!view || !view->superview)
        return nullptr;
    auto& siblings = view->superview->subviews;
    auto at = std::find(siblings.begin(), siblings.end(), view);
    return at != siblings.begin() && at != siblings.end() ? *(at - 1) : nullptr;
}

OSStatus CountSubControls(ControlRef inControl, UInt16* outNumChildren)
{
    HIViewRef view = AsView(inControl);
    if (!view || !outNumChildren)
        return paramErr;
    *outNumChildren = UInt16(view->subviews.size());
    return noErr;
}

OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef* outSubControl)
{
    HIViewRef view = AsView(inControl);
    if (!view || !outSubControl)
        return paramErr;
    if (inIndex < 1 || inIndex > view->subviews.size())
        return errUnknownControl;
    *outSubControl = view->subviews[inIndex - 1];
    return noErr;
}

OSStatus HIViewSetZOrder(HIViewRef inView, HIViewZOrderOp inOp, HIViewRef inOther)
{
    HIViewRef view = AsView(inView);
    if (!view || !view->superview || (inOp != kHIViewZOrderAbove && inOp != kHIViewZOrderBelow))
        return paramErr;
    HIViewRef other = inOther ? AsView(inOther) : nullptr;
    if (inOther && (!other || other->superview != view->superview || other == view))
        return paramErr;
    auto& siblings = view->superview->subviews;
    siblings.erase(std::find(siblings.begin(), siblings.end(), view));
    // Later in the list is higher (drawn later).
    auto place = other ? std::find(siblings.begin(), siblings.end(), other)
                       : (inOp == kHIViewZOrderAbove ? siblings.end() : siblings.begin());
    if (other && inOp == kHIViewZOrderAbove)
        ++place;
    siblings.insert(place, view);
    Invalidate(view);
    return noErr;
}

void DisposeControl(ControlRef theControl)
{
    HIViewRef view = AsView(theControl);
    if (!view)
        return;
    CFRetain(view);
    // Subviews first.
    const std::vector<HIViewRef> children = view->subviews;
    for (HIViewRef child : children)
        DisposeControl(child);
    if (view->window) {
        if (WindowViews* views = ViewsOf(view->window)) {
            if (views->focus == view)
                ClearKeyboardFocus(view->window);
            if (views->tracking == view) {
                views->tracking = nullptr;
                CFRelease(view);
            }
        }
    }
    SendToView(view, kEventControlDispose, kEventTargetDontPropagate);
    if (view->objectClass) {
        EventRef destruct = nullptr;
        CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectDestruct, 0, 0, &destruct);
        SendEventToEventTargetWithOptions(destruct, view->target, kEventTargetDontPropagate);
        ReleaseEvent(destruct);
        --view->objectClass->instances;
    }
    if (view->behaviour && view->behaviour->dispose)
        view->behaviour->dispose(view);
    HIViewRemoveFromSuperview(view);
    view->disposed = true;
    DisposeEventTarget(view->target);
    if (view->window) {
        if (WindowViews* views = ViewsOf(view->window)) {
            if (views->root == view)
                views->root = nullptr;
            if (views->content == view)
                views->content = nullptr;
        }
    }
    CFRelease(view);
}

Boolean IsValidControlHandle(ControlRef theControl)
{
    return AsView(theControl) != nullptr;
}
