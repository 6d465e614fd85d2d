/*
 * Checks a packer that stores images of 32-bit pixels as runs, and the resting scheme that packs
 * idle CGImages and unpacks them when their pixels are asked for. Generated images
 * (single-coloured rows broken by short noisy stretches, one colour throughout, noise, padded
 * rows) go through Pack and Unpack and must come back with the same pixels, format and row length.
 * The fixture shortens the rest delay for each test and restores the previous one afterwards. An
 * image is packed only after CGImageLetRest, either by an explicit CGImagePackRestingImages pass
 * or once its rest delay runs out in a running event loop.
 */
#include <CFTestSupport.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImagePacking.h>
#include <CoreGraphics/CGImageQt.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bands of one colour per row (as a card's body is) broken by short
// stretches of other pixels (its words), transparent edges included.
QImage FaceLike(int width, int height, QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(width, height, format);
    // A fixed seed makes every call with the same arguments give the same pixels, which later
    // tests rely on when they build an image twice and compare.
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // Each row gets its own body colour, with the top byte forced to at least 0xF0.
        const uint32_t body = 0xF0000000U | uint32_t(y * 2654435761U >> 8);
        for (int x = 0; x < width; ++x) {
            // The seed advances at every pixel, not only at word pixels, so each pixel's value
            // depends on its position in the image.
            seed = seed * 1103515245U + 12345U;
            // Words appear only in rows 7 to 15 of every 20 and strictly between columns width/8
            // and width/2 (41 to 161 for width 324), and there only when the seed's top four bits
            // are below 9.
            const bool word = (y % 20) > 6 && (y % 20) < 16 && x > width / 8 && x < width / 2 && (seed >> 28) < 9;
            // Column 0 and the last column are zero, so every row's body run is cut off before
            // each edge.
            row[x] = x == 0 || x == width - 1 ? 0 : word ? seed : body;
        }
    }
    return image;
}

QImage Uniform(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0x80402010U);
    return image;
}

// Every pixel different from the one before it: nothing to pack.
QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = uint32_t(x * 7919 + y * 104729) | 0xFF000000U;
    }
    return image;
}

// The same rows of pixels at a longer row length, as a bitmap context lays
// them out.
QImage Padded(const QImage& image, qsizetype extraBytes, std::vector<uchar>& storage)
{
    // For a 100-pixel ARGB32 image with 12 extra bytes the row length is 400 + 12 = 412.
    const qsizetype stride = image.bytesPerLine() + extraBytes;
    // The padding keeps the 0xAB fill, because only width * 4 bytes of each row are copied over
    // it.
    storage.assign(size_t(stride) * size_t(image.height()), 0xAB);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(storage.data() + y * stride, image.constScanLine(y), size_t(image.width()) * 4);
    // This QImage constructor wraps the caller's buffer without copying, so `storage` must outlive
    // the returned image.
    return QImage(storage.data(), image.width(), image.height(), stride, image.format());
}

bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

}  // namespace

TEST(ImagePacking, EveryPixelComesBackInItsLayout)
{
    // Declared before `cases` so that it outlives the padded case's image, which points into it.
    std::vector<uchar> storage;
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"a card's face, large enough for big blocks", FaceLike(324, 1085)},
        {"a small face", FaceLike(40, 30)},
        {"three pixels wide, one run a row", Uniform(3, 9)},
        {"rows that end in a run",
         [] {
             QImage image = Uniform(9, 4);
             for (int y = 0; y < 4; ++y)
                 image.setPixel(y, y, 0xFF00FF00U);
             return image;
         }()},
        {"one colour throughout", Uniform(64, 64)},
        {"opaque layout", FaceLike(100, 40, QImage::Format_RGB32)},
        {"byte-ordered layout", FaceLike(100, 40, QImage::Format_RGBA8888_Premultiplied)},
        {"rows with padding", Padded(FaceLike(100, 40), 12, storage)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<ImagePacking::PackedImage> packed = ImagePacking::Pack(row.image);
        ASSERT_NE(packed, nullptr);
        // The packed words may take at most three quarters of the raw pixel bytes: for the 3 by 9
        // case, 27 pixels * 3 = 81 bytes, so at most 20 words.
        EXPECT_LE(packed->words.size() * 4, size_t(row.image.width()) * size_t(row.image.height()) * 3);
        const QImage back = ImagePacking::Unpack(*packed);
        EXPECT_TRUE(SamePixels(back, row.image));
        // Unpacking must restore the stride as well, 412 bytes for the padded case, not only the
        // pixels.
        EXPECT_EQ(back.bytesPerLine(), row.image.bytesPerLine());
    }
}

TEST(ImagePacking, WhatWouldNotPackSmallIsLeft)
{
    // A null result means Pack declined the image, which the callers treat as "leave it unpacked".
    EXPECT_EQ(ImagePacking::Pack(Noise(200, 50)), nullptr);
    EXPECT_EQ(ImagePacking::Pack(QImage()), nullptr);
    // A row of one or two pixels is no shorter written as a run.
    EXPECT_EQ(ImagePacking::Pack(Uniform(1, 50)), nullptr);
    EXPECT_EQ(ImagePacking::Pack(Uniform(2, 50)), nullptr);
    QImage grey(40, 40, QImage::Format_Grayscale8);
    grey.fill(0);
    // Every pixel is the same here, so the refusal is down to the 8-bit format, not the content.
    EXPECT_EQ(ImagePacking::Pack(grey), nullptr) << "only images of 32-bit pixels pack";
}

namespace {

// Resting images with a quick rest for the timer's tests, and the delay
// put back after.
class ImageRest : public testing::Test {
protected:
    // CGImageSetRestDelay returns the previous delay in seconds, and TearDown puts it back.
    void SetUp() override { savedDelay_ = CGImageSetRestDelay(0.05); }
    void TearDown() override { CGImageSetRestDelay(savedDelay_); }

    // Runs the application's events for `milliseconds`.
    static void RunEvents(int milliseconds)
    {
        QEventLoop loop;
        // The timer quits the loop, so exec() processes events, rest timers included, for about
        // the given time; this needs a QCoreApplication to exist.
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    double savedDelay_ = 0;
};

// What drawing `image` into a bitmap a little larger than it gives: at a
// whole-pixel offset, or flipped as views draw, through a clip.
QImage Drawn(CGImageRef image, bool flipped, CGRect clip)
{
    // Twenty pixels larger each way leaves a margin of backdrop around the image, which is drawn
    // at (7, 5).
    const size_t width = CGImageGetWidth(image) + 20, height = CGImageGetHeight(image) + 20;
    // An opaque backdrop makes any pixel drawn outside the image or the clip show up as a
    // difference.
    std::vector<uint32_t> pixels(width * height, 0xFF102030U);
    CFRef<CGColorSpaceRef> space(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
    // Alpha first, 32-bit little-endian matches QImage's ARGB32_Premultiplied layout in memory on
    // a little-endian host, so the buffer can be read back directly.
    CFRef<CGContextRef> context(CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space,
                                                      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
    if (flipped) {
        CGContextTranslateCTM(context, 0, CGFloat(height));
        // Together with the translation this maps y to height - y, the way views draw.
        CGContextScaleCTM(context, 1, -1);
    }
    // The clip is given in the flipped coordinates when `flipped` is set.
    CGContextClipToRect(context, clip);
    CGContextDrawImage(context, CGRectMake(7, 5, CGFloat(CGImageGetWidth(image)), CGFloat(CGImageGetHeight(image))),
                       image);
    // copy() detaches the result from `pixels`, which is destroyed on return.
    return QImage(reinterpret_cast<const uchar*>(pixels.data()), int(width), int(height),
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
}

}  // namespace

TEST_F(ImageRest, APackedImageDrawsAndAnswersAsBeforeAndUnpacksOnlyWhenItsPixelsAreAskedFor)
{
    const QImage original = FaceLike(324, 1085);
    // A deep copy, so the CGImage does not share its pixel data with `original`, which is compared
    // against later.
    CFRef<CGImageRef> image(CGImageCreateWithQImage(original.copy()));
    const struct {
        const char* name;
        bool flipped;
        CGRect clip;
    } draws[] = {
        {"whole", false, CGRectInfinite},
        {"flipped", true, CGRectInfinite},
        {"clipped to a few rows across two bands", false, CGRectMake(0, 300.5, 200, 97)},
        {"flipped and clipped", true, CGRectMake(50, 1000, 400, 300)},
    };
    std::vector<QImage> before;
    for (const auto& draw : draws)
        before.push_back(Drawn(image, draw.flipped, draw.clip));
    CGImageLetRest(image);
    // Packs every image let rest now, without waiting for the delay.
    CGImagePackRestingImages();
    ASSERT_TRUE(CGImageIsPacked(image));
    // Drawn, it draws what it drew before, and stays packed.
    for (size_t index = 0; index < std::size(draws); ++index) {
        SCOPED_TRACE(draws[index].name);
        EXPECT_TRUE(SamePixels(Drawn(image, draws[index].flipped, draws[index].clip), before[index]));
        EXPECT_TRUE(CGImageIsPacked(image));
    }
    // Its measures are known without unpacking.
    EXPECT_EQ(CGImageGetWidth(image), 324u);
    EXPECT_EQ(CGImageGetHeight(image), 1085u);
    // 324 pixels * 4 bytes = 1296 bytes per row.
    EXPECT_EQ(CGImageGetBytesPerRow(image), 324u * 4);
    EXPECT_TRUE(CGImageIsPacked(image));
    // Asked for, its pixels are unpacked; while someone holds them it is
    // not packed again.
    {
        // While this QImage is alive it keeps the pixels unpacked, so the packing pass below must
        // skip the image.
        const QImage held = CGImageGetQImage(image);
        EXPECT_FALSE(CGImageIsPacked(image));
        EXPECT_TRUE(SamePixels(held, original));
        CGImagePackRestingImages();
        EXPECT_FALSE(CGImageIsPacked(image));
    }
    // `held` is gone at the end of the block, so this pass can pack the image again.
    CGImagePackRestingImages();
    EXPECT_TRUE(CGImageIsPacked(image));
    // Its bytes are the pixels as they were.
    const std::span<const UInt8> bytes = CGDataProviderGetBytes(CGImageGetDataProvider(image));
    // 1296 bytes * 1085 rows, the same as the QImage's size.
    ASSERT_EQ(bytes.size(), size_t(original.sizeInBytes()));
    EXPECT_EQ(std::memcmp(bytes.data(), original.constBits(), bytes.size()), 0);
}

TEST_F(ImageRest, OnlyImagesLetRestAndWorthPackingArePacked)
{
    // Never let rest, so it stays unpacked even though its content would pack.
    CFRef<CGImageRef> ordinary(CGImageCreateWithQImage(FaceLike(100, 100)));
    CFRef<CGImageRef> noise(CGImageCreateWithQImage(Noise(100, 100)));
    CGImageLetRest(noise);
    CGImagePackRestingImages();
    EXPECT_FALSE(CGImageIsPacked(ordinary));
    EXPECT_FALSE(CGImageIsPacked(noise));
    // A declined image keeps its pixels unchanged.
    EXPECT_TRUE(SamePixels(CGImageGetQImage(noise), Noise(100, 100)));
}

TEST_F(ImageRest, AnImageLeftUndrawnIsPackedOnceItsRestIsOver)
{
    int argc = 1;
    char name[] = "ImageRest";
    char* argv[] = {name, nullptr};
    // Timers and the event loop in RunEvents need an application object; argc and argv must
    // outlive it, and they do as locals of the same scope.
    const QCoreApplication application(argc, argv);
    // Overrides the fixture's 0.05 s; TearDown still restores the delay saved in SetUp.
    CGImageSetRestDelay(0.3);
    CFRef<CGImageRef> drawnOften(CGImageCreateWithQImage(FaceLike(200, 300)));
    CFRef<CGImageRef> leftAlone(CGImageCreateWithQImage(FaceLike(200, 300)));
    CGImageLetRest(drawnOften);
    CGImageLetRest(leftAlone);
    // Its pixels asked for every 50 ms for twice the rest, one stays
    // unpacked throughout.
    for (int step = 0; step < 12; ++step) {
        // 12 steps of 50 ms make 600 ms, twice the 0.3 s rest, with the pixels asked for at each
        // step.
        ImageRest::RunEvents(50);
        EXPECT_FALSE(CGImageGetQImage(drawnOften).isNull());
        EXPECT_FALSE(CGImageIsPacked(drawnOften)) << "step " << step;
    }
    // Untouched for 600 ms, longer than its 0.3 s rest.
    EXPECT_TRUE(CGImageIsPacked(leftAlone));
    // 500 ms with no requests exceeds the rest, so the other image is packed as well.
    ImageRest::RunEvents(500);
    EXPECT_TRUE(CGImageIsPacked(drawnOften));
}
