/*
 * Replaces defective pixels of a 16-bit image with means of neighbours, guided by a byte map in
 * which nonzero means defective. walk() fixes the order of repairs and the sources of each, and a
 * sink uses them: DirectSink writes the image at once, MarkSink records marks that
 * ApplyDefectMarks replays later. SetUp copies the caller's map, Prepare widens it to whole bad
 * lines and finds pairs of adjacent ones, and Apply repairs single pixels first and the pairs
 * after them. The temporary variant works on a second copy of the prepared state. Apply does
 * nothing until Init has succeeded.
 */
#include "portable/DefectData.h"

#include <algorithm>
#include <cstring>

#include "TemplateFit.h"

namespace fpd::portable {

// Frees the arrays only when owns is set, so a set that merely points at somebody else's memory
// can be destroyed without touching it.
DoDefectData_Buffers::~DoDefectData_Buffers() {
    if (!owns) return;
    delete[] map;
    delete[] rowFlags;
    delete[] columnFlags;
    delete[] secondColumnFlags;
}

namespace {

// The main area of the pass and the map it reads.
struct Area {
    const uint8_t *map;
    int w, h;
    // T and B are the first and last row, C0 and C1 the first and last column, all inclusive.
    int top, T, B, C0, C1;  // chamfer rows run from top to T - 1
    uint32_t at(int x, int y) const { return uint32_t(y) * uint32_t(w) + uint32_t(x); }
    // Tests against the whole image, not the area, so a good pixel in the margin outside the area
    // may still serve as a source.
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // Has no bounds check; coordinates that may leave the image go through usable() instead.
    bool bad(int x, int y) const { return map[at(x, y)] != 0; }
    bool usable(int x, int y) const { return inside(x, y) && !bad(x, y); }
};

// The members of one pixel's mean, a member of weight 2 entered twice.
struct Members {
    // The largest set comes from the widening search at s = 6: 8 pixels of a column plus 7 of a
    // row, 15 in all. The other steps stay within 8.
    uint32_t idx[16];
    int n = 0;
    void add(uint32_t i, int weight = 1) {
        for (int k = 0; k < weight && n < 16; ++k) idx[n++] = i;
    }
};

// Walks the defect pixels in the order of the pass and hands each its members; then the corner
// pixels of the chamfer with their two sources.
template <class Sink>
void walk(const Area &a, uint32_t chamfer, Sink &sink) {
    // The order of the steps matters. addIf asks the map and skips defects, while a plain m.add
    // takes the pixel unasked because an earlier step has already dealt with it if it was bad. The
    // map itself is not changed by repairs. Moving a step would make plain adds read unrepaired
    // values.
    const int T = a.T, B = a.B, C0 = a.C0, C1 = a.C1;
    auto addIf = [&](Members &m, int x, int y, int weight = 1) {
        if (a.usable(x, y)) m.add(a.at(x, y), weight);
    };
    // 1. the first inner pixel, with a widening search when its ring is all defects
    if (a.bad(C0 + 1, T + 1)) {
        Members m;
        for (int y = T; y <= T + 2; ++y)
            for (int x = C0; x <= C0 + 2; ++x)
                if (!(x == C0 + 1 && y == T + 1)) addIf(m, x, y);
        // Each round looks only to the right and below: for s = 2 it tests column C0 + 3 from T to
        // T + 3 and row T + 3 from C0 to C0 + 2. It stops at the first s that yields a member; if
        // s = 6 yields none either, the sinks skip the pixel.
        for (int s = 2; s <= 6 && m.n == 0; ++s) {
            for (int y = T; y <= T + 1 + s; ++y) addIf(m, C0 + 1 + s, y);
            for (int x = C0; x <= C0 + s; ++x) addIf(m, x, T + 1 + s);
        }
        sink.pixel(a.at(C0 + 1, T + 1), m);
    }
    // 2. the rest of the first inner row
    for (int x = C0 + 2; x <= C1 - 1; ++x) {
        if (!a.bad(x, T + 1)) continue;
        Members m;
        for (int t = x - 1; t <= x + 1; ++t) addIf(m, t, T);
        // The left neighbour was visited just before, in step 1 or in the previous turn of this
        // loop, so it is used even if the map marks it.
        m.add(a.at(x - 1, T + 1));
        addIf(m, x + 1, T + 1);
        for (int t = x - 1; t <= x + 1; ++t) addIf(m, t, T + 2);
        sink.pixel(a.at(x, T + 1), m);
    }
    // 3. the inner rows below it
    for (int y = T + 2; y <= B - 1; ++y)
        for (int x = C0 + 1; x <= C1 - 1; ++x) {
            if (!a.bad(x, y)) continue;
            Members m;
            const bool firstColumn = x == C0 + 1;
            // Row y - 1 is finished for inner columns, but the border columns C0 and C1 wait until
            // step 5. Neighbours there must therefore pass the map test, which is why the first
            // and last inner column differ from the rest.
            if (firstColumn) addIf(m, x - 1, y - 1); else m.add(a.at(x - 1, y - 1));
            m.add(a.at(x, y - 1));
            if (x == C1 - 1) addIf(m, x + 1, y - 1); else m.add(a.at(x + 1, y - 1));
            if (firstColumn) addIf(m, x - 1, y); else m.add(a.at(x - 1, y));
            // The right neighbour and the row below are still to come in this pass, so only good
            // ones count.
            addIf(m, x + 1, y);
            for (int t = x - 1; t <= x + 1; ++t) addIf(m, t, y + 1);
            sink.pixel(a.at(x, y), m);
        }
    // 4. the border rows
    for (int R : {T, B}) {
        const int I = R == T ? T + 1 : B - 1;
        for (int x = C0 + 1; x <= C1 - 1; ++x) {
            if (!a.bad(x, R)) continue;
            Members m;
            // Neighbours along the border are judged by the map alone, so one that was defective
            // stays out even after its own repair.
            addIf(m, x - 1, R);
            addIf(m, x + 1, R);
            for (int t = x - 1; t <= x + 1; ++t) {
                // Inner neighbours count double: three of them at weight 2 plus two border
                // neighbours give a total weight of 8. At t = C0 or C1 the neighbour lies in a
                // border column, still unrepaired here, so the map decides.
                if (t != C0 && t != C1) m.add(a.at(t, I), 2);
                else addIf(m, t, I, 2);
            }
            sink.pixel(a.at(x, R), m);
        }
    }
    // 5. the border columns
    for (int E : {C0, C1}) {
        const int X = E == C0 ? C0 + 1 : C1 - 1;
        for (int R = T; R <= B; ++R) {
            if (!a.bad(E, R)) continue;
            Members m;
            // The four corners of the main area have just one neighbour in their column and take
            // the diagonal inner pixel at weight 2, a total of 3 when both are present.
            if (R == T) {
                addIf(m, E, T + 1);
                if (T + 1 != B) m.add(a.at(X, T + 1), 2);
            } else if (R == B) {
                addIf(m, E, B - 1);
                if (B - 1 != T) m.add(a.at(X, B - 1), 2);
            } else {
                addIf(m, E, R - 1);
                addIf(m, E, R + 1);
                for (int r = R - 1; r <= R + 1; ++r) {
                    // Rows strictly between T and B are inner rows and already repaired; a
                    // diagonal neighbour in row T or B belongs to a border row and has to be good
                    // in the map.
                    if (r > T && r < B) m.add(a.at(X, r), 2);
                    else addIf(m, X, r, 2);
                }
            }
            sink.pixel(a.at(E, R), m);
        }
    }
    if (chamfer == 0) return;
    // 6. the chamfer rows, from the bottom up
    for (int R = T - 1; R >= a.top; --R) {
        // Each row further up is one column shorter at both ends. With C0 = 0, C1 = 99 and d = 3
        // it runs from 3 to 96.
        const int d = T - R, first = C0 + d, last = C1 - d;
        for (int x = first; x <= last; ++x) {
            if (!a.bad(x, R)) continue;
            Members m;
            if (R > a.top) {
                // lo and hi keep the sources inside the span of the next shorter row above, first
                // + 1 to last - 1. At x = first that leaves only x + 1 and at x = first + 1 it
                // leaves x and x + 1.
                const int lo = x == first ? x + 1 : x == first + 1 ? x : x - 1;
                const int hi = x < last - 1 ? x + 1 : x == last - 1 ? x : x - 1;
                for (int t = lo; t <= hi; ++t) addIf(m, t, R - 1);
            }
            if (x > first) m.add(a.at(x - 1, R));
            if (x < last) addIf(m, x + 1, R);
            // Row R + 1 is one column wider at each end and already repaired, so all three pixels
            // below exist and need no test.
            for (int t = x - 1; t <= x + 1; ++t) m.add(a.at(t, R + 1));
            sink.pixel(a.at(x, R), m);
        }
    }
    // 7. the cut corners, whatever the map says; corners wider than the area stop at its edge
    for (int R = T - 1; R >= a.top; --R) {
        const int d = T - R;
        // Runs outward from the slanted edge, so the pixel at x + 1 is final when x reads it, and
        // the row below was completed in the previous turn. For C0 = 0 and d = 3 it fills 2, 1, 0.
        for (int x = std::min(C0 + d - 1, C1 - 1); x >= C0; --x) sink.corner(a.at(x, R), a.at(x + 1, R), a.at(x, R + 1));
        for (int x = std::max(C1 - d + 1, C0 + 1); x <= C1; ++x) sink.corner(a.at(x, R), a.at(x - 1, R), a.at(x, R + 1));
    }
}

// Writes into the image during the walk, so later pixels read the values repaired before them.
struct DirectSink {
    uint16_t *px;
    void pixel(uint32_t target, const Members &m) {
        // With no usable source the pixel keeps its old value.
        if (m.n == 0) return;
        uint64_t s = 0;
        for (int i = 0; i < m.n; ++i) s += px[m.idx[i]];
        // The mean is rounded up: members 10, 10 and 11 give (31 + 2) / 3 = 11.
        px[target] = uint16_t((s + uint64_t(m.n) - 1) / uint64_t(m.n));
    }
    void corner(uint32_t target, uint32_t a, uint32_t b) { px[target] = uint16_t((uint32_t(px[a]) + px[b] + 1) / 2); }
};

// Stores the repairs in walk order instead of doing them; the replay relies on that order, because
// later marks read pixels written by earlier ones.
struct MarkSink {
    std::vector<DefectMark> &marks;
    void push(uint8_t code, uint32_t target, const uint32_t *src, int n) {
        DefectMark k;
        k.code = code;
        k.target = target;
        for (int i = 0; i < n; ++i) k.sources[i] = src[i];
        marks.push_back(k);
    }
    void pixel(uint32_t target, const Members &m) {
        if (m.n == 0) return;
        int at = 0;
        // A mark holds at most 8 averaged sources, so larger sets are split. 15 members become one
        // code 11 with 8 sources and a closing mark of code 7. Since the loop stops at 8 or fewer,
        // the closing mark has between 1 and 8.
        for (; m.n - at > 8; at += 8) push(11, target, m.idx + at, 8);
        push(uint8_t(m.n - at), target, m.idx + at, m.n - at);
    }
    void corner(uint32_t target, uint32_t a, uint32_t b) {
        const uint32_t src[2] = {a, b};
        // Code 2 replays as (a + b + 1) / 2, the same rounding as DirectSink::corner.
        push(2, target, src, 2);
    }
};

template <class F>
uint16_t clampLine(F x, uint16_t low, uint16_t high) {
    // A high of 0 switches both limits off, and the truncated value then keeps its low 16 bits.
    // Otherwise values in between lose their fraction: 100.7 becomes 100.
    if (high != 0) {
        if (x <= F(low)) return low;
        if (x >= F(high)) return high;
        return uint16_t(x);
    }
    return uint16_t(detail::TruncToI64(double(x)));
}

// Double lines of a flag array: i with flags i - 1 and i + 2 clear and i, i + 1 set, from
// first + 2 while i < length - last - 3.
void findDoubles(const uint8_t *flags, uint32_t length, uint32_t first, uint32_t last, std::vector<uint32_t> &out) {
    out.clear();
    // Besides null flags this rejects lengths for which length - last - 3 would wrap below zero or
    // leave no candidate. The sum is taken in 64 bits.
    if (!flags || uint64_t(length) < uint64_t(first) + last + 6) return;
    // The range keeps lines i - 2 to i + 3 inside the array, as the line filters need. With length
    // 6 and no margins only i = 2 qualifies. A run of three bad lines yields nothing, since
    // neither start has a clear line on both sides.
    for (uint32_t i = first + 2; i < length - last - 3; ++i)
        if (flags[i - 1] == 0 && flags[i] == 255 && flags[i + 1] == 255 && flags[i + 2] == 0) out.push_back(i);
}

Area areaOf(const DefectDataParams &p, const uint8_t *map) {
    Area a{map, int(p.width), int(p.height), int(p.top), int(p.top + p.chamferLength),
           int(p.height) - int(p.bottom) - 1, int(p.left), int(p.width) - int(p.right) - 1};
    return a;
}

// Demands at least three rows and three columns, so an inner pixel exists and the unchecked
// accesses in walk() stay in the image. Signed 64-bit arithmetic makes margins larger than the
// image come out negative and fail here.
bool areaFits(const DefectDataParams &p) {
    const int64_t T = int64_t(p.top) + p.chamferLength, B = int64_t(p.height) - p.bottom - 1;
    const int64_t C0 = p.left, C1 = int64_t(p.width) - p.right - 1;
    return B - T >= 2 && C1 - C0 >= 2;
}

// Everything starts at zero, meaning no defects. secondColumnFlags is allocated only on request,
// and later code tests that pointer before using it.
void allocate(DoDefectData_Buffers &b, uint32_t w, uint32_t h, bool second) {
    b.map = new uint8_t[uint64_t(w) * h]();
    b.rowFlags = new uint8_t[h]();
    b.columnFlags = new uint8_t[w]();
    if (second) b.secondColumnFlags = new uint8_t[w]();
}

// Both sets must have been allocated for the same w and h.
void copyState(DoDefectData_Buffers &to, const DoDefectData_Buffers &from, uint32_t w, uint32_t h) {
    std::memcpy(to.map, from.map, uint64_t(w) * h);
    std::memcpy(to.rowFlags, from.rowFlags, h);
    std::memcpy(to.columnFlags, from.columnFlags, w);
    if (to.secondColumnFlags && from.secondColumnFlags) std::memcpy(to.secondColumnFlags, from.secondColumnFlags, w);
}

void bounds(const PixelTypeInfo &type, uint16_t &low, uint16_t &high) {
    // minMagnitude holds the lower limit with its sign reversed, so -100 gives a low of 100. A
    // maxValue that truncates to 0 turns clamping off in clampLine.
    low = uint16_t(detail::TruncToI64(-type.minMagnitude));
    high = uint16_t(detail::TruncToI64(type.maxValue));
}

}  // namespace

// ---- free operations ---------------------------------------------------------------------

uint64_t MarkBadLines(uint8_t *rowFlags, uint8_t *columnFlags, uint8_t *secondColumnFlags, uint8_t *map,
                      uint32_t width, uint32_t height, uint8_t percent, bool dualDrive) {
    if (!map) return 0;
    const uint64_t n = uint64_t(width) * height;
    auto countAll = [&] { return uint64_t(n - uint64_t(std::count(map, map + n, uint8_t(0)))); };
    uint64_t total = countAll();
    // Filling a row adds defects to every column it crosses and the reverse, which can push
    // further lines over the limit. The passes repeat until the count stops growing; it cannot
    // fall, because only 255 is written, so the loop ends.
    for (;;) {
        // The limit is rounded down and must be exceeded: with width 1000 and 50 percent, 500 bad
        // pixels are tolerated and 501 condemn the row.
        const uint64_t rowLimit = uint64_t(width) * percent / 100;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t *row = map + uint64_t(y) * width;
            const uint64_t bad = width - uint64_t(std::count(row, row + width, uint8_t(0)));
            const bool line = bad > rowLimit;
            // Both values are written in each pass, so the flags end up describing the map and not
            // what the array held before.
            if (rowFlags) rowFlags[y] = line ? 255 : 0;
            if (line) std::memset(row, 255, width);
        }
        struct Segment {
            uint32_t from, to;
            uint8_t *flags;
            uint64_t limit;
        };
        Segment segments[2];
        int count = 0;
        if (!dualDrive) {
            segments[count++] = {0, height, columnFlags, uint64_t(height) * percent / 100};
        } else {
            // Each half is judged alone against half the limit: for height 101 and 50 percent, 50
            // / 2 = 25. The halves are rows 0 to 49 and 50 to 100.
            const uint64_t limit = (uint64_t(height) * percent / 100) / 2;
            segments[count++] = {0, height / 2, columnFlags, limit};
            segments[count++] = {height / 2, height, secondColumnFlags, limit};
        }
        for (int s = 0; s < count; ++s) {
            const Segment &g = segments[s];
            for (uint32_t x = 0; x < width; ++x) {
                uint64_t bad = 0;
                for (uint32_t y = g.from; y < g.to; ++y) bad += map[uint64_t(y) * width + x] != 0;
                const bool line = bad > g.limit;
                if (g.flags) g.flags[x] = line ? 255 : 0;
                if (line)
                    for (uint32_t y = g.from; y < g.to; ++y) map[uint64_t(y) * width + x] = 255;
            }
        }
        const uint64_t now = countAll();
        if (now <= total) return now;
        total = now;
    }
}

void CorrectDoubleBadLines(uint16_t *px, uint32_t width, uint32_t height, uint32_t left, uint32_t top, uint32_t right,
                           uint32_t bottom, const std::vector<uint32_t> &rows, const std::vector<uint32_t> &columns,
                           uint16_t low, uint16_t high) {
    if (!px) return;
    const int64_t W = width, H = height;
    // The filters read two lines before and two after the pair and neither line of the pair, so
    // the two repairs do not feed each other. The weights add up to 1 and keep a linear slope:
    // with 100 * y as pixel value and q = 10, row 10 gets 450 - 240 + 450 + 600 - 260 = 1000 and
    // row 11 gets 1100.
    auto v = [&](int64_t x, int64_t y) -> double { return px[y * W + x]; };
    auto put = [&](int64_t x, int64_t y, double value) { px[y * W + x] = clampLine(value, low, high); };
    // Lines whose five taps would leave the image are left as they are.
    for (uint32_t q : rows) {
        // q < 2 has to be caught before q - 2 is formed, since q is unsigned and would wrap.
        if (int64_t(left) + 1 >= W - int64_t(right) - 1 || q < 2 || int64_t(q) + 3 >= H) continue;
        // The first and last column of the area are left out because of the taps at x - 1 and x +
        // 1.
        for (int64_t x = int64_t(left) + 1; x <= W - int64_t(right) - 2; ++x) {
            put(x, q, 0.5 * v(x - 1, q - 1) - 0.3 * v(x, q - 2) + 0.5 * v(x + 1, q - 1) + 0.5 * v(x, q + 2) -
                          0.2 * v(x, q + 3));
            put(x, q + 1, 0.5 * v(x, q - 1) - 0.2 * v(x, q - 2) + 0.5 * v(x - 1, q + 2) + 0.5 * v(x + 1, q + 2) -
                              0.3 * v(x, q + 3));
        }
    }
    // Columns come second, so they read rows already corrected, and their value stands where a row
    // pair and a column pair cross.
    for (uint32_t u : columns) {
        if (int64_t(top) + 1 >= H - int64_t(bottom) - 1 || u < 2 || int64_t(u) + 3 >= W) continue;
        for (int64_t y = int64_t(top) + 1; y <= H - int64_t(bottom) - 2; ++y) {
            put(u, y, 0.5 * v(u - 1, y - 1) - 0.3 * v(u - 2, y) + 0.5 * v(u - 1, y + 1) + 0.5 * v(u + 2, y) -
                          0.2 * v(u + 3, y));
            put(u + 1, y, 0.5 * v(u - 1, y) - 0.2 * v(u - 2, y) + 0.5 * v(u + 2, y - 1) + 0.5 * v(u + 2, y + 1) -
                              0.3 * v(u + 3, y));
        }
    }
}

void InterpolateDefectMap(uint16_t *pixels, uint32_t width, uint32_t height, uint32_t left, uint32_t top,
                          uint32_t right, uint32_t bottom, uint32_t chamferLength, const std::vector<uint32_t> &rows,
                          const std::vector<uint32_t> &columns, uint16_t low, uint16_t high, const uint8_t *map) {
    if (!pixels || !map) return;
    DefectDataParams p;
    p.width = width, p.height = height, p.left = left, p.top = top, p.right = right, p.bottom = bottom;
    p.chamferLength = chamferLength;
    // An area that is too small leaves the image untouched.
    if (!areaFits(p)) return;
    DirectSink sink{pixels};
    walk(areaOf(p, map), chamferLength, sink);
    // Must follow the walk: the filter overwrites the means in the paired lines and reads
    // neighbours that may themselves have been defects.
    CorrectDoubleBadLines(pixels, width, height, left, top, right, bottom, rows, columns, low, high);
}

void ApplyDefectMarks(uint16_t *px, uint16_t low, uint16_t high, const std::vector<DefectMark> &marks) {
    if (!px) return;
    uint64_t pendingSum = 0, pendingCount = 0;
    for (const DefectMark &k : marks) {
        const uint64_t *s = k.sources;
        // Code 11 writes nothing; its 8 sources wait for the next mark. Followed by code 7, the
        // mean covers 8 + 7 = 15 sources.
        if (k.code == 11) {
            for (int i = 0; i < 8; ++i) pendingSum += px[s[i]];
            pendingCount += 8;
            continue;
        }
        if (k.code >= 1 && k.code <= 8) {
            uint64_t sum = pendingSum, n = pendingCount + k.code;
            for (int i = 0; i < k.code; ++i) sum += px[s[i]];
            // Indices are used as stored, so the marks must have been built for an image of this
            // size.
            px[k.target] = uint16_t((sum + n - 1) / n);
        } else if (k.code == 9) {
            // Codes 9 and 10 hold the same filter with different source orders: the -0.3 tap is
            // s[1] in code 9 and s[0] in code 10, the -0.2 tap s[3] and s[4]. The builders of the
            // marks must keep to this.
            const float v = 0.5f * px[s[0]] - 0.3f * px[s[1]] + 0.5f * px[s[2]] - 0.2f * px[s[3]] + 0.5f * px[s[4]];
            px[k.target] = clampLine(v, low, high);
        } else if (k.code == 10) {
            const float v = 0.5f * px[s[1]] - 0.3f * px[s[0]] + 0.5f * px[s[2]] + 0.5f * px[s[3]] - 0.2f * px[s[4]];
            px[k.target] = clampLine(v, low, high);
        }
        pendingSum = pendingCount = 0;
    }
}

// ---- DoDefectData ------------------------------------------------------------------------

bool DoDefectData::SetUp(const DefectDataParams *params, const DoDefectData_Buffers *source, bool lineFlags) {
    // An object already set up refuses a second setup until Release, and nothing is allocated when
    // an argument is rejected.
    if (params_ || buffers_ || !params || !source || !areaFits(*params)) return false;
    params_ = std::make_unique<DefectDataParams>(*params);
    buffers_ = std::make_unique<DoDefectData_Buffers>();
    allocate(*buffers_, params->width, params->height, params->dualDrive != 0);
    LoadDefectMap(*source);
    if (lineFlags) LoadLineFlags(*source);
    return true;
}

bool DoDefectData::Init(const DefectDataParams *params, const DoDefectData_Buffers *source) {
    if (!SetUp(params, source, true)) return false;
    Prepare();
    return true;
}

void DoDefectData::Release() {
    params_.reset();
    buffers_.reset();
    doubleRows_.clear();
    doubleColumns_.clear();
}

void DoDefectData::LoadDefectMap(const DoDefectData_Buffers &src) {
    const uint32_t w = params_->width, h = params_->height;
    if (!src.map) return;
    // Without a sub-rectangle the source must be packed, with exactly w bytes per row.
    if (!src.subRectangle) {
        std::memcpy(buffers_->map, src.map, uint64_t(w) * h);
        return;
    }
    // Row i starts at (originY + i) * stride + originX: originY 10, stride 3000 and originX 20 put
    // row 0 at 30020. The source has to cover the whole rectangle.
    for (uint32_t i = 0; i < h; ++i)
        std::memcpy(buffers_->map + uint64_t(i) * w, src.map + (uint64_t(src.originY) + i) * src.stride + src.originX, w);
}

void DoDefectData::LoadLineFlags(const DoDefectData_Buffers &src) {
    const uint32_t w = params_->width, h = params_->height;
    // The flag arrays follow the same origin as the map, rows by y and columns by x.
    const uint32_t x = src.subRectangle ? src.originX : 0, y = src.subRectangle ? src.originY : 0;
    if (src.rowFlags) std::memcpy(buffers_->rowFlags, src.rowFlags + y, h);
    if (src.columnFlags) std::memcpy(buffers_->columnFlags, src.columnFlags + x, w);
    if (buffers_->secondColumnFlags && src.secondColumnFlags)
        std::memcpy(buffers_->secondColumnFlags, src.secondColumnFlags + x, w);
}

void DoDefectData::Prepare() {
    const DefectDataParams &p = *params_;
    DoDefectData_Buffers &b = *buffers_;
    ClearCornerTriangles(b.map, p.width, p.chamferLength, p.left, p.top);
    MarkBadLines(b.rowFlags, b.columnFlags, b.secondColumnFlags, b.map, p.width, p.height, p.linePercent,
                 p.dualDrive != 0);
    // MarkBadLines fills lines over their full length, through the corners cleared before it, so
    // they are cleared again. The first clearing keeps corner defects from counting towards a bad
    // line.
    ClearCornerTriangles(b.map, p.width, p.chamferLength, p.left, p.top);
    doubleRows_.clear();
    doubleColumns_.clear();
    if (p.doubleLines && !p.dualDrive) {
        findDoubles(b.rowFlags, p.height, p.top, p.bottom, doubleRows_);
        findDoubles(b.columnFlags, p.width, p.left, p.right, doubleColumns_);
    }
}

void DoDefectData::Apply(uint16_t *pixels, const PixelTypeInfo &type) {
    // Other pixel types and a missing setup are passed over silently; the caller gets no status.
    if (!params_ || !pixels || type.type != 0) return;
    const DefectDataParams &p = *params_;
    uint16_t low, high;
    bounds(type, low, high);
    InterpolateDefectMap(pixels, p.width, p.height, p.left, p.top, p.right, p.bottom, p.chamferLength, doubleRows_,
                         doubleColumns_, low, high, buffers_->map);
}

// ---- DoDefectDataTemporary ---------------------------------------------------------------

bool DoDefectDataTemporary::Init(const DefectDataParams *params, const DoDefectData_Buffers *source) {
    // Checked before the base Init so that a refusal leaves the object as it was.
    if (work_ || !params || !source || !areaFits(*params)) return false;
    if (!DoDefectData::Init(params, source)) return false;
    work_ = std::make_unique<DoDefectData_Buffers>();
    allocate(*work_, params->width, params->height, params->dualDrive != 0);
    ResetTemporary();
    return true;
}

void DoDefectDataTemporary::Release() {
    DoDefectData::Release();
    work_.reset();
    workRows_.clear();
    workColumns_.clear();
}

// Goes back to the state Prepare left, dropping temporary lines.
void DoDefectDataTemporary::ResetTemporary() {
    if (!params_ || !work_) return;
    copyState(*work_, *buffers_, params_->width, params_->height);
    workRows_ = doubleRows_;
    workColumns_ = doubleColumns_;
}

bool DoDefectDataTemporary::AddTemporaryLines(const std::vector<uint32_t> &rows, const std::vector<uint32_t> &columns,
                                              bool fill) {
    if (!params_ || !work_) return false;
    const DefectDataParams &p = *params_;
    // Each call starts from the prepared state, so lines of an earlier call do not add up with the
    // new ones.
    ResetTemporary();
    for (uint32_t r : rows) {
        // One index out of range rejects the whole request and undoes the lines already entered.
        if (r >= p.height) {
            ResetTemporary();
            return false;
        }
        work_->rowFlags[r] = 255;
        // Without fill only the flag changes: the line can form a pair, but its pixels are not
        // treated as defects by the walk.
        if (fill) std::memset(work_->map + uint64_t(r) * p.width, 255, p.width);
    }
    for (uint32_t x : columns) {
        if (x >= p.width) {
            ResetTemporary();
            return false;
        }
        work_->columnFlags[x] = 255;
        if (fill)
            for (uint32_t y = 0; y < p.height; ++y) work_->map[uint64_t(y) * p.width + x] = 255;
    }
    workRows_.clear();
    workColumns_.clear();
    if (p.doubleLines && !p.dualDrive) {
        // Pairs are searched anew because a temporary line can complete or break one. Row 101
        // beside a prepared bad row 100 makes the pair 100, provided 99 and 102 are clear.
        findDoubles(work_->rowFlags, p.height, p.top, p.bottom, workRows_);
        findDoubles(work_->columnFlags, p.width, p.left, p.right, workColumns_);
    }
    return true;
}

void DoDefectDataTemporary::Apply(uint16_t *pixels, const PixelTypeInfo &type) {
    if (!params_ || !work_ || !pixels || type.type != 0) return;
    const DefectDataParams &p = *params_;
    uint16_t low, high;
    bounds(type, low, high);
    InterpolateDefectMap(pixels, p.width, p.height, p.left, p.top, p.right, p.bottom, p.chamferLength, workRows_,
                         workColumns_, low, high, work_->map);
}

// ---- DoDefectDataByMark ------------------------------------------------------------------

void DoDefectDataByMark::Release() {
    DoDefectData::Release();
    marks_.clear();
}

void DoDefectDataByMark::Prepare() {
    // The base step has to come first, since the marks are built from its finished map and flags.
    // The marks of double lines are appended last and so overwrite the means on replay.
    DoDefectData::Prepare();
    BuildMarks();
    BuildDoubleLineMarks();
}

void DoDefectDataByMark::BuildMarks() {
    marks_.clear();
    MarkSink sink{marks_};
    walk(areaOf(*params_, buffers_->map), params_->chamferLength, sink);
}

void DoDefectDataByMark::BuildDoubleLineMarks() {
    const DefectDataParams &p = *params_;
    if (!p.doubleLines || p.dualDrive) return;
    std::vector<uint32_t> rows, columns;
    findDoubles(buffers_->rowFlags, p.height, p.top, p.bottom, rows);
    findDoubles(buffers_->columnFlags, p.width, p.left, p.right, columns);
    const int64_t W = p.width, H = p.height;
    auto at = [W](int64_t x, int64_t y) { return uint32_t(y * W + x); };
    MarkSink sink{marks_};
    for (uint32_t q : rows) {
        if (int64_t(p.left) + 1 >= W - int64_t(p.right) - 1 || int64_t(q) + 3 >= H) continue;
        for (int64_t x = int64_t(p.left) + 1; x <= W - int64_t(p.right) - 2; ++x) {
            // The order follows code 10: the -0.3 tap first, three taps of 0.5, the -0.2 tap last.
            // For row q + 1 the roles of q - 2 and q + 3 swap.
            const uint32_t a[5] = {at(x, q - 2), at(x - 1, q - 1), at(x + 1, q - 1), at(x, q + 2), at(x, q + 3)};
            sink.push(10, at(x, q), a, 5);
            const uint32_t b[5] = {at(x, q + 3), at(x, q - 1), at(x - 1, q + 2), at(x + 1, q + 2), at(x, q - 2)};
            sink.push(10, at(x, q + 1), b, 5);
        }
    }
    for (uint32_t u : columns) {
        if (int64_t(p.top) + 1 >= H - int64_t(p.bottom) - 1 || int64_t(u) + 3 >= W) continue;
        for (int64_t y = int64_t(p.top) + 1; y <= H - int64_t(p.bottom) - 2; ++y) {
            // Code 9 wants the -0.3 tap in second and the -0.2 tap in fourth place; column u + 1
            // swaps u - 2 and u + 3.
            const uint32_t a[5] = {at(u - 1, y - 1), at(u - 2, y), at(u + 2, y), at(u + 3, y), at(u - 1, y + 1)};
            sink.push(9, at(u, y), a, 5);
            const uint32_t b[5] = {at(u + 2, y - 1), at(u + 3, y), at(u - 1, y), at(u - 2, y), at(u + 2, y + 1)};
            sink.push(9, at(u + 1, y), b, 5);
        }
    }
}

void DoDefectDataByMark::Apply(uint16_t *pixels, const PixelTypeInfo &type) {
    if (!params_ || !pixels || type.type != 0) return;
    uint16_t low, high;
    bounds(type, low, high);
    ApplyDefectMarks(pixels, low, high, marks_);
}

}  // namespace fpd::portable
