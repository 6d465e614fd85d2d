// The image row: an image shown in a row's place, as high as the image
// (between 20 and 92 points), scaled down to that height. It has no text of
// its own to edit, copies as TIFF and drags as its image.
//
// Archive key after the row's: "image", the image's encoded data. The data
// read from a sheet is written back as it was read, so that saving never
// re-encodes (or loses) a picture; an image made here is written as PNG.
#pragma once

#include <Sources/Tasks/UAttachment.h>

#include <CoreServices/Files.h>

namespace brindlet {

class TImageAttachment : public TAttachment {
    BRINDLET_CLASS(TImageAttachment, TAttachment)

public:
    // A row holding `image` (retained), shown by `owner`; nil for nil.
    static TImageAttachment* Create(CGImageRef image, TCardProtocol* owner);

    void Deallocate() override;
    void CopyInstanceVariables(TObject* source) override;
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // "image", when present, is data.
    static bool AcceptsArchive(TArchiver* archiver);

    // Borrowed; nil when the archive's data held no image this build reads.
    CGImageRef GetImage() const { return image_; }

    // The row's width; the image's height held between 20 and 92.
    CGSize GetDimensions() override;
    void Layout(CGRect rect) override;
    void Paint(CGContextRef context) override;
    // Where the image was laid out.
    CGRect GetImageFrame() const { return imageFrame_; }
    Boolean ContainsPoint(CGPoint point) override { return CGRectContainsPoint(imageFrame_, point); }
    Boolean MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status) override;
    Boolean AllowsEditingText() override { return false; }
    void BeginEditing() override {}

    // Only the image, as TIFF.
    void CopyToClipboard(TPasteboard* pasteboard) override;
    // The row's items and the image as 'TIFF'.
    void AddDragItems(TDrag* drag) override;
    CGSize GetDragSize() override { return imageFrame_.size; }
    CGPoint GetDragOffset() override;
    void DrawDragImage(CGRect rect, CGContextRef context) override;

protected:
    TImageAttachment() = default;

private:
    CGImageRef image_ = nullptr;
    // The archive's bytes of the image, written back unchanged.
    CFDataRef data_ = nullptr;
    CGRect imageFrame_ = CGRectZero;
};

// The smallest and largest height of an image row.
inline constexpr CGFloat kImageRowMinimumHeight = 20;
inline constexpr CGFloat kImageRowMaximumHeight = 92;

// The largest image (in pixels) an image row takes.
inline constexpr double kImageRowMaximumPixels = 64.0 * 1024 * 1024;

// The image of encoded data: nil when it holds none, and nil with one
// warning line when it is larger than an image row takes (more bytes than
// an image file may have, or more pixels than kImageRowMaximumPixels).
CGImageRef CreateAttachmentImage(CFDataRef data);
// The same for an image file; only a regular file is read.
CGImageRef CreateAttachmentImageFromFile(const FSRef& ref);

void InitializeUImageAttachmentUnit();

}  // namespace brindlet
