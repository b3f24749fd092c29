/*
 * Pins the arithmetic and the refusals of gain correction, from template files down to the
 * single-pixel routines. The template tests write a file through a rig, load it once into an
 * applier and correct small images whose results can be worked out by hand with a pedestal of 100.
 * Others call the pixel routines directly to fix the storage rules: fraction handling, clamping
 * and wrapping. The lane tests check how a run is cut and that threads, pools and inline execution
 * agree pixel for pixel.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "TemplateRig.h"
#include "portable/GainApplying.h"

using namespace fpd::portable;

namespace {

using Pixels = std::vector<uint16_t>;

// A gain template of one level (0) for the rig's image: frames one after another.
void writeGain(const TemplateRig &rig, std::vector<Pixels> frames, std::vector<uint16_t> targets) {
    TemplateRig::Content c;
    c.frames = static_cast<uint16_t>(frames.size());
    c.targets = targets;
    for (const Pixels &f : frames) c.pixels.insert(c.pixels.end(), f.begin(), f.end());
    ASSERT_TRUE(rig.Write(2, 0, c));
}

// Takes the image by value, so the caller's pixels stay raw and the corrected copy comes back. A
// failing Apply is recorded by EXPECT and does not stop the test.
Pixels corrected(TemplateApplyingOfGain &a, Pixels img, ApplyRequest r = ApplyRequest()) {
    EXPECT_EQ(a.Apply(img.data(), r), kPortableOk);
    return img;
}

}  // namespace

TEST(PortableGainApplying, SingleDoseMapsTheFlatFieldOntoItsTarget) {
    TemplateRig rig(4, 1);
    // The slope is (3000 - 100) / (1100 - 100) = 2.9, so 600 gives 100 + 500 * 2.9 = 1550. The
    // third pixel has a gain value of 100, which would make the divisor zero.
    writeGain(rig, {{1100, 1100, 100, 1100}}, {3000});
    TemplateApplyingOfGain a;
    ASSERT_EQ(a.Load(rig.Context(2)), kPortableOk);
    // 600 -> 1550; the pedestal stays; a gain value at the pedestal gives the pedestal
    EXPECT_EQ(corrected(a, {600, 100, 5000, 1100}), (Pixels{1550, 100, 100, 3000}));
    EXPECT_EQ(corrected(a, {65000, 0, 0, 0})[0], 65535);
}

TEST(PortableGainApplying, MultiDoseMethodsBeyondTheLastFrame) {
    // 16-bit, base 100: frames 1100 / 2100 / 3100 with targets 3000 / 6000 / 9000
    struct Case {
        int method;
        uint16_t raw, out;
    } cases[] = {
        {0, 4100, 12000}, {0, 9500, 28200},   // the last segment extended
        {2, 4100, 11966}, {2, 9500, 27986},   // above the last frame: the line through the pedestal
        {1, 4100, 12000}, {1, 9500, 27986},   // by targets: 4100 lies in the first segment
        {0, 1600, 4500},  {1, 600, 1550},     {2, 600, 1550},
    };
    // Worked for raw 4100: method 0 extends the last segment, 9000 + 1000 * 3 = 12000, while
    // method 2 uses the pedestal line, 100 + 4000 * 8900 / 3000 = 11966. Method 1 picks the
    // segment by comparing the raw value with the targets, so 4100 (between 3000 and 6000) gives
    // 3000 + 3000 * 3 = 12000, and 9500, above 9000, falls to the pedestal line.
    for (const Case &k : cases) {
        TemplateRig rig(1, 1);
        rig.SetIni("[gain]\nCfg_MethodOfMultiGain=" + std::to_string(k.method) + "\n");
        writeGain(rig, {{1100}, {2100}, {3100}}, {3000, 6000, 9000});
        TemplateApplyingOfGain a;
        ASSERT_EQ(a.Load(rig.Context(2)), kPortableOk);
        EXPECT_EQ(corrected(a, {k.raw})[0], k.out) << "method " << k.method << " raw " << k.raw;
    }
}

TEST(PortableGainApplying, EqualBracketingFramesGiveThePedestal) {
    const uint16_t gain[2] = {1100, 1100}, targets[2] = {3000, 6000};
    uint16_t img = 1500;
    // Both frames hold 1100, so the segment has zero width and no slope can be formed; the
    // pedestal is stored instead.
    MultipleGainU16(&img, 2, 1, 1, gain, targets, 0, 100, 65535);
    EXPECT_EQ(img, 100);
}

TEST(PortableGainApplying, StoragePolicies) {
    const uint16_t gain = 1100;
    // 16-bit depth, base 0: 0.4 -> 0, 1.9 -> 1, 65534.66 -> 65535, 65534.1 -> 65534
    struct Rounding {
        uint16_t raw, g, target, out;
    } rounding[] = {{1100, 2750, 1, 0}, {1900, 1000, 1, 1}, {64994, 59505, 60000, 65535}, {65000, 59511, 60000, 65534}};
    // With base 0 the result is raw * target / gain: 1900 * 1 / 1000 = 1.9 loses its fraction, yet
    // 64994 * 60000 / 59505 = 65534.66 reaches full scale. A change to plain truncation or plain
    // rounding would fail one of these rows.
    for (const Rounding &r : rounding) {
        uint16_t v = r.raw;
        SingleGainU16(&v, &r.g, 1, r.target, 0, 65535);
        EXPECT_EQ(v, r.out) << r.raw;
    }
    // 14-bit depth: the integer path clamps to 0 ... 16383
    uint16_t hi = 16000, lo = 50;
    // 16000 would give 100 + 15900 * 2.9 = 46210, above the limit, and 50 would give 100 - 145 =
    // -45, below zero.
    SingleGainU16(&hi, &gain, 1, 3000, 100, 16383);
    SingleGainU16(&lo, &gain, 1, 3000, 100, 16383);
    EXPECT_EQ(hi, 16383);
    EXPECT_EQ(lo, 0);
    // max 0: no clamping, truncated modulo 2^16
    uint16_t wrap = 40000;
    const uint16_t g2 = 1000;
    // 40000 * 2000 / 1000 = 80000, which wraps to 80000 - 65536 = 14464.
    SingleGainU16(&wrap, &g2, 1, 2000, 0, 0);
    EXPECT_EQ(wrap, static_cast<uint16_t>(80000));
}

TEST(PortableGainApplying, ClipValuesFromSettingsAndRequest) {
    struct Case {
        const char *ini;
        double pre, post;
    } cases[] = {
        {"", 0, 0},
        {"[clipping]\nCfg_ClippingValue=3000\n", 0, 0},  // clipping not enabled
        {"[clipping]\nCfg_EnableClipping=1\nCfg_ClippingValue=3000\n", 3000, 3000},
        {"[clipping]\nCfg_EnableClipping=1\nCfg_ClippingValue=3000\nCfg_ClippingPostValue=3500\n", 3000, 3500},
        {"[clipping]\nCfg_EnableClipping=1\nCfg_ClippingPreValue=2500\n", 2500, 0},
        {"[clipping]\nCfg_EnableClipping=1\nCfg_ClippingMethod=1\nCfg_ClippingValue=3000\n", 0, 0},
    };
    // Cfg_ClippingValue fills both limits, and a separate pre or post value replaces its own limit
    // only. A pre value alone leaves the post limit at 0, and clipping method 1 leaves both at 0.
    for (const Case &k : cases) {
        TemplateRig rig(1, 1);
        rig.SetIni(k.ini);
        GainApplyingParams p;
        TemplateApplyingOfGain::ReadParams(p, rig.ini);
        EXPECT_EQ(p.preClip, k.pre) << k.ini;
        EXPECT_EQ(p.postClip, k.post) << k.ini;
    }
    // The numbers 1 and 2 stand for the pre and post limits, so the result shows which one was
    // picked. Without clipFlag the answer is 0, meaning no clip; with it the post limit is taken
    // unless the selector asks for the pre limit.
    ApplyRequest r;
    EXPECT_EQ(RequestedClip(r, 1, 2), 0);
    r.clipFlag = 1;
    EXPECT_EQ(RequestedClip(r, 1, 2), 2);
    r.preClipSelector = 1;
    EXPECT_EQ(RequestedClip(r, 1, 2), 1);

    // a clip of 4000 limits every output through the integer path
    TemplateRig rig(3, 1);
    rig.SetIni("[clipping]\nCfg_EnableClipping=1\nCfg_ClippingValue=4000\n");
    writeGain(rig, {{1100, 1100, 1100}}, {3000});
    TemplateApplyingOfGain a;
    ASSERT_EQ(a.Load(rig.Context(2)), kPortableOk);
    // Settings alone do not clip: 2000 gives 100 + 1900 * 2.9 = 5610 although 4000 is configured.
    // The limit takes effect once the request sets clipFlag.
    EXPECT_EQ(corrected(a, {600, 2000, 50}), (Pixels{1550, 5610, 0}));
    // A fresh request drops the pre selector set above, so the post limit is the one used.
    r = ApplyRequest();
    r.clipFlag = 1;
    EXPECT_EQ(corrected(a, {600, 2000, 50}, r), (Pixels{1550, 4000, 0}));
}

TEST(PortableGainApplying, RegionImageTakesTheSubRectangleOfAFullFrameTemplate) {
    TemplateRig rig(8, 6);
    const ImageSizeMode full = rig.mode;
    Pixels flat(48);
    // Each value encodes its own row and column, so a shifted or transposed cut would show.
    for (uint16_t y = 0; y < 6; ++y)
        for (uint16_t x = 0; x < 8; ++x) flat[y * 8 + x] = static_cast<uint16_t>(1000 + 10 * y + x);
    Pixels frames = flat;
    for (uint16_t v : flat) frames.push_back(static_cast<uint16_t>(v + 1000));
    TemplateRig::Content c;
    c.product = 99;  // not compared for a region
    c.frames = 2;
    c.targets = {3000, 6000};
    c.pixels = frames;
    ASSERT_TRUE(rig.Write(2, 0, c, &full));
    // The corners are inclusive: columns 2 to 5 and rows 1 to 3 make a 4 x 3 region.
    rig.SetRegion(2, 1, 5, 3);
    ASSERT_EQ(rig.mode.GetMode(), ImageSizeMode::kRegion);
    ASSERT_EQ(rig.mode.GetWidth(), 4u);
    TemplateApplyingOfGain a;
    ASSERT_EQ(a.Load(rig.Context(2)), kPortableOk);
    const DoGainData *d = a.GetLevelData(0);
    ASSERT_NE(d, nullptr);
    const uint16_t *g = static_cast<const uint16_t *>(d->GetGainFrames());
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Region pixel (0, 0) comes from full-frame index 8 + 2 = 10, value 1012. The second
            // frame starts at index 12, the region's own pixel count, so the frames are packed
            // again after the cut.
            EXPECT_EQ(g[y * 4 + x], flat[(y + 1) * 8 + x + 2]);
            EXPECT_EQ(g[12 + y * 4 + x], flat[(y + 1) * 8 + x + 2] + 1000);
        }
}

TEST(PortableGainApplying, LoadResults) {
    struct Case {
        const char *what;
        uint16_t product, frames;
        uint32_t width;
        size_t pixels;
        bool write;
        int32_t result;
    } cases[] = {
        {"fits", 10, 2, 4, 8, true, kPortableOk},
        {"missing", 10, 2, 4, 8, false, kPortableCannotRead},
        {"product", 12, 2, 4, 8, true, kPortableMismatch},
        {"width", 10, 2, 2, 4, true, kPortableMismatch},
        {"no frames", 10, 0, 4, 8, true, kPortableMismatch},
        {"short block", 10, 2, 4, 7, true, kPortableMismatch},
    };
    // The width case has a block that agrees with its own header (2 frames of 2 pixels) and is
    // refused only against the image. The short block holds 7 pixels where 2 frames of 4 need 8.
    for (const Case &k : cases) {
        TemplateRig rig(4, 1);
        TemplateRig::Content c;
        c.product = k.product;
        c.width = k.width;
        c.frames = k.frames;
        c.targets = {3000, 6000};
        c.pixels.assign(k.pixels, 1100);
        if (k.write) {
            ASSERT_TRUE(rig.Write(2, 0, c));
        }
        TemplateApplyingOfGain a;
        EXPECT_EQ(a.Load(rig.Context(2)), k.result) << k.what;
        EXPECT_EQ(a.Load(rig.Context(2)), kPortableBadState) << k.what;
        Pixels img(4, 600);
        ApplyRequest r;
        EXPECT_EQ(a.Apply(img.data(), r), k.result == kPortableOk ? kPortableOk : kPortableCannotRead) << k.what;
        // Only level 0 was written, so slot 1 has no data even after a good Load.
        r.slot = 1;
        EXPECT_EQ(a.Apply(img.data(), r), kPortableCannotRead);
    }
}

TEST(PortableGainApplying, LanesCutTheRunAndGiveTheInlineResult) {
    struct Case {
        uint64_t count;
        int32_t lanes;
        std::vector<uint64_t> starts, counts;
    } cases[] = {
        {10, 4, {0, 2, 4, 6}, {2, 2, 2, 4}},
        {10, 3, {0, 3, 6}, {3, 3, 4}},
    };
    for (const Case &k : cases)
        for (int32_t i = 0; i < k.lanes; ++i) {
            // Each lane gets count / lanes pixels and the last also takes the remainder: 10 over 4
            // gives 2, 2, 2 and 4.
            const GainLaneRange r = GainLaneOf(0, k.count, k.lanes, i);
            EXPECT_EQ(r.start, k.starts[i]);
            EXPECT_EQ(r.count, k.counts[i]);
        }
    // The auto setting adds the processors; no count goes beyond them.
    morvane::SetProcessorCountSource([] { return 8; });
    EXPECT_EQ(GainLaneCount(true, 4), 8);
    EXPECT_EQ(GainLaneCount(false, 4), 4);
    EXPECT_EQ(GainLaneCount(false, 1000000000), 8);
    morvane::SetProcessorCountSource(nullptr);

    const uint64_t n = 3 * 32768 + 10007;  // several pieces of a shared run
    std::mt19937 rng(7);
    Pixels img(n), gain(3 * n);
    for (auto &v : img) v = static_cast<uint16_t>(rng() % 12000);
    // Neighbouring frames differ by at least 800, so no segment is empty, and the last frame stays
    // below 3700 while raw values reach almost 12000. Every method therefore also runs beyond the
    // last frame.
    for (uint64_t i = 0; i < n; ++i) {
        gain[i] = static_cast<uint16_t>(900 + rng() % 400);
        gain[n + i] = static_cast<uint16_t>(gain[i] + 800 + rng() % 400);
        gain[2 * n + i] = static_cast<uint16_t>(gain[n + i] + 800 + rng() % 400);
    }
    const uint16_t targets[3] = {3000, 6000, 9000};
    const PixelTypeInfo type(0, 16);
    for (int method = 0; method < 3; ++method) {
        Pixels inline1 = img, lanes5 = img, pooled = img;
        ApplyMultipleGain(inline1.data(), type, n, 3, gain.data(), targets, method, false, 1, 100, 0);
        ApplyMultipleGain(lanes5.data(), type, n, 3, gain.data(), targets, method, false, 5, 100, 0);
        LanePool pool;
        ApplyMultipleGain(pooled.data(), type, n, 3, gain.data(), targets, method, false, 4, 100, 0, &pool);
        // a pool that can hand only two of the four lanes to workers runs the others inline, once
        Pixels limited = img;
        LanePool short2;
        short2.LimitScheduledLanes(2);
        ApplyMultipleGain(limited.data(), type, n, 3, gain.data(), targets, method, false, 4, 100, 0, &short2);
        EXPECT_EQ(lanes5, inline1);
        EXPECT_EQ(pooled, inline1);
        EXPECT_EQ(limited, inline1);
        // Guards against a pass in which none of the calls changed anything.
        EXPECT_NE(inline1, img);
    }
}

TEST(PortableGainApplying, ThirtyTwoBitPixels) {
    const uint32_t gain[2] = {1100, 2100}, targets[2] = {3000, 6000};
    uint32_t img[2] = {1600, 600};
    MultipleGainU32(img, 2, 1, 1, gain, targets, 0, 100, 65535);
    // With a frame count of 1 only the first gain and target are used: 600 gives 1550.
    MultipleGainU32(img + 1, 1, 1, 1, gain, targets, 0, 100, 4294967295u);
    EXPECT_EQ(img[0], 4500u);
    EXPECT_EQ(img[1], 1550u);
}
