// The store's picture of its folders, shared by the store's source files:
// per calendar folder its metadata and, per item file, the version read
// and what it held. Main thread only.
#pragma once

#include "CalendarStoreInternal.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace CalendarStoreInternal {

struct ItemAccess {
    static void SetCalendarUid(CalCalendar* calendar, CFStringRef uid);
    static void SetUid(CalCalendarItem* item, CFStringRef uid);
    static CalEvent* NewEvent(const ItemSnapshot& item, const EventValues& values, CalCalendar* calendar,
                              bool hasOccurrence, CFAbsoluteTime occurrence, CFAbsoluteTime start, CFAbsoluteTime end);
    static CalTask* NewTask(const ItemSnapshot& item, CalCalendar* calendar);
    static bool HasStart(const CalEvent* event) { return event->hasStart_; }
    static bool HasEnd(const CalEvent* event) { return event->hasEnd_; }
    static CFAbsoluteTime Start(const CalEvent* event) { return event->start_; }
    static CFAbsoluteTime End(const CalEvent* event) { return event->end_; }
    static bool HasOccurrence(const CalEvent* event) { return event->hasOccurrence_; }
    static CFAbsoluteTime OccurrenceOf(const CalEvent* event) { return event->occurrence_; }
    static void SetOccurrence(CalEvent* event, CFAbsoluteTime at);
    static bool HasCompletedDate(const CalTask* task) { return task->completed_ && task->hasCompletedDate_; }
    static CFAbsoluteTime CompletedDate(const CalTask* task) { return task->completedDate_; }
};

struct ItemFile {
    FileStamp stamp;
    uint64_t hash = 0;
    std::unique_ptr<ItemSnapshot> item;  // nil: the file could not be read as an item
    std::string uid;                     // the item's uid as UTF-8
};

struct CalendarFolder {
    std::string name;  // the folder's name: the calendar's uid
    CFRef<CFStringRef> uid, title;
    bool hasColor = false;
    CGFloat red = 0, green = 0, blue = 0, alpha = 1;
    bool editable = false;
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    std::map<std::string, ItemFile> files;  // by file name
};

// What one comparison found, by kind, as uids.
struct Changes {
    struct Lists {
        std::vector<std::string> inserted, updated, deleted;
        bool Empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
    };
    Lists calendars, events, tasks;
    void Item(const ItemSnapshot& item, std::vector<std::string> Lists::*list);
};

// Pending changes the watch saw, taken in when they settle.
struct Pending {
    bool everything = false;
    std::map<std::string, std::set<std::string>> files;  // calendar -> file names
    std::set<std::string> wholeFolders;                  // calendars to read whole
    bool Empty() const { return !everything && files.empty() && wholeFolders.empty(); }
};

}  // namespace CalendarStoreInternal

struct CalCalendarStore::State {
    std::string root;
    std::map<std::string, std::unique_ptr<CalendarStoreInternal::CalendarFolder>> folders;  // by name
    uint64_t filesRead = 0;
    // The item index: uid -> (folder, file), first in store order; made when asked after a change.
    bool indexValid = false;
    std::unordered_map<std::string, std::pair<std::string, std::string>> index;

    // The watch.
    int inotify = -1;
    int rootWatch = -1;
    // While the folder does not exist: the nearest folder above it that
    // does, watched for the folder to appear.
    int ancestorWatch = -1;
    std::map<int, std::string> watches;  // descriptor -> folder name
    CalendarStoreInternal::Pending pending;
    QSocketNotifier* notifier = nullptr;
    QTimer* settle = nullptr;
    QObject context;  // owns the notifier and the timer
    long long firstPendingNs = 0;

    // ---- CalendarStoreFolders.cpp ----
    void LoadAll();
    std::vector<const CalendarStoreInternal::CalendarFolder*> Ordered() const;
    CalendarStoreInternal::CalendarFolder* Folder(CFStringRef uid);
    CalCalendar* NewRecord(const CalendarStoreInternal::CalendarFolder& folder) const;
    // Brings one calendar folder up to date, noting what changed.
    void SyncFolder(const std::string& name, bool whole, const std::set<std::string>& files,
                    CalendarStoreInternal::Changes* changes);
    void SyncFile(CalendarStoreInternal::CalendarFolder& folder, const std::string& file,
                  CalendarStoreInternal::Changes* changes);
    bool ReadMetadata(CalendarStoreInternal::CalendarFolder& folder);
    // Takes a file we wrote ourselves into the picture.
    void TakeWritten(CalendarStoreInternal::CalendarFolder& folder, const std::string& file, const std::string& text);
    void Forget(CalendarStoreInternal::CalendarFolder& folder, const std::string& file);
    void Announce(const CalendarStoreInternal::Changes& changes);
    // uid -> (folder, file); nil when unknown.
    const std::pair<std::string, std::string>* Find(CFStringRef uid);
    std::string PathOf(const CalendarStoreInternal::CalendarFolder& folder) const { return root + "/" + folder.name; }

    // ---- CalendarWatcher.cpp ----
    void StartWatching();
    void StopWatching();
    void WatchFolder(CalendarStoreInternal::CalendarFolder& folder);
    // Watches the folder, or while it is missing the nearest folder above
    // it; answers whether the folder itself is watched.
    bool WatchRoot();
    void ReadEvents();
    void Settle();
};
