#include "quillon/platform/HelpViewer.h"

#include <gtest/gtest.h>

using namespace quillon::platform;

TEST(HelpViewer, WindowsHelpNamesMapToHtml)
{
    const struct { const char *given, *file; } cases[] = {
        {"/opt/q/Documents/VH_UserManual_EN.chm", "/opt/q/Documents/VH_UserManual_EN.html"},
        {"/opt/q/Documents/ZD_UserManual_EN.CHM", "/opt/q/Documents/ZD_UserManual_EN.html"},
        {"/opt/q/my.chm.d/Manual.chm", "/opt/q/my.chm.d/Manual.html"},
        {"/opt/q/Documents/manual.pdf", "/opt/q/Documents/manual.pdf"},
        {"chm", "chm"},
        {".chm", ".html"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(helpDocumentFile(c.given), c.file) << c.given;
}
