// The heap while the program starts. Its objects (a sheet's tasks, their
// texts and fonts, the toolkit's buffers) grow the heap page by page, and
// on a virtual machine the first touch of each 4 KB page costs a fault of
// several microseconds: thousands of them while a sheet is read and drawn.
// During the start the heap grows once by a reserve that the kernel backs
// with 2 MB pages where it can, and what a sheet will need of it can be
// made resident ahead on another thread. After the start the heap gives
// back what it does not use, as before.
#pragma once

#include <cstddef>

namespace HeapReserve {

// Grows the heap by `bytes` (address space only: nothing is resident until
// touched) advised to 2 MB pages, and keeps it until End. Called first
// thing on the main thread; a second call does nothing.
void Begin(size_t bytes);

// Makes the next `bytes` of the heap's unused top resident now, on the
// calling thread, without writing to it.
void Prepare(size_t bytes);

// The start is over: what the heap does not use (its top, and whole
// pages freed inside it) goes back to the system now, and its top at
// later releases, as it did before Begin.
void End();

}  // namespace HeapReserve
