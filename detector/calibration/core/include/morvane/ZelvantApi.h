#pragma once
// Call shapes of the outside algorithm library Zelvant ("Zelvant.so"), C linkage. Images are
// 16-bit pixel buffers changed in place; every entry returns 0 on success. Entries the
// module binds but never calls are kept as plain addresses.
#include <cstdint>

namespace morvane::zelvant {

constexpr uint32_t kFactoryGainBlockSize = 609;

using GapLineCorrectFn = int32_t (*)(uint16_t *image, int32_t width, int32_t height, int32_t binning);
using InitSpliceGainFn = int32_t (*)(const char *workDir, int32_t product, void **context);
using DoSpliceGainFn = int32_t (*)(void *context, uint16_t *image, int32_t width, int32_t height, int32_t binning);
using UinitSpliceGainFn = int32_t (*)(void **context);
using GhostCorrectFn = int32_t (*)(uint16_t *image, uint16_t *second, int32_t width, int32_t height, int32_t clip);
// The last argument is the TFT's registration table: 72 bytes, the first 68 from its
// registration template.
using RegistrationFn = int32_t (*)(uint16_t *image, int32_t width, int32_t height, const uint8_t *registration);
using FusionFn = int32_t (*)(uint16_t *output, int32_t tftCount, const uint16_t *fusion, int32_t width,
                             int32_t height, int32_t value);
// Reference TFT image, the TFT's image, width, height, the 72-byte registration table out,
// the binning, the library folder.
using GetRegistrationMapFn = int32_t (*)(const uint16_t *reference, const uint16_t *image, int32_t width,
                                         int32_t height, uint8_t *map, int32_t binning, const char *folder);
using ContextReleaseFn = int32_t (*)(void **context);
// Six flood frames, the two lag frames, the lag map (one float per pixel), the work folder,
// the two image dimensions.
using LagMapGenerationFn = int32_t (*)(const uint16_t *f1, const uint16_t *f2, const uint16_t *f3,
                                       const uint16_t *f4, const uint16_t *f5, const uint16_t *f6,
                                       const uint16_t *lag0, const uint16_t *lag1, float *lagMap, const char *workDir,
                                       int32_t dim1, int32_t dim2);
// Previous frame (null for the first frame), frame, lag maps, first-frame flag, dimensions.
using LagCorrFn = int32_t (*)(const uint16_t *previous, uint16_t *frame, const float *lagMaps, int32_t first,
                              int32_t dim1, int32_t dim2);
// The 609-byte parameter block, output gain frame, output target, factory gain frame, factory
// target, light frame, dark frame.
using FactoryGainFn = int32_t (*)(const uint8_t *block, uint16_t *gain, uint16_t *target, const uint16_t *factory,
                                  int32_t factoryTarget, const uint16_t *light, const uint16_t *dark);

}  // namespace morvane::zelvant
