// Settings stored through the settings class on a disk of the test's own (a small tmpfs in a
// private mount namespace) that is full or read-only: the store says it did not store, with the
// system's reason, every file stays byte for byte (no file where there was none, nothing left
// beside it), a later reader of this process reads what the disk holds, and once the disk takes
// it again the same store stores.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <sys/mount.h>

#include <quillon/testing/TestSupport.h>

#include "quillon/platform/qt/StoredSettings.h"

namespace {

namespace qp = quillon::platform;
using namespace quillon::testing;

bool remount(const QString &folder, bool readOnly)
{
    return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                   MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
}

}  // namespace

TEST(StoredSettings, AStoreTheDiskDoesNotTakeSaysWhyAndLeavesTheFile)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const QString disk = QDir::currentPath() + "/disk";
    const SmallDisk tmpfs(disk, 256 * 1024);
    ASSERT_TRUE(tmpfs.mounted()) << "tmpfs";
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, disk + "/config");

    struct Target {
        const char *name;
        qp::SettingsOpener open;
        QByteArray old;  // the file before, "" for none
        QVariant oldThreshold;
    };
    const QString ini = disk + "/Config/tool.ini";
    const Target targets[] = {
        {"INI file with other keys", [&] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); },
         "[Image]\nthreshold=40\n\n[Other]\nkeep=1\n", "40"},
        {"INI file not there yet",
         [&] { return std::make_unique<QSettings>(disk + "/Config/new/tool.ini", QSettings::IniFormat); }, "",
         QVariant()},
        {"per-user settings", [] { return std::make_unique<QSettings>("Tessaly", "Notice"); },
         "[General]\nNoPrompt=false\n\n[Image]\nthreshold=7\n", "7"},
    };
    const struct {
        const char *name;
        std::function<bool()> refuse, take;
        const char *reason;
    } disks[] = {
        {"full", [&] { return fillDisk(disk + "/filler"); }, [&] { return QFile::remove(disk + "/filler"); },
         "No space left on device"},
        {"read-only", [&] { return remount(disk, true); }, [&] { return remount(disk, false); },
         "Read-only file system"},
    };
    const QVector<qp::SettingValue> values{{"Image/threshold", 75}, {"Image/mode", "AC"}};
    for (const auto &d : disks) {
        for (const Target &t : targets) {
            SCOPED_TRACE(std::string(d.name) + ", " + t.name);
            const QString file = t.open()->fileName();
            if (!t.old.isEmpty()) {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(t.old) == t.old.size());
            }
            t.open()->value("Image/threshold");  // a reader of this process has the file in hand
            const auto before = filesBelow(disk);
            ASSERT_TRUE(d.refuse());

            QString reason;
            EXPECT_FALSE(qp::storeSettings(t.open, values, &reason));
            EXPECT_EQ(reason, d.reason);
            EXPECT_EQ(filesBelow(disk), before) << "every file as it was, nothing left of the store";
            EXPECT_EQ(t.open()->value("Image/threshold"), t.oldThreshold) << "what the disk holds";

            ASSERT_TRUE(d.take());
            EXPECT_TRUE(qp::storeSettings(t.open, values, &reason)) << reason.toStdString();
            EXPECT_TRUE(reason.isEmpty());
            EXPECT_EQ(t.open()->value("Image/threshold").toInt(), 75);
            QSettings fromDisk(file, QSettings::IniFormat);
            EXPECT_EQ(fromDisk.value("Image/mode").toString(), "AC");
            if (!t.old.isEmpty()) {
                const bool other = t.old.contains("keep");
                EXPECT_EQ(fromDisk.value(other ? "Other/keep" : "NoPrompt").toString(), other ? "1" : "false");
            }
            ASSERT_TRUE(QFile::remove(file));
        }
    }

    // A folder in the file's place is named as such.
    ASSERT_TRUE(QDir().mkpath(disk + "/Config/folder.ini"));
    QString reason;
    EXPECT_FALSE(qp::storeIniSettings(disk + "/Config/folder.ini", values, &reason));
    EXPECT_EQ(reason, "Is a directory");
}
