// The acquisition page's Tarn road: the sensor control object, its numbered states, the trigger
// values written to the sensor, the correction files and the X-ray value boxes.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <quillon/platform/Drives.h>

#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Setting/SettingStore.h"
#include "TarnControlModeDLL.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "Tools/PictureWrite.h"
#include "Tools/SafeWrite.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
constexpr float kTarnFactor = 0.02f;

const QStringList &tarnEntries()
{
    static const QStringList entries{"Tarn H1 ",   "Tarn H2 ",   "Tarn H15 ",
                                     "tevo DS H1 ", "tevo DS H2 ", "tevo DS H15 "};
    return entries;
}

PatientInterfaceAcquisition::PathAsker &pathAsker()
{
    static PatientInterfaceAcquisition::PathAsker asker;
    return asker;
}

void logTag(const char *tag)
{
    MyLogger::log_qInfo(kSource, QString::fromLatin1(tag), "");
}

}  // namespace

bool PatientInterfaceAcquisition::askYesNo(const QString &title, const QString &text)
{
    CustomizeQMessageBox box(this, title, text, 1, QStringLiteral("Acquisition"), TCPCLI_QUERY);
    bool accepted = false;
    QObject::connect(&box, &CustomizeQMessageBox::SendResult, &box,
                     [&accepted](QString answer, QString, TCPCliSendCommand) { accepted = answer == "Yes"; });
    box.exec();
    return accepted;
}

void PatientInterfaceAcquisition::setPathAsker(PathAsker asker)
{
    pathAsker() = std::move(asker);
}

QString PatientInterfaceAcquisition::askFolder(const QString &title, const QString &start)
{
    QString chosen = pathAsker() ? pathAsker()(this, title, start, QString())
                                 : QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) {
        correctionDir = QDir::toNativeSeparators(chosen);
        QDir parent(chosen);
        parent.cdUp();
        correctionParentDir = QDir::toNativeSeparators(parent.absolutePath());
    }
    return chosen;
}

QString PatientInterfaceAcquisition::askFile(const QString &title, const QString &filter)
{
    return pathAsker() ? pathAsker()(this, title, QString(), filter)
                       : QFileDialog::getOpenFileName(this, title, QString(), filter);
}

// ---- the control object -------------------------------------------------------------------------

void PatientInterfaceAcquisition::ReceiveSensor()
{
    MyLogger::log_qInfo(kSource, "ReceiveSensor << start", "");
    const QStringList openTime = SettingStore().GetSensorOpenTimeSetting();
    if (openTime.size() >= 2 && openTime.first().toInt() < 1)
        return;
    // A second call replaces the control: two live controls would report every state twice.
    stopTarnControl();
    tarnControl = new TarnControlModeDLL(editionIndex, QTools::getDataRoot(), sensorTime);
    connect(tarnControl, &TarnControlModeDLL::sig_TarnState, this, &PatientInterfaceAcquisition::slot_KovoState);
    MyLogger::log_qInfo(kSource, "ReceiveSensor << end", "");
}

void PatientInterfaceAcquisition::stopTarnControl()
{
    if (!tarnControl)
        return;
    if (tarnOpen)
        CloseSensor();
    tarnControl->stop(true);
    disconnect(tarnControl, nullptr, this, nullptr);
    delete tarnControl;
    tarnControl = nullptr;
}

void PatientInterfaceAcquisition::slot_SendMakeGain()
{
    if (tarnControl)
        tarnControl->makeGainGenerate(window());
}

// ---- states ----------------------------------------------------------------------------------------

void PatientInterfaceAcquisition::slot_KovoState(int state)
{
    MyLogger::log_qDebug(kSource, "slot_KovoState = ", state);
    if (state != 3)
        CloseItems(tarnPreList, QStringLiteral("sensor"));
    const QString device = QStringLiteral("sensor");
    const bool sensorRoad = source == "Sensor" && currentSensorType != "KPSensor";
    auto serial = [this] { return tarnControl ? tarnControl->getTarnData().serial : QString(); };
    auto dropWindow = [this] {
        delete tarnStateWidget;
        tarnStateWidget = nullptr;
    };
    switch (state) {
    case 1: {
        const QString message = tr("Device disconnected,Please check IO sensor connection");
        if (!tarnStateWidget) {
            ShowDeviceState(tarnSerial, message, device, QString());
            showAcqState(tarnSerial + "," + message, device);
        }
        removeTarnSensorItems();
        tarnOpen = false;
        tarnSerial.clear();
        if (sensorRoad)
            ui->pushButton_collection->setText(tr("Open"));
        emit SendSetX_Pay(1, QStringList(), currentSensorType);
        logTag("SENSOR_DISCONNECT");
        break;
    }
    case 2: {
        dropWindow();
        tarnSerial = serial();
        const QString suffix = AcquisitionRules::tarnModelTag(tarnSerial);
        if (editionIndex == "1")
            showAcqState(tarnSerial + tr(",Brevin Sensor ") + suffix + tr("connection successful,Please take Images"),
                         device);
        else
            showAcqState(tarnSerial + tr(",IO sensor connection successful,Please take Images"), device);
        if (ui->comboBox_sensor->count() == 0)
            ui->comboBox_sensor->addItem((editionIndex == "3" ? QStringLiteral("tevo DS ") : QStringLiteral("Tarn ")) +
                                         suffix);
        if (source == "Sensor")
            ui->comboBox_sensor->setVisible(ui->comboBox_sensor->count() > 1);
        MyLogger::log_qDebug(kSource, "ui->comboBox_sensor->addItem(Tarn  + sensorType) ;", suffix);
        tarnOpen = true;
        if (source == "Sensor" && currentSensorType != "KPSensor")
            ui->pushButton_collection->setText(tr("Close"));
        emit SendSetX_Pay(2, GetTarnTrigger(), currentSensorType);
        logTag("SENSOR_CONNECT");
        // Without its correction files the sensor's images come uncorrected: the user is told
        // which files to import (the library's steps after the connection run once this returns).
        QTimer::singleShot(0, this, [this] {
            if (tarnControl && tarnOpen && !tarnControl->correctionFilesPresent())
                showAcqState(tarnSerial + "," + tr("No correction files: images are not corrected. ") +
                                 tarnImportHint(tarnSerial),
                             QStringLiteral("sensor"));
        });
        break;
    }
    case 3: {
        dropWindow();
        cv::Mat image;
        SensorInit init;
        if (tarnControl) {
            const TarnData data = tarnControl->getTarnData();
            data.normImage.copyTo(image);
            init.image = data.initImage;
            init.level = data.initLevel;
        }
        if (image.empty() || image.total() == 0) {
            notice(tr("Tips"), tr("Abnormal image data,failed to synthesize image"));
        } else {
            if (!tarnPreList.isEmpty() && !previews.isEmpty())
                GetImageLater(image, QStringLiteral("Sensor"), kTarnFactor, init);
            else
                GetImage(patientId, image, QStringLiteral("Sensor"), kTarnFactor,
                         QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"), false, init);
            // The viewer's acquiring animation ends with either road.
            emit SendJumpIntoDiagnosis(QStringLiteral("sensor_end"), patients);
        }
        CloseItems(tarnPreList, device);
        logTag("SENSOR_Image");
        break;
    }
    case 4:
        if (PatientCollectionPreview *preview = GetImagePre(patientId, QStringLiteral("Sensor"))) {
            tarnPreList.append(preview);
            emit SendJumpIntoDiagnosis(QStringLiteral("sensor_start"), patients);
        }
        break;
    case 7: {
        // The writes ran behind the page; the device page gets their outcome and its reason.
        const QString why = tarnControl ? tarnControl->settingFailure() : QString();
        showAcqState(serial() + "," + tr("set parameters failed") + (why.isEmpty() ? QString() : ": " + why), device);
        emit SendSetX_Pay(3, GetTarnTrigger(), why.isEmpty() ? tr("set parameters failed") : why);
        logTag("SENSOR_SetCorrectOption_Fail");
        break;
    }
    case 8:
        showAcqState(serial() + "," + tr("Set parameters successfully"), device);
        emit SendSetX_Pay(3, GetTarnTrigger(), QString());
        logTag("SENSOR_SetCorrectOption_Success");
        break;
    case 9:
        showAcqState(serial() + " " + tr("has no correction file"), device);
        if (askYesNo( tr("Tips"), tr("Whether to manually import the calibration file")))
            importTarnCorrection();
        logTag("SENSOR_NO_CorrectFile");
        break;
    case 10: {
        const QString why = tarnControl ? tarnControl->correctionFailure() : QString();
        showAcqState(serial() + "," + tr("Failed to load calibration file") + (why.isEmpty() ? QString() : ": " + why),
                     device);
        logTag("SENSOR_CorrectFile_Load_Fail");
        break;
    }
    case 11:
        showAcqState(serial() + "," + tr("The calibration file is loaded successfully"), device);
        logTag("SENSOR_CorrectFile_Load_Success");
        break;
    case 12: {
        const QString text = serial() + "," + tr("Failed to import correction file");
        showAcqState(text, device);
        // The box names the files the import needs; when the folder held them, the library's
        // reason why it did not take them (a template that does not fit the sensor, a full disk).
        const QStringList names = TarnControlModeDLL::correctionFileNames(serial());
        const bool held = names.size() >= 2 && QFileInfo::exists(correctionDir + "/" + names[0]) &&
                          QFileInfo::exists(correctionDir + "/" + names[1]);
        const QString why = tarnControl ? tarnControl->importFailure() : QString();
        notice(tr("Tips"), text + "\n" +
                               (names.size() < 2
                                    ? tr("Connect the sensor first; needed: gain_WxH.gn and defect_WxH.dft")
                                    : held && !why.isEmpty() ? why : tr("Needed: %1 and %2").arg(names[0], names[1])));
        break;
    }
    case 13: {
        const QString text = serial() + "," + tr("The calibration file is imported successfully");
        showAcqState(text, device);
        notice(tr("Tips"), text);
        break;
    }
    case 14: {
        const QString text = serial() + "," + tr("SENSOR_Mistake_SN");
        if (!tarnStateWidget) {
            ShowDeviceState(tr("Tips"), text, device, QString());
            showAcqState(text, device);
        }
        CloseSensor();
        if (sensorRoad)
            ui->pushButton_collection->setText(tr("Open"));
        logTag("SENSOR_Mistake_SN");
        break;
    }
    case 15:
        showAcqState(serial() + "," + tr("Image acquisition timeout"), device);
        MyLogger::log_qDebug(kSource, "SENSOR_WaitImage_Timeout", "");
        if (tarnControl) {
            tarnControl->stop(true);
            tarnControl->start(sensorTimes);
        }
        logTag("SENSOR_WaitImage_Timeout");
        break;
    case 16:
        showAcqState(tr("Checking"), device);
        break;
    case 17:
        showAcqState(tr("no sensor detected"), device);
        if (currentSensorType != "KPSensor")
            notice(tr("Tips"), tr("no sensor detected"));
        break;
    case 18:
        showAcqState(tr("Downloading correction file"), device);
        break;
    default:
        break;
    }
}

// ---- trigger values ------------------------------------------------------------------------------

QStringList PatientInterfaceAcquisition::GetTarnTrigger()
{
    const TarnData data = tarnControl ? tarnControl->getTarnData() : TarnData();
    SaveTriggerSettings(data.triggerMode, data.triggerThreshold);
    return {QString::number(data.triggerThreshold - 1), QString::number(data.triggerMode - 6)};
}

void PatientInterfaceAcquisition::ReceiveSetX_PayToAcq(bool &ok, QStringList &values)
{
    if (!tarnOpen || !tarnControl)
        return;
    ReceivexRaySourceChange();
    // A stored text that names no code leaves the sensor and the caller's values alone.
    int threshold = 0;
    int mode = 0;
    GetTriggerModel(threshold, mode);
    if (threshold == 0 || mode == 0)
        return;
    // The sensor takes seconds for each write and its self-initialisation, longer while it keeps
    // exposing: the library writes behind the page, and 8 or 7 (SendSetX_Pay 3) tells the outcome.
    ok = tarnControl->setTriggerModel(mode, threshold);
    values = GetTarnTrigger();
}

// ---- the sensor list -----------------------------------------------------------------------------

void PatientInterfaceAcquisition::on_comboBox_sensor_currentTextChanged(const QString &text)
{
    MyLogger::log_qDebug(kSource, "void PatientInterfaceAcquisition::on_comboBox_sensor_currentTextChanged(const QString &arg1)",
                         text);
    const int tarn = tarnEntries().indexOf(text);
    if (tarn >= 0) {
        MyLogger::log_qDebug(kSource, tarn < 3 ? "Tarn " : "tevo DS H1 ", "");
        currentSensorType = QStringLiteral("sensor");
    } else if (text == "Corvel") {
        currentSensorType = QStringLiteral("KPSensor");
    } else {
        currentSensorType.clear();
    }
    if (source == "Sensor") {
        setDeviceList(editionIndex == "3" ? 0 : 1);
        emit SendCurrentSensorType(currentSensorType);
    }
}

void PatientInterfaceAcquisition::removeTarnSensorItems()
{
    for (int i = 0; i < ui->comboBox_sensor->count(); ++i) {
        if (tarnEntries().contains(ui->comboBox_sensor->itemText(i))) {
            ui->comboBox_sensor->removeItem(i);
            if (source == "Sensor")
                ui->comboBox_sensor->setVisible(ui->comboBox_sensor->count() > 1);
            break;
        }
    }
}

// ---- correction files ----------------------------------------------------------------------------

void PatientInterfaceAcquisition::receiveLoadCorFileSlot(QString kind)
{
    if (kind == "sensor")
        importTarnCorrection();
    else if (kind == "KPSensor")
        importKPCorrection();
}

QString PatientInterfaceAcquisition::tarnImportHint(const QString &serial)
{
    const QStringList names = TarnControlModeDLL::correctionFileNames(serial);
    if (names.size() < 2)
        return tr("Connect the sensor, then import its gain_WxH.gn and defect_WxH.dft "
                  "(Setting, Device Management, Load correction file).");
    return tr("Import a folder holding %1 and %2 (Setting, Device Management, Load correction file).")
        .arg(names[0], names[1]);
}

bool PatientInterfaceAcquisition::importTarnCorrection()
{
    if (correctionParentDir.isEmpty())
        correctionParentDir = QTools::getDataRoot();
    const QString folder = askFolder(tr("Select path"), correctionParentDir);
    if (folder.isEmpty() || !tarnControl)
        return false;
    return tarnControl->importCorrectionFile(folder);
}

void PatientInterfaceAcquisition::receiveExportCorFileSlot(QString)
{
    askFolder(tr("Select directory"), correctionDir);
}

void PatientInterfaceAcquisition::on_pushButton_choose_clicked()
{
    if (!askFolder(tr("Select directory"), correctionDir).isEmpty())
        on_pushButton_export_clicked();
}

void PatientInterfaceAcquisition::on_pushButton_export_clicked()
{
    if (!tarnControl)
        return;
    const QString serial = tarnControl->getTarnData().serial;
    correctionDir = QTools::getDataRoot() + "/sensorConfig/Sensor/" + serial + "/Correct/Default";
    if (exportWriting)
        return;
    // The copies run on the picture writer: a slow stick never holds the page; the button is busy
    // until every drive has answered.
    exportWriting = true;
    ui->pushButton_export->setEnabled(false);
    const QString source = correctionDir;
    PictureWrite::run(
        this,
        [source, serial](QString *) {
            // Success only when every drive took the files; no drive at all is a failure too.
            const std::vector<std::string> drives = quillon::platform::removableDrives();
            bool ok = !drives.empty();
            for (const std::string &drive : drives)
                if (!copyDirectory(source, QString::fromStdString(drive) + "/" + serial, true))
                    ok = false;
            return ok;
        },
        [this](bool ok, const QString &) {
            exportWriting = false;
            ui->pushButton_export->setEnabled(true);
            notice(tr("Tips"), ok ? tr("Export successful") : tr("Export failed"));
        });
}

bool PatientInterfaceAcquisition::copyDirectory(const QString &source, const QString &target, bool overwrite)
{
    QDir from(source);
    if (!from.exists())
        return false;
    QDir to(target);
    if (!to.exists() && !to.mkdir(to.absolutePath()))
        return false;
    for (const QFileInfo &entry : from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString destination = to.absoluteFilePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyDirectory(entry.absoluteFilePath(), destination, overwrite))
                return false;
            continue;
        }
        if (overwrite) {
            // The older file goes only for a whole copy; a failed one leaves it as it was.
            QString why;
            if (!SafeWrite::copy(entry.absoluteFilePath(), destination, &why)) {
                MyLogger::log_qWarning(kSource, "copy of " + entry.absoluteFilePath() + " to " + destination + " failed",
                                       why);
                return false;
            }
            continue;
        }
        if (!QFile::copy(entry.absoluteFilePath(), destination))
            return false;
    }
    return true;
}

// ---- the X-ray value boxes -----------------------------------------------------------------------

void PatientInterfaceAcquisition::markZeroValue(QWidget *box, double value)
{
    // The colours are the style sheet's; the property picks the highlight.
    box->setProperty("zeroValue", value == 0);
    box->style()->unpolish(box);
    box->style()->polish(box);
}

void PatientInterfaceAcquisition::on_doubleSpinBox_Voltage_valueChanged(double value)
{
    markZeroValue(ui->doubleSpinBox_Voltage, value);
}

void PatientInterfaceAcquisition::on_doubleSpinBox_Electric_valueChanged(double value)
{
    markZeroValue(ui->doubleSpinBox_Electric, value);
}

void PatientInterfaceAcquisition::on_doubleSpinBox_exposureTime_valueChanged(double value)
{
    markZeroValue(ui->doubleSpinBox_exposureTime, value);
}

void PatientInterfaceAcquisition::on_doubleSpinBox_dose_valueChanged(double value)
{
    markZeroValue(ui->doubleSpinBox_dose, value);
}
