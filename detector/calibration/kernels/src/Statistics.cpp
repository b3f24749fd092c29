/*
 * Finds the highest median among the tiles or grid cells of an image, subtracts an exponentially
 * weighted share of earlier frames from the current one, and inserts or removes listed rows and
 * columns in place. BuildGridPartition lays out the cells and splits them into runs, and the grid
 * medians give each run to its own thread when there are several. The lag correction keeps its
 * state in buffers owned by the caller, so frames have to come in order, from k = 0 on, with the
 * same buffers and depth.
 */
#include "morvane/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <exception>
#include <thread>
#include <vector>

#include "morvane/Kernels.h"

namespace morvane {
namespace {

// Rounds to the nearest pixel value and clamps to 0 ... max before the cast: 2.5 gives 3, while
// 0.5 still gives 0. With max 4095, 4094.5 and above, infinity included, give 4095.
inline uint16_t lagPixel(double v, int max) {
    if (!(v > 0.5)) return 0;  // NaN too
    if (v >= max - 0.5) return uint16_t(max);
    return uint16_t(std::trunc(v + 0.5));
}

// Median of count values copied into scratch: the value at count / 2 in ascending order.
template <class T> T medianOf(T *scratch, std::size_t count) {
    // Reorders scratch and needs count of at least 1. An even count takes the upper middle value:
    // {4, 1, 3, 2} gives 3.
    std::nth_element(scratch, scratch + count / 2, scratch + count);
    return scratch[count / 2];
}

// Tile rows r0 ... r1 of the tile medians, medians written from out on.
template <class T> void tileBand(const T *image, int width, int r0, int r1, T *scratch, T *out) {
    // A last tile that would run past the edge is moved back to stay 64 long and overlaps its
    // neighbour: width 100 gives columns 0 ... 63 and 36 ... 99. Only a band or image shorter than
    // 64 gets a smaller tile, so scratch needs at most 4096 values.
    for (int row = r0, first = 1; row <= r1; row += 64, first = 0) {
        int top = row, bottom = row + 63;
        if (bottom > r1) {
            if (first) bottom = r1;
            else top = r1 - 63, bottom = r1;
        }
        for (int col = 0, firstCol = 1; col < width; col += 64, firstCol = 0) {
            int left = col, right = col + 63;
            if (right > width - 1) {
                if (firstCol) right = width - 1;
                else left = width - 64, right = width - 1;
            }
            std::size_t n = 0;
            for (int y = top; y <= bottom; ++y) {
                const T *src = image + std::ptrdiff_t(y) * width;
                for (int x = left; x <= right; ++x) scratch[n++] = src[x];
            }
            *out++ = medianOf(scratch, n);
        }
    }
}

template <class T> bool maxTileMedian(const T *image, int width, int height, T *out) {
    if (!image || !out || width <= 0 || height <= 0) return false;
    try {
        const int across = (width + 63) / 64, down = (height + 63) / 64;
        std::vector<T> medians(std::size_t(across) * std::size_t(down));
        // From four tile rows on, four threads share the work, each with its own 4096 scratch
        // values and its own stretch of medians, so no locking is needed.
        if (down >= 4) {
            const int q = down / 4;
            std::vector<T> scratch(4 * 4096);
            std::vector<std::thread> threads;
            for (int band = 0; band < 4; ++band) {
                // The last band also takes the tile rows left over by the division. Height 400 has
                // 7 tile rows and q = 1, so the bands are rows 0 ... 63, 64 ... 127, 128 ... 191
                // and 192 ... 399, the last with 4 tile rows.
                const int r0 = 64 * q * band, r1 = band == 3 ? height - 1 : 64 * q * (band + 1) - 1;
                T *medianOut = medians.data() + std::size_t(band) * q * across;
                threads.emplace_back(tileBand<T>, image, width, r0, r1, scratch.data() + 4096 * band, medianOut);
            }
            for (auto &t : threads) t.join();
        } else {
            std::vector<T> scratch(4096);
            tileBand<T>(image, width, 0, height - 1, scratch.data(), medians.data());
        }
        *out = *std::max_element(medians.begin(), medians.end());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

template <class T>
T rangeMax(const T *image, int width, const std::vector<CGridRect> &cells, std::size_t from, std::size_t to,
           T *scratch) {
    // Zero is the lowest value of the unsigned pixel types used here, and also the result when the
    // run holds no pixels.
    T best = 0;
    for (std::size_t c = from; c < to; ++c) {
        const CGridRect &r = cells[c];
        std::size_t n = 0;
        for (int y = r.y0; y <= r.y1; ++y) {
            const T *src = image + std::ptrdiff_t(y) * width;
            for (int x = r.x0; x <= r.x1; ++x) scratch[n++] = src[x];
        }
        if (n) best = std::max(best, medianOf(scratch, n));
    }
    return best;
}

// The cells are not compared with the image, so the partition has to fit its width and height. On
// false, out keeps its old value.
template <class T> bool maxGridRectMedian(T *out, const T *image, int width, const CGridPartition &partition) {
    if (!out || !image) return false;
    const auto &cells = partition.Rects();
    if (cells.empty()) return false;
    try {
        std::size_t cellMax = 0;
        for (const auto &r : cells)
            if (!r.Empty()) cellMax = std::max(cellMax, std::size_t(r.x1 - r.x0 + 1) * std::size_t(r.y1 - r.y0 + 1));
        const auto &starts = partition.Starts();
        const int threads = int(starts.size());
        if (threads <= 1) {
            std::vector<T> scratch(cellMax);
            *out = rangeMax(image, width, cells, 0, cells.size(), scratch.data());
            return true;
        }
        // One block of cellMax values and one result per thread keep the workers from writing to
        // the same elements.
        std::vector<T> scratch(cellMax * std::size_t(threads)), results(std::size_t(threads), 0);
        std::vector<std::thread> workers;
        bool failed = false;
        for (int j = 0; j < threads; ++j) {
            const std::size_t from = std::size_t(starts[std::size_t(j)]);
            const std::size_t to = j + 1 < threads ? std::size_t(starts[std::size_t(j) + 1]) : cells.size();
            // Destroying a joinable std::thread ends the program, so a failed start only leaves
            // the loop, and the workers already running are joined before the function returns.
            try {
                // j, from and to change or go out of scope with the loop and are copied; the rest
                // is captured by reference and outlives the join.
                workers.emplace_back([&, j, from, to] {
                    results[std::size_t(j)] = rangeMax(image, width, cells, from, to, scratch.data() + cellMax * std::size_t(j));
                });
            } catch (const std::exception &) {
                failed = true;
                break;
            }
        }
        for (auto &t : workers) t.join();
        if (failed) return false;
        *out = *std::max_element(results.begin(), results.end());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Marks of the listed lines that lie inside 0 ... size - 1; returns how many distinct ones.
int listedLines(std::vector<char> &marks, int size, const int32_t *list, int count) {
    marks.assign(std::size_t(size), 0);
    int n = 0;
    // Duplicates count once because insertLines derives the number of stored pixels from this
    // result. A null list marks nothing.
    if (list)
        for (int i = 0; i < count; ++i)
            if (list[i] >= 0 && list[i] < size && !marks[std::size_t(list[i])]) marks[std::size_t(list[i])] = 1, ++n;
    return n;
}

// Spreads a compact image at the front of buffer to width * height in place, so buffer must have
// room for the full size. With width 4, height 1 and column 1 listed, 10 20 30 becomes 10 fill 20
// 30.
template <class T>
void insertLines(T *buffer, int width, int height, const int32_t *columns, int columnCount, const int32_t *rows,
                 int rowCount, T fill) {
    if (!buffer || width <= 0 || height <= 0 || (columnCount <= 0 && rowCount <= 0)) return;
    std::vector<char> colMarks, rowMarks;
    const int nc = listedLines(colMarks, width, columns, columnCount);
    const int nr = listedLines(rowMarks, height, rows, rowCount);
    // Working backwards, the source index never passes the destination index.
    std::ptrdiff_t src = std::ptrdiff_t(width - nc) * (height - nr);
    for (int y = height - 1; y >= 0; --y)
        for (int x = width - 1; x >= 0; --x) {
            T &dst = buffer[std::ptrdiff_t(y) * width + x];
            dst = rowMarks[std::size_t(y)] || colMarks[std::size_t(x)] ? fill : buffer[--src];
        }
}

}  // namespace

// Returns false if a corrected value was NaN or infinite; the frame is still finished and stored.
// Unusable arguments change nothing and give true.
bool ApplyLagCorrection(uint16_t *image, double *const *history, double *s1, double *s2, double *tail,
                        double *nearSum, int k, const LagParams &p, int depth, uint8_t bitDepth, int n) {
    if (!image || !history || !s1 || !s2 || !tail || !nearSum || k < 0 || depth < 0 || n <= 0) return true;
    for (int i = 0; i <= depth; ++i)
        if (!history[i]) return true;
    const int max = PixelMaxForBits(bitDepth);
    const int slots = depth + 1;
    // The history is a ring of depth + 1 frames of unclamped corrected values, with frame k in
    // slot k % slots.
    double *const now = history[k % slots];
    bool finite = true;  // a NaN or an infinity fails the comparison
    if (k == 0) {
        for (int i = 0; i < n; ++i) {
            s1[i] = s2[i] = 0;
            now[i] = image[i];
        }
        return true;
    }
    if (k <= depth) {
        // (k + depth) % slots is the slot of frame k - 1.
        const double *prev = history[(k + depth) % slots];
        const double e1 = std::exp(p.a1), e2 = std::exp(p.a2);
        for (int i = 0; i < n; ++i) {
            // The running sum replaces a pass over all earlier frames: after this step a frame of
            // age m has weight e1^(m - 1), and the factor e1 below makes it e1^m.
            s1[i] = s1[i] * e1 + prev[i];
            s2[i] = s2[i] * e2 + prev[i];
            const double x = image[i] - p.b1 * e1 * s1[i] - p.b2 * e2 * s2[i];
            finite &= std::fabs(x) <= std::numeric_limits<double>::max();
            now[i] = x;
            image[i] = lagPixel(x, max);
        }
        return finite;
    }
    const double ec1 = std::exp(p.c1), ec2 = std::exp(p.c2);
    // exp(c1) * exp(depth * c1) is the decay at age depth + 1, the youngest age the tail covers.
    const double h = p.d1 * ec1 * std::exp(depth * p.c1), u = p.d2 * ec2 * std::exp(depth * p.c2);
    for (int i = 0; i < n; ++i) {
        // From here on s1 and s2 hold only frames older than depth, so the sums of the early
        // frames are replaced rather than continued.
        if (k == depth + 1) {
            s1[i] = s2[i] = now[i];  // slot 0: frame 0
        } else {
            // now still holds frame k - depth - 1, which leaves the ring in this call. It has to
            // be added to the tail before the last loop overwrites it, and enters rounded and
            // clamped.
            const double o = lagPixel(now[i], max);
            s1[i] = ec1 * s1[i] + o;
            s2[i] = ec2 * s2[i] + o;
        }
        tail[i] = h * s1[i] + u * s2[i];
        nearSum[i] = 0;
    }
    // Near frames by age depth - j, oldest first, each over the whole frame.
    for (int j = 0; j < depth; ++j) {
        const double weight = p.b1 * std::exp(p.a1 * (depth - j)) + p.b2 * std::exp(p.a2 * (depth - j));
        // With depth 3 and k = 5, j = 0, 1, 2 read slots 2, 3 and 0, which hold frames 2, 3 and 4
        // at ages 3, 2 and 1. Slot 1 held frame 1, already moved to the tail.
        const double *slot = history[(j + k + 1) % slots];
        for (int i = 0; i < n; ++i) nearSum[i] += weight * slot[i];
    }
    for (int i = 0; i < n; ++i) {
        const double x = image[i] - tail[i] - nearSum[i];
        finite &= std::fabs(x) <= std::numeric_limits<double>::max();
        now[i] = x;
        image[i] = lagPixel(x, max);
    }
    return finite;
}

// Tests the weights ApplyLagCorrection derives, since finite parameters can still overflow: a1 = 1
// at age 800 gives an infinite exponential.
bool LagParamsUsable(const LagParams &p, int depth) {
    auto finite = [](double v) { return std::isfinite(v); };
    for (double v : {p.a1, p.a2, p.b1, p.b2, p.c1, p.c2, p.d1, p.d2})
        if (!finite(v)) return false;
    for (int j = 1; j <= std::max(depth, 1); ++j) {
        const double e1 = std::exp(p.a1 * j), e2 = std::exp(p.a2 * j);
        if (!finite(e1) || !finite(e2) || !finite(p.b1 * e1 + p.b2 * e2) || !finite(p.b1 * e1) || !finite(p.b2 * e2))
            return false;
    }
    const double ec1 = std::exp(p.c1), ec2 = std::exp(p.c2);
    const double h = p.d1 * ec1 * std::exp(depth * p.c1), u = p.d2 * ec2 * std::exp(depth * p.c2);
    return finite(ec1) && finite(ec2) && finite(h) && finite(u);
}

// Stores full-size cells, row by row, that cover the area inside the margins. On failure the
// partition is left cleared.
bool BuildGridPartition(CGridPartition &partition, int width, int height, int x0, int y0, int rightMargin,
                        int bottomMargin, int cellWidth, int cellHeight, int threads, bool align) {
    partition.Clear();
    const int gw = cellWidth, gh = cellHeight;
    const int lastX = width - rightMargin - 1, lastY = height - bottomMargin - 1;
    // The area must hold at least one whole cell; the shifting of border cells below relies on it.
    if (gw <= 0 || gh <= 0 || x0 < 0 || y0 < 0 || lastX - x0 + 1 < gw || lastY - y0 + 1 < gh) return false;
    int sx, sy, ex, ey;
    // Aligned cells start at multiples of the cell size counted from the image origin, otherwise
    // from x0, y0. The end is rounded up to a whole cell, so the divisions for cols and rows are
    // exact.
    if (align) {
        sx = gw * (x0 / gw), sy = gh * (y0 / gh);
        ex = gw * (lastX / gw + 1) - 1, ey = gh * (lastY / gh + 1) - 1;
    } else {
        sx = x0, sy = y0;
        ex = x0 + gw * ((lastX - x0) / gw + 1) - 1, ey = y0 + gh * ((lastY - y0) / gh + 1) - 1;
    }
    const int cols = (ex - sx + 1) / gw, rows = (ey - sy + 1) / gh;
    const int cells = cols * rows;
    // With fewer cells than threads some runs would be empty, so one run is used.
    if (threads < 1 || cells < threads) threads = 1;
    try {
        GridPartitionRecord record;
        record.bounds = CGridRect(x0, y0, lastX, lastY);
        record.tileWidth = gw;
        record.tileHeight = gh;
        record.rects.reserve(std::size_t(cells));
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const int X = sx + j * gw, Y = sy + i * gh;
                // Cells that stick out are pushed inside, not cut, and may overlap a neighbour.
                // Aligned with x0 = 10, width 64 and lastX = 199, X = 0 gives 10 ... 73, X = 64
                // stays 64 ... 127 and X = 192 gives 136 ... 199.
                record.rects.emplace_back(std::max(x0, std::min(X, width - rightMargin - gw)),
                                          std::max(y0, std::min(Y, height - bottomMargin - gh)),
                                          std::min(lastX, std::max(x0 + gw - 1, X + gw - 1)),
                                          std::min(lastY, std::max(y0 + gh - 1, Y + gh - 1)));
            }
        record.starts = CGridPartition::SplitRuns(cells, threads);
        partition.Assign(std::move(record));
        return true;
    } catch (const std::exception &) {
        partition.Clear();
        return false;
    }
}

bool MaxTileMedianU16(const uint16_t *image, int width, int height, uint16_t *out) {
    return maxTileMedian(image, width, height, out);
}
bool MaxTileMedianU32(const uint32_t *image, int width, int height, uint32_t *out) {
    return maxTileMedian(image, width, height, out);
}
bool MaxGridRectMedianU16(uint16_t *out, const uint16_t *image, int width, const CGridPartition &partition) {
    return maxGridRectMedian(out, image, width, partition);
}
bool MaxGridRectMedianU32(uint32_t *out, const uint32_t *image, int width, const CGridPartition &partition) {
    return maxGridRectMedian(out, image, width, partition);
}

// Inserted lines are marked 255 here, while the image version fills them with 0.
void InsertLinesIntoMap(uint8_t *map, int width, int height, const int32_t *columns, int columnCount,
                        const int32_t *rows, int rowCount) {
    insertLines<uint8_t>(map, width, height, columns, columnCount, rows, rowCount, 255);
}

void InsertLinesIntoImage(uint16_t *image, int width, int height, const int32_t *columns, int columnCount,
                          const int32_t *rows, int rowCount) {
    insertLines<uint16_t>(image, width, height, columns, columnCount, rows, rowCount, 0);
}

// Undoes InsertLinesIntoImage when given the same size and lists. The kept pixels end up packed at
// the front, and what lies behind them keeps its old content.
void RemoveLinesFromImage(uint16_t *image, int width, int height, const int32_t *columns, int columnCount,
                          const int32_t *rows, int rowCount) {
    if (!image || width <= 0 || height <= 0 || (columnCount <= 0 && rowCount <= 0)) return;
    std::vector<char> colMarks, rowMarks;
    listedLines(colMarks, width, columns, columnCount);
    listedLines(rowMarks, height, rows, rowCount);
    // dst never gets ahead of the pixel being read, so working forwards in place overwrites
    // nothing that is still needed.
    std::ptrdiff_t dst = 0;
    for (int y = 0; y < height; ++y) {
        if (rowMarks[std::size_t(y)]) continue;
        for (int x = 0; x < width; ++x)
            if (!colMarks[std::size_t(x)]) image[dst++] = image[std::ptrdiff_t(y) * width + x];
    }
}

}  // namespace morvane
