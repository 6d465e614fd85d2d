// How fast the calendar store is on a user's calendar folders, next to
// libical by itself on the same files, in the same run:
//
// - Loading 20 calendars of 500 items each (what the program waits for at
//   its first look at the store) against libical's bare parse of the same
//   10,000 files (each file read and parsed, nothing kept). Rounds alternate
//   the two sides; the median of the rounds' ratios is judged: at most 1.5.
// - CopyEvents over those 10,000 items (the calendar card's query, a span
//   of one year each side): the median time is judged: at most 20 ms.
// - One item of a 5,000-item calendar changed by another program: the
//   store must read that one file again, no more; its time is shown beside
//   a reading of the whole calendar.
//
// The items are those a calendar program writes: timed events in a named
// zone (some with the zone's definition in the file), all-day events,
// alarms, attendees, descriptions, and one in twenty repeating weekly.
// Times are the wall clock of an otherwise idle process.

#include "BenchmarkTiming.h"

#include <CalendarStore/CalendarStore.h>
#include <Sources/iCal/UCalendarStore.h>

#include <CoreFoundation/CFRef.h>
#include <Foundation/NSObject.h>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kCalendars = 20;
constexpr int kItemsPerCalendar = 500;
constexpr int kBigCalendarItems = 5000;
constexpr int kRounds = 7;

std::string gRoot;     // $XDG_DATA_HOME of the run
std::string gFolders;  // the calendars

const char kZone[] =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

std::string Two(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The same item for the same numbers on every run.
std::string ItemText(int calendar, int item, int year)
{
    const std::string uid = "item-" + std::to_string(calendar) + "-" + std::to_string(item) + "@bench.example";
    const int month = 1 + item % 12, day = 1 + item % 28, hour = 7 + item % 11;
    const std::string date = std::to_string(year - 1 + item % 3) + Two(month) + Two(day);
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench Writer//EN\r\n";
    if (item % 5 == 0)
        text += kZone;
    text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\nCREATED:20240101T000000Z\r\n";
    text += "SUMMARY:Meeting " + std::to_string(item) + " of calendar " + std::to_string(calendar) + "\r\n";
    if (item % 7 == 0) {
        text += "DTSTART;VALUE=DATE:" + date + "\r\n";
    } else {
        text += "DTSTART;TZID=Europe/Berlin:" + date + "T" + Two(hour) + "0000\r\n";
        text += "DTEND;TZID=Europe/Berlin:" + date + "T" + Two(hour + 1) + "3000\r\n";
    }
    if (item % 20 == 3)
        text += "RRULE:FREQ=WEEKLY;COUNT=30\r\n";
    text += "LOCATION:Room " + std::to_string(item % 40) + "\r\n";
    text += "DESCRIPTION:Agenda: review the numbers\\, plan the next steps\\nand agree on owners.\r\n";
    text += "ORGANIZER;CN=Ann Lee:mailto:ann@bench.example\r\n";
    text += "ATTENDEE;CN=Bo Chen;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED:mailto:bo@bench.example\r\n";
    text += "X-MOZ-GENERATION:" + std::to_string(item % 9) + "\r\n";
    text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
    text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return text;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

void MakeCalendar(const std::string& name, int calendar, int items, int year)
{
    const std::string folder = gFolders + "/" + name;
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/displayname", "Calendar " + name);
    WriteFile(folder + "/color", "#3366CC");
    for (int item = 0; item < items; ++item)
        WriteFile(folder + "/item-" + std::to_string(item) + ".ics", ItemText(calendar, item, year));
}

std::vector<std::string> ItemFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(gFolders))
        if (entry.path().extension() == ".ics")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// libical by itself: each file read whole and parsed; nothing kept.
size_t BareParse(const std::vector<std::string>& files)
{
    size_t components = 0;
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        icalcomponent* root = icalparser_parse_string(text.str().c_str());
        components += root != nullptr;
        icalcomponent_free(root);
    }
    return components;
}

size_t LoadStore()
{
    CalCalendarStore::resetDefaultCalendarStore();
    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    const size_t count = static_cast<size_t>(CFArrayGetCount(CalCalendarStore::defaultCalendarStore()->calendars()));
    pool->release();
    return count;
}

void BM_StoreLoad(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        CalCalendarStore::resetDefaultCalendarStore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(LoadStore());
    }
}

void BM_LibicalBareParse(benchmark::State& state)
{
    const std::vector<std::string> files = ItemFiles();
    for (auto _ : state)
        benchmark::DoNotOptimize(BareParse(files));
}

void BM_CopyEvents(benchmark::State& state)
{
    TCalendarStore* bridge = TCalendarStore::Create();
    for (auto _ : state) {
        NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
        TArray* events = bridge->CopyEvents(nullptr, 1);
        benchmark::DoNotOptimize(events);
        events->Release();
        pool->release();
    }
    bridge->Release();
}

BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibicalBareParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyEvents)->Unit(benchmark::kMillisecond)->Iterations(10);

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "CalendarStoreBenchmark: %s\n", why.c_str());
    std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    char scratch[] = "/tmp/calendar-benchmark.XXXXXX";
    if (mkdtemp(scratch) == nullptr)
        Fail("no scratch folder");
    gRoot = scratch;
    gFolders = gRoot + "/brindlet/calendars";
    setenv("XDG_DATA_HOME", gRoot.c_str(), 1);
    const int year = 1970 + static_cast<int>(std::time(nullptr) / 31556952);
    for (int calendar = 0; calendar < kCalendars; ++calendar)
        MakeCalendar("calendar-" + std::to_string(calendar), calendar, kItemsPerCalendar, year);
    const std::vector<std::string> files = ItemFiles();
    if (files.size() != size_t(kCalendars * kItemsPerCalendar) || BareParse(files) != files.size())
        Fail("the calendars were not written whole");
    if (LoadStore() != size_t(kCalendars))
        Fail("the store did not read every calendar");

    // CALENDAR_BENCHMARK_PROFILE=copy: CopyEvents alone, many times, for a profiler.
    if (const char* profile = std::getenv("CALENDAR_BENCHMARK_PROFILE"); profile && std::string(profile) == "copy") {
        TCalendarStore* bridge = TCalendarStore::Create();
        for (int round = 0; round < 200; ++round) {
            NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
            bridge->CopyEvents(nullptr, 1)->Release();
            pool->release();
        }
        bridge->Release();
        return EXIT_SUCCESS;
    }

    benchmark::RunSpecifiedBenchmarks();

    // Loading against libical's bare parse, alternating.
    std::vector<double> ratios, ours, bare;
    for (int round = 0; round < kRounds; ++round) {
        CalCalendarStore::resetDefaultCalendarStore();
        const double a = MillisecondsOf([] { LoadStore(); });
        const double b = MillisecondsOf([&] { BareParse(files); });
        ours.push_back(a);
        bare.push_back(b);
        ratios.push_back(a / b);
    }
    const double loadRatio = Median(ratios);

    // CopyEvents over the 10,000 items: the first query after loading,
    // which follows every series' rule, and then the same query again.
    TCalendarStore* bridge = TCalendarStore::Create();
    std::vector<double> queries, firstQueries;
    CFIndex found = 0;
    for (int round = 0; round < 3; ++round) {
        LoadStore();
        firstQueries.push_back(MillisecondsOf([&] {
            NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
            bridge->CopyEvents(nullptr, 1)->Release();
            pool->release();
        }));
    }
    for (int round = 0; round < 15; ++round) {
        queries.push_back(MillisecondsOf([&] {
            NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
            TArray* events = bridge->CopyEvents(nullptr, 1);
            found = events->Count();
            events->Release();
            pool->release();
        }));
    }
    bridge->Release();
    const double copyEvents = Median(queries);

    // One item of a 5,000-item calendar changed from outside.
    MakeCalendar("big", kCalendars, kBigCalendarItems, year);
    CalCalendarStore::resetDefaultCalendarStore();
    CalCalendarStore* store = CalCalendarStore::defaultCalendarStore();
    std::vector<double> changes, rereads;
    uint64_t extraReads = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string text = ItemText(kCalendars, 42, year);
        text.replace(text.find("Meeting 42"), 10, "Meeting " + std::to_string(1000 + round));
        WriteFile(gFolders + "/big/item-42.ics", text);
        const uint64_t before = store->itemFilesRead();
        changes.push_back(MillisecondsOf([&] { store->processPendingChanges(); }));
        extraReads = std::max(extraReads, store->itemFilesRead() - before - 1);
        if (store->itemFilesRead() == before)
            Fail("the store did not read the changed item");
        rereads.push_back(MillisecondsOf([] { LoadStore(); }));
        store = CalCalendarStore::defaultCalendarStore();
    }

    std::printf("\nCalendar store, %d calendars of %d items (%zu files), median of %d rounds:\n", kCalendars,
                kItemsPerCalendar, files.size(), kRounds);
    std::printf("  loading: %.1f ms, libical's bare parse: %.1f ms, ratio %.2f (at most 1.50): %s\n", Median(ours),
                Median(bare), loadRatio, loadRatio <= 1.5 ? "met" : "NOT MET");
    std::printf("  CopyEvents over %d items (%ld events in the window): %.2f ms (at most 20 ms): %s; "
                "the first after loading: %.2f ms\n",
                kCalendars * kItemsPerCalendar, static_cast<long>(found), copyEvents,
                copyEvents <= 20 ? "met" : "NOT MET", Median(firstQueries));
    std::printf("  one item of a %d-item calendar changed: %.2f ms, %s; reading all calendars again: %.1f ms\n",
                kBigCalendarItems, Median(changes),
                extraReads == 0 ? "that item alone read again" : "OTHER ITEMS READ TOO", Median(rereads));

    CalCalendarStore::resetDefaultCalendarStore();
    std::filesystem::remove_all(gRoot);
    return loadRatio <= 1.5 && copyEvents <= 20 && extraReads == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
