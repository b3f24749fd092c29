// The acquisition page's KP road: the RQ detector adapter, its numbered events, the ".dat"
// correction import and the processing values of the KP thumbnails.
#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QTimer>

#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "RQDSensor.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
// One constant serves both roads that store a KP picture, so a picture put into a waiting preview
// and one added directly get the same factor.
constexpr float kKPFactor = 0.0694f;
// This text is also the key of the picker's entry: state 1 adds it and kpDisconnectedUi finds it
// again by the same text, so it must stay untranslated and identical in both places.
const char *const kKPEntry = "Corvel";
}  // namespace

// Opening again starts from a fresh adapter: the old one is deleted first, which also ends its
// signal connection to this page.
void PatientInterfaceAcquisition::ReceiveOpenKPSensor()
{
    if (rqdSensor) {
        delete rqdSensor;
        rqdSensor = nullptr;
    }
    rqdSensor = new RQDSensor(QTools::getDataRoot() + "/KPSensor");
    connect(rqdSensor, &RQDSensor::sig_RQDCState, this, &PatientInterfaceAcquisition::receiveSig_RQDCState);
    // Initialised only after the connection is made, so a state emitted during the initialisation
    // already reaches receiveSig_RQDCState.
    rqdSensor->RQDCinit();
}

// Expects the contrast value first and the sharpening value second. A shorter list leaves both
// settings as they were, further values are ignored, and text that is no number becomes 0.
void PatientInterfaceAcquisition::ReceiveKPSensorProcessing(QStringList values)
{
    if (values.size() < 2)
        return;
    kpAutoContrast = values.at(0).toInt();
    kpAutoSharpen = values.at(1).toInt();
}

void PatientInterfaceAcquisition::receiveSig_RQDCState(int sensorState)
{
    // Each event removes the earlier device box, even an event that is ignored further down. The
    // pointer must be cleared here because kpDisconnectedUi shows a new box only when it is null.
    delete kpStateWidget;
    kpStateWidget = nullptr;
    if (!rqdSensor)
        return;
    const bool calibrating = rqdSensor->RQDCGetCalibrationState();
    MyLogger::log_qDebug(kSource, "flag", calibrating);
    // While a calibration runs, only the loaded correction file (103) and a disconnection (2) are
    // handled. An image event (0) that comes in that time is therefore not stored as a patient's
    // picture.
    if (calibrating && sensorState != 103 && sensorState != 2)
        return;
    MyLogger::log_qDebug(kSource, "sensorState:", sensorState);
    const QString device = QStringLiteral("KPSensor");
    // Shared by states 8 to 11: the waiting previews are closed before the notice opens, and the
    // state line and the notice carry the same text.
    auto failure = [&](const QString &text) {
        CloseItems(kpPreList, device);
        showAcqState(text, device);
        notice(tr("Tips"), text);
    };
    switch (sensorState) {
    case 0: {
        cv::Mat image;
        // Copied so that the picture owns its pixels and does not depend on the adapter's buffer
        // once this event is over.
        rqdSensor->RQDCGetParam().image.copyTo(image);
        if (image.empty() || image.total() == 0) {
            notice(tr("Tips"), tr("Abnormal image data,failed to synthesize image"));
        } else {
            // A waiting preview takes the picture only while the page has previews at all.
            // Otherwise the picture is added to the current patient with the present time.
            if (!kpPreList.isEmpty() && !previews.isEmpty())
                GetImageLater(image, device, kKPFactor);
            else
                GetImage(patientId, image, device, kKPFactor,
                         QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"), false);
            // The viewer's acquiring animation ends with either road.
            emit SendJumpIntoDiagnosis(QStringLiteral("KPSensor_end"), patients);
        }
        // Runs for a good and for an empty image, and after the choice above, which still needs to
        // see the waiting preview in kpPreList.
        CloseItems(kpPreList, device);
        break;
    }
    case 1:
        emit sendKPSensorConnect(1, rqdSensor, currentSensorType);
        ui->comboBox_sensor->addItem(QString::fromLatin1(kKPEntry));
        // The picker is shown only when there is something to pick: it stays hidden with one entry
        // and appears with the second.
        if (source == "Sensor")
            ui->comboBox_sensor->setVisible(ui->comboBox_sensor->count() > 1);
        if (source == "Sensor" && currentSensorType != "sensor")
            ui->pushButton_collection->setText(tr("Exposure"));
        showAcqState(tr("Detector connected"), device);
        break;
    case 2:
        emit sendKPSensorConnect(2, rqdSensor, currentSensorType);
        kpDisconnectedUi();
        showAcqState(tr("Detector disconnected"), device);
        CloseItems(kpPreList, device);
        break;
    case 3:
        showAcqState(tr("busy, unable to execute current command"), device);
        break;
    case 4:
        // State 4 may come more than once for one exposure, but only an empty list opens a
        // preview. When GetImagePre gives none, the list stays empty and neither signal of this
        // case is sent.
        if (kpPreList.isEmpty()) {
            if (PatientCollectionPreview *preview = GetImagePre(patientId, device)) {
                kpPreList.append(preview);
                emit SendJumpIntoDiagnosis(QStringLiteral("KPSensor_start"), patients);
            }
        }
        if (!kpPreList.isEmpty())
            emit sendSig_RQDCState(4, kpPreList.first()->itemId);
        showAcqState(tr("waiting for exposure"), device);
        break;
    case 5:
        if (!kpPreList.isEmpty())
            emit sendSig_RQDCState(5, kpPreList.first()->itemId);
        showAcqState(tr("receiving image data"), device);
        break;
    case 6:
        showAcqState(tr("Finished receiving image data"), device);
        break;
    case 7:
        CloseItems(kpPreList, device);
        showAcqState(tr("Waiting for exposure timeout not exposed"), device);
        break;
    case 8:
        failure(tr("An unknown error occurred in requesting exposure, please restart the software"));
        // Called after the notice of failure() has been given, so the user reads the reason before
        // the program starts to close.
        closeProgramFromKP();
        break;
    case 9:
        failure(tr("An error occurred in the calibration process, there may be no calibration file"));
        break;
    case 10:
        failure(tr("An error occurred in post-processing"));
        break;
    case 11:
        failure(tr("An error occurred while receiving image data"));
        break;
    case 102:
        MyLogger::log_qDebug(kSource, "RQDCID = ", rqdSensor->RQDCGetParam().hardwareVersion);
        showAcqState(tr("Get version success"), device);
        break;
    case 103:
        showAcqState(tr("Correction file loaded successfully"), device);
        break;
    case 104:
        showAcqState(tr("Failed to get version"), device);
        break;
    case 105:
        showAcqState(tr("Calibration file load failed"), device);
        if (askYesNo(tr("Tips"), tr("The calibration file failed to load, whether to create or import the calibration file")))
            emit sendMakeCar();
        break;
    default:
        break;
    }
}

// Takes back what state 1 set up: the picker's entry, the picker's visibility and the button's
// text.
void PatientInterfaceAcquisition::kpDisconnectedUi()
{
    if (!kpStateWidget && currentSensorType != "sensor")
        ShowDeviceState(QString::fromLatin1(kKPEntry), tr("Device disconnected,Please check IO sensor connection"),
                        QStringLiteral("KPSensor"), QString());
    const int entry = ui->comboBox_sensor->findText(QString::fromLatin1(kKPEntry));
    // findText gives -1 when the entry was never added, for example on a disconnection that no
    // connection came before.
    if (entry >= 0)
        ui->comboBox_sensor->removeItem(entry);
    if (source == "Sensor")
        ui->comboBox_sensor->setVisible(ui->comboBox_sensor->count() > 1);
    if (source == "Sensor" && currentSensorType != "sensor")
        ui->pushButton_collection->setText(tr("Open"));
}

// The program ends through the main window's own close button, so its exit question (and the
// unsaved-images count) still runs; a page without that window closes its own window.
void PatientInterfaceAcquisition::closeProgramFromKP()
{
    // The zero timer defers the closing to the event loop, so the page and its adapter are not
    // torn down while receiveSig_RQDCState is still running. With the page as context, the call is
    // dropped if the page is gone by then.
    QTimer::singleShot(0, this, [this] {
        QWidget *top = window();
        QWidget *title = top ? top->findChild<QWidget *>(QStringLiteral("widget_title"), Qt::FindDirectChildrenOnly)
                             : nullptr;
        auto *close = title ? title->findChild<QPushButton *>(QStringLiteral("pushButton_close"),
                                                             Qt::FindDirectChildrenOnly)
                            : nullptr;
        if (close)
            close->click();
        else if (top && top != this)
            top->close();
    });
}

void PatientInterfaceAcquisition::importKPCorrection()
{
    const QString file = askFile(tr("Select correction file"), tr("Files") + "(*.dat)");
    // A cancelled dialog gives an empty path and ends here, as does a page whose adapter is not
    // open.
    if (file.isEmpty() || !rqdSensor)
        return;
    if (rqdSensor->RQDCCopyCalibrationTemplateFile(file))
        notice(tr("Tips"), tr("Correction file imported successfully"));
}
