/*
 * Checks how calls reach a dynamically loaded physical library and what happens when it, or one of
 * its entries, is absent. A folder object supplies the directory to load from, and a journal reads
 * back what the loaded library received, either as a raw parameter block or as a text line. Calls
 * that find no entry point return 51 instead of failing inside the call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ZelvantFolder.h"
#include "portable/Geometry.h"
#include "portable/Library.h"

using namespace fpd::portable;

namespace {
// Copies the bytes out because the block is packed: offsets such as 101 and 105 are not multiples
// of 4, so reading through an int32_t pointer would be misaligned.
int32_t at(const uint8_t *block, int off) {
    int32_t v;
    std::memcpy(&v, block + off, 4);
    return v;
}

// Parameters and image mode for a 3072 x 2048 detector. The product, sub-product, gate, channel,
// line-order and attribute values all differ from each other, so two of them swapped in the
// parameter block would show up in the checks.
struct Detector {
    FpdParams f;
    ImageSizeMode mode;
    explicit Detector(const std::string &dllDir) {
        f.narrow[FpdParams::kWorkDir] = "/w/";
        f.narrow[FpdParams::kDllDirPath] = dllDir;
        f.ints[FpdParams::kProductNo] = 53;
        f.ints[FpdParams::kSubProductNo] = 2;
        f.ints[FpdParams::kDriveMode] = 1;
        f.ints[FpdParams::kLineOrder] = 4;
        SizeParams s;
        s.slots[SizeParams::kFullWidth] = 3072;
        s.slots[SizeParams::kFullHeight] = 2048;
        s.slots[SizeParams::kGateSize] = 256;
        s.slots[SizeParams::kGateEdge] = 12;
        s.slots[SizeParams::kAfeChSize] = 128;
        s.slots[SizeParams::kAttr1018] = 7;
        s.slots[SizeParams::kAttr1020] = 9;
        mode.Init(s, false, false, false);
    }
};
}  // namespace

TEST(PortableLibrary, FactoryGainBlock) {
    ZelvantFolder z(ZELVANT_SO);
    // Declared before the cache so that it is destroyed after it; the folder outlives the library
    // loaded from it.
    Detector s(z.folder());
    InnerCacheParams cache;
    cache.Init(s.f, s.mode, true, 0);
    ASSERT_TRUE(cache.library);
    ZelvantJournal j(z.library());
    auto lastBlock = j.fn<int32_t (*)(uint8_t *)>("ZelvantLastBlock");

    std::vector<uint16_t> gain(3072 * 2048), factory(3072 * 2048, 77);
    uint16_t target = 0;
    const uint16_t factoryTargets[2] = {5000, 1};
    const struct {
        bool rect;
        int32_t l, t, r, b;
    } cases[] = {{true, 10, 20, 30, 40}, {false, 0, 0, 3071, 2047}};
    for (const auto &c : cases) {
        const ImageRectArea rect(10, 20, 30, 40);
        ASSERT_EQ(cache.library->GenerateClassicGainByFactoryGain(gain.data(), &target, factory.data(), factoryTargets,
                                                                  nullptr, nullptr, s.f, s.mode, 100.9,
                                                                  c.rect ? &rect : nullptr),
                  0);
        // The block is exactly 609 bytes; the offsets below are a binary contract with the
        // library, so moving or resizing a field breaks it.
        uint8_t block[609];
        ASSERT_EQ(lastBlock(block), 1);
        EXPECT_EQ(at(block, 101), c.l);
        EXPECT_EQ(at(block, 105), c.t);
        EXPECT_EQ(at(block, 109), c.r);
        EXPECT_EQ(at(block, 113), c.b);
        const char *workDir = nullptr;
        // The block starts with a pointer, not with text. It is followed after the call has
        // returned, so the string must still be alive then.
        std::memcpy(&workDir, block, 8);
        EXPECT_STREQ(workDir, "/w/");
        EXPECT_EQ(at(block, 8), 3072);
        EXPECT_EQ(at(block, 12), 2048);
        EXPECT_EQ(at(block, 16), 1);
        EXPECT_EQ(at(block, 24), 53);
        EXPECT_EQ(at(block, 28), 2);
        EXPECT_EQ(at(block, 36), 3072);
        EXPECT_EQ(block[92], 1);
        EXPECT_EQ(at(block, 93), 256);
        // The 100.9 passed in is truncated to 100, not rounded.
        EXPECT_EQ(at(block, 97), 100);
        EXPECT_EQ(at(block, 117), 12);
        EXPECT_EQ(at(block, 121), 7);
        EXPECT_EQ(at(block, 125), 128);
        EXPECT_EQ(at(block, 133), 9);
        EXPECT_EQ(at(block, 137), 4);
        // Everything after the last used field must be zero, so that no uninitialised bytes reach
        // the library.
        for (int i = 141; i < 609; ++i) ASSERT_EQ(block[i], 0) << i;
    }
    // The target comes from the first factory entry, 5000, not from the second.
    EXPECT_EQ(target, 5000);
    EXPECT_EQ(gain[12345], 77);
}

TEST(PortableLibrary, LagCorrHandsThePreviousFrameOnlyAfterTheFirst) {
    ZelvantFolder z(ZELVANT_SO);
    PhysicalLibrary lib;
    ASSERT_TRUE(lib.Load(z.folder()));
    ZelvantJournal j(z.library());
    uint16_t frame[2] = {100, 100};
    const uint16_t prev[2] = {50, 10};
    const float maps[2] = {0.5f, 2.0f};
    const struct {
        int32_t d;
        const char *journal;
        uint16_t v0;
    } cases[] = {{1, "LagCorr(null, ptr, ptr, 1, 1, 2)", 100}, {256, "LagCorr(ptr, ptr, ptr, 256, 1, 2)", 75}};
    for (const auto &c : cases) {
        // The correction works in place, so the frame is restored before the next case.
        frame[0] = frame[1] = 100;
        EXPECT_EQ(lib.LagCorr(frame, prev, maps, c.d, 2, 1), 0);
        // The journal shows two things: with 1 the previous frame is replaced by null, and the
        // last two arguments arrive swapped, 2, 1 becoming 1, 2. With 256 the first pixel becomes
        // 100 - 50 * 0.5 = 75.
        EXPECT_EQ(j.last(), c.journal);
        EXPECT_EQ(frame[0], c.v0);
    }
    float lagMap[2] = {};
    const uint16_t f1[2] = {10, 0}, f2[2] = {5, 7};
    EXPECT_EQ(lib.LagMapGeneration(f1, f1, f1, f1, f1, f1, nullptr, f2, lagMap, "/w/", 2, 1), 0);
    // Here the null seventh argument is passed on as it is and the sizes keep their order. The
    // first map value is 5 / 10 = 0.5.
    EXPECT_EQ(j.last(), "LagMapGeneration(ptr, ptr, ptr, ptr, ptr, ptr, null, ptr, ptr, /w/, 2, 1)");
    EXPECT_FLOAT_EQ(lagMap[0], 0.5f);
    lib.Unload();
    // After unloading, the calls return 51 before touching their arguments, which is why the nulls
    // below do no harm.
    EXPECT_EQ(lib.LagCorr(frame, prev, maps, 0, 2, 1), 51);
    EXPECT_EQ(lib.LagMapGeneration(f1, f1, f1, f1, f1, f1, f2, f2, lagMap, "/w/", 2, 1), 51);
    FpdParams f;
    ImageSizeMode m;
    EXPECT_EQ(lib.GenerateClassicGainByFactoryGain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, f, m, 0,
                                                   nullptr),
              51);
}

TEST(PortableLibrary, OneEntryVariantAndMissingLibrary) {
    {
        ZelvantFolder z(ZELVANT_LAGMAP_ONLY_SO);
        PhysicalLibrary lib;
        // Loading succeeds although only one entry exists; each absent entry is reported by its
        // own call.
        ASSERT_TRUE(lib.Load(z.folder()));
        uint16_t frame[1] = {1};
        EXPECT_EQ(lib.LagCorr(frame, frame, nullptr, 0, 1, 1), 51);
        FpdParams f;
        ImageSizeMode m;
        EXPECT_EQ(lib.GenerateClassicGainByFactoryGain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, f, m, 0,
                                                       nullptr),
                  51);
        float map[1];
        EXPECT_EQ(lib.LagMapGeneration(frame, frame, frame, frame, frame, frame, frame, frame, map, "", 1, 1), 0);
    }
    ZelvantFolder empty(nullptr);
    PhysicalLibrary lib;
    EXPECT_FALSE(lib.Load(empty.folder()));
    Detector s(empty.folder());
    InnerCacheParams cache;
    cache.Init(s.f, s.mode, true, 0);
    // Init does not fail loudly when the library is absent; callers have to test the pointer
    // before using it.
    EXPECT_FALSE(cache.library);
}
