// The helper on a real X server with a window manager (run through
// scripts/with-x11.sh): what only they show. Keys come from another client
// through the X test extension, as a user's would.
#include "HelperTestSupport.h"

#include <CoreFoundation/CFRef.h>
#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/HotKeys.h>
#include <HIToolbox/WindowAvailability.h>
#include <RunUntil.h>
#include <Support/Clock.h>
#include <Support/Diagnostics.h>
#include <X11Client.h>

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hot key 0: command-option-B, which the X server sees as Ctrl+Alt+B.
const std::string kActivationKey = "<key>user.TPreferences.helperActivationKey</key><dict>"
                                   "<key>code</key><integer>11</integer>"
                                   "<key>modifiers</key><integer>2304</integer></dict>\n";
enum : xcb_keysym_t {
    XK_b = 0x62,
    XK_Control_L = 0xffe3,
    XK_Alt_L = 0xffe9,
};

// Another client of the X server that reads what the server and the window
// manager say of a window.
class OtherClient : public X11Client {
public:
    // Ctrl+Alt+B, pressed and let go.
    void TypeHotKey() { Type({XK_Control_L, XK_Alt_L}, XK_b); }
    bool GrabHotKey() { return Grab(XK_b, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1); }

    // The names of the atoms a window property holds.
    std::vector<std::string> AtomNames(xcb_window_t window, const char* property)
    {
        std::vector<std::string> names;
        auto* reply = xcb_get_property_reply(
            Connection(), xcb_get_property(Connection(), 0, window, Atom(property), XCB_ATOM_ATOM, 0, 64), nullptr);
        if (reply == nullptr)
            return names;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            auto* name = xcb_get_atom_name_reply(Connection(), xcb_get_atom_name(Connection(), atoms[i]), nullptr);
            if (name != nullptr)
                names.emplace_back(xcb_get_atom_name_name(name), size_t(xcb_get_atom_name_name_length(name)));
            std::free(name);
        }
        std::free(reply);
        return names;
    }

    // The window's bounding shape, in its own coordinates.
    QRegion BoundingShape(xcb_window_t window)
    {
        QRegion region;
        auto* reply = xcb_shape_get_rectangles_reply(
            Connection(), xcb_shape_get_rectangles(Connection(), window, XCB_SHAPE_SK_BOUNDING), nullptr);
        if (reply == nullptr)
            return region;
        const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        std::free(reply);
        return region;
    }

    // Where the window is on the screen, as the server has it.
    QRect Geometry(xcb_window_t window)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
        auto* geometry = xcb_get_geometry_reply(Connection(), xcb_get_geometry(Connection(), window), nullptr);
        auto* place = xcb_translate_coordinates_reply(
            Connection(), xcb_translate_coordinates(Connection(), window, root, 0, 0), nullptr);
        QRect rect;
        if (geometry != nullptr && place != nullptr)
            rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(place);
        return rect;
    }
};

// The helper window's native window: the shown top-level widget of its
// title (the nib's; a window's title carries the placeholder of its
// modified mark). Windows of tests before may not have gone yet.
QWidget* HelperWidget()
{
    QWidget* found = nullptr;
    RunUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->windowTitle().startsWith(QLatin1String("BrindletHelper")))
                    found = widget;
            }
            return found != nullptr;
        },
        10);
    return found;
}

// Every pixel that is not fully transparent.
QRegion PaintedRegion(const QImage& image)
{
    QImage mask(image.size(), QImage::Format_MonoLSB);
    mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // bit 1: a bitmap's colour 1
    mask.fill(0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                mask.setPixel(x, y, 1);
        }
    }
    return QRegion(QBitmap::fromImage(mask));
}

class HelperX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x11.sh";
        ASSERT_TRUE(other_.Connected());
    }

    OtherClient other_;
};

}  // namespace

TEST_F(HelperX11Test, AUtilityWindowOutOfTheTaskBarAndPagerThatTheHotKeyHidesAndShows)
{
    HelperScope scope;
    scope.WritePreferences(kActivationKey);
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    ASSERT_NE(window, nullptr);
    QWidget* widget = HelperWidget();
    ASSERT_NE(widget, nullptr);
    const xcb_window_t id = xcb_window_t(widget->winId());
    ASSERT_TRUE(RunUntil([&] { return other_.IsViewable(id); }, 10));

    std::vector<std::string> type, states;
    const bool managed = RunUntil(
        [&] {
            type = other_.AtomNames(id, "_NET_WM_WINDOW_TYPE");
            states = other_.AtomNames(id, "_NET_WM_STATE");
            auto has = [&](const char* state) {
                return std::find(states.begin(), states.end(), state) != states.end();
            };
            return !type.empty() && has("_NET_WM_STATE_SKIP_TASKBAR") && has("_NET_WM_STATE_SKIP_PAGER");
        },
        10);
    EXPECT_TRUE(managed) << "states: " << testing::PrintToString(states);
    ASSERT_FALSE(type.empty());
    EXPECT_EQ(type.front(), "_NET_WM_WINDOW_TYPE_UTILITY");

    ASSERT_TRUE(RunUntil([&] { return window->IsVisible(); }));
    // After the daemon's first tick, and away from the turn of a minute,
    // whose pass would count too.
    ASSERT_TRUE(RunUntil([&] { return window->GetDaemon()->GetPassCount() >= 2; }, 5));
    while (std::fmod(Clock::WallSeconds() + 10.0, 60.0) < 12.0)
        RunCurrentEventLoop(0.1);
    const uint64_t passes = window->GetDaemon()->GetPassCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        other_.TypeHotKey();
        EXPECT_TRUE(RunUntil([&] { return !other_.IsViewable(id); }, 10)) << "the hot key hides the window";
        EXPECT_FALSE(window->IsVisible());
        other_.TypeHotKey();
        EXPECT_TRUE(RunUntil([&] { return other_.IsViewable(id); }, 10)) << "and shows it again";
        EXPECT_EQ(window->GetDaemon()->GetPassCount(), passes + uint64_t(round) + 1) << "one pass for each showing";
    }
}

TEST_F(HelperX11Test, WithoutACompositorTheShapeIsThePaintedPanel)
{
    ASSERT_FALSE(HIDesktopIsComposited()) << "Openbox composites nothing";
    HelperScope scope;
    scope.WritePreferences("");
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    QWidget* widget = HelperWidget();
    ASSERT_NE(widget, nullptr);
    const xcb_window_t id = xcb_window_t(widget->winId());
    ASSERT_TRUE(RunUntil([&] { return other_.IsViewable(id); }, 10));

    // The painted pixels of the window: the panel, with its rounded corners.
    QRegion painted;
    QRegion shape;
    const bool matched = RunUntil(
        [&] {
            CFRef<CGImageRef> content(HIWindowCopyContentImage(window->GetWindowRef()));
            painted = PaintedRegion(CGImageGetQImage(content.get()).convertToFormat(QImage::Format_ARGB32));
            shape = other_.BoundingShape(id);
            return !painted.isEmpty() && shape == painted;
        },
        10);
    const QRegion difference = shape.xored(painted);
    EXPECT_TRUE(matched) << "the shape and the painted pixels differ in " << difference.rectCount()
                         << " rectangles around " << difference.boundingRect().x() << ","
                         << difference.boundingRect().y();
    EXPECT_TRUE(painted.contains(QPoint(150, 200)) && painted.contains(QPoint(11, 11)))
        << "the panel and its close box";
    // What the screen shows once the fade is done, for a look.
    RunUntil([] { return false; }, 1.0);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(testing::TempDir() + "helper-x11-screen.png"));
    for (const QPoint corner : {QPoint(298, 1), QPoint(1, 398), QPoint(298, 398)})
        EXPECT_FALSE(shape.contains(corner)) << "no box around the panel: " << corner.x() << "," << corner.y();
}

TEST_F(HelperX11Test, APressOnThePanelThatMovesHasTheWindowManagerDragTheWindow)
{
    HelperScope scope;
    scope.WritePreferences("");
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    QWidget* widget = HelperWidget();
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(RunUntil([&] { return other_.IsViewable(xcb_window_t(widget->winId())); }, 10));
    // Once the fade is done, the panel takes the press.
    RunUntil([] { return false; }, 0.7);
    const CGRect before = window->GetFrame();
    // On the panel, right of the filter pop-up: no row, no box.
    const int x = int(before.origin.x) + 200, y = int(before.origin.y) + 20;
    other_.Button(x, y, true);
    for (int step = 1; step <= 10; ++step) {
        other_.MoveTo(x - 50 * step, y - 20 * step);
        RunUntil([] { return false; }, 0.05);
    }
    other_.Button(x - 500, y - 200, false);
    const bool moved = RunUntil(
        [&] {
            const CGRect frame = window->GetFrame();
            return frame.origin.x == before.origin.x - 500 && frame.origin.y == before.origin.y - 200;
        },
        10);
    EXPECT_TRUE(moved) << window->GetFrame().origin.x << "," << window->GetFrame().origin.y << " from "
                       << before.origin.x << "," << before.origin.y;
    EXPECT_TRUE(CGSizeEqualToSize(window->GetFrame().size, before.size));
}

TEST_F(HelperX11Test, TheWindowGrowsUpwardNearTheScreensBottomAndDownwardElsewhere)
{
    HelperScope scope;
    scope.WritePreferences("<key>user.helper.fontFamily</key><string>DejaVu Sans</string>\n");
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    QWidget* widget = HelperWidget();
    ASSERT_NE(widget, nullptr);
    const xcb_window_t id = xcb_window_t(widget->winId());
    ASSERT_TRUE(RunUntil([&] { return other_.IsViewable(id); }, 10));
    helper::THUD* hud = window->GetHUD();
    // The screen is 1280 × 800: a bottom edge below 500 stays where it is.
    const struct {
        int top;
        bool upward;
    } cases[] = {{60, false}, {250, false}, {560, true}, {700, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        window->SetFrame(CGRectMake(300, c.top, 300, 100));
        ASSERT_TRUE(RunUntil([&] { return other_.Geometry(id).top() == c.top; }, 10)) << other_.Geometry(id).top();
        const QRect before = other_.Geometry(id);
        hud->Reset();
        for (int row = 0; row < 8; ++row) {
            helper::TaskInfo info;
            info.uuid = "row-" + std::to_string(row);
            info.key = "sheet\n" + info.uuid;
            info.text = "Task " + std::to_string(row);
            info.title = row < 4 ? "Errands" : "Work";
            info.color = {0.2f, 0.5f, 0.8f, 1.0f};
            info.due = Clock::WallSeconds() - 978307200.0 + 3600.0 * (row + 1);
            hud->AppendTask(info);
        }
        hud->Update();
        QRect after;
        ASSERT_TRUE(RunUntil(
            [&] {
                after = other_.Geometry(id);
                return after.height() > before.height();
            },
            10))
            << after.height();
        if (c.upward) {
            EXPECT_EQ(after.bottom(), before.bottom()) << "the bottom edge stays";
        } else {
            EXPECT_EQ(after.top(), before.top()) << "the top edge stays";
        }
        EXPECT_LE(after.bottom(), 799) << "on the screen";
    }
}

TEST_F(HelperX11Test, AKeyAnotherProgramHoldsGivesOneWarningLine)
{
    ASSERT_TRUE(other_.GrabHotKey());
    HelperScope scope;
    scope.WritePreferences(kActivationKey);
    Diagnostics::Capture capture;
    StartedHelper helper;
    std::vector<std::string> warnings;
    for (const std::string& line : capture.Lines()) {
        if (line.rfind("Warning: ", 0) == 0)
            warnings.push_back(line);
    }
    ASSERT_EQ(warnings.size(), 1u) << capture.Text();
    EXPECT_NE(warnings[0].find("another program holds the hot key"), std::string::npos) << warnings[0];
}
