#pragma once
// The offset applier: subtracts the dark template of a frame's level and adds the pedestal,
// saturating at 0 and at the largest pixel value. SubtractDark also serves the generators,
// which subtract a dark frame instead of a template.
#include <cstdint>
#include <memory>
#include <vector>

#include "portable/Applying.h"

namespace fpd::portable {

// destination[i] = P' + source[i] - dark[i] for type codes 0 and 4, saturated to 0 ... M, where
// M is the clamp when it is above 0 and below the type's maximum, else the maximum, and P'
// the pedestal truncated and limited to 0 ... M. Type codes 8 and 9: source - dark +
// min(pedestal, 0) without saturation. Other types: nothing. Destination may be source.
void SubtractDark(void *destination, const void *source, const PixelTypeInfo &type, uint64_t pixelCount,
                  const void *dark, double pedestal, double clamp);

// The offset template of one level.
class DoOffsetData {
public:
    DoOffsetData() = default;
    DoOffsetData(DoOffsetData &&) = default;
    DoOffsetData &operator=(DoOffsetData &&) = default;
    virtual ~DoOffsetData() = default;
    // Copies pixelCount pixels of the type. Same type, depth and count as held: nothing
    // happens. Type codes other than 0 and 4 leave the object empty. False when the copy could
    // not be allocated (the object is then empty).
    virtual bool SetData(const PixelTypeInfo &type, uint64_t pixelCount, const void *source);
    virtual void Release();
    virtual void ApplyInPlace(void *pixels, double pedestal, double clamp) const;
    virtual void ApplyFrom(void *destination, const void *source, double pedestal, double clamp) const;
    virtual const void *GetData() const { return data_.get(); }
    bool HasData() const { return data_ != nullptr; }
    uint64_t GetPixelCount() const { return pixelCount_; }

private:
    std::unique_ptr<PixelTypeInfo> type_;
    uint64_t pixelCount_ = 0;
    std::unique_ptr<uint8_t[]> data_;
};

class TemplateApplyingOfOffset : public TemplateApplying {
public:
    ~TemplateApplyingOfOffset() override { Release(); }
    // 0, 2 already loaded, 1 no data file object, 10 unreadable, 11 product, size or pixel
    // type does not fit or the block is short, 5 no memory for a level.
    int32_t Load(const TemplateLoadContext &context) override;
    void Release() override;
    int32_t Apply(void *pixels, const ApplyRequest &request) override;
    const std::vector<DoOffsetData> &GetLevelArray() const { return levels_; }
    bool IsLoaded() const { return pedestal_ != nullptr; }

private:
    std::unique_ptr<OffsetPedestal> pedestal_;
    std::vector<DoOffsetData> levels_;
};

}  // namespace fpd::portable
