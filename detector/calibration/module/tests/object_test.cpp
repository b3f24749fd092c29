// The calibration object's life cycle seen from inside: region and subset bookkeeping.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>

#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "TestProducts.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

// Gives each test its own work folder and a fake host that answers attribute 2001 with the plain
// test product. The objects under test are locals of the test bodies, so they are gone before
// TearDown deletes the folder they log to and before the host they point to.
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
    // Offset 1 plus 100 columns would reach 101 in an image 100 wide. Had the refused call stored
    // its 100 x 100 size, this would now be false.
    EXPECT_TRUE(object.RegionIsPartial());
}

TEST_F(ObjectTest, SubsetFolderEndsWithSeparatorUnderCorrect) {
    morvane::CDynamicCalibration object;
    // The folder and Day/ bring their own separator, Night does not; the expected paths have a
    // single one at each joint either way.
    ASSERT_EQ(object.Init(&host, 8, 8, 8, 8, (dir + u"/").c_str(), u"Night", 1), 0);
    EXPECT_EQ(fpd::WStringToString(object.SubsetFolder()), work.string() + "/Correct/Night/");
    EXPECT_EQ(object.SwitchSubset(u"Day/"), 0);
    EXPECT_EQ(fpd::WStringToString(object.SubsetFolder()), work.string() + "/Correct/Day/");
}

TEST_F(ObjectTest, InitResetsTheHostsFrameCounters) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = 9;
    // Both counters start at 9, so the 4 and the 0 below can only have been written by Init.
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

class SettingsObject : public morvane::CCalibration {
public:
    using CCalibration::LoadSettings;
    // A reference into the object, so one taken after Init shows the result of each later
    // LoadSettings.
    const morvane::CalibSettings &Settings() const { return settings_; }
};

// Every settings read starts again from the product's defaults with the host's dummies, and the
// GOS flag follows the sub-product and the configuration code.
TEST_F(ObjectTest, SettingsReadStartsFromTheHostsDummies) {
    struct Case {
        int drive, subProduct;
        const char *code;
        bool doubleBadLine, gos;
    };
    // Only the row with attribute 1013 at 1 turns double bad lines off. Sub-product 10 has the GOS
    // flag with a code ending in G and loses it with X, while for an empty code sub-product 0 has
    // it and 1 does not.
    const Case cases[] = {
        {0, 0, "", true, true},
        {1, 10, "ABCDEFG", false, true},
        {0, 10, "ABCDEFX", true, false},
        {0, 1, "", true, false},
    };
    std::ofstream((work / "calib.ini").string()) << "[else]\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subProduct);
        host.Override(2001, PlainTestProduct());
        host.Override(1013, c.drive);
        host.Override(2061, c.subProduct);
        fpd::AttrValue code{};
        code.type = fpd::kValueText;
        std::snprintf(code.text, sizeof code.text, "%s", c.code);
        ASSERT_TRUE(host.SetAttr(2093, &code));
        const int ids[] = {1011, 1009, 1012, 1010, 310, 308, 311, 309};
        // Ids 1011, 1009, 1012, 1010 get 11 to 14 and the last four 21 to 24, in the member order
        // of Margins, so a swapped pair of sides would show.
        for (int i = 0; i < 8; ++i) host.Override(ids[i], (i < 4 ? 11 : 21) + i % 4);
        SettingsObject object;
        ASSERT_EQ(object.Init(&host, 8, 8, 8, 8, dir.c_str(), u"", 1), 0);
        const morvane::CalibSettings &s = object.Settings();
        EXPECT_EQ(s.main.nffDummy, (morvane::Margins{11, 12, 13, 14}));
        EXPECT_EQ(s.main.nffInfoDummy, (morvane::Margins{21, 22, 23, 24}));
        EXPECT_EQ(s.defect.Cfg_EnableDoubleBadLineDefect, c.doubleBadLine);
        EXPECT_EQ(s.mode.gos, c.gos);

        // A later read takes the host's values as they are then; product 180 at 4267 x 4267 has
        // 160 on every side whatever the host says.
        host.Override(1011, 40);
        ASSERT_EQ(object.LoadSettings(false), 0);
        EXPECT_EQ(s.main.nffDummy.left, 40);
        host.Override(2001, 180);
        host.Override(1003, 4267);
        host.Override(1004, 4267);
        ASSERT_EQ(object.LoadSettings(false), 0);
        EXPECT_EQ(s.main.nffDummy, (morvane::Margins{160, 160, 160, 160}));
        // One pixel off in 1004 ends the special case, and the host's margins are back with the 40
        // set above.
        host.Override(1004, 4266);
        ASSERT_EQ(object.LoadSettings(false), 0);
        EXPECT_EQ(s.main.nffDummy, (morvane::Margins{40, 12, 13, 14}));
        // The loop head resets 2001 and the margins but not these two sizes, so they go back here
        // before the next row's Init.
        host.Override(1003, 8);
        host.Override(1004, 8);
    }
}

}  // namespace
