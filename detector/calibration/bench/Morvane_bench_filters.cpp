// The image filters and cluster correctors on a 3072 x 3072 frame, each beside memcpy of the
// same frame and beside a plain reference built from library calls (OpenCV's box filter for
// the guided filter, one batched FFTW plan for the line notch). Counter alloc_bytes_per_iter:
// operator new bytes inside the timed loop per iteration.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "morvane/ClusterDefect.h"
#include "morvane/ClusterDefectCorrector.h"
#include "morvane/GridLineFilter.h"
#include "morvane/OdmlFilter.h"

extern std::atomic<uint64_t> g_allocated;

using namespace morvane;

namespace {

constexpr int kSide = 3072;

// A radiograph-like frame: smooth anatomy, noise, a grid at 0.3 cycles per sample along the
// rows, horizontal line segments and a row pattern.
struct Frame {
    std::vector<uint16_t> image, out;
    Frame() : image(std::size_t(kSide) * kSide), out(image.size()) {
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, 12);
        std::vector<double> rowOffset(kSide);
        for (double &o : rowOffset) o = noise(rng) * 0.4;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                double v = 6000 + 2500 * std::sin(x * 0.002) * std::cos(y * 0.0015) + noise(rng);
                v += 80 * std::sin(2 * M_PI * 0.3 * x) + rowOffset[std::size_t(y)];
                if (y % 397 == 11 && x > 500 && x < 2500) v += 60;
                image[std::size_t(y) * kSide + std::size_t(x)] = uint16_t(std::lround(v));
            }
    }
};

Frame &frame() {
    static Frame f;
    return f;
}

template <class Body> void measure(benchmark::State &state, Body body) {
    Frame &f = frame();
    body(f);  // warm-up
    const uint64_t before = g_allocated.load();
    for (auto _ : state) {
        body(f);
        benchmark::ClobberMemory();
    }
    const double bytes = double(f.image.size()) * 4;
    state.counters["alloc_bytes_per_iter"] = double(g_allocated.load() - before) / double(state.iterations());
    state.counters["bandwidth"] = benchmark::Counter(bytes * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FilterMemcpy(benchmark::State &s) {
    measure(s, [](Frame &f) { std::memcpy(f.out.data(), f.image.data(), f.image.size() * 2); });
}

// Argument: 0 both groups, 1 the line group, 2 the row group.
void BM_Odml(benchmark::State &s) {
    OdmlParameters p;
    p.EnableP = s.range(0) != 2;
    p.EnableW = s.range(0) != 1;
    p.IsFirstP = 1;
    static OdmlFilter filter;
    if (filter.SetUp(kSide, kSide, p) != 0) s.SkipWithError("set-up failed");
    measure(s, [](Frame &f) {
        std::memcpy(f.out.data(), f.image.data(), f.image.size() * 2);
        filter.Apply(f.out.data(), false);
    });
}

// A plain self-guided filter (vertical window of 33 rows, as the row group's detail pass) from
// box filters, on as many threads as OpenCV is given (argument).
void BM_GuidedBoxFilter(benchmark::State &s) {
    cv::setNumThreads(int(s.range(0)));
    cv::Mat in(kSide, kSide, CV_16U, frame().image.data()), I, meanI, meanII, a, b, meanA, meanB, q;
    const cv::Size window(1, 33);
    const double eps = 4000;
    measure(s, [&](Frame &) {
        in.convertTo(I, CV_32F);
        cv::boxFilter(I, meanI, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::boxFilter(I.mul(I), meanII, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        const cv::Mat var = meanII - meanI.mul(meanI);
        a = var / (var + eps);
        b = meanI - a.mul(meanI);
        cv::boxFilter(a, meanA, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::boxFilter(b, meanB, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        q = I - (meanA.mul(I) + meanB);
    });
    cv::setNumThreads(-1);
}

// Argument: the mode.
void BM_GridFilter(benchmark::State &s) {
    GridFilterParams p;
    p.mode = int8_t(s.range(0));
    p.redetect = 1;
    static GridLineFilter filter;
    if (filter.SetUp(GridLineFilter::GeometryFor(kSide, kSide), p) != 0) {
        s.SkipWithError("set-up failed");
        return;
    }
    measure(s, [](Frame &f) {
        std::memcpy(f.out.data(), f.image.data(), f.image.size() * 2);
        filter.Apply(f.out.data());
    });
}

// Every row through one batched FFTW plan, the same Gaussian notch at 0.3, and back.
void BM_GridBatchedReference(benchmark::State &s) {
    const int n = kSide, bins = n / 2 + 1;
    float *re = fftwf_alloc_real(std::size_t(n) * n);
    fftwf_complex *sp = fftwf_alloc_complex(std::size_t(bins) * n);
    fftwf_plan forward = fftwf_plan_many_dft_r2c(1, &n, n, re, nullptr, 1, n, sp, nullptr, 1, bins, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_many_dft_c2r(1, &n, n, sp, nullptr, 1, bins, re, nullptr, 1, n, FFTW_ESTIMATE);
    std::vector<float> w(static_cast<std::size_t>(bins));
    for (int i = 0; i < bins; ++i) w[std::size_t(i)] = float(1 - std::exp(-std::pow(i / double(n) - 0.3, 2) / 0.00125));
    measure(s, [&](Frame &f) {
        for (std::size_t i = 0; i < f.image.size(); ++i) re[i] = f.image[i];
        fftwf_execute(forward);
        for (int r = 0; r < n; ++r)
            for (int i = 0; i < bins; ++i) {
                sp[std::size_t(r) * bins + std::size_t(i)][0] *= w[std::size_t(i)];
                sp[std::size_t(r) * bins + std::size_t(i)][1] *= w[std::size_t(i)];
            }
        fftwf_execute(inverse);
        for (std::size_t i = 0; i < f.image.size(); ++i) f.out[i] = GridLineFilter::RoundSample(re[i] / float(n));
    });
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(re);
    fftwf_free(sp);
}

// A defect map with the given share of defective pixels, in clusters of every class: single
// pixels and pairs, 3 x 3 blocks, and 1 x 60 lines.
std::vector<uint8_t> ClusterMap(double share) {
    std::vector<uint8_t> map(std::size_t(kSide) * kSide, 0);
    std::mt19937 rng(9);
    const std::size_t target = std::size_t(share * double(map.size()));
    std::size_t marked = 0;
    for (int kind = 0; marked < target; kind = (kind + 1) % 3) {
        const int x = 40 + int(rng() % (kSide - 140)), y = 40 + int(rng() % (kSide - 80));
        const int w = kind == 0 ? 2 : kind == 1 ? 3 : 60, h = kind == 1 ? 3 : 1;
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) {
                uint8_t &m = map[std::size_t(r) * kSide + std::size_t(c)];
                if (!m) ++marked;
                m = 255;
            }
    }
    return map;
}

// Arguments: 0 for 0.1 %, 1 for 1 % defects.
void BM_ClusterDefect(benchmark::State &s) {
    const std::vector<uint8_t> map = ClusterMap(s.range(0) ? 0.01 : 0.001);
    CClusterDefect corrector;
    if (!corrector.Init(map.data(), kSide, kSide, 0, -1, -1)) s.SkipWithError("init failed");
    measure(s, [&](Frame &f) {
        std::memcpy(f.out.data(), f.image.data(), f.image.size() * 2);
        corrector.Correct(f.out.data(), -1, -1);
    });
}
void BM_ClusterDefectCorrector(benchmark::State &s) {
    const std::vector<uint8_t> map = ClusterMap(s.range(0) ? 0.01 : 0.001);
    ClusterDefectCorrector corrector;
    if (!corrector.Init(kSide, kSide) || corrector.LoadDefectMap(map.data(), kSide, kSide) != 0)
        s.SkipWithError("init failed");
    measure(s, [&](Frame &f) {
        std::memcpy(f.out.data(), f.image.data(), f.image.size() * 2);
        corrector.Correct(f.out.data(), 3, 10);
    });
}

}  // namespace

BENCHMARK(BM_FilterMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Odml)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuidedBoxFilter)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridFilter)->Arg(2)->Arg(0)->Arg(9)->Arg(13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridBatchedReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterDefect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterDefectCorrector)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
