// The exported class over the real chain: the SDK core loads the panel driver, its connection
// library and the calibration module named by the shipped model work folders, and a simulated
// E4 panel presents a Vexor sensor on loopback.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <thread>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "FieldTemplates.h"
#include "ObjectStoreServer.h"
#include "TarnControlModeDLL.h"
#include "TarnFixture.h"
#include "CorrectionTemplates.h"
#include "TemplateFiles.h"
#include "Tarn.h"
#include "TarnSession.h"
#include "TobrinAccess.h"
#include "ZipWriter.h"
#include "LoopGap.h"

#include "brixImage.h"
#include "gainCalibration.h"
#include "ui_gainCalibration.h"
#include "e4sim/E4Sim.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "quillon/testing/TestSupport.h"
#include <QApplication>

namespace {

// The calling thread's time since `from`, in ms, less its time on a run queue: what a loaded
// machine adds to a call that neither works nor waits long.
qint64 ownMsSince(const LoopGap::Clocks &from)
{
    const LoopGap::Clocks now = LoopGap::ThreadClocks::now();
    return ((now.wallNs - from.wallNs) - (now.queuedNs - from.queuedNs)) / 1000000;
}

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

class RealChainTest : public TarnFixture
{
protected:
    void SetUp() override
    {
        TarnFixture::SetUp();
        qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
    }
    void TearDown() override
    {
        control.reset();
        if (sim)
            sim->Stop();
        panel.reset();
        qunsetenv("QUILLON_NET_BROADCAST");
        TarnFixture::TearDown();
    }

    // A panel of the product with the serial in the trigger mode; the model's folders (work and
    // template) name its command port (and the settings of driverIni), and the device search
    // reaches its UDP port.
    void plug(int product, const std::string &serial, const QString &model, int exposeEveryMs = 0,
              int triggerMode = 1)
    {
        std::string error;
        sim = e4sim::StartSensor(product, serial, exposeEveryMs, error, triggerMode);
        ASSERT_TRUE(sim) << error;
        for (const QString &folder : {modelFolder(model), root() + "/sensorConfig/work_dirCopy/" + model}) {
            setIni(folder + "/config.ini", "Connection/Cfg_RemotePort", QString::number(sim->CommandPort()));
            setIni(folder + "/config.ini", "System/Cfg_LogLevel", "0");
            for (const auto &[key, value] : driverIni)
                setIni(folder + "/config.ini", key, value);
        }
    }

    // The e4sim program as the panel, in the trigger mode that finds its exposures itself; the rest
    // as startWith.
    void startProgram(const std::string &serial, const QString &model, const QString &key)
    {
        std::string error;
        panel = e4sim::E4SimProcess::Start(E4SIM_PROGRAM, 146, serial, 1, error, {"--trigger", "6"});
        ASSERT_TRUE(panel) << error;
        qputenv("QUILLON_NET_BROADCAST", QByteArray("127.0.0.1:") + QByteArray::number(panel->UdpPort()));
        for (const QString &folder : {modelFolder(model), root() + "/sensorConfig/work_dirCopy/" + model}) {
            setIni(folder + "/config.ini", "Connection/Cfg_RemotePort", QString::number(panel->CommandPort()));
            setIni(folder + "/config.ini", "System/Cfg_LogLevel", "0");
            for (const auto &[k, value] : driverIni)
                setIni(folder + "/config.ini", k, value);
        }
        setIni(sensorFolder() + "/text.ini", "Setting/plut", key);
        make();
        control->start(1);
    }

    // The panel plugged, the model key set and the search started.
    void startWith(int product, const std::string &serial, const QString &model, const QString &key,
                   int exposeEveryMs = 0, int triggerMode = 1)
    {
        plug(product, serial, model, exposeEveryMs, triggerMode);
        ASSERT_FALSE(HasFatalFailure());
        setIni(sensorFolder() + "/text.ini", "Setting/plut", key);
        make();
        control->start(1);
    }
    void make()
    {
        control = std::make_unique<TarnControlModeDLL>("logo", root(), 50);
        spy = std::make_unique<QSignalSpy>(control.get(), &TarnControlModeDLL::sig_TarnState);
    }
    bool sawCode(int code) const { return countOf(code) > 0; }
    // Sensor 146 with short flows, connected, its templates made by the flow: loaded into
    // `templates` and copied to root()/made for an import.
    void connectWithMadeTemplates(fieldtemplates::Templates &templates)
    {
        namespace ft = fieldtemplates;
        for (const QString &folder : {modelFolder("Vexor0002X"), root() + "/sensorConfig/work_dirCopy/Vexor0002X"})
            writeFile(folder + "/calib.ini", ft::ShortFlows);
        startWith(146, "PF0000146", "Vexor0002X", "2");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, std::chrono::seconds(60)));
        ft::makeTemplates(TobrinAccess::current(), *sim, [&] { return countOf(3); });
        ASSERT_FALSE(HasFatalFailure());
        std::string why;
        ASSERT_TRUE(ft::loadTemplates(madeCorrection(), sim->Geom(), templates, why)) << why;
        const QString made = root() + "/made";
        QDir().mkpath(made);
        for (const char *name : {"gain_1300x1800.gn", "defect_1300x1800.dft"})
            ASSERT_TRUE(QFile::copy(madeCorrection() + "/" + name, made + "/" + name));
    }
    QString madeCorrection() const { return sensorFolder() + "/PF0000146/Correct/Default"; }
    // The last image is the sensor's last exposure corrected by the templates, after the
    // library's two steps (the second masks the first's corners).
    void expectCorrected(const e4sim::Geometry &g, const fieldtemplates::Templates &templates)
    {
        const cv::Mat wanted = brix_NormSensorImg(fieldtemplates::correctedExposure(g, fieldtemplates::lastFrame(*sim), templates));
        int level = 0;
        brix_InitSensorImg(wanted, level);
        const cv::Mat image = control->getTarnData().normImage;
        ASSERT_EQ(image.size(), wanted.size());
        EXPECT_EQ(cv::countNonZero(image != wanted), 0);
    }
    int countOf(int code) const
    {
        int n = 0;
        for (const QList<QVariant> &args : *spy)
            n += args.at(0).toInt() == code;
        return n;
    }

    std::map<QString, QString> driverIni;
    std::unique_ptr<e4sim::E4Sim> sim;
    std::unique_ptr<e4sim::E4SimProcess> panel;
    std::unique_ptr<TarnControlModeDLL> control;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(RealChainTest, VexorSensorConnectsAndItsExposureArrivesPixelExact)
{
    struct Case {
        int product;
        const char *serial;
        const char *model;
        const char *key;
        int width, height;
        int exposeEveryMs;  // 0: one exposure asked on the control line
    };
    const Case cases[] = {
        {146, "PF0000146", "Vexor0002X", "2", 1300, 1800, 4000},
        {111, "PE0000111", "Vexor0001X", "1", 1000, 1500, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial);
        startWith(c.product, c.serial, c.model, c.key, c.exposeEveryMs);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
        EXPECT_EQ(control->getTarnData().serial, c.serial);
        // The sensor's own work folder was made from the template and holds the driver's log.
        const QString serialFolder = sensorFolder() + "/" + c.serial;
        EXPECT_EQ(iniValue(serialFolder + "/config.ini", "System/Cfg_DetectorImp"), "PanelDriver");
        EXPECT_TRUE(readFile(serialFolder + "/Detector.log").contains("CDetectorE4::On Connect Succeed"));

        if (c.exposeEveryMs == 0) {
            ASSERT_EQ(sim->Control("aed"), "ok");
        }
        ASSERT_TRUE(waitUntil([&] { return sawCode(3); }, 20s));
        EXPECT_TRUE(sawCode(4));  // the sensor started the acquisition by itself
        const TarnData data = control->getTarnData();
        ASSERT_EQ(data.normImage.cols, c.width);
        ASSERT_EQ(data.normImage.rows, c.height);
        cv::Mat raw(c.height, c.width, CV_16UC1);
        for (int i = 0; i < c.width * c.height; ++i)
            raw.ptr<uint16_t>()[i] = e4sim::Pixel(1, 1, uint32_t(i));
        // The library's two steps on the generator's pixels (the second masks the first's corners).
        const cv::Mat expected = brix_NormSensorImg(raw);
        int level = 0;
        brix_InitSensorImg(expected, level);
        EXPECT_EQ(cv::norm(data.normImage, expected, cv::NORM_INF), 0.0);

        control->stop(true);
        control.reset();
        sim->Stop();
    }
}

// A folder that refuses new files while it lives: immutable for root, read-only for anyone else.
struct UnwritableFolder {
    explicit UnwritableFolder(const QString &folder) : path(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            available = ::chmod(path.constData(), 0555) == 0;
            return;
        }
        available = setImmutable(true);
    }
    ~UnwritableFolder()
    {
        if (::geteuid() != 0)
            ::chmod(path.constData(), 0755);
        else
            setImmutable(false);
    }
    bool setImmutable(bool on)
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    QByteArray path;
    bool available = false;
};

// The templates the calibration module makes from the sensor's dark and flat frames, served as the
// sensor's correction package or imported from a folder: the next exposure arrives corrected by
// them, pixel for pixel the offset, gain and defect formula on the sensor's raw frames. Before the
// gain template is made, the dialog's Generate meets a correction folder that may not be written
// and a full disk: its result box and calibration.log say so. An import of a template of another
// sensor's size is refused and the next exposure is corrected as before; a right template that
// differs is imported, loaded and corrects the next one. The same templates spoiled in place (a
// gain of zeros, a defect map marking every pixel) are not loaded at the next connection, though
// the driver would set its last option again: 10, and the next exposure arrives uncorrected, not
// blank. On that corrected road (post-offset, gain
// and defect) a spoiled exposure, in the trigger mode the program sets, is reported lost once (cut
// off as the connection's first or a later exposure) or arrives (behind stray data packets), and
// the next two exposures arrive corrected.
TEST_F(RealChainTest, TemplatesMadeFromTheSensorsFramesCorrectItsImages)
{
    namespace ft = fieldtemplates;
    driverIni["SDK/Cfg_TotalAcqTimeout"] = "2000";
    const QString correction = sensorFolder() + "/PF0000146/Correct/Default";
    const QString gainName = "gain_1300x1800.gn", defectName = "defect_1300x1800.dft";
    for (const QString &folder : {modelFolder("Vexor0002X"), root() + "/sensorConfig/work_dirCopy/Vexor0002X"})
        writeFile(folder + "/calib.ini", ft::ShortFlows);
    startWith(146, "PF0000146", "Vexor0002X", "2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
    const auto generateThroughTheDialog = [&] {
        const QString gainPath = correction + "/" + gainName;
        QDir().mkpath(correction);
        struct Fault {
            const char *name;
            QString box, log;
        };
        const std::string denied = std::strerror(::geteuid() == 0 ? EPERM : EACCES);
        const Fault faults[] = {
            {"a folder that may not be written",
             "Calibration failed\nOpen file failed, may be file not exist or file access deined (11)",
             "Failed to save gain template '" + gainPath + "': " + QString::fromStdString(denied) + "...(11)"},
            {"a full disk", "Calibration failed\nNot enough computer disk space (37)",
             "Failed to save gain template '" + gainPath + "': No space left on device...(37)"},
        };
        for (const Fault &f : faults) {
            SCOPED_TRACE(f.name);
            std::unique_ptr<UnwritableFolder> locked;
            if (f.box.endsWith("(11)")) {
                locked = std::make_unique<UnwritableFolder>(correction);
                if (!locked->available)
                    continue;
            } else {
                ASSERT_TRUE(QFile::link("/dev/full", gainPath));  // its writes fail with "no space"
            }
            control->makeGainGenerate();
            gainCalibration *dialog = control->gainDialog();
            ASSERT_NE(dialog, nullptr);
            QString result;
            QTimer answerer;
            QObject::connect(&answerer, &QTimer::timeout, [&] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == "gainCalibrationResult" && w->isVisible() && result.isEmpty()) {
                        result = w->findChild<QLabel *>("label_text")->text();
                        // The folder is sound again before the dialog's close switches the correction on.
                        locked.reset();
                        QFile::remove(gainPath);
                        QTest::mouseClick(w->findChild<QPushButton *>("pushButton_yes"), Qt::LeftButton);
                    }
                }
            });
            answerer.start(20);
            dialog->form()->pushButton_generate->click();
            EXPECT_TRUE(waitUntil([&] { return !result.isEmpty(); }, 30s));  // the generation ends behind the dialog
            EXPECT_EQ(result.toStdString(), f.box.toStdString());
            EXPECT_TRUE(readFile(sensorFolder() + "/PF0000146/calibration.log").contains(f.log.toUtf8()))
                << f.log.toStdString();
            EXPECT_EQ(control->gainDialog(), nullptr);
            ASSERT_TRUE(Tarn::instance()->waitForQueue(20000));  // the dialog's end of the procedure
        }
    };
    ft::makeTemplates(TobrinAccess::current(), *sim, [&] { return countOf(3); }, generateThroughTheDialog);
    ASSERT_FALSE(HasFatalFailure()) << readFile(sensorFolder() + "/PF0000146/Detector.log").right(4000).toStdString();

    // The defect template marks the sensor's defective pixels.
    const e4sim::Geometry &g = sim->Geom();
    ft::Templates templates;
    ft::Templates installed;  // what the correction folder holds after the cases
    std::string why;
    ASSERT_TRUE(ft::loadTemplates(correction, g, templates, why)) << why;
    EXPECT_EQ(ft::markedPixels(templates), ft::fieldDefects(g));
    installed = templates;
    const QString made = root() + "/made";
    QDir().mkpath(made);
    for (const QString &name : {gainName, defectName})
        ASSERT_TRUE(QFile::copy(correction + "/" + name, made + "/" + name));
    control.reset();

    ObjectStoreServer store(root() + "/www");
    ASSERT_TRUE(store.start(QStringList(), false));
    struct Case {
        const char *name;
        bool download;
    };
    for (const Case &c : {Case{"package", true}, Case{"import", false}}) {
        SCOPED_TRACE(c.name);
        QDir(correction).removeRecursively();
        if (c.download) {
            writeZip(root() + "/www/dir/client/59/PF0000146.zip",
                     {{gainName, readFile(made + "/" + gainName)}, {defectName, readFile(made + "/" + defectName)}});
            setIni(sensorFolder() + "/text.ini", "Setting/download", "1");
            setIni(sensorFolder() + "/text.ini", "Setting/downloadBase1", store.address());
        } else {
            setIni(sensorFolder() + "/text.ini", "Setting/download", "");
        }
        make();
        control->start(1);
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
        if (!c.download)
            control->importCorrectionFile(made);
        ASSERT_TRUE(waitUntil([&] { return sawCode(11); }, 30s));

        // The next exposure, corrected by these templates.
        const auto expectCorrectedBy = [&](const ft::Templates &t) {
            const int images = countOf(3);
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(waitUntil([&] { return countOf(3) > images; }, 20s));
            // The gain made the flat field flat: the level scaled by the doses, give or take the noise.
            if (t.gain == templates.gain) {
                const cv::Mat expected = ft::correctedExposure(g, ft::lastFrame(*sim), t);
                EXPECT_NEAR(expected.at<uint16_t>(g.height / 2, g.width / 2),
                            (t.level - ft::Base) * ft::ImageDose / ft::FlatDose + ft::Base, 16);
            }
            expectCorrected(g, t);
        };
        expectCorrectedBy(templates);
        if (!c.download) {
            qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
            // A gain of another sensor's size under the right name: refused, nothing changes.
            const QString other = root() + "/other";
            QDir().mkpath(other);
            writeFile(other + "/" + gainName,
                      templatefiles::faulty(templatefiles::Kind::Gain, templatefiles::Fault::OtherSize, 1300, 1800));
            QFile::copy(made + "/" + defectName, other + "/" + defectName);
            spy->clear();
            EXPECT_TRUE(control->importCorrectionFile(other));
            EXPECT_EQ(countOf(12), 1);
            EXPECT_EQ(control->importFailure().toStdString(), "gain_1300x1800.gn holds a 650 × 900 template");
            for (const QString &name : {gainName, defectName})
                EXPECT_EQ(readFile(correction + "/" + name), readFile(made + "/" + name));
            expectCorrectedBy(templates);

            // A right gain template that corrects otherwise: the module loads it at the import.
            ft::Templates steeper = templates;
            fpd::CGainTemplateFile file(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
            ASSERT_EQ(file.LoadFromFile(fpd::StringToWString((made + "/" + gainName).toStdString())), 0);
            auto *plane = reinterpret_cast<uint16_t *>(file.blocks[0].data);
            for (std::size_t i = 0; i < steeper.gain.size(); ++i)
                plane[i] = steeper.gain[i] = uint16_t(steeper.gain[i] + (steeper.gain[i] - ft::Base) / 8);
            const QString right = root() + "/right";
            QDir().mkpath(right);
            ASSERT_EQ(file.SaveToFile(fpd::StringToWString((right + "/" + gainName).toStdString()), false), 0);
            QFile::copy(made + "/" + defectName, right + "/" + defectName);
            spy->clear();
            EXPECT_TRUE(control->importCorrectionFile(right));
            ASSERT_TRUE(waitUntil([&] { return countOf(11) + countOf(10) > 0; }, 60s));  // loaded behind the caller
            EXPECT_EQ(countOf(11), 1);
            expectCorrectedBy(steeper);
            installed = steeper;
            qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
        }
        control.reset();
    }

    // The sensor's own templates made unusable in place: the gain's pixels zeroed (a file never
    // written) or every pixel marked in the defect map. At the connection the library tells 10, as
    // for templates the module cannot load, and the next exposure arrives as the sensor took it,
    // uncorrected: no blank picture called corrected.
    struct Unusable {
        const char *name;
        QString file;
    };
    for (const Unusable &u : {Unusable{"gain of zeros", gainName}, Unusable{"defect map marking every pixel", defectName}}) {
        SCOPED_TRACE(u.name);
        const QString path = correction + "/" + u.file;
        const QByteArray good = readFile(path);
        const std::u16string wide = fpd::StringToWString(path.toStdString());
        fpd::CCommonTemplateFile file;
        ASSERT_EQ(file.LoadFromFile(wide), 0);
        const std::size_t pixels = std::size_t(g.width) * g.height;
        if (u.file == gainName)
            std::fill(file.blocks[0].data, file.blocks[0].data + 2 * pixels, uint8_t(0));
        else
            std::fill(file.blocks[0].data, file.blocks[0].data + pixels, uint8_t(1));
        ASSERT_EQ(file.SaveToFileRaw(wide), 0);
        make();
        control->start(1);
        ASSERT_TRUE(waitUntil([&] { return sawCode(10) || sawCode(11); }, 60s));
        EXPECT_FALSE(sawCode(11));
        const int images = countOf(3);
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(waitUntil([&] { return countOf(3) > images; }, 20s));
        cv::Mat raw(int(g.height), int(g.width), CV_16UC1);
        const uint32_t frame = ft::lastFrame(*sim);
        for (uint32_t i = 0; i < g.width * g.height; ++i)
            raw.ptr<uint16_t>()[i] = e4sim::FieldPixel(1, frame, i, g.width, g.height, ft::ImageDose);
        const cv::Mat wanted = brix_NormSensorImg(raw);
        int level = 0;
        brix_InitSensorImg(wanted, level);
        const cv::Mat image = control->getTarnData().normImage;
        ASSERT_EQ(image.size(), wanted.size());
        EXPECT_EQ(cv::countNonZero(image != wanted), 0);
        control.reset();
        writeFile(path, good);
    }

    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");
    struct Spoiled {
        const char *name;
        int goodBefore;  // exposures of the connection before the spoiled one
        std::vector<std::string> faults;
        bool lost;
        const char *imageWait;  // the driver's, in ms: longer than the sensor sends a frame again
    };
    const Spoiled rows[] = {
        {"first exposure cut off", 0, {"preview 0", "fault stopdata 900"}, true, "2000"},
        {"a later exposure cut off", 1, {"preview 0", "fault stopdata 900"}, true, "2000"},
        {"stray packets before the first image", 0, {"preview 0", "fault stray 19"}, false, "15000"},
    };
    auto exposeCorrected = [&] {
        const int images = countOf(3);
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(waitUntil([&] { return countOf(3) > images; }, 20s));
        expectCorrected(g, installed);
    };
    for (const Spoiled &row : rows) {
        SCOPED_TRACE(row.name);
        setIni(sensorFolder() + "/PF0000146/config.ini", "SDK/Cfg_TotalAcqTimeout", row.imageWait);
        make();
        control->start(1);
        ASSERT_TRUE(waitUntil([&] { return sawCode(11); }, 60s));
        for (int i = 0; i < row.goodBefore; ++i) {
            exposeCorrected();
            ASSERT_FALSE(HasFatalFailure());
        }
        for (const std::string &f : row.faults)
            ASSERT_EQ(sim->Control(f), "ok");
        // The driver ends the spoiled acquisition failed, and only that one.
        const QString log = sensorFolder() + "/PF0000146/Detector.log";
        const QByteArray failed = "CDetectorE4::FireTaskFailed: Cmd_StartAcq, Err: 22";
        const int failedBefore = readFile(log).count(failed);
        spy->clear();
        if (row.lost) {
            ASSERT_EQ(sim->Control("aed"), "ok");
            // The driver's image wait (shortened here) passes from the last frame that came.
            ASSERT_TRUE(waitUntil([&] { return sawCode(15); }, 15s));
            EXPECT_FALSE(sawCode(3));
        } else {
            exposeCorrected();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_EQ(sim->Control("preview 1"), "ok");
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            exposeCorrected();
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_EQ(countOf(15), row.lost ? 1 : 0);
        EXPECT_EQ(countOf(3), row.lost ? 2 : 3);
        EXPECT_EQ(readFile(log).count(failed) - failedBefore, row.lost ? 1 : 0);
        control.reset();
    }
}

// The templates the calibration module's flows make from the sensor's frames, gains at three
// doses and a defect map: each names the sensor it was made on, the judge of the installing roads
// takes it, and each gain's pixels (the field's few dead and hot ones aside) lie within a few per
// cent of its median gain, the panel's spread of response, far inside the band the judge allows.
// Imported for another sensor of the model they are refused with both serials named and leave
// its correction folder as it was; put into its correction folder by hand, they are not loaded at
// its connection (10), and its next exposure arrives uncorrected.
TEST_F(RealChainTest, TemplatesTheFlowsMakeNameTheirSensorAndAreTakenAtEveryDose)
{
    namespace ft = fieldtemplates;
    for (const QString &folder : {modelFolder("Vexor0002X"), root() + "/sensorConfig/work_dirCopy/Vexor0002X"})
        writeFile(folder + "/calib.ini", ft::ShortFlows);
    startWith(146, "PF0000146", "Vexor0002X", "2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
    const QString correction = sensorFolder() + "/PF0000146/Correct/Default";
    const QString gainName = "gain_1300x1800.gn", defectName = "defect_1300x1800.dft";
    const TemplateJudge judge = judgeOfCorrectionFolder(correction, "PF0000146");
    EXPECT_EQ(judge.base, ft::Base);
    const e4sim::Geometry g = sim->Geom();
    const std::vector<uint32_t> defects = ft::fieldDefects(g);
    const auto madeOn = [](const fpd::CFpdFileBase &file) {
        return std::string(reinterpret_cast<const char *>(file.header + 952), strnlen(reinterpret_cast<const char *>(file.header + 952), 64));
    };
    const QString made = root() + "/made";
    double widest = 0;
    for (const int dose : {4000, 10000, 20000}) {
        SCOPED_TRACE(dose);
        ft::makeGainTemplate(TobrinAccess::current(), *sim, [&] { return countOf(3); }, dose);
        ASSERT_FALSE(HasFatalFailure());
        const QString file = correction + "/" + gainName;
        EXPECT_EQ(correctionTemplateFault(file, judge).toStdString(), "");
        fpd::CGainTemplateFile gain(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
        ASSERT_EQ(gain.LoadFromFile(fpd::StringToWString(file.toStdString())), 0);
        EXPECT_EQ(madeOn(gain), "PF0000146");
        // Each pixel's gain against the median, the field's defective pixels aside.
        const auto *plane = reinterpret_cast<const uint16_t *>(gain.blocks[0].data);
        std::vector<int> above;
        for (uint32_t i = 0; i < g.width * g.height; ++i)
            if (!std::binary_search(defects.begin(), defects.end(), i))
                above.push_back(plane[i] - ft::Base);
        std::vector<int> sorted = above;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        double spread = 0;
        for (const int a : above)
            spread = std::max(spread, std::abs(a / median - 1));
        std::printf("gain at dose %d: level %d, median gain %.0f above the base, pixels within %.2f %%\n", dose,
                    gain.GetU16(424), median, 100 * spread);
        EXPECT_LT(spread, 0.06);
        widest = std::max(widest, spread);
        QDir().mkpath(made + "/" + QString::number(dose));
        ASSERT_TRUE(QFile::copy(file, made + "/" + QString::number(dose) + "/" + gainName));
    }
    RecordProperty("widestGainSpreadPerMille", int(1000 * widest));
    ft::makeDefectTemplate(TobrinAccess::current(), *sim, [&] { return countOf(3); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(correctionTemplateFault(correction + "/" + defectName, judge).toStdString(), "");
    {
        fpd::CDefectTemplateFile defect;
        ASSERT_EQ(defect.LoadDefect(fpd::StringToWString((correction + "/" + defectName).toStdString()), false), 0);
        EXPECT_EQ(madeOn(defect), "PF0000146");
    }
    ASSERT_TRUE(QFile::copy(correction + "/" + defectName, made + "/20000/" + defectName));
    control.reset();

    // Another sensor of the model, without correction files.
    startWith(146, "PF0000147", "Vexor0002X", "2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sim->Control("dose " + std::to_string(ft::ImageDose)), "ok");
    ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
    const QString other = sensorFolder() + "/PF0000147/Correct/Default";
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    spy->clear();
    EXPECT_TRUE(control->importCorrectionFile(made + "/20000"));
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
    EXPECT_EQ(countOf(12), 1);
    EXPECT_EQ(control->importFailure().toStdString(),
              "gain_1300x1800.gn was made on the sensor PF0000146, not on the connected sensor PF0000147");
    EXPECT_FALSE(QFileInfo::exists(other + "/" + gainName));
    EXPECT_FALSE(QFileInfo::exists(other + "/" + defectName));
    control.reset();

    QDir().mkpath(other);
    for (const QString &name : {gainName, defectName})
        ASSERT_TRUE(QFile::copy(made + "/20000/" + name, other + "/" + name));
    make();
    control->start(1);
    ASSERT_TRUE(waitUntil([&] { return sawCode(10) || sawCode(11); }, 60s));
    EXPECT_FALSE(sawCode(11));
    const int images = countOf(3);
    ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(waitUntil([&] { return countOf(3) > images; }, 20s));
    cv::Mat raw(int(g.height), int(g.width), CV_16UC1);
    const uint32_t frame = ft::lastFrame(*sim);
    for (uint32_t i = 0; i < g.width * g.height; ++i)
        raw.ptr<uint16_t>()[i] = e4sim::FieldPixel(1, frame, i, g.width, g.height, ft::ImageDose);
    const cv::Mat wanted = brix_NormSensorImg(raw);
    int level = 0;
    brix_InitSensorImg(wanted, level);
    const cv::Mat image = control->getTarnData().normImage;
    ASSERT_EQ(image.size(), wanted.size());
    EXPECT_EQ(cv::countNonZero(image != wanted), 0);
}

// What a log file gained since the object was made.
class LogTail
{
public:
    explicit LogTail(const QString &path) : path_(path), from_(QFileInfo(path).size()) {}
    int count(const QByteArray &text)
    {
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly) && file.seek(from_ + added_.size()))
            added_ += file.readAll();
        return added_.count(text);
    }

private:
    QString path_;
    qint64 from_;
    QByteArray added_;
};

// An exposure at every moment of a correction reload (the import of the sensor's own templates
// again: the module lets go of the ones it holds with the post-offset alone and then reads the
// folder with the full option): its image arrives corrected by the full correction, pixel for
// pixel, or not as an image at all (15, the exposure's image did not come). One that comes between
// the two changes is corrected with the post-offset alone and is not delivered; the import tells
// 11 every time, and the next exposure arrives fully corrected.
TEST_F(RealChainTest, AnExposureDuringAReloadArrivesFullyCorrectedOrNotAtAll)
{
    namespace ft = fieldtemplates;
    ft::Templates templates;
    connectWithMadeTemplates(templates);
    ASSERT_FALSE(HasFatalFailure());
    const e4sim::Geometry g = sim->Geom();
    const QString correction = madeCorrection(), made = root() + "/made";
    control.reset();
    make();
    control->start(1);
    ASSERT_TRUE(waitUntil([&] { return sawCode(11); }, 60s));

    const QString log = sensorFolder() + "/PF0000146/Detector.log";
    const QByteArray released = "CDetectorE4::Set CorrectionOption:0x20000";
    enum class At { Running, Released, ImportAsked, Loaded };
    const struct {
        const char *name;
        At at;
        int afterMs;      // the exposure this long after its moment
        int importWaitMs; // the import's wait before it copies
    } rows[] = {
        {"running as the import begins", At::Running, 0, 0},
        {"as the old templates are let go", At::Released, 0, 0},
        {"5 ms after they are let go", At::Released, 5, 0},
        {"20 ms after", At::Released, 20, 0},
        {"100 ms after", At::Released, 100, 0},
        {"0.99 s into an import of the whole wait", At::ImportAsked, 990, 1000},
        {"1 s into it", At::ImportAsked, 1000, 1000},
        {"once the import told 11", At::Loaded, 0, 0},
    };
    int delivered = 0, refused = 0;
    const auto outcome = [&](int images, int lost) {
        EXPECT_TRUE(waitUntil([&] { return countOf(3) > images || countOf(15) > lost; }, 30s));
        EXPECT_EQ(countOf(3) - images + countOf(15) - lost, 1);
        if (countOf(3) > images) {
            ++delivered;
            expectCorrected(g, templates);
        } else {
            ++refused;
        }
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        qputenv("QUILLON_TARN_IMPORT_WAIT_MS", QByteArray::number(row.importWaitMs));
        spy->clear();
        LogTail tail(log);
        std::thread exposure;
        if (row.at == At::Running) {
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(waitUntil([&] { return sawCode(4); }, 20s));
        } else if (row.at != At::Loaded) {
            const auto asked = std::chrono::steady_clock::now();
            exposure = std::thread([&, row, asked] {
                const auto bound = std::chrono::steady_clock::now() + 60s;
                while (row.at == At::Released && tail.count(released) == 0 && std::chrono::steady_clock::now() < bound)
                    std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_until((row.at == At::Released ? std::chrono::steady_clock::now() : asked) +
                                              std::chrono::milliseconds(row.afterMs));
                EXPECT_EQ(sim->Control("aed"), "ok");
            });
        }
        const int images = countOf(3), lost = countOf(15);
        EXPECT_TRUE(control->importCorrectionFile(made));
        if (exposure.joinable())
            exposure.join();
        // The module reads the templates behind the caller.
        ASSERT_TRUE(waitUntil([&] { return countOf(11) + countOf(10) > 0; }, 60s));
        EXPECT_EQ(countOf(11), 1);
        EXPECT_EQ(countOf(10), 0);
        if (row.at == At::Loaded) {
            ASSERT_EQ(sim->Control("aed"), "ok");
        }
        outcome(images, lost);
        ASSERT_FALSE(HasFatalFailure());
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");

    // Between the two changes exactly: the exposure begins once the templates were let go, and
    // the full option is set again while it runs.
    spy->clear();
    int images = countOf(3), lost = countOf(15);
    TobrinAccess *core = TobrinAccess::current();
    ASSERT_EQ(tarn::setCorrectOption(*core, tarn::CorrectPostOffset, tarn::CorrectNormal), 0);
    ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(waitUntil([&] { return sawCode(4); }, 20s));
    EXPECT_EQ(Tarn::instance()->applyCorrection(), 0);
    ASSERT_TRUE(waitUntil([&] { return countOf(3) > images || countOf(15) > lost; }, 30s));
    EXPECT_EQ(countOf(3), images) << "an image corrected with the post-offset alone was delivered";
    EXPECT_EQ(countOf(15), lost + 1);
    images = countOf(3);
    ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(waitUntil([&] { return countOf(3) > images; }, 30s));
    expectCorrected(g, templates);
    std::printf("exposures during a reload: %d arrived fully corrected, %d were not delivered\n", delivered, refused);
    RecordProperty("deliveredFullyCorrected", delivered);
    RecordProperty("notDelivered", refused);
}

// The gain calibration as a user makes it through the dialog on a sensor that exposes by itself
// at a flat field, in the trigger mode the program sets (it detects the exposure itself: a DC
// generator, the X-ray source settings' default), and in the other one after the settings were
// saved for an AC generator while its exposures came. Every acceptable exposure is accepted, then
// Generate: the module makes the gain template and the result box says so. A free-sync sensor
// whose exposure lines the module cannot take (single gate) gets its exposures refused by the
// driver: the dialog says why and does not count them, and Generate never shows. No Accept starts
// an acquisition of its own.
TEST_F(RealChainTest, GainCalibrationThroughTheDialog)
{
    struct Case {
        const char *name;
        int trigger;                         // the sensor's trigger mode when it is plugged
        std::vector<std::string> record;     // then changed on its control line
        int savedMode, savedThreshold;       // the X-ray source settings saved (mode 0: not)
        bool made;
        // A sensor of its own: its work folder is made anew from the model's, while the library
        // may still save the last sensor's settings in that one's folder.
        const char *serial;
    };
    const Case cases[] = {
        {"detects the exposure, DC", 6, {}, 0, 0, true, "PF0000146"},
        {"settings saved for AC", 6, {}, 7, 3, true, "PF0000147"},
        {"free sync, single gate", 1, {"set dr 58 05", "set dr 148 04"}, 0, 0, false, "PF0000148"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        if (sim)
            sim->Stop();
        const QString serialFolder = sensorFolder() + "/" + c.serial;
        startWith(146, c.serial, "Vexor0002X", "2", 1000, c.trigger);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(sim->Control("dose 10000"), "ok");
        for (const std::string &line : c.record)
            ASSERT_EQ(sim->Control(line), "ok");
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
        if (c.savedMode) {
            // As the acquisition page does on saving them, while the sensor's exposures come: the
            // writes succeed and the new mode is read back.
            spy->clear();
            ASSERT_TRUE(control->setTriggerModel(c.savedMode, c.savedThreshold))
                << readFile(serialFolder + "/Detector.log").right(6000).toStdString();
            ASSERT_TRUE(waitUntil([&] { return sawCode(8) || sawCode(7); }, 60s));  // written behind the caller
            EXPECT_FALSE(sawCode(7)) << control->settingFailure().toStdString();
            EXPECT_EQ(control->getTarnData().triggerMode, c.savedMode);
        }
        spy->clear();
        control->makeGainGenerate();
        gainCalibration *dialog = control->gainDialog();
        ASSERT_NE(dialog, nullptr);
        Ui::gainCalibration *form = dialog->form();
        QTest::mouseClick(form->pushButton_Start, Qt::LeftButton);
        QStringList accepted;
        QString result;
        // The result box runs modal inside Generate's click: a timer answers it.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() == "gainCalibrationResult" && w->isVisible()) {
                    result = w->findChild<QLabel *>("label_text")->text();
                    QTest::mouseClick(w->findChild<QPushButton *>("pushButton_yes"), Qt::LeftButton);
                }
            }
        });
        answerer.start(20);
        const bool ended = waitUntil(
            [&] {
                if (!control->gainDialog())
                    return true;
                if (!form->pushButton_Accept->isHidden()) {
                    accepted << form->lineEdit_Stage->text();
                    QTest::mouseClick(form->pushButton_Accept, Qt::LeftButton);
                }
                if (!c.made && accepted.size() == 3)
                    return true;
                if (!form->pushButton_generate->isHidden()) {
                    // An exposure after the last Accept keeps the count at its total.
                    const qint64 shown = form->label_gainImage->pixmap(Qt::ReturnByValue).cacheKey();
                    EXPECT_TRUE(waitUntil([&] { return form->label_gainImage->pixmap(Qt::ReturnByValue).cacheKey() != shown; }, 20s));
                    EXPECT_EQ(form->lineEdit_Stage->text(), "5/5");
                    EXPECT_TRUE(form->pushButton_Accept->isHidden());
                    QTest::mouseClick(form->pushButton_generate, Qt::LeftButton);
                }
                return false;
            },
            120s);
        ASSERT_TRUE(ended);
        const QString log = readFile(serialFolder + "/calibration.log");
        // The Accepts took the exposures shown: none started an acquisition of its own, whose
        // answers and frame would come between the exposure and its selection.
        EXPECT_FALSE(readFile(serialFolder + "/Detector.log").contains("Cmd = Cmd_ClearAcq"));
        if (c.made) {
            EXPECT_EQ(accepted, (QStringList{"1/5", "2/5", "3/5", "4/5", "5/5"}));
            EXPECT_EQ(result.toStdString(), "Calibration successful");
            EXPECT_TRUE(QFileInfo::exists(serialFolder + "/Correct/Default/gain_1300x1800.gn")) << log.toStdString();
        } else {
            EXPECT_EQ(accepted, (QStringList{"1/5", "1/5", "1/5"}));
            // The selection's refusal comes from the sensor's thread.
            EXPECT_TRUE(waitUntil([&] { return !form->label_message->text().isEmpty(); }, 30s));
            EXPECT_EQ(form->label_message->text().toStdString(),
                      "The exposure was not taken: Image received but not in expected trigger mode or exposure "
                      "request (3004)");
            EXPECT_TRUE(form->pushButton_generate->isHidden());
            dialog->close();
            EXPECT_FALSE(QFileInfo::exists(serialFolder + "/Correct/Default/gain_1300x1800.gn"));
        }
        // No frame of the procedure reached the caller as an image.
        EXPECT_EQ(countOf(3), 0);
        EXPECT_EQ(countOf(4), 0);
    }
}

// A setting sent while the sensor keeps exposing (every 150 ms): the trigger's two writes and an
// import's reload of the templates wait for the sensor between its exposures behind the caller,
// whose event loop never stops; they end at their one bound with 7 or 10 and the reason a user
// reads, and the sensor keeps what it had. A panel that goes away during the wait ends them at
// once with the lost sensor as their reason.
TEST_F(RealChainTest, ASettingTheExposuresHoldOffEndsWithItsReasonAndNeverHoldsTheCaller)
{
    const QString heldOff = "the sensor is exposing continuously; the setting was not written";
    const QString lost = "the sensor was lost";
    enum class Setting { Trigger, Import };
    const struct {
        const char *name;
        Setting setting;
        bool panelKilled;
        QString reason;
        const char *serial;  // a sensor of its own: its work folder is made anew
    } rows[] = {
        {"trigger, exposures every 150 ms", Setting::Trigger, false, heldOff, "PF0000146"},
        {"import, exposures every 150 ms", Setting::Import, false, heldOff, "PF0000147"},
        {"trigger, panel killed during the wait", Setting::Trigger, true, lost, "PF0000148"},
        {"import, panel killed during the wait", Setting::Import, true, lost, "PF0000149"},
    };
    for (const QString &folder : {modelFolder("Vexor0002X"), root() + "/sensorConfig/work_dirCopy/Vexor0002X"})
        writeFile(folder + "/calib.ini", fieldtemplates::ShortFlows);
    const QString offered = root() + "/offered";
    templatefiles::writeTemplates(offered, 1300, 1800);
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    // A short image wait of the driver: the setting's bound follows from it.
    const int imageWaitMs = int(quillon::testing::scaled(6000ms).count());
    driverIni["SDK/Cfg_TotalAcqTimeout"] = QString::number(imageWaitMs);
    const int boundMs = imageWaitMs + tarn::ExposureWindowMs;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        control.reset();
        if (sim)
            sim->Stop();
        startWith(146, row.serial, "Vexor0002X", "2", 0, 6);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
        const TarnData before = control->getTarnData();
        const QString log = sensorFolder() + "/" + row.serial + "/Detector.log";
        // Each frame's transfer outlasts the period: the next exposure comes while the last one's
        // image is still on its way.
        ASSERT_EQ(sim->Control("throttle 8000000"), "ok");
        ASSERT_EQ(sim->Control("every 150"), "ok");
        ASSERT_TRUE(waitUntil([&] { return countOf(3) >= 2; }, 20s));
        spy->clear();
        const int ended = row.setting == Setting::Trigger ? 7 : 10;
        const auto outcome = [&] { return sawCode(7) || sawCode(8) || sawCode(10) || sawCode(11); };
        QElapsedTimer timer;
        const LoopGap::Clocks ownFrom = LoopGap::ThreadClocks::now();
        timer.start();
        if (row.setting == Setting::Trigger)
            EXPECT_TRUE(control->setTriggerModel(7, 3));
        else
            EXPECT_TRUE(control->importCorrectionFile(offered));
        // The call's own time: its work and its waits, not the time it waited for a processor.
        const qint64 returnedMs = ownMsSince(ownFrom);
        // The loop's pauses while the setting waits for the sensor, after the call.
        LoopGap gap;
        if (row.panelKilled) {
            // Killed once an exposure came after the setting was asked: the exposures hold it off.
            ASSERT_TRUE(waitUntil([&] { return sawCode(4) || outcome(); }, 20s));
            ASSERT_FALSE(outcome()) << readFile(log).right(3000).toStdString();
            sim->Stop();
        }
        ASSERT_TRUE(waitUntil(outcome, 90s));
        const qint64 endedMs = timer.elapsed();
        QCoreApplication::processEvents();  // the gap's timer notes a pause that lasts until now
        EXPECT_EQ(countOf(ended), 1);
        EXPECT_EQ(countOf(ended + 1), 0);
        const QString reason = row.setting == Setting::Trigger ? control->settingFailure() : control->correctionFailure();
        EXPECT_EQ(reason.toStdString(), row.reason.toStdString());
        // The trigger's call only queues its writes. The import's call copies the files itself,
        // which a busy disk stretches; one that waited for the sensor would take the bound.
        EXPECT_LT(returnedMs, row.setting == Setting::Trigger ? 200 : boundMs - 1000);
        EXPECT_LT(gap.longestMs(), quillon::testing::scaled(1000ms).count());
        if (row.panelKilled) {
            EXPECT_LT(endedMs, quillon::testing::scaled(30s).count());
        } else {
            // The one bound of the setting, however many commands it sends.
            EXPECT_GE(endedMs, boundMs - 1000);
            EXPECT_LT(endedMs, boundMs + quillon::testing::scaled(10s).count());
            EXPECT_EQ(control->getTarnData().triggerMode, before.triggerMode);
            EXPECT_EQ(control->getTarnData().triggerThreshold, before.triggerThreshold);
        }
        std::printf("%s: ended after %lld ms, the event loop's longest pause %lld ms, returned %lld\n", row.name, endedMs,
                    gap.longestMs(), returnedMs);
        RecordProperty(std::string(row.name) + ": longestLoopGapMs", int(gap.longestMs()));
        ASSERT_FALSE(HasFatalFailure());
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
}

// A panel that stops answering (paused) or goes away (killed) in the middle of a resend: a setting
// its exposures hold off (they come every 150 ms), and a frame whose missing packets are being asked
// again (the panel sends none of them again). Each ends at its bound with its reason, the caller's
// event loop never stops, and once a paused panel goes on, its next exposure arrives exact.
TEST_F(RealChainTest, APanelThatStopsAnsweringMidResendEndsAtItsBoundWithItsReason)
{
    const QString silent = "the sensor does not answer; the setting was not written";
    const QString lost = "the sensor was lost";
    enum class Work { Trigger, Import, Hole };
    enum class Fate { Paused, Killed };
    e4sim::Geometry g;
    ASSERT_TRUE(e4sim::ProductGeometry(146, g));
    // Stream offsets of the next image: packet p begins after the 40-byte begin header.
    const size_t length = g.bytesPerPacket + 18, endHeader = 40 + size_t(g.packets) * length;
    const auto at = [&](uint32_t p, size_t offset) { return std::to_string(40 + p * length + offset); };
    const struct {
        const char *name;
        Work work;
        Fate fate;
        std::string hole;  // OFFSET BYTES of the exposure's image
        QString reason;    // of the setting
        const char *serial;
    } rows[] = {
        {"trigger write, paused", Work::Trigger, Fate::Paused, "", silent, "PF0000146"},
        {"trigger write, killed", Work::Trigger, Fate::Killed, "", lost, "PF0000147"},
        {"import, paused", Work::Import, Fate::Paused, "", silent, "PF0000148"},
        {"import, killed", Work::Import, Fate::Killed, "", lost, "PF0000149"},
        {"a middle packet, paused", Work::Hole, Fate::Paused, at(g.packets / 2, 40) + " 1460", "", "PF0000150"},
        {"a middle packet, killed", Work::Hole, Fate::Killed, at(g.packets / 2, 40) + " 1460", "", "PF0000151"},
        {"the last packet, paused", Work::Hole, Fate::Paused, at(g.packets - 1, 200) + " 60", "", "PF0000152"},
        {"the last packet, killed", Work::Hole, Fate::Killed, at(g.packets - 1, 200) + " 60", "", "PF0000153"},
        {"the end header, paused", Work::Hole, Fate::Paused, std::to_string(endHeader) + " 40", "", "PF0000154"},
        {"the end header, killed", Work::Hole, Fate::Killed, std::to_string(endHeader) + " 40", "", "PF0000155"},
    };
    for (const QString &folder : {modelFolder("Vexor0002X"), root() + "/sensorConfig/work_dirCopy/Vexor0002X"})
        writeFile(folder + "/calib.ini", fieldtemplates::ShortFlows);
    const QString offered = root() + "/offered";
    templatefiles::writeTemplates(offered, 1300, 1800);
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    // The image wait of the driver: a frame still missing packets is given up after it. A setting
    // the exposures hold off ends at the bound that follows from it.
    constexpr int imageWaitMs = 3000;
    const int settingWaitMs = int(quillon::testing::scaled(6000ms).count());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        control.reset();
        panel.reset();
        driverIni["SDK/Cfg_TotalAcqTimeout"] = QString::number(row.work == Work::Hole ? imageWaitMs : settingWaitMs);
        startProgram(row.serial, "Vexor0002X", "2");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
        const QString log = sensorFolder() + "/" + row.serial + "/Detector.log";
        const auto resume = qScopeGuard([&] {
            if (panel)
                panel->Resume();
        });
        const auto outcome = [&] { return sawCode(7) || sawCode(8) || sawCode(10) || sawCode(11); };
        QElapsedTimer timer;
        std::optional<LoopGap> gap;
        LogTail tail(log);
        if (row.work == Work::Hole) {
            ASSERT_EQ(panel->Control("preview 0"), "ok");
            ASSERT_EQ(panel->Control("retransfer 0"), "ok");
            ASSERT_EQ(panel->Control("fault hole " + row.hole), "ok");
            spy->clear();
            timer.start();
            // The panel's control line answers once its exposure is read out: the caller's loop is
            // measured from then on.
            ASSERT_EQ(panel->Control("aed"), "ok");
            gap.emplace();
            // The host asks for the frame's missing part again.
            ASSERT_TRUE(waitUntil([&] {
                return tail.count("CDetectorE4::Ack image pack not completed") + tail.count("Image pack asked again") > 0;
            }, 20s)) << readFile(log).right(3000).toStdString();
        } else {
            // Each frame's transfer outlasts the period: the next exposure comes while the last one's
            // image is still on its way.
            ASSERT_EQ(panel->Control("throttle 8000000"), "ok");
            ASSERT_EQ(panel->Control("every 150"), "ok");
            ASSERT_TRUE(waitUntil([&] { return countOf(3) >= 2; }, 20s));
            spy->clear();
            timer.start();
            gap.emplace();
            if (row.work == Work::Trigger)
                EXPECT_TRUE(control->setTriggerModel(7, 3));
            else
                EXPECT_TRUE(control->importCorrectionFile(offered));
            // An exposure came after the setting was asked: the exposures hold it off.
            ASSERT_TRUE(waitUntil([&] { return sawCode(4) || outcome(); }, 20s));
            ASSERT_FALSE(outcome()) << readFile(log).right(3000).toStdString();
        }
        if (row.fate == Fate::Paused)
            ASSERT_TRUE(panel->Pause());
        else
            panel->Kill();
        if (row.work == Work::Hole && row.fate == Fate::Paused) {
            // The frame is given up with its reason once the image wait has passed.
            ASSERT_TRUE(waitUntil([&] { return sawCode(15); }, 60s));
            EXPECT_TRUE(waitUntil([&] { return tail.count("CDetectorE4::Incomplete image given up") > 0; }, 10s))
                << readFile(log).right(3000).toStdString();
            EXPECT_FALSE(sawCode(3));
        } else if (row.work == Work::Hole) {
            // The lost sensor is dropped, and the frame with it.
            ASSERT_TRUE(waitUntil([&] { return sawCode(1); }, 60s));
            EXPECT_TRUE(waitUntil([&] { return tail.count("CDetectorE4::Image transfer aborted since image channel is break") > 0; }, 10s))
                << readFile(log).right(3000).toStdString();
            EXPECT_FALSE(sawCode(3));
        } else {
            ASSERT_TRUE(waitUntil(outcome, 90s));
            const int ended = row.work == Work::Trigger ? 7 : 10;
            EXPECT_EQ(countOf(ended), 1);
            EXPECT_EQ(countOf(ended + 1), 0);
            const QString reason = row.work == Work::Trigger ? control->settingFailure() : control->correctionFailure();
            EXPECT_EQ(reason.toStdString(), row.reason.toStdString());
        }
        const qint64 endedMs = timer.elapsed();
        QCoreApplication::processEvents();
        EXPECT_LT(gap->longestMs(), quillon::testing::scaled(1000ms).count());
        const qint64 boundMs = row.fate == Fate::Killed      ? 0
                               : row.work == Work::Hole ? imageWaitMs
                                                        : settingWaitMs + tarn::ExposureWindowMs;
        EXPECT_LT(endedMs, boundMs + quillon::testing::scaled(10s).count());
        std::printf("%s: ended after %lld ms, the event loop's longest pause %lld ms\n", row.name, endedMs,
                    gap->longestMs());
        if (row.fate == Fate::Killed)
            continue;
        // The panel goes on: its next exposure arrives exact.
        ASSERT_TRUE(panel->Resume());
        ASSERT_EQ(panel->Control("every 0"), "ok");
        ASSERT_EQ(panel->Control("throttle 0"), "ok");
        ASSERT_EQ(panel->Control("retransfer 1"), "ok");
        ASSERT_TRUE(waitUntil([&] {
            const std::string status = panel->Control("status");
            return status.find(" exposing=0") != std::string::npos;
        }, 20s));
        if (sawCode(1)) {
            ASSERT_TRUE(waitUntil([&] { return countOf(2) > 0; }, 60s));
        }
        const std::string status = panel->Control("status");
        const uint32_t frame = uint32_t(std::stoul(status.substr(status.find("frame=") + 6))) + 1;
        cv::Mat raw(int(g.height), int(g.width), CV_16UC1);
        for (int i = 0; i < raw.cols * raw.rows; ++i)
            raw.ptr<uint16_t>()[i] = e4sim::Pixel(1, frame, uint32_t(i));
        const cv::Mat expected = brix_NormSensorImg(raw);
        int level = 0;
        brix_InitSensorImg(expected, level);
        int images = countOf(3);
        ASSERT_EQ(panel->Control("aed"), "ok");
        // Images of the exposures before it may still come first.
        EXPECT_TRUE(waitUntil([&] {
            if (countOf(3) == images)
                return false;
            images = countOf(3);
            const cv::Mat image = control->getTarnData().normImage;
            return image.size() == expected.size() && cv::norm(image, expected, cv::NORM_INF) == 0.0;
        }, 30s)) << "frame " << frame;
        ASSERT_FALSE(HasFatalFailure());
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
}

// An import while a slow exposure's image is on its way (a frame takes 2 s over the link): the
// image was corrected as the sensor stood when it was exposed and arrives as that (a sensor without
// templates: uncorrected; one with them: corrected with them, pixel for pixel), never told lost;
// the import tells 11 once it has come, and the next exposure arrives corrected by what it loaded.
TEST_F(RealChainTest, AnImportDuringASlowExposureKeepsTheImageTakenBeforeIt)
{
    namespace ft = fieldtemplates;
    ft::Templates templates;
    connectWithMadeTemplates(templates);
    ASSERT_FALSE(HasFatalFailure());
    const e4sim::Geometry g = sim->Geom();
    const QString correction = madeCorrection(), made = root() + "/made";
    // The sensor connected again without its templates.
    control.reset();
    ASSERT_TRUE(QDir(correction).removeRecursively());
    make();
    control->start(1);
    ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
    ASSERT_FALSE(control->correctionFilesPresent());

    const double frameBytes = 40.0 + double(g.packets) * (g.bytesPerPacket + 18) + 40.0;
    const QString log = sensorFolder() + "/PF0000146/Detector.log";
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    for (const bool templatesBefore : {false, true}) {
        SCOPED_TRACE(templatesBefore ? "a sensor with templates" : "a sensor without templates");
        ASSERT_EQ(sim->Control("throttle " + std::to_string(int(frameBytes * 1000 / 2000))), "ok");
        spy->clear();
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(waitUntil([&] { return sawCode(4); }, 20s));
        EXPECT_TRUE(control->importCorrectionFile(made));
        ASSERT_TRUE(waitUntil([&] { return sawCode(11) || sawCode(10); }, 60s)) << readFile(log).right(3000).toStdString();
        ASSERT_TRUE(waitUntil([&] { return sawCode(3) || sawCode(15); }, 30s));
        EXPECT_EQ(countOf(3), 1) << readFile(log).right(3000).toStdString();
        EXPECT_EQ(countOf(15), 0);
        EXPECT_EQ(countOf(11), 1);
        if (templatesBefore)
            expectCorrected(g, templates);
        ASSERT_EQ(sim->Control("throttle 0"), "ok");
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(waitUntil([&] { return countOf(3) == 2; }, 30s));
        expectCorrected(g, templates);
        ASSERT_FALSE(HasFatalFailure());
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
}

// A panel that is merely slow: its image takes seconds over the link. A trigger write asked while
// one exposure's image is on its way is written once it has come; one asked while slow exposures
// keep coming ends at its bound as held off by the exposures, never as a sensor that does not answer.
TEST_F(RealChainTest, ASlowPanelIsNeverCalledOneThatDoesNotAnswer)
{
    const struct {
        const char *name;
        int transferMs;  // of one frame over the link
        int everyMs;     // 0: one exposure
        int ended;
        QString reason;
        const char *serial;
    } rows[] = {
        {"trigger, one image of 2 s", 2000, 0, 8, "", "PF0000146"},
        {"trigger, one image of 5 s", 5000, 0, 8, "", "PF0000147"},
        {"trigger, images of 2 s every 150 ms", 2000, 150, 7,
         "the sensor is exposing continuously; the setting was not written", "PF0000148"},
        {"trigger, images of 5 s every 150 ms", 5000, 150, 7,
         "the sensor is exposing continuously; the setting was not written", "PF0000149"},
    };
    e4sim::Geometry g;
    ASSERT_TRUE(e4sim::ProductGeometry(146, g));
    const double frameBytes = 40.0 + double(g.packets) * (g.bytesPerPacket + 18) + 40.0;
    for (const QString &folder : {modelFolder("Vexor0002X"), root() + "/sensorConfig/work_dirCopy/Vexor0002X"})
        writeFile(folder + "/calib.ini", fieldtemplates::ShortFlows);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        control.reset();
        if (sim)
            sim->Stop();
        // The driver's image wait outlasts a slow image well; the bound of a setting the exposures
        // hold off follows from it (the driver's default where one image is written after it).
        const int imageWaitMs = row.everyMs ? 2 * row.transferMs + int(quillon::testing::scaled(4000ms).count()) : 30000;
        driverIni["SDK/Cfg_TotalAcqTimeout"] = QString::number(imageWaitMs);
        const int boundMs = imageWaitMs + tarn::ExposureWindowMs;
        startWith(146, row.serial, "Vexor0002X", "2", 0, 6);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
        const TarnData before = control->getTarnData();
        const QString log = sensorFolder() + "/" + row.serial + "/Detector.log";
        ASSERT_EQ(sim->Control("throttle " + std::to_string(int(frameBytes * 1000 / row.transferMs))), "ok");
        spy->clear();
        if (row.everyMs)
            ASSERT_EQ(sim->Control("every " + std::to_string(row.everyMs)), "ok");
        else
            ASSERT_EQ(sim->Control("aed"), "ok");
        // The setting is asked while an image is on its way.
        ASSERT_TRUE(waitUntil([&] { return sawCode(4); }, 20s));
        const auto outcome = [&] { return sawCode(7) || sawCode(8); };
        QElapsedTimer timer;
        LoopGap gap;
        timer.start();
        EXPECT_TRUE(control->setTriggerModel(7, 3));
        ASSERT_TRUE(waitUntil(outcome, 90s)) << readFile(log).right(3000).toStdString();
        const qint64 endedMs = timer.elapsed();
        QCoreApplication::processEvents();
        EXPECT_EQ(countOf(row.ended), 1) << readFile(log).right(3000).toStdString();
        EXPECT_EQ(control->settingFailure().toStdString(), row.reason.toStdString());
        EXPECT_LT(gap.longestMs(), quillon::testing::scaled(1000ms).count());
        if (!row.everyMs) {
            // The image came, and the setting was written after it, not held off to its bound.
            EXPECT_GE(countOf(3), 1);
            EXPECT_LT(endedMs, boundMs - 1000);
            EXPECT_EQ(control->getTarnData().triggerMode, 7);
        } else {
            EXPECT_GE(endedMs, boundMs - 1000);
            EXPECT_LT(endedMs, boundMs + quillon::testing::scaled(10s).count());
            EXPECT_EQ(control->getTarnData().triggerMode, before.triggerMode);
        }
        std::printf("%s: ended after %lld ms\n", row.name, endedMs);
        ASSERT_EQ(sim->Control("every 0"), "ok");
        ASSERT_FALSE(HasFatalFailure());
    }
}

// A sensor that goes away mid-session: the driver's report of the broken link makes the library
// drop the sensor (code 1) and search again, which finds nothing now.
TEST_F(RealChainTest, LostSensorIsDroppedAndSearchedAgain)
{
    startWith(146, "PF0000146", "Vexor0002X", "2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
    spy->clear();
    sim->Stop();
    ASSERT_TRUE(waitUntil([&] { return sawCode(1); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return sawCode(17); }, 60s));
    EXPECT_FALSE(sawCode(2));
}

// The PP model's folder names no product (the driver's product table has none of its size): the
// device search finds no sensor of it, so the caller sees "no sensor".
TEST_F(RealChainTest, ModelWithoutAProductFindsNoSensor)
{
    startWith(146, "PP0000001", "Vexor0015X", "15");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return sawCode(17); }, 60s));
    EXPECT_FALSE(sawCode(2));
    const QByteArray log = readFile(modelFolder("Vexor0015X") + "/Detector.log");
    EXPECT_TRUE(log.contains("CDetectorE4::Start find device.")) << log.toStdString();
    EXPECT_FALSE(log.contains("CDetectorE4::On Connect Succeed"));
    EXPECT_FALSE(QFileInfo::exists(sensorFolder() + "/PP0000001"));
}

// An exposure whose image breaks off (cut mid-transfer, or behind data packets of other frames) on
// a sensor that detects its exposures itself: the library reports the lost image (code 15) once
// the driver's image wait (its setting, shortened here) has passed, and the next two exposures
// arrive pixel-exact.
TEST_F(RealChainTest, LostExposureIsReportedAndTheNextTwoArrive)
{
    driverIni["SDK/Cfg_TotalAcqTimeout"] = "2000";
    struct Case {
        const char *name;
        std::vector<std::string> faults;
        const char *serial;  // a sensor of its own: its work folder is made anew
    };
    const Case cases[] = {
        {"cut off", {"preview 0", "fault stopdata 900"}, "PF0000146"},
        {"stray packets first", {"preview 0", "retransfer 0", "fault stray 19"}, "PF0000147"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(146, c.serial, "Vexor0002X", "2", 0, 6);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
        for (const std::string &f : c.faults)
            ASSERT_EQ(sim->Control(f), "ok");
        spy->clear();
        ASSERT_EQ(sim->Control("aed"), "ok");
        // Far less than the driver's default wait of 30 s.
        ASSERT_TRUE(waitUntil([&] { return sawCode(15); }, 15s));
        EXPECT_EQ(countOf(15), 1);
        EXPECT_FALSE(sawCode(3));
        for (uint32_t frame : {2u, 3u}) {
            SCOPED_TRACE(frame);
            const int before = countOf(3);
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(waitUntil([&] { return countOf(3) > before; }, 20s));
            cv::Mat raw(1800, 1300, CV_16UC1);
            for (int i = 0; i < raw.cols * raw.rows; ++i)
                raw.ptr<uint16_t>()[i] = e4sim::Pixel(1, frame, uint32_t(i));
            const cv::Mat expected = brix_NormSensorImg(raw);
            int level = 0;
            brix_InitSensorImg(expected, level);
            const cv::Mat image = control->getTarnData().normImage;
            ASSERT_EQ(image.size(), expected.size());
            EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
        }
        EXPECT_EQ(countOf(15), 1);
        control->stop(true);
        control.reset();
        sim->Stop();
    }
}

}  // namespace

