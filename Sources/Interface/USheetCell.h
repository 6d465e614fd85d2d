// A sheet cell: one sheet file of the sheet folder as the strip shows it.
// The cell follows its file by path, draws the file's thumbnail in a box
// with the sheet's name under it, notices when another program rewrote the
// file, and carries out what the strip does to one file: taking a card
// dropped on it, renaming, moving to the trash and showing the file in the
// file manager.
//
// A cell reads only the thumbnail ("image") of its file; the one exception
// is a dropped card, which is appended to the sheet's archive as a further
// card, everything else in the file kept as it was read.
#pragma once

#include <Sources/Cards/Globals.h>

#include <Units/Classes/TResponderUnit.h>

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <CoreServices/CoreServices.h>

#include <string>

class TDictionary;
class NSAttributeDictionary;

namespace brindlet {

class TSheetBrowser;

// The cell's geometry, from the cell frame the strip's layout gives it
// (strip coordinates, y downwards): the box lies 12 points in from it, the
// content (the thumbnail over the title line) 8 points inside the box.
inline constexpr CGFloat kSheetBoxOffset = 12;
inline constexpr CGFloat kSheetTitleHeight = 22;

// The title's look: bold system font of 12 points, white; the caller
// releases it.
NSAttributeDictionary* CopySheetTitleAttributes();

class TSheetCell : public TResponder {
    BRINDLET_CLASS(TSheetCell, TResponder)

public:
    // A cell of `strip` (not retained) for the sheet file at `path`, its
    // thumbnail read.
    static TSheetCell* Create(TSheetBrowser* strip, const std::string& path);
    void Initialize() override;
    void Deallocate() override;

    // ---- the file ----
    const std::string& GetPath() const { return path_; }
    FSRef GetFile() const;
    // The cell follows the file under a new path.
    void SetFile(const std::string& path);
    // The file name with its extension.
    std::string GetName() const;
    // The file name without the extension; "[invalid]" when there is none.
    std::string GetDisplayName() const;
    CFStringRef CopyDisplayName() const;
    // The identity of the file's contents when the cell last took them in
    // (see CopyFileStamp): an equal stamp means nobody wrote it since.
    const std::string& GetStamp() const { return stamp_; }
    bool IsActive() const;
    bool IsEditing() const { return editing_; }
    bool IsSheetReplacing() const { return replacing_; }
    TSheetBrowser* GetStrip() const { return strip_; }

    // ---- the thumbnail ----
    CGImageRef GetImage() const { return image_; }
    // Retains the new image (nil: none) and lets the old one go.
    void SetImage(CGImageRef image);
    // Reads the thumbnail of the file again; a file that is no archive
    // leaves the cell without one, an archive without "image" leaves the
    // one it has. The stamp becomes that of what was read.
    void Reload();
    // Our own write of the file: its new stamp, nothing read.
    void Saved();

    // ---- what the strip does with the file ----
    // The screen opens the cell's sheet.
    void Open();
    // Takes in what another program wrote (see the strip's poll): true when
    // the file changed since the cell last saw it.
    bool ReplaceSheetFile(bool showAlert);
    // Moves the card (on the screen) into this sheet, centred on the drop
    // point (strip coordinates) scaled up by the strip's ratio: true when
    // the card now lies in the file. Nothing changes and an alert says why
    // when the sheet cannot be read or written.
    bool AddCard(TCardProtocol* card, CGPoint dropPoint);
    // Renames the file to "<name>.brproj" without replacing anything: noErr,
    // paramErr for a name that is no plain file name, dupFNErr when the
    // name is taken. Only the active cell tells the screen.
    SInt32 Rename(const std::string& name);
    // Opens the editing session over the title.
    void EditName();
    // Asks, then moves the file to the trash (the open sheet's changes
    // written first); an alert when the trash cannot take it.
    void Delete();
    void RevealInFinder();

    // ---- geometry (strip coordinates) ----
    void SetCellFrame(CGRect frame) { cellFrame_ = frame; }
    CGRect GetCellFrame() const { return cellFrame_; }
    // The box: the cell frame moved by the box offset.
    CGRect GetFrame() const;
    CGRect GetContentFrame() const;
    CGRect GetTitleFrame() const;
    CGRect GetTextFrame() const;
    CGRect GetEditingFrame() const;
    CGRect GetCloseFrame() const;
    CGFloat GetMaximumTitleWidth() const;

    // ---- drawing and the mouse ----
    // Draws the cell; what was drawn is kept and drawn again as it is until
    // the cell's look changes (its frame, thumbnail, name, state).
    void Draw(CGContextRef context);
    // The highlight of the cell under a mouse-down.
    void DrawSelectionHilite(CGContextRef context);
    // The close box of the cell under the mouse.
    void DrawHoverHilite(CGContextRef context);
    // A double click on the title starts the renaming (result noErr).
    void MouseDown(CGPoint point, UInt32 modifiers, SInt32 clickCount, OSStatus& result);

    // ---- called by name ----
    void HandleRevealInFinder(void* unused);
    void HandleMoveToTrash(void* unused);
    void HandleTextChanged(TDictionary* details);
    void HandleStopEditing(TDictionary* details);

protected:
    TSheetCell() = default;

private:
    // Frames from the cell frame alone.
    CGRect BoxFrame() const;
    // The cell as it looks now, into a context whose space is the strip's.
    void DrawFace(CGContextRef context);
    // What the kept drawing was made of.
    std::string FaceKey();
    void ComputeTitleFrame(CFStringRef text);
    bool ReplaceActiveSheet(bool showAlert);

    CGRect cellFrame_ = {{0, 0}, {0, 0}};
    CGImageRef image_ = nullptr;
    std::string path_;
    bool replacing_ = false;
    std::string stamp_;
    TSheetBrowser* strip_ = nullptr;
    bool editing_ = false;
    CGRect contentFrame_ = {{0, 0}, {0, 0}};
    CGRect titleFrame_ = {{0, 0}, {0, 0}};
    CGImageRef face_ = nullptr;
    std::string faceKey_;
    // Counts the thumbnails the cell was given.
    UInt32 imageChanges_ = 0;
};

}  // namespace brindlet
