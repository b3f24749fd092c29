/*
 * Checks the largest tile median of a frame and the least-squares polynomial fit. The median
 * object is sized first, then computes, and its result is read afterwards; it is compared with
 * hand-made quadrants and with a separate function for the same statistic. The fit is checked on
 * an exact line, on inputs that do not determine a polynomial, and on stored coefficients.
 */
#include "morvane/GainArith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "morvane/Statistics.h"

using namespace morvane;

namespace {

TEST(CGainArith, QuadrantsAndWorkerRows) {
    std::vector<uint32_t> img(128 * 128);
    // The quadrants hold 1 and 2 above, 3 and 4 below. Tiles of 64 x 64 are then constant, and the
    // largest median is 4.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) img[std::size_t(y * 128 + x)] = uint32_t(1 + (y >= 64) * 2 + (x >= 64));
    CGainArith arith;
    EXPECT_EQ(arith.Width(), 1126);
    EXPECT_EQ(arith.TileColumns(), 18);
    arith.SetSize(128, 128);
    ASSERT_EQ(arith.MaxTileMedian(img.data()), 0);
    EXPECT_EQ(arith.Result(), 4u);
    EXPECT_EQ(arith.WorkerRows(0), 0);
    EXPECT_EQ(arith.WorkerRows(2), 0);
    // There are only two tile rows, and the last worker takes both while workers 0 and 2 get none.
    EXPECT_EQ(arith.WorkerRows(3), 2);
}

TEST(CGainArith, SameStatisticAsTheTileMedians) {
    // The sizes cover partial tiles at the edges, a frame smaller than one tile and a frame of
    // exactly one.
    struct { int w, h; } sizes[] = {{1126, 34}, {300, 260}, {50, 30}, {64, 64}};
    std::mt19937 rng(8);
    for (const auto &s : sizes) {
        std::vector<uint32_t> img(std::size_t(s.w * s.h));
        for (std::size_t i = 0; i < img.size(); i += 64) {
            const uint32_t v = rng() % 100000;  // each value repeated for 64 pixels
            // The bound cuts the last run short: 50 x 30 = 1500 pixels are 23 runs of 64 and one
            // of 28.
            for (std::size_t j = i; j < std::min(img.size(), i + 64); ++j) img[j] = v;
        }
        CGainArith arith;
        arith.SetSize(s.w, s.h);
        ASSERT_EQ(arith.MaxTileMedian(img.data()), 0) << s.w << "x" << s.h;
        uint32_t expected = 0;
        ASSERT_TRUE(MaxTileMedianU32(img.data(), s.w, s.h, &expected));
        EXPECT_EQ(arith.Result(), expected) << s.w << "x" << s.h;
    }
}

// Asks again while its own computation holds the object.
class ReenteringArith : public CGainArith {
public:
    // Starts at a value that is neither success (0) nor busy (-2), so a hook that never ran would
    // show.
    int second = 1;
    const uint32_t *image = nullptr;

protected:
    void OnWorkersStarted() override { second = MaxTileMedian(image); }
};

TEST(CGainArith, BusyWhileComputing) {
    std::vector<uint32_t> img(128 * 128, 7);
    ReenteringArith arith;
    arith.SetSize(128, 128);
    arith.image = img.data();
    // The nested call is refused with -2 instead of waiting for the outer one, which still
    // finishes with the right median.
    EXPECT_EQ(arith.MaxTileMedian(img.data()), 0);
    EXPECT_EQ(arith.second, -2);
    EXPECT_EQ(arith.Result(), 7u);
}

TEST(PolynomialFit, StraightLineAndFigures) {
    PolynomialFit fit;
    ASSERT_TRUE(FitPolynomial(fit, {0, 1, 2, 3, 99}, {2, 5, 8, 11}, 1));  // n = the shorter: 4
    ASSERT_EQ(fit.coefficients.size(), 2u);
    EXPECT_NEAR(fit.coefficients[0], 2, 1e-12);
    EXPECT_NEAR(fit.coefficients[1], 3, 1e-12);
    // The mean of y is 6.5, so the sum is 4.5² + 1.5² + 1.5² + 4.5² = 45; the line passes through
    // the points and leaves no residual.
    EXPECT_NEAR(fit.regressionSum, 45, 1e-9);
    EXPECT_NEAR(fit.residualSum, 0, 1e-18);
    EXPECT_NEAR(fit.rmse, 0, 1e-9);
    EXPECT_NEAR(EvaluatePolynomial(fit, 10), 32, 1e-9);
    EXPECT_DOUBLE_EQ(MeanOfValues(std::vector<double>{1, 2, 6}.data(), 3), 3);
    EXPECT_TRUE(std::isnan(MeanOfValues(nullptr, 0)));
}

TEST(PolynomialFit, RankDeficientReportsFailure) {
    struct { std::vector<double> x, y; int degree; } cases[] = {
        {{4, 4, 4}, {1, 2, 3}, 2},   // three points at one x
        {{1, 2}, {1, 2}, 2},         // two points, three terms
        {{}, {}, 1},
        {{1, 2, 3}, {1, 2, 3}, -1},
    };
    for (const auto &c : cases) {
        PolynomialFit fit;
        EXPECT_FALSE(FitPolynomial(fit, c.x, c.y, c.degree)) << c.x.size() << " points, degree " << c.degree;
        // A failed fit leaves no coefficients behind that a caller could evaluate by mistake.
        EXPECT_TRUE(fit.coefficients.empty());
    }
}

TEST(PolynomialFit, MatchesReference) {
    std::ifstream in(std::string(QUILLON_TEST_SOURCE_DIR) + "/detector/calibration/testdata/fit_degree3.txt");
    ASSERT_TRUE(in);
    std::vector<double> rows[3];
    std::string line;
    // The file has three lines: x, y and the expected coefficients, constant term first.
    for (auto &r : rows) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream values(line);
        for (double v; values >> v;) r.push_back(v);
    }
    PolynomialFit fit;
    ASSERT_TRUE(FitPolynomial(fit, rows[0], rows[1], 3));
    ASSERT_EQ(fit.coefficients.size(), rows[2].size());
    for (std::size_t k = 0; k < rows[2].size(); ++k) EXPECT_NEAR(fit.coefficients[k], rows[2][k], 1e-9) << k;
}

}  // namespace
