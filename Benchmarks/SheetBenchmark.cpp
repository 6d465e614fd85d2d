// What the desktop program's sheet files cost the user: a sheet of 20
// task-list cards holding 1,000 rows (a fifth of them nested, a third with
// due dates), on a screen of 1920 x 1080, saved and loaded through the
// screen as the program does it, and the sheet file's bytes parsed by our
// property-list reader next to libplist's.
//
// - Load: from the screen's load of the file until the window shows the
//   loaded sheet: the file read and parsed, the cards rebuilt and each one
//   composited (every card is, at load), the canvas drawn into the window's
//   buffer and the window painted from it. Warm (the program has shown this
//   sheet before) and in a fresh process of the program (it has not).
//   Floor: a bare QPainter drawing the same 20 card bodies (the card's
//   colour with its shadow, and the gradient) and the same 1,000 row texts
//   with their shadow, serially, into an image of the screen's size
//   (BarePainting.h); its pixels are first compared with the same content
//   drawn through our drawing layer, within 1 a channel. Goal: 1.3 x the
//   floor, warm and fresh (the floor in a fresh process too).
// - Save: a change posted, then the screen's save, which archives the main
//   layer, draws the whole screen for the thumbnail, scales it, encodes it
//   as PNG and writes the file atomically. Goal: 50 ms at the 95th
//   percentile. Also timed step by step, with the public calls it is made
//   of, to show where its time goes.
// - Memory: the fresh process's resident size with its first sheet and
//   with this one loaded, each once the program has sat still for a while
//   (its idle faces packed, as on a desktop) and the moment it was shown.
//   Goal: 1.5 x the first sheet's.
// - Parse: ours / libplist on the same bytes (the time ratio: below 1 is
//   ours faster).
//
// The load and save are the user's wait, judged by the wall clock (a save
// includes its fsync calls). Before any timing the saved file is checked
// (20 cards and the thumbnail under "image"), and so is the loaded sheet
// (20 cards, 1,000 rows, all drawn). Rounds alternate the sides (which goes
// first alternating too), so a machine that slows down part-way affects
// both alike; the fresh processes alternate ours and the floor's.
//
// The program runs in a scratch home (made here, removed at the end), as
// the desktop program runs for a new user. SHEET_BENCHMARK_ROUNDS sets the
// rounds; SHEET_BENCHMARK_PROFILE=N only loads the sheet N times (for a
// profiler; it prints their median), SHEET_BENCHMARK_PROFILE_FLOOR=N only
// paints the floor N times; SHEET_BENCHMARK_FLOOR_PNG=<prefix> writes the
// floor's and our layer's pictures of the sheet as <prefix>-floor.png and
// -ours.png;
// SHEET_BENCHMARK_KEEP=<path> keeps a copy of the saved sheet there (for a
// fresh process run by hand: SHEET_BENCHMARK_FRESH=load:<path>).

#include <Sources/Interface/USheetFile.h>
#include <Sources/Tasks/UBrowser.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGImageQt.h>
#include <SpriteEngine/SCGlobals.h>

#include "BarePainting.h"
#include "BrindletBenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCards = 20;
constexpr int kRowsPerCard = 50;
constexpr double kSaveGoalMs = 50;
constexpr double kLoadGoalRatio = 1.3;
constexpr double kResidentGoalRatio = 1.5;
constexpr int kDefaultRounds = 30;
constexpr int kFreshProcesses = 5;  // of each side

using namespace BrindletBenchmark;

std::vector<brindlet::TBrindlet*> TaskCards(brindlet::TScreen* screen)
{
    std::vector<brindlet::TBrindlet*> cards;
    TObjectArray* sprites = screen->CopySprites();
    for (void* sprite : *sprites) {
        if (MemberOfClass(static_cast<TObject*>(sprite), brindlet::TBrindlet::StaticClass()))
            cards.push_back(static_cast<brindlet::TBrindlet*>(sprite));
    }
    sprites->Release();
    return cards;
}

std::vector<brindlet::TTask*> RowsOf(brindlet::TBrindlet* card)
{
    std::vector<brindlet::TTask*> rows;
    auto* outline = dynamic_cast<brindlet::TTaskOutline*>(card->GetBrowser());
    if (outline == nullptr)
        return rows;
    TArray* tasks = outline->CopyTasks();
    for (void* task : *tasks)
        rows.push_back(static_cast<brindlet::TTask*>(task));
    tasks->Release();
    return rows;
}

// A row is drawn when its text got a place inside its card.
bool IsDrawn(brindlet::TBrindlet* card, brindlet::TTask* row)
{
    const CGRect text = row->GetTextFrame();
    return !CGRectIsEmpty(text) && CGRectContainsRect(card->GetBounds(), text);
}

// 20 cards in a 5 × 4 grid over the screen, each with a title and 50 rows:
// every fifth row nested in the row before it, every third with a due date
// (some past, so some cards show their overdue label), every seventh done.
void BuildSheet(brindlet::TScreen* screen)
{
    screen->ClearCards();
    const CGRect view = screen->GetViewRect();
    const CGFloat columnWidth = std::floor(view.size.width / 5);
    const CGFloat rowHeight = std::floor(view.size.height / 4);
    Random random(0x5368656574ULL);
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    for (int index = 0; index < kCards; ++index) {
        brindlet::TBrindlet* card = brindlet::TBrindlet::CreateUntitled(screen->GetMainLayer());
        if (card == nullptr)
            Fail("a task-list card could not be made");
        screen->StopEditing();
        card->SetLocation(8 + columnWidth * CGFloat(index % 5), 8 + rowHeight * CGFloat(index / 5));
        CFRef<CFStringRef> title(CFStringCreateWithUTF8("List " + std::to_string(index + 1) + ": " + RowText(random)));
        card->SetTitle(title);
        brindlet::TTask* parent = nullptr;
        for (int row = 0; row < kRowsPerCard; ++row) {
            CFRef<CFStringRef> text(CFStringCreateWithUTF8(RowText(random)));
            AddBenchmarkRow(card, text, row, parent, random, now);
        }
    }
    screen->StopEditing();
    // The cards composite (and grow to their rows) as the canvas runs.
    for (brindlet::TBrindlet* card : TaskCards(screen))
        card->CompositeImage();
    screen->ProcessLoop();
    RunLoopPass();
}

// The sheet file as saved: 20 archived cards and the thumbnail as PNG.
void CheckSavedFile(const FSRef& file, const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        Fail("the save wrote no file at " + path);
    TArchiver* archiver = TArchiver::CreateWithFile(file);
    if (archiver->Load() != 0)
        Fail("the saved file cannot be read: " + path);
    if (archiver->Limit() + 1 != kCards)
        Fail("the saved file holds " + std::to_string(archiver->Limit() + 1) + " cards, not 20");
    CFTypeRef png = archiver->GetValue("image");
    if (png == nullptr || CFGetTypeID(png) != CFDataGetTypeID())
        Fail("the saved file has no thumbnail under \"image\"");
    const auto data = static_cast<CFDataRef>(png);
    const QImage image = QImage::fromData(CFDataGetBytePtr(data), int(CFDataGetLength(data)), "PNG");
    if (image.isNull())
        Fail("the thumbnail is no PNG image");
    std::printf("Saved sheet: %lld bytes, 20 cards, a %d x %d PNG thumbnail of %ld bytes\n",
                static_cast<long long>(status.st_size), image.width(), image.height(),
                static_cast<long>(CFDataGetLength(data)));
    archiver->Release();
}

// The loaded sheet: 20 task-list cards, 1,000 rows, as many drawn as
// when it was saved (a card grows no taller than the screen: the rows
// below its bottom are not drawn). The rows drawn.
int CheckLoadedSheet(brindlet::TScreen* screen, int expectedDrawn = 0)
{
    const std::vector<brindlet::TBrindlet*> cards = TaskCards(screen);
    if (int(cards.size()) != kCards)
        Fail("the loaded sheet holds " + std::to_string(cards.size()) + " task-list cards, not 20");
    int rows = 0, drawn = 0;
    for (brindlet::TBrindlet* card : cards) {
        for (brindlet::TTask* row : RowsOf(card)) {
            ++rows;
            drawn += IsDrawn(card, row);
        }
    }
    if (rows != kCards * kRowsPerCard || drawn < kCards * 10 || (expectedDrawn != 0 && drawn != expectedDrawn))
        Fail("the loaded sheet holds " + std::to_string(rows) + " rows, " + std::to_string(drawn) + " of them drawn");
    return drawn;
}

// ---- the floor ----

// What the floor draws: the cards' bodies and their rows' texts, at their
// places on the screen, in the order the screen draws them.
struct FloorContent {
    std::vector<BareFloor::Body> bodies;
    std::vector<std::vector<BareFloor::Line>> lines;  // a card's
};

FloorContent FloorOf(brindlet::TScreen* screen)
{
    FloorContent content;
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    const qreal gradientOpacity = preferences->GetIntegerValue("TPreferences.gradientOpacity") * 0.01;
    for (brindlet::TBrindlet* card : TaskCards(screen)) {
        const CGRect frame = card->GetFrame();
        const CGRect body = CGRectOffset(card->GetInteriorFrame(), frame.origin.x, frame.origin.y);
        const ATSURGBAlphaColor color = card->GetColor();
        content.bodies.push_back(
            BareFloor::Body{QRectF(body.origin.x, body.origin.y, body.size.width, body.size.height),
                            QColor::fromRgbF(color.red, color.green, color.blue, color.alpha), gradientOpacity});
        std::vector<BareFloor::Line>& lines = content.lines.emplace_back();
        for (brindlet::TTask* row : RowsOf(card)) {
            if (!IsDrawn(card, row))
                continue;
            const CGRect text = CGRectOffset(row->GetTextFrame(), frame.origin.x, frame.origin.y);
            NSAttributeDictionary* attributes = row->CopyTextAttributes();
            lines.push_back(BareFloor::Line{QString::fromStdString(CFStringToUTF8(row->GetText())),
                                            attributes->font()->qFont(), attributes->foregroundColor()->qColor(),
                                            QPointF(text.origin.x, text.origin.y), text.size.width,
                                            bool(row->IsOverdue())});
            attributes->release();
        }
    }
    return content;
}

QImage NewScreenImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    BareFloor::SetPointResolution(image);
    return image;
}

// The floor: every body, then its card's lines, card after card.
QImage PaintFloor(const FloorContent& content, QSize size)
{
    QImage image = NewScreenImage(size);
    QPainter painter(&image);
    for (size_t card = 0; card < content.bodies.size(); ++card) {
        BareFloor::PaintBody(painter, content.bodies[card]);
        for (const BareFloor::Line& line : content.lines[card])
            BareFloor::PaintLine(painter, line);
    }
    return image;
}

// The same content through our drawing layer, with the calls a card makes
// for its body and a row for its text (TCard::DrawBackground without the
// frame's artwork, TTask::DrawText).
QImage PaintThroughOurLayer(const FloorContent& content, QSize size)
{
    Ptr buffer = nullptr;
    CGContextRef context = CanvasBitmapContextCreate(CGSizeMake(size.width(), size.height()), buffer);
    CanvasFlipContext(context, size.height());
    CanvasFillRectCopy(context, CGRectMake(0, 0, size.width(), size.height()));
    for (size_t card = 0; card < content.bodies.size(); ++card) {
        const BareFloor::Body& body = content.bodies[card];
        const CGRect rect = CGRectMake(body.rect.x(), body.rect.y(), body.rect.width(), body.rect.height());
        CGContextSaveGState(context);
        CGContextSetShadow(context, CGSizeMake(5, -5), 10);
        CGContextSaveGState(context);
        CGContextSetRGBFillColor(context, MakeCGRGB(Float32(body.color.redF()), Float32(body.color.greenF()),
                                                    Float32(body.color.blueF()), Float32(body.color.alphaF())));
        CGContextAddRoundedRect(context, rect, 2.0, 2.0, 6);
        CGContextFillPath(context);
        CGContextRestoreGState(context);
        CGContextClearShadow(context);
        CGContextSaveGState(context);
        CGContextAddRoundedRect(context, rect, 2.0, 2.0, 6);
        CGContextClip(context);
        CGContextSetAlpha(context, CGFloat(body.gradientOpacity));
        CGContextDrawRGBGradient(context, rect, MakeCGRGB(1, 1, 1, 0.45f), MakeCGRGB(0, 0, 0, 0.12f), false);
        CGContextRestoreGState(context);
        CGContextRestoreGState(context);
        for (const BareFloor::Line& line : content.lines[card]) {
            NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
            attributes->setFont(NSFont::fontWithQFont(line.font));
            attributes->setForegroundColor(
                NSColor::colorWithCalibratedRed(CGFloat(line.color.redF()), CGFloat(line.color.greenF()),
                                                CGFloat(line.color.blueF()), CGFloat(line.color.alphaF())));
            if (line.underline)
                attributes->setUnderlineStyle(NSUnderlineStyleSingle);
            NSShadow* shadow = NSShadow::shadow();
            shadow->setShadowOffset(NSMakeSize(0, -1));
            shadow->setShadowBlurRadius(1);
            attributes->setShadow(shadow);
            NSGraphicsContextOpenCGContext(context);
            CFRef<CFStringRef> text(CFStringCreateWithUTF8(line.text.toStdString()));
            const NSRect laid = NSStringDrawing::boundingRectWithSize(
                text.get(), NSMakeSize(line.width, 1e6), NSStringDrawingUsesLineFragmentOrigin, attributes);
            CGContextDrawTextBox(
                context, CGRectMake(line.corner.x(), line.corner.y(), line.width, std::lround(laid.size.height)),
                text.get(), attributes);
            NSGraphicsContextCloseCGContext(context);
            attributes->release();
            CGContextClearShadow(context);
        }
    }
    CGImageRef image = CGBitmapContextCreateImage(context);
    QImage pixels = CGImageGetQImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    CGImageRelease(image);
    CGContextRelease(context);
    DisposePtr(buffer);
    return pixels;
}

// The floor draws what our layer draws: every channel of every pixel
// within 1.
void CheckFloor(const FloorContent& content, QSize size)
{
    const QImage floor = PaintFloor(content, size);
    const QImage ours = PaintThroughOurLayer(content, size);
    int differing = 0, beyond = 0, largest = 0, inked = 0;
    for (int y = 0; y < size.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(floor.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            inked += qAlpha(a[x]) != 0;
            const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            differing += d > 0;
            beyond += d > 1;
            largest = std::max(largest, d);
        }
    }
    size_t lines = 0;
    for (const auto& card : content.lines)
        lines += card.size();
    std::printf("Floor: %zu bodies, %zu lines on %d x %d; %d pixels drawn; against our layer %d differ, the most by "
                "%d\n",
                content.bodies.size(), lines, size.width(), size.height(), inked, differing, largest);
    if (const char* dump = std::getenv("SHEET_BENCHMARK_FLOOR_PNG")) {
        floor.save(QString::fromUtf8(dump) + "-floor.png");
        ours.save(QString::fromUtf8(dump) + "-ours.png");
    }
    if (lines < size_t(kCards * 10) || inked < size.width() * size.height() / 4)
        Fail("the floor does not draw the sheet");
    if (beyond > 0)
        Fail("the floor's pixels differ from our layer's by more than 1 at " + std::to_string(beyond) + " pixels");
}

// The content as a file for a fresh process: a body a line, then its
// lines, one a line.
void WriteFloorContent(const FloorContent& content, const std::string& path)
{
    std::ofstream file(path);
    for (size_t card = 0; card < content.bodies.size(); ++card) {
        const BareFloor::Body& body = content.bodies[card];
        file << "B " << body.rect.x() << ' ' << body.rect.y() << ' ' << body.rect.width() << ' ' << body.rect.height()
             << ' ' << body.color.name(QColor::HexArgb).toStdString() << ' ' << body.gradientOpacity << '\n';
        for (const BareFloor::Line& line : content.lines[card])
            file << "L " << line.corner.x() << ' ' << line.corner.y() << ' ' << line.width << ' ' << line.underline
                 << ' ' << line.color.name(QColor::HexArgb).toStdString() << '\t' << line.font.toString().toStdString()
                 << '\t' << line.text.toStdString() << '\n';
    }
}

FloorContent ReadFloorContent(const std::string& path)
{
    FloorContent content;
    std::ifstream file(path);
    for (std::string text; std::getline(file, text);) {
        std::istringstream fields(text);
        std::string kind, color;
        fields >> kind;
        if (kind == "B") {
            qreal x, y, w, h, opacity;
            fields >> x >> y >> w >> h >> color >> opacity;
            content.bodies.push_back(
                BareFloor::Body{QRectF(x, y, w, h), QColor(QString::fromStdString(color)), opacity});
            content.lines.emplace_back();
        } else if (kind == "L" && !content.lines.empty()) {
            qreal x, y, w;
            bool underline;
            fields >> x >> y >> w >> underline >> color;
            std::string rest;
            std::getline(fields, rest);
            const size_t tab = rest.find('\t', 1);
            QFont font;
            font.fromString(QString::fromStdString(rest.substr(1, tab - 1)));
            content.lines.back().push_back(BareFloor::Line{QString::fromStdString(rest.substr(tab + 1)), font,
                                                           QColor(QString::fromStdString(color)), QPointF(x, y), w,
                                                           underline});
        }
    }
    return content;
}

// ---- loading ----

// The load until the window shows the sheet, in milliseconds.
double LoadUntilShown(brindlet::TScreen* screen, const FrameWatch& frames, const FSRef& file)
{
    const UInt32 draws = frames.CanvasDraws();
    const auto start = FrameWatch::Clock::now();
    if (!screen->LoadSheet(file))
        Fail("the screen refused the sheet file");
    if (!RunLoopUntil([&] { return frames.Framed(draws); }))
        Fail("the window did not show the loaded sheet");
    return std::chrono::duration<double, std::milli>(frames.LastFrameEnd() - start).count();
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void ParseOurs(const std::string& bytes)
{
    CFDataRef xml = CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                                CFIndex(bytes.size()), kCFAllocatorNull);
    CFPropertyListRef tree = CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListMutableContainers, nullptr);
    if (tree == nullptr)
        Fail("our reader refused the sheet file");
    benchmark::DoNotOptimize(tree);
    CFRelease(tree);
    CFRelease(xml);
}

void ParseLibplist(const std::string& bytes)
{
    plist_t tree = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &tree);
    if (tree == nullptr)
        Fail("libplist refused the sheet file");
    benchmark::DoNotOptimize(tree);
    plist_free(tree);
}

// The sheet file as our reader and libplist read it: the same top dictionary.
void CheckReadersAgree(const std::string& bytes)
{
    CFRef<CFDataRef> xml(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    CFRef<CFPropertyListRef> ours(
        CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListMutableContainers, nullptr));
    plist_t theirs = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &theirs);
    if (!ours || theirs == nullptr || CFGetTypeID(ours) != CFDictionaryGetTypeID() ||
        plist_get_node_type(theirs) != PLIST_DICT ||
        CFDictionaryGetCount(static_cast<CFDictionaryRef>(ours.get())) != CFIndex(plist_dict_get_size(theirs)))
        Fail("the two readers read the sheet file differently");
    plist_free(theirs);
}

// The save's steps as the screen takes them, each timed: the layer
// archived, the whole screen drawn, the thumbnail scaled, encoded as PNG,
// and the archive written (property-list text and the atomic file write).
// Written to a file of its own outside the sheet folder.
struct SaveSteps {
    double archive = 0, screenImage = 0, scale = 0, png = 0, write = 0;
};

SaveSteps TimeSaveSteps(brindlet::TScreen* screen, const std::string& folder)
{
    SaveSteps steps;
    const std::string path = folder + "/steps.brproj";
    std::ofstream(path) << "";
    FSRef file{};
    if (!FSGetPathRef(ShortString(path), file))
        Fail("cannot name " + path);
    TArchiver* archiver = TArchiver::CreateWithFile(file);
    steps.archive = MillisecondsOf([&] { screen->GetMainLayer()->ArchiveTable(archiver); });
    CGImageRef full = nullptr;
    steps.screenImage = MillisecondsOf([&] { full = screen->CopyImage(screen->GetViewRect(), 1.0f); });
    if (full == nullptr)
        Fail("the screen gave no image");
    CGImageRef thumbnail = nullptr;
    steps.scale = MillisecondsOf([&] {
        const CGFloat divisor = brindlet::SheetStripRatio() / 2.0;
        const CGSize size = CGImageGetSize(full);
        thumbnail = CGImageCreateCopyWithSize(
            full, CGSizeMake(std::floor(size.width / divisor), std::floor(size.height / divisor)));
    });
    CGImageRelease(full);
    CFDataRef png = nullptr;
    steps.png = MillisecondsOf([&] { png = brindlet::CopyPNGData(thumbnail); });
    if (png == nullptr)
        Fail("the thumbnail could not be encoded");
    archiver->SetValue("image", png);
    SInt32 status = 0;
    steps.write = MillisecondsOf([&] { status = archiver->Save(); });
    if (status != 0)
        Fail("the archive could not be written");
    CFRelease(png);
    CGImageRelease(thumbnail);
    archiver->Release();
    return steps;
}

// ---- fresh processes ----
//
// A user opens a sheet in a program that has not drawn it yet: fonts,
// glyphs and laid-out texts of its rows are not at hand. The benchmark runs
// itself again with SHEET_BENCHMARK_FRESH naming what to do: "load:<sheet>"
// starts the program as a new user does (its first sheet open), copies the
// sheet into its sheet folder and loads it until shown; "floor:<file>"
// starts the program alike and then paints the floor's content of the
// file. Each prints its milliseconds.

constexpr const char* kFreshVariable = "SHEET_BENCHMARK_FRESH";

// The process's resident size now (VmRSS), in kilobytes.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The program left alone for a while, as it sits on a desktop: the faces
// it has not drawn for two seconds are packed by then.
void SitStill()
{
    QEventLoop still;
    QTimer::singleShot(2300, &still, &QEventLoop::quit);
    still.exec();
}

int RunFresh(const std::string& what, int& argc, char** argv)
{
    const StartedProgram program("sheet-benchmark-fresh", argc, argv, kFullHDScreen);
    brindlet::TScreen* screen = program.Screen();
    const std::string argument = what.substr(what.find(':') + 1);
    double milliseconds = 0;
    if (what.rfind("floor:", 0) == 0) {
        const FloorContent content = ReadFloorContent(argument);
        const QSize size(int(screen->GetViewRect().size.width), int(screen->GetViewRect().size.height));
        milliseconds = MillisecondsOf([&] { benchmark::DoNotOptimize(PaintFloor(content, size)); });
    } else {
        CFRef<CFStringRef> folderText(FSCopyPath(screen->GetSheetFolder()));
        const std::string copy = CFStringToUTF8(folderText) + "/Fresh Load.brproj";
        std::filesystem::copy_file(argument, copy, std::filesystem::copy_options::overwrite_existing);
        FSRef file{};
        if (!FSGetPathRef(ShortString(copy), file))
            Fail("cannot name " + copy);
        const FrameWatch frames(screen, program.Window());
        RunLoopPass();
        std::printf("fresh-default-shown-rss-kb %ld\n", ResidentKilobytes());
        SitStill();
        std::printf("fresh-default-rss-kb %ld\n", ResidentKilobytes());
        {
            Diagnostics::Capture quiet;
            milliseconds = LoadUntilShown(screen, frames, file);
        }
        RunLoopPass();
        std::printf("fresh-sheet-shown-rss-kb %ld\n", ResidentKilobytes());
        SitStill();
        std::printf("fresh-sheet-rss-kb %ld\n", ResidentKilobytes());
        std::printf("fresh-drawn %d\n", CheckLoadedSheet(screen));
    }
    std::printf("fresh-ms %.3f\n", milliseconds);
    std::fflush(stdout);
    return EXIT_SUCCESS;
}

// A fresh load's resident sizes: with the first sheet open, and with the
// benchmark's sheet loaded (megabytes).
struct Resident {
    std::vector<double> defaultSheet, benchmarkSheet;
    std::vector<double> defaultShown, benchmarkShown;
};

// The milliseconds a fresh process took; a load must show the rows the
// sheet showed here. A load's resident sizes go to `resident`.
double InFreshProcess(const std::string& what, int drawnRows, Resident* resident = nullptr)
{
    const std::string output = RunFreshProcess({std::string(kFreshVariable) + "=" + what});
    if (what.rfind("load:", 0) == 0 && int(ValueAfter(output, "fresh-drawn")) != drawnRows)
        Fail("a fresh process drew other rows of the sheet:\n" + output);
    if (resident != nullptr) {
        resident->defaultSheet.push_back(ValueAfter(output, "fresh-default-rss-kb") / 1024);
        resident->benchmarkSheet.push_back(ValueAfter(output, "fresh-sheet-rss-kb") / 1024);
        resident->defaultShown.push_back(ValueAfter(output, "fresh-default-shown-rss-kb") / 1024);
        resident->benchmarkShown.push_back(ValueAfter(output, "fresh-sheet-shown-rss-kb") / 1024);
    }
    return ValueAfter(output, "fresh-ms");
}

void PrintComparison(const char* title, const Comparison& comparison)
{
    std::printf("%s\n", title);
    std::printf("  ours: median %.2f ms, p95 %.2f ms; floor: median %.2f ms, p95 %.2f ms\n", Median(comparison.ours),
                Percentile(comparison.ours, 0.95), Median(comparison.baseline), Percentile(comparison.baseline, 0.95));
    const double ratio = Median(comparison.ratios);
    std::printf("  ratio ours / floor (median of rounds): %.2f; goal %.1f (%s)\n", ratio, kLoadGoalRatio,
                ratio <= kLoadGoalRatio ? "met" : "NOT met");
}

// The rounds: a load against the floor, a save, a parse by each reader
// (the first side alternating), and every fifth round the save's steps;
// then the report.
template <typename Save>
void RunRounds(int rounds, brindlet::TScreen* screen, const StartedProgram& program, const std::string& bytes,
               Save& save, const std::function<double()>& load, const std::function<double()>& floor,
               const std::string& sheetPath, const std::string& floorPath, int drawnRows)
{
    std::vector<double> saves, parseRatios, oursParses, theirParses;
    std::vector<SaveSteps> steps;
    Comparison loads;
    {
        Diagnostics::Capture quiet;
        for (int round = 0; round < rounds; ++round) {
            saves.push_back(MillisecondsOf(save));
            if (screen->IsModified())
                Fail("a save left the sheet modified");
            RunLoopPass();
            const Comparison one = Compare(1 + round % 2, load, floor);
            loads.ours.push_back(one.ours.back());
            loads.baseline.push_back(one.baseline.back());
            loads.ratios.push_back(one.ratios.back());
            RunLoopPass();
            quiet.Clear();
            double ours = 0, theirs = 0;
            InTurn(
                round, [&] { ours = MillisecondsOf([&] { ParseOurs(bytes); }); },
                [&] { theirs = MillisecondsOf([&] { ParseLibplist(bytes); }); });
            oursParses.push_back(ours);
            theirParses.push_back(theirs);
            parseRatios.push_back(ours / theirs);
            if (round % 5 == 0) {
                steps.push_back(TimeSaveSteps(screen, program.HomePath()));
                RunLoopPass();
            }
        }
        CheckLoadedSheet(screen, drawnRows);
    }
    Comparison fresh;
    Resident resident;
    for (int run = 0; run < kFreshProcesses; ++run) {
        const Comparison one = Compare(
            1 + run % 2, [&] { return InFreshProcess("load:" + sheetPath, drawnRows, &resident); },
            [&] { return InFreshProcess("floor:" + floorPath, drawnRows); });
        fresh.ours.push_back(one.ours.back());
        fresh.baseline.push_back(one.baseline.back());
        fresh.ratios.push_back(one.ratios.back());
    }
    auto stepMedian = [&](double SaveSteps::*field) {
        std::vector<double> values;
        for (const SaveSteps& step : steps)
            values.push_back(step.*field);
        return Median(values);
    };

    const CGRect view = screen->GetViewRect();
    std::printf("\nSheet of %d task-list cards, %d rows (%d in sight), on a %.0f x %.0f screen; file %zu bytes; %d "
                "rounds\n",
                kCards, kCards * kRowsPerCard, drawnRows, view.size.width, view.size.height, bytes.size(), rounds);
    PrintComparison("Load until shown, warm, vs the floor", loads);
    std::printf("  ours / the warm floor's median: %.2f\n", Median(loads.ours) / Median(loads.baseline));
    PrintComparison("Load until shown in a fresh process, vs the floor in a fresh process", fresh);
    std::printf("  ours / the warm floor's median: %.2f\n", Median(fresh.ours) / Median(loads.baseline));
    const double defaultMB = Median(resident.defaultSheet), sheetMB = Median(resident.benchmarkSheet);
    std::printf("Resident size of a fresh program left alone for 2.3 s (median): %.1f MB with its first sheet, %.1f MB "
                "with this one loaded; ratio %.2f, goal %.1f (%s)\n",
                defaultMB, sheetMB, sheetMB / defaultMB, kResidentGoalRatio,
                sheetMB / defaultMB <= kResidentGoalRatio ? "met" : "NOT met");
    std::printf("  the moment each was shown: %.1f MB and %.1f MB (ratio %.2f)\n", Median(resident.defaultShown),
                Median(resident.benchmarkShown), Median(resident.benchmarkShown) / Median(resident.defaultShown));
    std::printf("Save: median %.2f ms, p95 %.2f ms; ratio of the p95 to the %.0f ms goal %.2f (%s)\n", Median(saves),
                Percentile(saves, 0.95), kSaveGoalMs, Percentile(saves, 0.95) / kSaveGoalMs,
                Percentile(saves, 0.95) <= kSaveGoalMs ? "met" : "NOT met");
    std::printf("  its steps (median): archive %.2f ms, screen image %.2f ms, scale %.2f ms, PNG %.2f ms, "
                "write %.2f ms\n",
                stepMedian(&SaveSteps::archive), stepMedian(&SaveSteps::screenImage), stepMedian(&SaveSteps::scale),
                stepMedian(&SaveSteps::png), stepMedian(&SaveSteps::write));
    std::printf("Parse: ours median %.3f ms, libplist median %.3f ms; time ratio ours / libplist %.2f (median of "
                "rounds; below 1 is ours faster)\n",
                Median(oursParses), Median(theirParses), Median(parseRatios));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (const char* fresh = std::getenv(kFreshVariable))
        return RunFresh(fresh, argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    const int rounds = RoundsFrom("SHEET_BENCHMARK_ROUNDS", kDefaultRounds);

    const StartedProgram program("sheet-benchmark", argc, argv, kFullHDScreen);
    brindlet::TScreen* screen = program.Screen();
    const FrameWatch frames(screen, program.Window());

    BuildSheet(screen);
    const FSRef file = screen->GetSheetFile();
    CFRef<CFStringRef> pathText(FSCopyPath(file));
    const std::string path = CFStringToUTF8(pathText);

    auto save = [&] {
        TResponder::PostNotification("SyncSheetChanged");
        screen->SaveSheet();
    };
    auto load = [&] {
        const double ms = LoadUntilShown(screen, frames, file);
        RunLoopPass();
        return ms;
    };
    // The sheet is saved and loaded back before anything else is timed, and
    // each is seen to have done its work.
    int drawnRows = 0;
    {
        Diagnostics::Capture quiet;
        save();
        if (screen->IsModified())
            Fail("the save left the sheet modified");
        CheckSavedFile(file, path);
        const int built = CheckLoadedSheet(screen);
        const double first = load();
        drawnRows = CheckLoadedSheet(screen, built);
        std::printf("Load until shown, the first of this file in this process: %.2f ms\n", first);
    }
    if (const char* keep = std::getenv("SHEET_BENCHMARK_KEEP"))
        std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
    if (const char* profile = std::getenv("SHEET_BENCHMARK_PROFILE")) {
        std::vector<double> loads;
        {
            Diagnostics::Capture quiet;
            for (int round = 0; round < std::atoi(profile); ++round, quiet.Clear())
                loads.push_back(load());
        }
        std::printf("Loads until shown: median %.2f ms of %zu\n", Median(loads), loads.size());
        return EXIT_SUCCESS;
    }

    const QSize size(int(screen->GetViewRect().size.width), int(screen->GetViewRect().size.height));
    const FloorContent content = FloorOf(screen);
    CheckFloor(content, size);
    if (const char* profile = std::getenv("SHEET_BENCHMARK_PROFILE_FLOOR")) {
        for (int round = 0; round < std::atoi(profile); ++round)
            benchmark::DoNotOptimize(PaintFloor(content, size));
        return EXIT_SUCCESS;
    }
    const std::string floorPath = program.HomePath() + "/floor.txt";
    WriteFloorContent(content, floorPath);
    auto floor = [&] {
        const double ms = MillisecondsOf([&] { benchmark::DoNotOptimize(PaintFloor(content, size)); });
        RunLoopPass();
        return ms;
    };
    const std::string bytes = ReadBytes(path);
    CheckReadersAgree(bytes);
    std::fflush(stdout);

    // Each operation on its own first.
    auto registerTimed = [](const char* name, const std::function<void()>& operation) {
        benchmark::RegisterBenchmark(name,
                                     [operation](benchmark::State& state) {
                                         Diagnostics::Capture quiet;
                                         for (auto _ : state) {
                                             operation();
                                             state.PauseTiming();
                                             quiet.Clear();
                                             RunLoopPass();
                                             state.ResumeTiming();
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(20);
    };
    registerTimed("Sheet/Save", save);
    registerTimed("Sheet/LoadUntilShown", [&] { load(); });
    registerTimed("Sheet/Floor", [&] { floor(); });
    benchmark::RegisterBenchmark("Parse/Ours", [&](benchmark::State& state) {
        for (auto _ : state)
            ParseOurs(bytes);
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Parse/libplist", [&](benchmark::State& state) {
        for (auto _ : state)
            ParseLibplist(bytes);
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    RunRounds(rounds, screen, program, bytes, save, load, floor, path, floorPath, drawnRows);
    return EXIT_SUCCESS;
}
