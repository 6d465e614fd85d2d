// The sheet strip: a sprite on the screen canvas with one thumbnail cell for
// every sheet file of the sheet folder, in the order of the folder's listing.
// A click on a cell opens its sheet, a double click on its title renames it,
// its contextual menu moves it to the trash or shows it in the file manager,
// and a card dropped on a cell moves into that sheet. The strip follows the
// folder (every change rebuilds the list; cells of unchanged files keep
// their thumbnails) and polls the files once a second while the program is
// active, so that what another program writes shows at once. It keeps the
// Sheets menu in step with its cells.
//
// The screen owns the strip and calls it through TSheetStripProtocol; what
// the protocol names differently: CloseActiveSheet closes the open sheet
// (the strip's CloseActive), SetShown and IsShown are the "projects-open"
// showing and hiding, GetThumbnailSize is the screen's size divided by the
// ratio.
#pragma once

#include "UScreen.h"
#include "USheetCell.h"

#include <string>
#include <vector>

class TDirectoryNotification;
class TTimer;

namespace brindlet {

// Where the strip lies (preference "TPreferences.sheetLocation"): a column
// at the left or right edge, a row at the top or bottom.
enum : SInt32 {
    kStripLeft = 1,
    kStripRight = 2,
    kStripTop = 3,
    kStripBottom = 4,
};

// The Sheets menu: one item a sheet (at most nine, keys "1" to "9") with
// the command 'oish'; the item's property 'shet' (of the program's
// signature) holds its sheet file's path.
inline constexpr MenuID kSheetsMenuID = 131;
inline constexpr UInt32 kOpenSheetCommand = FourCC("oish");
inline constexpr OSType kSheetItemProperty = FourCC("shet");

// The cell frames of `count` cells in a view of `view` at ratio r, laid out
// along the location, and the size of the strip that holds them.
std::vector<CGRect> LayOutSheetCells(size_t count, CGRect view, SInt32 ratio, SInt32 location, CGSize& stripSize);

class TSheetBrowser : public TSheetStripProtocol {
    BRINDLET_CLASS(TSheetBrowser, TSheetStripProtocol)

public:
    // The strip on `layer` for the sheet folder; the layer holds one
    // reference, the caller gets another.
    static TSheetBrowser* Create(const FSRef& folder, TSpriteLayer* layer);
    // Makes the desktop program's screens build this strip, and the cards
    // meet it when they are moved over it.
    static void Install();

    static TSheetBrowser* SharedBrowser();
    static bool IsAvailable() { return SharedBrowser() != nullptr; }
    static bool IsSheetSelected();

    void Initialize() override;
    void Deallocate() override;

    // ---- the protocol ----
    void SetActive(const FSRef& file) override;
    void ImageChanged(const FSRef& file, CGImageRef image) override;
    void Saved() override;
    void Update() override;
    void UpdateSheetMenu() override;
    void UpdateFace() override;
    void CloseActiveSheet() override { CloseActive(); }
    void SetFolder(const FSRef& folder) override;
    bool IsShown() override;
    void SetShown(bool shown) override;
    CGSize GetThumbnailSize() override;

    // ---- the cells ----
    FSRef GetActive() const;
    const std::string& GetActivePath() const { return activePath_; }
    const std::string& GetFolderPath() const { return folder_; }
    TSheetCell* GetActiveCell() const { return activeCell_; }
    TSheetCell* GetHoverCell() const { return hoverCell_; }
    const std::vector<TSheetCell*>& GetCells() const { return cells_; }
    SInt32 GetCount() const { return SInt32(cells_.size()); }
    TSheetCell* FindCell(const std::string& path) const;
    SInt32 GetRatio() const { return ratio_; }
    SInt32 GetRatioScaled() const { return ratio_; }
    bool HasSelection() const { return activeCell_ != nullptr; }
    CFStringRef CopyActiveTitle() const;
    CGRect GetScreenFrame();
    void CloseActive();
    void ReloadActiveCell();
    // The screen opens the cell's sheet ("LoadSheetCell").
    void Transition(TSheetCell* cell);
    void OpenCellAtIndex(SInt32 index);
    // Every cell's file looked at once: what another program wrote is
    // taken in (the one-second poll runs this).
    void PollCells();

    // ---- a card moved over the strip ----
    void SetTrackingCard(TCardProtocol* card);
    TCardProtocol* GetTrackingCard() const { return trackingCard_; }
    // A point (canvas coordinates) over a cell that is not the open sheet's.
    bool AllowDropLocation(CGPoint point);
    void DropTrackingCard();
    // Moves the card into the sheet of the cell under `point` (canvas
    // coordinates): true when it left the screen for that sheet.
    bool DropCard(TCardProtocol* card, CGPoint point);

    // ---- placing ----
    void UpdateScreenLocation(void* unused = nullptr);
    CGPoint FindScreenLocation(CGSize size);
    void HandleSheetPreferences(TDictionary* details);
    void HandleMonitorsChanged(TDictionary* details);
    void HandleActivated(TDictionary* details);
    void HandleDeactivated(TDictionary* details);
    void HandlePollTimer(TObject* timer);
    // Every change of the sheet folder's contents rebuilds the list.
    void HandleFolderChanged(void* unused);

    // ---- the sprite ----
    bool HitTest(CGPoint point) override;
    void HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status) override;
    void HandleMouseUp(CGPoint point, OSStatus& status) override;
    void HandleMouseHover(CGPoint point, OSStatus& status) override;
    void HandleMouseExited(CGPoint point) override;
    void HandleContextualClick(CGPoint point, OSStatus& status) override;
    void HandleProcess() override;
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override;
    void HandleDrawImage(CGImageRef image, CGRect rect, CGContextRef context) override;

    // The cell under a point in canvas coordinates (the hit cell); nil.
    TSheetCell* CellAtPoint(CGPoint point);
    TSheetCell* GetHitCell() const { return hitCell_; }
    // The contextual menu of a cell: "Move to Trash", "Reveal in File
    // Manager", with the cell as their target.
    void ShowCellMenu(TSheetCell* cell, CGPoint point);

protected:
    TSheetBrowser() = default;

private:
    void ReadPreferences();
    void ApplyVisibility();
    void ClearCells();
    void RebuildCells();
    void WatchFolder();
    bool IsActivePath(const std::string& path) const;

    std::string folder_;
    std::string activePath_;
    std::vector<TSheetCell*> cells_;
    TSheetCell* hitCell_ = nullptr;
    TCardProtocol* trackingCard_ = nullptr;
    TSheetCell* hoverCell_ = nullptr;
    TSheetCell* activeCell_ = nullptr;
    TSheetCell* pressedCell_ = nullptr;
    TDirectoryNotification* watch_ = nullptr;
    CGSize laidOutSize_ = {0, 0};
    SInt32 location_ = kStripLeft;
    SInt32 ratio_ = 8;
    bool relayout_ = false;
    std::string previousFolder_;
    bool shown_ = false;
    bool updating_ = false;
    bool updateAgain_ = false;
    // Counts the rebuilds: a poll that caused one stops walking the old list.
    UInt32 generation_ = 0;
    TTimer* pollTimer_ = nullptr;
};

}  // namespace brindlet
