#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "exposuretool/ConnectFlow.h"
#include "exposuretool/ServiceToolApp.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        trevisim::Reset();
        setenv("QUILLON_MODULE_PATH", TREVISIM_DIR ":" QUENBY_DIR, 1);
        app_ = std::make_unique<CServiceToolApp>();
        timing_.scanWaitMs = 0;
        timing_.pauseMs = 0;
        timing_.connectWaitMs = 3000;
        timing_.readyWaitMs = 300;
        const std::string work = std::filesystem::current_path().string() + "/Work";
        std::filesystem::create_directories(work);
        {
            std::ofstream ini(work + "/iDetectorConfig.ini");
            ini << "[ZorbParamsSetting]\nRegionSelection=5\nScanMode=1\n";
        }
        trevisim::SetAttrText(5001, work);
        trevisim::SetAttrInt(2, 174);
        trevisim::SetAttrInt(2114, 3);
        trevisim::SetAttrInt(5706, 0x18);
        trevisim::SetAttrInt(501, 250);
        trevisim::SetAttrInt(5011, 0x7FFF);
        trevisim::SetAttrInt(1011, 4);
        for (auto [id, v] : {std::pair{5007, 2816}, {5008, 3000}, {1005, 100}, {1021, 60000}, {1022, 70400},
                             {1023, 0}, {1024, 0}})
            trevisim::SetAttrInt(id, v);
    }
    std::unique_ptr<CServiceToolApp> app_;
    ConnectTiming timing_;
    const BindList bind_ = {{"FPD174", "m", "Work"}, {"Short", "Work"}};
};

TEST_F(ConnectTest, ConnectReadsTheDetectorAndItsConfig) {
    const ConnectOutcome out = ConnectDetector(*app_, bind_, "FPD174", "/cwd-unused", {true, false, false, false, false},
                                               timing_);
    ASSERT_TRUE(out.connected) << app_->Status();
    EXPECT_EQ(app_->Status(), "Connection established sucessfully");
    EXPECT_EQ(out.workDir, "/cwd-unused/Work");
    EXPECT_EQ(app_->connectionState, 1);
    EXPECT_EQ(app_->connectedProduct, "FPD174");
    EXPECT_EQ(app_->productNumber, 174);
    EXPECT_EQ(app_->dummyLeft, 4);
    EXPECT_TRUE(out.templateMode);
    EXPECT_TRUE(out.sensitivityShown);
    EXPECT_EQ(out.regionMode, RegionMode::Five);
    EXPECT_EQ(app_->scanMode, 1);
    EXPECT_EQ(out.cells, (std::array<bool, 5>{true, false, false, true, true}));
    EXPECT_EQ(out.delay, 250);
    EXPECT_EQ(app_->cells.Display().columns, 4);  // 2816 / 704
    EXPECT_EQ(app_->cells.Display().rows, 5);     // 3000 / 600

    EXPECT_TRUE(DisconnectDetector(*app_, timing_));
    EXPECT_EQ(app_->Status(), "Connection closed");
    EXPECT_EQ(app_->connectionState, 0);
    EXPECT_EQ(app_->binding->Handle(), 0);
}

TEST_F(ConnectTest, WithoutAuthorityBitTheSensitivityStaysHidden) {
    trevisim::SetAttrInt(5011, 0x3FFF);
    const ConnectOutcome out = ConnectDetector(*app_, bind_, "FPD174", "/c", {}, timing_);
    ASSERT_TRUE(out.connected);
    EXPECT_FALSE(out.sensitivityShown);
}

TEST_F(ConnectTest, FailuresLeaveThePageNotConnected) {
    // A line of two fields: logged only, nothing created.
    ConnectOutcome out = ConnectDetector(*app_, bind_, "Short", "/c", {}, timing_);
    EXPECT_TRUE(out.invalidBind);
    EXPECT_FALSE(out.statusPosted);

    // Refused connect: the core's text, the object destroyed.
    trevisim::FailCommand(kCmdConnect, 32);
    out = ConnectDetector(*app_, bind_, "FPD174", "/c", {}, timing_);
    EXPECT_FALSE(out.connected);
    EXPECT_EQ(app_->Status(), "Can not setup TCP|UDP connection, or connection broken");
    EXPECT_EQ(app_->binding->Handle(), 0);

    // Connected but never ready: fails like a timed-out connect.
    trevisim::Reset();
    trevisim::HoldNotReady(true);
    out = ConnectDetector(*app_, bind_, "None", "/c", {}, timing_);
    EXPECT_FALSE(out.connected);
    EXPECT_EQ(out.workDir, "/c/");
    EXPECT_EQ(app_->Status(), "Task timeout");
    EXPECT_EQ(app_->connectionState, 0);
}

}  // namespace
}  // namespace exposuretool
