#pragma once
// Shared by the appliers: a template's path for a level, its file, and how its frames fit
// the current image.
#include <cstdint>
#include <string>

#include "portable/Applying.h"
#include "portable/DataFile.h"
#include "portable/GainApplying.h"

namespace fpd::portable::detail {

// Truncates toward zero into the int64 range (NaN gives 0).
int64_t TruncToI64(double v);

// How template frames of width W and height H map onto the current image.
struct FrameFit {
    uint64_t rowLength = 0;  // 0: whole frames
    uint64_t sourceOffset = 0;
    uint64_t sourceRowStride = 0;
    uint64_t sourceFrameStride = 0;
};

// Whole frames when the product (if checked), width and height equal the image's; else, for a
// region image, the matching sub-rectangle of a binned full-frame template. False otherwise.
bool FitFrames(const DataFileWithHeaderBySdkTemplate &file, const FpdParams &fpd, const ImageSizeMode &mode,
               bool wholeAllowed, FrameFit &fit);

// Block 0 holds at least frames x W x H pixels of bytesPerPixel bytes.
bool BlockHolds(const DataFileWithHeaderBySdkTemplate &file, uint64_t frames, uint32_t bytesPerPixel);

// Composes the path of kind and level with the path rule P, creates a data file of
// fileKind and loads it. 1 when the file cannot be created, 10 when it cannot be read.
template <class P>
int32_t OpenTemplate(DataFileWithHeaderBySdkTemplate &file, uint32_t fileKind, int32_t kind, uint8_t level,
                     const TemplateLoadContext &c) {
    std::string path;
    morvane::TemplateDescriptor d(&path, kind, level, 0);
    P().Compose(d, *c.fpdParams, *c.sizeMode);
    file.Close();
    if (!file.Create(fileKind)) return kPortableFileFailed;
    return file.Load(path) ? kPortableOk : kPortableCannotRead;
}

// Takes a gain template's frames into a level: checks the pixel type and the block, then
// copies frames and targets. Returns kPortableOk, kPortableMismatch or kPortableNoMemory.
int32_t SetGainLevel(DoGainData &level, const DataFileWithHeaderBySdkTemplate &file, const PixelTypeInfo &type,
                     uint64_t count, uint32_t frames, const FrameFit &fit);

}  // namespace fpd::portable::detail
