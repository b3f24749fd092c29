/*
 * Collects image frames, averages them pixel by pixel and optionally subtracts a dark image and
 * raises the result above a floor. There are two routes: frames are stored in groups and summed
 * when an average is requested, or they are added to running sums without being kept. Both end in
 * the same helpers, which choose pixel and sum types from a type code and divide 64-bit sums by
 * the frame count. Objects must be initialised before frames are added. A second set of frames,
 * where present, supplies the dark image when the caller passes none.
 */
#include "portable/ImageGroups.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUILLON_AVX2_PATH 1
#endif

#include "TemplateFit.h"
#include "portable/OffsetApplying.h"

namespace fpd::portable {

namespace {

// Calls f(pixel*, sum*) with null pointers of the pixel type and its sum type; false for types
// without a pixel width.
template <class F> bool withTypes(uint32_t code, F &&f) {
    // The null pointers carry nothing but their types into the generic lambdas. Integer pixels are
    // summed in 64-bit integers of the same signedness and floating-point pixels in double, so
    // each listed type has an 8-byte sum. Codes 6, 7 and those above 9 leave f uncalled, and the
    // helpers built on this then do nothing.
    switch (code) {
    case 0: f(static_cast<uint16_t *>(nullptr), static_cast<uint64_t *>(nullptr)); return true;
    case 1: f(static_cast<int16_t *>(nullptr), static_cast<int64_t *>(nullptr)); return true;
    case 2: f(static_cast<uint8_t *>(nullptr), static_cast<uint64_t *>(nullptr)); return true;
    case 3: f(static_cast<int8_t *>(nullptr), static_cast<int64_t *>(nullptr)); return true;
    case 4: f(static_cast<uint32_t *>(nullptr), static_cast<uint64_t *>(nullptr)); return true;
    case 5: f(static_cast<int32_t *>(nullptr), static_cast<int64_t *>(nullptr)); return true;
    case 8: f(static_cast<float *>(nullptr), static_cast<double *>(nullptr)); return true;
    case 9: f(static_cast<double *>(nullptr), static_cast<double *>(nullptr)); return true;
    default: return false;
    }
}

// Adds to what the sums already hold, so they must start from zero. The restrict qualifiers let
// the loop be vectorised and require that image and sums do not overlap.
void addImage(uint32_t code, void *sums, const void *image, uint64_t n) {
    withTypes(code, [&](auto *p, auto *s) {
        using P = std::remove_pointer_t<decltype(p)>;
        using S = std::remove_pointer_t<decltype(s)>;
        S *__restrict d = static_cast<S *>(sums);
        const P *__restrict src = static_cast<const P *>(image);
        for (uint64_t i = 0; i < n; ++i) d[i] += static_cast<S>(src[i]);
    });
}

// Averages of 16-bit pixels from their 64-bit sums, truncated. A sum s (below 2^48) or-ed into
// the mantissa of 2^52 becomes a double exactly. The reciprocal is raised by 2^-50: the
// product then lands at or above s / count for exact quotients despite its roundings, and stays
// below the next integer, since s / count is at least 1 / count below it and the raise adds at
// most 2^16 x 2^-49 < 1 / count for counts below 2^32. So the truncated product is the quotient.
void averageSums16(uint16_t *__restrict out, const uint64_t *__restrict src, uint64_t n, uint32_t count) {
    uint64_t i = 0;
#if defined(__SSE2__)
    const double inverse = 1.0 / static_cast<double>(count) * (1.0 + 0x1p-50);
    const __m128i magicBits = _mm_set1_epi64x(0x4330000000000000ll);
    const __m128d magic = _mm_set1_pd(0x1p52), iv = _mm_set1_pd(inverse);
    // SSE2 packs 32-bit values to 16 bits with signed saturation only, so a quotient above 32767
    // would be cut off. Subtracting 32768 first and flipping the top bit afterwards avoids that:
    // 40000 is packed as 7232 and the flip makes it 40000 again.
    const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
    auto two = [&](const uint64_t *p) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // The constant is the bit pattern of 2^52 as a double. Or-ing s into its mantissa gives
        // 2^52 + s, and the subtraction leaves s, which replaces the 64-bit integer to double
        // conversion that SSE2 lacks.
        const __m128d x = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(s, magicBits)), magic);
        return _mm_cvttpd_epi32(_mm_mul_pd(x, iv));  // two quotients in the low half
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_unpacklo_epi64(two(src + i), two(src + i + 2));
        const __m128i b = _mm_unpacklo_epi64(two(src + i + 4), two(src + i + 6));
        // 0..65535 to 16 bits: shift into the signed range, pack, shift back.
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_xor_si128(packed, flip));
    }
#endif
    // Finishes the last n % 8 pixels, or the whole image without SSE2. Both paths must give the
    // same quotient, or the result would depend on the position of a pixel. count must not be 0.
    for (; i < n; ++i) out[i] = static_cast<uint16_t>(src[i] / count);
}

// The dark-corrected 16-bit average, out = min(max(pedestal + sum / count - dark, 0), limit),
// with the quotient as in averageSums16. Saturating 16-bit steps give the clamp exactly: with a
// the quotient, d the dark value and p <= limit, min(sat(sat(a - d) + p), limit) is the result
// for a >= d, and equals p for a < d, where the result is sat(p - (d - a)); so one expression
// min(sat(sat(a - d) + p), limit) -sat sat(d - a) serves both.
struct DarkStep {
    // The vector expression holds only for pedestal <= limit, which averageCorrectedSums ensures
    // when it fills these.
    uint16_t pedestal, limit;
    // The reference for the vector versions. With pedestal 100, limit 4095, sum 1000, count 4 and
    // dark 300 it gives 100 + 250 - 300 = 50. The vector steps reach the same: sat(250 - 300) +
    // 100 is 100, less sat(300 - 250) = 50.
    uint16_t Scalar(uint64_t sum, uint32_t count, uint16_t dark) const {
        const int32_t v = int32_t(pedestal) + int32_t(sum / count) - int32_t(dark);
        return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(v, 0), limit));
    }
};

void averageDark16Sse2(uint16_t *__restrict out, const uint64_t *__restrict src, const uint16_t *__restrict dark,
                       uint64_t n, uint32_t count, DarkStep step) {
    uint64_t i = 0;
#if defined(__SSE2__)
    const double inverse = 1.0 / static_cast<double>(count) * (1.0 + 0x1p-50);
    const __m128i magicBits = _mm_set1_epi64x(0x4330000000000000ll);
    const __m128d magic = _mm_set1_pd(0x1p52), iv = _mm_set1_pd(inverse);
    const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i pedestal = _mm_set1_epi16(static_cast<short>(step.pedestal));
    // The 16-bit minimum in SSE2 is signed, so value and limit both have their top bit flipped
    // before the comparison, which makes signed order match unsigned order.
    const __m128i limitFlipped = _mm_xor_si128(_mm_set1_epi16(static_cast<short>(step.limit)), flip);
    // A limit of 65535 is already enforced by the saturating add, so the minimum can be left out.
    const bool clampTop = step.limit < 65535;
    auto two = [&](const uint64_t *p) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128d x = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(s, magicBits)), magic);
        return _mm_cvttpd_epi32(_mm_mul_pd(x, iv));
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_unpacklo_epi64(two(src + i), two(src + i + 2));
        const __m128i b = _mm_unpacklo_epi64(two(src + i + 4), two(src + i + 6));
        const __m128i q = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), flip);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dark + i));
        __m128i r = _mm_adds_epu16(_mm_subs_epu16(q, d), pedestal);
        if (clampTop) r = _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(r, flip), limitFlipped), flip);
        // Must come after the limit step: taking the shortfall d - q away earlier would change
        // which values the limit applies to. One of the two saturated differences is always 0, so
        // a pixel is moved by only one of them.
        r = _mm_subs_epu16(r, _mm_subs_epu16(d, q));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), r);
    }
#endif
    for (; i < n; ++i) out[i] = step.Scalar(src[i], count, dark[i]);
}

#if defined(QUILLON_AVX2_PATH)
// Four quotients, 0 ... 65535, of four sums.
__attribute__((target("avx2"))) inline __m128i fourQuotients(const uint64_t *p, __m256i magicBits, __m256d magic,
                                                              __m256d inverse) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256d x = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(s, magicBits)), magic);
    return _mm256_cvttpd_epi32(_mm256_mul_pd(x, inverse));
}

// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// after the processor check in averageDark16. It handles 16 pixels per round and hands the
// remaining 0 to 15 to the SSE2 version, which gives the same values.
__attribute__((target("avx2"))) void averageDark16Avx2(uint16_t *__restrict out, const uint64_t *__restrict src,
                                                         const uint16_t *__restrict dark, uint64_t n, uint32_t count,
                                                         DarkStep step) {
    const double inverse = 1.0 / static_cast<double>(count) * (1.0 + 0x1p-50);
    const __m256i magicBits = _mm256_set1_epi64x(0x4330000000000000ll);
    const __m256d magic = _mm256_set1_pd(0x1p52), iv = _mm256_set1_pd(inverse);
    const __m256i pedestal = _mm256_set1_epi16(static_cast<short>(step.pedestal));
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(step.limit));
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // The unsigned pack makes the bias and flip of the SSE2 version unnecessary. Packing in
        // 128-bit halves and joining them keeps the pixels in order, whereas a 256-bit pack works
        // within each lane and would interleave the groups of four.
        const __m128i lo = _mm_packus_epi32(fourQuotients(src + i, magicBits, magic, iv),
                                            fourQuotients(src + i + 4, magicBits, magic, iv));
        const __m128i hi = _mm_packus_epi32(fourQuotients(src + i + 8, magicBits, magic, iv),
                                            fourQuotients(src + i + 12, magicBits, magic, iv));
        const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dark + i));
        __m256i r = _mm256_min_epu16(_mm256_adds_epu16(_mm256_subs_epu16(q, d), pedestal), limit);
        r = _mm256_subs_epu16(r, _mm256_subs_epu16(d, q));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
    }
    averageDark16Sse2(out + i, src + i, dark + i, n - i, count, step);
}
#endif

void averageDark16(uint16_t *out, const uint64_t *src, const uint16_t *dark, uint64_t n, uint32_t count,
                   DarkStep step) {
#if defined(QUILLON_AVX2_PATH)
    // The processor is queried once, on the first call, and the answer is kept for later blocks.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        averageDark16Avx2(out, src, dark, n, count, step);
        return;
    }
#endif
    averageDark16Sse2(out, src, dark, n, count, step);
}

// Integer division truncates toward zero for signed sums as well.
void averageSums(uint32_t code, void *output, const void *sums, uint64_t n, uint32_t count) {
    withTypes(code, [&](auto *p, auto *s) {
        using P = std::remove_pointer_t<decltype(p)>;
        using S = std::remove_pointer_t<decltype(s)>;
        P *__restrict out = static_cast<P *>(output);
        const S *__restrict src = static_cast<const S *>(sums);
        if constexpr (std::is_same_v<P, uint16_t>) {
            averageSums16(out, src, n, count);
        } else if constexpr (sizeof(P) <= 2) {
            // Sums of 8- and 16-bit pixels stay below 2^49, exact in a double, and a correctly
            // rounded quotient of magnitude below 2^16 never reaches the next integer for
            // divisors below 2^32: the truncated double quotient is the integer quotient,
            // about twice as fast as a 64-bit division.
            const double divisor = static_cast<double>(count);
            for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<P>(static_cast<double>(src[i]) / divisor);
        } else {
            // Sums of 32-bit pixels can exceed 2^53, where a double is no longer exact, so they
            // are divided as 64-bit integers. For float and double pixels S is double and this is
            // an ordinary floating-point division. The callers check for a count of 0 beforehand.
            const S divisor = static_cast<S>(count);
            for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<P>(src[i] / divisor);
        }
    });
}

// The average of the sums less the dark image, raised above the floor, in one pass: the three
// steps run block by block so each block of the output is written once to memory. Each step
// works pixel by pixel, so a dark or floor image that is the output itself gives what the three
// whole-image passes give; a count of 0 leaves the averaging out as they do.
void averageCorrectedSums(const PixelTypeInfo &type, void *output, const void *sums, uint64_t n, uint32_t count,
                          const void *dark, double base, const double *floorLevel, const void *floorImage) {
    constexpr uint64_t kBlock = 4096;  // pixels: output, sums, dark and floor blocks stay in the first cache level
    // Pixels and sums differ in size, so their block offsets are computed separately: for 16-bit
    // pixels the second block starts at byte 8192 of the output and byte 32768 of the sums.
    const uint64_t pixelBytes = type.bytesPerPixel, sumBytes = SumElementBytes(type.type);
    auto *out = static_cast<uint8_t *>(output);
    const auto *sum = static_cast<const uint8_t *>(sums);
    const auto *dk = static_cast<const uint8_t *>(dark);
    const auto *fl = static_cast<const uint8_t *>(floorImage);
    // 16-bit pixels: average and dark step together (the pedestal and limit of SubtractDark);
    // a dark image that is the output itself must be read after the average is written.
    const bool fused = type.type == 0 && count && dark && dark != output && type.maxValue <= 65535;
    DarkStep step{0, 0};
    if (fused) {
        const int64_t limit = detail::TruncToI64(type.maxValue);
        step.limit = static_cast<uint16_t>(limit);
        // Limiting the pedestal to 0 ... limit makes it fit 16 bits and meets the precondition of
        // DarkStep.
        step.pedestal = static_cast<uint16_t>(std::min(std::max<int64_t>(detail::TruncToI64(base), 0), limit));
    }
    for (uint64_t start = 0; start < n; start += kBlock) {
        const uint64_t m = std::min(kBlock, n - start);
        uint8_t *o = out + start * pixelBytes;
        if (fused) {
            averageDark16(reinterpret_cast<uint16_t *>(o), reinterpret_cast<const uint64_t *>(sum + start * sumBytes),
                          reinterpret_cast<const uint16_t *>(dk + start * pixelBytes), m, count, step);
        } else {
            if (count) averageSums(type.type, o, sum + start * sumBytes, m, count);
            // Works in place on the average just written. This path serves the other pixel types,
            // a missing dark image, a count of 0 and a dark image that is the output itself.
            SubtractDark(o, o, type, m, dk ? dk + start * pixelBytes : nullptr, base, 0);
        }
        // The floor comes last because it applies to the corrected values. The floor image
        // advances with the block, while floorLevel is handed over unchanged.
        RaiseAboveFloor(o, type, m, floorLevel, fl ? fl + start * pixelBytes : nullptr);
    }
}

// True when the two images of n pixels share some bytes but do not start at the same place.
bool overlapsShifted(const void *a, const void *b, uint64_t bytes) {
    if (!a || !b || a == b) return false;
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    // The ranges are half open, so images that merely touch do not count as overlapping. That
    // matters for chainGroups, where the floor image ends exactly where the output begins.
    // Integers are compared because ordering pointers into unrelated buffers is unspecified.
    return x < y + bytes && y < x + bytes;
}

// The caller owns the result; the Init methods hand it straight to type_. The copy is built anew
// from type code and bit depth, so it does not depend on the lifetime of the argument.
PixelTypeInfo *copyType(const PixelTypeInfo &type) { return new PixelTypeInfo(type.type, type.bitDepth); }

// Averages of consecutive groups into consecutive images, each raised above the one before.
template <class Groups, class Fn>
void chainGroups(const Groups &groups, uint64_t imageBytes, void *output, Fn &&average) {
    // The loop must run in ascending order, since image g - 1 has to be finished before it serves
    // as the floor of image g. The first group gets a null floor image. output must have room for
    // groups.size() images laid end to end.
    uint8_t *out = static_cast<uint8_t *>(output);
    for (std::size_t g = 0; g < groups.size(); ++g)
        average(*groups[g], out + g * imageBytes, g ? out + (g - 1) * imageBytes : nullptr);
}

}  // namespace

// Gives 8 for each type known to withTypes and 0 for the others. Buffer sizes are derived from
// this, so an unknown type asks for 0 bytes.
uint32_t SumElementBytes(uint32_t typeCode) {
    uint32_t bytes = 0;
    withTypes(typeCode, [&](auto *, auto *s) { bytes = sizeof(*s); });
    return bytes;
}

// ---- ImageSum --------------------------------------------------------------------------

void ImageSum::Init(const PixelTypeInfo &type, uint64_t pixelCount, uint32_t slotCount, uint32_t requiredCount) {
    Release();
    type_.reset(copyType(type));
    pixelCount_ = pixelCount;
    slotCount_ = slotCount;
    required_ = requiredCount;
    const uint64_t bytes = static_cast<uint64_t>(SumElementBytes(type.type)) * pixelCount * slotCount;
    if (bytes) {
        sums_.reset(new uint8_t[static_cast<std::size_t>(bytes)]);
        std::memset(sums_.get(), 0, static_cast<std::size_t>(bytes));
    }
    counts_.assign(slotCount, 0);
}

// required_ keeps its value, but with counts_ empty MinCount returns 0, so the non-strict IsReady
// is false until Init and new frames.
void ImageSum::Release() {
    type_.reset();
    sums_.reset();
    counts_.clear();
    pixelCount_ = 0;
    slotCount_ = 0;
}

// Part i of the frame goes to slot i, so the frame needs at least slotCount_ parts.
void ImageSum::AddParts(const MultiplePartImageBuf &frame) {
    for (uint32_t i = 0; i < slotCount_; ++i) Add(frame.PartData(i), i);
}

// The source holds slotCount_ images end to end in the pixel type, so the stride uses pixel bytes
// and not the larger sum bytes.
void ImageSum::AddContiguous(const void *source) {
    const uint64_t imageBytes = static_cast<uint64_t>(type_->bytesPerPixel) * pixelCount_;
    for (uint32_t i = 0; i < slotCount_; ++i) Add(static_cast<const uint8_t *>(source) + i * imageBytes, i);
}

// The slot index is not checked against slotCount_. Each slot has its own count, so slots may
// receive different numbers of images and still be averaged correctly.
void ImageSum::Add(const void *image, uint32_t slot) {
    if (sums_) {
        const uint64_t offset = static_cast<uint64_t>(SumElementBytes(type_->type)) * pixelCount_ * slot;
        addImage(type_->type, sums_.get() + offset, image, pixelCount_);
    }
    ++counts_[slot];
}

void ImageSum::Average(void *output, uint32_t slot) const {
    if (!sums_) return;
    // A slot without images gives a black image rather than a division by zero. This differs from
    // ImageAccumulatorGroup::Average, which leaves the output as it was when nothing has been
    // added.
    if (counts_[slot] == 0) {
        std::memset(output, 0, static_cast<std::size_t>(type_->bytesPerPixel * pixelCount_));
        return;
    }
    const uint64_t offset = static_cast<uint64_t>(SumElementBytes(type_->type)) * pixelCount_ * slot;
    averageSums(type_->type, output, sums_.get() + offset, pixelCount_, counts_[slot]);
}

// The slot with the fewest images decides: counts of 5, 3 and 4 give 3, so a strict IsReady with a
// requirement of 4 is still false. Without slots the result is 0.
uint32_t ImageSum::MinCount() const {
    uint32_t m = counts_.empty() ? 0 : counts_[0];
    for (uint32_t c : counts_) m = std::min(m, c);
    return m;
}

bool ImageSum::IsReady(bool strict) const { return strict ? MinCount() >= required_ : MinCount() >= 1; }

// ---- MultiplePartImageBuf --------------------------------------------------------------

bool MultiplePartImageBuf::Init(uint64_t partBytes, uint32_t partCount, bool zeroFill, bool throwOnFailure) {
    if (partBytes == 0 || partCount == 0) return false;
    parts_.resize(partCount);
    for (auto &p : parts_) {
        if (!p) p.reset(new AutomaticRecyclingData);
        bool ok = false;
        try {
            ok = p->Allocate(partBytes, zeroFill, throwOnFailure);
        } catch (...) {
            Release();
            throw;
        }
        if (!ok) {
            Release();
            return false;
        }
    }
    return true;
}

void MultiplePartImageBuf::Release() {
    complete_ = false;
    parts_.clear();
}

// complete_ is worked out again from all parts, so parts may arrive in any order and the frame
// counts as complete only when the last one is filled.
void MultiplePartImageBuf::SetPart(const void *source, uint32_t part) {
    parts_[part]->CopyIn(source);
    complete_ = true;
    for (const auto &p : parts_) complete_ = complete_ && p->IsFilled();
}

// The stride is the size of part 0, which holds for the rest because Init gives all parts the same
// size. At least one part must exist.
void MultiplePartImageBuf::SetAll(const void *source) {
    const uint64_t size = parts_[0]->Size();
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i]->CopyIn(static_cast<const uint8_t *>(source) + i * size);
    complete_ = true;
}

// Meant for data written directly through PartData, as the accumulators do, where no CopyIn takes
// place for the parts.
void MultiplePartImageBuf::MarkAllFilled() {
    complete_ = true;
    for (auto &p : parts_) p->MarkFilled();
}

void MultiplePartImageBuf::ClearAll() {
    complete_ = false;
    for (auto &p : parts_) p->Clear();
}

// ---- ImageGroup ------------------------------------------------------------------------

bool ImageGroup::Init(const PixelTypeInfo &type, uint32_t frameCount, uint64_t pixelCount, uint32_t partCount,
                      bool withSecond) {
    type_.reset(copyType(type));
    pixelCount_ = pixelCount;
    hasSecond_ = withSecond;
    const uint64_t partBytes = ImageBytes();
    auto initList = [&](List &list) {
        list.resize(frameCount);
        for (auto &f : list) {
            if (!f) f.reset(new MultiplePartImageBuf);
            if (!f->Init(partBytes, partCount, true, true)) return false;
        }
        return true;
    };
    bool ok = initList(primary_);
    if (ok && withSecond) ok = initList(second_);
    if (ok && !withSecond) second_.clear();
    if (!ok) Release();
    return ok;
}

void ImageGroup::Release() {
    hasSecond_ = false;
    primary_.clear();
    second_.clear();
    type_.reset();
}

// The source holds the parts end to end, one image each. The frame index is used unchecked.
void ImageGroup::SetFrame(uint32_t frame, const void *source, bool second) {
    MultiplePartImageBuf &f = *(*Chosen(second))[frame];
    const uint64_t bytes = ImageBytes();
    for (uint32_t i = 0; i < f.PartCount(); ++i) f.SetPart(static_cast<const uint8_t *>(source) + i * bytes, i);
}

// The loop runs over the parts of the source, so the target frame must have at least as many.
void ImageGroup::SetFrameFromParts(uint32_t frame, const MultiplePartImageBuf &parts, bool second) {
    MultiplePartImageBuf &f = *(*Chosen(second))[frame];
    for (uint32_t i = 0; i < parts.PartCount(); ++i) f.SetPart(parts.PartData(i), i);
}

void ImageGroup::ClearFrame(uint32_t frame, bool primary, bool second) {
    if (primary) primary_[frame]->ClearAll();
    if (second && hasSecond_) second_[frame]->ClearAll();
}

void ImageGroup::ClearFrames(bool primary, bool second) {
    if (primary)
        for (auto &f : primary_) f->ClearAll();
    if (second && hasSecond_)
        for (auto &f : second_) f->ClearAll();
}

// Adds up both lists if both are requested. Asking for the second alone gives 0 when there is
// none, whereas IsFilled falls back to the primary list in that case.
uint32_t ImageGroup::CountComplete(bool primary, bool second) const {
    uint32_t n = 0;
    if (primary)
        for (const auto &f : primary_) n += f->IsComplete() ? 1 : 0;
    if (second && hasSecond_)
        for (const auto &f : second_) n += f->IsComplete() ? 1 : 0;
    return n;
}

uint32_t ImageGroup::FrameCount(bool primary, bool second) const {
    uint32_t n = primary ? static_cast<uint32_t>(primary_.size()) : 0;
    if (second && hasSecond_) n += static_cast<uint32_t>(second_.size());
    return n;
}

// With all set, each chosen list must be complete; otherwise one complete frame per list is
// enough. One complete primary frame and no complete second frame therefore fail even without all.
// An empty list passes with all set and fails without it, and choosing no list gives true.
bool ImageGroup::IsFilled(bool all, bool primary, bool second) const {
    std::vector<const List *> lists;
    if (primary || (second && !hasSecond_)) lists.push_back(&primary_);
    if (second && hasSecond_) lists.push_back(&second_);
    for (const List *list : lists) {
        uint32_t complete = 0;
        for (const auto &f : *list) complete += f->IsComplete() ? 1 : 0;
        if (all ? complete != list->size() : complete == 0) return false;
    }
    return true;
}

// Requires the frame in each chosen list, with the same fallback to the primary list as IsFilled.
// An index beyond the end counts as incomplete.
bool ImageGroup::IsFrameComplete(uint32_t frame, bool primary, bool second) const {
    std::vector<const List *> lists;
    if (primary || (second && !hasSecond_)) lists.push_back(&primary_);
    if (second && hasSecond_) lists.push_back(&second_);
    for (const List *list : lists)
        if (frame >= list->size() || !(*list)[frame]->IsComplete()) return false;
    return true;
}

uint8_t *ImageGroup::FramePartData(uint32_t frame, uint32_t part, bool second) const {
    MultiplePartImageBuf *f = FrameBuffer(frame, second);
    return f && part < f->PartCount() ? f->PartData(part) : nullptr;
}

// Returns null for a missing second list or an index out of range, without falling back to the
// primary list. The pointer still belongs to the group and ends with Release or a new Init.
MultiplePartImageBuf *ImageGroup::FrameBuffer(uint32_t frame, bool second) const {
    if (second && !hasSecond_) return nullptr;
    const List &list = second ? second_ : primary_;
    return frame < list.size() ? list[frame].get() : nullptr;
}

int32_t ImageGroup::ProcessAndAverage(void *output, FrameProcessor &processor, uint32_t part,
                                      const double *floorLevel, const void *floorImage, bool second) {
    // Only 16-bit unsigned pixels are processed; other types return before output is touched.
    if (type_->type != 0) return kPortableEntryMissing;
    ImageAccumulatorGroup sums;
    sums.Init(*type_, pixelCount_, 1, false);
    const std::size_t bytes = static_cast<std::size_t>(ImageBytes());
    std::unique_ptr<uint8_t[]> current(new uint8_t[bytes]), previous(new uint8_t[bytes]());
    bool first = true;
    for (const auto &f : *Chosen(second)) {
        if (!f->IsComplete()) continue;
        // The processor gets a copy, so the stored frame is not altered and can be averaged again
        // later. previous receives the stored frame and not the processed one, so each call
        // compares against unprocessed data. For the first complete frame previous is all zeros
        // and first is true.
        std::memcpy(current.get(), f->PartData(part), bytes);
        if (const int32_t r = processor.Process(current.get(), previous.get(), first)) return r;
        sums.AddContiguous(current.get(), false, false);
        std::memcpy(previous.get(), f->PartData(part), bytes);
        first = false;
    }
    // If no frame was complete, the count is 0 and output keeps its content apart from the floor
    // step. An error from the processor returns earlier, before output is written.
    sums.Average(output, 0, floorLevel, floorImage, false);
    return kPortableOk;
}

// Sums the requested part of the complete frames in a temporary accumulator and skips the others,
// so the divisor is the number of complete frames and not the frame count: 3 complete of 4 are
// divided by 3.
void ImageGroup::Average(void *output, uint32_t part, const double *floorLevel, const void *floorImage,
                         bool second) const {
    ImageAccumulatorGroup sums;
    sums.Init(*type_, pixelCount_, 1, false);
    for (const auto &f : *Chosen(second))
        if (f->IsComplete()) sums.AddContiguous(f->PartData(part), false, false);
    sums.Average(output, 0, floorLevel, floorImage, false);
}

int32_t ImageGroup::ProcessCorrectedAndAverage(void *output, const void *dark, double base, FrameProcessor &processor,
                                               uint32_t part, const double *floorLevel, const void *floorImage) {
    if (!hasSecond_) return ProcessAndAverage(output, processor, part, floorLevel, floorImage, false);
    ImageAccumulatorGroup sums;
    sums.Init(*type_, pixelCount_, 1, false);
    const std::size_t bytes = static_cast<std::size_t>(ImageBytes());
    std::unique_ptr<uint8_t[]> current(new uint8_t[bytes]), previous(new uint8_t[bytes]());
    bool first = true;
    for (std::size_t k = 0; k < primary_.size(); ++k) {
        // Without a dark image from the caller, the first complete second frame is used and then
        // kept for the rest of the loop. Primary frames before it are skipped: if second frame 2
        // is the first complete one, primary frames 0 and 1 do not enter the average.
        if (!dark && second_[k]->IsComplete()) dark = second_[k]->PartData(part);
        if (!dark || !primary_[k]->IsComplete()) continue;
        // output serves as working space for each corrected frame, so dark must not share memory
        // with it. The corrected but unprocessed frame in output then becomes previous for the
        // next call.
        SubtractDark(output, primary_[k]->PartData(part), *type_, pixelCount_, dark, base, 0);
        std::memcpy(current.get(), output, bytes);
        if (const int32_t r = processor.Process(current.get(), previous.get(), first)) return r;
        sums.AddContiguous(current.get(), false, false);
        std::memcpy(previous.get(), output, bytes);
        first = false;
    }
    sums.Average(output, 0, floorLevel, floorImage, false);
    return kPortableOk;
}

void ImageGroup::AverageCorrected(void *output, const void *dark, double base, uint32_t part,
                                  const double *floorLevel, const void *floorImage) const {
    if (!hasSecond_) {
        Average(output, part, floorLevel, floorImage, false);
        return;
    }
    std::unique_ptr<uint8_t[]> own;
    if (!dark) {
        // The buffer starts at zero because Average writes nothing when no second frame is
        // complete; the dark image is then zero instead of undefined.
        own.reset(new uint8_t[static_cast<std::size_t>(ImageBytes())]());
        Average(own.get(), part, nullptr, nullptr, true);
        dark = own.get();
    }
    const uint64_t bytes = ImageBytes();
    // Working block by block would overwrite dark or floor pixels that a later block still has to
    // read. With a shifted overlap the steps therefore run as whole-image passes. An image
    // starting exactly at output needs no such detour, since each pixel is read at the place where
    // it is written.
    if (overlapsShifted(output, dark, bytes) || overlapsShifted(output, floorImage, bytes)) {
        Average(output, part, nullptr, nullptr, false);
        SubtractDark(output, output, *type_, pixelCount_, dark, base, 0);
        RaiseAboveFloor(output, *type_, pixelCount_, floorLevel, floorImage);
        return;
    }
    ImageAccumulatorGroup sums;
    sums.Init(*type_, pixelCount_, 1, false);
    for (const auto &f : primary_)
        if (f->IsComplete()) sums.AddContiguous(f->PartData(part), false, false);
    // Passes the raw sums on, so that average, dark and floor are handled in one pass over the
    // output. A count of 0 skips the division there.
    averageCorrectedSums(*type_, output, sums.PartSums(0, false), pixelCount_, sums.Count(true, false), dark, base,
                         floorLevel, floorImage);
}

// ---- ImageGroupArray -------------------------------------------------------------------

bool ImageGroupArray::Init(const PixelTypeInfo &type, uint32_t groupCount, uint32_t framesPerGroup,
                           uint64_t pixelCount, uint32_t partCount, bool withSecond) {
    type_.reset(copyType(type));
    pixelCount_ = pixelCount;
    hasSecond_ = withSecond;
    groups_.resize(groupCount);
    for (auto &g : groups_) {
        if (!g) g.reset(new ImageGroup);
        if (!g->Init(*type_, framesPerGroup, pixelCount, partCount, withSecond)) {
            Release();
            return false;
        }
    }
    return true;
}

void ImageGroupArray::Release() {
    groups_.clear();
    type_.reset();
    hasSecond_ = false;
}

// The group index is used unchecked here and in the other calls that set or clear frames.
// FramePartData, FrameBuffer, GroupAt and IsFrameComplete test it and return null or false.
void ImageGroupArray::SetFrame(uint32_t g, uint32_t frame, const void *source, bool second) {
    groups_[g]->SetFrame(frame, source, second);
}

void ImageGroupArray::SetFrameFromParts(uint32_t g, uint32_t frame, const MultiplePartImageBuf &parts, bool second) {
    groups_[g]->SetFrameFromParts(frame, parts, second);
}

void ImageGroupArray::ClearFrame(uint32_t g, uint32_t frame, bool primary, bool second) {
    groups_[g]->ClearFrame(frame, primary, second);
}

void ImageGroupArray::ClearFrames(uint32_t g, bool primary, bool second) { groups_[g]->ClearFrames(primary, second); }

void ImageGroupArray::ClearAllGroups(bool primary, bool second) {
    for (auto &g : groups_) g->ClearFrames(primary, second);
}

uint32_t ImageGroupArray::CountComplete(bool primary, bool second) const {
    uint32_t n = 0;
    for (const auto &g : groups_) n += g->CountComplete(primary, second);
    return n;
}

uint32_t ImageGroupArray::FrameCount(bool primary, bool second) const {
    uint32_t n = 0;
    for (const auto &g : groups_) n += g->FrameCount(primary, second);
    return n;
}

uint8_t *ImageGroupArray::FramePartData(uint32_t g, uint32_t frame, uint32_t part, bool second) const {
    return g < groups_.size() ? groups_[g]->FramePartData(frame, part, second) : nullptr;
}

MultiplePartImageBuf *ImageGroupArray::FrameBuffer(uint32_t g, uint32_t frame, bool second) const {
    return g < groups_.size() ? groups_[g]->FrameBuffer(frame, second) : nullptr;
}

ImageGroup *ImageGroupArray::GroupAt(uint32_t g) const { return g < groups_.size() ? groups_[g].get() : nullptr; }

// Each group has to pass on its own: without all, one complete frame in every group is needed, not
// one in the whole array.
bool ImageGroupArray::IsFilled(bool all, bool primary, bool second) const {
    for (const auto &g : groups_)
        if (!g->IsFilled(all, primary, second)) return false;
    return true;
}

bool ImageGroupArray::IsFrameComplete(uint32_t g, uint32_t frame, bool primary, bool second) const {
    return g < groups_.size() && groups_[g]->IsFrameComplete(frame, primary, second);
}

// Writes one image per group, end to end. Each average is raised above the image of the group
// before it, so the order of the groups affects the result.
void ImageGroupArray::AverageGroups(void *output, uint32_t part, const double *floorLevel, bool second) const {
    chainGroups(groups_, type_->bytesPerPixel * pixelCount_, output, [&](const ImageGroup &g, void *out, void *floor) {
        g.Average(out, part, floorLevel, floor, second);
    });
}

// A dark image passed in is shared by all groups; with null, each group averages its own second
// frames instead.
void ImageGroupArray::AverageCorrectedGroups(void *output, const void *dark, double base, uint32_t part,
                                             const double *floorLevel) const {
    chainGroups(groups_, type_->bytesPerPixel * pixelCount_, output, [&](const ImageGroup &g, void *out, void *floor) {
        g.AverageCorrected(out, dark, base, part, floorLevel, floor);
    });
}

// ---- ImageAccumulatorGroup -------------------------------------------------------------

bool ImageAccumulatorGroup::Init(const PixelTypeInfo &type, uint64_t pixelCount, uint32_t partCount,
                                 bool withSecond) {
    Release();
    type_.reset(copyType(type));
    pixelCount_ = pixelCount;
    partSumBytes_ = static_cast<uint64_t>(SumElementBytes(type.type)) * pixelCount;
    hasSecond_ = withSecond;
    primary_.reset(new MultiplePartImageBuf);
    bool ok = primary_->Init(partSumBytes_, partCount, true, true);
    if (ok && withSecond) {
        second_.reset(new MultiplePartImageBuf);
        ok = second_->Init(partSumBytes_, partCount, true, true);
    }
    if (!ok) Release();
    return ok;
}

void ImageAccumulatorGroup::Release() {
    primary_.reset();
    second_.reset();
    type_.reset();
    primaryCount_ = secondCount_ = 0;
    hasSecond_ = false;
}

void ImageAccumulatorGroup::AddContiguous(const void *source, bool clearFirst, bool second) {
    MultiplePartImageBuf &sums = *Chosen(second);
    if (clearFirst) sums.ClearAll();
    // The stride through the source is in pixel bytes, although the parts being added to are in
    // sum bytes.
    const uint64_t bytes = static_cast<uint64_t>(type_->bytesPerPixel) * pixelCount_;
    for (uint32_t i = 0; i < sums.PartCount(); ++i) AddPart(static_cast<const uint8_t *>(source) + i * bytes, i, second);
    sums.MarkAllFilled();
    // Counts once per frame and not per part, since each part has received one image. Without a
    // second set the frame goes to the primary count.
    ++(second && hasSecond_ ? secondCount_ : primaryCount_);
}

// The loop follows the parts of the sums, so frame must have at least as many.
void ImageAccumulatorGroup::AddParts(const MultiplePartImageBuf &frame, bool clearFirst, bool second) {
    MultiplePartImageBuf &sums = *Chosen(second);
    if (clearFirst) sums.ClearAll();
    for (uint32_t i = 0; i < sums.PartCount(); ++i) AddPart(frame.PartData(i), i, second);
    sums.MarkAllFilled();
    ++(second && hasSecond_ ? secondCount_ : primaryCount_);
}

// Sums and count are reset together, because Average divides one by the other. Requesting the
// second set where there is none does nothing.
void ImageAccumulatorGroup::Clear(bool primary, bool second) {
    if (primary) {
        primary_->ClearAll();
        primaryCount_ = 0;
    }
    if (second && hasSecond_) {
        second_->ClearAll();
        secondCount_ = 0;
    }
}

uint32_t ImageAccumulatorGroup::Count(bool primary, bool second) const {
    return (primary ? primaryCount_ : 0) + (second && hasSecond_ ? secondCount_ : 0);
}

// Gives the raw sums in the sum type, not pixels; Count supplies the matching divisor. A missing
// set or a part out of range gives null.
uint8_t *ImageAccumulatorGroup::PartSums(uint32_t part, bool second) const {
    const MultiplePartImageBuf *sums = second ? second_.get() : primary_.get();
    return sums && part < sums->PartCount() ? sums->PartData(part) : nullptr;
}

void ImageAccumulatorGroup::Average(void *output, uint32_t part, const double *floorLevel, const void *floorImage,
                                    bool second) const {
    const uint32_t n = second && hasSecond_ ? secondCount_ : primaryCount_;
    // With nothing added the output keeps its content, and only the floor step below acts on it.
    // Callers that need a defined image must fill it beforehand, as AverageCorrected does with its
    // own dark buffer.
    if (n) averageSums(type_->type, output, Chosen(second)->PartData(part), pixelCount_, n);
    RaiseAboveFloor(output, *type_, pixelCount_, floorLevel, floorImage);
}

// Same steps as ImageGroup::AverageCorrected, but the sums already exist and no frames are read.
// Without a second set there is nothing to subtract, so dark and base are ignored.
void ImageAccumulatorGroup::AverageCorrected(void *output, const void *dark, double base, uint32_t part,
                                             const double *floorLevel, const void *floorImage) const {
    if (!hasSecond_) {
        Average(output, part, floorLevel, floorImage, false);
        return;
    }
    std::unique_ptr<uint8_t[]> own;
    if (!dark) {
        // Sized for sums, which is at least as large as an image of pixels. The zeros remain if
        // the second set is still empty, so nothing is then subtracted.
        own.reset(new uint8_t[static_cast<std::size_t>(partSumBytes_)]());
        Average(own.get(), part, nullptr, nullptr, true);
        dark = own.get();
    }
    const uint64_t bytes = static_cast<uint64_t>(type_->bytesPerPixel) * pixelCount_;
    // With a shifted overlap, whole-image passes keep dark and floor pixels from being overwritten
    // before they are read.
    if (overlapsShifted(output, dark, bytes) || overlapsShifted(output, floorImage, bytes)) {
        Average(output, part, nullptr, nullptr, false);
        SubtractDark(output, output, *type_, pixelCount_, dark, base, 0);
        RaiseAboveFloor(output, *type_, pixelCount_, floorLevel, floorImage);
        return;
    }
    averageCorrectedSums(*type_, output, primary_->PartData(part), pixelCount_, primaryCount_, dark, base, floorLevel,
                         floorImage);
}

void ImageAccumulatorGroup::AddPart(const void *image, uint32_t part, bool second) {
    addImage(type_->type, Chosen(second)->PartData(part), image, pixelCount_);
}

// ---- ImageAccumulatorGroupArray --------------------------------------------------------

bool ImageAccumulatorGroupArray::Init(const PixelTypeInfo &type, uint32_t groupCount, uint64_t pixelCount,
                                      uint32_t partCount, bool withSecond) {
    type_.reset(copyType(type));
    pixelCount_ = pixelCount;
    hasSecond_ = withSecond;
    groups_.resize(groupCount);
    for (auto &g : groups_) {
        if (!g) g.reset(new ImageAccumulatorGroup);
        if (!g->Init(*type_, pixelCount, partCount, withSecond)) {
            Release();
            return false;
        }
    }
    return true;
}

void ImageAccumulatorGroupArray::Release() {
    groups_.clear();
    type_.reset();
    hasSecond_ = false;
}

// As in ImageGroupArray, the group index is unchecked when adding or clearing, while PartSums and
// GroupAt return null beyond the end.
void ImageAccumulatorGroupArray::AddContiguous(uint32_t g, const void *source, bool clearFirst, bool second) {
    groups_[g]->AddContiguous(source, clearFirst, second);
}

void ImageAccumulatorGroupArray::AddParts(uint32_t g, const MultiplePartImageBuf &frame, bool clearFirst,
                                          bool second) {
    groups_[g]->AddParts(frame, clearFirst, second);
}

void ImageAccumulatorGroupArray::Clear(uint32_t g, bool primary, bool second) { groups_[g]->Clear(primary, second); }

void ImageAccumulatorGroupArray::ClearAll(bool primary, bool second) {
    for (auto &g : groups_) g->Clear(primary, second);
}

// Totals the frames over all groups, so it is not a divisor for one group; GroupAt(g)->Count gives
// that.
uint32_t ImageAccumulatorGroupArray::Count(bool primary, bool second) const {
    uint32_t n = 0;
    for (const auto &g : groups_) n += g->Count(primary, second);
    return n;
}

uint8_t *ImageAccumulatorGroupArray::PartSums(uint32_t g, uint32_t part, bool second) const {
    return g < groups_.size() ? groups_[g]->PartSums(part, second) : nullptr;
}

ImageAccumulatorGroup *ImageAccumulatorGroupArray::GroupAt(uint32_t g) const {
    return g < groups_.size() ? groups_[g].get() : nullptr;
}

// The groups are averaged in ascending order, each with the finished image of the one before as
// its floor. A group without frames keeps what output held there before the floor step.
void ImageAccumulatorGroupArray::AverageGroups(void *output, uint32_t part, const double *floorLevel,
                                               bool second) const {
    chainGroups(groups_, type_->bytesPerPixel * pixelCount_, output,
                [&](const ImageAccumulatorGroup &g, void *out, void *floor) {
                    g.Average(out, part, floorLevel, floor, second);
                });
}

// With a null dark image each group derives one from its own second sums. The floor image lies
// directly before the output of the group and only touches it, so the single-pass route remains
// open.
void ImageAccumulatorGroupArray::AverageCorrectedGroups(void *output, const void *dark, double base, uint32_t part,
                                                        const double *floorLevel) const {
    chainGroups(groups_, type_->bytesPerPixel * pixelCount_, output,
                [&](const ImageAccumulatorGroup &g, void *out, void *floor) {
                    g.AverageCorrected(out, dark, base, part, floorLevel, floor);
                });
}

}  // namespace fpd::portable
