/*
 * Runs the adapter against the detector library, with a simulated detector process on a port in a
 * temporary folder. The fixture writes the settings that the library reads, and the tests follow
 * the emitted states with a signal spy. They cover the link-up, a whole calibration, the import of
 * a template, also onto a full disk, and the fallbacks of the post-processing. The library keeps
 * its state for the whole process, so the detector is released after each test.
 */
#include "RQDSensor.h"
#include "RqSimProcess.h"
#include "rq/RQDetector.h"

#include <quillon/testing/TestSupport.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

namespace {

std::vector<int> states(const QSignalSpy &spy)
{
    // Each spy entry is the argument list of one emission, and the state is its only argument.
    std::vector<int> v;
    for (const auto &args : spy)
        v.push_back(args.at(0).toInt());
    return v;
}

long countState(const QSignalSpy &spy, int state)
{
    const auto v = states(spy);
    return std::count(v.begin(), v.end(), state);
}

// Waits until the spy has seen the state.
bool waitState(QSignalSpy &spy, int state, int ms = 5000)
{
    // The wait is cut into steps of 20 ms, so 5000 ms gives 250 rounds. A state recorded before
    // the call returns at once.
    for (int i = 0; i < ms / 20; ++i) {
        const auto v = states(spy);
        if (std::find(v.begin(), v.end(), state) != v.end())
            return true;
        // qWait runs the event loop, without which queued states would not reach the adapter.
        QTest::qWait(20);
    }
    return false;
}

// Gives each test its own folder tree, port folder and settings, so that no template or raw frame
// carries over.
struct Adapter : ::testing::Test {
    QTemporaryDir tmp;
    QString base;
    void SetUp() override
    {
        base = tmp.path() + "/KPSensor";
        QDir().mkpath(tmp.path() + "/ports");
        QDir().mkpath(base + "/Settings");
        // Set before any test initialises the detector, so that the ports are looked for in the
        // temporary folder.
        setenv("QUILLON_SERIAL_DIR", (tmp.path() + "/ports").toLocal8Bit().constData(), 1);
        // The 20 x 10 frame at 16 bits has to agree with the arguments given to the simulator and
        // with the size in writeTemplate.
        std::ofstream(QString(base + "/Settings/DetectorCfg.ini").toStdString())
            << "[GLOBAL_CFG]\nImagepath=" << tmp.path().toStdString() << "/images\n"
            << "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
        // Methods 1, 2 and 150 are configured and 77 is not; PostProcessingFallsBackToBlack
        // depends on both.
        std::ofstream(QString(base + "/Settings/NimbreFeature.xml").toStdString())
            << "<N><DataCorrect><BPDetect Para=\"a=1\"/><BPCorrect Para=\"b=1\"/></DataCorrect>"
               "<ProcPara><TOOTH Method=\"0\" PostProc=\"\"/></ProcPara>"
               "<PostProcAlgorithm><A Method=\"1\" Para=\"(1)\"/><B Method=\"2\" Para=\"(1)\"/><C Method=\"150\" Para=\"(1)\"/></PostProcAlgorithm></N>";
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the detector is let go
        // while its folder still exists.
        RQD_ReleaseDetector();
        unsetenv("QUILLON_SERIAL_DIR");
    }
    std::string port(int n) const { return (tmp.path() + "/ports/COM" + QString::number(n)).toStdString(); }
    // A valid template for 20 x 10 frames, written as the Nimbre stand-in writes it.
    void writeTemplate(const QString &path)
    {
        std::vector<std::int32_t> t = {0x544D424E, 20, 10, 100};
        // The resize keeps the four header words and adds 200 more, one for each pixel of 20 x 10,
        // all with the value 100. That makes 204 words, or 816 bytes.
        t.resize(4 + 200, 100);
        std::ofstream(path.toStdString(), std::ios::binary).write(reinterpret_cast<const char *>(t.data()), long(t.size() * 4));
    }
};

}  // namespace

TEST_F(Adapter, DefaultsBeforeAnything)
{
    // SetUp has already made the settings folder, so everything is removed to show that the
    // constructor makes all of it.
    QDir(base).removeRecursively();
    RQDSensor sensor(base);
    // The adapter makes its folders when they are missing.
    for (const char *sub : {"/Calibration/RawFile", "/Calibration/CorrectionFile", "/Settings"})
        EXPECT_TRUE(QDir(base + sub).exists()) << sub;
    const RQDParam p = sensor.RQDCGetParam();
    EXPECT_EQ(p.hardwareVersion, "null");
    EXPECT_TRUE(p.image.empty());
    EXPECT_FALSE(sensor.RQDCGetCalibrationState());
}

TEST_F(Adapter, LinkUpReadsVersionAndLoadsCorrection)
{
    for (bool withTemplate : {false, true}) {
        SCOPED_TRACE(withTemplate);
        // The removal gives the first round no template to load, so it must end in 105, while the
        // second ends in 103.
        QFile::remove(base + "/Calibration/CorrectionFile/cor.dat");
        RQDSensor sensor(base);
        if (withTemplate)
            writeTemplate(base + "/Calibration/CorrectionFile/cor.dat");
        // The spy is in place before the detector starts, or the link-up state could be missed.
        QSignalSpy spy(&sensor, &RQDSensor::sig_RQDCState);
        RqSimProcess sim(RQSIM_PROGRAM, port(7), {"--width", "20", "--height", "10", "--bits", "16", "--version", "1.2.3.4"});
        ASSERT_TRUE(sensor.RQDCinit());
        ASSERT_TRUE(waitState(spy, withTemplate ? 103 : 105));
        // The whole list is compared, so an extra state or another order fails too.
        EXPECT_EQ(states(spy), (std::vector<int>{1, 102, withTemplate ? 103 : 105}));
        EXPECT_TRUE(sensor.RQDCGetParam().hardwareVersion.startsWith("V1_1.2_ID1_"));
        // Ends the link, so that the next round sees a fresh link-up with its own simulator.
        RQD_ReleaseDetector();
    }
    // A link-up that cannot read the versions.
    RQDSensor sensor(base);
    QSignalSpy spy(&sensor, &RQDSensor::sig_RQDCState);
    // The slot is private and is therefore called by name. With the detector released the versions
    // cannot be read, so 104 follows and no template load is tried.
    QMetaObject::invokeMethod(&sensor, "slot_RQDCState", Q_ARG(int, 1));
    EXPECT_EQ(states(spy), (std::vector<int>{1, 104}));
}

TEST_F(Adapter, CalibrationFramesGenerationAndNormalImages)
{
    RQDSensor sensor(base);
    QSignalSpy spy(&sensor, &RQDSensor::sig_RQDCState);
    RqSimProcess sim(RQSIM_PROGRAM, port(7), {"--width", "20", "--height", "10", "--bits", "16", "--seed", "7"});
    ASSERT_TRUE(sensor.RQDCinit());
    // No template exists yet, so 105 marks the end of the link-up sequence. Waiting for it keeps
    // its states out of the later checks.
    ASSERT_TRUE(waitState(spy, 105));
    // The subfolder and the old file show that clearing takes the files and leaves folders alone.
    QDir().mkpath(base + "/Calibration/RawFile/keep");
    std::ofstream(QString(base + "/Calibration/RawFile/old.raw").toStdString()) << "x";
    sensor.RQDCMakeCorrectionFiles();
    EXPECT_TRUE(sensor.RQDCGetCalibrationState());
    EXPECT_FALSE(QFile::exists(base + "/Calibration/RawFile/old.raw"));
    EXPECT_TRUE(QDir(base + "/Calibration/RawFile/keep").exists());

    // A generation without frames fails and keeps calibration mode.
    EXPECT_FALSE(sensor.RQDCGenerateCalibrationTemplateFile());
    EXPECT_TRUE(sensor.RQDCGetCalibrationState());
    // Starts the run again, so that the count and the path are back at raw1.raw for the exposures
    // below.
    sensor.RQDCMakeCorrectionFiles();

    spy.clear();
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(sensor.RQDCExpose(1));
        // Each frame must be reported before the next exposure, because the path for raw2.raw is
        // set only when the first state is handled. The wait ends after 250 rounds of 20 ms, about
        // 5 seconds.
        for (int i = 0; i < 250 && countState(spy, 101) < n; ++i)
            QTest::qWait(20);
    }
    const auto got = states(spy);
    EXPECT_EQ(std::count(got.begin(), got.end(), 101), 2);
    // In calibration mode the image state is replaced by 101, so no 0 may come through.
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), 0);
    for (const char *f : {"raw1.raw", "raw2.raw"})
        EXPECT_EQ(QFileInfo(base + "/Calibration/RawFile/" + f).size(), 20 * 10 * 4) << f;
    const RQDParam p = sensor.RQDCGetParam();
    EXPECT_EQ(p.image.rows, 10);
    EXPECT_EQ(p.image.cols, 20);
    EXPECT_EQ(p.image.type(), CV_8UC1);

    spy.clear();
    EXPECT_TRUE(sensor.RQDCGenerateCalibrationTemplateFile());
    EXPECT_TRUE(QFile::exists(base + "/Calibration/CorrectionFile/cor.dat"));
    // Generating the template also loads it, which raises exactly one state.
    EXPECT_EQ(states(spy), (std::vector<int>{103}));
    EXPECT_FALSE(sensor.RQDCGetCalibrationState());

    // Outside calibration the corrected image raises 0 and leaves no file in the current folder;
    // its raw copy is written only where the debug switch asks, as image.raw.
    QTemporaryDir started, debug;
    const QString before = QDir::currentPath();
    // An empty current folder would show any raw copy written under a relative path.
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    for (const bool debugCopy : {false, true}) {
        SCOPED_TRACE(debugCopy);
        if (debugCopy)
            qputenv("QUILLON_DEBUG_IMAGE_DIR", debug.path().toLocal8Bit());
        // The 0 of the first round would otherwise satisfy the wait in the second.
        spy.clear();
        ASSERT_TRUE(sensor.RQDCExpose(1));
        ASSERT_TRUE(waitState(spy, 0));
        EXPECT_TRUE(QDir(started.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // QFileInfo gives size 0 for a file that does not exist, which covers the round without
        // the debug switch. With it the file holds 20 x 10 x 4 = 800 bytes.
        EXPECT_EQ(QFileInfo(debug.filePath("image.raw")).size(), debugCopy ? 20 * 10 * 4 : 0);
    }
    qunsetenv("QUILLON_DEBUG_IMAGE_DIR");
    QDir::setCurrent(before);
}

TEST_F(Adapter, ImportAcceptsDatFilesOnly)
{
    RQDSensor sensor(base);
    QDir().mkpath(tmp.path() + "/data");
    writeTemplate(tmp.path() + "/corr.DAT");
    writeTemplate(tmp.path() + "/x.dat");
    std::ofstream((tmp.path() + "/data/notes.txt").toStdString()) << "text";
    // The first two pass with the suffix in either case. The text file and the folder fail on the
    // suffix, and missing.dat has the right suffix but is no file.
    const struct { QString path; bool ok; } cases[] = {
        {tmp.path() + "/corr.DAT", true},
        {tmp.path() + "/x.dat", true},
        {tmp.path() + "/data/notes.txt", false},
        {tmp.path() + "/missing.dat", false},
        {tmp.path() + "/data", false},
    };
    for (const auto &c : cases) {
        // Each case starts without a template, so the one found afterwards can only come from that
        // import.
        QFile::remove(base + "/Calibration/CorrectionFile/cor.dat");
        QSignalSpy spy(&sensor, &RQDSensor::sig_RQDCState);
        EXPECT_EQ(sensor.RQDCCopyCalibrationTemplateFile(c.path), c.ok) << c.path.toStdString();
        EXPECT_EQ(QFile::exists(base + "/Calibration/CorrectionFile/cor.dat"), c.ok) << c.path.toStdString();
        // Not initialised: the load attempt reports 105.
        EXPECT_EQ(states(spy), c.ok ? std::vector<int>{105} : std::vector<int>{}) << c.path.toStdString();
    }
}

// A template the disk cannot take whole leaves the older one as it was; with room the new one is in.
TEST_F(Adapter, ImportOntoAFullDiskKeepsTheOlderTemplate)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    // Built before the small disk is mounted, because the constructor makes the folder that serves
    // as the mount point.
    RQDSensor sensor(base);
    const QString folder = base + "/Calibration/CorrectionFile";
    ASSERT_TRUE(mountSmallDisk(folder, 256 * 1024));
    const QString target = folder + "/cor.dat";
    writeTemplate(target);
    const QByteArray older = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // 204 words of four bytes, as writeTemplate lays them out.
    ASSERT_EQ(older.size(), 816);
    // A new template of 64 KiB, outside the small disk.
    QByteArray newer(64 * 1024, '\x11');
    {
        QFile f(tmp.path() + "/new.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(newer);
    }
    // The new template takes 64 KiB / 4096 = 16 pages, so 15 free pages are one too few. The case
    // that succeeds comes last because it replaces the older template that the others compare
    // with.
    const struct { const char *name; qint64 freePages; bool ok; } cases[] = {
        {"one page short", 64 * 1024 / 4096 - 1, false},
        {"no room", 0, false},
        {"room to spare", 40, true},
    };
    for (const auto &c : cases) {
        // The filler of the previous case has to go first, so that the free space is measured out
        // anew.
        QFile::remove(folder + "/filler");
        ASSERT_TRUE(leaveFreePages(folder + "/filler", c.freePages)) << c.name;
        EXPECT_EQ(sensor.RQDCCopyCalibrationTemplateFile(tmp.path() + "/new.dat"), c.ok) << c.name;
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(f.readAll(), c.ok ? newer : older) << c.name;
        // A third file would be a partial copy left behind by the import.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << c.name << ": only the template and the filler";
    }
}

TEST_F(Adapter, PostProcessingFallsBackToBlack)
{
    // The post-processing needs the method parameters from the settings folder but no simulator.
    ASSERT_TRUE(RQD_InitDetector((base + "/Settings").toLocal8Bit().constData()));
    auto isBlack = [](const cv::Mat &m) { return m.rows == 100 && m.cols == 100 && m.type() == CV_8UC1 && cv::countNonZero(m) == 0; };
    cv::Mat empty, f32(4, 4, CV_32FC1, cv::Scalar(1)), c3(4, 4, CV_8UC3, cv::Scalar(1)), out;
    cv::Mat u8(3, 5, CV_8UC1, cv::Scalar(9));
    // The first three are refused for their format before the library is called; the last two have
    // a good format and fail in the library.
    const struct { cv::Mat in; POSTPROCESSTYPE type; } black[] = {
        {empty, POSTPROCESS_CONTRAST}, {f32, POSTPROCESS_CONTRAST}, {c3, POSTPROCESS_SHARPEN},
        {u8, POSTPROCESSTYPE(150)},  // the library fails this method
        {u8, POSTPROCESSTYPE(77)},   // no parameters configured
    };
    for (const auto &c : black) {
        // RQDPro takes its input by non-const reference, so the const table entry needs a local
        // header.
        cv::Mat in = c.in;
        RQDSensor::RQDPro(in, out, c.type);
        EXPECT_TRUE(isBlack(out));
    }
    cv::Mat u16(4, 6, CV_16UC1);
    // The values run from 0 to 23000 in steps of 1000. Unstretched, the last pixel would give
    // 23000 >> 8 = 89, so the 255 expected below proves that the contrast method ran.
    for (int k = 0; k < 24; ++k)
        u16.at<std::uint16_t>(k / 6, k % 6) = std::uint16_t(1000 * k);
    RQDSensor::RQDPro(u16, out, POSTPROCESS_CONTRAST);
    ASSERT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(out.size(), u16.size());
    EXPECT_EQ(out.at<std::uint8_t>(0, 0), 0);
    EXPECT_EQ(out.at<std::uint8_t>(3, 5), 255);  // stretched to the 16-bit range, byte 1 read back
    cv::Mat same(2, 2, CV_8UC1, cv::Scalar(4));
    same.at<std::uint8_t>(1, 1) = 8;
    // One matrix serves as input and output, which works because RQDPro clones its input. The
    // values 4 and 8 are spread to 0 and 255.
    RQDSensor::RQDPro(same, same, POSTPROCESS_CONTRAST);
    ASSERT_EQ(same.size(), cv::Size(2, 2));
    EXPECT_EQ(same.at<std::uint8_t>(0, 0), 0);
    EXPECT_EQ(same.at<std::uint8_t>(1, 1), 255);
}
