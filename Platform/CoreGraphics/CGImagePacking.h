// Pixels kept small while nobody draws them. A card's face is mostly runs
// of one colour (its body between the words of its rows), so its rows pack
// to about a third of their size as runs and literal stretches, and unpack
// at memory speed when the face is drawn again.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

namespace ImagePacking {

// An image of 32-bit pixels packed row by row; what Unpack gives back is
// the image it was made from, bit for bit, in the same layout.
struct PackedImage {
    int width = 0;
    int height = 0;
    qsizetype bytesPerLine = 0;
    QImage::Format format = QImage::Format_Invalid;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    std::vector<uint32_t> words;
    // Where each row's stretches start among the words.
    std::vector<uint32_t> rowStarts;
};

// `image` packed; nil for an image that is not of 32-bit pixels, or that
// would not pack to at most three quarters of its size.
std::unique_ptr<PackedImage> Pack(const QImage& image);
// The image again (a null one when no memory can be had).
QImage Unpack(const PackedImage& packed);
// Rows [first, first + count) of the image written into the top rows of
// `into`, which is at least as wide and as tall, in the packed layout;
// false when `into` or the range does not fit, or the rows are damaged.
bool UnpackRows(const PackedImage& packed, int first, int count, QImage& into);

}  // namespace ImagePacking
