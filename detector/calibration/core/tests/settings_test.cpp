/*
 * Feeds small ini texts to CalibSettings and checks the values that come out. ResetSettings lays
 * down the defaults for a product, ReadSettings puts calib.ini and gr.ini over them with limits
 * applied, and the finder settings are then filled from the same opened files by
 * ResetFinderSettings and ReadFinderSettings. A feature section, chosen from mode and enable flags
 * or named by the caller, can override the plain sections. The parsers are kept between reads, so
 * a test that rewrites a file must deal with that state. The last test covers a separate record of
 * the last image tick.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "TempDir.h"
#include "fpd/Log.h"
#include "fpd/Text.h"
#include "morvane/Settings.h"

using morvane::CalibSettings;
using morvane::Margins;
using morvane::ProductDefaults;

namespace {

// dir must stay declared before calib and gr, because members are initialised in declaration order
// and both paths come from dir.file(). With no grText, gr.ini is not written, yet gr still holds a
// path, which lets a test read with that file missing.
struct Files {
    TempDir dir;
    std::string calib = dir.file("calib.ini"), gr = dir.file("gr.ini");
    explicit Files(const std::string &calibText, const std::string &grText = std::string()) {
        writeFile(calib, calibText);
        if (!grText.empty()) writeFile(gr, grText);
    }
};

}  // namespace

TEST(CalibSettings, DefaultsOfAnEmptyFile) {
    Files f("[offset]\n");
    CalibSettings s;
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    const auto &m = s.main;
    EXPECT_EQ(m.Cfg_PreOffsetTotalFrames, 4);
    EXPECT_EQ(m.Cfg_Base, 100);
    EXPECT_EQ(m.Cfg_MaxGainPoints, 1);
    EXPECT_EQ(m.Cfg_MaxGainFramesInPoint, 5);
    EXPECT_DOUBLE_EQ(m.Cfg_SpliceGainObjThreshold, 0.05);
    EXPECT_DOUBLE_EQ(m.Cfg_GhostIntervalTime, 600);
    EXPECT_DOUBLE_EQ(m.ghost.B, 0.0001061);
    EXPECT_DOUBLE_EQ(m.postGhost_7_2.C, 0.4895);
    EXPECT_TRUE(m.Cfg_EnableClipping);
    EXPECT_EQ(m.Cfg_ClippingPreValue, 13000);
    EXPECT_EQ(m.Cfg_ClippingPostValue, 13000);
    EXPECT_TRUE(m.Cfg_EnableDoOffsetWithGain);
    EXPECT_EQ(m.Cfg_MaxRoiThreshold, 16383);
    EXPECT_FLOAT_EQ(m.Cfg_FsyncLag, 0.0003f);
    EXPECT_EQ(m.defectKeyArea.beginX, -50);
    EXPECT_EQ(m.defectKeyArea.endY, 49);
    EXPECT_EQ(m.Cfg_Compensate3NLinesThreshLow, -1);
    EXPECT_EQ(m.odml.EnableP, 1);
    EXPECT_EQ(m.odml.IsDual, 1);
    // Table 3
    EXPECT_EQ(s.defect.Cfg_GenDefectTmplMinSpaceMB, 2000);
    EXPECT_EQ(s.defect.Cfg_DoseCount, 4);
    // The _dynamic twin starts from a default of its own, 3 beside the plain 4, so the two differ
    // while the file gives no key.
    EXPECT_EQ(s.defect.Cfg_DoseCount_dynamic, 3);
    EXPECT_EQ(s.defect.Cfg_FramesOfHighestDose_dynamic, 19);
    EXPECT_EQ(s.defect.Cfg_MaxCountOfTooHigh, 9999);
    EXPECT_EQ(s.defect.Cfg_ClusterDftMaxSize, -1);
    // Table 4: gr.ini is missing and keeps its defaults
    EXPECT_TRUE(s.grid.Cfg_GrEnableSpecialBadLines);
    EXPECT_EQ(s.grid.Cfg_GrMaxPeaks, -1);
    EXPECT_EQ(s.grid.Cfg_GrRingingMethod, 0);
    EXPECT_EQ(s.grid.Cfg_GrNoiseDepth, -1);
    EXPECT_DOUBLE_EQ(s.grid.Cfg_GrDropRange, -1.0);
}

TEST(CalibSettings, ProductDependentDefaults) {
    // The two rows for product 58 share the key areas and the interval of 300 but expect ghost.A
    // of 0.619 and 0.7631, so the product number alone does not settle the coefficients. They
    // differ in the second, fifth and last value of ProductDefaults. Product 11 is the row with
    // the wide areas that start at -1280.
    struct Case {
        ProductDefaults p;
        int gainBeginX, defBeginX;
        double interval, ghostA;
        bool doubleBadLine, detail;
    } cases[] = {
        {{11, 0, {}, {}, false, 0}, -1280, -1280, 600, 0.7239, true, false},
        {{58, 0, {}, {}, false, 1}, 0, -50, 300, 0.619, false, false},
        {{58, 3, {}, {}, true, 0}, 0, -50, 300, 0.7631, true, true},
        {{180, 0, {160, 160, 160, 160}, {1, 2, 3, 4}, false, 2}, 0, -50, 600, 0.7239, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.p.product);
        CalibSettings s;
        s.ResetSettings(c.p);
        EXPECT_EQ(s.main.gainKeyArea.beginX, c.gainBeginX);
        EXPECT_EQ(s.main.defectKeyArea.beginX, c.defBeginX);
        EXPECT_DOUBLE_EQ(s.main.Cfg_GhostIntervalTime, c.interval);
        EXPECT_DOUBLE_EQ(s.main.ghost.A, c.ghostA);
        EXPECT_EQ(s.defect.Cfg_EnableDoubleBadLineDefect, c.doubleBadLine);
        EXPECT_EQ(s.defect.Cfg_EnableDefectDetailCoordinates, c.detail);
        EXPECT_EQ(s.main.nffDummy, c.p.dummy);
        EXPECT_EQ(s.main.nffInfoDummy, c.p.statistic);
    }
}

TEST(CalibSettings, LimitsAndKeyRules) {
    // Lane counts are held to the processors (here eight).
    morvane::SetProcessorCountSource([] { return 8; });
    // The processor count source outlives this test, and a failed ASSERT in the loop returns from
    // the body early. A destructor resets the source on that path too, so later tests are not left
    // with the fixed count.
    struct Restore {
        ~Restore() { morvane::SetProcessorCountSource(nullptr); }
    } restore;
    struct Case {
        const char *text;
        std::function<void(const CalibSettings &)> check;
    } cases[] = {
        {"[offset]\nCfg_PreOffsetTotalFrames=0\n", [](auto &s) { EXPECT_EQ(s.main.Cfg_PreOffsetTotalFrames, 1); }},
        {"[offset]\nCfg_PreOffsetTotalFrames=5000\n",
         [](auto &s) { EXPECT_EQ(s.main.Cfg_PreOffsetTotalFrames, 1024); }},
        {"[clipping]\nCfg_ClippingPreValue=100\nCfg_ClippingValue=20000\n",
         [](auto &s) {
             // Cfg_ClippingValue sets both levels and wins over Cfg_ClippingPreValue: the 100 is
             // in the file too, but 20000 comes out twice.
             EXPECT_EQ(s.main.Cfg_ClippingPreValue, 20000);
             EXPECT_EQ(s.main.Cfg_ClippingPostValue, 20000);
         }},
        {"[clipping]\nCfg_ClippingValue=70000\n", [](auto &s) { EXPECT_EQ(s.main.Cfg_ClippingPreValue, 65535); }},
        {"[clipping]\nCfg_ClippingPreValue=100\nCfg_ClippingPostValue=200\n",
         [](auto &s) {
             EXPECT_EQ(s.main.Cfg_ClippingPreValue, 100);
             EXPECT_EQ(s.main.Cfg_ClippingPostValue, 200);
         }},
        {"[else]\nCfg_DynLagKeyFrameCnt=0\n", [](auto &s) { EXPECT_EQ(s.main.Cfg_DynLagKeyFrameCnt, 1); }},
        {"[parellel]\nCfg_ParellelLanesOfOffset=5000\nCfg_ParellelLanesOfGain=-3\nCfg_ParellelLanesOfGhost=64\n"
         "Cfg_ParellelLanesOfClipping=7\n",
         [](auto &s) {
             // With the count fixed at eight, 5000 and 64 are cut to 8, while 7 is below the limit
             // and passes. The -3 is not raised to 0 or 1; it stays in the field to ask for the
             // default lanes.
             EXPECT_EQ(s.main.Cfg_ParellelLanesOfOffset, 8);
             EXPECT_EQ(s.main.Cfg_ParellelLanesOfGain, -3) << "negative: the default lanes";
             EXPECT_EQ(s.main.Cfg_ParellelLanesOfGhost, 8);
             EXPECT_EQ(s.main.Cfg_ParellelLanesOfClipping, 7);
         }},
        {"[offset]\nCfg_Base=-7\n", [](auto &s) { EXPECT_EQ(s.main.Cfg_Base, 0); }},
        {"[offset]\nCfg_Base=70000\n", [](auto &s) { EXPECT_EQ(s.main.Cfg_Base, 65535); }},
        {"[else]\nCfg_DynLagKeyFrameCnt=2000\n", [](auto &s) { EXPECT_EQ(s.main.Cfg_DynLagKeyFrameCnt, 1024); }},
        {"[ghost]\nCfg_EnableGhost=true\n", [](auto &s) { EXPECT_FALSE(s.main.Cfg_EnableGhost); }},
        {"[ghost]\nCfg_GhostMethod=1\n",
         [](auto &s) {
             EXPECT_DOUBLE_EQ(s.main.ghost.A, -10.29);
             EXPECT_DOUBLE_EQ(s.main.ghost.B, -1.577);
             EXPECT_DOUBLE_EQ(s.main.ghost.C, 0.7269);
             EXPECT_DOUBLE_EQ(s.main.ghost.D, 0);
             EXPECT_DOUBLE_EQ(s.main.ghost.K, 1.03);
         }},
        {"[ghost]\nCfg_GhostMethod=1\nCfg_GhostC=2.5\n",
         [](auto &s) {
             EXPECT_DOUBLE_EQ(s.main.ghost.A, -10.29);
             // A coefficient key must take effect after the set that comes with the method, or the
             // 2.5 would be overwritten by 0.7269. A keeps the method's -10.29 because the file
             // does not name it.
             EXPECT_DOUBLE_EQ(s.main.ghost.C, 2.5);
         }},
        {"[gain]\nCfg_SpliceGainFitFactors=12\nCfg_MaxGainFramesInPoint=1\nCfg_CalcGainValueByMedian=1\n"
         "Cfg_CalcGainValueMethod=2\n",
         [](auto &s) {
             EXPECT_EQ(s.main.Cfg_SpliceGainFitFactors, 8);
             EXPECT_EQ(s.main.Cfg_MaxGainFramesInPoint, 2);
             EXPECT_EQ(s.main.Cfg_CalcGainValueMethod, 2);
             EXPECT_EQ(s.main.Cfg_CalcGainValueMethod_dynamic, 1);
         }},
        // the twin takes the plain value, then its own key
        {"[gain]\nCfg_MaxGainPoints=2\n[offset]\nCfg_PreOffsetTotalFrames=6\nCfg_PreOffsetTotalFrames_dynamic=9\n",
         [](auto &s) {
             EXPECT_EQ(s.main.Cfg_MaxGainPoints_dynamic, 2);
             EXPECT_EQ(s.main.Cfg_PreOffsetTotalFrames, 6);
             EXPECT_EQ(s.main.Cfg_PreOffsetTotalFrames_dynamic, 9);
         }},
        // outside dynamic mode the memory key is forced to 0
        {"[gain]\nCfg_EconomizeGainMemory=3\n", [](auto &s) { EXPECT_EQ(s.main.Cfg_EconomizeGainMemory, 0); }},
        {"[defect]\nCfg_MaxBadPointsInLinePercent=500\nCfg_DoseCount=0\nCfg_FramesOfHighestDose=8\n",
         [](auto &s) {
             EXPECT_EQ(s.defect.Cfg_MaxBadPointsInLinePercent, 100);
             EXPECT_EQ(s.defect.Cfg_DoseCount, 1);
             // The 0 is raised to 1, and the twin follows with 1 rather than keeping its default
             // of 3. Likewise the 8 replaces the twin's default of 19.
             EXPECT_EQ(s.defect.Cfg_DoseCount_dynamic, 1);
             EXPECT_EQ(s.defect.Cfg_FramesOfHighestDose_dynamic, 8);
         }},
        // seven of eight margins keep the defaults; all eight take effect
        {"[non-full-field]\nCfg_NFFDummyLeft=1\nCfg_NFFDummyTop=2\nCfg_NFFDummyRight=3\nCfg_NFFDummyBottom=4\n"
         "Cfg_NFFInfoDummyLeft=5\nCfg_NFFInfoDummyTop=6\nCfg_NFFInfoDummyRight=7\n",
         [](auto &s) { EXPECT_EQ(s.nffDummyEffective, (Margins{160, 160, 160, 160})); }},
        {"[non-full-field]\nCfg_NFFDummyLeft=1\nCfg_NFFDummyTop=2\nCfg_NFFDummyRight=3\nCfg_NFFDummyBottom=4\n"
         "Cfg_NFFInfoDummyLeft=5\nCfg_NFFInfoDummyTop=6\nCfg_NFFInfoDummyRight=7\nCfg_NFFInfoDummyBottom=8\n",
         [](auto &s) {
             EXPECT_EQ(s.nffDummyEffective, (Margins{1, 2, 3, 4}));
             EXPECT_EQ(s.nffInfoDummyEffective, (Margins{5, 6, 7, 8}));
         }},
        {"[else]\nCfg_EnableFullField=1\n[non-full-field]\nCfg_NFFDummyLeft=1\nCfg_NFFDummyTop=2\n"
         "Cfg_NFFDummyRight=3\nCfg_NFFDummyBottom=4\nCfg_NFFInfoDummyLeft=5\nCfg_NFFInfoDummyTop=6\n"
         "Cfg_NFFInfoDummyRight=7\nCfg_NFFInfoDummyBottom=8\n",
         [](auto &s) { EXPECT_EQ(s.nffDummyEffective, (Margins{160, 160, 160, 160})); }},
        // od-ml keys only when enabled; the first clip level from the clipping values
        {"[od-ml]\nCfg_OdmlWB=9\n", [](auto &s) { EXPECT_EQ(s.main.odml.WB, 0); }},
        {"[clipping]\nCfg_ClippingPreValue=100\nCfg_ClippingPostValue=200\n[od-ml]\nCfg_EnableOdml=1\n"
         "Cfg_OdmlWB=265\nCfg_OdmlPro_3=7\nCfg_OdmlPK_2=70000\nCfg_OdmlPT_1=0.5\nCfg_OdmlEnableP=0\n",
         [](auto &s) {
             const auto &o = s.main.odml;
             EXPECT_EQ(o.WB, 9);  // the low byte
             // The clipping levels 100 and 200 differ, so they take the first two places, and
             // Cfg_OdmlPro_3=7 is dropped: Pro[2] stays 0. Key suffixes count from 1 and the array
             // from 0.
             EXPECT_EQ(o.Pro[0], 100);
             EXPECT_EQ(o.Pro[1], 200);
             EXPECT_EQ(o.Pro[2], 0);
             EXPECT_EQ(o.PK[1], 70000);
             EXPECT_DOUBLE_EQ(o.PT[0], 0.5);
             EXPECT_EQ(o.EnableP, 0);
             EXPECT_EQ(o.EnableW, 1);
         }},
        {"[clipping]\nCfg_ClippingValue=300\n[od-ml]\nCfg_EnableOdml=1\nCfg_OdmlPro_2=5\nCfg_OdmlPro_3=7\n",
         [](auto &s) {
             // With equal levels there is a single clip level, so 300 fills Pro[0] alone.
             // Cfg_OdmlPro_2=5 is then not used and Pro[1] is 0, but Cfg_OdmlPro_3=7 is accepted,
             // unlike in the case before.
             EXPECT_EQ(s.main.odml.Pro[0], 300);
             EXPECT_EQ(s.main.odml.Pro[1], 0);
             EXPECT_EQ(s.main.odml.Pro[2], 7);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Files f(c.text);
        CalibSettings s;
        // The product's own margins are 160 on each side, so a case that expects {160, 160, 160,
        // 160} shows that the file's margins were left unused. That happens when one of the eight
        // keys is absent and also when Cfg_EnableFullField=1.
        s.ResetSettings(ProductDefaults{180, 0, {160, 160, 160, 160}, {}, false, 0});
        ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
        c.check(s);
    }
}

// Integer keys that are no number or out of int's range, a negative lane count: the key keeps
// its default and one line names the key, the value and what is used.
TEST(CalibSettings, UnusableIntegersKeepTheirDefaultsWithOneLine) {
    struct Case {
        const char *text, *key, *value;
        std::function<void(const CalibSettings &)> check;
        const char *used;
    };
    // 4294967396 is 2^32 + 100 and would turn into a plausible 100 if it were cut to 32 bits, so
    // the range check has to come before any narrowing. The negative lane count differs from the
    // other cases: -3 stays in the field, and the log line says that the default lane count is
    // used.
    const Case cases[] = {
        {"[parellel]\nCfg_ParellelLanesOfOffset=99999999999\n", "Cfg_ParellelLanesOfOffset", "99999999999",
         [](auto &s) { EXPECT_EQ(s.main.Cfg_ParellelLanesOfOffset, CalibSettings().main.Cfg_ParellelLanesOfOffset); },
         "out of -2147483648 ... 2147483647"},
        {"[parellel]\nCfg_ParellelLanesOfGain=4294967396\n", "Cfg_ParellelLanesOfGain", "4294967396",
         [](auto &s) { EXPECT_EQ(s.main.Cfg_ParellelLanesOfGain, CalibSettings().main.Cfg_ParellelLanesOfGain); },
         "out of -2147483648 ... 2147483647"},
        {"[offset]\nCfg_PreOffsetTotalFrames=abc\n", "Cfg_PreOffsetTotalFrames", "abc",
         [](auto &s) { EXPECT_EQ(s.main.Cfg_PreOffsetTotalFrames, CalibSettings().main.Cfg_PreOffsetTotalFrames); },
         "not a number"},
        {"[ghost]\nCfg_EnableGhost=true\n", "Cfg_EnableGhost", "true",
         [](auto &s) { EXPECT_EQ(s.main.Cfg_EnableGhost, CalibSettings().main.Cfg_EnableGhost); }, "not a number"},
        {"[parellel]\nCfg_ParellelLanesOfClipping=-3\n", "Cfg_ParellelLanesOfClipping", "-3",
         [](auto &s) { EXPECT_EQ(s.main.Cfg_ParellelLanesOfClipping, -3); }, "below 0: the default lane count"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Files f(c.text);
        const std::string logPath = f.dir.file("calib.log");
        {
            // log goes out of scope at the end of this block, before the file is read back. s is
            // declared after it and so is destroyed first, while the CLog it was given still
            // exists.
            CLog log(fpd::StringToWString(logPath));
            CalibSettings s(&log);
            ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
            c.check(s);
        }
        std::vector<std::string> lines;
        std::istringstream in(readFile(logPath));
        // Lines are picked by substring, so Cfg_PreOffsetTotalFrames would also catch a line about
        // Cfg_PreOffsetTotalFrames_dynamic. The count of 1 thus also demands that the twin adds no
        // line of its own.
        for (std::string l; std::getline(in, l);)
            if (l.find(c.key) != std::string::npos) lines.push_back(l);
        ASSERT_EQ(lines.size(), 1u) << readFile(logPath);
        EXPECT_NE(lines[0].find(c.value), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.used), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("is used"), std::string::npos) << lines[0];
    }
}

TEST(CalibSettings, NonNumericBoolWarnsWithKeyAndFile) {
    Files f("[ghost]\nCfg_EnableGhost=true\n");
    const std::string logPath = f.dir.file("calib.log");
    {
        CLog log(fpd::StringToWString(logPath));
        CalibSettings s(&log);
        ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
        EXPECT_FALSE(s.main.Cfg_EnableGhost);
    }
    const std::string text = readFile(logPath);
    EXPECT_NE(text.find("Cfg_EnableGhost"), std::string::npos) << text;
    EXPECT_NE(text.find(f.calib), std::string::npos) << text;
}

TEST(CalibSettings, FeatureSectionChoice) {
    // A section needs both a mode flag and its enable flag. The fourth row runs in two modes but
    // enables just gos and gets b_gos; the last has a mode flag without an enable and gets an
    // empty name. The first row differs from the third in the first mode flag alone, which is
    // enough to give b_subproduct6 instead of b_dynamic_gos.
    struct Case {
        morvane::ModeFlags mode;
        bool dyn, gos, prep, mfs, mfsa;
        const char *section;
    } cases[] = {
        {{true, true, true, false, false, false}, true, true, false, false, false, "b_subproduct6"},
        {{false, true, false, false, false, false}, true, false, false, false, false, "b_dynamic"},
        {{false, true, true, false, false, false}, true, true, false, false, false, "b_dynamic_gos"},
        {{false, true, true, false, false, false}, false, true, false, false, false, "b_gos"},
        {{false, false, true, true, false, false}, false, true, true, false, false, "b_gos_prepacq2"},
        {{false, false, true, false, true, false}, false, true, false, true, false, "b_gos_mfs"},
        {{false, false, true, false, false, true}, false, true, false, false, true, "b_gos_mfsa"},
        {{false, false, true, true, false, false}, false, false, true, false, false, "b_prepacq2"},
        {{false, false, false, false, true, false}, false, false, false, true, false, "b_mfs"},
        {{false, false, false, false, false, true}, false, false, false, false, true, "b_mfsa"},
        {{false, false, false, false, true, true}, false, false, false, false, false, ""},
        {{false, true, false, false, false, false}, false, false, false, false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section);
        CalibSettings s;
        s.mode = c.mode;
        s.Cfg_EnableChildDynamic = c.dyn;
        s.Cfg_EnableChildGos = c.gos;
        s.Cfg_EnableChildPrepAcq2 = c.prep;
        s.Cfg_EnableChildSoftMFS = c.mfs;
        s.Cfg_EnableChildSoftMFSA = c.mfsa;
        EXPECT_EQ(s.FeatureSectionName(), c.section);
    }
}

TEST(CalibSettings, FeatureSectionOverridesThePlainSections) {
    Files f("[else]\nCfg_EnableChildDynamic=1\n[gain]\nCfg_MaxGainPoints=1\n"
            "[b_dynamic]\nCfg_MaxGainPoints=3\nCfg_DoseCount=7\nCfg_GridLength=64\n"
            "[mine]\nCfg_MaxGainPoints=5\n",
            "[std]\nCfg_GrMaxPeaks=4\n[b_dynamic]\nCfg_GrMaxPeaks=6\n");
    CalibSettings s;
    ASSERT_TRUE(s.OpenSettingsFiles(f.calib, f.gr));
    s.mode.dynamic = true;
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    EXPECT_EQ(s.main.Cfg_MaxGainPoints, 3);
    // A feature section mixes keys of several groups: Cfg_DoseCount belongs to the defect settings
    // and Cfg_GridLength to the finder, yet both are taken from [b_dynamic]. gr.ini is searched
    // under the same section name, which turns 4 into 6.
    EXPECT_EQ(s.defect.Cfg_DoseCount, 7);
    EXPECT_EQ(s.grid.Cfg_GrMaxPeaks, 6);
    s.ResetFinderSettings(0);
    ASSERT_TRUE(s.ReadFinderSettings());
    EXPECT_EQ(s.finder.gridLengthX[0], 64);
    // a caller's section replaces the chosen one
    s.ResetSettings(ProductDefaults{});
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr, "mine"));
    EXPECT_EQ(s.main.Cfg_MaxGainPoints, 5);
    // gr.ini has no [mine], so the 4 from [std] stands; the section chosen earlier does not serve
    // as a second choice.
    EXPECT_EQ(s.grid.Cfg_GrMaxPeaks, 4);
}

TEST(CalibSettings, FilesAreReadAgainOnlyWhenAsked) {
    Files f("[gain]\nCfg_MaxGainPoints=2\n");
    CalibSettings s;
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    writeFile(f.calib, "[gain]\nCfg_MaxGainPoints=6\n");
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    EXPECT_EQ(s.main.Cfg_MaxGainPoints, 2);  // same paths: parsers kept
    s.ResetSettingsFiles();
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    EXPECT_EQ(s.main.Cfg_MaxGainPoints, 6);
    // with the update flag every read goes to the disk
    writeFile(f.calib, "[else]\nCfg_EnableUpdateIni=1\n[gain]\nCfg_MaxGainPoints=7\n");
    // The kept parsers still hold the text without Cfg_EnableUpdateIni, so one reset is needed
    // before the flag can be seen. From then on the 8 arrives without another reset.
    s.ResetSettingsFiles();
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    writeFile(f.calib, "[else]\nCfg_EnableUpdateIni=1\n[gain]\nCfg_MaxGainPoints=8\n");
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    EXPECT_EQ(s.main.Cfg_MaxGainPoints, 8);
    // a missing calib.ini fails and leaves the record as it was
    CalibSettings fresh;
    EXPECT_FALSE(fresh.ReadSettings(f.dir.file("none.ini"), f.gr));
    EXPECT_EQ(fresh.main.Cfg_MaxGainPoints, 1);
}

TEST(CalibSettings, GridLineValuesAreLimitedAsRead) {
    Files f("[offset]\n", "[std]\nCfg_GrMaxPeaks=20\nCfg_GrDeputyPeaks=-5\nCfg_GrNoiseDepth=1000\n"
                          "Cfg_GrLineRange=200000\nCfg_GrSlopeLow=0.5\nCfg_GrEnableSpecialBadLines=0\n");
    CalibSettings s;
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    EXPECT_EQ(s.grid.Cfg_GrMaxPeaks, 8);
    EXPECT_EQ(s.grid.Cfg_GrDeputyPeaks, -1);
    EXPECT_EQ(s.grid.Cfg_GrNoiseDepth, 1000);
    EXPECT_EQ(s.grid.Cfg_GrLineRange, 102400);
    EXPECT_FLOAT_EQ(s.grid.Cfg_GrSlopeLow, 0.5f);
    EXPECT_FALSE(s.grid.Cfg_GrEnableSpecialBadLines);
}

TEST(CalibSettings, FinderKeys) {
    Files f("[offset]\nCfg_Base=120\n[else]\nCfg_ChamferingLength=3\n"
            "[defect]\nCfg_GridLength=128\nCfg_GridLengthY=100\nCfg_GridEdgeL=-3\nCfg_GridEdgeT=-2\n"
            "Cfg_DummyLineLeft=-4\nCfg_StdHardCut1Min=10\nCfg_StdHardCut2Max2=20\nCfg_StdWeakCut3Trim2=1.5\n"
            "Cfg_FindMethod=8\nCfg_StdWeakCut4MM2=2.5\nCfg_StdWeakCut4S2=11\n");
    CalibSettings s;
    ASSERT_TRUE(s.ReadSettings(f.calib, f.gr));
    // ReadFinderSettings takes no path and works on the files that ReadSettings has opened, so the
    // order of these calls matters. The 512 is expected back in weakCut6GridLengthY.
    s.ResetFinderSettings(512);
    ASSERT_TRUE(s.ReadFinderSettings());
    const auto &p = s.finder;
    // Finder keys are not confined to [defect]: 120 comes from [offset] and the chamfering length
    // from [else].
    EXPECT_EQ(p.Cfg_Base, 120);
    EXPECT_EQ(p.Cfg_ChamferingLength, 3);
    EXPECT_EQ(p.gridLengthX[0], 128);
    EXPECT_EQ(p.gridLengthY[0], 100);
    EXPECT_EQ(p.gridLengthX[1], 128);  // set 2 falls back to set 1
    EXPECT_EQ(p.gridLengthY[1], 100);
    EXPECT_EQ(p.gridMinLengthX, 32);
    EXPECT_EQ(p.gridEdge[0].left, 0);  // raised to 0
    EXPECT_EQ(p.gridEdge[0].top, -2);  // left as read
    EXPECT_EQ(p.gridEdge[1].top, -2);
    EXPECT_EQ(p.dummyLine[0].left, 0);
    EXPECT_EQ(p.weakCut6Dummy, (Margins{4, 1, 4, 1}));
    EXPECT_EQ(p.weakCut6GridLengthX, 64);
    EXPECT_EQ(p.weakCut6GridLengthY, 512);
    // The first index is the set and the second the cut, both counted from 0. Cfg_StdHardCut2Max2
    // is cut 2 of set 2 and lands in hardCut[1][1].max; Cfg_StdHardCut1Min has no set suffix and
    // means set 1. Limits not named in the file, such as the 65000, keep their defaults.
    EXPECT_EQ(p.hardCut[0][0].min, 10);
    EXPECT_EQ(p.hardCut[0][0].max, 65000);
    EXPECT_EQ(p.hardCut[1][0].min, 5000);
    EXPECT_EQ(p.hardCut[1][1].max, 20);
    EXPECT_FLOAT_EQ(p.weakCut[1][2].trim, 1.5f);
    // The file names no edgeMin, and the expected values depend on both set and cut: 12 and 15 for
    // cut 3, 0.001 for cut 2 of set 1.
    EXPECT_FLOAT_EQ(p.weakCut[1][2].edgeMin, 15);
    EXPECT_FLOAT_EQ(p.weakCut[0][2].edgeMin, 12);
    EXPECT_FLOAT_EQ(p.weakCut[0][1].edgeMin, 0.001f);
    EXPECT_FLOAT_EQ(p.weakCut[1][3].min, 2.5f);
    EXPECT_EQ(p.Cfg_StdWeakCut4S2, 11);
}

TEST(CalibSettings, LastImageTickRoundTrip) {
    TempDir dir;
    uint32_t tick = 0;
    EXPECT_FALSE(morvane::ReadLastImageTime(dir.path.string(), tick));
    // 4000000000 lies above 2147483647, so the tick has to be written and parsed as unsigned or in
    // a wider type.
    ASSERT_TRUE(morvane::RecordLastImageTime(dir.path.string(), 4000000000u));
    EXPECT_NE(readFile(dir.file("Correct/rec.ini")).find("LastImgTimeTick=4000000000"), std::string::npos);
    // The folder is accepted with a trailing slash as well as without one, as in the write above.
    ASSERT_TRUE(morvane::ReadLastImageTime(dir.path.string() + "/", tick));
    EXPECT_EQ(tick, 4000000000u);
}
