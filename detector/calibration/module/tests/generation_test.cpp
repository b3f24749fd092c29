// The gain and defect flows of the calibration object: their preparation checks, frame
// counters and selections, the saturation check of a selected frame, the alternating
// selections of light and dark frames, and the chaining of the gain step to the defect step.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestProducts.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

// The saturation test writes up to index 119, so a frame needs at least 120 pixels; this size has
// 192.
constexpr int kW = 16, kH = 12;
constexpr int kGainTotal = 5030, kGainValid = 5031, kDefectTotal = 5032, kDefectValid = 5033;

// The clock in milliseconds that the tests set by hand. FakeTick is handed over as a plain
// function and cannot carry state, so the value lives at file level and SetUp puts it back to 0.
uint32_t g_now = 0;
uint32_t FakeTick() { return g_now; }

// The object with its kept-frame store and defect step replaced by recorders, and the image
// flow kind chosen by the test.
class FlowObject : public morvane::CDynamicCalibration {
public:
    int doseMapCode = 0, buildCode = 0, defectCode = 0;
    int builds = 0, defectRuns = 0;
    int flowKind = 0;
    void SetCombinedPass(bool on) { dynamicCombinedPass_ = on; }

protected:
    // Keeps a state check in front of the chosen code: outside the ready state the answer is 5,
    // whatever the test has set.
    int PrepareGainDoseMap() override { return state_ != kReady ? 5 : doseMapCode; }
    int BuildGainTemplate(bool) override {
        ++builds;
        return buildCode;
    }
    int FindAndSaveDefectTemplates() override {
        ++defectRuns;
        return defectCode;
    }
    int ImageFlowKind(int) override { return flowKind; }
};

// The real flows, in the image flow kind the test chooses.
class FlowKindObject : public morvane::CDynamicCalibration {
public:
    int flowKind = 0;

protected:
    int ImageFlowKind(int) override { return flowKind; }
};

class GenerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        work = fs::temp_directory_path() / fs::unique_path("morvane-generation-%%%%-%%%%");
        fs::create_directories(work / "Correct" / "Default");
        // The tick source is static and thus shared by all calibration objects of the process,
        // which is why TearDown puts it back.
        morvane::CCalibration::SetTickSource(&FakeTick);
        g_now = 0;
    }
    void TearDown() override {
        object.reset();
        morvane::CCalibration::SetTickSource(nullptr);
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    // Writes the ini file, then creates, initialises and prepares an object of type T. The
    // returned pointer is the fixture's own object seen as T; it is not to be deleted and ends
    // with the next Start. The default free space is 2^20 MiB, that is 1 TiB.
    template <class T = morvane::CDynamicCalibration> T *Start(const std::string &ini, uint64_t freeMiB = 1 << 20) {
        std::ofstream((work / "calib.ini").string()) << ini;
        T *made = new T;
        object.reset(made);
        // Free space comes from the test, so the limits can be hit exactly whatever disk the test
        // runs on.
        object->SetFreeSpaceSource([freeMiB](const std::string &, uint64_t &bytes) {
            bytes = freeMiB << 20;
            return true;
        });
        const std::u16string dir = fpd::StringToWString(work.string());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a pointer.
        EXPECT_EQ(object->Init(&host, kW, kH, kW, kH, dir.c_str(), u"", 0), 0);
        EXPECT_EQ(object->PrepareCorrection(0, 0, false), 0);
        return made;
    }
    void PushLight(const std::vector<uint16_t> &frame, uint32_t captureTime = 0) {
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        info.captureTime = captureTime;
        object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    }
    // -1 is the answer when the host supplies no value, and no counter takes that value.
    int Attr(int id) const {
        int v = -1;
        host.IntValue(id, v);
        return v;
    }
    // Loads a stored defect frame: block 0 holds the light frame and block 1 the dark frame. The
    // files are numbered from 1, so selection 0 ends up in file 1.
    fpd::CCommonTemplateFile FrameFile(int n) const {
        fpd::CCommonTemplateFile file;
        EXPECT_EQ(file.LoadFromFile((work / "Correct" / "Default" / "dftframes" / (std::to_string(n) + ".dff")).string()),
                  0);
        return file;
    }
    // The block data is raw bytes; i counts 16-bit pixels from the first row on.
    static uint16_t Pixel(const fpd::CCommonTemplateFile &file, int block, int i) {
        return reinterpret_cast<const uint16_t *>(file.blocks[static_cast<std::size_t>(block)].data)[i];
    }

    // Loads a stored gain frame, a single block. These files are numbered from 0, unlike the
    // defect frames.
    fpd::CCommonTemplateFile GainFrameFile(int n) const {
        fpd::CCommonTemplateFile file;
        EXPECT_EQ(file.LoadFromFile((work / "Correct" / "Default" / "gainframes" / (std::to_string(n) + ".gnf")).string()),
                  0);
        return file;
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<morvane::CDynamicCalibration> object;
};

// Gain counts points times frames, 3 x 5 = 15. Defect counts one frame per dose and several at the
// highest: 2 + 4 = 6. Where light and dark are selected in turn that doubles to 12. A gain total
// of -1 skips the gain check.
TEST_F(GenerationTest, FrameCountersOfGainAndDefect) {
    struct Case {
        const char *ini;
        int product;
        int gainTotal, defectTotal;
    } cases[] = {
        {"[gain]\nCfg_MaxGainPoints=3\nCfg_MaxGainFramesInPoint=5\n[defect]\nCfg_DoseCount=3\nCfg_FramesOfHighestDose=4\n",
         0, 15, 6},
        {"[defect]\nCfg_DoseCount=3\nCfg_FramesOfHighestDose=4\n", 58, -1, 12},  // alternating selections
        {"[defect]\nCfg_DoseCount=0\nCfg_FramesOfHighestDose=1\n", 0, -1, 2},    // read as 1 and 2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        // The product has to be set before Start, because the totals are already published when
        // Start returns.
        if (c.product) host.Override(2001, c.product);
        Start(c.ini);
        if (c.gainTotal >= 0) {
            EXPECT_EQ(Attr(kGainTotal), c.gainTotal);
        }
        EXPECT_EQ(Attr(kDefectTotal), c.defectTotal);
        ASSERT_EQ(object->PrepareDefectGeneration(), 0);
        EXPECT_EQ(Attr(kDefectTotal), c.defectTotal);
        EXPECT_EQ(Attr(kDefectValid), 0);
        // Valid indices run from 0 to the total less one, so the total itself and -1 are both
        // refused with 20.
        EXPECT_EQ(object->SelectLatelyFrameForDefect(c.defectTotal), 20);
        EXPECT_EQ(object->SelectLatelyFrameForDefect(-1), 20);
        host.Override(2001, PlainTestProduct());
    }
}

TEST_F(GenerationTest, SaturatedPixelsOfASelectedFrame) {
    Start("[defect]\nCfg_MaxCountOfTooHigh=3\nCfg_StdHardCut1Max=65000\nCfg_DoseCount=1\nCfg_FramesOfHighestDose=2\n");
    ASSERT_EQ(object->PrepareDefectGeneration(), 0);
    // Pixels count when they lie above 65000, not at it, and three of them are still accepted.
    // Four give 3002, while twenty pixels at exactly 65000 pass.
    struct Case {
        int above;        // pixels at 65001
        int atLevel;      // pixels at 65000, never counted
        int expected;
    } cases[] = {{3, 5, 0}, {4, 0, 3002}, {0, 20, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.above);
        std::vector<uint16_t> light(kW * kH, 9000);
        for (int i = 0; i < c.above; ++i) light[static_cast<std::size_t>(i)] = 65001;
        // Starting at index 100 keeps these pixels apart from the ones written above the level.
        for (int i = 0; i < c.atLevel; ++i) light[static_cast<std::size_t>(100 + i)] = 65000;
        PushLight(light);
        EXPECT_EQ(object->SelectLatelyFrameForDefect(0), c.expected);
    }
    // Index 0 was accepted twice but counts as one valid frame.
    EXPECT_EQ(Attr(kDefectValid), 1);
}

TEST_F(GenerationTest, AlternatingProductSelectsLightAndDarkOneByOne) {
    host.Override(2001, 58);
    Start("[defect]\nCfg_DoseCount=3\nCfg_FramesOfHighestDose=4\n");
    ASSERT_EQ(object->PrepareDefectGeneration(), 0);
    // Selection 2 keeps the light frame of file 2; selection 3 its dark frame only.
    PushLight(std::vector<uint16_t>(kW * kH, 8000));
    ASSERT_EQ(object->SelectLatelyFrameForDefect(2), 0);
    // This frame is pushed as a light frame too; the odd selection index alone makes it the dark
    // one of file 2.
    PushLight(std::vector<uint16_t>(kW * kH, 700));
    ASSERT_EQ(object->SelectLatelyFrameForDefect(3), 0);
    const fpd::CCommonTemplateFile file = FrameFile(2);
    EXPECT_EQ(Pixel(file, 0, 5), 8000);
    EXPECT_EQ(Pixel(file, 1, 5), 700);
    // The light and the dark frame count as one selection each.
    EXPECT_EQ(Attr(kDefectValid), 2);
    // Selecting index 3 again leaves the light block as it was.
    PushLight(std::vector<uint16_t>(kW * kH, 650));
    ASSERT_EQ(object->SelectLatelyFrameForDefect(3), 0);
    const fpd::CCommonTemplateFile again = FrameFile(2);
    EXPECT_EQ(Pixel(again, 0, 5), 8000);
    EXPECT_EQ(Pixel(again, 1, 5), 650);
    // Repeating index 3 replaced its dark frame and added nothing to the count.
    EXPECT_EQ(Attr(kDefectValid), 2);
}

TEST_F(GenerationTest, DefectFlowRefusals) {
    // Low space at preparation, wrong flow at selection, dynamic mode.
    Start("[defect]\nCfg_GenDefectTmplMinSpaceMB=500\n", 499);
    EXPECT_EQ(object->PrepareDefectGeneration(), 37);
    // The refused preparation leaves the state at 1, with no defect flow running, so selection and
    // generation both answer 5.
    EXPECT_EQ(object->StateValue(), 1);
    EXPECT_EQ(object->SelectLatelyFrameForDefect(0), 5);
    EXPECT_EQ(object->GenerateDefectTemplate(), 5);
    Start("[defect]\nCfg_GenDefectTmplMinSpaceMB=500\n", 500);
    ASSERT_EQ(object->PrepareDefectGeneration(), 0);
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    EXPECT_EQ(object->SelectLatelyFrameForDefect(0), 5) << "the pre-offset flow replaced it";
    host.Override(2050, 0x80);
    EXPECT_EQ(object->PrepareDefectGeneration(), 5) << "dynamic mode";
}

// Flow kind 3 checks the idle time and refuses with 3006 one second after the last image; kinds 2
// and 0 start despite it. The last case has 99 MiB against a limit of 100 and gets 37, so the
// space check also applies outside kind 3.
TEST_F(GenerationTest, GainPreparationChecksIdleTimeOnlyInThePairedFlow) {
    struct Case {
        int flowKind;
        uint64_t freeMiB;
        int expected;
    } cases[] = {{3, 1 << 20, 3006}, {2, 1 << 20, 0}, {0, 1 << 20, 0}, {2, 99, 37}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flowKind);
        FlowObject *o = Start<FlowObject>(
            "[else]\nCfg_MinIdleTimeBeforeGenTempl=60\n[gain]\nCfg_GenGainTmplMinSpaceMB=100\n", c.freeMiB);
        // The kind is set on the object that Start has just made, ahead of the push and the
        // preparation that depend on it.
        o->flowKind = c.flowKind;
        PushLight(std::vector<uint16_t>(kW * kH, 1000), 5000);
        g_now = 6000;  // one second after the last image
        EXPECT_EQ(object->PrepareGainGeneration(), c.expected);
        EXPECT_EQ(object->StateValue(), c.expected == 0 ? 2 : 1);
        // A refused preparation leaves no generation kind behind: 0, against 2 for a gain flow
        // that has started.
        EXPECT_EQ(object->GenerationKind(), c.expected == 0 ? 2 : 0);
        if (c.expected == 0) {
            EXPECT_EQ(Attr(kGainValid), 0);
        }
    }
}

TEST_F(GenerationTest, GainGenerationAndItsDefectStep) {
    FlowObject *o = Start<FlowObject>("");
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    EXPECT_EQ(object->GenerateGainTemplate(), 5) << "the pre-offset flow is running";
    // The wrong flow is refused before the build step is reached.
    EXPECT_EQ(o->builds, 0);

    o->doseMapCode = 38;
    // The replaced step answers 5 unless the state is ready, so 38 shows that the object was ready
    // again when the dose map was prepared, although the pre-offset flow had been started.
    EXPECT_EQ(object->PrepareGainGeneration(), 38);
    EXPECT_EQ(object->StateValue(), 1);
    o->doseMapCode = 0;
    ASSERT_EQ(object->PrepareGainGeneration(), 0);

    struct Case {
        bool combined;
        int buildCode, defectCode;
        int expected, defectRuns;
    } cases[] = {
        {false, 3005, 0, 3005, 0},  // frames missing
        {false, 0, 2, 0, 0},        // no defect step outside the combined pass
        {true, 0, 20, 20, 1},       // its failure is returned after the gain template
        {true, 3005, 0, 3005, 0},
        {true, 0, 0, 0, 1},
    };
    // One preparation serves all five cases: neither a failed nor a successful generation ends the
    // gain flow. A failed build also skips the defect step in the combined pass.
    for (const Case &c : cases) {
        o->SetCombinedPass(c.combined);
        o->buildCode = c.buildCode;
        o->defectCode = c.defectCode;
        o->builds = o->defectRuns = 0;
        EXPECT_EQ(object->GenerateGainTemplate(), c.expected);
        EXPECT_EQ(o->builds, 1);
        EXPECT_EQ(o->defectRuns, c.defectRuns);
    }
    // In the combined pass the defect flow of its own refuses to start.
    EXPECT_EQ(object->PrepareDefectGeneration(), 5);
}

TEST_F(GenerationTest, TemplatePathsOfGainAndDefect) {
    // 0xA has bits 1 and 3 set. The paths are asked for TFT 3 and carry _t4, because the names
    // count from one.
    host.Override(2101, 0xA);
    Start("[else]\nCfg_EnableTftGroup=1\n");
    char16_t gain[260] = {}, defect[260] = {};
    ASSERT_EQ(object->GetGainTemplatePath(gain, 3), 0);
    ASSERT_EQ(object->GetDefectTemplatePath(defect, 3), 0);
    const std::string g = fpd::WStringToString(gain), d = fpd::WStringToString(defect);
    EXPECT_NE(g.find("gain"), std::string::npos) << g;
    EXPECT_NE(g.find("_t4"), std::string::npos) << g;
    EXPECT_NE(d.find("defect"), std::string::npos) << d;
    EXPECT_NE(d.find("_t4"), std::string::npos) << d;
    // An object without Init answers 5 to each path question.
    object.reset(new morvane::CDynamicCalibration);
    EXPECT_EQ(object->GetGainTemplatePath(gain), 5);
    EXPECT_EQ(object->GetDefectTemplatePath(defect), 5);
    EXPECT_EQ(object->GetDefectTemporaryFilePath(defect), 5);
}

}  // namespace

namespace {

// A selection keeps the frame that went back to the host last, whatever frames came since: with
// post-offset the next exposure's light frame waiting for its dark frame, in the paired flow the
// next exposure's dark frame before its light frame. Gain keeps the offset-corrected light frame
// (base 100), defect the light frame and its own dark frame. Before any frame went back in the
// flow there is nothing to keep.
TEST_F(GenerationTest, SelectionKeepsTheFrameHandedBackLast) {
    struct Frame {
        char kind;  // L light, D dark after (post-offset) or before (paired flow) its light frame
        uint16_t value;
    };
    struct Case {
        const char *name;
        int flowKind;
        uint32_t option;
        bool gain;
        std::vector<Frame> frames;
        int code;
        uint16_t light, dark;  // what the selection keeps
    };
    // Gain keeps light - dark + base: 1000 - 200 + 100 = 900, and once the second pair is complete
    // 3000 - 400 + 100 = 2700. Defect keeps the uncorrected values 1000 and 200. In the paired
    // case the dark frame 400 belongs to the next exposure and must not replace 200.
    const Case cases[] = {
        {"gain, post-offset, next light frame waits", 0, 0x20000, true, {{'L', 1000}, {'D', 200}, {'L', 3000}}, 0, 900, 0},
        {"gain, post-offset, its dark frame came", 0, 0x20000, true,
         {{'L', 1000}, {'D', 200}, {'L', 3000}, {'D', 400}}, 0, 2700, 0},
        {"defect, post-offset, next light frame waits", 0, 0x20000, false,
         {{'L', 1000}, {'D', 200}, {'L', 3000}}, 0, 1000, 200},
        {"defect, paired, next dark frame came", 3, 0, false, {{'D', 200}, {'L', 1000}, {'D', 400}}, 0, 1000, 200},
        {"gain, post-offset, nothing went back", 0, 0x20000, true, {{'L', 1000}}, 5, 0, 0},
        {"defect, nothing went back", 0, 0, false, {}, 5, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowKindObject *o = Start<FlowKindObject>("[offset]\nCfg_Base=100\n[gain]\nCfg_MaxGainPoints=1\n"
                                                  "Cfg_MaxGainFramesInPoint=2\n[defect]\nCfg_DoseCount=1\n");
        // Start has already run PrepareCorrection with the default kind and option 0, so it is
        // called again below once kind and option are set.
        o->flowKind = c.flowKind;
        host.Override(5022, static_cast<int>(c.option));
        ASSERT_EQ(object->PrepareCorrection(c.option, 0, false), 0);
        ASSERT_EQ(c.gain ? object->PrepareGainGeneration() : object->PrepareDefectGeneration(), 0);
        // Whatever went back before the flow started is dropped, so the comparison further down
        // sees frames of this case alone.
        host.finished.clear();
        uint32_t number = 0;
        for (const Frame &f : c.frames) {
            const std::vector<uint16_t> pixels(kW * kH, f.value);
            fpd::FrameInfo info{};
            if (f.kind == 'L') {
                info.imageType = fpd::kFrameLight;
                // Both frames of an exposure share one number. With post-offset the light frame
                // comes first and raises it; in the paired flow the dark frame does. The frames L,
                // D, L are therefore numbered 1, 1, 2.
                info.frameNumber = c.flowKind == 3 ? number : ++number;
            } else {
                info.imageType = c.flowKind == 3 ? fpd::kFrameDarkBefore : fpd::kFrameDarkAfter;
                info.frameNumber = c.flowKind == 3 ? ++number : number;
            }
            object->PushImage(pixels.data(), kW * kH * 2, &info);
        }
        ASSERT_EQ(c.gain ? object->SelectLatelyFrameForGain(0, 0) : object->SelectLatelyFrameForDefect(0), c.code);
        if (c.code != 0) {
            // A refused selection leaves the valid count at 0.
            EXPECT_EQ(Attr(c.gain ? kGainValid : kDefectValid), 0);
            continue;
        }
        ASSERT_FALSE(host.finished.empty());
        if (c.gain) {
            const fpd::CCommonTemplateFile kept = GainFrameFile(0);
            ASSERT_EQ(kept.blocks.size(), 1u);
            EXPECT_EQ(Pixel(kept, 0, 7), c.light);
            // The stored gain frame equals what the host received last, so the selection repeats
            // no correction.
            EXPECT_EQ(host.finished.back().pixels, std::vector<uint16_t>(kW * kH, c.light)) << "as it went back";
        } else {
            const fpd::CCommonTemplateFile kept = FrameFile(1);
            ASSERT_EQ(kept.blocks.size(), 2u);
            EXPECT_EQ(Pixel(kept, 0, 7), c.light);
            EXPECT_EQ(Pixel(kept, 1, 7), c.dark);
        }
        EXPECT_EQ(Attr(c.gain ? kGainValid : kDefectValid), 1);
    }
}

// With OD_ML on for the gain flow, two selections of the frame that went back keep it alike:
// each filters it once, as it went back.
TEST_F(GenerationTest, SelectionsOfOneFrameFilterItOnce) {
    // This test sets the object up by itself because Start is tied to the 16 x 12 frame.
    constexpr int n = 64;
    std::ofstream((work / "calib.ini").string())
        << "[offset]\nCfg_Base=100\n[gain]\nCfg_MaxGainPoints=1\nCfg_MaxGainFramesInPoint=2\n"
           "[od-ml]\nCfg_EnableOdml=1\nCfg_OdmlEnableWhenGenGain=1\nCfg_OdmlEnableP=0\nCfg_OdmlEnableW=1\nCfg_OdmlWA=2\nCfg_OdmlWB=4\n"
           "Cfg_OdmlWC=8\nCfg_OdmlWP=2\n";
    object.reset(new morvane::CDynamicCalibration);
    object->SetFreeSpaceSource([](const std::string &, uint64_t &bytes) {
        // The cast comes before the shift, since shifting a plain int by 40 is undefined. The
        // result is 1 TiB.
        bytes = uint64_t(1) << 40;
        return true;
    });
    ASSERT_EQ(object->Init(&host, n, n, n, n, fpd::StringToWString(work.string()).c_str(), u"", 0), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    ASSERT_EQ(object->PrepareGainGeneration(), 0);
    // Rows alternately above and below the level, columns rising: the filter changes it.
    std::vector<uint16_t> frame(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) frame[size_t(y * n + x)] = uint16_t((y % 2 ? 2030 : 1970) + 7 * (x % 5) + 3 * (y % 7));
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    object->PushImage(frame.data(), n * n * 2, &info);
    ASSERT_EQ(object->SelectLatelyFrameForGain(0, 0), 0);
    // No frame is pushed between the two selections, so both draw on the same returned frame and
    // fill files 0 and 1.
    ASSERT_EQ(object->SelectLatelyFrameForGain(0, 1), 0);
    const fpd::CCommonTemplateFile first = GainFrameFile(0), second = GainFrameFile(1);
    ASSERT_EQ(first.blocks.size(), 1u);
    ASSERT_EQ(second.blocks.size(), 1u);
    const auto *a = reinterpret_cast<const uint16_t *>(first.blocks[0].data);
    const auto *b = reinterpret_cast<const uint16_t *>(second.blocks[0].data);
    // Without this check the equality below would also hold if the filter had never run.
    EXPECT_FALSE(std::equal(a, a + n * n, frame.begin())) << "the filter changed nothing";
    EXPECT_TRUE(std::equal(a, a + n * n, b));
}

}  // namespace
