// Link rows: a web address row (TURLAttachment) and its kind for mail
// message links (TMailAttachment). The row's text is what the user calls
// the link (at first the address itself), shown underlined after the link
// icon; the button of the selected row, a double click on the icon and
// Space open the address, a double click on the label of the selected row
// edits the text.
//
// Archive key after the row's: "url", the address as typed. An archive
// without a usable address gets a fixed placeholder address.
#pragma once

#include <Sources/Tasks/UFileAttachment.h>

namespace brindlet {

// The address a web address row holds when its archive gave none it could
// use.
inline constexpr const char* kPlaceholderWebAddress = "about:blank";

class TURLAttachment : public TFileAttachment {
    BRINDLET_CLASS(TURLAttachment, TFileAttachment)

public:
    // A row for the address `url`, whose text is the address; nil when the
    // text is no URL.
    static TURLAttachment* Create(CFStringRef url, TCardProtocol* owner);
    // Parameters by name (AllocateClass): 1 the address (a string, which
    // also becomes the text), 2 the owner card.
    void InitializeParameter(SInt32 index, const ParameterType& param) override;
    void Deallocate() override;

    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;

    // The text without a leading "http://", "https://", "ftp://" or
    // "file://" (each taken off in that order when present); a new string.
    virtual CFStringRef CopyDisplayName();
    // The address (borrowed); nil without one.
    CFStringRef GetAddress() const { return url_ != nullptr ? CFURLGetString(url_) : nullptr; }

    // Opens the address with the desktop's handler for its scheme.
    void Launch() override;
    // A link has no file to show.
    void Reveal() override {}
    Boolean Preview() override { return false; }
    Boolean AllowsEditingText() override { return true; }
    void BeginEditing() override { TTask::BeginEditing(); }
    // A text given back empty (or none) becomes the address again.
    void HandleStoppedEditing(TDictionary* info) override;

    Boolean MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status) override;
    // Space opens the address; the status is left as it was.
    void KeyDown(UInt32 modifiers, UInt32 keyCode, char character, OSStatus& status) override;
    // The text as plain text, the address under "public.url" and the text
    // under "public.url-name", so that a paste makes the same link.
    void CopyToClipboard(TPasteboard* pasteboard) override;
    void AddDragItems(TDrag* drag) override;

    void Layout(CGRect rect) override;
    void Paint(CGContextRef context) override;
    // A link has no thumbnail.
    void LoadQuickLook() override {}

protected:
    TURLAttachment() = default;

    Boolean TurnsWebAddressesIntoLinks() override { return false; }
    CGImageRef GetIconImage() override;
    CFStringRef GetLabelText() override { return displayName_; }
    // Makes `url_` the URL of the text; false (nothing changed) when it is
    // no URL with a scheme.
    Boolean SetAddress(CFStringRef address);

private:
    CFStringRef displayName_ = nullptr;
};

// A mail message link ("message:..."): shown by its text as it is, with the
// mail program's icon; opening hands the link as one URL to the desktop's
// handler, never to a command line.
class TMailAttachment : public TURLAttachment {
    BRINDLET_CLASS(TMailAttachment, TURLAttachment)

public:
    static TMailAttachment* Create(CFStringRef url, TCardProtocol* owner);

    CFStringRef CopyDisplayName() override;
    // Without a handler for the link, one warning line.
    void Launch() override;

protected:
    TMailAttachment() = default;

    CGImageRef GetIconImage() override;
};

void InitializeUURLAttachmentUnit();

}  // namespace brindlet
