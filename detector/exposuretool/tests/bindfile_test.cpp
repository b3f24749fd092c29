#include <gtest/gtest.h>

#include <fstream>

#include "exposuretool/BindFile.h"

namespace exposuretool {
namespace {

TEST(BindFile, FieldsAndEmptyLines) {
    {
        std::ofstream out("Bind.txt", std::ios::binary);
        out << "FPD11,,x, C:\\SDK\\Work\r\n\n,,,\nTwo,Fields\nRel,a,..\\Work";
    }
    const BindList list = ReadBindFile("Bind.txt");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (std::vector<std::string>{"FPD11", "x", " C:\\SDK\\Work"}));
    EXPECT_EQ(list[2].back(), "..\\Work");
    {
        std::ofstream out("Bind.txt", std::ios::binary | std::ios::trunc);
    }
    EXPECT_TRUE(ReadBindFile("Bind.txt").empty());
    EXPECT_TRUE(ReadBindFile("missing.txt").empty());
}

TEST(BindFile, WorkFolderOfALabel) {
    const BindList list = {
        {"Abs", "m", " C:\\SDK\\Work"}, {"Dot", "m", ".\\Work"},  {"Plain", "m", "Work"},
        {"Up", "m", "..\\Work"},         {"Short", "C:\\SDK\\Work"}, {"Unix", "m", "/srv/sdk/Work"},
    };
    struct Case {
        const char *label;
        BindResult result;
        const char *dir;
    } cases[] = {
        {"Abs", BindResult::Found, "C:\\SDK\\Work"},   {"Dot", BindResult::Found, "/cwd/Work"},
        {"Plain", BindResult::Found, "/cwd/Work"},     {"Up", BindResult::Found, "/cwd/Work"},
        {"Short", BindResult::Invalid, "/cwd/"},       {"None", BindResult::NoMatch, "/cwd/"},
        {"Unix", BindResult::Found, "/srv/sdk/Work"},
    };
    for (const Case &c : cases) {
        std::string dir;
        EXPECT_EQ(ResolveWorkDir(list, c.label, "/cwd", dir), c.result) << c.label;
        EXPECT_EQ(dir, c.dir) << c.label;
    }
}

}  // namespace
}  // namespace exposuretool
