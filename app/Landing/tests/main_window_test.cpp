// The main window's edition-dependent parts, its close question and the end from the login.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QSettings>
#include <QToolButton>

#include "Patient/PatientInterface.h"
#include "Setting/XRaySource.h"
#include "ShellFixture.h"

class MainWindow : public ShellFixture {
protected:
    void setEdition(const QString &edition)
    {
        QSettings oem(Global::dataPath("/Config/HVKOEM.ini"), QSettings::IniFormat);
        oem.setValue("Logo/logo", edition);
        oem.sync();
    }
    QStringList helpEntries() const
    {
        QStringList texts;
        for (QAction *a : main_->helpMenu()->actions())
            texts << a->text();
        return texts;
    }
};

TEST_F(MainWindow, HelpMenuAndLanguagesFollowTheEdition)
{
    addDoctor("Admin", "pw", 1);
    setEdition("2");
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    EXPECT_EQ(helpEntries(), QStringList{"About Moxen"});
    EXPECT_EQ(Global::languageList().size(), 11);
    EXPECT_FALSE(Global::languageList().contains("CH"));
    delete main_;
    main_ = nullptr;

    setEdition("0");
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    EXPECT_EQ(helpEntries(), (QStringList{"QuillonManual", "Quillon App Manual", "Kovo Manual", "Common Problem",
                                          "Privacy Policy", "About Ostra", "About Quillon"}));
    EXPECT_EQ(Global::languageList().first(), "CH");
    EXPECT_EQ(Global::securityQuestions().size(), 7);
}

TEST(MainWindowRules, HelpDocumentPaths)
{
    Global::setDataRoot("/opt/q");
    EXPECT_EQ(MainInterface::helpDocumentPath("UserManual", "1", "CH"), "/opt/q/Documents/ZD_UserManual_EN.chm");
    EXPECT_EQ(MainInterface::helpDocumentPath("UserManual", "0", "CH"), "/opt/q/Documents/VH_UserManual_CH.chm");
    EXPECT_EQ(MainInterface::helpDocumentPath("App", "1", "EN"), "/opt/q/Documents/VH_App_EN.chm");
    Global::setDataRoot(QString());
    EXPECT_EQ(MainInterface::helpDocumentPath("Kovo", "0", "EN"), "Documents/VH_Kovo_EN.chm");
}

TEST_F(MainWindow, CloseAsksWithTheUnsavedImageCount)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    bool idle = true;
    int unsaved = 0;
    QObject::connect(main_, &MainInterface::SendExitApp, [&](bool &i, int &n) {
        i = idle;
        n = unsaved;
    });
    auto *close = child<QPushButton>(main_, "pushButton_close");
    answer_ = QMessageBox::No;
    for (const auto &c : QList<QPair<bool, int>>{{true, 0}, {false, 0}, {true, 3}, {true, 1}}) {
        idle = c.first;
        unsaved = c.second;
        close->click();
    }
    EXPECT_EQ(boxes_, (QStringList{"Close Software|Are you sure you want to exit?",
                                   "Close Software|Image acquisition in progress,Are you sure you want to exit?",
                                   "Close Software|3 images are not saved. Do you want to discard them and exit?",
                                   "Close Software|1 images are not saved. Do you want to discard it and exit?"}));
    EXPECT_TRUE(stops_.isEmpty());
    answer_ = QMessageBox::Yes;
    close->click();
    EXPECT_EQ(stops_, QList<int>{0});
}

TEST_F(MainWindow, ClosingTheLoginDialogEndsTheProgramWithoutPages)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    child<QToolButton>(main_->landing(), "toolButton_close")->click();
    EXPECT_EQ(stops_, QList<int>{0});
    EXPECT_FALSE(main_->initialised());
    EXPECT_EQ(main_->patientInterface(), nullptr);
}

TEST_F(MainWindow, FirstUseOpensNoEmptyWindowAfterLogin)
{
    SettingStore().UpdateFirstUseSetting("0");
    addDoctor("Admin", "pw", 1);
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&opened] {
        if (auto *dialog = qobject_cast<XRaySource *>(QApplication::activeModalWidget())) {
            opened = true;
            dialog->reject();
        }
    });
    watch.start(10);
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    // The first-use timer has run; the X-ray source dialog has no form yet, so nothing blocks
    // the main window and the question stays open for a later login.
    QTest::qWait(300);
    EXPECT_FALSE(opened);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(SettingStore().GetFirstUseSetting(), "0");
}
