#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "OneFileDir.h"
#include "exposuretool/ToolConfig.h"
#include "exposuretool/TreviRequests.h"

using namespace exposuretool;

namespace {

class ToolConfigTest : public exposuretool::testing::OneFileDirTest {
protected:
    ToolConfigTest() : OneFileDirTest("ToolConfig.ini") {}
    std::vector<std::string> Load(const std::string &text) {
        std::ofstream(path_) << text;
        return LoadToolConfig(path_, settings, range);
    }
    DiagnosisSettings settings;
    ParamRange range;
};

const std::string kFive =
    "[Threshold]\nCfg_DefaultDose1=1.5\nCfg_DefaultDose2=2.5\nCfg_DefaultDose3=3.5\nCfg_DefaultDose4=4.5\n"
    "Cfg_DefaultDose5=5.5\nCfg_DefaultGray1=1100\nCfg_DefaultGray2=2200\nCfg_DefaultGray3=3300\n"
    "Cfg_DefaultGray4=4400\nCfg_DefaultGray5=5500\n";

TEST_F(ToolConfigTest, NoFileGivesFiveDefaultStagesAndNoExposureTime) {
    settings.maxExposureTime = 700;
    settings.stages = 8;
    settings.badPointPercent = 7;
    range.minGray = 600;
    EXPECT_TRUE(LoadToolConfig(path_, settings, range).empty());
    EXPECT_EQ(settings.stages, 5);
    EXPECT_EQ(settings.maxExposureTime, 0);
    EXPECT_EQ(settings.doses, kDefaultDoses);
    EXPECT_EQ(settings.grays, kDefaultGrays);
    EXPECT_EQ(settings.badPointPercent, 7);  // everything else keeps its value
    EXPECT_EQ(range.minGray, 600);
}

TEST_F(ToolConfigTest, ThresholdAndRangeKeys) {
    EXPECT_TRUE(Load("[Threshold]\nCfg_MaxExposureTime=1500\nCfg_BadPointPrecent=12\nCfg_ShowBadPointPos=3\n"
                     "Cfg_UserCorrectDefaultGray=6000\nCfg_UserCorrectDefaultDose=3.25\n"
                     "; a comment\nCfg_ReguCorrectDefaultGray=7000\n"
                     "[ParamRange]\nCfg_MinGray=500\nCfg_MaxGray=60000\nCfg_MinDose=0.01\nCfg_MaxDose=50\n"
                     "Cfg_MinKV=50\nCfg_MaxKV=150\n")
                    .empty());
    EXPECT_EQ(settings.maxExposureTime, 1500);
    EXPECT_EQ(settings.badPointPercent, 12);
    EXPECT_TRUE(settings.showBadPointPos);
    EXPECT_EQ(settings.userCorrectDefaultGray, 6000);
    EXPECT_FLOAT_EQ(settings.userCorrectDefaultDose, 3.25f);
    EXPECT_EQ(settings.reguCorrectDefaultGray, 7000);
    EXPECT_EQ(range.minGray, 500);
    EXPECT_EQ(range.maxGray, 60000);
    EXPECT_FLOAT_EQ(range.minDose, 0.01f);
    EXPECT_FLOAT_EQ(range.maxDose, 50.f);
    EXPECT_EQ(range.minKV, 50);
    EXPECT_EQ(range.maxKV, 150);
    EXPECT_EQ(settings.stages, 5);  // no Cfg_MeasurePoints: defaults
    EXPECT_EQ(settings.grays, kDefaultGrays);
    // Missing keys: the three defaults stay, the others return to their fall-backs.
    Load("[Threshold]\nCfg_BadPointPrecent=101\n");
    EXPECT_EQ(settings.badPointPercent, 0);
    EXPECT_EQ(settings.maxExposureTime, 0);
    EXPECT_FALSE(settings.showBadPointPos);
    EXPECT_EQ(settings.userCorrectDefaultGray, 6000);
    Load("[Threshold]\nCfg_BadPointPrecent=-1\n");
    EXPECT_EQ(settings.badPointPercent, 0);
    Load("[Threshold]\nCfg_BadPointPrecent=100\n");
    EXPECT_EQ(settings.badPointPercent, 100);
}

TEST_F(ToolConfigTest, StageCountOutOfRangeStillReadsFiveStages) {
    for (const char *points : {"0", "11", "-3"}) {
        const auto log = Load(kFive + "Cfg_MeasurePoints=" + points + "\n");
        EXPECT_TRUE(log.empty()) << points;
        EXPECT_EQ(settings.stages, 5) << points;
        EXPECT_FLOAT_EQ(settings.doses[2], 3.5f) << points;
        EXPECT_EQ(settings.grays[4], 5500) << points;
    }
    Load(kFive + "Cfg_MeasurePoints=7\n");
    EXPECT_EQ(settings.stages, 7);
    EXPECT_FLOAT_EQ(settings.doses[5], 1.3f);  // stages 6 and 7 have no keys: defaults
    EXPECT_EQ(settings.grays[6], 40000);
}

TEST_F(ToolConfigTest, RepeatedDoseGivesAllDefaultDosesKeepsGrays) {
    std::string text = kFive + "Cfg_MeasurePoints=5\n";
    text.replace(text.find("Cfg_DefaultDose3=3.5"), 20, "Cfg_DefaultDose3=1.5");
    const auto log = Load(text);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Configuration Dose duplicate(1.500000),all default Dose used.");
    EXPECT_EQ(settings.doses, kDefaultDoses);
    EXPECT_EQ((std::vector<int>(settings.grays.begin(), settings.grays.begin() + 5)),
              (std::vector<int>{1100, 2200, 3300, 4400, 5500}));
}

TEST_F(ToolConfigTest, MissingGrayTakesItsDefaultSilently) {
    std::string text = kFive + "Cfg_MeasurePoints=5\n";
    text.erase(text.find("Cfg_DefaultGray2=2200\n"), 22);
    EXPECT_TRUE(Load(text).empty());
    EXPECT_EQ(settings.grays[0], 1100);
    EXPECT_EQ(settings.grays[1], 2000);
    EXPECT_EQ(settings.grays[2], 3300);
}

TEST_F(ToolConfigTest, BadValueTextsByKindAndStageSource) {
    struct Case {
        std::string points, key, value, line;
    };
    const std::vector<Case> cases{
        {"5", "Cfg_DefaultDose2", "200", "Configuration Dose invalid(200.000000),all default Dose used."},
        {"0", "Cfg_DefaultDose2", "0", "Configuration Dose invalid(0.000000),all default Dose used."},
        {"5", "Cfg_DefaultGray4", "100", "Configuration Gray invalid(100),all default Gray used."},
        {"5", "Cfg_DefaultGray4", "1100", "Configuration Gray duplicate(1100),all default Gray used."},
        {"12", "Cfg_DefaultGray4", "50000", "Configuration Gray invalid(50000), use default gray threshold."},
        {"12", "Cfg_DefaultGray4", "2200", "Duplicate configuration Gray(2200), use default gray threshold."},
    };
    for (const Case &c : cases) {
        std::string text = kFive + "Cfg_MeasurePoints=" + c.points + "\n";
        const size_t at = text.find(c.key + "=");
        text.replace(at, text.find('\n', at) - at, c.key + "=" + c.value);
        const auto log = Load(text);
        ASSERT_EQ(log.size(), 1u) << c.line;
        EXPECT_EQ(log[0], c.line);
        if (c.key.find("Dose") != std::string::npos)
            EXPECT_EQ(settings.doses, kDefaultDoses) << c.line;
        else
            EXPECT_EQ(settings.grays, kDefaultGrays) << c.line;
    }
}

}  // namespace
