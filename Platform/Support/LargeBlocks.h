// Memory for large blocks (the pixels of a card's face, of a screen's
// image, of a shadow's coverage), backed by 2 MB pages where the kernel
// can: the first touch of each 4 KB page of fresh memory costs a fault,
// tens of microseconds on a virtual machine, and megabytes of pixels
// touched page by page added a quarter of a second to opening a sheet in a
// new process. Blocks given back are handed out again; the 2 MB pages a
// block leaves wholly free go back to the system.
#pragma once

#include <cstddef>

namespace LargeBlocks {

// From this size on a block is worth taking from here.
constexpr size_t kThreshold = 256 * 1024;

// A block of `bytes` (every byte zero when `clear`); nil for 0 bytes or
// when no memory can be had.
void* Allocate(size_t bytes, bool clear);
// Gives back a block of Allocate; false (and nothing done) for anything
// else.
bool Release(void* block);

// Makes the memory of the next `bytes` of fresh blocks of at least 1 MB
// resident now, on the calling thread: the kernel clears a 2 MB page at
// its first touch, and a start that knows what it will draw has that done
// on a spare processor rather than while it draws. Only memory not handed
// out is touched (with the zeros it holds); a block handed out meanwhile
// comes from elsewhere.
void Prepare(size_t bytes);

// Makes the pages of [start, start + length) resident without writing to
// them (contents are kept); a kernel without the means does nothing.
// `start` is page-aligned.
void MakeResident(void* start, size_t length);

}  // namespace LargeBlocks
