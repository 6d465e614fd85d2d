/*
 * Builds and drives the reader's on-screen parts. The Reader nib builder makes TReaderView: the
 * dimmed background, which draws an optional desktop copy, a black veil and the white paper
 * column, and which creates the TReaderPanel holding the card list, text view and page foot.
 * TReaderController takes that panel, wires its signals to the TReader, places view and panel in
 * the reader's window, and fades the panel in and out. The fade is a Qt animation group stepped by
 * an event-loop timer. Card picks flow from list row to setSelectedIndex to TReader::LoadCard, and
 * edits flow to TReader::HandleTextChanged.
 */
#include "UReaderController.h"

#include "CardScroller.h"
#include "UReader.h"

#include <Sources/Cards/UQuillet.h>

#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brindlet {

namespace {

// Edge images of the paper column, loaded by InitializeUReaderControllerUnit; DrawPaper skips an
// edge that is nil.
CGImageRef gLeftEdge = nullptr;
CGImageRef gRightEdge = nullptr;

// The widest an entry of the card list grows: its picture and a title.
constexpr int kCardEntryWidth = 180;
// The page foot's height.
constexpr int kPageFootHeight = 24;

// The dimmed background: black at 0.65 over the desktop (over a copy of it
// where no compositing manager blends the window with what lies beneath),
// and, while a reader is open, the paper column the panel stands on.
class TReaderView : public NSView {
public:
    // The panel is created with the view, so the controller can take it right after the nib is
    // built.
    explicit TReaderView(NSRect frame) : NSView(frame), panel_(new TReaderPanel) {}

    // The widgets of the nib, until the controller takes them.
    TReaderPanel* TakePanel() { return std::exchange(panel_, nullptr); }
    // The desktop as it showed before the reader came (retained); nil where
    // the window system blends.
    void SetDesktopCopy(CGImageRef image)
    {
        // The new image is retained before the old one is released, so passing the same image
        // again keeps it alive.
        if (image != nullptr)
            CGImageRetain(image);
        if (desktop_ != nullptr)
            CGImageRelease(desktop_);
        desktop_ = image;
        setNeedsDisplay(true);
    }
    // The width of the screen's visible frame the column follows.
    void SetVisibleWidth(CGFloat width)
    {
        visibleWidth_ = width;
        setNeedsDisplay(true);
    }

    void drawRect(NSRect) override
    {
        CGContextRef context = NSViewUtilities::CGContext(this);
        if (context == nullptr)
            return;
        const CGRect bounds = this->bounds();
        CGContextSaveGState(context);
        if (desktop_ != nullptr)
            CGContextDrawImage(context, bounds, desktop_);
        CGContextSetRGBFillColor(context, 0, 0, 0, 0.65f);
        CGContextFillRect(context, bounds);
        // Drawn only while a reader is open. After Close has cleared the shared reader, the fading
        // background shows just the veil.
        if (TReader::IsActive())
            DrawPaper(context, bounds);
        CGContextRestoreGState(context);
    }

    const char* className() const override { return "TReaderView"; }

private:
    // Frees the panel only if the controller never took it, because TakePanel leaves nil behind.
    ~TReaderView() override
    {
        delete panel_;
        SetDesktopCopy(nullptr);
    }

    void DrawPaper(CGContextRef context, CGRect bounds)
    {
        const CGFloat width = visibleWidth_ * kReaderPanelWidthShare + kReaderPaperMargin;
        const CGRect column = CGRectIntegral(
            CGRectMake(bounds.origin.x + (bounds.size.width - width) / 2, bounds.origin.y, width, bounds.size.height));
        CGFloat left = 0, right = 0;
        if (gLeftEdge != nullptr) {
            left = CGFloat(CGImageGetWidth(gLeftEdge));
            CGContextDrawImage(context, CGRectMake(column.origin.x, column.origin.y, left, column.size.height),
                               gLeftEdge);
        }
        if (gRightEdge != nullptr) {
            right = CGFloat(CGImageGetWidth(gRightEdge));
            CGContextDrawImage(context,
                               CGRectMake(CGRectGetMaxX(column) - right, column.origin.y, right, column.size.height),
                               gRightEdge);
        }
        // White fills the space between the edges; the max keeps the width at 0 when the edges are
        // wider than the column.
        CGContextSetRGBFillColor(context, 1, 1, 1, 1);
        CGContextFillRect(context,
                          CGRectMake(column.origin.x + left, column.origin.y,
                                     std::max<CGFloat>(0, column.size.width - left - right), column.size.height));
    }

    TReaderPanel* panel_;
    CGImageRef desktop_ = nullptr;
    CGFloat visibleWidth_ = 0;
};

// A press on the dimmed background, outside the panel, closes the reader
// (the panel keeps the presses on it to itself).
class TReaderClickFilter : public QObject {
public:
    TReaderClickFilter(QWidget* host, TReaderPanel* panel) : QObject(host), host_(host), panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == host_ && event->type() == QEvent::MouseButtonPress) {
            // The point is in host coordinates, the same space as the panel's geometry, because
            // the panel is the host's child.
            const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (!panel_ || !panel_->isVisible() || !panel_->geometry().contains(point))
                TReader::Close();
        }
        // Returning false lets the press go on to its usual targets.
        return false;
    }

private:
    QWidget* host_;
    // Guarded, so a panel freed before the host reads as absent, and a press then closes the
    // reader.
    QPointer<TReaderPanel> panel_;
};

NSView* BuildReaderNib(NSViewController*)
{
    return new TReaderView(NSRect{{0, 0}, {0, 0}});
}

// The selected entry lies on a rounded plate, black at 0.2.
class TCardViewDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The plate takes the place of the style's selection look. The selected, focus and hover
    // states are stripped before the base paint, so only the plate marks the selection.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (option.state & QStyle::State_Selected) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath plate;
            plate.addRoundedRect(QRectF(option.rect), 6, 6);
            painter->fillPath(plate, QColor::fromRgbF(0, 0, 0, 0.2));
            painter->restore();
        }
        QStyleOptionViewItem plain = option;
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        QStyledItemDelegate::paint(painter, plain, index);
    }
    // Once resizeEvent has set the grid size, every entry takes it, so all entries are the same
    // size.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* view = qobject_cast<const QListView*>(option.widget);
        if (view != nullptr && view->gridSize().isValid())
            return view->gridSize();
        return QStyledItemDelegate::sizeHint(option, index);
    }
};

QPixmap CardPicture(CGImageRef image, int height)
{
    if (image == nullptr || height <= 0)
        return QPixmap();
    const QImage picture = CGImageGetQImage(image);
    if (picture.isNull())
        return QPixmap();
    // Fits into a box twice as wide as high while keeping the aspect ratio: with height 56, a
    // 400×200 image becomes 112×56 and a 200×200 one 56×56.
    return QPixmap::fromImage(picture.scaled(height * 2, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The entry of a card: what the card gives for the reader ("label",
// "image"); a page card that is no note card gives its title and face.
void FillEntry(QListWidgetItem* item, TPageCard* card, int pictureHeight)
{
    // The info dictionary is released at the end, after its label and image have been used. Values
    // of the wrong type are ignored, which leaves an empty text or a null picture.
    CFMutableDictionaryRef info = nullptr;
    if (auto* note = dynamic_cast<TQuillet*>(card))
        info = note->GetReaderInfo();
    CFStringRef label = nullptr;
    CGImageRef image = nullptr;
    if (info != nullptr) {
        CFTypeRef value = CFDictionaryGetValue(info, CFSTR("label"));
        if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID())
            label = static_cast<CFStringRef>(value);
        value = CFDictionaryGetValue(info, CFSTR("image"));
        if (value != nullptr && CFGetTypeID(value) == CGImageGetTypeID())
            image = static_cast<CGImageRef>(const_cast<void*>(value));
    } else {
        label = card->GetTitle();
        image = card->GetImage();
    }
    item->setText(label != nullptr ? QString::fromStdString(CFStringToUTF8(label)) : QString());
    item->setIcon(QIcon(CardPicture(image, pictureHeight)));
    if (info != nullptr)
        CFRelease(info);
}

}  // namespace

CGRect ReaderPanelFrame(CGRect visible)
{
    // Floors the shares and centres the panel: for a 1440×900 visible rect at the origin with both
    // shares at 0.5, the panel is 720×450 at (360, 225).
    const CGFloat width = std::floor(visible.size.width * kReaderPanelWidthShare);
    const CGFloat height = std::floor(visible.size.height * kReaderPanelHeightShare);
    return CGRectIntegral(CGRectMake(visible.origin.x + (visible.size.width - width) / 2,
                                     visible.origin.y + (visible.size.height - height) / 2, width, height));
}

int ConstrainReaderDivider(int proposed, int proposedMinimum, int proposedMaximum)
{
    // Keeps the divider kReaderDividerLimit away from each end: with a limit of 40, a minimum of 0
    // and a maximum of 500, 10 becomes 40 and 480 becomes 460.
    const int low = proposedMinimum + kReaderDividerLimit;
    const int high = proposedMaximum - kReaderDividerLimit;
    // A panel too short for both limits keeps the low one.
    return std::max(low, std::min(proposed, high));
}

// ---- the text view ----

void TReaderTextView::keyPressEvent(QKeyEvent* event)
{
    // An input method's Return is its own; every other key is the text's:
    // no editing session of the canvas hears it.
    if (hasMarkedText()) {
        TCanvasTextView::keyPressEvent(event);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// ---- the card list ----

TCardCollectionView::TCardCollectionView(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::ListMode);
    // A single row of entries flowing left to right, scrolled sideways and never wrapped.
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::NoFrame);
    // The list never takes keyboard focus away from the text view.
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    // As high as the divider says, not as high as a list would like to be.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    setItemDelegate(new TCardViewDelegate(this));
    // A small horizontal card scroller takes the place of the stock scroll bar.
    TCardScroller* scroller = TCardScroller::horizontalScroller();
    scroller->setControlSize(TCardScroller::kSmallControlSize);
    setHorizontalScrollBar(scroller);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: black; }"));
}

QSize TCardCollectionView::ItemSizeForBounds(QSize bounds) const
{
    // Leaves 20 in each direction and caps the width at kCardEntryWidth: a 500×100 viewport gives
    // 180×80, and a 100×100 one gives 80×80.
    return QSize(std::clamp(bounds.width() - 20, 0, kCardEntryWidth), std::max(0, bounds.height() - 20));
}

void TCardCollectionView::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    const QSize item = ItemSizeForBounds(viewport()->size());
    setGridSize(item);
    // Icons are two item heights wide and 4 shorter than an item, matching CardPicture's
    // two-to-one box: 180×80 items get 160×76 icons.
    setIconSize(QSize(item.height() * 2, std::max(0, item.height() - 4)));
}

// ---- the panel ----

TReaderPanel::TReaderPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitView_ = new QSplitter(Qt::Vertical, this);
    // Both panes may collapse, so a divider at 0 can shrink the list to nothing.
    splitView_->setChildrenCollapsible(true);
    collectionView_ = new TCardCollectionView(splitView_);
    textView_ = new TReaderTextView;
    splitView_->addWidget(collectionView_);
    splitView_->addWidget(textView_);
    splitView_->setCollapsible(0, true);
    splitView_->setCollapsible(1, true);
    // The list keeps its height as the panel grows; the text takes the rest.
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    layout->addWidget(splitView_, 1);

    // The foot sits below the splitter at a fixed height, with the arrows around the page label
    // and stretches centring them.
    auto* foot = new QWidget(this);
    foot->setFixedHeight(kPageFootHeight);
    auto* footLayout = new QHBoxLayout(foot);
    footLayout->setContentsMargins(0, 0, 0, 0);
    previous_ = new QToolButton(foot);
    previous_->setArrowType(Qt::LeftArrow);
    previous_->setAutoRaise(true);
    previous_->setToolTip(QStringLiteral("Previous Page"));
    next_ = new QToolButton(foot);
    next_->setArrowType(Qt::RightArrow);
    next_->setAutoRaise(true);
    next_->setToolTip(QStringLiteral("Next Page"));
    pageLabel_ = new QLabel(foot);
    pageLabel_->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 140);"));
    footLayout->addStretch(1);
    footLayout->addWidget(previous_);
    footLayout->addWidget(pageLabel_);
    footLayout->addWidget(next_);
    footLayout->addStretch(1);
    layout->addWidget(foot);
}

TReaderPanel::~TReaderPanel()
{
    // The timer is removed here, so Tick is never called with a freed panel.
    StopFade();
}

qreal TReaderPanel::opacity() const
{
    // Without the effect, before the first fade or after a finished fade-in, the panel counts as
    // fully opaque.
    return effect_ != nullptr ? effect_->opacity() : 1;
}

void TReaderPanel::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from reaching the host, whose filter would close the reader.
    event->accept();
}

void TReaderPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout is activated first, so the splitter has its new height before ApplyDivider splits
    // it.
    if (layout() != nullptr)
        layout()->activate();
    ApplyDivider();
}

void TReaderPanel::SetDivider(int position)
{
    divider_ = position;
    // A position of 0 or less hides the list and its handle, so ApplyDivider then gives the text
    // all the height.
    collectionView_->setVisible(position > 0);
    splitView_->setHandleWidth(position > 0 ? 1 : 0);
    ApplyDivider();
}

void TReaderPanel::ApplyDivider()
{
    // A negative divider_ means none has been set yet.
    if (divider_ < 0)
        return;
    const int total = std::max(0, splitView_->height() - splitView_->handleWidth());
    // The text gets what remains after the handle: a 600-high splitter with a 1-wide handle and a
    // divider of 120 gives sizes of 120 and 479.
    splitView_->setSizes({divider_, std::max(0, total - divider_)});
}

void TReaderPanel::StopFade()
{
    // The timer goes before the group is deleted, so no Tick can step a deleted animation; calling
    // this with nothing running does nothing.
    if (timer_ != nullptr)
        RemoveEventLoopTimer(timer_);
    timer_ = nullptr;
    delete animation_;
    animation_ = nullptr;
}

void TReaderPanel::Fade(bool in, const QRect& target)
{
    StopFade();
    // The effect starts transparent for a fade-in and is reused once made, so a fade-out begun
    // during a fade-in starts from the current opacity.
    if (effect_ == nullptr) {
        effect_ = new QGraphicsOpacityEffect(this);
        effect_->setOpacity(in ? 0 : 1);
        setGraphicsEffect(effect_);
    }
    // Fading in, the panel starts kReaderPanelSlide below the target and rises to it. Fading out,
    // it sinks from where it stands by the same amount.
    const QRect low = target.translated(0, int(kReaderPanelSlide));
    const QRect from = in ? low : geometry();
    if (in)
        setGeometry(low);
    auto* group = new QParallelAnimationGroup;
    auto* slide = new QPropertyAnimation(this, "geometry", group);
    slide->setStartValue(from);
    slide->setEndValue(in ? target : low);
    auto* alpha = new QPropertyAnimation(effect_, "opacity", group);
    alpha->setStartValue(effect_->opacity());
    alpha->setEndValue(in ? 1.0 : 0.0);
    for (QPropertyAnimation* animation : {slide, alpha}) {
        animation->setDuration(int(kReaderFadeDuration * 1000));
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    animation_ = group;
    // Started and held at once: a stopped animation sets no property.
    group->start();
    group->pause();
    // Marks the start on the event loop's clock, which Tick reads.
    start_ = GetCurrentEventTime();
    // The animations are stepped by the event loop's timers, so that they
    // follow the program's clock (a test's stands still until moved).
    if (InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 60, Tick, this, &timer_) != noErr) {
        // Without a timer, the group jumps to its end, so the panel takes its final place and
        // opacity at once.
        timer_ = nullptr;
        animation_->setCurrentTime(animation_->duration());
        StopFade();
    }
    // show comes after the start geometry is set, so a fade-in does not first appear at its
    // target.
    show();
}

void TReaderPanel::Tick(EventLoopTimerRef, void* data)
{
    auto* panel = static_cast<TReaderPanel*>(data);
    if (panel->animation_ == nullptr)
        return;
    // Elapsed milliseconds since Fade began: 0.25 s after the start gives 250, clamped into the
    // group's duration before it is applied.
    const int elapsed = int(std::lround((GetCurrentEventTime() - panel->start_) * 1000));
    const int duration = panel->animation_->duration();
    panel->animation_->setCurrentTime(std::clamp(elapsed, 0, duration));
    // Until the duration is reached, the timer keeps running.
    if (elapsed < duration)
        return;
    // After a fade-out the effect stays in place at opacity 0, so the panel remains invisible.
    const bool shown = panel->effect_ != nullptr && panel->effect_->opacity() >= 1;
    panel->StopFade();
    // Faded in, the panel draws without the effect, which would paint the
    // text through an extra picture at every key.
    if (shown) {
        panel->setGraphicsEffect(nullptr);
        panel->effect_ = nullptr;
    }
}

// ---- the controller ----

TReaderController::TReaderController(TReader* reader)
    : NSViewController("Reader"), reader_(reader), context_(new QObject)
{}

TReaderController::~TReaderController()
{
    // The panel may outlive the controller (it fades out with the window):
    // what it sends no longer reaches here.
    delete context_;
    // Not in a window, the panel is the controller's to free.
    if (panel_ && panel_->parent() == nullptr)
        delete panel_.data();
}

TReaderController* TReaderController::newWithReader(TReader* reader)
{
    auto* controller = new TReaderController(reader);
    // The panel is taken from the nib's view before awakeFromNib wires it. Without a TReaderView,
    // panel_ stays empty and awakeFromNib does nothing.
    if (auto* view = dynamic_cast<TReaderView*>(controller->view()))
        controller->panel_ = view->TakePanel();
    controller->awakeFromNib();
    return controller;
}

void TReaderController::awakeFromNib()
{
    TReaderPanel* panel = panel_;
    if (panel == nullptr)
        return;
    TReaderTextView* text = panel->textView();
    text->setUndoRedoEnabled(true);
    text->setContinuousSpellCheckingEnabled(true);
    text->setRichText(false);
    text->setImportsGraphics(true);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setUsesFindPanel(true);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Text, Qt::black);
    text->setPalette(palette);
    ApplyCardScroller(text, ATSURGBAlphaColor{1, 1, 1, 1}, 1);
    // Every connection to the reader uses context_ as its receiver, so deleting context_ cuts them
    // all off while the panel may still exist.
    QObject::connect(text, &QTextEdit::textChanged, context_, [this] {
        if (reader_ != nullptr)
            reader_->HandleTextChanged();
    });
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    TCardCollectionView* list = panel->collectionView();
    QObject::connect(list, &QListWidget::currentRowChanged, context_, [this](int row) {
        // settingSelection_ screens out rows the controller sets itself, so only the user's picks
        // load a card here; -1 arrives when the list is cleared.
        if (!settingSelection_ && row >= 0)
            setSelectedIndex(row);
    });
    QSplitter* split = panel->splitView();
    // The dragged position is clamped and stored through SetDivider, so later resizes keep it.
    QObject::connect(split, &QSplitter::splitterMoved, split, [split, panel](int position, int) {
        const int total = split->height() - split->handleWidth();
        const int kept = ConstrainReaderDivider(position, 0, total);
        panel->SetDivider(kept);
    });
    QObject::connect(panel->previousButton(), &QToolButton::clicked, context_, [this] { previousPage(); });
    QObject::connect(panel->nextButton(), &QToolButton::clicked, context_, [this] { nextPage(); });
    // Ctrl+PageDown and Ctrl+PageUp turn pages while the panel's window is active.
    auto* forward = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), panel);
    QObject::connect(forward, &QShortcut::activated, context_, [this] { nextPage(); });
    auto* backward = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), panel);
    QObject::connect(backward, &QShortcut::activated, context_, [this] { previousPage(); });
    reloadCards();
}

void TReaderController::reloadCards()
{
    TReaderPanel* panel = panel_;
    if (panel == nullptr)
        return;
    TCardCollectionView* list = panel->collectionView();
    // Clearing and refilling the list fires currentRowChanged; the flag keeps those signals from
    // loading cards.
    settingSelection_ = true;
    list->clear();
    const SInt32 count = reader_ != nullptr && reader_->GetCards() != nullptr ? reader_->GetCards()->Count() : 0;
    // Pictures are 24 shorter than the card list's height.
    const int pictureHeight = std::max(0, kReaderCardListHeight - 24);
    for (SInt32 index = 0; index < count; ++index) {
        auto* item = new QListWidgetItem(list);
        FillEntry(item, static_cast<TPageCard*>(reader_->GetCards()->GetValue(index)), pictureHeight);
    }
    settingSelection_ = false;
    // One card: the list is hidden behind a divider at 0.
    panel->SetDivider(count > 1 ? kReaderCardListHeight : 0);
}

void TReaderController::setDesktopCopy(CGImageRef image)
{
    if (auto* background = dynamic_cast<TReaderView*>(view()))
        background->SetDesktopCopy(image);
}

int TReaderController::selectedIndex() const
{
    return panel_ ? panel_->collectionView()->currentRow() : -1;
}

void TReaderController::setSelectedIndex(int index)
{
    if (panel_ && panel_->collectionView()->currentRow() != index) {
        // The row is set under the flag, so the list's signal does not call back here. The card
        // loads once, below, even when the row was already current.
        settingSelection_ = true;
        panel_->collectionView()->setCurrentRow(index);
        settingSelection_ = false;
    }
    if (reader_ != nullptr)
        reader_->LoadCard(SInt32(index));
}

void TReaderController::updatePageFoot(SInt32 index, SInt32 count)
{
    if (!panel_)
        return;
    const bool several = count > 1;
    panel_->previousButton()->setVisible(several);
    panel_->nextButton()->setVisible(several);
    panel_->pageLabel()->setVisible(several);
    // A page index of 0 with 3 pages reads 1 / 3.
    panel_->pageLabel()->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
}

void TReaderController::placeInWindow(NSWindow* window)
{
    window_ = window;
    window->setContentView(view());
    QWidget* host = window->widget();
    if (host == nullptr || !panel_)
        return;
    // The panel becomes a hidden child of the window's widget until fade shows it. Without a host
    // widget, the panel keeps no parent and fade does nothing.
    panel_->setParent(host);
    panel_->hide();
    host->installEventFilter(new TReaderClickFilter(host, panel_));
    if (auto* background = dynamic_cast<TReaderView*>(view())) {
        // The column follows the visible width of the last screen containing the whole window, or
        // of the main screen when none does.
        NSScreen* screen = NSScreen::mainScreen();
        for (NSScreen* candidate : NSScreen::screens())
            if (CGRectContainsRect(candidate->frame(), window->frame()))
                screen = candidate;
        background->SetVisibleWidth(screen != nullptr ? screen->visibleFrame().size.width : window->frame().size.width);
    }
}

QRect TReaderController::targetFrame() const
{
    if (window_ == nullptr)
        return QRect();
    const NSRect frame = window_->frame();
    NSRect visible = frame;
    // The panel is centred in the visible part of the screen holding the window; without a match,
    // or when that part is empty, the whole frame is used.
    for (NSScreen* screen : NSScreen::screens())
        if (CGRectContainsRect(screen->frame(), frame) || CGRectEqualToRect(screen->frame(), frame))
            visible = CGRectIntersection(screen->visibleFrame(), frame);
    if (CGRectIsEmpty(visible))
        visible = frame;
    const CGRect panel = ReaderPanelFrame(visible);
    // From the screens' coordinates (y up) to the window's (y down).
    return QRect(int(panel.origin.x - frame.origin.x), int(CGRectGetMaxY(frame) - CGRectGetMaxY(panel)),
                 int(panel.size.width), int(panel.size.height));
}

void TReaderController::fade(bool in)
{
    if (!panel_ || panel_->parent() == nullptr)
        return;
    // Fading out uses the panel's current geometry as the target, so the panel slides down from
    // where it stands.
    panel_->Fade(in, in ? targetFrame() : panel_->geometry());
}

void TReaderController::nextPage()
{
    if (reader_ != nullptr)
        reader_->NextPage();
}

void TReaderController::previousPage()
{
    if (reader_ != nullptr)
        reader_->PreviousPage();
}

void TReaderController::nextTab()
{
    // Both tab moves only sound the system beep.
    QApplication::beep();
}

void TReaderController::previousTab()
{
    QApplication::beep();
}

CGImageRef GetReaderEdgeImage(bool left)
{
    return left ? gLeftEdge : gRightEdge;
}

void InitializeUReaderControllerUnit()
{
    // Registered so the controller's "Reader" view is a TReaderView carrying its panel.
    NSNibRegisterViewBuilder("Reader", &BuildReaderNib);
    // Again at every start: the bundle's resources may have moved (tests).
    CGImageRelease(gLeftEdge);
    CGImageRelease(gRightEdge);
    gLeftEdge = CGImageLoadFromResource("left_edge.png", "Images/Reader");
    gRightEdge = CGImageLoadFromResource("right_edge.png", "Images/Reader");
}

}  // namespace brindlet
