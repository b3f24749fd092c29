#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exposuretool/TobrinBinding.h"
#include "exposuretool/TreviCells.h"
#include "exposuretool/TreviRequests.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

TEST(TreviRequestsTest, CellsFromTheAttribute) {
    struct Case {
        int value;
        RegionMode mode;
        std::array<bool, 5> cells;
    } cases[] = {
        {0x18, RegionMode::Five, {false, false, false, true, true}},
        {0x05, RegionMode::Three, {true, false, true, false, false}},
        {0x00, RegionMode::Three, {false, false, false, false, false}},
        {0x09, RegionMode::Five, {true, false, false, true, false}},
    };
    for (const Case &c : cases) {
        std::array<bool, 5> cells{};
        RegionMode mode = RegionMode::None;
        CellsFromAttr(c.value, cells, mode);
        EXPECT_EQ(mode, c.mode) << c.value;
        EXPECT_EQ(cells, c.cells) << c.value;
    }
}

TEST(TreviRequestsTest, RegionSelectBlock) {
    const auto block = RegionSelectBlock(RegionMode::Three, {true, false, true, false, false}, false, 2);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 5);
    EXPECT_EQ(block[2], 0);
    const auto templ = RegionSelectBlock(RegionMode::Five, {false, false, false, true, true}, true, 3);
    EXPECT_EQ(templ[0], 5);
    EXPECT_EQ(templ[1], 0x18);
    EXPECT_EQ(templ[2], 3);
    for (size_t i = 3; i < templ.size(); ++i) EXPECT_EQ(templ[i], 0) << i;
    EXPECT_EQ(RequestBlock(kReqTakeControl, 0x1A7), (std::vector<uint8_t>{0, 0xA7, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(RequestBlock(kReqActivate).size(), 256u);
}

TEST(TreviRequestsTest, SensitivityBounds) {
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {{"3000", true}, {"3000.5", false}, {"0", true}, {"-0.1", false}, {"", false},
                 {"abc", false}, {"1e400", false}, {"nan", false}, {"1500.25", true}};
    for (const Case &c : cases) {
        float value = -1;
        EXPECT_EQ(ParseSensitivity(c.text, value), c.ok) << c.text;
    }
}

TEST(TreviRequestsTest, ScanModeWrittenInPlace) {
    {
        std::ofstream out("iDetectorConfig.ini");
        out << "[ZorbParamsSetting]\nRegionSelection=5\nScanMode=0\n";
    }
    ASSERT_TRUE(WriteScanMode("iDetectorConfig.ini", 1));
    std::ifstream in("iDetectorConfig.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("ScanMode=1"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("RegionSelection=5"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("iDetectorConfig.ini.bak"));
}

CTobrinBinding *gReqBinding = nullptr;
void OnReqEvent(int, int event, int, const char *, int param, int code, int, void *) {
    if (gReqBinding) gReqBinding->OnTaskResult(event, param, code);
}

TEST(TreviRequestsTest, FullCellBlockAsJournalled) {
    trevisim::Reset();
    setenv("QUILLON_MODULE_PATH", TREVISIM_DIR, 1);
    CTobrinBinding binding;
    ASSERT_EQ(binding.Load(), 0);
    ASSERT_EQ(binding.CreateObject(".", &OnReqEvent), 0);
    gReqBinding = &binding;
    TreviCells cells;
    GeometryInput in;
    in.product = 174, in.width = 2816, in.height = 3000, in.pitch = 1;
    in.gate = 600, in.cell = 704, in.gridShown = true;
    cells.SetupGeometry(in);
    cells.SetCell(1, 2, true);
    std::vector<uint8_t> block = FullCellBlock(cells);
    ASSERT_EQ(block.size(), 2048u);
    EXPECT_EQ(binding.InvokeSetRegionsAndWait(block.data(), 90, 5000), 0);
    int value = 0;
    std::vector<uint8_t> sent;
    ASSERT_TRUE(trevisim::LastRegions(value, sent));
    EXPECT_EQ(value, 90);
    ASSERT_EQ(sent.size(), 2048u);
    EXPECT_EQ(sent[0], 0xC0);  // 704 as u16
    EXPECT_EQ(sent[1], 0x02);
    EXPECT_EQ(sent[2 + 1 * 4 + 2], 1);
    int selected = 0;
    for (uint8_t b : sent) selected += b == 1;
    EXPECT_EQ(selected, 1);
    gReqBinding = nullptr;
}

}  // namespace
}  // namespace exposuretool
