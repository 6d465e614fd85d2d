// The HUD's list: its sections by card title, the rows the filter shows,
// how it looks, and what a press on a row does (a click opens the task; a
// press that moves, or whose row a pass drops, opens nothing).
#include "HelperTestSupport.h"

#include <Helper/HUD.h>
#include <Helper/ShowInBrindlet.h>
#include <Helper/Task.h>
#include <Shared/BrindletShared.h>

#include <CGTestSupport.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <RunUntil.h>
#include <Support/Clock.h>

#include <QFontDatabase>

#include <cmath>
#include <ctime>
#include <fstream>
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

TEST_F(HUDTest, AClickOnARowOpensItsTaskAndNothingElseDoes)
{
    Clock::Fake clock(Local(9, 30));
    THUD* hud = Start();
    const std::string bank = "0A1B2C3D-0000-4000-8000-000000000001";
    enum Gesture { kClick, kMoveBeforeRelease, kReleaseElsewhere, kPressOutside, kRowDropped };
    const struct {
        Gesture gesture;
        std::vector<std::pair<std::string, std::string>> opened;
    } cases[] = {
        {kClick, {{sheetPath, bank}}}, {kMoveBeforeRelease, {}}, {kReleaseElsewhere, {}},
        {kPressOutside, {}},           {kRowDropped, {}},
    };
    for (const auto& c : cases) {
        revealed.clear();
        Feed(hud, Pass());
        TTask* row = hud->LayOut().sections[0].rows[1];
        ASSERT_EQ(CFStringToUTF8(row->GetTitle()), "Call the bank");
        CGPoint point = c.gesture == kPressOutside ? CGPointMake(30, 15) : Inside(row);
        OSStatus status = kSpriteEventNotHandled;
        hud->HandleMouseDown(point, 1, status);
        EXPECT_EQ(hud->GetPressedRow() != nullptr, c.gesture != kPressOutside) << c.gesture;
        if (c.gesture == kMoveBeforeRelease) {
            status = kSpriteEventNotHandled;
            hud->HandleMouseDragged(CGPointMake(5, 0), CGPointMake(point.x + 5, point.y), status);
            EXPECT_EQ(hud->GetPressedRow(), nullptr);
            point.x += 5;
            status = kSpriteEventNotHandled;
            hud->HandleMouseDragged(CGPointMake(-5, 0), CGPointMake(point.x - 5, point.y), status);
            point.x -= 5;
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
        hud->HandleMouseDown(CGPointMake(30, 15), 1, status);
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
