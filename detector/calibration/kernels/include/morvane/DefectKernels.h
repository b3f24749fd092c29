#pragma once
// Defect correction of 16-bit images: defective pixels from their good neighbours, and
// defective pairs of adjacent lines.
#include <cstddef>
#include <cstdint>
#include <vector>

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

// One correction replayed by the neighbour list: kind 0 nothing; 1 ... 8 the rounded-up mean
// of that many neighbours (an entry may appear twice, weighing double); 9 and 10 the weighted
// formulas of a column and a row of a middle line pair; kNeighbourContinue carries eight
// more sources of the next record's mean.
struct NeighbourRecord {
    uint8_t kind = 0;
    int32_t target = 0;
    int32_t neighbours[8] = {};
};
static_assert(sizeof(NeighbourRecord) == 40 && offsetof(NeighbourRecord, target) == 4 &&
                  offsetof(NeighbourRecord, neighbours) == 8,
              "NeighbourRecord layout");
constexpr uint8_t kNeighbourContinue = 11;

// Records owned by the caller: capacity records at records, count of them in use.
struct DefectNeighbourList {
    uint32_t threshold = 100;  // least defective pixels for which the owner builds a list
    uint32_t capacity = 0;
    uint32_t count = 0;
    NeighbourRecord *records = nullptr;
};
static_assert(sizeof(DefectNeighbourList) == 24 && offsetof(DefectNeighbourList, records) == 16,
              "DefectNeighbourList layout");

// The defect data of a loaded template: the map and its working copy (width x height bytes),
// the row flags and their working copy (height bytes), the column flags and the bottom-half
// column flags (width bytes), the line pairs, the pairs in use and the dirty flag.
struct DefectTables {
    std::vector<uint8_t> map, workingMap, rowFlags, workingRowFlags, columnFlags, bottomColumnFlags;
    std::vector<LinePairRecord> linePairs;
    uint32_t linePairCount = 0;
    uint8_t dirty = 0;
    // Frees the seven arrays and clears the count and the flag.
    void Release();
};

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

namespace morvane {

// Records, from record 0, what the pixel pass and then the line-pair pass would read for each
// pixel they correct. False when the array or the map is missing or the records do not fit.
bool BuildDefectNeighbourList(DefectNeighbourList *list, const uint8_t *defectMap, const LinePairRecord *pairs,
                              uint32_t pairCount, int width, int height, uint16_t left, uint16_t top, uint16_t right,
                              uint16_t bottom, uint16_t chamfer);

// Appends the records of the line-pair pass after the list's count records. False when a
// pair's records would not fit (the records written so far stay counted).
bool BuildLinePairNeighbourList(DefectNeighbourList *list, const LinePairRecord *pairs, uint32_t pairCount, int width,
                                int height, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);

// Replays the records in order on an image; the weighted formulas in single precision.
void ApplyDefectNeighbourList(uint16_t *image, const DefectNeighbourList *list, uint8_t bitDepth);

}  // namespace morvane
