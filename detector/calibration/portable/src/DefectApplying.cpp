/*
 * Loads the defect map of each level, turns it into a correction object and runs that object over
 * images. Load reads the settings, opens one defect file per level, checks it against the detector
 * and image size, merges the extra maps and then picks the correction class from method, trigger
 * mode and number of defects. Apply looks up the object by slot and, for temporary-line objects,
 * adds the lines reported with the image for that one call. Load must succeed before Apply, and
 * Release must come before another Load.
 */
#include "portable/DefectApplying.h"

#include <algorithm>

#include "TemplateFit.h"
#include "portable/DefectCluster.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {

void ReadDefectApplyingParams(DefectApplyingParams &p, const ParamSetting &s, const FpdParams &fpd) {
    p = DefectApplyingParams();
    const std::string none;
    s.GetInt(p.method, "Cfg_DefectMethod", "defect", none);
    s.GetInt(p.linePercent, "Cfg_MaxBadPointsInLinePercent", "defect", none);
    s.GetBool(p.markEnable, "Cfg_EnableMarkDefectReferences", "defect", none);
    s.GetInt(p.markMaxMB, "Cfg_MarkDefectMaxMB", "defect", none);
    s.GetBool(p.doubleLines, "Cfg_EnableDoubleBadLineDefect", "defect", none);
    s.GetInt(p.windowRadius, "Cfg_ClusterDftWndRadius", "defect", none);
    s.GetInt(p.rangeRadius, "Cfg_ClusterDftRangeRadius", "defect", none);
    s.GetInt(p.minSize, "Cfg_ClusterDftMinSize", "defect", none);
    s.GetInt(p.maxSize, "Cfg_ClusterDftMaxSize", "defect", none);
    s.GetInt(p.chamferLength, "Cfg_ChamferingLength", "else", none);
    s.GetBool(p.splice, "Cfg_EnableSpliceGain", "gain", none);
    if (static_cast<uint32_t>(fpd.ints[FpdParams::kExpMode]) >= 128) {
        s.GetInt(p.method, "Cfg_DefectMethod_dynamic", "defect", none);
        s.GetInt(p.linePercent, "Cfg_MaxBadPointsInLinePercent_dynamic", "defect", none);
    }
}

namespace {

std::string defectPath(const TemplateLoadContext &c, int32_t kind, uint8_t level, int32_t defectKind) {
    std::string path;
    morvane::TemplateDescriptor d(&path, kind, level, 0);
    d.defectKind = defectKind;
    TemplatePathOfDefect().Compose(d, *c.fpdParams, *c.sizeMode);
    return path;
}

// Block 0 needs a byte per pixel, block 1 one per row, block 2 one per column; block 3, a second
// set per column, counts only with dual drive. The 64-bit product keeps large sizes from wrapping.
bool blocksHold(const DataFileWithHeaderBySdkTemplate &f, uint32_t w, uint32_t h, bool dualDrive) {
    auto holds = [&](uint32_t block, uint64_t n) { return f.GetBlockData(block) && f.GetBlockLength(block) >= n; };
    return holds(0, uint64_t(w) * h) && holds(1, h) && holds(2, w) && (!dualDrive || holds(3, w));
}

}  // namespace

// Adds the extra maps of defect kinds 1 and 2 to the main one. Both are optional: a file that
// cannot be loaded, or differs in product, size or drive, is skipped and the load goes on.
void MergeExtraDefectMaps(uint8_t *map, const TemplateLoadContext &c, uint8_t level, bool dualDrive,
                          uint32_t mapWidth, uint32_t mapHeight, uint32_t expectedWidth, uint32_t expectedHeight,
                          uint32_t originX, uint32_t originY) {
    if (!map || !ContextComplete(c)) return;
    const bool same = expectedWidth == mapWidth && expectedHeight == mapHeight;
    // A cut-out must lie inside the extra map.
    if (!same && (uint64_t(originX) + mapWidth > expectedWidth || uint64_t(originY) + mapHeight > expectedHeight))
        return;
    for (int32_t kind : {1, 2}) {
        DataFileWithHeaderBySdkTemplate f;
        if (!f.Create(kFileDefect) || !f.Load(defectPath(c, 4, level, kind))) continue;
        if (f.GetWord(1) != static_cast<uint16_t>(c.fpdParams->ints[FpdParams::kProductNo]) ||
            f.GetWord(3) != expectedWidth || f.GetWord(4) != expectedHeight || f.GetByte(6) != (dualDrive ? 1 : 0) ||
            f.GetBlockLength(0) < uint64_t(expectedWidth) * expectedHeight)
            continue;
        const uint8_t *e = f.GetBlockData(0);
        if (same) {
            for (uint64_t i = 0; i < uint64_t(mapWidth) * mapHeight; ++i) map[i] |= e[i];
            continue;
        }
        for (uint32_t r = 0; r < mapHeight; ++r) {
            // With an origin of (100, 50) and an extra map 1000 wide, row 0 of the cut-out starts
            // at 50 * 1000 + 100 = 50100.
            const uint8_t *from = e + (uint64_t(originY) + r) * expectedWidth + originX;
            uint8_t *to = map + uint64_t(r) * mapWidth;
            for (uint32_t x = 0; x < mapWidth; ++x) to[x] |= from[x];
        }
    }
}

// Turns the reported line position into row or column numbers, repeated for each group of lines
// across the image. A position of 0xFFFFFFFF or a kind of 255 yields no lines, as does a mode
// other than full.
void BuildTemporaryLines(std::vector<uint32_t> &rows, std::vector<uint32_t> &columns, const FpdParams &fpd,
                         const ImageSizeMode &mode, const PortableImageInfo &info) {
    if (mode.GetMode() != ImageSizeMode::kFull || info.lineReportPosition == 0xFFFFFFFFu || info.lineReportKind == 255)
        return;
    const SizeParams &sp = *mode.GetSizeParams();
    std::vector<uint32_t> *target = &rows;
    uint32_t limit = mode.GetHeight(), group = sp.slots[21], edge = sp.slots[22];
    bool reversed = false;
    // The line order picks the axis and the direction: 2 and 4 give rows counted from the far end,
    // 3 and 7 columns from the far end, 5 and 6 columns from the start, the rest rows from the
    // start.
    switch (fpd.ints[FpdParams::kLineOrder]) {
    case 2:
    case 4: reversed = true; break;
    case 3:
    case 7:
        target = &columns, limit = mode.GetWidth(), group = sp.slots[20], edge = sp.slots[25], reversed = true;
        break;
    case 5:
    case 6: target = &columns, limit = mode.GetWidth(), group = sp.slots[20], edge = sp.slots[24]; break;
    default: break;
    }
    const uint8_t k = info.lineReportKind;
    if ((k != 2 && k != 4) || group == 0) return;
    uint32_t p = info.lineReportPosition;
    // Positions beyond the image wrap in the reversed form; AddTemporaryLines refuses them.
    auto put = [&](uint64_t line) { target->push_back(uint32_t(reversed ? uint64_t(limit) - line - 1 : line)); };
    if (edge == 0) {
        if (k == 2) p /= 2;
        if (p < group)
            for (uint64_t i = 0; i < limit / group; ++i) put(i * group + p);
        return;
    }
    if (p >= group) return;
    // The first group is cut to edge lines, so it gets a line only if p lies inside it. With edge
    // 100, group 256, limit 612 and p 120 it gets none, and the later groups give 220 and 476.
    if (p < edge) put(p);
    for (uint64_t e = edge; e < limit; e += group) put(e + p);
}

bool MarksFit(uint64_t count, int32_t maxMB) {
    // Each mark is counted as 80 bytes and the total rounded down to whole megabytes: under a
    // limit of 1, 26214 marks still fit and 26215 do not. A negative limit turns into a huge
    // unsigned one.
    return (count * 80) / 1048576 <= static_cast<uint64_t>(static_cast<uint32_t>(maxMB));
}

// A failure after the settings are read leaves the object partly filled, and the next Load then
// returns kPortableBadState; Release clears it.
int32_t TemplateApplyingOfDefect::Load(const TemplateLoadContext &c) {
    if (params_ || !levels_.empty()) return kPortableBadState;
    if (!ContextComplete(c)) return kPortableBadArgument;
    const FpdParams &fpd = *c.fpdParams;
    const ImageSizeMode &mode = *c.sizeMode;
    const uint32_t W = mode.GetWidth(), H = mode.GetHeight();
    const bool dualDrive = fpd.ints[FpdParams::kDriveMode] != 0;
    const bool freeSync = fpd.ints[FpdParams::kTriggerMode] == 5;
    ImageRectArea dummy;
    mode.GetDummyArea(dummy);
    params_ = std::make_unique<DefectApplyingParams>();
    ReadDefectApplyingParams(*params_, *c.paramSetting, fpd);
    pixelType_ = std::make_unique<PixelTypeInfo>(static_cast<uint32_t>(fpd.ints[FpdParams::kPixelType]),
                                                 fpd.ints[FpdParams::kBitDepth]);
    levels_.resize(c.cache->levelCount);
    const DefectApplyingParams &ap = *params_;
    for (uint32_t i = 0; i < levels_.size(); ++i) {
        // Where levelCount exceeds the list of levels, the slots beyond the list use level 0.
        const uint8_t level = i < c.cache->levels.size() ? c.cache->levels[i] : 0;
        DataFileWithHeaderBySdkTemplate file;
        if (!file.Create(kFileDefect)) return kPortableFileFailed;
        if (!file.Load(defectPath(c, c.kind, level, 0))) return kPortableCannotRead;
        if (file.GetWord(1) != static_cast<uint16_t>(fpd.ints[FpdParams::kProductNo]) ||
            file.GetByte(6) != (dualDrive ? 1 : 0))
            return kPortableMismatch;
        DoDefectData_Buffers source;
        source.owns = false;
        uint32_t mapW = W, mapH = H;
        if (file.GetWord(3) != W || file.GetWord(4) != H) {
            // A map of another size is accepted only for a region image, and then only if it has
            // the size of the whole binned frame, from which the region is cut by origin and
            // stride.
            if (mode.GetMode() != ImageSizeMode::kRegion || file.GetWord(3) != mode.GetBinnedWidth() ||
                file.GetWord(4) != mode.GetBinnedHeight())
                return kPortableMismatch;
            mapW = mode.GetBinnedWidth();
            mapH = mode.GetBinnedHeight();
            source.subRectangle = true;
            source.originX = mode.GetRoiOutputLeft();
            source.originY = mode.GetRoiOutputTop();
            source.stride = mapW;
            // The region must lie inside the full-frame map.
            if (uint64_t(source.originX) + W > mapW || uint64_t(source.originY) + H > mapH) return kPortableMismatch;
        }
        if (!blocksHold(file, mapW, mapH, dualDrive)) return kPortableMismatch;
        uint8_t *map = file.GetBlockData(0);
        // A nonzero byte 10 keeps the extra maps out. For a region image they are expected at the
        // full binned size, so they are cut to the region if map is region-sized and merged pixel
        // for pixel if map is full-frame.
        if (file.GetByte(10) == 0) {
            const bool region = mode.GetMode() == ImageSizeMode::kRegion;
            MergeExtraDefectMaps(map, c, level, dualDrive, mapW, mapH, region ? mode.GetBinnedWidth() : W,
                                 region ? mode.GetBinnedHeight() : H, mode.GetRoiOutputLeft(), mode.GetRoiOutputTop());
        }
        // These pointers lead into file, which ends with this loop pass, so source only borrows
        // them and owns stays false.
        source.map = map;
        source.rowFlags = file.GetBlockData(1);
        source.columnFlags = file.GetBlockData(2);
        source.secondColumnFlags = dualDrive ? file.GetBlockData(3) : nullptr;

        DefectDataParams dp;
        dp.width = W;
        dp.height = H;
        dp.left = dummy.left, dp.top = dummy.top, dp.right = dummy.right, dp.bottom = dummy.bottom;
        dp.dualDrive = dualDrive ? 1 : 0;
        dp.method = ap.method;
        dp.splice = ap.splice ? 1 : 0;
        dp.chamferLength = static_cast<uint32_t>(ap.chamferLength);
        dp.linePercent = static_cast<uint8_t>(ap.linePercent);
        dp.doubleLines = ap.doubleLines ? 1 : 0;

        // The compare is unsigned, so a negative method also selects the clusters. InitCluster
        // does the whole set-up here, hence the continue past Init; a false from it, an
        // out-of-range radius included, is reported as kPortableNoMemory.
        if (static_cast<uint32_t>(ap.method) >= 2) {
            auto cluster = std::make_unique<DoDefectDataByCluster>();
            ClusterParams cp;
            cp.fpdParams = &fpd;
            cp.sizeMode = &mode;
            cp.windowRadius = ap.windowRadius;
            cp.rangeRadius = ap.rangeRadius;
            cp.minSize = ap.minSize;
            cp.maxSize = ap.maxSize;
            cp.checkerboard = ap.method == 1026 ? 1 : 0;
            const bool ok = cluster->InitCluster(&dp, &source, &cp);
            levels_[i] = std::move(cluster);
            if (!ok) {
                levels_[i]->Release();
                return kPortableNoMemory;
            }
            continue;
        }
        // Trigger mode 5 has to win over markEnable: Apply adds reported lines only to a
        // DoDefectDataTemporary.
        if (freeSync) {
            levels_[i] = std::make_unique<DoDefectDataTemporary>();
        } else if (!ap.markEnable) {
            levels_[i] = std::make_unique<DoDefectData>();
        } else {
            uint64_t count = 0;
            for (uint32_t r = 0; r < H; ++r) {
                const uint8_t *row = source.subRectangle
                                         ? map + (uint64_t(source.originY) + r) * source.stride + source.originX
                                         : map + uint64_t(r) * W;
                count += W - uint64_t(std::count(row, row + W, uint8_t(0)));
            }
            if (MarksFit(count, ap.markMaxMB))
                levels_[i] = std::make_unique<DoDefectDataByMark>();
            else
                levels_[i] = std::make_unique<DoDefectData>();
        }
        if (!levels_[i]->Init(&dp, &source)) {
            levels_[i]->Release();
            return kPortableNoMemory;
        }
    }
    // Kept as plain pointers for Apply, so the context's objects must stay alive until Release.
    fpd_ = c.fpdParams;
    mode_ = c.sizeMode;
    return kPortableOk;
}

void TemplateApplyingOfDefect::Release() {
    params_.reset();
    pixelType_.reset();
    levels_.clear();
    fpd_ = nullptr;
    mode_ = nullptr;
}

int32_t TemplateApplyingOfDefect::Apply(void *pixels, const ApplyRequest &request) {
    if (!params_ || !pixelType_ || request.slot >= levels_.size() || !levels_[request.slot] ||
        !levels_[request.slot]->GetParams() || !pixels)
        return kPortableCannotRead;
    DoDefectData &d = *levels_[request.slot];
    uint16_t *image = static_cast<uint16_t *>(pixels);
    auto *temporary = dynamic_cast<DoDefectDataTemporary *>(&d);
    bool added = false;
    if (temporary && request.info && fpd_ && mode_) {
        std::vector<uint32_t> rows, columns;
        BuildTemporaryLines(rows, columns, *fpd_, *mode_, *request.info);
        if (!rows.empty() || !columns.empty()) {
            temporary->AddTemporaryLines(rows, columns, true);
            added = true;
        }
    }
    d.Apply(image, *pixelType_);
    // Without the reset the lines of this image would carry over to the next one.
    if (added) temporary->ResetTemporary();
    return kPortableOk;
}

}  // namespace fpd::portable
