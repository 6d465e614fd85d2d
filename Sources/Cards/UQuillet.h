// The note card: a page card whose pages hold text, plain or rich (flat
// RTFD), edited in place in the canvas text field. All pages of a card
// share one format; the card converts them all from one to the other, can
// lock its text against editing, keeps its height while minimised, draws a
// page's text as an image while it is not edited, and hands its pages to
// the reader. Every change of the text posts "SyncSheetChanged", and a card
// being edited is archived with the text as it stands in the field.
//
// A note card also takes other note cards in as tabs (UQuilletTabs.cpp):
// each taken card leaves the canvas, and the host shows and edits the
// pages of the selected tab; its own text is the first tab. A double click
// on a tab gives the card back to the canvas.
#pragma once

#include <Sources/Cards/UEmbeddedCard.h>
#include <Sources/Cards/UPageCard.h>

#include <ApplicationFramework/Classes/TMenuUnit.h>

#include <Foundation/NSRange.h>

#include <memory>

class NSAttributeDictionary;
class QTextDocument;
class TTextField;
class TQuillet;
class TEmbeddedQuillet;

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
    // (a boolean), "restoreMinimizeHeight" (a float) and, with tabs,
    // "embeddedCards" (the list of holders, each with its card's complete
    // archive, the host's own included). "pages" and "activePage" are always
    // the host's own, whichever tab is shown.
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // Every embedded card has to be one that can be rebuilt whole;
    // otherwise the card is kept as read.
    static bool AcceptsArchive(TArchiver* archiver);

    // ---- sprite and card hooks ----
    void HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status) override;
    void HandleMouseUp(CGPoint point, OSStatus& status) override;
    void HandleFocusChanged(bool focused) override;
    void HandleFrameChanged(CGRect frame) override;
    CGSize GetMinimumSize() override;
    void HandleDragWithin(TDrag* drag, CGPoint point) override;
    bool HandleDragReceive(TDrag*) override { return false; }
    bool HandleDragAccept(TDrag* drag) override;
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override;
    void HandleDrawImage(CGImageRef image, CGRect rect, CGContextRef context) override;
    // While another tab is shown, that card's colour.
    ATSURGBAlphaColor GetColor() override;
    // Room below for the tabs.
    CGRect GetContentFrame() override;
    CGFloat GetFaceOverhang() override;
    CGFloat GetPageIndicatorRise() override;
    // The tabs take the title's place.
    Boolean HasTitle() override { return !(HasEmbeddedCards() && !IsMinimized()); }
    // A note holds no task rows.
    TBrowserProtocol* GetBrowser() override { return nullptr; }
    // Only a note card without tabs docks at a screen edge.
    Boolean CanBecomeTab() override { return !HasEmbeddedCards(); }
    Boolean AllowTracking(TCard* card, CGPoint point) override;
    void HandleTrackingCard(TCard* card, CGPoint point, SInt32 phase) override;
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

    // ---- embedded cards (UQuilletTabs.cpp) ----
    bool HasEmbeddedCards() const { return embeddedCards_ != nullptr && embeddedCards_->Count() > 0; }
    // The holders in tab order, the host's own first; borrowed.
    TObjectArray* GetEmbeddedCards() const { return embeddedCards_; }
    TEmbeddedQuillet* GetSelectedEmbeddedCard() const { return selectedEmbedded_; }
    // Takes `card` (a note card without tabs) in as a tab and shows it.
    void AttachEmbeddedCard(TQuillet* card);
    // Gives the holder's card back to the canvas (never the host's own).
    void DetachEmbeddedCard(TEmbeddedQuillet* holder);
    // Shows the holder's pages in the host; nothing for nil.
    void SelectEmbeddedCard(TEmbeddedQuillet* holder);
    // The tab after (before) the selected one, round the ends; nothing
    // while none is selected.
    void NextTab();
    void PreviousTab();
    // Whether the selected tab represents the holder's card; with
    // `excludeHost`, false also while the host's own tab is selected.
    bool IsEmbeddedCardSelected(TEmbeddedQuillet* holder, bool excludeHost = false) const;
    // Whether the holder stands for this card (by identifier: after a load
    // the host's own tab holds a copy read from the file).
    bool IsOwnEmbeddedCard(const TEmbeddedQuillet* holder) const;
    CGFloat GetEmbeddedCardsHeight() const { return 0; }
    SInt32 GetEmbeddedLayoutMode() const { return layoutMode_; }
    bool IsDropTarget() const { return dropTarget_ != 0; }
    // Empty while no tab overflows.
    CGRect GetOverflowButtonFrame() const { return overflowButtonFrame_; }
    // Shows the menu of the tabs that did not fit at `point` (the card's
    // coordinates).
    void ShowOverflowMenu(CGPoint point);

    // ---- handlers (by name) ----
    void HandleStoppedEditing(TDictionary* details);
    void HandleTextChanged(TDictionary* details);
    void HandleReaderExiting(TDictionary* details);
    void HandleEditTimer(TObject* timer);
    // The end of the animation that gave the card back from a tab.
    void HandleGivenBack(TObject* animator);

protected:
    TQuillet() = default;

    // Edit after `delay` seconds (0: the next pass of the loop), once;
    // the timer goes with the card.
    void EditLater(double delay);
    void DrawNoWriteIcon(CGContextRef context);
    void DrawEmbeddedCards(CGContextRef context);
    void LayOutEmbeddedCards(CGRect bounds);
    void DrawEmbeddedTab(CGContextRef context, TEmbeddedQuillet* holder);
    // The title a tab shows: the host's own for its own tab.
    CFStringRef GetEmbeddedTitle(TEmbeddedQuillet* holder);
    void ForgetEmbeddedCards();
    void EncodeEmbeddedCards(TArchiver* archiver);
    // The active index into the represented card of the selected tab.
    void NoteEmbeddedActivePage();
    // A copy is an ordinary note card with copies of the source's own
    // pages, whichever tab the source shows.
    void CopyOwnPages(TQuillet* source);

private:
    TNotePage* currentPage_ = nullptr;  // one of the pages
    bool editing_ = false;
    SInt32 format_ = 0;
    bool preventEditing_ = false;
    Float32 restoreMinimizeHeight_ = 0;
    TTimer* editTimer_ = nullptr;
    TObjectArray* embeddedCards_ = nullptr;
    // One of the holders, or nil.
    TEmbeddedQuillet* selectedEmbedded_ = nullptr;
    SInt32 layoutMode_ = 0;
    bool archivingEmbedded_ = false;
    SInt32 dropTarget_ = 0;
    CGRect overflowButtonFrame_ = CGRectZero;
    // The host's own active page while another tab is shown.
    SInt32 ownActivePage_ = 0;
};

// The holder of a note card taken in: the card's own page list (the host
// shows and edits these very pages while the tab is selected), whether the
// tab did not fit, and its close box.
class TEmbeddedQuillet : public TEmbeddedCard {
    BRINDLET_CLASS(TEmbeddedQuillet, TEmbeddedCard)

public:
    static TEmbeddedQuillet* Create(TQuillet* card);
    // The host's own holder: it does not retain the host (the host owns it).
    static TEmbeddedQuillet* CreateForHost(TQuillet* host);

    void Initialize() override;
    void Deallocate() override;
    // Borrowed.
    TObjectArray* GetPages() const { return pages_; }
    // Set, the tab shows in the overflow menu and its frame is emptied.
    void SetOverflow(bool flag);
    bool IsOverflowed() const { return overflowed_; }
    void SetCloseBoxFrame(CGRect frame) { closeBoxFrame_ = frame; }
    CGRect GetCloseBoxFrame() const { return closeBoxFrame_; }

protected:
    TEmbeddedQuillet() = default;

private:
    TObjectArray* pages_ = nullptr;
    CGRect closeBoxFrame_ = CGRectZero;
    bool overflowed_ = false;
    bool weakCard_ = false;
};

// The pop-up menu of the tabs that did not fit, the selected one checked.
// It holds its host weakly: a host that went while the menu was open
// (another sheet, the sheet read again) is left alone.
class TOverflowMenu : public TMenu {
    BRINDLET_CLASS(TOverflowMenu, TMenu)

public:
    static TOverflowMenu* Create(TQuillet* host);
    void Initialize() override;
    void Deallocate() override;
    // An item's action: shows the holder under the item's "embeddedCard".
    void HandleSelection(TObject* item);
    // Nil once the host went.
    TQuillet* GetHost() const;

protected:
    TOverflowMenu() = default;

private:
    TQuillet* host_ = nullptr;
    CFUUIDRef hostID_ = nullptr;
};

// Registers TQuillet, TNotePage, TEmbeddedCard and TEmbeddedQuillet.
void InitializeUQuilletUnit();
// Loads the overflow button (UQuilletTabs.cpp).
void InitializeUQuilletTabs();
