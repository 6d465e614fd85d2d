// What every kind of view hosting a Qt widget shares: the registry of hosted
// views, the keyboard focus, placing the widgets, the views' handler, and
// the Cocoa view host.
#include "HostedViews.h"

#include "HIThemeQt.h"
#include "HostedViewsInternal.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>

#include <QApplication>
#include <QEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

using namespace hostedviews;

namespace {

// ---- the registry ----

typedef HostedView* (*HostedMaker)(HIViewRef view);

std::map<OSType, HostedMaker>& Makers()
{
    static auto* const makers = new std::map<OSType, HostedMaker>;
    return *makers;
}

// Every hosted view alive, for the passes that place a window's widgets.
std::unordered_map<HIViewRef, HostedView*>& Hosted()
{
    static auto* const hosted = new std::unordered_map<HIViewRef, HostedView*>;
    return *hosted;
}

// The view's hosted data, when it is still the one we made for it (a view
// freed at the same address as an old one has data of its own).
HostedView* Lookup(HIViewRef view)
{
    auto found = Hosted().find(view);
    if (found == Hosted().end() || HIViewGetKindData(view) != found->second)
        return nullptr;
    return found->second;
}

}  // namespace

namespace hostedviews {

// The data of `view` while `widget` is still its widget: widget signals
// may arrive after the view went or changed widgets.
HostedView* HostOfWidget(HIViewRef view, const QObject* widget)
{
    HostedView* hosted = Lookup(view);
    return hosted && hosted->widget == widget ? hosted : nullptr;
}

QString ToQString(CFStringRef string)
{
    const std::u16string_view units = CFStringView(string);
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

CFStringRef ToCFString(const QString& text)
{
    return CFStringCreateWithUTF16(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

bool IsString(const void* data)
{
    const CFTypeRef value = data ? *static_cast<const CFTypeRef*>(data) : nullptr;
    return value && CFGetTypeID(value) == CFStringGetTypeID();
}

HIRect ToHIRect(const Rect& rect)
{
    return HIRect{{CGFloat(rect.left), CGFloat(rect.top)},
                  {CGFloat(std::max(0, rect.right - rect.left)), CGFloat(std::max(0, rect.bottom - rect.top))}};
}

QColor ColorOf(const RGBColor& color)
{
    return QColor::fromRgba64(color.red, color.green, color.blue);
}

// Our own widgets wear the theme the drawn controls are drawn in.
void WearTheme(QWidget* widget, ThemeFontID fontID)
{
    if (QStyle* style = HIThemeGetStyle())
        widget->setStyle(style);
    widget->setPalette(HIThemeGetPalette(true));
    widget->setFont(HIThemeGetQFont(fontID));
}

}  // namespace hostedviews

namespace {

// ---- focus ----

bool HoldsFocus(QWidget* widget)
{
    QWidget* focus = widget ? widget->window()->focusWidget() : nullptr;
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// Where keyboard focus goes inside the widget: itself, or for a container
// the first descendant that takes focus.
QWidget* FocusTarget(QWidget* widget)
{
    if (widget->focusPolicy() != Qt::NoFocus || widget->focusProxy())
        return widget;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->focusPolicy() != Qt::NoFocus && child->isEnabled())
            return child;
    }
    return widget;
}

// Focus leaves the widget for its window's own widget, so that no other
// hosted widget takes it behind the view tree's back.
void GiveUpFocus(QWidget* widget)
{
    if (!HoldsFocus(widget))
        return;
    if (QWidget* host = widget->parentWidget())
        host->window()->setFocus(Qt::OtherFocusReason);
    else
        widget->clearFocus();
}

// A widget took Qt's focus (a click, or Qt's own focus moves inside a
// Cocoa view): the view takes the keyboard focus too, so keys go to it first.
void FollowQtFocus(QWidget*, QWidget* now)
{
    if (!now)
        return;
    for (const auto& [view, hosted] : Hosted()) {
        QWidget* widget = hosted->widget;
        if (!widget || (widget != now && !widget->isAncestorOf(now)) || Lookup(view) != hosted)
            continue;
        WindowRef window = HIViewGetWindow(view);
        ControlRef focus = nullptr;
        if (window && GetKeyboardFocus(window, &focus) == noErr && focus != view)
            SetKeyboardFocus(window, view, kControlFocusNextPart);
        return;
    }
}

void WatchQtFocus()
{
    static bool watching = false;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (watching || !application)
        return;
    watching = true;
    QObject::connect(application, &QApplication::focusChanged, application, FollowQtFocus);
}

// ---- placing the widgets ----

void SyncWindow(WindowRef window)
{
    if (!window)
        return;
    // The window's views, and those whose widget is still in it (a view
    // that left the window hears nothing of it).
    QWidget* host = HIWindowGetWidget(window);
    std::vector<HostedView*> due;
    for (const auto& [view, hosted] : Hosted()) {
        const bool placedHere = host && hosted->widget && hosted->widget->parentWidget() == host;
        if (Lookup(view) == hosted && (placedHere || HIViewGetWindow(view) == window))
            due.push_back(hosted);
    }
    for (HostedView* hosted : due) {
        if (Lookup(hosted->view) == hosted)
            HostedViewSync(*hosted);
    }
}

// Every change in the view tree invalidates the window, and every pass
// that draws it goes through here first (the window's paint event and Qt's
// update of the window's widget), so the widgets follow ancestors too.
OSStatus WindowPaintHandler(EventHandlerCallRef, EventRef, void* refCon)
{
    SyncWindow(static_cast<WindowRef>(refCon));
    return eventNotHandledErr;
}

class HostWidgetWatcher final : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Show) {
            if (auto* widget = qobject_cast<QWidget*>(object))
                SyncWindow(HIWindowFromWidget(widget));
        }
        return false;
    }
};

void WatchWindow(WindowRef window, QWidget* host)
{
    static HostWidgetWatcher* watcher = nullptr;
    if (!watcher) {
        watcher = new HostWidgetWatcher;
        watcher->setParent(QCoreApplication::instance());
    }
    host->installEventFilter(watcher);  // once: a second install only moves it first
    const OSType creator = FourCC("HIvw"), tag = FourCC("host");
    Boolean installed = false;
    if (GetWindowProperty(window, creator, tag, sizeof installed, nullptr, &installed) == noErr && installed)
        return;
    installed = true;
    SetWindowProperty(window, creator, tag, sizeof installed, &installed);
    const EventTypeSpec types[] = {{kEventClassWindow, kEventWindowPaint}};
    InstallEventHandler(GetWindowEventTarget(window), WindowPaintHandler, 1, types, window, nullptr);
}

// The view's frame in its window's coordinates, and whether the view sits
// in that window's tree, shown with all its ancestors.
bool PlaceOf(HIViewRef view, WindowRef window, QRect* geometry, bool* shown)
{
    HIViewRef top = view;
    *shown = true;
    for (HIViewRef at = view; at; at = HIViewGetSuperview(at)) {
        *shown = *shown && HIViewIsLatentlyVisible(at);
        top = at;
    }
    if (!window || top != HIViewGetRoot(window))
        return false;
    HIRect bounds = {};
    HIViewGetBounds(view, &bounds);
    HIViewConvertRect(&bounds, view, nullptr);
    const int left = int(std::lround(bounds.origin.x)), topEdge = int(std::lround(bounds.origin.y));
    const int right = int(std::lround(bounds.origin.x + bounds.size.width));
    const int bottom = int(std::lround(bounds.origin.y + bounds.size.height));
    *geometry = QRect(left, topEdge, std::max(0, right - left), std::max(0, bottom - topEdge));
    return true;
}

void Park(QWidget* widget)
{
    GiveUpFocus(widget);
    widget->hide();
    if (widget->parentWidget())
        widget->setParent(nullptr);
}

// ---- the view's handler ----

OSStatus HostedViewHandler(EventHandlerCallRef call, EventRef event, void* refCon)
{
    auto* view = static_cast<HIViewRef>(refCon);
    if (GetEventClass(event) != kEventClassControl)
        return eventNotHandledErr;
    if (GetEventKind(event) == kEventControlSetFocusPart) {
        // The view tree answers the part; the widget follows its answer.
        const OSStatus status = CallNextEventHandler(call, event);
        ControlPartCode part = 0;
        GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
        HostedView* hosted = Lookup(view);
        if (status == noErr && hosted && hosted->widget) {
            if (part != 0) {
                HostedViewSync(*hosted);
                FocusTarget(hosted->widget)->setFocus(Qt::OtherFocusReason);
            } else {
                GiveUpFocus(hosted->widget);
            }
        }
        return status;
    }
    // Frame, visibility, enabled state, window.
    if (HostedView* hosted = Lookup(view))
        HostedViewSync(*hosted);
    return eventNotHandledErr;
}

void InstallViewHandler(HIViewRef view)
{
    const EventTypeSpec types[] = {{kEventClassControl, kEventControlBoundsChanged},
                                   {kEventClassControl, kEventControlVisibilityChanged},
                                   {kEventClassControl, kEventControlEnabledStateChanged},
                                   {kEventClassControl, kEventControlOwningWindowChanged},
                                   {kEventClassControl, kEventControlSetFocusPart}};
    InstallEventHandler(GetControlEventTarget(view), HostedViewHandler, std::size(types), types, view, nullptr);
}

// ---- the kind's hooks common to all hosted kinds ----

void DrawHosted(HIViewRef view, CGContextRef context)
{
    HostedView* hosted = HostedViewOf(view);
    if (!hosted || !hosted->widget)
        return;
    HostedViewSync(*hosted);
    // The window's buffer shows the widget too (images of the window,
    // renderings of nibs); on screen the widget itself covers it.
    QWidget* widget = hosted->widget;
    HIRect bounds = {};
    HIViewGetBounds(view, &bounds);
    if (widget->width() <= 0 || widget->height() <= 0)
        return;
    CGImageRef image = CGImageCreateWithQImage(widget->grab().toImage());
    HIViewDrawCGImage(context, &bounds, image);
    CGImageRelease(image);
}

void DisposeHosted(HIViewRef view)
{
    HostedView* hosted = Lookup(view);
    if (!hosted)
        return;
    Hosted().erase(view);
    HIViewSetKindData(view, nullptr);
    if (QWidget* widget = hosted->widget) {
        // Not deleted at once: the dispose may come from inside one of the
        // widget's own signals (Return in a field closing its window).
        Park(widget);
        widget->deleteLater();
    }
    delete hosted;
}

// Tab moves the keyboard focus through the window's views, in nib order.
OSStatus TabAdvancesFocus(HIViewRef view, EventRef rawKeyEvent)
{
    UInt32 keyCode = 0;
    UInt32 modifiers = 0;
    GetEventParameter(rawKeyEvent, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(rawKeyEvent, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    const UInt32 tabKeyCode = 0x30;
    if (keyCode != tabKeyCode || (modifiers & (cmdKey | optionKey | controlKey)))
        return eventNotHandledErr;
    HIViewAdvanceFocus(HIViewGetRoot(HIViewGetWindow(view)), modifiers);
    return noErr;
}

// ---- the Cocoa view host ----

struct CocoaHost final : HostedView {};

HostedView* MakeCocoaHost(HIViewRef)
{
    return new CocoaHost;
}

OSStatus PassKeysOn(HIViewRef, EventRef)
{
    return eventNotHandledErr;
}

}  // namespace

// ---- the shared machinery ----

OSStatus HostedViewCreate(OSType kind, WindowRef window, const HIRect& frame, HIViewRef* outView)
{
    HIToolboxRegisterHostedViewKinds();
    if (window && !IsValidWindowPtr(window))
        return errInvalidWindowRef;
    HIViewRef view = HIViewCreateOfKind(kind, window, frame);
    if (!view || !HostedViewOf(view, kind)) {
        if (view) {
            DisposeControl(view);
            CFRelease(view);  // the caller's count
        }
        return errUnknownControl;
    }
    if (window)
        CFRelease(view);  // the window's now
    *outView = view;
    return noErr;
}

void HostedViewRegisterKind(HIViewKindBehaviour behaviour, HostedView* (*make)(HIViewRef view))
{
    if (!behaviour.draw)
        behaviour.draw = DrawHosted;
    if (!behaviour.key)
        behaviour.key = PassKeysOn;
    behaviour.dispose = DisposeHosted;
    behaviour.hostsWidget = true;
    Makers()[behaviour.kind.kind] = make;
    HIViewRegisterKind(behaviour);
}

HostedView* HostedViewOf(HIViewRef view, OSType kind)
{
    ControlKind viewKind = {};
    if (!view || GetControlKind(view, &viewKind) != noErr || (kind && viewKind.kind != kind))
        return nullptr;
    auto maker = Makers().find(viewKind.kind);
    if (maker == Makers().end())
        return nullptr;
    if (HostedView* hosted = Lookup(view))
        return hosted;
    if (HIViewGetKindData(view))
        return nullptr;  // not ours
    WatchQtFocus();
    HostedView* hosted = maker->second(view);
    hosted->view = view;
    HIViewSetKindData(view, hosted);
    Hosted()[view] = hosted;
    InstallViewHandler(view);
    if (hosted->widget)
        HostedViewSetWidget(*hosted, hosted->widget);
    return hosted;
}

void HostedViewSetWidget(HostedView& hosted, QWidget* widget, bool keepPrevious)
{
    QWidget* previous = hosted.widget;
    if (previous && previous != widget) {
        Park(previous);
        if (!keepPrevious)
            previous->deleteLater();
    }
    hosted.widget = widget;
    if (widget) {
        widget->hide();
        HostedViewSync(hosted);
    }
}

void HostedViewSync(HostedView& hosted)
{
    QWidget* widget = hosted.widget;
    if (!widget)
        return;
    WindowRef window = HIViewGetWindow(hosted.view);
    QRect geometry;
    bool shown = false;
    QWidget* host = HIWindowGetWidget(window);
    if (!host || !PlaceOf(hosted.view, window, &geometry, &shown)) {
        Park(widget);
        return;
    }
    if (widget->parentWidget() != host) {
        Park(widget);
        widget->setParent(host);
        WatchWindow(window, host);
    }
    if (widget->geometry() != geometry)
        widget->setGeometry(geometry);
    widget->setEnabled(HIViewIsEnabled(hosted.view, nullptr));
    if (!shown && !widget->isHidden()) {
        GiveUpFocus(widget);
        widget->hide();
    } else if (shown && widget->isHidden()) {
        widget->show();
        widget->raise();
    }
}

OSStatus HostedViewSendTextEvent(HIViewRef view, EventKind kind)
{
    EventTargetRef target = GetControlEventTarget(view);
    if (!target)
        return paramErr;
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassTextField, kind, 0, 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof view, &view);
    const OSStatus status = SendEventToEventTarget(event, target);
    ReleaseEvent(event);
    return status;
}

OSStatus HostedViewAnswerData(const void* value, Size valueSize, Size bufferSize, void* buffer, Size* actualSize)
{
    if (buffer && bufferSize < valueSize)
        return errDataSizeMismatch;
    if (buffer)
        std::memcpy(buffer, value, size_t(valueSize));
    if (actualSize)
        *actualSize = valueSize;
    return noErr;
}

void HIToolboxRegisterHostedViewKinds()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    HIViewKindBehaviour edit = {};
    edit.kind = {kControlKindSignatureApple, kControlKindEditUnicodeText};
    edit.setData = SetEditTextData;
    edit.getData = GetEditTextData;
    edit.focusable = true;
    edit.key = TabAdvancesFocus;
    HostedViewRegisterKind(edit, MakeEditText);

    HIViewKindBehaviour search = edit;
    search.kind.kind = kControlKindHISearchField;
    HostedViewRegisterKind(search, MakeSearchField);

    HIViewKindBehaviour clock = {};
    clock.kind = {kControlKindSignatureApple, kControlKindClock};
    clock.setData = SetClockData;
    clock.getData = GetClockData;
    clock.focusable = true;
    clock.key = TabAdvancesFocus;
    HostedViewRegisterKind(clock, MakeClock);

    HIViewKindBehaviour cocoa = {};
    cocoa.kind = {kControlKindSignatureApple, kControlKindHICocoaView};
    cocoa.focusable = true;
    HostedViewRegisterKind(cocoa, MakeCocoaHost);

    HIViewRegisterTextViewKind();
}

// ---- Cocoa views ----

OSStatus HICocoaViewCreate(QWidget* inNSView, OptionBits, HIViewRef* outHIView)
{
    if (!outHIView)
        return paramErr;
    QSize size;
    if (inNSView)
        size = inNSView->testAttribute(Qt::WA_Resized) ? inNSView->size() : inNSView->sizeHint().expandedTo({0, 0});
    HIViewRef view = nullptr;
    const OSStatus status = HostedViewCreate(kControlKindHICocoaView, nullptr,
                                             HIRect{{0, 0}, {CGFloat(size.width()), CGFloat(size.height())}}, &view);
    if (status != noErr)
        return status;
    if (inNSView)
        HostedViewSetWidget(*HostedViewOf(view), inNSView);
    *outHIView = view;
    return noErr;
}

OSStatus HICocoaViewSetView(HIViewRef inHIView, QWidget* inNSView)
{
    HostedView* hosted = HostedViewOf(inHIView, kControlKindHICocoaView);
    if (!hosted)
        return paramErr;
    HostedViewSetWidget(*hosted, inNSView, true);
    return noErr;
}

QWidget* HICocoaViewGetView(HIViewRef inHIView)
{
    HostedView* hosted = HostedViewOf(inHIView, kControlKindHICocoaView);
    return hosted ? hosted->widget.data() : nullptr;
}

QWidget* HIViewGetHostedWidget(HIViewRef inView)
{
    HostedView* hosted = HostedViewOf(inView);
    return hosted ? hosted->widget.data() : nullptr;
}
