/*
 * Checks the correction that applies a factory gain template (kind 16) first and then a shading
 * map stored in the gain template (kind 2). The tests write templates through a rig, load them
 * into an applier and compare pixels with hand-worked values. Gain type 3 takes this two-step
 * path, types 0, 1 and 4 work without a factory template, and refused combinations are pinned by
 * result code. The last test calls the pixel routine directly and demands the same output however
 * the run is split into lanes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TemplateRig.h"
#include "portable/FactoryShading.h"

using namespace fpd::portable;

namespace {

using Pixels = std::vector<uint16_t>;

// Frames are stored one after another, so each needs the rig's pixel count and the targets must
// follow the frame order. A failed ASSERT leaves only this helper; the calling test goes on to its
// own Load.
void writeGain(const TemplateRig &rig, int32_t kind, uint8_t level, uint8_t gainType, std::vector<Pixels> frames,
               std::vector<uint16_t> targets) {
    TemplateRig::Content c;
    c.frames = static_cast<uint16_t>(frames.size());
    c.targets = targets;
    c.gainType = gainType;
    for (const Pixels &f : frames) c.pixels.insert(c.pixels.end(), f.begin(), f.end());
    ASSERT_TRUE(rig.Write(kind, level, c));
}

}  // namespace

TEST(PortableFactoryShading, FactoryGainThenShading) {
    // base 100; factory frames 1100 / 2100 with targets 1000 / 2000; shading map 1900, target 2000
    TemplateRig rig(6, 1);
    writeGain(rig, 2, 0, 3, {{1000, 1000, 1000, 1000, 1000, 1000}, {1900, 1900, 1900, 100, 1900, 1900}},
              {1500, 2000});
    writeGain(rig, 16, 0, 0, {{1100, 1100, 1100, 1100, 1500, 1100}, {2100, 2100, 2100, 2100, 1500, 2100}},
              {1000, 2000});
    TemplateApplyingOfGainFactoryAndShading a;
    ASSERT_EQ(a.Load(rig.Context(2)), kPortableOk);
    EXPECT_EQ(a.GetLevelData(0)->GetFactoryFrameCount(), 2u);
    // For 1600 the factory step gives 1000 + 500 = 1500 and shading gives 100 + 1400 * 1900 / 1800
    // = 1577. For 600, below the first frame, the line from the pedestal gives 100 + 500 * 900 /
    // 1000 = 550, then 575. The 1000 / 1500 gain pair does not enter these results.
    Pixels img{1600, 600, 0, 1600, 1500, 65535};
    ASSERT_EQ(a.Apply(img.data(), ApplyRequest()), kPortableOk);
    // 1600 -> 1577, 600 -> 575, 0 -> the pedestal (A = B = 0), a shading value at the pedestal
    // stores the pedestal, equal factory frames around the value give the pedestal, and a
    // bright value saturates
    EXPECT_EQ(img, (Pixels{1577, 575, 100, 100, 100, 65535}));
}

TEST(PortableFactoryShading, OtherGainTypesActAsTheGainApplier) {
    for (uint8_t type : {0, 1, 4}) {
        TemplateRig rig(3, 1);
        rig.SetIni("[gain]\nCfg_MethodOfMultiGain=2\n");
        // No kind 16 template is written, yet Load succeeds with zero factory frames. 600 becomes
        // 100 + 500 * 2900 / 1000 = 1550, and 1600, between the frames, becomes 3000 + 500 * 3 =
        // 4500.
        writeGain(rig, 2, 0, type, {{1100, 1100, 1100}, {2100, 2100, 2100}}, {3000, 6000});
        TemplateApplyingOfGainFactoryAndShading a;
        ASSERT_EQ(a.Load(rig.Context(2)), kPortableOk) << int(type);
        EXPECT_EQ(a.GetLevelData(0)->GetFactoryFrameCount(), 0u);
        Pixels img{600, 1600, 3100};
        ASSERT_EQ(a.Apply(img.data(), ApplyRequest()), kPortableOk);
        // 3100 is above the last frame: method 2 takes the line through the pedestal
        EXPECT_EQ(img, (Pixels{1550, 4500, 100 + 3000 * 5900 / 2000})) << int(type);
    }
}

TEST(PortableFactoryShading, RefusedTemplates) {
    struct Case {
        const char *what;
        uint8_t first, second;  // gain types of the two levels
        bool factory;
        uint8_t factoryType;
        uint16_t factoryFrames;
        int32_t result;
    } cases[] = {
        {"type 3 with its factory template", 3, 3, true, 0, 2, kPortableOk},
        {"gain type 2", 2, 2, false, 0, 0, kPortableMismatch},
        {"gain type 5", 5, 5, false, 0, 0, kPortableMismatch},
        {"mixed levels", 0, 1, false, 0, 0, kPortableMismatch},
        {"type 3 without a factory template", 3, 3, false, 0, 0, kPortableCannotRead},
        {"factory template of type 3", 3, 3, true, 3, 2, kPortableMismatch},
        {"factory template without frames", 3, 3, true, 0, 0, kPortableMismatch},
    };
    for (const Case &k : cases) {
        TemplateRig rig(2, 1, 16, 3);  // levels 1 and 2
        writeGain(rig, 2, 1, k.first, {{1000, 1000}, {1900, 1900}}, {1500, 2000});
        writeGain(rig, 2, 2, k.second, {{1000, 1000}, {1900, 1900}}, {1500, 2000});
        if (k.factory)
            for (uint8_t level : {1, 2}) {
                TemplateRig::Content c;
                c.frames = k.factoryFrames;
                c.gainType = k.factoryType;
                c.targets = {1000, 2000};
                c.pixels.assign(2u * k.factoryFrames, 1100);
                ASSERT_TRUE(rig.Write(16, level, c));
            }
        TemplateApplyingOfGainFactoryAndShading a;
        EXPECT_EQ(a.Load(rig.Context(2)), k.result) << k.what;
        // An applier takes one Load: a second call gives the bad state result even when the first
        // one failed.
        EXPECT_EQ(a.Load(rig.Context(2)), kPortableBadState) << k.what;
        // After Release, Apply refuses even in the case that loaded.
        a.Release();
        Pixels img{600, 600};
        EXPECT_EQ(a.Apply(img.data(), ApplyRequest()), kPortableCannotRead);
    }
}

TEST(PortableFactoryShading, LanesGiveTheInlineResult) {
    const uint64_t n = 3 * 32768 + 5003;  // several pieces of a shared run
    Pixels img(n), factory(3 * n), gain(2 * n);
    // Raw values 0 to 8999 fall below, between and above the factory frames, whose three value
    // ranges do not overlap, so no segment has zero width.
    for (uint64_t i = 0; i < n; ++i) {
        img[i] = static_cast<uint16_t>((i * 37) % 9000);
        factory[i] = static_cast<uint16_t>(1000 + i % 200);
        factory[n + i] = static_cast<uint16_t>(2000 + i % 300);
        factory[2 * n + i] = static_cast<uint16_t>(4000 + i % 100);
        gain[i] = 1500;
        gain[n + i] = static_cast<uint16_t>(1800 + i % 50);
    }
    const uint16_t ft[3] = {1000, 2000, 4000}, gt[2] = {1500, 2000};
    const PixelTypeInfo type(0, 16);
    Pixels inline1 = img, lanes = img, pooled = img;
    ApplyGainFactoryAndShading(inline1.data(), type, n, 3, factory.data(), ft, gain.data(), gt, false, 0, 0, 0, 100, 0);
    ApplyGainFactoryAndShading(lanes.data(), type, n, 3, factory.data(), ft, gain.data(), gt, false, 3, 0, 0, 100, 0);
    LanePool pool;
    ApplyGainFactoryAndShading(pooled.data(), type, n, 3, factory.data(), ft, gain.data(), gt, false, 1, 0, 0, 100, 0,
                               &pool);
    // four lanes from pixel 1, so that no piece starts on a line of the image
    Pixels pooled4 = img;
    ApplyGainFactoryAndShading_Params p;
    p.image = pooled4.data();
    p.pixelCount = p.frameStride = n;
    p.factoryFrameCount = 3;
    p.factoryFrames = factory.data();
    p.factoryTargets = ft;
    p.gainFrames = gain.data();
    p.gainTargets = gt;
    p.base = 100;
    p.max = 65535;
    RunFactoryShadingLanes(p, 1, n - 1, false, 4, &pool);
    EXPECT_EQ(pooled4[0], img[0]);
    // Pixel 0 lies outside the run and must stay raw; it is filled in from the inline result so
    // that whole vectors can be compared.
    pooled4[0] = inline1[0];
    EXPECT_EQ(lanes, inline1);
    EXPECT_EQ(pooled, inline1);
    EXPECT_EQ(pooled4, inline1);
    EXPECT_NE(inline1, img);
}
