// Sessions over the real chain: the SDK core loads the panel driver, its connection library and
// the calibration module named by the shipped work folders, against a simulated E4 panel
// presenting a PF sensor on loopback.
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "FieldTemplates.h"
#include "TarnControlMode.h"
#include "TarnFolders.h"
#include "TarnSession.h"
#include "TemplateFiles.h"
#include "TobrinAccess.h"
#include "e4sim/E4Sim.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "quillon/testing/TestSupport.h"

namespace {

QList<int> statesOf(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &args : spy)
        list << args.at(0).toInt();
    return list;
}

namespace ft = fieldtemplates;

// The tool's folders in a home of its own, and a simulated PF sensor (product 146) the shipped
// model folders point at.
class RealChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("QUILLON_OBJECTSTORE_CONFIG", (home.path() + "/none.ini").toLocal8Bit());  // no package source
        std::string error;
        sim = e4sim::StartSensor(146, "PF0000146", 0, error);
        ASSERT_TRUE(sim) << error;
        qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
        QDir().mkpath(workRoot);
        for (const char *model : {"Vexor0001X", "Vexor0002X"}) {
            ASSERT_TRUE(copyDirectoryFiles(QString(TARN_DEFAULTS_DIR) + "/sensorConfig/work_dirCopy/" + model,
                                           workRoot + "/" + model, true));
            ft::pointModelFolders({workRoot + "/" + model}, quint16(sim->CommandPort()));
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    void TearDown() override
    {
        if (sim)
            sim->Stop();
        qputenv("HOME", oldHome);
    }

    QTemporaryDir home;
    QByteArray oldHome;
    std::unique_ptr<e4sim::E4Sim> sim;
    const QString root = home.path() + "/tool", workRoot = root + "/sensorConfig/work_dir";
    const QString serialFolder = workRoot + "/PF0000146";
};

// Two sessions: the first finds no correction files and takes the sensor's exact image, and the
// calibration module makes gain and defect templates in it from the sensor's dark and flat frames;
// an import of a gain of another sensor's size is refused and leaves them byte-equal, an import of
// a right gain that corrects otherwise replaces the made one; the second session switches the
// correction on with them, and its image is the formula's on the sensor's raw frames.
TEST_F(RealChainTest, SessionWithoutFilesMakesTemplatesThatCorrectTheNextSession)
{
    namespace tf = templatefiles;

    struct Case {
        const char *name;
        QList<int> states;
        bool corrected;
    };
    const Case cases[] = {
        {"no correction files", {9, 2}, false},
        {"templates of the first session", {11, 2}, true},
    };
    ft::Templates templates;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TarnControlMode control("1", root, 200);
        QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
        control.start();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(statesOf(spy).contains(2)); },
                                                std::chrono::milliseconds(40000)));
        EXPECT_EQ(statesOf(spy), c.states);
        EXPECT_EQ(control.reading().serial, "PF0000146");
        QFile log(serialFolder + "/Detector.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("CDetectorE4::On Connect Succeed"));

        const int images = statesOf(spy).count(3);
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(statesOf(spy).count(3) > images); },
                                                std::chrono::milliseconds(20000)));
        EXPECT_TRUE(statesOf(spy).contains(4));
        const cv::Mat image = control.reading().image;
        ASSERT_EQ(image.cols, 1300);
        ASSERT_EQ(image.rows, 1800);
        if (c.corrected) {
            const cv::Mat expected = ft::correctedExposure(sim->Geom(), ft::lastFrame(*sim), templates);
            EXPECT_EQ(cv::countNonZero(image != expected), 0);

            // An exposure while the module holds the post-offset alone (between a reload's two
            // changes) is not delivered; the next one, with the full option back, arrives corrected.
            TobrinAccess *core = TobrinAccess::current();
            ASSERT_EQ(tarn::setCorrectOption(*core, tarn::CorrectPostOffset, tarn::CorrectNormal), 0);
            const int before = statesOf(spy).count(3), began = statesOf(spy).count(4);
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(statesOf(spy).count(4) > began); },
                                                    std::chrono::milliseconds(20000)));
            ASSERT_EQ(tarn::setCorrectOption(*core, tarn::CorrectNormal), 0);  // once that exposure is done
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(statesOf(spy).count(3) > before); },
                                                    std::chrono::milliseconds(20000)));
            EXPECT_EQ(statesOf(spy).count(3), before + 1) << "an image corrected with the post-offset alone was delivered";
            const cv::Mat next = ft::correctedExposure(sim->Geom(), ft::lastFrame(*sim), templates);
            EXPECT_EQ(cv::countNonZero(control.reading().image != next), 0);
        } else {
            size_t wrong = 0;
            for (int i = 0; i < image.cols * image.rows; ++i)
                wrong += image.ptr<uint16_t>()[i] != e4sim::Pixel(1, 1, uint32_t(i));
            EXPECT_EQ(wrong, 0u);
            ft::makeTemplates(TobrinAccess::current(), *sim, [&] { return ft::templateFrames(serialFolder); });
            ASSERT_FALSE(HasFatalFailure());
            const QString correction = serialFolder + "/Correct/Default";
            std::string why;
            ASSERT_TRUE(ft::loadTemplates(correction, sim->Geom(), templates, why)) << why;
            EXPECT_EQ(ft::markedPixels(templates), ft::fieldDefects(sim->Geom()));

            const QString gainName = "gain_1300x1800.gn", defectName = "defect_1300x1800.dft";
            const auto bytesOf = [](const QString &path) {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            const QByteArray madeGain = bytesOf(correction + "/" + gainName);
            const QByteArray madeDefect = bytesOf(correction + "/" + defectName);
            const auto offer = [&](const QString &folder, const QByteArray &gain) {
                QDir().mkpath(folder);
                for (const auto &[name, bytes] : {std::pair<QString, QByteArray>{gainName, gain}, {defectName, madeDefect}}) {
                    QFile file(folder + "/" + name);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write(bytes);
                }
            };
            offer(home.path() + "/other", tf::faulty(tf::Kind::Gain, tf::Fault::OtherSize, 1300, 1800));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(control.importCorrectionFile(home.path() + "/other"));
            EXPECT_EQ(statesOf(spy).last(), 12);
            EXPECT_EQ(bytesOf(correction + "/" + gainName), madeGain);
            EXPECT_EQ(bytesOf(correction + "/" + defectName), madeDefect);

            // A right gain that corrects otherwise: it replaces the made one, and the next session
            // corrects with it.
            fpd::CGainTemplateFile file(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
            ASSERT_EQ(file.LoadFromFile(fpd::StringToWString((correction + "/" + gainName).toStdString())), 0);
            auto *plane = reinterpret_cast<uint16_t *>(file.blocks[0].data);
            for (std::size_t i = 0; i < templates.gain.size(); ++i)
                plane[i] = templates.gain[i] = uint16_t(templates.gain[i] + (templates.gain[i] - ft::Base) / 8);
            ASSERT_EQ(file.SaveToFile(fpd::StringToWString((home.path() + "/right.gn").toStdString()), false), 0);
            offer(home.path() + "/right", bytesOf(home.path() + "/right.gn"));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(control.importCorrectionFile(home.path() + "/right"));
            EXPECT_EQ(statesOf(spy).last(), 13);
            EXPECT_EQ(bytesOf(correction + "/" + gainName), bytesOf(home.path() + "/right.gn"));
        }
        control.stop(true);
    }
}

// The X-ray source settings written while the sensor's exposures come: the sensor takes them
// (each write with the sensor's self-initialisation takes seconds) and reads the new mode back.
TEST_F(RealChainTest, TriggerSettingsAreWrittenWhileExposuresCome)
{
    TarnControlMode control("1", root, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    control.start();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(statesOf(spy).contains(2)); },
                                            std::chrono::milliseconds(40000)));
    ASSERT_EQ(sim->Control("every 1000"), "ok");
    spy.clear();
    EXPECT_TRUE(control.setTriggerModel(7, 3));
    // Written behind the caller: 8, not 7, among the exposures' own states, which go on after it.
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return statesOf(spy).contains(8) || statesOf(spy).contains(7); }, std::chrono::milliseconds(60000)));
    const QList<int> states = statesOf(spy);
    EXPECT_TRUE(states.contains(8)) << control.settingFailure().toStdString();
    EXPECT_FALSE(states.contains(7));
    EXPECT_TRUE(states.mid(0, states.indexOf(8)).contains(4)) << "no exposure came during the write";
    EXPECT_EQ(control.reading().triggerMode, 7);
    control.stop(true);
}

// The same settings while the sensor never stops exposing (each frame's transfer outlasts the
// period): the caller is not held, and the two writes end at their one bound with 7 and the reason;
// the sensor keeps its trigger mode.
TEST_F(RealChainTest, TriggerSettingsTheExposuresHoldOffEndAtTheirBoundWithTheReason)
{
    const int boundMs = ft::setImageWait({workRoot + "/Vexor0001X", workRoot + "/Vexor0002X"},
                                         int(quillon::testing::scaled(std::chrono::milliseconds(6000)).count()));
    TarnControlMode control("1", root, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    control.start();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(statesOf(spy).contains(2)); },
                                            std::chrono::milliseconds(40000)));
    const int mode = control.reading().triggerMode;
    ASSERT_EQ(sim->Control("throttle 8000000"), "ok");
    ASSERT_EQ(sim->Control("every 150"), "ok");
    // the exposures have begun
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(statesOf(spy).count(4) >= 2); },
                                            std::chrono::milliseconds(20000)));
    spy.clear();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(control.setTriggerModel(7, 3));
    // Held, the caller would be back only at the writes' bound.
    EXPECT_LT(timer.elapsed(), boundMs / 2);
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return statesOf(spy).contains(8) || statesOf(spy).contains(7); }, std::chrono::milliseconds(90000)));
    EXPECT_GE(timer.elapsed(), boundMs - 1000);
    EXPECT_LT(timer.elapsed(), boundMs + quillon::testing::scaled(std::chrono::seconds(10)).count());
    EXPECT_EQ(statesOf(spy).count(7), 1);
    EXPECT_FALSE(statesOf(spy).contains(8));
    EXPECT_EQ(control.settingFailure().toStdString(), "the sensor is exposing continuously; the setting was not written");
    EXPECT_EQ(control.reading().triggerMode, mode);
    ASSERT_EQ(sim->Control("every 0"), "ok");
    control.stop(true);
}

}  // namespace
