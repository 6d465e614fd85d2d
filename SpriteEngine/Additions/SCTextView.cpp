// The canvas text view as the platform's text view: its text as flat RTFD
// and plain characters, rich or plain text, graphics or none, editable or
// not, the selected range and scrolling to it, the clipboard in rich forms,
// and the small find bar.
#include "SCTextField.h"

#include <CarbonCore/CarbonEvents.h>
#include <RichText/RTFDPackage.h>
#include <RichText/RTFTextDocument.h>

#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>

namespace {

QString ToQString(CFStringRef text)
{
    if (text == nullptr || CFGetTypeID(text) != CFStringGetTypeID())
        return {};
    const CFIndex length = CFStringGetLength(text);
    QString out(qsizetype(length), Qt::Uninitialized);
    CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar*>(out.data()));
    return out;
}

// The document's characters as the platform counts them: a paragraph ends
// with a line feed, an image is U+FFFC, a no-break space stays one.
QString RawText(const QTextDocument* document)
{
    return document->toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// A cursor over `range` of the document, clamped to its text.
QTextCursor CursorOver(QTextDocument* document, NSRange range)
{
    const int length = std::max(0, document->characterCount() - 1);
    const int start = int(std::min<NSUInteger>(range.location, NSUInteger(length)));
    const int end = int(std::min<NSUInteger>(NSMaxRange(range), NSUInteger(length)));
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor;
}

// The images of `package` become resources of `document`, under their
// names, so that text inserted from it shows them.
void AddImages(QTextDocument* document, const RTFDPackage& package)
{
    for (const auto& [name, bytes] : package.files)
        document->addResource(QTextDocument::ImageResource, QUrl(QString::fromStdU16String(name)), bytes);
}

// A text document of rich data: flat RTFD, else RTF; nothing for neither.
bool ReadRich(const QByteArray& data, QTextDocument& document, RTFDPackage& package)
{
    if (!RTFDReadPackage(reinterpret_cast<const UInt8*>(data.constData()), size_t(data.size()), package))
        return false;
    RTFFillTextDocument(document, package.document, &package.files);
    return true;
}

// The one-line field of the find bar: Return finds on, Shift-Return back,
// Escape closes the bar.
class FindField : public QLineEdit {
public:
    FindField(TCanvasTextView* view, QWidget* parent) : QLineEdit(parent), view_(view)
    {
        setPlaceholderText(QStringLiteral("Find"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            view_->findNext(event->modifiers() & Qt::ShiftModifier);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            parentWidget()->hide();
            view_->setFocus();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    TCanvasTextView* view_;
};

constexpr int kFindBarWidth = 170;

}  // namespace

bool TCanvasTextView::replaceCharactersInRangeWithRTFD(NSRange range, CFDataRef data)
{
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID())
        return false;
    const QByteArray bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), qsizetype(CFDataGetLength(data)));
    QTextDocument rich;
    RTFDPackage package;
    if (!ReadRich(bytes, rich, package))
        return false;
    BeginProgrammaticChange();
    QTextCursor cursor = CursorOver(document(), range);
    if (cursor.selectionStart() == 0 && cursor.selectionEnd() == document()->characterCount() - 1) {
        // The whole text: the document is filled anew, its images with it.
        RTFFillTextDocument(*document(), package.document, &package.files);
    } else {
        AddImages(document(), package);
        cursor.insertFragment(QTextDocumentFragment(&rich));
    }
    EndProgrammaticChange();
    return true;
}

void TCanvasTextView::replaceCharactersInRangeWithString(NSRange range, CFStringRef text)
{
    BeginProgrammaticChange();
    QTextCursor cursor = CursorOver(document(), range);
    cursor.insertText(ToQString(text));
    EndProgrammaticChange();
}

CFDataRef TCanvasTextView::RTFDFromRange(NSRange range) const
{
    const QTextCursor cursor = CursorOver(document(), range);
    const QByteArray flat = RTFDWriteTextDocument(*document(), cursor.selectionStart(), cursor.selectionEnd());
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(flat.constData()), CFIndex(flat.size()));
}

CFStringRef TCanvasTextView::copyString() const
{
    const QString text = RawText(document());
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.utf16()), text.size());
}

NSUInteger TCanvasTextView::textLength() const
{
    return NSUInteger(std::max(0, document()->characterCount() - 1));
}

void TCanvasTextView::setEditable(bool editable)
{
    setReadOnly(!editable);
    // Selected and copied with the keyboard too while it cannot be changed.
    if (!editable)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

NSRange TCanvasTextView::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    return NSMakeRange(NSUInteger(cursor.selectionStart()),
                       NSUInteger(cursor.selectionEnd() - cursor.selectionStart()));
}

void TCanvasTextView::setSelectedRange(NSRange range)
{
    QTextCursor cursor = CursorOver(document(), range);
    // The selection's end is where the caret stands, as on the platform.
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TCanvasTextView::scrollRangeToVisible(NSRange range)
{
    const QTextCursor over = CursorOver(document(), range);
    QTextCursor probe(document());
    probe.setPosition(over.selectionStart());
    const QRect first = cursorRect(probe);
    probe.setPosition(over.selectionEnd());
    const QRect last = cursorRect(probe);
    // Down far enough for the end, then back up for the start: the start
    // wins when the range is taller than the view.
    QScrollBar* bar = verticalScrollBar();
    int value = bar->value();
    if (last.bottom() >= viewport()->height())
        value += last.bottom() - viewport()->height() + 1;
    if (first.top() - (value - bar->value()) < 0)
        value = bar->value() + first.top();
    bar->setValue(value);
}

bool TCanvasTextView::findNext(bool backwards)
{
    auto* field = findBar_ != nullptr ? findBar_->findChild<QLineEdit*>() : nullptr;
    if (field == nullptr || field->text().isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (find(field->text(), flags))
        return true;
    // Round the end, once.
    const QTextCursor kept = textCursor();
    QTextCursor from(document());
    from.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(from);
    if (find(field->text(), flags))
        return true;
    setTextCursor(kept);
    return false;
}

bool TCanvasTextView::clipboardCommand(UInt32 command)
{
    auto is = [command](const char(&code)[5]) { return command == FourCC(code); };
    if (is("copy")) {
        copy();
    } else if (is("sall")) {
        selectAll();
    } else if (!is("cut ") && !is("past") && !is("clea")) {
        return false;
    } else if (isReadOnly()) {
        // Taken, and nothing changes.
    } else if (is("cut ")) {
        cut();
    } else if (is("past")) {
        paste();
    } else {
        textCursor().removeSelectedText();
    }
    return true;
}

bool TCanvasTextView::findCommand(UInt32 command)
{
    auto is = [command](const char(&code)[5]) { return command == FourCC(code); };
    if (!is("find") && !is("fndn") && !is("fndp") && !is("fusf") && !is("fjts") && !is("mfnd"))
        return false;
    // Taken also without a find bar, so that no one else searches while
    // text is edited.
    if (!usesFindPanel_)
        return true;
    if (findBar_ == nullptr) {
        auto* bar = new QFrame(this);
        bar->setFrameShape(QFrame::StyledPanel);
        bar->setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(bar);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(new FindField(this, bar));
        bar->hide();
        findBar_ = bar;
    }
    auto* field = findBar_->findChild<QLineEdit*>();
    if (is("find") || is("mfnd")) {
        findBar_->setGeometry(std::max(0, width() - kFindBarWidth - 4), 2, kFindBarWidth,
                              findBar_->sizeHint().height());
        findBar_->show();
        findBar_->raise();
        field->setFocus();
        field->selectAll();
    } else if (is("fusf")) {
        field->setText(textCursor().selectedText());
    } else if (is("fjts")) {
        ensureCursorVisible();
    } else {
        findNext(is("fndp"));
    }
    return true;
}

bool TCanvasTextView::canInsertFromMimeData(const QMimeData* source) const
{
    if (source == nullptr)
        return false;
    if (acceptRichText() &&
        (source->hasFormat(kFlatRTFDMimeType) || source->hasFormat("text/rtf") || source->hasFormat("application/rtf")))
        return true;
    if (acceptRichText() && importsGraphics_ && source->hasImage())
        return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void TCanvasTextView::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr || isReadOnly())
        return;
    if (!acceptRichText()) {
        // Plain text takes the characters alone, whatever else comes along.
        textCursor().insertText(source->text());
        ensureCursorVisible();
        return;
    }
    // Our own forms first, the richest first: they read as they were written.
    for (const char* format : {kFlatRTFDMimeType, "text/rtf", "application/rtf"}) {
        if (!source->hasFormat(format))
            continue;
        const QByteArray bytes = source->data(format);
        RTFDPackage package;
        if (!RTFDReadPackage(reinterpret_cast<const UInt8*>(bytes.constData()), size_t(bytes.size()), package))
            continue;
        if (!importsGraphics_)
            package.files.clear();
        QTextDocument rich;
        RTFFillTextDocument(rich, package.document, &package.files);
        AddImages(document(), package);
        textCursor().insertFragment(QTextDocumentFragment(&rich));
        ensureCursorVisible();
        return;
    }
    if (importsGraphics_ && source->hasImage() && !source->hasHtml() && source->text().isEmpty()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&buffer, "PNG")) {
            // A name of its own in this text.
            QString name;
            for (int number = 1;
                 name.isEmpty() || !document()->resource(QTextDocument::ImageResource, QUrl(name)).isNull(); ++number)
                name = QStringLiteral("Pasted Graphic %1.png").arg(number);
            document()->addResource(QTextDocument::ImageResource, QUrl(name), png);
            QTextImageFormat format;
            format.setName(name);
            textCursor().insertImage(format);
            ensureCursorVisible();
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

QMimeData* TCanvasTextView::createMimeDataFromSelection() const
{
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    if (data == nullptr || !acceptRichText())
        return data;
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    data->setData("text/rtf", RTFWriteTextDocument(*document(), start, end));
    data->setData(kFlatRTFDMimeType, RTFDWriteTextDocument(*document(), start, end));
    return data;
}
