// Settings the user changes, on a data folder whose disk is full (a small tmpfs in a private mount
// namespace): every road that stores one tells the user once, with the system's reason, shows the
// stored value again, ends or restarts nothing, and leaves every file as it was.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>
#include <memory>
#include <quillon/testing/TestSupport.h>

#include "Diagnose/Export.h"
#include "Landing/Configur_IP.h"
#include "Landing/UserMemory.h"
#include "PageFixture.h"
#include "Patient/PatientInterfacePreview.h"
#include "Records/Patients.h"
#include "Report/ReportSetting.h"
#include "Report/ReportTool.h"
#include "SQLService/Service.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/SettingInterfaceDICOM.h"
#include "Setting/SettingInterfaceDevice.h"
#include "Setting/SettingInterfaceIp.h"
#include "Setting/SettingInterfaceProcessing.h"
#include "Setting/XRaySource.h"
#include "Tools/BackgroundWrite.h"
#include <quillon/platform/qt/NetAdapters.h>
#include <atomic>

using namespace quillon::testing;

namespace {
// Title and text joined by "|", as the fixture's message watcher records a box. The part after the
// colon is the system's text for a full disk, so another write error would not match.
const QString kTold = "Tips|The setting could not be saved: No space left on device";
}

// Adds waiting for a failed save to the page fixture. The watcher installed by the base class
// appends each box to boxes, and the helpers here look for the failure text in that list.
class SettingsDisk : public PageFixture {
protected:
    // A save answered by the writers: the box of its failure was asked.
    std::function<bool()> told()
    {
        // Hands back a test that the waiting loops call again and again. It looks through the
        // whole of boxes, so the list must be cleared before each road, or an earlier failure
        // would end the wait at once.
        return [this] { return boxes.contains(kTold); };
    }
    // The loop goes on until the writers answered the save with its failure.
    void waitTold() { EXPECT_TRUE(waitUntil(told(), std::chrono::milliseconds(scaledMs(30000)))) << "never told"; }
    // The button pressed, its failed save told: the program neither ends nor starts again.
    void pressToldWithoutRestart(QWidget *page, const char *button)
    {
        // -1 is the code exitCodeOf gives itself once told() holds and the program went on. A
        // failure that is not told within the bound gives -2, and a restart ends the loop with the
        // program's own code.
        EXPECT_EQ(exitCodeOf([&] { child<QPushButton>(page, button)->click(); }, told()), -1);
        EXPECT_FALSE(takeRelaunch());
    }
};

// Runs a table of roads over one full disk. Each road changes a setting through its own window and
// returns a text describing what the window shows afterwards, which must match the stored value
// and not the typed one.
TEST_F(SettingsDisk, EveryRoadTellsOnceShowsTheStoredValueAndDamagesNothing)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    // Mounted before the first setting is stored, because a mount hides whatever its folder held
    // before.
    ASSERT_TRUE(mountSmallDisk(root, 512 * 1024)) << "tmpfs";
    // Every file as a first start leaves it, and remembered logins.
    {
        // The getters are called for the files they leave behind; their results are not used.
        SettingStore store;
        store.GetLanguageSetting();
        store.GetApertureSetting();
        store.UpdateIpAddress_Port("127.0.0.1", "8003");
        store.GetMacAddressSetting();
        store.GetKPExposureTimeSetting();
        store.GetDICOMStorageSetting();
        store.GetDCACSetting();
        store.GetToothShowOnImageSetting();
        store.GetMeasureColorSetting();
        store.GetImageFormatSetting();
        store.GetReportSetting();
        store.GetImageSizeSetting();
        // The stored state the Wi-Fi road relies on: its switch has to be on again after the
        // failed save.
        ASSERT_TRUE(store.UpdateHVKWifiSetting({1, 0}));
        ASSERT_TRUE(store.UpdateHVKWifiNetworkIPsSetting({""}));
        ASSERT_TRUE(UserMemory::write({{"g1", "1", "0", "Admin", "1"}}));
    }
    QStringList failures;
    ASSERT_TRUE(BackgroundWrite::waitAll(scaledMs(30000), &failures));  // all of it on disk before it fills
    ASSERT_EQ(failures, QStringList());
    ASSERT_TRUE(fillDisk(path("filler")));
    // Taken after the disk was filled, so the filler is part of it and a road that touched it
    // would show as well.
    const auto before = snapshot();

    // Each road changes one setting as the user does and reports what its window shows after.
    struct Road {
        const char *name;
        std::function<QString()> run;
        QString shown;  // the stored value, as the window shows it afterwards
        // Boxes expected before the failure message, in order; left empty for roads that ask
        // nothing.
        QStringList askedFirst = {};
    };
    const QList<Road> roads{
        {"processing page: magnifier and flashlight",
         [this] {
             SettingInterfaceProcessing page;
             page.ReceiveInitProcessing();
             QStringList sent;
             // Overwritten by each signal, so it ends up holding the sizes the views were given
             // last.
             QObject::connect(&page, &SettingInterfaceProcessing::SendMagnifierFlash,
                              [&sent](const QStringList &sizes) { sent = sizes; });
             // Both new indexes differ from the stored 1, so a page that kept the user's choice
             // would read "2 0" in place of "1 1".
             child<QComboBox>(&page, "comboBox_magnifier")->setCurrentIndex(2);
             child<QComboBox>(&page, "comboBox_flash")->setCurrentIndex(0);
             page.hideAndSave();
             // The stored values come back only with the writers' answer, so the boxes must not be
             // read before the failure has been told.
             waitTold();
             return QString("%1 %2, the views have %3")
                 .arg(child<QComboBox>(&page, "comboBox_magnifier")->currentIndex())
                 .arg(child<QComboBox>(&page, "comboBox_flash")->currentIndex())
                 .arg(sent.join(' '));
         },
         "1 1, the views have 1 1"},
        {"basic page: tooth numbering and image folder",
         [this] {
             SettingInterfaceBasic page;
             page.ReceiveInitSettingInterfaceBasic();
             // The stored numbering is Palmer and the stored folder is empty, so both fields have
             // to change back.
             child<QComboBox>(&page, "comboBox_tooth_code")->setCurrentText("FDI");
             child<QLineEdit>(&page, "lintEdit_image_path")->setText(root + "/pictures");
             page.hideAndSave();
             waitTold();
             return child<QComboBox>(&page, "comboBox_tooth_code")->currentText() + " '" +
                    child<QLineEdit>(&page, "lintEdit_image_path")->text() + "'";
         },
         "Palmer ''"},
        {"basic page: language and Reboot",
         [this] {
             // Held by pointer so that the page can be destroyed inside the road, while its boxes
             // are still being recorded.
             auto page = std::make_unique<SettingInterfaceBasic>();
             page->ReceiveInitSettingInterfaceBasic();
             QComboBox *chooser = page->languageChooser();
             chooser->setCurrentIndex(0);
             // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user,
             // so the signal is sent by hand.
             emit chooser->activated(0);
             pressToldWithoutRestart(page.get(), "pushButton_restart");
             // isVisibleTo tells whether the button would be seen if the page were shown. The page
             // is not shown here, so isVisible would be false in either case. The expected "1"
             // means English is selected again and no reboot is offered.
             const QString shown = QString::number(chooser->currentIndex()) +
                                   (child<QPushButton>(page.get(), "pushButton_restart")->isVisibleTo(page.get())
                                        ? " reboot offered" : "");
             page.reset();  // at the end of the program nothing more is tried or told
             return shown;
         },
         "1"},
        {"device page: exposure time and Reboot",
         [this] {
             SettingInterfaceDevice page;
             QSpinBox *time = child<QSpinBox>(&page, "spinBox_time");
             // The road reports the distance from this value, so it does not depend on what the
             // default time is: "0" is the stored time again, "1" would be the changed one. The
             // stored time has to lie below the spin box's maximum for the step up to count.
             const int stored = time->value();
             time->setValue(stored + 1);
             pressToldWithoutRestart(&page, "pushButton_restart");
             return QString::number(time->value() - stored);
         },
         "0"},
        {"network page: server address",
         [this] {
             SettingInterfaceIp page(nullptr);
             page.ReceiveSettingInterfaceIp();
             child<QLineEdit>(&page, "lineEdit_port")->setText("65000");
             pressToldWithoutRestart(&page, "pushButton_modify");
             return child<QLineEdit>(&page, "lineEdit_ip")->text() + ":" + child<QLineEdit>(&page, "lineEdit_port")->text();
         },
         "127.0.0.1:8003"},
        {"network page: Wi-Fi switch",
         [this] {
             SettingInterfaceIp page(nullptr);
             page.ReceiveSettingInterfaceIp();
             // The setup stored the switch as on, so this is a real change that the failed save
             // has to take back.
             child<QCheckBox>(&page, "checkBox")->setChecked(false);
             pressToldWithoutRestart(&page, "pushButton_modifyNetwork");
             return QString(child<QCheckBox>(&page, "checkBox")->isChecked() ? "on" : "off");
         },
         "on"},
        {"DICOM page",
         [this] {
             SettingInterfaceDICOM page;
             page.ReceiveInitDICOM();
             // Kept for the comparison below, so the road needs no fixed number for the default
             // port.
             const QString stored = child<QLineEdit>(&page, "lineEdit_serverport")->text();
             child<QLineEdit>(&page, "lineEdit_serverport")->setText("11112");
             // The page asks for confirmation first. The watcher answers Yes, and that question is
             // the extra box in this road's askedFirst.
             pressToldWithoutRestart(&page, "pushButton_modify");
             return QString(child<QLineEdit>(&page, "lineEdit_serverport")->text() == stored ? "stored port" : "typed port");
         },
         "stored port", {"Modify|Are you sure to modify?"}},
        {"X-ray source dialog",
         [this] {
             XRaySource dialog;
             // click() makes the button group emit idClicked, which setChecked would not do. The
             // dialog's handlers need that signal to copy the choice into the members that OK
             // stores.
             child<QRadioButton>(&dialog, "radioButton_80")->click();
             child<QRadioButton>(&dialog, "radioButton_ac")->click();
             child<QPushButton>(&dialog, "pushButton_ok")->click();
             waitTold();
             // The dialog is not shown here, so "open" means that accept() did not run; result()
             // stays at Rejected until then.
             return QString("%1 %2 %3")
                 .arg(dialog.result() == QDialog::Accepted ? "accepted" : "open")
                 .arg(child<QRadioButton>(&dialog, "radioButton_70")->isChecked() ? "70" : "other")
                 .arg(child<QRadioButton>(&dialog, "radioButton_dc")->isChecked() ? "DC" : "AC");
         },
         "open 70 DC"},
        {"server address dialog",
         [this] {
             Configur_IP dialog(nullptr, "127.0.0.1", "8003");
             dialog.show();
             child<QLineEdit>(&dialog, "lineEdit_port")->setText("65000");
             // Closing is what starts the save in this dialog. After the question is answered Yes
             // and the save fails, the dialog has to be visible still, with the stored port in its
             // field.
             dialog.close();
             waitTold();
             return QString("%1 %2").arg(dialog.isVisible() ? "open" : "closed",
                                         child<QLineEdit>(&dialog, "lineEdit_port")->text());
         },
         "open 8003", {"Modify|Save changes or not?"}},
        {"report settings dialog",
         [this] {
             ReportSetting dialog;
             dialog.ReceiveInitReportSetting();
             dialog.show();
             // Ticked in the stored settings, so the box must be ticked again after the failure.
             child<QCheckBox>(&dialog, "checkBox_h0")->setChecked(false);
             child<QPushButton>(&dialog, "pushButton_ok")->click();
             EXPECT_TRUE(waitUntil(told(), std::chrono::milliseconds(scaledMs(30000))));
             return QString("%1 %2").arg(dialog.isVisible() ? "open" : "closed",
                                         child<QCheckBox>(&dialog, "checkBox_h0")->isChecked() ? "h0" : "-");
         },
         "open h0"},
        {"report tool bar: paper size",
         [this] {
             Service service(nullptr);
             Patients patients;
             ReportTool tool(&service, &patients);
             // The report is drawn last with what the file holds.
             QString drawnWith;
             // Reads the file anew at each redraw, so the text holds what the last redraw found
             // there. value() gives an empty text past the end of a list, and two empty entries
             // make the expected "/".
             QObject::connect(&tool, &ReportTool::SendRefreshReport, [&drawnWith] {
                 const QStringList stored = SettingStore().GetReportSetting();
                 drawnWith = stored.value(3) + "/" + stored.value(4);
             });
             child<QComboBox>(&tool, "comboBox_pageSize")->setCurrentIndex(2);
             waitTold();
             return QString("%1 %2, drawn with %3")
                 .arg(child<QComboBox>(&tool, "comboBox_pageSize")->currentIndex())
                 .arg(child<QLineEdit>(&tool, "lineEdit_fontSize")->text(), drawnWith);
         },
         "0 60, drawn with /"},
        {"image list: images on a page",
         [this] {
             Service service(nullptr);
             Patients patients;
             PatientInterfacePreview page(&service, &patients);
             // Picks another entry than the stored "10", which the box has to show again.
             child<QComboBox>(&page, "comboBox_imageSize")->setCurrentIndex(2);
             waitTold();
             return child<QComboBox>(&page, "comboBox_imageSize")->currentText();
         },
         "10"},
        {"export dialog: image format",
         [this] {
             {
                 // The inner block destroys the dialog before the wait, so the failure has to be
                 // told without it. A second dialog then shows which format is really stored.
                 Export dialog(root, "x");
                 child<QComboBox>(&dialog, "comboBox_format")->setCurrentText("BMP");
                 child<QToolButton>(&dialog, "toolButton_ok")->click();
             }
             waitTold();
             Export again(root, "x");
             return child<QComboBox>(&again, "comboBox_format")->currentText();
         },
         "PNG"},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        boxes.clear();
        // Set for each road, since the watcher returns it to every question the road brings up.
        answer = QMessageBox::Yes;
        EXPECT_EQ(road.run(), road.shown);
        // Compares the whole list, so a failure told twice or a further box fails the road too.
        EXPECT_EQ(boxes, road.askedFirst + QStringList{kTold});
        // snapshot() first waits for the writers to end, so a late write is caught as well.
        EXPECT_EQ(snapshot(), before) << "every file as it was, nothing added";
    }
}

// Puts the address and the MAC on separate disks and fills one at a time. Whichever half of the
// save fails, the other must not stay changed, or the stored MAC would belong to another server
// than the stored address.
TEST_F(SettingsDisk, TheServerAddressAndItsMacAreStoredTogetherOrNotAtAll)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    // The address's file and the MAC's each lead onto a small disk of its own; one of them is full.
    const QString addressDisk = path("address"), macDisk = path("mac");
    // Both disks are mounted inside the data root, so snapshot() walks through them along with the
    // settings folder.
    SmallDisk forAddress(addressDisk, 256 * 1024), forMac(macDisk, 256 * 1024);
    ASSERT_TRUE(forAddress.mounted() && forMac.mounted()) << "tmpfs";
    {
        SettingStore store;
        store.UpdateIpAddress_Port("127.0.0.1", "8003");
        ASSERT_TRUE(store.UpdateMacAddressSetting("aa-bb-cc-dd-ee-ff"));  // the stored server's
        ASSERT_TRUE(store.UpdateHVKWifiSetting({1, 0}));
        ASSERT_TRUE(store.UpdateHVKWifiNetworkIPsSetting({""}));
        store.GetOEMSetting();
    }
    // The files are moved next, so no writer may still be working on them.
    ASSERT_TRUE(BackgroundWrite::waitAll(scaledMs(30000)));
    for (const auto &[file, disk] : {std::make_pair(QString("HVKSetting.ini"), addressDisk),
                                     std::make_pair(QString("HVKMacAddress.ini"), macDisk)}) {
        // Copy, remove, link: the copy keeps the content, and the old file has to go first because
        // QFile::link does not replace an existing one. The program still opens the usual path but
        // lands on the small disk.
        ASSERT_TRUE(QFile::copy(config(file), disk + "/" + file));
        ASSERT_TRUE(QFile::remove(config(file)));
        ASSERT_TRUE(QFile::link(disk + "/" + file, config(file)));
    }

    struct Road {
        const char *name;
        std::function<void()> run;
        QStringList askedFirst = {};
    };
    const QList<Road> roads{
        {"network page",
         [this] {
             SettingInterfaceIp page(nullptr);
             page.ReceiveSettingInterfaceIp();
             child<QLineEdit>(&page, "lineEdit_port")->setText("65000");
             pressToldWithoutRestart(&page, "pushButton_modify");
         }},
        {"server address dialog, closed during its save",
         [this] {
             auto dialog = std::make_unique<Configur_IP>(nullptr, "127.0.0.1", "8003");
             dialog->show();
             child<QLineEdit>(dialog.get(), "lineEdit_port")->setText("65000");
             dialog->close();
             // Destroys the dialog right after closing it, so the failure has to reach the user
             // without the window that started the save.
             dialog.reset();
             waitTold();
         },
         {"Modify|Save changes or not?"}},
    };
    for (const QString &full : {addressDisk, macDisk}) {
        SCOPED_TRACE(full == addressDisk ? "the address's disk full" : "the MAC's disk full");
        ASSERT_TRUE(fillDisk(full + "/filler"));
        // Taken anew for each disk, because the filler has just been added to it.
        const auto before = snapshot();
        for (const Road &road : roads) {
            SCOPED_TRACE(road.name);
            boxes.clear();
            answer = QMessageBox::Yes;
            road.run();
            EXPECT_EQ(boxes, road.askedFirst + QStringList{kTold});
            const auto after = snapshot();
            QStringList changed;
            // Goes through the names of both snapshots, so a file that was added or lost counts
            // too. The contains check keeps a name that stands in both from being listed twice.
            // Collecting names gives a short failure message in place of whole file contents.
            for (const QString &file : before.keys() + after.keys())
                if (before.value(file) != after.value(file) && !changed.contains(file))
                    changed << file;
            EXPECT_EQ(changed, QStringList()) << "every file as it was: the MAC names the stored server";
            // Asks the store as well, so the two values are checked as the program reads them and
            // not just as bytes.
            EXPECT_EQ(SettingStore().GetIpAddress_Port().join(':') + " " + SettingStore().GetMacAddressSetting(),
                      "127.0.0.1:8003 aa-bb-cc-dd-ee-ff");
        }
        // Frees this disk again, so that in the next round the other one alone is full.
        ASSERT_TRUE(QFile::remove(full + "/filler"));
    }
}

// The server address changed by hand: the adapters and the neighbour table are never read on the
// GUI thread (a slow listing would hold the window); the address is stored with no MAC, and the
// MAC of the address, looked up on a thread of its own, follows it (the network page restarts the
// program, whose start looks it up).
TEST_F(SettingsDisk, TheServerMacIsLookedUpOffTheGuiThread)
{
    using namespace quillon::platform;
    // Atomic because the sources below may be called from the lookup's thread while the test
    // thread reads the counts.
    std::atomic<int> onGui{0}, calls{0};
    const auto note = [&] {
        ++calls;
        // The application object lives on the GUI thread, so a match means the listing was read
        // there.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++onGui;
    };
    // The one adapter the lookup can find. Its hardware address, written with dashes, is the MAC
    // the dialog road expects.
    NetAdapter eth;
    eth.name = eth.humanReadableName = "eth-fake";
    eth.hardwareAddress = "0A:1B:2C:3D:4E:5F";
    eth.up = eth.running = true;
    eth.addresses = {{"127.1.0.7", "255.255.255.0", true}};
    // Captures the adapter by value but note by reference, so the source must be taken out again
    // before this test's locals end.
    setAdapterSource([&, eth] {
        note();
        return QList<NetAdapter>{eth};
    });
    // Empty, so the expected MAC cannot come from the neighbour table.
    setArpSource([&] {
        note();
        return ArpTable{};
    });
    const struct {
        const char *name;
        std::function<void()> run;
        // The stored MAC to wait for; empty where the lookup is left to the next program start.
        QString macAfter;
    } roads[] = {
        {"network page",
         [this] {
             SettingInterfaceIp page(nullptr);
             page.ReceiveSettingInterfaceIp();
             child<QLineEdit>(&page, "lineEdit_port")->setText("65000");
             // Here the save succeeds and the program ends its loop with 0 to start again. The
             // second function ends the wait as soon as a box appears, so a save that failed would
             // give -1.
             EXPECT_EQ(exitCodeOf([&] { child<QPushButton>(&page, "pushButton_modify")->click(); },
                                  [this] { return !boxes.isEmpty(); }),
                       0);
             // Also clears the restart mark, which would otherwise still be set for the next road.
             EXPECT_TRUE(takeRelaunch());
         },
         ""},
        {"server address dialog",
         [this] {
             auto dialog = std::make_unique<Configur_IP>(nullptr, "127.0.0.1", "8003");
             dialog->show();
             child<QLineEdit>(dialog.get(), "lineEdit_port")->setText("65001");
             dialog->close();
             // The dialog is gone before the MAC is waited for, so the lookup has to finish
             // without it.
             dialog.reset();
         },
         "0A-1B-2C-3D-4E-5F"},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        {
            // Each road starts from the same old address and MAC, so the value found afterwards
            // must come from that road.
            SettingStore store;
            store.UpdateIpAddress_Port("127.0.0.1", "8003");
            ASSERT_TRUE(store.UpdateMacAddressSetting("aa-bb-cc-dd-ee-ff"));
        }
        ASSERT_TRUE(BackgroundWrite::waitAll(scaledMs(30000)));
        // Reset after the setup has reached the disk, so the counts cover the road itself.
        calls = 0;
        onGui = 0;
        boxes.clear();
        answer = QMessageBox::Yes;
        road.run();
        // The lookup runs on its own thread and may end after the road has returned, so its result
        // is waited for and not read at once.
        ASSERT_TRUE(waitUntil([&] { return SettingStore().GetMacAddressSetting() == road.macAfter; },
                              std::chrono::milliseconds(scaledMs(30000))))
            << SettingStore().GetMacAddressSetting().toStdString();
        // The roads type different ports, so this checks just that the old one is gone.
        EXPECT_NE(SettingStore().GetIpAddress_Port().value(1), "8003");
        // The network page leaves the lookup to the restart, so a read is demanded only of the
        // road that expects a MAC. The GUI thread check below holds for both.
        if (!road.macAfter.isEmpty()) {
            EXPECT_GT(calls.load(), 0) << "the MAC was looked up";
        }
        EXPECT_EQ(onGui.load(), 0) << "read on the GUI thread";
    }
    // The sources refer to locals of this test, so they are replaced by empty ones before those go
    // out of scope.
    setAdapterSource({});
    setArpSource({});
}
