// The user moving and resizing a window. Where the window manager can do it
// (an X server with an EWMH window manager) and no limits are asked for,
// it does: the move or resize then goes as any other window's, and the
// call returns at once while the window manager follows the mouse; the
// window hears of every change as its bounds change. Otherwise the mouse
// is followed by the toolbox itself, as a modal loop that ends with the
// button's release. The window is moved through its bounds, so what the
// window manager adds around it moves with it.

#include "MacWindows.h"

#include "HIToolboxInternal.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// Follows the mouse until its buttons are released: every move and the
// release go to `follow` (global position), and to nothing else.
class MouseFollower final : public QObject {
public:
    explicit MouseFollower(std::function<void(QPointF)> follow) : follow_(std::move(follow)) {}

    void Run(QWidget* grabber)
    {
        QPointer<QWidget> grabbed = grabber;
        // Filters installed last see events first: ours comes before the
        // window's input routing.
        QCoreApplication::instance()->installEventFilter(this);
        if (grabbed)
            grabbed->grabMouse();
        loop_.exec();
        if (grabbed)
            grabbed->releaseMouse();
        QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            follow_(mouse->globalPosition());
            // A release we never saw (another program took the pointer).
            if (mouse->buttons() == Qt::NoButton)
                loop_.quit();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            follow_(mouse->globalPosition());
            if (mouse->buttons() == Qt::NoButton)
                loop_.quit();
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        case QEvent::ApplicationDeactivate:
            loop_.quit();
            return false;
        default:
            return false;
        }
    }

private:
    std::function<void(QPointF)> follow_;
    QEventLoop loop_;
};

bool ButtonDown()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QGuiApplication::mouseButtons() != Qt::NoButton;
}

// Hands the move (no edges) or the resize from the edges to the window
// manager; false when it cannot take it (no window manager that can, or a
// platform without one).
bool StartSystemMoveResize(WindowRef window, Qt::Edges edges)
{
    QWidget* widget = HIWindowGetWidget(window);
    QWindow* handle = widget != nullptr ? widget->windowHandle() : nullptr;
    if (handle == nullptr)
        return false;
    return edges ? handle->startSystemResize(edges) : handle->startSystemMove();
}

// On an X server whose window manager takes _NET_WM_MOVERESIZE: hands it
// the move of the window from `press` (global), where the button went
// down. The window manager then follows the pointer from there, so a
// caller that waited for the mouse to move before it drags loses nothing
// of the way the pointer came since the press, and the window keeps its
// place under the pointer. (Qt's own request names the place of the last
// event the window had, which lags by that way.) False where it cannot.
bool StartX11Move(WindowRef window, QPoint press)
{
    QWidget* widget = HIWindowGetWidget(window);
    xcb_connection_t* connection =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr ? X11Connection() : nullptr;
    if (widget == nullptr || connection == nullptr)
        return false;
    const xcb_atom_t supported = X11Atom(connection, "_NET_SUPPORTED");
    const xcb_atom_t moveResize = X11Atom(connection, "_NET_WM_MOVERESIZE");
    if (supported == XCB_ATOM_NONE || moveResize == XCB_ATOM_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool offered = false;
    if (list != nullptr && list->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list));
        const int count = xcb_get_property_value_length(list) / int(sizeof(xcb_atom_t));
        offered = std::find(atoms, atoms + count, moveResize) != atoms + count;
    }
    std::free(list);
    if (!offered)
        return false;
    const qreal scale = widget->devicePixelRatioF();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(widget->winId());
    message.type = moveResize;
    message.data.data32[0] = uint32_t(std::lround(press.x() * scale));
    message.data.data32[1] = uint32_t(std::lround(press.y() * scale));
    message.data.data32[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = 1;  // a normal program asks
    // The press's implicit grab is let go, so that the window manager can
    // take the pointer.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

QPointF Within(QPointF point, const Rect* limits)
{
    if (!limits || limits->right <= limits->left || limits->bottom <= limits->top)
        return point;
    return QPointF(std::clamp(point.x(), qreal(limits->left), qreal(limits->right - 1)),
                   std::clamp(point.y(), qreal(limits->top), qreal(limits->bottom - 1)));
}

}  // namespace

void DragWindow(WindowRef window, Point startPoint, const Rect* boundsRect)
{
    HIRect start = {};
    if (HIWindowGetBounds(window, kWindowContentRgn, &start) != noErr || !ButtonDown())
        return;
    if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
        SelectWindow(window);
    // The window manager knows of no limits on the mouse. An X one is told
    // where the press was; elsewhere (a Wayland compositor, through Qt) it
    // follows the pointer from where it is when it takes over, so the way
    // the pointer has come since the press (a caller that waits for the
    // mouse to move before it drags) is made good first, and the window
    // keeps its place under the pointer.
    if (boundsRect == nullptr) {
        if (StartX11Move(window, QPoint(startPoint.h, startPoint.v)))
            return;
        const QPoint pointer = QCursor::pos();
        HIRect caughtUp = start;
        caughtUp.origin.x += pointer.x() - startPoint.h;
        caughtUp.origin.y += pointer.y() - startPoint.v;
        const bool behind = caughtUp.origin.x != start.origin.x || caughtUp.origin.y != start.origin.y;
        if (behind)
            HIWindowSetBounds(window, kWindowContentRgn, &caughtUp);
        if (StartSystemMoveResize(window, {}))
            return;
        // Followed here instead, from the press.
        if (behind)
            HIWindowSetBounds(window, kWindowContentRgn, &start);
    }
    const QPointF from = Within(QPointF(startPoint.h, startPoint.v), boundsRect);
    MouseFollower follower([&](QPointF global) {
        if (!IsValidWindowPtr(window))
            return;
        const QPointF delta = Within(global, boundsRect) - from;
        HIRect moved = start;
        moved.origin.x = start.origin.x + std::round(delta.x());
        moved.origin.y = start.origin.y + std::round(delta.y());
        HIWindowSetBounds(window, kWindowContentRgn, &moved);
    });
    follower.Run(HIWindowGetWidget(window));
}

Boolean ResizeWindow(WindowRef window, Point startPoint, const Rect* sizeConstraints, Rect* outNewContentRect)
{
    HIRect start = {};
    if (HIWindowGetBounds(window, kWindowContentRgn, &start) != noErr)
        return false;
    const CGFloat minimumWidth = sizeConstraints ? std::max<SInt16>(1, sizeConstraints->left) : 1;
    const CGFloat minimumHeight = sizeConstraints ? std::max<SInt16>(1, sizeConstraints->top) : 1;
    const CGFloat maximumWidth = sizeConstraints ? std::max<CGFloat>(minimumWidth, sizeConstraints->right) : 32767;
    const CGFloat maximumHeight = sizeConstraints ? std::max<CGFloat>(minimumHeight, sizeConstraints->bottom) : 32767;
    // The window manager resizes from the bottom-right corner, knowing of
    // no constraints; the size changes after this returns.
    if (ButtonDown() && sizeConstraints == nullptr && StartSystemMoveResize(window, Qt::BottomEdge | Qt::RightEdge)) {
        if (outNewContentRect)
            GetWindowBounds(window, kWindowContentRgn, outNewContentRect);
        return false;
    }
    if (ButtonDown()) {
        const QPointF from(startPoint.h, startPoint.v);
        MouseFollower follower([&](QPointF global) {
            if (!IsValidWindowPtr(window))
                return;
            const QPointF delta = global - from;
            HIRect sized = start;
            sized.size.width =
                std::clamp(CGFloat(start.size.width + std::round(delta.x())), minimumWidth, maximumWidth);
            sized.size.height =
                std::clamp(CGFloat(start.size.height + std::round(delta.y())), minimumHeight, maximumHeight);
            HIWindowSetBounds(window, kWindowContentRgn, &sized);
        });
        follower.Run(HIWindowGetWidget(window));
    }
    Rect now = {};
    if (GetWindowBounds(window, kWindowContentRgn, &now) != noErr)
        return false;
    if (outNewContentRect)
        *outNewContentRect = now;
    return now.right - now.left != SInt16(start.size.width) || now.bottom - now.top != SInt16(start.size.height);
}
