// The main window: its form, the hand-over from the login, and the page buttons.
#include "MainInterface/MainInterface.h"

#include "Mask/ElidedLabel.h"

#include <memory>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include "Diagnose/DiagnoseInterface.h"
#include "Global/Global.h"
#include "Landing/Landing.h"
#include "Landing/ShellMessage.h"
#include "Main/StartUp.h"
#include "MainInterface/ShellIcons.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientPageFetch.h"
#include "Patient/PatientTool.h"
#include "Records/ClientInfo.h"
#include "Records/Patients.h"
#include "Report/ReportInterface.h"
#include "Report/ReportTool.h"
#include "SQLService/Service.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/IpMacHelper.h"
#include "Setting/SettingInterface.h"
#include "Tools/JobQueue.h"
#include "Setting/SettingStore.h"
#include "Setting/SettingTool.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

namespace {


QPushButton *pageButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFixedSize(148, 40);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QPushButton *windowButton(QWidget *parent, const char *name, const QString &kind)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFixedSize(40, 30);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(ShellIcons::icon(kind, 20));
    b->setIconSize(QSize(20, 20));
    return b;
}

}  // namespace

QStringList MainInterface::languagesFor(const QString &edition)
{
    if (edition == "2")
        return {"EN", "ALB", "XBY", "FR", "WKL", "TEQ", "BS", "PTY", "YN", "SLFK", "GER"};
    if (edition == "3")
        return {"EN", "PTY"};
    return {"CH", "EN", "ALB", "XBY", "FR", "WKL", "TEQ", "BS", "PTY", "YN", "SLFK", "GER", "EY", "HSK", "BLY"};
}

QStringList MainInterface::securityQuestionTexts()
{
    return {tr("请选择密保问题"), tr("您母亲的姓名是？"), tr("您母亲的生日是？"), tr("您父亲的姓名是？"),
            tr("您父亲的生日是？"), tr("您最喜欢的动物是?"), tr("您最喜欢的运动是?")};
}

QString MainInterface::helpDocumentPath(const QString &topic, const QString &edition, const QString &language)
{
    if (topic == "UserManual" && edition == "1")
        return Global::dataPath("/Documents/ZD_" + topic + "_EN.chm");
    return Global::dataPath("/Documents/VH_" + topic + (language == "CH" ? "_CH.chm" : "_EN.chm"));
}

// Qt's own texts (file chooser, print dialog, standard buttons, edit menus) for the languages that ship them.
QString MainInterface::qtCatalogueFor(const QString &language)
{
    if (language == "PTY")
        return "qt_pt.qm";
    if (language == "CH")
        return "qt_zh_CN.qm";
    return QString();
}

MainInterface::MainInterface(int argc, char **argv, QWidget *parent) : QWidget(parent), argc_(argc), argv_(argv)
{
    SettingStore store;
    edition_ = store.GetOEMSetting();
    Global::setLanguageList(languagesFor(edition_));

    const QString language = store.GetLanguageSetting();
    translator_ = new QTranslator(this);
    // Qt's own texts follow the program's: none when the language fell back to English.
    const QString qtCatalogue = qtCatalogueFor(Global::loadCatalogue(*translator_, language));
    if (!qtCatalogue.isEmpty()) {
        qtTranslator_ = new QTranslator(this);
        qtTranslator_->load(Global::dataPath("/languages/systems/" + qtCatalogue));
        qApp->installTranslator(qtTranslator_);
    }
    qApp->installTranslator(translator_);
    // The form's texts are set once the catalogue is in place.
    buildForm();

    frameless_ = new FramelessHelper(this);
    connect(frameless_, &FramelessHelper::SendMove, this, &MainInterface::ReceiveMove);
    frameless_->attachWidget(this);
    FramelessHelper::setDragBarHeight(40);
    frameless_->setMovable(true);
    frameless_->setResizable(true);
    frameless_->setMoveRubberBand(false);
    frameless_->setResizeRubberBand(false);
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);

    Global::setSecurityQuestions(securityQuestionTexts());
    // Every road that ends the program asks about the same work: the settings pages store what
    // they hold changed (telling a failure), the acquisition page counts its images not saved.
    QTools::setPendingWork([this](bool &idle, int &unsaved) {
        if (settingInterface_)
            settingInterface_->storeChanges();
        emit SendExitApp(idle, unsaved);
    });
    imagesLoaded_ = false;
    presentAfterInit_ = true;
    initialised_ = false;

    deferredTimer_ = new QTimer(this);
    connect(deferredTimer_, &QTimer::timeout, this, &MainInterface::TimerTimeOut);
    auto singleShot = [this](QTimer *&timer, void (MainInterface::*slot)()) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, slot);
    };
    singleShot(firstUseTimer_, &MainInterface::mTimerTimeOut);
    singleShot(wifiTimer_, &MainInterface::wifiTimerTimeOut);
    singleShot(sensorTimer_, &MainInterface::sensorTimerTimeOut);
    singleShot(kpSensorTimer_, &MainInterface::kpSensorTimerTimeOut);
    singleShot(ostraTimer_, &MainInterface::ostraTimerTimeOut);

    landing_ = new Landing(nullptr);
    connect(landing_, &Landing::SendInitMainInterface, this, &MainInterface::slot_InitMainInterface);
    connect(landing_, &Landing::SendInitDoctor, this, &MainInterface::slot_InitDoctor);
    connect(landing_, &Landing::SendLandCancel, this, &MainInterface::ReceiveLandCancel);
    connect(this, &MainInterface::SendLandingInit, landing_, &Landing::ReceiveLandingInit);
    connect(this, &MainInterface::SendLangingShow, landing_, &Landing::ReceiveLandingShow);
    connect(this, &MainInterface::SendInitMainInterfaceOver, landing_, &Landing::ReceiveInitMainInterfaceOver);
    windowState_ = "landing";

    QString logo = "/images/Logo/logo_0.png";
    if (edition_ == "1" || edition_ == "2" || edition_ == "3" || edition_ == "4")
        logo = "/images/Logo/logo_" + edition_ + ".png";
    if (QFile::exists(Global::dataPath(logo))) {
        QPixmap pm(Global::dataPath(logo));
        label_logo->setPixmap(pm.scaled(pm.width(), pm.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label_logo->setAlignment(Qt::AlignCenter);
    }
    // The login may open the address dialog and run it modally from here, before start-up
    // would apply the program's look: apply it now.
    if (qApp->styleSheet().isEmpty())
        qApp->setStyleSheet(StartUp::applicationStyleSheet());
    emit SendLandingInit();
}

MainInterface::~MainInterface()
{
    QTools::setPendingWork(nullptr);
    if (patientTool_)
        patientTool_->close();
    delete patientTool_;
    delete patientInterface_;
    delete diagnoseInterface_;
    delete reportTool_;
    delete reportInterface_;
    delete settingTool_;
    delete settingInterface_;
    qDeleteAll(helpActions_);
    delete helpMenu_;
    delete websocket_;
    websocket_ = nullptr;
    if (landing_)
        delete landing_.data();
}

void MainInterface::buildForm()
{
    setObjectName("MainInterface");
    resize(1200, 725);
    setMinimumHeight(725);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *title = new QWidget(this);
    title->setObjectName("widget_title");
    title->setAttribute(Qt::WA_StyledBackground);
    title->setFixedHeight(82);
    auto *titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(10, 0, 10, 0);
    label_logo = new QLabel(title);
    label_logo->setObjectName("label_logo");
    label_logo->setFixedSize(268, 40);
    titleLayout->addWidget(label_logo);
    pushButton_patient = pageButton(title, "pushButton_patient", tr("Patient"));
    pushButton_diagnose = pageButton(title, "pushButton_diagnose", tr("Viewer"));
    pushButton_report = pageButton(title, "pushButton_report", tr("Report"));
    pushButton_setting = pageButton(title, "pushButton_setting", tr("Setting"));
    for (QPushButton *b : {pushButton_patient, pushButton_diagnose, pushButton_report, pushButton_setting})
        titleLayout->addWidget(b, 0, Qt::AlignBottom);
    pushButton_patient->setChecked(true);
    titleLayout->addStretch();
    pushButton_help = windowButton(title, "pushButton_help", "help");
    pushButton_min = windowButton(title, "pushButton_min", "min");
    pushButton_max = windowButton(title, "pushButton_max", "max");
    pushButton_close = windowButton(title, "pushButton_close", "close");
    for (QPushButton *b : {pushButton_help, pushButton_min, pushButton_max, pushButton_close})
        titleLayout->addWidget(b, 0, Qt::AlignTop);
    layout->addWidget(title);

    widget_maininterface_tool = new QWidget(this);
    widget_maininterface_tool->setObjectName("widget_maininterface_tool");
    widget_maininterface_tool->setAttribute(Qt::WA_StyledBackground);
    widget_maininterface_tool->setFixedHeight(40);
    auto *toolLayout = new QHBoxLayout(widget_maininterface_tool);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    widget_tool = new QWidget(widget_maininterface_tool);
    widget_tool->setObjectName("widget_tool");
    widget_tool->setAttribute(Qt::WA_StyledBackground);
    new QHBoxLayout(widget_tool);
    widget_tool->layout()->setContentsMargins(0, 0, 0, 0);
    toolLayout->addWidget(widget_tool);
    layout->addWidget(widget_maininterface_tool);

    widget_maininterface_interface = new QWidget(this);
    widget_maininterface_interface->setObjectName("widget_maininterface_interface");
    widget_maininterface_interface->setAttribute(Qt::WA_StyledBackground);
    widget_maininterface_interface->setMinimumSize(1200, 615);
    pageLayout_ = new QVBoxLayout(widget_maininterface_interface);
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget_maininterface_interface, 1);

    auto *status = new QWidget(this);
    status->setObjectName("widget_5");
    status->setAttribute(Qt::WA_StyledBackground);
    status->setFixedHeight(23);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(10, 0, 10, 0);
    label_date = new QLabel(status);
    label_date->setObjectName("label_date");
    label_date->setMinimumWidth(200);
    // Device states can be long (a sensor's missing correction files): cut to the room there is,
    // never widening the window.
    label_scanState = new ElidedLabel(status);
    label_scanState->setObjectName("label_scanState");
    label_sensorState = new ElidedLabel(status);
    label_sensorState->setObjectName("label_sensorState");
    statusLayout->addWidget(label_date);
    statusLayout->addStretch();
    statusLayout->addWidget(label_scanState);
    statusLayout->addWidget(label_sensorState);
    layout->addWidget(status);
    QMetaObject::connectSlotsByName(this);
}

// ---- login -----------------------------------------------------------------------------------

void MainInterface::slot_InitDoctor(Doctor doctor) { currentUser_ = doctor; }

void MainInterface::presentWindow()
{
    showMaximized();
    setMaxImage(true);
    emit SendInitMainInterfaceOver();
    windowState_ = "main";
}

void MainInterface::slot_InitMainInterface()
{
    MyLogger::log_qInfo("MainInterface", "slot_InitMainInterface << start", QString());
    if (logoutMarker_ == "AppHide") {
        // Every sign-in shows the list as the server holds it now, never what was asked before the
        // sign-out: patients may have been added elsewhere meanwhile.
        emit SendRefreshPatientList(currentUser_.name == previousUser_.name);
        logoutMarker_.clear();
    }
    previousUser_ = currentUser_;
    if (service_)
        service_->doctor = currentUser_;
    label_date->setText(tr("Hi,") + currentUser_.name);

    if (initialised_) {
        presentWindow();
        on_pushButton_patient_clicked();
        pushButton_patient->setChecked(true);
        presentAfterInit_ = true;
    } else if (building_) {
        // A login while the first build still runs inside one of its dialogs: finish this
        // login once the pages exist (or stop waiting if the build gives up).
        deferredTimer_->start(1);
        MyLogger::log_qInfo("MainInterface", "slot_InitMainInterface << end", QString());
        return;
    } else {
        // The first build, also when an earlier login was cancelled before any build started;
        // it ends the login once the pages exist.
        presentAfterInit_ = true;
        buildPages();
        MyLogger::log_qInfo("MainInterface", "slot_InitMainInterface << end", QString());
        return;
    }
    finishLogin();
    MyLogger::log_qInfo("MainInterface", "slot_InitMainInterface << end", QString());
}

void MainInterface::finishLogin()
{
    emit SendUser(currentUser_);
    if (service_) {
        SettingStore store;
        const QStringList user{currentUser_.id, currentUser_.name, currentUser_.position};
        if (!store.UpdateCurrentUserSetting(user))
            store.UpdateCurrentUserSetting(user);
        // Its answer is not used: posted on a worker, the window goes on meanwhile.
        const ClientInfo info;
        if (!clientInfoPost_)
            clientInfoPost_ = new PatientPageFetch(this);
        clientInfoPost_->run(
            *service_, [info](Service &worker, const PatientPageFetch::Superseded &) { worker.addClientInfo(info); },
            {});
    }
    if (presentAfterInit_)
        firstUseTimer_->start(0);
}

void MainInterface::buildPages()
{
    building_ = true;
    patients_ = std::make_unique<Patients>();
    service_ = std::make_unique<Service>(patients_.get(), this);
    patientIds_.clear();
    service_->doctor = currentUser_;

    SettingStore store;
    const QStringList address = store.GetIpAddress_Port();
    const int attempts = qMax(1, store.GetConnectTimesSetting());
    if (address.size() < 2) {
        connectionFailed();
        return;
    }
    // Asked on a worker: the login page (its "Cancel login") goes on while the server is awaited.
    struct Got {
        bool connected = false;
        QString ip;
        QString port;
    };
    auto got = std::make_shared<Got>();
    if (!connectCheck_)
        connectCheck_ = new PatientPageFetch(this);
    connectCheck_->run(
        *service_,
        [got, address, attempts](Service &worker, const PatientPageFetch::Superseded &) {
            for (int i = 0; i < attempts && !got->connected; ++i)
                got->connected = worker.connectServer(address.at(0), address.at(1), true);
            got->ip = worker.ip;
            got->port = worker.port;
        },
        [this, got] {
            if (!got->connected) {
                connectionFailed();
                return;
            }
            // The address the connection was made on (a moved server is found by its MAC).
            service_->setServerAddress(got->ip, got->port);
            buildConnectedPages();
            finishLogin();
        });
}

void MainInterface::connectionFailed()
{
    ShellMessage::show(this, QMessageBox::Critical, tr("Error"),
                       tr("Failed to connect to the server, please restart the software"));
    building_ = false;
    StartUp::stopProgram(1);
}

void MainInterface::buildConnectedPages()
{
    SettingStore store;
    patientTool_ = new PatientTool(service_.get(), patients_.get(), widget_tool);
    widget_tool->layout()->addWidget(patientTool_);
    patientInterface_ = new PatientInterface(service_.get(), &patientIds_, patients_.get(), this);
    connect(this, &MainInterface::sig_SendMakeGain, patientInterface_, &PatientInterface::slot_SendMakeGain);
    connect(this, &MainInterface::SendToothCode, patientInterface_, &PatientInterface::ReceiveToothCode);
    connect(this, &MainInterface::SendRefreshPatient, patientInterface_, &PatientInterface::ReceiveRefreshPatient);
    connect(this, &MainInterface::SendRefreshPatientList, patientInterface_,
            &PatientInterface::ReceiveRefreshPatientList);
    connect(this, &MainInterface::SendExitApp, patientInterface_, &PatientInterface::ReceiveExitApp);
    connect(this, &MainInterface::SendSetX_PayToAcq, patientInterface_, &PatientInterface::ReceiveSetX_PayToAcq);
    connect(this, &MainInterface::SendServiceDisConnect, patientInterface_,
            &PatientInterface::ReceiveServiceDisConnect);
    connect(this, &MainInterface::SendxRaySourceChange, patientInterface_, &PatientInterface::ReceivexRaySourceChange);
    connect(this, &MainInterface::SendToothLocationShowHide, patientInterface_,
            &PatientInterface::ReceiveToothLocationShowHide);
    connect(this, &MainInterface::SendUser, patientTool_, &PatientTool::ReceiveUser);
    connect(this, &MainInterface::SendUser, patientInterface_, &PatientInterface::ReceiveUser);
    connect(this, &MainInterface::SendOpenWifi, patientInterface_, &PatientInterface::ReceiveOpenWifi);
    connect(this, &MainInterface::sendCreatPatient, patientTool_, &PatientTool::ReceiveCreatPatient);
    connect(this, &MainInterface::SendLoadImages, patientInterface_, &PatientInterface::ReceiveLoadImages);
    connect(this, &MainInterface::messageReceived, patientInterface_, &PatientInterface::messageReceived);
    connect(this, &MainInterface::SendLoadCar, patientInterface_, &PatientInterface::SendLoadCar);
    connect(this, &MainInterface::sendOpenKPSensor, patientInterface_, &PatientInterface::sendOpenKPSensor);
    connect(this, &MainInterface::sendAboutOstra, patientInterface_, &PatientInterface::sendAboutOstra);
    connect(this, &MainInterface::sendOstra, patientInterface_, &PatientInterface::sendOstra);
    connect(this, &MainInterface::sendSensor, patientInterface_, &PatientInterface::sendSensor);
    connect(this, &MainInterface::SendDataUpdate, patientInterface_, &PatientInterface::SendDataUpdate);
    connect(patientInterface_, &PatientInterface::SendAcqState, this, &MainInterface::ReceiveTipInformation);
    connect(patientInterface_, &PatientInterface::SendPrint, this, &MainInterface::ReceivePrint);
    connect(patientInterface_, &PatientInterface::SendSetX_Pay, this, &MainInterface::ReceiveSetX_Pay);
    connect(patientInterface_, &PatientInterface::SendSaveImagesToServer, this, &MainInterface::ReceiveAddImagesToServer);
    connect(patientInterface_, &PatientInterface::SendGetType, this, &MainInterface::ReceiveGetType);
    connect(patientInterface_, &PatientInterface::sendCreatPatient, this, &MainInterface::ReceiveCreatPatient);
    connect(patientInterface_, &PatientInterface::sendCreateAutomaticPatient, patientTool_,
            &PatientTool::ReceiveCreateAutomaticPatient);
    connect(patientInterface_, &PatientInterface::SendRefreshZoom, this, &MainInterface::ReceiveRefreshZoom);
    connect(patientInterface_, &PatientInterface::sendMakeCar, this, &MainInterface::ReceiveMakeCar);
    connect(patientInterface_, &PatientInterface::SendJumpIntoDiagnosis, this, &MainInterface::ReceiveJumpIntoDiagnosis);
    connect(patientTool_, &PatientTool::SendAddPatient, patientInterface_, &PatientInterface::ReceiveAddPatient);
    connect(patientTool_, &PatientTool::SendDeletePatient, patientInterface_, &PatientInterface::ReceiveDeletePatient);
    connect(patientTool_, &PatientTool::SendPatientGone, patientInterface_, &PatientInterface::ReceivePatientGone);
    connect(patientTool_, &PatientTool::SendModifyPatient, patientInterface_, &PatientInterface::ReceiveModifyPatient);
    connect(patientInterface_, &PatientInterface::SendLoginPatientsShown, this, &MainInterface::loadImagesOnce);
    patientInterface_->InitPatientInterface();
    // The login's patients are asked once this initialisation is done, so that their answer finds
    // every page there; the patient page shows it is loading meanwhile.
    QMetaObject::invokeMethod(this, &MainInterface::InitPatientsId, Qt::QueuedConnection);

    diagnoseInterface_ = new DiagnoseInterface(service_.get(), patients_.get(), this);
    connect(this, &MainInterface::SendMagnifierFlash, diagnoseInterface_, &DiagnoseInterface::ReceiveMagnifierFlash);
    connect(this, &MainInterface::SendUser, diagnoseInterface_, &DiagnoseInterface::ReceiveUser);
    connect(diagnoseInterface_, &DiagnoseInterface::diagnoseInterfaceCommand, this,
            &MainInterface::ReceivediagnoseInterfaceCommand);
    connect(this, &MainInterface::SendExitApp, diagnoseInterface_, &DiagnoseInterface::ReceiveExitApp);
    connect(diagnoseInterface_, &DiagnoseInterface::SendKPSensorProcessing, patientInterface_,
            &PatientInterface::SendKPSensorProcessing);

    settingTool_ = new SettingTool(widget_tool);
    widget_tool->layout()->addWidget(settingTool_);
    settingInterface_ = new SettingInterface(service_.get(), this);
    connect(this, &MainInterface::SendSettingInterfaceHide, settingInterface_,
            &SettingInterface::ReceiveSettingInterfaceHide);
    connect(this, &MainInterface::SendShowSettingInterface, settingInterface_,
            &SettingInterface::ReceiveShowSettingInterface);
    connect(this, &MainInterface::SendHideSetting, settingInterface_, &SettingInterface::ReceiveHideSetting);
    connect(this, &MainInterface::SendSetX_Pay, settingInterface_, &SettingInterface::ReceiveSetX_Pay);
    connect(this, &MainInterface::SendUser, settingInterface_, &SettingInterface::ReceiveUser);
    connect(this, &MainInterface::SendServiceIP_Port, settingInterface_, &SettingInterface::ReceiveSendServiceIP_Port);
    connect(this, &MainInterface::sendMakeCar, settingInterface_, &SettingInterface::ReceiveMakeCar);
    connect(settingInterface_, &SettingInterface::SendToothCode, this, &MainInterface::ReceiveToothCode);
    connect(settingInterface_, &SettingInterface::SendAppHide, this, &MainInterface::ReceiveAppHide);
    connect(settingInterface_, &SettingInterface::SendSetX_PayToAcq, this, &MainInterface::ReceiveSetX_PayToAcq);
    connect(settingInterface_, &SettingInterface::SendMagnifierFlash, this, &MainInterface::ReceiveMagnifierFlash);
    connect(settingInterface_, &SettingInterface::SendToothLocationShowHide, this,
            &MainInterface::ReceiveToothLocationShowHide);
    connect(settingInterface_, &SettingInterface::sigSendMakeGain, this, &MainInterface::slot_SendMakeGain);
    connect(settingInterface_, &SettingInterface::SendInitUserToSoftware, this, &MainInterface::ReceiveInitUserToSoftware);
    connect(settingInterface_, &SettingInterface::SendLoadCar, this, &MainInterface::SendLoadCar);
    connect(patientInterface_, &PatientInterface::sendKPSensorConnect, settingInterface_,
            &SettingInterface::sendKPSensorConnect);
    connect(patientInterface_, &PatientInterface::SendCurrentSensorType, settingInterface_,
            &SettingInterface::SendCurrentSensorType);
    connect(settingInterface_, &SettingInterface::SendImageCorrection, diagnoseInterface_,
            &DiagnoseInterface::SendImageCorrection);
    connect(settingInterface_, &SettingInterface::SendGetSensor, patientInterface_, &PatientInterface::SendGetSensor);
    connect(settingInterface_, &SettingInterface::SendExportCar, patientInterface_, &PatientInterface::SendExportCar);

    reportTool_ = new ReportTool(service_.get(), patients_.get(), widget_tool);
    widget_tool->layout()->addWidget(reportTool_);
    reportInterface_ = new ReportInterface(service_.get(), patients_.get(), currentUser_, this);
    connect(this, &MainInterface::SendRefreshReport, reportInterface_, &ReportInterface::ReceiveRefreshReport);
    connect(this, &MainInterface::SendInitReportInterface, reportInterface_,
            &ReportInterface::ReceiveInitReportInterface);
    connect(this, &MainInterface::SendPrint, reportInterface_, QOverload<QString>::of(&ReportInterface::ReceivePrint));
    connect(this, &MainInterface::SendUser, reportInterface_, &ReportInterface::ReceiveUser);
    connect(reportInterface_, &ReportInterface::SendDeletePageEnable, reportTool_, &ReportTool::ReceiveDeletePageEnable);
    connect(reportTool_, &ReportTool::SendHorizontal, reportInterface_, &ReportInterface::ReceiveHorizontal);
    connect(reportTool_, &ReportTool::SendVertical, reportInterface_, &ReportInterface::ReceiveVertical);
    connect(reportTool_, &ReportTool::SendPrintPreview, reportInterface_, &ReportInterface::ReceivePrintPreview);
    connect(reportTool_, &ReportTool::SendPrint, reportInterface_, QOverload<>::of(&ReportInterface::ReceivePrint));
    connect(reportInterface_, &ReportInterface::SendPrintBusy, reportTool_, &ReportTool::ReceivePrintBusy);
    connect(reportTool_, &ReportTool::SendExport, reportInterface_, &ReportInterface::ReceiveExport);
    connect(reportTool_, &ReportTool::SendNewReport, reportInterface_, &ReportInterface::ReceiveNewReport);
    connect(reportTool_, &ReportTool::SendNewPage, reportInterface_, &ReportInterface::ReceiveNewPage);
    connect(reportTool_, &ReportTool::SendDeletePage, reportInterface_, &ReportInterface::ReceiveDeletePage);
    connect(reportTool_, &ReportTool::SendSetting, reportInterface_, &ReportInterface::ReceiveSetting);
    connect(reportTool_, &ReportTool::SendRefreshReport, reportInterface_, &ReportInterface::ReceiveRefresh);
    connect(reportTool_, &ReportTool::SendOpenReport, reportInterface_, &ReportInterface::ReceiveOpenReport);
    connect(reportTool_, &ReportTool::SendSaveReport, reportInterface_, &ReportInterface::ReceiveSaveReport);
    emit SendInitReportInterface();

    for (QWidget *page : {static_cast<QWidget *>(patientInterface_), static_cast<QWidget *>(diagnoseInterface_),
                          static_cast<QWidget *>(reportInterface_), static_cast<QWidget *>(settingInterface_)})
        pageLayout_->addWidget(page);
    patientInterface_->show();
    diagnoseInterface_->hide();
    reportInterface_->hide();
    settingInterface_->hide();
    currentPage_ = "patient";
    patientTool_->show();
    reportTool_->hide();
    settingTool_->hide();

    connect(pushButton_min, &QPushButton::clicked, this, &MainInterface::onClicked);
    connect(pushButton_max, &QPushButton::clicked, this, &MainInterface::onClicked);
    connect(pushButton_close, &QPushButton::clicked, this, &MainInterface::onClicked);
    initHelpMenu();
    pushButton_help->setToolTip(tr("Help"));

    int heartbeat = store.GetCSTimeSetting();
    if (heartbeat < 1)
        heartbeat = 12;
    reconnectCount_ = 0;
    websocket_ = new WebsocketClient(heartbeat, service_.get(), this);
    connect(websocket_, &WebsocketClient::SendServiceDisConnect, this, &MainInterface::ReceiveServiceDisConnect);
    connect(websocket_, &WebsocketClient::SendServiceIP_Port, this, &MainInterface::ReceiveSendServiceIP_Port);
    connect(websocket_, &WebsocketClient::SendDataUpdate, this, &MainInterface::ReceiveDataUpdate);
    // The lost-server box has asked (QTools::mayEnd) before it sends this.
    connect(websocket_, &WebsocketClient::SendQuitProgram, this, [this] {
        closeWebsocket();
        StartUp::stopProgram(0);
    });

    // The adapters and the neighbour table are read on a thread of their own; the window goes on.
    IpMacHelper::lookUpStoredServerMac(this);

    if (presentAfterInit_)
        presentWindow();
    initialised_ = true;
    building_ = false;
    initWifi();
    tellUnprinted();
}

void MainInterface::tellUnprintedReports(const QStringList &queues)
{
    for (const QString &queue : queues)
        if (!unprintedQueues_.contains(queue))
            unprintedQueues_ << queue;
    if (initialised_)
        tellUnprinted();
}

void MainInterface::tellUnprinted()
{
    if (unprintedQueues_.isEmpty())
        return;
    const QString printers = unprintedQueues_.join(QStringLiteral("\", \""));
    const QString text =
        unprintedQueues_.size() == 1
            ? tr("A report sent to the printer \"%1\" before the program last ended was not printed; "
                 "print it again if it is needed.")
            : tr("Reports sent to the printers \"%1\" before the program last ended were not printed; "
                 "print them again if they are needed.");
    unprintedQueues_.clear();
    ShellMessage::tell(this, QMessageBox::Information, tr("Tips"), text.arg(printers));
}

void MainInterface::TimerTimeOut()
{
    if (!initialised_ && building_)
        return;
    deferredTimer_->stop();
    if (initialised_)
        slot_InitMainInterface();
}

void MainInterface::InitPatientsId()
{
    MyLogger::log_qInfo("MainInterface", "InitPatientsId << start", QString());
    patients_->Clear();
    patientIds_.clear();
    QStringList args;
    for (int i = 0; i < argc_; ++i)
        args << QString::fromLocal8Bit(argv_[i]);
    // On the patient page's worker; a failure is told there ("Failed to query patient, ...").
    patientInterface_->loadLoginPatients(StartUp::patientQuery(args), currentUser_.name);
    MyLogger::log_qInfo("MainInterface", "InitPatientsId << end", QString());
}

void MainInterface::loadImagesOnce()
{
    if (imagesLoaded_ || !patients_)
        return;
    imagesLoaded_ = true;
    Patient patient;
    if (patients_->GetPatient(patients_->GetCurrentPatientGuid(), patient))
        emit SendLoadImages(patient, 1, 1, true, true);
}

void MainInterface::initWifi()
{
    SettingStore store;
    if (store.GetOpenWifiSetting() == 1) {
        const int seconds = store.GetWifiTimeSetting();
        wifiTimer_->start((seconds <= 0 ? 3 : seconds) * 1000);
    }
    const QStringList ostra = store.GetOstraOpenTimeSetting();
    if (ostra.size() < 2) {
        ostraTimer_->start(2000);
    } else if (ostra.at(0).toDouble() >= 1) {
        const int seconds = ostra.at(1).toInt();
        ostraTimer_->start((seconds <= 0 ? 2 : seconds) * 1000);
    }
    MyLogger::log_qInfo("MainInterface", "initWifi << end", QString());
}

// ---- pages -----------------------------------------------------------------------------------

// Leaving the settings page asks it first; it may keep the user there (unsaved changes).
bool MainInterface::leaveSettingPage()
{
    if (currentPage_ != "setting")
        return true;
    bool allow = true;
    emit SendHideSetting(allow);
    if (!allow)
        pushButton_setting->setChecked(true);
    return allow;
}

void MainInterface::on_pushButton_patient_clicked()
{
    MyLogger::log_qInfo("MainInterface", "on_pushButton_patient_clicked << start", QString());
    if (!initialised_ || currentPage_ == "patient")
        return;
    if (!leaveSettingPage())
        return;
    currentPage_ = "patient";
    diagnoseInterface_->hide();
    reportInterface_->hide();
    settingInterface_->hide();
    reportTool_->hide();
    settingTool_->hide();
    emit SendSettingInterfaceHide();
    patientInterface_->show();
    patientTool_->show();
    widget_maininterface_tool->show();
    emit SendRefreshPatient();
    MyLogger::log_qInfo("MainInterface", "on_pushButton_patient_clicked << end", QString());
}

void MainInterface::on_pushButton_diagnose_clicked()
{
    MyLogger::log_qInfo("MainInterface", "on_pushButton_diagnose_clicked << start", QString());
    if (!initialised_ || currentPage_ == "diagnose")
        return;
    if (!leaveSettingPage())
        return;
    currentPage_ = "diagnose";
    patientInterface_->hide();
    widget_maininterface_tool->hide();
    reportInterface_->hide();
    settingInterface_->hide();
    patientTool_->hide();
    reportTool_->hide();
    settingTool_->hide();
    emit SendSettingInterfaceHide();
    diagnoseInterface_->setCurrentPatient(patients_->GetCurrentPatientGuid());
    diagnoseInterface_->updateMeasureColor();
    diagnoseInterface_->updateToothShow();
    diagnoseInterface_->show();
    MyLogger::log_qInfo("MainInterface", "on_pushButton_diagnose_clicked << end", QString());
}

void MainInterface::on_pushButton_report_clicked()
{
    MyLogger::log_qInfo("MainInterface", "on_pushButton_report_clicked << start", QString());
    if (!initialised_ || currentPage_ == "report")
        return;
    if (!leaveSettingPage())
        return;
    currentPage_ = "report";
    patientInterface_->hide();
    diagnoseInterface_->hide();
    settingInterface_->hide();
    patientTool_->hide();
    settingTool_->hide();
    emit SendSettingInterfaceHide();
    reportInterface_->show();
    reportTool_->show();
    widget_maininterface_tool->show();
    emit SendRefreshReport();
    MyLogger::log_qInfo("MainInterface", "on_pushButton_report_clicked << end", QString());
}

void MainInterface::on_pushButton_setting_clicked()
{
    MyLogger::log_qInfo("MainInterface", "on_pushButton_setting_clicked << start", QString());
    if (!initialised_ || currentPage_ == "setting")
        return;
    currentPage_ = "setting";
    widget_maininterface_tool->hide();
    patientInterface_->hide();
    diagnoseInterface_->hide();
    reportInterface_->hide();
    patientTool_->hide();
    reportTool_->hide();
    settingInterface_->show();
    settingTool_->show();
    emit SendShowSettingInterface();
    MyLogger::log_qInfo("MainInterface", "on_pushButton_setting_clicked << end", QString());
}
