// What one mouse move costs while a row is dragged over a long task-list
// card: the row is taken from a small card by the mouse (a press and a move
// on its text, as the user starts a drag) and carried by the window system's
// drag events over a card of 500 rows (a fifth of them nested, a third with
// due dates), from row to row, so that the drop mark moves at every step.
//
// - Drag move: one drag move over the card (the card's drag handler, the
//   outline finding the row under the mouse and where the row would drop)
//   until the screen has redrawn the card with the mark in its new place.
//   Goal: 2 ms at the 95th percentile.
// - Beside it, the card's full redraw: the card laid out and drawn into its
//   image (its 500 rows), until the screen has redrawn it.
//
// Before timing: each move is checked to have put the mark on the row under
// the mouse, and the drag to drop nothing (it is taken away at the end).
// The sides alternate move by move (which goes first alternating too).
// Printed: the medians and 95th percentiles, the ratio move / full redraw
// (median of the rounds' ratios) and the ratio to the goal. Google
// Benchmark first reports each side on its own.

#include "BrindletBenchmarkSupport.h"

#include <Sources/Interface/UScreen.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/DragTesting.h>
#include <HIToolbox/HIToolboxTesting.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 500;
constexpr double kGoalMs = 2;
constexpr int kDefaultRounds = 200;

using namespace BrindletBenchmark;

brindlet::TBrindlet* NewCard(brindlet::TScreen* screen, const char* title, CGFloat x, CGFloat width)
{
    brindlet::TBrindlet* card = brindlet::TBrindlet::CreateUntitled(screen->GetMainLayer());
    if (card == nullptr)
        Fail("a task-list card could not be made");
    screen->StopEditing();
    CFRef<CFStringRef> text(CFStringCreateWithUTF8(title));
    card->SetTitle(text.get());
    card->SetLocation(x, 40);
    card->SetSize(width, card->GetHeight());
    return card;
}

// The sheet strip, shown at the screen's left edge by default, would lie
// over the small card on this small screen (a press there meets the
// strip): it is hidden, as the user hides it.
void HideTheStrip(brindlet::TScreen* screen)
{
    if (brindlet::TSheetStripProtocol* strip = screen->GetStrip())
        strip->SetShown(false);
}

// The long card's rows, and a small card whose one row is dragged.
struct Sheet {
    brindlet::TBrindlet* source = nullptr;
    brindlet::TTask* dragged = nullptr;
    brindlet::TBrindlet* card = nullptr;
    std::vector<brindlet::TTask*> rows;
};

Sheet MakeSheet(brindlet::TScreen* screen)
{
    screen->ClearCards();
    Sheet sheet;
    Random random(0x526f7744ULL);
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    HideTheStrip(screen);
    sheet.source = NewCard(screen, "Inbox", 20, 300);
    CFRef<CFStringRef> draggedText(CFStringCreateWithUTF8("Move me over the long card"));
    sheet.dragged = sheet.source->AddTask(draggedText.get(), brindlet::kInsertLast);
    sheet.card = NewCard(screen, "Everything for the move", 360, 420);
    brindlet::TTask* parent = nullptr;
    for (int row = 0; row < kRows; ++row) {
        CFRef<CFStringRef> text(CFStringCreateWithUTF8(RowText(random)));
        sheet.rows.push_back(AddBenchmarkRow(sheet.card, text.get(), row, parent, random, now));
    }
    screen->StopEditing();
    sheet.card->ClearSelection();
    // The cards grow to their rows on their first composites.
    for (int pass = 0; pass < 3; ++pass) {
        sheet.source->CompositeImage();
        sheet.card->CompositeImage();
    }
    return sheet;
}

// The rows of the long card in sight, top to bottom, with their centres
// in canvas coordinates.
std::vector<std::pair<brindlet::TTask*, CGPoint>> RowsInSight(const Sheet& sheet, CGRect view)
{
    std::vector<std::pair<brindlet::TTask*, CGPoint>> shown;
    const CGRect bounds = sheet.card->GetBounds();
    for (brindlet::TTask* row : sheet.rows) {
        const CGRect frame = row->GetFrame();
        if (CGRectIsEmpty(frame) || !CGRectContainsRect(bounds, frame) ||
            !CGRectContainsRect(view, sheet.card->ConvertRectToCanvas(frame)))
            continue;
        // The lower third: after the row (or nothing over a container).
        const CGPoint inCard = CGPointMake(CGRectGetMidX(frame), frame.origin.y + frame.size.height * 0.8);
        shown.emplace_back(row, sheet.card->ConvertPointToCanvas(inCard));
    }
    return shown;
}

// Google Benchmark's report of each side on its own, then the rounds that
// alternate the sides (which goes first alternating too).
void Measure(const std::function<void()>& move, const std::function<void()>& redraw, int rounds,
             std::vector<double>& moves, std::vector<double>& redraws, std::vector<double>& ratios,
             Diagnostics::Capture& quiet)
{
    benchmark::RegisterBenchmark("DragMove/500Rows",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         move();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(200);
    benchmark::RegisterBenchmark("FullRedraw/500Rows",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         redraw();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(50);
    benchmark::RunSpecifiedBenchmarks();
    for (int round = 0; round < rounds; ++round) {
        double m = 0, r = 0;
        InTurn(
            round, [&] { m = MillisecondsOf(move); }, [&] { r = MillisecondsOf(redraw); });
        moves.push_back(m);
        redraws.push_back(r);
        ratios.push_back(m / r);
        quiet.Clear();
    }
}

void Report(const std::vector<double>& moves, const std::vector<double>& redraws, const std::vector<double>& ratios,
            size_t shownRows)
{
    std::printf("\nOne drag move of a row over a card of %d rows (%zu in sight) until the mark is redrawn, beside the "
                "card's full redraw\n",
                kRows, shownRows);
    std::printf("  drag move: median %.3f ms, p95 %.3f ms\n", Median(moves), Percentile(moves, 0.95));
    std::printf("  full redraw of the card: median %.3f ms, p95 %.3f ms\n", Median(redraws), Percentile(redraws, 0.95));
    std::printf("  ratio drag move / full redraw (median of rounds): %.3f\n", Median(ratios));
    std::printf("  ratio of the p95 to the %.0f ms goal: %.2f (%s)\n", kGoalMs, Percentile(moves, 0.95) / kGoalMs,
                Percentile(moves, 0.95) <= kGoalMs ? "met" : "NOT met");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    const int rounds = RoundsFrom("ROWDRAG_BENCHMARK_ROUNDS", kDefaultRounds);

    const StartedProgram program("rowdrag-benchmark", argc, argv);
    brindlet::TScreen* screen = program.Screen();
    WindowRef window = program.Window();

    Diagnostics::Capture quiet;
    const Sheet sheet = MakeSheet(screen);
    // Written now: no save of the new rows falls among the moves.
    screen->SaveSheet();
    screen->ProcessLoop();
    for (int pass = 0; pass < 3; ++pass)
        RunLoopPass();
    const std::vector<std::pair<brindlet::TTask*, CGPoint>> shown = RowsInSight(sheet, screen->GetViewRect());
    if (shown.size() < 20)
        Fail("the long card shows " + std::to_string(shown.size()) + " rows");
    std::printf("Long card: %d rows, %.0f x %.0f, %zu rows in sight\n", kRows, sheet.card->GetWidth(),
                sheet.card->GetHeight(), shown.size());
    std::fflush(stdout);

    // One move: the drag's next place, from row to row down the card and up
    // again, until the screen has redrawn; the mark is on the row.
    size_t next = 0;
    int direction = 1;
    const QMimeData* carried = nullptr;
    auto move = [&] {
        const auto& [row, point] = shown[next];
        TestDragMove(window, point, carried);
        if (!RunUntilRedrawn(screen))
            Fail("a drag move brought no redraw");
        if (sheet.card->GetOutline()->GetHoverRow() != row)
            Fail("the mouse at " + std::to_string(int(point.x)) + ", " + std::to_string(int(point.y)) +
                 " is over no row of the long card (the card's drag target: " +
                 std::to_string(screen->GetCursor().dragTargetSprite == sheet.card) + ")");
        if (next + 1 == shown.size() || (next == 0 && direction < 0))
            direction = -direction;
        next = size_t(int(next) + direction);
    };
    auto redraw = [&] {
        sheet.card->CompositeImage();
        sheet.card->ForceUpdate();
        if (!RunUntilRedrawn(screen))
            Fail("the card's redraw was not drawn");
    };

    std::vector<double> moves, redraws, ratios;
    bool measured = false;
    const TestDragHand hand([&](const QMimeData* data) {
        carried = data;
        if (!TestDragEnter(window, shown.front().second, data))
            Fail("the window took no drag");
        move();
        if (!sheet.card->GetOutline()->IsTracking())
            Fail("no drop mark on the long card");
        Measure(move, redraw, rounds, moves, redraws, ratios, quiet);
        measured = true;
        // Taken away: nothing is dropped.
        TestDragLeave(window);
        carried = nullptr;
        return Qt::IgnoreAction;
    });

    // The mouse takes the row: selected, pressed on its text and moved.
    TestActivateWindow(window);
    sheet.dragged->Select();
    const CGRect text = sheet.source->ConvertRectToCanvas(sheet.dragged->GetTextFrame());
    const CGPoint press = CGPointMake(std::trunc(text.origin.x + 10), std::trunc(CGRectGetMidY(text)));
    TestMouseMove(window, press);
    TestMousePress(window, press);
    TestMouseMove(window, CGPointMake(press.x + 4, press.y));
    TestMouseRelease(window, CGPointMake(press.x + 4, press.y));
    benchmark::Shutdown();
    if (!measured)
        Fail("the press and move on the row started no drag");
    if (sheet.dragged->GetOwner() != sheet.source || sheet.card->GetRootTask()->GetChildCount() > kRows)
        Fail("the drag dropped the row");

    Report(moves, redraws, ratios, shown.size());
    return EXIT_SUCCESS;
}
