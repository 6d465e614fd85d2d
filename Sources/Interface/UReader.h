// The reader: page cards (note cards) shown full-screen for reading and
// writing in a larger text view. A dimmed window covers the desktop
// window's display; a panel in its middle lists the cards at the top (only
// when there are several) and shows the active page of the active card
// below, in a text view of its own. One reader exists at a time.
//
// While it is open the reader owns the text of the page it shows: the page
// fills the reader's text view (HandleUpdateReader) and takes the edits back
// (HandleSaveReader) whenever the reader leaves it — another page, another
// card, closing — and before the screen writes the sheet. The screen closes
// the reader before it clears its cards (another sheet, closing the sheet,
// quitting), so that no typed text stays behind in a card no longer on any
// sheet.
#pragma once

#include <Sources/Cards/UPageCard.h>

#include <Units/Classes/TArrayUnit.h>
#include <Units/Classes/TResponderUnit.h>

class TSpriteCanvas;
class TCanvasTextView;
class NSWindow;

namespace brindlet {

class TReaderController;
class TReaderWindowController;

// Posted by the reader on the local center, without details.
inline constexpr const char* kReaderEnteredNotification = "TReader.entered";
inline constexpr const char* kReaderCardChangedNotification = "TReader.cardChanged";
inline constexpr const char* kReaderPageChangedNotification = "TReader.pageChanged";

class TReader : public TResponder {
    BRINDLET_CLASS(TReader, TResponder)

public:
    // A reader open on one page card, or on a list of them (retained), over
    // the canvas the cards belong to; it is the shared reader until Close.
    static TReader* Create(TPageCard* card, TSpriteCanvas* canvas);
    static TReader* Create(TObjectArray* cards, TSpriteCanvas* canvas);

    void Initialize() override;
    void Deallocate() override;

    // The open reader; nil when none is.
    static TReader* Shared();
    static bool IsActive() { return Shared() != nullptr; }
    // Posts "TReader.exiting" with the reader's first card under "card",
    // then closes the reader: its page is stored, the panel and window fade
    // out. Nothing, and nothing posted, when no reader is open.
    static void Close();

    TObjectArray* GetCards() const { return cards_; }
    TPageCard* GetActiveCard() const { return activeCard_; }
    TCanvasTextView* GetTextView() const;
    TReaderController* GetController() const { return controller_; }
    // The reader's window (the window controller's); nil without one.
    NSWindow* GetWindow() const;
    // The page the reader shows; nil before a page is selected, and when
    // the index names no page of the list (pages removed while shown).
    TCardPage* GetActivePage() const;
    SInt32 GetActivePageIndex() const { return activePage_; }

    // The list becomes that one card (retained).
    void SetCard(TPageCard* card);
    // The active card loaded again.
    void Reload();
    // Shows the card (nil: nothing more): its pages, at its active page;
    // what the reader showed is stored first.
    void LoadCard(TPageCard* card);
    void LoadCard(SInt32 index);
    // Selects the card's entry in the card list, which loads it; nothing for
    // a card not in the list.
    void SelectCard(TPageCard* card);
    // Stores the page shown and shows the one at `index` (nothing when it is
    // the one shown).
    void SelectPage(SInt32 index);
    // The next / previous page, round the ends.
    void NextPage();
    void PreviousPage();
    // The active page takes the text view's text, when there is one; a text
    // the user changed since it was shown counts as a change of the sheet.
    void SavePage();
    // Posts "TReader.pageChanged", then the active page fills the text view.
    void UpdatePage();
    // The user changed the text shown: a change of the sheet.
    void HandleTextChanged();

protected:
    TReader() = default;

private:
    // An empty text view that takes no typing: no page is shown.
    void ShowNoPage();

    TObjectArray* cards_ = nullptr;  // retained
    TObjectArray* pages_ = nullptr;  // retained: the active card's page list
    SInt32 activePage_ = -1;
    TPageCard* activeCard_ = nullptr;
    TReaderController* controller_ = nullptr;              // owned
    TSpriteCanvas* canvas_ = nullptr;                      // not retained
    TReaderWindowController* windowController_ = nullptr;  // owned
    bool filling_ = false;
    bool closing_ = false;
};

// Loads the edge images of the paper column, registers the nib "Reader" and
// installs the reader as the cards' (Sources/Cards/Globals.h: ReaderHooks).
void InitializeUReaderUnit();

}  // namespace brindlet
