// The settings store's writers on a full disk (a small tmpfs in a private mount namespace): each
// hands its content to the file's writer, which tells it did not store, with the system's reason,
// leaves every file byte for byte as it was (no empty file where there was none, nothing of its own
// left); later readers of this process read what the disk holds, and once there is room the same
// call stores.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <quillon/testing/TestSupport.h>

#include "Landing/ShellMessage.h"
#include "Landing/UserMemory.h"
#include "Setting/SettingSave.h"
#include "SettingTestSupport.h"

using namespace quillon::testing;

class SettingStoreDisk : public SettingStoreTest {};

TEST_F(SettingStoreDisk, AWriteTheDiskDoesNotTakeSaysWhyAndLeavesTheFiles)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    ASSERT_TRUE(mountSmallDisk(root, 256 * 1024)) << "tmpfs";
    st.GetApertureSetting();        // "HVKSetting.ini" with its defaults
    st.GetDICOMStorageSetting();    // "RERAZORU.ini", whose setters are guarded
    st.GetMeasurementFactorSetting();
    st.UpdateSerialNumberList({{"A1", 3}});
    ASSERT_TRUE(UserMemory::write({{"g1", "1", "0", "Admin", "1"}}));

    struct Writer {
        const char *name;
        std::function<bool()> write;  // what the store says: handed over
        std::function<QString()> read;  // what a reader of this process finds afterwards
        QString old, now;
    };
    const QList<Writer> writers{
        {"plain setter, existing file", [this] { return st.UpdateApertureSetting({"2", "0"}); },
         [this] { return st.GetApertureSetting().join('_'); }, "1_1", "2_0"},
        {"guarded setter", [this] { return st.UpdateDICOMStorageSetting({"2"}); },
         [this] { return st.GetDICOMStorageSetting().join('_'); }, "0", "2"},
        {"float setter", [this] { return st.UpdateMeasurementFactorSetting(0.05f); },
         [this] { return QString::number(st.GetMeasurementFactorSetting()); }, "0.02", "0.05"},
        {"plain setter, no file yet", [this] { return st.UpdateImageSizeSetting("50"); },
         [this] { return QString(exists("Config/HVKImageSize.ini") ? "file" : "none"); }, "none", "file"},
        {"create-then-write setter, no file yet", [this] { return st.UpdateMacAddressSetting("aa:bb"); },
         [this] { return QString(exists("Config/HVKMacAddress.ini") ? "file" : "none"); }, "none", "file"},
        {"default writer of a reader, no file yet",
         [this] {
             st.GetCountrySetting();
             return SettingStore::lastError().isEmpty();
         },
         [this] { return QString(exists("Config/HVKCountrySetting.ini") ? "file" : "none"); }, "none",
         "file"},
        {"serial-number list",
         [this] {
             st.UpdateSerialNumberList({{"A1", 4}, {"B2", 1}});
             return SettingStore::lastError().isEmpty();
         },
         [this] {
             QList<SerialNumberEntry> list;
             st.GetSerialNumberList(list);
             return QString::number(list.size());
         },
         "1", "2"},
        {"remembered logins",
         [] { return UserMemory::write({{"g1", "1", "1", "Admin", "1"}}); },
         [] {
             QList<DocEntry> docs;
             UserMemory::read(docs);
             return docs.value(0).autoLanding;
         },
         "0", "1"},
    };

    EXPECT_EQ(settle(), QStringList());
    // What the user is told, as the program's box tells it.
    QStringList boxes;
    ShellMessage::setWatcher([&boxes](QMessageBox::Icon, const QString &title, const QString &text) {
        boxes << title + "|" + text;
        return QMessageBox::Ok;
    });
    SettingSave::installFailureBox();
    const QString filler = path("filler");
    ASSERT_TRUE(fillDisk(filler));
    const auto before = filesBelow(root);
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(w.write());
        const QStringList failures = settle();
        ASSERT_FALSE(failures.isEmpty()) << "the failure is told";
        for (const QString &failure : failures)
            EXPECT_TRUE(failure.endsWith(": No space left on device")) << failure.toStdString();
        EXPECT_EQ(filesBelow(root), before) << "every file as it was, nothing left of the write";
        EXPECT_EQ(w.read(), w.old);
        settle();  // a reader that writes its defaults again
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes, QStringList{"Tips|The setting could not be saved: No space left on device"})
            << "told once, however often the file was tried";
        boxes.clear();
    }
    ASSERT_TRUE(QFile::remove(filler));
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(w.write());
        EXPECT_EQ(w.read(), w.now);
        EXPECT_EQ(settle(), QStringList());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes, QStringList());
    BackgroundWrite::setFailureHandler(nullptr);
    ShellMessage::setWatcher(nullptr);
}
