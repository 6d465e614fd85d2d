// Windows shown and hidden, their order front to back, the active window
// and the user focus, finding the window under a point, and levels.
#include "MacWindowsInternal.h"

#include <algorithm>
#include <climits>

using namespace macwindows;
// ---- showing, ordering, activation ----

void ShowWindow(WindowRef window)
{
    if (WindowRef live = AsWindow(window)) {
        SetVisible(live, true);
        if (AsWindow(live) && !TheWindows().active && !Floats(live) &&
            !(live->attributes & kWindowNoActivatesAttribute))
            Activate(live);
    }
}

void HideWindow(WindowRef window)
{
    if (WindowRef live = AsWindow(window))
        SetVisible(live, false);
}

Boolean IsWindowVisible(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live && live->visible;
}

void BringToFront(WindowRef window)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return;
    RemoveFromOrder(live);
    TheWindows().order.insert(TheWindows().order.begin(), live);
    if (WindowWidget* widget = WidgetOf(live); widget && live->visible)
        if (PlatformStacksWindows())
            widget->raise();
}

namespace macwindows {

void AdoptActivation(WindowRef window)
{
    if (!AsWindow(window) || Floats(window) || (window->attributes & kWindowNoActivatesAttribute))
        return;
    RemoveFromOrder(window);
    TheWindows().order.insert(TheWindows().order.begin(), window);
    Activate(window);
}

}  // namespace macwindows

void SelectWindow(WindowRef window)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return;
    BringToFront(live);
    if (Floats(live) || (live->attributes & kWindowNoActivatesAttribute))
        return;
    if (WindowWidget* widget = WidgetOf(live); widget && live->visible)
        widget->activateWindow();
    Activate(live);
}

void SendBehind(WindowRef window, WindowRef behindWindow)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return;
    RemoveFromOrder(live);
    auto& order = TheWindows().order;
    WindowRef behind = AsWindow(behindWindow);
    auto place = behind ? std::find(order.begin(), order.end(), behind) : order.end();
    if (place != order.end())
        ++place;
    order.insert(place, live);
    if (WindowWidget* widget = WidgetOf(live); widget && live->visible && PlatformStacksWindows()) {
        if (WindowWidget* above = WidgetOf(behind))
            widget->stackUnder(above);
        else
            widget->lower();
    }
    if (TheWindows().active == live && !behind)
        ActivateNextIfActive(live);
}

Boolean IsWindowActive(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live && TheWindows().active == live;
}

WindowRef GetFrontWindowOfClass(WindowClass windowClass, Boolean mustBeVisible)
{
    for (WindowRef window : TheWindows().order) {
        if (AsWindow(window) && ClassMatches(window, windowClass) && (!mustBeVisible || window->visible))
            return window;
    }
    return nullptr;
}

WindowRef GetNextWindowOfClass(WindowRef window, WindowClass windowClass, Boolean mustBeVisible)
{
    auto& order = TheWindows().order;
    auto position = std::find(order.begin(), order.end(), window);
    if (position == order.end())
        return nullptr;
    for (++position; position != order.end(); ++position) {
        if (AsWindow(*position) && ClassMatches(*position, windowClass) && (!mustBeVisible || (*position)->visible))
            return *position;
    }
    return nullptr;
}

WindowRef GetWindowList()
{
    return GetFrontWindowOfClass(kAllWindowClasses, false);
}

WindowRef GetNextWindow(WindowRef window)
{
    return GetNextWindowOfClass(window, kAllWindowClasses, false);
}

WindowRef FrontWindow()
{
    return GetFrontWindowOfClass(kAllWindowClasses, true);
}

WindowRef FrontNonFloatingWindow()
{
    for (WindowRef window : TheWindows().order) {
        if (AsWindow(window) && window->visible && !Floats(window))
            return window;
    }
    return nullptr;
}

WindowRef ActiveNonFloatingWindow()
{
    WindowRef active = AsWindow(TheWindows().active);
    return active && !Floats(active) ? active : nullptr;
}

WindowRef GetUserFocusWindow()
{
    return AsWindow(TheWindows().focus);
}

OSStatus SetUserFocusWindow(WindowRef window)
{
    if (window && !AsWindow(window))
        return errInvalidWindowRef;
    MoveUserFocus(window);
    return noErr;
}

EventTargetRef GetUserFocusEventTarget()
{
    WindowRef window = AsWindow(TheWindows().focus);
    if (!window)
        return GetApplicationEventTarget();
    return KeyboardTarget(window);
}

namespace {

// The part the window names for the point, when a handler answers its hit
// test; else the part its geometry gives.
SInt16 AskHitTest(WindowRef window, const QPoint& point, SInt16 geometric)
{
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowHitTest, 0, 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    const HIPoint where = {CGFloat(point.x()), CGFloat(point.y())};
    SetEventParameter(event, kEventParamMouseLocation, typeHIPoint, sizeof where, &where);
    SInt16 part = geometric;
    if (SendEventToEventTarget(event, window->target) == noErr) {
        SInt16 named = wNoHit;
        if (GetEventParameter(event, kEventParamWindowDefPart, typeWindowDefPartCode, nullptr, sizeof named, nullptr,
                              &named) == noErr)
            part = named;
    }
    ReleaseEvent(event);
    return part;
}

}  // namespace

SInt16 FindWindow(Point globalPoint, WindowRef* outWindow)
{
    const QPoint point(globalPoint.h, globalPoint.v);
    for (WindowRef window : std::vector<WindowRef>(TheWindows().order)) {
        if (!AsWindow(window) || !window->visible)
            continue;
        SInt16 part = wNoHit;
        if (window->content.contains(point))
            part = wInContent;
        else if (window->content.marginsAdded(FrameMargins(window)).contains(point))
            part = wInDrag;
        if (part == wNoHit)
            continue;
        part = AskHitTest(window, point, part);
        if (!AsWindow(window) || part == wNoHit)
            continue;
        if (outWindow)
            *outWindow = window;
        return part;
    }
    if (outWindow)
        *outWindow = nullptr;
    return wNoHit;
}

// ---- levels ----

CGWindowLevel CGWindowLevelForKey(SInt32 key)
{
    switch (key) {
    case kCGBaseWindowLevelKey:
    case kCGMinimumWindowLevelKey:
        return INT_MIN + 1;
    case kCGDesktopWindowLevelKey:
        return INT_MIN + 1 + 20;
    case kCGDesktopIconWindowLevelKey:
        return INT_MIN + 1 + 20 + 20;
    case kCGBackstopMenuLevelKey:
        return -20;
    case kCGNormalWindowLevelKey:
        return 0;
    case kCGFloatingWindowLevelKey:
    case kCGTornOffMenuWindowLevelKey:
        return 3;
    case kCGModalPanelWindowLevelKey:
        return 8;
    case kCGUtilityWindowLevelKey:
        return 19;
    case kCGDockWindowLevelKey:
        return 20;
    case kCGMainMenuWindowLevelKey:
        return 24;
    case kCGStatusWindowLevelKey:
        return 25;
    case kCGPopUpMenuWindowLevelKey:
        return 101;
    case kCGOverlayWindowLevelKey:
        return 102;
    case kCGHelpWindowLevelKey:
        return 200;
    case kCGDraggingWindowLevelKey:
        return 500;
    case kCGScreenSaverWindowLevelKey:
        return 1000;
    case kCGCursorWindowLevelKey:
        return INT_MAX - 1 - 1;
    case kCGMaximumWindowLevelKey:
        return INT_MAX - 1;
    default:
        return 0;
    }
}

WindowGroupRef GetWindowGroup(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live ? &live->group : nullptr;
}

namespace {

WindowRef WindowOfGroup(WindowGroupRef group)
{
    for (WindowRef window : TheWindows().live) {
        if (&window->group == group && !window->disposing)
            return window;
    }
    return nullptr;
}

}  // namespace

OSStatus SetWindowGroupLevel(WindowGroupRef group, CGWindowLevel level)
{
    WindowRef window = WindowOfGroup(group);
    if (!window)
        return paramErr;
    window->group.level = level;
    ApplyLevel(window);
    return noErr;
}

OSStatus GetWindowGroupLevel(WindowGroupRef group, CGWindowLevel* outLevel)
{
    WindowRef window = WindowOfGroup(group);
    if (!window || !outLevel)
        return paramErr;
    *outLevel = window->group.level;
    return noErr;
}
