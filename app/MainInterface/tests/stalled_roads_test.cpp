// The settings pages, the login and the program's end with the data server stopped (SIGSTOP):
// the GUI thread never waits for it. The event loop's longest pause stays under 200 ms while the
// answers are awaited, the pages fill once the server goes on, and the end is bounded.
#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontComboBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <functional>

#include "LoopGap.h"
#include "PatientPageFixture.h"
#include "Setting/ClinicManagement.h"
#include "Setting/SettingInterface.h"
#include "Setting/StaffManagement.h"
#include "StalledServer.h"

namespace {

int scaled(int ms) { return int(ms * quillon::testing::timeScale()); }

}  // namespace

class StalledRoads : public PatientPage
{
protected:
    // A client of the stand-in for a page of its own.
    Service *pageClient()
    {
        pageClient_ = std::make_unique<Service>(nullptr);
        pageClient_->setServerAddress("127.0.0.1", server_->portText());
        return pageClient_.get();
    }
    std::unique_ptr<Service> pageClient_;
};

// The clinic page (its record and its logo picture) and the staff page ask on a worker: with the
// server stopped the page shows it is loading and takes no typing, the event loop goes on, and
// the page fills once the server goes on.
TEST_F(StalledRoads, SettingsPagesFillWhenTheStalledServerGoesOn)
{
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    Clinic stored;
    stored.id = 3;
    stored.clinicName = "North Practice";
    stored.judge = 1;
    stored.logoFont = QFont().family();
    stored.logo = logo;
    ASSERT_EQ(client_.updateClinic(stored), 1000);
    addDoctor("Nurse", "pw", 0);

    struct Case {
        const char *name;
        std::function<QWidget *(Service *)> make;
        std::function<void(QWidget *)> ask;
        std::function<bool(QWidget *)> loading;
        std::function<void(QWidget *)> filled;
    };
    const Case cases[] = {
        {"clinic", [](Service *s) -> QWidget * { return new ClinicManagement(s); },
         [](QWidget *p) { static_cast<ClinicManagement *>(p)->ReceiveInitClinicManagement(); },
         [](QWidget *p) { return static_cast<ClinicManagement *>(p)->loading(); },
         [this](QWidget *p) {
             EXPECT_EQ(child<QLineEdit>(p, "lineEdit_Name")->text(), "North Practice");
             const QPixmap shown = child<QLabel>(p, "label_Icon")->pixmap(Qt::ReturnByValue);
             ASSERT_FALSE(shown.isNull()) << "the logo picture came";
             const QColor middle = shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2);
             EXPECT_TRUE(middle.red() > 240 && middle.green() < 16 && middle.blue() < 16) << middle.name().toStdString();
         }},
        {"staff", [](Service *s) -> QWidget * { return new StaffManagement(s); },
         [](QWidget *p) { static_cast<StaffManagement *>(p)->refreshStaffList(); },
         [](QWidget *p) { return static_cast<StaffManagement *>(p)->loading(); },
         [](QWidget *p) {
             QStandardItemModel *m = static_cast<StaffManagement *>(p)->model();
             QStringList names;
             for (int r = 0; r < m->rowCount(); ++r)
                 names << m->index(r, 0).data().toString();
             EXPECT_EQ(names, QStringList({"Admin", "Nurse"}));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> page(c.make(pageClient()));
        page->resize(900, 600);
        page->show();
        // Measured once the page is up: its first paint is no wait for the server.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        QCoreApplication::processEvents();
        LoopGap gap;
        {
            StalledServer stalled(server_->pid(), server_->port());
            c.ask(page.get());
            EXPECT_TRUE(c.loading(page.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requestsWaiting() >= 1; }, scaled(10000)))
                << "the ask waits at the stopped server:\n" << stalled.describe().toStdString();
            EXPECT_TRUE(child<QLabel>(page.get(), "loadingLabel")->isVisible()) << "the page shows it is loading";
            QLineEdit *typed = page->findChild<QLineEdit *>();
            ASSERT_NE(typed, nullptr);
            EXPECT_FALSE(typed->isEnabled()) << "nothing typed meanwhile is lost to the answer";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.loading(page.get()); }, scaled(20000)));
        EXPECT_FALSE(child<QLabel>(page.get(), "loadingLabel")->isVisible());
        EXPECT_TRUE(page->findChild<QLineEdit *>()->isEnabled());
        c.filled(page.get());
        EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
        RecordProperty(std::string(c.name) + "LongestLoopGapMs", int(gap.longestMs()));
        EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
            << "; blocked in: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
    }
}

// The program ends while the acquisition page's firmware check waits on the stopped server: the
// main window goes within its bound, without the check's answer.
TEST_F(StalledRoads, TheEndDoesNotWaitForAFirmwareCheckOnTheStalledServer)
{
    start();
    StalledServer stalled(server_->pid(), server_->port());
    page->acquisition()->startCheck_TimerTimeOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requestsWaiting() >= 1; }, scaled(10000)))
        << "the check waits at the stopped server:\n" << stalled.describe().toStdString();
    QElapsedTimer ending;
    ending.start();
    delete main_;
    main_ = nullptr;
    RecordProperty("endMs", int(ending.elapsed()));
    // The check is given a second to end; the stopped server's request would wait 20 s.
    EXPECT_LT(ending.elapsed(), 1000 + scaled(5000)) << "the end waited for the stopped server";
}

// The first login confirms its connection on a worker: with the server stopped the login page
// says the login is under way and goes on taking input; once the server goes on the main window
// comes with its pages.
TEST_F(StalledRoads, TheLoginGoesOnWhileTheStalledServerConfirmsItsConnection)
{
    startMain();
    Landing *landing = main_->landing();
    qint64 stalledGap = 0, stalledWait = 0;
    std::string stalledIn;
    {
        StalledServer stalled(server_->pid(), server_->port());
        LoopGap gap;
        pressLogin("Admin", "pw");
        ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requestsWaiting() >= 1; }, scaled(10000)))
            << "the connection is asked of the stopped server:\n" << stalled.describe().toStdString();
        EXPECT_TRUE(main_->building());
        EXPECT_FALSE(main_->initialised());
        EXPECT_TRUE(landing->isVisible());
        QPushButton *button = child<QPushButton>(landing, "pushButton_landing");
        EXPECT_EQ(button->text(), "Cancel login") << "the login page tells the login is under way";
        auto *remember = child<QCheckBox>(landing, "checkBox_remember");
        const bool was = remember->isChecked();
        remember->click();
        EXPECT_NE(remember->isChecked(), was) << "the login page takes input meanwhile";
        remember->click();
        stalledGap = gap.longestMs();
        stalledWait = gap.longestWaitMs();
        stalledIn = gap.longestWaitIn();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return main_->initialised(); }, scaled(20000)));
    EXPECT_FALSE(main_->building());
    EXPECT_TRUE(main_->isVisible());
    awaitPatientPage();
    StaffManagement *staff = main_->settingInterface()->staffPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !staff->loading(); }, scaled(10000)));
    EXPECT_EQ(staff->model()->rowCount(), 1) << "the login's staff list came";
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    RecordProperty("longestLoopGapMs", int(stalledGap));
    EXPECT_LT(stalledWait, 200) << "the GUI thread waited for the server; blocked in: " << stalledIn;
    EXPECT_LT(stalledGap, LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

// A server that never answers the login's connection: once the client's wait runs out the login
// tells it and the program ends, the event loop going on meanwhile.
TEST_F(StalledRoads, ALoginTheStalledServerNeverAnswersTellsItAndEnds)
{
    SettingStore store;
    store.GetConnectTimesSetting();
    ASSERT_TRUE(store.UpdateConnectTimesSetting(1));
    startMain();
    StalledServer stalled(server_->pid(), server_->port());
    LoopGap gap;
    pressLogin("Admin", "pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stops_.isEmpty(); }, scaled(20000)));
    EXPECT_EQ(stops_, QList<int>{1});
    EXPECT_EQ(boxes_, QStringList{"Error|Failed to connect to the server, please restart the software"});
    EXPECT_FALSE(main_->initialised());
    EXPECT_FALSE(main_->building());
    // The loop's next tick notes a pause that ended just now.
    QCoreApplication::processEvents();
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

// After a sign-out the login page asks for the staff list on a worker: with the server stopped it
// shows it is loading and takes no login; once the list is in, the next login goes on.
TEST_F(StalledRoads, TheSignOutsLoginPageAsksItsStaffWhileTheWindowGoesOn)
{
    start();
    Landing *landing = main_->landing();
    qint64 stalledGap = 0, stalledWait = 0;
    std::string stalledIn;
    {
        StalledServer stalled(server_->pid(), server_->port());
        LoopGap gap;
        emit main_->settingInterface()->SendAppHide();
        EXPECT_TRUE(landing->isVisible());
        EXPECT_TRUE(landing->usersLoading());
        ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requestsWaiting() >= 1; }, scaled(10000)))
            << "the staff list is asked of the stopped server:\n" << stalled.describe().toStdString();
        EXPECT_TRUE(child<QLabel>(landing, "loadingLabel")->isVisible()) << "the login page shows it is loading";
        QPushButton *button = child<QPushButton>(landing, "pushButton_landing");
        EXPECT_FALSE(button->isEnabled());
        child<QComboBox>(landing, "comboBox_username")->setEditText("Admin");
        child<QLineEdit>(landing, "lineEdit_password")->setText("pw");
        landing->on_pushButton_landing_clicked();
        EXPECT_EQ(landing->loginState(), "login") << "no login before the staff list is in";
        EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
        stalledGap = gap.longestMs();
        stalledWait = gap.longestWaitMs();
        stalledIn = gap.longestWaitIn();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !landing->usersLoading(); }, scaled(20000)));
    EXPECT_FALSE(child<QLabel>(landing, "loadingLabel")->isVisible());
    EXPECT_EQ(landing->doctors().size(), 1u);
    login("Admin", "pw");
    EXPECT_TRUE(main_->isVisible());
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    RecordProperty("longestLoopGapMs", int(stalledGap));
    EXPECT_LT(stalledWait, 200) << "the GUI thread waited for the server; blocked in: " << stalledIn;
    EXPECT_LT(stalledGap, LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}
