// Pictures of what the patient page and the report editor say when another workstation deletes
// the patient they show, against their own data-server stand-in, under Xvfb with a window
// manager: deleted_elsewhere_screenshots <output folder>. Each box waits for a person (or
// xdotool) to answer it; its picture is taken of the screen once it shows.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <dataserver/StandinProcess.h>

#include "Global/Global.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/patientpreview.h"
#include "Main/StartUp.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceInformation.h"
#include "Records/Patients.h"
#include "Report/ReportInterface.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingStore.h"
#include "languages/ShotLanguage.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::settle;
using quillon::testing::waitUntil;

namespace {

// Waits for the program's next message box, writes the screen's picture and waits until it is
// answered. The box may run its own event loop: it is watched by a timer.
bool shootNextBox(const QString &file)
{
    bool shot = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        settle(600);
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        std::printf("shown: %s\n", qPrintable(file));
        std::fflush(stdout);
        shot = true;
    });
    poll.start();
    return waitUntil([&] { return shot && !QApplication::activeModalWidget(); }, std::chrono::milliseconds(120000));
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir root, data, files;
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
    Service other(nullptr);  // the other workstation
    other.setServerAddress("127.0.0.1", server.portText());
    other.doctor.name = "dr.other";
    QStringList ids;
    Patient shown;
    for (const char *surname : {"Holm", "Lind"}) {
        Patient p;
        p.surname = surname;
        p.name = "Ann";
        p.sex = "1";
        if (service.addPatient(p) != 1000)
            return 1;
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.imageTime = "2026-12-10 09:10:00";
        std::vector<SImageStatus> states;
        if (service.addImage(p.guid, &image, cv::Mat(300, 400, CV_16UC1, cv::Scalar(20000)),
                             cv::Mat(60, 80, CV_8UC1, cv::Scalar(120)), &states) != 1000)
            return 1;
        p.AppendImage(image);
        patients.AddPatient(p);
        ids << p.guid;
        shown = p;
    }
    patients.SetCurrentPatientGuid(shown.guid);
    WebsocketClient socket(12, &service);
    if (!waitUntil([&] { return socket.connected; }, std::chrono::milliseconds(10000)))
        return 1;

    // The patient list with the patient current: deleted elsewhere, its row goes and no one is current.
    std::vector<QString> loginIds;
    auto *list = new PatientInterfaceInformation(&service, &loginIds, &patients);
    QObject::connect(service.changeNotices(), &ChangeNotices::notice, list, &PatientInterfaceInformation::ReceiveDataUpdate);
    list->resize(420, 700);
    list->InitPatientList({ids.at(0), ids.at(1)}, "information");
    list->InitPatientInterfaceInformation(1, shown.guid, true);
    list->show();
    settle(1500);
    other.deletePatient(shown.guid);
    if (!shootNextBox(out + "/patient-list-deleted-elsewhere.png"))
        return 2;
    settle(600);
    list->grab().save(out + "/patient-list-after-deleted-elsewhere.png");
    delete list;

    // A thumbnail of the patient page and the report editor, both of that patient.
    patients.AddPatient(shown);
    patients.SetCurrentPatientGuid(shown.guid);
    ImageExport::setSaveFileAsker([&files](QWidget *, const QString &, const QString &, const QString &,
                                           const QString &) { return files.filePath("export.png"); });
    QWidget holder;
    holder.resize(300, 260);
    auto *thumbnail = new PatientPreview(&service, &patients, shown.images.front().id, "2026/12/10 09:10:00",
                                         cv::Mat(60, 80, CV_8UC1, cv::Scalar(120)), "Sensor", "Adult", "", "", Doctor(),
                                         &holder);
    thumbnail->setHostKind("preview");
    holder.show();
    settle(800);
    QTimer::singleShot(0, thumbnail, &PatientPreview::exportClicked);
    if (!shootNextBox(out + "/patient-thumbnail-export-deleted.png"))
        return 2;

    Doctor doctor;
    doctor.name = "dr.demo";
    ReportInterface editor(&service, &patients, doctor);
    editor.resize(812, 758);
    editor.ReceiveInitReportInterface();
    editor.show();
    settle(1500);
    // The notice came before the editor was open: the next one, of its patient, is what it hears.
    service.changeNotices()->relay("deletePatientLogic", shown.guid);
    if (!shootNextBox(out + "/report-patient-deleted-elsewhere.png"))
        return 2;
    socket.closeClient();
    return 0;
}
