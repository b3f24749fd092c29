/*
 * Runs the gain and defect template flows against the simulated sensor and computes the corrected
 * image to expect from their templates. Each flow sets the dose, exposes and selects frame by
 * frame, and generates at the end. loadTemplates reads the resulting files back into Templates,
 * which correctedExposure applies to raw field pixels. The flow helpers use fatal assertions,
 * which end just the function they stand in, so callers check HasFatalFailure before going on.
 */
#include "FieldTemplates.h"

#include <QFile>
#include <QSettings>
#include <algorithm>
#include <gtest/gtest.h>

#include "TarnSession.h"
#include "TobrinAccess.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "quillon/testing/TestSupport.h"

namespace fieldtemplates {

namespace {

using namespace std::chrono_literals;

constexpr int CmdForceSingle = 1006, CmdGainInit = 3002, CmdGainSelect = 3004, CmdGainGeneration = 3006,
              CmdDefectInit = 3007, CmdDefectSelect = 3009, CmdDefectGeneration = 3010, CmdSetCorrectOption = 6,
              CmdFinishGeneration = 3015;
constexpr int AttrGainTotalFrames = 5030, AttrDefectTotalFrames = 5032;
constexpr int CorrectPostOffset = 0x20000;

// The 16-bit gain rule of the module: x rounded down, 0 up to 0.5, 65535 from 65534.5.
uint16_t gainRounded(double x)
{
    if (x <= 0.5)
        return 0;
    if (x >= 65534.5)
        return 65535;
    // The cast drops the fraction: 4366.7 becomes 4366. The tests above keep out values that
    // uint16_t cannot hold, whose conversion would be undefined.
    return static_cast<uint16_t>(x);
}

cv::Mat fieldFrame(const e4sim::Geometry &g, uint32_t frame, uint32_t dose)
{
    cv::Mat m(int(g.height), int(g.width), CV_16UC1);
    for (uint32_t i = 0; i < g.width * g.height; ++i)
        m.ptr<uint16_t>()[i] = e4sim::FieldPixel(1, frame, i, g.width, g.height, dose);
    return m;
}

// One exposure the host asks for inside a template flow; its corrected frame reaches the host.
void exposeInFlow(TobrinAccess *access, const std::function<int()> &imageCount)
{
    // Counted before the command goes out, so an image that arrives before invokeAndWait returns
    // still counts as new.
    const int images = imageCount();
    ASSERT_EQ(access->invokeAndWait(CmdForceSingle, 15000), 0);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return imageCount() > images; }, 20s));
}

}  // namespace

const char *const ShortFlows = "[offset]\nCfg_Base=100\n[gain]\nCfg_MaxGainFramesInPoint=2\n"
                               "[defect]\nCfg_DoseCount=2\nCfg_FramesOfHighestDose=2\n";

void pointModelFolders(const QStringList &folders, quint16 port)
{
    for (const QString &folder : folders) {
        QSettings config(folder + "/config.ini", QSettings::IniFormat);
        config.setValue("Connection/Cfg_RemotePort", port);
        config.setValue("System/Cfg_LogLevel", 0);
        config.sync();
        QFile calib(folder + "/calib.ini");
        ASSERT_TRUE(calib.open(QIODevice::WriteOnly));
        calib.write(ShortFlows);
    }
}

int setImageWait(const QStringList &folders, int ms)
{
    // Each temporary QSettings writes its file when it is destroyed at the end of the statement.
    for (const QString &folder : folders)
        QSettings(folder + "/config.ini", QSettings::IniFormat).setValue("SDK/Cfg_TotalAcqTimeout", ms);
    return ms + tarn::ExposureWindowMs;
}

void makeGainTemplate(TobrinAccess *access, e4sim::E4Sim &sim, const std::function<int()> &imageCount, int dose,
                      const std::function<void()> &beforeGeneration)
{
    ASSERT_EQ(sim.Control("dose " + std::to_string(dose)), "ok");
    ASSERT_EQ(access->invokeAndWait(CmdSetCorrectOption, 1, CorrectPostOffset, 0, 15000), 0);
    ASSERT_EQ(access->invokeAndWait(CmdGainInit, 15000), 0);
    const int gainFrames = access->getAttrInt(AttrGainTotalFrames);
    // The 2 comes from Cfg_MaxGainFramesInPoint=2 in ShortFlows, so another number shows that
    // those settings did not take effect.
    ASSERT_EQ(gainFrames, 2);
    for (int i = 0; i < gainFrames; ++i) {
        exposeInFlow(access, imageCount);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(access->invokeAndWait(CmdGainSelect, 2, 0, i, 15000), 0);
    }
    if (beforeGeneration) {
        beforeGeneration();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    ASSERT_EQ(access->invokeAndWait(CmdGainGeneration, 60000), 0);
    ASSERT_EQ(access->invokeAndWait(CmdFinishGeneration, 15000), 0);
}

void makeTemplates(TobrinAccess *access, e4sim::E4Sim &sim, const std::function<int()> &imageCount,
                   const std::function<void()> &beforeGeneration)
{
    makeGainTemplate(access, sim, imageCount, FlatDose, beforeGeneration);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    makeDefectTemplate(access, sim, imageCount);
}

void makeDefectTemplate(TobrinAccess *access, e4sim::E4Sim &sim, const std::function<int()> &imageCount)
{
    ASSERT_EQ(access->invokeAndWait(CmdDefectInit, 15000), 0);
    const int defectFrames = access->getAttrInt(AttrDefectTotalFrames);
    // One frame at the lower of the two doses plus two at the highest makes 3: frame 0 gets 10000,
    // frames 1 and 2 get 20000.
    ASSERT_EQ(defectFrames, 3);
    for (int i = 0; i < defectFrames; ++i) {
        ASSERT_EQ(sim.Control("dose " + std::to_string(i == 0 ? FlatDose / 2 : FlatDose)), "ok");
        exposeInFlow(access, imageCount);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(access->invokeAndWait(CmdDefectSelect, 1, i, 0, 15000), 0);
    }
    ASSERT_EQ(access->invokeAndWait(CmdDefectGeneration, 120000), 0);
    ASSERT_EQ(access->invokeAndWait(CmdFinishGeneration, 15000), 0);
    // Leaves the sensor at the dose correctedExposure computes with; makeGainTemplate alone leaves
    // it at its own dose.
    ASSERT_EQ(sim.Control("dose " + std::to_string(ImageDose)), "ok");
}

bool loadTemplates(const QString &folder, const e4sim::Geometry &g, Templates &t, std::string &why)
{
    const std::string size = std::to_string(g.width) + "x" + std::to_string(g.height);
    const std::size_t n = std::size_t(g.width) * g.height;
    fpd::CGainTemplateFile gain;
    // Block lengths are in bytes, so the gain needs two for each pixel and the defect map below
    // needs one. The test for empty blocks comes before blocks[0] is read.
    if (gain.LoadFromFile(fpd::StringToWString(folder.toStdString() + "/gain_" + size + ".gn")) != 0 ||
        gain.blocks.empty() || gain.blocks[0].length < n * 2) {
        why = "no gain template of " + size;
        return false;
    }
    const uint16_t *plane = reinterpret_cast<const uint16_t *>(gain.blocks[0].data);
    // Copied, since the plane belongs to the local file object. If the defect file then fails, t
    // already holds the new gain and level.
    t.gain.assign(plane, plane + n);
    t.level = gain.GetU16(424);  // the first image's level in the per-image table
    fpd::CDefectTemplateFile defect;
    if (defect.LoadDefect(fpd::StringToWString(folder.toStdString() + "/defect_" + size + ".dft"), false) != 0 ||
        defect.blocks.empty() || defect.blocks[0].length < n) {
        why = "no defect template of " + size;
        return false;
    }
    t.defects.assign(defect.blocks[0].data, defect.blocks[0].data + n);
    return true;
}

std::vector<uint32_t> markedPixels(const Templates &t)
{
    // Indices run row by row in ascending order, as in fieldDefects, so the two lists can be
    // compared directly.
    std::vector<uint32_t> marked;
    for (std::size_t i = 0; i < t.defects.size(); ++i)
        if (t.defects[i])
            marked.push_back(uint32_t(i));
    return marked;
}

std::vector<uint32_t> fieldDefects(const e4sim::Geometry &g)
{
    std::vector<uint32_t> wanted;
    for (uint32_t i = 0; i < g.width * g.height; ++i)
        if (e4sim::FieldDeadPixel(i, g.width, g.height) || e4sim::FieldHotPixel(i, g.width, g.height))
            wanted.push_back(i);
    return wanted;
}

cv::Mat correctedExposure(const e4sim::Geometry &g, uint32_t frame, const Templates &t)
{
    const cv::Mat light = fieldFrame(g, frame, ImageDose), dark = fieldFrame(g, frame, 0);
    cv::Mat out(light.size(), CV_16UC1);
    const int n = light.cols * light.rows;
    for (int i = 0; i < n; ++i) {
        // With light 5100 and dark 300 the offset step gives 4900; a gain of 9100 and a level of
        // 8100 then give 4800 * 8000 / 9000 + 100 = 4366.7, stored as 4366. A gain equal to Base
        // would divide by zero, so that pixel becomes Base.
        const int offset = std::clamp(int(light.ptr<uint16_t>()[i]) - dark.ptr<uint16_t>()[i] + Base, 0, 65535);
        const int gain = t.gain[std::size_t(i)];
        out.ptr<uint16_t>()[i] = gain == Base ? uint16_t(Base)
                                              : gainRounded(double(offset - Base) * double(t.level - Base) /
                                                                double(gain - Base) +
                                                            Base);
    }
    // Means are taken from this copy, so a pixel replaced earlier in the scan does not feed into a
    // later one. Pixels on the outer edge lack eight neighbours and keep their gain-corrected
    // value.
    const cv::Mat beforeDefects = out.clone();
    for (int y = 1; y + 1 < out.rows; ++y)
        for (int x = 1; x + 1 < out.cols; ++x) {
            if (!t.defects[std::size_t(y) * std::size_t(out.cols) + std::size_t(x)])
                continue;
            uint32_t sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dy || dx)
                        sum += beforeDefects.at<uint16_t>(y + dy, x + dx);
            // Adding 7 rounds up: a sum of 800 gives 100, 801 gives 101.
            out.at<uint16_t>(y, x) = uint16_t((sum + 7) / 8);
        }
    // Clipped last, so the means above are formed from unclipped values.
    cv::min(out, ClipLevel, out);
    return out;
}

uint32_t lastFrame(e4sim::E4Sim &sim)
{
    const std::string status = sim.Control("status");
    const std::size_t at = status.find("frame=");
    // The 6 is the length of "frame=", and stoul stops after the digits. A status without the
    // field gives 0, just as frame number 0 does.
    return at == std::string::npos ? 0 : uint32_t(std::stoul(status.substr(at + 6)));
}

int templateFrames(const QString &workFolder)
{
    QFile log(workFolder + "/calibration.log");
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    // Counts over the whole log, so all flows logged in it add up; a log that cannot be opened
    // counts as 0.
    return int(log.readAll().count("Acquired frame of gain/defect template."));
}

}  // namespace fieldtemplates
