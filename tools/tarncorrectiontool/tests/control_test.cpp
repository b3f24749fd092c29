// The correction tool's sensor states against the simulated core, and the window's debug lines.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "TarnControlMode.h"
#include "TarnFolders.h"
#include "Widget.h"
#include "tobrinsim/Panel.h"

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QList<int> states(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &args : spy)
        list << args.at(0).toInt();
    return list;
}

QString commandLog()
{
    char buffer[8192] = {};
    tobrinsim_command_log(buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

QStringList debugLines;
void captureDebug(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg)
        debugLines << text;
}

class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("QUILLON_MODULE_PATH", TOBRINSIM_DIR);
        qputenv("QUILLON_OBJECTSTORE_CONFIG", (home_.path() + "/none.ini").toLocal8Bit());  // no package source
        tobrinsim_reset();
        root_ = home_.path() + "/tool";
        workRoot_ = root_ + "/sensorConfig/work_dir";
        const QString defaults = QString(TARN_DEFAULTS_DIR) + "/sensorConfig/work_dirCopy";
        QDir().mkpath(workRoot_);
        for (const char *model : {"Vexor0001X", "Vexor0002X"})
            ASSERT_TRUE(copyDirectoryFiles(defaults + "/" + model, workRoot_ + "/" + model, true));
    }
    void TearDown() override
    {
        tobrinsim_reset();
        qputenv("HOME", oldHome_);
    }
    void giveCorrectionFiles(const QString &serial)
    {
        writeFile(workRoot_ + "/" + serial + "/Correct/Default/gain_1300x1800.gn", "gain");
        writeFile(workRoot_ + "/" + serial + "/Correct/Default/defect_1300x1800.dft", "defect");
    }

    QTemporaryDir home_;
    QByteArray oldHome_;
    QString root_, workRoot_;
};

TEST_F(ControlTest, FilesReadyGive11Before2)
{
    copyDirectoryFiles(workRoot_ + "/Vexor0002X", workRoot_ + "/PF0000123", true);
    giveCorrectionFiles("PF0000123");
    tobrinsim_plug("PF0000123");
    TarnControlMode control("1", root_, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    control.start();
    QTRY_VERIFY_WITH_TIMEOUT(states(spy).contains(2), 8000);
    EXPECT_EQ(states(spy), QList<int>({11, 2}));
    EXPECT_TRUE(control.sensorBound());
    EXPECT_TRUE(control.filesReady());
    EXPECT_FALSE(control.checking());
    EXPECT_EQ(control.reading().serial, "PF0000123");
    EXPECT_TRUE(commandLog().contains("6:1441792"));

    // Unplugged while searching is on: 1, then a new pass after the interval binds it again.
    tobrinsim_unplug();
    QTRY_VERIFY_WITH_TIMEOUT(states(spy).contains(1), 4000);
    EXPECT_TRUE(control.checking());
    tobrinsim_plug("PF0000123");
    QTRY_COMPARE_WITH_TIMEOUT(states(spy).count(2), 2, 8000);
    EXPECT_EQ(states(spy), QList<int>({11, 2, 1, 11, 2}));
}

TEST_F(ControlTest, NoFilesGive9Then2AloneAndImportRuns)
{
    tobrinsim_plug("PF0000124");
    TarnControlMode control("1", root_, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    control.start();
    QTRY_VERIFY_WITH_TIMEOUT(states(spy).contains(2), 8000);
    EXPECT_EQ(states(spy), QList<int>({9, 2}));
    EXPECT_FALSE(control.filesReady());
    EXPECT_TRUE(QFileInfo::exists(workRoot_ + "/PF0000124/config.ini"));
    EXPECT_FALSE(commandLog().contains("6:1441792"));

    EXPECT_TRUE(control.importCorrectionFile(home_.path() + "/empty"));
    EXPECT_EQ(states(spy).last(), 12);
    // After Disconnect a bound sensor still reports its break, and the search stays off.
    control.stop(true);
    tobrinsim_unplug();
    QTRY_VERIFY_WITH_TIMEOUT(states(spy).contains(1), 4000);
    QTest::qWait(500);
    EXPECT_FALSE(control.checking());
    EXPECT_FALSE(control.importCorrectionFile(home_.path()));
}

TEST_F(ControlTest, UnknownFamilyIsPreparedButNotBound)
{
    writeFile(workRoot_ + "/Vexor0001X/config.ini", "[SDK]\nCfg_AllowMismatchSN=1\n[TobrinSim]\nModel=PP\n");
    tobrinsim_plug("PP0000777");
    TarnControlMode control("1", root_, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    control.start();
    QTRY_VERIFY_WITH_TIMEOUT(states(spy).contains(14), 8000);
    EXPECT_EQ(states(spy).first(), 9);  // no files for it anywhere
    EXPECT_FALSE(control.sensorBound());
    // Prepared from the other family's template.
    EXPECT_TRUE(QFileInfo::exists(workRoot_ + "/PP0000777/config.ini"));
}

TEST_F(ControlTest, TriggerBeforeConnectIsRefusedAndAfterItWritten)
{
    copyDirectoryFiles(workRoot_ + "/Vexor0002X", workRoot_ + "/PF0000125", true);
    giveCorrectionFiles("PF0000125");
    tobrinsim_plug("PF0000125");
    TarnControlMode control("1", root_, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    EXPECT_FALSE(control.setTriggerModel(6, 4));
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_FALSE(commandLog().contains("2002"));

    control.start();
    control.start();  // a second Connect changes nothing
    EXPECT_TRUE(control.running());
    QTRY_VERIFY_WITH_TIMEOUT(states(spy).contains(2), 8000);
    EXPECT_EQ(states(spy), QList<int>({11, 2}));
    EXPECT_TRUE(control.setTriggerModel(6, 4));
    EXPECT_EQ(states(spy).last(), 8);
    EXPECT_EQ(control.reading().triggerMode, 6);
    EXPECT_EQ(control.reading().triggerThreshold, 4);

    // An image: 4 and 3, and the reading holds it.
    tobrinsim_expose(9, 3000);
    QTRY_VERIFY(states(spy).contains(4));
    tobrinsim_push_event(4, 1004, 0);
    QTRY_VERIFY(states(spy).contains(3));
    EXPECT_EQ(control.reading().image.cols, 1300);
}

// The tool closes while a search pass waits on a connect the core never ends: the control goes
// at once and the pass ends behind it, within the connect's own 5 s.
TEST_F(ControlTest, ClosingDuringAConnectWaitReturnsAtOnce)
{
    tobrinsim_plug("PF0000127");
    tobrinsim_fault_command(2, TOBRINSIM_NEVER_END, 0);
    auto control = std::make_unique<TarnControlMode>("1", root_, 50);
    control->start();
    QTRY_VERIFY_WITH_TIMEOUT(commandLog().split(' ').contains("2"), 5000);
    QElapsedTimer clock;
    clock.start();
    control.reset();
    EXPECT_LT(clock.elapsed(), 200);
    tobrinsim_fault_command(2, TOBRINSIM_NORMAL, 0);
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    // The pass went on to the second template, then the sensor was let go.
    EXPECT_TRUE(commandLog().startsWith("3 2 3 3 2")) << commandLog().toStdString();
}

TEST_F(ControlTest, WindowDebugLinePerState)
{
    Widget window(root_);
    const struct {
        int state;
        QString line;
    } table[] = {{1, "SENSOR_DISCONNECT"},
                 {2, "SENSOR_CONNECT"},
                 {4, "SENSOR_Imageing"},
                 {7, "SENSOR_SetCorrectOption_Fail"},
                 {8, "SENSOR_SetCorrectOption_Success"},
                 {10, "SENSOR_CorrectFile_Load_Fail"},
                 {11, "SENSOR_CorrectFile_Load_Success"},
                 {12, "SENSOR_CorrectFile_Import_Fail"},
                 {13, "SENSOR_CorrectFile_Import_Success"},
                 {14, "SENSOR_Mistake_SN"}};
    const QtMessageHandler old = qInstallMessageHandler(captureDebug);
    for (const auto &row : table) {
        debugLines.clear();
        window.slot_TarnStateThread(row.state);
        EXPECT_EQ(debugLines, QStringList({row.line})) << row.state;
    }
    debugLines.clear();
    window.slot_TarnStateThread(9);  // import refused: no search runs
    window.on_pushButton_set_clicked();
    qInstallMessageHandler(old);
    ASSERT_EQ(debugLines.size(), 3);
    EXPECT_TRUE(debugLines[0].startsWith("SENSOR_NO_CorrectFile : "));
    EXPECT_EQ(debugLines[1], "The sensor is not connected");
    EXPECT_EQ(debugLines[2], "The sensor is not connected");
    EXPECT_EQ(window.findChild<QLabel *>("label")->text(), QString::fromUtf8("Quillon路径："));
}

TEST_F(ControlTest, EachImageReplacesThePictureOfTheImageWindow)
{
    copyDirectoryFiles(workRoot_ + "/Vexor0002X", workRoot_ + "/PF0000126", true);
    giveCorrectionFiles("PF0000126");
    tobrinsim_plug("PF0000126");
    Widget window(root_);
    QSignalSpy spy(window.controlMode(), &TarnControlMode::sig_TarnState);
    window.on_pushButton_con_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 12000);
    tobrinsim_expose(9, 3000);
    QTest::qWait(300);
    tobrinsim_push_event(4, 1004, 0);
    QTRY_VERIFY(window.imageWindow() && window.imageWindow()->isVisible());
    EXPECT_EQ(window.imageWindow()->windowTitle(), "ss");
    EXPECT_EQ(window.imageWindow()->pixmap(Qt::ReturnByValue).size(), QSize(1300, 1800));
}

}  // namespace
