// The bridge between CGImage and Qt's QImage, for the platform code that
// draws, encodes and decodes images.
#pragma once

#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGImage.h>

#include <QImage>

#include <functional>
#include <span>

// A new image holding (a shared copy of) `image`; nil for a null image.
// Layouts an image cannot describe (indexed colours, 16-bit components)
// are converted to 8-bit RGB with alpha, kept straight when it was.
CGImageRef CGImageCreateWithQImage(const QImage& image);
// The pixels of an image; a null QImage for nil or another kind of value.
QImage CGImageGetQImage(CGImageRef image);
// The pixels ready to paint: premultiplied ARGB32 for colour images; for
// a mask, `fill` wherever the mask lets paint through.
QImage CGImageGetPaintableQImage(CGImageRef image, const QColor& fill);
// The image's coverage as an 8-bit alpha map: the alpha of a colour image,
// the grey value of a grey one, the inverted samples of a mask.
QImage CGImageGetCoverage(CGImageRef image);

// New pixels of `size` in `format`, rows `bytesPerLine` long (0: as short
// as Qt lays them out), every byte zero when `clear`. Large ones come from
// LargeBlocks, whose pages cost less to touch first and go back to the
// system when the image goes. Null when no memory can be had.
QImage CGImageNewPixels(QSize size, QImage::Format format, bool clear, qsizetype bytesPerLine = 0);

// Lets `image` rest: once it has gone undrawn for a couple of seconds, and
// nothing but the image holds its pixels, they are packed as runs, and
// unpacked when next asked for. For large pictures kept to be drawn again,
// mostly of one colour (a card's face); an image that would not pack to
// three quarters of its size is left as it is.
void CGImageLetRest(CGImageRef image);
// Whether `image`'s pixels are packed now.
bool CGImageIsPacked(CGImageRef image);
// Draws the rows [from, to) of an image whose pixels are packed without
// unpacking it: calls `draw` with each band of those rows, unpacked in
// turn, and the row it starts at. False, and nothing drawn, when the
// pixels are not packed.
bool CGImageDrawPackedRows(CGImageRef image, int from, int to, const std::function<void(const QImage&, int)>& draw);
// Packs every resting image that nothing else holds, however recently it
// was drawn.
void CGImagePackRestingImages();
// How long a resting image goes undrawn before it is packed (2 seconds
// unless set); answers the delay it replaces.
double CGImageSetRestDelay(double seconds);

// The bytes behind a provider; empty for nil.
std::span<const UInt8> CGDataProviderGetBytes(CGDataProviderRef provider);
