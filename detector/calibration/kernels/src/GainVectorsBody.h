// The gain kernels over V::kIntLanes (whole-number kernels) or V::kLanes (doubles) pixels at a
// time, with V the lane operations of one instruction set (doubles D and their masks M, 32-bit
// whole numbers I and their masks MI, floats F). Included by that set's file after its target and
// fp-contract pragmas; everything here belongs to that file alone.

namespace morvane::vectors {
namespace {

template <class V> using D = typename V::D;
template <class V> using M = typename V::M;
template <class V> using I = typename V::I;
template <class V> using MI = typename V::MI;
template <class V> using F = typename V::F;

// x = a * b / c + e for whole numbers |a|, |b|, |c| <= 65535 and 0 <= e <= 65535, by the rule of
// the pixel maximum: Round (the maximum is 65535) gives 0 for x <= 0.5, 65535 for x >= 65534.5
// and x truncated between; any other maximum truncates the quotient toward zero, adds e and
// clamps to 0 ... max. Lanes whose c is 0 take `zero`. The result (at least 0; Round may leave it
// above 65535 for the saturating store) is the scalar kernels' pixel.
//
// No division of doubles. With k = 2 for Round and 1 otherwise, the single-precision estimate
// e' = fl(fl(k a b) / c) of k q (q = a b / c) is within 2^-23 |k q| of it (a, k b and c are exact in
// a float; two roundings), so within 0.26 while |k q| <= 2^21. Then round(e') is floor(k q) or
// floor(k q) + 1, and the remainder k a b - round(e') c tells which: it lies within c of 0, so it
// is exact modulo 2^32, and it has the sign opposite to c's exactly when the estimate is one too
// high. The estimate is limited to +-2^21 first: beyond, floor(k q) + k e is above the top or
// below 0 whatever one step does, which is where the rules clamp anyway.
//
// Round reads floor(2x) = floor(2q) + 2e: x <= 0.5 is floor(2x) <= 1, x >= 65534.5 is
// floor(2x) >= 131069, and between, trunc(x) = floor(2x) / 2 rounded down. The scalar kernels
// compute x in doubles: q is a multiple of 1/|c|, so a whole number or at least 1/65535 from one
// and a half or at least 1/131070 from one, while the doubles err by at most 2^-20 where it
// matters; so they read the same floor and the same side of each half. The other maximum
// truncates the quotient in 64-bit integers: here the floored quotient of the magnitudes (k = 1)
// with the sign of a b / c.
// The callers pass the factors and e scaled by k already: ka b = k a b, ke = k e.
template <class V, bool Round>
inline __attribute__((always_inline)) I<V> ScaledBy(I<V> ka, I<V> b, I<V> c, I<V> ke, I<V> zero, int max) {
    const I<V> z = V::ZeroI(), one = V::SetI(1);
    const MI<V> noDivisor = V::EqI(c, z);
    I<V> v;
    if constexpr (Round) {
        const MI<V> negative = V::NegativeI(c);
        const F<V> estimate = V::LimitF(V::DivF(V::MulF(V::ToF(ka), V::ToF(b)), V::ToF(c)), 2097152.0f);
        I<V> q = V::NearestI(estimate);
        I<V> r = V::SubI(V::MulLoI(ka, b), V::MulLoI(q, c));
        r = V::SelectI(negative, V::SubI(z, r), r);            // as if c were positive
        q = V::SelectI(V::NegativeI(r), V::SubI(q, one), q);  // floor(2q)
        I<V> x2 = V::AddI(q, ke);                               // floor(2x)
        x2 = V::SelectI(V::EqI(x2, V::SetI(131069)), V::AddI(x2, one), x2);
        v = V::MaxI(V::HalfI(x2), z);
    } else {
        // The quotient of the magnitudes, floored, then given the sign: q truncated.
        const MI<V> negative = V::NegativeI(V::XorI(V::XorI(ka, b), c));
        const I<V> a = V::AbsI(ka);
        b = V::AbsI(b), c = V::AbsI(c);
        const F<V> estimate = V::LimitF(V::DivF(V::MulF(V::ToF(a), V::ToF(b)), V::ToF(c)), 2097152.0f);
        I<V> q = V::NearestI(estimate);
        const I<V> r = V::SubI(V::MulLoI(a, b), V::MulLoI(q, c));
        q = V::SelectI(V::NegativeI(r), V::SubI(q, one), q);
        q = V::SelectI(negative, V::SubI(z, q), q);
        v = V::MinI(V::MaxI(V::AddI(q, ke), z), V::SetI(max));
    }
    return V::SelectI(noDivisor, zero, v);
}

// ApplyGainLinear (no offset) and ApplyOffsetGainLinear.
template <class V, bool WithOffset, bool Round>
int LinearLanes(uint16_t *dst, const uint16_t *src, const uint16_t *offset, const uint16_t *gain, int level, int base,
                int max, int count) {
    constexpr int k = Round ? 2 : 1;
    const I<V> b = V::SetI(base), kspan = V::SetI(k * (level - base)), kb = V::SetI(k * base);
    int i = 0;
    for (; i + V::kIntLanes <= count; i += V::kIntLanes) {
        const I<V> s = V::LoadI(src + i);
        const I<V> a = V::SubI(s, WithOffset ? V::LoadI(offset + i) : b);
        const I<V> c = V::SubI(V::LoadI(gain + i), b);
        V::StoreI(dst + i, ScaledBy<V, Round>(a, kspan, c, kb, b, max));
    }
    return i;
}

template <class V>
int Linear(uint16_t *dst, const uint16_t *src, const uint16_t *offset, const uint16_t *gain, int level, int base,
           int max, int count) {
    if (max == 65535)
        return offset ? LinearLanes<V, true, true>(dst, src, offset, gain, level, base, max, count)
                      : LinearLanes<V, false, true>(dst, src, offset, gain, level, base, max, count);
    return offset ? LinearLanes<V, true, false>(dst, src, offset, gain, level, base, max, count)
                  : LinearLanes<V, false, false>(dst, src, offset, gain, level, base, max, count);
}

// The piecewise-linear gain over n points (frame j of the points at frames + j * stride, level j
// at levels[j], n at most kMaxPoints) for one block. The segment is the count of leading keys
// the value is above, among the first n - 1 (keys: the levels or the frames); with `beyond` a
// value above the last key too lies beyond the last point. Inside a segment the line through its
// two points; before the first and beyond the last point the line through the pedestal and that
// point.
enum class Beyond { kNever, kByLevel, kByFrame };
constexpr int kMaxPoints = 64;

// The points' whole numbers for one call, with k = 2 under the 16-bit rounding rule, else 1:
// the keys (levels), each segment's start k level j and rise k (level j+1 - level j), and the
// rises from the pedestal to the first and the last level.
struct Points {
    int key[kMaxPoints], start[kMaxPoints], rise[kMaxPoints];
    int riseFirst, riseLast, base, kBase;
};

template <class V, bool Two, Beyond beyond, bool Round>
inline __attribute__((always_inline)) I<V> MultiPointBlock(I<V> r, int n, const uint16_t *frames, std::ptrdiff_t stride,
                                                            const Points &p, I<V> b, int max) {
    constexpr bool keysAreLevels = beyond == Beyond::kByLevel;
    // Each lane's line from (t0, l0) to (t1, l1), kept as its frames t0 and t1, its rise
    // k (l1 - l0) and its start k l0, all whole numbers. Before the first point the line runs
    // through the pedestal (b, b) and point 0; lanes whose value is above key j move on to points
    // j and j + 1; beyond the last point the line runs through the pedestal and point n - 1.
    // Through the pedestal the segment formula is the scalar kernel's one for the ends, its two
    // factors swapped. The differences are whole numbers below 2^17, exact in 32 bits.
    const I<V> kb = V::SetI(p.kBase);
    I<V> frame = V::LoadI(frames);  // frame j
    I<V> t0, t1, rise, start;
    if constexpr (Two) {  // the common case, without the search loop
        const I<V> next = V::LoadI(frames + stride);
        const MI<V> above = V::GtI(r, keysAreLevels ? V::SetI(p.key[0]) : frame);
        t0 = V::SelectI(above, frame, b), t1 = V::SelectI(above, next, frame);
        rise = V::SelectI(above, V::SetI(p.rise[0]), V::SetI(p.riseFirst));
        start = V::SelectI(above, V::SetI(p.start[0]), kb);
        if constexpr (beyond != Beyond::kNever) {
            const MI<V> past = V::AndI(above, V::GtI(r, beyond == Beyond::kByLevel ? V::SetI(p.key[1]) : next));
            t0 = V::SelectI(past, b, t0);
            rise = V::SelectI(past, V::SetI(p.riseLast), rise);
            start = V::SelectI(past, kb, start);
        }
    } else {
        t0 = b, t1 = frame, rise = V::SetI(p.riseFirst), start = kb;
        MI<V> searching = n > 1 ? V::AllTrueI() : V::AllFalseI();  // after the search: the lanes at the last segment
        int j = 0;
        for (; j + 1 < n; ++j) {
            const MI<V> above = V::AndI(searching, V::GtI(r, keysAreLevels ? V::SetI(p.key[j]) : frame));
            if (j > 1 && !V::AnyI(above)) break;  // few points: no branch on the data
            const I<V> next = V::LoadI(frames + (j + 1) * stride);
            t0 = V::SelectI(above, frame, t0);
            t1 = V::SelectI(above, next, t1);
            rise = V::SelectI(above, V::SetI(p.rise[j]), rise);
            start = V::SelectI(above, V::SetI(p.start[j]), start);
            searching = above;
            frame = next;
        }
        if (beyond != Beyond::kNever && j + 1 == n && n > 1) {
            const MI<V> past = V::AndI(searching, V::GtI(r, beyond == Beyond::kByLevel ? V::SetI(p.key[n - 1]) : t1));
            t0 = V::SelectI(past, b, t0);
            rise = V::SelectI(past, V::SetI(p.riseLast), rise);
            start = V::SelectI(past, kb, start);
        }
    }
    return ScaledBy<V, Round>(rise, V::SubI(r, t0), V::SubI(t1, t0), start, b, max);
}

// The points of a call; false for more points than the blocks take.
template <class Level> bool PointsOf(const Level *levels, int n, int base, int max, Points &p) {
    if (n < 1 || n > kMaxPoints) return false;
    const int k = max == 65535 ? 2 : 1;
    for (int j = 0; j < n; ++j) {
        p.key[j] = int(levels[j]);
        p.start[j] = k * int(levels[j]);
        p.rise[j] = j + 1 < n ? k * (int(levels[j + 1]) - int(levels[j])) : 0;
    }
    p.riseFirst = k * (int(levels[0]) - base);
    p.riseLast = k * (int(levels[n - 1]) - base);
    p.base = base;
    p.kBase = k * base;
    return true;
}

// The blocks of a run with the point count of two, the beyond rule and the rounding rule fixed,
// so that the loop holds no branch of its own.
template <class V, bool Two, Beyond beyond, bool Round, class Index>
Index MultiPointRun(uint16_t *image, int n, const uint16_t *frames, std::ptrdiff_t stride, const Points &p, int max,
                    Index count) {
    constexpr int kStep = V::kIntLanes;
    const I<V> b = V::SetI(p.base);
    Index i = 0;
    for (; i + kStep <= count; i += kStep) {
        __builtin_prefetch(image + i + 512, 1);
        for (int j = 0; j < n; ++j) __builtin_prefetch(frames + i + 512 + std::ptrdiff_t(j) * stride);
        V::StoreI(image + i, MultiPointBlock<V, Two, beyond, Round>(V::LoadI(image + i), n, frames + i, stride, p, b, max));
    }
    return i;
}

template <class V, class Index>
Index MultiPointRuns(uint16_t *image, int n, const uint16_t *frames, std::ptrdiff_t stride, const Points &p,
                     Beyond beyond, int max, Index count) {
    auto run = [&](auto two, auto round) {
        constexpr bool kTwo = decltype(two)::value, kRound = decltype(round)::value;
        switch (beyond) {
        case Beyond::kByLevel: return MultiPointRun<V, kTwo, Beyond::kByLevel, kRound>(image, n, frames, stride, p, max, count);
        case Beyond::kByFrame: return MultiPointRun<V, kTwo, Beyond::kByFrame, kRound>(image, n, frames, stride, p, max, count);
        default: return MultiPointRun<V, kTwo, Beyond::kNever, kRound>(image, n, frames, stride, p, max, count);
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (n == 2) return max == 65535 ? run(Yes(), Yes()) : run(Yes(), No());
    return max == 65535 ? run(No(), Yes()) : run(No(), No());
}

// ApplyMultiPointGain with n >= 2: keys are the levels in segment mode 1, the templates otherwise.
template <class V>
int MultiPoint(uint16_t *image, int n, const uint16_t *templates, const uint16_t *levels, int base, int max, int count,
               int stride, bool byLevel) {
    Points p;
    if (!PointsOf(levels, n, base, max, p)) return 0;
    return MultiPointRuns<V>(image, n, templates, stride, p, byLevel ? Beyond::kByLevel : Beyond::kNever, max, count);
}

// The portable multiple gain: method 1 searches by the targets, 2 by the frames with the
// beyond rule, any other by the frames; one frame is the line through the pedestal.
template <class V>
uint64_t PortableMultiple(uint16_t *image, uint32_t n, uint64_t count, uint64_t stride, const uint16_t *gain,
                          const uint16_t *targets, int32_t method, uint16_t base, uint16_t max) {
    Points p;
    if (n > uint32_t(kMaxPoints) || !PointsOf(targets, int(n), base < max ? base : max, max, p)) return 0;
    const Beyond beyond = n == 1 ? Beyond::kNever : method == 1 ? Beyond::kByLevel : method == 2 ? Beyond::kByFrame
                                                                                               : Beyond::kNever;
    return MultiPointRuns<V>(image, int(n), gain, std::ptrdiff_t(stride), p, beyond, max, count);
}

// The portable factory gain of a value through the factory frames, as the scalar kernel takes
// it: below the first or above the last frame the line through the pedestal, else the first
// segment that holds the value; `base` where a line ends at the pedestal; NaN where no segment
// holds it.
template <class V>
inline __attribute__((always_inline)) D<V> FactoryGainBlock(D<V> v, const uint16_t *f, uint32_t n, std::ptrdiff_t stride, const uint16_t *tf, D<V> b,
                      M<V> &isBase) {
    const D<V> first = V::LoadU16(f), last = V::LoadU16(f + std::ptrdiff_t(n - 1) * stride);
    const M<V> below = V::Lt(v, first), above = V::AndNot(V::Gt(v, last), below);
    const D<V> edgeFrame = V::Select(below, first, last);
    const D<V> edgeTarget = V::Select(below, V::Set(double(tf[0])), V::Set(double(tf[n - 1])));
    const D<V> edge = V::Add(b, V::Div(V::Mul(V::Sub(edgeTarget, b), V::Sub(v, b)), V::Sub(edgeFrame, b)));
    M<V> found = V::Or(below, above);
    isBase = V::And(found, V::Eq(edgeFrame, b));
    D<V> out = V::Select(found, edge, V::Set(__builtin_nan("")));
    D<V> lo = V::Zero(), hi = V::Zero(), tlo = V::Zero(), thi = V::Zero();
    M<V> inside = V::AllFalse();
    for (uint32_t k = 0; k + 1 < n; ++k) {
        const D<V> fk = V::LoadU16(f + std::ptrdiff_t(k) * stride), fk1 = V::LoadU16(f + std::ptrdiff_t(k + 1) * stride);
        const M<V> here = V::AndNot(V::And(V::Le(fk, v), V::Le(v, fk1)), found);
        lo = V::Select(here, fk, lo);
        hi = V::Select(here, fk1, hi);
        tlo = V::Select(here, V::Set(double(tf[k])), tlo);
        thi = V::Select(here, V::Set(double(tf[k + 1])), thi);
        inside = V::Or(inside, here);
        found = V::Or(found, here);
    }
    isBase = V::Or(isBase, V::And(inside, V::Eq(hi, lo)));
    const D<V> segment = V::Add(tlo, V::Div(V::Mul(V::Sub(thi, tlo), V::Sub(v, lo)), V::Sub(hi, lo)));
    return V::Select(inside, segment, out);
}

template <class V>
uint64_t FactoryShading(uint16_t *image, uint32_t n, uint64_t count, uint64_t stride, const uint16_t *factory,
                        const uint16_t *tf, const uint16_t *gain, const uint16_t *tg, double base, double max,
                        double scale, double threshold) {
    const double bs = base < max ? base : max;
    const D<V> b = V::Set(bs), ts0 = V::Set(double(tg[0])), ts1 = V::Set(double(tg[1]));
    const D<V> sc = V::Set(scale), th = V::Set(threshold), top = V::Set(max - 0.5);
    const D<V> maxOut = V::Trunc(V::Set(max)), baseOut = V::Trunc(b);
    const uint16_t *flat = gain, *shading = gain + stride;
    uint64_t i = 0;
    for (; i + V::kLanes <= count; i += V::kLanes) {
        const D<V> v = V::LoadU16(image + i);
        const M<V> low = V::Le(v, th);
        // At or below the threshold: the flat frame's gain, scaled.
        const D<V> s0 = V::LoadU16(flat + i);
        const D<V> lowOut = V::Select(V::Eq(s0, b), b,
                                      V::Add(b, V::Mul(V::Div(V::Mul(V::Sub(ts0, b), V::Sub(v, b)), V::Sub(s0, b)), sc)));
        // Above it: the factory gain, then the shading frame's.
        const D<V> s1 = V::LoadU16(shading + i);
        M<V> isBase;
        const D<V> u = FactoryGainBlock<V>(v, factory + i, n, std::ptrdiff_t(stride), tf, b, isBase);
        D<V> highOut = V::Add(b, V::Div(V::Mul(V::Sub(u, b), V::Sub(ts1, b)), V::Sub(s1, b)));
        highOut = V::Select(V::Eq(u, u), highOut, V::Zero());  // no segment held the value
        highOut = V::Select(isBase, b, highOut);
        const D<V> out = V::Select(low, lowOut, highOut);
        D<V> r = V::Max(out, V::Zero());
        r = V::Select(V::Ge(out, top), maxOut, r);
        // The shading frame at the pedestal keeps the pedestal as it is, unrounded.
        r = V::Select(V::AndNot(V::Eq(s1, b), low), baseOut, r);
        V::StoreU16(image + i, V::Trunc(r));
    }
    return i;
}

}  // namespace
}  // namespace morvane::vectors
