// A card with pages, of which it shows one at a time: the page list, the
// active page, going from page to page, adding and removing pages, and the
// row of small indicators along the card's foot that selects a page when
// clicked. A page is a sprite view: showing a page is making it the card
// sprite's view. The note card (UQuillet.h) is the page card in use; the
// reader shows the pages of page cards.
#pragma once

#include <Sources/Cards/UGenericCard.h>

#include <vector>

class TCanvasTextView;

// One page of a page card; the card is its parent.
class TCardPage : public TSpriteView {
    BRINDLET_CLASS(TCardPage, TSpriteView)

public:
    static TCardPage* Create(TSpriteProtocol* parent);

    // The reader is to show this page in its text view, or to store its
    // edits back into the page; nothing here.
    virtual void HandleUpdateReader(TCanvasTextView*) {}
    virtual void HandleSaveReader(TCanvasTextView*) {}

protected:
    TCardPage() = default;
};

class TPageCard : public TCard {
    BRINDLET_CLASS(TPageCard, TCard)

public:
    // A card holds at most this many pages.
    static constexpr SInt32 kMaximumPages = 12;

    void Initialize() override;
    void Deallocate() override;
    // The copy owns copies of the pages, and is their parent.
    void CopyInstanceVariables(TObject* source) override;
    // After the base card's keys: "activePage" (an integer) and "pages"
    // (the page list's archive, one child archive per page).
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // The test of a card archive before it is decoded: every page has to
    // be one that can be rebuilt, so that no page is lost at the next save.
    static bool AcceptsArchive(TArchiver* archiver);
    void HandleMouseClicked(CGPoint point, OSStatus& status) override;
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override;

    // ---- hooks ----
    // After every change of the active page (and after adding a page).
    virtual void HandlePageChanged() {}
    // Before the active page is removed.
    virtual void HandleRemovingPage(SInt32) {}
    // A new, empty page for AddPage, owned by the caller; nil adds none.
    virtual TCardPage* HandleAllocatePage();
    // How far above the card's foot the page indicators stand.
    virtual CGFloat GetPageIndicatorRise() { return 20; }

    // ---- the pages ----
    // Stores the index alone: nothing is shown or told.
    void SetActivePage(SInt32 index) { activePage_ = index; }
    // Takes the list (retained) and becomes the parent of every page in it.
    void SetPages(TObjectArray* pages);
    TObjectArray* GetPages() const { return pages_; }
    SInt32 GetActivePageIndex() const { return activePage_; }
    // Nil when the index names no page.
    TCardPage* GetActivePage() const;
    SInt32 CountPages() const { return pages_ != nullptr ? pages_->Count() : 0; }
    // The next or previous page, round the ends.
    void NextPage();
    void PreviousPage();
    // A new page at the end, shown; nothing when the card holds 12 pages.
    void AddPage();
    // The active page removed (never the last one left), then the one
    // before it shown (the last one for the first).
    void RemovePage();
    void SelectPage(SInt32 index);
    // The page's index, when the card holds it; nothing otherwise.
    void SelectPage(TCardPage* page);
    // Shows the active page and asks for the face again.
    void UpdatePage();
    // Where each page's indicator was drawn last, in the card's
    // coordinates; none when no indicators showed.
    const std::vector<CGRect>& GetIndicatorFrames() const { return indicatorFrames_; }

protected:
    TPageCard() = default;

    // The active index within the list (0 for none).
    void ClampActivePage();
    // The card is the parent of every page of the list.
    void BecomePagesParent();

private:
    void DrawPageIndicators(CGContextRef context);

    TObjectArray* pages_ = nullptr;
    SInt32 activePage_ = 0;
    std::vector<CGRect> indicatorFrames_;
};

// The images of the page indicators, loaded by InitializeUPageCardUnit.
CGImageRef GetPageIndicatorImage(bool active);

// Registers TPageCard and TCardPage and loads the indicator images (again:
// the bundle's resources may have moved, as in tests).
void InitializeUPageCardUnit();
