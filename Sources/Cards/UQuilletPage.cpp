// A note card's page: its text in one form or the other, the shared text
// view filled from it and read back into it, the archive, the conversion
// between the forms, and the picture of the text while it is not edited.
#include "UQuillet.h"

#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TArchiverUnit.h>

#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CoreGraphics/CGImageQt.h>
#include <Foundation/NSAttributedString.h>
#include <RichText/RTFTextDocument.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

BRINDLET_DEFINE_CLASS(TNotePage, TCardPage)

namespace {

template <typename T>
void Exchange(T& slot, T value)
{
    if (value != nullptr)
        CFRetain(value);
    if (slot != nullptr)
        CFRelease(slot);
    slot = value;
}

NSRange WholeText(TCanvasTextView* view)
{
    return NSMakeRange(0, view->textLength());
}

// The characters of flat RTFD, without its attachments; nil when the data
// is no rich text. A new string the caller releases.
CFStringRef CopyCharactersOfRTFD(CFDataRef rtfd)
{
    NSAttributedString* string = NSAttributedString::newWithRTFD(rtfd);
    if (string == nullptr)
        return nullptr;
    CFStringRef characters = string->copyStringWithoutAttachments();
    string->release();
    // Each paragraph and line ends in a line feed in plain text.
    CFMutableStringRef text = CFStringCreateMutableCopy(nullptr, 0, characters);
    CFRelease(characters);
    CFStringFindAndReplace(text, CFSTR("\u2028"), CFSTR("\n"), CFRangeMake(0, CFStringGetLength(text)), 0);
    CFStringFindAndReplace(text, CFSTR("\u2029"), CFSTR("\n"), CFRangeMake(0, CFStringGetLength(text)), 0);
    return text;
}

QString ToQString(CFStringRef text)
{
    const CFIndex length = text != nullptr ? CFStringGetLength(text) : 0;
    QString out(qsizetype(length), Qt::Uninitialized);
    if (length > 0)
        CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar*>(out.data()));
    return out;
}

// The character format the typing attributes give plain text.
QTextCharFormat TypingFormat(const NSAttributeDictionary* attributes)
{
    QTextCharFormat format;
    if (attributes == nullptr)
        return format;
    if (NSFont* font = attributes->font())
        format.setFont(font->qFont(), QTextCharFormat::FontPropertiesAll);
    if (NSColor* color = attributes->foregroundColor())
        format.setForeground(color->qColor());
    return format;
}

}  // namespace

// What the page was last laid out from, and the document it gave.
struct TNotePage::LaidOut {
    CFTypeRef text = nullptr;  // the rich or plain text it was made of (compared by identity)
    bool rich = false;
    CGFloat width = 0;
    QTextCharFormat typing;
    QTextDocument document;
};

TNotePage* TNotePage::Create(TQuillet* card)
{
    TNotePage* page = Allocate();
    page->SetParent(card);
    page->Initialize();
    return page;
}

void TNotePage::Deallocate()
{
    ForgetLaidOutDocument();
    if (field_ != nullptr)
        field_->release();
    field_ = nullptr;
    Exchange<CFStringRef>(plainText_, nullptr);
    Exchange<CFDataRef>(richText_, nullptr);
    Inherited::Deallocate();
}

void TNotePage::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    auto* other = dynamic_cast<TNotePage*>(source);
    if (other == nullptr)
        return;
    // Immutable values: the copy may share them.
    Exchange(richText_, other->richText_);
    Exchange(plainText_, other->plainText_);
    readable_ = other->readable_;
    selection_ = other->GetSelection();
}

TQuillet* TNotePage::GetCard() const
{
    return dynamic_cast<TQuillet*>(GetParent());
}

bool TNotePage::IsRichTextReadable()
{
    if (richText_ == nullptr)
        return true;
    if (readable_ == Readable::Unknown) {
        RTFDPackage package;
        readable_ = RTFDReadPackage(CFDataGetBytePtr(richText_), size_t(CFDataGetLength(richText_)), package)
                        ? Readable::Yes
                        : Readable::No;
    }
    return readable_ == Readable::Yes;
}

void TNotePage::SetRichText(CFDataRef rtfd)
{
    Exchange(richText_, rtfd);
    readable_ = Readable::Unknown;
    Exchange<CFStringRef>(plainText_, nullptr);
    if (field_ != nullptr)
        field_->release();
    field_ = nullptr;
    ForgetLaidOutDocument();
}

void TNotePage::SetPlainText(CFStringRef text)
{
    Exchange(plainText_, text);
    Exchange<CFDataRef>(richText_, nullptr);
    if (field_ != nullptr)
        field_->release();
    field_ = nullptr;
    ForgetLaidOutDocument();
}

NSRange TNotePage::GetSelection() const
{
    return field_ != nullptr ? field_->textView()->selectedRange() : selection_;
}

bool TNotePage::IsHidden()
{
    TQuillet* card = GetCard();
    return card != nullptr && (card->IsEditing() || card->IsMinimized());
}

// ---- the text view ----

void TNotePage::FillTextView(TCanvasTextView* view)
{
    TQuillet* card = GetCard();
    const bool rich = card == nullptr || card->IsRichText();
    view->BeginProgrammaticChange();
    if (rich && richText_ != nullptr) {
        if (!view->replaceCharactersInRangeWithRTFD(WholeText(view), richText_))
            view->replaceCharactersInRangeWithString(WholeText(view), nullptr);
    } else {
        // Plain text, or the characters of what the other form holds, in
        // the typing attributes.
        CFStringRef characters = plainText_ != nullptr  ? static_cast<CFStringRef>(CFRetain(plainText_))
                                 : richText_ != nullptr ? CopyCharactersOfRTFD(richText_)
                                                        : nullptr;
        view->replaceCharactersInRangeWithString(WholeText(view), characters);
        if (characters != nullptr)
            CFRelease(characters);
        QTextCursor all(view->document());
        all.select(QTextCursor::Document);
        all.setCharFormat(view->currentCharFormat());
    }
    view->document()->clearUndoRedoStacks();
    view->EndProgrammaticChange();
}

void TNotePage::StoreText(TCanvasTextView* view)
{
    // Rich text the text view cannot read stays as it was: nothing the
    // page could not show is written over.
    TQuillet* card = GetCard();
    if (card == nullptr || !IsRichTextReadable())
        return;
    // An edit that typed nothing leaves a page without text as it was: its
    // face shows no text until something is typed.
    if (richText_ == nullptr && plainText_ == nullptr && view->textLength() == 0)
        return;
    if (card->IsRichText()) {
        CFDataRef rtfd = view->RTFDFromRange(WholeText(view));
        Exchange(richText_, rtfd);
        CFRelease(rtfd);
        readable_ = Readable::Yes;
        Exchange<CFStringRef>(plainText_, nullptr);
    } else {
        CFStringRef text = view->copyString();
        Exchange(plainText_, text);
        CFRelease(text);
        Exchange<CFDataRef>(richText_, nullptr);
    }
    ForgetLaidOutDocument();
}

void TNotePage::Load()
{
    TTextField* shared = TEditSession::SharedField();
    if (shared == nullptr)
        return;
    TCanvasTextView* view = shared->textView();
    FillTextView(view);
    view->setSelectedRange(selection_);
    view->scrollRangeToVisible(selection_);
    UpdateTextField(shared);
}

void TNotePage::Save(bool detach)
{
    TTextField* shared = TEditSession::SharedField();
    if (shared == nullptr)
        return;
    TCanvasTextView* view = shared->textView();
    selection_ = view->selectedRange();
    // The field the session gives up, or the session's own, held.
    TTextField* kept = detach ? shared->detach() : shared;
    if (!detach)
        kept->retain();
    if (field_ != nullptr)
        field_->release();
    field_ = kept;
    StoreText(view);
}

void TNotePage::UpdateTextField(TTextField* field)
{
    TQuillet* card = GetCard();
    if (card == nullptr)
        return;
    if (field == nullptr)
        field = card->IsEditing() ? TEditSession::SharedField() : field_;
    if (field == nullptr)
        return;
    TCanvasTextView* view = field->textView();
    const bool rich = card->IsRichText();
    view->setImportsGraphics(rich);
    view->setRichText(rich);
    // Text the view cannot read is shown as nothing and must not be typed
    // over: the page keeps it as it came.
    view->setEditable(!card->IsPreventingEditing() && IsRichTextReadable());
}

void TNotePage::ConvertFormat(SInt32 format)
{
    if (format < kQuilletPlainText)
        return;
    if (format == kQuilletRichText) {
        if (richText_ != nullptr && plainText_ == nullptr)
            return;
        NSAttributedString* string = NSAttributedString::newWithString(plainText_);
        CFDataRef rtfd = string->copyRTFDFromRange(NSMakeRange(0, string->length()));
        string->release();
        SetRichText(rtfd);
        CFRelease(rtfd);
        return;
    }
    // To plain text, in the program: the characters the reader finds.
    if (richText_ == nullptr)
        return;
    if (CFStringRef text = CopyCharactersOfRTFD(richText_)) {
        SetPlainText(text);
        CFRelease(text);
    }
}

// ---- the reader ----

void TNotePage::HandleUpdateReader(TCanvasTextView* view)
{
    if (view == nullptr)
        return;
    FillTextView(view);
    view->setFocus();
    view->setSelectedRange(GetSelection());
    view->scrollRangeToVisible(GetSelection());
    TQuillet* card = GetCard();
    view->setEditable(card == nullptr || !card->IsPreventingEditing());
}

void TNotePage::HandleSaveReader(TCanvasTextView* view)
{
    if (view == nullptr)
        return;
    selection_ = view->selectedRange();
    StoreText(view);
    if (field_ != nullptr) {
        // The kept field shows what the reader changed, where it was.
        TCanvasTextView* kept = field_->textView();
        FillTextView(kept);
        kept->setSelectedRange(selection_);
        kept->scrollRangeToVisible(selection_);
    }
}

// ---- archive ----

void TNotePage::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    // A page being edited is saved as it stands in the field, which stays.
    TQuillet* card = GetCard();
    if (card != nullptr && card->IsEditing() && card->GetCurrentPage() == this && TEditSession::IsEditing())
        Save(false);
    // The form the page holds, the other one not at all.
    if (richText_ != nullptr)
        archiver->SetValue("rtfd", richText_);
    else
        archiver->Remove("rtfd");
    if (plainText_ != nullptr)
        archiver->SetValue("plainText", plainText_);
    else
        archiver->Remove("plainText");
    const NSRange selection = GetSelection();
    archiver->SetRangeValue("selection", CFRangeMake(CFIndex(selection.location), CFIndex(selection.length)));
}

bool TNotePage::AcceptsArchive(TArchiver* archiver)
{
    return ArchiveValueIsAbsentOrOfType(archiver, "rtfd", CFDataGetTypeID()) &&
           ArchiveValueIsAbsentOrOfType(archiver, "plainText", CFStringGetTypeID());
}

void TNotePage::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    // The page card being decoded, which sets itself as the context, is the
    // page's.
    if (void* context = archiver->GetContext(); context != nullptr && TObject::IsLiveObject(context)) {
        if (auto* card = dynamic_cast<TPageCard*>(static_cast<TObject*>(context)))
            SetParent(card);
    }
    if (CFTypeRef rtfd = archiver->GetValue("rtfd"); rtfd != nullptr && CFGetTypeID(rtfd) == CFDataGetTypeID()) {
        Exchange(richText_, static_cast<CFDataRef>(rtfd));
        readable_ = Readable::Unknown;
    }
    if (CFStringRef text = archiver->CopyStringValue("plainText")) {
        Exchange(plainText_, text);
        CFRelease(text);
    }
    if (archiver->ContainsKey("selection.location")) {
        const CFRange range = archiver->GetRangeValue("selection");
        selection_ = NSMakeRange(NSUInteger(std::max<CFIndex>(range.location, 0)),
                                 NSUInteger(std::max<CFIndex>(range.length, 0)));
    }
}

// ---- the picture ----

void TNotePage::ForgetLaidOutDocument()
{
    laidOut_.reset();
}

QTextDocument* TNotePage::GetLaidOutDocument(CGFloat width)
{
    TQuillet* card = GetCard();
    if (card == nullptr)
        return nullptr;
    NSAttributeDictionary* attributes = card->CopyTextAttributes();
    const QTextCharFormat typing = TypingFormat(attributes);
    attributes->release();
    const bool rich = card->IsRichText() && richText_ != nullptr;
    CFTypeRef text = richText_ != nullptr ? CFTypeRef(richText_) : CFTypeRef(plainText_);
    if (laidOut_ != nullptr && laidOut_->text == text && laidOut_->rich == rich && laidOut_->width == width &&
        laidOut_->typing == typing)
        return &laidOut_->document;
    auto laid = std::make_shared<LaidOut>();
    laid->text = text;
    laid->rich = rich;
    laid->width = width;
    laid->typing = typing;
    QTextDocument& document = laid->document;
    document.setDocumentMargin(0);
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(typing.font());
    if (rich) {
        const auto* bytes = CFDataGetBytePtr(richText_);
        RTFDReadTextDocument(bytes, size_t(CFDataGetLength(richText_)), document);
    } else {
        CFStringRef characters = plainText_ != nullptr  ? static_cast<CFStringRef>(CFRetain(plainText_))
                                 : richText_ != nullptr ? CopyCharactersOfRTFD(richText_)
                                                        : nullptr;
        QTextCursor cursor(&document);
        cursor.insertText(ToQString(characters), typing);
        if (characters != nullptr)
            CFRelease(characters);
    }
    document.setTextWidth(width);
    laidOut_ = std::move(laid);
    return &laidOut_->document;
}

CGImageRef TNotePage::CopyTextImage(CGSize size)
{
    const int width = int(std::ceil(size.width)), height = int(std::ceil(size.height));
    QTextDocument* document = GetLaidOutDocument(size.width);
    if (document == nullptr || width <= 0 || height <= 0)
        return nullptr;
    // Scrolled as the field would be: the selection's end in sight.
    const NSRange selection = GetSelection();
    const int end = int(std::min<NSUInteger>(NSMaxRange(selection), NSUInteger(document->characterCount() - 1)));
    QTextCursor caret(document);
    caret.setPosition(end);
    qreal bottom = 0;
    if (const QTextLayout* layout = caret.block().layout(); layout != nullptr && layout->lineCount() > 0) {
        const QTextLine line = layout->lineForTextPosition(end - caret.block().position());
        const QRectF block = document->documentLayout()->blockBoundingRect(caret.block());
        bottom = block.top() + (line.isValid() ? line.y() + line.height() : 0);
    }
    // The whole text's height only when the selection's end lies below the
    // first screen: asking it lays out all of a long text.
    const qreal offset =
        bottom <= height ? 0 : std::max<qreal>(0, std::min(bottom - height, document->size().height() - height));

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(0, -offset);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, laidOut_->typing.foreground().color());
        context.clip = QRectF(0, offset, width, height);
        document->documentLayout()->draw(&painter, context);
    }
    return CGImageCreateWithQImage(image);
}

void TNotePage::HandleDrawComposite(CGContextRef context, bool&, CGRect)
{
    TQuillet* card = GetCard();
    if (card == nullptr || (richText_ == nullptr && plainText_ == nullptr))
        return;
    const CGRect frame = card->GetTextImageFrame();
    if (frame.size.width <= 0 || frame.size.height <= 0)
        return;
    CGImageRef image = nullptr;
    if (field_ != nullptr) {
        // The field of the last edit, as it was left: scrolled where it was.
        field_->resize(card->GetEditingFrame());
        image = field_->copyImage(CGRectMake(0, 0, frame.size.width, frame.size.height));
    } else {
        image = CopyTextImage(frame.size);
    }
    if (image == nullptr)
        return;
    CanvasDrawImage(context, frame, image);
    CGImageRelease(image);
}
