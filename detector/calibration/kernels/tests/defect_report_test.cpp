/*
 * Runs WriteDefectReport on a small defect map with row and column flags and checks the text files
 * it leaves under a temporary base path. The fixture hands the input struct pointers into its own
 * vectors, so a test edits flags in place and the next call sees them. Summary counts are mostly
 * looked up by key, while the ".xy" and ".add" lists are compared as text. Settings persist within
 * a test: a second call still carries the flags and options of the first.
 */
#include "morvane/DefectReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

class DefectReportTest : public ::testing::Test {
protected:
    // Unequal sides expose a swap of rows and columns, for instance in the line gaps.
    static constexpr int W = 32, H = 24;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/defect_report_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        map_.assign(W * H, 0);
        rows_.assign(H, 0);
        cols_.assign(W, 0);
        in_.width = W;
        in_.height = H;
        // These pointers hold only while the vectors keep their storage; tests may set elements
        // but must not resize them after this.
        in_.map = map_.data();
        in_.rowFlags = rows_.data();
        in_.columnFlags = cols_.data();
        in_.basePath = (dir_ / "defect_t1").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Marks with 255, whereas the previous map in DetailLists uses 1; the point (4, 2) must still
    // count as known, so maps are expected to match as flags, not by value.
    void set(int x, int y) { map_[std::size_t(y * W + x)] = 255; }
    // A file that cannot be opened reads as an empty string, which makes value() return -1.
    static std::string read(const std::string &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The value of a "<key>:\t<n>" line of the summary.
    int value(const std::string &key) const {
        const std::string text = read(in_.basePath + ".txt");
        // The colon and tab belong to the search, so a key matches only where it ends; the + 2
        // below skips the same two characters.
        const auto at = text.find(key + ":\t");
        // -1 cannot be mistaken for an expected count, so a missing line fails the check even
        // where 0 is expected.
        if (at == std::string::npos) return -1;
        return std::atoi(text.c_str() + at + key.size() + 2);
    }

    fs::path dir_;
    std::vector<uint8_t> map_, rows_, cols_;
    DefectReportInput in_;
};

}  // namespace

TEST_F(DefectReportTest, NoDefects) {
    ASSERT_TRUE(WriteDefectReport(in_));
    std::string expected;
    for (int c = 0; c <= 8; ++c) expected += "Full Class" + std::to_string(c) + ":\t0\n";
    for (int c = 1; c <= 8; ++c) expected += "Meta7+8 Class" + std::to_string(c) + ":\t0\n";
    // With no lines at all, the gaps are expected to be the full image height and width.
    expected += "Single Horizontal Defect Lines:\t0\nSingle Vertical Defect Lines:\t0\n"
                "Double Horizontal Defect Lines:\t0\nDouble Vertical Defect Lines:\t0\n"
                "Triple Horizontal or Vertical Defect Lines:\t0\n"
                "Min Gap Between Horizontal Defect Lines/Line Pairs:\t24\n"
                "Min Gap Between Vertical Defect Lines/Line Pairs:\t32\n";
    EXPECT_EQ(read(in_.basePath + ".txt"), expected);
    EXPECT_FALSE(fs::exists(in_.basePath + ".xy")) << "detail off";
}

TEST_F(DefectReportTest, LineRuns) {
    // Rows 10, 11 and 20: one double, one single, gap 9; columns 3..6: one triple.
    for (int y : {10, 11, 20}) rows_[std::size_t(y)] = 1;
    // Four adjacent columns must give one triple, not a triple plus a single: the triple count
    // takes runs longer than three as well.
    for (int x = 3; x <= 6; ++x) cols_[std::size_t(x)] = 1;
    cols_[20] = 1;
    ASSERT_TRUE(WriteDefectReport(in_));
    EXPECT_EQ(value("Double Horizontal Defect Lines"), 1);
    EXPECT_EQ(value("Single Horizontal Defect Lines"), 1);
    // The gap is the index difference between the end of one run and the start of the next, 20 -
    // 11 = 9; the step from 10 to 11 inside the pair does not count.
    EXPECT_EQ(value("Min Gap Between Horizontal Defect Lines/Line Pairs"), 9);
    EXPECT_EQ(value("Triple Horizontal or Vertical Defect Lines"), 1);
    EXPECT_EQ(value("Single Vertical Defect Lines"), 1);
    EXPECT_EQ(value("Double Vertical Defect Lines"), 0);
    // 20 - 6 = 14, although only 13 good columns lie between.
    EXPECT_EQ(value("Min Gap Between Vertical Defect Lines/Line Pairs"), 14);
}

TEST_F(DefectReportTest, BlockClassesAndWhatIsNoPoint) {
    for (int y = 5; y < 8; ++y)
        for (int x = 5; x < 8; ++x) set(x, y);
    rows_[15] = 1;
    set(9, 15);  // on a flagged row: no point
    in_.leftMargin = 2;
    set(1, 3);   // in the margin: no class
    ASSERT_TRUE(WriteDefectReport(in_));
    // The class is the number of defective neighbours: in the 3 x 3 block four corners have 3,
    // four edge points 5 and the centre 8. Class 0 stays empty because the two isolated points,
    // which would land there, are excluded.
    const int expected[9] = {0, 0, 0, 4, 0, 4, 0, 0, 1};
    for (int c = 0; c <= 8; ++c) EXPECT_EQ(value("Full Class" + std::to_string(c)), expected[c]) << c;
    // The centre is the only point with 7 or 8 defective neighbours, so it has no marked neighbour
    // and falls in no listed meta class.
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(value("Meta7+8 Class" + std::to_string(c)), 0) << c;
}

TEST_F(DefectReportTest, MetaClassesOfAdjacentMarkedPoints) {
    // A 3 x 4 block: the two inner points have eight defective neighbours each and neighbour each other.
    for (int y = 5; y < 8; ++y)
        for (int x = 5; x < 9; ++x) set(x, y);
    ASSERT_TRUE(WriteDefectReport(in_));
    EXPECT_EQ(value("Full Class8"), 2);
    // Counted per point: each of the two inner points has one marked neighbour, the other, giving
    // two entries in class 1.
    EXPECT_EQ(value("Meta7+8 Class1"), 2);
}

TEST_F(DefectReportTest, DetailLists) {
    set(4, 2);
    set(9, 3);
    rows_[7] = 1;
    cols_[11] = 1;
    in_.detail = true;
    ASSERT_TRUE(WriteDefectReport(in_));
    // set() takes x first but the lists print the row first, so (4, 2) appears as "2,4".
    EXPECT_EQ(read(in_.basePath + ".xy"),
              "Count of defect points in format 'row_id,column_id': 2\n2,4\n3,9\n"
              "Count of defect rows in format 'row_id': 1\n7\n"
              "Count of defect columns in format 'column_id': 1\n11\n");
    EXPECT_EQ(read(in_.basePath + ".add"),
              "Count of additional defect points in format 'row_id,column_id': 0\n"
              "Count of additional defect rows in format 'row_id': 0\n"
              "Count of additional defect columns in format 'column_id': 0\n")
        << "no previous template";

    // Against a previous template that had (4, 2), row 7 and bottom-half columns.
    std::vector<uint8_t> prev(W * H, 0), prevRows(H, 0), prevCols(W, 0), prevBottom(W, 0), bottom(W, 0);
    prev[2 * W + 4] = 1;
    prevRows[7] = 1;
    // Column 11 was flagged before only in the bottom half and is flagged now in the top half, so
    // it must still be reported as additional: the halves are compared separately.
    prevBottom[11] = 1;
    bottom[12] = 1;
    // Supplying bottom flags also changes the column headings to separate (top) and (bottom)
    // lists.
    in_.bottomColumnFlags = bottom.data();
    in_.previousMap = prev.data();
    in_.previousRowFlags = prevRows.data();
    in_.previousColumnFlags = prevCols.data();
    in_.previousBottomColumnFlags = prevBottom.data();
    rows_[8] = 1;
    ASSERT_TRUE(WriteDefectReport(in_));
    EXPECT_EQ(read(in_.basePath + ".add"),
              "Count of additional defect points in format 'row_id,column_id': 1\n3,9\n"
              "Count of additional defect rows in format 'row_id': 1\n8\n"
              "Count of additional defect columns(top) in format 'column_id': 1\n11\n"
              "Count of additional defect columns(bottom) in format 'column_id': 1\n12\n");
    const std::string xy = read(in_.basePath + ".xy");
    EXPECT_NE(xy.find("Count of defect columns(top) in format 'column_id': 1\n11\n"
                      "Count of defect columns(bottom) in format 'column_id': 1\n12\n"),
              std::string::npos);
}

TEST_F(DefectReportTest, Failures) {
    DefectReportInput none = in_;
    none.map = nullptr;
    EXPECT_FALSE(WriteDefectReport(none));
    none = in_;
    none.height = 0;
    EXPECT_FALSE(WriteDefectReport(none));
    // Must come before the calls further down, which do write a summary at this base path.
    EXPECT_FALSE(fs::exists(in_.basePath + ".txt")) << "nothing written";

    DefectReportInput missing = in_;
    // The folder "no" is never created, so the summary cannot be opened.
    missing.basePath = (dir_ / "no" / "defect_t1").string();
    EXPECT_FALSE(WriteDefectReport(missing));

    // ".add" cannot be created: false, the summary stays and no ".xy" is left without it.
    fs::create_directories(in_.basePath + ".add");
    // The blocked ".add" path only matters with detail on, since the lists are written only then.
    in_.detail = true;
    set(1, 1);
    EXPECT_FALSE(WriteDefectReport(in_));
    EXPECT_TRUE(fs::file_size(in_.basePath + ".txt") > 0);
    EXPECT_FALSE(fs::exists(in_.basePath + ".xy"));

    // A long base path is used whole.
    DefectReportInput longName = in_;
    // Copied from in_, where detail is now on; switched off so that only the summary is involved.
    longName.detail = false;
    // 240 characters plus ".txt" stay below the usual 255-byte limit for one file name, while the
    // whole path exceeds 259.
    longName.basePath = (dir_ / std::string(240, 'a')).string();
    ASSERT_GT(longName.basePath.size() + 4, 259u);
    EXPECT_TRUE(WriteDefectReport(longName));
    EXPECT_TRUE(fs::exists(longName.basePath + ".txt"));
}
