// Defect and registration templates of the per-TFT holder, the default maps merged into them,
// the defect correction of one image (neighbour list, exposure lines, gate blocks) and the
// splice seam of the two-half panels.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "TestProducts.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/CalibrationMethods.h"
#include "morvane/DynamicCalibration.h"
#include "morvane/ProductTable.h"
#include "morvane/TemplateNames.h"
#include "testhost/CalibrationTestHost.h"
#include "testsupport/SyntheticPanel.h"

namespace fs = boost::filesystem;
using morvane::CCalibrationMethods;

namespace {

// A pixel's index in a map or image is y * 40 + x, so the default frame has 1200 pixels and index
// 5 is pixel 5 of row 0.
constexpr int kW = 40, kH = 30;

// Gives each test its own calibration folder tree and builders for the two sides of a load: the
// template files on disk and the arguments of Prepare. Args and Naming have to agree on size and
// folder, because the template is looked up by a name made from them.
class DefectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // unique_path replaces each % with a random hex digit, so test processes running side by
        // side do not share a folder.
        work = fs::temp_directory_path() / fs::unique_path("morvane-defect-%%%%-%%%%");
        fs::create_directories(work / "Correct" / "Default");
    }
    void TearDown() override {
        // With an error_code remove_all does not throw, so a folder that cannot be removed does
        // not turn a passed test into a failed one.
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    // The trailing slash is part of the contract: tests append bare file names to this string.
    std::string Folder() const { return (work / "Correct" / "Default").string() + "/"; }
    // Describes a whole-panel image, with the full size equal to the image size. A sub-window test
    // has to overwrite fullWidth and fullHeight and set subWindow, left and top. In option,
    // 0x100000 makes Prepare load the defect template and 0 leaves it out.
    morvane::MethodsPrepareArgs Args(uint32_t option, int width = kW, int height = kH) const {
        morvane::MethodsPrepareArgs a;
        a.width = a.fullWidth = width;
        a.height = a.fullHeight = height;
        // PlainTestProduct returns 0 when no table entry qualifies, so a change of the product
        // table shows up here first.
        a.product = PlainTestProduct();
        a.workDir = work.string();
        a.option = option;
        return a;
    }
    // Has to be called with the size given to Args; a template written under another size carries
    // another name.
    morvane::NamingContext Naming(int width, int height) const {
        morvane::NamingContext c;
        c.folder = Folder();
        c.width = c.fullWidth = width;
        c.height = c.fullHeight = height;
        return c;
    }
    // Saves a defect template built from a byte map of width * height entries, row by row. The
    // ASSERTs end just this helper, not the calling test: after a failure here the test runs on,
    // and later failures may be mere consequences.
    static void WriteDefectFile(const std::string &path, const std::vector<uint8_t> &map, int width, int height,
                                uint8_t tft = 0, uint8_t merged = 0, bool halves = false, int product = 0) {
        fpd::CDefectTemplateFile f;
        // The row and column lists stay zero, so defective lines that a test expects have to be
        // found from the map itself.
        const std::vector<uint8_t> rows(static_cast<std::size_t>(height)), columns(static_cast<std::size_t>(width));
        ASSERT_EQ(f.Create(width, height, map.data(), rows.data(), columns.data(), halves ? columns.data() : nullptr),
                  0);
        // Byte 411 holds the TFT group and byte 416 the flag saying that default maps are already
        // merged in. They are patched between Create and SaveToFile, so Create cannot overwrite
        // them and the file carries them.
        f.header[411] = tft;
        f.header[416] = merged;
        // Product 0 means that the number is left as Create made it.
        if (product) f.SetProductNo(static_cast<uint16_t>(product));
        ASSERT_EQ(f.SaveToFile(fpd::StringToWString(path), true), 0);
    }
    void WriteDefect(const std::vector<uint8_t> &map, int width = kW, int height = kH, uint8_t tft = 0,
                     uint8_t merged = 0, bool halves = false) {
        WriteDefectFile(morvane::DefectTemplatePath(Naming(width, height)), map, width, height, tft, merged, halves);
    }
    // Takes linear indices, not coordinates: for width 40, row 2 column 9 is 2 * 40 + 9 = 89. The
    // indices are not range-checked and must stay below width * height; a repeated index does no
    // harm.
    static std::vector<uint8_t> MapWith(std::initializer_list<int> pixels, int width = kW, int height = kH) {
        std::vector<uint8_t> map(static_cast<std::size_t>(width * height), 0);
        for (int p : pixels) map[static_cast<std::size_t>(p)] = 1;
        return map;
    }

    fs::path work;
    // A test that needs a switch sets it here before it constructs its CCalibrationMethods.
    morvane::CalibSettings settings;
};

// Two refusals are told apart: 14 when there is no file and 15 when the file exists but belongs to
// another TFT group or panel type. Both stop Prepare at step 3 and leave no defect tables behind.
TEST_F(DefectTest, DefectTemplateIsCheckedWhenLoaded) {
    struct Case {
        const char *what;
        bool write;
        uint8_t tft;
        bool halves;
        int code;
    };
    const Case cases[] = {
        {"missing", false, 0, false, 14},
        {"another TFT group", true, 2, false, 15},
        {"halves of a dual-drive panel", true, 0, true, 15},
        {"matching", true, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the file of the case before. When there is none, as in the
        // first case, remove just returns false.
        fs::remove(morvane::DefectTemplatePath(Naming(kW, kH)));
        if (c.write) WriteDefect(MapWith({5}), kW, kH, c.tft, 0, c.halves);
        CCalibrationMethods m(settings);
        // Starts at -1, so the 3 expected below must have been written by Prepare.
        int step = -1;
        EXPECT_EQ(m.Prepare(Args(0x100000), &step), c.code);
        if (c.code != 0) {
            EXPECT_EQ(step, 3);
            EXPECT_EQ(m.GetDefectTables(), nullptr);
        } else {
            ASSERT_NE(m.GetDefectTables(), nullptr);
            EXPECT_EQ(m.GetDefectTables()->map, MapWith({5}));
            // After loading, the working copy equals the template's map; corrections of single
            // images mark their extra lines in a copy that has to return to this state.
            EXPECT_EQ(m.GetDefectTables()->workingMap, MapWith({5}));
            // Options 0 release the defect data again.
            EXPECT_EQ(m.Prepare(Args(0), &step), 0);
            EXPECT_EQ(m.GetDefectTables(), nullptr);
        }
    }
}

// The merged flag in the template decides. With 0 the factory map's pixel 100 joins the template's
// pixel 5; with 1 the template is taken as it is and the factory map on disk is ignored.
TEST_F(DefectTest, DefaultMapsAreOredIntoAnUnmergedTemplate) {
    const std::string folder = Folder();
    WriteDefectFile(morvane::DefaultDefectMapPath(folder, morvane::DefaultDefectMap::Factory, kW, kH, 0, false),
                    MapWith({100}), kW, kH);
    // A user-edited map of another size under the name of this size is skipped.
    WriteDefectFile(morvane::DefaultDefectMapPath(folder, morvane::DefaultDefectMap::UserEdit, kW, kH, 0, false),
                    MapWith({7}, kW, kH + 1), kW, kH + 1);
    struct Case {
        uint8_t merged;
        std::vector<uint8_t> expected;
        bool factory;
    };
    for (const Case &c : {Case{0, MapWith({5, 100}), true}, Case{1, MapWith({5}), false}}) {
        SCOPED_TRACE(int(c.merged));
        WriteDefect(MapWith({5}), kW, kH, 0, c.merged);
        CCalibrationMethods m(settings);
        int step = 0;
        // Option 0 keeps Prepare from loading the template, so the explicit LoadDefectTemplate
        // call below does the work and its two result flags can be seen.
        ASSERT_EQ(m.Prepare(Args(0), &step), 0);
        bool factory = false, user = false;
        ASSERT_EQ(m.LoadDefectTemplate(false, &factory, &user), 0);
        EXPECT_EQ(m.GetDefectTables()->map, c.expected);
        EXPECT_EQ(factory, c.factory);
        // The user map is on disk under the expected name but holds 40 x 31 pixels; it must be
        // passed over without an error and without being reported as merged.
        EXPECT_FALSE(user);
    }
}

// No template exists for the 20 x 10 window, so its map has to be cut from the 40 x 30 one.
// Full-frame index 7 * 40 + 10 = 290 minus the window origin (6, 4) gives column 4, row 3, which
// is window index 3 * 20 + 4 = 64.
TEST_F(DefectTest, SubWindowTakesItsDefectsFromAFullFrameTemplate) {
    constexpr int fullW = 40, fullH = 30, left = 6, top = 4, w = 20, h = 10;
    // Defect at full-frame (x 10, y 7) -> window (4, 3).
    WriteDefect(MapWith({7 * fullW + 10}), fullW, fullH);
    // Args makes the full size equal to the window, so the full size is put back before the window
    // is placed in it.
    morvane::MethodsPrepareArgs a = Args(0x100000, w, h);
    a.fullWidth = fullW;
    a.fullHeight = fullH;
    a.subWindow = true;
    a.left = left;
    a.top = top;
    CCalibrationMethods m(settings);
    int step = 0;
    ASSERT_EQ(m.Prepare(a, &step), 0);
    ASSERT_NE(m.GetDefectTables(), nullptr);
    EXPECT_EQ(m.GetDefectTables()->map, MapWith({3 * w + 4}, w, h));
}

// Below 100 defects no neighbour list is built and the records pointer is null; from 100 on the
// list has one record per defect. The count of defects picks the path, but the corrected image
// must be the same on both.
TEST_F(DefectTest, NeighbourListStartsAtTheThreshold) {
    constexpr int size = 300;  // 15 defects per line stay below the line threshold
    for (int defects : {99, 100}) {
        SCOPED_TRACE(defects);
        std::vector<uint8_t> map(size * size, 0);
        // Places ten defects per row, 25 pixels apart in both directions, so no defect has another
        // as its neighbour. i = 0 is at (10, 10) and i = 99 at (235, 235).
        for (int i = 0; i < defects; ++i) map[static_cast<std::size_t>((10 + (i / 10) * 25) * size + 10 + (i % 10) * 25)] = 1;
        WriteDefect(map, size, size);
        CCalibrationMethods m(settings);
        int step = 0;
        ASSERT_EQ(m.Prepare(Args(0x100000, size, size), &step), 0);
        const morvane::DefectNeighbourList &list = m.NeighbourList();
        if (defects < 100) {
            EXPECT_EQ(list.records, nullptr);
            EXPECT_EQ(list.count, 0u);
        } else {
            EXPECT_NE(list.records, nullptr);
            EXPECT_EQ(list.count, 100u);
            EXPECT_EQ(list.capacity, 100u);
        }
        // Either way the defects are corrected: a spike on a defect of a flat image goes.
        std::vector<uint16_t> image(size * size, 1000);
        // Pixel (10, 10) is defect number 0 and therefore present in both rounds.
        image[10 * size + 10] = 9000;
        // The two -1 arguments ask for neither an exposure line nor gate block rows, so what is
        // corrected comes from the template alone.
        ASSERT_EQ(m.ApplyDefectCorrection(image.data(), -1, -1, false, false, false), 0);
        EXPECT_EQ(image, std::vector<uint16_t>(size * size, 1000));
    }
}

// Pairs are formed from the top and a row belongs to one pair at most: rows 5, 6, 7 give the pair
// starting at 5 and leave 7 single, rows 5 to 8 give pairs at 5 and 7. Rows 5 and 7 are not
// adjacent and give none.
TEST_F(DefectTest, AdjacentDefectiveRowsPairOnce) {
    struct Case {
        std::vector<int> rows;
        std::vector<int> pairs;
    };
    const Case cases[] = {{{5, 6, 7}, {5}}, {{5, 6, 7, 8}, {5, 7}}, {{5, 7}, {}}};
    constexpr int height = 100;  // four defects per column stay below the line threshold
    for (const Case &c : cases) {
        std::vector<uint8_t> map(kW * height, 0);
        for (int y : c.rows) std::fill_n(map.begin() + y * kW, kW, uint8_t(1));
        WriteDefect(map, kW, height);
        CCalibrationMethods m(settings);
        int step = 0;
        ASSERT_EQ(m.Prepare(Args(0x100000, kW, height), &step), 0);
        // The reference points into m, so it is good only while m lives and its tables stay
        // loaded.
        const morvane::DefectTables &t = *m.GetDefectTables();
        // An ASSERT, because the loop below indexes linePairs up to the expected count.
        ASSERT_EQ(t.linePairCount, c.pairs.size());
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(t.linePairs[i].pairFlag, 1);
            // Orientation 1 is what pairs of rows carry.
            EXPECT_EQ(t.linePairs[i].orientation, 1);
            EXPECT_EQ(t.linePairs[i].first, c.pairs[i]);
        }
    }
}

// Rows of 1000 + 10 y: an interpolated row equals its neighbours' mean.
std::vector<uint16_t> RowRamp(int width, int height) {
    std::vector<uint16_t> image(static_cast<std::size_t>(width * height));
    // The values fit 16 bits up to row 6453; a higher image would wrap around.
    for (int y = 0; y < height; ++y) std::fill_n(image.begin() + y * width, width, uint16_t(1000 + 10 * y));
    return image;
}

TEST_F(DefectTest, ExposureLineBeyondTheHeightIsTakenModuloTheHeight) {
    // A template without defects still gives the object its tables, so the exposure line is the
    // one thing to correct.
    WriteDefect(MapWith({}));
    CCalibrationMethods m(settings);
    int step = 0;
    ASSERT_EQ(m.Prepare(Args(0x100000), &step), 0);
    const std::vector<uint16_t> ramp = RowRamp(kW, kH);
    std::vector<uint16_t> image = ramp;
    std::fill_n(image.begin() + 5 * kW, kW, uint16_t(5000));
    ASSERT_EQ(m.ApplyDefectCorrection(image.data(), kH + 5, -1, false, false, false), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int v = image[y * kW + x];
            if (y == 5)
                EXPECT_TRUE(v >= 1040 && v <= 1060) << x << ": " << v;
            else
                EXPECT_EQ(v, ramp[y * kW + x]) << x << "," << y;
        }
    const morvane::DefectTables &t = *m.GetDefectTables();
    // The exposure row is marked for this image alone. If the mark stayed in the working map, row
    // 5 of the next image would be interpolated too, although its data is good.
    EXPECT_EQ(t.workingMap, t.map);
    EXPECT_EQ(t.dirty, 0);
    // Line 0: no row is marked.
    image = ramp;
    ASSERT_EQ(m.ApplyDefectCorrection(image.data(), 0, -1, false, false, false), 0);
    EXPECT_EQ(image, ramp);
}

// A line in the first gate block stands for the same line in the other blocks. Without a template
// the object has no tables to mark these rows in, so it builds some for the one call and drops
// them afterwards.
TEST_F(DefectTest, GateBlockRowsWithoutTemplateUseTemporaryTables) {
    morvane::CFpdProdManager products;
    const morvane::FpdProductInfo *info = products.Find(PlainTestProduct());
    ASSERT_NE(info, nullptr);
    const int gate = info->gateSize, edge = info->gateEdge;
    ASSERT_GT(gate, 2);
    const int width = 16, height = 2 * gate, line = 1;
    CCalibrationMethods m(settings);
    int step = 0;
    ASSERT_EQ(m.Prepare(Args(0, width, height), &step), 0);
    std::vector<int> rows;
    // With an edge the first block is only edge rows high and whole blocks follow it. For a gate
    // of 128, an edge of 64 and a height of 256 the rows are 1, 65 and 193; without an edge they
    // would be 1 and 129.
    if (edge > 0) {
        if (line < edge) rows.push_back(line);
        for (int k = edge; k < height; k += gate)
            if (line + k < height) rows.push_back(line + k);
    } else {
        for (int i = 0; i < height / gate; ++i) rows.push_back(line + i * gate);
    }
    const std::vector<uint16_t> ramp = RowRamp(width, height);
    std::vector<uint16_t> image = ramp;
    for (int y : rows) std::fill_n(image.begin() + y * width, width, uint16_t(60000));
    // The third argument 4 makes the line repeat through the gate blocks; with -1, as in the tests
    // above, one row is corrected.
    ASSERT_EQ(m.ApplyDefectCorrection(image.data(), line, 4, false, false, false), 0);
    for (int y : rows)
        for (int x = 0; x < width; ++x)
            EXPECT_NEAR(image[y * width + x], ramp[y * width + x], 1) << x << "," << y;
    // The temporary tables must not outlive the call, or the object would look as if a defect
    // template were loaded.
    EXPECT_EQ(m.GetDefectTables(), nullptr);
    // A line outside the first gate block marks nothing: without tables that is refused.
    EXPECT_EQ(m.ApplyDefectCorrection(image.data(), gate, 4, false, false, false), 20);
}

TEST_F(DefectTest, ExposureLinesFromTheirNeighbours) {
    CCalibrationMethods m(settings);
    int step = 0;
    ASSERT_EQ(m.Prepare(Args(0), &step), 0);
    const std::vector<uint16_t> ramp = RowRamp(kW, kH);
    struct Case {
        int line, status;
        int row;  // rebuilt row, -1 none
        int code;
    };
    const Case cases[] = {{kH, 0, -1, 0}, {kH + 7, 1, 7, 0}, {7, -1, -1, 20}, {0, 0, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line * 10 + c.status);
        std::vector<uint16_t> image = ramp;
        // Two neighbours of 60000 add up to 120000, more than 16 bits hold, so the mean comes out
        // right only if the sum is formed in a wider type.
        for (int y = 0; y < kH; ++y) image[static_cast<std::size_t>(y * kW + 20)] = 60000;  // a bright column
        // When no row should be rebuilt, row 7 is spoiled all the same, so an unwanted repair
        // would show as a difference from the copy taken next. The fill also overwrites the bright
        // pixel of the row, which has to come back as 60000.
        std::fill_n(image.begin() + (c.row < 0 ? 7 : c.row) * kW, kW, uint16_t(5));
        const std::vector<uint16_t> before = image;
        EXPECT_EQ(m.InterpolateExposureLines(image.data(), c.line, c.status), c.code);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * kW + x);
                // The row takes the mean of the rows around it; its two end columns stay.
                if (y == c.row && x > 0 && x < kW - 1)
                    EXPECT_EQ(image[i], x == 20 ? 60000 : ramp[i]) << x;
                else
                    EXPECT_EQ(image[i], before[i]) << x << "," << y;
            }
    }
}

// Each pixel loses the weighted distance of its reference from the reference mean. The mean is
// 360200 / 1200 = 300.17; with weight 0.5 pixel 1 becomes 150.08 + 1000 - 350 = 800.08, cut to
// 800, and pixel 0 becomes 1100. With weight 0 the image stays at 1000.
TEST_F(DefectTest, ReferenceDeviationIsWeighted) {
    CCalibrationMethods m(settings);
    int step = 0;
    ASSERT_EQ(m.Prepare(Args(0), &step), 0);
    std::vector<uint16_t> reference(kW * kH, 300);
    reference[0] = 50;  // below the pedestal 100: raised first
    reference[1] = 700;
    for (double weight : {0.0, 0.5}) {
        SCOPED_TRACE(weight);
        std::vector<uint16_t> image(kW * kH, 1000);
        // The call raises low reference values in place, so each weight gets its own copy.
        std::vector<uint16_t> ref = reference;
        ASSERT_EQ(m.SubtractReferenceDeviation(image.data(), ref.data(), weight), 0);
        // The raising happens even with weight 0, where the image does not depend on the
        // reference.
        EXPECT_EQ(ref[0], 100);
        // Computed with 100 instead of the original 50, because the mean is taken after the
        // raising.
        const double mean = (100.0 + 700.0 + 300.0 * (kW * kH - 2)) / (kW * kH);
        for (std::size_t i = 0; i < image.size(); ++i)
            EXPECT_EQ(image[i], static_cast<uint16_t>(std::trunc(mean * weight + 1000 - ref[i] * weight))) << i;
    }
}

// Code 20 stands for a refused call. The image must be untouched then, even though a template with
// a matching defect is loaded.
TEST_F(DefectTest, CallsWithNothingToDoAreRefused) {
    WriteDefect(MapWith({5}));
    CCalibrationMethods m(settings);
    int step = 0;
    ASSERT_EQ(m.Prepare(Args(0x100000), &step), 0);
    std::vector<uint16_t> image(kW * kH, 1000);
    // Pixel 5 is the template's defect; a correction that ran in spite of the refusal would
    // replace the 7 by about 1000.
    image[5] = 7;
    const std::vector<uint16_t> before = image;
    EXPECT_EQ(m.ApplyDefectCorrection(image.data(), -1, -1, false, true, false), 20);
    EXPECT_EQ(m.ApplyDefectCorrection(nullptr, -1, -1, false, false, false), 20);
    EXPECT_EQ(image, before);
}

// Registration data is optional: Prepare returns 0 in each case, and whether data was loaded shows
// only in the pointer. A block of 60 bytes is too short for the 68 that are used, and for the last
// TFT even a long enough block is left out.
TEST_F(DefectTest, RegistrationDataForEveryTftButTheLast) {
    settings.main.Cfg_EnableRegistration = true;
    struct Case {
        uint32_t length;
        bool lastTft;
        bool loaded;
    };
    for (const Case &c : {Case{80, false, true}, Case{60, false, false}, Case{80, true, false}}) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> block(c.length);
        // The bytes count up from 1, so data copied from a wrong offset cannot pass for the right
        // data.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
        fpd::CCommonTemplateFile file(u"registration");
        const void *sources[] = {block.data()};
        ASSERT_EQ(file.SetBlocks(kW, kH, sources, 1, c.length), 0);
        ASSERT_EQ(file.SaveToFile(morvane::RegistrationTemplatePath(Naming(kW, kH)), true), 0);
        // Option 0 keeps the defect template out of this test; registration is asked for through
        // secondOptions and the setting switched on above.
        morvane::MethodsPrepareArgs a = Args(0);
        a.secondOptions = 2;
        a.lastTft = c.lastTft;
        CCalibrationMethods m(settings);
        int step = 0;
        ASSERT_EQ(m.Prepare(a, &step), 0);
        if (!c.loaded) {
            EXPECT_EQ(m.GetRegistrationData(), nullptr);
            continue;
        }
        ASSERT_NE(m.GetRegistrationData(), nullptr);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + 68, m.GetRegistrationData()));
    }
}

// path goes in as the template to merge and comes back as the file to use: unchanged when there
// was nothing to merge, the merged file's name otherwise. count is the number of defective pixels
// in the result.
TEST_F(DefectTest, MergingDefaultMapsIntoATemplateFile) {
    const std::string full = morvane::DefectTemplatePath(Naming(kW, kH));
    WriteDefectFile(full, MapWith({5}), kW, kH, 0, 0, false, PlainTestProduct());
    // Compares whole files byte for byte, so a rewrite that changes anything, even in the header,
    // would be noticed.
    const auto bytes = [](const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(full);
    std::string path = full;
    // Count and flags start with values that differ from the expected ones, so the call has to set
    // them even when it merges nothing.
    int count = -1;
    bool factory = true, user = true;
    // No default maps: nothing written.
    EXPECT_EQ(CCalibrationMethods(settings).MergeDefectTemplate(path, work.string(), &count, &factory, &user), 0);
    EXPECT_EQ(path, full);
    EXPECT_FALSE(factory || user);
    // The count is filled in without a merge as well: the template's single pixel.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bytes(full), before);
    // A factory map: merged and saved under the merged name.
    WriteDefectFile(morvane::DefaultDefectMapPath(Folder(), morvane::DefaultDefectMap::Factory, kW, kH, 0, false),
                    MapWith({2 * kW + 9, 4 * kW + 13}), kW, kH);
    // A new object is built for each call, so nothing is carried over from the call before; what
    // changed is the factory map on disk.
    EXPECT_EQ(CCalibrationMethods(settings).MergeDefectTemplate(path, work.string(), &count, &factory, &user), 0);
    EXPECT_TRUE(factory);
    EXPECT_FALSE(user);
    EXPECT_EQ(path, morvane::DefaultDefectMapPath(Folder(), morvane::DefaultDefectMap::Merge, kW, kH, 0, false));
    // One pixel from the template and two from the factory map, with no overlap.
    EXPECT_EQ(count, 3);
    fpd::CDefectTemplateFile saved;
    ASSERT_EQ(saved.LoadDefect(fpd::StringToWString(path), false), 0);
    // Block 0 of a defect template is its pixel map, one byte per pixel.
    EXPECT_EQ(std::vector<uint8_t>(saved.blocks[0].data, saved.blocks[0].data + kW * kH), MapWith({5, 2 * kW + 9, 4 * kW + 13}));
    // A sub-window template of a product the table does not know.
    std::string window = Folder() + "defect_L10T10_20x10.dft";
    WriteDefectFile(window, MapWith({1}, 20, 10), 20, 10, 0, 0, false, 9999);
    // Code 2 reports the unknown product, although the file itself was written correctly.
    EXPECT_EQ(CCalibrationMethods(settings).MergeDefectTemplate(window, work.string(), &count, &factory, &user), 2);
    // An unreadable file.
    std::string missing = Folder() + "nothing.dft";
    // The same code that Prepare gives for a missing template.
    EXPECT_EQ(CCalibrationMethods(settings).MergeDefectTemplate(missing, work.string(), &count, &factory, &user), 14);
}

// A window of 40 x 20 around the seam of a two-half panel; the far half is 100 above the near.
// Structured rows (alternating 1000 and 1200 along the seam) get the fitted difference; a flat
// frame below the level threshold gets none.
TEST_F(DefectTest, SpliceSeamLevelsTheFarHalf) {
    // Switched on before the objects below are built, and still on for the last window of the
    // test, so mode 0 there comes from the window's position and not from the setting.
    settings.main.Cfg_EnableSpliceGain = true;
    struct Case {
        int product;
        bool columns;
        bool structured;
    };
    // Product 152 is split between rows and gives mode 2, product 196 between columns and gives
    // mode 1. Each runs with a structured and with a flat frame.
    const Case cases[] = {{152, false, true}, {196, true, true}, {152, false, false}, {196, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.product * 10 + c.structured);
        morvane::CFpdProdManager products;
        const morvane::FpdProductInfo *info = products.Find(c.product);
        ASSERT_NE(info, nullptr);
        // across counts lines over the seam and along counts pixels beside it; which of them is
        // the width depends on the product.
        const int across = 20, along = 40;
        const int width = c.columns ? across : along, height = c.columns ? along : across;
        morvane::MethodsPrepareArgs a = Args(0, width, height);
        a.product = c.product;
        a.fullWidth = info->fullWidth;
        a.fullHeight = info->fullHeight;
        a.subWindow = true;
        a.left = c.columns ? info->fullWidth / 2 - 10 : 0;
        a.top = c.columns ? 0 : info->fullHeight / 2 - 10;
        CCalibrationMethods m(settings);
        int step = 0;
        ASSERT_EQ(m.Prepare(a, &step), 0);
        ASSERT_EQ(m.SpliceMode(), c.columns ? 1 : 2);
        ASSERT_EQ(m.SpliceIndex(), 9);
        // Lines 0..8 near, 9 and beyond far (+100).
        std::vector<uint16_t> image(static_cast<std::size_t>(width * height));
        // Addresses a pixel by its line k across the seam and its place j along it, so one set of
        // loops serves both orientations. It returns a reference and is used for writing as well
        // as reading.
        auto at = [&](int k, int j) -> uint16_t & {
            return c.columns ? image[static_cast<std::size_t>(j * width + k)] : image[static_cast<std::size_t>(k * width + j)];
        };
        auto base = [&](int j) { return c.structured ? 1000 + 200 * (j % 2) : 1000; };
        for (int k = 0; k < across; ++k)
            for (int j = 0; j < along; ++j) at(k, j) = static_cast<uint16_t>(base(j) + (k < 9 ? 0 : 100));
        // The result is 3001 for the flat frames too, so this code does not tell whether the far
        // half was changed.
        EXPECT_EQ(m.CorrectSplice(image.data()), 3001);
        // The seam centre (line 10) is re-interpolated from lines 9 and 11.
        for (int j = 0; j < along; ++j) {
            for (int k = 0; k < across; ++k) {
                int expected = base(j) + (k < 9 ? 0 : 100);
                if (c.structured && k >= 10) expected = base(j) + (k == 10 ? 50 : 0);
                EXPECT_NEAR(at(k, j), expected, 1) << k << "," << j;
            }
        }
    }
    // A window away from the seam has no splice.
    morvane::MethodsPrepareArgs a = Args(0);
    a.product = 152;
    a.fullWidth = 3072;
    a.fullHeight = 8704;
    a.subWindow = true;
    CCalibrationMethods m(settings);
    int step = 0;
    ASSERT_EQ(m.Prepare(a, &step), 0);
    EXPECT_EQ(m.SpliceMode(), 0);
    std::vector<uint16_t> image(kW * kH, 1234);
    EXPECT_EQ(m.CorrectSplice(image.data()), 0);
}

// Pushed frames through the whole object.
class RoadTest : public DefectTest {
protected:
    // The base SetUp comes first because calib.ini goes into the folder it creates. The stream is
    // a temporary, closed at the end of the statement, so the file is complete before Init runs.
    // The base of 100 written here is part of the expected pixel values below.
    void SetUp() override {
        DefectTest::SetUp();
        host.Override(2001, PlainTestProduct());
        host.Override(322, 1);  // the module's own gain templates, not the factory ones
        std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_Base=100\n";
    }
    // The object is destroyed before the folder is removed, because its log file lies in that
    // folder.
    void TearDown() override {
        object.reset();
        DefectTest::TearDown();
    }
    // Replaces an object from an earlier call. The ini files a test needs have to be written
    // before this, and host overrides that Init should see have to be set.
    int Init(int width = kW, int height = kH) {
        object.reset(new morvane::CDynamicCalibration);
        return object->Init(&host, width, height, width, height, fpd::StringToWString(work.string()).c_str(), u"",
                            0);
    }
    // Returns the whole log since the folder was made, or an empty string without a file. Tests
    // that want the lines of one push remember the size before it and cut there.
    std::string Log() const {
        std::ifstream in((work / "calibration.log").string());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // With these values a frame of 1000 becomes 2420: the offset leaves 1000 - 200 = 800, the gain
    // plane holds 1100 - 100 = 1000 above the base and the target 3000 - 100 = 2900, so 800 * 2900
    // / 1000 + 100 = 2420.
    void WriteOffsetAndGain() {
        const std::vector<uint16_t> offset(kW * kH, 200);
        fpd::CCommonTemplateFile file(u"offset");
        ASSERT_EQ(file.SetImage(kW, kH, offset.data(), kW * kH * 2), 0);
        ASSERT_EQ(file.SaveToFile(morvane::OffsetTemplatePath(Naming(kW, kH), morvane::OffsetChoice{}), true), 0);
        fpd::CGainTemplateFile gain;
        gain.SetGainImageCount(1);
        ASSERT_EQ(gain.Create(kW, kH, 0), 0);
        const std::vector<uint16_t> plane(kW * kH, 1100);
        ASSERT_EQ(gain.WriteImage(0, plane.data(), kW * kH * 2), 0);
        gain.SetU16(422, 5000);
        gain.SetU16(424, 3000);
        ASSERT_EQ(gain.SaveToFile(morvane::GainTemplatePath(Naming(kW, kH)), true), 0);
    }
    // Pushes a flat light frame with one pixel at 9000. The corrected frame is not returned; it
    // arrives in host.finished, while the return value is the frame as it was pushed.
    std::vector<uint16_t> Push(uint16_t value, int spike) {
        std::vector<uint16_t> frame(kW * kH, value);
        frame[static_cast<std::size_t>(spike)] = 9000;
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        object->PushImage(frame.data(), kW * kH * 2, &info);
        return frame;
    }

    // Declared before object, so it is destroyed after it; the object is given a pointer to this
    // host in Init.
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<morvane::CDynamicCalibration> object;
};

// The option word joins 0x10000 for the offset template, 0x40000 for gain and 0x100000 for
// defects. The spike lies on the template's defect, so the output has to be 2420 throughout, with
// no trace of the 9000.
TEST_F(RoadTest, OffsetGainAndDefectTogether) {
    WriteOffsetAndGain();
    WriteDefect(MapWith({5 * kW + 5}));
    ASSERT_EQ(Init(), 0);
    host.Override(5022, 0x150000);
    ASSERT_EQ(object->PrepareCorrection(0x150000, 0, false), 0);
    Push(1000, 5 * kW + 5);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_TRUE(host.finished[0].ok);
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 2420));
    EXPECT_EQ(host.finished[0].info.actualCorrection, 0x150000u);
}

// The word that counts is the one the host gives when the frame arrives: in the second case the
// correction is prepared with 0x100000, but the host says 0 and the frame comes back raw.
TEST_F(RoadTest, DefectStageFollowsTheHostsCurrentOption) {
    // One defective pixel and one defective column; the frame is 1000 but 9000 on both.
    std::vector<uint8_t> map = MapWith({5 * kW + 5});
    for (int y = 0; y < kH; ++y) map[static_cast<std::size_t>(y * kW + 30)] = 1;
    WriteDefect(map);
    ASSERT_EQ(Init(), 0);
    std::vector<uint16_t> raw(kW * kH, 1000);
    raw[5 * kW + 5] = 9000;
    for (int y = 0; y < kH; ++y) raw[static_cast<std::size_t>(y * kW + 30)] = 9000;
    // What a pass over whole lines leaves: column 30 is repaired, the single pixel keeps its 9000.
    std::vector<uint16_t> linesOnly(kW * kH, 1000);
    linesOnly[5 * kW + 5] = 9000;
    struct Case {
        int hostOption;
        int gridPreProcess;
        uint32_t word;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {0x100000, 0, 0x100000, std::vector<uint16_t>(kW * kH, 1000)},
        {0, 0, 0, raw},
        // The grid-removal pre-process without the software defect bit rebuilds whole lines only.
        {0x10, 1, 0x100000, linesOnly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hostOption);
        // One object serves the three cases, so earlier results have to be cleared before the
        // count is checked.
        host.finished.clear();
        host.Override(314, c.gridPreProcess);
        host.Override(5022, c.hostOption);
        ASSERT_EQ(object->PrepareCorrection(c.gridPreProcess ? 0x10 : 0x100000, 0, false), 0);
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        object->PushImage(raw.data(), kW * kH * 2, &info);
        ASSERT_EQ(host.finished.size(), 1u);
        EXPECT_EQ(host.finished[0].info.actualCorrection, c.word);
        EXPECT_EQ(host.finished[0].pixels, c.expected);
    }
}

// Software post-offset: the dark frame is asked once per exposure, after the light frames of
// every TFT, and the light frame comes back when its dark frame arrives.
TEST_F(RoadTest, PostOffsetAsksForTheDarkFrameOncePerExposure) {
    // Opening the file truncates it, so the base set by the fixture has to be repeated with the
    // new section.
    std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_Base=100\n[else]\nCfg_EnableTftGroup=1\n";
    for (int mask : {0, 3}) {
        SCOPED_TRACE(mask);
        host.finished.clear();
        host.darkRequests.clear();
        host.Override(2101, mask);
        ASSERT_EQ(Init(), 0);
        host.Override(5022, 0x20000);
        ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
        // Mask 3 has two bits set and stands for two TFTs, numbered 0 and 1 in tftBit; mask 0
        // means a panel without groups, which sends one frame.
        const int tfts = mask == 0 ? 1 : 2;
        const std::vector<uint16_t> light(kW * kH, 1000), dark(kW * kH, 200);
        fpd::FrameInfo lightInfo{}, darkInfo{};
        lightInfo.imageType = fpd::kFrameLight;
        // An arbitrary mark that has to come back in the dark request, tying the request to the
        // exposure.
        lightInfo.hostReference = 77;
        darkInfo.imageType = fpd::kFrameDarkAfter;
        for (int t = 0; t < tfts; ++t) {
            lightInfo.tftBit = static_cast<uint8_t>(t);
            object->PushImage(light.data(), kW * kH * 2, &lightInfo);
            // With two TFTs the first light frame must not ask yet; the request goes out with the
            // second, and there is still just one.
            EXPECT_EQ(host.darkRequests.size(), t + 1 == tfts ? 1u : 0u);
        }
        // The light frames are held back until their dark frames arrive.
        EXPECT_TRUE(host.finished.empty());
        ASSERT_EQ(host.darkRequests.size(), 1u);
        EXPECT_EQ(host.darkRequests[0].hostReference, 77);
        EXPECT_EQ(host.darkRequests[0].kind, 0);
        for (int t = 0; t < tfts; ++t) {
            darkInfo.tftBit = static_cast<uint8_t>(t);
            object->PushImage(dark.data(), kW * kH * 2, &darkInfo);
        }
        ASSERT_EQ(host.finished.size(), static_cast<std::size_t>(tfts));
        for (const auto &f : host.finished) {
            EXPECT_TRUE(f.ok);
            EXPECT_EQ(f.info.actualCorrection, 0x20000u);
            // The dark value is subtracted and the base added: 1000 - 200 + 100 = 900.
            EXPECT_EQ(f.pixels, std::vector<uint16_t>(kW * kH, 900));
        }
        // The next light frame starts a new exposure.
        lightInfo.tftBit = 0;
        object->PushImage(light.data(), kW * kH * 2, &lightInfo);
        EXPECT_EQ(host.finished.size(), static_cast<std::size_t>(tfts));
        // The light frame pushed last is still waiting for its dark frame; it goes with the
        // object, and the next mask starts with nothing pending.
        object.reset();
    }
}

// Software post-offset pairs a light frame with its own dark frame (the dark frame of its
// number): a dark frame without it corrects nothing, a light frame whose dark frame never came
// goes back failed when the next light frame comes or the pairing is reset, and the next
// exposure is corrected by its own dark frame.
TEST_F(RoadTest, PostOffsetPairsALightFrameWithItsOwnDarkFrame) {
    // One object runs through all the cases, so a light frame left pending by one case would
    // disturb the next. The frame numbers rise from 1 to 9 without being used again between cases,
    // which makes such a leftover recognisable.
    ASSERT_EQ(Init(), 0);
    host.Override(5022, 0x20000);
    ASSERT_EQ(object->PrepareCorrection(0x20000, 0, false), 0);
    // A push: light (L) or dark (D) frame of a number, or R for a reset of the pairing; what
    // comes back: the number of the light frame given up (failed), or the corrected pixel value.
    struct Step {
        char kind;
        uint32_t frame;
        uint16_t value;
    };
    // value is compared only when ok is true; for a light frame given up just its number counts.
    struct Back {
        bool ok;
        uint32_t frame;
        uint16_t value;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<Back> back;
    };
    // Expected values are light - dark + 100: 1500 - 300 + 100 = 1300 for frame 3, or 2000 - 500 +
    // 100 = 1600 for frame 7. In the third case dark frame 5 neither corrects light frame 4 nor
    // makes it fail; 4 goes on waiting for its own.
    const Case cases[] = {
        {"its own dark frame", {{'L', 1, 1000}, {'D', 1, 200}}, {{true, 1, 900}}},
        {"a dark frame without its light frame", {{'D', 2, 200}, {'L', 3, 1500}, {'D', 3, 300}}, {{true, 3, 1300}}},
        {"a dark frame of another number", {{'L', 4, 1000}, {'D', 5, 200}, {'D', 4, 400}}, {{true, 4, 700}}},
        {"the light frame's dark frame lost",
         {{'L', 6, 1000}, {'L', 7, 2000}, {'D', 7, 500}},
         {{false, 6, 0}, {true, 7, 1600}}},
        {"the pairing reset", {{'L', 8, 1000}, {'R', 0, 0}, {'D', 8, 200}, {'L', 9, 1000}, {'D', 9, 300}},
         {{false, 8, 0}, {true, 9, 800}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.finished.clear();
        for (const Step &step : c.steps) {
            if (step.kind == 'R') {
                object->ResetImageArrivalMap();
                continue;
            }
            const std::vector<uint16_t> frame(kW * kH, step.value);
            fpd::FrameInfo info{};
            info.imageType = step.kind == 'L' ? fpd::kFrameLight : fpd::kFrameDarkAfter;
            info.frameNumber = step.frame;
            object->PushImage(frame.data(), kW * kH * 2, &info);
        }
        // The exact size also proves that unmatched dark frames produce no output of their own; it
        // has to hold before the loop indexes the results.
        ASSERT_EQ(host.finished.size(), c.back.size());
        for (std::size_t i = 0; i < c.back.size(); ++i) {
            EXPECT_EQ(host.finished[i].ok, c.back[i].ok) << i;
            EXPECT_EQ(host.finished[i].info.frameNumber, c.back[i].frame) << i;
            if (c.back[i].ok) {
                EXPECT_EQ(host.finished[i].pixels, std::vector<uint16_t>(kW * kH, c.back[i].value)) << i;
            }
        }
    }
}

// The light frame gives two results. A preview comes at once, corrected with the offset template,
// so its word has 0x10000 in place of 0x20000. The final frame follows when the dark frame
// arrives. Template and dark frame are both 200, so the two results have the same 2420.
TEST_F(RoadTest, PostOffsetPreviewUsesTheOffsetTemplate) {
    WriteOffsetAndGain();
    ASSERT_EQ(Init(), 0);
    host.Override(508, 1);
    host.Override(5022, 0x60000);
    ASSERT_EQ(object->PrepareCorrection(0x60000, 0, false), 0);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    const std::vector<uint16_t> light(kW * kH, 1000), dark(kW * kH, 200);
    object->PushImage(light.data(), kW * kH * 2, &info);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_EQ(host.finished[0].info.imageType, fpd::kFramePreview);
    EXPECT_EQ(host.finished[0].info.actualCorrection, 0x50000u);
    EXPECT_EQ(host.finished[0].pixels, std::vector<uint16_t>(kW * kH, 2420));
    // The preview does not replace the dark request; that is still sent for the light frame.
    EXPECT_EQ(host.darkRequests.size(), 1u);
    info.imageType = fpd::kFrameDarkAfter;
    object->PushImage(dark.data(), kW * kH * 2, &info);
    ASSERT_EQ(host.finished.size(), 2u);
    EXPECT_EQ(host.finished[1].info.imageType, fpd::kFrameDarkAfter);
    EXPECT_EQ(host.finished[1].info.actualCorrection, 0x60000u);
    EXPECT_EQ(host.finished[1].pixels, std::vector<uint16_t>(kW * kH, 2420));
}

// Mean amplitude over the rows of the component at f cycles per pixel along the row.
double RowAmplitude(const std::vector<uint16_t> &img, int width, int height, double f) {
    // Correlates each row with a cosine and a sine at f. The factor 2 / width makes the result the
    // amplitude itself: a sine of amplitude 100 gives 100, provided that f * width is a whole
    // number, since otherwise part of it leaks to other frequencies.
    double total = 0;
    for (int y = 0; y < height; ++y) {
        // The row mean is removed first, so the brightness of the image cannot leak into the
        // result.
        double mean = 0, re = 0, im = 0;
        for (int x = 0; x < width; ++x) mean += img[static_cast<std::size_t>(y * width + x)];
        mean /= width;
        for (int x = 0; x < width; ++x) {
            const double v = img[static_cast<std::size_t>(y * width + x)] - mean;
            re += v * std::cos(2 * M_PI * f * x);
            im -= v * std::sin(2 * M_PI * f * x);
        }
        total += 2 * std::hypot(re, im) / width;
    }
    return total / height;
}

// Grid removal: the defect pass, the grid-line filter, the defect pass again, then OD_ML, in
// that order, and the grid clip level; a preview frame skips them all.
TEST_F(RoadTest, GridLineStageRemovesTheGridBetweenTwoDefectPasses) {
    constexpr int n = 256;
    // Exactly 112 cycles fit into a row of 256 pixels, so the grid falls on one frequency bin,
    // inside the searched range from 60 to 128.
    constexpr double f = 112.0 / n;
    std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_Base=100\n[od-ml]\nCfg_EnableOdml=1\nCfg_OdmlEnableP=0\nCfg_OdmlEnableW=0\n";
    // A small image: the detector searches from bin 60 of 128.
    std::ofstream((work / "gr.ini").string())
        << "[std]\nCfg_GrClippingValue=2080\nCfg_GrBranch=2\nCfg_GrLineRange=60\nCfg_GrScratchLine=20\n";
    WriteDefect(MapWith({40 * n + 40}, n, n), n, n);
    ASSERT_EQ(Init(n, n), 0);
    // The word does not contain 0x100000; the defect passes expected below belong to the grid
    // stage itself.
    host.Override(5022, 0x1000000);
    ASSERT_EQ(object->PrepareCorrection(0x1000000, 0, false), 0);
    std::vector<uint16_t> frame(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            frame[static_cast<std::size_t>(y * n + x)] = static_cast<uint16_t>(std::lround(2000 + 100 * std::sin(2 * M_PI * f * x)));
    // The spike lies on the template's defect. Left in place, it would be far above the clip level
    // and disturb the filter along its row.
    frame[40 * n + 40] = 9000;
    for (int type : {fpd::kFrameLight, fpd::kFramePreview}) {
        SCOPED_TRACE(type);
        host.finished.clear();
        // Remembers where the log ends, so that the searches below see the lines of this push
        // alone.
        const std::size_t before = Log().size();
        fpd::FrameInfo info{};
        info.imageType = type;
        object->PushImage(frame.data(), n * n * 2, &info);
        ASSERT_EQ(host.finished.size(), 1u);
        const std::vector<uint16_t> &out = host.finished[0].pixels;
        const std::string log = Log().substr(before);
        if (type == fpd::kFramePreview) {
            // Without the software defect bit a preview gets neither the defect pass nor a filter.
            EXPECT_EQ(log.find("OD_ML."), std::string::npos);
            EXPECT_EQ(out, frame);
            continue;
        }
        // The grid went in with amplitude 100, so at least nine tenths of it must be gone.
        EXPECT_LT(RowAmplitude(out, n, n, f), 10);
        EXPECT_LT(out[40 * n + 40], 2100);
        // The grid clip level replaces the ordinary clipping.
        EXPECT_LE(*std::max_element(out.begin(), out.end()), 2080);
        const std::size_t first = log.find("Applied defect calibration.");
        // If the first search fails, npos + 1 wraps to 0 and this search fails as well, so the
        // ASSERT on second covers both.
        const std::size_t second = log.find("Applied defect calibration.", first + 1);
        const std::size_t odml = log.find("OD_ML.");
        ASSERT_NE(second, std::string::npos);
        ASSERT_NE(odml, std::string::npos);
        EXPECT_LT(second, odml);
        // The text without the tilde is contained in the one with it, so the search above says
        // nothing about this line; it needs a search of its own.
        EXPECT_NE(log.find("~OD_ML."), std::string::npos);
    }
}

// OD_ML inside the dummy margins: the margins stay as they came.
// Each object owns its filters and lane pools: two objects correcting on two threads give
// what one gives alone, and the survivor of the two keeps filtering.
TEST_F(RoadTest, TwoObjectsFilterOnTwoThreadsAsEachAlone) {
    constexpr int n = 256;
    std::ofstream((work / "calib.ini").string())
        << "[offset]\nCfg_Base=100\n[od-ml]\nCfg_EnableOdml=1\nCfg_OdmlEnableP=0\nCfg_OdmlEnableW=0\n"
           "[clipping]\nCfg_EnableLowClipping=1\nCfg_LowClippingValue=1500\n";
    std::ofstream((work / "gr.ini").string())
        << "[std]\nCfg_GrClippingValue=2080\nCfg_GrBranch=2\nCfg_GrLineRange=60\nCfg_GrScratchLine=20\n";
    // Both defects are in the file before any object is made, and the three objects of this test
    // load the same templates and ini files.
    WriteDefect(MapWith({40 * n + 40, 100 * n + 7}, n, n), n, n);
    host.Override(5022, 0x1100000);
    // On top of the grid lies a small pattern of 0 to 6 that differs from row to row, so rows
    // mixed up between lanes or objects would change the result.
    std::vector<uint16_t> frame(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            frame[static_cast<std::size_t>(y * n + x)] =
                static_cast<uint16_t>(std::lround(2000 + 100 * std::sin(2 * M_PI * 112.0 / n * x) + (x * y) % 7));
    frame[40 * n + 40] = 9000;
    // Uses EXPECT because ASSERT needs a function returning void, and this one returns the object.
    auto make = [&](morvane_test::CalibrationTestHost &h) {
        auto o = std::make_unique<morvane::CDynamicCalibration>();
        EXPECT_EQ(o->Init(&h, n, n, n, n, fpd::StringToWString(work.string()).c_str(), u"", 4), 0);
        EXPECT_EQ(o->PrepareCorrection(0x1100000, 0, false), 0);
        return o;
    };
    auto push = [&](morvane::CDynamicCalibration &o) {
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        o.PushImage(frame.data(), n * n * 2, &info);
    };
    // The result of one object working alone is the reference. That object is destroyed at the end
    // of the block, before the two others are made.
    std::vector<uint16_t> alone;
    {
        auto o = make(host);
        push(*o);
        ASSERT_EQ(host.finished.size(), 1u);
        alone = host.finished[0].pixels;
        // Guards the comparisons below: if the filters did nothing, all the frames would agree and
        // prove nothing.
        ASSERT_NE(alone, frame);
    }
    // A host for each object, so the two threads do not write into the same list of results.
    morvane_test::CalibrationTestHost hosts[2];
    std::unique_ptr<morvane::CDynamicCalibration> objects[2];
    for (int i = 0; i < 2; ++i) {
        hosts[i].Override(2001, PlainTestProduct());
        hosts[i].Override(5022, 0x1100000);
        objects[i] = make(hosts[i]);
    }
    std::thread threads[2];
    // The index is captured by value because the loop changes it while the thread runs. The frame
    // is shared by both threads but only read, and each push has its own FrameInfo.
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            for (int k = 0; k < 4; ++k) push(*objects[i]);
        });
    for (std::thread &t : threads) t.join();
    // Destroying one object must leave the other's filters and threads alone; the fifth push of
    // the survivor shows it.
    objects[0].reset();
    push(*objects[1]);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Four pushes from the thread, and one more for the object that was left.
        ASSERT_EQ(hosts[i].finished.size(), i == 0 ? 4u : 5u);
        for (const auto &f : hosts[i].finished) {
            EXPECT_TRUE(f.ok);
            EXPECT_EQ(f.pixels, alone);
        }
    }
}

// With margins of 3 left, 2 top, 4 right and 1 bottom on 64 x 64, OD_ML may change columns 3 to 59
// and rows 2 to 62. It depends on its ini switch and not on the option word, which is 0 here.
TEST_F(RoadTest, OdmlWorksInsideTheMargins) {
    constexpr int n = 64;
    std::ofstream((work / "calib.ini").string())
        << "[offset]\nCfg_Base=100\n[od-ml]\nCfg_EnableOdml=1\nCfg_OdmlEnableP=0\nCfg_OdmlEnableW=1\nCfg_OdmlWA=2\n"
           "Cfg_OdmlWB=4\nCfg_OdmlWC=8\nCfg_OdmlWP=2\n[non-full-field]\n"
           "Cfg_NFFDummyLeft=3\nCfg_NFFDummyTop=2\nCfg_NFFDummyRight=4\nCfg_NFFDummyBottom=1\n"
           "Cfg_NFFInfoDummyLeft=0\nCfg_NFFInfoDummyTop=0\nCfg_NFFInfoDummyRight=0\nCfg_NFFInfoDummyBottom=0\n";
    ASSERT_EQ(Init(n, n), 0);
    ASSERT_EQ(object->PrepareCorrection(0, 0, false), 0);
    // Rows alternately 30 above and below 2000: a row pattern for the row group.
    std::vector<uint16_t> frame(n * n);
    for (int y = 0; y < n; ++y) std::fill_n(frame.begin() + y * n, n, uint16_t(y % 2 ? 2030 : 1970));
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    object->PushImage(frame.data(), n * n * 2, &info);
    ASSERT_EQ(host.finished.size(), 1u);
    const std::vector<uint16_t> &out = host.finished[0].pixels;
    // Without this flag a filter that did nothing would pass, because untouched margins are all
    // the loop checks otherwise.
    bool innerChanged = false;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * n + x);
            if (x < 3 || x >= n - 4 || y < 2 || y >= n - 1)
                EXPECT_EQ(out[i], frame[i]) << x << "," << y;
            else
                innerChanged = innerChanged || out[i] != frame[i];
        }
    EXPECT_TRUE(innerChanged);
}

// Post-offset ghost correction: only for a light frame whose previous light frame is at most
// the ghost interval time before it; the first light frame has none before it.
TEST_F(RoadTest, GhostStageFollowsTheIntervalBetweenLightFrames) {
    std::ofstream((work / "calib.ini").string())
        << "[offset]\nCfg_Base=100\n[ghost]\nCfg_EnableGhost=1\nCfg_GhostIntervalTime=5\n";
    WriteOffsetAndGain();
    ASSERT_EQ(Init(), 0);
    host.Override(5022, 0x160000);
    ASSERT_EQ(object->PrepareCorrection(0x60000, 0, false), 0);
    const std::vector<uint16_t> light(kW * kH, 1000), dark(kW * kH, 200);
    struct Step {
        uint32_t capture;
        bool corrected;
    };
    // The interval time of 5 corresponds to 5000 in captureTime units. The distances are 4500
    // (corrected), 5500 (not) and 4999 (corrected). Each is measured from the light frame just
    // before, whether that one was corrected or not.
    const Step steps[] = {{100000, false}, {104500, true}, {110000, false}, {114999, true}};
    for (const Step &st : steps) {
        SCOPED_TRACE(st.capture);
        const std::size_t before = Log().size();
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        // The dark frame pushed below reuses this info and so carries the same time; the interval
        // is counted between light frames.
        info.captureTime = st.capture;
        object->PushImage(light.data(), kW * kH * 2, &info);
        info.imageType = fpd::kFrameDarkAfter;
        object->PushImage(dark.data(), kW * kH * 2, &info);
        // The log line is the evidence that the stage ran; pixel values are not compared here.
        EXPECT_EQ(Log().substr(before).find("Applied Vandrel calibration.") != std::string::npos, st.corrected);
        ASSERT_FALSE(host.finished.empty());
        EXPECT_TRUE(host.finished.back().ok);
    }
}

// The synthetic panel: templates made from its own frames, then a fresh exposure pushed with
// offset, gain and defect correction comes back flat within the panel's noise.
TEST_F(RoadTest, SyntheticPanelFrameComesBackFlat) {
    testsupport::PanelSpec spec;  // 64 x 48, offset gradient, vignetting, noise 3
    spec.dead = {{10, 10}, {40, 30}};
    spec.hot = {{20, 5}};
    spec.badRows = {17};
    const testsupport::SyntheticPanel panel(spec);
    const int w = static_cast<int>(spec.width), h = static_cast<int>(spec.height);
    const std::size_t n = panel.PixelCount();
    constexpr int frames = 16, base = 100, target = 3000;
    constexpr double dose = 2000;
    // Summed as doubles, one sixteenth per frame, so the mean keeps its fraction until it is
    // rounded into the template.
    std::vector<double> dark(n, 0), flood(n, 0);
    for (uint32_t f = 0; f < frames; ++f) {
        // The template frames use the numbers 100 to 115 and 200 to 215 and the tested frame uses
        // 999, so the tested frame is not one of those the templates were made from.
        const std::vector<uint16_t> d = panel.Dark(100 + f), l = panel.Light(dose, 200 + f);
        for (std::size_t i = 0; i < n; ++i) {
            dark[i] += d[i] / double(frames);
            flood[i] += l[i] / double(frames);
        }
    }
    std::vector<uint16_t> offset(n), gain(n);
    for (std::size_t i = 0; i < n; ++i) {
        offset[i] = static_cast<uint16_t>(std::lround(dark[i]));
        // A dead pixel has hardly any signal, and its difference can be zero or negative. The
        // lower limit of 1 keeps the later division by the gain signal defined and the conversion
        // to 16 bits in range. The base is added because the correction takes it off again.
        gain[i] = static_cast<uint16_t>(std::max(1.0, std::round(flood[i] - dark[i])) + base);
    }
    fpd::CCommonTemplateFile off(u"offset");
    ASSERT_EQ(off.SetImage(w, h, offset.data(), static_cast<uint32_t>(n * 2)), 0);
    ASSERT_EQ(off.SaveToFile(morvane::OffsetTemplatePath(Naming(w, h), morvane::OffsetChoice{}), true), 0);
    fpd::CGainTemplateFile g;
    g.SetGainImageCount(1);
    ASSERT_EQ(g.Create(w, h, 0), 0);
    ASSERT_EQ(g.WriteImage(0, gain.data(), static_cast<uint32_t>(n * 2)), 0);
    g.SetU16(422, 5000);
    g.SetU16(424, target);
    ASSERT_EQ(g.SaveToFile(morvane::GainTemplatePath(Naming(w, h)), true), 0);
    WriteDefect(panel.DefectMap(), w, h);
    // Rewrites the fixture's file, so the base is repeated; the new switch fills averageValue,
    // which is checked below.
    std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_Base=100\n[else]\nCfg_EnableCalcAvgValueOfImage=1\n";

    ASSERT_EQ(Init(w, h), 0);
    host.Override(5022, 0x150000);
    ASSERT_EQ(object->PrepareCorrection(0x150000, 0, false), 0);
    const std::vector<uint16_t> raw = panel.Light(dose, 999);
    fpd::FrameInfo info{};
    info.imageType = fpd::kFrameLight;
    object->PushImage(raw.data(), static_cast<int>(n * 2), &info);
    ASSERT_EQ(host.finished.size(), 1u);
    const auto &f = host.finished[0];
    EXPECT_TRUE(f.ok);
    // Looks at the three requested bits only, so further bits in the word do not matter here.
    EXPECT_EQ(f.info.actualCorrection & 0x150000u, 0x150000u);
    // Noise 3 on a signal of about 2000 scaled to 2900: a few counts; no pixel far off.
    double sum = 0, squares = 0;
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += f.pixels[i];
        squares += double(f.pixels[i]) * f.pixels[i];
        worst = std::max(worst, std::abs(int(f.pixels[i]) - target));
    }
    // The standard deviation comes from the mean of the squares minus the square of the mean.
    // Noise of 3 scaled by 2900 / 2000 is about 4.4 counts, and the averaged templates add a
    // little; the limit of 10 leaves room for the darker corners.
    const double mean = sum / double(n), sd = std::sqrt(squares / double(n) - mean * mean);
    EXPECT_NEAR(mean, target, 5);
    EXPECT_LT(sd, 10);
    // Covers the repaired pixels and row 17 too: a single defect left in the image would exceed
    // 60.
    EXPECT_LT(worst, 60);
    EXPECT_NEAR(f.info.averageValue, target, 5);
    // Without the defect correction the planted defects stand out.
    host.finished.clear();
    // The same exposure without 0x100000. The dead pixel (10, 10) now stays more than 500 off the
    // target, which shows that the defect correction made the first result flat and not the gain.
    host.Override(5022, 0x50000);
    ASSERT_EQ(object->PrepareCorrection(0x50000, 0, false), 0);
    object->PushImage(raw.data(), static_cast<int>(n * 2), &info);
    ASSERT_EQ(host.finished.size(), 1u);
    EXPECT_GT(std::abs(int(host.finished[0].pixels[static_cast<std::size_t>(10 * w + 10)]) - target), 500);
}

}  // namespace
