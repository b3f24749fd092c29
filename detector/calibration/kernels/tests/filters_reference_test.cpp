// The filters against outputs computed independently by testdata/reference_filters.py.
#include <gtest/gtest.h>

#include "TestData.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "morvane/GridLineFilter.h"
#include "morvane/OdmlFilter.h"
#include "morvane/SymletDetail.h"

using namespace morvane;

namespace {

// Both stored frames hold 96 x 64 = 6144 pixels, and the notch has one weight for each of the 96 /
// 2 = 48 frequency bins.
constexpr int kW = 96, kH = 64;

template <class T> std::vector<T> Load(const std::string &name) { return LoadTestData<T>(name); }

// One filter, set up once, runs the four passes in turn, so a pass that depended on what an
// earlier one left behind would miss its reference.
TEST(FiltersReference, GuidedDetailMatches) {
    std::vector<uint16_t> image = Load<uint16_t>("filters_image.u16");
    ASSERT_EQ(image.size(), std::size_t(kW * kH));
    OdmlFilter f;
    ASSERT_EQ(f.SetUp(kW, kH, OdmlParameters{}), 0);
    struct Pass {
        const char *name;
        int rx, ry;
        bool ofDetail;
    } passes[] = {{"v", 0, 2, false}, {"h", 3, 0, false}, {"2d", 1, 2, false}, {"dd", 0, 1, true}};
    for (const Pass &p : passes) {
        if (p.ofDetail) {
            // GuidedDetailOfDetail takes no image: it works on the detail the filter already
            // holds, so this vertical pass of radius 2 has to come first.
            f.GuidedDetail(image.data(), 0, 2, 4000, false, 0);
            f.GuidedDetailOfDetail(p.rx, p.ry, 4000);
        } else {
            f.GuidedDetail(image.data(), p.rx, p.ry, 4000, false, 0);
        }
        const std::vector<double> expected = Load<double>(std::string("filters_detail_") + p.name + ".f64");
        ASSERT_EQ(expected.size(), f.detail().size()) << p.name;
        double worst = 0;
        // The error is relative above 1 and absolute below it: an expected 500 may be off by 5e-7,
        // an expected 0.01 by 1e-9.
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::fabs(f.detail()[i] - expected[i]) / std::max(1.0, std::fabs(expected[i])));
        EXPECT_LT(worst, 1e-9) << p.name;
    }
}

TEST(FiltersReference, PlainNotchMatches) {
    std::vector<uint16_t> image = Load<uint16_t>("filters_grid.u16");
    const std::vector<double> weights = Load<double>("filters_grid_weights.f64");
    const std::vector<uint16_t> expected = Load<uint16_t>("filters_grid_notched.u16");
    ASSERT_EQ(image.size(), std::size_t(kW * kH));
    ASSERT_EQ(weights.size(), std::size_t(kW / 2));
    GridFilterParams p;
    p.mode = 2;
    // The grid lies in bin 30 of the 48, so the search has to start below that on such a small
    // frame.
    p.searchStart = 10;
    GridLineFilter f;
    ASSERT_EQ(f.SetUp(GridLineFilter::GeometryFor(kW, kH), p), 0);
    f.Apply(image.data());
    ASSERT_EQ(f.Orientation(), 1);
    ASSERT_FLOAT_EQ(f.Frequencies()[0], 30.0f / kW);
    const std::vector<float> &w = f.NotchWeightsOfLastImage();
    // Near a zero weight the allowance is 1e-6; a weight of 1 may differ by 1.01e-4.
    for (std::size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(w[i], weights[i], 1e-6 + 1e-4 * weights[i]) << i;
    // Single precision against double: a pixel may round the other way only at a half.
    int differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_LE(std::abs(int(image[i]) - int(expected[i])), 1) << i;
        differing += image[i] != expected[i];
    }
    // At most 6144 / 100 = 61 pixels may be one off.
    EXPECT_LE(differing, int(expected.size()) / 100);
}

TEST(FiltersReference, SymletDetailBandsMatch) {
    SymletScratch scratch;
    ReserveSymletScratch(scratch, 64, 40, 48);
    const std::vector<double> line = Load<double>("filters_sym20_line.f64");
    // The file holds the 64 input samples followed by the 64 expected detail values.
    ASSERT_EQ(line.size(), 128u);
    std::vector<double> detail(64);
    Sym20LineDetail(line.data(), 64, detail.data(), scratch);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(detail[std::size_t(i)], line[std::size_t(64 + i)], 1e-9) << i;

    const std::vector<double> image = Load<double>("filters_sym5_image.f64");
    // Same layout in two dimensions: 1920 input pixels, then the 1920 of the expected band.
    ASSERT_EQ(image.size(), 2u * 40 * 48);
    std::vector<double> band(40 * 48);
    Sym5HorizontalDetail(image.data(), 40, 48, band.data(), scratch);
    for (std::size_t i = 0; i < band.size(); ++i) EXPECT_NEAR(band[i], image[40 * 48 + i], 1e-9) << i;
}

}  // namespace
