// How fast the helper's daemon keeps its HUD current over a user's sheet
// folder, next to parsing the same files alone, in the same run:
//
// - A folder of 100 sheets, each with a PNG thumbnail and 100 due tasks in
//   five task-list cards (10,000 tasks, rows nested up to three deep).
// - A full pass (a helper that has read nothing yet): every sheet read and
//   the HUD's list built. Budget 150 ms; shown beside the bare parse of the
//   100 files (each read and parsed as a property list, nothing kept).
// - A pass after one sheet changed: that sheet read again, the list built
//   again from what is kept. Budget 10 ms; beside the bare parse of that
//   one file.
// - A pass with nothing changed: a listing and a stat per sheet. Budget
//   2 ms; beside the bare parse of the folder.
// - A pass after one sheet was saved with its tasks as they were (a card
//   moved): that sheet read, the list left alone; beside the bare parse of
//   that file.
// Times are the medians of the rounds; the ratios are those of the medians.

#include "BenchmarkTiming.h"

#include <Helper/HUDTaskList.h>
#include <Helper/SheetFolderScan.h>

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFPropertyList.h>
#include <Support/FileAccess.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Each sheet holds 5 cards of 20 tasks, so the folder holds 100 × 5 × 20 = 10,000 tasks, the row
// count main checks for before timing.
constexpr int kSheets = 100;
constexpr int kCards = 5;
constexpr int kTasksPerCard = 20;
constexpr int kRounds = 15;

// Set once in main to the scratch folder that mkdtemp creates; SheetPath, the passes, BareParse
// and Fail all read it.
std::string gFolder;

std::string Base64(const std::string& bytes)
{
    // Standard base64: each group of three input bytes becomes four characters, six bits at a
    // time.
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const auto at = [&](size_t j) {
            return j < bytes.size() ? unsigned(static_cast<unsigned char>(bytes[j])) : 0u;
        };
        const unsigned value = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        text += digits[value >> 18 & 63];
        text += digits[value >> 12 & 63];
        text += i + 1 < bytes.size() ? digits[value >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? digits[value & 63] : '=';
    }
    return text;
}

// A thumbnail like the strip's: the screen scaled down, cards on a backdrop.
std::string Thumbnail(int sheet)
{
    QImage image(360, 225, QImage::Format_ARGB32_Premultiplied);
    // The backdrop and card positions vary with the sheet, so no two thumbnails, and so no two
    // files, are identical.
    image.fill(QColor(40 + sheet % 50, 80, 120));
    QPainter painter(&image);
    for (int card = 0; card < kCards; ++card) {
        painter.fillRect(20 + card * 64, 30 + (card * 37 + sheet) % 90, 56, 80, QColor(250, 240 - card * 20, 120));
        for (int line = 0; line < 8; ++line)
            painter.fillRect(24 + card * 64, 40 + (card * 37 + sheet) % 90 + line * 8, 30 + (line * 7) % 20, 3,
                             QColor(60, 60, 60));
    }
    // Painting is ended before the image is encoded, so the writer sees every rectangle drawn.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    // These are raw PNG bytes; main base64-encodes them once per sheet for the plist's data
    // element.
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::string Data4(unsigned bits)
{
    // The most significant byte comes first, so the four bytes of `bits` appear in the order they
    // are written.
    const std::string bytes = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
    return "<data>" + Base64(bytes) + "</data>";
}

// Leaves the task's dict open, so a caller can add a child array before closing it with "</dict>";
// SheetXML closes every one.
std::string TaskXML(int sheet, int card, int task, int depth, int version)
{
    char due[64];
    // The month stays in 1–12 and the day in 1–28, so every due date exists in any month; the hour
    // stays in 0–23 and the minute in 0–59.
    std::snprintf(due, sizeof due, "2026-%02d-%02d %02d:%02d:00 +0100", 1 + (task + card) % 12, 1 + (task * 7) % 28,
                  (task * 5) % 24, (task * 11) % 60);
    // The version is part of the text, so rewriting a sheet with a new version changes its tasks,
    // while rewriting with the same version yields identical XML. The uuid includes the depth.
    std::string xml = "<dict><key>system.class</key><string>TTask</string><key>text</key><string>Task " +
                      std::to_string(sheet) + "." + std::to_string(card) + "." + std::to_string(task) + " v" +
                      std::to_string(version) + "</string><key>uuid</key><string>" + std::to_string(sheet) + "-" +
                      std::to_string(card) + "-" + std::to_string(task) + "-" + std::to_string(depth) +
                      "</string><key>timeStamp</key><date>2026-12-01T10:00:00Z</date><key>priority</key>"
                      "<integer>0</integer><key>relativeDate</key><false/><key>calendarDatePicker</key><false/>"
                      "<key>due</key><string>" +
                      due +
                      "</string><key>completed</key><false/><key>flag</key>"
                      "<integer>0</integer><key>open</key><true/><key>dateStyle</key><integer>1</integer>"
                      "<key>dateRepeat</key><integer>0</integer><key>dateNotify</key><integer>3</integer>"
                      "<key>timerRunning</key><false/><key>style.bold</key><false/><key>style.italic</key><false/>"
                      "<key>style.underline</key><false/><key>style.strikethrough</key><false/>"
                      "<key>style.priority</key><integer>" +
                      std::to_string(task % 8) +
                      "</integer>"
                      "<key>style.status</key><integer>0</integer>";
    return xml;
}

// A sheet of five cards of 20 due tasks: every fourth row with a subtask,
// every eighth subtask with its own.
std::string SheetXML(int sheet, int version, const std::string& thumbnail)
{
    // The thumbnail is embedded as a base64 data element, so every file carries image bytes as
    // well as tasks.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>image</key><data>" + thumbnail +
        "</data><key>system.objects</key><array>";
    for (int card = 0; card < kCards; ++card) {
        xml +=
            "<dict><key>system.class</key><string>TBrindlet</string><key>title</key><string>Card " +
            std::to_string(card) + "</string><key>color.red</key>" + Data4(0x3F000000) + "<key>color.green</key>" +
            Data4(0x3F400000) + "<key>color.blue</key>" + Data4(0x3F800000) + "<key>color.alpha</key>" +
            Data4(0x3F666666) +
            "<key>browser</key><dict><key>system.class</key><string>TBrowser</string><key>system.objects</key><array>";
        // `task` advances inside the body, once per task written at any depth. Tracing the
        // conditions: after task 3 comes child 4; after task 7 come child 8 and grandchild 9; then
        // 12, then 16 with 17. The loop ends at exactly 20 tasks per card.
        for (int task = 0; task < kTasksPerCard;) {
            xml += TaskXML(sheet, card, task++, 0, version);
            // The `task < kTasksPerCard` tests stop a child from pushing the card past 20 tasks.
            // After task 19 the count is 20, so no child is added.
            if (task % 4 == 0 && task < kTasksPerCard) {
                xml += "<key>system.objects</key><array>" + TaskXML(sheet, card, task++, 1, version);
                if (task % 8 == 1 && task < kTasksPerCard)
                    xml += "<key>system.objects</key><array>" + TaskXML(sheet, card, task++, 2, version) +
                           "</dict></array>";
                xml += "</dict></array>";
            }
            xml += "</dict>";
        }
        xml += "</array></dict></dict>";
    }
    return xml + "</array></dict></plist>\n";
}

std::string SheetPath(int sheet)
{
    char name[64];
    // Three-digit zero padding gives names from "Sheet 000" to "Sheet 099".
    std::snprintf(name, sizeof name, "/Sheet %03d.brproj", sheet);
    return gFolder + name;
}

// Counts how many files parsed, so DoNotOptimize has a result to keep. A file whose read returns
// nonzero is skipped uncounted, and each parsed list is released at once, so nothing is kept.
size_t BareParse(const std::vector<std::string>& paths)
{
    size_t parsed = 0;
    for (const std::string& path : paths) {
        std::vector<unsigned char> bytes;
        if (FileAccess::ReadRegularFile(path, FileAccess::kDocumentLimit, &bytes) != 0)
            continue;
        CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
        CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, 0, nullptr);
        parsed += list != nullptr;
        if (list != nullptr)
            CFRelease(list);
        CFRelease(data);
    }
    return parsed;
}

std::vector<std::string> AllSheets()
{
    std::vector<std::string> paths;
    for (int sheet = 0; sheet < kSheets; ++sheet)
        paths.push_back(SheetPath(sheet));
    return paths;
}

// Removes the scratch folder before exiting, so a failed run leaves no sheets behind.
[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "HelperDaemonBenchmark: %s\n", why.c_str());
    std::filesystem::remove_all(gFolder);
    std::exit(EXIT_FAILURE);
}

void BM_FullPass(benchmark::State& state)
{
    // A new scan and list on each iteration means nothing is kept between iterations, so every one
    // is a full pass.
    for (auto _ : state) {
        helper::SheetFolderScan scan;
        helper::HUDTaskList list;
        scan.Pass(gFolder, list);
        benchmark::DoNotOptimize(list.Rows().size());
    }
}

void BM_BareParse(benchmark::State& state)
{
    const std::vector<std::string> paths = AllSheets();
    for (auto _ : state)
        benchmark::DoNotOptimize(BareParse(paths));
}

void BM_PassWithoutChange(benchmark::State& state)
{
    // Primed by one pass outside the loop, so the timed iterations measure only passes where
    // nothing changed.
    helper::SheetFolderScan scan;
    helper::HUDTaskList list;
    scan.Pass(gFolder, list);
    for (auto _ : state)
        benchmark::DoNotOptimize(scan.Pass(gFolder, list));
}

// Iteration counts are fixed, so each pass runs the same number of times on every run.
BENCHMARK(BM_FullPass)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PassWithoutChange)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    // mkdtemp replaces the X's in place, so `scratch` then holds the created path.
    char scratch[] = "/tmp/helper-daemon-benchmark.XXXXXX";
    if (mkdtemp(scratch) == nullptr)
        Fail("no scratch folder");
    gFolder = scratch;
    std::vector<std::string> thumbnails;
    size_t bytes = 0;
    // The thumbnails are kept so that later rewrites reuse the same image bytes, and only the
    // tasks' version differs.
    for (int sheet = 0; sheet < kSheets; ++sheet) {
        thumbnails.push_back(Base64(Thumbnail(sheet)));
        const std::string xml = SheetXML(sheet, 0, thumbnails.back());
        bytes += xml.size();
        // The temporary stream closes at the end of the statement, so each file is complete before
        // anything scans it.
        std::ofstream(SheetPath(sheet), std::ios::binary) << xml;
    }
    {
        helper::SheetFolderScan scan;
        helper::HUDTaskList list;
        // Pass returns false, or the row count differs from 10,000, and the run stops before any
        // timing.
        if (!scan.Pass(gFolder, list) || list.Rows().size() != size_t(kSheets * kCards * kTasksPerCard))
            Fail("the folder did not give every task: " + std::to_string(list.Rows().size()));
    }

    benchmark::RunSpecifiedBenchmarks();

    const std::vector<std::string> all = AllSheets();
    std::vector<double> full, bareAll, changed, bareOne, unchanged, resaved;
    // This scan persists across all rounds and holds its state; each round's checks compare its
    // read count against the count before the change.
    helper::SheetFolderScan warm;
    helper::HUDTaskList warmList;
    warm.Pass(gFolder, warmList);
    for (int round = 0; round < kRounds; ++round) {
        full.push_back(MillisecondsOf([] {
            helper::SheetFolderScan scan;
            helper::HUDTaskList list;
            scan.Pass(gFolder, list);
        }));
        bareAll.push_back(MillisecondsOf([&] { BareParse(all); }));
        // With 15 rounds, sheets 0–14 are each rewritten in turn.
        const int sheet = round % kSheets;
        // Version round + 1 differs from what the sheet held, so its tasks' text changes and the
        // list must be rebuilt.
        std::ofstream(SheetPath(sheet), std::ios::binary) << SheetXML(sheet, round + 1, thumbnails[size_t(sheet)]);
        const uint64_t reads = warm.GetReadCount();
        changed.push_back(MillisecondsOf([&] { warm.Pass(gFolder, warmList); }));
        // Exactly one read is expected: the changed sheet and no other.
        if (warm.GetReadCount() != reads + 1)
            Fail("a pass after one change read " + std::to_string(warm.GetReadCount() - reads) + " sheets");
        bareOne.push_back(MillisecondsOf([&] { BareParse({SheetPath(sheet)}); }));
        // Nothing was written since the previous pass, so the read count must not move.
        unchanged.push_back(MillisecondsOf([&] { warm.Pass(gFolder, warmList); }));
        if (warm.GetReadCount() != reads + 1)
            Fail("a pass without change read a sheet");
        // The same XML is written again, so the tasks are unchanged; the checks below require the
        // sheet to be read but the list left alone.
        std::ofstream(SheetPath(sheet), std::ios::binary) << SheetXML(sheet, round + 1, thumbnails[size_t(sheet)]);
        resaved.push_back(MillisecondsOf([&] {
            // A true result from Pass means the list was rebuilt, which must not happen here.
            if (warm.Pass(gFolder, warmList))
                Fail("a save with the same tasks rebuilt the list");
        }));
        // Two reads in this round in total: the changed sheet and the resaved one.
        if (warm.GetReadCount() != reads + 2)
            Fail("a save with the same tasks was not read");
    }
    // Each figure is the median of the 15 rounds; the ratios printed below are ratios of these
    // medians.
    const double fullMs = Median(full), bareAllMs = Median(bareAll), changedMs = Median(changed);
    const double bareOneMs = Median(bareOne), unchangedMs = Median(unchanged), resavedMs = Median(resaved);
    std::printf("\nHelper daemon, %d sheets with thumbnails (%.1f MB), %d due tasks, median of %d rounds:\n", kSheets,
                double(bytes) / 1e6, kSheets * kCards * kTasksPerCard, kRounds);
    std::printf("  full pass: %.1f ms (at most 150 ms: %s); parsing the files alone: %.1f ms; ratio %.2f\n", fullMs,
                fullMs <= 150 ? "met" : "NOT MET", bareAllMs, fullMs / bareAllMs);
    std::printf("  one sheet changed: %.2f ms (at most 10 ms: %s); parsing that file alone: %.2f ms; ratio %.2f; "
                "to the full pass %.3f\n",
                changedMs, changedMs <= 10 ? "met" : "NOT MET", bareOneMs, changedMs / bareOneMs, changedMs / fullMs);
    std::printf("  nothing changed: %.3f ms (at most 2 ms: %s); ratio to parsing the folder %.4f\n", unchangedMs,
                unchangedMs <= 2 ? "met" : "NOT MET", unchangedMs / bareAllMs);
    std::printf("  one sheet saved with its tasks as they were: %.2f ms; ratio to parsing that file %.2f\n", resavedMs,
                resavedMs / bareOneMs);
    std::filesystem::remove_all(gFolder);
    // Only the three budgeted passes decide the exit status; the resave pass is printed without a
    // budget.
    return fullMs <= 150 && changedMs <= 10 && unchangedMs <= 2 ? EXIT_SUCCESS : EXIT_FAILURE;
}
