// The module through its two exports and ICalibration, with the test host.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ZelvantFolder.h"
#include "fpd/Text.h"
#include "morvane/GenericRecords.h"
#include "TestProducts.h"
#include "testhost/CalibrationTestHost.h"
#include "testsupport/SyntheticPanel.h"
#include "fpd/FpdFile.h"

namespace fs = boost::filesystem;

namespace {

struct Module {
    void *handle = nullptr;
    CreateFpdCalibrationObjFn create = nullptr;
    DestroyFpdCalibrationObjFn destroy = nullptr;
    Module() {
        handle = ::dlopen(MORVANE_SO, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        create = reinterpret_cast<CreateFpdCalibrationObjFn>(::dlsym(handle, "CreateFpdCalibrationObj"));
        destroy = reinterpret_cast<DestroyFpdCalibrationObjFn>(::dlsym(handle, "DestroyFpdCalibrationObj"));
    }
    ~Module() {
        if (handle) ::dlclose(handle);
    }
};

Module &TheModule() {
    static Module m;
    return m;
}

std::string ReadFile(const fs::path &p) {
    std::ifstream in(p.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TheModule().create, nullptr) << ::dlerror();
        ASSERT_NE(TheModule().destroy, nullptr);
        work = fs::temp_directory_path() / fs::unique_path("morvane-work-%%%%-%%%%");
        fs::create_directories(work);
        host.Override(2001, PlainTestProduct());
        object = TheModule().create();
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        TheModule().destroy(object);
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    std::u16string WorkDir() const { return fpd::StringToWString(work.string()); }
    int InitDefault(int level = 1) {
        const std::u16string dir = WorkDir();
        return object->Init(&host, 64, 48, 64, 48, dir.c_str(), u"S1", level);
    }
    void WriteIni(const std::string &text) const { std::ofstream((work / "calib.ini").string()) << text; }
    // calib.ini, Init and a preparation without templates: the start of most flows.
    void Start(const std::string &ini) {
        WriteIni(ini);
        ASSERT_EQ(InitDefault(), 0);
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    }
    std::string Log() const { return ReadFile(work / "calibration.log"); }

    fs::path work;
    fpd::ICalibration *object = nullptr;
    morvane_test::CalibrationTestHost host;
};

TEST(ModuleExports, ExactlyTheCreateAndDestroyPair) {
    FILE *pipe = ::popen((std::string("nm -D --defined-only ") + MORVANE_SO).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const auto space = s.rfind(' ');
        const std::string type = s.size() > 2 && space != std::string::npos ? s.substr(space - 1, 1) : "";
        if (type == "T" || type == "D" || type == "B" || type == "W" || type == "V" || type == "R" || type == "u")
            names.push_back(s.substr(space + 1));
    }
    ::pclose(pipe);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CreateFpdCalibrationObj", "DestroyFpdCalibrationObj"}));
}

TEST(ModuleExports, DestroyIgnoresNull) {
    ASSERT_NE(TheModule().destroy, nullptr);
    TheModule().destroy(nullptr);
}

TEST_F(ModuleTest, InitRejectsBadArgumentsAndKeepsState) {
    const std::u16string dir = WorkDir();
    const std::u16string missing = dir + u"/no-such-folder";
    struct Case {
        const char *name;
        int width, fullWidth;
        const std::u16string *folder;
        int level;
        int expected;
    } cases[] = {
        {"full width below width", 64, 63, &dir, 1, 20},
        {"missing work folder", 64, 64, &missing, 1, 20},
        {"level 5", 64, 64, &dir, 5, 20},
        {"level 4", 64, 64, &dir, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(object->Init(&host, c.width, 48, c.fullWidth, 48, c.folder->c_str(), u"", c.level), c.expected);
        // A refused Init leaves the object not initialised: the log level cannot be set.
        EXPECT_EQ(object->SetLogLevel(1), c.expected == 0 ? 0 : 5);
    }
}

TEST_F(ModuleTest, NullSinkOrFolderIsRefused) {
    const std::u16string dir = WorkDir();
    EXPECT_EQ(object->Init(nullptr, 64, 48, 64, 48, dir.c_str(), u"", 1), 20);
    EXPECT_EQ(object->Init(&host, 64, 48, 64, 48, nullptr, u"", 1), 20);
    EXPECT_EQ(object->Init(&host, 0, 48, 64, 48, dir.c_str(), u"", 1), 20);
}

TEST_F(ModuleTest, SecondInitReopensTheLog) {
    ASSERT_EQ(InitDefault(), 0);
    fs::remove(work / "calibration.log");
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_NE(Log().find("Initialized..."), std::string::npos);
}

TEST_F(ModuleTest, WithoutTheCorrectionLibraryInitStillSucceeds) {
    ZelvantFolder none(nullptr);
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_NE(Log().find("Failed to load correction lib...(9, Exception: )"), std::string::npos);
}

TEST_F(ModuleTest, WithTheCorrectionLibraryInitLoadsIt) {
    ZelvantFolder lib(ZELVANT_SO);
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_NE(Log().find("Loaded correction lib."), std::string::npos);
    EXPECT_EQ(Log().find("Failed to load correction lib"), std::string::npos);
}

TEST_F(ModuleTest, SetLogLevelNeedsInit) {
    EXPECT_EQ(object->SetLogLevel(2), 5);
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_EQ(object->SetLogLevel(5), 20);
    EXPECT_EQ(object->SetLogLevel(4), 0);
}

TEST_F(ModuleTest, SetSizeChecksTheRegion) {
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_EQ(object->SetSize(100, 100, 1, 0, 100, 100), 20);
    EXPECT_EQ(object->SetSize(100, 100, 0, 1, 100, 100), 20);
    EXPECT_EQ(object->SetSize(100, 100, -1, 0, 50, 50), 20);
    EXPECT_EQ(object->SetSize(100, 100, 0, 0, 0, 50), 20);
    EXPECT_EQ(object->SetSize(100, 100, 0, 0, 100, 100), 0);
    EXPECT_EQ(object->SetSize(100, 100, 10, 20, 90, 80), 0);
}

TEST_F(ModuleTest, EmptySubsetUsesDefaultFolder) {
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_TRUE(fs::is_directory(work / "Correct" / "S1"));
    EXPECT_EQ(object->SwitchSubset(u""), 0);
    EXPECT_TRUE(fs::is_directory(work / "Correct" / "Default"));
    EXPECT_EQ(object->SwitchSubset(nullptr), 0);
}

TEST_F(ModuleTest, UncreatableSubsetFolderDropsToNotInitialised) {
    ASSERT_EQ(InitDefault(), 0);
    std::ofstream(work.string() + "/Correct/Blocked") << "a file where the folder would be";
    EXPECT_EQ(object->SwitchSubset(u"Blocked"), 3001);
    EXPECT_EQ(object->SetLogLevel(1), 5);
    // Frames are handed back refused until Init runs again.
    std::vector<uint16_t> frame(64 * 48, 500);
    fpd::FrameInfo info{};
    object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_FALSE(host.finished[0].ok);
    EXPECT_NE(Log().find("Failed to push image...(5)"), std::string::npos);
    // Init brings it back.
    EXPECT_EQ(InitDefault(), 0);
    EXPECT_EQ(object->SetLogLevel(1), 0);
}

// Values from calib.ini and from the host that the module cannot use as they are: each is
// refused or held with its code and a log line, and the module goes on working.
TEST_F(ModuleTest, BadSettingsAndNamesAreRefusedAndTheModuleGoesOn) {
    struct Case {
        const char *what;
        const char *ini;
        std::function<int(fpd::ICalibration *)> act;  // after Init and a preparation without templates
        int expected;
        const char *logged;
        int counter, counterValue;  // a frame counter the case fixes (0: none)
    };
    const Case cases[] = {
        {"5000 offset lanes", "[parellel]\nCfg_ParellelLanesOfOffset=5000\n", [](auto *) { return 0; }, 0,
         "Key Cfg_ParellelLanesOfOffset is 5000, out of", 0, 0},
        {"a negative pedestal", "[offset]\nCfg_Base=-7\n", [](auto *) { return 0; }, 0, "Key Cfg_Base is -7, out of",
         0, 0},
        {"a subset above the work folder", "", [](auto *o) { return o->SwitchSubset(u"../Escape"); }, 20,
         "Failed to switch subset, not a folder name...../Escape(20)", 0, 0},
        {"a subset below another folder", "", [](auto *o) { return o->SwitchSubset(u"S1/../../Escape"); }, 20,
         "not a folder name...S1/../../Escape(20)", 0, 0},
        {"a subset of dots", "", [](auto *o) { return o->SwitchSubset(u".."); }, 20, "not a folder name.....(20)", 0,
         0},
        {"gain frames beyond the store", "[gain]\nCfg_MaxGainPoints=100000\nCfg_MaxGainFramesInPoint=100000\n",
         [](auto *o) { return o->PrepareGainGeneration(); }, 38,
         "Failed to prepare for generation of gain template, 10000000000 frames are more than the frame store "
         "holds...(38)",
         5030, 0x7fffffff},
        {"defect selections beyond the store",
         "[defect]\nCfg_DoseCount=2147483647\nCfg_FramesOfHighestDose=2147483647\n",
         [](auto *o) { return o->PrepareDefectGeneration(); }, 38,
         "Failed to prepare for generation of defect template, 4294967293 frames are more than the frame store "
         "holds...(38)",
         5032, 0x7fffffff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boost::system::error_code ec;
        fs::remove(work / "calibration.log", ec);
        ASSERT_NO_FATAL_FAILURE(Start(c.ini));
        EXPECT_EQ(c.act(object), c.expected);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        if (c.counter != 0) {
            int value = -1;
            ASSERT_TRUE(host.IntValue(c.counter, value));
            EXPECT_EQ(value, c.counterValue) << "held, not wrapped";
        }
        EXPECT_FALSE(fs::exists(work / "Escape"));
        EXPECT_FALSE(fs::exists(work.parent_path() / "Escape"));
        // Still usable: a frame goes through and back.
        object->Abort();
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
        host.finished.clear();
        const std::vector<uint16_t> frame(64 * 48, 1234);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        object->PushImage(frame.data(), int(frame.size() * 2), &info);
        ASSERT_EQ(host.finished.size(), 1u);
        EXPECT_TRUE(host.finished[0].ok);
        EXPECT_EQ(host.finished[0].pixels, frame);
    }
}

TEST_F(ModuleTest, FailureLinesEndWithTheirCode) {
    ZelvantFolder none(nullptr);
    ASSERT_EQ(InitDefault(0), 0);
    object->SetSize(10, 10, 5, 0, 10, 10);
    std::ofstream(work.string() + "/Correct/Blocked") << "x";
    object->SwitchSubset(u"Blocked");
    object->SetLogLevel(1);
    const std::string log = Log();
    const std::regex code(R"(\((\d+)(, Exception: [^()]*)?\)\s*$)");
    std::istringstream lines(log);
    std::string line;
    int failures = 0;
    while (std::getline(lines, line)) {
        if (line.find("Failed to") == std::string::npos) continue;
        ++failures;
        EXPECT_TRUE(std::regex_search(line, code)) << line;
    }
    EXPECT_GE(failures, 4);
}

TEST_F(ModuleTest, PreOffsetTemplateThroughTheExports) {
    ASSERT_NO_FATAL_FAILURE(Start("[offset]\nCfg_PreOffsetTotalFrames=2\nCfg_GenPreOffsetTmplMinSpaceMB=0\n"));
    ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
    for (uint16_t value : {10, 31}) {
        const std::vector<uint16_t> frame(64 * 48, value);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameDarkBefore;
        object->PushImage(frame.data(), static_cast<int>(frame.size() * 2), &info);
    }
    ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0);
    char16_t buffer[260] = {};
    ASSERT_EQ(object->GetPreOffsetTemplatePath(buffer), 0);
    const fs::path path(fpd::WStringToString(buffer));
    EXPECT_EQ(path.parent_path().filename().string(), "S1");
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    object->Abort();
    EXPECT_EQ(object->GeneratePreOffsetTemplate(), 5);
    EXPECT_NE(Log().find("Generated pre-offset template."), std::string::npos);
}

// calib.ini of the defect flow: cut levels a 64 x 48 panel with noise 3 calls for.
std::string DefectIni(int method, int doses, int framesOfHighest) {
    std::ostringstream ini;
    ini << "[offset]\nCfg_PreOffsetTotalFrames=2\nCfg_GenPreOffsetTmplMinSpaceMB=0\n"
        << "[defect]\nCfg_GenDefectTmplMinSpaceMB=0\nCfg_FindMethod=" << method << "\nCfg_DoseCount=" << doses
        << "\nCfg_FramesOfHighestDose=" << framesOfHighest
        << "\nCfg_GridLength=32\nCfg_WeakCut6GridLengthSameWith=1\nCfg_StdWeakCut4S2=16\n"
        // A line is a row or column at least half defective (5 % of 48 rows would be 3 pixels).
        << "Cfg_MaxBadPointsInLinePercent=50\n";
    // Cuts 1 to 9: min, max, edge min, edge max, trim; methods 6 and 8 take sigma
    // multipliers in cuts 1 and 2.
    const bool frameCuts = method != 2;
    const double cuts[9][5] = {
        {frameCuts ? 6.0 : 0.01, 6, frameCuts ? 12.0 : 0.0, frameCuts ? 12.0 : 0.0, 0},
        {frameCuts ? 6.0 : 0.01, 6, frameCuts ? 12.0 : 0.001, frameCuts ? 12.0 : 10.0, 0},
        {6, 6, 12, 12, 0}, {6, 6, 0, 0, 0}, {7, 7, 0, 0, 0}, {6, 6, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0}};
    const char *fields[5] = {"Min", "Max", "EdgeMin", "EdgeMax", "Trim"};
    for (const char *suffix : {"", "2"}) {
        ini << "Cfg_StdHardCut1Min" << suffix << "=100\nCfg_StdHardCut1Max" << suffix << "=65000\n"
            << "Cfg_StdHardCut2Min" << suffix << "=0\nCfg_StdHardCut2Max" << suffix << "=0\n";
        for (int n = 0; n < 9; ++n) {
            const bool robust = n == 3 && std::string(suffix) == "2";
            for (int k = 0; k < 5; ++k) {
                const double v = robust ? (k == 0 ? 0.3 : k == 4 ? 0 : 0.2) : cuts[n][k];
                ini << "Cfg_StdWeakCut" << n + 1 << fields[k] << suffix << "=" << v << "\n";
            }
        }
    }
    ini << "Cfg_StdWeakCut4MM2=0.3\nCfg_StdWeakCut4D2=0.2\nCfg_StdWeakCut4L2=0.2\nCfg_StdWeakCut4G2=0.2\n";
    return ini.str();
}

// A panel with one of each planted defect kind.
testsupport::PanelSpec DefectPanel() {
    testsupport::PanelSpec spec;
    spec.dead = {{10, 10}, {33, 40}};
    spec.hot = {{40, 7}};
    spec.badRows = {30};
    spec.clusters = {{50, 16, 3}};
    return spec;
}

// The defect flow through the exports: a pre-offset template for the dark level of every
// pair, then one light frame per selection at rising doses.
class DefectFlowTest : public ModuleTest {
protected:
    static constexpr int n = 64 * 48;
    const testsupport::SyntheticPanel panel{DefectPanel()};

    void Run(int method, int doses, int framesOfHighest, const std::string &extraIni = std::string()) {
        TheModule().destroy(object);
        fs::remove_all(work);
        fs::create_directories(work);
        WriteIni(DefectIni(method, doses, framesOfHighest) + extraIni);
        object = TheModule().create();
        host.Override(1003, 64);  // the engine names templates by the detector's size
        host.Override(1004, 48);
        host.Override(5011, 0x2000);  // the finder's statistics reach the log
        host.Override(1014, 32);      // readout channel and gate: the default tiles of the partitions
        host.Override(1016, 16);
        ASSERT_EQ(InitDefault(), 0);
        ASSERT_NO_FATAL_FAILURE(MakePreOffsetTemplate());

        ASSERT_EQ(object->PrepareDefectGeneration(), 0);
        int total = -1;
        ASSERT_TRUE(host.IntValue(5032, total));
        ASSERT_EQ(total, doses + framesOfHighest - 1);
        EXPECT_EQ(object->GenerateDefectTemplate(), 3005) << "selections missing";
        for (int s = 0; s < total; ++s) {
            PushLight(10000.0 * std::min(s + 1, doses), 200 + uint32_t(s));
            ASSERT_EQ(object->SelectLatelyFrameForDefect(s), 0);
            int valid = -1;
            host.IntValue(5033, valid);
            EXPECT_EQ(valid, s + 1);
        }
        EXPECT_EQ(object->SelectLatelyFrameForDefect(total), 20);
        ASSERT_EQ(object->GenerateDefectTemplate(), 0) << Log();
        EXPECT_NE(Log().find("Flock("), std::string::npos);
    }
    // A pre-offset template of two dark frames, prepared for the correction with it.
    void MakePreOffsetTemplate() {
        ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
        ASSERT_EQ(object->PreparePreOffsetGeneration(), 0);
        for (uint32_t k = 0; k < 2; ++k) {
            const std::vector<uint16_t> dark = panel.Dark(100 + k);
            fpd::FrameInfo info{};
            info.imageType = fpd::kFrameDarkBefore;
            object->PushImage(dark.data(), n * 2, &info);
        }
        ASSERT_EQ(object->GeneratePreOffsetTemplate(), 0);
        object->Abort();
        ASSERT_EQ(object->PrepareCorrection(0x10000, 0, false), 0);
    }
    // A flat exposure through the gain correction comes back flat: within 5 % over the good
    // pixels away from the edges.
    void ExpectFlatAfterGain(double dose) {
        object->Abort();
        ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0) << Log();
        const auto flat = PushLight(dose, 777);
        ASSERT_EQ(flat.info.actualCorrection & 0x40000u, 0x40000u);
        double lo = 1e9, hi = 0;
        for (int y = 4; y < 44; ++y)
            for (int x = 4; x < 60; ++x) {
                if (panel.DefectMap()[std::size_t(y * 64 + x)]) continue;
                lo = std::min(lo, double(flat.pixels[std::size_t(y * 64 + x)]));
                hi = std::max(hi, double(flat.pixels[std::size_t(y * 64 + x)]));
            }
        EXPECT_LT(hi - lo, 0.05 * hi) << lo << " .. " << hi;
    }
    // Pushes a light frame; what the host got back.
    morvane_test::CalibrationTestHost::Finished PushLight(double dose, uint32_t frame) {
        const std::vector<uint16_t> light = panel.Light(dose, frame);
        host.finished.clear();
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        object->PushImage(light.data(), n * 2, &info);
        EXPECT_EQ(host.finished.size(), 1u);
        return host.finished.empty() ? morvane_test::CalibrationTestHost::Finished{} : host.finished[0];
    }
    std::string DefectTemplatePath() {
        char16_t buffer[260] = {};
        EXPECT_EQ(object->GetDefectTemplatePath(buffer), 0);
        return fpd::WStringToString(buffer);
    }
};

TEST_F(DefectFlowTest, TemplateMarksThePlantedDefects) {
    struct Case {
        int method, doses, framesOfHighest;
        const char *extra;
    } cases[] = {
        {2, 3, 4, ""},
        {6, 1, 4, ""},
        {8, 1, 4, ""},
        // Partitions built before the search, and reports with every coordinate.
        {2, 3, 4, "[defect]\nCfg_EnablePreGridPartition=1\nCfg_EnableDefectDetailCoordinates=1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + c.extra);
        const bool detail = std::string(c.extra).find("Detail") != std::string::npos;
        Run(c.method, c.doses, c.framesOfHighest, c.extra);
        if (HasFatalFailure()) return;
        const std::string path = DefectTemplatePath();
        fpd::CDefectTemplateFile file;
        ASSERT_EQ(file.LoadDefect(fpd::StringToWString(path), false), 0) << path;
        ASSERT_EQ(file.GetWidth(), 64);
        const uint8_t *map = file.blocks[0].data;
        int falseMarks = 0;
        for (int i = 0; i < n; ++i) {
            if (panel.DefectMap()[std::size_t(i)]) EXPECT_NE(map[i], 0) << "pixel " << i % 64 << "," << i / 64;
            else if (map[i] != 0) ++falseMarks;
        }
        EXPECT_LE(falseMarks, n / 100) << "at most 1 % false marks";
        const std::string base = path.substr(0, path.size() - 4);
        EXPECT_FALSE(fs::exists(path + ".bak")) << "no previous template";
        EXPECT_TRUE(fs::is_regular_file(base + ".txt"));
        EXPECT_EQ(fs::is_regular_file(base + ".xy"), detail);
        EXPECT_EQ(fs::is_regular_file(base + ".add"), detail);

        // A second run keeps the first template as the backup, and the correction loads it.
        ASSERT_EQ(object->GenerateDefectTemplate(), 0);
        EXPECT_TRUE(fs::is_regular_file(path + ".bak"));
        object->Abort();
        ASSERT_EQ(object->PrepareCorrection(0x110000, 0, false), 0);
    }
}

TEST_F(DefectFlowTest, AppliersCorrectCollectedFramesUntilAnotherFlow) {
    Run(2, 3, 4);
    // While a new defect run collects frames, the engine's applier corrects them with the
    // template; another flow drops it.
    ASSERT_EQ(object->PrepareDefectGeneration(), 0);
    const auto corrected = PushLight(10000.0, 999);
    EXPECT_TRUE(corrected.ok);
    EXPECT_EQ(corrected.info.actualCorrection & 0x100000u, 0x100000u);
    // The dead pixel (10, 10) takes a value near its neighbours.
    ASSERT_EQ(corrected.pixels.size(), std::size_t(n));
    EXPECT_GT(corrected.pixels[10 * 64 + 10], corrected.pixels[10 * 64 + 11] / 2);
    ASSERT_EQ(object->PrepareGridGeneration(), 0);
    EXPECT_EQ(PushLight(10000.0, 999).info.actualCorrection & 0x100000u, 0u);
}

TEST_F(DefectFlowTest, DefectCorrectionOfACallersImage) {
    Run(2, 3, 4);
    object->Abort();
    ASSERT_EQ(object->PrepareCorrection(0x10000, 0, false), 0);  // no defect template loaded
    std::vector<uint16_t> image(n, 5000);
    image[10 * 64 + 10] = 0;      // planted dead
    image[20 * 64 + 20] = 60000;  // a good pixel keeps its value
    ASSERT_EQ(object->ApplyDefectCalibration(image.data(), -1), 0);
    EXPECT_EQ(image[10 * 64 + 10], 5000);
    EXPECT_EQ(image[20 * 64 + 20], 60000);
    EXPECT_EQ(image[30 * 64 + 5], 5000) << "the dead row";
}

TEST_F(DefectFlowTest, GainTemplateFromTheFinderImage) {
    Run(2, 3, 4, "[defect]\nCfg_EnableGenGainByDefect=1\n[gain]\nCfg_CalcGainValueMethod=0\n");
    char16_t buffer[260] = {};
    ASSERT_EQ(object->GetGainTemplatePath(buffer), 0);
    fpd::CGainTemplateFile gain(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
    ASSERT_EQ(gain.LoadFromFile(std::u16string(buffer)), 0) << Log();
    EXPECT_EQ(gain.GetGainImageCount(), 1);
    EXPECT_EQ(gain.GetU16(422), 5000);
    const uint16_t reference = gain.GetU16(424);
    EXPECT_GT(reference, 20000) << "about the mean response at the highest dose";
    EXPECT_NE(Log().find("Generated gain template while generating defect template."), std::string::npos);
    ExpectFlatAfterGain(20000.0);
}

TEST_F(DefectFlowTest, GainTemplateFromDosePoints) {
    // Dose points of a gain run; the template holds one image per point with its gain value,
    // and corrects the panel flat.
    WriteIni("[offset]\nCfg_PreOffsetTotalFrames=2\nCfg_GenPreOffsetTmplMinSpaceMB=0\n"
             "[gain]\nCfg_GenGainTmplMinSpaceMB=0\nCfg_MaxGainPoints=2\nCfg_MaxGainFramesInPoint=3\n"
             "Cfg_CalcGainValueMethod=0\n");
    host.Override(1003, 64);
    host.Override(1004, 48);
    ASSERT_EQ(InitDefault(), 0);
    ASSERT_NO_FATAL_FAILURE(MakePreOffsetTemplate());

    ASSERT_EQ(object->PrepareGainGeneration(), 0) << Log();
    int total = -1, valid = -1;
    ASSERT_TRUE(host.IntValue(5030, total));
    EXPECT_EQ(total, 6);
    EXPECT_EQ(object->SelectLatelyFrameForGain(-1, 0), -2) << "minus the point count";
    EXPECT_EQ(object->SelectLatelyFrameForGain(2, 0), 20);
    EXPECT_EQ(object->SelectLatelyFrameForGain(0, 3), 20);
    EXPECT_EQ(object->GenerateGainTemplate(), 3005) << "no frame kept";
    const double doses[2] = {8000.0, 16000.0};
    for (int p = 0; p < 2; ++p)
        for (int f = 0; f < 3; ++f) {
            PushLight(doses[p], 300 + uint32_t(p * 3 + f));
            ASSERT_EQ(object->SelectLatelyFrameForGain(p, f), 0);
        }
    ASSERT_TRUE(host.IntValue(5031, valid));
    EXPECT_EQ(valid, 6);
    // Clearing a point forgets its frames until they are selected again.
    ASSERT_EQ(object->ClearDosePoint(1), 0);
    host.IntValue(5031, valid);
    EXPECT_EQ(valid, 3);
    EXPECT_EQ(object->GenerateGainTemplate(), 3005) << "a point without frames";
    for (int f = 0; f < 3; ++f) {
        PushLight(doses[1], 310 + uint32_t(f));
        ASSERT_EQ(object->SelectLatelyFrameForGain(1, f), 0);
    }
    ASSERT_EQ(object->GenerateGainTemplate(), 0) << Log();
    EXPECT_TRUE(fs::is_regular_file(work / "Correct" / "S1" / "gainframes" / "5.gnf"));

    char16_t buffer[260] = {};
    ASSERT_EQ(object->GetGainTemplatePath(buffer), 0);
    fpd::CGainTemplateFile gain(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
    ASSERT_EQ(gain.LoadFromFile(std::u16string(buffer)), 0);
    EXPECT_EQ(gain.GetGainImageCount(), 2);
    const uint16_t low = gain.GetU16(424), high = gain.GetU16(428);
    EXPECT_EQ(gain.GetU16(422), 5000);
    EXPECT_EQ(gain.GetU16(426), 5000);
    EXPECT_NEAR(low, 8000.0 + 100, 8000.0 * 0.2) << "about the mean response at the first dose";
    EXPECT_NEAR(high, 16000.0 + 100, 16000.0 * 0.2);
    EXPECT_GT(high, low);
    ExpectFlatAfterGain(12000.0);
}

// A folder that refuses new files: immutable for root, read-only for anyone else. Undone by the
// destructor; unavailable where the file system has no immutable flag.
struct UnwritableFolder {
    explicit UnwritableFolder(const fs::path &folder) : path(folder) {
        if (::geteuid() != 0) {
            available = ::chmod(path.c_str(), 0555) == 0;
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        available = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    ::ioctl(fd, FS_IOC_SETFLAGS, (flags |= FS_IMMUTABLE_FL, &flags)) == 0;
        if (fd >= 0) ::close(fd);
    }
    ~UnwritableFolder() {
        if (::geteuid() != 0) {
            ::chmod(path.c_str(), 0755);
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    fs::path path;
    bool available = false;
};

// A template that cannot be written: a folder that may not be written gives 11, a full disk
// (the template's name leads to /dev/full) 37, each with the system's reason and the path in
// the log; then the template is written as usual.
TEST_F(DefectFlowTest, TemplatesThatCannotBeWrittenSayWhy) {
    WriteIni("[offset]\nCfg_PreOffsetTotalFrames=2\nCfg_GenPreOffsetTmplMinSpaceMB=0\n"
             "[gain]\nCfg_GenGainTmplMinSpaceMB=0\nCfg_MaxGainPoints=1\nCfg_MaxGainFramesInPoint=2\n"
             "Cfg_CalcGainValueMethod=0\n");
    host.Override(1003, 64);
    host.Override(1004, 48);
    ASSERT_EQ(InitDefault(), 0);
    ASSERT_NO_FATAL_FAILURE(MakePreOffsetTemplate());
    ASSERT_EQ(object->PrepareGainGeneration(), 0) << Log();
    for (int f = 0; f < 2; ++f) {
        PushLight(8000.0, 400 + uint32_t(f));
        ASSERT_EQ(object->SelectLatelyFrameForGain(0, f), 0);
    }
    char16_t buffer[260] = {};
    ASSERT_EQ(object->GetGainTemplatePath(buffer), 0);
    const fs::path gain(fpd::WStringToString(buffer));
    fs::create_directories(gain.parent_path());
    const std::string denied = std::strerror(::geteuid() == 0 ? EPERM : EACCES);
    {
        UnwritableFolder folder(gain.parent_path());
        if (folder.available) {
            EXPECT_EQ(object->GenerateGainTemplate(), 11);
            EXPECT_NE(Log().find("Failed to save gain template '" + gain.string() + "': " + denied + "...(11)"),
                      std::string::npos) << Log();
            EXPECT_NE(Log().find("Failed to generate gain template...(11)"), std::string::npos);
        }
    }
    fs::create_symlink("/dev/full", gain);
    EXPECT_EQ(object->GenerateGainTemplate(), 37);
    EXPECT_NE(Log().find("Failed to save gain template '" + gain.string() + "': No space left on device...(37)"),
              std::string::npos) << Log();
    EXPECT_NE(Log().find("Failed to generate gain template...(37)"), std::string::npos);
    fs::remove(gain);
    EXPECT_EQ(object->GenerateGainTemplate(), 0) << Log();
    EXPECT_TRUE(fs::is_regular_file(gain));

    // The defect template: without a previous one its save fails, with one its backup.
    Run(2, 3, 4);
    if (HasFatalFailure()) return;
    const fs::path defect(DefectTemplatePath());
    for (const bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "with a previous template" : "without one");
        if (!previous) fs::remove(defect);
        UnwritableFolder folder(defect.parent_path());
        if (!folder.available) break;
        EXPECT_EQ(object->GenerateDefectTemplate(), 11);
        const std::string line = previous ? "Exception: cannot copy " + defect.string() + " to " + defect.string() + ".bak: "
                                          : "Failed to save defect template '" + defect.string() + "': ";
        EXPECT_NE(Log().find(line + denied), std::string::npos) << Log();
    }
    EXPECT_EQ(object->GenerateDefectTemplate(), 0) << Log();
}

TEST_F(ModuleTest, DefectFramesAndTemplateHelpers) {
    ASSERT_NO_FATAL_FAILURE(Start(DefectIni(2, 3, 4)));
    char16_t folder[512] = {};
    ASSERT_EQ(object->GetDefectTemporaryFilePath(folder), 0);
    const fs::path frames(fpd::WStringToString(folder));
    EXPECT_EQ(frames.parent_path().filename().string(), "dftframes");
    EXPECT_EQ(frames.parent_path().parent_path().filename().string(), "S1");

    // A frame file of another size is rebuilt, not patched.
    fs::create_directories(frames);
    {
        std::vector<uint16_t> small(8 * 8, 7);
        const void *src[2] = {small.data(), small.data()};
        fpd::CCommonTemplateFile old(u"defect frames");
        ASSERT_EQ(old.SetBlocks(8, 8, src, 2, uint32_t(small.size() * 2)), 0);
        ASSERT_EQ(old.SaveToFile((frames / "1.dff").string(), false), 0);
    }
    ASSERT_EQ(object->PrepareDefectGeneration(), 0);
    const std::vector<uint16_t> light(64 * 48, 9000);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    object->PushImage(light.data(), int(light.size() * 2), &info);
    ASSERT_EQ(object->SelectLatelyFrameForDefect(0), 0);
    fpd::CCommonTemplateFile rebuilt;
    ASSERT_EQ(rebuilt.LoadFromFile((frames / "1.dff").string()), 0);
    EXPECT_EQ(rebuilt.GetWidth(), 64);
    EXPECT_EQ(rebuilt.GetHeight(), 48);
    ASSERT_EQ(rebuilt.blocks.size(), 2u);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rebuilt.blocks[0].data)[100], 9000);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rebuilt.blocks[1].data)[100], 0);

    // Merging: a missing template is 14; a file that is no defect template gives the merge's
    // own code, not success; the path is written back.
    char16_t target[512] = {};
    const std::u16string missing = fpd::StringToWString((work / "none.dft").string());
    std::copy(missing.begin(), missing.end(), target);
    int count = -1;
    EXPECT_EQ(object->MergeDefectTemplates(target, &count), 14);
    std::ofstream((work / "junk.dft").string()) << "not a template";
    const std::u16string junk = fpd::StringToWString((work / "junk.dft").string());
    std::fill(std::begin(target), std::end(target), u'\0');
    std::copy(junk.begin(), junk.end(), target);
    EXPECT_EQ(object->MergeDefectTemplates(target, &count), 14);
    EXPECT_EQ(std::u16string(target), junk);
    EXPECT_EQ(object->ApplyDefectCalibration(nullptr, 0), 20);
}

TEST_F(ModuleTest, GridTemplateHoldsTheFirstTftImage) {
    host.Override(2101, 0x3);
    ASSERT_NO_FATAL_FAILURE(Start("[else]\nCfg_EnableTftGroup=1\n"));
    EXPECT_EQ(object->GenerateGridTemplate(), 5) << "no grid flow";
    ASSERT_EQ(object->PrepareGridGeneration(), 0);
    std::vector<uint16_t> first(64 * 48), second(64 * 48, 4321);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = uint16_t(1000 + i % 97);
    for (uint8_t bit : {0, 1}) {
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        info.tftBit = bit;
        const std::vector<uint16_t> &frame = bit == 0 ? first : second;
        object->PushImage(frame.data(), int(frame.size() * 2), &info);
    }
    char16_t buffer[512] = {};
    ASSERT_EQ(object->GetGridTemplatePath(buffer), 0);
    const fs::path grid(fpd::WStringToString(buffer));
    EXPECT_EQ(grid, work / "Correct" / "S1" / "grid");
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(object->GenerateGridTemplate(), 0);
        const std::string bytes = ReadFile(grid);
        ASSERT_EQ(bytes.size(), first.size() * 2);
        for (std::size_t i = 0; i < first.size(); i += 101) {
            const uint16_t v = uint16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
            EXPECT_EQ(v, first[i]) << i;
        }
    }
    object->Abort();
    EXPECT_EQ(object->GenerateGridTemplate(), 5);
}

// With the software post-offset the next exposure's light frame waits in the working image for
// its dark frame: the grid template is the corrected image that went back, and none is made
// before one went back.
TEST_F(ModuleTest, GridTemplateIsTheCorrectedImageThatWentBack) {
    ASSERT_NO_FATAL_FAILURE(Start("[offset]\nCfg_Base=100\n"));
    ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
    ASSERT_EQ(object->PrepareGridGeneration(), 0);
    auto push = [&](uint32_t number, int type, uint16_t value) {
        const std::vector<uint16_t> frame(64 * 48, value);
        fpd::FrameInfo info{};
        info.imageType = type;
        info.frameNumber = number;
        object->PushImage(frame.data(), int(frame.size() * 2), &info);
    };
    push(1, fpd::kFrameLight, 3000);
    EXPECT_EQ(object->GenerateGridTemplate(), 5) << "no image went back";
    push(1, fpd::kFrameDarkAfter, 1000);
    push(2, fpd::kFrameLight, 5000);
    ASSERT_EQ(object->GenerateGridTemplate(), 0);
    char16_t buffer[512] = {};
    ASSERT_EQ(object->GetGridTemplatePath(buffer), 0);
    const std::string bytes = ReadFile(fs::path(fpd::WStringToString(buffer)));
    ASSERT_EQ(bytes.size(), 64u * 48u * 2u);
    size_t wrong = 0;
    for (size_t i = 0; i < 64 * 48; ++i)
        wrong += uint16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)) != 3000 - 1000 + 100;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(ModuleTest, LagAndMostGainAreNotSupported) {
    ASSERT_EQ(InitDefault(), 0);
    char16_t buffer[512];
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_EQ(object->PrepareLagGeneration(), 7);
    EXPECT_EQ(object->SelectLastFrameForLag(0), 7);
    EXPECT_EQ(object->GenerateLagTemplate(), 7);
    EXPECT_EQ(object->GetMostGainTemplatePath(buffer), 7);
    for (char16_t c : buffer) ASSERT_EQ(c, u'x');
}

TEST_F(ModuleTest, OperationsOfLaterFlowsAnswerNotImplemented) {
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_EQ(object->Reserved2(0, 0, 0, 0), 7);
}

TEST_F(ModuleTest, GenericRoadThroughTheExports) {
    ASSERT_NO_FATAL_FAILURE(Start("[offset]\nCfg_GenPreOffsetTmplMinSpaceMB=0\n"));
    EXPECT_EQ(object->PrepareGeneration(nullptr), 20);
    EXPECT_EQ(object->GenerateTemplate(-1), 5);  // nothing prepared
    fpd::GenerationParams p;
    p.template_routine = 6;
    EXPECT_EQ(object->PrepareGeneration(&p), 7);
    p.template_routine = 1;
    p.image_count_of_group = 4;
    p.group_count_of_data = 1;
    p.maintenance_total_frames_and_valid_frames_inside = true;
    ASSERT_EQ(object->PrepareGeneration(&p), 0) << Log();
    EXPECT_EQ(object->GenerateTemplate(16), 20);
    std::string name;
    fpd::TemplateSpec spec(&name, 1, 0, 1);
    ASSERT_EQ(object->GetTemplateNameOrPath(&spec, 0), 0);
    EXPECT_EQ(name.rfind("offset", 0), 0u) << name;
    EXPECT_NE(Log().find("Prepared for offset template generation."), std::string::npos);
    // Outside the concise flow the accumulation cannot be cleared.
    EXPECT_EQ(object->ClearAccumulation(2, 0, 3), 7);
    EXPECT_EQ(object->ClearAccumulation(0, 0, 0), 20);
}

}  // namespace
