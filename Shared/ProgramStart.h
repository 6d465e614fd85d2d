// What the program blocks of both programs do before their application
// starts: the empty thread, and the end the system asks for.
#pragma once

#include <functional>

// One thread that does nothing, with a stack of 4 MB, started and waited
// for: the threads the program makes later are then known to be possible.
void RunEmptyThread();

// SIGTERM, SIGHUP (the end of a terminal session), SIGINT (a terminal's
// interrupt) and the session manager's request at the end of the desktop
// login each call `end` once, on the main thread, from the event loop (a
// signal handler itself does nothing more than write a byte). A second
// signal while the program ends ends it at once. Call once the Qt
// application object exists.
void CatchTerminationSignals(std::function<void()> end);
