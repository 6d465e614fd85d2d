// The HUD's images from the bundle's "Images", loaded once: the close box,
// the resize box, the filter pop-up's arrow, the sheen of the panel and
// the headers, and the info mark (loaded, not drawn). The layout takes the
// boxes' and the arrow's sizes from the images themselves; a missing image
// is drawn as nothing and takes no room.
#pragma once

#include <CoreGraphics/CGImage.h>

namespace helper {

struct HUDArtwork {
    CGImageRef close = nullptr;
    CGImageRef growBox = nullptr;
    CGImageRef info = nullptr;
    CGImageRef popupArrow = nullptr;
    CGImageRef gradient = nullptr;

    static const HUDArtwork& Images();
    // The image's size in points (its pixels); zero for none.
    static CGSize SizeOf(CGImageRef image);
};

}  // namespace helper
