#include "CGContextInternal.h"
#include "CGImagePacking.h"
#include "CGImageQt.h"

#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/LargeBlocks.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace {

// The host's 32-bit byte order: QImage's ARGB32 formats are whole 32-bit
// words, which sit in memory in this order.
constexpr CGBitmapInfo kHost32 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? kCGBitmapByteOrder32Little : kCGBitmapByteOrder32Big;

struct Layout {
    QImage::Format format;
    size_t bitsPerComponent;
    size_t bitsPerPixel;
    CGColorSpaceModel model;
    CGBitmapInfo bitmapInfo;
};

// The QImage formats an image may hold, and how they read as Core Graphics
// layouts.
constexpr Layout kLayouts[] = {
    {QImage::Format_RGBA8888_Premultiplied, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedLast},
    {QImage::Format_RGBA8888, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast},
    {QImage::Format_RGBX8888, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipLast},
    {QImage::Format_ARGB32_Premultiplied, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst | kHost32},
    {QImage::Format_ARGB32, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaFirst | kHost32},
    {QImage::Format_RGB32, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipFirst | kHost32},
    {QImage::Format_RGB888, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {QImage::Format_Grayscale8, 8, 8, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {QImage::Format_Alpha8, 8, 8, kCGColorSpaceModelUnknown, kCGImageAlphaOnly},
};

const Layout* LayoutOf(QImage::Format format)
{
    for (const Layout& layout : kLayouts)
        if (layout.format == format)
            return &layout;
    return nullptr;
}

QImage Normalized(const QImage& image)
{
    if (LayoutOf(image.format()))
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    const bool premultiplied = image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied;
    return image.convertToFormat(premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
}

CGColorSpaceRef SpaceFor(CGColorSpaceModel model)
{
    if (model == kCGColorSpaceModelRGB)
        return CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
    if (model == kCGColorSpaceModelMonochrome)
        return CGColorSpaceCreateWithName(kCGColorSpaceGenericGray);
    return nullptr;
}

// Whether an image's pixels may be packed while nobody draws them.
enum class Rest {
    kNever,     // the ordinary image, always unpacked
    kResting,   // packed once unused for kRestDelay
    kNotWorth,  // asked to rest, but it would not pack small enough
};

using RestClock = std::chrono::steady_clock;
// How long a resting image goes undrawn before its pixels are packed: long
// enough that a card dragged about, typed in or animated keeps its face
// unpacked throughout.
constexpr RestClock::duration kRestDelay = std::chrono::seconds(2);
std::atomic<RestClock::rep> restDelay{kRestDelay.count()};

RestClock::duration RestDelay()
{
    return RestClock::duration(restDelay.load());
}

void ForgetResting(const CGImageObject* object);
void ArmRestTimer();

}  // namespace

struct CGImageObject final : CFRuntimeObject {
    CGImageObject(QImage pixels, CGColorSpaceRef colorSpace, bool isMask, bool interpolate)
        : CFRuntimeObject(CGImageGetTypeID()), image(std::move(pixels)), width(image.width()), height(image.height()),
          bytesPerLine(image.bytesPerLine()), layout(*LayoutOf(image.format())), space(colorSpace), mask(isMask),
          shouldInterpolate(interpolate)
    {}
    ~CGImageObject() override
    {
        if (rest != Rest::kNever)
            ForgetResting(this);
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
    }

    bool Equals(const CFRuntimeObject& other) const override
    {
        return Pixels() == static_cast<const CGImageObject&>(other).Pixels();
    }
    CFStringRef CopyDescription() const override
    {
        return CFStringCreateWithUTF8(CFRuntimeDescriptionPrefix(this) + "{" + std::to_string(width) + " x " +
                                      std::to_string(height) + "}");
    }

    // The pixels (a shared copy), unpacked first if they rest packed; a
    // null image only when there is no memory to unpack them into.
    QImage Pixels() const
    {
        std::unique_lock lock(pixelsMutex);
        if (rest != Rest::kResting)
            return image;
        lastUse = RestClock::now();
        if (image.isNull() && packed != nullptr) {
            image = ImagePacking::Unpack(*packed);
            if (!image.isNull())
                packed.reset();
        }
        QImage pixels = image;
        lock.unlock();
        ArmRestTimer();
        return pixels;
    }

    // Packs the pixels of a resting image once they went unused long
    // enough (at once when `now` is nil) and nobody else holds them. How
    // long until they will have, when they are not yet.
    std::optional<RestClock::duration> Settle(std::optional<RestClock::time_point> now) const
    {
        std::lock_guard lock(pixelsMutex);
        if (rest != Rest::kResting || image.isNull() || !image.isDetached())
            return std::nullopt;
        if (now && *now - lastUse < RestDelay())
            return lastUse + RestDelay() - *now;
        packed = ImagePacking::Pack(image);
        if (packed == nullptr) {
            rest = Rest::kNotWorth;
            return std::nullopt;
        }
        image = QImage();
        // The converted twins are made again from the pixels when needed.
        drawable[0] = drawable[1] = QImage();
        return std::nullopt;
    }

    // Guards the pixels, their packed form, the twins and the rest state.
    mutable std::mutex pixelsMutex;
    mutable QImage image;  // null while packed
    const int width;
    const int height;
    const qsizetype bytesPerLine;
    const Layout layout;
    const CGColorSpaceRef space;  // owned; nil for masks and alpha-only images
    const bool mask;
    const bool shouldInterpolate;
    mutable Rest rest = Rest::kNever;
    mutable RestClock::time_point lastUse;
    mutable std::unique_ptr<ImagePacking::PackedImage> packed;
    // Made on first request: most images are never asked for their bytes.
    mutable std::once_flag providerOnce;
    mutable CGDataProviderRef provider = nullptr;
    // The pixels in the two layouts contexts draw in (premultiplied ARGB32
    // and RGBA), made on the first draw into a context of a layout other
    // than the image's own: Qt would otherwise convert the whole image on
    // every draw. The image never changes, so neither do they.
    mutable QImage drawable[2];
    // Whether every pixel is fully transparent, worked out on first request
    // (the empty middle of a frame's nine pieces is such an image).
    mutable std::once_flag clearOnce;
    mutable bool clear = false;
};

namespace {

// The images that may rest, and the one timer that packs those gone unused
// for kRestDelay. The timer runs only while some resting image is
// unpacked: an idle program with its faces packed wakes for nothing.
class RestingImages {
public:
    static RestingImages& Shared()
    {
        static RestingImages* shared = new RestingImages;  // never destroyed: images outlive statics
        return *shared;
    }

    void Add(const CGImageObject* object)
    {
        std::lock_guard lock(mutex_);
        images_.insert(object);
    }
    void Remove(const CGImageObject* object)
    {
        std::lock_guard lock(mutex_);
        images_.erase(object);
    }

    // Packs what is due (everything unheld when `now` is nil); the time
    // until the next image falls due, if any.
    std::optional<RestClock::duration> Settle(std::optional<RestClock::time_point> now)
    {
        std::optional<RestClock::duration> soonest;
        // Held throughout: an image being destroyed waits in Remove.
        std::lock_guard lock(mutex_);
        for (const CGImageObject* object : images_) {
            if (const auto wait = object->Settle(now))
                soonest = soonest ? std::min(*soonest, *wait) : *wait;
        }
        return soonest;
    }

    // Starts the timer if it is not running; on the application's thread,
    // where its event loop runs timers.
    void Arm()
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        if (QThread::currentThread() != application->thread()) {
            QMetaObject::invokeMethod(
                application, [] { Shared().Arm(); }, Qt::QueuedConnection);
            return;
        }
        if (timer_ == nullptr) {
            // Goes with the application.
            timer_ = new QTimer(application);
            timer_->setSingleShot(true);
            QObject::connect(timer_, &QTimer::timeout, [this] {
                if (const auto wait = Settle(RestClock::now()))
                    Start(*wait);
            });
        }
        if (!timer_->isActive())
            Start(RestDelay());
    }

private:
    void Start(RestClock::duration wait)
    {
        timer_->start(int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()) + 1);
    }

    std::mutex mutex_;
    std::unordered_set<const CGImageObject*> images_;
    QPointer<QTimer> timer_;
};

void ForgetResting(const CGImageObject* object)
{
    RestingImages::Shared().Remove(object);
}

void ArmRestTimer()
{
    RestingImages::Shared().Arm();
}

}  // namespace

namespace {

const CGImageObject* AsImage(CFTypeRef cf)
{
    if (cf == nullptr || CFRuntimeObjectOf(cf)->TypeID() != CGImageGetTypeID())
        return nullptr;
    return static_cast<const CGImageObject*>(CFRuntimeObjectOf(cf));
}

CGImageRef MakeImage(const QImage& pixels, bool mask = false, bool interpolate = true)
{
    if (pixels.isNull())
        return nullptr;
    QImage normalized = Normalized(pixels);
    CGColorSpaceRef space = mask ? nullptr : SpaceFor(LayoutOf(normalized.format())->model);
    return new CGImageObject(std::move(normalized), space, mask, interpolate);
}

// Where red, green, blue and alpha sit among the four bytes of a 32-bit
// pixel (-1: no alpha byte), and whether the colour is premultiplied.
struct ByteOrder {
    int red, green, blue, alpha;
    bool premultiplied;
    bool valid;
};

ByteOrder ByteOrderOf(CGBitmapInfo info)
{
    const UInt32 alpha = info & kCGBitmapAlphaInfoMask;
    const UInt32 order = info & kCGBitmapByteOrderMask;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big && order != kCGBitmapByteOrder32Little)
        return ByteOrder{0, 0, 0, 0, false, false};
    // In big-endian word order, "first" puts alpha in byte 0, "last" in byte 3.
    bool first = false;
    bool hasAlpha = true;
    bool premultiplied = false;
    switch (alpha) {
    case kCGImageAlphaPremultipliedFirst:
        first = true;
        premultiplied = true;
        break;
    case kCGImageAlphaFirst:
        first = true;
        break;
    case kCGImageAlphaNoneSkipFirst:
        first = true;
        hasAlpha = false;
        break;
    case kCGImageAlphaPremultipliedLast:
        premultiplied = true;
        break;
    case kCGImageAlphaLast:
        break;
    case kCGImageAlphaNoneSkipLast:
        hasAlpha = false;
        break;
    default:
        return ByteOrder{0, 0, 0, 0, false, false};
    }
    ByteOrder bytes = first ? ByteOrder{1, 2, 3, 0, premultiplied, true} : ByteOrder{0, 1, 2, 3, premultiplied, true};
    if (order == kCGBitmapByteOrder32Little) {
        bytes.red = 3 - bytes.red;
        bytes.green = 3 - bytes.green;
        bytes.blue = 3 - bytes.blue;
        bytes.alpha = 3 - bytes.alpha;
    }
    if (!hasAlpha)
        bytes.alpha = -1;
    return bytes;
}

// Whether `available` bytes hold `height` rows `bytesPerRow` apart, the
// last of them `lastRow` bytes long. The caller's figures may be anything:
// a product that wraps around must not pass for a small one.
bool HoldsRows(size_t available, size_t height, size_t bytesPerRow, size_t lastRow)
{
    if (height == 0 || lastRow > available)
        return false;
    const size_t rowsBefore = height - 1;
    return bytesPerRow == 0 || rowsBefore <= (available - lastRow) / bytesPerRow;
}

// The pixels of a raster of 8-bit components, copied into a QImage.
QImage DecodeRaster(std::span<const UInt8> bytes, size_t width, size_t height, size_t bitsPerPixel, size_t bytesPerRow,
                    CGColorSpaceModel model, CGBitmapInfo info)
{
    // No layout read here has more than 32 bits per pixel.
    if (width == 0 || height == 0 || width > 0x7FFF'FFFF || height > 0x7FFF'FFFF || bitsPerPixel > 32 ||
        (info & kCGBitmapFloatComponents))
        return QImage();
    const size_t minimumRow = (width * bitsPerPixel + 7) / 8;
    if (bytesPerRow < minimumRow || !HoldsRows(bytes.size(), height, bytesPerRow, minimumRow))
        return QImage();
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const UInt32 alpha = info & kCGBitmapAlphaInfoMask;

    auto copyRows = [&](QImage::Format format) {
        QImage out(w, h, format);
        if (out.isNull())
            return out;
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), bytes.data() + size_t(y) * bytesPerRow, minimumRow);
        return out;
    };

    if (model == kCGColorSpaceModelUnknown && alpha == kCGImageAlphaOnly && bitsPerPixel == 8)
        return copyRows(QImage::Format_Alpha8);
    if (model == kCGColorSpaceModelMonochrome && bitsPerPixel == 8 && alpha == kCGImageAlphaNone)
        return copyRows(QImage::Format_Grayscale8);
    if (model == kCGColorSpaceModelRGB && bitsPerPixel == 24 && alpha == kCGImageAlphaNone)
        return copyRows(QImage::Format_RGB888);
    if (model == kCGColorSpaceModelMonochrome && bitsPerPixel == 16 &&
        (alpha == kCGImageAlphaLast || alpha == kCGImageAlphaPremultipliedLast)) {
        const bool premultiplied = alpha == kCGImageAlphaPremultipliedLast;
        QImage out(w, h, premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
        if (out.isNull())
            return out;
        for (int y = 0; y < h; ++y) {
            const UInt8* in = bytes.data() + size_t(y) * bytesPerRow;
            UInt8* o = out.scanLine(y);
            for (int x = 0; x < w; ++x, in += 2, o += 4)
                o[0] = o[1] = o[2] = in[0], o[3] = in[1];
        }
        return out;
    }
    if (model != kCGColorSpaceModelRGB || bitsPerPixel != 32)
        return QImage();
    const ByteOrder order = ByteOrderOf(info);
    if (!order.valid)
        return QImage();
    // Bytes in a layout Qt draws as it is keep it: a face made in the
    // windows' own layout is drawn without being converted on every draw.
    if (order.alpha >= 0) {
        const bool rgba = order.red == 0 && order.green == 1 && order.blue == 2 && order.alpha == 3;
        const bool hostARGB = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                  ? order.blue == 0 && order.green == 1 && order.red == 2 && order.alpha == 3
                                  : order.alpha == 0 && order.red == 1 && order.green == 2 && order.blue == 3;
        if (rgba)
            return copyRows(order.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
        if (hostARGB)
            return copyRows(order.premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    }
    const QImage::Format format = order.alpha < 0       ? QImage::Format_RGBX8888
                                  : order.premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                        : QImage::Format_RGBA8888;
    QImage out(w, h, format);
    if (out.isNull())
        return out;
    for (int y = 0; y < h; ++y) {
        const UInt8* in = bytes.data() + size_t(y) * bytesPerRow;
        UInt8* o = out.scanLine(y);
        for (int x = 0; x < w; ++x, in += 4, o += 4) {
            o[0] = in[order.red];
            o[1] = in[order.green];
            o[2] = in[order.blue];
            o[3] = order.alpha < 0 ? 255 : in[order.alpha];
        }
    }
    return out;
}

}  // namespace

CFTypeID CGImageGetTypeID()
{
    static const CFTypeID type = CFRuntimeRegisterType("CGImage");
    return type;
}

CGImageRef CGImageCreateWithQImage(const QImage& image)
{
    return MakeImage(image);
}

QImage CGImageGetQImage(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object ? object->Pixels() : QImage();
}

bool CGImageIsFullyTransparent(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    // Masks stencil the colour they are drawn with; they are never skipped.
    // Only small images are looked at (the pieces of a picture): a large one
    // is drawn once or twice, and looking would cost as much as drawing.
    constexpr qint64 kLargestExamined = 64 * 64;
    if (object == nullptr || object->mask || qint64(object->width) * object->height > kLargestExamined)
        return false;
    const QImage pixels = object->Pixels();
    if (!pixels.hasAlphaChannel())
        return false;
    std::call_once(object->clearOnce, [object, &pixels] {
        const QImage alpha = pixels.convertToFormat(QImage::Format_Alpha8);
        bool clear = true;
        for (int y = 0, height = alpha.height(); y < height && clear; ++y) {
            const uchar* row = alpha.constScanLine(y);
            clear = std::all_of(row, row + alpha.width(), [](uchar value) { return value == 0; });
        }
        object->clear = clear;
    });
    return object->clear;
}

QImage CGImageGetCoverage(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return QImage();
    const QImage pixels = object->Pixels();
    if (object->mask) {
        QImage coverage = pixels.convertToFormat(QImage::Format_Grayscale8);
        coverage.invertPixels();
        return coverage.reinterpretAsFormat(QImage::Format_Alpha8) ? coverage : QImage();
    }
    if (pixels.format() == QImage::Format_Grayscale8) {
        QImage coverage = pixels.copy();
        coverage.reinterpretAsFormat(QImage::Format_Alpha8);
        return coverage;
    }
    return pixels.convertToFormat(QImage::Format_Alpha8);
}

QImage CGImageGetPaintableQImage(CGImageRef image, const QColor& fill)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return QImage();
    const QImage pixels = object->Pixels();
    if (object->mask) {
        QImage painted(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(fill);
        const QImage coverage = CGImageGetCoverage(image);
        for (int y = 0; y < painted.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(painted.scanLine(y));
            const uchar* cover = coverage.constScanLine(y);
            for (int x = 0, w = painted.width(); x < w; ++x) {
                const QRgb p = row[x];
                const uint c = cover[x];
                row[x] = qRgba(qRed(p) * c / 255, qGreen(p) * c / 255, qBlue(p) * c / 255, qAlpha(p) * c / 255);
            }
        }
        return painted;
    }
    if (pixels.format() == QImage::Format_Alpha8) {
        // An alpha-only image paints black, like any colour image would
        // whose colour channels are all zero.
        QImage painted(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < painted.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(painted.scanLine(y));
            const uchar* a = pixels.constScanLine(y);
            for (int x = 0, w = painted.width(); x < w; ++x)
                row[x] = qRgba(0, 0, 0, a[x]);
        }
        return painted;
    }
    return pixels;
}

namespace {

// The premultiplied layout in which Qt composites fastest onto a surface of
// `target`: its own, or its own with alpha for an opaque one; nothing for
// the surfaces with no colour layout of that kind (grey, alpha only).
std::optional<QImage::Format> DrawingFormatFor(QImage::Format target)
{
    switch (target) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        return QImage::Format_ARGB32_Premultiplied;
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return QImage::Format_RGBA8888_Premultiplied;
    default:
        return std::nullopt;
    }
}

// Whether Qt composites pixels of `source` without converting them where it
// composites those of `drawing`.
bool DrawsNatively(QImage::Format source, QImage::Format drawing)
{
    if (source == drawing)
        return true;
    // Opaque pixels in the same byte order blend as they are.
    return (source == QImage::Format_RGB32 && drawing == QImage::Format_ARGB32_Premultiplied) ||
           (source == QImage::Format_RGBX8888 && drawing == QImage::Format_RGBA8888_Premultiplied);
}

}  // namespace

QImage CGImageGetDrawableQImage(CGImageRef image, const QColor& fill, QImage::Format target)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return QImage();
    const std::optional<QImage::Format> drawing = DrawingFormatFor(target);
    const QImage::Format format = object->layout.format;
    if (object->mask || format == QImage::Format_Alpha8 || !drawing || DrawsNatively(format, *drawing))
        return CGImageGetPaintableQImage(image, fill);
    const QImage pixels = object->Pixels();
    QImage& twin = object->drawable[*drawing == QImage::Format_ARGB32_Premultiplied ? 0 : 1];
    std::lock_guard lock(object->pixelsMutex);
    if (twin.isNull())
        twin = pixels.convertToFormat(*drawing);
    return twin;
}

CGImageRef CGImageRetain(CGImageRef image)
{
    return static_cast<CGImageRef>(CFRetain(image));
}

void CGImageRelease(CGImageRef image)
{
    if (image)
        CFRelease(image);
}

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider, const CGFloat*,
                         bool shouldInterpolate, CGColorRenderingIntent)
{
    if (bitsPerComponent != 8)
        return nullptr;
    const CGColorSpaceModel model = space ? CGColorSpaceGetModel(space) : kCGColorSpaceModelUnknown;
    QImage pixels =
        DecodeRaster(CGDataProviderGetBytes(provider), width, height, bitsPerPixel, bytesPerRow, model, bitmapInfo);
    if (pixels.isNull())
        return nullptr;
    return new CGImageObject(std::move(pixels), space ? CGColorSpaceRetain(space) : nullptr, false, shouldInterpolate);
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, CGDataProviderRef provider, const CGFloat decode[],
                             bool shouldInterpolate)
{
    if (bitsPerComponent != bitsPerPixel || (bitsPerPixel != 1 && bitsPerPixel != 8))
        return nullptr;
    QImage samples;
    if (bitsPerPixel == 8) {
        samples = DecodeRaster(CGDataProviderGetBytes(provider), width, height, 8, bytesPerRow,
                               kCGColorSpaceModelMonochrome, kCGImageAlphaNone);
    } else {
        const std::span<const UInt8> bytes = CGDataProviderGetBytes(provider);
        if (width == 0 || height == 0 || width > 0x7FFF'FFFF || height > 0x7FFF'FFFF || bytesPerRow < (width + 7) / 8 ||
            !HoldsRows(bytes.size(), height, bytesPerRow, (width + 7) / 8))
            return nullptr;
        samples = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_Grayscale8);
        for (int y = 0; y < samples.height(); ++y) {
            const UInt8* in = bytes.data() + size_t(y) * bytesPerRow;
            uchar* out = samples.scanLine(y);
            for (int x = 0, w = samples.width(); x < w; ++x)
                out[x] = (in[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        }
    }
    if (samples.isNull())
        return nullptr;
    if (decode && decode[0] > decode[1])
        samples.invertPixels();
    return new CGImageObject(std::move(samples), nullptr, true, shouldInterpolate);
}

CGImageRef CGImageCreateCopy(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return nullptr;
    return new CGImageObject(object->Pixels(), object->space ? CGColorSpaceRetain(object->space) : nullptr,
                             object->mask, object->shouldInterpolate);
}

CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return nullptr;
    const CGRect bounds = CGRectMake(0, 0, object->width, object->height);
    const CGRect part = CGRectIntersection(CGRectIntegral(rect), bounds);
    if (CGRectIsEmpty(part))
        return nullptr;
    const QRect area(int(part.origin.x), int(part.origin.y), int(part.size.width), int(part.size.height));
    return new CGImageObject(object->Pixels().copy(area), object->space ? CGColorSpaceRetain(object->space) : nullptr,
                             object->mask, object->shouldInterpolate);
}

size_t CGImageGetWidth(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object ? static_cast<size_t>(object->width) : 0;
}

size_t CGImageGetHeight(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object ? static_cast<size_t>(object->height) : 0;
}

size_t CGImageGetBitsPerComponent(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object ? object->layout.bitsPerComponent : 0;
}

size_t CGImageGetBitsPerPixel(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object ? object->layout.bitsPerPixel : 0;
}

size_t CGImageGetBytesPerRow(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object ? static_cast<size_t>(object->bytesPerLine) : 0;
}

CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image)
{
    return CGImageAlphaInfo(CGImageGetBitmapInfo(image) & kCGBitmapAlphaInfoMask);
}

CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr || object->mask)
        return 0;
    return object->layout.bitmapInfo;
}

CGColorSpaceRef CGImageGetColorSpace(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object ? object->space : nullptr;
}

CGDataProviderRef CGImageGetDataProvider(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return nullptr;
    std::call_once(object->providerOnce, [object] {
        const QImage pixels = object->Pixels();
        CFDataRef bytes = CFDataCreate(nullptr, pixels.constBits(), static_cast<CFIndex>(pixels.sizeInBytes()));
        object->provider = CGDataProviderCreateWithCFData(bytes);
        CFRelease(bytes);
    });
    return object->provider;
}

bool CGImageIsMask(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object && object->mask;
}

bool CGImageGetShouldInterpolate(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    return object && object->shouldInterpolate;
}

QImage CGImageNewPixels(QSize size, QImage::Format format, bool clear, qsizetype bytesPerLine)
{
    if (size.isEmpty())
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Qt's own rows: whole 32-bit words.
    const qsizetype least = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    if (bytesPerLine == 0)
        bytesPerLine = least;
    if (bytesPerLine < least)
        return QImage();
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    if (bytes >= LargeBlocks::kThreshold) {
        if (void* block = LargeBlocks::Allocate(bytes, clear))
            return QImage(
                static_cast<uchar*>(block), size.width(), size.height(), bytesPerLine, format,
                [](void* pixels) { LargeBlocks::Release(pixels); }, block);
    }
    void* block = clear ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (block == nullptr)
        return QImage();
    return QImage(
        static_cast<uchar*>(block), size.width(), size.height(), bytesPerLine, format,
        [](void* pixels) { std::free(pixels); }, block);
}

void CGImageLetRest(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return;
    {
        std::lock_guard lock(object->pixelsMutex);
        if (object->rest != Rest::kNever)
            return;
        object->rest = Rest::kResting;
        object->lastUse = RestClock::now();
    }
    RestingImages::Shared().Add(object);
    ArmRestTimer();
}

bool CGImageIsPacked(CGImageRef image)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return false;
    std::lock_guard lock(object->pixelsMutex);
    return object->packed != nullptr;
}

void CGImagePackRestingImages()
{
    RestingImages::Shared().Settle(std::nullopt);
}

bool CGImageDrawPackedRows(CGImageRef image, int from, int to, const std::function<void(const QImage&, int)>& draw)
{
    const CGImageObject* object = AsImage(image);
    if (object == nullptr)
        return false;
    // A band of rows at a time: a few hundred kilobytes, in the cache while
    // it is drawn.
    constexpr int kBandRows = 256;
    QImage band;
    std::lock_guard lock(object->pixelsMutex);
    if (object->packed == nullptr)
        return false;
    const ImagePacking::PackedImage& packed = *object->packed;
    from = std::max(from, 0);
    to = std::min(to, packed.height);
    for (int first = from; first < to; first += kBandRows) {
        const int count = std::min(kBandRows, to - first);
        if (band.isNull())
            band = QImage(packed.width, std::min(kBandRows, to - from), packed.format);
        if (!ImagePacking::UnpackRows(packed, first, count, band))
            return true;
        draw(count == band.height() ? band : band.copy(0, 0, packed.width, count), first);
    }
    return true;
}

double CGImageSetRestDelay(double seconds)
{
    const auto delay = std::chrono::duration_cast<RestClock::duration>(std::chrono::duration<double>(seconds));
    const RestClock::duration old(restDelay.exchange(delay.count()));
    return std::chrono::duration<double>(old).count();
}
