// The dynamic calibration: the coefficient file "DcMap" and its use at a subset switch, the
// push flow of light and post-dark frames, the frame counters of the dynamic gain flow and
// the clearing of the concise flow's accumulation.
#include <gtest/gtest.h>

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
    struct Case {
        const char *what;
        std::vector<DynamicCoefficients> records;  // empty: no file at all
        std::u16string tag;
    };
    const Case cases[] = {
        {"no record for PGA 3 and binning 0", {Record(3, 1, 40, 1), Record(2, 0, 40, 1)}, u"dynamic coeff"},
        {"another tag", {Record(3, 0, 40, 1)}, u"gain"},
        {"no file", {}, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boost::system::error_code ec;
        fs::remove(work / "DcMap", ec);
        if (!c.records.empty()) WriteContainer(work / "DcMap", c.tag, {Bytes(c.records)});
        ASSERT_EQ(Start(kLagAndGhost), 0);  // the subset switch still succeeds
        EXPECT_FALSE(object->LagActive());
        EXPECT_FALSE(object->GhostActive());
        EXPECT_EQ(object->SwitchSubset(u"Other"), 0);
        EXPECT_NE(Log().find("Failed to read dynamic coefficient...(Exception:"), std::string::npos);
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

}  // namespace
