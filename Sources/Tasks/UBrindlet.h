// The task-list card: a card whose content is an outline of task rows. The
// outline (UBrowser.h) lays the rows out, keeps the selection and turns keys
// and drags into outline operations; the card adds the insertion of new
// rows, the clipboard and plain-text export and import, the undo of row
// actions, its automatic height and the overdue label, and routes its
// mouse, key and command events into the outline.
//
// The class is registered under "TCard" and "TBrindlet", so that a sheet
// whose cards say "TCard" is rebuilt with task-list cards.
#pragma once

#include <Sources/Cards/UGenericCard.h>
#include <Sources/Tasks/UBrowser.h>
#include <Sources/Tasks/UTask.h>

#include <Units/HIToolbox/HICommonThemes.h>

#include <string>

class TDrag;
class TDictionary;
class TTypeDictionary;

namespace brindlet {

// Where AddTask puts the new row: exactly one placement bit, with
// kInsertEdit or not.
enum TaskInsertionOptions : UInt32 {
    kInsertEdit = 1,
    kInsertFirst = 2,
    kInsertLast = 4,
    kInsertAfterSelection = 8,
    kInsertBeforeSelection = 16,
    kInsertIntoSelection = 32,
    kInsertAfterParent = 64,
    kInsertAtSelection = 128,
};

// What an arriving drag carries, as GetDragKind classifies it.
enum TaskListDragKind : SInt32 {
    kDragRefused = 0,
    kDragTask = 1,
    kDragFiles = 2,
    kDragWebAddress = 3,
    kDragMailMessage = 4,
    kDragImage = 5,
    kDragCard = 6,
};

// The menu command that inserts a separator row (AddSeperator).
inline constexpr UInt32 kAddSeperatorCommand = FourCC("adsp");
// The menu commands that add a file row or an image row through a file
// dialog (AddFileAttachment, AddImageAttachment).
inline constexpr UInt32 kAddFileAttachmentCommand = FourCC("adat");
inline constexpr UInt32 kAddImageAttachmentCommand = FourCC("adim");

// Opens a URL; noErr when something took it.
typedef OSStatus (*URLOpenerProc)(CFURLRef url);

class TBrindlet : public TCard {
    BRINDLET_CLASS(TBrindlet, TCard)

public:
    static TBrindlet* CreateUntitled(TSpriteLayerProtocol* layer) { return TCard::CreateUntitled<TBrindlet>(layer); }

    void Initialize() override;
    void Deallocate() override;
    // The copy's rows belong to the copy.
    void CopyInstanceVariables(TObject* source) override;
    // After the base card's keys: "hideCompletedTasks" (a boolean),
    // "showTasksFrom" (an integer) and "browser" (the outline's archive,
    // which the helper reads too).
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // The test of a card archive before it is decoded (RegisterArchiveCheck):
    // its outline has to be one that can be rebuilt whole.
    static bool AcceptsArchive(TArchiver* archiver);

    // ---- sprite hooks ----
    void HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status) override;
    void HandleMouseDragged(CGPoint delta, CGPoint point, OSStatus& status) override;
    void HandleFocusChanged(bool focused) override;
    void HandleContextualClick(CGPoint point, OSStatus& status) override;
    void HandleDragWithin(TDrag* drag, CGPoint point) override;
    void HandleDragLeave(TDrag* drag) override;
    bool HandleDragReceive(TDrag* drag) override;
    bool HandleDragAccept(TDrag* drag) override;
    // The modifiers come before the key code.
    void HandleKeyDown(UInt32 modifiers, UInt32 keyCode, char character, OSStatus& status) override;
    void HandleDraw(CGContextRef context) override;
    // Draws the rows and grows the card to hold them (see the source).
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override;

    // ---- the protocol ----
    Boolean GetHideCompletedTasks() override { return hideCompletedTasks_; }
    SInt32 GetShowTasksFrom() override { return showTasksFrom_; }
    TBrowserProtocol* GetBrowser() override { return browser_; }
    void RemoveTask(TTaskProtocol* task) override;

    // ---- card operations ----
    // The rows as indented plain text ("√ " or "- " before each row, a tab
    // per level, the short due date after " - "); a new string the caller
    // releases, empty without rows.
    CFStringRef CopyExportText() override;
    // Each line a row, its leading tabs its depth (see InsertLinesAsTasks).
    void ImportText(CFStringRef text) override;
    // A mail draft of the card: a mailto: URL with the title as subject and
    // the exported text as body, opened by the URL opener.
    void Email() override;
    void Cut() override;
    void Paste() override;
    void CopyToClipboard() override { CopySelection(); }
    void CopyCard() override;
    Boolean WillAcceptClipboard() override;
    Boolean CanCopy() override;
    // The rows as the card shows them inside another card: drawn into
    // `rect` moved by (14, 18) and 20 narrower; `height` is their height
    // plus 6.
    void DrawEmbeddedRepresentation(CGContextRef context, CGRect rect, CGFloat& height);
    using TCard::DrawEmbeddedRepresentation;
    // Sets status to noErr when handled: the base card's commands, the
    // add-row commands ('adtf', 'adtl', 'adta', 'adtb', 'adtu', 'adto'),
    // else the selected row's commands.
    void ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status) override;
    // Whether the card's own drop tracking applies: the drag is outside
    // the rows (`point` in canvas coordinates).
    Boolean HandleDragTracking(TDrag* drag, CGPoint point) override;
    void HandleDrawWidgets(CGContextRef context) override;
    void DrawPrinting(CGContextRef context) override;

    // ---- rows ----
    // A new row of the native task class with `text`, placed as `options`
    // say and selected; nil (nothing changed) when the card is not
    // editable. Borrowed: its parent holds it. With kInsertEdit the face is
    // rebuilt at once (the field opens on the row); otherwise when the card
    // is next drawn, once for any number of rows added meanwhile.
    TTask* AddTask(CFStringRef text, UInt32 options);
    // A row with no text at the insertion point, being edited (129): the
    // method "AddTask" called by name, and Return.
    void AddTaskAtInsertionPoint();
    // A separator row after the selected row (same parent) or, without a
    // selection, at the end of the top level; selected. Nil (nothing
    // changed) when the card is not editable. Borrowed: its parent holds it.
    TTask* AddSeperator();
    // Attachment rows (UBrindletAttachments.cpp). Each goes after the
    // selected row (same parent) or, without a selection, at the end of the
    // top level, and is selected. Nil (nothing changed) when the card is not
    // editable or no row can be made of what was given. Borrowed: its
    // parent holds it.
    TTask* AddImage(CGImageRef image);
    TTask* AddFile(const FSRef& ref);
    // A web address row (a mail message row for a "message:" link); `name`,
    // when not nil, becomes its text.
    TTask* AddURL(CFStringRef url, CFStringRef name);
    // A file dialog ("Add Attachment", or "Add Image" for image files) whose
    // choice becomes a file row or an image row.
    void AddFileAttachment();
    void AddImageAttachment();
    // Each line of the clipboard's text a row at the insertion point; a
    // beep without text.
    void PasteAsTasks();
    void CopySelection();
    void ClearSelection();
    TTask* GetSelectedTask() const;
    TTask* GetRootTask() const;
    TTaskOutline* GetOutline() const { return browser_; }
    // The content frame less 12 points on each side.
    CGRect GetBrowserFrame();
    // False for a closed tab.
    Boolean TasksAvailable();
    void SetShowTasksFrom(SInt32 value);
    void SetHideCompletedTasks(Boolean flag);
    // Rows overdue, shown (not hidden by the date filter) and not completed.
    SInt32 CountOverdueTasks();
    // The overdue label at the bottom of the interior; nothing for none.
    void DrawStatus(CGContextRef context);
    SInt32 GetDragKind(TDrag* drag);
    // Appends the children of `task` (recursively) to `text`.
    void CopyBrowserText(TTask* task, CFStringRef indent, CFMutableStringRef text);
    // Makes rows of `lines` under `parent` from line `index` on, for the
    // level of `indent` leading tabs; returns at a shallower line.
    void InsertLinesAsTasks(CFArrayRef lines, TTask* parent, CFIndex& index, CFIndex indent);

    // ---- handlers (by name) ----
    void HandleUndoAction(TTypeDictionary* info);
    void HandleRedoAction(TTypeDictionary* info);
    void DeleteFocusedTask(TDictionary* info);
    void HandleUpdateDates(TDictionary* info);
    // The file dialogs' actions: "file" holds the chosen file.
    void HandleAddFileAttachment(TDictionary* info);
    void HandleAddImageAttachment(TDictionary* info);

    // The mailto: URL Email opens; the caller releases it.
    CFURLRef CopyMailURL();
    // Who opens URLs (the platform's opener, or a test's recorder); nil
    // restores the platform's.
    static void SetURLOpener(URLOpenerProc opener);
    // Opens the URL with the opener set (the platform's by default).
    static OSStatus OpenURL(CFURLRef url);

protected:
    TBrindlet() = default;

    // A new row of the native task class, owned by this card; the caller
    // releases it.
    TTask* NewNativeTask(CFStringRef text);

private:
    // Puts a new row (the caller's reference is taken over) after the
    // selection or at the end, selects it and tells the sheet; nil when the
    // card is not editable (the row is released).
    TTask* InsertNewRow(TTask* row);
    // What the clipboard holds besides text, as a row: a file, an image, a
    // link. False when it holds none of these.
    Boolean PasteAttachment(TPasteboard* pasteboard);
    // Files, links, mail messages and images dropped on the rows.
    Boolean ReceiveAttachmentDrag(TDrag* drag, SInt32 kind);

    // The rows were drawn last at datesDrawnAt_, in the time zone then
    // current (datesZone_, its offset from GMT then): the update of the
    // dates each activation posts draws the card again only once a row
    // shows time differently from then (TTask::DatesSettledUntil), or the
    // clock or the zone moved.
    void NoteDatesDrawn();
    bool DatesStillAsDrawn();

    TTaskOutline* browser_ = nullptr;
    Boolean hideCompletedTasks_ = false;
    SInt32 showTasksFrom_ = 0;
    NSTimeInterval datesDrawnAt_ = 0;
    std::string datesZone_;
    CFTimeInterval datesZoneOffset_ = 0;
};

// The lines of a text, broken at LF, CR LF and CR alike, without their
// endings (a final line ending makes no empty last line). A new array of
// strings the caller releases; nil for nil.
CFArrayRef CopyTextLines(CFStringRef text);

// A new string: `text` percent-encoded as a mailto: header value (RFC 6068):
// every byte of its UTF-8 but the unreserved characters, line breaks as
// "%0D%0A".
CFStringRef CreateMailtoValue(CFStringRef text);

// The artwork of the overdue label.
CGImageRef GetWarningImage();
const HITheme3PartImage& GetStatusLabelImage();

// Registers the card under "TCard" and "TBrindlet" and loads its artwork.
void InitializeUBrindletUnit();

}  // namespace brindlet
