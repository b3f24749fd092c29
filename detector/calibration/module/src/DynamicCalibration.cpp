// The dynamic calibration: the coefficients of "DcMap" at every subset switch, the push flow
// of sequence frames (previews of light frames, the corrected light frame on its post-dark
// frame), the frame counters of the dynamic gain flow, the concise flow switch and the
// clearing of its accumulation, and the splice-defect stage through the correction library.
#include "morvane/DynamicCalibration.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "fpd/Text.h"
#include "morvane/Statistics.h"

namespace morvane {
namespace {

enum : int {
    kAttrCalibrationFlow = 312,
    kAttrPreviewEnable = 508,
    kAttrSequenceInterval = 2018,
    kAttrPga = 2030,
    kAttrBinning = 2047,
    kAttrExpMode = 2050,
    // The Total and Valid ids work in pairs: ResetFrameCounters writes the number of frames needed
    // into Total and zero into Valid. The lag pair gets zero in both.
    kAttrOffsetTotal = 5028,
    kAttrOffsetValid = 5029,
    kAttrGainTotal = 5030,
    kAttrGainValid = 5031,
    kAttrDefectTotal = 5032,
    kAttrDefectValid = 5033,
    kAttrLagTotal = 5034,
    kAttrLagValid = 5035,
    kAttrClippingValue = 5066,
    kAttrMultiGainPoints = 5090,
};

// Two bits at once, 0x20000 and 0x40000, OR-ed into actualCorrection when one pass applied offset
// and gain together.
constexpr uint32_t kOptSwOffsetWithGain = 0x60000;

// Thrown by RunPushStages and caught by PushDynamicFrame, which then marks the output as failed.
// Its handlers take this type only; other exceptions pass through to the caller.
struct StageFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

CDynamicCalibration::CDynamicCalibration() { clipOnHardwareGain_ = true; }

// Virtual calls made here resolve to this class, not to a derived one. The catch-all is needed
// because an exception leaving a destructor ends the process.
CDynamicCalibration::~CDynamicCalibration() {
    try {
        if (log_) log_->info(u"Quit dynamic calibration.");
        Abort();
        if (state_ != kNotInitialised) {
            RecomputeConciseFlow();
            CCalibration::Abort();
        }
    } catch (...) {
    }
}

// Concise flow needs both the dynamic mode, copied by SelectActiveParams, and the value 1 in the
// calibration flow attribute. Outside dynamic mode the attribute is not even read.
void CDynamicCalibration::RecomputeConciseFlow() {
    conciseFlow_ = conciseModeCopy_ && GetIntAttr(kAttrCalibrationFlow, 0) == 1;
}

void CDynamicCalibration::Abort() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // RefreshModeFlags and RefreshDetectorParams drop the flag to false, so it is derived again
    // here from the current attribute, before the base class aborts.
    if (state_ != kNotInitialised) RecomputeConciseFlow();
    CCalibration::Abort();
}

void CDynamicCalibration::RefreshModeFlags() {
    CCalibration::RefreshModeFlags();
    conciseFlow_ = false;
}

int CDynamicCalibration::RefreshDetectorParams() {
    // The base class goes first so that the values below replace its own. If it fails, none of
    // them is touched.
    const int code = CCalibration::RefreshDetectorParams();
    if (code != kOk) return code;
    // Defaults of dynamic detectors; calib.ini is read afterwards and still wins.
    MainSettings &m = settings_.main;
    m.Cfg_PreOffsetTotalFrames = 32;
    settings_.defect.Cfg_DoseCount = 3;
    settings_.defect.Cfg_FramesOfHighestDose = 19;
    m.Cfg_EnableTftGroup = true;
    // With lag and ghost both off, ReadDynamicCoefficients does not open "DcMap" at all.
    m.Cfg_EnableGhost = false;
    m.Cfg_EnableDynLag = false;
    m.Cfg_GenPreOffsetTmplMinSpaceMB = 100;
    m.Cfg_GenGainTmplMinSpaceMB = 100;
    settings_.defect.Cfg_GenDefectTmplMinSpaceMB = 1000;
    conciseFlow_ = false;
    return kOk;
}

void CDynamicCalibration::SelectActiveParams() {
    CCalibration::SelectActiveParams();
    dynamicCombinedPass_ = modeFlags_.dynamic;
    conciseModeCopy_ = modeFlags_.dynamic;
    // ghostActive_ comes from the last coefficient read. ReadDynamicCoefficients computes the same
    // switch at its end, so whichever of the two runs last sees both current inputs.
    dynamicGhostSwitches_ = conciseModeCopy_ && ghostActive_;
}

int CDynamicCalibration::SwitchSubset(const char16_t *subset) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // The coefficients are read whatever this returns, and a failure while reading them is only
    // logged. The caller gets the base class result alone.
    const int code = CCalibration::SwitchSubset(subset);
    try {
        ReadDynamicCoefficients();
        const int clipping = GetIntAttr(kAttrClippingValue, 0);
        // Zero, which is also the fallback for the attribute, keeps the clipping value already
        // configured.
        if (clipping != 0) settings_.main.Cfg_ClippingPreValue = clipping;
    } catch (const std::exception &e) {
        if (log_) log_->warn(u"Exception: %s", e.what());
    }
    return code;
}

void CDynamicCalibration::ReadDynamicCoefficients() {
    MainSettings &m = settings_.main;
    // Both flags start off, so a path that ends early leaves neither correction enabled with
    // coefficients of the previous subset.
    lagActive_ = ghostActive_ = false;
    if (m.Cfg_EnableGhost || m.Cfg_EnableDynLag) {
        DynamicCoefficients record;
        try {
            CDynamicCoefficientFile file;
            if (file.LoadFromFile(WorkDirNarrow() + "DcMap") != 0)
                throw std::runtime_error("cannot load the dynamic coefficient file");
            // PGA and binning are the search key and must be set before FindCoefficients, which
            // fills in the rest of the record.
            record.pga = static_cast<uint32_t>(GetIntAttr(kAttrPga, 0));
            record.binning = static_cast<uint32_t>(GetIntAttr(kAttrBinning, 0));
            if (!file.FindCoefficients(record)) throw std::runtime_error("no coefficients for this PGA and binning");
            if (m.Cfg_EnableDynLag) {
                const int interval = GetIntAttr(kAttrSequenceInterval, 0);
                // A record without a reference interval cannot scale its coefficients: no lag.
                if (record.referenceInterval == 0) {
                    if (log_) log_->warn(u"No reference interval in the dynamic coefficients, dynamic lag off.");
                } else {
                    // The ratio is a whole number, rounded down: an interval of 250 against a
                    // reference of 100 gives 2, and 50 gives 0. The test for interval <= 0 keeps a
                    // negative value from turning into a huge unsigned one.
                    const uint32_t ratio = interval <= 0 ? 0u : static_cast<uint32_t>(interval) / record.referenceInterval;
                    const double r = ratio;
                    lagActive_ = record.lagEnable != 0 && m.Cfg_DynLagFramerateMinRatio <= r &&
                                 r <= m.Cfg_DynLagFramerateMaxRatio;
                    // The order of this table is the mapping from record.lag[0..7] to the
                    // parameters. They are overwritten even when lag stays off, so lagActive_ must
                    // be checked before they are used.
                    double *lag[8] = {&lagParams_.a1, &lagParams_.a2, &lagParams_.b1, &lagParams_.b2,
                                      &lagParams_.c1, &lagParams_.c2, &lagParams_.d1, &lagParams_.d2};
                    for (int i = 0; i < 8; ++i) *lag[i] = static_cast<double>(record.lag[i]) * r;
                    // A coefficient that is not finite, or whose weights overflow over the
                    // history, would make every later frame empty.
                    if (lagActive_ && !LagParamsUsable(lagParams_, m.Cfg_DynLagKeyFrameCnt))
                        throw std::runtime_error("lag coefficients not finite over the frame history");
                }
            }
            if (m.Cfg_EnableGhost) {
                // All eight values are checked before the first one is copied, so a bad record
                // leaves the ghost settings as they were.
                for (int i = 0; i < 4; ++i)
                    if (!std::isfinite(record.ghost[i]) || !std::isfinite(record.postGhost[i]))
                        throw std::runtime_error("ghost coefficients not finite");
                ghostActive_ = record.ghostEnable != 0;
                double *pre[4] = {&m.ghost.A, &m.ghost.B, &m.ghost.C, &m.ghost.D};
                double *post[4] = {&m.postGhost.A, &m.postGhost.B, &m.postGhost.C, &m.postGhost.D};
                for (int i = 0; i < 4; ++i) {
                    *pre[i] = record.ghost[i];
                    *post[i] = record.postGhost[i];
                }
                m.ghost.K = 1.0;
            }
            if (log_)
                log_->debug(u"pga=%d, binning=%d, interval=%d, l%s, g%s.", record.pga, record.binning,
                            record.referenceInterval, std::string(m.Cfg_EnableDynLag && lagActive_ ? "+" : "-"),
                            std::string(m.Cfg_EnableGhost && ghostActive_ ? "+" : "-"));
        } catch (const std::exception &e) {
            // One failure switches off both corrections. Ghost coefficients that are not finite,
            // for example, also turn off a lag that was already accepted.
            lagActive_ = ghostActive_ = false;
            if (log_) log_->warn(u"Failed to read dynamic coefficient...(Exception: %s)", e.what());
        }
    }
    lagDataPresent_ = lagActive_;
    dynamicGhostSwitches_ = conciseModeCopy_ && ghostActive_;
}

int CDynamicCalibration::DoseCount() const { return conciseFlow_ ? 1 : std::max(1, active_.doseCount); }

int CDynamicCalibration::FramesPerPoint() const {
    return conciseFlow_ ? std::max(1, settings_.main.Cfg_ConciseCaliTotalFrames)
                        : std::max(1, active_.framesOfHighestDose);
}

// A point count below 1 in the attribute means the configured maximum is used, itself raised to at
// least 1. Concise flow has a single point.
int CDynamicCalibration::MultiGainPointNumber() {
    if (conciseFlow_) return 1;
    int points = GetIntAttr(kAttrMultiGainPoints, 0);
    if (points < 1) points = std::max(1, settings_.main.Cfg_MaxGainPoints);
    return points;
}

int64_t CDynamicCalibration::GainFramesRequired() {
    const MainSettings &m = settings_.main;
    if (!dynamicCombinedPass_)
        return static_cast<int64_t>(m.Cfg_MaxGainPoints) * static_cast<int64_t>(m.Cfg_MaxGainFramesInPoint);
    // Example with 3 doses, 19 frames per point and 5 gain points: (3 - 1 + 5) * 19 * 2 = 266. The
    // 64-bit type keeps the products from overflowing int. multiGainPoints_ is a stored value, so
    // ResetFrameCounters refreshes it before calling here.
    const int64_t d = DoseCount(), f = FramesPerPoint(), p = multiGainPoints_;
    return (d - 1 + p) * f * 2;
}

void CDynamicCalibration::ResetFrameCounters() {
    if (!sink_) return;
    multiGainPoints_ = MultiGainPointNumber();
    preOffsetFrames_ = PreOffsetFramesRequired();
    const int64_t d = DoseCount(), f = FramesPerPoint();
    // With f = 19 and d = 3 the combined pass needs 19 * 3 * 2 = 114 frames, a paired product (19
    // + 3) * 2 - 2 = 42 and the others 19 + 3 - 1 = 21. The paired count is exactly twice the
    // single one.
    const int64_t defectTotal = dynamicCombinedPass_ ? f * d * 2 : IsPairedFrameProduct() ? (f + d) * 2 - 2 : f + d - 1;
    SetIntAttr(kAttrOffsetTotal, preOffsetFrames_);
    SetIntAttr(kAttrGainTotal, FrameCounter(GainFramesRequired()));
    SetIntAttr(kAttrDefectTotal, FrameCounter(defectTotal));
    for (int id : {kAttrOffsetValid, kAttrGainValid, kAttrDefectValid, kAttrLagTotal, kAttrLagValid})
        SetIntAttr(id, 0);
}

int CDynamicCalibration::ClearAccumulation(int kind, int reserved, int mask) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    (void)reserved;
    // Index 0 is enough below because concise flow has one dose and one gain point. Mask bit 2
    // clears the light side and bit 1 the dark side, so 3 clears both, while 0 clears nothing and
    // still returns kOk.
    if (kind == 2 && conciseFlow_ && dynamicCombinedPass_) {
        if (mask & 0x2) {
            // The sum, the per-frame marks and the counter describe the same frames and must be
            // reset together, or frames would stay marked after their sum is gone.
            if (!accumulators_.empty()) accumulators_[0].Clear(0);
            if (!groups_.empty())
                for (DoseFrame &frame : groups_[0].frames) frame.light = false;
            SetIntAttr(kAttrGainValid, 0);
        }
        if (mask & 0x1) {
            if (!accumulators_.empty()) accumulators_[0].Clear(1);
            if (!groups_.empty())
                for (DoseFrame &frame : groups_[0].frames) frame.dark = false;
            SetIntAttr(kAttrOffsetValid, 0);
        }
        return kOk;
    }
    // Kind 2 lands here outside the concise combined flow. Other numbers, such as 3, are rejected
    // as invalid.
    if (kind == 1 || kind == 2 || kind == 4 || kind == 5) return kNotImplemented;
    return kInvalidParam;
}

// Corrects the image in place and throws at the first stage that fails, leaving the pixels partly
// corrected. Each bit in actualCorrection is set only after its stage succeeded, so it shows how
// far the image got.
void CDynamicCalibration::RunPushStages(uint16_t *image, fpd::FrameInfo &copy, bool withDefect) {
    CCalibrationMethods *m = CurrentMethods();
    if (!m) throw StageFailure("Apply offset failed");
    // Offset type 4 subtracts no stored template: it uses the dark frame last kept for this TFT,
    // so the offset stage runs even without offset data.
    const uint16_t *dark = offsetType_ == 4 ? WorkBuffer(kDarkFrame, currentTft_) : nullptr;
    bool gainApplied = false;
    if (m->GetOffsetData() || offsetType_ == 4) {
        const bool withGain = UseOffsetWithGain();
        if (ApplyOffsetStage(image, dark, withGain) != kOk) throw StageFailure("Apply offset failed");
        copy.actualCorrection |= withGain ? kOptSwOffsetWithGain : kOptSwPostOffset;
        if (stepImagesAllowed_) SaveStepImage(image, withGain ? "offset-gain" : "offset", copy.imageType);
        gainApplied = withGain;
    }
    // gainApplied keeps the gain from being applied a second time after a combined offset and gain
    // pass.
    if (!gainApplied && m->HasGain()) {
        if (ApplyGainStage(image) != kOk) throw StageFailure("Apply gain failed");
        copy.actualCorrection |= kOptSwGain;
        if (stepImagesAllowed_) SaveStepImage(image, "gain", copy.imageType);
    }
    if (withDefect && m->GetDefectTables()) {
        if (ApplyDefectStage(image, false, false, false) != kOk) throw StageFailure("Apply defect failed");
        copy.actualCorrection |= kOptSwDefect;
        if (stepImagesAllowed_) SaveStepImage(image, "defect", copy.imageType);
    }
    if (withDefect && settings_.main.Cfg_EnableClipping && (copy.actualCorrection & kOptSwGain)) {
        if (ApplyClippingStage(image, 0) != kOk) throw StageFailure("Apply clipping failed");
        if (stepImagesAllowed_) SaveStepImage(image, "clipping", copy.imageType);
    }
}

void CDynamicCalibration::PushDynamicFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                                           fpd::FrameInfo &copy) {
    (void)info;
    // Pixels are 16 bits wide, so the byte count is halved.
    const std::size_t count = static_cast<std::size_t>(byteCount) / 2;
    uint16_t *w0 = nullptr;
    bool output = true;
    bool ownDark = false;
    switch (copy.imageType) {
    case fpd::kFrameDarkBefore:
        CopyToWorkBuffer(pixels, count, kDarkFrame, currentTft_);
        return;
    case fpd::kFrameLight: {
        // A light frame waits for its post-dark frame, the one of its number; one that still
        // waits when the next exposure's light frame comes gets no image.
        if (waitingForDark_ && waitingLight_.frameNumber != copy.frameNumber) GiveUpWaitingLight();
        // A further light frame with the same number keeps the first one's info and does not
        // restart the count of dark parts.
        if (!waitingForDark_) {
            waitingForDark_ = true;
            waitingLight_ = copy;
            dynamicDarkParts_ = 0;
        }
        // Two copies are needed: the work image is corrected in place for the preview, while the
        // light copy stays raw for the post-dark frame.
        CopyToWorkBuffer(pixels, count, kWorkImage, currentTft_);
        CopyToWorkBuffer(pixels, count, kLightCopy, currentTft_);
        const int preview = GetIntAttr(kAttrPreviewEnable, 0);
        // The light frame stays stored and waiting. Since no preview is made during a generation,
        // light frames do not reach the keeping steps at the end.
        if (preview == 0 || generationKind_ != 0) return;
        w0 = WorkBuffer(kWorkImage, currentTft_);
        try {
            RunPushStages(w0, copy, false);
        } catch (const StageFailure &e) {
            output = false;
            if (log_) log_->alarm(u"Apply correction failed(LightImage)! error=%s.", e.what());
        }
        // The type changes only after the stages, so step images are still saved under the light
        // type.
        copy.imageType = fpd::kFramePreview;
        break;
    }
    case fpd::kFrameDarkAfter: {
        // Only the light frame of its own number is corrected by it.
        if (!waitingForDark_ || copy.frameNumber != waitingLight_.frameNumber) {
            if (log_) log_->alarm(u"Failed to push image...No light frame for dark frame %d.", static_cast<int>(copy.frameNumber));
            return;
        }
        // With a tftCount_ of 2 the first dark part leaves the light frame waiting and the second
        // ends the wait. This happens before the correction, so a failed stage ends it too.
        if (++dynamicDarkParts_ >= tftCount_) waitingForDark_ = false;
        // The dark frame must be in its buffer before RunPushStages, which reads it from there for
        // offset type 4.
        CopyToWorkBuffer(pixels, count, kDarkFrame, currentTft_);
        w0 = WorkBuffer(kWorkImage, currentTft_);
        const uint16_t *kept = WorkBuffer(kLightCopy, currentTft_);
        if (!w0 || !kept) return;
        ownDark = true;
        // The work image may already carry the preview's offset and gain, so the full correction
        // restarts from the raw copy.
        std::copy(kept, kept + count, w0);
        try {
            RunPushStages(w0, copy, true);
        } catch (const StageFailure &e) {
            output = false;
            if (log_) log_->alarm(u"Apply correction failed(PostdarkImage)! error=%s.", e.what());
        }
        // The pixels are those of the light frame, so the result goes out as one although a dark
        // frame triggered it.
        copy.imageType = fpd::kFrameLight;
        break;
    }
    default:
        CopyToWorkBuffer(pixels, count, kWorkImage, currentTft_);
        // The combined pass keeps the raw frame.
        if (dynamicCombinedPass_ && generationKind_ == 2) CopyToWorkBuffer(pixels, count, kLightCopy, currentTft_);
        w0 = WorkBuffer(kWorkImage, currentTft_);
        break;
    }
    if (!w0) return;
    // Outside the combined pass, generation kind 2 keeps the frame as it stands after the push
    // stages. The copy must come before ApplyPortableStages, which works on the same buffer.
    if (!dynamicCombinedPass_ && generationKind_ == 2) CopyToWorkBuffer(w0, count, kLightCopy, currentTft_);
    if (generationKind_ == 2 || generationKind_ == 3) KeepHandedFrame(WorkBuffer(kLightCopy, currentTft_), ownDark);
    ApplyPortableStages(w0, copy, currentTft_);
    // A failed stage does not return early: the frame still reaches this call, with output set to
    // false.
    FinishCorrection(output, w0, copy, 0);
}

// The stage is optional. Without a loaded library it does nothing, and the library's result, or
// kNotImplemented when the function is absent, goes only to the log; the return value is kOk in
// each case.
int CDynamicCalibration::ApplySpliceDefectStage(uint16_t *image) {
    if (!proxy_ || !proxy_->IsLoaded()) return kOk;
    if (log_) log_->info(u"To apply splice defect correction.");
    const int result = proxy_->GapLineCorrect ? proxy_->GapLineCorrect(image, width_, height_,
                                                                       GetIntAttr(kAttrBinning, 0))
                                              : kNotImplemented;
    if (log_) log_->info(u"Applied splice defect correction. %d", result);
    return kOk;
}

}  // namespace morvane
