// The main window's relays between the pages.
#include <QLabel>
#include <QSignalSpy>

#include "Diagnose/DiagnoseInterface.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientTool.h"
#include "Report/ReportInterface.h"
#include "Report/ReportTool.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingInterface.h"
#include "Setting/SettingTool.h"
#include "ShellFixture.h"

class Relays : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        admin_ = addDoctor("Admin", "pw", 1);
        startMain();
        login("Admin", "pw");
        ASSERT_TRUE(main_->initialised());
        p = main_->patientInterface();
        pt = main_->patientTool();
        d = main_->diagnoseInterface();
        s = main_->settingInterface();
        r = main_->reportInterface();
        rt = main_->reportTool();
        for (ShellPage *page : pages())
            page->clearReceived();
    }
    QList<ShellPage *> pages() const { return {pt, p, d, s, r, rt}; }

    Doctor admin_;
    PatientInterface *p = nullptr;
    PatientTool *pt = nullptr;
    DiagnoseInterface *d = nullptr;
    SettingInterface *s = nullptr;
    ReportInterface *r = nullptr;
    ReportTool *rt = nullptr;
};

TEST_F(Relays, EachPageSignalReachesItsReceiver)
{
    bool ok = true;
    QStringList values{"a"};
    QString id = "P";
    struct Case {
        std::function<void()> fire;
        ShellPage *receiver;
        QString call;
    };
    const QList<Case> cases{
        {[&] { emit s->sigSendMakeGain(); }, p, "slot_SendMakeGain()"},
        {[&] { emit s->SendToothCode("FDI"); }, p, "ReceiveToothCode(FDI)"},
        {[&] { emit s->SendSetX_PayToAcq(ok, values); }, p, "ReceiveSetX_PayToAcq(true,a)"},
        {[&] { emit s->SendMagnifierFlash({"1", "2"}); }, d, "ReceiveMagnifierFlash(1|2)"},
        {[&] { emit s->SendToothLocationShowHide("show"); }, p, "ReceiveToothLocationShowHide(show)"},
        {[&] { emit p->SendSetX_Pay(2, {"x"}, "t"); }, s, "ReceiveSetX_Pay(2,x,t)"},
        {[&] { emit p->sendCreatPatient(id, 3); }, pt, "ReceiveCreatPatient(P,3)"},
        {[&] { emit pt->SendAddPatient("g1"); }, p, "ReceiveAddPatient(g1)"},
        {[&] { emit pt->SendDeletePatient("g2"); }, p, "ReceiveDeletePatient(g2)"},
        {[&] { emit pt->SendModifyPatient("g3"); }, p, "ReceiveModifyPatient(g3)"},
        {[&] { emit r->SendDeletePageEnable(true); }, rt, "ReceiveDeletePageEnable(true)"},
        {[&] { emit main_->websocketClient()->SendServiceIP_Port("127.0.0.9", "8003"); }, s,
         "ReceiveSendServiceIP_Port(127.0.0.9,8003)"},
        {[&] { emit rt->SendHorizontal(); }, r, "ReceiveHorizontal()"},
        {[&] { emit rt->SendVertical(); }, r, "ReceiveVertical()"},
        {[&] { emit rt->SendPrintPreview(); }, r, "ReceivePrintPreview()"},
        {[&] { emit rt->SendPrint(); }, r, "ReceivePrint()"},
        {[&] { emit rt->SendExport(); }, r, "ReceiveExport()"},
        {[&] { emit rt->SendNewReport(); }, r, "ReceiveNewReport()"},
        {[&] { emit rt->SendNewPage(); }, r, "ReceiveNewPage()"},
        {[&] { emit rt->SendDeletePage(); }, r, "ReceiveDeletePage()"},
        {[&] { emit rt->SendSetting(); }, r, "ReceiveSetting()"},
        {[&] { emit rt->SendRefreshReport(); }, r, "ReceiveRefresh()"},
        {[&] { emit rt->SendOpenReport(); }, r, "ReceiveOpenReport()"},
        {[&] { emit rt->SendSaveReport(); }, r, "ReceiveSaveReport()"},
    };
    for (const Case &c : cases) {
        for (ShellPage *page : pages())
            page->clearReceived();
        c.fire();
        EXPECT_EQ(c.receiver->received(), QStringList{c.call}) << c.call.toStdString();
        for (ShellPage *page : pages()) {
            if (page != c.receiver) {
                EXPECT_TRUE(page->received().isEmpty()) << c.call.toStdString() << " also reached "
                                                        << page->objectName().toStdString();
            }
        }
    }
}

TEST_F(Relays, SignalsPassOnAsSignalsOfTheReceivingPage)
{
    QString sensor;
    bool on = true;
    int number = 0;
    QString version;
    struct Case {
        std::function<void()> fire;
        QObject *receiver;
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
        QSignalSpy spy(c.receiver, c.signal);
        c.fire();
        EXPECT_EQ(spy.count(), 1) << c.signal;
    }
    QSignalSpy message(p, SIGNAL(messageReceived(QString)));
    main_->messageReceivedFromMain("raise_window_noop");
    EXPECT_EQ(message.count(), 0);
}

TEST_F(Relays, UserRecordReachesAllFivePagesInOrder)
{
    Doctor other = admin_;
    other.name = "Renamed";
    emit s->SendInitUserToSoftware(other);
    for (ShellPage *page : QList<ShellPage *>{pt, p, d, s, r})
        EXPECT_EQ(page->received(), QStringList{"ReceiveUser(Renamed,1)"}) << page->objectName().toStdString();
    EXPECT_EQ(main_->currentUser().name, "Admin") << "the current user does not change";
}

TEST_F(Relays, DataServerNoticesAreFilteredByPage)
{
    QSignalSpy notices(p, SIGNAL(SendDataUpdate(QString, QString)));
    WebsocketClient *ws = main_->websocketClient();
    emit ws->SendDataUpdate("addImageAndProcessings", "5");
    EXPECT_EQ(notices.count(), 1);
    emit p->SendJumpIntoDiagnosis("Double", main_->patients());
    ASSERT_EQ(main_->currentPage(), "diagnose");
    EXPECT_TRUE(d->received().contains("loadPatientImages()"));
    emit ws->SendDataUpdate("addImageAndProcessings", "6");
    emit ws->SendDataUpdate("deleteImageLogic", "6");
    EXPECT_EQ(notices.count(), 1) << "image notices are dropped on the diagnosis page";
    emit ws->SendDataUpdate("addPatient", "7");
    EXPECT_EQ(notices.count(), 2);

    for (ShellPage *page : pages())
        page->clearReceived();
    emit ws->SendDataUpdate("updateDoctorInfo", "999#2");
    EXPECT_TRUE(p->received().isEmpty());
    emit ws->SendDataUpdate("updateDoctorInfo", admin_.id + "#2");
    EXPECT_EQ(main_->currentUser().userType, 2);
    for (ShellPage *page : QList<ShellPage *>{pt, p, d, s, r})
        EXPECT_EQ(page->received(), QStringList{"ReceiveUser(Admin,2)"}) << page->objectName().toStdString();
    EXPECT_EQ(notices.count(), 2) << "doctor notices are not relayed";
}

TEST_F(Relays, PageSwitchingCommands)
{
    QString page;
    emit p->SendGetType(page);
    EXPECT_EQ(page, "patient");

    emit p->SendPrint("");
    EXPECT_EQ(main_->currentPage(), "patient");
    emit p->SendPrint("P1");
    EXPECT_EQ(main_->currentPage(), "report");
    EXPECT_EQ(r->received(), (QStringList{"ReceiveRefreshReport()", "ReceivePrint(P1)"}));

    // "addImage" off the diagnosis page changes nothing there.
    d->clearReceived();
    emit p->SendSaveImagesToServer();
    EXPECT_TRUE(d->received().isEmpty());
    // A print from the diagnosis page without a shown patient does nothing.
    emit d->diagnoseInterfaceCommand(TOOL_PRINT);
    EXPECT_EQ(main_->currentPage(), "report");

    emit p->SendJumpIntoDiagnosis("kovo_start", main_->patients());
    emit p->SendJumpIntoDiagnosis("KPSensor_clear", main_->patients());
    emit p->SendJumpIntoDiagnosis("clearpat", main_->patients());
    emit p->SendJumpIntoDiagnosis("other", main_->patients());
    EXPECT_EQ(d->received(), (QStringList{"showAcquiringAnimation()", "hideAcquiringAnimation()", "setCurrentPatient(NULL)"}));

    emit p->sendMakeCar();
    EXPECT_EQ(main_->currentPage(), "setting");
    EXPECT_EQ(s->received(), (QStringList{"ReceiveSettingInterfaceHide()", "ReceiveShowSettingInterface()", "ReceiveMakeCar()"}));
    s->clearReceived();
    emit p->SendRefreshZoom();
    EXPECT_EQ(main_->currentPage(), "setting");
    emit p->SendJumpIntoDiagnosis("Double", main_->patients());
    EXPECT_EQ(s->received().value(0), "ReceiveHideSetting(true)") << "leaving the settings asks first";
    EXPECT_EQ(main_->currentPage(), "diagnose");

    emit p->SendAcqState("ready", "Kovo");
    emit p->SendAcqState("busy", "KPSensor");
    emit p->SendAcqState("x", "other");
    EXPECT_EQ(main_->findChild<QLabel *>("label_scanState")->text(), "ready  ");
    EXPECT_EQ(main_->findChild<QLabel *>("label_sensorState")->text(), "busy  ");
}

TEST_F(Relays, TheSettingsPageCanKeepTheUserThere)
{
    emit p->sendMakeCar();
    ASSERT_EQ(main_->currentPage(), "setting");
    bool refuse = true;
    QObject::connect(main_, &MainInterface::SendHideSetting, main_, [&refuse](bool &allow) {
        if (refuse)
            allow = false;
    });
    auto *patientButton = main_->findChild<QPushButton *>("pushButton_patient");
    auto *settingButton = main_->findChild<QPushButton *>("pushButton_setting");
    ASSERT_TRUE(patientButton && settingButton);
    patientButton->click();
    EXPECT_EQ(main_->currentPage(), "setting") << "unsaved settings keep the page";
    EXPECT_TRUE(settingButton->isChecked());
    refuse = false;
    patientButton->click();
    EXPECT_EQ(main_->currentPage(), "patient");
}
