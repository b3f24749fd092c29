#pragma once
// The defect finder: turns the light and dark frames of a defect run into a defect map (0 good,
// 255 defect) in two or three rounds of statistical cuts over grid cells. The settings part of
// its parameters comes from calib.ini (DefectFinderParameters); the run part (buffers, sizes,
// margins in force, statistics) is filled by the generation flow before each call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "fpd/SdkPort.h"
#include "morvane/DefectCuts.h"
#include "morvane/DefectFrames.h"
#include "morvane/Lanes.h"
#include "morvane/Settings.h"

namespace morvane {

struct DefectFinderRun {
    static constexpr int kGroupCapacity = 16;

    // Map planes of fullWidth x fullHeight bytes each; see DefectMapBytes for the size needed.
    uint8_t *map = nullptr;
    std::size_t mapBytes = 0;
    // Gain-by-defect image (may be null): plane 0 the mean difference plus meanBase, plane 1 (at
    // fullWidth x fullHeight values) the last frame's difference plus base.
    uint16_t *gainByDefect = nullptr;
    int gainByDefectCapacity = 0;  // 16-bit values
    const uint16_t *referenceDark = nullptr;  // effective size; replaces the dark frame of differences

    int base = 0, meanBase = 0;
    int groupCount = 0;
    int framesPerGroup[kGroupCapacity] = {};
    bool fullField = false, equalIsGood = false, reportAuthority = false;
    int fullWidth = 0, fullHeight = 0;
    std::vector<int32_t> dummyColumns, dummyRows;  // removed before finding, 255 in the result
    RawMargins rawMargins;
    KeyArea keyArea;  // inclusive, effective geometry
    int badLinePercent = 0;
    bool driveMode = false;  // columns judged per image half

    // In force: [0] set 1, [1] set 2, [2] WeakCut6.
    Margins dummyInForce[3];
    Margins gridEdgeInForce[2];
    int gridLengthXInForce[3] = {256, 256, 64}, gridLengthYInForce[3] = {256, 256, 256};
    Margins fullFieldEdgeInForce;
    const GateDividerExclusion *gateDividers = nullptr;

    int tftCount = 1, tftIndex = 0;
    uint32_t tftMask = 0;

    // Statistics: entry 12 x (round - 1) + step; the finder adds, it never clears.
    int counters[24] = {};
    int overWidth[24] = {};

    // Lane pool of the quadrant runs of method 5 (null: the quadrants run on the caller).
    LanePool *pool = nullptr;

    // Called before each frame is read (round, 1-based frame number); a test seam.
    std::function<void(int, int)> beforeFrameRead;
};

// Bytes of the map buffer the finder needs for this method and round setting: two planes, a
// third for method 5 or a third round, and the line flags behind it for a third round.
std::size_t DefectMapBytes(int width, int height, int method, int weakCut6Round, bool halves);

// Result 0; 2 invalid arguments; 3 a work buffer could not be had; 1 a raw frame failed or a
// round failed; -180 a container frame failed. The map, the gain-by-defect image and the
// statistics are valid in every case.
int FindDefectPointsByGrid(const fpd::WString &prefix, DefectFinderParameters &settings, DefectFinderRun &run);

// Fault seam: the largest work-buffer total the finder may allocate (0 = no limit).
void SetDefectFinderBufferLimit(std::size_t bytes);

// Test seam: false makes method 5 cut the whole image on the calling thread where it would
// cut four quadrants on the pool.
void SetDefectFinderQuadrants(bool on);

}  // namespace morvane
