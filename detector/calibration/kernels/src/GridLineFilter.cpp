/*
 * Removes periodic line patterns from a 16-bit image in place by finding their frequencies and
 * notching them out of each line's Fourier spectrum. SetUp must succeed before Apply does
 * anything; Apply then runs Detect, which compares averaged row and column spectra, and passes the
 * image to the filter its mode selects. Detection and filtering meet in orientation_ (1 along
 * rows, 2 along columns, 0 undecided), frequencies_ (cycles per sample, -1 for none) and
 * detected_. All transforms of an object go through one pair of buffers in plans_, so a single
 * object cannot serve two threads at once.
 */
#include "morvane/GridLineFilter.h"

#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace morvane {

// FFTW's planner is not thread-safe: every plan, of either precision, is made and destroyed
// under this lock.
std::mutex &FftwPlannerMutex() {
    // Built on the first call, and the language makes that construction thread-safe, so code
    // running before main may take the lock too.
    static std::mutex m;
    return m;
}

namespace {

std::mutex &PlannerMutex() { return FftwPlannerMutex(); }

enum class Family { Plain, Background, Wavelet2D, Wavelet1D };
// Chooses the filter that Apply runs; how the frequencies are found is a separate choice, made by
// the two detector tests below.
Family FilterOf(int mode) {
    if (mode == 2 || mode == 3 || mode == 6 || mode == 7) return Family::Plain;
    if (mode >= 8 && mode <= 11) return Family::Wavelet2D;
    if (mode >= 12 && mode <= 19) return Family::Wavelet1D;
    return Family::Background;  // 0, 1, 4, 5 and every mode outside 2 ... 19
}
bool RatioDetector(int mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 6 || mode == 11 || (mode >= 12 && mode <= 15); }
// Takes over wherever the ratio detector does not apply, so also for modes outside 0 ... 19. Mode
// 8 belongs to neither, since its frequencies are constants.
bool CandidateDetector(int mode) { return !RatioDetector(mode) && mode != 8; }
enum class Lines { Region, Area, Whole };
// Says which pixels feed the spectra: the region as given, the region cut to a central square when
// it exceeds the transform both ways, or the same rule on the whole image.
Lines LinesOf(int mode) {
    if (mode == 0 || mode == 1 || mode == 2 || mode == 3) return Lines::Region;
    if (mode >= 10 && mode <= 13) return Lines::Whole;
    return Lines::Area;
}
// Detectors that take the whole candidate set of defaults (the others set only three fields).
bool CandidateSet(int mode) { return CandidateDetector(mode) && !(mode >= 10 && mode <= 17); }

// Samples sit half a step inside the window, so it is symmetric and no end is zero: n = 4 gives
// about 0.15, 0.85, 0.85, 0.15. A length of 0 or less gives an empty vector.
std::vector<float> Hann(int n) {
    std::vector<float> w(std::size_t(std::max(n, 0)));
    for (int j = 0; j < n; ++j)
        w[std::size_t(j)] = n > 1 ? float(0.5 - 0.5 * std::cos(2.0 * M_PI * (j + 0.5) / n)) : 1.0f;
    return w;
}

template <typename T>
void Default(T &field, T value) {
    // Negative means unset; a zero is a real setting and stays.
    if (field < 0) field = value;
}

// target[k] += |s[k]| for k < K: the square root of re * re + im * im, each product and the
// sum rounded on their own, four bins per instruction (the square root is correctly rounded in
// either width, so the sums are the same as one bin at a time).
void AddMagnitudes(const fftwf_complex *s, int K, float *target) {
    int k = 0;
#if defined(__SSE2__)
    // fftwf_complex is two adjacent floats, so the spectrum can be read as one interleaved float
    // array.
    const float *v = &s[0][0];
    for (; k + 4 <= K; k += 4) {
        const __m128 a = _mm_loadu_ps(v + 2 * k), b = _mm_loadu_ps(v + 2 * k + 4);  // re0 im0 re1 im1, re2 ...
        const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
        _mm_storeu_ps(target + k, _mm_add_ps(_mm_loadu_ps(target + k), m));
    }
#endif
    // Takes the last K % 4 bins, or every bin when SSE2 is absent.
    for (; k < K; ++k) target[k] += std::sqrt(s[k][0] * s[k][0] + s[k][1] * s[k][1]);
}

// dst[c * dstStride + r] = src[r * srcStride + c] for rows r < rows and columns c < cols: whole
// 8 x 8 tiles through unpacking, the rest one value at a time.
void TransposeU16(const uint16_t *src, std::ptrdiff_t srcStride, int rows, int cols, uint16_t *dst,
                  std::ptrdiff_t dstStride) {
    // Rows already done by tiles; it stays 0 without SSE2, and the last loop then does the whole
    // block.
    int r0 = 0;
#if defined(__SSE2__)
    const int tileCols = cols / 8 * 8;
    for (; r0 + 8 <= rows; r0 += 8)
        for (int c0 = 0; c0 < tileCols; c0 += 8) {
            __m128i a[8];
            for (int i = 0; i < 8; ++i)
                a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + (r0 + i) * srcStride + c0));
            // Three rounds of interleaving: 16-bit pairs from two rows, 32-bit groups from four,
            // 64-bit halves from eight. After them column[i] holds source column c0 + i, top row
            // first, ready to be stored as one destination row.
            const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]), t1 = _mm_unpackhi_epi16(a[0], a[1]);
            const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]), t3 = _mm_unpackhi_epi16(a[2], a[3]);
            const __m128i t4 = _mm_unpacklo_epi16(a[4], a[5]), t5 = _mm_unpackhi_epi16(a[4], a[5]);
            const __m128i t6 = _mm_unpacklo_epi16(a[6], a[7]), t7 = _mm_unpackhi_epi16(a[6], a[7]);
            const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
            const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
            const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
            const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
            const __m128i column[8] = {_mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4),
                                       _mm_unpacklo_epi64(u1, u5), _mm_unpackhi_epi64(u1, u5),
                                       _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
                                       _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)};
            for (int i = 0; i < 8; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (c0 + i) * dstStride + r0), column[i]);
        }
    // Columns right of the whole tiles in those rows, then the rows below them.
    for (int r = 0; r < r0; ++r)
        for (int c = tileCols; c < cols; ++c) dst[c * dstStride + r] = src[r * srcStride + c];
#endif
    // With 10 rows and 20 columns the tiles cover rows 0 ... 7 and columns 0 ... 15, the loop
    // above takes columns 16 ... 19 of those rows, and this one rows 8 and 9.
    for (int r = r0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) dst[c * dstStride + r] = src[r * srcStride + c];
}

}  // namespace

// The two buffers and the plans bound to them. Both are sized for the longer of the two
// transforms, so detection and line filtering can share them, each overwriting what the other
// left.
struct GridLineFilter::Plans {
    float *real = nullptr;
    fftwf_complex *spectrum = nullptr;
    fftwf_plan spectrumPlan = nullptr, lineForward = nullptr, lineInverse = nullptr;
};

GridLineFilter::~GridLineFilter() { Release(); }

// Smallest even length, at least 2, with no prime factor above 7, which FFTW handles quickly. For
// 2049 the even numbers 2050 to 2056 each contain a larger prime, so the result is 2058 = 2 * 3 *
// 7 * 7 * 7.
int GridLineFilter::TransformLength(int atLeast) {
    for (int n = std::max(atLeast, 2);; ++n) {
        if (n % 2) continue;
        int m = n;
        for (int f : {2, 3, 5, 7})
            while (m % f == 0) m /= f;
        if (m == 1) return n;
    }
}

// Makes the whole image the region and takes one length long enough for both rows and columns,
// since the direction of the lines is not known before detection.
GridFilterGeometry GridLineFilter::GeometryFor(int width, int height) {
    GridFilterGeometry g;
    g.width = g.regionWidth = width;
    g.height = g.regionHeight = height;
    g.detectionLength = g.lineLength = TransformLength(std::max(width, height));
    return g;
}

// Negative settings pass through as they are, because SetUp reads them as unset and fills in the
// mode's default.
GridFilterParams GridLineFilter::ParamsFromSettings(const GridLineSettings &s, int mode) {
    GridFilterParams p;
    p.mode = int8_t(mode);
    p.peakCount = s.Cfg_GrMaxPeaks > 6 ? int8_t(6) : s.Cfg_GrMaxPeaks;
    p.candidateCount = s.Cfg_GrDeputyPeaks;
    p.extensionKind = s.Cfg_GrBorderMethod;
    p.smoothingKind = s.Cfg_GrNoiseMethod;
    // The target is unsigned and cannot carry a negative "unset", so that becomes 0 here: keep the
    // first frequencies found.
    p.redetect = uint8_t(s.Cfg_GrRingingMethod < 0 ? 0 : s.Cfg_GrRingingMethod);
    p.searchStart = s.Cfg_GrLineRange;
    p.exclusionHalfWidth = s.Cfg_GrScratchLine;
    p.notchWidth = s.Cfg_GrDropRange;
    p.candidateRatio = s.Cfg_GrMinRatio;
    p.tailWindow = s.Cfg_GrBlankUnitSize;
    p.tailWindowCount = s.Cfg_GrBlankUnitCnt;
    p.leftWidth = s.Cfg_GrLeftSlope;
    p.rightWidth = s.Cfg_GrRightSlope;
    p.extension = s.Cfg_GrMarginZone;
    p.filterWidth = s.Cfg_GrBufferSize;
    p.spikeFactor = s.Cfg_GrSlopeRatio;
    p.goodLow = s.Cfg_GrSlopeLow;
    p.goodHigh = s.Cfg_GrSlopeHigh;
    return p;
}

int GridLineFilter::SetUpFromSettings(const GridLineSettings &settings, int mode, int width, int height) {
    return SetUp(GeometryFor(width, height), ParamsFromSettings(settings, mode));
}

// Returns 0 when ready and -1 otherwise. The old state is released first, so after a failure the
// object is empty and Apply does nothing. Defaults come before the checks because the checks need
// final values.
int GridLineFilter::SetUp(const GridFilterGeometry &g, const GridFilterParams &params) {
    Release();
    GridFilterParams p = params;
    // The defaults of the mode's detector and filter.
    if (p.mode >= 10 && p.mode <= 17) {
        Default<int8_t>(p.peakCount, 1);
        Default(p.searchStart, 51);
        Default(p.exclusionHalfWidth, 36);
    } else if (CandidateSet(p.mode)) {
        Default<int8_t>(p.peakCount, 1);
        Default(p.searchStart, 410);
        Default(p.exclusionHalfWidth, 131);
        Default<int8_t>(p.candidateCount, 8);
        Default(p.candidateRatio, 2.0);
        Default(p.tailWindow, 64);
        Default(p.tailWindowCount, 20);
        Default(p.leftWidth, 100);
        Default(p.rightWidth, 100);
    } else {
        Default<int8_t>(p.peakCount, 1);
        Default(p.searchStart, 220);
        Default(p.exclusionHalfWidth, 143);
    }
    if (CandidateDetector(p.mode)) {
        // Fields the mode leaves unset take their own defaults where the detector uses them.
        Default<int8_t>(p.candidateCount, 8);
        // Modes 10, 16 and 17 need this: they use the candidate detector but took only three
        // defaults above.
        Default(p.candidateRatio, 2.0);
        Default(p.tailWindow, 64);
        Default(p.tailWindowCount, 20);
        Default(p.leftWidth, 100);
        Default(p.rightWidth, 100);
    }
    Default(p.notchWidth, 0.00125);
    const bool background = FilterOf(p.mode) == Family::Background;
    if (FilterOf(p.mode) == Family::Wavelet1D) Default(p.filterWidth, 60);
    if (background) {
        Default(p.filterWidth, 13);
        Default(p.spikeFactor, 1.3f);
        Default(p.goodLow, 0.82f);
        Default(p.goodHigh, 1.18f);
    }
    // frequencies_ has six places, and callers may come here without passing through
    // ParamsFromSettings.
    if (p.peakCount > 6) p.peakCount = 6;
    // Detection uses bins 0 ... K - 1 of the K + 1 a real transform gives; the bin at half the
    // sampling rate is left out.
    const int Ns = g.detectionLength, Lf = g.lineLength, K = Ns / 2;
    if (g.width <= 0 || g.height <= 0 || g.x0 < 0 || g.y0 < 0 || g.regionWidth < 2 || g.regionHeight < 2 ||
        g.x0 + g.regionWidth > g.width || g.y0 + g.regionHeight > g.height)
        return -1;
    // A search start at or beyond K would leave the detectors no bin to look at.
    if (Ns < 2 || Ns % 2 || Lf < 2 || p.searchStart >= K || p.notchWidth <= 0) return -1;
    if (g.regionWidth > Lf || g.regionHeight > Lf) return -1;
    const Lines lines = LinesOf(p.mode);
    const int areaW = lines == Lines::Whole ? g.width : g.regionWidth;
    const int areaH = lines == Lines::Whole ? g.height : g.regionHeight;
    // The central square is taken only when the area exceeds Ns both ways. With Ns = 1024, a 2000
    // x 1500 area is cut to 1024 x 1024, while 2000 x 900 is refused on the next line because its
    // rows do not fit.
    const bool square = lines != Lines::Region && Ns < areaW && Ns < areaH;
    if (!square && (areaW > Ns || areaH > Ns)) return -1;
    // Lines of the background filter with their extension at both ends.
    const int extension = p.extensionKind != 0 ? std::max(p.extension, 0) : 0;
    if (background) {
        // Both directions must pass, as the filter may run along either. A 1000 x 800 region
        // extended by 20 needs a line length of at least 1040.
        if (extension >= std::min(g.regionWidth, g.regionHeight)) return -1;
        if (std::max(g.regionWidth, g.regionHeight) + 2 * extension > Lf) return -1;
        if (p.smoothingKind != 0 && p.filterWidth < 1) return -1;
    }
    if (FilterOf(p.mode) == Family::Wavelet1D && (p.filterWidth < 1 || g.regionWidth < 4 || g.regionHeight < 4))
        return -1;
    if (FilterOf(p.mode) == Family::Wavelet2D && g.regionHeight < 4) return -1;
    // PeakCandidates keeps its candidates in arrays of 32 and divides by the tail window, which
    // sets these limits.
    if (CandidateDetector(p.mode) && (p.candidateCount > 32 || p.candidateCount < 1 || p.tailWindow < 1 ||
                                      p.tailWindowCount < 1 || p.leftWidth < 1 || p.rightWidth < 1))
        return -1;
    params_ = p;
    geometry_ = g;
    try {
        taperRow_ = Hann(g.regionWidth);
        taperColumn_ = Hann(g.regionHeight);
        // Stays empty when no square is cut; LineSpectra picks its tapers by the same conditions,
        // so an empty one is not read.
        taperSquare_ = Hann(square ? Ns : 0);
        taperAreaRow_ = Hann(lines == Lines::Whole && !square ? areaW : 0);
        taperAreaColumn_ = Hann(lines == Lines::Whole && !square ? areaH : 0);
        if (background) {
            // Room for the extended lines of either direction, whichever needs more: 100 x 50
            // pixels with an extension of 10 need 50 * 120 = 6000 values by rows and 100 * 70 =
            // 7000 by columns, so 7000 are kept.
            const std::size_t work = std::max(std::size_t(g.regionHeight) * std::size_t(g.regionWidth + 2 * extension),
                                              std::size_t(g.regionWidth) * std::size_t(g.regionHeight + 2 * extension));
            workLines_.assign(work, 0);
            background_.assign(work, 0.0f);
        }
        // Four quarters of K floats: mean row spectrum, mean column spectrum, and two of scratch
        // that hold the ratios or, for the candidate detector, a byte mask.
        spectra_.assign(std::size_t(4 * K), 0.0f);
        columnBlock_.assign(std::size_t(kColumnBlock) * std::size_t(ColumnBlockStride(g.height)), 0);
        notchWeights_.assign(std::size_t(Lf / 2), 0.0f);
        plans_ = new Plans;
    } catch (const std::bad_alloc &) {
        Release();
        return -1;
    }
    const int longest = std::max(Ns, Lf);
    plans_->real = fftwf_alloc_real(std::size_t(longest));
    plans_->spectrum = fftwf_alloc_complex(std::size_t(longest / 2 + 1));
    // If either buffer is null no plan is made, and the plan test below then reports the failure
    // and releases the other buffer.
    if (plans_->real && plans_->spectrum) {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        plans_->spectrumPlan = fftwf_plan_dft_r2c_1d(Ns, plans_->real, plans_->spectrum, FFTW_ESTIMATE);
        plans_->lineForward = fftwf_plan_dft_r2c_1d(Lf, plans_->real, plans_->spectrum, FFTW_ESTIMATE);
        plans_->lineInverse = fftwf_plan_dft_c2r_1d(Lf, plans_->spectrum, plans_->real, FFTW_ESTIMATE);
    }
    if (!plans_->spectrumPlan || !plans_->lineForward || !plans_->lineInverse) {
        Release();
        return -1;
    }
    if (SetUpWavelets() != 0) {
        Release();
        return -1;
    }
    detected_ = false;
    orientation_ = 0;
    // Clears the results of an earlier setup, so the first image is searched even when later ones
    // are to keep its frequencies.
    std::fill(frequencies_, frequencies_ + 6, -1.0f);
    ready_ = true;
    return 0;
}

// Can be called repeatedly and on a half-built object: each pointer is tested before it is freed.
// SetUp relies on that in its failure paths.
void GridLineFilter::Release() {
    if (plans_) {
        {
            // Destroying a plan touches the planner's shared state as making one does, so it needs
            // the same lock; freeing the buffers does not.
            std::lock_guard<std::mutex> lock(PlannerMutex());
            for (fftwf_plan *plan : {&plans_->lineForward, &plans_->lineInverse, &plans_->spectrumPlan})
                if (*plan) {
                    fftwf_destroy_plan(*plan);
                    *plan = nullptr;
                }
        }
        if (plans_->real) fftwf_free(plans_->real);
        if (plans_->spectrum) fftwf_free(plans_->spectrum);
        delete plans_;
        plans_ = nullptr;
    }
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    for (auto *v : {&taperRow_, &taperColumn_, &taperSquare_, &taperAreaRow_, &taperAreaColumn_, &spectra_,
                    &notchWeights_, &background_})
        std::vector<float>().swap(*v);
    std::vector<uint16_t>().swap(workLines_);
    std::vector<uint16_t>().swap(columnBlock_);
    ReleaseWavelets();
    ready_ = false;
    detected_ = false;
}

// Detection runs for every image. Without redetect the first frequencies are kept, yet the
// direction is decided anew each time, except in mode 8, where both are fixed.
void GridLineFilter::Apply(uint16_t *image) {
    if (!ready_ || !image) return;
    Detect(image);
    switch (FilterOf(params_.mode)) {
    case Family::Plain: PlainNotch(image); break;
    case Family::Background: BackgroundNotch(image); break;
    case Family::Wavelet2D: WaveletNotch2D(image); break;
    case Family::Wavelet1D: WaveletNotch1D(image, params_.mode % 2 != 0); break;
    }
}

// Rounds to nearest by adding a half and truncating, with saturation at both ends: 99.6 becomes
// 100, anything at or below 0 becomes 0, and anything from 65534 up becomes 65535.
uint16_t GridLineFilter::RoundSample(double v) {
    const double u = v + 0.5;
    if (u <= 0.5) return 0;
    if (u >= 65534.5) return 65535;
    return uint16_t(u);
}

// Adds one line's magnitude spectrum to target. The mean goes first, since the taper would
// otherwise spread that large constant into the neighbouring low bins.
void GridLineFilter::AddLine(const uint16_t *first, int length, const float *taper, bool area,
                             float *target) {
    const int Ns = geometry_.detectionLength, K = Ns / 2;
    float *re = plans_->real;
    // Exact for lines of up to 65537 samples, as 65537 * 65535 is the largest 32-bit value.
    uint32_t sum = 0;
    for (int j = 0; j < length; ++j) sum += first[j];
    // Multiplying by a rounded reciprocal and dividing can differ in the last bit, so the two
    // forms are not interchangeable if results must stay identical.
    const float mean = area ? float(sum) * (1.0f / float(length)) : float(sum) / float(length);
    for (int j = 0; j < length; ++j) re[j] = (float(first[j]) - mean) * taper[j];
    // The buffer still holds the previous transform's data, so everything after the line has to be
    // zeroed.
    std::fill(re + length, re + Ns, 0.0f);
    fftwf_execute(plans_->spectrumPlan);
    AddMagnitudes(plans_->spectrum, K, target);
}

// Fills the first two quarters of spectra_ with the mean magnitude over all rows and over all
// columns. Averaging keeps a frequency common to many lines and levels out what differs between
// them.
void GridLineFilter::LineSpectra(const uint16_t *image) {
    const GridFilterGeometry &g = geometry_;
    const int Ns = g.detectionLength, K = Ns / 2, W = g.width;
    std::fill(spectra_.begin(), spectra_.end(), 0.0f);
    float *rows = spectra_.data(), *cols = spectra_.data() + K;
    const Lines kind = LinesOf(params_.mode);
    const bool area = kind != Lines::Region;
    int x = g.x0, y = g.y0, w = g.regionWidth, h = g.regionHeight;
    const float *taperR = taperRow_.data(), *taperC = taperColumn_.data();
    if (kind == Lines::Whole) {
        x = y = 0;
        w = g.width;
        h = g.height;
        taperR = taperAreaRow_.data();
        taperC = taperAreaColumn_.data();
    }
    if (area && Ns < w && Ns < h) {  // the central Ns x Ns square of the area
        // Centres the square: for w = 2000 and Ns = 1024 it starts 1000 - 512 = 488 pixels into
        // the area.
        x += w / 2 - K;
        y += h / 2 - K;
        w = h = Ns;
        taperR = taperC = taperSquare_.data();
    }
    for (int r = 0; r < h; ++r) AddLine(image + std::ptrdiff_t(y + r) * W + x, w, taperR, area, rows);
    // Columns in blocks copied row by row into contiguous lines: reading one column at a time
    // touches a cache line and a page per row. Same values, same order of the sums.
    uint16_t *block = columnBlock_.data();
    const std::ptrdiff_t stride = ColumnBlockStride(h);
    for (int u0 = 0; u0 < w; u0 += kColumnBlock) {
        const int b = std::min(kColumnBlock, w - u0);
        TransposeU16(image + std::ptrdiff_t(y) * W + x + u0, W, h, b, block, stride);
        for (int c = 0; c < b; ++c) AddLine(block + c * stride, h, taperC, area, cols);
    }
    for (int k = 0; k < K; ++k) {
        // Each sum is divided by the number of lines in it, h rows or w columns, so the two
        // spectra compare on equal terms for an area that is not square.
        rows[k] /= float(h);
        cols[k] /= float(w);
    }
}

void GridLineFilter::Detect(const uint16_t *image) {
    if (params_.mode == 8) {
        // Fixed frequencies, given as the frequencies a line carries.
        orientation_ = 2;
        frequencies_[0] = 0.40035714f;
        frequencies_[1] = 0.40321428f;
        detected_ = true;
        return;
    }
    LineSpectra(image);
    if (CandidateDetector(params_.mode))
        PeakCandidates();
    else
        SpectrumRatio();
}

// Decides the direction from the spread of the bin-by-bin ratios of the two spectra, then takes
// the strongest bins of the chosen spectrum. Image content common to both directions largely
// cancels in the ratio, while a line pattern in one direction stands out as a spike.
void GridLineFilter::SpectrumRatio() {
    const int Ns = geometry_.detectionLength, K = Ns / 2, d = params_.searchStart;
    const float *row = spectra_.data(), *col = row + K;
    float *ratio1 = spectra_.data() + 2 * K, *ratio2 = spectra_.data() + 3 * K;
    for (int k = 0; k < K; ++k) {
        ratio1[k] = row[k] / col[k];
        ratio2[k] = col[k] / row[k];
    }
    const int N = K - d;
    double sum1 = 0, sum2 = 0;
    for (int k = d; k < K; ++k) {
        sum1 += ratio1[k];
        sum2 += ratio2[k];
    }
    const double mean1 = sum1 / N, mean2 = sum2 / N;
    double v1 = 0, v2 = 0;
    for (int k = d; k < K; ++k) {
        v1 += (ratio1[k] - mean1) * (ratio1[k] - mean1);
        v2 += (ratio2[k] - mean2) * (ratio2[k] - mean2);
    }
    const double s1 = std::sqrt(v1 / (N - 1)), s2 = std::sqrt(v2 / (N - 1));
    // The ratio holding the spike has the larger deviation. If row / col is 8 in one of 100 bins
    // and 1 elsewhere, s1 is 0.7 and s2, from 1/8, is 0.0875, so the rows win. Equal spreads also
    // give 1.
    orientation_ = s2 > s1 ? 2 : 1;
    // The direction above is already updated at this point; only the frequencies stay as first
    // found.
    if (detected_ && !params_.redetect) return;
    const float *s = orientation_ == 2 ? col : row;
    int e = d;
    for (int k = d + 1; k < K; ++k)
        if (s[k] > s[e]) e = k;
    const float inv = 1.0f / float(Ns);
    // Bin e of an Ns-point transform is e / Ns cycles per sample, a unit that also holds for the
    // filter's different line length.
    frequencies_[0] = float(e) * inv;
    if (params_.peakCount < 2) {
        detected_ = true;
        return;
    }
    const int h = params_.exclusionHalfWidth;
    float best = -1;
    int bin = -1;
    // The second peak must lie at least h bins from the first, or the first one's own flank would
    // win. With d = 220, e = 400 and h = 143 the search covers bins 221 ... 257 and then 543
    // upwards.
    for (int k = d + 1; k <= e - h; ++k)
        if (s[k] > best) {
            best = s[k];
            bin = k;
        }
    for (int k = std::max(e + h, 0); k < K; ++k)
        if (s[k] > best) {
            best = s[k];
            bin = k;
        }
    frequencies_[1] = bin >= 0 ? float(bin) * inv : -1.0f;
    detected_ = true;
}

// Collects up to Nc peaks in each spectrum, keeps those that stand clear of the tail level and of
// their surroundings, and gives the direction to the spectrum with the larger total score. The
// surviving peaks of that spectrum, strongest first, become the frequencies.
void GridLineFilter::PeakCandidates() {
    const int Ns = geometry_.detectionLength, K = Ns / 2;
    const int d = params_.searchStart, h = params_.exclusionHalfWidth, Nc = params_.candidateCount;
    const double R = params_.candidateRatio;
    const int T = params_.tailWindow, V = params_.tailWindowCount;
    int bins[2][32];
    float values[2][32];
    double score[2] = {0, 0};
    uint8_t *mask = reinterpret_cast<uint8_t *>(spectra_.data() + 2 * K);  // K bytes of the third quarter
    for (int si = 0; si < 2; ++si) {
        const float *s = spectra_.data() + si * K;
        // Reference level taken from the high-frequency end, where peaks are measured against it.
        // With K = 2048, T = 64 and V = 20 it is the lowest of 20 window means over bins 768 ...
        // 2047; the lowest is used so that a peak inside some windows does not raise it.
        double F;
        if (T >= K) {
            F = s[K - 1];
        } else if (int64_t(V) * T < K) {
            F = -1;
            for (int v = 0; v < V; ++v) {
                double sum = 0;
                for (int k = K - (v + 1) * T; k < K - v * T; ++k) sum += s[k];
                const double mean = sum / T;
                if (F < 0 || mean < F) F = mean;
            }
        } else {
            double sum = 0;
            for (int k = K - T; k < K; ++k) sum += s[k];
            F = sum / T;
        }
        std::fill(mask, mask + K, 0);
        for (int i = 0; i < Nc; ++i) {
            bins[si][i] = 0;
            values[si][i] = 0;
        }
        // Lets the first row search accept a bin even in an all-zero spectrum; that bin is the
        // first in range and is dropped below.
        if (si == 0) values[0][0] = -1;
        for (int i = 0; i < Nc; ++i) {
            // Blocks the neighbourhood of the previous candidate, whether it was kept or rejected,
            // so each round finds a new peak. The upper end is exclusive: P = 600 and h = 131
            // block bins 469 ... 730.
            if (i > 0 && bins[si][i - 1] != 0) {
                const int P = bins[si][i - 1];
                for (int k = std::max(d, P - h); k <= std::min(P + h, K - 1) - 1; ++k) mask[k] = 1;
            }
            int first = -1, last = -1;
            for (int k = d; k < K; ++k) {
                if (mask[k]) continue;
                if (first < 0) first = k;
                last = k;
                if (s[k] > values[si][i]) {
                    values[si][i] = s[k];
                    bins[si][i] = k;
                }
            }
            // Nothing left above zero. Later entries keep the value 0 and are passed over when
            // peaks are picked.
            if (bins[si][i] < 1) {
                values[si][i] = -1;
                break;
            }
            const int P = bins[si][i];
            const double value = values[si][i];
            // A maximum on the first or last open bin is more likely the slope of something
            // outside the range than a peak. The test also guarantees at least one bin on either
            // side for the means below.
            if (P == first || P == last || value < F * R) {
                values[si][i] = -1;
                continue;
            }
            const int lo = params_.leftWidth < P ? P - params_.leftWidth : 0;
            const int hi = params_.rightWidth < K - P ? P + params_.rightWidth : K - 1;
            double leftSum = 0, rightSum = 0;
            for (int k = lo; k < P; ++k) leftSum += s[k];
            for (int k = P + 1; k <= hi; ++k) rightSum += s[k];
            // Each is the peak over the mean of its side window: a value of 50 over a mean of 10
            // gives 5. Both sides must reach R, so a step in the spectrum, high on one side only,
            // is refused.
            const double left = (P - lo) * value / leftSum, right = (hi - P) * value / rightSum;
            if (left < R || right < R) {
                values[si][i] = -1;
                continue;
            }
            score[si] += left + right;
        }
    }
    // Usually both scores are 0 because no candidate survived. Direction 0 makes the plain and
    // background filters leave the image unchanged.
    if (score[0] == score[1]) {
        orientation_ = 0;
        return;
    }
    orientation_ = score[0] > score[1] ? 1 : 2;
    // Kept frequencies may come from the other direction's spectrum if the direction has changed
    // since.
    if (detected_ && !params_.redetect) return;
    std::fill(frequencies_, frequencies_ + 6, -1.0f);
    const int si = orientation_ - 1;
    for (int n = 0; n < params_.peakCount; ++n) {
        int pick = -1;
        float best = -1;
        for (int i = 0; i < Nc; ++i)
            if (values[si][i] > 0 && values[si][i] > best) {
                best = values[si][i];
                pick = i;
            }
        if (pick < 0) break;
        frequencies_[n] = float(bins[si][pick]) / float(Ns);
        // Marks the candidate as used, so the next round takes the next strongest.
        values[si][pick] = 0;
    }
    detected_ = true;
}

// Builds one weight per bin as a product of inverted Gaussians: 0 at a listed frequency, rising to
// 1 away from it. With a width of 0.00125, a bin 0.05 away keeps 1 - exp(-2), about 0.86. Without
// everyPeak at most the first two frequencies count.
void GridLineFilter::NotchWeights(bool everyPeak) {
    const int B = geometry_.lineLength / 2;
    const double T = params_.notchWidth;
    auto notch = [T](double f, double at) { return 1 - std::exp(-(f - at) * (f - at) / T); };
    for (int i = 0; i < B; ++i) {
        // The axis runs from 0 at the first weight to exactly 0.5 at the last.
        const double f = i * (1.0 / (2 * B - 2));
        double w = notch(f, frequencies_[0]);
        if (everyPeak) {
            for (int k = 1; k < params_.peakCount; ++k)
                if (frequencies_[k] > 0) w *= notch(f, frequencies_[k]);
        } else if (params_.peakCount > 1 && frequencies_[1] > 0) {
            w *= notch(f, frequencies_[1]);
        }
        notchWeights_[std::size_t(i)] = float(w);
    }
}

// Expects the line in the first `length` places of the real buffer and leaves the filtered line
// there, multiplied by lineLength because FFTW does not normalise; callers divide it out. Scaling
// both parts of a bin by one real weight leaves its phase alone, so structures do not shift.
void GridLineFilter::NotchRealBuffer(int length) {
    const int Lf = geometry_.lineLength, B = Lf / 2;
    float *re = plans_->real;
    fftwf_complex *sp = plans_->spectrum;
    std::fill(re + length, re + Lf, 0.0f);
    fftwf_execute(plans_->lineForward);
    for (int i = 0; i < B; ++i) {
        sp[i][0] *= notchWeights_[std::size_t(i)];
        sp[i][1] *= notchWeights_[std::size_t(i)];
    }
    fftwf_execute(plans_->lineInverse);
}

// Notches every line of the region in the detected direction, rows directly in the image and
// columns through the block buffer. Pixels outside the region are not touched.
void GridLineFilter::PlainNotch(uint16_t *image) {
    if (!detected_ || (orientation_ != 1 && orientation_ != 2)) return;
    const GridFilterGeometry &g = geometry_;
    NotchWeights(false);
    float *re = plans_->real;
    const float lf = float(g.lineLength);
    auto notchLine = [&](uint16_t *first, int length) {
        for (int j = 0; j < length; ++j) re[j] = float(first[j]);
        NotchRealBuffer(length);
        for (int j = 0; j < length; ++j) first[j] = RoundSample(re[j] / lf);
    };
    uint16_t *region = image + std::ptrdiff_t(g.y0) * g.width + g.x0;
    if (orientation_ == 1) {
        for (int l = 0; l < g.regionHeight; ++l) notchLine(region + std::ptrdiff_t(l) * g.width, g.regionWidth);
        return;
    }
    // Columns in blocks, copied out into contiguous lines and back (see LineSpectra).
    uint16_t *block = columnBlock_.data();
    const int h = g.regionHeight;
    const std::ptrdiff_t stride = ColumnBlockStride(h);
    for (int u0 = 0; u0 < g.regionWidth; u0 += kColumnBlock) {
        const int b = std::min(kColumnBlock, g.regionWidth - u0);
        TransposeU16(region + u0, g.width, h, b, block, stride);
        for (int c = 0; c < b; ++c) notchLine(block + c * stride, h);
        // The same transpose with rows and columns exchanged puts the filtered block back where it
        // came from.
        TransposeU16(block, stride, b, h, region + u0, g.width);
    }
}

namespace {

// Positions beyond the ends repeat the end sample: at m = 0 the five are v[0], v[0], v[0], v[1],
// v[2].
float Median5(const uint16_t *v, int m, int n) {
    float s[5];
    for (int i = 0; i < 5; ++i) s[i] = v[std::clamp(m - 2 + i, 0, n - 1)];
    std::sort(s, s + 5);
    return s[2];
}

// Moving-average background of one stored line: samples j - a ... j + b, the ends by kind.
void LineBackground(const uint16_t *v, int n, int width, int kind, float *bg) {
    // a + b + 1 equals width; an even width reaches one sample further back, 4 giving two before
    // and one after.
    const int a = width / 2, b = width - a - 1;
    const float inv = 1.0f / float(width);
    for (int j = 0; j < n; ++j) {
        float sum = 0;
        int inside = 0;
        for (int k = j - a; k <= j + b; ++k) {
            // Beyond the ends kind 2 leaves samples out and averages the rest, 3 mirrors with the
            // end sample repeated (-1 reads 0), 4 mirrors without repeating it (-1 reads 1), and
            // other kinds hold the end sample.
            int idx = k;
            if (k < 0 || k >= n) {
                if (kind == 2) continue;
                if (kind == 3)
                    idx = k < 0 ? -k - 1 : 2 * n - 1 - k;
                else if (kind == 4)
                    idx = k < 0 ? -k : 2 * n - 2 - k;
                else
                    idx = k < 0 ? 0 : n - 1;
                // A window longer than the line can mirror past the opposite end, hence the clamp.
                idx = std::clamp(idx, 0, n - 1);
            }
            sum += float(v[idx]);
            ++inside;
        }
        bg[j] = kind == 2 ? sum / float(inside) : sum * inv;
    }
}

}  // namespace

// Replaces the background around the spikes of one line; true when anything was replaced.
bool GridLineFilter::TreatSpikes(const uint16_t *v, int n, float *bg) const {
    const int a = params_.filterWidth / 2;
    const float spike = params_.spikeFactor, low = params_.goodLow, high = params_.goodHigh;
    // A sample is good when it lies close to its background. Because bg is rewritten as the scan
    // advances, later tests see values already replaced.
    auto good = [&](int k) { return low * bg[k] <= float(v[k]) && float(v[k]) <= high * bg[k]; };
    bool replaced = false;
    for (int j = 0; j < n;) {
        if (float(v[j]) < spike * bg[j]) {
            ++j;
            continue;
        }
        // Walks back from the spike to the nearest three good samples in a row and replaces the
        // background from the middle one up to the spike, where the spike had pulled up the
        // average. For j = 50 with 44, 45 and 46 good, that is 45 ... 49. Finding none, it
        // replaces from lo - 1. The bound 3 keeps k - 2 inside the line.
        const int lo = std::max(3, j - a - 1);
        if (lo < j) {
            int start = lo - 1;
            for (int k = j - 1; k >= lo; --k)
                if (good(k - 2) && good(k - 1) && good(k)) {
                    start = k - 1;
                    break;
                }
            for (int m = start; m <= j - 1; ++m) {
                bg[m] = Median5(v, m, n);
                replaced = true;
            }
        }
        // The same search forwards: with 53, 54 and 55 the first good run after j = 50, samples 51
        // ... 54 are replaced. The bound n - 4 keeps k + 2 inside the line.
        const int hi = std::min(n - 4, j + a + 1);
        int end = -1;
        if (hi > j) {
            end = hi + 2;
            for (int k = j + 1; k <= hi; ++k)
                if (good(k) && good(k + 1) && good(k + 2)) {
                    end = k + 2;
                    break;
                }
            for (int m = j + 1; m <= end - 1; ++m) {
                bg[m] = Median5(v, m, n);
                replaced = true;
            }
        }
        if (j > 0 && j < n - 1) {
            // At the spike the background follows the sample itself, so their quotient stays near
            // 1: neighbours of 100 around 200 give 20 + 120 + 20 = 160.
            bg[j] = 0.2f * float(v[j - 1]) + 0.6f * float(v[j]) + 0.2f * float(v[j + 1]);
            replaced = true;
        }
        // Resumes behind the part just replaced, and at least one sample on, so the loop ends for
        // any input.
        j = hi > j ? std::max(j + 1, end + 3) : std::max(j + 1, hi + 1);
    }
    return replaced;
}

// Copies the lines out with extended ends, estimates a background when smoothing is on, notches
// each line and writes back the inner part. Dividing by the background first keeps strong spikes
// from ringing through the notch.
void GridLineFilter::BackgroundNotch(uint16_t *image) {
    if (!detected_ || (orientation_ != 1 && orientation_ != 2)) return;
    const GridFilterGeometry &g = geometry_;
    const bool rows = orientation_ == 1;
    const int lines = rows ? g.regionHeight : g.regionWidth, Lr = rows ? g.regionWidth : g.regionHeight;
    const std::ptrdiff_t step = rows ? 1 : g.width;
    const int kind = params_.extensionKind;
    // Must match the extension computed in SetUp, which sized the work buffers and checked the
    // line length with it.
    const int E = kind != 0 ? std::max(params_.extension, 0) : 0;
    const int Lw = Lr + 2 * E;
    auto lineOf = [&](int l) {
        return rows ? image + std::ptrdiff_t(g.y0 + l) * g.width + g.x0 : image + std::ptrdiff_t(g.y0) * g.width + g.x0 + l;
    };
    // 1. The lines with their extensions.
    for (int l = 0; l < lines; ++l) {
        const uint16_t *src = lineOf(l);
        uint16_t *w = workLines_.data() + std::size_t(l) * std::size_t(Lw);
        for (int t = 0; t < Lr; ++t) w[E + t] = src[t * step];
        for (int t = 0; t < E; ++t) {
            int before, after;
            // The kinds here are numbered differently from those of LineBackground: 2 mirrors with
            // the end sample repeated (s1 s0 | s0 s1), 3 mirrors without it (s2 s1 | s0 s1), and
            // any other kind repeats the end sample.
            if (kind == 2) {
                before = t;
                after = Lr - 1 - t;
            } else if (kind == 3) {
                before = t + 1;
                after = Lr - 2 - t;
            } else {
                before = 0;
                after = Lr - 1;
            }
            w[E - 1 - t] = w[E + std::clamp(before, 0, Lr - 1)];
            w[E + Lr + t] = w[E + std::clamp(after, 0, Lr - 1)];
        }
    }
    // 2, 3. Background and spikes; one spike anywhere makes the whole image spiky.
    bool spiky = false;
    if (params_.smoothingKind != 0) {
        for (int l = 0; l < lines; ++l) {
            const uint16_t *w = workLines_.data() + std::size_t(l) * std::size_t(Lw);
            float *bg = background_.data() + std::size_t(l) * std::size_t(Lw);
            if (params_.filterWidth >= 1) LineBackground(w, Lw, params_.filterWidth, params_.smoothingKind, bg);
            // The flag is only final after all lines, so the notch has to wait for a second loop.
            if (TreatSpikes(w, Lw, bg)) spiky = true;
        }
    }
    // 4, 5. The notch on every line, on value / (background + 1) when spiky.
    NotchWeights(true);
    float *re = plans_->real;
    const float lf = float(g.lineLength);
    for (int l = 0; l < lines; ++l) {
        uint16_t *w = workLines_.data() + std::size_t(l) * std::size_t(Lw);
        const float *bg = background_.data() + std::size_t(l) * std::size_t(Lw);
        // The added 1 keeps the divisor above zero where the background is 0. A sample of 260 over
        // a background of 99 enters the transform as 2.6.
        for (int j = 0; j < Lw; ++j) re[j] = spiky ? float(w[j]) / (bg[j] + 1.0f) : float(w[j]);
        NotchRealBuffer(Lw);
        for (int j = 0; j < Lw; ++j) {
            float v = re[j] / lf;
            // Undoes the division with the same background, after the transform's scale has been
            // removed.
            if (spiky) v *= bg[j] + 1.0f;
            w[j] = RoundSample(v);
        }
    }
    // 6. Back into the region.
    for (int l = 0; l < lines; ++l) {
        uint16_t *dst = lineOf(l);
        const uint16_t *w = workLines_.data() + std::size_t(l) * std::size_t(Lw) + E;
        // The extension at both ends is dropped; it only moved the border effects of the notch
        // outside the region.
        for (int t = 0; t < Lr; ++t) dst[t * step] = w[t];
    }
}

}  // namespace morvane
