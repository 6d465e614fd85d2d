// The reader's views, from the nib "Reader": the dimmed background with the
// paper column (TReaderView, the window's content view), and the panel over
// it — real Qt widgets, since text is typed there: the card list
// (TCardCollectionView, one entry a card, its picture and title) above the
// text view (TReaderTextView) in a splitter, and a foot with the page
// buttons. TReaderController ties them to the reader: the list's selection
// loads a card, the buttons and keys page, and the panel fades in rising
// from below the screen and fades out falling back.
#pragma once

#include <SpriteEngine/Additions/SCTextField.h>

#include <AppKit/NSViewController.h>

#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QToolButton;
class NSWindow;

namespace brindlet {

class TReader;

// The panel's share of the screen's visible frame, the length of its slide
// and the time the slide and the fade take.
inline constexpr CGFloat kReaderPanelWidthShare = 0.65;
inline constexpr CGFloat kReaderPanelHeightShare = 0.9;
inline constexpr CGFloat kReaderPanelSlide = 800;
inline constexpr double kReaderFadeDuration = 0.7;
// The paper column stands this much wider than the panel.
inline constexpr CGFloat kReaderPaperMargin = 140;
// The card list's height when the reader holds several cards, and how near
// the user may drag the divider to either end.
inline constexpr int kReaderCardListHeight = 60;
inline constexpr int kReaderDividerLimit = 120;

// The panel's frame: the share of `visible` (the screen's visible frame),
// centred in it, in the same coordinates.
CGRect ReaderPanelFrame(CGRect visible);
// Where the user may drag the divider: from `proposedMinimum` + 120 to
// `proposedMaximum` − 120.
int ConstrainReaderDivider(int proposed, int proposedMinimum, int proposedMaximum);

// The text view: a canvas text view of its own (no editing session), whose
// keys are the text's alone: Return breaks the line, and Delete in an empty
// text deletes nothing elsewhere.
class TReaderTextView : public TCanvasTextView {
protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The card list: one entry a card, its picture beside its title, one
// selected at a time; the selected entry lies on a dark rounded plate.
class TCardCollectionView : public QListWidget {
public:
    explicit TCardCollectionView(QWidget* parent = nullptr);
    // Every entry takes the view's size less 20 each way (never below
    // nothing), no wider than an entry needs.
    QSize ItemSizeForBounds(QSize bounds) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The panel: the list and the text in the splitter, the page foot below.
class TReaderPanel : public QWidget {
public:
    explicit TReaderPanel(QWidget* parent = nullptr);
    ~TReaderPanel() override;

    TReaderTextView* textView() const { return textView_; }
    TCardCollectionView* collectionView() const { return collectionView_; }
    QSplitter* splitView() const { return splitView_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QLabel* pageLabel() const { return pageLabel_; }
    // The panel's opacity while it fades (1 when it does not).
    qreal opacity() const;
    bool isFading() const { return animation_ != nullptr; }
    // Puts the divider between the list and the text at `position` (0
    // hides the list) and keeps it there as the panel changes its size,
    // until the user drags it.
    void SetDivider(int position);

    // Fades in from 800 below `target` (parent coordinates), or out from
    // where it stands to 800 below; over 0.7 s of the event loop's clock.
    void Fade(bool in, const QRect& target);

protected:
    // A click on the panel stays in the panel: it never reaches the
    // dimmed background behind it.
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static void Tick(struct OpaqueEventLoopTimerRef* timer, void* panel);
    void StopFade();
    void ApplyDivider();

    TReaderTextView* textView_ = nullptr;
    TCardCollectionView* collectionView_ = nullptr;
    QSplitter* splitView_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QParallelAnimationGroup* animation_ = nullptr;
    struct OpaqueEventLoopTimerRef* timer_ = nullptr;
    double start_ = 0;
    int divider_ = -1;  // -1: where the user left it
};

class TReaderController : public NSViewController {
public:
    // The controller of `reader` (not retained), its view from the nib
    // "Reader"; owned by the caller.
    static TReaderController* newWithReader(TReader* reader);

    TReader* reader() const { return reader_; }
    // The reader goes: nothing reaches it any more.
    void forgetReader() { reader_ = nullptr; }

    // The outlets (nil when the nib made none).
    TReaderPanel* panel() const { return panel_; }
    TReaderTextView* textView() const { return panel_ ? panel_->textView() : nullptr; }
    TCardCollectionView* collectionView() const { return panel_ ? panel_->collectionView() : nullptr; }
    QSplitter* splitView() const { return panel_ ? panel_->splitView() : nullptr; }

    // The views as the nib leaves them set up: the text view, the list and
    // the divider (0 for one card, 60 for several).
    void awakeFromNib();
    // The view becomes the window's content and the panel its child; a
    // click on the window outside the panel closes the reader.
    void placeInWindow(NSWindow* window);
    // The desktop as it showed before the reader came, drawn under the dim
    // layer (nil: none, where the window system blends).
    void setDesktopCopy(CGImageRef image);
    // The card list's entries again, from the reader's cards.
    void reloadCards();
    // The list's selection; setting it selects the entry and loads its card.
    int selectedIndex() const;
    void setSelectedIndex(int index);
    // The page foot: the buttons and "2 / 3", shown for more than one page.
    void updatePageFoot(SInt32 index, SInt32 count);
    // The panel's frame on the window's screen (window coordinates, y down).
    QRect targetFrame() const;
    void fade(bool in);

    void nextPage();
    void previousPage();
    // There are no tabs in the reader.
    void nextTab();
    void previousTab();

    const char* className() const override { return "TReaderController"; }

private:
    explicit TReaderController(TReader* reader);
    ~TReaderController() override;

    TReader* reader_;
    QPointer<TReaderPanel> panel_;
    NSWindow* window_ = nullptr;  // not retained: the window controller's
    // The receiver of the panel's signals, gone with the controller.
    QObject* context_;
    bool settingSelection_ = false;
};

// Registers the nib "Reader" (the background view and the panel) and loads
// the paper column's edge images.
void InitializeUReaderControllerUnit();
// The edge images of the paper column (nil before the unit started).
CGImageRef GetReaderEdgeImage(bool left);

}  // namespace brindlet
