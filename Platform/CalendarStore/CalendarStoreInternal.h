// What the calendar store's source files share: the values read from one
// item file, the time zones of its times, the store's picture of its
// folders, and the text-level editor that writes items back.
#pragma once

#include "CalCalendarItem.h"
#include "CalCalendarStore.h"

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFTimeZone.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct icalcomponent_impl;
struct icaltimetype;
struct _icaltimezone;

namespace CalendarStoreInternal {

// Hands one release of a record (or a list of them) to the innermost
// autorelease pool, as the platform's store answers autoreleased records;
// answers the value.
CFTypeRef Autorelease(CFTypeRef value);

// The most of one item file ever read: an event with a long history of
// exceptions stays far below it.
inline constexpr size_t kItemFileLimit = size_t(4) << 20;
// The most of a calendar's "displayname" or "color" file.
inline constexpr size_t kMetadataLimit = size_t(4) << 10;
// The most occurrences one recurring event gives one query, and the most
// steps its rule is followed to find them: a rule that repeats every
// second from long ago must not hold the main loop.
inline constexpr size_t kOccurrenceLimit = 5000;
inline constexpr size_t kRecurrenceStepLimit = 200000;

// How an item's wall-clock times map to instants: a named zone of the
// system's time-zone database, a zone the file defines itself (VTIMEZONE
// with a TZID the database does not know), UTC, or floating (the user's
// zone). Dates (all-day values) always fall in the user's zone.
struct Zone {
    enum Kind { Floating, Utc, Named, Defined };
    Kind kind = Floating;
    std::string tzid;                               // as the file writes it, for writing back
    std::shared_ptr<const CFTimeZoneObject> named;  // Named
    std::shared_ptr<_icaltimezone> defined;         // Defined
    std::shared_ptr<icalcomponent_impl> definedIn;  // keeps `defined` alive
};

// A time as a file gives it.
struct FileTime {
    bool set = false;
    bool isDate = false;
    CFAbsoluteTime at = 0;
    Zone zone;
};

// The modelled values of one event or one exception of a series.
struct EventValues {
    CFRef<CFStringRef> title, location, notes;
    CFRef<CFURLRef> url;
    bool hasStart = false, hasEnd = false, allDay = false;
    CFAbsoluteTime start = 0, end = 0;
};

// A recurring event's series: the rules, the dates added and taken out,
// and the exceptions by the occurrence they replace.
struct Series {
    std::vector<std::string> rules;                    // RRULE values
    std::vector<CFAbsoluteTime> addedDates;            // RDATE
    std::set<CFAbsoluteTime> excludedDates;            // EXDATE
    std::map<CFAbsoluteTime, EventValues> exceptions;  // by RECURRENCE-ID
    FileTime firstStart;                               // the master's DTSTART
    CFTimeInterval duration = 0;                       // end - start of the master
    long allDayDays = 0;                               // for all-day series: days - 1 from start to end

    // The starts of the last window asked about: following a rule costs
    // far more than anything else in a query, and a card asks for the same
    // window again at every change. Valid for the user's zone it was made in.
    struct Cache {
        bool valid = false;
        CFAbsoluteTime from = 0, to = 0;
        CFTimeZoneRef userZone = nullptr;
        std::vector<CFAbsoluteTime> starts;
    };
    mutable Cache cache;
};

// Everything the store keeps of one item file.
struct ItemSnapshot {
    std::string fileName;
    bool isTask = false;
    CFRef<CFStringRef> uid;
    EventValues values;  // title, notes and url for to-dos too
    bool completed = false, hasCompletedDate = false;
    CFAbsoluteTime completedDate = 0;
    std::shared_ptr<Series> series;  // events that repeat
};

// What identifies the version of a file on disk without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    long long modifiedNs = 0, changedNs = 0;
    off_t size = -1;
    bool operator==(const FileStamp&) const = default;
};
bool StampOf(const std::string& path, FileStamp* stamp);  // lstat; false when gone
uint64_t HashBytes(std::string_view bytes);

// Reads one item file's text. False, with a reason for the warning line
// ("it is not an iCalendar file"), when it holds no event or to-do with a
// UID.
bool ReadItemText(const std::string& text, ItemSnapshot* item, std::string* reason);

// The events and to-dos of an item file's text, in the order they stand
// in it: which item each belongs to, the occurrence an exception replaces,
// and the form of its start (its zone, or a date).
struct ComponentInfo {
    bool isTask = false;
    std::string uid;
    bool isException = false;
    CFAbsoluteTime recurrence = 0;
    FileTime start;
};
bool DescribeComponents(const std::string& text, std::vector<ComponentInfo>* components);

// Instants of wall-clock times and back.
CFAbsoluteTime InstantOf(const icaltimetype& time, const Zone& zone);
icaltimetype WallTimeOf(CFAbsoluteTime at, const Zone& zone, bool isDate);
// Midnight starting the day of `at` in the user's zone, and the day's
// number of days from that midnight to another's.
CFAbsoluteTime LocalMidnight(CFAbsoluteTime at);
CFAbsoluteTime AddLocalDays(CFAbsoluteTime midnight, long days);
CFTimeZoneRef UserZone();  // borrowed, the default zone now

// The occurrences of a series that overlap [start, end): each its own
// values (an exception's where one replaces it) and the start the rule gave it.
struct Occurrence {
    CFAbsoluteTime occurrence;
    const EventValues* exception;  // nil: the master's values moved to it
    CFAbsoluteTime start, end;
};
std::vector<Occurrence> ExpandSeries(const ItemSnapshot& item, CFAbsoluteTime start, CFAbsoluteTime end);
// The occurrence of the series at or nearest after `at` that the rule
// gives (not excluded); false when there is none.
bool SeriesHasOccurrence(const ItemSnapshot& item, CFAbsoluteTime occurrence);

// ---- the text of an item file, as lines and components ----
//
// Only what is changed is rewritten: every other line keeps its bytes
// (its folding too), so values, parameters, properties and components the
// store does not model travel through a save as they were.
struct TextComponent {
    std::string name;  // "VEVENT"
    std::string beginLine, endLine;
    struct Entry {
        std::string raw;   // the line as read (folded), without its line break; empty for a component
        std::string name;  // the property's name, upper case
        std::unique_ptr<TextComponent> component;
    };
    std::vector<Entry> entries;

    // The first property of that name; nil when none.
    const Entry* Find(std::string_view property) const;
    // Replaces the properties of that name by one line (added before the
    // first component inside, or at the end); an empty line removes them.
    void Set(std::string_view property, const std::string& line);
    void Add(std::string_view property, const std::string& line);
    void Remove(std::string_view property);
    std::unique_ptr<TextComponent> Clone() const;
};
// Nil when the text does not nest as components do.
std::unique_ptr<TextComponent> ParseText(std::string_view text);
std::string WriteText(const TextComponent& root);

// A property's parameters and value, from its line (unfolded).
struct PropertyLine {
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;  // names upper case, values unquoted
    std::string value;
};
bool ParseLine(const std::string& raw, PropertyLine* line);
// Builds a folded content line.
std::string MakeLine(const PropertyLine& line);
// TEXT values.
std::string EscapeText(std::string_view text);

}  // namespace CalendarStoreInternal
