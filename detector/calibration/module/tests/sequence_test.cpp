// Frames of sequences: the exposure judging and ghost frame of product 58, the ghost of the
// products with a dynamic ghost, the lag stage and the ghost tuning data.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "TestProducts.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "morvane/Statistics.h"
#include "morvane/TemplateNames.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

constexpr int kW = 40, kH = 30;
constexpr std::size_t kN = kW * kH;

// Opens what the dynamic calibration fills and the work buffers to the tests.
class Probe : public morvane::CDynamicCalibration {
public:
    using CCalibration::JudgeExposure;
    using CCalibration::WorkBuffer;
    void SetDynamicGhost(bool on) { dynamicGhostSwitches_ = on; }
    void SetLag(const morvane::LagParams &p) {
        lagParams_ = p;
        lagDataPresent_ = true;
    }
};

class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = fs::temp_directory_path() / fs::unique_path("morvane-sequence-%%%%-%%%%");
        fs::create_directories(work / "Correct" / "Default");
        host.Override(2001, PlainTestProduct());
        host.Override(322, 1);  // the module's own gain templates, not the factory ones
    }
    void TearDown() override {
        object.reset();
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    void WriteIni(const std::string &text) { std::ofstream((work / "calib.ini").string()) << text; }
    std::string Folder() const { return (work / "Correct" / "Default").string() + "/"; }
    morvane::NamingContext Naming() const {
        morvane::NamingContext c;
        c.folder = Folder();
        c.width = c.fullWidth = kW;
        c.height = c.fullHeight = kH;
        return c;
    }
    void WriteOffset(uint16_t value = 200) {
        const std::vector<uint16_t> offset(kN, value);
        fpd::CCommonTemplateFile file(u"offset");
        ASSERT_EQ(file.SetImage(kW, kH, offset.data(), kN * 2), 0);
        ASSERT_EQ(file.SaveToFile(morvane::OffsetTemplatePath(Naming(), morvane::OffsetChoice{}), true), 0);
    }
    void WriteGain() {
        fpd::CGainTemplateFile gain;
        gain.SetGainImageCount(1);
        ASSERT_EQ(gain.Create(kW, kH, 0), 0);
        const std::vector<uint16_t> plane(kN, 1100);
        ASSERT_EQ(gain.WriteImage(0, plane.data(), kN * 2), 0);
        gain.SetU16(422, 5000);
        gain.SetU16(424, 3000);
        ASSERT_EQ(gain.SaveToFile(morvane::GainTemplatePath(Naming()), true), 0);
    }
    int Init() {
        object.reset(new Probe);
        return object->Init(&host, kW, kH, kW, kH, fpd::StringToWString(work.string()).c_str(), u"", 0);
    }
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Pushes a uniform frame; true when the ghost stage ran for it.
    bool Push(uint16_t value, fpd::FrameInfo info) {
        const std::size_t before = Log().size();
        const std::vector<uint16_t> frame(kN, value);
        object->PushImage(frame.data(), kN * 2, &info);
        return Log().substr(before).find("Applied Vandrel calibration") != std::string::npos;
    }
    // A lag product with the dynamic lag over `depth` key frames, prepared with an offset
    // template of 200 and no pedestal.
    void StartLagSequence(int depth) {
        WriteIni("[offset]\nCfg_Base=0\n[else]\nCfg_EnableDynLag=1\nCfg_DynLagKeyFrameCnt=" + std::to_string(depth) +
                 "\n");
        WriteOffset();
        host.Override(2001, 49);
        ASSERT_EQ(Init(), 0);
        ASSERT_EQ(object->PrepareCorrection(0x10000, 0, false), 0);
    }
    static fpd::FrameInfo Light() {
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        return info;
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<Probe> object;
};

TEST_F(SequenceTest, ExposureVerdictTakesTheBrightestWholeCell) {
    WriteIni("[else]\nCfg_JudgeExposureGridCnt=4\nCfg_JudgeExposureThreshold=3000\n");
    ASSERT_EQ(Init(), 0);
    // Cells of 10 x 7; rows 28 and 29 lie beyond the four whole cell rows.
    struct Case {
        const char *name;
        int x0, y0, x1, y1;
        uint16_t value;
        bool exposed;
    };
    const Case cases[] = {
        {"one whole cell at the threshold", 10, 7, 19, 13, 3000, true},
        {"one whole cell below it", 10, 7, 19, 13, 2999, false},
        {"half a cell twice as bright", 10, 7, 14, 13, 6000, true},
        {"half a cell not quite", 10, 7, 14, 13, 5998, false},
        {"only the rows beyond the cells", 0, 28, 39, 29, 65535, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> frame(kN, 0);
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x) frame[static_cast<std::size_t>(y * kW + x)] = c.value;
        bool exposed = !c.exposed;
        ASSERT_EQ(object->JudgeExposure(frame.data(), &exposed), 0);
        EXPECT_EQ(exposed, c.exposed);
    }
    bool exposed = false;
    EXPECT_EQ(object->JudgeExposure(nullptr, &exposed), 20);
}

// After an exposure ends, frame delay + 1 becomes the ghost frame; the frames after it are
// corrected while their distance stays within the interval, and the host is asked to stop
// the sequence from frame delay on.
TEST_F(SequenceTest, Product58KeepsAGhostFrameAfterTheExposure) {
    WriteIni("[else]\nCfg_JudgeExposureGridCnt=2\nCfg_JudgeExposureThreshold=3000\n"
             "[ghost]\nCfg_EnableGhost=1\nCfg_GhostDelayFrames=3\nCfg_GhostIntervalTime=2\n");
    WriteOffset();
    WriteGain();
    host.Override(2001, 58);
    host.Override(5022, 0x150000);
    host.Override(520, 1);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0);
    struct Step {
        uint16_t raw;
        bool ghost, stop;
    };
    const Step steps[] = {
        {1000, false, false},  // no exposure yet: idle
        {5000, false, false},  // exposure
        {5000, false, false},  //
        {1000, false, false},  // the exposure has ended: frame 1
        {1000, false, false},  // 2
        {1000, false, true},   // 3: the delay reached
        {1100, false, true},   // 4: the ghost frame
        {1000, true, true},    // 5: one frame after it
        {1000, true, true},    // 6: two
        {1000, false, true},   // 7: three, beyond the interval
    };
    int index = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(index++);
        fpd::FrameInfo info = Light();
        info.captureTime = static_cast<uint32_t>(1000 + index * 100);
        EXPECT_EQ(Push(s.raw, info), s.ghost);
        ASSERT_EQ(host.finished.size(), static_cast<std::size_t>(index));
        EXPECT_TRUE(host.finished.back().ok);
        EXPECT_EQ(host.finished.back().info.stopSequence, s.stop ? 1 : 0);
        if (index == 7) {
            // The ghost frame is the corrected image of frame 4: (1100 - 200) * 3000 / 1100.
            const uint16_t *ghost = object->WorkBuffer(morvane::kDarkFrame, 0);
            ASSERT_NE(ghost, nullptr);
            EXPECT_EQ(std::vector<uint16_t>(ghost, ghost + kN), host.finished.back().pixels);
        }
    }
}

TEST_F(SequenceTest, DynamicProductsFollowTheFramesGhostTime) {
    WriteIni("[ghost]\nCfg_EnableGhost=1\nCfg_GhostIntervalTime=5\n");
    WriteOffset();
    WriteGain();
    host.Override(2001, 47);
    host.Override(5022, 0x150000);
    host.Override(5011, 0x2000);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0);
    struct Case {
        bool switches;
        uint8_t flag;
        bool ghost;
    };
    const Case cases[] = {{false, 1, false}, {true, 0, false}, {true, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.switches << " " << int(c.flag));
        object->SetDynamicGhost(c.switches);
        fpd::FrameInfo info = Light();
        info.ghostTimeFlag = c.flag;
        info.dynamicGhostTime = 250;
        const std::size_t before = Log().size();
        EXPECT_EQ(Push(1000, info), c.ghost);
        if (c.ghost) {
            EXPECT_NE(Log().substr(before).find("(t=250.000000,"), std::string::npos);
        }
    }
}

TEST_F(SequenceTest, GhostDarkFrameIsStoredOnlyForDynamicProducts) {
    // f = A e^(Bt) + C e^(Dt) with t = 0 is A + C = 0.5: the stored frame is twice the pushed one.
    WriteIni("[ghost]\nCfg_PostGhostA=0.25\nCfg_PostGhostB=-1\nCfg_PostGhostC=0.25\nCfg_PostGhostD=-1\n");
    struct Case {
        int product;
        uint16_t stored;
    };
    for (const Case &c : {Case{47, 2000}, Case{PlainTestProduct(), 0}}) {
        SCOPED_TRACE(c.product);
        host.Override(2001, c.product);
        ASSERT_EQ(Init(), 0);
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
        const std::vector<uint16_t> frame(kN, 1000);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameGhostDark;
        object->PushImage(frame.data(), kN * 2, &info);
        const uint16_t *w2 = object->WorkBuffer(morvane::kDarkFrame, 0);
        ASSERT_NE(w2, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(w2, w2 + kN), std::vector<uint16_t>(kN, c.stored));
        EXPECT_TRUE(host.finished.empty());
    }
}

// The lag stage corrects each frame of a sequence with the history of the earlier ones, as
// the lag kernel does over the same frames.
TEST_F(SequenceTest, LagStageCarriesTheSequenceHistory) {
    ASSERT_NO_FATAL_FAILURE(StartLagSequence(2));
    morvane::LagParams p;
    p.a1 = -0.5;
    p.a2 = -2;
    p.b1 = 0.05;
    p.b2 = 0.02;
    p.c1 = -0.3;
    p.c2 = -1;
    p.d1 = 0.01;
    p.d2 = 0.005;

    // Without the dynamic calibration's lag data the frames pass unchanged.
    fpd::FrameInfo info = Light();
    info.sequenceFrameIndex = 1;
    Push(1000, info);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kN, 800));

    object->SetLag(p);
    std::vector<std::vector<double>> history(3, std::vector<double>(kN, 0.0));
    std::vector<double *> rows = {history[0].data(), history[1].data(), history[2].data()};
    std::vector<double> s1(kN), s2(kN), tail(kN), nearSum(kN);
    const uint16_t raws[] = {4200, 1200, 1000, 900, 800, 700};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        info.sequenceFrameIndex = k;
        Push(raws[k], info);
        std::vector<uint16_t> expected(kN, static_cast<uint16_t>(raws[k] - 200));
        morvane::ApplyLagCorrection(expected.data(), rows.data(), s1.data(), s2.data(), tail.data(), nearSum.data(),
                                    k, p, 2, 16, static_cast<int>(kN));
        ASSERT_EQ(host.finished.size(), static_cast<std::size_t>(k + 2));
        EXPECT_EQ(host.finished.back().pixels, expected);
        EXPECT_EQ(host.finished.back().info.actualCorrection, 0x10000u);
        if (k == 1) {
            EXPECT_LT(expected[0], 1000);  // the bright first frame leaves a lag to remove
        }
    }
}

// A tail that grows every frame overflows at last: that frame goes back as failed, not as an
// empty corrected image, and the frames after it pass without lag.
TEST_F(SequenceTest, LagThatLeavesTheFiniteRangeFailsItsFrame) {
    ASSERT_NO_FATAL_FAILURE(StartLagSequence(1));
    morvane::LagParams p;
    p.c1 = 300;  // e^300 per frame: the tail sum passes the largest double by frame 4
    p.d1 = 1e-300;
    object->SetLag(p);
    fpd::FrameInfo info = Light();
    int failedAt = -1;
    for (int k = 0; k < 8 && failedAt < 0; ++k) {
        info.sequenceFrameIndex = k;
        Push(1000, info);
        ASSERT_EQ(host.finished.size(), static_cast<std::size_t>(k + 1));
        if (!host.finished.back().ok) failedAt = k;
        else EXPECT_NE(host.finished.back().pixels[0], 0) << "a frame handed back corrected is not empty";
    }
    ASSERT_GT(failedAt, 1) << "the tail overflows after some frames";
    EXPECT_NE(Log().find("Failed to apply lag correction to frame#" + std::to_string(failedAt) + ", lag off...(3001)"),
              std::string::npos);
    info.sequenceFrameIndex = failedAt + 1;
    Push(1000, info);
    ASSERT_TRUE(host.finished.back().ok);
    EXPECT_EQ(host.finished.back().pixels, std::vector<uint16_t>(kN, 800)) << "no lag after the failure";
}

TEST_F(SequenceTest, GhostTestDataOfThePostOffsetFlow) {
    WriteIni("[ghost]\nCfg_EnableGhost=1\n[else]\nCfg_EnableSaveGhostTestData=1\n");
    WriteOffset();
    WriteGain();
    host.Override(5011, 0x2001);
    host.Override(5022, 0x160000);
    const fs::path folder = work / "Correct" / "Default" / "testghost";
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x60000, 0, false), 0);
    auto exposure = [&](uint32_t capture, uint16_t light, uint16_t dark) {
        fpd::FrameInfo info = Light();
        info.captureTime = capture;
        Push(light, info);
        info.imageType = fpd::kFrameDarkAfter;
        Push(dark, info);
    };
    // Without the folder nothing is written.
    exposure(100000, 1000, 200);
    EXPECT_FALSE(fs::exists(folder));

    fs::create_directories(folder);
    exposure(104500, 1001, 201);
    exposure(110000, 1002, 202);
    auto read = [&](const char *name) {
        std::ifstream in((folder / name).string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    struct File {
        const char *name;
        uint16_t value;
    };
    for (const File &f : {File{"light-1.raw", 1001}, File{"dark-1.raw", 201}, File{"light-2.raw", 1002},
                          File{"dark-2.raw", 202}}) {
        SCOPED_TRACE(f.name);
        const std::vector<uint16_t> frame(kN, f.value);
        EXPECT_EQ(read(f.name), std::string(reinterpret_cast<const char *>(frame.data()), kN * 2));
    }
    const std::string times = read("time.ini");
    EXPECT_NE(times.find("[time]"), std::string::npos);
    EXPECT_NE(times.find("time1~2=5.500000"), std::string::npos) << times;

    // Without the Test authority bit no more files.
    host.Override(5011, 0x1);
    exposure(111000, 1003, 203);
    EXPECT_FALSE(fs::exists(folder / "light-3.raw"));
}

}  // namespace
