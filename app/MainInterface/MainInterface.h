/*
 * Pages, timers and the login dialog don't need to know each other here: a private slot takes what
 * one of them sends and passes it on as a signal of the window, often unchanged, sometimes
 * filtered or after a page switch. Behaviour hangs on shared state: currentPage_ decides which
 * updates are let through, windowState_ whether a connection change concerns the login dialog or
 * this window, and the page pointers stay null until the pages exist. Connections are made first,
 * then the login, then the pages, so slots that may run early test those pointers or initialised_.
 */
#pragma once
// The main window: shows the login dialog, builds the pages after the first login, switches
// between them and relays their signals.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "Diagnose/TooLSendCommand.h"
#include "Landing/Landing.h"
#include "Records/Doctor.h"
#include "Records/Patient.h"

class DiagnoseInterface;
class FramelessHelper;
class Landing;
class PatientInterface;
class PatientPageFetch;
class PatientTool;
class Patients;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QTranslator;
class QVBoxLayout;
class ReportInterface;
class ReportTool;
class RQDSensor;
class Service;
class SettingInterface;
class SettingTool;
class WebsocketClient;

class MainInterface : public QWidget
{
    Q_OBJECT
public:
    MainInterface(int argc, char **argv, QWidget *parent = nullptr);
    ~MainInterface() override;

    // State the tests and the start-up read.
    Landing *landing() const { return landing_; }
    // The window keeps ownership through a unique_ptr, so callers must not delete the result. It
    // is null as long as no Service has been made, which is why privacyClicked tests it before
    // asking anything.
    Service *service() const { return service_.get(); }
    Patients *patients() const { return patients_.get(); }
    // A reference to the window's own list, not a copy: it changes when the list is filled again
    // and must not outlive the window.
    const std::vector<QString> &patientIds() const { return patientIds_; }
    bool initialised() const { return initialised_; }
    // Tells that the reports sent to these printers by an ended run were not printed, once the
    // window is built.
    void tellUnprintedReports(const QStringList &queues);
    // The first login's pages are being made (its connection confirmed on a worker first).
    bool building() const { return building_; }
    // The relays compare this with "diagnose" and "report". It can be empty for a moment, because
    // ReceiveRefreshZoom clears it before it opens the same page again.
    QString currentPage() const { return currentPage_; }
    // Starts as "landing" and returns to it at sign-out. While it holds that value, connection
    // changes are sent to the login dialog instead of showing or hiding this window.
    QString windowStateName() const { return windowState_; }
    Doctor currentUser() const { return currentUser_; }
    QMenu *helpMenu() const { return helpMenu_; }
    // This and the page getters below return null until the first login's pages have been made, so
    // a caller that may run earlier has to test the result.
    PatientTool *patientTool() const { return patientTool_; }
    PatientInterface *patientInterface() const { return patientInterface_; }
    DiagnoseInterface *diagnoseInterface() const { return diagnoseInterface_; }
    SettingTool *settingTool() const { return settingTool_; }
    SettingInterface *settingInterface() const { return settingInterface_; }
    ReportTool *reportTool() const { return reportTool_; }
    ReportInterface *reportInterface() const { return reportInterface_; }
    WebsocketClient *websocketClient() const { return websocket_; }
    // Raises the open modal boxes above window now and once the window manager shows it again.
    static void keepBoxesAboveWhenShown(QWidget *window);

    // The help document for a topic under the data root.
    static QString helpDocumentPath(const QString &topic, const QString &edition, const QString &language);
    // The language codes of an edition.
    static QStringList languagesFor(const QString &edition);
    static QString qtCatalogueFor(const QString &language);
    static QStringList securityQuestionTexts();

signals:
    void sig_SendMakeGain();
    void SendToothCode(QString code);
    void SendRefreshPatient();
    // A sign-in after a sign-out: the patient list as the server holds it now (sameUser: the user
    // who signed out signed in again).
    void SendRefreshPatientList(bool sameUser = false);
    void SendRefreshReport();
    void SendInitReportInterface();
    void SendSettingInterfaceHide();
    void SendShowSettingInterface();
    void SendInitMainInterfaceOver();
    void SendPrint(QString patientId);
    void SendLandingInit();
    // Emitted at sign-out, and again when the connection comes back while the login is what the
    // user sees.
    void SendLangingShow();
    // The receiver answers by writing into the caller's variable, and the emitter reads it as soon
    // as the emit returns. Such signals need a direct connection in the same thread, since a
    // queued one cannot carry a non-const reference. The same holds for the other signals here
    // with reference parameters; with no receiver connected the variable keeps the value it had
    // before.
    void SendHideSetting(bool &allow);
    void SendExitApp(bool &idle, int &unsaved);
    void SendSetX_PayToAcq(bool &ok, QStringList &values);
    void SendSetX_Pay(int kind, QStringList values, QString text);
    void SendMagnifierFlash(QStringList values);
    // Carries both changes despite its name: true when the connection is there, false when it is
    // lost.
    void SendServiceDisConnect(bool connected);
    void SendxRaySourceChange();
    void SendToothLocationShowHide(QString value);
    void SendUser(Doctor doctor);
    void SendOpenWifi();
    void SendServiceIP_Port(QString ip, QString port);
    void sendCreatPatient(QString &id, int mode);
    void SendLoadImages(Patient &patient, int a, int b, bool c, bool d);
    // Carries only texts that contain "@"; messageReceivedFromMain drops the others.
    void messageReceived(QString message);
    void SendLoadCar(QString path);
    void sendMakeCar();
    void sendOpenKPSensor();
    void sendAboutOstra(int &number, QString &version);
    void SendCurrentSensorType(QString type);
    void sendOstra();
    void sendSensor();
    // Carries what is left after ReceiveDataUpdate has used up doctor updates and held back image
    // updates for an open diagnosis page.
    void SendDataUpdate(QString kind, QString value);

private slots:
    void slot_InitMainInterface();
    void slot_SendMakeGain();
    void on_pushButton_patient_clicked();
    void on_pushButton_diagnose_clicked();
    void on_pushButton_report_clicked();
    void on_pushButton_setting_clicked();
    void ReceiveToothCode(QString code);
    void ReceiveJumpIntoDiagnosis(QString command, Patients *patients);
    // Shared by the minimise, maximise and close buttons, which it tells apart by sender(); it
    // therefore has to be reached through a signal, not by a plain call.
    void onClicked();
    void ReceiveTipInformation(QString text, QString device);
    void ReceivediagnoseInterfaceCommand(TooLSendCommand command);
    void ReceivePrint(QString patientId);
    void ReceiveLandCancel(QString reason);
    void helpClicked();
    void appClicked();
    void kovoClicked();
    void solveClicked();
    void privacyClicked();
    void aboutOstraClicked();
    void aboutClicked();
    void ReceiveAppHide();
    void TimerTimeOut();
    void ReceiveSetX_PayToAcq(bool &ok, QStringList &values);
    void ReceiveSetX_Pay(int kind, QStringList values, QString text);
    void ReceiveAddImagesToServer();
    void ReceiveMove();
    void ReceiveMagnifierFlash(QStringList values);
    void ReceiveGetType(QString &page);
    void ReceiveServiceDisConnect(bool connected);
    void mTimerTimeOut();
    void ReceivexRaySourceChange();
    void ReceiveToothLocationShowHide(QString value);
    void slot_InitDoctor(Doctor doctor);
    void wifiTimerTimeOut();
    void ReceiveSendServiceIP_Port(QString ip, QString port);
    void ReceiveCreatPatient(QString &id, int mode);
    void ReceiveRefreshZoom();
    void kpSensorTimerTimeOut();
    void ostraTimerTimeOut();
    void sensorTimerTimeOut();
    void ReceiveInitUserToSoftware(Doctor doctor);
    void ReceiveDataUpdate(QString kind, QString value);

public slots:
    void ReceiveMakeCar();
    void messageReceivedFromMain(QString message);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void buildForm();
    // Confirms the connection on a worker, then makes the pages and ends the login.
    void buildPages();
    void buildConnectedPages();
    void connectionFailed();
    // What every login does once the pages exist.
    void finishLogin();
    void InitPatientsId();
    // The current patient's images, asked once after the first login's patients are in.
    void loadImagesOnce();
    void initHelpMenu();
    void openHelpDocument(const QString &topic);
    void initWifi();
    void presentWindow();
    void setMaxImage(bool maximised);
    void closeWebsocket();
    bool leaveSettingPage();

    // Compared as text with "0", "2" and "3" to choose the entries of the help menu, and passed on
    // when a help document's path is built.
    QString edition_;
    int argc_;
    char **argv_;
    QTranslator *translator_ = nullptr;
    QTranslator *qtTranslator_ = nullptr;
    FramelessHelper *frameless_ = nullptr;
    // A QPointer, so it turns null by itself when the dialog is destroyed rather than being left
    // dangling.
    QPointer<Landing> landing_;
    std::unique_ptr<Patients> patients_;
    std::unique_ptr<Service> service_;
    std::vector<QString> patientIds_;
    PatientTool *patientTool_ = nullptr;
    PatientInterface *patientInterface_ = nullptr;
    DiagnoseInterface *diagnoseInterface_ = nullptr;
    ReportTool *reportTool_ = nullptr;
    ReportInterface *reportInterface_ = nullptr;
    SettingTool *settingTool_ = nullptr;
    SettingInterface *settingInterface_ = nullptr;
    QMenu *helpMenu_ = nullptr;
    // The actions are children of the window, not of the menu, so deleting the menu would leave
    // them alive. This list lets initHelpMenu delete them before it builds the menu again.
    QList<QAction *> helpActions_;
    QString currentPage_;
    // Cleared by ReceiveLandCancel, whatever reason it is given.
    bool presentAfterInit_ = true;
    bool initialised_ = false;
    QStringList unprintedQueues_;  // to tell once built
    void tellUnprinted();
    bool building_ = false;
    bool imagesLoaded_ = false;
    QTimer *deferredTimer_ = nullptr;
    QTimer *firstUseTimer_ = nullptr;
    QTimer *wifiTimer_ = nullptr;
    QTimer *sensorTimer_ = nullptr;
    QTimer *kpSensorTimer_ = nullptr;
    QTimer *ostraTimer_ = nullptr;
    WebsocketClient *websocket_ = nullptr;
    PatientPageFetch *clientInfoPost_ = nullptr;
    PatientPageFetch *connectCheck_ = nullptr;
    // Made at the first privacy request and used again for later ones. While it is loading,
    // further clicks on the menu entry are ignored.
    PatientPageFetch *privacyAsk_ = nullptr;
    // Counts reports of a working connection, the first one included, so a real reconnection
    // starts at 2.
    int reconnectCount_ = 0;
    QString windowState_ = "landing";
    QString logoutMarker_;
    // The id of currentUser_ decides whether a doctor update from the server concerns the person
    // signed in; its userType is then changed in place.
    Doctor currentUser_, previousUser_;

    QLabel *label_logo = nullptr, *label_date = nullptr;
    // The class keyword declares ElidedLabel on the spot, which is enough for pointers; a source
    // file that calls its methods has to include its header.
    class ElidedLabel *label_scanState = nullptr, *label_sensorState = nullptr;
    QPushButton *pushButton_patient = nullptr, *pushButton_diagnose = nullptr, *pushButton_report = nullptr,
                *pushButton_setting = nullptr, *pushButton_help = nullptr, *pushButton_min = nullptr,
                *pushButton_max = nullptr, *pushButton_close = nullptr;
    QWidget *widget_maininterface_tool = nullptr, *widget_tool = nullptr, *widget_maininterface_interface = nullptr;
    QVBoxLayout *pageLayout_ = nullptr;
};
