/*
 * Tests the averaging containers from the bottom up: running sums per slot, a buffer assembled
 * from parts, groups that keep whole frames, groups that keep sums alone, and arrays of both
 * kinds. Frames go in by slot or part, optionally into a second list of dark frames. Averages come
 * out truncated, with the dark value subtracted and a pedestal added where asked, and then raised
 * above a floor level, a floor image or the previous group. Large random images are compared with
 * a plain per-pixel formula kept in the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "portable/ImageGroups.h"

using namespace fpd::portable;

namespace {

const PixelTypeInfo kU16(0, 16);

// Records every call and fails on the given frame (1-based; 0 never).
struct RecordingProcessor : FrameProcessor {
    int failOn = 0;
    int32_t failure = 7;
    std::vector<uint16_t> currents, previous;
    std::vector<bool> firsts;
    // Notes the values before it changes anything, so the lists show what the group passed in. It
    // looks at the first pixel alone, which suits the one-pixel images used here.
    int32_t Process(void *cur, void *prev, bool first) override {
        currents.push_back(*static_cast<uint16_t *>(cur));
        previous.push_back(*static_cast<uint16_t *>(prev));
        firsts.push_back(first);
        // The call is already recorded, so the size is its 1-based number; on failure the pixel
        // keeps its value.
        if (static_cast<int>(currents.size()) == failOn) return failure;
        *static_cast<uint16_t *>(cur) += 1;  // the average must see the processed frame
        return 0;
    }
};

}  // namespace

TEST(ImageSum, AveragesTruncateTowardZero) {
    // Integer averages drop the fraction toward zero: -1, -1, 0 gives -2 / 3 = 0 and not -1, and
    // -3, -4 gives -3. The full-scale 32-bit rows need a sum wider than the pixel. The two
    // floating-point types keep their fraction, as in 1.75.
    struct Case {
        uint32_t type;
        std::vector<double> values;
        double average;
    } cases[] = {
        {0, {1000, 1001}, 1000},      {1, {-1, -1, 0}, 0},          {1, {-3, -4}, -3},
        {0, {65535, 65535, 65534}, 65534},                          {1, {-32768, -32768, -32767}, -32767},
        {2, {255, 254}, 254},         {3, {-128, -127}, -127},      {4, {4294967295.0, 4294967294.0}, 4294967294.0},
        {5, {-2147483648.0, -1}, -1073741824.0},                    {8, {1.5f, 2.0f}, 1.75},
        {9, {0.1, 0.2, 0.3}, (0.1 + 0.2 + 0.3) / 3},
    };
    for (const Case &c : cases) {
        const PixelTypeInfo type(c.type, 0);
        ImageSum sum;
        sum.Init(type, 1, 1, 0);
        for (double v : c.values) {
            // Eight bytes hold the widest pixel type; the narrower ones use the first bytes.
            uint8_t pixel[8] = {};
            switch (c.type) {
            case 0: *reinterpret_cast<uint16_t *>(pixel) = static_cast<uint16_t>(v); break;
            case 1: *reinterpret_cast<int16_t *>(pixel) = static_cast<int16_t>(v); break;
            case 2: pixel[0] = static_cast<uint8_t>(v); break;
            case 3: *reinterpret_cast<int8_t *>(pixel) = static_cast<int8_t>(v); break;
            case 4: *reinterpret_cast<uint32_t *>(pixel) = static_cast<uint32_t>(v); break;
            case 5: *reinterpret_cast<int32_t *>(pixel) = static_cast<int32_t>(v); break;
            case 8: *reinterpret_cast<float *>(pixel) = static_cast<float>(v); break;
            default: *reinterpret_cast<double *>(pixel) = v;
            }
            sum.Add(pixel, 0);
        }
        uint8_t out[8];
        // Filled with a pattern so that an average that wrote nothing cannot pass for the expected
        // 0.
        std::memset(out, 0xAB, sizeof out);
        sum.Average(out, 0);
        double got = 0;
        switch (c.type) {
        case 0: got = *reinterpret_cast<uint16_t *>(out); break;
        case 1: got = *reinterpret_cast<int16_t *>(out); break;
        case 2: got = out[0]; break;
        case 3: got = *reinterpret_cast<int8_t *>(out); break;
        case 4: got = *reinterpret_cast<uint32_t *>(out); break;
        case 5: got = *reinterpret_cast<int32_t *>(out); break;
        case 8: got = *reinterpret_cast<float *>(out); break;
        default: got = *reinterpret_cast<double *>(out);
        }
        EXPECT_DOUBLE_EQ(got, c.average) << "type " << c.type;
    }
}

TEST(ImageSum, LongSeriesOfFullScalePixelsDoNotWrap) {
    // 65537 * 65535 is 4294967295, the last sum that fits in 32 bits; one more frame passes it, so
    // a 32-bit sum would wrap.
    for (uint32_t frames : {65537u, 65538u}) {
        ImageSum sum;
        sum.Init(kU16, 2, 1, 0);
        const uint16_t frame[2] = {65535, 1};
        for (uint32_t i = 0; i < frames; ++i) sum.Add(frame, 0);
        uint16_t out[2] = {};
        sum.Average(out, 0);
        EXPECT_EQ(out[0], 65535) << frames;
        EXPECT_EQ(out[1], 1) << frames;
    }
}

TEST(ImageSum, SixteenBitAveragesAreTheIntegerQuotientAtEveryBoundary) {
    // Sums just below, at and above multiples of the count, from 0 to full scale, over enough
    // pixels for the wide path and its tail.
    for (uint32_t count : {1u, 2u, 3u, 7u, 1000u, 65537u}) {
        std::vector<uint64_t> targets;
        // For count 3 and k = 1 the sums are 2, 3, 4 and 5, with quotients 0, 1, 1 and 1. Small
        // counts repeat some sums, which does no harm.
        for (uint64_t k : {0u, 1u, 2u, 12345u, 65534u, 65535u})
            for (int64_t r : {int64_t(-1), int64_t(0), int64_t(1), int64_t(count) - 1}) {
                const int64_t t = int64_t(k * count) + r;
                // Drops sums that no series of 16-bit pixels can reach.
                if (t >= 0 && t <= int64_t(65535ull * count)) targets.push_back(uint64_t(t));
            }
        ImageSum sum;
        // Each target sum gets a pixel of its own, so one series of frames tests them together.
        sum.Init(kU16, targets.size(), 1, 0);
        std::vector<uint16_t> frame(targets.size());
        // Spreads each sum over the frames: the quotient in each of them, and one more in the
        // first frames until the remainder is used up. Sum 5 over 3 frames becomes 2, 2, 1. A
        // quotient of 65535 leaves no remainder, so the extra one cannot overflow the pixel.
        for (uint32_t f = 0; f < count; ++f) {
            for (std::size_t j = 0; j < targets.size(); ++j)
                frame[j] = uint16_t(targets[j] / count + (f < targets[j] % count ? 1 : 0));
            sum.Add(frame.data(), 0);
        }
        std::vector<uint16_t> out(targets.size());
        sum.Average(out.data(), 0);
        for (std::size_t j = 0; j < targets.size(); ++j)
            ASSERT_EQ(out[j], targets[j] / count) << "sum " << targets[j] << " of " << count;
    }
}

TEST(ImageSum, SlotsCountsAndReadiness) {
    ImageSum sum;
    // Two pixels per image, two slots, and two images wanted in each slot.
    sum.Init(kU16, 2, 2, 2);
    const uint16_t both[4] = {10, 20, 30, 40};
    uint16_t out[2] = {7, 7};
    sum.Average(out, 1);  // an empty slot writes zeros
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(sum.IsReady(false));
    sum.Add(both, 0);
    EXPECT_FALSE(sum.IsReady(false));
    sum.AddContiguous(both);  // slot 0 from the first image, slot 1 from the second
    // Slot 0 now has two images and slot 1 has one; the smaller count decides. IsReady(false) asks
    // for at least one image in each slot, IsReady(true) for the number given to Init, which the
    // next Add completes.
    EXPECT_EQ(sum.MinCount(), 1u);
    EXPECT_TRUE(sum.IsReady(false));
    EXPECT_FALSE(sum.IsReady(true));
    sum.Add(both + 2, 1);
    EXPECT_TRUE(sum.IsReady(true));
    sum.Average(out, 1);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 40);
    sum.Init(kU16, 2, 2, 2);  // starts over
    EXPECT_EQ(sum.MinCount(), 0u);
    // The image is counted even for pixel type 6.
    ImageSum widthless;
    widthless.Init(PixelTypeInfo(6, 0), 2, 1, 1);
    widthless.Add(both, 0);
    EXPECT_EQ(widthless.MinCount(), 1u);
}

TEST(MultiplePartImageBuf, CompletenessAndReuse) {
    MultiplePartImageBuf buf;
    // Neither zero parts nor a part size of zero is accepted.
    EXPECT_FALSE(buf.Init(4, 0, true, true));
    EXPECT_FALSE(buf.Init(0, 2, true, true));
    ASSERT_TRUE(buf.Init(4, 2, true, true));
    const uint16_t a[2] = {1, 2}, b[2] = {3, 4};
    // Parts may arrive in any order; the frame is complete when each of them has been set.
    buf.SetPart(a, 1);
    EXPECT_FALSE(buf.IsComplete());
    buf.SetPart(b, 0);
    EXPECT_TRUE(buf.IsComplete());
    ASSERT_TRUE(buf.Init(4, 2, true, true));  // same size: data and flags stay
    EXPECT_TRUE(buf.IsComplete());
    EXPECT_EQ(reinterpret_cast<uint16_t *>(buf.PartData(1))[1], 2);
    buf.ClearAll();
    EXPECT_FALSE(buf.IsComplete());
    EXPECT_EQ(reinterpret_cast<uint16_t *>(buf.PartData(1))[1], 0);
    const uint16_t all[4] = {5, 6, 7, 8};
    // The parts lie one after the other, so part 1 starts at the third value, 7.
    buf.SetAll(all);
    EXPECT_TRUE(buf.IsComplete());
    EXPECT_EQ(reinterpret_cast<uint16_t *>(buf.PartData(1))[0], 7);
}

TEST(ImageGroup, AveragesOnlyCompleteFrames) {
    ImageGroup group;
    ASSERT_TRUE(group.Init(kU16, 5, 1, 2, false));
    const uint16_t f1[2] = {100, 200}, f2[2] = {103, 300};
    // Frames may be filled with gaps between them: 1 and 3 are set while 0 and 2 stay empty.
    group.SetFrame(1, f1, false);
    group.SetFrame(3, f2, false);
    group.FrameBuffer(4, false)->SetPart(f1, 0);  // one of two parts: not complete
    EXPECT_EQ(group.CountComplete(true, false), 2u);
    uint16_t out = 0;
    group.Average(&out, 0, nullptr, nullptr, false);
    // (100 + 103) / 2 is 101.5 and is cut to 101; part 1 gives (200 + 300) / 2 = 250.
    EXPECT_EQ(out, 101);
    group.Average(&out, 1, nullptr, nullptr, true);  // no second list: the primary one
    EXPECT_EQ(out, 250);

    ImageGroup empty;
    empty.Init(kU16, 3, 1, 1, false);
    out = 42;
    empty.Average(&out, 0, nullptr, nullptr, false);
    // With no complete frame the output is not written. A level is applied all the same, to what
    // the output held: 42 is not above 50, so it becomes 51.
    EXPECT_EQ(out, 42);
    const double level = 50;
    empty.Average(&out, 0, &level, nullptr, false);
    EXPECT_EQ(out, 51);
}

TEST(ImageGroup, ListSelection) {
    // The flags choose whether all frames or at least one must be complete, and which lists are
    // asked. If no list is chosen nothing can be missing, so the answer is true. If the second
    // list is asked for but was not made, the primary one answers for it.
    struct Case {
        bool withSecond, all, primary, second;
        bool filled;
    } cases[] = {
        // primary list: frames 0 and 1 of 2 complete; second list: frame 0 of 2 complete
        {true, true, true, false, true},   {true, true, false, true, false}, {true, false, false, true, true},
        {true, true, false, false, true},  {false, true, false, true, true},  {true, false, true, true, true},
    };
    for (const Case &c : cases) {
        ImageGroup group;
        group.Init(kU16, 2, 1, 1, c.withSecond);
        const uint16_t v = 9;
        group.SetFrame(0, &v, false);
        group.SetFrame(1, &v, false);
        if (c.withSecond) group.SetFrame(0, &v, true);
        EXPECT_EQ(group.IsFilled(c.all, c.primary, c.second), c.filled)
            << c.withSecond << c.all << c.primary << c.second;
    }
    ImageGroup group;
    group.Init(kU16, 2, 1, 1, false);
    // Direct access to a second list that was not made gives null, unlike averaging, which falls
    // back to the primary list.
    EXPECT_EQ(group.FramePartData(0, 0, true), nullptr);
    EXPECT_NE(group.FramePartData(0, 0, false), nullptr);
    // Index 2 is past the two frames, which counts as incomplete for a chosen list; with no list
    // chosen the answer is true again.
    EXPECT_FALSE(group.IsFrameComplete(2, true, false));
    EXPECT_TRUE(group.IsFrameComplete(2, false, false));
    EXPECT_EQ(group.FrameCount(true, true), 2u);
    ImageGroup unfilled;
    unfilled.Init(kU16, 1, 1, 1, true);
    EXPECT_FALSE(unfilled.IsFilled(false, true, false));
    EXPECT_TRUE(unfilled.IsFilled(false, false, false));
}

TEST(ImageGroup, AverageCorrectedSubtractsTheDarkList) {
    ImageGroup plain;
    plain.Init(kU16, 1, 1, 1, false);
    const uint16_t light = 1000, dark = 300, given = 900;
    plain.SetFrame(0, &light, false);
    uint16_t out = 0;
    plain.AverageCorrected(&out, &given, 100, 0, nullptr, nullptr);  // dark and base unused
    EXPECT_EQ(out, 1000);

    ImageGroup group;
    group.Init(kU16, 2, 1, 1, true);
    group.SetFrame(0, &light, false);
    group.SetFrame(1, &light, false);
    group.SetFrame(0, &dark, true);
    group.AverageCorrected(&out, nullptr, 100, 0, nullptr, nullptr);
    // 1000 - 300 + 100, with the dark value averaged from the second list.
    EXPECT_EQ(out, 800);
    group.AverageCorrected(&out, &given, 100, 0, nullptr, nullptr);
    // A dark image passed in takes the place of the group's own: 1000 - 900 + 100.
    EXPECT_EQ(out, 200);
    const uint16_t floor = 500;
    group.AverageCorrected(&out, &given, 100, 0, nullptr, &floor);
    // The corrected 200 does not exceed the floor of 500 and is raised to one above it.
    EXPECT_EQ(out, 501);
}

TEST(ImageGroup, ProcessAndAverage) {
    ImageGroup group;
    group.Init(kU16, 3, 1, 1, false);
    const uint16_t values[3] = {50, 48, 49};
    for (uint32_t i = 0; i < 3; ++i) group.SetFrame(i, values + i, false);
    RecordingProcessor p;
    uint16_t out = 0;
    EXPECT_EQ(group.ProcessAndAverage(&out, p, 0, nullptr, nullptr, false), 0);
    EXPECT_EQ(out, 50);  // (51 + 49 + 50) / 3 after the processor's + 1
    EXPECT_EQ(p.previous[1], 50);  // the frame before processing
    EXPECT_EQ(p.firsts, (std::vector<bool>{true, false, false}));

    // An error in the second frame ends the run: its code is returned unchanged and the output
    // keeps 1234.
    RecordingProcessor failing;
    failing.failOn = 2;
    out = 1234;
    EXPECT_EQ(group.ProcessAndAverage(&out, failing, 0, nullptr, nullptr, false), 7);
    EXPECT_EQ(out, 1234);

    // Processing refuses this 32-bit type with its own code, 51, and leaves the output alone.
    ImageGroup wide;
    wide.Init(PixelTypeInfo(4, 32), 1, 1, 1, false);
    const uint32_t v = 5;
    wide.SetFrame(0, &v, false);
    uint32_t wideOut = 77;
    EXPECT_EQ(wide.ProcessAndAverage(&wideOut, p, 0, nullptr, nullptr, false), 51);
    EXPECT_EQ(wideOut, 77u);
}

TEST(ImageGroup, ProcessCorrectedSkipsFramesBeforeTheFirstDark) {
    ImageGroup group;
    group.Init(kU16, 3, 1, 1, true);
    const uint16_t light[3] = {1000, 2000, 3000}, dark1 = 400, dark2 = 10;
    for (uint32_t i = 0; i < 3; ++i) group.SetFrame(i, light + i, false);
    group.SetFrame(1, &dark1, true);
    group.SetFrame(2, &dark2, true);  // found later: not used, the first dark serves on
    RecordingProcessor p;
    uint16_t out = 0;
    EXPECT_EQ(group.ProcessCorrectedAndAverage(&out, nullptr, 100, p, 0, nullptr, nullptr), 0);
    // Frame 0 has no dark frame at or before it and is left out. The others use the dark value
    // 400: 2000 - 400 + 100 = 1700 and 3000 - 400 + 100 = 2700. With the later dark value 10 the
    // last would be 3090.
    EXPECT_EQ(p.currents, (std::vector<uint16_t>{1700, 2700}));
    // The previous frame is passed corrected but not yet processed, so it is 1700 and not 1701.
    EXPECT_EQ(p.previous[1], 1700);
    EXPECT_EQ(out, (1701 + 2701) / 2);
}

TEST(ImageGroupArray, GroupsAreRaisedAboveThePreviousGroup) {
    ImageGroupArray arr;
    ASSERT_TRUE(arr.Init(kU16, 2, 1, 2, 1, false));
    const uint16_t g0[2] = {500, 500}, g1[2] = {400, 900};
    arr.SetFrame(0, 0, g0, false);
    arr.SetFrame(1, 0, g1, false);
    uint16_t out[4] = {};
    arr.AverageGroups(out, 0, nullptr, false);
    EXPECT_EQ(out[0], 500);
    // Groups lie one after the other in the output. Pixel 0 of group 1 averages 400, not above the
    // 500 of group 0, so it becomes 501; pixel 1 is already higher and keeps its 900.
    EXPECT_EQ(out[1], 500);
    EXPECT_EQ(out[2], 501);
    EXPECT_EQ(out[3], 900);
    EXPECT_EQ(arr.GroupAt(2), nullptr);
    EXPECT_NE(arr.GroupAt(1), nullptr);
    // A group index past the end gives null or false and does not create a group.
    EXPECT_EQ(arr.FrameBuffer(2, 0, false), nullptr);
    EXPECT_FALSE(arr.IsFrameComplete(2, 0, true, false));
    EXPECT_EQ(arr.CountComplete(true, false), 2u);
    ASSERT_TRUE(arr.Init(kU16, 3, 1, 2, 1, false));  // existing groups keep their frames
    EXPECT_EQ(arr.CountComplete(true, false), 2u);
    arr.ClearAllGroups(true, false);
    EXPECT_EQ(arr.CountComplete(true, false), 0u);
}

// The dark-corrected average pixel by pixel: the truncated quotient plus the pedestal less the
// dark value, held in 0 ... the depth's maximum, then raised above the floor level or image.
static uint16_t CorrectedPixel(uint64_t sum, uint32_t count, uint16_t dark, int64_t pedestal, int64_t limit,
                        const double *level, const uint16_t *floor) {
    // The pedestal is limited before it is used. Signed 64-bit values let the difference go below
    // zero before it is limited in turn.
    const int64_t p = std::min(std::max<int64_t>(pedestal, 0), limit);
    const int64_t v = std::min(std::max<int64_t>(p + int64_t(sum / count) - dark, 0), limit);
    uint16_t out = uint16_t(v);
    const uint16_t lv = level ? uint16_t(*level) : 0;
    if (floor) {
        // With both floors present, the floor image alone decides whether a pixel is raised, and
        // the level just affects how far. With level 1234 and a pixel of 500, a floor of 100
        // leaves 500, though it is below the level, while a floor of 600 gives 1235.
        const uint16_t f = level ? std::max(*floor, lv) : *floor;
        if (!(*floor < out)) out = uint16_t(f + 1);
    } else if (level && !(lv < out)) {
        out = uint16_t(lv + 1);
    }
    return out;
}

TEST(ImageAccumulatorGroup, DarkCorrectedAverageOfLargeImagesFollowsThePixelFormula) {
    // Several blocks of the one-pass loop and a tail of 13 pixels; lights and darks from 0 to
    // full scale so every clamp is reached.
    const std::size_t n = 4096 * 2 + 1837;
    struct Case {
        int depth;
        uint32_t count;
        double pedestal;
        bool level, floorImage;
    };
    // Two rows put the pedestal out of range: -50 counts as 0, and 20000 at depth 14 counts as
    // 16383.
    const Case cases[] = {{16, 1, 100, false, false}, {16, 3, 100, false, false}, {16, 1000, 0, false, false},
                          {14, 3, 100, false, false}, {16, 3, -50, false, false}, {14, 2, 20000, false, false},
                          {16, 3, 100, true, false},  {16, 3, 100, false, true},  {14, 3, 100, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " count " + std::to_string(c.count) + " pedestal " +
                     std::to_string(c.pedestal));
        const PixelTypeInfo type(0, c.depth);
        const int64_t limit = c.depth == 14 ? 16383 : 65535;
        // Seeded from the case, so a failing pixel comes up again on the next run.
        std::mt19937 rng(c.count + unsigned(c.depth));
        auto pick = [&] {
            switch (rng() % 4) {
            case 0: return uint16_t(0);
            case 1: return uint16_t(65535 - rng() % 3);
            default: return uint16_t(rng());
            }
        };
        ImageAccumulatorGroup acc;
        ASSERT_TRUE(acc.Init(type, n, 1, true));
        std::vector<uint64_t> sums(n, 0);
        std::vector<uint16_t> frame(n), dark(n), floor(n), out(n, 7);
        for (uint32_t f = 0; f < c.count; ++f) {
            for (std::size_t i = 0; i < n; ++i) {
                // Each fifth pixel is at full scale in each frame, so its sum reaches the largest
                // value possible for the count, 65535000 for 1000 frames. At depth 14 such values
                // also exceed the limit, which is applied after the dark value is subtracted.
                frame[i] = (i % 5 == 0) ? uint16_t(65535) : pick();
                sums[i] += frame[i];
            }
            acc.AddContiguous(frame.data(), false, false);
        }
        for (std::size_t i = 0; i < n; ++i) {
            dark[i] = pick();
            floor[i] = pick();
        }
        const double level = 1234;
        acc.AverageCorrected(out.data(), dark.data(), c.pedestal, 0, c.level ? &level : nullptr,
                             c.floorImage ? floor.data() : nullptr);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], CorrectedPixel(sums[i], c.count, dark[i], int64_t(c.pedestal), limit,
                                             c.level ? &level : nullptr, c.floorImage ? &floor[i] : nullptr))
                << "pixel " << i << " sum " << sums[i] << " dark " << dark[i];

        // The dark image being the output: its average is subtracted from itself.
        acc.AverageCorrected(out.data(), out.data(), c.pedestal, 0, nullptr, nullptr);
        // What the output held from the call before must not matter: the average is written first
        // and then read back as the dark value, which leaves the limited pedestal in each pixel.
        const uint16_t p = uint16_t(std::min<int64_t>(std::max<int64_t>(int64_t(c.pedestal), 0), limit));
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], p) << "pixel " << i;
    }
}

TEST(ImageGroup, DarkCorrectedAverageOfLargeImagesFollowsThePixelFormula) {
    // One block of 4096 pixels and a remainder of 29.
    const std::size_t n = 4096 + 29;
    std::mt19937 rng(3);
    ImageGroup group;
    ASSERT_TRUE(group.Init(kU16, 3, n, 1, true));
    std::vector<uint64_t> sums(n, 0);
    std::vector<uint16_t> frame(n), dark(n), floor(n), out(n);
    for (uint32_t f = 0; f < 2; ++f) {  // the third frame stays empty and is not averaged
        // The assignment on the right runs first, so the same random value is stored in the frame
        // and added to the sum.
        for (std::size_t i = 0; i < n; ++i) sums[i] += frame[i] = uint16_t(rng());
        group.SetFrame(f, frame.data(), false);
    }
    for (std::size_t i = 0; i < n; ++i) {
        dark[i] = uint16_t(rng());
        floor[i] = uint16_t(rng() % 3 ? rng() % 2000 : 65535);
    }
    group.AverageCorrected(out.data(), dark.data(), 100, 0, nullptr, floor.data());
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], CorrectedPixel(sums[i], 2, dark[i], 100, 65535, nullptr, &floor[i])) << "pixel " << i;
}

TEST(ImageAccumulatorGroup, SumsCountsAndAverages) {
    ImageAccumulatorGroup acc;
    ASSERT_TRUE(acc.Init(kU16, 1, 2, true));
    uint16_t out = 99;
    acc.Average(&out, 0, nullptr, nullptr, false);  // count 0: output stays
    EXPECT_EQ(out, 99);
    const uint16_t light[2] = {1000, 2000}, more[2] = {1003, 2002}, dark[2] = {200, 300};
    acc.AddContiguous(light, false, false);
    acc.AddContiguous(more, false, false);
    acc.AddContiguous(dark, false, true);
    EXPECT_EQ(acc.Count(true, false), 2u);
    // Asking for both kinds adds the counts: two light images and one dark.
    EXPECT_EQ(acc.Count(true, true), 3u);
    acc.Average(&out, 1, nullptr, nullptr, false);
    EXPECT_EQ(out, 2001);
    acc.AverageCorrected(&out, nullptr, 100, 0, nullptr, nullptr);
    // (1000 + 1003) / 2 is cut to 1001 before the dark value is taken off, which gives 901.
    EXPECT_EQ(out, 1001 - 200 + 100);
    acc.AddContiguous(light, true, false);  // clear first resets the sums, not the count
    acc.Average(&out, 0, nullptr, nullptr, false);
    // The sum is 1000 from the one image added since, but the count has gone on to 3, so the
    // result is 333.
    EXPECT_EQ(out, 1000 / 3);
    acc.Clear(true, false);
    // Clearing the primary side resets its count as well; the single dark image remains.
    EXPECT_EQ(acc.Count(true, true), 1u);

    EXPECT_EQ(ImageAccumulatorGroup().PartSums(0, false), nullptr);  // nothing made yet
    EXPECT_EQ(acc.PartSums(2, false), nullptr);

    ImageAccumulatorGroup single;
    single.Init(kU16, 1, 1, false);
    EXPECT_EQ(single.PartSums(0, true), nullptr);
    single.AddContiguous(light, false, true);  // no second sums: goes to the primary ones
    single.AverageCorrected(&out, dark, 100, 0, nullptr, nullptr);
    // Without second sums no correction takes place: the dark image and the pedestal passed in are
    // ignored, and the plain average of the one image comes back.
    EXPECT_EQ(out, 1000);
}

TEST(ImageAccumulatorGroupArray, ChainsAndForwards) {
    ImageAccumulatorGroupArray arr;
    ASSERT_TRUE(arr.Init(kU16, 2, 1, 1, true));
    const uint16_t l0 = 3000, l1 = 2500, d = 500;
    arr.AddContiguous(0, &l0, false, false);
    arr.AddContiguous(1, &l1, false, false);
    arr.AddContiguous(0, &d, false, true);
    arr.AddContiguous(1, &d, false, true);
    uint16_t out[2] = {};
    arr.AverageCorrectedGroups(out, nullptr, 0, 0, nullptr);
    EXPECT_EQ(out[0], 2500);
    // Group 1 is corrected to 2500 - 500 = 2000, which is not above the 2500 of group 0, so it is
    // raised to 2501.
    EXPECT_EQ(out[1], 2501);
    const double level = 2600;
    arr.AverageGroups(out, 0, &level, false);
    EXPECT_EQ(out[0], 3000);
    // The plain average 2500 of group 1 ends one above group 0, at 3001; the level of 2600 is
    // already exceeded there.
    EXPECT_EQ(out[1], 3001);
    EXPECT_EQ(arr.Count(true, true), 4u);
    EXPECT_EQ(arr.PartSums(2, 0, false), nullptr);
    arr.ClearAll(true, true);
    EXPECT_EQ(arr.Count(true, true), 0u);
    ImageAccumulatorGroupArray bad;
    // Zero parts are refused, and the failed Init leaves no groups behind.
    EXPECT_FALSE(bad.Init(kU16, 2, 1, 0, false));
    EXPECT_EQ(bad.GroupCount(), 0u);
}
