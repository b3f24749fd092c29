// The acquisition page's device list, its collect button and the device state windows.
#include "Patient/PatientInterfaceAcquisition.h"

#include <QDir>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>

#include "FullMouth/FullMouthType.h"
#include "Global/Global.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/CheckKovoVersionThread.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Twain/QTwain.h"
#include "RQDSensor.h"
#include "TarnControlModeDLL.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
}

// ---- device list and the collect button ---------------------------------------------------------

void PatientInterfaceAcquisition::InitDeviceList()
{
    const int stored = SettingStore().GetDefaultDeviceSetting().toInt();
    ui->comboBox_wifi->clear();
    ui->comboBox_sensor->clear();
    ui->comboBox_ostra->clear();
    ui->comboBox_twainSource->clear();
    // The flag goes back to false in step with the emptied comboBox_twainSource.
    twainListed = false;
    deviceModel->clear();
    // clear() also drops the model's columns, so the single column has to be set again on each
    // run.
    deviceModel->setColumnCount(1);
    for (const AcquisitionRules::DeviceRow &row : AcquisitionRules::deviceRows(editionIndex)) {
        auto *item = new QStandardItem(row.translated ? tr(row.text.toUtf8().constData()) : row.text);
        item->setEditable(false);
        deviceModel->appendRow(item);
    }
    QTableView *view = ui->tableView;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setFocusPolicy(Qt::NoFocus);
    view->setModel(deviceModel);
    // The width only takes effect once the model is attached; before that the header has no
    // section 0 to resize.
    view->setColumnWidth(0, 150);
    view->verticalHeader()->setDefaultSectionSize(26);

    const int row = AcquisitionRules::defaultRow(editionIndex, stored);
    // Selecting a row from code does not emit clicked, so the road is set by a direct call and not
    // left to on_tableView_clicked().
    setDeviceList(row);
    view->selectRow(row);
    view->setCurrentIndex(deviceModel->index(row, 0));
    ReceivexRaySourceChange();
}

// Turns a table row into the road kept in source, then shows the combo boxes that belong to it and
// refreshes the collect button. The button handler later branches on source, so this choice
// decides what a press does.
void PatientInterfaceAcquisition::setDeviceList(int row)
{
    const bool tevo = editionIndex == "3";
    if (tevo && row >= 0 && row <= 2)
        MyLogger::log_qDebug(kSource, QStringLiteral("row == %1").arg(row), "");
    // The TWAIN row is matched first and never reaches roadOfRow(). The row >= 0 test keeps an
    // invalid row from matching a negative twainRow().
    QString road = row >= 0 && row == twainRow() ? QStringLiteral("TWAIN") : AcquisitionRules::roadOfRow(editionIndex, row);
    // A row without a road leaves source, the combo boxes and the button as they were in edition
    // "3"; in the other editions it falls back to Ostra.
    if (road.isEmpty()) {
        if (tevo)
            return;
        road = QStringLiteral("Ostra");
    }
    source = road;
    ui->comboBox_twainSource->hide();
    if (road == "Kovo") {
        ui->comboBox_wifi->show();
        ui->comboBox_sensor->hide();
        ui->comboBox_ostra->hide();
    } else if (road == "Sensor") {
        // The sensor box appears only when there is a choice: with one entry it stays hidden, with
        // two it shows.
        ui->comboBox_sensor->setVisible(ui->comboBox_sensor->count() > 1);
        ui->comboBox_wifi->hide();
        ui->comboBox_ostra->hide();
        if (tevo)
            ui->comboBox_OEM->hide();
    } else if (road == "File Import" || road == "TWAIN") {
        ui->comboBox_wifi->hide();
        ui->comboBox_sensor->hide();
        ui->comboBox_ostra->hide();
        if (tevo)
            ui->comboBox_OEM->hide();
        if (road == "TWAIN")
            ui->comboBox_twainSource->show();
    } else {
        // Reached by Ostra and by a road with no branch above. Edition "3" offers comboBox_OEM
        // here in place of comboBox_ostra.
        ui->comboBox_wifi->hide();
        ui->comboBox_sensor->hide();
        if (tevo)
            ui->comboBox_OEM->show();
        else
            ui->comboBox_ostra->show();
    }
    updateCollectButton();
}

void PatientInterfaceAcquisition::updateCollectButton()
{
    QString text = AcquisitionRules::collectButtonText(source, kovoState, currentSensorType, ostraState);
    // TWAIN has its own open flag, so its caption replaces whatever the rules returned.
    if (source == "TWAIN")
        text = twainOpen ? QStringLiteral("Close") : QStringLiteral("Open");
    // An empty text means no change: the button keeps its previous caption.
    if (!text.isEmpty())
        ui->pushButton_collection->setText(tr(text.toUtf8().constData()));
}

void PatientInterfaceAcquisition::on_tableView_clicked(const QModelIndex &index)
{
    if (index.isValid())
        setDeviceList(index.row());
}

// Only the File Import row reacts to a double click; a valid index on another row is ignored.
void PatientInterfaceAcquisition::slotRowDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid()) {
        notice(tr("Critical"), tr("Please select correct device type!"));
        return;
    }
    // File import
    if (AcquisitionRules::roadOfRow(editionIndex, index.row()) == "File Import") {
        source = QStringLiteral("File Import");
        File_import_clicked();
    }
}

void PatientInterfaceAcquisition::notice(const QString &title, const QString &text)
{
    CustomizeQMessageBox box(this, title, text, 0, QStringLiteral("Acquisition"), TCPCLI_QUERY);
    box.setConfirmText(tr("OK"));
    // exec() blocks until the box is closed, so callers go on only after the user has answered.
    box.exec();
}

void PatientInterfaceAcquisition::on_pushButton_collection_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_collection_clicked << start",
                        " currentSensorType =  " + currentSensorType + " source =  " + source);
    // The order of the gates matters: a press refused for a missing patient or a running action
    // returns before lockout.press(), so it is never passed to the lockout.
    if (patientId.isEmpty()) {
        notice(tr("Warning"), tr("Please select a patient!"));
        return;
    }
    if (!collectEnabled)
        return;
    if (!lockout.press(clock.elapsed()))
        return;

    if (source.isEmpty()) {
        notice(tr("Critical"), tr("Please select device type!"));
        return;
    }
    if (source == "Kovo") {
        if (ui->comboBox_wifi->count() == 0) {
            notice(tr("tips"), tr("No devices are currently available"));
            return;
        }
        if (kovoState == "Collecting") {
            notice(tr("warning"), tr("Scanning, please wait!"));
            return;
        }
        // While the flag is false, a press delivered during the call is dropped. The early returns
        // of this branch all come before this line; a return added between here and the reset
        // would leave the button dead.
        collectEnabled = false;
        if (kovoState == "Ready")
            Dental_clicked();
        else if (kovoState == "Stop")
            kovoSend(TCPCLI_CLOSE);
        collectEnabled = true;
    } else if (source == "Sensor") {
        collectEnabled = false;
        // Both sensor state windows go before the sensor changes state. The pointers must be
        // nulled, because ShowDeviceState() deletes whatever its slot still holds.
        delete tarnStateWidget;
        tarnStateWidget = nullptr;
        delete kpStateWidget;
        kpStateWidget = nullptr;
        // One button, three meanings: an open "sensor" is closed, a "KPSensor" is told to expose,
        // and with another type the sensor is started.
        if (currentSensorType == "sensor") {
            CloseSensor();
            QString text;
            if (editionIndex == "1")
                text = tarnSerial + ",Brevin Sensor " + AcquisitionRules::tarnModelTag(tarnSerial) + tr("disconnected");
            else
                text = tarnSerial + tr(",IO Sensor Device disconnected");
            // The type is read again after CloseSensor() has emitted its signal. With serial S1
            // outside edition "1", the untranslated message is "S1,IO Sensor Device disconnected".
            if (currentSensorType.isEmpty() || currentSensorType == "sensor")
                emit SendAcqState(text, QStringLiteral("sensor"));
            // Cleared last, since the message above is built from it.
            tarnSerial.clear();
        } else if (currentSensorType == "KPSensor") {
            if (rqdSensor)
                rqdSensor->RQDCExpose(kpExposureTime);
        } else {
            Sensor_clicked();
        }
        collectEnabled = true;
    } else if (source == "Ostra") {
        if (ui->comboBox_ostra->count() == 0) {
            notice(tr("tips"), tr("No devices are currently available"));
            return;
        }
        if (ostraState == "Collecting") {
            notice(tr("warning"), tr("Scanning, please wait!"));
            return;
        }
        ostraCollect();
    } else if (source == "File Import") {
        // File import
        File_import_clicked();
    } else if (source == "TWAIN") {
        if (ui->comboBox_twainSource->count() == 0) {
            notice(tr("tips"), tr("No devices are currently available"));
            return;
        }
        collectEnabled = false;
        if (twainOpen)
            CloseTwain();
        else
            TWAIN_clicked();
        collectEnabled = true;
    }
    MyLogger::log_qInfo(kSource, "on_pushButton_collection_clicked << end", "");
}

void PatientInterfaceAcquisition::Sensor_clicked()
{
    MyLogger::log_qInfo(kSource, "Sensor_clicked << start", "");
    if (!patientId.isEmpty()) {
        dowork(QStringLiteral("sensor"));
        return;
    }
    MyLogger::log_qInfo(kSource, "Sensor_clicked << end", "");
}

void PatientInterfaceAcquisition::Dental_clicked()
{
    MyLogger::log_qInfo(kSource, "Dental_clicked << start", "");
    if (!patientId.isEmpty())
        dowork(QStringLiteral("Kovo"));
    MyLogger::log_qInfo(kSource, "Dental_clicked << end", "");
}

// Device keys are case-sensitive and differ from the source names: "sensor" and "twain" here,
// "Sensor" and "TWAIN" there. An unknown key does nothing and still returns true.
bool PatientInterfaceAcquisition::dowork(const QString &device)
{
    MyLogger::log_qInfo(kSource, "dowork << start", device);
    // The Tarn control and the Kovo manager are made by their roads; without them the page says so.
    if (device == "sensor") {
        if (tarnControl)
            tarnControl->start(sensorTimes);
        else
            notice(tr("Tips"), tr("The module is disabled"));
        // True even when the notice was shown, so the result does not tell whether the sensor
        // started.
        return true;
    }
    // Kovo road
    if (device == "Kovo") {
        if (ui->comboBox_wifi->count() == 0) {
            notice(tr("tips"), tr("No devices are currently available"));
            return false;
        }
        kovoSend(TCPCLI_OPEN);
        return true;
    }
    if (device == "twain")
        return OpenTwainSource();
    MyLogger::log_qInfo(kSource, "dowork << end", "");
    return true;
}

// Without a control the stop is skipped, but the flag, signal and list cleanup still run.
// tarnSerial is left alone for the caller's message.
void PatientInterfaceAcquisition::CloseSensor()
{
    MyLogger::log_qInfo(kSource, "CloseSensor << start", "");
    if (tarnControl)
        tarnControl->stop(true);
    tarnOpen = false;
    emit SendSetX_Pay(1, QStringList(), currentSensorType);
    removeTarnSensorItems();
    // An image the closed sensor was taking will not come: its thumbnail goes (also from the viewer).
    CloseItems(tarnPreList, QStringLiteral("sensor"));
    MyLogger::log_qInfo(kSource, "CloseSensor << end", "");
}

// Returns the address of the member, not the window, so that ShowDeviceState() can replace the
// pointer in place. Unknown devices give nullptr.
DeviceState **PatientInterfaceAcquisition::stateSlot(const QString &device)
{
    if (device == "Kovo")
        return &kovoStateWidget;
    if (device == "sensor")
        return &tarnStateWidget;
    if (device == "Ostra")
        return &ostraStateWidget;
    if (device == "KPSensor")
        return &kpStateWidget;
    return nullptr;
}

void PatientInterfaceAcquisition::ShowDeviceState(QString title, QString message, QString device, QString detail)
{
    DeviceState **slot = stateSlot(device);
    if (!slot)
        return;
    // Each device has at most one window: a new state destroys the old one, and deleting a null
    // slot does nothing. The page is the parent and destroys a window still open when it goes.
    delete *slot;
    *slot = new DeviceState(title, message, device, detail, this);
    (*slot)->setWindowModality(Qt::NonModal);
    (*slot)->show();
}

// The page keeps ownership. Do not store the result, as the next ShowDeviceState() for the same
// device deletes that window. Null means an unknown device or no window.
DeviceState *PatientInterfaceAcquisition::deviceStateWindow(const QString &device) const
{
    DeviceState **slot = const_cast<PatientInterfaceAcquisition *>(this)->stateSlot(device);
    return slot ? *slot : nullptr;
}
