// Reading calendar folders: what a calendar and an item file become, and
// which files are refused.
#include "CalendarStoreTestSupport.h"

#include <Support/Diagnostics.h>

#include <cmath>

namespace {

using ReadingTest = CalendarFolderTest;

TEST_F(ReadingTest, CalendarsTakeTitleColourAndEditabilityFromTheirFolders)
{
    struct Case {
        const char* uid;
        const char* displayname;  // nullptr: no file
        const char* color;
        mode_t mode;
        const char* title;
        bool hasColor;
        float red, alpha;
        bool editable;
    };
    const Case cases[] = {
        {"a-work", "Work\n", "#FF8000", 0755, "Work", true, 1.0f, 1.0f, true},
        {"b-home", "Home", "#00000080\n", 0755, "Home", true, 0.0f, 128 / 255.0f, true},
        {"c-plain", nullptr, "orange", 0755, "c-plain", false, 0, 1, true},
        {"d-shared", "Shared", "#12345", 0555, "Shared", false, 0, 1, false},
    };
    for (const Case& c : cases) {
        const std::string folder = MakeCalendar(c.uid, c.displayname ? c.displayname : "", c.color);
        chmod(folder.c_str(), c.mode);
    }
    CFArrayRef calendars = Store()->calendars();
    ASSERT_EQ(CFArrayGetCount(calendars), CFIndex(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const CalCalendar* calendar = Store()->calendarWithUID(Text(c.uid));
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(UTF8(calendar->uid()), c.uid);
        EXPECT_EQ(UTF8(calendar->title()), c.title);
        EXPECT_EQ(calendar->color() != nullptr, c.hasColor);
        if (c.hasColor) {
            EXPECT_FLOAT_EQ(calendar->color()->redComponent(), c.red);
            EXPECT_FLOAT_EQ(calendar->color()->alphaComponent(), c.alpha);
        }
        EXPECT_EQ(calendar->isEditable(), c.editable);
    }
    // The store's order: by title.
    EXPECT_EQ(UTF8(CalCalendarFromRef(CFArrayGetValueAtIndex(calendars, 0))->title()), "c-plain");
    EXPECT_EQ(UTF8(CalCalendarFromRef(CFArrayGetValueAtIndex(calendars, 3))->title()), "Work");
    EXPECT_EQ(Store()->calendarWithUID(Text("unknown")), nullptr);
}

TEST_F(ReadingTest, AnEventTakesItsValuesFromTheFile)
{
    struct Case {
        const char* name;
        std::string lines;
        const char* title;
        CFAbsoluteTime start, end;
        bool allDay;
        const char* location;
        const char* notes;
        const char* url;
    };
    const Case cases[] = {
        {"timed, in its own zone",
         "DTSTART;TZID=America/New_York:20240601T090000\r\nDTEND;TZID=America/"
         "New_York:20240601T100000\r\nSUMMARY:Call\r\n",
         "Call", Local(2024, 6, 1, 15), Local(2024, 6, 1, 16), false, "(nil)", "(nil)", ""},
        {"UTC, with a duration",
         "DTSTART:20240601T080000Z\r\nDURATION:PT90M\r\nSUMMARY:Run\r\nLOCATION:Park\\, north gate\r\n", "Run",
         Local(2024, 6, 1, 10), Local(2024, 6, 1, 11, 30), false, "Park, north gate", "(nil)", ""},
        {"floating, in the user's zone", "DTSTART:20240601T090000\r\nSUMMARY:Read\r\nDESCRIPTION:Two\\nlines\r\n",
         "Read", Local(2024, 6, 1, 9), Local(2024, 6, 1, 9), false, "(nil)", "Two\nlines", ""},
        {"all day, one day",
         "DTSTART;VALUE=DATE:20240601\r\nDTEND;VALUE=DATE:20240602\r\nSUMMARY:Fair\r\nURL:https://example.org/fair\r\n",
         "Fair", Local(2024, 6, 1), Local(2024, 6, 2) - 1, true, "(nil)", "(nil)", "https://example.org/fair"},
        {"all day, three days by duration", "DTSTART;VALUE=DATE:20240601\r\nDURATION:P3D\r\n", "", Local(2024, 6, 1),
         Local(2024, 6, 4) - 1, true, "(nil)", "(nil)", ""},
        {"all day on the day summer time begins",
         "DTSTART;VALUE=DATE:20240331\r\nDTEND;VALUE=DATE:20240401\r\nSUMMARY:Short day\r\n", "Short day",
         Local(2024, 3, 31), Local(2024, 4, 1) - 1, true, "(nil)", "(nil)", ""},
        {"timed across the change to summer time",
         "DTSTART;TZID=Europe/Berlin:20240330T120000\r\nDTEND;TZID=Europe/"
         "Berlin:20240331T120000\r\nSUMMARY:Overnight\r\n",
         "Overnight", Local(2024, 3, 30, 12), Local(2024, 3, 31, 12), false, "(nil)", "(nil)", ""},
        {"a time that the change to summer time skips",
         "DTSTART;TZID=Europe/Berlin:20240331T023000\r\nDTEND;TZID=Europe/Berlin:20240331T033000\r\n", "",
         Local(2024, 3, 31, 2, 30), Local(2024, 3, 31, 3, 30), false, "(nil)", "(nil)", ""},
        {"a time that the change back repeats, in another zone's file",
         "DTSTART;TZID=/mozilla.org/20050126_1/Europe/Berlin:20241027T023000\r\nDURATION:PT2H\r\n", "",
         Local(2024, 10, 27, 2, 30), Local(2024, 10, 27, 2, 30) + 7200, false, "(nil)", "(nil)", ""},
        {"a zone the file defines itself",
         "DTSTART;TZID=Custom Two:20240601T090000\r\nDTEND;TZID=Custom Two:20240601T093000\r\nSUMMARY:Far\r\n", "Far",
         Local(2024, 6, 1, 6), Local(2024, 6, 1, 6, 30), false, "(nil)", "(nil)", ""},
    };
    const std::string folder = MakeCalendar("cal", "Cal");
    int n = 0;
    for (const Case& c : cases) {
        std::string text = Item("VEVENT", "UID:event-" + std::to_string(n) + "\r\n" + c.lines);
        if (std::string(c.name) == "a zone the file defines itself")
            text.insert(text.find("BEGIN:VEVENT"),
                        "BEGIN:VTIMEZONE\r\nTZID:Custom Two\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                        "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n");
        Write(folder + "/item-" + std::to_string(n++) + ".ics", text);
    }
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalEvent* event = Store()->eventWithUID(Text("event-" + std::to_string(n++)), nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(UTF8(event->title()), c.title);
        EXPECT_EQ(event->startDate()->timeIntervalSinceReferenceDate(), c.start);
        EXPECT_EQ(event->endDate()->timeIntervalSinceReferenceDate(), c.end);
        EXPECT_EQ(event->isAllDay(), c.allDay);
        EXPECT_EQ(UTF8(event->location()), c.location);
        EXPECT_EQ(UTF8(event->notes()), c.notes);
        EXPECT_EQ(event->url() ? UTF8(CFURLGetString(event->url())) : "", c.url);
        EXPECT_EQ(UTF8(event->calendar()->uid()), "cal");
    }
}

TEST_F(ReadingTest, ToDosKeepTheirCompletionAndAreNoEvents)
{
    const std::string folder = MakeCalendar("todo", "Errands");
    Write(folder + "/a.ics", Item("VTODO", "UID:milk\r\nSUMMARY:Milk\r\nSTATUS:NEEDS-ACTION\r\n"));
    Write(folder + "/b.ics",
          Item("VTODO", "UID:bread\r\nSUMMARY:Bread\r\nSTATUS:COMPLETED\r\nCOMPLETED:20240601T100000Z\r\n"));
    CalTask* milk = Store()->taskWithUID(Text("milk"));
    CalTask* bread = Store()->taskWithUID(Text("bread"));
    ASSERT_TRUE(milk && bread);
    EXPECT_FALSE(milk->isCompleted());
    EXPECT_EQ(milk->completedDate(), nullptr);
    EXPECT_TRUE(bread->isCompleted());
    EXPECT_EQ(bread->completedDate()->timeIntervalSinceReferenceDate(), Local(2024, 6, 1, 12));
    EXPECT_EQ(Store()->eventWithUID(Text("milk"), nullptr), nullptr);
    CFArrayRef tasks = Store()->tasksWithPredicate(CalCalendarStore::taskPredicateWithCalendars(nullptr));
    ASSERT_EQ(CFArrayGetCount(tasks), 2);
    EXPECT_EQ(UTF8(CalTaskFromRef(CFArrayGetValueAtIndex(tasks, 0))->title()), "Bread");
}

TEST_F(ReadingTest, FilesThatAreNoItemsAreSkippedWithOneLineEach)
{
    const std::string folder = MakeCalendar("cal", "Cal");
    Write(folder + "/good.ics", Item("VEVENT", "UID:good\r\nDTSTART:20240601T080000Z\r\n"));
    Write(folder + "/garbage.ics", "this is no calendar\n");
    Write(folder + "/no-uid.ics", Item("VEVENT", "DTSTART:20240601T080000Z\r\n"));
    Write(folder + "/large.ics", std::string(5 << 20, 'x'));
    std::filesystem::create_directory(folder + "/folder.ics");
    std::filesystem::create_symlink(folder + "/good.ics", folder + "/link.ics");
    Write(folder + "/notes.txt", "not an item");
    Diagnostics::Capture capture;
    Store();
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(lines.size(), 5u) << capture.Text();
    for (const char* name : {"garbage.ics", "no-uid.ics", "large.ics", "folder.ics", "link.ics"})
        EXPECT_NE(capture.Text().find(name), std::string::npos) << name;
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Warning: The calendar item ", 0), 0u) << line;
    EXPECT_NE(Store()->eventWithUID(Text("good"), nullptr), nullptr);
    EXPECT_EQ(CFArrayGetCount(Events(Local(2024, 1, 1), Local(2025, 1, 1))), 1);
}

}  // namespace
