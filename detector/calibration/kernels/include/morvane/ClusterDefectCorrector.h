#pragma once
// Cluster defect correction with a fixed configuration: 4-connected clusters sorted by size;
// up to 4 pixels a masked 5 x 5 mean, 5 to 40 pixels a distance-ordered filling by patch
// matching, 41 or more patch matching pixel by pixel when elongated or very large.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morvane/ClusterDefect.h"

namespace morvane {

class ClusterDefectCorrector {
public:
    // Sizes the object for W x H images; no clusters. False (and empty) for a non-positive size.
    bool Init(int width, int height);
    // Takes the clusters of a defect map (nonzero = defective) of at least W x H bytes, rows
    // stride bytes apart. -1, with the previous clusters kept, for a short stride or row count.
    int LoadDefectMap(const uint8_t *map, std::size_t stride, int rows);
    // Repairs the image in place with patch size P and search radius S, held to what fits the
    // image: odd P >= 1, (P - 1) / 2 <= S, 2S + 1 within the image's width and height.
    int Correct(uint16_t *image, int patchSize, int searchRadius);
    void Release();

    int width() const { return width_; }
    int height() const { return height_; }
    int patchSize() const { return patchSize_; }
    int searchRadius() const { return searchRadius_; }
    int clusterCount() const { return clusterCount_; }
    const std::vector<ClusterRecord> &clusters() const { return clusters_; }  // points are (row, column)

private:
    uint16_t &Pixel(int y, int x) {
        return borderedImage_[std::size_t(y + border_) * std::size_t(width_ + 2 * border_) + std::size_t(x + border_)];
    }
    uint8_t Loaded(int y, int x) const {
        return borderedMap_[std::size_t(y + border_) * std::size_t(width_ + 2 * border_) + std::size_t(x + border_)];
    }
    uint8_t &Working(int y, int x) { return workingMap_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }

    void CorrectClusters();
    void CorrectSmallCluster(const ClusterRecord &cluster);
    void CorrectMediumCluster(const ClusterRecord &cluster);
    void CorrectLargeCluster(const ClusterRecord &cluster);
    void UpdateDistance(int gridWidth, int cell);
    uint16_t FillByPatchMatch(int y, int x, int y0, int y1, int x0, int x1);
    // Best centre (cy, cx) for the window around (y, x) outside the exclusion box; false for none.
    bool FindBestPatch(int y, int x, int y0, int y1, int x0, int x1, int &cy, int &cx);
    uint16_t EdgeSearch(int y, int x);

    int borderWindow_ = 0;
    int border_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> workingMap_;
    std::vector<uint8_t> borderedMap_;
    std::vector<ClusterRecord> clusters_;
    int clusterCount_ = 0;
    int patchSize_ = 0;
    int searchRadius_ = 0;
    std::vector<uint16_t> borderedImage_;
    // Scratch of the distance-ordered filling, kept across clusters.
    std::vector<uint16_t> gridFlags_;
    std::vector<double> gridDistances_;
    std::vector<BandEntry> band_;
    // The template list of the edge search: values and their cells (i * P + j).
    std::vector<uint16_t> templateValues_;
    std::vector<int> templateCells_;
};

}  // namespace morvane
