// The exported class over the real chain: the SDK core loads the panel driver, its connection
// library and the calibration module named by the shipped model work folders, and a simulated
// E4 panel presents a Vexor sensor on loopback.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <cmath>

#include "ObjectStoreServer.h"
#include "Tarn.h"
#include "TarnControlModeDLL.h"
#include "TarnFixture.h"
#include "TobrinAccess.h"
#include "ZipWriter.h"
#include "brixImage.h"
#include "e4sim/E4Sim.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "quillon/testing/TestSupport.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

constexpr int CmdForceSingle = 1006, CmdGainInit = 3002, CmdGainSelect = 3004, CmdGainGeneration = 3006,
              CmdDefectInit = 3007, CmdDefectSelect = 3009, CmdDefectGeneration = 3010, CmdFinishGeneration = 3015;
constexpr int AttrGainTotalFrames = 5030, AttrDefectTotalFrames = 5032;
constexpr int CorrectPostOffset = 0x20000;
// The calibration's base level, its clipping level (the module's default) and the doses of the
// flat fields, for the templates and for the image; the settings keep the template flows short:
// two flat frames for the gain, a lower dose and two frames of the highest for the defects.
constexpr int Base = 100;
constexpr int ClipLevel = 13000;
constexpr int FlatDose = 20000, ImageDose = 8000;
const char *const ShortFlows = "[offset]\nCfg_Base=100\n[gain]\nCfg_MaxGainFramesInPoint=2\n"
                               "[defect]\nCfg_DoseCount=2\nCfg_FramesOfHighestDose=2\n";

// The 16-bit gain rule of the module: x rounded down, 0 up to 0.5, 65535 from 65534.5.
uint16_t gainRounded(double x)
{
    if (x <= 0.5)
        return 0;
    if (x >= 65534.5)
        return 65535;
    return static_cast<uint16_t>(x);
}

// The module's offset, gain and defect corrections written out on the sensor's raw pixels: the
// dark frame read after the exposure subtracted with the base added, the flat-field gain to the
// template's level, every defective pixel (each with eight good neighbours) the rounded-up mean of
// its neighbours, and the clipping.
cv::Mat correctedByFormula(const cv::Mat &light, const cv::Mat &dark, const uint16_t *gain, int level,
                           const uint8_t *defects)
{
    cv::Mat out(light.size(), CV_16UC1);
    const int n = light.cols * light.rows;
    for (int i = 0; i < n; ++i) {
        const int offset = std::clamp(int(light.ptr<uint16_t>()[i]) - dark.ptr<uint16_t>()[i] + Base, 0, 65535);
        const int g = gain[i];
        out.ptr<uint16_t>()[i] =
            g == Base ? uint16_t(Base) : gainRounded(double(offset - Base) * double(level - Base) / double(g - Base) + Base);
    }
    const cv::Mat beforeDefects = out.clone();
    for (int y = 1; y + 1 < out.rows; ++y)
        for (int x = 1; x + 1 < out.cols; ++x) {
            if (!defects[y * out.cols + x])
                continue;
            uint32_t sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dy || dx)
                        sum += beforeDefects.at<uint16_t>(y + dy, x + dx);
            out.at<uint16_t>(y, x) = uint16_t((sum + 7) / 8);
        }
    cv::min(out, ClipLevel, out);
    return out;
}

cv::Mat fieldFrame(const e4sim::Geometry &g, uint32_t frame, uint32_t dose)
{
    cv::Mat m(int(g.height), int(g.width), CV_16UC1);
    for (uint32_t i = 0; i < g.width * g.height; ++i)
        m.ptr<uint16_t>()[i] = e4sim::FieldPixel(1, frame, i, g.width, g.height, dose);
    return m;
}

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
        qunsetenv("QUILLON_NET_BROADCAST");
        TarnFixture::TearDown();
    }

    // A panel of the product with the serial; the model's folders (work and template) name its
    // command port, and the device search reaches its UDP port.
    void plug(int product, const std::string &serial, const QString &model, int exposeEveryMs = 0)
    {
        std::string error;
        sim = e4sim::StartSensor(product, serial, exposeEveryMs, error);
        ASSERT_TRUE(sim) << error;
        for (const QString &folder : {modelFolder(model), root() + "/sensorConfig/work_dirCopy/" + model}) {
            setIni(folder + "/config.ini", "Connection/Cfg_RemotePort", QString::number(sim->CommandPort()));
            setIni(folder + "/config.ini", "System/Cfg_LogLevel", "0");
        }
    }

    // The panel plugged, the model key set and the search started.
    void startWith(int product, const std::string &serial, const QString &model, const QString &key,
                   int exposeEveryMs = 0)
    {
        plug(product, serial, model, exposeEveryMs);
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
    int countOf(int code) const
    {
        int n = 0;
        for (const QList<QVariant> &args : *spy)
            n += args.at(0).toInt() == code;
        return n;
    }

    // One exposure the host asks for inside a template flow; its corrected frame reaches the library.
    void exposeInFlow(TobrinAccess *access)
    {
        const int images = countOf(3);
        ASSERT_EQ(access->invokeAndWait(CmdForceSingle, 15000), 0);
        ASSERT_TRUE(waitUntil([&] { return countOf(3) > images; }, 20s))
            << readFile(sensorFolder() + "/PF0000146/Detector.log").right(6000).toStdString();
    }

    // The gain and then the defect template made by the calibration module in its flows from the
    // field-mode sensor's frames: flat frames at one dose, then frames at rising doses.
    void makeTemplates()
    {
        TobrinAccess *access = Tarn::instance()->access();
        ASSERT_EQ(sim->Control("dose " + std::to_string(FlatDose)), "ok");
        ASSERT_EQ(Tarn::instance()->setCorrectOption(CorrectPostOffset), 0);
        ASSERT_EQ(access->invokeAndWait(CmdGainInit, 15000), 0);
        const int gainFrames = access->getAttrInt(AttrGainTotalFrames);
        ASSERT_EQ(gainFrames, 2);
        for (int i = 0; i < gainFrames; ++i) {
            exposeInFlow(access);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(access->invokeAndWait(CmdGainSelect, 2, 0, i, 15000), 0);
        }
        ASSERT_EQ(access->invokeAndWait(CmdGainGeneration, 60000), 0);
        ASSERT_EQ(access->invokeAndWait(CmdFinishGeneration, 15000), 0);

        ASSERT_EQ(access->invokeAndWait(CmdDefectInit, 15000), 0);
        const int defectFrames = access->getAttrInt(AttrDefectTotalFrames);
        ASSERT_EQ(defectFrames, 3);
        for (int i = 0; i < defectFrames; ++i) {
            ASSERT_EQ(sim->Control("dose " + std::to_string(i == 0 ? FlatDose / 2 : FlatDose)), "ok");
            exposeInFlow(access);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(access->invokeAndWait(CmdDefectSelect, 1, i, 0, 15000), 0);
        }
        ASSERT_EQ(access->invokeAndWait(CmdDefectGeneration, 120000), 0);
        ASSERT_EQ(access->invokeAndWait(CmdFinishGeneration, 15000), 0);
    }

    std::unique_ptr<e4sim::E4Sim> sim;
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

// The templates the calibration module makes from the sensor's dark and flat frames, served as the
// sensor's correction package or imported from a folder: the next exposure arrives corrected by
// them, pixel for pixel the offset, gain and defect formula on the sensor's raw frames.
TEST_F(RealChainTest, TemplatesMadeFromTheSensorsFramesCorrectItsImages)
{
    const QString serialFolder = sensorFolder() + "/PF0000146";
    const QString correction = serialFolder + "/Correct/Default";
    const QString gainName = "gain_1300x1800.gn", defectName = "defect_1300x1800.dft";
    for (const QString &folder : {modelFolder("Vexor0002X"), root() + "/sensorConfig/work_dirCopy/Vexor0002X"})
        writeFile(folder + "/calib.ini", ShortFlows);
    startWith(146, "PF0000146", "Vexor0002X", "2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return sawCode(2); }, 60s));
    makeTemplates();
    ASSERT_FALSE(HasFatalFailure()) << readFile(serialFolder + "/calibration.log").right(3000).toStdString();

    // The defect template marks the sensor's defective pixels.
    fpd::CDefectTemplateFile defects;
    ASSERT_EQ(defects.LoadDefect(fpd::StringToWString((correction + "/" + defectName).toStdString()), false), 0);
    ASSERT_FALSE(defects.blocks.empty());
    const e4sim::Geometry &g = sim->Geom();
    const uint8_t *map = defects.blocks[0].data;
    std::vector<uint32_t> marked;
    for (uint32_t i = 0; i < g.width * g.height; ++i)
        if (map[i])
            marked.push_back(i);
    std::vector<uint32_t> wanted;
    for (uint32_t i = 0; i < g.width * g.height; ++i)
        if (e4sim::FieldDeadPixel(i, g.width, g.height) || e4sim::FieldHotPixel(i, g.width, g.height))
            wanted.push_back(i);
    EXPECT_EQ(marked, wanted);

    fpd::CGainTemplateFile gain;
    ASSERT_EQ(gain.LoadFromFile(fpd::StringToWString((correction + "/" + gainName).toStdString())), 0);
    ASSERT_FALSE(gain.blocks.empty());
    ASSERT_GE(gain.blocks[0].length, g.width * g.height * 2);
    const int level = gain.GetU16(424);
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

        const int images = countOf(3);
        ASSERT_EQ(sim->Control("dose " + std::to_string(ImageDose)), "ok");
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(waitUntil([&] { return countOf(3) > images; }, 20s));
        // The exposure and the dark frame read out after it.
        const std::string status = sim->Control("status");
        const uint32_t frame = uint32_t(std::stoul(status.substr(status.find("frame=") + 6)));
        const cv::Mat expected = correctedByFormula(fieldFrame(g, frame, ImageDose),
                                                    fieldFrame(g, frame, 0),
                                                    reinterpret_cast<const uint16_t *>(gain.blocks[0].data), level, map);
        // The gain made the flat field flat: the image holds the level scaled by the doses, give or
        // take the noise, except in the corners the library masks.
        EXPECT_NEAR(expected.at<uint16_t>(g.height / 2, g.width / 2), (level - Base) * ImageDose / FlatDose + Base, 16);
        const cv::Mat image = control->getTarnData().normImage;
        // The library's two steps (the second masks the first's corners).
        const cv::Mat wantedImage = brix_NormSensorImg(expected);
        int imageLevel = 0;
        brix_InitSensorImg(wantedImage, imageLevel);
        ASSERT_EQ(image.size(), wantedImage.size());
        EXPECT_EQ(cv::countNonZero(image != wantedImage), 0);
        control.reset();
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

}  // namespace
