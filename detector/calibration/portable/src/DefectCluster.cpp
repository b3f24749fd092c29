/*
 * Corrects defect pixels cluster by cluster, with a method chosen by cluster size. InitCluster
 * copies the settings, marks seam lines if splice is set, and groups the map into connected
 * clusters, smallest first. Apply then copies the map into work_ and corrects the clusters in that
 * order: a mean for small ones, patch copying inward from the rim for medium ones, and patch
 * copying in raster order for long or wide large ones. work_ holds the state of each pixel, so
 * corrected pixels can serve later ones; state_ and arrival_ are scratch space that must be zero
 * between clusters.
 */
#include "portable/DefectCluster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fpd::portable {
namespace {

constexpr double kFar = 100000.0;

// Position i of an axis of n mirrored into it without repeating the edge (-1 -> 1, n -> n - 2).
int mirror(int i, int n) {
    // A single position has no neighbour to mirror to: with n = 1 the loop below would swing
    // between i and -i for ever.
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

// First of the 2r + 1 positions around c, moved inside 0 ... n - 1.
int windowStart(int c, int r, int n) {
    // With r = 3 and n = 100, centre 1 gives 0, 50 gives 47 and 98 gives 93, so the 7 positions
    // stay inside. This needs n >= 2r + 1, which InitCluster checks.
    if (c < r) return 0;
    if (c >= n - r) return n - 1 - 2 * r;
    return c - r;
}

const uint8_t kSmallMask[5][5] = {
    {1, 0, 1, 0, 1}, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1},
};

}  // namespace

void MarkSeamLines(uint8_t *map, const FpdParams &fpd, const ImageSizeMode &mode) {
    if (!map) return;
    const int product = fpd.ints[FpdParams::kProductNo];
    if (product != 152 && product != 196) return;
    const bool rows = product == 152;
    // In binning mode 0 three lines are marked, otherwise one: a frame of 3072 lines has its seam
    // at 1536 and gets 1535 to 1537, or just 1536.
    const int64_t n = mode.GetBinningMode() == 0 ? 3 : 1;
    const int64_t W = mode.GetWidth(), H = mode.GetHeight();
    const int64_t seam = rows ? mode.GetBinnedHeight() / 2 : mode.GetBinnedWidth() / 2;
    const int64_t origin = rows ? mode.GetRoiOutputTop() : mode.GetRoiOutputLeft();
    const int64_t length = rows ? H : W;
    if (mode.GetMode() == ImageSizeMode::kRegion && !(origin < seam && seam < origin + length - 1)) return;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t line = seam - n / 2 - origin + k;
        if (line < 0 || line >= length) continue;
        if (rows)
            std::memset(map + line * W, 255, size_t(W));
        else
            for (int64_t y = 0; y < H; ++y) map[y * W + line] = 255;
    }
}

bool DoDefectDataByCluster::InitCluster(const DefectDataParams *params, const DoDefectData_Buffers *source,
                                        const ClusterParams *cp) {
    if (cluster_ || !params || !source || !cp || !source->map) return false;
    // The radius limit of 9 matches the fixed 19 x 19 patch in InpaintByPatch, as 2 * 9 + 1 = 19.
    if (cp->windowRadius <= 0 || cp->windowRadius > 9 || cp->rangeRadius <= 0) return false;
    // The search and patch windows are moved inside the image: it must hold them.
    const int64_t span = 2 * int64_t(std::max(cp->rangeRadius, cp->windowRadius)) + 1;
    if (int64_t(params->width) < span || int64_t(params->height) < span) return false;
    if (!SetUp(params, source, false)) return false;
    // cluster_ must be set before Prepare, which needs it to mark the seams, and FindClusters must
    // run last to see these marks. From here on a second InitCluster is refused until Release.
    cluster_ = std::make_unique<ClusterParams>(*cp);
    Prepare();
    const size_t n = size_t(params->width) * params->height;
    work_.assign(n, 0);
    state_.assign(n, 0);
    arrival_.assign(n, 0.0);
    return FindClusters();
}

void DoDefectDataByCluster::Prepare() {
    if (params_->splice && cluster_ && cluster_->fpdParams && cluster_->sizeMode)
        MarkSeamLines(buffers_->map, *cluster_->fpdParams, *cluster_->sizeMode);
    DoDefectData::Prepare();
    doubleRows_.clear();  // no line flags are loaded, so there are no double lines
    doubleColumns_.clear();
}

void DoDefectDataByCluster::Release() {
    DoDefectData::Release();
    cluster_.reset();
    work_.clear();
    state_.clear();
    arrival_.clear();
    clusters_.clear();
    touched_.clear();
}

// Flood fill over the four direct neighbours, so pixels that touch only at a corner form separate
// clusters.
bool DoDefectDataByCluster::FindClusters() {
    clusters_.clear();
    const uint32_t W = params_->width, H = params_->height;
    const uint8_t *map = buffers_->map;
    std::vector<uint8_t> seen(size_t(W) * H, 0);
    std::vector<uint32_t> stack;
    uint32_t label = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const size_t start = size_t(y) * W + x;
            if (!map[start] || seen[start]) continue;
            DefectCluster c;
            c.label = c.parent = ++label;
            std::vector<uint32_t> members;
            stack.assign(1, uint32_t(start));
            seen[start] = 1;
            while (!stack.empty()) {
                const uint32_t i = stack.back();
                stack.pop_back();
                members.push_back(i);
                const uint32_t px = i % W, py = i / W;
                const int64_t next[4][2] = {{px, int64_t(py) - 1}, {int64_t(px) - 1, py}, {px + 1, py}, {px, py + 1}};
                for (const auto &q : next) {
                    if (q[0] < 0 || q[1] < 0 || q[0] >= W || q[1] >= H) continue;
                    const size_t j = size_t(q[1]) * W + size_t(q[0]);
                    if (map[j] && !seen[j]) {
                        seen[j] = 1;
                        stack.push_back(uint32_t(j));
                    }
                }
            }
            // Raster order replaces the stack order. It matters because a corrected pixel may feed
            // the next one.
            std::sort(members.begin(), members.end());
            c.count = members.size();
            c.minRow = c.minColumn = UINT32_MAX;
            for (uint32_t i : members) {
                const uint32_t px = i % W, py = i / W;
                c.pixels.emplace_back(px, py);
                c.minRow = std::min(c.minRow, py), c.maxRow = std::max(c.maxRow, py);
                c.minColumn = std::min(c.minColumn, px), c.maxColumn = std::max(c.maxColumn, px);
            }
            clusters_.push_back(std::move(c));
        }
    // Ascending size; clusters of one size keep the order of their first pixels.
    std::stable_sort(clusters_.begin(), clusters_.end(),
                     [](const DefectCluster &a, const DefectCluster &b) { return a.count < b.count; });
    return true;
}

void DoDefectDataByCluster::Apply(uint16_t *pixels, const PixelTypeInfo &) {
    if (!cluster_ || !buffers_ || !pixels || work_.empty()) return;
    // The last image left its correction states in work_; the fresh copy turns those pixels back
    // into defects.
    std::memcpy(work_.data(), buffers_->map, work_.size());
    for (const DefectCluster &c : clusters_) {
        // With minSize 5 and maxSize 100, sizes up to 4 go to the mean, 5 to 100 to the medium
        // method and 101 up to the large one. A negative minSize counts as 0.
        if (c.count < uint64_t(std::max(cluster_->minSize, 0)))
            CorrectSmallCluster(pixels, c);
        else if (int64_t(c.count) > cluster_->maxSize)
            CorrectLargeCluster(pixels, c);
        else
            CorrectMediumCluster(pixels, c);
    }
}

void DoDefectDataByCluster::CorrectSmallCluster(uint16_t *px, const DefectCluster &c) {
    const int W = int(params_->width), H = int(params_->height);
    for (const auto &p : c.pixels) {
        const int x = int(p.first), y = int(p.second);
        uint64_t sum = 0, n = 0;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                if (!kSmallMask[i][j]) continue;
                const size_t k = size_t(mirror(y - 2 + i, H)) * W + size_t(mirror(x - 2 + j, W));
                if (work_[k] == kClusterDefect) continue;
                sum += px[k];
                ++n;
            }
        if (n) {
            px[size_t(y) * W + x] = uint16_t(sum / n);
            work_[size_t(y) * W + x] = kClusterSmall;
        }
    }
}

// A cluster within rangeRadius of a border gets a clipped 3 x 3 mean. The others are filled inward
// from their rim: band holds the reached pixels, and the one with the lowest arrival time passes
// the front on to its neighbours.
void DoDefectDataByCluster::CorrectMediumCluster(uint16_t *px, const DefectCluster &c) {
    const int W = int(params_->width), H = int(params_->height), R = cluster_->rangeRadius;
    if (int(c.minRow) < R || int(c.maxRow) >= H - R || int(c.minColumn) < R || int(c.maxColumn) >= W - R) {
        for (const auto &p : c.pixels) {
            const int x = int(p.first), y = int(p.second);
            uint64_t sum = 0, n = 0;
            for (int v = std::max(y - 1, 0); v <= std::min(y + 1, H - 1); ++v)
                for (int u = std::max(x - 1, 0); u <= std::min(x + 1, W - 1); ++u) {
                    const size_t k = size_t(v) * W + u;
                    if (work_[k] == kClusterDefect) continue;
                    sum += px[k];
                    ++n;
                }
            if (n) {
                px[size_t(y) * W + x] = uint16_t(sum / n);
                work_[size_t(y) * W + x] = kClusterEdgeMean;
            }
        }
        return;
    }
    struct Band {
        int x, y;
        double arrival;
    };
    // Lists an index on its first change, so the clean-up at the end resets only these pixels and
    // not the whole image.
    auto touch = [&](size_t k, uint8_t state, double arrival) {
        if (state_[k] == 0 && arrival_[k] == 0.0) touched_.push_back(uint32_t(k));
        state_[k] = state;
        arrival_[k] = arrival;
    };
    // State 1 is a defect pixel not yet reached, 2 a pixel that is or was in the band, 0
    // everything else.
    for (const auto &p : c.pixels) touch(size_t(p.second) * W + p.first, 1, kFar);
    std::vector<Band> band;
    int bx0 = W, by0 = H, bx1 = -1, by1 = -1;
    const int steps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};  // up, left, right, down
    for (const auto &p : c.pixels)
        for (const auto &s : steps) {
            const int x = int(p.first) + s[0], y = int(p.second) + s[1];
            if (x < 0 || y < 0 || x >= W || y >= H) continue;
            const size_t k = size_t(y) * W + x;
            if (work_[k] == kClusterDefect || state_[k] != 0) continue;
            touch(k, 2, 0.0);
            band.push_back({x, y, 0.0});
            bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
        }
    uint64_t corrected = 0;
    while (corrected < c.count && !band.empty()) {
        std::stable_sort(band.begin(), band.end(), [](const Band &a, const Band &b) { return a.arrival < b.arrival; });
        // Copied, because push_back below may move the band's storage. New entries go to the end,
        // so p is still the first one when it is erased.
        const Band p = band.front();
        for (const auto &s : steps) {
            const int x = p.x + s[0], y = p.y + s[1];
            if (x < 0 || y < 0 || x >= W || y >= H) continue;
            const size_t k = size_t(y) * W + x;
            if (state_[k] == 2) {
                UpdateArrivalTime(uint32_t(k));
                // The band sorts by its own copy of the time, so that copy has to follow arrival_.
                for (Band &b : band)
                    if (b.x == x && b.y == y) {
                        b.arrival = arrival_[k];
                        break;
                    }
            } else if (state_[k] == 1) {
                ++corrected;
                // Inpainting comes before the change to work_: while work_ still marks the pixel
                // as a defect, its old value stays out of the patch and the mean.
                InpaintByPatch(px, x, y, bx0, by0, bx1, by1, 255);
                work_[k] = kClusterInpainted;
                UpdateArrivalTime(uint32_t(k));
                state_[k] = 2;
                band.push_back({x, y, arrival_[k]});
            }
        }
        band.erase(band.begin());
    }
    for (uint32_t k : touched_) state_[k] = 0, arrival_[k] = 0.0;
    touched_.clear();
}

// Takes the least of the four pairings of a vertical with a horizontal neighbour. A lone defect
// pixel, with four band neighbours at time 0, gets 1.
void DoDefectDataByCluster::UpdateArrivalTime(uint32_t index) {
    const int W = int(params_->width), H = int(params_->height);
    const int x = int(index % uint32_t(W)), y = int(index / uint32_t(W));
    // A neighbour outside the image counts as a defect pixel not yet reached.
    auto at = [&](int u, int v, bool &flag, double &t) {
        if (u < 0 || v < 0 || u >= W || v >= H) {
            flag = true;
            t = kFar;
            return;
        }
        const size_t k = size_t(v) * W + u;
        flag = state_[k] != 0;
        t = arrival_[k];
    };
    bool fu, fd, fl, fr;
    double tu, td, tl, tr;
    at(x, y - 1, fu, tu);
    at(x, y + 1, fd, td);
    at(x - 1, y, fl, tl);
    at(x + 1, y, fr, tr);
    double best = SolveArrivalTime(fu, fl, tu, tl);
    best = std::min(best, SolveArrivalTime(fu, fr, tu, tr));
    best = std::min(best, SolveArrivalTime(fd, fl, td, tl));
    best = std::min(best, SolveArrivalTime(fd, fr, td, tr));
    arrival_[index] = best;
}

double DoDefectDataByCluster::SolveArrivalTime(bool f1, bool f2, double t1, double t2) const {
    if (f1) return t2 + 1;
    if (f2) return t1 + 1;
    const double s = t1 + t2, base = (s - 2) / 2;
    if (base >= t1 && base >= t2) return base;
    const double r = 2 - (s / 2) * (s / 2);
    if (r < 0) return kFar;
    const double x = base + std::sqrt(r);
    return x >= t1 && x >= t2 ? x : kFar;
}

// Finds the patch in the search window with the smallest sum of absolute differences to the patch
// around (x, y) and copies the pixel at the matching place. Without a usable match it falls back
// to the mean of the known patch pixels.
void DoDefectDataByCluster::InpaintByPatch(uint16_t *px, int x, int y, int minColumn, int minRow, int maxColumn,
                                           int maxRow, uint8_t threshold) {
    const int W = int(params_->width), H = int(params_->height);
    const int w = cluster_->windowRadius, R = cluster_->rangeRadius, side = 2 * w + 1;
    const int sTop = windowStart(y, R, H), sLeft = windowStart(x, R, W);
    const int pTop = windowStart(y, w, H), pLeft = windowStart(x, w, W);
    uint32_t patch[19][19];
    uint64_t n = 0, sum = 0;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const size_t k = size_t(pTop + i) * W + size_t(pLeft + j);
            // 65536 lies above the 16-bit range, so the marker cannot be confused with a pixel
            // value.
            patch[i][j] = work_[k] == kClusterDefect ? 65536u : px[k];
            if (patch[i][j] != 65536u) ++n, sum += patch[i][j];
        }
    bool found = false;
    uint64_t best = 0;
    size_t source = 0;
    // The centres stay w away from the window's edges: R = 20 and w = 3 leave offsets 3 to 37. If
    // w exceeds R there are none and the mean is used.
    for (int cy = sTop + w; cy <= sTop + 2 * R - w; ++cy) {
        int column = 0;
        for (int cx = sLeft + w; cx <= sLeft + 2 * R - w; ++cx, ++column) {
            if (cluster_->checkerboard && column % 2 == 0) continue;
            // Rejects centres whose patch would touch the given box: for columns 50 to 54 and w =
            // 3, columns 47 to 57 drop out in the rows near the box.
            if (!(cy < minRow - w || cy > maxRow + w || cx < minColumn - w || cx > maxColumn + w)) continue;
            if (n == 0) continue;
            uint64_t d = 0;
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    if (patch[i][j] != 65536u)
                        d += uint64_t(std::llabs(int64_t(patch[i][j]) -
                                                 int64_t(px[size_t(cy - w + i) * W + size_t(cx - w + j)])));
            if (!found || d < best) {
                found = true;
                best = d;
                // Near a border the patch is shifted and the pixel is not at its centre, so its
                // offset in the patch is used: x = 1 with w = 3 has offset 1, not 3.
                source = size_t(cy - w + (y - pTop)) * W + size_t(cx - w + (x - pLeft));
            }
        }
    }
    const size_t target = size_t(y) * W + x;
    // The comparison is strict: a large cluster passes kClusterLarge, so pixels it has already
    // filled are not copied again. If n is 0 the pixel stays as it is.
    if (found && work_[source] < threshold)
        px[target] = px[source];
    else if (n > 0)
        px[target] = uint16_t(sum / n);
}

void DoDefectDataByCluster::CorrectLargeCluster(uint16_t *px, const DefectCluster &c) {
    const int64_t w = int64_t(c.maxColumn) - c.minColumn + 1, h = int64_t(c.maxRow) - c.minRow + 1;
    // Compact clusters are left alone: 150 x 20 returns here, while 150 x 15 reaches the ratio of
    // 10 and is filled, as is one with a side of 200 or more.
    if (w < 10 * h && h < 10 * w && w < 200 && h < 200) return;
    const uint32_t W = params_->width;
    for (const auto &p : c.pixels) {
        const int x = int(p.first), y = int(p.second);
        InpaintByPatch(px, x, y, x, y, x, y, kClusterLarge);
        work_[size_t(y) * W + x] = kClusterLarge;
    }
}

}  // namespace fpd::portable
