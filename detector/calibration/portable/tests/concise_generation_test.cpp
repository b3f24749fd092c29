#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "TemplateRig.h"
#include "ZelvantFolder.h"
#include "portable/ConciseGeneration.h"
#include "portable/DefectGeneration.h"
#include "portable/PortableCalibration.h"
#include "testsupport/SyntheticPanel.h"

using namespace fpd::portable;
namespace fs = boost::filesystem;

namespace {

using Concise = TemplateGenerationOfConciseOffsetAndGainAndDefect;

// The generator borrows the request for its whole life.
int32_t Prepare(TemplateRig &rig, TemplateGeneration &g, int32_t images, int32_t series = 1, int32_t gainType = 0) {
    static std::deque<GenerationParams> kept;
    GenerationParams r;
    r.template_routine = 9;
    r.image_series = series;
    r.image_count_of_group = images;
    r.group_count_of_data = 1;
    r.gain_type = gainType;
    kept.push_back(r);
    return g.Prepare(rig.fpd, rig.mode, rig.ini, kept.back(), rig.cache);
}

void PushSelect(Concise &g, uint32_t kind, uint16_t value, uint32_t image) {
    std::vector<uint16_t> frame(12, value);
    PortableImageInfo info;
    info.kind = kind;
    ASSERT_EQ(g.PushImage(frame.data(), 24, nullptr, info, nullptr), 0);
    ASSERT_EQ(g.SelectLastImage(0, image), 0);
}

std::string TemplatePathOf(const TemplateRig &rig, int32_t kind) {
    std::string path;
    TemplateDescriptor d(&path, kind, 0, 0);
    d.final = 1;
    if (kind == 1)
        TemplatePathOfOffset().Compose(d, rig.fpd, rig.mode);
    else
        TemplatePathOfGain().Compose(d, rig.fpd, rig.mode);
    return path;
}

uint16_t FirstPixel(const std::string &path, uint32_t kind) {
    DataFileWithHeaderBySdkTemplate f;
    if (!f.Create(kind) || !f.Load(path)) return 0;
    return reinterpret_cast<const uint16_t *>(f.GetBlockData(0))[0];
}

}  // namespace

TEST(TemplateGenerationOfConcise, OneSeriesGivesOffsetGainAndDefectFrames) {
    TemplateRig rig(4, 3);
    fs::create_directories(PortableTemplateFolder(rig.fpd, false));
    Concise g;
    ASSERT_EQ(Prepare(rig, g, 4), 0);
    EXPECT_EQ(g.GetTotalFrameCount(1), 2u);
    EXPECT_EQ(g.GetTotalFrameCount(2), 4u);
    EXPECT_EQ(g.GetTotalFrameCount(4), 4u);
    for (uint32_t kind : {3u, 64u}) EXPECT_EQ(g.Generate(kind), 4) << kind;

    PushSelect(g, 0, 1000, 0);
    PushSelect(g, 0, 1100, 1);
    EXPECT_EQ(g.Generate(0xFFFFFFFFu), 20);  // no dark frame: stops at the offset
    EXPECT_FALSE(fs::exists(TemplatePathOf(rig, 2)));
    PushSelect(g, 1, 200, 2);
    PushSelect(g, 1, 210, 3);
    EXPECT_EQ(g.GetValidFrameCount(2), 4u);
    ASSERT_EQ(g.Generate(0xFFFFFFFFu), 30);
    EXPECT_EQ(FirstPixel(TemplatePathOf(rig, 1), kFileOffset), 205);
    EXPECT_EQ(FirstPixel(TemplatePathOf(rig, 2), kFileGain), 1050 - 205 + 100);
    for (uint32_t e = 0; e < 2; ++e) {
        std::vector<uint16_t> light(12), dark(12);
        ASSERT_EQ(LoadDefectFrames(reinterpret_cast<uint8_t *>(light.data()), reinterpret_cast<uint8_t *>(dark.data()),
                                   24, e, false, rig.fpd, rig.mode),
                  0);
        EXPECT_EQ(light[0], e ? 1100 : 1000);
        EXPECT_EQ(dark[0], e ? 210 : 200);
    }

    EXPECT_EQ(g.UnselectImageGroup(0, false, false), 4);
    EXPECT_EQ(g.UnselectImageGroup(1, true, false), 4);
    ASSERT_EQ(g.UnselectImageGroup(0, false, true), 0);
    EXPECT_EQ(g.GetValidFrameCount(2), 2u);
    EXPECT_EQ(g.GetValidFrameCount(1), 2u);
    EXPECT_EQ(g.Generate(1), 20);
    EXPECT_EQ(g.Generate(4), 20);

    std::vector<uint16_t> pixels(12);
    EXPECT_EQ(g.LoadExistImage(pixels.data(), 22, 0, nullptr), 4);
    EXPECT_EQ(g.LoadExistImage(pixels.data(), 24, 2, nullptr), 4);
    PortableImageResult result;
    ASSERT_EQ(g.LoadExistImage(pixels.data(), 24, 1, &result), 0);
    EXPECT_EQ(pixels[0], 1100 - 210 + 100);
    EXPECT_EQ(g.GetValidFrameCount(2), 3u);
    EXPECT_EQ(g.Generate(4), 20);  // dark partner of pair 0 still missing
}

TEST(TemplateGenerationOfConcise, SeriesFiveTakesDarkFramesFromTheOrdinaryBuffer) {
    TemplateRig rig(4, 3);
    Concise g;
    ASSERT_EQ(Prepare(rig, g, 4, 5), 0);
    PushSelect(g, 0, 777, 3);  // dark frame 1 from the last ordinary frame
    ASSERT_EQ(g.Generate(1), 0);
    EXPECT_EQ(FirstPixel(TemplatePathOf(rig, 1), kFileOffset), 777);
}

TEST(TemplateGenerationOfConcise, LibraryGainNeedsOnePairAndOneFactoryFrame) {
    TemplateRig rig(4, 3);
    Concise missing;
    EXPECT_EQ(Prepare(rig, missing, 2, 1, 4), 12);
    TemplateRig::Content factory;
    factory.pixels.assign(12, 2000);
    factory.targets = {1000};
    ASSERT_TRUE(rig.Write(16, 0, factory));
    Concise four;
    EXPECT_EQ(Prepare(rig, four, 4, 1, 4), 4);
    Concise two;
    EXPECT_EQ(Prepare(rig, two, 2, 1, 4), 0);
    Concise none;
    EXPECT_EQ(Prepare(rig, none, 0, 1, 0), 4);
}

TEST(TemplateGenerationOfConcise, LibraryGainThroughTheFacadeOnPanelFrames) {
    // Routine 9 with one pair becomes gain type 4: the library derives the gain from the factory
    // gain and the pair (the stand-in hands the factory frame back as the gain).
    testsupport::PanelSpec spec;
    spec.width = 16;
    spec.height = 12;
    const testsupport::SyntheticPanel panel(spec);
    ZelvantFolder z(ZELVANT_SO);
    const struct {
        bool library;
        const char *knob;
        int32_t result;
    } cases[] = {{true, nullptr, 0}, {false, nullptr, 50}, {true, "TALVIK_ALGO_GenerateClassicGainByFactoryGain=10020", 10020}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        TemplateRig rig(16, 12);
        rig.fpd.flags[FpdParams::kEngineOutput] = 1;
        rig.fpd.narrow[FpdParams::kDllDirPath] = c.library ? z.folder() : rig.dir.string() + "/";
        TemplateRig::Content factory;
        factory.pixels.resize(16 * 12);
        for (uint32_t i = 0; i < factory.pixels.size(); ++i) factory.pixels[i] = static_cast<uint16_t>(3000 + i);
        factory.targets = {1234};
        ASSERT_TRUE(rig.Write(16, 0, factory));
        if (c.knob) ::setenv("ZELVANT_RESULTS", c.knob, 1);
        PortableCalibration facade;
        GenerationParams request;
        request.template_routine = 9;
        request.image_count_of_group = 2;
        request.group_count_of_data = 1;
        ASSERT_EQ(facade.PrepareGeneration(request, rig.fpd, rig.size, rig.ini), 0);
        ASSERT_EQ(facade.KeptGenerationParams()->gain_type, 4);
        for (uint32_t i = 0; i < 2; ++i) {
            auto frame = i == 0 ? panel.Light(4000, i) : panel.Dark(i);
            PortableImageInfo info;
            info.kind = i;
            ASSERT_EQ(facade.PushImage(nullptr, frame.data(), 16 * 12 * 2, nullptr, &info), 0);
            ASSERT_EQ(facade.SelectLastImage(0, i), 0);
        }
        ZelvantJournal journal(z.library());
        journal.clear();
        EXPECT_EQ(facade.GenerateTemplate(2), c.result);
        ::unsetenv("ZELVANT_RESULTS");
        const std::string gainPath = TemplatePathOf(rig, 2);
        EXPECT_EQ(boost::filesystem::exists(gainPath), c.result == 0);
        if (!c.library) continue;
        EXPECT_EQ(journal.last(), "TALVIK_ALGO_GenerateClassicGainByFactoryGain(ptr, ptr, ptr, ptr, 1234, ptr, ptr)");
        uint8_t block[609] = {};
        ASSERT_EQ(journal.fn<int32_t (*)(uint8_t *)>("ZelvantLastBlock")(block), 1);
        int32_t width = 0, base = 0;
        std::memcpy(&width, block + 8, 4);
        std::memcpy(&base, block + 97, 4);
        EXPECT_EQ(width, 16);
        EXPECT_EQ(base, 100);
        if (c.result != 0) continue;
        DataFileWithHeaderBySdkTemplate f;
        ASSERT_TRUE(f.Create(kFileGain) && f.Load(gainPath));
        uint8_t type = 0;
        uint16_t target = 0;
        f.GetByteField(type, 8);
        f.GetTargetField(target, 1, 0);
        EXPECT_EQ(type, 4);
        EXPECT_EQ(target, 1234);
        EXPECT_EQ(reinterpret_cast<const uint16_t *>(f.GetBlockData(0))[17], 3017);
    }
}
