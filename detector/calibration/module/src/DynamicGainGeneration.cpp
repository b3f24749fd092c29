// The gain flow of dynamic exposure mode: dose points kept frame by frame, multi-gain points
// kept as sums, the economy modes that move frames to temporary or defect frame files (with
// the temporary-file writer thread), the gain template from the multi-gain sums, the concise
// flow's pre-offset and gain templates, and the reload of kept frames from their files.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "GenerationShared.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DefectFrames.h"
#include "morvane/DynamicCalibration.h"
#include "morvane/Kernels.h"

namespace morvane {
using namespace generation;

namespace {

namespace bfs = boost::filesystem;

// The writer's events and its wait slices.
enum WriterEvent { kQuit = 0, kWriteRequest = 1, kWriteDone = 2 };
// Wait slice in milliseconds. An idle writer looks for a request and then for the quit event, one
// slice each, so stopping it takes about two slices at worst.
constexpr int kWriterSliceMs = 50;
// Attempts at writing one half before the writer gives up for good.
constexpr int kWriterTries = 3;

// An error with the result code the operation returns.
struct CodeError : std::runtime_error {
    // The handlers for it stand before those for std::exception, its base; in the other order the
    // code would be lost and kCalibrationFailure returned.
    CodeError(int c, const std::string &what) : std::runtime_error(what), code(c) {}
    int code;
};

const char16_t *const kSelectFailed = u"Failed to select the lately frame for generation of gain template...(%d)";

}  // namespace

// ---- flow shape -------------------------------------------------------------------------------

bool CDynamicCalibration::DynamicGainFlow() const { return dynamicCombinedPass_; }

// Pixels of all TFTs together, widened before multiplying. The kept frames and sums of this flow
// have this size, with the TFT images one after another.
std::size_t CDynamicCalibration::AllPixels() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * static_cast<std::size_t>(tftCount_);
}

int CDynamicCalibration::ChosenMultiGainPoint() const {
    const int last = multiGainPoints_ - 1;
    const int chosen = settings_.main.Cfg_LastDefectInGainGroups;
    // A setting outside the range means the last point: with 4 points, both -1 and 7 give 3.
    return chosen < 0 || chosen > last ? last : chosen;
}

// Turns the host's row into the row of storage: ordinary doses first, then the chosen multi-gain
// point, then the others in their order. With 3 doses, 4 points and point 2 chosen, rows 2, 3, 4,
// 5 become 3, 4, 2, 5. Mapped rows below flowDoses_ are thus the ones whose single frames are
// kept.
int CDynamicCalibration::MapRow(int row) const {
    const int first = flowDoses_ - 1;
    if (row < first) return row;
    const int point = row - first, chosen = ChosenMultiGainPoint();
    if (point == chosen) return first;
    return first + (point < chosen ? point + 1 : point);
}

// Inverse of MapRow, and to be changed together with it. In the same example mapped rows 2, 3, 4,
// 5 go back to 4, 2, 3, 5.
int CDynamicCalibration::UnmapRow(int mapped) const {
    const int first = flowDoses_ - 1;
    if (mapped < first) return mapped;
    const int k = mapped - first, chosen = ChosenMultiGainPoint();
    if (k == 0) return first + chosen;
    return first + (k <= chosen ? k - 1 : k);
}

// File numbers start at 1. Rows below flowDoses_ have one file per frame, the rows after them a
// single one, where column does not count. With 3 doses of 10 frames, row 2 column 9 is file 30,
// row 3 is file 31 and row 4 is file 32.
int CDynamicCalibration::DefectFileNumber(int mappedRow, int column) const {
    if (mappedRow < flowDoses_) return mappedRow * flowFrames_ + column + 1;
    return mappedRow + flowDoses_ * (flowFrames_ - 1) + 1;
}

// ---- preparation and release ----------------------------------------------------------------

int CDynamicCalibration::PrepareGainGeneration() {
    // The lock is recursive, so a method holding it can call another locking one on the same
    // thread.
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // Comes first, as all the flow sizes below depend on conciseFlow_.
    RecomputeConciseFlow();
    if (conciseFlow_) {
        economy_ = kNoEconomy;
        flowDoses_ = 1;
        // At least one frame, since the averages are divided by this count.
        flowFrames_ = std::max(1, settings_.main.Cfg_ConciseCaliTotalFrames);
    } else {
        flowDoses_ = DoseCount();
        flowFrames_ = FramesPerPoint();
        // Settings 1, 3 and 5 depend on the TFT count, 2 and 4 do not. Setting 1 works for a
        // single TFT alone, so with two TFTs it means no economy; 3 and 5 need several TFTs and
        // mean no economy with one.
        const int e = DynamicGainFlow() ? settings_.main.Cfg_EconomizeGainMemory : 0;
        const bool groups = tftCount_ > 1;
        if (e == 1 && !groups)
            economy_ = kFileEconomy;
        else if (e == 2 || (e == 3 && groups))
            economy_ = kHeldEconomy;
        else if (e == 4 || (e == 5 && groups))
            economy_ = kDirectEconomy;
        else
            economy_ = kNoEconomy;
    }
    // Set, like the economy and the flow sizes, before the base preparation runs, because
    // PrepareGainDoseMap takes its sizes from them.
    multiGainPoints_ = MultiGainPointNumber();
    const int code = CCalibration::PrepareGainGeneration();
    if (code != kOk) {
        // Back to kReady, which PrepareGainDoseMap demands, so that the preparation can be tried
        // again. An object that is not initialised stays so.
        if (state_ != kNotInitialised) state_ = kReady;
        return code;
    }
    if (conciseFlow_) {
        // The concise flow counts dark frames as offset frames and light frames as gain frames,
        // each up to flowFrames_. Set after the base preparation so that these values stand.
        SetIntAttr(kAttrOffsetTotalFrames, flowFrames_);
        SetIntAttr(kAttrOffsetValidFrames, 0);
        SetIntAttr(kAttrGainTotalFrames, flowFrames_);
        SetIntAttr(kAttrGainValidFrames, 0);
    }
    return kOk;
}

int CDynamicCalibration::PrepareGainDoseMap() {
    if (!DynamicGainFlow()) return CCalibration::PrepareGainDoseMap();
    if (state_ != kReady) return kStateError;
    ReleaseGainFrames();
    try {
        const std::size_t all = AllPixels();
        const int d = flowDoses_, f = flowFrames_;
        // File and held economy reuse a single group for all doses, direct economy needs none.
        // With 3 doses of 10 frames that is 10 frame pairs or none in memory instead of 30.
        const int groups = economy_ == kFileEconomy || economy_ == kHeldEconomy ? 1 : economy_ == kDirectEconomy ? 0 : d;
        groups_.resize(static_cast<std::size_t>(groups));
        for (ImageGroup &group : groups_) {
            group.frames.resize(static_cast<std::size_t>(f));
            // File economy keeps the dark half apart too: a reload brings a point's light and
            // dark frames in turns, and one set of buffers would mix them.
            for (DoseFrame &frame : group.frames) {
                frame.lightPixels.assign(all, 0);
                frame.darkPixels.assign(all, 0);
            }
        }
        // Allocated in every mode, since the gain template is made from these sums. The single
        // frames are kept beside the sums so that a column taken again can be replaced.
        accumulators_.resize(static_cast<std::size_t>(multiGainPoints_));
        for (MultiGainAccumulator &a : accumulators_) {
            a.lightSum.assign(all, 0);
            a.darkSum.assign(all, 0);
            for (auto *frames : {&a.lightFrames, &a.darkFrames}) {
                frames->resize(static_cast<std::size_t>(f));
                for (std::vector<uint16_t> &frame : *frames) frame.assign(all, 0);
            }
            // Has to follow the sizing above: Clear makes one held flag for each frame buffer.
            a.Clear();
        }
        // One flag per frame, 2 * f for each mapped row: first the f light columns, then the f
        // dark ones. The economy modes need them because their buffers no longer show what was
        // taken.
        if (economy_ != kNoEconomy) defectSelections_.assign(static_cast<std::size_t>(d) * 2u * static_cast<std::size_t>(f), 0);
        if (economy_ == kFileEconomy) {
            const std::string folder = fpd::WStringToString(subsetFolder_) + "tmpg/";
            boost::system::error_code ec;
            bfs::create_directories(folder, ec);
            // One file per dose and half. Stream 2 * row is the light half and 2 * row + 1 the
            // dark half; the file name is the stream number plus 1.
            for (int i = 1; i <= 2 * d; ++i) {
                const std::string path = folder + std::to_string(i);
                std::FILE *file = std::fopen(path.c_str(), "w+b");
                // The mode empties an old file and allows reading, which SaveKeptDefectFrames
                // needs later on the same handle.
                if (!file) throw std::runtime_error("cannot open the temporary file " + path);
                // Entered as soon as it is open, so that ReleaseGainFrames closes it if a later
                // step fails.
                tempFiles_.push_back(file);
                tempPaths_.push_back(path);
            }
            writerFailed_ = false;
            events_[kQuit].Reset();
            events_[kWriteRequest].Reset();
            // A set done event means idle. Without it the first kept frame would wait for a write
            // that was never requested.
            events_[kWriteDone].Set();
            // Set before the thread starts; set afterwards, it could overwrite the false of a
            // writer that has already ended.
            writerRunning_ = true;
            worker_ = std::thread(&CDynamicCalibration::GainFrameWriter, this);
        }
        return kOk;
    } catch (const std::exception &e) {
        ReleaseGainFrames();
        if (log_) log_->warn(u"Exception: %s", e.what());
        return kOutOfMemory;
    }
}

void CDynamicCalibration::StopWriter() {
    // Makes repeated calls harmless. A writer that ended after a failure is still joinable and has
    // to be joined too, as destroying a joinable std::thread ends the program.
    if (worker_.joinable()) {
        events_[kQuit].Set();
        worker_.join();
    }
    writerRunning_ = false;
}

void CDynamicCalibration::ReleaseGainFrames() {
    // The writer goes first: it uses the file handles and the group buffers that are released
    // below.
    StopWriter();
    for (std::FILE *file : tempFiles_) std::fclose(file);
    tempFiles_.clear();
    for (const std::string &path : tempPaths_) {
        boost::system::error_code ec;
        // With an error code argument a file that cannot be removed does not stop the release.
        bfs::remove(path, ec);
    }
    tempPaths_.clear();
    // The swap gives the memory back, which clear() would not promise.
    std::vector<ImageGroup>().swap(groups_);
    std::vector<MultiGainAccumulator>().swap(accumulators_);
    ReleaseDefectSelections();
    CCalibration::ReleaseGainFrames();
}

// ---- the temporary-file writer -----------------------------------------------------------------

void CDynamicCalibration::GainFrameWriter() {
    for (;;) {
        // Requests are looked at before the quit event, so a half already requested is still
        // written when the writer is told to stop.
        if (events_[kWriteRequest].Wait(kWriterSliceMs)) {
            bool written = false;
            for (int attempt = 0; attempt < kWriterTries && !written; ++attempt)
                written = WriteHalfToTemporaryFile(writeStream_.load());
            if (!written) {
                // Waiters learn of the failure; nothing is written any more.
                writerFailed_ = true;
                writerRunning_ = false;
                events_[kWriteDone].Set();
                return;
            }
            events_[kWriteDone].Set();
            continue;
        }
        if (events_[kQuit].Wait(kWriterSliceMs)) break;
    }
    writerRunning_ = false;
}

// Writes the f frames of one half back to back from the only group. It runs on the writer thread
// without a lock; the buffers stay unchanged meanwhile because SaveGainFrame waits for the writer
// before it stores column 0 of a half.
bool CDynamicCalibration::WriteHalfToTemporaryFile(int stream) {
    if (groups_.size() != 1 || stream < 0 || static_cast<std::size_t>(stream) >= tempFiles_.size()) return false;
    std::FILE *file = tempFiles_[static_cast<std::size_t>(stream)];
    // Writing from the start lets a half that is taken again replace the earlier one.
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    for (const DoseFrame &frame : groups_[0].frames) {
        const std::vector<uint16_t> &pixels = stream % 2 == 0 ? frame.lightPixels : frame.darkPixels;
        if (std::fwrite(pixels.data(), 2, pixels.size(), file) != pixels.size()) return false;
    }
    // Flushing here brings errors of buffered data to light while the writer can still try again.
    return std::fflush(file) == 0;
}

bool CDynamicCalibration::WaitWriterIdle() {
    // Without a writer there is nothing to wait for.
    if (!DynamicGainFlow() || economy_ != kFileEconomy || tftCount_ != 1) return true;
    while (!events_[kWriteDone].Wait(kWriterSliceMs)) {
        // A writer that has ended signals nothing any more.
        if (!writerRunning_.load()) {
            // The writer may have signalled between the timed-out wait and the look at
            // writerRunning_. One more look without waiting catches that signal; without it a
            // finished write could pass for a dead writer.
            if (!events_[kWriteDone].Wait(0)) return false;
            break;
        }
    }
    events_[kWriteDone].Set();  // still idle for the next waiter
    // The event also comes after a failed write, so the result depends on the flag.
    return !writerFailed_.load();
}

// ---- keeping frames ----------------------------------------------------------------------------

int CDynamicCalibration::SelectLatelyFrameForGain(int dosePoint, int frameIndex) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (!DynamicGainFlow()) return CCalibration::SelectLatelyFrameForGain(dosePoint, frameIndex);
    // Serves here as a sign that the work buffers exist; the pixels come from HandedCopy below.
    uint16_t *light = WorkBuffer(kLightCopy, 0);
    if (state_ != kCollecting || generationKind_ != 2 || !light) {
        if (log_) log_->alarm(kSelectFailed, kStateError);
        return kStateError;
    }
    // The ordinary doses, flowDoses_ - 1 of them, followed by the multi-gain points: 3 and 4 give
    // 6 rows. Columns 0 to f - 1 are light frames, f to 2 * f - 1 dark ones.
    const int rows = flowDoses_ - 1 + multiGainPoints_;
    // A question for the number of rows, answered negated; asked before the range check, which
    // would refuse -1.
    if (dosePoint == -1 && frameIndex == 0) return -rows;
    if (dosePoint < 0 || dosePoint >= rows || frameIndex < 0 || frameIndex >= 2 * flowFrames_) {
        if (log_)
            log_->alarm(u"Failed to select the lately frame for generation of gain template(%d, %d)...(%d)", dosePoint,
                        frameIndex, kInvalidParam);
        return kInvalidParam;
    }
    try {
        // The frame handed back last, the one the host took, not the raw frames that came since (a
        // light frame waiting for its dark frame). A dark column takes its dark frame when it came
        // with one of its own number, else the frame itself (a dark frame of the flow). Filtered
        // as a copy, so that a second selection of it takes it as it went back.
        const bool darkColumn = frameIndex >= flowFrames_;
        std::vector<uint16_t> kept;
        {
            // Held for the copy alone, so the filter and the file work below do not block whoever
            // hands frames back.
            std::lock_guard<std::mutex> hold(handedLock_);
            kept = HandedCopy(darkColumn && handedOwnDark_ ? kDarkFrame : kLightCopy);
        }
        // SaveGainFrame reads AllPixels() values from this pointer, so a shorter or empty copy
        // must not reach it.
        if (kept.size() < AllPixels()) {
            if (log_) log_->alarm(kSelectFailed, kStateError);
            return kStateError;
        }
        const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        // The stage runs over the TFT images one by one, as they lie in the copy.
        for (int t = 0; t < tftCount_; ++t) ApplyOdmlStage(kept.data() + one * static_cast<std::size_t>(t), false, 2);
        const int code = SaveGainFrame(kept.data(), dosePoint, frameIndex, false);
        if (code != kOk && log_) log_->alarm(kSelectFailed, code);
        return code;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        if (log_) log_->alarm(kSelectFailed, kCalibrationFailure);
        return kCalibrationFailure;
    }
}

// A negative half clears both halves and the used flag; 0 or 1 clears the light or the dark half
// and leaves used as it is.
void CDynamicCalibration::MultiGainAccumulator::Clear(int half) {
    for (int h = 0; h < 2; ++h) {
        if (half >= 0 && h != half) continue;
        (h == 0 ? lightCount : darkCount) = 0;
        std::vector<int32_t> &sum = h == 0 ? lightSum : darkSum;
        std::fill(sum.begin(), sum.end(), 0);
        std::vector<uint8_t> &held = h == 0 ? lightHeld : darkHeld;
        // The frame buffers keep their old pixels. With held at 0, Accumulate does not subtract
        // them.
        held.assign((h == 0 ? lightFrames : darkFrames).size(), 0);
    }
    if (half < 0) used = false;
}

// Adds one frame to the sum of its half, at most once per column. frame must have as many pixels
// as the sum; point and column are checked by at(), which throws when they are out of range.
void CDynamicCalibration::Accumulate(int point, int half, int column, const uint16_t *frame) {
    MultiGainAccumulator &a = accumulators_.at(static_cast<std::size_t>(point));
    std::vector<int32_t> &sum = half == 0 ? a.lightSum : a.darkSum;
    std::vector<uint16_t> &before = (half == 0 ? a.lightFrames : a.darkFrames).at(static_cast<std::size_t>(column));
    uint8_t &held = (half == 0 ? a.lightHeld : a.darkHeld).at(static_cast<std::size_t>(column));
    int &count = half == 0 ? a.lightCount : a.darkCount;
    if (held) {
        // The column again: its frame before leaves the sum.
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += static_cast<int32_t>(frame[i]) - before[i];
    } else if (count == 0) {
        // The first frame overwrites the sum.
        std::copy(frame, frame + sum.size(), sum.begin());
        count = 1;
    } else {
        // The signed 32-bit sum takes 32768 frames of full-scale pixels: 65535 * 32768 is
        // 2147450880, just below the limit.
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += frame[i];
        ++count;
    }
    // Kept for a later replacement. This must follow the summing, which still needs the frame
    // before.
    std::copy(frame, frame + sum.size(), before.begin());
    held = 1;
    a.used = true;
}

int CDynamicCalibration::SaveRawHalf(int mappedRow, int half) {
    // Writes all f frames of the shared group without looking at their flags, so the half has to
    // be complete when this is called. The half that is not saved goes in as a null pointer.
    for (int k = 0; k < flowFrames_; ++k) {
        const DoseFrame &frame = groups_[0].frames[static_cast<std::size_t>(k)];
        const int number = DefectFileNumber(mappedRow, k);
        if (log_) log_->debug(u"Save raw gain+defect frame #%d.", number);
        const int code = half == 0 ? SaveDefectFrames(number, frame.lightPixels.data(), nullptr, -1)
                                   : SaveDefectFrames(number, nullptr, frame.darkPixels.data(), -1);
        if (code != kOk) return code;
    }
    return kOk;
}

// Saves the mean of a point as one file in place of its single frames. It divides by flowFrames_
// and not by the count, so it gives the mean only for a sum of all f frames.
int CDynamicCalibration::SaveMultiGainAverage(int point, int half) {
    const MultiGainAccumulator &a = accumulators_.at(static_cast<std::size_t>(point));
    const std::vector<int32_t> &sum = half == 0 ? a.lightSum : a.darkSum;
    std::vector<uint16_t> average(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) average[i] = static_cast<uint16_t>(sum[i] / flowFrames_);
    // Column 0 stands in for any column: a point that is not the chosen one maps to a row with a
    // single file.
    const int number = DefectFileNumber(MapRow(flowDoses_ - 1 + point), 0);
    return half == 0 ? SaveDefectFrames(number, average.data(), nullptr, -1)
                     : SaveDefectFrames(number, nullptr, average.data(), -1);
}

// The one place where a frame enters the flow, from a selection or, with reload set, from its
// defect frame file. A reloaded frame is not written to that file again in held and direct
// economy.
int CDynamicCalibration::SaveGainFrame(const uint16_t *frame, int row, int column, bool reload) {
    if (log_) log_->debug(u"To select the lately frame for generation of gain template(%d, %d).", row, column);
    if (state_ != kCollecting || generationKind_ != 2 || !frame || !DynamicGainFlow()) return kStateError;
    const int d = flowDoses_, f = flowFrames_;
    const int rows = d - 1 + multiGainPoints_;
    if (row == -1 && column == 0) return -rows;
    if (row < 0 || row >= rows || column < 0 || column >= 2 * f) return kInvalidParam;
    // With f = 10, column 13 is the dark half, column 3.
    const int half = column >= f ? 1 : 0, c = column % f;
    const int mapped = MapRow(row);
    // The chosen multi-gain point is both multi and kept: it goes into the sums and keeps its
    // single frames.
    const bool multi = row >= d - 1;
    const bool kept = mapped < d;  // ordinary points and the chosen multi-gain point
    const std::size_t all = AllPixels();
    auto keepIn = [&](DoseFrame &entry) {
        std::vector<uint16_t> &target = half == 0 ? entry.lightPixels : entry.darkPixels;
        std::copy(frame, frame + all, target.begin());
        (half == 0 ? entry.light : entry.dark) = true;
    };
    auto failed = [&](int code) {
        if (log_) log_->alarm(kSelectFailed, code);
        return code;
    };
    // A rejected light frame is neither kept nor summed.
    if (economy_ == kNoEconomy && half == 0) {
        const int code = CheckTooHighPixels(frame);
        if (code != kOk) return code;
    }
    // Summed before the storing below, so an error there leaves the frame in the sum. Selecting
    // the same column again replaces it and does not add it twice.
    if (multi) Accumulate(row - (d - 1), half, c, frame);
    switch (economy_) {
    case kNoEconomy:
        if (kept) {
            ImageGroup &group = groups_.at(static_cast<std::size_t>(mapped));
            keepIn(group.frames.at(static_cast<std::size_t>(c)));
            group.used = true;
        }
        break;
    case kHeldEconomy:
        if (kept) {
            keepIn(groups_.at(0).frames.at(static_cast<std::size_t>(c)));
            // The half is written when its last column comes, because the next half of this kind
            // goes into the same buffers. The columns therefore have to be taken in order, with f
            // - 1 last.
            if (c == f - 1 && !reload) {
                const int code = SaveRawHalf(mapped, half);
                if (code != kOk) return failed(code);
            }
        } else if (c == f - 1 && !reload) {
            // Points that are not kept need no frame buffers: their average comes straight from
            // the sum.
            const int code = SaveMultiGainAverage(row - (d - 1), half);
            if (code != kOk) return failed(code);
        }
        break;
    case kDirectEconomy:
        if (!reload) {
            // Each frame goes to its file at once. The frames of a multi-gain point that is not
            // the chosen one share one number, under which SaveKeptDefectFrames later saves their
            // average.
            const int number = DefectFileNumber(mapped, c);
            if (log_) log_->debug(u"Save raw gain+defect frame #%d.", number);
            const int code = half == 0 ? SaveDefectFrames(number, frame, nullptr, -1)
                                       : SaveDefectFrames(number, nullptr, frame, -1);
            if (code != kOk) return failed(code);
        }
        break;
    case kFileEconomy:
        if (kept) {
            static const char16_t *threadFailed =
                u"Failed to select the lately frame for generation of gain template, thread exception...(%d)";
            // The writer may still be storing the previous half from these buffers.
            if (c == 0 && !WaitWriterIdle()) {
                if (log_) log_->alarm(threadFailed, kCalibrationFailure);
                return kCalibrationFailure;
            }
            keepIn(groups_.at(0).frames.at(static_cast<std::size_t>(c)));
            if (c == f - 1) {
                // One request at a time: a half that ends while the other half is written waits.
                if (!WaitWriterIdle()) {
                    if (log_) log_->alarm(threadFailed, kCalibrationFailure);
                    return kCalibrationFailure;
                }
                // The stream is stored before the request, because the writer reads it on waking.
                // The done event is reset before the request is set: the other way round, a quick
                // writer's signal could be wiped out and the next waiter would find no end.
                writeStream_ = mapped * 2 + half;
                events_[kWriteDone].Reset();
                events_[kWriteRequest].Set();
            }
        }
        break;
    }
    if (kept && economy_ != kNoEconomy)
        defectSelections_.at(static_cast<std::size_t>(mapped * 2 * f + column)) = 1;
    UpdateGainFrameCounter();
    if (log_) log_->debug(u"Selected the lately frame for generation of gain template.");
    return kOk;
}

// ---- counters and clearing ---------------------------------------------------------------------

int CDynamicCalibration::UpdateGainFrameCounter() {
    if (!DynamicGainFlow()) return CCalibration::UpdateGainFrameCounter();
    if (!Generating(2)) return kStateError;
    const int f = flowFrames_;
    int light = 0, dark = 0;
    // The economy modes share or lack frame buffers, so the flags are counted; without economy the
    // frames themselves know.
    if (economy_ != kNoEconomy) {
        const std::size_t columns = 2 * static_cast<std::size_t>(f);
        for (std::size_t i = 0; i < defectSelections_.size(); ++i) {
            if (!defectSelections_[i]) continue;
            // Flag 33 with f = 10 is column 13 of its row, a dark frame.
            if (i % columns < static_cast<std::size_t>(f))
                ++light;
            else
                ++dark;
        }
    } else {
        for (const ImageGroup &group : groups_)
            for (const DoseFrame &frame : group.frames) {
                light += frame.light ? 1 : 0;
                dark += frame.dark ? 1 : 0;
            }
    }
    // Here the two halves have counters of their own, which BuildGainTemplate checks separately.
    if (conciseFlow_) {
        SetIntAttr(kAttrGainValidFrames, light);
        SetIntAttr(kAttrOffsetValidFrames, dark);
        return kOk;
    }
    int kept = light + dark;
    // The frames of the chosen point are already counted through its kept row and would count
    // twice here. With 3 doses, 4 points and f = 10, a full set is 3 * 20 kept plus 3 * 20 summed,
    // 120 in all.
    const int chosen = ChosenMultiGainPoint();
    for (std::size_t p = 0; p < accumulators_.size(); ++p)
        if (static_cast<int>(p) != chosen) kept += accumulators_[p].lightCount + accumulators_[p].darkCount;
    SetIntAttr(kAttrGainValidFrames, kept);
    return kOk;
}

int CDynamicCalibration::ClearDosePoint(int dosePoint) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // The defect flow and the flow outside dynamic exposure mode are cleared by the base class.
    if (!DynamicGainFlow() || generationKind_ != 2) return CCalibration::ClearDosePoint(dosePoint);
    static const char16_t *failed = u"Failed to clear the image group...(%d)";
    if (state_ != kCollecting) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    }
    const int d = flowDoses_, f = flowFrames_;
    if (dosePoint < 0 || dosePoint >= d - 1 + multiGainPoints_) {
        if (log_) log_->alarm(failed, kInvalidParam);
        return kInvalidParam;
    }
    // Takes a mapped row. It drops the flags alone; pixels and files stay and are replaced when
    // the row is taken again.
    auto clearRow = [&](int row) {
        if (economy_ != kNoEconomy) {
            const auto first = defectSelections_.begin() + static_cast<std::ptrdiff_t>(row) * 2 * f;
            std::fill(first, first + 2 * f, uint8_t(0));
        } else if (static_cast<std::size_t>(row) < groups_.size()) {
            ImageGroup &group = groups_[static_cast<std::size_t>(row)];
            group.used = false;
            for (DoseFrame &frame : group.frames) frame.light = frame.dark = false;
        }
    };
    // Ordinary rows map to themselves, so dosePoint can be used without MapRow.
    if (dosePoint < d - 1) {
        clearRow(dosePoint);
    } else {
        // The multi-gain points are taken as one series: all of them, with the kept row of
        // the chosen one.
        for (MultiGainAccumulator &a : accumulators_) a.Clear();
        // Mapped row d - 1 is the one where the chosen point keeps its frames.
        clearRow(d - 1);
    }
    UpdateGainFrameCounter();
    if (log_) log_->info(u"Cleared the image group #%d.", dosePoint);
    return kOk;
}

// ---- templates ---------------------------------------------------------------------------------

int CDynamicCalibration::SaveKeptDefectFrames() {
    // Writes what has not yet gone to defect frame files when the template is built. Direct
    // economy has saved its frames one by one, so the averages alone are left for it; held economy
    // does not come here.
    const int d = flowDoses_, f = flowFrames_;
    const std::size_t all = AllPixels();
    if (economy_ == kNoEconomy || economy_ == kFileEconomy) {
        // The last half may still be on its way to disk, and the files must not be read while the
        // writer uses the same handles.
        if (economy_ == kFileEconomy && !WaitWriterIdle()) throw CodeError(kCalibrationFailure, "the frame writer failed");
        std::vector<uint16_t> light, dark;
        if (economy_ == kFileEconomy) {
            // Room for the f frames of one dose, used again for the next, so the frames of all
            // doses are not in memory together.
            light.resize(all * static_cast<std::size_t>(f));
            dark.resize(light.size());
        }
        for (int g = 0; g < d; ++g) {
            if (economy_ == kFileEconomy) {
                for (int half = 0; half < 2; ++half) {
                    std::FILE *file = tempFiles_.at(static_cast<std::size_t>(2 * g + half));
                    std::vector<uint16_t> &target = half == 0 ? light : dark;
                    // The seek is needed beyond going to the start: a C stream may not go from
                    // writing to reading without one. A short read means the half was not fully
                    // written and ends the build.
                    if (std::fseek(file, 0, SEEK_SET) != 0 ||
                        std::fread(target.data(), 2, target.size(), file) != target.size())
                        throw CodeError(kCalibrationFailure, "temporary frames missing: " + tempPaths_.at(static_cast<std::size_t>(2 * g + half)));
                }
            }
            for (int k = 0; k < f; ++k) {
                const uint16_t *lightFrame, *darkFrame;
                if (economy_ == kFileEconomy) {
                    lightFrame = light.data() + all * static_cast<std::size_t>(k);
                    darkFrame = dark.data() + all * static_cast<std::size_t>(k);
                } else {
                    const DoseFrame &frame = groups_.at(static_cast<std::size_t>(g)).frames.at(static_cast<std::size_t>(k));
                    lightFrame = frame.lightPixels.data();
                    darkFrame = frame.darkPixels.data();
                }
                // Mapped rows are used here directly, as the groups and the temporary files are
                // already in that order.
                const int code = SaveDefectFrames(DefectFileNumber(g, k), lightFrame, darkFrame, -1);
                if (code != kOk) return code;
            }
        }
    }
    // The other multi-gain points: their averages, one file each.
    const int chosen = ChosenMultiGainPoint();
    for (int p = 0; p < multiGainPoints_; ++p) {
        // The single frames of the chosen point were saved with the kept rows.
        if (p == chosen) continue;
        for (int half = 0; half < 2; ++half) {
            const int code = SaveMultiGainAverage(p, half);
            if (code != kOk) return code;
        }
    }
    return kOk;
}

// Makes one gain file per TFT from the multi-gain sums. For each point the offset is subtracted,
// the image raised against the point before and its gain value found. In this flow firstPointOnly
// has no effect.
int CDynamicCalibration::BuildGainTemplate(bool firstPointOnly) {
    if (!DynamicGainFlow()) return CCalibration::BuildGainTemplate(firstPointOnly);
    if (!Generating(2)) return kStateError;
    // Full counters are required, unlike in a flow that averages what it has: the sums below are
    // divided by the planned number of frames.
    const bool gainComplete = GetIntAttr(kAttrGainValidFrames, 0) == GetIntAttr(kAttrGainTotalFrames, 0);
    const bool offsetComplete = GetIntAttr(kAttrOffsetValidFrames, 0) == GetIntAttr(kAttrOffsetTotalFrames, 0);
    if (!gainComplete || (conciseFlow_ && !offsetComplete)) return kFrameCountWrong;
    int code = kCalibrationFailure;
    try {
        const int base = settings_.main.Cfg_Base;
        // Kept between 1 and 65535 so that it fits the 16-bit pixels.
        const uint16_t target = static_cast<uint16_t>(base > 0 ? std::min(65535, base) : 1);
        // Held economy has saved every half as it ended.
        if (economy_ != kHeldEconomy) {
            code = SaveKeptDefectFrames();
            if (code != kOk) throw CodeError(code, "defect frames not saved");
        }
        const int points = multiGainPoints_, f = flowFrames_;
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        const uint8_t depth = depth16_ ? 16 : 14;
        std::vector<uint16_t> light(n), dark(n), image(n), previous;
        std::vector<uint32_t> sum(n);
        for (int t = 0; t < tftCount_; ++t) {
            CCalibrationMethods *methods = methods_.at(static_cast<std::size_t>(t));
            fpd::CGainTemplateFile file;
            if (NewGainTemplateFile(file, points, points, target) != kOk)
                throw CodeError(kCalibrationFailure, "gain file not created");
            // Starts empty for each TFT, so its first image is not compared with the last one of
            // the TFT before.
            previous.clear();
            // Start of this TFT's image inside the sums, which hold all TFTs.
            const std::size_t first = n * static_cast<std::size_t>(t);
            for (int g = 0; g < points; ++g) {
                const MultiGainAccumulator &a = accumulators_.at(static_cast<std::size_t>(g));
                for (std::size_t i = 0; i < n; ++i) {
                    // A light sum of 80000 over 8 frames gives 10000. The division drops the
                    // remainder.
                    light[i] = static_cast<uint16_t>(a.lightSum[first + i] / f);
                    dark[i] = static_cast<uint16_t>(a.darkSum[first + i] / f);
                }
                const uint16_t *offset = dark.data();
                // With a single point the loaded pre-offset template takes the place of the dark
                // average; in the concise flow GeneratePreOffsetTemplate loads it. If there is
                // none, an alarm is logged and the dark average is used.
                if (points == 1) {
                    if (methods->GetOffsetData())
                        offset = methods->GetOffsetData();
                    else if (log_)
                        log_->alarm(u"Failed to load pre-offset template while generating dynamic gain template!");
                }
                SubtractOffsetClamped(image.data(), light.data(), offset, nullptr, depth, target, static_cast<int>(n));
                RaiseGainImage(image, previous, target);
                // GainValueOf wants 32-bit sums. The image is already an average, so it goes in as
                // the sum of one frame, with a count of 1.
                std::copy(image.begin(), image.end(), sum.begin());
                const uint16_t value = GainValueOf(image, sum, 1, methods);
                if (value == 0) throw CodeError(kCalibrationFailure, "gain value 0 of image " + std::to_string(g));
                // The table is filled for the first 64 points; the images of further points are
                // still written.
                if (g < 64) {
                    file.SetU16(kGainTable + 4 * static_cast<uint32_t>(g), 5000);
                    file.SetU16(kGainTable + 4 * static_cast<uint32_t>(g) + 2, value);
                }
                if (file.WriteImage(static_cast<uint32_t>(g), image.data(), static_cast<uint32_t>(n * 2)) != 0)
                    throw CodeError(kCalibrationFailure, "gain image " + std::to_string(g) + " not written");
                // Copied after GainValueOf has had the image, so the next point is compared with
                // what was written.
                previous = image;
            }
            // If a later TFT fails, the files saved before it stay.
            code = SaveGainTemplateOfTft(file, t);
            if (code != kOk) throw CodeError(code, "gain template not saved");
        }
        code = kOk;
    } catch (const CodeError &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        code = e.code;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        code = kCalibrationFailure;
    }
    return code;
}

int CDynamicCalibration::GenerateGainTemplate() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (!conciseFlow_) return CCalibration::GenerateGainTemplate();
    static const char16_t *failed = u"Failed to generate gain template...(%d)";
    if (!Generating(2)) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    }
    // In the concise flow this needs all light and all dark frames, otherwise it gives
    // kFrameCountWrong.
    const int code = BuildGainTemplate(false);
    if (code != kOk) {
        if (log_) log_->alarm(failed, code);
        return code;
    }
    if (log_) log_->info(u"Generated gain template.");
    return kOk;
}

// Averages the kept dark frames, saves them as pre-offset templates and loads these again, so that
// a following BuildGainTemplate can subtract them. It has to run before the gain template for
// that.
int CDynamicCalibration::GeneratePreOffsetTemplate() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (!conciseFlow_) return CCalibration::GeneratePreOffsetTemplate();
    static const char16_t *failed = u"Failed to generate pre-offset template...(%d)";
    if (!Generating(2)) {
        if (log_) log_->alarm(failed, kStateError);
        return kStateError;
    }
    int code = kCalibrationFailure;
    try {
        const std::size_t all = AllPixels();
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        std::vector<uint32_t> sum(all, 0);
        uint32_t frames = 0;
        for (const ImageGroup &group : groups_)
            for (const DoseFrame &frame : group.frames) {
                // The average covers the dark frames that are there, even if some are missing:
                // three frames with a pixel sum of 301 give 100.
                if (!frame.dark) continue;
                for (std::size_t i = 0; i < all; ++i) sum[i] += frame.darkPixels[i];
                ++frames;
            }
        // Also keeps the division below from dividing by 0.
        if (frames == 0) throw std::runtime_error("no dark frame kept");
        std::vector<uint16_t> average(all);
        for (std::size_t i = 0; i < all; ++i) average[i] = static_cast<uint16_t>(sum[i] / frames);
        // The average holds all TFTs one after another; n is the size of one TFT's image in
        // pixels.
        code = SavePreOffsetTemplates(average.data(), n, nullptr);
        if (code != kOk) throw CodeError(code, "pre-offset template not saved");
        if (log_) log_->info(u"Generated pre-offset template.");
        for (int t = 0; t < tftCount_; ++t) {
            CCalibrationMethods *methods = methods_.at(static_cast<std::size_t>(t));
            std::string path;
            // The path is asked for with the exposure mode and sequence interval as they are set
            // now.
            code = methods->PreOffsetTemplatePath(TftNumberOfIndex(t), GetIntAttr(kAttrExpMode, 0),
                                                  GetIntAttr(kAttrSequenceInterval, 0), path);
            // Skipped when no path was found, so code still tells which of the two steps failed.
            if (code == kOk) code = methods->LoadOffsetTemplate(&path);
            if (code != kOk) {
                if (log_) {
                    if (tftCount_ > 1)
                        log_->alarm(u"Failed to load pre-offset template #%d in concise calibration mode...(%d)", t + 1,
                                    code);
                    else
                        log_->alarm(u"Failed to load pre-offset template in concise calibration mode...(%d)", code);
                }
                // The templates are already saved at this point, and those of the TFTs before this
                // one stay loaded.
                return code;
            }
        }
        return kOk;
    } catch (const CodeError &e) {
        code = e.code;
        if (log_) log_->alarm(u"Failed to generate pre-offset template...(%d, Exception: %s)", code, e.what());
    } catch (const std::exception &e) {
        code = kCalibrationFailure;
        if (log_) log_->alarm(u"Failed to generate pre-offset template...(%d, Exception: %s)", code, e.what());
    }
    return code;
}

// ---- reloading kept frames -------------------------------------------------------------------------

int CDynamicCalibration::LoadTemporaryDefectData(int index, uint16_t *pixels, int length, fpd::FrameInfo *info) {
    // Brings one defect frame file back into the running generation and, if pixels is given,
    // returns its light image with the dark one subtracted. With a null pixels the frames are just
    // restored.
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // With an engine and a generation record the request goes to another loader, before any check
    // below.
    if (engine_ && generationRecord_) return LoadExistImageFile(pixels, length, index, info);
    static const char16_t *failed = u"Failed to load temporary defect data...(%d)";
    auto fail = [&](int code) {
        if (log_) log_->alarm(failed, code);
        return code;
    };
    if (log_) log_->info(u"To load temporary defect data(%d).", index);
    const bool dynamic = DynamicGainFlow();
    // The same files serve two flows: the gain flow of dynamic exposure mode and the defect flow
    // outside it.
    const bool active = dynamic ? generationKind_ == 2 : generationKind_ == 3;
    if (state_ != kCollecting || !WorkBuffer(kLightCopy, 0) || !active) return fail(kStateError);
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    const std::size_t all = AllPixels();
    // The buffer is measured in bytes and takes either the first TFT's image or those of all TFTs,
    // two bytes a pixel.
    if (pixels && static_cast<std::size_t>(length) != n * 2 && static_cast<std::size_t>(length) != all * 2)
        return fail(kInvalidParam);
    if (length < 0 || index < 0) return fail(kInvalidParam);
    const int d = flowDoses_, f = flowFrames_, p = multiGainPoints_;
    const int doses = std::max(1, active_.doseCount), highest = std::max(2, active_.framesOfHighestDose);
    // With 3 doses of 10 frames and 4 points there are 33 files, so index runs from 0 to 32. In
    // the defect flow, 5 frames of the highest dose and 3 doses give 7.
    if (dynamic ? index >= d * f + p - 1 : index >= highest + doses - 1) return fail(kInvalidParam);
    try {
        std::string folder;
        int code = DefectFramesFolder(folder);
        if (code != kOk) return fail(code);
        fpd::CCommonTemplateFile file;
        const uint32_t blockBytes = static_cast<uint32_t>(all * 2);
        // index starts at 0, the file numbers at 1. Size, type, TFT word and block lengths are all
        // compared before the pixels are touched, since the copies below take AllPixels() values
        // from both blocks.
        if (file.LoadFromFile(DefectContainerPath(fpd::StringToWString(folder), index + 1)) != 0 ||
            file.GetWidth() != width_ || file.GetHeight() != height_ || file.GetFileType() != u"defect frames" ||
            file.blocks.size() != 2 || file.GetTftWord() != static_cast<uint32_t>(tftMask_) ||
            file.blocks[0].length != blockBytes || file.blocks[1].length != blockBytes)
            throw std::runtime_error("no defect frames of this detector in frame file " + std::to_string(index + 1));
        // Both pointers lead into file and hold only as long as it lives, to the end of this try
        // block.
        const uint16_t *light = reinterpret_cast<const uint16_t *>(file.blocks[0].data);
        const uint16_t *dark = reinterpret_cast<const uint16_t *>(file.blocks[1].data);
        if (dynamic) {
            if (index < d * f) {
                // Index 23 with f = 10 is mapped row 2, column 3. SaveGainFrame expects the host's
                // row, hence UnmapRow.
                const int row = UnmapRow(index / f), column = index % f;
                code = SaveGainFrame(light, row, column, true);
                if (code == kOk) code = SaveGainFrame(dark, row, column + f, true);
            } else {
                // The average of another multi-gain point stands for all its frames.
                const int row = UnmapRow(d + index - d * f);
                // The average is summed f times, so the later division by f gives it back and the
                // count reaches f as if all frames had been taken.
                for (int k = 0; k < f && code == kOk; ++k) {
                    code = SaveGainFrame(light, row, k, true);
                    if (code == kOk) code = SaveGainFrame(dark, row, k + f, true);
                }
            }
            if (code != kOk) return fail(code);
            // Index 32 in the example. Incomplete rows are dropped at this file alone, so it has
            // to be loaded last: rows restored in part until then would otherwise be cleared.
            if (index == d * f + p - 2) {
                // The last file: what is not whole is taken again.
                for (int r = 0; r < d; ++r) {
                    bool whole = true;
                    if (economy_ != kNoEconomy) {
                        const auto first = defectSelections_.begin() + static_cast<std::ptrdiff_t>(r) * 2 * f;
                        // A row is whole when no zero is found among its 2 * f flags. One missing
                        // frame drops the entire row, so the host takes that dose point again.
                        whole = std::find(first, first + 2 * f, uint8_t(0)) == first + 2 * f;
                        if (!whole) std::fill(first, first + 2 * f, uint8_t(0));
                    } else if (static_cast<std::size_t>(r) < groups_.size()) {
                        ImageGroup &group = groups_[static_cast<std::size_t>(r)];
                        for (const DoseFrame &frame : group.frames) whole = whole && frame.light && frame.dark;
                        if (!whole) {
                            group.used = false;
                            for (DoseFrame &frame : group.frames) frame.light = frame.dark = false;
                        }
                    }
                }
                for (MultiGainAccumulator &a : accumulators_) {
                    // A point needs all f frames of both halves, since its sums are divided by f.
                    if (a.lightCount == f && a.darkCount == f) continue;
                    a.Clear();
                }
                UpdateGainFrameCounter();
            }
        } else {
            const bool alternating = IsPairedFrameProduct();
            // A paired product has a light and a dark flag per file, so index 3 sets flags 6 and
            // 7; otherwise it is flag 3 alone.
            const std::size_t first = alternating ? 2 * static_cast<std::size_t>(index) : static_cast<std::size_t>(index);
            const std::size_t last = alternating ? first + 1 : first;
            // Checked at the higher of the two flags, so that neither is written past the end.
            if (last >= defectSelections_.size()) return fail(kInvalidParam);
            for (std::size_t k = first; k <= last; ++k) defectSelections_[k] = 1;
            UpdateDefectFrameCounter();
        }
        fpd::FrameInfo local{};
        fpd::FrameInfo &frameInfo = info ? *info : local;
        if (pixels) {
            const std::size_t count = static_cast<std::size_t>(length) / 2;
            // Subtracts as many pixels as the caller's buffer holds. Cfg_Base is brought into the
            // 16-bit range first, as the cast alone would wrap a larger value.
            SubtractOffsetClamped(pixels, light, dark, nullptr, depth16_ ? 16 : 14,
                                  static_cast<uint16_t>(std::max(0, std::min(65535, settings_.main.Cfg_Base))),
                                  static_cast<int>(count));
            // Recorded before the stages below, which get the same record.
            frameInfo.actualCorrection = kOptSwPostOffset;
            // A buffer of one TFT gets one pass; with a single TFT both lengths are the same and
            // this is 1 as well.
            const int parts = count == n ? 1 : tftCount_;
            for (int t = 0; t < parts; ++t) ApplyPortableStages(pixels + n * static_cast<std::size_t>(t), frameInfo, t);
            uint16_t average = 0, centre = 0;
            ComputeImageAverages(&average, &centre, pixels);
            frameInfo.averageValue = average;
            frameInfo.centreAverage = centre;
        }
        if (log_)
            log_->info(u"Loaded temporary defect data(ActualCorrectOption:0x%x,CenterAvgVal:%d).",
                       frameInfo.actualCorrection, static_cast<int>(frameInfo.centreAverage));
        return kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return fail(kCalibrationFailure);
    }
}

}  // namespace morvane
