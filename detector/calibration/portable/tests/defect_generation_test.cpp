/*
 * Follows defect generation from pushed frames to the frame files on disk and back. PushImage
 * takes light frames (kind 0) and dark frames (kind 1), SelectLastImage stores the latest ones
 * under an entry, and Generate answers 20 while entries are still open. Once all are done it
 * returns 30 by default, and the caller reads the corrected pairs through LoadExistImage to find
 * the defects itself. SaveDefectFrames and LoadDefectFrames are first tested alone, and the tests
 * create the template folder before anything is saved.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "TemplateRig.h"
#include "portable/DefectGeneration.h"
#include "testsupport/SyntheticPanel.h"

using namespace fpd::portable;
namespace fs = boost::filesystem;

namespace {

// Routine 4 is the number that Generate and the frame counts are asked for later. With one group,
// the image count alone sets the number of entries, and twoHalves doubles the selections needed.
GenerationParams DefectRequest(int32_t images, bool twoHalves = false, int32_t defectType = 0) {
    GenerationParams r;
    r.template_routine = 4;
    r.image_series = 1;
    r.image_count_of_group = images;
    r.group_count_of_data = 1;
    r.group_has_two_half_light_and_dark = twoHalves;
    r.defect_type = defectType;
    return r;
}

// The generator borrows the request for its whole life.
int32_t Prepare(TemplateRig &rig, TemplateGeneration &g, const GenerationParams &r) {
    // A deque does not move its elements on push_back, so references handed to earlier generators
    // stay valid; a growing vector would leave them dangling. Being static, it also outlives every
    // generator made in a test.
    static std::deque<GenerationParams> kept;
    kept.push_back(r);
    return g.Prepare(rig.fpd, rig.mode, rig.ini, kept.back(), rig.cache);
}

// A frame of parts (one per level) holding value + part index.
void Fill(MultiplePartImageBuf &buf, uint32_t parts, uint32_t pixels, uint16_t value) {
    // An ASSERT in a helper leaves only the helper, which must therefore return void; the calling
    // test goes on after a failure here.
    ASSERT_TRUE(buf.Init(pixels * 2, parts, true, true));
    for (uint32_t p = 0; p < parts; ++p) {
        // Each level gets its own value, 1000 and then 1001 for instance, so swapped or repeated
        // levels are noticed.
        std::vector<uint16_t> v(pixels, static_cast<uint16_t>(value + p));
        buf.SetPart(v.data(), p);
    }
}

void Push(TemplateGeneration &g, uint32_t kind, uint16_t value, uint32_t pixels) {
    std::vector<uint16_t> frame(pixels, value);
    PortableImageInfo info;
    info.kind = kind;
    ASSERT_EQ(g.PushImage(frame.data(), pixels * 2, nullptr, info, nullptr), 0);
}

}  // namespace

TEST(DefectFrames, SaveAndLoadBothBlocks) {
    TemplateRig rig(4, 3, 16, 0x3);  // two levels
    rig.fpd.ints[FpdParams::kPga1] = 7;
    rig.fpd.ints[FpdParams::kSequenceIntervalTime] = 33;
    const PixelTypeInfo type(0, 16);
    fs::create_directories(PortableTemplateFolder(rig.fpd, false));
    MultiplePartImageBuf light, dark;
    Fill(light, 2, 12, 1000);
    Fill(dark, 2, 12, 200);
    // With neither half given there is nothing to store, and the call answers 2.
    EXPECT_EQ(SaveDefectFrames(nullptr, nullptr, 0, false, rig.fpd, rig.mode, type), 2);
    ASSERT_EQ(SaveDefectFrames(&light, &dark, 0, false, rig.fpd, rig.mode, type), 0);
    const std::string path = DefectFramesPath(0, false, rig.fpd);
    // File names count from 1 while entries count from 0.
    EXPECT_EQ(fs::path(path).filename().string(), "1.dff");
    EXPECT_EQ(fs::path(path).parent_path().filename().string(), "dftframes");
    EXPECT_EQ(fs::path(DefectFramesPath(1, true, rig.fpd)).parent_path().filename().string(), "dftframes-fac");

    DataFileWithHeaderBySdkTemplate f;
    // Load needs a container, so the kind has to be created before the file can be read.
    ASSERT_TRUE(f.Create(kFileDefectFrames));
    ASSERT_TRUE(f.Load(path));
    EXPECT_EQ(f.GetWord(1), 10);
    EXPECT_EQ(f.GetWord(3), 4);
    EXPECT_EQ(f.GetWord(4), 3);
    EXPECT_EQ(f.GetByte(3), 7);
    EXPECT_EQ(f.GetDword(1), 33u);
    EXPECT_EQ(f.GetDword(2), 3u);
    // 12 pixels * 2 bytes * 2 levels = 48 bytes for each half.
    EXPECT_EQ(f.GetBlockLength(0), 48u);
    EXPECT_EQ(f.GetBlockLength(1), 48u);

    // Saving the dark half alone keeps the light block.
    MultiplePartImageBuf dark2;
    Fill(dark2, 2, 12, 300);
    ASSERT_EQ(SaveDefectFrames(nullptr, &dark2, 0, false, rig.fpd, rig.mode, type), 0);
    std::vector<uint16_t> l(24, 1), d(24, 1);
    ASSERT_EQ(LoadDefectFrames(reinterpret_cast<uint8_t *>(l.data()), reinterpret_cast<uint8_t *>(d.data()), 48, 0,
                               false, rig.fpd, rig.mode),
              0);
    EXPECT_EQ(l[0], 1000);
    // Index 12 is the first pixel of the second level and index 23 its last.
    EXPECT_EQ(l[12], 1001);
    EXPECT_EQ(d[0], 300);
    EXPECT_EQ(d[23], 301);
}

// One level of 4 x 3 pixels takes 24 bytes, and the size must match exactly: two bytes fewer or
// more give 11, as does another product. A missing entry gives 10.
TEST(DefectFrames, LoadRefusals) {
    TemplateRig rig(4, 3);
    const PixelTypeInfo type(0, 16);
    fs::create_directories(PortableTemplateFolder(rig.fpd, false));
    MultiplePartImageBuf light;
    Fill(light, 1, 12, 1000);
    ASSERT_EQ(SaveDefectFrames(&light, &light, 0, false, rig.fpd, rig.mode, type), 0);
    struct Case {
        uint64_t bytes;
        uint32_t entry;
        int32_t product;
        int32_t result;
    } cases[] = {
        {24, 0, 10, 0}, {22, 0, 10, 11}, {26, 0, 10, 11}, {24, 1, 10, 10}, {24, 0, 11, 11},
    };
    for (const Case &c : cases) {
        // The product is changed after saving, so the saved file becomes the one that does not
        // fit. The answer 11 instead of 10 shows that the file is still found.
        rig.fpd.ints[FpdParams::kProductNo] = c.product;
        std::vector<uint8_t> dest(32, 0xEE);
        EXPECT_EQ(LoadDefectFrames(dest.data(), nullptr, c.bytes, c.entry, false, rig.fpd, rig.mode), c.result)
            << c.bytes << " entry " << c.entry;
        if (c.result) {
            EXPECT_EQ(dest[0], 0xEE);  // nothing copied
        }
    }
    // The product is still 11 from the last case, so the answer 2 shows that the missing
    // destinations are noticed before the file's mismatch.
    EXPECT_EQ(LoadDefectFrames(nullptr, nullptr, 24, 0, false, rig.fpd, rig.mode), 2);
}

TEST(TemplateGenerationOfDefect, EntriesAreSavedAndTheCallerFindsTheDefects) {
    TemplateRig rig(4, 3);
    fs::create_directories(PortableTemplateFolder(rig.fpd, false));
    for (const char *ini : {"", "[defect]\nCfg_FindingDefectVersion=1\n"}) {
        rig.SetIni(ini);
        TemplateGenerationOfDefect g;
        ASSERT_EQ(Prepare(rig, g, DefectRequest(2)), 0);
        EXPECT_EQ(g.GetTotalFrameCount(4), 2u);
        EXPECT_EQ(g.GetTotalFrameCount(1), 0u);
        EXPECT_EQ(g.SelectLastImage(0, 0), 2);  // no frames yet
        Push(g, 0, 1000, 12);
        Push(g, 1, 200, 12);
        // Two images give entries 0 and 1, so entry 2 is out of range.
        EXPECT_EQ(g.SelectLastImage(0, 2), 4);
        ASSERT_EQ(g.SelectLastImage(0, 0), 0);
        EXPECT_EQ(g.Generate(4), 20);
        // No new frames are pushed for entry 1: selecting does not use up the last pair, which can
        // be stored again.
        ASSERT_EQ(g.SelectLastImage(0, 1), 0);
        EXPECT_EQ(g.GetValidFrameCount(4), 2u);
        EXPECT_EQ(g.UnselectImageGroup(0, true, true), 3);
        // Both rounds have all entries done, so the different answers come from the finding
        // version alone: 30 leaves the search to the caller, while version 1 returns 2 here.
        EXPECT_EQ(g.Generate(4), *ini ? 2 : 30) << ini;
        EXPECT_TRUE(fs::exists(DefectFramesPath(1, false, rig.fpd)));
    }
}

TEST(TemplateGenerationOfDefect, LoadExistImageCorrectsThePair) {
    TemplateRig rig(4, 3);
    fs::create_directories(PortableTemplateFolder(rig.fpd, false));
    TemplateGenerationOfDefect g;
    ASSERT_EQ(Prepare(rig, g, DefectRequest(2, true, 3)), 0);
    // 2 images * 2 halves = 4 selections, but only two files: selections 0 and 1 fill file 0, and
    // 2 and 3 belong to file 1.
    EXPECT_EQ(g.GetTotalFrameCount(4), 4u);
    Push(g, 0, 1500, 12);
    Push(g, 1, 250, 12);
    ASSERT_EQ(g.SelectLastImage(0, 0), 0);  // light half of file 0
    ASSERT_EQ(g.SelectLastImage(0, 1), 0);  // dark half of file 0
    EXPECT_TRUE(fs::exists(DefectFramesPath(0, true, rig.fpd)));  // factory frames for defect type 3
    EXPECT_EQ(g.LoadExistImage(nullptr, 0, 2, nullptr), 4);        // not doubled by the halves
    std::vector<uint16_t> pixels(12, 0);
    // The buffer must have the exact frame size of 24 bytes; 22 is refused.
    EXPECT_EQ(g.LoadExistImage(pixels.data(), 22, 0, nullptr), 4);
    PortableImageResult result;
    ASSERT_EQ(g.LoadExistImage(pixels.data(), 24, 0, &result), 0);
    // The pair is light minus dark plus 100. The offset lets a dark pixel lie up to 100 above the
    // light one without the unsigned result wrapping.
    EXPECT_EQ(pixels, std::vector<uint16_t>(12, 1500 - 250 + 100));
    EXPECT_EQ(result.pairSubtracted, 1);
    EXPECT_EQ(result.keyAreaMean, 1350u);
    EXPECT_EQ(g.LoadExistImage(nullptr, 0, 1, nullptr), 0);  // entries 2 and 3 done without frames
    // Two selections came from SelectLastImage and two from the call above, which makes the 4 that
    // Generate waits for.
    EXPECT_EQ(g.GetValidFrameCount(4), 4u);
    EXPECT_EQ(g.Generate(4), 30);
}

TEST(TemplateGenerationOfDefect, PanelPairsKeepThePlantedDefectsForTheCaller) {
    testsupport::PanelSpec spec;
    spec.width = 24;
    spec.height = 16;
    spec.dead = {{3, 4}, {20, 1}};
    spec.badColumns = {11};
    spec.clusters = {{15, 9, 2}};
    const testsupport::SyntheticPanel panel(spec);
    TemplateRig rig(spec.width, spec.height);
    fs::create_directories(PortableTemplateFolder(rig.fpd, false));
    TemplateGenerationOfDefect g;
    ASSERT_EQ(Prepare(rig, g, DefectRequest(3)), 0);
    const uint32_t n = panel.PixelCount();
    for (uint32_t e = 0; e < 3; ++e) {
        auto light = panel.Light(2000.0 * (e + 1), e), dark = panel.Dark(10 + e);
        // The default info counts as a light frame, so only the dark frame has to set its kind.
        PortableImageInfo info;
        ASSERT_EQ(g.PushImage(light.data(), n * 2, nullptr, info, nullptr), 0);
        info.kind = 1;
        ASSERT_EQ(g.PushImage(dark.data(), n * 2, nullptr, info, nullptr), 0);
        // The pair has to be selected before the next one is pushed, because only the latest
        // frames are stored.
        ASSERT_EQ(g.SelectLastImage(0, e), 0);
    }
    ASSERT_EQ(g.Generate(4), 30);
    for (uint32_t e = 0; e < 3; ++e) {
        std::vector<uint16_t> pair(n);
        ASSERT_EQ(g.LoadExistImage(pair.data(), static_cast<int32_t>(n * 2), static_cast<int32_t>(e), nullptr), 0);
        // Light and Dark give the same frame again for the same arguments, so the expected pair
        // can be rebuilt here without keeping the pushed frames.
        const auto light = panel.Light(2000.0 * (e + 1), e), dark = panel.Dark(10 + e);
        for (uint32_t i = 0; i < n; ++i) {
            // The operands are promoted to int, so a dark pixel above the light one does not wrap
            // in the expected value.
            ASSERT_EQ(pair[i], light[i] - dark[i] + 100) << e << " " << i;
            // Planted defects answer no light: the caller's defect finding sees them.
            if (panel.DefectMap()[i])
                EXPECT_NEAR(pair[i], 100, 20) << e << " " << i;
            else
                EXPECT_GT(pair[i], 1000) << e << " " << i;
        }
    }
}
