#include "TemplateFit.h"

#include <cmath>

namespace fpd::portable::detail {

int64_t TruncToI64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

bool FitFrames(const DataFileWithHeaderBySdkTemplate &file, const FpdParams &fpd, const ImageSizeMode &mode,
               bool wholeAllowed, FrameFit &fit) {
    const uint32_t w = file.GetWord(3), h = file.GetWord(4);
    const uint32_t width = mode.GetWidth(), height = mode.GetHeight();
    fit = FrameFit();
    if (wholeAllowed && file.GetWord(1) == static_cast<uint16_t>(fpd.ints[FpdParams::kProductNo]) && w == width &&
        h == height)
        return true;
    if (mode.GetMode() != ImageSizeMode::kRegion || w != mode.GetBinnedWidth() || h != mode.GetBinnedHeight())
        return false;
    const uint64_t left = mode.GetRoiOutputLeft(), top = mode.GetRoiOutputTop();
    // The region must lie inside the template, or the copy would read past its frames.
    if (width == 0 || left + width > w || top + height > h) return false;
    fit.rowLength = width;
    fit.sourceOffset = left + uint64_t(w) * top;
    fit.sourceRowStride = w;
    fit.sourceFrameStride = uint64_t(w) * h;
    return true;
}

bool BlockHolds(const DataFileWithHeaderBySdkTemplate &file, uint64_t frames, uint32_t bytesPerPixel) {
    const uint64_t need = frames * file.GetWord(3) * file.GetWord(4) * bytesPerPixel;
    return file.GetBlockData(0) != nullptr && file.GetBlockLength(0) >= need;
}

}  // namespace fpd::portable::detail
