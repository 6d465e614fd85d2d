/*
 * Checks encoding and decoding of CGImages through image sources and destinations, and the
 * building of CGImages from raw bytes. Round trips through PNG and TIFF, in memory and through a
 * file URL, must keep every pixel, and sources must name a format from its bytes alone. Failing
 * input (unknown bytes, empty data, unknown types, destinations with nothing added, too few bytes,
 * row sizes that overflow) must give no object. Raw-byte cases check the pixel layouts, how native
 * layouts are kept, sub-rectangles, copies and retain counts. Encode and Decode wrap a
 * single-image destination and source and return an empty reference on any failure.
 */
#include <CFTestSupport.h>
#include <CoreGraphics/CGImageQt.h>
#include <ImageIO/ImageIO.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QImage Checkerboard()
{
    // Straight, not premultiplied, alpha, so the round trips must keep colour exactly at partial
    // alpha.
    QImage image(7, 5, QImage::Format_RGBA8888);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixelColor(x, y, QColor(x * 30, y * 50, 200, (x + y) % 2 ? 255 : 64));
    return image;
}

}  // namespace

TEST(CGImageIO, PNGRoundTripKeepsEveryPixel)
{
    CFRef<CGImageRef> image(CGImageCreateWithQImage(Checkerboard()));
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image), 7u);
    EXPECT_EQ(CGImageGetHeight(image), 5u);

    // Empty mutable data that the destination fills when it is finalized.
    CFRef<CFMutableDataRef> png(CFDataCreateMutable(nullptr, 0));
    // One image, in PNG, with no options.
    CFRef<CGImageDestinationRef> destination(CGImageDestinationCreateWithData(png, CFSTR("public.png"), 1, nullptr));
    ASSERT_TRUE(destination);
    CGImageDestinationAddImage(destination, image, nullptr);
    ASSERT_TRUE(CGImageDestinationFinalize(destination));
    // In the PNG signature, bytes 1 to 3 read "PNG", so this checks that PNG data was actually
    // written.
    EXPECT_EQ(BytesOf(png).substr(1, 3), "PNG");

    CFRef<CGImageSourceRef> source(CGImageSourceCreateWithData(png, nullptr));
    ASSERT_TRUE(source);
    // The type is found from the data, not passed in.
    EXPECT_EQ(UTF8Of(CGImageSourceGetType(source)), "public.png");
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);
    CFRef<CGImageRef> decoded(CGImageSourceCreateImageAtIndex(source, 0, nullptr));
    ASSERT_TRUE(decoded);
    const QImage original = Checkerboard();
    // Converting to the original's format lets pixel() compare like with like, including the
    // pixels with alpha 64.
    const QImage back = CGImageGetQImage(decoded).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(back.size(), original.size());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(back.pixel(x, y), original.pixel(x, y)) << x << "," << y;
    // The source holds one image, so index 3 is out of range and gives null.
    EXPECT_FALSE(CFRef<CGImageRef>(CGImageSourceCreateImageAtIndex(source, 3, nullptr)));
}

// Each format is known by its bytes, whichever way it is told apart.
TEST(CGImageIO, EachFormatIsKnownByItsBytes)
{
    struct Case {
        // The format name Qt's save() takes, paired with the type the source is expected to
        // report.
        const char* qtName;
        const char* type;
    };
    const Case cases[] = {
        {"PNG", "public.png"}, {"JPEG", "public.jpeg"}, {"BMP", "com.microsoft.bmp"}, {"TIFF", "public.tiff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qtName);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // RGB32 drops alpha so that all four formats, JPEG and BMP included, can store the image.
        ASSERT_TRUE(Checkerboard().convertToFormat(QImage::Format_RGB32).save(&buffer, c.qtName));
        CFRef<CFDataRef> data(
            CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.constData()), CFIndex(bytes.size())));
        CFRef<CGImageSourceRef> source(CGImageSourceCreateWithData(data, nullptr));
        ASSERT_TRUE(source);
        EXPECT_EQ(UTF8Of(CGImageSourceGetType(source)), c.type);
        CFRef<CGImageRef> decoded(CGImageSourceCreateImageAtIndex(source, 0, nullptr));
        ASSERT_TRUE(decoded);
        // Only the size is checked, since JPEG is lossy and the pixels need not match.
        EXPECT_EQ(CGImageGetWidth(decoded), 7u);
    }
    // A PNG's signature alone names a PNG that cannot be read.
    CFRef<CFDataRef> signature(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("\x89PNG\r\n\x1a\n"), 8));
    CFRef<CGImageSourceRef> source(CGImageSourceCreateWithData(signature, nullptr));
    ASSERT_TRUE(source);
    // The source is created from the signature alone, but no image can be decoded from it.
    EXPECT_FALSE(CFRef<CGImageRef>(CGImageSourceCreateImageAtIndex(source, 0, nullptr)));
}

TEST(CGImageIO, DataThatIsNotAnImage)
{
    auto notAnImage = MakeData("this is not a picture");
    // Bytes that match no known format give no source at all.
    EXPECT_FALSE(CFRef<CGImageSourceRef>(CGImageSourceCreateWithData(notAnImage, nullptr)));
    auto empty = MakeData("");
    EXPECT_FALSE(CFRef<CGImageSourceRef>(CGImageSourceCreateWithData(empty, nullptr)));
    CFRef<CFMutableDataRef> out(CFDataCreateMutable(nullptr, 0));
    EXPECT_FALSE(
        CFRef<CGImageDestinationRef>(CGImageDestinationCreateWithData(out, CFSTR("public.unknown"), 1, nullptr)));
    CFRef<CGImageDestinationRef> nothingAdded(CGImageDestinationCreateWithData(out, CFSTR("public.png"), 1, nullptr));
    EXPECT_FALSE(CGImageDestinationFinalize(nothingAdded));
    EXPECT_EQ(CFDataGetLength(out), 0);
}

namespace {

CFRef<CFDataRef> Encode(CGImageRef image, const char* type)
{
    CFRef<CFMutableDataRef> data(CFDataCreateMutable(nullptr, 0));
    CFRef<CGImageDestinationRef> destination(CGImageDestinationCreateWithData(data, CFSTR(type), 1, nullptr));
    // An empty reference stands for failure, so callers can test one value.
    if (!destination)
        return CFRef<CFDataRef>();
    CGImageDestinationAddImage(destination, image, nullptr);
    if (!CGImageDestinationFinalize(destination))
        return CFRef<CFDataRef>();
    // release() hands the retain the mutable data holds to the returned CFDataRef, avoiding an
    // extra retain and release.
    return CFRef<CFDataRef>(data.release());
}

CFRef<CGImageRef> Decode(CFDataRef data)
{
    CFRef<CGImageSourceRef> source(CGImageSourceCreateWithData(data, nullptr));
    // A null source yields a null image rather than passing null on to
    // CGImageSourceCreateImageAtIndex.
    return CFRef<CGImageRef>(source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr);
}

// Every premultiplied value a pixel can hold: alpha across, colour down.
CFRef<CGImageRef> AllPremultipliedPixels()
{
    // Alpha runs along x and the colour value down y, so all 65536 pairs appear once.
    QImage pixels(256, 256, QImage::Format_RGBA8888_Premultiplied);
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int value = 0; value < 256; ++value) {
            // Clamping the colour to alpha keeps every pixel valid premultiplied (no channel above
            // alpha): alpha 100 with value 200 gives (100, 0, 50, 100).
            const int v = std::min(value, alpha);
            uchar* p = pixels.scanLine(value) + alpha * 4;
            // Red plus green always equals alpha, and blue is half of red, so the three channels
            // differ from each other.
            p[0] = uchar(v), p[1] = uchar(alpha - v), p[2] = uchar(v / 2), p[3] = uchar(alpha);
        }
    return CFRef<CGImageRef>(CGImageCreateWithQImage(pixels));
}

}  // namespace

TEST(CGImageIO, RoundTripsKeepEveryPremultipliedPixel)
{
    CFRef<CGImageRef> original = AllPremultipliedPixels();
    // Only the lossless formats; both must return the premultiplied bytes exactly.
    for (const char* type : {"public.png", "public.tiff"}) {
        CFRef<CFDataRef> data = Encode(original, type);
        ASSERT_TRUE(data) << type;
        CFRef<CGImageRef> back = Decode(data);
        ASSERT_TRUE(back) << type;
        const QImage want = CGImageGetQImage(original);
        // Converting back to premultiplied RGBA8888 makes the bytes directly comparable with the
        // original.
        const QImage got = CGImageGetQImage(back).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        int differing = 0;
        for (int y = 0; y < 256; ++y)
            differing += std::memcmp(want.constScanLine(y), got.constScanLine(y), 256 * 4) != 0;
        EXPECT_EQ(differing, 0) << type;
    }
}

TEST(CGImageIO, FilesThroughURLs)
{
    // Falls back to /tmp when TMPDIR is not set.
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/corners.tiff";
    CFRef<CFStringRef> pathString(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                          CFIndex(path.size()), kCFStringEncodingUTF8, false));
    // A POSIX-style path that names a file, not a directory.
    CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, pathString, kCFURLPOSIXPathStyle, false));
    CFRef<CGImageRef> image(CGImageCreateWithQImage(Checkerboard()));
    CFRef<CGImageDestinationRef> destination(CGImageDestinationCreateWithURL(url, CFSTR("public.tiff"), 1, nullptr));
    ASSERT_TRUE(destination);
    CGImageDestinationAddImage(destination, image, nullptr);
    ASSERT_TRUE(CGImageDestinationFinalize(destination));
    CFRef<CGImageSourceRef> source(CGImageSourceCreateWithURL(url, nullptr));
    ASSERT_TRUE(source);
    EXPECT_EQ(UTF8Of(CGImageSourceGetType(source)), "public.tiff");
    CFRef<CGImageRef> back(CGImageSourceCreateImageAtIndex(source, 0, nullptr));
    // TIFF keeps colour premultiplied (associated alpha).
    EXPECT_EQ(CGImageGetQImage(back).convertToFormat(QImage::Format_RGBA8888_Premultiplied),
              Checkerboard().convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    // TIFF has pages: an index past what an int holds must not wrap round to the first.
    EXPECT_FALSE(CFRef<CGImageRef>(CGImageSourceCreateImageAtIndex(source, size_t{1} << 32, nullptr)));
    // With the file removed, no source can be made from the URL.
    std::remove(path.c_str());
    EXPECT_FALSE(CFRef<CGImageSourceRef>(CGImageSourceCreateWithURL(url, nullptr)));
}

TEST(CGImage, MadeFromBytesOfEveryLayout)
{
    CFRef<CGColorSpaceRef> rgb(CGColorSpaceCreateDeviceRGB());
    CFRef<CGColorSpaceRef> gray(CGColorSpaceCreateDeviceGray());
    // One pixel of (red 200, green 100, blue 50, alpha 255) in each layout.
    struct Case {
        const char* name;
        CGColorSpaceRef space;
        size_t bitsPerPixel;
        CGBitmapInfo info;
        std::vector<UInt8> bytes;
        QColor expected;
    };
    const Case cases[] = {
        {"RGBA", rgb, 32, kCGImageAlphaPremultipliedLast, {200, 100, 50, 255}, QColor(200, 100, 50)},
        {"straight RGBA", rgb, 32, kCGImageAlphaLast, {200, 100, 50, 255}, QColor(200, 100, 50)},
        {"ARGB", rgb, 32, kCGImageAlphaPremultipliedFirst, {255, 200, 100, 50}, QColor(200, 100, 50)},
        {"BGRA",
         rgb,
         32,
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
         {50, 100, 200, 255},
         QColor(200, 100, 50)},
        {"ABGR",
         rgb,
         32,
         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little,
         {255, 50, 100, 200},
         QColor(200, 100, 50)},
        {"RGBX", rgb, 32, kCGImageAlphaNoneSkipLast, {200, 100, 50, 7}, QColor(200, 100, 50)},
        {"RGB", rgb, 24, kCGImageAlphaNone, {200, 100, 50}, QColor(200, 100, 50)},
        {"grey", gray, 8, kCGImageAlphaNone, {100}, QColor(100, 100, 100)},
    };
    for (const Case& c : cases) {
        CFRef<CGDataProviderRef> provider(
            CGDataProviderCreateWithData(nullptr, c.bytes.data(), c.bytes.size(), nullptr));
        // One pixel, so bytes per row equals the byte count: 4, 3 or 1.
        CFRef<CGImageRef> image(CGImageCreate(1, 1, 8, c.bitsPerPixel, c.bytes.size(), c.space, c.info, provider,
                                              nullptr, true, kCGRenderingIntentDefault));
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(CGImageGetQImage(image).pixelColor(0, 0), c.expected) << c.name;
        EXPECT_EQ(CGImageGetBitsPerComponent(image), 8u) << c.name;
    }
    const UInt8 tooFew[3] = {1, 2, 3};
    CFRef<CGDataProviderRef> shortProvider(CGDataProviderCreateWithData(nullptr, tooFew, 3, nullptr));
    // A 1 by 1 image of 32 bits needs 4 bytes, but the provider holds 3, so no image is made.
    EXPECT_FALSE(CFRef<CGImageRef>(CGImageCreate(1, 1, 8, 32, 4, rgb, kCGImageAlphaPremultipliedLast, shortProvider,
                                                 nullptr, true, kCGRenderingIntentDefault)));
}

// Bytes in a layout Qt draws natively are kept as they are, not turned
// into another byte order: what is read back (the bitmap info, the row
// size, the provider's bytes) describes exactly the bytes that were given,
// short of the padding at the end of each row.
TEST(CGImage, BytesOfANativeLayoutAreKeptAsGiven)
{
    CFRef<CGColorSpaceRef> rgb(CGColorSpaceCreateDeviceRGB());
    // Each with the Qt layout that holds its bytes as they are (on this
    // little-endian host, BGRA in memory is Qt's ARGB32).
    const struct {
        CGBitmapInfo info;
        QImage::Format format;
    } layouts[] = {
        {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, QImage::Format_ARGB32_Premultiplied},
        {kCGImageAlphaPremultipliedLast, QImage::Format_RGBA8888_Premultiplied},
        {kCGImageAlphaFirst | kCGBitmapByteOrder32Little, QImage::Format_ARGB32},
        {kCGImageAlphaLast, QImage::Format_RGBA8888},
    };
    // Two rows of two pixels, each row padded to 12 bytes.
    const std::vector<UInt8> bytes = {10, 20, 30, 40, 50, 60, 70, 80, 0xEE, 0xEE, 0xEE, 0xEE,
                                      1,  2,  3,  4,  5,  6,  7,  8,  0xEE, 0xEE, 0xEE, 0xEE};
    for (const auto& [info, format] : layouts) {
        SCOPED_TRACE(info);
        CFRef<CGDataProviderRef> provider(CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr));
        CFRef<CGImageRef> image(
            CGImageCreate(2, 2, 8, 32, 12, rgb, info, provider, nullptr, true, kCGRenderingIntentDefault));
        ASSERT_TRUE(image);
        EXPECT_EQ(CGImageGetQImage(image).format(), format) << "drawn as it is, not converted on every draw";
        EXPECT_EQ(CGImageGetBitmapInfo(image), info);
        EXPECT_EQ(CGImageGetBitsPerPixel(image), 32u);
        // The row size read back is 2 pixels * 4 = 8 bytes, with the padding left out.
        ASSERT_EQ(CGImageGetBytesPerRow(image), 8u);
        CFRef<CFDataRef> back(CGDataProviderCopyData(CGImageGetDataProvider(image)));
        // 2 rows of 8 bytes.
        ASSERT_EQ(CFDataGetLength(back), 16);
        EXPECT_EQ(std::memcmp(CFDataGetBytePtr(back), bytes.data(), 8), 0);
        // The second row is compared with the given bytes from offset 12, past the first row's
        // padding.
        EXPECT_EQ(std::memcmp(CFDataGetBytePtr(back) + 8, bytes.data() + 12, 8), 0);
    }
}

// Row sizes whose product with the height wraps around: the few bytes
// given must not pass for a raster whose later rows lie far beyond them.
TEST(CGImage, RowSizesThatOverflowAreRefused)
{
    CFRef<CGColorSpaceRef> rgb(CGColorSpaceCreateDeviceRGB());
    CFRef<CGColorSpaceRef> gray(CGColorSpaceCreateDeviceGray());
    const UInt8 bytes[8] = {200, 100, 50, 255, 200, 100, 50, 255};
    // 8 bytes: enough for two RGBA pixels.
    CFRef<CGDataProviderRef> provider(CGDataProviderCreateWithData(nullptr, bytes, sizeof bytes, nullptr));
    const size_t half = size_t(1) << (sizeof(size_t) * 8 - 1);  // twice this is 0
    struct Case {
        const char* name;
        CGColorSpaceRef space;
        size_t bitsPerPixel;
        CGBitmapInfo info;
    };
    const Case cases[] = {
        {"RGBA", rgb, 32, kCGImageAlphaPremultipliedLast},
        {"RGB", rgb, 24, kCGImageAlphaNone},
        {"grey", gray, 8, kCGImageAlphaNone},
        {"grey with alpha", gray, 16, kCGImageAlphaLast},
    };
    for (const Case& c : cases) {
        // A 1 by 3 image with that row size is refused for every layout, whatever the pixel size.
        EXPECT_FALSE(CFRef<CGImageRef>(CGImageCreate(1, 3, 8, c.bitsPerPixel, half, c.space, c.info, provider, nullptr,
                                                     true, kCGRenderingIntentDefault)))
            << c.name;
    }
    // The same holds for 8-bit and 1-bit masks.
    EXPECT_FALSE(CFRef<CGImageRef>(CGImageMaskCreate(1, 3, 8, 8, half, provider, nullptr, true)));
    EXPECT_FALSE(CFRef<CGImageRef>(CGImageMaskCreate(1, 3, 1, 1, half, provider, nullptr, true)));
    // The same figures without the wrap still make images.
    EXPECT_TRUE(CFRef<CGImageRef>(CGImageCreate(1, 2, 8, 32, 4, rgb, kCGImageAlphaPremultipliedLast, provider, nullptr,
                                                true, kCGRenderingIntentDefault)));
    // Three rows of 2 bytes need 6 of the 8 bytes.
    EXPECT_TRUE(CFRef<CGImageRef>(CGImageMaskCreate(1, 3, 1, 1, 2, provider, nullptr, true)));
}

TEST(CGImage, PartsCopiesAndReferenceCounts)
{
    CFRef<CGImageRef> image(CGImageCreateWithQImage(Checkerboard()));
    EXPECT_EQ(CFGetTypeID(image), CGImageGetTypeID());
    CFRetain(image);
    // The CFRef holds one reference and CFRetain adds a second; CFRelease takes it back, so the
    // CFRef's own release still ends the image.
    EXPECT_EQ(CFGetRetainCount(image), 2);
    CFRelease(image);
    EXPECT_EQ(CFGetRetainCount(image), 1);

    // Counted from the top-left corner, cut to the image, made integral.
    struct Case {
        CGRect rect;
        int x, y, width, height;
    };
    // (5, 3, 10, 10) is cut at the 7 by 5 image's edges to 2 by 2; (0.5, 0.5, 1, 1) widens outward
    // to whole pixels, (0, 0, 2, 2).
    for (const Case& c : {Case{{{1, 1}, {2, 3}}, 1, 1, 2, 3}, Case{{{5, 3}, {10, 10}}, 5, 3, 2, 2},
                          Case{{{0.5f, 0.5f}, {1, 1}}, 0, 0, 2, 2}}) {
        CFRef<CGImageRef> part(CGImageCreateWithImageInRect(image, c.rect));
        ASSERT_TRUE(part);
        EXPECT_EQ(CGImageGetQImage(part), Checkerboard().copy(c.x, c.y, c.width, c.height));
    }
    // The rectangle starts at x = 7, the image's right edge, so nothing of it lies inside and no
    // image is made.
    EXPECT_FALSE(CFRef<CGImageRef>(CGImageCreateWithImageInRect(image, CGRectMake(7, 0, 3, 3))));

    CFRef<CGImageRef> copy(CGImageCreateCopy(image));
    EXPECT_NE(copy.get(), image.get());
    // A distinct object that still compares equal to the image.
    EXPECT_TRUE(CFEqual(copy, image));
    CFRef<CFDataRef> bytes(CGDataProviderCopyData(CGImageGetDataProvider(image)));
    // The provider's data covers all 5 rows at the reported row size.
    EXPECT_EQ(CFDataGetLength(bytes), CFIndex(CGImageGetBytesPerRow(image) * 5));
}
