// The image push and hand-back: PushImage, its standard, paired and ghost-dark flows, FinishCorrection.
#include "morvane/Calibration.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <new>
#include <stdexcept>

#include "CalibrationShared.h"
#include "morvane/TemplateNames.h"

#include "fpd/Log.h"
#include "fpd/Text.h"

namespace morvane {
using namespace road;

int CCalibration::PushImage(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    pushTimer_.Start();
    finishTimer_.Start();
    fpd::FrameInfo copy{};
    try {
        if (info) copy = *info;
        if (info && generationKind_ != 1) lastImageTick_ = info->captureTime;
        auto reject = [&]() {
            if (sink_) sink_->CorrectFinished(0, pixels, byteCount, &copy, 0);
            return kOk;
        };
        if (state_ != kReady && state_ != kCollecting) {
            if (log_) log_->alarm(u"Failed to push image...(%d)", 5);
            return reject();
        }
        if (!pixels || !info) {
            if (log_) log_->alarm(u"Failed to push image...(%d)", 20);
            reject();
            return kInvalidParam;
        }
        if (static_cast<long long>(byteCount) != 2LL * width_ * height_) {
            if (log_) log_->alarm(u"Failed to push image...Wrong size.");
            return reject();
        }
        if (!SelectTftByBit(copy.tftBit)) {
            if (log_) log_->alarm(u"Failed to push image(Tft:%d of %d)...(%d)", copy.tftBit, tftMask_, 20);
            return reject();
        }
        const int option = GetIntAttr(kAttrCurrentOption, 0);
        if (log_)
            log_->debug(u"To push image.(ImageType: 0x%x, CorrectOption: 0x%x, Tft:%d of %d)", copy.imageType, option,
                        copy.tftBit, tftMask_);
        exposureReference_ = copy.hostReference;
        defectLine_ = defectStatus_ = -1;
        {
            boost::system::error_code ec;
            stepImagesAllowed_ = settings_.main.Cfg_EnableSaveStepImg &&
                                 (GetIntAttr(kAttrAuthority, 0) & kAuthorityRawImage) != 0 &&
                                 boost::filesystem::is_directory(NarrowPath(subsetFolder_ + u"stepimg"), ec);
            const int both = kAuthorityTest | kAuthorityRawImage;
            ghostTestAllowed_ = settings_.main.Cfg_EnableSaveGhostTestData &&
                                (GetIntAttr(kAttrAuthority, 0) & both) == both &&
                                boost::filesystem::is_directory(NarrowPath(subsetFolder_ + u"testghost"), ec);
        }
        if (stepImagesAllowed_) SaveStepImage(pixels, "push", copy.imageType);
        if (copy.imageType == fpd::kFrameGhostDark) {
            PushGhostDarkFrame(pixels, copy);
            return kOk;
        }
        if (generationKind_ == 1) {
            if (ImageFlowKind(0) != 3 || copy.imageType == fpd::kFrameDarkBefore)
                PushPreOffsetFrame(pixels, static_cast<std::size_t>(byteCount) / 2);
            return kOk;
        }
        const int flow = ImageFlowKind(0);
        if (flow == 2)
            PushDynamicFrame(pixels, byteCount, info, copy);
        else if (flow == 3)
            PushPairedFrame(pixels, byteCount, copy);
        else
            PushStandardFrame(pixels, byteCount, info, copy);
        if (TimeStatisticEnabled(1)) AddTimeStatistic(1, MillisecondsOf(pushTimer_));
        return kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to push image...(Exception: %s)", e.what());
        return kCalibrationFailure;
    }
}

void CCalibration::PushDynamicFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                                    fpd::FrameInfo &copy) {
    PushStandardFrame(pixels, byteCount, info, copy);
}

void CCalibration::PushStandardFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                                     fpd::FrameInfo &copy) {
    const MainSettings &m = settings_.main;
    const std::size_t count = static_cast<std::size_t>(byteCount) / 2;
    uint16_t *w0 = WorkBuffer(kWorkImage, -1);
    uint16_t *w1 = WorkBuffer(kLightCopy, -1);
    const bool saturationSource = copy.imageType == fpd::kFrameLight && m.Cfg_EnableClipping &&
                                  (m.Cfg_ClippingMethod == 1 || m.Cfg_ClippingMethod == 3);
    // Post-offset pairs a light frame with its own dark frame, the dark frame of its number. A
    // dark frame without its light frame corrects nothing; any other frame is a light frame, and
    // one that waits still (its dark frame never came) is given up.
    bool darkAfterLight = false;
    if (offsetType_ == 4 && copy.imageType == fpd::kFrameDarkAfter) {
        if (!waitingForDark_ || copy.frameNumber != waitingLight_.frameNumber) {
            if (log_) log_->alarm(u"Failed to push image...No light frame for dark frame %d.", static_cast<int>(copy.frameNumber));
            return;
        }
        darkAfterLight = true;
    } else if (offsetType_ == 4 && waitingForDark_) {
        GiveUpWaitingLight();
    }
    if (!darkAfterLight) {
        CopyToWorkBuffer(pixels, count, kWorkImage, -1);
        // The combined pass of dynamic exposures keeps the raw frame.
        if (generationKind_ == 3 || (dynamicCombinedPass_ && generationKind_ == 2) || saturationSource ||
            offsetType_ == 4)
            CopyToWorkBuffer(pixels, count, kLightCopy, -1);
    } else if (generationKind_ != 0 || m.Cfg_EnableGhost) {
        CopyToWorkBuffer(pixels, count, kDarkFrame, -1);
    }

    const bool withGain = UseOffsetWithGain();
    auto stop = [&](int code) {
        if (log_)
            log_->alarm(u"Failed to push image...(Exception: %s)", std::string("stage failed, code ") + std::to_string(code));
        FinishCorrection(false, w0, copy, 0);
    };
    // Counts the sub-images of one exposure under the caller's record; true when all came.
    auto lastOfExposure = [&]() {
        if (++arrivalCounts_[info] < tftCount_) return false;
        arrivalCounts_.clear();
        return true;
    };
    const uint16_t *dark = nullptr;
    uint32_t offsetBit = kOptSwPreOffset;
    bool runOffset = offsetType_ == 3;
    if (offsetType_ == 4 && !darkAfterLight && copy.imageType == fpd::kFrameLight) {
        UpdateGhostInterval(copy);
        if (ghostTestAllowed_) WriteGhostTestLight(pixels, byteCount, nullptr);
    }
    if (offsetType_ == 4 && darkAfterLight) {
        if (ghostTestAllowed_)
            WriteGhostTestFile("dark", pixels, static_cast<std::size_t>(byteCount), ghostTestCounter_);
        if (lastOfExposure()) waitingForDark_ = false;
        dark = pixels;
        offsetBit = kOptSwPostOffset;
        if (generationKind_ == 0) CopyToWorkBuffer(w1, count, kWorkImage, -1);
        runOffset = true;
    } else if (offsetType_ == 4) {
        if (lastOfExposure()) {
            waitingForDark_ = true;
            waitingLight_ = copy;
            if (sink_) sink_->RequestDarkImage(exposureReference_, 0);
        }
        if (GetIntAttr(kAttrPreviewEnable, 0) == 0 || generationKind_ != 0) {
            if (log_) log_->debug(u"Push image...Acquired light frame and wait for dark frame.");
            return;
        }
        copy.imageType = fpd::kFramePreview;
        runOffset = true;
    }
    bool offsetApplied = false;
    if (runOffset) {
        const int code = ApplyOffsetStage(w0, dark, withGain);
        if (code != kOk) return stop(code);
        offsetApplied = true;
        copy.actualCorrection |= offsetBit | (withGain ? kOptSwGain : 0u);
        if (stepImagesAllowed_) SaveStepImage(w0, withGain ? "offset-gain" : "offset", copy.imageType);
    }
    if (generationKind_ == 0 || generationKind_ == 5) {
        const bool sequenceGhost = m.Cfg_EnableGhost && GetIntAttr(kAttrProductNo, 0) == 58;
        if (sequenceGhost) JudgeSequenceExposure(pixels);
        CCalibrationMethods *methods = CurrentMethods();
        if (!(offsetApplied && withGain) && methods && methods->HasGain()) {
            const int code = ApplyGainStage(w0);
            if (code != kOk) return stop(code);
            copy.actualCorrection |= kOptSwGain;
            if (stepImagesAllowed_) SaveStepImage(w0, "gain", copy.imageType);
        }
        // A pre-exposure frame skips the stages up to the grid-line filter.
        const bool preExposure = copy.imageType == fpd::kFramePreExposure && GetIntAttr(kAttrExpMode, 0) == 2;
        if (preExposure) {
            if (log_) log_->info(u"Now frame of pre-exposure.");
        } else {
            ApplySaturationClipping(w0, w1, copy.imageType, offsetApplied, false);
        }
        if (!ApplyDefectAndLaterStages(w0, copy, false, preExposure)) return stop(kCalibrationFailure);
        if (generationKind_ == 0) {
            const int code = ApplyFinalClipping(w0, copy);
            if (code != kOk) return stop(code);
            if (sequenceGhost) KeepSequenceGhostFrame(w0, copy);
        }
        if (log_) log_->debug(u"Push image.");
    } else {
        FinishGenerationFrame(w0, copy, darkAfterLight);
    }
    FinishCorrection(true, w0, copy, 0);
}

void CCalibration::GiveUpWaitingLight() {
    arrivalCounts_.clear();
    if (!waitingForDark_) return;
    waitingForDark_ = false;
    if (log_) log_->alarm(u"Failed to push image...No dark frame for light frame %d.", static_cast<int>(waitingLight_.frameNumber));
    fpd::FrameInfo light = waitingLight_;
    if (sink_) sink_->CorrectFinished(0, nullptr, 0, &light, 0);
}

void CCalibration::FinishGenerationFrame(uint16_t *image, fpd::FrameInfo &copy, bool ownDark) {
    // The gain flow keeps the offset-corrected light frame.
    if (generationKind_ == 2 && !dynamicCombinedPass_)
        CopyToWorkBuffer(image, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kLightCopy, -1);
    KeepHandedFrame(WorkBuffer(kLightCopy, -1), ownDark);
    ApplyPortableStages(image, copy, currentTft_);
    if (log_) log_->debug(u"Push image...Acquired frame of gain/defect template.");
}

void CCalibration::KeepHandedFrame(const uint16_t *light, bool ownDark) {
    const uint16_t *dark = WorkBuffer(kDarkFrame, -1);
    std::lock_guard<std::mutex> hold(handedLock_);
    if (!light) {
        handed_ = false;
        return;
    }
    const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    const std::size_t all = one * static_cast<std::size_t>(tftCount_);
    try {
        if (handedLight_.size() != all) {
            handedLight_.assign(all, 0);
            handedDark_.assign(all, 0);
        }
    } catch (const std::bad_alloc &e) {
        ForgetHandedFrame();
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return;
    }
    const std::size_t at = one * static_cast<std::size_t>(currentTft_);
    std::copy(light, light + one, handedLight_.begin() + static_cast<std::ptrdiff_t>(at));
    if (dark) std::copy(dark, dark + one, handedDark_.begin() + static_cast<std::ptrdiff_t>(at));
    handedOwnDark_ = ownDark && dark;
    handed_ = true;
}

std::vector<uint16_t> CCalibration::HandedCopy(int kind) {
    if (!handed_) return {};
    return kind == kDarkFrame ? handedDark_ : handedLight_;
}

uint16_t *CCalibration::HandedPart(int kind, int tft) {
    std::vector<uint16_t> &frame = kind == kDarkFrame ? handedDark_ : handedLight_;
    const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (!handed_ || tft < 0 || frame.size() < one * static_cast<std::size_t>(tft + 1)) return nullptr;
    return frame.data() + one * static_cast<std::size_t>(tft);
}

void CCalibration::ForgetHandedFrame() {
    handed_ = false;
    handedOwnDark_ = false;
    std::vector<uint16_t>().swap(handedLight_);
    std::vector<uint16_t>().swap(handedDark_);
}

void CCalibration::PushGhostDarkFrame(const uint16_t *pixels, const fpd::FrameInfo &copy) {
    const int product = GetIntAttr(kAttrProductNo, 0);
    uint16_t *w2 = WorkBuffer(kDarkFrame, -1);
    if (w2 && IsDynamicGhostProduct(product)) {
        if (settings_.main.Cfg_OdmlEnableWhenDark) {
            const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            CopyToWorkBuffer(pixels, count, kDarkFrame, -1);
            if (log_) log_->info(u"OD_ML dark.");
            ApplyOdmlStage(w2, false, 0);
            if (log_) log_->info(u"~OD_ML dark.");
            pixels = w2;  // each pixel is read before it is written
        }
        const GhostCoefficients &g = settings_.main.postGhost;
        const double t = static_cast<double>(copy.ghostDecayTime);
        const double f = g.A * std::exp(g.B * t) + g.C * std::exp(g.D * t);
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = std::trunc(static_cast<double>(pixels[i]) * (1.0 / f));
            const bool fits = std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
            w2[i] = fits ? static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFFFu) : 0;
        }
    }
    if (log_) log_->debug(u"Push image...Saved ghost dark frame.");
}

void CCalibration::PushPairedFrame(const uint16_t *pixels, int byteCount, fpd::FrameInfo &copy) {
    const std::size_t count = static_cast<std::size_t>(byteCount) / 2;
    if (offsetType_ == 4 && log_) log_->alarm(u"Failed to push image...Wrong offset type.");
    if (copy.imageType == fpd::kFrameDarkBefore) {
        CopyToWorkBuffer(pixels, count, kDarkFrame, -1);
        pairedDarkReady_ = true;
        if (log_) log_->debug(u"Push image...Acquired dark frame and wait for light frame.");
        return;
    }
    if (copy.imageType != fpd::kFrameLight) return;
    uint16_t *w0 = WorkBuffer(kWorkImage, -1);
    const bool useDark = offsetType_ == 3 || (generationKind_ != 0 && !(preparedOption_ & (kOptHwPreOffset | kOptHwPostOffset)));
    if (useDark && !pairedDarkReady_) {
        // The dark frame of the pair never came: nothing to subtract.
        if (log_) log_->alarm(u"Failed to push image...No dark frame.");
        if (sink_) sink_->CorrectFinished(0, pixels, byteCount, &copy, 0);
        return;
    }
    if (generationKind_ == 3) CopyToWorkBuffer(pixels, count, kLightCopy, -1);
    CopyToWorkBuffer(pixels, count, kWorkImage, -1);
    UpdateGhostInterval(copy);
    const bool withGain = UseOffsetWithGain();
    auto stop = [&](int code) {
        if (log_)
            log_->alarm(u"Failed to push image...(Exception: %s)", std::string("stage failed, code ") + std::to_string(code));
        FinishCorrection(false, w0, copy, 0);
    };
    bool offsetApplied = false;
    if (useDark) {
        const int code = ApplyOffsetStage(w0, WorkBuffer(kDarkFrame, -1), withGain);
        if (code != kOk) return stop(code);
        offsetApplied = true;
        copy.actualCorrection |= withGain ? (kOptSwPreOffset | kOptSwGain) : kOptSwPreOffset;
        if (stepImagesAllowed_) SaveStepImage(w0, withGain ? "offset-gain" : "offset", copy.imageType);
    }
    if (generationKind_ == 0 || generationKind_ == 5) {
        if (ghostTestAllowed_) WriteGhostTestLight(pixels, byteCount, WorkBuffer(kDarkFrame, -1));
        CCalibrationMethods *methods = CurrentMethods();
        if (!(offsetApplied && withGain) && methods && methods->HasGain()) {
            const int code = ApplyGainStage(w0);
            if (code != kOk) return stop(code);
            copy.actualCorrection |= kOptSwGain;
            if (stepImagesAllowed_) SaveStepImage(w0, "gain", copy.imageType);
        }
        ApplySaturationClipping(w0, pixels, copy.imageType, offsetApplied, false);
        if (!ApplyDefectAndLaterStages(w0, copy, true)) return stop(kCalibrationFailure);
        if (generationKind_ == 0) {
            const int code = ApplyFinalClipping(w0, copy);
            if (code != kOk) return stop(code);
        }
        if (log_) log_->debug(u"Push image.");
    } else {
        FinishGenerationFrame(w0, copy, pairedDarkReady_);
    }
    FinishCorrection(true, w0, copy, 0);
}

int CCalibration::FinishCorrection(bool ok, uint16_t *image, fpd::FrameInfo &copy, int32_t extra) {
    const MainSettings &m = settings_.main;
    if (LagStageWanted(image) && !ApplyLagStage(image, copy)) ok = false;
    if (stepImagesAllowed_) SaveStepImage(image, "corrected", copy.imageType);
    if (proxy_ && generationKind_ == 0 && IsFlatImageCalibrationEnabled()) ApplyFlatImageStage(image);
    if (proxy_ && m.Cfg_EnableRegistration) {
        const CCalibrationMethods *methods = CurrentMethods();
        if (methods && !methods->IsLastTft() && methods->GetRegistrationData() &&
            (!generationRecord_ || generationRecord_->template_routine != 13))
            ApplyRegistrationStage(image);
    }
    if (proxy_ && tftCount_ > 1 && GetIntAttr(kAttrFusion, 0) == 1 && generationKind_ == 0 &&
        (!generationRecord_ || generationRecord_->template_routine == 0)) {
        // The sub-images of one exposure come in TFT order; only the last one goes back.
        if (currentTft_ != tftCount_ - 1) return tftCount_ - 1;
        ApplyFusionStage(image);
    }
    if (image && m.Cfg_EnableFillDummy) {
        const uint16_t top = depth16_ ? 0xFFFF : 0x3FFF;
        const Margins &d = dummyRect_;
        for (int y = 0; y < height_; ++y) {
            uint16_t *row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
            const bool marginRow = (d.top > 0 && y < d.top) || (d.bottom > 0 && y >= height_ - d.bottom);
            for (int x = 0; x < width_; ++x) {
                if (marginRow || (d.left > 0 && x < d.left) || (d.right > 0 && x >= width_ - d.right)) row[x] = top;
            }
        }
    }
    if (image && m.Cfg_EnableFillDummy && stepImagesAllowed_) SaveStepImage(image, "filldummy", copy.imageType);
    if (image && m.Cfg_EnableFillChamfering && m.Cfg_ChamferingLength > 0) {
        if (CCalibrationMethods *methods = CurrentMethods()) methods->FillChamfer<uint16_t>(image, 0);
        if (stepImagesAllowed_) SaveStepImage(image, "fill_chamfering", copy.imageType);
    }
    if (image && m.Cfg_EnableLowClipping) {
        ApplyLowClipping(image);
        if (stepImagesAllowed_) SaveStepImage(image, "low_clipping", copy.imageType);
    }
    if (!sink_) {
        if (TimeStatisticEnabled(2)) AddTimeStatistic(2, MillisecondsOf(finishTimer_));
        return 0;
    }
    if (image && (m.Cfg_EnableFinalImageAvg || copy.centreAverage == 0))
        ComputeImageAverages(&copy.averageValue, &copy.centreAverage, image);
    // Product 58: the frames after an exposure have come; the host may stop the sequence.
    if (judgeFrameCounter_ > 0 && judgeFrameCounter_ >= m.Cfg_GhostDelayFrames && !hasExposure_ &&
        GetIntAttr(kAttrAutoStopSequence, 0) == 1) {
        if (log_) log_->info(u"Auto stop SeqAcq.");
        copy.stopSequence = 1;
    }
    if (TimeStatisticEnabled(2)) AddTimeStatistic(2, MillisecondsOf(finishTimer_));
    if (log_)
        log_->debug(u"CenterAvg=%d,AvgVal=%d,[%d,%d],(%d,%d,%d,%d)", copy.centreAverage, copy.averageValue, width_,
                    height_, centreArea_.beginX, centreArea_.beginY, centreArea_.endX, centreArea_.endY);
    // The grid and registration templates are made of the corrected image that went back, not
    // of the working image a newer frame already took.
    const bool registration = generationRecord_ && generationRecord_->template_routine == 13;
    if (ok && image && (generationKind_ == 5 || registration)) KeepHandedFrame(image, false);
    return sink_->CorrectFinished(ok ? 1 : 0, image, width_ * height_ * 2, &copy, extra);
}

}  // namespace morvane
