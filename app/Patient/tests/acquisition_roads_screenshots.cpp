// Pictures of the acquisition page's device roads and PACS row for the docs (run under Xvfb);
// not a test: acquisition_roads_screenshots <output folder>.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTranslator>
#include <opencv2/core.hpp>
#include <unistd.h>

#include "Global/Global.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "ScreenshotApp.h"
#include "Setting/SettingStore.h"
#include "quillon/testing/TestSupport.h"
#include "tobrinsim/Panel.h"

using quillon::testing::settle;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// The parent folders are made first because opening a QFile for writing does not create them. A
// file that cannot be opened is skipped without telling the caller.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

// The view's selection and the page's own device are set in two steps, so that the highlighted row
// in a picture agrees with the device the page works with. The row counts within the edition's
// list: row 3 is Ostra in edition "0", row 2 is tevo PS in edition "3".
void selectRow(PatientInterfaceAcquisition *page, int row)
{
    page->findChild<QTableView *>("tableView")->selectRow(row);
    page->setDeviceList(row);
}

PatientInterfaceAcquisition *makePage(const QString &root, const QByteArray &edition)
{
    // Written before the page is constructed, so the page finds the edition already in place. Each
    // call overwrites what the previous scene left there.
    writeFile(root + "/Config/HVKOEM.ini", "[Logo]\nlogo=" + edition + "\n");
    auto *page = new PatientInterfaceAcquisition(nullptr, nullptr);
    page->setStorage("1");
    page->resize(1100, 640);
    page->show();
    page->ReceivePatientChanged("p1");
    settle(300);
    return page;
}

USBDeviceData scanner(const QString &name, int status)
{
    USBDeviceData d;
    d.attributes.SerialNumber = name;
    d.attributes.Version = "V1.2.3";
    d.state.status = status;
    return d;
}

// A diagonal 16-bit ramp that wraps. The last pixel (x 399, y 299) gives 47880 + 17940 = 65820,
// which wraps to 5820 and is stored as 7820. The remainder stays under 60000, so adding 2000
// cannot overflow 16 bits.
cv::Mat testImage()
{
    cv::Mat image(300, 400, CV_16UC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<quint16>(y, x) = static_cast<quint16>((x * 120 + y * 60) % 60000 + 2000);
    return image;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator english;
    const QString out = prepareScreenshotApp(app, english, argc, argv);
    QTemporaryDir root;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/Config");

    // Two scanners listed, then the selected one collecting.
    PatientInterfaceAcquisition *page = makePage(root.path(), "0");
    selectRow(page, 3);
    const QStringList two{"Ostra0001", "Ostra0002"};
    page->ReceiveGetUSBStatus(two, {scanner("Ostra0001", 16), scanner("Ostra0002", 16)});
    auto *scanners = page->findChild<QComboBox *>("comboBox_ostra");
    scanners->showPopup();
    settle(500);
    // The open list of a combo box is a window of its own, which grabbing the page would leave
    // out, so the screen is grabbed instead. The rectangle has the size set in makePage and counts
    // on the page standing at the screen's top left corner.
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1100, 640).save(out + "/acquisition-ostra-scanners.png");
    scanners->hidePopup();
    // The first scanner is taken through the states one report at a time, while the second stays
    // at 16. The picture shows what the page makes of the last one, 17.
    for (int status : {18, 19, 17})
        page->ReceiveGetUSBStatus(two, {scanner("Ostra0001", status), scanner("Ostra0002", 16)});
    settle(800);
    page->grab().save(out + "/acquisition-ostra-collecting.png");
    delete page;

    // Edition "3" lists the scanner under its product name.
    page = makePage(root.path(), "3");
    selectRow(page, 2);
    page->ReceiveGetUSBStatus({"Ostra0001"}, {scanner("Ostra0001", 16)});
    settle(300);
    page->grab().save(out + "/acquisition-edition3-scanners.png");
    delete page;

    // The PACS row: a worklist entry chosen and a store running against a peer that never answers.
    QTcpServer silent;
    // Without a port argument the system picks a free one, which is passed on below as the storage
    // host's port. Nothing here writes to a connection, so the store is still waiting when the
    // picture is taken.
    silent.listen(QHostAddress::LocalHost);
    SettingStore store;
    store.WriteDefaultDICOM();
    store.UpdateDICOMStorageSetting({"1"});
    store.UpdateDICOMWorklistSetting({"127.0.0.1", "1", "WLM"});
    store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(silent.serverPort()), "STORE"});
    store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"});
    store.UpdatePACSTimeSetting({"10", "3", "30"});
    page = makePage(root.path(), "0");
    DICOMData entry;
    entry.patientName = "Li^Lei";
    entry.patientID = "P007";
    entry.patientSex = "F";
    entry.accessionNumber = "ACC7";
    entry.patientBirthDate = "19800101";
    // The worklist and its combo box are filled separately, so both need the same entries in the
    // same order.
    page->worklist << entry;
    page->findChild<QComboBox *>("comboBox_worklist")->addItem("Li^Lei");
    page->GetImage("p1", testImage(), "Ostra", 0.035f, "2026-12-17 09:30:00", false);
    page->on_pushButton_savePacs_clicked();
    settle(3500);
    page->grab().save(out + "/acquisition-pacs-row.png");

    // The Tarn sensor's device-state window after the connected sensor went away.
    qputenv("QUILLON_MODULE_PATH", TOBRINSIM_DIR);
    PatientInterfaceAcquisition::copyDirectory(TARN_DEFAULTS_DIR "/sensorConfig", root.path() + "/sensorConfig", true);
    writeFile(root.path() + "/sensorConfig/Sensor/PF0001/Correct/Default/gain_1300x1800.gn", "gain");
    writeFile(root.path() + "/sensorConfig/Sensor/PF0001/Correct/Default/defect_1300x1800.dft", "defect");
    tobrinsim_reset();
    tobrinsim_plug("PF0001");
    PatientInterfaceAcquisition *tarnPage = makePage(root.path(), "1");
    selectRow(tarnPage, 1);
    tarnPage->ReceiveSensor();
    tarnPage->on_pushButton_collection_clicked();
    // The unplugging has to wait until the page holds the sensor, otherwise there would be no
    // connected sensor to lose.
    waitUntil([&] { return tarnPage->currentSensor() == "sensor"; }, 10s);
    tobrinsim_unplug();
    waitUntil([&] { return tarnPage->deviceStateWindow("sensor") != nullptr; }, 10s);
    if (DeviceState *state = tarnPage->deviceStateWindow("sensor")) {
        // Makes the state widget a top-level window. Changing the flags hides a widget, so show()
        // has to follow.
        state->setWindowFlags(Qt::Window);
        state->show();
        settle(500);
        state->grab().save(out + "/acquisition-tarn-device-state.png");
    }
    // The running store and the sensor's threads are left to the process end.
    ::_exit(0);
}
