// Writes pictures of the settings window's pages and dialogs in English and Chinese (for the docs):
// setting_screenshots <output folder>. Starts its own data-server stand-in with some staff.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <dataserver/StandinProcess.h>
#include <quillon/platform/qt/FontSubstitutes.h>
#include <cstdio>

#include "Global/Global.h"
#include "KPSensor/Correction.h"
#include "Landing/RegisteredAdministrator.h"
#include "Main/StartUp.h"
#include "SQLService/Service.h"
#include "Setting/SettingInterface.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/SettingInterfaceDevice.h"
#include "Setting/SettingStore.h"
#include "Setting/XRaySource.h"
#include "quillon/testing/TestSupport.h"

namespace {
using quillon::testing::settle;

// Settles first, so that pending layout and painting are done before the widget is grabbed. A
// picture that cannot be written is reported on stderr and the run goes on, with the exit code
// unchanged.
void save(QWidget *w, const QString &file)
{
    settle(150);
    if (!w->grab().save(file))
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
}

// A grey flat-field picture with a soft vignette, as a calibration exposure looks.
QPixmap flatField()
{
    QImage img(160, 200, QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Distances from the middle of the 160 by 200 picture, scaled so that the edges lie at
            // about -1 and 1.
            const double dx = (x - 80) / 80.0, dy = (y - 100) / 100.0;
            // The middle gets 200 and the corner at (0, 0) gets 200 - 60 * 2 = 80. Multiplying by
            // 0x010101 copies the grey value into red, green and blue, and qRgb(0, 0, 0) adds the
            // opaque alpha.
            img.setPixel(x, y, qRgb(0, 0, 0) | uint(qBound(0, int(200 - 60 * (dx * dx + dy * dy)), 255)) * 0x010101);
        }
    return QPixmap::fromImage(img);
}
}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::platform::installFontSubstitutes();
    QFont font("Microsoft YaHei", 10);
    // Replaces the point size given above, so the text has the same height in pixels whatever the
    // screen's resolution setting.
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    QTemporaryDir root, data;
    // The settings go to a temporary folder, which keeps the pictures independent of the settings
    // of the machine they are made on.
    Global::setDataRoot(root.path());
    Global::setLanguageList({"CH", "EN", "ALB", "XBY", "FR", "WKL", "TEQ", "BS", "PTY", "YN", "SLFK", "GER", "EY", "HSK", "BLY"});
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    SettingStore store;
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    Service client(nullptr);
    client.setServerAddress("127.0.0.1", server.portText());
    const struct { const char *name, *job, *position, *department; int sex, type; } staff[] = {
        {"Admin", "A001", "Director", "Management", 0, 1},
        {"Laura Chen", "D014", "Dentist", "Surgery", 1, 0},
        {"Mark Stone", "N022", "Nurse", "Surgery", 0, -1},
        {"Ines Vale", "R003", "Reception", "Front desk", 1, 0},
    };
    for (const auto &s : staff) {
        Doctor d;
        d.name = s.name;
        d.jobNumber = s.job;
        d.position = s.position;
        d.department = s.department;
        d.sex = s.sex;
        d.userType = s.type;
        d.password = "demo";
        d.phone = "555-0100";
        client.addDoctor(d);
    }
    Clinic clinic;
    clinic.clinicName = "Harbour Dental";
    clinic.website = "harbour.example";
    clinic.phone = "555-0199";
    clinic.address = "1 Quay Street";
    clinic.city = "Porthaven";
    clinic.country = "Exampleland";
    clinic.postcode = "PH1 2AB";
    clinic.logoFont = QFont().family();
    clinic.logoText = "Harbour";
    client.updateClinic(clinic);

    for (const QString &language : {QStringLiteral("EN"), QStringLiteral("CH")}) {
        store.GetLanguageSetting();
        store.UpdateLanguageSetting(language);
        store.GetLanguageSetting();  // sets the current index
        QTranslator translator;
        translator.load(QStringLiteral(QUILLON_QM_DIR "/Translate_") + language + ".qm");
        // Installed before the window is created, because widgets look up their texts while they
        // are being built.
        QCoreApplication::installTranslator(&translator);
        const QString suffix = "_" + language.toLower() + ".png";

        auto *window = new SettingInterface(&client);
        // Answers the window's request through the reference argument. The connection is direct,
        // so the text is set by the time the emit returns.
        QObject::connect(window, &SettingInterface::SendGetSensor, [](QString &sensor) { sensor = "sensor"; });
        window->resize(1200, 650);
        window->show();
        Doctor admin;
        // The same user type as the "Admin" entry of the staff list above.
        admin.userType = 1;
        window->ReceiveUser(admin);
        // The first text is the object name of the button that opens the page, the second the
        // start of the picture's file name: "basic" becomes basic_en.png and basic_cn.png style
        // names through the suffix.
        const struct { const char *button, *file; } pages[] = {
            {"pushButton_basic", "basic"}, {"pushButton_clinic", "clinic"}, {"pushButton_image_processing", "processing"},
            {"pushButton_ip", "network"}, {"pushButton_staffManageement", "staff"}, {"pushButton_dicom", "dicom"}};
        for (const auto &p : pages) {
            window->findChild<QPushButton *>(p.button)->click();
            save(window, out + "/" + p.file + suffix);
        }
        QComboBox *chooser = window->basicPage()->languageChooser();
        window->findChild<QPushButton *>("pushButton_basic")->click();
        chooser->showPopup();
        // The open list is a top-level window of its own, so a grab of the settings window would
        // not contain it.
        save(chooser->view()->window(), out + "/language-chooser" + suffix);
        chooser->hidePopup();
        window->findChild<QPushButton *>("pushButton_device")->click();
        // Emitted from here in place of a connected sensor, so the device page can be pictured
        // without hardware.
        emit window->SendSetX_Pay(2, {"3", "1"}, "sensor");
        save(window, out + "/device-tarn" + suffix);
        {
            // The sensor's writes under way behind the page.
            const QMetaObject::Connection taken = QObject::connect(
                window->devicePage(), &SettingInterfaceDevice::SendSetX_PayToAcq,
                [](bool &ok, QStringList &trigger) { ok = true, trigger = QStringList{"3", "1"}; });
            window->devicePage()->ReceivexRaySourceChange();
            save(window, out + "/device-tarn-writing" + suffix);
            // Ends the canned answer, so later requests of the page no longer get it.
            QObject::disconnect(taken);
            emit window->SendSetX_Pay(3, {"3", "1"}, QString());
        }
        window->devicePage()->showDeviceTab(1);
        save(window, out + "/device-kp" + suffix);

        XRaySource xray;
        xray.show();
        save(&xray, out + "/xray-source" + suffix);

        QInputDialog password;
        // The context must be the class name under which the text stands in the translation file;
        // with another one the English source text would come back.
        password.setWindowTitle(QCoreApplication::translate("SettingInterfaceIp", "Input Password"));
        password.setLabelText(QCoreApplication::translate("SettingInterfaceIp", "Please input the password"));
        password.setTextEchoMode(QLineEdit::PasswordEchoOnEdit);
        password.show();
        save(&password, out + "/unlock-password" + suffix);

        std::vector<Doctor> list;
        client.queryDoctorList(list);
        RegisteredAdministrator details(&client, 0, "moreDetail");
        // Shows the second entry of the list. With fewer than two entries the dialog is pictured
        // without a person filled in.
        if (list.size() > 1)
            details.ReceiveInitUser(list[1]);
        details.show();
        save(&details, out + "/staff-details" + suffix);

        Correction correction(nullptr, 2);
        // The picture and the remaining count are put straight into the labels, since no exposure
        // is taken here.
        correction.findChild<QLabel *>("label_img2")->setPixmap(flatField());
        correction.findChild<QLabel *>("label_2")->setText(
            QCoreApplication::translate("Correction", "Remaining Exposures") + " 1");
        correction.show();
        save(&correction, out + "/calibration" + suffix);

        // Deleted while its translator is still installed; the next language builds a new window
        // with its own texts.
        delete window;
        QCoreApplication::removeTranslator(&translator);
    }
    return 0;
}
