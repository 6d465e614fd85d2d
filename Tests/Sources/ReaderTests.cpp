// The reader over the note cards of a sheet, in the started program: its
// card list for one card and for several, paging round a card's pages, the
// panel rising into place as drawn, and the text typed in it kept whichever
// way the user leaves it.
#include "ReaderTestSupport.h"

#include <Units/Classes/TArchiverUnit.h>

#include <CGTestSupport.h>
#include <Support/Clock.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <utility>

BRINDLET_DEFINE_CLASS(TReaderListener, TResponder)

namespace {

using brindlet::TReader;

class ReaderTest : public ReaderFixture {
protected:
    // Made before the program starts, so that its desktop window stands on it.
    ReaderDisplay display_;

    // The text at `key` of a sheet file as written; "(none)" when absent.
    static std::string Stored(const std::string& path, const ShortString& key)
    {
        FSRef file{};
        if (!FSGetPathRef(ShortString(path), file))
            return "(no file)";
        TArchiver* archiver = TArchiver::CreateWithFile(file);
        std::string text = "(none)";
        if (archiver->Load() == 0) {
            CFTypeRef value = archiver->GetValue(key);
            if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID())
                text = CFStringToUTF8(value);
        }
        archiver->Release();
        return text;
    }
};

// Steps the event loop's timers through `seconds` of the fake clock.
void Pass(Clock::Fake& clock, double seconds)
{
    for (int tick = 0; tick < int(seconds * 60 + 0.5); ++tick) {
        clock.Advance(1.0 / 60);
        FireDueEventLoopTimers(GetMainEventLoop());
    }
}

}  // namespace

TEST_F(ReaderTest, OneCardHidesTheListAndSeveralShowItWithTheGivenCardSelected)
{
    TReader::Close();
    EXPECT_EQ(listener_->exiting, 0) << "no reader, nothing posted";

    const std::vector<TQuillet*> notes =
        LoadNotes("Three.brproj", PlainNote("First", {"first words"}, 0) + PlainNote("Second", {"second words"}, 1) +
                                      PlainNote("Third", {"third words"}, 2));
    ASSERT_EQ(notes.size(), 3u);
    notes[1]->GiveFocus();
    notes[1]->EnterReader();
    ASSERT_TRUE(TReader::IsActive());
    TestRunUntilIdle(0.2);
    EXPECT_EQ(Reader()->GetCards()->Count(), 1);
    EXPECT_EQ(Reader()->GetActiveCard(), notes[1]);
    EXPECT_TRUE(Controller()->collectionView()->isHidden());
    EXPECT_EQ(Controller()->splitView()->sizes().value(0), 0);
    EXPECT_EQ(Shown(), "second words");
    EXPECT_EQ(listener_->entered, 1);

    // The same command closes it, naming the card it showed.
    notes[1]->EnterReader();
    EXPECT_FALSE(TReader::IsActive());
    EXPECT_EQ(listener_->exiting, 1);
    EXPECT_EQ(listener_->exitingCard, notes[1]);

    // The sheet's reader: every note of the sheet, the focused one selected.
    ASSERT_TRUE(screen->CanOpenReader());
    OSStatus status = eventNotHandledErr;
    HICommandExtended command{};
    command.commandID = FourCC("aful");
    (*application_)->ProcessCommand(command, nullptr, status);
    EXPECT_EQ(status, noErr);
    ASSERT_TRUE(TReader::IsActive());
    TestRunUntilIdle(0.2);
    EXPECT_EQ(Reader()->GetCards()->Count(), 3);
    EXPECT_FALSE(Controller()->collectionView()->isHidden());
    EXPECT_EQ(Controller()->splitView()->sizes().value(0), 60);
    EXPECT_EQ(Controller()->collectionView()->currentRow(), 1);
    EXPECT_EQ(Controller()->collectionView()->item(0)->text().toStdString(), "First");
    EXPECT_EQ(Reader()->GetActiveCard(), notes[1]);
    EXPECT_EQ(Shown(), "second words");
    EXPECT_FALSE(screen->CanOpenReader()) << "one reader at a time";

    // Choosing another entry shows that card.
    const int changes = listener_->cardChanged;
    Controller()->collectionView()->setCurrentRow(2);
    EXPECT_EQ(Reader()->GetActiveCard(), notes[2]);
    EXPECT_EQ(Shown(), "third words");
    EXPECT_EQ(listener_->cardChanged, changes + 1);
    TReader::Close();
    EXPECT_EQ(listener_->exitingCard, notes[0]) << "the first card of the list";
}

TEST_F(ReaderTest, PagingGoesRoundTheCardsPagesAndAnIndexNamingNoPageShowsNone)
{
    const std::vector<TQuillet*> notes = LoadNotes("Pages.brproj", PlainNote("Pages", {"one", "two", "three"}, 0));
    ASSERT_EQ(notes.size(), 1u);
    notes[0]->GiveFocus();
    notes[0]->EnterReader();
    ASSERT_TRUE(TReader::IsActive());
    EXPECT_EQ(Reader()->GetActivePageIndex(), 0);
    const int shown = listener_->pageChanged;
    Reader()->PreviousPage();
    EXPECT_EQ(Reader()->GetActivePageIndex(), 2);
    EXPECT_EQ(Shown(), "three");
    Reader()->NextPage();
    EXPECT_EQ(Reader()->GetActivePageIndex(), 0);
    EXPECT_EQ(Shown(), "one");
    Controller()->panel()->nextButton()->click();
    EXPECT_EQ(Shown(), "two");
    EXPECT_EQ(Controller()->panel()->pageLabel()->text().toStdString(), "2 / 3");
    EXPECT_EQ(listener_->pageChanged, shown + 3);

    // Before a page is selected, or at an index whose page was removed while
    // it showed, the reader has no page: it shows and stores nothing.
    for (SInt32 index : {-1, 3, 7}) {
        SCOPED_TRACE(index);
        notes[0]->SetActivePage(index);
        Reader()->Reload();
        EXPECT_EQ(Reader()->GetActivePage(), nullptr);
        EXPECT_EQ(Shown(), "");
        EXPECT_FALSE(Reader()->GetTextView()->isEditable());
        Reader()->SavePage();
        EXPECT_EQ(PageText(notes[0], 0), "one");
        Reader()->NextPage();
        EXPECT_EQ(Reader()->GetActivePageIndex(), index == -1 ? 0 : index + 1 >= 3 ? 0 : index + 1);
        EXPECT_EQ(Shown(), "one");
    }
    notes[0]->SetActivePage(0);
}

// Whichever way the reader is left, what was typed in it is in the card's
// page and in the sheet file written next: no way leaves the text in the
// reader while the cards go.
TEST_F(ReaderTest, TextTypedInTheReaderIsKeptWhicheverWayTheReaderIsLeft)
{
    const std::string other = WriteSheet("Other.brproj", PlainNote("Elsewhere", {"elsewhere"}, 0));
    struct Way {
        const char* label;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"paging", [] { Reader()->NextPage(); }},
        {"choosing another card", [] { Controller()->collectionView()->setCurrentRow(1); }},
        {"closing the reader", [] { TReader::Close(); }},
        {"the helper's request for a task on another sheet",
         [&] {
             TTypeDictionary* request = TTypeDictionary::Create();
             request->SetValue("sheet", CFSTR(ShortString(other)));
             request->SetValue("task", CFSTR("4A1B"));
             screen->HandleSelectedTask(request);
             request->Release();
         }},
        {"closing the sheet", [&] { screen->CloseSheet(); }},
        {"quitting", [&] { (*application_)->SaveAtExit(); }},
    };
    int round = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        const std::vector<TQuillet*> notes =
            LoadNotes("Ways " + std::to_string(++round) + ".brproj",
                      PlainNote("Read", {"kept", "second"}, 0) + PlainNote("Beside", {"beside"}, 1));
        ASSERT_EQ(notes.size(), 2u);
        const std::string path = sheet_;
        notes[0]->GiveFocus();
        screen->OpenReader();
        ASSERT_TRUE(TReader::IsActive());
        ASSERT_EQ(Reader()->GetActiveCard(), notes[0]);
        Type(" and typed");
        // The card may leave the screen with its sheet: held for a look.
        TQuillet* card = notes[0];
        card->Retain();
        way.leave();
        EXPECT_EQ(PageText(card, 0), "kept and typed");
        card->Release();
        if (OpenPath() == path)
            screen->SaveSheet();
        EXPECT_FALSE(TReader::IsActive() && OpenPath() != path) << "no reader over a sheet left";
        EXPECT_EQ(Stored(path, "/system.objects/0/pages/system.objects/0/plainText"), "kept and typed");
        TReader::Close();
    }
}

// What is typed in the reader reaches the sheet two seconds after the typing
// pauses, while the reader stays open.
TEST_F(ReaderTest, TypingInTheReaderIsSavedAsItPauses)
{
    Clock::Fake clock(2'000'000);
    const std::vector<TQuillet*> notes = LoadNotes("Pause.brproj", PlainNote("Pause", {"begun"}, 0));
    notes[0]->GiveFocus();
    notes[0]->EnterReader();
    ASSERT_TRUE(TReader::IsActive());
    Type(", and more");
    EXPECT_EQ(Stored(sheet_, "/system.objects/0/pages/system.objects/0/plainText"), "begun");
    Pass(clock, 2.5);
    EXPECT_EQ(Stored(sheet_, "/system.objects/0/pages/system.objects/0/plainText"), "begun, and more");
    EXPECT_TRUE(TReader::IsActive());
}

// The panel rises 800 points into its frame (65 % × 90 % of the visible
// frame, centred) and fades in over 0.7 s, over the dimmed desktop and its
// paper column; with one card no list shows, with three the list does.
TEST_F(ReaderTest, ThePanelRisesIntoPlaceInSevenTenthsOfASecondAndLooksAsDrawn)
{
    const std::vector<TQuillet*> notes =
        LoadNotes("Look.brproj", PlainNote("Groceries", {"Milk, eggs and bread.\nApples for the pie."}, 0) +
                                     PlainNote("Letters", {"Write to the bank."}, 1) +
                                     PlainNote("Ideas", {"A shelf for the hall."}, 2));
    ASSERT_EQ(notes.size(), 3u);
    struct Look {
        const char* golden;
        bool wholeSheet;
    };
    for (const Look& look : {Look{"Reader/one-card.png", false}, Look{"Reader/three-cards.png", true}}) {
        SCOPED_TRACE(look.golden);
        notes[0]->GiveFocus();
        TestRunUntilIdle(0.2);
        Clock::Fake clock(1e9);
        if (look.wholeSheet)
            screen->OpenReader();
        else
            notes[0]->EnterReader();
        ASSERT_TRUE(TReader::IsActive());
        brindlet::TReaderPanel* panel = Controller()->panel();
        const QRect target = Controller()->targetFrame();
        EXPECT_EQ(target, QRect(224, 39, 832, 700));
        EXPECT_EQ(panel->geometry(), target.translated(0, 800));
        EXPECT_EQ(panel->opacity(), 0);
        Pass(clock, 0.35);
        EXPECT_GT(panel->geometry().y(), target.y());
        EXPECT_LT(panel->geometry().y(), target.y() + 800);
        Pass(clock, 0.35);
        EXPECT_EQ(panel->geometry(), target);
        EXPECT_EQ(panel->opacity(), 1);
        EXPECT_FALSE(panel->isFading());
        EXPECT_EQ(Reader()->GetWindow()->alphaValue(), 1);
        QPointer<QWidget> window = Reader()->GetWindow()->widget();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->geometry(), QRect(0, 22, 1280, 778)) << "what the desktop window covers";
        EXPECT_TRUE(MatchesGolden(window->grab().toImage(), look.golden));

        TReader::Close();
        Pass(clock, 0.75);
        EXPECT_TRUE(!window || !window->isVisible());
    }
}

// Delete in a page with no text is the text's key alone: the row selected in
// the task list focused on the desktop stays.
TEST_F(ReaderTest, DeleteInAnEmptyPageTakesNothingElse)
{
    const std::string sheet =
        WriteSheet("Mixed.brproj", Card("Errands", Row("TTask", "Buy milk")) + PlainNote("Empty", {""}, 1));
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    std::vector<brindlet::TBrindlet*> lists = Cards();
    ASSERT_EQ(lists.size(), 1u);
    brindlet::TBrindlet* list = lists.front();
    list->GiveFocus();
    list->GetBrowser()->SetSelection(list->GetRootTask()->GetChildAtIndex(0));
    screen->OpenReader();
    ASSERT_TRUE(TReader::IsActive());
    ASSERT_EQ(Shown(), "");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(Reader()->GetTextView(), &press);
    TestRunUntilIdle(0.2);
    EXPECT_EQ(list->GetRootTask()->GetChildCount(), 1);
}

// An entry of the card list takes the list's size less 20 each way, never
// less than nothing and no wider than an entry needs; the user drags the
// divider no nearer than 120 to either end.
TEST_F(ReaderTest, TheListsEntriesAndTheDividerKeepWithinTheirBounds)
{
    brindlet::TCardCollectionView list;
    const std::pair<QSize, QSize> entries[] = {
        {QSize(900, 60), QSize(180, 40)},
        {QSize(100, 60), QSize(80, 40)},
        {QSize(12, 8), QSize(0, 0)},
    };
    for (const auto& [bounds, entry] : entries) {
        SCOPED_TRACE(std::to_string(bounds.width()) + " x " + std::to_string(bounds.height()));
        EXPECT_EQ(list.ItemSizeForBounds(bounds), entry);
    }
    struct Drag {
        int proposed, minimum, maximum, kept;
    };
    for (const Drag& drag :
         {Drag{60, 0, 700, 120}, Drag{300, 0, 700, 300}, Drag{650, 0, 700, 580}, Drag{150, 0, 200, 120}}) {
        SCOPED_TRACE(drag.proposed);
        EXPECT_EQ(brindlet::ConstrainReaderDivider(drag.proposed, drag.minimum, drag.maximum), drag.kept);
    }
}

// A note card holding another as a tab reads both, from the tab it shows;
// closed, it shows the tab and the page the reader showed last.
TEST_F(ReaderTest, AHostOfTabsReadsEveryTabAndShowsTheLastOneReadAfterwards)
{
    const std::vector<TQuillet*> notes = LoadNotes(
        "Tabs.brproj", PlainNote("Host", {"host words"}, 0) + PlainNote("Guest", {"guest one", "guest two"}, 1));
    ASSERT_EQ(notes.size(), 2u);
    TQuillet* host = CFStringToUTF8(notes[0]->GetTitle()) == "Host" ? notes[0] : notes[1];
    TQuillet* guest = host == notes[0] ? notes[1] : notes[0];
    host->AttachEmbeddedCard(guest);
    host->SelectEmbeddedCard(static_cast<TEmbeddedQuillet*>(host->GetEmbeddedCards()->GetValue(0)));
    host->GiveFocus();
    host->EnterReader();
    ASSERT_TRUE(TReader::IsActive());
    EXPECT_EQ(Reader()->GetCards()->Count(), 2);
    EXPECT_EQ(Reader()->GetActiveCard(), host);
    EXPECT_EQ(Shown(), "host words");

    Controller()->collectionView()->setCurrentRow(1);
    Reader()->NextPage();
    EXPECT_EQ(Shown(), "guest two");
    TReader::Close();
    ASSERT_NE(host->GetSelectedEmbeddedCard(), nullptr);
    EXPECT_EQ(host->GetSelectedEmbeddedCard()->GetRepresentedCard(), guest);
    EXPECT_EQ(host->GetActivePageIndex(), 1);
    ASSERT_NE(host->GetCurrentPage(), nullptr);
    EXPECT_EQ(CFStringToUTF8(host->GetCurrentPage()->GetPlainText()), "guest two");
}
