/*
 * Repairs defective pixels of a 16-bit image in place, using a local average or a value copied
 * from the best matching patch nearby. Init sizes the buffers, LoadDefectMap turns a defect map
 * into clusters, and Correct then processes images against that stored map. Clusters go by pixel
 * count to one of three methods, which work on the bordered image copy and the working map. In the
 * working map 0 means usable as a source, 255 means unusable, and 1 marks a filled large-cluster
 * pixel that may join a template but is not copied.
 */
#include "morvane/ClusterDefectCorrector.h"

#include <algorithm>
#include <cstdlib>

#include "ClusterGeometry.h"

namespace morvane {
namespace {

constexpr uint8_t kSmallMask[5][5] = {
    {1, 0, 1, 0, 1}, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1},
};
// Grid cells hold 0 outside the cluster and its rim, kInside while still to be filled, and kBand
// once they have joined the front; a cell taken off the front keeps kBand.
constexpr uint16_t kInside = 65535;
constexpr uint16_t kBand = 1;
constexpr uint8_t kUnusable = 255;

}  // namespace

// A rejected size leaves the object released with width_ 0, which makes LoadDefectMap return -1
// and Correct return without touching the image. The patch size and radius set here hold until
// Correct replaces them with its own clamped arguments.
bool ClusterDefectCorrector::Init(int width, int height) {
    Release();
    if (width <= 0 || height <= 0) return false;
    borderWindow_ = 5;
    border_ = (borderWindow_ - 1) / 2;
    width_ = width;
    height_ = height;
    patchSize_ = 3;
    searchRadius_ = 21;
    const std::size_t bordered = std::size_t(width + 2 * border_) * std::size_t(height + 2 * border_);
    workingMap_.assign(std::size_t(width) * std::size_t(height), 0);
    borderedMap_.assign(bordered, 0);
    borderedImage_.assign(bordered, 0);
    return true;
}

void ClusterDefectCorrector::Release() {
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(workingMap_);
    std::vector<uint8_t>().swap(borderedMap_);
    std::vector<ClusterRecord>().swap(clusters_);
    std::vector<uint16_t>().swap(borderedImage_);
    std::vector<uint16_t>().swap(gridFlags_);
    std::vector<double>().swap(gridDistances_);
    std::vector<BandEntry>().swap(band_);
    std::vector<uint16_t>().swap(templateValues_);
    std::vector<int>().swap(templateCells_);
    clusterCount_ = 0;
    width_ = height_ = 0;
    borderWindow_ = border_ = patchSize_ = searchRadius_ = 0;
}

int ClusterDefectCorrector::LoadDefectMap(const uint8_t *map, std::size_t stride, int rows) {
    if (!map || width_ <= 0 || stride < std::size_t(width_) || rows < height_) return -1;
    clusterCount_ = 0;
    clusters_.clear();
    const int bw = width_ + 2 * border_;
    // The border is filled by reflection: with 8 rows, row -1 repeats row 1 and row 8 repeats row
    // 6.
    for (int i = -border_; i < height_ + border_; ++i) {
        const uint8_t *src = map + std::size_t(ReflectIndex(i, height_)) * stride;
        uint8_t *dst = borderedMap_.data() + std::size_t(i + border_) * std::size_t(bw);
        for (int j = -border_; j < width_ + border_; ++j) dst[j + border_] = src[ReflectIndex(j, width_)];
    }
    LabelFourConnected(borderedMap_.data() + std::size_t(border_) * std::size_t(bw) + std::size_t(border_),
                       std::size_t(bw), width_, height_, true, clusters_);
    clusterCount_ = int(clusters_.size());
    if (clusterCount_ > 0) SortClustersBySize(clusters_);
    return 0;
}

int ClusterDefectCorrector::Correct(uint16_t *image, int patchSize, int searchRadius) {
    if (!image || width_ <= 0) return 0;
    const int fit = (std::min(width_, height_) - 1) / 2;  // the largest S whose square fits
    // S is clamped so that a square of side 2S + 1 fits the image, and t so that the patch fits
    // the search window. A shorter side of 20 allows S = 9, a square of 19. An even patch size is
    // rounded down, 4 becoming 3.
    const int S = std::min(std::max(searchRadius, 1), fit);
    int t = patchSize < 1 ? 0 : (patchSize - 1) / 2;
    t = std::min(t, S);
    patchSize_ = 2 * t + 1;
    searchRadius_ = S;
    templateValues_.reserve(std::size_t(patchSize_) * std::size_t(patchSize_));
    templateCells_.reserve(std::size_t(patchSize_) * std::size_t(patchSize_));
    const std::size_t bw = std::size_t(width_ + 2 * border_);
    for (int y = 0; y < height_; ++y)
        std::copy(image + std::size_t(y) * std::size_t(width_), image + std::size_t(y + 1) * std::size_t(width_),
                  borderedImage_.begin() + std::ptrdiff_t(std::size_t(y + border_) * bw + std::size_t(border_)));
    if (clusterCount_ == 0) return 0;
    // Correction changes the working map pixel by pixel, so it is rebuilt for each image;
    // otherwise the next image would have its defects taken for good pixels.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) Working(y, x) = Loaded(y, x);
    CorrectClusters();
    for (int y = 0; y < height_; ++y) {
        const uint16_t *src = borderedImage_.data() + std::size_t(y + border_) * bw + std::size_t(border_);
        std::copy(src, src + width_, image + std::size_t(y) * std::size_t(width_));
    }
    return 0;
}

void ClusterDefectCorrector::CorrectClusters() {
    // Pixels filled by earlier clusters can serve as sources for later ones, so the list order
    // affects the result.
    for (const ClusterRecord &c : clusters_) {
        if (c.count <= 4)
            CorrectSmallCluster(c);
        else if (c.count <= 40)
            CorrectMediumCluster(c);
        else
            CorrectLargeCluster(c);
    }
}

void ClusterDefectCorrector::CorrectSmallCluster(const ClusterRecord &cluster) {
    for (const ClusterPoint &p : cluster.pixels) {
        const int y = p.first, x = p.second;
        const bool interior = y >= 2 && y < height_ - 2 && x >= 2 && x < width_ - 2;
        int64_t sum = 0;
        int count = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                if (!kSmallMask[dy + 2][dx + 2]) continue;
                if (interior) {
                    if (Working(y + dy, x + dx) != 0) continue;
                    sum += Pixel(y + dy, x + dx);
                } else {
                    // Near the edge the loaded map decides, so pixels corrected in this pass
                    // still count as defective.
                    const int my = ReflectIndex(y + dy, height_), mx = ReflectIndex(x + dx, width_);
                    if (Loaded(my, mx) != 0) continue;
                    sum += Pixel(my, mx);
                }
                ++count;
            }
        // With no usable neighbour the pixel becomes 0. Clearing the working value afterwards lets
        // later interior pixels average over this one.
        Pixel(y, x) = count ? uint16_t(sum / count) : 0;
        Working(y, x) = 0;
    }
}

// Fills the cluster from its rim inwards. The front is kept sorted by distance; its nearest pixel
// is taken off, and that pixel's unfilled neighbours are filled by patch matching and join the
// front. Pixels deeper inside thus have filled neighbours in their templates.
void ClusterDefectCorrector::CorrectMediumCluster(const ClusterRecord &cluster) {
    const int S = searchRadius_, W = width_, H = height_;
    // The patch search reads up to S pixels away without range checks, so clusters nearer than S
    // to an edge take a plain 3 x 3 mean. With S = 21, a cluster whose first row is 20 goes this
    // way.
    if (cluster.firstRow < S || cluster.lastRow >= H - S || cluster.firstColumn < S || cluster.lastColumn >= W - S) {
        for (const ClusterPoint &p : cluster.pixels) {
            const int y = p.first, x = p.second;
            int64_t sum = 0;
            int count = 0;
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, H - 1); ++yy)
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, W - 1); ++xx)
                    if (Working(yy, xx) == 0) {
                        sum += Pixel(yy, xx);
                        ++count;
                    }
            Pixel(y, x) = count ? uint16_t(sum / count) : 0;
            Working(y, x) = 0;
        }
        return;
    }

    // Local grid over the bounds with three cells of margin.
    const int gy0 = cluster.firstRow - 3, gx0 = cluster.firstColumn - 3;
    // Columns 10 to 14 give a grid 11 wide that starts at column 7. The front lies one cell
    // outside the cluster and its neighbours are looked up unchecked, so the margin has to cover
    // at least two cells.
    const int gw = cluster.lastColumn - cluster.firstColumn + 7, gh = cluster.lastRow - cluster.firstRow + 7;
    gridFlags_.assign(std::size_t(gw) * std::size_t(gh), 0);
    gridDistances_.assign(std::size_t(gw) * std::size_t(gh), 0.0);
    auto cell = [&](int y, int x) { return (y - gy0) * gw + (x - gx0); };
    band_.clear();
    for (const ClusterPoint &p : cluster.pixels) {
        gridFlags_[std::size_t(cell(p.first, p.second))] = kInside;
        gridDistances_[std::size_t(cell(p.first, p.second))] = 100000.0;
    }
    static constexpr int kSteps[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};  // (dy, dx): up, left, down, right
    for (const ClusterPoint &p : cluster.pixels)
        for (const auto &s : kSteps) {
            const int ny = p.first + s[0], nx = p.second + s[1];
            if (ny < 0 || nx < 0 || ny >= H || nx >= W) continue;
            const std::size_t c = std::size_t(cell(ny, nx));
            // The flag test keeps a rim pixel that touches two cluster pixels from entering the
            // front twice.
            if (Working(ny, nx) != 0 || gridFlags_[c] != 0) continue;
            band_.push_back(BandEntry{nx, ny, 0.0});
            gridFlags_[c] = kBand;
        }
    int y0 = H, y1 = -1, x0 = W, x1 = -1;
    for (const BandEntry &e : band_) {
        y0 = std::min(y0, e.row);
        y1 = std::max(y1, e.row);
        x0 = std::min(x0, e.column);
        x1 = std::max(x1, e.column);
    }
    // Ties go by raster position, so the fill order does not depend on how std::sort arranges
    // equal distances.
    auto before = [W](const BandEntry &a, const BandEntry &b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return int64_t(a.row) * W + a.column < int64_t(b.row) * W + b.column;
    };
    int remaining = cluster.count;
    while (!band_.empty() && remaining != 0) {
        std::sort(band_.begin(), band_.end(), before);
        // This is a copy because push_back below may move the storage. New entries go to the end,
        // so this entry is still first when it is erased.
        const BandEntry p = band_.front();
        for (const auto &s : kSteps) {
            const int ny = p.row + s[0], nx = p.column + s[1];
            const int c = cell(ny, nx);
            const uint16_t flag = gridFlags_[std::size_t(c)];
            if (flag == kBand) {
                UpdateDistance(gw, c);
                for (BandEntry &e : band_)
                    if (e.row == ny && e.column == nx) e.distance = gridDistances_[std::size_t(c)];
            } else if (flag == kInside && gridDistances_[std::size_t(c)] != 0) {
                // The value is found while the pixel is still marked, which keeps a defective
                // value marked 255 out of its own template.
                Pixel(ny, nx) = FillByPatchMatch(ny, nx, y0, y1, x0, x1);
                --remaining;
                Working(ny, nx) = 0;
                UpdateDistance(gw, c);
                gridFlags_[std::size_t(c)] = kBand;
                band_.push_back(BandEntry{nx, ny, gridDistances_[std::size_t(c)]});
            }
        }
        band_.erase(band_.begin());
    }
}

// Takes the smallest of four solutions, one for each pairing of a vertical with a horizontal
// neighbour. Cell c must not lie on the outermost ring of the grid, since all four neighbours are
// read.
void ClusterDefectCorrector::UpdateDistance(int gw, int c) {
    auto pending = [&](int k) { return gridFlags_[std::size_t(k)] != 0; };
    auto dist = [&](int k) { return gridDistances_[std::size_t(k)]; };
    const int up = c - gw, down = c + gw, left = c - 1, right = c + 1;
    const int pairs[4][2] = {{up, left}, {up, right}, {down, right}, {down, left}};
    double best = 0;
    for (int i = 0; i < 4; ++i) {
        const int a = pairs[i][0], b = pairs[i][1];
        const double d = SolveArrivalDistance(pending(a), pending(b), dist(a), dist(b));
        best = i == 0 ? d : std::min(best, d);
    }
    gridDistances_[std::size_t(c)] = best;
}

// Scans patch centres up to S - t away and keeps the smallest sum of absolute differences over the
// usable template cells; on a tie the first one found stays. The pixel must be at least S from the
// image edges. Returns false, with by and bx untouched, when all candidates are excluded, as can
// happen when t equals S.
bool ClusterDefectCorrector::FindBestPatch(int y, int x, int y0, int y1, int x0, int x1, int &by, int &bx) {
    const int t = (patchSize_ - 1) / 2, reach = searchRadius_ - t, P = patchSize_;
    bool found = false;
    int64_t best = 0;
    for (int cy = y - reach; cy <= y + reach; ++cy)
        for (int cx = x - reach; cx <= x + reach; ++cx) {
            // Skips patches that overlap the rectangle. With t = 1 and rows 10 to 15, a centre in
            // row 8 or 17 passes, while one in row 9 or 16 passes only if its column is far enough
            // out.
            if (!(cy < y0 - t || cy > y1 + t || cx < x0 - t || cx > x1 + t)) continue;
            int64_t score = 0;
            for (int i = 0; i < P; ++i)
                for (int j = 0; j < P; ++j) {
                    if (Working(y - t + i, x - t + j) == kUnusable) continue;
                    score += std::abs(int(Pixel(y - t + i, x - t + j)) - int(Pixel(cy - t + i, cx - t + j)));
                }
            if (!found || score < best) {
                found = true;
                best = score;
                by = cy;
                bx = cx;
            }
        }
    return found;
}

// Copies the centre of the best patch, or falls back to the mean of the usable template cells when
// there is no match or its centre is not a good pixel. With no usable cell the fallback is the
// pixel's present value.
uint16_t ClusterDefectCorrector::FillByPatchMatch(int y, int x, int y0, int y1, int x0, int x1) {
    const int t = (patchSize_ - 1) / 2;
    int64_t sum = 0;
    int count = 0;
    for (int i = 0; i < patchSize_; ++i)
        for (int j = 0; j < patchSize_; ++j)
            if (Working(y - t + i, x - t + j) != kUnusable) {
                sum += Pixel(y - t + i, x - t + j);
                ++count;
            }
    const uint16_t mean = count ? uint16_t(sum / count) : Pixel(y, x);
    int cy = 0, cx = 0;
    if (FindBestPatch(y, x, y0, y1, x0, x1, cy, cx) && Working(cy, cx) == 0) return Pixel(cy, cx);
    return mean;
}

uint16_t ClusterDefectCorrector::EdgeSearch(int y, int x) {
    const int S = searchRadius_, P = patchSize_, t = (P - 1) / 2, W = width_, H = height_;
    const int sy0 = WindowStart(y, S, H), sx0 = WindowStart(x, S, W);
    const int ty0 = WindowStart(y, t, H), tx0 = WindowStart(x, t, W);
    // The template list: the usable cells of the P x P window, row-major (P <= 2S + 1 <= image size).
    templateValues_.clear();
    templateCells_.clear();
    int64_t sum = 0;
    for (int i = 0; i < P; ++i)
        for (int j = 0; j < P; ++j)
            if (Working(ty0 + i, tx0 + j) != kUnusable) {
                templateValues_.push_back(Pixel(ty0 + i, tx0 + j));
                templateCells_.push_back(i * P + j);
                sum += templateValues_.back();
            }
    const std::size_t n = templateValues_.size();
    const uint16_t mean = n ? uint16_t(sum / int64_t(n)) : 0;
    bool found = false;
    int64_t best = 0;
    int sy = 0, sx = 0;
    for (int cy = sy0 + t; cy <= sy0 + 2 * S - t; ++cy)
        for (int cx = sx0 + t; cx <= sx0 + 2 * S - t; ++cx) {
            if (!(std::abs(cy - y) > t || std::abs(cx - x) > t)) continue;
            int64_t score = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const int i = templateCells_[k] / P, j = templateCells_[k] % P;
                score += std::abs(int(templateValues_[k]) - int(Pixel(cy - t + i, cx - t + j)));
            }
            if (!found || score < best) {
                found = true;
                best = score;
                // Near an edge the windows are shifted, so the pixel may sit off the centre of its
                // template, and the source must sit at the same offset in the match. For y = 0 and
                // t = 1 the offset is 0, so a match centred on row 5 is read at row 4.
                sy = cy - t + (y - ty0);
                sx = cx - t + (x - tx0);
            }
        }
    if (found && Working(sy, sx) == 0) return Pixel(sy, sx);
    return mean;
}

void ClusterDefectCorrector::CorrectLargeCluster(const ClusterRecord &cluster) {
    const int h = cluster.lastRow - cluster.firstRow + 1, w = cluster.lastColumn - cluster.firstColumn + 1;
    // Only long, thin or very wide clusters are filled; others keep their values and stay marked.
    // The division is integral: 30 x 3 gives 10 and passes, 29 x 3 gives 9 and does not.
    if (!(w / h >= 10 || h / w >= 10 || w >= 200 || h >= 200)) return;
    const int S = searchRadius_;
    for (const ClusterPoint &p : cluster.pixels) {
        const int y = p.first, x = p.second;
        const bool inner = y >= S && y < height_ - S && x >= S && x < width_ - S;
        Pixel(y, x) = inner ? FillByPatchMatch(y, x, y, y, x, x) : EdgeSearch(y, x);
        // The value 1 lets the filled pixel join later templates but keeps it from being copied
        // and out of the averages that ask for 0.
        Working(y, x) = 1;
    }
}

}  // namespace morvane
