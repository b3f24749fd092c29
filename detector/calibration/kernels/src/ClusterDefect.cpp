/*
 * Groups the defective pixels of a map into connected clusters once, then replaces those pixels in
 * the images passed in afterwards. Init labels the clusters by a two-pass scan or by flood
 * filling, and Correct walks them and chooses between means and a patch search by cluster size and
 * flags. All repairs share one status array: Correct resets it from the map, and a filled pixel
 * takes a code other than defective, so later repairs can draw on it. The result therefore depends
 * on the order in which clusters and pixels are visited.
 */
#include "morvane/ClusterDefect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "ClusterGeometry.h"

namespace morvane {

// Scans in raster order and gives each set pixel the label of its upper or left neighbour, noting
// a parent link where two labels meet, then folds linked records together. Clusters come out in
// the raster order of their first pixel. The pixels inside a merged cluster are not in raster
// order: the parent's come first, then those of its children.
void LabelFourConnected(const uint8_t *map, std::size_t stride, int width, int height, bool rowFirst,
                        std::vector<ClusterRecord> &clusters) {
    clusters.clear();
    if (!map || width <= 0 || height <= 0) return;
    std::vector<int32_t> labels(std::size_t(width) * std::size_t(height), 0);
    std::vector<ClusterRecord> records;
    // Follows parent links up to the record that has none. Labels start at 1, so 0 can stand for
    // "no parent" here and for "no neighbour" below.
    auto root = [&](int label) {
        while (records[std::size_t(label - 1)].parent) label = records[std::size_t(label - 1)].parent;
        return label;
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = map + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            if (!row[x]) continue;
            const std::size_t k = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const int up = (y > 0 && row[std::ptrdiff_t(x) - std::ptrdiff_t(stride)]) ? labels[k - std::size_t(width)] : 0;
            const int left = (x > 0 && row[x - 1]) ? labels[k - 1] : 0;
            // rowFirst decides which coordinate goes into first; the bounding box below has to
            // undo the same choice.
            const ClusterPoint p = rowFirst ? ClusterPoint{y, x} : ClusterPoint{x, y};
            int label;
            if (!up && !left) {
                ClusterRecord rec;
                rec.label = label = int(records.size()) + 1;
                records.push_back(std::move(rec));
            } else if (up && left) {
                // Two branches meet here. For the rows 1 0 1 and 1 1 1, the last pixel sees label
                // 2 above and label 1 on its left, takes 1, and record 2 gets parent 1. Linking
                // the higher root to the lower one keeps the chains free of cycles.
                const int ru = root(up), rl = root(left);
                label = std::min(ru, rl);
                if (ru != rl) records[std::size_t(std::max(ru, rl) - 1)].parent = label;
            } else {
                label = root(up ? up : left);
            }
            labels[k] = label;
            // Looked up only now because the push_back above may have moved the records.
            ClusterRecord &rec = records[std::size_t(label - 1)];
            ++rec.count;
            rec.pixels.push_back(p);
        }
    }
    // Children (always of higher label than their parent) go into the parent, highest first.
    for (std::size_t i = records.size(); i-- > 0;) {
        // Going downwards, a record has already received all its own children when it is added to
        // its parent, so chains of several links collapse in one pass.
        ClusterRecord &rec = records[i];
        if (!rec.parent) continue;
        ClusterRecord &parent = records[std::size_t(rec.parent - 1)];
        parent.count += rec.count;
        parent.pixels.insert(parent.pixels.end(), rec.pixels.begin(), rec.pixels.end());
        std::vector<ClusterPoint>().swap(rec.pixels);
    }
    for (ClusterRecord &rec : records) {
        if (rec.parent) continue;
        // The box starts inverted, so the first pixel sets all four sides.
        rec.firstRow = height;
        rec.firstColumn = width;
        rec.lastRow = rec.lastColumn = 0;
        for (const ClusterPoint &p : rec.pixels) {
            const int r = rowFirst ? p.first : p.second, c = rowFirst ? p.second : p.first;
            rec.firstRow = std::min(rec.firstRow, r);
            rec.lastRow = std::max(rec.lastRow, r);
            rec.firstColumn = std::min(rec.firstColumn, c);
            rec.lastColumn = std::max(rec.lastColumn, c);
        }
        clusters.push_back(std::move(rec));
    }
}

// Ascending size lets small clusters be repaired first, so that their filled pixels can serve the
// larger ones. The stable sort keeps equal sizes in label order, which makes the result
// repeatable.
void SortClustersBySize(std::vector<ClusterRecord> &clusters) {
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const ClusterRecord &a, const ClusterRecord &b) { return a.count < b.count; });
}

// Combines the distances of one vertical and one horizontal neighbour. A pending side is left out
// and the other one counts plus 1, so a pending with tb = 3 gives 4; if both are pending, a is
// tested first and tb is still used. When no solution is at least as large as both inputs, the
// result is 100000, the same value that unfilled pixels start with.
double SolveArrivalDistance(bool aPending, bool bPending, double ta, double tb) {
    if (aPending) return tb + 1;
    if (bPending) return ta + 1;
    const double s = (ta + tb - 2) / 2;
    if (s >= ta && s >= tb) return s;
    const double m = (ta + tb) / 2;
    const double arg = 2 - m * m;
    if (arg >= 0) {
        const double t = s + std::sqrt(arg);
        if (t >= ta && t >= tb) return t;
    }
    return 100000.0;
}

namespace {

// The 5 x 5 mask of the small-cluster mean, rows top to bottom.
constexpr uint8_t kSmallMask[5][5] = {
    {1, 0, 1, 0, 1}, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1},
};

// Swapping with an empty temporary hands the memory back; clear() would keep the capacity.
template <typename T>
void FreeVector(std::vector<T> &v) {
    std::vector<T>().swap(v);
}

}  // namespace

CClusterDefect::~CClusterDefect() { CClusterDefect::Release(); }

// The defect map is only forgotten, not freed, since it belongs to the caller. With status_ empty,
// Correct returns at once until the next successful Init.
void CClusterDefect::Release() {
    width_ = height_ = 0;
    defectMap_ = nullptr;
    FreeVector(status_);
    FreeVector(distanceFlags_);
    FreeVector(distances_);
    FreeVector(clusters_);
    FreeVector(floodClusters_);
    FreeVector(band_);
    FreeVector(mirror_);
    FreeVector(touched_);
    windowRadius_ = rangeRadius_ = pad_ = 0;
    flags_ = 0;
}

// Keeps the pointer to the map, not a copy: the map must outlive the Correct calls and stay
// unchanged, because the clusters are found here while the status is read from the map again for
// each image. A null map is accepted and yields no clusters.
bool CClusterDefect::Init(const uint8_t *defectMap, int width, int height, unsigned flags, int windowRadius,
                          int rangeRadius) {
    Release();
    // The product is taken in 64 bits so that large sizes cannot overflow before they are compared
    // with the limit.
    if (width <= 0 || height <= 0 || int64_t(width) * int64_t(height) > kMaxClusterPixels) return false;
    const bool flood = (flags & (kClusterFlood8 | kClusterFlood4)) != 0;
    // -1 asks for a radius derived from the image size in flood mode. For 3000 x 4000 the window
    // radius is min(2, 3) = 2 and the range radius below is min(23, 31) = 23; without flood they
    // are 1 and 10.
    if (windowRadius == -1) windowRadius = flood ? std::max(std::min(width >> 10, height >> 10), 1) : 1;
    if (rangeRadius == -1) rangeRadius = flood ? std::max(std::min(width >> 7, height >> 7), 10) : 10;
    // The upper bound of 9 matches the 19 x 19 template arrays in SearchPatch (2 * 9 + 1); raising
    // one requires raising the other.
    windowRadius = std::clamp(windowRadius, 1, 9);
    rangeRadius = std::max(rangeRadius, 1);
    // MaskedMean reaches two pixels beyond its centre, so the border may not be narrower than 2
    // even for a window radius of 1.
    const int pad = std::max(windowRadius, 2);
    const std::size_t n = std::size_t(width) * std::size_t(height);
    try {
        status_.assign(n, 0);
        distanceFlags_.assign(n, 0);
        distances_.assign(n, 0.0);
        band_.reserve(n);
        const int mw = width + 2 * pad, mh = height + 2 * pad;
        // Holds, for each cell of the padded area, the linear index of the image pixel it reflects
        // to, so the means need no border tests of their own.
        mirror_.resize(std::size_t(mw) * std::size_t(mh));
        for (int i = 0; i < mh; ++i) {
            const int32_t r = ReflectIndex(i - pad, height);
            for (int j = 0; j < mw; ++j)
                mirror_[std::size_t(i) * std::size_t(mw) + std::size_t(j)] = r * width + ReflectIndex(j - pad, width);
        }
    } catch (const std::bad_alloc &) {
        // Some buffers may already be filled at this point; releasing them all keeps Correct from
        // running on a half-built state.
        Release();
        return false;
    }
    defectMap_ = defectMap;
    width_ = width;
    height_ = height;
    windowRadius_ = windowRadius;
    rangeRadius_ = rangeRadius;
    pad_ = pad;
    flags_ = flags;
    return flood ? LabelClustersByFlood() : LabelClusters();
}

bool CClusterDefect::LabelClusters() {
    clusters_.clear();
    if (!defectMap_) return true;
    try {
        // With rowFirst false, a point's first is its column and second its row; the correction
        // methods below rely on this.
        LabelFourConnected(defectMap_, std::size_t(width_), width_, height_, false, clusters_);
    } catch (const std::bad_alloc &) {
        clusters_.clear();
        return false;
    }
    if (!(flags_ & kClusterKeepLabelOrder)) SortClustersBySize(clusters_);
    return true;
}

// Breadth-first fill from each unvisited defective pixel, with status_ serving as the visited
// mark. The pixels of a cluster are sorted into buckets by how many good neighbours they have,
// which later sets the order of repair. Every status reads good afterwards, so Correct has to
// rebuild the array before using it.
bool CClusterDefect::LabelClustersByFlood() {
    floodClusters_.clear();
    if (!defectMap_) return true;
    RebuildStatus();  // 255 = defective and not yet visited
    static constexpr int kFour[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};  // (dx, dy): up, left, right, down
    static constexpr int kEight[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    const bool four = (flags_ & kClusterFlood4) != 0;
    const int (*steps)[2] = four ? kFour : kEight;
    const int stepCount = four ? 4 : 8;
    std::vector<FloodPixel> queue;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            uint8_t &seedStatus = status_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
            if (seedStatus != kStatusDefective) continue;
            FloodCluster cluster;
            queue.clear();
            queue.push_back(FloodPixel{x, y, -1, -1});
            seedStatus = kStatusGood;
            for (std::size_t head = 0; head < queue.size(); ++head) {
                // Copied, because the push_back below may reallocate the queue.
                const FloodPixel p = queue[head];
                int good = 0;
                for (int s = 0; s < stepCount; ++s) {
                    const int nx = p.column + steps[s][0], ny = p.row + steps[s][1];
                    if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
                    const std::size_t nk = std::size_t(ny) * std::size_t(width_) + std::size_t(nx);
                    // Counts from the map, not from status_, which already shows visited defects
                    // as good. Positions outside the image do not count: an isolated defect in a
                    // corner has 3 good neighbours with eight steps, and 2 with four.
                    if (!defectMap_[nk]) ++good;
                    if (status_[nk] == kStatusDefective) {
                        queue.push_back(FloodPixel{nx, ny, p.column, p.row});
                        // Marked when queued rather than when taken out, so that a pixel reachable
                        // from several neighbours enters the queue once.
                        status_[nk] = kStatusGood;
                    }
                }
                cluster.byGoodNeighbours[good].push_back(p);
                ++cluster.count;
            }
            floodClusters_.push_back(std::move(cluster));
        }
    }
    return true;
}

// Discards the fill codes left by the previous image, which would otherwise make its defects look
// usable in the next one.
void CClusterDefect::RebuildStatus() {
    if (!defectMap_) {
        std::fill(status_.begin(), status_.end(), kStatusGood);
        return;
    }
    for (std::size_t k = 0; k < status_.size(); ++k) status_[k] = defectMap_[k] ? kStatusDefective : kStatusGood;
}

// Flood mode splits by minSize alone and ignores maxSize; a negative minSize there sends every
// cluster to CorrectFloodCluster.
void CClusterDefect::Correct(uint16_t *image, int minSize, int maxSize) {
    if (!image || status_.empty()) return;
    RebuildStatus();
    if (floodMode()) {
        for (const FloodCluster &c : floodClusters_) {
            if (c.count < minSize)
                CorrectSmallFloodCluster(image, c);
            else
                CorrectFloodCluster(image, c);
        }
        return;
    }
    // With the defaults 5 and 40, a cluster of 4 pixels is small, 5 to 40 are medium, and 41 is
    // large.
    if (minSize < 0) minSize = 5;
    if (maxSize < 0) maxSize = 40;
    for (const ClusterRecord &c : clusters_) {
        if (c.count < minSize)
            CorrectSmallCluster(image, c.pixels);
        else if (c.count > maxSize)
            CorrectLargeCluster(image, c);
        else
            CorrectMediumCluster(image, c);
    }
}

// Averages the usable pixels of the 5 x 5 mask around column c and row r, rounding down. Returns
// false and leaves value untouched when there are none. Near the border a reflected pixel can
// count more than once.
bool CClusterDefect::MaskedMean(const uint16_t *image, int c, int r, uint16_t &value) const {
    int64_t sum = 0;
    int count = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // The mask holds the centre and two steps in each of the eight directions, 17 cells in
            // all. The centre needs no exception: while it is still defective, the status test
            // drops it.
            if (!kSmallMask[dy + 2][dx + 2]) continue;
            const int32_t k = MirroredIndex(r + dy, c + dx);
            if (status_[std::size_t(k)] == kStatusDefective) continue;
            sum += image[k];
            ++count;
        }
    if (!count) return false;
    value = uint16_t(sum / count);
    return true;
}

// Each result is written at once, so later pixels of the cluster average over earlier ones. A
// pixel without a usable neighbour keeps both its value and its defective status.
void CClusterDefect::CorrectSmallCluster(uint16_t *image, const std::vector<ClusterPoint> &pixels) {
    for (const ClusterPoint &p : pixels) {
        uint16_t v;
        if (!MaskedMean(image, p.first, p.second, v)) continue;
        const std::size_t k = std::size_t(p.second) * std::size_t(width_) + std::size_t(p.first);
        image[k] = v;
        status_[k] = kStatusSmall;
    }
}

// Away from the border the cluster is filled inwards from its rim in order of distance, each pixel
// by patch search. Within the range radius of an edge, a plain 3 x 3 mean is used instead.
void CClusterDefect::CorrectMediumCluster(uint16_t *image, const ClusterRecord &cluster) {
    const int W = width_, H = height_, R = rangeRadius_;
    auto index = [W](int c, int r) { return std::size_t(r) * std::size_t(W) + std::size_t(c); };
    // With R = 10 and H = 100, rows 10 to 89 qualify for the ordered filling; a cluster touching
    // row 9 or row 90 takes the mean.
    if (cluster.firstRow < R || cluster.lastRow >= H - R || cluster.firstColumn < R || cluster.lastColumn >= W - R) {
        for (const ClusterPoint &p : cluster.pixels) {
            const int c = p.first, r = p.second;
            int64_t sum = 0;
            int count = 0;
            for (int y = std::max(r - 1, 0); y <= std::min(r + 1, H - 1); ++y)
                for (int x = std::max(c - 1, 0); x <= std::min(c + 1, W - 1); ++x)
                    if (status_[index(x, y)] != kStatusDefective) {
                        sum += image[index(x, y)];
                        ++count;
                    }
            if (!count) continue;
            image[index(c, r)] = uint16_t(sum / count);
            status_[index(c, r)] = kStatusEdgeMean;
        }
        return;
    }

    // Distance-ordered filling. Only the cells touched here are reset afterwards, so the whole
    // map is zero at the start of every cluster.
    std::vector<std::size_t> &touched = touched_;
    touched.clear();
    band_.clear();
    for (const ClusterPoint &p : cluster.pixels) {
        const std::size_t k = index(p.first, p.second);
        // Flag values: 0 is not involved, 1 is a cluster pixel still to be filled, 2 is a pixel
        // that has entered the band. A 2 stays after the entry is removed, so no pixel enters
        // twice.
        distanceFlags_[k] = 1;
        distances_[k] = 100000.0;
        touched.push_back(k);
    }
    static constexpr int kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};  // up, left, right, down
    // Bounding box of the good rim around the cluster, one pixel wider than the cluster itself.
    // The search later rejects every candidate window that overlaps it.
    int y0 = H, y1 = 0, x0 = W, x1 = 0;
    for (const ClusterPoint &p : cluster.pixels)
        for (const auto &s : kSteps) {
            const int nx = p.first + s[0], ny = p.second + s[1];
            if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
            const std::size_t nk = index(nx, ny);
            if (status_[nk] == kStatusDefective || distanceFlags_[nk] != 0) continue;
            distanceFlags_[nk] = 2;
            band_.push_back(BandEntry{nx, ny, 0.0});
            touched.push_back(nk);
            y0 = std::min(y0, ny);
            y1 = std::max(y1, ny);
            x0 = std::min(x0, nx);
            x1 = std::max(x1, nx);
        }
    // Ties are broken by linear index. std::sort is not stable, so without this the filling order
    // of equal distances would be unspecified.
    auto before = [W](const BandEntry &a, const BandEntry &b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return int64_t(a.row) * W + a.column < int64_t(b.row) * W + b.column;
    };
    int filled = 0;
    while (!band_.empty()) {
        std::sort(band_.begin(), band_.end(), before);
        // A copy, since the loop below changes entries and appends to the band.
        const BandEntry p = band_.front();
        for (const auto &s : kSteps) {
            const int nx = p.column + s[0], ny = p.row + s[1];
            if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
            const std::size_t nk = index(nx, ny);
            if (distanceFlags_[nk] == 2) {
                // A neighbour filled in the meantime can change this distance. The band keeps its
                // own copy, which must follow for the next sort; a pixel already taken out has no
                // entry left to update.
                UpdateDistance(int(nk));
                for (BandEntry &e : band_)
                    if (e.column == nx && e.row == ny) {
                        e.distance = distances_[nk];
                        break;
                    }
            } else if (distanceFlags_[nk] == 1 && distances_[nk] != 0) {
                ++filled;
                // The level is the defective code, so any pixel with a lower code, including those
                // filled earlier in this cluster, may serve as a source.
                FillByPatchMatch(image, nx, ny, x0, y0, x1, y1, kStatusDefective);
                status_[nk] = kStatusFilled;
                UpdateDistance(int(nk));
                distanceFlags_[nk] = 2;
                band_.push_back(BandEntry{nx, ny, distances_[nk]});
            }
        }
        // Still the entry p: new ones were appended at the back and updates did not move any.
        band_.erase(band_.begin());
        if (filled >= cluster.count) break;
    }
    band_.clear();
    for (std::size_t k : touched) {
        distanceFlags_[k] = 0;
        distances_[k] = 0;
    }
}

// Takes the smallest result over the four pairings of a vertical with a horizontal neighbour. Any
// nonzero flag counts as pending, so rim and filled pixels do too, not just unfilled ones.
void CClusterDefect::UpdateDistance(int index) {
    const int W = width_, H = height_;
    const int r = index / W, c = index % W;
    struct Near {
        bool pending;
        double t;
    };
    auto at = [&](int x, int y) {
        // Outside the image counts as a pending neighbour that is far away.
        if (x < 0 || y < 0 || x >= W || y >= H) return Near{true, 100000.0};
        const std::size_t k = std::size_t(y) * std::size_t(W) + std::size_t(x);
        return Near{distanceFlags_[k] != 0, distances_[k]};
    };
    const Near up = at(c, r - 1), down = at(c, r + 1), left = at(c - 1, r), right = at(c + 1, r);
    const Near pairs[4][2] = {{up, left}, {up, right}, {down, left}, {down, right}};
    double best = 0;
    for (int i = 0; i < 4; ++i) {
        const double d = SolveDistance(pairs[i][0].pending, pairs[i][1].pending, pairs[i][0].t, pairs[i][1].t);
        best = i == 0 ? d : std::min(best, d);
    }
    distances_[std::size_t(index)] = best;
}

double CClusterDefect::SolveDistance(bool aPending, bool bPending, double ta, double tb) {
    return SolveArrivalDistance(aPending, bPending, ta, tb);
}

// Compares the window around (x, y) with candidate windows in the search range and records the
// outcomes in match; the image is not changed. The box x0 ... y1 is the area candidates must not
// overlap.
void CClusterDefect::SearchPatch(const uint16_t *image, int x, int y, int x0, int y0, int x1, int y1, uint8_t level,
                                 PatchMatch &match) const {
    const int W = width_, H = height_;
    // Limits the range so that 2 * S + 1 rows and columns fit the image. r is limited to S in
    // turn, so there is at least one candidate centre.
    const int S = std::max(std::min({rangeRadius_, (W - 1) / 2, (H - 1) / 2}), 0);
    const int r = std::min(windowRadius_, S);
    const int side = 2 * r + 1;
    int sy0 = WindowStart(y, S, H);
    const int sy1 = sy0 + 2 * S;
    const int sx0 = WindowStart(x, S, W), sx1 = sx0 + 2 * S;
    int rowStep = 1;
    if (flags_ & kClusterRowStep2) {
        rowStep = 2;
    } else if (flags_ & kClusterRowStep2Late) {
        rowStep = 2;
        // Starts one row lower, which selects the rows that the other step-2 flag leaves out.
        sy0 += 1;
    }
    const int ty0 = WindowStart(y, r, H), tx0 = WindowStart(x, r, W);
    const bool flood = floodMode();
    int32_t value[19 * 19];
    bool use[19 * 19];
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const std::size_t k = std::size_t(ty0 + i) * std::size_t(W) + std::size_t(tx0 + j);
            const uint8_t st = status_[k];
            const int cell = i * side + j;
            value[cell] = image[k];
            if (st != kStatusDefective) {
                match.templateSum += image[k];
                ++match.templateCount;
            }
            // Flood mode compares only originally good pixels, whereas the sum above also takes
            // filled ones; the fallback mean may therefore rest on more pixels than the
            // comparison.
            use[cell] = flood ? st == kStatusGood : st != kStatusDefective;
        }
    if (match.templateCount == 0) return;
    const bool angle = (flags_ & kClusterAngle) != 0;
    const bool ratio = !angle && (flags_ & kClusterRatio) != 0;
    // Numbers the candidates before any is rejected, so parity depends on position alone. A row
    // has 2 * (S - r) + 1 candidates, an odd number, so the even and odd flags select the two
    // colours of a checkerboard: with S = 10 and r = 1, the second row starts at 19.
    int seq = 0;
    for (int cy = sy0 + r; cy <= sy1 - r; cy += rowStep) {
        for (int cx = sx0 + r; cx <= sx1 - r; ++cx, ++seq) {
            if ((flags_ & kClusterEvenOnly) && (seq & 1)) continue;
            if ((flags_ & kClusterOddOnly) && !(seq & 1)) continue;
            // Keeps only centres more than r away from the box in at least one direction, so the
            // candidate window cannot contain a pixel of the box.
            if (!(cy < y0 - r || cy > y1 + r || cx < x0 - r || cx > x1 + r)) continue;
            const uint16_t *cand = image + std::size_t(cy - r) * std::size_t(W) + std::size_t(cx - r);
            // The target need not be the centre of its template window, so the source takes the
            // same offset within the candidate. With r = 1 and x - tx0 = 0, a candidate centred on
            // column 5 yields column 4.
            const int source = (cy - r + (y - ty0)) * W + (cx - r + (x - tx0));
            double score;
            bool pass = true;
            if (angle) {
                double st = 0, sc = 0, stc = 0;
                for (int i = 0; i < side; ++i)
                    for (int j = 0; j < side; ++j) {
                        if (!use[i * side + j]) continue;
                        const double t = value[i * side + j], v = cand[std::size_t(i) * std::size_t(W) + std::size_t(j)];
                        st += t * t;
                        sc += v * v;
                        stc += t * v;
                    }
                const double denom = std::sqrt(sc) * std::sqrt(st);
                // An all-zero template or candidate has no direction to compare.
                if (denom == 0) continue;
                // The angle ignores a common brightness factor: 100, 200 against 200, 400 gives
                // about 0, where the absolute differences would sum to 300. Rounding can push the
                // quotient just past 1, where acos would return NaN, hence the clamp.
                score = std::acos(std::clamp(stc / denom, -1.0, 1.0)) + 100;
            } else {
                int64_t sad = 0;
                for (int i = 0; i < side; ++i)
                    for (int j = 0; j < side; ++j) {
                        if (!use[i * side + j]) continue;
                        const int t = value[i * side + j], v = cand[std::size_t(i) * std::size_t(W) + std::size_t(j)];
                        sad += std::abs(t - v);
                        if (ratio) {
                            // Adding 1 avoids a division by zero. For t = 1000, v = 1005 gives
                            // about 0.995 and passes, while v = 1012 gives about 0.988 and fails.
                            const float q = (float(t) + 1.0f) / (float(v) + 1.0f);
                            if (q < 0.99f || q > 1.01f) {
                                pass = false;
                                break;  // the rest of this template row is left out
                            }
                        }
                    }
                score = double(sad);
            }
            // The strict comparison keeps the earliest candidate among equal scores.
            if (!match.haveBest || score < match.bestScore) {
                match.haveBest = true;
                match.bestScore = score;
                match.bestSource = source;
            }
            if (ratio && pass) {
                const uint8_t st = status_[std::size_t(source)];
                // Unlike the best score, a later passing candidate replaces an earlier one, so the
                // last in scan order is kept.
                if (st == kStatusGood)
                    match.goodMatch = source;
                else if (st < level)
                    match.fallbackMatch = source;
            }
        }
    }
}

// Order of preference: a good pixel that passed the ratio test, a filled one that passed, the best
// score if its source has a code below level, and finally the template mean. With none of these
// the pixel keeps its value.
void CClusterDefect::TakeMatch(uint16_t *image, int x, int y, const PatchMatch &m, uint8_t level) const {
    int source = -1;
    if (m.goodMatch >= 0)
        source = m.goodMatch;
    else if (m.fallbackMatch >= 0)
        source = m.fallbackMatch;
    else if (m.haveBest && status_[std::size_t(m.bestSource)] < level)
        source = m.bestSource;
    uint16_t &px = image[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
    if (source >= 0)
        px = image[source];
    else if (m.templateCount > 0)
        px = uint16_t(m.templateSum / m.templateCount);
}

void CClusterDefect::FillByPatchMatch(uint16_t *image, int x, int y, int x0, int y0, int x1, int y1, uint8_t level) {
    PatchMatch m;
    SearchPatch(image, x, y, x0, y0, x1, y1, level, m);
    TakeMatch(image, x, y, m, level);
}

void CClusterDefect::CorrectLargeCluster(uint16_t *image, const ClusterRecord &cluster) {
    const int w = cluster.lastColumn - cluster.firstColumn + 1, h = cluster.lastRow - cluster.firstRow + 1;
    // Compact clusters are skipped unless the flag asks for them: 20 x 20 is compact, while 5 x 60
    // is not because 60 >= 10 * 5. Skipped pixels stay defective, so other repairs do not use them
    // as sources.
    const bool compact = w < 10 * h && h < 10 * w && w < 200 && h < 200;
    if (compact && !(flags_ & kClusterCompactLarge)) return;
    for (const ClusterPoint &p : cluster.pixels) {
        // The box is the pixel itself, so candidates may lie elsewhere in the cluster. With
        // kStatusLarge as the level, pixels already filled by this method are refused as sources,
        // which stops copies of copies.
        FillByPatchMatch(image, p.first, p.second, p.first, p.second, p.first, p.second, kStatusLarge);
        status_[std::size_t(p.second) * std::size_t(width_) + std::size_t(p.first)] = kStatusLarge;
    }
}

void CClusterDefect::CorrectSmallFloodCluster(uint16_t *image, const FloodCluster &cluster) {
    // Pixels with the most good neighbours go first, so the repair works from the best supported
    // pixels towards the least supported. With four-way flooding the buckets above 4 are empty.
    for (int n = 8; n >= 0; --n)
        for (const FloodPixel &p : cluster.byGoodNeighbours[n]) {
            uint16_t v;
            if (!MaskedMean(image, p.column, p.row, v)) continue;
            const std::size_t k = std::size_t(p.row) * std::size_t(width_) + std::size_t(p.column);
            image[k] = v;
            status_[k] = kStatusSmallFlood;
        }
}

void CClusterDefect::CorrectFloodCluster(uint16_t *image, const FloodCluster &cluster) {
    for (int n = 8; n >= 0; --n)
        for (const FloodPixel &p : cluster.byGoodNeighbours[n]) {
            const std::size_t k = std::size_t(p.row) * std::size_t(width_) + std::size_t(p.column);
            if (flags_ & kClusterFloodPatch) {
                // The code rises as support falls: 34 for 8 good neighbours, 42 for none. As it is
                // also the level, a pixel with 5 (code 37) may copy from patch-filled pixels coded
                // 34 to 36 but not from its own bucket.
                const uint8_t code = uint8_t(42 - n);
                FillByPatchMatch(image, p.column, p.row, p.column, p.row, p.column, p.row, code);
                status_[k] = code;
                continue;
            }
            // Without the patch flag, a 3 x 3 mean over the reflected border is used. Pixels
            // filled earlier contribute, and one without a usable neighbour is left as it was.
            int64_t sum = 0;
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int32_t m = MirroredIndex(p.row + dy, p.column + dx);
                    if (status_[std::size_t(m)] == kStatusDefective) continue;
                    sum += image[m];
                    ++count;
                }
            if (!count) continue;
            image[k] = uint16_t(sum / count);
            status_[k] = kStatusFloodMean;
        }
}

}  // namespace morvane
