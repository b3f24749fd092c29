// The kernels against outputs computed independently by testdata/reference_kernels.py.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "morvane/Kernels.h"
#include "morvane/Lanes.h"

using namespace morvane;

namespace {

constexpr int kN = 64 * 48;

template <class T> std::vector<T> load(int bits, const char *name) {
    const std::string path = std::string(QUILLON_TEST_SOURCE_DIR) + "/detector/calibration/testdata/kernels_" +
                             std::to_string(bits) + "_" + name + ".u16";
    std::ifstream in(path, std::ios::binary);
    std::vector<T> v;
    if (!in) {
        ADD_FAILURE() << "missing " << path;
        return v;
    }
    in.seekg(0, std::ios::end);
    v.resize(std::size_t(in.tellg()) / sizeof(T));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(v.data()), std::streamsize(v.size() * sizeof(T)));
    return v;
}

TEST(KernelsReference, MatchBitForBit) {
    struct Depth { int bits; uint16_t levels[3]; };
    const Depth depths[] = {{16, {3000, 9000, 30000}}, {14, {2000, 6000, 12000}}};
    const uint16_t base = 100, level = 3000;
    LanePool pool;
    for (const auto &d : depths) {
        const uint8_t bits = uint8_t(d.bits);
        const auto raw = load<uint16_t>(d.bits, "raw");
        const auto off = load<uint16_t>(d.bits, "offset");
        const auto second = load<int16_t>(d.bits, "second");
        const auto gain = load<uint16_t>(d.bits, "gain");
        const auto templates = load<uint16_t>(d.bits, "templates");
        ASSERT_EQ(raw.size(), std::size_t(kN));
        ASSERT_EQ(templates.size(), std::size_t(3 * kN));
        for (int lanes : {1, 5}) {
            const std::string at = std::to_string(d.bits) + " bits, " + std::to_string(lanes) + " lanes: ";
            std::vector<uint16_t> out(kN);
            SubtractOffsetParallel(false, lanes, out.data(), raw.data(), off.data(), nullptr, bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_offset")) << at << "offset";
            SubtractOffsetParallel(false, lanes, out.data(), raw.data(), off.data(), second.data(), bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_offset_second")) << at << "offset with second";
            ApplyGainParallel(false, lanes, out.data(), raw.data(), gain.data(), level, bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_gain")) << at << "gain";
            out = raw;
            ApplyOffsetGainParallel(false, lanes, out.data(), off.data(), gain.data(), level, bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_offset_gain")) << at << "offset and gain";
            for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
                out = raw;
                ApplyMultiPointGainParallel(false, lanes, out.data(), 3, templates.data(), d.levels, bits, base, kN,
                                            kN, mode, &pool);
                EXPECT_EQ(out, load<uint16_t>(d.bits, mode ? "out_multi1" : "out_multi0")) << at << "multi mode " << int(mode);
            }
        }
    }
}

}  // namespace
