/*
 * Drives the generator base and the offset generator through Prepare, PushImage, Generate and
 * Release, using a TemplateRig that supplies the parameters, the geometry, the ini settings and a
 * place for template files. Prepare checks the request first. The pushed frames then either go to
 * one of two held buffers or add to per-level averages, and Generate turns the averages into
 * files. The last stage of the offset test loads those files with the matching applier, so writer
 * and reader are checked against each other. Call order counts: a prepared generator refuses a
 * second Prepare, and a released one refuses frames.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "TemplateRig.h"
#include "portable/Generation.h"
#include "portable/OffsetApplying.h"

using namespace fpd::portable;

namespace {

// A valid single-group request; tests change single fields of it to reach one rule at a time.
GenerationParams Request(int32_t routine, int32_t imageCount = 2) {
    GenerationParams r;
    r.template_routine = routine;
    r.image_series = 1;
    r.image_count_of_group = imageCount;
    r.group_count_of_data = 1;
    return r;
}

// The base alone, with the buffers and appliers a test asks for.
struct Probe : TemplateGeneration {
    // These flags have to be in place before Prepare, because they decide which buffers and
    // appliers the base sets up.
    Probe(bool first, bool second, bool gain = false, bool defect = false, bool offset = false) {
        wantFirstBuffer_ = first;
        wantSecondBuffer_ = second;
        wantGain_ = gain;
        wantDefect_ = defect;
        wantOffset_ = offset;
    }
    int32_t Prepare(const FpdParams &f, const ImageSizeMode &m, const ParamSetting &p, const GenerationParams &r,
                    const InnerCacheParams &c) override {
        return PrepareCommon(f, m, p, r, c);
    }
    void Release() override { ReleaseCommon(); }
    // Does no work, so a test on this type sees the behaviour of the base and nothing a concrete
    // generator adds.
    int32_t Generate(uint32_t) override { return 0; }
    MultiplePartImageBuf *First() const { return firstBuffer_.get(); }
    MultiplePartImageBuf *Second() const { return secondBuffer_.get(); }
    bool HasGainApplier() const { return gainApplier_ != nullptr; }
};

// The generator borrows the request for its whole life.
int32_t PrepareWith(TemplateRig &rig, TemplateGeneration &g, const GenerationParams &r) {
    // A deque keeps references to its elements valid when push_back grows it, where a vector could
    // move them and leave earlier generators with dangling requests. Being static, it also
    // outlives every generator the tests create.
    static std::deque<GenerationParams> kept;
    kept.push_back(r);
    return g.Prepare(rig.fpd, rig.mode, rig.ini, kept.back(), rig.cache);
}

}  // namespace

// A result of 4 means the request was refused. With two halves per group the image count must be
// even: 3 is refused and 4 passes. Other rows tie a type to its routines: gain type 1 passes with
// routines 2 and 3 but not 1, gain type 4 with 9 but not 2, and defect type 3 with 7 and 4 but not
// 9.
TEST(TemplateGeneration, RequestRules) {
    struct Case {
        int32_t routine, groups, images;
        bool twoHalves;
        int32_t gainType, defectType, result;
    } cases[] = {
        {1, 0, 2, false, 0, 0, 4}, {1, 1, 0, false, 0, 0, 4}, {1, 1, 3, true, 0, 0, 4}, {1, 1, 4, true, 0, 0, 0},
        {2, 1, 2, false, 5, 0, 4}, {1, 1, 2, false, 1, 0, 4}, {3, 1, 2, false, 1, 0, 0}, {2, 1, 2, false, 1, 0, 0},
        {9, 1, 2, false, 4, 0, 0}, {2, 1, 2, false, 4, 0, 4}, {7, 1, 2, false, 0, 3, 0}, {9, 1, 2, false, 0, 3, 4},
        {4, 1, 2, false, 0, 3, 0}, {1, 1, 2, false, 0, 1, 4}, {1, 1, 2, false, 0, 2, 4}, {1, 1, 2, false, 0, 4, 4},
        {1, 1, 2, false, 0, 6, 4}, {1, 1, 2, false, 0, 5, 0}, {1, 1, 2, false, 2, 0, 0}, {1, 1, 2, false, 3, 0, 0},
    };
    TemplateRig rig(8, 8);
    for (const Case &c : cases) {
        GenerationParams r = Request(c.routine, c.images);
        r.group_count_of_data = c.groups;
        r.group_has_two_half_light_and_dark = c.twoHalves;
        r.gain_type = c.gainType;
        r.defect_type = c.defectType;
        // No buffers and no appliers are asked for, so the code comes from the request rules and
        // not from an absent factory template.
        Probe g(false, false);
        EXPECT_EQ(PrepareWith(rig, g, r), c.result)
            << "routine " << c.routine << " gain " << c.gainType << " defect " << c.defectType;
        EXPECT_EQ(g.IsPrepared(), c.result == 0);
        if (c.result == 0) {
            // Zero images would give 4 on a fresh generator, so getting 2 here shows which check
            // runs earlier.
            EXPECT_EQ(PrepareWith(rig, g, Request(1, 0)), 2);  // prepared comes first
        }
    }
}

// Whether an absent factory template is an error depends on the request: gain type 3 needs it and
// gives 12, while gain type 0 goes on without it.
TEST(TemplateGeneration, FactoryTemplatesTheRequestNeeds) {
    TemplateRig rig(8, 8);
    GenerationParams r = Request(2);
    r.gain_type = 3;
    Probe missing(true, false, true);
    EXPECT_EQ(PrepareWith(rig, missing, r), 12);
    EXPECT_TRUE(missing.IsPrepared());  // stays made until released
    EXPECT_EQ(PrepareWith(rig, missing, r), 2);

    r.gain_type = 0;  // plain gain: an absent template only drops the applier
    Probe optional(true, false, true);
    EXPECT_EQ(PrepareWith(rig, optional, r), 0);
    EXPECT_FALSE(optional.HasGainApplier());

    TemplateRig::Content factory;
    // 64 pixels fill the 8 x 8 frame. Once this file exists as kind 16, the request that gave 12
    // above gives 0.
    factory.pixels.assign(64, 1000);
    factory.targets = {1000};
    ASSERT_TRUE(rig.Write(16, 0, factory));
    r.gain_type = 3;
    Probe present(true, false, true);
    EXPECT_EQ(PrepareWith(rig, present, r), 0);
    EXPECT_TRUE(present.HasGainApplier());

    // The defect side has its own need: the gain file written above does not satisfy it, so the
    // result is 12 again.
    GenerationParams concise = Request(9);
    concise.defect_type = 5;
    Probe defects(true, true, false, true);
    EXPECT_EQ(PrepareWith(rig, defects, concise), 12);
}

// The steps share one generator and build on each other, so their order matters: the first dark
// frame corrects the light one, and the stored light frame is then used by the second dark one.
TEST(TemplateGeneration, FramesAreRoutedByKind) {
    TemplateRig rig(4, 2);
    Probe g(true, true);
    ASSERT_EQ(PrepareWith(rig, g, Request(4)), 0);
    PortableImageInfo info;
    PortableImageResult result;
    // Eight pixels make the 4 x 2 frame; the 16 passed with each push is their size in bytes.
    std::vector<uint16_t> dark(8, 300), light(8, 1000), frame;

    info.kind = 2;  // a dark frame before any light frame: stored only
    frame = dark;
    EXPECT_EQ(g.PushImage(frame.data(), 16, &result, info, nullptr), 0);
    EXPECT_EQ(frame, dark);
    EXPECT_TRUE(g.Second()->IsComplete());
    EXPECT_FALSE(g.First()->IsComplete());
    EXPECT_EQ(result.pairSubtracted, 0);

    info.kind = 0;  // light: stored as it came, corrected with the held dark frame
    frame = light;
    EXPECT_EQ(g.PushImage(frame.data(), 16, &result, info, nullptr), 0);
    EXPECT_EQ(frame, std::vector<uint16_t>(8, 1000 - 300 + 100));
    EXPECT_EQ(result.appliedCorrections, 1u);
    // The buffer must hold the raw 1000 and not the corrected 800. The next step computes 1000 -
    // 400 + 100 = 700 from it; from 800 it would get 500.
    EXPECT_EQ(reinterpret_cast<uint16_t *>(g.First()->PartData(0))[0], 1000);

    info.kind = 3;  // a dark frame after its light frame: light - dark + pedestal
    frame.assign(8, 400);
    EXPECT_EQ(g.PushImage(frame.data(), 16, &result, info, nullptr), 0);
    EXPECT_EQ(frame, std::vector<uint16_t>(8, 1000 - 400 + 100));
    EXPECT_EQ(result.pairSubtracted, 1);

    info.kind = 1;
    // A fresh result, so that flags set by the earlier pushes cannot show through.
    PortableImageResult taken;
    frame = dark;
    EXPECT_EQ(g.PushImage(frame.data(), 16, &taken, info, nullptr), 0);
    EXPECT_EQ(taken.takenOnly, 1);
    EXPECT_EQ(frame, dark);

    ImageSlot outside;
    outside.slot = 1;  // one level only
    EXPECT_EQ(g.PushImage(frame.data(), 16, nullptr, info, &outside), 4);

    // With image series 3 even a light frame is just taken: both buffers exist, yet the pixels
    // come back unchanged.
    GenerationParams series3 = Request(4);
    series3.image_series = 3;
    Probe takenOnly(true, true);
    ASSERT_EQ(PrepareWith(rig, takenOnly, series3), 0);
    PortableImageResult r3;
    info.kind = 0;
    frame = light;
    takenOnly.PushImage(frame.data(), 16, &r3, info, nullptr);
    EXPECT_EQ(r3.takenOnly, 1);
    EXPECT_EQ(frame, light);
}

TEST(TemplateGeneration, ImageMeans) {
    TemplateRig rig(200, 200);
    // A 100 x 100 square of 1000 sits in the middle of a 200 x 200 frame of zeros. The mean over
    // the whole frame is therefore 1000 * 10000 / 40000 = 250, while a key area inside the square
    // gives 1000 and one limited to columns 0 to 49 gives 0.
    std::vector<uint16_t> frame(200 * 200, 0);
    for (int y = 50; y < 150; ++y)
        for (int x = 50; x < 150; ++x) frame[y * 200 + x] = 1000;
    struct Case {
        const char *ini;
        uint64_t key, image;
    } cases[] = {
        {"", 1000, 0},
        {"[else]\nCfg_EnableCalcAvgValueOfImage=1\n", 1000, 250},
        {"[else]\nCfg_DefKeyAreaBeginX=0\nCfg_DefKeyAreaBeginY=0\nCfg_DefKeyAreaEndX=49\nCfg_DefKeyAreaEndY=199\n", 0, 0},
        {"[else]\nCfg_EnableFinalImageAvg=1\n", 7, 9},  // left as the caller set them
    };
    for (const Case &c : cases) {
        rig.SetIni(c.ini);
        Probe g(false, false);
        ASSERT_EQ(PrepareWith(rig, g, Request(1)), 0);
        PortableImageResult result;
        // Nonzero starting values tell a mean that was written as 0 from one that was not touched.
        result.keyAreaMean = 7;
        result.imageMean = 9;
        g.ComputeImageMeans(&result, frame.data());
        EXPECT_EQ(result.keyAreaMean, c.key) << c.ini;
        EXPECT_EQ(result.imageMean, c.image) << c.ini;
    }
}

TEST(TemplateGenerationOfOffset, AveragesPerLevelAndWritesTemplatesTheApplierLoads) {
    // Each set bit n of 0x1B (binary 11011) stands for level n + 1, so level 3 is left out.
    TemplateRig rig(6, 4, 16, 0x1B);  // levels 1, 2, 4 and 5
    rig.fpd.ints[FpdParams::kPga1] = 11;
    rig.fpd.ints[FpdParams::kPga2] = 22;
    rig.fpd.ints[FpdParams::kPga3] = 33;
    rig.fpd.ints[FpdParams::kPga4] = 44;
    rig.fpd.ints[FpdParams::kEnergyType] = 0x1B;
    rig.fpd.narrow[FpdParams::kProductSerialNo] = "SN42";
    rig.Reshape();
    ASSERT_EQ(rig.cache.levelCount, 4u);
    // Expected byte for each slot: level 4 takes the kPga4 value, level 5 comes back to that of
    // kPga1, and 33 must not appear because level 3 is absent.
    const uint8_t pga[4] = {11, 22, 44, 11};
    // The interval ends up in the header together with 1000 / interval: 40 gives 25. The run with
    // 0 covers the case where that quotient cannot be formed and 0 is stored.
    for (uint32_t interval : {0u, 40u}) {
        rig.fpd.ints[FpdParams::kSequenceIntervalTime] = static_cast<int32_t>(interval);
        TemplateGenerationOfOffset g;
        GenerationParams r = Request(1, 2);
        ASSERT_EQ(PrepareWith(rig, g, r), 0);
        // Without frames there is nothing to average, and the call reports 20.
        EXPECT_EQ(g.Generate(1), 20);
        PortableImageInfo info;
        for (uint32_t s = 0; s < 4; ++s) {
            ImageSlot slot;
            slot.slot = s;
            std::vector<uint16_t> a(24), b(24);
            // The values differ by level and by pixel, so mixed-up slots or shifted pixels would
            // show in the templates. The second frame is one higher, which makes each sum odd and
            // exposes the rounding.
            for (int i = 0; i < 24; ++i) {
                a[i] = static_cast<uint16_t>(500 + 10 * s + i);
                b[i] = static_cast<uint16_t>(a[i] + 1);
            }
            PortableImageResult result;
            EXPECT_EQ(g.PushImage(a.data(), 48, &result, info, &slot), 0);
            EXPECT_EQ(result.takenOnly, 1);
            EXPECT_EQ(a[0], 500 + 10 * s);  // not corrected
            if (s == 0) {
                // One level has a frame but the other three have none, so the series as a whole
                // counts as 0 and Generate still refuses.
                EXPECT_EQ(g.GetValidFrameCount(1), 0u);
                EXPECT_EQ(g.Generate(1), 20);
            }
            g.PushImage(b.data(), 48, nullptr, info, &slot);
        }
        // Eight frames were pushed over four levels; the count is per level, so it is 2 and not 8.
        EXPECT_EQ(g.GetValidFrameCount(1), 2u);
        EXPECT_EQ(g.GetTotalFrameCount(1), 2u);
        EXPECT_EQ(g.GetTotalFrameCount(2), 0u);
        ASSERT_EQ(g.Generate(1), 0);

        for (uint32_t s = 0; s < 4; ++s) {
            std::string path;
            TemplateDescriptor d(&path, 1, rig.cache.levels[s], 0);
            d.final = 1;
            TemplatePathOfOffset().Compose(d, rig.fpd, rig.mode);
            DataFileWithHeaderBySdkTemplate f;
            ASSERT_TRUE(f.Create(kFileOffset));
            ASSERT_TRUE(f.Load(path)) << path;
            EXPECT_EQ(f.GetWord(1), 10);
            EXPECT_EQ(f.GetWord(3), 6);
            EXPECT_EQ(f.GetWord(4), 4);
            EXPECT_EQ(f.GetByte(3), pga[s]) << "level " << int(rig.cache.levels[s]);
            EXPECT_EQ(f.GetByte(4), rig.cache.levels[s]);
            EXPECT_EQ(f.GetWord(5), interval ? 25 : 0);
            EXPECT_EQ(f.GetDword(1), interval);
            EXPECT_EQ(f.GetDword(2), 0x1Bu);
            // 6 x 4 pixels of two bytes each.
            ASSERT_EQ(f.GetBlockLength(0), 48u);
            const uint16_t *t = reinterpret_cast<const uint16_t *>(f.GetBlockData(0));
            EXPECT_EQ(t[0], 500 + 10 * s);  // (a + a + 1) / 2 truncates to a
            EXPECT_EQ(t[23], 523 + 10 * s);
        }
    }

    // The offset applier takes the templates back: a fresh dark frame becomes the pedestal.
    TemplateApplyingOfOffset applier;
    ASSERT_EQ(applier.Load(rig.Context(1)), 0);
    for (uint32_t s = 0; s < 4; ++s) {
        std::vector<uint16_t> dark(24);
        // The same values as the first frame of each level, which the truncated average equals.
        // Pixel 5 of slot 2 gives 525 - 525 + 100 = 100.
        for (int i = 0; i < 24; ++i) dark[i] = static_cast<uint16_t>(500 + 10 * s + i);
        ApplyRequest req;
        req.slot = s;
        ASSERT_EQ(applier.Apply(dark.data(), req), 0);
        EXPECT_EQ(dark, std::vector<uint16_t>(24, 100)) << s;
    }
}

TEST(TemplateGenerationOfOffset, WholeSeriesAndRefusals) {
    TemplateRig rig(4, 4);
    TemplateGenerationOfOffset g;
    // A refused request leaves the generator unprepared, so the same object can be prepared with a
    // valid one next.
    EXPECT_EQ(PrepareWith(rig, g, Request(1, 0)), 4);
    GenerationParams r = Request(1, 3);
    r.must_whole_images_every_group = true;
    ASSERT_EQ(PrepareWith(rig, g, r), 0);
    EXPECT_EQ(PrepareWith(rig, g, r), 2);
    std::vector<uint16_t> frame(16, 700);
    PortableImageInfo info;
    // Two of the three images a group needs: Generate must refuse until the third arrives.
    for (int i = 0; i < 2; ++i) g.PushImage(frame.data(), 32, nullptr, info, nullptr);
    EXPECT_EQ(g.Generate(1), 20);
    g.PushImage(frame.data(), 32, nullptr, info, nullptr);
    EXPECT_EQ(g.Generate(1), 0);
    ImageSlot outside;
    outside.slot = 1;
    EXPECT_EQ(g.PushImage(frame.data(), 32, nullptr, info, &outside), 4);
    g.Release();
    EXPECT_FALSE(g.IsPrepared());
    // In PushImage 2 reports a generator that is not prepared, while Prepare returns the same
    // number for one that already is.
    EXPECT_EQ(g.PushImage(frame.data(), 32, nullptr, info, nullptr), 2);
}
