// The correction road without templates: preparation, the checks of a push, the finishing
// stages and the hand-back through the host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "TestProducts.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

// Pushes frames through an object set up with Init alone or also with PrepareCorrection, and reads
// the outcome from host.finished, which receives accepted and refused frames alike, told apart by
// their ok flag. WriteIni has to come before Init, which reads the settings.
class PushTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 32, kHeight = 24;

    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        work = fs::temp_directory_path() / fs::unique_path("morvane-push-%%%%-%%%%");
        fs::create_directories(work);
    }
    void TearDown() override {
        object.reset();
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    void WriteIni(const std::string &text) { std::ofstream((work / "calib.ini").string()) << text; }
    int Init() {
        object.reset(new morvane::CDynamicCalibration);
        const std::u16string dir = fpd::StringToWString(work.string());
        return object->Init(&host, kWidth, kHeight, kWidth, kHeight, dir.c_str(), u"", 0);
    }
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A negative byte count means the frame's true size, two bytes per pixel; a test passes
    // another number to make size and data disagree.
    void Push(const std::vector<uint16_t> &frame, uint8_t tftBit = 0, int bytes = -1) {
        fpd::FrameInfo info{};
        info.frameNumber = 7;
        info.imageType = fpd::kFrameLight;
        info.tftBit = tftBit;
        object->PushImage(frame.data(), bytes < 0 ? static_cast<int>(frame.size() * 2) : bytes, &info);
    }
    static std::vector<uint16_t> Ramp() {
        std::vector<uint16_t> f(kWidth * kHeight);
        // Values run from 0 to 199 and start over, so the frame has pixels on both sides of the
        // clipping limits used below, 50 and 100.
        for (int i = 0; i < kWidth * kHeight; ++i) f[i] = static_cast<uint16_t>(i % 200);
        return f;
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<morvane::CDynamicCalibration> object;
};

TEST_F(PushTest, FrameWithoutTemplatesComesBackWithItsAverages) {
    WriteIni("[else]\nCfg_EnableCalcAvgValueOfImage=1\n");
    ASSERT_EQ(Init(), 0);
    std::vector<uint16_t> frame(kWidth * kHeight, 1000);
    // 384 pixels at 3000 and 384 at 1000 average to exactly 2000.
    for (int i = 0; i < kWidth * kHeight / 2; ++i) frame[i] = 3000;  // top half brighter
    Push(frame);
    ASSERT_EQ(host.finished.size(), 1u);
    const auto &f = host.finished[0];
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.pixels, frame);
    EXPECT_EQ(f.info.frameNumber, 7u);
    EXPECT_EQ(f.info.averageValue, 2000);
    // The centre area of a small image is the whole image.
    EXPECT_EQ(f.info.centreAverage, 2000);
    EXPECT_EQ(f.info.actualCorrection, 0u);
}

TEST_F(PushTest, RefusedFramesComeBackAtOnceWithTheirLines) {
    ASSERT_EQ(Init(), 0);
    const auto frame = Ramp();
    // 1534 bytes where 32 x 24 pixels need 1536. The next push has the right size but names bit 1,
    // and without a TFT mask only bit 0 exists.
    Push(frame, 0, static_cast<int>(frame.size() * 2) - 2);
    Push(frame, 1);
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_FALSE(host.finished[0].ok);
    EXPECT_FALSE(host.finished[1].ok);
    // Null pixels or record: 20, and the host still hears of the frame, with a zeroed record.
    fpd::FrameInfo info{};
    info.frameNumber = 3;
    EXPECT_EQ(object->PushImage(nullptr, static_cast<int>(frame.size() * 2), &info), 20);
    EXPECT_EQ(object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), nullptr), 20);
    ASSERT_EQ(host.finished.size(), 4u);
    EXPECT_FALSE(host.finished[2].ok);
    EXPECT_FALSE(host.finished[3].ok);
    EXPECT_EQ(host.finished[3].info.frameNumber, 0u);
    const std::string log = Log();
    EXPECT_NE(log.find("Failed to push image...(20)"), std::string::npos);
    EXPECT_NE(log.find("Failed to push image...Wrong size."), std::string::npos);
    EXPECT_NE(log.find("Failed to push image(Tft:1 of 0)...(20)"), std::string::npos);
}

TEST_F(PushTest, TftMaskSelectsSubImagesByBit) {
    WriteIni("[else]\nCfg_EnableTftGroup=1\n");
    host.Override(2101, 10);  // bits 1 and 3
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    EXPECT_EQ(object->TftCount(), 2);
    const auto frame = Ramp();
    struct Case {
        uint8_t bit;
        bool accepted;
    } cases[] = {{1, true}, {3, true}, {0, false}, {2, false}, {40, false}};
    // Mask 10 is binary 1010: bits 0 and 2 are clear and refused. Bit 40 lies beyond a 32-bit
    // mask, so a plain shift cannot test it; C++ leaves such a shift undefined.
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bit));
        host.finished.clear();
        Push(frame, c.bit);
        // An accepted sub-image comes back by itself, without waiting for the other TFT of the
        // mask.
        ASSERT_EQ(host.finished.size(), 1u);
        EXPECT_EQ(host.finished[0].ok, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(host.finished[0].pixels, frame);
        }
    }
}

TEST_F(PushTest, LowClippingRaisesDarkPixels) {
    WriteIni("[clipping]\nCfg_EnableLowClipping=1\nCfg_LowClippingValue=100\n");
    ASSERT_EQ(Init(), 0);
    const auto frame = Ramp();
    Push(frame);
    ASSERT_EQ(host.finished.size(), 1u);
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(host.finished[0].pixels[i], std::max<uint16_t>(frame[i], 100)) << i;
}

TEST_F(PushTest, FillDummyMarksTheMargins) {
    // All eight margins are given, so none falls back to the values of the host or the product.
    WriteIni("[else]\nCfg_EnableFillDummy=1\n[non-full-field]\nCfg_NFFDummyLeft=2\nCfg_NFFDummyTop=1\n"
             "Cfg_NFFDummyRight=0\nCfg_NFFDummyBottom=3\nCfg_NFFInfoDummyLeft=0\nCfg_NFFInfoDummyTop=0\n"
             "Cfg_NFFInfoDummyRight=0\nCfg_NFFInfoDummyBottom=0\n");
    host.Override(1006, 16);
    ASSERT_EQ(Init(), 0);
    const std::vector<uint16_t> frame(kWidth * kHeight, 700);
    Push(frame);
    ASSERT_EQ(host.finished.size(), 1u);
    const auto &p = host.finished[0].pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Of 24 rows, row 0 and rows 21 to 23 are filled, and columns 0 and 1 of the rest. The
            // right margin is 0, so column 31 keeps its 700.
            const bool margin = y < 1 || y >= kHeight - 3 || x < 2;
            ASSERT_EQ(p[y * kWidth + x], margin ? 0xFFFF : 700) << x << "," << y;
        }
}

TEST_F(PushTest, OptionsNeedingTemplatesAreRefusedAndHardwareOptionsPrepare) {
    ASSERT_EQ(Init(), 0);
    // The folder has no templates, so both option sets are refused with 14; the second number
    // after # in the log, 1 or 3, tells the two refusals apart.
    EXPECT_EQ(object->PrepareCorrection(0x150000, 0, false), 14);
    EXPECT_NE(Log().find("Failed to prepare correction 0x00150000(#0,1)...14"), std::string::npos);
    EXPECT_EQ(object->PrepareCorrection(0x100000, 0, false), 14);
    EXPECT_NE(Log().find("Failed to prepare correction 0x00100000(#0,3)...14"), std::string::npos);
    // 0x1 and 0x2 need no template file, and a refusal before them does not block a new
    // preparation.
    EXPECT_EQ(object->PrepareCorrection(0x1, 0, false), 0);
    EXPECT_EQ(object->OffsetType(), 1);
    EXPECT_EQ(object->PrepareCorrection(0x2, 0, false), 0);
    EXPECT_EQ(object->OffsetType(), 2);
    EXPECT_NE(Log().find("Prepare correction...0x00000002"), std::string::npos);
}

TEST_F(PushTest, UndefinedHostAttributesTakeTheirDefaults) {
    WriteIni("[else]\nCfg_EnableTftGroup=1\n");
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0x10, 0, false), 0);
    // No TFT mask from the host: one sub-image, bit 0 only; no grid-removal pre-process.
    EXPECT_EQ(object->TftCount(), 1);
    EXPECT_EQ(Log().find("Enable GridRemovalPreProcess"), std::string::npos);
    // The pre-process needs the defect template, which this work folder lacks.
    host.Override(314, 1);
    EXPECT_EQ(object->PrepareCorrection(0x10, 0, false), 14);
    EXPECT_NE(Log().find("Failed to prepare correction 0x00000010(#0,3)...14"), std::string::npos);
}

TEST_F(PushTest, CaptureTickGoesToRecIniOnlyWithTheIdleTimeSetting) {
    struct Case {
        const char *ini;
        bool written;
    } cases[] = {{"", false}, {"[else]\nCfg_MinIdleTimeBeforeGenTempl=5000\n", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        // Removes what an earlier object wrote, so a tick found below comes from this row.
        fs::remove(work / "Correct" / "rec.ini");
        WriteIni(c.ini);
        ASSERT_EQ(Init(), 0);
        std::vector<uint16_t> frame(kWidth * kHeight, 10);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        // Above 2147483647, so a tick handled as a signed 32-bit number would be written as a
        // negative one.
        info.captureTime = 4000000123u;
        object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
        object.reset();
        std::ifstream in((work / "Correct" / "rec.ini").string());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("LastImgTimeTick=4000000123") != std::string::npos, c.written) << text.str();
    }
    // A tick read at Init is written back unchanged when no frame came.
    ASSERT_EQ(Init(), 0);
    object.reset();
    std::ifstream in((work / "Correct" / "rec.ini").string());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("LastImgTimeTick=4000000123"), std::string::npos);
}

TEST_F(PushTest, TwoObjectsOnTwoThreadsGiveWhatEachGivesAlone) {
    WriteIni("[clipping]\nCfg_EnableLowClipping=1\nCfg_LowClippingValue=50\n[else]\nCfg_EnableCalcAvgValueOfImage=1\n");
    const auto frame = Ramp();
    ASSERT_EQ(Init(), 0);
    Push(frame);
    ASSERT_EQ(host.finished.size(), 1u);
    const auto alone = host.finished[0];
    object.reset();

    const std::u16string dir = fpd::StringToWString(work.string());
    morvane_test::CalibrationTestHost hosts[2];
    std::unique_ptr<morvane::CDynamicCalibration> objects[2];
    for (int i = 0; i < 2; ++i) {
        hosts[i].Override(2001, PlainTestProduct());
        objects[i].reset(new morvane::CDynamicCalibration);
        // Both objects work in one folder but with separate hosts and subsets, and each is pushed
        // to by one thread only.
        ASSERT_EQ(objects[i]->Init(&hosts[i], kWidth, kHeight, kWidth, kHeight, dir.c_str(), i ? u"B" : u"A", 0), 0);
    }
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // i is captured by value, because the loop changes it while the thread runs.
        threads[i] = std::thread([&, i] {
            fpd::FrameInfo info{};
            info.frameNumber = 7;
            info.imageType = fpd::kFrameLight;
            for (int n = 0; n < 20; ++n)
                objects[i]->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
        });
    }
    for (auto &t : threads) t.join();
    objects[0].reset();  // the other keeps working
    // Leaves only the push made after the first object is gone, so host 1 is checked on that frame
    // and host 0 on its 20 from the thread.
    hosts[1].finished.clear();
    fpd::FrameInfo info{};
    info.frameNumber = 7;
    objects[1]->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(hosts[i].finished.empty());
        for (const auto &f : hosts[i].finished) {
            EXPECT_TRUE(f.ok);
            EXPECT_EQ(f.pixels, alone.pixels);
            EXPECT_EQ(f.info.averageValue, alone.info.averageValue);
        }
    }
}

TEST(WindowGeometry, KeyAreasAndMarginsScaleWithBinning) {
    morvane::WindowGeometry g;
    g.width = 200;
    g.height = 100;
    g.fullWidth = 200;
    g.fullHeight = 100;
    // Source coordinates count from the window centre, 100,50: -50 gives x 50 and 49 gives 149. An
    // all-zero area means the window inside the margins, ending at 200 - 3 - 1 = 196 and 100 - 4 -
    // 1 = 95. Binning 1 halves both axes, 49 to 24, hence 124; 129 halves only y, so x keeps 50 to
    // 150 and y becomes 40 to 60.
    struct Case {
        int binning;
        morvane::KeyArea source;
        morvane::Margins margins;
        morvane::KeyArea expected;
    } cases[] = {
        {0, {-50, -50, 49, 49}, {}, {50, 0, 149, 99}},
        {0, {0, 0, 0, 0}, {2, 1, 3, 4}, {2, 1, 196, 95}},
        {1, {-50, -20, 49, 19}, {}, {75, 40, 124, 59}},
        {129, {-50, -20, 50, 20}, {}, {50, 40, 150, 60}},
    };
    for (const Case &c : cases) {
        g.binning = c.binning;
        const morvane::KeyArea a = morvane::ScaleAreaToWindow(c.source, c.margins, g);
        EXPECT_EQ(a.beginX, c.expected.beginX) << c.binning;
        EXPECT_EQ(a.beginY, c.expected.beginY) << c.binning;
        EXPECT_EQ(a.endX, c.expected.endX) << c.binning;
        EXPECT_EQ(a.endY, c.expected.endY) << c.binning;
    }
    // Margins round up to whole binned pixels and shrink inside a sub-window.
    g.binning = 1;
    // 3 / 2 rounds up to 2 and 1 / 2 to 1; the even 4 and 2 halve exactly.
    EXPECT_TRUE((morvane::ScaleMarginsToWindow({3, 1, 4, 2}, g) == morvane::Margins{2, 1, 2, 1}));
    g.binning = 0;
    g.subWindow = true;
    g.left = 5;
    g.top = 2;
    g.fullWidth = 300;
    g.fullHeight = 150;
    // Each side loses what the window already cuts off: left 8 - 5 = 3, top 1 - 2 stops at 0,
    // right 10 - (300 - 5 - 200) stops there too, bottom 60 - (150 - 2 - 100) = 12.
    EXPECT_TRUE((morvane::ScaleMarginsToWindow({8, 1, 10, 60}, g) == morvane::Margins{3, 0, 0, 12}));
}

TEST(TimeStatistic, SamplesLandInTheFirstBucketNotBelowThem) {
    morvane::TimeStatistic t;
    for (uint32_t ms : {0u, 1u, 2u, 5u, 1000u, 1001u}) t.Add(ms);
    EXPECT_EQ(t.count, 6u);
    EXPECT_EQ(t.totalMs, 2009u);
    EXPECT_EQ(t.buckets[0], 2u);
    EXPECT_EQ(t.buckets[1], 2u);
    // 1000 and 1001 fall on two sides of a limit, so bucket 8 holds one of them; both still count
    // in the total, 0 + 1 + 2 + 5 + 1000 + 1001 = 2009.
    EXPECT_EQ(t.buckets[8], 1u);
}

}  // namespace
