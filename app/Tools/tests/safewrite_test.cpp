// Exports that exist under their name only when written whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "Tools/SafeWrite.h"

namespace {
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}
}  // namespace

TEST(SafeWrite, DeviceWriterReplacesTheTargetOnlyWhenWhole)
{
    struct Case {
        const char *name;
        std::function<void(const QString &folder)> before;
        QString target;  // inside the folder
        bool writerSucceeds;
        bool ok;
        QByteArray expected;  // content under the name afterwards
        QStringList after;    // folder entries afterwards
    };
    const QVector<Case> cases = {
        {"new file", [](const QString &) {}, "report.pdf", true, true, "new", {"report.pdf"}},
        {"existing file", [](const QString &d) { put(d + "/report.pdf", "old"); }, "report.pdf", true, true, "new",
         {"report.pdf"}},
        {"failed writer", [](const QString &d) { put(d + "/report.pdf", "old"); }, "report.pdf", false, false, "old",
         {"report.pdf"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.before(dir.path());
        const QString target = dir.path() + "/" + c.target;
        QString error;
        const bool ok = SafeWrite::toDevice(
            target,
            [&](QIODevice &out, QString *reason) {
                out.write("ne");
                out.write("w");
                if (!c.writerSucceeds)
                    *reason = "the painter failed";
                return c.writerSucceeds;
            },
            &error);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(error, c.ok ? QString() : QString("the painter failed"));
        EXPECT_EQ(contentOf(target), c.expected);
        EXPECT_EQ(entries(dir.path()), c.after);
    }
    // A link stays a link to the file written, and a replaced file keeps its permissions.
    QTemporaryDir dir;
    put(dir.path() + "/real.pdf", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + "/real.pdf").constData(), 0640), 0);
    QFile::link(dir.path() + "/real.pdf", dir.path() + "/link.pdf");
    ASSERT_TRUE(SafeWrite::toDevice(dir.path() + "/link.pdf", [](QIODevice &out, QString *) {
        return out.write("new") == 3;
    }));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.path() + "/link.pdf")));
    EXPECT_EQ(modeOf(dir.path() + "/real.pdf") & 07777, 0640u);
    EXPECT_EQ(contentOf(dir.path() + "/real.pdf"), "new");
}

// Bytes and copies take the same road: the target whole or as it was, a device written in place,
// a folder refused with the program's words, a missing source leaving nothing.
TEST(SafeWrite, BytesAndCopiesAreWholeOrNotThere)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/scan.png";
    put(target, "old");
    ASSERT_TRUE(SafeWrite::bytes(target, "picture"));
    EXPECT_EQ(contentOf(target), "picture");
    ASSERT_TRUE(SafeWrite::copy(target, dir.path() + "/copy.png"));
    EXPECT_EQ(contentOf(dir.path() + "/copy.png"), "picture");

    QString error;
    EXPECT_FALSE(SafeWrite::copy(dir.path() + "/missing.png", target, &error));
    EXPECT_TRUE(error.contains("No such file")) << error.toStdString();
    EXPECT_EQ(contentOf(target), "picture");

    // A device is written in place and stays a device.
    ASSERT_TRUE(SafeWrite::bytes("/dev/null", "picture"));
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    const struct {
        QString target, reason;
    } refused[] = {
        {dir.path(), dir.path() + " is a folder"},
        {dir.path() + "/none/x.png", "The folder " + dir.path() + "/none does not exist"},
        {"", "No file name was given"},
    };
    for (const auto &c : refused) {
        EXPECT_FALSE(SafeWrite::bytes(c.target, "picture", &error));
        EXPECT_EQ(error, c.reason);
    }
    EXPECT_EQ(entries(dir.path()), QStringList({"copy.png", "scan.png"}));
}

TEST(SafeWrite, FileNamePartsLoseWhatCannotStandInAName)
{
    const struct {
        QString in, out;
    } cases[] = {
        {"Ann O/Brien", "Ann O_Brien"},
        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {QString("tab\there"), "tab_here"},
        {QString::fromUtf8("李伟 Lee"), QString::fromUtf8("李伟 Lee")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeWrite::fileNamePart(c.in), c.out) << c.in.toStdString();
}

// Cut to a number of bytes of the file-name encoding, whole characters only.
TEST(SafeWrite, FileNamePartsAreCutAtACharacterBoundary)
{
    const QString han(200, QChar(0x6C49));                                   // 3 bytes each
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10);  // 4 bytes, two halves
    const QString accented = QString::fromUtf8("e\xCC\x81").repeated(10);     // a letter and a mark
    const struct {
        QString in;
        int maxBytes;
        QString out;
    } cases[] = {
        {han, 255, han.left(85)},     {han, 254, han.left(84)},     {han, -1, han},
        {emoji, 10, emoji.left(4)},   {accented, 8, accented.left(4)}, {"a/b", 2, "a_"},
        {"abc", 0, ""},
    };
    for (const auto &c : cases) {
        const QString out = SafeWrite::fileNamePart(c.in, c.maxBytes);
        EXPECT_EQ(out, c.out) << c.in.toStdString() << " " << c.maxBytes;
        if (c.maxBytes >= 0) {
            EXPECT_LE(QFile::encodeName(out).size(), c.maxBytes);
        }
    }
    EXPECT_EQ(SafeWrite::boundedFileName(han, "_20240506102030.pdf"), han.left(78) + "_20240506102030.pdf");
    EXPECT_EQ(SafeWrite::boundedFileName(han, "_20240506102030", 16), han.left(74) + "_20240506102030");
}

// A target whose name is as long as a name may be is written: the temporary file beside it has
// a name that fits.
TEST(SafeWrite, TargetsWithTheLongestNamesAreWritten)
{
    QTemporaryDir dir;
    const QString longest = dir.path() + "/" + QString(255 - 4, QChar('n')) + ".pdf";
    QString error;
    EXPECT_TRUE(SafeWrite::toDevice(longest, [](QIODevice &out, QString *) { return out.write("new") == 3; }, &error))
        << error.toStdString();
    EXPECT_EQ(contentOf(longest), "new");
    const QString han = dir.path() + "/" + QString(83, QChar(0x6C49)) + ".png";  // 253 bytes
    EXPECT_TRUE(SafeWrite::bytes(han, "picture", &error)) << error.toStdString();
    EXPECT_EQ(contentOf(han), "picture");
    EXPECT_EQ(entries(dir.path()).size(), 2);
}
