// The questions asked before changes are left, as a person meets them: the image details dialog and
// the address dialog with a change, against their own data-server stand-in, under Xvfb with a window
// manager, then a box over the patient search (the stand-in stopped) and over the export dialog (no
// file name): unsaved_question_screenshots <output folder>. Nothing answers the boxes: a person (or
// xdotool) presses Escape or Return; each box's picture is taken once it shows, and what the dialog
// holds after each answer is printed.
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <dataserver/StandinProcess.h>

#include "Diagnose/Export.h"
#include "Global/Global.h"
#include "HVKWidget/imageinformation.h"
#include "Landing/Configur_IP.h"
#include "Main/StartUp.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/SearchPatients.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "languages/ShotLanguage.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::settle;
using quillon::testing::waitUntil;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Waits for the program's next message box, writes the screen's picture (when a file is named)
// and waits until it is answered. The box runs its own event loop: it is watched by a timer.
bool answeredBox(const QString &file)
{
    bool shown = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        settle(600);
        if (!file.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        say("box shown");
        shown = true;
    });
    poll.start();
    return waitUntil([&] { return shown && !qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget()); },
                     std::chrono::milliseconds(120000));
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    app.setStyleSheet(StartUp::applicationStyleSheet());
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    SettingStore store;
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.UpdateLanguageSetting(shotlanguage::code());

    Patients patients;
    Service service(&patients);
    service.doctor.name = "dr.demo";
    Patient p;
    p.surname = "Lind";
    p.name = "Ann";
    p.sex = "1";
    if (service.addPatient(p) != 1000)
        return 1;
    Image image;
    image.source = "Sensor";
    image.patientType = "Adult";
    image.toothLocation = "u1";
    image.voltage = "70";
    image.imageTime = "2026-12-10 09:10:00";
    std::vector<SImageStatus> states;
    if (service.addImage(p.guid, &image, cv::Mat(300, 400, CV_16UC1, cv::Scalar(20000)),
                         cv::Mat(60, 80, CV_8UC1, cv::Scalar(120)), &states) != 1000)
        return 1;
    p.AppendImage(image);
    patients.AddPatient(p);
    const auto storedVoltage = [&] {
        Patient listed;
        listed.guid = p.guid;
        int total = 0;
        service.queryImageByPage(&listed, 1, 10, &total, "", "", "", "", "", "", "");
        Image held;
        listed.GetImage(image.id, &held);
        return held.voltage;
    };

    // The image details with a changed voltage: Escape on the dialog asks, Escape on the box keeps
    // the dialog and the change; asked again, Return saves.
    // Over a window, as the program opens them over its page.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillon"));
    window.resize(1180, 840);
    window.show();
    settle(800);
    auto *details = new ImageInformation(&service, &patients, p.guid, image.id, &window);
    details->setResult(-1);
    details->show();
    settle(1500);
    details->findChild<QDoubleSpinBox *>("doubleSpinBox_Voltage")->setValue(65.5);
    const auto detailsState = [&] {
        int boxes = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            boxes += qobject_cast<CustomizeQMessageBox *>(w) && w->isVisible();
        say(QString("image details: shown %1, changed %2, voltage %3, stored %4, boxes open %5")
                .arg(details->isVisible())
                .arg(details->isChanged())
                .arg(details->findChild<QDoubleSpinBox *>("doubleSpinBox_Voltage")->value())
                .arg(storedVoltage())
                .arg(boxes));
    };
    say("ready: image details");
    if (!answeredBox(out + "/image-details-save-question.png"))
        return 2;
    settle(500);
    detailsState();
    say("ready: image details again");
    if (!answeredBox(QString()))
        return 2;
    waitUntil([&] { return !details->isSaving(); }, std::chrono::milliseconds(20000));
    settle(500);
    detailsState();
    delete details;

    // The address dialog with another port: Escape on it asks, Escape on the box keeps it.
    Configur_IP address(&service, "127.0.0.1", server.portText(), &window);
    address.show();
    settle(1000);
    address.findChild<QLineEdit *>("lineEdit_port")->setText("8004");
    say("ready: address");
    if (!answeredBox(out + "/address-save-question.png"))
        return 2;
    settle(500);
    say(QString("address: shown %1, port %2, stored %3")
            .arg(address.isVisible())
            .arg(address.findChild<QLineEdit *>("lineEdit_port")->text())
            .arg(SettingStore().GetIpAddress_Port().value(1)));
    address.hide();

    // The export dialog without a file name: its notice opens on it.
    Export exportDialog(QDir::tempPath(), QString(), &window);
    exportDialog.show();
    settle(1000);
    QTimer::singleShot(0, [&] { exportDialog.findChild<QToolButton *>("toolButton_ok")->click(); });
    say("ready: export");
    if (!answeredBox(QString()))
        return 2;
    say(QString("export: shown %1").arg(exportDialog.isVisible()));
    exportDialog.hide();

    // The patient search with the data server gone: its notice opens on it.
    server.stop();
    SearchPatients search(&service, &patients, {p.guid}, p.guid, &window);
    search.show();
    settle(1000);
    QTimer::singleShot(0, [&] { search.findChild<QPushButton *>("pushButton_search")->click(); });
    say("ready: patient search");
    if (!answeredBox(out + "/patient-search-notice.png"))
        return 2;
    say(QString("patient search: shown %1").arg(search.isVisible()));
    return 0;
}
