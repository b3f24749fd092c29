// One session over the real chain: the SDK core loads the panel driver, its connection library
// and the calibration module named by the shipped work folders, against a simulated E4 panel
// presenting a PF sensor on loopback.
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "TarnControlMode.h"
#include "TarnFolders.h"
#include "e4sim/E4Sim.h"

namespace {

QList<int> statesOf(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &args : spy)
        list << args.at(0).toInt();
    return list;
}

TEST(RealChainTest, ConnectsWithoutCorrectionFilesAndTakesOneExactImage)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("QUILLON_OBJECTSTORE_CONFIG", (home.path() + "/none.ini").toLocal8Bit());  // no package source
    std::string error;
    const std::unique_ptr<e4sim::E4Sim> sim = e4sim::StartSensor(146, "PF0000146", 0, error);
    ASSERT_TRUE(sim) << error;
    qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
    const QString root = home.path() + "/tool", workRoot = root + "/sensorConfig/work_dir";
    QDir().mkpath(workRoot);
    for (const char *model : {"Vexor0001X", "Vexor0002X"}) {
        ASSERT_TRUE(copyDirectoryFiles(QString(TARN_DEFAULTS_DIR) + "/sensorConfig/work_dirCopy/" + model,
                                       workRoot + "/" + model, true));
        QSettings(workRoot + "/" + model + "/config.ini", QSettings::IniFormat)
            .setValue("Connection/Cfg_RemotePort", sim->CommandPort());
    }

    {
        TarnControlMode control("1", root, 200);
        QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
        control.start();
        QTRY_VERIFY_WITH_TIMEOUT(statesOf(spy).contains(2), 40000);
        EXPECT_EQ(statesOf(spy), QList<int>({9, 2}));  // no correction files for the sensor
        EXPECT_EQ(control.reading().serial, "PF0000146");
        QFile log(workRoot + "/PF0000146/Detector.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("CDetectorE4::On Connect Succeed"));

        ASSERT_EQ(sim->Control("aed"), "ok");
        QTRY_VERIFY_WITH_TIMEOUT(statesOf(spy).contains(3), 20000);
        EXPECT_TRUE(statesOf(spy).contains(4));
        const cv::Mat image = control.reading().image;
        ASSERT_EQ(image.cols, 1300);
        ASSERT_EQ(image.rows, 1800);
        size_t wrong = 0;
        for (int i = 0; i < image.cols * image.rows; ++i)
            wrong += image.ptr<uint16_t>()[i] != e4sim::Pixel(1, 1, uint32_t(i));
        EXPECT_EQ(wrong, 0u);
        control.stop(true);
    }
    sim->Stop();
    qputenv("HOME", oldHome);
}

}  // namespace
