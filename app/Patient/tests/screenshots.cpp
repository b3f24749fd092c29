// Writes pictures of the patient search dialog (with its advanced panel open), the device warning,
// the main window loading its patient list and the import dialog loading its patients while the
// server is stopped, the patient page after login with its advanced search, the patient dialog in create and detail
// modes, the modify and the file import of a patient deleted on another workstation and the
// delete question, in the English interface (the Chinese one into <output folder>/ch
// with QUILLON_SHOT_LANGUAGE=CH): patient_screenshots <output folder>.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <dataserver/PatientSeed.h>
#include <dataserver/StandinProcess.h>
#include <signal.h>

#include "Global/Global.h"
#include "ScreenshotApp.h"
#include "MainInterface/MainInterface.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientInterfaceInformation.h"
#include "Patient/PatientTool.h"
#include "Patient/SearchPatients.h"
#include "Patient/kovoSynchronization.h"
#include "PatientInformation/PatientInformation.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "quillon/testing/TestSupport.h"

namespace {
using quillon::testing::settle;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

// Builds a record in memory only; nothing is sent to a server. The caller must give each record
// its own guid, because the search dialog in main is handed its patients by guid. The two dates
// are fixed, so they come out the same in the pictures of every run.
Patient patient(const QString &guid, const QString &surname, const QString &name, const QString &sex, const QString &age)
{
    Patient p;
    p.guid = guid;
    p.surname = surname;
    p.name = name;
    p.sex = sex;
    p.age = age;
    p.newDate = "2026-11-02 09:30:00";
    p.logDate = "2026-12-16 14:05:00";
    return p;
}
}  // namespace

// The patient page after login against its own data-server stand-in, its advanced search, the
// patient dialog in create and detail modes, the delete question, and the list loading a search
// from a register of 50,000 patients while the server is held (stopped).
bool patientPage(const QString &out)
{
    // Stands in for the arguments of main: a writable program name and a null entry at the end,
    // which matches the count of 1 passed to MainInterface. Static storage keeps both valid for as
    // long as the window may refer to them.
    static char name[] = "Quillon";
    static char *argv[] = {name, nullptr};
    // Declared before the server so that it is destroyed after it: locals go in reverse order, and
    // the server process works in the data folder until its own object is gone.
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    // QFile::copy does not create missing folders, so both must exist before the catalogue and the
    // portrait are copied into them.
    QDir().mkpath(root.path() + "/languages");
    QDir().mkpath(root.path() + "/images/icon");
    const QString catalogue = "/Translate_" + shotlanguage::code() + ".qm";
    QFile::copy(QStringLiteral(QUILLON_QM_DIR) + catalogue, root.path() + "/languages" + catalogue);
    QFile::copy(PORTRAIT_FILE, root.path() + "/images/icon/headPortrait.jpg");
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return false;
    }
    // The address, first-use and language settings are written before MainInterface is constructed
    // further down, so the window finds them in place when it starts.
    SettingStore store;
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.GetFirstUseSetting();
    store.UpdateFirstUseSetting("1");
    store.UpdateLanguageSetting(shotlanguage::code());
    // A connection of the test program's own, apart from the window's. It seeds the server here,
    // serves the dialogs built by hand below and later deletes a patient behind the window's back.
    Service client(nullptr);
    client.setServerAddress("127.0.0.1", server.portText());
    Doctor admin;
    // The login below types this same name and password; change them together.
    admin.name = "Admin";
    admin.password = "demo";
    admin.userType = 1;
    admin.position = "Administrator";
    client.addDoctor(admin);
    const QStringList names{"John Doe",      "Jane Roe",      "Maria Lindqvist", "Ahmed Karimi", "Lena Novak",
                            "Tom Becker",    "Ines Duarte",   "Kofi Mensah",     "Yuki Tanaka",  "Olga Petrova",
                            "Sam Okafor",    "Clara Jensen",  "Pedro Alves",     "Nina Weber",   "Marc Dubois",
                            "Alexandrina Montgomery-Whitfield"};
    // Each value is derived from the index. For i = 0, John Doe gets sex 0, age 23, birth year
    // 2003, newDate 2026-11-10 and logDate 2026-12-16. For i = 15 the values are sex 1, age 68,
    // birth year 1958, 2026-11-25 and 2026-12-01. Age and birth year add up to 2026 throughout.
    // More than 21 names would push the newDate day past 30, which November does not have.
    for (int i = 0; i < names.size(); ++i) {
        // Each entry needs exactly one space, between name and surname. The hyphen keeps
        // Montgomery-Whitfield in one piece, and the detail picture below searches for that whole
        // surname.
        const QStringList n = names.at(i).split(' ');
        const QJsonObject p{{"name", n.value(0)},
                            {"surname", n.value(1)},
                            {"sex", i % 2 ? "1" : "0"},
                            {"age", QString::number(23 + 3 * i)},
                            {"birthday", QString("%1-04-12").arg(2003 - 3 * i)},
                            {"email", n.value(0).toLower() + "@example.invalid"},
                            {"city", "Bergen"},
                            {"country", "Norway"},
                            {"address", "Strandkaien 12, Bryggen quarter, third floor, entrance from the courtyard behind the old fish market"},
                            {"newDate", QString("2026-11-%1 09:30:00").arg(10 + i)},
                            {"logDate", QString("2026-12-%1 14:05:00").arg(16 - i % 16, 2, 10, QChar('0'))}};
        client.request("/patient/add", QJsonDocument(p).toJson(QJsonDocument::Compact));
    }

    auto *window = new MainInterface(1, argv);
    Landing *landing = window->landing();
    // The login dialog takes its user names once it is up: a login before that is refused.
    waitUntil([&] { return landing->isVisible(); }, 20s);
    settle(1000);
    landing->findChild<QComboBox *>("comboBox_username")->setEditText("Admin");
    landing->findChild<QLineEdit *>("lineEdit_password")->setText("demo");
    landing->findChild<QPushButton *>("pushButton_landing")->click();
    // A login that does not finish within 30 seconds ends the run here, and main turns the false
    // into exit code 2.
    if (!waitUntil([window] { return window->initialised(); }, 30s)) {
        std::fprintf(stderr, "the main window did not start\n");
        return false;
    }
    // The server stops once the login is done: the window is up, its patient list loading.
    ::kill(pid_t(server.pid()), SIGSTOP);
    // The window must stay at the screen's origin: some pictures below are cut from the screen
    // starting at 0,0 with the window's width and height.
    window->move(0, 0);
    window->resize(1280, 800);
    settle(1500);
    // QWidget::grab renders the window itself and its children, not what lies over it on the
    // screen. That is enough here; the pictures with a message box on top have to be taken from
    // the screen instead.
    window->grab().save(out + "/main-window-loading.png");
    {
        // The sync dialog of imported pictures meanwhile: up, its patients on their way.
        cv::Mat picture(300, 400, CV_8UC1);
        // A diagonal grey ramp that stays within 40 to 219 and so fits a byte: x = 100, y = 50
        // gives 350 % 180 = 170, hence 210.
        for (int y = 0; y < picture.rows; ++y)
            for (int x = 0; x < picture.cols; ++x)
                picture.at<uchar>(y, x) = uchar(40 + (x * 3 + y) % 180);
        // The lists run in parallel with one entry per picture, so a further picture needs an
        // entry in each. Both pictures share one pixel buffer, as copying a cv::Mat copies only
        // its header. The dialog is a local of this block and is gone before the server goes on
        // and before the window is deleted.
        kovoSynchronization sync(QCoreApplication::translate("PatientInterfaceAcquisition", "Import image"), &client,
                                 {picture, picture}, {0.02f, 0.02f}, {"2026-12-17 09:30:00", ""},
                                 {"File Import", "File Import"}, {{}, {}}, QString(), window);
        sync.show();
        settle(800);
        sync.grab().save(out + "/import-patients-loading.png");
    }
    ::kill(pid_t(server.pid()), SIGCONT);
    // Time for the answers the stopped server held back to arrive, so that the same window can be
    // shown with its list.
    settle(1500);
    window->grab().save(out + "/main-window.png");

    PatientInterfaceInformation *info = window->patientInterface()->information();
    info->findChild<QPushButton *>("pushButton_advance")->click();
    info->findChild<QComboBox *>("comboBox_newDate")->setCurrentIndex(5);
    // The seeded ages run from 23 to 68 in steps of 3, so only the last patient, aged 68, lies
    // outside this range.
    info->findChild<QLineEdit *>("lineEdit_ageStart")->setText("18");
    info->findChild<QLineEdit *>("lineEdit_ageEnd")->setText("65");
    info->findChild<QComboBox *>("comboBox_sex")->setCurrentIndex(2);
    info->findChild<QPushButton *>("pushButton_search")->click();
    settle(800);
    window->grab().save(out + "/patient-advanced-search.png");
    // The same button that opened the advanced panel is pressed again, and the search is run anew
    // before the next steps read the window's patients.
    info->findChild<QPushButton *>("pushButton_advance")->click();
    info->findChild<QPushButton *>("pushButton_search")->click();
    settle(500);

    Patients *patients = window->patients();
    // Shown with show() rather than run as a modal dialog, so control comes straight back for the
    // picture. Its OK button is not pressed, so Erik Holm is only typed in. It is deleted by hand,
    // as it would otherwise stay with the window, its parent.
    auto *create = new PatientInformation(&client, patients, window->currentUser(), window);
    create->ReceiveCreatePatientInformation();
    create->findChild<QLineEdit *>("lineEdit_name")->setText("Erik");
    create->findChild<QLineEdit *>("lineEdit_surname")->setText("Holm");
    create->findChild<QDateEdit *>("dateEdit_birthday")->setDate(QDate(1988, 9, 21));
    create->findChild<QLineEdit *>("lineEdit_mobile_phone")->setText("4790012345");
    create->findChild<QTextEdit *>("textEdit_comment")->setPlainText("Allergic to latex.");
    create->show();
    settle(800);
    create->grab().save(out + "/patient-dialog-create.png");
    create->findChild<QLineEdit *>("lineEdit_regions")->clear();
    delete create;

    // The last seeded patient has the longest name and address.
    std::vector<QString> ids;
    patients->GetGuidList(ids);
    // The fallback if the patient with the long name is not among the records the window holds:
    // the detail picture then shows the current patient.
    QString detailId = patients->GetCurrentPatientGuid();
    for (const QString &id : ids) {
        Patient p;
        // The surname is read only after GetPatient has reported success; until then p is an empty
        // record.
        if (patients->GetPatient(id, p) && p.surname == "Montgomery-Whitfield")
            detailId = id;
    }
    auto *detail = new PatientInformation(&client, patients, window->currentUser(), window);
    detail->ReceiveCreateMoreDetail(detailId);
    detail->show();
    settle(800);
    detail->grab().save(out + "/patient-dialog-detail.png");
    delete detail;

    // The open patient deleted on another workstation: its modify dialog says so and does not open,
    // and the file import offers no patient for its rows.
    const QString goneId = patients->GetCurrentPatientGuid();
    client.request("/patient/delete",
                   QJsonDocument(QJsonObject{{"id", goneId}, {"doctor", "Admin"}}).toJson(QJsonDocument::Compact));
    // Arms a poll that photographs the next message box and then presses its yes button. Call it
    // before the press that brings up the box: a modal box holds that press until it is answered,
    // and meanwhile only timer ticks get through.
    auto shootBox = [&](const QString &file, const QWidget *over) {
        auto *poll = new QTimer;
        poll->setInterval(100);
        // The captures are copies because this lambda has returned by the time the timer fires;
        // references to its parameters would dangle.
        QObject::connect(poll, &QTimer::timeout, [poll, file, over, out, window] {
            auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // One box per arming: a later box is left to others. The timer is inside its own
            // timeout signal here, so it is released with deleteLater instead of being deleted on
            // the spot.
            poll->stop();
            poll->deleteLater();
            settle(500);
            // Without a widget to frame, the area is the main window with its frame, in screen
            // coordinates, which the screen grab needs.
            const QRect area = over ? over->frameGeometry() : window->frameGeometry();
            QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(out + "/" + file);
            box->findChild<QPushButton *>("pushButton_yes")->click();
        });
        poll->start();
    };
    shootBox("patient-modify-deleted.png", nullptr);
    window->patientTool()->findChild<QPushButton *>("pushButton_change_patient")->click();
    settle(500);

    PatientInterfaceAcquisition *acquisition = window->patientInterface()->acquisition();
    // Hands the deleted patient's id to the acquisition page, so that the import below starts from
    // a patient the server no longer has.
    acquisition->ReceivePatientChanged(goneId);
    QTemporaryDir files;
    QImage picture(400, 300, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.scanLine(y)[x] = uchar(40 + (x * 3 + y) % 180);
    picture.save(files.filePath("normal.png"));
    // Drives the import through its modal steps, one per tick. The first message box is
    // photographed and sets told; the dialog is photographed once its candidates are loaded and
    // sets shotRows; any later box, such as the question on cancelling, is just answered. The
    // flags are captured by reference, so the timer must be gone before they are.
    auto *importPoll = new QTimer;
    importPoll->setInterval(100);
    bool told = false, shotRows = false;
    QObject::connect(importPoll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(modal)) {
            settle(500);
            if (!told)
                QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, window->width(), window->height()).save(out + "/import-patient-deleted.png");
            told = true;
            box->findChild<QPushButton *>("pushButton_yes")->click();
        } else if (auto *dialog = qobject_cast<kovoSynchronization *>(modal);
                   dialog && told && !shotRows && !dialog->candidatesLoading()) {
            shotRows = true;
            settle(300);
            dialog->grab().save(out + "/import-no-patient-chosen.png");
            // Closed once this tick is over: its question is answered by the next ones.
            QTimer::singleShot(0, dialog, &kovoSynchronization::on_pushButton_cancel_clicked);
        }
    });
    importPoll->start();
    acquisition->importFiles({files.filePath("normal.png")});
    // Must go before the delete question is opened: this poll presses yes in whatever
    // CustomizeQMessageBox is active, and would confirm the deletion.
    delete importPoll;

    // The delete question while its confirm button still counts down, for the first patient of
    // the list (the deleted one is no longer open).
    {
        auto *list = info->findChild<QTableView *>("tableView");
        list->setFocus();
        const QModelIndex first = list->model()->index(0, 0);
        // Moving the highlight alone does not open a patient; the slot invoked next does that. It
        // is called by name, so renaming it would fail only at run time.
        list->setCurrentIndex(first);
        QMetaObject::invokeMethod(info, "on_tableView_pressed", Q_ARG(QModelIndex, first));
        settle(800);
    }
    auto *timer = new QTimer;
    timer->setInterval(100);
    // Started before the press for the same reason as the polls above. It answers no, so the
    // patient stays in the list.
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget())) {
            timer->stop();
            settle(600);
            QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, window->width(), window->height()).save(out + "/patient-delete.png");
            box->findChild<QPushButton *>("pushButton_no")->click();
        }
    });
    timer->start();
    window->patientTool()->findChild<QPushButton *>("pushButton_delete_patient")->click();
    delete timer;

    // The patients are seeded while the server still runs, and it is stopped before the search is
    // pressed, so no answer can come in before the picture. If seeding fails, this one picture is
    // left out and the run still counts as successful.
    if (dataserver::seedPatients(data.path(), 50000)) {
        ::kill(pid_t(server.pid()), SIGSTOP);
        info->findChild<QLineEdit *>("lineEdit_keyWords")->setText("Given01");
        info->findChild<QPushButton *>("pushButton_search")->click();
        settle(800);
        window->grab().save(out + "/patient-list-loading.png");
        ::kill(pid_t(server.pid()), SIGCONT);
        settle(1500);
    }
    // Deleted by hand while the client, the server and the temporary folders still exist; they go
    // only when the function returns.
    delete window;
    return true;
}

// The two dialogs that need no server come first, filled from memory, then the pictures of the
// whole program. The exit code is 0 on success and 2 if the server or the main window did not
// start.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator english;
    const QString out = prepareScreenshotApp(app, english, argc, argv);

    Patients source;
    source.AddPatient(patient("1", "Doe", "John", "0", "46"));
    source.AddPatient(patient("2", "Roe", "Jane", "1", "51"));
    source.AddPatient(patient("3", "Berg", "Ann", "1", "33"));
    {
        // The ids are the guids given to the records just above, and "2" is Jane Roe. The dialog
        // receives a pointer to source, which is declared outside this block and so outlives it.
        SearchPatients search(nullptr, &source, {"1", "2", "3"}, "2");
        search.show();
        search.findChild<QPushButton *>("pushButton_advance")->click();
        settle(600);
        search.grab().save(out + "/search-patients.png");
    }
    {
        // Translated in the DeviceState context; a text the catalogue lacks comes back unchanged
        // in English.
        DeviceState warning(QCoreApplication::translate("DeviceState", "WARNING"),
                            QCoreApplication::translate("DeviceState", "Please check IO sensor connection"), "sensor",
                            QString());
        warning.show();
        settle(600);
        warning.grab().save(out + "/device-warning.png");
    }
    return patientPage(out) ? 0 : 2;
}
