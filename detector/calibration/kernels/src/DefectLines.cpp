#include <cmath>
#include <initializer_list>

#include "morvane/DefectKernels.h"
#include "morvane/Kernels.h"

namespace morvane {
namespace {

// Rows (or, exchanged, columns) of the area: a line runs along pos lo ... hi.
struct Lines {
    uint16_t *img;
    int w;
    bool columns;
    int first, last;  // the area's lines
    int lo, hi;       // the area's positions along a line
    int count;        // the image's lines: a line outside 0 ... count - 1 is missing
    bool has(int line) const { return line >= 0 && line < count; }
    uint16_t &p(int line, int pos) const {
        return columns ? img[std::ptrdiff_t(pos) * w + line] : img[std::ptrdiff_t(line) * w + pos];
    }
};

int edgeZone(int method) {
    switch (method) {
    case 3:
    case 4: return 6;
    case 5: return 3;
    default: return 2;
    }
}

// Dispersion of the samples of the given lines over the window x - 5 ... x + 5.
double dispersion(const Lines &g, std::initializer_list<int> rows, int x, bool deviations) {
    double sum = 0, squares = 0;
    int n = 0;
    for (int r : rows)
        for (int t = x - 5; t <= x + 5; ++t) {
            const double v = g.p(r, t);
            sum += v;
            squares += v * v;
            ++n;
        }
    if (sum <= 0) return 0;  // all samples 0: a flat neighbourhood
    if (!deviations) return (n * squares - sum * sum) / ((n - 1) * sum);
    const double mean = sum / n;
    double dev = 0;
    for (int r : rows)
        for (int t = x - 5; t <= x + 5; ++t) dev += (g.p(r, t) - mean) * (g.p(r, t) - mean);
    return dev / ((n - 1) * mean);
}

void dispersionLine(const Lines &g, int y, int max, bool deviations) {
    auto halfUp = [&](int x) { return uint16_t((g.p(y - 5, x) + g.p(y + 5, x) + 1) / 2); };
    for (int x = g.lo; x <= g.hi; ++x) {
        if (x < g.lo + 6 || x > g.hi - 6) {
            g.p(y, x) = halfUp(x);
            continue;
        }
        const double s1 = dispersion(g, {y - 6, y - 1, y + 4}, x, deviations);
        const double s2 = dispersion(g, {y - 4, y + 1, y + 6}, x, deviations);
        if (s1 < 3 && s2 < 3) {
            g.p(y, x) = halfUp(x);
            continue;
        }
        int64_t sum = 0;
        if (dispersion(g, {y - 6, y - 1}, x, deviations) < 20 && dispersion(g, {y - 4, y + 1}, x, deviations) < 20) {
            for (int t = x - 5; t <= x + 5; ++t)
                sum += (int(g.p(y - 6, t)) - g.p(y - 5, t)) + (int(g.p(y - 4, t)) - g.p(y - 5, t));
        } else if (dispersion(g, {y + 4, y - 1}, x, deviations) < 20 &&
                   dispersion(g, {y + 6, y + 1}, x, deviations) < 20) {
            for (int t = x - 5; t <= x + 5; ++t)
                sum += (int(g.p(y + 4, t)) - g.p(y + 5, t)) + (int(g.p(y + 6, t)) - g.p(y + 5, t));
        } else {
            continue;
        }
        const double v = g.p(y, x) - double(sum) / 22 + 0.5;
        g.p(y, x) = v <= 0.5 ? 0 : v >= max - 0.5 ? uint16_t(max) : uint16_t(v);
    }
}

// Truncated mean of pixel x of the given lines that lie in the image; false when none does.
bool meanOfPresent(const Lines &g, std::initializer_list<int> lines, int x, uint16_t &out) {
    uint32_t sum = 0, n = 0;
    for (int l : lines)
        if (g.has(l)) sum += g.p(l, x), ++n;
    if (n) out = uint16_t(sum / n);
    return n != 0;
}

// Line y of the upper edge zone (dir +1) or the lower one (dir -1). Source lines outside the
// image are missing: a copy from a missing line leaves the pixel, a mean takes the lines present.
void edgeLine(const Lines &g, int y, int dir, int method) {
    auto copyFrom = [&](int src) {
        if (!g.has(src)) return;
        for (int x = g.lo; x <= g.hi; ++x) g.p(y, x) = g.p(src, x);
    };
    auto copyEnds = [&]() {
        if (!g.has(y + dir)) return;
        g.p(y, g.lo) = g.p(y + dir, g.lo);
        g.p(y, g.hi) = g.p(y + dir, g.hi);
    };
    switch (method) {
    case 1:
        copyEnds();
        if (!g.has(y + 2 * dir)) break;
        for (int x = g.lo + 1; x <= g.hi - 1; ++x)
            g.p(y, x) = uint16_t((uint32_t(g.p(y + 2 * dir, x - 1)) + g.p(y + 2 * dir, x) + g.p(y + 2 * dir, x + 1)) / 3);
        break;
    case 2:
        copyEnds();
        for (int x = g.lo + 1; x <= g.hi - 1; ++x) meanOfPresent(g, {y + 3 * dir, y + 5 * dir}, x, g.p(y, x));
        break;
    case 3:
    case 4: copyFrom(y + 5 * dir); break;
    case 5: copyFrom(y + 3 * dir); break;
    default: copyFrom(y + 2 * dir); break;
    }
}

void middleLine(const Lines &g, int y, int method, int max) {
    switch (method) {
    case 1:
    case 2:
        for (int x : {g.lo, g.hi}) g.p(y, x) = uint16_t((g.p(y - 1, x) + g.p(y + 1, x)) / 2);
        for (int x = g.lo + 1; x <= g.hi - 1; ++x) {
            uint32_t s = 0;
            if (method == 1) {
                for (int t = x - 1; t <= x + 1; ++t) s += uint32_t(g.p(y - 2, t)) + g.p(y + 2, t);
                g.p(y, x) = uint16_t(s / 6);
            } else {
                // rows 3 and 5 away may lie outside the image near its edge: the mean of those present
                meanOfPresent(g, {y - 5, y - 3, y + 3, y + 5}, x, g.p(y, x));
            }
        }
        break;
    case 3:
    case 4: dispersionLine(g, y, max, method == 4); break;
    case 5:
        for (int x = g.lo; x <= g.hi; ++x)
            g.p(y, x) = uint16_t(std::lround((float(g.p(y - 3, x)) + float(g.p(y + 3, x))) / 2.0f));
        break;
    default:
        for (int x = g.lo; x <= g.hi; ++x) g.p(y, x) = uint16_t((g.p(y - 2, x) + g.p(y + 2, x)) / 2);
        break;
    }
}

void correct(const Lines &g, const uint8_t *flags, int method, int max) {
    const int z = edgeZone(method);
    for (int y = g.first; y <= g.last; ++y) {
        if (!flags[y]) continue;
        // A middle line lies at least the edge zone inside the area, so every rule but the
        // four-row mean of method 2 reads lines of the area; edge lines check their sources.
        const int zone = y - g.first < z ? 1 : g.last - y < z ? -1 : 0;
        if (zone) edgeLine(g, y, zone, method);
        else middleLine(g, y, method, max);
    }
}

}  // namespace

void CorrectDefectLines(uint16_t *image, const uint8_t *rowFlags, const uint8_t *columnFlags, int width, int height,
                        uint8_t bitDepth, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, int method) {
    if (!image || width <= 0 || height <= 0) return;
    const int max = PixelMaxForBits(bitDepth);
    const int x0 = left, x1 = width - right - 1, y0 = top, y1 = height - bottom - 1;
    if (x1 - x0 < 2 || y1 - y0 < 2) return;
    if (rowFlags) correct(Lines{image, width, false, y0, y1, x0, x1, height}, rowFlags, method, max);
    if (columnFlags) correct(Lines{image, width, true, x0, x1, y0, y1, width}, columnFlags, method, max);
}

}  // namespace morvane
