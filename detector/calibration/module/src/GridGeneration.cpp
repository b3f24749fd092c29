// The grid template (the corrected image of one exposure, first TFT, stored raw without a
// header as "grid" in the subset folder) and the lag and most-gain operations, which this
// module does not support.
#include <cstdio>
#include <quillon/platform/WholeFile.h>
#include <vector>

#include "GenerationShared.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"

namespace morvane {
using namespace generation;

// The grid flow has two steps: the prepare call moves a ready object to the collecting state under
// generation kind 5, and the generate call writes the file and moves the state to generated. No
// frames are summed here; the generate call reads the image straight from the handed-back buffers,
// under handedLock_ as well as objectLock_. The lag and most-gain calls only log an alarm and
// return kNotImplemented, leaving the generation state alone.
int CCalibration::PrepareLagGeneration() {
    if (log_) log_->alarm(u"Failed to prepare for generation of lag template...(%d)", kNotImplemented);
    return kNotImplemented;
}

int CCalibration::SelectLastFrameForLag(int) {
    if (log_) log_->alarm(u"Failed to select the last frame for generation of lag template...(%d)", kNotImplemented);
    return kNotImplemented;
}

int CCalibration::GenerateLagTemplate() {
    if (log_) log_->alarm(u"Failed to generate lag template...(%d)", kNotImplemented);
    return kNotImplemented;
}

// The buffer is left unwritten, so a caller has to check the return code before reading it.
int CCalibration::GetMostGainTemplatePath(char16_t *) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (log_) log_->alarm(u"Failed to retrieve the path of most-gain template...(%d)", kNotImplemented);
    return kNotImplemented;
}

int CCalibration::PrepareGridGeneration() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    try {
        // Abort comes before the test, so the state judged is the one it leaves behind.
        Abort();
        if (state_ != kReady) {
            if (log_) log_->alarm(u"Failed to prepare for generation of grid template...(%d)", kStateError);
            return kStateError;
        }
        state_ = kCollecting;
        // The same number has to be passed to Generating in GenerateGridTemplate; the pre-offset
        // flow uses 1.
        generationKind_ = 5;
        if (log_) log_->info(u"Prepared for generation of grid template.");
        return kOk;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to prepare for generation of grid template...(%d, Exception: %s)", kCalibrationFailure,
                        e.what());
        return kCalibrationFailure;
    }
}

int CCalibration::GenerateGridTemplate() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to generate grid template...(%d)";
    try {
        if (!Generating(5)) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        const std::string path = fpd::WStringToString(subsetFolder_ + u"grid");
        // The first TFT's corrected image that went back last; none before an exposure came back.
        std::lock_guard<std::mutex> hold(handedLock_);
        // The pointer leads into a shared buffer, so handedLock_ stays held through the copy and
        // the file write. It is taken after objectLock_; code that needs both should keep that
        // order, or two threads could block each other.
        const uint16_t *image = HandedPart(kLightCopy, 0);
        if (!image) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        bool ok = false;
        // The 4 is the length of "grid", and the strict comparison leaves room for a terminator
        // within kLongPathChars. A longer path leaves ok false and ends as kCalibrationFailure.
        if (subsetFolder_.size() + 4 < kLongPathChars) {
            // Little-endian 16-bit values, as the host reads them.
            std::vector<uint8_t> bytes(count * 2);
            for (std::size_t i = 0; i < count; ++i) {
                // Low byte first, whatever the byte order of the machine: 0x1234 is stored as
                // 0x34, 0x12.
                bytes[2 * i] = static_cast<uint8_t>(image[i] & 0xFF);
                bytes[2 * i + 1] = static_cast<uint8_t>(image[i] >> 8);
            }
            ok = quillon::platform::writeWholeFile(path, bytes.data(), bytes.size());
        }
        if (!ok) {
            if (log_) log_->alarm(failed, kCalibrationFailure);
            return kCalibrationFailure;
        }
        // Reached only after a complete write; a failed one returns earlier and leaves the state
        // as it was.
        state_ = kGenerated;
        if (log_) log_->info(u"Generated grid template.");
        return kOk;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to generate grid template...(%d, Exception: %s)", kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

// Builds the same path the generate call writes to, without checking that the file exists. The
// buffer must have room for kLongPathChars characters, since that is the limit given to CopyPath.
int CCalibration::GetGridTemplatePath(char16_t *buffer) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    try {
        const std::string path = fpd::WStringToString(subsetFolder_ + u"grid");
        if (state_ == kNotInitialised) {
            if (log_) log_->alarm(u"Failed to retrieve the path of grid template...(%d)", kStateError);
            return kStateError;
        }
        if (!CopyPath(path, buffer, kLongPathChars)) {
            if (log_) log_->alarm(u"Failed to retrieve the path of grid template...(%d)", kInvalidParam);
            return kInvalidParam;
        }
        return kOk;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to retrieve the path of grid template...(%d, Exception: %s)", kCalibrationFailure,
                        e.what());
        return kCalibrationFailure;
    }
}

}  // namespace morvane
