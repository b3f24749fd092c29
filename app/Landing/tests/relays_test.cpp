// The main window's relays between the pages.
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>

#include "Diagnose/DiagnoseInterface.h"
#include "Mask/ElidedLabel.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientTool.h"
#include "Records/Patients.h"
#include "Report/ReportInterface.h"
#include "Report/ReportTool.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingInterface.h"
#include "Setting/SettingTool.h"
#include "ShellFixture.h"

// Logs an administrator in to a real main window, then fires the pages' signals by hand and checks
// where they end up. The tests look at a route in up to three ways: record() writes the main
// window's own signals into relayed_ as text, linked() asks whether a signal is connected to a
// given slot, and a QSignalSpy counts what a page emits. A recorded signal says nothing about who
// listens, which is why relays are checked with linked() too. The page-switching tests run as one
// sequence, where each step starts on the page the step before it left open.
class Relays : public ShellFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the account, then the window: the login below needs
        // the administrator to exist already.
        ShellFixture::SetUp();
        admin_ = addDoctor("Admin", "pw", 1);
        startMain();
        login("Admin", "pw");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with the page
        // pointers below still null.
        ASSERT_TRUE(main_->initialised());
        p = main_->patientInterface();
        pt = main_->patientTool();
        d = main_->diagnoseInterface();
        s = main_->settingInterface();
        r = main_->reportInterface();
        rt = main_->reportTool();
    }

    // Kept because tests need its id and make changed copies of it.
    Doctor admin_;
    // These pointers are borrowed from main_ once the login has succeeded, and the fixture does
    // not delete them.
    PatientInterface *p = nullptr;
    PatientTool *pt = nullptr;
    DiagnoseInterface *d = nullptr;
    SettingInterface *s = nullptr;
    ReportInterface *r = nullptr;
    ReportTool *rt = nullptr;
};

// Covers two kinds of route. Relayed signals are fired and followed through the main window;
// direct ones are only checked for their connection, so this test says nothing about what their
// slots do.
TEST_F(Relays, EachPageSignalReachesItsReceiver)
{
    // Named variables, since a signal may hand a value back through its argument. The id starts as
    // "P", so the empty id in the expected "sendCreatPatient(,3)" shows that it was cleared before
    // the signal was recorded.
    bool ok = true;
    QStringList values{"a"};
    QString id = "P";
    MainInterface *m = main_;
    // Recording has to start before anything is fired. A relay missing from this list would leave
    // relayed_ empty and fail its case.
    record("sig_SendMakeGain", &MainInterface::sig_SendMakeGain);
    record("SendToothCode", &MainInterface::SendToothCode);
    record("SendSetX_PayToAcq", &MainInterface::SendSetX_PayToAcq);
    record("SendMagnifierFlash", &MainInterface::SendMagnifierFlash);
    record("SendToothLocationShowHide", &MainInterface::SendToothLocationShowHide);
    record("SendSetX_Pay", &MainInterface::SendSetX_Pay);
    record("sendCreatPatient", &MainInterface::sendCreatPatient);
    record("SendServiceIP_Port", &MainInterface::SendServiceIP_Port);
    // A page signal the main window passes on as its own signal, which reaches the receiving slot.
    struct Relayed {
        // Emits the signal on the page it starts from. The lambdas capture this test's locals by
        // reference, so the list must not outlive the function.
        std::function<void()> fire;
        QString relay;
        std::function<bool()> reachesReceiver;
    };
    // In the expected text, commas separate arguments and a bar separates the entries of a string
    // list: SendMagnifierFlash with the list 1, 2 reads "SendMagnifierFlash(1|2)".
    const QList<Relayed> relayed{
        {[&] { emit s->sigSendMakeGain(); }, "sig_SendMakeGain()",
         [&] { return linked(m, &MainInterface::sig_SendMakeGain, p, &PatientInterface::slot_SendMakeGain); }},
        {[&] { emit s->SendToothCode("FDI"); }, "SendToothCode(FDI)",
         [&] { return linked(m, &MainInterface::SendToothCode, p, &PatientInterface::ReceiveToothCode); }},
        {[&] { emit s->SendSetX_PayToAcq(ok, values); }, "SendSetX_PayToAcq(true,a)",
         [&] { return linked(m, &MainInterface::SendSetX_PayToAcq, p, &PatientInterface::ReceiveSetX_PayToAcq); }},
        {[&] { emit s->SendMagnifierFlash({"1", "2"}); }, "SendMagnifierFlash(1|2)",
         [&] { return linked(m, &MainInterface::SendMagnifierFlash, d, &DiagnoseInterface::ReceiveMagnifierFlash); }},
        {[&] { emit s->SendToothLocationShowHide("show"); }, "SendToothLocationShowHide(show)",
         [&] {
             return linked(m, &MainInterface::SendToothLocationShowHide, p, &PatientInterface::ReceiveToothLocationShowHide);
         }},
        {[&] { emit p->SendSetX_Pay(2, {"x"}, "t"); }, "SendSetX_Pay(2,x,t)",
         [&] { return linked(m, &MainInterface::SendSetX_Pay, s, &SettingInterface::ReceiveSetX_Pay); }},
        // The tool bar creates a patient by its dialog in mode 1 only; any other mode hands back no id.
        {[&] { emit p->sendCreatPatient(id, 3); }, "sendCreatPatient(,3)",
         [&] { return linked(m, &MainInterface::sendCreatPatient, pt, &PatientTool::ReceiveCreatPatient); }},
        {[&] { emit main_->websocketClient()->SendServiceIP_Port("127.0.0.9", "8003"); },
         "SendServiceIP_Port(127.0.0.9,8003)",
         [&] { return linked(m, &MainInterface::SendServiceIP_Port, s, &SettingInterface::ReceiveSendServiceIP_Port); }},
    };
    for (const Relayed &c : relayed) {
        // Emptied for each case, so that the comparison below accepts exactly one relay. A signal
        // connected twice, or one that also sets off another recorded signal, fails here.
        relayed_.clear();
        c.fire();
        EXPECT_EQ(relayed_, QStringList{c.relay});
        // The recorded text proves only the first half of the route, from the page to the main
        // window; this proves the second half, from the main window to the slot.
        EXPECT_TRUE(c.reachesReceiver()) << c.relay.toStdString();
    }

    // Signals that go straight from one page to another.
    const QList<QPair<QString, bool>> direct{
        {"SendAddPatient", linked(pt, &PatientTool::SendAddPatient, p, &PatientInterface::ReceiveAddPatient)},
        {"sendCreateAutomaticPatient",
         linked(p, &PatientInterface::sendCreateAutomaticPatient, pt, &PatientTool::ReceiveCreateAutomaticPatient)},
        {"SendDeletePatient", linked(pt, &PatientTool::SendDeletePatient, p, &PatientInterface::ReceiveDeletePatient)},
        {"SendModifyPatient", linked(pt, &PatientTool::SendModifyPatient, p, &PatientInterface::ReceiveModifyPatient)},
        {"SendDeletePageEnable",
         linked(r, &ReportInterface::SendDeletePageEnable, rt, &ReportTool::ReceiveDeletePageEnable)},
        {"SendHorizontal", linked(rt, &ReportTool::SendHorizontal, r, &ReportInterface::ReceiveHorizontal)},
        {"SendVertical", linked(rt, &ReportTool::SendVertical, r, &ReportInterface::ReceiveVertical)},
        {"SendPrintPreview", linked(rt, &ReportTool::SendPrintPreview, r, &ReportInterface::ReceivePrintPreview)},
        {"SendPrint", linked(rt, &ReportTool::SendPrint, r, QOverload<>::of(&ReportInterface::ReceivePrint))},
        {"SendExport", linked(rt, &ReportTool::SendExport, r, &ReportInterface::ReceiveExport)},
        {"SendNewReport", linked(rt, &ReportTool::SendNewReport, r, &ReportInterface::ReceiveNewReport)},
        {"SendNewPage", linked(rt, &ReportTool::SendNewPage, r, &ReportInterface::ReceiveNewPage)},
        {"SendDeletePage", linked(rt, &ReportTool::SendDeletePage, r, &ReportInterface::ReceiveDeletePage)},
        {"SendSetting", linked(rt, &ReportTool::SendSetting, r, &ReportInterface::ReceiveSetting)},
        {"SendRefreshReport", linked(rt, &ReportTool::SendRefreshReport, r, &ReportInterface::ReceiveRefresh)},
        {"SendOpenReport", linked(rt, &ReportTool::SendOpenReport, r, &ReportInterface::ReceiveOpenReport)},
        {"SendSaveReport", linked(rt, &ReportTool::SendSaveReport, r, &ReportInterface::ReceiveSaveReport)},
    };
    // EXPECT rather than ASSERT, so one missing connection does not hide the others; the name
    // printed with the failure tells which one it is.
    for (const auto &link : direct)
        EXPECT_TRUE(link.second) << link.first.toStdString();
}

// Here the arrival is seen as a signal of the receiving page itself, so each case puts a spy on
// that page instead of recording the main window.
TEST_F(Relays, SignalsPassOnAsSignalsOfTheReceivingPage)
{
    // The correction export's folder question is answered with a cancel.
    PatientInterfaceAcquisition::setPathAsker([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    // These four are bound to reference parameters such as QString & and bool &, which cannot take
    // temporaries.
    QString sensor;
    bool on = true;
    int number = 0;
    QString version;
    struct Case {
        std::function<void()> fire;
        QObject *receiver;
        // Held as SIGNAL() text, because signals with different parameter lists then fit one field
        // and one QSignalSpy constructor.
        const char *signal;
    };
    const QList<Case> cases{
        {[&] { emit s->SendLoadCar("car"); }, p, SIGNAL(SendLoadCar(QString))},
        {[&] { emit d->SendKPSensorProcessing({"k"}); }, p, SIGNAL(SendKPSensorProcessing(QStringList))},
        {[&] { emit p->sendKPSensorConnect(1, nullptr, "t"); }, s, SIGNAL(sendKPSensorConnect(int, RQDSensor *, QString))},
        {[&] { emit p->SendCurrentSensorType("KP"); }, s, SIGNAL(SendCurrentSensorType(QString))},
        {[&] { emit s->SendImageCorrection(on); }, d, SIGNAL(SendImageCorrection(bool &))},
        {[&] { emit s->SendGetSensor(sensor); }, p, SIGNAL(SendGetSensor(QString &))},
        {[&] { emit s->SendExportCar("out"); }, p, SIGNAL(SendExportCar(QString))},
        {[&] { emit main_->sendOpenKPSensor(); }, p, SIGNAL(sendOpenKPSensor())},
        {[&] { emit main_->sendAboutOstra(number, version); }, p, SIGNAL(sendAboutOstra(int &, QString &))},
        {[&] { emit main_->sendOstra(); }, p, SIGNAL(sendOstra())},
        {[&] { emit main_->sendSensor(); }, p, SIGNAL(sendSensor())},
        {[&] { main_->messageReceivedFromMain("2@P1.Doe.19800102.M"); }, p, SIGNAL(messageReceived(QString))},
    };
    for (const Case &c : cases) {
        // The spy must exist before the signal is fired. A fresh one for each case starts at zero,
        // so a count of 2 would mean a doubled connection.
        QSignalSpy spy(c.receiver, c.signal);
        c.fire();
        EXPECT_EQ(spy.count(), 1) << c.signal;
    }
    // Not every message goes on to the patient page: the text beginning with "2@" gave one signal
    // above, while this one must give none.
    QSignalSpy message(p, SIGNAL(messageReceived(QString)));
    main_->messageReceivedFromMain("raise_window_noop");
    EXPECT_EQ(message.count(), 0);
}

// The settings page sends a changed user record, and the main window has to hand it on once, with
// all five pages connected to that one signal.
TEST_F(Relays, UserRecordReachesAllFivePages)
{
    record("SendUser", &MainInterface::SendUser);
    // A copy with only the name changed: the type stays 1, hence "SendUser(Renamed,1)", and admin_
    // keeps the name that the last check compares with.
    Doctor other = admin_;
    other.name = "Renamed";
    emit s->SendInitUserToSoftware(other);
    EXPECT_EQ(relayed_, QStringList{"SendUser(Renamed,1)"});
    EXPECT_TRUE(linked(main_, &MainInterface::SendUser, pt, &PatientTool::ReceiveUser));
    EXPECT_TRUE(linked(main_, &MainInterface::SendUser, p, &PatientInterface::ReceiveUser));
    EXPECT_TRUE(linked(main_, &MainInterface::SendUser, d, &DiagnoseInterface::ReceiveUser));
    EXPECT_TRUE(linked(main_, &MainInterface::SendUser, s, &SettingInterface::ReceiveUser));
    EXPECT_TRUE(linked(main_, &MainInterface::SendUser, r, &ReportInterface::ReceiveUser));
    EXPECT_EQ(main_->currentUser().name, "Admin") << "the current user does not change";
}

// Which notices go on to the patient page depends on their kind and on the open page, while a
// doctor notice is handled by the main window itself.
TEST_F(Relays, DataServerNoticesAreFilteredByPage)
{
    // One spy serves the whole test, so its counts add up: 1 after the first notice, still 1 after
    // the two dropped ones, 2 after addPatient, and 2 at the end.
    QSignalSpy notices(p, SIGNAL(SendDataUpdate(QString, QString)));
    WebsocketClient *ws = main_->websocketClient();
    emit ws->SendDataUpdate("addImageAndProcessings", "5");
    EXPECT_EQ(notices.count(), 1);
    emit p->SendJumpIntoDiagnosis("Double", main_->patients());
    // Fatal, because the dropped notices below mean nothing unless the diagnosis page is really
    // open.
    ASSERT_EQ(main_->currentPage(), "diagnose");
    emit ws->SendDataUpdate("addImageAndProcessings", "6");
    emit ws->SendDataUpdate("deleteImageLogic", "6");
    EXPECT_EQ(notices.count(), 1) << "image notices are dropped on the diagnosis page";
    emit ws->SendDataUpdate("addPatient", "7");
    EXPECT_EQ(notices.count(), 2);

    record("SendUser", &MainInterface::SendUser);
    // The payload is a doctor id and a new user type joined by "#". The id 999 stands for somebody
    // else, so the logged-in user stays as it is and no record is sent out.
    emit ws->SendDataUpdate("updateDoctorInfo", "999#2");
    EXPECT_TRUE(relayed_.isEmpty());
    // With the administrator's own id, "#2" changes the current user's type from 1 to 2, and the
    // pages are told once with "SendUser(Admin,2)".
    emit ws->SendDataUpdate("updateDoctorInfo", admin_.id + "#2");
    EXPECT_EQ(main_->currentUser().userType, 2);
    EXPECT_EQ(relayed_, QStringList{"SendUser(Admin,2)"});
    EXPECT_EQ(notices.count(), 2) << "doctor notices are not relayed";
}

// One long walk through the pages: patient, report, setting, diagnosis. The order matters, since
// several checks are about a command that must leave the current page open.
TEST_F(Relays, PageSwitchingCommands)
{
    QString page;
    // The answer comes back through the reference argument, so it has to be written before emit
    // returns.
    emit p->SendGetType(page);
    EXPECT_EQ(page, "patient");
    Patient patient;
    patient.guid = "G1";
    Image image;
    image.id = "I1";
    ASSERT_TRUE(patient.AppendImage(image));
    // The image has to be current in the patient, and the patient current in the list: the
    // diagnosis page is later expected to give "I1", the image's id, and not the guid "G1".
    patient.SetCurrentImageId("I1");
    ASSERT_TRUE(main_->patients()->AddPatient(patient));
    main_->patients()->SetCurrentPatientGuid("G1");
    // New images off the diagnosis page leave that page as it is.
    emit p->SendSaveImagesToServer();
    EXPECT_EQ(d->getCurrentPatientId(), "");

    record("SendRefreshReport", &MainInterface::SendRefreshReport);
    record("SendPrint", &MainInterface::SendPrint);
    record("SendSettingInterfaceHide", &MainInterface::SendSettingInterfaceHide);
    record("SendShowSettingInterface", &MainInterface::SendShowSettingInterface);
    record("sendMakeCar", &MainInterface::sendMakeCar);
    record("SendHideSetting", &MainInterface::SendHideSetting);
    // An empty id is no print order: the page stays and none of the recorded signals goes out.
    emit p->SendPrint("");
    EXPECT_EQ(main_->currentPage(), "patient");
    EXPECT_TRUE(relayed_.isEmpty());
    emit p->SendPrint("P1");
    EXPECT_EQ(main_->currentPage(), "report");
    // The list comparison also fixes the order: the settings are hidden and the report refreshed
    // before the print is passed on. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(relayed_, (QStringList{"SendSettingInterfaceHide()", "SendRefreshReport()", "SendPrint(P1)"}));

    // A print from the diagnosis page without a shown patient does nothing.
    relayed_.clear();
    emit d->diagnoseInterfaceCommand(TOOL_PRINT);
    EXPECT_EQ(main_->currentPage(), "report");
    EXPECT_TRUE(relayed_.isEmpty());

    emit p->sendMakeCar();
    EXPECT_EQ(main_->currentPage(), "setting");
    // The settings page is told to show before it gets the request itself.
    EXPECT_EQ(relayed_, (QStringList{"SendShowSettingInterface()", "sendMakeCar()"}));
    // Emptied here so that the question asked on leaving the settings is entry 0 further down.
    relayed_.clear();
    emit p->SendRefreshZoom();
    EXPECT_EQ(main_->currentPage(), "setting");
    emit p->SendJumpIntoDiagnosis("Double", main_->patients());
    // value(0) gives an empty string for an empty list, so a missing question fails the check
    // instead of stopping the program. The true is the permission flag, which nobody has refused
    // here.
    EXPECT_EQ(relayed_.value(0), "SendHideSetting(true)") << "leaving the settings asks first";
    EXPECT_EQ(main_->currentPage(), "diagnose");
    EXPECT_EQ(d->getCurrentPatientId(), "I1") << "the diagnosis page shows the current patient's image";
    // With no current patient, "clearpat" must empty the diagnosis page. The guid is set again
    // afterwards, so that the new images have a patient to show.
    main_->patients()->SetCurrentPatientGuid(QString());
    emit p->SendJumpIntoDiagnosis("clearpat", main_->patients());
    EXPECT_EQ(d->getCurrentPatientId(), "");
    main_->patients()->SetCurrentPatientGuid("G1");
    emit p->SendSaveImagesToServer();
    EXPECT_EQ(d->getCurrentPatientId(), "I1") << "new images on the diagnosis page show their patient";

    emit p->SendAcqState("ready", "Kovo");
    emit p->SendAcqState("busy", "KPSensor");
    // An unknown device name must change neither label: "x" would show up in one of the two texts
    // below, which also carry two added blanks.
    emit p->SendAcqState("x", "other");
    EXPECT_EQ(main_->findChild<QLabel *>("label_scanState")->text(), "ready  ");
    EXPECT_EQ(main_->findChild<QLabel *>("label_sensorState")->text(), "busy  ");
}

// A device state longer than the status line's room (a sensor's missing correction files named in
// full) is cut with an ellipsis and shown whole as the tool tip; it never widens the window past a
// 1366-pixel screen.
TEST_F(Relays, ALongDeviceStateIsCutToTheStatusLineAndNeverWidensTheWindow)
{
    const QString state = "PF0000146,No correction files: images are not corrected. Import a folder holding "
                          "gain_1300x1800.gn and defect_1300x1800.dft (Setting, Device Management, Load correction file).";
    // The window must be shown and its events processed, or the label has no laid-out width to cut
    // the text to.
    main_->show();
    emit p->SendAcqState("ready", "Kovo");
    emit p->SendAcqState("busy", "sensor");
    QApplication::processEvents();
    // The baseline is taken with short states in both labels, so a difference later can only come
    // from the long state.
    const int narrowest = main_->minimumSizeHint().width();
    emit p->SendAcqState(state, "sensor");
    QApplication::processEvents();
    EXPECT_EQ(main_->minimumSizeHint().width(), narrowest) << "the state widens the window";
    auto *label = main_->findChild<ElidedLabel *>("label_sensorState");
    ASSERT_TRUE(label);
    // text() still returns the whole state, while shownText() returns the cut one; the checks
    // below need both.
    EXPECT_EQ(label->text(), state + "  ");
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
    // Measured with the label's own font, the cut text including its ellipsis has to fit the
    // label's inner width.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->contentsRect().width());
    // The help event is sent straight to the label, so the test needs neither a mouse pointer nor
    // the hover delay.
    QHelpEvent tip(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &tip);
    EXPECT_EQ(label->toolTip(), state + "  ");
    auto *scan = main_->findChild<ElidedLabel *>("label_scanState");
    EXPECT_EQ(scan->shownText(), "ready  ") << "a short state shows whole";
}

// Leaving the settings page is a question that any listener can answer with no, and a no must keep
// both the page and the button row as they were.
TEST_F(Relays, TheSettingsPageCanKeepTheUserThere)
{
    emit p->sendMakeCar();
    ASSERT_EQ(main_->currentPage(), "setting");
    bool refuse = true;
    // The flag arrives by reference, and the main window reads it after the emit. The lambda only
    // ever sets it to false, so it cannot overrule another listener's refusal.
    QObject::connect(main_, &MainInterface::SendHideSetting, main_, [&refuse](bool &allow) {
        if (refuse)
            allow = false;
    });
    auto *patientButton = main_->findChild<QPushButton *>("pushButton_patient");
    auto *settingButton = main_->findChild<QPushButton *>("pushButton_setting");
    ASSERT_TRUE(patientButton && settingButton);
    patientButton->click();
    EXPECT_EQ(main_->currentPage(), "setting") << "unsaved settings keep the page";
    // After a refused switch the checked button must still match the open page, although a
    // different button was clicked.
    EXPECT_TRUE(settingButton->isChecked());
    // The same click goes through once the refusal is lifted, which shows that nothing else held
    // the page.
    refuse = false;
    patientButton->click();
    EXPECT_EQ(main_->currentPage(), "patient");
}
