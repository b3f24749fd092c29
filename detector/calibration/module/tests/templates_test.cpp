// Offset and gain templates written into a work folder, prepared and applied to pushed frames.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestProducts.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "morvane/Lanes.h"
#include "morvane/TemplateNames.h"
#include "portable/DataFile.h"
#include "portable/Geometry.h"
#include "portable/TemplatePath.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

// Runs the calibration object on small frames whose corrected values can be worked out by hand.
// Each test sets host attributes, writes calib.ini and the templates into a temporary folder, then
// calls Init, PrepareCorrection and PushImage in that order, and checks the frames collected by
// the host and the text of calibration.log. Most frames are uniform, so one number describes the
// whole expected image. The tests read the results directly after a push, without waiting. The
// last test also counts the threads of the process, which makes it depend on /proc.
constexpr int kW = 40, kH = 30;

// GoogleTest makes a new fixture for each test, so overridden attributes, collected frames and the
// folder are not carried from one test to the next. Within a test they do persist, which is why
// tests that loop over cases clear host.finished themselves.
class TemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        host.Override(322, 1);  // the module's own gain templates, not the factory ones
        host.Override(5066, 0);  // no host clipping value: calib.ini's pre-clipping value holds
        work = fs::temp_directory_path() / fs::unique_path("morvane-templates-%%%%-%%%%");
        fs::create_directories(work / "Correct" / "Default");
        std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_Base=100\n";
    }
    // The object goes first, so that it does not outlive the folder it was started with. The error
    // code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        object.reset();
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    // Replaces any earlier object, so calling it again after rewriting calib.ini starts afresh.
    // The || turns the two results into 0 or 1: 0 means that both calls succeeded, 1 does not tell
    // which one failed or with what code, and SetSize is skipped when Init fails.
    int Init(int width = kW, int height = kH, int fullWidth = kW, int fullHeight = kH) {
        object.reset(new morvane::CDynamicCalibration);
        const std::u16string dir = fpd::StringToWString(work.string());
        return object->Init(&host, fullWidth, fullHeight, fullWidth, fullHeight, dir.c_str(), u"", 0) ||
               object->SetSize(fullWidth, fullHeight, 0, 0, width, height);
    }
    morvane::NamingContext Naming(int width, int height) const {
        morvane::NamingContext c;
        c.folder = (work / "Correct" / "Default").string() + "/";
        c.width = c.fullWidth = width;
        c.height = c.fullHeight = height;
        return c;
    }
    // The file is named for the image size unless asked otherwise.
    void WriteOffset(const std::vector<uint16_t> &pixels, int width = kW, int height = kH, uint8_t tft = 0,
                     bool nameForImage = false) {
        fpd::CCommonTemplateFile file(u"offset");
        // A failed ASSERT leaves only this helper; the test is marked as failed but its body goes
        // on. The macro also needs a function returning void, which is why the writers return
        // nothing.
        ASSERT_EQ(file.SetImage(width, height, pixels.data(), static_cast<uint32_t>(pixels.size() * 2)), 0);
        file.header[416] = tft;
        // With nameForImage the file is found under the name for kW x kH although its content has
        // another size, so a test reaches the size check and not the missing-file case.
        ASSERT_EQ(file.SaveToFile(morvane::OffsetTemplatePath(nameForImage ? Naming(kW, kH) : Naming(width, height),
                                                            morvane::OffsetChoice{}), true), 0);
    }
    // A one-frame gain template where the factory-gain applier of the prepared object looks.
    void WriteFactoryGain(uint16_t value, uint16_t target) {
        namespace portable = fpd::portable;
        // Needs an object that Init has already set up, because the path and the header are
        // derived from that object's own engine parameters.
        const morvane::FpdParams *f = object->EngineFpdParams();
        const morvane::SizeParams *s = object->EngineSizeParams();
        ASSERT_TRUE(f && s);
        portable::ImageSizeMode mode;
        mode.Init(*s, true, true, true);
        portable::InnerCacheParams cache;
        cache.Init(*f, mode, false, 0);
        std::string path;
        // The descriptor holds a pointer to path, and Compose delivers the file name through it,
        // so path has to outlive the descriptor.
        portable::TemplateDescriptor d(&path, 2, cache.levels.empty() ? 0 : cache.levels[0], 0);
        portable::TemplatePathOfGain().Compose(d, *f, mode);
        fs::create_directories(fs::path(path).parent_path());
        portable::DataFileWithHeaderBySdkTemplate file;
        ASSERT_TRUE(file.Create(portable::kFileGain));
        file.SetWordField(static_cast<uint16_t>(f->ints[morvane::FpdParams::kProductNo]), 1);
        file.SetWordField(kW, 3);
        file.SetWordField(kH, 4);
        file.SetWordField(1, 7);
        file.SetByteField(0, 8);
        file.SetTargetField(target, 1, 0);
        const std::vector<uint16_t> plane(kW * kH, value);
        uint8_t *data = nullptr;
        // Block sizes are in bytes: 40 * 30 pixels of two bytes make 2400.
        ASSERT_TRUE(file.ResizeBlock(plane.size() * 2, &data, 0, true));
        ASSERT_TRUE(file.WriteBlock(plane.data(), plane.size() * 2, 0, 0));
        ASSERT_TRUE(file.SaveAs(path, false));
    }
    void WriteGain(uint16_t value, uint16_t target, uint16_t count = 1, uint8_t tft = 0) {
        fpd::CGainTemplateFile file;
        // The file is created and filled with at least one frame, and the requested count is set
        // only afterwards. A count of 0 thus gives a file with a complete plane whose header
        // claims no frames.
        file.SetGainImageCount(std::max<uint16_t>(count, 1));
        ASSERT_EQ(file.Create(kW, kH, 0), 0);
        const std::vector<uint16_t> plane(kW * kH, value);
        ASSERT_EQ(file.WriteImage(0, plane.data(), static_cast<uint32_t>(plane.size() * 2)), 0);
        file.SetU16(422, 5000);
        file.SetU16(424, target);
        file.SetGainImageCount(count);
        file.header[417] = tft;
        ASSERT_EQ(file.SaveToFile(morvane::GainTemplatePath(Naming(kW, kH)), true), 0);
    }
    // Returns the whole log so far, from all objects started in this folder. Tests that need the
    // lines of one round delete the file between rounds.
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The length goes over in bytes, twice the number of pixels. The info is zeroed apart from the
    // type, so capture time and ghost fields are 0.
    void Push(const std::vector<uint16_t> &frame) {
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    // Declared after host and so destroyed before it, since the object is given a pointer to host
    // in Init.
    std::unique_ptr<morvane::CDynamicCalibration> object;
};

// With the pedestal of 100 the offset step gives 1000 - 200 + 100 = 900. The gain step works above
// the pedestal: (900 - 100) * (3000 - 100) / (1100 - 100) + 100 = 2420. Other tests reuse these
// numbers.
TEST_F(TemplatesTest, OffsetAndGainInOnePassGiveTheWorkedExample) {
    WriteOffset(std::vector<uint16_t>(kW * kH, 200));
    WriteGain(1100, 3000);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0);
    Push(std::vector<uint16_t>(kW * kH, 1000));
    ASSERT_EQ(host.finished.size(), 1u);
    const auto &f = host.finished[0];
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.pixels, std::vector<uint16_t>(kW * kH, 2420));
    EXPECT_EQ(f.info.actualCorrection, 0x50000u);
    EXPECT_NE(Log().find("Applied offset+gain calibration."), std::string::npos);
}

// The template runs from 100 to 149 and the frame lies 500 above it at each pixel, so a uniform
// 500 + 100 = 600 comes out only if each pixel meets its own offset.
TEST_F(TemplatesTest, OffsetAloneSubtractsAndKeepsThePedestal) {
    std::vector<uint16_t> offset(kW * kH);
    for (int i = 0; i < kW * kH; ++i) offset[i] = static_cast<uint16_t>(100 + i % 50);
    WriteOffset(offset);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x10000, 0, false), 0);
    std::vector<uint16_t> frame(kW * kH);
    for (int i = 0; i < kW * kH; ++i) frame[i] = static_cast<uint16_t>(offset[i] + 500);
    Push(frame);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 600));
    EXPECT_EQ(host.finished[0].info.actualCorrection, 0x10000u);
}

// The offset y * 100 + x differs at each position, as x stays below 64. The frame is the window's
// offset plus 7, giving 7 + 100 = 107. A template read one column off would shift the result by 1,
// one row off by 100.
TEST_F(TemplatesTest, SubWindowTakesItsRowsFromAFullFrameOffset) {
    const int fullW = 64, fullH = 48, left = 8, top = 5;
    std::vector<uint16_t> offset(fullW * fullH);
    for (int y = 0; y < fullH; ++y)
        for (int x = 0; x < fullW; ++x) offset[y * fullW + x] = static_cast<uint16_t>(y * 100 + x);
    WriteOffset(offset, fullW, fullH);
    // Init sets the window to the full frame; the SetSize after it narrows it to 40 x 30 at (8,
    // 5), before the template is prepared.
    ASSERT_EQ(Init(fullW, fullH, fullW, fullH), 0);
    ASSERT_EQ(object->SetSize(fullW, fullH, left, top, kW, kH), 0);
    ASSERT_EQ(object->PrepareCorrection(0x10000, 0, false), 0);
    std::vector<uint16_t> frame(kW * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) frame[r * kW + c] = static_cast<uint16_t>(offset[(top + r) * fullW + left + c] + 7);
    Push(frame);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 107));
}

// Code 14 stands for a template that is not there, 15 for one that is found but refused. The
// number after the comma in the log line tells the step: 1 for offset, 2 for gain. The same object
// is used throughout, so the last call also shows that failed preparations leave it usable.
TEST_F(TemplatesTest, MissingOrInvalidTemplatesAreReportedWithTheirStep) {
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(object->PrepareCorrection(0x10000, 0, false), 14);
    EXPECT_NE(Log().find("Failed to prepare correction 0x00010000(#0,1)...14"), std::string::npos);

    WriteOffset(std::vector<uint16_t>(kW * kH, 200), kW, kH, 3);  // another TFT group
    EXPECT_EQ(object->PrepareCorrection(0x10000, 0, false), 15);
    WriteOffset(std::vector<uint16_t>((kW + 1) * kH, 200), kW + 1, kH, 0, true);  // neither size
    EXPECT_EQ(object->PrepareCorrection(0x10000, 0, false), 15);

    // A valid offset replaces the refused one, so the failures below come from the gain step.
    WriteOffset(std::vector<uint16_t>(kW * kH, 200));
    EXPECT_EQ(object->PrepareCorrection(0x40000, 0, false), 14);
    EXPECT_NE(Log().find("Failed to prepare correction 0x00040000(#0,2)...14"), std::string::npos);
    WriteGain(1100, 3000, 0);
    EXPECT_EQ(object->PrepareCorrection(0x40000, 0, false), 15);
    WriteGain(1100, 3000, 1, 2);
    EXPECT_EQ(object->PrepareCorrection(0x40000, 0, false), 15);
    // Differs from the two refused files only in frame count and TFT byte, which pins their
    // refusal to those fields.
    WriteGain(1100, 3000);
    EXPECT_EQ(object->PrepareCorrection(0x40000, 0, false), 0);
}

// The raw 900 has to come back untouched. An offset template still in use would give 900 - 200 +
// 100 = 800.
TEST_F(TemplatesTest, OptionZeroReleasesTheTemplates) {
    WriteOffset(std::vector<uint16_t>(kW * kH, 200));
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x10000, 0, false), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    const std::vector<uint16_t> frame(kW * kH, 900);
    Push(frame);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_EQ(host.finished[0].pixels, frame);
    EXPECT_EQ(host.finished[0].info.actualCorrection, 0u);
}

TEST_F(TemplatesTest, GainAloneWhenOffsetWithGainIsOff) {
    // The setting off, or the factory templates on (the host does not define attribute 322):
    // then the factory-gain applier reads its own template.
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory);
        host.finished.clear();
        std::ofstream((work / "calib.ini").string())
            << "[offset]\nCfg_Base=100\n" << (factory ? "" : "[else]\nCfg_EnableDoOffsetWithGain=0\n");
        if (factory) {
            // Nothing puts attribute 322 back within the test, so the factory round has to come
            // second.
            host.Forget(322);
            host.Override(1003, kW);  // the engine's geometry comes from the detector's size
            host.Override(1004, kH);
        }
        WriteOffset(std::vector<uint16_t>(kW * kH, 200));
        WriteGain(1100, 3000);
        ASSERT_EQ(Init(), 0);
        if (factory) {
            // Without the factory template the gain step fails.
            EXPECT_EQ(object->PrepareCorrection(0x50000, 0, false), 14);
            WriteFactoryGain(1100, 3000);
        }
        ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0);
        Push(std::vector<uint16_t>(kW * kH, 1000));
        ASSERT_EQ(host.finished.size(), 1u);
        // Two separate steps must reach the same 2420 as the combined pass; only the log tells the
        // two ways apart.
        EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 2420));
        EXPECT_EQ(host.finished[0].info.actualCorrection, 0x50000u);
        const std::string log = Log();
        EXPECT_NE(log.find("Applied offset calibration."), std::string::npos);
        EXPECT_NE(log.find("Applied gain calibration."), std::string::npos);
        EXPECT_EQ(log.find("offset+gain"), std::string::npos);
        object.reset();
        // The next round must not find this round's lines. The object is released before its log
        // is deleted.
        fs::remove(work / "calibration.log");
    }
}

// A pre-exposure frame of exposure mode 2 skips saturation marking and the defect stage but
// still gets the clipping after the gain.
TEST_F(TemplatesTest, PreExposureFrameSkipsToTheClipping) {
    // The post value 1500 lies below the pre value 2000, so the final clip leaves it alone and the
    // two stay distinguishable. A plain pixel reaches 2420 and is clipped to 2000. The saturated
    // pixel gets 1500 when marked, and 2000 when only the clip applies, as in the pre-exposure
    // frame.
    std::ofstream((work / "calib.ini").string())
        << "[offset]\nCfg_Base=100\n[clipping]\nCfg_ClippingMethod=1\nCfg_ClippingPreValue=2000\n"
           "Cfg_ClippingPostValue=1500\n";
    host.Override(2050, 2);
    WriteOffset(std::vector<uint16_t>(kW * kH, 200));
    WriteGain(1100, 3000);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0);
    struct Case {
        int32_t type;
        uint16_t plain, saturated;
    };
    for (const Case &c : {Case{fpd::kFrameLight, 2000, 1500}, Case{fpd::kFramePreExposure, 2000, 2000}}) {
        SCOPED_TRACE(c.type);
        host.finished.clear();
        std::vector<uint16_t> frame(kW * kH, 1000);
        frame[5] = 65535;
        fpd::FrameInfo info{};
        info.imageType = c.type;
        object->PushImage(frame.data(), kW * kH * 2, &info);
        ASSERT_EQ(host.finished.size(), 1u);
        EXPECT_EQ(host.finished[0].pixels[0], c.plain);
        EXPECT_EQ(host.finished[0].pixels[5], c.saturated);
    }
    EXPECT_NE(Log().find("Now frame of pre-exposure."), std::string::npos);
}

// The ghost frame is prepared with the factory gain in place of the gain tables; with the
// same gain both give the same corrected frame.
TEST_F(TemplatesTest, GhostWithFactoryGainMatchesTheGainTables) {
    // Light minus dark is 800 at each pixel, inside the bright patch and outside it. Without the
    // ghost stage the corrected frame would be flat, so the difference checked at the end can come
    // only from that stage.
    std::vector<uint16_t> dark(kW * kH, 300), light(kW * kH);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x) dark[static_cast<std::size_t>(y * kW + x)] = 900;  // the afterimage
    for (std::size_t i = 0; i < light.size(); ++i) light[i] = static_cast<uint16_t>(dark[i] + 800);
    std::vector<std::vector<uint16_t>> results;
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory);
        host.finished.clear();
        std::ofstream((work / "calib.ini").string())
            << "[offset]\nCfg_Base=100\n[ghost]\nCfg_EnableGhost=1\nCfg_GhostIntervalTime=5\n";
        if (factory) {
            // The host keeps these changes, so the round with the gain tables has to run first.
            host.Forget(322);
            host.Override(1003, kW);
            host.Override(1004, kH);
        }
        WriteOffset(std::vector<uint16_t>(kW * kH, 200));
        WriteGain(1100, 3000);
        ASSERT_EQ(Init(), 0);
        host.Override(5022, 0x160000);
        if (factory) {
            EXPECT_EQ(object->PrepareCorrection(0x60000, 0, false), 14);
            WriteFactoryGain(1100, 3000);
        }
        ASSERT_EQ(object->PrepareCorrection(0x60000, 0, false), 0);
        // Two exposures 4000 ms apart, inside the ghost interval of 5. Each is a light frame
        // followed by its dark frame and yields one result; the second one is kept for the
        // comparison.
        for (uint32_t capture : {100000u, 104000u}) {
            fpd::FrameInfo info{};
            info.imageType = fpd::kFrameLight;
            info.captureTime = capture;
            object->PushImage(light.data(), kW * kH * 2, &info);
            info.imageType = fpd::kFrameDarkAfter;
            object->PushImage(dark.data(), kW * kH * 2, &info);
        }
        ASSERT_EQ(host.finished.size(), 2u);
        EXPECT_NE(Log().find("Applied Vandrel calibration."), std::string::npos);
        results.push_back(host.finished.back().pixels);
        object.reset();
        fs::remove(work / "calibration.log");
    }
    EXPECT_EQ(results[0], results[1]);
    // The afterimage's area comes out darker than the rest.
    EXPECT_LT(results[1][15 * kW + 20], results[1][5 * kW + 5]);
}

// The offset template of 999 is there to be ignored: using it would give 1000 - 999 + 100 = 101.
// The expected 800 is 1000 - 300 + 100, from the pushed dark frame.
TEST_F(TemplatesTest, PairedFlowSubtractsTheDarkFrameThatCameBefore) {
    host.Override(2001, 38);
    host.Override(2019, 3);
    host.Override(2032, 1);
    WriteOffset(std::vector<uint16_t>(kW * kH, 999));
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x10000, 0, false), 0);
    auto push = [&](int type, uint16_t value) {
        const std::vector<uint16_t> frame(kW * kH, value);
        fpd::FrameInfo info{};
        info.imageType = type;
        object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    };
    // A light frame before any dark frame is refused.
    push(fpd::kFrameLight, 1000);
    // The refused frame is still reported, with ok false, so it takes index 0 and the corrected
    // frame later has index 1.
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_FALSE(host.finished[0].ok);
    EXPECT_NE(Log().find("Failed to push image...No dark frame."), std::string::npos);
    // A dark frame yields nothing; the light frame after it is corrected with it.
    push(fpd::kFrameDarkBefore, 300);
    EXPECT_EQ(host.finished.size(), 1u);
    push(fpd::kFrameLight, 1000);
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_TRUE(host.finished[1].ok);
    EXPECT_EQ(host.finished[1].pixels, std::vector<uint16_t>(kW * kH, 800));
    EXPECT_EQ(host.finished[1].info.actualCorrection, 0x10000u);
}

// No template is written and PrepareCorrection is not called: the frame is stored all the same,
// and the host must receive nothing.
TEST_F(TemplatesTest, GhostDarkFramesAreKeptNotHandedBack) {
    ASSERT_EQ(Init(), 0);
    const std::vector<uint16_t> frame(kW * kH, 1000);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameGhostDark;
    object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    EXPECT_TRUE(host.finished.empty());
    EXPECT_NE(Log().find("Push image...Saved ghost dark frame."), std::string::npos);
}

// Pixel 5 is saturated in the raw frame. Its gained value, (65535 - 200) * 2.9 + 100, is far
// beyond 16 bits and ends at 65535 unless marking or clipping lowers it. Plain pixels reach 2420,
// so the pre value 2000 clips them and 9000 does not.
TEST_F(TemplatesTest, GainedFramesAreClippedAndSaturatedPixelsMarked) {
    struct Case {
        const char *ini;
        uint16_t expectedPlain, expectedSaturated;
    } cases[] = {
        // Clipping to the pre-offset value after gain.
        {"[clipping]\nCfg_ClippingPreValue=2000\nCfg_ClippingPostValue=1500\n", 2000, 2000},
        // Method 1: pixels saturated in the raw frame take the post value, then the clip.
        {"[clipping]\nCfg_ClippingMethod=1\nCfg_ClippingPreValue=9000\nCfg_ClippingPostValue=1500\n", 2420, 1500},
        // Clipping off.
        {"[clipping]\nCfg_EnableClipping=0\nCfg_ClippingPreValue=2000\n", 2420, 65535},
    };
    host.Override(1006, 16);
    WriteOffset(std::vector<uint16_t>(kW * kH, 200));
    WriteGain(1100, 3000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_Base=100\n" << c.ini;
        host.finished.clear();
        ASSERT_EQ(Init(), 0);
        ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0);
        std::vector<uint16_t> frame(kW * kH, 1000);
        frame[5] = 65535;
        Push(frame);
        ASSERT_EQ(host.finished.size(), 1u);
        const auto &p = host.finished[0].pixels;
        EXPECT_EQ(p[0], c.expectedPlain);
        // The last pixel is checked as well as the first, so a stage that stops short of the end
        // of the frame is noticed.
        EXPECT_EQ(p[kW * kH - 1], c.expectedPlain);
        EXPECT_EQ(p[5], c.expectedSaturated);
    }
}

}  // namespace

namespace {

// The threads of the process now. A sanitizer starts a thread of its own with the process's first
// one: a thread made and ended first keeps it out of a difference.
int ProcessThreads() {
    // A static local is initialised once, on the first call, so the extra thread is started and
    // joined before the first count is taken.
    static const bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
    int n = 0;
    // Linux lists one entry per thread here, the calling thread included. A default-constructed
    // iterator marks the end.
    for (fs::directory_iterator it("/proc/self/task"), end; it != end; ++it) ++n;
    return n;
}

}  // namespace

// Every lane key of [parellel] far beyond the machine (here four processors): the lanes of all
// stages of a correction, the module's own and the factory-gain applier's, keep together to the
// processors, and the line of each key says the number used, once per start of the object.
TEST_F(TemplatesTest, LaneKeysFarBeyondTheMachineKeepEveryStageToTheProcessors) {
    // The processor count source is set for more than this test's object, so the guard below takes
    // it back however the test ends, including the early return of a failed ASSERT.
    morvane::SetProcessorCountSource([] { return 4; });
    struct Restore {
        ~Restore() { morvane::SetProcessorCountSource(nullptr); }
    } restore;
    const char *const keys[] = {"Offset", "Gain", "OffsetAndGain", "Ghost", "Clipping"};
    {
        // The inner block closes the stream, so the whole file is written before Init.
        std::ofstream ini((work / "calib.ini").string());
        ini << "[offset]\nCfg_Base=100\n[else]\nCfg_EnableDoOffsetWithGain=0\n[parellel]\n";
        for (const char *k : keys) ini << "Cfg_ParellelLanesOf" << k << "=1000000000\n";
    }
    host.Forget(322);  // the factory templates: the gain goes through the factory-gain applier
    host.Override(1003, kW);
    host.Override(1004, kH);
    WriteOffset(std::vector<uint16_t>(kW * kH, 200));
    WriteGain(1100, 3000);
    // Counted before Init, so that threads started by the object from then on show up in the
    // difference.
    const int before = ProcessThreads();
    ASSERT_EQ(Init(), 0);
    WriteFactoryGain(1100, 3000);
    // Offset alone gives 1000 - 200 + 100 = 900; the second option adds the gain step and gives
    // 2420. Preparing twice also shows that the key lines are not logged again.
    for (uint32_t option : {0x10000u, 0x50000u}) {
        SCOPED_TRACE(option);
        host.finished.clear();
        ASSERT_EQ(object->PrepareCorrection(option, 0, false), 0);
        Push(std::vector<uint16_t>(kW * kH, 1000));
        ASSERT_EQ(host.finished.size(), 1u);
        EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, option == 0x10000u ? 900 : 2420));
    }
    EXPECT_NE(Log().find("Applied gain calibration."), std::string::npos);
    // Checked while the object is still alive. Four threads for each of the five keys would make
    // 20, so the limit holds only if the stages share them.
    EXPECT_LE(ProcessThreads() - before, 4);
    const std::string log = Log();
    for (const char *k : keys) {
        const std::string line = std::string("Key Cfg_ParellelLanesOf") + k + " is 1000000000, ";
        size_t n = 0;
        // Steps from match to match, moving on by one character, to count how often the line
        // occurs.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << k;
        EXPECT_NE(log.find(line + "out of -2147483648 ... 4: 4 is used."), std::string::npos) << k;
    }
}
