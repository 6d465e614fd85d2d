// The note card: a page card whose pages hold text, plain or rich (flat
// RTFD), edited in place in the canvas text field. All pages of a card
// share one format; the card converts them all from one to the other, can
// lock its text against editing, keeps its height while minimised, draws a
// page's text as an image while it is not edited, and hands its pages to
// the reader. Every change of the text posts "SyncSheetChanged", and a card
// being edited is archived with the text as it stands in the field.
//
// Cards embedded in a note card come later: a note card whose archive
// holds embedded cards is kept whole as read (UKeptCard.h) until then.
#pragma once

#include <Sources/Cards/UPageCard.h>

#include <Foundation/NSRange.h>

#include <memory>

class NSAttributeDictionary;
class QTextDocument;
class TTextField;
class TQuillet;

// The card's text format.
enum QuilletTextFormat : SInt32 {
    kQuilletPlainText = 1,
    kQuilletRichText = 2,
};

// One page of text. At most one of the rich and the plain text is set; the
// card's format says which is meant (a page holding the other form shows
// its characters, and keeps it until it is edited or converted).
class TNotePage : public TCardPage {
    BRINDLET_CLASS(TNotePage, TCardPage)

public:
    static TNotePage* Create(TQuillet* card);

    void Deallocate() override;
    // The copy has the text and the selection, not the kept field.
    void CopyInstanceVariables(TObject* source) override;
    // After the base object's keys: "rtfd" (data) or "plainText" (a
    // string), whichever the page holds, the other removed; "selection"
    // (a range) always. A page of a card being edited is archived with the
    // text as it stands in the field.
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    static bool AcceptsArchive(TArchiver* archiver);
    // While the card edits or is minimised: the field stands where the page
    // would be drawn.
    bool IsHidden() override;
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override;
    void HandleUpdateReader(TCanvasTextView* view) override;
    void HandleSaveReader(TCanvasTextView* view) override;

    // The card that shows the page (its parent); nil when none.
    TQuillet* GetCard() const;
    // Borrowed; nil when the page holds none.
    CFDataRef GetRichText() const { return richText_; }
    CFStringRef GetPlainText() const { return plainText_; }
    // Each forgets the other form and the kept field.
    void SetRichText(CFDataRef rtfd);
    void SetPlainText(CFStringRef text);
    // The kept field's selection when the page has one, else the stored one.
    NSRange GetSelection() const;
    void SetSelection(NSRange range) { selection_ = range; }
    TTextField* GetKeptField() const { return field_; }
    // Whether the rich text (when the page holds some) is data the text
    // view can read; what it cannot read is kept, shown as nothing and not
    // editable.
    bool IsRichTextReadable();

    // Copies the page into the shared text view: its text, its selection,
    // scrolled to it, and the field set up for the card's format and lock.
    void Load();
    // Copies the shared text view back into the page, keeping the field
    // the session gives up (`detach`) or the shared field itself.
    void Save(bool detach);
    // Sets a field up for the card's format and lock: the shared field while
    // the card edits, else the kept one, when none is given.
    void UpdateTextField(TTextField* field = nullptr);
    // Converts the stored text: to rich text (flat RTFD, also for no text),
    // or to plain text (the characters without the attachments, each
    // paragraph ending in a line feed); below 1 nothing.
    void ConvertFormat(SInt32 format);
    // The page laid out for drawing at `width`; kept until the text,
    // width or typing attributes change.
    QTextDocument* GetLaidOutDocument(CGFloat width);

protected:
    TNotePage() = default;

private:
    // The text view's contents into the page, in the card's format.
    void StoreText(TCanvasTextView* view);
    // The page's text into a text view, in the card's format.
    void FillTextView(TCanvasTextView* view);
    void ForgetLaidOutDocument();
    CGImageRef CopyTextImage(CGSize size);

    CFDataRef richText_ = nullptr;
    CFStringRef plainText_ = nullptr;
    enum class Readable : UInt8 { Unknown, Yes, No };
    Readable readable_ = Readable::Unknown;
    NSRange selection_;
    TTextField* field_ = nullptr;
    struct LaidOut;
    std::shared_ptr<LaidOut> laidOut_;
};

class TQuillet : public TPageCard {
    BRINDLET_CLASS(TQuillet, TPageCard)

public:
    static TQuillet* CreateUntitled(TSpriteLayerProtocol* layer) { return TCard::CreateUntitled<TQuillet>(layer); }

    void Initialize() override;
    void Deallocate() override;
    void CopyInstanceVariables(TObject* source) override;
    // After the page card's keys: "format" (an integer), "preventEditing"
    // (a boolean), "restoreMinimizeHeight" (a float).
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // Embedded cards are not built yet: a card holding them is kept whole.
    static bool AcceptsArchive(TArchiver* archiver);

    // ---- sprite and card hooks ----
    void HandleMouseUp(CGPoint point, OSStatus& status) override;
    void HandleFocusChanged(bool focused) override;
    void HandleFrameChanged(CGRect frame) override;
    CGSize GetMinimumSize() override;
    void HandleDragWithin(TDrag* drag, CGPoint point) override;
    bool HandleDragReceive(TDrag*) override { return false; }
    bool HandleDragAccept(TDrag* drag) override;
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override;
    Boolean HasTitle() override { return true; }
    // A note holds no task rows.
    TBrowserProtocol* GetBrowser() override { return nullptr; }
    Boolean CanBecomeTab() override { return true; }
    void HandleTitleChanged(CFStringRef text) override;
    void HandleMinimizeChanged(bool minimized) override;
    Float32 HandleMinimizing(bool minimizing) override;
    void HandleTabAttached() override { StopEditing(); }
    void HandleTabClosed() override { StopEditing(); }
    void HandleTabDetached() override { Edit(); }
    void HandleTabOpened() override { Edit(); }
    void HandlePageChanged() override;
    void HandleRemovingPage(SInt32 index) override;
    TCardPage* HandleAllocatePage() override;

    // ---- the text ----
    SInt32 GetTextFormat() const { return format_; }
    bool IsRichText() const { return format_ == kQuilletRichText; }
    bool IsPlainText() const { return format_ == kQuilletPlainText; }
    // Every page converted, then the format stored; editing goes on.
    void ConvertFormat(SInt32 format);
    bool IsEditing() const { return editing_; }
    // Starts editing the current page in place, when the card is focused,
    // shown whole and editable.
    void Edit();
    // Ends the editing: the page takes the text, the sheet hears of it.
    void StopEditing();
    bool IsPreventingEditing() const { return preventEditing_; }
    void SetPreventEditing(bool flag);
    // A new dictionary the caller releases: the list colour and font.
    NSAttributeDictionary* CopyTextAttributes();
    CGRect GetTextFrame();
    // The text frame with room for the scroller.
    CGRect GetEditingFrame();
    CGRect GetTextImageFrame();
    TNotePage* GetCurrentPage() const { return currentPage_; }
    // Opens the reader on the card, or closes it when it is open.
    void EnterReader();
    // A new dictionary the caller releases: "label" the title, "image" the
    // card as drawn, for the reader's list of cards.
    CFMutableDictionaryRef GetReaderInfo();

    // ---- handlers (by name) ----
    void HandleStoppedEditing(TDictionary* details);
    void HandleTextChanged(TDictionary* details);
    void HandleReaderExiting(TDictionary* details);
    void HandleEditTimer(TObject* timer);

protected:
    TQuillet() = default;

    // Edit after `delay` seconds (0: the next pass of the loop), once;
    // the timer goes with the card.
    void EditLater(double delay);
    void DrawNoWriteIcon(CGContextRef context);

private:
    TNotePage* currentPage_ = nullptr;  // one of the pages
    bool editing_ = false;
    SInt32 format_ = 0;
    bool preventEditing_ = false;
    Float32 restoreMinimizeHeight_ = 0;
    TTimer* editTimer_ = nullptr;
};

// Registers TQuillet and TNotePage.
void InitializeUQuilletUnit();
