#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quillon/platform/GlobalMemory.h"

using namespace quillon::platform;

TEST(GlobalMemory, BlockCarriesItsSizeAndZeroedData)
{
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(6), std::size_t(4097)}) {
        GlobalHandle h = globalAlloc(size);
        ASSERT_NE(h, nullptr) << size;
        EXPECT_EQ(globalSize(h), size);
        auto *data = static_cast<unsigned char *>(globalLock(h));
        ASSERT_NE(data, nullptr);
        EXPECT_NE(static_cast<void *>(data), h) << "the handle is not the data pointer";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(data[i], 0) << "byte " << i << " of " << size;
        std::memset(data, 0xAB, size);
        EXPECT_TRUE(globalUnlock(h));
        EXPECT_EQ(globalSize(h), size) << "writing the data leaves the size";
        EXPECT_EQ(globalFree(h), nullptr);
    }
}

TEST(GlobalMemory, LocksCountAndUnlockNeedsALock)
{
    GlobalHandle h = globalAlloc(8);
    EXPECT_FALSE(globalUnlock(h));
    void *a = globalLock(h);
    void *b = globalLock(h);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(globalUnlock(h));
    EXPECT_TRUE(globalUnlock(h));
    EXPECT_FALSE(globalUnlock(h));
    EXPECT_EQ(globalFree(h), nullptr);
}

TEST(GlobalMemory, ForeignAndNullHandlesAreRefused)
{
    // A plain buffer (as a manager that does not use this layer would hand over) has no size here.
    std::vector<unsigned char> foreign(64, 0x5A);
    GlobalHandle h = foreign.data();
    EXPECT_EQ(globalSize(h), 0u);
    EXPECT_EQ(globalLock(h), nullptr);
    EXPECT_FALSE(globalUnlock(h));
    EXPECT_EQ(globalFree(h), h) << "a foreign block is not freed";
    EXPECT_EQ(foreign[0], 0x5A);

    EXPECT_EQ(globalSize(nullptr), 0u);
    EXPECT_EQ(globalLock(nullptr), nullptr);
    EXPECT_EQ(globalFree(nullptr), nullptr);
}

TEST(GlobalMemory, ImpossibleSizeGivesNoBlock)
{
    EXPECT_EQ(globalAlloc(static_cast<std::size_t>(-1)), nullptr);
    EXPECT_EQ(globalAlloc(static_cast<std::size_t>(-1) - 8), nullptr);
}
