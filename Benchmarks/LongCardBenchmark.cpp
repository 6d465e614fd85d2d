// What a task-list card of 500 rows costs the desktop program when all 500
// are laid out and drawn, per row, next to a bare QPainter drawing the same
// rows.
//
// The program runs on a screen tall enough for the whole card (a card
// grows no taller than its screen): 720 × 16,000 points, offscreen. The
// card's rows are the benchmark rows (every fifth nested in the row before
// it, every third with a due date, some of them past, every seventh done).
//
// - Card: the card composited as the sprite engine rebuilds it
//   (TSprite::CompositeImage: the body, the title, all 500 rows laid out
//   and drawn, the overdue label). Baseline: a bare QPainter drawing, into
//   an image of the same size, the card's body (BareFloor::PaintBody) and
//   each row's content at the row's place.
// - Rows: the rows alone, laid out and drawn through the card's own outline
//   (TTaskOutline::Draw, as the card calls it) into an image of the card's
//   size. Baseline: each row's content alone.
//
// A row's content, in the order the row draws it, clipped to the row: its
// button (check, circle or arrow image), the due date's label (its
// background in three pieces, the overdue mark, the date's text), a
// parent's overdue badge (the mark and the count), and its text with the
// text's shadow (offset 1 down, blur 1, black at a third), underlined when
// overdue.
//
// Before timing, the rows' images are compared pixel by pixel: every
// channel within 1, or the benchmark fails (LONGCARD_BENCHMARK_PNG, when
// set, is the prefix of PNGs of both and of the card). The sides alternate
// round by round, which goes first alternating too. Printed for both: per
// row, the medians of both sides, the ratio ours / baseline (median of the
// rounds' ratios) and that ratio against the goal of 2. The rows alone are
// the stricter figure: the card's body, as tall as 500 rows, costs both
// sides alike and brings the card's ratio towards 1.

#include "BarePainting.h"
#include "BrindletBenchmarkSupport.h"

#include <Sources/Cards/Globals.h>
#include <Sources/Interface/CustomInterface.h>
#include <Sources/Tasks/UBrowser.h>
#include <Sources/Tasks/UTask.h>
#include <SpriteEngine/SCCanvas.h>
#include <SpriteEngine/SCGlobals.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CoreGraphics/CGImageQt.h>
#include <Units/Classes/TPreferencesUnit.h>
#include <Units/Utilities/CGUtilities.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace BrindletBenchmark;

constexpr int kRows = 500;
constexpr double kGoalRatio = 2;
constexpr int kDefaultRounds = 30;
constexpr ScreenSize kTallScreen{720, 16000};

QRectF QtRect(CGRect rect)
{
    return QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

QImage QtImage(CGImageRef image)
{
    return image != nullptr ? CGImageGetQImage(image) : QImage();
}

std::string TextOf(CFStringRef text)
{
    return text != nullptr ? CFStringToUTF8(text) : std::string();
}

// One row's content, at the places the card's layout gave it.
struct RowContent {
    QRectF clip;  // the row
    QImage button;
    QRectF buttonRect;
    bool labelled = false;
    QRectF labelBackground;
    QImage labelImage;
    QRectF labelImageRect;
    BareFloor::Line label;
    QImage overdueImage;
    QRectF overdueImageRect;
    BareFloor::Line overdueCount;  // empty text: no badge
    BareFloor::Line text;          // empty text: no text
};

struct CardContent {
    QSize size;
    BareFloor::Body body;
    QImage labelLeft, labelMiddle, labelRight;
    std::vector<RowContent> rows;
};

// A label's text as the row draws it: in `box`, centred up and down, from
// its left edge, one point wider than it measures.
BareFloor::Line LabelLine(CFStringRef text, CGRect box, NSAttributeDictionary* attributes)
{
    const CGSize size = NSStringDrawing::sizeWithAttributes(text, attributes);
    const CGFloat height = std::ceil(size.height);
    return BareFloor::Line{QString::fromStdString(TextOf(text)),
                           attributes->font()->qFont(),
                           attributes->foregroundColor()->qColor(),
                           QPointF(box.origin.x, box.origin.y + std::trunc((box.size.height - height) / 2)),
                           std::ceil(size.width) + 1,
                           false};
}

CardContent ContentOf(brindlet::TBrindlet* card, const std::vector<brindlet::TTask*>& rows)
{
    CardContent content;
    const CGRect inset = card->GetFrameWithInset();
    content.size = QSize(int(inset.size.width), int(inset.size.height));
    const ATSURGBAlphaColor color = card->GetColor();
    content.body = BareFloor::Body{QtRect(card->GetInteriorFrame()),
                                   QColor::fromRgbF(color.red, color.green, color.blue, color.alpha),
                                   TApplication::Prefs()->GetIntegerValue("TPreferences.gradientOpacity") * 0.01};
    const HITheme3PartImage& label = brindlet::GetPaneArtwork().label;
    content.labelLeft = QtImage(label.left);
    content.labelMiddle = QtImage(label.center);
    content.labelRight = QtImage(label.right);
    const qreal labelHeight = content.labelMiddle.height();
    for (brindlet::TTask* row : rows) {
        RowContent& drawn = content.rows.emplace_back();
        drawn.clip = QtRect(row->GetFrame());
        drawn.button = QtImage(row->GetButtonImage());
        drawn.buttonRect = QtRect(CGRectTruncate(row->GetButtonFrame()));
        NSAttributeDictionary* labelAttributes = row->GetLabelAttributes();
        if (row->GetLabelText() != nullptr) {
            drawn.labelled = true;
            const CGRect date = row->GetDateFrame();
            drawn.labelBackground = QRectF(date.origin.x, date.origin.y, date.size.width, labelHeight);
            drawn.labelImage = QtImage(row->GetLabelImage());
            drawn.labelImageRect = QtRect(CGRectTruncate(row->GetLabelImageFrame()));
            drawn.label = LabelLine(row->GetLabelText(), row->GetLabelTextFrame(), labelAttributes);
        }
        if (row->GetOverdueCountText() != nullptr) {
            const CGRect mark = row->GetOverdueImageFrame();
            const CGRect badge = row->GetOverdueBadgeFrame();
            drawn.overdueImage = QtImage(brindlet::GetTaskIconImage(brindlet::kOverdueImage));
            drawn.overdueImageRect = QtRect(CGRectTruncate(mark));
            drawn.overdueCount =
                LabelLine(row->GetOverdueCountText(),
                          CGRectMake(CGRectGetMaxX(mark) + 4, badge.origin.y, badge.size.width, badge.size.height),
                          labelAttributes);
        }
        if (row->GetText() != nullptr && CFStringGetLength(row->GetText()) > 0) {
            const CGRect text = row->GetTextFrame();
            NSAttributeDictionary* attributes = row->CopyTextAttributes();
            drawn.text = BareFloor::Line{QString::fromStdString(TextOf(row->GetText())),
                                         attributes->font()->qFont(),
                                         attributes->foregroundColor()->qColor(),
                                         QPointF(text.origin.x, text.origin.y),
                                         text.size.width,
                                         bool(row->IsOverdue())};
            attributes->release();
        }
    }
    return content;
}

void PaintRow(QPainter& painter, const CardContent& card, const RowContent& row)
{
    painter.save();
    painter.setClipRect(row.clip);
    BareFloor::PaintImage(painter, row.buttonRect, row.button);
    if (row.labelled) {
        BareFloor::PaintThreePieces(painter, row.labelBackground, card.labelLeft, card.labelMiddle, card.labelRight);
        BareFloor::PaintImage(painter, row.labelImageRect, row.labelImage);
        BareFloor::PaintPlainText(painter, row.label);
    }
    if (!row.overdueCount.text.isEmpty()) {
        BareFloor::PaintImage(painter, row.overdueImageRect, row.overdueImage);
        BareFloor::PaintPlainText(painter, row.overdueCount);
    }
    if (!row.text.text.isEmpty())
        BareFloor::PaintLine(painter, row.text);
    painter.restore();
}

QImage NewImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    BareFloor::SetPointResolution(image);
    return image;
}

// The baseline: the rows' content, with the card's body under it or not.
QImage PaintBaseline(const CardContent& card, bool body)
{
    QImage image = NewImage(card.size);
    QPainter painter(&image);
    if (body)
        BareFloor::PaintBody(painter, card.body);
    for (const RowContent& row : card.rows)
        PaintRow(painter, card, row);
    painter.end();
    return image;
}

// Ours: the card's rows laid out and drawn through its outline, as the
// card draws them into its image, into an image of the card's size.
QImage PaintRowsThroughCard(brindlet::TBrindlet* card, QSize size)
{
    Ptr buffer = nullptr;
    CGContextRef context = CanvasBitmapContextCreate(CGSizeMake(size.width(), size.height()), buffer);
    if (context == nullptr)
        Fail("no bitmap for the card's rows");
    CanvasFlipContext(context, size.height());
    const TPreferenceReading reading;
    card->GetOutline()->Draw(card->GetBrowserFrame(), context);
    CGImageRef image = CanvasBitmapContextCreateImageAndRelease(context, buffer);
    QImage pixels = CGImageGetQImage(image);
    CGImageRelease(image);
    return pixels;
}

// The card, its 500 rows added one by one as a user or an import adds
// them; the time that took is printed.
brindlet::TBrindlet* MakeLongCard(brindlet::TScreen* screen, std::vector<brindlet::TTask*>& rows)
{
    brindlet::TBrindlet* card = MakeEmptyTaskCard(screen);
    Random random(0x436172644ULL);
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    brindlet::TTask* parent = nullptr;
    const double added = MillisecondsOf([&] {
        for (int row = 0; row < kRows; ++row) {
            CFRef<CFStringRef> text(CFStringCreateWithUTF8(RowText(random)));
            rows.push_back(AddBenchmarkRow(card, text.get(), row, parent, random, now));
        }
    });
    screen->StopEditing();
    // The program's own frames rebuild the face, once for all the rows.
    if (!RunUntilRedrawn(screen) || card->NeedsComposite() || card->GetImage() == nullptr)
        Fail("the program's frame did not rebuild the card's face");
    // The card grows to its rows on its composites; timed is the composite
    // of a card that has its size.
    for (int pass = 0; pass < 3; ++pass)
        card->CompositeImage();
    screen->ProcessLoop();
    RunLoopPass();
    std::printf("500 rows added one by one in %.0f ms\n", added);
    return card;
}

// All 500 rows laid out, inside the card, one under the other.
void CheckAllRowsLaidOut(brindlet::TBrindlet* card, const std::vector<brindlet::TTask*>& rows)
{
    const CGRect bounds = card->GetBounds();
    const UInt32 laid = card->GetOutline()->GetRows()->Count();
    int inside = 0;
    CGFloat previousTop = -1;
    for (brindlet::TTask* row : rows) {
        const CGRect frame = row->GetFrame();
        inside +=
            !CGRectIsEmpty(row->GetTextFrame()) && CGRectContainsRect(bounds, frame) && frame.origin.y > previousTop;
        previousTop = frame.origin.y;
    }
    if (laid != UInt32(kRows) || inside != kRows)
        Fail("the card laid out " + std::to_string(laid) + " rows, " + std::to_string(inside) +
             " of them in order inside it, of " + std::to_string(kRows));
}

// Every channel of every pixel within 1; fails otherwise. Answers the
// pixels the rows drew.
int CompareImages(const QImage& baseline, const QImage& ours, const char* what)
{
    if (baseline.size() != ours.size())
        Fail(std::string(what) + ": the images differ in size");
    const QImage a = baseline.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = ours.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0, beyond = 0, largest = 0, inked = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            inked += qAlpha(q[x]) != 0;
            const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            differing += d > 0;
            if (d > 1 && beyond++ == 0) {
                firstX = x;
                firstY = y;
            }
            largest = std::max(largest, d);
        }
    }
    std::printf("%s: %d x %d, %d pixels drawn; baseline against ours: %d differ, the most by %d\n", what, a.width(),
                a.height(), inked, differing, largest);
    std::fflush(stdout);
    if (beyond > 0)
        Fail(std::string(what) + ": " + std::to_string(beyond) + " pixels differ by more than 1, the first at (" +
             std::to_string(firstX) + ", " + std::to_string(firstY) + ")");
    return inked;
}

// The images, and twice as large the top of each and the part from
// `overdueTop` on (where the first overdue row stands), to look at.
void SaveImages(const char* prefix, const QImage& baseline, const QImage& ours, brindlet::TBrindlet* card,
                int overdueTop)
{
    const QString stem = QString::fromUtf8(prefix);
    // Over a grey desktop, so that what is translucent shows.
    const auto overGrey = [](const QImage& image) {
        QImage shown(image.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(QColor(96, 96, 96));
        QPainter(&shown).drawImage(0, 0, image);
        return shown;
    };
    const QImage shown[] = {overGrey(baseline), overGrey(ours), overGrey(CGImageGetQImage(card->GetImage()))};
    const char* names[] = {"-rows-baseline", "-rows-ours", "-card"};
    for (size_t index = 0; index < std::size(names); ++index) {
        shown[index].save(stem + names[index] + ".png");
        const int width = shown[index].width();
        shown[index].copy(0, 0, width, 320).scaled(width * 2, 640).save(stem + names[index] + "-top.png");
        shown[index].copy(0, overdueTop, width, 200).scaled(width * 2, 400).save(stem + names[index] + "-overdue.png");
    }
}

void Print(const char* title, const Comparison& comparison)
{
    const double ours = Median(comparison.ours), baseline = Median(comparison.baseline);
    const double ratio = Median(comparison.ratios);
    std::printf("%s\n", title);
    std::printf("  ours: median %.3f ms, %.4f ms per row\n", ours, ours / kRows);
    std::printf("  QPainter: median %.3f ms, %.4f ms per row\n", baseline, baseline / kRows);
    std::printf("  ratio ours / QPainter per row (median of rounds): %.2f; to the goal of %.0fx: %.2f (%s)\n", ratio,
                kGoalRatio, ratio / kGoalRatio, ratio <= kGoalRatio ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv)
{
    // LONGCARD_BENCHMARK_ROUNDS: more rounds, for a profiler.
    const int rounds = RoundsFrom("LONGCARD_BENCHMARK_ROUNDS", kDefaultRounds);
    const StartedProgram program("longcard-benchmark", argc, argv, kTallScreen);
    brindlet::TScreen* screen = program.Screen();
    const CGRect screenFrame = TSpriteCanvas::MainScreenFrame();

    Diagnostics::Capture quiet;
    std::vector<brindlet::TTask*> rows;
    brindlet::TBrindlet* card = MakeLongCard(screen, rows);
    CheckAllRowsLaidOut(card, rows);
    const CardContent content = ContentOf(card, rows);
    int dated = 0, done = 0, nested = 0, overdue = 0, overdueTop = 0, badges = 0;
    for (brindlet::TTask* row : rows) {
        badges += row->GetOverdueCountText() != nullptr;
        dated += row->GetDueDate() != nullptr;
        done += bool(row->IsCompleted());
        nested += row->GetParent() != card->GetRootTask();
        if (row->IsOverdue() && overdue++ == 0)
            overdueTop = std::max(0, int(row->GetFrame().origin.y) - 80);
    }
    std::printf("Screen %.0f x %.0f; card %d x %d with %d rows (%d nested, %d dated, %d of them overdue, %d done, %d "
                "with a badge of overdue rows inside), all laid out\n",
                screenFrame.size.width, screenFrame.size.height, content.size.width(), content.size.height(), kRows,
                nested, dated, overdue, done, badges);

    // The rows' pixels first.
    const QImage oursRows = PaintRowsThroughCard(card, content.size);
    const QImage baselineRows = PaintBaseline(content, false);
    if (const char* prefix = std::getenv("LONGCARD_BENCHMARK_PNG"))
        SaveImages(prefix, baselineRows, oursRows, card, overdueTop);
    if (CompareImages(baselineRows, oursRows, "Rows") < kRows * 40)
        Fail("the rows drew almost nothing");
    std::fflush(stdout);

    auto compositeOurs = [&] {
        const double ms = MillisecondsOf([&] { card->CompositeImage(); });
        RunLoopPass();
        return ms;
    };
    auto compositeBaseline = [&] {
        const double ms = MillisecondsOf([&] { benchmark::DoNotOptimize(PaintBaseline(content, true)); });
        RunLoopPass();
        return ms;
    };
    auto rowsOurs = [&] {
        const double ms = MillisecondsOf([&] { benchmark::DoNotOptimize(PaintRowsThroughCard(card, content.size)); });
        RunLoopPass();
        return ms;
    };
    auto rowsBaseline = [&] {
        const double ms = MillisecondsOf([&] { benchmark::DoNotOptimize(PaintBaseline(content, false)); });
        RunLoopPass();
        return ms;
    };
    // One of each untimed, so that caches are warm on both sides.
    compositeOurs();
    compositeBaseline();
    const Comparison composite = Compare(rounds, compositeOurs, compositeBaseline);
    const Comparison alone = Compare(rounds, rowsOurs, rowsBaseline);
    if (card->GetOutline()->GetRows()->Count() != UInt32(kRows))
        Fail("the card no longer lays out all its rows");

    std::printf("\n");
    Print("The card of 500 rows composited (body, title, every row laid out and drawn), vs QPainter drawing the body "
          "and every row's content",
          composite);
    Print("The 500 rows alone through the card's outline (laid out and drawn), vs QPainter drawing every row's content",
          alone);
    std::printf("%d rounds each, alternating\n", rounds);
    std::fflush(stdout);
    return EXIT_SUCCESS;
}
