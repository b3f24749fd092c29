// One session over the real chain: the SDK core loads the panel driver, its connection library
// and the calibration module named by the shipped work folders, against a simulated E4 panel
// presenting a PF sensor on loopback.
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "Kovo.h"
#include "LoopGap.h"
#include "Widget.h"
#include "ui_Widget.h"
#include "TarnSession.h"
#include "TwainFixture.h"
#include "TwainSettings.h"
#include "quillon/testing/TestSupport.h"
#include "brixImage.h"
#include "e4sim/E4Sim.h"

namespace {

using RealChainTest = TwainFixture;

// Has the sensor expose every 150 ms and waits until two of its images came (states holds the
// session's state signals).
bool exposesWithoutPause(e4sim::E4Sim &sim, const QSignalSpy &states)
{
    if (sim.Control("every 150") != "ok")
        return false;
    return quillon::testing::waitUntil(
        [&] {
            int images = 0;
            for (const QList<QVariant> &args : states)
                images += args.at(0).toInt() == 2;
            return images >= 2;
        },
        std::chrono::milliseconds(20000));
}

TEST_F(RealChainTest, ConnectsDeclinesTheCorrectionAndTakesOneExactImage)
{
    std::string error;
    const std::unique_ptr<e4sim::E4Sim> sim = e4sim::StartSensor(146, "PF0000146", 0, error);
    ASSERT_TRUE(sim) << error;
    qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
    for (const QString &folder : {root() + "sensorConfig/work_dir/Vexor0002X", sensorFolder() + "/Vexor0002X"})
        QSettings(folder + "/config.ini", QSettings::IniFormat)
            .setValue("Connection/Cfg_RemotePort", sim->CommandPort());

    Kovo kovo;
    int questions = 0;
    kovo.sensorInit().setAsker([&](const QString &, const QString &, QMessageBox::StandardButtons) {
        ++questions;
        return QMessageBox::No;
    });
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    kovo.startConnecting();
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return bool(kovo.connected() && kovo.idle() && kovo.serial() == "PF0000146"); },
        std::chrono::milliseconds(30000)));
    const QString own = sensorFolder() + "/PF0000146";
    // no correction files: the correction road asks
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(questions > 0); },
                                            std::chrono::milliseconds(10000)));
    QFile log(own + "/Detector.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("CDetectorE4::On Connect Succeed"));

    ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] {
            for (const QList<QVariant> &args : states)
                if (args.at(0).toInt() == 2)
                    return true;
            return false;
        },
        std::chrono::milliseconds(20000)));
    cv::Mat raw(1800, 1300, CV_16UC1);
    for (int i = 0; i < raw.cols * raw.rows; ++i)
        raw.ptr<uint16_t>()[i] = e4sim::Pixel(1, 1, uint32_t(i));
    const cv::Mat image = kovo.getImage();
    ASSERT_EQ(image.size(), raw.size());
    EXPECT_EQ(cv::norm(image, brix_NormSensorImg(raw), cv::NORM_INF), 0.0);
    kovo.closeScan();
    sim->Stop();
}

// The trigger written while the sensor never stops exposing (each frame's transfer outlasts the
// period): both writes end within their one bound, and the warning says why nothing was written.
TEST_F(RealChainTest, TriggerWritesTheExposuresHoldOffEndAtTheirBoundWithTheReason)
{
    std::string error;
    const std::unique_ptr<e4sim::E4Sim> sim = e4sim::StartSensor(146, "PF0000146", 0, error);
    ASSERT_TRUE(sim) << error;
    qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
    for (const QString &folder : {root() + "sensorConfig/work_dir/Vexor0002X", sensorFolder() + "/Vexor0002X"})
        QSettings(folder + "/config.ini", QSettings::IniFormat)
            .setValue("Connection/Cfg_RemotePort", sim->CommandPort());
    const int boundMs = setImageWait(quillon::testing::scaled(std::chrono::milliseconds(6000)).count());
    Kovo kovo;
    kovo.sensorInit().setAsker([](const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    });
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    kovo.startConnecting();
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return bool(kovo.connected() && kovo.idle() && kovo.serial() == "PF0000146"); },
        std::chrono::milliseconds(30000)));
    ASSERT_EQ(sim->Control("throttle 8000000"), "ok");
    ASSERT_TRUE(exposesWithoutPause(*sim, states));
    twain::writeSetting("X-Ray/xRayMode", "AC");
    twain::writeSetting("X-Ray/xRayMA", "4");
    QElapsedTimer timer;
    timer.start();
    bool written = true;
    const QStringList warnings = warningsDuring([&] { written = kovo.writeTrigger(); });
    EXPECT_FALSE(written);
    EXPECT_GE(timer.elapsed(), boundMs - 1000);
    EXPECT_LT(timer.elapsed(), boundMs + quillon::testing::scaled(std::chrono::seconds(10)).count());
    EXPECT_TRUE(warnings.contains("trigger not written: the sensor is exposing continuously; the setting was not written"))
        << warnings.join("\n").toStdString();
    ASSERT_EQ(sim->Control("every 0"), "ok");
    kovo.closeScan();
    sim->Stop();
}

// The window over a sensor that, once connected, never stops exposing: the connection with its
// trigger write, a trigger write asked in the window, the soft mode and the window's close all run
// or end behind the window, whose event loop goes on; the writes the exposures hold off end at their
// bound and say why.
TEST_F(RealChainTest, TheWindowKeepsItsLoopWhileTheSensorsWorkWaitsForTheExposures)
{
    std::string error;
    const std::unique_ptr<e4sim::E4Sim> sim = e4sim::StartSensor(146, "PF0000146", 0, error);
    ASSERT_TRUE(sim) << error;
    qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
    for (const QString &folder : {root() + "sensorConfig/work_dir/Vexor0002X", sensorFolder() + "/Vexor0002X"})
        QSettings(folder + "/config.ini", QSettings::IniFormat)
            .setValue("Connection/Cfg_RemotePort", sim->CommandPort());
    // The writes' bound is the scenario, not a safety net: a longer one gives a starved simulator
    // more time to leave the sensor a gap.
    const int boundMs = setImageWait(6000);
    twain::writeSetting("SENSOR/admin", twainAdminCode());
    twain::writeSetting("X-Ray/xRayMode", "AC");
    twain::writeSetting("X-Ray/xRayMA", "4");
    ASSERT_EQ(sim->Control("throttle 8000000"), "ok");
    const qint64 bound = boundMs + quillon::testing::scaled(std::chrono::seconds(15)).count();
    const qint64 pause = quillon::testing::scaled(std::chrono::milliseconds(200)).count();

    QStringList questions, boxes;
    auto *widget = new Widget;
    widget->setMainProgramProbe([] { return false; });
    widget->setAsker([&](const QString &, const QString &text, QMessageBox::StandardButtons) {
        boxes << text;
        return QMessageBox::No;
    });
    widget->show();
    Kovo &kovo = *widget->session();
    kovo.sensorInit().setAsker([&](const QString &, const QString &text, QMessageBox::StandardButtons) {
        questions << text;
        return QMessageBox::No;
    });
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    // The connection's trigger write follows the connection at once, before any exposure could: its
    // writes, each seconds of the sensor's own work, are done while the sensor does not expose yet.
    LoopGap connecting;
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return kovo.connected() && kovo.serial() == "PF0000146" && kovo.idle() && !questions.isEmpty(); },
        std::chrono::milliseconds(int(bound + 30000))));
    EXPECT_LT(connecting.longestMs(), pause);

    // From here the sensor exposes without a pause (each frame's transfer outlasts the period); the
    // write is asked once its exposures have come.
    ASSERT_TRUE(exposesWithoutPause(*sim, states));
    twain::writeSetting("X-Ray/xRayMode", "DC");
    twain::writeSetting("X-Ray/xRayMA", "1.0");
    LoopGap writing;
    QElapsedTimer timer;
    timer.start();
    const QStringList warnings = warningsDuring([&] {
        widget->setTriggerPar();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(!boxes.isEmpty()); },
                                                std::chrono::milliseconds(int(bound))));
    });
    EXPECT_LT(writing.longestMs(), pause);
    EXPECT_GE(timer.elapsed(), boundMs - 1000);  // the trigger write waited its bound
    EXPECT_EQ(boxes, QStringList({"Modify the failure!"}));
    EXPECT_TRUE(warnings.contains("trigger not written: the sensor is exposing continuously; the setting was not written"))
        << warnings.join("\n").toStdString();

    // The soft mode: held off to its bound, told in its box with the reason.
    questions.clear();
    LoopGap soft;
    timer.restart();
    QTest::mouseClick(widget->form()->pushButton_softMode, Qt::LeftButton);
    EXPECT_LT(timer.elapsed(), boundMs / 2);  // held, the click would end at the bound
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(!questions.isEmpty()); },
                                            std::chrono::milliseconds(int(bound))));
    EXPECT_EQ(questions, QStringList({"Parameter setting failed\nthe sensor is exposing continuously; the setting was "
                                      "not written"}));
    EXPECT_LT(soft.longestMs(), pause);

    // Closed while the soft mode waits for the sensor: the window goes at once, the box unasked.
    // The first soft mode's work has ended before; the second is inside its bounded write once
    // the bound is set and a command of it has reached the sensor.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return kovo.idle() && kovo.access().holdOffEndMs() == 0; },
                                            std::chrono::milliseconds(15000)));
    questions.clear();
    const int sent = int(sim->ReceivedFrames().size());
    QTest::mouseClick(widget->form()->pushButton_softMode, Qt::LeftButton);
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] {
            return bool(int(sim->ReceivedFrames().size()) > sent && kovo.access().holdOffEndMs() != 0
                        && !kovo.idle())
                   || !questions.isEmpty();
        },
        std::chrono::milliseconds(15000)));
    EXPECT_TRUE(questions.isEmpty()) << "asked before the close: " << questions.join("\n").toStdString();
    questions.clear();
    timer.restart();
    delete widget;
    EXPECT_LT(timer.elapsed(), quillon::testing::scaled(std::chrono::seconds(6)).count());
    EXPECT_TRUE(questions.isEmpty()) << questions.join("\n").toStdString();
    ASSERT_EQ(sim->Control("every 0"), "ok");
    sim->Stop();
}

}  // namespace
