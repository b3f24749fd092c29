// The acquisition page's KP road over the RQ detector adapter and the simulated detector.
#include "SensorRoadFixture.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Mask/DeviceState.h"
#include "RQDSensor.h"
#include "Setting/SettingInterface.h"
#include "Setting/SettingInterfaceDevice.h"
#include "RqSimProcess.h"
#include "rq/RQDetector.h"

namespace {

// Exercises the page's KP road at two depths. Tests that call openDetector run the whole path:
// simulator, serial port, adapter, page and, for an exposure, the stored image. The others call
// make("0") and pass event numbers straight to receiveSig_RQDCState, so they need no detector.
// Outcomes are read from signal spies, from the page's thumbnail lists and from seen, which holds
// message boxes as "title|text". The folders and settings come first, then the page, then its
// opening.
class AcquisitionKP : public SensorRoadFixture
{
protected:
    void SetUp() override
    {
        SensorRoadFixture::SetUp();
        base = root.path() + "/KPSensor";
        QDir().mkpath(root.path() + "/ports");
        QDir().mkpath(base + "/Settings");
        QDir().mkpath(base + "/Calibration/CorrectionFile");
        // Names the folder in which openDetector places the simulator's COM3. The final 1 replaces
        // a value inherited from the environment.
        setenv("QUILLON_SERIAL_DIR", (root.path() + "/ports").toLocal8Bit().constData(), 1);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a page opens. The size and depth must agree with the simulator's arguments and with
        // writeTemplate.
        std::ofstream(QString(base + "/Settings/DetectorCfg.ini").toStdString())
            << "[GLOBAL_CFG]\nImagepath=" << root.path().toStdString() << "/images\n"
            << "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
        std::ofstream(QString(base + "/Settings/NimbreFeature.xml").toStdString())
            << "<N><DataCorrect><BPDetect Para=\"a=1\"/><BPCorrect Para=\"b=1\"/></DataCorrect>"
               "<ProcPara><TOOTH Method=\"0\" PostProc=\"\"/></ProcPara>"
               "<PostProcAlgorithm><A Method=\"1\" Para=\"(1)\"/></PostProcAlgorithm></N>";
    }
    void TearDown() override
    {
        SensorRoadFixture::TearDown();
        host.reset();
        sim.reset();
        // The detector is reached through a free function rather than held by the fixture, so it
        // is released here to keep its state out of the next test.
        RQD_ReleaseDetector();
        unsetenv("QUILLON_SERIAL_DIR");
    }

    // A valid correction template for 20 x 10 frames.
    static void writeTemplate(const QString &path)
    {
        std::vector<std::int32_t> t = {0x54424D4E, 20, 10, 100};
        // Grows the vector from 4 to 204 elements. The header stays as it is and the 200 new
        // values, one for each pixel of 20 x 10, become 100; the file is then 204 x 4 = 816 bytes.
        t.resize(4 + 200, 100);
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char *>(t.data()), long(t.size() * 4));
    }
    // The page on the sensor row, its detector on the simulator, linked up and idle.
    void openDetector(bool withTemplate, QWidget *parent = nullptr, const std::function<void()> &wire = {})
    {
        // The template has to be on disk before the page opens the sensor, because its presence
        // decides which of the two final messages openDetector waits for.
        if (withTemplate)
            writeTemplate(base + "/Calibration/CorrectionFile/cor.dat");
        sim = std::make_unique<RqSimProcess>(RQSIM_PROGRAM, (root.path() + "/ports/COM3").toStdString(),
                                             std::vector<std::string>{"--width", "20", "--height", "10", "--bits",
                                                                      "16", "--expose-delay", "300"});
        make("0", parent);
        // Emptied so that index 0 is this link-up; a later link-down is then entry 1.
        connects.clear();
        QObject::connect(page.get(), &PatientInterfaceAcquisition::sendKPSensorConnect,
                         [this](int state, RQDSensor *sensor, QString) { connects.append({state, sensor}); });
        states = std::make_unique<QSignalSpy>(page.get(), &PatientInterfaceAcquisition::SendAcqState);
        // Runs once the page exists but before it opens the sensor, so receivers connected here
        // also get the first signals.
        if (wire)
            wire();
        page->ReceiveOpenKPSensor();
        const QString last = withTemplate ? "Correction file loaded successfully" : "Calibration file load failed";
        // Waiting for the closing message lets callers check the earlier ones without a wait of
        // their own. A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return firstArgs(*states).contains(last); }, 10s))
            << firstArgs(*states).join(" / ").toStdString();
    }

    QString base;
    std::unique_ptr<RqSimProcess> sim;
    // Stays null except in the refused-exposure test, which needs a parent window.
    std::unique_ptr<QWidget> host;
    // One entry for each sendKPSensorConnect: 1 for a link-up, 2 for a link-down, with the sensor
    // passed along.
    QList<QPair<int, RQDSensor *>> connects;
    std::unique_ptr<QSignalSpy> states;
};

}  // namespace

// Without a template the load fails and the page asks its question. The yes travels as sendMakeCar
// to the settings window, which asks the page for its sensor through SendGetSensor.
TEST_F(AcquisitionKP, LinkUpListsCorvelAndYesOpensTheSettingsCalibrationTab)
{
    // The settings window as the main window relays to it.
    SettingInterface settings(service.get());
    openDetector(false, nullptr, [&] {
        QObject::connect(page.get(), &PatientInterfaceAcquisition::sendMakeCar, &settings, &SettingInterface::ReceiveMakeCar);
        QObject::connect(&settings, &SettingInterface::SendGetSensor, page.get(), &PatientInterfaceAcquisition::ReceiveGetSensor);
        settings.show();
    });
    ASSERT_EQ(connects.size(), 1);
    EXPECT_EQ(connects.first().first, 1);
    EXPECT_EQ(connects.first().second, page->kpSensorObject());
    EXPECT_EQ(sensorList()->count(), 1);
    EXPECT_EQ(sensorList()->itemText(0), "Corvel");
    EXPECT_EQ(page->currentSensor(), "KPSensor");
    EXPECT_EQ(button(), "Exposure");
    EXPECT_TRUE(firstArgs(*states).contains("Detector connected"));
    EXPECT_TRUE(firstArgs(*states).contains("Get version success"));
    // Comparing the whole list also proves that no other box appeared during link-up.
    EXPECT_EQ(seen, QStringList{"Tips|The calibration file failed to load, whether to create or import the calibration file"});
    ASSERT_TRUE(settings.devicePage()->isVisible());
    EXPECT_EQ(settings.devicePage()->findChild<QTabWidget *>("tabWidget")->currentIndex(), 1);
}

TEST_F(AcquisitionKP, YesToTheCalibrationQuestionAsksForTheDialogOnce)
{
    // Both answers must show the question once, but only yes may emit sendMakeCar. Each round
    // builds a new page and adapter so that nothing carries over.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        make("0");
        answerYes = yes;
        seen.clear();
        page->ReceiveOpenKPSensor();  // no detector: only the adapter
        QSignalSpy calibration(page.get(), &PatientInterfaceAcquisition::sendMakeCar);
        page->receiveSig_RQDCState(105);
        EXPECT_EQ(seen.size(), 1);
        EXPECT_EQ(calibration.size(), yes ? 1 : 0);
        // The page goes before the detector it works with is released.
        page.reset();
        RQD_ReleaseDetector();
    }
}

TEST_F(AcquisitionKP, ExposureMakesOneCountdownThumbnailThenASavedKPImage)
{
    openDetector(true);
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    QSignalSpy thumbnailStates(page.get(), &PatientInterfaceAcquisition::sendSig_RQDCState);
    page->on_pushButton_collection_clicked();
    ASSERT_TRUE(waitUntil([&] { return page->kpPreList.size() == 1; }, 10s));
    // Kept through the exposure: its itemId is compared below with the saved entry's, showing that
    // the waiting thumbnail became the image instead of a second one being added.
    PatientCollectionPreview *collecting = page->kpPreList.first();
    EXPECT_TRUE(collecting->findChild<QLabel *>("label_preview")->text().startsWith("expose\n"));
    ASSERT_TRUE(waitUntil([&] { return storedImages().size() == 1; }, 20s))
        << firstArgs(*states).join(" / ").toStdString() << " boxes " << seen.join("; ").toStdString() << " strip " << page->strip().size() << " posts " << server->received("/image/addImage").size();
    // The image can be in the store before the page has finished its own lists, so this needs a
    // separate wait.
    ASSERT_TRUE(waitUntil([&] { return page->kpPreList.isEmpty() && page->strip().size() == 1; }, 10s));
    const std::list<Image> stored = storedImages();
    EXPECT_EQ(stored.front().source, "KPSensor");
    EXPECT_NEAR(stored.front().measurementFactor, 0.0694, 1e-6);
    EXPECT_EQ(page->strip().first()->itemId, collecting->itemId);
    // Guards the two indexed reads below; further signals are allowed.
    ASSERT_GE(thumbnailStates.size(), 2);
    EXPECT_EQ(thumbnailStates.at(0), (QList<QVariant>{4, collecting->itemId}));
    EXPECT_EQ(thumbnailStates.at(1), (QList<QVariant>{5, collecting->itemId}));
    EXPECT_EQ(firstArgs(jumps).count("KPSensor_start"), 1);
    // The viewer's acquiring animation ends with the image.
    EXPECT_EQ(firstArgs(jumps).count("KPSensor_end"), 1);
    EXPECT_GT(firstArgs(jumps).lastIndexOf("KPSensor_end"), firstArgs(jumps).indexOf("KPSensor_start"));
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

TEST_F(AcquisitionKP, WaitingTwiceKeepsOneCollectingThumbnail)
{
    make("0");
    page->ReceiveOpenKPSensor();
    QSignalSpy thumbnailStates(page.get(), &PatientInterfaceAcquisition::sendSig_RQDCState);
    page->receiveSig_RQDCState(4);
    // The repeated event is signalled again, giving two signals, but both carry the id of the
    // single thumbnail.
    page->receiveSig_RQDCState(4);
    ASSERT_EQ(page->kpPreList.size(), 1);
    EXPECT_EQ(page->strip().size(), 1);
    ASSERT_EQ(thumbnailStates.size(), 2);
    EXPECT_EQ(thumbnailStates.at(1).at(1).toString(), page->kpPreList.first()->itemId);
    // No exposure within the window: the thumbnail goes, nothing else.
    page->receiveSig_RQDCState(7);
    EXPECT_TRUE(page->kpPreList.isEmpty());
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(AcquisitionKP, ErrorEventsCloseTheThumbnailAndSayWhy)
{
    make("0");
    page->ReceiveOpenKPSensor();
    const struct {
        int event;
        QString text;
    } cases[] = {
        {9, "An error occurred in the calibration process, there may be no calibration file"},
        {10, "An error occurred in post-processing"},
        {11, "An error occurred while receiving image data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        seen.clear();
        // Each error removes the thumbnail, so every round needs a new one: event 4 adds it, then
        // event 9, for example, empties the list and leaves one box.
        page->receiveSig_RQDCState(4);
        ASSERT_EQ(page->kpPreList.size(), 1);
        page->receiveSig_RQDCState(c.event);
        EXPECT_TRUE(page->kpPreList.isEmpty());
        EXPECT_EQ(seen, QStringList{"Tips|" + c.text});
    }
}

TEST_F(AcquisitionKP, CalibrationModeIgnoresAllButLinkDownAndLoaded)
{
    make("0");
    page->ReceiveOpenKPSensor();
    page->receiveSig_RQDCState(1);
    page->kpSensorObject()->RQDCMakeCorrectionFiles();
    // Created after the link-up and the change of mode, so it records only what gets through while
    // calibrating.
    QSignalSpy states(page.get(), &PatientInterfaceAcquisition::SendAcqState);
    page->receiveSig_RQDCState(4);
    page->receiveSig_RQDCState(0);
    EXPECT_TRUE(page->kpPreList.isEmpty());
    EXPECT_TRUE(states.isEmpty());
    // Event 103 is still reported in this mode, and event 2 below still takes the sensor off the
    // list.
    page->receiveSig_RQDCState(103);
    EXPECT_EQ(firstArgs(states), QStringList{"Correction file loaded successfully"});
    page->receiveSig_RQDCState(2);
    EXPECT_EQ(sensorList()->count(), 0);
    page->kpSensorObject()->RQDCExitCalibrationMode();
}

TEST_F(AcquisitionKP, UnpluggedDetectorShowsItsWindowAndLeavesTheList)
{
    openDetector(true);
    // With two entries the expected count of 1 shows that a link-down removes one entry, not the
    // whole list.
    sensorList()->addItem("Corvel");  // a second link-up adds a second entry
    sim->send("unplug");
    ASSERT_TRUE(waitUntil([&] { return connects.size() >= 2; }, 10s));
    EXPECT_EQ(connects.at(1).first, 2);
    ASSERT_NE(page->deviceStateWindow("KPSensor"), nullptr);
    EXPECT_EQ(sensorList()->count(), 1);
    EXPECT_TRUE(firstArgs(*states).contains("Detector disconnected"));
}

TEST_F(AcquisitionKP, RefusedExposureClosesTheProgramThroughTheMainWindow)
{
    // A stand-in for the main window: its title bar's close button runs the exit check.
    host = std::make_unique<QWidget>();
    auto *title = new QWidget(host.get());
    // The object names matter: the page has only these to find the close button by.
    title->setObjectName("widget_title");
    auto *close = new QPushButton(title);
    close->setObjectName("pushButton_close");
    QSignalSpy closeClicks(close, &QPushButton::clicked);
    host->show();
    openDetector(true, host.get());
    // Makes the simulator refuse the request that the click below sends.
    sim->send("expose other");
    page->on_pushButton_collection_clicked();
    ASSERT_TRUE(waitUntil([&] { return closeClicks.size() == 1; }, 10s));
    EXPECT_EQ(seen, QStringList{"Tips|An unknown error occurred in requesting exposure, please restart the software"});
    EXPECT_TRUE(page->kpPreList.isEmpty());
    // The page was given host as its parent, and a Qt parent deletes its children, so the page is
    // let go while host still exists.
    page.reset();
}

TEST_F(AcquisitionKP, DatFileImportAndProcessingValues)
{
    make("0");
    page->ReceiveOpenKPSensor();
    writeTemplate(root.path() + "/mine.dat");
    QStringList asked;
    // Answers in place of a file dialog and records what was asked. It holds asked by reference,
    // so it is valid only while this test runs.
    PatientInterfaceAcquisition::setPathAsker([&](QWidget *, const QString &title, const QString &, const QString &filter) {
        asked << title + "|" + filter;
        return root.path() + "/mine.dat";
    });
    page->receiveLoadCorFileSlot("KPSensor");
    EXPECT_EQ(asked, QStringList{"Select correction file|Files(*.dat)"});
    // The chosen mine.dat arrives under the fixed name cor.dat, the one openDetector also writes.
    EXPECT_TRUE(QFile::exists(base + "/Calibration/CorrectionFile/cor.dat"));
    EXPECT_TRUE(seen.contains("Tips|Correction file imported successfully")) << seen.join("; ").toStdString();

    page->ReceiveKPSensorProcessing({"5", "3"});
    EXPECT_EQ(page->kpContrast(), 5);
    EXPECT_EQ(page->kpSharpen(), 3);
    // A list with one value is ignored as a whole: contrast stays 5 and does not become 9.
    page->ReceiveKPSensorProcessing({"9"});
    EXPECT_EQ(page->kpContrast(), 5);
}
