// The generators' templates against values computed independently by
// testdata/reference_generators.py.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <vector>

#include "TemplateRig.h"
#include "portable/GainGeneration.h"

using namespace fpd::portable;

namespace {

// One frame is 192 pixels, or 384 bytes; both data files are plain runs of such frames.
constexpr uint32_t kW = 16, kH = 12, kPixels = kW * kH;

// Joins the low byte and the high byte by hand, so the result does not depend on the byte order of
// the machine. A file that cannot be opened gives an empty vector, which the size checks in the
// test catch.
std::vector<uint16_t> ReadFrames(const std::string &name) {
    std::ifstream in(std::string(QUILLON_TEST_SOURCE_DIR) + "/detector/calibration/testdata/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> v(bytes.size() / 2);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint16_t>(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    return v;
}

// The index is not checked here; the caller must have confirmed that the data holds at least index
// + 1 frames.
std::vector<uint16_t> Frame(const std::vector<uint16_t> &all, uint32_t index) {
    return std::vector<uint16_t>(all.begin() + index * kPixels, all.begin() + (index + 1) * kPixels);
}

int32_t Prepare(TemplateRig &rig, TemplateGeneration &g, int32_t routine, int32_t groups, int32_t images,
                int32_t gainType) {
    static std::deque<GenerationParams> kept;  // the generator borrows the request
    GenerationParams r;
    r.template_routine = routine;
    r.image_count_of_group = images;
    r.group_count_of_data = groups;
    r.gain_type = gainType;
    kept.push_back(r);
    return g.Prepare(rig.fpd, rig.mode, rig.ini, kept.back(), rig.cache);
}

// Takes the frame by value because PushImage receives writable pixels and may correct them in
// place; the shared inputs must stay as they were read.
void Push(TemplateGeneration &g, std::vector<uint16_t> frame) {
    PortableImageInfo info;
    ASSERT_EQ(g.PushImage(frame.data(), kPixels * 2, nullptr, info, nullptr), 0);
}

// The caller owns the file object, so it can go on to read targets and header fields after the
// pixels are copied out. A failed load returns an empty vector, which then fails the comparison.
std::vector<uint16_t> Block(const std::string &path, uint32_t kind, DataFileWithHeaderBySdkTemplate &f) {
    if (!f.Create(kind) || !f.Load(path)) return {};
    const uint16_t *p = reinterpret_cast<const uint16_t *>(f.GetBlockData(0));
    return std::vector<uint16_t>(p, p + f.GetBlockLength(0) / 2);
}

std::string PathOf(const TemplateRig &rig, int32_t kind) {
    std::string path;
    TemplateDescriptor d(&path, kind, 0, 0);
    d.final = 1;
    if (kind == 1)
        TemplatePathOfOffset().Compose(d, rig.fpd, rig.mode);
    else
        TemplatePathOfGain().Compose(d, rig.fpd, rig.mode);
    return path;
}

}  // namespace

// The eleven input frames are used in order: 0 to 3 for the offset, 4 to 7 for the gain, 8 and 9
// for the shading, and 10 as the factory template. The expected frames are the offset, two gain
// groups and the shading.
TEST(GeneratorsReference, OffsetGainAndShadingMatchTheIndependentComputation) {
    const std::vector<uint16_t> inputs = ReadFrames("generators_inputs.u16");
    const std::vector<uint16_t> expected = ReadFrames("generators_expected.u16");
    ASSERT_EQ(inputs.size(), 11u * kPixels);
    ASSERT_EQ(expected.size(), 4u * kPixels);
    uint32_t target0 = 0, target1 = 0, shadingTarget = 0, ratio = 0;
    std::ifstream(std::string(QUILLON_TEST_SOURCE_DIR) + "/detector/calibration/testdata/generators_expected.txt") >>
        target0 >> target1 >> shadingTarget >> ratio;
    TemplateRig rig(kW, kH);

    TemplateGenerationOfOffset offset;
    ASSERT_EQ(Prepare(rig, offset, 1, 1, 4, 0), 0);
    for (uint32_t k = 0; k < 4; ++k) Push(offset, Frame(inputs, k));
    ASSERT_EQ(offset.Generate(1), 0);
    DataFileWithHeaderBySdkTemplate offsetFile;
    EXPECT_EQ(Block(PathOf(rig, 1), kFileOffset, offsetFile), Frame(expected, 0));

    TemplateGenerationOfGain gain;
    ASSERT_EQ(Prepare(rig, gain, 2, 2, 2, 0), 0);
    for (uint32_t k = 0; k < 4; ++k) {
        Push(gain, Frame(inputs, 4 + k));
        // Assigns the frame just pushed to its group and its place in it: k = 3 becomes image 1 of
        // group 1.
        ASSERT_EQ(gain.SelectLastImage(k / 2, k % 2), 0);
    }
    ASSERT_EQ(gain.Generate(2), 0);
    DataFileWithHeaderBySdkTemplate gainFile;
    // Both groups are stored one after the other in a single block, each with its own target.
    std::vector<uint16_t> both = Frame(expected, 1);
    const std::vector<uint16_t> second = Frame(expected, 2);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(Block(PathOf(rig, 2), kFileGain, gainFile), both);
    EXPECT_EQ(gainFile.GetTarget(1, 0), target0);
    EXPECT_EQ(gainFile.GetTarget(1, 1), target1);

    TemplateRig::Content factory;
    factory.pixels = Frame(inputs, 10);
    factory.targets = {1100};
    ASSERT_TRUE(rig.Write(16, 0, factory));
    TemplateGenerationOfGain shading;
    ASSERT_EQ(Prepare(rig, shading, 2, 1, 2, 2), 0);
    for (uint32_t k = 0; k < 2; ++k) {
        Push(shading, Frame(inputs, 8 + k));
        ASSERT_EQ(shading.SelectLastImage(0, k), 0);
    }
    // This writes to the same gain path as the two-group template, so that file had to be checked
    // before this point.
    ASSERT_EQ(shading.Generate(2), 0);
    DataFileWithHeaderBySdkTemplate shadingFile;
    EXPECT_EQ(Block(PathOf(rig, 2), kFileGain, shadingFile), Frame(expected, 3));
    EXPECT_EQ(shadingFile.GetTarget(1, 0), shadingTarget);
    EXPECT_EQ(shadingFile.GetDword(3), ratio);
}
