#pragma once
// Applying a template: one interface over the template kinds. An applier loads one template
// per level of the detector and then corrects frames of any level in place.
#include <cstdint>

#include "portable/Geometry.h"
#include "portable/ParamSetting.h"
#include "portable/Records.h"

namespace morvane {
class LanePool;
}

namespace fpd::portable {

// What Load needs, borrowed for the call.
struct TemplateLoadContext {
    int32_t kind = 0;  // 1 offset, 2 gain, 16 factory gain, 4 defect, 64 factory defect
    const FpdParams *fpdParams = nullptr;
    const ImageSizeMode *sizeMode = nullptr;
    const ParamSetting *paramSetting = nullptr;
    const InnerCacheParams *cache = nullptr;
    uint32_t extra = 0;
};

struct ApplyRequest {
    uint32_t slot = 0;  // level slot of the frame
    uint8_t spare = 0;
    uint8_t preClipSelector = 0;
    uint8_t clipFlag = 0;
    PortableImageResult *result = nullptr;
    const PortableImageInfo *info = nullptr;
    // The owner's lanes, which its other stages run on as well; null: the applier's own.
    morvane::LanePool *pool = nullptr;
};

class TemplateApplying {
public:
    TemplateApplying() = default;
    TemplateApplying(const TemplateApplying &) = delete;
    TemplateApplying &operator=(const TemplateApplying &) = delete;
    virtual ~TemplateApplying() = default;
    // 0 loaded, 2 already loaded, 10 a template cannot be opened or read, 11 a template does
    // not fit the detector or the image.
    virtual int32_t Load(const TemplateLoadContext &context) = 0;
    virtual void Release() = 0;
    // 0 corrected, 10 not loaded or no data for the slot (the frame is then unchanged).
    virtual int32_t Apply(void *pixels, const ApplyRequest &request) = 0;
};

// True when a context carries everything Load reads.
inline bool ContextComplete(const TemplateLoadContext &c) {
    return c.fpdParams && c.sizeMode && c.paramSetting && c.cache;
}

}  // namespace fpd::portable
