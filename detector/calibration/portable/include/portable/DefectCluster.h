#pragma once
// Cluster defect correction: the defect pixels are grouped into 4-connected clusters once and
// every image is corrected cluster by cluster, smallest first: a masked mean for small
// clusters, front propagation with patch matching for medium ones, patch matching pixel by
// pixel for long or very large ones; compact large clusters stay as they are.
#include <cstdint>
#include <utility>
#include <vector>

#include "portable/DefectData.h"
#include "portable/Geometry.h"

namespace fpd::portable {

struct ClusterParams {
    const FpdParams *fpdParams = nullptr;
    const ImageSizeMode *sizeMode = nullptr;
    int32_t windowRadius = 1;
    int32_t rangeRadius = 10;
    int32_t minSize = 5;
    int32_t maxSize = 40;
    uint8_t checkerboard = 0;
};

struct DefectCluster {
    uint32_t label = 0;
    uint32_t parent = 0;
    std::vector<std::pair<uint32_t, uint32_t>> pixels;  // {column, row}, in raster order
    uint64_t count = 0;
    uint32_t minRow = 0, maxRow = 0, minColumn = 0, maxColumn = 0;
};

// Work codes of the map of the image being corrected.
enum ClusterWorkCode : uint8_t {
    kClusterGood = 0, kClusterSmall = 1, kClusterInpainted = 2, kClusterEdgeMean = 3, kClusterLarge = 254,
    kClusterDefect = 255
};

// Marks the seam of panels made of two halves as defect lines: product 152 the rows across the
// middle of the binned frame (three without binning, else one), product 196 the columns.
void MarkSeamLines(uint8_t *map, const FpdParams &fpd, const ImageSizeMode &mode);

class DoDefectDataByCluster : public DoDefectData {
public:
    // This class is set up through InitCluster only.
    bool Init(const DefectDataParams *, const DoDefectData_Buffers *) override { return false; }
    // False when set up already, an argument or the source map is missing, the window radius is
    // 0 or above 9, the range radius 0, or the image smaller than the search or too small for
    // the defect classes.
    virtual bool InitCluster(const DefectDataParams *params, const DoDefectData_Buffers *source,
                             const ClusterParams *clusterParams);
    void Release() override;
    void Apply(uint16_t *pixels, const PixelTypeInfo &type) override;
    std::string GetClassName() const override { return "DoDefectDataByCluster"; }
    const std::vector<DefectCluster> &GetClusters() const { return clusters_; }
    // The work codes of the last corrected image.
    const std::vector<uint8_t> &GetWorkMap() const { return work_; }

protected:
    void Prepare() override;
    bool FindClusters();
    void CorrectSmallCluster(uint16_t *pixels, const DefectCluster &cluster);
    void CorrectMediumCluster(uint16_t *pixels, const DefectCluster &cluster);
    void InpaintByPatch(uint16_t *pixels, int x, int y, int minColumn, int minRow, int maxColumn, int maxRow,
                        uint8_t threshold);
    void CorrectLargeCluster(uint16_t *pixels, const DefectCluster &cluster);
    void UpdateArrivalTime(uint32_t index);
    double SolveArrivalTime(bool f1, bool f2, double t1, double t2) const;

private:
    std::unique_ptr<ClusterParams> cluster_;
    std::vector<uint8_t> work_, state_;
    std::vector<double> arrival_;
    std::vector<DefectCluster> clusters_;
    std::vector<uint32_t> touched_;  // state and arrival entries to clear after a medium cluster
};

}  // namespace fpd::portable
