// The gain kernels in lanes of eight doubles or sixteen 32-bit whole numbers (AVX-512). The file is
// compiled for that set and without fused multiply-add contraction; only Active() calls into it, on
// processors that run it.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "morvane/GainVectors.h"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 reports the intrinsics' own undefined source vectors (_mm512_undefined_pd) as
// uninitialised when they are compiled under a target pragma; they are set by the instruction.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
#pragma GCC optimize("fp-contract=off")


namespace morvane::vectors {
namespace {

struct Lanes512 {
    static constexpr int kLanes = 8;
    using D = __m512d;
    using M = __mmask8;
    static D Zero() { return _mm512_setzero_pd(); }
    static D Set(double v) { return _mm512_set1_pd(v); }
    static D LoadU16(const uint16_t *p) {
        return _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
    }
    // v holds whole numbers 0 ... 65535.
    static void StoreU16(uint16_t *p, D v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_cvtepi32_epi16(_mm512_cvttpd_epi32(v)));
    }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    static D Max(D a, D b) { return _mm512_max_pd(a, b); }  // b where a is NaN
    static D Min(D a, D b) { return _mm512_min_pd(a, b); }
    static D Trunc(D a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static M Eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M Lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M Le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static M Gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M Ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static M And(M a, M b) { return M(a & b); }
    static M Or(M a, M b) { return M(a | b); }
    static M AndNot(M a, M b) { return M(a & ~b); }  // a and not b
    static M AllTrue() { return M(0xFF); }
    static M AllFalse() { return M(0); }
    static bool Any(M m) { return m != 0; }
    static D Select(M m, D ifTrue, D ifFalse) { return _mm512_mask_blend_pd(m, ifFalse, ifTrue); }
    // Whole numbers in sixteen 32-bit lanes and their single-precision estimates, for the kernels
    // whose quotient is taken in integers.
    static constexpr int kIntLanes = 16;
    using I = __m512i;
    using MI = __mmask16;
    using F = __m512;
    static I LoadI(const uint16_t *p) { return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))); }
    // v >= 0; values above 65535 are stored as 65535.
    static void StoreI(uint16_t *p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtusepi32_epi16(v)); }
    static I ZeroI() { return _mm512_setzero_si512(); }
    static I SetI(int v) { return _mm512_set1_epi32(v); }
    static I AddI(I a, I b) { return _mm512_add_epi32(a, b); }
    static I SubI(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I MulLoI(I a, I b) { return _mm512_mullo_epi32(a, b); }  // modulo 2^32
    static I MinI(I a, I b) { return _mm512_min_epi32(a, b); }
    static I MaxI(I a, I b) { return _mm512_max_epi32(a, b); }
    static I AbsI(I a) { return _mm512_abs_epi32(a); }
    static I XorI(I a, I b) { return _mm512_xor_si512(a, b); }
    static I HalfI(I a) { return _mm512_srai_epi32(a, 1); }  // floor(a / 2)
    static MI GtI(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static MI EqI(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static MI NegativeI(I a) { return _mm512_movepi32_mask(a); }
    static MI AndI(MI a, MI b) { return MI(a & b); }
    static MI AndNotI(MI a, MI b) { return MI(a & ~b); }  // a and not b
    static MI AllTrueI() { return MI(0xFFFF); }
    static MI AllFalseI() { return MI(0); }
    static bool AnyI(MI m) { return m != 0; }
    static I SelectI(MI m, I ifTrue, I ifFalse) { return _mm512_mask_blend_epi32(m, ifFalse, ifTrue); }
    static F ToF(I v) { return _mm512_cvtepi32_ps(v); }
    static F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm512_div_ps(a, b); }
    // v with its magnitude limited to limit, its sign kept (limit > 0).
    static F LimitF(F v, float limit) { return _mm512_range_ps(v, _mm512_set1_ps(limit), 0x02); }
    static I NearestI(F v) { return _mm512_cvt_roundps_epi32(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
};

}  // namespace
}  // namespace morvane::vectors

#include "GainVectorsBody.h"

namespace morvane::vectors {
namespace {

const GainVectors kAvx512 = {Isa::kAvx512, Lanes512::kLanes, Linear<Lanes512>, MultiPoint<Lanes512>,
                             PortableMultiple<Lanes512>, FactoryShading<Lanes512>};

}  // namespace
}  // namespace morvane::vectors

#pragma GCC pop_options

const morvane::vectors::GainVectors *morvane::vectors::Avx512Vectors() { return &kAvx512; }

#else
const morvane::vectors::GainVectors *morvane::vectors::Avx512Vectors() { return nullptr; }
#endif
