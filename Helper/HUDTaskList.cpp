#include "HUDTaskList.h"

#include <algorithm>

namespace helper {

namespace {

constexpr float kSectionAlpha = 0.7f;

bool LaterDue(const HUDTaskList::Row* a, const HUDTaskList::Row* b)
{
    return a->info.due > b->info.due;
}

}  // namespace

void HUDTaskList::Reset()
{
    ++pass_;
    newRows_ = 0;
    rows_.clear();
    sections_.clear();
    sectionIndex_.clear();
}

void HUDTaskList::AppendTask(const TaskInfo& info)
{
    auto [place, added] = sectionIndex_.try_emplace(info.title, sections_.size());
    if (added) {
        Section& section = sections_.emplace_back();
        section.title = info.title;
        section.color = info.color;
        section.color[3] = kSectionAlpha;
    }
    // A sheet may hold one identifier twice (a row pasted as it was): the
    // second is a row of its own.
    auto found = index_.find(info.key);
    std::string copyKey;
    for (int copy = 2; found != index_.end() && found->second->pass == pass_; ++copy) {
        copyKey = info.key + '\n' + std::to_string(copy);
        found = index_.find(copyKey);
    }
    Row* row = nullptr;
    if (found == index_.end()) {
        row = index_.emplace(copyKey.empty() ? info.key : std::move(copyKey), std::make_unique<Row>())
                  .first->second.get();
        row->task = TTask::Create(info, nullptr);
        ++newRows_;
    } else {
        row = found->second.get();
        row->task->Update(info);
    }
    row->info = info;
    row->pass = pass_;
    rows_.push_back(row);
    sections_[place->second].rows.push_back(row);
}

void HUDTaskList::Update()
{
    std::erase_if(index_, [this](const auto& entry) { return entry.second->pass != pass_; });
    std::stable_sort(rows_.begin(), rows_.end(), LaterDue);
    for (Section& section : sections_)
        std::stable_sort(section.rows.begin(), section.rows.end(), LaterDue);
}

void HUDTaskList::ProcessTasks()
{
    for (Row* row : rows_)
        row->task->Process();
}

}  // namespace helper
