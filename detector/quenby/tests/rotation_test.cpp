/*
 * Checks the mask rotation mainly through the two exported functions, which the fixture loads from
 * the built module with dlopen for each test. The shape calculation is called directly, and its
 * results also size the patterns used in the round trips. The cases cover exact cell positions,
 * recovery, the handling of byte values, and the inputs that must leave the mask alone.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quenby/Rotation.h"

namespace {

using RotateFn = int (*)(int, int, uint8_t *, int);

// Product 11: 2816 x 3528, gate 600 with a gate edge.
constexpr int kProduct = 11;
// 2816 / 704 is exactly 4, so this width needs no rounding up; 700 is the width that does.
constexpr int kCell = 704;

// Selects multiples of 5 and cells with i % 3 == 1, starting 0, 1, 4, 5, 7, 10. The choice is not
// symmetric: of 24 cells the first is set and the last is not, so a half turn shows. cells must
// not exceed kMaxCells.
std::vector<uint8_t> Pattern(int cells) {
    std::vector<uint8_t> mask(quenby::kMaxCells, 0);
    for (int i = 0; i < cells; ++i) mask[i] = (i * 7 % 5 == 0 || i % 3 == 1) ? 1 : 0;
    return mask;
}

class QuenbyLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(QUENBY_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        rotate_ = reinterpret_cast<RotateFn>(dlsym(handle_, "TreviRotation"));
        recover_ = reinterpret_cast<RotateFn>(dlsym(handle_, "TreviRotationRecover"));
        ASSERT_NE(rotate_, nullptr);
        ASSERT_NE(recover_, nullptr);
    }
    // GoogleTest also runs this after a failed assertion in SetUp, when handle_ may still be null.
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    void *handle_ = nullptr;
    // Both pointers lead into the loaded module and are valid only until dlclose.
    RotateFn rotate_ = nullptr;
    RotateFn recover_ = nullptr;
};

TEST(QuenbyShape, FollowsWidthHeightGateAndEdge) {
    struct Case {
        int product, cell, rows, columns;
    } cases[] = {
        {11, 704, 6, 4},   // 3528 / 600 = 5, plus the gate edge
        {11, 700, 6, 5},   // 2816 / 700 rounded up
        {32, 768, 10, 3},  // 2800 / 280 without an edge
        {45, 1024, 6, 3},  // 3072 / 512 without an edge
    };
    for (const Case &c : cases) {
        int rows = 0, columns = 0;
        ASSERT_TRUE(quenby::MaskShape(c.product, c.cell, rows, columns)) << c.product;
        EXPECT_EQ(rows, c.rows) << c.product << "/" << c.cell;
        EXPECT_EQ(columns, c.columns) << c.product << "/" << c.cell;
    }
}

TEST_F(QuenbyLibrary, QuarterTurnPutsFirstColumnReadFromTheBottomInTheFirstRow) {
    std::vector<uint8_t> mask(quenby::kMaxCells, 0);
    // 6 rows of 4: select column 0 in rows 5 and 3 (bottom up: 1, 0, 1, 0, 0, 0).
    mask[5 * 4 + 0] = 1;
    mask[3 * 4 + 0] = 1;
    mask[0 * 4 + 3] = 1;  // top-right cell ends at the last row's last cell
    ASSERT_EQ(rotate_(kProduct, 90, mask.data(), kCell), 0);
    const uint8_t firstRow[6] = {1, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(mask.data(), firstRow, 6), 0);
    EXPECT_EQ(mask[3 * 6 + 5], 1);
    // The count over all 24 cells shows that no cell was lost or doubled.
    int selected = 0;
    for (int i = 0; i < 24; ++i) selected += mask[i];
    EXPECT_EQ(selected, 3);
}

TEST_F(QuenbyLibrary, RotationThenRecoveryRestoresTheMask) {
    for (int cell : {704, 700}) {
        int rows = 0, columns = 0;
        ASSERT_TRUE(quenby::MaskShape(kProduct, cell, rows, columns));
        const std::vector<uint8_t> original = Pattern(rows * columns);
        // 450 is reduced to 90 in both directions.
        for (int angle : {90, 180, 270, 450}) {
            std::vector<uint8_t> mask = original;
            ASSERT_EQ(rotate_(kProduct, angle, mask.data(), cell), 0);
            if (angle != 180) {
                EXPECT_NE(mask, original) << angle;
            }
            ASSERT_EQ(recover_(kProduct, angle, mask.data(), cell), 0);
            // Compares the whole buffer, so the zero bytes after the shape are covered too.
            EXPECT_EQ(mask, original) << "angle " << angle << " cell " << cell;
        }
        // A half turn is its own inverse, so rotating twice must restore the mask without Recover.
        std::vector<uint8_t> twice = original;
        ASSERT_EQ(rotate_(kProduct, 180, twice.data(), cell), 0);
        EXPECT_NE(twice, original);
        ASSERT_EQ(rotate_(kProduct, 180, twice.data(), cell), 0);
        EXPECT_EQ(twice, original);
    }
}

TEST_F(QuenbyLibrary, OnlyByteOneCountsAndOnlyZeroOrOneIsWritten) {
    std::vector<uint8_t> mask(quenby::kMaxCells, 0);
    mask[0] = 2;
    mask[1] = 0xFF;
    mask[2] = 1;
    ASSERT_EQ(rotate_(kProduct, 180, mask.data(), kCell), 0);
    // Cell 2 of 24 lands on 23 - 2 = 21; the bytes 2 and 0xFF count as not selected and leave
    // zeros.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(mask[i], i == 23 - 2 ? 1 : 0) << i;
}

TEST_F(QuenbyLibrary, NothingToDoOrRefusedLeavesTheMaskUntouched) {
    struct Case {
        int product, angle, cell;
        bool nullMask;
        int expected;
    } cases[] = {
        {kProduct, 0, kCell, false, 0},     {kProduct, 360, kCell, false, 0},
        {kProduct, -720, kCell, false, 0},  {kProduct, -90, kCell, false, 0},
        {kProduct, 45, kCell, false, 20},   {kProduct, 90, kCell, true, 20},
        {kProduct, 90, 0, false, 20},       {99999, 90, kCell, false, 20},
        {kProduct, 90, -704, false, 20},    // negative cell width
        {kProduct, 90, 1, false, 20},       // 2816 x 6 cells do not fit the work area
    };
    for (const Case &c : cases) {
        for (RotateFn fn : {rotate_, recover_}) {
            std::vector<uint8_t> mask = Pattern(quenby::kMaxCells);
            // A pass that rewrote the mask would turn this 2 into 0 or 1, so the comparison below
            // would notice it.
            mask[0] = 2;
            const std::vector<uint8_t> before = mask;
            EXPECT_EQ(fn(c.product, c.angle, c.nullMask ? nullptr : mask.data(), c.cell), c.expected)
                << c.product << " " << c.angle << " " << c.cell;
            EXPECT_EQ(mask, before) << c.product << " " << c.angle << " " << c.cell;
        }
    }
}

}  // namespace
