// The note card: a new card, editing in place and when it may start, every
// change on its way to the sheet, the archive as the field stands, the two
// formats and the conversions between them, the lock, the reader's hooks,
// copies, and the timers that go with the card.
#include "NoteCardTestSupport.h"

#include <CFTestSupport.h>
#include <CGTestSupport.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreGraphics/CGImageQt.h>
#include <Foundation/NSAttributedString.h>
#include <RichText/RTFDPackage.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <string>
#include <vector>

namespace {

class NoteCardTest : public NoteCardFixture {
protected:
    static TNotePage* Page(TQuillet* card) { return card->GetCurrentPage(); }

    // Types at the end of the field, as a key would.
    static void Type(const char* text)
    {
        TCanvasTextView* view = TEditSession::SharedTextView();
        ASSERT_NE(view, nullptr);
        QTextCursor cursor = view->textCursor();
        cursor.movePosition(QTextCursor::End);
        view->setTextCursor(cursor);
        view->insertPlainText(QString::fromUtf8(text));
    }

    // The characters a page's archive holds, in whichever form.
    static std::string ArchivedText(TArchiver* page)
    {
        if (CFTypeRef plain = page->GetValue("plainText"))
            return "plain: " + UTF8Of(static_cast<CFStringRef>(plain));
        if (CFTypeRef rtfd = page->GetValue("rtfd")) {
            NSAttributedString* string = NSAttributedString::newWithRTFD(static_cast<CFDataRef>(rtfd));
            const std::string text = string != nullptr ? "rich: " + UTF8Of(string->string()) : "unreadable";
            if (string != nullptr)
                string->release();
            return text;
        }
        return "none";
    }

    static CFRef<CFDataRef> HandMadeRTFD() { return MakeData(ReadFixture("RichText/bold-and-image.flat-rtfd")); }
};

}  // namespace

// A new note card holds rich text: one page with nothing in it, which
// draws nothing over the card.
TEST_F(NoteCardTest, ANewCardHasOneEmptyRichPageAndDrawsNoText)
{
    TQuillet* card = NewNote();
    card->StopEditing();
    EXPECT_EQ(card->GetTextFormat(), kQuilletRichText);
    ASSERT_EQ(card->CountPages(), 1);
    TNotePage* page = Page(card);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetParent(), card);
    EXPECT_EQ(page->GetRichText(), nullptr);
    EXPECT_EQ(page->GetPlainText(), nullptr);

    TTestCard* plain = NewCard();
    TEditSession::StopEditing();
    plain->SetFrame(card->GetFrame());
    screen_->ClearFocus();
    card->CompositeImage();
    plain->CompositeImage();
    EXPECT_EQ(CGImageGetQImage(card->GetImage()), CGImageGetQImage(plain->GetImage())) << "nothing but the card itself";
}

// Editing starts only on a card that is focused and shown whole, whose
// title is not being edited; a locked card edits, but its text does not
// change.
TEST_F(NoteCardTest, EditingStartsOnlyOnAFocusedCardShownWhole)
{
    const struct {
        const char* name;
        void (*set)(TQuillet*);
        bool edits;
    } rows[] = {
        {"focused", [](TQuillet*) {}, true},
        {"minimised", [](TQuillet* c) { c->SetMinimize(true); }, false},
        {"a shut tab", [](TQuillet* c) { c->SetTabEdge(2, false); }, false},
        {"not focused", [](TQuillet* c) { c->GetCanvas()->ClearFocus(); }, false},
        {"its title edited", [](TQuillet* c) { c->EditTitle(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TQuillet* card = NewNote();
        card->StopEditing();
        row.set(card);
        card->Edit();
        EXPECT_EQ(card->IsEditing(), row.edits);
        // The page's field scrolls; the title's is one line.
        EXPECT_EQ(TEditSession::IsEditing() && TEditSession::SharedField()->isScrollable(), row.edits);
        TEditSession::StopEditing();
        card->Remove();
    }

    TQuillet* locked = NewNote();
    locked->StopEditing();
    locked->SetPreventEditing(true);
    locked->Edit();
    ASSERT_TRUE(locked->IsEditing());
    EXPECT_FALSE(TEditSession::SharedTextView()->isEditable());
    locked->SetPreventEditing(false);
    EXPECT_TRUE(TEditSession::SharedTextView()->isEditable()) << "the lock follows at once";
}

// Every change of the text asks for a save, and an archive made while the
// text is edited holds it as typed, the card still editing; the end of the
// editing stores it in the page.
TEST_F(NoteCardTest, TypedTextReachesTheArchiveWhileEditing)
{
    TQuillet* card = NewNote();
    card->Edit();
    ASSERT_TRUE(card->IsEditing());
    const auto changes = TObjectRef<TNotificationCounter>::Adopt(TNotificationCounter::Create(kSyncSheetChanged));
    Type("One");
    Type(" two");
    EXPECT_GE(changes->count, 2) << "each change asks for a save";

    TArchiver* archive = card->CopyArchive();
    TArchiver* pages = archive->CopyArchive("pages");
    ASSERT_NE(pages, nullptr);
    TArchiver* first = pages->CopyArchive(0);
    EXPECT_EQ(ArchivedText(first), "rich: One two");
    EXPECT_FALSE(first->ContainsKey("plainText"));
    EXPECT_EQ(first->GetIntegerValue("selection.location"), 7);
    first->Release();
    pages->Release();
    archive->Release();
    EXPECT_TRUE(card->IsEditing()) << "archiving leaves the editing alone";
    EXPECT_TRUE(TEditSession::IsEditing());

    Type(" three");
    TEditSession::StopEditing();
    EXPECT_FALSE(card->IsEditing());
    NSAttributedString* stored = NSAttributedString::newWithRTFD(Page(card)->GetRichText());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(UTF8Of(stored->string()), "One two three");
    stored->release();
    EXPECT_NE(Page(card)->GetKeptField(), nullptr) << "the field is kept for the next edit";

    // The next edit resumes with the kept field and its text.
    card->Edit();
    EXPECT_EQ(TEditSession::SharedField(), Page(card)->GetKeptField());
    EXPECT_EQ(TEditSession::SharedTextView()->toPlainText(), "One two three");
}

// A hand-made flat RTFD page loads with its image; converted to plain text
// it keeps the characters alone, and the archive then holds only the plain
// text; back to rich text it is RTFD again, also for an empty page.
TEST_F(NoteCardTest, FormatsConvertAndArchivesKeepOnlyTheCurrentForm)
{
    TQuillet* card = NewNote();
    card->StopEditing();
    card->AddPage();
    card->SelectPage(0);
    card->StopEditing();
    Page(card)->SetRichText(HandMadeRTFD());
    card->Edit();
    ASSERT_TRUE(card->IsEditing());
    QTextDocument* document = TEditSession::SharedTextView()->document();
    EXPECT_EQ(document->toPlainText(), QString::fromUtf16(u"Bold words\n\uFFFC\nplain end"));
    EXPECT_TRUE(document->begin().next().begin().fragment().charFormat().isImageFormat()) << "the image";
    EXPECT_TRUE(TEditSession::SharedTextView()->isRichText());
    // The text's Helvetica, not installed here, is drawn in what stands for it.
    if (!QFontDatabase::hasFamily("Helvetica")) {
        EXPECT_TRUE(QFont::substitutes("Helvetica").contains("DejaVu Sans", Qt::CaseInsensitive));
    }

    card->ConvertFormat(kQuilletPlainText);
    EXPECT_EQ(card->GetTextFormat(), kQuilletPlainText);
    EXPECT_TRUE(card->IsEditing()) << "editing goes on";
    EXPECT_FALSE(TEditSession::SharedTextView()->isRichText());
    TNotePage* first = static_cast<TNotePage*>(card->GetPages()->GetValue(0));
    TNotePage* second = static_cast<TNotePage*>(card->GetPages()->GetValue(1));
    EXPECT_EQ(UTF8Of(first->GetPlainText()), "Bold words\n\nplain end");
    EXPECT_EQ(first->GetRichText(), nullptr);
    EXPECT_EQ(second->GetPlainText(), nullptr) << "an empty rich page has no plain text";

    TArchiver* archive = card->CopyArchive();
    EXPECT_EQ(archive->GetIntegerValue("format"), kQuilletPlainText);
    TArchiver* pages = archive->CopyArchive("pages");
    TArchiver* page = pages->CopyArchive(0);
    EXPECT_EQ(ArchivedText(page), "plain: Bold words\n\nplain end");
    EXPECT_FALSE(page->ContainsKey("rtfd"));
    page->Release();
    pages->Release();
    archive->Release();

    card->ConvertFormat(kQuilletRichText);
    for (TNotePage* note : {first, second}) {
        ASSERT_NE(note->GetRichText(), nullptr) << "RTFD, also for an empty page";
        EXPECT_TRUE(
            RTFDIsFlatRTFD(CFDataGetBytePtr(note->GetRichText()), size_t(CFDataGetLength(note->GetRichText()))));
        EXPECT_EQ(note->GetPlainText(), nullptr);
    }
    NSAttributedString* rich = NSAttributedString::newWithRTFD(first->GetRichText());
    EXPECT_EQ(UTF8Of(rich->string()), "Bold words\n\nplain end");
    rich->release();
}

// The reader's hooks: the page shows itself in the reader's text view,
// locked as the card is, and takes the reader's edits back, into its kept
// field too; the card opens and closes the reader.
TEST_F(NoteCardTest, PagesMeetTheReaderThroughItsHooks)
{
    static std::vector<std::string> calls;
    static bool open = false;
    calls.clear();
    open = false;
    CardServices::ReaderHooks hooks;
    hooks.isActive = [] { return open; };
    hooks.close = [] { calls.push_back("close"), open = false; };
    hooks.open = [](TArray* cards, TSpriteCanvasProtocol*, TCardProtocol*) {
        calls.push_back("open " + std::to_string(cards->Count())), open = true;
    };
    CardServices::SetReaderHooks(hooks);

    TQuillet* card = NewNote();
    card->Edit();
    Type("Read me");
    card->EnterReader();
    EXPECT_EQ(calls, (std::vector<std::string>{"open 1"}));
    EXPECT_NE(Page(card)->GetRichText(), nullptr) << "the page was saved for the reader";
    card->StopEditing();
    card->SetPreventEditing(true);

    TTextField* readerField = TTextField::newScrollableWithFrame(CGRectMake(0, 0, 300, 200), nullptr);
    TCanvasTextView* reader = readerField->textView();
    Page(card)->HandleUpdateReader(reader);
    EXPECT_EQ(reader->toPlainText(), "Read me");
    EXPECT_FALSE(reader->isEditable());
    reader->setPlainText("Read and changed");
    reader->setSelectedRange(NSMakeRange(4, 3));
    Page(card)->HandleSaveReader(reader);
    EXPECT_EQ(Page(card)->GetSelection(), NSMakeRange(4, 3));
    ASSERT_NE(Page(card)->GetKeptField(), nullptr);
    EXPECT_EQ(Page(card)->GetKeptField()->textView()->toPlainText(), "Read and changed");
    readerField->release();

    card->EnterReader();
    EXPECT_EQ(calls, (std::vector<std::string>{"open 1", "close"}));
    CardServices::SetReaderHooks({});
}

// A copy owns copies of the pages with their text: what the copy edits
// does not show in the source.
TEST_F(NoteCardTest, ACopyHasItsOwnPages)
{
    TQuillet* card = NewNote();
    card->StopEditing();
    CFRef<CFStringRef> text = MakeString("shared once");
    card->ConvertFormat(kQuilletPlainText);
    Page(card)->SetPlainText(text.get());
    auto* copy = static_cast<TQuillet*>(card->Copy(card));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTextFormat(), kQuilletPlainText);
    ASSERT_NE(Page(copy), Page(card));
    EXPECT_EQ(Page(copy)->GetParent(), copy);
    EXPECT_EQ(UTF8Of(Page(copy)->GetPlainText()), "shared once");
    Page(copy)->SetPlainText(MakeString("the copy's").get());
    EXPECT_EQ(UTF8Of(Page(card)->GetPlainText()), "shared once");
    copy->Release();
}

// An edit asked for later (a new title, a restored card) goes with the
// card: once the card is gone, its timer calls nothing.
TEST_F(NoteCardTest, ADelayedEditGoesWithTheCard)
{
    TQuillet* card = NewNote();
    card->StopEditing();
    card->HandleTitleChanged(CFSTR("Renamed"));
    card->HandleMinimizeChanged(false);
    card->Remove();
    DumpAutoreleaseTable();
    EXPECT_FALSE(TObject::IsLiveObject(card));
    FireDueEventLoopTimers(GetMainEventLoop());
    EXPECT_FALSE(TEditSession::IsEditing());
}

// A page read with a selection past its text (a file edited by hand, or
// text shortened elsewhere) edits and draws with the selection at the end.
TEST_F(NoteCardTest, ASelectionPastTheTextIsClampedToItsEnd)
{
    const std::string xml =
        "<plist version=\"1.0\"><dict><key>system.class</key><string>TQuillet</string>"
        "<key>format</key><integer>1</integer><key>activePage</key><integer>0</integer>"
        "<key>pages</key><dict><key>system.class</key><string>TObjectArray</string><key>system.objects</key>"
        "<array><dict><key>system.class</key><string>TNotePage</string><key>plainText</key><string>short</string>"
        "<key>selection.location</key><integer>500</integer><key>selection.length</key><integer>9</integer>"
        "</dict></array></dict></dict></plist>";
    TArchiver* archiver = ArchiverFromPlist(xml);
    ASSERT_NE(archiver, nullptr);
    auto* card = AllocateFromArchiveAs<TQuillet>(archiver, static_cast<void*>(nullptr));
    archiver->Release();
    ASSERT_NE(card, nullptr);
    card->SetLayer(layer_);  // which holds it from here on
    card->SetSize(300, 260);
    card->CompositeImage();
    ASSERT_NE(card->GetImage(), nullptr) << "the face draws";
    card->GiveFocus();
    card->Edit();
    ASSERT_TRUE(card->IsEditing());
    EXPECT_EQ(TEditSession::SharedTextView()->toPlainText(), "short");
    EXPECT_EQ(TEditSession::SharedTextView()->selectedRange(), NSMakeRange(5, 0));
    card->StopEditing();
    EXPECT_EQ(Page(card)->GetSelection(), NSMakeRange(5, 0));
}

// Typed text wraps at the width of the note, not at a width the text would
// choose for itself: a short line stays one line as it is typed.
TEST_F(NoteCardTest, TypedTextWrapsAtTheNotesWidth)
{
    TQuillet* card = NewNote();
    card->SetSize(320, 260);
    card->StopEditing();
    card->Edit();
    ASSERT_TRUE(card->IsEditing());
    TCanvasTextView* view = TEditSession::SharedTextView();
    // Shown, as in the program: a hidden view lays out nothing.
    view->window()->show();
    QCoreApplication::processEvents();
    view->insertPlainText("Buy milk and bread");
    view->insertPlainText(" and eggs");
    EXPECT_EQ(view->document()->textWidth(), view->viewport()->width());
    const QTextBlock first = view->document()->firstBlock();
    ASSERT_NE(first.layout(), nullptr);
    EXPECT_EQ(first.layout()->lineCount(), 1);
}
