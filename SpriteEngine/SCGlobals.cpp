/*
 * Shared helpers of the sprite engine: class info for the abstract classes, the clock, period
 * conversion and bitmap work. A context from CanvasBitmapContextCreate is drawn into, then handed
 * to CanvasBitmapContextCreateImageAndRelease, which turns it into an image that owns the pixel
 * block.
 */
#include "SCGlobals.h"

#include <Units/Utilities/CGUtilities.h>

#include <CarbonCore/MacMemory.h>
#include <CoreGraphics/CGImageQt.h>
#include <Support/Clock.h>

#include <QImage>

#include <cmath>

SPRITE_DEFINE_ABSTRACT_CLASS(TSpriteProtocol, TResponder)
SPRITE_DEFINE_ABSTRACT_CLASS(TSpriteLayerProtocol, TObject)
SPRITE_DEFINE_ABSTRACT_CLASS(TSpriteCanvasProtocol, TResponder)
SPRITE_DEFINE_ABSTRACT_CLASS(TSpriteCanvasViewProtocol, TObject)
SPRITE_DEFINE_ABSTRACT_CLASS(TSpriteAnimatorProtocol, TResponder)

UInt64 SpriteMicroseconds()
{
    return Clock::MonotonicNanoseconds() / 1000;
}

UInt32 MicrosecondsToTicks(double seconds)
{
    const double milliseconds = std::trunc(seconds * 1'000'000.0 / 1'000.0);
    // The negated test also sends NaN to zero, along with zero and negative periods.
    if (!(milliseconds > 0))
        return 0;
    // The cap keeps the multiply by 1000 inside 32 bits: 4,294,967 ms gives 4,294,967,000, just
    // under the UInt32 maximum.
    if (milliseconds >= 4'294'967.0)
        return 4'294'967'000U;
    // For example, 0.0123456 s gives 12.3456 ms, truncated to 12, so 12,000 is returned.
    return static_cast<UInt32>(milliseconds) * 1'000U;
}

void CanvasDrawImage(CGContextRef context, CGRect rect, CGImageRef image)
{
    if (context == nullptr || image == nullptr)
        return;
    const HIRect whole = CGRectTruncate(rect);
    HIViewDrawCGImage(context, &whole, image);
}

CGContextRef CanvasBitmapContextCreate(CGSize size, Ptr& buffer)
{
    return CGBitmapContextCreate(size, buffer, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
}

CGImageRef CanvasBitmapContextCreateImageAndRelease(CGContextRef context, Ptr& buffer)
{
    if (context == nullptr || buffer == nullptr)
        return nullptr;
    const int width = int(CGBitmapContextGetWidth(context)), height = int(CGBitmapContextGetHeight(context));
    // The block goes with the last image that shares its pixels.
    QImage pixels(
        reinterpret_cast<uchar*>(buffer), width, height, qsizetype(CGBitmapContextGetBytesPerRow(context)),
        QImage::Format_ARGB32_Premultiplied, [](void* block) { DisposePtr(static_cast<Ptr>(block)); }, buffer);
    // Points are pixels, as in the context's own image.
    constexpr int kPointsPerMetre = 2835;
    pixels.setDotsPerMeterX(kPointsPerMetre);
    pixels.setDotsPerMeterY(kPointsPerMetre);
    // The QImage now owns the block and frees it through DisposePtr, so the caller must not
    // dispose of it again.
    buffer = nullptr;
    CGContextRelease(context);
    CGImageRef image = CGImageCreateWithQImage(pixels);
    // Kept to be drawn again, and mostly runs of one colour: packed while
    // nobody draws it.
    CGImageLetRest(image);
    return image;
}

void CanvasFlipContext(CGContextRef context, CGFloat height)
{
    // The translation comes before the flip, so canvas y 0 lands at the context's top edge and y
    // equal to height at its bottom.
    CGContextTranslateCTM(context, 0, height);
    CGContextScaleCTM(context, 1, -1);
}

void CanvasFillRectCopy(CGContextRef context, CGRect rect, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    if (context == nullptr)
        return;
    // Saving and restoring the state keeps the antialias, alpha and blend changes from reaching
    // the caller's later drawing.
    CGContextSaveGState(context);
    CGContextSetShouldAntialias(context, false);
    CGContextSetAlpha(context, 1);
    // Copy mode writes the colour, alpha included, in place of what was there, so the default
    // alpha of 0 clears the rect.
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    CGContextSetRGBFillColor(context, red, green, blue, alpha);
    CGContextFillRect(context, rect);
    CGContextRestoreGState(context);
}
