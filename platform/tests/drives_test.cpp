#include "quillon/platform/Drives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace quillon::platform;

TEST(Drives, FakeListIsSortedAndFilteredByKind)
{
    char pattern[] = "/tmp/drives-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    const std::string lines = "/media/stick b removable\n/media/disk fixed\n/media/stick a removable\n"
                              "/net/share network\n/media/cd optical\nbroken\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), ssize_t(lines.size()));
    ::close(fd);
    ::setenv("QUILLON_FAKE_DRIVES", pattern, 1);
    EXPECT_EQ(removableDrives(), (std::vector<std::string>{"/media/stick a", "/media/stick b"}));
    EXPECT_EQ(listDrives().size(), 5u);
    ::unsetenv("QUILLON_FAKE_DRIVES");
    std::remove(pattern);
}

TEST(Drives, RealMountTableListsTheRoot)
{
    bool root = false;
    for (const Drive &drive : listDrives())
        root = root || drive.mountPoint == "/";
    EXPECT_TRUE(root);
}
