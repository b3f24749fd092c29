/*
 * Marks outlier pixels in a byte map laid out like the image, where nonzero means bad. Most cuts
 * check their arguments, split the frame into cells from a grid or a ready partition, derive
 * limits for a cell from its collected pixel values, and mark the good pixels outside them. The
 * plain functions work on the calling thread and mostly return the number of marks or -1, while
 * the Run functions spread tiles over threads and return success, with the count through a
 * pointer. Marks accumulate, so the order of cuts can change what later ones find.
 */
#include "morvane/DefectCuts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane {

namespace {

constexpr uint8_t kMarked = 255;

// One cell and, for border cells in pair mode, its extension to the image border.
struct Cell {
    // Bounds are inclusive. rect supplies the statistics, ext is the area tested with the edge
    // band, and extended says whether that second test applies.
    CutRect rect;
    CutRect ext;
    bool extended = false;
};

// The stride counts elements, not bytes, and serves both map and image.
bool validFrame(const void *map, const void *image, const CutFrame &f) {
    return map && image && f.width >= 2 && f.height >= 2 && f.stride >= 2 && f.stride >= f.width;
}

bool validRect(const CutRect &r, const CutFrame &f) {
    return r.x0 >= 0 && r.y0 >= 0 && r.x0 <= r.x1 && r.y0 <= r.y1 && r.x1 < f.width && r.y1 < f.height;
}

// Both ends are inclusive: width 100 with left 5 and right 10 leaves columns 5 to 89.
CutRect regionOf(const CellGrid &g, const CutFrame &f) {
    return CutRect{g.left, g.top, f.width - g.right - 1, f.height - g.bottom - 1};
}

// Margins that use up the frame put x0 past x1 or y0 past y1, which validRect rejects. The minimum
// cell sizes are checked for robust grids only.
bool validGrid(const CellGrid &g, const CutFrame &f, bool robust) {
    if (g.left < 0 || g.top < 0 || g.right < 0 || g.bottom < 0 || g.gridX < 2 || g.gridY < 2) return false;
    if (robust && (g.minX < 2 || g.minY < 2)) return false;
    return validRect(regionOf(g, f), f);
}

// Splits start..end (inclusive) at the multiples of len; with an edge lo the first piece ends at
// lo - 1; a piece starting at or after hiStart runs to the end.
std::vector<std::pair<int, int>> splitAxis(int start, int end, int len, int lo, int hiStart, int minLen) {
    // Cuts fall on multiples of len counted from 0, not from start: 5 to 25 with len 10 gives 5-9,
    // 10-19 and 20-25. With minLen 8 the first piece grows to 5-12, the next is 13-19, and the
    // last is pulled back to 18-25, so it overlaps the one before. Middle pieces are not widened.
    std::vector<std::pair<int, int>> out;
    int s = start;
    bool first = true;
    while (s <= end) {
        int e;
        if (first && lo >= 1 && lo - 1 >= s)
            e = lo - 1;
        else if (hiStart > 0 && s >= hiStart)
            e = end;
        else
            e = (s / len + 1) * len - 1;
        e = std::min(e, end);
        if (first && minLen > 0 && e - s + 1 < minLen) e = std::min(end, s + minLen - 1);
        out.emplace_back(s, e);
        s = e + 1;
        first = false;
    }
    if (minLen > 0 && out.size() > 1) {
        auto &last = out.back();
        if (last.second - last.first + 1 < minLen) last.first = std::max(start, last.second - minLen + 1);
    }
    return out;
}

std::vector<Cell> cellsOnTheFly(const CutFrame &f, const CellGrid &g, bool pairMode, bool robust) {
    const CutRect region = regionOf(g, f);
    const int lenX = robust ? std::min(f.width, std::max(g.gridX, g.minX)) : std::min(f.width, g.gridX);
    const int lenY = robust ? std::min(f.height, std::max(g.gridY, g.minY)) : std::min(f.height, g.gridY);
    const auto bands = splitAxis(region.y0, region.y1, lenY, 0, 0, robust ? g.minY : 0);
    // Edge pieces exist for columns only; the row bands above pass 0 for both edges.
    const auto columns =
        splitAxis(region.x0, region.x1, lenX, g.edgeL, g.edgeR >= 1 ? f.width - g.edgeR : 0, robust ? g.minX : 0);
    std::vector<Cell> cells;
    cells.reserve(bands.size() * columns.size());
    for (const auto &b : bands)
        for (const auto &c : columns) {
            Cell cell;
            cell.rect = CutRect{c.first, b.first, c.second, b.second};
            cell.ext = cell.rect;
            if (pairMode) {
                // Only cells on the rim of the region are extended, and only on sides that have a
                // margin. With a left margin of 5, a cell at columns 5 to 9 gets ext columns 0 to
                // 9, which still contain the cell itself.
                if (cell.rect.x0 == region.x0 && g.left > 0) cell.ext.x0 = 0;
                if (cell.rect.y0 == region.y0 && g.top > 0) cell.ext.y0 = 0;
                if (cell.rect.x1 == region.x1 && g.right > 0) cell.ext.x1 = f.width - 1;
                if (cell.rect.y1 == region.y1 && g.bottom > 0) cell.ext.y1 = f.height - 1;
                cell.extended = cell.ext.x0 != cell.rect.x0 || cell.ext.y0 != cell.rect.y0 ||
                                cell.ext.x1 != cell.rect.x1 || cell.ext.y1 != cell.rect.y1;
            }
            cells.push_back(cell);
        }
    return cells;
}

// Tiles of a partition as cells, clipped to the frame; empty tiles are dropped.
std::vector<Cell> cellsOfPartition(const CGridPartition &p, const CutFrame &f, bool pairMode, int first, int count) {
    std::vector<Cell> cells;
    const int total = static_cast<int>(p.Count());
    // The slice is cut to the tiles that exist, so asking for more than are left is allowed.
    const int end = std::min(total, first + count);
    auto clip = [&](CutRect r) {
        r.x0 = std::max(r.x0, 0);
        r.y0 = std::max(r.y0, 0);
        r.x1 = std::min(r.x1, f.width - 1);
        r.y1 = std::min(r.y1, f.height - 1);
        return r;
    };
    for (int i = std::max(first, 0); i < end; ++i) {
        Cell cell;
        if (p.HoldsPairs()) {
            const CGridRectPair &t = p.Pairs()[std::size_t(i)];
            cell.rect = clip(CutRect{t.x0, t.y0, t.x1, t.y1});
            cell.ext = clip(CutRect{t.ex0, t.ey0, t.ex1, t.ey1});
            // An extension that is empty after clipping is ignored, while the tile itself is still
            // judged.
            cell.extended = pairMode && t.extended && cell.ext.x0 <= cell.ext.x1 && cell.ext.y0 <= cell.ext.y1;
        } else {
            const CGridRect &t = p.Rects()[std::size_t(i)];
            cell.rect = clip(CutRect{t.x0, t.y0, t.x1, t.y1});
            cell.ext = cell.rect;
        }
        if (cell.rect.x0 > cell.rect.x1 || cell.rect.y0 > cell.rect.y1) continue;
        cells.push_back(cell);
    }
    return cells;
}

// Marks good pixels of r for which bad(v) holds, never an excluded row or column.
template <class T, class Bad>
int markIf(uint8_t *map, const T *img, int stride, const CutRect &r, Bad bad, const GateDividerExclusion *ex = nullptr) {
    // Pixels already marked are passed over, so the result counts new marks only. Loops that
    // repeat until this returns 0 therefore end, since each round uses up at least one good pixel.
    int marked = 0;
    for (int y = r.y0; y <= r.y1; ++y) {
        if (ex && ex->ExcludesRow(y)) continue;
        const T *row = img + std::size_t(y) * std::size_t(stride);
        uint8_t *m = map + std::size_t(y) * std::size_t(stride);
        for (int x = r.x0; x <= r.x1; ++x) {
            if (m[x]) continue;
            // Exclusion is asked last, for pixels that fail the test, because in list mode each
            // query scans the list.
            if (bad(double(row[x])) && !(ex && ex->ExcludesColumn(x))) {
                m[x] = kMarked;
                ++marked;
            }
        }
    }
    return marked;
}

// Marks good pixels of r with v < lo or v > hi.
template <class T>
int markOutside(uint8_t *map, const T *img, int stride, const CutRect &r, double lo, double hi,
                const GateDividerExclusion *ex = nullptr) {
    // The limits themselves are good values. A NaN pixel makes both comparisons false and is left
    // alone.
    return markIf(map, img, stride, r, [lo, hi](double v) { return v < lo || v > hi; }, ex);
}

// Clears the buffer first, so one buffer can serve many cells and keep its capacity.
template <class T, class Pred>
void collect(std::vector<double> &out, const uint8_t *map, const T *img, int stride, const CutRect &r, Pred keep) {
    out.clear();
    for (int y = r.y0; y <= r.y1; ++y) {
        const T *row = img + std::size_t(y) * std::size_t(stride);
        const uint8_t *m = map + std::size_t(y) * std::size_t(stride);
        for (int x = r.x0; x <= r.x1; ++x)
            if (keep(m[x], row[x])) out.push_back(double(row[x]));
    }
}

// The sample form divides by n - 1 and so needs two values, which the callers check beforehand.
double sigmaOf(const std::vector<double> &v, double mean, bool population) {
    double s = 0;
    for (double x : v) s += (x - mean) * (x - mean);
    const double n = double(v.size());
    return std::sqrt(s / (population ? n : n - 1));
}

double meanOf(const std::vector<double> &v) {
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

// Integer median of sorted values: (a + b) / 2 for an even count.
double intMedianSorted(const std::vector<double> &v) {
    // Needs at least one value. The fraction is cut off: 10 and 13 give 11, where the float
    // version gives 11.5.
    const std::size_t n = v.size();
    if (n % 2) return v[n / 2];
    return double((int64_t(v[n / 2 - 1]) + int64_t(v[n / 2])) / 2);
}

double floatMedianSorted(const std::vector<double> &v) {
    const std::size_t n = v.size();
    if (n % 2) return v[n / 2];
    return (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// ---- per-cell statistics ----------------------------------------------------------------------
struct MedianSigmaArgs {
    double low, high;
    SelectionFlags sel;
    double trim;
    uint8_t method;
    const GateDividerExclusion *exclusion;
};

// The limits run from median minus low sigmas to median plus high sigmas: median 1000, sigma 20,
// low 5 and high 4 give 900 to 1080. goodOnly wins when nonZeroOnly is set too. Zeros left out of
// the statistics are still tested against the limits.
int medianSigmaCell(uint8_t *map, const uint16_t *img, int stride, const CutRect &r, const MedianSigmaArgs &a,
                    std::vector<double> &buf) {
    int total = 0;
    for (;;) {
        if (a.sel.goodOnly)
            collect(buf, map, img, stride, r, [](uint8_t m, uint16_t) { return m == 0; });
        else if (a.sel.nonZeroOnly)
            collect(buf, map, img, stride, r, [](uint8_t, uint16_t v) { return v != 0; });
        else
            collect(buf, map, img, stride, r, [](uint8_t, uint16_t) { return true; });
        if (buf.size() < 2) break;
        std::sort(buf.begin(), buf.end());
        const double m = intMedianSorted(buf);
        const bool trimmed = !a.sel.goodOnly && !a.sel.nonZeroOnly && a.trim >= 0.1;
        // Outliers are replaced by the median, not removed, which keeps n unchanged. This applies
        // only when the statistics use all pixels of the cell.
        if (trimmed)
            for (double &v : buf)
                if (std::fabs(v - m) > a.trim) v = m;
        const double mean = meanOf(buf);
        const double n = double(buf.size());
        double s2 = 0;
        if (!a.sel.goodOnly && a.method != 1) {
            for (double v : buf) s2 += (v - mean) * (v - mean);
        } else {
            // Here the squares come from the unmarked pixels with their raw values, while mean and
            // n come from buf. Under goodOnly both are the same set of pixels; with method 1 in
            // the other modes they can differ.
            for (int y = r.y0; y <= r.y1; ++y)
                for (int x = r.x0; x <= r.x1; ++x) {
                    const std::size_t i = std::size_t(y) * std::size_t(stride) + std::size_t(x);
                    if (!map[i]) s2 += (img[i] - mean) * (img[i] - mean);
                }
        }
        const double s = std::sqrt(s2 / (a.sel.population ? n : n - 1));
        const int marked = markOutside(map, img, stride, r, m - a.low * s, m + a.high * s, a.exclusion);
        total += marked;
        // Another round can find something new only if the statistics depend on the map, as they
        // do with goodOnly or method 1. Otherwise it computes the same limits again, marks nothing
        // and ends.
        if (!a.sel.iterate || marked == 0) break;
    }
    return total;
}

// Good pixels only, at least 17; statistic (centre, spread) from a callback; iterates until
// nothing new is marked, then tests the extension with the edge band.
template <class T, class Stat>
int edgeCell(uint8_t *map, const T *img, int stride, const Cell &cell, bool pairMode, std::vector<double> &buf,
             Stat stat) {
    int total = 0;
    bool have = false;
    double lo = 0, hi = 0, elo = 0, ehi = 0;
    for (;;) {
        collect(buf, map, img, stride, cell.rect, [](uint8_t m, T) { return m == 0; });
        // Too few good pixels end the loop, but limits from an earlier round are kept for the
        // extension. A cell that starts with fewer than 17 gets no test at all, its extension
        // included.
        if (buf.size() < 17) break;
        stat(buf, lo, hi, elo, ehi);
        have = true;
        const int marked = markOutside(map, img, stride, cell.rect, lo, hi);
        total += marked;
        if (marked == 0) break;
    }
    // The extension is judged once, after the cell has settled, with limits drawn from the cell
    // alone, so margin pixels do not influence them. Where ext covers the cell, its remaining good
    // pixels are tested again with the edge band.
    if (have && pairMode && cell.extended) total += markOutside(map, img, stride, cell.ext, elo, ehi);
    return total;
}

struct MadArgs {
    double low, high;
    bool goodOnly, iterate, population, cornerFactor;
};

// Divides deviations from the median by sigma and sets limits at multiples of their median size.
// Sigma cancels out of the comparison: with median 100, median deviation 4 and low 5, pixels below
// 80 are marked, or below 60 where the factor is 2.
int madCell(uint8_t *map, const uint16_t *img, const CutFrame &f, const CutRect &r, const MadArgs &a,
            std::vector<double> &buf, std::vector<double> &dev) {
    const int stride = f.stride;
    // The limits are twice as wide for cells at the top of the frame that touch its left or right
    // edge.
    const double factor = (a.cornerFactor && r.y0 == 0 && (r.x0 == 0 || r.x1 == f.width - 1)) ? 2.0 : 1.0;
    int total = 0;
    for (;;) {
        if (a.goodOnly)
            collect(buf, map, img, stride, r, [](uint8_t m, uint16_t) { return m == 0; });
        else
            collect(buf, map, img, stride, r, [](uint8_t, uint16_t) { return true; });
        if (buf.size() < 2) break;
        std::sort(buf.begin(), buf.end());
        const double m = floatMedianSorted(buf);
        const double s = sigmaOf(buf, meanOf(buf), a.population);
        if (!(s > 0)) break;  // a flat cell has no scale to judge by
        // The deviations cover all pixels of the cell, even when goodOnly restricts the median and
        // sigma.
        collect(dev, map, img, stride, r, [](uint8_t, uint16_t) { return true; });
        for (double &v : dev) v = std::fabs(v - m) / s;
        std::sort(dev.begin(), dev.end());
        const double rr = floatMedianSorted(dev);
        // When rr is 0, as in a cell where more than half the pixels equal the median, both limits
        // are 0 and any good pixel off the median is marked.
        const double zLow = -factor * a.low * rr, zHigh = factor * a.high * rr;
        const int marked = markIf(map, img, stride, r, [&](double v) {
            const double z = (v - m) / s;
            return z < zLow || z > zHigh;
        });
        total += marked;
        if (!a.iterate || marked == 0) break;
    }
    return total;
}

struct TrimArgs {
    double low, high, trim;
    bool goodOnly, iterate, population;
};

// Takes sigma from trimmed values so that a few extreme pixels do not widen the limits. With
// median 100 and trim 30, a pixel of 500 enters sigma as 100 but is still tested as 500, because
// buf is a copy of the image values.
int trimmedCell(uint8_t *map, const uint16_t *img, int stride, const CutRect &r, const TrimArgs &a,
                std::vector<double> &buf) {
    int total = 0;
    for (;;) {
        if (a.goodOnly)
            collect(buf, map, img, stride, r, [](uint8_t m, uint16_t) { return m == 0; });
        else
            collect(buf, map, img, stride, r, [](uint8_t, uint16_t) { return true; });
        if (buf.size() < 2) break;
        std::sort(buf.begin(), buf.end());
        const double m = intMedianSorted(buf);
        if (a.trim >= 0.1)  // as in the median-sigma cut, a trim below 0.1 clips nothing
            for (double &v : buf)
                if (std::fabs(v - m) > a.trim) v = m;
        const double s = sigmaOf(buf, meanOf(buf), a.population);
        const int marked = markOutside(map, img, stride, r, m - a.low * s, m + a.high * s);
        total += marked;
        if (!a.iterate || marked == 0) break;
    }
    return total;
}

// Runs fn(first, count) over the partition's runs, one thread per run when there are several.
bool runOverPartition(const CGridPartition &p, const std::function<int(int, int)> &fn, int *count) {
    // Starts holds the first tile index of each run: 0, 4 and 9 with 12 tiles give runs of 4, 5
    // and 3. The threads write the map without a lock, so runs must not share pixels, extensions
    // included.
    const int total = static_cast<int>(p.Count());
    const auto &starts = p.Starts();
    const int n = static_cast<int>(starts.size());
    if (n <= 1) {
        const int c = fn(0, total);
        if (count) *count = c;
        return true;
    }
    // Sized before the first thread starts and not resized afterwards, so the elements stay in
    // place while each thread writes its own.
    std::vector<int> counters(std::size_t(n), 0);
    std::vector<std::thread> threads;
    bool ok = true;
    for (int j = 0; j < n; ++j) {
        const int first = starts[std::size_t(j)];
        const int end = j + 1 < n ? starts[std::size_t(j) + 1] : total;
        try {
            // j, first and end are captured by value because they change or go out of scope while
            // the thread is running.
            threads.emplace_back([&fn, &counters, j, first, end] { counters[std::size_t(j)] = fn(first, end - first); });
        } catch (const std::system_error &) {
            ok = false;
            break;
        }
    }
    // Threads already started are joined even when a later one failed to start, since destroying a
    // joinable std::thread terminates the program. On failure their marks stay in the map and
    // count is not written.
    for (auto &t : threads) t.join();
    if (!ok) return false;
    int sum = 0;
    for (int c : counters) sum += c;
    if (count) *count = sum;
    return true;
}

bool validPartition(const void *map, const void *image, const CutFrame &f, const CGridPartition &p) {
    (void)p;
    // Tile coordinates are not checked here, because cellsOfPartition clips them to the frame and
    // drops empty tiles.
    return validFrame(map, image, f);
}

}  // namespace

// ---- exclusion ---------------------------------------------------------------------------------
namespace {
// An area holds either one flag byte per index (mode set) or a list of int32 indexes.
bool areaExcludes(const uint8_t *area, int count, bool flags, int index) {
    // With flags, count only switches the area on or off, and the range of indexes is the size of
    // the area. In list mode count is the number of entries, capped at what the area can hold.
    if (count <= 0 || index < 0) return false;
    if (flags) return index < GateDividerExclusion::kAreaBytes && area[index] != 0;
    const int n = std::min<int>(count, GateDividerExclusion::kAreaBytes / 4);
    for (int i = 0; i < n; ++i) {
        int32_t v;
        // memcpy reads the integer without requiring the byte area to be aligned for it.
        std::memcpy(&v, area + 4 * i, 4);
        if (v == index) return true;
    }
    return false;
}
}  // namespace

bool GateDividerExclusion::ExcludesColumn(int x) const { return areaExcludes(columnArea, columnCount, mode, x); }

bool GateDividerExclusion::ExcludesRow(int y) const { return areaExcludes(rowArea, rowCount, mode, y); }

// ---- medians -------------------------------------------------------------------------------------
uint16_t IntegerMedian(uint16_t *values, int count) {
    if (!values || count <= 0) return 0;
    // Sorts the caller's array in place, so a caller that still needs the order has to pass a
    // copy.
    std::sort(values, values + count);
    if (count % 2) return values[count / 2];
    // The sum is formed in 32 bits: 65535 plus 65535 is 131070, which 16 bits cannot hold.
    return uint16_t((uint32_t(values[count / 2 - 1]) + uint32_t(values[count / 2])) / 2);
}

double FloatMedian(double *values, int count) {
    if (!values || count <= 0) return 0;
    std::sort(values, values + count);
    if (count % 2) return values[count / 2];
    return (values[count / 2 - 1] + values[count / 2]) / 2.0;
}

// ---- simple cuts ---------------------------------------------------------------------------------
int CutByValueRange(uint8_t *map, const uint16_t *light, const uint16_t *dark, const CutFrame &f,
                    const CutRect &region, uint16_t low, uint16_t high) {
    if (!validFrame(map, light, f) || !validRect(region, f)) return -1;
    int marked = 0;
    // dark may be null and is then skipped, while light is required. The second pass sees the
    // marks of the first, so a pixel that fails in both images is counted once.
    for (const uint16_t *img : {light, dark}) {
        if (!img) continue;
        for (int y = region.y0; y <= region.y1; ++y)
            for (int x = region.x0; x <= region.x1; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(f.stride) + std::size_t(x);
                // low is the highest bad value and high the highest good one: with 100 and 4000, a
                // pixel of 100 is marked while 101 and 4000 are kept.
                if (!map[i] && (img[i] <= low || img[i] > high)) {
                    map[i] = kMarked;
                    ++marked;
                }
            }
    }
    return marked;
}

int CutByLightDarkOrder(uint8_t *map, const uint16_t *light, const uint16_t *dark, const CutFrame &f,
                        const CutRect &region, bool zeroTest, bool equalIsGood) {
    if (!validFrame(map, light, f) || (!zeroTest && !dark) || !validRect(region, f)) return -1;
    int marked = 0;
    for (int y = region.y0; y <= region.y1; ++y)
        for (int x = region.x0; x <= region.x1; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(f.stride) + std::size_t(x);
            if (map[i]) continue;
            // With zeroTest only light is read, which is why dark may be null in that mode.
            // Otherwise a pixel is bad when light is below dark, and a tie is decided by
            // equalIsGood.
            const bool bad = zeroTest ? light[i] == 0 : (light[i] < dark[i] || (light[i] == dark[i] && !equalIsGood));
            if (bad) {
                map[i] = kMarked;
                ++marked;
            }
        }
    return marked;
}

int CutByMeanRatio(uint8_t *map, const float *image, const CutFrame &f, const CutRect &region, double low,
                   double high) {
    if (!validFrame(map, image, f) || !validRect(region, f)) return -1;
    int total = 0;
    // Each round takes the mean of the pixels still good. With low 0.4 and high 2, values 10, 10,
    // 10, 10 and 60 have mean 20 and limits 8 to 40, so 60 is marked; the next round has mean 10
    // and limits 4 to 20, marks nothing and ends.
    for (;;) {
        double sum = 0;
        std::size_t n = 0;
        for (int y = region.y0; y <= region.y1; ++y)
            for (int x = region.x0; x <= region.x1; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(f.stride) + std::size_t(x);
                if (!map[i]) {
                    sum += image[i];
                    ++n;
                }
            }
        if (n == 0) break;
        const double mean = sum / double(n);
        const int marked = markOutside(map, image, f.stride, region, low * mean, high * mean);
        total += marked;
        if (marked == 0) break;
    }
    return total;
}

// ---- cell cuts -----------------------------------------------------------------------------------
int CutByMedianSigmaInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g, double low,
                            double high, SelectionFlags sel, double trim, uint8_t method,
                            const GateDividerExclusion *exclusion) {
    if (!validFrame(map, image, f) || !validGrid(g, f, false)) return -1;
    const MedianSigmaArgs a{low, high, sel, trim, method, exclusion};
    std::vector<double> buf;
    int total = 0;
    for (const Cell &c : cellsOnTheFly(f, g, false, false)) total += medianSigmaCell(map, image, f.stride, c.rect, a, buf);
    return total;
}

namespace {
// The centre is the median, but sigma is taken around the mean. The cell band and the edge band
// share both and differ only in their factors. v is left sorted, which does not matter to edgeCell
// as it refills the buffer each round.
void edgeMedianSigmaStat(const CutBand &band, bool population, std::vector<double> &v, double &lo, double &hi,
                         double &elo, double &ehi) {
    std::sort(v.begin(), v.end());
    const double m = floatMedianSorted(v);
    const double s = sigmaOf(v, meanOf(v), population);
    lo = m - band.low * s;
    hi = m + band.high * s;
    elo = m - band.edgeLow * s;
    ehi = m + band.edgeHigh * s;
}
// The limits are fractions of the mean: mean 2 with low 0.5 and high 1.5 gives 1 to 3.
void edgeMeanRatioStat(const CutBand &band, std::vector<double> &v, double &lo, double &hi, double &elo,
                       double &ehi) {
    const double mean = meanOf(v);
    lo = band.low * mean;
    hi = band.high * mean;
    elo = band.edgeLow * mean;
    ehi = band.edgeHigh * mean;
}
}  // namespace

int CutByEdgeMedianSigmaInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g,
                                const CutBand &band, bool pairMode, bool population) {
    if (!validFrame(map, image, f) || !validGrid(g, f, false)) return -1;
    std::vector<double> buf;
    int total = 0;
    for (const Cell &c : cellsOnTheFly(f, g, pairMode, false))
        total += edgeCell(map, image, f.stride, c, pairMode, buf,
                          [&](std::vector<double> &v, double &lo, double &hi, double &elo, double &ehi) {
                              edgeMedianSigmaStat(band, population, v, lo, hi, elo, ehi);
                          });
    return total;
}

int CutByEdgeMeanRatioInCells(uint8_t *map, const float *image, const CutFrame &f, const CellGrid &g,
                              const CutBand &band, bool pairMode) {
    if (!validFrame(map, image, f) || !validGrid(g, f, false)) return -1;
    std::vector<double> buf;
    int total = 0;
    for (const Cell &c : cellsOnTheFly(f, g, pairMode, false))
        total += edgeCell(map, image, f.stride, c, pairMode, buf,
                          [&](std::vector<double> &v, double &lo, double &hi, double &elo, double &ehi) {
                              edgeMeanRatioStat(band, v, lo, hi, elo, ehi);
                          });
    return total;
}

int CutByMadInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g, double low, double high,
                    bool goodOnly, bool iterate, bool population, bool cornerFactor) {
    // Asks for the robust grid, whose end pieces are stretched to the minimum size. Neighbouring
    // cells can then overlap, and a pixel that passes in one cell may still be marked by the next.
    if (!validFrame(map, image, f) || !validGrid(g, f, true)) return -1;
    const MadArgs a{low, high, goodOnly, iterate, population, cornerFactor};
    std::vector<double> buf, dev;
    int total = 0;
    for (const Cell &c : cellsOnTheFly(f, g, false, true)) total += madCell(map, image, f, c.rect, a, buf, dev);
    return total;
}

int CutByTrimmedSigmaInCells(uint8_t *map, const uint16_t *image, const CutFrame &f, const CellGrid &g, double low,
                             double high, double trim, bool population) {
    if (!validFrame(map, image, f) || !validGrid(g, f, false)) return -1;
    // goodOnly and iterate are off, so each cell gets one pass and pixels marked earlier still
    // enter the statistics.
    const TrimArgs a{low, high, trim, false, false, population};
    std::vector<double> buf;
    int total = 0;
    for (const Cell &c : cellsOnTheFly(f, g, false, false)) total += trimmedCell(map, image, f.stride, c.rect, a, buf);
    return total;
}

// ---- partition cuts ------------------------------------------------------------------------------
int CutByMedianSigmaInRects(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                            int first, int tiles, double low, double high, SelectionFlags sel, double trim,
                            uint8_t method, const GateDividerExclusion *exclusion) {
    if (!validPartition(map, image, f, p)) return -1;
    const MedianSigmaArgs a{low, high, sel, trim, method, exclusion};
    std::vector<double> buf;
    int total = 0;
    // The slice given by first and tiles lets several threads call this on separate runs, each
    // call with a buffer of its own.
    for (const Cell &c : cellsOfPartition(p, f, false, first, tiles))
        total += medianSigmaCell(map, image, f.stride, c.rect, a, buf);
    return total;
}

bool RunCutByMedianSigma(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                         double low, double high, SelectionFlags sel, double trim, uint8_t method,
                         const GateDividerExclusion *exclusion, int *count) {
    // Checked before any run starts, because a -1 returned by a run would be added into the count.
    if (!validPartition(map, image, f, p)) return false;
    return runOverPartition(
        p,
        [&](int first, int n) {
            return CutByMedianSigmaInRects(map, image, f, p, first, n, low, high, sel, trim, method, exclusion);
        },
        count);
}

bool RunCutByEdgeMedianSigma(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                             const CutBand &band, bool pairMode, bool population, int *count) {
    if (!validPartition(map, image, f, p)) return false;
    return runOverPartition(
        p,
        [&](int first, int n) {
            // The buffer lives inside the callback, so threads do not share it.
            std::vector<double> buf;
            int total = 0;
            for (const Cell &c : cellsOfPartition(p, f, pairMode, first, n))
                total += edgeCell(map, image, f.stride, c, pairMode, buf,
                                  [&](std::vector<double> &v, double &lo, double &hi, double &elo, double &ehi) {
                                      edgeMedianSigmaStat(band, population, v, lo, hi, elo, ehi);
                                  });
            return total;
        },
        count);
}

bool RunCutByEdgeMeanRatio(uint8_t *map, const float *image, const CutFrame &f, const CGridPartition &p,
                           const CutBand &band, bool pairMode, int *count) {
    if (!validPartition(map, image, f, p)) return false;
    return runOverPartition(
        p,
        [&](int first, int n) {
            std::vector<double> buf;
            int total = 0;
            for (const Cell &c : cellsOfPartition(p, f, pairMode, first, n))
                total += edgeCell(map, image, f.stride, c, pairMode, buf,
                                  [&](std::vector<double> &v, double &lo, double &hi, double &elo, double &ehi) {
                                      edgeMeanRatioStat(band, v, lo, hi, elo, ehi);
                                  });
            return total;
        },
        count);
}

bool RunCutByMad(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p, double low,
                 double high, bool population, bool cornerFactor, int *count) {
    if (!validPartition(map, image, f, p)) return false;
    // goodOnly and iterate are fixed to false: one pass per tile, with statistics over good and
    // marked pixels alike.
    const MadArgs a{low, high, false, false, population, cornerFactor};
    return runOverPartition(
        p,
        [&](int first, int n) {
            std::vector<double> buf, dev;
            int total = 0;
            for (const Cell &c : cellsOfPartition(p, f, false, first, n))
                total += madCell(map, image, f, c.rect, a, buf, dev);
            return total;
        },
        count);
}

bool RunCutByTrimmedSigma(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                          double low, double high, double trim, bool goodOnly, bool iterate, bool population,
                          int *count) {
    if (!validPartition(map, image, f, p)) return false;
    const TrimArgs a{low, high, trim, goodOnly, iterate, population};
    return runOverPartition(
        p,
        [&](int first, int n) {
            std::vector<double> buf;
            int total = 0;
            for (const Cell &c : cellsOfPartition(p, f, false, first, n))
                total += trimmedCell(map, image, f.stride, c.rect, a, buf);
            return total;
        },
        count);
}

// ---- line and column cuts ------------------------------------------------------------------------
int CutByColumnMedians(uint8_t *map, const uint16_t *image, const CutFrame &f, const CutRect &region, double low,
                       double high) {
    if (!validFrame(map, image, f) || !validRect(region, f)) return -1;
    std::vector<double> column, medians;
    // The column medians include pixels already marked. Single pixels, not whole columns, are then
    // judged against the median and spread of these medians.
    for (int x = region.x0; x <= region.x1; ++x) {
        column.clear();
        for (int y = region.y0; y <= region.y1; ++y) column.push_back(image[std::size_t(y) * std::size_t(f.stride) + std::size_t(x)]);
        std::sort(column.begin(), column.end());
        medians.push_back(floatMedianSorted(column));
    }
    // One column gives no sample sigma, as the divisor n - 1 would be 0, so nothing is marked.
    if (medians.size() < 2) return 0;
    const double mean = meanOf(medians);
    const double s = sigmaOf(medians, mean, false);
    std::sort(medians.begin(), medians.end());
    const double q = floatMedianSorted(medians);
    return markOutside(map, image, f.stride, region, q - low * s, q + high * s);
}

bool CutByColumnMediansInRect(uint8_t *map, const uint16_t *image, const CutFrame &f, const CGridPartition &p,
                              double low, double high, int *count) {
    // Uses the outer bounds of the partition, not its tiles. Bounds that leave the frame are not
    // clipped but make the call fail, with count left unwritten.
    const CGridRect &b = p.Bounds();
    const int c = CutByColumnMedians(map, image, f, CutRect{b.x0, b.y0, b.x1, b.y1}, low, high);
    if (c < 0) return false;
    if (count) *count = c;
    return true;
}

int CutFixedColumns(uint8_t *map, const uint16_t *image, const CutFrame &f, double low, double high, bool population) {
    if (!validFrame(map, image, f)) return -1;
    // The judged columns are 62, 188, 314 and so on, up to 2204 for k = 17 or as far as the frame
    // reaches.
    auto col = [](int k) { return 62 + 126 * k; };
    std::vector<double> band;
    int total = 0;
    for (int k = 0; k <= 17 && col(k) < f.width; ++k) {
        // The reference pixels lie between the neighbouring judged columns: for k = 1, column 188
        // is compared with columns 63 to 312, leaving out 188 itself. The ends use one side only,
        // 63 to 186 for k = 0 and 2079 to 2202 for k = 17, cut at the frame width.
        const int from = col(std::max(k - 1, 0)) + 1;
        const int to = std::min(col(std::min(k + 1, 17)) - 2, f.width - 1);
        band.clear();
        for (int y = 0; y < f.height; ++y)
            for (int x = from; x <= to; ++x) {
                if (x == col(k)) continue;
                const std::size_t i = std::size_t(y) * std::size_t(f.stride) + std::size_t(x);
                // Zeros and marked pixels stay out of the reference, though a zero in the judged
                // column is still tested.
                if (!map[i] && image[i] != 0) band.push_back(image[i]);
            }
        if (band.size() < 2) continue;
        std::sort(band.begin(), band.end());
        const double q = intMedianSorted(band);
        const double s = sigmaOf(band, meanOf(band), population);
        total += markOutside(map, image, f.stride, CutRect{col(k), 0, col(k), f.height - 1}, q - low * s, q + high * s);
    }
    return total;
}

int CutBandLines(uint8_t *map, const uint16_t *image, const CutFrame &f, double clip, int segment, double band) {
    // A segment may not be longer than either side, because the last one in a line starts a full
    // length before the end and must not begin below 0.
    if (!validFrame(map, image, f) || segment < 1 || segment > f.width || segment > f.height) return -1;
    const int w = f.width, h = f.height;
    auto at = [&](int x, int y) { return std::size_t(y) * std::size_t(f.stride) + std::size_t(x); };
    std::vector<uint16_t> row(static_cast<std::size_t>(w)), medians(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        // The row is copied because IntegerMedian sorts what it is given and the image must stay
        // as it is.
        std::memcpy(row.data(), image + at(0, y), std::size_t(w) * 2);
        medians[std::size_t(y)] = IntegerMedian(row.data(), w);
    }
    const double q = IntegerMedian(medians.data(), h);
    // With q = 1000 and clip 0.25, values outside 750 to 1250 are counted as 1000, so a single
    // extreme pixel does not push a whole segment over its limits.
    const int lo = int((1 - clip) * q), hi = int((1 + clip) * q);
    auto clipped = [&](int x, int y) {
        const int v = image[at(x, y)];
        return (v < lo || v > hi) ? q : double(v);
    };
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += clipped(x, y);
    const double mean = sum / (double(w) * double(h));
    // Limits for the sum of one segment: mean 1000, segment 40 and band 0.25 give 30000 to 50000.
    const double sumLo = (1 - band) * mean * segment, sumHi = (1 + band) * mean * segment;
    int total = 0;
    // Rows: segments end at min((k + 1) L, w) and start L before their end.
    for (int y = 0; y < h; ++y) {
        const int segs = (w + segment - 1) / segment;
        for (int k = 0; k < segs; ++k) {
            // Width 10 and segment 4 give three segments, 0-3, 4-7 and 6-9; the last one overlaps
            // its neighbour so that it keeps the full length the limits assume.
            const int end = std::min((k + 1) * segment, w);
            double s = 0;
            for (int x = end - segment; x < end; ++x) s += clipped(x, y);
            if (s < sumLo || s > sumHi) {
                // One bad segment marks the whole line. Earlier marks are not looked at, so the
                // total counts line lengths, and a pixel where a marked row and a marked column
                // cross is counted twice.
                for (int x = 0; x < w; ++x) map[at(x, y)] = kMarked;
                total += w;
                break;
            }
        }
    }
    // Columns are judged from the image values alone, so rows marked above do not change their
    // sums.
    for (int x = 0; x < w; ++x) {
        const int segs = (h + segment - 1) / segment;
        for (int k = 0; k < segs; ++k) {
            const int end = std::min((k + 1) * segment, h);
            double s = 0;
            for (int y = end - segment; y < end; ++y) s += clipped(x, y);
            if (s < sumLo || s > sumHi) {
                for (int y = 0; y < h; ++y) map[at(x, y)] = kMarked;
                total += h;
                break;
            }
        }
    }
    return total;
}

}  // namespace morvane
