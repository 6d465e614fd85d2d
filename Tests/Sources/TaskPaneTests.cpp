// The task panes on a real card of the desktop: the date pane (reminders
// need a time, repeats move a passed date, the helper's note), the info
// pane (priorities and statuses as their items, one write on closing,
// cleared notes), their looks, and a pane open while its row or card goes:
// the pane closes first with its values written, and a row that went is
// never written to.
#include "PaneTestSupport.h"

#include <Shared/HelperInstance.h>

#include <Sources/Tasks/UCalendarCard.h>
#include <Sources/Tasks/UCalendarTask.h>
#include <Sources/iCal/UCalendarStore.h>

#include <AppKit/CFUserNotification.h>
#include <CalendarStore/CalCalendarStore.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>
#include <Foundation/NSDate.h>
#include <HIToolbox/Menus.h>
#include <RichText/RTFTextDocument.h>
#include <Support/Clock.h>
#include <Support/Paths.h>

#include <QCalendarWidget>
#include <QDBusConnection>
#include <QDateTimeEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <CFTestSupport.h>

#include <filesystem>
#include <fstream>
#include <functional>

using brindlet::TDatePickerController;
using brindlet::TTaskInfoController;
using brindlet::TTaskPane;

namespace {

// Counts the local notifications of one name while it lives.
class TPostCounter : public TResponder {
    BRINDLET_CLASS(TPostCounter, TResponder)

public:
    static TPostCounter* Create(const char* name)
    {
        TPostCounter* counter = CreateInstance<TPostCounter>();
        counter->ObserveNotification(name, BRINDLET_METHOD(TPostCounter, Count));
        return counter;
    }
    void Count(TDictionary*) { ++count; }
    int count = 0;

protected:
    TPostCounter() = default;
};

BRINDLET_DEFINE_CLASS(TPostCounter, TResponder)

class TaskPaneTest : public PaneFixture {
protected:
    // Wednesday 12 March 2031, 10:00 in Berlin: a month no calendar shows as
    // today's while these tests are run.
    static double Now() { return BerlinWall(2031, 3, 12, 10); }

    void SetUp() override
    {
        PaneFixture::SetUp();
        card = LoadCard(Row("TTask", "Post the parcel") + Row("TTask", "Buy milk"));
        ASSERT_NE(card, nullptr);
        row = RowAt(card, 1);
        ASSERT_NE(row, nullptr);
    }

    TTaskPane* OpenDatePane(double due, SInt32 style = 0)
    {
        row->SetDueDate(NSDate::dateWithTimeIntervalSince1970(due));
        row->SetDateStyle(style);
        row->EditDate();
        TTaskPane* pane = OpenTaskPane();
        EXPECT_NE(pane, nullptr);
        return pane;
    }
    TTaskPane* OpenInfoPane()
    {
        row->EditInfo();
        TTaskPane* pane = OpenTaskPane();
        EXPECT_NE(pane, nullptr);
        return pane;
    }
    static TDatePickerController* DateController(TTaskPane* pane)
    {
        return pane != nullptr ? dynamic_cast<TDatePickerController*>(pane->GetController()) : nullptr;
    }
    static SInt32 Item(TTaskPane* pane, const char* name)
    {
        auto* menu = Outlet<TMenuControl>(pane, name);
        return menu != nullptr ? menu->GetValue() - 1 : -1;
    }
    static void ChooseItem(TTaskPane* pane, const char* name, SInt32 index)
    {
        Choose(Outlet<TControl>(pane, name), index + 1);
    }

    Clock::Fake clock{Now()};
    brindlet::TBrindlet* card = nullptr;
    brindlet::TTask* row = nullptr;
};

TEST_F(TaskPaneTest, AReminderNeedsATimeAndDateOnlyIsOfferedAgainWithoutOne)
{
    TTaskPane* pane = OpenDatePane(BerlinWall(2031, 3, 14, 0));
    TDatePickerController* controller = DateController(pane);
    ASSERT_NE(controller, nullptr);
    MenuRef styles = Outlet<TMenuControl>(pane, "dateStyle")->GetMenu();
    EXPECT_EQ(controller->GetPicker()->GetElements(), 224u) << "date only";
    EXPECT_TRUE(IsMenuItemEnabled(styles, 1));

    CFUserNotificationScript alerts;
    ChooseItem(pane, "dateNotify", 4);  // 15 minutes before
    EXPECT_EQ(Item(pane, "dateStyle"), 1);
    EXPECT_EQ(row->GetDateStyle(), 1);
    EXPECT_EQ(row->GetDateNotify(), 4);
    EXPECT_EQ(controller->GetPicker()->GetElements(), 236u) << "date and time";
    EXPECT_FALSE(IsMenuItemEnabled(styles, 1)) << "no date only while a reminder is set";

    ChooseItem(pane, "dateNotify", 0);
    EXPECT_TRUE(IsMenuItemEnabled(styles, 1));
    ChooseItem(pane, "dateStyle", 0);
    EXPECT_EQ(row->GetDateStyle(), 0);
    EXPECT_EQ(controller->GetPicker()->GetElements(), 224u);
}

TEST_F(TaskPaneTest, TheHelpersNoteComesOnceForAReminderWhileItDoesNotRun)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/with-test-env.sh)";
    CFRef<CFStringRef> identifier(CFStringCreateWithUTF8(kHelperBundleIdentifier));
    CFRef<CFStringRef> busName(CopySingleInstanceBusName(identifier.get()));
    const QString name = QString::fromStdString(CFStringToUTF8(busName.get()));
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "the helper runs" : "the helper does not run");
        QDBusConnection standIn = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "helper-stand-in");
        if (running) {
            ASSERT_TRUE(standIn.registerService(name));
        }
        TTaskPane* pane = OpenDatePane(BerlinWall(2031, 3, 14, 9), 1);
        CFUserNotificationScript alerts;
        ChooseItem(pane, "dateNotify", 7);  // 1 hour before
        EXPECT_TRUE(row->HasNotification());
        // Another change with the reminder kept tells nothing more.
        Choose(Outlet<TControl>(pane, "relativeDate"), 1);
        ASSERT_EQ(alerts.Alerts().size(), running ? 0u : 1u);
        if (!running) {
            EXPECT_EQ(alerts.Alerts()[0].header, "Note");
            EXPECT_EQ(alerts.Alerts()[0].flags & 3, kCFUserNotificationNoteAlertLevel);
        }
        pane->Close();
        row->SetDateNotify(0);
        if (running)
            standIn.unregisterService(name);
        QDBusConnection::disconnectFromBus("helper-stand-in");
    }
}

TEST_F(TaskPaneTest, ARepeatChoiceMovesAPassedDateAndThePickerShowsIt)
{
    TTaskPane* pane = OpenDatePane(BerlinWall(2031, 3, 9, 0));
    ChooseItem(pane, "dateRepeat", 2);  // every day
    EXPECT_EQ(row->GetDateRepeat(), 2);
    const double moved = row->GetDueDate()->timeIntervalSince1970();
    EXPECT_DOUBLE_EQ(moved, BerlinWall(2031, 3, 10, 0)) << "one day on";
    EXPECT_EQ(DateController(pane)->GetPicker()->GetDateTime().toSecsSinceEpoch(), qint64(moved));
}

TEST_F(TaskPaneTest, TakingTheDateAwayClosesTheDatePaneAndTheDateStaysAway)
{
    OpenDatePane(BerlinWall(2031, 3, 14, 9), 1);
    row->ToggleDate();
    EXPECT_FALSE(brindlet::TContextualWindowPane::IsActive());
    EXPECT_EQ(row->GetDueDate(), nullptr);
}

TEST_F(TaskPaneTest, TheCalendarLookSizesThePaneAndTheTextFieldLookSizesItBack)
{
    TTaskPane* pane = OpenDatePane(BerlinWall(2031, 3, 14, 9), 1);
    EXPECT_TRUE(CGSizeEqualToSize(pane->GetViewSize(), CGSizeMake(196, 184)));
    Choose(Outlet<TControl>(pane, "showAsCalendar"), 1);
    EXPECT_TRUE(row->IsCalendarDatePicker());
    EXPECT_TRUE(CGSizeEqualToSize(pane->GetViewSize(), CGSizeMake(313, 309)));
    EXPECT_EQ(DateController(pane)->GetPicker()->GetStyle(), brindlet::TDatePickerView::kClockAndCalendarStyle);
    Choose(Outlet<TControl>(pane, "showAsCalendar"), 0);
    EXPECT_TRUE(CGSizeEqualToSize(pane->GetViewSize(), CGSizeMake(196, 184)));
}

TEST_F(TaskPaneTest, TheDatePaneLooksItsPartInBothStyles)
{
    for (const bool calendar : {false, true}) {
        SCOPED_TRACE(calendar ? "calendar" : "text field");
        row->SetCalendarDatePicker(calendar);
        TTaskPane* pane = OpenDatePane(BerlinWall(2031, 3, 14, 9, 30), 1);
        // Drawn without the editor's focus, which the window system may or
        // may not have given the window by now.
        DateController(pane)->GetPicker()->GetEditor()->clearFocus();
        EXPECT_TRUE(MatchesGolden(Shown(FrameInWindow(pane)),
                                  calendar ? "Panes/date-pane-calendar.png" : "Panes/date-pane.png", 6, 0.01));
        pane->Close();
    }
}

TEST_F(TaskPaneTest, PrioritiesAndStatusesShowAsTheirItemsAndAreStoredFromThem)
{
    struct Case {
        const char* name;
        SInt32 stored, shown;
        SInt32 chosen;  // -1: untouched
        SInt32 saved;
    };
    const Case cases[] = {
        {"none", 0, 0, -1, 0},  {"a stored 1", 1, 0, -1, 0}, {"highest", 3, 2, -1, 3},
        {"item 2", 0, 0, 2, 3}, {"item 6", 5, 4, 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskStyleInfo style = row->GetStyle();
        style.priority = c.stored;
        style.status = c.stored > 5 ? 0 : c.stored;
        row->SetStyle(style);
        TTaskPane* pane = OpenInfoPane();
        EXPECT_EQ(Item(pane, "priority"), c.shown);
        EXPECT_EQ(Item(pane, "status"), c.shown);
        if (c.chosen >= 0)
            ChooseItem(pane, "priority", c.chosen);
        pane->Close();
        EXPECT_EQ(row->GetStyle().priority, c.saved);
    }
}

TEST_F(TaskPaneTest, ClosingTheInfoPaneUntouchedWritesOnceAndClearedNotesAreNone)
{
    TaskStyleInfo style = row->GetStyle();
    style.bold = true;
    style.priority = 4;
    row->SetStyle(style);
    {
        QTextDocument notes;
        notes.setPlainText("Bring the blue folder");
        const QByteArray rtfd = RTFDWriteTextDocument(notes);
        CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(rtfd.data()), rtfd.size()));
        row->SetNotes(data.get());
    }
    const auto changes = TObjectRef<TPostCounter>::Adopt(TPostCounter::Create("SyncSheetChanged"));
    TTaskPane* pane = OpenInfoPane();
    auto* controller = dynamic_cast<TTaskInfoController*>(pane->GetController());
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->GetNotesView(), nullptr);
    EXPECT_EQ(controller->GetNotesView()->toPlainText().toStdString(), "Bring the blue folder");
    EXPECT_TRUE(Outlet<TControl>(pane, "styleBold")->GetValue() == 1);
    pane->Close();
    EXPECT_EQ(changes->count, 1) << "written back once";
    EXPECT_TRUE(row->GetStyle() == style);
    ASSERT_NE(row->GetNotes(), nullptr);

    pane = OpenInfoPane();
    dynamic_cast<TTaskInfoController*>(pane->GetController())->GetNotesView()->clear();
    pane->Close();
    EXPECT_EQ(row->GetNotes(), nullptr) << "no empty document";
}

TEST_F(TaskPaneTest, TheInfoPaneLooksItsPart)
{
    TaskStyleInfo style = row->GetStyle();
    style.italic = true;
    style.priority = 4;
    style.status = 3;
    row->SetStyle(style);
    TTaskPane* pane = OpenInfoPane();
    dynamic_cast<TTaskInfoController*>(pane->GetController())->GetNotesView()->setPlainText("Bring the blue folder");
    EXPECT_TRUE(MatchesGolden(Shown(FrameInWindow(pane)), "Panes/info-pane.png", 6, 0.01));
}

// The pane is open on a row, with a value set in it and not yet written
// (the user's last change); then the row or its card goes.
TEST_F(TaskPaneTest, ARowOrCardGoingUnderAnOpenPaneClosesItFirstWithItsValuesWritten)
{
    const std::string other = WriteSheet("Other.brproj", "");
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool addedRow;
    };
    const Case cases[] = {
        {"the card closes", [this] { card->Close(); }, false},
        {"the sheet is switched", [this, &other] { ASSERT_TRUE(screen->LoadSheet(Ref(other))); }, false},
        {"the row's insertion is undone", [] { TUndoManager::SharedManager()->Undo(); }, true},
        {"the program quits",
         [this] {
             application_.reset();
             screen = nullptr;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (screen == nullptr) {
            application_ = std::make_unique<StartedBrindlet>();
            screen = (*application_)->GetWindow()->GetScreen();
        }
        card = LoadCard(Row("TTask", "Buy milk"));
        ASSERT_NE(card, nullptr);
        row = c.addedRow ? card->AddTask(CFSTR("Added"), brindlet::kInsertLast) : RowAt(card, 0);
        ASSERT_NE(row, nullptr);
        const auto held = TObjectRef<brindlet::TTask>::Retain(row);
        row->EditInfo();
        TTaskPane* pane = OpenTaskPane();
        ASSERT_NE(pane, nullptr);
        Outlet<TControl>(pane, "styleBold")->SetValue(1);
        c.leave();
        DumpAutoreleaseTable();
        EXPECT_FALSE(brindlet::TContextualWindowPane::IsActive());
        EXPECT_TRUE(held->GetStyle().bold) << "the last value was written while the row was there";
    }
}

TEST_F(TaskPaneTest, APaneWhoseRowWentClosesWithoutWritingToIt)
{
    // A row of the card's that no outline holds: nothing closes the pane
    // when it goes.
    brindlet::TTask* loose = brindlet::TTask::Create(CFSTR("Loose"), card);
    // The undo of its making would hold it.
    TUndoManager::SharedManager()->RemoveAllActions();
    TTaskPane* pane = TTaskPane::OpenForTask(loose, "TTaskInfoController", "TaskInfo");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetTask(), loose);
    Outlet<TControl>(pane, "styleBold")->SetValue(1);
    loose->Release();
    EXPECT_EQ(pane->GetTask(), nullptr);
    pane->Close();
    EXPECT_FALSE(brindlet::TContextualWindowPane::IsActive());
}

}  // namespace

namespace {

// A calendar card on the desktop, of a calendar with one event.
class CalendarPaneTest : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        InitializeUCalendarStoreUnit();
        const std::string calendars = Paths::CalendarsFolder();
        std::filesystem::create_directories(calendars + "/home");
        std::ofstream(calendars + "/home/displayname") << "Home";
        std::ofstream(calendars + "/home/a.ics")
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Buy milk\r\n"
               "DTSTART:20310314T090000Z\r\nDTEND:20310314T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        CalCalendarStore::resetDefaultCalendarStore();
        card = dynamic_cast<brindlet::TCalendarCard*>(screen->AddCardWithCalendar(CFSTR("home")));
        ASSERT_NE(card, nullptr);
    }
    void TearDown() override
    {
        PaneFixture::TearDown();
        CalCalendarStore::resetDefaultCalendarStore();
    }

    Clock::Fake clock{BerlinWall(2031, 3, 12, 10)};
    brindlet::TCalendarCard* card = nullptr;
};

TEST_F(CalendarPaneTest, ACalendarRowsPaneShowsItsEventAndWritesItBackOnClosing)
{
    brindlet::TCalendarTask* row = card->FindTaskWithUID(CFSTR("a"));
    ASSERT_NE(row, nullptr);
    row->EditDate();
    TTaskPane* pane = OpenTaskPane();
    ASSERT_NE(pane, nullptr);
    auto* controller = dynamic_cast<brindlet::TCalendarInfoPaneController*>(pane->GetController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetStartPicker()->GetDateTime().toSecsSinceEpoch(), qint64(BerlinWall(2031, 3, 14, 10)));
    EXPECT_EQ(controller->GetEndPicker()->GetDateTime().toSecsSinceEpoch(), qint64(BerlinWall(2031, 3, 14, 11)));
    Outlet<TControl>(pane, "location")->SetText(CFSTR("Corner shop"));
    Choose(Outlet<TControl>(pane, "allDay"), 1);
    EXPECT_EQ(controller->GetStartPicker()->GetElements(), 224u) << "an all-day event shows its days";
    pane->Close();
    CalEvent* event = row->GetCalendarEvent();
    ASSERT_NE(event, nullptr);
    ASSERT_NE(event->location(), nullptr);
    EXPECT_EQ(CFStringToUTF8(event->location()), "Corner shop");
    EXPECT_TRUE(event->isAllDay());
}

}  // namespace
