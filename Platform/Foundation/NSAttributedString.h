// Text with formatting on the Cocoa side: characters with their runs of
// formats and their attachments (images and their bytes), made from plain
// text, RTF or flat RTFD and written back as RTF or flat RTFD. The formats
// are the rich-text model's (RichText/RTFDPackage.h).
#pragma once

#include <Foundation/NSRange.h>
#include <Foundation/NSString.h>
#include <RichText/RTFDPackage.h>

class NSAttributedString : public NSObject {
public:
    // Owned by the caller; the text in the text system's default format.
    static NSAttributedString* newWithString(CFStringRef text);
    // The document the RTF data holds; nil when the data is not RTF (or
    // nests too deeply to be read safely). Owned by the caller.
    static NSAttributedString* newWithRTF(CFDataRef data);
    // The same, autoreleased.
    static NSAttributedString* attributedStringWithRTF(CFDataRef data);
    // The document flat RTFD (or plain RTF) holds, with its attachments;
    // nil when the data is neither. Owned by the caller.
    static NSAttributedString* newWithRTFD(CFDataRef data);

    // The characters without their formatting, an attachment as U+FFFC,
    // borrowed for the life of the receiver.
    CFStringRef string() const { return string_; }
    NSUInteger length() const;
    // The characters without the attachments' U+FFFC: the text a plain
    // text keeps of it. A new string the caller releases.
    CFStringRef copyStringWithoutAttachments() const;
    const RTFDPackage& package() const { return package_; }

    // The characters of `range` (clamped to the text) as RTF (without
    // attachments) or flat RTFD: new data the caller releases.
    CFDataRef copyRTFFromRange(NSRange range) const;
    CFDataRef copyRTFDFromRange(NSRange range) const;

    const char* className() const override { return "NSAttributedString"; }
    NSString* description() const override;

private:
    explicit NSAttributedString(RTFDPackage package);
    ~NSAttributedString() override;

    RTFDPackage package_;
    CFStringRef string_;  // owned, immutable
};
