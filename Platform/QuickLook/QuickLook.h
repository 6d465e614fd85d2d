// Quick Look as the units use it: small thumbnails of files and the one
// preview window.
//
// Thumbnails come from the freedesktop thumbnail cache when it holds a
// fresh one (its recorded modification time is the file's), else from the
// file itself when it is an image, decoded scaled down. Only regular files
// are read, never more than FileAccess::kImageLimit bytes, and an image of
// more than kQLMaximumImagePixels pixels is not decoded.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>

#include <functional>

// With true, the thumbnail is meant to stand for an icon; accepted and
// changes nothing here.
extern const CFStringRef kQLThumbnailOptionIconModeKey;

// The largest image (in pixels) a thumbnail is decoded from.
inline constexpr size_t kQLMaximumImagePixels = size_t(64) << 20;

// A new image no larger than `maxThumbnailSize` (keeping the aspect ratio;
// never scaled up) for the file of `url`; nil when there is none (no such
// regular file, not an image, too large). Runs on any thread.
CGImageRef QLThumbnailImageCreate(CFAllocatorRef allocator, CFURLRef url, CGSize maxThumbnailSize,
                                  CFDictionaryRef options);

// Our addition: makes the thumbnail on a background thread and hands it
// (nil when there is none) to `done` on the main event loop; the image is
// released after `done` returns. Requests run two at a time, in order.
void QLThumbnailRequest(CFURLRef url, CGSize maxThumbnailSize, std::function<void(CGImageRef thumbnail)> done);
// Waits until every request made so far has handed its result to the main
// loop's queue (tests; the main loop still has to run to deliver them).
void QLThumbnailWaitForRequests();

// The preview window: one for the program, above the desktop window. An
// image is scaled to fit, a text file shows its first part as read-only
// text, anything else its icon, name, kind, size and modification date.
// Escape or Space closes it.
class QLPreviewPanel {
public:
    static QLPreviewPanel* sharedPreviewPanel();
    // Whether the shared panel has been made (without making it).
    static bool sharedPreviewPanelExists();

    // What to show: the file, its title and who asked (an identity the
    // panel keeps without owning it); nil clears the panel.
    void setCurrentItem(CFURLRef url, CFStringRef title, const void* owner);
    // The owner of the item shown (nil when none).
    const void* currentItemOwner() const { return owner_; }
    // Borrowed.
    CFURLRef currentItemURL() const { return url_; }
    // What the item is shown as: "image", "text" or "file".
    const char* currentItemKind() const { return kind_; }
    // Shows the window, in front and active.
    void makeKeyAndOrderFront();
    // Hides the window and forgets the item.
    void orderOut();
    bool isVisible() const;
    // The window (a QWidget), for tests; nil without a widget application.
    void* window() const;

private:
    QLPreviewPanel() = default;
    void Rebuild();

    CFURLRef url_ = nullptr;
    CFStringRef title_ = nullptr;
    const void* owner_ = nullptr;
    const char* kind_ = "file";
    struct Widgets;
    Widgets* widgets_ = nullptr;
};
