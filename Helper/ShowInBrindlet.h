// The way back from the helper to a task: the desktop program is asked to
// open the task's sheet and select the task. A running program (one that
// owns its single-instance name on the session bus) gets the request
// "com.orvandel.Brindlet.selectedTask"; otherwise the program beside our
// own executable is started with the request as its launch option, so it
// cannot miss it however long it takes to listen (a second start that
// finds one already starting hands the request over).
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace helper {

// The desktop program's executable, beside the helper's.
std::string DesktopProgramPath();

// `sheet` (the sheet file's path) and `task` (the identifier) may be nil;
// with both nil the program is only brought forward (started again: a
// second launch hands the running one its reopen) or started.
void ShowTaskInBrindlet(CFStringRef sheet, CFStringRef task);

}  // namespace helper
