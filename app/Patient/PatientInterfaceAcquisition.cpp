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
constexpr int kStripLimit = 10;
}

PatientInterfaceAcquisition::PatientInterfaceAcquisition(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), ui(new Ui::PatientInterfaceAcquisition), service(service), patients(patients)
{
    ui->setupUi(this);
    SettingStore store;
    editionIndex = store.GetOEMSetting();
    language = store.GetLanguageSetting();
    clock.start();

    saveTimer = new QTimer(this);
    saveTimer->setObjectName(QStringLiteral("saveTimer"));
    connect(saveTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::Save_TimerTimeOut);
    openOfflineStore();

    const QStringList times = store.GetSensorTimeSetting();
    if (times.size() >= 2) {
        sensorTime = times.at(0).toInt();
        sensorTimes = times.at(1).toInt();
        if (sensorTime < 1)
            sensorTime = 1000;
        if (sensorTimes < 1)
            sensorTimes = 180;
    }
    ReceiveSensor();

    // The TWAIN client keeps the page as its window's widget; it has no Qt parent.
    twain = new QTwain(this);
    connect(twain, &QTwain::ScanSources, this, &PatientInterfaceAcquisition::onSources);
    connect(twain, &QTwain::dibAcquired, this, &PatientInterfaceAcquisition::onDibAcquired);

    // The big view is placed by fitView, not by the container's layout; an animation's view may be
    // narrower than the form's minimum.
    ui->horizontalLayout_view->removeWidget(ui->labelAcqImage);
    ui->labelAcqImage->setMinimumSize(0, 0);
    connect(ui->widget_collect_image, &QWidgetResize::SendQWidgetResize, this,
            &PatientInterfaceAcquisition::ReceiveQWidgetResize);
    connect(ui->labelAcqImage, &PatientView::Senddoubleclicked, this,
            &PatientInterfaceAcquisition::ReceivePatientCollectionPreview_doubleclicked);
    connect(ui->labelAcqImage, &PatientView::SendGetShowImageId, this,
            &PatientInterfaceAcquisition::ReceiveGetShowImageId);
    connect(this, &PatientInterfaceAcquisition::SendToothLocationShowHide, ui->labelAcqImage,
            &PatientView::ReceiveToothLocationShowHide);

    initToothCharts();

    deviceModel = new QStandardItemModel(this);
    connect(ui->tableView, &QTableView::doubleClicked, this, &PatientInterfaceAcquisition::slotRowDoubleClicked);
    InitDeviceList();

    toothCode = AcquisitionRules::toothNumbering(store.GetBaseSetting());
    emit SendToothCode(toothCode);
    PLayoutIsNull();
    const QStringList storage = store.GetDICOMStorageSetting();
    if (!storage.isEmpty())
        storageLocation = storage.first();
    initPacsTools();

    const QStringList base = store.GetBaseSetting();
    imagePath = base.value(0);
    if (imagePath.isEmpty())
        imagePath = Global::dataRoot().isEmpty() ? QDir::currentPath() : Global::dataRoot();

    // The Kovo firmware check: once a minute after start, then hourly.
    checkTimer = new QTimer(this);
    checkTimer->setObjectName(QStringLiteral("checkTimer"));
    connect(checkTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::check_TimerTimeOut);
    checkTimer->start(3600000);
    startCheckTimer = new QTimer(this);
    startCheckTimer->setObjectName(QStringLiteral("startCheckTimer"));
    startCheckTimer->setSingleShot(true);
    connect(startCheckTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::startCheck_TimerTimeOut);
    startCheckTimer->start(60000);

    const QStringList processing = store.GetKPProcessingSetting();
    if (processing.size() >= 2) {
        kpAutoContrast = processing.at(0).toInt();
        kpAutoSharpen = processing.at(1).toInt();
    }
    kpExposureTime = store.GetKPExposureTimeSetting().toInt();

    const bool production = store.GetProductionSetting() != 0;
    ui->pushButton_export->setVisible(production);
    ui->pushButton_choose->setVisible(production);

    if (editionIndex == "3") {
        for (QWidget *w : {static_cast<QWidget *>(ui->doubleSpinBox_Voltage), static_cast<QWidget *>(ui->doubleSpinBox_Electric),
                           static_cast<QWidget *>(ui->doubleSpinBox_exposureTime), static_cast<QWidget *>(ui->doubleSpinBox_dose),
                           static_cast<QWidget *>(ui->label), static_cast<QWidget *>(ui->label_2), static_cast<QWidget *>(ui->label_3),
                           static_cast<QWidget *>(ui->label_4), static_cast<QWidget *>(ui->label_5), static_cast<QWidget *>(ui->label_6),
                           static_cast<QWidget *>(ui->label_7), static_cast<QWidget *>(ui->label_8), static_cast<QWidget *>(ui->label_9),
                           static_cast<QWidget *>(ui->comboBox_ostra)})
            w->hide();
    }
    ui->comboBox_OEM->hide();
    // Images kept while the server was away are offered once the page is up.
    QTimer::singleShot(0, this, &PatientInterfaceAcquisition::offerOfflineUpload);
}

PatientInterfaceAcquisition::~PatientInterfaceAcquisition()
{
    MyLogger::log_qInfo(kSource, "~PatientInterfaceAcquisition << start", "");
    // A connected Tarn sensor is closed while the page is still whole.
    stopTarnControl();
    deleteAllitemsOfLayout(previewLayout);
    previewLayout = nullptr;
    clearAllPreviews();
    SaveAcquisitionSettings();
    delete toothLayout;
    toothLayout = nullptr;
    delete deviceModel;
    deviceModel = nullptr;
    // Kovo road
    stopKovo();
    delete kovoStateWidget;
    kovoStateWidget = nullptr;
    delete tarnStateWidget;
    tarnStateWidget = nullptr;
    delete fullMouth;
    fullMouth = nullptr;
    if (editionIndex != "2")
        stopOstraUsb();
    MyLogger::log_qDebug(kSource, "delete rqdSensor", "");
    delete rqdSensor;
    rqdSensor = nullptr;
    delete kpStateWidget;
    kpStateWidget = nullptr;
    // Closes an open source and the manager.
    delete twain;
    twain = nullptr;
    // A running firmware check still uses the data-server client, which goes with the patient page.
    if (versionThread) {
        versionThread->quit();
        versionThread->wait();
    }
    MyLogger::log_qInfo(kSource, "~PatientInterfaceAcquisition << end", "");
    delete ui;
}

// ---- tooth charts -------------------------------------------------------------------------------

void PatientInterfaceAcquisition::initToothCharts()
{
    toothLayout = new QHBoxLayout(ui->widget_4);
    toothLayout->setContentsMargins(0, 0, 0, 0);
    adultTooth = new AdultTooth(this);
    connect(this, &PatientInterfaceAcquisition::SendToothCode, adultTooth, &ToothChartBase::ReceiveToothCode);
    connect(adultTooth, &ToothChartBase::SendPressed, this, &PatientInterfaceAcquisition::ReceivePressed);
    connect(adultTooth, &ToothChartBase::SendPatientTypeClicked, this,
            &PatientInterfaceAcquisition::ReceivePatientTypeClicked);
    connect(this, &PatientInterfaceAcquisition::SendToothLocationAdult, adultTooth,
            &ToothChartBase::ReceiveToothLocation);
    toothLayout->addWidget(adultTooth);
    childTooth = new ChildTooth(this);
    connect(this, &PatientInterfaceAcquisition::SendToothCode, childTooth, &ToothChartBase::ReceiveToothCode);
    connect(childTooth, &ToothChartBase::SendPressed, this, &PatientInterfaceAcquisition::ReceivePressed);
    connect(childTooth, &ToothChartBase::SendPatientTypeClicked, this,
            &PatientInterfaceAcquisition::ReceivePatientTypeClicked);
    connect(this, &PatientInterfaceAcquisition::SendToothLocationChild, childTooth,
            &ToothChartBase::ReceiveToothLocation);
    toothLayout->addWidget(childTooth);
    adultTooth->show();
    childTooth->hide();
    patientType = QStringLiteral("Adult");
    toothLocation.clear();
    toothSyncEnabled = true;
}

void PatientInterfaceAcquisition::ReceiveToothCode(QString code)
{
    emit SendToothCode(code);
    toothCode = code;
}

void PatientInterfaceAcquisition::ReceivePatientTypeClicked(QString type)
{
    MyLogger::log_qInfo(kSource, "ReceivePatientTypeClicked << start", type);
    if (type == "adult") {
        adultTooth->show();
        childTooth->hide();
    } else if (type == "child") {
        adultTooth->hide();
        childTooth->show();
    }
    MyLogger::log_qInfo(kSource, "ReceivePatientTypeClicked << end", type);
}

void PatientInterfaceAcquisition::ReceivePressed(QString type, QString toothId)
{
    MyLogger::log_qInfo(kSource, "ReceivePressed << start", type + "," + toothId);
    if (toothSyncEnabled) {
        if (patientType != type) {
            toothSyncEnabled = false;
            if (patientType == "Adult")
                emit SendToothLocationAdult(QString());
            else
                emit SendToothLocationChild(QString());
            toothSyncEnabled = true;
            patientType = type;
            toothLocation.clear();
        }
        toothLocation = AcquisitionRules::toggleTooth(toothLocation, toothId);
    }
    toothRegions = AcquisitionRules::toothRegions(toothLocation);
    MyLogger::log_qInfo(kSource, "ReceivePressed << end", type + "," + toothId);
}

void PatientInterfaceAcquisition::ReceiveToothLocationShowHide(QString value)
{
    emit SendToothLocationShowHide(value);
}

// ---- X-ray values and trigger codes ---------------------------------------------------------

void PatientInterfaceAcquisition::ReceivexRaySourceChange()
{
    const QStringList values = SettingStore().GetParameterSetting();
    if (values.isEmpty())
        return;
    ui->doubleSpinBox_Voltage->setValue(values.value(0).toDouble());
    ui->doubleSpinBox_Electric->setValue(values.value(1).toDouble());
    ui->doubleSpinBox_exposureTime->setValue(values.value(2).toDouble());
    ui->doubleSpinBox_dose->setValue(values.value(3).toDouble());
}

bool PatientInterfaceAcquisition::GetTriggerModel(int &threshold, int &mode)
{
    SettingStore store;
    const QString dcac = store.GetDCACSetting();
    const QStringList values = store.GetParameterSetting();
    if (!values.isEmpty()) {
        const QString current = values.value(1);
        if (current <= QLatin1String("0.2"))
            threshold = 1;
        else if (current == QLatin1String("0.5"))
            threshold = 2;
        else if (current == QLatin1String("1.0"))
            threshold = 3;
        else if (current == QLatin1String("2.0"))
            threshold = 4;
        else if (current >= QLatin1String("3.0") || current == QLatin1String("3"))
            threshold = 6;
    }
    if (dcac == "AC")
        mode = 7;
    else if (dcac == "DC")
        mode = 6;
    return true;
}

void PatientInterfaceAcquisition::SaveTriggerSettings(int mode, int threshold)
{
    SettingStore store;
    const QStringList old = store.GetParameterSetting();
    const bool full = old.size() > 3;
    QString current;
    switch (threshold) {
    case 1: current = QStringLiteral("0.2"); break;
    case 2: current = QStringLiteral("0.5"); break;
    case 3: current = QStringLiteral("1.0"); break;
    case 4: current = QStringLiteral("2.0"); break;
    default: current = QStringLiteral("3.0"); break;
    }
    store.UpdateParameterSetting({full ? old.at(0) : QString(), current, full ? old.at(2) : QString(),
                                  full ? old.at(3) : QString()});
    store.UpdateDCACSetting(mode == 7 ? QStringLiteral("AC") : QStringLiteral("DC"));
}

void PatientInterfaceAcquisition::SaveAcquisitionSettings()
{
    auto text = [](double v) { return QString::number(v, 'g', 6); };
    SettingStore store;
    store.UpdateParameterSetting({text(ui->doubleSpinBox_Voltage->value()), text(ui->doubleSpinBox_Electric->value()),
                                  text(ui->doubleSpinBox_exposureTime->value()),
                                  text(ui->doubleSpinBox_dose->value())});
    const QModelIndex current = ui->tableView->currentIndex();
    store.UpdateDefaultDeviceSetting(QString::number(current.isValid() ? current.row() : -1));
}

// ---- device list and the collect button ---------------------------------------------------------

void PatientInterfaceAcquisition::InitDeviceList()
{
    const int stored = SettingStore().GetDefaultDeviceSetting().toInt();
    ui->comboBox_wifi->clear();
    ui->comboBox_sensor->clear();
    ui->comboBox_ostra->clear();
    ui->comboBox_twainSource->clear();
    twainListed = false;
    deviceModel->clear();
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
    view->setColumnWidth(0, 150);
    view->verticalHeader()->setDefaultSectionSize(26);

    const int row = AcquisitionRules::defaultRow(editionIndex, stored);
    setDeviceList(row);
    view->selectRow(row);
    view->setCurrentIndex(deviceModel->index(row, 0));
    ReceivexRaySourceChange();
}

void PatientInterfaceAcquisition::setDeviceList(int row)
{
    const bool tevo = editionIndex == "3";
    if (tevo && row >= 0 && row <= 2)
        MyLogger::log_qDebug(kSource, QStringLiteral("row == %1").arg(row), "");
    QString road = row >= 0 && row == twainRow() ? QStringLiteral("TWAIN") : AcquisitionRules::roadOfRow(editionIndex, row);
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
    if (source == "TWAIN")
        text = twainOpen ? QStringLiteral("Close") : QStringLiteral("Open");
    if (!text.isEmpty())
        ui->pushButton_collection->setText(tr(text.toUtf8().constData()));
}

void PatientInterfaceAcquisition::on_tableView_clicked(const QModelIndex &index)
{
    if (index.isValid())
        setDeviceList(index.row());
}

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
    box.exec();
}

void PatientInterfaceAcquisition::on_pushButton_collection_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_collection_clicked << start",
                        " currentSensorType =  " + currentSensorType + " source =  " + source);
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
        collectEnabled = false;
        if (kovoState == "Ready")
            Dental_clicked();
        else if (kovoState == "Stop")
            kovoSend(TCPCLI_CLOSE);
        collectEnabled = true;
    } else if (source == "Sensor") {
        collectEnabled = false;
        delete tarnStateWidget;
        tarnStateWidget = nullptr;
        delete kpStateWidget;
        kpStateWidget = nullptr;
        if (currentSensorType == "sensor") {
            CloseSensor();
            QString text;
            if (editionIndex == "1")
                text = tarnSerial + ",Brevin Sensor " + AcquisitionRules::tarnModelTag(tarnSerial) + tr("disconnected");
            else
                text = tarnSerial + tr(",IO Sensor Device disconnected");
            if (currentSensorType.isEmpty() || currentSensorType == "sensor")
                emit SendAcqState(text, QStringLiteral("sensor"));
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

bool PatientInterfaceAcquisition::dowork(const QString &device)
{
    MyLogger::log_qInfo(kSource, "dowork << start", device);
    // The Tarn control and the Kovo manager are made by their roads; without them the page says so.
    if (device == "sensor") {
        if (tarnControl)
            tarnControl->start(sensorTimes);
        else
            notice(tr("Tips"), tr("The module is disabled"));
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

void PatientInterfaceAcquisition::CloseSensor()
{
    MyLogger::log_qInfo(kSource, "CloseSensor << start", "");
    if (tarnControl)
        tarnControl->stop(true);
    tarnOpen = false;
    emit SendSetX_Pay(1, QStringList(), currentSensorType);
    removeTarnSensorItems();
    MyLogger::log_qInfo(kSource, "CloseSensor << end", "");
}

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
    delete *slot;
    *slot = new DeviceState(title, message, device, detail, this);
    (*slot)->setWindowModality(Qt::NonModal);
    (*slot)->show();
}

DeviceState *PatientInterfaceAcquisition::deviceStateWindow(const QString &device) const
{
    DeviceState **slot = const_cast<PatientInterfaceAcquisition *>(this)->stateSlot(device);
    return slot ? *slot : nullptr;
}

// ---- the thumbnail strip --------------------------------------------------------------------------

void PatientInterfaceAcquisition::addPreview(PatientCollectionPreview *preview)
{
    connect(preview, &PatientCollectionPreview::Sendclicked, this,
            &PatientInterfaceAcquisition::ReceivePatientCollectionPreview_clicked);
    connect(preview, &PatientCollectionPreview::Senddoubleclicked, this,
            &PatientInterfaceAcquisition::ReceivePatientCollectionPreview_doubleclicked);
    connect(preview, &PatientCollectionPreview::SenditemClose, this, &PatientInterfaceAcquisition::ReceiveitemClose);
    connect(preview, &PatientCollectionPreview::SenditemSave, this, &PatientInterfaceAcquisition::ReceiveitemSave);
    connect(this, &PatientInterfaceAcquisition::sendSig_RQDCState, preview,
            &PatientCollectionPreview::receiveSig_RQDCState);
    connect(preview, &PatientCollectionPreview::sendIsSavePACS, this, &PatientInterfaceAcquisition::receiveIsSavePACS);
    previewLayout->addWidget(preview, 0, Qt::Alignment());
    previewIds.append(preview->itemId);
    lastImageId = preview->itemId;
    if (previews.size() >= kStripLimit)
        CloseItem(previews.first()->itemId);
    previews.append(preview);
}

void PatientInterfaceAcquisition::CloseItem(QString localId)
{
    MyLogger::log_qInfo(kSource, "CloseItem << start", localId);
    if (previewIds.size() <= 1) {
        resetCollection(patientId);
        return;
    }
    if (showImageId == localId)
        ChangeLabelAcqImage(localId);
    const int i = previewIds.indexOf(localId);
    if (i >= 0)
        previewIds.removeAt(i);
    const struct
    {
        QList<PatientCollectionPreview *> *list;
        const char *command;
    } waiting[] = {{&tarnPreList, "sensor_clear"},
                   {&kovoPreList, "kovo_clear"},
                   {&ostraPreList, "ostra_clear"},
                   {&kpPreList, "KPSensor_clear"}};
    auto removeFirst = [&localId](QList<PatientCollectionPreview *> &list) {
        for (int k = 0; k < list.size(); ++k) {
            if (list.at(k)->itemId == localId) {
                list.removeAt(k);
                return true;
            }
        }
        return false;
    };
    for (const auto &w : waiting) {
        if (removeFirst(*w.list))
            emit SendJumpIntoDiagnosis(QString::fromLatin1(w.command), patients);
    }
    removeFirst(pendingSaves);
    removeFirst(failedSaves);
    if (i >= 0 && i < previews.size())
        delete previews.takeAt(i);
    MyLogger::log_qInfo(kSource, "CloseItem << end", localId);
}

void PatientInterfaceAcquisition::CloseItems(QList<PatientCollectionPreview *> list, QString device)
{
    bool closed = false;
    for (PatientCollectionPreview *preview : list) {
        if (!previews.contains(preview))
            continue;
        const QString id = preview->itemId;
        CloseItem(id);
        closed = true;
    }
    if (!closed)
        return;
    if (device == "kovo")
        emit SendJumpIntoDiagnosis(QStringLiteral("kovo_clear"), patients);
    else if (device == "sensor")
        emit SendJumpIntoDiagnosis(QStringLiteral("sensor_clear"), patients);
    else if (device == "Ostra")
        emit SendJumpIntoDiagnosis(QStringLiteral("ostra_clear"), patients);
    else if (device == "KPSensor")
        emit SendJumpIntoDiagnosis(QStringLiteral("KPSensor_clear"), patients);
}

void PatientInterfaceAcquisition::ChangeLabelAcqImage(QString localId)
{
    MyLogger::log_qInfo(kSource, "ChangeLabelAcqImage << start", localId);
    if (previewIds.size() < 2) {
        showImageId.clear();
    } else {
        const int i = previewIds.indexOf(localId);
        if (i >= 0) {
            const int next = i + 1 < previews.size() ? i + 1 : i - 1;
            if (next >= 0 && next < previews.size()) {
                showImageId = previews.at(next)->itemId;
                previews.at(next)->setSelected();
            }
        }
    }
    MyLogger::log_qInfo(kSource, "ChangeLabelAcqImage << end", localId);
}

void PatientInterfaceAcquisition::showAcqState(QString text, QString device)
{
    if (device == "Kovo" || currentSensorType.isEmpty() || currentSensorType == device)
        emit SendAcqState(text, device);
}

void PatientInterfaceAcquisition::clearAllPreviews()
{
    while (!previews.isEmpty())
        delete previews.takeFirst();
    tarnPreList.clear();
    kovoPreList.clear();
    ostraPreList.clear();
    kpPreList.clear();
    pendingSaves.clear();
    failedSaves.clear();
}

void PatientInterfaceAcquisition::deleteAllitemsOfLayout(QLayout *layout)
{
    MyLogger::log_qInfo(kSource, "deleteAllitemsOfLayout << start ", " ");
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->setParent(nullptr);
        if (QLayout *inner = item->layout())
            deleteAllitemsOfLayout(inner); // the item is the layout itself
        else
            delete item;
    }
    delete layout;
    MyLogger::log_qInfo(kSource, "deleteAllitemsOfLayout << endl ", " ");
}

void PatientInterfaceAcquisition::PLayoutIsNull()
{
    MyLogger::log_qInfo(kSource, "PLayoutIsNull << start", "");
    previewLayout = new QHBoxLayout(ui->scrollAreaWidgetContents_collect_image);
    previewLayout->setDirection(QBoxLayout::RightToLeft);
    previewLayout->setContentsMargins(4, 4, 4, 4);
    previewLayout->setSpacing(20);
    previewLayout->addStretch();
    MyLogger::log_qInfo(kSource, "PLayoutIsNull << end", "");
}

void PatientInterfaceAcquisition::resetCollection(const QString &id)
{
    patientId = id;
    if (lastImageId.isEmpty())
        return;
    ui->labelAcqImage->clearImage();
    lastImageId.clear();
    showImageId.clear();
    clearAllPreviews();
    previewIds.clear();
    toothSyncEnabled = false;
    if (patientType == "Adult")
        emit SendToothLocationAdult(QString());
    else if (patientType == "Child")
        emit SendToothLocationChild(QString());
    toothSyncEnabled = true;
    toothLocation.clear();
    deleteAllitemsOfLayout(previewLayout);
    PLayoutIsNull();
    emit SendJumpIntoDiagnosis(QStringLiteral("kovo_clear"), patients);
}

// ---- patient changes, full-mouth mode and the patient page's questions ------------------------

void PatientInterfaceAcquisition::ReceivePatientChanged(QString id)
{
    MyLogger::log_qInfo(kSource, "ReceivePatientChanged << start", id);
    resetCollection(id);
    closeFullMouth(false);
    MyLogger::log_qInfo(kSource, "ReceivePatientChanged << end", id);
}

void PatientInterfaceAcquisition::ReceiveChangePatient(int row, QString id, QString action)
{
    MyLogger::log_qInfo(kSource, "ReceiveChangePatient << start", id);
    const bool receiving = !tarnPreList.isEmpty() || !kovoPreList.isEmpty() || !ostraPreList.isEmpty() ||
                           !kpPreList.isEmpty();
    if (!saveIdle || receiving) {
        if (patients && patients->Count() > 1) {
            CustomizeQMessageBox box(this, tr("Tips"), tr("Image acquisition in progress, patient cannot be switched."),
                                     0, QStringLiteral("Acquisition"), TCPCLI_QUERY);
            box.setConfirmText(tr("Yes"));
            box.exec();
        }
        emit SendChangePatient(false, row, id, action);
        return;
    }
    QString question;
    const int unsaved = unsavedImages();
    if (unsaved > 0)
        question = QString::number(unsaved) + tr(" images are not saved. Do you want to discard ") +
                   (unsaved > 1 ? tr("them") : tr("it")) + tr(" and switch patient") + tr("?");
    else if (!previews.isEmpty())
        question = tr("Do you want to switch patient?");
    if (question.isEmpty()) {
        emit SendChangePatient(true, row, id, action);
    } else {
        CustomizeQMessageBox box(this, tr("Tips"), question, 1, QStringLiteral("Acquisition"), TCPCLI_QUERY);
        connect(&box, &CustomizeQMessageBox::SendResult, this, [&](QString answer, QString, TCPCliSendCommand) {
            emit SendChangePatient(answer == "Yes", row, id, action);
        });
        box.exec();
    }
    MyLogger::log_qInfo(kSource, "ReceiveChangePatient << end", id);
}

void PatientInterfaceAcquisition::on_pushButton_fullMouth_clicked()
{
    if (patientId.isEmpty())
        return;
    if (fullMouthOpen) {
        closeFullMouth(true);
        return;
    }
    delete fullMouth;
    fullMouth = new FullMouthType(service, patients, patientId, QStringLiteral("insert"), this);
    connect(this, &PatientInterfaceAcquisition::SendImage, fullMouth, &FullMouthType::ReceiveImage);
    connect(fullMouth, &FullMouthType::fullmouthClose, this, &PatientInterfaceAcquisition::ReceiveClose);
    fullMouth->setLayoutArea(fullMouthArea());
    fullMouth->setAskBeforeClose(true);
    fullMouth->show();
    fullMouthOpen = true;
    ui->pushButton_fullMouth->setText(tr("Close full mouth mode"));
}

QRect PatientInterfaceAcquisition::fullMouthArea() const
{
    // The series fills beside the device list, which stays in reach to acquire its images.
    const QWidget *devices = ui->widget_5;
    const QScreen *screen = window()->screen();
    if (!screen)
        return QRect();
    const QRect available = screen->availableGeometry();
    const int left = devices->mapToGlobal(QPoint(devices->width(), 0)).x() + kFullMouthGap;
    return QRect(QPoint(std::clamp(left, available.left(), available.right()), available.top()),
                 available.bottomRight());
}

void PatientInterfaceAcquisition::closeFullMouth(bool refresh)
{
    if (!fullMouthOpen || !fullMouth)
        return;
    fullMouth->saveFullImage();
    fullMouthOpen = false;
    ui->pushButton_fullMouth->setText(tr("Open full mouth mode"));
    if (refresh)
        emit SendFreshImage();
    FullMouthType *window = fullMouth;
    fullMouth = nullptr;
    delete window;
}

void PatientInterfaceAcquisition::ReceiveClose(bool refresh)
{
    fullMouthOpen = false;
    ui->pushButton_fullMouth->setText(tr("Open full mouth mode"));
    if (refresh)
        emit SendFreshImage();
}

void PatientInterfaceAcquisition::ReceiveExitApp(bool &idle, int &unsaved)
{
    if (!tarnPreList.isEmpty() || !kovoPreList.isEmpty() || !ostraPreList.isEmpty() || !kpPreList.isEmpty())
        idle = false;
    unsaved = unsavedImages();
}

int PatientInterfaceAcquisition::unsavedImages() const
{
    // An image kept in the offline store is not lost with its thumbnail.
    int count = 0;
    for (const QList<PatientCollectionPreview *> *list : {&pendingSaves, &failedSaves})
        for (const PatientCollectionPreview *p : *list)
            if (!isKeptOffline(p->itemId))
                ++count;
    return count;
}

void PatientInterfaceAcquisition::ReceiveGetShowImageId(QString &id)
{
    if (storageLocation != "1")
        id = showImageId;
}

void PatientInterfaceAcquisition::ReceiveGetSensor(QString &name) { name = currentSensorType; }

void PatientInterfaceAcquisition::ReceiveServiceDisConnect(bool connected)
{
    // Back after a loss (not a confirmation of a connection that never went away).
    const bool back = connected && !serverConnected;
    serverConnected = connected;
    if (!connected)
        saveTimer->stop();
    else if (!pendingSaves.isEmpty() && !saveTimer->isActive())
        saveTimer->start(50);
    if (back)
        QTimer::singleShot(0, this, &PatientInterfaceAcquisition::offerOfflineUpload);
}

// ---- the Kovo firmware check ------------------------------------------------------------------

void PatientInterfaceAcquisition::check_TimerTimeOut()
{
    auto *thread = new QThread;
    auto *checker = new CheckKovoVersionThread(service);
    checker->moveToThread(thread);
    connect(thread, &QThread::started, checker, &CheckKovoVersionThread::run);
    connect(thread, &QThread::finished, checker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(checker, &CheckKovoVersionThread::SendKovoVersions, this,
            &PatientInterfaceAcquisition::ReceiveKovoVersions);
    versionThread = thread;
    thread->start(QThread::InheritPriority);
}

void PatientInterfaceAcquisition::startCheck_TimerTimeOut()
{
    check_TimerTimeOut();
    startCheckTimer->stop();
}


QStringList PatientInterfaceAcquisition::lastKovoVersions() const
{
    QStringList out;
    for (const KovoVersion &v : kovoVersions)
        out << v.version;
    return out;
}

// The device roads bring these requests' work.
void PatientInterfaceAcquisition::ReceiveAcqImageStateShow() {}
