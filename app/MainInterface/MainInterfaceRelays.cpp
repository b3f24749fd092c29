// What the main window passes on between its pages, and its answers to the connection's state.
#include "MainInterface/MainInterface.h"
#include "Mask/ElidedLabel.h"

#include <QApplication>
#include <QDebug>
#include <QWindow>
#include <quillon/platform/TopLevelWindows.h>
#include <QLabel>
#include <QPushButton>

#include "Diagnose/DiagnoseInterface.h"
#include "Main/StartUp.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientInterfaceInformation.h"
#include "Patient/PatientInterfacePreview.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Setting/XRaySource.h"
#include "Tools/MyLogger.h"

// ---- relays ------------------------------------------------------------------------------------

void MainInterface::slot_SendMakeGain() { emit sig_SendMakeGain(); }
void MainInterface::ReceiveToothCode(QString code) { emit SendToothCode(code); }
// Both references go through the two hops untouched, so the receiver fills the variables of the
// page that asked, and they are ready when this returns.
void MainInterface::ReceiveSetX_PayToAcq(bool &ok, QStringList &values) { emit SendSetX_PayToAcq(ok, values); }
void MainInterface::ReceiveSetX_Pay(int kind, QStringList values, QString text) { emit SendSetX_Pay(kind, values, text); }
void MainInterface::ReceiveMagnifierFlash(QStringList values) { emit SendMagnifierFlash(values); }
void MainInterface::ReceivexRaySourceChange() { emit SendxRaySourceChange(); }
void MainInterface::ReceiveToothLocationShowHide(QString value) { emit SendToothLocationShowHide(value); }
void MainInterface::ReceiveSendServiceIP_Port(QString ip, QString port) { emit SendServiceIP_Port(ip, port); }
// The id is handed on by reference too, so a receiver can give the new value back to the page that
// asked.
void MainInterface::ReceiveCreatPatient(QString &id, int mode) { emit sendCreatPatient(id, mode); }
void MainInterface::wifiTimerTimeOut() { emit SendOpenWifi(); }
void MainInterface::ostraTimerTimeOut() { emit sendOstra(); }
void MainInterface::sensorTimerTimeOut() { emit sendSensor(); }
void MainInterface::kpSensorTimerTimeOut() { emit sendOpenKPSensor(); }
void MainInterface::ReceiveInitUserToSoftware(Doctor doctor) { emit SendUser(doctor); }

void MainInterface::messageReceivedFromMain(QString message)
{
    // A text without "@" ends here and no receiver hears of it.
    if (message.contains("@"))
        emit messageReceived(message);
}

// Puts a device's state text into its label. Both sensor kinds share one label, so the later text
// replaces the earlier one; a device name not listed here changes nothing.
void MainInterface::ReceiveTipInformation(QString text, QString device)
{
    if (device == "sensor" || device == "KPSensor")
        label_sensorState->setText(text + "  ");
    else if (device == "Kovo")
        label_scanState->setText(text + "  ");
}

void MainInterface::ReceivePrint(QString patientId)
{
    MyLogger::log_qInfo("MainInterface", "ReceivePrint << start", QString());
    // Without a patient there is nothing to print, so the user stays on the present page.
    if (patientId.isEmpty())
        return;
    // The report page is opened before the id is sent, so that it is already the page in use when
    // SendPrint reaches its receivers.
    on_pushButton_report_clicked();
    emit SendPrint(patientId);
    // The slot was called from code, not by a click, so the button has to be marked as chosen by
    // hand.
    pushButton_report->setChecked(true);
    MyLogger::log_qInfo("MainInterface", "ReceivePrint << end", QString());
}

void MainInterface::ReceivediagnoseInterfaceCommand(TooLSendCommand command)
{
    MyLogger::log_qInfo("MainInterface", "ReceivediagnoseInterfaceCommand << start", int(command));
    // Takes the same steps as ReceivePrint, but with the patient the diagnosis page is showing.
    // Other commands pass without effect, as does a print command when that page has no patient.
    if (command == TOOL_PRINT && diagnoseInterface_) {
        const QString id = diagnoseInterface_->getCurrentPatientId();
        if (!id.isEmpty()) {
            on_pushButton_report_clicked();
            emit SendPrint(id);
            pushButton_report->setChecked(true);
        }
    }
    MyLogger::log_qInfo("MainInterface", "ReceivediagnoseInterfaceCommand << end", QString());
}

// Turns a text command into an action on the diagnosis page. Before the pages exist there is
// nothing to act on, and an unknown command only leaves its log lines.
void MainInterface::ReceiveJumpIntoDiagnosis(QString command, Patients *patients)
{
    MyLogger::log_qInfo("MainInterface", "ReceiveJumpIntoDiagnosis << start", command);
    if (!diagnoseInterface_)
        return;
    static const QStringList starts{"kovo_start", "sensor_start", "ostra_start", "KPSensor_start"};
    static const QStringList ends{"kovo_end",   "sensor_end",   "ostra_end",   "KPSensor_end",
                                  "kovo_clear", "sensor_clear", "ostra_clear", "KPSensor_clear"};
    // Switches to the diagnosis page first and loads the images afterwards, then marks the button,
    // which a call from code does not do.
    if (command == "Double") {
        on_pushButton_diagnose_clicked();
        diagnoseInterface_->loadPatientImages();
        pushButton_diagnose->setChecked(true);
    } else if (command == "clearpat") {
        // The page is given the four-letter text "NULL" as its patient id, not an empty string or
        // a null pointer.
        diagnoseInterface_->setCurrentPatient("NULL");
    } else if (command == "addImage") {
        // New images are loaded at once only if the diagnosis page is in front. The patient is set
        // again first, so that the images loaded belong to the one now current in the list.
        if (currentPage_ == "diagnose" && patients) {
            diagnoseInterface_->setCurrentPatient(patients->GetCurrentPatientGuid());
            diagnoseInterface_->loadPatientImages();
        }
    } else if (starts.contains(command)) {
        // Acquisition commands only switch the animation: a start shows it, and an end or a clear
        // hides it, whichever device sent it.
        diagnoseInterface_->showAcquiringAnimation();
    } else if (ends.contains(command)) {
        diagnoseInterface_->hideAcquiringAnimation();
    }
    MyLogger::log_qInfo("MainInterface", "ReceiveJumpIntoDiagnosis << end", command);
}

void MainInterface::ReceiveAddImagesToServer() { ReceiveJumpIntoDiagnosis("addImage", patients_.get()); }

// Answers through the reference, so the asking page has the name as soon as its emit returns.
void MainInterface::ReceiveGetType(QString &page) { page = currentPage_; }

void MainInterface::ReceiveRefreshZoom()
{
    qDebug() << "MainInterface::ReceiveRefreshZoom";
    // Before the pages are ready there is nothing to lay out again.
    if (!initialised_)
        return;
    qDebug() << "MainInterface::ReceiveRefreshZoom,init";
    if (currentPage_ == "diagnose") {
        // The name is emptied before the button's slot runs, so that the slot starts with no
        // current page, as if the user came from elsewhere. Pages other than diagnosis and report
        // are left as they are.
        currentPage_.clear();
        on_pushButton_diagnose_clicked();
    } else if (currentPage_ == "report") {
        currentPage_.clear();
        on_pushButton_report_clicked();
    }
}

void MainInterface::ReceiveMakeCar()
{
    // The setting page is opened before the signal goes out, so that its receivers act with that
    // page requested.
    on_pushButton_setting_clicked();
    pushButton_setting->setChecked(true);
    emit sendMakeCar();
}

void MainInterface::ReceiveDataUpdate(QString kind, QString value)
{
    // Image news is held back while the diagnosis page is open. Kinds are matched by a part of
    // their name, so any kind containing "Image" counts.
    if (kind.contains("Image") && currentPage_ == "diagnose")
        return;
    // The value is the doctor's id and the new type joined by "#": "17#2" sets type 2 if the
    // signed-in user has id 17. A value with fewer than two parts, or for another doctor, changes
    // nothing. In each case the update ends here and is not sent on as SendDataUpdate.
    if (kind.contains("updateDoctorInfo")) {
        const QStringList parts = value.split('#');
        if (parts.size() >= 2 && parts.at(0) == currentUser_.id) {
            currentUser_.userType = parts.at(1).toInt();
            // Doctor is passed by value, so receivers must be sent the changed record to learn the
            // new type.
            emit SendUser(currentUser_);
        }
        return;
    }
    emit SendDataUpdate(kind, value);
}

// ---- connection, logout, cancel ----------------------------------------------------------------

namespace {

// The program's open modal boxes other than window, the active one last.
QList<QWidget *> openBoxes(const QWidget *window)
{
    QList<QWidget *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != window && w->isVisible() && (w->isModal() || w->windowModality() != Qt::NonModal))
            boxes << w;
    }
    // Moves the active box to the end: with A, B and C open and B active, the list becomes A, C,
    // B. Raising them in that order leaves B on top.
    if (QWidget *top = QApplication::activeModalWidget(); top && boxes.removeOne(top))
        boxes << top;
    return boxes;
}

// Once the window manager has mapped the window again, the boxes that stayed open while it was
// withdrawn are raised above it, so that the one that takes input is also the one seen. The window
// manager is told their owner again: it forgot it while the owner was withdrawn, and would
// otherwise put the owner above them at its next raise.
class RaiseBoxesWhenExposed : public QObject
{
public:
    // The window is the parent, so a filter whose window is never exposed again is still deleted
    // along with it.
    explicit RaiseBoxesWhenExposed(QWidget *window) : QObject(window), window_(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An expose event also arrives when a window stops being visible, so isExposed() has to
        // confirm that it is really shown. The handle is compared as well, since the filter is
        // meant for the window's present native window only.
        if (event->type() == QEvent::Expose && window_->windowHandle() == watched &&
            window_->windowHandle()->isExposed()) {
            raiseBoxes(window_, true);
            // The work is done once. The filter is taken off first so that a further expose event
            // cannot repeat it, and deletion waits for the event loop because this object's own
            // method is still running.
            window_->windowHandle()->removeEventFilter(this);
            deleteLater();
        }
        // The event is only watched, never swallowed, so the window still paints as usual.
        return false;
    }
    static void raiseBoxes(const QWidget *window, bool restateOwners)
    {
        const QList<QWidget *> boxes = openBoxes(window);
        for (QWidget *box : boxes) {
            // Stating the owner again is done on X11 only, and only once the window is mapped,
            // hence the flag.
            if (restateOwners && QGuiApplication::platformName() == QLatin1String("xcb"))
                quillon::platform::restateTransientOwner(box->winId());
            box->raise();
        }
        // The last box is the active modal one if there is one, so the keyboard goes to the box
        // that accepts input.
        if (!boxes.isEmpty())
            boxes.last()->activateWindow();
    }

private:
    QWidget *window_;
};

}  // namespace

void MainInterface::keepBoxesAboveWhenShown(QWidget *window)
{
    // Raises the boxes at once for the case where the window is already on screen; the filter
    // repeats it after the window manager has mapped the window.
    RaiseBoxesWhenExposed::raiseBoxes(window, false);
    // A widget that has no native window yet has no handle, and then only the immediate raise
    // takes place.
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(new RaiseBoxesWhenExposed(window));
}

void MainInterface::ReceiveServiceDisConnect(bool connected)
{
    if (connected) {
        ++reconnectCount_;
        // The first report is the ordinary start and shows nothing. After a loss the next one
        // makes the count 2, and from then on the login or the window is brought back, depending
        // on windowState_.
        if (reconnectCount_ >= 2) {
            if (windowState_ == "landing") {
                emit SendLangingShow();
            } else {
                show();
                keepBoxesAboveWhenShown(this);
            }
        }
    } else {
        if (windowState_ == "landing")
            emit SendInitMainInterfaceOver();
        else
            hide();
    }
    // Sent in both cases, and after the window has been shown or hidden.
    emit SendServiceDisConnect(connected);
}

void MainInterface::ReceiveAppHide()
{
    // Signing out needs no built pages; if they exist, the patient page's two parts are told
    // before the window disappears.
    if (patientInterface_) {
        patientInterface_->information()->ReceiveSignOut();
        patientInterface_->preview()->ReceiveSignOut();
    }
    hide();
    emit SendLangingShow();
    // From here on a lost or restored connection is handled as a matter for the login dialog, so
    // it cannot bring the hidden window back.
    windowState_ = "landing";
    logoutMarker_ = "AppHide";
}

void MainInterface::ReceiveLandCancel(QString reason)
{
    // Done for every reason, while only "cancel" goes on to end the program.
    presentAfterInit_ = false;
    if (reason == "cancel") {
        closeWebsocket();
        close();
        StartUp::stopProgram(0);
    }
}

void MainInterface::mTimerTimeOut()
{
    SettingStore store;
    // The question about the X-ray source is put only while the stored setting is "0"; any other
    // value ends the step here.
    if (store.GetFirstUseSetting() != "0")
        return;
    auto *dialog = new XRaySource(this);
    // A dialog without its form would only be an empty window that blocks the main window.
    if (dialog->findChildren<QWidget *>().isEmpty()) {
        delete dialog;
        return;
    }
    // Connected before exec(), which does not return until the dialog is closed; a later
    // connection would miss a change announced while it is open.
    connect(dialog, &XRaySource::SendxRaySourceChange, this, &MainInterface::ReceivexRaySourceChange);
    // The dialog stores the answer itself; closed during its save, it is kept until the save is
    // answered, so the stored source still reaches the sensor.
    dialog->exec();
    if (dialog->saving())
        connect(dialog, &XRaySource::answered, dialog, &QObject::deleteLater);
    else
        delete dialog;
}
