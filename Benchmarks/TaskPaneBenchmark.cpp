// What opening a task pane costs the desktop program until the user sees
// it: 50 task-list cards cover a 1920 × 1080 screen, and the info pane of a
// row opens beside its row.
//
// - First frame: the pane made from its nib (its controls, the row's values
//   loaded into them), placed beside the row, and the window drawn where it
//   stands: the canvas under it, the blurred copy of the canvas (captured
//   and blurred at the draw), the frame, the arrow and the controls. Goal:
//   16 ms at the 95th percentile (one frame of the screen).
// - The blur's share: the time of the capture and the blur, out of the
//   first frame.
// - Baseline: the same first frame without the blurred background, and the
//   canvas redrawing the pane's area alone.
//
// The pane is closed between rounds (untimed). The sides alternate round by
// round. Printed: medians and 95th percentiles, the ratios to the goal and
// to the baselines, and the blur's share. Google Benchmark first reports
// the first frame on its own.

#include "BrindletBenchmarkSupport.h"

#include <Sources/Interface/UTaskPane.h>
#include <SpriteEngine/Additions/SCPane.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kCards = 50;
constexpr int kRowsPerCard = 6;
constexpr double kGoalMs = 16;
constexpr int kDefaultRounds = 100;

using namespace BrindletBenchmark;

// The offscreen screen at 1920 × 1080 (written before the program starts).
void UseFullHDScreen()
{
    // A platform named otherwise (a real display) is left as it is.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::string_view(platform) != "offscreen")
        return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/taskpane-benchmark-screen.json";
    std::ofstream(path) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                        << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
}

std::vector<brindlet::TBrindlet*> MakeSheet(brindlet::TScreen* screen)
{
    return MakeCardGrid(screen, kCards, kRowsPerCard, 0x50616e65ULL);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    const int rounds = RoundsFrom("TASKPANE_BENCHMARK_ROUNDS", kDefaultRounds);
    UseFullHDScreen();

    const StartedProgram program("taskpane-benchmark", argc, argv);
    brindlet::TScreen* screen = program.Screen();
    WindowRef window = program.Window();
    // The first start's offer of the helper is put away.
    TCanvasPane::CloseAll();

    Diagnostics::Capture quiet;
    const std::vector<brindlet::TBrindlet*> cards = MakeSheet(screen);
    screen->ProcessLoop();
    for (int pass = 0; pass < 3; ++pass)
        RunLoopPass();
    HIWindowFlush(window);
    // A row of a card in the middle of the screen.
    brindlet::TBrindlet* card = cards[kCards / 2 + 4];
    brindlet::TTask* row = card->GetRootTask()->GetChildAtIndex(1);
    if (row == nullptr)
        Fail("the card has no row to edit");
    row->Select();

    brindlet::TTaskPane* pane = nullptr;
    UInt32 blurMicroseconds = 0;
    auto open = [&](bool blur) {
        pane = brindlet::TTaskPane::OpenForTask(row, "TTaskInfoController", "TaskInfo");
        if (pane == nullptr)
            Fail("the info pane did not open");
        pane->SetBlurBackground(blur);
        HIWindowFlush(window);
        blurMicroseconds = blur ? pane->GetLastBackgroundTime() : 0;
        if (blur && pane->GetBackgroundImage() == nullptr)
            Fail("the pane was drawn without its blurred background");
    };
    auto close = [&] {
        pane->Close();
        pane = nullptr;
        HIWindowFlush(window);
        RunLoopPass();
    };
    CGRect area = CGRectZero;
    open(true);
    area = pane->GetFrame();
    close();
    auto redraw = [&] {
        HIWindowInvalidateRect(window, &area);
        HIWindowFlush(window);
    };
    std::printf("Screen %.0f x %.0f: %d cards of %d rows; the info pane %.0f x %.0f\n",
                screen->GetViewRect().size.width, screen->GetViewRect().size.height, kCards, kRowsPerCard,
                area.size.width, area.size.height);
    std::fflush(stdout);

    benchmark::RegisterBenchmark("TaskPaneFirstFrame/50Cards",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         open(true);
                                         state.PauseTiming();
                                         close();
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(30);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> ours, plain, canvas, shares;
    for (int round = 0; round < rounds; ++round) {
        auto withBlur = [&] {
            ours.push_back(MillisecondsOf([&] { open(true); }));
            shares.push_back(blurMicroseconds / 1000.0 / ours.back());
            close();
        };
        auto withoutBlur = [&] {
            plain.push_back(MillisecondsOf([&] { open(false); }));
            close();
        };
        InTurn(round, withBlur, withoutBlur);
        canvas.push_back(MillisecondsOf(redraw));
        quiet.Clear();
    }

    std::printf("\nThe info pane of a row opened over %d cards at 1920 x 1080, until the window has drawn it\n",
                kCards);
    std::printf("  first frame: median %.3f ms, p95 %.3f ms\n", Median(ours), Percentile(ours, 0.95));
    std::printf("  blur's share of the first frame: median %.1f %%\n", 100 * Median(shares));
    std::printf("  without the blur: median %.3f ms, p95 %.3f ms\n", Median(plain), Percentile(plain, 0.95));
    std::printf("  the canvas redrawing the pane's area alone: median %.3f ms\n", Median(canvas));
    std::printf("  ratio first frame / without the blur (medians): %.2f\n", Median(ours) / Median(plain));
    std::printf("  ratio first frame / canvas redraw (medians): %.2f\n", Median(ours) / Median(canvas));
    std::printf("  ratio of the p95 to the %.0f ms goal: %.2f (%s)\n", kGoalMs, Percentile(ours, 0.95) / kGoalMs,
                Percentile(ours, 0.95) <= kGoalMs ? "met" : "NOT met");
    return EXIT_SUCCESS;
}
