/*
 * Shows page cards full-screen in one shared reader at a time. Create builds a TReader whose
 * Initialize makes it the shared reader, opens a transparent full-screen window on the desktop
 * window's display, hands that window to a TReaderController and a fading window controller, and
 * loads the first card. Page changes go through LoadCard, SelectPage, NextPage and PreviousPage:
 * each stores the shown text with SavePage before moving activePage_, then refills the view with
 * UpdatePage. Close posts the exiting notification and releases the shared reader; when that frees
 * it, Deallocate saves the page, fades the panel and closes the window. The hooks registered in
 * InitializeUReaderUnit let the cards' code open, query and close the reader.
 */
#include "UReader.h"

#include "UReaderController.h"

#include <Sources/Cards/Globals.h>
#include <Sources/Cards/Names.h>

#include <SpriteEngine/SCCanvas.h>
#include <Units/Cocoa/UFadeWindowController.h>
#include <Units/Cocoa/UTransparentWindow.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSScreen.h>
#include <HIToolbox/CGWindow.h>
#include <HIToolbox/HIView.h>
#include <HIToolbox/WindowAvailability.h>
#include <Support/Diagnostics.h>

#include <QWidget>

namespace brindlet {

// The reader's window fades out before it closes; the controller lives on
// until the window has closed, however soon the reader lets it go.
class TReaderWindowController : public NSFadeWindowController {
public:
    static TReaderWindowController* newWithWindow(NSWindow* window)
    {
        return NewInitialized<TReaderWindowController>(window);
    }

    // The first close sets closing_ and retains the controller, so it outlives the reader's
    // release until the fade ends; later calls only pass on. Closed is checked at once, because a
    // window that is already hidden sends no animation end.
    void close() override
    {
        if (!closing_) {
            closing_ = true;
            retain();
        }
        NSFadeWindowController::close();
        Closed();
    }
    // Each animation end checks again, so the retain from close is balanced once the fade has
    // hidden the window.
    void animationDidStop(CAAnimation* animation, bool finished) override
    {
        NSFadeWindowController::animationDidStop(animation, finished);
        Closed();
    }

    const char* className() const override { return "TReaderWindowController"; }

private:
    friend class NSWindowController;
    TReaderWindowController() = default;

    // Balances close's retain only while closing_ is set and the window is gone or no longer
    // visible. closing_ is cleared first, so a second call from close or animationDidStop cannot
    // release twice.
    void Closed()
    {
        NSWindow* window = this->window();
        if (closing_ && (window == nullptr || !window->isVisible())) {
            closing_ = false;
            // Not at once: the window's fade may still be telling us.
            autorelease();
        }
    }

    // Set between close's retain and the matching autorelease in Closed.
    bool closing_ = false;
};

BRINDLET_DEFINE_CLASS(TReader, TResponder)

namespace {

// The open reader: set in Initialize, cleared by Close or Deallocate, and read by Shared and the
// hooks.
TReader* gSharedReader = nullptr;

// The display the desktop window stands on: the screen holding the middle
// of the canvas's window; the main screen without one.
NSScreen* DesktopScreen(TSpriteCanvas* canvas)
{
    const std::vector<NSScreen*> screens = NSScreen::screens();
    ControlRef view = canvas != nullptr ? canvas->GetView() : nullptr;
    WindowRef window = view != nullptr ? HIViewGetWindow(view) : nullptr;
    HIRect bounds = CGRectZero;
    // Without a canvas, view, window, screen list or readable bounds, the main screen is used.
    if (window == nullptr || screens.empty() || HIWindowGetBounds(window, kWindowContentRgn, &bounds) != noErr)
        return NSScreen::mainScreen();
    // Window bounds count down from the primary screen's top.
    const CGFloat primaryHeight = screens.front()->frame().size.height;
    // Example: with a 900-high primary screen, a window whose content middle lies 100 from the top
    // maps to y 800, which is then tested against each screen's frame.
    const CGPoint middle = CGPointMake(CGRectGetMidX(bounds), primaryHeight - CGRectGetMidY(bounds));
    for (NSScreen* screen : screens)
        if (CGRectContainsPoint(screen->frame(), middle))
            return screen;
    return NSScreen::mainScreen();
}

// Where no compositing manager blends the window with what lies beneath,
// the dim layer is drawn over the desktop as it shows now: the desktop's
// picture and our windows over it. A new image, or nil where the window
// system blends.
CGImageRef CopyDesktopUnder(NSRect frame)
{
    if (HIDesktopIsComposited())
        return nullptr;
    // Turns the bottom-up frame into the top-down rect the capture takes: on a 900-high primary
    // screen, a frame at y 100 with height 200 becomes y 600.
    const CGFloat primaryHeight = NSScreen::screens().empty() ? 0 : NSScreen::screens().front()->frame().size.height;
    const CGRect global =
        CGRectMake(frame.origin.x, primaryHeight - CGRectGetMaxY(frame), frame.size.width, frame.size.height);
    CGImageRef windows =
        CGWindowListCreateImage(global, kCGWindowListOptionOnScreenOnly, kCGNullWindowID, kCGWindowImageDefault);
    CGImageRef picture = HIDesktopCopyRootPicture(global);
    // With only one of the two images, the caller gets that one unchanged; with neither, nil.
    if (picture == nullptr)
        return windows;
    if (windows == nullptr)
        return picture;
    // The root picture goes down first and the captured windows over it. The caller owns the
    // result; both sources are released either way, and nil comes back if no context can be made.
    CGContextRef context = CGBitmapContextCreate(nullptr, size_t(frame.size.width), size_t(frame.size.height), 8, 0,
                                                 CGImageGetColorSpace(picture), kCGImageAlphaPremultipliedFirst);
    CGImageRef both = nullptr;
    if (context != nullptr) {
        const CGRect all = CGRectMake(0, 0, frame.size.width, frame.size.height);
        CGContextDrawImage(context, all, picture);
        CGContextDrawImage(context, all, windows);
        both = CGBitmapContextCreateImage(context);
        CGContextRelease(context);
    }
    CGImageRelease(picture);
    CGImageRelease(windows);
    return both;
}

// ---- the cards' side ----

bool HookIsActive()
{
    return TReader::IsActive();
}

void HookClose()
{
    TReader::Close();
}

// Only page cards reach the reader, and nothing opens while a reader is open or when no page card
// is found. Create retains the list, so releasing it below leaves the reader's own reference.
void HookOpen(TArray* cards, TSpriteCanvasProtocol* canvas, TCardProtocol* selected)
{
    if (TReader::IsActive() || cards == nullptr)
        return;
    TObjectArray* list = TObjectArray::Create();
    for (SInt32 index = 0; index < cards->Count(); ++index)
        if (auto* card = dynamic_cast<TPageCard*>(static_cast<TObject*>(cards->GetValue(index))))
            list->AppendValue(card);
    if (list->Count() > 0) {
        // The shared reader holds itself until it is closed.
        TReader* reader = TReader::Create(list, dynamic_cast<TSpriteCanvas*>(canvas));
        // Initialize has already loaded the first card, so the selected card is only picked when
        // it differs; SelectCard ignores a card that is not in the list.
        if (auto* card = dynamic_cast<TPageCard*>(selected); card != nullptr && card != reader->GetActiveCard())
            reader->SelectCard(card);
    }
    list->Release();
}

void HookShowCard(TCardProtocol* card)
{
    TReader* reader = TReader::Shared();
    auto* pageCard = dynamic_cast<TPageCard*>(card);
    if (reader == nullptr || pageCard == nullptr)
        return;
    // SetCard swaps the list and rebuilds the entries; Reload then loads activeCard_ again.
    reader->SetCard(pageCard);
    reader->Reload();
}

TCardProtocol* HookActiveCard()
{
    TReader* reader = TReader::Shared();
    return reader != nullptr ? reader->GetActiveCard() : nullptr;
}

TObject* HookActivePage()
{
    TReader* reader = TReader::Shared();
    return reader != nullptr ? reader->GetActivePage() : nullptr;
}

}  // namespace

// A single-card reader gets a fresh list of its own; Initialize finishes the setup and makes it
// the shared reader.
TReader* TReader::Create(TPageCard* card, TSpriteCanvas* canvas)
{
    TReader* reader = Allocate();
    reader->cards_ = TObjectArray::Create();
    if (card != nullptr)
        reader->cards_->AppendValue(card);
    reader->canvas_ = canvas;
    reader->Initialize();
    return reader;
}

TReader* TReader::Create(TObjectArray* cards, TSpriteCanvas* canvas)
{
    TReader* reader = Allocate();
    if (cards != nullptr)
        cards->Retain();
    // The caller's array is kept as is, not copied.
    reader->cards_ = cards;
    reader->canvas_ = canvas;
    reader->Initialize();
    return reader;
}

TReader* TReader::Shared()
{
    return gSharedReader;
}

void TReader::Initialize()
{
    Inherited::Initialize();
    if (cards_ == nullptr)
        cards_ = TObjectArray::Create();
    // The controller exists before any card loads, because SelectCard below goes through it.
    controller_ = TReaderController::newWithReader(this);
    gSharedReader = this;

    // The window covers what the desktop window covers, on its display.
    NSTransparentWindow* window = NSTransparentWindow::newWithContentRect(CGRectZero);
    // The window controller governs the window's life, so closing must not free the window; the
    // reference made here is dropped once the window controller holds it.
    window->setReleasedWhenClosed(false);
    // Over the desktop window at whatever level it stands (above every
    // window, when the user placed it there).
    if (QWidget* widget = window->widget())
        widget->setWindowFlag(Qt::WindowStaysOnTopHint);
    NSScreen* screen = DesktopScreen(canvas_);
    if (screen != nullptr)
        NSWindowUtilities::makeFullScreenInDisplay(window, screen->displayID());
    else
        NSWindowUtilities::makeFullScreen(window);
    // A copy comes back only where the desktop is not composited. The window then turns opaque and
    // draws the copy under its dim layer; the view retains its own reference, so the copy is
    // released here.
    if (CGImageRef desktop = CopyDesktopUnder(window->frame())) {
        window->setOpaque(true);
        controller_->setDesktopCopy(desktop);
        CGImageRelease(desktop);
    }
    controller_->placeInWindow(window);

    // Started after placeInWindow, because fade does nothing for a panel with no parent.
    controller_->fade(true);
    windowController_ = TReaderWindowController::newWithWindow(window);
    window->release();
    windowController_->showWindow(nullptr);
    if (QWidget* widget = window->widget())
        widget->activateWindow();

    // SelectCard maps the first card to row 0, and the controller's setSelectedIndex then calls
    // LoadCard, which posts the card change and fills the pages.
    activeCard_ = cards_->Count() > 0 ? static_cast<TPageCard*>(cards_->GetValue(0)) : nullptr;
    SelectCard(activeCard_);
    PostNotification(kReaderEnteredNotification);
}

// Order matters here. The page is saved while pages_ and the text view still exist, and only then
// are the lists released. The controller forgets the reader before its panel fades out. The window
// controller closes, starting its own fade, before the controller is released.
void TReader::Deallocate()
{
    Diagnostics::WriteLine("deallocate reader");
    SavePage();
    ReleaseObject(pages_);
    ReleaseObject(cards_);
    if (gSharedReader == this)
        gSharedReader = nullptr;
    if (controller_ != nullptr) {
        controller_->forgetReader();
        controller_->fade(false);
    }
    if (windowController_ != nullptr) {
        windowController_->close();
        windowController_->release();
        windowController_ = nullptr;
    }
    if (controller_ != nullptr)
        controller_->release();
    controller_ = nullptr;
    Inherited::Deallocate();
}

void TReader::Close()
{
    TReader* reader = gSharedReader;
    // Asked again while it tells that it closes (an observer ending every
    // edit), it is already closing.
    if (reader == nullptr || reader->closing_)
        return;
    reader->closing_ = true;
    // The first card is collected for the notification's details before anything is released.
    TObject* first = reader->cards_ != nullptr && reader->cards_->Count() > 0
                         ? static_cast<TObject*>(reader->cards_->GetValue(0))
                         : nullptr;
    TObjectDictionary* details = TObjectDictionary::Create();
    if (first != nullptr)
        details->SetValue("card", first);
    PostNotification(kReaderExitingNotification, details);
    details->Release();
    // Closed once, however often asked while it goes.
    if (gSharedReader == reader) {
        gSharedReader = nullptr;
        reader->Release();
    }
}

NSWindow* TReader::GetWindow() const
{
    return windowController_ != nullptr ? windowController_->window() : nullptr;
}

TCanvasTextView* TReader::GetTextView() const
{
    return controller_ != nullptr ? controller_->textView() : nullptr;
}

TCardPage* TReader::GetActivePage() const
{
    if (activePage_ < 0 || pages_ == nullptr || activePage_ >= pages_->Count())
        return nullptr;
    return dynamic_cast<TCardPage*>(static_cast<TObject*>(pages_->GetValue(activePage_)));
}

// The controller rebuilds its card entries from the new cards_.
void TReader::SetCard(TPageCard* card)
{
    TObjectArray* cards = TObjectArray::Create();
    if (card != nullptr)
        cards->AppendValue(card);
    ReleaseObject(cards_);
    cards_ = cards;
    if (controller_ != nullptr)
        controller_->reloadCards();
}

void TReader::Reload()
{
    if (activeCard_ != nullptr)
        LoadCard(activeCard_);
}

// activeCard_ is set even for nil, which leaves the reader with no card. The old page is saved
// while pages_ still names the old card's list. activePage_ is reset to -1, so SelectPage never
// mistakes the new card's index for the page already shown; if that index is -1, SelectPage
// returns and the check below shows the empty view.
void TReader::LoadCard(TPageCard* card)
{
    activeCard_ = card;
    if (card == nullptr)
        return;
    PostNotification(kReaderCardChangedNotification);
    // The page of the card shown before.
    SavePage();
    ReleaseObject(pages_);
    activePage_ = -1;
    pages_ = card->GetPages();
    if (pages_ != nullptr)
        pages_->Retain();
    SelectPage(card->GetActivePageIndex());
    // A card whose index names none of its pages shows nothing to type over.
    if (GetActivePage() == nullptr)
        ShowNoPage();
}

void TReader::LoadCard(SInt32 index)
{
    if (cards_ == nullptr || index < 0 || index >= cards_->Count())
        return;
    LoadCard(static_cast<TPageCard*>(cards_->GetValue(index)));
}

void TReader::SelectCard(TPageCard* card)
{
    // Selection goes through the list row when there is a controller, because setSelectedIndex
    // loads the card; LoadCard is called directly only without one.
    const SInt32 index = card != nullptr && cards_ != nullptr ? cards_->GetIndex(card) : -1;
    if (index < 0)
        return;
    if (controller_ != nullptr)
        controller_->setSelectedIndex(int(index));
    else
        LoadCard(index);
}

void TReader::SelectPage(SInt32 index)
{
    if (index == activePage_)
        return;
    SavePage();
    activePage_ = index;
    UpdatePage();
}

void TReader::NextPage()
{
    SavePage();
    const SInt32 count = pages_ != nullptr ? pages_->Count() : 0;
    if (count == 0)
        return;
    // Wraps round: with 3 pages, index 2 goes to 0, and -1 (no page yet) also goes to 0.
    activePage_ = activePage_ + 1 >= count ? 0 : activePage_ + 1;
    UpdatePage();
}

void TReader::PreviousPage()
{
    SavePage();
    const SInt32 count = pages_ != nullptr ? pages_->Count() : 0;
    if (count == 0)
        return;
    // From 0 or -1 it wraps to count - 1; with 3 pages, 0 becomes 2.
    activePage_ = activePage_ - 1 < 0 ? count - 1 : activePage_ - 1;
    UpdatePage();
}

void TReader::SavePage()
{
    TCardPage* page = GetActivePage();
    TCanvasTextView* view = GetTextView();
    if (page != nullptr && view != nullptr)
        page->HandleSaveReader(view);
}

void TReader::UpdatePage()
{
    PostNotification(kReaderPageChangedNotification);
    TCardPage* page = GetActivePage();
    TCanvasTextView* view = GetTextView();
    if (page == nullptr) {
        ShowNoPage();
    } else if (view != nullptr) {
        // Filling the view is no change of the text.
        filling_ = true;
        // HandleTextChanged reads filling_, so the textChanged this fill raises posts no sheet
        // change.
        page->HandleUpdateReader(view);
        filling_ = false;
    }
    // The foot gets index + 1 over count. With activePage_ at -1 and no pages it reads 0 / 0, but
    // updatePageFoot hides the foot below two pages.
    if (controller_ != nullptr)
        controller_->updatePageFoot(activePage_, pages_ != nullptr ? pages_->Count() : 0);
}

void TReader::ShowNoPage()
{
    TCanvasTextView* view = GetTextView();
    if (view == nullptr)
        return;
    filling_ = true;
    // The clear is marked as a programmatic change and runs under filling_, so it counts as no
    // user edit; the view is then made read-only.
    view->BeginProgrammaticChange();
    view->clear();
    view->EndProgrammaticChange();
    view->setEditable(false);
    filling_ = false;
}

void TReader::HandleTextChanged()
{
    // The user's change is a change of the sheet: the screen saves it two
    // seconds after the typing pauses, and stores the page first.
    if (!filling_ && GetActivePage() != nullptr)
        PostNotification(kSyncSheetChanged);
}

void InitializeUReaderUnit()
{
    // Runs first, so the Reader nib builder and the edge images exist before any hook can open a
    // reader.
    InitializeUReaderControllerUnit();
    CardServices::ReaderHooks hooks;
    hooks.isActive = &HookIsActive;
    hooks.close = &HookClose;
    hooks.open = &HookOpen;
    hooks.showCard = &HookShowCard;
    hooks.activeCard = &HookActiveCard;
    hooks.activePage = &HookActivePage;
    CardServices::SetReaderHooks(hooks);
}

}  // namespace brindlet
