/*
 * Checks the Qt-backed CoreGraphics drawing calls against fixed pixel values and against pictures
 * that Qt's own painter draws: bitmap layouts and premultiplied storage, the CTM, clearing, images
 * and layers, gradients, blend modes, transparency layers, clips and paths. Most tests build a
 * TestBitmap, draw through the CG calls and read pixels back in one of two ways. At takes y-up
 * user coordinates, and Row takes top-down buffer rows. Comparisons against Qt go pixel by pixel
 * through DifferingPixels, or row by row with memcmp, while ExpectNear and ExpectPoint allow for
 * one-step rounding and float error.
 */
#include <CGTestSupport.h>

#include <CoreGraphics/CGContextInternal.h>
#include <CoreGraphics/CGContextQt.h>

#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace {

// Composited alpha may round either way by one step.
void ExpectNear(const RGBA& actual, const RGBA& expected, const char* what, int tolerance = 1)
{
    // Each channel is checked on its own, so a pixel that is one step off in several channels
    // still passes at the default tolerance of 1.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", channel " << i;
}

// Pixels of the bitmap (by buffer row) off Qt's picture of it by more
// than `tolerance` in a channel.
int DifferingPixels(const TestBitmap& bitmap, const QImage& expected, int tolerance = 0)
{
    // This counts pixels, not channels: the break after the first channel out of tolerance keeps
    // each pixel from being counted more than once.
    int differing = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            // Qt's image is read in its top-down rows, which line up with the bitmap's buffer rows
            // as Row reads them, not with At's y-up rows.
            const QRgb pixel = expected.pixel(x, y);
            const RGBA want{UInt8(qRed(pixel)), UInt8(qGreen(pixel)), UInt8(qBlue(pixel)), UInt8(qAlpha(pixel))};
            const RGBA got = bitmap.Row(x, y);
            for (size_t i = 0; i < 4; ++i)
                if (std::abs(int(got[i]) - int(want[i])) > tolerance) {
                    ++differing;
                    break;
                }
        }
    return differing;
}

}  // namespace

// ---- bitmap contexts ----

TEST(CGBitmapContext, UserSpaceStartsAtTheBottomLeftOfTheLastRow)
{
    // A 4×3 bitmap with an identity CTM: user (0,0) is the bottom-left corner, which is the first
    // pixel of the last buffer row.
    TestBitmap bitmap(4, 3);
    CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
    CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(bitmap.Row(0, 2), kRed) << "the last row of the buffer";
    EXPECT_EQ(bitmap.Row(0, 0), kClear);
    EXPECT_EQ(bitmap.Row(1, 2), kClear);
    // Row 2 of a 4-pixel-wide buffer at 4 bytes a pixel begins at byte (2·4 + 0)·4 = 32, and its
    // first byte is red.
    EXPECT_EQ(bitmap.bytes()[(2 * 4 + 0) * 4 + 0], 255) << "byte order R, G, B, A";
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(bitmap.context())));
}

TEST(CGBitmapContext, TranslucentColoursArePremultiplied)
{
    struct Case {
        CGFloat red, green, blue, alpha;
        RGBA stored;
    };
    // Stored values are the colour times alpha, rounded: 1 × 0.5 × 255 = 127.5 gives 128, and 0.25
    // × 255 = 63.75 gives 64. An alpha of 0 stores all zeros even though red was 1.
    const Case cases[] = {
        {1, 0, 0, 0.5f, {128, 0, 0, 128}},
        {1, 1, 1, 0.25f, {64, 64, 64, 64}},
        {0, 0.5f, 1, 1, {0, 128, 255, 255}},
        {1, 0, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TestBitmap bitmap(1, 1);
        CGContextSetRGBFillColor(bitmap.context(), c.red, c.green, c.blue, c.alpha);
        CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 1, 1));
        EXPECT_EQ(bitmap.At(0, 0), c.stored) << c.red << " " << c.green << " " << c.blue << " " << c.alpha;
    }
}

TEST(CGBitmapContext, LayoutsAndTheirRows)
{
    CFRef<CGColorSpaceRef> rgb(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
    CFRef<CGColorSpaceRef> gray(CGColorSpaceCreateDeviceGray());
    struct Case {
        CGColorSpaceRef space;
        CGBitmapInfo info;
        size_t bytesPerRow;
        bool made;
        size_t rowBytes;
    };
    // With 0 bytes per row the context picks width × bytes per pixel: 10 × 4 = 40 for RGB, and 10
    // × 1 for grey or alpha-only. A row of 39 bytes is shorter than 40 and is refused, while 48 is
    // kept as given. Grey with premultiplied alpha is refused.
    const Case cases[] = {
        {rgb, kCGImageAlphaPremultipliedLast, 0, true, 40},
        {rgb, kCGImageAlphaPremultipliedLast, 48, true, 48},
        {rgb, kCGImageAlphaPremultipliedLast, 39, false, 0},
        {rgb, kCGImageAlphaNoneSkipLast, 0, true, 40},
        {rgb, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 0, true, 40},
        {rgb, kCGImageAlphaLast, 0, false, 0},  // straight alpha: refused, as on the platform
        {gray, kCGImageAlphaNone, 0, true, 10},
        {nullptr, kCGImageAlphaOnly, 0, true, 10},
        {gray, kCGImageAlphaPremultipliedLast, 0, false, 0},
    };
    for (const Case& c : cases) {
        CFRef<CGContextRef> context(CGBitmapContextCreate(nullptr, 10, 5, 8, c.bytesPerRow, c.space, c.info));
        EXPECT_EQ(bool(context), c.made) << c.info << " " << c.bytesPerRow;
        if (context) {
            EXPECT_EQ(CGBitmapContextGetBytesPerRow(context), c.rowBytes);
            EXPECT_EQ(CGBitmapContextGetWidth(context), 10u);
            EXPECT_EQ(CGBitmapContextGetHeight(context), 5u);
            EXPECT_NE(CGBitmapContextGetData(context), nullptr);
        }
    }
    // A width of zero makes no context.
    EXPECT_FALSE(CFRef<CGContextRef>(CGBitmapContextCreate(nullptr, 0, 5, 8, 0, rgb, kCGImageAlphaPremultipliedLast)));
}

TEST(CGBitmapContext, ImagesAreSnapshots)
{
    TestBitmap bitmap(2, 2);
    bitmap.Fill(0, 0, 1, 1);
    // The first image is taken while the bitmap is blue. It must still read blue after the bitmap
    // is filled red.
    CFRef<CGImageRef> before(CGBitmapContextCreateImage(bitmap.context()));
    bitmap.Fill(1, 0, 0, 1);
    CFRef<CGImageRef> after(CGBitmapContextCreateImage(bitmap.context()));
    EXPECT_EQ(CGImageGetQImage(before).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(CGImageGetQImage(after).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(CGImageGetAlphaInfo(before), kCGImageAlphaPremultipliedLast);
    // Two pixels at 4 bytes each give 8 bytes per row.
    EXPECT_EQ(CGImageGetBytesPerRow(before), 8u);
    // After creation the CFRef is expected to hold the only reference, so the context keeps no
    // retain on the image it handed out.
    EXPECT_EQ(CFGetRetainCount(before), 1);
}

// ---- transforms and the CTM ----

TEST(CGContextCTM, NewStepsActInTheCurrentUserSpace)
{
    // Each case sets up the CTM, fills a user-space rectangle, and names one y-up device pixel the
    // rectangle must cover and one it must not.
    struct Case {
        const char* name;
        void (*setUp)(CGContextRef);
        CGRect filled;  // user space
        int x, y;       // a y-up pixel it must cover
        int outsideX, outsideY;
    };
    const Case cases[] = {
        {"translate then scale",
         [](CGContextRef c) {
             // Translate, then scale: the scale acts on user points first, so (1,1) becomes (2,2)
             // and then (12,2).
             CGContextTranslateCTM(c, 10, 0);
             CGContextScaleCTM(c, 2, 2);
         },
         CGRectMake(1, 1, 1, 1), 12, 2, 11, 2},
        {"scale then translate",
         [](CGContextRef c) {
             // Scale, then translate: the translation is in scaled units, so (1,1) becomes (11,1)
             // and then (22,2).
             CGContextScaleCTM(c, 2, 2);
             CGContextTranslateCTM(c, 10, 0);
         },
         CGRectMake(1, 1, 1, 1), 22, 2, 12, 2},
        {"concat", [](CGContextRef c) { CGContextConcatCTM(c, CGAffineTransformMake(1, 0, 0, 1, 5, 6)); },
         CGRectMake(0, 0, 1, 1), 5, 6, 0, 0},
        {"quarter turn",
         [](CGContextRef c) {
             // After the quarter turn (x, y) becomes (−y, x), then +20 in x, so user (2..3, 0..1)
             // covers device x 19..20 and y 2..3.
             CGContextTranslateCTM(c, 20, 0);
             CGContextRotateCTM(c, std::numbers::pi / 2);
         },
         CGRectMake(2, 0, 1, 1), 19, 2, 20, 2},
    };
    for (const Case& c : cases) {
        TestBitmap bitmap(32, 8);
        c.setUp(bitmap.context());
        CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
        CGContextFillRect(bitmap.context(), c.filled);
        EXPECT_EQ(bitmap.At(c.x, c.y), kRed) << c.name;
        EXPECT_EQ(bitmap.At(c.outsideX, c.outsideY), kClear) << c.name;
    }
}

TEST(CGContextCTM, SavedWithTheStateAndReportedAsSet)
{
    TestBitmap bitmap(4, 4);
    CGContextSaveGState(bitmap.context());
    CGContextTranslateCTM(bitmap.context(), 3, 4);
    CGContextScaleCTM(bitmap.context(), 2, -1);
    const CGAffineTransform ctm = CGContextGetCTM(bitmap.context());
    // Translate, then scale composes as a = 2, d = −1, tx = 3, ty = 4.
    EXPECT_TRUE(CGAffineTransformEqualToTransform(ctm, CGAffineTransformMake(2, 0, 0, -1, 3, 4)));
    // (1,1) scales to (2,−1), and the translation moves it to (5,3).
    const CGPoint device = CGContextConvertPointToDeviceSpace(bitmap.context(), CGPointMake(1, 1));
    EXPECT_EQ(device.x, 5);
    EXPECT_EQ(device.y, 3);
    CGContextRestoreGState(bitmap.context());
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(bitmap.context())));
    // A restore with nothing saved is ignored rather than failing.
    CGContextRestoreGState(bitmap.context());  // nothing saved: no effect
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(bitmap.context())));
}

// ---- clearing ----

TEST(CGContextClearRect, ClearsWhateverTheAlphaBlendModeAndShadow)
{
    // The modes include Copy, XOR, PlusLighter and SourceIn, and each combines with every alpha,
    // including 0, and with a shadow. Clearing must give transparent pixels inside and leave green
    // outside in every case.
    const CGBlendMode modes[] = {kCGBlendModeNormal,          kCGBlendModeMultiply, kCGBlendModeScreen,
                                 kCGBlendModeDestinationOver, kCGBlendModeCopy,     kCGBlendModeXOR,
                                 kCGBlendModePlusLighter,     kCGBlendModeSourceIn};
    for (CGBlendMode mode : modes)
        for (CGFloat alpha : {1.0f, 0.5f, 0.0f}) {
            TestBitmap bitmap(8, 8);
            bitmap.Fill(0, 1, 0, 1);
            CGContextSetBlendMode(bitmap.context(), mode);
            CGContextSetAlpha(bitmap.context(), alpha);
            CGContextSetShadow(bitmap.context(), CGSizeMake(2, -2), 3);
            CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
            CGContextClearRect(bitmap.context(), CGRectMake(2, 2, 4, 4));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
                    ASSERT_EQ(bitmap.At(x, y), inside ? kClear : kGreen)
                        << "mode " << mode << " alpha " << alpha << " at " << x << "," << y;
                }
        }
}

TEST(CGContextClearRect, FollowsTheCTMAndClip)
{
    TestBitmap bitmap(8, 8);
    bitmap.Fill(0, 0, 1, 1);
    // The clip keeps only the lower half, y-up rows 0..3.
    CGContextClipToRect(bitmap.context(), CGRectMake(0, 0, 8, 4));
    CGContextTranslateCTM(bitmap.context(), 2, 0);
    // With the translation the user rectangle covers device x 2..3 over the full height, and the
    // clip then cuts it to rows 0..3.
    CGContextClearRect(bitmap.context(), CGRectMake(0, 0, 2, 8));
    EXPECT_EQ(bitmap.At(2, 0), kClear);
    EXPECT_EQ(bitmap.At(3, 3), kClear);
    EXPECT_EQ(bitmap.At(2, 4), kBlue) << "outside the clip";
    EXPECT_EQ(bitmap.At(0, 0), kBlue) << "outside the moved rectangle";
}

// ---- images and layers ----

TEST(CGContextDrawImage, UprightInYUpSpaceUpsideDownInAFlippedOne)
{
    CFRef<CGImageRef> image = CornerImage();
    struct Case {
        bool flipped;
        RGBA topLeft, topRight, bottomLeft, bottomRight;  // as the buffer shows them
    };
    // The expected corners show that CornerImage has red and green on its top row and blue and
    // white below. In a flipped context the image's bottom row shows at the top of the buffer.
    const Case cases[] = {
        {false, kRed, kGreen, kBlue, kWhite},
        {true, kBlue, kWhite, kRed, kGreen},
    };
    for (const Case& c : cases) {
        TestBitmap bitmap(2, 2);
        if (c.flipped)
            bitmap.Flip();
        CGContextDrawImage(bitmap.context(), CGRectMake(0, 0, 2, 2), image);
        EXPECT_EQ(bitmap.Row(0, 0), c.topLeft) << c.flipped;
        EXPECT_EQ(bitmap.Row(1, 0), c.topRight) << c.flipped;
        EXPECT_EQ(bitmap.Row(0, 1), c.bottomLeft) << c.flipped;
        EXPECT_EQ(bitmap.Row(1, 1), c.bottomRight) << c.flipped;
    }
}

TEST(CGContextDrawImage, StretchedOverTheRectangleAtTheContextsAlpha)
{
    CFRef<CGImageRef> image = CornerImage();
    TestBitmap bitmap(8, 8);
    // Nearest sampling keeps each image pixel a solid 2×2 block when the 2×2 image is stretched to
    // 4×4.
    CGContextSetInterpolationQuality(bitmap.context(), kCGInterpolationNone);
    CGContextSetAlpha(bitmap.context(), 0.5f);
    CGContextDrawImage(bitmap.context(), CGRectMake(2, 2, 4, 4), image);
    // The rectangle spans y 2..5. Its top two rows, 4..5, hold the image's top row, and the red
    // there is stored at half alpha as 128.
    ExpectNear(bitmap.At(2, 5), RGBA{128, 0, 0, 128}, "top-left quarter");
    ExpectNear(bitmap.At(5, 2), RGBA{128, 128, 128, 128}, "bottom-right quarter");
    EXPECT_EQ(bitmap.At(1, 1), kClear);
    EXPECT_EQ(bitmap.At(6, 6), kClear);
}

// Images keep the layout of the bytes they were made of, and contexts keep
// theirs; an image drawn into a context of the other layout (or with
// straight alpha) must still land as the same premultiplied colour, on its
// first draw and on the later ones that reuse the converted pixels.
TEST(CGContextDrawImage, ImagesOfEveryLayoutLandAlikeInContextsOfEitherLayout)
{
    // One pixel: a translucent orange over an opaque blue background, as
    // premultiplied red, green, blue, alpha.
    constexpr RGBA kSource{100, 50, 25, 128};
    struct ImageLayout {
        const char* name;
        CGBitmapInfo info;
        std::array<UInt8, 4> bytes;
    };
    // Each layout holds the same colour. The straight ones store it divided by alpha: 100 × 255 /
    // 128 ≈ 199, 50 × 255 / 128 ≈ 100, and 25 × 255 / 128 ≈ 50.
    const ImageLayout images[] = {
        {"RGBA", kCGImageAlphaPremultipliedLast, {100, 50, 25, 128}},
        {"BGRA", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {25, 50, 100, 128}},
        {"straight BGRA", kCGImageAlphaFirst | kCGBitmapByteOrder32Little, {50, 100, 199, 128}},
        {"straight RGBA", kCGImageAlphaLast, {199, 100, 50, 128}},
    };
    struct ContextLayout {
        const char* name;
        CGBitmapInfo info;
        // These are byte indices into each 4-byte pixel. They let the stored bytes be read back as
        // red, green, blue and alpha whatever the layout.
        std::array<int, 4> order;  // where red, green, blue and alpha sit
    };
    const ContextLayout contexts[] = {
        {"RGBA context", kCGImageAlphaPremultipliedLast, {0, 1, 2, 3}},
        {"BGRA context", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {2, 1, 0, 3}},
    };
    CFRef<CGColorSpaceRef> rgb(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
    for (const ImageLayout& image : images) {
        CFRef<CGDataProviderRef> provider(CGDataProviderCreateWithData(nullptr, image.bytes.data(), 4, nullptr));
        CFRef<CGImageRef> pixel(
            CGImageCreate(1, 1, 8, 32, 4, rgb, image.info, provider, nullptr, false, kCGRenderingIntentDefault));
        ASSERT_TRUE(pixel) << image.name;
        for (const ContextLayout& layout : contexts) {
            SCOPED_TRACE(std::string(image.name) + " into " + layout.name);
            // Three pixels of 4 bytes each: the image is drawn at x 0 and 2, and x 1 shows whether
            // anything spilled over.
            std::vector<UInt8> bytes(3 * 4);
            CFRef<CGContextRef> context(CGBitmapContextCreate(bytes.data(), 3, 1, 8, 12, rgb, layout.info));
            ASSERT_TRUE(context);
            CGContextSetRGBFillColor(context, 0, 0, 1, 1);
            CGContextFillRect(context, CGRectMake(0, 0, 3, 1));
            // The same image object is drawn twice into one context, so the second draw exercises
            // the reuse of the converted pixels.
            for (int x : {0, 2})
                CGContextDrawImage(context, CGRectMake(CGFloat(x), 0, 1, 1), pixel);
            // The expected blue is 25 + 255 × 127 / 255 = 152. Red and green come from the source
            // alone, because the background has none.
            for (int x : {0, 2}) {
                RGBA stored;
                for (size_t channel = 0; channel < 4; ++channel)
                    stored[channel] = bytes[size_t(x) * 4 + size_t(layout.order[channel])];
                // Source over: the source plus the background's (255 - 128) / 255.
                ExpectNear(stored, RGBA{kSource[0], kSource[1], kSource[2] + 127, 255}, "drawn");
            }
            // The untouched middle pixel begins at byte 4.
            EXPECT_EQ((RGBA{bytes[4 + size_t(layout.order[0])], bytes[4 + size_t(layout.order[1])],
                            bytes[4 + size_t(layout.order[2])], bytes[4 + size_t(layout.order[3])]}),
                      (RGBA{0, 0, 255, 255}))
                << "the pixel between is untouched";
        }
    }
}

// A layer takes the layout of the context it is made for, so that it is
// drawn back without being converted; its drawing looks the same in both.
TEST(CGLayer, TakesTheLayoutOfItsContext)
{
    CFRef<CGColorSpaceRef> rgb(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
    struct Case {
        CGBitmapInfo info;
        QImage::Format layerFormat;
    };
    const Case cases[] = {
        {kCGImageAlphaPremultipliedLast, QImage::Format_RGBA8888_Premultiplied},
        {kCGImageAlphaNoneSkipLast, QImage::Format_RGBA8888_Premultiplied},
        {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, QImage::Format_ARGB32_Premultiplied},
        {kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        // The 4×4 context is made with each layout in turn and filled opaque white, so that any
        // spill of the layer is visible.
        CFRef<CGContextRef> context(CGBitmapContextCreate(nullptr, 4, 4, 8, 0, rgb, c.info));
        ASSERT_TRUE(context);
        CGContextSetRGBFillColor(context, 1, 1, 1, 1);
        CGContextFillRect(context, CGRectMake(0, 0, 4, 4));
        CFRef<CGLayerRef> layer(CGLayerCreateWithContext(context, CGSizeMake(2, 2), nullptr));
        ASSERT_TRUE(layer);
        // The layer's pixels are reached through its context's QImage so that their Qt format can
        // be checked against the context's layout.
        const QImage* pixels = CGContextGetQImage(CGLayerGetContext(layer));
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->format(), c.layerFormat);
        EXPECT_EQ(pixels->pixel(0, 0), 0u) << "a layer starts clear";
        // A 2×2 layer filled orange at half alpha, stored premultiplied as (128, 64, 0, 128).
        CGContextSetRGBFillColor(CGLayerGetContext(layer), 1, 0.5f, 0, 0.5f);
        CGContextFillRect(CGLayerGetContext(layer), CGRectMake(0, 0, 2, 2));
        // Drawn at (1,1), the 2-pixel layer covers y-up rows 1..2. In a 4-row buffer these are
        // also top-down rows 1..2, so the same points are checked whatever the orientation.
        CGContextDrawLayerAtPoint(context, CGPointMake(1, 1), layer);
        // Half-covered orange over white; the pixels around stay white.
        const QImage drawn = CGContextGetQImage(context)->convertToFormat(QImage::Format_ARGB32);
        // Over white: red 128 + 127 = 255, green 64 + 127 = 191, blue 0 + 127 = 127, and alpha
        // stays opaque.
        for (QPoint inside : {QPoint(1, 1), QPoint(2, 2)}) {
            const QColor colour = drawn.pixelColor(inside);
            EXPECT_EQ(colour.red(), 255);
            EXPECT_NEAR(colour.green(), 191, 1);
            EXPECT_NEAR(colour.blue(), 127, 1);
            EXPECT_EQ(colour.alpha(), 255);
        }
        EXPECT_EQ(drawn.pixelColor(0, 0), QColor(Qt::white));
        EXPECT_EQ(drawn.pixelColor(3, 3), QColor(Qt::white));
    }
}

TEST(CGLayer, DrawsLikeAnImageOfItsPixels)
{
    for (bool flipped : {false, true}) {
        TestBitmap bitmap(4, 4);
        // The layer is made for the bitmap's context, before any flip of that context.
        CFRef<CGLayerRef> layer(CGLayerCreateWithContext(bitmap.context(), CGSizeMake(2, 2), nullptr));
        ASSERT_TRUE(layer);
        EXPECT_EQ(CGLayerGetSize(layer).width, 2);
        CGContextRef layerContext = CGLayerGetContext(layer);
        CGContextSetRGBFillColor(layerContext, 1, 0, 0, 1);
        // The layer's top row is y 1..2, so only that row is red.
        CGContextFillRect(layerContext, CGRectMake(0, 1, 2, 1));  // the layer's top row
        if (flipped)
            bitmap.Flip();
        // Drawn at (1,1) with its own 2×2 size, the layer keeps its top row on top in user space.
        CGContextDrawLayerAtPoint(bitmap.context(), CGPointMake(1, 1), layer);
        // y-up: rows 1..2 from the bottom, the red row on top; flipped:
        // rows 1..2 from the top, the red row below.
        EXPECT_EQ(bitmap.Row(1, flipped ? 2 : 1), kRed) << flipped;
        EXPECT_EQ(bitmap.Row(1, flipped ? 1 : 2), kClear) << flipped;
        // Stretched over the whole 4×4 bitmap, the red half covers user rows 2..3. In y-up that is
        // the top of the buffer, and in a flipped context the bottom.
        CGContextDrawLayerInRect(bitmap.context(), CGRectMake(0, 0, 4, 4), layer);
        EXPECT_EQ(bitmap.Row(0, flipped ? 3 : 0), kRed) << flipped;
        EXPECT_EQ(bitmap.Row(0, flipped ? 0 : 3), kClear) << flipped;
    }
}

// ---- gradients ----

TEST(CGContextDrawLinearGradient, PaintsPastItsEndsOnlyWhenAsked)
{
    struct Case {
        CGGradientDrawingOptions options;
        bool belowStart, aboveEnd;
    };
    // Each option flag adds paint only on its own side. Without it, the green background must show
    // below y 10 or above y 20.
    const Case cases[] = {
        {0, false, false},
        {kCGGradientDrawsBeforeStartLocation, true, false},
        {kCGGradientDrawsAfterEndLocation, false, true},
        {kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation, true, true},
    };
    // Two RGBA stops: opaque red at the start and opaque blue at the end.
    const CGFloat components[] = {1, 0, 0, 1, 0, 0, 1, 1};
    CFRef<CGColorSpaceRef> space(CGColorSpaceCreateDeviceRGB());
    CFRef<CGGradientRef> gradient(CGGradientCreateWithColorComponents(space, components, nullptr, 2));
    for (const Case& c : cases) {
        TestBitmap bitmap(4, 30);
        bitmap.Fill(0, 1, 0, 1);
        CGContextDrawLinearGradient(bitmap.context(), gradient, CGPointMake(2, 10), CGPointMake(2, 20), c.options);
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ(bitmap.At(1, y), c.belowStart ? kRed : kGreen) << c.options << " row " << y;
        for (int y = 20; y < 30; ++y)
            EXPECT_EQ(bitmap.At(1, y), c.aboveEnd ? kBlue : kGreen) << c.options << " row " << y;
        // Pixel centres: row 15 lies 0.55 of the way along.
        ExpectNear(bitmap.At(1, 15), RGBA{115, 0, 140, 255}, "middle", 2);
        // Row 10's centre at 10.5 lies 0.05 along: red 0.95 × 255 ≈ 242, and blue 0.05 × 255 ≈ 13.
        ExpectNear(bitmap.At(1, 10), RGBA{242, 0, 13, 255}, "first row", 2);
    }
}

TEST(CGContextDrawLinearGradient, InterpolatesStraightComponents)
{
    // From opaque red to transparent blue: halfway is half-alpha purple,
    // not half-alpha red, as premultiplied blending would give.
    const CGFloat components[] = {1, 0, 0, 1, 0, 0, 1, 0};
    CFRef<CGColorSpaceRef> space(CGColorSpaceCreateDeviceRGB());
    CFRef<CGGradientRef> gradient(CGGradientCreateWithColorComponents(space, components, nullptr, 2));
    TestBitmap bitmap(101, 1);
    // The ends sit on pixel centres, so pixel 50's centre at 50.5 lies exactly halfway. Straight
    // red and blue of 0.5 at alpha 0.5 premultiply to about 64, with alpha 128.
    CGContextDrawLinearGradient(bitmap.context(), gradient, CGPointMake(0.5f, 0), CGPointMake(100.5f, 0), 0);
    const RGBA middle = bitmap.At(50, 0);
    EXPECT_NEAR(middle[3], 128, 4);
    EXPECT_NEAR(middle[0], 64, 4);
    EXPECT_NEAR(middle[2], 64, 4);
}

// ---- images over what is there ----

TEST(CGContextImages, AFullyTransparentImageChangesNothingExceptInCopyMode)
{
    QImage clear(4, 4, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    CFRef<CGImageRef> image(CGImageCreateWithQImage(clear));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "normal");
        TestBitmap bitmap(10, 10);
        bitmap.Fill(1, 0, 0, 1);
        // Copy mode replaces what is there with the clear image. In the normal case a shadow is
        // set instead, to show that a clear image casts none.
        if (copy)
            CGContextSetBlendMode(bitmap.context(), kCGBlendModeCopy);
        else
            CGContextSetShadow(bitmap.context(), CGSizeMake(2, -2), 2);
        CGContextDrawImage(bitmap.context(), CGRectMake(2, 2, 6, 6), image);
        EXPECT_EQ(bitmap.At(5, 5), copy ? kClear : kRed) << "under the image";
        EXPECT_EQ(bitmap.At(8, 1), kRed) << "beside it, where a shadow would fall";
    }
}

// Tall paints go to the pixels in bands of rows; no pixel may come out
// otherwise than in one go.
TEST(CGContextImages, ATallStretchedImageLandsAsQtDrawsItInOneGo)
{
    QImage source(3, 5, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            source.setPixelColor(x, y, QColor::fromRgb(40 * x + 30, 50 * y, 200, 120 + 25 * x));
    CFRef<CGImageRef> image(CGImageCreateWithQImage(source));
    // A 3×5 source stretched to 37×301. The heights are tall enough for the drawing to be split
    // into bands of rows.
    TestBitmap bitmap(37, 301);
    CGContextDrawImage(bitmap.context(), CGRectMake(0, 0, 37, 301), image);

    QImage expected(37, 301, QImage::Format_RGBA8888_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Qt draws the whole image in one pass with the same scale, 37 / 3 across and 301 / 5 =
        // 60.2 down. Tolerance 0 allows no channel to differ.
        painter.setTransform(QTransform::fromScale(37.0 / 3, 301.0 / 5));
        painter.drawImage(QPointF(0, 0), source);
    }
    EXPECT_EQ(DifferingPixels(bitmap, expected), 0);
}

// A frame's side is one row (or column) stretched along the side. It is
// drawn as that row repeated: where Qt's scaling samples it, it lands in
// the same pixels, a step off in a channel at most (Qt's interpolation
// rounds; the row repeated is what interpolating equal rows gives). An
// image that changes along the stretch is scaled by Qt as before.
TEST(CGContextImages, AStretchedImageLandsWhereQtScalesIt)
{
    // With rowsEqual, red, green and alpha depend only on x, so every row is alike. With
    // columnsEqual they depend only on y, so every column is alike. With both the image is a
    // single colour.
    const auto makeImage = [](bool rowsEqual, bool columnsEqual) {
        QImage source(4, 5, QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 4; ++x)
                source.setPixelColor(x, y,
                                     QColor::fromRgb(columnsEqual ? 90 : 40 * x + 30, rowsEqual ? 60 : 45 * y, 200,
                                                     columnsEqual ? 150 - 20 * y : 100 + 40 * x));
        return source;
    };
    const struct {
        const char* name;
        bool rowsEqual, columnsEqual;
        CGRect rect;
        bool interpolate, mirrored;
        int tolerance;
    } rows[] = {
        {"one row down a side", true, false, CGRectMake(3, 2, 4, 41), true, false, 1},
        {"one row, sampled nearest", true, false, CGRectMake(3, 2, 4, 41), false, false, 0},
        {"one row, mirrored", true, false, CGRectMake(3, 2, 4, 41), true, true, 1},
        {"one row, shrunk", true, false, CGRectMake(3, 2, 4, 3), true, false, 1},
        {"one column along an edge", false, true, CGRectMake(1, 6, 37, 5), true, false, 1},
        {"one column, mirrored", false, true, CGRectMake(1, 6, 37, 5), true, true, 1},
        {"one column, sampled nearest", false, true, CGRectMake(1, 6, 37, 5), false, false, 0},
        {"rows differ", false, false, CGRectMake(3, 2, 4, 41), true, false, 0},
        {"stretched both ways", true, true, CGRectMake(3, 2, 9, 41), true, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage source = makeImage(row.rowsEqual, row.columnsEqual);
        CFRef<CGImageRef> image(CGImageCreateWithQImage(source));
        TestBitmap bitmap(44, 48);
        bitmap.Fill(0.2, 0.5, 0.1, 1);
        CGContextSetInterpolationQuality(bitmap.context(),
                                         row.interpolate ? kCGInterpolationDefault : kCGInterpolationNone);
        if (row.mirrored) {
            CGContextTranslateCTM(bitmap.context(), 44, 0);
            CGContextScaleCTM(bitmap.context(), -1, 1);
        }
        CGContextDrawImage(bitmap.context(), row.rect, image);

        QImage expected(44, 48, QImage::Format_RGBA8888_Premultiplied);
        expected.fill(QColor::fromRgbF(0.2f, 0.5f, 0.1f));
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, row.interpolate);
            const CGRect& r = row.rect;
            // This maps the image into Qt's top-down pixels: a scale of width/4 and height/5, with
            // the top at 48 − y − height. For (3, 2, 4, 41) the top is 48 − 2 − 41 = 5.
            QTransform toQt(r.size.width / 4, 0, 0, r.size.height / 5, r.origin.x, 48 - r.origin.y - r.size.height);
            if (row.mirrored)
                toQt *= QTransform(-1, 0, 0, 1, 44, 0);
            painter.setTransform(toQt);
            painter.drawImage(QPointF(0, 0), source);
        }
        // The tolerance is 1 only where a single row or column is repeated, and 0 where Qt's own
        // scaling is expected.
        EXPECT_EQ(DifferingPixels(bitmap, expected, row.tolerance), 0);
    }
}

// A row's icons are small images at whole pixels: they go straight into
// the pixels of an ARGB32 context. Whatever way they take, they must come
// out as Qt's painter draws them: opaque, translucent and clear pixels, a
// clip at fractions of a pixel, an image reaching past the target's edge,
// and states that need the painter (alpha, a blend mode).
TEST(CGContextImages, AnImageAtWholePixelsLandsAsQtDrawsIt)
{
    constexpr int kWidth = 40, kHeight = 30;
    std::mt19937 random(11);
    // Each pixel is clear, opaque or of random alpha with equal odds. The colours are scaled by
    // alpha / 255, so no channel exceeds alpha, as premultiplied storage needs.
    const auto noise = [&](int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int pick = int(random() % 4);
                const int alpha = pick == 0 ? 0 : pick == 1 ? 255 : int(random() % 256);
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] =
                    qRgba(int(random() % 256) * alpha / 255, int(random() % 256) * alpha / 255,
                          int(random() % 256) * alpha / 255, alpha);
            }
        return image;
    };
    const QImage background = noise(kWidth, kHeight);
    const QImage icon = noise(14, 14);
    const struct {
        const char* name;
        QPoint at;  // Qt's pixels, from the top left
        std::optional<QRectF> clip;
        float alpha;
        CGBlendMode blend;
    } rows[] = {
        {"plain", QPoint(5, 7), std::nullopt, 1, kCGBlendModeNormal},
        {"clipped at fractions", QPoint(5, 7), QRectF(8.4, 9.5, 7.25, 20), 1, kCGBlendModeNormal},
        {"past the edges", QPoint(-4, 22), std::nullopt, 1, kCGBlendModeNormal},
        {"at half alpha", QPoint(5, 7), std::nullopt, 0.5f, kCGBlendModeNormal},
        {"multiplied", QPoint(5, 7), std::nullopt, 1, kCGBlendModeMultiply},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QImage expected = background.copy();
        {
            QPainter painter(&expected);
            if (row.clip)
                painter.setClipRect(*row.clip);
            painter.setOpacity(row.alpha);
            // CGBlendModeToQt gives Qt the mode that the context should use for the same CG blend
            // mode.
            painter.setCompositionMode(CGBlendModeToQt(row.blend));
            painter.drawImage(row.at, icon);
        }
        QImage ours = background.copy();
        CFRef<CGColorSpaceRef> space(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
        // The context writes straight into ours' pixels, in the BGRA layout that matches
        // Format_ARGB32_Premultiplied on a little-endian host.
        CFRef<CGContextRef> context(
            CGBitmapContextCreate(ours.bits(), kWidth, kHeight, 8, kWidth * 4, space,
                                  kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
        if (row.clip)
            CGContextClipToRect(context, CGRectMake(row.clip->x(), kHeight - row.clip->bottom(), row.clip->width(),
                                                    row.clip->height()));
        CGContextSetAlpha(context, row.alpha);
        CGContextSetBlendMode(context, row.blend);
        CFRef<CGImageRef> image(CGImageCreateWithQImage(icon));
        // The icon's top at Qt row y becomes a y-up bottom at 30 − y − 14. For (−4, 22) that is
        // −6, past both the left and the bottom edges.
        CGContextDrawImage(context, CGRectMake(row.at.x(), kHeight - row.at.y() - 14, 14, 14), image);
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            differing += std::memcmp(ours.constScanLine(y), expected.constScanLine(y), size_t(kWidth) * 4) != 0;
        EXPECT_EQ(differing, 0) << "rows differ";
        EXPECT_NE(ours, background) << "nothing was drawn";
    }
}

TEST(CGContextState, DrawsPlainlyOnlyWithoutAlphaBlendShadowOrMask)
{
    QImage maskPixels(4, 4, QImage::Format_Grayscale8);
    maskPixels.fill(255);
    CFRef<CGImageRef> mask(CGImageCreateWithQImage(maskPixels));
    const struct {
        const char* name;
        std::function<void(CGContextRef)> set;
        bool plain;
    } rows[] = {
        {"fresh", [](CGContextRef) {}, true},
        {"clipped to a rectangle", [](CGContextRef c) { CGContextClipToRect(c, CGRectMake(1, 1, 5, 5)); }, true},
        {"alpha", [](CGContextRef c) { CGContextSetAlpha(c, 0.5); }, false},
        {"blend mode", [](CGContextRef c) { CGContextSetBlendMode(c, kCGBlendModeMultiply); }, false},
        {"shadow", [](CGContextRef c) { CGContextSetShadow(c, CGSizeMake(1, 1), 1); }, false},
        {"mask", [&](CGContextRef c) { CGContextClipToMask(c, CGRectMake(0, 0, 4, 4), mask); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestBitmap bitmap(8, 8);
        row.set(bitmap.context());
        EXPECT_EQ(CGContextDrawsPlainly(bitmap.context()), row.plain);
    }
    // A null context never draws plainly.
    EXPECT_FALSE(CGContextDrawsPlainly(nullptr));
}

TEST(CGContextTransparencyLayer, CompositesTheGroupAtTheAlphaItBeganWith)
{
    for (bool layered : {false, true}) {
        TestBitmap bitmap(12, 4);
        CGContextSetAlpha(bitmap.context(), 0.5f);
        if (layered)
            CGContextBeginTransparencyLayer(bitmap.context(), nullptr);
        CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
        // The two rectangles overlap over x 4..7.
        CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 8, 4));
        CGContextFillRect(bitmap.context(), CGRectMake(4, 0, 8, 4));
        if (layered)
            CGContextEndTransparencyLayer(bitmap.context());
        // Grouped, the overlap looks like the rest; drawn one by one it is
        // darker.
        const RGBA single = bitmap.At(1, 1), overlap = bitmap.At(6, 1);
        // Drawn one by one, the overlap has alpha 128 + 128 × 0.5 = 192. Grouped, it is composited
        // once at 0.5, like the rest.
        ExpectNear(single, RGBA{128, 0, 0, 128}, layered ? "layered" : "one by one");
        if (layered)
            EXPECT_EQ(overlap, single);
        else
            EXPECT_GT(overlap[3], single[3]);
    }
}

TEST(CGContextTransparencyLayer, KeepsTheStateItBeganWith)
{
    TestBitmap bitmap(10, 10);
    CGContextClipToRect(bitmap.context(), CGRectMake(0, 0, 5, 10));
    CGContextSetAlpha(bitmap.context(), 0.5f);
    CGContextBeginTransparencyLayer(bitmap.context(), nullptr);
    // The layer begins with alpha reset inside it. The clip and alpha take effect only when the
    // group is composited.
    CGContextRestoreGState(bitmap.context());  // cannot undo the layer's own state
    CGContextSaveGState(bitmap.context());
    CGContextTranslateCTM(bitmap.context(), 100, 100);  // left saved when the layer ends
    CGContextSetRGBFillColor(bitmap.context(), 0, 0, 1, 1);
    CGContextFillRect(bitmap.context(), CGRectMake(-100, -100, 10, 10));
    CGContextEndTransparencyLayer(bitmap.context());
    // Blue is composited at the layer's starting alpha of 0.5, and stored as 128.
    ExpectNear(bitmap.At(2, 2), RGBA{0, 0, 128, 128}, "at the layer's alpha");
    // x 7 lies outside the clip, which ends at x 5.
    EXPECT_EQ(bitmap.At(7, 2), kClear) << "clipped when composited";
    // Ending the layer restores the state from before it began, so the translation and the
    // unmatched save inside do not survive.
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(bitmap.context())));
}

TEST(CGContextTransparencyLayer, ALayerWithARectangleGroupsInsideItAndCutsOffTheRest)
{
    // Under a shadow, a layer of two overlapping squares casts one shadow
    // and lands where it was drawn; what lies outside the rectangle is cut.
    TestBitmap bitmap(40, 40);
    CGContextRef c = bitmap.context();
    // User (5,5) is device (10,10). The layer rectangle covers device 10..29, the squares 10..19
    // and 15..24, and the stray square 33..36.
    CGContextTranslateCTM(c, 5, 5);
    // A zero blur gives a hard shadow 4 right and 4 down, of black composited at 0.5.
    CGContextSetShadowWithColor(c, CGSizeMake(4, -4), 0, CGColorGetConstantColor(kCGColorBlack));
    CGContextSetAlpha(c, 0.5f);
    CGContextBeginTransparencyLayerWithRect(c, CGRectMake(5, 5, 20, 20), nullptr);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(5, 5, 10, 10));
    CGContextFillRect(c, CGRectMake(10, 10, 10, 10));
    CGContextFillRect(c, CGRectMake(28, 5, 4, 4));  // outside the rectangle
    CGContextEndTransparencyLayer(c);
    const RGBA single = bitmap.At(11, 11), overlap = bitmap.At(17, 17);
    EXPECT_EQ(overlap, single) << "the overlap was composited twice";
    ExpectNear(single, RGBA{128, 0, 0, 128}, "the group");
    EXPECT_EQ(bitmap.At(34, 11), kClear) << "drawing outside the rectangle showed";
    // The stray square's shadow would cover device x 37..40 and y 6..9, so pixel (38,7) must stay
    // clear.
    EXPECT_EQ(bitmap.At(38, 7), kClear) << "what was cut off cast a shadow";
    // The group's shadow covers x 14..28 and y 6..20. At y 8 it lies below the squares, so only
    // the shadow is there.
    ExpectNear(bitmap.At(22, 8), RGBA{0, 0, 0, 128}, "the group's shadow");
    // (21,12) is where the two squares' shadows overlap and neither square reaches, so a shadow
    // per square would be darker there than at (22,8).
    EXPECT_EQ(bitmap.At(21, 12), bitmap.At(22, 8)) << "the shadow fell twice where the squares overlap";
    // The translation set before the layer is still there after it ends.
    EXPECT_EQ(CGContextGetCTM(c).tx, 5);
}

// ---- clipping ----

TEST(CGContextClip, ShrinksUntilTheStateIsRestored)
{
    TestBitmap bitmap(10, 10);
    CGContextSaveGState(bitmap.context());
    CGContextClipToRect(bitmap.context(), CGRectMake(0, 0, 6, 10));
    CGContextAddRect(bitmap.context(), CGRectMake(4, 0, 6, 10));
    // Clipping intersects the clip with the current one: x 0..5 with x 4..9 leaves x 4..5, which
    // is the box of origin 4 and width 2.
    CGContextClip(bitmap.context());
    EXPECT_TRUE(CGContextIsPathEmpty(bitmap.context())) << "clipping uses the path up";
    const CGRect box = CGContextGetClipBoundingBox(bitmap.context());
    EXPECT_EQ(box.origin.x, 4);
    EXPECT_EQ(box.size.width, 2);
    bitmap.Fill(1, 0, 0, 1);
    CGContextRestoreGState(bitmap.context());
    EXPECT_EQ(bitmap.At(4, 5), kRed);
    EXPECT_EQ(bitmap.At(5, 5), kRed);
    EXPECT_EQ(bitmap.At(3, 5), kClear);
    EXPECT_EQ(bitmap.At(6, 5), kClear);
    bitmap.Fill(0, 0, 1, 1);
    EXPECT_EQ(bitmap.At(0, 0), kBlue) << "restored";
}

TEST(CGContextClip, EvenOddLeavesTheHole)
{
    TestBitmap bitmap(10, 10);
    CGContextAddRect(bitmap.context(), CGRectMake(0, 0, 10, 10));
    // The inner square is a second subpath, and even-odd filling leaves it outside the clip.
    CGContextAddRect(bitmap.context(), CGRectMake(3, 3, 4, 4));
    CGContextEOClip(bitmap.context());
    bitmap.Fill(1, 0, 0, 1);
    EXPECT_EQ(bitmap.At(1, 1), kRed);
    EXPECT_EQ(bitmap.At(5, 5), kClear);
}

TEST(CGContextClip, ToAMaskOfGreyLevels)
{
    // A grey mask of one row: black, mid grey, white.
    const UInt8 samples[] = {0, 128, 255};
    CFRef<CGDataProviderRef> provider(CGDataProviderCreateWithData(nullptr, samples, sizeof samples, nullptr));
    CFRef<CGColorSpaceRef> gray(CGColorSpaceCreateDeviceGray());
    CFRef<CGImageRef> mask(
        CGImageCreate(3, 1, 8, 8, 3, gray, kCGImageAlphaNone, provider, nullptr, false, kCGRenderingIntentDefault));
    ASSERT_TRUE(mask);
    TestBitmap bitmap(5, 1);
    CGContextSetInterpolationQuality(bitmap.context(), kCGInterpolationNone);
    // The mask covers x 1..3, and its grey levels act as coverage: 0 hides, 128 shows half, and
    // 255 shows all. Pixels 0 and 4 lie outside it.
    CGContextClipToMask(bitmap.context(), CGRectMake(1, 0, 3, 1), mask);
    bitmap.Fill(1, 1, 1, 1);
    EXPECT_EQ(bitmap.At(0, 0), kClear) << "outside the mask";
    EXPECT_EQ(bitmap.At(1, 0), kClear);
    EXPECT_NEAR(bitmap.At(2, 0)[3], 128, 1);
    EXPECT_EQ(bitmap.At(3, 0), kWhite);
    EXPECT_EQ(bitmap.At(4, 0), kClear);
}

// ---- paths ----

namespace {

void ExpectPoint(CGPoint point, double x, double y, const char* what)
{
    // A tolerance of 1e-3 absorbs float error from the arc and trigonometry computations.
    EXPECT_NEAR(point.x, x, 1e-3) << what;
    EXPECT_NEAR(point.y, y, 1e-3) << what;
}

}  // namespace

TEST(CGContextPath, ArcToPointIsTangentToBothLines)
{
    // At a 45° turn the tangent points lie r·tan(22.5°) from the corner.
    const CGFloat d = CGFloat(10 * std::tan(std::numbers::pi / 8));
    // Along the 45° line the second point is offset d · √0.5 ≈ 2.929 in both x and y.
    const CGFloat diagonal = d * std::sqrt(0.5f);
    struct Case {
        const char* name;
        CGPoint start, corner, toward;
        CGFloat radius;
        CGPoint end;    // the arc's second tangent point
        CGRect bounds;  // of the whole path
    };
    // Left turn: a 90° corner with radius 4 puts the tangent points 4 from the corner, at (6,0)
    // and (10,4), so the path's box is 10 by 4.
    const Case cases[] = {
        {"left turn", {0, 0}, {10, 0}, {10, 10}, 4, {10, 4}, {{0, 0}, {10, 4}}},
        {"right turn", {0, 0}, {10, 0}, {10, -10}, 4, {10, -4}, {{0, -4}, {10, 4}}},
        // The tangent points lie beyond the segments: the platform still
        // draws the tangent circle, going back past the start first.
        {"radius larger than the segments", {0, 0}, {10, 0}, {10, 10}, 20, {10, 20}, {{-10, 0}, {20, 20}}},
        {"obtuse corner",
         {0, 0},
         {10, 0},
         {20, 10},
         10,
         {10 + diagonal, diagonal},
         {{0, 0}, {10 + diagonal, diagonal}}},
        {"collinear", {0, 0}, {10, 0}, {20, 0}, 4, {10, 0}, {{0, 0}, {10, 0}}},
        {"no radius", {0, 0}, {10, 0}, {10, 10}, 0, {10, 0}, {{0, 0}, {10, 0}}},
    };
    for (const Case& c : cases) {
        TestBitmap bitmap(1, 1);
        CGContextMoveToPoint(bitmap.context(), c.start.x, c.start.y);
        CGContextAddArcToPoint(bitmap.context(), c.corner.x, c.corner.y, c.toward.x, c.toward.y, c.radius);
        ExpectPoint(CGContextGetPathCurrentPoint(bitmap.context()), c.end.x, c.end.y, c.name);
        CFRef<CGPathRef> path(CGContextCopyPath(bitmap.context()));
        const CGRect box = CGPathGetPathBoundingBox(path);
        EXPECT_NEAR(CGRectGetMinX(box), c.bounds.origin.x, 1e-3) << c.name;
        EXPECT_NEAR(CGRectGetMinY(box), c.bounds.origin.y, 1e-3) << c.name;
        EXPECT_NEAR(CGRectGetWidth(box), c.bounds.size.width, 1e-2) << c.name;
        EXPECT_NEAR(CGRectGetHeight(box), c.bounds.size.height, 1e-2) << c.name;
    }
}

TEST(CGContextPath, ArcsRunTheWayAsked)
{
    struct Case {
        CGFloat start, end;
        int clockwise;
        CGPoint last;
        CGFloat topOfBox;  // the highest y the arc reaches
    };
    const double pi = std::numbers::pi;
    // Clockwise, 0 to π/2 goes down through (0,−10) and (−10,0) before it ends at (0,10).
    // Counter-clockwise, 0 to −π/2 passes the top at (0,10). Both tops are therefore 10, while
    // clockwise 0 to −π/2 never rises above 0.
    const Case cases[] = {
        {0, CGFloat(pi / 2), 0, {0, 10}, 10},    // counter-clockwise through the first quadrant
        {0, CGFloat(pi / 2), 1, {0, 10}, 10},    // clockwise, three quarters round
        {0, CGFloat(2 * pi), 0, {10, 0}, 10},    // a whole turn
        {0, CGFloat(-pi / 2), 0, {0, -10}, 10},  // counter-clockwise the long way
        {0, CGFloat(-pi / 2), 1, {0, -10}, 0},   // clockwise the short way
    };
    for (const Case& c : cases) {
        TestBitmap bitmap(1, 1);
        CGContextAddArc(bitmap.context(), 0, 0, 10, c.start, c.end, c.clockwise);
        ExpectPoint(CGContextGetPathCurrentPoint(bitmap.context()), c.last.x, c.last.y, "end");
        CFRef<CGPathRef> path(CGContextCopyPath(bitmap.context()));
        EXPECT_NEAR(CGRectGetMaxY(CGPathGetPathBoundingBox(path)), c.topOfBox, 0.01)
            << c.start << " " << c.end << " " << c.clockwise;
    }
}

TEST(CGContextPath, LinesNeedACurrentPointAndPaintingUsesThePathUp)
{
    TestBitmap bitmap(10, 10);
    // There is no current point yet, so the line adds nothing.
    CGContextAddLineToPoint(bitmap.context(), 5, 5);
    EXPECT_TRUE(CGContextIsPathEmpty(bitmap.context()));
    CGContextMoveToPoint(bitmap.context(), 0, 0);
    CGContextAddLineToPoint(bitmap.context(), 10, 0);
    CGContextAddLineToPoint(bitmap.context(), 10, 10);
    CGContextClosePath(bitmap.context());
    ExpectPoint(CGContextGetPathCurrentPoint(bitmap.context()), 0, 0, "closing returns to the start");
    // The triangle (0,0), (10,0), (10,10) holds the points below the diagonal: (8,2) is inside and
    // (2,8) is not.
    EXPECT_TRUE(CGContextPathContainsPoint(bitmap.context(), CGPointMake(8, 2), kCGPathFill));
    EXPECT_FALSE(CGContextPathContainsPoint(bitmap.context(), CGPointMake(2, 8), kCGPathFill));
    CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
    CGContextFillPath(bitmap.context());
    EXPECT_TRUE(CGContextIsPathEmpty(bitmap.context()));
    EXPECT_EQ(bitmap.At(8, 1), kRed);
    EXPECT_EQ(bitmap.At(1, 8), kClear);
}

TEST(CGContextPath, StrokesFollowTheUserSpaceLineWidth)
{
    TestBitmap bitmap(20, 20);
    CGContextScaleCTM(bitmap.context(), 2, 2);
    // A width of 2 under the 2× scale is 4 device pixels, centred on y 10: rows 8..11.
    CGContextSetLineWidth(bitmap.context(), 2);
    CGContextSetRGBStrokeColor(bitmap.context(), 0, 0, 1, 1);
    CGContextMoveToPoint(bitmap.context(), 0, 5);
    CGContextAddLineToPoint(bitmap.context(), 10, 5);
    CGContextStrokePath(bitmap.context());
    // A line 4 device pixels wide centred on y = 10.
    for (int y : {8, 9, 10, 11})
        EXPECT_EQ(bitmap.At(5, y), kBlue) << y;
    EXPECT_EQ(bitmap.At(5, 7), kClear);
    EXPECT_EQ(bitmap.At(5, 12), kClear);
}

TEST(CGPath, ObjectsAddedToTheContextThroughTheCTM)
{
    CFRef<CGMutablePathRef> path(CGPathCreateMutable());
    const CGAffineTransform shift = CGAffineTransformMakeTranslation(1, 0);
    // The transform moves the rectangle to (1, 0, 2, 2) as it is added, and CGPathIsRect reports
    // it with the shift already applied.
    CGPathAddRect(path, &shift, CGRectMake(0, 0, 2, 2));
    CGRect rect;
    EXPECT_TRUE(CGPathIsRect(path, &rect));
    EXPECT_TRUE(CGRectEqualToRect(rect, CGRectMake(1, 0, 2, 2)));
    EXPECT_TRUE(CGPathContainsPoint(path, nullptr, CGPointMake(2, 1), false));
    TestBitmap bitmap(8, 8);
    CGContextScaleCTM(bitmap.context(), 2, 2);
    // The path is added through the 2× CTM, so it fills device x 2..5 and y 0..3.
    CGContextAddPath(bitmap.context(), path);
    CGContextSetRGBFillColor(bitmap.context(), 0, 1, 0, 1);
    CGContextFillPath(bitmap.context());
    EXPECT_EQ(bitmap.At(2, 0), kGreen);
    EXPECT_EQ(bitmap.At(5, 3), kGreen);
    EXPECT_EQ(bitmap.At(1, 0), kClear);
    EXPECT_EQ(bitmap.At(6, 0), kClear);
}

TEST(CGContextClearRect, ThroughAMaskClearsAsMuchAsTheMaskLets)
{
    // White lets the clear through in full at pixel 0, and black keeps pixel 1 green.
    const UInt8 samples[] = {255, 0};
    CFRef<CGDataProviderRef> provider(CGDataProviderCreateWithData(nullptr, samples, sizeof samples, nullptr));
    CFRef<CGColorSpaceRef> gray(CGColorSpaceCreateDeviceGray());
    CFRef<CGImageRef> mask(
        CGImageCreate(2, 1, 8, 8, 2, gray, kCGImageAlphaNone, provider, nullptr, false, kCGRenderingIntentDefault));
    TestBitmap bitmap(2, 1);
    bitmap.Fill(0, 1, 0, 1);
    CGContextSetInterpolationQuality(bitmap.context(), kCGInterpolationNone);
    CGContextClipToMask(bitmap.context(), CGRectMake(0, 0, 2, 1), mask);
    CGContextClearRect(bitmap.context(), CGRectMake(0, 0, 2, 1));
    EXPECT_EQ(bitmap.At(0, 0), kClear);
    EXPECT_EQ(bitmap.At(1, 0), kGreen);
}

TEST(CGContextBlendMode, SeparableModesMixWithWhatIsThere)
{
    struct Case {
        CGBlendMode mode;
        RGBA expected;
    };
    // A grey of 0.5 drawn over opaque (1, 0.5, 0).
    const Case cases[] = {
        {kCGBlendModeNormal, {128, 128, 128, 255}},  {kCGBlendModeMultiply, {128, 64, 0, 255}},
        {kCGBlendModeScreen, {255, 191, 128, 255}},  {kCGBlendModeDarken, {128, 128, 0, 255}},
        {kCGBlendModeLighten, {255, 128, 128, 255}}, {kCGBlendModeDifference, {127, 0, 128, 255}},
        {kCGBlendModeCopy, {128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        TestBitmap bitmap(1, 1);
        bitmap.Fill(1, 0.5f, 0, 1);
        CGContextSetBlendMode(bitmap.context(), c.mode);
        CGContextSetGrayFillColor(bitmap.context(), 0.5f, 1);
        CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 1, 1));
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(bitmap.At(0, 0)[i], c.expected[i], 1) << "mode " << c.mode << ", channel " << i;
    }
}

TEST(CGContextQt, ViewContextsStartFlipped)
{
    QImage pixels(4, 4, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    // The second argument asks for a flipped context: a CTM of (1, 0, 0, −1, 0, 4) puts the user
    // origin at the top-left of the 4-row image.
    CFRef<CGContextRef> context(CGContextCreateWithQImage(&pixels, true));
    EXPECT_TRUE(CGAffineTransformEqualToTransform(CGContextGetCTM(context), CGAffineTransformMake(1, 0, 0, -1, 0, 4)));
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(pixels.pixelColor(0, 0), QColor(Qt::red)) << "the origin at the top-left";
    CFRef<CGImageRef> corners = CornerImage();
    // User y grows downward here, so the image's top row, red and green, lands at the larger y: Qt
    // row 3, with its bottom row, blue, at row 2.
    CGContextDrawImage(context, CGRectMake(2, 2, 2, 2), corners);
    EXPECT_EQ(pixels.pixelColor(2, 3), QColor(Qt::red)) << "upside down, as on the platform";
    EXPECT_EQ(pixels.pixelColor(2, 2), QColor(Qt::blue));
}
