/*
 * Checks how the tile grids of defect finding are built, clipped, logged and derived from finder
 * parameters. The tests fill a GridPartitionSetup and pass it to the build or read function, which
 * fills an array of six CGridPartition; the clip test then feeds that array to ClipGridPartition.
 * Rectangles have inclusive ends, so a 30-column tile from 0 runs 0 to 29. Tests share no state,
 * and those that need an ini file write it to a temporary folder of their own. Gate divider rows
 * are checked apart from the grids.
 */
#include "morvane/DefectFinderSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

// The window equals the full image, so no window offset comes into play unless a test sets one,
// and all entries get the same tile size.
GridPartitionSetup setupOf(int W, int H, int tw, int th) {
    GridPartitionSetup s;
    s.width = s.fullWidth = W;
    s.height = s.fullHeight = H;
    for (auto &e : s.entries) {
        e.tileWidth = tw;
        e.tileHeight = th;
    }
    return s;
}

// Returns the inclusive column ranges of the tiles that start in row 0, in the partition's own
// order. A top margin would move y0 off 0 and leave the list empty, so callers keep the top edge
// uncut.
std::vector<std::pair<int, int>> columnsOfFirstRow(const CGridPartition &p) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < p.Count(); ++i) {
        // A pair is read through its CGridRect part, the range that clipping cuts; its grown range
        // ex0 to ex1 does not show up in the list.
        const CGridRect &t = p.HoldsPairs() ? static_cast<const CGridRect &>(p.Pairs()[i]) : p.Rects()[i];
        if (t.y0 == 0) out.emplace_back(t.x0, t.x1);
    }
    return out;
}

class GridFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/finder_setup_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Each call replaces the same file, so the next read sees the new text alone.
    std::string write(const std::string &text) {
        const std::string path = (dir_ / "defect_grid.ini").string();
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    fs::path dir_;
};

}  // namespace

TEST(GridPartitionTiles, OriginsAndTails) {
    using Cols = std::vector<std::pair<int, int>>;
    // Origin 5 puts a short tile 0 to 4 in front and steps by 30 from there. With tail 25 the
    // third tile takes in the last ten columns and ends at 99, where tail 0 leaves them as a tile
    // of their own.
    struct { int origin, tail; Cols expected; } cases[] = {
        {0, 0, {{0, 29}, {30, 59}, {60, 89}, {90, 99}}},
        {5, 0, {{0, 4}, {5, 34}, {35, 64}, {65, 94}, {95, 99}}},
        {0, 25, {{0, 29}, {30, 59}, {60, 99}}},  // last x 104: (104 + 1) / 30 = 3 columns
    };
    for (const auto &c : cases) {
        GridPartitionSetup s = setupOf(100, 40, 30, 40);
        // All entries get the same origin and tail, which is why one expected list fits the six
        // partitions, pairs included.
        for (auto &e : s.entries) {
            e.originX = c.origin;
            e.tailX = c.tail;
        }
        CGridPartition parts[6];
        ASSERT_TRUE(BuildGridPartitionFromFile(s, parts));
        for (int p = 0; p < 6; ++p) EXPECT_EQ(columnsOfFirstRow(parts[p]), c.expected) << "origin " << c.origin << " p" << p;
        EXPECT_TRUE(parts[1].HoldsPairs());
        EXPECT_TRUE(parts[3].HoldsPairs());
        EXPECT_FALSE(parts[0].HoldsPairs());
        // Building alone leaves the pairs unextended; the flag turns true once clipping has cut a
        // border tile.
        EXPECT_FALSE(parts[1].Pairs()[0].extended);
    }
}

TEST(GridPartitionTiles, ThreadStartsAndDefaults) {
    // 10 tiles over 3 threads start at 0, 3 and 6; more threads than tiles run on one.
    GridPartitionSetup s = setupOf(100, 10, 10, 10);
    s.threads = 3;
    CGridPartition parts[6];
    ASSERT_TRUE(BuildGridPartitionFromFile(s, parts));
    ASSERT_EQ(parts[0].Count(), 10u);
    // 10 / 3 gives 3 tiles per thread, and the last thread takes the rest, tiles 6 to 9.
    EXPECT_EQ(parts[0].Starts(), (std::vector<int32_t>{0, 3, 6}));
    s.threads = 11;
    ASSERT_TRUE(BuildGridPartitionFromFile(s, parts));
    EXPECT_EQ(parts[0].Threads(), 1);

    // No tile size: the AFE channel size across, the gate size down; a gate edge whose rest
    // is a multiple of the gate becomes the tail.
    GridPartitionSetup d = setupOf(100, 70, 0, 0);
    d.afeChannelSize = 32;
    d.gateSize = 20;
    // 70 - 10 = 60 is three gates of 20, so the edge becomes a last row of tiles 60 to 69.
    d.gateEdge = 10;
    ASSERT_TRUE(BuildGridPartitionFromFile(d, parts));
    EXPECT_EQ(columnsOfFirstRow(parts[0]), (std::vector<std::pair<int, int>>{{0, 31}, {32, 63}, {64, 95}, {96, 99}}));
    std::vector<int> rowStarts;
    for (const auto &t : parts[0].Rects())
        if (t.x0 == 0) rowStarts.push_back(t.y0);
    EXPECT_EQ(rowStarts, (std::vector<int>{0, 20, 40, 60}));
    // Without any size the partitions cannot be built.
    d.afeChannelSize = 0;
    EXPECT_FALSE(BuildGridPartitionFromFile(d, parts));
    // A failed build also empties the partitions: the tiles of the successful build just above are
    // gone.
    EXPECT_EQ(parts[0].Count(), 0u);
}

TEST_F(GridFile, GroupsAndFallBack) {
    GridPartitionSetup s = setupOf(100, 60, 50, 60);
    s.readFromFile = true;
    // A group is chosen by window size and offset. Both groups below are 100 x 60, so this offset
    // alone decides for group 2.
    s.windowOffsetX = 4;
    s.gridIniPath = write(
        "[basic]\nGroups=2\n"
        "[group1]\nWidth=100\nHeight=60\nOffsetX=0\nOffsetY=0\nCountAX=2\nCountAY=1\nAX1=0\nAX2=50\nAY1=0\n"
        "[group2]\nWidth=100\nHeight=60\nOffsetX=4\nOffsetY=0\nCountAX=4\nCountAY=2\nAX1=0\nAX2=10\nAX4=40\n"
        "AY1=0\nAY2=30\nCountBX=2\nCountBY=1\nBX1=0\nBX2=70\nBY1=0\n");
    CGridPartition parts[6];
    ASSERT_TRUE(ReadGridPartitionFile(s, parts));
    // Group 2 applies (offset 4); AX3 missing: 2 x 10 - 0 = 20.
    EXPECT_EQ(columnsOfFirstRow(parts[0]), (std::vector<std::pair<int, int>>{{0, 9}, {10, 19}, {20, 39}, {40, 99}}));
    EXPECT_EQ(parts[0].Count(), 8u);
    EXPECT_EQ(columnsOfFirstRow(parts[3]), (std::vector<std::pair<int, int>>{{0, 69}, {70, 99}}));
    EXPECT_TRUE(parts[3].HoldsPairs());
    // Group 2 has no CountCX or CountCY, so partition 5 repeats the columns of grid A.
    EXPECT_EQ(columnsOfFirstRow(parts[5]), columnsOfFirstRow(parts[0])) << "grid C falls back to A";

    // A group whose first start column is 3 abandons the file: the tiles take its place.
    s.gridIniPath = write(
        "[basic]\nGroups=1\n"
        "[group1]\nWidth=100\nHeight=60\nOffsetX=4\nOffsetY=0\nCountAX=2\nCountAY=1\nAX1=3\nAX2=50\nAY1=0\n");
    EXPECT_FALSE(ReadGridPartitionFile(s, parts));
    // The setup still names the refused file, yet the build succeeds because setupOf gave it tiles
    // 50 wide.
    ASSERT_TRUE(BuildGridPartitionFromFile(s, parts));
    EXPECT_EQ(columnsOfFirstRow(parts[0]), (std::vector<std::pair<int, int>>{{0, 49}, {50, 99}}));

    // The text put in front of each fragment matches the window, so the grid values alone cause
    // the refusal. A third start can be worked out from the first two, but a missing second start
    // leaves no step to continue. Leaving grid B out altogether is allowed; giving half of its
    // counts is not.
    struct { const char *group; const char *why; } bad[] = {
        {"CountAX=0\nCountAY=1\nAY1=0\n", "no A columns"},
        {"CountAX=2\nCountAY=1\nAX1=0\nAX2=100\nAY1=0\n", "start beyond the width"},
        {"CountAX=3\nCountAY=1\nAX1=0\nAX2=40\nAX3=30\nAY1=0\n", "not ascending"},
        {"CountAX=2\nCountAY=1\nAX1=0\nAY1=0\n", "second start missing"},
        {"CountAX=1\nCountAY=1\nAX1=0\nAY1=0\nCountBX=1\nBX1=0\n", "B without a row count"},
    };
    for (const auto &b : bad) {
        s.gridIniPath = write(std::string("[basic]\nGroups=1\n[group1]\nWidth=100\nHeight=60\nOffsetX=4\nOffsetY=0\n") +
                              b.group);
        EXPECT_FALSE(ReadGridPartitionFile(s, parts)) << b.why;
    }
    // The group count is the file's word and may lie far beyond its sections: only the sections it
    // has are read, in rising number whatever their order in the file.
    s.gridIniPath = write(
        "[basic]\nGroups=2147483647\n"
        "[Group2000000000]\nWidth=100\nHeight=60\nOffsetX=4\nOffsetY=0\nCountAX=2\nCountAY=1\nAX1=0\nAX2=30\nAY1=0\n"
        "[group2000000001]\nWidth=100\nHeight=60\nOffsetX=4\nOffsetY=0\nCountAX=1\nCountAY=1\nAX1=0\nAY1=0\n"
        "[group7]\nWidth=100\nHeight=60\nOffsetX=0\nOffsetY=0\nCountAX=1\nCountAY=1\nAX1=0\nAY1=0\n");
    ASSERT_TRUE(ReadGridPartitionFile(s, parts));
    // Sections 2000000000 and 2000000001 both fit the window, and the lower number wins with
    // starts 0 and 30; the other would give a single tile 0 to 99. group7 is lower still, but its
    // offset 0 does not match.
    EXPECT_EQ(columnsOfFirstRow(parts[0]), (std::vector<std::pair<int, int>>{{0, 29}, {30, 99}}));
    s.readFromFile = false;
    s.gridIniPath = write(
        "[basic]\nGroups=1\n[group1]\nWidth=100\nHeight=60\nOffsetX=4\nOffsetY=0\nCountAX=1\nCountAY=1\nAX1=0\nAY1=0\n");
    EXPECT_FALSE(ReadGridPartitionFile(s, parts)) << "switched off";
}

TEST(ClipGridPartition, RegionsPairsAndMinimumTiles) {
    GridPartitionSetup s = setupOf(100, 40, 30, 40);
    // The margins run left, top, right, bottom. Plain partitions lose 3 + 1 columns on the left
    // and 2 on the right, giving 4 to 97; pairs use fullFieldEdges instead.
    for (auto &e : s.entries) e.margins = Margins{3, 0, 2, 0};
    s.effectiveArea = Margins{1, 0, 0, 0};
    s.fullFieldEdges = Margins{5, 0, 0, 2};
    s.minTileWidth = 20;
    CGridPartition built[6], clipped[6];
    ASSERT_TRUE(BuildGridPartitionFromFile(s, built));
    ASSERT_TRUE(ClipGridPartition(s, built, clipped));
    // Plain partitions: columns 4..97.
    EXPECT_EQ(columnsOfFirstRow(clipped[0]), (std::vector<std::pair<int, int>>{{4, 29}, {30, 59}, {60, 89}, {90, 97}}));
    EXPECT_EQ(clipped[0].Bounds().x0, 4);
    EXPECT_EQ(clipped[0].Bounds().x1, 97);
    // Partition 4 lengthens the short last tile inward to the minimum width.
    EXPECT_EQ(columnsOfFirstRow(clipped[4]), (std::vector<std::pair<int, int>>{{4, 29}, {30, 59}, {60, 89}, {78, 97}}));
    // Pair partitions: full-field edges; border tiles grow back to the image border.
    const auto &pairs = clipped[1].Pairs();
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0].x0, 5);
    EXPECT_EQ(pairs[0].ex0, 0);
    EXPECT_EQ(pairs[0].ey1, 39);
    EXPECT_EQ(pairs[0].y1, 37);
    EXPECT_TRUE(pairs[0].extended);
    EXPECT_EQ(pairs[3].ex1, 99) << "no right margin: still the last column";
    EXPECT_EQ(pairs[3].x1, 99);
    EXPECT_TRUE(pairs[1].extended) << "touches the bottom edge";
    // This tile touches no side border, so it grows downwards only and its left end stays at 30.
    EXPECT_EQ(pairs[1].ex0, 30);
}

TEST(LogGridPartition, FirstIrregularAndLastTiles) {
    GridPartitionSetup s = setupOf(100, 40, 30, 20);
    for (auto &e : s.entries) e.originX = 5;
    CGridPartition parts[6];
    ASSERT_TRUE(BuildGridPartitionFromFile(s, parts));
    const auto lines = GridPartitionLogLines(parts);
    ASSERT_EQ(lines.size(), 6u);
    // Origin 5 gives five columns in two rows, hence 10 tiles. A line holds the bounds, the count,
    // then the first and the last tile; regular tiles between them are left out.
    EXPECT_EQ(lines[0], "#1 (0,0,99,39)=10= (0,0,4,19)(95,20,99,39)");
    EXPECT_EQ(lines[1], "#2 (0,0,99,39)=10= (0,0,4,19&0,0,4,19)(95,20,99,39&95,20,99,39)");
    // A tile that breaks the stepping is listed with its index.
    GridPartitionRecord r;
    r.bounds = CGridRect(0, 0, 9, 9);
    // The second tile starts at 6 although the first ends at 4, so it is listed with index 2,
    // counted from one.
    r.rects = {CGridRect(0, 0, 4, 4), CGridRect(6, 0, 9, 4), CGridRect(0, 5, 9, 9)};
    parts[0].Assign(std::move(r));
    EXPECT_EQ(GridPartitionLogLines(parts)[0], "#1 (0,0,9,9)=3= (0,0,4,4)2(6,0,9,4)(0,5,9,9)");
}

TEST(MarkGateDividerRows, ZoomAndGeometry) {
    auto ex = std::make_unique<GateDividerExclusion>();
    // Zoom 7 needs a height of 256.
    EXPECT_FALSE(MarkGateDividerRows(100, 300, 1024, 0, 7, 256, 0, *ex));
    // A refusal leaves no rows marked.
    EXPECT_EQ(ex->rowCount, 0);
    EXPECT_FALSE(MarkGateDividerRows(100, 1024, 1024, 0, 0, 256, 3, *ex)) << "gate edge";
    EXPECT_FALSE(MarkGateDividerRows(100, 1024, 1000, 0, 0, 256, 0, *ex)) << "not whole gates";
    // Full height 1024, gates of 256, no binning: rows 255, 256, 511, 512, 767, 768 (row 0 and
    // the last row are outside 0 < s < full height - 1).
    ASSERT_TRUE(MarkGateDividerRows(100, 1024, 1024, 0, 0, 256, 0, *ex));
    EXPECT_EQ(ex->rowCount, 6);
    for (int r : {255, 256, 511, 512, 767, 768}) EXPECT_TRUE(ex->ExcludesRow(r)) << r;
    EXPECT_FALSE(ex->ExcludesRow(0));
    EXPECT_FALSE(ex->ExcludesRow(1023));
    // Binning 1 (factor 2) of a 256-row window in zoom 7: d = (512 - 256) / 2 = 128; source rows
    // (128 + r) x 2: 256 in row 0, 511/512 in rows 127 and 128, 767 in row 255.
    ASSERT_TRUE(MarkGateDividerRows(100, 256, 1024, 1, 7, 256, 0, *ex));
    for (int r : {0, 127, 128, 255}) EXPECT_TRUE(ex->ExcludesRow(r)) << r;
    EXPECT_FALSE(ex->ExcludesRow(1));
    // The count is 4 although the same object held six rows before, so a call starts from an empty
    // set.
    EXPECT_EQ(ex->rowCount, 4);
}

TEST(DeriveFinderEntries, EntriesInForce) {
    DefectFinderParameters f;
    f.gridLengthX[0] = 128;
    f.gridLengthY[0] = 64;
    f.gridEdge[0] = Margins{8, 4, 0, 2};
    f.dummyLine[0] = Margins{3, 0, 5, 1};
    f.dummyLine[1] = Margins{0, 0, 0, 0};
    f.fullFieldEdge = Margins{10, 0, 0, 0};
    // Zero means no length of its own, so the gate size 256 passed below takes its place.
    f.weakCut6GridLengthY = 0;
    WindowGeometry g;
    g.width = g.fullWidth = 1000;
    g.height = g.fullHeight = 800;
    g.binning = 1;  // 2 x 2: margins divided by 2, rounding up
    GridPartitionSetup s;
    DefectFinderRun run;
    DeriveFinderEntries(f, Margins{2, 0, 0, 0}, g, 256, false, s, run);
    EXPECT_EQ(s.entries[1].tileWidth, 128);
    // Binning halves the margins but not the grid: length 128 and origin 8 arrive unchanged.
    EXPECT_EQ(s.entries[1].originX, 8);
    EXPECT_EQ(s.entries[1].tailY, 2);
    EXPECT_EQ(s.entries[1].margins, (Margins{3, 0, 3, 1})) << "(3 + 2) / 2 up, 5 / 2 up, 1 / 2 up";
    EXPECT_EQ(s.entries[3].margins, (Margins{1, 0, 0, 0})) << "only the non-full-field dummy";
    EXPECT_EQ(s.entries[5].tileWidth, 64);
    EXPECT_EQ(s.entries[5].tileHeight, 256) << "the gate size";
    EXPECT_EQ(s.entries[5].margins, (Margins{3, 1, 2, 1})) << "4 + 2, 1, 4, 1 halved up";
    EXPECT_EQ(s.fullFieldEdges, (Margins{5, 0, 0, 0}));
    // The run keeps the values in force: its index 0 matches entry 1 and its index 2 matches entry
    // 5.
    EXPECT_EQ(run.dummyInForce[0], s.entries[1].margins);
    EXPECT_EQ(run.gridLengthYInForce[2], 256);
    DeriveFinderEntries(f, Margins{}, g, 256, true, s, run);
    // Without the 2 of the first call the left margin is 4 / 2 = 2 instead of 3.
    EXPECT_EQ(s.entries[5].margins, (Margins{2, 1, 2, 1}));
}
