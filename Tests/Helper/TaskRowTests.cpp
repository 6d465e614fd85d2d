// The helper's rows: when reminders come (on a stopped clock moved by
// hand), which rows the filters show, the title's truncation, and how a row
// looks.
#include "HelperTestSupport.h"
#include "SheetWriting.h"

#include <Helper/ReminderWindow.h>
#include <Helper/ShowInBrindlet.h>
#include <Helper/Task.h>
#include <Shared/BrindletShared.h>

#include <CGTestSupport.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/Nibs.h>
#include <Support/Clock.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <QFontDatabase>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using helper::TaskInfo;
using helper::TTask;

namespace {

constexpr double kSecondsBefore2001 = 978307200.0;

// Seconds since 1970 of a local time on 2026-03-10.
double Local(int hour, int minute, int second = 0, int dayOffset = 0)
{
    std::tm parts{};
    parts.tm_year = 126;
    parts.tm_mon = 2;
    parts.tm_mday = 10 + dayOffset;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return double(std::mktime(&parts));
}

TaskInfo Info(double dueSince1970, SInt32 notify = BrindletShared::kNotifyAtDueTime)
{
    TaskInfo info;
    info.uuid = "0a1b2c3d-0000-4000-8000-00000000000f";
    info.key = "/sheets/Work.brproj\n" + info.uuid;
    info.text = "Call the bank";
    info.due = dueSince1970 - kSecondsBefore2001;
    info.sheet = "/sheets/Work.brproj";
    info.dateStyle = BrindletShared::kDateAndTime;
    info.dateNotify = notify;
    return info;
}

// The reminders the rows issue, instead of windows.
std::vector<TTask*> issued;

class RowReminders : public testing::Test {
protected:
    void SetUp() override
    {
        issued.clear();
        previous_ = helper::GetReminderPresenter();
        helper::SetReminderPresenter([](TTask* task) { issued.push_back(task); });
    }
    void TearDown() override { helper::SetReminderPresenter(previous_); }

    struct Row {
        explicit Row(TTask* made) : task(made) {}
        ~Row() { task->Release(); }
        TTask* operator->() const { return task; }
        TTask* task;
    };

    // Passes at each time; the number of reminders each opened.
    std::vector<size_t> PassesAt(Clock::Fake& clock, TTask* task, const std::vector<double>& times)
    {
        std::vector<size_t> opened;
        for (double at : times) {
            const size_t before = issued.size();
            clock.SetWallSeconds(at);
            task->Process();
            opened.push_back(issued.size() - before);
        }
        return opened;
    }

    helper::ReminderPresenter previous_ = nullptr;
};

TEST_F(RowReminders, AReminderOpensOnceInItsMinuteOrTheTwoAfter)
{
    // Made well before, and in the minute before (when the moment still
    // lies ahead, but no longer at the next pass).
    for (double made : {Local(9, 0), Local(9, 59, 40)}) {
        SCOPED_TRACE(made);
        Clock::Fake clock(made);
        Row row(TTask::Create(Info(Local(10, 0)), nullptr));
        EXPECT_EQ(PassesAt(clock, row.task, {Local(10, 0), Local(10, 1), Local(10, 2, 30), Local(10, 3)}),
                  (std::vector<size_t>{1, 0, 0, 0}));
        ASSERT_EQ(issued.size(), 1u);
        EXPECT_EQ(issued[0], row.task);
        issued.clear();
    }
    // A pass that first comes in the second or third minute still opens it.
    Clock::Fake clock(Local(9, 58));
    Row late(TTask::Create(Info(Local(10, 0)), nullptr));
    EXPECT_EQ(PassesAt(clock, late.task, {Local(9, 59, 59), Local(10, 2, 50), Local(10, 3)}),
              (std::vector<size_t>{0, 1, 0}));
}

TEST_F(RowReminders, AMomentSkippedByTheClockComesOnceAtTheNextPass)
{
    Clock::Fake clock(Local(9, 59));
    Row row(TTask::Create(Info(Local(10, 0)), nullptr));
    // Set forward past the reminder (a suspend, a clock set by hand), then
    // set back before it: once, and not again.
    EXPECT_EQ(PassesAt(clock, row.task, {Local(9, 59, 30), Local(12, 0), Local(12, 1), Local(9, 30), Local(10, 0)}),
              (std::vector<size_t>{0, 1, 0, 0, 0}));
}

TEST_F(RowReminders, RepeatPushesTheReminderAnHourOnUntilTheDueDateChanges)
{
    // Due at noon, reminded two hours before.
    Clock::Fake clock(Local(9, 0));
    Row row(TTask::Create(Info(Local(12, 0), BrindletShared::kNotify2HoursBefore), nullptr));
    EXPECT_EQ(PassesAt(clock, row.task, {Local(10, 0, 40)}), (std::vector<size_t>{1}));
    ASSERT_TRUE(row->IsReminderRepeatable());
    row->RepeatReminder();
    EXPECT_EQ(PassesAt(clock, row.task, {Local(10, 1), Local(10, 2), Local(10, 59), Local(11, 0), Local(11, 1)}),
              (std::vector<size_t>{0, 0, 0, 1, 0}));

    // Pushed back again (to 12:01), then the task is given 14:30 in the
    // sheet: the pushed time goes, the new date's reminder (12:30) comes.
    row->RepeatReminder();
    EXPECT_TRUE(row->IsReminderRepeated());
    row->Update(Info(Local(14, 30), BrindletShared::kNotify2HoursBefore));
    EXPECT_FALSE(row->IsReminderRepeated());
    EXPECT_EQ(PassesAt(clock, row.task, {Local(12, 1), Local(12, 29), Local(12, 30)}), (std::vector<size_t>{0, 0, 1}));
}

TEST_F(RowReminders, RepeatIsOfferedOnlyForATaskDueMoreThanAnHourAhead)
{
    const struct {
        double now;
        bool repeatable;
    } cases[] = {
        {Local(10, 58), true},   // 62 minutes ahead
        {Local(11, 1), false},   // 59 minutes ahead
        {Local(12, 30), false},  // overdue
    };
    for (const auto& c : cases) {
        Clock::Fake clock(c.now);
        Row row(TTask::Create(Info(Local(12, 0)), nullptr));
        EXPECT_EQ(row->IsReminderRepeatable(), c.repeatable) << c.now;
    }
}

TEST_F(RowReminders, ARepeatingTaskMovesOnAndRemindsOfItsNextDate)
{
    Clock::Fake clock(Local(9, 0));
    TaskInfo info = Info(Local(10, 0));
    info.dateRepeat = BrindletShared::kRepeatDaily;
    Row row(TTask::Create(info, nullptr));
    EXPECT_EQ(PassesAt(clock, row.task, {Local(10, 0, 30), Local(10, 1)}), (std::vector<size_t>{1, 0}));
    EXPECT_DOUBLE_EQ(row->GetDate()->timeIntervalSince1970(), Local(10, 0, 0, 1));
    EXPECT_DOUBLE_EQ(row->GetReminderDate()->timeIntervalSince1970(), Local(10, 0));
    // The same record again (the sheet did not change) keeps the moved date's reminder.
    row->Update(info);
    EXPECT_EQ(PassesAt(clock, row.task, {Local(10, 0, 0, 1)}), (std::vector<size_t>{1}));
}

TEST(RowVisibility, FiltersAndTheHidingOfOldTasks)
{
    Clock::Fake clock(Local(15, 0));
    const auto row = [](double due, SInt32 style = BrindletShared::kDateAndTime) {
        TaskInfo info = Info(due, BrindletShared::kNotifyNone);
        info.dateStyle = style;
        return TTask::Create(info, nullptr);
    };
    TTask* today = row(Local(17, 0));
    TTask* earlierToday = row(Local(9, 0));
    TTask* earlierTodayDateOnly = row(Local(9, 0), BrindletShared::kDateOnly);
    TTask* tomorrow = row(Local(9, 0, 0, 1));
    TTask* nextMonth = row(Local(9, 0, 0, 30));
    TTask* days30 = row(Local(15, 0, 0, -30));
    TTask* days31 = row(Local(15, 0, 0, -31));
    const std::vector<TTask*> rows{today, earlierToday, earlierTodayDateOnly, tomorrow, nextMonth, days30, days31};
    const struct {
        SInt32 filter;
        std::vector<bool> shown;  // in the order of rows
    } cases[] = {
        {helper::kFilterShowAll, {true, true, true, true, true, true, true}},
        {helper::kFilterToday, {true, true, true, false, false, false, false}},
        {helper::kFilterTomorrow, {false, false, false, true, false, false, false}},
        {helper::kFilterThisMonth, {true, true, true, true, false, false, false}},
        {helper::kFilterNotDueYet, {true, false, true, true, true, false, false}},
        {helper::kFilterAllOverdue, {false, true, false, false, false, true, true}},
        {9, {true, true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        std::vector<bool> shown, hidingOld;
        for (TTask* task : rows) {
            shown.push_back(task->IsVisible(helper::TaskVisibility{c.filter, -1}));
            hidingOld.push_back(task->IsVisible(helper::TaskVisibility{c.filter, 30}));
        }
        EXPECT_EQ(shown, c.shown) << "filter " << c.filter;
        // Hiding tasks older than 30 days: 30 days stays, 31 goes, whatever the filter.
        std::vector<bool> expected = c.shown;
        expected.back() = false;
        EXPECT_EQ(hidingOld, expected) << "filter " << c.filter;
    }
    for (TTask* task : rows)
        task->Release();
}

// ---- drawing ----

class RowDrawing : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QFontDatabase::addApplicationFont(QString::fromStdString(FixturePath("Fonts/DejaVuSans.ttf")));
    }
    void SetUp() override
    {
        scope_.WritePreferences("<key>user.helper.fontFamily</key><string>DejaVu Sans</string>\n"
                                "<key>user.helper.fontSize</key><integer>12</integer>\n");
        helper_ = std::make_unique<StartedHelper>();
    }
    void TearDown() override { helper_.reset(); }

    HelperScope scope_;
    std::unique_ptr<StartedHelper> helper_;
};

CFStringRef Truncated(TTask* task, CGFloat width)
{
    NSAttributeDictionary* attributes = task->CopyTextAttributes(false);
    CFStringRef text = task->CopyTruncatedTitle(attributes, width);
    attributes->release();
    return text;
}

CGFloat Width(TTask* task, const std::string& text)
{
    NSAttributeDictionary* attributes = task->CopyTextAttributes(false);
    CFRef<CFStringRef> string(CFStringCreateWithUTF8(text));
    const CGFloat width = NSStringDrawing::sizeWithAttributes(string.get(), attributes).width;
    attributes->release();
    return width;
}

TEST_F(RowDrawing, TitlesLoseCharactersFromTheEndDownToTheFirst)
{
    Clock::Fake clock(Local(9, 0));
    TaskInfo info = Info(Local(10, 0));
    info.text = "Send the quarterly figures to the accountant before the end of the week";
    TTask* task = TTask::Create(info, nullptr);
    const CGFloat whole = Width(task, info.text);
    EXPECT_EQ(CFStringToUTF8(CFRef<CFStringRef>(Truncated(task, whole)).get()), info.text);
    // The longest start that fits with "...": one more character would not.
    for (CGFloat width : {whole - 1, whole / 2, CGFloat(40)}) {
        const std::string cut = CFStringToUTF8(CFRef<CFStringRef>(Truncated(task, width)).get());
        ASSERT_GT(cut.size(), 3u);
        ASSERT_EQ(cut.substr(cut.size() - 3), "...");
        const std::string start = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(info.text.rfind(start, 0), 0u);
        EXPECT_LE(Width(task, cut), width);
        EXPECT_GT(Width(task, info.text.substr(0, start.size() + 1) + "..."), width);
    }
    EXPECT_EQ(CFStringToUTF8(CFRef<CFStringRef>(Truncated(task, 2)).get()), "S...");
    task->Release();

    info.text = "W";
    task = TTask::Create(info, nullptr);
    EXPECT_EQ(CFStringToUTF8(CFRef<CFStringRef>(Truncated(task, 2)).get()), "W");
    task->Release();
}

TEST_F(RowDrawing, ARowIsAsTallAsItsTitleLaidOutAndMeasuredOnceForAFont)
{
    Clock::Fake clock(Local(9, 0));
    const struct {
        const char* title;
        int lines;
    } cases[] = {
        {"Call the bank", 1},
        {"", 1},
        {"Zwei\nZeilen", 2},
        {"Line\u2028separated", 2},
        // Drawn by another font than the row's: laid out to know.
        {"\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xb8\xe8\xa1\x8c\xe3\x81\x8f", 1},
        {"Party \xf0\x9f\x8e\x89", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TaskInfo info = Info(Local(10, 0));
        info.text = c.title;
        TTask* task = TTask::Create(info, nullptr);
        NSAttributeDictionary* attributes = task->CopyTextAttributes(false);
        const CGFloat laidOut =
            CGContextGetTextSizeWithAttributes(task->GetTitle(), 2147483648.0f, attributes).height + 4.0f;
        attributes->release();
        const helper::RowTextStyle style;
        EXPECT_EQ(task->GetRowHeight(style), laidOut);
        EXPECT_EQ(task->GetRowHeight(), laidOut);
        if (c.lines == 2) {
            const helper::RowTextStyle again;
            TaskInfo one = info;
            one.text = "One";
            TTask* single = TTask::Create(one, nullptr);
            EXPECT_GT(laidOut, single->GetRowHeight(again) + 8);
            single->Release();
        }
        // A new title is measured again.
        info.text = c.lines == 2 ? "Short" : "Two\nlines";
        task->Update(info);
        EXPECT_NE(task->GetRowHeight(style), laidOut);
        task->Release();
    }
}

TEST_F(RowDrawing, RowsShowTheirFlagOverdueMarkOrBullet)
{
    // 2026-03-10 09:00: rows due at 10:00 today, or yesterday (overdue).
    Clock::Fake clock(Local(9, 0));
    const struct {
        const char* name;
        SInt32 priority;
        bool overdue;
        bool hovered;
        const char* title;
    } cases[] = {
        {"red", 3, false, false, "Call the bank"},
        {"yellow", 4, false, false, "Call the bank"},
        {"green", 5, true, false, "Call the bank"},
        {"blue", 6, false, false, "Call the bank"},
        {"gray", 7, false, false, "Call the bank"},
        {"overdue", 0, true, false, "Call the bank"},
        {"bullet", 1, false, false, "Call the bank"},
        {"hovered", 0, false, true, "Call the bank"},
        {"cut", 0, false, false, "Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},
    };
    constexpr int kWidth = 200, kHeight = 20;
    TestBitmap bitmap(kWidth, kHeight * int(std::size(cases)));
    bitmap.Fill(0.1f, 0.2f, 0.6f, 1);
    bitmap.Flip();
    int index = 0;
    for (const auto& c : cases) {
        TaskInfo info = Info(c.overdue ? Local(10, 0, 0, -1) : Local(10, 0), BrindletShared::kNotifyNone);
        info.priority = c.priority;
        info.text = c.title;
        info.relativeDate = true;
        TTask* task = TTask::Create(info, nullptr);
        // The cut row is narrow: its title keeps only its first character.
        const CGFloat width = std::string(c.name) == "cut" ? 150 : kWidth;
        task->SetFrame(CGRectMake(0, CGFloat(index * kHeight), width, kHeight));
        task->Draw(c.hovered, bitmap.context());
        task->Release();
        ++index;
    }
    EXPECT_TRUE(MatchesGolden(bitmap.Image(), "Helper/task-rows.png"));
}

}  // namespace

// ---- the reminder window ----

std::vector<std::pair<std::string, std::string>> revealed;

class ReminderWindowTest : public RowDrawing {
protected:
    void SetUp() override
    {
        RowDrawing::SetUp();
        revealed.clear();
        helper::SetTaskRevealer([](CFStringRef sheet, CFStringRef task) {
            revealed.emplace_back(sheet != nullptr ? CFStringToUTF8(sheet) : "-", CFStringToUTF8(task));
        });
    }
    void TearDown() override
    {
        helper::SetTaskRevealer(helper::ShowTaskInBrindlet);
        RowDrawing::TearDown();
    }

    std::string Text(helper::TReminderWindow* window, SInt32 id)
    {
        CFRef<CFStringRef> text(HIViewCopyText(window->GetView(id)));
        return text ? CFStringToUTF8(text.get()) : "";
    }
};

TEST_F(ReminderWindowTest, ShowsTheTaskAndViewLeadsBackToIt)
{
    Clock::Fake clock(Local(9, 59, 40));
    // The sheet file exists: the request names it.
    const std::string sheet = scope_.SheetFolder() + "/Work.brproj";
    std::ofstream(sheet) << "x";
    TaskInfo info = Info(Local(10, 0));
    info.sheet = sheet;
    TTask* task = TTask::Create(info, nullptr);
    clock.SetWallSeconds(Local(10, 0, 5));
    task->Process();  // through the real presenter: the window opens
    ASSERT_EQ(helper::TReminderWindow::GetOpenCount(), 1);
    helper::TReminderWindow* window = helper::TReminderWindow::GetOpenWindow(0);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(Text(window, helper::TReminderWindow::kTitleID), "Call the bank");
    EXPECT_EQ(Text(window, helper::TReminderWindow::kDateID),
              CFStringToUTF8(NSDateUtilities::shortDateString(task->GetReminderDate(), true)->cfString()));
    // Overdue by now: it cannot be pushed back an hour.
    EXPECT_FALSE(HIViewIsEnabled(window->GetView(helper::TReminderWindow::kRepeatID), nullptr));
    // Centred on the 1440-wide screen.
    const CGRect frame = window->GetFrame();
    EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 720, 1);
    if (const char* keep = std::getenv("BRINDLET_REMINDER_IMAGE")) {
        CFRef<CGImageRef> image(IBCopyWindowImage(window->GetWindowRef()));
        CGImageGetQImage(image.get()).save(keep);
    }
    // The window keeps the row while it is open.
    task->Release();
    EXPECT_EQ(CFStringToUTF8(window->GetTask()->GetTitle()), "Call the bank");

    window->RevealTask();
    EXPECT_EQ(helper::TReminderWindow::GetOpenCount(), 0);
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].first, sheet);
    EXPECT_EQ(revealed[0].second, "0A1B2C3D-0000-4000-8000-00000000000F");
}

TEST_F(ReminderWindowTest, RepeatBringsItBackInAnHour)
{
    Clock::Fake clock(Local(9, 0));
    TTask* task = TTask::Create(Info(Local(12, 0), BrindletShared::kNotify2HoursBefore), nullptr);
    clock.SetWallSeconds(Local(10, 0, 40));
    task->Process();
    ASSERT_EQ(helper::TReminderWindow::GetOpenCount(), 1);
    helper::TReminderWindow* window = helper::TReminderWindow::GetOpenWindow(0);
    EXPECT_TRUE(HIViewIsEnabled(window->GetView(helper::TReminderWindow::kRepeatID), nullptr));
    window->RepeatTask();
    EXPECT_EQ(helper::TReminderWindow::GetOpenCount(), 0);
    EXPECT_TRUE(revealed.empty());
    EXPECT_DOUBLE_EQ(task->GetNotificationDate()->timeIntervalSince1970(), Local(11, 0));
    task->Release();
}

// ---- reminders on the daemon's minute ----

TEST(RowReminderTiming, TheReminderComesWithinASecondOfItsMinuteAlsoAfterTheClockWasSet)
{
    // The task is due at 2026-12-11 10:02:00 UTC, reminded then.
    const double minute = 1796983320.0;
    const struct {
        const char* clock;
        double start;  // the wall clock at the start, then set by `shift` 10 s later
        double shift;
    } cases[] = {
        {"running", minute - 90, 0},
        {"set an hour forward before it", minute - 3600 - 90, 3600},
        {"set an hour back before it", minute + 3600 - 90, -3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        HelperScope scope;
        scope.WritePreferences("");
        std::ofstream(scope.SheetFolder() + "/Work.brproj")
            << sheets::SheetXML({sheets::Card{"Work",
                                              {1, 0, 0, 1},
                                              {sheets::Row{"Call the bank",
                                                           0,
                                                           false,
                                                           {},
                                                           "<key>due</key><string>2026-12-11 10:02:00 +0000</string>"
                                                           "<key>dateStyle</key><integer>1</integer>"
                                                           "<key>dateNotify</key><integer>1</integer>"}}}});
        Clock::Fake clock(c.start);
        static std::vector<double> issuedAt;
        issuedAt.clear();
        const helper::ReminderPresenter previous = helper::GetReminderPresenter();
        helper::SetReminderPresenter([](TTask*) { issuedAt.push_back(Clock::WallSeconds()); });
        {
            StartedHelper helper;
            const auto advanceTo = [&](double wall) {
                clock.Advance(wall - Clock::WallSeconds());
                FireDueEventLoopTimers(GetMainEventLoop());
            };
            advanceTo(c.start + 1);
            ASSERT_EQ(helper.Window()->GetHUD()->GetTaskList().Rows().size(), 1u);
            advanceTo(c.start + 10);
            clock.SetWallSeconds(Clock::WallSeconds() + c.shift);
            for (double at = minute - 70; at < minute; at += 0.25)
                advanceTo(at);
            EXPECT_TRUE(issuedAt.empty());
            for (double at = minute; at < minute + 130; at += 0.25)
                advanceTo(at);
            ASSERT_EQ(issuedAt.size(), 1u);
            EXPECT_GE(issuedAt[0], minute);
            EXPECT_LT(issuedAt[0], minute + 1.0);
        }
        helper::SetReminderPresenter(previous);
    }
}
