// The per-TFT holder's defect side: defect and registration templates, the default defect
// maps merged into them, the correction structures by method, the defect correction of one
// image with its exposure line, and the splice seam of the two-half panels.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"
#include "morvane/CalibrationMethods.h"
#include "morvane/GainArith.h"
#include "morvane/Kernels.h"
#include "morvane/ProductTable.h"
#include "morvane/TemplateNames.h"
#include "portable/Geometry.h"

namespace morvane {
namespace {

// Defect template header bytes.
constexpr std::size_t kDefectHalves = 406, kDefectBinning = 407, kDefectTftIndex = 411, kDefectMerged = 416;
// The same offset as kDefectMerged, but in the header of the common template container. The two
// are not interchangeable.
constexpr std::size_t kCommonTftIndex = 416;
// The bytes used from block 0 of a registration file; a shorter block makes the template bad.
constexpr std::size_t kRegistrationBytes = 68;
// Upper limit for the records of the neighbour list, line pair pixels included. Above it
// LoadDefectTemplate builds no list, and images are interpolated straight from the map.
constexpr uint32_t kMostListedPixels = 1310700;

bool FileExists(const std::string &path) {
    boost::system::error_code ec;
    return boost::filesystem::is_regular_file(path, ec);
}

// Multiplies as size_t, so large panels do not overflow int. It also serves as a row offset:
// Area(width, y) is the index of the first pixel of row y.
std::size_t Area(int w, int h) { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h); }

// Blocks 0-3 of a defect file hold at least the header's geometry.
bool DefectBlocksFit(const fpd::CDefectTemplateFile &f) {
    // The callers copy from these blocks by raw pointer, using the header's sizes, so this test
    // has to pass first. Block 0 is the pixel map, 1 the row flags, 2 the column flags and 3 the
    // bottom column flags.
    const int w = f.GetWidth(), h = f.GetHeight();
    return f.blocks.size() >= 4 && f.blocks[0].length >= Area(w, h) && f.blocks[1].length >= std::size_t(h) &&
           f.blocks[2].length >= std::size_t(w) && f.blocks[3].length >= std::size_t(w);
}

// Adjacent flagged lines from first to last inclusive; a line already paired with the one
// before it does not start a pair with the next.
template <class Add> void ScanPairs(const uint8_t *flags, int first, int last, Add &&add) {
    bool previous = false, previousPaired = false;
    for (int i = std::max(first, 0); i <= last; ++i) {
        const bool flagged = flags[i] != 0;
        const bool paired = flagged && previous && !previousPaired;
        if (paired) add(i - 1);
        previous = flagged;
        previousPaired = paired;
    }
}

float MeanOf(const std::vector<float> &v) {
    // Summed in double so that long profiles lose no precision; an empty vector gives 0 and no
    // division.
    double s = 0;
    for (float f : v) s += f;
    return v.empty() ? 0.0f : static_cast<float>(s / static_cast<double>(v.size()));
}

}  // namespace

// Scales the configured dummy margins to the current window and binning. It is worked out anew at
// each call, so it follows a change of settings or window without any cache to refresh.
Margins CCalibrationMethods::WindowMargins() const {
    WindowGeometry g;
    g.width = width_;
    g.height = height_;
    g.subWindow = subWindow_;
    g.left = left_;
    g.top = top_;
    g.fullWidth = fullWidth_;
    g.fullHeight = fullHeight_;
    g.binning = binning_;
    return ScaleMarginsToWindow(settings_.main.nffDummy, g);
}

// Rows top .. top + C - 1 of the usable area: C - i pixels from its left edge and C - i
// pixels ending at its right edge.
template <class T> void CCalibrationMethods::FillChamfer(T *buffer, T value) const {
    // With C = 3 the first usable row gets 3 pixels at each side, the next 2 and the third 1,
    // which makes 12 pixels in all. Rows and pixels past the window are cut off, and a length of 0
    // or less changes nothing.
    const int c = settings_.main.Cfg_ChamferingLength;
    if (c <= 0 || !buffer || width_ <= 0) return;
    const Margins m = WindowMargins();
    for (int i = 0; i < c; ++i) {
        const int y = m.top + i;
        if (y < 0 || y >= height_) break;
        T *row = buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        const int n = c - i;
        for (int x = m.left; x < m.left + n && x < width_; ++x) row[x] = value;
        const int end = width_ - m.right;
        for (int x = std::max(0, end - n); x < end; ++x) row[x] = value;
    }
}
// The template body is in this source file, so these instantiations are what other files can link
// to. A new pixel type needs its own line here.
template void CCalibrationMethods::FillChamfer<uint8_t>(uint8_t *, uint8_t) const;
template void CCalibrationMethods::FillChamfer<uint16_t>(uint16_t *, uint16_t) const;
template void CCalibrationMethods::FillChamfer<int32_t>(int32_t *, int32_t) const;

// Replaces all defect tables with zeroed ones, or returns 38 with none left if memory runs out. An
// empty linePairs is the sign that pair search is off. Its size of height + width + 2 is ample, as
// ScanPairs uses each line in at most one pair.
int CCalibrationMethods::AllocateDefectTables(bool withLinePairs, bool zeroFill) {
    (void)zeroFill;  // vectors always start zeroed
    try {
        defect_.Release();
        defect_.map.assign(Pixels(), 0);
        defect_.workingMap.assign(Pixels(), 0);
        defect_.rowFlags.assign(static_cast<std::size_t>(height_), 0);
        defect_.workingRowFlags.assign(static_cast<std::size_t>(height_), 0);
        defect_.columnFlags.assign(static_cast<std::size_t>(width_), 0);
        defect_.bottomColumnFlags.assign(static_cast<std::size_t>(width_), 0);
        if (withLinePairs) defect_.linePairs.assign(static_cast<std::size_t>(height_ + width_ + 2), LinePairRecord{});
        return 0;
    } catch (const std::bad_alloc &) {
        defect_.Release();
        return 38;
    }
}

// neighbours_ holds a raw pointer into neighbourRecords_, so both are dropped together. The
// correctors go too, and the next load creates them with the settings of that time.
void CCalibrationMethods::ReleaseDefect() {
    defect_.Release();
    std::vector<NeighbourRecord>().swap(neighbourRecords_);
    neighbours_ = DefectNeighbourList{};
    clusterCorrector_.reset();
    clusterDefect_.reset();
    lineDetector_.reset();
}

void CCalibrationMethods::ReleaseRegistration() { std::vector<uint8_t>().swap(registration_); }

// ORs the factory map and then the user-edited map into map, so pixels already marked stay marked.
// A file that is missing, unreadable or made for another panel size, drive type or TFT is skipped
// without an error. The merged flags are only raised here, so the caller has to clear them
// beforehand.
void CCalibrationMethods::MergeDefaultDefectMaps(uint8_t *map, int product, bool dualDrive, int tw, int th,
                                                 int fullWidth, int fullHeight, int left, int top, int tftNumber,
                                                 const std::string &workDir, bool shortNames, bool *factoryMerged,
                                                 bool *userMerged) {
    (void)product;
    if (!map) return;
    const std::string folder = DefaultFolder(WithTrailingSeparator(workDir));
    const DefaultDefectMap kinds[] = {DefaultDefectMap::Factory, DefaultDefectMap::UserEdit};
    bool *flags[] = {factoryMerged, userMerged};
    for (int k = 0; k < 2; ++k) {
        const std::string path = DefaultDefectMapPath(folder, kinds[k], fullWidth, fullHeight, tftNumber, shortNames);
        fpd::CDefectTemplateFile file;
        if (!FileExists(path) || file.LoadDefect(fpd::StringToWString(path), false) != 0) continue;
        if (file.GetWidth() != fullWidth || file.GetHeight() != fullHeight ||
            (file.header[kDefectHalves] != 0) != dualDrive ||
            file.header[kDefectTftIndex] != static_cast<uint8_t>(tftNumber) || !DefectBlocksFit(file))
            continue;
        const uint8_t *source = file.blocks[0].data;
        // A map of the full panel takes the file pixel by pixel. A window takes its part of it:
        // for a panel 3072 wide with left 200 and top 100, row 0 of the window starts at source
        // index 100 * 3072 + 200 = 307400. A window reaching over the panel's edge is skipped.
        if (tw == fullWidth && th == fullHeight) {
            for (std::size_t i = 0; i < Area(tw, th); ++i) map[i] |= source[i];
        } else {
            if (left < 0 || top < 0 || left + tw > fullWidth || top + th > fullHeight) continue;
            for (int r = 0; r < th; ++r) {
                const uint8_t *from = source + Area(fullWidth, top + r) + static_cast<std::size_t>(left);
                uint8_t *to = map + Area(tw, r);
                for (int x = 0; x < tw; ++x) to[x] |= from[x];
            }
        }
        if (flags[k]) *flags[k] = true;
    }
}

// Loads the template for the current naming context and prepares what ApplyDefectCorrection will
// use. A missing file returns kNoTemplate before anything is touched, so tables loaded earlier
// stay. A file that does not fit, or a corrector that fails to start, returns kBadTemplate with
// all defect data released.
int CCalibrationMethods::LoadDefectTemplate(bool markReferences, bool *factoryMerged, bool *userMerged) {
    if (!prepared_) return kNotPrepared;
    markReferences_ = markReferences;
    const NamingContext c = Naming();
    const std::string path = DefectTemplatePath(c);
    if (!FileExists(path)) return kNoTemplate;
    // The pair table is made for single-drive panels when the setting asks for it; otherwise it
    // stays empty and FindDoubleBadLines finds nothing.
    const int allocated =
        AllocateDefectTables(!dualDrive_ && settings_.defect.Cfg_EnableDoubleBadLineDefect, false);
    if (allocated != 0) return allocated;

    // The checks and the setup sit in one lambda, so each failure takes the same way out, through
    // ReleaseDefect below.
    const bool ok = [&]() {
        fpd::CDefectTemplateFile file;
        if (file.LoadDefect(fpd::StringToWString(path), false) != 0) return false;
        const int w = file.GetWidth(), h = file.GetHeight();
        const bool same = w == width_ && h == height_;
        // Two sizes are accepted: that of the window itself, or that of the full panel, from which
        // the window is cut further down.
        if (!same && !(w == fullWidth_ && h == fullHeight_)) return false;
        const bool halves = file.header[kDefectHalves] != 0;
        if (halves != dualDrive_ || file.header[kDefectTftIndex] != static_cast<uint8_t>(tftNumber_) ||
            !DefectBlocksFit(file))
            return false;
        if (!same && (top_ + height_ > h || left_ + width_ > w)) return false;
        // An empty bottomColumnFlags is how later code recognises a single-drive panel, for
        // instance when ApplyDefectCorrection marks columns for the line detector.
        if (!halves) std::vector<uint8_t>().swap(defect_.bottomColumnFlags);
        uint8_t *block = file.blocks[0].data;
        // A non-zero header byte says the default maps are already in this template. Otherwise
        // they are merged into the loaded copy in memory; the file on disk is not changed.
        if (file.header[kDefectMerged] == 0)
            MergeDefaultDefectMaps(block, product_, dualDrive_, w, h, fullWidth_, fullHeight_, left_, top_, tftNumber_,
                                   workDir_, shortNames_, factoryMerged, userMerged);
        // The corner pixels are cleared before the line flags are recomputed. For a full-panel
        // file this is left until after the cut, because the chamfer is placed by the window's
        // margins and width.
        if (same) FillChamfer<uint8_t>(block, 0);
        file.RecomputeLineFlags();

        // Read after the recomputation, since the merge may have completed whole bad rows or
        // columns.
        const uint8_t *rows = file.blocks[1].data, *columns = file.blocks[2].data, *bottom = file.blocks[3].data;
        if (same) {
            std::memcpy(defect_.map.data(), block, Pixels());
            std::memcpy(defect_.rowFlags.data(), rows, std::size_t(height_));
            std::memcpy(defect_.columnFlags.data(), columns, std::size_t(width_));
            if (halves) std::memcpy(defect_.bottomColumnFlags.data(), bottom, std::size_t(width_));
        } else {
            // Copies the window row by row out of the panel map. The flags are cut the same way,
            // so a line's flag here was worked out over the full panel and not over the window.
            for (int r = 0; r < height_; ++r)
                std::memcpy(defect_.map.data() + Area(width_, r), block + Area(w, top_ + r) + std::size_t(left_),
                            std::size_t(width_));
            std::memcpy(defect_.rowFlags.data(), rows + top_, std::size_t(height_));
            std::memcpy(defect_.columnFlags.data(), columns + left_, std::size_t(width_));
            if (halves) std::memcpy(defect_.bottomColumnFlags.data(), bottom + left_, std::size_t(width_));
        }
        // Marks for a single image go into the working copies, and the loaded tables stay as the
        // state to return to.
        defect_.workingMap = defect_.map;
        defect_.workingRowFlags = defect_.rowFlags;
        FillChamfer<uint8_t>(defect_.map.data(), 0);

        uint32_t pairPixels = 0;
        // Has to come before the neighbour list is sized, because pairPixels is part of the list's
        // capacity.
        FindDoubleBadLines(defect_.rowFlags.data(), defect_.columnFlags.data(), &pairPixels);

        defectMethod_ = settings_.mode.dynamic ? settings_.defect.Cfg_DefectMethod_dynamic
                                               : settings_.defect.Cfg_DefectMethod;
        const DefectSettings &d = settings_.defect;
        // Method 1 uses ClusterDefectCorrector, and 2 and above use CClusterDefect with the
        // variant number reduced by 2, so method 3 asks for variant 1. Other values interpolate
        // pixels, with a prepared neighbour list if markReferences was requested.
        if (defectMethod_ == 1) {
            if (!clusterCorrector_) {
                clusterCorrector_ = std::make_unique<ClusterDefectCorrector>();
                if (!clusterCorrector_->Init(width_, height_)) return false;
            }
            if (clusterCorrector_->LoadDefectMap(defect_.map.data(), std::size_t(width_), height_) != 0) return false;
        } else if (defectMethod_ >= 2) {
            if (!clusterDefect_) clusterDefect_ = std::make_unique<CClusterDefect>();
            if (!clusterDefect_->Init(defect_.map.data(), width_, height_, unsigned(defectMethod_ - 2),
                                      d.Cfg_ClusterDftWndRadius, d.Cfg_ClusterDftRangeRadius))
                return false;
        } else if (markReferences_) {
            const int chamfer = settings_.main.Cfg_ChamferingLength;
            // The two corners have C(C+1)/2 pixels each, together C(C+1), so C = 3 gives 12. They
            // are counted separately because they were cleared in the map, while
            // BuildDefectReferences still hands the chamfer length to the list builder.
            uint32_t count = chamfer >= 1 ? uint32_t(chamfer) * uint32_t(chamfer + 1) : 0;
            for (uint8_t b : defect_.map) count += b != 0;
            neighbours_ = DefectNeighbourList{};
            // A count below the threshold, or a total above the limit, leaves the list out. The
            // sum is made in 64 bits so that it cannot wrap and slip under the limit.
            if (count >= neighbours_.threshold && uint64_t(count) + pairPixels <= kMostListedPixels) {
                try {
                    neighbourRecords_.assign(count + pairPixels, NeighbourRecord{});
                    neighbours_.count = count;
                    neighbours_.capacity = count + pairPixels;
                    neighbours_.records = neighbourRecords_.data();
                    // A failed build or a lack of memory just drops the list. The load still
                    // succeeds, and ApplyDefectCorrection finds a count of 0 and interpolates from
                    // the map.
                    if (BuildDefectReferences() != 0) {
                        std::vector<NeighbourRecord>().swap(neighbourRecords_);
                        neighbours_ = DefectNeighbourList{};
                    }
                } catch (const std::bad_alloc &) {
                    std::vector<NeighbourRecord>().swap(neighbourRecords_);
                    neighbours_ = DefectNeighbourList{};
                }
            }
        }
        // Created once and then kept over later loads until ReleaseDefect. A setting of 0 turns it
        // off, and 1 stands for variant 0.
        if (d.Cfg_ExtraLineDftMethod > 0 && !lineDetector_) {
            lineDetector_ = std::make_unique<CDefectLineByPointMatching>();
            if (!lineDetector_->Init(nullptr, width_, height_, unsigned(d.Cfg_ExtraLineDftMethod - 1),
                                     d.Cfg_ExtraLineDftWndRadius, d.Cfg_ExtraLineDftRangeRadius))
                return false;
        }
        return true;
    }();
    if (!ok) {
        ReleaseDefect();
        return kBadTemplate;
    }
    return 0;
}

// A missing file keeps the registration loaded before, while a file of the wrong type, size or
// TFT, or one too short, clears it and returns kBadTemplate.
int CCalibrationMethods::LoadRegistrationTemplate() {
    if (!prepared_) return kNotPrepared;
    const NamingContext c = Naming();
    const std::string path = RegistrationTemplatePath(c);
    if (!FileExists(path)) return kNoTemplate;
    fpd::CCommonTemplateFile file;
    if (file.LoadFromFile(path) != 0 || file.GetFileType() != u"registration" || file.GetWidth() != width_ ||
        file.GetHeight() != height_ || file.header[kCommonTftIndex] != static_cast<uint8_t>(tftNumber_) ||
        file.blocks.empty() || file.blocks[0].length < kRegistrationBytes) {
        ReleaseRegistration();
        return kBadTemplate;
    }
    ReleaseRegistration();
    // The buffer is 4 bytes longer than what is copied; those last bytes stay zero.
    registration_.assign(72, 0);
    std::memcpy(registration_.data(), file.blocks[0].data, kRegistrationBytes);
    return 0;
}

// path is both input and output: it changes to the merged file once that has been saved, and
// otherwise keeps the caller's name. It returns 14 for a template that cannot be used, and 2 when
// the panel size cannot be found or saving fails. The outputs are cleared first, so they are
// defined on every return.
int CCalibrationMethods::MergeDefectTemplate(std::string &path, const std::string &workDir, int *count,
                                             bool *factoryMerged, bool *userMerged) {
    if (count) *count = 0;
    if (factoryMerged) *factoryMerged = false;
    if (userMerged) *userMerged = false;
    fpd::CDefectTemplateFile file;
    if (file.LoadDefect(fpd::StringToWString(path), false) != 0 || !DefectBlocksFit(file)) return 14;
    // A template that already contains the default maps is left alone, and just its defect count
    // is reported.
    if (file.header[kDefectMerged] != 0) {
        if (count) *count = file.defectCount;
        return 0;
    }
    const int product = file.GetProductNo(), w = file.GetWidth(), h = file.GetHeight();
    const bool halves = file.header[kDefectHalves] != 0;
    const int binning = file.header[kDefectBinning], tft = file.header[kDefectTftIndex];
    int left = 0, top = 0, fullWidth = w, fullHeight = h;
    // An origin in the file name means the template covers a window. The default maps are stored
    // for the full panel, so the panel size at this binning is derived from the product table.
    // Without an origin the template's own size serves as the panel size.
    if (ReadLeftTopFromName(path, left, top)) {
        CFpdProdManager products;
        const FpdProductInfo *info = products.Find(product);
        if (!info) return 2;
        SizeParams size;
        size.slots[SizeParams::kFullWidth] = static_cast<uint32_t>(info->fullWidth);
        size.slots[SizeParams::kFullHeight] = static_cast<uint32_t>(info->fullHeight);
        size.slots[SizeParams::kBinning] = static_cast<uint32_t>(binning);
        size.slots[SizeParams::kProductNo] = static_cast<uint32_t>(product);
        fpd::portable::ImageSizeMode mode;
        mode.Init(size, true, true, true);
        if (mode.GetMode() != fpd::portable::ImageSizeMode::kBinned) return 2;
        fullWidth = static_cast<int>(mode.GetWidth());
        fullHeight = static_cast<int>(mode.GetHeight());
    } else {
        left = top = 0;
    }
    bool factory = false, user = false;
    MergeDefaultDefectMaps(file.blocks[0].data, product, halves, w, h, fullWidth, fullHeight, left, top, tft, workDir,
                           false, &factory, &user);
    // Nothing was added, so no file is written and path stays. The flags are recomputed in memory
    // before the count is reported.
    if (!factory && !user) {
        file.RecomputeLineFlags();
        if (count) *count = file.defectCount;
        return 0;
    }
    const std::string merged =
        DefaultDefectMapPath(DefaultFolder(WithTrailingSeparator(workDir)), DefaultDefectMap::Merge, w, h, tft, false);
    boost::system::error_code ec;
    // The error code is not looked at, because a folder that could not be made shows up as a
    // failed save just below.
    boost::filesystem::create_directories(boost::filesystem::path(merged).parent_path(), ec);
    if (file.SaveToFile(fpd::StringToWString(merged), false) != 0) return 2;
    path = merged;
    if (count) *count = file.defectCount;
    if (factoryMerged) *factoryMerged = factory;
    if (userMerged) *userMerged = user;
    return 0;
}

// Rebuilds the pair table from the given flags, rows first and then columns, inside the usable
// margins. total gets two lines' worth of pixels per pair: with a width of 3072 and side margins
// of 10 each, a row pair counts 2 * 3052 = 6104. With no pair table both results are 0.
void CCalibrationMethods::FindDoubleBadLines(const uint8_t *rowFlags, const uint8_t *columnFlags, uint32_t *total) {
    defect_.linePairCount = 0;
    uint32_t pixels = 0;
    if (!defect_.linePairs.empty()) {
        const Margins m = WindowMargins();
        auto add = [&](uint8_t orientation, int first, int length) {
            if (defect_.linePairCount >= defect_.linePairs.size()) return;
            LinePairRecord &p = defect_.linePairs[defect_.linePairCount++];
            p.pairFlag = 1;
            p.orientation = orientation;
            p.first = first;
            pixels += 2u * static_cast<uint32_t>(std::max(0, length));
        };
        if (rowFlags)
            ScanPairs(rowFlags, m.top, height_ - m.bottom - 1,
                      [&](int first) { add(1, first, width_ - m.left - m.right); });
        if (columnFlags)
            ScanPairs(columnFlags, m.left, width_ - m.right - 1,
                      [&](int first) { add(0, first, height_ - m.top - m.bottom); });
    }
    if (total) *total = pixels;
}

void CCalibrationMethods::ResetWorkingDefects() {
    // Copying the map back costs a pass over all pixels, so it is done just when something was
    // marked. Code that writes to the working tables therefore has to set dirty.
    if (!defect_.dirty) return;
    defect_.dirty = 0;
    defect_.workingMap = defect_.map;
    defect_.workingRowFlags = defect_.rowFlags;
}

int CCalibrationMethods::BuildDefectReferences() {
    const Margins m = WindowMargins();
    return BuildDefectNeighbourList(&neighbours_, defect_.map.empty() ? nullptr : defect_.map.data(),
                                    defect_.linePairs.data(), defect_.linePairCount, width_, height_,
                                    uint16_t(m.left), uint16_t(m.top), uint16_t(m.right), uint16_t(m.bottom),
                                    uint16_t(std::max(0, settings_.main.Cfg_ChamferingLength)))
               ? 0
               : 2;
}

// Rebuilds row r from its raw copy, reference, by scaling even and odd columns separately to the
// level of the neighbouring rows. Those rows must exist with some distance to the edge, so r has
// to lie in 2..height - 3; otherwise the image is left alone and 20 returned. Pixels in the
// permanent map neither count towards the means nor get changed, so they keep the value
// interpolated before.
int CCalibrationMethods::CorrectExposureLine(uint16_t *image, int r, int ceiling, const uint16_t *reference) {
    if (!image || defect_.map.empty() || !reference || r <= 1 || r >= height_ - 2) return 20;
    if (width_ <= 1) return 3001;
    const uint8_t *map = defect_.map.data() + Area(width_, r);
    uint16_t *row = image + Area(width_, r);
    const uint16_t *above = row - width_, *below = row + width_;
    double re = 0, ro = 0, be = 0, ao = 0;
    int ne = 0, no = 0;
    for (int x = 0; x < width_; ++x) {
        if (map[x]) continue;
        if (x % 2 == 0) {
            re += reference[x];
            be += below[x];
            ++ne;
        } else {
            ro += reference[x];
            ao += above[x];
            ++no;
        }
    }
    // Without a good pixel in both column groups there is no mean to divide by.
    if (ne == 0 || no == 0) return 3001;
    const float Re = float(re / ne), Be = float(be / ne), Ro = float(ro / no), Ao = float(ao / no);
    const float dE = Re - Ao, dO = Ro - Be;
    // E works out as Ao / Re and O as Be / Ro. With Re = 1200 and Ao = 1000, dE is 200 and E is 1
    // - 200 / 1200 = 0.833, so a raw value of 1200 becomes about 1000. A mean of zero leaves its
    // columns unscaled.
    const float E = Re != 0 ? 1.0f - dE / Re : 1.0f, O = Ro != 0 ? 1.0f - dO / Ro : 1.0f;
    auto limit = [ceiling](float v) {
        if (v > float(ceiling)) return uint16_t(ceiling);
        return uint16_t(v < 0 ? 0 : int(v));
    };
    for (int x = 0; x < width_; ++x)
        if (!map[x]) row[x] = limit(float(reference[x]) * (x % 2 == 0 ? E : O));
    // The column group that was further off is smoothed with its neighbours from the closer group.
    // Deviations are cut to whole numbers first, so 3.2 and 3.9 count as equal and nothing is
    // smoothed. Each set of weights sums to 1, which keeps the level. row[x - 1] and row[x + 1]
    // belong to the other group, so the loop does not read its own results.
    const int aE = int(std::fabs(dE)), aO = int(std::fabs(dO));
    if (aO < aE) {
        for (int x = 0; x < width_; x += 2) {
            if (map[x]) continue;
            if (x == 0)
                row[0] = limit(0.3f * above[1] + 0.6f * row[1] + 0.1f * row[0]);
            else if (x + 1 < width_)
                row[x] = limit(0.3f * (row[x - 1] + row[x + 1]) + 0.15f * above[x + 1] + 0.15f * above[x - 1] +
                               0.1f * row[x]);
        }
    } else if (aE < aO) {
        for (int x = 1; x < width_; x += 2) {
            if (map[x]) continue;
            if (x == width_ - 1)
                row[x] = limit(0.3f * below[width_ - 2] + 0.6f * row[width_ - 2] + 0.1f * row[x]);
            else
                row[x] = limit(0.3f * (row[x - 1] + row[x + 1]) + 0.15f * below[x + 1] + 0.15f * below[x - 1] +
                               0.1f * row[x]);
        }
    }
    return 0;
}

// Marks rows for the current image in the working tables and sets dirty, so that
// ResetWorkingDefects takes them out again. With everyOther, the pixel marks go to the odd or the
// even columns alone, but the row flag and the detector mark stand for the whole row. Rows outside
// the image are passed over.
void CCalibrationMethods::MarkDefectRows(const std::vector<int> &rows, bool everyOther, bool oddColumns,
                                         bool linePass, bool skipPixels, CDefectLineByPointMatching *detector) {
    for (int y : rows) {
        if (y < 0 || y >= height_) continue;
        if (!skipPixels) {
            uint8_t *row = defect_.workingMap.data() + Area(width_, y);
            if (everyOther)
                for (int x = oddColumns ? 1 : 0; x < width_; x += 2) row[x] = 255;
            else
                std::fill(row, row + width_, uint8_t(255));
        }
        if (linePass) defect_.workingRowFlags[std::size_t(y)] = 255;
        if (detector) detector->MarkLine(true, y);
    }
    defect_.dirty = 1;
}

// Corrects one image. A negative status means a plain image or one with a single exposure row,
// given by line; 2 and 4 mean gate-block readout, where a line repeats in each block. 20 is
// returned for no image, for a negative status without a loaded map, and when neither pixels,
// lines nor the detector are asked for.
int CCalibrationMethods::ApplyDefectCorrection(uint16_t *image, int line, int status, bool linePass, bool skipPixels,
                                               bool lineDetector) {
    const bool hasTables = !defect_.map.empty();
    if (!image || (status < 0 && !hasTables) || (!linePass && skipPixels && !lineDetector)) return 20;
    const MainSettings &main = settings_.main;
    const DefectSettings &d = settings_.defect;
    const Margins m = WindowMargins();
    const uint16_t L = uint16_t(m.left), T = uint16_t(m.top), R = uint16_t(m.right), B = uint16_t(m.bottom);
    const uint16_t chamfer = uint16_t(std::max(0, main.Cfg_ChamferingLength));
    const uint8_t depth = uint8_t(bitDepth_);
    const int maximum = bitDepth_ == 16 ? 65535 : bitDepth_ == 15 ? 32767 : 16383;
    const int method = settings_.grid.Cfg_GrSpecialBadLinesMethod;

    CDefectLineByPointMatching *detector = nullptr;
    if (lineDetector_ && lineDetector) {
        detector = lineDetector_.get();
        // The detector keeps its marks between images, so they are cleared and the permanent bad
        // lines entered again. Columns are entered for single-drive panels alone, recognised by
        // the empty bottom flags.
        detector->ClearMarks();
        if (hasTables) {
            for (int y = 0; y < height_; ++y)
                if (defect_.rowFlags[std::size_t(y)]) detector->MarkLine(true, y);
            if (defect_.bottomColumnFlags.empty())
                for (int x = 0; x < width_; ++x)
                    if (defect_.columnFlags[std::size_t(x)]) detector->MarkLine(false, x);
        }
    }
    auto detectorStep = [&]() {
        if (detector && hasTables) detector->CorrectLines(image, d.Cfg_ExtraLineDftMaxDelta);
    };
    auto pixels = [&](const uint8_t *map, uint16_t c) {
        InterpolateDefectPixels(image, map, defect_.linePairs.data(), defect_.linePairCount, depth, width_, height_, L,
                                T, R, B, c);
    };
    auto lines = [&](const uint8_t *rowFlags) {
        CorrectDefectLines(image, rowFlags, defect_.columnFlags.empty() ? nullptr : defect_.columnFlags.data(), width_,
                           height_, depth, L, T, R, B, method);
    };

    // Both cluster methods work on the map they got at load time and return here, so line and
    // status have no effect with them.
    if (clusterCorrector_) {
        // The setting is a radius and the corrector takes a window size: radius 2 gives 5. When
        // both settings are -1, window 3 and range 10 are used.
        const bool defaults = d.Cfg_ClusterDftWndRadius == -1 && d.Cfg_ClusterDftRangeRadius == -1;
        clusterCorrector_->Correct(image, defaults ? 3 : 2 * d.Cfg_ClusterDftWndRadius + 1,
                                   defaults ? 10 : d.Cfg_ClusterDftRangeRadius);
        detectorStep();
        return 0;
    }
    if (clusterDefect_) {
        clusterDefect_->Correct(image, d.Cfg_ClusterDftMinSize, d.Cfg_ClusterDftMaxSize);
        detectorStep();
        return 0;
    }

    if (status < 0) {
        if (line < 0) {
            if (!skipPixels) {
                // Marked rows exist in the working map alone. The neighbour list was built from
                // the permanent map and would miss them, so it is used just when nothing is
                // marked.
                if (defect_.dirty) {
                    pixels(defect_.workingMap.data(), chamfer);
                    ResetWorkingDefects();
                } else if (markReferences_ && neighbours_.count > 0 && neighbours_.records) {
                    ApplyDefectNeighbourList(image, &neighbours_, depth);
                } else {
                    pixels(defect_.map.data(), chamfer);
                }
            }
            if (linePass) lines(defect_.rowFlags.data());
            detectorStep();
            return 0;
        }
        // line may run past the image height and is wrapped: 3100 on a panel of 3072 rows is row
        // 28.
        const int r = height_ > 0 ? line % height_ : 0;
        // The first and the last row lack a neighbour on one side, so they are not marked as
        // exposure rows and get the permanent correction.
        if (r == 0 || r == height_ - 1) {
            if (!skipPixels) {
                pixels(defect_.dirty ? defect_.workingMap.data() : defect_.map.data(), 0);
                ResetWorkingDefects();
            }
            if (linePass) {
                lines(defect_.rowFlags.data());
                return 0;
            }
            detectorStep();
            return 0;
        }
        // With the clipping option the row after the exposure row is treated as affected too, if
        // there is one.
        const bool two = clippingOption_ && r + 1 < height_;
        if (!skipPixels) {
            defect_.dirty = 1;
            std::fill_n(defect_.workingMap.data() + Area(width_, r), width_, uint8_t(255));
            if (two) std::fill_n(defect_.workingMap.data() + Area(width_, r + 1), width_, uint8_t(255));
            if (!linePass) {
                std::vector<uint16_t> saved;
                try {
                    // The raw row has to be saved before the interpolation overwrites it, because
                    // CorrectExposureLine scales these values. In rows 1 and height - 2 that call
                    // refuses, its result is ignored, and the interpolated row stays.
                    saved.assign(image + Area(width_, r), image + Area(width_, r + 1));
                } catch (const std::bad_alloc &) {
                    ResetWorkingDefects();
                    return 38;
                }
                pixels(defect_.workingMap.data(), 0);
                CorrectExposureLine(image, r, maximum, saved.data());
            } else {
                pixels(defect_.workingMap.data(), 0);
            }
        }
        if (linePass) {
            defect_.workingRowFlags[std::size_t(r)] = 255;
            if (two) defect_.workingRowFlags[std::size_t(r + 1)] = 255;
            defect_.dirty = 1;
            lines(defect_.workingRowFlags.data());
            ResetWorkingDefects();
            return 0;
        }
        if (detector) {
            detector->MarkLine(true, r);
            if (two) detector->MarkLine(true, r + 1);
        }
        ResetWorkingDefects();
        // The limits keep rows r - 6 to r + 5, which are read below, inside the image. median3
        // takes the middle one of three row-to-row steps, so a single outlier has no effect: steps
        // of 3, 50 and 4 give 4.
        if (clippingOption_ && r > 6 && r < height_ - 5) {
            auto at = [&](int k, int x) { return int(image[Area(width_, r + k) + std::size_t(x)]); };
            auto median3 = [](int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
            auto clamp = [maximum](int v) { return uint16_t(std::min(maximum, std::max(0, v))); };
            for (int x = 0; x < width_; ++x) {
                const int rising = std::abs(median3(at(-5, x) - at(-6, x), at(-4, x) - at(-5, x), at(-3, x) - at(-4, x)));
                const int falling = std::abs(median3(at(5, x) - at(4, x), at(4, x) - at(3, x), at(3, x) - at(2, x)));
                const int above = at(-2, x) > at(-3, x) ? at(-2, x) - rising : at(-2, x) + rising;
                const int here = at(1, x) > at(2, x) ? at(1, x) - falling : at(1, x) + falling;
                image[Area(width_, r - 1) + std::size_t(x)] = clamp(above);
                image[Area(width_, r) + std::size_t(x)] = clamp(here);
            }
        }
        detectorStep();
        return 0;
    }

    // Gate-block readout: the rows read while the exposure came are marked for this image.
    bool temporary = false;
    // Remembers a line outside the gate block. No rows are marked then, but the permanent defects
    // are still corrected; 20 is returned when there are none loaded either.
    bool refused = false;
    if (status == 2 || status == 4) {
        // With status 2 and no gate edge there are two line numbers per gate row, hence the
        // doubled range.
        const bool inRange = line >= 0 && (status == 4 ? line < gateSize_
                                                       : (gateEdge_ == 0 ? line < 2 * gateSize_ : line < gateSize_));
        if (!inRange || gateSize_ <= 0) {
            refused = true;
        } else {
            // Even without a template the exposed rows can be corrected: empty tables are made for
            // this image and released at the end.
            if (!hasTables) {
                const int code = AllocateDefectTables(false, true);
                if (code != 0) return code;
                defect_.bottomColumnFlags.clear();
                temporary = true;
            }
            std::vector<int> rows;
            if (gateEdge_ > 0) {
                if (line < gateEdge_) rows.push_back(line);
                for (int k = gateEdge_; k < height_; k += gateSize_)
                    if (line + k < height_) rows.push_back(line + k);
                MarkDefectRows(rows, false, false, linePass, skipPixels, detector);
            } else if (status == 2) {
                for (int i = 0; i < height_ / gateSize_; ++i) rows.push_back(line / 2 + i * gateSize_);
                MarkDefectRows(rows, true, line % 2 == 0, linePass, skipPixels, detector);
            } else {
                for (int i = 0; i < height_ / gateSize_; ++i) rows.push_back(line + i * gateSize_);
                MarkDefectRows(rows, false, false, linePass, skipPixels, detector);
            }
        }
    }
    if (defect_.map.empty()) return refused ? 20 : 0;
    if (!skipPixels) {
        if (defect_.dirty) {
            // The pairs are searched again because a marked row can form a pair with a bad row
            // next to it.
            FindDoubleBadLines(defect_.workingRowFlags.data(), defect_.columnFlags.data(), nullptr);
            pixels(defect_.workingMap.data(), 0);
        } else {
            pixels(defect_.map.data(), 0);
        }
    }
    if (linePass) lines(defect_.dirty ? defect_.workingRowFlags.data() : defect_.rowFlags.data());
    if (detector) detector->CorrectLines(image, d.Cfg_ExtraLineDftMaxDelta);
    // Temporary tables must not outlive the image, or the next call would take them for a loaded
    // template. Loaded ones just lose their marks.
    if (temporary)
        ReleaseDefect();
    else
        ResetWorkingDefects();
    return 0;
}

// Replaces the exposure rows without needing a defect map. Status 2 picks rows as
// ApplyDefectCorrection does, but with no gate edge it interpolates the whole row and not every
// second column. Other non-negative statuses mean a single row.
int CCalibrationMethods::InterpolateExposureLines(uint16_t *image, int line, int status) const {
    if (!image || status < 0 || height_ <= 0) return 20;
    std::vector<int> rows;
    if (status == 2) {
        if (line < 0 || gateSize_ <= 0 || (gateEdge_ == 0 ? line >= 2 * gateSize_ : line >= gateSize_)) return 20;
        if (gateEdge_ > 0) {
            if (line < gateEdge_) rows.push_back(line);
            for (int k = gateEdge_; k < height_; k += gateSize_)
                if (line + k < height_) rows.push_back(line + k);
        } else {
            for (int i = 0; i < height_ / gateSize_; ++i) rows.push_back(line / 2 + i * gateSize_);
        }
    } else {
        // The second addition makes negative lines wrap as well: -1 becomes the last row, which is
        // then left out, like row 0, for lack of a neighbour.
        const int r = ((line % height_) + height_) % height_;
        if (r > 0 && r < height_ - 1) rows.push_back(r);
    }
    const Margins m = WindowMargins();
    // One pixel further in than the margins, because the diagonals read x - 1 and x + 1. The row
    // test below does the same for the rows above and below.
    const int x0 = m.left + 1, x1 = width_ - m.right - 2;
    if (x0 > x1) return 0;
    for (int y : rows) {
        if (y < m.top + 1 || y > height_ - m.bottom - 2) continue;
        const uint16_t *up = image + Area(width_, y - 1), *down = image + Area(width_, y + 1);
        uint16_t *row = image + Area(width_, y);
        for (int x = x0; x <= x1; ++x) {
            // Averages along the direction in which the two neighbours agree best; a tie goes to
            // the vertical. With 100, 200, 300 above and 310, 240, 105 below, the differences are
            // 5, 40 and 10, so the first diagonal wins and gives (100 + 105) / 2 = 102.
            const int d0 = std::abs(up[x - 1] - down[x + 1]), d1 = std::abs(up[x] - down[x]),
                      d2 = std::abs(up[x + 1] - down[x - 1]);
            if (d0 < d1 && d0 < d2)
                row[x] = uint16_t((up[x - 1] + down[x + 1]) / 2);
            else if (d2 < d0 && d2 < d1)
                row[x] = uint16_t((up[x + 1] + down[x - 1]) / 2);
            else
                row[x] = uint16_t((up[x] + down[x]) / 2);
        }
    }
    return 0;
}

// Takes the weighted deviation of the reference from its own mean out of the image, which keeps
// the overall level. With mean 1000, weight 0.5, reference 1100 and image 3000 the result is 500 +
// 3000 - 550 = 2950. Margins are left alone.
int CCalibrationMethods::SubtractReferenceDeviation(uint16_t *image, uint16_t *reference, double weight) const {
    if (!image || !reference) return 20;
    const Margins m = WindowMargins();
    const int base = settings_.main.Cfg_Base;
    const int maximum = bitDepth_ == 16 ? 65535 : bitDepth_ == 15 ? 32767 : 16383;
    double sum = 0;
    std::size_t count = 0;
    for (int y = m.top; y < height_ - m.bottom; ++y)
        for (int x = m.left; x < width_ - m.right; ++x) {
            uint16_t &r = reference[Area(width_, y) + std::size_t(x)];
            // Raises the caller's reference in place, so the mean and the subtraction below use
            // the same values.
            if (r < base) r = uint16_t(base);
            sum += r;
            ++count;
        }
    if (count == 0) return 0;
    const double mean = sum / double(count);
    // scratch_ acts as a mask when it has one entry per pixel: non-zero entries leave the image
    // pixel unchanged. With any other size it is ignored.
    const bool marks = scratch_.size() == Pixels();
    for (int y = m.top; y < height_ - m.bottom; ++y)
        for (int x = m.left; x < width_ - m.right; ++x) {
            const std::size_t i = Area(width_, y) + std::size_t(x);
            if (marks && scratch_[i]) continue;
            const double v = mean * weight + image[i] - reference[i] * weight;
            image[i] = uint16_t(std::min<double>(maximum, std::max(0.0, std::trunc(v))));
        }
    return 0;
}

// Two ways lead to the same kind of result: the shared kernel prepares the ghost frame itself, or,
// when the factory gain is asked for and both buffers are given, the steps run here. factor and
// level may be null on the second way. Exceptions end as 3001.
int CCalibrationMethods::ApplyGhostCorrection(uint16_t *image, const GhostJob &job, double *factor, uint16_t *level) {
    if (!image) return 20;
    try {
        const MainSettings &m = settings_.main;
        if (!FactoryGainAsked() || !job.workBuffer || !job.ghostFrame) {
            // The namespace has to be written out, because the bare name would find this member
            // function first.
            morvane::ApplyGhostCorrection(m.Cfg_AutoParellelLanesOfGhost, m.Cfg_ParellelLanesOfGhost, image, image,
                                          &job, factor, level, Pool());
            return 0;
        }
        // The ghost frame prepared here, with the factory gain in place of the gain tables.
        const int n = int(job.width) * int(job.height);
        // The ghost frame is overwritten in place, so the caller cannot use its raw values
        // afterwards. The order matters: the offset goes before the gain scales the signal, and
        // bad pixels are interpolated before the box smoothing could spread them to their
        // neighbours.
        uint16_t *frame = job.ghostFrame;
        SubtractOffsetClamped(frame, frame, job.offsetTemplate, nullptr, job.bitDepth, job.base, n);
        if (factoryGain_) factoryGain_->Apply(frame, laneRequest());
        InterpolateDefectPixels(frame, job.defectMap, job.linePairs, job.linePairCount, job.bitDepth, job.width,
                                job.height, job.marginLeft, job.marginTop, job.marginRight, job.marginBottom, 0);
        SmoothImageBox(job.workBuffer, frame, job.width, job.height, job.smoothRadius);
        const uint16_t mean = MeanU16(job.workBuffer, uint32_t(n));
        const double k = GhostDecayFactor(job.method, job.t, job.a, job.b, job.c, job.d, job.k);
        CompensateGhostLinear(image, image, job.workBuffer, n, k, mean, uint16_t(PixelMaxForBits(job.bitDepth)));
        if (factor) *factor = k;
        if (level) *level = mean;
        return 0;
    } catch (const std::exception &) {
        return 3001;
    }
}

// ---- splice seam ------------------------------------------------------------------------

void CCalibrationMethods::InterpolateSeamLine(uint16_t *image, int line, bool column) const {
    // Rebuilds one row or column from the lines on both sides of it, along the direction with the
    // smallest difference. Where a diagonal would reach over the usable area, it takes a plain
    // mean of two neighbours. A line at the very edge of the image has no second side and is left
    // alone.
    const Margins m = WindowMargins();
    auto px = [&](int y, int x) -> int { return image[Area(width_, y) + std::size_t(x)]; };
    auto mean = [](int a, int b) { return uint16_t((a + b) / 2); };
    auto choose = [](int d0, int d1, int d2, uint16_t main, uint16_t across, uint16_t anti) {
        // Both comparisons are strict, so a tie falls to the direction straight across the seam.
        if (d0 < d1 && d0 < d2) return main;
        if (d2 < d0 && d2 < d1) return anti;
        return across;
    };
    if (column) {
        const int x = line, first = m.top, last = height_ - m.bottom - 1;
        if (x < 1 || x >= width_ - 1) return;
        for (int y = first; y <= last; ++y) {
            uint16_t &out = image[Area(width_, y) + std::size_t(x)];
            if (y == first || y == last || y < 1 || y >= height_ - 1) {
                out = mean(px(y, x - 1), px(y, x + 1));
            } else if (x == m.left || x == width_ - m.right - 1) {
                out = mean(px(y - 1, x), px(y + 1, x));
            } else {
                const int a0 = px(y - 1, x - 1), b0 = px(y + 1, x + 1);
                const int a1 = px(y, x - 1), b1 = px(y, x + 1);
                const int a2 = px(y - 1, x + 1), b2 = px(y + 1, x - 1);
                out = choose(std::abs(a0 - b0), std::abs(a1 - b1), std::abs(a2 - b2), mean(a0, b0), mean(a1, b1),
                             mean(a2, b2));
            }
        }
    } else {
        const int y = line, first = m.left, last = width_ - m.right - 1;
        if (y < 1 || y >= height_ - 1) return;
        for (int x = first; x <= last; ++x) {
            uint16_t &out = image[Area(width_, y) + std::size_t(x)];
            if (y == m.top || y == height_ - m.bottom - 1) {
                if (x >= 1 && x < width_ - 1) out = mean(px(y, x - 1), px(y, x + 1));
            } else if (x == first || x == last || x < 1 || x >= width_ - 1) {
                out = mean(px(y - 1, x), px(y + 1, x));
            } else {
                const int a0 = px(y - 1, x - 1), b0 = px(y + 1, x + 1);
                const int a1 = px(y - 1, x), b1 = px(y + 1, x);
                const int a2 = px(y - 1, x + 1), b2 = px(y + 1, x - 1);
                out = choose(std::abs(a0 - b0), std::abs(a1 - b1), std::abs(a2 - b2), mean(a0, b0), mean(a1, b1),
                             mean(a2, b2));
            }
        }
    }
}

int CCalibrationMethods::CorrectSeam(uint16_t *image, bool columns) {
    const int s = spliceIndex_, g = spliceGap_, a = seamWidth_;
    const int L = columns ? height_ : width_;
    const int extent = columns ? width_ : height_;
    if (spliceMode_ == 0 || s < 0 || a == 0 || L <= 1 || s - a < 0 || s + g + a >= extent) return 0;
    // Pixel at position j along the seam on line k across it.
    auto px = [&](int k, int j) -> uint16_t & {
        return columns ? image[Area(width_, j) + std::size_t(k)] : image[Area(width_, k) + std::size_t(j)];
    };
    std::vector<float> A, B, curve;
    std::vector<double> x, y;
    try {
        // All buffers are made before the first pixel is written, so running out of memory returns
        // 38 with the image intact.
        A.assign(std::size_t(L), 0.0f);
        B.assign(std::size_t(L), 0.0f);
        x.assign(std::size_t(L), 0.0);
        y.assign(std::size_t(L), 0.0);
        curve.assign(std::size_t(L), 0.0f);
    } catch (const std::bad_alloc &) {
        return 38;
    }
    try {
        for (int j = 0; j < L; ++j) {
            double near = 0, far = 0;
            for (int k = 0; k < a; ++k) {
                near += px(s - a + k, j);
                far += px(s + g + k, j);
            }
            A[std::size_t(j)] = float(near / a);
            B[std::size_t(j)] = float(far / a);
        }
        const double mA = MeanOf(A), mB = MeanOf(B);
        double vA = 0, vB = 0;
        for (int j = 0; j < L; ++j) {
            vA += (A[std::size_t(j)] - mA) * (A[std::size_t(j)] - mA);
            vB += (B[std::size_t(j)] - mB) * (B[std::size_t(j)] - mB);
        }
        const double sdA = std::sqrt(vA / (L - 1)), sdB = std::sqrt(vB / (L - 1));
        const MainSettings &m = settings_.main;
        const double t = m.Cfg_SpliceGainObjThreshold;
        int type = 0;
        // Both profiles count as flat when their standard deviation relative to the mean is below
        // the threshold; a deviation of 5 on a mean of 1000 is 0.005. A flat and dark pair gets no
        // fit, so the curve stays zero. A flat, brighter one fits the plain difference with degree
        // 3.
        if (t > (mA != 0 ? sdA / mA : 0) && t > (mB != 0 ? sdB / mB : 0)) {
            if (m.Cfg_SpliceGainLsbThreshold > std::max(mA, mB)) {
                type = 0;
            } else {
                for (int j = 0; j + 1 < L; ++j) y[std::size_t(j)] = double(A[std::size_t(j)]) - B[std::size_t(j)];
                type = 3;
            }
        } else {
            const double k = binning_ != 0 ? 1.0 : m.Cfg_SpliceGainGradsCoeff;
            for (int j = 0; j < L; ++j) {
                const double a0 = A[std::size_t(j)], b0 = B[std::size_t(j)];
                // For a profile with structure, part of the step across the seam may belong to the
                // object. The gradient measured on both sides, weighted by k, is therefore taken
                // off the difference. If what remains is above the threshold, the plain difference
                // is used.
                double D = a0 - b0 - k * (double(px(s + g, j)) + px(s - 2, j) - px(s + g + 1, j) - px(s - 1, j)) * 0.5;
                if (std::fabs(D) > m.Cfg_SpliceGainGradsDifferenceThreshold) D = a0 - b0;
                const int low = int(std::min(a0, b0));
                // The permitted difference depends on the darker of the two sides. A point beyond
                // its limit, or one where both sides lie within the avoid range, enters the fit as
                // 0.
                const int limit = low <= 999                         ? m.Cfg_SpliceGainLsbDifference1Threshold
                                  : low < m.Cfg_SpliceGainAvoidLsbMin ? m.Cfg_SpliceGainLsbDifference2Threshold
                                                                       : m.Cfg_SpliceGainLsbDifference3Threshold;
                auto outside = [&](double v) { return v < m.Cfg_SpliceGainAvoidLsbMin || v > m.Cfg_SpliceGainAvoidLsbMax; };
                y[std::size_t(j)] = std::fabs(D) <= limit && (outside(a0) || outside(b0)) ? D : 0.0;
            }
            type = 5;
        }
        // Positions count from 1, and the evaluation below has to use the same numbering, hence j
        // + 1.0.
        for (int j = 0; j < L; ++j) x[std::size_t(j)] = j + 1;
        if (type != 0) {
            const int degree = (type == 1 || (type >= 4 && type <= 8)) ? type : 3;
            PolynomialFit fit;
            // A failed fit leaves the curve at zero.
            if (FitPolynomial(fit, x, y, degree))
                for (int j = 0; j < L; ++j) curve[std::size_t(j)] = float(EvaluatePolynomial(fit, j + 1.0));
        }
        // In binning 1 and 2 the far side also moves by one line, so line c receives what was on
        // line c - 1.
        const int shift = (binning_ == 1 || binning_ == 2) ? 1 : 0;
        const int c = s + g / 2;
        for (int j = 0; j < L; ++j) {
            // Runs from the far edge inwards because each line may be read from the one before it;
            // going upwards would copy lines already changed. The curve is near minus far, so 1050
            // against 1000 adds 50 to the far side. Sums are limited to the 16-bit range.
            for (int k = extent - 1; k >= c; --k) {
                const int from = k - shift;
                const double v = double(px(from, j)) + curve[std::size_t(j)];
                px(k, j) = uint16_t(std::min(65535.0, std::max(0.0, v)));
            }
        }
        // After a shift, line c repeats its neighbour, so it is interpolated anew from both sides.
        // Unbinned images get the same treatment in the middle of the gap.
        if (shift == 1 || binning_ == 0) InterpolateSeamLine(image, c, columns);
    } catch (const std::exception &) {
    }
    return 3001;
}

// Mode 1 has the seam along a column and mode 2 along a row. Other modes, and a null image, return
// 0 with nothing done.
int CCalibrationMethods::CorrectSplice(uint16_t *image) {
    if (!image) return 0;
    if (spliceMode_ == 1) return CorrectSeam(image, true);
    if (spliceMode_ == 2) return CorrectSeam(image, false);
    return 0;
}

}  // namespace morvane
