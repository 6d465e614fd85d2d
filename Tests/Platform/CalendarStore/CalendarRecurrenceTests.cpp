// Recurring events: one record per occurrence in a query's window, and
// changes to one occurrence, to the rest of the series or to all of it.
#include "CalendarStoreTestSupport.h"

namespace {

class RecurrenceTest : public CalendarFolderTest {
protected:
    void SetUp() override
    {
        CalendarFolderTest::SetUp();
        folder_ = MakeCalendar("team", "Team");
        Write(folder_ + "/standup.ics", Fixture("weekly.ics"));
    }

    // The starts of the stand-ups in March and April 2024, as Berlin wall-clock "MM-DD HH:MM".
    std::vector<std::string> Starts()
    {
        std::vector<std::string> starts;
        CFArrayRef events = Events(Local(2024, 3, 1), Local(2024, 5, 1));
        CFRef<CFTimeZoneRef> zone(CFTimeZoneCopyDefault());
        for (CFIndex i = 0; i < CFArrayGetCount(events); ++i) {
            const CalEvent* event = EventAt(events, i);
            const CFGregorianDate d =
                CFAbsoluteTimeGetGregorianDate(event->startDate()->timeIntervalSinceReferenceDate(), zone);
            char text[64];
            std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d %s", d.month, d.day, d.hour, d.minute,
                          UTF8(event->title()).c_str());
            starts.push_back(text);
        }
        return starts;
    }

    CalEvent* Occurrence(int month, int day)
    {
        return Store()->eventWithUID(Text("weekly-standup@example.org"), Date(Local(2024, month, day, 10)));
    }

    std::string folder_;
};

const std::vector<std::string> kSeries = {"03-04 10:00 Stand-up", "03-11 10:00 Stand-up", "03-18 10:00 Stand-up",
                                          "03-25 10:00 Stand-up", "04-01 10:00 Stand-up", "04-08 10:00 Stand-up",
                                          "04-15 10:00 Stand-up", "04-22 10:00 Stand-up", "04-29 10:00 Stand-up"};

TEST_F(RecurrenceTest, AWeeklyEventGivesOneOccurrenceAWeekAtTheSameWallClockTime)
{
    // Summer time begins on 31 March: the occurrences stay at 10:00 in Berlin.
    EXPECT_EQ(Starts(), kSeries);
    CFArrayRef events = Events(Local(2024, 3, 1), Local(2024, 5, 1));
    const CalEvent* first = EventAt(events, 0);
    const CalEvent* fifth = EventAt(events, 4);
    EXPECT_EQ(fifth->startDate()->timeIntervalSinceReferenceDate() -
                  first->startDate()->timeIntervalSinceReferenceDate(),
              28 * 86400 - 3600);
    EXPECT_EQ(fifth->endDate()->timeIntervalSinceReferenceDate() - fifth->startDate()->timeIntervalSinceReferenceDate(),
              900);
    EXPECT_EQ(fifth->occurrence()->timeIntervalSinceReferenceDate(), Local(2024, 4, 1, 10));
    EXPECT_TRUE(fifth->isRecurring());
    // A window of one day holds one occurrence.
    EXPECT_EQ(CFArrayGetCount(Events(Local(2024, 4, 8), Local(2024, 4, 9))), 1);
    EXPECT_EQ(Occurrence(4, 9), nullptr) << "no occurrence on a Tuesday";
}

TEST_F(RecurrenceTest, ChangingOneOccurrenceLeavesTheOthers)
{
    CalEvent* event = Occurrence(3, 18);
    ASSERT_NE(event, nullptr);
    event->setTitle(Text("Stand-up with guests"));
    event->setStartDate(Date(Local(2024, 3, 18, 11)));
    event->setEndDate(Date(Local(2024, 3, 18, 11, 30)));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanThisEvent, nullptr));
    std::vector<std::string> expected = kSeries;
    expected[2] = "03-18 11:00 Stand-up with guests";
    EXPECT_EQ(Starts(), expected);
    const std::string text = Read(folder_ + "/standup.ics");
    EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Berlin:20240318T100000"), std::string::npos) << text;
    // Changed again, the exception itself changes.
    event = Occurrence(3, 18);
    event->setTitle(Text("Stand-up, guests"));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanThisEvent, nullptr));
    expected[2] = "03-18 11:00 Stand-up, guests";
    EXPECT_EQ(Starts(), expected);
    EXPECT_EQ(Read(folder_ + "/standup.ics").find("RECURRENCE-ID"),
              Read(folder_ + "/standup.ics").rfind("RECURRENCE-ID"));
}

TEST_F(RecurrenceTest, RemovingOneOccurrenceHidesThatOneOnly)
{
    ASSERT_TRUE(Store()->removeEvent(Occurrence(4, 1), CalSpanThisEvent, nullptr));
    std::vector<std::string> expected = kSeries;
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(Starts(), expected);
    EXPECT_NE(Read(folder_ + "/standup.ics").find("EXDATE;TZID=Europe/Berlin:20240401T100000"), std::string::npos);
    // From the store read afresh too.
    CalCalendarStore::resetDefaultCalendarStore();
    EXPECT_EQ(Starts(), expected);
}

TEST_F(RecurrenceTest, TheRestOfASeriesAndAllOfItChangeTogether)
{
    // Moving every occurrence by an hour, through any one of them.
    CalEvent* event = Occurrence(3, 11);
    event->setStartDate(Date(Local(2024, 3, 11, 9)));
    event->setEndDate(Date(Local(2024, 3, 11, 9, 15)));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanAllEvents, nullptr));
    std::vector<std::string> expected = kSeries;
    for (std::string& start : expected)
        start.replace(6, 2, "09");
    EXPECT_EQ(Starts(), expected);

    // Retitling from 8 April on: a series of its own from there.
    event = Store()->eventWithUID(Text("weekly-standup@example.org"), Date(Local(2024, 4, 8, 9)));
    ASSERT_NE(event, nullptr);
    event->setTitle(Text("Sync"));
    ASSERT_TRUE(Store()->saveEvent(event, CalSpanFutureEvents, nullptr));
    for (size_t i = 5; i < expected.size(); ++i)
        expected[i].replace(12, std::string::npos, "Sync");
    EXPECT_EQ(Starts(), expected);

    // Removing from 22 April on ends the new series there.
    CFArrayRef events = Events(Local(2024, 4, 22), Local(2024, 4, 23));
    ASSERT_EQ(CFArrayGetCount(events), 1);
    ASSERT_TRUE(Store()->removeEvent(EventAt(events, 0), CalSpanFutureEvents, nullptr));
    expected.resize(7);
    EXPECT_EQ(Starts(), expected);
}

TEST_F(RecurrenceTest, RulesGiveTheirOccurrences)
{
    struct Case {
        const char* name;
        const char* start;
        const char* rule;
        std::vector<std::string> expected;  // Berlin wall-clock "MM-DD HH:MM"
    };
    const Case cases[] = {
        {"every other day until an instant",
         "DTSTART;TZID=Europe/Berlin:20240325T100000",
         "FREQ=DAILY;INTERVAL=2;UNTIL=20240331T080000Z",
         {"03-25 10:00", "03-27 10:00", "03-29 10:00", "03-31 10:00"}},
        {"weekly, counted",
         "DTSTART;TZID=Europe/Berlin:20240325T100000",
         "FREQ=WEEKLY;COUNT=3",
         {"03-25 10:00", "04-01 10:00", "04-08 10:00"}},
        {"weekly on two days",
         "DTSTART;TZID=Europe/Berlin:20240325T100000",
         "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4",
         {"03-25 10:00", "03-27 10:00", "04-01 10:00", "04-03 10:00"}},
        {"daily all day until a date",
         "DTSTART;VALUE=DATE:20240325",
         "FREQ=DAILY;UNTIL=20240327",
         {"03-25 00:00", "03-26 00:00", "03-27 00:00"}},
        {"monthly on the last day",
         "DTSTART;TZID=Europe/Berlin:20240131T090000",
         "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=4",
         {"03-31 09:00", "04-30 09:00"}},
    };
    CFRef<CFTimeZoneRef> zone(CFTimeZoneCopyDefault());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uid = "rule-" + std::to_string(n++);
        Write(folder_ + "/" + uid + ".ics",
              Item("VEVENT", "UID:" + uid + "\r\n" + c.start + "\r\nRRULE:" + c.rule + "\r\n"));
        Store()->reload();
        std::vector<std::string> starts;
        CFArrayRef events = Events(Local(2024, 3, 1), Local(2024, 5, 1));
        for (CFIndex i = 0; i < CFArrayGetCount(events); ++i) {
            const CalEvent* event = EventAt(events, i);
            if (UTF8(event->uid()) != uid)
                continue;
            const CFGregorianDate d =
                CFAbsoluteTimeGetGregorianDate(event->startDate()->timeIntervalSinceReferenceDate(), zone);
            char text[32];
            std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", d.month, d.day, d.hour, d.minute);
            starts.push_back(text);
        }
        EXPECT_EQ(starts, c.expected);
    }
}

}  // namespace
