// The portable engine's gain and defect appliers that correct the frames pushed while a gain
// or defect template is collected, so that the host's previews look corrected.
#include <memory>

#include "morvane/Calibration.h"
#include "portable/DefectApplying.h"
#include "portable/GainApplying.h"

namespace morvane {

// Builds a gain and a defect applier from calib.ini, the engine's image size and a parameter
// cache, then runs them in place on each pushed image. A null applier simply means that its stage
// is skipped, so setup problems are not returned to the caller. Nothing is built when the first
// methods object already has gain.
void CCalibration::CreateTemplateAppliers() {
    if (!engine_ || !fpdParams_ || methods_.empty() || methods_[0]->HasGain()) return;
    try {
        applierParams_ = std::make_unique<fpd::portable::ParamSettingBySdkIniParser>();
        applierParams_->Open(WorkDirNarrow() + "calib.ini", settings_.FeatureSectionName());
        const fpd::portable::ImageSizeMode *mode = engine_->GetImageSizeMode();
        if (!mode) {
            if (log_) log_->alarm(u"Exception: %s", std::string("no image size for the template appliers"));
            ReleaseGainApplier();
            return;
        }
        applierCache_ = std::make_unique<fpd::portable::InnerCacheParams>();
        applierCache_->Init(*fpdParams_, *mode, false, 0);
        // The context only borrows these pointers; the parameter and cache objects are owned by
        // members and so outlive this call.
        fpd::portable::TemplateLoadContext context;
        context.fpdParams = fpdParams_.get();
        context.sizeMode = mode;
        context.paramSetting = applierParams_.get();
        context.cache = applierCache_.get();

        gainApplier_ = std::make_unique<fpd::portable::TemplateApplyingOfGain>();
        context.kind = 2;
        // Kind 2 is tried first, then kind 16 on the same object after a Release; if both fail,
        // there is no gain stage.
        if (gainApplier_->Load(context) != 0) {
            gainApplier_->Release();
            context.kind = 16;
            if (gainApplier_->Load(context) != 0) ReleaseGainApplier();
        }
        // A separate try, so that an exception from the defect applier does not cost the gain
        // applier already loaded.
        try {
            defectApplier_ = std::make_unique<fpd::portable::TemplateApplyingOfDefect>();
            context.kind = 4;
            if (defectApplier_->Load(context) != 0) ReleaseDefectApplier();
        } catch (const std::exception &e) {
            if (log_) log_->alarm(u"Exception: %s", e.what());
            ReleaseDefectApplier();
        }
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        ReleaseGainApplier();
    }
}

void CCalibration::ReleaseGainApplier() { gainApplier_.reset(); }

void CCalibration::ReleaseDefectApplier() { defectApplier_.reset(); }

int CCalibration::ApplyPortableStages(uint16_t *image, fpd::FrameInfo &info, int tftIndex) {
    if (!image) return kInvalidParam;
    // Taken before any correction, so these averages describe the image as it came in.
    if (!settings_.main.Cfg_EnableFinalImageAvg) ComputeImageAverages(&info.averageValue, &info.centreAverage, image);
    fpd::portable::ApplyRequest request;
    // A negative index falls back to slot 0, as the cast alone would give a huge slot number.
    request.slot = static_cast<uint32_t>(tftIndex < 0 ? 0 : tftIndex);
    request.pool = &lanes_;
    if (gainApplier_) {
        if (gainApplier_->Apply(image, request) != 0) return 2;
        if (log_) log_->debug(u"Applied gain calibration.");
        // The flag is set only after the stage succeeded, so info lists corrections really made.
        info.actualCorrection |= kOptSwGain;
    }
    if (defectApplier_) {
        fpd::portable::PortableImageInfo record;
        fpd::portable::ToPortableImageInfo(record, info);
        request.info = &record;
        if (defectApplier_->Apply(image, request) != 0) return 2;
        if (log_) log_->debug(u"Applied defect calibration.");
        info.actualCorrection |= kOptSwDefect;
    }
    // Clipping depends on the gain applier; with defect correction alone it is skipped.
    if (gainApplier_ && settings_.main.Cfg_EnableClipping) ApplyClippingStage(image, 0);
    return kOk;
}

}  // namespace morvane
