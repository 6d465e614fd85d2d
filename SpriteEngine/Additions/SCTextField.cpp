#include "SCTextField.h"

#include <Units/Utilities/CarbonUtilities.h>

#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/HITheme.h>
#include <HIToolbox/HostedViews.h>
#include <HIToolbox/KeyCodes.h>
#include <HIToolbox/Menus.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QColorDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

BRINDLET_DEFINE_CLASS(TEditSession, TResponder)

namespace {

constexpr UInt16 kReturnKeyCode = 36;
constexpr UInt16 kDeleteKeyCode = 51;

// The session's state: one per process.
TTextField* gSharedField = nullptr;  // retained
TObject* gSharedSession = nullptr;   // made at unit start-up
bool gStopping = false;

QString ToQString(CFStringRef text)
{
    if (text == nullptr)
        return {};
    const CFIndex length = CFStringGetLength(text);
    std::u16string units(size_t(length), u'\0');
    CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
    return QString::fromStdU16String(units);
}

CFStringRef CreateCFString(const QString& text)
{
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.utf16()), text.size());
}

QColor ToQColor(const NSColor* color)
{
    return QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()), float(color->blueComponent()),
                            float(color->alphaComponent()));
}

QTextCharFormat FormatOf(const NSAttributeDictionary* attributes)
{
    QTextCharFormat format;
    if (attributes == nullptr)
        return format;
    if (NSFont* font = attributes->font())
        format.setFont(font->qFont(), QTextCharFormat::FontPropertiesAll);
    if (NSColor* color = attributes->foregroundColor())
        format.setForeground(ToQColor(color));
    return format;
}

// Applies `change` to the format of every run of the selection, each over
// its part inside the selection; with no selection, to what is typed next.
template <typename Change>
void ChangeSelectedRuns(QTextEdit* view, Change change)
{
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat format = view->currentCharFormat();
        change(format);
        view->setCurrentCharFormat(format);
        return;
    }
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    cursor.beginEditBlock();
    int position = start;
    while (position < end) {
        // One run: the characters after `position` sharing its format.
        QTextCursor probe(view->document());
        probe.setPosition(position + 1);
        const QTextCharFormat runFormat = probe.charFormat();
        int runEnd = position + 1;
        while (runEnd < end) {
            probe.setPosition(runEnd + 1);
            if (probe.charFormat() != runFormat)
                break;
            ++runEnd;
        }
        QTextCharFormat format = runFormat;
        change(format);
        QTextCursor run(view->document());
        run.setPosition(position);
        run.setPosition(runEnd, QTextCursor::KeepAnchor);
        run.setCharFormat(format);
        position = runEnd;
    }
    cursor.endEditBlock();
}

// The format of the first selected character (of the caret's place when
// nothing is selected).
QTextCharFormat FirstSelectedFormat(const QTextEdit* view)
{
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection())
        return view->currentCharFormat();
    QTextCursor first(view->document());
    first.setPosition(cursor.selectionStart() + 1);
    return first.charFormat();
}

void PostWithDelegate(const ShortString& delegateName, const ShortString& notification, TDictionary* details)
{
    if (gSharedSession != nullptr)
        gSharedSession->InvokeDelegate(delegateName, details);
    TResponder::PostNotification(notification, details);
}

}  // namespace

// ---- the text view ----

TCanvasTextView::TCanvasTextView()
{
    setFrameStyle(QFrame::NoFrame);
    setAcceptRichText(true);
    // No background: the canvas shows through around the glyphs.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    setPalette(palette);
    document()->setDocumentMargin(0);
    setFocusPolicy(Qt::StrongFocus);
    spelling_ = new NSSpellingHighlighter(this);
    connect(this, &QTextEdit::textChanged, this, [this] {
        contentChanged_ = true;
        // Spelling marks laid on the text are no change of it.
        if (programmatic_ == 0 && !spelling_->isApplyingMarks())
            didChangeText();
    });
    connect(document(), &QTextDocument::contentsChange, this, [this] { NoteUndoneCorrection(); });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { contentChanged_ = true; });
}

TCanvasTextView::~TCanvasTextView()
{
    cancelPendingRequests();
}

void TCanvasTextView::didChangeText()
{
    if (textField_ == nullptr)
        return;
    if (textField_->isSingleLine())
        ensureCursorVisible();
    textField_->updateSize();
}

void TCanvasTextView::canceled()
{
    // A field that is no longer the session's (a newer session started)
    // ends nothing.
    if (textField_ == nullptr || textField_ != TEditSession::SharedField())
        return;
    textField_->updateSize();
    TEditSession::StopEditing();
}

void TCanvasTextView::CancelTimerFired(EventLoopTimerRef timer, void* data)
{
    auto* view = static_cast<TCanvasTextView*>(data);
    if (view->cancelTimer_ != timer)
        return;
    view->cancelTimer_ = nullptr;
    RemoveEventLoopTimer(timer);
    view->canceled();
}

void TCanvasTextView::cancelLater()
{
    if (cancelTimer_ != nullptr)
        return;
    InstallEventLoopTimer(GetMainEventLoop(), 0.0, 0.0, CancelTimerFired, this, &cancelTimer_);
}

void TCanvasTextView::cancelPendingRequests()
{
    if (cancelTimer_ == nullptr)
        return;
    RemoveEventLoopTimer(cancelTimer_);
    cancelTimer_ = nullptr;
}

void TCanvasTextView::keyPressEvent(QKeyEvent* event)
{
    UInt16 keyCode = 0;
    const bool known = MacKeyCodeForQtKey(event->key(), event->modifiers() & Qt::KeypadModifier, &keyCode);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Held: the delegate may stop the session and let the field go.
    QPointer<TCanvasTextView> self(this);
    TTextField* field = textField_;
    if (field != nullptr)
        field->retain();
    if (known && keyCode == kReturnKeyCode) {
        if (marked_) {
            // Return confirms what the input method composes; it is no
            // line break and no end of the session.
            QGuiApplication::inputMethod()->commit();
            if (marked_) {
                QInputMethodEvent commit;
                commit.setCommitString(preeditText_);
                inputMethodEvent(&commit);
            }
        } else if (field != nullptr && !(field->options() & kEditOptionReturnInsertsLineBreak) && !shift) {
            // Return ends the word being typed, as it ends the session.
            CorrectWordEndingAt(textCursor().position());
            cancelLater();
        } else {
            CorrectWordEndingAt(textCursor().position());
            // A line break, with the look of the text around it.
            textCursor().insertBlock();
            ensureCursorVisible();
        }
    } else if (known && keyCode == kDeleteKeyCode && document()->isEmpty()) {
        PostWithDelegate(kTextFieldDeleteTargetDelegate, kEditSessionDeleteTargetNotification, nullptr);
        if (self)
            cancelLater();
    } else {
        QTextEdit::keyPressEvent(event);
        // A space or a punctuation mark typed ends the word before it.
        const QString typed = event->text();
        if (self && typed.size() == 1 && (typed[0].isSpace() || typed[0].isPunct()) && typed[0] != u'\'' &&
            typed[0] != u'\u2019' && !textCursor().hasSelection())
            CorrectWordEndingAt(textCursor().position() - 1);
    }
    if (self && gSharedSession != nullptr) {
        // The key as a Carbon raw key event, for the delegate.
        EventRef keyEvent = nullptr;
        CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &keyEvent);
        const UInt32 code = keyCode;
        const UInt32 modifiers = MacModifiersFromQt(event->modifiers());
        SetEventParameter(keyEvent, kEventParamKeyCode, typeUInt32, sizeof code, &code);
        SetEventParameter(keyEvent, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
        gSharedSession->InvokeDelegate(kTextFieldKeyDownDelegate, keyEvent);
        ReleaseEvent(keyEvent);
    }
    if (field != nullptr)
        field->release();
}

void TCanvasTextView::inputMethodEvent(QInputMethodEvent* event)
{
    preeditText_ = event->preeditString();
    marked_ = !preeditText_.isEmpty();
    QTextEdit::inputMethodEvent(event);
}

void TCanvasTextView::paintEvent(QPaintEvent* event)
{
    // The sprites under the text are repainted with it, once per change
    // (a repaint the canvas's own drawing brings about asks for nothing).
    if (contentChanged_ && textField_ != nullptr && textField_->view() != nullptr) {
        contentChanged_ = false;
        if (TSpriteCanvas* canvas = textField_->canvas()) {
            HIRect area = CGRectZero;
            HIViewGetBounds(textField_->view(), &area);
            if (canvas->GetView() != nullptr)
                HIViewConvertRect(&area, textField_->view(), canvas->GetView());
            canvas->AppendDirtyRect(area);
        }
    }
    QTextEdit::paintEvent(event);
}

void TCanvasTextView::mergeSelectionFormat(const QTextCharFormat& format)
{
    ChangeSelectedRuns(this, [&format](QTextCharFormat& run) { run.merge(format); });
    didChangeText();
}

void TCanvasTextView::adjustFontSize(int delta)
{
    ChangeSelectedRuns(this, [delta](QTextCharFormat& run) {
        QFont font = run.font();
        if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, font.pixelSize() + delta));
        else
            font.setPointSizeF(std::max(1.0, font.pointSizeF() + delta));
        run.setFont(font, QTextCharFormat::FontPropertiesAll);
    });
    didChangeText();
}

QTextCharFormat TCanvasTextView::firstSelectedFormat() const
{
    return FirstSelectedFormat(this);
}

bool TCanvasTextView::selectionSupportsTrait(UInt32 trait) const
{
    const QFont font = FirstSelectedFormat(this).font();
    if (trait & kFontTraitBold)
        return font.bold();
    if (trait & kFontTraitItalic)
        return font.italic();
    return false;
}

void TCanvasTextView::toggleFontTrait(UInt32 trait)
{
    const bool add = !selectionSupportsTrait(trait);
    ChangeSelectedRuns(this, [trait, add](QTextCharFormat& run) {
        if (trait & kFontTraitBold)
            run.setFontWeight(add ? QFont::Bold : QFont::Normal);
        if (trait & kFontTraitItalic)
            run.setFontItalic(add);
    });
    didChangeText();
}

// ---- the field ----

TTextField::TTextField(CGRect frame, TSpriteCanvas* canvas)
    : textView_(new TCanvasTextView), canvas_(canvas), baseSize_(frame.size), savedHeight_(Float32(frame.size.height))
{
    textView_->setTextField(this);
    textView_->resize(int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
    if (canvas != nullptr)
        canvas->SetLockDirtyRects(false);
}

TTextField* TTextField::newWithFrame(CGRect frame, TSpriteCanvas* canvas)
{
    auto* field = new TTextField(frame, canvas);
    TCanvasTextView* view = field->textView_;
    view->setReadOnly(false);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    return field;
}

TTextField* TTextField::newSingleLineWithFrame(CGRect frame, TSpriteCanvas* canvas)
{
    auto* field = new TTextField(frame, canvas);
    field->singleLine_ = true;
    TCanvasTextView* view = field->textView_;
    view->setReadOnly(false);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One unbroken line that scrolls sideways.
    view->setLineWrapMode(QTextEdit::NoWrap);
    view->setWordWrapMode(QTextOption::NoWrap);
    return field;
}

TTextField* TTextField::newScrollableWithFrame(CGRect frame, TSpriteCanvas* canvas)
{
    auto* field = new TTextField(frame, canvas);
    field->scrollable_ = true;
    TCanvasTextView* view = field->textView_;
    view->setReadOnly(false);
    // The scroller shows only when the text is taller than the field.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    return field;
}

TTextField::~TTextField()
{
    // A request to end the session may still wait: it must reach neither
    // this field nor a newer session.
    textView_->cancelPendingRequests();
    textView_->setTextField(nullptr);
    textView_->closePanels();
    CGRect frame = CGRectZero;
    // Only a field that shows over the canvas leaves a place to draw again:
    // a detached one (kept by a note page) may go with the canvas itself.
    const bool shown = view_ != nullptr && HIViewGetSuperview(view_) != nullptr;
    if (view_ != nullptr) {
        HIViewGetBounds(view_, &frame);
        if (TSpriteCanvas* canvas = this->canvas();
            canvas != nullptr && canvas->GetView() != nullptr && HIViewGetSuperview(view_) != nullptr)
            HIViewConvertRect(&frame, view_, canvas->GetView());
        else
            HIViewGetFrame(view_, &frame);
        HIViewRemoveFromSuperview(view_);
        // The view owns the text view and takes it along.
        DisposeControl(view_);
        CFRelease(view_);
        view_ = nullptr;
        SetThemeCursor(kThemeArrowCursor);
    } else {
        // Not at once: the teardown may come from one of its own signals.
        textView_->deleteLater();
    }
    textView_ = nullptr;
    if (TSpriteCanvas* canvas = shown ? this->canvas() : nullptr) {
        canvas->SetNeedsDisplayInRect(frame);
        canvas->SetLockDirtyRects(false);
    }
}

QTextDocument* TTextField::textStorage() const
{
    return textView_->document();
}

TSpriteCanvas* TTextField::canvas() const
{
    return canvas_ != nullptr && TObject::IsLiveObject(canvas_) ? canvas_ : nullptr;
}

WindowRef TTextField::window() const
{
    return view_ != nullptr ? HIViewGetWindow(view_) : nullptr;
}

void TTextField::setScroller(QScrollBar* scroller)
{
    if (scroller == nullptr || !scrollable_) {
        if (scroller != nullptr && scroller->parent() == nullptr)
            delete scroller;
        return;
    }
    textView_->setVerticalScrollBar(scroller);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QScrollBar* TTextField::scroller() const
{
    return scrollable_ ? textView_->verticalScrollBar() : nullptr;
}

void TTextField::setHasScroller(bool has)
{
    if (scrollView() != nullptr)
        textView_->setVerticalScrollBarPolicy(has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool TTextField::hasScroller() const
{
    return scrollView() != nullptr && textView_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

CGRect TTextField::FrameInHost(CGRect frame, HIViewRef* host) const
{
    *host = nullptr;
    TSpriteCanvas* canvas = this->canvas();
    if (canvas == nullptr)
        return frame;
    // Over the canvas's own view, where the canvas's zoom and scroll apply;
    // the window's root when the canvas shows in no view.
    if (canvas->GetView() != nullptr) {
        *host = canvas->GetView();
        return canvas->ConvertRectToView(frame);
    }
    if (WindowRef window = canvas->GetWindow())
        *host = HIViewGetRoot(window);
    return frame;
}

void TTextField::appendHICocoaView(QWidget* widget, CGRect frame)
{
    if (view_ != nullptr || widget == nullptr)
        return;
    HIViewRef host = nullptr;
    const CGRect placed = FrameInHost(frame, &host);
    if (HICocoaViewCreate(widget, 0, &view_) != noErr) {
        view_ = nullptr;
        return;
    }
    HIViewSetFrame(view_, &placed);
    if (host != nullptr)
        HIViewAddSubview(host, view_);
    HIViewSetVisible(view_, true);
    HIViewSetEnabled(view_, true);
}

void TTextField::attach(CGRect frame)
{
    if (TSpriteCanvas* canvas = this->canvas())
        canvas->SetLockDirtyRects(false);
    if (view_ == nullptr) {
        appendHICocoaView(container(), frame);
    } else {
        HIViewRef host = nullptr;
        const CGRect placed = FrameInHost(frame, &host);
        HIViewSetFrame(view_, &placed);
        if (host != nullptr && HIViewGetSuperview(view_) != host)
            HIViewAddSubview(host, view_);
        HIViewSetVisible(view_, true);
        HIViewSetEnabled(view_, true);
    }
    makeFirstResponder();
}

TTextField* TTextField::detach()
{
    // The field keeps its view (and the text view, its undo and its scroll
    // position in it) for the next attach; the panels let it go.
    if (view_ != nullptr)
        HIViewRemoveFromSuperview(view_);
    textView_->closePanels();
    retain();
    return this;
}

void TTextField::setFrame(CGRect frame)
{
    if (view_ == nullptr)
        return;
    HIViewRef host = nullptr;
    const CGRect placed = FrameInHost(frame, &host);
    HIViewSetFrame(view_, &placed);
}

void TTextField::resize(CGRect frame)
{
    container()->resize(int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
}

void TTextField::makeFirstResponder()
{
    if (WindowRef window = this->window())
        SetKeyboardFocus(window, view_, kControlFocusNextPart);
}

CGImageRef TTextField::copyImage(CGRect rect)
{
    const QRect area(int(std::floor(rect.origin.x)), int(std::floor(rect.origin.y)), int(std::ceil(rect.size.width)),
                     int(std::ceil(rect.size.height)));
    if (area.isEmpty())
        return nullptr;
    QWidget* widget = container();
    // The caret is not part of the picture.
    const int flash = textView_->cursorWidth();
    textView_->setCursorWidth(0);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(area), QWidget::DrawChildren);
    textView_->setCursorWidth(flash);
    return CGImageCreateWithQImage(image);
}

void TTextField::notifyTextChanged()
{
    TNotification* details = TNotification::Create();
    CFStringRef text = CreateCFString(textView_->toPlainText());
    details->SetValue("text", text);
    CFRelease(text);
    PostWithDelegate(kTextFieldTextChangedDelegate, kTextFieldTextChangedDelegate, details);
    details->Release();
}

void TTextField::updateSize()
{
    // The offset of the last line from the top of the text. A view that
    // wraps at its width has its text laid out at that width, which must
    // stay: sized to the text, it would wrap at a fraction of the field.
    QTextDocument* document = textView_->document();
    if (textView_->lineWrapMode() != QTextEdit::WidgetWidth)
        document->adjustSize();
    Float32 height = 0;
    const QTextBlock last = document->lastBlock();
    if (last.isValid()) {
        const QRectF blockRect = document->documentLayout()->blockBoundingRect(last);
        Float32 lineTop = 0;
        if (QTextLayout* layout = last.layout(); layout != nullptr && layout->lineCount() > 0)
            lineTop = Float32(layout->lineAt(layout->lineCount() - 1).y());
        height = Float32(blockRect.top()) + lineTop;
    }
    // Held: the observers may stop the session.
    retain();
    if (std::trunc(height) != std::trunc(savedHeight_)) {
        TTypeDictionary* details = TTypeDictionary::Create();
        details->SetIntegerValue("height", SInt32(std::trunc(height)));
        PostWithDelegate(kTextFieldHeightChangedNotification, kTextFieldHeightChangedNotification, details);
        details->Release();
        if (height > 0 && !(options_ & kEditOptionScrollable) && view_ != nullptr) {
            HIRect frame = CGRectZero;
            HIViewGetFrame(view_, &frame);
            frame.size.height = height + 20.0f;
            HIViewSetFrame(view_, &frame);
        }
    }
    notifyTextChanged();
    savedHeight_ = height;
    release();
}

// ---- the session ----

void TEditSession::StartEditing(CFStringRef text, NSAttributeDictionary* attributes, CGRect frame, UInt32 options,
                                TSpriteCanvas* canvas)
{
    // A session still open ends first: its field would be lost otherwise.
    // The delegate set for the new session stays.
    if (IsEditing()) {
        TObject* delegate = gSharedSession->GetDelegate();
        if (delegate != nullptr)
            delegate->Retain();
        StopEditing();
        if (delegate != nullptr) {
            gSharedSession->SetDelegate(delegate);
            delegate->Release();
        }
    }
    // Exactly one field: of the kinds asked, the plain one wins over the
    // scrollable one, which wins over the single-line one.
    TTextField* field;
    if (options & kEditOptionPlain)
        field = TTextField::newWithFrame(frame, canvas);
    else if (options & kEditOptionScrollable)
        field = TTextField::newScrollableWithFrame(frame, canvas);
    else if (options & kEditOptionSingleLine)
        field = TTextField::newSingleLineWithFrame(frame, canvas);
    else
        field = TTextField::newWithFrame(frame, canvas);
    gSharedField = field;
    field->setOptions(options);
    TCanvasTextView* view = field->textView();
    const QTextCharFormat format = FormatOf(attributes);
    view->BeginProgrammaticChange();
    view->setCurrentCharFormat(format);
    view->setUndoRedoEnabled(true);
    if (attributes != nullptr && attributes->foregroundColor() != nullptr) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Text, ToQColor(attributes->foregroundColor()));
        view->setPalette(palette);
    }
    if (text != nullptr) {
        view->setPlainText(ToQString(text));
        QTextCursor cursor(view->document());
        cursor.select(QTextCursor::Document);
        cursor.setCharFormat(format);
        const int length = view->document()->characterCount() - 1;
        if (options & kEditOptionSelectAll) {
            cursor.setPosition(0);
            cursor.setPosition(length, QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(length);
        }
        view->setTextCursor(cursor);
        view->setCurrentCharFormat(format);
        // Filling the field is nothing to undo.
        view->document()->clearUndoRedoStacks();
    }
    view->EndProgrammaticChange();
    if (canvas != nullptr)
        field->appendHICocoaView(field->container(), frame);
    field->makeFirstResponder();
    RestorePreferences();
}

void TEditSession::StartEditing(TTextField* field, CGRect frame)
{
    if (field == nullptr)
        return;
    if (IsEditing() && gSharedField != field)
        StopEditing();
    if (gSharedField != field) {
        field->retain();
        gSharedField = field;
    }
    field->attach(frame);
}

void TEditSession::StopEditing()
{
    if (gSharedField == nullptr || gStopping)
        return;
    gStopping = true;
    TTextField* field = gSharedField;
    TNotification* details = TNotification::Create();
    CFStringRef text = CreateCFString(field->textView()->toPlainText());
    details->SetValue("text", text);
    CFRelease(text);
    PostWithDelegate(kTextFieldStopEditingDelegate, kEditSessionStopEditingNotification, details);
    details->Release();
    gStopping = false;
    // Only the session that ended lets its field and delegate go; one the
    // observers started meanwhile stays.
    if (gSharedField == field) {
        gSharedSession->RemoveDelegate();
        gSharedField = nullptr;
        field->release();
    }
}

bool TEditSession::IsEditing()
{
    return gSharedField != nullptr;
}

TTextField* TEditSession::SharedField()
{
    return gSharedField;
}

TCanvasTextView* TEditSession::SharedTextView()
{
    return gSharedField != nullptr ? gSharedField->textView() : nullptr;
}

TObject* TEditSession::SharedSession()
{
    return gSharedSession;
}

CFStringRef TEditSession::GetString()
{
    if (gSharedField == nullptr)
        return nullptr;
    return static_cast<CFStringRef>(CFAutorelease(CreateCFString(gSharedField->textView()->toPlainText())));
}

CFStringRef TEditSession::CopyString()
{
    return gSharedField != nullptr ? CreateCFString(gSharedField->textView()->toPlainText()) : nullptr;
}

void TEditSession::SetFrame(CGRect frame)
{
    if (gSharedField != nullptr)
        gSharedField->setFrame(frame);
}

void InitializeSCTextFieldUnit()
{
    RegisterClass(TEditSession::StaticClass());
    if (gSharedSession == nullptr)
        gSharedSession = TObject::Create();
}
