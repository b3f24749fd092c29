/*
 * Builds gain templates from collected light and dark frames and keeps those frames on disk.
 * TemplateGenerationOfGain puts each pushed image into a buffer by slot, moves the buffer into a
 * group once SelectLastImage names the position, and on Generate saves the frames and builds one
 * template per level. SaveGainData gives the builder a single view over four kinds of source: a
 * group, an accumulator, or an array of either. BuildGainTemplates reads averages through that
 * view, derives target values and, for some gain types, a shading map made with the factory
 * template. Prepare has to succeed before images are pushed, selected or generated from, and
 * Release returns the object to the unprepared state.
 */
#include "portable/GainGeneration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "portable/DataFile.h"
#include "portable/GainApplying.h"
#include "portable/OffsetApplying.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {

// ---- SaveGainData ----------------------------------------------------------------------

uint32_t SaveGainData::GroupCount() const {
    // A lone group or accumulator counts as one group, an array reports its own count, and 0 means
    // that no source has been set.
    if (group_ || accumulator_) return 1;
    if (groups_) return groups_->GroupCount();
    if (accumulators_) return accumulators_->GroupCount();
    return 0;
}

// The secondary half is the dark one: GetFramePair and CopyFirstFrame both read it as dark.
bool SaveGainData::HasTwoHalves() const {
    if (group_) return group_->HasSecondary();
    if (accumulator_) return accumulator_->HasSecondary();
    if (groups_) return groups_->HasSecondary();
    if (accumulators_) return accumulators_->HasSecondary();
    return false;
}

// Looks up frame 0 of the only group, light and dark half, for the library call of gain type 4.
// Both pointers stay null with several groups or with an accumulator as source, and
// BuildGainTemplates reports a null light as incomplete.
void SaveGainData::GetFramePair(const uint8_t **light, const uint8_t **dark, uint32_t slot) const {
    *light = nullptr;
    *dark = nullptr;
    if (GroupCount() != 1) return;
    const ImageGroup *g = group_ ? group_ : groups_ ? groups_->GroupAt(0) : nullptr;
    if (!g) return;
    *light = g->FramePartData(0, slot, false);
    *dark = g->FramePartData(0, slot, true);
}

uint32_t SaveGainData::GetValidImageCount() const {
    if (group_) return group_->CountComplete(true, true);
    if (groups_) return groups_->CountComplete(true, true);
    if (accumulator_) return accumulator_->Count(true, true);
    if (accumulators_) return accumulators_->Count(true, true);
    return 0;
}

// Fills output with the average for one slot. BuildGainTemplates expects the averages of an array
// packed one after another, one frame per group, so output needs room for GroupCount() frames.
// Only the branch with a processor can return an error; with no source set, output stays untouched
// and the result is still kPortableOk.
int32_t SaveGainData::AverageInto(void *output, const void *dark, double base, uint32_t slot) const {
    // The processor is used for a lone group only. The const_cast lets this const method call a
    // step that may change the group, so the object behind group_ must not itself be const.
    if (group_ && processor_)
        return const_cast<ImageGroup *>(group_)->ProcessCorrectedAndAverage(output, dark, base, *processor_, slot,
                                                                            &base, nullptr);
    if (group_) group_->AverageCorrected(output, dark, base, slot, &base, nullptr);
    if (accumulator_) accumulator_->AverageCorrected(output, dark, base, slot, &base, nullptr);
    if (groups_) groups_->AverageCorrectedGroups(output, dark, base, slot, &base);
    if (accumulators_) accumulators_->AverageCorrectedGroups(output, dark, base, slot, &base);
    return kPortableOk;
}

// Delivers the first frame of a group instead of an average. With a dark half the result is light
// - dark + pedestal, so 5000, 300 and 100 give 4800; without one the light pixels are copied as
// they are. An accumulator source leaves output untouched, which is why BuildGainTemplates checks
// IsAccumulated() before taking this route.
void SaveGainData::CopyFirstFrame(void *output, uint32_t group, const PixelTypeInfo &type, uint64_t pixelCount,
                                  double pedestal, uint32_t slot) const {
    // The group index matters only for an array; a lone group is used whatever index is passed.
    const ImageGroup *g = group_ ? group_ : groups_ ? groups_->GroupAt(group) : nullptr;
    if (!g) return;
    const uint8_t *light = g->FramePartData(0, slot, false);
    if (!light) return;
    if (g->HasSecondary())
        SubtractDark(output, light, type, pixelCount, g->FramePartData(0, slot, true), pedestal, 0);
    else
        std::memcpy(output, light, static_cast<std::size_t>(pixelCount * type.bytesPerPixel));
}

// ---- Builder ---------------------------------------------------------------------------

void ReadGainTargetParams(GainBuilderParams &out, const ParamSetting &params, const ImageSizeMode &mode) {
    const std::string none;
    ReadPedestal(params, out.base);
    params.GetInt(out.targetMethod, "Cfg_CalcGainValueByMedian", "gain", none);
    // Both keys fill targetMethod, and this one is read second, so its value wins where both
    // supply one. Swapping the two calls would reverse that.
    params.GetInt(out.targetMethod, "Cfg_CalcGainValueMethod", "gain", none);
    params.GetInt(out.gridWidth, "Cfg_MedianGainGridWidth", "gain", none);
    params.GetInt(out.gridHeight, "Cfg_MedianGainGridHeight", "gain", none);
    int32_t l = 0, t = 0, r = 0, b = 0;
    params.GetInt(l, "Cfg_GainKeyAreaBeginX", "gain", none);
    params.GetInt(t, "Cfg_GainKeyAreaBeginY", "gain", none);
    params.GetInt(r, "Cfg_GainKeyAreaEndX", "gain", none);
    params.GetInt(b, "Cfg_GainKeyAreaEndY", "gain", none);
    out.fullKeyArea.Set(static_cast<uint32_t>(l), static_cast<uint32_t>(t), static_cast<uint32_t>(r),
                        static_cast<uint32_t>(b));
    // An empty key area falls back to the whole full-size frame. Right and bottom are inclusive,
    // hence the minus 1: a full size of 3072 x 3072 gives 0, 0, 3071, 3071.
    if (out.fullKeyArea.IsEmpty()) out.fullKeyArea.Set(0, 0, mode.GetFullWidth() - 1, mode.GetFullHeight() - 1);
    // Two versions are kept: fullKeyArea stays in full-frame coordinates and goes to the library
    // for gain type 4, while keyArea is fitted to the current mode and is used with MeanOfArea on
    // frames of that mode's size.
    out.keyArea = out.fullKeyArea;
    mode.AdjustKeyArea(out.keyArea);
}

void ReadGainBuilderParams(GainBuilderParams &out, const ParamSetting &params, const ImageSizeMode &mode) {
    ReadGainTargetParams(out, params, mode);
    // A kernel length of 0 or less switches the median filter in shadingMap off.
    params.GetInt(out.medianKernel, "Cfg_ShadingMedianKernelLength", "gain", std::string());
    params.GetInt(out.shadingMethod, "Cfg_GeneratingShadingMethod", "gain", std::string());
}

namespace {

// Sums a rectangle whose right and bottom edges are included. The 64-bit counters keep y *
// rowLength from wrapping at 32 bits. A double holds whole numbers exactly up to 2^53, far above
// the sum of any real 16-bit frame.
template <class T>
double rectSum(const T *p, uint32_t rowLength, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    double sum = 0;
    for (uint64_t y = y0; y <= y1; ++y)
        for (uint64_t x = x0; x <= x1; ++x) sum += p[y * rowLength + x];
    return sum;
}

// Turns a frame into a shading map in place: apply the factory gain, optionally filter with a
// median, take the mean of the rectangle, then replace far too dark pixels by that mean. The
// filter and the replacement touch only the rectangle x0..x1, y0..y1. With a kernel k, work must
// hold (cols + k - 1) * (rows + k - 1) pixels and arrive zeroed, because its border is read here
// but never written.
template <class T>
void shadingMap(T *frame, uint64_t *mean, double *ratio, uint32_t rowLength, uint32_t x0,
                uint32_t y0, uint32_t x1, uint32_t y1, const DoGainData &factory, int32_t kernel, T *work,
                double base) {
    // The cast covers the first factor, so the product is formed in double and cannot wrap as a
    // 32-bit number.
    const double n = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
    // This sum has to be taken before Apply, which overwrites the frame.
    const double sum0 = ratio ? rectSum(frame, rowLength, x0, y0, x1, y1) : 0;
    factory.Apply(frame, 2, base, 0, true, 0);
    if (ratio) {
        // The ratio compares the signal above base after and before the factory gain. With n = 4,
        // base = 100, sum0 = 4400 and sum1 = 8400 it is (8400 - 400) / (4400 - 400) = 2. A frame
        // whose mean equals base would divide by zero and gets 0 instead.
        const double sum1 = rectSum(frame, rowLength, x0, y0, x1, y1);
        const double denominator = sum0 - n * base;
        *ratio = denominator == 0 ? 0 : (sum1 - n * base) / denominator;
    }
    if (kernel > 0) {
        // The image is placed in work with a margin around it. For k = 5 the border is 2 and the
        // stride is cols + 4, so the window for output column x covers work columns x to x + 4,
        // with the pixel itself in the middle at x + 2.
        const uint32_t k = static_cast<uint32_t>(kernel), border = (k - 1) / 2;
        const uint64_t cols = x1 - x0 + 1, rows = y1 - y0 + 1, stride = cols + k - 1;
        // Filtering reads from this copy because the results go straight back into frame; reading
        // frame itself would mix filtered neighbours into later windows.
        for (uint64_t y = 0; y < rows; ++y)
            std::memcpy(work + (y + border) * stride + border, frame + (y0 + y) * rowLength + x0, cols * sizeof(T));
        std::vector<T> window(static_cast<std::size_t>(k) * k);
        const std::size_t middle = window.size() / 2;
        for (uint64_t y = 0; y < rows; ++y)
            for (uint64_t x = 0; x < cols; ++x) {
                // Windows at the edge take in zeros from the margin. With k = 3 a corner window
                // holds 4 image pixels and 5 zeros, so its median is 0; the replacement step below
                // then turns it into the mean, provided base is not negative.
                std::size_t w = 0;
                for (uint32_t dy = 0; dy < k; ++dy)
                    for (uint32_t dx = 0; dx < k; ++dx) window[w++] = work[(y + dy) * stride + x + dx];
                // nth_element places only the middle value, which is all a median needs and costs
                // less than a full sort. For a 3 x 3 window that is index 4 of 9.
                std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(middle), window.end());
                frame[(y0 + y) * rowLength + x0 + x] = window[middle];
            }
    }
    // The cast drops the fraction of the mean. It is fixed before any pixel is replaced, so the
    // value reported through mean still includes the dark outliers.
    const T m = static_cast<T>(rectSum(frame, rowLength, x0, y0, x1, y1) / n);
    for (uint64_t y = y0; y <= y1; ++y)
        for (uint64_t x = x0; x <= x1; ++x) {
            T &w = frame[y * rowLength + x];
            const double v = w;
            // A pixel is replaced when it is not above base, or when its signal above base is at
            // most a hundredth of the mean's. With base = 100 and m = 10100 the mean's signal is
            // 10000, so 200 is replaced and 201 is kept.
            if (v <= base || (double(m) - base) >= (v - base) * 100) w = m;
        }
    *mean = m;
}

}  // namespace

// Picks the pixel width: type 0 is handled as 16-bit and type 4 as 32-bit. Any other type leaves
// frame, mean and ratio unchanged, so callers should initialise the last two.
void BuildShadingMap(void *frame, uint64_t *mean, double *ratio, const PixelTypeInfo &type, uint32_t rowLength,
                     uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const DoGainData &factory, int32_t kernel,
                     void *work, double base) {
    if (type.type == 0)
        shadingMap(static_cast<uint16_t *>(frame), mean, ratio, rowLength, x0, y0, x1, y1, factory, kernel,
                   static_cast<uint16_t *>(work), base);
    else if (type.type == 4)
        shadingMap(static_cast<uint32_t *>(frame), mean, ratio, rowLength, x0, y0, x1, y1, factory, kernel,
                   static_cast<uint32_t *>(work), base);
}

// Writes one template file per cache level. Gain types 0 and 1 store group averages, type 2
// shading maps, type 3 averages followed by shading maps, and type 4 a frame computed by the
// library from the first light and dark pair. A shading method of 1 skips the maps. The first
// error ends the run, and files already saved for earlier levels stay on disk.
int32_t BuildGainTemplates(const FpdParams &fpd, const SaveGainData &source, const ImageSizeMode &mode,
                           const ParamSetting &params, const InnerCacheParams &cache, const GenerationParams &request,
                           const PixelTypeInfo &type, const std::vector<DoOffsetData> *offsets) {
    GainBuilderParams p;
    ReadGainBuilderParams(p, params, mode);
    const uint32_t R = mode.GetWidth(), S = mode.GetHeight();
    const uint64_t pixels = static_cast<uint64_t>(R) * S, frameBytes = pixels * type.bytesPerPixel;
    const uint32_t mask = static_cast<uint32_t>(fpd.ints[FpdParams::kEnergyType]);
    const uint32_t V = source.GroupCount();
    const int32_t gainType = request.gain_type;
    ImageRectArea dummy;
    mode.GetDummyArea(dummy);
    // Separate offset images are used for a single group only; with more groups AverageInto gets a
    // null dark image.
    if (V > 1) offsets = nullptr;

    TemplateApplyingOfGain factory;
    // Types 2 to 4 are derived from the factory template, kind 16. Loading it ahead of the loop
    // means that a failed load leaves no output file behind.
    const bool needsFactory = gainType >= 2 && gainType <= 4;
    if (needsFactory) {
        TemplateLoadContext context;
        context.kind = 16;
        context.fpdParams = &fpd;
        context.sizeMode = &mode;
        context.paramSetting = &params;
        context.cache = &cache;
        if (const int32_t r = factory.Load(context)) return r;
    }
    // The dummy area gives margin widths, not coordinates. A width of 3072 with a right margin of
    // 8 makes 3063 the last inner column, inclusive.
    const uint32_t innerRight = R - dummy.right - 1, innerBottom = S - dummy.bottom - 1;

    for (uint32_t i = 0; i < cache.levelCount; ++i) {
        const uint8_t level = cache.levels[i];
        DataFileWithHeaderBySdkTemplate file;
        // Each step runs only if the ones before it succeeded, so the single test after the chain
        // covers them all and reports any of them as kPortableNoMemory.
        bool ok = file.Create(kFileGain);
        ok = ok && file.SetWordField(static_cast<uint16_t>(fpd.ints[FpdParams::kProductNo]), 1);
        ok = ok && file.SetWordField(static_cast<uint16_t>(R), 3) && file.SetWordField(static_cast<uint16_t>(S), 4);
        ok = ok && file.SetByteField(static_cast<uint8_t>(mode.GetBinningMode()), 1);
        ok = ok && file.SetByteField(static_cast<uint8_t>(mode.GetZoomMode()), 2);
        ok = ok && file.SetByteField(PgaOfLevel(fpd, level), 3);
        // The level is recorded only when the energy mask is non-zero; otherwise the field holds
        // 0.
        ok = ok && file.SetByteField(mask ? level : 0, 4);
        ok = ok && file.SetByteField(static_cast<uint8_t>(gainType), 8);
        ok = ok && file.SetWordField(static_cast<uint16_t>(static_cast<int32_t>(p.base)), 6);
        // The field is 16 bits wide, so larger group counts are capped: 70000 is stored as 65535
        // instead of wrapping to 4464.
        ok = ok && file.SetWordField(static_cast<uint16_t>(std::min<uint32_t>(V, 0xFFFF)), 7);
        ok = ok && file.SetDwordField(static_cast<uint32_t>(fpd.ints[FpdParams::kSequenceIntervalTime]), 1);
        ok = ok && file.SetDwordField(mask, 2);
        ok = ok && file.SetTextField(fpd.narrow[FpdParams::kProductSerialNo], 1);
        uint8_t *block = nullptr;
        // Type 3 needs two frames per group. With V = 2 the block holds four: averages in frames 0
        // and 1, shading maps in frames 2 and 3.
        const uint64_t frames = (gainType == 3 ? 2ull : 1ull) * V;
        ok = ok && file.ResizeBlock(frames * frameBytes, &block, 0, true) && block;
        if (!ok) return kPortableNoMemory;
        // Offsets are matched to levels by position in the list. A list shorter than the level
        // count gives the remaining levels a null dark image.
        const void *offsetImage = offsets && i < offsets->size() ? (*offsets)[i].GetData() : nullptr;

        // The library works on 16-bit pixels, as the casts show, so this branch relies on a 16-bit
        // pixel type. It also requires exactly one frame in the factory template and takes the key
        // area in full-frame coordinates.
        if (gainType == 4) {
            const DoGainData *f = factory.GetLevelData(i);
            if (!f || f->GetFrameCount() != 1) return kPortableFileFailed;
            if (!cache.library) return kPortableLibraryMissing;
            const uint8_t *light = nullptr, *dark = nullptr;
            source.GetFramePair(&light, &dark, i);
            if (!light) return kPortableIncomplete;
            uint16_t target = 0;
            const int32_t r = cache.library->GenerateClassicGainByFactoryGain(
                reinterpret_cast<uint16_t *>(block), &target, static_cast<const uint16_t *>(f->GetGainFrames()),
                static_cast<const uint16_t *>(f->GetTargetValues()), reinterpret_cast<const uint16_t *>(light),
                reinterpret_cast<const uint16_t *>(dark), fpd, mode, p.base, &p.fullKeyArea);
            if (r) return r;
            file.SetTargetField(target, 1, 0);
        } else {
            if (gainType != 2) {
                if (const int32_t r = source.AverageInto(block, offsetImage, p.base, i)) return r;
                // Scratch space for the block medians, gridWidth * gridHeight pixels. The lower
                // limit of 1 keeps a zero or negative setting from producing an empty buffer or a
                // huge unsigned size.
                std::vector<uint8_t> scratch(static_cast<std::size_t>(std::max(p.gridWidth, 1)) *
                                             static_cast<std::size_t>(std::max(p.gridHeight, 1)) * type.bytesPerPixel);
                for (uint32_t j = 0; j < V; ++j) {
                    const uint8_t *frame = block + j * frameBytes;
                    // Method 1 takes the highest of the block medians inside the dummy margins;
                    // every other method takes the plain mean of the key area. The result is
                    // stored per group as a 16-bit target.
                    const uint64_t target =
                        p.targetMethod == 1
                            ? MaxOfBlockMedians(type.type, frame, R, S, scratch.data(),
                                                static_cast<uint32_t>(p.gridWidth), static_cast<uint32_t>(p.gridHeight),
                                                dummy.left, dummy.top, dummy.right, dummy.bottom)
                            : MeanOfArea(type.type, frame, R, S, p.keyArea.left, p.keyArea.top, p.keyArea.right,
                                         p.keyArea.bottom);
                    file.SetTargetField(static_cast<uint16_t>(target), 1, j);
                }
            }
            if ((gainType == 2 || gainType == 3) && p.shadingMethod != 1) {
                // Shading maps start after the V averages in type 3 and at the beginning in type
                // 2. The same shift is applied to the target index below, so each frame keeps its
                // own target.
                const uint32_t o = gainType == 3 ? V : 0;
                uint8_t *shading = block + o * frameBytes;
                // Shading method 2 uses the first frame of each group in place of the average. An
                // accumulator cannot supply single frames, so it falls back to averaging.
                // AverageInto fills all groups in one call and therefore sits outside the loop,
                // while the copy is made group by group.
                const bool copyFirst = p.shadingMethod == 2 && !source.IsAccumulated();
                if (!copyFirst)
                    if (const int32_t r = source.AverageInto(shading, offsetImage, p.base, i)) return r;
                const uint32_t k = static_cast<uint32_t>(std::max(p.medianKernel, 0));
                // The filter needs k - 1 extra rows and columns: k = 5 on a width of 3072 gives
                // 3076. Sizing by the whole frame covers the smaller inner rectangle that
                // shadingMap really uses.
                const uint32_t pad = k ? k - 1 : 0;
                std::vector<uint8_t> work(static_cast<std::size_t>(S + pad) * (R + pad) * type.bytesPerPixel);
                if (!file.SetByteField(21, 9)) return kPortableNoMemory;
                const DoGainData *f = factory.GetLevelData(i);
                if (!f) return kPortableFileFailed;
                for (uint32_t j = 0; j < V; ++j) {
                    std::fill(work.begin(), work.end(), 0);
                    uint8_t *frame = shading + j * frameBytes;
                    if (copyFirst) source.CopyFirstFrame(frame, j, type, pixels, p.base, i);
                    uint64_t mean = 0;
                    double ratio = 0;
                    // Only the first group yields a ratio; the null pointer spares the other
                    // groups the two extra sums.
                    BuildShadingMap(frame, &mean, j == 0 ? &ratio : nullptr, type, R, dummy.left, dummy.top,
                                    innerRight, innerBottom, *f, p.medianKernel, work.data(), p.base);
                    file.SetTargetField(static_cast<uint16_t>(mean), 1, o + j);
                    // The ratio is stored as a fixed-point number with 2^21 as one, so 1.5 becomes
                    // 3145728. Negative ratios are raised to 0 first, because converting a
                    // negative double to an unsigned integer is undefined.
                    if (j == 0) file.SetDwordField(static_cast<uint32_t>(std::max(0.0, ratio * 2097152.0)), 3);
                }
            }
        }

        std::string path;
        // Type 1 is saved under kind 16, the kind that types 2 to 4 later load as their factory
        // template. All other types are saved under the ordinary kind 2.
        TemplateDescriptor d(&path, gainType == 1 ? 16 : 2, level, 0);
        d.final = 1;
        TemplatePathOfGain().Compose(d, fpd, mode);
        std::error_code ec;
        // The error_code overload does not throw on a file system error. The code itself is not
        // examined; a folder that could not be made shows up when SaveAs fails.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (!file.SaveAs(path, true)) return kPortableFileFailed;
        // A factory template made from one group also serves as the ordinary template. The type
        // byte is set to 0 only after the first save, so the factory file keeps its type 1.
        if (gainType == 1 && V == 1) {
            std::string plain;
            TemplateDescriptor dp(&plain, 2, level, 0);
            dp.final = 1;
            TemplatePathOfGain().Compose(dp, fpd, mode);
            file.SetByteField(0, 8);
            if (!file.SaveAs(plain, true)) return kPortableFileFailed;
        }
    }
    return kPortableOk;
}

// ---- Gain frames store -----------------------------------------------------------------

std::string GainFramesFolder(const FpdParams &fpd, bool factory) {
    return PortableTemplateFolder(fpd, false) + (factory ? "gainframes-fac/" : "gainframes/");
}

std::string GainFramesFile(const FpdParams &fpd, bool factory, uint32_t number) {
    return GainFramesFolder(fpd, factory) + std::to_string(number) + ".gnf";
}

// Stores each complete frame in its own file, with one image per level inside, and lists the saved
// ones in count.ini. The number in the file name runs through all groups.
int32_t SaveGainFrames(const ImageGroupArray &groups, bool factory, const FpdParams &fpd, const ImageSizeMode &mode,
                       const PixelTypeInfo &type, const InnerCacheParams &cache) {
    // Groups with a dark half are not stored at all, and this counts as success so that Generate
    // carries on.
    if (groups.HasSecondary()) return kPortableOk;
    const uint32_t R = mode.GetWidth(), S = mode.GetHeight();
    const uint64_t frameBytes = static_cast<uint64_t>(type.bytesPerPixel) * R * S;
    const uint32_t groupCount = groups.GroupCount();
    // The frame count of group 0 is used for every group. Without groups it is 0, and count.ini is
    // still written with both counts at 0.
    const uint32_t positions = groupCount ? groups.GroupAt(0)->FrameCount(true, true) : 0;
    const std::string folder = GainFramesFolder(fpd, factory);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // count.ini is written under a temporary name and renamed over the old one when done.
    const std::string countPath = folder + "count.ini", tempPath = countPath + ".tmp";
    std::ofstream count(tempPath, std::ios::trunc);
    if (!count) return kPortableFileFailed;
    count << "GroupCount=" << groupCount << "\nImageCountOfGroup=" << positions << "\n";
    // Every exit after the stream is open goes through here. Closing before the test brings out
    // write errors still waiting in the buffer. The caller's result is passed on, so after a
    // failed frame count.ini still lists the frames saved up to then.
    auto finish = [&](int32_t result) -> int32_t {
        count.close();
        if (!count || std::rename(tempPath.c_str(), countPath.c_str()) != 0) {
            std::remove(tempPath.c_str());
            return kPortableFileFailed;
        }
        return result;
    };

    // One file object serves all frames: the header is the same for each, and only the block is
    // rewritten before every save.
    DataFileWithHeaderBySdkTemplate file;
    bool ok = file.Create(kFileGainFrames);
    ok = ok && file.SetWordField(static_cast<uint16_t>(fpd.ints[FpdParams::kProductNo]), 1);
    ok = ok && file.SetWordField(static_cast<uint16_t>(R), 3) && file.SetWordField(static_cast<uint16_t>(S), 4);
    ok = ok && file.SetByteField(static_cast<uint8_t>(mode.GetBinningMode()), 1);
    ok = ok && file.SetByteField(static_cast<uint8_t>(fpd.ints[FpdParams::kPga1]), 3);
    ok = ok && file.SetByteField(static_cast<uint8_t>(mode.GetZoomMode()), 2);
    ok = ok && file.SetDwordField(static_cast<uint32_t>(fpd.ints[FpdParams::kSequenceIntervalTime]), 1);
    ok = ok && file.SetDwordField(static_cast<uint32_t>(fpd.ints[FpdParams::kEnergyType]), 2);
    ok = ok && file.SetTextField(fpd.narrow[FpdParams::kProductSerialNo], 1);
    uint8_t *block = nullptr;
    ok = ok && file.ResizeBlock(cache.levelCount * frameBytes, &block, 0, true);
    if (!ok) return finish(kPortableFileFailed);
    for (uint32_t g = 0; g < groupCount; ++g)
        for (uint32_t i = 0; i < positions; ++i) {
            // Group 2, image 3 with 10 positions per group becomes file number 23.
            const std::string path = GainFramesFile(fpd, factory, g * positions + i);
            // The old file goes first, so a position that is incomplete this time does not keep a
            // frame from an earlier run.
            std::remove(path.c_str());
            if (!groups.IsFrameComplete(g, i, true, true)) continue;
            // Level z occupies the bytes from z * frameBytes on, so writing all levels replaces
            // the previous frame's data completely.
            for (uint32_t z = 0; z < cache.levelCount; ++z)
                if (!file.WriteBlock(groups.FramePartData(g, i, z, false), frameBytes, 0, z * frameBytes))
                    return finish(kPortableFileFailed);
            if (!file.SaveAs(path, true)) return finish(kPortableFileFailed);
            // The entry is added only after the save succeeded, so count.ini never names a frame
            // that failed to save.
            count << "HasGroup" << g << "Image" << i << "=1\n";
        }
    return finish(kPortableOk);
}

// ---- TemplateGenerationOfGain ----------------------------------------------------------

TemplateGenerationOfGain::~TemplateGenerationOfGain() { Release(); }

int32_t TemplateGenerationOfGain::Prepare(const FpdParams &fpd, const ImageSizeMode &mode,
                                          const ParamSetting &params, const GenerationParams &request,
                                          const InnerCacheParams &cache) {
    if (prepared_) return kPortableBadState;
    // Has to be set before PrepareCommon, which allocates firstBuffer_ only when this flag is on.
    wantFirstBuffer_ = true;
    if (const int32_t r = PrepareCommon(fpd, mode, params, request, cache)) return r;
    // Types 2 and 3 accept a single group only and need a readable factory template for every
    // level. Checking here reports a missing one before any image has been taken.
    if (request.gain_type == 2 || request.gain_type == 3) {
        if (request.group_count_of_data != 1) return kPortableBadArgument;
        for (uint32_t i = 0; i < cache.levelCount; ++i) {
            std::string path;
            TemplateDescriptor d(&path, 16, cache.levels[i], 0);
            TemplatePathOfGain().Compose(d, fpd, mode);
            if (!FileReadable(path)) return kPortableNoFactoryTemplate;
        }
    }
    prepared_ = true;
    const uint32_t groups = static_cast<uint32_t>(request.group_count_of_data);
    const uint32_t n = static_cast<uint32_t>(request.image_count_of_group);
    groups_.reset(new ImageGroupArray);
    // The light images come first and the dark ones second, and each pair shares one frame: 10
    // images make 5 frames with two halves. PrepareCommon has already refused an odd count.
    if (request.group_has_two_half_light_and_dark) {
        groups_->Init(*pixelType_, groups, n / 2, cache.pixelCount, cache.levelCount, true);
        return kPortableOk;
    }
    groups_->Init(*pixelType_, groups, n, cache.pixelCount, cache.levelCount, false);
    // With dark pairs each light image has a dark partner at the same group and position, kept in
    // a parallel array. The second buffer holds the dark image until SelectLastImage stores both.
    if (UsesDarkPairs()) {
        secondBuffer_.reset(new MultiplePartImageBuf);
        secondBuffer_->Init(ImageBytes(), cache.levelCount, true, true);
        darkGroups_.reset(new ImageGroupArray);
        darkGroups_->Init(*pixelType_, groups, n, cache.pixelCount, cache.levelCount, false);
    }
    return kPortableOk;
}

void TemplateGenerationOfGain::Release() {
    groups_.reset();
    darkGroups_.reset();
    prepared_ = false;
    ReleaseCommon();
}

// Only fills the buffer for the slot and leaves the groups alone, so an image can be pushed again
// until SelectLastImage accepts it. Without a slot record the image goes to slot 0. Dark images go
// to the second buffer only when dark pairs are in use.
int32_t TemplateGenerationOfGain::PushImage(void *pixels, uint32_t, PortableImageResult *,
                                            const PortableImageInfo &info, const ImageSlot *slotRecord) {
    if (!prepared_) return kPortableBadState;
    const uint32_t slot = slotRecord ? slotRecord->slot : 0;
    if (slot >= cache_->levelCount) return kPortableBadArgument;
    if (info.kind != 0 && UsesDarkPairs())
        secondBuffer_->SetPart(pixels, slot);
    else
        firstBuffer_->SetPart(pixels, slot);
    return kPortableOk;
}

// Moves the buffered image to its place in the groups. With two halves and n = 10, image 7 is the
// dark half of frame 2, and image 2 is the light half of that same frame.
int32_t TemplateGenerationOfGain::SelectLastImage(uint32_t group, uint32_t image) {
    if (!prepared_) return kPortableBadState;
    const uint32_t n = static_cast<uint32_t>(request_->image_count_of_group);
    if (group >= static_cast<uint32_t>(request_->group_count_of_data) || image >= n) return kPortableBadArgument;
    if (request_->group_has_two_half_light_and_dark) {
        const bool second = image >= n / 2;
        groups_->SetFrameFromParts(group, second ? image - n / 2 : image, *firstBuffer_, second);
        return kPortableOk;
    }
    groups_->SetFrameFromParts(group, image, *firstBuffer_, false);
    if (UsesDarkPairs()) darkGroups_->SetFrameFromParts(group, image, *secondBuffer_, false);
    return kPortableOk;
}

// The two flags choose which halves are cleared, so the light images of a group can be retaken
// while its dark ones are kept.
int32_t TemplateGenerationOfGain::UnselectImageGroup(uint32_t group, bool firstHalf, bool secondHalf) {
    if (!prepared_) return kPortableBadState;
    if (group >= static_cast<uint32_t>(request_->group_count_of_data)) return kPortableBadArgument;
    groups_->ClearFrames(group, firstHalf, secondHalf);
    return kPortableOk;
}

// The frames are saved before the templates are built, so a failed save ends the run with no
// template written. Gain type 1 uses the factory folder for its frames.
int32_t TemplateGenerationOfGain::Generate(uint32_t) {
    if (!prepared_) return kPortableBadState;
    if (!groups_->IsFilled(request_->must_whole_images_every_group, true, true)) return kPortableIncomplete;
    if (SaveGainFrames(*groups_, request_->gain_type == 1, *fpd_, *mode_, *pixelType_, *cache_))
        return kPortableFileFailed;
    SaveGainData source;
    source.SetGroupArray(groups_.get());
    return BuildGainTemplates(*fpd_, source, *mode_, *params_, *cache_, *request_, *pixelType_, nullptr);
}

// Only kinds 1 and 2 have a count; any other kind, or a call before Prepare, gives 0.
uint32_t TemplateGenerationOfGain::GetValidFrameCount(uint32_t kind) const {
    if (!groups_ || (kind != 1 && kind != 2)) return 0;
    return groups_->CountComplete(kind == 2, true);
}

uint32_t TemplateGenerationOfGain::GetTotalFrameCount(uint32_t kind) const {
    if (!groups_ || (kind != 1 && kind != 2)) return 0;
    return groups_->FrameCount(kind == 2, true);
}

}  // namespace fpd::portable
