// The store's own watch of its folders: inotify on the root and on each
// calendar folder, read in the main loop. Events only note what to look
// at; about 200 ms after the last one (at most a second after the first)
// the store compares what is there with what it had and announces the
// difference. A full queue makes the store look at everything.
#include "CalendarStoreState.h"

#include <Support/Clock.h>
#include <Support/Diagnostics.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CalendarStoreInternal;

namespace {

constexpr int kSettleMilliseconds = 200;
constexpr long long kLongestWaitNs = 1'000'000'000LL;

constexpr uint32_t kRootEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

void CalCalendarStore::State::StartWatching()
{
    if (inotify < 0) {
        inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify < 0) {
            Diagnostics::WriteLine("Warning: The calendar store cannot watch its folders: errno " +
                                   std::to_string(errno) + ".");
            return;
        }
        WatchRoot();
        for (auto& [name, folder] : folders)
            WatchFolder(*folder);
    }
    if (rootWatch < 0)
        WatchRoot();
    // The main loop reads the watch once there is one.
    if (notifier == nullptr && QCoreApplication::instance() != nullptr) {
        notifier = new QSocketNotifier(inotify, QSocketNotifier::Read, &context);
        QObject::connect(notifier, &QSocketNotifier::activated, &context, [this] { ReadEvents(); });
        settle = new QTimer(&context);
        settle->setSingleShot(true);
        QObject::connect(settle, &QTimer::timeout, &context, [this] { Settle(); });
    }
}

void CalCalendarStore::State::StopWatching()
{
    delete notifier;
    notifier = nullptr;
    delete settle;
    settle = nullptr;
    if (inotify >= 0)
        close(inotify);
    inotify = -1;
    rootWatch = -1;
    ancestorWatch = -1;
    watches.clear();
}

bool CalCalendarStore::State::WatchRoot()
{
    if (inotify < 0)
        return false;
    // The folder is made by whoever saves the first calendar: until then
    // the nearest folder above it that exists tells when it comes. A level
    // made while the watch moved down is seen by looking once more.
    for (int attempt = 0; attempt < 16; ++attempt) {
        rootWatch = inotify_add_watch(inotify, root.c_str(), kRootEvents);
        if (rootWatch >= 0) {
            if (ancestorWatch >= 0 && ancestorWatch != rootWatch)
                inotify_rm_watch(inotify, ancestorWatch);
            ancestorWatch = -1;
            return true;
        }
        std::string above = root;
        int watch = -1;
        while (watch < 0) {
            const size_t slash = above.rfind('/');
            if (slash == std::string::npos || slash == 0)
                return false;
            above.resize(slash);
            watch = inotify_add_watch(inotify, above.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        }
        if (ancestorWatch >= 0 && ancestorWatch != watch)
            inotify_rm_watch(inotify, ancestorWatch);
        ancestorWatch = watch;
        // The level below the watched folder: when it is still missing, its
        // coming will be told.
        const size_t next = root.find('/', above.size() + 1);
        struct stat info;
        if (lstat(root.substr(0, next).c_str(), &info) != 0)
            return false;
    }
    return false;
}

void CalCalendarStore::State::WatchFolder(CalendarFolder& folder)
{
    if (inotify < 0)
        return;
    const int watch = inotify_add_watch(inotify, PathOf(folder).c_str(), kFolderEvents);
    if (folder.watch >= 0 && folder.watch != watch) {
        auto it = watches.find(folder.watch);
        if (it != watches.end() && it->second == folder.name)
            watches.erase(it);
    }
    folder.watch = watch;
    if (watch >= 0)
        watches[watch] = folder.name;
}

void CalCalendarStore::State::ReadEvents()
{
    if (inotify < 0)
        return;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool any = false;
    for (;;) {
        const ssize_t length = read(inotify, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len ? std::string(event->name) : std::string();
            any = true;
            if (event->mask & IN_Q_OVERFLOW) {
                pending.everything = true;
            } else if (event->wd == ancestorWatch && rootWatch < 0) {
                // Something appeared above the folder: perhaps the folder.
                if (WatchRoot())
                    pending.everything = true;
            } else if (event->wd == rootWatch) {
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // The folder itself went: watch for it to come back.
                    if (event->mask & IN_IGNORED)
                        rootWatch = -1;
                    pending.everything = true;
                } else if (!name.empty())
                    pending.wholeFolders.insert(name);
            } else if (auto it = watches.find(event->wd); it != watches.end()) {
                if (event->mask & IN_IGNORED)
                    watches.erase(it);
                else if (name.empty() || name == "displayname" || name == "color")
                    pending.files[it->second];  // the folder itself, or its metadata
                else
                    pending.files[it->second].insert(name);
            }
        }
    }
    if (!any)
        return;
    if (firstPendingNs == 0)
        firstPendingNs = static_cast<long long>(Clock::MonotonicNanoseconds());
    if (settle) {
        const long long waited = static_cast<long long>(Clock::MonotonicNanoseconds()) - firstPendingNs;
        const long long left = std::max(0LL, (kLongestWaitNs - waited) / 1'000'000);
        settle->start(static_cast<int>(std::min<long long>(kSettleMilliseconds, left)));
    }
}

void CalCalendarStore::State::Settle()
{
    ReadEvents();
    if (settle)
        settle->stop();
    firstPendingNs = 0;
    if (pending.Empty())
        return;
    Pending work;
    std::swap(work, pending);
    Changes changes;
    if (work.everything) {
        if (rootWatch < 0)
            WatchRoot();
        std::set<std::string> names;
        for (const auto& [name, folder] : folders)
            names.insert(name);
        for (const std::string& name : [this] {
                 std::vector<std::string> listed;
                 if (DIR* listing = opendir(root.c_str())) {
                     while (const dirent* entry = readdir(listing))
                         if (entry->d_name[0] != '.')
                             listed.emplace_back(entry->d_name);
                     closedir(listing);
                 }
                 return listed;
             }())
            names.insert(name);
        for (const std::string& name : names)
            SyncFolder(name, true, {}, &changes);
    } else {
        for (const std::string& name : work.wholeFolders)
            SyncFolder(name, true, {}, &changes);
        for (const auto& [name, files] : work.files)
            if (!work.wholeFolders.count(name))
                SyncFolder(name, false, files, &changes);
    }
    Announce(changes);
}
