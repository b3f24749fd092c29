// Files whole or not there, on a small disk of the test's own that runs out of room.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <sys/stat.h>
#include <cstdio>
#include <functional>
#include <string>

#include <quillon/testing/TestSupport.h>

#include "quillon/platform/WholeFile.h"

namespace {

namespace qp = quillon::platform;
using namespace quillon::testing;

std::string contentOf(const std::string &path)
{
    std::string bytes;
    return qp::readWholeFile(path, &bytes) ? bytes : std::string("<unreadable>");
}

void put(const std::string &path, const std::string &bytes)
{
    ASSERT_TRUE(qp::writeWholeFile(path, bytes));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Bytes no smaller write can pass for: a head, a body of varying bytes and a tail.
std::string record(std::size_t size)
{
    std::string bytes = "HEAD";
    while (bytes.size() + 4 < size)
        bytes += char('a' + bytes.size() % 26);
    return bytes + "TAIL";
}

// A writer by path as an image library is one: stdio, and the result of its close dropped.
bool carelessStdioWriter(const std::string &path, const std::string &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return true;
}

}  // namespace

// Every road of the checked writer on a disk with room to spare, with none, and one page short
// of the new file: the new file whole under the name, or the older one byte for byte with the
// system's reason (the reader of a careless path writer's scratch file says it was not whole);
// nothing else left beside it.
TEST(WholeFile, EveryRoadLeavesTheOldFileOrTheWholeNewOne)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const QString disk = QDir::currentPath() + "/disk";
    ASSERT_TRUE(mountSmallDisk(disk, 1 << 20)) << "tmpfs";
    const std::string target = QFile::encodeName(disk).toStdString() + "/export.png";
    const std::string old = record(3000);
    const std::string fresh = record(5 * 4096 + 100);  // six pages
    const std::string source = QFile::encodeName(QDir::currentPath()).toStdString() + "/source.png";
    put(source, fresh);

    struct Road {
        const char *name;
        std::function<bool(std::string *reason)> write;
        const char *failure;  // the reason when the disk refuses
    };
    const Road roads[] = {
        {"bytes", [&](std::string *reason) { return qp::writeWholeFile(target, fresh, reason); },
         "No space left on device"},
        {"stream in small pieces",
         [&](std::string *reason) {
             qp::WholeFile file(target);
             bool ok = file.open();
             for (std::size_t at = 0; ok && at < fresh.size(); at += 1000)
                 ok = file.write(fresh.data() + at, std::min<std::size_t>(1000, fresh.size() - at));
             ok = file.commit() && ok;
             *reason = file.reason();
             return ok;
         },
         "No space left on device"},
        {"copy", [&](std::string *reason) { return qp::copyWholeFile(source, target, reason); },
         "No space left on device"},
        {"path writer read back",
         [&](std::string *reason) {
             return qp::writeWholeFileThrough(
                 target, [&](const std::string &path) { return carelessStdioWriter(path, fresh); },
                 [&](const std::string &bytes) { return bytes.size() == fresh.size() && bytes.rfind("TAIL") == bytes.size() - 4; },
                 reason);
         },
         "The file was not written whole"},
    };
    const struct {
        const char *name;
        qint64 freePages;  // after the older file and the filler
        bool written;
    } disks[] = {
        {"room to spare", 64, true},
        {"no room", 0, false},
        {"one page short", 5, false},
    };
    for (const Road &road : roads) {
        for (const auto &d : disks) {
            SCOPED_TRACE(std::string(road.name) + ", " + d.name);
            put(target, old);
            ASSERT_TRUE(leaveFreePages(disk + "/filler", d.freePages));
            std::string reason;
            EXPECT_EQ(road.write(&reason), d.written) << reason;
            const std::string after = contentOf(target);
            EXPECT_TRUE(after == (d.written ? fresh : old)) << after.size() << " bytes";
            if (!d.written) {
                EXPECT_EQ(reason, road.failure);
            }
            EXPECT_EQ(entries(disk), QStringList({"export.png", "filler"}));
            ASSERT_TRUE(QFile::remove(disk + "/filler"));
        }
    }

    // An appended record is whole or cut back: the file never ends in half a record. The record
    // takes five pages beyond the older file's one.
    for (const auto &d : disks) {
        SCOPED_TRACE(std::string("append, ") + d.name);
        const std::string log = QFile::encodeName(disk).toStdString() + "/journal.log";
        put(log, old);
        ASSERT_TRUE(leaveFreePages(disk + "/filler", d.written ? d.freePages : std::max<qint64>(0, d.freePages - 1)));
        std::string reason;
        EXPECT_EQ(qp::appendWhole(log, fresh, &reason), d.written);
        const std::string after = contentOf(log);
        EXPECT_TRUE(after == (d.written ? old + fresh : old)) << after.size() << " bytes";
        if (!d.written) {
            EXPECT_EQ(reason, "No space left on device");
        }
        ASSERT_TRUE(QFile::remove(disk + "/filler"));
        ASSERT_TRUE(QFile::remove(QString::fromStdString(log)));
    }
}

// What cannot be a target is refused before anything is written; a device is written in place.
TEST(WholeFile, TargetsThatAreNoFileAreRefusedOrWrittenInPlace)
{
    const QString here = QDir::currentPath();
    const std::string folder = QFile::encodeName(here).toStdString();
    const struct {
        std::string target;
        qp::WholeFile::Problem problem;
        std::string reason;
    } refused[] = {
        {"", qp::WholeFile::Problem::NoName, "No file name was given"},
        {folder, qp::WholeFile::Problem::IsFolder, folder + " is a folder"},
        {folder + "/none/x.png", qp::WholeFile::Problem::NoFolder, "The folder " + folder + "/none does not exist"},
    };
    for (const auto &c : refused) {
        qp::WholeFile file(c.target);
        EXPECT_FALSE(file.open()) << c.target;
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.problem(), c.problem) << c.target;
        EXPECT_EQ(file.reason(), c.reason);
    }
    EXPECT_TRUE(entries(here).isEmpty());

    // A writer's own failure is the reason; nothing stays.
    {
        qp::WholeFile file(folder + "/report.pdf");
        ASSERT_TRUE(file.open());
        file.write("half");
        file.refuse("the painter failed");
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.reason(), "the painter failed");
    }
    EXPECT_TRUE(entries(here).isEmpty());

    // A new copy has the source's permissions (a program stays a program); a replaced file keeps its own.
    put(folder + "/tool", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((folder + "/tool").c_str(), 0750), 0);
    put(folder + "/kept", "old");
    ASSERT_EQ(::chmod((folder + "/kept").c_str(), 0604), 0);
    ASSERT_TRUE(qp::copyWholeFile(folder + "/tool", folder + "/copy"));
    ASSERT_TRUE(qp::copyWholeFile(folder + "/tool", folder + "/kept"));
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat((folder + "/kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(contentOf(folder + "/kept"), "#!/bin/sh\n");
    for (const char *name : {"/tool", "/copy", "/kept"})
        ASSERT_TRUE(QFile::remove(here + name));

    std::string reason;
    EXPECT_TRUE(qp::writeWholeFile("/dev/null", "bytes", &reason)) << reason;
    EXPECT_TRUE(qp::writeWholeFileThrough(
        "/dev/null", [](const std::string &path) { return carelessStdioWriter(path, "bytes"); },
        [](const std::string &bytes) { return bytes == "bytes"; }, &reason))
        << reason;
    EXPECT_TRUE(entries(here).isEmpty());
}
