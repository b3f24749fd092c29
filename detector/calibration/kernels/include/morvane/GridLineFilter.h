#pragma once
// Grid-line suppression: finds the direction and spatial frequency of a periodic line pattern
// in a 16-bit image and removes it from every line of a region with a frequency-domain notch.
// Each owner holds its own filter; transform plans are made by the set-up only (under one
// process-wide planner lock) and applying makes no plan and allocates nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morvane/Settings.h"
#include "morvane/SymletDetail.h"

namespace morvane {

// Parameters; a negative value is "not set" and takes the default of the mode at set-up.
struct GridFilterParams {
    int8_t mode = 0;
    int8_t peakCount = -1;
    int8_t candidateCount = -1;
    int8_t extensionKind = -1;
    int8_t smoothingKind = -1;
    uint8_t redetect = 0;
    int32_t searchStart = -1;
    int32_t exclusionHalfWidth = -1;
    double notchWidth = -1.0;
    double candidateRatio = -1.0;
    int32_t tailWindow = -1;
    int32_t tailWindowCount = -1;
    int32_t leftWidth = -1;
    int32_t rightWidth = -1;
    int32_t extension = -1;
    int32_t filterWidth = -1;
    float spikeFactor = -1.0f;
    float goodLow = -1.0f;
    float goodHigh = -1.0f;
};

// Image size, region of interest and transform lengths.
struct GridFilterGeometry {
    int width = 0, height = 0;
    int x0 = 0, y0 = 0, regionWidth = 0, regionHeight = 0;
    int detectionLength = 0;  // Ns, even
    int lineLength = 0;       // Lf
};

class GridLineFilter {
public:
    GridLineFilter() = default;
    ~GridLineFilter();
    GridLineFilter(const GridLineFilter &) = delete;
    GridLineFilter &operator=(const GridLineFilter &) = delete;

    // Makes buffers and plans. 0 when ready; -1 (not ready) for a region outside the image, a
    // line (with its extension) longer than its transform, searchStart >= Ns/2, candidateCount
    // > 32, filterWidth < 1 with a smoothing kind or a one-dimensional wavelet notch, wavelet
    // lines shorter than 4, or a failed allocation or plan. peakCount above 6 is taken as 6;
    // a negative extension as none.
    int SetUp(const GridFilterGeometry &geometry, const GridFilterParams &params);
    // The parameters from the gr.ini block, the mode and the image size: the region is the
    // whole image, both transforms the smallest even length of factors 2, 3, 5 and 7 that
    // holds the longer side.
    static GridFilterParams ParamsFromSettings(const GridLineSettings &settings, int mode);
    static GridFilterGeometry GeometryFor(int width, int height);
    int SetUpFromSettings(const GridLineSettings &settings, int mode, int width, int height);

    // Detects on the image, then filters it in place. Nothing without set-up or image.
    void Apply(uint16_t *image);
    // Frees every plan and buffer; not ready, not detected. Safe at any time.
    void Release();

    bool Ready() const { return ready_; }
    bool Detected() const { return detected_; }
    int Orientation() const { return orientation_; }
    const float *Frequencies() const { return frequencies_; }
    const GridFilterParams &params() const { return params_; }
    const GridFilterGeometry &geometry() const { return geometry_; }
    // Averaged row and column spectra of the last detection (Ns/2 values each).
    const float *RowSpectrum() const { return spectra_.data(); }
    const float *ColumnSpectrum() const { return spectra_.data() + geometry_.detectionLength / 2; }
    // Weights of the line transform's bins 0 ... Lf/2 - 1 of the last notch.
    const std::vector<float> &NotchWeightsOfLastImage() const { return notchWeights_; }

    // A filtered value as a pixel: v + 0.5 truncated, 0 at or below 0, 65535 from 65534 up.
    static uint16_t RoundSample(float v) {
        const float u = v + 0.5f;
        if (u <= 0.5f) return 0;
        if (u >= 65534.5f) return 65535;
        return uint16_t(u);
    }
    static uint16_t RoundSample(double v);
    static int TransformLength(int atLeast);

private:
    struct Plans;
    void Detect(const uint16_t *image);
    void LineSpectra(const uint16_t *image);
    void AddLine(const uint16_t *first, int length, const float *taper, bool area, float *target);
    void SpectrumRatio();
    void PeakCandidates();
    void PlainNotch(uint16_t *image);
    void BackgroundNotch(uint16_t *image);
    void NotchWeights(bool everyPeak);
    // Forward transform of the first length samples of the real buffer (zero-filled to Lf),
    // the notch weights, and the inverse transform (unnormalised) back into the real buffer.
    void NotchRealBuffer(int length);
    bool TreatSpikes(const uint16_t *values, int n, float *background) const;
    void WaveletNotch2D(uint16_t *image);
    void WaveletNotch1D(uint16_t *image, bool gaussian);
    int SetUpWavelets();
    void ReleaseWavelets();

    bool ready_ = false;
    bool detected_ = false;
    int orientation_ = 0;
    float frequencies_[6] = {-1, -1, -1, -1, -1, -1};
    GridFilterParams params_;
    GridFilterGeometry geometry_;
    Plans *plans_ = nullptr;
    std::vector<float> taperRow_, taperColumn_, taperSquare_, taperAreaRow_, taperAreaColumn_;
    std::vector<float> spectra_;
    std::vector<float> notchWeights_;
    std::vector<uint16_t> workLines_;  // lines of the background filter with their extensions
    static constexpr int kColumnBlock = 32;
    // Column lines of h samples lie this far apart in the block: one cache line more than h,
    // so the lines of a block do not fall into the same cache sets.
    static std::ptrdiff_t ColumnBlockStride(int h) { return std::ptrdiff_t(h) + 32; }
    std::vector<uint16_t> columnBlock_;  // kColumnBlock column lines of the detection, contiguous
    std::vector<float> background_;
    // Wavelet filters: double-precision plans and buffers.
    struct DoublePlans;
    DoublePlans *waveletPlans_ = nullptr;
    std::vector<double> regionCopy_, detailCopy_, detailWeights_, lineIn_, lineDetail_;
    SymletScratch symlet_;
};

}  // namespace morvane
