// The bounds of the confined unpacking: archives that would fill a disk or whose headers lie are
// refused whole, and the folder keeps what it held; a real correction package still unpacks.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConfinedZip.h"
#include "ZipCraft.h"

namespace {

constexpr quint64 MiB = 1024 * 1024, GiB = 1024 * MiB;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every entry below folder, hidden ones included, as "name=content" (folders as "name/").
std::string snapshot(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        lines << (it.fileInfo().isDir() ? name + "/" : name + "=" + QString::fromLatin1(readFile(path).left(64)));
    }
    lines.sort();
    return lines.join('\n').toStdString();
}

ZipLimits smallLimits()
{
    ZipLimits limits = zipLimits(ArchiveKind::CorrectionPackage);
    limits.maxEntries = 40;
    limits.maxTotalBytes = 1 * MiB;
    limits.maxRatio = 1000000;
    return limits;
}

struct Case {
    const char *name;
    ArchiveKind kind;
    std::vector<CraftedEntry> entries;  // after a good first entry
    bool small;                         // the small bounds above, else the kind's own
    const char *error;
};

TEST(ConfinedZipLimits, ArchivesBeyondTheBoundsAreRefusedWhole)
{
    std::vector<CraftedEntry> manySmall, tooMany;
    for (int i = 0; i < 30; ++i)
        manySmall.push_back({QString("frame%1.gnf").arg(i), noisyBytes(40000, quint32(i))});
    for (int i = 0; i < 41; ++i)
        tooMany.push_back({QString("f%1").arg(i), "x"});
    const Case cases[] = {
        {"a gibibyte of zeros in a megabyte", ArchiveKind::CorrectionPackage, {{"bomb.bin", {}, GiB}}, false,
         "Refused the correction package: bomb.bin unpacks to 1073741824 bytes, more than 67108864."},
        {"a header that claims a gibibyte and holds 4 KiB", ArchiveKind::CorrectionPackage,
         {{"gain_1300x1800.fac.gn", {}, 4096, qint64(GiB)}}, false,
         "Refused the correction package: gain_1300x1800.fac.gn unpacks to 1073741824 bytes, more than 67108864."},
        {"a header that claims 4 KiB and holds a mebibyte", ArchiveKind::CorrectionPackage,
         {{"defect_1300x1800.dft", {}, MiB, 4096}}, false,
         "Refused the correction package: defect_1300x1800.dft does not hold the 4096 bytes its header declares."},
        {"a header that claims 8 KiB and holds 4 KiB", ArchiveKind::UpdateArchive,
         {{"Brevant", {}, 4096, 8192}}, false,
         "Refused the update zip file: Brevant does not hold the 8192 bytes its header declares."},
        {"small entries over the sum", ArchiveKind::CorrectionPackage, manySmall, true,
         "Refused the correction package: its entries unpack to more than 1048576 bytes."},
        {"more entries than allowed", ArchiveKind::CorrectionPackage, tooMany, true,
         "Refused the correction package: it holds more than 40 entries."},
        {"entries within their bounds, far beyond the ratio", ArchiveKind::UpdateArchive,
         std::vector<CraftedEntry>(80, CraftedEntry{"lib/a.so", {}, MiB}), false,
         "Refused the update zip file: it unpacks to more than 100 times its size."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.path() + "/Correct/Default";
        writeFile(target + "/gain_1300x1800.gn", "old gain");
        writeFile(target + "/defect_1300x1800.dft", "old defect");
        const std::string before = snapshot(dir.path() + "/Correct");
        std::vector<CraftedEntry> entries{{"gain_1300x1800.gn", "new gain"}, {"sub/new.txt", "new"}};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const QString zip = dir.path() + "/p.zip";
        writeCraftedZip(zip, entries);
        EXPECT_LT(QFileInfo(zip).size(), qint64(2 * MiB));

        QString error;
        const bool ok = c.small ? extractZipConfined(zip, target, c.kind, smallLimits(), error, true)
                                : extractZipConfined(zip, target, c.kind, error, true);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(snapshot(dir.path() + "/Correct"), before);
    }
}

// A package as a template run leaves it: the gain template of the 1300 x 1800 sensor, its defect
// map (mostly zeros, it packs a thousandfold), a factory gain and kept frames.
TEST(ConfinedZipLimits, RealCorrectionPackageUnpacks)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/Default";
    writeFile(target + "/gain_1300x1800.gn", "old gain");
    QByteArray defect(2345488, '\0');
    for (int i = 0; i < 5; ++i)
        defect[i * 400000 + 17] = 1;
    const std::vector<CraftedEntry> entries{
        {"gain_1300x1800.gn", noisyBytes(4681040, 1)},
        {"defect_1300x1800.dft", defect},
        {"gain_1300x1800.fac.gn", noisyBytes(4681040, 2)},
        {"gainframes/0.gnf", noisyBytes(4681040, 3)},
        {"dftframes/1.dff", noisyBytes(9361056, 4)},
    };
    const QString zip = dir.path() + "/PF0000146.zip";
    writeCraftedZip(zip, entries);
    QString error;
    ASSERT_TRUE(extractZipConfined(zip, target, ArchiveKind::CorrectionPackage, error, true)) << error.toStdString();
    for (const CraftedEntry &entry : entries)
        EXPECT_EQ(readFile(target + "/" + entry.name), entry.content) << entry.name.toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file is left";

    // The defect map alone packs beyond the ratio and stays below the bytes where it counts.
    writeCraftedZip(zip, {{"defect_1300x1800.dft", defect}});
    ASSERT_LT(QFileInfo(zip).size() * 100, defect.size());
    EXPECT_TRUE(extractZipConfined(zip, target, ArchiveKind::CorrectionPackage, error, true)) << error.toStdString();
}

// A disk that takes an entry's first bytes but not its last ones, which wait in the file's buffer
// until it is closed: the unpacking fails with the system's reason and leaves the folder as it was.
TEST(ConfinedZipLimits, EntryTheDiskCannotTakeWholeFailsTheUnpacking)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/Default";
    writeFile(target + "/gain_1300x1800.gn", "old gain");
    const QString zip = dir.path() + "/p.zip";
    writeCraftedZip(zip, {{"gain_1300x1800.gn", noisyBytes(65536 + 5000, 3)}});
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The first 64 KiB are written at once, the rest stays buffered; the limit lies between.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536 + 1000, 65536 + 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString error;
        const bool ok = extractZipConfined(zip, target, ArchiveKind::CorrectionPackage, error, true);
        ::_exit(!ok && error.endsWith(": File too large") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(target + "/gain_1300x1800.gn"), "old gain");
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"gain_1300x1800.gn"});
}

}  // namespace
