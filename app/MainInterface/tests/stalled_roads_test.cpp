// The settings pages, the login and the program's end with the data server stopped (SIGSTOP):
// the GUI thread never waits for it. The event loop's longest pause stays under 200 ms while the
// answers are awaited, the pages fill once the server goes on, and the end is bounded.
#include <QBuffer>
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
        EXPECT_LT(gap.longestMs(), 200) << "the GUI thread waited for the server";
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
    EXPECT_LT(ending.elapsed(), scaled(3000)) << "the end waited for the stopped server";
}
