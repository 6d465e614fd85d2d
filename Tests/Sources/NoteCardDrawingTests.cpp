// The note card's face against goldens: rich text with an image while the
// card is not edited, the indicators of three pages, a locked card with the
// "no write" icon; and the face of the text matches what the field shows.
#include "NoteCardTestSupport.h"

#include <CFTestSupport.h>
#include <CGTestSupport.h>

#include <CoreGraphics/CGImageQt.h>
#include <RichText/RTFDPackage.h>

#include <QImage>

#include <string>

namespace {

class NoteCardDrawingTest : public NoteCardFixture {
protected:
    // A note card of 300 × 260 points at the screen's corner, its text set,
    // not focused: the face shows the page's picture.
    TQuillet* DrawnNote(CFDataRef rtfd)
    {
        TQuillet* card = NewNote();
        card->StopEditing();
        card->SetLocation(40, 40);
        card->SetSize(300, 260);
        CFStringRef title = CFSTR("Errands");
        card->HandleTitleChanged(title);
        if (rtfd != nullptr)
            card->GetCurrentPage()->SetRichText(rtfd);
        screen_->ClearFocus();
        return card;
    }

    static QImage Face(TCard* card)
    {
        card->CompositeImage();
        return CGImageGetQImage(card->GetImage()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // Rich text in the bundled font, bold, italic, underlined and plain,
    // with a picture between its paragraphs.
    static CFRef<CFDataRef> RichTextWithImage()
    {
        const std::string rtf = R"({\rtf1\ansi{\fonttbl\f0 DejaVu Sans;}\f0\fs24 )"
                                R"({\b Groceries}\par {\i milk}, {\ul bread}, {\strike eggs}\par )"
                                R"({{\NeXTGraphic red dot.png \width600 \height450}\'ac}\par after the picture})";
        RTFDPackage package;
        EXPECT_TRUE(RTFReadDocument(reinterpret_cast<const UInt8*>(rtf.data()), rtf.size(), package.document));
        const std::string png = ReadFixture("RichText/red-dot.png");
        package.files.emplace(u"red dot.png", QByteArray(png.data(), qsizetype(png.size())));
        const QByteArray flat = RTFDWritePackage(package);
        return CFRef<CFDataRef>(
            CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(flat.constData()), CFIndex(flat.size())));
    }
};

}  // namespace

TEST_F(NoteCardDrawingTest, RichTextWithAnImageMatchesItsGolden)
{
    TQuillet* card = DrawnNote(RichTextWithImage().get());
    ASSERT_FALSE(card->IsEditing());
    EXPECT_TRUE(MatchesGolden(Face(card), "Cards/note-rich-image.png"));
}

TEST_F(NoteCardDrawingTest, ThreePagesShowThreeIndicators)
{
    TQuillet* card = DrawnNote(nullptr);
    card->AddPage();
    card->AddPage();
    card->SelectPage(1);
    card->StopEditing();
    screen_->ClearFocus();
    const QImage face = Face(card);
    ASSERT_EQ(card->GetIndicatorFrames().size(), 3u);
    EXPECT_TRUE(MatchesGolden(face, "Cards/note-page-indicators.png"));
}

TEST_F(NoteCardDrawingTest, ALockedCardShowsTheNoWriteIcon)
{
    CFRef<CFStringRef> text = MakeString("Do not change this list.");
    TQuillet* card = DrawnNote(nullptr);
    card->ConvertFormat(kQuilletPlainText);
    card->GetCurrentPage()->SetPlainText(text.get());
    card->StopEditing();
    screen_->ClearFocus();
    const QImage open = Face(card);
    card->SetPreventEditing(true);
    const QImage locked = Face(card);
    EXPECT_TRUE(MatchesGolden(locked, "Cards/note-locked.png"));
    // The icon alone is new, in the card's top left corner.
    ASSERT_EQ(locked.size(), open.size());
    QRect changed;
    for (int y = 0; y < locked.height(); ++y)
        for (int x = 0; x < locked.width(); ++x)
            if (locked.pixel(x, y) != open.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_LE(changed.right(), 50);
    EXPECT_LE(changed.bottom(), 50);
    card->SetPreventEditing(false);
    EXPECT_EQ(Face(card), open);
}

// After an edit the face shows the text from the field the page kept,
// where the field stood; an empty page shows nothing there.
TEST_F(NoteCardDrawingTest, TheFaceShowsTheTextOfTheLastEdit)
{
    TQuillet* empty = DrawnNote(nullptr);
    const QImage blank = Face(empty);
    empty->Remove();

    TQuillet* card = DrawnNote(nullptr);
    card->GiveFocus();
    card->Edit();
    ASSERT_TRUE(card->IsEditing());
    TEditSession::SharedTextView()->insertPlainText("Hello there, typed text");
    card->StopEditing();
    ASSERT_NE(card->GetCurrentPage()->GetKeptField(), nullptr);
    screen_->ClearFocus();
    const QImage face = Face(card);
    ASSERT_EQ(face.size(), blank.size());
    int changed = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            changed += face.pixel(x, y) != blank.pixel(x, y);
    EXPECT_GT(changed, 100) << "the typed text is drawn";
}
