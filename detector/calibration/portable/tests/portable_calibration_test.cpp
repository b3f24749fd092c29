// The engine facade: its two sides, what a re-preparation rebuilds, frame pushing and
// finishing, template and temporary paths, and the conversions to and from the SDK's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TemplateRig.h"
#include "portable/DefectGeneration.h"
#include "portable/PortableCalibration.h"
#include "testsupport/SyntheticPanel.h"

using namespace fpd::portable;
namespace fs = boost::filesystem;

namespace {

GenerationParams Request(int32_t routine, int32_t images = 4, int32_t groups = 1) {
    GenerationParams r;
    r.template_routine = routine;
    r.image_count_of_group = images;
    r.group_count_of_data = groups;
    return r;
}

// Rig for a 16 x 12 image with the engine's own output buffer switched on. The template folder is
// created up front because generated files are written below it.
struct FacadeRig : TemplateRig {
    FacadeRig(const std::string &ini = "") : TemplateRig(16, 12) {
        fpd.flags[FpdParams::kEngineOutput] = 1;
        SetIni(ini);
        fs::create_directories(PortableTemplateFolder(fpd, false));
    }
    int32_t Generation(PortableCalibration &c, const GenerationParams &r) { return c.PrepareGeneration(r, fpd, size, ini); }
    int32_t Applying(PortableCalibration &c) { return c.PrepareApplying(ApplyingRequest(), fpd, size, ini); }
};

}  // namespace

TEST(PortableCalibration, GeneratorsByRoutine) {
    FacadeRig rig;
    // These routines have no generator behind them: preparation answers 4 and leaves the facade
    // idle, with routine 0.
    for (int32_t routine : {0, 6, 8, 10}) {
        PortableCalibration c;
        EXPECT_EQ(rig.Generation(c, Request(routine)), 4) << routine;
        EXPECT_FALSE(c.IsGenerating());
        EXPECT_EQ(c.GetTemplateRoutine(), 0);
    }
    PortableCalibration c;
    ASSERT_EQ(rig.Generation(c, Request(1)), 0);
    // While routine 1 is being generated, both another generation and applying are refused with 2,
    // and the running one survives untouched: its routine is still 1 and its frame total 4 images
    // x 1 group = 4. After EndGeneration the generation calls answer 2 themselves.
    EXPECT_EQ(rig.Generation(c, Request(9)), 2);
    EXPECT_EQ(rig.Applying(c), 2);
    EXPECT_EQ(c.GetTemplateRoutine(), 1);
    EXPECT_EQ(c.GetTotalFrameCount(1), 4u);
    c.EndGeneration();
    EXPECT_EQ(c.GetTemplateRoutine(), 0);
    EXPECT_EQ(c.GenerateTemplate(1), 2);
    EXPECT_EQ(c.SelectLastImage(0, 0), 2);

    // A refused request tears the generation side down.
    rig.fpd.ints[FpdParams::kPixelType] = 4;
    EXPECT_EQ(rig.Generation(c, Request(1)), 4);
    EXPECT_FALSE(c.IsGenerating());
    EXPECT_EQ(c.GetImageSizeMode(), nullptr);
    EXPECT_EQ(rig.Applying(c), 4);
    EXPECT_EQ(c.GetImageSizeMode(), nullptr);
}

TEST(PortableCalibration, GenerationParamsNormalised) {
    // The expected columns are the kept routine, gain type, defect type and whole-group flag.
    // Requests 3 and 4 are rewritten to routines 2 and 5. Routine 9 gets gain type 4 just for two
    // images in a single group; two groups or four images leave it at 0.
    const struct {
        GenerationParams in;
        int32_t routine, gainType, defectType;
        bool whole;
    } cases[] = {
        {Request(3), 2, 1, 0, true},
        {Request(4), 5, 0, 3, true},
        {Request(9, 2, 1), 9, 4, 0, false},
        {Request(9, 2, 2), 9, 0, 0, false},
        {Request(9, 4, 1), 9, 0, 0, false},
        {Request(7), 7, 0, 0, false},
    };
    for (const auto &c : cases) {
        PortableCalibration p;
        ASSERT_EQ(p.SetGenerationParams(c.in), 0);
        const GenerationParams *kept = p.KeptGenerationParams();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->template_routine, c.routine) << c.in.template_routine;
        EXPECT_EQ(kept->gain_type, c.gainType) << c.in.template_routine;
        EXPECT_EQ(kept->defect_type, c.defectType) << c.in.template_routine;
        EXPECT_EQ(kept->must_whole_images_every_group, c.whole) << c.in.template_routine;
    }
}

TEST(PortableCalibration, RepreparationRebuildsOnlyWhatChanged) {
    FacadeRig rig;
    PortableCalibration c;
    ASSERT_EQ(rig.Applying(c), 0);
    EXPECT_TRUE(c.IsChanged());
    const InnerCacheParams *cache = c.CacheParams();
    const uint8_t *buffer = c.ImageBuffer();
    ASSERT_TRUE(cache && buffer);

    // An identical request must report no change, so that a caller preparing before each series
    // does not pay for a rebuild.
    ASSERT_EQ(rig.Applying(c), 0);
    EXPECT_FALSE(c.IsChanged());
    rig.size.slots[150] = 7;  // beyond the compared values
    ASSERT_EQ(rig.Applying(c), 0);
    EXPECT_FALSE(c.IsChanged());

    // The width is a compared value, so the size mode and the cache follow it: 20 x 12 = 240
    // pixels.
    rig.size.slots[SizeParams::kFullWidth] = 20;
    ASSERT_EQ(rig.Applying(c), 0);
    EXPECT_TRUE(c.IsChanged());
    EXPECT_EQ(c.GetImageSizeMode()->GetWidth(), 20u);
    EXPECT_EQ(c.CacheParams()->pixelCount, 240u);

    // Region ends are inclusive, so the last valid column of a 20-pixel row is 19. The refusal
    // also drops the size mode left by the earlier successful preparation.
    rig.size.slots[SizeParams::kRoiColEnd] = 20;  // a region past the image
    EXPECT_EQ(rig.Applying(c), 4);
    EXPECT_EQ(c.GetImageSizeMode(), nullptr);
}

TEST(PortableCalibration, PushWithOutputLeavesTheCallersFrame) {
    // Low clipping gives the finished frame a visible mark: background pixels of 40 are raised to
    // 100, while the 900 at index 5 passes through. An unchanged input therefore proves that the
    // finishing worked on a copy.
    FacadeRig rig("[clipping]\nCfg_EnableLowClipping=1\nCfg_LowClippingValue=100\n");
    PortableCalibration c;
    ASSERT_EQ(rig.Generation(c, Request(1)), 0);
    std::vector<uint16_t> frame(16 * 12, 40);
    frame[5] = 900;
    const std::vector<uint16_t> before = frame;
    void *out = nullptr;
    PortableImageResult result;
    // The length is in bytes, 16 * 12 * 2 = 384. The returned pointer is the engine's own buffer,
    // not memory the caller owns.
    ASSERT_EQ(c.PushImage(&out, frame.data(), 16 * 12 * 2, &result, nullptr), 0);
    EXPECT_EQ(frame, before);
    ASSERT_EQ(out, c.ImageBuffer());
    const uint16_t *finished = static_cast<const uint16_t *>(out);
    EXPECT_EQ(finished[0], 100);
    EXPECT_EQ(finished[5], 900);
    EXPECT_GT(result.keyAreaMean, 0u);

    // Refused before anything is touched.
    PortableImageInfo info;
    // Two separate refusals follow: a level of 33, and a frame one pixel too long (386 bytes
    // instead of 384). Neither may set the output pointer or count as a valid frame, so the count
    // stays at the 1 from the first push.
    info.level = 33;
    out = nullptr;
    EXPECT_EQ(c.PushImage(&out, frame.data(), 16 * 12 * 2, nullptr, &info), 4);
    std::vector<uint16_t> longer(16 * 12 + 1, 40);
    EXPECT_EQ(c.PushImage(&out, longer.data(), static_cast<uint32_t>(longer.size() * 2), nullptr, nullptr), 4);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(c.GetValidFrameCount(1), 1u);

    // Without an engine buffer there is no output copy.
    c.EndGeneration();
    rig.fpd.flags[FpdParams::kEngineOutput] = 0;
    PortableCalibration bare;
    ASSERT_EQ(rig.Generation(bare, Request(1)), 0);
    // Asking for an output pointer without an engine buffer is refused with 2 before the frame is
    // modified. Passing null instead is accepted, and then the caller's own pixels are
    // overwritten, so callers who need the raw frame must copy it first.
    EXPECT_EQ(bare.PushImage(&out, frame.data(), 16 * 12 * 2, nullptr, nullptr), 2);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(bare.PushImage(nullptr, frame.data(), 16 * 12 * 2, nullptr, nullptr), 0);
    EXPECT_EQ(frame[0], 100);  // finished in place
}

TEST(PortableCalibration, FinishImageClipsAndComputesMeans) {
    // Every frame starts as a flat 40. The first row shows that the key-area mean is taken after
    // clipping, as it is 100 and not 40. A preset mean of 7 survives unless
    // Cfg_EnableFinalImageAvg asks for a recount; with a preset of 0 both means are computed even
    // without that key.
    const struct {
        const char *ini;
        uint64_t presetKeyMean;
        uint16_t low;
        uint64_t keyMean, imageMean;
    } cases[] = {
        {"[clipping]\nCfg_EnableLowClipping=1\nCfg_LowClippingValue=100\n", 0, 100, 100, 0},
        {"[clipping]\nCfg_EnableLowClipping=1\nCfg_LowClippingValue=0\n", 0, 40, 40, 0},
        {"[else]\nCfg_EnableCalcAvgValueOfImage=1\n", 7, 40, 7, 0},  // the generator's means stay
        {"[else]\nCfg_EnableCalcAvgValueOfImage=1\nCfg_EnableFinalImageAvg=1\n", 7, 40, 40, 40},
        {"[else]\nCfg_EnableCalcAvgValueOfImage=1\n", 0, 40, 40, 40},
    };
    for (const auto &k : cases) {
        FacadeRig rig(k.ini);
        PortableCalibration c;
        ASSERT_EQ(rig.Applying(c), 0);
        std::vector<uint16_t> pixels(16 * 12, 40);
        PortableImageResult result;
        result.keyAreaMean = k.presetKeyMean;
        c.FinishImage(&result, pixels.data());
        EXPECT_EQ(*std::min_element(pixels.begin(), pixels.end()), k.low) << k.ini;
        EXPECT_EQ(result.keyAreaMean, k.keyMean) << k.ini;
        EXPECT_EQ(result.imageMean, k.imageMean) << k.ini;
        c.FinishImage(&result, nullptr);  // nothing to finish
    }
}

TEST(PortableCalibration, TemplateAndTemporaryPaths) {
    FacadeRig rig;
    PortableCalibration c;
    std::string text;
    TemplateDescriptor d(&text, 1, 0, 0);
    // Paths depend on the prepared parameters and size, so both path calls answer 2 until a
    // preparation has succeeded.
    EXPECT_EQ(c.GetTemplateNameOrPath(&d, nullptr), 2);
    EXPECT_EQ(c.GetTemporaryDataPath(text, 1, 0), 2);
    ASSERT_EQ(rig.Applying(c), 0);
    EXPECT_EQ(c.GetTemplateNameOrPath(nullptr, nullptr), 4);
    // These type values have no path rule. The facade and the free function must refuse them
    // alike.
    for (int32_t type : {8, 32, 0}) {
        TemplateDescriptor other(&text, type, 0, 0);
        EXPECT_EQ(c.GetTemplateNameOrPath(&other, nullptr), 4) << type;
        EXPECT_EQ(QueryTemplatePath(&other, &rig.fpd, &rig.size), 4) << type;
    }
    const struct {
        int32_t type;
        std::string expected;
    } rules[] = {{1, rig.PathOf<TemplatePathOfOffset>(1, 0, rig.mode)},
                 {2, rig.PathOf<TemplatePathOfGain>(2, 0, rig.mode)},
                 {16, rig.PathOf<TemplatePathOfGain>(16, 0, rig.mode)},
                 {64, rig.PathOf<TemplatePathOfDefect>(64, 0, rig.mode)}};
    // Each type is asked twice, through the prepared facade and through the free function that
    // takes the parameters directly, and both must agree with the path class. The text is cleared
    // in between so that a leftover path cannot pass. Types 2 and 16 share the gain rule.
    for (const auto &r : rules) {
        TemplateDescriptor wanted(&text, r.type, 0, 0);
        text.clear();
        ASSERT_EQ(c.GetTemplateNameOrPath(&wanted, nullptr), 0);
        EXPECT_EQ(text, r.expected) << r.type;
        text.clear();
        ASSERT_EQ(QueryTemplatePath(&wanted, &rig.fpd, &rig.size), 0);
        EXPECT_EQ(text, r.expected) << r.type;
    }
    EXPECT_EQ(QueryTemplatePath(&d, nullptr, &rig.size), 4);
    SizeParams outside = rig.size;
    // Row ends are inclusive too: with 12 rows the last valid index is 11.
    outside.slots[SizeParams::kRoiRowEnd] = 12;
    EXPECT_EQ(QueryTemplatePath(&d, &rig.fpd, &outside), 4);

    const std::string folder = PortableTemplateFolder(rig.fpd, false);
    // The second argument picks the folder, and the third adds "-fac" to the gain one. Kind 3 has
    // no folder and is refused.
    ASSERT_EQ(c.GetTemporaryDataPath(text, 1, 1), 0);
    EXPECT_EQ(text, folder + "gainframes-fac/");
    ASSERT_EQ(c.GetTemporaryDataPath(text, 2, 0), 0);
    EXPECT_EQ(text, folder + "dftframes/");
    EXPECT_EQ(c.GetTemporaryDataPath(text, 3, 0), 4);
}

TEST(PortableCalibration, ConciseSeriesThroughTheFacade) {
    testsupport::PanelSpec spec;
    spec.width = 16;
    spec.height = 12;
    spec.dead = {{2, 2}};
    const testsupport::SyntheticPanel panel(spec);
    FacadeRig rig;
    PortableCalibration c;
    std::vector<uint16_t> pixels(16 * 12);
    EXPECT_EQ(c.LoadExistImageFile(pixels.data(), 16 * 12 * 2, 0, nullptr), 2);
    ASSERT_EQ(rig.Generation(c, Request(9, 4)), 0);
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t i = 0; i < 4; ++i) {
        frames.push_back(i < 2 ? panel.Light(5000, i) : panel.Dark(i));
        // With a null output the push finishes the frame in place, so a copy is handed over and
        // the raw pixels stay in frames for the comparison at the end.
        std::vector<uint16_t> frame = frames.back();
        PortableImageInfo info;
        // The first half of the series is light (kind 0) and the second half dark (kind 1). Image
        // i pairs with image i + 2, so four images give the two defect-frames entries 0 and 1.
        info.kind = i < 2 ? 0 : 1;
        info.level = 1;
        ASSERT_EQ(c.PushImage(nullptr, frame.data(), 16 * 12 * 2, nullptr, &info), 0);
        ASSERT_EQ(c.SelectLastImage(0, i), 0);
    }
    ASSERT_EQ(c.GenerateTemplate(0xFFFFFFFFu), 30);
    EXPECT_TRUE(fs::exists(DefectFramesPath(1, false, rig.fpd)));
    PortableImageResult result;
    // Entry 1 is the pair of images 1 and 3. Loading it subtracts the dark frame and reports that
    // in pairSubtracted.
    ASSERT_EQ(c.LoadExistImageFile(pixels.data(), 16 * 12 * 2, 1, &result), 0);
    EXPECT_EQ(result.pairSubtracted, 1);
    EXPECT_GT(result.keyAreaMean, 0u);
    // light - dark + pedestal (the gain applier was loaded before the gain existed)
    const uint32_t i = 7 * 16 + 9;
    EXPECT_EQ(pixels[i], frames[1][i] - frames[3][i] + 100);
    // Two pairs were written, so there is no entry 2. The SDK code 20 is what the facade's 4
    // converts to, as the table in the next test shows.
    EXPECT_EQ(ToSdkErrorCode(c.LoadExistImageFile(pixels.data(), 16 * 12 * 2, 2, nullptr)), 20);
}

TEST(PortableCalibration, SdkRecordConversions) {
    // Four image types have a kind of their own; the remaining ones, 0xAB22 and 0xABCD here, fall
    // to kind 0.
    const struct {
        uint32_t type;
        uint32_t kind;
    } kinds[] = {{0xAB21, 1}, {0xAB23, 2}, {0xABAB, 3}, {0xAB33, 4}, {0xAB22, 0}, {0xABCD, 0}};
    for (const auto &k : kinds) {
        fpd::FrameInfo in{};
        in.imageType = static_cast<int32_t>(k.type);
        in.exposureStatus = 255;
        PortableImageInfo out;
        ToPortableImageInfo(out, in);
        EXPECT_EQ(out.kind, k.kind) << std::hex << k.type;
    }
    fpd::FrameInfo in{};
    // A tftBit of 255 gives level 0, while other values move up by one, as 2 becomes level 3
    // below. An exposureStatus of 255 voids the line report: the position becomes 0xFFFFFFFF
    // although exposureLine holds 300.
    in.sequenceFrameIndex = 42;
    in.tftBit = 255;
    in.exposureLine = 300;
    in.exposureStatus = 255;
    PortableImageInfo out;
    ToPortableImageInfo(out, in);
    // Packed fields are compared as copies: the checks bind references.
    EXPECT_EQ(uint32_t{out.frameValue}, 42u);
    EXPECT_EQ(out.level, 0);
    EXPECT_EQ(uint32_t{out.lineReportPosition}, 0xFFFFFFFFu);
    EXPECT_EQ(out.lineReportKind, 255);
    in.tftBit = 2;
    in.exposureStatus = 3;
    ToPortableImageInfo(out, in);
    EXPECT_EQ(out.level, 3);
    EXPECT_EQ(uint32_t{out.lineReportPosition}, 300u);
    EXPECT_EQ(out.lineReportKind, 3);

    // The conversion rewrites bits 16, 17, 18 and 20 of the correction word and keeps the rest. In
    // the first row all three flags and the pair set 0x17 in that byte, giving 0x80170001; in the
    // third, flag 2 sets bit 18 while the stale bit 20 is cleared.
    const struct {
        uint32_t applied;
        uint8_t pair;
        uint32_t before, after;
    } words[] = {
        {1 | 2 | 4, 1, 0x80000001u, 0x80170001u},
        {0, 0, 0xFFFFFFFFu, 0xFFE8FFFFu},  // bit 19 and the bits outside 16..20 stay
        {2, 0, 0x00100000u, 0x00040000u},  // the defect bit goes without the defect flag
    };
    for (const auto &w : words) {
        fpd::FrameInfo sdk{};
        sdk.actualCorrection = w.before;
        PortableImageResult r;
        // Both means exceed 16 bits on purpose: the SDK record keeps the low half, so 0x12345
        // arrives as 0x2345 and 0x10007 as 7.
        r.imageMean = 0x12345;
        r.keyAreaMean = 0x10007;
        r.appliedCorrections = w.applied;
        r.pairSubtracted = w.pair;
        FromPortableImageResult(sdk, r);
        EXPECT_EQ(sdk.actualCorrection, w.after) << std::hex << w.before;
        EXPECT_EQ(sdk.averageValue, 0x2345);
        EXPECT_EQ(sdk.centreAverage, 7);
    }

    // Known codes are translated one by one, 10000 to 19999 pass through unchanged, and whatever
    // is left becomes 2. The values 9999 and 20000 pin both edges of the range. Code 30, which a
    // finished generation returns, has no entry of its own and also becomes 2.
    const std::pair<int32_t, int32_t> codes[] = {{0, 0},         {2, 5},       {4, 20},     {5, 38},   {10, 14},
                                                 {11, 15},       {12, 48},     {20, 3005},  {40, 11},  {50, 9},
                                                 {51, 7},        {60, 13},     {10000, 10000}, {10001, 10001},
                                                 {19999, 19999}, {20000, 2},   {30, 2},     {1, 2},    {3, 2},
                                                 {-1, 2},        {9999, 2}};
    for (const auto &c : codes) EXPECT_EQ(ToSdkErrorCode(c.first), c.second) << c.first;
}
