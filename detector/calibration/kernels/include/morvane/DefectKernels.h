#pragma once
// Defect correction of 16-bit images: defective pixels from their good neighbours, and
// defective pairs of adjacent lines.
#include <cstddef>
#include <cstdint>

namespace morvane {

// A defective pair of adjacent lines: rows first and first + 1 (orientation nonzero) or
// columns first and first + 1 (orientation 0). Records with pair flag 0 are skipped.
struct LinePairRecord {
    uint8_t pairFlag = 0;
    uint8_t orientation = 0;
    int32_t first = 0;
};
static_assert(sizeof(LinePairRecord) == 8, "LinePairRecord layout");
static_assert(offsetof(LinePairRecord, orientation) == 1 && offsetof(LinePairRecord, first) == 4,
              "LinePairRecord layout");

// Corrects in place every defective pixel (map byte nonzero) of the effective area, the image
// less the margins left, top, right and bottom; chamfer rows the upper corners of the first
// chamfer rows of the area. Then corrects the line pairs (pairCount 0: none). Images whose
// area is too small for the neighbourhoods are left unchanged.
void InterpolateDefectPixels(uint16_t *image, const uint8_t *defectMap, const LinePairRecord *pairs,
                             uint32_t pairCount, uint8_t bitDepth, int width, int height, uint16_t left, uint16_t top,
                             uint16_t right, uint16_t bottom, uint16_t chamfer);

// Rebuilds the flagged line pairs from the lines around them. A pair whose formula would read
// a line outside the image is left as it is.
void CorrectLinePairs(uint16_t *image, const LinePairRecord *pairs, uint32_t pairCount, uint8_t bitDepth, int width,
                      int height, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);

}  // namespace morvane

namespace morvane {

// Rebuilds the flagged rows (from the top), then the flagged columns (from the left), of the
// effective area in place, by method: 1 and 2 from nearby lines with 2-line edge zones, 3 and
// 4 by the dispersion rule with 6-line edge zones, 5 from lines 3 away, any other value from
// lines 2 away. Null flags skip that direction. A flagged line whose rule would read outside
// the image is left as it is.
void CorrectDefectLines(uint16_t *image, const uint8_t *rowFlags, const uint8_t *columnFlags, int width, int height,
                        uint8_t bitDepth, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, int method);

}  // namespace morvane
