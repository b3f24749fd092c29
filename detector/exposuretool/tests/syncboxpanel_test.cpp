#include <gtest/gtest.h>

#include <cstdlib>

#include "exposuretool/SyncBoxPanel.h"
#include "exposuretool/TobrinBinding.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

class SyncBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        trevisim::Reset();
        setenv("QUILLON_MODULE_PATH", TREVISIM_DIR, 1);
        owned_ = std::make_unique<CTobrinBinding>();
        ASSERT_EQ(owned_->Load(), 0);
        binding_ = owned_.get();
    }
    std::unique_ptr<CTobrinBinding> owned_;
    CTobrinBinding *binding_ = nullptr;
};

TEST_F(SyncBoxTest, CreateNeedsAConnectionAndABox) {
    SyncBoxPanel panel(binding_);
    EXPECT_EQ(panel.Create(false), "Please connect first!");
    EXPECT_EQ(panel.Create(true), "Syncbox connect failed!");
    CTobrinBinding *none = nullptr;
    SyncBoxPanel unloaded(none);
    trevisim::SetSyncBox(true);
    EXPECT_EQ(unloaded.Create(true), "Syncbox connect failed!");
    EXPECT_EQ(panel.Create(true), "Syncbox connect successfully!");
    EXPECT_TRUE(panel.Controls().polling);
}

TEST_F(SyncBoxTest, TubeReadyTimeBounds) {
    trevisim::SetSyncBox(true, 1, 300);
    SyncBoxPanel panel(binding_);
    ASSERT_EQ(panel.Create(true), "Syncbox connect successfully!");
    const std::string refusal = "The tube ready time is error, the value is 0 ~ 10000ms!";
    EXPECT_EQ(panel.WriteTubeReadyTime("10001"), refusal);
    EXPECT_EQ(panel.WriteTubeReadyTime("-1"), refusal);
    EXPECT_EQ(panel.WriteTubeReadyTime("99999999999999999999"), refusal);
    EXPECT_EQ(trevisim::SyncBoxTubeReady(), 300);
    EXPECT_EQ(panel.WriteTubeReadyTime("10000"), "");
    panel.Poll(true);
    EXPECT_EQ(panel.Controls().readyTimeText, "10000");
    EXPECT_EQ(panel.Controls().stateText, "ready");
    EXPECT_TRUE(panel.Controls().write);
    EXPECT_FALSE(panel.Controls().create);
}

TEST_F(SyncBoxTest, BusyLeavesOnlyDestroy) {
    trevisim::SetSyncBox(true, 2, 700);
    SyncBoxPanel panel(binding_);
    panel.SetDetectors({{"FPD11", 1}}, true);
    ASSERT_EQ(panel.Create(true), "Syncbox connect successfully!");
    panel.Poll(true);
    const SyncBoxControls &c = panel.Controls();
    EXPECT_EQ(c.stateText, "busy");
    EXPECT_EQ(c.stateColour, 2);
    EXPECT_TRUE(c.destroy);
    EXPECT_FALSE(c.create || c.write || c.newTime || c.list || c.bind);
    EXPECT_EQ(c.readyTimeText, "");
    EXPECT_EQ(panel.Destroy(), "Syncbox disconnect successfully!");
    EXPECT_TRUE(panel.Controls().create);
    EXPECT_FALSE(panel.Controls().destroy);
}

TEST_F(SyncBoxTest, BoundNameOnlyWhileTheBoxReportsABinding) {
    trevisim::SetSyncBox(true, 0);
    SyncBoxPanel panel(binding_);
    EXPECT_EQ(panel.SetDetectors({{"FPD11", 1}}, false), -1);
    EXPECT_EQ(panel.SetDetectors({{"", 2}, {"FPD11", 1}}, true), 0);
    EXPECT_EQ(panel.ShownNames(), std::vector<std::string>{"FPD11"});
    ASSERT_EQ(panel.Create(true), "Syncbox connect successfully!");
    panel.Poll(true);
    EXPECT_EQ(panel.Controls().stateText, "unknow");
    EXPECT_TRUE(panel.Controls().bind);
    EXPECT_EQ(panel.Controls().boundText, "");
    EXPECT_EQ(panel.Bind("FPD11"), "Detector bind successfully!");
    EXPECT_EQ(trevisim::SyncBoxBound(), 1);
    panel.Poll(true);
    EXPECT_EQ(panel.Controls().boundText, "FPD11");
    trevisim::SetSyncBoxBound(0);
    panel.Poll(true);
    EXPECT_EQ(panel.Controls().boundText, "");
}

}  // namespace
}  // namespace exposuretool
