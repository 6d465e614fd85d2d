// How fast the helper's HUD redraws a long list, next to the same picture
// drawn by Qt alone, in the same run:
//
// - The helper started as its program block starts it (offscreen, in a
//   scratch home, the bundled DejaVu Sans as the rows' font), its HUD given
//   500 due tasks in 40 sections by one full pass, every row shown ("Show
//   All"), titles of every length (a fifth of them cut with "..."),
//   priorities, overdue marks and bullets as they come.
// - A redraw: the HUD's whole drawing into a bitmap of its window, which
//   the list has made as tall as the screen (the list is cut at its
//   bottom), laid out afresh as every drawing does: the heights of all 500
//   rows and 40 headers, the rows in the window drawn with their titles
//   cut and date texts made. Budget 8 ms.
// - The first redraw after the rows' font changed: every height measured
//   and every shown title cut again (what the redraws keep between them
//   for a font and a title). Printed beside the budget.
// - Beside it, what a bare library does for the same picture: QPainter on
//   a QImage of the same size, the same fonts, a rounded rectangle per
//   section, each row's date and title (elided by Qt) and icon, with the
//   date texts made once beforehand and only the rows that show drawn.
// Times are the medians of the rounds; the ratios are those of the medians.

#include "BenchmarkTiming.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Helper/BrindletHelperApplication.h>
#include <Helper/HUD.h>
#include <Helper/MainWindow.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <Units/RuntimeProfile.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <HIToolbox/MacWindows.h>
#include <Support/Clock.h>
#include <Support/Diagnostics.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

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

constexpr int kSections = 40;
constexpr int kRows = 500;
constexpr int kRounds = 25;
constexpr double kBudgetMs = 8.0;
constexpr double kSecondsBefore2001 = 978307200.0;

std::string gHome;
helper::THUD* gHUD = nullptr;
CGContextRef gContext = nullptr;
QImage gBareImage;

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "HUDBenchmark: %s\n", why.c_str());
    if (!gHome.empty())
        std::filesystem::remove_all(gHome);
    std::exit(EXIT_FAILURE);
}

// The same words on every run: a title of 1 to 14 words.
std::string Title(int row)
{
    static const char* const words[] = {"Call", "the",    "bank", "about", "quarterly", "figures", "and",
                                        "post", "parcel", "to",   "Anna",  "before",    "Friday",  "review"};
    std::string title;
    const int count = 1 + (row * 7) % 14;
    for (int word = 0; word < count; ++word)
        title += std::string(word > 0 ? " " : "") + words[(row + word * 3) % 14];
    return title;
}

std::vector<helper::TaskInfo> Tasks()
{
    std::vector<helper::TaskInfo> tasks;
    const double now = Clock::WallSeconds();
    for (int row = 0; row < kRows; ++row) {
        helper::TaskInfo info;
        info.uuid = "row-" + std::to_string(row);
        info.sheet = gHome + "/data/Brindlet/Sheet.brproj";
        info.key = info.sheet + "\n" + info.uuid;
        info.text = Title(row);
        info.title = "Card " + std::to_string(row % kSections);
        info.color = {0.2f + 0.015f * float(row % kSections), 0.5f, 0.8f, 1.0f};
        // From two days ago to two weeks ahead.
        info.due = now - kSecondsBefore2001 + 3600.0 * double((row * 37) % 384 - 48);
        info.dateStyle = row % 3 == 0 ? 0 : 1;
        info.relativeDate = row % 2 == 0;
        info.priority = row % 4 == 0 ? 3 + row % 5 : 0;
        tasks.push_back(info);
    }
    return tasks;
}

void DrawHUD()
{
    gHUD->HandleDraw(gContext);
}

// The picture by Qt alone: sections, then rows with date, cut title, icon.
struct BareRow {
    QString title;
    QString date;
    int section;
};
std::vector<BareRow> gBareRows;
QImage gIcon;

void DrawBare()
{
    gBareImage.fill(Qt::transparent);
    QPainter painter(&gBareImage);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont plain(QStringLiteral("DejaVu Sans"), 12);
    plain.setPixelSize(12);
    QFont bold = plain;
    bold.setBold(true);
    const QFontMetrics plainMetrics(plain), boldMetrics(bold);
    const int width = gBareImage.width();
    painter.setBrush(QColor(0, 0, 255, 128));
    painter.drawRoundedRect(QRectF(11, 11, width - 23, gBareImage.height() - 23), 14, 14);
    int y = 43;
    int section = -1;
    for (const BareRow& row : gBareRows) {
        if (y > gBareImage.height())
            break;
        if (row.section != section) {
            section = row.section;
            painter.setBrush(QColor(50, 120, 200, 180));
            painter.drawRoundedRect(QRectF(18, y, width - 37, 20), 10, 10);
            painter.setFont(bold);
            painter.setPen(Qt::white);
            painter.drawText(QPointF(24, y + 15), QStringLiteral("Card %1").arg(section));
            y += 20;
        }
        const int dateWidth = boldMetrics.horizontalAdvance(row.date);
        const int dateX = width - 20 - 8 - dateWidth;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 100));
        painter.drawRoundedRect(QRectF(dateX, y, width - dateX, 18), 6, 6);
        painter.setPen(Qt::white);
        painter.setFont(bold);
        painter.drawText(QPointF(dateX + 4, y + 14), row.date);
        painter.setFont(plain);
        painter.drawText(QPointF(37, y + 14), plainMetrics.elidedText(row.title, Qt::ElideRight, dateX - 45));
        painter.drawImage(QPointF(23, y + 3), gIcon);
        y += 22;
    }
}

void BM_HUDRedraw(benchmark::State& state)
{
    for (auto _ : state)
        DrawHUD();
}

void BM_QtAlone(benchmark::State& state)
{
    for (auto _ : state)
        DrawBare();
}

BENCHMARK(BM_HUDRedraw)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QtAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    char scratch[] = "/tmp/hud-benchmark.XXXXXX";
    if (mkdtemp(scratch) == nullptr)
        Fail("no scratch folder");
    gHome = scratch;
    for (const char* folder : {"home", "config/brindlet", "data/Brindlet", "cache"})
        std::filesystem::create_directories(gHome + "/" + folder);
    setenv("HOME", (gHome + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (gHome + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (gHome + "/cache").c_str(), 1);
    std::ofstream(gHome + "/data/Brindlet/Sheet.brproj") << "x";
    std::ofstream(gHome + "/config/brindlet/com.orvandel.Brindlet.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>user.preferences.version</key><integer>8</integer>\n"
           "<key>user.helper.fontFamily</key><string>DejaVu Sans</string>\n"
           "<key>user.helper.fontSize</key><integer>12</integer>\n"
           "<key>user.project-folder</key><string>"
        << gHome << "/data/Brindlet</string>\n</dict>\n</plist>\n";
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qtApplication(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral(BRINDLET_FIXTURE_FONT));
    SetRuntimeProfile(RuntimeProfile::Helper);
    InitializeSpriteEngineUnits();
    CFBundleSetMainBundleResourcesPath(BRINDLET_HELPER_SHARE_DIR);
    helper::TBrindletHelperApplication* application = helper::TBrindletHelperApplication::Create();
    helper::TMainWindow* window = application->GetMainWindow();
    gHUD = window != nullptr ? window->GetHUD() : nullptr;
    if (gHUD == nullptr)
        Fail("the helper has no HUD");

    gHUD->Reset();
    for (const helper::TaskInfo& info : Tasks())
        gHUD->AppendTask(info);
    gHUD->Update();
    const helper::THUD::Placement& placement = gHUD->LayOut();
    size_t shown = 0;
    for (const auto& section : placement.sections)
        shown += section.rows.size();
    if (shown != size_t(kRows) || placement.sections.size() != size_t(kSections))
        Fail("not every row is shown: " + std::to_string(shown) + " in " + std::to_string(placement.sections.size()));
    // The window as the list made it: as tall as the screen, the list cut
    // at its bottom; every row laid out, those in the window drawn.
    const CGSize size = window->GetFrame().size;
    if (size.height >= placement.contentHeight || !CGSizeEqualToSize(gHUD->GetSize(), size))
        Fail("the window does not stop at the screen's height");
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    gContext = CGBitmapContextCreate(nullptr, size_t(size.width), size_t(size.height), 8, 0, space,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGColorSpaceRelease(space);
    // Canvas coordinates: y downward, as the canvas draws its sprites.
    CGContextTranslateCTM(gContext, 0, size.height);
    CGContextScaleCTM(gContext, 1, -1);

    gBareImage = QImage(int(size.width), int(size.height), QImage::Format_ARGB32_Premultiplied);
    gIcon = QImage(12, 12, QImage::Format_ARGB32_Premultiplied);
    gIcon.fill(QColor(220, 40, 40));
    for (const auto& section : placement.sections) {
        for (helper::TTask* task : section.rows)
            gBareRows.push_back({QString::fromStdString(CFStringToUTF8(task->GetTitle())),
                                 QStringLiteral("Tomorrow 10:00"), int(&section - placement.sections.data())});
    }

    benchmark::RunSpecifiedBenchmarks();
    std::vector<double> hud, bare, fresh;
    for (int round = 0; round < kRounds; ++round) {
        hud.push_back(MillisecondsOf(DrawHUD));
        bare.push_back(MillisecondsOf(DrawBare));
    }
    // Another font size: every height measured and every title cut again.
    TPreferenceHandler* prefs = TApplication::Prefs();
    for (int round = 0; round < kRounds; ++round) {
        prefs->SetIntegerValue("helper.fontSize", 11 + round % 2);
        fresh.push_back(MillisecondsOf(DrawHUD));
    }
    // The layout alone in another font: the heights of 500 rows and 40 headers.
    std::vector<double> heights;
    for (int round = 0; round < kRounds; ++round) {
        prefs->SetIntegerValue("helper.fontSize", 11 + round % 2);
        heights.push_back(MillisecondsOf([] { gHUD->LayOut(); }));
    }
    const double hudMs = Median(hud), bareMs = Median(bare), freshMs = Median(fresh), heightsMs = Median(heights);
    std::printf("\nHUD, %d rows shown in %d sections, a %d x %d picture, median of %d rounds:\n", kRows, kSections,
                int(size.width), int(size.height), kRounds);
    std::printf("  redraw, row heights included: %.2f ms (at most %.0f ms: %s; %.2f of the budget)\n", hudMs, kBudgetMs,
                hudMs <= kBudgetMs ? "met" : "NOT MET", hudMs / kBudgetMs);
    std::printf("  the same picture by Qt alone: %.2f ms; ratio %.2f\n", bareMs, hudMs / bareMs);
    std::printf("  the first redraw in another font (every height measured, every title cut): %.2f ms; %.2f of the "
                "budget, ratio to Qt alone %.2f\n",
                freshMs, freshMs / kBudgetMs, freshMs / bareMs);
    std::printf("  of which the layout in another font (500 row and 40 header heights): %.2f ms\n", heightsMs);

    CGContextRelease(gContext);
    {
        Diagnostics::Capture quiet;
        WindowRef windowRef = window->GetWindowRef();
        application->Release();
        if (windowRef != nullptr)
            DisposeWindow(windowRef);
    }
    std::filesystem::remove_all(gHome);
    return hudMs <= kBudgetMs ? EXIT_SUCCESS : EXIT_FAILURE;
}
