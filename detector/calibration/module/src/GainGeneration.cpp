// The gain template flow around its kept-frame store: preparation (idle time in the paired
// flow, free space, the store), generation with its chaining to the defect template in the
// combined pass, and the template's path.
#include <algorithm>

#include "GenerationShared.h"
#include "morvane/Calibration.h"

namespace morvane {
using namespace generation;

int CCalibration::GainFramesRequired() { return active_.gainPoints * active_.framesInPoint; }

// The kept-frame store and what works on it belong to the dynamic calibration; this object
// has none.
int CCalibration::PrepareGainDoseMap() { return state_ != kReady ? kStateError : kNotImplemented; }
int CCalibration::BuildGainTemplate(bool) { return kNotImplemented; }
int CCalibration::SelectLatelyFrameForGain(int, int) { return kNotImplemented; }
int CCalibration::ClearDosePoint(int) { return kNotImplemented; }

int CCalibration::PrepareGainGeneration() {
    static const char16_t *failed = u"Failed to prepare for generation of gain template...(%d)";
    try {
        if (ImageFlowKind(0) == 3 && IsWithinMinIdleTime()) {
            if (log_) log_->alarm(failed, kTooSoon);
            return kTooSoon;
        }
        Abort();
        if (FreeSpaceMiB() < static_cast<uint64_t>(std::max(0, settings_.main.Cfg_GenGainTmplMinSpaceMB))) {
            if (log_) log_->alarm(failed, kNoSpace);
            return kNoSpace;
        }
        const int code = PrepareGainDoseMap();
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

int CCalibration::GenerateGainTemplate() {
    static const char16_t *failed = u"Failed to generate gain template...(%d)";
    try {
        if ((state_ != kCollecting && state_ != kGenerated) || generationKind_ != 2) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        int code = BuildGainTemplate(false);
        if (code != kOk) {
            if (log_) log_->alarm(failed, code);
            return code;
        }
        if (log_) log_->info(u"Generated gain template.");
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
    try {
        return TemplatePathForHost(buffer, TftNumberOfIndex(currentTft_), 2);
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to retrieve the path of gain template...(Exception: %s)", e.what());
        return kCalibrationFailure;
    }
}

int CCalibration::GetGainTemplatePath(char16_t *buffer, uint8_t tft) {
    try {
        return TemplatePathForHost(buffer, static_cast<int>(tft) + 1, 2);
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to retrieve the path of gain template...(Exception: %s)", e.what());
        return kCalibrationFailure;
    }
}

}  // namespace morvane
