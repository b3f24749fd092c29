// The pre-offset template flow (dark frames summed per TFT, truncating average, one
// "offset" template per TFT) and the checks every generation flow shares: the idle time
// since the last image and the free space on the subset folder's file system.
#include <sys/statvfs.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"
#include "GenerationShared.h"

namespace morvane {
using namespace generation;
namespace {

// Exposures are summed into one 32-bit total per pixel and TFT, then divided by the frame count
// and saved as one file per TFT. The calls must run in the order prepare, push, generate; state_,
// generationKind_ and preOffsetActive_ enforce it, and preOffsetCount_ tells when enough exposures
// are in. The idle check works on a 32-bit millisecond tick, and both the tick and the free-space
// query can be replaced by supplied functions. The path getters at the end share one helper that
// also serves gain and defect templates.
uint32_t SteadyTick() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the tick wraps after about 49.7 days; use it only through
    // unsigned differences.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CCalibration::TickSource g_tickSource = nullptr;

bool StatvfsFreeBytes(const std::string &folder, uint64_t &bytes) {
    struct statvfs s {};
    if (statvfs(folder.c_str(), &s) != 0) return false;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are
    // widened first so that the product is formed in 64 bits.
    bytes = static_cast<uint64_t>(s.f_bavail) * static_cast<uint64_t>(s.f_frsize);
    return true;
}

}  // namespace

// The source is one global for all instances; passing null brings the steady clock back.
void CCalibration::SetTickSource(TickSource source) { g_tickSource = source; }

uint32_t CCalibration::Tick() { return g_tickSource ? g_tickSource() : SteadyTick(); }

int CCalibration::PreOffsetFramesRequired() {
    // Bit 0x80 of the exposure mode selects the dynamic frame count. The attribute is read on each
    // call, so changing the mode during collection also changes the target.
    const bool dynamic = (GetIntAttr(kAttrExpMode, 0) & 0x80) != 0;
    return dynamic ? settings_.main.Cfg_PreOffsetTotalFrames_dynamic : settings_.main.Cfg_PreOffsetTotalFrames;
}

bool CCalibration::IsWithinMinIdleTime() {
    const int minimum = settings_.main.Cfg_MinIdleTimeBeforeGenTempl;
    // A minimum of zero or less turns the check off, and a last tick of 0 is taken to mean that no
    // image has come yet.
    if (minimum <= 0 || lastImageTick_ == 0) return false;
    // For example, a last tick of 0xFFFFFF00 and a current one of 0x00000100 give 0x200, or 512
    // ms.
    const uint32_t elapsed = Tick() - lastImageTick_;  // wraps with the tick
    // Whole seconds are compared: with a minimum of 5, 4999 ms counts as 4 and is still too soon,
    // while 5000 ms passes.
    return elapsed / 1000u < static_cast<uint32_t>(minimum);
}

uint64_t CCalibration::FreeSpaceMiB() {
    const std::string folder = fpd::WStringToString(subsetFolder_);
    uint64_t bytes = 0;
    const bool ok = freeSpace_ ? freeSpace_(folder, bytes) : StatvfsFreeBytes(folder, bytes);
    // The shift turns bytes into MiB, rounding down. A failed query reports 0, so any positive
    // minimum then refuses the generation.
    return ok ? bytes >> 20 : 0;
}

void CCalibration::CreatePreOffsetAccumulator() {
    const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    // The totals lie TFT after TFT in one block. The allocation may throw, and it comes first so
    // that the active flag is set only once the memory exists.
    preOffsetSums_.assign(pixels * static_cast<std::size_t>(tftCount_), 0);
    preOffsetCount_ = 0;
    preOffsetActive_ = true;
}

void CCalibration::ReleasePreOffsetAccumulator() {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<int32_t>().swap(preOffsetSums_);
    preOffsetCount_ = 0;
    preOffsetActive_ = false;
}

int CCalibration::PreparePreOffsetGeneration() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to prepare for generation of pre-offset template...(%d)";
    try {
        // Tested before Abort, so a call that comes too soon does not disturb a generation already
        // under way.
        if (IsWithinMinIdleTime()) {
            if (log_) log_->alarm(failed, kTooSoon);
            return kTooSoon;
        }
        Abort();
        if (state_ != kReady) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        // The clamp to 0 matters because a negative setting cast to uint64_t would become a huge
        // minimum that no disk could meet.
        if (FreeSpaceMiB() < static_cast<uint64_t>(std::max(0, settings_.main.Cfg_GenPreOffsetTmplMinSpaceMB))) {
            if (log_) log_->alarm(failed, kNoSpace);
            return kNoSpace;
        }
        ResetFrameCounters();
        ReleasePreOffsetAccumulator();
        // The inner try exists to report kOutOfMemory; the outer handler would turn the same
        // exception into kCalibrationFailure.
        try {
            CreatePreOffsetAccumulator();
        } catch (const std::bad_alloc &e) {
            ReleasePreOffsetAccumulator();
            if (log_)
                log_->alarm(u"Failed to prepare for generation of pre-offset template...(%d, Exception: %s)",
                            kOutOfMemory, e.what());
            return kOutOfMemory;
        }
        // The state changes only after the accumulator exists, so the earlier failure returns
        // never leave the object collecting.
        state_ = kCollecting;
        generationKind_ = 1;
        if (log_) log_->info(u"Prepared for generation of pre-offset template.");
        return kOk;
    } catch (const std::exception &e) {
        ReleasePreOffsetAccumulator();
        if (log_)
            log_->alarm(u"Failed to prepare for generation of pre-offset template...(%d, Exception: %s)",
                        kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

// Adds one TFT's frame to its own block of totals. The caller must supply width_ * height_ pixels,
// as the length is not passed and cannot be checked here.
int CCalibration::AppendPreOffsetFrame(const uint16_t *pixels) {
    if (state_ != kCollecting || !preOffsetActive_) return kStateError;
    if (!pixels) return kInvalidParam;
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (currentTft_ < 0 || currentTft_ >= tftCount_ || preOffsetSums_.size() < count * (currentTft_ + 1))
        return kStateError;
    // With 1000 x 1000 pixels, the block of TFT index 1 starts at element 1,000,000.
    int32_t *sums = preOffsetSums_.data() + count * static_cast<std::size_t>(currentTft_);
    const int product = GetIntAttr(kAttrProductNo, 0);
    // Dark subtraction needs both a listed product and flow kind 3. If there is no dark buffer for
    // this TFT, the plain sum is used instead.
    const bool minusDark =
        (product == 32 || product == 37 || product == 59 || product == 62) && ImageFlowKind(0) == 3;
    const uint16_t *dark = minusDark ? WorkBuffer(kDarkFrame, currentTft_) : nullptr;
    if (dark) {
        for (std::size_t i = 0; i < count; ++i)
            sums[i] += static_cast<int32_t>(pixels[i]) - static_cast<int32_t>(dark[i]);
    } else {
        // A signed 32-bit total has room for 32768 frames at the full value of 65535.
        for (std::size_t i = 0; i < count; ++i) sums[i] += pixels[i];
    }
    // An exposure is counted when its last TFT arrives, so four exposures of three TFTs count as
    // 4, not 12. This relies on the last TFT being pushed last.
    if (currentTft_ == tftCount_ - 1) ++preOffsetCount_;
    return kOk;
}

void CCalibration::PushPreOffsetFrame(const uint16_t *pixels, std::size_t count) {
    // Frames beyond the target are dropped without an error, because the generate call wants an
    // exact count.
    if (preOffsetCount_ < PreOffsetFramesRequired()) {
        const uint16_t *frame = pixels;
        if (settings_.main.Cfg_OdmlEnableWhenGenOffset) {
            // The stage works in place, so it gets a copy and the caller's pixels stay as they
            // were. Without a work buffer the unprocessed frame is appended.
            CopyToWorkBuffer(pixels, count, kWorkImage, -1);
            uint16_t *w0 = WorkBuffer(kWorkImage, -1);
            if (w0) {
                if (log_) log_->info(u"OD_ML offset.");
                ApplyOdmlStage(w0, false, 0);
                if (log_) log_->info(u"~OD_ML offset.");
                frame = w0;
            }
        }
        const int code = AppendPreOffsetFrame(frame);
        if (code != kOk) {
            if (log_) log_->alarm(u"Failed to push image while appending frame of pre-offset template...(%d)", code);
            return;
        }
        SetIntAttr(kAttrOffsetValidFrames, preOffsetCount_);
    }
    if (log_) log_->debug(u"Push image...Acquired frame of pre-offset template.");
}

int CCalibration::GeneratePreOffsetTemplate() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to generate pre-offset template...(%d)";
    try {
        if (!Generating(1) || !preOffsetActive_) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        int n = PreOffsetFramesRequired();
        // In this combination of trigger mode and sub-flow a single exposure makes the template,
        // whatever the settings ask for.
        if (GetIntAttr(kAttrTriggerMode, 0) == 1 && GetIntAttr(kAttrInnerSubFlow, 0) == 1) n = 1;
        // The count must match exactly, and the n < 1 test also keeps the division below from
        // dividing by zero.
        if (n < 1 || preOffsetCount_ != n) {
            if (log_) log_->alarm(failed, kFrameCountWrong);
            return kFrameCountWrong;
        }
        const std::size_t perTft = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        std::vector<uint16_t> averages;
        try {
            averages.resize(preOffsetSums_.size());
        } catch (const std::bad_alloc &e) {
            if (log_)
                log_->alarm(u"Failed to generate pre-offset template...(%d, Exception: %s)", kOutOfMemory, e.what());
            return kOutOfMemory;
        }
        // Integer division drops the fraction: a total of 1003 over 4 frames gives 250.
        for (std::size_t i = 0; i < averages.size(); ++i)
            averages[i] = static_cast<uint16_t>(preOffsetSums_[i] / n);
        // A null path makes each TFT's file go to the location its own calibration methods object
        // supplies.
        const int code = SavePreOffsetTemplates(averages.data(), perTft, nullptr);
        if (code != kOk) {
            if (log_) log_->alarm(failed, code);
            return code;
        }
        state_ = kGenerated;
        if (log_) log_->info(u"Generated pre-offset template.");
        return kOk;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to generate pre-offset template...(%d, Exception: %s)", kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

// Stops at the first TFT that fails; files already saved for earlier TFTs stay on disk.
int CCalibration::SavePreOffsetTemplates(const uint16_t *averages, std::size_t pixelsPerTft, const std::string *path) {
    for (int i = 0; i < tftCount_; ++i) {
        const int code = SavePreOffsetTemplateOfTft(averages + pixelsPerTft * static_cast<std::size_t>(i),
                                                    pixelsPerTft, path, i);
        if (code != kOk) return code;
    }
    return kOk;
}

int CCalibration::SavePreOffsetTemplateOfTft(const uint16_t *pixels, std::size_t count, const std::string *path,
                                             int index) {
    if (state_ != kCollecting && state_ != kGenerated) return kStateError;
    if (!pixels || count < 1) return kInvalidParam;
    try {
        // The index counts from zero and selects the methods object; the TFT number derived from
        // it goes into the header and the path.
        const int tftNumber = TftNumberOfIndex(index);
        const int interval = GetIntAttr(kAttrSequenceInterval, 0);
        fpd::CCommonTemplateFile file(u"offset");
        if (file.SetImage(width_, height_, pixels, static_cast<uint32_t>(count * 2)) != 0) return kCalibrationFailure;
        file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
        file.header[kHeadBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
        file.header[kHeadZoom] = static_cast<uint8_t>(GetIntAttr(kAttrZoom, 0));
        file.header[kHeadPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, tftNumber));
        file.SetU32(kHeadInterval, static_cast<uint32_t>(interval));
        file.header[kHeadTftNumber] = static_cast<uint8_t>(tftNumber);
        file.SetU32(kHeadTftMask, static_cast<uint32_t>(tftMask_));
        file.SetSerialNumber(GetStrAttr(kAttrSerialNo));
        // The rate is a whole number: an interval of 200 gives 5 and 300 gives 3. An interval of 0
        // is stored as rate 0 to avoid dividing by zero.
        file.SetU16(kHeadFrameRate, static_cast<uint16_t>(interval != 0 ? 1000 / interval : 0));

        std::string target;
        if (path) {
            target = *path;
        } else {
            CCalibrationMethods *m = index < static_cast<int>(methods_.size()) ? methods_[index] : nullptr;
            if (!m || m->PreOffsetTemplatePath(tftNumber, GetIntAttr(kAttrExpMode, 0), interval, target) != 0)
                return kCalibrationFailure;
        }
        boost::system::error_code ec;
        // This overload reports through ec instead of throwing. The result is not examined;
        // success is judged by the save that follows.
        boost::filesystem::create_directories(boost::filesystem::path(target).parent_path(), ec);
        if (file.SaveToFile(target, true) != 0) return kCalibrationFailure;
        return kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return kCalibrationFailure;
    }
}

// Kind 1 is pre-offset, 2 is gain and any other value means defect. It takes no lock itself; both
// callers here already hold objectLock_.
int CCalibration::TemplatePathForHost(char16_t *buffer, int tftNumber, int kind) {
    const char16_t *name = kind == 1 ? u"pre-offset" : kind == 2 ? u"gain" : u"defect";
    try {
        int code = kOk;
        std::string path;
        if (state_ == kNotInitialised || methods_.empty()) {
            code = kStateError;
        } else if (!buffer) {
            code = kInvalidParam;
        } else {
            // The first methods object answers for every TFT; tftNumber alone tells it which one
            // is meant.
            const CCalibrationMethods *m = methods_[0];
            if (kind == 1)
                code = m->PreOffsetTemplatePath(tftNumber, GetIntAttr(kAttrExpMode, 0),
                                                GetIntAttr(kAttrSequenceInterval, 0), path);
            else if (kind == 2)
                code = m->GainTemplatePathOf(tftNumber, path);
            else
                code = m->DefectTemplatePathOf(tftNumber, path);
            if (code == kOk && !CopyPath(path, buffer)) code = kInvalidParam;
        }
        if (log_) {
            if (code == kOk)
                log_->info(u"Retrieved the path of %s template...%s", std::u16string(name), path);
            else
                log_->alarm(u"Failed to retrieve the path of %s template...(%d)", std::u16string(name), code);
        }
        return code;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to retrieve the path of %s template...(Exception: %s)", std::u16string(name),
                        e.what());
        return kCalibrationFailure;
    }
}

int CCalibration::GetPreOffsetTemplatePath(char16_t *buffer) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return TemplatePathForHost(buffer, TftNumberOfIndex(currentTft_), 1);
}

int CCalibration::GetPreOffsetTemplatePath(char16_t *buffer, uint8_t tft) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // The host counts TFTs from zero here, so 0 asks for TFT number 1; the overload above uses the
    // current TFT instead.
    return TemplatePathForHost(buffer, static_cast<int>(tft) + 1, 1);
}

}  // namespace morvane
