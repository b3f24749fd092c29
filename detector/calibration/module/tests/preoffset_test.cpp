// The pre-offset template flow through the object's interface: dark frames pushed, averaged
// per TFT and saved as "offset" templates; the idle-time and free-space checks; Abort.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestProducts.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

constexpr int kW = 16, kH = 12;
constexpr int kOffsetTotal = 5028, kOffsetValid = 5029;

// FakeTick captures nothing, so the time it returns lives in a global; tests move time by writing
// it, and SetUp puts it back to 0.
uint32_t g_now = 0;
uint32_t FakeTick() { return g_now; }

// Runs the pre-offset flow against a fake host, clock and disk-space source. Start writes
// calib.ini, builds a new object and prepares it; a test then calls PreparePreOffsetGeneration,
// pushes dark frames, calls GeneratePreOffsetTemplate and reads the saved file back with Template
// and Pixels. Host overrides meant for Init must be set before Start.
class PreOffsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        work = fs::temp_directory_path() / fs::unique_path("morvane-preoffset-%%%%-%%%%");
        fs::create_directories(work / "Correct" / "Default");
        morvane::CCalibration::SetTickSource(&FakeTick);
        g_now = 0;
    }
    void TearDown() override {
        // The object goes first, while its folder and tick source are still there. The source is
        // static state of the class, so leaving FakeTick installed would reach later tests in the
        // same program.
        object.reset();
        morvane::CCalibration::SetTickSource(nullptr);
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    // Initialises with calib.ini text and prepares a plain correction; plenty of free space
    // unless a test installs another source.
    void Start(const std::string &ini) {
        std::ofstream((work / "calib.ini").string()) << ini;
        // On a repeated Start the old object is destroyed here, before the new one reads its
        // settings in Init; the host and its overrides carry over.
        object.reset(new morvane::CDynamicCalibration);
        // Reports 1 TiB free, so the disk of the test machine cannot decide a result.
        object->SetFreeSpaceSource([](const std::string &, uint64_t &bytes) {
            bytes = uint64_t(1) << 40;
            return true;
        });
        const std::u16string dir = fpd::StringToWString(work.string());
        ASSERT_EQ(object->Init(&host, kW, kH, kW, kH, dir.c_str(), u"", 0), 0);
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    }
    void PushDark(const std::vector<uint16_t> &frame, uint8_t tftBit = 0, uint32_t captureTime = 0) {
        Push(frame, fpd::kFrameDarkBefore, tftBit, captureTime);
    }
    void Push(const std::vector<uint16_t> &frame, uint32_t type, uint8_t tftBit, uint32_t captureTime) {
        fpd::FrameInfo info{};
        info.imageType = type;
        info.tftBit = tftBit;
        info.captureTime = captureTime;
        object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    }
    int Attr(int id) const {
        int v = -1;
        host.IntValue(id, v);
        return v;
    }
    // The template of TFT index i (the one-argument form names the current TFT).
    fpd::CCommonTemplateFile Template(int tftIndex, std::string *pathOut = nullptr) {
        char16_t buffer[260] = {};
        // A negative index takes the one-argument form for the current TFT; index 1 asks for TFT
        // number 2.
        const int code = tftIndex < 0 ? object->GetPreOffsetTemplatePath(buffer)
                                      : object->GetPreOffsetTemplatePath(buffer, static_cast<uint8_t>(tftIndex));
        // EXPECT instead of ASSERT, since a fatal assertion returns no value and does not compile
        // in a function that returns a file.
        EXPECT_EQ(code, 0);
        const std::string path = fpd::WStringToString(buffer);
        if (pathOut) *pathOut = path;
        fpd::CCommonTemplateFile file;
        EXPECT_EQ(file.LoadFromFile(path), 0) << path;
        return file;
    }
    static std::vector<uint16_t> Pixels(const fpd::CCommonTemplateFile &file) {
        // A file without blocks gives an empty vector, which then fails the comparison in the
        // test. The length is in bytes, two per pixel, and the copy outlives the file object.
        if (file.blocks.empty()) return {};
        const fpd::CDataBlock &b = file.blocks[0];
        const uint16_t *p = reinterpret_cast<const uint16_t *>(b.data);
        return std::vector<uint16_t>(p, p + b.length / 2);
    }
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    // Declared after host and so destroyed before it, since Init is given a pointer to host.
    std::unique_ptr<morvane::CDynamicCalibration> object;
};

TEST_F(PreOffsetTest, FourDarkFramesGiveTheirTruncatedMeanAndCountUp) {
    Start("[offset]\nCfg_PreOffsetTotalFrames=4\n");
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    EXPECT_EQ(object->StateValue(), 2);
    EXPECT_EQ(object->GenerationKind(), 1);
    EXPECT_EQ(Attr(kOffsetTotal), 4);
    EXPECT_EQ(Attr(kOffsetValid), 0);
    // The sum of pixel i is 4 (1000 + i % 7) + i % 4: the average truncates to 1000 + i % 7.
    std::vector<uint16_t> expected(kW * kH);
    for (int k = 0; k < 4; ++k) {
        std::vector<uint16_t> frame(kW * kH);
        for (int i = 0; i < kW * kH; ++i) {
            // Pixel 3 gets 1003 three times and then 1006: 4015 / 4 is 1003.75 and becomes 1003,
            // where rounding would give 1004.
            frame[i] = static_cast<uint16_t>(1000 + i % 7 + (k == 3 ? i % 4 : 0));
            expected[i] = static_cast<uint16_t>(1000 + i % 7);
        }
        PushDark(frame);
        EXPECT_EQ(Attr(kOffsetValid), k + 1);
    }
    EXPECT_TRUE(host.finished.empty());  // nothing is handed back in this flow
    ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0);
    EXPECT_EQ(object->StateValue(), 3);
    const fpd::CCommonTemplateFile file = Template(-1);
    EXPECT_EQ(file.GetFileType(), u"offset");
    EXPECT_EQ(file.GetWidth(), kW);
    EXPECT_EQ(file.GetHeight(), kH);
    EXPECT_EQ(Pixels(file), expected);
    // Generating again writes the same template; Abort ends the flow and clears the counters.
    EXPECT_EQ(object->GeneratePreOffsetTemplate(), 0);
    object->Abort();
    EXPECT_EQ(object->StateValue(), 1);
    EXPECT_EQ(object->GenerationKind(), 0);
    EXPECT_EQ(Attr(kOffsetValid), 0);
    EXPECT_EQ(object->GeneratePreOffsetTemplate(), 5);
}

TEST_F(PreOffsetTest, SumsSevenAndEightOverTwoFramesGiveThreeAndFour) {
    Start("[offset]\nCfg_PreOffsetTotalFrames=2\n");
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    std::vector<uint16_t> a(kW * kH, 4), b(kW * kH, 4);
    // 7 / 2 is 3.5 and gives 3, so this pixel tells truncation from rounding; 8 / 2 divides evenly
    // and would show a result that comes out one too low.
    a[0] = 3;  // pixel 0 sums to 7, every other pixel to 8
    PushDark(a);
    PushDark(b);
    ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0);
    const std::vector<uint16_t> pixels = Pixels(Template(-1));
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kW * kH));
    EXPECT_EQ(pixels[0], 3);
    EXPECT_EQ(pixels[1], 4);
}

TEST_F(PreOffsetTest, PairedFlowCountsOnlyTheDarkFrames) {
    host.Override(2001, 38);  // with trigger mode 3 and prep-capture mode 1: the paired flow
    host.Override(2019, 3);
    host.Override(2032, 1);
    Start("[offset]\nCfg_PreOffsetTotalFrames=2\n");
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    PushDark(std::vector<uint16_t>(kW * kH, 100));
    // Had this light frame been added to the first dark one, the two would already make up the
    // count and average 2550 instead of 200.
    Push(std::vector<uint16_t>(kW * kH, 5000), fpd::kFrameLight, 0, 0);
    Push(std::vector<uint16_t>(kW * kH, 5000), fpd::kFrameDarkAfter, 0, 0);
    EXPECT_EQ(Attr(kOffsetValid), 1);
    PushDark(std::vector<uint16_t>(kW * kH, 300));
    ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0);
    EXPECT_EQ(Pixels(Template(-1)), std::vector<uint16_t>(kW * kH, 200));
    EXPECT_TRUE(host.finished.empty());
}

TEST_F(PreOffsetTest, FrameCountMustMatchWhatTheFlowNeeds) {
    struct Case {
        int configured, triggerMode, innerSubFlow, pushed, expected;
    };
    // The match is exact. With 2019 and 2078 both at 1 the flow needs one frame whatever number is
    // configured, so two frames are refused in the third row and one is enough in the fourth,
    // although 4 is configured.
    const Case cases[] = {
        {4, 0, 0, 3, 3005},  // one fewer
        {4, 0, 0, 4, 0},
        {2, 1, 1, 2, 3005},  // cycle acquisition needs one: one more
        {4, 1, 1, 1, 0},
        {4, 1, 0, 1, 3005},  // trigger mode 1 alone keeps the configured number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.configured << " " << c.triggerMode << " " << c.innerSubFlow << " "
                                        << c.pushed);
        host.Override(2019, c.triggerMode);
        host.Override(2078, c.innerSubFlow);
        Start("[offset]\nCfg_PreOffsetTotalFrames=" + std::to_string(c.configured) + "\n");
        ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
        for (int k = 0; k < c.pushed; ++k) PushDark(std::vector<uint16_t>(kW * kH, 100));
        EXPECT_EQ(object->GeneratePreOffsetTemplate(), c.expected);
        // A failed generation keeps the flow, so the missing frame can still come.
        if (c.expected != 0) {
            EXPECT_EQ(object->StateValue(), 2);
        }
    }
}

TEST_F(PreOffsetTest, MissingFrameCanBePushedAfterAFailedGeneration) {
    Start("[offset]\nCfg_PreOffsetTotalFrames=2\n");
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    PushDark(std::vector<uint16_t>(kW * kH, 10));
    // The failed call must keep the sum: if it dropped the 10, the frames 20 and 90 would give 55
    // instead of 15.
    EXPECT_EQ(object->GeneratePreOffsetTemplate(), 3005);
    PushDark(std::vector<uint16_t>(kW * kH, 20));
    PushDark(std::vector<uint16_t>(kW * kH, 90));  // beyond the number needed: not added
    EXPECT_EQ(Attr(kOffsetValid), 2);
    ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0);
    EXPECT_EQ(Pixels(Template(-1)), std::vector<uint16_t>(kW * kH, 15));
}

TEST_F(PreOffsetTest, IdleTimeSinceTheLastImageIsChecked) {
    struct Case {
        int minimum;
        uint32_t lastImage, now;
        int expected;
    };
    // The minimum is in seconds and the ticks in milliseconds: 9500 ms is under 10 s, exactly
    // 10000 ms is enough. In the wrapped rows now is 5904 or 5903, and the unsigned difference
    // from 0xFFFFF000 is still 10000 or 9999.
    const Case cases[] = {
        {10, 1000, 1000 + 9500, 3006},
        {10, 1000, 1000 + 10000, 0},
        {0, 1000, 1000, 0},                      // no minimum: never refused
        {10, 0xFFFFF000u, 0xFFFFF000u + 10000u, 0},  // the tick wrapped
        {10, 0xFFFFF000u, 0xFFFFF000u + 9999u, 3006},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << " " << c.lastImage << " " << c.now);
        Start("[else]\nCfg_MinIdleTimeBeforeGenTempl=" + std::to_string(c.minimum) + "\n");
        // This frame sets the time of the last image, so a tick left in the folder by the previous
        // row no longer counts.
        Push(std::vector<uint16_t>(kW * kH, 500), fpd::kFrameLight, 0, c.lastImage);
        g_now = c.now;
        EXPECT_EQ(object->PreparePreOffsetGeneration(), c.expected);
        EXPECT_EQ(object->StateValue(), c.expected == 0 ? 2 : 1);
    }
}

TEST_F(PreOffsetTest, FreeSpaceBelowTheSettingRefusesWith37) {
    struct Case {
        bool known;
        uint64_t mib;
        int expected;
    };
    // 99 MiB and a bit counts as 99 and is too little, exactly 100 is enough, and an unknown
    // amount is refused even with 1000 offered.
    const Case cases[] = {{true, 99, 37}, {true, 100, 0}, {false, 1000, 37}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.known << " " << c.mib);
        Start("[offset]\nCfg_GenPreOffsetTmplMinSpaceMB=100\n");
        std::string asked;
        // Set after Start, which installs its own source. The lambda refers to asked and c, so it
        // must not be called once this pass of the loop has ended.
        object->SetFreeSpaceSource([&](const std::string &folder, uint64_t &bytes) {
            asked = folder;
            bytes = (c.mib << 20) + 12345;  // part of a MiB does not count
            return c.known;
        });
        EXPECT_EQ(object->PreparePreOffsetGeneration(), c.expected);
        EXPECT_EQ(asked, fpd::WStringToString(object->SubsetFolder()));
        EXPECT_EQ(object->StateValue(), c.expected == 0 ? 2 : 1);
    }
}

TEST_F(PreOffsetTest, RealFileSystemHasRoomForADefaultSetting) {
    // Start is avoided here because it would replace the real free-space query; a minimum of 0 MiB
    // passes on a disk however full.
    std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_GenPreOffsetTmplMinSpaceMB=0\n";
    object.reset(new morvane::CDynamicCalibration);
    const std::u16string dir = fpd::StringToWString(work.string());
    ASSERT_EQ(object->Init(&host, kW, kH, kW, kH, dir.c_str(), u"", 0), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    EXPECT_EQ(object->PreparePreOffsetGeneration(), 0);
}

TEST_F(PreOffsetTest, TftMaskBitsOneAndThreeSaveTftNumbersTwoAndFour) {
    // 0xA is binary 1010, so bits 1 and 3 are set and the TFT numbers, bit plus one, are 2 and 4.
    host.Override(2101, 0xA);
    Start("[offset]\nCfg_PreOffsetTotalFrames=1\n[else]\nCfg_EnableTftGroup=1\n");
    ASSERT_EQ(object->TftCount(), 2);
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    PushDark(std::vector<uint16_t>(kW * kH, 200), 1);
    EXPECT_EQ(Attr(kOffsetValid), 0);  // a frame counts once every TFT has come
    PushDark(std::vector<uint16_t>(kW * kH, 400), 3);
    EXPECT_EQ(Attr(kOffsetValid), 1);
    ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0);
    // Index 0 is TFT number 2 and index 1 number 4; the two-argument path form asks for
    // TFT number tft + 1.
    struct Expect {
        int number;
        uint16_t value;
    };
    for (const Expect &e : {Expect{2, 200}, Expect{4, 400}}) {
        SCOPED_TRACE(e.number);
        std::string path;
        const fpd::CCommonTemplateFile file = Template(e.number - 1, &path);
        // The dot closes the number, so _t2 cannot match a longer one such as _t20.
        EXPECT_NE(path.find("_t" + std::to_string(e.number) + "."), std::string::npos) << path;
        EXPECT_EQ(file.header[416], e.number);
        // The word holds the whole mask in both files, while header byte 416 tells which TFT the
        // file belongs to.
        EXPECT_EQ(file.GetTftWord(), 0xAu);
        EXPECT_EQ(Pixels(file), std::vector<uint16_t>(kW * kH, e.value));
    }
}

TEST_F(PreOffsetTest, GenerateAndPathsNeedTheRightState) {
    char16_t buffer[260] = {};
    morvane::CDynamicCalibration fresh;
    // Code 5 stands for a call in the wrong state; a null buffer in a prepared object gives 20.
    EXPECT_EQ(fresh.GetPreOffsetTemplatePath(buffer), 5);
    EXPECT_EQ(fresh.PreparePreOffsetGeneration(), 5);
    Start("");
    EXPECT_EQ(object->GeneratePreOffsetTemplate(), 5);
    EXPECT_EQ(object->GetPreOffsetTemplatePath(nullptr), 20);
    // Another flow's preparation ends this one.
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    object->AbortGeneration();
    EXPECT_EQ(object->StateValue(), 1);
    EXPECT_EQ(object->GeneratePreOffsetTemplate(), 5);
}

TEST_F(PreOffsetTest, AbortBeforeInitDoesNothing) {
    host.Override(kOffsetValid, 7);
    morvane::CDynamicCalibration fresh;
    fresh.Abort();
    // State 0 stays, where Abort on an initialised object ends in 1. The counter keeps its 7, and
    // no log is started.
    EXPECT_EQ(fresh.StateValue(), 0);
    EXPECT_EQ(Attr(kOffsetValid), 7);
    EXPECT_FALSE(fs::exists(work / "calibration.log"));
}

}  // namespace
