/*
 * Denoises a row by splitting it twice into a smooth half and a detail half, shrinking the details
 * and putting the row together again. The filters are derived from one low-pass table at compile
 * time. A Denoiser is sized once for its row length and reuses its buffers for each run, so one
 * instance must not serve two threads at once. Below the minimum length it allocates nothing and
 * run leaves the signal as it is.
 */
#include "Wavelet.h"

#include <algorithm>
#include <cmath>

namespace brix::wavelet {

namespace {

// Daubechies wavelet with four vanishing moments, analysis low-pass filter.
constexpr double kDecLo[kTaps] = {
    -0.010597401784997278, 0.032883011666982945, 0.030841381835986965, -0.18703481171888114,
    -0.02798376941698385,  0.6308807679295904,   0.7148465705525415,   0.23037781330885523,
};

struct Filters {
    double decLo[kTaps];
    double decHi[kTaps];
    double recLo[kTaps];
    double recHi[kTaps];
    constexpr Filters() : decLo(), decHi(), recLo(), recHi()
    {
        for (int j = 0; j < kTaps; ++j) {
            decLo[j] = kDecLo[j];
            const double mirrored = kDecLo[kTaps - 1 - j];
            // Reversing the low-pass and flipping every second sign gives the matching high-pass;
            // the synthesis pair is the analysis pair reversed.
            decHi[j] = (j % 2 == 0) ? -mirrored : mirrored;
        }
        for (int j = 0; j < kTaps; ++j) {
            recLo[j] = decLo[kTaps - 1 - j];
            recHi[j] = decHi[kTaps - 1 - j];
        }
    }
};

constexpr Filters kFilters;

// Symmetric (half-sample) extension: x[-1] = x[0], x[n] = x[n-1].
inline int reflect(int k, int n)
{
    const int period = 2 * n;
    k %= period;
    if (k < 0)
        k += period;
    // For n = 5, k = -1 wraps to 9 and gives 0, and k = 5 gives 4.
    return k < n ? k : period - 1 - k;
}

} // namespace

void decompose(const double* x, int n, double* a, double* d)
{
    const int m = stepLength(n);
    for (int o = 0; o < m; ++o) {
        const int i = 2 * o + 1;
        double sa = 0.0;
        double sd = 0.0;
        // Away from the ends all eight taps fall inside x and need no reflection. The output
        // buffers must not overlap x, which later steps still read.
        if (i - (kTaps - 1) >= 0 && i < n) {
            const double* p = x + i;
            for (int j = 0; j < kTaps; ++j) {
                sa += kFilters.decLo[j] * p[-j];
                sd += kFilters.decHi[j] * p[-j];
            }
        } else {
            for (int j = 0; j < kTaps; ++j) {
                const double v = x[reflect(i - j, n)];
                sa += kFilters.decLo[j] * v;
                sd += kFilters.decHi[j] * v;
            }
        }
        a[o] = sa;
        d[o] = sd;
    }
}

void reconstruct(const double* a, const double* d, int m, double* out)
{
    constexpr int half = kTaps / 2;
    // Starting at 3 keeps i - j from going negative; m - 3 steps of two samples make 2m - 6, so m
    // = 17 gives 28.
    for (int i = half - 1, o = 0; i < m; ++i, o += 2) {
        double even = 0.0;
        double odd = 0.0;
        for (int j = 0; j < half; ++j) {
            even += kFilters.recLo[2 * j] * a[i - j];
            odd += kFilters.recLo[2 * j + 1] * a[i - j];
        }
        double evenHi = 0.0;
        double oddHi = 0.0;
        for (int j = 0; j < half; ++j) {
            evenHi += kFilters.recHi[2 * j] * d[i - j];
            oddHi += kFilters.recHi[2 * j + 1] * d[i - j];
        }
        out[o] = even + evenHi;
        out[o + 1] = odd + oddHi;
    }
}

double medianAbs(const double* values, int count, std::vector<double>& scratch)
{
    if (count <= 0)
        return 0.0;
    scratch.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        scratch[i] = std::fabs(values[i]);
    const auto mid = scratch.begin() + count / 2;
    std::nth_element(scratch.begin(), mid, scratch.end());
    const double upper = *mid;
    if (count % 2 == 1)
        return upper;
    // nth_element leaves the smaller values before mid, so their maximum is the lower middle one:
    // 3, 1, 4, 2 gives (2 + 3) / 2 = 2.5.
    const double lower = *std::max_element(scratch.begin(), mid);
    return (lower + upper) / 2.0;
}

void softThreshold(double* values, int count, double t)
{
    for (int i = 0; i < count; ++i) {
        const double c = values[i];
        const double mag = std::fabs(c);
        if (mag < t)
            values[i] = 0.0;
        else
            values[i] = c < 0 ? c + t : c - t;
    }
}

Denoiser::Denoiser(int samples)
    : n_(samples), n1_(stepLength(samples)), n2_(stepLength(stepLength(samples)))
{
    if (!usable())
        return;
    // With 28 samples n1_ is 17 and n2_ is 12, whose synthesis yields 18 values, one more than
    // n1_.
    a1_.resize(n1_ + 1); // level-2 synthesis may give one extra sample
    d1_.resize(n1_);
    a2_.resize(n2_);
    d2_.resize(n2_);
    rec_.resize(static_cast<size_t>(2 * n1_));
}

void Denoiser::run(double* signal)
{
    if (!usable())
        return;
    decompose(signal, n_, a1_.data(), d1_.data());
    decompose(a1_.data(), n1_, a2_.data(), d2_.data());

    // VisuShrink: universal threshold over all detail coefficients, noise per level.
    const double universal = std::sqrt(2.0 * std::log(static_cast<double>(n1_ + n2_)));
    softThreshold(d2_.data(), n2_, medianAbs(d2_.data(), n2_, scratch_) / 0.6745 * universal);
    softThreshold(d1_.data(), n1_, medianAbs(d1_.data(), n1_, scratch_) / 0.6745 * universal);

    // Level 2 gives n1 or n1 + 1 samples; the extra one is dropped.
    reconstruct(a2_.data(), d2_.data(), n2_, a1_.data());
    reconstruct(a1_.data(), d1_.data(), n1_, rec_.data());
    // An odd n_ rebuilds one sample too many: 29 samples give 18 coefficients and 30 values, of
    // which 29 are copied.
    std::copy(rec_.begin(), rec_.begin() + n_, signal);
}

} // namespace brix::wavelet
