#include <gtest/gtest.h>

#include <vector>

#include "morvane/DefectKernels.h"

using namespace morvane;

namespace {

// A 20 x 20 image whose row r holds 1000 + 10 r + the column, unless overridden.
struct Grid {
    int w = 20, h = 20;
    std::vector<uint16_t> px;
    std::vector<uint8_t> rows, cols;
    Grid() : px(400), rows(20, 0), cols(20, 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(y, x) = uint16_t(1000 + 10 * y + x);
    }
    uint16_t &at(int y, int x) { return px[std::size_t(y * w + x)]; }
    void fillRow(int y, uint16_t v) {
        for (int x = 0; x < w; ++x) at(y, x) = v;
    }
    void run(int method, bool columns = false) {
        CorrectDefectLines(px.data(), columns ? nullptr : rows.data(), columns ? cols.data() : nullptr, w, h, 16, 0, 0,
                           0, 0, method);
    }
};

TEST(CorrectDefectLines, MiddleRowsByMethod) {
    struct { const char *name; int method; int y, x; uint16_t expected; } cases[] = {
        // Rows 7 and 13 (y -+ 3) hold 10 and 11, everything else of column 5 its own value.
        {"method 5 rounds the mean of y-3, y+3 half up", 5, 10, 5, 11},
        {"method 0 truncates the mean of y-2, y+2", 0, 10, 5, (1080 + 5 + 1120 + 5) / 2},
        {"method 7 acts as method 0", 7, 10, 5, (1080 + 5 + 1120 + 5) / 2},
        {"method 1 end is the mean of y-1, y+1", 1, 10, 0, (1090 + 1110) / 2},
        {"method 1 inner is the mean of six", 1, 10, 5, (3 * 1080 + 3 * 1120 + 15 + 15) / 6},
        {"method 2 inner is the mean of y-5, y-3, y+3, y+5", 2, 10, 5, (1055 + 10 + 11 + 1155) / 4},
    };
    for (const auto &c : cases) {
        Grid g;
        g.fillRow(7, 10);
        g.fillRow(13, 11);
        g.rows[10] = 1;
        g.run(c.method);
        EXPECT_EQ(g.at(c.y, c.x), c.expected) << c.name;
        EXPECT_EQ(g.at(9, 5), 1095) << c.name << ": other rows stay";
    }
}

TEST(CorrectDefectLines, EdgeZones) {
    struct { const char *name; int method, y; int src; } copies[] = {
        {"method 0 top row from 2 below", 0, 0, 2},
        {"method 0 second row from 2 below", 0, 1, 3},
        {"method 0 bottom row from 2 above", 0, 19, 17},
        {"method 5 third row from 3 below", 5, 2, 5},
        {"method 3 sixth row from 5 below", 3, 5, 10},
        {"method 4 bottom row from 5 above", 4, 19, 14},
    };
    for (const auto &c : copies) {
        Grid g;
        g.rows[std::size_t(c.y)] = 1;
        g.run(c.method);
        for (int x = 0; x < 20; ++x) EXPECT_EQ(g.at(c.y, x), 1000 + 10 * c.src + x) << c.name << " column " << x;
    }
    Grid g;
    g.rows[0] = 1;
    g.run(1);
    EXPECT_EQ(g.at(0, 0), 1010);                               // end copied from the row below
    EXPECT_EQ(g.at(0, 7), (1026 + 1027 + 1028) / 3);           // inner from two below
    Grid h;
    h.rows[18] = 1;
    h.run(2);
    EXPECT_EQ(h.at(18, 19), 1170 + 19);                        // end copied from the row above
    EXPECT_EQ(h.at(18, 4), (1150 + 4 + 1130 + 4) / 2);         // inner: 3 and 5 above
}

TEST(CorrectDefectLines, DispersionMethods) {
    for (int method : {3, 4}) {
        // Flat neighbourhoods: the half-up mean of y - 5 and y + 5.
        Grid flat;
        for (int y = 0; y < 20; ++y) flat.fillRow(y, 1000);
        flat.fillRow(4, 1001);
        flat.fillRow(9, 3000);
        flat.rows[9] = 1;
        flat.run(method);
        EXPECT_EQ(flat.at(9, 10), 1001) << method;  // (1001 + 1000 + 1) / 2
        EXPECT_EQ(flat.at(9, 2), 1001) << method;   // an end column

        // Noisy below, calm above: g from the rows above, v = P - g / 22 + 0.5.
        Grid calm;
        for (int y = 0; y < 20; ++y) calm.fillRow(y, 1000);
        calm.fillRow(4, 990);  // y - 5
        for (int x = 0; x < 20; ++x) calm.at(13, x) = calm.at(15, x) = x % 2 ? 5000 : 0;  // y + 4, y + 6
        calm.fillRow(9, 3000);
        calm.rows[9] = 1;
        calm.run(method);
        EXPECT_EQ(calm.at(9, 10), 2990) << method;  // g = 11 x 20 = 220

        // Noisy on both sides: the pixel stays.
        for (int x = 0; x < 20; ++x) calm.at(3, x) = calm.at(8, x) = x % 2 ? 5000 : 0;
        calm.fillRow(9, 3000);
        calm.run(method);
        EXPECT_EQ(calm.at(9, 10), 3000) << method;
    }
}

TEST(CorrectDefectLines, ColumnsAndReachBeyondTheImage) {
    Grid g;
    g.cols[10] = 1;
    g.run(0, true);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(g.at(y, 10), 1000 + 10 * y + 10) << y;  // mean of columns 8 and 12
    // Lines outside the image are missing: method 2 on row 2 takes rows 5 and 7 of its four
    // (rows -3 and -1 do not exist); its ends still come from rows 1 and 3.
    Grid out;
    out.rows[2] = 1;
    out.run(2);
    EXPECT_EQ(out.at(2, 5), 1065);
    EXPECT_EQ(out.at(2, 0), 1020);
    EXPECT_EQ(out.at(2, 19), 1039);
    Grid right;  // the same at the last columns
    right.cols[17] = 1;
    right.run(2, true);
    EXPECT_EQ(right.at(5, 17), 1050 + (12 + 14) / 2);
    // In an image of four rows the edge rules lose their far sources: method 2 means what is
    // left (row 3 of rows 3 and 5), a copy from a missing row leaves the row.
    struct Case {
        int method, row;
        uint16_t at5;
    } small[] = {{2, 0, 1035}, {3, 1, 1015}, {5, 1, 1015}, {0, 1, 1035}};
    for (const Case &c : small) {
        Grid g;
        g.h = 4;
        g.px.resize(80);
        g.rows.assign(4, 0);
        g.rows[std::size_t(c.row)] = 1;
        g.run(c.method);
        EXPECT_EQ(g.at(c.row, 5), c.at5) << "method " << c.method;
    }
    // Flags outside the area are not looked at.
    Grid margin;
    margin.rows[0] = 1;
    CorrectDefectLines(margin.px.data(), margin.rows.data(), nullptr, 20, 20, 16, 0, 1, 0, 0, 0);
    EXPECT_EQ(margin.at(0, 5), 1005);
}

}  // namespace
