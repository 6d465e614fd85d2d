#include "FolderNotifications.h"

#include <Support/Diagnostics.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct OpaqueFNSubscriptionRef {
    int watch;
    FNSubscriptionUPP callback;
    void* refcon;
};

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The one inotify descriptor of the process and what listens to it.
struct Watcher {
    int descriptor = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::set<FNSubscriptionRef> live;
    std::map<int, std::vector<FNSubscriptionRef>> byWatch;

    bool Start()
    {
        if (descriptor >= 0)
            return true;
        if (QCoreApplication::instance() == nullptr)
            return false;
        descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (descriptor < 0)
            return false;
        notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { Read(); });
        return true;
    }

    void Read()
    {
        std::set<int> touched;
        std::set<int> ended;
        alignas(inotify_event) char buffer[32 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t length = read(descriptor, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                touched.insert(event->wd);
                // The folder is gone: its watch number may come back for
                // another folder.
                if (event->mask & IN_IGNORED)
                    ended.insert(event->wd);
            }
        }
        // The callbacks may end subscriptions, this one's or others'.
        std::vector<FNSubscriptionRef> due;
        for (int watch : touched) {
            auto found = byWatch.find(watch);
            if (found != byWatch.end())
                due.insert(due.end(), found->second.begin(), found->second.end());
        }
        for (int watch : ended) {
            for (FNSubscriptionRef subscription : byWatch[watch])
                subscription->watch = -1;
            byWatch.erase(watch);
        }
        for (FNSubscriptionRef subscription : due) {
            if (!live.contains(subscription))
                continue;
            try {
                subscription->callback(kFNDirectoryModifiedMessage, 0, subscription->refcon, subscription);
            } catch (...) {
                Diagnostics::ReportException("FNSubscriptionCallback");
            }
        }
    }
};

Watcher& TheWatcher()
{
    static Watcher watcher;
    return watcher;
}

}  // namespace

OSStatus FNSubscribe(const FSRef* directoryRef, FNSubscriptionUPP callback, void* refcon, OptionBits,
                     FNSubscriptionRef* subscription)
{
    if (directoryRef == nullptr || callback == nullptr || subscription == nullptr)
        return paramErr;
    struct stat info;
    if (directoryRef->path[0] == '\0' || stat(directoryRef->path, &info) != 0 || !S_ISDIR(info.st_mode))
        return dirNFErr;
    Watcher& watcher = TheWatcher();
    if (!watcher.Start())
        return ioErr;
    const int watch = inotify_add_watch(watcher.descriptor, directoryRef->path, kFolderEvents);
    if (watch < 0)
        return errno == ENOENT || errno == ENOTDIR ? OSStatus(dirNFErr) : OSStatus(ioErr);
    auto* made = new OpaqueFNSubscriptionRef{watch, callback, refcon};
    watcher.live.insert(made);
    watcher.byWatch[watch].push_back(made);
    *subscription = made;
    return noErr;
}

OSStatus FNUnsubscribe(FNSubscriptionRef subscription)
{
    Watcher& watcher = TheWatcher();
    if (subscription == nullptr || watcher.live.erase(subscription) == 0)
        return paramErr;
    auto found = subscription->watch >= 0 ? watcher.byWatch.find(subscription->watch) : watcher.byWatch.end();
    if (found != watcher.byWatch.end()) {
        std::erase(found->second, subscription);
        if (found->second.empty()) {
            inotify_rm_watch(watcher.descriptor, subscription->watch);
            watcher.byWatch.erase(found);
        }
    }
    delete subscription;
    return noErr;
}
