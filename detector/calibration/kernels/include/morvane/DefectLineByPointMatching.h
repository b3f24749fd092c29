#pragma once
// Repair of whole defective rows and columns of a 16-bit image by point matching: each pixel
// of a marked line takes the value found where the image best matches its neighbourhood, or
// an interpolation when no good match exists.
#include <cstdint>
#include <vector>

#include "morvane/ClusterDefect.h"

namespace morvane {

class CDefectLineByPointMatching : public CClusterDefect {
public:
    CDefectLineByPointMatching() = default;
    ~CDefectLineByPointMatching() override;

    // The cluster initialisation (usually without a defect map), then zeroed marks of H + 1
    // rows and W + 1 columns; the last entry of each stays 0 and ends every run.
    bool Init(const uint8_t *defectMap, int width, int height, unsigned flags, int windowRadius,
              int rangeRadius) override;
    // Lines are repaired through CorrectLines only.
    void Correct(uint16_t *image, int minSize, int maxSize) override;
    void Release() override;
    bool LabelClusters() override;
    bool LabelClustersByFlood() override;

    // Repairs every marked row, then every marked column, in place; runs of adjacent lines
    // from both ends inward. Threshold -1 means 900.
    virtual void CorrectLines(uint16_t *image, int32_t threshold);
    // Marks row (isRow) or column index; indexes outside the image are ignored.
    virtual void MarkLine(bool isRow, int32_t index);
    virtual void ClearMarks();
    // Repairs pixel (x, y); matches centred within the rectangle x1 ... x2, y1 ... y2 widened by
    // the window radius are not used, nor sources flagged at or above limit.
    virtual void CorrectPixelByPointMatching(uint16_t *image, int x, int y, int x1, int y1, int x2, int y2,
                                             int32_t threshold, uint8_t limit);

    const uint8_t *rowMarks() const { return rowMarks_.empty() ? nullptr : rowMarks_.data(); }
    const uint8_t *columnMarks() const { return columnMarks_.empty() ? nullptr : columnMarks_.data(); }

private:
    void RepairLine(uint16_t *image, bool isRow, int index, int32_t threshold);

    std::vector<uint8_t> rowMarks_;
    std::vector<uint8_t> columnMarks_;
};

}  // namespace morvane
