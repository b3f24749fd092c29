// The gain kernels in lanes of four doubles (AVX2). The file is compiled for that set and
// without fused multiply-add contraction; only Active() calls into it, on processors that run it.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "morvane/GainVectors.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC optimize("fp-contract=off")
#endif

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
    // Whole numbers in 32-bit lanes, one per double lane, for choosing among pixel values.
    using I = __m128i;
    using MI = __m128i;  // all bits of a lane set where true
    static I LoadI(const uint16_t *p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))); }
    static I SetI(int v) { return _mm_set1_epi32(v); }
    static I SubI(I a, I b) { return _mm_sub_epi32(a, b); }
    static MI GtI(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static MI AndI(MI a, MI b) { return _mm_and_si128(a, b); }
    static MI AllTrueI() { return _mm_set1_epi32(-1); }
    static MI AllFalseI() { return _mm_setzero_si128(); }
    static bool AnyI(MI m) { return _mm_movemask_epi8(m) != 0; }
    static I SelectI(MI m, I ifTrue, I ifFalse) { return _mm_blendv_epi8(ifFalse, ifTrue, m); }
    static D ToD(I v) { return _mm256_cvtepi32_pd(v); }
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

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const morvane::vectors::GainVectors *morvane::vectors::Avx2Vectors() { return &kAvx2; }

#else
const morvane::vectors::GainVectors *morvane::vectors::Avx2Vectors() { return nullptr; }
#endif
