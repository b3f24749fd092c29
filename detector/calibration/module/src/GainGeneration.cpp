// The gain template flow: preparation (idle time in the paired flow, free space, the
// kept-frame store), the selection of frames per dose point, the gain template from their
// averages with its chaining to the defect template in the combined pass, and its path.
#include <algorithm>
#include <quillon/platform/WholeFile.h>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "GenerationShared.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"
#include "morvane/Kernels.h"
#include "morvane/Statistics.h"
#include "morvane/TemplateNames.h"

namespace morvane {
using namespace generation;

// Collects exposed frames into a store of dose points and frame slots, then turns their averages
// into one gain template file per TFT. Preparation sizes the store and opens the collecting state;
// selection copies the frame handed back last into a slot; generation averages the kept slots,
// derives a gain value for each point and saves. The calls must come in that order, since
// selection checks the state and generation kind that preparation sets. The kept flags in
// gainDoseMap_ drive the frame counters and decide which frames enter an average. In a combined
// pass the defect templates follow once the gain templates are saved.
int64_t CCalibration::GainFramesRequired() {
    return static_cast<int64_t>(active_.gainPoints) * static_cast<int64_t>(active_.framesInPoint);
}

// ---- the kept-frame store ------------------------------------------------------------------------

int CCalibration::PrepareGainDoseMap() {
    // Preparation must call this before it moves the state to kCollecting; any state but kReady is
    // refused and leaves the present store as it is.
    if (state_ != kReady) return kStateError;
    ReleaseGainFrames();
    try {
        // One slot holds the images of all TFTs back to back, so the image of TFT t starts at
        // width * height * t. BuildGainTemplate relies on this layout.
        const std::size_t all = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
                                static_cast<std::size_t>(tftCount_);
        const bool paired = ImageFlowKind(0) == 3;
        // All buffers are allocated here, so a lack of memory shows before the first exposure and
        // not in the middle of a run. A setting of zero or less still gives one point with one
        // frame.
        gainDoseMap_.resize(static_cast<std::size_t>(std::max(1, active_.gainPoints)));
        for (std::vector<GainDoseFrame> &point : gainDoseMap_) {
            point.resize(static_cast<std::size_t>(std::max(1, active_.framesInPoint)));
            for (GainDoseFrame &f : point) {
                f.light.assign(all, 0);
                // Outside the paired flow the dark buffer stays empty, and the selection takes
                // that emptiness as the sign that there is no dark image to keep.
                if (paired) f.dark.assign(all, 0);
            }
        }
        return kOk;
    } catch (const std::exception &e) {
        // Drops a store that was filled only in part, so no later step can take its points for
        // complete ones.
        gainDoseMap_.clear();
        if (log_) log_->warn(u"Exception: %s", e.what());
        return kOutOfMemory;
    }
}

// Counts the kept flags anew each time instead of adding one, so selecting the same slot twice
// counts once and a cleared dose point drops out by itself.
int CCalibration::UpdateGainFrameCounter() {
    if (!Generating(2)) return kStateError;
    int kept = 0;
    for (const std::vector<GainDoseFrame> &point : gainDoseMap_)
        for (const GainDoseFrame &f : point) kept += f.kept ? 1 : 0;
    SetIntAttr(kAttrGainValidFrames, kept);
    // In the paired flow a kept slot stands for a light and a dark frame, so the offset counter
    // follows the same number.
    if (ImageFlowKind(0) == 3) SetIntAttr(kAttrOffsetValidFrames, kept);
    return kOk;
}

int CCalibration::SelectLatelyFrameForGain(int dosePoint, int frameIndex) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to select the lately frame for generation of gain template...(%d)";
    // This pointer only proves that a work buffer exists; it is set to the handed back copy before
    // any pixel is read.
    const uint16_t *light = WorkBuffer(kLightCopy, 0);
    if (state_ != kCollecting || generationKind_ != 2 || !light) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    }
    const int points = static_cast<int>(gainDoseMap_.size());
    const int frames = points > 0 ? static_cast<int>(gainDoseMap_[0].size()) : 0;
    // The pair (-1, 0) is a query and selects nothing: the answer is the number of dose points
    // with its sign turned, so -5 for 5 points. It must come before the range test, which would
    // refuse the -1.
    if (dosePoint == -1 && frameIndex == 0) return -points;
    if (dosePoint < 0 || dosePoint >= points || frameIndex < 0 || frameIndex >= frames) {
        if (log_)
            log_->alarm(u"Failed to select the lately frame for generation of gain template(%d, %d)...(%d)", dosePoint,
                        frameIndex, kInvalidParam);
        return kInvalidParam;
    }
    try {
        // The frame handed back last, the one the host took: later frames may be in the work
        // buffers already (a light frame waiting for its dark frame, a dark frame before its
        // light). Filtered as a copy: a second selection of it takes it as it went back.
        std::vector<uint16_t> kept, keptDark;
        {
            // The lock covers just the two copies, so the filtering and the disk write below do
            // not hold up the thread that hands frames back.
            std::lock_guard<std::mutex> hold(handedLock_);
            kept = HandedCopy(kLightCopy);
            keptDark = HandedCopy(kDarkFrame);
        }
        const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        // The copy must hold the images of all TFTs, because the loop and the copies below read
        // that many pixels without a further test.
        if (kept.size() < one * static_cast<std::size_t>(tftCount_)) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        light = kept.data();
        // Each TFT image is filtered by itself at its own offset in the copy. The file and the
        // slot both receive the filtered pixels.
        for (int i = 0; i < tftCount_; ++i) ApplyOdmlStage(kept.data() + one * static_cast<std::size_t>(i), false, 2);
        GainDoseFrame &entry = gainDoseMap_[static_cast<std::size_t>(dosePoint)][static_cast<std::size_t>(frameIndex)];
        const uint16_t *dark = keptDark.empty() ? nullptr : keptDark.data();
        // Kept on disk too, as a gain frame file; a failed save keeps the frame all the same.
        try {
            // This counts the pixels of all TFTs, while width and height describe one image; the
            // byte count is twice as large because a pixel takes 16 bits.
            const std::size_t all = entry.light.size();
            fpd::CCommonTemplateFile file(u"gain frames");
            if (file.SetImage(width_, height_, light, static_cast<uint32_t>(all * 2)) != 0)
                throw std::runtime_error("gain frame not stored");
            file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
            file.header[kHeadBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
            file.header[kHeadPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, 0));
            file.SetTftWord(static_cast<uint32_t>(tftMask_));
            // The slots are numbered through all points, which gives every slot its own number:
            // with 5 frames per point, point 2 and frame 3 give 2 * 5 + 3 = 13. Selecting a slot
            // again yields the same number.
            const std::string path = GainFramePath(fpd::WStringToString(subsetFolder_), dosePoint * frames + frameIndex);
            boost::system::error_code ec;
            // The error code is not looked at here; if the folder could not be made, the save
            // below fails and puts the path and the reason in the log.
            boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
            if (file.SaveToFile(path, true) != 0)
                throw std::runtime_error("gain frame file not written: " + path + ": " + std::strerror(errno));
        } catch (const std::exception &e) {
            if (log_) log_->alarm(u"Failed to save the lately frame for generation of gain template...(Exception: %s)", e.what());
        }
        std::copy(light, light + entry.light.size(), entry.light.begin());
        if (!entry.dark.empty() && dark) std::copy(dark, dark + entry.dark.size(), entry.dark.begin());
        // The flag must be set before the counter is updated, since the counter is a count of
        // these flags.
        entry.kept = true;
        UpdateGainFrameCounter();
        if (log_) log_->debug(u"Selected the lately frame for generation of gain template.");
        return kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        if (log_) log_->alarm(failed, kCalibrationFailure);
        return kCalibrationFailure;
    }
}

// Takes back the selections of one dose so that it can be exposed again. It serves the gain flow
// and, for paired frame products, the defect flow; the generation kind decides which store is
// meant.
int CCalibration::ClearDosePoint(int dosePoint) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to clear the image group...(%d)";
    const bool defect = generationKind_ == 3 && IsPairedFrameProduct();
    if (state_ != kCollecting || (generationKind_ != 2 && !defect)) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    }
    if (defect) {
        // The light and dark selection of a dose; the last dose holds the repeated frames.
        const int doses = std::max(1, active_.doseCount);
        if (dosePoint < 0 || dosePoint >= doses) {
            if (log_) log_->alarm(failed, kInvalidParam);
            return kInvalidParam;
        }
        // Each dose owns two neighbouring selections. With 3 doses and 8 selections, dose 1 clears
        // 2 and 3, while dose 2 starts at 4 and clears up to 7.
        const std::size_t first = static_cast<std::size_t>(2 * dosePoint);
        const std::size_t end = dosePoint == doses - 1 ? defectSelections_.size() : first + 2;
        // The second bound covers a selection list that is shorter than the dose count suggests.
        for (std::size_t k = first; k < end && k < defectSelections_.size(); ++k) defectSelections_[k] = 0;
        UpdateDefectFrameCounter();
    } else {
        if (dosePoint < 0 || dosePoint >= static_cast<int>(gainDoseMap_.size())) {
            if (log_) log_->alarm(failed, kInvalidParam);
            return kInvalidParam;
        }
        // Only the flags are dropped: the pixel buffers stay allocated for the next selection, and
        // gain frame files already written stay on disk.
        for (GainDoseFrame &f : gainDoseMap_[static_cast<std::size_t>(dosePoint)]) f.kept = false;
        UpdateGainFrameCounter();
    }
    if (log_) log_->info(u"Cleared the image group #%d.", dosePoint);
    return kOk;
}

// ---- the gain template ------------------------------------------------------------------------------

int CCalibration::BuildGainTemplate(bool) {
    // Works through the TFTs one by one and, within each, through the dose points in rising order.
    // Each file is saved as soon as its TFT is done, so a failure at a later TFT leaves the
    // earlier files in place.
    if (!Generating(2)) return kStateError;
    const bool flat = IsFlatImageCalibrationEnabled() || IsProduct45();
    const int points = static_cast<int>(gainDoseMap_.size());
    if (points == 0) return kFrameCountWrong;
    // A run with fewer frames than planned is still accepted if every point has at least one. With
    // a flat image two are needed, because the last point gives one frame away and must have
    // another left to average.
    if (GetIntAttr(kAttrGainValidFrames, 0) != GetIntAttr(kAttrGainTotalFrames, 0)) {
        for (const std::vector<GainDoseFrame> &point : gainDoseMap_) {
            const auto kept = std::count_if(point.begin(), point.end(), [](const GainDoseFrame &f) { return f.kept; });
            if (kept < (flat ? 2 : 1)) return kFrameCountWrong;
        }
    }
    int code = kCalibrationFailure;
    try {
        const MainSettings &m = settings_.main;
        // The target is held within 1 to 65535 so that it fits the 16-bit header field: a setting
        // of 0 gives 1 and 70000 gives 65535.
        const uint16_t target = static_cast<uint16_t>(m.Cfg_Base > 0 ? std::min(65535, m.Cfg_Base) : 1);
        const bool p45 = IsProduct45();
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        const uint8_t depth = depth16_ ? 16 : 14;
        for (int t = 0; t < tftCount_; ++t) {
            CCalibrationMethods *methods = static_cast<std::size_t>(t) < methods_.size() ? methods_[static_cast<std::size_t>(t)] : nullptr;
            if (!methods) return kStateError;
            fpd::CGainTemplateFile file;
            // For product 45 the block gets room for one image more than there are points, which
            // takes the corrected flat image. The image count in the header stays at the number of
            // points.
            if (NewGainTemplateFile(file, points, points + (p45 ? 1 : 0), target) != kOk) return kCalibrationFailure;

            // A 32-bit sum holds up to 65537 frames of full-scale 16-bit pixels, since 65535 *
            // 65537 is exactly the largest value it can take.
            std::vector<uint32_t> sum(n);
            std::vector<uint16_t> average(n), previous;
            for (int p = 0; p < points; ++p) {
                const std::vector<GainDoseFrame> &point = gainDoseMap_[static_cast<std::size_t>(p)];
                std::fill(sum.begin(), sum.end(), 0u);
                int summed = 0;
                const uint16_t *setAside = nullptr;
                // Going down from the highest slot makes the kept frame with the highest index of
                // the last point the flat one. It is left out of the average, so the gain is not
                // tested on a frame it was made from.
                for (int f = static_cast<int>(point.size()) - 1; f >= 0; --f) {
                    const GainDoseFrame &frame = point[static_cast<std::size_t>(f)];
                    if (!frame.kept) continue;
                    const uint16_t *part = frame.light.data() + n * static_cast<std::size_t>(t);
                    if (flat && p == points - 1 && !setAside) {
                        setAside = part;
                        continue;
                    }
                    for (std::size_t i = 0; i < n; ++i) sum[i] += part[i];
                    ++summed;
                }
                // Guards the division below. It is reached, for example, when the last point has a
                // single kept frame and that one was set aside as the flat image.
                if (summed == 0) return kFrameCountWrong;
                // The division drops the remainder: a sum of 30001 over 3 frames gives 10000.
                for (std::size_t i = 0; i < n; ++i) average[i] = static_cast<uint16_t>(sum[i] / static_cast<uint32_t>(summed));
                // The image is raised before its value is taken, because the mean method reads the
                // raised average. The median methods read the sums, which are not raised.
                RaiseGainImage(average, previous, target);
                const uint16_t value = GainValueOf(average, sum, summed, methods);
                // A median search that finds nothing gives 0, and such a value must not reach the
                // table; this TFT is then not saved.
                if (value == 0) return kCalibrationFailure;
                // The table has 64 entries of 4 bytes: point 3 puts its 5000 at 422 + 12 = 434 and
                // its value at 436. The images of further points still go into the block, but get
                // no entry.
                if (p < 64) {
                    file.SetU16(kGainTable + 4 * static_cast<uint32_t>(p), 5000);
                    file.SetU16(kGainTable + 4 * static_cast<uint32_t>(p) + 2, value);
                }
                uint8_t *block = file.blocks[0].data;
                std::memcpy(block + n * 2 * static_cast<std::size_t>(p), average.data(), n * 2);
                if (setAside) {
                    // The last flat frame, corrected with the new gain.
                    std::vector<uint16_t> corrected(n);
                    ApplyGainLinear(corrected.data(), setAside, average.data(), value, depth, target,
                                    static_cast<int>(n));
                    if (p45) {
                        std::memcpy(block + n * 2 * static_cast<std::size_t>(p + 1), corrected.data(), n * 2);
                    } else {
                        const std::string flatPath = WorkDirNarrow() + "Correct/flat_" + std::to_string(width_) + "x" +
                                                     std::to_string(height_);
                        const bool written = quillon::platform::writeWholeFile(flatPath, corrected.data(), n * 2);
                        // A flat image that cannot be written is logged and does not stop the
                        // template from being saved.
                        if (!written && log_) log_->alarm(u"Exception: %s", "flat image not written: " + flatPath);
                    }
                }
                // Kept after GainValueOf, which may have filled the chamfer, so the next point is
                // raised against the image as it was stored.
                previous = average;
            }
            const int saved = SaveGainTemplateOfTft(file, t);
            if (saved != kOk) return saved;
        }
        code = kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        code = kCalibrationFailure;
    }
    return code;
}

// Makes the file and fills the fields that do not depend on the TFT; SaveGainTemplateOfTft adds
// the others. blockImages sets the size of the block, images the count in the header, capped at 64
// like the gain table.
int CCalibration::NewGainTemplateFile(fpd::CGainTemplateFile &file, int images, int blockImages, uint16_t target) {
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (file.Create(width_, height_, static_cast<uint32_t>(static_cast<std::size_t>(blockImages) * n * 2)) != 0)
        return kCalibrationFailure;
    file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
    file.header[kGainBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
    file.header[kGainZoom] = static_cast<uint8_t>(GetIntAttr(kAttrZoom, 0));
    file.SetGainSequenceInterval(static_cast<uint32_t>(GetIntAttr(kAttrSequenceInterval, 0)));
    file.SetGainTargetLevel(target);
    file.SetGainImageCount(static_cast<uint16_t>(std::min(images, 64)));
    file.SetSerialNumber(GetStrAttr(kAttrSerialNo));  // the sensor the template is made on
    return kOk;
}

// Fills the fields that differ between TFTs, then saves. The index selects the entry of methods_,
// whereas the header, the PGA attribute and the path go by the TFT number.
int CCalibration::SaveGainTemplateOfTft(fpd::CGainTemplateFile &file, int tftIndex) {
    CCalibrationMethods *methods =
        tftIndex >= 0 && static_cast<std::size_t>(tftIndex) < methods_.size() ? methods_[static_cast<std::size_t>(tftIndex)] : nullptr;
    if (!methods) return kStateError;
    const int tftNumber = TftNumberOfIndex(tftIndex);
    file.header[kGainPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, tftNumber));
    file.header[kGainTftNumber] = static_cast<uint8_t>(tftNumber);
    file.SetGainTftWord(static_cast<uint32_t>(tftMask_));
    std::string path;
    if (methods->GainTemplatePathOf(tftNumber, path) != 0) return kCalibrationFailure;
    boost::system::error_code ec;
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
    return SaveTemplate(file, path, "gain", log_.get());
}

// Keeps every pixel above the target and above the same pixel of the previous point, until it
// reaches 65535. With target 1000, an average of 990 becomes 1001, and a 1001 at the next point
// becomes 1002.
void CCalibration::RaiseGainImage(std::vector<uint16_t> &image, const std::vector<uint16_t> &previous, uint16_t target) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The sums are formed in 32 bits, since adding 1 to 65535 in 16 bits would wrap to 0.
        uint32_t v = std::max<uint32_t>(image[i], target + 1u);
        if (!previous.empty()) v = std::max<uint32_t>(v, previous[i] + 1u);
        image[i] = static_cast<uint16_t>(std::min<uint32_t>(v, 65535u));
    }
}

uint16_t CCalibration::GainValueOf(std::vector<uint16_t> &average, std::vector<uint32_t> &sum, int summed,
                                   CCalibrationMethods *methods) {
    const MainSettings &m = settings_.main;
    // A fixed reference value of 1 or more overrides every method, and the chamfer is then left
    // unfilled.
    if (m.Cfg_FixedGainReferenceVal >= 1) return static_cast<uint16_t>(std::min(65535, m.Cfg_FixedGainReferenceVal));
    const KeyArea &a = centreArea_;
    const int method = active_.gainValueMethod;
    if (method == 0)
        return static_cast<uint16_t>(MeanOfRect(average.data(), width_, height_, a.beginX, a.beginY, a.endX, a.endY));
    const bool chamfer = m.Cfg_ChamferingLength > 0 && methods;
    // The chamfer is zeroed in the sums before the search, so its pixels cannot lift a median.
    if (chamfer) methods->FillChamfer<int32_t>(reinterpret_cast<int32_t *>(sum.data()), 0);
    uint32_t median = 0;
    if (method == 2) {
        if (!MaxTileMedianU32(sum.data(), width_, height_, &median)) median = 0;
    } else if (method == 3) {
        // The maximum with 0 keeps a negative result from turning into a huge unsigned value.
        median = static_cast<uint32_t>(std::max(0, MedianOfRect32(reinterpret_cast<const int32_t *>(sum.data()), width_,
                                                                  height_, a.beginX, a.beginY, a.endX, a.endY)));
    } else {
        CGridPartition grid;
        const Margins &d = dummyRect_;
        if (!BuildGridPartition(grid, width_, height_, d.left, d.top, d.right, d.bottom, m.Cfg_MedianGainGridWidth,
                                m.Cfg_MedianGainGridHeight, m.Cfg_MedianGainMaxThreads, m.Cfg_MedianGainDummyInGrid) ||
            !MaxGridRectMedianU32(&median, sum.data(), width_, grid))
            median = 0;
    }
    // The medians are taken from sums, so they are divided by the frame count: a median of 40000
    // over 4 frames gives 10000.
    const uint16_t value = static_cast<uint16_t>(std::min<uint32_t>(median / static_cast<uint32_t>(summed), 65535u));
    // The chamfer of the stored image takes the gain value itself, so its pixels equal the
    // reference.
    if (chamfer) methods->FillChamfer<uint16_t>(average.data(), value);
    return value;
}

int CCalibration::PrepareGainGeneration() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to prepare for generation of gain template...(%d)";
    try {
        // The idle time is checked before Abort, so a call that comes too soon leaves a running
        // flow untouched.
        if (ImageFlowKind(0) == 3 && IsWithinMinIdleTime()) {
            if (log_) log_->alarm(failed, kTooSoon);
            return kTooSoon;
        }
        Abort();
        // A negative setting counts as 0; converted directly to an unsigned type it would demand
        // more space than a disk can have.
        if (FreeSpaceMiB() < static_cast<uint64_t>(std::max(0, settings_.main.Cfg_GenGainTmplMinSpaceMB))) {
            if (log_) log_->alarm(failed, kNoSpace);
            return kNoSpace;
        }
        int code = CheckFrameTotal(GainFramesRequired(), u"gain");
        if (code != kOk) return code;
        // The store has to be made before the state changes below, because PrepareGainDoseMap
        // accepts nothing but kReady.
        code = PrepareGainDoseMap();
        if (code != kOk) {
            if (log_) log_->alarm(failed, code);
            return code;
        }
        CreateTemplateAppliers();
        state_ = kCollecting;
        generationKind_ = 2;
        SetIntAttr(kAttrGainValidFrames, 0);
        if (log_) log_->info(u"Prepared for generation of gain template.");
        return kOk;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to prepare for generation of gain template...(%d, Exception: %s)", kCalibrationFailure,
                        e.what());
        return kCalibrationFailure;
    }
}

// Needs a gain run that PrepareGainGeneration has started. The frames are checked in
// BuildGainTemplate, whose code is passed on unchanged.
int CCalibration::GenerateGainTemplate() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to generate gain template...(%d)";
    try {
        if (!Generating(2)) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        int code = BuildGainTemplate(false);
        if (code != kOk) {
            if (log_) log_->alarm(failed, code);
            return code;
        }
        if (log_) log_->info(u"Generated gain template.");
        // The defect search comes second because it belongs to the same pass. If it fails, its
        // code is returned although the gain templates are already on disk.
        if (dynamicCombinedPass_) {
            code = FindAndSaveDefectTemplates();
            if (code != kOk) {
                if (log_) log_->alarm(u"Failed to generate defect template...(%d)", code);
                return code;
            }
            if (log_) log_->info(u"Generated defect template.");
        }
        return kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to generate gain template...(%d, Exception: %s)", kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

int CCalibration::GetGainTemplatePath(char16_t *buffer) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return TemplatePathForHost(buffer, TftNumberOfIndex(currentTft_), 2);
}

// Here the host counts TFTs from 0, so 0 asks for TFT number 1. The overload without a TFT derives
// the number from the current TFT index instead.
int CCalibration::GetGainTemplatePath(char16_t *buffer, uint8_t tft) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return TemplatePathForHost(buffer, static_cast<int>(tft) + 1, 2);
}

}  // namespace morvane
