// The acquisition page: its construction, tooth charts, X-ray values and the Kovo firmware check.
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
// How long the page's end waits for a firmware check under way.
constexpr unsigned long kVersionCheckEndWaitMs = 1000;
}

// The order of the steps matters. The form and the stored settings come first, because later steps
// read both. The tooth charts must be connected before the numbering is emitted, and the device
// model must exist before the list is filled. The offer of kept images is only queued here and
// runs from the event loop, after the constructor has returned.
PatientInterfaceAcquisition::PatientInterfaceAcquisition(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), ui(new Ui::PatientInterfaceAcquisition), service(service), patients(patients)
{
    ui->setupUi(this);
    SettingStore store;
    editionIndex = store.GetOEMSetting();
    language = store.GetLanguageSetting();
    // A QElapsedTimer gives no meaningful time until it has been started.
    clock.start();

    saveTimer = new QTimer(this);
    saveTimer->setObjectName(QStringLiteral("saveTimer"));
    connect(saveTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::Save_TimerTimeOut);
    openOfflineStore();

    const QStringList times = store.GetSensorTimeSetting();
    // With fewer than two stored entries the header's defaults, 1000 and 180, stay in force.
    if (times.size() >= 2) {
        sensorTime = times.at(0).toInt();
        sensorTimes = times.at(1).toInt();
        // Text that is no number reads as 0, so it falls back in the same way as zero or a
        // negative value: "0" and "abc" give 1000 and 180.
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
    connect(twain, &QTwain::transferFailed, this, &PatientInterfaceAcquisition::onTwainTransferFailed);
    connect(twain, &QTwain::depthNotTaken, this, &PatientInterfaceAcquisition::onTwainDepthNotTaken);
    connect(twain, &QTwain::sourceClosed, this, &PatientInterfaceAcquisition::onTwainSourceClosed);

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

    // Must come before SendToothCode is emitted below, since the connections that carry it to the
    // charts are made in here.
    initToothCharts();

    deviceModel = new QStandardItemModel(this);
    connect(ui->tableView, &QTableView::doubleClicked, this, &PatientInterfaceAcquisition::slotRowDoubleClicked);
    InitDeviceList();

    toothCode = AcquisitionRules::toothNumbering(store.GetBaseSetting());
    // Both charts receive the stored numbering here; a signal emitted before they were connected
    // would be lost.
    emit SendToothCode(toothCode);
    PLayoutIsNull();
    const QStringList storage = store.GetDICOMStorageSetting();
    if (!storage.isEmpty())
        storageLocation = storage.first();
    initPacsTools();

    const QStringList base = store.GetBaseSetting();
    // The import folder is the first base setting; when that is missing or empty it is the data
    // root, and when there is no data root either, the current directory.
    imagePath = base.value(0);
    if (imagePath.isEmpty())
        imagePath = Global::dataRoot().isEmpty() ? QDir::currentPath() : Global::dataRoot();

    // The Kovo firmware check: once a minute after start, then hourly.
    checkTimer = new QTimer(this);
    checkTimer->setObjectName(QStringLiteral("checkTimer"));
    connect(checkTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::check_TimerTimeOut);
    // This timer counts from the page's construction, not from the first check: the checks come at
    // about minute 1, then 60, 120 and so on.
    checkTimer->start(3600000);
    startCheckTimer = new QTimer(this);
    startCheckTimer->setObjectName(QStringLiteral("startCheckTimer"));
    startCheckTimer->setSingleShot(true);
    connect(startCheckTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::startCheck_TimerTimeOut);
    startCheckTimer->start(60000);

    const QStringList processing = store.GetKPProcessingSetting();
    // With fewer than two entries the header's values, contrast 2 and sharpening 1, stay.
    if (processing.size() >= 2) {
        kpAutoContrast = processing.at(0).toInt();
        kpAutoSharpen = processing.at(1).toInt();
    }
    kpExposureTime = store.GetKPExposureTimeSetting().toInt();

    const bool production = store.GetProductionSetting() != 0;
    ui->pushButton_export->setVisible(production);
    ui->pushButton_choose->setVisible(production);

    if (editionIndex == "3") {
        // The casts give the braced list one element type, without which the loop could not deduce
        // it. The boxes are only hidden: they keep their values, and SaveAcquisitionSettings still
        // reads and stores them.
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

// Takes the page down in order: the sensor is stopped and the thumbnails go, then the settings are
// stored while widgets and device model still exist, then the remaining device roads and windows
// end, and the form goes last. Pointers are set to null after deletion so that code reached later
// in the teardown can test them.
PatientInterfaceAcquisition::~PatientInterfaceAcquisition()
{
    MyLogger::log_qInfo(kSource, "~PatientInterfaceAcquisition << start", "");
    // A connected Tarn sensor is closed while the page is still whole.
    stopTarnControl();
    deleteAllitemsOfLayout(previewLayout);
    previewLayout = nullptr;
    clearAllPreviews();
    // Must run before deviceModel is deleted: the table's current row comes from that model, and
    // without it -1 would be stored as the default device.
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
    // A running firmware check asks with its own client: it is given a moment to end, and one that
    // waits on a server that does not answer is left to end on its own (its answer goes nowhere).
    if (versionThread)
        versionThread->quit();
    // quit only ends the thread's event loop, so a check already running finishes its call first,
    // and the wait is limited to 1000 ms. The thread has no parent, so it is not destroyed with
    // the page; its finished signal deletes it later. The QPointer is tested again because it
    // turns null once the thread is gone.
    if (versionThread && !versionThread->wait(kVersionCheckEndWaitMs))
        MyLogger::log_qWarning(kSource, "firmware check still waits on the server; left to end on its own", "");
    MyLogger::log_qInfo(kSource, "~PatientInterfaceAcquisition << end", "");
    // Frees only the structure of pointers to the form's widgets. The widgets are children of the
    // page and are destroyed afterwards by the QWidget destructor, so nothing may go through ui
    // from here on.
    delete ui;
}

// ---- tooth charts -------------------------------------------------------------------------------

void PatientInterfaceAcquisition::initToothCharts()
{
    // Both charts live in one layout and report to the same slots, and one is visible at a time.
    // Each has its own location signal, so one can be cleared without touching the other.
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
    // The visible chart has to agree with patientType, which is set to "Adult" just below.
    adultTooth->show();
    childTooth->hide();
    patientType = QStringLiteral("Adult");
    toothLocation.clear();
    toothSyncEnabled = true;
}

// Reaches the hidden chart as well, so switching between adult and child keeps the same numbering.
void PatientInterfaceAcquisition::ReceiveToothCode(QString code)
{
    emit SendToothCode(code);
    toothCode = code;
}

// Changes only which chart is visible. patientType and the selected teeth stay as they are until a
// tooth is pressed on the other chart. The type is lower case here, unlike the "Adult" that
// patientType holds; other texts change nothing.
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

// Keeps one selection that belongs to one chart at a time. When patientType is "Adult" and a press
// arrives from the child chart, the adult chart is sent an empty location, the old selection is
// dropped, and the pressed tooth is toggled into an empty one. A second press on the same chart
// goes straight to the toggle.
void PatientInterfaceAcquisition::ReceivePressed(QString type, QString toothId)
{
    MyLogger::log_qInfo(kSource, "ReceivePressed << start", type + "," + toothId);
    if (toothSyncEnabled) {
        if (patientType != type) {
            // The signals below run the chart's slot at once, inside this call. A press the chart
            // reports while it is being cleared would re-enter this method, and with the flag down
            // it cannot alter the selection.
            toothSyncEnabled = false;
            if (patientType == "Adult")
                emit SendToothLocationAdult(QString());
            else
                emit SendToothLocationChild(QString());
            toothSyncEnabled = true;
            // Set only after the clearing, because the old type decides which chart is to be
            // cleared.
            patientType = type;
            toothLocation.clear();
        }
        toothLocation = AcquisitionRules::toggleTooth(toothLocation, toothId);
    }
    // Derived afresh on each call, so the regions cannot drift from toothLocation.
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
    // The stored order is voltage, current, exposure time, dose, the same as
    // SaveAcquisitionSettings writes. A missing entry reads as 0, and each box limits the value to
    // its own range.
    ui->doubleSpinBox_Voltage->setValue(values.value(0).toDouble());
    ui->doubleSpinBox_Electric->setValue(values.value(1).toDouble());
    ui->doubleSpinBox_exposureTime->setValue(values.value(2).toDouble());
    ui->doubleSpinBox_dose->setValue(values.value(3).toDouble());
}

// Translates the stored current and generator into trigger codes: "2.0" with "AC" gives threshold
// 4 and mode 7. The result is true even when a code was left alone, so callers must set both
// arguments to usable values beforehand.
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
    // Any other generator text leaves the caller's mode unchanged.
    if (dcac == "AC")
        mode = 7;
    else if (dcac == "DC")
        mode = 6;
    return true;
}

// The reverse of GetTriggerModel: threshold 4 and mode 7 are stored as "2.0" and "AC". A threshold
// outside 1 to 4 is stored as "3.0", and a mode other than 7 as "DC".
void PatientInterfaceAcquisition::SaveTriggerSettings(int mode, int threshold)
{
    SettingStore store;
    const QStringList old = store.GetParameterSetting();
    // The update writes all four values together, so the other three are carried over. With {"60",
    // "0.5", "0.2", "1.1"} stored, threshold 3 writes {"60", "1.0", "0.2", "1.1"}; if fewer than
    // four were stored, the others are written empty.
    const bool full = old.size() > 3;
    QString current;
    switch (threshold) {
    case 1: current = QStringLiteral("0.2"); break;
    case 2: current = QStringLiteral("0.5"); break;
    case 3: current = QStringLiteral("1.0"); break;
    case 4: current = QStringLiteral("2.0"); break;
    default: current = QStringLiteral("3.0"); break;
    }
    // Values the sensor reports, not the user's: a store that fails is logged by the store.
    store.UpdateParameterSetting({full ? old.at(0) : QString(), current, full ? old.at(2) : QString(),
                                  full ? old.at(3) : QString()});
    store.UpdateDCACSetting(mode == 7 ? QStringLiteral("AC") : QStringLiteral("DC"));
}

void PatientInterfaceAcquisition::SaveAcquisitionSettings()
{
    // At most six significant digits, without trailing zeros: 0.125 becomes "0.125" and 70.0
    // becomes "70".
    auto text = [](double v) { return QString::number(v, 'g', 6); };
    // Stored as the page goes (at program end): a store that fails is logged by the store.
    SettingStore store;
    store.UpdateParameterSetting({text(ui->doubleSpinBox_Voltage->value()), text(ui->doubleSpinBox_Electric->value()),
                                  text(ui->doubleSpinBox_exposureTime->value()),
                                  text(ui->doubleSpinBox_dose->value())});
    const QModelIndex current = ui->tableView->currentIndex();
    // Stores the row number, with -1 standing for no selected device.
    store.UpdateDefaultDeviceSetting(QString::number(current.isValid() ? current.row() : -1));
}

// ---- the Kovo firmware check ------------------------------------------------------------------

void PatientInterfaceAcquisition::check_TimerTimeOut()
{
    // Created without a parent so that a check still waiting on the server can outlive the page.
    auto *thread = new QThread;
    auto *checker = new CheckKovoVersionThread(service);
    // The move makes run execute on the new thread when started fires, which keeps the request off
    // the GUI thread.
    checker->moveToThread(thread);
    connect(thread, &QThread::started, checker, &CheckKovoVersionThread::run);
    // When the thread finishes, checker and thread both delete themselves, so nobody else may
    // delete them.
    connect(thread, &QThread::finished, checker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The answer crosses threads and is therefore queued to the page. Qt drops the connection when
    // the page is destroyed, so a late answer reaches nobody.
    connect(checker, &CheckKovoVersionThread::SendKovoVersions, this,
            &PatientInterfaceAcquisition::ReceiveKovoVersions);
    // Kept for versionCheckRunning and for the destructor's wait; it becomes null by itself when
    // the thread object is deleted.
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
