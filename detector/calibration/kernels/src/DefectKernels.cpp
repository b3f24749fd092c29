/*
 * Replaces flagged pixels and flagged line pairs with values made from their neighbours, either
 * directly in an image or as a list of records to apply later. The pixel pass is one set of
 * templates fed with a sink: DirectSink writes the mean at once, ListSink stores which pixels to
 * average. Both run in the same order, which matters because later pixels read results of earlier
 * ones, so records must be applied in list order. Line pairs follow the pixel pass and overwrite
 * what it left there.
 */
#include "morvane/DefectKernels.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "morvane/Kernels.h"

namespace morvane {
namespace {

// The pixels one correction reads, a weight-2 pixel entered twice.
struct Sources {
    // The add method does not check this bound. The largest user is the widening search in
    // cornerPixel, which gathers at most 8 + 7 = 15 entries; the other passes stay within 8.
    int32_t idx[16];
    int n = 0;
    void add(int32_t i, int weight = 1) {
        while (weight-- > 0) idx[n++] = i;
    }
};

// Writes the rounded-up mean of the sources into the target; no source leaves it unchanged.
struct DirectSink {
    // The image is both source and target, so each result is visible to the pixels corrected after
    // it.
    uint16_t *img;
    bool operator()(int32_t target, const Sources &s) const {
        if (s.n == 0) return true;
        uint64_t sum = 0;
        for (int i = 0; i < s.n; ++i) sum += img[s.idx[i]];
        // Adding n - 1 before dividing rounds up: 10, 10 and 11 give (31 + 2) / 3 = 11.
        img[target] = uint16_t((sum + uint64_t(s.n) - 1) / uint64_t(s.n));
        return true;
    }
};

// Records the sources instead; more than eight go ahead in continuation records.
struct ListSink {
    DefectNeighbourList *list;
    bool put(uint8_t kind, int32_t target, const int32_t *idx, int n) const {
        // A full list stops the pass; the records stored so far stay in it.
        if (list->count >= list->capacity) return false;
        NeighbourRecord &r = list->records[list->count++];
        // Resets the record so that unused neighbour slots hold nothing from an earlier build.
        r = NeighbourRecord{};
        r.kind = kind;
        r.target = target;
        for (int i = 0; i < n; ++i) r.neighbours[i] = idx[i];
        return true;
    }
    bool operator()(int32_t target, const Sources &s) const {
        int at = 0;
        // The kind of the last record is its own source count. Fifteen sources become a
        // continuation with 8 and a final record of kind 7; exactly eight fit in one record. No
        // source gives kind 0, which changes nothing when applied.
        while (s.n - at > 8) {
            if (!put(kNeighbourContinue, target, s.idx + at, 8)) return false;
            at += 8;
        }
        return put(uint8_t(s.n - at), target, s.idx + at, s.n - at);
    }
};

// Map and image share the full-width index; x0 to x1 and y0 to y1 are inclusive. Neither at nor
// bad checks its arguments, so the loops must keep them inside the image.
struct Area {
    const uint8_t *map;
    int w, h;
    int x0, x1, y0, y1;
    int32_t at(int y, int x) const { return int32_t(y) * w + x; }
    bool bad(int y, int x) const { return map[at(y, x)] != 0; }
};

// The eight neighbours in scan order, as (row, column) offsets.
constexpr int kRing[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

// Handles the first inner pixel on its own: nothing is corrected yet, so no neighbour may be used
// without asking the map.
template <class Sink> bool cornerPixel(const Area &a, const Sink &sink) {
    const int y = a.y0 + 1, x = a.x0 + 1;
    if (!a.bad(y, x)) return true;
    Sources s;
    for (const auto &d : kRing)
        if (!a.bad(y + d[0], x + d[1])) s.add(a.at(y + d[0], x + d[1]));
    // With all eight neighbours flagged, the search widens to the right and downwards until one
    // step finds a good pixel. It starts at 2 because the ring already covered distance 1. At k =
    // 2 it reads column x0 + 3 over rows y0 to y0 + 3, then row y0 + 3 over columns x0 to x0 + 2,
    // so the shared corner counts once.
    for (int k = 2; s.n == 0 && k <= 6; ++k) {
        const int col = a.x0 + 1 + k, row = a.y0 + 1 + k;
        if (col < a.w)
            for (int yy = a.y0; yy <= std::min(row, a.h - 1); ++yy)
                if (!a.bad(yy, col)) s.add(a.at(yy, col));
        if (row < a.h)
            for (int xx = a.x0; xx <= std::min(a.x0 + k, a.w - 1); ++xx)
                if (!a.bad(row, xx)) s.add(a.at(row, xx));
    }
    return sink(a.at(y, x), s);
}

// Runs after cornerPixel, in scan order, so a flagged neighbour that was already rebuilt counts as
// a source. Neighbours still to come, and those on the boundary lines, must be good in the map.
template <class Sink> bool innerPixels(const Area &a, const Sink &sink) {
    // The rest of the first inner row: the left neighbour is already done.
    const int yTop = a.y0 + 1;
    for (int x = a.x0 + 2; x <= a.x1 - 1; ++x) {
        if (!a.bad(yTop, x)) continue;
        Sources s;
        for (const auto &d : kRing) {
            const int yy = yTop + d[0], xx = x + d[1];
            if ((d[0] == 0 && d[1] == -1) || !a.bad(yy, xx)) s.add(a.at(yy, xx));
        }
        if (!sink(a.at(yTop, x), s)) return false;
    }
    for (int y = a.y0 + 2; y <= a.y1 - 1; ++y)
        for (int x = a.x0 + 1; x <= a.x1 - 1; ++x) {
            if (!a.bad(y, x)) continue;
            // In the first and last inner column some of the earlier neighbours lie on a boundary
            // column, which is corrected later, so they need the map test. The pixel above is an
            // inner one in every column, which guarantees at least one source.
            const bool firstCol = x == a.x0 + 1, lastCol = x == a.x1 - 1;
            Sources s;
            for (const auto &d : kRing) {
                const int yy = y + d[0], xx = x + d[1];
                bool always = false;
                if (d[0] == -1 && d[1] == 0) always = true;  // above
                else if ((d[0] == -1 && d[1] == -1) || (d[0] == 0 && d[1] == -1)) always = !firstCol;
                else if (d[0] == -1 && d[1] == 1) always = !lastCol;
                if (always || !a.bad(yy, xx)) s.add(a.at(yy, xx));
            }
            if (!sink(a.at(y, x), s)) return false;
        }
    return true;
}

// Boundary row `line` with its inner row, or with Columns the same for a boundary column;
// lo ... hi is the run along the line.
template <bool Columns, class Sink>
bool boundaryLine(const Area &a, int line, int inner, int lo, int hi, const Sink &sink) {
    auto idx = [&](int l, int t) { return Columns ? a.at(t, l) : a.at(l, t); };
    auto bad = [&](int l, int t) { return Columns ? a.bad(t, l) : a.bad(l, t); };
    // Inner pixels count twice, those along the line once. With 10 and 12 beside the pixel and
    // three inner pixels of 20, the result is (142 + 7) / 8 = 18.
    for (int t = lo; t <= hi; ++t) {
        if (!bad(line, t)) continue;
        Sources s;
        // A flagged neighbour on the line stays excluded even when this loop has just corrected
        // it.
        for (int u : {t - 1, t + 1})
            if (u >= lo && u <= hi && !bad(line, u)) s.add(idx(line, u));
        for (int u = t - 1; u <= t + 1; ++u) {
            if (u < lo || u > hi) continue;
            // Between the ends the inner line was finished by innerPixels. At lo and hi it crosses
            // another boundary line, so the map decides.
            if ((u > lo && u < hi) || !bad(inner, u)) s.add(idx(inner, u), 2);
        }
        if (!sink(idx(line, t), s)) return false;
    }
    return true;
}

// Works upwards from the row above y0, each row relying on the finished row below it. The real
// span shrinks by one pixel per side and row: with x0 = 0 and chamfer 2 it starts at column 1,
// then at column 2.
template <class Sink> bool chamferZone(const Area &a, int top, int chamfer, const Sink &sink) {
    for (int k = 1; k <= chamfer; ++k) {
        const int y = a.y0 - k;
        const int first = a.x0 + k, last = a.x1 - k;
        for (int x = first; x <= last; ++x) {
            if (!a.bad(y, x)) continue;
            Sources s;
            if (y > top)
                for (int xx = x - 1; xx <= x + 1; ++xx)
                    if (xx >= first + 1 && xx <= last - 1 && !a.bad(y - 1, xx)) s.add(a.at(y - 1, xx));
            // The left pixel is either good or was rebuilt one step earlier, so it needs no map
            // test; the same goes for the three pixels below.
            if (x != first) s.add(a.at(y, x - 1));
            if (x + 1 <= last && !a.bad(y, x + 1)) s.add(a.at(y, x + 1));
            for (int xx = x - 1; xx <= x + 1; ++xx) s.add(a.at(y + 1, xx));
            if (!sink(a.at(y, x), s)) return false;
        }
        // The cut corners, every pixel: the half-up mean of the pixel below and the inward one.
        for (int x = first - 1; x >= a.x0; --x) {
            Sources s;
            s.add(a.at(y + 1, x));
            s.add(a.at(y, x + 1));
            if (!sink(a.at(y, x), s)) return false;
        }
        for (int x = last + 1; x <= a.x1; ++x) {
            Sources s;
            s.add(a.at(y + 1, x));
            s.add(a.at(y, x - 1));
            if (!sink(a.at(y, x), s)) return false;
        }
    }
    return true;
}

// The pixel pass over the area; false when the sink refuses a record.
template <class Sink>
bool pixelPass(const uint8_t *map, int width, int height, uint16_t left, uint16_t top, uint16_t right,
               uint16_t bottom, uint16_t chamfer, const Sink &sink) {
    // The main area starts below the chamfer rows, which chamferZone handles by itself. An image
    // 10 wide with left and right margins of 1 gives x0 = 1 and x1 = 8.
    const Area a{map, width, height, left, width - right - 1, top + chamfer, height - bottom - 1};
    // Every step reads one pixel around the area's inner part; it needs three lines each way.
    if (a.x1 - a.x0 < 2 || a.y1 - a.y0 < 2 || a.y1 >= height) return true;
    // The order is part of the result: the boundary lines read finished inner pixels, and the
    // chamfer rows read the finished line y0. A flagged corner of the area is computed by the row
    // call and again by the column call, whose value stays. The chamfer step is skipped when its
    // narrowest row would have no pixel left.
    return cornerPixel(a, sink) && innerPixels(a, sink) &&
           boundaryLine<false>(a, a.y0, a.y0 + 1, a.x0, a.x1, sink) &&
           boundaryLine<false>(a, a.y1, a.y1 - 1, a.x0, a.x1, sink) &&
           boundaryLine<true>(a, a.x0, a.x0 + 1, a.y0, a.y1, sink) &&
           boundaryLine<true>(a, a.x1, a.x1 - 1, a.y0, a.y1, sink) &&
           (chamfer == 0 || a.x1 - a.x0 < 2 * chamfer || chamferZone(a, top, chamfer, sink));
}

// One pair of lines, rows or columns; "line" runs across the pair, "pos" along it.
struct PairGeometry {
    // Lets one set of formulas serve rows and columns; p does the swap of the two coordinates.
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
        // The source line must already hold usable values. The ends average two pixels and the
        // rest three, all rounded up.
        const int s = q + dir;
        p(q, posLo) = uint16_t((p(s, posLo) + p(s, posLo + 1) + 1) / 2);
        p(q, posHi) = uint16_t((p(s, posHi - 1) + p(s, posHi) + 1) / 2);
        for (int x = posLo + 1; x <= posHi - 1; ++x)
            p(q, x) = uint16_t((uint32_t(p(s, x - 1)) + p(s, x) + p(s, x + 1) + 2) / 3);
    }
    // Reads the lines on both sides of q, so the other line of the pair must be rebuilt first. The
    // ends use four pixels and the middle six, rounded up as in fromOneSide.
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

// Which rule rebuilds the pair at lines p, p + 1 of an area of lines lo ... hi: 1 at the first
// line, 2 one further, 3 at the last two lines, 4 one before, 5 the weighted formulas; 0 when
// the rule would read a line outside the image's lines.
int pairCase(int p, int lo, int hi, int lines) {
    int kind = 5, readLo = p - 2, readHi = p + 3;
    if (p == lo) kind = 1, readLo = p, readHi = p + 2;
    else if (p == lo + 1) kind = 2, readLo = p - 1, readHi = p + 2;
    else if (p == hi - 1) kind = 3, readLo = p - 1, readHi = p + 1;
    else if (p == hi - 2) kind = 4, readLo = p - 1, readHi = p + 2;
    return readLo < 0 || readHi >= lines ? 0 : kind;
}

uint16_t clampTrunc(double v, int max) {
    // Written as a negation so that NaN also gives 0. Values within the range lose their fraction:
    // 99.9 becomes 99.
    if (!(v > 0)) return 0;
    if (v >= max) return uint16_t(max);
    return uint16_t(v);
}

}  // namespace

// Pairs are corrected in list order, so a later pair can read lines rebuilt by an earlier one. The
// area here starts at top, without the chamfer offset of the pixel pass.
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
        const int kind = pairCase(p, g.lineLo, g.lineHi, lines);
        if (kind == 0) continue;
        if (kind == 1) {
            // The line next to good data comes first, because the second call reads the line just
            // written. The other edge cases keep the same rule.
            g.fromOneSide(p + 1, 1);
            g.fromOneSide(p, 1);
        } else if (kind == 2) {
            g.fromOneSide(p + 1, 1);
            g.fromBoth(p);
        } else if (kind == 3) {
            g.fromOneSide(p, -1);
            g.fromOneSide(p + 1, -1);
        } else if (kind == 4) {
            g.fromOneSide(p, -1);
            g.fromBoth(p + 1);
        } else {
            for (int x = g.posLo + 1; x <= g.posHi - 1; ++x) {
                // The weights add up to 1, and neither formula reads the pair itself, so the write
                // order is free. Flat lines of 100 before and 200 after the pair give 50 + 50 - 30
                // + 100 - 40 = 130 and 50 - 20 + 100 + 100 - 60 = 170. The negative weights can
                // leave the pixel range, hence the clamp. The two end positions are not written in
                // this case.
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
    // The pixel pass comes first so that the line formulas read corrected neighbours; pairs may be
    // null, which leaves just this pass.
    pixelPass(defectMap, width, height, left, top, right, bottom, chamfer, DirectSink{image});
    CorrectLinePairs(image, pairs, pairCount, bitDepth, width, height, left, top, right, bottom);
}

void DefectTables::Release() {
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    for (auto *v : {&map, &workingMap, &rowFlags, &workingRowFlags, &columnFlags, &bottomColumnFlags})
        std::vector<uint8_t>().swap(*v);
    std::vector<LinePairRecord>().swap(linePairs);
    linePairCount = 0;
    dirty = 0;
}

// Starts the list afresh and needs no image, since the choice of sources depends on the map and
// the geometry. False means bad arguments or a full list, which may then hold part of the records.
bool BuildDefectNeighbourList(DefectNeighbourList *list, const uint8_t *defectMap, const LinePairRecord *pairs,
                              uint32_t pairCount, int width, int height, uint16_t left, uint16_t top, uint16_t right,
                              uint16_t bottom, uint16_t chamfer) {
    if (!list || !list->records || !defectMap || width <= 0 || height <= 0) return false;
    list->count = 0;
    if (!pixelPass(defectMap, width, height, left, top, right, bottom, chamfer, ListSink{list})) return false;
    if (pairs && pairCount) return BuildLinePairNeighbourList(list, pairs, pairCount, width, height, left, top, right, bottom);
    return true;
}

// Appends to the list without resetting its count. Having no pairs or too small an area counts as
// success.
bool BuildLinePairNeighbourList(DefectNeighbourList *list, const LinePairRecord *pairs, uint32_t pairCount, int width,
                                int height, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    if (!list || !list->records) return false;
    if (!pairs || pairCount == 0 || width <= 0 || height <= 0) return true;
    const int x0 = left, x1 = width - right - 1, yT = top, y1 = height - bottom - 1;
    if (x1 - x0 < 1 || y1 - yT < 1) return true;
    const ListSink sink{list};
    for (uint32_t i = 0; i < pairCount; ++i) {
        const LinePairRecord &r = pairs[i];
        if (!r.pairFlag) continue;
        const bool rows = r.orientation != 0;
        const int lo = rows ? yT : x0, hi = rows ? y1 : x1, posLo = rows ? x0 : yT, posHi = rows ? x1 : y1;
        const int p = r.first;
        const int kind = pairCase(p, lo, hi, rows ? height : width);
        if (kind == 0) continue;
        const int span = posHi - posLo + 1;
        // Room for the whole pair is checked up front, which is why put can ignore the sink's
        // result. A span of 10 needs 20 records, or 16 in case 5, where both end positions of both
        // lines are left out.
        if (uint64_t(list->count) + 2u * uint64_t(span) - (kind == 5 ? 4u : 0u) > list->capacity) return false;
        auto at = [&](int line, int pos) { return rows ? int32_t(line) * width + pos : int32_t(pos) * width + line; };
        auto put = [&](uint8_t k, int line, int pos, std::initializer_list<int32_t> src) {
            sink.put(k, at(line, pos), src.begin(), int(src.size()));
        };
        // Mirrors PairGeometry::fromOneSide; the kind equals the number of sources, so applying it
        // gives the same rounded-up mean.
        auto oneSide = [&](int q, int dir) {
            const int s = q + dir;
            put(2, q, posLo, {at(s, posLo), at(s, posLo + 1)});
            put(2, q, posHi, {at(s, posHi - 1), at(s, posHi)});
            for (int x = posLo + 1; x <= posHi - 1; ++x) put(3, q, x, {at(s, x - 1), at(s, x), at(s, x + 1)});
        };
        auto both = [&](int q) {
            put(4, q, posLo, {at(q - 1, posLo), at(q - 1, posLo + 1), at(q + 1, posLo), at(q + 1, posLo + 1)});
            put(4, q, posHi, {at(q - 1, posHi), at(q - 1, posHi - 1), at(q + 1, posHi), at(q + 1, posHi - 1)});
            for (int x = posLo + 1; x <= posHi - 1; ++x)
                put(6, q, x, {at(q - 1, x - 1), at(q - 1, x), at(q - 1, x + 1), at(q + 1, x - 1), at(q + 1, x), at(q + 1, x + 1)});
        };
        switch (kind) {
        case 1: oneSide(p + 1, 1); oneSide(p, 1); break;
        case 2: oneSide(p + 1, 1); both(p); break;
        case 3: oneSide(p, -1); oneSide(p + 1, -1); break;
        case 4: oneSide(p, -1); both(p + 1); break;
        default:
            for (int x = posLo + 1; x <= posHi - 1; ++x) {
                if (rows) {
                    // Slot order carries the weights: kind 10 expects the -0.3 pixel in slot 0 and
                    // the -0.2 pixel in slot 4, while kind 9 expects them in slots 1 and 3.
                    // Reordering the entries would change the result.
                    put(10, p, x, {at(p - 2, x), at(p - 1, x - 1), at(p - 1, x + 1), at(p + 2, x), at(p + 3, x)});
                    put(10, p + 1, x, {at(p + 3, x), at(p - 1, x), at(p + 2, x - 1), at(p + 2, x + 1), at(p - 2, x)});
                } else {
                    // Along a column pair the position is the row: (row, column) = (x, line).
                    put(9, p, x, {at(p - 1, x - 1), at(p - 2, x), at(p + 2, x), at(p + 3, x), at(p - 1, x + 1)});
                    put(9, p + 1, x, {at(p + 2, x - 1), at(p + 3, x), at(p - 1, x), at(p - 2, x), at(p + 2, x + 1)});
                }
            }
        }
    }
    return true;
}

// Records must run in list order, since targets serve as sources further on. The indices are used
// unchecked, so the image must have the size the list was built for.
void ApplyDefectNeighbourList(uint16_t *image, const DefectNeighbourList *list, uint8_t bitDepth) {
    if (!image || !list || !list->records) return;
    const int max = PixelMaxForBits(bitDepth);
    uint64_t pendingSum = 0;
    uint32_t pendingCount = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        const NeighbourRecord &r = list->records[i];
        const int32_t *e = r.neighbours;
        // A continuation writes nothing and carries its sum to the next record. Eight values
        // summing to 800 and a kind 7 record summing to 707 give (1507 + 14) / 15 = 101.
        if (r.kind == kNeighbourContinue) {
            for (int k = 0; k < 8; ++k) pendingSum += image[e[k]];
            pendingCount += 8;
            continue;
        }
        if (r.kind >= 1 && r.kind <= 8) {
            uint64_t sum = pendingSum;
            for (int k = 0; k < r.kind; ++k) sum += image[e[k]];
            const uint64_t n = pendingCount + r.kind;
            image[r.target] = uint16_t((sum + n - 1) / n);
        } else if (r.kind == 9 || r.kind == 10) {
            const float v = r.kind == 9 ? 0.5f * image[e[0]] - 0.3f * image[e[1]] + 0.5f * image[e[2]] -
                                              0.2f * image[e[3]] + 0.5f * image[e[4]]
                                        : 0.5f * image[e[1]] - 0.3f * image[e[0]] + 0.5f * image[e[2]] +
                                              0.5f * image[e[3]] - 0.2f * image[e[4]];
            image[r.target] = clampTrunc(double(v), max);
        }
        // Cleared after each closing record, kind 0 included, so that no sum leaks into the next
        // target.
        pendingSum = 0;
        pendingCount = 0;
    }
}

}  // namespace morvane
