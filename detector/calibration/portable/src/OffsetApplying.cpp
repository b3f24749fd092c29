#include "portable/OffsetApplying.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "TemplateFit.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {
namespace {

// Integer pixels: the sum is taken in a wider signed type, so the loop has no branches.
template <class T, class Wide>
void subtractInteger(T *dst, const T *src, const T *dark, uint64_t n, Wide pedestal, Wide limit) {
    for (uint64_t i = 0; i < n; ++i) {
        const Wide v = pedestal + Wide(src[i]) - Wide(dark[i]);
        dst[i] = static_cast<T>(std::min(std::max(v, Wide(0)), limit));
    }
}

template <class T>
void subtractFloat(T *dst, const T *src, const T *dark, uint64_t n, T pedestal) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = src[i] - dark[i] + pedestal;
}

}  // namespace

void SubtractDark(void *destination, const void *source, const PixelTypeInfo &type, uint64_t pixelCount,
                  const void *dark, double pedestal, double clamp) {
    if (!destination || !source || !dark || pixelCount == 0) return;
    if (type.type == 8 || type.type == 9) {
        const double p = std::min(pedestal, 0.0);
        if (type.type == 8)
            subtractFloat(static_cast<float *>(destination), static_cast<const float *>(source),
                          static_cast<const float *>(dark), pixelCount, static_cast<float>(p));
        else
            subtractFloat(static_cast<double *>(destination), static_cast<const double *>(source),
                          static_cast<const double *>(dark), pixelCount, p);
        return;
    }
    if (type.type != 0 && type.type != 4) return;
    const double m = clamp > 0 && clamp < type.maxValue ? clamp : type.maxValue;
    const int64_t limit = detail::TruncToI64(m);
    // A negative pedestal cannot be held by an unsigned pixel: it counts as 0.
    const int64_t p = std::min(std::max<int64_t>(detail::TruncToI64(pedestal), 0), limit);
    if (type.type == 0)
        subtractInteger(static_cast<uint16_t *>(destination), static_cast<const uint16_t *>(source),
                        static_cast<const uint16_t *>(dark), pixelCount, int32_t(p), int32_t(limit));
    else
        subtractInteger(static_cast<uint32_t *>(destination), static_cast<const uint32_t *>(source),
                        static_cast<const uint32_t *>(dark), pixelCount, p, limit);
}

bool DoOffsetData::SetData(const PixelTypeInfo &type, uint64_t pixelCount, const void *source) {
    if (data_ && type_->type == type.type && type_->bitDepth == type.bitDepth && pixelCount_ == pixelCount)
        return true;
    Release();
    if (type.type != 0 && type.type != 4) return true;
    const uint64_t bytes = pixelCount * type.bytesPerPixel;
    data_.reset(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
    if (!data_) return false;
    type_ = std::make_unique<PixelTypeInfo>(type.type, type.bitDepth);
    pixelCount_ = pixelCount;
    if (source && bytes) std::memcpy(data_.get(), source, bytes);
    return true;
}

void DoOffsetData::Release() {
    data_.reset();
    type_.reset();
    pixelCount_ = 0;
}

void DoOffsetData::ApplyInPlace(void *pixels, double pedestal, double clamp) const {
    ApplyFrom(pixels, pixels, pedestal, clamp);
}

void DoOffsetData::ApplyFrom(void *destination, const void *source, double pedestal, double clamp) const {
    if (data_) SubtractDark(destination, source, *type_, pixelCount_, data_.get(), pedestal, clamp);
}

int32_t TemplateApplyingOfOffset::Load(const TemplateLoadContext &c) {
    if (pedestal_) return kPortableBadState;
    if (!ContextComplete(c)) return kPortableBadArgument;
    const ImageSizeMode &mode = *c.sizeMode;
    const uint64_t count = uint64_t(mode.GetWidth()) * mode.GetHeight();
    const PixelTypeInfo type(static_cast<uint32_t>(c.fpdParams->ints[FpdParams::kPixelType]),
                             c.fpdParams->ints[FpdParams::kBitDepth]);
    levels_.clear();
    levels_.resize(c.cache->levelCount);
    pedestal_ = std::make_unique<OffsetPedestal>();
    pedestal_->Read(*c.paramSetting);
    for (uint32_t i = 0; i < levels_.size(); ++i) {
        const uint8_t level = i < c.cache->levels.size() ? c.cache->levels[i] : 0;
        DataFileWithHeaderBySdkTemplate file;
        const int32_t opened =
            detail::OpenTemplate<TemplatePathOfOffset>(file, kFileOffset, c.kind, level, c);
        if (opened != kPortableOk) return opened;
        if (file.GetWord(1) != static_cast<uint16_t>(c.fpdParams->ints[FpdParams::kProductNo]) ||
            file.GetWord(3) != mode.GetWidth() || file.GetWord(4) != mode.GetHeight())
            return kPortableMismatch;
        // Only 16- and 32-bit pixels hold a template; a short block would be read past its end.
        if ((type.type != 0 && type.type != 4) || !detail::BlockHolds(file, 1, type.bytesPerPixel))
            return kPortableMismatch;
        if (!levels_[i].SetData(type, count, file.GetBlockData(0))) return kPortableNoMemory;
    }
    return kPortableOk;
}

void TemplateApplyingOfOffset::Release() {
    levels_.clear();
    levels_.shrink_to_fit();
    pedestal_.reset();
}

int32_t TemplateApplyingOfOffset::Apply(void *pixels, const ApplyRequest &request) {
    if (!pedestal_ || request.slot >= levels_.size() || !levels_[request.slot].HasData() || !pixels)
        return kPortableCannotRead;
    levels_[request.slot].ApplyInPlace(pixels, static_cast<double>(pedestal_->base), 0.0);
    return kPortableOk;
}

}  // namespace fpd::portable
