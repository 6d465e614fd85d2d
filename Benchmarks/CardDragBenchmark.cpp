// What one step of a card dragged over a full sheet costs the desktop
// program: 50 task-list cards of a few rows each cover the screen, and one
// of them is dragged by its title through the window system, as the user's
// mouse moves it.
//
// - Drag step: one mouse move (the card moved, its collisions with every
//   other card tested, the screen edges tracked) until the screen has
//   redrawn what changed. Goal: 8 ms at the 95th percentile.
// - Baseline: the canvas redrawing the same area alone (the card's old and
//   new frames marked dirty with nothing moved, the canvas's frame run),
//   until it has redrawn.
//
// The card goes back and forth by 8 points, so every step is alike and the
// card stays over the others. Before timing: the card is checked to have
// moved with the mouse, and to be where it began after an even number of
// steps. The sides alternate round by round (which goes first alternating
// too). Printed: the medians and 95th percentiles, the ratio drag step /
// redraw (median of the rounds' ratios) and the ratio to the goal. Google
// Benchmark first reports each side on its own.

#include "BrindletBenchmarkSupport.h"

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/HIToolboxTesting.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kCards = 50;
constexpr int kRowsPerCard = 5;
constexpr CGFloat kStep = 8;
constexpr double kGoalMs = 8;
constexpr int kDefaultRounds = 200;

using namespace BrindletBenchmark;

// 50 cards in ten columns and five rows, overlapping, each with a few rows;
// the last one is the one dragged.
std::vector<brindlet::TBrindlet*> MakeSheet(brindlet::TScreen* screen)
{
    return MakeCardGrid(screen, kCards, kRowsPerCard, 0x44726167ULL);
}

void Report(const std::vector<double>& ours, const std::vector<double>& baseline, const std::vector<double>& ratios)
{
    std::printf("\nOne drag step of a card over %d cards (move, collisions, edge tracking, redraw), vs the canvas "
                "redrawing the same area alone\n",
                kCards);
    std::printf("  drag step: median %.3f ms, p95 %.3f ms\n", Median(ours), Percentile(ours, 0.95));
    std::printf("  redraw alone: median %.3f ms, p95 %.3f ms\n", Median(baseline), Percentile(baseline, 0.95));
    std::printf("  ratio drag step / redraw (median of rounds): %.2f\n", Median(ratios));
    std::printf("  ratio of the p95 to the %.0f ms goal: %.2f (%s)\n", kGoalMs, Percentile(ours, 0.95) / kGoalMs,
                Percentile(ours, 0.95) <= kGoalMs ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    const int rounds = RoundsFrom("CARDDRAG_BENCHMARK_ROUNDS", kDefaultRounds);

    const StartedProgram program("carddrag-benchmark", argc, argv);
    brindlet::TScreen* screen = program.Screen();
    WindowRef window = program.Window();
    if (TPreferenceHandlerApplication* preferences = TApplication::Prefs()) {
        preferences->SetBooleanValue("TPreferences.snapToGrid", false);
        preferences->SetBooleanValue("TPreferences.shadows", true);
    }

    Diagnostics::Capture quiet;
    const std::vector<brindlet::TBrindlet*> cards = MakeSheet(screen);
    screen->ProcessLoop();
    for (int pass = 0; pass < 3; ++pass)
        RunLoopPass();
    brindlet::TBrindlet* dragged = cards.back();
    dragged->CompositeImage();
    const CGRect title = dragged->ConvertRectToCanvas(dragged->GetTitleFrame());
    if (CGRectIsEmpty(title))
        Fail("the dragged card has no title to hold");
    const CGPoint press = CGPointMake(std::trunc(CGRectGetMidX(title)), std::trunc(CGRectGetMidY(title)));
    const CGPoint start = dragged->GetLocation();

    TestActivateWindow(window);
    TestMouseMove(window, press);
    TestMousePress(window, press);
    RunLoopPass();
    if (screen->GetCursor().selectedSprite != dragged)
        Fail("the press did not take the card (found " +
             std::string(screen->FindSprite(press) != nullptr ? "another sprite" : "nothing") + " at " +
             std::to_string(int(press.x)) + ", " + std::to_string(int(press.y)) + ")");
    int steps = 0;
    auto step = [&] {
        // Out by a step, then back: the card stays where it began.
        const CGFloat dx = steps % 2 == 0 ? kStep : 0;
        ++steps;
        TestMouseMove(window, CGPointMake(press.x + dx, press.y));
        // The canvas's frame: every card's collisions with the others.
        screen->ProcessLoop();
        if (!RunUntilRedrawn(screen) || dragged->GetLocation().x != start.x + dx)
            Fail("a drag step brought no redraw (the card at " + std::to_string(int(dragged->GetLocation().x)) +
                 ", dirty rects " + std::to_string(screen->GetMainLayer()->GetDirtyRectCount()) + ")");
    };
    step();
    if (dragged->GetLocation().x != start.x + kStep || !dragged->IsMovingCard())
        Fail("the card did not move with the mouse");
    step();
    if (dragged->GetLocation().x != start.x)
        Fail("the card did not come back with the mouse");
    // What a step redraws: the card's old and new frames, with their shadows.
    const CGRect area = CGRectInset(
        CGRectUnion(dragged->GetFrameWithInset(), CGRectOffset(dragged->GetFrameWithInset(), kStep, 0)), -1, -1);
    auto redraw = [&] {
        screen->GetMainLayer()->SetNeedsDisplayInRect(area);
        screen->ProcessLoop();
        if (!RunUntilRedrawn(screen))
            Fail("the marked area was not redrawn");
    };
    std::printf("Sheet: %d cards of %d rows; the dragged card %.0f x %.0f, the area redrawn %.0f x %.0f\n", kCards,
                kRowsPerCard, dragged->GetWidth(), dragged->GetHeight(), area.size.width, area.size.height);
    std::fflush(stdout);

    benchmark::RegisterBenchmark("DragStep/50Cards",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         step();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(100);
    benchmark::RegisterBenchmark("Redraw/SameArea",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         redraw();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(100);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> ours, baseline, ratios;
    for (int round = 0; round < rounds; ++round) {
        double o = 0, b = 0;
        InTurn(
            round, [&] { o = MillisecondsOf(step); }, [&] { b = MillisecondsOf(redraw); });
        ours.push_back(o);
        baseline.push_back(b);
        ratios.push_back(o / b);
        quiet.Clear();
    }
    TestMouseRelease(window, CGPointMake(press.x + (steps % 2 == 1 ? kStep : 0), press.y));
    RunLoopPass();

    Report(ours, baseline, ratios);
    return EXIT_SUCCESS;
}
