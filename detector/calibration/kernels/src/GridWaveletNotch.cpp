/*
 * Removes a periodic line pattern from a rectangular region of a 16-bit image by damping its
 * frequency in a wavelet detail signal, never in the samples directly. Setup picks buffers and
 * transform plans by mode, and must succeed before a notch runs on a detected pattern. Each notch
 * then extracts the detail, scales its spectrum by a weight table, transforms back and adds the
 * change in detail to the saved samples. Both notches work in the object's own buffers, so one
 * object can't filter two images at the same time.
 */
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "morvane/GridLineFilter.h"

namespace morvane {

std::mutex &FftwPlannerMutex();

// All four plans are bound to these two arrays, so data must be copied into real before a forward
// transform and read from it after an inverse one. The null defaults let release run after a setup
// that stopped halfway.
struct GridLineFilter::DoublePlans {
    double *real = nullptr;
    fftw_complex *spectrum = nullptr;
    fftw_plan rowForward = nullptr, rowInverse = nullptr, columnForward = nullptr, columnInverse = nullptr;
};

int GridLineFilter::SetUpWavelets() {
    const int mode = params_.mode;
    const bool twoD = mode >= 8 && mode <= 11, oneD = mode >= 12 && mode <= 19;
    // Other modes need no wavelets: this counts as success and leaves waveletPlans_ as it was.
    if (!twoD && !oneD) return 0;
    const GridFilterGeometry &g = geometry_;
    const int wr = g.regionWidth, hr = g.regionHeight;
    // Lengths of the column and row transforms: the region height for the two-dimensional
    // notch, the region sides rounded down to even for the one-dimensional one.
    const int columnLength = twoD ? hr : hr & ~1, rowLength = oneD ? wr & ~1 : 0;
    const int longest = std::max(columnLength, rowLength);
    try {
        waveletPlans_ = new DoublePlans;
        detailWeights_.assign(std::size_t(longest), 1.0);
        if (twoD) {
            regionCopy_.assign(std::size_t(wr) * std::size_t(hr), 0.0);
            detailCopy_.assign(std::size_t(wr) * std::size_t(hr), 0.0);
            ReserveSymletScratch(symlet_, 0, hr, wr);
        } else {
            lineIn_.assign(std::size_t(longest), 0.0);
            lineDetail_.assign(std::size_t(longest), 0.0);
            ReserveSymletScratch(symlet_, longest, 0, 0);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    DoublePlans &p = *waveletPlans_;
    p.real = fftw_alloc_real(std::size_t(longest));
    // A real transform of n samples gives n / 2 + 1 bins, so sizing for the longer side also
    // covers the shorter: sides 640 and 480 need 321 and 241.
    p.spectrum = fftw_alloc_complex(std::size_t(longest / 2 + 1));
    if (!p.real || !p.spectrum) return -1;
    // FFTW's planner isn't thread-safe, unlike fftw_execute, so creating and destroying plans
    // takes this lock while filtering doesn't.
    std::lock_guard<std::mutex> lock(FftwPlannerMutex());
    p.columnForward = fftw_plan_dft_r2c_1d(columnLength, p.real, p.spectrum, FFTW_ESTIMATE);
    p.columnInverse = fftw_plan_dft_c2r_1d(columnLength, p.spectrum, p.real, FFTW_ESTIMATE);
    if (!p.columnForward || !p.columnInverse) return -1;
    if (oneD) {
        p.rowForward = fftw_plan_dft_r2c_1d(rowLength, p.real, p.spectrum, FFTW_ESTIMATE);
        p.rowInverse = fftw_plan_dft_c2r_1d(rowLength, p.spectrum, p.real, FFTW_ESTIMATE);
        if (!p.rowForward || !p.rowInverse) return -1;
    }
    return 0;
}

void GridLineFilter::ReleaseWavelets() {
    if (waveletPlans_) {
        DoublePlans &p = *waveletPlans_;
        {
            std::lock_guard<std::mutex> lock(FftwPlannerMutex());
            // Plans go before the arrays they point to.
            for (fftw_plan *plan : {&p.rowForward, &p.rowInverse, &p.columnForward, &p.columnInverse})
                if (*plan) {
                    fftw_destroy_plan(*plan);
                    *plan = nullptr;
                }
        }
        if (p.spectrum) fftw_free(p.spectrum);
        if (p.real) fftw_free(p.real);
        delete waveletPlans_;
        waveletPlans_ = nullptr;
    }
    // Swapping with an empty vector gives the memory back, which clear() wouldn't.
    for (auto *v : {&regionCopy_, &detailCopy_, &detailWeights_, &lineIn_, &lineDetail_}) std::vector<double>().swap(*v);
    symlet_ = SymletScratch{};
}

void GridLineFilter::WaveletNotch2D(uint16_t *image) {
    if (!detected_ || orientation_ != 2) return;  // only a pattern along the columns is filtered
    const GridFilterGeometry &g = geometry_;
    const int wr = g.regionWidth, hr = g.regionHeight, bins = hr / 2 + 1;
    // The copy keeps the original samples, since the image is overwritten column by column below.
    for (int y = 0; y < hr; ++y)
        for (int x = 0; x < wr; ++x)
            regionCopy_[std::size_t(y) * std::size_t(wr) + std::size_t(x)] =
                image[std::ptrdiff_t(g.y0 + y) * g.width + g.x0 + x];
    Sym5HorizontalDetail(regionCopy_.data(), hr, wr, detailCopy_.data(), symlet_);
    // Bin k carries k / Hr cycles per sample.
    for (int k = 0; k < bins; ++k) {
        double w = 1.0;
        for (int i = 0; i < 2; ++i)
            if (frequencies_[i] > 0) {
                const double d = double(k) / hr - frequencies_[i];
                // This equals d² / (d² + 0.02), and the factors of both frequencies multiply. With
                // hr = 200 and a frequency of 0.25, bin 50 has d = 0, the division gives infinity
                // and w becomes 0; bin 0 keeps 0.0625 / 0.0825, about 0.76.
                w /= 0.02 / (d * d) + 1;
            }
        detailWeights_[std::size_t(k)] = w;
    }
    DoublePlans &p = *waveletPlans_;
    for (int u = 0; u < wr; ++u) {
        for (int j = 0; j < hr; ++j) p.real[j] = detailCopy_[std::size_t(j) * std::size_t(wr) + std::size_t(u)];
        fftw_execute(p.columnForward);
        for (int k = 0; k < bins; ++k) {
            p.spectrum[k][0] *= detailWeights_[std::size_t(k)];
            p.spectrum[k][1] *= detailWeights_[std::size_t(k)];
        }
        fftw_execute(p.columnInverse);
        for (int j = 0; j < hr; ++j) {
            const std::size_t k = std::size_t(j) * std::size_t(wr) + std::size_t(u);
            // FFTW's inverse is unscaled, hence the division by hr.
            image[std::ptrdiff_t(g.y0 + j) * g.width + g.x0 + u] =
                RoundSample(regionCopy_[k] + p.real[j] / hr - detailCopy_[k]);
        }
    }
}

void GridLineFilter::WaveletNotch1D(uint16_t *image, bool gaussian) {
    if (!detected_ || (orientation_ != 1 && orientation_ != 2)) return;
    const GridFilterGeometry &g = geometry_;
    const bool rows = orientation_ == 1;
    // Both sides are rounded down to even as in setup, so M matches the plan length; an odd last
    // row or column stays unfiltered.
    const int M = rows ? g.regionWidth & ~1 : g.regionHeight & ~1;
    const int lines = rows ? g.regionHeight & ~1 : g.regionWidth & ~1;
    const std::ptrdiff_t step = rows ? 1 : g.width;
    const int h = M / 2;
    const double sigma = params_.filterWidth * 0.001, f0 = frequencies_[0];
    // Entry h + i is the notch for i * 0.5 / (h - 1); the lower half mirrors the upper, so bin
    // k < h is weighted for f0 - k * 0.5 / (h - 1): the notch lies at the detected frequency.
    for (int i = 0; i < h; ++i) {
        const double f = i * (0.5 / (h - 1)), d = f + f0 - 0.5;
        double w = 1.0;
        // At d = 0 both forms give 0. At |d| = sigma the Gaussian keeps about 0.63 and the other
        // 1/3, so the latter is wider for the same filterWidth.
        if (gaussian)
            w *= 1 - std::exp(-(d / sigma) * (d / sigma));
        else
            w /= 2 * sigma * sigma / (d * d) + 1;
        detailWeights_[std::size_t(h + i)] = w;
    }
    // With M = 202 and f0 = 0.25, h is 101 and the zero falls at i = 50, entry 151, which is
    // mirrored to bin 201 - 151 = 50.
    for (int k = 0; k < h; ++k) detailWeights_[std::size_t(k)] = detailWeights_[std::size_t(2 * h - 1 - k)];
    DoublePlans &p = *waveletPlans_;
    fftw_plan forward = rows ? p.rowForward : p.columnForward, inverse = rows ? p.rowInverse : p.columnInverse;
    for (int l = 0; l < lines; ++l) {
        uint16_t *first = rows ? image + std::ptrdiff_t(g.y0 + l) * g.width + g.x0
                               : image + std::ptrdiff_t(g.y0) * g.width + g.x0 + l;
        for (int j = 0; j < M; ++j) lineIn_[std::size_t(j)] = first[j * step];
        Sym20LineDetail(lineIn_.data(), M, lineDetail_.data(), symlet_);
        std::copy(lineDetail_.begin(), lineDetail_.begin() + M, p.real);
        fftw_execute(forward);
        // Bin h, the last one, takes the entry for i = 0, just past the mirrored half.
        for (int k = 0; k <= h; ++k) {
            p.spectrum[k][0] *= detailWeights_[std::size_t(std::min(k, M - 1))];
            p.spectrum[k][1] *= detailWeights_[std::size_t(std::min(k, M - 1))];
        }
        fftw_execute(inverse);
        for (int j = 0; j < M; ++j)
            first[j * step] = RoundSample(lineIn_[std::size_t(j)] + p.real[j] / M - lineDetail_[std::size_t(j)]);
    }
}

}  // namespace morvane
