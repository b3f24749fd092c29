/*
 * Stores the light and dark frames for defect finding in one numbered file per entry and tracks
 * which entries have been collected. SelectLastImage saves the buffered frames and LoadExistImage
 * accepts entries saved earlier; both set the entry's flag to 2. Generate compares the number of
 * such flags with the total and finds no defects itself, but returns a code that leaves this to
 * the caller. Prepare must succeed first: pedestal_ is set only at its end, and the other steps
 * that return a status refuse to run without it.
 */
#include "portable/DefectGeneration.h"

#include <cstring>
#include <filesystem>

#include "portable/DataFile.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {

void ReadDefectFindingSettings(DefectFindingSettings &out, const ParamSetting &params) {
    // Starts from defaults so that no value of an earlier read survives.
    out = DefectFindingSettings();
    ReadPedestal(params, out.pedestal);
    params.GetLong(out.findingVersion, "Cfg_FindingDefectVersion", "defect", std::string());
}

std::string DefectFramesFolder(bool factory, const FpdParams &fpd) {
    return PortableTemplateFolder(fpd, false) + (factory ? "dftframes-fac/" : "dftframes/");
}

// File names count from 1, so entry 0 is 1.dff. The sum is taken in 64 bits, which keeps the
// largest index from wrapping to 0.
std::string DefectFramesPath(uint32_t entry, bool factory, const FpdParams &fpd) {
    return DefectFramesFolder(factory, fpd) + std::to_string(static_cast<uint64_t>(entry) + 1) + ".dff";
}

int32_t SaveDefectFrames(const MultiplePartImageBuf *light, const MultiplePartImageBuf *dark, uint32_t entry,
                         bool factory, const FpdParams &fpd, const ImageSizeMode &mode, const PixelTypeInfo &type) {
    if (!light && !dark) return kPortableBadState;
    std::error_code ec;
    std::filesystem::create_directory(DefectFramesFolder(factory, fpd), ec);  // the save fails without it
    DataFileWithHeaderBySdkTemplate file;
    if (!file.Create(kFileDefectFrames)) return kPortableFileFailed;
    const std::string path = DefectFramesPath(entry, factory, fpd);
    file.Load(path);  // an existing file keeps the block not written now
    // The header is written anew even when an existing file was loaded; after the first failure
    // the remaining fields are skipped.
    bool ok = file.SetWordField(static_cast<uint16_t>(fpd.ints[FpdParams::kProductNo]), 1);
    ok = ok && file.SetWordField(static_cast<uint16_t>(mode.GetWidth()), 3);
    ok = ok && file.SetWordField(static_cast<uint16_t>(mode.GetHeight()), 4);
    ok = ok && file.SetByteField(static_cast<uint8_t>(mode.GetBinningMode()), 1);
    ok = ok && file.SetByteField(static_cast<uint8_t>(mode.GetZoomMode()), 2);
    ok = ok && file.SetByteField(static_cast<uint8_t>(fpd.ints[FpdParams::kPga1]), 3);
    ok = ok && file.SetDwordField(static_cast<uint32_t>(fpd.ints[FpdParams::kSequenceIntervalTime]), 1);
    ok = ok && file.SetDwordField(static_cast<uint32_t>(fpd.ints[FpdParams::kEnergyType]), 2);
    ok = ok && file.SetTextField(fpd.narrow[FpdParams::kProductSerialNo], 1);
    if (!ok) return kPortableFileFailed;
    // With both buffers present the part count comes from light, so dark must have as many parts.
    const uint32_t parts = (light ? light : dark)->PartCount();
    const uint64_t frameBytes = static_cast<uint64_t>(type.bytesPerPixel) * mode.GetWidth() * mode.GetHeight();
    // Joins the parts into one block, part i at i * frameBytes. Three parts of 100 x 100 pixels at
    // 2 bytes give 60000 bytes.
    auto writeBlock = [&](const MultiplePartImageBuf &frames, uint32_t index) {
        uint8_t *block = nullptr;
        if (!file.ResizeBlock(parts * frameBytes, &block, index, true) || !block) return false;
        for (uint32_t i = 0; i < parts; ++i)
            std::memcpy(block + i * frameBytes, frames.PartData(i), static_cast<std::size_t>(frameBytes));
        return true;
    };
    // Block 0 is light and block 1 is dark; a null buffer leaves its block alone, which lets two
    // calls complete one file.
    if (light && !writeBlock(*light, 0)) return kPortableFileFailed;
    if (dark && !writeBlock(*dark, 1)) return kPortableFileFailed;
    return file.SaveAs(path, true) ? kPortableOk : kPortableFileFailed;
}

int32_t LoadDefectFrames(uint8_t *light, uint8_t *dark, uint64_t destinationBytes, uint32_t entry, bool factory,
                         const FpdParams &fpd, const ImageSizeMode &mode) {
    if (!light && !dark) return kPortableBadState;
    DataFileWithHeaderBySdkTemplate file;
    if (!file.Create(kFileDefectFrames) || !file.Load(DefectFramesPath(entry, factory, fpd))) return kPortableCannotRead;
    // Size, product number and energy type must agree; the other header fields are not compared.
    if (file.GetWord(3) != mode.GetWidth() || file.GetWord(4) != mode.GetHeight() ||
        file.GetWord(1) != static_cast<uint16_t>(fpd.ints[FpdParams::kProductNo]) ||
        file.GetDword(2) != static_cast<uint32_t>(fpd.ints[FpdParams::kEnergyType]))
        return kPortableMismatch;
    if ((light && file.GetBlockLength(0) != destinationBytes) || (dark && file.GetBlockLength(1) != destinationBytes))
        return kPortableMismatch;
    // Copying starts after all checks, so a mismatch leaves both destinations unchanged.
    if (light) std::memcpy(light, file.GetBlockData(0), static_cast<std::size_t>(destinationBytes));
    if (dark) std::memcpy(dark, file.GetBlockData(1), static_cast<std::size_t>(destinationBytes));
    return kPortableOk;
}

TemplateGenerationOfDefect::~TemplateGenerationOfDefect() { Release(); }

int32_t TemplateGenerationOfDefect::Prepare(const FpdParams &fpd, const ImageSizeMode &mode,
                                            const ParamSetting &params, const GenerationParams &request,
                                            const InnerCacheParams &cache) {
    if (pedestal_) return kPortableBadState;
    wantFirstBuffer_ = wantSecondBuffer_ = wantGain_ = wantDefect_ = true;
    // Offset correction needs both the request and an image series of 1 or 3.
    wantOffset_ = request.correct_with_offset && (request.image_series == 1 || request.image_series == 3);
    if (const int32_t r = PrepareCommon(fpd, mode, params, request, cache)) return r;
    // With separate halves each entry has two flags, light at the even index and dark at the odd
    // one.
    const uint32_t entries = EntriesWithoutHalves() * (request.group_has_two_half_light_and_dark ? 2 : 1);
    flags_.assign(entries, 0);
    pedestal_.reset(new OffsetPedestal);
    pedestal_->Read(params);
    return kPortableOk;
}

void TemplateGenerationOfDefect::Release() {
    pedestal_.reset();
    flags_.clear();
    ReleaseCommon();
}

int32_t TemplateGenerationOfDefect::SelectLastImage(uint32_t, uint32_t entry) {
    if (!pedestal_) return kPortableBadState;
    if (entry >= flags_.size()) return kPortableBadArgument;
    int32_t r = kPortableOk;
    if (!request_->group_has_two_half_light_and_dark) {
        if (!firstBuffer_->IsComplete() || !secondBuffer_->IsComplete()) return kPortableBadState;
        r = SaveDefectFrames(firstBuffer_.get(), secondBuffer_.get(), entry, Factory(), *fpd_, *mode_, *pixelType_);
    } else {
        if (!firstBuffer_->IsComplete()) return kPortableBadState;
        const bool lightHalf = entry % 2 == 0;
        // Entry 5 is the dark half of file index 2, named 3.dff. The null for the other half keeps
        // what that file already holds.
        r = SaveDefectFrames(lightHalf ? firstBuffer_.get() : nullptr, lightHalf ? nullptr : secondBuffer_.get(),
                             entry / 2, Factory(), *fpd_, *mode_, *pixelType_);
    }
    if (r) return r;
    // Set only after the save succeeded, so a failed entry still counts as open.
    flags_[entry] = 2;
    return kPortableOk;
}

int32_t TemplateGenerationOfDefect::LoadExistImage(void *pixels, int32_t byteLength, int32_t entry,
                                                   PortableImageResult *result) {
    if (!pedestal_) return kPortableBadState;
    // Here entry counts whole light and dark pairs, unlike SelectLastImage, where each half has
    // its own index.
    if (entry < 0 || static_cast<uint32_t>(entry) >= EntriesWithoutHalves()) return kPortableBadArgument;
    const uint32_t a = static_cast<uint32_t>(entry);
    // Without a pixel buffer no file is read and the entry is only marked.
    if (pixels) {
        const uint64_t frameBytes =
            static_cast<uint64_t>(pixelType_->bytesPerPixel) * mode_->GetWidth() * mode_->GetHeight();
        if (byteLength < 0 || frameBytes > static_cast<uint64_t>(byteLength)) return kPortableBadArgument;
        // The file holds levelCount frames per block, while the caller's buffer needs room for
        // just one.
        const uint64_t bytes = cache_->levelCount * frameBytes;
        MultiplePartImageBuf light, dark;
        if (!light.Init(bytes, 1, true, true) || !dark.Init(bytes, 1, true, true)) return kPortableNoMemory;
        if (const int32_t r = LoadDefectFrames(light.PartData(0), dark.PartData(0), bytes, a, Factory(), *fpd_, *mode_))
            return r;
        // The preview is the first dark frame, which ApplyTemplates then processes in place with
        // the light frames at hand.
        std::memcpy(pixels, dark.PartData(0), static_cast<std::size_t>(frameBytes));
        ApplyTemplates(pixels, result, nullptr, 0, nullptr, light.PartData(0));
    }
    if (request_->group_has_two_half_light_and_dark) {
        // Both halves are marked together: entry 2 sets flags 4 and 5.
        flags_[2 * a] = 2;
        flags_[2 * a + 1] = 2;
    } else {
        flags_[a] = 2;
    }
    return kPortableOk;
}

int32_t TemplateGenerationOfDefect::Generate(uint32_t) {
    if (!pedestal_) return kPortableBadState;
    if (GetTotalFrameCount(4) != GetValidFrameCount(4)) return kPortableIncomplete;
    DefectFindingSettings settings;
    ReadDefectFindingSettings(settings, *params_);
    // Version 0 is the one accepted here, and even then the result is a code telling the caller to
    // do the finding.
    return settings.findingVersion == 0 ? kPortableDefectLeftToCaller : kPortableBadState;
}

uint32_t TemplateGenerationOfDefect::GetValidFrameCount(uint32_t kind) const {
    // Only kind 4 is tracked by this class; others count as 0 in both functions.
    if (kind != 4) return 0;
    uint32_t n = 0;
    for (uint32_t s : flags_) n += s == 2 ? 1 : 0;
    return n;
}

uint32_t TemplateGenerationOfDefect::GetTotalFrameCount(uint32_t kind) const {
    return kind == 4 ? static_cast<uint32_t>(flags_.size()) : 0;
}

}  // namespace fpd::portable
