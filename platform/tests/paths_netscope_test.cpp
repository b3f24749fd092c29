#include "quillon/platform/NetScope.h"
#include "quillon/platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
