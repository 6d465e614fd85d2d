// What the sheet strip costs after a save, with 100 sheets in the sheet
// folder, each with its thumbnail and a card.
//
// - Save: a change posted, then the screen's save (which hands the strip
//   the new thumbnail and tells it of the save), as the program does it.
// - Strip current: what follows the save's folder change, the strip's
//   rebuild of its list and its new composite image. Goal: 20 ms, judged by
//   the wall clock (the user's wait). The other 99 cells keep their
//   thumbnails: each round checks that no other thumbnail was read again.
// - Rebuilt by reading: the same list rebuilt the plain way, every sheet's
//   thumbnail read again, which the strip avoids (the time ratio: below 1
//   is the strip faster).
//
// Rounds alternate the operations, so a machine that slows down part-way
// affects all alike. The program runs in a scratch home (made here,
// removed at the end).

#include <Shared/SheetFiles.h>
#include <Sources/Interface/UMainWindow.h>
#include <Sources/Interface/UScreen.h>
#include <Sources/Interface/USheetBrowser.h>
#include <Sources/Interface/USheetFile.h>
#include <Sources/UBrindletApplication.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFRef.h>
#include <Support/Diagnostics.h>

#include "BrindletBenchmarkSupport.h"

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace BrindletBenchmark;

namespace {

constexpr int kSheets = 100;
constexpr int kDefaultRounds = 30;
constexpr double kGoalMilliseconds = 20;

std::string Thumbnail(int index)
{
    QImage image(192, 108, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv((index * 37) % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

void WriteSheets(const std::string& folder)
{
    for (int index = 0; index < kSheets; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "/Sheet %03d.brproj", index);
        std::ofstream(folder + name)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>system.objects</key><array><dict><key>system.class</key><string>TBrindlet</string>"
               "<key>title</key><string>Card</string><key>browser</key><dict><key>system.class</key>"
               "<string>TBrowser</string><key>system.objects</key><array><dict><key>system.class</key>"
               "<string>TTask</string><key>text</key><string>row</string></dict></array></dict></dict></array>"
               "<key>image</key><data>"
            << Thumbnail(index) << "</data></dict></plist>\n";
    }
}

// The thumbnails of the cells other than the open sheet's.
std::map<std::string, CGImageRef> OtherThumbnails(brindlet::TSheetBrowser* strip)
{
    std::map<std::string, CGImageRef> images;
    for (brindlet::TSheetCell* cell : strip->GetCells()) {
        if (!cell->IsActive())
            images[cell->GetPath()] = cell->GetImage();
    }
    return images;
}

// The list rebuilt the plain way: every sheet's thumbnail read again.
size_t RebuildByReading(const std::string& folder)
{
    size_t read = 0;
    for (const std::string& path : brindlet::ListSheetFiles(folder)) {
        FSRef file{};
        FSGetPathRef(ShortString(path), file);
        std::string stamp;
        if (TArchiver* archiver = brindlet::ReadSheetArchive(file, stamp)) {
            if (CGImageRef image = archiver->CopyImageValue("image")) {
                ++read;
                CGImageRelease(image);
            }
            archiver->Release();
        }
    }
    return read;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = RoundsFrom("SHEET_STRIP_BENCHMARK_ROUNDS", kDefaultRounds);
    const StartedProgram program("sheet-strip-benchmark", argc, argv);
    brindlet::TScreen* screen = program.Screen();
    const std::string folder = brindlet::DefaultSheetFolderPath();
    {
        Diagnostics::Capture quiet;
        screen->CloseSheet();
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove_all(entry.path());
        WriteSheets(folder);
        FSRef first{};
        FSGetPathRef(ShortString(folder + "/Sheet 000.brproj"), first);
        if (!screen->LoadSheet(first))
            Fail("the first sheet did not load");
    }
    if (screen->GetStrip() == nullptr)
        screen->ToggleSheets();
    auto* strip = dynamic_cast<brindlet::TSheetBrowser*>(screen->GetStrip());
    if (strip == nullptr)
        Fail("there is no strip");
    strip->SetShown(true);
    strip->Update();
    strip->CompositeImage();
    if (strip->GetCount() != kSheets || strip->GetActiveCell() == nullptr)
        Fail("the strip does not show the 100 sheets with the open one");

    std::vector<double> saves, currents, readings;
    for (int round = 0; round < rounds; ++round) {
        Diagnostics::Capture quiet;
        const std::map<std::string, CGImageRef> before = OtherThumbnails(strip);
        saves.push_back(MillisecondsOf([&] {
            TResponder::PostNotification("SyncSheetChanged");
            screen->SaveSheet();
        }));
        if (screen->IsModified())
            Fail("the save left the sheet modified");
        currents.push_back(MillisecondsOf([&] {
            strip->Update();
            strip->CompositeImage();
        }));
        if (OtherThumbnails(strip) != before)
            Fail("another sheet's thumbnail was read again");
        if (strip->GetCount() != kSheets || strip->GetActiveCell() == nullptr)
            Fail("the strip lost a sheet");
        size_t read = 0;
        readings.push_back(MillisecondsOf([&] { read = RebuildByReading(folder); }));
        if (read != size_t(kSheets))
            Fail("the plain rebuild did not read every thumbnail");
        RunLoopPass();
    }
    const double save = Median(saves), current = Median(currents), reading = Median(readings);
    std::printf("sheet strip, %d sheets, %d rounds (medians)\n", kSheets, rounds);
    std::printf("  save of the open sheet:          %8.2f ms\n", save);
    std::printf("  strip current after it:          %8.2f ms (90th percentile %.2f ms; goal %.0f ms: %s)\n", current,
                Percentile(currents, 0.9), kGoalMilliseconds, current <= kGoalMilliseconds ? "met" : "missed");
    std::printf("  every thumbnail read again:      %8.2f ms\n", reading);
    std::printf("  strip / reading every thumbnail: %8.3f\n", current / reading);
    std::printf("  strip / save:                    %8.3f\n", current / save);
    std::printf("  other thumbnails read again:     none (checked every round)\n");
    return EXIT_SUCCESS;
}
