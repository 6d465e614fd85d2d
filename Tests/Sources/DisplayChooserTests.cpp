// The display chooser over displays the test stands in for the window
// system's: a row per display named by its monitor or its place, a choice
// that moves the desktop at once and at the next start, and displays
// unplugged and plugged in while it is open.
#include "BrindletTestSupport.h"

#include <Sources/Interface/Monitors.h>

#include <AppKit/NSScreen.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <memory>
#include <string>
#include <vector>

using brindlet::TMonitorNode;
using brindlet::TMonitorWindow;

namespace {

// Screens standing in for the window system's, for the test's scope.
class StandInScreens {
public:
    explicit StandInScreens(const std::vector<NSScreenTestGeometry>& screens) { NSScreen::setTestScreens(screens); }
    ~StandInScreens() { NSScreen::setTestScreens({}); }
    StandInScreens(const StandInScreens&) = delete;
    StandInScreens& operator=(const StandInScreens&) = delete;
};

// The main screen with its bar along the top; a monitor that names
// itself to its right, a projector that does not beyond it.
const NSScreenTestGeometry kLaptop = {QRect(0, 0, 1280, 800), QRect(0, 22, 1280, 778), "eDP-1", ""};
const NSScreenTestGeometry kMonitor = {QRect(1280, 0, 1920, 1200), QRect(1280, 0, 1920, 1200), "DP-2", "DELL U2415"};
const NSScreenTestGeometry kProjector = {QRect(3200, 0, 1024, 768), QRect(3200, 0, 1024, 768), "HDMI-1", ""};
const NSScreenTestGeometry kNamedMain = {QRect(0, 0, 2560, 1440), QRect(0, 22, 2560, 1418), "DP-1", "LG QHD"};

class DisplayChooserTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (TMonitorWindow* chooser = TMonitorWindow::Current())
            DisposeWindow(chooser->GetWindowRef());
        application_.reset();
    }

    void Start() { application_ = std::make_unique<StartedBrindlet>(); }
    brindlet::TMainWindow* Window() { return (*application_)->GetWindow(); }
    TMonitorWindow* OpenChooser()
    {
        HICommandExtended command{};
        command.commandID = FourCC("mlds");
        OSStatus status = eventNotHandledErr;
        Window()->ProcessCommand(command, nullptr, status);
        EXPECT_EQ(status, noErr);
        return TMonitorWindow::Current();
    }
    static std::vector<TMonitorNode*> Rows(TMonitorWindow* chooser)
    {
        std::vector<TMonitorNode*> rows;
        TListDataSource* source = chooser->GetMonitors()->GetDataSource();
        for (SInt32 row = 0; row < source->RowCount(); ++row)
            rows.push_back(static_cast<TMonitorNode*>(source->GetValue(row)));
        return rows;
    }
    static std::vector<std::string> Texts(TMonitorWindow* chooser)
    {
        std::vector<std::string> texts;
        for (TMonitorNode* row : Rows(chooser))
            texts.push_back(CFStringToUTF8(row->GetText()));
        return texts;
    }
    static std::string Describe(CGRect rect)
    {
        return std::to_string(int(rect.origin.x)) + "," + std::to_string(int(rect.origin.y)) + " " +
               std::to_string(int(rect.size.width)) + "x" + std::to_string(int(rect.size.height));
    }

    BrindletScope scope;
    std::unique_ptr<StartedBrindlet> application_;
};

// A row per display in the system's order, named by its monitor, else
// "Main Display" for the main one, else by its place and size; the rows
// follow the displays while the chooser is open.
TEST_F(DisplayChooserTest, EachDisplayIsNamedByItsMonitorOrItsPlace)
{
    StandInScreens screens({kLaptop, kMonitor, kProjector});
    Start();
    TMonitorWindow* chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(OpenChooser(), chooser) << "one chooser at a time";
    struct Row {
        std::vector<NSScreenTestGeometry> screens;
        std::vector<std::string> texts;
    };
    const Row rows[] = {
        {{kLaptop, kMonitor, kProjector}, {"Main Display", "DELL U2415 (1920x1200)", "Display 3 (1024x768)"}},
        {{kNamedMain, kProjector}, {"LG QHD (2560x1440)", "Display 2 (1024x768)"}},
        {{kLaptop}, {"Main Display"}},
    };
    for (const Row& row : rows) {
        NSScreen::setTestScreens(row.screens);
        EXPECT_EQ(Texts(chooser), row.texts);
    }
}

// The choice moves the desktop window onto the display at once, and the
// next start puts it there again.
TEST_F(DisplayChooserTest, ChoosingADisplayMovesTheCanvasAtOnceAndAfterARestart)
{
    StandInScreens screens({kLaptop, kMonitor});
    Start();
    EXPECT_EQ(Describe(Window()->GetFrame()), "0,22 1280x778");
    TMonitorWindow* chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr);
    const std::vector<TMonitorNode*> rows = Rows(chooser);
    ASSERT_EQ(rows.size(), 2u);
    rows[1]->Select();
    EXPECT_EQ(Describe(Window()->GetFrame()), "1280,0 1920x1200");
    const CGRect canvas = Window()->GetScreen()->GetViewRect();
    EXPECT_EQ(Describe(canvas), "0,0 1920x1200");
    EXPECT_EQ(UInt32(TApplication::Prefs()->GetIntegerValue("TPreferences.currentDisplayID")), rows[1]->GetDisplayID());
    DisposeWindow(chooser->GetWindowRef());

    application_.reset();
    Start();
    EXPECT_EQ(Describe(Window()->GetFrame()), "1280,0 1920x1200");
    // Its row is the one selected when the chooser opens.
    chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(Rows(chooser)[1]->IsSelected());
    EXPECT_FALSE(Rows(chooser)[0]->IsSelected());
}

// A display unplugged while the chooser is open leaves its list; a row of
// it that is still held chooses nothing.
TEST_F(DisplayChooserTest, ADisplayUnpluggedWhileTheChooserIsOpenIsChosenNoMore)
{
    StandInScreens screens({kLaptop, kMonitor});
    Start();
    TMonitorWindow* chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr);
    TMonitorNode* monitor = Rows(chooser)[1];
    monitor->Retain();
    NSScreen::setTestScreens({kLaptop});
    EXPECT_EQ(Texts(chooser), std::vector<std::string>{"Main Display"});
    monitor->HandleSelected();
    EXPECT_EQ(Describe(Window()->GetFrame()), "0,22 1280x778");
    EXPECT_FALSE(TApplication::Prefs()->ContainsValue("TPreferences.currentDisplayID"));
    monitor->Release();

    NSScreen::setTestScreens({kLaptop, kMonitor});
    ASSERT_EQ(Texts(chooser), (std::vector<std::string>{"Main Display", "DELL U2415 (1920x1200)"}));
    Rows(chooser)[1]->Select();
    EXPECT_EQ(Describe(Window()->GetFrame()), "1280,0 1920x1200");
}

}  // namespace
