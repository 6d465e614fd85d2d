// The store's picture of its folders: reading them, bringing one folder or
// one file up to date, and announcing what changed.
#include "CalendarStoreState.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <Foundation/NSNotification.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace CalendarStoreInternal;

namespace CalendarStoreInternal {

void Changes::Item(const ItemSnapshot& item, std::vector<std::string> Lists::*list)
{
    ((item.isTask ? tasks : events).*list).push_back(CFStringToUTF8(item.uid));
}

}  // namespace CalendarStoreInternal

namespace {

bool IsItemFileName(const std::string& name)
{
    return name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".ics") == 0 &&
           !FileAccess::IsWriterTemporaryName(name);
}

std::vector<std::string> List(const std::string& folder, bool folders)
{
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        if (folders ? (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) : IsItemFileName(name))
            names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the folder grants writing by its mode bits, also to the superuser
// (whom permissions do not stop, but whose read-only calendars stay so), on
// a volume mounted for writing.
bool IsWritableFolder(const std::string& path, const struct stat& info)
{
    struct statvfs volume;
    if (statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return false;
    if (info.st_uid == geteuid())
        return info.st_mode & S_IWUSR;
    if (info.st_gid == getegid())
        return info.st_mode & S_IWGRP;
    return info.st_mode & S_IWOTH;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    return text.substr(start);
}

bool ParseColor(const std::string& text, CGFloat* rgba)
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return false;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = CFHexDigitValue(static_cast<unsigned char>(text[i + 1]));
        const int low = CFHexDigitValue(static_cast<unsigned char>(text[i + 2]));
        if (high < 0 || low < 0)
            return false;
        rgba[i / 2] = static_cast<CGFloat>(high * 16 + low) / 255.0f;
    }
    if (text.size() == 7)
        rgba[3] = 1;
    return true;
}

void Post(const char* name, const Changes::Lists& lists)
{
    if (lists.Empty())
        return;
    CFRef<CFMutableDictionaryRef> info(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    const std::pair<const char*, const std::vector<std::string>*> keys[] = {{CalInsertedRecordsKey, &lists.inserted},
                                                                            {CalUpdatedRecordsKey, &lists.updated},
                                                                            {CalDeletedRecordsKey, &lists.deleted}};
    for (const auto& [key, uids] : keys) {
        if (uids->empty())
            continue;
        CFRef<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        for (const std::string& uid : *uids) {
            CFRef<CFStringRef> text(CFStringCreateWithUTF8(uid));
            CFArrayAppendValue(array, text);
        }
        CFRef<CFStringRef> keyText(CFStringCreateWithUTF8(key));
        CFDictionarySetValue(info, keyText, array);
    }
    NSNotificationCenter::defaultCenter()->postNotificationName(NSString::stringWithUTF8String(name), nullptr, info);
}

}  // namespace

void CalCalendarStore::State::LoadAll()
{
    Changes ignored;
    for (const std::string& name : List(root, true))
        SyncFolder(name, true, {}, &ignored);
}

std::vector<const CalendarFolder*> CalCalendarStore::State::Ordered() const
{
    std::vector<const CalendarFolder*> ordered;
    for (const auto& [name, folder] : folders)
        ordered.push_back(folder.get());
    std::stable_sort(ordered.begin(), ordered.end(), [](const CalendarFolder* a, const CalendarFolder* b) {
        const CFComparisonResult order = CFStringCompare(a->title, b->title, kCFCompareCaseInsensitive);
        return order == kCFCompareEqualTo ? a->name < b->name : order == kCFCompareLessThan;
    });
    return ordered;
}

CalendarFolder* CalCalendarStore::State::Folder(CFStringRef uid)
{
    if (uid == nullptr || CFGetTypeID(uid) != CFStringGetTypeID())
        return nullptr;
    auto it = folders.find(CFStringToUTF8(uid));
    return it == folders.end() ? nullptr : it->second.get();
}

CalCalendar* CalCalendarStore::State::NewRecord(const CalendarFolder& folder) const
{
    NSColor* color = folder.hasColor
                         ? NSColor::colorWithCalibratedRed(folder.red, folder.green, folder.blue, folder.alpha)
                         : nullptr;
    return CalCalendar::newStored(folder.uid, folder.title, color, folder.editable);
}

bool CalCalendarStore::State::ReadMetadata(CalendarFolder& folder)
{
    const std::string path = PathOf(folder);
    std::string text;
    std::string title = folder.name;
    if (FileAccess::ReadRegularFile(path + "/displayname", kMetadataLimit, &text, false) == 0 && !Trimmed(text).empty())
        title = Trimmed(text);
    CGFloat rgba[4] = {0, 0, 0, 1};
    bool hasColor = false;
    text.clear();
    if (FileAccess::ReadRegularFile(path + "/color", kMetadataLimit, &text, false) == 0)
        hasColor = ParseColor(Trimmed(text), rgba);
    struct stat info;
    const bool editable = lstat(path.c_str(), &info) == 0 && IsWritableFolder(path, info);

    CFRef<CFStringRef> newTitle(CFStringCreateWithUTF8(title));
    const bool changed = !folder.title || !CFEqual(folder.title, newTitle) || hasColor != folder.hasColor ||
                         (hasColor && (rgba[0] != folder.red || rgba[1] != folder.green || rgba[2] != folder.blue ||
                                       rgba[3] != folder.alpha)) ||
                         editable != folder.editable;
    folder.title = std::move(newTitle);
    folder.hasColor = hasColor;
    folder.red = rgba[0];
    folder.green = rgba[1];
    folder.blue = rgba[2];
    folder.alpha = rgba[3];
    folder.editable = editable;
    return changed;
}

void CalCalendarStore::State::SyncFolder(const std::string& name, bool whole, const std::set<std::string>& files,
                                         Changes* changes)
{
    const std::string path = root + "/" + name;
    struct stat info;
    const bool present = !name.empty() && name[0] != '.' && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    auto it = folders.find(name);
    indexValid = false;
    if (!present) {
        if (it == folders.end())
            return;
        changes->calendars.deleted.push_back(name);
        for (const auto& [file, entry] : it->second->files)
            if (entry.item)
                changes->Item(*entry.item, &Changes::Lists::deleted);
        if (it->second->watch >= 0)
            watches.erase(it->second->watch);
        folders.erase(it);
        return;
    }
    bool updated = false, inserted = false;
    if (it == folders.end()) {
        auto folder = std::make_unique<CalendarFolder>();
        folder->name = name;
        folder->uid.Reset(CFStringCreateWithUTF8(name));
        it = folders.emplace(name, std::move(folder)).first;
        changes->calendars.inserted.push_back(name);
        whole = true;
        inserted = true;
    } else if (it->second->inode != info.st_ino || it->second->device != info.st_dev) {
        // Another folder took its place (as sync programs replace one by a
        // rename): the same calendar, read again.
        whole = true;
        updated = true;
    }
    CalendarFolder& folder = *it->second;
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    if (inotify >= 0 && (whole || folder.watch < 0))
        WatchFolder(folder);
    const bool metadataChanged = ReadMetadata(folder);
    if ((metadataChanged || updated) && !inserted)
        changes->calendars.updated.push_back(name);

    if (whole) {
        std::set<std::string> names;
        for (const std::string& file : List(path, false))
            names.insert(file);
        for (const auto& [file, entry] : folder.files)
            names.insert(file);
        for (const std::string& file : names)
            SyncFile(folder, file, changes);
    } else {
        for (const std::string& file : files)
            if (IsItemFileName(file))
                SyncFile(folder, file, changes);
    }
}

void CalCalendarStore::State::SyncFile(CalendarFolder& folder, const std::string& file, Changes* changes)
{
    const std::string path = PathOf(folder) + "/" + file;
    indexValid = false;
    auto it = folder.files.find(file);
    FileStamp stamp;
    if (!StampOf(path, &stamp)) {
        if (it != folder.files.end()) {
            if (it->second.item)
                changes->Item(*it->second.item, &Changes::Lists::deleted);
            folder.files.erase(it);
        }
        return;
    }
    if (it != folder.files.end() && it->second.stamp == stamp)
        return;
    std::string text;
    const int error = FileAccess::ReadRegularFile(path, kItemFileLimit, &text, false);
    ItemFile fresh;
    fresh.stamp = stamp;
    fresh.hash = error == 0 ? HashBytes(text) : 0;
    if (it != folder.files.end() && error == 0 && it->second.hash == fresh.hash) {
        it->second.stamp = stamp;  // the same bytes again
        return;
    }
    if (error != 0) {
        FileAccess::WarnNotRead("calendar item", path, error, kItemFileLimit);
    } else {
        ++filesRead;
        auto item = std::make_unique<ItemSnapshot>();
        std::string reason;
        if (ReadItemText(text, item.get(), &reason)) {
            item->fileName = file;
            fresh.uid = CFStringToUTF8(item->uid);
            fresh.item = std::move(item);
        } else {
            Diagnostics::WriteLine("Warning: The calendar item " + FileAccess::ForMessage(path) +
                                   " was not read: " + reason + ".");
        }
    }
    const ItemSnapshot* before = it != folder.files.end() ? it->second.item.get() : nullptr;
    const ItemSnapshot* after = fresh.item.get();
    if (before && after && before->isTask == after->isTask && CFEqual(before->uid, after->uid))
        changes->Item(*after, &Changes::Lists::updated);
    else {
        if (before)
            changes->Item(*before, &Changes::Lists::deleted);
        if (after)
            changes->Item(*after, &Changes::Lists::inserted);
    }
    folder.files[file] = std::move(fresh);
}

void CalCalendarStore::State::TakeWritten(CalendarFolder& folder, const std::string& file, const std::string& text)
{
    ItemFile entry;
    StampOf(PathOf(folder) + "/" + file, &entry.stamp);
    entry.hash = HashBytes(text);
    auto item = std::make_unique<ItemSnapshot>();
    std::string reason;
    if (ReadItemText(text, item.get(), &reason)) {
        item->fileName = file;
        entry.uid = CFStringToUTF8(item->uid);
        entry.item = std::move(item);
    }
    folder.files[file] = std::move(entry);
    indexValid = false;
}

void CalCalendarStore::State::Forget(CalendarFolder& folder, const std::string& file)
{
    folder.files.erase(file);
    indexValid = false;
}

const std::pair<std::string, std::string>* CalCalendarStore::State::Find(CFStringRef uid)
{
    if (uid == nullptr || CFGetTypeID(uid) != CFStringGetTypeID())
        return nullptr;
    if (!indexValid) {
        index.clear();
        // Later calendars of the store's order do not override earlier ones.
        for (const CalendarFolder* folder : Ordered())
            for (const auto& [file, entry] : folder->files)
                if (entry.item)
                    index.emplace(entry.uid, std::make_pair(folder->name, file));
        indexValid = true;
    }
    auto it = index.find(CFStringToUTF8(uid));
    return it == index.end() ? nullptr : &it->second;
}

void CalCalendarStore::State::Announce(const Changes& changes)
{
    Post(CalCalendarsChangedExternallyNotification, changes.calendars);
    Post(CalEventsChangedExternallyNotification, changes.events);
    Post(CalTasksChangedExternallyNotification, changes.tasks);
}
