// What the files of the window layer share: the objects behind WindowRef
// and window groups, the list of windows, the Qt widget of each window,
// and the helpers every part of the layer calls.
#pragma once

#include "HIToolboxInternal.h"

#include <HIToolbox/MacWindows.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <unordered_set>
#include <vector>

class QVariantAnimation;

namespace macwindows {

class WindowWidget;

// The window's pixels live here; Qt only ever copies them to the screen.
struct Backing {
    QImage image;
    QRegion invalid;
    // On an X server, for a translucent window: bit 1 where the image has
    // a pixel that is not fully transparent, kept up to date where drawn.
    QImage painted;
    bool shapeScheduled = false;
    QElapsedTimer sinceShape;
};

}  // namespace macwindows

struct OpaqueWindowGroupRef {
    CGWindowLevel level = 0;
};

struct OpaqueWindowPtr {
    ItemCount retainCount = 1;
    WindowClass windowClass;
    WindowAttributes attributes;
    SRefCon refCon = nullptr;
    EventTargetRef target = nullptr;
    QPointer<macwindows::WindowWidget> widget;
    QRect content;  // global
    CFStringRef title = nullptr;
    bool modified = false;
    bool visible = false;
    bool disposing = false;
    CGFloat alpha = 1;
    WindowRef sheetParent = nullptr;
    HIPropertyTable properties{errWindowPropertyNotFound};
    OpaqueWindowGroupRef group;
    macwindows::Backing backing;
    HIWindowContentDrawer drawer = nullptr;
    void* drawerRefCon = nullptr;
    EventTargetRef keyboardTarget = nullptr;
    QVariantAnimation* transition = nullptr;
    bool updateScheduled = false;
};

namespace macwindows {

struct Windows {
    std::unordered_set<WindowRef> live;
    std::vector<WindowRef> order;  // front to back, hidden ones included
    WindowRef active = nullptr;
    WindowRef focus = nullptr;
};

Windows& TheWindows();
// The window when it is a live one (nil for anything else or a window going).
WindowRef AsWindow(WindowRef window);
bool Floats(WindowRef window);
bool ClassMatches(WindowRef window, WindowClass windowClass);
OSStatus SendWindowEvent(WindowRef window, UInt32 kind, void (*fill)(EventRef, WindowRef) = nullptr);
Rect ToRect(const QRect& rect);
QRect ToQRect(const Rect& rect);
HIRect ToHIRect(const QRect& rect);
EventTargetRef KeyboardTarget(WindowRef window);
void RemoveFromOrder(WindowRef window);
// The user focus moves to `window` (nil: none); the window that had it
// hears that it lost it.
void MoveUserFocus(WindowRef window);
void Activate(WindowRef window);
// Another window becomes active when the active one goes: the front
// visible one that does not float.
void ActivateNextIfActive(WindowRef window);
void SetVisible(WindowRef window, bool visible);

// ---- the Qt side (MacWindowsWidget.cpp) ----

// The window system activated the window: the order and the active window
// follow (MacWindowsOrder.cpp).
void AdoptActivation(WindowRef window);

class WindowWidget final : public QWidget {
public:
    WindowWidget(WindowRef window, Qt::WindowFlags flags) : QWidget(nullptr, flags), window_(window)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    WindowRef Window() const { return window_; }
    void Forget() { window_ = nullptr; }
    // Bounds changes we make ourselves are reported by us, once.
    bool settingGeometry = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!window_)
            return;
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // In slices of rows: Qt hands a tall image paint to its thread pool
        // and waits for it, which costs more than the copy itself.
        constexpr int kSliceRows = 64;
        for (const QRect& rect : event->region()) {
            for (int top = rect.top(); top <= rect.bottom(); top += kSliceRows) {
                const QRect slice(rect.left(), top, rect.width(), std::min(kSliceRows, rect.bottom() + 1 - top));
                painter.drawImage(slice.topLeft(), window_->backing.image, slice);
            }
        }
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The close box: the window decides (the standard handler disposes).
        event->ignore();
        if (window_ && !window_->disposing)
            SendWindowEvent(window_, kEventWindowClose);
    }

    void moveEvent(QMoveEvent*) override { GeometryChanged(kWindowBoundsChangeOriginChanged); }
    void resizeEvent(QResizeEvent*) override { GeometryChanged(kWindowBoundsChangeSizeChanged); }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The window system activated it (the user, or a request of ours
        // served late): our state follows, without asking for activation
        // again, so two requests served out of order cannot chase each other.
        if (event->type() == QEvent::ActivationChange && window_ && isActiveWindow() && TheWindows().active != window_)
            AdoptActivation(window_);
    }

private:
    void GeometryChanged(UInt32 change)
    {
        if (!window_ || settingGeometry)
            return;
        const QRect now(geometry());
        if (now == window_->content)
            return;
        HIToolboxWindowContentMoved(window_, now, change | kWindowBoundsChangeUserDrag);
    }

    WindowRef window_;
};

WindowWidget* WidgetOf(WindowRef window);
WindowRef WindowOfWidget(QObject* object);
Qt::WindowFlags FlagsFor(WindowClass windowClass, WindowAttributes attributes);
// The offscreen platform of the tests has no opacity and no stacking.
bool PlatformStacksWindows();
void SetOpacity(QWidget* widget, qreal opacity);
bool Translucent(WindowRef window);
void ApplyFlags(WindowRef window);
void ApplyLevel(WindowRef window);
void ResizeBacking(WindowRef window);
// Whether a content of this size would need a buffer larger than the
// screens (the rectangle around them all: a window may cover every screen,
// none can need more); such a buffer is refused, with one warning line.
bool RefuseOversizedContent(const QSize& size);
void ScheduleUpdate(WindowRef window);

// ---- bounds (MacWindowsState.cpp) ----

// The frame the window manager adds around the content.
QMargins FrameMargins(WindowRef window);

}  // namespace macwindows
