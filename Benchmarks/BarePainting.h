#pragma once

// The floor the desktop program's drawing is measured against: what a
// program on a bare QPainter does to draw the same content, with nothing of
// ours in between — a card's body (a rounded rectangle in the card's colour
// with its shadow, and the gradient over it), a line of text with its
// shadow, a small image, a label's text.
//
// Qt draws no shadows: a shadow here is the shape's coverage painted into
// an 8-bit image, blurred by a Gaussian of sigma blur / 2 (a plain
// separable filter in floats, its taps summed in order; rows alike, as
// along a straight side, are made once and copied) and drawn in the
// shadow's colour
// at the shadow's offset, under the shape. A line of text is laid out once
// (QTextLayout) and its glyphs drawn twice, into the coverage and onto the
// target; an overdue row's underline is a line under the glyphs.

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace BareFloor {

// Points are pixels: the program draws at 72 dots per inch.
inline void SetPointResolution(QImage& image)
{
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
}

inline QImage Blur(const QImage& coverage, double sigma)
{
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float& weight : kernel)
        weight /= total;
    const int w = coverage.width(), h = coverage.height();
    std::vector<float> across(size_t(w) * size_t(h), 0.0f);
    std::vector<float> padded(size_t(w + 2 * radius), 0.0f);
    // Rows alike make one run: the first of them is blurred, the others
    // are copies, across and (where a row's taps all lie in one run) down.
    std::vector<int> run(static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* in = coverage.constScanLine(y);
        float* out = &across[size_t(y) * size_t(w)];
        if (y > 0 && std::memcmp(in, coverage.constScanLine(y - 1), size_t(w)) == 0) {
            run[size_t(y)] = run[size_t(y - 1)];
            std::copy(out - w, out, out);
            continue;
        }
        run[size_t(y)] = y;
        for (int x = 0; x < w; ++x)
            padded[size_t(x + radius)] = in[x];
        for (size_t tap = 0; tap < kernel.size(); ++tap)
            for (int x = 0; x < w; ++x)
                out[x] += kernel[tap] * padded[tap + size_t(x)];
    }
    QImage blurred(w, h, QImage::Format_Alpha8);
    std::vector<float> sums(static_cast<size_t>(w), 0.0f);
    for (int y = 0; y < h; ++y) {
        uchar* out = blurred.scanLine(y);
        if (y - 1 - radius >= 0 && y + radius < h && run[size_t(y - 1 - radius)] == run[size_t(y + radius)]) {
            std::memcpy(out, blurred.constScanLine(y - 1), size_t(w));
            continue;
        }
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k) {
            const float weight = kernel[size_t(k - y + radius)];
            const float* row = &across[size_t(k) * size_t(w)];
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += weight * row[x];
        }
        for (int x = 0; x < w; ++x)
            out[x] = uchar(std::min(255.0f, sums[size_t(x)] + 0.5f));
    }
    return blurred;
}

// The blurred coverage in the shadow's colour (red, green, blue, alpha in
// 0…1), drawn with its corner at `at`.
inline void DrawShadow(QPainter& painter, const QImage& coverage, double sigma, const float color[4], QPoint at)
{
    const QImage blurred = Blur(coverage, sigma);
    const float alpha = color[3];
    QImage tinted(blurred.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < blurred.height(); ++y) {
        const uchar* in = blurred.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < blurred.width(); ++x) {
            const float a = float(in[x]);
            out[x] = qRgba(int(color[0] * alpha * a + 0.5f), int(color[1] * alpha * a + 0.5f),
                           int(color[2] * alpha * a + 0.5f), int(alpha * a + 0.5f));
        }
    }
    painter.drawImage(at, tinted);
}

// A card's body: corners of 12 points.
inline QPainterPath BodyPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 12, 12);
    return path;
}

struct Body {
    QRectF rect;
    QColor color;
    qreal gradientOpacity = 0.8;
};

// The card's shadow: offset 5 right and 5 down, blur 10, black at a third.
inline void PaintBody(QPainter& painter, const Body& body)
{
    constexpr double kSigma = 5;
    constexpr int kMargin = 15;
    const float shadowColor[4] = {0, 0, 0, 1.0f / 3};
    const QPainterPath path = BodyPath(body.rect);
    const QRect area = path.boundingRect().toAlignedRect();
    QImage coverage(area.width() + 2 * kMargin, area.height() + 2 * kMargin, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter shape(&coverage);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.translate(kMargin - area.x(), kMargin - area.y());
        // The shape's alpha casts the shadow: a translucent body a lighter one.
        shape.fillPath(path, QColor(0, 0, 0, body.color.alpha()));
    }
    DrawShadow(painter, coverage, kSigma, shadowColor, area.topLeft() - QPoint(kMargin, kMargin) + QPoint(5, 5));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, body.color);
    // Light at the top, shaded at the bottom, mixed as the colours
    // themselves (not their premultiplied values) in 32 steps.
    QLinearGradient gradient(QPointF(body.rect.center().x(), body.rect.top()),
                             QPointF(body.rect.center().x(), body.rect.bottom()));
    for (int step = 0; step <= 32; ++step) {
        const float t = float(step) / 32;
        const float grey = 1 - t, alpha = 0.45f + (0.12f - 0.45f) * t;
        gradient.setColorAt(std::min(1.0, step == 0 ? 0.0 : double(t)), QColor::fromRgbF(grey, grey, grey, alpha));
    }
    painter.save();
    painter.setClipPath(path);
    painter.setOpacity(body.gradientOpacity);
    painter.fillRect(body.rect.adjusted(-1, -1, 1, 1), gradient);
    painter.restore();
}

struct Line {
    QString text;
    QFont font;
    QColor color;
    QPointF corner;  // the top-left corner of the text's box
    qreal width = 0;
    bool underline = false;
};

// The device texts are laid out for: points are pixels.
inline const QImage& TextResolution()
{
    static const QImage resolution = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        SetPointResolution(image);
        return image;
    }();
    return resolution;
}

// Lays out `layout`'s text in lines of `width`, as a row's text is: a text
// too long for its width wraps onto further lines.
inline void LayOutWrapped(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
        next.setLeadingIncluded(true);
        next.setLineWidth(width);
        next.setPosition(QPointF(0, height));
        height += next.height();
    }
    layout.endLayout();
}

// A row's text: its shadow offset 1 down, blur 1, black at a third.
inline void PaintLine(QPainter& painter, const Line& line)
{
    constexpr double kSigma = 0.5;
    constexpr int kMargin = 2;
    const float shadowColor[4] = {0, 0, 0, 1.0f / 3};
    QFont font = line.font;
    font.setUnderline(line.underline);
    QTextLayout layout(line.text, font, const_cast<QImage*>(&TextResolution()));
    LayOutWrapped(layout, line.width);
    const QFontMetricsF metrics(font, const_cast<QImage*>(&TextResolution()));
    const qreal thickness = std::max<qreal>(1, metrics.lineWidth());
    QList<QGlyphRun> runs;
    std::vector<QLineF> underlines;
    QRectF inked;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine laid = layout.lineAt(index);
        for (QGlyphRun run : laid.glyphRuns()) {
            inked |= run.boundingRect();
            if (line.underline) {
                const qreal top =
                    std::round(laid.y() + laid.ascent()) + std::max<qreal>(1, std::ceil(metrics.underlinePos())) - 1;
                underlines.emplace_back(run.boundingRect().left(), top + thickness / 2, run.boundingRect().right(),
                                        top + thickness / 2);
            }
            // The underline is drawn under the glyphs here, not by the run
            // (which would place it from the point the run is drawn at).
            run.setUnderline(false);
            runs += run;
        }
    }
    const auto draw = [&](QPainter& onto, const QColor& color) {
        onto.setPen(color);
        for (const QGlyphRun& run : runs)
            onto.drawGlyphRun(QPointF(0, 0), run);
        onto.setPen(QPen(color, thickness, Qt::SolidLine, Qt::FlatCap));
        for (const QLineF& underline : underlines)
            onto.drawLine(underline);
    };
    const QRect area = inked.translated(line.corner).toAlignedRect().adjusted(-4, -4, 4, 4);
    QImage coverage(area.width() + 2 * kMargin, area.height() + 2 * kMargin, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter shape(&coverage);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.translate(QPointF(kMargin - area.x(), kMargin - area.y()) + line.corner);
        draw(shape, Qt::black);
    }
    DrawShadow(painter, coverage, kSigma, shadowColor, area.topLeft() - QPoint(kMargin, kMargin) + QPoint(0, 1));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(line.corner);
    draw(painter, line.color);
    painter.restore();
}

// A label's text: laid out as a row's text is (wrapped in its width), drawn
// once, without a shadow.
inline void PaintPlainText(QPainter& painter, const Line& line)
{
    QTextLayout layout(line.text, line.font, const_cast<QImage*>(&TextResolution()));
    LayOutWrapped(layout, line.width);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(line.color);
    for (int index = 0; index < layout.lineCount(); ++index)
        for (const QGlyphRun& run : layout.lineAt(index).glyphRuns())
            painter.drawGlyphRun(line.corner, run);
    painter.restore();
}

// An image stretched over `rect`, smoothly.
inline void PaintImage(QPainter& painter, const QRectF& rect, const QImage& image)
{
    if (image.isNull() || rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image);
    painter.restore();
}

// A label's background in three pieces: the ends at their own width, the
// middle stretched between them, all at the pieces' own height, at whole
// points.
inline void PaintThreePieces(QPainter& painter, const QRectF& rect, const QImage& left, const QImage& middle,
                             const QImage& right)
{
    const qreal x = std::trunc(rect.x()), y = std::trunc(rect.y()), width = std::trunc(rect.width());
    const qreal middleWidth = width - left.width() - right.width();
    PaintImage(painter, QRectF(x, y, left.width(), left.height()), left);
    if (middleWidth > 0)
        PaintImage(painter, QRectF(x + left.width(), y, std::trunc(middleWidth), middle.height()), middle);
    PaintImage(painter,
               QRectF(x + left.width() + std::max<qreal>(0, std::trunc(middleWidth)), y, right.width(), right.height()),
               right);
}

}  // namespace BareFloor
