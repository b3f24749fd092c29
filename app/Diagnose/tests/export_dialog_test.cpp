/*
 * Works the export dialog through its child widgets, found by object name, and checks its warnings
 * and the three values SendExportChoice carries: folder, file name and format code. Each test gets
 * its own temporary data root, so an image format stored by one test does not reach the next.
 * Message boxes go to a watcher that records them as "title|text" and answers OK, so no test waits
 * for a user; the directory chooser can be replaced in the same way.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include "Diagnose/Export.h"
#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"
#include <quillon/testing/TestSupport.h>

namespace {

class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes << title + "|" + text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        // Both hooks outlast a dialog and may refer to the fixture or to a test's locals, so they
        // are taken out before another test could call them.
        ShellMessage::setWatcher(nullptr);
        Export::setDirectoryAsker(nullptr);
        Global::setDataRoot(QString());
    }
    template <class T>
    T *child(Export &d, const char *name) { return d.findChild<T *>(name); }
    QString formatFile() const { return root_.path() + "/Config/HVKImageFormat.ini"; }

    QTemporaryDir root_;
    QStringList boxes;
};

TEST_F(ExportDialog, BlankFieldsWarnAndStayOpen)
{
    struct Case {
        const char *folder, *name, *warning;
    };
    const Case cases[] = {{"   ", "x", "Tips|Please enter the export path"},
                          {"/tmp/out", "  ", "Tips|Please enter the file name"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        Export dialog("/start", "Hua Li_20260101000000");
        dialog.show();
        QSignalSpy choice(&dialog, &Export::SendExportChoice);
        child<QLineEdit>(dialog, "lintEdit_export_path")->setText(c.folder);
        child<QLineEdit>(dialog, "lintEdit_fullname")->setText(c.name);
        child<QToolButton>(dialog, "toolButton_ok")->click();
        EXPECT_EQ(boxes.takeLast(), c.warning);
        EXPECT_EQ(choice.count(), 0);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.windowTitle(), "Images Export");
        // The warning also empties the blank field: the spaces typed into it are gone afterwards.
        const char *blank = QString(c.folder).trimmed().isEmpty() ? "lintEdit_export_path" : "lintEdit_fullname";
        EXPECT_EQ(child<QLineEdit>(dialog, blank)->text(), "");
    }
}

TEST_F(ExportDialog, DicomIsSentAndStoredAsDcmAndShownAsDicom)
{
    SettingStore().UpdateImageFormatSetting("PNG");
    {
        Export dialog(" /out ", " Hua Li_20260101000000 ");
        EXPECT_EQ(child<QComboBox>(dialog, "comboBox_format")->currentText(), "PNG");
        QSignalSpy choice(&dialog, &Export::SendExportChoice);
        child<QLineEdit>(dialog, "lintEdit_fullname")->setText(" teeth ");
        child<QComboBox>(dialog, "comboBox_format")->setCurrentText("DICOM");
        child<QToolButton>(dialog, "toolButton_ok")->click();
        ASSERT_EQ(choice.count(), 1);
        // The folder is the trimmed path joined with the trimmed second constructor argument; the
        // name typed later changes only the second value.
        EXPECT_EQ(choice.at(0).at(0).toString(), "/out/Hua Li_20260101000000");
        EXPECT_EQ(choice.at(0).at(1).toString(), "teeth");
        EXPECT_EQ(choice.at(0).at(2).toString(), "DCM");
    }
    EXPECT_EQ(SettingStore().GetImageFormatSetting(), "DCM");
    // The setting holds "DCM" while the list shows "DICOM", so a new dialog has to turn the stored
    // code back into the shown name.
    Export next("/out", "n");
    EXPECT_EQ(child<QComboBox>(next, "comboBox_format")->currentText(), "DICOM");
}

TEST_F(ExportDialog, UnchangedFormatWritesNoSetting)
{
    SettingStore().UpdateImageFormatSetting("JPG");
    Export dialog("/out", "n");
    // A write still waiting would put the file back after the removal and fail the last check.
    ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // on disk, then removed by hand
    ASSERT_TRUE(QFile::remove(formatFile()));
    QSignalSpy choice(&dialog, &Export::SendExportChoice);
    child<QToolButton>(dialog, "toolButton_ok")->click();
    ASSERT_EQ(choice.count(), 1);
    EXPECT_EQ(choice.at(0).at(2).toString(), "JPG");
    EXPECT_FALSE(QFile::exists(formatFile()));
}

TEST_F(ExportDialog, DirectoryChooserSetsTheFolderUnlessCancelled)
{
    // Null stands for a cancelled chooser. The asker holds it by reference, so the value set
    // further down answers the second click.
    QString answer;
    QString startedAt;
    Export::setDirectoryAsker([&](QWidget *, const QString &, const QString &start) {
        startedAt = start;
        return answer;
    });
    Export dialog(" /first ", "n");
    auto *folder = child<QLineEdit>(dialog, "lintEdit_export_path");
    child<QPushButton>(dialog, "pushButton_export_path")->click();
    EXPECT_EQ(startedAt, "/first");
    EXPECT_EQ(folder->text(), "/first");
    answer = "/chosen/here";
    child<QPushButton>(dialog, "pushButton_export_path")->click();
    EXPECT_EQ(folder->text(), "/chosen/here");
}

}  // namespace
