// The canvas text view as the platform's text view: flat RTFD in and out,
// ranges and the selection, scrolling to a range, editability, what the
// clipboard brings to rich and to plain text, the find bar and the font
// panel's switch.
#include "SpriteTestSupport.h"

#include <SpriteEngine/Additions/SCTextField.h>

#include <CFTestSupport.h>
#include <RichText/RTFTextDocument.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>
#include <string>

namespace {

struct Releaser {
    void operator()(NSObject* object) const { object->release(); }
};

// A scrolling field of its own, shown (offscreen) so that it lays its
// text out.
class CanvasTextViewTest : public SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        field_.reset(TTextField::newScrollableWithFrame(CGRectMake(0, 0, 200, 80), nullptr));
        View()->show();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        field_.reset();
        SpriteFixture::TearDown();
    }

    TCanvasTextView* View() { return field_->textView(); }

    std::string String()
    {
        CFStringRef text = View()->copyString();
        const std::string utf8 = UTF8Of(text);
        CFRelease(text);
        return utf8;
    }

    CFRef<CFDataRef> Fixture(const char* name) { return MakeData(ReadFixture(name)); }

    std::unique_ptr<TTextField, Releaser> field_;
};

QTextCharFormat FormatAt(QTextDocument* document, int position)
{
    if (position >= document->characterCount() - 1)
        return {};
    QTextCursor cursor(document);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

}  // namespace

// Flat RTFD fills the text with its formats and images and comes back out
// of any range; RTF is taken too; what is neither changes nothing.
TEST_F(CanvasTextViewTest, TakesAndGivesFlatRTFD)
{
    ASSERT_TRUE(
        View()->replaceCharactersInRangeWithRTFD(NSMakeRange(0, 0), Fixture("RichText/bold-and-image.flat-rtfd")));
    EXPECT_EQ(String(), "Bold words\n\xEF\xBF\xBC\nplain end");
    EXPECT_EQ(View()->textLength(), 22u);
    EXPECT_TRUE(FormatAt(View()->document(), 0).font().bold());
    EXPECT_TRUE(FormatAt(View()->document(), 11).isImageFormat());

    CFDataRef all = View()->RTFDFromRange(NSMakeRange(0, 1000));
    TTextField* other = TTextField::newScrollableWithFrame(CGRectMake(0, 0, 200, 80), nullptr);
    ASSERT_TRUE(other->textView()->replaceCharactersInRangeWithRTFD(NSMakeRange(0, 0), all));
    CFRelease(all);
    EXPECT_EQ(other->textView()->document()->toRawText(), View()->document()->toRawText());
    EXPECT_EQ(other->textView()->document()->resource(QTextDocument::ImageResource, QUrl("red dot.png")).toByteArray(),
              QByteArray::fromStdString(ReadFixture("RichText/red-dot.png")));
    other->release();

    // A part replaced: the rest stays, the new text keeps its formats.
    ASSERT_TRUE(View()->replaceCharactersInRangeWithRTFD(NSMakeRange(0, 4), MakeData("{\\rtf1 \\i Slanted}")));
    EXPECT_EQ(String(), "Slanted words\n\xEF\xBF\xBC\nplain end");
    EXPECT_TRUE(FormatAt(View()->document(), 0).fontItalic());
    EXPECT_FALSE(View()->replaceCharactersInRangeWithRTFD(NSMakeRange(0, 4), MakeData("no rich text")));
    EXPECT_FALSE(View()->replaceCharactersInRangeWithRTFD(NSMakeRange(0, 4), nullptr));
    EXPECT_EQ(String(), "Slanted words\n\xEF\xBF\xBC\nplain end");

    View()->replaceCharactersInRangeWithString(NSMakeRange(8, 1000), MakeString("only").get());
    EXPECT_EQ(String(), "Slanted only");
}

// Ranges are clamped to the text; the caret stands at the selection's end.
TEST_F(CanvasTextViewTest, SelectsAndScrollsToRanges)
{
    View()->replaceCharactersInRangeWithString(NSMakeRange(0, 0), MakeString("one two three").get());
    const struct {
        NSRange set;
        NSRange selected;
    } cases[] = {
        {NSMakeRange(4, 3), NSMakeRange(4, 3)},
        {NSMakeRange(0, 0), NSMakeRange(0, 0)},
        {NSMakeRange(8, 99), NSMakeRange(8, 5)},
        {NSMakeRange(99, 2), NSMakeRange(13, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set.location << "+" << c.set.length);
        View()->setSelectedRange(c.set);
        EXPECT_EQ(View()->selectedRange(), c.selected);
        EXPECT_EQ(View()->textCursor().position(), int(NSMaxRange(c.selected)));
    }

    QString lines;
    for (int i = 0; i < 60; ++i)
        lines += QString("line %1\n").arg(i);
    View()->setPlainText(lines);
    QApplication::processEvents();
    QScrollBar* bar = View()->verticalScrollBar();
    bar->setValue(0);
    const auto visible = [this](int position) {
        QTextCursor cursor(View()->document());
        cursor.setPosition(position);
        const QRect rect = View()->cursorRect(cursor);
        return rect.top() >= 0 && rect.bottom() < View()->viewport()->height();
    };
    const int far = int(lines.indexOf("line 50"));
    ASSERT_FALSE(visible(far));
    View()->scrollRangeToVisible(NSMakeRange(NSUInteger(far), 7));
    EXPECT_TRUE(visible(far));
    EXPECT_TRUE(visible(far + 7));
    View()->scrollRangeToVisible(NSMakeRange(0, 0));
    EXPECT_EQ(bar->value(), 0);
}

// What the clipboard brings (the offscreen clipboard of this process): rich text keeps bold and italic (from RTF, or
// HTML when there is no RTF) and images while it imports graphics; plain
// text takes the characters alone; a text that is not editable takes
// nothing and is still selectable.
TEST_F(CanvasTextViewTest, PastesRichOrPlain)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    const auto mime = [&](const char* kind) {
        auto* data = new QMimeData;
        if (std::string(kind) == "image") {
            data->setImageData(image);
            return data;
        }
        data->setText("bold and italic");
        if (std::string(kind) == "rtf")
            data->setData("text/rtf", "{\\rtf1 {\\b bold} and {\\i italic}}");
        if (std::string(kind) == "html")
            data->setHtml("<b>bold</b> and <i>italic</i>");
        return data;
    };
    const struct {
        const char* name;
        const char* kind;
        bool rich;
        bool graphics;
        bool formatted;
        bool pictured;
    } cases[] = {
        {"rtf into rich", "rtf", true, true, true, false},
        {"html into rich", "html", true, true, true, false},
        {"rtf into plain", "rtf", false, true, false, false},
        {"html into plain", "html", false, true, false, false},
        {"an image into rich", "image", true, true, false, true},
        {"an image without graphics", "image", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View()->clear();
        View()->setCurrentCharFormat(QTextCharFormat());
        View()->setRichText(c.rich);
        View()->setImportsGraphics(c.graphics);
        QApplication::clipboard()->setMimeData(mime(c.kind));
        View()->paste();
        QTextDocument* document = View()->document();
        EXPECT_EQ(FormatAt(document, 0).font().bold(), c.formatted);
        EXPECT_EQ(FormatAt(document, 9).fontItalic(), c.formatted);
        EXPECT_EQ(FormatAt(document, 0).isImageFormat(), c.pictured);
        if (std::string(c.kind) != "image") {
            EXPECT_EQ(document->toPlainText(), "bold and italic");
        }
    }

    // Copies carry RTF and flat RTFD that read back with their formats.
    View()->clear();
    View()->setRichText(true);
    QApplication::clipboard()->setMimeData(mime("rtf"));
    View()->paste();
    View()->setSelectedRange(NSMakeRange(0, 4));
    View()->copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    RTFDocument rtf;
    const QByteArray bytes = copied->data("text/rtf");
    ASSERT_TRUE(RTFReadDocument(reinterpret_cast<const UInt8*>(bytes.constData()), size_t(bytes.size()), rtf));
    EXPECT_EQ(rtf.text, u"bold");
    EXPECT_TRUE(rtf.Run(0).character.bold);
    EXPECT_TRUE(copied->hasFormat(kFlatRTFDMimeType));

    View()->setEditable(false);
    EXPECT_FALSE(View()->isEditable());
    QApplication::clipboard()->setMimeData(mime("rtf"));
    View()->paste();
    EXPECT_EQ(View()->document()->toPlainText(), "bold and italic");
    EXPECT_TRUE(View()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

// The find commands show the bar over the field and find on round the
// end; without the find panel they are taken and do nothing.
TEST_F(CanvasTextViewTest, FindsThroughItsFindBar)
{
    View()->setPlainText("cat dog cat bird");
    EXPECT_TRUE(View()->findCommand(FourCC("find")));
    EXPECT_EQ(View()->findBar(), nullptr) << "no find panel, no bar";
    EXPECT_FALSE(View()->findCommand(FourCC("copy")));

    View()->setUsesFindPanel(true);
    ASSERT_TRUE(View()->findCommand(FourCC("find")));
    ASSERT_NE(View()->findBar(), nullptr);
    EXPECT_TRUE(View()->findBar()->isVisible());
    EXPECT_LE(View()->findBar()->geometry().right(), View()->width());
    View()->findBar()->findChild<QLineEdit*>()->setText("cat");
    View()->setSelectedRange(NSMakeRange(0, 0));
    const NSRange expected[] = {NSMakeRange(0, 3), NSMakeRange(8, 3), NSMakeRange(0, 3)};
    for (const NSRange& range : expected) {
        View()->findCommand(FourCC("fndn"));
        EXPECT_EQ(View()->selectedRange(), range);
    }
    View()->findCommand(FourCC("fndp"));
    EXPECT_EQ(View()->selectedRange(), NSMakeRange(8, 3));
    View()->setSelectedRange(NSMakeRange(4, 3));
    View()->findCommand(FourCC("fusf"));
    EXPECT_EQ(View()->findBar()->findChild<QLineEdit*>()->text(), "dog");
    View()->findBar()->findChild<QLineEdit*>()->setText("fish");
    EXPECT_FALSE(View()->findNext(false));
    EXPECT_EQ(View()->selectedRange(), NSMakeRange(4, 3)) << "nothing found, nothing moves";
}

// The font command opens the font dialog on the selection, unless the view
// does not use the font panel.
TEST_F(CanvasTextViewTest, TheFontPanelFollowsItsSwitch)
{
    for (bool uses : {true, false}) {
        SCOPED_TRACE(uses);
        TEditSession::StartEditing(CFSTR("text"), nullptr, CGRectMake(0, 0, 100, 40), kEditOptionScrollable, nullptr);
        TCanvasTextView* view = TEditSession::SharedTextView();
        ASSERT_NE(view, nullptr);
        view->setUsesFontPanel(uses);
        HICommand command{};
        command.commandID = FourCC("fsnt");
        OSStatus result = eventNotHandledErr;
        TEditSession::ProcessCommand(command, result);
        EXPECT_EQ(result, uses ? noErr : eventNotHandledErr);
        EXPECT_EQ(view->findChild<QFontDialog*>() != nullptr, uses);
        TEditSession::StopEditing();
    }
}

// The Edit menu's cut, copy, paste, clear and select all (and their key
// equivalents, which come as these commands) act on the text being edited;
// a locked text is copied from but not changed.
TEST_F(CanvasTextViewTest, TheEditMenuActsOnTheEditedText)
{
    TEditSession::StartEditing(CFSTR("one two"), nullptr, CGRectMake(0, 0, 200, 40), kEditOptionScrollable, nullptr);
    TCanvasTextView* view = TEditSession::SharedTextView();
    ASSERT_NE(view, nullptr);
    view->setRichText(true);
    const auto run = [](const char(&code)[5]) {
        HICommand command{};
        command.commandID = FourCC(code);
        OSStatus result = eventNotHandledErr;
        TEditSession::ProcessCommand(command, result);
        return result;
    };
    EXPECT_EQ(run("sall"), noErr);
    EXPECT_EQ(view->selectedRange(), NSMakeRange(0, 7));
    view->setSelectedRange(NSMakeRange(0, 4));
    EXPECT_EQ(run("cut "), noErr);
    EXPECT_EQ(view->toPlainText(), "two");
    EXPECT_EQ(QApplication::clipboard()->text(), "one ");
    auto* data = new QMimeData;
    data->setText("bold ");
    data->setData("text/rtf", "{\\rtf1 {\\b bold }}");
    QApplication::clipboard()->setMimeData(data);
    view->setSelectedRange(NSMakeRange(0, 0));
    EXPECT_EQ(run("past"), noErr);
    EXPECT_EQ(view->toPlainText(), "bold two");
    EXPECT_TRUE(FormatAt(view->document(), 0).font().bold()) << "pasted with its format";
    view->setSelectedRange(NSMakeRange(5, 3));
    EXPECT_EQ(run("clea"), noErr);
    EXPECT_EQ(view->toPlainText(), "bold ");

    view->setEditable(false);
    EXPECT_EQ(run("sall"), noErr);
    EXPECT_EQ(run("copy"), noErr);
    EXPECT_EQ(QApplication::clipboard()->text(), "bold ");
    run("cut ");
    run("past");
    run("clea");
    run("pams");
    EXPECT_EQ(view->toPlainText(), "bold ") << "a locked text is not changed";
    TEditSession::StopEditing();
}
