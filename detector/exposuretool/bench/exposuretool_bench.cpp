// The two loops the exposure-control tool runs over every image, on a 3072 x 8704 16-bit image:
// the window-level bitmap build beside OpenCV's convertTo with scale and offset, and the image
// check beside cv::inRange plus countNonZero.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "exposuretool/Factors.h"
#include "exposuretool/ImageBuffer.h"

namespace {

// Times each of the tool's two loops beside an OpenCV counterpart on one shared synthetic image.
// The image and the working objects are set up before the timed loops, so those measure the pixel
// work. Throughput counts the 16-bit input only, two bytes per pixel.
constexpr int kWidth = 3072, kHeight = 8704;
constexpr float kWindow = 200.f, kLevel = 5000.f;
constexpr int kMinGray = 450, kMaxGray = 49999;

// A flat field around the level with a few hundred pixels out of range.
const std::vector<uint16_t> &Image() {
    // Built on the first call and then shared; the fixed seed repeats the same grays from run to
    // run.
    static const std::vector<uint16_t> pixels = [] {
        std::vector<uint16_t> p(size_t(kWidth) * kHeight);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gray(4700, 5300);
        for (uint16_t &v : p) v = uint16_t(gray(random));
        // The step is odd, so even and odd indices alternate: 268 pixels change, half to 10 (below
        // kMinGray) and half to 60000 (above kMaxGray).
        for (size_t i = 0; i < p.size(); i += 99991) p[i] = i % 2 ? 60000 : 10;
        return p;
    }();
    return pixels;
}

void BM_WindowLevelBitmap(benchmark::State &state) {
    const auto &pixels = Image();
    exposuretool::CWLLUT table(65535, kWindow, kLevel);
    exposuretool::Bitmap8 bitmap;
    bitmap.Create(kWidth, kHeight, exposuretool::RowPadding(kWidth));
    for (auto _ : state) {
        bitmap.Fill(pixels.data(), kWidth, kHeight, table);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 2);
}

void BM_CvConvertTo(benchmark::State &state) {
    const auto &pixels = Image();
    const cv::Mat src(kHeight, kWidth, CV_16UC1, const_cast<uint16_t *>(pixels.data()));
    cv::Mat dst(kHeight, kWidth, CV_8UC1);
    // Maps the window 4900..5100 onto 0..255: scale 1.275, offset -6247.5, so gray 5000 gives
    // 127.5. Grays outside saturate, 4700 to 0 and 5300 to 255.
    const double scale = 255.0 / kWindow, offset = -(kLevel - kWindow / 2) * scale;
    for (auto _ : state) {
        src.convertTo(dst, CV_8U, scale, offset);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 2);
}

void BM_ImageCheck(benchmark::State &state) {
    const auto &pixels = Image();
    exposuretool::ImageCheckSettings settings;
    settings.minGray = kMinGray;
    settings.maxGray = kMaxGray;
    // One percent tolerates about 267,386 bad pixels, far above the 268 present. The margins stay
    // 0, so the checked area is the full image, as for cv::inRange.
    settings.badPointPercent = 1;
    for (auto _ : state) {
        const auto result = exposuretool::CheckImage(pixels.data(), kWidth, kHeight, settings);
        benchmark::DoNotOptimize(result.badCount);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 2);
}

void BM_CvInRangeCount(benchmark::State &state) {
    const auto &pixels = Image();
    // The Mat wraps the shared pixels without copying; the cast is acceptable because inRange only
    // reads its source.
    const cv::Mat src(kHeight, kWidth, CV_16UC1, const_cast<uint16_t *>(pixels.data()));
    cv::Mat mask;
    for (auto _ : state) {
        cv::inRange(src, cv::Scalar(kMinGray), cv::Scalar(kMaxGray), mask);
        // Both bounds are inclusive and the mask is nonzero inside them, so subtracting from the
        // total leaves the 268 outliers.
        const int bad = int(src.total()) - cv::countNonZero(mask);
        benchmark::DoNotOptimize(bad);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 2);
}

}  // namespace

BENCHMARK(BM_WindowLevelBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvConvertTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvInRangeCount)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
