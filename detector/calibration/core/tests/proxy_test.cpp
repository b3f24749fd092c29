/*
 * Exercises loading of the correction library against test builds of it placed in the folder where
 * the proxy looks. A successful Load fills the function pointers, a failed one leaves the proxy
 * unloaded, and the journal reads back which library calls were made with which arguments. The
 * proxy also keeps a splice gain context between calls and releases it at Unload.
 */
#include <gtest/gtest.h>

#include "ZelvantFolder.h"
#include "morvane/CorrectionLibProxy.h"

using morvane::C3rdPartyCorrectionLibProxy;

TEST(CorrectionLibProxy, FoundInTheLookupFolderAndBoundByName) {
    ZelvantFolder z(ZELVANT_SO);
    EXPECT_EQ(morvane::CorrectionLibraryFolder(), z.folder());
    C3rdPartyCorrectionLibProxy p;
    ASSERT_EQ(p.Load(), 0);
    EXPECT_TRUE(p.GapLineCorrect && p.DoSpliceGain && p.UinitSpliceGain && p.GhostCorrect && p.Registration &&
                p.Fusion && p.LagMapGeneration && p.LagCorr && p.TALVIK_ALGO_DefectCorrection_Uninit &&
                p.TALVIK_ALGO_GetRegistrationMap && p.TALVIK_ALGO_ShortBadLineDetect && p.CMOS_Denoise);
    ZelvantJournal j(z.library());
    uint16_t img[4] = {0, 20, 3, 40};
    EXPECT_EQ(p.GapLineCorrect(img, 2, 2, 1), 0);
    EXPECT_EQ(j.last(), "GapLineCorrect(ptr, 2, 2, 1)");
    EXPECT_EQ(img[0], 16);  // the stand-in's level fix

    // the knob makes a named entry fail
    ::setenv("ZELVANT_RESULTS", "GhostCorrect=10007", 1);
    EXPECT_EQ(p.GhostCorrect(img, nullptr, 2, 2, 13000), 10007);
    ::unsetenv("ZELVANT_RESULTS");
}

TEST(CorrectionLibProxy, MissingOrIncompleteLibraryGives9) {
    {
        ZelvantFolder empty(nullptr);
        C3rdPartyCorrectionLibProxy p;
        EXPECT_EQ(p.Load(), 9);
        EXPECT_FALSE(p.IsLoaded());
        // Without a library the wrapper answers 7 instead of calling through an empty pointer.
        EXPECT_EQ(p.InitSpliceGain("/w/", 1), 7);
    }
    ZelvantFolder noGap(ZELVANT_NO_GAPLINE_SO);
    C3rdPartyCorrectionLibProxy p;
    EXPECT_EQ(p.Load(), 9);
    EXPECT_FALSE(p.IsLoaded());
    EXPECT_EQ(p.InitSpliceGainEntry, nullptr);  // rejected as a whole
}

TEST(CorrectionLibProxy, SpliceGainContextIsReleasedBeforeANewOneAndAtUnload) {
    ZelvantFolder z(ZELVANT_SO);
    C3rdPartyCorrectionLibProxy p;
    ASSERT_EQ(p.Load(), 0);
    ZelvantJournal j(z.library());
    auto live = j.fn<int (*)()>("ZelvantLiveContexts");
    ASSERT_EQ(p.InitSpliceGain("/w/", 58), 0);
    EXPECT_EQ(j.last(), "InitSpliceGain(/w/, 58, ptr)");
    ASSERT_EQ(p.InitSpliceGain("/w/", 58), 0);
    EXPECT_EQ(live(), 1);
    const auto e = j.entries();
    ASSERT_GE(e.size(), 2u);
    // InitSpliceGain wrote the last entry, so the release of the first context must be the one
    // just before it. Releasing after the new init would swap the two.
    EXPECT_EQ(e[e.size() - 2], "UinitSpliceGain(ptr)");
    uint16_t img[2] = {1, 1};
    EXPECT_EQ(p.DoSpliceGain(p.spliceGainContext, img, 2, 1, 0), 0);
    p.Unload();
    // live points into the library and is called after p.Unload(), so something other than the
    // proxy must still keep the library loaded here.
    EXPECT_EQ(live(), 0);
    EXPECT_FALSE(p.IsLoaded());
    EXPECT_EQ(p.GapLineCorrect, nullptr);
    EXPECT_EQ(p.spliceGainContext, nullptr);
}

TEST(CorrectionLibProxy, LoadErrorKeepsTheLoaderMessage) {
    libutil::sysdll d;
    try {
        d.Load(u"/nonexistent/Zelvant.so");
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        const std::string what = e.what();
        // rfind with position 0 can match at the start of the text alone, so this is a prefix
        // test.
        EXPECT_EQ(what.rfind("Load library failed, error code:", 0), 0u) << what;
        EXPECT_NE(what.find("/nonexistent/Zelvant.so"), std::string::npos) << what;
    }
}
