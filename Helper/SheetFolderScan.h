// The daemon's passes over the sheet folder. A pass lists the folder's
// sheets (the one sheet filter), reads only those that appeared or whose
// contents changed, keeps every other sheet's tasks from its last read, and
// forgets the sheets that are gone. When any sheet's tasks changed it hands
// the HUD's list a full pass (every task of every sheet, in sheet order),
// so the list holds what a re-read of every sheet would give it; when none
// did (nothing was written, or a save left the tasks as they were) the list
// is left as it is.
#pragma once

#include "HUDTaskList.h"
#include "SheetTasks.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace helper {

class SheetFolderScan {
public:
    // One pass over `folder`: true when `list` (the HUD, or its task list:
    // Reset, AppendTask, Update) was given a full pass.
    template <typename List>
    bool Pass(const std::string& folder, List& list)
    {
        const std::vector<std::string> paths = ListSheets(folder);
        if (!Scan(paths))
            return false;
        list.Reset();
        for (const std::string& path : paths) {
            auto sheet = sheets_.find(path);
            if (sheet == sheets_.end())
                continue;
            for (const TaskInfo& task : sheet->second.tasks)
                list.AppendTask(task);
        }
        list.Update();
        return true;
    }
    // Everything read so far is forgotten (the folder moved).
    void Forget();
    // How many times a sheet file was read.
    uint64_t GetReadCount() const { return reads_; }

    // What tells a sheet's contents apart: modification and change times to
    // the nanosecond, size and inode. The change time moves with every
    // write, so a sheet written back with its old modification time is
    // still read again. Empty for what is not a regular file.
    static std::string Stamp(const std::string& path);

private:
    static std::vector<std::string> ListSheets(const std::string& folder);
    // Brings the records up to the listed sheets: true when any changed.
    bool Scan(const std::vector<std::string>& paths);
    // Reads the sheet at `path` when it is new or changed: true when its
    // tasks changed.
    bool Refresh(const std::string& path);

    std::unordered_map<std::string, SheetTasks> sheets_;
    // Sheets that could not be read, with the stamp their warning was for:
    // tried again at every pass (a repair may keep the old stamp), warned
    // about once per stamp.
    std::unordered_map<std::string, std::string> unreadable_;
    uint64_t reads_ = 0;
};

}  // namespace helper
