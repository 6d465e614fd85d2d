// Saving and removing: what lands in the files, what another reader makes
// of them, what a save leaves alone, and the errors.
#include "CalendarStoreTestSupport.h"
#include <TestPaths.h>

#include <CalendarStore/CalendarStoreState.h>

#include <Support/FileAccess.h>
#include <Support/Process.h>

#include <functional>

namespace {

using WritingTest = CalendarFolderTest;

// Lines "UID|SUMMARY|start|end|other names" of Python's icalendar for a file.
std::string IndependentReading(const std::string& path)
{
    std::string output;
    const int status = Process::Run({"/usr/bin/python3", FixturePath("Calendars/read_ics.py"), path}, &output);
    EXPECT_EQ(status, 0) << path;
    return output;
}

TEST_F(WritingTest, ANewEventGetsAUidAndItsOwnFileThatAnotherReaderReadsAlike)
{
    const std::string folder = MakeCalendar("cal", "Cal");
    struct Case {
        const char* title;
        bool allDay;
        CFAbsoluteTime start, end;
        const char* pythonStart;
        const char* pythonEnd;
        CFAbsoluteTime readStart, readEnd;
    };
    const Case cases[] = {
        {"Dentist; then lunch, maybe", false, Local(2024, 3, 30, 23, 30), Local(2024, 3, 31, 3, 30),
         "2024-03-30T22:30:00Z", "2024-03-31T01:30:00Z", Local(2024, 3, 30, 23, 30), Local(2024, 3, 31, 3, 30)},
        {"Holiday", true, Local(2024, 10, 26, 15), Local(2024, 10, 28, 9), "2024-10-26", "2024-10-29",
         Local(2024, 10, 26), Local(2024, 10, 29) - 1},
        {"The short day", true, Local(2024, 3, 31, 12), Local(2024, 3, 31, 13), "2024-03-31", "2024-04-01",
         Local(2024, 3, 31), Local(2024, 4, 1) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CalEvent* event = CalEvent::event();
        event->setCalendar(Store()->calendarWithUID(Text("cal")));
        event->setTitle(Text(c.title));
        event->setIsAllDay(c.allDay);
        event->setStartDate(Date(c.start));
        event->setEndDate(Date(c.end));
        NSError* error = nullptr;
        ASSERT_TRUE(Store()->saveEvent(event, CalSpanThisEvent, &error)) << error->localizedDescription()->UTF8String();
        ASSERT_NE(event->uid(), nullptr);
        const std::string path = folder + "/" + UTF8(event->uid()) + ".ics";
        ASSERT_TRUE(std::filesystem::is_regular_file(path));
        const std::string line = IndependentReading(path);
        EXPECT_EQ(line.substr(0, line.rfind('|')),
                  UTF8(event->uid()) + "|" + c.title + "|" + c.pythonStart + "|" + c.pythonEnd);
        // A store reading the folders afresh finds the same event.
        CalCalendarStore::resetDefaultCalendarStore();
        CalEvent* read = Store()->eventWithUID(event->uid(), nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(UTF8(read->title()), c.title);
        EXPECT_EQ(read->isAllDay(), c.allDay);
        EXPECT_EQ(read->startDate()->timeIntervalSinceReferenceDate(), c.readStart);
        EXPECT_EQ(read->endDate()->timeIntervalSinceReferenceDate(), c.readEnd);
    }
}

TEST_F(WritingTest, ATitleChangeKeepsWhatTheStoreDoesNotModel)
{
    const std::string folder = MakeCalendar("team", "Team");
    const std::string path = folder + "/planning.ics";
    const std::string original = Fixture("alarm-attendees.ics");
    Write(path, original);
    const std::string before = IndependentReading(path);

    CalEvent* event = Store()->eventWithUID(Text("planning-0042@example.org"), nullptr);
    ASSERT_NE(event, nullptr);
    event->setTitle(Text("Planning, moved to Room 5"));
    event->setLocation(Text("Room 5"));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanThisEvent, nullptr));

    const std::string after = IndependentReading(path);
    EXPECT_EQ(after, "planning-0042@example.org|Planning, moved to Room 5|2024-03-05T08:30:00Z|2024-03-05T10:00:00Z|" +
                         before.substr(before.rfind('|') + 1));
    // Every line but the two changed ones keeps its bytes, folding included.
    const std::string text = Read(path);
    for (const char* kept :
         {"ATTENDEE;CN=Bo Chen;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;X-NUM-GUESTS=0:\r\n mailto:bo@example.org",
          "X-CUSTOM-FLAG;X-SOURCE=import:keep me", "BEGIN:X-VENDOR-DATA\r\nX-VENDOR-KEY:opaque", "TRIGGER:-PT15M",
          "DTSTART;TZID=Europe/Berlin:20240305T093000"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    EXPECT_NE(text.find("SUMMARY;LANGUAGE=en:Planning\\, moved to Room 5"), std::string::npos) << text;
    EXPECT_EQ(text.size(), original.size() + std::string(", moved to Room 5").size() + 1);
}

TEST_F(WritingTest, AMovedEventKeepsItsZoneAndAnUnchangedOneIsNotWritten)
{
    const std::string folder = MakeCalendar("team", "Team");
    const std::string path = folder + "/planning.ics";
    Write(path, Fixture("alarm-attendees.ics"));
    struct stat first;
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    CalEvent* event = Store()->eventWithUID(Text("planning-0042@example.org"), nullptr);
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanAllEvents, nullptr));
    struct stat second;
    ASSERT_EQ(stat(path.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino) << "a save without changes wrote the file";

    // Into summer time: the wall-clock time in Berlin is written, with its TZID.
    event->setStartDate(Date(Local(2024, 4, 2, 9, 30)));
    event->setEndDate(Date(Local(2024, 4, 2, 11)));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanAllEvents, nullptr));
    const std::string text = Read(path);
    EXPECT_NE(text.find("DTSTART;TZID=Europe/Berlin:20240402T093000"), std::string::npos) << text;
    EXPECT_NE(text.find("DTEND;TZID=Europe/Berlin:20240402T110000"), std::string::npos) << text;
    EXPECT_NE(IndependentReading(path).find("|2024-04-02T07:30:00Z|2024-04-02T09:00:00Z|"), std::string::npos);
}

TEST_F(WritingTest, ToDosAreCompletedAndUncompletedInTheirFiles)
{
    const std::string folder = MakeCalendar("todo", "Errands");
    Write(folder + "/milk.ics", Item("VTODO", "UID:milk\r\nSUMMARY:Milk\r\nX-KEEP:1\r\n"));
    CalTask* task = Store()->taskWithUID(Text("milk"));
    task->setIsCompleted(true);
    ASSERT_TRUE(Store()->saveTask(task, nullptr));
    std::string text = Read(folder + "/milk.ics");
    EXPECT_NE(text.find("STATUS:COMPLETED"), std::string::npos);
    EXPECT_NE(text.find("COMPLETED:"), std::string::npos);
    EXPECT_TRUE(Store()->taskWithUID(Text("milk"))->isCompleted());
    task->setIsCompleted(false);
    ASSERT_TRUE(Store()->saveTask(task, nullptr));
    text = Read(folder + "/milk.ics");
    EXPECT_EQ(text.find("COMPLETED:"), std::string::npos) << text;
    EXPECT_NE(text.find("X-KEEP:1"), std::string::npos);
    ASSERT_TRUE(Store()->removeTask(task, nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder + "/milk.ics"));
}

TEST_F(WritingTest, OperationsThatCannotBeDoneAnswerAnErrorAndChangeNothing)
{
    const std::string work = MakeCalendar("work", "Work");
    const std::string shared = MakeCalendar("shared", "Shared");
    Write(work + "/a.ics", Item("VEVENT", "UID:a\r\nSUMMARY:A\r\nDTSTART:20240601T080000Z\r\n"));
    Write(work + "/t.ics", Item("VTODO", "UID:t\r\nSUMMARY:T\r\n"));
    Write(shared + "/s.ics", Item("VEVENT", "UID:s\r\nSUMMARY:S\r\nDTSTART:20240601T080000Z\r\n"));
    chmod(shared.c_str(), 0555);
    CalEvent* a = Store()->eventWithUID(Text("a"), nullptr);
    CalEvent* s = Store()->eventWithUID(Text("s"), nullptr);
    CalCalendar* removedCalendar = Store()->calendarWithUID(Text("work"));
    ASSERT_TRUE(a && s && removedCalendar);

    struct Case {
        const char* name;
        std::function<bool(NSError**)> operation;
        NSInteger code;
    };
    CalEvent* unknown = CalEvent::event();
    const Case cases[] = {
        {"saving into a read-only calendar",
         [&](NSError** e) {
             s->setTitle(Text("changed"));
             return Store()->saveEvent(s, CalSpanThisEvent, e);
         },
         CalCalendarNotEditableError},
        {"removing from a read-only calendar",
         [&](NSError** e) { return Store()->removeEvent(s, CalSpanAllEvents, e); }, CalCalendarNotEditableError},
        {"removing a read-only calendar",
         [&](NSError** e) { return Store()->removeCalendar(Store()->calendarWithUID(Text("shared")), e); },
         CalCalendarNotEditableError},
        {"a calendar whose display name is a link to elsewhere",
         [&](NSError** e) {
             Write(scratch_ + "/elsewhere", "untouched");
             std::filesystem::remove(work + "/displayname");
             std::filesystem::create_symlink(scratch_ + "/elsewhere", work + "/displayname");
             CalCalendar* calendar = Store()->calendarWithUID(Text("work"));
             calendar->setTitle(Text("Written through the link"));
             const bool saved = Store()->saveCalendar(calendar, e);
             std::filesystem::remove(work + "/displayname");
             Write(work + "/displayname", "Work");
             return saved;
         },
         CalFileSystemError},
        {"a new event without a calendar",
         [&](NSError** e) { return Store()->saveEvent(unknown, CalSpanThisEvent, e); }, CalCalendarNotInRepository},
        {"a new event without a start",
         [&](NSError** e) {
             unknown->setCalendar(Store()->calendarWithUID(Text("work")));
             return Store()->saveEvent(unknown, CalSpanThisEvent, e);
         },
         CalDateInvalidError},
        {"a to-do's uid as an event's",
         [&](NSError** e) {
             CalEvent* impostor = Store()->eventWithUID(Text("a"), nullptr);
             CalendarStoreInternal::ItemAccess::SetUid(impostor, Text("t"));
             return Store()->removeEvent(impostor, CalSpanAllEvents, e);
         },
         CalItemNotInRepository},
        {"an event removed meanwhile",
         [&](NSError** e) {
             CalEvent* stale = Store()->eventWithUID(Text("a"), nullptr);
             EXPECT_TRUE(Store()->removeEvent(stale, CalSpanAllEvents, nullptr));
             return Store()->saveEvent(a, CalSpanThisEvent, e);
         },
         CalItemNotInRepository},
        {"a calendar removed meanwhile",
         [&](NSError** e) {
             EXPECT_TRUE(Store()->removeCalendar(Store()->calendarWithUID(Text("work")), nullptr));
             removedCalendar->setTitle(Text("Renamed"));
             return Store()->saveCalendar(removedCalendar, e);
         },
         CalCalendarNotInRepository},
    };
    const std::string sharedText = Read(shared + "/s.ics");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSError* error = nullptr;
        EXPECT_FALSE(c.operation(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->domain()->UTF8String(), CalCalendarStoreErrorDomain);
        EXPECT_FALSE(error->localizedDescription()->UTF8String().empty());
    }
    EXPECT_EQ(Read(shared + "/s.ics"), sharedText);
    EXPECT_EQ(Read(scratch_ + "/elsewhere"), "untouched");
    EXPECT_FALSE(std::filesystem::exists(work)) << "the removed calendar is in the trash";
    EXPECT_EQ(Store()->eventWithUID(Text("unknown"), nullptr), nullptr);
    EXPECT_EQ(Store()->taskWithUID(Text("s")), nullptr);
}

TEST_F(WritingTest, AFileThatCannotBeReadAnyMoreIsNeverWrittenOver)
{
    const std::string folder = MakeCalendar("cal", "Cal");
    Write(folder + "/a.ics", Item("VEVENT", "UID:a\r\nSUMMARY:A\r\nDTSTART:20240601T080000Z\r\n"));
    CalEvent* event = Store()->eventWithUID(Text("a"), nullptr);
    Write(folder + "/a.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\n");  // broken since
    event->setTitle(Text("B"));
    NSError* error = nullptr;
    EXPECT_FALSE(Store()->saveEvent(event, CalSpanThisEvent, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), CalItemFileUnreadableError);
    EXPECT_EQ(Read(folder + "/a.ics"), "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\n");
}

TEST_F(WritingTest, AUidThatLooksLikeAPathNeverLeadsAWriteOutOfItsFolder)
{
    const std::string folder = MakeCalendar("cal", "Cal");
    MakeCalendar("other", "Other");
    Write(folder + "/odd.ics", Item("VEVENT", "UID:../../x\r\nSUMMARY:Odd\r\nDTSTART:20240601T080000Z\r\n"));
    CalEvent* event = Store()->eventWithUID(Text("../../x"), nullptr);
    ASSERT_NE(event, nullptr);
    event->setTitle(Text("Odder"));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanThisEvent, nullptr));
    event->setCalendar(Store()->calendarWithUID(Text("other")));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanThisEvent, nullptr));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_))
        if (entry.is_regular_file())
            files.push_back(entry.path().string().substr(scratch_.size()));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"/brindlet/calendars/cal/displayname", "/brindlet/calendars/other/displayname",
                                        "/brindlet/calendars/other/odd.ics"}));
    EXPECT_NE(Read(root_ + "/other/odd.ics").find("SUMMARY:Odder"), std::string::npos);
}

TEST_F(WritingTest, CalendarsAreFoldersThatAreMadeRetitledAndTrashed)
{
    CalCalendar* calendar = CalCalendar::calendar();
    calendar->setTitle(Text("Home - Errands"));
    calendar->setColor(NSColor::colorWithCalibratedRed(1, 0.5, 0, 1));
    NSError* error = nullptr;
    ASSERT_TRUE(Store()->saveCalendar(calendar, &error));
    ASSERT_NE(calendar->uid(), nullptr);
    const std::string folder = root_ + "/" + UTF8(calendar->uid());
    EXPECT_EQ(Read(folder + "/displayname"), "Home - Errands");
    EXPECT_EQ(Read(folder + "/color"), "#FF8000\n");
    EXPECT_TRUE(Store()->calendarWithUID(calendar->uid())->isEditable());

    calendar->setTitle(Text("Errands"));
    ASSERT_TRUE(Store()->saveCalendar(calendar, nullptr));
    EXPECT_EQ(Read(folder + "/displayname"), "Errands");
    EXPECT_EQ(UTF8(Store()->calendarWithUID(calendar->uid())->title()), "Errands");

    ASSERT_TRUE(Store()->removeCalendar(calendar, nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(scratch_ + "/Trash/files/" + UTF8(calendar->uid()) + "/displayname"));
    EXPECT_EQ(Store()->calendarWithUID(calendar->uid()), nullptr);
}

}  // namespace
