/*
 * Makes the offset template, the gain templates and the defect-frame files from one group of light
 * and dark exposures. Prepare sets up the group, SelectLastImage copies received frames into it or
 * LoadExistImage restores a saved pair, and Generate writes the results. The methods share flags_,
 * with the light frames in the first Half() entries and the dark ones after them: 0 is empty, 1 is
 * selected but not saved as a defect frame, 2 matches the defect-frame files. A non-null
 * lastDefect_ marks the object as prepared.
 */
#include "portable/ConciseGeneration.h"

#include <algorithm>
#include <cstring>

#include "portable/DefectGeneration.h"
#include "portable/GainApplying.h"
#include "portable/GainGeneration.h"

namespace fpd::portable {

void LastDefectSetting::Read(const ParamSetting &params) {
    // The result is ignored on purpose of the default: when the key is absent, value keeps what it
    // held before.
    params.GetInt(value, "Cfg_LastDefectInGainGroups", "gain", std::string());
}

TemplateGenerationOfConciseOffsetAndGainAndDefect::~TemplateGenerationOfConciseOffsetAndGainAndDefect() { Release(); }

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::Prepare(const FpdParams &fpd, const ImageSizeMode &mode,
                                                                   const ParamSetting &params,
                                                                   const GenerationParams &request,
                                                                   const InnerCacheParams &cache) {
    // A second Prepare needs a Release first, otherwise it would replace a group that may already
    // hold frames.
    if (lastDefect_) return kPortableBadState;
    wantFirstBuffer_ = wantSecondBuffer_ = wantGain_ = wantDefect_ = true;
    wantOffset_ = false;
    if (const int32_t r = PrepareCommon(fpd, mode, params, request, cache)) return r;
    if (request.image_count_of_group == 0 || request.group_count_of_data != 1) return kPortableBadArgument;
    // Gain type 4 accepts just one light and one dark frame, and needs factory gain data at level
    // 0 that was itself made from a single frame.
    if (request.gain_type == 4) {
        const DoGainData *factory = gainApplier_ ? gainApplier_->GetLevelData(0) : nullptr;
        if (request.image_count_of_group != 2 || !factory || factory->GetFrameCount() != 1)
            return kPortableBadArgument;
    }
    // Set only after the argument checks, because the other methods take a non-null lastDefect_ as
    // proof that group_ and flags_ can be used.
    lastDefect_.reset(new LastDefectSetting);
    lastDefect_->Read(params);
    flags_.assign(Count(), 0);
    group_.reset(new ImageGroup);
    group_->Init(*pixelType_, Half(), cache.pixelCount, cache.levelCount, true);
    return kPortableOk;
}

void TemplateGenerationOfConciseOffsetAndGainAndDefect::Release() {
    lastDefect_.reset();
    group_.reset();
    flags_.clear();
    ReleaseCommon();
}

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::SelectLastImage(uint32_t, uint32_t image) {
    if (!lastDefect_) return kPortableBadState;
    if (image >= Count()) return kPortableBadArgument;
    const bool dark = image >= Half();
    // Light frames come from the first buffer. Dark frames come from the second, except in image
    // series 5, where both kinds are taken from the first.
    const MultiplePartImageBuf &source =
        !dark || request_->image_series == 5 ? *firstBuffer_ : *secondBuffer_;
    // The group numbers light and dark frames separately. With Count() 4 and Half() 2, image 3 is
    // dark frame 1, while its flag stays at index 3.
    group_->SetFrameFromParts(dark ? image - Half() : image, source, dark);
    flags_[image] = 1;
    return kPortableOk;
}

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::UnselectImageGroup(uint32_t group, bool light, bool dark) {
    if (!lastDefect_) return kPortableBadState;
    if (group >= static_cast<uint32_t>(request_->group_count_of_data) || (!light && !dark))
        return kPortableBadArgument;
    group_->ClearFrames(light, dark);
    // Clears the flags of the same halves as the frames. With Count() 4 and Half() 2, light alone
    // clears 0 and 1, dark alone 2 and 3, and both together 0 to 3.
    std::fill(flags_.begin() + (light ? 0 : Half()), flags_.begin() + (dark ? Count() : Half()), 0u);
    return kPortableOk;
}

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::LoadExistImage(void *pixels, int32_t byteLength,
                                                                          int32_t entry,
                                                                          PortableImageResult *result) {
    if (!lastDefect_) return kPortableBadState;
    const uint64_t frameBytes = static_cast<uint64_t>(pixelType_->bytesPerPixel) * mode_->GetPixelCount();
    // The sign is tested before the cast, which would turn a negative length into a huge one. Null
    // pixels are allowed and restore the pair without returning an image.
    if (pixels && (byteLength < 0 || frameBytes > static_cast<uint64_t>(byteLength))) return kPortableBadArgument;
    if (entry < 0 || static_cast<uint32_t>(entry) >= Half()) return kPortableBadArgument;
    const uint32_t e = static_cast<uint32_t>(entry);
    const uint64_t bytes = cache_->levelCount * frameBytes;
    // The pair is read into temporaries sized for all levels, so a failed read leaves the group
    // and its flags as they were.
    MultiplePartImageBuf light, dark;
    if (!light.Init(bytes, 1, true, true) || !dark.Init(bytes, 1, true, true)) return kPortableNoMemory;
    if (const int32_t r = LoadDefectFrames(light.PartData(0), dark.PartData(0), bytes, e, Factory(), *fpd_, *mode_))
        return r;
    group_->SetFrame(e, light.PartData(0), false);
    group_->SetFrame(e, dark.PartData(0), true);
    // State 2 keeps GenerateDefectFrames from writing this pair back to the files it was just read
    // from.
    flags_[e] = 2;
    flags_[e + Half()] = 2;
    if (pixels) {
        // Only one frame's worth of the dark block is returned, although the block holds
        // levelCount frames; the light block goes to the correction alongside it.
        std::memcpy(pixels, dark.PartData(0), static_cast<std::size_t>(frameBytes));
        ApplyTemplates(pixels, result, nullptr, 0, nullptr, light.PartData(0));
    }
    return kPortableOk;
}

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::Generate(uint32_t kind) {
    if (!lastDefect_) return kPortableBadState;
    switch (kind) {
    case 1: return GenerateOffset();
    case 2: return GenerateGain();
    case 4: return GenerateDefectFrames();
    // Stops at the first failure. A full run ends with the code of GenerateDefectFrames, which is
    // never kPortableOk, so callers must expect kPortableDefectLeftToCaller (30) here and for kind
    // 4.
    case 0xFFFFFFFFu: {
        int32_t r = GenerateOffset();
        if (r == kPortableOk) r = GenerateGain();
        if (r == kPortableOk) r = GenerateDefectFrames();
        return r;
    }
    default: return kPortableBadArgument;
    }
}

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::GenerateOffset() {
    if (!group_->IsFilled(request_->must_whole_images_every_group, false, true)) return kPortableIncomplete;
    SaveOffsetData source;
    source.SetImageGroup(group_.get());
    return SaveOffsetTemplate(secondBuffer_.get(), source, *fpd_, *mode_, *cache_, *request_, *pixelType_);
}

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::GenerateGain() {
    const uint32_t valid = GetValidFrameCount(2), total = GetTotalFrameCount(2);
    // At least one frame is always required. With 3 of 4 frames present, the call is refused only
    // if the request demands whole groups.
    if (valid == 0 || (request_->must_whole_images_every_group && valid != total)) return kPortableIncomplete;
    SaveGainData source;
    source.SetImageGroup(group_.get());
    return BuildGainTemplates(*fpd_, source, *mode_, *params_, *cache_, *request_, *pixelType_, nullptr);
}

int32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::GenerateDefectFrames() {
    for (uint32_t f = 0; f < Half(); ++f) {
        const uint32_t l = flags_[f], d = flags_[f + Half()];
        if (l == 0 || d == 0) return kPortableIncomplete;
        // Both halves must be 2 to skip the write. If a light frame is selected again after
        // saving, the states are 1 and 2 and the pair is written anew.
        if (l == 2 && d == 2) continue;
        if (const int32_t r = SaveDefectFrames(group_->FrameBuffer(f, false), group_->FrameBuffer(f, true), f,
                                               Factory(), *fpd_, *mode_, *pixelType_))
            return r;
        // Marked pair by pair, so if a later pair is incomplete or fails, the next call does not
        // rewrite the ones already saved.
        flags_[f] = flags_[f + Half()] = 2;
    }
    DefectFindingSettings settings;
    ReadDefectFindingSettings(settings, *params_);
    return settings.findingVersion == 0 ? kPortableDefectLeftToCaller : kPortableBadState;
}

uint32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::GetValidFrameCount(uint32_t kind) const {
    if (!lastDefect_ || (kind != 1 && kind != 2 && kind != 4)) return 0;
    const uint32_t end = kind == 1 ? Half() : Count();
    // Selected and loaded frames both count, since any nonzero state means the entry is occupied.
    return static_cast<uint32_t>(std::count_if(flags_.begin(), flags_.begin() + end, [](uint32_t s) { return s != 0; }));
}

uint32_t TemplateGenerationOfConciseOffsetAndGainAndDefect::GetTotalFrameCount(uint32_t kind) const {
    if (!lastDefect_) return 0;
    if (kind == 1) return Half();
    return kind == 2 || kind == 4 ? Count() : 0;
}

}  // namespace fpd::portable
