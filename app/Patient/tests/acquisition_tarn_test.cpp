// The acquisition page's Tarn road over the Tarn control library and its simulated core.
#include "SensorRoadFixture.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QProcess>
#include <opencv2/imgcodecs.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "Diagnose/AiHandOver.h"
#include "HeldPictureWrites.h"
#include "LoopGap.h"
#include "Mask/DeviceState.h"
#include "Records/Patient.h"
#include "Tools/PictureWrite.h"
#include "Setting/SettingInterfaceDevice.h"
#include "TarnControlModeDLL.h"
#include "TemplateFiles.h"
#include "tobrinsim/Panel.h"

namespace {

// A failed open is a fatal test failure, yet it returns from this helper only, and the calling
// test runs on. Opening with WriteOnly alone truncates, so an existing file is replaced whole;
// missing parent folders are made first.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A missing file and an empty one both come back as an empty array, so a comparison with non-empty
// content also shows that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Drives a page against the simulated Tarn core, which keeps its state outside the page and
// therefore is reset around each test. A test either calls connectSensor, which plugs, builds the
// page and waits for the loaded calibration, or calls make and ReceiveSensor itself to have a
// control without a sensor. The two spies belong to the latest connectSensor call and are null
// before it.
class AcquisitionTarn : public SensorRoadFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the lines below copy into its root folder and write to its
        // settings. A failed assertion here keeps the test body from running, while TearDown still
        // runs.
        SensorRoadFixture::SetUp();
        qputenv("QUILLON_MODULE_PATH", TOBRINSIM_DIR);
        tobrinsim_reset();
        ASSERT_TRUE(PatientInterfaceAcquisition::copyDirectory(TARN_DEFAULTS_DIR "/sensorConfig",
                                                               root.path() + "/sensorConfig", true));
        SettingStore store;
        store.GetSensorTimeSetting();
        ASSERT_TRUE(store.UpdateSensorTimeSetting({"50", "100"}));
    }
    void TearDown() override
    {
        SensorRoadFixture::TearDown();
        tobrinsim_reset();
        // The export tests point this variable at a drive list in their own temporary folder.
        // Without its removal a later test in the same process would inherit the path of a deleted
        // list.
        qunsetenv("QUILLON_FAKE_DRIVES");
    }

    // For PF0001 this gives sensorConfig/Sensor/PF0001/Correct/Default below the root. Tests use
    // it both to lay files down before a connection and to read what an import put there.
    QString correction(const QString &serial) const
    {
        return root.path() + "/sensorConfig/Sensor/" + serial + "/Correct/Default";
    }
    // Whole gain and defect templates of the size ("1300x1800").
    void writeCorrection(const QString &folder, const QString &size)
    {
        // The text is split at the "x": "1300x1800" gives width 1300 and height 1800. A text
        // without an "x" would give a height of 0.
        templatefiles::writeTemplates(folder, size.section('x', 0, 0).toInt(), size.section('x', 1).toInt());
    }

    // Plugs a sensor with its correction files, makes the control and presses the collect button.
    void connectSensor(const QString &serial, const QString &edition)
    {
        // The sensor and its files are in place before the page is made, so the first connection
        // finds both. The assertions below leave only this helper when they fail, not the test
        // that called it.
        tobrinsim_plug(serial.toLatin1().constData());
        // The serial's prefix selects the size here: PF0001 gets 1300x1800 templates, PE0003 gets
        // 1000x1500 ones. A new prefix would silently fall to the second size.
        writeCorrection(correction(serial), serial.startsWith("PF") ? "1300x1800" : "1000x1500");
        make(edition);
        // Both spies are attached before ReceiveSensor and the button press, so signals sent
        // during the connection are recorded too. A second call replaces them, which drops the
        // texts of the earlier page.
        states = std::make_unique<QSignalSpy>(page.get(), &PatientInterfaceAcquisition::SendAcqState);
        payloads = std::make_unique<QSignalSpy>(page.get(), &PatientInterfaceAcquisition::SendSetX_Pay);
        page->ReceiveSensor();
        ASSERT_NE(page->tarnControlObject(), nullptr);
        page->on_pushButton_collection_clicked();
        // The connection completes behind the button press, so the list entry and the loaded
        // calibration are each waited for. Tests that go on from here can count on both having
        // happened.
        ASSERT_TRUE(waitUntil([&] { return sensorList()->count() > 0; }, 10s));
        ASSERT_TRUE(waitUntil([&] { return stateTexts().join("\n").contains("calibration file is loaded"); }, 10s));
    }
    QStringList stateTexts() const { return states ? firstArgs(*states) : QStringList(); }

    std::unique_ptr<QSignalSpy> states, payloads;
};

}  // namespace

TEST_F(AcquisitionTarn, ConnectedSensorGivesTheEditionsTextAndListEntry)
{
    struct Case {
        QString serial, edition, text, entry;
    };
    // The edition decides the name in the text and the list entry: "3" and "0" share the "IO
    // sensor" wording but list "tevo DS H2 " and "Tarn H1 ". The trailing space belongs to the
    // entry and is compared as well.
    const Case cases[] = {
        {"PF0001", "1", "PF0001,Brevin Sensor H2 connection successful,Please take Images", "Tarn H2 "},
        {"PF0002", "3", "PF0002,IO sensor connection successful,Please take Images", "tevo DS H2 "},
        {"PE0003", "0", "PE0003,IO sensor connection successful,Please take Images", "Tarn H1 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial.toStdString());
        // The old page goes before the core is reset and the next serial is plugged. Each case
        // thus starts with a new page and one sensor, which the count of 1 below relies on.
        page.reset();
        tobrinsim_reset();
        connectSensor(c.serial, c.edition);
        EXPECT_TRUE(stateTexts().contains(c.text)) << stateTexts().join(" / ").toStdString();
        EXPECT_EQ(sensorList()->itemText(0), c.entry);
        EXPECT_EQ(sensorList()->count(), 1);
        EXPECT_EQ(page->currentSensor(), "sensor");
        EXPECT_EQ(button(), "Close");
        // Asserted rather than expected, because first() on an empty list is not allowed. The
        // leading value is 2 for a connected sensor; the disconnection test below sees 1 in the
        // same place.
        ASSERT_FALSE(payloads->isEmpty());
        EXPECT_EQ(payloads->first().at(0).toInt(), 2);
    }
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

TEST_F(AcquisitionTarn, ExposureMakesOneCollectingThumbnailThenASavedSensorImage)
{
    connectSensor("PF0001", "1");
    // The spy starts after the connection, so it holds only what the exposure sends.
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    tobrinsim_expose(7, 3000);
    ASSERT_TRUE(waitUntil([&] { return !savedImages().isEmpty(); }, 20s));
    // The file on disk and the thumbnail's saved flag are waited for separately, since the file
    // may be there before the page has marked its thumbnail. The size is tested before first() for
    // the same reason as any access to a list that may be empty.
    ASSERT_TRUE(waitUntil([&] { return page->strip().size() == 1 && page->strip().first()->isSaved; }, 10s));
    const std::list<Image> stored = storedImages();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().source, "Sensor");
    EXPECT_NEAR(stored.front().measurementFactor, 0.02, 1e-6);
    EXPECT_EQ(savedImages().size(), 1);
    // An empty list together with a strip of one shows that the collecting thumbnail was turned
    // into the image's thumbnail, not left beside a second one.
    EXPECT_TRUE(page->tarnPreList.isEmpty());
    EXPECT_FALSE(page->strip().first()->collectingAnimation());
    const QStringList sent = firstArgs(jumps);
    EXPECT_EQ(sent.count("sensor_start"), 1);
    // The collecting thumbnail took the image, and the viewer's acquiring animation ends.
    EXPECT_EQ(sent.count("sensor_end"), 1);
    // A missing entry gives index -1, so the order means something only together with the two
    // counts above: with one of each, the end has to follow the start.
    EXPECT_GT(sent.lastIndexOf("sensor_end"), sent.indexOf("sensor_start"));
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

TEST_F(AcquisitionTarn, TriggerValuesReachTheSensorAndComeBackAsIndexes)
{
    connectSensor("PF0001", "1");
    SettingStore store;
    ASSERT_TRUE(store.UpdateParameterSetting({"65", "1.0", "0.08", "0"}));
    ASSERT_TRUE(store.UpdateDCACSetting("AC"));
    // The device page's "Modify" reaches the page directly, as through the main window.
    SettingInterfaceDevice device;
    // Sender and receiver live in the same thread, so the default connection calls the page's slot
    // directly. The slot answers through its arguments, as the call further down shows with ok and
    // values, and a queued call could not hand an answer back.
    QObject::connect(&device, &SettingInterfaceDevice::SendSetX_PayToAcq, page.get(),
                     &PatientInterfaceAcquisition::ReceiveSetX_PayToAcq);
    QObject::connect(page.get(), &PatientInterfaceAcquisition::SendSetX_Pay, &device, &SettingInterfaceDevice::ReceiveSetX_Pay);
    // The writes end behind the pages: the device page says so, then tells their outcome.
    device.ReceivexRaySourceChange();
    QLabel *out = device.findChild<QLabel *>("label_out");
    EXPECT_EQ(out->text(), "Writing the settings to the sensor");
    // Waits for the text to change, not for the success text, so a failed write shows up at once
    // as a wrong text in the next line and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return out->text() != "Writing the settings to the sensor"; }, 30s));
    EXPECT_EQ(out->text(), "OK,Setup succeeded");
    EXPECT_EQ(device.findChild<QComboBox *>("comboBox_shold")->currentIndex(), 2);
    EXPECT_EQ(device.findChild<QComboBox *>("comboBox_mode")->currentIndex(), 1);
    bool ok = false;
    QStringList values;
    page->ReceiveSetX_PayToAcq(ok, values);
    EXPECT_TRUE(ok);
    // The threshold index comes first and the mode index second, in line with the combo boxes
    // above: current "1.0" is index 2 and "AC" is index 1.
    EXPECT_EQ(values, (QStringList{"2", "1"}));
    int mode = 0, threshold = 0;
    tobrinsim_trigger(&mode, &threshold);
    // The core holds its own codes, not the page's indexes: mode index 1 arrives as 7 and
    // threshold index 2 as 3.
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(threshold, 3);
    EXPECT_EQ(store.GetParameterSetting().value(1), "1.0");
    EXPECT_EQ(store.GetDCACSetting(), "AC");
    EXPECT_DOUBLE_EQ(page->findChild<QDoubleSpinBox *>("doubleSpinBox_Voltage")->value(), 65);

    // A current that names no class writes nothing and leaves the caller's values.
    ASSERT_TRUE(store.UpdateParameterSetting({"65", "0.7", "0.08", "0"}));
    ASSERT_TRUE(store.UpdateDCACSetting("DC"));
    ok = false;
    // The placeholder is a value the slot would not produce, so any write to the list would be
    // seen, even one that empties it.
    values = QStringList{"x"};
    page->ReceiveSetX_PayToAcq(ok, values);
    EXPECT_FALSE(ok);
    EXPECT_EQ(values, QStringList{"x"});
    tobrinsim_trigger(&mode, &threshold);
    // The store already says "DC", yet the core still has the 7 written for "AC": the unusable
    // current stops the mode from being written as well.
    EXPECT_EQ(mode, 7);
}

TEST_F(AcquisitionTarn, TriggerRequestWithoutAConnectedSensorChangesNothing)
{
    make("0");
    page->ReceiveSensor();
    // The flag starts true and the list filled, so that a slot which reported failure or cleared
    // the list would be caught.
    bool ok = true;
    QStringList values{"keep"};
    page->ReceiveSetX_PayToAcq(ok, values);
    EXPECT_TRUE(ok);
    EXPECT_EQ(values, QStringList{"keep"});
}

TEST_F(AcquisitionTarn, CorrectionFolderImportsAndCancelImportsNothing)
{
    connectSensor("PE0001", "0");
    // The stale file sits where the import has to write, so the comparison below passes only if
    // the import replaces existing files.
    writeFile(correction("PE0001") + "/gain_1000x1500.gn", "stale");
    templatefiles::writeTemplates(root.path() + "/import", 1000, 1500);
    QStringList asked;
    QString answer;
    // The asker refers to both locals: each request is logged in asked, and assigning to answer
    // later changes what the next request returns. While answer is empty it acts as a cancelled
    // dialog.
    PatientInterfaceAcquisition::setPathAsker(
        [&](QWidget *, const QString &title, const QString &, const QString &filter) {
            asked << title + "|" + filter;
            return answer;
        });
    page->receiveLoadCorFileSlot("sensor");  // cancelled
    EXPECT_EQ(asked, QStringList{"Select path|"});
    answer = root.path() + "/import";
    // The connection has already left a calibration text in the spy. Without this the wait below
    // could be met by that text and say nothing about the import.
    states->clear();
    page->receiveLoadCorFileSlot("sensor");
    // Read right after the slot returns, without a wait: the copied file has to be in place by
    // then. The sensor's loading of it is reported later and is waited for.
    EXPECT_EQ(readFile(correction("PE0001") + "/gain_1000x1500.gn"),
              templatefiles::whole(templatefiles::Kind::Gain, 1000, 1500));
    ASSERT_TRUE(waitUntil([&] { return stateTexts().contains("PE0001,The calibration file is loaded successfully"); }, 10s));
    EXPECT_EQ(page->correctionFolder(), QDir::toNativeSeparators(answer));
    page->receiveLoadCorFileSlot("other");
    // Two requests, the cancelled one and the import. The call for "other" adds none, so an
    // unknown sensor type ends before a folder is asked for.
    EXPECT_EQ(asked.size(), 2);
}

// A sensor without its correction files takes uncorrected images: the status line says so and
// names the files to import; an import of a folder without them names them and the reason.
TEST_F(AcquisitionTarn, SensorWithoutCorrectionFilesIsNamedAndSoIsAFailedImport)
{
    const QString hint = "Import a folder holding gain_1300x1800.gn and defect_1300x1800.dft (Setting, Device "
                         "Management, Load correction file).";
    // connectSensor does not fit here: it lays down the correction files and waits for a loaded
    // calibration, and this test needs the files to be absent.
    tobrinsim_plug("PF0007");
    make("0");
    states = std::make_unique<QSignalSpy>(page.get(), &PatientInterfaceAcquisition::SendAcqState);
    page->ReceiveSensor();
    page->on_pushButton_collection_clicked();
    const QString status = "PF0007,No correction files: images are not corrected. " + hint;
    ASSERT_TRUE(waitUntil([&] { return stateTexts().contains(status); }, 10s)) << stateTexts().join(" / ").toStdString();
    // The hint also has to be the last text, so that no later message covers it on the status
    // line.
    EXPECT_EQ(stateTexts().last(), status);

    // Only the defect file is missing, but the box and importFailure() name the pair. The content
    // is no real template, which does not matter because the folder is turned down for the missing
    // file.
    writeFile(root.path() + "/stick/gain_1300x1800.gn", "gain only");
    PatientInterfaceAcquisition::setPathAsker(
        [&](QWidget *, const QString &, const QString &, const QString &) { return root.path() + "/stick"; });
    seen.clear();
    page->receiveLoadCorFileSlot("sensor");
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 10s));
    EXPECT_EQ(seen.first().toStdString(),
              "Tips|PF0007,Failed to import correction file\nNeeded: gain_1300x1800.gn and defect_1300x1800.dft");
    EXPECT_EQ(page->tarnControlObject()->importFailure(),
              root.path() + "/stick holds no gain_1300x1800.gn and defect_1300x1800.dft");

    // A folder that holds both, one of them a template of another sensor's size or one whose
    // values cannot correct an image: the box says so.
    namespace tf = templatefiles;
    // Each row spoils one file and gives the expected reason. The pixel count is the PF size, 1300
    // × 1800 = 2340000, and the wrong-size template has half of each side, 650 × 900.
    const struct {
        tf::Kind kind;
        tf::Fault fault;
        const char *why;
    } faults[] = {
        {tf::Kind::Gain, tf::Fault::OtherSize, "gain_1300x1800.gn holds a 650 × 900 template"},
        {tf::Kind::Gain, tf::Fault::ZeroGain,
         "gain_1300x1800.gn cannot correct an image: 2340000 of its 2340000 pixels are at or below its base 100"},
        {tf::Kind::Defect, tf::Fault::DefectEverywhere,
         "defect_1300x1800.dft cannot correct an image: it marks 2340000 of its 2340000 pixels as defective"},
    };
    PatientInterfaceAcquisition::setPathAsker(
        [&](QWidget *, const QString &, const QString &, const QString &) { return root.path() + "/other"; });
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    for (const auto &f : faults) {
        SCOPED_TRACE(f.why);
        // Both files are written whole again before one is spoiled. Otherwise the third row, a
        // faulty defect file, would still find the zero gain file of the second row beside it and
        // could fail for the wrong reason.
        tf::writeTemplates(root.path() + "/other", 1300, 1800);
        writeFile(root.path() + "/other/" + tf::nameOf(f.kind, 1300, 1800), tf::faulty(f.kind, f.fault, 1300, 1800));
        seen.clear();
        page->receiveLoadCorFileSlot("sensor");
        ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 10s));
        EXPECT_EQ(seen.first().toStdString(), std::string("Tips|PF0007,Failed to import correction file\n") + f.why);
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");

    // With its files the sensor says nothing of the kind.
    page.reset();
    tobrinsim_reset();
    connectSensor("PF0001", "0");
    QCoreApplication::processEvents();  // the check queued behind the connection
    EXPECT_FALSE(stateTexts().join("\n").contains("No correction files"));
}

// A gain calibration on the page with a patient chosen: its exposures go to the dialog only, and
// the patient, the strip and the data server get none of them.
TEST_F(AcquisitionTarn, GainCalibrationStoresNoImageForThePatient)
{
    connectSensor("PF0001", "1");
    // The total has to match the three rounds of the loop below and the "1/3" to "3/3" stage
    // texts.
    tobrinsim_set_gain_total(3);
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    page->slot_SendMakeGain();
    // The dialog is looked up among the visible top-level windows by its object name, and its
    // parent is then compared with the page's window.
    QWidget *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "gainCalibration" && w->isVisible())
            dialog = w;
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->parentWidget(), page->window());
    // The dialog opens centred on the page's window.
    EXPECT_TRUE(page->window()->frameGeometry().contains(dialog->frameGeometry().center()));
    QString result;
    // The result box appears while the test is inside a click or a wait, so a repeating timer,
    // served by whichever event loop is running, finds and answers it. The text is read before the
    // click, which may close the box.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "gainCalibrationResult" && w->isVisible()) {
                result = w->findChild<QLabel *>("label_text")->text();
                EXPECT_TRUE(dialog->frameGeometry().contains(w->frameGeometry().center()));
                QTest::mouseClick(w->findChild<QPushButton *>("pushButton_yes"), Qt::LeftButton);
            }
        }
    });
    answerer.start(20);
    auto *start = dialog->findChild<QPushButton *>("pushButton_Start");
    auto *accept = dialog->findChild<QPushButton *>("pushButton_Accept");
    auto *generate = dialog->findChild<QPushButton *>("pushButton_generate");
    auto *stage = dialog->findChild<QLineEdit *>("lineEdit_Stage");
    QTest::mouseClick(start, Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) {
        tobrinsim_expose(uint32_t(20 + i), 10000);
        // The accept button being shown is the sign that the exposure has reached the dialog.
        // Clicking earlier would miss, so each round exposes, waits, checks the stage ("2/3" in
        // the second round) and accepts.
        ASSERT_TRUE(waitUntil([&] { return !accept->isHidden(); }, 10s));
        EXPECT_EQ(stage->text(), QString("%1/3").arg(i));
        QTest::mouseClick(accept, Qt::LeftButton);
    }
    // Checked without a wait: accepting the last of the three exposures has to reveal the button
    // directly.
    ASSERT_FALSE(generate->isHidden());
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !result.isEmpty(); }, 10s));  // the generation ends behind the dialog
    EXPECT_EQ(result, "Calibration successful");
    ASSERT_TRUE(waitUntil([&] { return page->tarnControlObject()->gainDialog() == nullptr; }, 10s));
    EXPECT_TRUE(TarnControlModeDLL::correctionFileNames("PF0001").contains("gain_1300x1800.gn"));
    // Gives deliveries still queued for the page a chance to run, so the empty checks below would
    // notice an image that arrives late.
    QCoreApplication::processEvents();
    EXPECT_TRUE(storedImages().empty());
    EXPECT_TRUE(savedImages().isEmpty());
    EXPECT_TRUE(page->strip().isEmpty());
    EXPECT_TRUE(page->tarnPreList.isEmpty());
    EXPECT_EQ(jumps.count(), 0);

    // The next exposure after the calibration is the patient's image again.
    tobrinsim_expose(7, 3000);
    EXPECT_TRUE(waitUntil([&] { return storedImages().size() == 1; }, 20s));
}

TEST_F(AcquisitionTarn, ExportCopiesTheCorrectionFolderToEveryRemovableDrive)
{
    connectSensor("PE0001", "0");
    // A file in a subfolder shows that the export copies the whole tree and not just the templates
    // on the top level.
    writeFile(correction("PE0001") + "/sub/extra.txt", "x");
    QTemporaryDir drives;
    const QString first = drives.path() + "/usb1", second = drives.path() + "/usb2", fixed = drives.path() + "/disk";
    for (const QString &d : {first, second, fixed})
        QDir().mkpath(d);
    // One drive already has an older gain file and the other has no folder for the serial, so
    // replacing and creating are both covered.
    writeFile(second + "/PE0001/gain_1000x1500.gn", "old");
    // One drive per line, the path followed by its kind. Only the two marked removable may receive
    // files; the fixed one is checked to stay without the serial's folder.
    writeFile(drives.path() + "/list", (first + " removable\n" + second + " removable\n" + fixed + " fixed\n").toUtf8());
    qputenv("QUILLON_FAKE_DRIVES", (drives.path() + "/list").toUtf8());
    page->on_pushButton_export_clicked();
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 10s));
    EXPECT_EQ(seen, QStringList{"Tips|Export successful"});
    for (const QString &d : {first, second}) {
        EXPECT_EQ(readFile(d + "/PE0001/gain_1000x1500.gn"),
                  templatefiles::whole(templatefiles::Kind::Gain, 1000, 1500))
            << d.toStdString();
        EXPECT_EQ(readFile(d + "/PE0001/sub/extra.txt"), "x") << d.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(fixed + "/PE0001"));

    seen.clear();
    // The list changes while the variable keeps the same path, so the second press has to read the
    // drives anew. With just a fixed drive left there is no target, and that counts as a failed
    // export.
    writeFile(drives.path() + "/list", (fixed + " fixed\n").toUtf8());
    page->on_pushButton_export_clicked();
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 10s));
    EXPECT_EQ(seen, QStringList{"Tips|Export failed"});
}

// A full drive before one with room: the export fails as a whole, the full drive keeps its older
// files byte for byte (a small tmpfs in a private mount namespace) and the other drive takes them.
TEST_F(AcquisitionTarn, ExportOntoAFullDriveFailsAndKeepsItsOlderFiles)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    connectSensor("PE0001", "0");
    QTemporaryDir drives;
    const QString full = drives.path() + "/usb1", room = drives.path() + "/usb2";
    const SmallDisk tmpfs(full, 256 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    writeFile(full + "/PE0001/gain_1000x1500.gn", "older gain");
    writeFile(full + "/PE0001/defect_1000x1500.dft", "older defect");
    ASSERT_TRUE(fillDisk(full + "/filler"));
    // The snapshot is taken after the disk has been filled, so the comparison after the export is
    // against the exact state the export met.
    const QMap<QString, QByteArray> older = filesBelow(full);
    ASSERT_EQ(older.size(), 2);
    QDir().mkpath(room);
    writeFile(drives.path() + "/list", (full + " removable\n" + room + " removable\n").toUtf8());
    qputenv("QUILLON_FAKE_DRIVES", (drives.path() + "/list").toUtf8());
    page->on_pushButton_export_clicked();
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 10s));
    EXPECT_EQ(seen, QStringList{"Tips|Export failed"});
    EXPECT_EQ(filesBelow(full), older);
    // The full drive is listed first. The files on the second show that a failure on one drive
    // marks the whole export as failed but does not end the loop over the drives.
    EXPECT_EQ(readFile(room + "/PE0001/gain_1000x1500.gn"), templatefiles::whole(templatefiles::Kind::Gain, 1000, 1500));
}

TEST_F(AcquisitionTarn, StateTable)
{
    make("0");
    page->ReceiveSensor();
    // This local spy hides the fixture's member of the same name, which stays null here because
    // connectSensor is not called.
    QSignalSpy states(page.get(), &PatientInterfaceAcquisition::SendAcqState);
    // An empty text or box means that none may appear, not that an empty one is expected; the
    // comparisons at the end of the loop turn it into an empty list.
    struct Case {
        int state;
        QString text, box;
    };
    // No sensor is connected: the serial part is empty.
    const Case cases[] = {
        {7, ",set parameters failed", ""},
        {8, ",Set parameters successfully", ""},
        {10, ",Failed to load calibration file", ""},
        {12, ",Failed to import correction file",
         "Tips|,Failed to import correction file\nConnect the sensor first; needed: gain_WxH.gn and "
         "defect_WxH.dft"},
        {13, ",The calibration file is imported successfully", "Tips|,The calibration file is imported successfully"},
        {16, "Checking", ""},
        {17, "no sensor detected", "Tips|no sensor detected"},
        {18, "Downloading correction file", ""},
        {0, "", ""},
        {42, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        states.clear();
        seen.clear();
        page->slot_KovoState(c.state);
        // Text and box are compared directly after the call, so the slot has to report before it
        // returns. States 0 and 42 must produce neither.
        EXPECT_EQ(firstArgs(states), c.text.isEmpty() ? QStringList() : QStringList{c.text});
        EXPECT_EQ(seen, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    }
}

TEST_F(AcquisitionTarn, CollectingThumbnailsAndTheDisconnection)
{
    make("0");
    page->ReceiveSensor();
    page->slot_KovoState(4);
    page->slot_KovoState(4);  // the second closes the first
    // Two collecting states in a row leave one entry in both lists, so an exposure that never
    // delivered cannot pile up thumbnails.
    ASSERT_EQ(page->tarnPreList.size(), 1);
    EXPECT_EQ(page->strip().size(), 1);

    // No image from the library: the box, and the collecting thumbnail goes.
    page->slot_KovoState(3);
    EXPECT_EQ(seen, QStringList{"Tips|Abnormal image data,failed to synthesize image"});
    EXPECT_TRUE(page->tarnPreList.isEmpty());

    // A vanished sensor shows its window once and takes its list entry; "Corvel" stays.
    sensorList()->addItem("Corvel");
    // Same entry, trailing space included, that a connected sensor gets under edition "0", the
    // edition made above. The removal goes by this text, and no sensor needs to be plugged for it.
    sensorList()->addItem("Tarn H1 ");
    QSignalSpy payloads(page.get(), &PatientInterfaceAcquisition::SendSetX_Pay);
    page->slot_KovoState(1);
    ASSERT_NE(page->deviceStateWindow("sensor"), nullptr);
    EXPECT_EQ(sensorList()->count(), 1);
    EXPECT_EQ(sensorList()->itemText(0), "Corvel");
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads.first().at(0).toInt(), 1);
    DeviceState *window = page->deviceStateWindow("sensor");
    page->slot_KovoState(1);
    // The same pointer as before: a repeated state 1 keeps the open window and does not stack a
    // second one.
    EXPECT_EQ(page->deviceStateWindow("sensor"), window);
}

TEST_F(AcquisitionTarn, SecondReceiveSensorReplacesTheControl)
{
    make("0");
    page->ReceiveSensor();
    // A QPointer turns null once its object is destroyed. As no events are processed before the
    // check, the old control has to be gone when the second ReceiveSensor returns; a deferred
    // deletion would fail here.
    QPointer<TarnControlModeDLL> first = page->tarnControlObject();
    page->ReceiveSensor();
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(page->tarnControlObject(), nullptr);
}

TEST_F(AcquisitionTarn, OpenTimeBelowOneDisablesTheRoad)
{
    SettingStore store;
    store.GetSensorOpenTimeSetting();
    // The open time is the first value, 0 and so below one. It is stored before the page is made,
    // and ReceiveSensor then creates no control.
    ASSERT_TRUE(store.UpdateSensorOpenTimeSetting({"0", "10"}));
    make("0");
    page->ReceiveSensor();
    EXPECT_EQ(page->tarnControlObject(), nullptr);
    page->on_pushButton_collection_clicked();
    EXPECT_TRUE(waitUntil([&] { return seen.contains("Tips|The module is disabled"); }, 10s));
}

TEST_F(AcquisitionTarn, ZeroValuesAreMarked)
{
    make("0");
    for (const char *name : {"doubleSpinBox_Voltage", "doubleSpinBox_Electric", "doubleSpinBox_exposureTime", "doubleSpinBox_dose"}) {
        SCOPED_TRACE(name);
        auto *box = page->findChild<QDoubleSpinBox *>(name);
        // A spin box signals only a change of value. Going to 1 first makes the following 0 a real
        // change even if the box already stood at 0.
        box->setValue(1);
        box->setValue(0);
        EXPECT_TRUE(box->property("zeroValue").toBool());
        box->setValue(0.5);
        EXPECT_FALSE(box->property("zeroValue").toBool());
    }
}

// Each road that puts a picture file down for the page, its write held on the writer's thread: the
// loop keeps turning and takes a posted event, nothing is told or written early; once let go the
// file is whole and the outcome told once. The page closed during the hold: the write still lands,
// no box, no crash.
TEST_F(AcquisitionTarn, PictureWritesLeaveTheLoopTurningWhileHeldAndLandWhenThePageCloses)
{
    connectSensor("PE0001", "0");
    QTemporaryDir drives;
    const QString usb = drives.path() + "/usb1";
    QDir().mkpath(usb);
    writeFile(drives.path() + "/list", (usb + " removable\n").toUtf8());
    qputenv("QUILLON_FAKE_DRIVES", (drives.path() + "/list").toUtf8());
    Patient patient;
    patient.surname = "Li";
    patient.name = "Hua";
    Image image;
    image.id = "img1";
    image.source = "Sensor";
    // 40 rows by 30 columns, 16 bits, one channel. The hand-over check further down expects a
    // picture of the same size with three channels.
    image.SetOriginalMat(cv::Mat(40, 30, CV_16UC1, cv::Scalar(2500)));
    image.AddStatus(SImageStatus());
    patient.AppendImage(image);
    QProcess client;  // no client program is there: only the picture is looked at
    std::optional<AiHandOver::Outcome> aiTold;

    // One row per way of writing a file, so both run through the same steps. The callables refer
    // to the test's locals and look up page when called, which lets them work on a page that was
    // made anew. An unset outcome marks a road that reports through a box instead of aiTold.
    struct Road {
        const char *name;
        std::function<void()> start;
        std::function<bool()> written;  // the file is whole where the road puts it
        std::function<bool()> told;
        QStringList boxes;  // once let go, the page kept
        std::optional<AiHandOver::Outcome> outcome;
    };
    const QString gain = usb + "/PE0001/gain_1000x1500.gn";
    const Road roads[] = {
        {"correction export", [&] { page->on_pushButton_export_clicked(); },
         [&] { return readFile(gain) == templatefiles::whole(templatefiles::Kind::Gain, 1000, 1500); },
         [&] { return !seen.isEmpty(); }, {"Tips|Export successful"}, {}},
        {"AI hand-over",
         [&] {
             // The call returns Writing at once, and the final outcome comes later through the
             // callback into aiTold.
             EXPECT_EQ(AiHandOver::startAiClient(page.get(), patient, "img1", &client,
                                                 [&](AiHandOver::Outcome o) { aiTold = o; }),
                       AiHandOver::Outcome::Writing);
         },
         [&] {
             const cv::Mat png = cv::imread(AiHandOver::picturePath().toStdString(), cv::IMREAD_UNCHANGED);
             return png.rows == 40 && png.cols == 30 && png.channels() == 3;
         },
         [&] { return aiTold.has_value(); }, {}, AiHandOver::Outcome::Started},
    };
    for (const bool closeDuringHold : {false, true}) {
        for (const Road &road : roads) {
            SCOPED_TRACE(std::string(road.name) + (closeDuringHold ? ", page closed" : ", page kept"));
            // Closing the page in one pass leaves it null for the next. With two roads this
            // happens once, before the hand-over's closing pass.
            if (!page)
                connectSensor("PE0001", "0");
            // Files left by an earlier pass would make written() true before this pass has written
            // anything, and the check during the hold would fail.
            QFile::remove(gain);
            QFile::remove(AiHandOver::picturePath());
            seen.clear();
            aiTold.reset();
            {
                // The hold has to exist before the road starts, or the write could finish first.
                // The scope ends it before the pending writes are awaited.
                HeldPictureWrites held;
                LoopGap gap;
                road.start();
                ASSERT_TRUE(waitUntil([&] { return held.reached(); }, 10s)) << "the write ran on the GUI thread";
                bool posted = false;
                QTimer::singleShot(0, [&] { posted = true; });
                ASSERT_TRUE(waitUntil([&] { return posted; }, 5s));
                if (road.name == std::string("correction export")) {
                    EXPECT_FALSE(page->findChild<QPushButton *>("pushButton_export")->isEnabled());
                    page->on_pushButton_export_clicked();  // a second press while held asks nothing more
                } else {
                    EXPECT_EQ(AiHandOver::startAiClient(page.get(), patient, "img1", &client),
                              AiHandOver::Outcome::Writing);
                }
                // Leaves an outcome that is told too early some time to show up before the checks
                // that nothing was told or written.
                quillon::testing::settle(50);
                EXPECT_FALSE(road.told());
                EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
                EXPECT_FALSE(road.written());
                EXPECT_LT(gap.longestWaitMs(), 200) << gap.longestWaitIn();
                if (closeDuringHold)
                    page.reset();
                // Let go only after the page may have been closed, so in the closing passes the
                // write finishes and reports with no page left.
                held.release();
            }
            ASSERT_TRUE(waitUntil([&] { return PictureWrite::pending() == 0; }, 20s));
            EXPECT_TRUE(road.written());
            if (closeDuringHold) {
                EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
                if (road.outcome) {
                    // No further wait here: once no write is pending, the callback must already
                    // have reported PageGone. It touches only the test's locals, so it can run
                    // without the page.
                    ASSERT_TRUE(road.told());
                    EXPECT_EQ(*aiTold, AiHandOver::Outcome::PageGone);
                }
                EXPECT_EQ(client.state(), QProcess::NotRunning);
            } else {
                ASSERT_TRUE(waitUntil(road.told, 10s));
                quillon::testing::settle(50);
                EXPECT_EQ(seen, road.boxes);
                if (road.outcome) {
                    EXPECT_EQ(*aiTold, *road.outcome);
                }
                EXPECT_TRUE(page->findChild<QPushButton *>("pushButton_export")->isEnabled());
            }
            // The same process object serves the next pass, so a start from this one is given up
            // to five seconds to end.
            client.waitForFinished(5000);
        }
    }
}
