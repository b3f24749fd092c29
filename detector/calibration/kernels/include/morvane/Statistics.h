#pragma once
// The lag kernel of image sequences, the largest tile and cell medians of flat images, the
// grid partition they use, and the helpers that insert or remove whole lines of an image.
#include <cstdint>

#include "morvane/Support.h"

namespace morvane {

// Decay exponents (per frame) and amplitudes of the near frames (a, b) and of the tail (c, d).
struct LagParams {
    double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    double c1 = 0, c2 = 0, d1 = 0, d2 = 0;
};

// Corrects frame k of a sequence in place. history holds depth + 1 buffers of n doubles
// (frame j in buffer j mod (depth + 1)); s1, s2, tail and nearSum are n doubles each. All of
// them are owned by the caller and zero-filled before frame 0. Frame 0 is only recorded.
// False when a corrected value is not finite: the image then holds no usable correction.
bool ApplyLagCorrection(uint16_t *image, double *const *history, double *s1, double *s2, double *tail,
                        double *nearSum, int k, const LagParams &params, int depth, uint8_t bitDepth, int n);

// Whether every coefficient is finite and so is every weight the kernel derives from them for
// a history of depth frames (the near weights of 1 ... depth frames back, the tail constants).
bool LagParamsUsable(const LagParams &params, int depth);

// Lays cells of cellWidth x cellHeight over the area from (x0, y0) to the image less the right
// and bottom margins, cells at the far edge shifted inward, and splits them over threads.
// False (and the partition cleared) for a cell size of 0 or one larger than the area.
bool BuildGridPartition(CGridPartition &partition, int width, int height, int x0, int y0, int rightMargin,
                        int bottomMargin, int cellWidth, int cellHeight, int threads, bool align);

// The largest median of the image's 64 x 64 tiles (edge tiles shifted inward).
bool MaxTileMedianU16(const uint16_t *image, int width, int height, uint16_t *out);
bool MaxTileMedianU32(const uint32_t *image, int width, int height, uint32_t *out);

// The largest median of the partition's cells, one thread per thread range of the partition.
bool MaxGridRectMedianU16(uint16_t *out, const uint16_t *image, int width, const CGridPartition &partition);
bool MaxGridRectMedianU32(uint32_t *out, const uint32_t *image, int width, const CGridPartition &partition);

// Spreads a compact image lacking the listed columns and rows (at the buffer's start) to
// width x height, the listed lines filled with 255 (map) or 0 (image). Lists name lines of
// the full image; lines outside it and repeats are ignored.
void InsertLinesIntoMap(uint8_t *map, int width, int height, const int32_t *columns, int columnCount,
                        const int32_t *rows, int rowCount);
void InsertLinesIntoImage(uint16_t *image, int width, int height, const int32_t *columns, int columnCount,
                          const int32_t *rows, int rowCount);
// The inverse: compacts the image in place, dropping the listed columns and rows.
void RemoveLinesFromImage(uint16_t *image, int width, int height, const int32_t *columns, int columnCount,
                          const int32_t *rows, int rowCount);

}  // namespace morvane
