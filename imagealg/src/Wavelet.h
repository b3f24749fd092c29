// Decimated Daubechies-4 wavelet transform (two levels, symmetric extension)
// with VisuShrink soft-threshold denoising of one signal.
#pragma once

#include <vector>

namespace brix::wavelet {

constexpr int kTaps = 8;
constexpr int kLevels = 2;
// Two levels of an 8-tap filter need at least this many samples.
constexpr int kMinSamples = 28;

// Length of the coefficients of one decomposition step of n samples.
constexpr int stepLength(int n) { return (n + kTaps - 1) / 2; }

// One analysis step: approximation a and detail d, stepLength(n) values each.
void decompose(const double* x, int n, double* a, double* d);
// One synthesis step from m approximation and m detail values: 2m - 6 samples.
void reconstruct(const double* a, const double* d, int m, double* out);

// Median of |values| (mean of the two middle values for an even count).
double medianAbs(const double* values, int count, std::vector<double>& scratch);

// Soft threshold in place: |c| < t gives 0, others move toward 0 by t.
void softThreshold(double* values, int count, double t);

// Denoiser for signals of a fixed length; one instance serves every row.
class Denoiser {
public:
    explicit Denoiser(int samples);
    bool usable() const { return n_ >= kMinSamples; }
    int samples() const { return n_; }
    // Denoises n samples in place (no-op when not usable()).
    void run(double* signal);

private:
    int n_;
    int n1_;
    int n2_;
    std::vector<double> a1_, d1_, a2_, d2_, rec_, scratch_;
};

} // namespace brix::wavelet
