/*
 * Tests how an update zip is unpacked and installed over the client folder, and how the updater's
 * dialog box behaves. Archives are made with writeZip and handed to extractUpdateArchive or
 * installUpdateArchive; the install tests then compare whole folders through snapshot. The refusal
 * tests look at the disk as well as the result, since a refused archive must not change the client
 * or write outside it.
 */
#include "UpdateArchive.h"
#include "UpdatingDialog.h"
#include "ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened reads as empty, so an absent file and an empty one look alike
    // here.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// Every file below folder with its content, as "relative=content" lines.
QStringList snapshot(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        lines << QDir(folder).relativeFilePath(path) + "=" + (it.fileInfo().isDir() ? QByteArray("<dir>") : readFile(path));
    }
    // Iteration order is up to the file system; sorting makes two snapshots comparable. As '/'
    // sorts before '=', "keep/user.dat=mine" comes ahead of "keep=<dir>".
    lines.sort();
    return lines;
}

}  // namespace

TEST(UpdateArchive, UnpacksFilesFoldersAndModes)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("u.zip");
    // Backslashes count as separators: "lib\win.dll" must land in lib/win.dll. The entry with mode
    // 0755 must come out executable, and the folder entry must be created though nothing lies in
    // it.
    writeZip(zip, {{"plugin.json", "{\"version\":\"2\"}"},
                   {"empty/", ""},
                   {"models/deep/net.bin", "weights"},
                   {"Brevant", "program", 0755},
                   {"lib\\win.dll", "backslashes"}});
    QString error;
    ASSERT_TRUE(extractUpdateArchive(zip, dir.filePath("client"), error)) << error.toStdString();
    EXPECT_EQ(readFile(dir.filePath("client/plugin.json")), "{\"version\":\"2\"}");
    EXPECT_TRUE(QFileInfo(dir.filePath("client/empty")).isDir());
    EXPECT_EQ(readFile(dir.filePath("client/models/deep/net.bin")), "weights");
    EXPECT_EQ(readFile(dir.filePath("client/lib/win.dll")), "backslashes");
    EXPECT_TRUE(QFileInfo(dir.filePath("client/Brevant")).isExecutable());
}

TEST(UpdateArchive, RefusesEntriesOutsideTheFolder)
{
    // The names climb out with either slash, start at a root or a drive, or resolve to the folder
    // itself as "a/.." does. "a/../../x" goes down one level and up two.
    for (const char *name : {"../x", "a/../../x", "/abs/x", "..\\x", "C:/x", "a/..", ".."}) {
        QTemporaryDir dir;
        const QString zip = dir.filePath("u.zip");
        // The good entry comes first: an unpacker that checked entry by entry would have written
        // it already.
        writeZip(zip, {{"good.txt", "fine"}, {name, "evil"}});
        QString error;
        EXPECT_FALSE(extractUpdateArchive(zip, dir.filePath("client"), error)) << name;
        EXPECT_EQ(error, QString("Refused an unsafe path in the update zip file: ") + name);
        EXPECT_FALSE(QFile::exists(dir.filePath("client/good.txt"))) << "nothing is written before refusing";
        EXPECT_FALSE(QFile::exists(dir.filePath("x")));
    }
}

TEST(UpdateArchive, RefusesWritingThroughALinkedFolder)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("outside"));
    QDir().mkpath(dir.filePath("client"));
    // The entry name is plain and passes a check of its text alone; only looking at the folder on
    // disk shows that lib leads outside.
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("client/lib")));
    const QString zip = dir.filePath("u.zip");
    writeZip(zip, {{"lib/evil.so", "evil"}});
    QString error;
    EXPECT_FALSE(extractUpdateArchive(zip, dir.filePath("client"), error));
    EXPECT_FALSE(QFile::exists(dir.filePath("outside/evil.so")));
}

TEST(UpdateArchive, ArchiveFileErrors)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(extractUpdateArchive(dir.filePath("absent.zip"), dir.filePath("client"), error));
    EXPECT_EQ(error, "Failed to open the update zip file.");
    // An existing file that is no archive gets another message than an absent one.
    writeFile(dir.filePath("bad.zip"), "PK\x03\x04 not really");
    EXPECT_FALSE(extractUpdateArchive(dir.filePath("bad.zip"), dir.filePath("client"), error));
    EXPECT_EQ(error, "Failed to decompress the update zip file.");
}

TEST(UpdateArchive, InstallOverlaysTheClientAndSwapsOnlyAfterSuccess)
{
    QTemporaryDir dir;
    const QString client = dir.filePath("AIrelease");
    writeFile(client + "/plugin.json", "{\"version\":\"1\"}");
    writeFile(client + "/keep/user.dat", "mine");
    const QStringList before = snapshot(client);

    // Counts the calls of the callback that stops the client. It must stay 0 until an archive has
    // unpacked and its version fits, as a refused update must not end a running client.
    int stops = 0;
    const QString bad = dir.filePath("bad.zip");
    writeZip(bad, {{"plugin.json", "{\"version\":\"2\"}"}, {"../escape", "x"}});
    QString error;
    EXPECT_FALSE(installUpdateArchive(bad, client, "2", error, [&stops] { ++stops; }));
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(snapshot(client), before);
    // A staging folder left beside the client would show up in this listing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"AIrelease"});

    // An archive of another version than the one offered is not swapped in.
    const QString other = dir.filePath("other.zip");
    writeZip(other, {{"plugin.json", "{\"version\":\"3\"}"}, {"new/model.bin", "m"}});
    EXPECT_FALSE(installUpdateArchive(other, client, "2", error, [&stops] { ++stops; }));
    EXPECT_EQ(error, "The update zip file holds version 3, not the offered 2. ");
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(snapshot(client), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"AIrelease"});

    const QString good = dir.filePath("good.zip");
    writeZip(good, {{"plugin.json", "{\"version\":\"2\"}"}, {"new/model.bin", "m"}});
    ASSERT_TRUE(installUpdateArchive(good, client, "2", error, [&stops] { ++stops; })) << error.toStdString();
    EXPECT_EQ(stops, 1);
    // The update is laid over the old content: keep/user.dat is not in the archive and survives,
    // while plugin.json is replaced.
    EXPECT_EQ(snapshot(client), (QStringList{"keep/user.dat=mine", "keep=<dir>", "new/model.bin=m", "new=<dir>",
                                             "plugin.json={\"version\":\"2\"}"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"AIrelease"});
}

TEST(UpdateArchive, LinkedClientFolderIsUpdatedWhereItLiesAndNoLinkIsFollowedWhenCleaning)
{
    QTemporaryDir dir;
    // The client path will be a link to store/client, so staging belongs beside the real folder,
    // at store/client.update, and the link itself must stay.
    const QString real = dir.filePath("store/client");
    writeFile(real + "/plugin.json", "{\"version\":\"1\"}");
    writeFile(real + "/keep.dat", "mine");
    const QString client = dir.filePath("AIrelease");
    ASSERT_TRUE(QFile::link(real, client));
    // A link where the staging folder goes must be removed, not emptied through.
    writeFile(dir.filePath("victim/file.txt"), "precious");
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), real + ".update"));

    const QString good = dir.filePath("good.zip");
    writeZip(good, {{"plugin.json", "{\"version\":\"2\"}"}, {"new/model.bin", "m"}});
    QString error;
    // A null callback is allowed when there is nothing to stop.
    ASSERT_TRUE(installUpdateArchive(good, client, "2", error, nullptr)) << error.toStdString();

    EXPECT_TRUE(QFileInfo(client).isSymLink());
    EXPECT_EQ(QFileInfo(client).symLinkTarget(), real);
    const QStringList updated{"keep.dat=mine", "new/model.bin=m", "new=<dir>", "plugin.json={\"version\":\"2\"}"};
    EXPECT_EQ(snapshot(real), updated);
    EXPECT_EQ(snapshot(client), updated);
    // QDir::System also lists broken links, so a leftover link to a removed folder would be seen.
    EXPECT_EQ(QDir(dir.filePath("store")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"client"});
    EXPECT_EQ(readFile(dir.filePath("victim/file.txt")), "precious");
}

TEST(UpdatingDialog, BusyButtonRejectsResultButtonAccepts)
{
    UpdatingDialog busy("checking update...");
    // isHidden is asked here because isVisible is false for every child of a window that is not
    // shown yet.
    EXPECT_TRUE(busy.button()->isHidden());
    busy.setButtonText("cancel");
    EXPECT_FALSE(busy.button()->isHidden());
    busy.show();
    busy.button()->click();
    EXPECT_EQ(busy.result(), QDialog::Rejected);
    EXPECT_FALSE(busy.isVisible());

    UpdatingDialog result("updating...");
    // showResult ends the busy state and turns the button from one that rejects into an "ok" that
    // accepts.
    result.showResult("update failed: x", true);
    EXPECT_FALSE(result.isBusy());
    EXPECT_EQ(result.text(), "update failed: x");
    EXPECT_EQ(result.button()->text(), "ok");
    result.show();
    result.button()->click();
    EXPECT_EQ(result.result(), QDialog::Accepted);
}

// A result of many lines (a failure with the archive's address and the folder to unpack it to)
// makes the box taller, its width kept, so that no line is cut off; a short one keeps 320 x 150.
TEST(UpdatingDialog, ALongResultMakesTheBoxTaller)
{
    const QString longText = "update failed: The update zip file holds version 2.0, not the offered 2.1. you can "
                             "download the update zip manually: http://127.0.0.1:44045/files/client-2.0.zipto "
                             "destination: /home/clinic/Quillon/bin/AIrelease";
    for (const QString &text : {QString("update failed: x"), longText}) {
        UpdatingDialog dialog("updating...");
        dialog.showResult(text, true);
        dialog.show();
        QLabel *label = nullptr;
        for (QLabel *candidate : dialog.findChildren<QLabel *>())
            if (candidate->text() == text)
                label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(dialog.width(), 320);
        // A word-wrapped label needs heightForWidth pixels at its present width; less would cut
        // off lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.toStdString();
        EXPECT_TRUE(dialog.rect().contains(dialog.button()->geometry()));
        if (text == longText) {
            EXPECT_GT(dialog.height(), 150);
        } else {
            EXPECT_EQ(dialog.height(), 150);
        }
    }
}
