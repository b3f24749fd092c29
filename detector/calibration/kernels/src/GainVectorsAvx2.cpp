// The gain kernels in lanes of four doubles or eight 32-bit whole numbers (AVX2). The file is
// compiled for that set and without fused multiply-add contraction; only Active() calls into it,
// on processors that run it.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "morvane/GainVectors.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC optimize("fp-contract=off")

namespace morvane::vectors {
namespace {

struct Lanes256 {
    static constexpr int kLanes = 4;
    using D = __m256d;
    using M = __m256d;  // all bits of a lane set where true
    static D Zero() { return _mm256_setzero_pd(); }
    static D Set(double v) { return _mm256_set1_pd(v); }
    static D LoadU16(const uint16_t *p) {
        return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    }
    // v holds whole numbers 0 ... 65535.
    static void StoreU16(uint16_t *p, D v) {
        const __m128i i = _mm256_cvttpd_epi32(v);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi32(i, i));
    }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    static D Max(D a, D b) { return _mm256_max_pd(a, b); }  // b where a is NaN
    static D Min(D a, D b) { return _mm256_min_pd(a, b); }
    static D Trunc(D a) { return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static M Eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static M Lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static M Le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static M Gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M Ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static M And(M a, M b) { return _mm256_and_pd(a, b); }
    static M Or(M a, M b) { return _mm256_or_pd(a, b); }
    static M AndNot(M a, M b) { return _mm256_andnot_pd(b, a); }  // a and not b
    static M AllTrue() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
    static M AllFalse() { return _mm256_setzero_pd(); }
    static bool Any(M m) { return _mm256_movemask_pd(m) != 0; }
    static D Select(M m, D ifTrue, D ifFalse) { return _mm256_blendv_pd(ifFalse, ifTrue, m); }
    // Whole numbers in eight 32-bit lanes and their single-precision estimates, for the kernels
    // whose quotient is taken in integers.
    static constexpr int kIntLanes = 8;
    using I = __m256i;
    using MI = __m256i;  // all bits of a lane set where true
    using F = __m256;
    static I LoadI(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
    // v >= 0; values above 65535 are stored as 65535.
    static void StoreI(uint16_t *p, I v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                         _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    }
    static I ZeroI() { return _mm256_setzero_si256(); }
    static I SetI(int v) { return _mm256_set1_epi32(v); }
    static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
    static I SubI(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I MulLoI(I a, I b) { return _mm256_mullo_epi32(a, b); }  // modulo 2^32
    static I MinI(I a, I b) { return _mm256_min_epi32(a, b); }
    static I MaxI(I a, I b) { return _mm256_max_epi32(a, b); }
    static I AbsI(I a) { return _mm256_abs_epi32(a); }
    static I XorI(I a, I b) { return _mm256_xor_si256(a, b); }
    static I HalfI(I a) { return _mm256_srai_epi32(a, 1); }  // floor(a / 2)
    static MI GtI(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static MI EqI(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static MI NegativeI(I a) { return _mm256_srai_epi32(a, 31); }
    static MI AndI(MI a, MI b) { return _mm256_and_si256(a, b); }
    static MI AndNotI(MI a, MI b) { return _mm256_andnot_si256(b, a); }  // a and not b
    static MI AllTrueI() { return _mm256_set1_epi32(-1); }
    static MI AllFalseI() { return _mm256_setzero_si256(); }
    static bool AnyI(MI m) { return _mm256_movemask_epi8(m) != 0; }
    static I SelectI(MI m, I ifTrue, I ifFalse) { return _mm256_blendv_epi8(ifFalse, ifTrue, m); }
    static F ToF(I v) { return _mm256_cvtepi32_ps(v); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    // v with its magnitude limited to limit, its sign kept (limit > 0).
    static F LimitF(F v, float limit) {
        return _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-limit)), _mm256_set1_ps(limit));
    }
    static I NearestI(F v) {
        return _mm256_cvtps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
};

}  // namespace
}  // namespace morvane::vectors

#include "GainVectorsBody.h"

namespace morvane::vectors {
namespace {

const GainVectors kAvx2 = {Isa::kAvx2, Lanes256::kLanes, Linear<Lanes256>, MultiPoint<Lanes256>,
                             PortableMultiple<Lanes256>, FactoryShading<Lanes256>};

}  // namespace
}  // namespace morvane::vectors

#pragma GCC pop_options

const morvane::vectors::GainVectors *morvane::vectors::Avx2Vectors() { return &kAvx2; }

#else
const morvane::vectors::GainVectors *morvane::vectors::Avx2Vectors() { return nullptr; }
#endif
