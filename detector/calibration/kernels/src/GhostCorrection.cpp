/*
 * Compensates an image for a ghost frame, handing the ghost, its mean level and a decay factor to
 * the kernel that writes dst. With a work buffer, the ghost is first corrected for offset, gain
 * and defects in place, then smoothed into that buffer; without one it is used as it stands. A
 * single flag chooses between direct kernels and their pool versions for the offset, gain and
 * compensation steps.
 */
#include "morvane/GhostCorrection.h"

#include "morvane/Kernels.h"
#include "morvane/Lanes.h"

namespace morvane {

void ApplyGhostCorrection(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const GhostJob *job,
                          double *factorOut, uint16_t *levelOut, LanePool *pool) {
    // With any of these missing the call returns early, and neither dst nor the two outputs are
    // written.
    if (!dst || !src || !job || !job->ghostFrame) return;
    const int max = PixelMaxForBits(job->bitDepth);
    const int n = int(job->width) * int(job->height);
    const bool inlineOnly = !autoFlag && lanes == 1;
    const uint16_t *ghost = job->ghostFrame;
    if (job->workBuffer) {
        // The job's own frame is overwritten here, so after the call it holds corrected values,
        // not the raw ones.
        uint16_t *frame = job->ghostFrame;
        if (inlineOnly) {
            SubtractOffsetClamped(frame, frame, job->offsetTemplate, nullptr, job->bitDepth, job->base, n);
            ApplyMultiPointGain(frame, job->gainPoints, job->gainTemplates, job->gainLevels, job->bitDepth, job->base,
                                n, n, job->segmentMode);
        } else if (job->gainPoints == 1 && job->gainLevels) {
            // A single gain point lets offset and gain go in one pass over the frame.
            ApplyOffsetGainParallel(autoFlag, lanes, frame, job->offsetTemplate, job->gainTemplates,
                                    job->gainLevels[0], job->bitDepth, job->base, n, pool);
        } else {
            SubtractOffsetParallel(autoFlag, lanes, frame, frame, job->offsetTemplate, nullptr, job->bitDepth,
                                   job->base, n, pool);
            ApplyMultiPointGainParallel(autoFlag, lanes, frame, job->gainPoints, job->gainTemplates, job->gainLevels,
                                        job->bitDepth, job->base, n, n, job->segmentMode, pool);
        }
        InterpolateDefectPixels(frame, job->defectMap, job->linePairs, job->linePairCount, job->bitDepth, job->width,
                                job->height, job->marginLeft, job->marginTop, job->marginRight, job->marginBottom, 0);
        // The smoothing copies the frame into the work buffer before it writes the inner pixels.
        SmoothImageBox(job->workBuffer, frame, job->width, job->height, job->smoothRadius);
        ghost = job->workBuffer;
    }
    // Level is measured on the same pixels that are compensated with, hence after smoothing.
    const uint16_t level = MeanU16(ghost, uint32_t(n));
    const double factor = GhostDecayFactor(job->method, job->t, job->a, job->b, job->c, job->d, job->k);
    if (inlineOnly)
        CompensateGhostLinear(dst, src, ghost, n, factor, level, uint16_t(max));
    else
        CompensateGhostParallel(autoFlag, lanes, dst, src, ghost, n, factor, level, uint16_t(max), pool);
    if (factorOut) *factorOut = factor;
    if (levelOut) *levelOut = level;
}

}  // namespace morvane
