// The gain flow's kept frames outside dynamic exposure mode: the store of dose points, the
// selection of the latest frame (kept in memory and as a gain frame file), the clearing of a
// point, the frame counters, and the gain template computed from the kept frames.
#include <boost/filesystem.hpp>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "GenerationShared.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"

namespace morvane {
using namespace generation;

namespace {

// First of the two 16-bit words in a gain table entry; the gain value of the point is the second.
constexpr uint16_t kGainTableMark = 5000;

// Carries a result code through a throw, so that BuildGainTemplate can return that code instead of
// the general kCalibrationFailure. It derives from std::runtime_error, so its handler has to stand
// before the one for std::exception.
struct FlowFailure : std::runtime_error {
    FlowFailure(int c, const char *what) : std::runtime_error(what), code(c) {}
    int code;
};

}  // namespace

// Counting and template building stay possible after generation (kGenerated); SaveGainFrame asks
// for kCollecting on top of this.
bool CDynamicCalibration::GainFlowActive() const {
    return (state_ == kCollecting || state_ == kGenerated) && generationKind_ == 2;
}

void CDynamicCalibration::ReleaseGainFrames() {
    // Swapping with an empty vector gives the pixel memory back; clear() alone would keep the
    // capacity of the outer vector.
    std::vector<StandardPoint>().swap(standard_);
    groups_.clear();
    accumulators_.clear();
    CCalibration::ReleaseGainFrames();
}

int CDynamicCalibration::PrepareGainDoseMap() {
    if (state_ != kReady) return kStateError;
    // Done before the flow is chosen, so the kNotImplemented return below also leaves no old
    // frames behind.
    ReleaseGainFrames();
    if (dynamicCombinedPass_) {
        // The multi-dose flow of dynamic exposure mode keeps its frames differently.
        if (log_) log_->alarm(u"The gain flow of dynamic exposure mode is not available.");
        return kNotImplemented;
    }
    try {
        // The factors are widened before they are multiplied, so a large detector with several
        // TFTs does not overflow int.
        const std::size_t pixels =
            static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * static_cast<std::size_t>(tftCount_);
        // Dark buffers are allocated for the paired flow alone. An empty dark vector is later the
        // sign of an unpaired frame, in SaveGainFrame and in UpdateGainFrameCounter.
        const bool paired = ImageFlowKind(0) == 3;
        const int points = std::max(1, multiGainPoints_);
        const int frames = std::max(1, settings_.main.Cfg_MaxGainFramesInPoint);
        // The whole store is allocated here, so a selection later just copies into place. With
        // 1,000,000 pixels, 5 points and 10 frames it takes 5 * 10 * 2 MB = 100 MB, and twice that
        // when paired.
        standard_.assign(static_cast<std::size_t>(points), StandardPoint{});
        for (StandardPoint &point : standard_) {
            point.frames.resize(static_cast<std::size_t>(frames));
            for (StandardFrame &f : point.frames) {
                f.light.assign(pixels, 0);
                if (paired) f.dark.assign(pixels, 0);
            }
        }
        return kOk;
    } catch (const std::exception &e) {
        // The allocation may have failed halfway; what was already taken is given back before the
        // error is returned.
        ReleaseGainFrames();
        if (log_) log_->warn(u"Exception: %s", e.what());
        return kOutOfMemory;
    }
}

int CDynamicCalibration::SelectLatelyFrameForGain(int dosePoint, int frameIndex) {
    static const char16_t *failed = u"Failed to select the lately frame for generation of gain template...(%d)";
    uint16_t *w1 = WorkBuffer(kLightCopy, 0);
    if (state_ != kCollecting || generationKind_ != 2 || !w1) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    }
    const int rows = static_cast<int>(standard_.size());
    const int columns = rows > 0 ? static_cast<int>(standard_[0].frames.size()) : 0;
    // The pair (-1, 0) is a question and not a selection: the answer is the number of dose points,
    // negated, so 5 points give -5. It has to come before the range check, which would refuse -1.
    if (dosePoint == -1 && frameIndex == 0) return -rows;
    if (dosePoint < 0 || dosePoint >= rows || frameIndex < 0 || frameIndex >= columns) {
        if (log_)
            log_->alarm(u"Failed to select the lately frame for generation of gain template(%d, %d)...(%d)", dosePoint,
                        frameIndex, kInvalidParam);
        return kInvalidParam;
    }
    int code = kOk;
    try {
        // The stage runs before the save, so that the frame file and the store get the same
        // processed pixels. SaveGainFrame then reads the pixels of all TFTs from w1, so the work
        // buffers have to follow one another in memory from index 0.
        for (int i = 0; i < tftCount_; ++i) ApplyOdmlStage(WorkBuffer(kLightCopy, i), false, 2);
        code = SaveGainFrame(w1, dosePoint, frameIndex, false);
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        code = kCalibrationFailure;
    }
    if (code != kOk && log_) log_->alarm(failed, code);
    return code;
}

int CDynamicCalibration::SaveGainFrame(const uint16_t *frame, int point, int column, bool reload) {
    (void)reload;
    if (log_) log_->debug(u"To select the lately frame for generation of gain template(%d, %d).", point, column);
    // Checked again here, since this method can be reached without SelectLatelyFrameForGain.
    if (!GainFlowActive() || state_ != kCollecting || !frame) return kStateError;
    const int rows = static_cast<int>(standard_.size());
    const int columns = rows > 0 ? static_cast<int>(standard_[0].frames.size()) : 0;
    if (point == -1 && column == 0) return -rows;
    if (point < 0 || point >= rows || column < 0 || column >= columns) return kInvalidParam;

    const std::size_t pixels =
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * static_cast<std::size_t>(tftCount_);
    const bool paired = ImageFlowKind(0) == 3;
    // A null dark pointer makes the file below a single-block one and leaves the kept dark pixels
    // alone.
    const uint16_t *dark = paired ? WorkBuffer(kDarkFrame, 0) : nullptr;
    // The frame file of the selection; the frame is kept even when it cannot be written.
    try {
        const std::string folder = fpd::WStringToString(subsetFolder_) + "gainframes/";
        boost::system::error_code ec;
        // With an error code argument a failure here does not throw; it shows when the file cannot
        // be saved.
        boost::filesystem::create_directories(folder, ec);
        fpd::CCommonTemplateFile file(u"gain frames");
        const void *sources[2] = {frame, dark};
        if (file.SetBlocks(width_, height_, sources, dark ? 2 : 1, static_cast<uint32_t>(pixels * 2)) != 0)
            throw std::runtime_error("cannot make the gain frame file");
        file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
        file.header[kHeadBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
        file.header[kHeadPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, 0));
        file.SetTftWord(static_cast<uint32_t>(tftMask_));
        // Files are numbered row by row: with 10 columns, point 2 and column 3 give 23.gnf.
        // Selecting the same slot again addresses the same file. The number depends on the column
        // count, so files of a run with another count do not line up.
        const std::string path = folder + std::to_string(point * columns + column) + ".gnf";
        // This throw ends in the handler just below, which logs it and lets the selection go on.
        if (file.SaveToFile(path, true) != 0) throw std::runtime_error("cannot write " + path);
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to save the lately frame for generation of gain template...(Exception: %s)", e.what());
    }
    StandardFrame &kept = standard_[static_cast<std::size_t>(point)].frames[static_cast<std::size_t>(column)];
    // The target was sized by PrepareGainDoseMap from width, height and TFT count; these must not
    // change between preparation and selection, or the copy would run past its end.
    std::copy(frame, frame + pixels, kept.light.begin());
    if (dark && !kept.dark.empty()) std::copy(dark, dark + pixels, kept.dark.begin());
    // Set after the copy, so the flag stands for pixels that are really there.
    kept.kept = true;
    standard_[static_cast<std::size_t>(point)].used = true;
    // The counters are counted anew from the flags and not incremented, so replacing a frame in
    // its slot does not count it twice.
    UpdateGainFrameCounter();
    if (log_) log_->debug(u"Selected the lately frame for generation of gain template.");
    return kOk;
}

int CDynamicCalibration::UpdateGainFrameCounter() {
    if (!GainFlowActive()) return kStateError;
    int kept = 0, keptDark = 0;
    for (const StandardPoint &point : standard_) {
        for (const StandardFrame &f : point.frames) {
            if (!f.kept) continue;
            ++kept;
            // The dark vector is filled for a paired flow alone, so there a kept frame counts once
            // as light and once as dark.
            if (!f.dark.empty()) ++keptDark;
        }
    }
    SetIntAttr(kAttrGainValidFrames, kept);
    if (ImageFlowKind(0) == 3) SetIntAttr(kAttrOffsetValidFrames, keptDark);
    return kOk;
}

int CDynamicCalibration::ClearDosePoint(int dosePoint) {
    static const char16_t *failed = u"Failed to clear the image group...(%d)";
    // Two flows share this method: the gain flow clears a point of standard_, the defect flow of a
    // paired product clears selection flags.
    const bool defectFlow = generationKind_ == 3 && IsPairedFrameProduct();
    if (state_ != kCollecting || (generationKind_ != 2 && !defectFlow)) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    }
    if (defectFlow) {
        const int doses = std::max(1, active_.doseCount);
        if (dosePoint < 0 || dosePoint >= doses) {
            if (log_) log_->alarm(failed, kInvalidParam);
            return kInvalidParam;
        }
        // Light and dark flags of the point; the last point holds all frames from it on.
        const std::size_t first = static_cast<std::size_t>(dosePoint) * 2;
        // With 3 doses and 10 flags, point 0 clears flags 0 and 1, point 1 clears 2 and 3, and
        // point 2 clears 4 to 9.
        const std::size_t last = dosePoint == doses - 1 ? defectSelections_.size() : first + 2;
        for (std::size_t i = first; i < last && i < defectSelections_.size(); ++i) defectSelections_[i] = 0;
        UpdateDefectFrameCounter();
    } else if (dynamicCombinedPass_) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    } else {
        if (dosePoint < 0 || dosePoint >= static_cast<int>(standard_.size())) {
            if (log_) log_->alarm(failed, kInvalidParam);
            return kInvalidParam;
        }
        StandardPoint &point = standard_[static_cast<std::size_t>(dosePoint)];
        // Just the flags are dropped. The pixels stay until the next selection overwrites them,
        // and BuildGainTemplate skips frames without the flag.
        point.used = false;
        for (StandardFrame &f : point.frames) f.kept = false;
        UpdateGainFrameCounter();
    }
    if (log_) log_->info(u"Cleared the image group #%d.", dosePoint);
    return kOk;
}

// Gives the gain value of one point on the scale of a single frame, or 0 when none can be found,
// which the caller treats as a failure. Both vectors may be changed: the chamfer is overwritten in
// them.
uint32_t CDynamicCalibration::GainValueOf(std::vector<uint32_t> &sum, std::vector<uint16_t> &average, int count) {
    const MainSettings &m = settings_.main;
    // A fixed reference wins over the rules and over the check of count, and leaves both vectors
    // untouched.
    if (m.Cfg_FixedGainReferenceVal >= 1) return static_cast<uint32_t>(m.Cfg_FixedGainReferenceVal);
    if (count < 1) return 0;
    const int rule = active_.gainValueMethod;
    const KeyArea &a = centreArea_;
    // This rule works on the average, so its result needs no division and the chamfer is not
    // filled.
    if (rule == 0) return MeanOfRect(average.data(), width_, height_, a.beginX, a.beginY, a.endX, a.endY);
    CCalibrationMethods *methods = CurrentMethods();
    const bool chamfer = m.Cfg_ChamferingLength > 0 && methods;
    // The chamfer is zeroed in the sums before a median is taken from them; the average gets its
    // fill at the end, once the value is known.
    if (chamfer) methods->FillChamfer<int32_t>(reinterpret_cast<int32_t *>(sum.data()), 0);
    uint64_t value = 0;
    if (rule == 2) {
        uint32_t v = 0;
        if (MaxTileMedianU32(sum.data(), width_, height_, &v)) value = v;
    } else if (rule == 3) {
        // The median routine takes signed values. A negative result is raised to 0, since the cast
        // to uint64_t would turn it into a huge one.
        std::vector<int32_t> signedSum(sum.begin(), sum.end());
        value = static_cast<uint64_t>(
            std::max(0, MedianOfRect32(signedSum.data(), width_, height_, a.beginX, a.beginY, a.endX, a.endY)));
    } else {
        CGridPartition grid;
        const Margins &d = dummyRect_;
        const bool inGrid = m.Cfg_MedianGainDummyInGrid;
        // With the dummy margins in the grid the partition covers the full image, otherwise the
        // margins are left out of it. If no partition or median can be made, value stays 0.
        if (BuildGridPartition(grid, width_, height_, inGrid ? 0 : d.left, inGrid ? 0 : d.top, inGrid ? 0 : d.right,
                               inGrid ? 0 : d.bottom, m.Cfg_MedianGainGridWidth, m.Cfg_MedianGainGridHeight,
                               std::max(1, m.Cfg_MedianGainMaxThreads), false)) {
            uint32_t v = 0;
            if (MaxGridRectMedianU32(&v, sum.data(), width_, grid)) value = v;
        }
    }
    // The medians come from sums over count frames: a median of 40000 over 4 frames gives 10000.
    const uint32_t result = static_cast<uint32_t>(value / static_cast<uint64_t>(count));
    // The caller writes average to the file after this call, so the gain image carries the fill.
    if (chamfer) methods->FillChamfer<uint16_t>(average.data(), static_cast<uint16_t>(std::min<uint32_t>(result, 65535)));
    return result;
}

int CDynamicCalibration::BuildGainTemplate(bool firstPointOnly) {
    (void)firstPointOnly;
    if (!GainFlowActive()) return kStateError;
    if (dynamicCombinedPass_) return kNotImplemented;
    try {
        const bool flat = IsFlatImageCalibrationEnabled() || IsProduct45();
        if (flat) throw FlowFailure(kNotImplemented, "the flat-image gain template is not available");
        // A shortfall in the counters is accepted as long as every point has at least one kept
        // frame: 10 of 12 frames pass if no point is empty. The average is then taken over the
        // frames that are there.
        if (GetIntAttr(kAttrGainValidFrames, 0) != GetIntAttr(kAttrGainTotalFrames, 0)) {
            for (const StandardPoint &point : standard_) {
                const bool anyKept = std::any_of(point.frames.begin(), point.frames.end(),
                                                 [](const StandardFrame &f) { return f.kept; });
                if (!point.used || !anyKept) throw FlowFailure(kFrameCountWrong, "frames missing");
            }
        }
        const int points = static_cast<int>(standard_.size());
        const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        // At least 1.
        const int target = settings_.main.Cfg_Base > 0 ? settings_.main.Cfg_Base : 1;
        // One file is made for each TFT. If a later one fails, the files already saved stay on
        // disk.
        for (int g = 0; g < tftCount_; ++g) {
            fpd::CGainTemplateFile file(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
            // The gain table is filled for the first 64 points. Further points still get their
            // image, but no table entry, and the count in the header stays at 64.
            file.SetGainImageCount(static_cast<uint16_t>(std::min(points, 64)));
            if (file.Create(width_, height_, static_cast<uint32_t>(one * 2 * static_cast<std::size_t>(points))) != 0)
                throw FlowFailure(kCalibrationFailure, "cannot make the gain file");
            file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
            file.header[kGainBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
            file.header[kGainZoom] = static_cast<uint8_t>(GetIntAttr(kAttrZoom, 0));
            file.SetGainSequenceInterval(static_cast<uint32_t>(GetIntAttr(kAttrSequenceInterval, 0)));
            file.SetGainTargetLevel(static_cast<uint16_t>(target));
            std::vector<uint16_t> previous, average(one);
            std::vector<uint32_t> sum(one);
            // Chooses the TFT for the steps below that work on the current one. Both handlers and
            // the normal end set it back to 0, so the selection does not leak out of this method.
            SelectTft(g);
            for (int m = 0; m < points; ++m) {
                std::fill(sum.begin(), sum.end(), 0u);
                int count = 0;
                const StandardPoint &point = standard_[static_cast<std::size_t>(m)];
                for (auto it = point.frames.rbegin(); it != point.frames.rend(); ++it) {
                    if (!it->kept) continue;
                    // A kept frame holds the images of the TFTs one after another, each of width *
                    // height pixels.
                    const uint16_t *part = it->light.data() + one * static_cast<std::size_t>(g);
                    // 32 bits are enough for 65537 frames of full-scale pixels, as 65535 * 65537
                    // is just 2^32 - 1.
                    for (std::size_t i = 0; i < one; ++i) sum[i] += part[i];
                    ++count;
                }
                // Also guards the division below, since the check above is skipped when the
                // counters agree.
                if (count == 0) throw FlowFailure(kFrameCountWrong, "a point without frames");
                for (std::size_t i = 0; i < one; ++i) {
                    uint32_t v = sum[i] / static_cast<uint32_t>(count);
                    // Each pixel has to lie above the target level and above the same pixel of the
                    // point before. With target 100 and 2000 before, an average of 1990 becomes
                    // 2001. At the top the cap wins: after 65535 the next point is 65535 again.
                    v = std::max<uint32_t>(v, static_cast<uint32_t>(target) + 1);
                    if (m > 0) v = std::max<uint32_t>(v, static_cast<uint32_t>(previous[i]) + 1);
                    average[i] = static_cast<uint16_t>(std::min<uint32_t>(v, 65535));
                }
                // Has to stand between averaging and WriteImage, because it may fill the chamfer
                // of average.
                const uint32_t value = GainValueOf(sum, average, count);
                if (value == 0) throw FlowFailure(kCalibrationFailure, "gain value 0");
                if (m < 64) {
                    file.SetU16(kGainTable + 4 * static_cast<uint32_t>(m), kGainTableMark);
                    file.SetU16(kGainTable + 4 * static_cast<uint32_t>(m) + 2, static_cast<uint16_t>(std::min<uint32_t>(value, 65535)));
                }
                if (file.WriteImage(static_cast<uint32_t>(m), average.data(), static_cast<uint32_t>(one * 2)) != 0)
                    throw FlowFailure(kCalibrationFailure, "cannot write a gain image");
                // Taken after the fill, so the next point is compared with the image as it was
                // written.
                previous = average;
            }
            const int tftNumber = TftNumberOfIndex(g);
            file.header[kGainPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, tftNumber));
            file.header[kGainTftNumber] = static_cast<uint8_t>(tftNumber);
            file.SetU32(kGainTftMask, static_cast<uint32_t>(tftMask_));
            std::string path;
            // The first methods object gives the paths of all TFTs; the TFT number tells them
            // apart.
            if (methods_.empty() || methods_[0]->GainTemplatePathOf(tftNumber, path) != 0)
                throw FlowFailure(kStateError, "no template folder");
            boost::system::error_code ec;
            boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
            if (file.SaveToFile(path, true) != 0) throw FlowFailure(kCalibrationFailure, "cannot write the gain template");
        }
        SelectTft(0);
        return kOk;
    } catch (const FlowFailure &e) {
        SelectTft(0);
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return e.code;
    } catch (const std::exception &e) {
        SelectTft(0);
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return kCalibrationFailure;
    }
}

}  // namespace morvane
