#include "HeapReserve.h"

#include "LargeBlocks.h"
#include "Sanitizers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kPage = 4096;
// glibc's own top padding, which End puts back.
constexpr int kDefaultTopPad = 128 * 1024;

std::atomic<bool> reserved{false};

// The heap's unused top: from the end of its last block to the break.
bool UnusedTop(uintptr_t& start, uintptr_t& end)
{
    end = reinterpret_cast<uintptr_t>(sbrk(0));
    const size_t top = mallinfo2().keepcost;
    if (end == uintptr_t(-1) || top == 0 || top > end)
        return false;
    start = end - top;
    return true;
}

}  // namespace

namespace HeapReserve {

void Begin(size_t bytes)
{
#if BRINDLET_ADDRESS_SANITIZER
    // The sanitizer's heap is its own; it is left as it is.
    (void)bytes;
#else
    if (bytes == 0 || reserved.exchange(true))
        return;
    // Fixed where glibc would move them as blocks come and go: blocks under
    // 4 MB come from the heap (and from the reserve), larger ones are
    // mapped each; an unused top of over 8 MB goes back.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TOP_PAD, int(std::min<size_t>(bytes, 1u << 30)));
    // One block larger than the top grows the heap by itself and the pad;
    // given back, it leaves the whole reserve as the unused top.
    // (Through a volatile pointer: a block freed unused may be left out.)
    void* volatile block = malloc(2 * 1024 * 1024);
    free(block);
    uintptr_t start = 0, end = 0;
    if (!UnusedTop(start, end))
        return;
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    const uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1), to = end & ~(kHugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

void Prepare(size_t bytes)
{
    if (!reserved.load() || bytes == 0)
        return;
    uintptr_t start = 0, end = 0;
    if (!UnusedTop(start, end))
        return;
    start &= ~(kPage - 1);
    const uintptr_t to = std::min(end, start + bytes);
    // A break moved meanwhile leaves part of the range unmapped: the call
    // then fails there and nothing else happens.
    if (to > start)
        LargeBlocks::MakeResident(reinterpret_cast<void*>(start), to - start);
}

void End()
{
    if (!reserved.load())
        return;
    mallopt(M_TOP_PAD, kDefaultTopPad);
    // What the start freed inside the heap goes back too, not only its top.
    malloc_trim(0);
}

}  // namespace HeapReserve
