#pragma once
// Settings of the calibration object: calib.ini (main, defect and defect-finder keys) and
// gr.ini (grid-line filter keys), the feature section chosen from the detector's modes, and
// rec.ini's last image tick.
//
// Reading rules: an int is the value's leading decimal number (0 for text that is not a
// number), a bool is that number != 0 (so "true" reads false; the reader warns), doubles
// and floats take the leading decimal number. An absent key leaves its field unchanged.
// Every key is read from its plain section first and then, when a feature section applies
// (or the caller names one), once more from that section; limits apply after both passes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fpd/IniParser.h"
#include "morvane/Support.h"

class CLog;

namespace morvane {

// The OD_ML filter's parameters, handed to the filter as one block.
struct OdmlParameters {
    uint8_t EnableP = 0, EnableW = 0, IsFirstP = 0, IsDual = 0, EnableControlTrailing = 0,
            EnableAutoProcessors = 0;
    int32_t ProcessorNum = 0;
    uint16_t Pro[4] = {};
    uint8_t ProX = 0, ProY = 0;
    uint8_t PA[4] = {}, PB[4] = {};
    int32_t PK[4] = {};
    uint8_t PF[4] = {}, PG[4] = {};
    double PT[4] = {};
    uint8_t PP = 0, PPA = 0, PPB = 0, PS = 0, WA = 0, WB = 0, WC = 0, WD = 0;
    int32_t WK = 0, WL = 0;
    uint8_t WP = 0, WPA = 0, WPB = 0;
    int32_t WPK = 0;
    double WPT = 0;
    uint8_t WPC = 0, WPD = 0, WPC2 = 0, WPD2 = 0, WPF = 0, WPG = 0;
    uint8_t reserved[2] = {};
};
static_assert(sizeof(OdmlParameters) == 128, "OdmlParameters layout");
static_assert(offsetof(OdmlParameters, ProcessorNum) == 8 && offsetof(OdmlParameters, Pro) == 12 &&
                  offsetof(OdmlParameters, PK) == 32 && offsetof(OdmlParameters, PT) == 56 &&
                  offsetof(OdmlParameters, WK) == 96 && offsetof(OdmlParameters, WPK) == 108 &&
                  offsetof(OdmlParameters, WPT) == 112 && offsetof(OdmlParameters, WPC) == 120,
              "OdmlParameters offsets");

struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Margins &o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

struct KeyArea {
    int beginX = 0, beginY = 0, endX = 0, endY = 0;
};

// gr.ini: grid-line filter parameters; -1 means "not set".
struct GridLineSettings {
    bool Cfg_GrEnableSpecialBadLines = true;
    int Cfg_GrSpecialBadLinesMethod = 0;
    int Cfg_GrClippingValue = 0;
    bool Cfg_GrIndependent = false;
    int8_t Cfg_GrBranch = 0, Cfg_GrMaxPeaks = -1, Cfg_GrDeputyPeaks = -1, Cfg_GrBorderMethod = -1,
           Cfg_GrRingingMethod = 0, Cfg_GrNoiseMethod = -1;
    int Cfg_GrLineRange = -1, Cfg_GrScratchLine = -1, Cfg_GrMarginZone = -1, Cfg_GrBlankUnitSize = -1,
        Cfg_GrBlankUnitCnt = -1, Cfg_GrLeftSlope = -1, Cfg_GrRightSlope = -1, Cfg_GrBufferSize = -1;
    int16_t Cfg_GrNoiseDepth = -1;  // up to 1000: wider than a byte
    int Cfg_GrMagicNum = -1;
    double Cfg_GrDropRange = -1.0, Cfg_GrMinRatio = -1.0, Cfg_GrNoiseRatio = -1.0;
    float Cfg_GrSlopeRatio = -1.0f, Cfg_GrSlopeLow = -1.0f, Cfg_GrSlopeHigh = -1.0f;
};

// calib.ini [defect].
struct DefectSettings {
    int Cfg_GenDefectTmplMinSpaceMB = 2000;
    int Cfg_DoseCount = 4, Cfg_DoseCount_dynamic = 3;
    int Cfg_FramesOfHighestDose = 16, Cfg_FramesOfHighestDose_dynamic = 19;
    bool Cfg_EnableDoubleBadLineDefect = true;
    bool Cfg_EnableMarkDefectReferences = true;
    bool Cfg_EnableOuputStepDefectPoints = false;
    bool Cfg_EnableGenGainByDefect = false;
    bool Cfg_EnableDefectDetailCoordinates = false;
    int Cfg_MaxCountOfTooHigh = 9999;
    int Cfg_MaxBadPointsInLinePercent = 5, Cfg_MaxBadPointsInLinePercent_dynamic = 5;
    bool Cfg_EnableFullGainAreaDuringFindingDefect = false;
    int Cfg_DefectMethod = 0, Cfg_DefectMethod_dynamic = 0;
    int Cfg_ClusterDftWndRadius = -1, Cfg_ClusterDftRangeRadius = -1, Cfg_ClusterDftMinSize = -1,
        Cfg_ClusterDftMaxSize = -1;
    int Cfg_ExtraLineDftMethod = 0;
    int Cfg_ExtraLineDftWndRadius = -1, Cfg_ExtraLineDftRangeRadius = -1, Cfg_ExtraLineDftMaxDelta = -1;
    bool Cfg_EnableSaveMergedAnyway = false, Cfg_EnableSaveMergedCurrently = false;
    bool Cfg_EnableSpliceDefect = false, Cfg_EnableSpliceDefect_dynamic = false, Cfg_EnableSpliceDefect4Prev = false;
};

// Ghost model coefficients A, B, C, D, K.
struct GhostCoefficients {
    double A = 0, B = 0, C = 0, D = 0, K = 0;
};

// calib.ini main keys.
struct MainSettings {
    // offset
    int Cfg_GenPreOffsetTmplMinSpaceMB = 100;
    int Cfg_Base = 100;
    int Cfg_PreOffsetTotalFrames = 4, Cfg_PreOffsetTotalFrames_dynamic = 4;
    // gain
    int Cfg_GenGainTmplMinSpaceMB = 100;
    int Cfg_CalcGainValueMethod = 0, Cfg_CalcGainValueMethod_dynamic = 0;  // also Cfg_CalcGainValueByMedian
    bool Cfg_MedianGainDummyInGrid = false;
    int Cfg_MedianGainGridWidth = 64, Cfg_MedianGainGridHeight = 64;
    int Cfg_MedianGainMaxThreads = 4;
    int Cfg_FixedGainReferenceVal = 0;
    int Cfg_MaxGainPoints = 1, Cfg_MaxGainPoints_dynamic = 1;
    int Cfg_MaxGainFramesInPoint = 5, Cfg_MaxGainFramesInPoint_dynamic = 5;
    int Cfg_MethodOfMultiGain = 0;
    int Cfg_LastDefectInGainGroups = -1;
    KeyArea gainKeyArea;
    bool Cfg_EnableSpliceGain = false, Cfg_EnableSpliceGain4Prev = false;
    double Cfg_SpliceGainObjThreshold = 0.05;
    int Cfg_SpliceGainLsbThreshold = 30000;
    int Cfg_SpliceGainGradsCoeff = 5;
    int Cfg_SpliceGainGradsDifferenceThreshold = 200;
    int Cfg_SpliceGainLsbDifference1Threshold = 200, Cfg_SpliceGainLsbDifference2Threshold = 300,
        Cfg_SpliceGainLsbDifference3Threshold = 500;
    int Cfg_SpliceGainAvoidLsbMin = 4000, Cfg_SpliceGainAvoidLsbMax = 30000;
    int Cfg_SpliceGainFitFactors = 5;
    int Cfg_EconomizeGainMemory = 0;
    // ghost
    bool Cfg_EnableGhost = false;
    int Cfg_GhostMethod = 0;
    int Cfg_GhostSmoothRaidus = 0;
    double Cfg_GhostIntervalTime = 600;
    int Cfg_GhostDelayFrames = 3;
    GhostCoefficients ghost{0.7239, 0.0001061, -0.4875, -0.08906, 1.0};
    GhostCoefficients postGhost{0.4091, -0.05798, 0.05416, -0.001123, 1.1};
    GhostCoefficients postGhost_7_1{0.2945, -0.0891, 0.1519, -0.02417, 1.0};
    GhostCoefficients postGhost_7_2{0.1666, -0.01658, 0.4895, -0.1028, 1.0};
    // clipping
    bool Cfg_EnableClipping = true;
    int Cfg_ClippingMethod = 0;
    bool Cfg_EnableLowClipping = false;
    int Cfg_LowClippingValue = 0;
    int Cfg_ClippingPreValue = 13000, Cfg_ClippingPostValue = 13000;
    // parellel (lanes of the kernels); a count above kMaxLanes is read as kMaxLanes
    bool Cfg_AutoParellelLanesOfOffset = false, Cfg_AutoParellelLanesOfGain = false,
         Cfg_AutoParellelLanesOfOffsetAndGain = false, Cfg_AutoParellelLanesOfGhost = false,
         Cfg_AutoParellelLanesOfClipping = false;
    int Cfg_ParellelLanesOfOffset = 0, Cfg_ParellelLanesOfGain = 0, Cfg_ParellelLanesOfOffsetAndGain = 0,
        Cfg_ParellelLanesOfGhost = 0, Cfg_ParellelLanesOfClipping = 0;
    // else
    bool Cfg_EnableSaveStepImg = false, Cfg_EnableSaveGhostTestData = false;
    bool Cfg_EnableFullField = false;
    bool Cfg_EnableTftGroup = false;
    int Cfg_MinIdleTimeBeforeGenTempl = 0;
    bool Cfg_EnableDoOffsetWithGain = true;
    int Cfg_CalcAvgValueOfImageMethod = 0;  // also Cfg_EnableCalcAvgValueOfImage
    bool Cfg_EnableHighestThreadPriority = false;
    int Cfg_ConciseCaliTotalFrames = 10;
    bool Cfg_EnableMicrophonyRemoval = false;
    double Cfg_LagThresholdPre = 0.75, Cfg_LagThresholdPost = 0.2;
    int Cfg_MaxRoiThreshold = 16383;
    float Cfg_FsyncLag = 0.0003f;
    bool Cfg_EnableOriginalDarkImage = false;
    int Cfg_FsyncLossOffsetCorrectRemedy = 0;
    bool Cfg_EnableDynLag = false;
    int Cfg_DynLagKeyFrameCnt = 10;
    double Cfg_DynLagFramerateMinRatio = 0.25, Cfg_DynLagFramerateMaxRatio = 4.0;
    bool Cfg_EnableFillDummy = false, Cfg_EnableCalibrationByFlatImage = false;
    bool Cfg_EnableRegistration = false, Cfg_EnableFinalImageAvg = false;
    KeyArea defectKeyArea{-50, -50, 49, 49};
    int Cfg_JudgeExposureGridCnt = 16;
    int Cfg_JudgeExposureThreshold = 3000;
    int Cfg_ChamferingLength = 0;
    bool Cfg_EnableFillChamfering = false, Cfg_EnableCompensate3NLines = false;
    int Cfg_Compensate3NLinesThreshLow = -1, Cfg_Compensate3NLinesThreshHigh = 8000,
        Cfg_Compensate3NLinesMaxDelta = 40;
    bool Cfg_EnableTimeStatisticOfPrepareCorrection = false, Cfg_EnableTimeStatisticOfPushImage = false,
         Cfg_EnableTimeStatisticOfCorrctionFinished = false, Cfg_EnableTimeStatisticOfDoingOffset = false,
         Cfg_EnableTimeStatisticOfDoingGain = false, Cfg_EnableTimeStatisticOfDoingDefect = false;
    // non-full-field
    Margins nffDummy;      // Cfg_NFFDummyLeft ... Bottom
    Margins nffInfoDummy;  // Cfg_NFFInfoDummyLeft ... Bottom
    // od-ml
    bool Cfg_EnableOdml = false;
    bool Cfg_OdmlEnableWhenDark = false, Cfg_OdmlEnableWhenGenOffset = false, Cfg_OdmlEnableWhenGenGain = false,
         Cfg_OdmlEnableWhenGenDefect = false;
    OdmlParameters odml;
};

// The defect finder's settings (calib.ini keys) and its six grid partitions.
struct DefectFinderParameters {
    int Cfg_Base = 0;
    bool Cfg_EnableFullField = false;
    int Cfg_ChamferingLength = 0;
    bool Cfg_EnableOldStd = false;
    int Cfg_FindMethod = 2;
    Margins chamferingReplaceArea{-1, -1, -1, -1};
    int Cfg_FindDefectMaxThreads = 4;
    int Cfg_WeakCut6RoundNum = 2, Cfg_WeakCut6Method = 1, Cfg_WeakCut6GridLengthSameWith = 0;
    bool Cfg_WeakCut6KeepGateDividerGood = false, Cfg_FilterBadLinesByRound2 = false;
    bool Cfg_EnablePreGridPartition = false, Cfg_EnableOutputGridPartition = false,
         Cfg_EnableReadGridFromFile = false;
    Margins fullFieldEdge;                 // Cfg_FullFieldEdgeLeft/Top/Right/Bottom
    Margins weakCut6Dummy{4, 1, 4, 1};     // Cfg_WeakCut6DummyLeft/Top/Right/Bottom
    Margins dummyLine[2];                  // Cfg_DummyLine*, Cfg_DummyLine*2
    Margins gridEdge[2];                   // Cfg_GridEdgeL/T/R/B, ...2
    int gridLengthX[2] = {256, 256}, gridLengthY[2] = {256, 256};
    int gridMinLengthX = 32, gridMinLengthY = 32;
    int weakCut6GridLengthX = 64, weakCut6GridLengthY = 0;  // Y: the product's gate size
    struct HardCut {
        int min = 0, max = 0;
    } hardCut[2][2];  // [set][cut]
    struct WeakCut {
        float min = 0, max = 0, edgeMin = 0, edgeMax = 0, trim = 0;
    } weakCut[2][9];  // [set][cut]
    int Cfg_StdWeakCut4S2 = 0;
    CGridPartition partitions[6];
};

// Mode flags the object takes from the detector before every read.
struct ModeFlags {
    bool subProduct6 = false, dynamic = false, gos = false, prepAcq2 = false, softMfs = false, softMfsa = false;
};

// Product values the defaults depend on.
struct ProductDefaults {
    int product = 0, subProduct = 0;
    Margins dummy;          // the product's dummy columns and rows
    Margins statistic;      // the defect-statistic dummies
    bool modelFamily = false;
    int driveMode = 0;
};

class CalibSettings {
public:
    explicit CalibSettings(CLog *log = nullptr);
    // The log of the warnings about values read (null: none).
    void SetLog(CLog *log) { log_ = log; }

    // File state.
    bool Cfg_EnableUpdateIni = false;
    fpd::CIniParser calibIni{fpd::CIniParser::BackupRule::KeepCopy};
    fpd::CIniParser grIni{fpd::CIniParser::BackupRule::KeepCopy};
    std::string calibPath, grPath;
    bool Cfg_EnableChildDynamic = false, Cfg_EnableChildGos = false, Cfg_EnableChildPrepAcq2 = false,
         Cfg_EnableChildSoftMFS = false, Cfg_EnableChildSoftMFSA = false;
    ModeFlags mode;

    DefectSettings defect;
    GridLineSettings grid;
    MainSettings main;
    // Copies as read (the geometry update scales the working versions).
    Margins nffDummyEffective, nffInfoDummyEffective;
    KeyArea defectKeyAreaAsRead, gainKeyAreaAsRead;

    DefectFinderParameters finder;

    void ResetSettings(const ProductDefaults &p);
    void ResetSettingsFiles();
    void ResetDefectSettings(bool modelFamily, int driveMode);
    void ResetFinderSettings(int gateSize);

    bool OpenSettingsFiles(const std::string &calibIniPath, const std::string &grIniPath);
    std::string FeatureSectionName() const;
    // section: the caller's feature section, or nullptr for the one the modes choose.
    bool ReadSettings(const std::string &calibIniPath, const std::string &grIniPath, const char *section = nullptr);
    bool ReadDefectSettings(const char *section = nullptr);
    bool ReadGridLineSettings(const char *section = nullptr);
    bool ReadFinderSettings(const char *section = nullptr);

private:
    std::string chosenSection(const char *section) const;
    void readMainPass(const fpd::CIniParser &ini, const std::string &file, const std::string &only, bool plain);
    void readDefectPass(const fpd::CIniParser &ini, const std::string &file, const std::string &only, bool plain);
    void readFinderPass(const fpd::CIniParser &ini, const std::string &file, const std::string &only);
    void limitMain();
    // Limits a value read from a key to lo ... hi, with a warning when it was outside.
    void limitLogged(int &value, int lo, int hi, const std::string &key);
    const fpd::CIniParser &activeCalibIni() const;

    CLog *log_;
    fpd::CIniParser freshCalib_{fpd::CIniParser::BackupRule::KeepCopy};
    bool useFresh_ = false;
};

// rec.ini in "<workDir>/Correct": [params] LastImgTimeTick, the tick of the last image.
std::string RecIniPath(const std::string &workDir);
bool ReadLastImageTime(const std::string &workDir, uint32_t &tick);
bool RecordLastImageTime(const std::string &workDir, uint32_t tick);

}  // namespace morvane
