// The dynamic calibration: the coefficient file "DcMap" and its use at a subset switch, the
// push flow of light and post-dark frames, the frame counters of the dynamic gain flow and
// the clearing of the concise flow's accumulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <boost/filesystem.hpp>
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
using morvane::CDynamicCoefficientFile;
using morvane::DynamicCoefficients;

namespace {

constexpr int kW = 16, kH = 12;

DynamicCoefficients Record(uint32_t pga, uint32_t binning, uint32_t interval, float scale) {
    DynamicCoefficients c;
    c.pga = pga;
    c.binning = binning;
    c.referenceInterval = interval;
    c.lagEnable = 1;
    for (int i = 0; i < 8; ++i) c.lag[i] = scale * static_cast<float>(i + 1);
    c.ghostEnable = 1;
    for (int i = 0; i < 4; ++i) {
        c.ghost[i] = scale + 0.5f * static_cast<float>(i);
        c.postGhost[i] = -scale - 0.25f * static_cast<float>(i);
    }
    return c;
}

std::vector<uint8_t> Bytes(const std::vector<DynamicCoefficients> &records) {
    std::vector<uint8_t> out(records.size() * CDynamicCoefficientFile::kRecordBytes);
    for (std::size_t i = 0; i < records.size(); ++i)
        CDynamicCoefficientFile::Encode(records[i], out.data() + i * CDynamicCoefficientFile::kRecordBytes);
    return out;
}

// A container with the given tag and blocks, written as it is.
void WriteContainer(const fs::path &path, const std::u16string &tag, const std::vector<std::vector<uint8_t>> &blocks) {
    fpd::CCommonTemplateFile file(tag);
    file.blocks.clear();
    for (const auto &b : blocks) file.blocks.emplace_back(b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_EQ(file.SaveToFile(path.string(), true), 0);
}

class DynamicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / fs::unique_path("morvane-dcmap-%%%%-%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override {
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    int Load(CDynamicCoefficientFile &file) { return file.LoadFromFile(fpd::StringToWString((dir / "DcMap").string())); }
    fs::path dir;
};

TEST_F(DynamicFileTest, ShapesOfTheFile) {
    const std::vector<uint8_t> two = Bytes({Record(3, 0, 40, 1), Record(3, 0, 50, 2)});
    struct Case {
        const char *what;
        std::u16string tag;
        std::vector<std::vector<uint8_t>> blocks;
        int expected;
    };
    const Case cases[] = {
        {"two records", u"dynamic coeff", {two}, 0},
        {"no record", u"dynamic coeff", {std::vector<uint8_t>()}, 0},
        {"100 bytes", u"dynamic coeff", {std::vector<uint8_t>(100)}, 16},
        {"two blocks", u"dynamic coeff", {two, two}, 16},
        {"tag gain", u"gain", {two}, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteContainer(dir / "DcMap", c.tag, c.blocks);
        CDynamicCoefficientFile file;
        EXPECT_EQ(Load(file), c.expected);
    }
    CDynamicCoefficientFile missing;
    EXPECT_EQ(missing.LoadFromFile(fpd::StringToWString((dir / "none").string())), 11);
}

TEST_F(DynamicFileTest, FirstMatchingRecordWinsAndNoMatchLeavesTheRecord) {
    CDynamicCoefficientFile file;
    const std::vector<uint8_t> bytes = Bytes({Record(2, 1, 10, 9), Record(3, 0, 40, 1), Record(3, 0, 50, 2)});
    file.SetCoefficients(fpd::CDataBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_EQ(file.SaveCoefficients(fpd::StringToWString((dir / "DcMap").string())), 0);

    CDynamicCoefficientFile loaded;
    ASSERT_EQ(Load(loaded), 0);
    DynamicCoefficients wanted;
    wanted.pga = 3;
    ASSERT_TRUE(loaded.FindCoefficients(wanted));
    EXPECT_EQ(wanted.referenceInterval, 40u);
    EXPECT_FLOAT_EQ(wanted.lag[7], 8.0f);
    EXPECT_FLOAT_EQ(wanted.postGhost[3], -1.75f);

    DynamicCoefficients other = Record(7, 7, 123, 5);
    const DynamicCoefficients before = other;
    EXPECT_FALSE(loaded.FindCoefficients(other));
    EXPECT_EQ(other.referenceInterval, before.referenceInterval);
    EXPECT_FLOAT_EQ(other.lag[0], before.lag[0]);

    // A file this class would not load is not saved either.
    file.SetCoefficients(fpd::CDataBlock(bytes.data(), 100));
    EXPECT_EQ(file.SaveCoefficients(fpd::StringToWString((dir / "Other").string())), 16);
    EXPECT_FALSE(fs::exists(dir / "Other"));
}

class Probe : public morvane::CDynamicCalibration {
public:
    using CCalibration::ResetFrameCounters;
    const morvane::CalibSettings &Settings() const { return settings_; }
    // Writes of the temporary-file writer fail while set; the attempts are counted.
    std::atomic<bool> failWrites{false};
    std::atomic<int> writeAttempts{0};

protected:
    bool WriteHalfToTemporaryFile(int stream) override {
        ++writeAttempts;
        return !failWrites && CDynamicCalibration::WriteHalfToTemporaryFile(stream);
    }
};

class DynamicTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        work = fs::temp_directory_path() / fs::unique_path("morvane-dynamic-%%%%-%%%%");
        fs::create_directories(work);
    }
    void TearDown() override {
        object.reset();
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    int Start(const std::string &ini) {
        std::ofstream((work / "calib.ini").string()) << ini;
        object.reset(new Probe);
        return object->Init(&host, kW, kH, kW, kH, fpd::StringToWString(work.string()).c_str(), u"", 0);
    }
    void WriteMap(const std::vector<DynamicCoefficients> &records) {
        WriteContainer(work / "DcMap", u"dynamic coeff", {Bytes(records)});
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
    void Push(uint16_t value, int type) {
        const std::vector<uint16_t> frame(kW * kH, value);
        fpd::FrameInfo info{};
        info.imageType = type;
        EXPECT_EQ(object->PushImage(frame.data(), kW * kH * 2, &info), 0) << Log();
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<Probe> object;
};

const char *kLagAndGhost =
    "[ghost]\nCfg_EnableGhost=1\n[else]\nCfg_EnableDynLag=1\nCfg_DynLagFramerateMinRatio=1\n"
    "Cfg_DynLagFramerateMaxRatio=2\n";

TEST_F(DynamicTest, IntervalRatioScalesTheLagCoefficients) {
    struct Case {
        int interval;
        uint32_t reference;
        bool lag;
        double ratio;
    };
    const Case cases[] = {
        {100, 40, true, 2},    // 100 / 40 = 2: inside 1..2
        {130, 40, false, 3},   // 3: above the maximum ratio
        {60, 40, true, 1},     // 1: the minimum ratio itself
        {30, 40, false, 0},    // 0: below
        {0, 40, false, 0},     // no sequence interval
        {100, 0, false, -1},   // no reference interval: lag cannot be scaled
    };
    host.Override(2030, 3);
    host.Override(2047, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        SCOPED_TRACE(c.reference);
        WriteMap({Record(3, 0, c.reference, 1.5f)});
        host.Override(2018, c.interval);
        ASSERT_EQ(Start(kLagAndGhost), 0);
        EXPECT_EQ(object->LagActive(), c.lag);
        EXPECT_TRUE(object->GhostActive());  // the ghost coefficients do not need the ratio
        if (c.ratio >= 0) {
            EXPECT_DOUBLE_EQ(object->DynamicLagParams().a1, 1.5 * c.ratio);
            EXPECT_DOUBLE_EQ(object->DynamicLagParams().d2, 12.0 * c.ratio);
        }
        const morvane::MainSettings &m = object->Main();
        EXPECT_DOUBLE_EQ(m.ghost.A, 1.5);
        EXPECT_DOUBLE_EQ(m.ghost.D, 3.0);
        EXPECT_DOUBLE_EQ(m.postGhost.B, -1.75);
        EXPECT_DOUBLE_EQ(m.ghost.K, 1.0);
    }
    EXPECT_NE(Log().find("No reference interval in the dynamic coefficients, dynamic lag off."), std::string::npos);
}

TEST_F(DynamicTest, UnusableCoefficientsTurnLagAndGhostOff) {
    host.Override(2030, 3);
    host.Override(2047, 0);
    host.Override(2018, 100);
    // Records whose coefficients would empty every frame after the first.
    DynamicCoefficients nanLag = Record(3, 0, 40, 1), overflowingLag = Record(3, 0, 40, 1),
                        infiniteGhost = Record(3, 0, 40, 1);
    nanLag.lag[2] = std::nanf("");
    overflowingLag.lag[0] = 400.0f;  // e^(2 x 400) per frame back is not a double
    infiniteGhost.postGhost[1] = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::vector<DynamicCoefficients> records;  // empty: no file at all
        std::u16string tag;
        const char *reason;
    };
    const Case cases[] = {
        {"no record for PGA 3 and binning 0", {Record(3, 1, 40, 1), Record(2, 0, 40, 1)}, u"dynamic coeff", ""},
        {"another tag", {Record(3, 0, 40, 1)}, u"gain", ""},
        {"no file", {}, u"", ""},
        {"a lag coefficient not a number", {nanLag}, u"dynamic coeff", "lag coefficients not finite"},
        {"a lag weight beyond the doubles", {overflowingLag}, u"dynamic coeff", "lag coefficients not finite"},
        {"an infinite ghost coefficient", {infiniteGhost}, u"dynamic coeff", "ghost coefficients not finite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boost::system::error_code ec;
        fs::remove(work / "DcMap", ec);
        fs::remove(work / "calibration.log", ec);
        if (!c.records.empty()) WriteContainer(work / "DcMap", c.tag, {Bytes(c.records)});
        ASSERT_EQ(Start(kLagAndGhost), 0);  // the subset switch still succeeds
        EXPECT_FALSE(object->LagActive());
        EXPECT_FALSE(object->GhostActive());
        EXPECT_EQ(object->SwitchSubset(u"Other"), 0);
        EXPECT_NE(Log().find(std::string("Failed to read dynamic coefficient...(Exception: ") + c.reason),
                  std::string::npos);
        // The object goes on correcting without the coefficients.
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
        host.finished.clear();
        Push(700, fpd::kFrameLight);
        ASSERT_EQ(host.finished.size(), 1u);
        EXPECT_TRUE(host.finished[0].ok);
        EXPECT_EQ(host.finished[0].pixels[0], 700);
    }
}

TEST_F(DynamicTest, CoefficientsAreReadOnlyWhenAsked) {
    host.Override(2030, 3);
    host.Override(2018, 100);
    WriteMap({Record(3, 0, 40, 1)});
    ASSERT_EQ(Start("[ghost]\nCfg_EnableGhost=0\n"), 0);
    EXPECT_FALSE(object->GhostActive());
    EXPECT_FALSE(object->LagActive());
    EXPECT_DOUBLE_EQ(object->Main().ghost.A, 0.7239);  // the setting's default stays
}

TEST_F(DynamicTest, HostClippingValueReplacesThePreClippingValue) {
    host.Override(5066, 0);
    ASSERT_EQ(Start("[clipping]\nCfg_ClippingPreValue=12000\n"), 0);
    EXPECT_EQ(object->Main().Cfg_ClippingPreValue, 12000);  // attribute 0: kept
    host.Override(5066, 30000);
    ASSERT_EQ(object->SwitchSubset(u""), 0);
    EXPECT_EQ(object->Main().Cfg_ClippingPreValue, 30000);
}

// A 16-bit single-drive product whose frames take the sequence flow in trigger mode 0.
int SequenceFlowProduct() {
    morvane::CFpdProdManager products;
    for (int candidate : {41, 42, 53, 85, 92, 93, 101, 150, 173, 270, 272, 288}) {
        const morvane::FpdProductInfo *p = products.Find(candidate);
        if (p && p->bitDepth == 16 && p->driveMode == 0 && morvane::ClassifyImageFlow(candidate, 0, 0, false, 0) == 2)
            return candidate;
    }
    return 0;
}

class DynamicPushTest : public DynamicTest {
protected:
    void SetUp() override {
        DynamicTest::SetUp();
        const int product = SequenceFlowProduct();
        ASSERT_NE(product, 0);
        host.Override(2001, product);
        host.Override(2019, 0);
    }
};

TEST_F(DynamicPushTest, PostDarkFrameBringsTheCorrectedLightFrame) {
    ASSERT_EQ(Start("[offset]\nCfg_Base=100\n"), 0) << Log();
    ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
    host.Override(508, 0);  // no previews
    Push(3000, fpd::kFrameLight);
    EXPECT_TRUE(host.finished.empty());
    Push(1000, fpd::kFrameDarkAfter);
    ASSERT_EQ(host.finished.size(), 1u);
    const auto &f = host.finished[0];
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.info.imageType, fpd::kFrameLight);
    EXPECT_EQ(f.info.actualCorrection & 0x20000u, 0x20000u);
    EXPECT_EQ(f.pixels, std::vector<uint16_t>(kW * kH, 3000 - 1000 + 100));

    // A dark frame before the light frame is only kept.
    Push(900, fpd::kFrameDarkBefore);
    EXPECT_EQ(host.finished.size(), 1u);
}

// A post-dark frame corrects the light frame of its own number only: one of another number, or
// with no light frame before it, corrects nothing; a light frame that still waits when the next
// exposure's light frame comes goes back failed (its image will not come), and the next one is
// corrected by its own dark frame.
TEST_F(DynamicPushTest, PostDarkFrameCorrectsTheLightFrameOfItsNumber) {
    struct Frame {
        uint32_t number;
        int type;
        uint16_t value;
    };
    struct Back {
        bool ok;
        uint32_t number;
        int value;  // every pixel; -1: no pixels
    };
    struct Case {
        const char *name;
        std::vector<Frame> frames;
        std::vector<Back> back;
    };
    const int light = fpd::kFrameLight, dark = fpd::kFrameDarkAfter;
    const Case cases[] = {
        {"its own dark frame", {{1, light, 3000}, {1, dark, 1000}}, {{true, 1, 3000 - 1000 + 100}}},
        {"the dark frame of another exposure first",
         {{1, light, 3000}, {2, dark, 1500}, {1, dark, 1000}},
         {{true, 1, 3000 - 1000 + 100}}},
        {"a dark frame without a light frame", {{4, dark, 1000}}, {}},
        {"the next light frame before the dark frame",
         {{1, light, 3000}, {2, light, 5000}, {1, dark, 1000}, {2, dark, 1200}},
         {{false, 1, -1}, {true, 2, 5000 - 1200 + 100}}},
    };
    ASSERT_EQ(Start("[offset]\nCfg_Base=100\n"), 0) << Log();
    host.Override(508, 0);  // no previews
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
        host.finished.clear();
        for (const Frame &f : c.frames) {
            const std::vector<uint16_t> pixels(kW * kH, f.value);
            fpd::FrameInfo info{};
            info.imageType = f.type;
            info.frameNumber = f.number;
            EXPECT_EQ(object->PushImage(pixels.data(), kW * kH * 2, &info), 0);
        }
        ASSERT_EQ(host.finished.size(), c.back.size());
        for (size_t i = 0; i < c.back.size(); ++i) {
            SCOPED_TRACE(i);
            const auto &got = host.finished[i];
            EXPECT_EQ(got.ok, c.back[i].ok);
            EXPECT_EQ(got.info.frameNumber, c.back[i].number);
            if (c.back[i].value < 0)
                EXPECT_TRUE(got.pixels.empty());
            else
                EXPECT_EQ(got.pixels, std::vector<uint16_t>(kW * kH, uint16_t(c.back[i].value)));
        }
    }
}

TEST_F(DynamicPushTest, NoPreviewWhileAGenerationRuns) {
    ASSERT_EQ(Start("[offset]\nCfg_Base=100\nCfg_GenPreOffsetTmplMinSpaceMB=0\n"), 0);
    ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
    host.Override(508, 1);
    fpd::GenerationParams p;
    p.template_routine = 2;  // the object's own gain road: generation kind 2
    p.image_count_of_group = 2;
    p.group_count_of_data = 1;
    ASSERT_EQ(object->PrepareGeneration(&p), 0);
    Push(800, fpd::kFrameDarkBefore);
    Push(2800, fpd::kFrameLight);
    EXPECT_TRUE(host.finished.empty());
}

TEST_F(DynamicPushTest, PreviewsAreOffsetCorrectedLightFrames) {
    ASSERT_EQ(Start("[offset]\nCfg_Base=100\n"), 0);
    ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
    host.Override(508, 1);
    Push(800, fpd::kFrameDarkBefore);
    Push(2800, fpd::kFrameLight);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_EQ(host.finished[0].info.imageType, fpd::kFramePreview);
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 2800 - 800 + 100));
    // The post-dark frame corrects the light frame as taken, not the preview.
    Push(1000, fpd::kFrameDarkAfter);
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_EQ(host.finished[1].pixels, std::vector<uint16_t>(kW * kH, 2800 - 1000 + 100));
}

// The splice-defect stage is the correction library's gap-line correction; its result is only
// logged.
TEST_F(DynamicTest, SpliceDefectStageRunsTheGapLineCorrection) {
    ZelvantFolder zelvant(ZELVANT_SO);
    host.Override(2047, 0);
    ASSERT_EQ(Start("[defect]\nCfg_EnableSpliceDefect=1\n"), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    ZelvantJournal journal(zelvant.library());
    journal.clear();
    ::setenv("ZELVANT_RESULTS", "GapLineCorrect=3", 1);
    const std::vector<uint16_t> frame(kW * kH, 5);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    ASSERT_EQ(object->PushImage(frame.data(), kW * kH * 2, &info), 0);
    ::unsetenv("ZELVANT_RESULTS");
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_TRUE(host.finished[0].ok);  // a failing library call does not fail the frame
    EXPECT_EQ(journal.last(), "GapLineCorrect(ptr, 16, 12, 0)");
    EXPECT_NE(Log().find("Applied splice defect correction. 3"), std::string::npos);
    // Succeeding, the stand-in's level fix shows in the frame.
    ASSERT_EQ(object->PushImage(frame.data(), kW * kH * 2, &info), 0);
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_EQ(host.finished[1].pixels[0], 16);
}

// Frames whose hardware applied the gain are clipped like software-gain frames.
TEST_F(DynamicTest, HardwareGainFramesAreClipped) {
    ASSERT_EQ(Start("[clipping]\nCfg_EnableClipping=1\nCfg_ClippingPostValue=13000\n"), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    for (uint32_t bits : {0u, 0x4u}) {
        const std::vector<uint16_t> frame(kW * kH, 20000);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        info.actualCorrection = bits;
        ASSERT_EQ(object->PushImage(frame.data(), kW * kH * 2, &info), 0);
    }
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_EQ(host.finished[0].pixels[0], 20000);
    EXPECT_EQ(host.finished[1].pixels[0], 13000);
}

TEST_F(DynamicTest, FrameCountersOfTheDynamicGainFlow) {
    const char *ini =
        "[offset]\nCfg_PreOffsetTotalFrames=4\nCfg_PreOffsetTotalFrames_dynamic=6\n"
        "[gain]\nCfg_MaxGainPoints=2\nCfg_MaxGainFramesInPoint=5\n"
        "[defect]\nCfg_DoseCount=3\nCfg_FramesOfHighestDose=4\nCfg_DoseCount_dynamic=3\n"
        "Cfg_FramesOfHighestDose_dynamic=4\n";
    struct Case {
        int expMode, multiGain;
        int offsetTotal, gainTotal, defectTotal;
    };
    const Case cases[] = {
        {0, 2, 4, 2 * 5, 4 + 3 - 1},
        {0x80, 2, 6, (3 - 1 + 2) * 4 * 2, 4 * 3 * 2},
        {0x80, 0, 6, (3 - 1 + 2) * 4 * 2, 4 * 3 * 2},  // no host value: Cfg_MaxGainPoints
        {0x80, 5, 6, (3 - 1 + 5) * 4 * 2, 4 * 3 * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expMode);
        SCOPED_TRACE(c.multiGain);
        host.Override(2050, c.expMode);
        host.Override(5090, c.multiGain);
        ASSERT_EQ(Start(ini), 0);
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
        object->ResetFrameCounters();
        EXPECT_EQ(Attr(5028), c.offsetTotal);
        EXPECT_EQ(Attr(5030), c.gainTotal);
        EXPECT_EQ(Attr(5032), c.defectTotal);
        for (int id : {5029, 5031, 5033, 5034, 5035}) EXPECT_EQ(Attr(id), 0) << id;
    }
}

// The combined pass of a panel in dynamic exposure mode, on the standard road: each selection
// keeps the raw frame that went back last, as its light or dark column, and none is kept before
// a frame went back.
TEST_F(DynamicTest, CombinedPassKeepsTheRawFrameThatWentBack) {
    host.Override(2050, 0x80);
    host.Override(5090, 1);
    host.Override(508, 0);
    ASSERT_EQ(Start("[offset]\nCfg_Base=100\n[gain]\nCfg_GenGainTmplMinSpaceMB=0\nCfg_EconomizeGainMemory=4\n"
                    "[defect]\nCfg_GenDefectTmplMinSpaceMB=0\nCfg_DoseCount_dynamic=1\nCfg_FramesOfHighestDose_dynamic=2\n"),
              0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    ASSERT_EQ(object->PrepareGainGeneration(), 0) << Log();
    EXPECT_EQ(object->SelectLatelyFrameForGain(0, 0), 5) << "no frame went back";
    // Columns 0 and 1 light, 2 and 3 dark: frame k at column k.
    const uint16_t values[] = {3000, 3100, 300, 310};
    for (int column = 0; column < 4; ++column) {
        const std::vector<uint16_t> frame(kW * kH, values[column]);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        info.frameNumber = uint32_t(column + 1);
        ASSERT_EQ(object->PushImage(frame.data(), kW * kH * 2, &info), 0);
        ASSERT_EQ(object->SelectLatelyFrameForGain(0, column), 0) << column << Log();
    }
    // A frame's light and dark column share its defect frame file.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        fpd::CCommonTemplateFile file;
        ASSERT_EQ(file.LoadFromFile((work / "Correct" / "Default" / "dftframes" / (std::to_string(k + 1) + ".dff")).string()), 0);
        ASSERT_EQ(file.blocks.size(), 2u);
        for (int half = 0; half < 2; ++half) {
            const auto *px = reinterpret_cast<const uint16_t *>(file.blocks[size_t(half)].data);
            EXPECT_EQ(std::vector<uint16_t>(px, px + kW * kH), std::vector<uint16_t>(kW * kH, values[half * 2 + k]))
                << "half " << half;
        }
    }
}

// The gain flow outside dynamic exposure mode: two points of two frames of a vignetted panel;
// the template's images are the points' averages and it corrects the panel flat.
TEST_F(DynamicTest, GainFlowKeepsFramesAndItsTemplateCorrectsFlat) {
    const char *ini = "[offset]\nCfg_Base=100\n[gain]\nCfg_GenGainTmplMinSpaceMB=0\nCfg_MaxGainPoints=2\n"
                      "Cfg_MaxGainFramesInPoint=2\nCfg_CalcGainValueByMedian=0\n[clipping]\nCfg_EnableClipping=0\n";
    host.Override(5090, 0);
    host.Override(322, 1);  // the module's own gain templates, not the factory ones
    ASSERT_EQ(Start(ini), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    auto panel = [](int dose, int k) {
        std::vector<uint16_t> f(kW * kH);
        for (int i = 0; i < kW * kH; ++i) f[i] = static_cast<uint16_t>(dose * (1000 + 40 * (i % kW)) / 1000 + k);
        return f;
    };
    auto push = [&](const std::vector<uint16_t> &f) {
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        ASSERT_EQ(object->PushImage(f.data(), kW * kH * 2, &info), 0);
    };
    EXPECT_EQ(object->SelectLatelyFrameForGain(0, 0), 5);  // no flow
    ASSERT_EQ(object->PrepareGainGeneration(), 0) << Log();
    EXPECT_EQ(Attr(5030), 4);
    EXPECT_EQ(object->SelectLatelyFrameForGain(-1, 0), -2);
    EXPECT_EQ(object->SelectLatelyFrameForGain(2, 0), 20);
    EXPECT_EQ(object->SelectLatelyFrameForGain(0, 2), 20);
    push(panel(2000, 0));
    ASSERT_EQ(object->SelectLatelyFrameForGain(0, 0), 0);
    push(panel(2000, 2));
    ASSERT_EQ(object->SelectLatelyFrameForGain(0, 1), 0);
    push(panel(4000, 0));
    ASSERT_EQ(object->SelectLatelyFrameForGain(1, 0), 0);
    EXPECT_EQ(Attr(5031), 3);
    EXPECT_EQ(object->ClearDosePoint(1), 0);
    EXPECT_EQ(Attr(5031), 2);
    EXPECT_EQ(object->GenerateGainTemplate(), 3005);  // point 1 has no frame
    push(panel(4000, 0));
    ASSERT_EQ(object->SelectLatelyFrameForGain(1, 1), 0);
    ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
    EXPECT_TRUE(fs::exists(work / "Correct" / "Default" / "gainframes" / "3.gnf"));

    char16_t buffer[260] = {};
    ASSERT_EQ(object->GetGainTemplatePath(buffer), 0);
    fpd::CGainTemplateFile file(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
    ASSERT_EQ(file.LoadFromFile(fpd::WString(buffer)), 0);
    EXPECT_EQ(file.GetGainImageCount(), 2);
    const uint16_t *images = reinterpret_cast<const uint16_t *>(file.blocks[0].data);
    const std::vector<uint16_t> first = panel(2000, 1);  // the mean of the frames 0 and 2 above
    EXPECT_EQ(std::vector<uint16_t>(images, images + kW * kH), first);
    EXPECT_EQ(file.GetU16(422), 5000);
    EXPECT_EQ(file.GetU16(426), 5000);

    object->Abort();
    ASSERT_EQ(object->PrepareCorrection(0x40000, 0, false), 0) << Log();
    host.finished.clear();
    push(panel(3000, 0));
    ASSERT_EQ(host.finished.size(), 1u);
    const auto &out = host.finished[0].pixels;
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_LE(*hi - *lo, 2) << *lo << ".." << *hi;
}

TEST_F(DynamicTest, ClearingTheAccumulation) {
    ASSERT_EQ(Start(""), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    struct Case {
        int kind, expected;
    };
    for (const Case &c : {Case{2, 7}, Case{1, 7}, Case{4, 7}, Case{5, 7}, Case{3, 20}, Case{0, 20}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(object->ClearAccumulation(c.kind, 0, 3), c.expected);
    }

    // The concise flow: dynamic exposure mode and flow 1.
    host.Override(2050, 0x80);
    host.Override(312, 1);
    ASSERT_EQ(Start(""), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    EXPECT_FALSE(object->ConciseFlow());  // the detector parameters were refreshed
    object->Abort();                      // recomputed from the mode of the settings selection
    EXPECT_TRUE(object->ConciseFlow());
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = 7;
    host.SetAttr(5029, &v);
    host.SetAttr(5031, &v);
    EXPECT_EQ(object->ClearAccumulation(2, 0, 0x2), 0);
    EXPECT_EQ(Attr(5031), 0);
    EXPECT_EQ(Attr(5029), 7);
    EXPECT_EQ(object->ClearAccumulation(2, 0, 0x1), 0);
    EXPECT_EQ(Attr(5029), 0);
    EXPECT_EQ(object->ClearAccumulation(1, 0, 0x1), 7);
}

// Defaults of the dynamic object before calib.ini is read; the file's keys still win.
TEST_F(DynamicTest, DetectorDefaultsGiveWayToTheIniFile) {
    ASSERT_EQ(Start(""), 0);
    const morvane::CalibSettings &s = object->Settings();
    EXPECT_EQ(s.main.Cfg_PreOffsetTotalFrames, 32);
    EXPECT_TRUE(s.main.Cfg_EnableTftGroup);
    EXPECT_FALSE(s.main.Cfg_EnableGhost);
    EXPECT_FALSE(s.main.Cfg_EnableDynLag);
    EXPECT_EQ(s.main.Cfg_GenPreOffsetTmplMinSpaceMB, 100);
    EXPECT_EQ(s.main.Cfg_GenGainTmplMinSpaceMB, 100);
    EXPECT_EQ(s.defect.Cfg_DoseCount, 3);
    EXPECT_EQ(s.defect.Cfg_FramesOfHighestDose, 19);
    EXPECT_EQ(s.defect.Cfg_GenDefectTmplMinSpaceMB, 1000);

    ASSERT_EQ(Start("[offset]\nCfg_PreOffsetTotalFrames=5\nCfg_GenPreOffsetTmplMinSpaceMB=7\n"
                    "[gain]\nCfg_GenGainTmplMinSpaceMB=8\n[else]\nCfg_EnableTftGroup=0\nCfg_EnableDynLag=1\n"
                    "[ghost]\nCfg_EnableGhost=1\n[defect]\nCfg_DoseCount=6\nCfg_FramesOfHighestDose=4\n"
                    "Cfg_GenDefectTmplMinSpaceMB=9\n"),
              0);
    EXPECT_EQ(object->Settings().main.Cfg_PreOffsetTotalFrames, 5);
    EXPECT_FALSE(object->Settings().main.Cfg_EnableTftGroup);
    EXPECT_TRUE(object->Settings().main.Cfg_EnableGhost);
    EXPECT_TRUE(object->Settings().main.Cfg_EnableDynLag);
    EXPECT_EQ(object->Settings().main.Cfg_GenPreOffsetTmplMinSpaceMB, 7);
    EXPECT_EQ(object->Settings().main.Cfg_GenGainTmplMinSpaceMB, 8);
    EXPECT_EQ(object->Settings().defect.Cfg_DoseCount, 6);
    EXPECT_EQ(object->Settings().defect.Cfg_FramesOfHighestDose, 4);
    EXPECT_EQ(object->Settings().defect.Cfg_GenDefectTmplMinSpaceMB, 9);

    // The plain calibration object keeps the product defaults.
    std::ofstream((work / "calib.ini").string()) << "";
    morvane::CCalibration plain;
    ASSERT_EQ(plain.Init(&host, kW, kH, kW, kH, fpd::StringToWString(work.string()).c_str(), u"", 0), 0);
    EXPECT_EQ(plain.Active().preOffsetFrames, 4);
    EXPECT_EQ(plain.Active().doseCount, 4);
}

// The gain flow of dynamic exposure mode on a sequence-flow product: light frames keep their
// raw pixels in work buffer 1, which every selection takes.
class DynamicGainTest : public DynamicPushTest {
protected:
    static constexpr int kN = kW * kH;
    static constexpr int kDoses = 2, kFrames = 2, kPoints = 3;
    static constexpr uint16_t kDarkLevel = 300;

    void SetUp() override {
        DynamicPushTest::SetUp();
        host.Override(2050, 0x80);
        host.Override(5090, kPoints);
        host.Override(322, 1);  // the module's own gain templates
        host.Override(508, 0);
        host.Override(1003, kW);  // the engine names the defect template by the detector's size
        host.Override(1004, kH);
    }
    std::string Ini(int economy, int chosen = -1, const std::string &extraElse = std::string()) const {
        std::ostringstream ini;
        ini << "[else]\n" << extraElse << "[offset]\nCfg_Base=100\nCfg_GenPreOffsetTmplMinSpaceMB=0\n[gain]\nCfg_GenGainTmplMinSpaceMB=0\nCfg_CalcGainValueByMedian_dynamic=0\n"
            << "Cfg_EconomizeGainMemory=" << economy << "\nCfg_LastDefectInGainGroups=" << chosen << "\n"
            << "[defect]\nCfg_GenDefectTmplMinSpaceMB=0\nCfg_DoseCount_dynamic=" << kDoses
            << "\nCfg_FramesOfHighestDose_dynamic=" << kFrames << "\n[clipping]\nCfg_EnableClipping=0\n";
        return ini.str();
    }
    void StartFlow(int economy, int chosen = -1) {
        ASSERT_EQ(Start(Ini(economy, chosen)), 0) << Log();
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0) << Log();
        ASSERT_EQ(object->PrepareGainGeneration(), 0) << Log();
    }
    // A vignetted flat exposure of a dose, one count brighter per frame index.
    static std::vector<uint16_t> Panel(int dose, int k) {
        std::vector<uint16_t> f(kN);
        for (int i = 0; i < kN; ++i) f[i] = static_cast<uint16_t>(dose * (1000 + 40 * (i % kW)) / 1000 + k);
        return f;
    }
    // The frame the host takes at a row and column of the flow: dark frames at columns F on;
    // the multi-gain points at rising doses.
    static std::vector<uint16_t> FrameAt(int row, int column) {
        const int k = column % kFrames;
        if (column >= kFrames) return std::vector<uint16_t>(kN, static_cast<uint16_t>(kDarkLevel + 3 * row + k));
        std::vector<uint16_t> f = Panel(row < kDoses - 1 ? 500 * (row + 1) : 2000 * (row - kDoses + 2), k);
        for (uint16_t &v : f) v = static_cast<uint16_t>(v + kDarkLevel);
        return f;
    }
    // A frame pushed as the driver's dynamic gain mode pushes it (the detector's own record, no
    // image type: it comes back as it went), then selected.
    int Select(int row, int column, const std::vector<uint16_t> &frame) {
        fpd::FrameInfo info{};
        EXPECT_EQ(object->PushImage(frame.data(), kN * 2, &info), 0);
        return object->SelectLatelyFrameForGain(row, column);
    }
    // Every frame of the flow, a point's light frames before its dark frames.
    void SelectAll() {
        for (int row = 0; row < kDoses - 1 + kPoints; ++row)
            for (int column = 0; column < 2 * kFrames; ++column)
                ASSERT_EQ(Select(row, column, FrameAt(row, column)), 0) << row << "," << column << Log();
    }
    fs::path FramesFolder() const { return work / "Correct" / "Default" / "dftframes"; }
    // Both blocks of a defect frame file; empty when it cannot be read.
    std::vector<uint16_t> DefectFrames(int number) const {
        fpd::CCommonTemplateFile file;
        if (file.LoadFromFile((FramesFolder() / (std::to_string(number) + ".dff")).string()) != 0 ||
            file.blocks.size() != 2)
            return {};
        std::vector<uint16_t> out;
        for (const auto &b : file.blocks) {
            const uint16_t *p = reinterpret_cast<const uint16_t *>(b.data);
            out.insert(out.end(), p, p + b.length / 2);
        }
        return out;
    }
    std::vector<std::vector<uint16_t>> AllDefectFrames() const {
        std::vector<std::vector<uint16_t>> out;
        for (int number = 1; number <= kDoses * kFrames + kPoints - 1; ++number) out.push_back(DefectFrames(number));
        return out;
    }
    // The gain template's images and table.
    std::vector<uint16_t> GainTemplate() {
        char16_t buffer[260] = {};
        EXPECT_EQ(object->GetGainTemplatePath(buffer), 0);
        fpd::CGainTemplateFile file(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
        if (file.LoadFromFile(fpd::WString(buffer)) != 0) return {};
        const uint16_t *p = reinterpret_cast<const uint16_t *>(file.blocks[0].data);
        std::vector<uint16_t> out(p, p + file.blocks[0].length / 2);
        out.push_back(file.GetGainImageCount());
        for (uint32_t i = 0; i < kPoints; ++i) {
            out.push_back(file.GetU16(422 + 4 * i));
            out.push_back(file.GetU16(424 + 4 * i));
        }
        return out;
    }
};

// Where each frame is kept: ordinary dose points frame by frame in files r x F + c + 1, the
// chosen multi-gain point in the last dose row, the other points one file each, in order.
TEST_F(DynamicGainTest, DoseMapRowsFollowTheChosenMultiGainPoint) {
    struct Case {
        int setting, chosen;
    };
    for (const Case &c : {Case{-1, 2}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
        SCOPED_TRACE(c.setting);
        boost::system::error_code ec;
        fs::remove_all(FramesFolder(), ec);
        StartFlow(4, c.setting);  // direct economy: every frame goes to its file at once
        ASSERT_EQ(object->EconomyMode(), morvane::CDynamicCalibration::kDirectEconomy);
        SelectAll();
        auto fileOf = [&](int row, int column) {
            const std::vector<uint16_t> light = FrameAt(row, column), dark = FrameAt(row, column + kFrames);
            std::vector<uint16_t> out(light);
            out.insert(out.end(), dark.begin(), dark.end());
            return out;
        };
        for (int column = 0; column < kFrames; ++column) {
            EXPECT_EQ(DefectFrames(1 + column), fileOf(0, column)) << "dose 0, frame " << column;
            EXPECT_EQ(DefectFrames(kFrames + 1 + column), fileOf(kDoses - 1 + c.chosen, column)) << "chosen point";
        }
        // The other points hold their latest frame of each half until the template is built.
        int number = kDoses * kFrames + 1;
        for (int point = 0; point < kPoints; ++point) {
            if (point == c.chosen) continue;
            EXPECT_EQ(DefectFrames(number), fileOf(kDoses - 1 + point, kFrames - 1)) << "point " << point;
            ++number;
        }
        EXPECT_TRUE(DefectFrames(number).empty());
        EXPECT_EQ(Attr(5031), Attr(5030));
        EXPECT_EQ(Attr(5030), (kDoses - 1 + kPoints) * kFrames * 2);
    }
}

// The economy modes differ only in where frames wait: the gain template and the defect frame
// files come out the same, and the template corrects a flat exposure flat.
TEST_F(DynamicGainTest, EconomyModesGiveTheSameTemplateAndFrames) {
    struct Case {
        int setting;
        morvane::CDynamicCalibration::Economy mode;
    };
    const Case cases[] = {
        {0, morvane::CDynamicCalibration::kNoEconomy},   {1, morvane::CDynamicCalibration::kFileEconomy},
        {2, morvane::CDynamicCalibration::kHeldEconomy}, {4, morvane::CDynamicCalibration::kDirectEconomy},
        {3, morvane::CDynamicCalibration::kNoEconomy},  // modes 3 and 5 need several TFT groups
    };
    std::vector<uint16_t> reference;
    std::vector<std::vector<uint16_t>> referenceFrames;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        boost::system::error_code ec;
        fs::remove_all(work / "Correct", ec);
        StartFlow(c.setting);
        ASSERT_EQ(object->EconomyMode(), c.mode);
        EXPECT_EQ(object->SelectLatelyFrameForGain(-1, 0), -(kDoses - 1 + kPoints));
        EXPECT_EQ(object->GenerateGainTemplate(), 3005);
        SelectAll();
        ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
        const std::vector<uint16_t> gain = GainTemplate();
        ASSERT_EQ(gain.size(), static_cast<std::size_t>(kPoints * kN + 1 + 2 * kPoints));
        if (reference.empty()) {
            reference = gain;
            referenceFrames = AllDefectFrames();
            // Image g: the point's light mean less its dark mean, on the pedestal 100.
            for (int g = 0; g < kPoints; ++g) {
                const std::vector<uint16_t> a = FrameAt(kDoses - 1 + g, 0), b = FrameAt(kDoses - 1 + g, 1);
                const uint16_t dark = static_cast<uint16_t>(kDarkLevel + 3 * (kDoses - 1 + g));
                for (int i : {0, kW - 1, kN - 1})
                    EXPECT_EQ(gain[static_cast<std::size_t>(g * kN + i)], (a[i] + b[i]) / 2 - dark + 100) << g;
            }
            EXPECT_EQ(gain[kPoints * kN], kPoints);
            for (const auto &frames : referenceFrames) EXPECT_EQ(frames.size(), static_cast<std::size_t>(2 * kN));
        } else {
            EXPECT_EQ(gain, reference);
            EXPECT_EQ(AllDefectFrames(), referenceFrames);
        }
        object->Abort();
        EXPECT_FALSE(fs::exists(work / "Correct" / "Default" / "tmpg" / "1"));
    }
    // The template corrects an exposure between the points flat.
    host.Override(508, 1);
    ASSERT_EQ(object->PrepareCorrection(0x40000, 0, false), 0) << Log();
    host.finished.clear();
    std::vector<uint16_t> frame = Panel(3000, 0);
    for (uint16_t &v : frame) v = static_cast<uint16_t>(v + 100);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    ASSERT_EQ(object->PushImage(frame.data(), kN * 2, &info), 0);
    ASSERT_EQ(host.finished.size(), 1u);
    const auto &out = host.finished[0].pixels;
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_LE(*hi - *lo, 2) << *lo << ".." << *hi;
}

// A column selected again takes the frame selected last, in every economy: every frame first
// selected as another exposure (brighter, a darker dark), the multi-gain points cleared, selected
// so again, and then as itself gives the template and the frames of one selection each.
TEST_F(DynamicGainTest, AColumnSelectedAgainKeepsOnlyItsLastFrame) {
    StartFlow(0);
    SelectAll();
    ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
    const std::vector<uint16_t> once = GainTemplate();
    const std::vector<std::vector<uint16_t>> onceFrames = AllDefectFrames();
    object->Abort();
    for (int economy : {0, 1, 2, 4}) {
        SCOPED_TRACE(economy);
        boost::system::error_code ec;
        fs::remove_all(work / "Correct", ec);
        StartFlow(economy);
        // The multi-gain points cleared between two such passes.
        for (int pass = 0; pass < 2; ++pass) {
            for (int row = 0; row < kDoses - 1 + kPoints; ++row)
                for (int column = 0; column < 2 * kFrames; ++column) {
                    std::vector<uint16_t> other = FrameAt(row, column);
                    for (uint16_t &v : other) v = static_cast<uint16_t>(column < kFrames ? v + 700 + pass : v - 200);
                    ASSERT_EQ(Select(row, column, other), 0) << row << "," << column << Log();
                }
            if (pass == 0) {
                ASSERT_EQ(object->ClearDosePoint(kDoses - 1), 0) << Log();
            }
        }
        SelectAll();
        EXPECT_EQ(Attr(5031), Attr(5030));
        ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
        EXPECT_EQ(GainTemplate(), once);
        EXPECT_EQ(AllDefectFrames(), onceFrames);
        object->Abort();
    }
}

// Kept frames reloaded from their files, in any economy, give the template of the live flow;
// a file left out is taken again (its point is cleared at the last file).
TEST_F(DynamicGainTest, ReloadedFramesGiveTheLiveTemplate) {
    StartFlow(0);
    SelectAll();
    ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
    const std::vector<uint16_t> live = GainTemplate();
    const int files = kDoses * kFrames + kPoints - 1;
    for (int economy : {0, 1, 2, 4}) {
        SCOPED_TRACE(economy);
        StartFlow(economy);
        std::vector<uint16_t> image(kN);
        fpd::FrameInfo info{};
        EXPECT_EQ(object->LoadTemporaryDefectData(files, nullptr, 0, nullptr), 20);
        EXPECT_EQ(object->LoadTemporaryDefectData(0, image.data(), kN, &info), 20);  // neither one part nor all
        for (int n = 0; n < files; ++n) ASSERT_EQ(object->LoadTemporaryDefectData(n, image.data(), kN * 2, &info), 0) << n << Log();
        EXPECT_EQ(Attr(5031), Attr(5030));
        // The last file reloaded: the other point's mean light frame less its mean dark frame.
        const std::vector<uint16_t> a = FrameAt(kDoses, 0), b = FrameAt(kDoses, 1);
        const int dark = kDarkLevel + 3 * kDoses;  // the mean of d and d + 1
        EXPECT_EQ(info.actualCorrection & 0x20000u, 0x20000u);
        // Unless the engine's appliers corrected it further with the live template.
        if ((info.actualCorrection & 0x40000u) == 0) {
            EXPECT_EQ(image[5], (a[5] + b[5]) / 2 + 100 - dark);
        }
        ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
        EXPECT_EQ(GainTemplate(), live);
    }
    // The first file missing: the last reload clears its dose point.
    StartFlow(0);
    for (int n = 1; n < files; ++n) ASSERT_EQ(object->LoadTemporaryDefectData(n, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Attr(5031), Attr(5030) - 2 * kFrames);
    EXPECT_EQ(object->GenerateGainTemplate(), 3005);
}

// Clearing: an ordinary point its own frames; a multi-gain point the whole multi-gain series.
TEST_F(DynamicGainTest, ClearingImageGroups) {
    for (int economy : {0, 2}) {
        SCOPED_TRACE(economy);
        StartFlow(economy);
        SelectAll();
        const int total = Attr(5030);
        EXPECT_EQ(object->ClearDosePoint(kDoses - 1 + kPoints), 20);
        ASSERT_EQ(object->ClearDosePoint(0), 0);
        EXPECT_EQ(Attr(5031), total - 2 * kFrames);
        ASSERT_EQ(object->ClearDosePoint(kDoses), 0);
        EXPECT_EQ(Attr(5031), (kDoses - 1) * 2 * kFrames - 2 * kFrames);
        EXPECT_EQ(object->GenerateGainTemplate(), 3005);
        SelectAll();
        EXPECT_EQ(Attr(5031), total);
    }
}

// A writer that cannot write fails the next selection instead of blocking it, and the flow
// still ends.
TEST_F(DynamicGainTest, FailingWriterFailsTheNextSelection) {
    StartFlow(1);
    ASSERT_EQ(object->EconomyMode(), morvane::CDynamicCalibration::kFileEconomy);
    object->failWrites = true;
    for (int column = 0; column < kFrames; ++column) ASSERT_EQ(Select(0, column, FrameAt(0, column)), 0);
    EXPECT_EQ(Select(0, kFrames, FrameAt(0, kFrames)), 3001);
    EXPECT_EQ(object->writeAttempts.load(), 3);
    EXPECT_NE(Log().find("thread exception...(3001)"), std::string::npos);
    EXPECT_EQ(Select(0, kFrames, FrameAt(0, kFrames)), 3001);  // and stays failed
    object->Abort();
    EXPECT_EQ(object->StateValue(), 1);
    // A new flow has a working writer again.
    object->failWrites = false;
    ASSERT_EQ(object->PrepareGainGeneration(), 0);
    SelectAll();
    EXPECT_EQ(object->GenerateGainTemplate(), 0) << Log();
}

// More multi-gain points than a gain file holds images fail the build.
TEST_F(DynamicGainTest, SixtyFiveMultiGainPointsFail) {
    host.Override(5090, 65);
    StartFlow(0);
    for (int row = 0; row < kDoses - 1 + 65; ++row)
        for (int column = 0; column < 2 * kFrames; ++column)
            ASSERT_EQ(Select(row, column, FrameAt(std::min(row, kDoses), column)), 0);
    EXPECT_EQ(object->GenerateGainTemplate(), 3001);
}

// The concise flow: one point whose dark frames make the pre-offset template, which then
// stands in for their mean in the gain template.
TEST_F(DynamicGainTest, ConciseFlowMakesPreOffsetAndGainTemplates) {
    host.Override(312, 1);
    ASSERT_EQ(Start(Ini(1, -1, "Cfg_ConciseCaliTotalFrames=3\n")), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    ASSERT_EQ(object->PrepareGainGeneration(), 0) << Log();
    EXPECT_TRUE(object->ConciseFlow());
    EXPECT_EQ(object->EconomyMode(), morvane::CDynamicCalibration::kNoEconomy);
    EXPECT_EQ(Attr(5028), 3);
    EXPECT_EQ(Attr(5030), 3);
    EXPECT_EQ(object->SelectLatelyFrameForGain(-1, 0), -1);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Select(0, k, Panel(4000, 2 * k)), 0);
    for (int k = 0; k < 2; ++k) ASSERT_EQ(Select(0, 3 + k, std::vector<uint16_t>(kN, 200 + 3 * k)), 0);
    EXPECT_EQ(Attr(5031), 3);
    EXPECT_EQ(Attr(5029), 2);
    EXPECT_EQ(object->GenerateGainTemplate(), 3005);  // a dark frame missing
    ASSERT_EQ(Select(0, 5, std::vector<uint16_t>(kN, 206)), 0);
    ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0) << Log();
    char16_t path[260] = {};
    ASSERT_EQ(object->GetPreOffsetTemplatePath(path), 0);
    fpd::CCommonTemplateFile offset;
    ASSERT_EQ(offset.LoadFromFile(fpd::WString(path)), 0);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(offset.blocks[0].data)[7], 203);
    ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
    const std::vector<uint16_t> gain = GainTemplate();
    const std::vector<uint16_t> mean = Panel(4000, 2);
    for (int i : {0, 9, kN - 1}) EXPECT_EQ(gain[static_cast<std::size_t>(i)], mean[i] - 203 + 100);
}

// Flat mode of the gain flow outside dynamic exposure mode: the last point's first kept frame
// is left out of its mean and corrected with the new template: the template's extra image on
// product 45, the raw flat file otherwise.
TEST_F(DynamicTest, FlatModeGainTemplate) {
    const char *ini = "[offset]\nCfg_Base=100\n[gain]\nCfg_GenGainTmplMinSpaceMB=0\nCfg_MaxGainPoints=2\n"
                      "Cfg_MaxGainFramesInPoint=3\nCfg_CalcGainValueByMedian=0\n[clipping]\nCfg_EnableClipping=0\n"
                      "[else]\nCfg_EnableCalibrationByFlatImage=1\n";
    struct Case {
        int product, expMode;
        bool extraImage;
    };
    for (const Case &c : {Case{45, 0, true}, Case{159, 1, false}}) {
        SCOPED_TRACE(c.product);
        host.Override(2001, c.product);
        host.Override(2050, c.expMode);
        host.Override(5090, 0);
        host.Override(322, 1);
        ASSERT_EQ(Start(ini), 0) << Log();
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0) << Log();
        ASSERT_EQ(object->PrepareGainGeneration(), 0) << Log();
        auto panel = [](int dose, int k) {
            std::vector<uint16_t> f(kW * kH);
            for (int i = 0; i < kW * kH; ++i) f[i] = static_cast<uint16_t>(dose * (1000 + 40 * (i % kW)) / 1000 + k);
            return f;
        };
        for (int point = 0; point < 2; ++point)
            for (int k = 0; k < 3; ++k) {
                const std::vector<uint16_t> f = panel(2000 * (point + 1), 2 * k);
                fpd::FrameInfo info{};
                info.imageType = fpd::kFrameLight;
                ASSERT_EQ(object->PushImage(f.data(), kW * kH * 2, &info), 0);
                ASSERT_EQ(object->SelectLatelyFrameForGain(point, k), 0) << Log();
            }
        ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
        char16_t buffer[260] = {};
        ASSERT_EQ(object->GetGainTemplatePath(buffer), 0);
        fpd::CGainTemplateFile file(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
        ASSERT_EQ(file.LoadFromFile(fpd::WString(buffer)), 0);
        EXPECT_EQ(file.GetGainImageCount(), 2);
        const std::size_t n = kW * kH;
        ASSERT_EQ(file.blocks[0].length, (c.extraImage ? 3 : 2) * n * 2);
        const uint16_t *images = reinterpret_cast<const uint16_t *>(file.blocks[0].data);
        // The last point's mean leaves out its frame 2 (met first from the last index down).
        EXPECT_EQ(std::vector<uint16_t>(images + n, images + 2 * n), panel(4000, 1));
        std::vector<uint16_t> flat;
        const fs::path flatFile = work / "Correct" / ("flat_" + std::to_string(kW) + "x" + std::to_string(kH));
        if (c.extraImage) {
            flat.assign(images + 2 * n, images + 3 * n);
            EXPECT_FALSE(fs::exists(flatFile));
        } else {
            ASSERT_TRUE(fs::exists(flatFile));
            ASSERT_EQ(fs::file_size(flatFile), n * 2);
            flat.resize(n);
            std::ifstream(flatFile.string(), std::ios::binary).read(reinterpret_cast<char *>(flat.data()), n * 2);
        }
        const auto [lo, hi] = std::minmax_element(flat.begin(), flat.end());
        EXPECT_LE(*hi - *lo, 2) << *lo << ".." << *hi;
        EXPECT_NEAR(*lo, file.GetU16(422 + 4 + 2), 5);  // at the gain value of the last point
        boost::system::error_code ec;
        fs::remove(flatFile, ec);
    }
}

}  // namespace
