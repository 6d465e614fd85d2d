// A canvas bound with option 128 hears the mouse of the whole display: on
// a real X server, presses and moves made through the X test extension over
// another program's window reach its handler in order; a canvas without the
// option hears none, nor does one that was unbound; and nothing listens to
// the display then.
#include "SpriteTestSupport.h"

#include <SpriteEngine/SCCanvasView.h>

#include <ChildProcess.h>
#include <RunUntil.h>
#include <X11Client.h>

#include <CarbonCore/CarbonEvents.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Where the other program's window lies on the screen.
constexpr int kOtherLeft = 500, kOtherTop = 400, kOtherWidth = 300, kOtherHeight = 200;

class TMonitorCanvas : public TSpriteCanvas {
    BRINDLET_CLASS(TMonitorCanvas, TSpriteCanvas)

public:
    static TMonitorCanvas* Create(CGSize size, CanvasOptions options)
    {
        TMonitorCanvas* canvas = Allocate();
        canvas->SetUpCanvas(size, options);
        canvas->Initialize();
        return canvas;
    }
    std::vector<std::string> heard;

    void HandleSystemMouseEvents(EventHandlerCallRef, EventRef event, UInt32 kind, OSStatus&) override
    {
        HIPoint where = CGPointZero;
        GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
        EventMouseButton button = 0;
        GetEventParameter(event, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
        const char* names[] = {"", "down", "up", "", "", "moved", "dragged", "", "", "", "wheel"};
        heard.push_back(std::string(kind < 11 ? names[kind] : "?") + " " + std::to_string(int(where.x)) + "," +
                        std::to_string(int(where.y)) + (button != 0 ? " button " + std::to_string(button) : ""));
    }

protected:
    TMonitorCanvas() = default;
};

BRINDLET_DEFINE_CLASS(TMonitorCanvas, TSpriteCanvas)

class SystemMouseTest : public WindowCanvasFixture {
protected:
    void SetUp() override
    {
        WindowCanvasFixture::SetUp();
        ASSERT_TRUE(mouse_.Connected()) << "runs on an X server (scripts/with-x11.sh)";
        // The other program: a window of its own that takes the pointer's
        // events over it.
        ASSERT_TRUE(scratch_.isValid());
        ChildProcess::Options options;
        options.environment = {{"BRINDLET_OTHER_WINDOW_READY", scratch_.filePath("ready").toStdString()}};
        other_ =
            std::make_unique<ChildProcess>("SystemMouseOther.DISABLED_AWindowThatTakesThePointer", std::move(options));
        ASSERT_TRUE(RunUntil([&] { return QFile::exists(scratch_.filePath("ready")); }, 20))
            << "the other program's window did not show";
    }
    void TearDown() override
    {
        other_.reset();
        monitor_.Reset();
        WindowCanvasFixture::TearDown();
    }

    // A canvas of the options bound to a window's canvas view.
    void Bind(CanvasOptions options)
    {
        MakeWindowCanvas({200, 160}, 0);
        monitor_.Reset(TMonitorCanvas::Create({200, 160}, options));
        monitor_->SetView(canvasView_);
    }
    // A press, a drag and a release over the other program's window, after
    // a move onto it, at a person's pace: each step waits until the canvas
    // heard of it (or, with nothing listening, a while). The display tells
    // where the pointer is when the event is read, so a step that came
    // before the last was read would be told at the later place.
    void UseTheMouse()
    {
        Step([&] { mouse_.MoveTo(kOtherLeft + 40, kOtherTop + 30); });
        Step([&] { mouse_.Button(kOtherLeft + 60, kOtherTop + 50, true); });
        Step([&] { mouse_.MoveTo(kOtherLeft + 120, kOtherTop + 90); });
        Step([&] { mouse_.Button(kOtherLeft + 120, kOtherTop + 90, false); });
    }
    void Step(const std::function<void()>& action)
    {
        const size_t before = monitor_->heard.size();
        action();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        RunUntil([&] { return monitor_->heard.size() > before || std::chrono::steady_clock::now() > until; }, 2);
        // A press comes with its move: both are heard before the next step.
        RunUntil([&] { return std::chrono::steady_clock::now() > until; }, 2);
    }

    X11Client mouse_;
    QTemporaryDir scratch_;
    std::unique_ptr<ChildProcess> other_;
    TObjectRef<TMonitorCanvas> monitor_;
};

TEST_F(SystemMouseTest, OnlyACanvasBoundWithTheOptionHearsTheMouseOverOtherProgramsWindows)
{
    Bind(0);
    EXPECT_FALSE(IsEventMonitorListening());
    UseTheMouse();
    EXPECT_EQ(monitor_->heard, std::vector<std::string>()) << "without option 128";

    monitor_.Reset();
    DisposeWindow(window_);
    window_ = nullptr;
    Bind(kCanvasOptionSystemMouseHandler);
    EXPECT_TRUE(IsEventMonitorListening());
    UseTheMouse();
    ASSERT_TRUE(RunUntil([&] { return !monitor_->heard.empty() && monitor_->heard.back().rfind("up", 0) == 0; }, 5));
    // In order: onto the window, the press where it was made, the drag, the
    // release; moves that came together may be told as one.
    const std::vector<std::string>& heard = monitor_->heard;
    const std::string down = "down 560,450 button 1", dragged = "dragged 620,490", up = "up 620,490 button 1";
    const auto pressed = std::find(heard.begin(), heard.end(), down);
    ASSERT_NE(pressed, heard.end()) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard.front(), "moved 540,430");
    EXPECT_TRUE(
        std::all_of(heard.begin(), pressed, [](const std::string& line) { return line.rfind("moved", 0) == 0; }));
    const auto drag = std::find(pressed, heard.end(), dragged);
    ASSERT_NE(drag, heard.end()) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard.back(), up);

    // Unbound: the handler goes, and nothing listens to the display.
    TSpriteCanvasView::CanvasGetView(monitor_.get())->SetCanvas(nullptr);
    EXPECT_FALSE(IsEventMonitorListening());
    const size_t before = heard.size();
    UseTheMouse();
    EXPECT_EQ(monitor_->heard.size(), before);
}

// The other program's role: a window at a place of its own, above the
// others, that asks for the pointer's events over it; it says when it is
// up and lives until it is stopped.
TEST(SystemMouseOther, DISABLED_AWindowThatTakesThePointer)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {screen->white_pixel, 1,
                               XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, kOtherLeft, kOtherTop, kOtherWidth,
                      kOtherHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, window);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QFile ready(QString::fromLocal8Bit(std::getenv("BRINDLET_OTHER_WINDOW_READY")));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        std::free(event);
    xcb_disconnect(connection);
}

}  // namespace
