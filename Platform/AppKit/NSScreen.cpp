/*
 * Serves the screens either from Qt or, once a test has stood some in, from a process-wide list.
 * It also converts Qt's top-left global rectangles to bottom-left platform frames, measured
 * against the primary screen's height. Every query checks the test list first. With that list
 * empty, screens() starts watching Qt's screen signals, which post the change notification on a
 * later loop pass. NSScreen objects are fresh autoreleased wrappers, so identity comes from
 * isEqual: the QScreen pointer, or a test screen's place in the list.
 */
#include "NSScreen.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <Foundation/NSNotification.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace {

std::vector<NSScreenTestGeometry>& TestScreens()
{
    // Allocated and never destroyed, so the list stays usable however late it is asked for during
    // shutdown.
    static auto* const screens = new std::vector<NSScreenTestGeometry>;
    return *screens;
}

void PostScreensChanged()
{
    NSNotificationCenter::defaultCenter()->postNotificationName(
        NSString::stringWithUTF8String(NSApplicationDidChangeScreenParametersNotification), nullptr);
}

// The window system's screens are watched from the first time they are
// asked for. The news goes out on the loop's next pass, once Qt's list of
// screens is settled (a screen being removed is still in it while Qt tells
// of it).
void WatchScreens()
{
    // A QPointer goes nil when the application object is destroyed, so a later application is
    // connected afresh and the same one is never connected twice.
    static QPointer<QGuiApplication> watched;
    if (qGuiApp == nullptr || watched == qGuiApp)
        return;
    watched = qGuiApp;
    auto queued = [] { QMetaObject::invokeMethod(qGuiApp, &PostScreensChanged, Qt::QueuedConnection); };
    // Screens present at the start are watched in the loop below, and screens added later are
    // watched in the screenAdded handler.
    auto watchGeometry = [queued](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, queued);
    };
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [queued, watchGeometry](QScreen* screen) {
        watchGeometry(screen);
        queued();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, queued);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, queued);
    for (QScreen* screen : QGuiApplication::screens())
        watchGeometry(screen);
}

CFStringRef CopyText(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? nullptr : CFStringCreateWithUTF8(trimmed.toStdString());
}

CGFloat PrimaryHeight()
{
    // With test screens, the first stands for the primary screen, as it does in mainScreen and
    // screens().
    if (!TestScreens().empty())
        return static_cast<CGFloat>(TestScreens().front().geometry.height());
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? static_cast<CGFloat>(primary->geometry().height()) : 0;
}

}  // namespace

NSRect NSRectFromQtRect(const QRect& rect, CGFloat primaryHeight)
{
    // Flips y about the primary height. For a 1080-high primary, Qt's (0, 0, 1920, 40) strip at
    // the top becomes y = 1080 − 0 − 40 = 1040.
    return NSMakeRect(static_cast<CGFloat>(rect.x()),
                      primaryHeight - static_cast<CGFloat>(rect.y()) - static_cast<CGFloat>(rect.height()),
                      static_cast<CGFloat>(rect.width()), static_cast<CGFloat>(rect.height()));
}

QRect QtRectFromNSRect(NSRect rect, CGFloat primaryHeight)
{
    // The inverse of NSRectFromQtRect, rounding each value to the nearest integer point.
    const int x = static_cast<int>(std::lround(rect.origin.x));
    const int height = static_cast<int>(std::lround(rect.size.height));
    const int y = static_cast<int>(std::lround(primaryHeight - rect.origin.y - rect.size.height));
    return QRect(x, y, static_cast<int>(std::lround(rect.size.width)), height);
}

QRect NSScreenBoundingGeometry()
{
    // A default QRect is null, and |= with a null rectangle yields the other one, so the union
    // starts from the first screen.
    QRect bounds;
    if (!TestScreens().empty()) {
        for (const NSScreenTestGeometry& screen : TestScreens())
            bounds |= screen.geometry;
    } else if (qGuiApp != nullptr) {
        for (QScreen* screen : QGuiApplication::screens())
            bounds |= screen->geometry();
    }
    return bounds;
}

void NSScreen::setTestScreens(const std::vector<NSScreenTestGeometry>& screens)
{
    TestScreens() = screens;
    PostScreensChanged();
}

std::vector<NSScreen*> NSScreen::screens()
{
    std::vector<NSScreen*> result;
    if (!TestScreens().empty()) {
        // A test screen's place in the list becomes its index, which displayID and isEqual use.
        for (size_t i = 0; i < TestScreens().size(); ++i)
            result.push_back(NSAutorelease(new NSScreen(TestScreens()[i], static_cast<int>(i))));
        return result;
    }
    if (qGuiApp == nullptr)
        return result;
    // Watching starts only here, the first time the window system's screens are listed; mainScreen
    // alone does not start it.
    WatchScreens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        result.push_back(NSAutorelease(new NSScreen(primary)));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            result.push_back(NSAutorelease(new NSScreen(screen)));
    return result;
}

NSScreen* NSScreen::mainScreen()
{
    if (!TestScreens().empty())
        return NSAutorelease(new NSScreen(TestScreens().front(), 0));
    if (qGuiApp == nullptr)
        return nullptr;
    QScreen* screen = nullptr;
    if (QWindow* focus = QGuiApplication::focusWindow())
        screen = focus->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen ? NSAutorelease(new NSScreen(screen)) : nullptr;
}

QRect NSScreen::Geometry() const
{
    return screen_ ? screen_->geometry() : stand_.geometry;
}

QRect NSScreen::Available() const
{
    return screen_ ? screen_->availableGeometry() : stand_.available;
}

NSRect NSScreen::frame() const
{
    return NSRectFromQtRect(Geometry(), PrimaryHeight());
}

NSRect NSScreen::visibleFrame() const
{
    return NSRectFromQtRect(Available(), PrimaryHeight());
}

CGFloat NSScreen::backingScaleFactor() const
{
    return screen_ ? static_cast<CGFloat>(screen_->devicePixelRatio()) : 1;
}

UInt32 NSScreen::displayID() const
{
    // The same number across restarts and replugging: from the display's
    // own serial number (its EDID) when it has one, else from the output it
    // is plugged into ("HDMI-1"); a test's screen by its output name, or
    // by its place in the list.
    const QString serial = screen_ ? screen_->serialNumber().trimmed() : QString();
    const QByteArray name = !screen_
                                ? (stand_.name.isEmpty() ? "test:" + QByteArray::number(index_) : stand_.name.toUtf8())
                            : serial.isEmpty() ? screen_->name().toUtf8()
                                               : ("serial:" + serial).toUtf8();
    // An FNV-1a hash of the identifying bytes, so the same name always gives the same number.
    UInt32 hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

CFStringRef NSScreen::copyModelName() const
{
    return CopyText(screen_ ? screen_->model() : stand_.model);
}

CFStringRef NSScreen::copyOutputName() const
{
    return CopyText(screen_ ? screen_->name() : stand_.name);
}

bool NSScreen::isEqual(const NSObject* other) const
{
    const auto* screen = dynamic_cast<const NSScreen*>(other);
    // Two Qt-backed screens match by their QScreen pointer; two test screens (both pointers nil)
    // match by their index.
    return screen != nullptr && screen->screen_ == screen_ && (screen_ || screen->index_ == index_);
}
