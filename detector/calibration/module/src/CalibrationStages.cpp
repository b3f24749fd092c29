// The correction stages of a frame, from offset, gain and defect to ghost, lag, clipping and OD_ML.
#include "morvane/Calibration.h"
#include <quillon/platform/WholeFile.h>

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

int CCalibration::ApplyClippingStage(uint16_t *image, int level) {
    CCalibrationMethods *methods = CurrentMethods();
    if (!image || !methods) {
        if (log_) log_->warn(u"Failed to apply clipping calibration.");
        return kCalibrationFailure;
    }
    const MainSettings &m = settings_.main;
    const int value = (offsetType_ == 1 || offsetType_ == 3) ? m.Cfg_ClippingPreValue : m.Cfg_ClippingPostValue;
    if (log_) log_->debug(u"To apply clipping calibration (%d).", value);
    methods->ApplyClipping(image, level, value);
    if (log_) log_->debug(u"Applied clipping calibration (%d).", value);
    return kOk;
}

void CCalibration::ApplySaturationClipping(uint16_t *image, const uint16_t *source, int imageType, bool offsetApplied,
                                           bool forceMethod1) {
    const MainSettings &m = settings_.main;
    if (!image || !source || !m.Cfg_EnableClipping) return;
    const int method = forceMethod1 ? 1 : m.Cfg_ClippingMethod;
    const bool run = (method == 1 && !(imageType == fpd::kFrameDarkAfter && preparedOption_ == 0)) ||
                     (method == 3 && offsetApplied);
    if (!run) return;
    if (log_) log_->debug(u"To apply clipping calibration(#%d,%d).", method, m.Cfg_ClippingPostValue);
    const uint16_t top = PixelMaximum();
    const uint16_t value = static_cast<uint16_t>(m.Cfg_ClippingPostValue);
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < n; ++i)
        if (source[i] >= top) image[i] = value;
    if (log_) log_->debug(u"Applied clipping calibration.");
}

bool CCalibration::UseOffsetWithGain() {
    const CCalibrationMethods *m = CurrentMethods();
    return settings_.main.Cfg_EnableDoOffsetWithGain && generationKind_ == 0 && m && m->HasGain() &&
           (!fpdParams_ || !fpdParams_->flags[FpdParams::kEnableFactoryTemplate]);
}

int CCalibration::ApplyOffsetStage(uint16_t *image, const uint16_t *darkFrame, bool withGain) {
    const std::string name = withGain ? "offset+gain" : "offset";
    CCalibrationMethods *m = CurrentMethods();
    if (!image || !m) {
        if (log_) log_->warn(u"Failed to apply %s calibration.", name);
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply %s calibration.", name);
    PerfTimer watch;
    watch.Start();
    const int code = m->ApplyOffsetByType(image, darkFrame, withGain);
    if (code != kOk) {
        if (log_) log_->warn(u"Failed to apply %s calibration...(%d)", name, code);
        return code;
    }
    if (TimeStatisticEnabled(3)) AddTimeStatistic(3, MillisecondsOf(watch));
    if (log_) log_->debug(u"Applied %s calibration.", name);
    return kOk;
}

int CCalibration::ApplyGainStage(uint16_t *image) {
    CCalibrationMethods *m = CurrentMethods();
    if (!image || !m || !m->HasGain()) {
        if (log_) log_->warn(u"Failed to apply gain calibration.");
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply gain calibration.");
    PerfTimer watch;
    watch.Start();
    const int code = m->ApplyGain(image, nullptr);
    if (code != kOk) {
        if (log_) log_->warn(u"Failed to apply gain calibration...(%d)", code);
        return code;
    }
    if (TimeStatisticEnabled(4)) AddTimeStatistic(4, MillisecondsOf(watch));
    if (log_) log_->debug(u"Applied gain calibration.");
    return kOk;
}

bool CCalibration::ApplyDefectAndLaterStages(uint16_t *image, fpd::FrameInfo &copy, bool paired, bool fromGrid) {
    const MainSettings &m = settings_.main;
    CCalibrationMethods *methods = CurrentMethods();
    const bool preview = copy.imageType == fpd::kFramePreview;
    const bool pre = (gridRemovalActive_ && !preview) || gridPreProcess_;
    const bool swOff = (static_cast<uint32_t>(GetIntAttr(kAttrCurrentOption, 0)) & kOptSwDefect) == 0;
    const bool hasDefect = methods && methods->GetDefectTables();
    if (fromGrid) return generationKind_ != 0 || ApplyGridAndLaterStages(image, copy, hasDefect);
    if (hasDefect && (!swOff || pre)) {
        if (ApplyDefectStage(image, pre, swOff, false) != kOk) return false;
        copy.actualCorrection |= kOptSwDefect;
        if (stepImagesAllowed_) SaveStepImage(image, "defect", copy.imageType);
    }
    const bool ghostCommon = m.Cfg_EnableGhost && generationKind_ == 0 && methods && methods->HasGain() && !swOff;
    const bool ghost = ghostCommon && (paired ? offsetType_ == 3 && ghostInterval_ <= m.Cfg_GhostIntervalTime
                                              : GhostStageWanted(copy));
    if (ghost) {
        if (ApplyVandrelGhostStage(image) != kOk) return false;
        if (stepImagesAllowed_) SaveStepImage(image, "g", copy.imageType);
    } else if (paired && log_) {
        log_->debug(u"Push image...Acquired light frame (Ghost calibration not actived).");
    }
    if (m.Cfg_EnableSpliceGain && !preview) ApplySpliceGainStage(image);
    if (active_.spliceDefect && !preview) ApplySpliceDefectStage(image);
    if (generationKind_ != 0) return true;
    return ApplyGridAndLaterStages(image, copy, hasDefect);
}

bool CCalibration::ApplyGridAndLaterStages(uint16_t *image, fpd::FrameInfo &copy, bool hasDefect) {
    const MainSettings &m = settings_.main;
    const bool preview = copy.imageType == fpd::kFramePreview;
    if (gridRemovalActive_ && !preview) {
        gridFilter_.Apply(image);
        if (hasDefect) ApplyDefectStage(image, false, false, false);
    }
    if (m.Cfg_EnableOdml && !preview) {
        if (log_) log_->info(u"OD_ML.");
        ApplyOdmlStage(image, (copy.actualCorrection & kOptHwGain) != 0, 0);
        if (log_) log_->info(u"~OD_ML.");
    }
    if (hasDefect && settings_.defect.Cfg_ExtraLineDftMethod > 0 && !preview && (gridRemovalActive_ || !gridPreProcess_))
        ApplyDefectStage(image, false, true, true);
    return true;
}

int CCalibration::ApplyDefectStage(uint16_t *image, bool gridPre, bool swDefectOff, bool extraLinePass) {
    CCalibrationMethods *m = CurrentMethods();
    if (!image || !m || (!m->GetDefectTables() && defectStatus_ < 0)) {
        if (log_) log_->warn(u"Failed to apply defect calibration.");
        return kCalibrationFailure;
    }
    if (log_) {
        if (GetIntAttr(kAttrAuthority, 0) & kAuthorityTest)
            log_->debug(u"To apply defect calibration(ExpLine:%d,ExpStatus:%d).", defectLine_, defectStatus_);
        else
            log_->debug(u"To apply defect calibration.");
    }
    PerfTimer watch;
    watch.Start();
    const int code = m->ApplyDefectCorrection(image, defectLine_, defectStatus_, gridPre, swDefectOff, extraLinePass);
    if (code != kOk) {
        if (log_) log_->warn(u"Failed to apply defect calibration...(%d)", code);
        return code;
    }
    if (TimeStatisticEnabled(5)) AddTimeStatistic(5, MillisecondsOf(watch));
    if (log_) log_->debug(u"Applied defect calibration.");
    return kOk;
}

int CCalibration::ApplySpliceGainStage(uint16_t *image) {
    if (!image) {
        if (log_) log_->warn(u"Failed to apply splice gain calibration.");
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply splice gain correction.");
    int r = 7;
    if (proxy_) {
        try {
            const int binning = GetIntAttr(kAttrBinning, 0);
            if (!proxy_->DoSpliceGain)
                r = 6;
            else if (!proxy_->spliceGainContext)
                r = 21;
            else
                r = proxy_->DoSpliceGain(proxy_->spliceGainContext, image, width_, height_, binning);
            const int product = GetIntAttr(kAttrProductNo, 0);
            if (r != 7 && (binning == 1 || binning == 2) && (product == 196 || product == 249) && width_ > 1) {
                const int half = width_ / 2;
                for (int y = 0; y < height_; ++y) {
                    uint16_t *row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
                    std::memmove(row + half + 1, row + half, static_cast<std::size_t>(width_ - half - 1) * 2);
                }
            }
            if (log_) log_->debug(u"Apply 3rd splice gain correction...(%d)", r);
        } catch (const std::exception &e) {
            if (log_) log_->alarm(u"Apply 3rd splice gain correction occur exception...(Exception: %s)", e.what());
            r = 7;
        }
        if (r != 7) {
            if (log_) log_->debug(u"Applied splice gain correction.");
            return kOk;
        }
    }
    if (log_) log_->debug(u"Apply internal splice gain correction...");
    if (CCalibrationMethods *m = CurrentMethods()) m->CorrectSplice(image);
    if (log_) log_->debug(u"Applied splice gain correction.");
    return kOk;
}

int CCalibration::ApplySpliceDefectStage(uint16_t *) { return kOk; }

void CCalibration::UpdateGhostInterval(const fpd::FrameInfo &copy) {
    ghostInterval_ = lastLightTick_ != 0 ? static_cast<double>(static_cast<uint32_t>(copy.captureTime - lastLightTick_)) * 0.001
                                         : settings_.main.Cfg_GhostIntervalTime + 1000;
    lastLightTick_ = copy.captureTime;
}

int CCalibration::ApplyVandrelGhostStage(uint16_t *image) {
    CCalibrationMethods *methods = CurrentMethods();
    if (!image || !methods) {
        if (log_) log_->warn(u"Failed to apply Vandrel calibration.");
        return kCalibrationFailure;
    }
    if (!methods->GetOffsetData()) methods->LoadOffsetTemplate(nullptr);
    if (!methods->GetOffsetData()) {
        if (log_) log_->warn(u"Failed to apply Vandrel calibration, for lacking of pre-offset template.");
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply Vandrel calibration.");
    const MainSettings &m = settings_.main;
    GhostJob job;
    job.ghostFrame = WorkBuffer(kDarkFrame, -1);
    job.method = static_cast<int16_t>(m.Cfg_GhostMethod);
    job.width = static_cast<uint16_t>(width_);
    job.height = static_cast<uint16_t>(height_);
    job.offsetTemplate = methods->GetOffsetData();
    job.bitDepth = depth16_ ? 16 : 14;
    job.base = static_cast<uint16_t>(m.Cfg_Base);
    if (!(fpdParams_ && fpdParams_->flags[FpdParams::kEnableFactoryTemplate])) {
        const GainTables &g = methods->Gain();
        job.gainPoints = g.count;
        job.gainTemplates = g.planes.empty() ? nullptr : g.planes.data();
        job.gainLevels = g.levels.empty() ? nullptr : g.levels.data();
    }
    if (const DefectTables *d = methods->GetDefectTables()) {
        job.defectMap = d->map.data();
        job.linePairs = d->linePairs.empty() ? nullptr : d->linePairs.data();
        job.linePairCount = static_cast<uint16_t>(d->linePairCount);
    }
    job.marginLeft = static_cast<uint16_t>(std::max(0, dummyRect_.left));
    job.marginTop = static_cast<uint16_t>(std::max(0, dummyRect_.top));
    job.marginRight = static_cast<uint16_t>(std::max(0, dummyRect_.right));
    job.marginBottom = static_cast<uint16_t>(std::max(0, dummyRect_.bottom));
    job.smoothRadius = static_cast<uint8_t>(std::max(0, m.Cfg_GhostSmoothRaidus));
    job.t = ghostInterval_;
    job.workBuffer = WorkBuffer(kLightCopy, -1);
    GhostCoefficients set = m.postGhost;
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (IsDynamicGhostProduct(product) || product == 58) {
        // The stored frame is used as it is.
        if (product != 58) job.t = dynamicGhostTime_;
        job.workBuffer = nullptr;
        set = m.ghost;
    } else if (ImageFlowKind(0) == 3) {
        set = m.ghost;
    } else {
        const int pga = GetIntAttr(kAttrPga, 0), delay = GetIntAttr(kAttrDelayTime, 0);
        if (pga == 7 && delay == 1000)
            set = m.postGhost_7_1;
        else if (pga == 7 && delay == 2000)
            set = m.postGhost_7_2;
        if (log_) log_->debug(u"pga=%d, delaytime=%d).", pga, delay);
    }
    job.a = set.A;
    job.b = set.B;
    job.c = set.C;
    job.d = set.D;
    job.k = set.K;
    double k1 = 0;
    uint16_t level = 0;
    methods->ApplyGhostCorrection(image, job, &k1, &level);
    if (log_) {
        if (GetIntAttr(kAttrAuthority, 0) & kAuthorityTest)
            log_->debug(u"Applied Vandrel calibration (t=%.6f, k1=%.6f, v=%d).", job.t, k1, level);
        else
            log_->debug(u"Applied Vandrel calibration.");
    }
    return kOk;
}

void CCalibration::ApplyFlatImageStage(uint16_t *image) {
    if (!image) return;
    if (log_) log_->debug(u"To apply calibration by flat image.");
    int code = kOk;
    std::string what;
    try {
        char name[64];
        std::snprintf(name, sizeof name, "flat_%dx%d", width_, height_);
        std::ifstream in(WorkDirNarrow() + "Correct/" + name, std::ios::binary);
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        std::vector<uint16_t> flat(n);
        if (!in || !in.read(reinterpret_cast<char *>(flat.data()), static_cast<std::streamsize>(n * 2))) {
            code = 11;
        } else if (!proxy_->GhostCorrect) {
            code = kNotImplemented;
        } else {
            const MainSettings &m = settings_.main;
            const int clip = (offsetType_ == 1 || offsetType_ == 3) ? m.Cfg_ClippingPreValue : m.Cfg_ClippingPostValue;
            code = proxy_->GhostCorrect(image, flat.data(), width_, height_, clip);
        }
    } catch (const std::exception &e) {
        what = e.what();
        code = kCalibrationFailure;
    }
    if (code == kOk) {
        if (log_) log_->debug(u"Applied calibration by flat image.");
    } else if (log_) {
        log_->warn(u"Failed to apply calibration by flat image...(%d, Exception: %s)", code < 1 ? 3001 : code, what);
    }
}

void CCalibration::ApplyRegistrationStage(uint16_t *image) {
    if (log_) log_->debug(u"To do image registration.");
    try {
        const CCalibrationMethods *methods = CurrentMethods();
        const uint8_t *table = methods ? methods->GetRegistrationData() : nullptr;
        const int code = proxy_->Registration ? proxy_->Registration(image, width_, height_, table) : kNotImplemented;
        if (code == kOk) {
            if (log_) log_->debug(u"Done image registration.");
        } else if (log_) {
            log_->alarm(u"Failed to do image registration...(%d)", code);
        }
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to do image registration...(%d, Exception: %s)", 2, e.what());
    }
}

void CCalibration::ApplyFusionStage(uint16_t *image) {
    if (log_) log_->debug(u"To do image fusion.");
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    try {
        const uint16_t *all = WorkBuffer(kWorkImage, 0);  // the TFT images one after the other
        if (fusionImage_.size() != n) fusionImage_.assign(n, 0);
        std::memcpy(fusionImage_.data(), image, n * 2);
        const int code = proxy_->Fusion && all ? proxy_->Fusion(fusionImage_.data(), std::min(tftCount_, 32), all,
                                                                width_, height_, 0)
                                               : kNotImplemented;
        std::memcpy(image, fusionImage_.data(), n * 2);
        if (code == kOk) {
            if (log_) log_->debug(u"Done image fusion.");
        } else if (log_) {
            log_->alarm(u"Failed to do image fusion...(%d)", code);
        }
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to do image fusion...(%d, Exception: %s)", 2, e.what());
    }
}

void CCalibration::SaveStepImage(const uint16_t *pixels, const char *stage, int imageType) {
    if (!pixels || !stage) return;
    if (!(GetIntAttr(kAttrAuthority, 0) & kAuthorityRawImage)) {
        if (log_) log_->warn(u"Failed to save step image without authority of RAW!");
        return;
    }
    const std::string folder = fpd::WStringToString(subsetFolder_) + "stepimg/";
    boost::system::error_code ec;
    if (!boost::filesystem::is_directory(folder, ec)) return;
    std::size_t bytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 2;
    if (imageType == fpd::kFramePreview) {
        const std::size_t previewBytes = static_cast<std::size_t>(std::max(0, GetIntAttr(kAttrPreviewWidth, 0))) *
                                         static_cast<std::size_t>(std::max(0, GetIntAttr(kAttrPreviewHeight, 0))) * 2;
        bytes = std::min(bytes, previewBytes);  // never more than the pixels hold
    }
    char name[160];
    std::string path;
    if (boost::filesystem::is_directory(folder + "time", ec)) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&t, &local);
        const int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d_%x_%s_%dx%d.raw", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms,
                      static_cast<unsigned>(imageType & 0xFFFF), stage, width_, height_);
        path = folder + "time/" + name;
    } else {
        std::snprintf(name, sizeof name, "%x_%s_%dx%d.raw", static_cast<unsigned>(imageType), stage, width_, height_);
        path = folder + name;
    }
    quillon::platform::writeWholeFile(path, pixels, bytes);
}

bool CCalibration::IsGosMode() {
    const int sub = GetIntAttr(kAttrSubProduct, 0);
    if (sub == 0) return true;
    const std::string code = GetStrAttr(kAttrConfigCode);
    return sub == 10 && code.size() >= 7 && code[6] == 'G';
}

bool CCalibration::IsProduct128() { return GetIntAttr(kAttrProductNo, 0) == 128; }

bool CCalibration::IsPairedFrameProduct() {
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (product == 58) return true;
    static const std::initializer_list<int> paired = {61, 98, 109, 123, 166, 167};
    return std::find(paired.begin(), paired.end(), product) != paired.end() && GetIntAttr(kAttrExpMode, 0) == 129;
}

bool CCalibration::IsProduct45() { return GetIntAttr(kAttrProductNo, 0) == 45; }

bool CCalibration::IsFlatImageCalibrationEnabled() {
    return settings_.main.Cfg_EnableCalibrationByFlatImage && GetIntAttr(kAttrProductNo, 0) == 159 &&
           GetIntAttr(kAttrExpMode, 0) == 1;
}

void CCalibration::GetSpliceColumns(std::vector<int32_t> &out) {
    out.assign(3, 0);
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (product != 87 && product != 97 && product != 104 && product != 125) return;
    const int x = regionPartial_ ? regionX_ : 0;
    std::vector<int32_t> columns;
    if (GetIntAttr(kAttrSubProduct, 0) == 6) {
        if (product != 104 && x <= 1512 && x + width_ > 1512) columns.push_back(1512 - x);
    } else if (GetIntAttr(kAttrBinning, 0) == 0) {
        if (regionPartial_) {
            const int d = 750 - x % 751;
            if (d < width_)
                for (int c = d; c < width_; c += 751) columns.push_back(c);
        } else {
            for (int k = 0; k < width_ / 751; ++k) columns.push_back(750 + 751 * k);
        }
    }
    out[1] = static_cast<int32_t>(columns.size());
    out.insert(out.end(), columns.begin(), columns.end());
}

int CCalibration::ClippingLevelOf(const fpd::FrameInfo &copy) const {
    const int gridLevel = settings_.grid.Cfg_GrClippingValue;
    if (gridRemovalActive_ && copy.imageType != fpd::kFramePreview && gridLevel > 0) return gridLevel;
    const uint32_t gainBits = kOptSwGain | (clipOnHardwareGain_ ? kOptHwGain : 0u);
    return settings_.main.Cfg_EnableClipping && (copy.actualCorrection & gainBits) ? -1 : 0;
}

int CCalibration::ApplyFinalClipping(uint16_t *image, const fpd::FrameInfo &copy) {
    const int level = generationKind_ == 0 ? ClippingLevelOf(copy) : 0;
    if (level == 0) return kOk;
    const int code = ApplyClippingStage(image, level);
    if (code == kOk && stepImagesAllowed_) SaveStepImage(image, "clipping", copy.imageType);
    return code;
}

void CCalibration::ApplyOdmlStage(uint16_t *image, bool clip, int purpose) {
    const MainSettings &m = settings_.main;
    if (!image || (purpose == 2 && !m.Cfg_OdmlEnableWhenGenGain) || (purpose == 3 && !m.Cfg_OdmlEnableWhenGenDefect))
        return;
    if (log_) log_->debug(u"To apply OD_ML calibration.");
    const Margins &d = dummyRect_;
    if (odmlFilter_.Ready()) {
        if (d.left != 0 || d.right != 0) {
            uint16_t *scratch = WorkBuffer(kOdmlScratch, -1);
            if (!scratch) return;
            const int w = width_ - d.left - d.right, h = height_ - d.top - d.bottom;
            auto inner = [&](int r) {
                return image + static_cast<std::size_t>(d.top + r) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(d.left);
            };
            for (int r = 0; r < h; ++r)
                std::memcpy(scratch + static_cast<std::size_t>(r) * static_cast<std::size_t>(w), inner(r),
                            static_cast<std::size_t>(w) * 2);
            odmlFilter_.Apply(scratch, clip);
            for (int r = 0; r < h; ++r)
                std::memcpy(inner(r), scratch + static_cast<std::size_t>(r) * static_cast<std::size_t>(w),
                            static_cast<std::size_t>(w) * 2);
        } else {
            odmlFilter_.Apply(image + static_cast<std::size_t>(std::max(0, d.top)) * static_cast<std::size_t>(width_),
                              clip);
        }
    }
    if (log_) log_->debug(u"Applied OD_ML calibration.");
}

void CCalibration::ApplyLowClipping(uint16_t *image) {
    const int limit = depth16_ ? 65535 : 16383;
    const int v = settings_.main.Cfg_LowClippingValue;
    if (!image || v < 1 || v > limit) return;
    const uint16_t low = static_cast<uint16_t>(v);
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < n; ++i)
        if (image[i] < low) image[i] = low;
}

bool CCalibration::IsDynamicGhostProduct(int product) {
    static const int products[] = {47,  48,  96,  108, 156, 159, 160, 161, 164, 165, 177, 178, 180, 181, 184,
                                   187, 188, 189, 196, 198, 210, 218, 228, 235, 241, 248, 249, 250, 255, 268};
    return std::find(std::begin(products), std::end(products), product) != std::end(products);
}

bool CCalibration::IsLagProduct(int product) {
    return IsDynamicGhostProduct(product) || product == 49 || product == 50 || product == 65 || product == 75 ||
           product == 168;
}

bool CCalibration::GhostStageWanted(const fpd::FrameInfo &copy) {
    const MainSettings &m = settings_.main;
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (IsDynamicGhostProduct(product)) {
        if (!dynamicGhostSwitches_ || copy.ghostTimeFlag == 0) return false;
        dynamicGhostTime_ = copy.dynamicGhostTime;
        return true;
    }
    if (product == 58)
        return offsetType_ == 3 && judgeFrameCounter_ > m.Cfg_GhostDelayFrames + 1 &&
               ghostInterval_ <= m.Cfg_GhostIntervalTime;
    return copy.imageType != fpd::kFramePreview && offsetType_ == 4 && ghostInterval_ <= m.Cfg_GhostIntervalTime;
}

int CCalibration::JudgeExposure(const uint16_t *pixels, bool *hasExposureOut) {
    if (!pixels) return kInvalidParam;
    const int g = settings_.main.Cfg_JudgeExposureGridCnt;
    uint32_t brightest = 0;
    if (g > 0) {
        const int cellWidth = width_ / g, cellHeight = height_ / g;
        for (int cy = 0; cy < g; ++cy) {
            for (int cx = 0; cx < g; ++cx) {
                const int x0 = cx * cellWidth, y0 = cy * cellHeight;
                const int x1 = std::min(x0 + cellWidth - 1, width_ - 1);
                const int y1 = std::min(y0 + cellHeight - 1, height_ - 1);
                brightest = std::max(brightest, MeanOfRect(pixels, width_, height_, x0, y0, x1, y1));
            }
        }
    }
    if (hasExposureOut)
        *hasExposureOut = brightest >= static_cast<uint16_t>(settings_.main.Cfg_JudgeExposureThreshold);
    return kOk;
}

void CCalibration::JudgeSequenceExposure(const uint16_t *pixels) {
    const int delay = settings_.main.Cfg_GhostDelayFrames;
    if (judgeFrameCounter_ > 0) ++judgeFrameCounter_;
    bool exposed = false;
    if (JudgeExposure(pixels, &exposed) == kOk) {
        if (hasExposure_ && !exposed)
            judgeFrameCounter_ = 1;  // the exposure has just ended
        else if (judgeFrameCounter_ > delay + 1)
            ghostInterval_ = judgeFrameCounter_ - delay - 1;
        hasExposure_ = exposed;
    }
    if (log_)
        log_->debug(u"Judged exposure...%s(%d)", hasExposure_ ? "has exposure" : "no exposure", judgeFrameCounter_);
}

void CCalibration::KeepSequenceGhostFrame(const uint16_t *image, const fpd::FrameInfo &copy) {
    if (generationKind_ != 0 || hasExposure_ || judgeFrameCounter_ != settings_.main.Cfg_GhostDelayFrames + 1) return;
    lastLightTick_ = copy.captureTime;
    CopyToWorkBuffer(image, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kDarkFrame, -1);
}

void CCalibration::WriteGhostTestFile(const char *kind, const void *pixels, std::size_t bytes, uint32_t n) {
    if (!pixels) return;
    char name[48];
    std::snprintf(name, sizeof name, "%s-%u.raw", kind, n);
    quillon::platform::writeWholeFile((NarrowPath(subsetFolder_ + u"testghost") / name).string(), pixels, bytes);
}

void CCalibration::WriteGhostTestLight(const void *pixels, int byteCount, const uint16_t *pairedDark) {
    const uint32_t n = ++ghostTestCounter_;
    const std::size_t bytes = static_cast<std::size_t>(std::max(0, byteCount));
    if (pairedDark) WriteGhostTestFile("dark", pairedDark, bytes, n);
    WriteGhostTestFile("light", pixels, bytes, n);
    if (n <= 1) return;
    try {
        char key[32], value[48];
        std::snprintf(key, sizeof key, "time%u~%u", n - 1, n);
        std::snprintf(value, sizeof value, "%.6f", ghostInterval_);
        WriteIniValue(u"time", fpd::StringToWString(key).c_str(), fpd::StringToWString(value).c_str(),
                      (subsetFolder_ + u"testghost/time.ini").c_str());
    } catch (const std::exception &e) {
        if (log_) log_->warn(u"Failed to write time item...(Exception: %s)", e.what());
    }
}

bool CCalibration::LagStageWanted(const uint16_t *image) {
    return image && image == WorkBuffer(kWorkImage, -1) && settings_.main.Cfg_EnableDynLag && lagDataPresent_ &&
           !lagHistoryRows_.empty() && generationKind_ == 0 && offsetType_ != 0 &&
           IsLagProduct(GetIntAttr(kAttrProductNo, 0));
}

// The depth is that of the history the blocks were made for (the key frame count then). A
// correction that left the finite range, or that took every pixel of a frame with signal to 0,
// has spoilt the image and the sequence's history: the frame goes back as failed and the lag
// stays off until the coefficients are read again.
bool CCalibration::ApplyLagStage(uint16_t *image, const fpd::FrameInfo &copy) {
    if (log_) log_->debug(u"Lag frame#%d", copy.sequenceFrameIndex);
    const uint16_t *end = image + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    auto signal = [](uint16_t v) { return v != 0; };
    const bool hadSignal = std::any_of(static_cast<const uint16_t *>(image), end, signal);
    const bool finite =
        ApplyLagCorrection(image, lagHistoryRows_.data(), lagBlocks_[0].data(), lagBlocks_[1].data(),
                           lagBlocks_[2].data(), lagBlocks_[3].data(), copy.sequenceFrameIndex, lagParams_,
                           static_cast<int>(lagHistoryRows_.size()) - 1, depth16_ ? 16 : 14, width_ * height_);
    if (finite && (!hadSignal || std::any_of(static_cast<const uint16_t *>(image), end, signal))) return true;
    lagDataPresent_ = false;
    if (log_) log_->alarm(u"Failed to apply lag correction to frame#%d, lag off...(%d)", copy.sequenceFrameIndex, 3001);
    return false;
}

}  // namespace morvane
