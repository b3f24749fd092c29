// The settings window inside the main window built after login.
#include <QCheckBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QSpinBox>
#include <QTabWidget>

#include "Diagnose/DiagnoseInterface.h"
#include "KPSensor/Correction.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Setting/ClinicManagement.h"
#include "Setting/SettingInterface.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/SettingInterfaceDevice.h"
#include "Setting/SettingInterfaceIp.h"
#include "Setting/SettingInterfaceProcessing.h"
#include "Setting/StaffManagement.h"
#include "Setting/XRaySource.h"
#include "ShellFixture.h"

// Fixture for the settings window as it stands after a sign-in. A test calls startAs() first.
// Until then the page pointers are null, and menu() has no window to search.
class SettingsWindow : public ShellFixture {
protected:
    // Builds the main window and signs in as a new user of the given type, so one test can see
    // what another type sees. The HTTP setting is stored before startMain(), so it is in place
    // when the main window is built. A failed ASSERT in here returns from this method only, and
    // the calling test goes on.
    void startAs(int userType)
    {
        // The client's Qt road keeps the event loop turning while it waits, as a user sees it.
        SettingStore store;
        store.GetHttpCommunicationSetting();
        store.UpdateHttpCommunicationSetting("1");
        addDoctor("User", "pw", userType);
        startMain();
        login("User", "pw");
        ASSERT_TRUE(main_->initialised());
        s = main_->settingInterface();
        p = main_->patientInterface();
        d = main_->diagnoseInterface();
        ASSERT_NE(s, nullptr);
    }
    QPushButton *menu(const char *name) { return child<QPushButton>(s, name); }

    // Borrowed from main_ and set by startAs(); the fixture does not delete them.
    SettingInterface *s = nullptr;
    PatientInterface *p = nullptr;
    DiagnoseInterface *d = nullptr;
};

// Works through the pages in one sitting and compares everything the main window relayed as one
// ordered list near the end. A new step that relays a recorded signal, or a change in the order of
// steps, has to be matched in that list.
TEST_F(SettingsWindow, PageSignalsReachTheirReceiversAndAnswersComeBack)
{
    // The correction import's folder question is answered with a cancel.
    PatientInterfaceAcquisition::setPathAsker([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    startAs(1);
    // Recording starts before the first change, since an emission without a listener would be
    // missing from relayed_.
    record("SendToothCode", &MainInterface::SendToothCode);
    record("SendToothLocationShowHide", &MainInterface::SendToothLocationShowHide);
    record("SendMagnifierFlash", &MainInterface::SendMagnifierFlash);
    record("sig_SendMakeGain", &MainInterface::sig_SendMakeGain);
    record("SendLoadCar", &MainInterface::SendLoadCar);
    // This signal belongs to the settings window, not the main window, so it is counted apart from
    // relayed_.
    QSignalSpy appHide(s, &SettingInterface::SendAppHide);

    // Answers of the pages behind the main window, written into the references.
    QObject::connect(p, &PatientInterface::SendGetSensor, [](QString &sensor) { sensor = "sensor"; });
    // A lambda connected without a receiver object runs directly inside the emit, so the
    // references are filled by the time the emitter reads them.
    QObject::connect(main_, &MainInterface::SendSetX_PayToAcq, [](bool &ok, QStringList &trigger) {
        ok = true;
        trigger = QStringList{"3", "1"};
    });
    QObject::connect(d, &DiagnoseInterface::SendImageCorrection, [](bool &ok) { ok = true; });

    SettingInterfaceBasic *basic = s->basicPage();
    child<QComboBox>(basic, "comboBox_tooth_code")->setCurrentText("FDI");
    child<QCheckBox>(basic, "checkBox_toothShowOnImage")->toggle();
    basic->hideAndSave();
    child<QComboBox>(s->processingPage(), "comboBox_magnifier")->setCurrentIndex(2);
    s->processingPage()->hideAndSave();
    child<QPushButton>(s->processingPage(), "pushButton_set")->click();
    QLabel *said = child<QLabel>(s->processingPage(), "label_save");
    // The save is answered later, not within the click, so the label is empty at first and has to
    // be waited for.
    EXPECT_TRUE(quillon::testing::waitUntil([said] { return !said->text().isEmpty(); },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(10000))));
    EXPECT_EQ(said->text(), "Save successfully, please restart the software");

    // The device page opens only because SendGetSensor was answered with a sensor above; with no
    // answer the window keeps its page.
    menu("pushButton_device")->click();
    ASSERT_EQ(s->pageIndex(), 4);
    SettingInterfaceDevice *device = s->devicePage();
    emit p->SendSetX_Pay(2, {"0", "0"}, "sensor");
    EXPECT_TRUE(child<QPushButton>(device, "pushButton_modify")->isEnabled());
    // Set up before the click, because that click opens the dialog modally and the answer has to
    // be ready by then.
    whenModal<XRaySource>([](XRaySource *x) { x->findChild<QPushButton *>("pushButton_ok")->click(); });
    child<QPushButton>(device, "pushButton_modify")->click();
    EXPECT_EQ(child<QLabel>(device, "label_out")->text(), "Writing the settings to the sensor");
    emit p->SendSetX_Pay(3, {"3", "1"}, QString());  // the writes' outcome
    EXPECT_EQ(child<QLabel>(device, "label_out")->text(), "OK,Setup succeeded");
    // The outcome's pair "3", "1" shows up as the names of the threshold and the trigger mode.
    EXPECT_EQ(child<QComboBox>(device, "comboBox_shold")->currentText(), "Enm_TriggerThreshold_100uGy");
    EXPECT_EQ(child<QComboBox>(device, "comboBox_mode")->currentText(), "Enm_TriggerMode_AED_AC");
    child<QPushButton>(device, "pushButton_makeCal")->click();
    child<QPushButton>(device, "pushButton_loadCar_sensor")->click();
    // click() also works on a page that is not in view, as here with the device page in front;
    // only a disabled button ignores it.
    child<QPushButton>(basic, "pushButton")->click();

    // toggle() flips whatever state the box had, so the expected value is read from the store
    // after the save instead of being fixed here.
    const QString show = SettingStore().GetToothShowOnImageSetting();
    // In "2|1" the 2 is the magnifier index chosen above, and the 1 is the flash value this test
    // leaves alone.
    EXPECT_EQ(relayed_, (QStringList{"SendToothCode(FDI)", "SendToothLocationShowHide(" + show + ")", "SendMagnifierFlash(2|1)",
                                     "sig_SendMakeGain()", "SendLoadCar(sensor)"}));
    EXPECT_EQ(appHide.count(), 1);
    // The patient page's sensor notices reach the device page.
    emit p->SendCurrentSensorType("KPSensor");
    // The sensor type alone selects the tab; the button stays disabled until the connect notice
    // below.
    EXPECT_EQ(child<QTabWidget>(device, "tabWidget")->currentIndex(), 1);
    EXPECT_FALSE(child<QPushButton>(device, "pushButton_makeCar")->isEnabled());
    emit p->sendKPSensorConnect(1, nullptr, "KPSensor");
    EXPECT_TRUE(child<QPushButton>(device, "pushButton_makeCar")->isEnabled());
    // The address the client moved to reaches the network page's edits.
    emit main_->SendServiceIP_Port("127.0.0.9", "8004");
    EXPECT_EQ(child<QLineEdit>(s->ipPage(), "lineEdit_ip")->text(), "127.0.0.9");
    EXPECT_EQ(child<QLineEdit>(s->ipPage(), "lineEdit_port")->text(), "8004");
    // A saved record of the signed-in user goes back to every page as the current user.
    record("SendUser", &MainInterface::SendUser);
    Doctor self;
    self.name = "User2";
    self.userType = 1;
    emit s->staffPage()->SendInitUserToSoftware(self);
    // Only looked for, not compared whole, as relayed_ still holds the five earlier entries.
    EXPECT_TRUE(relayed_.contains("SendUser(User2,1)")) << relayed_.join(' ').toStdString();
}

// Nothing answers SendGetSensor here, so the sensor name stays empty and the press is turned down.
TEST_F(SettingsWindow, DeviceButtonWithoutSensorKeepsThePage)
{
    startAs(1);
    menu("pushButton_dicom")->click();
    ASSERT_EQ(s->pageIndex(), 6);
    // Drops notices from the start, so the comparison below sees only what the press caused.
    boxes_.clear();
    menu("pushButton_device")->click();
    EXPECT_EQ(boxes_, QStringList{"Tips|Please connect the device"});
    EXPECT_EQ(s->pageIndex(), 6);
    // The menu must keep marking the page in view, not the button just pressed.
    EXPECT_TRUE(menu("pushButton_dicom")->isChecked());
    EXPECT_FALSE(s->devicePage()->isVisibleTo(s));
}

// The server is told to hold one /connect answer for 800 ms, which leaves time to press another
// menu button while the test is still running.
TEST_F(SettingsWindow, LeavingDuringASlowConnectionTestIsRefused)
{
    startAs(1);
    QPushButton *settingButton = main_->findChild<QPushButton *>("pushButton_setting");
    QPushButton *patientButton = main_->findChild<QPushButton *>("pushButton_patient");
    ASSERT_TRUE(settingButton && patientButton);
    settingButton->click();
    menu("pushButton_ip")->click();
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(server_->baseUrl() + "/test/fault")};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // With "times":1 only the next /connect is delayed.
    QNetworkReply *reply = nam.post(req, R"({"kind":"delay","path":"/connect","delayMs":800,"times":1})");
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    // Waits until the server has taken the order, or the connection test could overtake it. The
    // finished signal cannot be missed, as no events are handled between post() and exec().
    wait.exec();
    delete reply;
    child<QPushButton>(s->ipPage(), "pushButton_test")->click();
    ASSERT_TRUE(s->ipPage()->testing()) << "the test is asked on a worker";
    patientButton->click();
    EXPECT_TRUE(!s->isHidden() && settingButton->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !s->ipPage()->testing(); }, quillon::testing::scaledMs(10000)));
    patientButton->click();
    EXPECT_TRUE(s->isHidden()) << "after the test leaving is allowed";
}

TEST_F(SettingsWindow, StaffButtonFollowsTheUserType)
{
    startAs(1);
    EXPECT_TRUE(menu("pushButton_staffManageement")->isVisibleTo(s));
    // The list is asked on a worker.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !s->staffPage()->loading(); },
                                int(10000 * quillon::testing::timeScale())));
    EXPECT_EQ(s->staffPage()->model()->rowCount(), 1) << "the list is loaded for the user";
    menu("pushButton_staffManageement")->click();
    ASSERT_EQ(s->pageIndex(), 5);
    // Only type 0 starts from the staff page and shows the fall back from page 5 to 0; type -1
    // already starts on page 0.
    for (int type : {0, -1}) {
        Doctor user;
        user.userType = type;
        s->ReceiveUser(user);
        EXPECT_FALSE(menu("pushButton_staffManageement")->isVisibleTo(s)) << type;
        EXPECT_EQ(s->pageIndex(), 0);
    }
    Doctor admin;
    admin.userType = 2;
    s->ReceiveUser(admin);
    EXPECT_TRUE(menu("pushButton_staffManageement")->isVisibleTo(s));
}

TEST_F(SettingsWindow, HiddenAndShownReturnsToThePageAndRepeatsTheSensorCheck)
{
    startAs(1);
    QString sensor = "KPSensor";
    // Captured by reference, so clearing sensor later changes the answer without a new connection.
    QObject::connect(p, &PatientInterface::SendGetSensor, [&sensor](QString &s2) { s2 = sensor; });
    menu("pushButton_clinic")->click();
    s->ReceiveSettingInterfaceHide();
    EXPECT_FALSE(s->clinicPage()->isVisibleTo(s));
    s->ReceiveShowSettingInterface();
    EXPECT_TRUE(s->clinicPage()->isVisibleTo(s));

    s->ReceiveMakeCar();
    EXPECT_EQ(s->pageIndex(), 4);
    EXPECT_TRUE(menu("pushButton_device")->isChecked());
    EXPECT_EQ(child<QTabWidget>(s->devicePage(), "tabWidget")->currentIndex(), 1);
    s->ReceiveSettingInterfaceHide();
    // The device page is the one to return to, so showing the window asks for the sensor again and
    // now gets an empty name.
    sensor.clear();
    boxes_.clear();
    s->ReceiveShowSettingInterface();
    EXPECT_EQ(boxes_, QStringList{"Tips|Please connect the device"});
}
