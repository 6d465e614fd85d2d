// The screen: the one sprite canvas over the desktop inside the desktop
// window. It holds the cards of the open sheet on its main layer and is the
// only writer of sheet files.
//
// A sheet file ("<name>.brproj", in the sheet folder of the preference
// "project-folder" or any folder below it) is one keyed archive, an XML
// property list: the cards as the archive's indexed children in layer order,
// and the thumbnail as PNG data under "image". Nothing else lies at the top;
// the helper reads the same layout.
//
// What the user does is never lost and never silently overwrites what
// another program wrote:
// - every change starts (or restarts) a two-second save timer; edits still
//   open are committed before a sheet is written or its cards are cleared,
//   and a pending save is written when the program ends;
// - a save writes the file atomically (the old file stays whole until the
//   new one is complete) and a failed save keeps the changes pending;
// - a sheet another program changed since it was loaded is not written
//   over without the user's choice: reload theirs, keep ours as a visible
//   copy beside it, or overwrite;
// - a file that cannot be read never becomes the open sheet.
#pragma once

#include <Shared/SheetFiles.h>
#include <Sources/Cards/Globals.h>

#include <SpriteEngine/SCCanvas.h>
#include <SpriteEngine/SCLayer.h>

#include <string>

class TCard;
class TDictionary;
class TWindow;
class TTimer;
class TArchiver;
class TCalendarStore;

namespace brindlet {

class AfterWindowUpdates;
class TDesktopBackdrop;

// The sheet strip as the screen uses it; the strip's own unit derives its
// sprite from this and installs its maker (TScreen::SetStripMaker).
class TSheetStripProtocol : public TSprite {
    SPRITE_ABSTRACT_CLASS(TSheetStripProtocol, TSprite)

public:
    virtual void SetActive(const FSRef& file) = 0;
    // The thumbnail of the sheet file (the strip keeps its own copy).
    virtual void ImageChanged(const FSRef& file, CGImageRef image) = 0;
    // After each save: the strip notes the new file date and tells the helper.
    virtual void Saved() = 0;
    virtual void Update() = 0;
    virtual void UpdateSheetMenu() = 0;
    void UpdateFace() override = 0;
    virtual void CloseActiveSheet() = 0;
    virtual void SetFolder(const FSRef& folder) = 0;
    virtual bool IsShown() = 0;
    virtual void SetShown(bool shown) = 0;
    // The size a thumbnail cell shows the screen at.
    virtual CGSize GetThumbnailSize() = 0;

protected:
    TSheetStripProtocol() = default;
};

// The strip ratio r of the preference "TPreferences.sheetRatio" s: larger
// settings give larger thumbnails (r = 22 − s for 6 ≤ s ≤ 16, else s).
SInt32 SheetStripRatio();

// How the user settles a save refused because another program changed the
// sheet file since it was loaded.
enum class SheetConflictChoice {
    KeepMine,  // our version is written as a visible copy beside it
    ReloadTheirs,
    Overwrite,
};

// Why the open sheet is being left.
enum class SheetLeaving {
    Open,  // another sheet takes its place
    Close,
    Quit,
};

// What the user chose for changes the sheet file could not take.
enum class UnsavedChoice {
    SaveElsewhere,     // a file dialog; the question comes again when cancelled
    KeepRecoveryCopy,  // go on; the changes go to a recovery copy
    Cancel,            // stay on the sheet with its changes
};

// What the program's end did with the open sheet's changes: its exit status.
inline constexpr int kExitSaved = 0;
inline constexpr int kExitRecovered = 1;  // only in a recovery copy
inline constexpr int kExitLost = 2;       // neither saved nor recovered

class TScreen : public TScreenProtocol {
    BRINDLET_CLASS(TScreen, TScreenProtocol)

public:
    // A screen of `size` (the canvas view's), drawing `backdrop` (not
    // retained, may be nil) under its cards while the desktop is covered.
    // Paused and without a sheet; the caller owns it.
    static TScreen* Create(CGSize size, TDesktopBackdrop* backdrop);

    void Initialize() override;
    // Before the owner lets the screen go: open edits committed, the
    // pending save written, the cards let go.
    void Finish();
    void Deallocate() override;
    void Draw() override;
    void HandleRemoveSprite(TSpriteProtocol* sprite) override;
    void HandleMouseDown(CGPoint point, TSpriteLayerProtocol* layer, TSpriteProtocol* sprite, UInt32 clickCount,
                         UInt16 button, OSStatus& result) override;
    void HandleDraw(CGRect rect, CGContextRef context) override;

    // ---- the protocol ----
    void SetSheetFile(const FSRef& file) override;
    Boolean IsPrinting() override { return printing_; }
    void CloseSheet() override;
    TSpriteLayer* GetMainLayer() override { return mainLayer_; }
    // Whether a calendar card of the main layer shows that calendar.
    Boolean DoesCalendarCardExists(CalCalendar* calendar) override;
    // A menu command (UScreenCommands.cpp): the focused card first, then
    // the text editing session, the undo manager, and the screen's own
    // table of sheet, desktop and card commands.
    void ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status) override;

    // ---- the sheet folder and file ----
    // All-zero references when there is none.
    FSRef GetSheetFolder();
    FSRef GetSheetFile();
    bool IsSheetOpen();
    bool IsSheetFolderAvailable();
    // The sheet folder lies on removable media (it may come and go).
    bool IsSheetFolderMountable();
    void VerifySheetFolder();
    // Loads the sheet file: true when its cards are now the screen's. A
    // file outside the sheet folder is refused silently; a file whose
    // archive cannot be read is refused with an alert naming it. Refused
    // files leave the open sheet as it was.
    bool LoadSheet(const FSRef& file);
    // Writes the open sheet when it has changes (see the file's comment),
    // open edits committed first.
    void SaveSheet();
    bool HasUnsavedChanges() const { return modified_ && sheetPath_ != nullptr; }
    // Before the open sheet's cards go: its changes are written; when they
    // cannot be, the user chooses to save them as another file, to go on
    // with a recovery copy, or to stay (false: the caller does not go on).
    // While the program is asked to end nothing is asked. Leaving to quit,
    // the recovery copy is the program end's (SaveForExit).
    bool SaveBeforeLeaving(SheetLeaving why);
    // The open sheet's changes in a new file of the recovery folder (in the
    // program's state folder, outside the sheet folder), named to the user
    // at the next start: its path, or empty when it could not be written.
    std::string WriteRecoveryCopy();
    // At the program's end: edits committed and the changes saved, else
    // kept in a recovery copy; the exit status that says which.
    int SaveForExit();
    // The recovery copies made since the last start, told to the user once.
    void AnnounceRecoveryCopies();
    void HandleSaveElsewhere(TDictionary* params);
    void NewSheet();
    void HandleNewSheet(TDictionary* params);
    void OpenSheet(const FSRef& file);
    // Loads the first sheet of the sheet folder by name, passing over
    // `skip` (may be nil); false when there is none that can be read.
    bool OpenFirstSheet(const FSRef* skip = nullptr);
    void ToggleSheets();
    bool IsModified() const { return modified_; }
    // The thumbnail and its strip.
    void UpdateImage(void* data = nullptr);
    TSheetStripProtocol* GetStrip() const { return strip_; }
    // The strip's cell (a TSheetCell) whose sheet is opened: another sheet
    // as OpenSheet opens it; the open sheet again as its file holds it now
    // (its changes not yet written meet the choice of SettleOutsideChange).
    // Called by name ("LoadSheetCell").
    void HandleLoadSheetCell(TObject* cell);
    // Another program wrote the open sheet's file while it has changes not
    // yet written: the user chooses (see SetConflictChooser) between theirs,
    // keeping ours as a visible copy beside it, and overwriting.
    void SettleOutsideChange() { SettleConflict(); }
    // Another program removed the open sheet's file while it has changes
    // not yet written: the user may have them written again under the same
    // name (never over a file that took its place). True when the sheet is
    // back; otherwise the changes are kept in a recovery copy when they
    // could not be written, and the sheet may be closed.
    bool RestoreRemovedSheet();
    typedef bool (*RemovedSheetChooser)(CFStringRef sheetPath);
    static void SetRemovedSheetChooser(RemovedSheetChooser chooser);
    typedef TSheetStripProtocol* (*StripMaker)(const FSRef& folder, TSpriteLayer* layer);
    static void SetStripMaker(StripMaker maker);

    // ---- cards ----
    TCardProtocol* GetFocusedCard();
    TTaskProtocol* GetFocusedTask();
    bool IsFocusedCardMemberOfClass(const ClassInfo& cardClass);
    bool IsFocusedTaskMemberOfClass(const ClassInfo& taskClass);
    // A new untitled card of the class (a card class of the registry) with
    // its title being edited; nil when the class is no card class.
    TCardProtocol* AddCard(const ClassInfo& cardClass);
    // A new calendar card for the store's calendar of that uid, showing only
    // this month's rows for a calendar of many events; nil (nothing made)
    // for an unknown calendar or one that has its card already
    // (UScreenCalendar.cpp).
    TCardProtocol* AddCardWithCalendar(CFStringRef uid);
    // "nwcx": the calendar's uid comes with the chosen menu item.
    void AddCardWithCalendarFromMenu(const HICommandExtended& command);
    void CloseCard();
    // Removes every card (open edits committed, panes closed first).
    void ClearCards(void* data = nullptr);
    void CycleCards();
    // Ends the text editing session, so its text reaches its card or row.
    void StopEditing();

    // ---- commands (UScreenCommands.cpp) ----
    // The windows other parts of the program open for a command ("pref";
    // the application's "abou" and "jnml"): each part installs its opener
    // at start-up. Until then the command does nothing and its item stays
    // disabled. Nil removes the opener.
    typedef void (*WindowOpener)(TScreen* screen);
    static void SetWindowOpener(UInt32 command, WindowOpener opener);
    static WindowOpener GetWindowOpener(UInt32 command);
    // The strip has an open sheet (its active cell).
    bool HasSelectedSheet() const;
    // The sheet folder in the file manager ("gtsf").
    void ShowSheetFolder();
    // The reader over the open sheet's page and note cards ("aful"): only
    // once the reader is installed, while none shows, when there are such
    // cards.
    bool CanOpenReader();
    void OpenReader();

    // ---- card files (UScreenCardFiles.cpp) ----
    // The Open dialog of sheets and card files; what is chosen arrives as
    // a document to open.
    void OpenDialog();
    // "Import Card": a text file becomes a task-list card of its lines.
    void ImportCard();
    // The dialog's action: "file" (the text file) and "name" (the title).
    void HandleImportCard(TDictionary* params);
    // "Export Card": the focused card's text into a text file.
    void ExportCard();
    // Places the cards of a card file on the open sheet (see the source).
    void OpenCard(const FSRef& file);

    // ---- the window and printing ----
    void SetMainWindow(TWindow* window) { mainWindow_ = window; }
    void SetScreenActive(bool active);
    bool IsScreenActive() const { return active_; }
    void SetPrinting(bool printing) { printing_ = printing; }
    // The sheet file's name without its extension; nil without a sheet.
    CFStringRef CopySheetName();
    CGImageRef CopyPrintImage();
    void Print();
    void Reposition(CGRect rect);

    // ---- notifications ----
    void HandleSheetModified(TDictionary* params);
    void HandleSaveTimer(TObject* timer);
    void HandlePreferencesChanged(TDictionary* params);
    void HandleSheetFolderChanged(TDictionary* params);
    void HandleVolumeChanged(TDictionary* params);
    // The helper's request to show a task: "sheet" (the full path of a
    // sheet file in the sheet folder) and "task" (the row's identifier).
    void HandleSelectedTask(TDictionary* params);

    // How a refused save is settled; tests and scripts may choose without
    // asking. The default asks the user with an alert.
    typedef SheetConflictChoice (*ConflictChooser)(CFStringRef sheetPath);
    static void SetConflictChooser(ConflictChooser chooser);
    // The same for changes that cannot be saved when the sheet is left.
    typedef UnsavedChoice (*UnsavedChooser)(SheetLeaving why, CFStringRef sheetPath);
    static void SetUnsavedChooser(UnsavedChooser chooser);

protected:
    TScreen() = default;

private:
    // Installs the card services the calendar cards ask the screen for.
    void InstallCalendarServices();
    // Reads the file as a sheet archive: a loaded archiver the caller
    // releases, and the stamp of the contents it holds (read before them,
    // and read again when the file changed meanwhile); or nil after telling
    // the user why it cannot be opened.
    TArchiver* ReadSheet(const FSRef& file, std::string& stamp);
    // Makes the read archive (of the file as `stamp` names it) the open sheet.
    void InstallSheet(const FSRef& file, TArchiver* archiver, const std::string& stamp);
    // Writes the changes; `commitEdits` ends open edits first, else the
    // edited texts are archived as they stand. A failure is told with an
    // alert (once until a save succeeds) when `alertOnFailure`.
    void WriteChanges(bool commitEdits, bool alertOnFailure);
    void SaveElsewhere();
    // The changes are saved elsewhere or kept: nothing waits any more.
    void ForgetChanges();
    void KeepSheetValues(TArchiver* archiver);
    // Archives the main layer (and the thumbnail) into `file`: the status.
    SInt32 WriteSheet(const FSRef& file);
    // The canvas at the strip's thumbnail size (1/(r/2) of the screen, r the
    // strip ratio); nil when there is no image. The caller releases it.
    CGImageRef CopyThumbnail();
    // The save refused because the file changed outside: the user's choice.
    void SettleConflict();
    void EndSaveTimer();
    void CloseEditingPanes();
    // The tables of ProcessCommand: true when the command is theirs.
    bool ProcessSheetCommand(const HICommandExtended& command);
    bool ProcessCardCommand(const HICommandExtended& command);
    bool ProcessListCommand(UInt32 command);
    bool ProcessPageCommand(UInt32 command);
    void ProcessFocusedCardCommand(TCard* card, UInt32 command);
    // The strip's commands: open the sheet of a Sheets menu item, delete or
    // rename the open sheet.
    void ProcessStripCommand(const HICommandExtended& command);
    // The page and note cards of the main layer, in layer order.
    TObjectArray* CopyReaderCards();
    // Puts the cards of a card file's archive on the main layer, each card
    // and row with an identifier the sheet does not hold yet; with
    // `linkToFile`, the cards are linked to the file at `path`. How many
    // were placed.
    SInt32 PlaceCardFile(TArchiver* archive, const std::string& path, bool linkToFile);
    // Brings the program to the front.
    void BringToFront();

    TSpriteLayer* mainLayer_ = nullptr;
    // The bridge to the calendar store, relaying its outside changes.
    TCalendarStore* calendarStore_ = nullptr;
    TSheetStripProtocol* strip_ = nullptr;
    TWindow* mainWindow_ = nullptr;
    TDesktopBackdrop* backdrop_ = nullptr;
    bool mountNotice_ = false;
    CFStringRef sheetPath_ = nullptr;
    // The entries of the sheet archive beside its cards and thumbnail.
    CFDictionaryRef sheetValues_ = nullptr;
    std::string sheetDate_;
    bool active_ = false;
    bool thumbnailNeeded_ = false;
    bool printing_ = false;
    bool modified_ = false;
    bool settlingConflict_ = false;
    // A failed save was told to the user; cleared by the next good one.
    bool saveFailureShown_ = false;
    TTimer* saveTimer_ = nullptr;
    // Makes the strip's thumbnail once the frame that needs it is shown.
    AfterWindowUpdates* thumbnailPoster_ = nullptr;
};

}  // namespace brindlet
