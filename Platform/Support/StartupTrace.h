// The steps of the program's start as a benchmark sees them from outside:
// with BRINDLET_STARTUP_TRACE_FD naming a file descriptor the program
// inherited open, each step that ends writes one line there, its name and
// the monotonic clock in nanoseconds ("fonts 12345678"), and the last step
// ("first-frame") closes it. Without the variable (a user's start) a step
// costs one test of a flag and writes nothing.
#pragma once

namespace StartupTrace {

// Whether the start is being traced and the last step has not been told.
bool Active();

// The step `name` has ended now.
void Mark(const char* name);

// The last step, `name`, has ended now: told, and the descriptor closed.
void Finish(const char* name);

}  // namespace StartupTrace
