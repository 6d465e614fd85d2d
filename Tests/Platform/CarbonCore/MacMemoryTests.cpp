#include <CarbonCore/CarbonCore.h>
#include <Support/Diagnostics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(MacMemory, BlocksKnowTheirSizeAndRefuseForeignPointers)
{
    Ptr block = NewPtr(37);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetPtrSize(block), 37) << "exactly the size asked for";
    EXPECT_TRUE(IsPointerValid(block));
    Ptr empty = NewPtrClear(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GetPtrSize(empty), 0);
    Ptr zeros = NewPtrClear(16);
    EXPECT_EQ(std::memcmp(zeros, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);

    DisposePtr(block);
    EXPECT_FALSE(IsPointerValid(block));
    EXPECT_EQ(GetPtrSize(block), 0);
    EXPECT_EQ(MemError(), memWZErr);

    Diagnostics::Capture capture;
    DisposePtr(block);  // a second dispose is refused, not a double free
    char onStack[4];
    DisposePtr(onStack);
    EXPECT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(MemError(), memWZErr);
    DisposePtr(nullptr);
    EXPECT_EQ(MemError(), noErr);

    DisposePtr(empty);
    DisposePtr(zeros);
    EXPECT_EQ(NewPtr(-1), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
}

// Large blocks (pixels of faces and screens) come from memory of their own
// that is handed out again once given back: cleared blocks read as zero
// whatever was written there before, and live blocks never overlap.
TEST(MacMemory, LargeBlocksAreClearedAndApartWhenReused)
{
    constexpr Size kMegabyte = 1024 * 1024;
    const Size sizes[] = {3 * kMegabyte + 5, 300 * 1024, 5 * kMegabyte, 2 * kMegabyte, 70 * kMegabyte};
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<Ptr> blocks;
        for (size_t index = 0; index < std::size(sizes); ++index) {
            Ptr block = NewPtrClear(sizes[index]);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(GetPtrSize(block), sizes[index]);
            const Size size = sizes[index];
            bool zero = true;
            for (Size at = 0; at < size; at += 997)
                zero = zero && block[at] == 0;
            EXPECT_TRUE(zero && block[size - 1] == 0) << "block " << index << " is not clear";
            std::memset(block, int(index + 1), size_t(size));
            blocks.push_back(block);
        }
        for (size_t index = 0; index < blocks.size(); ++index) {
            const Size size = sizes[index];
            EXPECT_EQ(blocks[index][0], char(index + 1)) << "block " << index << " was written over";
            EXPECT_EQ(blocks[index][size - 1], char(index + 1)) << "block " << index << " was written over";
        }
        // Given back out of order, so that the next pass carves the gaps.
        for (size_t index : {1u, 3u, 0u, 4u, 2u})
            DisposePtr(blocks[index]);
        EXPECT_EQ(MemError(), noErr);
    }
    Ptr plain = NewPtr(kMegabyte);
    ASSERT_NE(plain, nullptr);
    DisposePtr(plain);
    EXPECT_FALSE(IsPointerValid(plain));
}

TEST(DriverServices, ClocksFollowTheSystemClock)
{
    UnsignedWide before, after;
    Microseconds(&before);
    const UInt32 ticks = TickCount();
    Microseconds(&after);
    const uint64_t a = (uint64_t(before.hi) << 32) | before.lo;
    const uint64_t b = (uint64_t(after.hi) << 32) | after.lo;
    EXPECT_LE(a, b);
    EXPECT_NEAR(double(ticks), double(a) * 60 / 1e6, 2.0);
}
