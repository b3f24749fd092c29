// The patient tool bar on the logged-in page: add, refused change, modify, delete and automatic creation.
#include <QTableView>
#include <QTest>
#include <quillon/testing/ProgramWait.h>
#include <quillon/testing/TestSupport.h>

#include <csignal>
#include <functional>
#include <optional>
#include <QTimer>

#include "Mask/CustomizeQMessageBox.h"
#include "PatientInformation/PatientInformation.h"
#include "PatientPageFixture.h"
#include "StalledServer.h"

namespace {
// The answer to an ask for the automatic patient.
struct Answer {
    bool answered = false;
    QString id;
    bool toldWhy = false;
};

void askAutomaticPatient(PatientInterfaceAcquisition *acquisition, Answer *a)
{
    emit acquisition->sendCreateAutomaticPatient([a](const QString &id, bool toldWhy) {
        a->answered = true;
        a->id = id;
        a->toldWhy = toldWhy;
    });
}

// Answers the delete question "Yes" once its confirm button is enabled (after the countdown).
void confirmDelete(QStringList *seen)
{
    quillon::testing::answerModal(
        [](QWidget *w) {
            auto *box = qobject_cast<CustomizeQMessageBox *>(w);
            auto *yes = box ? box->findChild<QPushButton *>("pushButton_yes") : nullptr;
            return yes && yes->isEnabled();
        },
        [seen](QWidget *box) {
            *seen << box->windowTitle();
            box->findChild<QPushButton *>("pushButton_yes")->click();
        },
        "delete question");
}

// Clicks the delete button with the question answered "Yes"; waits for the server's answer (it
// comes on a worker).
void deleteConfirmed(PatientTool *tool, QStringList *seen)
{
    confirmDelete(seen);
    tool->findChild<QPushButton *>("pushButton_delete_patient")->click();
    EXPECT_TRUE(QTest::qWaitFor([tool] { return !tool->deleting(); }, quillon::testing::scaledMs(20000)));
}
}  // namespace

TEST_F(PatientPage, AddedPatientComesFirstAndBecomesCurrent)
{
    seed(2);
    start();
    whenModal<PatientInformation>([this](PatientInformation *d) {
        child<QLineEdit>(d, "lineEdit_name")->setText("Newman");
        child<QLineEdit>(d, "lineEdit_surname")->setText("Ada");
        child<QPushButton>(d, "pushButton_ok")->click();
    });
    button(tool, "pushButton_create_patient")->click();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(nameAt(0), "Newman Ada");
    EXPECT_EQ(info->currentPatientId(), idAt(0));
    EXPECT_EQ(shown("label_name"), "Newman Ada");
    EXPECT_EQ(text(lastBody("/patient/add"), "name"), "Newman");
}

// The dialog announces a patient the list shows already: the server's notice of its add came first
// (the add was found stored after its answer was lost, and updated with the form as it is now).
// One row, showing what was stored, and that patient is current.
TEST_F(PatientPage, AnnouncedPatientTheListShowsAlreadyKeepsItsOneRow)
{
    seed(2);
    start();
    const QString listed = idAt(1);
    ASSERT_NE(info->currentPatientId(), listed);
    Patient stored;
    ASSERT_TRUE(main_->patients()->GetPatient(listed, stored));
    stored.name = "Renamed";
    ASSERT_TRUE(main_->patients()->UpdatePatient(stored));
    info->ReceiveAddPatient(listed);
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(info->currentPatientId(), listed);
    EXPECT_EQ(idAt(1), listed);
    EXPECT_TRUE(nameAt(1).startsWith("Renamed")) << nameAt(1).toStdString();
}

TEST_F(PatientPage, RefusedChangeKeepsThePatientAndFollowsItsRow)
{
    seed(2);
    start();
    const QString old = info->currentPatientId();
    ASSERT_EQ(info->currentRow(), 0);
    // The acquisition page refuses: it holds unsaved images.
    QObject::disconnect(info, &PatientInterfaceInformation::SendChangePatient, page->acquisition(), nullptr);
    QObject::connect(info, &PatientInterfaceInformation::SendChangePatient, info,
                     [this](int row, QString id, QString action) { info->ReceiveChangePatient(false, row, id, action); });
    whenModal<PatientInformation>([this](PatientInformation *d) {
        child<QLineEdit>(d, "lineEdit_name")->setText("Late");
        child<QPushButton>(d, "pushButton_ok")->click();
    });
    button(tool, "pushButton_create_patient")->click();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(info->currentPatientId(), old);
    EXPECT_EQ(info->currentRow(), 1);
    EXPECT_EQ(child<QTableView>(info, "tableView")->currentIndex().row(), 1);
    EXPECT_EQ(idAt(1), old);
    info->on_tableView_pressed(model->index(2, 0));
    EXPECT_EQ(info->currentPatientId(), old);
}

// The list the server's notice of the add brings lands before the add's own answer (its
// read-back held): the refused change still keeps the old patient's row highlighted.
TEST_F(PatientPage, RefusedChangeFollowsItsRowWhenTheListLandsBeforeTheAddsAnswer)
{
    seed(2);
    start();
    const QString old = info->currentPatientId();
    QObject::disconnect(info, &PatientInterfaceInformation::SendChangePatient, page->acquisition(), nullptr);
    QObject::connect(info, &PatientInterfaceInformation::SendChangePatient, info,
                     [this](int row, QString id, QString action) { info->ReceiveChangePatient(false, row, id, action); });
    fault({{"kind", "delay"}, {"delayMs", 600000}, {"path", "/patient/query/id"}, {"times", 1}});
    bool listedFirst = false;
    whenModal<PatientInformation>([&](PatientInformation *d) {
        child<QLineEdit>(d, "lineEdit_name")->setText("Late");
        child<QPushButton>(d, "pushButton_ok")->click();
        listedFirst = quillon::testing::waitUntil([&] { return model->rowCount() == 3 && !info->listLoading(); },
                                                  std::chrono::seconds(20));
        hook("/test/release");
    });
    button(tool, "pushButton_create_patient")->click();
    ASSERT_TRUE(listedFirst) << "the notice's list did not come before the add's answer";
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(info->currentPatientId(), old);
    EXPECT_EQ(idAt(1), old);
    EXPECT_EQ(info->currentRow(), 1);
    EXPECT_EQ(child<QTableView>(info, "tableView")->currentIndex().row(), 1);
}

TEST_F(PatientPage, ModifyRefreshesTheRowAndTheHead)
{
    seed(2);
    start();
    const QString id = info->currentPatientId();
    whenModal<PatientInformation>([this](PatientInformation *d) {
        child<QLineEdit>(d, "lineEdit_surname")->setText("Changed");
        child<QPushButton>(d, "pushButton_ok")->click();
    });
    button(tool, "pushButton_change_patient")->click();
    EXPECT_EQ(nameAt(0), "N1 Changed");
    EXPECT_EQ(shown("label_name"), "N1 Changed");
    const QJsonObject q = lastBody("/patient/update");
    EXPECT_EQ(text(q, "id"), id);
    EXPECT_EQ(text(q, "surname"), "Changed");
    EXPECT_EQ(text(q, "name"), "N1");
}

// The open patient deleted on another workstation while its dialog is open: the save says so,
// the dialog closes and the patient leaves the list as after a delete here.
TEST_F(PatientPage, ModifyOfAPatientDeletedElsewhereSaysSoAndLeavesTheList)
{
    seed(2);
    start();
    const QString id = info->currentPatientId();
    whenModal<PatientInformation>([this, id](PatientInformation *d) {
        ASSERT_EQ(client_.deletePatient(id), 1000);
        child<QLineEdit>(d, "lineEdit_mobile_phone")->setText("123");
        child<QPushButton>(d, "pushButton_ok")->click();
        if (d->isVisible())
            d->reject();
    });
    button(tool, "pushButton_change_patient")->click();
    EXPECT_EQ(boxes_,
              QStringList{"Critical|Failed to modify patient,the patient no longer exists on the data server!"});
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_NE(idAt(0), id);
    // No other patient is made current in its place: nothing goes to a patient the user did not choose.
    EXPECT_TRUE(info->currentPatientId().isEmpty());
    EXPECT_TRUE(main_->patients()->GetCurrentPatientGuid().isEmpty());
    Patient gone;
    EXPECT_FALSE(main_->patients()->GetPatient(id, gone));
    EXPECT_TRUE(bodies("/patient/update").isEmpty());
}

TEST_F(PatientPage, DeleteAsAdministrator)
{
    seed(3);
    start();
    info->on_tableView_pressed(model->index(1, 0));
    const QString first = idAt(0), middle = info->currentPatientId(), next = idAt(2);
    // The highlight may stand elsewhere; the deleted patient's row is found by its id.
    child<QTableView>(info, "tableView")->setCurrentIndex(model->index(0, 0));
    QStringList seen;
    deleteConfirmed(tool, &seen);
    EXPECT_EQ(seen, QStringList{"Delete Patient"});
    EXPECT_EQ(text(lastBody("/patient/delete"), "id"), middle);
    ASSERT_EQ(model->rowCount(), 2);
    QStringList left{idAt(0), idAt(1)};
    left.sort();
    QStringList expected{first, next};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(info->currentPatientId(), next) << "the row that moved up";
    EXPECT_EQ(main_->patients()->GetCurrentPatientGuid(), next);
    Patient gone;
    EXPECT_FALSE(main_->patients()->GetPatient(middle, gone));

    // Deleting the last row makes the new last row current.
    deleteConfirmed(tool, &seen);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(info->currentPatientId(), idAt(0));

    // Deleting the only patient empties the head area.
    deleteConfirmed(tool, &seen);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(info->currentPatientId(), "");
    EXPECT_EQ(shown("label_name"), "");
    EXPECT_EQ(shown("label_age"), "");
    EXPECT_TRUE(child<QLabel>(info, "label_head_portrait")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(page->preview()->currentPatientId(), "");
    EXPECT_EQ(main_->patients()->GetCurrentPatientGuid(), "");
    EXPECT_TRUE(boxes_.isEmpty());
}

// No, Escape and the box's close button each delete nothing, and the next press asks again.
TEST_F(PatientPage, AnsweringNoEscapeOrTheCloseButtonDeletesNothing)
{
    seed(2);
    start();
    const QString current = info->currentPatientId();
    const struct {
        const char *name;
        std::function<void(CustomizeQMessageBox *)> answer;
    } rows[] = {
        {"No", [](CustomizeQMessageBox *box) { box->findChild<QPushButton *>("pushButton_no")->click(); }},
        {"Escape", [](CustomizeQMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"close button", [](CustomizeQMessageBox *box) { box->findChild<QPushButton *>("pushButton_close")->click(); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString question;
        whenModal<CustomizeQMessageBox>([&question, &row](CustomizeQMessageBox *box) {
            question = box->findChild<QLabel *>("label_text")->text();
            row.answer(box);
        });
        button(tool, "pushButton_delete_patient")->click();
        EXPECT_EQ(question, "Are you sure to deleteN1 Doe?");
        EXPECT_TRUE(bodies("/patient/delete").isEmpty());
        EXPECT_EQ(model->rowCount(), 2);
        EXPECT_EQ(info->currentPatientId(), current);
    }
}

// The automatic patient of an image is added while the server is stopped (SIGSTOP) and goes on
// after the wait ran out: the user hears the outcome is unknown; the next automatic patient is that
// one again, found by its mark: one patient "NULL" on the server.
TEST_F(PatientPage, AutomaticPatientWhoseAddWentUnansweredIsMadeOnce)
{
    seed(1);
    start();
    std::optional<quillon::testing::ShortenedWait> wait(std::in_place, "QUILLON_HTTP_REQUEST_WAIT_MS", 1500);
    Answer first;
    {
        StalledServer stopped(server_->pid(), server_->port());
        askAutomaticPatient(page->acquisition(), &first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.answered; }, quillon::testing::scaledMs(20000)));
    }
    EXPECT_EQ(first.id, "");
    EXPECT_TRUE(first.toldWhy);
    EXPECT_EQ(boxes_, QStringList({"Critical|The data server did not answer; the patient may have been saved. Saving "
                                   "again will not make a second one"}));
    // The server goes on and takes the add it held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bodies("/patient/add").size() == 2; }, quillon::testing::scaledMs(10000)));
    boxes_.clear();
    // The retry and the test's own look at the usual wait: only the first ask is meant to run out.
    wait.reset();
    Answer second;
    askAutomaticPatient(page->acquisition(), &second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.answered; }, quillon::testing::scaledMs(20000)));
    ASSERT_FALSE(second.id.isEmpty());
    EXPECT_FALSE(second.toldWhy);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(" | ").toStdString();
    EXPECT_EQ(bodies("/patient/add").size(), 2) << "the seeded one and the first: asked for its mark, not added again";
    int named = 0;
    Patients found;
    std::vector<QString> order;
    ASSERT_EQ(client_.queryPatientPage(found, order, "", "NULL", "newDate", "DESC", "0", "", "", "", "", "", 1, 50),
              1000);
    for (const QString &guid : order) {
        Patient p;
        named += found.GetPatient(guid, p) && p.name == "NULL";
    }
    EXPECT_EQ(named, 1);
}

TEST_F(PatientPage, DeleteNeedsTheAdministratorRight)
{
    addDoctor("Staff", "pw", 0);
    seed(1);
    start("Staff");
    for (int i = 0; i < 2; ++i)
        button(tool, "pushButton_delete_patient")->click();
    const QString text = "Tips|You do not have permission to delete, please contact the administrator to add permission";
    EXPECT_EQ(boxes_, QStringList({text, text}));
    EXPECT_TRUE(bodies("/patient/delete").isEmpty());
    EXPECT_EQ(model->rowCount(), 1);
}

TEST_F(PatientPage, AutomaticCreationHandsBackTheNewId)
{
    seed(1);
    start();
    // Two asks while the first is on its way get the one patient.
    const int added = bodies("/patient/add").size();
    Answer a, b;
    askAutomaticPatient(page->acquisition(), &a);
    askAutomaticPatient(page->acquisition(), &b);
    EXPECT_FALSE(a.answered) << "answered on the worker's return, not at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.answered && b.answered; }, quillon::testing::scaledMs(20000)));
    ASSERT_FALSE(a.id.isEmpty());
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(bodies("/patient/add").size(), added + 1);
    Patient made;
    ASSERT_TRUE(main_->patients()->GetPatient(a.id, made));
    EXPECT_EQ(made.name, "NULL");
    EXPECT_EQ(text(lastBody("/patient/add"), "name"), "NULL");
    EXPECT_TRUE(boxes_.isEmpty());

    server_->stop();
    Answer c;
    askAutomaticPatient(page->acquisition(), &c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.answered; }, quillon::testing::scaledMs(20000)));
    EXPECT_EQ(c.id, "");
    EXPECT_TRUE(c.toldWhy);
    EXPECT_TRUE(boxes_.contains("Critical|Failed to add patient,Server connection failed, please connect to server!"))
        << boxes_.join("\n").toStdString();
}
