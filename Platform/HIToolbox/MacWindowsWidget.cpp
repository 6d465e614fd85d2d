// The Qt side of a window: its widget and the flags and level the window
// manager sees, the backing image the window is drawn in, the input
// region of a translucent window, and the flush of what was drawn.
#include "MacWindowsInternal.h"

#include <AppKit/NSScreen.h>
#include <CoreGraphics/CGContextQt.h>
#include <CoreGraphics/CGImageQt.h>
#include <Support/Diagnostics.h>

#include <QBitmap>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>

using namespace macwindows;

namespace macwindows {
// ---- the Qt side ----

WindowWidget* WidgetOf(WindowRef window)
{
    return window ? window->widget.data() : nullptr;
}

WindowRef WindowOfWidget(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    auto* top = dynamic_cast<WindowWidget*>(widget->window());
    return top ? AsWindow(top->Window()) : nullptr;
}

Qt::WindowFlags FlagsFor(WindowClass windowClass, WindowAttributes attributes)
{
    Qt::WindowFlags flags;
    switch (windowClass) {
    case kFloatingWindowClass:
    case kUtilityWindowClass:
        flags = Qt::Tool;
        break;
    case kHelpWindowClass:
        flags = Qt::ToolTip;
        break;
    case kSheetWindowClass:
    case kSheetAlertWindowClass:
        flags = Qt::Sheet;
        break;
    case kAlertWindowClass:
    case kMovableAlertWindowClass:
    case kModalWindowClass:
    case kMovableModalWindowClass:
        flags = Qt::Dialog;
        break;
    case kOverlayWindowClass:
        flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        break;
    default:
        flags = Qt::Window;
    }
    if (attributes & kWindowNoTitleBarAttribute)
        flags |= Qt::FramelessWindowHint;
    if (attributes & kWindowNoShadowAttribute)
        flags |= Qt::NoDropShadowWindowHint;
    if (attributes & kWindowNoActivatesAttribute)
        flags |= Qt::WindowDoesNotAcceptFocus;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (attributes & kWindowCloseBoxAttribute)
        flags |= Qt::WindowCloseButtonHint;
    if (attributes & kWindowCollapseBoxAttribute)
        flags |= Qt::WindowMinimizeButtonHint;
    if (attributes & kWindowFullZoomAttribute)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// The offscreen platform of the tests has no opacity and no stacking.
bool PlatformStacksWindows()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

void SetOpacity(QWidget* widget, qreal opacity)
{
    if (PlatformStacksWindows())
        widget->setWindowOpacity(opacity);
}

bool Translucent(WindowRef window)
{
    return window->attributes & kWindowNoTitleBarAttribute;
}

void ApplyFlags(WindowRef window)
{
    WindowWidget* widget = WidgetOf(window);
    if (!widget)
        return;
    const bool wasVisible = widget->isVisible();
    Qt::WindowFlags flags = FlagsFor(window->windowClass, window->attributes);
    const CGWindowLevel normal = CGWindowLevelForKey(kCGNormalWindowLevelKey);
    if (window->group.level < normal)
        flags |= Qt::WindowStaysOnBottomHint;
    else if (window->group.level > normal)
        flags |= Qt::WindowStaysOnTopHint;
    widget->setAttribute(Qt::WA_TranslucentBackground, Translucent(window));
    widget->setAttribute(Qt::WA_NoSystemBackground);
    if (widget->windowFlags() != flags && widget->windowHandle() && widget->testAttribute(Qt::WA_WState_Created)) {
        // The native window keeps its identity: the platform updates its
        // window-manager hints (stacking states among them) in place.
        widget->overrideWindowFlags(flags);
        widget->windowHandle()->setFlags(flags);
    } else if (widget->windowFlags() != flags) {
        widget->settingGeometry = true;
        widget->setWindowFlags(flags);  // hides a shown window
        widget->setGeometry(window->content);
        if (wasVisible)
            widget->show();
        widget->settingGeometry = false;
    }
}

void ApplyLevel(WindowRef window)
{
    ApplyFlags(window);
}

void ResizeBacking(WindowRef window)
{
    Backing& backing = window->backing;
    const QSize size = window->content.size().expandedTo(QSize(1, 1));
    if (backing.image.size() == size)
        return;
    // A screen-sized buffer is 2,000 pages of 4 KB, each a fault when first
    // written: a tenth of a second at start-up on a virtual machine, unless
    // its memory comes from large pages.
    QImage image = CGImageNewPixels(size, QImage::Format_ARGB32_Premultiplied, true);
    if (!backing.image.isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, backing.image);
    }
    backing.image = image;
    backing.invalid = QRegion(QRect(QPoint(), size));
}

namespace {

// The region's pixels set to one premultiplied value, row by row: a
// painter's fill of a tall area would be handed to Qt's thread pool and
// waited for, which costs more than the fill itself.
void FillRegion(QImage& image, const QRegion& region, QRgb pixel)
{
    const QRect bounds = image.rect();
    for (const QRect& part : region) {
        const QRect rect = part.intersected(bounds);
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)) + rect.left(), rect.width(), pixel);
    }
}

}  // namespace

bool RefuseOversizedContent(const QSize& size)
{
    const QRect screens = NSScreenBoundingGeometry();
    if (screens.isEmpty() || (size.width() <= screens.width() && size.height() <= screens.height()))
        return false;
    Diagnostics::WriteLine("Warning: a window of " + std::to_string(size.width()) + " x " +
                           std::to_string(size.height()) + " is larger than the screens; its buffer was refused.");
    return true;
}

void ScheduleUpdate(WindowRef window)
{
    if (window->updateScheduled || !QCoreApplication::instance())
        return;
    window->updateScheduled = true;
    QTimer::singleShot(0, WidgetOf(window), [window] {
        if (AsWindow(window)) {
            window->updateScheduled = false;
            HIWindowFlush(window);
        }
    });
}

namespace {

// Which pixels take clicks: on an X server a translucent window's input
// region is kept to its painted pixels, so a click on a fully transparent
// pixel reaches the window beneath, whoever owns it.
void ApplyInputShape(WindowRef window)
{
    window->backing.shapeScheduled = false;
    WindowWidget* widget = WidgetOf(window);
    if (!widget)
        return;
    const QRegion painted(QBitmap::fromImage(window->backing.painted));
    const QRegion before = widget->mask();
    // Nothing painted: an input region outside the window takes no click.
    widget->setMask(painted.isEmpty() ? QRegion(-2, -2, 1, 1) : painted);
    // Without a compositing manager the server drops what was shown outside
    // the old shape: the pixels the shape takes in now are shown again.
    widget->update(painted.subtracted(before));
}

void UpdateInputShape(WindowRef window, const QRegion& drawn)
{
    WindowWidget* widget = WidgetOf(window);
    if (!widget || !Translucent(window) || QGuiApplication::platformName() != QLatin1String("xcb") ||
        !widget->windowHandle())
        return;
    Backing& backing = window->backing;
    const QImage& image = backing.image;
    if (backing.painted.size() != image.size()) {
        backing.painted = QImage(image.size(), QImage::Format_MonoLSB);
        backing.painted.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // bit 1: a QBitmap's colour 1
        backing.painted.fill(0);
    }
    // Only the pixels just drawn can have changed.
    const QRect area = drawn.boundingRect() & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* bits = backing.painted.scanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            const uchar bit = uchar(1 << (x & 7));
            bits[x >> 3] = qAlpha(pixels[x]) != 0 ? bits[x >> 3] | bit : bits[x >> 3] & ~bit;
        }
    }
    // The region is made from the whole mask at once, then at most every
    // 50 ms: a canvas redrawn every frame does not pay for it every frame.
    constexpr qint64 kInterval = 50;
    if (backing.shapeScheduled)
        return;
    if (!backing.sinceShape.isValid() || backing.sinceShape.elapsed() >= kInterval) {
        backing.sinceShape.start();
        ApplyInputShape(window);
        return;
    }
    backing.shapeScheduled = true;
    QTimer::singleShot(int(kInterval - backing.sinceShape.elapsed()), widget, [window] {
        if (AsWindow(window)) {
            window->backing.sinceShape.start();
            ApplyInputShape(window);
        }
    });
}
}  // namespace

}  // namespace macwindows

// ---- content ----

OSStatus HIWindowInvalidateRect(WindowRef window, const HIRect* rect)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    const QRect all(QPoint(), live->backing.image.size());
    QRect area = all;
    if (rect)
        area = QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height).toAlignedRect() & all;
    if (area.isEmpty())
        return noErr;
    live->backing.invalid += area;
    ScheduleUpdate(live);
    return noErr;
}

OSStatus HIWindowInvalidate(WindowRef window)
{
    return HIWindowInvalidateRect(window, nullptr);
}

OSStatus HIWindowFlush(WindowRef window)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    Backing& backing = live->backing;
    if (backing.invalid.isEmpty())
        return noErr;
    const QRegion invalid = backing.invalid;
    backing.invalid = QRegion();
    // Cleared to the window's background: transparent for a window without
    // a frame (it draws its own), white for the others.
    FillRegion(backing.image, invalid, Translucent(live) ? 0u : 0xFFFFFFFFu);
    CGContextRef context = CGContextCreateWithQImage(&backing.image, true);
    const QRect bounding = invalid.boundingRect();
    CGContextClipToRect(context, CGRectMake(bounding.x(), bounding.y(), bounding.width(), bounding.height()));
    // The window's own paint event first (its background), then the views.
    EventRef paint = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowPaint, 0, 0, &paint);
    SetEventParameter(paint, kEventParamDirectObject, typeWindowRef, sizeof live, &live);
    SetEventParameter(paint, kEventParamCGContextRef, typeCGContextRef, sizeof context, &context);
    SendEventToEventTarget(paint, live->target);
    ReleaseEvent(paint);
    if (AsWindow(live) && live->drawer) {
        const HIRect dirty = ToHIRect(bounding);
        try {
            live->drawer(live, context, dirty, live->drawerRefCon);
        } catch (...) {
            Diagnostics::ReportException("WindowContentDrawer");
        }
    }
    CGContextRelease(context);
    if (!AsWindow(live))
        return noErr;
    UpdateInputShape(live, invalid);
    if (WindowWidget* widget = WidgetOf(live))
        widget->update(invalid);
    return noErr;
}

CGImageRef HIWindowCopyContentImage(WindowRef window)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return nullptr;
    HIWindowFlush(live);
    return CGImageCreateWithQImage(live->backing.image);
}
