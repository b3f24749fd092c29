#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QElapsedTimer>

#include "Sidebar.h"
#include "TestFixtures.h"
#include "UserNotice.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// A per-user settings folder of its own and the client folder as working folder.
struct NoticeEnvironment {
    QTemporaryDir config;
    QString previousFolder = QDir::currentPath();
    NoticeEnvironment(const QString &workingFolder)
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        setNoticeNoPrompt(false);
        QDir::setCurrent(workingFolder);
    }
    ~NoticeEnvironment() { QDir::setCurrent(previousFolder); }
};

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
        EXPECT_GE(openedAt.first(), 480);
        EXPECT_FALSE(boxShownChecked.first());
        EXPECT_TRUE(noticeNoPrompt());
    }
    // With "NoPrompt" set it does not open by itself; the legend's button still opens it,
    // showing the box checked, and unchecking it prompts again at the next start.
    ParameSettingSidebar again(nullptr, {9});
    QTest::qWait(1000);
    EXPECT_EQ(openedAt.size(), 1);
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
    EXPECT_EQ(dialog.textEdit()->toPlainText(), "Bold notice");
}
