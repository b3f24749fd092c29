// The calibration object's life cycle seen from inside: region and subset bookkeeping.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "TestProducts.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        work = fs::temp_directory_path() / fs::unique_path("morvane-object-%%%%-%%%%");
        fs::create_directories(work);
        dir = fpd::StringToWString(work.string());
    }
    void TearDown() override {
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    fs::path work;
    std::u16string dir;
    morvane_test::CalibrationTestHost host;
};

TEST_F(ObjectTest, RegionIsPartialOnlyWhenSmallerThanTheFullImage) {
    morvane::CDynamicCalibration object;
    ASSERT_EQ(object.Init(&host, 100, 100, 100, 100, dir.c_str(), u"", 1), 0);
    EXPECT_EQ(object.SetSize(100, 100, 0, 0, 100, 100), 0);
    EXPECT_FALSE(object.RegionIsPartial());
    EXPECT_EQ(object.SetSize(100, 100, 0, 0, 100, 99), 0);
    EXPECT_TRUE(object.RegionIsPartial());
    // A refused size keeps the region as it was.
    EXPECT_EQ(object.SetSize(100, 100, 1, 0, 100, 100), 20);
    EXPECT_TRUE(object.RegionIsPartial());
}

TEST_F(ObjectTest, SubsetFolderEndsWithSeparatorUnderCorrect) {
    morvane::CDynamicCalibration object;
    ASSERT_EQ(object.Init(&host, 8, 8, 8, 8, (dir + u"/").c_str(), u"Night", 1), 0);
    EXPECT_EQ(fpd::WStringToString(object.SubsetFolder()), work.string() + "/Correct/Night/");
    EXPECT_EQ(object.SwitchSubset(u"Day/"), 0);
    EXPECT_EQ(fpd::WStringToString(object.SubsetFolder()), work.string() + "/Correct/Day/");
}

TEST_F(ObjectTest, InitResetsTheHostsFrameCounters) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = 9;
    ASSERT_TRUE(host.SetAttr(5028, &v));
    ASSERT_TRUE(host.SetAttr(5035, &v));
    morvane::CDynamicCalibration object;
    ASSERT_EQ(object.Init(&host, 8, 8, 8, 8, dir.c_str(), u"", 1), 0);
    int value = -1;
    ASSERT_TRUE(host.IntValue(5028, value));
    EXPECT_EQ(value, 4);  // the frames a pre-offset template needs (the setting's default)
    ASSERT_TRUE(host.IntValue(5035, value));
    EXPECT_EQ(value, 0);
}

TEST_F(ObjectTest, HostAnswersUnknownIdsFalseAndKeepsTheRecord) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = 77;
    EXPECT_FALSE(host.GetAttr(2101, &v));
    EXPECT_EQ(v.intValue, 77);
    host.Override(2101, 10);
    EXPECT_TRUE(host.GetAttr(2101, &v));
    EXPECT_EQ(v.intValue, 10);
}

}  // namespace
