#include "morvane/DefectKernels.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "morvane/Kernels.h"

namespace morvane {
namespace {

// Weighted sum of counted pixels and its rounded-up mean.
struct Mean {
    uint64_t sum = 0;
    uint32_t weight = 0;
    void add(uint16_t v, uint32_t w = 1) {
        sum += uint64_t(v) * w;
        weight += w;
    }
    uint16_t roundedUp() const { return uint16_t((sum + weight - 1) / weight); }
};

struct Area {
    uint16_t *img;
    const uint8_t *map;
    int w, h;
    int x0, x1, y0, y1;
    std::ptrdiff_t at(int y, int x) const { return std::ptrdiff_t(y) * w + x; }
    bool bad(int y, int x) const { return map[at(y, x)] != 0; }
    uint16_t &p(int y, int x) const { return img[at(y, x)]; }
};

// The eight neighbours in scan order, as (row, column) offsets.
constexpr int kRing[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

void cornerPixel(const Area &a) {
    const int y = a.y0 + 1, x = a.x0 + 1;
    if (!a.bad(y, x)) return;
    Mean m;
    for (const auto &d : kRing)
        if (!a.bad(y + d[0], x + d[1])) m.add(a.p(y + d[0], x + d[1]));
    for (int k = 2; m.weight == 0 && k <= 6; ++k) {
        const int col = a.x0 + 1 + k, row = a.y0 + 1 + k;
        if (col < a.w)
            for (int yy = a.y0; yy <= std::min(row, a.h - 1); ++yy)
                if (!a.bad(yy, col)) m.add(a.p(yy, col));
        if (row < a.h)
            for (int xx = a.x0; xx <= std::min(a.x0 + k, a.w - 1); ++xx)
                if (!a.bad(row, xx)) m.add(a.p(row, xx));
    }
    if (m.weight) a.p(y, x) = m.roundedUp();
}

void innerPixels(const Area &a) {
    // The rest of the first inner row: the left neighbour is already done.
    const int yTop = a.y0 + 1;
    for (int x = a.x0 + 2; x <= a.x1 - 1; ++x) {
        if (!a.bad(yTop, x)) continue;
        Mean m;
        for (const auto &d : kRing) {
            const int yy = yTop + d[0], xx = x + d[1];
            if ((d[0] == 0 && d[1] == -1) || !a.bad(yy, xx)) m.add(a.p(yy, xx));
        }
        a.p(yTop, x) = m.roundedUp();
    }
    for (int y = a.y0 + 2; y <= a.y1 - 1; ++y)
        for (int x = a.x0 + 1; x <= a.x1 - 1; ++x) {
            if (!a.bad(y, x)) continue;
            const bool firstCol = x == a.x0 + 1, lastCol = x == a.x1 - 1;
            Mean m;
            for (const auto &d : kRing) {
                const int yy = y + d[0], xx = x + d[1];
                bool always = false;
                if (d[0] == -1 && d[1] == 0) always = true;                                   // above
                else if ((d[0] == -1 && d[1] == -1) || (d[0] == 0 && d[1] == -1)) always = !firstCol;  // left side
                else if (d[0] == -1 && d[1] == 1) always = !lastCol;                          // above-right
                if (always || !a.bad(yy, xx)) m.add(a.p(yy, xx));
            }
            a.p(y, x) = m.roundedUp();
        }
}

// Boundary row y (inner row yin) or, with columns set, boundary column y (inner column yin):
// the same rule with rows and columns exchanged. lo ... hi is the run along the line.
template <bool Columns> void boundaryLine(const Area &a, int line, int inner, int lo, int hi) {
    auto bad = [&](int l, int s) { return Columns ? a.bad(s, l) : a.bad(l, s); };
    auto px = [&](int l, int s) -> uint16_t & { return Columns ? a.p(s, l) : a.p(l, s); };
    for (int s = lo; s <= hi; ++s) {
        if (!bad(line, s)) continue;
        Mean m;
        for (int t : {s - 1, s + 1})
            if (t >= lo && t <= hi && !bad(line, t)) m.add(px(line, t));
        for (int t = s - 1; t <= s + 1; ++t) {
            if (t < lo || t > hi) continue;
            if ((t > lo && t < hi) || !bad(inner, t)) m.add(px(inner, t), 2);
        }
        if (m.weight) px(line, s) = m.roundedUp();
    }
}

void chamferZone(const Area &a, int top, int chamfer) {
    for (int k = 1; k <= chamfer; ++k) {
        const int y = a.y0 - k;
        const int first = a.x0 + k, last = a.x1 - k;
        for (int x = first; x <= last; ++x) {
            if (!a.bad(y, x)) continue;
            Mean m;
            if (y > top)
                for (int xx = x - 1; xx <= x + 1; ++xx)
                    if (xx >= first + 1 && xx <= last - 1 && !a.bad(y - 1, xx)) m.add(a.p(y - 1, xx));
            if (x != first) m.add(a.p(y, x - 1));
            if (x + 1 <= last && !a.bad(y, x + 1)) m.add(a.p(y, x + 1));
            for (int xx = x - 1; xx <= x + 1; ++xx) m.add(a.p(y + 1, xx));
            a.p(y, x) = m.roundedUp();
        }
        for (int x = first - 1; x >= a.x0; --x) a.p(y, x) = uint16_t((a.p(y + 1, x) + a.p(y, x + 1) + 1) / 2);
        for (int x = last + 1; x <= a.x1; ++x) a.p(y, x) = uint16_t((a.p(y + 1, x) + a.p(y, x - 1) + 1) / 2);
    }
}

// One pair of lines, rows or columns; "line" runs across the pair, "pos" along it.
struct PairGeometry {
    uint16_t *img;
    int w;
    bool columns;
    int lineLo, lineHi;  // the area's first and last line
    int posLo, posHi;    // the area's first and last position along a line
    uint16_t &p(int line, int pos) const {
        return columns ? img[std::ptrdiff_t(pos) * w + line] : img[std::ptrdiff_t(line) * w + pos];
    }
    // Line q from the line next to it (q + dir).
    void fromOneSide(int q, int dir) const {
        const int s = q + dir;
        p(q, posLo) = uint16_t((p(s, posLo) + p(s, posLo + 1) + 1) / 2);
        p(q, posHi) = uint16_t((p(s, posHi - 1) + p(s, posHi) + 1) / 2);
        for (int x = posLo + 1; x <= posHi - 1; ++x)
            p(q, x) = uint16_t((uint32_t(p(s, x - 1)) + p(s, x) + p(s, x + 1) + 2) / 3);
    }
    void fromBoth(int q) const {
        p(q, posLo) = uint16_t((uint32_t(p(q - 1, posLo)) + p(q - 1, posLo + 1) + p(q + 1, posLo) + p(q + 1, posLo + 1) + 3) / 4);
        p(q, posHi) = uint16_t((uint32_t(p(q - 1, posHi)) + p(q - 1, posHi - 1) + p(q + 1, posHi) + p(q + 1, posHi - 1) + 3) / 4);
        for (int x = posLo + 1; x <= posHi - 1; ++x) {
            uint32_t s = 0;
            for (int t = x - 1; t <= x + 1; ++t) s += uint32_t(p(q - 1, t)) + p(q + 1, t);
            p(q, x) = uint16_t((s + 5) / 6);
        }
    }
};

uint16_t clampTrunc(double v, int max) {
    if (!(v > 0)) return 0;
    if (v >= max) return uint16_t(max);
    return uint16_t(v);
}

}  // namespace

void CorrectLinePairs(uint16_t *image, const LinePairRecord *pairs, uint32_t pairCount, uint8_t bitDepth, int width,
                      int height, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    if (!image || !pairs || pairCount == 0 || width <= 0 || height <= 0) return;
    const int max = PixelMaxForBits(bitDepth);
    const int x0 = left, x1 = width - right - 1, yT = top, y1 = height - bottom - 1;
    if (x1 - x0 < 1 || y1 - yT < 1) return;
    for (uint32_t i = 0; i < pairCount; ++i) {
        const LinePairRecord &r = pairs[i];
        if (!r.pairFlag) continue;
        const bool rows = r.orientation != 0;
        const PairGeometry g{image, width, !rows, rows ? yT : x0, rows ? y1 : x1, rows ? x0 : yT, rows ? x1 : y1};
        const int lines = rows ? height : width;
        const int p = r.first;
        int readLo, readHi;  // lines the chosen case reads or writes
        if (p == g.lineLo) readLo = p, readHi = p + 2;
        else if (p == g.lineLo + 1) readLo = p - 1, readHi = p + 2;
        else if (p == g.lineHi - 1) readLo = p - 1, readHi = p + 1;
        else if (p == g.lineHi - 2) readLo = p - 1, readHi = p + 2;
        else readLo = p - 2, readHi = p + 3;
        if (readLo < 0 || readHi >= lines) continue;
        if (p == g.lineLo) {
            g.fromOneSide(p + 1, 1);
            g.fromOneSide(p, 1);
        } else if (p == g.lineLo + 1) {
            g.fromOneSide(p + 1, 1);
            g.fromBoth(p);
        } else if (p == g.lineHi - 1) {
            g.fromOneSide(p, -1);
            g.fromOneSide(p + 1, -1);
        } else if (p == g.lineHi - 2) {
            g.fromOneSide(p, -1);
            g.fromBoth(p + 1);
        } else {
            for (int x = g.posLo + 1; x <= g.posHi - 1; ++x) {
                const double a = 0.5 * g.p(p - 1, x - 1) + 0.5 * g.p(p - 1, x + 1) - 0.3 * g.p(p - 2, x) +
                                 0.5 * g.p(p + 2, x) - 0.2 * g.p(p + 3, x);
                const double b = 0.5 * g.p(p - 1, x) - 0.2 * g.p(p - 2, x) + 0.5 * g.p(p + 2, x - 1) +
                                 0.5 * g.p(p + 2, x + 1) - 0.3 * g.p(p + 3, x);
                g.p(p, x) = clampTrunc(a, max);
                g.p(p + 1, x) = clampTrunc(b, max);
            }
        }
    }
}

void InterpolateDefectPixels(uint16_t *image, const uint8_t *defectMap, const LinePairRecord *pairs,
                             uint32_t pairCount, uint8_t bitDepth, int width, int height, uint16_t left, uint16_t top,
                             uint16_t right, uint16_t bottom, uint16_t chamfer) {
    if (!image || !defectMap || width <= 0 || height <= 0) return;
    Area a{image, defectMap, width, height, left, width - right - 1, top + chamfer, height - bottom - 1};
    // Every step reads one pixel around the area's inner part; it needs three lines each way.
    if (a.x1 - a.x0 < 2 || a.y1 - a.y0 < 2) return;
    cornerPixel(a);
    innerPixels(a);
    boundaryLine<false>(a, a.y0, a.y0 + 1, a.x0, a.x1);
    boundaryLine<false>(a, a.y1, a.y1 - 1, a.x0, a.x1);
    boundaryLine<true>(a, a.x0, a.x0 + 1, a.y0, a.y1);
    boundaryLine<true>(a, a.x1, a.x1 - 1, a.y0, a.y1);
    if (chamfer > 0 && a.x1 - a.x0 >= 2 * chamfer) chamferZone(a, top, chamfer);
    CorrectLinePairs(image, pairs, pairCount, bitDepth, width, height, left, top, right, bottom);
}

}  // namespace morvane
