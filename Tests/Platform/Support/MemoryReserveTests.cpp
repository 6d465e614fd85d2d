#include <Support/HeapReserve.h>
#include <Support/LargeBlocks.h>
#include <Support/Sanitizers.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kMegabyte = 1024 * 1024;

// How many of the pages of [start, start + length) are resident.
size_t ResidentPages(const void* start, size_t length)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
    const size_t pages = (reinterpret_cast<uintptr_t>(start) + length - first + page - 1) / page;
    std::vector<unsigned char> flags(pages);
    if (mincore(reinterpret_cast<void*>(first), pages * page, flags.data()) != 0)
        return 0;
    size_t resident = 0;
    for (unsigned char flag : flags)
        resident += flag & 1;
    return resident;
}

// Whether this kernel populates memory on request (Linux 5.14 on).
bool KernelPopulates()
{
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    LargeBlocks::MakeResident(probe, 4096);
    const bool populated = ResidentPages(probe, 4096) == 1;
    munmap(probe, 4096);
    return populated;
}

}  // namespace

// Prepared memory is resident before anything touches it and reads as
// zero; a block handed out before keeps every byte its owner wrote.
TEST(LargeBlocks, PreparedBlocksAreResidentAndBlocksInUseKeepTheirBytes)
{
    void* before = LargeBlocks::Allocate(2 * kMegabyte, true);
    if (before == nullptr)
        GTEST_SKIP() << "large blocks come from the ordinary heap in this build";
    std::memset(before, 0x5a, 2 * kMegabyte);
    LargeBlocks::Prepare(6 * kMegabyte);
    std::vector<void*> fresh;
    for (int index = 0; index < 3; ++index) {
        void* block = LargeBlocks::Allocate(2 * kMegabyte, true);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(ResidentPages(block, 2 * kMegabyte), 2 * kMegabyte / size_t(sysconf(_SC_PAGESIZE)))
            << "block " << index << " was not made resident";
        const auto* bytes = static_cast<const unsigned char*>(block);
        EXPECT_EQ(bytes[0] | bytes[kMegabyte] | bytes[2 * kMegabyte - 1], 0) << "block " << index;
        fresh.push_back(block);
    }
    const auto* kept = static_cast<const unsigned char*>(before);
    size_t changed = 0;
    for (size_t at = 0; at < 2 * kMegabyte; ++at)
        changed += kept[at] != 0x5a;
    EXPECT_EQ(changed, 0u);
    for (void* block : fresh)
        EXPECT_TRUE(LargeBlocks::Release(block));
    EXPECT_TRUE(LargeBlocks::Release(before));
    LargeBlocks::Prepare(0);  // nothing to do
}

// The start's reserve: the heap grows once, what is prepared of it is
// resident, blocks come from it, and after the start an unused top goes
// back to the system as it did before.
TEST(HeapReserve, TheHeapGrowsOnceForTheStartAndGivesItsTopBackAfter)
{
    if (BRINDLET_ADDRESS_SANITIZER)
        GTEST_SKIP() << "the sanitizer's heap is its own";
    constexpr size_t kReserve = 32 * kMegabyte;
    HeapReserve::Begin(kReserve);
    EXPECT_GE(mallinfo2().keepcost, kReserve) << "the heap did not grow by the reserve";
    const char* end = static_cast<const char*>(sbrk(0));
    HeapReserve::Prepare(4 * kMegabyte);
    if (KernelPopulates()) {
        const char* top = end - mallinfo2().keepcost;
        EXPECT_GE(ResidentPages(top, 4 * kMegabyte), 4 * kMegabyte / size_t(sysconf(_SC_PAGESIZE)) - 1);
    }
    // Blocks of up to 4 MB come from the heap now, the reserve's first.
    void* volatile block = malloc(3 * kMegabyte);
    EXPECT_LT(static_cast<const char*>(block), end);
    EXPECT_EQ(static_cast<const char*>(sbrk(0)), end) << "the heap grew again";
    free(block);
    HeapReserve::Begin(kReserve);  // once only
    EXPECT_EQ(static_cast<const char*>(sbrk(0)), end);

    HeapReserve::End();
    block = malloc(kMegabyte);
    free(block);
    EXPECT_LT(mallinfo2().keepcost, 9 * kMegabyte) << "the unused top was kept after the start";
    EXPECT_LT(static_cast<const char*>(sbrk(0)), end);
}
