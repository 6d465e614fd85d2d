// The sheet-folder daemon in the running helper: the folder watch, the
// desktop program's notifications posted on the session bus, the minute
// passes on an injected clock, and the start that cannot go on.
#include "HelperTestSupport.h"
#include "SheetWriting.h"

#include <Units/Classes/TDirectoryNotificationUnit.h>
#include <Units/Classes/TResponderUnit.h>

#include <AppKit/CFUserNotification.h>
#include <ChildProcess.h>
#include <CoreFoundation/CFNotificationCenter.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <RunUntil.h>
#include <Support/Clock.h>
#include <Support/Diagnostics.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

using sheets::Card;
using sheets::Row;
using sheets::SheetXML;

namespace {

helper::TDaemon* Daemon(const StartedHelper& helper)
{
    return helper.Window()->GetDaemon();
}

const helper::HUDTaskList& Tasks(const StartedHelper& helper)
{
    return helper.Window()->GetHUD()->GetTaskList();
}

bool HasTask(const StartedHelper& helper, const std::string& text)
{
    for (const helper::HUDTaskList::Row* row : Tasks(helper).Rows())
        if (row->info.text == text)
            return true;
    return false;
}

void WriteSheet(const std::string& path, const std::string& task, int day = 3)
{
    std::ofstream(path, std::ios::binary) << SheetXML({Card{"Work", {1, 0, 0, 1}, {Row{task, day}}}});
}

void Post(const char* name, TTypeDictionary* details = nullptr)
{
    TSystemResponder::PostNotification(ShortString(name), details);
}

// Runs the loop for a while, whatever happens.
void RunFor(double seconds)
{
    RunUntil([] { return false; }, seconds);
}

// Lets the helper finish the passes its start set off: a loaded machine
// delivers the folder watch's first events late.
void SettlePasses(const StartedHelper& helper)
{
    for (int tries = 0; tries < 10; ++tries) {
        const uint64_t before = Daemon(helper)->GetPassCount();
        RunFor(0.5);
        if (Daemon(helper)->GetPassCount() == before)
            return;
    }
}

// Out of the seconds before and after a turn of the wall clock's minute, so
// that a minute pass does not fall into a test's count. The loop runs while
// it waits: the turn's pass is made then, not in the count that follows.
void AwayFromTheMinuteTurn()
{
    const double second = std::fmod(Clock::WallSeconds(), 60.0);
    if (second > 57.0 || second < 1.0)
        RunFor(second > 57.0 ? 62.0 - second : 2.0 - second);
}

int CountLines(const Diagnostics::Capture& capture, const std::string& part)
{
    int count = 0;
    for (const std::string& line : capture.Lines())
        count += line.find(part) != std::string::npos;
    return count;
}

}  // namespace

TEST(Daemon, TheWatchedFolderKeepsTheHUDCurrentAndABurstMakesOnePass)
{
    HelperScope scope;
    scope.WritePreferences("");
    WriteSheet(scope.SheetFolder() + "/A.brproj", "Task A");
    WriteSheet(scope.SheetFolder() + "/B.brproj", "Task B");
    Diagnostics::Capture capture;
    StartedHelper helper;
    ASSERT_NE(Daemon(helper), nullptr);
    EXPECT_EQ(Daemon(helper)->GetSheetFolder(), scope.SheetFolder());
    EXPECT_EQ(CountLines(capture, "Loaded sheet folder at " + scope.SheetFolder()), 1);
    ASSERT_TRUE(Daemon(helper)->GetWatch() != nullptr && Daemon(helper)->GetWatch()->IsSubscribed());
    ASSERT_TRUE(RunUntil([&] { return HasTask(helper, "Task A") && HasTask(helper, "Task B"); }, 5));

    // A deleted sheet's rows go within a second.
    std::filesystem::remove(scope.SheetFolder() + "/B.brproj");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunUntil([&] { return !HasTask(helper, "Task B"); }, 1.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // A save as the desktop program makes it (a hidden temporary written,
    // then renamed over the sheet) is one pass.
    AwayFromTheMinuteTurn();
    RunFor(0.2);
    const uint64_t passes = Daemon(helper)->GetPassCount();
    WriteSheet(scope.SheetFolder() + "/.A.brproj.brindlet-save-1-abcdefgh", "Task A2");
    std::filesystem::rename(scope.SheetFolder() + "/.A.brproj.brindlet-save-1-abcdefgh",
                            scope.SheetFolder() + "/A.brproj");
    ASSERT_TRUE(RunUntil([&] { return HasTask(helper, "Task A2"); }, 1.0));
    RunFor(0.3);
    EXPECT_EQ(Daemon(helper)->GetPassCount(), passes + 1);
}

// "taskChanged" then "sheetSaved" makes a pass at once; "sheetSaved" alone
// makes none (the folder watch sees a saved file by itself).
TEST(Daemon, ATaskChangeFollowedByASaveMakesAPassAtOnce)
{
    HelperScope scope;
    scope.WritePreferences("");
    StartedHelper helper;
    ASSERT_NE(Daemon(helper), nullptr);
    SettlePasses(helper);
    AwayFromTheMinuteTurn();
    const uint64_t passes = Daemon(helper)->GetPassCount();
    const double windowStart = Clock::WallSeconds();
    Post("com.orvandel.Brindlet.sheetSaved");
    RunFor(0.3);
    // (Should a pass come, when it came tells where from: the minute's turn,
    // or a late event of the folder watch.)
    EXPECT_EQ(Daemon(helper)->GetPassCount(), passes)
        << "a save alone; the window ran from second " << std::fmod(windowStart, 60.0) << " to "
        << std::fmod(Clock::WallSeconds(), 60.0) << " of the minute, with " << Daemon(helper)->GetChangedPassCount()
        << " passes that found a change";

    // (Should the 6-second tick take the change first, the pass has come
    // already, and the save finds nothing left to do.)
    const uint64_t before = Daemon(helper)->GetPassCount();
    Post("com.orvandel.Brindlet.taskChanged");
    RunFor(0.1);
    Post("com.orvandel.Brindlet.sheetSaved");
    // The pass is fired at once when the save arrives (an idle machine sees
    // it within a few milliseconds); the bound is the next tick's distance
    // less the time a loaded machine's bus may take to deliver the post.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return Daemon(helper)->GetPassCount() > before; }, 2.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// The folder travels as its path: the watch moves there. A missing,
// mistyped or non-existent folder keeps the current one, with one line.
TEST(Daemon, AFolderChangeMovesTheWatchAndANonsenseOneIsIgnored)
{
    HelperScope scope;
    scope.WritePreferences("");
    WriteSheet(scope.SheetFolder() + "/Old.brproj", "Old task");
    const std::string moved = scope.Home() / "moved";
    std::filesystem::create_directories(moved);
    WriteSheet(moved + "/New.brproj", "New task");
    StartedHelper helper;
    ASSERT_TRUE(RunUntil([&] { return HasTask(helper, "Old task"); }, 5));

    Diagnostics::Capture capture;
    TTypeDictionary* details = TTypeDictionary::Create();
    CFRef<CFStringRef> path(CFStringCreateWithUTF8(moved));
    details->SetValue("file", path.get());
    Post("com.orvandel.Brindlet.sheetFolderChanged", details);
    details->Release();
    ASSERT_TRUE(RunUntil([&] { return HasTask(helper, "New task"); }, 2));
    EXPECT_FALSE(HasTask(helper, "Old task"));
    EXPECT_EQ(Daemon(helper)->GetSheetFolder(), moved);
    EXPECT_EQ(CountLines(capture, "The sheet folder changed from Brindlet to " + moved), 1);
    WriteSheet(scope.SheetFolder() + "/Older.brproj", "Ignored task");
    WriteSheet(moved + "/Newer.brproj", "Newer task");
    ASSERT_TRUE(RunUntil([&] { return HasTask(helper, "Newer task"); }, 2));
    EXPECT_FALSE(HasTask(helper, "Ignored task"));

    const int seven = 7;
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberIntType, &seven));
    const struct {
        const char* name;
        CFTypeRef file;
    } payloads[] = {
        {"no file", nullptr},
        {"a number", number.get()},
        {"nonsense", CFSTR("no folder at all")},
        {"a folder that is not there", CFSTR("/no/such/folder")},
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload.name);
        capture.Clear();
        TTypeDictionary* bad = TTypeDictionary::Create();
        if (payload.file != nullptr)
            bad->SetValue("file", payload.file);
        Post("com.orvandel.Brindlet.sheetFolderChanged", bad);
        bad->Release();
        ASSERT_TRUE(RunUntil([&] { return CountLines(capture, "Warning: The sheet folder change") > 0; }, 2));
        RunFor(0.1);
        EXPECT_EQ(CountLines(capture, "Warning: The sheet folder change names no folder"), 1);
        EXPECT_EQ(Daemon(helper)->GetSheetFolder(), moved);
        EXPECT_TRUE(HasTask(helper, "New task"));
    }
}

// With the clock injected: one minute pass at each turn of the injected
// wall clock's minute, also after the clock is set back or forward by an
// hour (the setting itself seen within a second); the 6-second tick alone
// makes none within a minute.
TEST(Daemon, MinutePassesComeAtTheTurnOfTheInjectedMinute)
{
    HelperScope scope;
    scope.WritePreferences("");
    // 2026-12-11 10:00:30 UTC.
    const double start = 1796983230.0;
    Clock::Fake clock(start);
    StartedHelper helper;
    helper::TDaemon* daemon = Daemon(helper);
    ASSERT_NE(daemon, nullptr);
    auto advanceTo = [&](double wall) {
        clock.Advance(wall - Clock::WallSeconds());
        FireDueEventLoopTimers(GetMainEventLoop());
    };
    // The first tick, and the window's fade in with its pass.
    advanceTo(start + 1.0);
    uint64_t passes = daemon->GetPassCount();
    ASSERT_GE(passes, 1u) << "the first tick comes at once";

    const struct {
        const char* step;
        double shift;  // the wall clock set by this much first
        double at;     // then run until this many seconds after `start`
        int newPasses;
    } steps[] = {
        {"ticks within the minute", 0, 29.5, 0},
        {"the turn to 10:01", 0, 30.02, 1},
        {"the rest of 10:01", 0, 89.9, 0},
        {"the turn to 10:02", 0, 90.02, 1},
        {"set back an hour: seen within a second", -3600, 91.1, 1},
        {"the rest of 09:02", 0, 149.9, 0},
        {"the turn to 09:03 at its time", 0, 150.02, 1},
        {"set forward an hour", 3600, 151.1, 1},
        {"the turn to 10:04", 0, 210.02, 1},
    };
    double shifted = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        if (step.shift != 0) {
            shifted += step.shift;
            clock.SetWallSeconds(Clock::WallSeconds() + step.shift);
        }
        advanceTo(start + shifted + step.at);
        EXPECT_EQ(daemon->GetPassCount(), passes + uint64_t(step.newPasses));
        passes = daemon->GetPassCount();
    }
}

// Without the desktop program's preferences file, or with a sheet folder
// that is not there, the helper cannot go on.
TEST(Daemon, WithoutPreferencesOrSheetFolderTheStartEnds)
{
    static std::string ended;
    helper::TDaemon::SetFatalEnd([](const char* message) { ended = message; });
    const struct {
        const char* name;
        bool writePreferences;
        std::string entries;
        const char* message;
    } cases[] = {
        {"no preferences file", false, "", "loading the Brindlet preferences!"},
        {"no sheet folder", true, "<key>user.project-folder</key><string>/no/such/folder</string>\n",
         "loading the Brindlet sheet folder!"},
        {"the default folder, not made", true, "<key>user.project-folder</key><integer>3</integer>\n",
         "loading the Brindlet sheet folder!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        HelperScope scope;
        if (c.writePreferences)
            scope.WritePreferences(c.entries);
        StartedHelper helper;
        EXPECT_NE(ended.find(c.message), std::string::npos) << ended;
        ASSERT_NE(Daemon(helper), nullptr);
        EXPECT_EQ(Daemon(helper)->GetSheetFolder(), "");
        EXPECT_EQ(Daemon(helper)->GetWatch(), nullptr);
    }
    helper::TDaemon::SetFatalEnd(nullptr);
}

// The helper started without preferences, as its own process: the alert
// (answered by a script that writes it out), then an end that says it failed.
TEST(Daemon, DISABLED_StartsWithoutPreferences)
{
    HelperScope scope;
    CFUserNotificationScript script;
    script.WhileShown([&] {
        const auto& alert = script.Alerts().back();
        std::cout << "ALERT " << alert.header << "|" << alert.message << "|" << alert.defaultButton << std::endl;
    });
    StartedHelper helper;
    std::cout << "STILL RUNNING" << std::endl;
}

TEST(Daemon, AFatalStartShowsTheAlertAndEndsWithAFailure)
{
    ChildProcess child("Daemon.DISABLED_StartsWithoutPreferences");
    ASSERT_TRUE(child.Wait()) << child.Report();
    EXPECT_EQ(child.ExitCode(), helper::kFatalSetUpStatus) << child.Report();
    EXPECT_NE(child.Output().find("ALERT Error|There was a fatal error loading the Brindlet preferences! Please make "
                                  "sure Brindlet was opened prior to launching the helper.|Quit"),
              std::string::npos)
        << child.Report();
    EXPECT_EQ(child.Output().find("STILL RUNNING"), std::string::npos);
}
