/*
 * Writes small ini files into a temporary folder and reads them back through the parser, checking
 * which section and key win and what a miss leaves in the caller's variable. Open fixes the
 * preferred section for the lookups that follow, so the order of the Open and Close calls matters.
 * The second test feeds the same parser to the pedestal reader.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "portable/ParamSetting.h"
#include "portable/Records.h"

using fpd::portable::ParamSettingBySdkIniParser;

TEST(PortableParams, PreferredSectionThenGivenSectionThenAlternativeKey) {
    TempDir dir;
    const std::string path = dir.file("calib.ini");
    // Section and key case differ on purpose: "[ELSE]" and "cfg_enablefilldummy" must still answer
    // to "else" and "Cfg_EnableFillDummy".
    writeFile(path, "[ELSE]\ncfg_enablefilldummy=0\nCfg_LowClippingValue=abc\nCfg_Ratio=12.7\nCfg_Alt=4\n"
                    "[b_dynamic]\nCfg_EnableFillDummy=1\nCfg_AltOnly=9\n");
    ParamSettingBySdkIniParser p;
    EXPECT_FALSE(p.IsOpen());
    ASSERT_TRUE(p.Open(path, "b_dynamic"));
    EXPECT_TRUE(p.IsOpen());
    EXPECT_EQ(p.GetPath(), path);
    bool b = false;
    EXPECT_TRUE(p.GetBool(b, "Cfg_EnableFillDummy", "else", ""));
    EXPECT_TRUE(b);
    // Integers read as written: no whole number keeps the caller's default.
    int32_t i = 7;
    EXPECT_FALSE(p.GetInt(i, "Cfg_LowClippingValue", "else", ""));
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(p.GetLong(i, "Cfg_Ratio", "else", ""));
    EXPECT_EQ(i, 7);
    double d = 0;
    EXPECT_TRUE(p.GetDouble(d, "Cfg_Ratio", "else", ""));
    EXPECT_DOUBLE_EQ(d, 12.7);
    // an alternative key in the preferred section wins over the key in the given section
    EXPECT_TRUE(p.GetInt(i, "Cfg_Alt", "else", "Cfg_AltOnly"));
    EXPECT_EQ(i, 9);
    i = 5;
    EXPECT_FALSE(p.GetInt(i, "Cfg_Missing", "else", ""));
    EXPECT_EQ(i, 5);
    std::string s = "default";
    EXPECT_FALSE(p.GetString(s, "Cfg_Missing", "else", ""));
    // Unlike the numeric getters, a missed string lookup clears the caller's value.
    EXPECT_EQ(s, "");

    // with no preferred section only the given one counts
    ASSERT_TRUE(p.Open(path, ""));
    EXPECT_TRUE(p.GetBool(b, "Cfg_EnableFillDummy", "else", ""));
    EXPECT_FALSE(b);
    p.Close();
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(p.GetBool(b, "Cfg_EnableFillDummy", "else", ""));

    writeFile(dir.file("empty.ini"), "; nothing\n");
    // The file exists but holds just a comment, so the parser does not count as open afterwards.
    p.Open(dir.file("empty.ini"), "");
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(p.Open(dir.file("none.ini"), ""));
    EXPECT_FALSE(p.IsOpen());
}

TEST(PortableParams, Pedestal) {
    TempDir dir;
    writeFile(dir.file("a.ini"), "[offset]\nCfg_Base=250\n");
    writeFile(dir.file("b.ini"), "[gain]\nCfg_Base=7\n");
    const struct {
        const char *file;
        // Base stays 100 unless [offset] supplies it; b.ini has the key under [gain], which does
        // not count.
        int32_t base;
    } cases[] = {{"a.ini", 250}, {"b.ini", 100}, {"none.ini", 100}};
    for (const auto &c : cases) {
        ParamSettingBySdkIniParser p;
        p.Open(dir.file(c.file), "");
        fpd::portable::OffsetPedestal pedestal;
        pedestal.Read(p);
        EXPECT_EQ(pedestal.base, c.base) << c.file;
    }
}
