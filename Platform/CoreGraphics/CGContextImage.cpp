// Images, masks, tiles and layers in a context.
#include "CGContextInternal.h"
#include "CGImageQt.h"

#include <CoreGraphics/CGLayer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Image pixels (row 0 at the top) to user space: the image stands upright
// in a y-up space, its first row along the rectangle's top (maximum y).
QTransform ImageToUser(CGRect rect, QSize size)
{
    return QTransform(qreal(rect.size.width) / size.width(), 0, 0, -qreal(rect.size.height) / size.height(),
                      rect.origin.x, qreal(rect.origin.y) + rect.size.height);
}

bool Interpolates(const CGContextObject* context)
{
    return context->state.interpolation != kCGInterpolationNone;
}

bool Whole(qreal v)
{
    return v == std::floor(v);
}

// Whether each image pixel lands on exactly one device pixel (turned or
// mirrored at most): then there is nothing to interpolate, and sampling
// between pixels would only blur them.
bool PixelExact(const QTransform& t)
{
    return t.m12() == 0 && t.m21() == 0 && std::fabs(t.m11()) == 1 && std::fabs(t.m22()) == 1 && Whole(t.dx()) &&
           Whole(t.dy()) && t.type() <= QTransform::TxScale;
}

// An image stretched along one axis only, to whole pixels, whose pixels do
// not change along that axis (a frame's side: one row repeated down it),
// samples to that row or column repeated, interpolated or not. Drawn
// pixel for pixel, the repetition gives the same pixels without sampling
// each one. A null image when the drawing is not of that kind (or would
// take more than a few MB); otherwise the repetition, and in `drawn` where
// it goes.
QImage RepeatedStretch(const QImage& image, const QTransform& t, QTransform& drawn)
{
    constexpr qint64 kLargest = qint64(1) << 20;  // pixels made for it
    if (t.type() > QTransform::TxScale || image.depth() != 32)
        return QImage();
    const bool down = std::fabs(t.m11()) == 1 && Whole(t.dx()) && std::fabs(t.m22()) != 1;
    const bool across = std::fabs(t.m22()) == 1 && Whole(t.dy()) && std::fabs(t.m11()) != 1;
    if (!down && !across)
        return QImage();
    // Where the stretched axis lands: from `low`, `length` whole pixels.
    const qreal from = down ? t.dy() : t.dx();
    const qreal to = from + (down ? t.m22() * image.height() : t.m11() * image.width());
    const qreal low = std::min(from, to), length = std::fabs(to - from);
    const int kept = down ? image.width() : image.height();
    if (!Whole(low) || !Whole(length) || length < 1 || qint64(length) * kept > kLargest)
        return QImage();
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const quint32*>(image.constScanLine(y))[x]; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pixel(x, y) != (down ? pixel(x, 0) : pixel(0, y)))
                return QImage();
    QImage repeated = down ? QImage(kept, int(length), image.format()) : QImage(int(length), kept, image.format());
    if (repeated.isNull())
        return QImage();
    for (int y = 0; y < repeated.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(repeated.scanLine(y));
        if (down)
            std::memcpy(row, image.constScanLine(0), size_t(kept) * 4);
        else
            std::fill(row, row + repeated.width(), pixel(0, y));
    }
    drawn = down ? QTransform(t.m11(), 0, 0, 1, t.dx(), low) : QTransform(1, 0, 0, t.m22(), low, t.dy());
    return repeated;
}

// `image` painted through `imageToQt`.
void DrawQImage(CGContextObject* context, const QTransform& imageToQt, const QImage& image, bool smooth)
{
    if (imageToQt.type() <= QTransform::TxTranslate && Whole(imageToQt.dx()) && Whole(imageToQt.dy()) &&
        CGContextBlendImageStraight(context, image, QPoint(int(imageToQt.dx()), int(imageToQt.dy()))))
        return;
    CGPaintOperation operation;
    operation.paint = [&](QPainter& painter, const QTransform& qtToTarget) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter.setTransform(imageToQt * qtToTarget);
        painter.drawImage(QPointF(0, 0), image);
    };
    operation.bounds = [&] { return imageToQt.mapRect(QRectF(image.rect())).adjusted(-1, -1, 1, 1); };
    operation.rectangular = imageToQt.type() <= QTransform::TxScale;
    CGContextPaint(context, operation);
}

// Draws an image whose pixels rest packed a band of rows at a time, only
// the rows that can show, where that draws what the whole image would:
// each pixel lands on one device pixel, and nothing (a shadow, a blend
// across pixels) reaches from one band into the next. False when it
// cannot, or the pixels are not packed.
bool DrawPackedImage(CGContextObject* context, CGRect rect, CGImageRef image)
{
    const CGGState& state = context->state;
    const auto format = context->Target().format();
    if (!CGImageIsPacked(image) || state.blendMode != kCGBlendModeNormal || state.shadow.on || !state.masks.empty() ||
        CGImageIsMask(image) || (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) ||
        CGImageGetBitmapInfo(image) != (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little))
        return false;
    const QSize size(int(CGImageGetWidth(image)), int(CGImageGetHeight(image)));
    const QTransform imageToQt = ImageToUser(rect, size) * context->UserToQt();
    if (!PixelExact(imageToQt))
        return false;
    const QRectF shown =
        imageToQt.inverted().mapRect(CGContextClipBoundsQt(context)).intersected(QRectF(QPointF(), size));
    if (shown.isEmpty())
        return true;
    return CGImageDrawPackedRows(image, int(std::floor(shown.top())), int(std::ceil(shown.bottom())),
                                 [&](const QImage& band, int first) {
                                     DrawQImage(context, QTransform::fromTranslate(0, first) * imageToQt, band, false);
                                 });
}

}  // namespace

void CGContextDrawQImage(CGContextObject* context, CGRect rect, const QImage& image, bool interpolate)
{
    if (image.isNull() || rect.size.width == 0 || rect.size.height == 0 || CGRectIsNull(rect))
        return;
    const QTransform imageToQt = ImageToUser(rect, image.size()) * context->UserToQt();
    QTransform drawn;
    if (const QImage repeated = RepeatedStretch(image, imageToQt, drawn); !repeated.isNull()) {
        DrawQImage(context, drawn, repeated, false);
        return;
    }
    DrawQImage(context, imageToQt, image, interpolate && !PixelExact(imageToQt));
}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || image == nullptr)
        return;
    // Nothing drawn over what is there changes nothing (nor casts a shadow).
    if (context->state.blendMode == kCGBlendModeNormal && CGImageIsFullyTransparent(image))
        return;
    if (rect.size.width == 0 || rect.size.height == 0 || CGRectIsNull(rect) || DrawPackedImage(context, rect, image))
        return;
    const QImage pixels =
        CGImageGetDrawableQImage(image, CGRGBAToQColor(context->state.fill), context->Target().format());
    CGContextDrawQImage(context, rect, pixels, Interpolates(context));
}

void CGContextDrawTiledImage(CGContextRef c, CGRect rect, CGImageRef image)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || image == nullptr || rect.size.width == 0 || rect.size.height == 0)
        return;
    const QImage pixels =
        CGImageGetDrawableQImage(image, CGRGBAToQColor(context->state.fill), context->Target().format());
    if (pixels.isNull())
        return;
    QPainterPath area;
    area.addRect(CGContextClipBoundsQt(context));
    const QTransform imageToQt = ImageToUser(rect, pixels.size()) * context->UserToQt();
    CGContextFillQtPath(context, area, QBrush(pixels), imageToQt);
}

void CGContextClipToMask(CGContextRef c, CGRect rect, CGImageRef mask)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    const QImage coverage = CGImageGetCoverage(mask);
    QImage full = CGNewSurface(context->base->size());
    if (!coverage.isNull() && rect.size.width != 0 && rect.size.height != 0) {
        QImage stencil(coverage.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < coverage.height(); ++y) {
            const uchar* in = coverage.constScanLine(y);
            QRgb* out = reinterpret_cast<QRgb*>(stencil.scanLine(y));
            for (int x = 0, w = coverage.width(); x < w; ++x)
                out[x] = qRgba(0, 0, 0, in[x]);
        }
        QPainter painter(&full);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, Interpolates(context));
        painter.setTransform(ImageToUser(rect, stencil.size()) * context->UserToQt());
        painter.drawImage(QPointF(0, 0), stencil);
    }
    context->state.masks.push_back(full.convertToFormat(QImage::Format_Alpha8));
    // Keeps the clip's bounds (and so every buffer drawn through it) small.
    CGContextClipToRect(c, rect);
}

// ---- layers ----

struct CGLayerObject final : CFRuntimeObject {
    CGLayerObject(CGContextRef layerContext, CGSize layerSize)
        : CFRuntimeObject(CGLayerGetTypeID()), context(layerContext), size(layerSize)
    {}
    ~CGLayerObject() override { CGContextRelease(context); }

    const CGContextRef context;
    const CGSize size;
};

namespace {

CGLayerObject* AsLayer(CFTypeRef cf)
{
    if (cf == nullptr || CFRuntimeObjectOf(cf)->TypeID() != CGLayerGetTypeID())
        return nullptr;
    return const_cast<CGLayerObject*>(static_cast<const CGLayerObject*>(CFRuntimeObjectOf(cf)));
}

}  // namespace

CFTypeID CGLayerGetTypeID()
{
    static const CFTypeID type = CFRuntimeRegisterType("CGLayer");
    return type;
}

CGLayerRef CGLayerCreateWithContext(CGContextRef c, CGSize size, CFDictionaryRef)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || !(size.width > 0) || !(size.height > 0) || size.width > 32767 || size.height > 32767)
        return nullptr;
    // The layout of the context the layer is made for, with alpha: drawn
    // back into it, the layer is composited without being converted.
    const QImage::Format format = context->Target().format() == QImage::Format_RGBA8888_Premultiplied ||
                                          context->Target().format() == QImage::Format_RGBX8888
                                      ? QImage::Format_RGBA8888_Premultiplied
                                      : QImage::Format_ARGB32_Premultiplied;
    QImage pixels(QSize(int(std::ceil(size.width)), int(std::ceil(size.height))), format);
    if (pixels.isNull())
        return nullptr;
    pixels.fill(Qt::transparent);
    CGSetPointResolution(pixels);
    auto* layerContext = new CGContextObject(CGContextObject::Kind::Layer, std::move(pixels), nullptr);
    // Drawing made for the context looks the same in its layer.
    layerContext->state.shouldAntialias = context->state.shouldAntialias;
    layerContext->allowsAntialiasing = context->allowsAntialiasing;
    layerContext->state.interpolation = context->state.interpolation;
    return new CGLayerObject(layerContext, size);
}

CGLayerRef CGLayerRetain(CGLayerRef layer)
{
    if (layer)
        CFRetain(layer);
    return layer;
}

void CGLayerRelease(CGLayerRef layer)
{
    if (layer)
        CFRelease(layer);
}

CGSize CGLayerGetSize(CGLayerRef layer)
{
    CGLayerObject* object = AsLayer(layer);
    return object ? object->size : CGSizeZero;
}

CGContextRef CGLayerGetContext(CGLayerRef layer)
{
    CGLayerObject* object = AsLayer(layer);
    return object ? object->context : nullptr;
}

void CGContextDrawLayerInRect(CGContextRef c, CGRect rect, CGLayerRef layer)
{
    CGContextObject* context = CGContextObjectOf(c);
    CGLayerObject* object = AsLayer(layer);
    if (context == nullptr || object == nullptr)
        return;
    const QImage& pixels = *object->context->base;
    // A layer drawn into itself draws what it held before.
    const QImage source = context == object->context ? pixels.copy() : pixels;
    CGContextDrawQImage(context, rect, source, Interpolates(context));
}

void CGContextDrawLayerAtPoint(CGContextRef c, CGPoint point, CGLayerRef layer)
{
    CGLayerObject* object = AsLayer(layer);
    if (object == nullptr)
        return;
    const QImage& pixels = *object->context->base;
    CGContextDrawLayerInRect(c, CGRectMake(point.x, point.y, CGFloat(pixels.width()), CGFloat(pixels.height())), layer);
}
