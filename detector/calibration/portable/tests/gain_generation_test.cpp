/*
 * Drives gain template generation from pushed frames to the files on disk, then reads those files
 * back. A test prepares a generator, pushes frames and selects each into a group and image
 * position, and calls Generate, which averages the groups and writes the template. Most images are
 * 8 x 8, so a frame is 64 pixels or 128 bytes. The builder tests cover target values, dose counts
 * and shading maps, and the last test feeds a generated template to the applier to close the loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include "TemplateRig.h"
#include "portable/GainApplying.h"
#include "portable/GainGeneration.h"

using namespace fpd::portable;
namespace fs = boost::filesystem;

namespace {

// Each group is one dose and becomes one frame of the template; images counts the positions in a
// group.
GenerationParams GainRequest(int32_t groups, int32_t images, int32_t gainType = 0) {
    GenerationParams r;
    r.template_routine = 2;
    r.image_series = 1;
    r.image_count_of_group = images;
    r.group_count_of_data = groups;
    r.gain_type = gainType;
    return r;
}

// The generator borrows the request for its whole life.
int32_t Prepare(TemplateRig &rig, TemplateGeneration &g, const GenerationParams &r) {
    // A deque keeps references to its elements valid when more are pushed at the back; a vector
    // could move them and leave earlier generators with dangling requests. The entries stay until
    // the process ends.
    static std::deque<GenerationParams> kept;
    kept.push_back(r);
    return g.Prepare(rig.fpd, rig.mode, rig.ini, kept.back(), rig.cache);
}

// Pushes a frame and selects it into the position.
void Select(TemplateGenerationOfGain &g, const std::vector<uint16_t> &frame, uint32_t group, uint32_t image) {
    // PushImage takes a writable pointer, so it gets a copy. Its length argument is in bytes, two
    // per pixel.
    std::vector<uint16_t> copy = frame;
    PortableImageInfo info;
    ASSERT_EQ(g.PushImage(copy.data(), static_cast<uint32_t>(copy.size() * 2), nullptr, info, nullptr), 0);
    ASSERT_EQ(g.SelectLastImage(group, image), 0);
}

std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compose writes the result through the pointer held by the descriptor, so path must outlive the
// call.
std::string GainPath(const TemplateRig &rig, int32_t kind) {
    std::string path;
    TemplateDescriptor d(&path, kind, 0, 0);
    d.final = 1;
    TemplatePathOfGain().Compose(d, rig.fpd, rig.mode);
    return path;
}

struct GainFile {
    DataFileWithHeaderBySdkTemplate file;
    // The file has to be created as a gain file before Load can read into it.
    bool Open(const std::string &path) { return file.Create(kFileGain) && file.Load(path); }
    uint16_t Pixel(uint32_t frame, uint32_t i) const {
        // The factor 64 fixes this helper to 8 x 8 templates with 16-bit pixels.
        return reinterpret_cast<const uint16_t *>(file.GetBlockData(0))[frame * 64 + i];
    }
};

// A factory gain template of one frame: gain 2100 against target 1100 halves the signal.
void WriteFactory(TemplateRig &rig) {
    TemplateRig::Content c;
    c.pixels.assign(64, 2100);
    c.targets = {1100};
    ASSERT_TRUE(rig.Write(16, 0, c));
}

}  // namespace

TEST(TemplateGenerationOfGain, SavesSelectedFramesOfEveryGroup) {
    TemplateRig rig(8, 8);
    TemplateGenerationOfGain g;
    GenerationParams r = GainRequest(2, 3);
    // With this flag a single empty position blocks Generate, which is checked just before the
    // last of the six frames is selected.
    r.must_whole_images_every_group = true;
    ASSERT_EQ(Prepare(rig, g, r), 0);
    for (uint32_t grp = 0; grp < 2; ++grp)
        for (uint32_t i = 0; i < 3; ++i) {
            if (grp == 1 && i == 2) {
                EXPECT_EQ(g.Generate(2), 20);
            }
            Select(g, std::vector<uint16_t>(64, static_cast<uint16_t>(1000 + 500 * grp + i)), grp, i);
        }
    EXPECT_EQ(g.GetValidFrameCount(2), 6u);
    EXPECT_EQ(g.GetTotalFrameCount(2), 6u);
    EXPECT_EQ(g.GetValidFrameCount(1), 0u);
    ASSERT_EQ(g.Generate(2), 0);

    const std::string folder = GainFramesFolder(rig.fpd, false);
    EXPECT_EQ(ReadText(folder + "count.ini"),
              "GroupCount=2\nImageCountOfGroup=3\nHasGroup0Image0=1\nHasGroup0Image1=1\nHasGroup0Image2=1\n"
              "HasGroup1Image0=1\nHasGroup1Image1=1\nHasGroup1Image2=1\n");
    for (uint32_t n = 0; n < 6; ++n) {
        DataFileWithHeaderBySdkTemplate f;
        ASSERT_TRUE(f.Create(kFileGainFrames));
        ASSERT_TRUE(f.Load(GainFramesFile(rig.fpd, false, n))) << n;
        ASSERT_EQ(f.GetBlockLength(0), 128u);
        // Files are numbered group by group, three images each: file 4 is group 1, image 1, with
        // value 1501.
        EXPECT_EQ(reinterpret_cast<const uint16_t *>(f.GetBlockData(0))[5], 1000 + 500 * (n / 3) + n % 3);
    }
    GainFile t;
    ASSERT_TRUE(t.Open(GainPath(rig, 2)));
    // Word 7 holds the frame count. Each template frame is the mean of its group: 1000, 1001 and
    // 1002 give 1001.
    EXPECT_EQ(t.file.GetWord(7), 2);
    EXPECT_EQ(t.file.GetTarget(1, 0), 1001);
    EXPECT_EQ(t.file.GetTarget(1, 1), 1501);
    EXPECT_EQ(t.Pixel(1, 10), 1501);
}

TEST(TemplateGenerationOfGain, UnselectedPositionsLoseTheirFiles) {
    TemplateRig rig(8, 8);
    TemplateGenerationOfGain g;
    ASSERT_EQ(Prepare(rig, g, GainRequest(1, 3)), 0);
    // Nothing is selected yet, so there is nothing to average. Without the whole-group flag, the
    // one frame selected below is enough.
    EXPECT_EQ(g.Generate(2), 20);
    const std::string folder = GainFramesFolder(rig.fpd, false);
    fs::create_directories(folder);
    // Leftovers of an earlier run at positions 0 and 2 must be deleted, or the folder would
    // disagree with count.ini.
    for (uint32_t n : {0u, 2u}) std::ofstream(GainFramesFile(rig.fpd, false, n)) << "old";
    Select(g, std::vector<uint16_t>(64, 1200), 0, 1);
    ASSERT_EQ(g.Generate(2), 0);
    EXPECT_EQ(ReadText(folder + "count.ini"), "GroupCount=1\nImageCountOfGroup=3\nHasGroup0Image1=1\n");
    EXPECT_FALSE(fs::exists(GainFramesFile(rig.fpd, false, 0)));
    EXPECT_TRUE(fs::exists(GainFramesFile(rig.fpd, false, 1)));
    EXPECT_FALSE(fs::exists(GainFramesFile(rig.fpd, false, 2)));
    // Valid positions are group 0 and images 0 to 2; one step beyond either range gives result 4.
    EXPECT_EQ(g.SelectLastImage(1, 0), 4);
    EXPECT_EQ(g.SelectLastImage(0, 3), 4);
    EXPECT_EQ(g.UnselectImageGroup(1, true, true), 4);
}

TEST(TemplateGenerationOfGain, TwoHalvesSubtractTheirDarkHalf) {
    TemplateRig rig(8, 8);
    TemplateGenerationOfGain g;
    GenerationParams r = GainRequest(1, 4);
    // The four positions split into light 0 and 1 and dark 2 and 3. Frame counts are then asked
    // for separately, with 1 for the dark half and 2 for the light half.
    r.group_has_two_half_light_and_dark = true;
    ASSERT_EQ(Prepare(rig, g, r), 0);
    Select(g, std::vector<uint16_t>(64, 200), 0, 3);  // position 1 of the dark half
    EXPECT_EQ(g.GetValidFrameCount(1), 1u);
    EXPECT_EQ(g.GetTotalFrameCount(1), 2u);
    EXPECT_EQ(g.GetValidFrameCount(2), 1u);
    Select(g, std::vector<uint16_t>(64, 1000), 0, 0);
    ASSERT_EQ(g.Generate(2), 0);
    EXPECT_FALSE(fs::exists(GainFramesFolder(rig.fpd, false) + "count.ini"));
    GainFile t;
    ASSERT_TRUE(t.Open(GainPath(rig, 2)));
    // The dark mean is subtracted and the base of 100 added back, so the stored frame keeps its
    // pedestal: 900.
    EXPECT_EQ(t.Pixel(0, 0), 1000 - 200 + 100);
    // The last argument drops the dark selection; after that Generate refuses.
    ASSERT_EQ(g.UnselectImageGroup(0, false, true), 0);
    EXPECT_EQ(g.GetValidFrameCount(1), 0u);
    EXPECT_EQ(g.Generate(2), 20);
}

TEST(TemplateGenerationOfGain, FactoryGainFiles) {
    // One dose writes the factory template and also a plain one with type byte 0; two doses write
    // the factory template alone. The fresh rig in each pass matters, since a plain template left
    // from the first would hide that difference.
    for (int32_t doses : {1, 2}) {
        TemplateRig rig(8, 8);
        TemplateGenerationOfGain g;
        ASSERT_EQ(Prepare(rig, g, GainRequest(doses, 1, 1)), 0);
        for (int32_t d = 0; d < doses; ++d) Select(g, std::vector<uint16_t>(64, 1000 + 1000 * d), d, 0);
        ASSERT_EQ(g.Generate(2), 0);
        EXPECT_TRUE(fs::exists(GainFramesFile(rig.fpd, true, 0)));
        EXPECT_FALSE(fs::exists(GainFramesFolder(rig.fpd, false)));
        GainFile factory;
        ASSERT_TRUE(factory.Open(GainPath(rig, 16)));
        EXPECT_EQ(factory.file.GetByte(8), 1);
        GainFile plain;
        EXPECT_EQ(plain.Open(GainPath(rig, 2)), doses == 1) << doses;
        if (doses == 1) {
            EXPECT_EQ(plain.file.GetByte(8), 0);
        }
    }
}

TEST(TemplateGenerationOfGain, ShadingNeedsOneDoseAndTheFactoryTemplate) {
    TemplateRig rig(8, 8);
    TemplateGenerationOfGain twoGroups;
    EXPECT_EQ(Prepare(rig, twoGroups, GainRequest(2, 1, 3)), 4);  // before any factory template is looked for
    TemplateGenerationOfGain missing;
    EXPECT_EQ(Prepare(rig, missing, GainRequest(1, 1, 3)), 12);

    WriteFactory(rig);
    TemplateGenerationOfGain g;
    ASSERT_EQ(Prepare(rig, g, GainRequest(1, 1, 3)), 0);
    // Frame 0 of the template keeps the averaged 1100, and frame 1 is the map: 100 + 1000 * 1000 /
    // 2000 = 600 before smoothing.
    Select(g, std::vector<uint16_t>(64, 1100), 0, 0);
    ASSERT_EQ(g.Generate(2), 0);
    GainFile t;
    ASSERT_TRUE(t.Open(GainPath(rig, 2)));
    ASSERT_EQ(t.file.GetBlockLength(0), 2u * 128);
    EXPECT_EQ(t.file.GetTarget(1, 0), 1100);
    // Factory gain gives 600; the 3 x 3 median zeroes the four corners (five border zeros in
    // their windows); the mean (60 x 600) / 64 = 562 replaces them as pixels at the base.
    EXPECT_EQ(t.file.GetTarget(1, 1), 562);
    EXPECT_EQ(t.Pixel(1, 0), 562);
    EXPECT_EQ(t.Pixel(1, 9), 600);
    EXPECT_EQ(t.file.GetByte(9), 21);
    EXPECT_EQ(t.file.GetDword(3), 1048576u);  // ratio 0.5 with 21 fraction bits
    EXPECT_EQ(t.file.GetByte(8), 3);

    // With this setting and gain type 2 the template has one frame instead of two, and its checked
    // pixel, target and ratio are all zero.
    rig.SetIni("[gain]\nCfg_GeneratingShadingMethod=1\n");
    TemplateGenerationOfGain none;
    ASSERT_EQ(Prepare(rig, none, GainRequest(1, 1, 2)), 0);
    Select(none, std::vector<uint16_t>(64, 1100), 0, 0);
    ASSERT_EQ(none.Generate(2), 0);
    GainFile z;
    ASSERT_TRUE(z.Open(GainPath(rig, 2)));
    ASSERT_EQ(z.file.GetBlockLength(0), 128u);
    EXPECT_EQ(z.Pixel(0, 20), 0);
    EXPECT_EQ(z.file.GetTarget(1, 0), 0);
    EXPECT_EQ(z.file.GetDword(3), 0u);
}

TEST(GainBuilder, TargetsByKeyAreaMeanOrLargestBlockMedian) {
    std::vector<uint16_t> frame(64);
    // The left four columns hold 1000 and the right four 3000. The full mean is 2000, the 4 x 4
    // blocks have medians 1000 and 3000 of which the larger wins, and the key area ending at
    // column 3 (inclusive) sees only 1000.
    for (uint32_t i = 0; i < 64; ++i) frame[i] = i % 8 < 4 ? 1000 : 3000;
    struct Case {
        const char *ini;
        uint16_t target;
    } cases[] = {
        {"", 2000},
        {"[gain]\nCfg_CalcGainValueByMedian=1\nCfg_MedianGainGridWidth=4\nCfg_MedianGainGridHeight=4\n", 3000},
        {"[gain]\nCfg_CalcGainValueByMedian=1\nCfg_CalcGainValueMethod=0\n", 2000},
        {"[gain]\nCfg_GainKeyAreaBeginX=0\nCfg_GainKeyAreaBeginY=0\nCfg_GainKeyAreaEndX=3\nCfg_GainKeyAreaEndY=7\n", 1000},
    };
    for (const Case &c : cases) {
        TemplateRig rig(8, 8);
        rig.SetIni(c.ini);
        TemplateGenerationOfGain g;
        ASSERT_EQ(Prepare(rig, g, GainRequest(1, 1)), 0);
        Select(g, frame, 0, 0);
        ASSERT_EQ(g.Generate(2), 0);
        GainFile t;
        ASSERT_TRUE(t.Open(GainPath(rig, 2)));
        EXPECT_EQ(t.file.GetTarget(1, 0), c.target) << c.ini;
    }
}

TEST(GainBuilder, ManyDosesAreCountedAsTheHeaderAllows) {
    TemplateRig rig(8, 8);
    TemplateGenerationOfGain g;
    ASSERT_EQ(Prepare(rig, g, GainRequest(70, 1)), 0);
    for (uint32_t d = 0; d < 70; ++d) Select(g, std::vector<uint16_t>(64, static_cast<uint16_t>(1000 + 10 * d)), d, 0);
    ASSERT_EQ(g.Generate(2), 0);
    GainFile t;
    ASSERT_TRUE(t.Open(GainPath(rig, 2)));
    // The header count stops at 64 while the pixel block holds all 70 frames; the last one is dose
    // 69, 1000 + 690 = 1690.
    EXPECT_EQ(t.file.GetWord(7), 64);
    EXPECT_EQ(t.file.GetBlockLength(0), 70u * 128);
    EXPECT_EQ(t.Pixel(69, 3), 1690);
}

TEST(GainBuilder, ShadingMapPatchesWeakPixels) {
    const PixelTypeInfo type(0, 16);
    DoGainData identity;
    std::vector<uint16_t> gain(100, 1100);
    // Gain and target are both 1100, so the gain step changes nothing and any difference in the
    // frame comes from patching.
    ASSERT_TRUE(identity.SetData(type, 100, 1, {1100.0}, gain.data(), 0, 0, 0, 0));
    const double base = 100;
    std::vector<uint16_t> frame(100, 1100);
    frame[11] = 105;  // 5 above the base against a mean signal near 1000: patched
    frame[12] = 111;  // 11 above: kept
    frame[13] = 90;   // at or below the base: patched
    uint64_t mean = 0;
    // Starts at an impossible value, so a ratio that is not written would be noticed.
    double ratio = -1;
    std::vector<uint16_t> work(100);
    BuildShadingMap(frame.data(), &mean, &ratio, type, 10, 0, 0, 9, 9, identity, 0, work.data(), base);
    // The mean is taken before patching and includes the weak pixels: 107006 / 100 = 1070 in
    // integer division. That same value replaces them.
    const uint64_t expected = (97 * 1100 + 105 + 111 + 90) / 100;
    EXPECT_EQ(mean, expected);
    EXPECT_EQ(frame[11], expected);
    EXPECT_EQ(frame[12], 111);
    EXPECT_EQ(frame[13], expected);
    EXPECT_NEAR(ratio, 1.0, 1e-12);

    std::vector<uint16_t> flat(100, 100);  // no signal before the gain: ratio 0, no division
    BuildShadingMap(flat.data(), &mean, &ratio, type, 10, 0, 0, 9, 9, identity, 0, work.data(), base);
    EXPECT_EQ(ratio, 0.0);
}

TEST(GainBuilder, GeneratedTemplateFlattensFreshFrames) {
    TemplateRig rig(8, 8);
    TemplateGenerationOfGain g;
    ASSERT_EQ(Prepare(rig, g, GainRequest(1, 2)), 0);
    // Responses run from 0.8 to 1.24, so at dose 1500 the raw frame spans about 1300 to 1960. The
    // seed only shifts a repeating 0 to 2 pattern, which makes the frames differ slightly yet
    // repeatably.
    auto panel = [](double dose, uint32_t seed) {
        std::vector<uint16_t> f(64);
        for (uint32_t i = 0; i < 64; ++i) {
            const double response = 0.8 + 0.05 * (i % 7) + 0.02 * (i / 8);  // per-pixel gain with a gradient
            f[i] = static_cast<uint16_t>(100 + dose * response + ((i * 31 + seed) % 3));
        }
        return f;
    };
    Select(g, panel(2000, 1), 0, 0);
    Select(g, panel(2000, 2), 0, 1);
    ASSERT_EQ(g.Generate(2), 0);
    TemplateApplyingOfGain applier;
    ASSERT_EQ(applier.Load(rig.Context(2)), 0);
    std::vector<uint16_t> fresh = panel(1500, 7);
    ApplyRequest req;
    ASSERT_EQ(applier.Apply(fresh.data(), req), 0);
    // A spread of some 660 counts must shrink to 4 or less, at a dose the template was not built
    // from.
    const auto [lo, hi] = std::minmax_element(fresh.begin(), fresh.end());
    EXPECT_LE(*hi - *lo, 4) << *lo << " .. " << *hi;
}
