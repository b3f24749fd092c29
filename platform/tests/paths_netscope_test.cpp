#include "quillon/platform/NetScope.h"
#include "quillon/platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace quillon::platform;

TEST(Paths, RuntimeLibraryName)
{
    const struct { const char *in, *out; } cases[] = {
        {"Morvane.dll", "Morvane.so"}, {"Tobrin.DLL", "Tobrin.so"}, {"Parvex", "Parvex.so"},
        {"Halvex.so", "Halvex.so"},    {"a.b.dll", "a.b.so"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runtimeLibraryName(c.in), c.out) << c.in;
}

TEST(Paths, ProgramNameDropsExe)
{
    EXPECT_EQ(programName("Brevant.exe"), "Brevant");
    EXPECT_EQ(programName("storescu.EXE"), "storescu");
    EXPECT_EQ(programName("Updater"), "Updater");
}

TEST(Paths, DrivePathsMapUnderHome)
{
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(mapDrivePath("D:\\IMAGE"), "/home/tester/.quillon/drives/d/IMAGE");
    EXPECT_EQ(mapDrivePath("C:/data/x"), "/home/tester/.quillon/drives/c/data/x");
    EXPECT_EQ(mapDrivePath("E:"), "/home/tester/.quillon/drives/e");
    EXPECT_EQ(mapDrivePath("relative\\dir"), "relative/dir");
    EXPECT_EQ(mapDrivePath("/abs/path"), "/abs/path");
}

TEST(Paths, PlainFileNames)
{
    const struct {
        std::string name;
        bool plain;
    } cases[] = {{"PF0001.zip", true}, {"pkg..v2.bin", true}, {"", false}, {".", false}, {"..", false}, {"..zip", false},
                 {"../evil", false}, {"a/b", false}, {"a\\b", false}, {"/etc/passwd", false}, {"C:evil", false},
                 {std::string("a\0b", 3), false}};
    for (const auto &c : cases)
        EXPECT_EQ(quillon::platform::isPlainFileName(c.name), c.plain) << c.name;
}

TEST(Paths, FileIgnoringCaseFindsOtherSpellings)
{
    char pattern[] = "/tmp/paths-case-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    EXPECT_EQ(quillon::platform::fileIgnoringCase(folder, "sensorConfig.ini"), folder + "/sensorConfig.ini");
    std::FILE *file = std::fopen((folder + "/sensorconfig.ini").c_str(), "w");
    ASSERT_TRUE(file);
    std::fclose(file);
    EXPECT_EQ(quillon::platform::fileIgnoringCase(folder, "sensorConfig.ini"), folder + "/sensorconfig.ini");
    EXPECT_EQ(quillon::platform::fileIgnoringCase(folder + "/missing", "x.ini"), folder + "/missing/x.ini");
    std::remove((folder + "/sensorconfig.ini").c_str());
    ::rmdir(folder.c_str());
}

TEST(NetScope, ParsesOnlyDottedQuads)
{
    std::uint32_t a = 0;
    EXPECT_TRUE(parseIPv4("127.0.0.1", a));
    EXPECT_EQ(a, 0x7F000001u);
    EXPECT_TRUE(parseIPv4("255.255.255.255", a));
    for (const char *bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "0001.2.3.4"})
        EXPECT_FALSE(parseIPv4(bad, a)) << bad;
}

TEST(NetScope, LoopbackScopeRefusesOtherTargets)
{
    setenv("QUILLON_NET_SCOPE", "loopback", 1);
    EXPECT_TRUE(loopbackOnly());
    EXPECT_TRUE(targetAllowed("127.0.0.1"));
    EXPECT_TRUE(targetAllowed("127.9.8.7"));
    EXPECT_TRUE(targetAllowed("localhost"));
    EXPECT_FALSE(targetAllowed("192.168.1.10"));
    EXPECT_FALSE(targetAllowed("10.0.0.1"));
    EXPECT_FALSE(targetAllowed("example.org"));
    EXPECT_FALSE(targetAllowed(0x08080808u));
    unsetenv("QUILLON_NET_SCOPE");
    EXPECT_FALSE(loopbackOnly());
    EXPECT_TRUE(targetAllowed("192.168.1.10"));
    setenv("QUILLON_NET_SCOPE", "loopback", 1);
}
