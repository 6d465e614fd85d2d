// A calendar card kept in step with a calendar of 1,000 and of 2,000 events
// in its window: the synchronisation that makes every row (the card bound
// to the calendar), and the one that finds every row in place (each change
// of a row or of the calendar runs it). Twice the events should cost about
// twice the time: no walk of the rows per event.
#include "BrindletBenchmarkSupport.h"

#include <Sources/Tasks/UCalendarCard.h>
#include <Sources/iCal/UCalendarStore.h>

#include <CalendarStore/CalendarStore.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Paths.h>

#include <benchmark/benchmark.h>

#include <fstream>

using namespace BrindletBenchmark;

namespace {

constexpr int kDefaultRounds = 15;
constexpr double kSteadyGoalMs = 30;

// A calendar folder of `count` events spread over this year.
std::string MakeCalendar(const std::string& uid, int count)
{
    const std::string folder = Paths::CalendarsFolder() + "/" + uid;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/displayname") << uid;
    for (int i = 0; i < count; ++i) {
        char start[32], end[32];
        std::snprintf(start, sizeof start, "2026%02d%02dT%02d0000Z", 1 + i % 12, 1 + i % 28, 8 + i % 10);
        std::snprintf(end, sizeof end, "2026%02d%02dT%02d3000Z", 1 + i % 12, 1 + i % 28, 8 + i % 10);
        std::ofstream(folder + "/" + uid + "-" + std::to_string(i) + ".ics")
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:" << uid << "-" << i
            << "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Event " << i << "\r\nDTSTART:" << start << "\r\nDTEND:" << end
            << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    return folder;
}

struct Timing {
    double first = 0;            // binding: every row made
    std::vector<double> steady;  // every row found in place
    std::vector<double> query;   // the store's answer alone
};

struct Card {
    brindlet::TCalendarCard* card = nullptr;
    CalCalendar* calendar = nullptr;
    int count = 0;
    Timing timing;
};

Card Bind(brindlet::TScreen* screen, const char* uid, int count)
{
    Card made;
    made.count = count;
    made.calendar = CalCalendarStore::defaultCalendarStore()->calendarWithUID(
        CFRef<CFStringRef>(CFStringCreateWithUTF8(uid)).get());
    if (made.calendar == nullptr)
        Fail(std::string("no calendar ") + uid);
    CFRetain(made.calendar);
    made.card = brindlet::TCalendarCard::CreateUntitled(screen->GetMainLayer());
    made.timing.first = MillisecondsOf([&] { made.card->ChangeCalendar(made.calendar); });
    if (made.card->GetRootTask()->GetChildCount() != count)
        Fail("the card shows " + std::to_string(made.card->GetRootTask()->GetChildCount()) + " rows, not " +
             std::to_string(count));
    return made;
}

void MeasureRound(Card& card)
{
    card.timing.steady.push_back(MillisecondsOf([&] { card.card->SynchronizeTasks(); }));
    card.timing.query.push_back(MillisecondsOf([&] {
        if (TArray* events = TCalendarStore::SharedCalendar()->CopyEvents(card.calendar, 1))
            events->Release();
    }));
    if (card.card->GetRootTask()->GetChildCount() != card.count)
        Fail("a synchronisation changed the rows");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    // CALENDARCARD_BENCHMARK_ROUNDS: more rounds, for a profiler.
    const int rounds = RoundsFrom("CALENDARCARD_BENCHMARK_ROUNDS", kDefaultRounds);
    const StartedProgram program("calendarcard-benchmark", argc, argv);
    MakeCalendar("small", 1000);
    MakeCalendar("large", 2000);
    CalCalendarStore::resetDefaultCalendarStore();
    Diagnostics::Capture quiet;
    Card small = Bind(program.Screen(), "small", 1000);
    Card large = Bind(program.Screen(), "large", 2000);
    // A round of each first, then the two in turn: neither gets the warm caches alone.
    MeasureRound(small);
    MeasureRound(large);
    small.timing = {small.timing.first, {}, {}};
    large.timing = {large.timing.first, {}, {}};
    for (int i = 0; i < rounds; ++i) {
        MeasureRound(small);
        MeasureRound(large);
    }
    const double smallSteady = Median(small.timing.steady), largeSteady = Median(large.timing.steady);
    const double smallOwn = smallSteady - Median(small.timing.query);
    const double largeOwn = largeSteady - Median(large.timing.query);
    std::printf("Binding a card (every row made): 1,000 events %.1f ms, 2,000 events %.1f ms (x%.2f)\n",
                small.timing.first, large.timing.first, large.timing.first / small.timing.first);
    std::printf("Synchronising a bound card (median of %d): 1,000 events %.2f ms, 2,000 events %.2f ms (x%.2f), goal "
                "<= %.0f ms for 2,000: %s\n",
                rounds, smallSteady, largeSteady, largeSteady / smallSteady, kSteadyGoalMs,
                largeSteady <= kSteadyGoalMs ? "met" : "MISSED");
    std::printf("  of which the card's own (less the store's query): 1,000 events %.2f ms, 2,000 events %.2f ms "
                "(x%.2f)\n",
                smallOwn, largeOwn, largeOwn / smallOwn);
    for (Card* card : {&small, &large}) {
        card->card->Remove();
        CFRelease(card->calendar);
    }
    RunLoopPass();
    std::fflush(stdout);
    return largeSteady <= kSteadyGoalMs ? EXIT_SUCCESS : EXIT_FAILURE;
}
