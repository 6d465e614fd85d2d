#include "CGImagePacking.h"
#include "CGImageQt.h"

#include <algorithm>
#include <cstring>

namespace ImagePacking {

namespace {

// A row is a sequence of stretches, each led by one word: with the top bit
// set, a run of the count below it of the one pixel that follows; without
// it, that many pixels as they are.
constexpr uint32_t kRunBit = 0x8000'0000U;
// Shorter runs cost no less than their pixels written out.
constexpr int kShortestRun = 3;

bool HoldsWholeWords(QImage::Format format)
{
    switch (format) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        return true;
    default:
        return false;
    }
}

// Walks every row of `image`, telling `sink` its stretches.
template <typename Sink>
void Stretches(const QImage& image, Sink& sink)
{
    const int width = image.width();
    for (int y = 0, height = image.height(); y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        sink.Row(y);
        int literal = 0;
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && row[x + run] == row[x])
                ++run;
            if (run >= kShortestRun) {
                if (literal < x)
                    sink.Literal(row + literal, x - literal);
                sink.Run(row[x], run);
                literal = x + run;
            }
            x += run;
        }
        if (literal < width)
            sink.Literal(row + literal, width - literal);
    }
}

struct Counter {
    size_t words = 0;
    void Row(int) {}
    void Literal(const uint32_t*, int count) { words += 1 + size_t(count); }
    void Run(uint32_t, int) { words += 2; }
};

struct Writer {
    uint32_t* const start;
    uint32_t* out;
    std::vector<uint32_t>& rowStarts;
    void Row(int y) { rowStarts[size_t(y)] = uint32_t(out - start); }
    void Literal(const uint32_t* pixels, int count)
    {
        *out++ = uint32_t(count);
        out = std::copy_n(pixels, count, out);
    }
    void Run(uint32_t pixel, int count)
    {
        *out++ = kRunBit | uint32_t(count);
        *out++ = pixel;
    }
};

}  // namespace

std::unique_ptr<PackedImage> Pack(const QImage& image)
{
    if (image.isNull() || !HoldsWholeWords(image.format()))
        return nullptr;
    Counter counter;
    Stretches(image, counter);
    const size_t raw = size_t(image.width()) * size_t(image.height());
    if (counter.words * 4 > raw * 3)
        return nullptr;
    auto packed = std::make_unique<PackedImage>();
    packed->width = image.width();
    packed->height = image.height();
    packed->bytesPerLine = image.bytesPerLine();
    packed->format = image.format();
    packed->dotsPerMeterX = image.dotsPerMeterX();
    packed->dotsPerMeterY = image.dotsPerMeterY();
    packed->words.resize(counter.words);
    packed->rowStarts.resize(size_t(image.height()));
    Writer writer{packed->words.data(), packed->words.data(), packed->rowStarts};
    Stretches(image, writer);
    return packed;
}

namespace {

// One row's stretches into `row`; false when they do not fill it exactly.
bool UnpackRow(const PackedImage& packed, int y, uint32_t* row)
{
    const uint32_t* in = packed.words.data() + packed.rowStarts[size_t(y)];
    const uint32_t* const end = packed.words.data() + packed.words.size();
    for (int x = 0; x < packed.width;) {
        if (in >= end)
            return false;
        const uint32_t lead = *in++;
        const int count = int(lead & ~kRunBit);
        const bool run = (lead & kRunBit) != 0;
        if (count == 0 || count > packed.width - x || end - in < (run ? 1 : count))
            return false;
        if (run) {
            std::fill_n(row + x, count, *in++);
        } else {
            std::memcpy(row + x, in, size_t(count) * 4);
            in += count;
        }
        x += count;
    }
    return true;
}

}  // namespace

QImage Unpack(const PackedImage& packed)
{
    // The rows keep their length, padding and all.
    QImage image = CGImageNewPixels(QSize(packed.width, packed.height), packed.format, false, packed.bytesPerLine);
    if (image.isNull() || !UnpackRows(packed, 0, packed.height, image))
        return QImage();
    image.setDotsPerMeterX(packed.dotsPerMeterX);
    image.setDotsPerMeterY(packed.dotsPerMeterY);
    // Padding at a row's end, if the layout has any, reads as zero.
    const size_t rowBytes = size_t(packed.width) * 4;
    if (size_t(packed.bytesPerLine) > rowBytes)
        for (int y = 0; y < packed.height; ++y)
            std::memset(image.scanLine(y) + rowBytes, 0, size_t(packed.bytesPerLine) - rowBytes);
    return image;
}

bool UnpackRows(const PackedImage& packed, int first, int count, QImage& into)
{
    if (first < 0 || count < 0 || first > packed.height - count || into.width() < packed.width ||
        into.height() < count || into.format() != packed.format || packed.rowStarts.size() != size_t(packed.height))
        return false;
    for (int y = 0; y < count; ++y)
        if (!UnpackRow(packed, first + y, reinterpret_cast<uint32_t*>(into.scanLine(y))))
            return false;
    return true;
}

}  // namespace ImagePacking
