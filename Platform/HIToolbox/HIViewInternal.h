// What the files of the view tree share: the object behind HIViewRef, the
// views of each window, and the helpers every part of the tree calls.
#pragma once

#include "HIToolboxInternal.h"

#include <CoreFoundation/CFRuntime.h>

#include <string>
#include <vector>
struct OpaqueHIObjectClassRef {
    std::string classID;
    std::string baseClassID;
    EventHandlerUPP construct;
    std::vector<EventTypeSpec> events;
    void* constructData;
    int instances = 0;
};

struct OpaqueControlRef final : CFRuntimeObject {
    OpaqueControlRef();
    ~OpaqueControlRef() override;

    OSType kind = kControlKindUserPane;
    const HIViewKindBehaviour* behaviour = nullptr;
    OpaqueHIObjectClassRef* objectClass = nullptr;
    void* instance = nullptr;  // a subclass's instance data
    EventHandlerRef classHandler = nullptr;
    WindowRef window = nullptr;
    OpaqueControlRef* superview = nullptr;
    std::vector<OpaqueControlRef*> subviews;  // each retained
    HIRect frame = {};
    CGPoint boundsOrigin = {};
    bool visible = true;
    bool drawingEnabled = true;
    bool enabled = true;
    bool active = true;
    bool disposed = false;
    ControlPartCode hilite = 0;
    SInt32 value = 0, minimum = 0, maximum = 0, viewSize = 0;
    CFStringRef title = nullptr;
    UInt32 command = 0;
    SRefCon refCon = nullptr;
    HIViewID id = {0, 0};
    UInt32 features = 0;
    HIPropertyTable properties{controlPropertyNotFoundErr};
    EventTargetRef target = nullptr;
    void* kindData = nullptr;
};

namespace hiview {

// What a window's views need: the root, the focus, the click being tracked.
struct WindowViews {
    HIViewRef root = nullptr;
    HIViewRef content = nullptr;
    HIViewRef focus = nullptr;
    ControlPartCode focusPart = 0;
    HIViewRef tracking = nullptr;
    ControlPartCode trackingPart = 0;
};

// The view when it is a live one (nil for anything else or a view disposed of).
HIViewRef AsView(HIViewRef view);
WindowViews* ViewsOf(WindowRef window);
// Sends a control event to the view's target; `fill` adds the parameters
// (with `data`), `keep` takes the event back instead of it being released.
OSStatus SendToView(HIViewRef view, UInt32 kind, UInt32 options, void (*fill)(EventRef, void*) = nullptr,
                    void* data = nullptr, EventRef* keep = nullptr);
// The view's origin in window coordinates (where its bounds' origin shows).
CGPoint OriginInWindow(HIViewRef view);
HIRect FrameInWindow(HIViewRef view);
void InvalidateInWindow(HIViewRef view, HIRect rect);
void Invalidate(HIViewRef view);
bool ShownWithAncestors(HIViewRef view);
HIViewRef NewView(OSType kind);
// The window's root and content views, made when it first needs them.
WindowViews& EnsureRoot(WindowRef window);

// ---- tracking a click (HIViewTracking.cpp) ----

void SetHilite(HIViewRef view, ControlPartCode part);
// The window's mouse events, handed to the view tree.
OSStatus WindowMouse(WindowRef window, EventRef event);

// ---- drawing (HIViewDrawing.cpp) ----

// Draws the window's views: the window's content drawer.
void DrawWindow(WindowRef window, CGContextRef context, HIRect dirty, void*);

}  // namespace hiview
