// The acquisition page's Ostra road: the scanner manager on its own thread, the list of attached
// scanners, the selected scanner's states and the scans it delivers.
#include <QComboBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <ostralink/OstraUSB.h>

#include "Global/Global.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
// Log entries written here carry this name, which is not the name of the file they come from.
const char *const kSource = "PatientInterfaceAcquisition.cpp";
// Milliseconds between two status requests. The same status can arrive many times during one scan,
// so the cases in ostraDealData must bear repetition.
constexpr int kPollMs = 500;
}

// Edition "2" does not start the scanner link by this way; every other edition does.
void PatientInterfaceAcquisition::ReceiveOstra()
{
    if (editionIndex != "2")
        startOstraUsb();
}

// Builds the manager and its thread, then the timer that drives the page: each tick asks for a
// status, and the answer comes back through ReceiveGetUSBStatus.
void PatientInterfaceAcquisition::startOstraUsb()
{
    // An existing thread means the link is up; going on would connect every signal a second time.
    if (ostraThread)
        return;
    SettingStore store;
    const QStringList times = store.GetOstraTimeSetting();
    // A missing entry reads as an empty string and so as 0, which the test below rejects. One bad
    // value replaces both: "200" and "0" give 500 and 10, not 200 and 10.
    int interval = times.value(0).toInt();
    int ticks = times.value(1).toInt();
    if (times.size() < 2 || interval <= 0 || ticks <= 0) {
        interval = 500;
        ticks = 10;
    }
    OstraLinkOptions options;
    const QStringList processing = store.GetOstraImageProcessingSetting();
    // Text that is no number converts to 0, so the option's own default stays unless the setting
    // is positive.
    if (!processing.isEmpty() && processing.first().toInt() > 0)
        options.thresholdGray = processing.first().toInt();
    options.rawScanRoot = Global::dataRoot();
    options.log = [](const char *file, const QString &line) { MyLogger::log_qInfo(QString::fromLatin1(file), line, ""); };

    ostraThread = new QThread;
    ostraUsb = new OstraUSB(QTools::getVersionNumber(), interval, ticks, options);
    // The manager is created without a parent because Qt refuses to move an object that has one.
    // From here on the page reaches it by signals, which are queued into its thread; a direct call
    // would run on the page's thread instead.
    ostraUsb->moveToThread(ostraThread);
    connect(ostraThread, &QThread::started, ostraUsb, &OstraUSB::run);
    // Qt still carries out deferred deletions when a thread finishes, so the manager is destroyed
    // in its own thread and must not be deleted by the page.
    connect(ostraThread, &QThread::finished, ostraUsb, &QObject::deleteLater);
    connect(ostraThread, &QThread::finished, ostraThread, &QObject::deleteLater);
    connect(this, &PatientInterfaceAcquisition::SendDelete_USBDevice, ostraUsb, &OstraUSB::ReceiveDelete_USBDevice);
    connect(this, &PatientInterfaceAcquisition::SendGetUSBStatus, ostraUsb, &OstraUSB::ReceiveGetUSBStatus);
    connect(ostraUsb, &OstraUSB::SendGetUSBStatusFromOstra, this, &PatientInterfaceAcquisition::ReceiveGetUSBStatus);
    connect(this, &PatientInterfaceAcquisition::SendControl, ostraUsb, &OstraUSB::ReceiveControl);
    ostraThread->start();

    ostraTimer = new QTimer(this);
    ostraTimer->setObjectName(QStringLiteral("ostraTimer"));
    connect(ostraTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::ostra_TimerTimeOut);
    ostraTimer->start(kPollMs);
}

void PatientInterfaceAcquisition::stopOstraUsb()
{
    // The manager goes with its thread's end; the finished thread is deleted here.
    if (ostraThread) {
        ostraThread->quit();
        // Destroying a QThread that still runs aborts the program, so the page blocks here until
        // the event loop has returned. Deleting the thread object next also drops the deferred
        // deletion queued for it.
        ostraThread->wait();
        delete ostraThread;
        ostraThread = nullptr;
    }
    // Only the pointer is cleared, as the object was handed to deleteLater when the thread
    // finished.
    ostraUsb = nullptr;
    delete ostraStateWidget;
    ostraStateWidget = nullptr;
    delete ostraTimer;
    ostraTimer = nullptr;
    delete ostraMessageBox;
}

void PatientInterfaceAcquisition::ostra_TimerTimeOut() { emit SendGetUSBStatus(); }

// Gives the number of scanners listed and the version last reported with status 16 to 19.
void PatientInterfaceAcquisition::receiveAboutOstra(int &count, QString &text)
{
    count = ui->comboBox_ostra->count();
    text = ostraVersion;
}

void PatientInterfaceAcquisition::on_comboBox_ostra_currentTextChanged(const QString &text)
{
    // Runs on changes made by code too: the first scanner added to an empty box becomes current
    // and is announced here without a click.
    emit SendDelete_USBDevice(text, QStringLiteral("recv"));
}

// One button opens or closes by ostraState. In "Collecting" neither branch applies and the press
// does nothing.
void PatientInterfaceAcquisition::ostraCollect()
{
    const QString name = ui->comboBox_ostra->currentText();
    if (ostraState == "Ready") {
        // Remembers that this page asked for the scan, so that a later status 18 may create the
        // placeholder thumbnail.
        ostraStartSent = true;
        emit SendControl(name, USBCLI_OPEN);
    } else if (ostraState == "Stop") {
        clearOstraPreviews();
        emit SendControl(name.trimmed(), USBCLI_CLOSE);
    }
}

void PatientInterfaceAcquisition::clearOstraPreviews()
{
    // The list is copied and emptied before the thumbnails are closed, so a call arriving during
    // CloseItems finds nothing to close twice.
    const QList<PatientCollectionPreview *> waiting = ostraPreList;
    ostraPreList.clear();
    CloseItems(waiting, QStringLiteral("Ostra"));
}

CustomizeQMessageBox *PatientInterfaceAcquisition::ostraBox() const { return ostraMessageBox; }

// Lets repeated error statuses leave an open error box alone instead of rebuilding it at every
// poll.
bool PatientInterfaceAcquisition::ostraErrorShown() const
{
    return ostraMessageBox && ostraMessageBox->isVisible() && ostraMessageBox->property("ostraTitle") == "Error";
}

void PatientInterfaceAcquisition::showOstraMessage(const QString &title, const QString &text)
{
    // At most one box is kept: a new message replaces the one before it, read or not.
    delete ostraMessageBox;
    auto *box = new CustomizeQMessageBox(this, title == QLatin1String("Error") ? title : tr("Tips"), text, 0,
                                         QStringLiteral("Ostra"), TCPCLI_QUERY);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box shows an "Error" title as "Tips"; the road keeps which one it asked for.
    box->setProperty("ostraTitle", title);
    box->setConfirmText(tr("OK"));
    // A modal box would block the page while scans may still be arriving.
    box->setWindowModality(Qt::NonModal);
    ostraMessageBox = box;
    box->show();
}

// Brings the scanner list in line with the names reported, first additions, then removals, and
// only then hands on the results, so that they are matched against the selection as it stands
// afterwards.
void PatientInterfaceAcquisition::ReceiveGetUSBStatus(const QStringList &names, const QVector<USBDeviceData> &results)
{
    const bool tevo = editionIndex == "3";
    for (const QString &name : names) {
        if (ostraDevices.contains(name))
            continue;
        ostraDevices << name;
        ui->comboBox_ostra->addItem(name);
        if (tevo) {
            // The second box shows the same scanners under another label, "Ostra 12" as "tevo PS
            // 12", row for row. The hidden box keeps the real names, which commands and lookups
            // use.
            ui->comboBox_OEM->addItem(QString(name).replace(QLatin1String("Ostra"), QLatin1String("tevo PS")));
            ui->comboBox_ostra->hide();
        }
        MyLogger::log_qInfo(kSource, "---------------***********--------------------", name);
        // The scanner is back, so the panel reporting it as disconnected is taken down.
        if (ostraStateWidget && ostraStateWidget->deviceKind() == "Ostra" && ostraStateWidget->detail() == name) {
            delete ostraStateWidget;
            ostraStateWidget = nullptr;
        }
    }

    // Runs backwards because removeAt shifts the later entries, which have been visited already.
    for (int i = ostraDevices.size() - 1; i >= 0; --i) {
        const QString name = ostraDevices.at(i);
        if (names.contains(name))
            continue;
        const bool selected = name == ui->comboBox_ostra->currentText().trimmed();
        ostraDevices.removeAt(i);
        const int item = ui->comboBox_ostra->findText(name);
        // A scanner that is not selected leaves without a message and without touching the scan
        // state.
        if (!selected) {
            if (item >= 0)
                ui->comboBox_ostra->removeItem(item);
            if (tevo && item >= 0 && item < ui->comboBox_OEM->count())
                ui->comboBox_OEM->removeItem(item);
            continue;
        }
        clearOstraPreviews();
        ui->comboBox_ostra->setEnabled(true);
        if (source == "Ostra")
            ui->pushButton_collection->setText(tr("Open"));
        // The selected scanner may vanish in the middle of a scan; without this reset the next
        // press would send a close instead of an open.
        ostraState = QStringLiteral("Ready");
        ostraStartSent = false;
        delete ostraMessageBox;
        if (tevo) {
            ShowDeviceState(name, tr("No devices are currently available"), QStringLiteral("Ostra"), name);
            ui->comboBox_OEM->clear();
            ui->comboBox_OEM->hide();
        } else {
            ShowDeviceState(name, tr("Please check") + " " + name + " " + tr("device connection"), QStringLiteral("Ostra"),
                            name);
        }
        // Must come before removeItem, which makes another scanner current, so that currentText
        // would name the wrong one.
        emit SendDelete_USBDevice(ui->comboBox_ostra->currentText(), QStringLiteral("delete"));
        if (item >= 0)
            ui->comboBox_ostra->removeItem(item);
    }

    // Read again because the removals above may have changed the selection. Results of other
    // scanners are dropped.
    const QString selected = ui->comboBox_ostra->currentText().trimmed();
    for (const USBDeviceData &data : results) {
        if (!selected.isEmpty() && data.attributes.SerialNumber == selected)
            ostraDealData(data);
    }
}

// Turns one status of the selected scanner into button text, ostraState, placeholder thumbnails
// and messages.
void PatientInterfaceAcquisition::ostraDealData(const USBDeviceData &data)
{
    const int status = data.state.status;
    MyLogger::log_qInfo(kSource, "State.state.status = --------------------------", status);
    if (ostraStateWidget && ostraStateWidget->deviceKind() == "Ostra" &&
        ostraStateWidget->detail() == data.attributes.SerialNumber) {
        delete ostraStateWidget;
        ostraStateWidget = nullptr;
    }
    if (status == 16 || status == USBDEVICE_ImageReceived || status == USBDEVICE_NoPlate ||
        status == USBDEVICE_UnknownMessage)
        ui->comboBox_ostra->setEnabled(true);
    // Only unknown messages in unbroken succession count: two of them, one status 16 and two more
    // leave the counter at 2, and no error is shown.
    if (status != USBDEVICE_UnknownMessage)
        ostraErrorCount = 0;
    // The button text is changed only while Ostra is the page's source; the scanner's state is
    // followed regardless.
    const bool shown = source == "Ostra";
    // Adds one placeholder and reports the start of the scan. The list test makes repeated
    // statuses harmless, as a second call finds the placeholder and returns.
    auto announce = [this] {
        if (!ostraPreList.isEmpty())
            return;
        ostraPreList << GetImagePre(patientId, QStringLiteral("Ostra"));
        emit SendJumpIntoDiagnosis(QStringLiteral("ostra_start"), patients);
    };

    switch (status) {
    case 16:
        if (shown)
            ui->pushButton_collection->setText(tr("Open"));
        ostraState = QStringLiteral("Ready");
        MyLogger::log_qInfo(kSource, "----------------------------------", "");
        ostraVersion = data.attributes.Version;
        clearOstraPreviews();
        break;
    case 17:
        if (shown)
            ui->pushButton_collection->setText(tr("Close"));
        ostraState = QStringLiteral("Collecting");
        ostraVersion = data.attributes.Version;
        // The selection is locked during a scan, since results are matched to the selected name
        // and a switch would lose them.
        ui->comboBox_ostra->setEnabled(false);
        announce();
        ostraStartSent = false;
        break;
    case 19:
        // Setting the flag makes the shared code below announce the scan even if it was not
        // started from this page.
        ostraStartSent = true;
        ostraVersion = data.attributes.Version;
        Q_FALLTHROUGH();
    case 18:
        if (shown)
            ui->pushButton_collection->setText(tr("Close"));
        ostraState = QStringLiteral("Stop");
        ostraVersion = data.attributes.Version;
        ui->comboBox_ostra->setEnabled(false);
        // After a press, status 17 normally announces and clears the flag, so 18 adds nothing. If
        // no poll caught 17, the flag is still set and 18 announces instead.
        if (ostraStartSent)
            announce();
        ostraStartSent = false;
        break;
    case USBDEVICE_ImageReceived: {
        MyLogger::log_qInfo(kSource, "State.state.status = -------------++++++-------------", status);
        // Confirmed before the picture is examined, so the scanner gets its answer even when the
        // image proves empty.
        emit SendControl(ui->comboBox_ostra->currentText(), USBCLI_RECEIVED);
        MyLogger::log_qInfo(kSource, "case USBDEVICE_ACQUISITION_MeasurementFactor:", "");
        if (!data.images.isEmpty()) {
            const USBImageData &scan = data.images.first();
            if (scan.image.empty()) {
                showOstraMessage(QStringLiteral("Tips"), tr("Abnormal image data,failed to synthesize image"));
            } else {
                // With a placeholder waiting, the picture is delivered through GetImageLater;
                // otherwise GetImage takes it for the current patient.
                if (!ostraPreList.isEmpty() && !previews.isEmpty())
                    GetImageLater(scan.image, QStringLiteral("Ostra"), scan.measurementFactor);
                else
                    GetImage(patientId, scan.image, QStringLiteral("Ostra"), scan.measurementFactor, scan.imageTime,
                             false);
                emit SendJumpIntoDiagnosis(QStringLiteral("ostra_end"), patients);
                MyLogger::log_qInfo(kSource, "ostraState = ", ostraState);
                if (scan.secondPlate)
                    showOstraMessage(QStringLiteral("Tips"), tr("A second image plate was found in the scan and was "
                                                                "not stored; scan it again on its own"));
            }
        }
        clearOstraPreviews();
        break;
    }
    case USBDEVICE_DataError:
        // Nothing of the scan is kept, but the scanner has sent it and waits to hear that it
        // arrived before it is ready for the next plate. A plate read and lost on the way is
        // told; a scan the scanner itself marked bad is not.
        emit SendControl(ui->comboBox_ostra->currentText(), USBCLI_RECEIVED);
        clearOstraPreviews();
        if (data.state.scanLoss == USBSCAN_BrokenOff || data.state.scanLoss == USBSCAN_TooLong)
            showOstraMessage(QStringLiteral("Tips"), tr("The scan did not arrive from the scanner; scan the plate again"));
        break;
    case USBDEVICE_NoPlate:
        // The raw scan is kept by the link; no picture of it is the patient's.
        emit SendControl(ui->comboBox_ostra->currentText(), USBCLI_RECEIVED);
        clearOstraPreviews();
        showOstraMessage(QStringLiteral("Tips"), tr("No image plate was found in the scan; scan the plate again"));
        break;
    case USBDEVICE_UnknownMessage:
        ++ostraErrorCount;
        // The third unknown message in a row opens the box. The counter keeps rising, so once the
        // user closes the box the fourth opens it again.
        if (ostraErrorCount >= 3 && !ostraErrorShown()) {
            QString text = tr("An unknown error occurred, please restart");
            if (editionIndex == "2")
                text += " Ostra";
            else if (editionIndex == "3")
                text += "tevo PS";
            showOstraMessage(QStringLiteral("Error"), text);
        }
        clearOstraPreviews();
        break;
    // Unlike unknown messages, this is told at the first occurrence.
    case USBDEVICE_NoResponse:
        clearOstraPreviews();
        if (!ostraErrorShown())
            showOstraMessage(QStringLiteral("Error"), tr("The device is not responding, please restart") +
                                              (editionIndex == "3" ? " tevo PS" : " Ostra"));
        break;
    default:
        break;
    }
}
