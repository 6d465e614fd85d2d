#include "SheetFolderScan.h"

#include <Shared/SheetFiles.h>

#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <sys/stat.h>

#include <unordered_set>

namespace helper {

std::string SheetFolderScan::Stamp(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
           std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec) + " " +
           std::to_string(info.st_size) + " " + std::to_string(info.st_ino);
}

bool SheetFolderScan::Refresh(const std::string& path)
{
    const std::string stamp = Stamp(path);
    auto known = sheets_.find(path);
    if (known != sheets_.end() && !stamp.empty() && known->second.stamp == stamp)
        return false;
    ++reads_;
    SheetTasks sheet;
    if (!stamp.empty() && ReadSheetTasks(path, sheet)) {
        unreadable_.erase(path);
        // The stamp taken before the read: a write during the read makes the
        // next pass read the sheet again.
        sheet.stamp = stamp;
        // Most saves move a card or change a note: the tasks are as they were.
        const bool sameTasks = known != sheets_.end() && known->second.tasks == sheet.tasks;
        sheets_[path] = std::move(sheet);
        return !sameTasks;
    }
    auto [warned, first] = unreadable_.try_emplace(path, stamp);
    if (first || warned->second != stamp) {
        warned->second = stamp;
        Diagnostics::WriteLine("Warning: The sheet file " + FileAccess::ForMessage(path) +
                               " could not be read; its tasks are not listed until it can be.");
    }
    return sheets_.erase(path) > 0;
}

std::vector<std::string> SheetFolderScan::ListSheets(const std::string& folder)
{
    return brindlet::ListSheetFiles(folder);
}

bool SheetFolderScan::Scan(const std::vector<std::string>& paths)
{
    bool changed = false;
    for (const std::string& path : paths)
        changed |= Refresh(path);
    // Every listed sheet is now known, read or unreadable: anything more is
    // a sheet that is gone, and takes its tasks with it.
    if (sheets_.size() + unreadable_.size() > paths.size()) {
        const std::unordered_set<std::string> listed(paths.begin(), paths.end());
        changed |= std::erase_if(sheets_, [&](const auto& entry) { return !listed.contains(entry.first); }) > 0;
        std::erase_if(unreadable_, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
    return changed;
}

void SheetFolderScan::Forget()
{
    sheets_.clear();
    unreadable_.clear();
}

}  // namespace helper
