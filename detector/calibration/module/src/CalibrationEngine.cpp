// The calibration object's side of the portable engine: the two parameter records filled from
// the host, the engine's applying preparation, and the settings pairs the mode makes active.
#include <exception>

#include "fpd/Log.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"
#include "morvane/CorrectionLibProxy.h"

namespace morvane {
namespace {

// Attribute ids that GetIntAttr and GetStrAttr ask the host for. kAttrRoiColStart stands for a
// group: FillEngineParams reads four consecutive ids from it, 2073 to 2076.
enum : int {
    kAttrStatTop = 308,
    kAttrStatBottom = 309,
    kAttrStatLeft = 310,
    kAttrStatRight = 311,
    kAttrFactoryTemplateOff = 322,
    kAttrFactoryGainInSubset = 324,
    kAttrLineOrder = 533,
    kAttrFullWidth = 1003,
    kAttrFullHeight = 1004,
    kAttrBitDepth = 1006,
    kAttrDummyTop = 1009,
    kAttrDummyBottom = 1010,
    kAttrDummyLeft = 1011,
    kAttrDummyRight = 1012,
    kAttrDriveMode = 1013,
    kAttrAfeChannels = 1014,
    kAttrGateSize = 1016,
    kAttrGateEdge = 1017,
    kAttrProductNo = 2001,
    kAttrZoom = 2014,
    kAttrSequenceInterval = 2018,
    kAttrTriggerMode = 2019,
    kAttrPga = 2030,
    kAttrPrepCapMode = 2032,
    kAttrBinning = 2047,
    kAttrExpMode = 2050,
    kAttrSubProduct = 2061,
    kAttrSerialNo = 2062,
    kAttrFreeSyncSubFlow = 2070,
    kAttrRoiColStart = 2073,
    kAttrCombX = 2082,
    kAttrCombY = 2083,
    kAttrTftMask = 2101,
};

// Negative attribute values are not refused but wrap modulo 2^32, so -1 lands in a size slot as
// 4294967295.
uint32_t Unsigned(int v) { return static_cast<uint32_t>(v); }

}  // namespace

// Creates or reuses the engine, refills both parameter records and only then calls
// PrepareApplying, so each preparation works on the host's current attributes. Exceptions from
// these steps end here and become a return code; their text goes to the alarm line.
int CCalibration::PrepareImageCalibration(const fpd::portable::ApplyingRequest &request) {
    if (log_) log_->info(u"To prepare image calibration(%d).", request.First());
    // Starting as a failure covers a throw from CreatePortableEngine, which would leave code
    // without a result.
    int code = kCalibrationFailure;
    std::string what;
    try {
        code = CreatePortableEngine();
        if (code == kOk)
            code = fpd::portable::ToSdkErrorCode(
                engine_->PrepareApplying(request, *fpdParams_, *sizeParams_, *paramSource_));
        if (code == kOk) {
            if (log_) log_->info(u"Prepared for image calibration.");
            return kOk;
        }
    } catch (const std::exception &e) {
        what = e.what();
    }
    // PrepareApplying can throw while code still holds kOk from CreatePortableEngine. Without this
    // line such a failure would be returned as a success.
    if (code < 1) code = kCalibrationFailure;
    if (log_) log_->alarm(u"Failed to prepare for image calibration...(%d, Exception: %s)", code, what);
    return code;
}

// The engine goes first, before the records and the parameter source that PrepareApplying was
// given by reference. fpdParams_ needs its null check because Clear is called through it; a second
// call in a row finds nothing left to do.
void CCalibration::ReleasePortableEngine() {
    engine_.reset();
    generationRecord_.reset();
    if (fpdParams_) fpdParams_->Clear();
    fpdParams_.reset();
    sizeParams_.reset();
    paramSource_.reset();
}

// Engine and parameter source are made on first use and kept for later calls, while the records
// are refilled on each call through FillEngineParams.
int CCalibration::CreatePortableEngine() {
    if (!engine_) engine_ = std::make_unique<fpd::portable::PortableCalibration>();
    const std::string path = WorkDirNarrow() + "calib.ini";
    const std::string prefix = settings_.FeatureSectionName();
    // Open runs again only when the work folder or the feature section has changed. The null test
    // has to come first, since the other two conditions go through the pointer.
    if (!paramSource_ || paramSource_->GetPath() != path || paramSource_->GetPreferredSection() != prefix) {
        if (!paramSource_) paramSource_ = std::make_unique<fpd::portable::ParamSettingBySdkIniParser>();
        paramSource_->Open(path, prefix);
    }
    return FillEngineParams();
}

// Rewrites both records from the host. Existing records are emptied and refilled in place rather
// than replaced, because the per-TFT methods objects hold raw pointers to them from the last
// preparation.
int CCalibration::FillEngineParams() {
    if (!fpdParams_)
        fpdParams_ = std::make_unique<FpdParams>();
    else
        fpdParams_->Clear();
    FpdParams &f = *fpdParams_;
    f.flags[FpdParams::kEngineOutput] = 1;
    // The sense is inverted here: the attribute switches the factory template off, so a value of 0
    // sets the flag to 1 and any other value clears it. The next flag is taken over directly.
    f.flags[FpdParams::kEnableFactoryTemplate] = GetIntAttr(kAttrFactoryTemplateOff, 0) == 0;
    f.flags[FpdParams::kIsFactoryGainInSubset] = GetIntAttr(kAttrFactoryGainInSubset, 0) != 0;
    f.narrow[FpdParams::kWorkDir] = WorkDirNarrow();
    f.narrow[FpdParams::kSubset] = fpd::WStringToString(subsetName_);
    f.narrow[FpdParams::kProductSerialNo] = GetStrAttr(kAttrSerialNo);
    // The engine loads the correction library from this folder.
    f.narrow[FpdParams::kDllDirPath] = CorrectionLibraryFolder();
    f.ints[FpdParams::kProductNo] = GetIntAttr(kAttrProductNo, 0);
    f.ints[FpdParams::kSubProductNo] = GetIntAttr(kAttrSubProduct, 0);
    f.ints[FpdParams::kDriveMode] = GetIntAttr(kAttrDriveMode, 0);
    f.ints[FpdParams::kBitDepth] = GetIntAttr(kAttrBitDepth, 0);
    f.ints[FpdParams::kTriggerMode] = GetIntAttr(kAttrTriggerMode, 0);
    f.ints[FpdParams::kPrepCapMode] = GetIntAttr(kAttrPrepCapMode, 0);
    f.ints[FpdParams::kExpMode] = GetIntAttr(kAttrExpMode, 0);
    // Here the second argument of GetIntAttr runs from 1 to 4 instead of being 0. The slots must
    // lie in a row: for tft 3 the index is kPga1 + 2, which the log line below reads as kPga3.
    for (int tft = 1; tft <= 4; ++tft) f.ints[FpdParams::kPga1 + tft - 1] = GetIntAttr(kAttrPga, tft);
    f.ints[FpdParams::kSequenceIntervalTime] = GetIntAttr(kAttrSequenceInterval, 0);
    // The energy type slot is fed from the TFT mask attribute; there is no separate id for it in
    // the list above.
    f.ints[FpdParams::kEnergyType] = GetIntAttr(kAttrTftMask, 0);
    f.ints[FpdParams::kLineOrder] = GetIntAttr(kAttrLineOrder, 0);
    f.ints[FpdParams::kFreesyncSubFlow] = GetIntAttr(kAttrFreeSyncSubFlow, 0);

    // Assigning a fresh SizeParams resets all slots but keeps the address, so pointers handed out
    // earlier still point at the current record.
    if (!sizeParams_)
        sizeParams_ = std::make_unique<SizeParams>();
    else
        *sizeParams_ = SizeParams{};
    uint32_t *s = sizeParams_->slots;
    s[SizeParams::kFullWidth] = Unsigned(GetIntAttr(kAttrFullWidth, 0));
    s[SizeParams::kFullHeight] = Unsigned(GetIntAttr(kAttrFullHeight, 0));
    s[SizeParams::kBinning] = Unsigned(GetIntAttr(kAttrBinning, 0));
    s[SizeParams::kZoom] = Unsigned(GetIntAttr(kAttrZoom, 0));
    s[SizeParams::kCombX] = Unsigned(GetIntAttr(kAttrCombX, 0));
    s[SizeParams::kCombY] = Unsigned(GetIntAttr(kAttrCombY, 0));
    // Ids and slots advance together, so the four region slots must follow kRoiColStart in the
    // same order as attributes 2073 to 2076.
    for (int i = 0; i < 4; ++i) s[SizeParams::kRoiColStart + i] = Unsigned(GetIntAttr(kAttrRoiColStart + i, 0));
    s[SizeParams::kDummyLeft] = Unsigned(GetIntAttr(kAttrDummyLeft, 0));
    s[SizeParams::kDummyTop] = Unsigned(GetIntAttr(kAttrDummyTop, 0));
    s[SizeParams::kDummyRight] = Unsigned(GetIntAttr(kAttrDummyRight, 0));
    s[SizeParams::kDummyBottom] = Unsigned(GetIntAttr(kAttrDummyBottom, 0));
    s[SizeParams::kStatLeft] = Unsigned(GetIntAttr(kAttrStatLeft, 0));
    s[SizeParams::kStatTop] = Unsigned(GetIntAttr(kAttrStatTop, 0));
    s[SizeParams::kStatRight] = Unsigned(GetIntAttr(kAttrStatRight, 0));
    s[SizeParams::kStatBottom] = Unsigned(GetIntAttr(kAttrStatBottom, 0));
    // Both product numbers are copied from the first record, so that record must be filled before
    // this point.
    s[SizeParams::kProductNo] = Unsigned(f.ints[FpdParams::kProductNo]);
    s[SizeParams::kSubProductNo] = Unsigned(f.ints[FpdParams::kSubProductNo]);
    s[SizeParams::kAfeChSize] = Unsigned(GetIntAttr(kAttrAfeChannels, 0));
    s[SizeParams::kGateSize] = Unsigned(GetIntAttr(kAttrGateSize, 0));
    s[SizeParams::kGateEdge] = Unsigned(GetIntAttr(kAttrGateEdge, 0));
    // Attributes 1018, 1019 and 1020 go into three consecutive slots beginning at kAttr1018.
    for (int i = 0; i < 3; ++i) s[SizeParams::kAttr1018 + i] = Unsigned(GetIntAttr(1018 + i, 0));
    // The check comes after all the slots are filled and before the log line, so the log shows the
    // region that is really used. It stands left of the && so that it also runs without a logger.
    if (sizeParams_->DropInappropriateRoi() && log_) log_->info(u"Inappropriate ROI regard as full image mode.");

    // The arguments must keep the order of the placeholders in the text: RoiX1 and RoiX2 are the
    // column start and end, RoiY1 and RoiY2 the row start and end.
    if (log_)
        log_->info(u"Initialized fpd params and size params for calibration kernel(EnableFactoryTemplate:%c, "
                   u"IsFactoryGainInSubset:%c, WorkDir:%s, Subset:%s, ProductSerialNo:%s, DllDirPath:%s, "
                   u"ProductNo:%d, SubProductNo:%d, TriggerMode:%d, PrepCapMode:%d, ExpMode:%d, EnergyType:%d, "
                   u"PGA:%d-%d-%d-%d, SequenceIntervalTime:%d, FullImageWidth:%d, FullImageHeight:%d, "
                   u"BinningMode:%d, ZoomMode:%d, CombWiseTypeX:%d, CombWiseTypeY:%d, RoiX1:%d, RoiX2:%d, RoiY1:%d, "
                   u"RoiY2:%d).",
                   f.flags[FpdParams::kEnableFactoryTemplate] ? u'T' : u'F',
                   f.flags[FpdParams::kIsFactoryGainInSubset] ? u'T' : u'F', f.narrow[FpdParams::kWorkDir],
                   f.narrow[FpdParams::kSubset], f.narrow[FpdParams::kProductSerialNo],
                   f.narrow[FpdParams::kDllDirPath], f.ints[FpdParams::kProductNo], f.ints[FpdParams::kSubProductNo],
                   f.ints[FpdParams::kTriggerMode], f.ints[FpdParams::kPrepCapMode], f.ints[FpdParams::kExpMode],
                   f.ints[FpdParams::kEnergyType], f.ints[FpdParams::kPga1], f.ints[FpdParams::kPga2],
                   f.ints[FpdParams::kPga3], f.ints[FpdParams::kPga4], f.ints[FpdParams::kSequenceIntervalTime],
                   s[SizeParams::kFullWidth], s[SizeParams::kFullHeight], s[SizeParams::kBinning],
                   s[SizeParams::kZoom], s[SizeParams::kCombX], s[SizeParams::kCombY], s[SizeParams::kRoiColStart],
                   s[SizeParams::kRoiColEnd], s[SizeParams::kRoiRowStart], s[SizeParams::kRoiRowEnd]);
    // There is no failure code of its own; a throw on the way is turned into one by
    // PrepareImageCalibration.
    return kOk;
}

// Copies one value of each static/dynamic settings pair into active_. The choice depends on
// modeFlags_.dynamic, so the flags must be refreshed first, and a later change of mode or settings
// reaches active_ only through another call.
void CCalibration::SelectActiveParams() {
    const bool dyn = modeFlags_.dynamic;
    const MainSettings &m = settings_.main;
    const DefectSettings &d = settings_.defect;
    ActiveParams &a = active_;
    a.preOffsetFrames = dyn ? m.Cfg_PreOffsetTotalFrames_dynamic : m.Cfg_PreOffsetTotalFrames;
    a.gainValueMethod = dyn ? m.Cfg_CalcGainValueMethod_dynamic : m.Cfg_CalcGainValueMethod;
    a.gainPoints = dyn ? m.Cfg_MaxGainPoints_dynamic : m.Cfg_MaxGainPoints;
    a.framesInPoint = dyn ? m.Cfg_MaxGainFramesInPoint_dynamic : m.Cfg_MaxGainFramesInPoint;
    a.doseCount = dyn ? d.Cfg_DoseCount_dynamic : d.Cfg_DoseCount;
    a.framesOfHighestDose = dyn ? d.Cfg_FramesOfHighestDose_dynamic : d.Cfg_FramesOfHighestDose;
    a.maxBadPointsInLinePercent = dyn ? d.Cfg_MaxBadPointsInLinePercent_dynamic : d.Cfg_MaxBadPointsInLinePercent;
    a.defectMethod = dyn ? d.Cfg_DefectMethod_dynamic : d.Cfg_DefectMethod;
    a.spliceDefect = dyn ? d.Cfg_EnableSpliceDefect_dynamic : d.Cfg_EnableSpliceDefect;
    // This setting has no dynamic twin, so both modes share it.
    a.economise = m.Cfg_EconomizeGainMemory != 0;
}

}  // namespace morvane
