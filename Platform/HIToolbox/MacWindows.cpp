// The window layer: the list of windows, the input the window system
// delivers routed to them, the standard window handler, and windows made
// and disposed of.
#include "MacWindows.h"

#include "HIToolboxInternal.h"
#include "KeyCodes.h"
#include "MacWindowsInternal.h"
#include "Menus.h"

#include <CoreServices/Processes.h>
#include <Support/Diagnostics.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

using namespace macwindows;

namespace macwindows {

Windows& TheWindows()
{
    static auto* const windows = new Windows;
    return *windows;
}

WindowRef AsWindow(WindowRef window)
{
    return window && TheWindows().live.count(window) && !window->disposing ? window : nullptr;
}

bool Floats(WindowRef window)
{
    return window->windowClass == kFloatingWindowClass || window->windowClass == kUtilityWindowClass ||
           window->windowClass == kHelpWindowClass || window->windowClass == kOverlayWindowClass;
}

bool ClassMatches(WindowRef window, WindowClass windowClass)
{
    return windowClass == kAllWindowClasses || window->windowClass == windowClass;
}

OSStatus SendWindowEvent(WindowRef window, UInt32 kind, void (*fill)(EventRef, WindowRef))
{
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kind, 0, 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    if (fill)
        fill(event, window);
    const OSStatus status = SendEventToEventTarget(event, window->target);
    ReleaseEvent(event);
    return status;
}

Rect ToRect(const QRect& rect)
{
    auto clamp = [](int value) { return SInt16(std::clamp(value, -32768, 32767)); };
    return Rect{clamp(rect.top()), clamp(rect.left()), clamp(rect.top() + rect.height()),
                clamp(rect.left() + rect.width())};
}

QRect ToQRect(const Rect& rect)
{
    return QRect(rect.left, rect.top, std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top));
}

HIRect ToHIRect(const QRect& rect)
{
    return HIRect{{CGFloat(rect.x()), CGFloat(rect.y())}, {CGFloat(rect.width()), CGFloat(rect.height())}};
}

// ---- input ----

EventTargetRef KeyboardTarget(WindowRef window)
{
    return IsValidEventTarget(window->keyboardTarget) ? window->keyboardTarget : window->target;
}

namespace {

QPointF gLastRoutedPointer;
bool gHaveRoutedPointer = false;

class InputFilter final : public QObject {
public:
    // A window that goes is no longer the one clicked last: a window made
    // later, maybe at the same address, starts counting its clicks afresh.
    void ForgetWindow(WindowRef window)
    {
        if (lastWindow_ != window)
            return;
        lastWindow_ = nullptr;
        clickCount_ = 0;
        clickTimer_.invalidate();
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            break;
        default:
            return false;
        }
        WindowRef window = WindowOfWidget(object);
        if (!window)
            return false;
        auto* input = static_cast<QInputEvent*>(event);
        auto* receiver = static_cast<QWidget*>(object);
        // Qt passes an event a widget ignored on to its parent, as the same
        // event or a copy: it was routed already when it reached the child.
        if (event->type() == lastType_ && input->timestamp() == lastTimestamp_ && lastReceiver_ &&
            receiver != lastReceiver_ && receiver->isAncestorOf(lastReceiver_))
            return false;
        lastType_ = event->type();
        lastTimestamp_ = input->timestamp();
        lastReceiver_ = receiver;
        return Route(window, receiver, input) != eventNotHandledErr;
    }

private:
    OSStatus Route(WindowRef window, QWidget* receiver, QInputEvent* event)
    {
        const EventModifiers modifiers = MacModifiersFromQt(event->modifiers());
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return RouteKey(window, static_cast<QKeyEvent*>(event), modifiers);
        case QEvent::Wheel:
            return RouteWheel(window, receiver, static_cast<QWheelEvent*>(event), modifiers);
        default:
            return RouteMouse(window, receiver, static_cast<QMouseEvent*>(event), modifiers);
        }
    }

    static void SetPoints(EventRef event, WindowRef window, QPointF global)
    {
        const HIPoint globalPoint = {CGFloat(global.x()), CGFloat(global.y())};
        const HIPoint local = {CGFloat(global.x() - window->content.x()), CGFloat(global.y() - window->content.y())};
        SetEventParameter(event, kEventParamMouseLocation, typeHIPoint, sizeof globalPoint, &globalPoint);
        SetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, sizeof local, &local);
        SetEventParameter(event, kEventParamWindowRef, typeWindowRef, sizeof window, &window);
    }

    OSStatus RouteMouse(WindowRef window, QWidget* receiver, QMouseEvent* qtEvent, EventModifiers modifiers)
    {
        const QPointF global = receiver->mapToGlobal(qtEvent->position());
        UInt32 kind;
        switch (qtEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            kind = kEventMouseDown;
            break;
        case QEvent::MouseButtonRelease:
            kind = kEventMouseUp;
            break;
        default:
            kind = qtEvent->buttons() ? kEventMouseDragged : kEventMouseMoved;
        }
        EventMouseButton button = kEventMouseButtonPrimary;
        const Qt::MouseButton qtButton =
            kind == kEventMouseMoved || kind == kEventMouseDragged ? Qt::NoButton : qtEvent->button();
        if (qtButton == Qt::RightButton)
            button = kEventMouseButtonSecondary;
        else if (qtButton == Qt::MiddleButton)
            button = kEventMouseButtonTertiary;
        if (kind == kEventMouseDown) {
            const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
            const bool again = clickTimer_.isValid() && clickTimer_.elapsed() <= interval && button == lastButton_ &&
                               (global - lastClick_).manhattanLength() <= 4 && window == lastWindow_;
            clickCount_ = again ? clickCount_ + 1 : 1;
            clickTimer_.restart();
            lastClick_ = global;
            lastButton_ = button;
            lastWindow_ = window;
        }
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassMouse, kind, 0, 0, &event);
        SetPoints(event, window, global);
        SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
        if (kind == kEventMouseDown || kind == kEventMouseUp) {
            const UInt32 clicks = clickCount_;
            SetEventParameter(event, kEventParamMouseButton, typeMouseButton, sizeof button, &button);
            SetEventParameter(event, kEventParamClickCount, typeUInt32, sizeof clicks, &clicks);
        } else {
            const HIPoint delta = {CGFloat(global.x() - lastPosition_.x()), CGFloat(global.y() - lastPosition_.y())};
            SetEventParameter(event, kEventParamMouseDelta, typeHIPoint, sizeof delta, &delta);
        }
        const UInt32 chord = qtEvent->buttons().toInt();
        SetEventParameter(event, kEventParamMouseChord, typeUInt32, sizeof chord, &chord);
        lastPosition_ = global;
        gLastRoutedPointer = global;
        gHaveRoutedPointer = true;
        const OSStatus status = SendEventToEventTarget(event, window->target);
        ReleaseEvent(event);
        // A secondary click nothing took on the window itself (not on a
        // widget of its own) opens the menu bar's menus, once the event is
        // done with (the menu runs a loop of its own).
        if (status == eventNotHandledErr && kind == kEventMouseDown && button == kEventMouseButtonSecondary &&
            receiver == WidgetOf(window)) {
            const Point at = {SInt16(std::lround(global.y())), SInt16(std::lround(global.x()))};
            QTimer::singleShot(0, [at] { HIMenuBarShowContextMenu(at); });
        }
        return status;
    }

    OSStatus RouteWheel(WindowRef window, QWidget* receiver, QWheelEvent* qtEvent, EventModifiers modifiers)
    {
        const QPoint angle = qtEvent->angleDelta();
        const bool horizontal = angle.y() == 0 && angle.x() != 0;
        const EventMouseWheelAxis axis = horizontal ? kEventMouseWheelAxisX : kEventMouseWheelAxisY;
        // One notch is 120 eighths of a degree; the toolbox counts notches.
        const int eighths = horizontal ? angle.x() : angle.y();
        const SInt32 delta = eighths / 120 != 0 ? eighths / 120 : (eighths > 0 ? 1 : eighths < 0 ? -1 : 0);
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassMouse, kEventMouseWheelMoved, 0, 0, &event);
        SetPoints(event, window, receiver->mapToGlobal(qtEvent->position()));
        SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
        SetEventParameter(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, sizeof axis, &axis);
        SetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, sizeof delta, &delta);
        const OSStatus status = SendEventToEventTarget(event, window->target);
        ReleaseEvent(event);
        return status;
    }

    OSStatus RouteKey(WindowRef window, QKeyEvent* qtEvent, EventModifiers modifiers)
    {
        UInt16 keyCode = 0;
        const bool keypad = qtEvent->modifiers() & Qt::KeypadModifier;
        const bool known = MacKeyCodeForQtKey(qtEvent->key(), keypad, &keyCode);
        const bool modifierKey = qtEvent->key() == Qt::Key_Shift || qtEvent->key() == Qt::Key_Control ||
                                 qtEvent->key() == Qt::Key_Alt || qtEvent->key() == Qt::Key_Meta ||
                                 qtEvent->key() == Qt::Key_CapsLock || qtEvent->key() == Qt::Key_AltGr;
        UInt32 kind;
        if (modifierKey)
            kind = kEventRawKeyModifiersChanged;
        else if (qtEvent->type() == QEvent::KeyRelease)
            kind = kEventRawKeyUp;
        else
            kind = qtEvent->isAutoRepeat() ? kEventRawKeyRepeat : kEventRawKeyDown;
        if (!known && !modifierKey && qtEvent->text().isEmpty())
            return eventNotHandledErr;  // a key the toolbox has no name for (media keys)
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassKeyboard, kind, 0, 0, &event);
        const UInt32 code = keyCode;
        SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
        if (!modifierKey) {
            const QString text = qtEvent->text();
            UInt8 charCode = MacCharCodeForKeyCode(keyCode, modifiers & shiftKey);
            if (!known || (text.size() == 1 && text[0].unicode() < 128 && text[0].unicode() >= 32))
                charCode = text.isEmpty() ? charCode : UInt8(text[0].unicode() < 128 ? text[0].unicode() : '?');
            SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof code, &code);
            SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, 1, &charCode);
            std::u16string unicode = text.isEmpty() ? std::u16string(1, char16_t(charCode)) : text.toStdU16String();
            if (charCode == 0 && text.isEmpty())
                unicode.clear();
            SetEventParameter(event, kEventParamKeyUnicodes, typeUnicodeText, UInt32(unicode.size() * 2),
                              unicode.data());
            const UInt32 keyboardType = 40;  // an ANSI keyboard
            SetEventParameter(event, kEventParamKeyboardType, typeUInt32, sizeof keyboardType, &keyboardType);
        }
        OSStatus status = SendEventToEventTarget(event, KeyboardTarget(window));
        // A key the focus chain left may be a menu item's key equivalent.
        if (status == eventNotHandledErr && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat) &&
            AsWindow(window))
            status = HIMenuHandleKeyEvent(event);
        ReleaseEvent(event);
        return status;
    }

    QEvent::Type lastType_ = QEvent::None;
    quint64 lastTimestamp_ = 0;
    QPointer<QWidget> lastReceiver_;
    QElapsedTimer clickTimer_;
    QPointF lastClick_;
    QPointF lastPosition_;
    EventMouseButton lastButton_ = 0;
    WindowRef lastWindow_ = nullptr;
    UInt32 clickCount_ = 0;
};

void SendApplicationEvent(UInt32 kind)
{
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassApplication, kind, 0, 0, &event);
    SendEventToEventTarget(event, GetApplicationEventTarget());
    ReleaseEvent(event);
}

// What the process services ask of our windows (hide and show the
// application, bring it to the front).
std::vector<WindowRef> gHiddenWithTheApplication;

void SetApplicationHidden(Boolean hidden, void*)
{
    if (hidden) {
        for (WindowRef window : std::vector<WindowRef>(TheWindows().order)) {
            if (AsWindow(window) && window->visible) {
                gHiddenWithTheApplication.push_back(window);
                HideWindow(window);
            }
        }
        return;
    }
    // Back to front, so that the front one ends in front.
    const std::vector<WindowRef> hidden_ = std::move(gHiddenWithTheApplication);
    gHiddenWithTheApplication.clear();
    for (auto window = hidden_.rbegin(); window != hidden_.rend(); ++window) {
        if (AsWindow(*window))
            ShowWindow(*window);
    }
}

void ActivateApplication(void*)
{
    if (WindowRef front = FrontNonFloatingWindow())
        SelectWindow(front);
}

Boolean IsApplicationActive(void*)
{
    if (!TheWindows().active)
        return false;
    // Offscreen every window of ours counts as the active one; elsewhere Qt knows.
    return !PlatformStacksWindows() || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QPointer<InputFilter> gInputFilter;

void InstallInputFilter()
{
    QPointer<InputFilter>& filter = gInputFilter;
    if (!filter && QCoreApplication::instance()) {
        filter = new InputFilter;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        // The application's activation as the window system reports it.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(gui, &QGuiApplication::applicationStateChanged, filter, [](Qt::ApplicationState state) {
                static bool active = false;
                const bool now = state == Qt::ApplicationActive;
                if (now != active) {
                    active = now;
                    SendApplicationEvent(now ? kEventAppActivated : kEventAppDeactivated);
                }
            });
        }
        static const ApplicationWindowsHook hook = {
            SetApplicationHidden, ActivateApplication, IsApplicationActive, nullptr, nullptr, nullptr, nullptr};
        SetApplicationWindowsHook(&hook);
    }
}

// ---- the standard window handler ----

HIWindowMouseHook gMouseHook = nullptr;

OSStatus StandardWindowHandler(EventHandlerCallRef, EventRef event, void* refCon)
{
    WindowRef window = AsWindow(static_cast<WindowRef>(refCon));
    if (!window)
        return eventNotHandledErr;
    if (GetEventClass(event) == kEventClassMouse)
        return gMouseHook ? gMouseHook(window, event) : eventNotHandledErr;
    if (GetEventClass(event) != kEventClassWindow)
        return eventNotHandledErr;
    switch (GetEventKind(event)) {
    case kEventWindowClose:
        DisposeWindow(window);
        return noErr;
    case kEventWindowGetClickModality: {
        // Modal to nothing unless a sheet covers it.
        const UInt32 modality = 0;
        SetEventParameter(event, kEventParamWindowModality, typeWindowModality, sizeof modality, &modality);
        return noErr;
    }
    default:
        return eventNotHandledErr;
    }
}

EventTargetRef WindowParentTarget(void*)
{
    return GetApplicationEventTarget();
}

}  // namespace

void RemoveFromOrder(WindowRef window)
{
    auto& order = TheWindows().order;
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
}

// The user focus moves to `window` (nil: none); the window that had it
// hears that it lost it.
void MoveUserFocus(WindowRef window)
{
    WindowRef previous = AsWindow(TheWindows().focus);
    TheWindows().focus = window;
    if (previous && previous != window)
        SendWindowEvent(previous, kEventWindowFocusRelinquish);
}

void Activate(WindowRef window)
{
    Windows& windows = TheWindows();
    // Selecting the active window again takes the focus back from a window
    // that had it on its own (a floating one given the focus).
    MoveUserFocus(window);
    if (windows.active == window)
        return;
    WindowRef previous = windows.active;
    windows.active = window;
    if (AsWindow(previous))
        SendWindowEvent(previous, kEventWindowDeactivated);
    if (window)
        SendWindowEvent(window, kEventWindowActivated);
}

namespace {

void Free(WindowRef window)
{
    TheWindows().live.erase(window);
    if (window->title)
        CFRelease(window->title);
    delete window;
}

}  // namespace

// Another window becomes active when the active one goes: the front
// visible one that does not float.
void ActivateNextIfActive(WindowRef window)
{
    if (TheWindows().active != window)
        return;
    TheWindows().active = nullptr;
    SendWindowEvent(window, kEventWindowDeactivated);
    for (WindowRef other : TheWindows().order) {
        if (other != window && AsWindow(other) && other->visible && !Floats(other)) {
            Activate(other);
            break;
        }
    }
}

void SetVisible(WindowRef window, bool visible)
{
    WindowWidget* widget = WidgetOf(window);
    if (window->visible == visible)
        return;
    if (SendWindowEvent(window, visible ? kEventWindowShowing : kEventWindowHiding) == userCanceledErr)
        return;
    window->visible = visible;
    if (widget) {
        widget->settingGeometry = true;
        if (visible) {
            ApplyFlags(window);
            widget->setGeometry(window->content);
            SetOpacity(widget, window->alpha);
            widget->winId();  // the native window first: the flush sets its input region
            HIWindowFlush(window);
            widget->show();
        } else {
            widget->hide();
        }
        widget->settingGeometry = false;
    }
    if (!visible)
        ActivateNextIfActive(window);
    SendWindowEvent(window, visible ? kEventWindowShown : kEventWindowHidden);
}

}  // namespace macwindows

// ---- for the view layer ----

void HIWindowSetMouseHook(HIWindowMouseHook hook)
{
    gMouseHook = hook;
}

void HIWindowSetContentDrawer(WindowRef window, HIWindowContentDrawer drawer, void* refCon)
{
    if (WindowRef live = AsWindow(window)) {
        live->drawer = drawer;
        live->drawerRefCon = refCon;
        HIWindowInvalidate(live);
    }
}

void HIWindowSetKeyboardTarget(WindowRef window, EventTargetRef target)
{
    if (WindowRef live = AsWindow(window))
        live->keyboardTarget = target;
}

QWidget* HIWindowGetWidget(WindowRef window)
{
    return WidgetOf(AsWindow(window));
}

WindowRef HIWindowFromWidget(QWidget* widget)
{
    return WindowOfWidget(widget);
}

bool HIWindowLastRoutedPointer(HIPoint* global)
{
    if (!gHaveRoutedPointer || !global)
        return false;
    *global = {CGFloat(gLastRoutedPointer.x()), CGFloat(gLastRoutedPointer.y())};
    return true;
}

void HIToolboxWindowContentMoved(WindowRef window, const QRect& content, UInt32 change)
{
    if (!AsWindow(window))
        return;
    const QRect previous = window->content;
    window->content = content;
    if (content.size() != previous.size()) {
        change |= kWindowBoundsChangeSizeChanged;
        ResizeBacking(window);
        ScheduleUpdate(window);
    }
    if (content.topLeft() != previous.topLeft())
        change |= kWindowBoundsChangeOriginChanged;
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowBoundsChanged, 0, 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    const HIRect current = ToHIRect(content), before = ToHIRect(previous);
    SetEventParameter(event, kEventParamAttributes, typeUInt32, sizeof change, &change);
    SetEventParameter(event, kEventParamCurrentBounds, typeHIRect, sizeof current, &current);
    SetEventParameter(event, kEventParamPreviousBounds, typeHIRect, sizeof before, &before);
    SetEventParameter(event, kEventParamOriginalBounds, typeHIRect, sizeof before, &before);
    SendEventToEventTarget(event, window->target);
    ReleaseEvent(event);
}

// ---- creating, counting, disposing ----

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow)
{
    if (!outWindow || !contentBounds)
        return paramErr;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Diagnostics::WriteLine("Warning: Windows need the application object; no window was made.");
        return errInvalidWindowRef;
    }
    InstallInputFilter();
    auto* window = new OpaqueWindowPtr;
    window->windowClass = windowClass;
    window->attributes = attributes;
    window->content = ToQRect(*contentBounds);
    window->group.level =
        Floats(window) ? CGWindowLevelForKey(kCGFloatingWindowLevelKey) : CGWindowLevelForKey(kCGNormalWindowLevelKey);
    window->target = CreateEventTarget(WindowParentTarget, nullptr);
    SetEventTargetStandardHandler(window->target, StandardWindowHandler, window);
    if (attributes & kWindowStandardHandlerAttribute)
        InstallStandardEventHandler(window->target);
    window->widget = new WindowWidget(window, FlagsFor(windowClass, attributes));
    window->widget->setAttribute(Qt::WA_TranslucentBackground, Translucent(window));
    window->widget->settingGeometry = true;
    window->widget->setGeometry(window->content);
    window->widget->settingGeometry = false;
    ResizeBacking(window);
    TheWindows().live.insert(window);
    TheWindows().order.insert(TheWindows().order.begin(), window);
    *outWindow = window;
    return noErr;
}

OSStatus RetainWindow(WindowRef window)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    ++live->retainCount;
    return noErr;
}

OSStatus ReleaseWindow(WindowRef window)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    if (live->retainCount > 1) {
        --live->retainCount;
        return noErr;
    }
    DisposeWindow(live);
    return noErr;
}

ItemCount GetWindowRetainCount(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live ? live->retainCount : 0;
}

void DisposeWindow(WindowRef window)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return;
    // Hidden first, its sheet with it.
    for (WindowRef other : std::vector<WindowRef>(TheWindows().order)) {
        if (AsWindow(other) && other->sheetParent == live)
            HideSheetWindow(other);
    }
    SetVisible(live, false);
    SendWindowEvent(live, kEventWindowClosed);
    SendWindowEvent(live, kEventWindowDispose);
    live->disposing = true;
    if (TheWindows().active == live)
        TheWindows().active = nullptr;
    if (TheWindows().focus == live)
        TheWindows().focus = nullptr;
    RemoveFromOrder(live);
    if (live->transition)
        live->transition->stop();
    if (WindowWidget* widget = WidgetOf(live)) {
        widget->Forget();
        widget->hide();
        widget->deleteLater();
    }
    DisposeEventTarget(live->target);
    if (gInputFilter)
        gInputFilter->ForgetWindow(live);
    Free(live);
}

Boolean IsValidWindowPtr(WindowRef window)
{
    return AsWindow(window) != nullptr;
}

EventTargetRef GetWindowEventTarget(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live ? live->target : nullptr;
}

WindowRef GetWindowFromEventTarget(EventTargetRef target)
{
    for (WindowRef window : TheWindows().live) {
        if (window->target == target && !window->disposing)
            return window;
    }
    return nullptr;
}
