// Pictures of the acquisition page for the docs (run under Xvfb); not a test. With
// "--changed-elsewhere" only the Upload question over a change made on another workstation.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QScreen>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <opencv2/core.hpp>
#include <unistd.h>

#include <DicomTestSupport.h>
#include <QJsonObject>
#include <dataserver/StandinProcess.h>

#include "Global/Global.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "ScreenshotApp.h"
#include "quillon/testing/TestSupport.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Image.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "tobrinsim/Panel.h"

using quillon::testing::settle;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {


// Replaces one settings file under root/Config. QFile does not make folders, so Config has to
// exist first; main creates it right after setting the data root. When the file cannot be opened
// the call does nothing.
void writeIni(const QString &root, const QString &file, const QByteArray &text)
{
    QFile f(root + "/Config/" + file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

// Unlike writeIni this takes a whole path and makes the missing parent folders, since the
// sensorConfig files written in main lie several levels deep.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

// Writes the edition before the page is constructed, so the new page finds it in its settings;
// another edition therefore needs another page. The page has no parent and belongs to the caller.
// The wait at the end gives the window time to be laid out and painted before it is grabbed.
PatientInterfaceAcquisition *makePage(const QString &root, const QByteArray &edition, Patients *patients = nullptr)
{
    writeIni(root, "HVKOEM.ini", "[Logo]\nlogo=" + edition + "\n");
    auto *page = new PatientInterfaceAcquisition(nullptr, patients);
    page->resize(1100, 640);
    page->show();
    settle(400);
    return page;
}

cv::Mat testImage()
{
    cv::Mat image(300, 400, CV_16UC1);
    // The values stay within 2000 and 61999, so the cast to 16 bits cuts nothing off. The top left
    // pixel is 2000 and the top right one 399 * 120 + 2000 = 49880; in the bottom right corner the
    // sum 47880 + 17940 = 65820 wraps to 5820 and gives 7820.
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<quint16>(y, x) = static_cast<quint16>((x * 120 + y * 60) % 60000 + 2000);
    return image;
}

// A page with the patient chosen whose thumbnails stay off the data server.
PatientInterfaceAcquisition *makeRoadPage(const QString &root, const QByteArray &edition,
                                          Patients *patients = nullptr)
{
    PatientInterfaceAcquisition *page = makePage(root, edition, patients);
    // The storage choice comes before any image, because callers add images as soon as this
    // returns. They pass the same id "p1" to GetImage, so the images belong to the patient opened
    // here.
    page->setStorage("1");
    page->ReceivePatientChanged("p1");
    return page;
}

// Marks the row in the table and also hands its index to the page. The index depends on the
// edition: in edition "0" row 2 is the file import and row 3 the Ostra source, while in edition
// "3" row 2 is the Ostra source.
void selectRow(PatientInterfaceAcquisition *page, int row)
{
    page->findChild<QTableView *>("tableView")->selectRow(row);
    page->setDeviceList(row);
}

// Fills just the serial number, version and status; the other fields keep their defaults. Callers
// pass the same serial numbers in the name list that goes with these records.
USBDeviceData scanner(const QString &name, int status)
{
    USBDeviceData d;
    d.attributes.SerialNumber = name;
    d.attributes.Version = "V1.2.3";
    d.state.status = status;
    return d;
}

} // namespace


// An image stored on the data server and turned here while the server refused the turn, then
// turned on another workstation: Upload asks before it sends the image as shown here (No).
// Run on its own (the "--changed-elsewhere" argument), away from the device pages' threads.
void shootChangedElsewhere(const QString &out)
{
    // Declared before the peer and the server that write into them: locals are destroyed in
    // reverse order, so the folders go last.
    QTemporaryDir received, serverData;
    // Chosen up front because the same number goes into storescp's arguments and into the storage
    // host setting below.
    const quint16 storePort = quillon::testing::freeLoopbackPort();
    dicomtest::Peer storescp;
    dataserver::StandinProcess server(serverData.path(), {"--test-mode"});
    // The picture is left out when either process fails to start. The data server is not started
    // at all without storescp.
    if (storescp.start("storescp", {"-od", received.path(), QString::number(storePort)}, storePort) &&
        server.start()) {
        SettingStore settings;
        settings.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(storePort), "STORE"});
        settings.UpdateIpAddress_Port("127.0.0.1", server.portText());
        // One patient list shared by the client and the page, so both see the same record of the
        // patient.
        Patients held;
        Service service(&held);
        service.doctor.name = "dr.demo";
        Patient ann;
        ann.surname = "Lind";
        ann.name = "Ann";
        ann.sex = "1";
        // The patient is registered with the server before the local list takes a copy of the
        // record. From here on ann.guid is the key that the page, the image and the second client
        // use.
        service.addPatient(ann);
        held.AddPatient(ann);
        auto *turned = new PatientInterfaceAcquisition(&service, &held);
        turned->resize(1100, 640);
        turned->show();
        turned->ReceivePatientChanged(ann.guid);
        // Storage "0" here, not the "1" of the other pages: this picture needs an image that
        // really is on the data server, as its server id is looked up below.
        turned->setStorage("0");
        turned->GetImage(ann.guid, testImage(), "Kovo", 0.03f, "2026-12-17 09:50:00", false);
        PatientCollectionPreview *shown = turned->strip().last();
        // The first save has to be finished before the fault is set, or the refusal could hit that
        // save instead of the turn.
        waitUntil([&] { return shown->isSaved && !turned->savesPending(); }, 20s);
        // Refuses updates with code 700 until "/test/clear", so the turn to the left is known to
        // this page but not to the server. The clearing waits for the refused save to end, and
        // comes before the second client writes, which could otherwise be refused too.
        server.hook("/test/fault", QJsonObject{{"kind", "code"}, {"path", "/processing/update"}, {"code", 700}});
        turned->on_pushButton_left_clicked();
        waitUntil([&] { return !turned->savesPending(); }, 10s);
        server.hook("/test/clear");
        // A second client with its own patient list and doctor name plays the other workstation,
        // inside the same process and against the same server.
        Patients elsewhere;
        Service other(&elsewhere);
        other.doctor.name = "dr.other";
        Patient listed;
        listed.guid = ann.guid;
        int total = 0;
        // Only the guid is known to this client; the query brings the patient's images into
        // listed, where the one shown on the page is found by its server id.
        other.queryImageByPage(&listed, 1, 10, &total, "", "", "", "", "", "", "");
        Image image;
        listed.GetImage(shown->getServerImageId(), image);
        // Starts from the stored status and changes just the rotation, so the other values go back
        // as they were.
        SImageStatus state = image.StatusAt(0);
        state.rotate = 90;
        other.updataProInformation(&state, ann.guid, image.id);
        settle(500);
        bool shot = false;
        QTimer answer;
        // Polls for the question instead of waiting for it, because the question can hold the
        // click on Upload until it is answered. The timer must therefore run before the click. The
        // lambda refers to locals, which is why it is stopped before the page is deleted.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible()) {
                    settle(300);
                    // Grabs the screen area under the page, not the page widget: the question is a
                    // window of its own and would be missing from a widget grab.
                    const QRect frame = turned->frameGeometry();
                    QGuiApplication::primaryScreen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(out + "/acquisition-changed-elsewhere-question.png");
                    shot = true;
                    box->on_pushButton_no_clicked();
                }
        });
        answer.start(100);
        turned->on_pushButton_savePacs_clicked();
        // Waits for the upload to come to rest as well as for the picture, since the page is
        // deleted next.
        waitUntil([&] { return shot && turned->pacsIdle(); }, 20s);
        answer.stop();
        delete turned;  // before the client it uses
    }
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator english;
    const QString out = prepareScreenshotApp(app, english, argc, argv);
    QTemporaryDir root;
    // Set before the pages and setting stores are made, so that they work on a temporary folder
    // and not on the user's own settings.
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/Config");
    shotlanguage::store();
    if (app.arguments().contains(QStringLiteral("--changed-elsewhere"))) {
        shootChangedElsewhere(out);
        ::_exit(0);
    }

    PatientInterfaceAcquisition *page = makePage(root.path(), "0");
    page->grab().save(out + "/acquisition-empty.png");

    // Three thumbnails through the page's own entry points: two arrived images (the newer one shown,
    // marked not saved) and a collecting one. Storage "1" keeps the save road off the data server.
    page->setStorage("1");
    page->ReceivePatientChanged("p1");
    const QString stamp = "2026-12-17 09:30:00";
    page->GetImage("p1", testImage(), "File Import", 0.02f, stamp, false);
    // A new thumbnail is put at the end of the strip, so last() has to be taken straight after
    // GetImage; after the next arrival it would be another one.
    PatientCollectionPreview *saved = page->strip().last();
    saved->setSaved(true);
    page->GetImage("p1", testImage(), "File Import", 0.02f, stamp, false);
    PatientCollectionPreview *unsaved = page->strip().last();
    unsaved->setSaved(false);
    page->GetImagePre("p1", "Kovo");
    settle(800);
    page->grab().save(out + "/acquisition-thumbnails.png");

    // The switch question over the page.
    page->failedSaves << unsaved;
    // Armed before ReceiveChangePatient, which does not return until its question is answered. The
    // 700 ms let the box appear and be painted; the No then releases the call.
    QTimer::singleShot(700, [&] {
        QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1100, 640).save(out + "/acquisition-switch-question.png");
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w))
                box->on_pushButton_no_clicked();
    });
    // The one entry in failedSaves makes the question speak of one unsaved image. The list is
    // emptied afterwards, so that the later steps start without it.
    page->ReceiveChangePatient(0, "p2", "Click");
    page->failedSaves.clear();

    // The spelling differs on purpose between the two calls: a press names its chart "Child",
    // while the chart switch reacts to the lower-case "child".
    page->ReceivePressed("Child", "u6");
    page->ReceivePatientTypeClicked("child");
    settle(400);
    page->grab().save(out + "/acquisition-child-chart.png");

    {
        // The window lives on the stack but has the page as its parent, so it must go out of scope
        // before the page is deleted; otherwise the page would delete it a second time.
        DeviceState state(QCoreApplication::translate("PatientInterfaceAcquisition", "Tips"),
                          QCoreApplication::translate("DeviceState", "Please check IO sensor connection"), "sensor",
                          QString(), page);
        // Makes it an ordinary top-level window. Changing the flags hides a widget in Qt, so
        // show() has to follow.
        state.setWindowFlags(Qt::Window);
        state.show();
        settle(500);
        state.grab().save(out + "/acquisition-device-state.png");
    }
    delete page;

    page = makePage(root.path(), "3");
    page->grab().save(out + "/acquisition-edition3.png");
    delete page;

    // Two scanners listed, then the selected one collecting.
    page = makeRoadPage(root.path(), "0");
    selectRow(page, 3);
    const QStringList two{"Ostra0001", "Ostra0002"};
    page->ReceiveGetUSBStatus(two, {scanner("Ostra0001", 16), scanner("Ostra0002", 16)});
    auto *scanners = page->findChild<QComboBox *>("comboBox_ostra");
    // The open list is a separate popup window, so the screen is grabbed and not the page. The
    // fixed rectangle relies on the page standing at the screen's origin with its size of 1100 x
    // 640.
    scanners->showPopup();
    settle(500);
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1100, 640).save(out + "/acquisition-ostra-scanners.png");
    scanners->hidePopup();
    // The selected scanner passes through the three states one call at a time, in this order,
    // while the second one stays at 16. Only the last state is photographed.
    for (int status : {18, 19, 17})
        page->ReceiveGetUSBStatus(two, {scanner("Ostra0001", status), scanner("Ostra0002", 16)});
    settle(800);
    page->grab().save(out + "/acquisition-ostra-collecting.png");
    delete page;

    // The file import row.
    page = makeRoadPage(root.path(), "0");
    selectRow(page, 2);
    settle(300);
    page->grab().save(out + "/acquisition-file-import.png");
    delete page;

    // Edition "3" lists the scanner under its product name.
    page = makeRoadPage(root.path(), "3");
    selectRow(page, 2);
    page->ReceiveGetUSBStatus({"Ostra0001"}, {scanner("Ostra0001", 16)});
    settle(300);
    page->grab().save(out + "/acquisition-edition3-scanners.png");
    delete page;

    // The PACS row: a worklist entry chosen and a store running against a peer that never answers.
    QTcpServer silent;
    // No port is named, so a free one is chosen, and serverPort() is meaningful only after this
    // call. The object has to outlive the store that connects to it.
    silent.listen(QHostAddress::LocalHost);
    SettingStore store;
    // The defaults go first, so that the values below are laid over them.
    store.WriteDefaultDICOM();
    store.UpdateDICOMStorageSetting({"1"});
    store.UpdateDICOMWorklistSetting({"127.0.0.1", "1", "WLM"});
    store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(silent.serverPort()), "STORE"});
    store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"});
    store.UpdatePACSTimeSetting({"10", "3", "30"});
    page = makeRoadPage(root.path(), "0");
    selectRow(page, 3);
    page->GetImage("p1", testImage(), "Ostra", 0.035f, "2026-12-17 09:30:00", false);
    // Without a worklist entry and with no record of the open patient nothing is sent.
    QTimer::singleShot(700, [&] {
        const QRect frame = page->frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(out + "/acquisition-pacs-no-patient.png");
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w))
                box->on_pushButton_yes_clicked();
    });
    // The box holds this call until the timer has answered it, so the timer's lambda is done with
    // the page before it is deleted.
    page->on_pushButton_savePacs_clicked();
    delete page;
    // The open patient's image and a worklist entry of another patient: asked first (answered Yes).
    Patients known;
    // The guid must equal the id that makeRoadPage opens. Without a matching record the page would
    // show the previous question again, not the one about another patient.
    Patient ann;
    ann.guid = "p1";
    ann.surname = "Lind";
    ann.name = "Ann";
    known.AddPatient(ann);
    page = makeRoadPage(root.path(), "0", &known);
    selectRow(page, 3);
    page->GetImage("p1", testImage(), "Ostra", 0.035f, "2026-12-17 09:30:00", false);
    DICOMData entry;
    // Names UTF-8, which the name below needs for its letters outside ASCII. The ^ separates
    // family name from given name in DICOM.
    entry.specificCharacterSet = "ISO_IR 192";
    entry.patientName = "M\u00FCller-Wei\u00DF^Zo\u00E9";
    entry.patientID = "P007";
    entry.patientSex = "F";
    entry.accessionNumber = "ACC7";
    entry.patientBirthDate = "19800101";
    // Hands the page a search result directly, so no worklist server has to run.
    page->searchPACSPatientOver(0, {entry});
    QTimer::singleShot(700, [&] {
        const QRect frame = page->frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(out + "/acquisition-pacs-other-patient.png");
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w))
                box->on_pushButton_yes_clicked();
    });
    page->on_pushButton_savePacs_clicked();
    // The Yes has started a store to the silent peer; it is still waiting for an answer when the
    // page is grabbed.
    settle(3500);
    page->grab().save(out + "/acquisition-pacs-row.png");

    // An image stored on a PACS (storescp) for that entry, then sent for Ann Lind's own entry: the
    // question names where the PACS holds it (answered No).
    {
        QTemporaryDir received;
        const quint16 storePort = quillon::testing::freeLoopbackPort();
        dicomtest::Peer storescp;
        if (storescp.start("storescp", {"-od", received.path(), QString::number(storePort)}, storePort)) {
            // Points the next page at the real peer before that page is made. If storescp did not
            // start, just this picture is missing and the run goes on.
            store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(storePort), "STORE"});
            PatientInterfaceAcquisition *sent = makeRoadPage(root.path(), "0", &known);
            // Both stores: the thumbnail stays in the strip until the data server has it too.
            sent->setStorage("2");
            selectRow(sent, 3);
            sent->GetImage("p1", testImage(), "Ostra", 0.035f, "2026-12-17 09:40:00", false);
            sent->searchPACSPatientOver(0, {entry});
            QTimer answer;
            // Tells the timer what to do with a box. While it is empty each box is answered Yes,
            // which lets the first upload through; with a file name in it the next box is
            // photographed, the name is cleared and the answer is No. The cleared name is also
            // what the wait at the end looks for.
            QString shoot;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible()) {
                        if (!shoot.isEmpty()) {
                            settle(300);
                            const QRect frame = sent->frameGeometry();
                            QGuiApplication::primaryScreen()
                                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                .save(out + "/" + shoot);
                            shoot.clear();
                            box->on_pushButton_no_clicked();
                        } else {
                            box->on_pushButton_yes_clicked();
                        }
                    }
            });
            answer.start(100);
            sent->on_pushButton_savePacs_clicked();
            // storescp writes a file for each image it receives, so one file means the first
            // upload arrived. The extra wait leaves the page time to take in the result before the
            // second upload.
            waitUntil([&] { return QDir(received.path()).entryList(QDir::Files).size() == 1; }, 20s);
            settle(1500);
            // Keeps the sex, birth date and accession number but takes another name and id, P031
            // in place of P007. The name is plain ASCII, so no character set is needed.
            DICOMData own = entry;
            own.specificCharacterSet.clear();
            own.patientName = "Lind^Ann";
            own.patientID = "P031";
            sent->findChild<QComboBox *>("comboBox_worklist")->clear();  // as the Search button does
            sent->searchPACSPatientOver(0, {own});
            shoot = "acquisition-pacs-earlier-copy.png";
            sent->on_pushButton_savePacs_clicked();
            waitUntil([&] { return shoot.isEmpty(); }, 10s);
            answer.stop();
        }
    }

    // The Tarn sensor's device-state window after the connected sensor went away.
    qputenv("QUILLON_MODULE_PATH", TOBRINSIM_DIR);
    PatientInterfaceAcquisition::copyDirectory(TARN_DEFAULTS_DIR "/sensorConfig", root.path() + "/sensorConfig", true);
    // The folder carries the serial number of the sensor plugged in below, and the page finds its
    // correction files by it. The contents are mere words, enough for files that have to exist.
    writeFile(root.path() + "/sensorConfig/Sensor/PF0001/Correct/Default/gain_1300x1800.gn", "gain");
    writeFile(root.path() + "/sensorConfig/Sensor/PF0001/Correct/Default/defect_1300x1800.dft", "defect");
    tobrinsim_reset();
    tobrinsim_plug("PF0001");
    PatientInterfaceAcquisition *tarnPage = makeRoadPage(root.path(), "1");
    selectRow(tarnPage, 1);
    tarnPage->ReceiveSensor();
    tarnPage->on_pushButton_collection_clicked();
    // The press returns before the sensor is connected, so the picture waits until the page
    // reports it. Unplugging earlier would not show a connected sensor going away.
    waitUntil([&] { return tarnPage->currentSensor() == "sensor"; }, 10s);
    settle(500);
    tarnPage->grab().save(out + "/acquisition-tarn-sensor.png");
    tobrinsim_unplug();
    waitUntil([&] { return tarnPage->deviceStateWindow("sensor") != nullptr; }, 10s);
    // Asked for again because the wait above may have run out; without a window there is no
    // picture.
    if (DeviceState *state = tarnPage->deviceStateWindow("sensor")) {
        state->setWindowFlags(Qt::Window);
        state->show();
        settle(500);
        state->grab().save(out + "/acquisition-tarn-device-state.png");
    }

    // The running store and the sensor's threads are left to the process end.
    ::_exit(0);
}
