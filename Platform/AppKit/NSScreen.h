// The screens, in the platform's coordinates: the origin at the bottom-left
// corner of the primary screen, y growing upwards, one point per logical
// pixel. Qt counts from the top-left corner downwards; the conversions
// here are the one place where the two meet.
#pragma once

#include <CoreFoundation/CFString.h>
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

#include <QRect>
#include <QString>

#include <vector>

class QScreen;

typedef CGRect NSRect;
typedef CGPoint NSPoint;
typedef CGSize NSSize;

inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
{
    return CGRectMake(x, y, width, height);
}

// Between Qt's global rectangles (top-left origin) and the platform's
// (bottom-left origin), for a desktop whose primary screen is
// `primaryHeight` points high.
NSRect NSRectFromQtRect(const QRect& rect, CGFloat primaryHeight);
QRect QtRectFromNSRect(NSRect rect, CGFloat primaryHeight);

// A screen as a test describes it: its geometry and the part of it left
// to windows, in Qt's global coordinates; the output it is plugged into
// ("DP-2", its identity when given) and the monitor's product name (both
// may be empty).
struct NSScreenTestGeometry {
    QRect geometry;
    QRect available;
    QString name = {};
    QString model = {};
};

// Posted on the default notification center (no object) after screens
// were added or removed, or their geometry changed, on the main loop's
// next pass (a test's screens: at once).
inline constexpr const char* NSApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";

// The rectangle around every screen, in Qt's global coordinates (a test's
// screens when it stands some in); empty without screens. Needs no pool.
QRect NSScreenBoundingGeometry();

class NSScreen : public NSObject {
public:
    // Every screen, the primary (menu-bar) screen first. Autoreleased.
    static std::vector<NSScreen*> screens();
    // The screen holding the keyboard focus; the primary screen without one.
    static NSScreen* mainScreen();
    // Tests: screens standing in for the window system's (the primary
    // first, which is then also the main screen), as when monitors come
    // and go; an empty list gives the window system's back. Their
    // qScreen() is nil.
    static void setTestScreens(const std::vector<NSScreenTestGeometry>& screens);

    NSRect frame() const;
    // The frame less the system's panels and docks.
    NSRect visibleFrame() const;
    CGFloat backingScaleFactor() const;
    // The display's identifier ("NSScreenNumber"): the same for a display
    // across restarts and replugging (made from its EDID serial number, or
    // from its output's name when it has none).
    UInt32 displayID() const;
    // The monitor's product name as its EDID gives it ("DELL U2415"); a
    // new string, nil when it tells none.
    CFStringRef copyModelName() const;
    // The name of the output the display is plugged into ("HDMI-1"); a new
    // string, nil when the window system names none.
    CFStringRef copyOutputName() const;
    // The Qt screen; nil for a screen a test stands in.
    QScreen* qScreen() const { return screen_; }

    const char* className() const override { return "NSScreen"; }
    bool isEqual(const NSObject* other) const override;

private:
    explicit NSScreen(QScreen* screen) : screen_(screen) {}
    NSScreen(const NSScreenTestGeometry& stand, int index) : screen_(nullptr), stand_(stand), index_(index) {}

    QRect Geometry() const;
    QRect Available() const;

    QScreen* screen_;
    NSScreenTestGeometry stand_{};  // a test's screen (screen_ nil)
    int index_ = 0;
};
