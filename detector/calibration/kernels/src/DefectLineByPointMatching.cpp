/*
 * Repairs whole rows and columns of an image pixel by pixel with the patch matching of the base
 * class. Init sizes two mark arrays, MarkLine flags the lines to repair, and CorrectLines turns
 * marks and defect map into the per-pixel status that the repair consults. Marks stay set until
 * ClearMarks or Release, so the same lines can be repaired in several images.
 */
#include "morvane/DefectLineByPointMatching.h"

#include <algorithm>
#include <new>

namespace morvane {

CDefectLineByPointMatching::~CDefectLineByPointMatching() { CDefectLineByPointMatching::Release(); }

bool CDefectLineByPointMatching::Init(const uint8_t *defectMap, int width, int height, unsigned flags,
                                      int windowRadius, int rangeRadius) {
    // The base goes first; if the mark arrays then cannot be allocated, Release also gives up what
    // the base acquired.
    if (!CClusterDefect::Init(defectMap, width, height, flags, windowRadius, rangeRadius)) return false;
    try {
        // One entry more than there are lines: a height of 4 gives 5 entries, the last staying 0
        // to end the run search in CorrectLines.
        rowMarks_.assign(std::size_t(height) + 1, 0);
        columnMarks_.assign(std::size_t(width) + 1, 0);
    } catch (const std::bad_alloc &) {
        Release();
        return false;
    }
    return true;
}

// Deliberately does nothing to the image; the repair here runs through CorrectLines.
void CDefectLineByPointMatching::Correct(uint16_t *, int, int) {}

void CDefectLineByPointMatching::Release() {
    // Swapping with an empty vector gives the memory back, which clear() need not do. Empty marks
    // also make MarkLine and CorrectLines do nothing.
    std::vector<uint8_t>().swap(rowMarks_);
    std::vector<uint8_t>().swap(columnMarks_);
    CClusterDefect::Release();
}

bool CDefectLineByPointMatching::LabelClusters() {
    // Without a defect map there is nothing to label, and that counts as success.
    return defectMap_ ? CClusterDefect::LabelClusters() : true;
}

bool CDefectLineByPointMatching::LabelClustersByFlood() {
    return defectMap_ ? CClusterDefect::LabelClustersByFlood() : true;
}

void CDefectLineByPointMatching::MarkLine(bool isRow, int32_t index) {
    if (isRow) {
        // The upper bound keeps the extra entry at height_ from being set; a mark there would let
        // the run search read past the array.
        if (!rowMarks_.empty() && index >= 0 && index < height_) rowMarks_[std::size_t(index)] = 1;
    } else if (!columnMarks_.empty() && index >= 0 && index < width_) {
        columnMarks_[std::size_t(index)] = 1;
    }
}

void CDefectLineByPointMatching::ClearMarks() {
    if (!rowMarks_.empty()) std::fill(rowMarks_.begin(), rowMarks_.begin() + height_, 0);
    if (!columnMarks_.empty()) std::fill(columnMarks_.begin(), columnMarks_.begin() + width_, 0);
}

void CDefectLineByPointMatching::RepairLine(uint16_t *image, bool isRow, int index, int32_t threshold) {
    const int length = isRow ? width_ : height_;
    for (int i = 0; i < length; ++i) {
        const int x = isRow ? i : index, y = isRow ? index : i;
        CorrectPixelByPointMatching(image, x, y, x, y, x, y, threshold, kStatusLarge);
        // Set only after the pixel is repaired. It no longer counts as kStatusGood or as
        // kStatusDefective, so the plain averages of later pixels still pass it over.
        status_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = kStatusLarge;
    }
}

void CDefectLineByPointMatching::CorrectLines(uint16_t *image, int32_t threshold) {
    if (!image || rowMarks_.empty() || columnMarks_.empty()) return;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const std::size_t k = std::size_t(y) * std::size_t(width_) + std::size_t(x);
            // Map defects off the marked lines get the defective status too, but this method does
            // not repair them.
            const bool bad = rowMarks_[std::size_t(y)] || columnMarks_[std::size_t(x)] || (defectMap_ && defectMap_[k]);
            status_[k] = bad ? kStatusDefective : kStatusGood;
        }
    // Rows come first, so a pixel where a marked row and column cross is repaired twice and keeps
    // the result of the column pass.
    for (bool isRow : {true, false}) {
        const std::vector<uint8_t> &marks = isRow ? rowMarks_ : columnMarks_;
        const int count = isRow ? height_ : width_;
        for (int i = 0; i < count;) {
            if (!marks[std::size_t(i)]) {
                ++i;
                continue;
            }
            int last = i;
            while (marks[std::size_t(last) + 1]) ++last;  // the entry past the end is always 0
            // Works from both edges of a run inwards, so the outer lines, next to intact ones, are
            // done first: a run 10 to 13 goes 10, 13, 11, 12. The middle line of an odd run is
            // repaired once.
            for (int lo = i, hi = last; lo <= hi; ++lo, --hi) {
                RepairLine(image, isRow, lo, threshold);
                if (hi != lo) RepairLine(image, isRow, hi, threshold);
            }
            i = last + 1;
        }
    }
}

void CDefectLineByPointMatching::CorrectPixelByPointMatching(uint16_t *image, int x, int y, int x1, int y1, int x2,
                                                             int y2, int32_t threshold, uint8_t limit) {
    if (!image || status_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    PatchMatch m;
    SearchPatch(image, x, y, x1, y1, x2, y2, limit, m);
    uint16_t &px = image[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
    const bool angle = (flags_ & kClusterAngle) != 0;
    // kClusterAngle overrides kClusterRatio when both are set.
    const bool nearIdentical = !angle && (flags_ & kClusterRatio) != 0;
    if (nearIdentical) {
        TakeMatch(image, x, y, m, limit);
        return;
    }
    // A threshold of -1 selects 900. In angle mode the score is fixed at 1, so the fallback below
    // is reached only with a threshold under 1.
    const double limitScore = threshold == -1 ? 900.0 : double(threshold);
    const double score = angle ? 1.0 : m.bestScore;
    // A best match that scores too badly is replaced by a mean: first of the vertical neighbours,
    // then of the horizontal ones, each pair only if both are kStatusGood, then of the template.
    // Neighbours 100 and 103 give 101. If none applies, the pixel keeps its value.
    if (m.haveBest && score > limitScore) {
        const int32_t up = MirroredIndex(y - 1, x), down = MirroredIndex(y + 1, x);
        const int32_t left = MirroredIndex(y, x - 1), right = MirroredIndex(y, x + 1);
        if (status_[std::size_t(up)] == kStatusGood && status_[std::size_t(down)] == kStatusGood)
            px = uint16_t((int(image[up]) + int(image[down])) / 2);
        else if (status_[std::size_t(left)] == kStatusGood && status_[std::size_t(right)] == kStatusGood)
            px = uint16_t((int(image[left]) + int(image[right])) / 2);
        else if (m.templateCount > 0)
            px = uint16_t(m.templateSum / m.templateCount);
        return;
    }
    TakeMatch(image, x, y, m, limit);
}

}  // namespace morvane
