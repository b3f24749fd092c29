#pragma once
// The ghost correction of one image: prepare the stored ghost frame (offset, gain, defects,
// smoothing), take its mean as the ghost level and compensate the image by the decay model.
#include <cstddef>
#include <cstdint>

#include "morvane/DefectKernels.h"

namespace morvane {

class LanePool;

struct GhostJob {
    uint16_t *ghostFrame = nullptr;  // width x height, corrected in place when prepared
    uint16_t *workBuffer = nullptr;  // receives the prepared frame; null: the frame is used as is
    int16_t method = 0;              // 1 the power model, otherwise the double exponential
    uint16_t width = 0;
    uint16_t height = 0;
    const uint16_t *offsetTemplate = nullptr;
    uint8_t bitDepth = 16;
    uint16_t base = 0;
    uint16_t gainPoints = 0;
    const uint16_t *gainTemplates = nullptr;  // point j at j x width x height
    const uint16_t *gainLevels = nullptr;
    const uint8_t *defectMap = nullptr;
    const LinePairRecord *linePairs = nullptr;
    uint16_t linePairCount = 0;
    uint16_t marginLeft = 0;
    uint16_t marginTop = 0;
    uint16_t marginRight = 0;
    uint16_t marginBottom = 0;
    uint8_t smoothRadius = 0;
    double t = 0;
    double a = 0, b = 0, c = 0, d = 0, k = 0;
    uint8_t segmentMode = 0;
};
static_assert(offsetof(GhostJob, workBuffer) == 8 && offsetof(GhostJob, method) == 16 &&
                  offsetof(GhostJob, width) == 18 && offsetof(GhostJob, height) == 20 &&
                  offsetof(GhostJob, offsetTemplate) == 24 && offsetof(GhostJob, bitDepth) == 32 &&
                  offsetof(GhostJob, base) == 34 && offsetof(GhostJob, gainPoints) == 36 &&
                  offsetof(GhostJob, gainTemplates) == 40 && offsetof(GhostJob, gainLevels) == 48 &&
                  offsetof(GhostJob, defectMap) == 56 && offsetof(GhostJob, linePairs) == 64 &&
                  offsetof(GhostJob, linePairCount) == 72 && offsetof(GhostJob, marginLeft) == 74 &&
                  offsetof(GhostJob, marginBottom) == 80 && offsetof(GhostJob, smoothRadius) == 82 &&
                  offsetof(GhostJob, t) == 88 && offsetof(GhostJob, a) == 96 && offsetof(GhostJob, k) == 128 &&
                  offsetof(GhostJob, segmentMode) == 136 && sizeof(GhostJob) == 144,
              "GhostJob layout");

// Corrects src into dst (may be the same buffer) against the job's ghost frame. The
// preparation and the compensation run on the given lanes and pool; the auto flag off with
// exactly one lane runs everything inline. The factor and the ghost level go to the
// out-pointers that are not null. Nothing happens without dst, src, the job or its frame.
void ApplyGhostCorrection(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const GhostJob *job,
                          double *factorOut, uint16_t *levelOut, LanePool *pool);

}  // namespace morvane
