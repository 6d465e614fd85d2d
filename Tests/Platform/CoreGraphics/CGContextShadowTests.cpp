#include <CGTestSupport.h>

#include <CoreGraphics/CGContextInternal.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

// ---- shadows ----

TEST(CGContextShadow, OffsetInDeviceSpaceWhateverTheCTM)
{
    for (bool flipped : {false, true}) {
        TestBitmap bitmap(20, 20);
        if (flipped)
            bitmap.Flip();
        CGContextSetShadowWithColor(bitmap.context(), CGSizeMake(5, -5), 0,
                                    CFRef<CGColorRef>(CGColorCreateGenericRGB(0, 0, 1, 1)));
        CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
        CGContextFillRect(bitmap.context(), CGRectMake(5, 5, 5, 5));
        // The shape covers buffer rows 10..14 (y-up) or 5..9 (flipped); the
        // shadow lies 5 to the right and 5 further down the buffer either way.
        const int shapeTop = flipped ? 5 : 10;
        EXPECT_EQ(bitmap.Row(6, shapeTop + 1), kRed) << flipped;
        EXPECT_EQ(bitmap.Row(12, shapeTop + 7), kBlue) << flipped;
        EXPECT_EQ(bitmap.Row(12, shapeTop + 2), kClear) << flipped << ": not above";
        EXPECT_EQ(bitmap.Row(6, shapeTop + 8), kClear) << flipped << ": not to the left";
    }
}

TEST(CGContextShadow, BlurSpreadsTheShapesAlphaEvenly)
{
    TestBitmap bitmap(60, 60);
    CGContextSetShadowWithColor(bitmap.context(), CGSizeMake(0, 0), 8,
                                CFRef<CGColorRef>(CGColorCreateGenericRGB(0, 0, 0, 1)));
    CGContextSetRGBFillColor(bitmap.context(), 1, 1, 1, 1);
    CGContextFillRect(bitmap.context(), CGRectMake(20, 20, 20, 20));
    EXPECT_EQ(bitmap.At(30, 30), kWhite) << "the shape on top";
    // Outside the shape the shadow fades with distance, the same way on
    // every side.
    const int near = bitmap.At(17, 30)[3], far = bitmap.At(13, 30)[3];
    EXPECT_GT(near, far);
    EXPECT_GT(far, 0);
    EXPECT_NEAR(bitmap.At(42, 30)[3], near, 2);
    EXPECT_NEAR(bitmap.At(30, 17)[3], near, 2);
    EXPECT_EQ(bitmap.At(0, 0), kClear);
    // Half the shadow's colour at the shape's edge.
    EXPECT_NEAR(bitmap.At(19, 30)[3], 128, 24);
}

namespace {

// The plain separable Gaussian: every pixel sums its taps in ascending
// order, across then down, as floats.
QImage PlainBlur(const QImage& alpha, double sigma)
{
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float& weight : kernel)
        weight /= total;
    const int w = alpha.width(), h = alpha.height();
    std::vector<float> across(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k)
                sum += kernel[size_t(k - x + radius)] * alpha.constScanLine(y)[k];
            across[size_t(y) * size_t(w) + size_t(x)] = sum;
        }
    QImage blurred(w, h, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k)
                sum += kernel[size_t(k - y + radius)] * across[size_t(k) * size_t(w) + size_t(x)];
            blurred.scanLine(y)[x] = uchar(std::min(255.0f, sum + 0.5f));
        }
    return blurred;
}

QImage AlphaImage(int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image(width, height, QImage::Format_Alpha8);
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

}  // namespace

// The blur skips what only adds zero and copies rows that repeat; whatever
// the shape, it must come out as the plain blur does, to the bit.
TEST(CGContextShadow, TheBlurIsThePlainGaussianToTheBit)
{
    std::mt19937 random(7);
    QImage noise(37, 23, QImage::Format_Alpha8);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = random() % 3 == 0 ? 0 : uchar(random());
    const QImage card = AlphaImage(160, 300, [](QPainter& p) {
        QPainterPath body;
        body.addRoundedRect(QRectF(20.5, 20.5, 119, 259), 9, 9);
        p.fillPath(body, Qt::black);
    });
    const QImage bands = AlphaImage(50, 90, [](QPainter& p) {
        for (int y = 5; y < 90; y += 17)
            p.fillRect(QRectF(3, y, 44, 6), QColor(0, 0, 0, 40 + y));
    });
    const QImage text = AlphaImage(120, 20, [](QPainter& p) {
        p.fillRect(QRectF(4.3, 5, 2, 9), Qt::black);
        p.drawEllipse(QRectF(12, 4, 9, 10));
    });
    QImage column(1, 40, QImage::Format_Alpha8);
    column.fill(0);
    column.scanLine(20)[0] = 255;
    QImage full(30, 30, QImage::Format_Alpha8);
    full.fill(255);
    struct Case {
        const char* name;
        QImage image;
    };
    const Case cases[] = {{"noise", noise},      {"rounded card", card}, {"bands and empty rows", bands},
                          {"a text line", text}, {"one column", column}, {"all opaque", full}};
    for (const Case& c : cases) {
        for (double sigma : {0.5, 2.3, 5.0}) {
            SCOPED_TRACE(testing::Message() << c.name << ", sigma " << sigma);
            const QImage expected = PlainBlur(c.image, sigma);
            const QImage blurred = CGBlurAlpha(c.image, sigma);
            ASSERT_EQ(blurred.size(), expected.size());
            int differing = 0;
            for (int y = 0; y < expected.height(); ++y)
                differing +=
                    std::memcmp(blurred.constScanLine(y), expected.constScanLine(y), size_t(expected.width())) != 0;
            EXPECT_EQ(differing, 0);
            // Asked again (the large ones are remembered), the same.
            EXPECT_EQ(CGBlurAlpha(c.image, sigma), expected);
        }
    }
}

// A shadow onto pixels of the windows' and sprites' layout is blended
// straight into them; onto any other layout Qt draws the tinted image.
// Over the same noise, through rectangles and not, both must agree to the
// bit.
TEST(CGContextShadow, AShadowBlendedStraightIsTheOneQtDraws)
{
    constexpr int kWidth = 64, kHeight = 48;
    std::mt19937 random(11);
    std::vector<UInt8> noise(size_t(kWidth) * kHeight * 4);
    for (size_t pixel = 0; pixel < noise.size(); pixel += 4) {
        const int alpha = random() % 4 == 0 ? 255 : int(random() % 256);
        noise[pixel + 3] = UInt8(alpha);
        for (size_t channel = 0; channel < 3; ++channel)
            noise[pixel + channel] = UInt8(alpha == 0 ? 0 : random() % (alpha + 1));
    }
    struct Case {
        const char* name;
        std::function<void(CGContextRef)> clip;
    };
    const Case cases[] = {
        {"no clip", [](CGContextRef) {}},
        {"two rectangles with edges between pixels",
         [](CGContextRef c) {
             CGContextClipToRect(c, CGRectMake(3.4, 2.6, 50.2, 33.5));
             CGContextClipToRect(c, CGRectMake(9.5, 0, 60, 40.5));
         }},
        {"a curved clip (Qt draws it)",
         [](CGContextRef c) {
             CGContextAddEllipseInRect(c, CGRectMake(4, 3, 50, 40));
             CGContextClip(c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same noise in both layouts: red, green, blue, alpha bytes, and
        // host words of alpha, red, green, blue.
        std::vector<UInt8> rgba = noise;
        QImage argb = QImage(noise.data(), kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        CFRef<CGColorSpaceRef> space(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
        CFRef<CGContextRef> viaQt(
            CGBitmapContextCreate(rgba.data(), kWidth, kHeight, 8, kWidth * 4, space, kCGImageAlphaPremultipliedLast));
        CFRef<CGContextRef> straight(
            CGBitmapContextCreate(argb.bits(), kWidth, kHeight, 8, kWidth * 4, space,
                                  kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
        for (CGContextRef context : {viaQt.get(), straight.get()}) {
            c.clip(context);
            CFRef<CGColorRef> color(CGColorCreateGenericRGB(0.2, 0.4, 0.7, 0.55));
            CGContextSetShadowWithColor(context, CGSizeMake(3, -2), 4, color);
            CGContextSetRGBFillColor(context, 0.9, 0.1, 0.1, 0.8);
            CGContextFillRect(context, CGRectMake(10.5, 8.25, 20, 12));
            CGContextAddEllipseInRect(context, CGRectMake(30, 20, 22, 17));
            CGContextFillPath(context);
        }
        const QImage expected = QImage(rgba.data(), kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            differing += std::memcmp(argb.constScanLine(y), expected.constScanLine(y), size_t(kWidth) * 4) != 0;
        EXPECT_EQ(differing, 0) << "rows differ";
        EXPECT_NE(expected, QImage(noise.data(), kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << "nothing was drawn";
    }
}

// Small shadowed paints (a card's lines of text) draw their coverage on
// pixels each thread keeps from one paint to the next. A paint after
// larger, inked ones must cast the shadow it casts on a thread that drew
// nothing before: nothing of the earlier coverage may show.
TEST(CGContextShadow, ASmallShadowAfterLargerOnesIsTheOneAFreshThreadCasts)
{
    const auto paint = [](CGRect shape, int width, int height) {
        TestBitmap bitmap(width, height);
        CGContextSetShadowWithColor(bitmap.context(), CGSizeMake(2, -2), 3,
                                    CFRef<CGColorRef>(CGColorCreateGenericRGB(0, 0, 0, 0.6)));
        CGContextSetRGBFillColor(bitmap.context(), 0.1, 0.5, 0.9, 1);
        CGContextAddEllipseInRect(bitmap.context(), shape);
        CGContextFillPath(bitmap.context());
        return bitmap.bytes();
    };
    const CGRect small = CGRectMake(6, 5, 30, 7);
    std::vector<UInt8> fresh;
    std::thread([&] { fresh = paint(small, 48, 24); }).join();
    // Wider, then taller, than the small one; both inked to their edges.
    paint(CGRectMake(0, 0, 90, 20), 100, 30);
    paint(CGRectMake(0, 0, 20, 90), 30, 100);
    const std::vector<UInt8> after = paint(small, 48, 24);
    EXPECT_TRUE(after == fresh) << "the shadow differs from a fresh thread's";
    EXPECT_NE(std::count(fresh.begin(), fresh.end(), 0), std::ptrdiff_t(fresh.size())) << "nothing was drawn";
}

TEST(CGContextShadow, NoneWithoutOffsetAndBlurOrWithNilColour)
{
    for (int variant = 0; variant < 2; ++variant) {
        TestBitmap bitmap(10, 10);
        if (variant == 0)
            CGContextSetShadow(bitmap.context(), CGSizeMake(0, 0), 0);
        else
            CGContextSetShadowWithColor(bitmap.context(), CGSizeMake(3, 3), 3, nullptr);
        CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 0.5f);
        CGContextFillRect(bitmap.context(), CGRectMake(2, 2, 4, 4));
        EXPECT_EQ(bitmap.At(3, 3), (RGBA{128, 0, 0, 128})) << variant;
        EXPECT_EQ(bitmap.At(7, 7), kClear) << variant;
    }
}

namespace {

// A path as Qt takes it and as the drawing calls build it (a flipped
// context: user space is Qt's), from points exact in both.
struct PathStep {
    enum Kind { kMove, kLine, kCurve } kind;
    QPointF a, b = {}, c = {};
};

QPainterPath QtPath(const std::vector<PathStep>& steps)
{
    QPainterPath path;
    for (const PathStep& step : steps) {
        if (step.kind == PathStep::kMove)
            path.moveTo(step.a);
        else if (step.kind == PathStep::kLine)
            path.lineTo(step.a);
        else
            path.cubicTo(step.a, step.b, step.c);
    }
    return path;
}

void AddPath(CGContextRef context, const std::vector<PathStep>& steps)
{
    for (const PathStep& step : steps) {
        if (step.kind == PathStep::kMove)
            CGContextMoveToPoint(context, step.a.x(), step.a.y());
        else if (step.kind == PathStep::kLine)
            CGContextAddLineToPoint(context, step.a.x(), step.a.y());
        else
            CGContextAddCurveToPoint(context, step.a.x(), step.a.y(), step.b.x(), step.b.y(), step.c.x(), step.c.y());
    }
}

}  // namespace

// A tall fill paints the rows its upright sides alone cross once and
// copies them down where the pixels under them are alike. Whatever the
// shape, clip and shadow, it must come out as Qt paints the whole, to the
// bit: over rows alike, rows that are not (a band of noise), and columns
// that differ.
TEST(CGContextShadow, AFillCopiedDownItsStraightRowsIsTheOneQtPaints)
{
    constexpr int kWidth = 90, kHeight = 170;
    constexpr double kSigma = 3;
    const float shadowColor[4] = {0.1f, 0.2f, 0.5f, 0.5f};
    const QColor fill = QColor::fromRgbF(0.9f, 0.5f, 0.2f, 0.8f);
    using S = PathStep;
    // Curved corners; begun half-way down the right side, as a card's
    // body is, so the side is two lines meeting there.
    const std::vector<S> body = {{S::kMove, {70.5, 80.25}},
                                 {S::kLine, {70.5, 140}},
                                 {S::kCurve, {70.5, 146}, {66, 150.5}, {60, 150.5}},
                                 {S::kLine, {20, 150.5}},
                                 {S::kCurve, {14, 150.5}, {10.25, 146}, {10.25, 140}},
                                 {S::kLine, {10.25, 20}},
                                 {S::kCurve, {10.25, 14}, {14, 10}, {20, 10}},
                                 {S::kLine, {60, 10}},
                                 {S::kCurve, {66, 10}, {70.5, 14}, {70.5, 20}}};
    // A side that goes down and comes back up the same column.
    const std::vector<S> turning = {{S::kMove, {30.5, 12}},     {S::kLine, {30.5, 150.5}}, {S::kLine, {30.5, 90.75}},
                                    {S::kLine, {60.25, 90.75}}, {S::kLine, {60.25, 150}},  {S::kLine, {75, 150}},
                                    {S::kLine, {75, 12}}};
    // Tall curves only: no row of it is like another.
    const std::vector<S> lens = {
        {S::kMove, {45, 8}}, {S::kCurve, {88, 8}, {88, 160}, {45, 160}}, {S::kCurve, {2, 160}, {2, 8}, {45, 8}}};
    const std::vector<S> triangle = {{S::kMove, {45, 8}}, {S::kLine, {80, 160}}, {S::kLine, {8, 160}}};
    // Two parts, one with its sides between pixels, one on them.
    const std::vector<S> twoParts = {{S::kMove, {12.5, 15.5}}, {S::kLine, {12.5, 130}}, {S::kLine, {40.5, 130}},
                                     {S::kLine, {40.5, 15.5}}, {S::kMove, {50, 40}},    {S::kLine, {80, 40}},
                                     {S::kLine, {80, 158}},    {S::kLine, {50, 158}}};
    // A small one whose box reaches far past its ink: its shadow is cast
    // from the inked part alone.
    const std::vector<S> stray = {{S::kMove, {20, 20}},     {S::kLine, {21, 20.5}}, {S::kMove, {50.5, 120.25}},
                                  {S::kLine, {70, 120.25}}, {S::kLine, {70, 140}},  {S::kLine, {50.5, 140}}};
    struct Shape {
        const char* name;
        std::vector<S> steps;
    };
    const Shape shapes[] = {{"a rounded body", body},   {"an upright side turning back", turning},
                            {"a lens of curves", lens}, {"a triangle", triangle},
                            {"two parts", twoParts},    {"a small square and a stray line", stray}};
    // Under it: columns of different colours, the same on every row but a
    // band of noise half-way down.
    QImage background(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(5);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool noisy = y >= 95 && y < 99;
            const int alpha = noisy ? int(random() % 256) : 60 + x * 2;
            reinterpret_cast<QRgb*>(background.scanLine(y))[x] =
                qRgba(alpha * (x % 7) / 7, alpha / 3, noisy ? alpha / 2 : alpha * (y < 60 ? 1 : 0) / 4, alpha);
        }
    for (const Shape& shape : shapes) {
        for (bool shadow : {false, true}) {
            for (bool clipped : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << shape.name << (shadow ? ", with a shadow" : "") << (clipped ? ", clipped" : ""));
                const QRectF clip(4.25, 30.5, 80, 101.75);
                const QPainterPath path = QtPath(shape.steps);
                // As Qt paints it whole: the shadow (the coverage blurred
                // plainly, in its colour), then the shape.
                QImage expected = background.copy();
                {
                    QPainter painter(&expected);
                    painter.setRenderHint(QPainter::Antialiasing);
                    if (clipped)
                        painter.setClipRect(clip);
                    if (shadow) {
                        const QImage blurred = PlainBlur(
                            AlphaImage(kWidth, kHeight, [&](QPainter& p) { p.fillPath(path, fill); }), kSigma);
                        QImage tinted(blurred.size(), QImage::Format_ARGB32_Premultiplied);
                        const float alpha = shadowColor[3];
                        for (int y = 0; y < blurred.height(); ++y)
                            for (int x = 0; x < blurred.width(); ++x) {
                                const float a = float(blurred.constScanLine(y)[x]);
                                reinterpret_cast<QRgb*>(tinted.scanLine(y))[x] = qRgba(
                                    int(shadowColor[0] * alpha * a + 0.5f), int(shadowColor[1] * alpha * a + 0.5f),
                                    int(shadowColor[2] * alpha * a + 0.5f), int(alpha * a + 0.5f));
                            }
                        painter.drawImage(QPoint(3, 4), tinted);
                    }
                    painter.fillPath(path, fill);
                }
                QImage ours = background.copy();
                CFRef<CGColorSpaceRef> space(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
                CFRef<CGContextRef> context(
                    CGBitmapContextCreate(ours.bits(), kWidth, kHeight, 8, kWidth * 4, space,
                                          kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
                CGContextTranslateCTM(context, 0, kHeight);
                CGContextScaleCTM(context, 1, -1);
                if (clipped)
                    CGContextClipToRect(context, CGRectMake(clip.x(), clip.y(), clip.width(), clip.height()));
                if (shadow) {
                    CFRef<CGColorRef> color(
                        CGColorCreateGenericRGB(shadowColor[0], shadowColor[1], shadowColor[2], shadowColor[3]));
                    CGContextSetShadowWithColor(context, CGSizeMake(3, -4), 2 * kSigma, color);
                }
                CGContextSetRGBFillColor(context, 0.9, 0.5, 0.2, 0.8);
                AddPath(context, shape.steps);
                CGContextFillPath(context);
                std::vector<int> differing;
                for (int y = 0; y < kHeight; ++y)
                    if (std::memcmp(ours.constScanLine(y), expected.constScanLine(y), size_t(kWidth) * 4) != 0)
                        differing.push_back(y);
                EXPECT_TRUE(differing.empty())
                    << differing.size() << " rows differ, the first " << (differing.empty() ? -1 : differing.front());
                EXPECT_NE(ours, background) << "nothing was drawn";
            }
        }
    }
}
