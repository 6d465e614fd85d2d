#include "LargeBlocks.h"

#include "Sanitizers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

namespace {

// Regions of reserved memory advised to 2 MB pages, carved in whole pages,
// first fit. A block given back joins the free runs beside it; the whole
// 2 MB pages of the run go back to the system.
class Arena {
public:
    // Fresh or given-back memory, `bytes` long; nil when none can be had.
    void* Allocate(size_t bytes, bool clear)
    {
        const size_t length = RoundUp(bytes, kPage);
        void* block = nullptr;
        bool fresh = false;
        {
            std::lock_guard lock(mutex_);
            block = Carve(length, fresh);
            if (block == nullptr && AddRegion(std::max(kRegionSize, RoundUp(length, kHugePage))))
                block = Carve(length, fresh);
            if (block != nullptr)
                lengths_[block] = length;
        }
        // Pages never handed out, or given back, read as zero already.
        if (block != nullptr && clear && !fresh)
            std::memset(block, 0, bytes);
        return block;
    }

    // Whether `block` is one of these; if so it is given back.
    bool Release(void* block)
    {
        std::lock_guard lock(mutex_);
        const auto found = lengths_.find(block);
        if (found == lengths_.end())
            return false;
        const size_t length = found->second;
        lengths_.erase(found);
        auto start = reinterpret_cast<uintptr_t>(block);
        uintptr_t end = start + length;
        // Joined with the free runs on either side.
        auto next = free_.lower_bound(start);
        if (next != free_.end() && next->first == end && SameRegion(start, next->first)) {
            end += next->second.length;
            next = free_.erase(next);
        }
        if (next != free_.begin()) {
            auto before = std::prev(next);
            if (before->first + before->second.length == start && SameRegion(before->first, start)) {
                start = before->first;
                free_.erase(before);
            }
        }
        // The whole 2 MB pages of the run go back to the system (and read
        // as zero when next handed out); the rest of it keeps its bytes.
        const uintptr_t firstWhole = RoundUp(start, kHugePage), lastWhole = end & ~(kHugePage - 1);
        if (lastWhole > firstWhole)
            madvise(reinterpret_cast<void*>(firstWhole), lastWhole - firstWhole, MADV_DONTNEED);
        free_[start] = Run{end - start, lastWhole > firstWhole && firstWhole == start && lastWhole == end};
        return true;
    }

    // The fresh runs the next `bytes` will be carved from (first fit: the
    // lowest ones) made resident by writing to them. They are taken out of
    // the free runs meanwhile, so nothing handed out is touched, and put
    // back as the zero runs they still are. (A write faults its page under
    // the lock of its own mapping; populating would hold the whole memory
    // map, and a thread mapping a library or a stack would wait for it.)
    void Prepare(size_t bytes)
    {
        std::vector<std::pair<uintptr_t, size_t>> taken;
        {
            std::lock_guard lock(mutex_);
            bool hasRoom = false;
            for (const auto& [start, run] : free_)
                hasRoom = hasRoom || (run.zero && run.length >= bytes);
            if (!hasRoom && !AddRegion(std::max(kRegionSize, RoundUp(bytes, kHugePage))))
                return;
            size_t left = RoundUp(bytes, kPage);
            for (const auto& [start, run] : free_) {
                if (left == 0)
                    break;
                if (run.zero) {
                    taken.emplace_back(start, std::min(left, run.length));
                    left -= taken.back().second;
                }
            }
            for (const auto& [start, length] : taken) {
                const Run run = free_[start];
                free_.erase(start);
                if (run.length > length)
                    free_[start + length] = Run{run.length - length, true};
            }
        }
        for (const auto& [start, length] : taken)
            for (uintptr_t page = start; page < start + length; page += kPage)
                *reinterpret_cast<volatile char*>(page) = 0;
        std::lock_guard lock(mutex_);
        for (const auto& [start, length] : taken)
            GiveBackZero(start, length);
    }

private:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kHugePage = 2 * 1024 * 1024;
    static constexpr size_t kRegionSize = 64 * 1024 * 1024;

    struct Run {
        size_t length = 0;
        bool zero = false;  // every byte of it reads as zero
    };
    struct Region {
        uintptr_t start = 0, end = 0;
    };

    static uintptr_t RoundUp(uintptr_t value, uintptr_t unit) { return (value + unit - 1) & ~(unit - 1); }

    bool SameRegion(uintptr_t a, uintptr_t b) const
    {
        for (const Region& region : regions_)
            if (a >= region.start && a < region.end)
                return b >= region.start && b < region.end;
        return false;
    }

    // A run taken by Prepare, every byte still zero, back among the free
    // runs: joined with the zero runs beside it.
    void GiveBackZero(uintptr_t start, size_t length)
    {
        uintptr_t end = start + length;
        auto next = free_.lower_bound(start);
        if (next != free_.end() && next->first == end && next->second.zero && SameRegion(start, next->first)) {
            end += next->second.length;
            next = free_.erase(next);
        }
        if (next != free_.begin()) {
            auto before = std::prev(next);
            if (before->second.zero && before->first + before->second.length == start &&
                SameRegion(before->first, start)) {
                start = before->first;
                free_.erase(before);
            }
        }
        free_[start] = Run{end - start, true};
    }

    void* Carve(size_t length, bool& fresh)
    {
        for (auto run = free_.begin(); run != free_.end(); ++run) {
            if (run->second.length < length)
                continue;
            const uintptr_t start = run->first;
            const Run rest{run->second.length - length, run->second.zero};
            fresh = run->second.zero;
            free_.erase(run);
            if (rest.length > 0)
                free_[start + length] = rest;
            return reinterpret_cast<void*>(start);
        }
        return nullptr;
    }

    bool AddRegion(size_t size)
    {
        // Reserved (not yet resident) with room to start on a 2 MB line.
        void* mapped =
            mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        const uintptr_t start = RoundUp(reinterpret_cast<uintptr_t>(mapped), kHugePage);
        madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
        regions_.push_back(Region{start, start + size});
        free_[start] = Run{size, true};
        return true;
    }

    std::mutex mutex_;
    std::vector<Region> regions_;
    std::map<uintptr_t, Run> free_;
    std::unordered_map<const void*, size_t> lengths_;
};

// Blocks under this size (a shadow's coverage, a blur kept for the next
// draw) come from arenas of their own: among the faces and screens they
// would keep 2 MB pages that a face leaves from going back whole.
[[maybe_unused]] constexpr size_t kSmallBlock = 1024 * 1024;

// The arena for blocks of `bytes`; the small ones' with `small`.
Arena& TheArena(bool small)
{
    // Blocks may still be given back while the process exits.
    static auto* smallBlocks = new Arena;
    static auto* largeBlocks = new Arena;
    return small ? *smallBlocks : *largeBlocks;
}

}  // namespace

namespace LargeBlocks {

void* Allocate(size_t bytes, bool clear)
{
#if BRINDLET_ADDRESS_SANITIZER
    // Under the address sanitizer every block comes from the ordinary heap,
    // which the sanitizer fences and watches; callers fall back to it.
    (void)bytes;
    (void)clear;
    return nullptr;
#else
    return bytes == 0 ? nullptr : TheArena(bytes < kSmallBlock).Allocate(bytes, clear);
#endif
}

bool Release(void* block)
{
    return block != nullptr && (TheArena(false).Release(block) || TheArena(true).Release(block));
}

void MakeResident(void* start, size_t length)
{
#ifdef MADV_POPULATE_WRITE
    constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int kPopulateWrite = 23;  // Linux 5.14; refused as EINVAL before
#endif
    // A 2 MB page at a time: the call holds the process's memory map for
    // reading, and a thread that maps or unmaps meanwhile (a library
    // loaded, a file mapped) waits only for one step.
    constexpr size_t kStep = 2 * 1024 * 1024;
    auto* at = static_cast<char*>(start);
    for (size_t done = 0; done < length; done += kStep) {
        if (madvise(at + done, std::min(kStep, length - done), kPopulateWrite) != 0 && errno == EINVAL)
            return;  // a kernel without it, or memory that cannot be populated
    }
}

void Prepare(size_t bytes)
{
#if !BRINDLET_ADDRESS_SANITIZER
    if (bytes > 0)
        TheArena(false).Prepare(bytes);
#else
    (void)bytes;
#endif
}

}  // namespace LargeBlocks
