// Calendar cards over real calendar folders: rows that mirror the events of
// the store's window, edits written back a second after the last one (read
// back by another reader), the store's outside changes taken in, the card's
// archive kept whole while its calendar is missing, and title prefixing.
#include "TaskTestSupport.h"

#include <Sources/Cards/Editions.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCalendarCard.h>
#include <Sources/Tasks/UCalendarInfo.h>
#include <Sources/Tasks/UCalendarTask.h>
#include <Sources/iCal/UCalendarStore.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TMenuUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCLayer.h>
#include <Units/Classes/TArchiverUnit.h>

#include <AppKit/CFUserNotification.h>
#include <CGTestSupport.h>
#include <CalendarStore/CalendarStore.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>
#include <FileFixtures.h>
#include <HIToolbox/HIView.h>
#include <RunUntil.h>
#include <Support/Process.h>
#include <TestPaths.h>

#include <QFontDatabase>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using brindlet::TCalendarCard;
using brindlet::TCalendarTask;

namespace {

class TCalendarTestScreen : public TScreenProtocol {
    BRINDLET_CLASS(TCalendarTestScreen, TScreenProtocol)

public:
    static TCalendarTestScreen* Create(CGSize size)
    {
        TCalendarTestScreen* screen = Allocate();
        screen->SetUpCanvas(size, 0);
        screen->Initialize();
        return screen;
    }
    // The calendars the test says have their card.
    Boolean DoesCalendarCardExists(CalCalendar* calendar) override
    {
        return calendar != nullptr && shown.count(CFStringToUTF8(calendar->uid())) > 0;
    }
    Boolean IsPrinting() override { return false; }
    std::set<std::string> shown;

protected:
    TCalendarTestScreen() = default;
};

std::string gSheetName;

CFStringRef CopyTestSheetName()
{
    return gSheetName.empty() ? nullptr : CFStringCreateWithUTF8(gSheetName);
}

}  // namespace

BRINDLET_DEFINE_CLASS(TCalendarTestScreen, TScreenProtocol)

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Event(const std::string& uid, const std::string& title, const std::string& start, const std::string& end)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + title + "\r\nDTSTART:" + start + "\r\nDTEND:" + end +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class CalendarCardTest : public TaskFixture {
protected:
    void SetUp() override
    {
        TaskFixture::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/calendar-cards.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            savedDataHome_ = data;
        setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
        root_ = scratch_ + "/brindlet/calendars";
        std::filesystem::create_directories(root_);
        home_ = MakeCalendar("home", "Errands", "#3366CC");
        Write(home_ + "/a.ics", Event("a", "Buy milk", "20261210T090000Z", "20261210T100000Z"));
        Write(home_ + "/b.ics", Event("b", "Post office", "20261211T090000Z", "20261211T100000Z"));
        Write(home_ + "/c.ics", Event("c", "Dentist", "20270105T090000Z", "20270105T100000Z"));
        // Outside the window (2025 to 2027), and in another calendar.
        Write(home_ + "/old.ics", Event("old", "Long ago", "20200105T090000Z", "20200105T100000Z"));
        const std::string work = MakeCalendar("work", "Work");
        Write(work + "/w.ics", Event("w", "Meeting", "20261210T120000Z", "20261210T130000Z"));
        CalCalendarStore::resetDefaultCalendarStore();

        application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
        TPreferenceHandlerApplication* prefs = TApplication::Prefs();
        prefs->SetBooleanValue("TPreferences.showTransitions", false);
        prefs->SetBooleanValue("TPreferences.randomColor", false);
        prefs->SetBooleanValue("TPreferences.prefixCalendarICal", false);
        prefs->SetBooleanValue("TPreferences.hideCompletedTasksICal", true);
        prefs->SetIntegerValue("TPreferences.cardOpacity", 100);
        gSheetName = "Home";
        CardServices::SetActiveSheetNameProc(&CopyTestSheetName);

        screen_ = TObjectRef<TCalendarTestScreen>::Adopt(TCalendarTestScreen::Create(CGSizeMake(1280, 800)));
        const HIRect viewFrame = CGRectMake(0, 0, 1280, 800);
        HIViewCreatePlain(&viewFrame, &view_);
        screen_->SetView(view_);
        screen_->SetPaused(true);
        const auto layer = TObjectRef<TSpriteLayer>::Adopt(TSpriteLayer::Create(0, false));
        screen_->AppendLayer(layer.get());
        layer_ = layer.get();
        relay_ = TCalendarStore::Create();
        relay_->ObserveNotifications();
        TScreenProtocol::SetSharedScreen(screen_.get());
    }

    void TearDown() override
    {
        TArray* cards = layer_->CopyTable();
        for (void* value : *cards)
            static_cast<TSprite*>(value)->Remove();
        cards->Release();
        ReleaseObject(relay_);
        TScreenProtocol::SetSharedScreen(nullptr);
        screen_.Reset();
        DisposeControl(view_);
        CardServices::SetActiveSheetNameProc(nullptr);
        application_->Release();
        TaskFixture::TearDown();
        CalCalendarStore::resetDefaultCalendarStore();
        std::error_code ignored;
        for (auto& entry : std::filesystem::recursive_directory_iterator(scratch_, ignored))
            if (entry.is_directory(ignored))
                chmod(entry.path().c_str(), 0755);
        std::filesystem::remove_all(scratch_, ignored);
        if (!savedDataHome_.empty())
            setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    std::string MakeCalendar(const std::string& uid, const std::string& title, const std::string& color = "")
    {
        const std::string folder = root_ + "/" + uid;
        std::filesystem::create_directories(folder);
        Write(folder + "/displayname", title);
        if (!color.empty())
            Write(folder + "/color", color);
        return folder;
    }

    static CalCalendarStore* Store() { return CalCalendarStore::defaultCalendarStore(); }

    // A card on the layer bound to the calendar (nil: unbound).
    TCalendarCard* NewCard(const char* calendarUID = "home")
    {
        TCalendarCard* card = TCalendarCard::CreateUntitled(layer_);
        if (calendarUID != nullptr)
            card->ChangeCalendar(Store()->calendarWithUID(CFSTR(calendarUID)));
        TUndoManager::SharedManager()->RemoveAllActions();
        return card;
    }

    static std::vector<std::string> RowTexts(TCalendarCard* card)
    {
        std::vector<std::string> texts;
        TArray* rows = card->CopyCalendarTasks();
        for (void* value : *rows)
            texts.push_back(TextOf(static_cast<TTask*>(value)));
        rows->Release();
        return texts;
    }

    // What the independent reader reads in an event file ("" when none).
    static std::string ReadEvent(const std::string& path)
    {
        if (!std::filesystem::exists(path))
            return "";
        std::string output;
        EXPECT_EQ(Process::Run({"/usr/bin/python3", FixturePath("Calendars/read_ics.py"), path}, &output), 0);
        return output.substr(0, output.find('|', output.find('|') + 1));
    }

    std::string EventPath(CFStringRef uid) const { return home_ + "/" + CFStringToUTF8(uid) + ".ics"; }

    // Moves the fake clock and runs the timers that fall due.
    void Advance(double seconds)
    {
        clock_.Advance(seconds);
        RunCurrentEventLoop(0);
        RunCurrentEventLoop(0);
    }

    // Waits for the store to take in a change of another program.
    bool TakeInOutsideChange(const std::function<bool()>& done)
    {
        return RunUntil(
            [&] {
                Store()->processPendingChanges();
                return done();
            },
            5);
    }

    TApplication* application_ = nullptr;
    TObjectRef<TCalendarTestScreen> screen_;
    HIViewRef view_ = nullptr;
    TSpriteLayer* layer_ = nullptr;
    TCalendarStore* relay_ = nullptr;
    std::string scratch_, root_, home_, savedDataHome_;
};

TEST_F(CalendarCardTest, ABoundCardShowsTheEventsOfItsCalendarInTheWindowAndTakesItsTitleAndColour)
{
    TCalendarCard* card = NewCard();
    EXPECT_EQ(RowTexts(card), (std::vector<std::string>{"Buy milk", "Post office", "Dentist"}));
    EXPECT_EQ(CFStringToUTF8(card->GetTitle()), "Errands");
    EXPECT_NEAR(card->GetAbsoluteColor().blue, 0.8, 0.01);
    TCalendarTask* row = card->FindTaskWithUID(CFSTR("a"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetEventStart()->timeIntervalSinceReferenceDate(),
              Store()->eventWithUID(CFSTR("a"), nullptr)->startDate()->timeIntervalSinceReferenceDate());
    EXPECT_TRUE(card->IsEditable());
    EXPECT_EQ(card->GetNativeTaskClass(), &TCalendarTask::StaticClass());

    // Synchronising again adds nothing.
    card->SynchronizeTasks();
    EXPECT_EQ(RowTexts(card).size(), 3u);
}

TEST_F(CalendarCardTest, EditsWithinASecondGiveOneWriteASecondAfterTheLast)
{
    TCalendarCard* card = NewCard();
    TCalendarTask* row = card->FindTaskWithUID(CFSTR("a"));
    ASSERT_NE(row, nullptr);
    const std::string path = home_ + "/a.ics";
    for (const char* text : {"Buy oat milk", "Buy oat milk and eggs", "Buy eggs"}) {
        row->SetText(CFRef<CFStringRef>(CFStringCreateWithUTF8(text)).get());
        row->Modify();
        Advance(0.4);
    }
    // 0.4 s after the last edit, and 0.9 s: nothing written yet.
    EXPECT_EQ(ReadEvent(path), "a|Buy milk");
    Advance(0.5);
    EXPECT_EQ(ReadEvent(path), "a|Buy milk");
    EXPECT_TRUE(row->IsSyncPending());
    Advance(0.15);
    EXPECT_EQ(ReadEvent(path), "a|Buy eggs");
    EXPECT_FALSE(row->IsSyncPending());
}

TEST_F(CalendarCardTest, AWaitingWriteGoesOutOnQuitAndWhenTheCardGoes)
{
    TCalendarCard* card = NewCard();
    card->FindTaskWithUID(CFSTR("a"))->SetText(CFSTR("Buy bread"));
    card->FindTaskWithUID(CFSTR("a"))->Modify();
    TResponder::PostNotification(kApplicationQuittingNotification);
    EXPECT_EQ(ReadEvent(home_ + "/a.ics"), "a|Buy bread");

    // A card freed with a write waiting (its sheet left the screen).
    TCalendarCard* other = NewCard();
    TCalendarTask* row = other->FindTaskWithUID(CFSTR("b"));
    row->SetText(CFSTR("Post the parcel"));
    row->Modify();
    other->Detach();
    other->Release();  // the layer's reference, which Detach hands back
    EXPECT_EQ(ReadEvent(home_ + "/b.ics"), "b|Post the parcel");
}

TEST_F(CalendarCardTest, ATypedRowGetsItsEventOnceItHasADateAndSurvivesASynchronisationBefore)
{
    TCalendarCard* card = NewCard();
    TTask* typed = card->AddTask(CFSTR("Water plants"), brindlet::kInsertLast);
    auto* row = dynamic_cast<TCalendarTask*>(typed);
    ASSERT_NE(row, nullptr);
    row->Modify();
    Advance(1.1);
    EXPECT_EQ(row->GetUID(), nullptr) << "no date, no event";
    EXPECT_EQ(RowTexts(card).size(), 4u);

    row->SetDueDate(At(BerlinWall(2026, 12, 12, 9)));
    row->Modify();
    card->SynchronizeTasks();  // a synchronisation while the write waits
    const std::vector<std::string> texts = RowTexts(card);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Water plants"), 1);
    Advance(1.05);
    ASSERT_NE(row->GetUID(), nullptr);
    EXPECT_EQ(ReadEvent(EventPath(row->GetUID())), CFStringToUTF8(row->GetUID()) + "|Water plants");
    card->SynchronizeTasks();
    EXPECT_EQ(RowTexts(card).size(), 4u) << "no second row for the new event";
}

TEST_F(CalendarCardTest, CompletingARowDeletesItsEventAndKeepsTheRow)
{
    TCalendarCard* card = NewCard();
    TCalendarTask* row = card->FindTaskWithUID(CFSTR("b"));
    ASSERT_NE(row, nullptr);
    row->SetCompleted(true);
    Advance(1.05);
    EXPECT_FALSE(std::filesystem::exists(home_ + "/b.ics"));
    card->SynchronizeTasks();
    EXPECT_EQ(RowTexts(card), (std::vector<std::string>{"Buy milk", "Post office", "Dentist"}));
    EXPECT_TRUE(std::filesystem::exists(home_ + "/a.ics"));
}

TEST_F(CalendarCardTest, DeletingARowWithChildrenDeletesTheirEventsAndUndoMakesNewOnes)
{
    TCalendarCard* card = NewCard();
    TCalendarTask* parent = card->FindTaskWithUID(CFSTR("a"));
    TCalendarTask* child = card->FindTaskWithUID(CFSTR("b"));
    ASSERT_TRUE(parent && child);
    // b becomes a child of a.
    {
        const auto hold = TObjectRef<TCalendarTask>::Retain(child);
        child->Remove();
        parent->Append(child);
    }
    TUndoManager::SharedManager()->RemoveAllActions();
    card->GetOutline()->SetSelection(parent);
    card->GetOutline()->RemoveTask(parent, true);
    EXPECT_FALSE(std::filesystem::exists(home_ + "/a.ics"));
    EXPECT_FALSE(std::filesystem::exists(home_ + "/b.ics"));
    EXPECT_TRUE(std::filesystem::exists(home_ + "/c.ics"));
    EXPECT_EQ(RowTexts(card), (std::vector<std::string>{"Dentist"}));

    TUndoManager::SharedManager()->Undo();
    EXPECT_EQ(RowTexts(card), (std::vector<std::string>{"Buy milk", "Post office", "Dentist"}));
    Advance(1.05);
    ASSERT_NE(parent->GetUID(), nullptr);
    EXPECT_EQ(ReadEvent(EventPath(parent->GetUID())), CFStringToUTF8(parent->GetUID()) + "|Buy milk");
    EXPECT_EQ(Store()->eventWithUID(CFSTR("a"), nullptr), nullptr) << "the old event stays gone";
}

TEST_F(CalendarCardTest, OutsideChangesTakeRowsAwayAddThemAndCloseTheCard)
{
    TCalendarCard* card = NewCard();
    const std::string untouched = Read(home_ + "/c.ics");

    // Another program deletes an event file: its row goes, nothing is written.
    std::filesystem::remove(home_ + "/a.ics");
    EXPECT_TRUE(TakeInOutsideChange([&] { return card->FindTaskWithUID(CFSTR("a")) == nullptr; }));
    EXPECT_EQ(RowTexts(card), (std::vector<std::string>{"Post office", "Dentist"}));
    EXPECT_EQ(Read(home_ + "/c.ics"), untouched);

    // It adds one (another calendar's event never joins).
    Write(home_ + "/d.ics", Event("d", "Haircut", "20261215T090000Z", "20261215T100000Z"));
    Write(root_ + "/work/x.ics", Event("x", "Review", "20261215T090000Z", "20261215T100000Z"));
    EXPECT_TRUE(TakeInOutsideChange([&] { return card->FindTaskWithUID(CFSTR("d")) != nullptr; }));
    EXPECT_EQ(card->FindTaskWithUID(CFSTR("x")), nullptr);

    // It moves an event out of the window: the row leaves, the event stays.
    Write(home_ + "/b.ics", Event("b", "Post office", "20300105T090000Z", "20300105T100000Z"));
    EXPECT_TRUE(TakeInOutsideChange([&] {
        card->SynchronizeTasks();
        return card->FindTaskWithUID(CFSTR("b")) == nullptr;
    }));
    EXPECT_TRUE(std::filesystem::exists(home_ + "/b.ics"));

    // It deletes the calendar: the card closes.
    const auto hold = TObjectRef<TCalendarCard>::Retain(card);
    std::filesystem::remove_all(home_);
    EXPECT_TRUE(TakeInOutsideChange([&] { return card->IsDestroying(); }));
    EXPECT_FALSE(card->HasCalendar());
}

TEST_F(CalendarCardTest, ARowTakenAwayWhileItIsEditedEndsTheEditFirst)
{
    TCalendarCard* card = NewCard();
    card->SetSize(300, 200);
    card->CompositeImage();
    TCalendarTask* row = card->FindTaskWithUID(CFSTR("a"));
    row->Select();
    row->BeginEditing();
    ASSERT_TRUE(TEditSession::IsEditing());
    const auto hold = TObjectRef<TCalendarTask>::Retain(row);
    std::filesystem::remove(home_ + "/a.ics");
    EXPECT_TRUE(TakeInOutsideChange([&] { return card->FindTaskWithUID(CFSTR("a")) == nullptr; }));
    EXPECT_FALSE(TEditSession::IsEditing());
    EXPECT_FALSE(row->IsEditing());
    // Gone from its card, the row writes nothing any more.
    row->SetText(CFSTR("Too late"));
    row->Modify();
    Advance(1.05);
    EXPECT_FALSE(std::filesystem::exists(home_ + "/a.ics"));
    EXPECT_EQ(RowTexts(card), (std::vector<std::string>{"Post office", "Dentist"}));
}

TEST_F(CalendarCardTest, ACardWhoseCalendarIsMissingKeepsItsUidsAndBindsAgainWithoutDuplicates)
{
    TArchiver* archive = nullptr;
    {
        TCalendarCard* card = NewCard();
        archive = card->CopyArchive();
        card->Remove();
    }
    // The folder goes away (not yet synced, disk not mounted).
    const std::string aside = scratch_ + "/aside";
    std::filesystem::rename(home_, aside);
    CalCalendarStore::resetDefaultCalendarStore();

    auto* card = AllocateFromArchiveAs<TCalendarCard>(archive, static_cast<void*>(nullptr));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->HasCalendar());
    EXPECT_EQ(RowTexts(card).size(), 3u);
    TArchiver* again = card->CopyArchive();
    EXPECT_TRUE(CFEqual(again->CFType(), archive->CFType())) << "the sheet keeps calendarUID and the rows' uids";

    // An edit while unbound writes nothing to the store.
    card->FindTaskWithUID(CFSTR("a"))->Modify();
    Advance(1.05);

    // The folder returns: the card binds again, no duplicates.
    std::filesystem::rename(aside, home_);
    EXPECT_TRUE(TakeInOutsideChange([&] { return card->HasCalendar(); }));
    EXPECT_EQ(RowTexts(card), (std::vector<std::string>{"Buy milk", "Post office", "Dentist"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_), std::filesystem::directory_iterator()), 6)
        << "displayname, color and four events: no event made twice";
    again->Release();
    archive->Release();
    card->Release();
}

TEST_F(CalendarCardTest, TitlesArePrefixedWithTheSheetAndRenamingAnUnboundCardBindsIt)
{
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    prefs->SetBooleanValue("TPreferences.prefixCalendarICal", true);
    struct Case {
        const char* calendarTitle;
        const char* cardTitle;  // after reading the calendar back with "Home" active
    };
    const Case cases[] = {{"Home - Errands", "Errands"}, {"Work - Errands", "Untitled"}, {"Errands", "Errands"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calendarTitle);
        Write(home_ + "/displayname", c.calendarTitle);
        CalCalendarStore::resetDefaultCalendarStore();
        TCalendarCard* card = NewCard(nullptr);
        card->SetTitle(CFSTR("Untitled"));
        card->ChangeCalendar(Store()->calendarWithUID(CFSTR("home")));
        EXPECT_EQ(CFStringToUTF8(card->GetTitle()), c.cardTitle);
        card->Remove();
    }

    // An unbound card named Errands under Home makes "Home - Errands".
    TCalendarCard* card = NewCard(nullptr);
    Write(home_ + "/displayname", "Chores");
    CalCalendarStore::resetDefaultCalendarStore();
    card->HandleTitleChanged(CFSTR("Errands"));
    ASSERT_TRUE(card->HasCalendar());
    EXPECT_EQ(CFStringToUTF8(card->GetCalendar()->title()), "Home - Errands");
    EXPECT_EQ(CFStringToUTF8(Store()->calendarWithUID(card->GetUID())->title()), "Home - Errands");
    card->Remove();

    // Renaming an unbound card to an existing calendar's title binds it.
    prefs->SetBooleanValue("TPreferences.prefixCalendarICal", false);
    TCalendarCard* other = NewCard(nullptr);
    other->HandleTitleChanged(CFSTR("Work"));
    ASSERT_TRUE(other->HasCalendar());
    EXPECT_EQ(CFStringToUTF8(other->GetUID()), "work");
    EXPECT_EQ(RowTexts(other), (std::vector<std::string>{"Meeting"}));
}

TEST_F(CalendarCardTest, TheCalendarMenuChecksItsOwnAndDisablesCalendarsShownElsewhere)
{
    MakeCalendar("trips", "Trips");
    CalCalendarStore::resetDefaultCalendarStore();
    TCalendarCard* card = NewCard();
    screen_->shown = {"home", "work"};
    TMenu* menu = card->BuildCalendarMenu();
    ASSERT_EQ(menu->GetCount(), 3);
    std::vector<std::string> items;
    for (UInt16 i = 1; i <= menu->GetCount(); ++i) {
        TMenuItem* item = menu->GetItemAtIndex(i);
        items.push_back(CFStringToUTF8(item->GetString()) + (item->IsChecked() ? " checked" : "") +
                        (item->IsEnabled() ? "" : " disabled"));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Errands checked disabled", "Trips", "Work disabled"}));
    // Choosing Trips moves the card there.
    card->HandleCalendarChanged(menu->GetItemAtIndex(2));
    EXPECT_EQ(CFStringToUTF8(card->GetUID()), "trips");
    EXPECT_TRUE(RowTexts(card).empty());
    menu->Release();
}

TEST_F(CalendarCardTest, ClosingAsksWhetherTheCalendarGoesToo)
{
    struct Case {
        const char* name;
        CFOptionFlags response;
        bool closed, calendarKept;
    };
    const Case cases[] = {
        {"cancel", kCFUserNotificationAlternateResponse, false, true},
        {"close the card", kCFUserNotificationDefaultResponse, true, true},
        {"close and delete the calendar", kCFUserNotificationOtherResponse, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCalendarCard* card = NewCard();
        const auto hold = TObjectRef<TCalendarCard>::Retain(card);
        CFUserNotificationScript alerts;
        alerts.QueueResponse(c.response);
        card->AskClose();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].otherButton, "Close and Delete Calendar");
        EXPECT_EQ(card->IsDestroying(), c.closed);
        EXPECT_EQ(std::filesystem::exists(home_ + "/a.ics"), c.calendarKept);
        if (!c.closed)
            card->Remove();
    }
}

TEST_F(CalendarCardTest, CopiesOfRowsMakeTheirOwnEventsAndTheCardIsNotDuplicated)
{
    TCalendarCard* card = NewCard();
    TCalendarTask* row = card->FindTaskWithUID(CFSTR("a"));
    auto* copy = dynamic_cast<TCalendarTask*>(row->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetUID(), nullptr);
    // Dropped on the card, as a copy-drag leaves it.
    copy->SetOwner(card);
    card->GetRootTask()->Append(copy);
    copy->Release();
    copy->Modify();
    Advance(1.05);
    ASSERT_NE(copy->GetUID(), nullptr);
    EXPECT_NE(CFStringToUTF8(copy->GetUID()), "a");
    EXPECT_EQ(ReadEvent(EventPath(copy->GetUID())), CFStringToUTF8(copy->GetUID()) + "|Buy milk");
    EXPECT_EQ(ReadEvent(home_ + "/a.ics"), "a|Buy milk");

    EXPECT_EQ(card->Duplicate(), nullptr);
    TArray* cards = layer_->CopyTable();
    EXPECT_EQ(cards->Count(), 1);
    cards->Release();
}

}  // namespace

namespace {

TEST_F(CalendarCardTest, UnboundReadOnlyAndBoundCardsMatchTheirGoldens)
{
    QFontDatabase::addApplicationFont(QString::fromStdString(FixturePath("Fonts/DejaVuSans.ttf")));
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    // Every preference the look reads, whatever tests ran before.
    prefs->SetBooleanValue("TPreferences.shadows", false);
    prefs->SetBooleanValue("TPreferences.showMinimize", true);
    prefs->SetBooleanValue("TPreferences.adjustColor", true);
    prefs->SetIntegerValue("TPreferences.adjustColorLevel", 50);
    prefs->SetIntegerValue("TPreferences.gradientOpacity", 80);
    prefs->SetIntegerValue("TPreferences.editingMode", 0);
    prefs->SetStringValue("title-font-family", "DejaVu Sans");
    prefs->SetIntegerValue("title-font-size", 16);
    prefs->SetStringValue("list-font-family", "DejaVu Sans");
    prefs->SetIntegerValue("list-font-size", 12);
    const auto face = [](TCalendarCard* card) {
        card->SetSize(300, 200);
        card->CompositeImage();
        CGImageRef image = card->GetImage();
        return image != nullptr ? CGImageGetQImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                : QImage();
    };
    TCalendarCard* unbound = NewCard(nullptr);
    unbound->SetColor(0.25f, 0.45f, 0.85f, 1.0f);
    EXPECT_TRUE(MatchesGolden(face(unbound), "Cards/calendar-unbound.png"));
    EXPECT_FALSE(CGRectIsEmpty(unbound->GetCalendarWidgetFrame()));

    TCalendarCard* bound = NewCard();
    EXPECT_TRUE(MatchesGolden(face(bound), "Cards/calendar-bound.png"));

    chmod(home_.c_str(), 0555);
    CalCalendarStore::resetDefaultCalendarStore();
    TCalendarCard* readOnly = NewCard();
    ASSERT_TRUE(readOnly->HasCalendar());
    EXPECT_FALSE(readOnly->IsEditable());
    EXPECT_EQ(readOnly->AddTask(CFSTR("Not here"), brindlet::kInsertLast), nullptr);
    EXPECT_TRUE(MatchesGolden(face(readOnly), "Cards/calendar-read-only.png"));
    chmod(home_.c_str(), 0755);
}

}  // namespace

namespace {

std::vector<std::string> gOpened;

OSStatus RecordOpened(CFURLRef url)
{
    UInt8 path[4096] = {};
    CFURLGetFileSystemRepresentation(url, true, path, sizeof(path));
    gOpened.push_back(reinterpret_cast<const char*>(path));
    return noErr;
}

TEST_F(CalendarCardTest, ShowingARowElsewhereOpensExactlyItsEventFile)
{
    const std::string odd = MakeCalendar("odd", "Say \"hi\"; now");
    Write(odd + "/q.ics", Event("q\";open -a x;'", "Quoted", "20261210T090000Z", "20261210T100000Z"));
    CalCalendarStore::resetDefaultCalendarStore();
    TCalendarCard* card = NewCard("odd");
    ASSERT_EQ(RowTexts(card), std::vector<std::string>{"Quoted"});
    gOpened.clear();
    brindlet::TBrindlet::SetURLOpener(RecordOpened);
    auto* row = static_cast<TCalendarTask*>(card->GetRootTask()->GetChildAtIndex(0));
    HICommandExtended command{};
    command.commandID = FourCC("teii");
    OSStatus status = eventNotHandledErr;
    row->ProcessCommand(command, nullptr, status);
    EXPECT_EQ(status, noErr);
    // A row without an event opens nothing.
    TCalendarTask* typed = TCalendarTask::Create(CFSTR("No date"), card);
    typed->ViewExternally();
    typed->Release();
    brindlet::TBrindlet::SetURLOpener(nullptr);
    EXPECT_EQ(gOpened, std::vector<std::string>{odd + "/q.ics"});
}

}  // namespace

namespace {

TEST_F(CalendarCardTest, TheInfoPaneShowsAndWritesTheEventAndWorksOnARowWithoutOne)
{
    using brindlet::TCalendarInfoController;
    TCalendarCard* card = NewCard();
    TCalendarTask* row = card->FindTaskWithUID(CFSTR("a"));
    auto info = TObjectRef<TCalendarInfoController>::Adopt(TCalendarInfoController::Create(row));
    EXPECT_TRUE(info->ControlsEnabled());
    EXPECT_TRUE(info->EventValuesEnabled());
    EXPECT_EQ(info->start->timeIntervalSinceReferenceDate(), row->GetEventStart()->timeIntervalSinceReferenceDate());

    struct Elements {
        SInt32 style;
        bool allDay;
        UInt32 expected;
    };
    for (const Elements& e :
         {Elements{0, false, brindlet::kPickerDateElements}, Elements{1, false, brindlet::kPickerDateAndTimeElements},
          Elements{1, true, brindlet::kPickerDateElements}, Elements{2, false, 0u}}) {
        info->dateStyle = e.style;
        info->allDay = e.allDay;
        EXPECT_EQ(info->GetPickerElements(), e.expected) << e.style << (e.allDay ? " all day" : "");
    }
    info->dateStyle = 1;
    info->allDay = false;
    info->location.Reset(CFStringCreateCopy(nullptr, CFSTR("Corner shop")));
    info->SetEnd(At(BerlinWall(2026, 12, 10, 12)));
    info->ValueChanged();
    Advance(1.05);
    const std::string text = Read(home_ + "/a.ics");
    EXPECT_NE(text.find("LOCATION:Corner shop"), std::string::npos) << text;
    EXPECT_NE(text.find("DTEND:20261210T110000Z"), std::string::npos) << text;
    EXPECT_EQ(row->GetDateStyle(), 1);

    // A typed row whose event is not written (yet): the row's own values.
    TCalendarTask* typed = dynamic_cast<TCalendarTask*>(card->AddTask(CFSTR("Typed"), brindlet::kInsertLast));
    ASSERT_NE(typed, nullptr);
    auto plain = TObjectRef<TCalendarInfoController>::Adopt(TCalendarInfoController::Create(typed));
    EXPECT_TRUE(plain->ControlsEnabled());
    EXPECT_FALSE(plain->EventValuesEnabled());
    plain->SetStart(At(BerlinWall(2026, 12, 14, 9)));
    plain->SetEnd(At(BerlinWall(2026, 12, 14, 10)));
    plain->ValueChanged();
    EXPECT_EQ(typed->GetEventEnd()->timeIntervalSinceReferenceDate(),
              At(BerlinWall(2026, 12, 14, 10))->timeIntervalSinceReferenceDate());
}

}  // namespace
