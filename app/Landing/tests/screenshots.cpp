// Writes pictures of the login dialog, its dialogs, the program's boxes and the main window after
// login (for the docs), in the English interface (the Chinese one into <output folder>/ch with
// QUILLON_SHOT_LANGUAGE=CH): screenshots <output folder>. Starts its own data-server stand-in with
// one administrator.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <dataserver/StandinProcess.h>
#include <cstdio>

#include "Global/Global.h"
#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/Landing.h"
#include "Landing/PrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "MainInterface/AboutSoftware.h"
#include "Mask/CustomizeQMessageBox.h"
#include "SQLService/ServiceDisconnect.h"
#include "Main/StartUp.h"
#include "MainInterface/MainInterface.h"
#include "Patient/PatientInterface.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "languages/ShotLanguage.h"
#include "quillon/platform/qt/FontSubstitutes.h"
#include "quillon/testing/TestSupport.h"

namespace {
using quillon::testing::settle;

}  // namespace

// Prepares a throwaway data folder and a data server with one administrator and two patients, then
// shows each window, lets it settle and saves a picture of it. The settings and records must be in
// place before the main window is built, and the login dialog is pictured before its button is
// pressed. The exit code is 1 when the server does not start and 2 when the login leaves the main
// window uninitialised; in the second case the pictures are written all the same.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::platform::installFontSubstitutes();
    QFont font("Microsoft YaHei", 10);
    // A pixel size replaces the point size given above, so the text does not grow or shrink with
    // the screen's resolution setting.
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    // Both folders are deleted on return. They are declared before the server, so the server
    // object is destroyed first.
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    // QFile::copy creates no folders, so without this the catalogue would not be copied.
    QDir().mkpath(root.path() + "/languages");
    const QString catalogue = "/Translate_" + shotlanguage::code() + ".qm";
    QFile::copy(QStringLiteral(QUILLON_QM_DIR) + catalogue, root.path() + "/languages" + catalogue);
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    SettingStore store;
    store.GetIpAddress_Port();
    // The port is known only once the server has started, so the address cannot be stored any
    // earlier.
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.GetFirstUseSetting();
    store.UpdateFirstUseSetting("1");
    shotlanguage::store();
    Service client(nullptr);
    client.setServerAddress("127.0.0.1", server.portText());
    Doctor admin;
    admin.name = "Admin";
    admin.password = "demo";
    admin.userType = 1;
    admin.position = "Administrator";
    // The login further down types this same name and password.
    client.addDoctor(admin);
    for (const char *body : {R"({"surname":"Doe","name":"John","sex":"0","birthday":"1980-01-02"})",
                             R"({"surname":"Roe","name":"Jane","sex":"1","birthday":"1975-05-17"})"})
        client.request("/patient/add", body);

    auto *window = new MainInterface(argc, argv);
    Landing *landing = window->landing();

    // The dialogs and boxes on their own, each shown, settled and grabbed.
    auto shoot = [&out](QWidget *w, const QString &name) {
        // Takes over the widget: it must come from new and is deleted at the end, so callers
        // cannot use it afterwards. The picture is of the widget itself, not of the screen, and
        // the file name's ending picks the image format.
        w->show();
        settle(600);
        w->grab().save(out + "/" + name);
        delete w;
    };
    shoot(new RegisteredAdministrator(&client, 1, "add", nullptr), "registration.png");
    // The dialog gets pointers to these two, so they have to outlive it; shoot() deletes the
    // dialog well before they go.
    int result = 0;
    Doctor nobody;
    auto *secret = new KeepSecretPrivacyAgreement(&client, &result, "register", &nobody, nullptr);
    secret->findChild<QComboBox *>("comboBox_question1")->setCurrentIndex(1);
    secret->findChild<QLineEdit *>("lineEdit_question1")->setText("Maria");
    secret->findChild<QComboBox *>("comboBox_question2")->setCurrentIndex(5);
    shoot(secret, "security-questions.png");
    shoot(new PrivacyAgreement(&client, "y", "register", nullptr), "privacy-policy.png");
    auto *address = new Configur_IP(&client, "127.0.0.1", "", nullptr);
    address->findChild<QLineEdit *>("lineEdit_port")->setText(server.portText());
    // Clicked before shoot(), so the time it waits before grabbing also serves the connection
    // test.
    address->findChild<QPushButton *>("pushButton_test")->click();
    shoot(address, "address-dialog.png");
    // The address dialog's question, in the catalogue's words.
    shoot(new CustomizeQMessageBox(nullptr, QCoreApplication::translate("Configur_IP", "Modify"),
                                   QCoreApplication::translate("Configur_IP", "Save changes or not?"), 1, QString(),
                                   TCPCLI_OPEN),
          "message-box.png");
    shoot(new AboutSoftware(0, nullptr, 0, QString()), "about.png");
    shoot(new ServiceDisconnect(nullptr), "server-disconnected.png");
    {
        // The restart of a data server whose script fails, and the box telling it.
        const QString top = root.path() + "/installed";
        QDir().mkpath(top + "/Quillon/bat");
        QDir().mkpath(top + "/Quillon-Server");
        // The first script writes its reason to the error output and ends with 1, which makes the
        // restart fail; the second would succeed.
        for (const auto &[path, text] : {std::pair<QString, QByteArray>{top + "/Quillon/bat/start-server.sh",
                                                                        "echo 'port 8003 is taken' >&2\nexit 1\n"},
                                         {top + "/Quillon-Server/start.sh", "exit 0\n"}}) {
            // Leaving the loop body closes the file, so each script is completely written before
            // the restart can run it.
            QFile script(path);
            script.open(QIODevice::WriteOnly);
            script.write(text);
        }
        // Points the program at the made-up installation for this block only; the last line of the
        // block sets the usual folder back.
        Global::setDataRoot(top + "/Quillon");
        auto *lost = new ServiceDisconnect(nullptr);
        lost->show();
        settle(300);
        lost->on_pushButton_restart_clicked();
        CustomizeQMessageBox *told = nullptr;
        // The box appears some time after the click, so the top-level windows are searched again
        // after each wait, for 100 rounds at most. If none turns up, the picture is left out and
        // the run goes on.
        for (int i = 0; i < 100 && !told; ++i) {
            settle(100);
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible())
                    told = box;
        }
        if (told) {
            settle(600);
            told->grab().save(out + "/server-restart-failed.png");
            told->findChild<QPushButton *>("pushButton_yes")->click();
        }
        delete lost;
        Global::setDataRoot(root.path());
    }

    landing->findChild<QComboBox *>("comboBox_username")->setEditText("Admin");
    landing->findChild<QLineEdit *>("lineEdit_password")->setText("demo");
    settle(800);
    landing->grab().save(out + "/login-dialog.png");

    // A report a killed run left unprinted, told once the window is built.
    window->tellUnprintedReports({"Office"});
    landing->findChild<QPushButton *>("pushButton_landing")->click();
    window->resize(1280, 800);
    settle(1500);
    // Read now because the window is deleted before the exit code is returned.
    const bool ok = window->initialised();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible()) {
            box->grab().save(out + "/report-not-printed.png");
            // Closes the box once it has been pictured, ahead of the main window's own picture.
            box->findChild<QPushButton *>("pushButton_yes")->click();
        }
    settle(300);
    window->grab().save(out + "/main-window.png");
    delete window;
    return ok ? 0 : 2;
}
