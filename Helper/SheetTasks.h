// The due tasks of one sheet file, read as the desktop program writes it:
// the cards are the archive's indexed children in order, a task-list card's
// outline is its sub-archive "browser", the outline's rows are that
// archive's indexed children and each row's subtasks the row's own. Every
// row at any depth is visited, a parent before its subtasks; a row is a due
// task when it has "due" and is not "completed". Cards without an outline
// (notes, pages, calendars) have no tasks here.
#pragma once

#include "TaskInfo.h"

#include <string>
#include <vector>

namespace helper {

// How deep rows may nest before the walk stops: far deeper than anybody
// indents. (The walk needs no stack of the program's for its depth; the
// limit keeps a made-up sheet from costing more than a real one.)
inline constexpr int kTaskDepthLimit = 100;

struct SheetTasks {
    // The stamp of the contents read (SheetFiles.h: CopyFileStamp).
    std::string stamp;
    // The due tasks in sheet order.
    std::vector<TaskInfo> tasks;
};

// Reads the sheet at `path` into `sheet`: true when the file is an archive
// (its tasks, possibly none, are then in `sheet`), false when it cannot be
// read as one. A row whose due date is no date text is left out, and rows
// nested deeper than the limit are not visited; each writes one warning line
// for the sheet.
bool ReadSheetTasks(const std::string& path, SheetTasks& sheet);

}  // namespace helper
