// Start, registration, login, logout and password reset against the data-server stand-in.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>

#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "Landing/UserMemory.h"
#include "Patient/PatientInterface.h"
#include "Report/ReportInterface.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingInterface.h"
#include "ShellFixture.h"
#include "Tools/BackgroundWrite.h"
#include "Tools/MyLogger.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// The database is opened read-only, so counting can neither create nor change it. The result is -1
// when the open, the prepare or the step fails, for instance on an unknown table, so a caller
// expecting at least 1 fails then too. The table name is joined into the SQL text, because SQLite
// cannot bind a name as a parameter; pass literals only.
int countRows(const QString &dbPath, const char *table)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_stmt *st = nullptr;
    int n = -1;
    // The step runs only after a successful prepare; otherwise n stays -1. The finalize below
    // accepts the null statement that a failed prepare leaves.
    if (sqlite3_prepare_v2(db, QByteArray("SELECT COUNT(*) FROM ").append(table).constData(), -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Joins the bytes of the files directly in LogFile and in its two communication folders; deeper
// folders are not visited. A missing folder or a file that does not open adds nothing, so check
// that the result is not empty before concluding that some text is absent from it.
QByteArray allLogs(const QString &root)
{
    QByteArray all;
    QDir dir(root + "/LogFile");
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot) +
                                     QDir(root + "/LogFile/communication_HVK").entryInfoList(QDir::Files) +
                                     QDir(root + "/LogFile/communication_Service").entryInfoList(QDir::Files)) {
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

}  // namespace

// Adds nothing to ShellFixture; it only gives these tests a suite name of their own. The members
// ending in an underscore that the tests use without declaring them are inherited.
class ShellFlow : public ShellFixture {};

TEST_F(ShellFlow, FirstStartRegistersTheAdministratorLogsInAndBuildsThePages)
{
    // The patient is stored before the program starts, so the first patient page has exactly one
    // row to show, which the patientIds() check after the login relies on.
    ASSERT_EQ(client_.request("/patient/add", R"({"surname":"Doe","name":"John","sex":"0","birthday":"1980-01-02"})"),
              1000);
    // File logging begins before the registration and the login, so that whatever they log reaches
    // the files searched for secrets at the end of the test.
    ASSERT_TRUE(MyLogger::installFileLogging("true", root_.path(), QDateTime::currentDateTime()));

    startMain();
    // Both signals are hooked before the login, because the login is what emits them; hooked
    // later, relayed_ would lack them.
    record("SendUser", &MainInterface::SendUser);
    record("SendInitReportInterface", &MainInterface::SendInitReportInterface);
    Landing *landing = main_->landing();
    ASSERT_TRUE(landing->isVisible());
    EXPECT_FALSE(main_->isVisible());
    EXPECT_TRUE(child<QPushButton>(landing, "pushButton_signup")->isVisible());
    EXPECT_FALSE(child<QPushButton>(landing, "pushButton_retrieve")->isVisible());

    // The handler has to be armed before the click that opens its dialog, and the one for the
    // questions likewise from inside this one, before pushButton_open is clicked. The typed
    // password and both answers are the strings that must not turn up in the logs.
    whenModal<RegisteredAdministrator>([this](RegisteredAdministrator *form) {
        EXPECT_EQ(child<QLineEdit>(form, "lineEdit_ID")->text(), "001");
        EXPECT_TRUE(child<QCheckBox>(form, "checkBox_delete")->isChecked());
        child<QLineEdit>(form, "lineEdit_username")->setText("Admin");
        child<QLineEdit>(form, "lineEdit_setpassword")->setText("Adm1nPass");
        child<QLineEdit>(form, "lineEdit_confirmpassword")->setText("Adm1nPass");
        whenModal<KeepSecretPrivacyAgreement>([this](KeepSecretPrivacyAgreement *secret) {
            // The index chosen in the box is the question number the server stores: 1 and 5 here
            // come back as questions[0].first and questions[1].first.
            child<QComboBox>(secret, "comboBox_question1")->setCurrentIndex(1);
            child<QLineEdit>(secret, "lineEdit_question1")->setText("MariaAnswer");
            child<QComboBox>(secret, "comboBox_question2")->setCurrentIndex(5);
            child<QLineEdit>(secret, "lineEdit_question2")->setText("CatAnswer");
            child<QPushButton>(secret, "pushButton_ok")->click();
        });
        child<QPushButton>(form, "pushButton_open")->click();
    });
    child<QPushButton>(landing, "pushButton_signup")->click();
    awaitUsers();
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("\n").toStdString();

    ASSERT_EQ(landing->doctors().size(), 1u);
    EXPECT_EQ(landing->doctors()[0].userType, 1);
    // With an administrator on the server the two buttons have changed places: sign-up was offered
    // while there was none, password retrieval is offered from now on.
    EXPECT_FALSE(child<QPushButton>(landing, "pushButton_signup")->isVisible());
    EXPECT_TRUE(child<QPushButton>(landing, "pushButton_retrieve")->isVisible());
    QuestionList questions;
    ASSERT_EQ(client_.queryQuestion(questions), 1000);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0].first, 1);
    EXPECT_EQ(questions[1].first, 5);

    login("Admin", "Adm1nPass");
    ASSERT_TRUE(main_->initialised()) << boxes_.join("\n").toStdString();
    EXPECT_TRUE(main_->isVisible());
    EXPECT_FALSE(landing->isVisible());
    EXPECT_EQ(main_->currentPage(), "patient");
    EXPECT_EQ(main_->windowStateName(), "main");
    ASSERT_EQ(main_->patientIds().size(), 1u) << "the first patient page was queried";
    EXPECT_TRUE(relayed_.contains("SendUser(Admin,1)")) << relayed_.join(" ").toStdString();
    EXPECT_TRUE(relayed_.contains("SendInitReportInterface()"));

    SettingStore store;
    // The setting holds the id, the name and the user type as text. The id is taken from the
    // landing's list, since the test did not choose it.
    EXPECT_EQ(store.GetCurrentUserSetting(), (QStringList{landing->doctors()[0].id, "Admin", "Administrator"}));
    EXPECT_GE(countRows(data_.path() + "/dataserver.sqlite", "client_info"), 1);

    QList<DocEntry> docs;
    ASSERT_TRUE(UserMemory::read(docs));
    ASSERT_EQ(docs.size(), 1);
    EXPECT_EQ(docs[0].lastLogin, "1");
    EXPECT_EQ(docs[0].name, "Admin");

    // Passing null puts Qt's default message handler back, so later messages no longer go through
    // the file logger while the files are read. The check for content comes first: with empty logs
    // the three absence checks would pass without proving anything.
    qInstallMessageHandler(nullptr);
    const QByteArray logs = allLogs(root_.path());
    EXPECT_FALSE(logs.isEmpty());
    EXPECT_FALSE(logs.contains("Adm1nPass"));
    EXPECT_FALSE(logs.contains("MariaAnswer"));
    EXPECT_FALSE(logs.contains("CatAnswer"));
}

// No login() is called here: the entry written to UserMemory, carrying the id of a doctor the
// server knows, is enough for startMain() alone to end with the pages built and the landing
// hidden.
TEST_F(ShellFlow, RememberedUserLogsInAutomatically)
{
    const Doctor ann = addDoctor("Ann", "pw1", 1, "Administrator");
    ASSERT_TRUE(UserMemory::write({{ann.id, "1", "1", "Ann", "1"}}));
    startMain();
    EXPECT_TRUE(main_->initialised()) << boxes_.join("\n").toStdString();
    EXPECT_EQ(main_->currentUser().name, "Ann");
    EXPECT_FALSE(main_->landing()->isVisible());
}

// Each of the four attempts adds exactly one box, in this order: wrong password, blank name, blank
// password, wrong letter case. A field of spaces counts as empty, and names are case-sensitive.
TEST_F(ShellFlow, LoginMistakesShowTheirTexts)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    login("Admin", "wrong");
    login(" ", "pw");
    login("Admin", "  ");
    login("admin", "pw");
    EXPECT_EQ(boxes_, (QStringList{"Tips|Wrong user name or password", "Tips|Please enter name",
                                   "Tips|Please enter password", "Tips|Wrong user name or password"}));
    EXPECT_FALSE(main_->initialised());
    // Spaces around the name are ignored: "  Admin " logs in as Admin, whereas "admin" was refused
    // above.
    login("  Admin ", "pw");
    EXPECT_TRUE(main_->initialised());
}

// A doctor of type 0 exists and the password is right, but without one of type 1 the landing's
// list stays empty. The refusal therefore reads the same as for a wrong password.
TEST_F(ShellFlow, ServerWithoutAdministratorLetsNobodyIn)
{
    addDoctor("Nurse", "pw", 0);
    startMain();
    EXPECT_TRUE(main_->landing()->doctors().empty());
    login("Nurse", "pw");
    EXPECT_EQ(boxes_, QStringList{"Tips|Wrong user name or password"});
}

TEST_F(ShellFlow, UnknownServerOpensTheAddressDialogWhichFindsTheServer)
{
    SettingStore store;
    // Nothing listens on this port, so the first connection fails and the start has to open the
    // address dialog. The real server's port is typed only inside the dialog.
    ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", QString::number(quillon::testing::freeLoopbackPort())));
    addDoctor("Admin", "pw", 1);
    // Id 77 stands for a user of the previous server. It must be gone once the address has
    // changed, or the landing would offer a user the new server does not have.
    ASSERT_TRUE(UserMemory::write({{"77", "1", "0", "Old", "1"}}));
    const QString port = server_->portText();
    whenModal<Configur_IP>([this, port](Configur_IP *dialog) {
        EXPECT_EQ(child<QLabel>(dialog, "label_return")->text(), "") << "nothing tested yet";
        EXPECT_FALSE(child<QPushButton>(dialog, "pushButton_Modify")->isVisible());
        child<QLineEdit>(dialog, "lineEdit_port")->setText(port);
        child<QPushButton>(dialog, "pushButton_test")->click();
        // The test is asked on a worker.
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->testing(); }, quillon::testing::scaledMs(10000)));
        EXPECT_EQ(child<QLabel>(dialog, "label_return")->text(), "OK,Successful connection");
        if (child<QPushButton>(dialog, "pushButton_Modify")->isVisible())
            child<QPushButton>(dialog, "pushButton_Modify")->click();
        else
            dialog->reject();  // a failed test leaves no Modify button: end the dialog, not the run
    });
    startMain();
    EXPECT_TRUE(stops_.isEmpty());
    EXPECT_TRUE(main_->landing()->isVisible());
    EXPECT_EQ(main_->landing()->port(), port);
    EXPECT_EQ(store.GetIpAddress_Port().value(1), port);
    EXPECT_EQ(main_->landing()->doctors().size(), 1u);
    // The stored list and the landing's own list are checked separately: nothing can be read back
    // from UserMemory, while docs() already holds Admin, the one doctor of the server just found.
    QList<DocEntry> docs;
    EXPECT_FALSE(UserMemory::read(docs)) << "the old server's users were forgotten";
    ASSERT_EQ(main_->landing()->docs().size(), 1);
    EXPECT_EQ(main_->landing()->docs().at(0).name, "Admin");
}

TEST_F(ShellFlow, UnreachableAddressAfterTheDialogEndsTheProgram)
{
    SettingStore store;
    const QString dead = QString::number(quillon::testing::freeLoopbackPort());
    ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", dead));
    const QString other = QString::number(quillon::testing::freeLoopbackPort());
    // Yes is the answer to the save question that Cancel raises after the port was edited. The new
    // port is stored although it was never tested, and since it is dead as well, the next
    // connection attempt fails and the program stops.
    answer_ = QMessageBox::Yes;
    whenModal<Configur_IP>([this, other](Configur_IP *dialog) {
        child<QLineEdit>(dialog, "lineEdit_port")->setText(other);
        child<QPushButton>(dialog, "pushButton_Cancel")->click();
    });
    startMain();
    EXPECT_EQ(boxes_, (QStringList{"Modify|Save changes or not?",
                                   "Error|Server connection failed, please Check server connection!"}));
    // The stop code tells the two endings apart: 1 after a failed connection, 0 when the user
    // agreed to quit, as in the next test.
    EXPECT_EQ(stops_, QList<int>{1});
    EXPECT_EQ(store.GetIpAddress_Port().value(1), other) << "saved without a test";
    EXPECT_FALSE(main_->initialised());
}

TEST_F(ShellFlow, LeavingTheAddressDialogWithoutAnAddressAsksBeforeTheProgramEnds)
{
    SettingStore store;
    const QString dead = QString::number(quillon::testing::freeLoopbackPort());
    ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", dead));
    int quitAsked = 0;
    // The answer depends on the text of the box here, so the watcher also records each box in
    // boxes_ itself, as title and text joined by a bar, for the order check below.
    ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &title, const QString &text) {
        boxes_ << title + "|" + text;
        if (text == "No data server is connected. Quit the program?")
            return ++quitAsked == 1 ? QMessageBox::No : QMessageBox::Yes;
        return QMessageBox::No;
    });
    int opened = 0;
    // A named std::function, so that the handler can arm itself again for the second opening.
    // First opening: the port is edited, so Cancel asks about saving (No), then about quitting
    // (No). Second opening: nothing is edited, so Cancel asks only about quitting (Yes). That
    // makes three boxes and two openings.
    std::function<void(Configur_IP *)> leave = [&](Configur_IP *dialog) {
        if (++opened == 1) {
            whenModal<Configur_IP>(leave);  // it comes back after the first "No"
            child<QLineEdit>(dialog, "lineEdit_port")->setText("8004");
        }
        child<QPushButton>(dialog, "pushButton_Cancel")->click();
    };
    whenModal<Configur_IP>(leave);
    startMain();
    EXPECT_EQ(boxes_, (QStringList{"Modify|Save changes or not?", "Tips|No data server is connected. Quit the program?",
                                   "Tips|No data server is connected. Quit the program?"}));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(stops_, QList<int>{0});
    EXPECT_EQ(store.GetIpAddress_Port().value(1), dead) << "nothing saved";
}

TEST_F(ShellFlow, TheAddressDialogClosedDuringItsSaveComesBackWithTheAddressBeingStored)
{
    SettingStore store;
    const QString dead = QString::number(quillon::testing::freeLoopbackPort());
    const QString typed = QString::number(quillon::testing::freeLoopbackPort());
    ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", dead));
    // The write of the dead port has to be finished before the hook is installed, so that the only
    // save the hook can hold is the dialog's.
    ASSERT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(30000)));
    // The settings writer is held from the "Save changes" answer until the dialog came back.
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    // The hook blocks the thread that writes. Writes pass while holding is false, wait once it is
    // true, and pass again for good after release, which is never reset.
    BackgroundWrite::setWritingHook([&](const QString &) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return !holding || release; });
    });
    int quitAsked = 0;
    ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &title, const QString &text) {
        boxes_ << title + "|" + text;
        // The flag is set under the mutex before Yes is returned, so the save that follows the
        // answer is sure to find the gate shut. No notify is needed, as this change can only make
        // a writer wait.
        if (text == "Save changes or not?") {
            std::lock_guard<std::mutex> lock(m);
            holding = true;
            return QMessageBox::Yes;
        }
        if (text == "No data server is connected. Quit the program?")
            return ++quitAsked == 1 ? QMessageBox::No : QMessageBox::Yes;
        return QMessageBox::No;
    });
    QStringList shownPorts;
    // First visit: the field shows the dead port, the new one is typed, and Cancel starts the held
    // save with the dialog still open; the last Cancel then asks about quitting (No). Second
    // visit: the field already shows the typed port although it is not on disk yet; the writer is
    // released and Cancel asks again (Yes).
    std::function<void(Configur_IP *)> leave = [&](Configur_IP *dialog) {
        shownPorts << child<QLineEdit>(dialog, "lineEdit_port")->text();
        if (shownPorts.size() == 1) {
            whenModal<Configur_IP>(leave);  // it comes back after the first "No"
            child<QLineEdit>(dialog, "lineEdit_port")->setText(typed);
            child<QPushButton>(dialog, "pushButton_Cancel")->click();  // saved: the dialog waits for its writer
            EXPECT_TRUE(dialog->isVisible());
        } else {
            std::lock_guard<std::mutex> lock(m);
            release = true;
            cv.notify_all();
        }
        child<QPushButton>(dialog, "pushButton_Cancel")->click();
    };
    whenModal<Configur_IP>(leave);
    startMain();
    {
        // Repeating the release does no harm. It matters when the dialog did not come back: the
        // writer would otherwise stay blocked and waitAll() below could only time out.
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    }
    ASSERT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(30000)));
    // The hook refers to the mutex, the condition variable and the flags of this function, so it
    // is removed before they go out of scope, and only after the writers have finished.
    BackgroundWrite::setWritingHook(nullptr);
    EXPECT_EQ(shownPorts, (QStringList{dead, typed}));
    EXPECT_EQ(boxes_, (QStringList{"Modify|Save changes or not?", "Tips|No data server is connected. Quit the program?",
                                   "Tips|No data server is connected. Quit the program?"}));
    EXPECT_EQ(stops_, QList<int>{0});
    EXPECT_EQ(store.GetIpAddress_Port().value(1), typed);
}

// The dialog closed twice during its held save comes back with the address being stored; Modify
// there (the address tested) waits for that save: the login goes on once the address is down, and
// when it could not be stored the dialog shows the stored address, told once, and nothing goes on.
TEST_F(ShellFlow, TheAddressDialogThatCameBackDuringItsSaveGoesOnOnlyWithTheAnswer)
{
    // This has to come before the small disk is mounted, so that the mount belongs to the test's
    // own namespace and not to the whole system.
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    // The address's file leads onto a small disk of its own, filled while its writer is held.
    const QString disk = root_.path() + "/disk";
    // 256 * 1024 is 262144 bytes: room enough for the settings file, and quickly used up by the
    // filler in the failing round.
    quillon::testing::SmallDisk small(disk, 256 * 1024);
    ASSERT_TRUE(small.mounted()) << "tmpfs";
    const QString dead = QString::number(quillon::testing::freeLoopbackPort());
    const QString file = root_.path() + "/Config/HVKSetting.ini";
    ASSERT_TRUE(SettingStore().UpdateIpAddress_Port("127.0.0.1", dead));
    ASSERT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(30000)));
    // The file is copied, removed and then replaced by a link, in that order, because QFile::link
    // does not overwrite an existing file. From here on, saving to the usual path needs space on
    // the small disk.
    ASSERT_TRUE(QFile::copy(file, disk + "/HVKSetting.ini"));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(disk + "/HVKSetting.ini", file));
    const QString told = "Tips|The setting could not be saved: No space left on device";

    // The successful round has to run first: the failing one fills the disk, and nothing in the
    // loop empties it again.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the save fails" : "the address is stored");
        std::mutex m;
        std::condition_variable cv;
        bool holding = false, release = false;
        BackgroundWrite::setWritingHook([&](const QString &) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return !holding || release; });
        });
        const auto letGo = [&] {
            std::lock_guard<std::mutex> lock(m);
            release = true;
            cv.notify_all();
        };
        // Both rounds start the program within one test, so boxes and stop codes left by the first
        // round would spoil the exact comparisons of the second.
        boxes_.clear();
        stops_.clear();
        ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + "|" + text;
            if (text == "Save changes or not?") {
                std::lock_guard<std::mutex> lock(m);
                holding = true;
                return QMessageBox::Yes;
            }
            // The box was recorded just above, so the count includes it: 1 at the first question
            // gives No, 2 at the next gives Yes. Clearing boxes_ at the start of each round
            // restarts the count.
            if (text == "No data server is connected. Quit the program?")
                return boxes_.count(title + "|" + text) == 1 ? QMessageBox::No : QMessageBox::Yes;
            return QMessageBox::Ok;
        });
        QStringList shownPorts;
        bool waited = false;
        std::function<void(Configur_IP *)> leave = [&](Configur_IP *dialog) {
            auto *port = child<QLineEdit>(dialog, "lineEdit_port");
            auto *modify = child<QPushButton>(dialog, "pushButton_Modify");
            shownPorts << port->text();
            if (shownPorts.size() == 1) {
                whenModal<Configur_IP>(leave);  // it comes back after the first "No"
                port->setText(server_->portText());
                child<QPushButton>(dialog, "pushButton_Cancel")->click();  // saved: held
                child<QPushButton>(dialog, "pushButton_Cancel")->click();  // closed during the save
                return;
            }
            child<QPushButton>(dialog, "pushButton_test")->click();
            EXPECT_TRUE(waitUntil([&] { return modify->isVisible(); }, std::chrono::milliseconds(quillon::testing::scaledMs(20000))))
                << "the test never passed";
            modify->click();
            // Nothing goes on while the writer is held: the dialog waits, Modify busy.
            waited = dialog->isVisible() && !modify->isEnabled();
            // The disk must be full before letGo(): a writer released earlier could store the
            // address while there was still space, and the round would no longer test a failed
            // save.
            if (fails) {
                EXPECT_TRUE(quillon::testing::fillDisk(disk + "/filler"));
            }
            letGo();
            if (!fails)
                return;  // the dialog closes once the address is down, and the login goes on
            // QPointer turns null when the dialog is destroyed, so the check after the wait can
            // tell a deleted dialog from a hidden one without touching freed memory.
            const QPointer<Configur_IP> shown = dialog;
            EXPECT_TRUE(waitUntil([&] { return boxes_.contains(told); }, std::chrono::milliseconds(quillon::testing::scaledMs(30000))));
            ASSERT_TRUE(shown && shown->isVisible()) << "the dialog went on";
            // After the failed save the field is back at the stored port, so nothing counts as
            // edited: the Cancel below raises only the quit question, without another one about
            // saving.
            EXPECT_EQ(port->text(), dead);
            EXPECT_FALSE(modify->isVisible());
            EXPECT_TRUE(modify->isEnabled());
            child<QPushButton>(dialog, "pushButton_Cancel")->click();  // "Quit the program?" Yes
        };
        whenModal<Configur_IP>(leave);
        startMain();
        letGo();
        ASSERT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(30000)));
        BackgroundWrite::setWritingHook(nullptr);
        // Both rounds show the same two ports, because the second opening shows the address on its
        // way to the disk, whether or not it gets there.
        EXPECT_EQ(shownPorts, (QStringList{dead, server_->portText()}));
        EXPECT_TRUE(waited);
        const QStringList closedTwice{"Modify|Save changes or not?", "Tips|No data server is connected. Quit the program?"};
        if (fails) {
            EXPECT_EQ(boxes_, (closedTwice + QStringList{told, "Tips|No data server is connected. Quit the program?"}));
            EXPECT_EQ(stops_, QList<int>{0});
            EXPECT_EQ(SettingStore().GetIpAddress_Port().value(1), dead);
            EXPECT_FALSE(main_->landing()->isVisible());
        } else {
            EXPECT_EQ(boxes_, closedTwice);
            EXPECT_EQ(stops_, QList<int>());
            EXPECT_EQ(SettingStore().GetIpAddress_Port().value(1), server_->portText());
            EXPECT_TRUE(main_->landing()->isVisible()) << "the login page, on the stored address";
        }
        // The next round's startMain() needs a clean start, and the null keeps the deleted window
        // from being used or deleted again.
        delete main_;
        main_ = nullptr;
        // The successful round left the real server's port in the settings. The dead one is put
        // back so that the next start fails to connect and opens the dialog again.
        ASSERT_TRUE(SettingStore().UpdateIpAddress_Port("127.0.0.1", dead));
        ASSERT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(30000)));
    }
}

TEST_F(ShellFlow, LostServerAtTheFirstBuildEndsTheProgramWithoutPages)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    // Stopped after the start and before the login, so that the loss meets the building of the
    // pages; a server missing earlier would lead to the address dialog instead.
    server_->stop();
    login("Admin", "pw");
    EXPECT_EQ(boxes_, QStringList{"Error|Failed to connect to the server, please restart the software"});
    EXPECT_EQ(stops_, QList<int>{1});
    EXPECT_FALSE(main_->initialised());
    EXPECT_EQ(main_->patientInterface(), nullptr);
    // A further login does not wait for pages that never come.
    login("Admin", "pw");
    EXPECT_FALSE(main_->initialised());
}

TEST_F(ShellFlow, ServerLostAndBackHidesAndShowsTheWindow)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    record("SendServiceDisConnect", &MainInterface::SendServiceDisConnect);
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    // The web socket's own first connection report.
    ASSERT_TRUE(waitUntil([&] { return relayed_.contains("SendServiceDisConnect(true)"); }, 10s));
    // The signals are emitted by hand, which makes the loss and the return exact in time. The wait
    // above matters: a genuine first report of true arriving after this false would show the
    // window again.
    emit main_->websocketClient()->SendServiceDisConnect(false);
    EXPECT_FALSE(main_->isVisible());
    EXPECT_TRUE(relayed_.contains("SendServiceDisConnect(false)"));
    emit main_->websocketClient()->SendServiceDisConnect(true);
    EXPECT_TRUE(main_->isVisible());
}

TEST_F(ShellFlow, LogoutAndLoginAgainAsTheSameAndAnotherUser)
{
    addDoctor("Admin", "pw", 1);
    addDoctor("Bob", "bobpw", 0);
    startMain();
    record("SendRefreshPatientList", &MainInterface::SendRefreshPatientList);
    record("SendUser", &MainInterface::SendUser);
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    Landing *landing = main_->landing();

    // Emitting this signal is the logout: the main window hides and the landing returns in its
    // "login" state, while the main window object itself is kept for the next user.
    emit main_->settingInterface()->SendAppHide();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_TRUE(landing->isVisible());
    EXPECT_EQ(main_->windowStateName(), "landing");
    EXPECT_EQ(landing->loginState(), "login");
    // Cleared so that first() below speaks of this login alone. The flag in SendRefreshPatientList
    // is true when the same user returns and false when another one signs in, as Bob does further
    // down.
    relayed_.clear();
    login("Admin", "pw");
    EXPECT_TRUE(main_->isVisible());
    // Every sign-in lists the patients afresh; the same user keeps the current patient.
    ASSERT_FALSE(relayed_.isEmpty());
    EXPECT_EQ(relayed_.first(), "SendRefreshPatientList(true)");
    EXPECT_TRUE(relayed_.contains("SendUser(Admin,1)"));

    emit main_->settingInterface()->SendAppHide();
    relayed_.clear();
    login("Bob", "bobpw");
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(main_->currentUser().name, "Bob");
    ASSERT_FALSE(relayed_.isEmpty());
    EXPECT_EQ(relayed_.first(), "SendRefreshPatientList(false)");
    EXPECT_TRUE(relayed_.contains("SendUser(Bob,0)"));
    EXPECT_EQ(SettingStore().GetCurrentUserSetting().value(1), "Bob");
}

TEST_F(ShellFlow, ForgottenPasswordIsResetThroughTheSecurityQuestions)
{
    addDoctor("Admin", "old", 1);
    int state = 0;
    // The numbers are question indexes: 2 makes the dialog show securityQuestions().at(2) as its
    // first question, and 6 belongs to the second answer, Chess.
    ASSERT_EQ(client_.addQuestion({{2, "June"}, {6, "Chess"}}, &state), 1000);
    startMain();
    Landing *landing = main_->landing();
    child<QComboBox>(landing, "comboBox_username")->setCurrentIndex(0);

    // A wrong answer first, then the right ones and a new password.
    int round = 0;
    // Both attempts happen within one call, as the dialog stays open after a wrong answer: "June"
    // and "Go" bring the box, then "Go" is replaced by "Chess" and OK is clicked again. The
    // handler for the new password is armed just before that second click.
    std::function<void(KeepSecretPrivacyAgreement *)> answer = [&](KeepSecretPrivacyAgreement *secret) {
        // The stored questions are asked on a worker.
        EXPECT_TRUE(QTest::qWaitFor([secret] { return !secret->checking(); }, quillon::testing::scaledMs(10000)));
        EXPECT_EQ(secret->questionMode(), "verify");
        EXPECT_EQ(child<QComboBox>(secret, "comboBox_question1")->currentText(), Global::securityQuestions().at(2));
        child<QLineEdit>(secret, "lineEdit_question1")->setText("June");
        child<QLineEdit>(secret, "lineEdit_question2")->setText(round == 0 ? "Go" : "Chess");
        if (round++ == 0) {
            child<QPushButton>(secret, "pushButton_ok")->click();
            // The answers are checked on a worker.
            EXPECT_TRUE(QTest::qWaitFor([secret] { return !secret->checking(); }, quillon::testing::scaledMs(10000)));
            EXPECT_EQ(boxes_.value(0), "Tips|wrong answer, please try again");
            child<QLineEdit>(secret, "lineEdit_question2")->setText("Chess");
        }
        whenModal<ResetPassword>([this](ResetPassword *reset) {
            child<QLineEdit>(reset, "lineEdit_setpassword")->setText("new1");
            child<QLineEdit>(reset, "lineEdit_confirmpassword")->setText("new1");
            child<QPushButton>(reset, "pushButton_ok")->click();
        });
        child<QPushButton>(secret, "pushButton_ok")->click();
    };
    whenModal<KeepSecretPrivacyAgreement>(answer);
    child<QPushButton>(landing, "pushButton_retrieve")->click();
    EXPECT_EQ(boxes_.size(), 1) << boxes_.join("\n").toStdString();

    // The server is asked directly, so the new password is proved to be stored there. The login
    // after it shows that the running landing accepts it without a restart.
    std::vector<Doctor> doctors;
    ASSERT_EQ(client_.queryDoctorList(doctors), 1000);
    EXPECT_EQ(doctors.at(0).password, "new1");
    login("Admin", "new1");
    EXPECT_TRUE(main_->initialised());
}

TEST_F(ShellFlow, LoginDuringTheFirstBuildIsFinishedOnceThePagesExist)
{
    addDoctor("Admin", "pw", 1);
    // The first patient query fails once: its box comes once the pages are built.
    QNetworkAccessManager nam;
    // The fault is ordered before the program starts, and its reply awaited, so it is certain to
    // be in place for the first patient query. With "times" at 1, later queries are answered
    // normally.
    QNetworkRequest req{QUrl(server_->baseUrl() + "/test/fault")};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.post(req, R"({"kind":"code","path":"/patient/page","code":700,"times":1})");
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 5s));
    delete reply;

    startMain();
    Landing *landing = main_->landing();
    auto *button = child<QPushButton>(landing, "pushButton_landing");
    bool again = false;
    // While the pages are built (the report page is told to begin).
    QObject::connect(main_, &MainInterface::SendInitReportInterface, [&] {
        // The signal may arrive again, and a second pair of clicks would cancel and repeat the
        // login once more, so only the first one is acted on.
        if (again)
            return;
        again = true;
        button->click();  // "Cancel login" while the build runs
        EXPECT_EQ(landing->loginState(), "login");
        button->click();  // and log in again
    });
    // The state directly after the click is what counts here: the pages exist, but the window is
    // still hidden, because the login was cancelled and repeated during the build. The window
    // appears only in the wait below.
    clickLogin("Admin", "pw");
    ASSERT_TRUE(again);
    EXPECT_TRUE(boxes_.isEmpty()) << "the first page is asked once the pages are up";
    EXPECT_TRUE(main_->initialised());
    EXPECT_FALSE(main_->isVisible()) << "the cancelled presentation waits";
    EXPECT_TRUE(waitUntil([&] { return main_->isVisible(); }, 5s));
    EXPECT_EQ(main_->windowStateName(), "main");
    EXPECT_FALSE(landing->isVisible());
    // The failed query reports itself only now, after the window is up, and exactly once; the
    // check before the wait found no box.
    awaitPatientPage();
    EXPECT_EQ(boxes_, QStringList{"Tips|Failed to query patient, please check the server connection"});
}
