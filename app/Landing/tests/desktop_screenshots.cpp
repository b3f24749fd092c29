// Pictures of the whole screen on a desktop (its own Xvfb with openbox), where windows have frames
// and are placed by the window manager: the sign-up form's message box and the security settings
// over the login dialog, and the full-mouth series beside the main page. For the docs; not a test.
// desktop_screenshots <output folder>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <dataserver/StandinProcess.h>
#include <functional>

#include "FullMouth/FullMouthType.h"
#include "Global/Global.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/Landing.h"
#include "Landing/RegisteredAdministrator.h"
#include "Main/StartUp.h"
#include "MainInterface/MainInterface.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientInterfaceInformation.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "quillon/testing/ManagedDisplay.h"

namespace {
using quillon::testing::settle;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

QString out;
int missing = 0;

void shootScreen(const QString &name)
{
    settle(800);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    if (screen.isNull() || !screen.save(out + "/" + name)) {
        std::fprintf(stderr, "%s was not written\n", qPrintable(name));
        ++missing;
    }
}

// Runs `then` on the modal dialog of type T once it is up (from inside the call that opens it).
template <class T>
void whenModal(std::function<void(T *)> then)
{
    QTimer::singleShot(0, [then] {
        T *dialog = nullptr;
        if (!waitUntil([&] { return (dialog = qobject_cast<T *>(QApplication::activeModalWidget())) != nullptr; }, 20s)) {
            std::fprintf(stderr, "no %s came up\n", T::staticMetaObject.className());
            ++missing;
            return;
        }
        then(dialog);
    });
}

}  // namespace

int main(int argc, char *argv[])
{
    quillon::testing::ManagedDisplay display;
    if (display.name().isEmpty()) {
        std::fprintf(stderr, "no Xvfb display with openbox\n");
        return 1;
    }
    display.useForQt();
    QApplication app(argc, argv);
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    QTranslator english;
    if (english.load(QStringLiteral(QUILLON_QM_DIR "/Translate_EN.qm")))
        app.installTranslator(&english);
    out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/languages");
    QFile::copy(QStringLiteral(QUILLON_QM_DIR "/Translate_EN.qm"), root.path() + "/languages/Translate_EN.qm");
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    SettingStore store;
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.GetFirstUseSetting();
    store.UpdateFirstUseSetting("1");
    Service client(nullptr);
    client.setServerAddress("127.0.0.1", server.portText());
    Doctor admin;
    admin.name = "Admin";
    admin.password = "demo";
    admin.userType = 1;
    admin.position = "Administrator";
    client.addDoctor(admin);
    client.request("/patient/add", R"({"surname":"Holt","name":"Mira","sex":"1","birthday":"1984-03-02"})");

    auto *window = new MainInterface(argc, argv);
    Landing *landing = window->landing();
    waitUntil([&] { return landing->isVisible(); }, 20s);
    settle(1000);

    // The sign-up form over the login dialog: its box for a missing user name, then the
    // security settings it asks for before the first administrator is stored.
    whenModal<RegisteredAdministrator>([](RegisteredAdministrator *form) {
        settle(500);
        whenModal<CustomizeQMessageBox>([](CustomizeQMessageBox *box) {
            shootScreen("signup-box.png");
            box->close();
        });
        form->findChild<QPushButton *>("pushButton_open")->click();
        form->findChild<QLineEdit *>("lineEdit_username")->setText("Mira");
        form->findChild<QLineEdit *>("lineEdit_setpassword")->setText("demo");
        form->findChild<QLineEdit *>("lineEdit_confirmpassword")->setText("demo");
        whenModal<KeepSecretPrivacyAgreement>([](KeepSecretPrivacyAgreement *secret) {
            secret->findChild<QComboBox *>("comboBox_question1")->setCurrentIndex(1);
            secret->findChild<QLineEdit *>("lineEdit_question1")->setText("Maria");
            secret->findChild<QComboBox *>("comboBox_question2")->setCurrentIndex(5);
            shootScreen("security-settings.png");
            secret->close();
        });
        form->findChild<QPushButton *>("pushButton_open")->click();
        form->close();
    });
    QMetaObject::invokeMethod(landing, "on_pushButton_signup_clicked");

    // Logged in, the patient chosen, the acquisition page's full-mouth series opened.
    landing->findChild<QComboBox *>("comboBox_username")->setEditText("Admin");
    landing->findChild<QLineEdit *>("lineEdit_password")->setText("demo");
    landing->findChild<QPushButton *>("pushButton_landing")->click();
    if (!waitUntil([&] { return window->initialised(); }, 30s)) {
        std::fprintf(stderr, "the main window did not start\n");
        return 2;
    }
    PatientInterface *page = window->patientInterface();
    QTableView *table = page->information()->findChild<QTableView *>("tableView");
    waitUntil([&] { return table->model() && table->model()->rowCount() > 0; }, 20s);
    settle(500);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(0, 0)).center());
    page->findChild<QPushButton *>("pushButton_patient_acquisition")->click();
    settle(1000);
    page->acquisition()->findChild<QPushButton *>("pushButton_fullMouth")->click();
    auto *host = page->acquisition()->findChild<FullMouthType *>();
    if (!host) {
        std::fprintf(stderr, "no full-mouth chooser\n");
        return 2;
    }
    settle(800);
    host->ReceiveOpen("FMS1");
    settle(1500);
    // The page clicked again: the series stays where it is, above it.
    window->raise();
    window->activateWindow();
    shootScreen("full-mouth-beside-page.png");
    delete window;
    return missing == 0 ? 0 : 2;
}
