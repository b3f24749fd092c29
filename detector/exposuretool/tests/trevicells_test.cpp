#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "exposuretool/TreviCells.h"

namespace exposuretool {
namespace {

// Attributes in micrometres with a pitch of 1, so pixels equal micrometres.
GeometryInput Input(int product, int width, int height, int gate, int cell, int top = 0, int bottom = 0) {
    GeometryInput in;
    in.product = product;
    in.width = width, in.height = height, in.pitch = 1;
    in.gate = gate, in.cell = cell, in.top = top, in.bottom = bottom;
    in.gridShown = true;
    return in;
}

TEST(TreviGeometryTest, GridFromWidthHeightGateAndMargins) {
    struct Case {
        int width, height, gate, cell, top, bottom;
        int rows, columns, right;
    } cases[] = {
        {2816, 3000, 600, 704, 0, 0, 5, 4, 0},
        {2816, 3000, 600, 700, 0, 0, 5, 5, 16},
        {3072, 3072, 600, 1024, 336, 336, 6, 3, 0},
    };
    for (const Case &c : cases) {
        TreviCells cells;
        cells.SetupGeometry(Input(11, c.width, c.height, c.gate, c.cell, c.top, c.bottom));
        const TreviGeometry d = cells.Detector();
        EXPECT_EQ(d.rows, c.rows) << c.cell;
        EXPECT_EQ(d.columns, c.columns) << c.cell;
        EXPECT_EQ(d.right, c.right) << c.cell;
        EXPECT_TRUE(cells.Normal());
    }
}

TEST(TreviGeometryTest, GridHiddenKeepsOnlyTheDetectorSizes) {
    TreviCells cells;
    GeometryInput in = Input(11, 2816, 3000, 600, 704);
    in.gridShown = false;
    cells.SetupGeometry(in);
    EXPECT_EQ(cells.Detector().cellSize, 704);
    EXPECT_EQ(cells.Detector().columns, 0);
}

TEST(TreviGeometryTest, QuarterTurnSwapsMarginsAndShape) {
    TreviGeometry d;
    d.top = 336, d.bottom = 336, d.left = 0, d.right = 16, d.rows = 6, d.columns = 5;
    d.gateSize = 600, d.cellSize = 700, d.width = 2816;
    const TreviGeometry g = RotatedGeometry(d, TreviGeometry{}, 90);
    EXPECT_EQ(g.top, 0);
    EXPECT_EQ(g.bottom, 16);
    EXPECT_EQ(g.left, 336);
    EXPECT_EQ(g.right, 336);
    EXPECT_EQ(g.rows, 5);
    EXPECT_EQ(g.columns, 6);
    EXPECT_EQ(g.gateSize, 700);
    EXPECT_EQ(g.cellSize, 600);
    EXPECT_EQ(g.width, 0);  // width, height and pitch stay the display's
}

TEST(TreviGeometryTest, OversizedGridHasNoCells) {
    TreviCells cells;
    cells.SetupGeometry(Input(11, 3000, 3000, 10, 10));  // 300 x 300 cells
    EXPECT_EQ(cells.Display().rows * cells.Display().columns, 0);
    std::vector<uint8_t> block(2 + 90000, 1);
    block[0] = 10;
    block[1] = 0;
    EXPECT_FALSE(cells.ApplyReceivedCells(block.data(), int(block.size()), 0));
}

TEST(TreviGeometryTest, ProductWithTransposedOrientation) {
    TreviCells cells;
    cells.SetupGeometry(Input(152, 2816, 3072, 600, 704, 336, 336));
    EXPECT_FALSE(cells.Normal());
    const TreviGeometry g = cells.Display();
    EXPECT_EQ(g.rows, 4);
    EXPECT_EQ(g.columns, 6);
    EXPECT_EQ(g.left, 336);
    EXPECT_EQ(g.right, 336);
    EXPECT_EQ(cells.Detector().rows, 4);
}

// A 12-row, 34-column grid for the region moves.
class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { cells.SetupGeometry(Input(11, 34 * 10, 12 * 10, 10, 10)); }
    void Put(int band, int from) {
        for (int r : {band * 3 + 2, band * 3 + 3})
            for (int c = from; c < from + 4; ++c) cells.SetCell(r, c, true);
    }
    std::vector<int> Columns(int band) {
        std::vector<int> first, second;
        for (int c = 0; c < 34; ++c) {
            if (cells.Cell(band * 3 + 2, c)) first.push_back(c);
            if (cells.Cell(band * 3 + 3, c)) second.push_back(c);
        }
        EXPECT_EQ(first, second) << "band " << band;
        return first;
    }
    TreviCells cells;
};

TEST_F(RegionTest, MoveBackFromColumnZeroWrapsAndMovesTheOthers) {
    Put(0, 0);
    Put(1, 5);
    Put(2, 20);
    cells.MoveBack(0);
    EXPECT_EQ(Columns(0), (std::vector<int>{30, 31, 32, 33}));
    EXPECT_EQ(Columns(1), (std::vector<int>{22, 23, 24, 25}));
    EXPECT_EQ(Columns(2), (std::vector<int>{3, 4, 5, 6}));
}

TEST_F(RegionTest, MoveForwardSteps) {
    struct Case {
        int from;
        std::vector<int> to;
        bool othersMove;
    } cases[] = {
        {13, {17, 18, 19, 20}, true},
        {12, {13, 14, 15, 16}, false},
        {5, {6, 7, 8, 9}, false},
    };
    for (const Case &c : cases) {
        SetUp();
        Put(1, c.from);
        Put(0, 0);
        cells.MoveForward(1);
        EXPECT_EQ(Columns(1), c.to) << c.from;
        EXPECT_EQ(Columns(0), c.othersMove ? (std::vector<int>{17, 18, 19, 20}) : (std::vector<int>{0, 1, 2, 3}))
            << c.from;
    }
}

TEST_F(RegionTest, SelectRegionFollowsTheHalfOfTheFirstRegion) {
    Put(0, 20);
    cells.SelectRegion(2);
    EXPECT_EQ(Columns(2), (std::vector<int>{21, 22, 23, 24}));
    cells.ClearRegion(0);
    EXPECT_TRUE(Columns(0).empty());
    cells.SelectRegion(7);  // ignored
}

TEST(TreviDefaults, TransposedProductWithoutRegionsGetsThree) {
    TreviCells normal;
    normal.SetupGeometry(Input(11, 340, 120, 10, 10));
    normal.PrepareDefaultRegions();
    EXPECT_FALSE(normal.Cell(2, 4));

    TreviCells cells;
    cells.SetupGeometry(Input(152, 120, 340, 10, 10));  // shown as 12 rows of 34
    cells.PrepareDefaultRegions();
    for (int band = 0; band < 3; ++band)
        for (int c = 4; c < 8; ++c) {
            EXPECT_TRUE(cells.Cell(band * 3 + 2, c));
            EXPECT_TRUE(cells.Cell(band * 3 + 3, c));
        }
}

TEST(TreviReceived, BlockLandsInBothMasksThroughTheKit) {
    setenv("QUILLON_MODULE_PATH", QUENBY_DIR, 1);
    QuenbyKit kit;
    ASSERT_EQ(kit.Load(), 0);
    TreviCells cells(&kit);
    // Product 11 at pitch 85: 564 + 4 x 600 + 564 rows of pixels, cell 704 -> 6 rows of 4.
    GeometryInput in = Input(11, 2816, 3528, 600 * 85, 704 * 85, 564 * 85, 564 * 85);
    in.pitch = 85;
    cells.SetupGeometry(in);
    ASSERT_EQ(cells.Detector().rows, 6);
    ASSERT_EQ(cells.Detector().columns, 4);
    std::vector<uint8_t> block = {0xC0, 0x02};  // cell size 704
    std::vector<uint8_t> mask(24, 0);
    mask[0] = 1;   // display row 0, column 0 of a 4 x 6 display after 90 degrees
    mask[11] = 1;  // display row 1, column 5
    block.insert(block.end(), mask.begin(), mask.end());
    ASSERT_TRUE(cells.ApplyReceivedCells(block.data(), int(block.size()), 90));
    EXPECT_EQ(cells.Angle(), 90);
    EXPECT_EQ(cells.Display().rows, 4);
    EXPECT_EQ(cells.Display().columns, 6);
    uint8_t display[kMaskBytes], detector[kMaskBytes];
    cells.DisplayMask(display);
    cells.DetectorMask(detector);
    EXPECT_EQ(std::memcmp(display, mask.data(), 24), 0);
    // Recovering 90: display cell (d, k) -> detector (R-1-k) * N + d with R 6, N 4.
    std::vector<uint8_t> expected(24, 0);
    expected[(6 - 1 - 0) * 4 + 0] = 1;
    expected[(6 - 1 - 5) * 4 + 1] = 1;
    EXPECT_EQ(std::memcmp(detector, expected.data(), 24), 0);

    // Too short or a zero cell size: ignored, nothing changes.
    std::vector<uint8_t> shortBlock(block.begin(), block.end() - 1);
    EXPECT_FALSE(cells.ApplyReceivedCells(shortBlock.data(), int(shortBlock.size()), 0));
    std::vector<uint8_t> zero = block;
    zero[0] = zero[1] = 0;
    EXPECT_FALSE(cells.ApplyReceivedCells(zero.data(), int(zero.size()), 0));
    EXPECT_EQ(cells.Angle(), 90);
    unsetenv("QUILLON_MODULE_PATH");
}

}  // namespace
}  // namespace exposuretool
