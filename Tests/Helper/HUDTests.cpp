// The HUD's list: its sections by card title, the rows the filter shows,
// the filter pop-up, how it looks, and what the mouse does: a click on a
// row opens the task (a press that moves, or whose row a pass drops, opens
// nothing), the close box hides the window, a press elsewhere drags it and
// one on the resize box widens or narrows it.
#include "HelperTestSupport.h"

#include <Helper/HUD.h>
#include <Helper/ShowInBrindlet.h>
#include <Helper/Task.h>
#include <Shared/BrindletShared.h>
#include <SpriteEngine/SCCanvas.h>

#include <ApplicationFramework/Classes/TMenuUnit.h>

#include <CGTestSupport.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/Menus.h>
#include <PreferencesFile.h>
#include <RunUntil.h>
#include <Support/Clock.h>

#include <QFontDatabase>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using helper::TaskInfo;
using helper::THUD;
using helper::TTask;

namespace {

constexpr double kSecondsBefore2001 = 978307200.0;

// The sheet the rows come from: a real file, so that a click names it.
std::string sheetPath;

// Seconds since 1970 of a local time on 2026-03-10 (plus whole days).
double Local(int hour, int minute, int dayOffset = 0)
{
    std::tm parts{};
    parts.tm_year = 126;
    parts.tm_mon = 2;
    parts.tm_mday = 10 + dayOffset;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return double(std::mktime(&parts));
}

TaskInfo Task(const std::string& id, const std::string& text, double dueSince1970, const std::string& card,
              std::array<float, 4> color, SInt32 priority = 0)
{
    TaskInfo info;
    info.uuid = "0a1b2c3d-0000-4000-8000-0000000000" + id;
    info.sheet = sheetPath;
    info.key = info.sheet + "\n" + info.uuid;
    info.text = text;
    info.due = dueSince1970 - kSecondsBefore2001;
    info.title = card;
    info.color = color;
    info.priority = priority;
    info.dateStyle = BrindletShared::kDateAndTime;
    info.relativeDate = true;
    return info;
}

constexpr std::array<float, 4> kRed{0.8f, 0.2f, 0.2f, 1.0f};
constexpr std::array<float, 4> kGreen{0.2f, 0.6f, 0.3f, 1.0f};
constexpr std::array<float, 4> kYellow{0.9f, 0.8f, 0.1f, 1.0f};

// Two cards titled "Errands" (red first, then yellow) and one "Work"
// (green): rows with a flag, the overdue mark and a bullet, today and
// tomorrow.
std::vector<TaskInfo> Pass()
{
    return {
        Task("01", "Call the bank", Local(10, 0), "Errands", kRed, 3),
        Task("02", "Post the parcel", Local(9, 0, 1), "Work", kGreen),
        Task("03", "Water the plants", Local(8, 0, -1), "Errands", kYellow),
        Task("04", "Send the quarterly figures to the accountant", Local(15, 0), "Work", kGreen, 5),
        Task("05", "Buy bread", Local(18, 0, 1), "Errands", kYellow),
    };
}

std::vector<std::pair<std::string, std::string>> revealed;

// Steps that run one after another on later passes of the loop, so that a
// modal loop that follows the mouse gets them.
void RunLater(std::vector<std::function<void()>> steps, size_t index = 0)
{
    if (index >= steps.size())
        return;
    QTimer::singleShot(0, [steps = std::move(steps), index]() mutable {
        steps[index]();
        RunLater(std::move(steps), index + 1);
    });
}

// A press at `press` (window coordinates), a move by `by` in steps of at
// most 10 points (a window that follows the mouse keeps it inside, where
// the test driver sends its events), and the release there, or back where
// the press was.
void PressMoveRelease(WindowRef window, CGPoint press, CGPoint by, bool releaseBack)
{
    HIRect content{};
    HIWindowGetBounds(window, kWindowContentRgn, &content);
    const HIPoint start = {content.origin.x + press.x, content.origin.y + press.y};
    const auto at = [window](HIPoint global, bool release) -> std::function<void()> {
        return [window, global, release] {
            HIRect now{};
            HIWindowGetBounds(window, kWindowContentRgn, &now);
            const HIPoint local = {global.x - now.origin.x, global.y - now.origin.y};
            release ? TestMouseRelease(window, local) : TestMouseMove(window, local);
        };
    };
    const int steps = std::max(1, int(std::ceil(std::max(std::fabs(by.x), std::fabs(by.y)) / 10)));
    std::vector<std::function<void()>> later;
    for (int step = 2; step <= steps; ++step)
        later.push_back(at({start.x + by.x * step / steps, start.y + by.y * step / steps}, false));
    later.push_back(at(releaseBack ? start : HIPoint{start.x + by.x, start.y + by.y}, true));
    TestMousePress(window, press);
    RunLater(std::move(later));
    // The first step: a drag or a resize starts here and takes the rest.
    TestMouseMove(window, {press.x + by.x / steps, press.y + by.y / steps});
    TestRunUntilIdle();
}

class HUDTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QFontDatabase::addApplicationFont(QString::fromStdString(FixturePath("Fonts/DejaVuSans.ttf")));
    }
    void SetUp() override
    {
        revealed.clear();
        helper::SetTaskRevealer([](CFStringRef sheet, CFStringRef task) {
            revealed.emplace_back(sheet != nullptr ? CFStringToUTF8(sheet) : "-", CFStringToUTF8(task));
        });
    }
    void TearDown() override
    {
        helper_.reset();
        helper::SetTaskRevealer(helper::ShowTaskInBrindlet);
    }
    THUD* Start(const std::string& preferences = "")
    {
        scope_.WritePreferences("<key>user.helper.fontFamily</key><string>DejaVu Sans</string>\n"
                                "<key>user.helper.fontSize</key><integer>12</integer>\n" +
                                preferences);
        sheetPath = scope_.Home() / "Work.brproj";
        std::ofstream(sheetPath) << "x";
        helper_ = std::make_unique<StartedHelper>();
        THUD* hud = helper_->Window()->GetHUD();
        hud->SetSize(CGSizeMake(320, 300));
        return hud;
    }
    static void Feed(THUD* hud, const std::vector<TaskInfo>& tasks)
    {
        hud->Reset();
        for (const TaskInfo& info : tasks)
            hud->AppendTask(info);
        hud->Update();
    }
    static QImage Drawn(THUD* hud)
    {
        const CGSize size = hud->GetSize();
        TestBitmap bitmap(int(size.width), int(size.height));
        bitmap.Fill(0.3f, 0.3f, 0.3f, 1);
        bitmap.Flip();
        hud->HandleDraw(bitmap.context());
        return bitmap.Image();
    }
    static std::vector<std::string> Titles(const THUD::Placement::Section& section)
    {
        std::vector<std::string> titles;
        for (TTask* task : section.rows)
            titles.push_back(CFStringToUTF8(task->GetTitle()));
        return titles;
    }
    static CGPoint Inside(TTask* task)
    {
        const CGRect frame = task->GetFrame();
        return CGPointMake(frame.origin.x + 30, frame.origin.y + frame.size.height / 2);
    }

    HelperScope scope_;
    std::unique_ptr<StartedHelper> helper_;
};

TEST_F(HUDTest, CardsTitledAlikeShareASectionColouredByTheFirst)
{
    Clock::Fake clock(Local(9, 30));
    THUD* hud = Start();
    Feed(hud, Pass());
    const THUD::Placement& placement = hud->LayOut();
    ASSERT_EQ(placement.sections.size(), 2u);
    EXPECT_EQ(placement.sections[0].section->title, "Errands");
    EXPECT_EQ(placement.sections[0].section->color, (std::array<float, 4>{0.8f, 0.2f, 0.2f, 0.7f}));
    // Latest due first within a section.
    EXPECT_EQ(Titles(placement.sections[0]),
              (std::vector<std::string>{"Buy bread", "Call the bank", "Water the plants"}));
    EXPECT_EQ(Titles(placement.sections[1]),
              (std::vector<std::string>{"Post the parcel", "Send the quarterly figures to the accountant"}));
    // The sections follow each other; the rows stack inside them, under
    // the header, within the panel.
    const CGRect panel = hud->GetPanelRect();
    const auto& first = placement.sections[0];
    const auto& second = placement.sections[1];
    EXPECT_EQ(second.rect.origin.y, first.rect.origin.y + first.rect.size.height + 4);
    for (const auto& section : placement.sections) {
        CGFloat y = section.rect.origin.y + section.headerHeight;
        for (TTask* task : section.rows) {
            EXPECT_EQ(task->GetFrame().origin.y, y);
            EXPECT_LE(task->GetFrame().origin.x + task->GetFrame().size.width, panel.origin.x + panel.size.width);
            y += task->GetFrame().size.height + 4;
        }
    }
    // "Call the bank" pressed: drawn darker.
    OSStatus status = kSpriteEventNotHandled;
    hud->HandleMouseDown(Inside(first.rows[1]), 1, status);
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(hud->GetPressedRow(), first.rows[1]);
    EXPECT_TRUE(MatchesGolden(Drawn(hud), "Helper/hud-sections.png"));
}

TEST_F(HUDTest, TheFilterPicksTheRowsAndSaysWhenItLeavesNone)
{
    Clock::Fake clock(Local(9, 30));
    // Tomorrow's rows alone.
    THUD* hud = Start("<key>user.helper.filter</key><integer>2</integer>\n");
    Feed(hud, Pass());
    const THUD::Placement& placement = hud->LayOut();
    ASSERT_EQ(placement.sections.size(), 2u);
    EXPECT_EQ(Titles(placement.sections[0]), (std::vector<std::string>{"Buy bread"}));
    EXPECT_EQ(Titles(placement.sections[1]), (std::vector<std::string>{"Post the parcel"}));
    EXPECT_FALSE(placement.noneShown);

    // Every row filtered out: the text takes the place of the sections.
    Feed(hud, {Pass()[0], Pass()[3]});
    hud->LayOut();
    EXPECT_TRUE(placement.sections.empty());
    EXPECT_TRUE(placement.noneShown);
    EXPECT_EQ(placement.emptyTextRect.origin.y, hud->GetPanelRect().origin.y + 32);
    EXPECT_TRUE(MatchesGolden(Drawn(hud), "Helper/hud-none-shown.png"));

    // No rows at all: the panel alone, without the text.
    Feed(hud, {});
    hud->LayOut();
    EXPECT_FALSE(placement.noneShown);
    EXPECT_TRUE(MatchesGolden(Drawn(hud), "Helper/hud-empty.png"));
}

TEST_F(HUDTest, ChoosingAFilterStoresItBesideTheDesktopProgramsKeys)
{
    Clock::Fake clock(Local(9, 30));
    // A number that is no filter shows every row, as "Show All".
    const std::string unknownFilter = "<key>user.helper.filter</key><integer>9</integer>\n";
    THUD* hud = Start(unknownFilter + "<key>user.TPreferences.hideTasksOlderThanValue</key><string>30</string>\n");
    Feed(hud, Pass());
    ASSERT_EQ(hud->LayOut().sections.size(), 2u);
    ASSERT_EQ(hud->GetPlacement().sections[1].rows.size(), 2u);
    // Where a row the new filter hides was drawn.
    const CGPoint hidden = Inside(hud->GetPlacement().sections[1].rows[1]);
    // Meanwhile the desktop program changes a key of its own.
    WritePreferencesFile(scope_.Home(),
                         unknownFilter +
                             "<key>user.helper.fontFamily</key><string>DejaVu Sans</string>\n"
                             "<key>user.helper.fontSize</key><integer>12</integer>\n"
                             "<key>user.project-folder</key><string>" +
                             scope_.SheetFolder() +
                             "</string>\n"
                             "<key>user.TPreferences.hideTasksOlderThanValue</key><string>45</string>\n");
    std::vector<std::string> offered;
    MenuTestSetChooser([&](MenuRef, QMenu* shown) -> MenuItemIndex {
        for (QAction* action : shown->actions())
            offered.push_back(action->text().toStdString() + (action->isChecked() ? " *" : ""));
        return 3;
    });
    const CGRect pop = hud->GetFilterRect();
    OSStatus status = kSpriteEventNotHandled;
    hud->HandleMouseDown(CGPointMake(pop.origin.x + pop.size.width - 3, pop.origin.y + 5), 1, status);
    MenuTestSetChooser(nullptr);
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(offered, (std::vector<std::string>{"Show All *", "Today", "Tomorrow", "This Month", "Not Due Yet",
                                                 "All Overdue"}));
    EXPECT_EQ(hud->GetFilter(), 2);
    EXPECT_EQ(Titles(hud->GetPlacement().sections[0]), (std::vector<std::string>{"Buy bread"}));
    EXPECT_EQ(Titles(hud->GetPlacement().sections[1]), (std::vector<std::string>{"Post the parcel"}));
    // A press where a hidden row was drawn presses nothing.
    status = kSpriteEventNotHandled;
    hud->HandleMouseDown(hidden, 1, status);
    EXPECT_EQ(hud->GetPressedRow(), nullptr);
    hud->HandleMouseUp(hidden, status);
    EXPECT_TRUE(revealed.empty());

    // On disk at once, the desktop program's change kept.
    CFRef<CFDictionaryRef> stored(scope_.CopyStoredPreferences());
    ASSERT_TRUE(stored);
    SInt32 filter = -1;
    const auto* number = static_cast<CFNumberRef>(CFDictionaryGetValue(stored.get(), CFSTR("user.helper.filter")));
    ASSERT_NE(number, nullptr);
    CFNumberGetValue(number, kCFNumberSInt32Type, &filter);
    EXPECT_EQ(filter, 2);
    const auto* older = static_cast<CFStringRef>(
        CFDictionaryGetValue(stored.get(), CFSTR("user.TPreferences.hideTasksOlderThanValue")));
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(CFStringToUTF8(older), "45");
    EXPECT_NE(CFDictionaryGetValue(stored.get(), CFSTR("user.project-folder")), nullptr);
    EXPECT_TRUE(MatchesGolden(Drawn(hud), "Helper/hud-tomorrow.png"));
}

TEST_F(HUDTest, AClickOnARowOpensItsTaskAndTheCloseBoxHidesTheWindow)
{
    Clock::Fake clock(Local(9, 30));
    THUD* hud = Start();
    helper::TMainWindow* window = helper_->Window();
    const std::string bank = "0A1B2C3D-0000-4000-8000-000000000001";
    enum Gesture { kClick, kMoveBeforeRelease, kReleaseElsewhere, kPressOutside, kRowDropped, kClose, kCloseMoved };
    const struct {
        Gesture gesture;
        std::vector<std::pair<std::string, std::string>> opened;
        bool hides;
    } cases[] = {
        // Picking a row hides the window too.
        {kClick, {{sheetPath, bank}}, true},
        {kMoveBeforeRelease, {}, false},
        {kReleaseElsewhere, {}, false},
        {kPressOutside, {}, false},
        {kRowDropped, {}, false},
        {kClose, {}, true},
        {kCloseMoved, {}, false},
    };
    for (const auto& c : cases) {
        revealed.clear();
        window->Show();
        ASSERT_TRUE(RunUntil([&] { return window->IsVisible(); }, 5)) << c.gesture;
        Feed(hud, Pass());
        TTask* row = hud->LayOut().sections[0].rows[1];
        ASSERT_EQ(CFStringToUTF8(row->GetTitle()), "Call the bank");
        const CGRect close = hud->GetCloseRect();
        const bool onClose = c.gesture == kClose || c.gesture == kCloseMoved;
        CGPoint point = c.gesture == kPressOutside ? CGPointMake(200, 20)
                        : onClose
                            ? CGPointMake(close.origin.x + close.size.width / 2, close.origin.y + close.size.height / 2)
                            : Inside(row);
        OSStatus status = kSpriteEventNotHandled;
        hud->HandleMouseDown(point, 1, status);
        EXPECT_EQ(status == noErr, c.gesture != kPressOutside) << c.gesture;
        EXPECT_EQ(hud->GetPressedRow() != nullptr, !onClose && c.gesture != kPressOutside) << c.gesture;
        EXPECT_EQ(hud->IsClosePressed(), onClose) << c.gesture;
        if (c.gesture == kMoveBeforeRelease || c.gesture == kCloseMoved) {
            status = kSpriteEventNotHandled;
            hud->HandleMouseDragged(CGPointMake(5, 0), CGPointMake(point.x + 5, point.y), status);
            EXPECT_EQ(hud->GetPressedRow(), nullptr);
            EXPECT_FALSE(hud->IsClosePressed());
        }
        if (c.gesture == kReleaseElsewhere)
            point.y += 1;
        if (c.gesture == kRowDropped) {
            // A pass without the pressed row frees it; the release must not
            // reach it.
            std::vector<TaskInfo> others = Pass();
            others.erase(others.begin());
            Feed(hud, others);
            EXPECT_EQ(hud->GetPressedRow(), nullptr);
        }
        status = kSpriteEventNotHandled;
        hud->HandleMouseUp(point, status);
        EXPECT_EQ(revealed, c.opened) << c.gesture;
        EXPECT_EQ(hud->GetPressedRow(), nullptr) << c.gesture;
        EXPECT_FALSE(hud->IsClosePressed()) << c.gesture;
        EXPECT_EQ(RunUntil([&] { return !window->IsVisible(); }, c.hides ? 5 : 0.3), c.hides) << c.gesture;
    }
}

TEST_F(HUDTest, UnderTheMouseAPressElsewhereDragsTheWindowAndTheResizeBoxKeepsItsHeight)
{
    Clock::Fake clock(Local(9, 30));
    THUD* hud = Start();
    helper::TMainWindow* window = helper_->Window();
    WindowRef ref = window->GetWindowRef();
    ASSERT_TRUE(RunUntil([&] { return window->IsVisible(); }, 5));
    enum Where { kRow, kPanel, kGrowBox };
    const struct {
        Where where;
        CGPoint by;
        bool releaseBack;
        CGPoint moved;
        CGFloat width;
    } cases[] = {
        // A press on a row that moves opens nothing and moves nothing, even
        // released where it began.
        {kRow, {30, 12}, true, {0, 0}, 320},
        {kRow, {30, 12}, false, {0, 0}, 320},
        {kPanel, {-140, -60}, false, {-140, -60}, 320},
        // Resizing keeps the height and the width within 200 to 1000.
        {kGrowBox, {-60, 45}, false, {0, 0}, 260},
        {kGrowBox, {-400, 0}, false, {0, 0}, 200},
        {kGrowBox, {900, -30}, false, {0, 0}, 1000},
    };
    for (const auto& c : cases) {
        revealed.clear();
        window->SetFrame(CGRectMake(500, 150, 320, 300));
        Feed(hud, Pass());
        const CGRect before = window->GetFrame();
        const CGRect grow = hud->GetGrowRect();
        const CGPoint press = c.where == kRow     ? Inside(hud->GetPlacement().sections[0].rows[0])
                              : c.where == kPanel ? CGPointMake(200, 20)
                                                  : CGPointMake(grow.origin.x + 6, grow.origin.y + 6);
        PressMoveRelease(ref, press, c.by, c.releaseBack);
        const CGRect after = window->GetFrame();
        SCOPED_TRACE(testing::Message() << c.where << " by " << c.by.x << "," << c.by.y << ": " << after.origin.x << ","
                                        << after.origin.y << " " << after.size.width << "x" << after.size.height);
        EXPECT_TRUE(revealed.empty());
        EXPECT_EQ(after.origin.x, before.origin.x + c.moved.x);
        EXPECT_EQ(after.origin.y, before.origin.y + c.moved.y);
        EXPECT_EQ(after.size.width, c.width);
        EXPECT_EQ(after.size.height, before.size.height);
        EXPECT_TRUE(CGSizeEqualToSize(hud->GetSize(), after.size));
    }
}

}  // namespace

namespace {

TEST_F(HUDTest, TheWindowFitsTheListGrowingUpwardNearTheScreensBottom)
{
    Clock::Fake clock(Local(9, 30));
    // The screen's area for windows is 1440 × 878: a bottom edge below 578
    // stays where it is.
    const struct {
        CGFloat top;
        bool upward;
    } cases[] = {{100, false}, {300, false}, {600, true}, {678, true}};
    for (const auto& c : cases) {
        // Tomorrow's rows alone.
        THUD* hud = Start("<key>user.helper.filter</key><integer>2</integer>\n");
        helper::TMainWindow* window = helper_->Window();
        window->SetFrame(CGRectMake(200, c.top, 320, 100));
        Feed(hud, Pass());
        const CGFloat fitted = std::ceil(hud->GetPlacement().contentHeight + 16);
        CGRect frame = window->GetFrame();
        EXPECT_TRUE(CGSizeEqualToSize(frame.size, CGSizeMake(320, fitted))) << c.top << " " << frame.size.height;
        EXPECT_TRUE(CGSizeEqualToSize(hud->GetSize(), frame.size)) << c.top;
        EXPECT_GT(fitted, 100) << c.top;
        if (c.upward) {
            EXPECT_EQ(frame.origin.y + frame.size.height, c.top + 100) << c.top;
        } else {
            EXPECT_EQ(frame.origin.y, c.top) << c.top;
        }
        // The last row ends above the panel's bottom.
        const TTask* last = hud->GetPlacement().sections.back().rows.back();
        EXPECT_LT(last->GetFrame().origin.y + last->GetFrame().size.height,
                  hud->GetPanelRect().origin.y + hud->GetPanelRect().size.height);

        // Every row filtered out: the window shrinks to the text, its bottom
        // edge kept near the screen's bottom.
        const CGFloat bottom = frame.origin.y + frame.size.height;
        Feed(hud, {Pass()[0], Pass()[3]});
        frame = window->GetFrame();
        EXPECT_TRUE(hud->GetPlacement().noneShown);
        EXPECT_LT(frame.size.height, fitted) << c.top;
        if (c.upward) {
            EXPECT_EQ(frame.origin.y + frame.size.height, bottom) << c.top;
        }

        // No rows at all: the size stays.
        const CGRect before = window->GetFrame();
        Feed(hud, {});
        EXPECT_TRUE(CGRectEqualToRect(window->GetFrame(), before)) << c.top;
        helper_.reset();
    }
}

TEST_F(HUDTest, AListTallerThanTheScreenStopsTheWindowAtTheScreensHeight)
{
    Clock::Fake clock(Local(9, 30));
    THUD* hud = Start();
    helper::TMainWindow* window = helper_->Window();
    window->SetFrame(CGRectMake(200, 400, 320, 100));
    std::vector<TaskInfo> many;
    for (int row = 0; row < 80; ++row)
        many.push_back(Task(std::to_string(10 + row), "Task " + std::to_string(row), Local(10, row % 60, row / 60),
                            row % 2 == 0 ? "Errands" : "Work", kGreen));
    Feed(hud, many);
    const CGRect area = TSpriteCanvas::ScreenPositioningBounds();
    const CGRect frame = window->GetFrame();
    EXPECT_GT(hud->GetPlacement().contentHeight, area.size.height);
    EXPECT_EQ(frame.size.height, area.size.height);
    EXPECT_EQ(frame.origin.y, area.origin.y);
    EXPECT_TRUE(CGSizeEqualToSize(hud->GetSize(), frame.size));
}

// The window is shown, then the loop runs once at each step of the clock.
class HUDHiding : public HUDTest {
protected:
    void Step(Clock::Fake& clock, double seconds)
    {
        clock.Advance(seconds);
        RunCurrentEventLoop(kEventDurationNoWait);
    }
};

TEST_F(HUDHiding, TheListHidesItsDelayAfterShowingAndAPressStartsTheDelayAgain)
{
    const struct {
        const char* delay;
        double seconds;
    } cases[] = {
        {"<string>5</string>", 5},
        {"<integer>7</integer>", 7},
        // Not a positive whole number: the default delay, never at once.
        {"<string>abc</string>", 30},
        {"<string>0</string>", 30},
        {"<integer>-4</integer>", 30},
        {"<string>2.5</string>", 30},
    };
    for (const auto& c : cases) {
        Clock::Fake clock(Local(9, 30));
        THUD* hud = Start(std::string("<key>user.TPreferences.hideAfter</key><true/>\n"
                                      "<key>user.TPreferences.hideAfterDelay</key>") +
                          c.delay + "\n");
        helper::TMainWindow* window = helper_->Window();
        window->Show();
        hud->AutoHide();
        Step(clock, 0);
        ASSERT_TRUE(window->IsVisible()) << c.delay;
        Step(clock, c.seconds - 1);
        EXPECT_TRUE(hud->IsHideTimerPending()) << c.delay;
        EXPECT_TRUE(window->IsVisible()) << c.delay;
        // A press a second before the end: the whole delay again.
        OSStatus status = kSpriteEventNotHandled;
        hud->HandleMouseDown(CGPointMake(200, 20), 1, status);
        Step(clock, c.seconds - 0.5);
        EXPECT_TRUE(hud->IsHideTimerPending()) << c.delay;
        EXPECT_TRUE(window->IsVisible()) << c.delay;
        Step(clock, 1);
        EXPECT_FALSE(hud->IsHideTimerPending()) << c.delay;
        // The fade out runs on its own clock.
        EXPECT_TRUE(RunUntil([&] { return !window->IsVisible(); }, 5)) << c.delay;
        helper_.reset();
    }
}

TEST_F(HUDHiding, AHiddenListMakesANewTimerAndNoneWhenHidingIsOff)
{
    Clock::Fake clock(Local(9, 30));
    THUD* hud = Start("<key>user.TPreferences.hideAfter</key><true/>\n"
                      "<key>user.TPreferences.hideAfterDelay</key><string>5</string>\n");
    helper::TMainWindow* window = helper_->Window();
    window->Show();
    hud->AutoHide();
    hud->Hide();
    EXPECT_FALSE(hud->IsHideTimerPending());
    Step(clock, 0);
    // The dropped timer is gone for good: a new one, and it fires.
    window->Show();
    hud->AutoHide();
    EXPECT_TRUE(hud->IsHideTimerPending());
    Step(clock, 6);
    EXPECT_TRUE(RunUntil([&] { return !window->IsVisible(); }, 5));

    helper_.reset();
    hud = Start("<key>user.TPreferences.hideAfter</key><false/>\n");
    helper_->Window()->Show();
    hud->AutoHide();
    EXPECT_FALSE(hud->IsHideTimerPending());
    Step(clock, 120);
    EXPECT_TRUE(helper_->Window()->IsVisible());
}

}  // namespace
