/*
 * Checks the user notice dialog: when it opens by itself, which disclaimer text it shows and how
 * its "no prompt" box is stored. The dialog and the message boxes run modally, so a click that
 * opens one does not return until it is closed; timers started beforehand fire inside that nested
 * event loop, record what they see and press the buttons. A throwaway settings folder and the
 * client folder as working folder must be in place before a dialog or side bar is built.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include "Sidebar.h"
#include "TestFixtures.h"
#include "UserNotice.h"
#include "quillon/testing/ProgramWait.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// A per-user settings folder of its own and the client folder as working folder.
struct NoticeEnvironment {
    QTemporaryDir config;
    // Read by the member initialiser, so before the constructor body changes the working folder;
    // the destructor goes back to it.
    QString previousFolder = QDir::currentPath();
    NoticeEnvironment(const QString &workingFolder)
    {
        // The variable has to point at the temporary folder before the setting is written in the
        // next step, otherwise the write would go to the settings folder in use until then.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        setNoticeNoPrompt(false);
        QDir::setCurrent(workingFolder);
    }
    ~NoticeEnvironment() { QDir::setCurrent(previousFolder); }
};

// Finds the dialog among the top-level windows, since the side bar opens it without handing the
// test a pointer. A dialog that exists but is hidden does not count; the result is null while none
// is open.
UserNoticeDialog *openNotice()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<UserNoticeDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

}  // namespace

TEST(Notice, OpensHalfASecondAfterTheLegendUnlessNoPrompt)
{
    ClientFolder folder("en_us");
    NoticeEnvironment environment(folder.path());
    // The notice runs modally; a poll inside its event loop looks at it and answers it.
    QElapsedTimer clock;
    QList<qint64> openedAt;
    QList<bool> boxShownChecked;
    bool checkBox = true;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        UserNoticeDialog *dialog = openNotice();
        if (!dialog)
            return;
        // One pass records one opening, because the close button is pressed in the same pass; the
        // box is read before the click that flips it.
        openedAt.append(clock.elapsed());
        boxShownChecked.append(dialog->noPromptBox()->isChecked());
        EXPECT_TRUE(dialog->textEdit()->toPlainText().startsWith("The analysis shown by this program"));
        if (checkBox)
            dialog->noPromptBox()->click();
        dialog->closeButton()->click();
    });
    poll.start();
    {
        clock.start();
        ParameSettingSidebar bar(nullptr, {9});
        ASSERT_TRUE(waitUntil([&] { return !openedAt.isEmpty(); }, 3s));
        EXPECT_GE(openedAt.first(), quillon::testing::coarseTimerEarliestMs(500));  // the delay is a coarse Qt timer
        EXPECT_FALSE(boxShownChecked.first());
        EXPECT_TRUE(noticeNoPrompt());
    }
    // With "NoPrompt" set it does not open by itself; the legend's button still opens it,
    // showing the box checked, and unchecking it prompts again at the next start.
    ParameSettingSidebar again(nullptr, {9});
    // Twice the half-second delay, long enough for a notice that ignored the setting to show up in
    // the count.
    QTest::qWait(1000);
    EXPECT_EQ(openedAt.size(), 1);
    // The click returns after the poll has closed the dialog, so the second entry is there without
    // waiting. The poll also clicked the box, from checked to unchecked, which is why the setting
    // reads false again.
    again.bottomWidget()->noteButton()->click();
    ASSERT_EQ(openedAt.size(), 2);
    EXPECT_TRUE(boxShownChecked.last());
    EXPECT_FALSE(noticeNoPrompt());

    checkBox = false;
    ParameSettingSidebar third(nullptr, {9});
    ASSERT_TRUE(waitUntil([&] { return openedAt.size() == 3; }, 3s));
    EXPECT_FALSE(noticeNoPrompt());
}

TEST(Notice, DisclaimerFileByLanguage)
{
    struct Case {
        const char *language;
        bool withFiles;
        const char *start;
    } cases[] = {{"en_us", true, "The analysis shown"},
                 {"EN", true, "The analysis shown"},
                 {"zh_cn", true, "本程序显示的分析结果"},
                 {"en_us", false, "Error"}};
    for (const Case &c : cases) {
        ClientFolder folder(c.language, c.withFiles);
        NoticeEnvironment environment(folder.path());
        UserNoticeDialog dialog(nullptr);
        EXPECT_TRUE(dialog.textEdit()->toPlainText().startsWith(QString::fromUtf8(c.start))) << c.language;
        if (!c.withFiles) {
            EXPECT_EQ(dialog.textEdit()->toPlainText(), "Error");
        }
    }
}

TEST(Notice, HtmlDisclaimerIsShownFormatted)
{
    ClientFolder folder("en_us", false);
    NoticeEnvironment environment(folder.path());
    QDir().mkpath(folder.path() + "/translation");
    QFile file(folder.path() + "/translation/disclaimer_us.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><b>Bold</b> notice</body></html>");
    file.close();
    UserNoticeDialog dialog(nullptr);
    // The missing tags show that the file was taken as HTML; shown literally, they would still be
    // in the text.
    EXPECT_EQ(dialog.textEdit()->toPlainText(), "Bold notice");
}

// "No prompt" on a full disk (a small tmpfs over the per-user settings folder, in a private mount
// namespace): the user is told once, in the client's language, with the system's reason; the box
// shows the stored value and the file stays; with room the click is stored.
TEST(Notice, ANoPromptTheDiskDoesNotTakeIsToldOnceAndTheBoxShowsTheStoredValue)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const QString file = QSettings("Tessaly", "ZI_Davuvivid").fileName();
    const QString folder = QFileInfo(file).path();
    const SmallDisk tmpfs(folder, 64 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    const struct {
        const char *language;
        QString told;
    } cases[] = {
        {"en_us", "User Agreement|The setting could not be saved: No space left on device"},
        {"zh_cn", QString::fromUtf8("用户须知|设置无法保存：No space left on device")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        ClientFolder client(c.language);
        QDir::setCurrent(client.path());
        // Written while there is still room, so the file has a known content before the disk is
        // filled; it also undoes the true that the previous language's round stored last.
        ASSERT_TRUE(setNoticeNoPrompt(false));
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray before = stored.readAll();
        stored.close();
        ASSERT_TRUE(fillDisk(folder + "/filler"));

        QStringList told;
        QTimer answer;
        answer.setInterval(10);
        // Notes title and text and presses the first button, without which the click on the box
        // below would not return. A second message would add a second entry to the list.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                told << box->windowTitle() + "|" + box->text();
                box->buttons().value(0)->click();
            }
        });
        answer.start();
        UserNoticeDialog dialog(nullptr);
        ASSERT_FALSE(dialog.noPromptBox()->isChecked());
        dialog.noPromptBox()->click();
        EXPECT_EQ(told, QStringList{c.told});
        EXPECT_FALSE(dialog.noPromptBox()->isChecked());
        EXPECT_FALSE(noticeNoPrompt());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), before);
        stored.close();

        ASSERT_TRUE(QFile::remove(folder + "/filler"));
        told.clear();
        dialog.noPromptBox()->click();
        EXPECT_TRUE(told.isEmpty());
        EXPECT_TRUE(dialog.noPromptBox()->isChecked());
        EXPECT_TRUE(noticeNoPrompt());
    }
}
