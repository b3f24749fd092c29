/*
 * Feeds LoadDefectFrame with small files built on disk and checks the exact pixels or the result
 * code that comes back, then tests WriteRawFrame and FillChamferCorners alone. The fixture gives
 * each test its own temporary directory, whose path with a closing slash serves as the source
 * prefix. Pixel data are ramps, so a value tells which source pixel it came from and a wrong
 * sub-image or offset shows at once. Light and dark ramps start at different values, which also
 * exposes swapped planes.
 */
#include "morvane/DefectFrames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"

using namespace morvane;
namespace fs = std::filesystem;

namespace {

class DefectFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in place, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/defect_frames_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "dftlight");
        fs::create_directories(dir_ / "dftdark");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The path helpers put the folder name directly behind the prefix, so the closing slash is
    // what places dftlight and dftdark inside the directory.
    fpd::WString prefix() const { return fpd::NarrowToWide(dir_.string() + "/"); }
    // Opening the stream creates no folders and no error is reported here, so the parent folder
    // must exist first.
    static void write(const std::string &path, const std::vector<uint16_t> &px) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(px.data()), std::streamsize(px.size() * 2));
    }
    // Element i is start + i. The values would wrap past 65535, which the sizes used here stay far
    // below.
    static std::vector<uint16_t> ramp(std::size_t n, uint16_t start) {
        std::vector<uint16_t> v(n);
        std::iota(v.begin(), v.end(), start);
        return v;
    }
    // Each block stacks tfts sub-images of w x h pixels, light from 100 and dark from 5000. With
    // blocks = 1 just the light block is stored; src holds two pointers, so blocks must not exceed
    // 2. A failed ASSERT leaves this helper but does not stop the calling test.
    void writeContainer(int n, int w, int h, int tfts, uint32_t mask, const char16_t *type, int blocks) {
        const auto light = ramp(std::size_t(w * h * tfts), 100), dark = ramp(std::size_t(w * h * tfts), 5000);
        const void *src[2] = {light.data(), dark.data()};
        fpd::CCommonTemplateFile file{fpd::WString(type)};
        ASSERT_EQ(file.SetBlocks(w, h, src, uint32_t(blocks), uint32_t(light.size() * 2)), 0);
        file.SetTftWord(mask);
        ASSERT_EQ(file.SaveToFile(dir_.string() + "/" + std::to_string(n) + ".dff", false), 0);
    }

    fs::path dir_;
};

}  // namespace

TEST_F(DefectFramesTest, RawLayouts) {
    const int W = 6, H = 4;
    DefectFrameSource src;
    src.prefix = prefix();
    src.rawMode = true;
    // Full layout of two sub-images: index 1 takes the second.
    write(DefectLightRawPath(src.prefix, 1), ramp(2 * W * H, 0));
    write(DefectDarkRawPath(src.prefix, 1), ramp(2 * W * H, 1000));
    src.tftCount = 2;
    // A sub-image has 24 pixels, so index 1 covers elements 24 to 47: light starts at 24 and dark
    // ends at 1000 + 47 = 1047.
    src.tftIndex = 1;
    std::vector<uint16_t> light(W * H), dark(W * H);
    ASSERT_EQ(LoadDefectFrame(light.data(), dark.data(), W, H, {}, src, 1), 0);
    EXPECT_EQ(light[0], W * H);
    EXPECT_EQ(dark[W * H - 1], 1000 + 2 * W * H - 1);
    // A sub-image index beyond the file is a failure, not a half-filled frame.
    src.tftIndex = 2;
    // Index 2 would need elements 48 to 71 of a file that holds 48. The null dark buffer asks for
    // the light frame alone.
    EXPECT_EQ(LoadDefectFrame(light.data(), nullptr, W, H, {}, src, 1), 1);

    // Exactly the cropped size with no margins and one sub-image: read as a full frame.
    src.tftCount = 1;
    src.tftIndex = 0;
    // No dark file is written for frame 2; the failure cases below rely on that.
    write(DefectLightRawPath(src.prefix, 2), ramp(W * H, 7));
    ASSERT_EQ(LoadDefectFrame(light.data(), nullptr, W, H, {}, src, 2), 0);
    EXPECT_EQ(light, ramp(W * H, 7));

    // Cropped layout: margins of the destination stay 0; the new-size dump writes the full frame.
    fs::create_directories(dir_ / "newsize" / "dftlight");
    src.newSizeDump = true;
    // One column left, one row on top, two columns right and none below leave 3 x 3 of the 6 x 4
    // frame, hence the nine-pixel file.
    const RawMargins m{1, 1, 2, 0};
    write(DefectLightRawPath(src.prefix, 3), ramp(3 * 3, 1));
    // Prefilled with a non-zero value, so zeros in the margins prove that the load wrote them.
    std::fill(light.begin(), light.end(), 9);
    ASSERT_EQ(LoadDefectFrame(light.data(), nullptr, W, H, m, src, 3), 0);
    const std::vector<uint16_t> expected = {0, 0, 0, 0, 0, 0,  //
                                            0, 1, 2, 3, 0, 0,  //
                                            0, 4, 5, 6, 0, 0,  //
                                            0, 7, 8, 9, 0, 0};
    EXPECT_EQ(light, expected);
    // 48 bytes are 24 full-frame pixels of two bytes; the cropped input has 18 bytes.
    EXPECT_EQ(fs::file_size(DefectNewSizePath(src.prefix, true, 3)), uint64_t(W * H * 2));

    // Missing, wrong-sized and missing dark files.
    struct { int n; const char *why; } failures[] = {{9, "missing"}, {4, "wrong size"}, {2, "dark missing"}};
    // 23 pixels fit neither the full frame of 24 nor the cropped 9.
    write(DefectLightRawPath(src.prefix, 4), ramp(W * H - 1, 0));
    for (const auto &f : failures)
        EXPECT_EQ(LoadDefectFrame(light.data(), dark.data(), W, H, m, src, f.n), 1) << f.why;
}

TEST_F(DefectFramesTest, Containers) {
    const int W = 5, H = 3;
    DefectFrameSource src;
    src.prefix = prefix();
    src.tftCount = 2;
    src.tftIndex = 1;
    src.tftMask = 0x3;
    writeContainer(1, W, H, 2, 0x3, u"defect frames", 2);
    std::vector<uint16_t> light(W * H, 1), dark(W * H, 1);
    ASSERT_EQ(LoadDefectFrame(light.data(), dark.data(), W, H, {}, src, 1), 0);
    EXPECT_EQ(light[0], 100 + W * H);
    EXPECT_EQ(dark[W * H - 1], 5000 + 2 * W * H - 1);

    // Each row departs from the accepted container in one property, so a refusal can be pinned to
    // that check. In the last row a block holds 15 pixels, while sub-image 1 needs elements 15 to
    // 29.
    struct { int n; int w, h, tfts; uint32_t mask; const char16_t *type; int blocks; const char *why; } bad[] = {
        {2, W, H, 2, 0x3, u"defect frames", 1, "one block"},
        {3, W, H, 2, 0x1, u"defect frames", 2, "another TFT mask"},
        {4, W, H, 2, 0x3, u"gain frames", 2, "another type"},
        {5, W + 1, H, 2, 0x3, u"defect frames", 2, "another size"},
        {6, W, H, 1, 0x3, u"defect frames", 2, "blocks without the second sub-image"},
    };
    for (const auto &b : bad) {
        writeContainer(b.n, b.w, b.h, b.tfts, b.mask, b.type, b.blocks);
        // The ramps start at 100, so a 1 that survives cannot have come from the file.
        std::fill(light.begin(), light.end(), 1);
        EXPECT_EQ(LoadDefectFrame(light.data(), dark.data(), W, H, {}, src, b.n), -180) << b.why;
        EXPECT_EQ(light, std::vector<uint16_t>(W * H, 1)) << b.why << ": nothing copied";
    }
    // A missing container gives -180, the code of a refused one, whereas a missing raw file gives
    // 1.
    EXPECT_EQ(LoadDefectFrame(light.data(), dark.data(), W, H, {}, src, 42), -180) << "missing file";
}

// Stored scrambled or cut short: the frames come from the container's own load, or not at all.
TEST_F(DefectFramesTest, ScrambledAndTruncatedContainers) {
    const int W = 5, H = 3;
    DefectFrameSource src;
    src.prefix = prefix();
    src.tftCount = 2;
    src.tftIndex = 1;
    src.tftMask = 0x3;
    const auto lightIn = ramp(std::size_t(W * H * 2), 100), darkIn = ramp(std::size_t(W * H * 2), 5000);
    // The third block is one the loader has no frame to fill from, which lets the truncation below
    // leave both light and dark intact.
    const void *blocks[3] = {lightIn.data(), darkIn.data(), lightIn.data()};
    fpd::CCommonTemplateFile file{fpd::WString(u"defect frames")};
    ASSERT_EQ(file.SetBlocks(W, H, blocks, 3, uint32_t(lightIn.size() * 2)), 0);
    file.SetTftWord(0x3);
    file.SetU16(fpd::CFpdFileBase::kOffScrambled, 1);
    const std::string scrambled = dir_.string() + "/1.dff";
    ASSERT_EQ(file.SaveToFile(scrambled, false), 0);
    std::vector<uint16_t> light(W * H, 1), dark(W * H, 1);
    ASSERT_EQ(LoadDefectFrame(light.data(), dark.data(), W, H, {}, src, 1), 0);
    // Compared with the unscrambled input over the whole second sub-image, so the load has to undo
    // the scrambling for every pixel.
    EXPECT_EQ(light, std::vector<uint16_t>(lightIn.begin() + W * H, lightIn.end()));
    EXPECT_EQ(dark, std::vector<uint16_t>(darkIn.begin() + W * H, darkIn.end()));

    // The third block cut short: the file is refused although the two frames are whole.
    file.SetU16(fpd::CFpdFileBase::kOffScrambled, 0);
    const std::string plain = dir_.string() + "/2.dff";
    ASSERT_EQ(file.SaveToFile(plain, false), 0);
    fs::resize_file(plain, fs::file_size(plain) - 1);
    std::fill(light.begin(), light.end(), 1);
    EXPECT_EQ(LoadDefectFrame(light.data(), dark.data(), W, H, {}, src, 2), -180);
    EXPECT_EQ(light, std::vector<uint16_t>(W * H, 1));
}

TEST_F(DefectFramesTest, WriteRawFrame) {
    const auto px = ramp(10, 3);
    const fpd::WString path = fpd::NarrowToWide((dir_ / "out.raw").string());
    EXPECT_FALSE(WriteRawFrame(nullptr, 10, path));
    EXPECT_FALSE(WriteRawFrame(px.data(), 0, path));
    EXPECT_FALSE(WriteRawFrame(px.data(), 10, fpd::NarrowToWide((dir_ / "no" / "out.raw").string())));
    ASSERT_TRUE(WriteRawFrame(px.data(), 10, path));
    ASSERT_TRUE(WriteRawFrame(px.data(), 4, path)) << "truncates";
    // Four pixels make 8 bytes; leftovers of the first write would keep the file at 20.
    EXPECT_EQ(fs::file_size(dir_ / "out.raw"), 8u);
}

TEST(FillChamferCorners, TrianglesOfTheFillValue) {
    const int W = 10, H = 5;
    std::vector<uint16_t> img(W * H, 0);
    // Replace area rows 3..4, columns 2..5: row medians of {10,20,30,40} = 25 and of {11,21,31,41} = 26,
    // the median of both rounds up to 26.
    const uint16_t r3[] = {10, 20, 30, 40}, r4[] = {11, 21, 31, 41};
    for (int i = 0; i < 4; ++i) {
        img[3 * W + 2 + i] = r3[i];
        img[4 * W + 2 + i] = r4[i];
    }
    auto before = img;
    FillChamferCorners(W, 0, 2, 3, 5, 4, img.data());
    EXPECT_EQ(img, before) << "L = 0 does nothing";
    FillChamferCorners(W, 3, 2, 3, 5, 4, img.data());
    // With L = 3, row y gets 3 - y filled pixels at either side, so the triangles shrink from
    // three pixels to one.
    const int filled[3][10] = {{1, 1, 1, 0, 0, 0, 0, 1, 1, 1}, {1, 1, 0, 0, 0, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < W; ++x) EXPECT_EQ(img[y * W + x], filled[y][x] ? 26 : 0) << x << "," << y;
    // From row 3 down nothing may change, including the area the fill value was taken from.
    EXPECT_TRUE(std::equal(img.begin() + 3 * W, img.end(), before.begin() + 3 * W));
}
