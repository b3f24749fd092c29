// The correction tool's sensor states against the simulated core, and the window's debug lines.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QProcess>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "TarnControlMode.h"
#include "TarnFolders.h"
#include "TemplateFiles.h"
#include "quillon/testing/TestSupport.h"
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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Sets or clears the immutable flag of a file or folder; false where the file system has none.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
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
        templatefiles::writeTemplates(workRoot_ + "/" + serial + "/Correct/Default", 1300, 1800);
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
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(2)); },
                                            std::chrono::milliseconds(10000)));
    EXPECT_EQ(states(spy), QList<int>({11, 2}));
    EXPECT_TRUE(control.sensorBound());
    EXPECT_TRUE(control.filesReady());
    EXPECT_FALSE(control.checking());
    EXPECT_EQ(control.reading().serial, "PF0000123");
    EXPECT_TRUE(commandLog().contains("6:1441792"));

    // Unplugged while searching is on: 1, then a new pass after the interval binds it again.
    tobrinsim_unplug();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(1)); },
                                            std::chrono::milliseconds(10000)));
    EXPECT_TRUE(control.checking());
    tobrinsim_plug("PF0000123");
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return states(spy).count(2) == 2; },
                                            std::chrono::milliseconds(10000))) << states(spy).count(2);
    EXPECT_EQ(states(spy), QList<int>({11, 2, 1, 11, 2}));
}

QStringList warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

// Installed templates that cannot correct an image are not switched on: the sensor connects with
// 10 before 2, as for templates the SDK cannot load, and the tool's log names the file and its
// fault; whole templates that can correct are switched on.
TEST_F(ControlTest, InstalledTemplatesThatCannotCorrectAreNotSwitchedOn)
{
    namespace tf = templatefiles;
    int n = 0;
    for (const tf::SetCase &row : tf::wholeOrUncorrectable()) {
        SCOPED_TRACE(row.name);
        tobrinsim_reset();
        const QString serial = QString("PF000013%1").arg(n++);
        copyDirectoryFiles(workRoot_ + "/Vexor0002X", workRoot_ + "/" + serial, true);
        giveCorrectionFiles(serial);
        if (row.faulty)
            writeFile(workRoot_ + "/" + serial + "/Correct/Default/" + tf::nameOf(row.kind, 1300, 1800),
                      tf::faulty(row.kind, row.fault, 1300, 1800));
        tobrinsim_plug(serial.toLatin1().constData());
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        {
            TarnControlMode control("1", root_, 200);
            QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
            control.start();
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(2)); },
                                                    std::chrono::milliseconds(10000)));
            EXPECT_EQ(states(spy), QList<int>({row.faulty ? 10 : 11, 2}));
            EXPECT_EQ(commandLog().contains("6:1441792"), !row.faulty);
            EXPECT_EQ((" " + commandLog() + " ").contains(" 6:0 "), row.faulty);  // every correction off
        }
        // The sensor's work ends behind the control before the next row's panel.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
        qInstallMessageHandler(previous);
        if (row.faulty) {
            EXPECT_TRUE(warnings.contains("correction of " + serial + " not switched on: " +
                                          tf::faultText(row.kind, row.fault, 1300, 1800, serial)))
                << warnings.join("\n").toStdString();
        }
    }
}

TEST_F(ControlTest, NoFilesGive9Then2AloneAndImportRuns)
{
    tobrinsim_plug("PF0000124");
    TarnControlMode control("1", root_, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    control.start();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(2)); },
                                            std::chrono::milliseconds(10000)));
    EXPECT_EQ(states(spy), QList<int>({9, 2}));
    EXPECT_FALSE(control.filesReady());
    EXPECT_TRUE(QFileInfo::exists(workRoot_ + "/PF0000124/config.ini"));
    EXPECT_FALSE(commandLog().contains("6:1441792"));

    EXPECT_TRUE(control.importCorrectionFile(home_.path() + "/empty"));
    EXPECT_EQ(states(spy).last(), 12);
    // After Disconnect a bound sensor still reports its break, and the search stays off.
    control.stop(true);
    tobrinsim_unplug();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(1)); },
                                            std::chrono::milliseconds(10000)));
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
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(14)); },
                                            std::chrono::milliseconds(10000)));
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
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(2)); },
                                            std::chrono::milliseconds(10000)));
    EXPECT_EQ(states(spy), QList<int>({11, 2}));
    EXPECT_TRUE(control.setTriggerModel(6, 4));
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return states(spy).last() == 8; },
                                            std::chrono::milliseconds(15000))) << states(spy).last();
    EXPECT_EQ(control.reading().triggerMode, 6);
    EXPECT_EQ(control.reading().triggerThreshold, 4);

    // An image: 4 and 3, and the reading holds it.
    tobrinsim_expose(9, 3000);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(4)); },
                                            std::chrono::milliseconds(15000)));
    tobrinsim_push_event(4, 1004, 0);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(3)); },
                                            std::chrono::milliseconds(15000)));
    EXPECT_EQ(control.reading().image.cols, 1300);
}

// The correction switched on at the connection and the trigger settings meet an exposure the
// sensor found itself: the driver refuses each command while the exposure lasts (its state error,
// or the last image still on its way) and ends it canceled when one comes while it runs. Each is
// sent again once the exposure is done, and its own outcome is told.
TEST_F(ControlTest, CommandsAnExposureHoldsOrCancelsAreSentAgainOnceItIsDone)
{
    // The exposure's acquisition takes the place of the command, then holds the driver.
    const std::pair<int, int> exposure[] = {
        {TOBRINSIM_CANCEL, 0}, {TOBRINSIM_REFUSE, 5}, {TOBRINSIM_REFUSE, 1040}, {TOBRINSIM_CANCEL, 0}};
    const auto meet = [&](int command) {
        for (const auto &[fault, code] : exposure)
            tobrinsim_fault_next(command, fault, code);
    };
    copyDirectoryFiles(workRoot_ + "/Vexor0002X", workRoot_ + "/PF0000128", true);
    giveCorrectionFiles("PF0000128");
    tobrinsim_plug("PF0000128");
    TarnControlMode control("1", root_, 200);
    QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
    meet(6);
    control.start();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(2)); },
                                            std::chrono::milliseconds(15000)));
    EXPECT_EQ(states(spy), QList<int>({11, 2}));
    EXPECT_EQ(commandLog().count("6:1441792"), 5);

    meet(2002);
    EXPECT_TRUE(control.setTriggerModel(7, 3));
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return states(spy).last() == 8; },
                                            std::chrono::milliseconds(30000))) << states(spy).last();
    EXPECT_EQ(control.reading().triggerMode, 7);
    EXPECT_EQ(control.reading().triggerThreshold, 3);
}

// The tool closes while the sensor's work waits on a command the core never ends (a search pass's
// connect, a trigger setting's user-ROM write): the control goes at once and the wait is given up
// with it, long before the command's own wait (5 s, 20 s); nothing more is sent for it.
TEST_F(ControlTest, ClosingDuringACommandTheCoreNeverEndsGivesItUp)
{
    const struct {
        const char *serial;
        int command;
        bool bound;  // the sensor bound (2) and a trigger setting asked before the command
    } rows[] = {{"PF0000127", 2, false}, {"PF0000128", 2002, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        copyDirectoryFiles(workRoot_ + "/Vexor0002X", workRoot_ + "/" + row.serial, true);
        giveCorrectionFiles(row.serial);
        tobrinsim_plug(row.serial);
        auto control = std::make_unique<TarnControlMode>("1", root_, 50);
        QSignalSpy spy(control.get(), &TarnControlMode::sig_TarnState);
        const QString command = QString::number(row.command);
        const auto sent = [&] { return commandLog().split(' ').count(command); };
        if (row.bound) {
            control->start();
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return states(spy).contains(2); },
                                                    std::chrono::milliseconds(15000)));
        }
        const int before = sent();
        tobrinsim_fault_command(row.command, TOBRINSIM_NEVER_END, 0);
        if (row.bound)
            EXPECT_TRUE(control->setTriggerModel(7, 3));
        else
            control->start();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return sent() > before; }, std::chrono::milliseconds(10000)));
        QElapsedTimer clock;
        clock.start();
        control.reset();
        // Half the shorter of the two commands' own waits (5 s): the close waits for neither.
        EXPECT_LT(clock.elapsed(), 2500);
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(4000));
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_EQ(sent(), before + 1) << commandLog().toStdString();
        tobrinsim_fault_command(row.command, TOBRINSIM_NORMAL, 0);
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        tobrinsim_unplug();
    }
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
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(spy.count() >= 2); }, std::chrono::milliseconds(12000)));
    tobrinsim_expose(9, 3000);
    QTest::qWait(300);
    tobrinsim_push_event(4, 1004, 0);
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return bool(window.imageWindow() && window.imageWindow()->isVisible()); },
        std::chrono::milliseconds(15000)));
    EXPECT_EQ(window.imageWindow()->windowTitle(), "ss");
    EXPECT_EQ(window.imageWindow()->pixmap(Qt::ReturnByValue).size(), QSize(1300, 1800));
}

// An import into a correction folder that cannot be written: made immutable, or a read-only bind
// mount (in a mount namespace of a child run of this test). The import ends in 12, the folder
// keeps its old file byte-equal and the backup stays empty. A leftover staging or old folder that
// cannot be removed does not stop the next import.
TEST_F(ControlTest, ImportIntoAFolderThatCannotBeWrittenGives12)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a folder's flags and mounts needs root";
    enum class Fault { Immutable, ReadOnlyMount, LeftoversThatStay };
    const bool child = qEnvironmentVariableIsSet("QUILLON_TEST_MOUNT_NAMESPACE");
    const QString serial = "PF0000126";
    const QString correction = workRoot_ + "/" + serial + "/Correct/Default";
    const QString backup = home_.path() + "/.quillon/drives/c/ProgramData/Tessaly/" + serial;
    namespace tf = templatefiles;
    const QByteArray newGain = tf::whole(tf::Kind::Gain, 1300, 1800), newDefect = tf::whole(tf::Kind::Defect, 1300, 1800);
    writeFile(home_.path() + "/stick/gain_1300x1800.gn", newGain);
    writeFile(home_.path() + "/stick/defect_1300x1800.dft", newDefect);

    std::vector<Fault> faults{Fault::ReadOnlyMount};
    if (!child)
        faults = {Fault::Immutable, Fault::LeftoversThatStay};
    for (const Fault fault : faults) {
        SCOPED_TRACE(int(fault));
        QDir(workRoot_ + "/" + serial).removeRecursively();
        QDir(backup).removeRecursively();
        copyDirectoryFiles(workRoot_ + "/Vexor0002X", workRoot_ + "/" + serial, true);
        writeFile(correction + "/gain_1300x1800.gn", "old gain");  // no defect file: files missing
        tobrinsim_reset();
        tobrinsim_plug(serial.toLatin1().constData());
        TarnControlMode control("1", root_, 200);
        QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
        control.start();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states(spy).contains(2)); },
                                                std::chrono::milliseconds(10000)));

        QStringList undo;
        if (fault == Fault::Immutable) {
            if (!setImmutable(correction, true))
                GTEST_SKIP() << "no immutable flag on this file system";
            undo << correction;
        } else if (fault == Fault::ReadOnlyMount) {
            ASSERT_EQ(::mount(QFile::encodeName(correction).constData(), QFile::encodeName(correction).constData(),
                              nullptr, MS_BIND, nullptr), 0);
            ASSERT_EQ(::mount(nullptr, QFile::encodeName(correction).constData(), nullptr,
                              MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        } else {
            for (const QString &leftover : {correction + ".old", correction + ".staging"}) {
                writeFile(leftover + "/kept.bin", "cannot be removed");
                ASSERT_TRUE(setImmutable(leftover + "/kept.bin", true));
                undo << leftover + "/kept.bin";
            }
        }
        const bool imported = fault == Fault::LeftoversThatStay;
        EXPECT_TRUE(control.importCorrectionFile(home_.path() + "/stick"));
        EXPECT_EQ(states(spy).last(), imported ? 13 : 12);
        EXPECT_EQ(readFile(correction + "/gain_1300x1800.gn"), imported ? newGain : QByteArray("old gain"));
        EXPECT_EQ(readFile(correction + "/defect_1300x1800.dft"), imported ? newDefect : QByteArray("<missing>"));
        EXPECT_EQ(readFile(backup + "/defect_1300x1800.dft"), imported ? newDefect : QByteArray("<missing>"))
            << "only what was installed is backed up";
        if (fault == Fault::ReadOnlyMount)
            ::umount(QFile::encodeName(correction).constData());
        for (const QString &path : undo)
            setImmutable(path, false);
        EXPECT_EQ(QDir(workRoot_ + "/" + serial + "/Correct").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  imported ? QStringList({"Default", "Default.old", "Default.staging"}) : QStringList{"Default"});
        control.stop(true);
    }
    if (child)
        return;
    // The read-only bind mount, in a private mount namespace of a child run of this test.
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLON_TEST_MOUNT_NAMESPACE", "1");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start("unshare", {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                          "--gtest_filter=ControlTest.ImportIntoAFolderThatCannotBeWrittenGives12"});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    if (output.contains("unshare failed"))
        GTEST_SKIP() << "no mount namespace here: " << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
