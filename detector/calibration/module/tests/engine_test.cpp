// The object's preparation of the portable engine: the two records filled from the host, the
// engine's refusal ending the preparation, and the settings pairs the mode makes active.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "TestProducts.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;
using morvane::FpdParams;
using morvane::SizeParams;

namespace {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        host.Override(1003, 64);
        host.Override(1004, 48);
        work = fs::temp_directory_path() / fs::unique_path("morvane-engine-%%%%-%%%%");
        fs::create_directories(work);
    }
    void TearDown() override {
        object.reset();
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    int Init(const char16_t *subset = u"") {
        object.reset(new morvane::CDynamicCalibration);
        const std::u16string dir = fpd::StringToWString(work.string() + "/");
        return object->Init(&host, 64, 48, 64, 48, dir.c_str(), subset, 0);
    }
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<morvane::CDynamicCalibration> object;
};

TEST_F(EngineTest, RecordsComeFromTheHostAndTheEngineIsPrepared) {
    host.Override(322, 1);  // factory templates off
    host.Override(324, 1);
    host.Override(1011, 2);  // dummy left
    host.Override(1009, 3);  // dummy top
    host.Override(310, 4);   // defect-statistic left
    host.Override(2101, 10);
    host.Override(533, 1);
    host.Override(2070, 5);
    ASSERT_EQ(Init(u"Night"), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    ASSERT_NE(object->Engine(), nullptr);
    const FpdParams &f = *object->EngineFpdParams();
    EXPECT_EQ(f.flags[FpdParams::kEngineOutput], 1);
    EXPECT_EQ(f.flags[FpdParams::kEnableFactoryTemplate], 0);
    EXPECT_EQ(f.flags[FpdParams::kIsFactoryGainInSubset], 1);
    EXPECT_EQ(f.narrow[FpdParams::kWorkDir], work.string() + "/");
    EXPECT_EQ(f.narrow[FpdParams::kSubset], "Night");
    EXPECT_EQ(f.ints[FpdParams::kProductNo], PlainTestProduct());
    EXPECT_EQ(f.ints[FpdParams::kEnergyType], 10);
    EXPECT_EQ(f.ints[FpdParams::kAltWidth], 0);
    EXPECT_EQ(f.ints[FpdParams::kPixelType], 0);
    EXPECT_EQ(f.ints[FpdParams::kLineOrder], 1);
    EXPECT_EQ(f.ints[FpdParams::kFreesyncSubFlow], 5);
    const SizeParams &s = *object->EngineSizeParams();
    EXPECT_EQ(s.slots[SizeParams::kFullWidth], 64u);
    EXPECT_EQ(s.slots[SizeParams::kFullHeight], 48u);
    EXPECT_EQ(s.slots[SizeParams::kDummyLeft], 2u);
    EXPECT_EQ(s.slots[SizeParams::kDummyTop], 3u);
    EXPECT_EQ(s.slots[SizeParams::kStatLeft], 4u);
    EXPECT_EQ(s.slots[SizeParams::kProductNo], static_cast<uint32_t>(PlainTestProduct()));
    const std::string log = Log();
    EXPECT_NE(log.find("To prepare image calibration(1)."), std::string::npos);
    EXPECT_NE(log.find("Prepared for image calibration."), std::string::npos);
    EXPECT_NE(log.find("kernel(EnableFactoryTemplate:F, IsFactoryGainInSubset:T, WorkDir:" + work.string() +
                       "/, Subset:Night"),
              std::string::npos);
    EXPECT_NE(log.find("EnergyType:10, "), std::string::npos);
}

TEST_F(EngineTest, UndefinedHostAttributesEnableFactoryTemplates) {
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    const FpdParams &f = *object->EngineFpdParams();
    EXPECT_EQ(f.flags[FpdParams::kEnableFactoryTemplate], 1);
    EXPECT_EQ(f.flags[FpdParams::kIsFactoryGainInSubset], 0);
    EXPECT_EQ(f.ints[FpdParams::kEnergyType], 0);
}

TEST_F(EngineTest, RegionValues) {
    struct Case {
        int x1, x2, y1, y2;
        uint32_t expected[4];
        bool dropped;
        int code;
    };
    const Case cases[] = {
        {8, 39, 4, 27, {8, 39, 4, 27}, false, 0},
        {8, 64, 4, 27, {0, 0, 0, 0}, true, 0},  // column end at the full width
        {8, 39, 4, 48, {0, 0, 0, 0}, true, 0},  // row end at the full height
        {39, 8, 4, 27, {39, 8, 4, 27}, false, 20},  // end before start: the engine refuses
    };
    ASSERT_EQ(Init(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x1 * 1000 + c.x2);
        host.Override(2073, c.x1);
        host.Override(2074, c.x2);
        host.Override(2075, c.y1);
        host.Override(2076, c.y2);
        const std::size_t before = Log().size();
        EXPECT_EQ(object->PrepareCorrection(0, 0, false), c.code);
        const SizeParams &s = *object->EngineSizeParams();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.slots[SizeParams::kRoiColStart + i], c.expected[i]) << i;
        const std::string log = Log().substr(before);
        EXPECT_EQ(log.find("Inappropriate ROI regard as full image mode.") != std::string::npos, c.dropped);
        if (c.code != 0) {
            EXPECT_NE(log.find("Failed to prepare for image calibration...(20, Exception: )"), std::string::npos);
            EXPECT_NE(log.find("Failed to prepare correction 0x00000000...20"), std::string::npos);
        }
    }
}

TEST_F(EngineTest, ModeChoosesTheActiveSettingsPairs) {
    std::ofstream((work / "calib.ini").string())
        << "[defect]\nCfg_DoseCount=5\nCfg_DoseCount_dynamic=2\nCfg_DefectMethod=1\nCfg_DefectMethod_dynamic=3\n"
           "[gain]\nCfg_MaxGainPoints=2\nCfg_MaxGainPoints_dynamic=6\n";
    struct Case {
        int expMode, doseCount, defectMethod, gainPoints;
    };
    for (const Case &c : {Case{0, 5, 1, 2}, Case{0x80, 2, 3, 6}, Case{0, 5, 1, 2}}) {
        SCOPED_TRACE(c.expMode);
        host.Override(2050, c.expMode);
        if (!object) {
            ASSERT_EQ(Init(), 0);
        }
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
        const morvane::ActiveParams &a = object->Active();
        EXPECT_EQ(a.doseCount, c.doseCount);
        EXPECT_EQ(a.defectMethod, c.defectMethod);
        EXPECT_EQ(a.gainPoints, c.gainPoints);
    }
}

}  // namespace
