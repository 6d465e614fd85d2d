// The calendar store bridge: its queries, the holder of a row's records and
// its archive, and the relay of changes that another program makes to the
// calendar folders.
#include <CalendarStoreTestSupport.h>
#include <TestPaths.h>

#include <Sources/iCal/UCalendarStore.h>
#include <Units/Classes/TArchiverUnit.h>

#include <Support/Clock.h>
#include <Support/Process.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace {

// What one relayed notification said.
struct Relayed {
    std::string name;
    std::string uid;                 // "uid", or the uid of "calendar"
    std::vector<std::string> items;  // "items"
    bool isEvent = false, isTask = false;
    double at = 0;  // monotonic seconds when it came
};

double Now()
{
    return static_cast<double>(Clock::MonotonicNanoseconds()) / 1e9;
}

class TRelayRecorder : public TResponder {
    BRINDLET_CLASS(TRelayRecorder, TResponder)

public:
    static TRelayRecorder* Create() { return CreateInstance<TRelayRecorder>(); }

    void Initialize() override
    {
        Inherited::Initialize();
        for (const char* name :
             {kDeletedCalendarNotification, kInsertedCalendarNotification, kUpdatedCalendarNotification,
              kLoadedCalendarNotification, kDeletedCalendarItemsNotification, kInsertedCalendarItemsNotification,
              kUpdatedCalendarItemsNotification})
            ObserveNotification(name, BRINDLET_METHOD(TRelayRecorder, Record));
    }

    void Record(TDictionary* details)
    {
        auto* notification = dynamic_cast<TCalendarNotification*>(details);
        ASSERT_NE(notification, nullptr) << "the details are not a TCalendarNotification";
        Relayed r;
        r.name = notification->GetStringValue("notification").ToString();
        r.uid = notification->GetStringValue("uid").ToString();
        if (CalCalendar* calendar = notification->GetCalendar())
            r.uid = CFStringToUTF8(calendar->uid());
        for (SInt32 i = 0; i < notification->ItemCount(); ++i)
            r.items.push_back(CFStringToUTF8(notification->GetItem(i)));
        r.isEvent = notification->GetBooleanValue("isEvent");
        r.isTask = notification->GetBooleanValue("isTask");
        r.at = Now();
        relayed.push_back(r);
    }

    std::vector<Relayed> relayed;

protected:
    TRelayRecorder() = default;
};

BRINDLET_DEFINE_CLASS(TRelayRecorder, TResponder)

class CalendarBridgeTest : public CalendarFolderTest {
protected:
    void SetUp() override
    {
        CalendarFolderTest::SetUp();
        InitializeUCalendarStoreUnit();
        work_ = MakeCalendar("work", "Work");
        Write(work_ + "/a.ics", Item("VEVENT", "UID:a\r\nSUMMARY:A\r\nDTSTART:20240601T080000Z\r\n"));
        Write(work_ + "/b.ics", Item("VEVENT", "UID:b\r\nSUMMARY:B\r\nDTSTART:20240602T080000Z\r\n"));
        Write(work_ + "/t.ics", Item("VTODO", "UID:t\r\nSUMMARY:T\r\n"));
        recorder_ = TRelayRecorder::Create();
    }

    void TearDown() override
    {
        ReleaseObject(relay_);
        ReleaseObject(recorder_);
        CalendarFolderTest::TearDown();
    }

    void StartRelay()
    {
        relay_ = TCalendarStore::Create();
        relay_->ObserveNotifications();
        recorder_->relayed.clear();
    }

    // Runs the main loop until `done` or the time is up.
    void Pump(
        double seconds, const std::function<bool()>& done = [] { return false; })
    {
        const double until = Now() + seconds;
        while (Now() < until && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    void Outside(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", FixturePath("Calendars/outside_change.py")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(Process::Run(argv, nullptr), 0);
    }

    static std::string Describe(const std::vector<Relayed>& relayed)
    {
        std::string text;
        for (const Relayed& r : relayed) {
            text += r.name + " uid=" + r.uid + " items=";
            for (const std::string& item : r.items)
                text += item + ",";
            text += r.isEvent ? " event" : "";
            text += r.isTask ? " task" : "";
            text += "\n";
        }
        return text;
    }

    int argc_ = 1;
    char name_[8] = "bridge";
    char* argv_[1] = {name_};
    QCoreApplication app_{argc_, argv_};
    std::string work_;
    TCalendarStore* relay_ = nullptr;
    TRelayRecorder* recorder_ = nullptr;
};

TEST_F(CalendarBridgeTest, EachChangeOfAnotherProgramIsRelayedOnceWithItsUidsWithinASecond)
{
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const std::string& root)> action;
        const char* expected;  // the one notification, as Describe writes it
    };
    const Case cases[] = {
        {"an item written",
         [&](const std::string&) {
             return std::vector<std::string>{"write", work_ + "/c.ics", "c", "C"};
         },
         "TCalendarNotification.InsertedCalendarItems uid= items=c, event\n"},
        {"an item replaced by a rename",
         [&](const std::string&) {
             return std::vector<std::string>{"replace", work_ + "/a.ics", "a", "A again"};
         },
         "TCalendarNotification.UpdatedCalendarItems uid= items=a, event\n"},
        {"an item deleted",
         [&](const std::string&) {
             return std::vector<std::string>{"delete", work_ + "/b.ics"};
         },
         "TCalendarNotification.DeletedCalendarItems uid= items=b, event\n"},
        {"a to-do deleted",
         [&](const std::string&) {
             return std::vector<std::string>{"delete", work_ + "/t.ics"};
         },
         "TCalendarNotification.DeletedCalendarItems uid= items=t, task\n"},
        {"a calendar retitled",
         [&](const std::string&) {
             return std::vector<std::string>{"retitle", work_, "Office"};
         },
         "TCalendarNotification.UpdatedCalendar uid=work items=\n"},
        {"a calendar folder replaced by renames",
         [&](const std::string&) {
             return std::vector<std::string>{"replace-calendar", work_};
         },
         "TCalendarNotification.UpdatedCalendar uid=work items=\n"},
        {"a calendar folder added",
         [&](const std::string& root) {
             return std::vector<std::string>{"add-calendar", root + "/home", "Home"};
         },
         "TCalendarNotification.InsertedCalendar uid=home items=\n"
         "TCalendarNotification.LoadedCalendar uid=home items=\n"},
        {"a calendar folder removed",
         [&](const std::string& root) {
             return std::vector<std::string>{"remove-calendar", root + "/home"};
         },
         "TCalendarNotification.DeletedCalendar uid=home items=\n"},
    };
    StartRelay();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->relayed.clear();
        Outside(c.action(root_));
        const double changed = Now();
        Pump(1.0, [&] { return !recorder_->relayed.empty(); });
        Pump(0.4);  // nothing more may follow
        EXPECT_EQ(Describe(recorder_->relayed), c.expected);
        if (!recorder_->relayed.empty()) {
            EXPECT_LT(recorder_->relayed.front().at - changed, 1.0);
        }
    }
}

TEST_F(CalendarBridgeTest, CalendarsAppearingWhereThereWasNoFolderYetAreRelayed)
{
    std::filesystem::remove_all(scratch_ + "/brindlet");
    StartRelay();
    EXPECT_FALSE(std::filesystem::exists(root_)) << "the store makes no folder before a calendar is saved";
    Outside({"add-calendar", root_ + "/home", "Home"});
    Pump(1.0, [&] { return recorder_->relayed.size() >= 2; });
    Pump(0.3);
    EXPECT_EQ(Describe(recorder_->relayed), "TCalendarNotification.InsertedCalendar uid=home items=\n"
                                            "TCalendarNotification.LoadedCalendar uid=home items=\n");
}

TEST_F(CalendarBridgeTest, OurOwnSavesAreNotRelayed)
{
    StartRelay();
    CalCalendarStore* store = Store();
    CalEvent* a = store->eventWithUID(Text("a"), nullptr);
    a->setTitle(Text("A, renamed here"));
    ASSERT_TRUE(store->saveEvent(a, CalSpanThisEvent, nullptr));
    CalEvent* fresh = CalEvent::event();
    fresh->setCalendar(store->calendarWithUID(Text("work")));
    fresh->setStartDate(Date(Local(2024, 6, 3, 9)));
    ASSERT_TRUE(store->saveEvent(fresh, CalSpanThisEvent, nullptr));
    ASSERT_TRUE(store->removeEvent(store->eventWithUID(Text("b"), nullptr), CalSpanAllEvents, nullptr));
    CalCalendar* calendar = store->calendarWithUID(Text("work"));
    calendar->setTitle(Text("Office"));
    ASSERT_TRUE(store->saveCalendar(calendar, nullptr));
    CalCalendar* made = CalCalendar::calendar();
    made->setTitle(Text("Made here"));
    ASSERT_TRUE(store->saveCalendar(made, nullptr));
    ASSERT_TRUE(store->removeCalendar(made, nullptr));
    Pump(0.8);
    EXPECT_EQ(Describe(recorder_->relayed), "");
}

TEST_F(CalendarBridgeTest, StoreNotificationsBecomeOneRelayPerCalendarAndOnePerList)
{
    MakeCalendar("home", "Home");
    MakeCalendar("club", "Club");
    StartRelay();
    Write(work_ + "/a.ics", Item("VEVENT", "UID:a\r\nSUMMARY:A2\r\nDTSTART:20240601T080000Z\r\n"));
    Write(work_ + "/b.ics", Item("VEVENT", "UID:b\r\nSUMMARY:B2\r\nDTSTART:20240601T080000Z\r\n"));
    Write(work_ + "/c.ics", Item("VEVENT", "UID:c\r\nSUMMARY:C\r\nDTSTART:20240601T080000Z\r\n"));
    Write(work_ + "/t.ics", Item("VTODO", "UID:t\r\nSUMMARY:T2\r\n"));
    std::filesystem::remove_all(root_ + "/home");
    std::filesystem::remove_all(root_ + "/club");
    Pump(1.0, [&] { return recorder_->relayed.size() >= 4; });
    Pump(0.3);
    std::vector<Relayed> relayed = recorder_->relayed;
    ASSERT_EQ(relayed.size(), 5u) << Describe(relayed);
    EXPECT_EQ(Describe({relayed[0], relayed[1]}), "TCalendarNotification.DeletedCalendar uid=club items=\n"
                                                  "TCalendarNotification.DeletedCalendar uid=home items=\n");
    std::sort(relayed[3].items.begin(), relayed[3].items.end());
    EXPECT_EQ(Describe({relayed[2], relayed[3], relayed[4]}),
              "TCalendarNotification.InsertedCalendarItems uid= items=c, event\n"
              "TCalendarNotification.UpdatedCalendarItems uid= items=a,b, event\n"
              "TCalendarNotification.UpdatedCalendarItems uid= items=t, task\n");
}

TEST_F(CalendarBridgeTest, TheRelayAnnouncesTheCalendarsOnceTheStoreHasLoaded)
{
    MakeCalendar("home", "Home");
    relay_ = TCalendarStore::Create();
    relay_->ObserveNotifications();
    relay_->ObserveNotifications();  // once is enough
    EXPECT_EQ(Describe(recorder_->relayed), "TCalendarNotification.LoadedCalendar uid=home items=\n"
                                            "TCalendarNotification.LoadedCalendar uid=work items=\n");
    recorder_->relayed.clear();
    Outside({"delete", work_ + "/a.ics"});
    Pump(1.0, [&] { return !recorder_->relayed.empty(); });
    Pump(0.3);
    EXPECT_EQ(Describe(recorder_->relayed), "TCalendarNotification.DeletedCalendarItems uid= items=a, event\n");
}

TEST_F(CalendarBridgeTest, AnItemsEventIsNilForToDosAndUnknownUids)
{
    TCalendarNotification* details = TCalendarNotification::Create();
    CFRef<CFMutableArrayRef> items(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (const char* uid : {"a", "t", "gone"})
        CFArrayAppendValue(items, Text(uid));
    CFArrayAppendValue(items, kCFBooleanTrue);  // not a uid at all
    details->SetValue("items", items.get());
    ASSERT_EQ(details->ItemCount(), 4);
    ASSERT_NE(details->GetEvent(0), nullptr);
    EXPECT_EQ(UTF8(details->GetEvent(0)->title()), "A");
    EXPECT_EQ(details->GetEvent(1), nullptr);
    EXPECT_EQ(details->GetEvent(2), nullptr);
    EXPECT_EQ(details->GetEvent(3), nullptr);
    EXPECT_EQ(details->GetItem(3), nullptr);
    EXPECT_EQ(details->GetEvent(4), nullptr);
    EXPECT_EQ(details->GetCalendar(), nullptr);
    details->SetValue("calendar", Text("work").get());  // a string is no calendar
    EXPECT_EQ(details->GetCalendar(), nullptr);
    details->Release();
}

TEST_F(CalendarBridgeTest, QueriesFindCalendarsByTitleAndEventsByYears)
{
    const int year =
        CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeGetCurrent(), CFRef<CFTimeZoneRef>(CFTimeZoneCopyDefault())).year;
    const std::string home = MakeCalendar("home", "Home");
    // One event on the first and one on the last day of each year from five years back to five ahead.
    for (int offset = -5; offset <= 5; ++offset) {
        const std::string y = std::to_string(year + offset);
        Write(home + "/first" + y + ".ics", Item("VEVENT", "UID:first" + y + "\r\nDTSTART:" + y + "0101T000000\r\n"));
        Write(home + "/last" + y + ".ics", Item("VEVENT", "UID:last" + y + "\r\nDTSTART:" + y + "1231T235959\r\n"));
    }
    TCalendarStore* bridge = TCalendarStore::SharedCalendar();
    ASSERT_NE(bridge, nullptr);
    CalCalendar* calendar = bridge->CopyCalendarWithTitle(Text("Home"));
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(UTF8(calendar->uid()), "home");
    EXPECT_EQ(bridge->CopyCalendarWithTitle(Text("home")), nullptr) << "titles compare exactly";

    struct Case {
        UInt32 span;
        CFIndex count;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 6}, Case{2, 10}, Case{5, 10}}) {
        SCOPED_TRACE(c.span);
        TArray* events = bridge->CopyEvents(calendar, c.span);
        ASSERT_NE(events, nullptr);
        EXPECT_EQ(events->Count(), c.count);
        const int span = static_cast<int>(std::min<UInt32>(c.span, 2));
        EXPECT_EQ(UTF8(CalEventFromRef(events->GetFirstValue())->uid()), "first" + std::to_string(year - span));
        EXPECT_EQ(UTF8(CalEventFromRef(events->GetLastValue())->uid()), "last" + std::to_string(year + span));
        events->Release();
    }
    TArray* all = bridge->CopyEvents(nullptr, 2);
    EXPECT_EQ(all->Count(), 12) << "and the two of Work";
    all->Release();
    TArray* tasks = bridge->CopyTasks(nullptr);
    ASSERT_EQ(tasks->Count(), 1);
    EXPECT_EQ(UTF8(CalTaskFromRef(tasks->GetFirstValue())->uid()), "t");
    tasks->Release();
    CFRelease(calendar);
}

TEST_F(CalendarBridgeTest, AHolderArchivesItsUidsAndDecodesWhatTheStoreStillKnows)
{
    TTaskCalendar* holder = TTaskCalendar::Create();
    EXPECT_TRUE(holder->IsEditable());
    TArchiver* empty = TArchiver::Create();
    holder->Archive(empty);
    EXPECT_EQ(empty->Count(), 0) << "no nested archive without a record";
    empty->Release();

    holder->SetCalendar(Store()->calendarWithUID(Text("work")));
    holder->SetEvent(Store()->eventWithUID(Text("a"), nullptr));
    holder->SetTask(Store()->taskWithUID(Text("t")));
    TArchiver* row = TArchiver::Create();
    holder->Archive(row);
    TArchiver* nested = row->CopyArchive("calendar");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetStringValue("calendar").ToString(), "work");
    EXPECT_EQ(nested->GetStringValue("event").ToString(), "a");
    EXPECT_EQ(nested->GetStringValue("task").ToString(), "t");

    TTaskCalendar* decoded = TTaskCalendar::Create(nested);
    ASSERT_TRUE(decoded->GetCalendar() && decoded->GetEvent() && decoded->GetTask());
    EXPECT_EQ(UTF8(decoded->GetEvent()->title()), "A");
    decoded->Release();

    // The event deleted meanwhile: the holder decodes without it.
    std::filesystem::remove(work_ + "/a.ics");
    Store()->reload();
    decoded = TTaskCalendar::Create(nested);
    EXPECT_NE(decoded->GetCalendar(), nullptr);
    EXPECT_EQ(decoded->GetEvent(), nullptr);
    EXPECT_NE(decoded->GetTask(), nullptr);
    decoded->Release();
    nested->Release();
    row->Release();
    holder->Release();
}

TEST_F(CalendarBridgeTest, ClearLeavesTheFilesAndRemoveDeletesThem)
{
    TTaskCalendar* holder = TTaskCalendar::Create();
    holder->SetCalendar(Store()->calendarWithUID(Text("work")));
    holder->SetEvent(Store()->eventWithUID(Text("a"), nullptr));
    holder->SetTask(Store()->taskWithUID(Text("t")));
    holder->Clear();
    EXPECT_EQ(holder->GetEvent(), nullptr);
    EXPECT_EQ(holder->GetTask(), nullptr);
    EXPECT_NE(holder->GetCalendar(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(work_ + "/a.ics") && std::filesystem::exists(work_ + "/t.ics"));

    holder->SetEvent(Store()->eventWithUID(Text("a"), nullptr));
    holder->SetTask(Store()->taskWithUID(Text("t")));
    holder->Remove();
    EXPECT_EQ(holder->GetEvent(), nullptr);
    EXPECT_EQ(holder->GetTask(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(work_ + "/a.ics"));
    EXPECT_FALSE(std::filesystem::exists(work_ + "/t.ics"));
    EXPECT_EQ(Store()->eventWithUID(Text("a"), nullptr), nullptr);
    holder->Release();
}

TEST_F(CalendarBridgeTest, AHolderIsEditableAsItsCalendarIs)
{
    const std::string shared = MakeCalendar("shared", "Shared");
    chmod(shared.c_str(), 0555);
    TTaskCalendar* holder = TTaskCalendar::Create();
    holder->SetCalendar(Store()->calendarWithUID(Text("shared")));
    EXPECT_FALSE(holder->IsEditable());
    holder->SetCalendar(Store()->calendarWithUID(Text("work")));
    EXPECT_TRUE(holder->IsEditable());
    holder->Release();
}

}  // namespace
