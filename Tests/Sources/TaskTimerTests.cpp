// The stopwatch of a row: what starting, stopping and removing it store,
// when it is shown (only with the timer bit in the feature set, and never
// on a completed row), what a copy keeps, and the elapsed-time text.
#include "TaskTestSupport.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>

#include <AppKit/NSTextDrawing.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr FeatureSet kWithTimers = kShippedFeatures | kTimerFeature;

OSStatus Command(TTask* task, const char (&code)[5])
{
    HICommandExtended command = {};
    command.commandID = FourCC(code);
    OSStatus status = eventNotHandledErr;
    task->ProcessCommand(command, nullptr, status);
    return status;
}

// Seconds since 1970 of a stored date; nothing for none.
std::optional<double> Seconds(const NSDate* date)
{
    if (date == nullptr)
        return std::nullopt;
    return std::round(date->timeIntervalSince1970());
}

std::string Elapsed(TTask* task, CGFloat* width = nullptr)
{
    CGFloat measured = -1;
    CFRef<CFStringRef> text(task->CopyElapsedTimeString(measured));
    if (width != nullptr)
        *width = measured;
    return text ? CFStringToUTF8(text.get()) : "(nil)";
}

using TaskTimerTest = TaskFixture;

TEST(FeatureSet, TheProgramsShipWithoutTimers)
{
    EXPECT_EQ(CurrentFeatures(), kShippedFeatures);
    EXPECT_EQ(kShippedFeatures, 3u);
    EXPECT_FALSE(HasFeature(kTimerFeature));
    {
        ScopedFeatures timers(kWithTimers);
        EXPECT_TRUE(HasFeature(kTimerFeature));
    }
    EXPECT_EQ(CurrentFeatures(), kShippedFeatures);
}

// The menu's two timer commands, step by step, with and without the timer
// bit: the stored dates change the same way in both (but for what "start
// or stop" finds running), and only with the bit is a timer shown.
TEST_F(TaskTimerTest, TheTimerCommandsStoreTheirDatesAndOnlyTheTimerBitShowsThem)
{
    struct Step {
        const char (&code)[5];
        double advance;                 // seconds the clock moves first
        std::optional<double> started;  // seconds after the first step
        std::optional<double> ended;
        bool runningFlag;
        bool shown;  // a timer label and image are laid out
    };
    const double t0 = Now();
    const struct {
        const char* name;
        FeatureSet features;
        std::vector<Step> steps;
    } cases[] = {
        {"timers on",
         kWithTimers,
         {
             {"tstt", 0, 0.0, std::nullopt, true, true},
             {"tstt", 309, 0.0, 309.0, false, true},
             {"tstt", 91, 400.0, std::nullopt, true, true},
             {"trmt", 5, std::nullopt, std::nullopt, false, false},
         }},
        // Nothing runs as far as the row can tell: each "start or stop"
        // starts the stored dates again; nothing is ever drawn.
        {"shipped",
         kShippedFeatures,
         {
             {"tstt", 0, 0.0, std::nullopt, true, false},
             {"tstt", 309, 309.0, std::nullopt, true, false},
             {"trmt", 5, std::nullopt, std::nullopt, false, false},
         }},
    };
    for (const auto& set : cases) {
        SCOPED_TRACE(set.name);
        ScopedFeatures features(set.features);
        clock_.SetWallSeconds(t0);
        card_ = TObjectRef<TTestCard>::Adopt(TTestCard::Create());
        TTask* task = Add("Write the report");
        double elapsed = 0;
        for (const Step& step : set.steps) {
            SCOPED_TRACE(testing::Message() << step.code << " after " << elapsed + step.advance << " s");
            elapsed += step.advance;
            clock_.Advance(step.advance);
            const auto changes =
                TObjectRef<TNotificationCounter>::Adopt(TNotificationCounter::Create("SyncSheetChanged"));
            const int faces = card_->faceUpdates;
            EXPECT_EQ(Command(task, step.code), noErr);
            EXPECT_EQ(changes->count, 1) << "Modify, once";
            EXPECT_GT(card_->faceUpdates, faces) << "Update";
            const auto at = [&](std::optional<double> offset) {
                return offset ? std::optional<double>(std::round(t0 + *offset)) : std::nullopt;
            };
            EXPECT_EQ(Seconds(task->GetStartedDate()), at(step.started));
            EXPECT_EQ(Seconds(task->GetEndedDate()), at(step.ended));
            EXPECT_EQ(task->GetTimerRunningFlag(), step.runningFlag);
            EXPECT_EQ(task->HasTimer(), step.shown);
            EXPECT_EQ(task->IsTimerRunning(), step.shown && step.runningFlag);
            Layout();
            EXPECT_EQ(CGRectIsEmpty(task->GetTimerIconFrame()), !step.shown);
            EXPECT_EQ(CGRectIsEmpty(task->GetDateFrame()), !step.shown) << "no label without a timer or date";
        }
    }
}

TEST_F(TaskTimerTest, ACompletedRowKeepsItsStartButShowsNoTimerUntilReopened)
{
    ScopedFeatures features(kWithTimers);
    TTask* task = Add("Paint the fence");
    task->StartTimer();
    task->SetCompleted(true);
    EXPECT_FALSE(task->HasTimer());
    EXPECT_FALSE(task->IsTimerRunning());
    ASSERT_NE(task->GetStartedDate(), nullptr);
    Layout();
    EXPECT_TRUE(CGRectIsEmpty(task->GetTimerIconFrame()));
    EXPECT_TRUE(CGRectIsEmpty(task->GetDateFrame()));

    // Started again while completed: the date is stored, still no timer.
    clock_.Advance(60);
    EXPECT_EQ(Command(task, "tstt"), noErr);
    EXPECT_EQ(Seconds(task->GetStartedDate()), std::round(Now() + 60));
    EXPECT_FALSE(task->HasTimer());

    clock_.Advance(65);
    task->SetCompleted(false);
    EXPECT_TRUE(task->IsTimerRunning());
    EXPECT_EQ(Elapsed(task), "0:01:05");
    Layout();
    EXPECT_FALSE(CGRectIsEmpty(task->GetTimerIconFrame()));
}

TEST_F(TaskTimerTest, ACopyKeepsTheStartButNeitherTheEndNorTheRunning)
{
    ScopedFeatures features(kWithTimers);
    TTask* task = Add("Measure");
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        task->StartTimer();
        clock_.Advance(30);
        if (stopped)
            task->StopTimer();
        const auto copy = TObjectRef<TTask>::Adopt(static_cast<TTask*>(task->Copy()));
        card_->Root()->Append(copy.get());
        EXPECT_EQ(Seconds(copy->GetStartedDate()), Seconds(task->GetStartedDate()));
        EXPECT_EQ(copy->GetEndedDate(), nullptr);
        EXPECT_FALSE(copy->GetTimerRunningFlag());
        EXPECT_TRUE(copy->HasTimer());
        EXPECT_FALSE(copy->IsTimerRunning());
        copy->Remove();
    }
}

// The text of the calendar difference, running (to now) or stopped (to the
// end); a month is a calendar month of Berlin, across the change of the
// clocks in October too.
TEST_F(TaskTimerTest, TheElapsedTextCountsHoursMinutesSecondsDaysAndMonths)
{
    ScopedFeatures features(kWithTimers);
    const struct {
        double started;
        double ended;  // 0: still running at Now()
        const char* text;
    } cases[] = {
        {Now() - 309, 0, "0:05:09"},
        {Now() - 5, 0, "0:00:05"},
        {Now() - 600, 0, "0:10:00"},
        {BerlinWall(2026, 12, 1, 9), BerlinWall(2026, 12, 2, 12, 10), "3:10:00 + 1 day"},
        {BerlinWall(2026, 12, 1, 9), BerlinWall(2026, 12, 3, 19, 19) + 10, "10:19:10 + 2 days"},
        {BerlinWall(2026, 10, 9, 10), 0, "0:00:00, 2 months"},
        {BerlinWall(2026, 11, 8, 10), 0, "0:00:00 + 1 day, 1 month"},
        {BerlinWall(2025, 10, 9, 10), 0, "0:00:00, 14 months"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        card_ = TObjectRef<TTestCard>::Adopt(TTestCard::Create());
        TTask* task = Add("Timed");
        clock_.SetWallSeconds(row.started);
        task->StartTimer();
        if (row.ended != 0) {
            clock_.SetWallSeconds(row.ended);
            task->StopTimer();
        }
        // The text does not move on once the timer stopped.
        clock_.SetWallSeconds(Now());
        CGFloat width = 0;
        EXPECT_EQ(Elapsed(task, &width), row.text);
        const CFRef<CFStringRef> text(CFStringCreateWithCString(nullptr, row.text, kCFStringEncodingUTF8));
        EXPECT_EQ(width, std::ceil(NSStringDrawing::sizeWithAttributes(text.get(), task->GetLabelAttributes()).width));
        EXPECT_GT(width, 0);
    }
}

TEST_F(TaskTimerTest, TheTimerNotificationDrawsOnlyARunningTimerAgain)
{
    ScopedFeatures features(kWithTimers);
    TTask* task = Add("Tick");
    const auto post = [&] {
        const int faces = card_->faceUpdates;
        TResponder::PostNotification(brindlet::kTaskTimerNotification);
        return card_->faceUpdates - faces;
    };
    EXPECT_EQ(post(), 0) << "no timer";
    task->StartTimer();
    EXPECT_EQ(post(), 1);
    task->StopTimer();
    EXPECT_EQ(post(), 0);
}

}  // namespace
