// The finishing stages of a pushed frame: the correction library's flat-image calibration and
// fusion, step images, and the product questions of the object.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "TestProducts.h"
#include "ZelvantFolder.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/TemplateNames.h"
#include "morvane/DynamicCalibration.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

// File names and journal entries below spell this size out as 40x30 or 40, 30, so a change here
// has to be made there too.
constexpr int kW = 40, kH = 30;

// Opens the object's protected questions to the tests.
class Probe : public morvane::CDynamicCalibration {
public:
    using CCalibration::GetSpliceColumns;
    using CCalibration::IsFlatImageCalibrationEnabled;
    using CCalibration::IsGosMode;
    using CCalibration::IsPairedFrameProduct;
};

// Gives each test its own work folder, a host whose attributes the test overrides, and the object
// under test. The usual order is WriteIni and the overrides, then Init, PrepareCorrection and
// Push; results are read from host.finished, the log or files in the folder.
class FinishingTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Override(2001, PlainTestProduct());
        work = fs::temp_directory_path() / fs::unique_path("morvane-finishing-%%%%-%%%%");
        fs::create_directories(work);
    }
    void TearDown() override {
        // The object works in this folder and keeps its log there, so it goes before the folder
        // does.
        object.reset();
        boost::system::error_code ec;
        // The error code form does not throw, so a file that cannot be removed does not fail the
        // test.
        fs::remove_all(work, ec);
    }
    void WriteIni(const std::string &text) { std::ofstream((work / "calib.ini").string()) << text; }
    // Replaces any earlier object. It is given the address of the fixture's host, which therefore
    // has to outlive it.
    int Init(int width = kW, int height = kH) {
        object.reset(new Probe);
        return object->Init(&host, width, height, width, height, fpd::StringToWString(work.string()).c_str(), u"", 0);
    }
    // Returns the whole log written so far, so a message found here may stem from any earlier
    // frame of the test.
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Pushes a frame of one value, which lets a result be checked against a single number. A
    // record passed in replaces the default one entirely, and tft then has no effect.
    void Push(uint16_t value, uint8_t tft = 0, const fpd::FrameInfo *record = nullptr) {
        const std::vector<uint16_t> frame(kW * kH, value);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        info.tftBit = tft;
        object->PushImage(frame.data(), kW * kH * 2, record ? record : &info);
    }

    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<Probe> object;
};

TEST_F(FinishingTest, FusionHandsBackOnlyTheLastTft) {
    ZelvantFolder zelvant(ZELVANT_SO);
    WriteIni("[else]\nCfg_EnableTftGroup=1\n");
    host.Override(2101, 3);
    host.Override(315, 1);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    Push(100, 0);
    // The first TFT's image is held back until its partner arrives, so the host has received
    // nothing yet.
    EXPECT_TRUE(host.finished.empty());
    Push(300, 1);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_TRUE(host.finished[0].ok);
    EXPECT_EQ(host.finished[0].info.tftBit, 1);
    // The library's fusion of the stand-in is the mean of the TFT images.
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 200));
    EXPECT_NE(Log().find("Done image fusion."), std::string::npos);
}

// A TFT that is not the last one hands its registration table to the library.
TEST_F(FinishingTest, RegistrationGetsTheTftsTable) {
    ZelvantFolder zelvant(ZELVANT_SO);
    WriteIni("[else]\nCfg_EnableTftGroup=1\nCfg_EnableRegistration=1\n");
    host.Override(2101, 3);
    host.Override(318, 2);  // TFT 2 is the last one
    std::vector<uint8_t> table(80);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i + 1);
    fpd::CCommonTemplateFile file(u"registration");
    const void *sources[] = {table.data()};
    ASSERT_EQ(file.SetBlocks(kW, kH, sources, 1, static_cast<uint32_t>(table.size())), 0);
    file.header[416] = 1;  // TFT 1
    // The table has to lie under the name the object will look for, so the context repeats the
    // folder, size and TFT number of this test. The file is saved before Init and
    // PrepareCorrection run.
    morvane::NamingContext c;
    c.folder = (work / "Correct" / "Default").string() + "/";
    c.width = c.fullWidth = kW;
    c.height = c.fullHeight = kH;
    c.tftNumber = 1;
    fs::create_directories(c.folder);
    ASSERT_EQ(file.SaveToFile(morvane::RegistrationTemplatePath(c), true), 0);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 2, false), 0);
    ZelvantJournal journal(zelvant.library());
    // Drops the calls made during preparation, so that the entries below come from the two pushes.
    journal.clear();
    Push(1000, 0);
    Push(1000, 1);
    std::vector<std::string> calls;
    for (const std::string &e : journal.entries())
        if (e.rfind("Registration", 0) == 0) calls.push_back(e);
    // Two frames were pushed, but a table exists for TFT 1 alone, so exactly one call is expected.
    EXPECT_EQ(calls, std::vector<std::string>{"Registration(ptr, 40, 30, ptr, 1, 68)"});
    EXPECT_NE(Log().find("Done image registration."), std::string::npos);
}

TEST_F(FinishingTest, FlatImageCalibrationRunsWithTheFlatFile) {
    ZelvantFolder zelvant(ZELVANT_SO);
    WriteIni("[else]\nCfg_EnableCalibrationByFlatImage=1\n");
    host.Override(2001, 159);
    host.Override(2050, 1);
    ASSERT_EQ(Init(), 0);
    ASSERT_TRUE(object->IsFlatImageCalibrationEnabled());
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    // Without the flat file: 11, and the frame still arrives.
    Push(1000);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_TRUE(host.finished[0].ok);
    EXPECT_NE(Log().find("Failed to apply calibration by flat image...(11, Exception: )"), std::string::npos);
    // With it the library's entry runs.
    const std::vector<uint16_t> flat(kW * kH, 500);
    // The flat file is bare pixel data without a header, 40 x 30 x 2 = 2400 bytes. The stream
    // closes with the statement, before the next push reads the file.
    std::ofstream((work / "Correct" / "flat_40x30").string(), std::ios::binary)
        .write(reinterpret_cast<const char *>(flat.data()), kW * kH * 2);
    ZelvantJournal journal(zelvant.library());
    // The same object picks the new file up on its next frame, with no further Init or
    // PrepareCorrection.
    Push(1000);
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_NE(Log().find("Applied calibration by flat image."), std::string::npos);
    bool called = false;
    for (const std::string &e : journal.entries()) called = called || e.rfind("GhostCorrect", 0) == 0;
    EXPECT_TRUE(called);
    // Exposure mode 2: not enabled.
    host.Override(2050, 2);
    // The answer changes on the running object, so the exposure mode is asked from the host each
    // time and not kept from Init.
    EXPECT_FALSE(object->IsFlatImageCalibrationEnabled());
}

TEST_F(FinishingTest, StepImagesOverwriteWithoutATimeFolder) {
    WriteIni("[else]\nCfg_EnableSaveStepImg=1\n");
    host.Override(5011, 1);  // raw image authority
    ASSERT_EQ(Init(), 0);
    const fs::path steps = work / "Correct" / "Default" / "stepimg";
    // The test creates the step image folder itself before it pushes a frame.
    fs::create_directories(steps);
    Push(1000);
    Push(1234);
    const fs::path push = steps / "ab22_push_40x30.raw", corrected = steps / "ab22_corrected_40x30.raw";
    ASSERT_TRUE(fs::exists(push));
    ASSERT_TRUE(fs::exists(corrected));
    std::vector<uint16_t> bytes(kW * kH);
    std::ifstream(corrected.string(), std::ios::binary).read(reinterpret_cast<char *>(bytes.data()), kW * kH * 2);
    // The second frame replaced the first under the same name. With no correction prepared, its
    // pixels come out as they went in.
    EXPECT_EQ(bytes, std::vector<uint16_t>(kW * kH, 1234));
    // A "time" folder keeps one file per frame and stage.
    fs::create_directories(steps / "time");
    Push(1000);
    int inTime = 0;
    for (fs::directory_iterator it(steps / "time"), end; it != end; ++it) ++inTime;
    EXPECT_EQ(inTime, 2);  // push and corrected
    // Without the authority nothing more is written and each request is logged.
    host.Override(5011, 0);
    fs::remove(push);
    Push(1000);
    EXPECT_FALSE(fs::exists(push));
}

// Columns are counted from the left edge of the window, and those outside it are dropped. With x
// 100 and width 1000, column 750 becomes 650, while 1501 becomes 1401 and lies past the end.
// Binning 1 yields none at all.
TEST_F(FinishingTest, SpliceColumnsOfTheChipSeamProducts) {
    struct Case {
        int product, subProduct, binning;
        int x, width;
        std::vector<int32_t> columns;
    };
    const Case cases[] = {
        {87, 0, 0, -1, 3072, {750, 1501, 2252, 3003}},
        {87, 0, 0, 100, 1000, {650}},
        {87, 0, 1, -1, 3072, {}},
        {87, 6, 0, 1000, 1000, {512}},
        {104, 6, 0, 1000, 1000, {}},
        {PlainTestProduct(), 0, 0, -1, 3072, {}},
    };
    for (const Case &c : cases) {
        // x -1 stands for a window from column 0 and is turned into 0 for SetSize; it only shows
        // in this trace number.
        SCOPED_TRACE(c.product * 100 + c.x);
        host.Override(2001, c.product);
        host.Override(2061, c.subProduct);
        host.Override(2047, c.binning);
        object.reset(new Probe);
        ASSERT_EQ(object->Init(&host, 4000, 4, 4000, 4, fpd::StringToWString(work.string()).c_str(), u"", 0), 0);
        ASSERT_EQ(object->SetSize(4000, 4, c.x < 0 ? 0 : c.x, 0, c.width, 4), 0);
        std::vector<int32_t> out;
        object->GetSpliceColumns(out);
        // The answer starts with three numbers, 0, the column count and 0, and the columns follow.
        // A product without seams still gets the three, as 0, 0, 0.
        std::vector<int32_t> expected = {0, static_cast<int32_t>(c.columns.size()), 0};
        expected.insert(expected.end(), c.columns.begin(), c.columns.end());
        EXPECT_EQ(out, expected);
    }
}

TEST_F(FinishingTest, ProductQuestions) {
    // One Init serves all cases: the object answers from the host's present attributes, so each
    // case sets all four of them and inherits nothing from the one before.
    ASSERT_EQ(Init(), 0);
    struct Case {
        int product, expMode, subProduct;
        const char *configCode;
        bool paired, gos;
    };
    const Case cases[] = {
        {58, 0, 0, "", true, true},        {61, 129, 3, "", true, false}, {61, 0, 10, "ABCDEFG", false, true},
        {123, 129, 10, "ABCDEFX", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.product);
        host.Override(2001, c.product);
        host.Override(2050, c.expMode);
        host.Override(2061, c.subProduct);
        fpd::AttrValue code{};
        code.type = fpd::kValueText;
        // snprintf cuts a code that is too long and still ends it with a zero.
        std::snprintf(code.text, sizeof code.text, "%s", c.configCode);
        ASSERT_TRUE(host.SetAttr(2093, &code));
        EXPECT_EQ(object->IsPairedFrameProduct(), c.paired);
        EXPECT_EQ(object->IsGosMode(), c.gos);
    }
}

}  // namespace
