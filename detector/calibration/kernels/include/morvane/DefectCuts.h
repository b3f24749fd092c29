#pragma once
// The defect finder's cuts: each looks at one image inside a region, computes a statistic over
// the pixels that are still good and marks (255) every good pixel outside the band that the
// statistic and two multipliers give. Marked pixels are never unmarked. Every cut returns the
// count it marked, or -1 for invalid geometry (nothing marked). Most cuts come in two forms:
// over cells cut on the fly from grid lengths, and over the tiles of a CGridPartition, whose
// runs go on threads of their own.
#include <cstdint>

#include "morvane/Support.h"

namespace morvane {

// The image every cut sees: width x height pixels, rows stride pixels apart (map likewise).
struct CutFrame {
    int width = 0, height = 0, stride = 0;
};

// Inclusive rectangle.
struct CutRect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// Cells cut on the fly: the region is the frame less the bounds (left, top, right, bottom);
// grid lengths X and Y; grid edges L and R (0 = none); minimum cell size (robust cut only).
struct CellGrid {
    int left = 0, top = 0, right = 0, bottom = 0;
    int gridX = 0, gridY = 0;
    int edgeL = 0, edgeR = 0;
    int minX = 0, minY = 0;
};

// Selection flags of the median-sigma cut.
struct SelectionFlags {
    uint8_t goodOnly = 0, nonZeroOnly = 0, iterate = 0, population = 0;
};

// Rows and columns that take part in the statistics but are never marked. mode 0: the areas
// hold int32 lists of columnCount (rowCount) indexes; otherwise a flag byte per index.
struct GateDividerExclusion {
    static constexpr int kAreaBytes = 10240;
    uint8_t mode = 0;
    int32_t columnCount = 0;
    int32_t rowCount = 0;
    uint8_t columnArea[kAreaBytes] = {};
    uint8_t rowArea[kAreaBytes] = {};

    bool ExcludesColumn(int x) const;
    bool ExcludesRow(int y) const;
};

// Multipliers of a cut; edge ones apply to the pair extension of a border cell.
struct CutBand {
    double low = 0, high = 0, edgeLow = 0, edgeHigh = 0;
};

// ---- Simple cuts -------------------------------------------------------------------------------
// Marks good pixels of the light image with v <= low or v > high, then still good pixels of the
// dark image (when given) with the same test. Region inclusive.
int CutByValueRange(uint8_t *map, const uint16_t *light, const uint16_t *dark, const CutFrame &f,
                    const CutRect &region, uint16_t low, uint16_t high);
// zeroTest: marks light = 0; else light < dark, and light = dark unless equalIsGood.
int CutByLightDarkOrder(uint8_t *map, const uint16_t *light, const uint16_t *dark, const CutFrame &f,
                        const CutRect &region, bool zeroTest, bool equalIsGood);
// Mean of the good pixels of the region; marks v < low x mean or v > high x mean; repeats until
// nothing new is marked (or no good pixel is left).
int CutByMeanRatio(uint8_t *map, const float *image, const CutFrame &f, const CutRect &region, double low, double high);

// ---- Cell cuts (on the fly) --------------------------------------------------------------------
int CutByMedianSigmaInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g, double low,
                            double high, SelectionFlags sel, double trim, uint8_t method,
                            const GateDividerExclusion *exclusion);
int CutByEdgeMedianSigmaInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g,
                                const CutBand &band, bool pairMode, bool population);
int CutByEdgeMeanRatioInCells(uint8_t *map, const float *image, const CutFrame &f, const CellGrid &g,
                              const CutBand &band, bool pairMode);
// The robust cut: cells at least minX x minY; the corner factor doubles the band of a cell in
// the top image row that touches the first or the last image column.
int CutByMadInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g, double low, double high,
                    bool goodOnly, bool iterate, bool population, bool cornerFactor);
int CutByTrimmedSigmaInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g, double low,
                             double high, double trim, bool population);

// ---- Partition cuts: each tile a cell; pair tiles carry their extension -------------------------
// False when a thread cannot be started (count then not written).
bool RunCutByMedianSigma(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                         double low, double high, SelectionFlags sel, double trim, uint8_t method,
                         const GateDividerExclusion *exclusion, int *count);
bool RunCutByEdgeMedianSigma(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                             const CutBand &band, bool pairMode, bool population, int *count);
bool RunCutByEdgeMeanRatio(uint8_t *map, const float *image, const CutFrame &f, const CGridPartition &p,
                           const CutBand &band, bool pairMode, int *count);
bool RunCutByMad(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p, double low,
                 double high, bool population, bool cornerFactor, int *count);
bool RunCutByTrimmedSigma(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                          double low, double high, double trim, bool goodOnly, bool iterate, bool population,
                          int *count);

// The tile range [first, first + tiles) of a partition in the calling thread.
int CutByMedianSigmaInRects(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                            int first, int tiles, double low, double high, SelectionFlags sel, double trim,
                            uint8_t method, const GateDividerExclusion *exclusion);

// ---- Line and column cuts ----------------------------------------------------------------------
// Median of each column of the region; marks good pixels beyond q -/+ low/high x sigma of them.
int CutByColumnMedians(uint8_t *map, const uint16_t *image, const CutFrame &f, const CutRect &region, double low,
                       double high);
bool CutByColumnMediansInRect(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                              double low, double high, int *count);
// Tests the columns 62 + 126k (k = 0..17) that lie inside the image against their band.
int CutFixedColumns(uint8_t *map, const uint16_t *image, const CutFrame &f, double low, double high, bool population);
// Segment sums of rows and columns against the clipped image mean; a failing segment marks
// its whole line. -1 for a segment longer than a row or a column.
int CutBandLines(uint8_t *map, const uint16_t *image, const CutFrame &f, double clip, int segment, double band);

// Medians as the cuts take them.
uint16_t IntegerMedian(uint16_t *values, int count);  // even count: (a + b) / 2; sorts values
double FloatMedian(double *values, int count);        // even count: (a + b) / 2.0; sorts values

}  // namespace morvane
