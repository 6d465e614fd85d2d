// The HUD's images from the bundle's "Images", loaded once: the close box,
// the resize box, the filter pop-up's arrow, the sheen of the panel and
// the headers, and the info mark (loaded, not drawn). The layout takes the
// boxes' and the arrow's sizes from the images themselves; a missing image
// is drawn as nothing and takes no room.
#pragma once

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGLayer.h>

#include <functional>
#include <string>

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

// A picture painted once and drawn again as long as what it shows stays
// the same: the panel and the sections' backgrounds, whose shadows cost
// far more than the copy. `key` names what the picture shows (its size,
// colours, and where it lies within a pixel); another key paints it anew.
class CachedPicture {
public:
    CachedPicture() = default;
    ~CachedPicture();
    CachedPicture(const CachedPicture&) = delete;
    CachedPicture& operator=(const CachedPicture&) = delete;

    // Draws the picture of `bounds` (canvas coordinates, y downward) that
    // `paint` paints in those coordinates; shadows and rims that reach
    // beyond `bounds` are cut there.
    void Draw(CGContextRef context, CGRect bounds, const std::string& key,
              const std::function<void(CGContextRef)>& paint);
    void Clear();

private:
    CGLayerRef layer_ = nullptr;
    std::string key_;
};

}  // namespace helper
