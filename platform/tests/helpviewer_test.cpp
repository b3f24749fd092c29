#include "quillon/platform/HelpViewer.h"

#include <gtest/gtest.h>

using namespace quillon::platform;

TEST(HelpViewer, ChmDocumentsTryChmViewersFirst)
{
    EXPECT_EQ(helpViewerCandidates("/opt/q/Documents/VH_UserManual_EN.chm"),
              (std::vector<std::string>{"xchm", "kchmviewer", "xdg-open"}));
    EXPECT_EQ(helpViewerCandidates("/opt/q/Documents/manual.PDF"), (std::vector<std::string>{"xdg-open"}));
}

TEST(HelpViewer, NoViewerInPathGivesMinusOne)
{
    const std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(findHelpViewer("a b.chm"), "");
    EXPECT_EQ(openHelpDocument("a b.chm"), -1);
    setenv("PATH", saved.c_str(), 1);
}
