// Saving and removing: calendars are folders, items files. An item is
// written back to the file it came from: the file is read again, and only
// the lines of the values that changed are replaced, so that whatever the
// store does not model (alarms, attendees, unknown properties and
// components, other occurrences' exceptions) stays as it was.
#include "CalendarStoreState.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CFUUID.h>
#include <CoreServices/Files.h>
#include <CoreServices/Folders.h>
#include <Support/FileAccess.h>

#include <libical/ical.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace CalendarStoreInternal;

namespace {

bool Fail(NSError** error, NSInteger code, const std::string& text)
{
    if (error)
        *error = NSError::errorWithDomain(CalCalendarStoreErrorDomain, code, text);
    return false;
}

std::string Quoted(CFStringRef text)
{
    return "\u201C" + FileAccess::ForMessage(text ? CFStringToUTF8(text) : std::string(), 80) + "\u201D";
}

std::string NewUID()
{
    CFRef<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
    CFRef<CFStringRef> text(CFUUIDCreateString(nullptr, uuid));
    return CFStringToUTF8(text);
}

bool WriteFile(const std::string& path, const std::string& text, NSError** error)
{
    const int status = FileAccess::WriteAtomically(path, text.data(), text.size());
    if (status != 0)
        return Fail(error, CalFileSystemError,
                    "The calendar file " + FileAccess::ForMessage(path) +
                        " could not be written: " + std::strerror(status) + ".");
    return true;
}

std::string TextOf(CFStringRef text)
{
    return text ? CFStringToUTF8(text) : std::string();
}

bool SameText(CFStringRef a, CFStringRef b)
{
    return TextOf(a) == TextOf(b);
}

std::string URLText(CFURLRef url)
{
    return url ? TextOf(CFURLGetString(url)) : std::string();
}

std::string Digits(int value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

std::string FormatTime(const icaltimetype& t, bool utc)
{
    std::string text = Digits(t.year, 4) + Digits(t.month, 2) + Digits(t.day, 2);
    if (!t.is_date)
        text += "T" + Digits(t.hour, 2) + Digits(t.minute, 2) + Digits(t.second, 2) + (utc ? "Z" : "");
    return text;
}

// A line for a time property: a date, or a time in `zone` (its TZID kept),
// keeping the other parameters of `previous`.
std::string TimeLine(std::string_view name, CFAbsoluteTime at, bool isDate, const Zone& zone,
                     const TextComponent::Entry* previous)
{
    PropertyLine line;
    if (previous)
        ParseLine(previous->raw, &line);
    line.name = std::string(name);
    std::erase_if(line.parameters, [](const auto& p) { return p.first == "VALUE" || p.first == "TZID"; });
    if (isDate) {
        line.parameters.emplace_back("VALUE", "DATE");
        line.value = FormatTime(WallTimeOf(at, zone, true), false);
    } else {
        if ((zone.kind == Zone::Named || zone.kind == Zone::Defined) && !zone.tzid.empty())
            line.parameters.emplace_back("TZID", zone.tzid);
        line.value = FormatTime(WallTimeOf(at, zone, false), zone.kind == Zone::Utc);
    }
    return MakeLine(line);
}

std::string TextLine(std::string_view name, const std::string& text, const TextComponent::Entry* previous,
                     bool escape = true)
{
    PropertyLine line;
    if (previous)
        ParseLine(previous->raw, &line);
    line.name = std::string(name);
    line.value = escape ? EscapeText(text) : text;
    return MakeLine(line);
}

Zone UtcZone()
{
    Zone zone;
    zone.kind = Zone::Utc;
    return zone;
}

std::string Now()
{
    return FormatTime(WallTimeOf(CFAbsoluteTimeGetCurrent(), UtcZone(), false), true);
}

// What a record says of an event.
struct Wanted {
    CFStringRef title, location, notes;
    std::string url;
    bool hasStart, allDay;
    CFAbsoluteTime start, end;
};

Wanted WantedOf(const CalEvent* event)
{
    Wanted w{event->title(),           event->location(),           event->notes(),
             URLText(event->url()),    ItemAccess::HasStart(event), event->isAllDay(),
             ItemAccess::Start(event), ItemAccess::End(event)};
    if (!ItemAccess::HasEnd(event) || w.end < w.start)
        w.end = w.start;
    if (w.allDay) {
        // All day: from local midnight to the last second of the last day.
        // (Days are not all 86,400 seconds long: the day of the end is found
        // by its midnight, never by adding seconds.)
        w.start = LocalMidnight(w.start);
        w.end = AddLocalDays(LocalMidnight(std::max(w.end, w.start)), 1) - 1;
    }
    return w;
}

// Writes the values that differ from `base` into `component`; the form of
// its times follows `form` (the zone of its start as it was). Answers
// whether anything changed.
bool ApplyEvent(TextComponent& component, const EventValues& base, const Wanted& w, const FileTime& form)
{
    bool changed = false;
    const std::pair<const char*, std::pair<CFStringRef, CFStringRef>> texts[] = {
        {"SUMMARY", {base.title, w.title}},
        {"LOCATION", {base.location, w.location}},
        {"DESCRIPTION", {base.notes, w.notes}}};
    for (const auto& [name, values] : texts) {
        if (SameText(values.first, values.second))
            continue;
        changed = true;
        const std::string text = TextOf(values.second);
        component.Set(name, text.empty() && std::strcmp(name, "SUMMARY") != 0
                                ? std::string()
                                : TextLine(name, text, component.Find(name)));
    }
    if (URLText(base.url) != w.url) {
        changed = true;
        component.Set("URL", w.url.empty() ? std::string() : TextLine("URL", w.url, component.Find("URL"), false));
    }
    const bool timesDiffer = base.hasStart != w.hasStart || base.allDay != w.allDay ||
                             std::fabs(base.start - w.start) >= 1 || std::fabs(base.end - w.end) >= 1;
    if (w.hasStart && timesDiffer) {
        changed = true;
        const Zone zone = form.set && !form.isDate ? form.zone : UtcZone();
        component.Set("DTSTART", TimeLine("DTSTART", w.start, w.allDay, zone, component.Find("DTSTART")));
        const bool byDuration = component.Find("DURATION") && !component.Find("DTEND");
        if (w.allDay) {
            const long days = std::max(1L, std::lround((AddLocalDays(LocalMidnight(w.end), 1) - w.start) / 86400.0));
            if (byDuration)
                component.Set("DURATION", "DURATION:P" + std::to_string(days) + "D");
            else
                component.Set("DTEND",
                              TimeLine("DTEND", AddLocalDays(w.start, days), true, zone, component.Find("DTEND")));
        } else if (byDuration) {
            component.Set("DURATION", "DURATION:PT" + std::to_string(std::llround(w.end - w.start)) + "S");
        } else {
            component.Set("DTEND", TimeLine("DTEND", w.end, false, zone, component.Find("DTEND")));
        }
    }
    return changed;
}

// The text of a new item: a calendar holding one event or to-do.
std::unique_ptr<TextComponent> NewItemText(const char* kind, const std::string& uid)
{
    const std::string text =
        std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brindlet//Calendar store//EN\r\n") + "BEGIN:" + kind +
        "\r\nUID:" + uid + "\r\nDTSTAMP:" + Now() + "\r\nEND:" + kind + "\r\nEND:VCALENDAR\r\n";
    return ParseText(text);
}

// The item components of a file's text, in order (the same order libical gives).
std::vector<TextComponent*> ItemComponents(TextComponent& root)
{
    std::vector<TextComponent*> items;
    if (root.name == "VEVENT" || root.name == "VTODO") {
        items.push_back(&root);
        return items;
    }
    for (auto& entry : root.entries)
        if (entry.component && (entry.component->name == "VEVENT" || entry.component->name == "VTODO"))
            items.push_back(entry.component.get());
    return items;
}

void RemoveComponent(TextComponent& root, const TextComponent* component)
{
    std::erase_if(root.entries, [&](const TextComponent::Entry& e) { return e.component.get() == component; });
}

void InsertAfter(TextComponent& root, const TextComponent* after, std::unique_ptr<TextComponent> component)
{
    auto it = std::find_if(root.entries.begin(), root.entries.end(),
                           [&](const TextComponent::Entry& e) { return e.component.get() == after; });
    if (it != root.entries.end())
        ++it;
    root.entries.insert(it, TextComponent::Entry{std::string(), std::string(), std::move(component)});
}

// A stored item as it is on disk now, with its text as components.
struct Opened {
    CalendarFolder* folder = nullptr;
    std::string file, path, text;
    ItemSnapshot item;
    std::vector<ComponentInfo> infos;
    std::unique_ptr<TextComponent> root;
    std::vector<TextComponent*> components;
    size_t master = 0;
};

// Ends every rule of the series before `occurrence`; drops the exceptions
// from there on.
void EndSeriesBefore(Opened& o, CFAbsoluteTime occurrence)
{
    TextComponent& master = *o.components[o.master];
    const FileTime& form = o.infos[o.master].start;
    std::vector<std::string> rules;
    for (const auto& entry : master.entries) {
        PropertyLine line;
        if (entry.component || entry.name != "RRULE" || !ParseLine(entry.raw, &line))
            continue;
        std::string rebuilt;
        size_t from = 0;
        while (from <= line.value.size()) {
            size_t end = line.value.find(';', from);
            if (end == std::string::npos)
                end = line.value.size();
            const std::string part = line.value.substr(from, end - from);
            const std::string key = part.substr(0, part.find('='));
            if (!part.empty() && key != "COUNT" && key != "UNTIL")
                rebuilt += (rebuilt.empty() ? "" : ";") + part;
            from = end + 1;
        }
        const std::string until = form.isDate
                                      ? FormatTime(WallTimeOf(AddLocalDays(occurrence, -1), form.zone, true), false)
                                      : FormatTime(WallTimeOf(occurrence - 1, UtcZone(), false), true);
        line.value = rebuilt + ";UNTIL=" + until;
        rules.push_back(MakeLine(line));
    }
    master.Remove("RRULE");
    for (const std::string& rule : rules)
        master.Add("RRULE", rule);
    for (size_t i = 0; i < o.components.size(); ++i)
        if (o.infos[i].isException && o.infos[i].uid == o.infos[o.master].uid && o.infos[i].recurrence >= occurrence)
            RemoveComponent(*o.root, o.components[i]);
}

}  // namespace

// ---- the store's side ----

namespace {

bool OpenItem(CalCalendarStore::State& state, CFStringRef uid, bool isTask, Opened* o, NSError** error)
{
    const auto* where = uid ? state.Find(uid) : nullptr;
    if (where == nullptr)
        return Fail(error, CalItemNotInRepository, "The item " + Quoted(uid) + " is not in the calendar store.");
    o->folder = state.folders.at(where->first).get();
    o->file = where->second;
    const ItemSnapshot* known = o->folder->files.at(o->file).item.get();
    if (known == nullptr || known->isTask != isTask)
        return Fail(error, CalItemNotInRepository, "The item " + Quoted(uid) + " is not in the calendar store.");
    o->path = state.PathOf(*o->folder) + "/" + o->file;
    std::string reason;
    const int status = FileAccess::ReadRegularFile(o->path, kItemFileLimit, &o->text, false);
    if (status != 0 || !ReadItemText(o->text, &o->item, &reason) || !CFEqual(o->item.uid, uid) ||
        !DescribeComponents(o->text, &o->infos) || !(o->root = ParseText(o->text)))
        return Fail(error, CalItemFileUnreadableError,
                    "The calendar file " + FileAccess::ForMessage(o->path) +
                        " cannot be read, so it is left as it is.");
    o->components = ItemComponents(*o->root);
    if (o->components.size() != o->infos.size())
        return Fail(error, CalItemFileUnreadableError,
                    "The calendar file " + FileAccess::ForMessage(o->path) +
                        " cannot be read, so it is left as it is.");
    const std::string uidText = CFStringToUTF8(uid);
    for (o->master = 0; o->master < o->infos.size(); ++o->master)
        if (!o->infos[o->master].isException && o->infos[o->master].uid == uidText)
            break;
    if (o->master == o->infos.size())
        return Fail(error, CalItemNotInRepository, "The item " + Quoted(uid) + " is not in the calendar store.");
    return true;
}

bool CheckEditable(const CalendarFolder* folder, CalCalendar* record, NSError** error)
{
    if (folder == nullptr)
        return Fail(error, CalCalendarNotInRepository,
                    "The calendar " + Quoted(record ? record->title() : nullptr) + " is not in the calendar store.");
    if (!folder->editable)
        return Fail(error, CalCalendarNotEditableError, "The calendar " + Quoted(folder->title) + " is read-only.");
    return true;
}

// Writes `text` as the item's file and takes it into the store's picture.
// Whether the calendar's folder is still the real folder the store read
// (not a link put in its place since): nothing is written outside it.
bool StillItsFolder(CalCalendarStore::State& state, const CalendarFolder& folder, NSError** error)
{
    struct stat info;
    if (lstat(state.PathOf(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_ino != folder.inode ||
        info.st_dev != folder.device)
        return Fail(error, CalCalendarNotInRepository,
                    "The calendar " + Quoted(folder.title) + " is no longer where the calendar store read it.");
    return true;
}

// A file of the calendar's folder that may be written: absent, or a regular file.
bool WritablePlace(const std::string& path, NSError** error)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Fail(error, CalFileSystemError,
                    "The calendar file " + FileAccess::ForMessage(path) +
                        " is not a regular file, so it is left as it is.");
    return true;
}

bool Commit(CalCalendarStore::State& state, CalendarFolder& folder, const std::string& file, const std::string& text,
            NSError** error)
{
    if (!StillItsFolder(state, folder, error) || !WritablePlace(state.PathOf(folder) + "/" + file, error))
        return false;
    if (!WriteFile(state.PathOf(folder) + "/" + file, text, error))
        return false;
    state.TakeWritten(folder, file, text);
    return true;
}

// A file name for a new item in the folder: "<uid>.ics" for the uids we make.
std::string FreeName(CalCalendarStore::State& state, const CalendarFolder& folder, const std::string& wanted)
{
    struct stat info;
    if (lstat((state.PathOf(folder) + "/" + wanted).c_str(), &info) != 0 && errno == ENOENT)
        return wanted;
    return NewUID() + ".ics";
}

}  // namespace

bool CalCalendarStore::saveCalendar(CalCalendar* calendar, NSError** error)
{
    if (CalCalendarFromRef(calendar) == nullptr)
        return Fail(error, CalCalendarNotInRepository, "There is no calendar to save.");
    State& state = *state_;
    CalendarFolder* folder = nullptr;
    if (calendar->uid() == nullptr) {
        const std::string uid = NewUID();
        std::string made;
        for (const std::string& path :
             {state.root.substr(0, state.root.rfind('/')), state.root, state.root + "/" + uid})
            if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
                return Fail(error, CalFileSystemError,
                            "The calendar folder " + FileAccess::ForMessage(path) +
                                " could not be made: " + std::strerror(errno) + ".");
        state.StartWatching();
        Changes ignored;
        state.SyncFolder(uid, true, {}, &ignored);
        folder = state.folders.count(uid) ? state.folders.at(uid).get() : nullptr;
        if (folder == nullptr)
            return Fail(error, CalFileSystemError, "The calendar folder could not be made.");
        // The record is now the stored calendar's.
        ItemAccess::SetCalendarUid(calendar, folder->uid);
        folder->title.Reset(CFStringCreateWithUTF8(folder->name));  // so that the title is written below
    } else {
        folder = state.Folder(calendar->uid());
        if (!CheckEditable(folder, calendar, error))
            return false;
    }
    const std::string path = state.PathOf(*folder);
    if (!StillItsFolder(state, *folder, error) || !WritablePlace(path + "/displayname", error) ||
        !WritablePlace(path + "/color", error))
        return false;
    if (!SameText(folder->title, calendar->title())) {
        const std::string title = TextOf(calendar->title());
        if (!WriteFile(path + "/displayname", title, error))
            return false;
    }
    if (NSColor* color = calendar->color()) {
        auto byte = [](CGFloat c) { return std::lround(std::clamp<CGFloat>(c, 0, 1) * 255); };
        if (!folder->hasColor || byte(color->redComponent()) != byte(folder->red) ||
            byte(color->greenComponent()) != byte(folder->green) ||
            byte(color->blueComponent()) != byte(folder->blue)) {
            char text[16];
            std::snprintf(text, sizeof text, "#%02lX%02lX%02lX\n", byte(color->redComponent()),
                          byte(color->greenComponent()), byte(color->blueComponent()));
            if (!WriteFile(path + "/color", text, error))
                return false;
        }
    }
    state.ReadMetadata(*folder);
    state.indexValid = false;
    return true;
}

bool CalCalendarStore::removeCalendar(CalCalendar* calendar, NSError** error)
{
    if (CalCalendarFromRef(calendar) == nullptr)
        return Fail(error, CalCalendarNotInRepository, "There is no calendar to remove.");
    State& state = *state_;
    CalendarFolder* folder = state.Folder(calendar->uid());
    if (!CheckEditable(folder, calendar, error))
        return false;
    const std::string path = state.PathOf(*folder);
    FSRef item, trash;
    OSStatus status = FSPathMakeRefWithOptions(reinterpret_cast<const UInt8*>(path.c_str()),
                                               kFSPathMakeRefDoNotFollowLeafSymlink, &item, nullptr);
    if (status == noErr)
        status = FSFindFolder(kUserDomain, kTrashFolderType, true, &trash);
    if (status == noErr)
        status = FSMoveObject(&item, &trash, nullptr);
    if (status != noErr)
        return Fail(error, CalFileSystemError,
                    "The calendar " + Quoted(folder->title) + " could not be moved to the trash (error " +
                        std::to_string(status) + ").");
    if (folder->watch >= 0)
        state.watches.erase(folder->watch);
    state.folders.erase(folder->name);
    state.indexValid = false;
    return true;
}

namespace {

// The occurrence of a series as it stands now: its exception's values, or
// the series' own at that time.
EventValues OccurrenceAsItIs(const Series& series, const EventValues& values, CFAbsoluteTime occurrence)
{
    EventValues now;
    auto exception = series.exceptions.find(occurrence);
    if (exception != series.exceptions.end()) {
        now.title = CFRef<CFStringRef>::Retained(exception->second.title);
        now.location = CFRef<CFStringRef>::Retained(exception->second.location);
        now.notes = CFRef<CFStringRef>::Retained(exception->second.notes);
        now.url = CFRef<CFURLRef>::Retained(exception->second.url);
        now.hasStart = exception->second.hasStart;
        now.hasEnd = exception->second.hasEnd;
        now.allDay = exception->second.allDay;
        now.start = exception->second.start;
        now.end = exception->second.end;
        return now;
    }
    now.title = CFRef<CFStringRef>::Retained(values.title);
    now.location = CFRef<CFStringRef>::Retained(values.location);
    now.notes = CFRef<CFStringRef>::Retained(values.notes);
    now.url = CFRef<CFURLRef>::Retained(values.url);
    now.hasStart = now.hasEnd = true;
    now.allDay = values.allDay;
    now.start = occurrence;
    now.end =
        series.firstStart.isDate ? AddLocalDays(occurrence, series.allDayDays + 1) - 1 : occurrence + series.duration;
    return now;
}

// This and the later occurrences become a series of their own: the text of
// its new item; the open one ends before the occurrence.
std::string SplitSeries(Opened& o, const EventValues& values, const EventValues& now, const Wanted& wanted,
                        CFAbsoluteTime occurrence)
{
    auto split = o.root->Clone();
    std::vector<TextComponent*> parts = ItemComponents(*split);
    const std::string uid = NewUID();
    for (size_t i = parts.size(); i-- > 0;) {
        if (o.infos[i].uid != o.infos[o.master].uid)
            continue;
        if (o.infos[i].isException && o.infos[i].recurrence < occurrence) {
            RemoveComponent(*split, parts[i]);
            continue;
        }
        parts[i]->Set("UID", "UID:" + uid);
    }
    TextComponent& head = *parts[o.master];
    // The new series starts where this occurrence now starts (moved as the
    // record moved it), so that its rule gives the later ones.
    EventValues before;
    before.title = CFRef<CFStringRef>::Retained(values.title);
    before.location = CFRef<CFStringRef>::Retained(values.location);
    before.notes = CFRef<CFStringRef>::Retained(values.notes);
    before.url = CFRef<CFURLRef>::Retained(values.url);
    before.allDay = values.allDay;  // no start: the times are written
    Wanted moved = wanted;
    moved.start = occurrence + (wanted.start - now.start);
    moved.end = moved.start + (wanted.end - wanted.start);
    ApplyEvent(head, before, moved, o.infos[o.master].start);
    head.Remove("RECURRENCE-ID");
    EndSeriesBefore(o, occurrence);
    return WriteText(*split);
}

}  // namespace

bool CalCalendarStore::saveEvent(CalEvent* event, CalSpan span, NSError** error)
{
    if (CalEventFromRef(event) == nullptr)
        return Fail(error, CalItemNotInRepository, "There is no event to save.");
    State& state = *state_;
    CalendarFolder* target = event->calendar() ? state.Folder(event->calendar()->uid()) : nullptr;
    if (!CheckEditable(target, event->calendar(), error))
        return false;
    const Wanted wanted = WantedOf(event);
    if (!wanted.hasStart)
        return Fail(error, CalDateInvalidError, "The event " + Quoted(event->title()) + " has no start date.");

    if (event->uid() == nullptr) {
        const std::string uid = NewUID();
        auto root = NewItemText("VEVENT", uid);
        ApplyEvent(*ItemComponents(*root)[0], EventValues{}, wanted, FileTime{});
        const std::string file = FreeName(state, *target, uid + ".ics");
        if (!Commit(state, *target, file, WriteText(*root), error))
            return false;
        CFRef<CFStringRef> uidText(CFStringCreateWithUTF8(uid));
        ItemAccess::SetUid(event, uidText);
        ItemAccess::SetOccurrence(event, wanted.start);
        return true;
    }

    Opened o;
    if (!OpenItem(state, event->uid(), false, &o, error))
        return false;
    if (o.folder != target && !CheckEditable(o.folder, event->calendar(), error))
        return false;
    TextComponent& master = *o.components[o.master];
    const FileTime& form = o.infos[o.master].start;
    const EventValues& values = o.item.values;
    bool changed = false;
    std::string newFileText;  // a series split from this one (this and future occurrences)

    if (!o.item.series) {
        changed = ApplyEvent(master, values, wanted, form);
    } else {
        const Series& series = *o.item.series;
        const CFAbsoluteTime occurrence =
            ItemAccess::HasOccurrence(event) ? ItemAccess::OccurrenceOf(event) : series.firstStart.at;
        if (!SeriesHasOccurrence(o.item, occurrence))
            return Fail(error, CalItemNotInRepository,
                        "This occurrence of " + Quoted(event->title()) + " is not in the calendar store.");
        auto exception = series.exceptions.find(occurrence);
        const EventValues now = OccurrenceAsItIs(series, values, occurrence);
        const bool first = occurrence == series.firstStart.at;
        if (span == CalSpanThisEvent && (exception != series.exceptions.end() || o.folder == target)) {
            if (exception != series.exceptions.end()) {
                for (size_t i = 0; i < o.infos.size(); ++i)
                    if (o.infos[i].isException && o.infos[i].uid == o.infos[o.master].uid &&
                        o.infos[i].recurrence == occurrence)
                        changed = ApplyEvent(*o.components[i], now, wanted, o.infos[i].start);
            } else {
                auto copy = master.Clone();
                for (const char* name : {"RRULE", "RDATE", "EXDATE", "EXRULE", "RECURRENCE-ID"})
                    copy->Remove(name);
                copy->Add("RECURRENCE-ID", TimeLine("RECURRENCE-ID", occurrence, form.isDate, form.zone, nullptr));
                if (ApplyEvent(*copy, now, wanted, form)) {
                    changed = true;
                    InsertAfter(*o.root, &master, std::move(copy));
                }
            }
        } else if (span == CalSpanFutureEvents && !first && o.folder == target) {
            newFileText = SplitSeries(o, values, now, wanted, occurrence);
            changed = true;
        } else {
            // The whole series: its times move as this occurrence moved.
            Wanted whole = wanted;
            whole.start = values.start + (wanted.start - now.start);
            whole.end = values.end + (wanted.end - now.end);
            changed = ApplyEvent(master, values, whole, form);
        }
    }

    if (o.folder != target) {
        // Into another calendar: the whole item moves.
        const std::string file = FreeName(state, *target, o.file);
        if (!Commit(state, *target, file, WriteText(*o.root), error))
            return false;
        if (unlink(o.path.c_str()) != 0 && errno != ENOENT)
            return Fail(error, CalFileSystemError,
                        "The calendar file " + FileAccess::ForMessage(o.path) + " could not be removed.");
        state.Forget(*o.folder, o.file);
        return true;
    }
    if (!newFileText.empty()) {
        const std::string file = FreeName(state, *target, NewUID() + ".ics");
        if (!Commit(state, *target, file, newFileText, error))
            return false;
    }
    if (!changed)
        return true;
    return Commit(state, *o.folder, o.file, WriteText(*o.root), error);
}

bool CalCalendarStore::removeEvent(CalEvent* event, CalSpan span, NSError** error)
{
    if (CalEventFromRef(event) == nullptr)
        return Fail(error, CalItemNotInRepository, "There is no event to remove.");
    State& state = *state_;
    Opened o;
    if (!OpenItem(state, event->uid(), false, &o, error))
        return false;
    if (!CheckEditable(o.folder, event->calendar(), error) || !StillItsFolder(state, *o.folder, error))
        return false;
    if (o.item.series && span != CalSpanAllEvents) {
        const Series& series = *o.item.series;
        const CFAbsoluteTime occurrence =
            ItemAccess::HasOccurrence(event) ? ItemAccess::OccurrenceOf(event) : series.firstStart.at;
        if (!SeriesHasOccurrence(o.item, occurrence))
            return Fail(error, CalItemNotInRepository,
                        "This occurrence of " + Quoted(event->title()) + " is not in the calendar store.");
        if (span == CalSpanThisEvent) {
            TextComponent& master = *o.components[o.master];
            const FileTime& form = o.infos[o.master].start;
            master.Add("EXDATE", TimeLine("EXDATE", occurrence, form.isDate, form.zone, nullptr));
            for (size_t i = 0; i < o.components.size(); ++i)
                if (o.infos[i].isException && o.infos[i].uid == o.infos[o.master].uid &&
                    o.infos[i].recurrence == occurrence)
                    RemoveComponent(*o.root, o.components[i]);
            return Commit(state, *o.folder, o.file, WriteText(*o.root), error);
        }
        if (occurrence > series.firstStart.at) {
            EndSeriesBefore(o, occurrence);
            return Commit(state, *o.folder, o.file, WriteText(*o.root), error);
        }
    }
    if (unlink(o.path.c_str()) != 0 && errno != ENOENT)
        return Fail(error, CalFileSystemError,
                    "The calendar file " + FileAccess::ForMessage(o.path) +
                        " could not be removed: " + std::strerror(errno) + ".");
    state.Forget(*o.folder, o.file);
    return true;
}

bool CalCalendarStore::saveTask(CalTask* task, NSError** error)
{
    if (CalTaskFromRef(task) == nullptr)
        return Fail(error, CalItemNotInRepository, "There is no to-do to save.");
    State& state = *state_;
    CalendarFolder* target = task->calendar() ? state.Folder(task->calendar()->uid()) : nullptr;
    if (!CheckEditable(target, task->calendar(), error))
        return false;
    Opened o;
    std::unique_ptr<TextComponent> fresh;
    TextComponent* component = nullptr;
    std::string uid;
    if (task->uid() == nullptr) {
        uid = NewUID();
        fresh = NewItemText("VTODO", uid);
        component = ItemComponents(*fresh)[0];
        o.item.values.title.Reset(CFSTR(""));
    } else {
        if (!OpenItem(state, task->uid(), true, &o, error))
            return false;
        if (o.folder != target)
            return Fail(error, CalCalendarNotInRepository, "A to-do cannot move to another calendar.");
        component = o.components[o.master];
    }
    bool changed = false;
    const EventValues& base = o.item.values;
    if (!SameText(base.title, task->title())) {
        changed = true;
        component->Set("SUMMARY", TextLine("SUMMARY", TextOf(task->title()), component->Find("SUMMARY")));
    }
    if (!SameText(base.notes, task->notes())) {
        changed = true;
        const std::string notes = TextOf(task->notes());
        component->Set("DESCRIPTION",
                       notes.empty() ? std::string() : TextLine("DESCRIPTION", notes, component->Find("DESCRIPTION")));
    }
    if (URLText(base.url) != URLText(task->url())) {
        changed = true;
        const std::string url = URLText(task->url());
        component->Set("URL", url.empty() ? std::string() : TextLine("URL", url, component->Find("URL"), false));
    }
    if (o.item.completed != task->isCompleted()) {
        changed = true;
        if (task->isCompleted()) {
            const CFAbsoluteTime when =
                ItemAccess::HasCompletedDate(task) ? ItemAccess::CompletedDate(task) : CFAbsoluteTimeGetCurrent();
            component->Set("STATUS", "STATUS:COMPLETED");
            component->Set("COMPLETED", "COMPLETED:" + FormatTime(WallTimeOf(when, UtcZone(), false), true));
            component->Set("PERCENT-COMPLETE", "PERCENT-COMPLETE:100");
        } else {
            component->Set("STATUS", "STATUS:NEEDS-ACTION");
            component->Remove("COMPLETED");
            component->Remove("PERCENT-COMPLETE");
        }
    }
    if (fresh) {
        const std::string file = FreeName(state, *target, uid + ".ics");
        if (!Commit(state, *target, file, WriteText(*fresh), error))
            return false;
        CFRef<CFStringRef> uidText(CFStringCreateWithUTF8(uid));
        ItemAccess::SetUid(task, uidText);
        return true;
    }
    return !changed || Commit(state, *o.folder, o.file, WriteText(*o.root), error);
}

bool CalCalendarStore::removeTask(CalTask* task, NSError** error)
{
    if (CalTaskFromRef(task) == nullptr)
        return Fail(error, CalItemNotInRepository, "There is no to-do to remove.");
    State& state = *state_;
    Opened o;
    if (!OpenItem(state, task->uid(), true, &o, error))
        return false;
    if (!CheckEditable(o.folder, task->calendar(), error) || !StillItsFolder(state, *o.folder, error))
        return false;
    if (unlink(o.path.c_str()) != 0 && errno != ENOENT)
        return Fail(error, CalFileSystemError,
                    "The calendar file " + FileAccess::ForMessage(o.path) +
                        " could not be removed: " + std::strerror(errno) + ".");
    state.Forget(*o.folder, o.file);
    return true;
}
