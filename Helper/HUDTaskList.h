// The HUD's list of due tasks, as the daemon's passes build it: one row per
// task, found again from pass to pass by its sheet and identifier, grouped
// in sections by the title of the task's card. A full pass is Reset, one
// AppendTask per task in sheet order, then Update, which drops the rows the
// pass did not see and sorts once, latest due date first (ties keep the
// order of the pass). Each row holds its TTask (Task.h), made with the row
// and given every later record of its task, which issues its reminders.
// The HUD draws from here.
#pragma once

#include "Task.h"
#include "TaskInfo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace helper {

class HUDTaskList {
public:
    struct Row {
        Row() = default;
        Row(const Row&) = delete;
        Row& operator=(const Row&) = delete;
        ~Row()
        {
            if (task != nullptr)
                task->Release();
        }
        TaskInfo info;
        // The pass that last saw the row.
        uint64_t pass = 0;
        // Owned.
        TTask* task = nullptr;
    };
    struct Section {
        std::string title;
        // The colour of the first card of the title in the pass, at alpha 0.7.
        std::array<float, 4> color{};
        std::vector<Row*> rows;
    };

    // A new pass: a new stamp, and the sections start empty (the rows stay
    // until Update).
    void Reset();
    // The task's row, made when the list has none for its sheet and
    // identifier, otherwise given the task's data; put in its section.
    void AppendTask(const TaskInfo& info);
    // The end of a pass: the rows it did not see go, and the rows and every
    // section are sorted.
    void Update();
    // A pass that found no change: every row's Process (its reminders and
    // repeats follow the clock).
    void ProcessTasks();

    // Every row, latest due date first.
    const std::vector<Row*>& Rows() const { return rows_; }
    // The sections with rows in this pass, in the order their titles came.
    const std::vector<Section>& Sections() const { return sections_; }
    uint64_t GetPassStamp() const { return pass_; }
    // Rows made in the current pass.
    int GetNewRowCount() const { return newRows_; }

private:
    // The rows by sheet and identifier (their owner).
    std::unordered_map<std::string, std::unique_ptr<Row>> index_;
    // In the order of the last pass, sorted at its end.
    std::vector<Row*> rows_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_;
    uint64_t pass_ = 0;
    int newRows_ = 0;
};

}  // namespace helper
