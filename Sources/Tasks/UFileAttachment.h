// The file row: an attachment that stands for a file or folder. It shows
// the file's icon (or its thumbnail, once one has arrived) and its name as
// the file manager gives it; a double click opens the file, the button of
// the selected row shows it in the file manager, Space previews it (or
// opens an application or folder). A file that has moved away or been
// deleted still shows the last name it had, with the icon of a missing
// item, and opens nothing.
//
// Archive key after the row's: "url", the file's path with the home folder
// written as "~", so that a sheet taken to another home finds its files.
#pragma once

#include <Sources/Tasks/UAttachment.h>

#include <CoreServices/Files.h>

namespace brindlet {

class TFileAttachment : public TAttachment {
    BRINDLET_CLASS(TFileAttachment, TAttachment)

public:
    // A row for the file of `ref`, shown by `owner`.
    static TFileAttachment* Create(const FSRef& ref, TCardProtocol* owner);

    void Initialize() override;
    void Deallocate() override;
    void CopyInstanceVariables(TObject* source) override;
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // "url", when present, is a text.
    static bool AcceptsArchive(TArchiver* archiver);

    // Borrowed; nil for a row without a file.
    CFURLRef GetURL() const { return url_; }
    // False (ref untouched) when the URL no longer names an existing item.
    Boolean GetFSRef(FSRef& ref) const;
    // The URL's text; nil without URL.
    CFStringRef GetText() override;
    Boolean AllowsEditingText() override { return false; }
    void BeginEditing() override {}

    // Opens the file with its application (an executable is started).
    void Launch() override;
    // Hides the program's windows and shows the file in the file manager.
    void Reveal() override;
    // Shows the file in the preview window; false when nothing is shown.
    virtual Boolean Preview();

    Boolean ContainsPoint(CGPoint point) override;
    Boolean MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status) override;
    // Space: an application or a folder is opened, anything else that
    // exists previewed; the key is taken either way.
    void KeyDown(UInt32 modifiers, UInt32 keyCode, char character, OSStatus& status) override;
    // The row's text, then the URL as UTF-8 under "public.file-url".
    void CopyToClipboard(TPasteboard* pasteboard) override;
    // The row's items, then the file's path when it exists.
    void AddDragItems(TDrag* drag) override;
    // The icon (the missing item's when the file is gone).
    void DrawDragImage(CGRect rect, CGContextRef context) override;

    void Layout(CGRect rect) override;
    void Paint(CGContextRef context) override;

    CGRect GetLabelFrame() const { return labelFrame_; }
    CGRect GetIconFrame() const { return iconFrame_; }
    CGRect GetRevealFrame() const { return revealFrame_; }
    // The name drawn: the display name, or the last component of the stored
    // path when the file is gone. Borrowed; nil before the first Layout.
    CFStringRef GetDisplayedName() const { return name_; }
    // Nil until a thumbnail has arrived. Borrowed.
    CGImageRef GetThumbnail() const { return thumbnail_; }
    // Takes a thumbnail (retained; nil clears it) and draws the row again.
    void SetThumbnail(CGImageRef thumbnail);
    // Asks for the file's thumbnail in the background; it arrives on the
    // main loop unless the row is gone by then.
    virtual void LoadQuickLook();

protected:
    TFileAttachment() = default;

    // Makes `url_` the file URL of the path (a copy; "~" already expanded).
    void SetPath(CFStringRef path);
    void SetURL(CFURLRef url);
    // Renews the cached name and icon when the file appeared or went since
    // the last look.
    void RefreshItem();
    // The row's icon for drawing (borrowed; may be nil).
    virtual CGImageRef GetIconImage();
    // The name Paint draws.
    virtual CFStringRef GetLabelText() { return name_; }
    // Measures and places the icon, the label and, while selected, the
    // button image at the row's right (nil for none).
    void PlaceFrames(CGRect rect, CGImageRef button);
    // Draws the label in the row's attributes (underlined when asked).
    void PaintLabel(CGContextRef context, bool underline);

    CFURLRef url_ = nullptr;
    CGRect labelFrame_ = CGRectZero;
    CGRect iconFrame_ = CGRectZero;
    CGRect revealFrame_ = CGRectZero;

private:
    CGImageRef thumbnail_ = nullptr;
    CFStringRef name_ = nullptr;
    CGImageRef icon_ = nullptr;
    // What the cached name and icon were made for.
    std::string itemPath_;
    bool itemExists_ = false;
    bool itemKnown_ = false;
    // Read from an archive that named the class "TAttachment".
    bool archivedAsFamily_ = false;
    // The row's number among live rows, by which a thumbnail finds it.
    UInt64 serial_ = 0;
};

// The image of a row's button ("reveal.png", "goto.png" of Images/Task).
CGImageRef GetRevealImage();
CGImageRef GetGotoImage();

// The path with the home folder written as "~", and back; new strings.
CFStringRef CreateAbbreviatedPath(CFStringRef path);
CFStringRef CreateExpandedPath(CFStringRef path);

// Whether the item is one Space opens rather than previews: a folder, an
// executable file or a desktop entry.
Boolean IsApplicationOrFolder(const FSRef& ref);

void InitializeUFileAttachmentUnit();

}  // namespace brindlet
