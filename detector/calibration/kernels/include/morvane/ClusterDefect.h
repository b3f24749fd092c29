#pragma once
// Cluster-wise correction of the defective pixels of a 16-bit image: clusters of a byte
// defect map, repaired by size class (masked mean, distance-ordered patch filling, patch
// matching pixel by pixel).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

// A pixel of a cluster. CClusterDefect stores (column, row), ClusterDefectCorrector (row, column).
struct ClusterPoint {
    int32_t first = 0;
    int32_t second = 0;
};
static_assert(sizeof(ClusterPoint) == 8, "ClusterPoint layout");

struct ClusterRecord {
    int label = 0;
    int parent = 0;  // 0: none
    int count = 0;
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    std::vector<ClusterPoint> pixels;
};

struct FloodPixel {
    int32_t column = 0, row = 0;
    int32_t fromColumn = -1, fromRow = -1;  // -1, -1 for the seed
};

// Pixels of one flood cluster by their count of good neighbours (0 ... 8).
struct FloodCluster {
    std::vector<FloodPixel> byGoodNeighbours[9];
    int count = 0;
};

struct BandEntry {
    int32_t column = 0;
    int32_t row = 0;
    double distance = 0;
};
static_assert(sizeof(BandEntry) == 16 && offsetof(BandEntry, distance) == 8, "BandEntry layout");

// Two-pass 4-connected labelling of the W x H map (rows stride bytes apart; nonzero =
// defective). Each group ends as one record whose list holds its own scan-order pixels
// followed by the lists merged into it, higher labels first; bounds filled in. Points are
// (row, column) when rowFirst, else (column, row). Records stay in label order.
void LabelFourConnected(const uint8_t *map, std::size_t stride, int width, int height, bool rowFirst,
                        std::vector<ClusterRecord> &clusters);

// Sorts by pixel count, ascending; equal counts keep label (scan) order.
void SortClustersBySize(std::vector<ClusterRecord> &clusters);

// Arrival distance from two neighbours (pending = not yet known).
double SolveArrivalDistance(bool aPending, bool bPending, double ta, double tb);

// Method flags of CClusterDefect.
enum ClusterFlag : unsigned {
    kClusterRowStep2 = 0x1,
    kClusterRowStep2Late = 0x2,
    kClusterAngle = 0x4,
    kClusterKeepLabelOrder = 0x8,
    kClusterCompactLarge = 0x10,
    kClusterFlood8 = 0x20,
    kClusterFlood4 = 0x40,
    kClusterFloodPatch = 0x80,
    kClusterRatio = 0x100,
    kClusterEvenOnly = 0x200,
    kClusterOddOnly = 0x400,
};

// Status map codes.
constexpr uint8_t kStatusGood = 0;
constexpr uint8_t kStatusDefective = 255;
constexpr uint8_t kStatusSmall = 1;
constexpr uint8_t kStatusFilled = 2;
constexpr uint8_t kStatusEdgeMean = 3;
constexpr uint8_t kStatusSmallFlood = 32;
constexpr uint8_t kStatusFloodMean = 33;
constexpr uint8_t kStatusLarge = 254;

constexpr int64_t kMaxClusterPixels = 268435455;

class CClusterDefect {
public:
    CClusterDefect() = default;
    virtual ~CClusterDefect();
    CClusterDefect(const CClusterDefect &) = delete;
    CClusterDefect &operator=(const CClusterDefect &) = delete;

    // The defect map (W x H bytes, may be null) is borrowed until Release. Radius -1 takes the
    // default; the window radius is held to 1 ... 9, the range radius to at least 1. False for
    // an empty or too large image, a failed allocation or a failed labelling.
    virtual bool Init(const uint8_t *defectMap, int width, int height, unsigned flags, int windowRadius,
                      int rangeRadius);
    // Repairs the image in place; negative sizes take 5 and 40 (flood mode: as passed).
    virtual void Correct(uint16_t *image, int minSize, int maxSize);
    virtual void Release();
    virtual bool LabelClusters();
    virtual bool LabelClustersByFlood();
    virtual void CorrectSmallCluster(uint16_t *image, const std::vector<ClusterPoint> &pixels);
    virtual void CorrectMediumCluster(uint16_t *image, const ClusterRecord &cluster);
    virtual void FillByPatchMatch(uint16_t *image, int x, int y, int x0, int y0, int x1, int y1, uint8_t level);
    virtual void CorrectLargeCluster(uint16_t *image, const ClusterRecord &cluster);
    virtual void CorrectSmallFloodCluster(uint16_t *image, const FloodCluster &cluster);
    virtual void CorrectFloodCluster(uint16_t *image, const FloodCluster &cluster);
    virtual void UpdateDistance(int index);
    virtual double SolveDistance(bool aPending, bool bPending, double ta, double tb);

    int width() const { return width_; }
    int height() const { return height_; }
    int windowRadius() const { return windowRadius_; }
    int rangeRadius() const { return rangeRadius_; }
    int pad() const { return pad_; }
    unsigned flags() const { return flags_; }
    const std::vector<ClusterRecord> &clusters() const { return clusters_; }
    const std::vector<FloodCluster> &floodClusters() const { return floodClusters_; }
    const uint8_t *statusMap() const { return status_.empty() ? nullptr : status_.data(); }
    // Linear index of (row, column) mirrored into the image; rows and columns up to pad outside.
    int32_t MirroredIndex(int row, int column) const {
        return mirror_[std::size_t(row + pad_) * std::size_t(width_ + 2 * pad_) + std::size_t(column + pad_)];
    }

protected:
    bool floodMode() const { return (flags_ & (kClusterFlood8 | kClusterFlood4)) != 0; }
    void RebuildStatus();
    // Masked 5 x 5 mean of (c, r) over usable pixels; false when none was usable.
    bool MaskedMean(const uint16_t *image, int c, int r, uint16_t &value) const;

    // What a patch search around (x, y) found; indexes are linear pixel indexes, -1 = none.
    struct PatchMatch {
        bool haveBest = false;
        double bestScore = 0;
        int bestSource = -1;
        int goodMatch = -1;      // ratio mode: last passing candidate with a good source
        int fallbackMatch = -1;  // ratio mode: last passing candidate with a source below the level
        int64_t templateSum = 0;
        int templateCount = 0;
    };
    void SearchPatch(const uint16_t *image, int x, int y, int x0, int y0, int x1, int y1, uint8_t level,
                     PatchMatch &match) const;
    // Writes the match's value into (x, y): the good match, the fallback match, the best source
    // when flagged below level, else the template mean; unchanged without any of them.
    void TakeMatch(uint16_t *image, int x, int y, const PatchMatch &m, uint8_t level) const;

    int width_ = 0;
    int height_ = 0;
    const uint8_t *defectMap_ = nullptr;
    std::vector<uint8_t> status_;
    std::vector<int32_t> distanceFlags_;
    std::vector<double> distances_;
    std::vector<ClusterRecord> clusters_;
    std::vector<FloodCluster> floodClusters_;
    std::vector<BandEntry> band_;
    int windowRadius_ = 0;
    int rangeRadius_ = 0;
    std::vector<int32_t> mirror_;
    std::vector<std::size_t> touched_;  // cells of the distance maps to reset after a cluster
    int pad_ = 0;
    unsigned flags_ = 0;
};

}  // namespace morvane
