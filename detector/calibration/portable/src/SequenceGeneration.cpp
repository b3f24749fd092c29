#include "portable/SequenceGeneration.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <vector>

#include "portable/DataFile.h"
#include "portable/DefectGeneration.h"
#include "portable/GainGeneration.h"
#include "portable/Library.h"
#include "portable/OffsetApplying.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {

// ---- DoLag2Data --------------------------------------------------------------------------

void DoLag2Data::Set(const PixelTypeInfo *type, PhysicalLibrary *library, const float *lagMaps, int32_t width,
                     int32_t height) {
    type_ = type;
    library_ = library;
    lagMaps_ = lagMaps;
    width_ = width;
    height_ = height;
}

int32_t DoLag2Data::Correct(void *frame, const void *previous, bool first) {
    if (!library_) return kPortableEntryMissing;
    return library_->LagCorr(static_cast<uint16_t *>(frame), static_cast<const uint16_t *>(previous), lagMaps_,
                             first ? 1 : 0, width_, height_);
}

// ---- The generator -------------------------------------------------------------------------

TemplateGenerationOfSequenceGainAndDefect::~TemplateGenerationOfSequenceGainAndDefect() { Release(); }

int32_t TemplateGenerationOfSequenceGainAndDefect::Prepare(const FpdParams &fpd, const ImageSizeMode &mode,
                                                           const ParamSetting &params,
                                                           const GenerationParams &request,
                                                           const InnerCacheParams &cache) {
    if (lastDefect_) return kPortableBadState;
    wantFirstBuffer_ = wantOffset_ = wantGain_ = wantDefect_ = true;
    wantSecondBuffer_ = false;
    if (const int32_t r = PrepareCommon(fpd, mode, params, request, cache)) return r;
    const int64_t groups = request.group_count_of_data, tail = request.group_count_of_data_tail;
    // A negative tail would put the first gain group past the series.
    if (tail < 0 || groups < tail + 1 || request.image_count_of_group < 2) return kPortableBadArgument;
    lastDefect_.reset(new LastDefectSetting);
    lastDefect_->Read(params);
    flags_.assign(static_cast<std::size_t>(Groups()) * Count(), 0);
    const int32_t last = lastDefect_->value;
    shared_ = last >= 0 && static_cast<uint32_t>(last) <= Tail() ? static_cast<uint32_t>(last) : Tail();
    defects_.reset(new ImageGroupArray);
    defects_->Init(*pixelType_, Groups() - Tail(), Half(), cache.pixelCount, cache.levelCount, true);
    gainSums_.reset(new ImageAccumulatorGroupArray);
    gainSums_->Init(*pixelType_, Tail() + 1, cache.pixelCount, cache.levelCount, true);
    if (request.enable_lag2) {
        const uint64_t bytes = static_cast<uint64_t>(pixelType_->bytesPerPixel) * mode.GetPixelCount();
        for (int k = 0; k < 2; ++k) {
            lagReceived_[k] = false;
            lagFrames_[k].reset(new MultiplePartImageBuf);
            lagFrames_[k]->Init(bytes, cache.levelCount, true, true);
        }
    }
    return kPortableOk;
}

void TemplateGenerationOfSequenceGainAndDefect::Release() {
    lastDefect_.reset();
    defects_.reset();
    gainSums_.reset();
    for (int k = 0; k < 2; ++k) {
        lagFrames_[k].reset();
        lagReceived_[k] = false;
    }
    flags_.clear();
    ReleaseCommon();
}

int32_t TemplateGenerationOfSequenceGainAndDefect::PushImage(void *pixels, uint32_t byteLength,
                                                             PortableImageResult *result,
                                                             const PortableImageInfo &info, const ImageSlot *slot) {
    if (!lastDefect_) return kPortableBadState;
    if (info.kind == 2 && info.frameValue < 2 && request_->enable_lag2 && lagFrames_[0]) {
        const uint32_t s = slot ? slot->slot : 0;
        if (s >= cache_->levelCount) return kPortableBadArgument;
        lagReceived_[info.frameValue] = true;
        lagFrames_[info.frameValue]->SetPart(pixels, s);
        return kPortableOk;
    }
    return TemplateGeneration::PushImage(pixels, byteLength, result, info, slot);
}

int32_t TemplateGenerationOfSequenceGainAndDefect::SelectLastImage(uint32_t group, uint32_t image) {
    if (!lastDefect_) return kPortableBadState;
    if (group >= Groups() || image >= Count()) return kPortableBadArgument;
    const bool dark = image >= Half();
    const uint32_t f = dark ? image - Half() : image;
    // The last image of an odd count has no place in a group kept frame by frame.
    const bool stored = group < FirstGain() || group - FirstGain() == shared_;
    if (stored && f >= Half()) return kPortableBadArgument;
    if (group < FirstGain()) {
        defects_->SetFrameFromParts(group, f, *firstBuffer_, dark);
    } else {
        const uint32_t t = group - FirstGain();
        gainSums_->AddParts(t, *firstBuffer_, f == 0, dark);
        if (t == shared_) defects_->SetFrameFromParts(FirstGain(), f, *firstBuffer_, dark);
    }
    flags_[group * Count() + image] = 1;
    return kPortableOk;
}

int32_t TemplateGenerationOfSequenceGainAndDefect::UnselectImageGroup(uint32_t group, bool light, bool dark) {
    if (!lastDefect_) return kPortableBadState;
    if (group >= Groups()) return kPortableBadArgument;
    if (group < FirstGain()) {
        defects_->ClearFrames(group, light, dark);
    } else {
        const uint32_t t = group - FirstGain();
        gainSums_->Clear(t, light, dark);
        if (t == shared_) defects_->ClearFrames(FirstGain(), light, dark);
    }
    auto begin = flags_.begin() + group * Count();
    if (light) std::fill(begin, begin + Half(), 0u);
    if (dark) std::fill(begin + Half(), begin + Count(), 0u);
    return kPortableOk;
}

int32_t TemplateGenerationOfSequenceGainAndDefect::LoadExistImage(void *pixels, int32_t byteLength, int32_t entry,
                                                                  PortableImageResult *result) {
    if (!lastDefect_) return kPortableBadState;
    const uint64_t frameBytes =
        static_cast<uint64_t>(pixelType_->bytesPerPixel) * static_cast<uint32_t>(mode_->GetWidth() * mode_->GetHeight());
    if (pixels && (byteLength < 0 || frameBytes > static_cast<uint64_t>(byteLength))) return kPortableBadArgument;
    const uint64_t stored = static_cast<uint64_t>(Groups() - Tail()) * Half();
    if (entry < 0 || static_cast<uint64_t>(entry) >= Tail() + stored) return kPortableBadArgument;
    const uint64_t bytes = cache_->levelCount * frameBytes;
    if (bytes == 0) return kPortableNoMemory;
    MultiplePartImageBuf light, dark;
    light.Init(bytes, 1, true, true);
    dark.Init(bytes, 1, true, true);
    const uint32_t e = static_cast<uint32_t>(entry);
    if (const int32_t r = LoadDefectFrames(light.PartData(0), dark.PartData(0), bytes, e, Factory(), *fpd_, *mode_))
        return r;
    const uint8_t *l = light.PartData(0), *d = dark.PartData(0);
    if (e < stored) {
        const uint32_t g = e / Half(), f = e % Half();
        defects_->SetFrame(g, f, l, false);
        defects_->SetFrame(g, f, d, true);
        if (g == FirstGain()) {
            MarkPair(FirstGain() + shared_, f, 2);
            if (f == 0) gainSums_->Clear(shared_, true, true);
            gainSums_->AddContiguous(shared_, l, false, false);
            gainSums_->AddContiguous(shared_, d, false, true);
        } else {
            MarkPair(g, f, 2);
        }
    } else {
        const uint32_t r = static_cast<uint32_t>(e - stored);
        const uint32_t t = r < shared_ ? r : r + 1;
        gainSums_->Clear(t, true, true);
        for (uint32_t f = 0; f < Half(); ++f) {
            gainSums_->AddContiguous(t, l, false, false);
            gainSums_->AddContiguous(t, d, false, true);
            MarkPair(FirstGain() + t, f, 2);
        }
    }
    if (pixels) {
        std::memcpy(pixels, d, static_cast<std::size_t>(frameBytes));
        ApplyTemplates(pixels, result, nullptr, 0, nullptr, l);
    }
    return kPortableOk;
}

int32_t TemplateGenerationOfSequenceGainAndDefect::Generate(uint32_t kind) {
    if (!lastDefect_) return kPortableBadState;
    switch (kind) {
    case 2: return GenerateGain();
    case 4:
    case 64: return GenerateDefectFrames();
    case 0xFFFFFFFFu: {
        const int32_t r = GenerateGain();
        return r == kPortableOk ? GenerateDefectFrames() : r;
    }
    default: return kPortableBadArgument;
    }
}

int32_t TemplateGenerationOfSequenceGainAndDefect::GenerateGain() {
    if (std::find(flags_.begin(), flags_.end(), 0u) != flags_.end()) return kPortableIncomplete;
    if (request_->enable_lag2 && lagFrames_[0] && Count() >= 6 && GenerateLag2AndGain() == kPortableOk)
        return kPortableOk;
    SaveGainData source;
    source.SetAccumulatorArray(gainSums_.get());
    return BuildGainTemplates(*fpd_, source, *mode_, *params_, *cache_, *request_, *pixelType_,
                              offsetApplier_ ? &offsetApplier_->GetLevelArray() : nullptr);
}

int32_t TemplateGenerationOfSequenceGainAndDefect::WriteLag2Template(uint8_t level, const float *map) const {
    const uint32_t mask = static_cast<uint32_t>(fpd_->ints[FpdParams::kEnergyType]);
    DataFileWithHeaderBySdkTemplate file;
    if (!file.Create(kFileLag2)) return kPortableFileFailed;
    file.SetWordField(static_cast<uint16_t>(fpd_->ints[FpdParams::kProductNo]), 1);
    file.SetWordField(static_cast<uint16_t>(mode_->GetWidth()), 3);
    file.SetWordField(static_cast<uint16_t>(mode_->GetHeight()), 4);
    file.SetByteField(static_cast<uint8_t>(mode_->GetBinningMode()), 1);
    file.SetByteField(static_cast<uint8_t>(mode_->GetZoomMode()), 2);
    file.SetByteField(PgaOfLevel(*fpd_, level), 3);
    file.SetByteField(mask ? level : 0, 4);
    file.SetDwordField(static_cast<uint32_t>(fpd_->ints[FpdParams::kSequenceIntervalTime]), 1);
    file.SetDwordField(mask, 2);
    file.SetTextField(fpd_->narrow[FpdParams::kProductSerialNo], 1);
    const uint64_t bytes = static_cast<uint64_t>(mode_->GetWidth()) * mode_->GetHeight() * sizeof(float);
    uint8_t *block = nullptr;
    if (!file.ResizeBlock(bytes, &block, 0, true) || !block) return kPortableFileFailed;
    std::memcpy(block, map, static_cast<std::size_t>(bytes));
    std::string path;
    TemplateDescriptor descriptor(&path, 2, level, 0);
    descriptor.final = 1;
    TemplatePathOfLag2().Compose(descriptor, *fpd_, *mode_);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return file.SaveAs(path, true) ? kPortableOk : kPortableFileFailed;
}

int32_t TemplateGenerationOfSequenceGainAndDefect::GenerateLag2AndGain() {
    if (!cache_->library) return kPortableLibraryMissing;
    if (!lagFrames_[0] || !lagReceived_[0] || !lagReceived_[1]) return kPortableIncomplete;
    const uint32_t width = mode_->GetWidth(), height = mode_->GetHeight();
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const uint64_t elements = pixels * cache_->levelCount;
    if (elements * sizeof(float) > std::numeric_limits<uint32_t>::max()) return kPortableFileFailed;
    std::unique_ptr<float[]> maps(new (std::nothrow) float[static_cast<std::size_t>(elements)]);
    if (!maps) return kPortableFileFailed;
    const ImageGroup *lagGroup = defects_->GroupAt(defects_->GroupCount() - 1);
    const char *workDir = fpd_->narrow[FpdParams::kWorkDir].c_str();
    for (uint32_t i = 0; i < cache_->levelCount; ++i) {
        auto frame = [&](uint32_t position, bool second) {
            return reinterpret_cast<const uint16_t *>(lagGroup->FramePartData(position, i, second));
        };
        float *map = maps.get() + i * pixels;
        const int32_t r = cache_->library->LagMapGeneration(
            frame(0, false), frame(1, false), frame(2, false), frame(0, true), frame(1, true), frame(2, true),
            reinterpret_cast<const uint16_t *>(lagFrames_[0]->PartData(i)),
            reinterpret_cast<const uint16_t *>(lagFrames_[1]->PartData(i)), map, workDir,
            static_cast<int32_t>(height), static_cast<int32_t>(width));
        if (r != 0) return r < 0 ? kPortableFileFailed : r;
        if (const int32_t w = WriteLag2Template(cache_->levels[i], map)) return w;
    }
    DoLag2Data lag;
    lag.Set(pixelType_.get(), cache_->library.get(), maps.get(), static_cast<int32_t>(width),
            static_cast<int32_t>(height));
    SaveGainData source;
    source.SetImageGroup(defects_->GroupAt(FirstGain()), &lag);
    const int32_t r = BuildGainTemplates(*fpd_, source, *mode_, *params_, *cache_, *request_, *pixelType_,
                                         offsetApplier_ ? &offsetApplier_->GetLevelArray() : nullptr);
    lag.Clear();
    return r;
}

int32_t TemplateGenerationOfSequenceGainAndDefect::GenerateDefectFrames() {
    const uint32_t count = Count(), half = Half(), first = FirstGain();
    for (std::size_t k = 0; k < flags_.size(); ++k) {
        if (flags_[k] == 0) return kPortableIncomplete;
        if (flags_[k] == 2) continue;
        const uint32_t g = static_cast<uint32_t>(k / count), i = static_cast<uint32_t>(k % count);
        const uint32_t f = i >= half ? i - half : i;
        if (g < first || g == first + shared_) {
            const uint32_t stored = g < first ? g : first;
            if (const int32_t r = SaveDefectFrames(defects_->FrameBuffer(stored, f, false),
                                                   defects_->FrameBuffer(stored, f, true), stored * half + f,
                                                   Factory(), *fpd_, *mode_, *pixelType_))
                return r;
            flags_[k] = 2;
            continue;
        }
        const uint32_t t = g - first;
        MultiplePartImageBuf light, dark;
        light.Init(ImageBytes(), cache_->levelCount, false, true);
        dark.Init(ImageBytes(), cache_->levelCount, false, true);
        const ImageAccumulatorGroup *sums = gainSums_->GroupAt(t);
        for (uint32_t s = 0; s < cache_->levelCount; ++s) {
            sums->Average(light.PartData(s), s, nullptr, nullptr, false);
            sums->Average(dark.PartData(s), s, nullptr, nullptr, true);
        }
        const uint32_t entry = (first + 1) * half + t - (g > first + shared_ ? 1 : 0);
        if (const int32_t r = SaveDefectFrames(&light, &dark, entry, Factory(), *fpd_, *mode_, *pixelType_))
            return r;
        std::fill(flags_.begin() + g * count, flags_.begin() + (g + 1) * count, 2u);
    }
    DefectFindingSettings settings;
    ReadDefectFindingSettings(settings, *params_);
    return settings.findingVersion == 0 ? kPortableDefectLeftToCaller : kPortableBadState;
}

uint32_t TemplateGenerationOfSequenceGainAndDefect::GetValidFrameCount(uint32_t kind) const {
    if (!lastDefect_ || (kind != 2 && kind != 4)) return 0;
    return static_cast<uint32_t>(std::count_if(flags_.begin(), flags_.end(), [](uint32_t s) { return s != 0; }));
}

uint32_t TemplateGenerationOfSequenceGainAndDefect::GetTotalFrameCount(uint32_t kind) const {
    if (!lastDefect_ || (kind != 2 && kind != 4)) return 0;
    return static_cast<uint32_t>(flags_.size());
}

}  // namespace fpd::portable
