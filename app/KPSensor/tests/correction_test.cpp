// The KP calibration dialog against the RQ detector adapter over the simulated detector.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "Global/Global.h"
#include "KPSensor/Correction.h"
#include "Landing/ShellMessage.h"
#include "RQDSensor.h"
#include "RqSimProcess.h"
#include "Setting/SettingInterfaceDevice.h"
#include "rq/RQDetector.h"

namespace {

class CorrectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = tmp.path();
        Global::setDataRoot(root);
        base = root + "/KPSensor";
        QDir().mkpath(root + "/ports");
        QDir().mkpath(base + "/Settings");
        setenv("QUILLON_SERIAL_DIR", (root + "/ports").toLocal8Bit().constData(), 1);
        std::ofstream(QString(base + "/Settings/DetectorCfg.ini").toStdString())
            << "[GLOBAL_CFG]\nImagepath=" << root.toStdString() << "/images\n"
            << "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
        std::ofstream(QString(base + "/Settings/NimbreFeature.xml").toStdString())
            << "<N><DataCorrect><BPDetect Para=\"a=1\"/><BPCorrect Para=\"b=1\"/></DataCorrect>"
               "<ProcPara><TOOTH Method=\"0\" PostProc=\"\"/></ProcPara>"
               "<PostProcAlgorithm><A Method=\"1\" Para=\"(1)\"/></PostProcAlgorithm></N>";
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes << title + "|" + text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        ShellMessage::setWatcher(nullptr);
        RQD_ReleaseDetector();
        unsetenv("QUILLON_SERIAL_DIR");
        Global::setDataRoot(QString());
    }
    // A detector on the simulator, linked up and idle.
    void connectDetector()
    {
        sensor = std::make_unique<RQDSensor>(base);
        QSignalSpy spy(sensor.get(), &RQDSensor::sig_RQDCState);
        sim = std::make_unique<RqSimProcess>(RQSIM_PROGRAM, (root + "/ports/COM3").toStdString(),
                                             std::vector<std::string>{"--width", "20", "--height", "10", "--bits", "16", "--expose-delay", "600"});
        ASSERT_TRUE(sensor->RQDCinit());
        for (int i = 0; i < 250 && !spy.count(); ++i)
            QTest::qWait(20);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const auto &a : spy)
                if (a.at(0).toInt() == 105 || a.at(0).toInt() == 103)
                    return true;
            return false;
        }, 5000));
    }
    std::unique_ptr<Correction> open(int tickMs)
    {
        auto dialog = std::make_unique<Correction>(sensor.get(), 1, nullptr);
        dialog->setCountdownTickMs(tickMs);
        QObject::connect(sensor.get(), &RQDSensor::sig_RQDCState, dialog.get(), &Correction::receiveSig_RQDCState);
        return dialog;
    }
    // Takes one exposure; the countdown text seen in the slot while waiting.
    QString expose(Correction &dialog, QLabel *slot)
    {
        QPushButton *start = dialog.findChild<QPushButton *>("pushButton_start");
        const int before = dialog.findChild<QLabel *>("label_2")->text().section(' ', -1).toInt();
        start->click();
        EXPECT_FALSE(start->isEnabled());
        QString countdown;
        const bool arrived = QTest::qWaitFor([&] {
            if (!slot->text().isEmpty())
                countdown = slot->text();
            return dialog.findChild<QLabel *>("label_2")->text().section(' ', -1).toInt() < before;
        }, 8000);
        EXPECT_TRUE(arrived);
        EXPECT_TRUE(start->isEnabled());
        return countdown;
    }

    QTemporaryDir tmp;
    QString root, base;
    QStringList boxes;
    std::unique_ptr<RQDSensor> sensor;
    std::unique_ptr<RqSimProcess> sim;
};

TEST_F(CorrectionTest, TwoExposuresThenGenerateClosesTheDialog)
{
    connectDetector();
    auto dialog = open(100);
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), "Manual correction");
    EXPECT_TRUE(sensor->RQDCGetCalibrationState());
    QLabel *img1 = dialog->findChild<QLabel *>("label_img1");
    QLabel *img2 = dialog->findChild<QLabel *>("label_img2");
    QLabel *remaining = dialog->findChild<QLabel *>("label_2");
    QPushButton *start = dialog->findChild<QPushButton *>("pushButton_start");
    EXPECT_EQ(remaining->text(), "Remaining Exposures 2");

    const QString first = expose(*dialog, img2);
    EXPECT_GE(first.toInt(), 1);
    EXPECT_LE(first.toInt(), 24);
    EXPECT_FALSE(img2->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(img1->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(remaining->text(), "Remaining Exposures 1");
    expose(*dialog, img1);
    EXPECT_FALSE(img1->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(remaining->text(), "Remaining Exposures 0");
    EXPECT_EQ(start->text(), "Generate");

    start->click();
    EXPECT_EQ(boxes, QStringList{"Tips|Correction file generated successfully"});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(QFile::exists(base + "/Calibration/CorrectionFile/cor.dat"));
}

TEST_F(CorrectionTest, GenerationThatKeepsFailingKeepsTheDialogOpen)
{
    connectDetector();
    auto dialog = open(100);
    dialog->show();
    expose(*dialog, dialog->findChild<QLabel *>("label_img2"));
    expose(*dialog, dialog->findChild<QLabel *>("label_img1"));
    // The stored frames are gone: every attempt fails.
    for (const QString &f : QDir(base + "/Calibration/RawFile").entryList(QDir::Files))
        QFile::remove(base + "/Calibration/RawFile/" + f);
    dialog->findChild<QPushButton *>("pushButton_start")->click();
    EXPECT_EQ(boxes, QStringList{"Tips|Failed to generate calibration file, please try again"});
    EXPECT_EQ(dialog->findChild<QLabel *>("label_tips")->text(), "Failed to generate calibration file, please try again");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(sensor->RQDCGetCalibrationState());
    EXPECT_FALSE(QFile::exists(base + "/Calibration/CorrectionFile/cor.dat"));
}

TEST_F(CorrectionTest, CountdownWithoutImageReturnsToStandby)
{
    sensor = std::make_unique<RQDSensor>(base);  // no detector answers
    auto dialog = open(5);
    QPushButton *start = dialog->findChild<QPushButton *>("pushButton_start");
    QLabel *img2 = dialog->findChild<QLabel *>("label_img2");
    start->click();
    EXPECT_FALSE(start->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->isEnabled(); }, 3000));
    EXPECT_EQ(dialog->findChild<QLabel *>("label_tips")->text(), "Standby");
    EXPECT_EQ(img2->text(), "");
    EXPECT_EQ(dialog->findChild<QLabel *>("label_2")->text(), "Remaining Exposures 2");
    // Outside calibration mode events change nothing.
    sensor->RQDCExitCalibrationMode();
    dialog->receiveSig_RQDCState(8);
    EXPECT_EQ(dialog->findChild<QLabel *>("label_tips")->text(), "Standby");
}

TEST_F(CorrectionTest, ClosingEarlyLeavesCalibrationModeWithoutAFile)
{
    sensor = std::make_unique<RQDSensor>(base);
    auto dialog = open(1000);
    EXPECT_TRUE(sensor->RQDCGetCalibrationState());
    dialog.reset();
    EXPECT_FALSE(sensor->RQDCGetCalibrationState());
    EXPECT_FALSE(QFile::exists(base + "/Calibration/CorrectionFile/cor.dat"));
}

TEST_F(CorrectionTest, KpDisconnectClosesTheOpenDialogOfTheDevicePage)
{
    sensor = std::make_unique<RQDSensor>(base);
    SettingInterfaceDevice page;
    page.KPSensorConnectSlot(1, sensor.get(), "KPSensor");
    QPushButton *make = page.findChild<QPushButton *>("pushButton_makeCar");
    ASSERT_TRUE(make->isEnabled());
    bool sawCalibration = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (page.correctionDialog() && page.correctionDialog()->isVisible()) {
            watch.stop();
            sawCalibration = sensor->RQDCGetCalibrationState();
            page.KPSensorConnectSlot(2, sensor.get(), "KPSensor");
        }
    });
    watch.start();
    make->click();  // returns when the disconnect closed the dialog
    EXPECT_TRUE(sawCalibration);
    EXPECT_EQ(page.correctionDialog(), nullptr);
    EXPECT_FALSE(make->isEnabled());
    EXPECT_FALSE(sensor->RQDCGetCalibrationState());
}

}  // namespace
