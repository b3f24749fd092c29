// The generic generation road: the routine table, the engine's codes as interface codes,
// the frame counters, the hand-back of processed frames, the template names and paths, and
// the registration template made through the correction library.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestProducts.h"
#include "ZelvantFolder.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "morvane/TemplateNames.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

constexpr int kW = 40, kH = 30;

uint32_t g_now = 0;
uint32_t FakeTick() { return g_now; }

// An engine whose generation answers are set by the test; it records what it was asked.
class ScriptedEngine : public fpd::portable::PortableCalibration {
public:
    int32_t prepareResult = 0, generateResult = 0, pushResult = 0;
    bool holdBack = false;
    morvane::GenerationParams prepared;
    int prepareCalls = 0;
    std::vector<std::pair<uint32_t, uint32_t>> selections;
    std::vector<uint32_t> generated;
    std::vector<uint32_t> pushedKinds;

    int32_t PrepareGeneration(const morvane::GenerationParams &request, const morvane::FpdParams &,
                              const morvane::SizeParams &, const fpd::portable::ParamSetting &) override {
        ++prepareCalls;
        prepared = request;
        generating_ = prepareResult == 0;
        return prepareResult;
    }
    int32_t SelectLastImage(uint32_t a, uint32_t b) override {
        selections.emplace_back(a, b);
        return generating_ ? 0 : 2;
    }
    int32_t GenerateTemplate(uint32_t kind) override {
        generated.push_back(kind);
        return generateResult;
    }
    int32_t PushImage(void **out, void *pixels, uint32_t, fpd::portable::PortableImageResult *result,
                      const fpd::portable::PortableImageInfo *info) override {
        pushedKinds.push_back(info ? info->kind : 99);
        // The engine's "processing": every pixel plus 1, into its own copy when asked.
        auto *p = static_cast<uint16_t *>(pixels);
        if (out) {
            copy_.assign(p, p + kW * kH);
            p = copy_.data();
            *out = p;
        }
        for (int i = 0; i < kW * kH; ++i) ++p[i];
        if (result) {
            result->appliedCorrections = 1;
            result->keyAreaMean = 777;
            result->takenOnly = holdBack ? 1 : 0;
        }
        ++valid_;
        return pushResult;
    }
    uint32_t GetTotalFrameCount(uint32_t kind) const override { return generating_ ? 10 * kind : 0; }
    uint32_t GetValidFrameCount(uint32_t kind) const override { return generating_ ? valid_ * kind : 0; }

private:
    bool generating_ = false;
    uint32_t valid_ = 0;
    std::vector<uint16_t> copy_;
};

class Probe : public morvane::CDynamicCalibration {
public:
    ScriptedEngine *Script() {
        auto engine = std::make_unique<ScriptedEngine>();
        ScriptedEngine *raw = engine.get();
        engine_ = std::move(engine);
        return raw;
    }
    uint16_t *Work(int tft) { return WorkBuffer(morvane::kWorkImage, tft); }
    int OwnDefectTemplates() { return FindAndSaveDefectTemplates(); }
};

class GenericTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        work = fs::temp_directory_path() / fs::unique_path("morvane-generic-%%%%-%%%%");
        fs::create_directories(work);
        std::ofstream((work / "calib.ini").string()) << ini;
    }
    void TearDown() override {
        object.reset();
        morvane::CCalibration::SetTickSource(nullptr);
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    // Initialised, a plain correction prepared, and the scripted engine in place.
    void Start() {
        std::ofstream((work / "calib.ini").string()) << ini;
        object.reset(new Probe);
        object->SetFreeSpaceSource([this](const std::string &, uint64_t &bytes) {
            bytes = freeMiB << 20;
            return true;
        });
        ASSERT_EQ(object->Init(&host, kW, kH, kW, kH, fpd::StringToWString(work.string()).c_str(), u"", 0), 0);
        engine = object->Script();
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    }
    int Prepare(int routine, int gainType = 0, int defectType = 0, bool maintain = false) {
        fpd::GenerationParams p;
        p.template_routine = routine;
        p.gain_type = gainType;
        p.defect_type = defectType;
        p.maintenance_total_frames_and_valid_frames_inside = maintain;
        return object->PrepareGeneration(&p);
    }
    int Attr(int id) const {
        int v = -1;
        host.IntValue(id, v);
        return v;
    }
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Push(uint16_t value, uint8_t tft, uint32_t captureTime = 0) {
        const std::vector<uint16_t> frame(kW * kH, value);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        info.tftBit = tft;
        info.captureTime = captureTime;
        object->PushImage(frame.data(), kW * kH * 2, &info);
    }

    std::string ini = "[offset]\nCfg_Base=100\n";
    uint64_t freeMiB = 100000;
    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<Probe> object;
    ScriptedEngine *engine = nullptr;
};

TEST_F(GenericTest, RoutinesAreNormalisedAndNamed) {
    struct Case {
        int routine, gainType, defectType;
        int storedRoutine, storedGain, storedDefect;
        bool byEngine;
        const char *name;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 0, 0, true, "offset"},
        {2, 0, 0, 2, 0, 0, false, "gain"},
        {3, 0, 0, 2, 1, 0, false, "factory-gain"},
        {2, 1, 0, 2, 1, 0, false, "factory-gain"},
        {4, 0, 0, 5, 0, 3, true, "factory-defect"},
        {5, 0, 0, 5, 0, 0, true, "defect"},
        {7, 0, 0, 7, 0, 0, true, "sequence-gain-defect"},
        {7, 0, 3, 7, 0, 3, true, "factory-defect"},
        {9, 0, 0, 9, 0, 0, true, "concise-offset-gain-defect"},
    };
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        ASSERT_EQ(Prepare(c.routine, c.gainType, c.defectType), 0);
        EXPECT_EQ(engine->prepared.template_routine, c.storedRoutine);
        EXPECT_EQ(engine->prepared.gain_type, c.storedGain);
        EXPECT_EQ(engine->prepared.defect_type, c.storedDefect);
        EXPECT_EQ(engine->prepared.feed_by_process_image, c.byEngine);
        ASSERT_NE(object->GenericParams(), nullptr);
        EXPECT_EQ(object->GenericParams()->template_routine, c.storedRoutine);
        EXPECT_EQ(object->GenericTemplateName(), c.name);
        EXPECT_NE(Log().find(std::string("Prepared for ") + c.name + " template generation."), std::string::npos);
        // The object's own gain road keeps its frames itself.
        EXPECT_EQ(object->GenerationKind(), c.storedRoutine == 2 ? 2 : 0);
    }
}

TEST_F(GenericTest, RefusedPreparationsLeaveTheObjectAborted) {
    Start();
    ASSERT_EQ(Prepare(2), 0);
    EXPECT_EQ(Prepare(6), 7);
    EXPECT_EQ(object->GenericParams(), nullptr);
    EXPECT_EQ(object->StateValue(), 1);
    // The engine's own refusal comes back translated.
    engine->prepareResult = 4;
    EXPECT_EQ(Prepare(1), 20);
    EXPECT_EQ(object->GenericParams(), nullptr);
    EXPECT_EQ(object->PrepareGeneration(nullptr), 20);
    // Too little free space for the routine's template.
    engine->prepareResult = 0;
    freeMiB = 99;
    const int calls = engine->prepareCalls;
    EXPECT_EQ(Prepare(1), 37);
    EXPECT_EQ(engine->prepareCalls, calls);
    EXPECT_NE(Log().find("Failed to prepare for offset template generation...(37"), std::string::npos);
}

TEST_F(GenericTest, GainRunOfImageSeriesTwoWaitsForTheIdleTime) {
    ini += "[else]\nCfg_MinIdleTimeBeforeGenTempl=60\n";
    Start();
    morvane::CCalibration::SetTickSource(&FakeTick);
    g_now = 61000;
    Push(1000, 0, 60000);  // one second ago
    fpd::GenerationParams p;
    p.template_routine = 2;
    p.image_series = 2;
    EXPECT_EQ(object->PrepareGeneration(&p), 3006);
    p.image_series = 1;
    EXPECT_EQ(object->PrepareGeneration(&p), 0);
    g_now = 120000;
    p.image_series = 2;
    EXPECT_EQ(object->PrepareGeneration(&p), 0);
    morvane::CCalibration::SetTickSource(nullptr);
}

TEST_F(GenericTest, CountersFollowTheEngineWhenAsked) {
    Start();
    ASSERT_EQ(Prepare(5, 0, 0, false), 0);
    EXPECT_EQ(Attr(5030), 5);  // not kept: the object's own count (1 point of 5 frames)
    ASSERT_EQ(Prepare(5, 0, 0, true), 0);
    EXPECT_EQ(Attr(5028), 10);
    EXPECT_EQ(Attr(5030), 20);
    EXPECT_EQ(Attr(5032), 40);
    EXPECT_EQ(Attr(5029), 0);
    EXPECT_EQ(Attr(5031), 0);
    EXPECT_EQ(Attr(5033), 0);
    // The engine processes the frames; then the selection counts them.
    std::vector<uint16_t> frame(kW * kH, 500);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    ASSERT_EQ(object->ProcessImage(frame.data(), kW * kH * 2, &info, false, false), 0);
    ASSERT_EQ(object->SelectLastImage(3, 4), 0);
    ASSERT_EQ(engine->selections.size(), 1u);
    EXPECT_EQ(engine->selections[0], std::make_pair(4u, 3u));
    EXPECT_EQ(Attr(5029), 1);
    EXPECT_EQ(Attr(5031), 2);
    EXPECT_EQ(Attr(5033), 4);
}

// The frame handed back last goes to the engine; before any frame came back there is none.
TEST_F(GenericTest, OwnGainRoadHandsItsKeptFramesToTheEngine) {
    Start();
    ASSERT_EQ(Prepare(2), 0);
    EXPECT_EQ(object->SelectLastImage(0, 1), 5);
    EXPECT_TRUE(engine->pushedKinds.empty());
    Push(1000, 0);
    ASSERT_EQ(host.finished.size(), 1u);
    ASSERT_EQ(object->SelectLastImage(0, 1), 0);
    EXPECT_EQ(engine->pushedKinds, std::vector<uint32_t>{0});
    EXPECT_EQ(engine->selections, (std::vector<std::pair<uint32_t, uint32_t>>{{1u, 0u}}));
}

TEST_F(GenericTest, OperationsNeedAPreparedRun) {
    Start();
    EXPECT_EQ(object->SelectLastImage(0, 0), 5);
    EXPECT_EQ(object->GenerateTemplate(-1), 5);
    EXPECT_TRUE(engine->generated.empty());
}

TEST_F(GenericTest, GenerationCodesAreTranslated) {
    struct Case {
        int kind;
        int32_t engine;
        int expected;
    };
    const Case cases[] = {
        {-1, 0, 0}, {1, 0, 0}, {16, 0, 20}, {64, 0, 20}, {3, 0, 20},
        {-1, 10500, 5000}, {-1, 99, 2}, {-1, 20, 3005}, {-1, 2, 5}, {-1, 12, 48},
    };
    Start();
    ASSERT_EQ(Prepare(1), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.engine);
        engine->generateResult = c.engine;
        const std::size_t before = engine->generated.size();
        EXPECT_EQ(object->GenerateTemplate(c.kind), c.expected);
        // A kind without a template of its own never reaches the engine.
        EXPECT_EQ(engine->generated.size(), before + (c.expected == 20 ? 0u : 1u));
    }
    EXPECT_NE(Log().find("Failed to generate the offset template by library...(5000,10500)"), std::string::npos);
}

// Result 30: the engine leaves the defects to the object's own finder, whose code counts.
TEST_F(GenericTest, DefectsLeftToTheObjectRunItsFinder) {
    Start();
    ASSERT_EQ(Prepare(5), 0);
    const int own = object->OwnDefectTemplates();  // no defect frames were kept
    ASSERT_NE(own, 0);
    engine->generateResult = 30;
    EXPECT_EQ(object->GenerateTemplate(-1), own);
    EXPECT_NE(Log().find("Failed to generate the defect template...(" + std::to_string(own)), std::string::npos);
}

TEST_F(GenericTest, ProcessedFramesGoBackUnlessTheEngineKeepsThem) {
    Start();
    ASSERT_EQ(Prepare(1, 0, 0, true), 0);
    std::vector<uint16_t> frame(kW * kH, 500);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameDarkBefore;
    info.actualCorrection = 0x40000;  // replaced by what the engine reports
    ASSERT_EQ(object->ProcessImage(frame.data(), kW * kH * 2, &info, true, false), 0);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_TRUE(host.finished[0].ok);
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 501));  // the engine's copy
    EXPECT_EQ(frame[0], 500);                                                 // the input untouched
    EXPECT_EQ(host.finished[0].info.actualCorrection, 0x10000u);
    EXPECT_EQ(info.centreAverage, 777);
    EXPECT_EQ(engine->pushedKinds.back(), 1u);  // a dark frame before its light frame
    EXPECT_EQ(Attr(5029), 1);                   // offset runs keep the valid count up to date

    // Keeping the input: processed in place and handed back from there.
    ASSERT_EQ(object->ProcessImage(frame.data(), kW * kH * 2, &info, true, true), 0);
    EXPECT_EQ(frame[0], 501);
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_EQ(host.finished[1].pixels[0], 501);

    // Held back by the engine, or no hand-over asked: nothing goes back.
    engine->holdBack = true;
    ASSERT_EQ(object->ProcessImage(frame.data(), kW * kH * 2, &info, true, false), 0);
    engine->holdBack = false;
    ASSERT_EQ(object->ProcessImage(frame.data(), kW * kH * 2, &info, false, false), 0);
    EXPECT_EQ(host.finished.size(), 2u);

    // A failing engine hands the frame back flagged as failed and reports its code.
    engine->pushResult = 20;
    EXPECT_EQ(object->ProcessImage(frame.data(), kW * kH * 2, &info, true, false), 3005);
    ASSERT_EQ(host.finished.size(), 3u);
    EXPECT_FALSE(host.finished[2].ok);
}

TEST_F(GenericTest, NamesPathsAndTemporaryFolders) {
    Start();
    std::string out;
    fpd::TemplateSpec spec(&out, 1, 0, 1);
    ASSERT_EQ(object->GetTemplateNameOrPath(&spec, 0), 0);
    EXPECT_EQ(out.rfind("offset", 0), 0u) << out;
    fpd::TemplateSpec grid(&out, 8, 0, 1);
    EXPECT_EQ(object->GetTemplateNameOrPath(&grid, 0), 20);
    fpd::TemplateSpec unknown(&out, 3, 0, 1);
    EXPECT_EQ(object->GetTemplateNameOrPath(&unknown, 0), 20);
    EXPECT_EQ(object->GetTemplateNameOrPath(nullptr, 0), 20);
    fpd::TemplateSpec noText(nullptr, 1, 0, 1);
    EXPECT_EQ(object->GetTemplateNameOrPath(&noText, 0), 20);

    // The static form needs all three records and works without the object's engine.
    fpd::FpdParams fpd;
    fpd.narrow[morvane::FpdParams::kWorkDir] = work.string() + "/";
    fpd::TemplateSize size;
    size.slots[morvane::SizeParams::kFullWidth] = kW;
    size.slots[morvane::SizeParams::kFullHeight] = kH;
    std::string path;
    fpd::TemplateSpec gain(&path, 2, 0, 0);
    ASSERT_EQ(object->GetTemplatePath(&gain, &fpd, &size), 0);
    EXPECT_NE(path.find("gain"), std::string::npos) << path;
    EXPECT_EQ(object->GetTemplatePath(&gain, &fpd, nullptr), 20);
    fpd::TemplateSpec noKind(&path, 3, 0, 0);
    EXPECT_EQ(object->GetTemplatePath(&noKind, &fpd, &size), 20);

    char folder[morvane::CCalibration::kNarrowPathBytes] = {};
    ASSERT_EQ(object->GetTemporaryDataPath(folder, 1, false), 0);
    EXPECT_NE(std::string(folder).find("gainframes"), std::string::npos) << folder;
    ASSERT_EQ(object->GetTemporaryDataPath(folder, 2, true), 0);
    EXPECT_NE(std::string(folder).find("dftframes-fac"), std::string::npos) << folder;
    EXPECT_EQ(object->GetTemporaryDataPath(folder, 3, false), 20);
    EXPECT_EQ(object->GetTemporaryDataPath(nullptr, 1, false), 20);
}

TEST_F(GenericTest, RegistrationNeedsTheLibraryAndTwoTfts) {
    ini += "[else]\nCfg_EnableTftGroup=1\n";
    {
        ZelvantFolder none(nullptr);
        host.Override(2101, 3);
        host.Override(318, 3);
        Start();
        EXPECT_EQ(Prepare(13), 5);
    }
    ZelvantFolder zelvant(ZELVANT_SO);
    host.Override(2101, 1);
    host.Override(318, 1);
    Start();
    EXPECT_EQ(Prepare(13), 5);  // one TFT
    host.Override(2101, 3);
    host.Override(318, 2);
    Start();
    EXPECT_EQ(Prepare(13), 5);  // the last-TFT bits are not the TFT mask
}

TEST_F(GenericTest, RegistrationTemplatesAreWrittenForEveryTftButTheReference) {
    ini += "[else]\nCfg_EnableTftGroup=1\n";
    ZelvantFolder zelvant(ZELVANT_SO);
    host.Override(2101, 3);
    host.Override(318, 3);  // TFT 2 is the last, the reference
    Start();
    ASSERT_EQ(Prepare(13), 0);
    EXPECT_EQ(object->GenericTemplateName(), "registration");
    EXPECT_EQ(engine->prepareCalls, 0);  // the engine has no part in it
    Push(1000, 0);
    Push(1300, 1);
    const int difference = object->Work(0)[0] - object->Work(1)[0];
    ASSERT_EQ(object->GenerateTemplate(32), 0);

    std::string path;
    fpd::TemplateSpec spec(&path, 32, 1, 0);
    ASSERT_EQ(object->GetTemplateNameOrPath(&spec, 0), 0);
    fpd::CCommonTemplateFile file;
    ASSERT_EQ(file.LoadFromFile(path), 0) << path;
    EXPECT_EQ(file.GetFileType(), u"registration");
    ASSERT_EQ(file.blocks.size(), 1u);
    ASSERT_EQ(file.blocks[0].length, 72u);
    EXPECT_EQ(file.blocks[0].data[5], 5);
    EXPECT_EQ(file.blocks[0].data[71], static_cast<uint8_t>(difference));
    EXPECT_EQ(file.header[416], 1);  // TFT number
    EXPECT_EQ(file.GetU32(417), 3u);  // TFT mask

    // Only TFT 1 has one; the reference has none, an absent TFT is refused.
    fpd::TemplateSpec reference(&path, 32, 2, 0);
    EXPECT_EQ(object->GetTemplateNameOrPath(&reference, 0), 5);
    fpd::TemplateSpec absent(&path, 32, 3, 0);
    EXPECT_EQ(object->GetTemplateNameOrPath(&absent, 0), 20);

    // A library failure is the call's failure.
    ::setenv("ZELVANT_RESULTS", "TALVIK_ALGO_GetRegistrationMap=10400", 1);
    EXPECT_EQ(object->GenerateTemplate(-1), 5000);
    ::unsetenv("ZELVANT_RESULTS");
}

// With the software post-offset the next exposure's light frame waits in the working image of
// its TFT for its dark frame: the registration templates are made of the corrected images that
// went back.
TEST_F(GenericTest, RegistrationTemplatesAreMadeOfTheImagesThatWentBack) {
    ini += "[else]\nCfg_EnableTftGroup=1\n";
    ZelvantFolder zelvant(ZELVANT_SO);
    host.Override(2101, 3);
    host.Override(318, 3);  // TFT 2 is the last, the reference
    Start();
    ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
    ASSERT_EQ(Prepare(13), 0);
    // The sub-images of one exposure come with one record.
    auto push = [&](fpd::FrameInfo &record, int type, uint8_t tft, uint16_t value) {
        const std::vector<uint16_t> frame(kW * kH, value);
        record.imageType = type;
        record.tftBit = tft;
        object->PushImage(frame.data(), kW * kH * 2, &record);
    };
    fpd::FrameInfo light{}, dark{}, next{};
    light.frameNumber = dark.frameNumber = 1;
    next.frameNumber = 2;
    push(light, fpd::kFrameLight, 0, 1000);
    push(light, fpd::kFrameLight, 1, 1300);
    push(dark, fpd::kFrameDarkAfter, 0, 100);
    push(dark, fpd::kFrameDarkAfter, 1, 100);
    push(next, fpd::kFrameLight, 0, 5000);
    ASSERT_EQ(object->GenerateTemplate(32), 0) << Log();
    std::string path;
    fpd::TemplateSpec spec(&path, 32, 1, 0);
    ASSERT_EQ(object->GetTemplateNameOrPath(&spec, 0), 0);
    fpd::CCommonTemplateFile file;
    ASSERT_EQ(file.LoadFromFile(path), 0) << path;
    ASSERT_EQ(file.blocks.size(), 1u);
    ASSERT_EQ(file.blocks[0].length, 72u);
    // The library's table ends with the low byte of the two images' first pixel difference.
    EXPECT_EQ(file.blocks[0].data[71], static_cast<uint8_t>((1000 - 100 + 100) - (1300 - 100 + 100)));
}

}  // namespace
