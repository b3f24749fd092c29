#pragma once
// The algorithm library of the portable engine: a loaded module and its bound entries.
#include <cstdint>
#include <string>

#include "morvane/Support.h"
#include "morvane/ZelvantApi.h"

namespace fpd::portable {

using morvane::FpdParams;
class ImageSizeMode;
class ImageRectArea;

class DllOperation {
public:
    DllOperation() = default;
    DllOperation(const DllOperation &) = delete;
    DllOperation &operator=(const DllOperation &) = delete;
    virtual ~DllOperation() { Unload(); }
    // Replaces the handle without freeing an earlier one: callers Unload first.
    virtual bool Load(const std::string &path);
    virtual void Unload();
    virtual void *GetEntry(const char *name) const;

private:
    void *handle_ = nullptr;
};

class PhysicalLibrary {
public:
    PhysicalLibrary() = default;
    virtual ~PhysicalLibrary() { Unload(); }
    // directory with its trailing separator; the file is its "Zelvant.so".
    virtual bool Load(const std::string &directory);
    virtual void Unload();
    // 51 when the entry is not bound, else the entry's result.
    // Six flood frames, the two lag frames, the map out, the work folder, two dimensions.
    virtual int32_t LagMapGeneration(const uint16_t *f1, const uint16_t *f2, const uint16_t *f3, const uint16_t *f4,
                                     const uint16_t *f5, const uint16_t *f6, const uint16_t *lag0,
                                     const uint16_t *lag1, float *lagMap, const char *workDir, int32_t dim1,
                                     int32_t dim2);
    // Hands the previous frame only when the low byte of first is 0; the dimensions go in
    // the order (f, e).
    virtual int32_t LagCorr(uint16_t *frame, const uint16_t *previous, const float *lagMaps, int32_t first, int32_t e,
                            int32_t f);
    virtual int32_t GenerateClassicGainByFactoryGain(uint16_t *gain, uint16_t *target, const uint16_t *factory,
                                                     const uint16_t *factoryTargets, const uint16_t *light,
                                                     const uint16_t *dark, const FpdParams &fpd,
                                                     const ImageSizeMode &mode, double pedestal,
                                                     const ImageRectArea *rect);
    // Fills the 609-byte parameter block (other bytes as given).
    virtual void FillFactoryGainParams(uint8_t *block, const FpdParams &fpd, const ImageSizeMode &mode,
                                       double pedestal, const ImageRectArea *rect) const;

private:
    DllOperation dll_;
    morvane::zelvant::LagMapGenerationFn lagMap_ = nullptr;
    morvane::zelvant::LagCorrFn lagCorr_ = nullptr;
    morvane::zelvant::FactoryGainFn factoryGain_ = nullptr;
    void *findDefect_ = nullptr;
    void *offsetDefectMap_ = nullptr;
};

}  // namespace fpd::portable
