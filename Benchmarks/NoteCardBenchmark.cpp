// What rich text costs the desktop program's note cards, against Qt's own
// text document doing the same work on the same text.
//
// - Face: a note card whose page holds 20 KB of rich text (flat RTFD) is
//   given its text and composed into its image, as when a page is first
//   shown (read, laid out, drawn with the card around it). Goal: at most
//   1.5 times the baseline: a bare QTextDocument filled with the same
//   text (its HTML), laid out at the text's width and drawn into an image
//   of the card's size. Also printed: the face composed again with its text
//   laid out already (a focus change), against the bare document laid out
//   again and drawn.
// - Flat RTFD: 1 MB of rich text with ten PNG images read into a text
//   document and written back out. Goal: each at most twice Qt's HTML
//   import (setHtml and the images given as resources) and export (toHtml)
//   of the same document.
//
// The sides alternate round by round. Printed: the medians, the ratio ours
// / baseline (median of the rounds' ratios) and that ratio over the goal.
// Google Benchmark first reports each side on its own.

#include <Sources/Cards/UQuillet.h>
#include <SpriteEngine/Additions/SCTextField.h>

#include <CoreGraphics/CGImageQt.h>
#include <RichText/RTFTextDocument.h>

#include "BrindletBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace BrindletBenchmark;

constexpr int kDefaultRounds = 40;
constexpr double kFaceGoal = 1.5;
constexpr double kPackageGoal = 2.0;

// Paragraphs of task-like sentences in changing formats until the text
// holds `bytes` characters, with `images` PNG pictures spread through it.
void FillDocument(QTextDocument& document, size_t bytes, int images, Random& random)
{
    document.setDefaultFont(QFont("DejaVu Sans", 12));
    QTextCursor cursor(&document);
    size_t written = 0;
    int placed = 0;
    const size_t imageEvery = images > 0 ? bytes / size_t(images) : bytes + 1;
    while (written < bytes) {
        QTextCharFormat format;
        switch (random.Below(6)) {
        case 0:
            format.setFontWeight(QFont::Bold);
            break;
        case 1:
            format.setFontItalic(true);
            break;
        case 2:
            format.setFontUnderline(true);
            break;
        case 3:
            format.setForeground(QColor(int(random.Below(256)), 40, 90));
            break;
        case 4:
            format.setFontPointSize(10 + double(random.Below(8)));
            break;
        default:
            break;
        }
        const QString sentence = QString::fromStdString(RowText(random)) + ". ";
        cursor.insertText(sentence, format);
        written += size_t(sentence.size());
        if (random.Below(5) == 0)
            cursor.insertBlock();
        if (placed < images && written >= imageEvery * size_t(placed + 1)) {
            // A picture of noise, which PNG cannot squeeze: about 30 KB.
            QImage picture(100, 80, QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y, uint(random.Next()));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            const QString name = QString("picture %1.png").arg(++placed);
            document.addResource(QTextDocument::ImageResource, QUrl(name), png);
            QTextImageFormat image;
            image.setName(name);
            cursor.insertImage(image);
        }
    }
}

QImage DrawBare(QTextDocument& document, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), size);
    document.documentLayout()->draw(&painter, context);
    return image;
}

struct Sides {
    std::vector<double> ours, baseline, ratios;
};

// Runs each side once a round, the one going first alternating.
Sides Rounds(int rounds, const std::function<void()>& ours, const std::function<void()>& baseline)
{
    Sides sides;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        InTurn(
            round, [&] { a = MillisecondsOf(ours); }, [&] { b = MillisecondsOf(baseline); });
        sides.ours.push_back(a);
        sides.baseline.push_back(b);
        sides.ratios.push_back(a / b);
    }
    return sides;
}

void Print(const char* what, const Sides& sides, const char* baseline, double goal)
{
    const double ratio = Median(sides.ratios);
    std::printf("%s\n  ours %.2f ms, %s %.2f ms (medians); ratio %.2f, goal %.1f: %.2f of the goal%s\n", what,
                Median(sides.ours), baseline, Median(sides.baseline), ratio, goal, ratio / goal,
                ratio <= goal ? "" : "  ** over the goal **");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    // NOTECARD_BENCHMARK_ROUNDS: more rounds, for a profiler.
    const int rounds = RoundsFrom("NOTECARD_BENCHMARK_ROUNDS", kDefaultRounds);
    const StartedProgram program("notecard-benchmark", argc, argv);
    Diagnostics::Capture quiet;
    Random random(402);

    // ---- the face ----
    QTextDocument source;
    FillDocument(source, 20 * 1024, 0, random);
    const QByteArray flat = RTFDWriteTextDocument(source);
    const QString html = source.toHtml();
    CFDataRef rtfd = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(flat.constData()), CFIndex(flat.size()));

    TQuillet* card = TQuillet::CreateUntitled(program.Screen()->GetMainLayer());
    TEditSession::StopEditing();
    card->SetSize(360, 480);
    program.Screen()->ClearFocus();
    TNotePage* page = card->GetCurrentPage();
    const CGRect text = card->GetTextImageFrame();
    const QSize faceSize(int(card->GetWidth()), int(card->GetHeight()));
    const auto compose = [&] {
        page->SetRichText(rtfd);
        card->CompositeImage();
    };
    const auto recompose = [&] { card->CompositeImage(); };
    const auto bare = [&] {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setHtml(html);
        document.setTextWidth(text.size.width);
        benchmark::DoNotOptimize(DrawBare(document, faceSize));
    };
    QTextDocument laidOut;
    laidOut.setDocumentMargin(0);
    laidOut.setHtml(html);
    const auto bareAgain = [&] {
        laidOut.setTextWidth(text.size.width + 1);
        laidOut.setTextWidth(text.size.width);
        benchmark::DoNotOptimize(DrawBare(laidOut, faceSize));
    };
    compose();
    if (page->GetLaidOutDocument(text.size.width) == nullptr ||
        page->GetLaidOutDocument(text.size.width)->characterCount() < 20000)
        Fail("the note card's page holds no 20 KB text");

    // ---- flat RTFD ----
    QTextDocument big;
    FillDocument(big, 1024 * 1024 - 300 * 1024, 10, random);
    const QByteArray bigFlat = RTFDWriteTextDocument(big);
    const QString bigHtml = big.toHtml();
    std::map<QString, QByteArray> images;
    for (int i = 1; i <= 10; ++i) {
        const QString name = QString("picture %1.png").arg(i);
        images[name] = big.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
    }
    std::printf("Face: %d x %d, text %d characters, %lld bytes of flat RTFD; package: %lld bytes, %zu images\n",
                faceSize.width(), faceSize.height(), source.characterCount(), qint64(flat.size()),
                qint64(bigFlat.size()), images.size());
    if (bigFlat.size() < 900 * 1024)
        Fail("the package is smaller than 1 MB");
    const auto readOurs = [&] {
        QTextDocument document;
        RTFDReadTextDocument(reinterpret_cast<const UInt8*>(bigFlat.constData()), size_t(bigFlat.size()), document);
        benchmark::DoNotOptimize(document.characterCount());
    };
    const auto readHtml = [&] {
        QTextDocument document;
        for (const auto& [name, bytes] : images)
            document.addResource(QTextDocument::ImageResource, QUrl(name), bytes);
        document.setHtml(bigHtml);
        benchmark::DoNotOptimize(document.characterCount());
    };
    const auto writeOurs = [&] { benchmark::DoNotOptimize(RTFDWriteTextDocument(big)); };
    const auto writeHtml = [&] { benchmark::DoNotOptimize(big.toHtml()); };

    const std::pair<const char*, std::function<void()>> sides[] = {
        {"Face/NoteCard", compose},        {"Face/QTextDocument", bare},
        {"FaceAgain/NoteCard", recompose}, {"FaceAgain/QTextDocument", bareAgain},
        {"Read/FlatRTFD", readOurs},       {"Read/HTML", readHtml},
        {"Write/FlatRTFD", writeOurs},     {"Write/HTML", writeHtml},
    };
    for (const auto& [name, body] : sides)
        benchmark::RegisterBenchmark(name, [body = body](benchmark::State& state) {
            for (auto _ : state)
                body();
        })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n");
    Print("A note face of 20 KB of rich text, given its text and composed, vs a bare QTextDocument of its HTML "
          "laid out and drawn",
          Rounds(rounds, compose, bare), "QTextDocument", kFaceGoal);
    Print("The same face composed again (its text laid out), vs the bare document laid out again and drawn",
          Rounds(rounds, recompose, bareAgain), "QTextDocument", kFaceGoal);
    Print("1 MB of flat RTFD with ten images read into a text document, vs Qt's HTML import",
          Rounds(rounds, readOurs, readHtml), "setHtml", kPackageGoal);
    Print("The same document written as flat RTFD, vs Qt's HTML export", Rounds(rounds, writeOurs, writeHtml), "toHtml",
          kPackageGoal);
    std::printf("%d rounds each\n", rounds);
    std::fflush(stdout);
    CFRelease(rtfd);
    return 0;
}
