#include "portable/Library.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

#include "portable/Geometry.h"
#include "quillon/platform/Paths.h"

namespace fpd::portable {

bool DllOperation::Load(const std::string &path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void DllOperation::Unload() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

void *DllOperation::GetEntry(const char *name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

bool PhysicalLibrary::Load(const std::string &directory) {
    try {
        if (!dll_.Load(directory + quillon::platform::runtimeLibraryName("Zelvant.dll"))) return false;
        lagMap_ = reinterpret_cast<morvane::zelvant::LagMapGenerationFn>(dll_.GetEntry("LagMapGeneration"));
        lagCorr_ = reinterpret_cast<morvane::zelvant::LagCorrFn>(dll_.GetEntry("LagCorr"));
        factoryGain_ = reinterpret_cast<morvane::zelvant::FactoryGainFn>(
            dll_.GetEntry("TALVIK_ALGO_GenerateClassicGainByFactoryGain"));
        findDefect_ = dll_.GetEntry("FindDefectAPI");
        offsetDefectMap_ = dll_.GetEntry("TALVIK_ALGO_OffsetGenerateDefectMap");
        return true;
    } catch (...) {
        Unload();
        return false;
    }
}

void PhysicalLibrary::Unload() {
    lagMap_ = nullptr;
    lagCorr_ = nullptr;
    factoryGain_ = nullptr;
    findDefect_ = offsetDefectMap_ = nullptr;
    dll_.Unload();
}

int32_t PhysicalLibrary::LagMapGeneration(const uint16_t *f1, const uint16_t *f2, const uint16_t *f3,
                                          const uint16_t *f4, const uint16_t *f5, const uint16_t *f6,
                                          const uint16_t *lag0, const uint16_t *lag1, float *lagMap, const char *workDir,
                                          int32_t dim1, int32_t dim2) {
    if (!lagMap_) return kPortableEntryMissing;
    return lagMap_(f1, f2, f3, f4, f5, f6, lag0, lag1, lagMap, workDir, dim1, dim2);
}

int32_t PhysicalLibrary::LagCorr(uint16_t *frame, const uint16_t *previous, const float *lagMaps, int32_t first,
                                 int32_t e, int32_t f) {
    if (!lagCorr_) return kPortableEntryMissing;
    return lagCorr_((first & 0xFF) ? nullptr : previous, frame, lagMaps, first, f, e);
}

namespace {
void put32(uint8_t *block, uint32_t offset, int32_t v) { std::memcpy(block + offset, &v, 4); }
}  // namespace

void PhysicalLibrary::FillFactoryGainParams(uint8_t *block, const FpdParams &fpd, const ImageSizeMode &mode,
                                            double pedestal, const ImageRectArea *rect) const {
    // bytes 0-7: the WorkDir address (address word and the reserved word after it)
    const char *workDir = fpd.narrow[FpdParams::kWorkDir].c_str();
    std::memcpy(block, &workDir, sizeof workDir);
    static_assert(sizeof(workDir) == 8, "the address takes bytes 0 to 7");
    const uint32_t *s = mode.GetSizeParams()->slots;
    auto slot = [&](int i) { return static_cast<int32_t>(s[i]); };
    put32(block, 8, static_cast<int32_t>(mode.GetWidth()));
    put32(block, 12, static_cast<int32_t>(mode.GetHeight()));
    put32(block, 24, fpd.ints[FpdParams::kProductNo]);
    put32(block, 28, fpd.ints[FpdParams::kSubProductNo]);
    put32(block, 36, slot(SizeParams::kFullWidth));
    put32(block, 40, slot(SizeParams::kFullHeight));
    put32(block, 44, slot(SizeParams::kBinning));
    put32(block, 48, slot(SizeParams::kZoom));
    put32(block, 52, slot(SizeParams::kRoiColStart));
    put32(block, 56, slot(SizeParams::kRoiColEnd));
    put32(block, 60, slot(SizeParams::kRoiRowStart));
    put32(block, 64, slot(SizeParams::kRoiRowEnd));
    put32(block, 68, slot(SizeParams::kCombX));
    put32(block, 72, slot(SizeParams::kCombY));
    put32(block, 76, slot(SizeParams::kDummyLeft));
    put32(block, 80, slot(SizeParams::kDummyTop));
    put32(block, 84, slot(SizeParams::kDummyRight));
    put32(block, 88, slot(SizeParams::kDummyBottom));
    block[92] = fpd.ints[FpdParams::kDriveMode] != 0 ? 1 : 0;
    put32(block, 93, slot(SizeParams::kGateSize));
    const double t = std::trunc(pedestal);
    put32(block, 97, std::isfinite(t) && std::fabs(t) < 9.2e18 ? static_cast<int32_t>(static_cast<int64_t>(t)) : 0);
    if (rect) {
        put32(block, 101, static_cast<int32_t>(rect->left));
        put32(block, 105, static_cast<int32_t>(rect->top));
        put32(block, 109, static_cast<int32_t>(rect->right));
        put32(block, 113, static_cast<int32_t>(rect->bottom));
    } else {
        put32(block, 101, 0);
        put32(block, 105, 0);
        put32(block, 109, slot(SizeParams::kFullWidth) - 1);
        put32(block, 113, slot(SizeParams::kFullHeight) - 1);
    }
    put32(block, 117, slot(SizeParams::kGateEdge));
    put32(block, 121, slot(SizeParams::kAttr1018));
    put32(block, 125, slot(SizeParams::kAfeChSize));
    put32(block, 129, slot(SizeParams::kAttr1019));
    put32(block, 133, slot(SizeParams::kAttr1020));
    put32(block, 137, fpd.ints[FpdParams::kLineOrder]);
}

int32_t PhysicalLibrary::GenerateClassicGainByFactoryGain(uint16_t *gain, uint16_t *target, const uint16_t *factory,
                                                          const uint16_t *factoryTargets, const uint16_t *light,
                                                          const uint16_t *dark, const FpdParams &fpd,
                                                          const ImageSizeMode &mode, double pedestal,
                                                          const ImageRectArea *rect) {
    if (!factoryGain_) return kPortableEntryMissing;
    uint8_t block[morvane::zelvant::kFactoryGainBlockSize] = {};
    put32(block, 16, 1);
    FillFactoryGainParams(block, fpd, mode, pedestal, rect);
    const int32_t firstTarget = factoryTargets ? static_cast<int32_t>(factoryTargets[0]) : 0;
    return factoryGain_(block, gain, target, factory, firstTarget, light, dark);
}

}  // namespace fpd::portable
