// The module through its two exports and ICalibration, with the test host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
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
    std::ofstream((work / "calib.ini").string())
        << "[offset]\nCfg_PreOffsetTotalFrames=2\nCfg_GenPreOffsetTmplMinSpaceMB=0\n";
    ASSERT_EQ(InitDefault(), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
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

TEST_F(ModuleTest, OperationsOfLaterFlowsAnswerNotImplemented) {
    ASSERT_EQ(InitDefault(), 0);
    char16_t buffer[512] = {};
    EXPECT_EQ(object->PrepareLagGeneration(), 7);
    EXPECT_EQ(object->GetMostGainTemplatePath(buffer), 7);
    EXPECT_EQ(object->Reserved2(0, 0, 0, 0), 7);
}

TEST_F(ModuleTest, GenericRoadThroughTheExports) {
    std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_GenPreOffsetTmplMinSpaceMB=0\n";
    ASSERT_EQ(InitDefault(), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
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
