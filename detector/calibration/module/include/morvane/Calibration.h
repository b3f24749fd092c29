#pragma once
// The calibration object: life cycle (Init, log level, size, subset) and the interface
// operations. Every interface operation catches exceptions at its own boundary.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fpd/Calibration.h"
#include "morvane/CalibrationLog.h"
#include "morvane/CalibrationMethods.h"
#include "morvane/CorrectionLibProxy.h"
#include "morvane/GenericRecords.h"
#include "morvane/DefectFinder.h"
#include "morvane/Settings.h"
#include "morvane/Statistics.h"
#include "morvane/Support.h"
#include "portable/ParamSetting.h"
#include "portable/Applying.h"
#include "portable/PortableCalibration.h"

namespace fpd {
class CGainTemplateFile;
}

namespace morvane {

struct GridPartitionSetup;

// Result codes of the interface.
enum CalibrationCode : int {
    kOk = 0,
    kStateError = 5,
    kNotImplemented = 7,
    kLibraryNotLoaded = 9,
    kInvalidParam = 20,
    kCalibrationFailure = 3001,
};

// A stop request for the worker of a flow: set, waited on, reset automatically by a wait.
class AutoResetEvent {
public:
    void Set();
    void Reset();
    bool Wait(int milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// Active-area margins or a key area of the image, from full-frame values scaled by the
// binning. margins: the four values are margins (left, top, right, bottom); otherwise they
// are a key area relative to the image centre (begin x, begin y, end x, end y), clamped into
// the area inside current.
struct WindowGeometry {
    int width = 0, height = 0;
    bool subWindow = false;
    int left = 0, top = 0, fullWidth = 0, fullHeight = 0;
    int binning = 0;
};
Margins ScaleMarginsToWindow(const Margins &source, const WindowGeometry &g);
KeyArea ScaleAreaToWindow(const KeyArea &source, const Margins &current, const WindowGeometry &g);

// Time statistics of the correction road.
struct TimeStatistic {
    uint64_t totalMs = 0;
    uint32_t count = 0;
    uint32_t buckets[9] = {};  // samples of at most 1, 5, 10, 25, 50, 100, 250, 500, 1000 ms
    void Add(uint32_t ms);
};

// The values of the settings pairs that the current mode makes active (normal or dynamic).
struct ActiveParams {
    int preOffsetFrames = 0;
    int gainValueMethod = 0;
    int gainPoints = 0;
    int framesInPoint = 0;
    int doseCount = 0;
    int framesOfHighestDose = 0;
    int maxBadPointsInLinePercent = 0;
    int defectMethod = 0;
    bool spliceDefect = false;
    bool economise = false;
};

// Correction option bits and work buffer kinds.
enum : uint32_t {
    kOptHwPreOffset = 0x1,
    kOptHwPostOffset = 0x2,
    kOptHwGain = 0x4,
    kOptHwDefect = 0x10,
    kOptSwPreOffset = 0x10000,
    kOptSwPostOffset = 0x20000,
    kOptSwGain = 0x40000,
    kOptSwDefect = 0x100000,
    kOptSwGridRemoval = 0x1000000,
};
enum WorkBufferKind : int { kWorkImage = 0, kLightCopy = 1, kDarkFrame = 2, kOdmlScratch = 4 };

class CCalibration : public fpd::ICalibration {
public:
    enum State { kNotInitialised = 0, kReady = 1, kCollecting = 2, kGenerated = 3 };

    CCalibration();
    CCalibration(const CCalibration &) = delete;
    CCalibration &operator=(const CCalibration &) = delete;
    ~CCalibration() override;

    int Init(fpd::ICalibrationEventSink *sink, int width, int height, int fullWidth, int fullHeight,
             const char16_t *workDir, const char16_t *subset, int logLevel) override;
    int SetLogLevel(int level) override;
    int SetSize(int fullWidth, int fullHeight, int x, int y, int width, int height) override;
    int SwitchSubset(const char16_t *subset) override;
    int PrepareCorrection(uint32_t option, uint32_t modeFlags, bool verbose) override;
    int PushImage(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info) override;
    int PreparePreOffsetGeneration() override;
    int GeneratePreOffsetTemplate() override;
    using fpd::ICalibration::GetPreOffsetTemplatePath;
    int GetPreOffsetTemplatePath(char16_t *buffer) override;
    int GetPreOffsetTemplatePath(char16_t *buffer, uint8_t tft) override;
    int PrepareGainGeneration() override;
    int SelectLatelyFrameForGain(int dosePoint, int frameIndex) override;
    int ClearDosePoint(int dosePoint) override;
    int GenerateGainTemplate() override;
    using fpd::ICalibration::GetGainTemplatePath;
    int GetGainTemplatePath(char16_t *buffer) override;
    int GetGainTemplatePath(char16_t *buffer, uint8_t tft) override;
    int PrepareDefectGeneration() override;
    int LoadTemporaryDefectData(int index, uint16_t *pixels, int length, fpd::FrameInfo *info) override;
    int SelectLatelyFrameForDefect(int index) override;
    int GenerateDefectTemplate() override;
    using fpd::ICalibration::GetDefectTemplatePath;
    int GetDefectTemplatePath(char16_t *buffer) override;
    int GetDefectTemplatePath(char16_t *buffer, uint8_t tft) override;
    int GetDefectTemporaryFilePath(char16_t *buffer) override;
    int MergeDefectTemplates(char16_t *targetPath, int *mergeResult) override;
    int PrepareLagGeneration() override;
    int SelectLastFrameForLag(int frameIndex) override;
    int GenerateLagTemplate() override;
    int GetMostGainTemplatePath(char16_t *buffer) override;
    int PrepareGridGeneration() override;
    int GenerateGridTemplate() override;
    int GetGridTemplatePath(char16_t *buffer) override;
    void AbortGeneration() override;
    void Reserved() override;
    int ApplyDefectCalibration(uint16_t *pixels, int value) override;
    int ClearAccumulation(int kind, int reserved, int mask) override;
    void Abort() override;
    void ResetImageArrivalMap() override;
    // The generic generation road: the portable engine keeps the frames and computes.
    int PrepareGeneration(const fpd::GenerationParams *params) override;
    int SelectLastImage(int a, int b) override;
    int UnselectImageGroup(int group, bool light, bool dark) override;
    int LoadExistImageFile(uint16_t *pixels, int length, int index, fpd::FrameInfo *info) override;
    int GenerateTemplate(int kind) override;
    int GetTemplateNameOrPath(fpd::TemplateSpec *spec, int extra) override;
    int GetTemplatePath(fpd::TemplateSpec *spec, fpd::FpdParams *fpd, fpd::TemplateSize *size) override;
    // result: a buffer of kNarrowPathBytes bytes.
    int GetTemporaryDataPath(char *result, int type, bool factory) override;
    int ProcessImage(uint16_t *pixels, int length, fpd::FrameInfo *info, bool handOver, bool keepInput) override;
    static constexpr std::size_t kNarrowPathBytes = 260;
    // An engine result as an interface code.
    static int EngineCode(int32_t engineCode);

    // The module's millisecond tick (32 bits, wraps); replaceable for tests, null restores it.
    using TickSource = uint32_t (*)();
    static void SetTickSource(TickSource source);
    static uint32_t Tick();
    // Bytes available to the caller on the file system of a folder; false when unknown.
    using FreeSpaceSource = std::function<bool(const std::string &folder, uint64_t &bytes)>;
    void SetFreeSpaceSource(FreeSpaceSource source) { freeSpace_ = std::move(source); }
    int GenerationKind() const { return generationKind_; }
    // A generation of the kind is collecting its frames or has made its template.
    bool Generating(int kind) const {
        return (state_ == kCollecting || state_ == kGenerated) && generationKind_ == kind;
    }
    const GenerationParams *GenericParams() const { return generationRecord_.get(); }
    const std::string &GenericTemplateName() const { return templateName_; }
    bool HasGainApplier() const { return gainApplier_ != nullptr; }
    bool HasDefectApplier() const { return defectApplier_ != nullptr; }

    // Read access for the module's callers and tests.
    int StateValue() const { return state_; }
    bool RegionIsPartial() const { return regionPartial_; }
    const std::u16string &SubsetFolder() const { return subsetFolder_; }
    int OffsetType() const { return offsetType_; }
    int TftCount() const { return tftCount_; }
    const ActiveParams &Active() const { return active_; }
    const FpdParams *EngineFpdParams() const { return fpdParams_.get(); }
    const SizeParams *EngineSizeParams() const { return sizeParams_.get(); }
    const fpd::portable::PortableCalibration *Engine() const { return engine_.get(); }

protected:
    virtual int DoPrepareCorrection(uint32_t option, uint32_t modeFlags = 0, bool verbose = false);
    virtual void RefreshModeFlags();
    void CopyModeFlagsToSettings();
    virtual int PrepareImageCalibration(const fpd::portable::ApplyingRequest &request);
    virtual void ReleasePortableEngine();
    virtual int CreatePortableEngine();
    virtual int FillEngineParams();
    virtual void SelectActiveParams();
    virtual int TftNumberOfIndex(int index) const;
    virtual bool SelectTft(int index);
    virtual bool SelectTftByBit(int bit);
    virtual int CurrentTft() const { return currentTft_; }
    virtual int ImageFlowKind(int flag);
    virtual void CopyToWorkBuffer(const uint16_t *source, std::size_t pixelCount, int kind, int tft);
    virtual uint16_t *WorkBuffer(int kind, int tft);
    virtual void ComputeImageAverages(uint16_t *averageOut, uint16_t *centreOut, const uint16_t *image);
    virtual void AddTimeStatistic(int index, uint32_t ms);
    virtual void ResetTimeStatistic(int index);
    virtual void ResetTimeStatisticsExcept(int index);
    virtual void PushGhostDarkFrame(const uint16_t *pixels, const fpd::FrameInfo &copy);
    virtual void PushPairedFrame(const uint16_t *pixels, int byteCount, fpd::FrameInfo &copy);
    virtual void PushStandardFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                                   fpd::FrameInfo &copy);
    virtual int FinishCorrection(bool ok, uint16_t *image, fpd::FrameInfo &copy, int32_t extra);
    virtual void ApplyLowClipping(uint16_t *image);
    virtual bool UseOffsetWithGain();
    virtual int ApplyOffsetStage(uint16_t *image, const uint16_t *darkFrame, bool withGain);
    virtual int ApplyGainStage(uint16_t *image);
    virtual int ApplyDefectStage(uint16_t *image, bool gridPre, bool swDefectOff, bool extraLinePass);
    virtual int ApplySpliceGainStage(uint16_t *image);
    virtual int ApplySpliceDefectStage(uint16_t *image);
    // purpose: 0 correction, offset and dark frames; 2 gain and 3 defect generation frames.
    virtual void ApplyOdmlStage(uint16_t *image, bool clip, int purpose);
    // The finishing stages done by the correction library; each logs its own failure.
    virtual void ApplyFlatImageStage(uint16_t *image);
    virtual void ApplyRegistrationStage(uint16_t *image);
    virtual void ApplyFusionStage(uint16_t *image);
    // In the folder "stepimg" of the subset folder, when this frame may have step images.
    virtual void SaveStepImage(const uint16_t *pixels, const char *stage, int imageType);
    virtual bool IsGosMode();
    virtual bool IsProduct128();
    virtual bool IsPairedFrameProduct();
    virtual bool IsProduct45();
    virtual bool IsFlatImageCalibrationEnabled();
    // Splice columns of the products with chip seams: {0, count, 0, positions...}.
    virtual void GetSpliceColumns(std::vector<int32_t> &out);
    // The clipping step's level for a frame: -1 none asked, 0 no clipping.
    int ClippingLevelOf(const fpd::FrameInfo &copy) const;
    // The clipping that ends an ordinary correction (with its step image); the stage's code.
    int ApplyFinalClipping(uint16_t *image, const fpd::FrameInfo &copy);
    // The defect stage and what follows it in the ordinary correction of a frame (from the
    // grid-line filter on with fromGrid); false when a stage failed (the flow then ends).
    bool ApplyDefectAndLaterStages(uint16_t *image, fpd::FrameInfo &copy, bool paired, bool fromGrid = false);
    bool ApplyGridAndLaterStages(uint16_t *image, fpd::FrameInfo &copy, bool hasDefect);
    virtual int ApplyVandrelGhostStage(uint16_t *image);
    // The time since the previous light frame, from this frame's capture time.
    void UpdateGhostInterval(const fpd::FrameInfo &copy);
    // Whether the ghost stage runs for this frame of the standard (not paired) flow.
    bool GhostStageWanted(const fpd::FrameInfo &copy);
    // True in hasExposureOut when the brightest cell of a grid reaches the threshold; 20 for
    // a null image.
    virtual int JudgeExposure(const uint16_t *pixels, bool *hasExposureOut);
    // Product 58 sequences: the frames after an exposure counted by their verdicts, and the
    // frame that becomes the ghost frame of the frames that follow.
    void JudgeSequenceExposure(const uint16_t *pixels);
    void KeepSequenceGhostFrame(const uint16_t *image, const fpd::FrameInfo &copy);
    // Tuning data of the ghost correction in the folder "testghost" of the subset folder.
    void WriteGhostTestFile(const char *kind, const void *pixels, std::size_t bytes, uint32_t n);
    void WriteGhostTestLight(const void *pixels, int byteCount, const uint16_t *pairedDark);
    // The lag correction of a frame of a sequence; false when it failed (the lag is then off).
    virtual bool ApplyLagStage(uint16_t *image, const fpd::FrameInfo &copy);
    bool LagStageWanted(const uint16_t *image);
    static bool IsDynamicGhostProduct(int product);
    static bool IsLagProduct(int product);
    virtual int ApplyClippingStage(uint16_t *image, int level);
    virtual void ApplySaturationClipping(uint16_t *image, const uint16_t *source, int imageType, bool offsetApplied,
                                         bool forceMethod1);
    uint16_t PixelMaximum() const { return depth16_ ? 65535 : 16383; }
    CCalibrationMethods *CurrentMethods() const;
    void DeleteMethods();
    bool TimeStatisticEnabled(int index) const;
    virtual int GetIntAttr(int id, int defaultValue);
    virtual std::string GetStrAttr(int id);
    virtual bool SetIntAttr(int id, int value);
    virtual int LoadSettings(bool readClipping);
    // Before every settings read: the mode flags from the host; 5 outside states 0 and 1.
    virtual int RefreshDetectorParams();
    virtual void UpdateGeometry();
    virtual bool RecordLastImageTime();
    virtual void ResetFrameCounters();
    // Frames the gain template needs (points x frames per point) and the defect selections
    // (the lower doses once, the highest dose repeated; doubled on alternating-selection
    // products, whose light and dark frames are selected one by one). Counted in 64 bits: the
    // settings allow each factor up to INT_MAX; a flow whose total passes kMaxFrameTotal (the
    // host's 32-bit frame counters) is refused.
    virtual int64_t GainFramesRequired();
    virtual int64_t DefectSelectionCount();
    static constexpr int64_t kMaxFrameTotal = 0x7fffffff;
    // A frame total as a host counter: held at kMaxFrameTotal, never wrapped.
    static int FrameCounter(int64_t total);
    // kOk when a flow's frame total fits the store, else 38 with the preparation's failure line
    // for the template kind named ("gain", "defect").
    int CheckFrameTotal(int64_t frames, const char16_t *kind);
    // Frames the pre-offset template needs: the normal or the dynamic-mode setting.
    virtual int PreOffsetFramesRequired();
    virtual bool IsWithinMinIdleTime();
    // Free MiB on the subset folder's file system; 0 when the query fails.
    uint64_t FreeSpaceMiB();
    virtual void CreatePreOffsetAccumulator();
    virtual int AppendPreOffsetFrame(const uint16_t *pixels);
    virtual int SavePreOffsetTemplates(const uint16_t *averages, std::size_t pixelsPerTft, const std::string *path);
    virtual int SavePreOffsetTemplateOfTft(const uint16_t *pixels, std::size_t count, const std::string *path,
                                           int index);
    virtual void PushPreOffsetFrame(const uint16_t *pixels, std::size_t count);
    // The host's path of the template of a TFT number: kind 1 pre-offset, 2 gain, 4 defect.
    int TemplatePathForHost(char16_t *buffer, int tftNumber, int kind);
    // The kept-frame store of the gain flow (points x frames) and the gain template built from
    // it; the dynamic calibration keeps its own in dynamic exposure mode.
    virtual int PrepareGainDoseMap();
    virtual int BuildGainTemplate(bool firstPointOnly);
    virtual int UpdateGainFrameCounter();
    // The gain value of a point's average image (sum over summed frames) by the configured rule.
    uint16_t GainValueOf(std::vector<uint16_t> &average, std::vector<uint32_t> &sum, int summed,
                         CCalibrationMethods *methods);
    // A gain file with the header of this detector for images (table entries) and a block of
    // blockImages images; and its save at the gain template path of a TFT index.
    int NewGainTemplateFile(fpd::CGainTemplateFile &file, int images, int blockImages, uint16_t target);
    int SaveGainTemplateOfTft(fpd::CGainTemplateFile &file, int tftIndex);
    // Every pixel above the target level and above the previous image's pixel (when given).
    static void RaiseGainImage(std::vector<uint16_t> &image, const std::vector<uint16_t> &previous, uint16_t target);
    // The defect flow.
    virtual int CreateDefectSelection();
    virtual int UpdateDefectFrameCounter();
    // Frame file number (1-based) of the defect frames: whole-image light and dark buffers
    // (either may be null), written for TFT index tft or every TFT (-1).
    virtual int SaveDefectFrames(int number, const uint16_t *light, const uint16_t *dark, int tft);
    virtual int FindAndSaveDefectTemplates();
    virtual int SaveGainTemplateFromDefectFrames(int tftIndex);
    // Fills the finder's run record (map block of mapBytes) from the settings and the host.
    virtual int PrepareDefectFinderParameters(uint8_t *mapBlock, std::size_t mapBytes, GridPartitionSetup &setup);
    // 3002 when more than Cfg_MaxCountOfTooHigh pixels of the effective area lie above the
    // finder's first hard-cut maximum.
    virtual int CheckTooHighPixels(const uint16_t *image);
    // The defect template's path for a TFT number and defect type, from the portable engine.
    int DefectTemplateTarget(int tftNumber, int defectType, std::string &out);
    // The folder of the defect frame files (ends with a separator).
    int DefectFramesFolder(std::string &out);
    void ReleaseFinderBuffers();
    // What a pushed frame of the gain or defect flow gets after its offset (ownDark: the dark
    // frame in work buffer 2 is this frame's own, of its number).
    void FinishGenerationFrame(uint16_t *image, fpd::FrameInfo &copy, bool ownDark);
    // Post-offset: the light frame that waits for its dark frame goes back failed and the
    // pairing starts again.
    void GiveUpWaitingLight();
    // The frame a generation flow hands back to the host is kept as it went, each TFT part as it
    // came: its light frame (light: offset-corrected in the gain flow, raw in the combined pass,
    // the corrected image in the grid and registration flows) and the dark frame of work buffer 2
    // (ownDark: of the light frame's own number). The selections and generations take that
    // frame, whatever frames arrived since.
    void KeepHandedFrame(const uint16_t *light, bool ownDark);
    // A TFT part (kLightCopy or kDarkFrame) of the frame handed back last; null when none was
    // handed back since the flow began. Under handedLock_.
    uint16_t *HandedPart(int kind, int tft);
    // All TFT parts of the frame handed back last (kLightCopy or kDarkFrame), as a copy a
    // selection may filter; empty when none was. Under handedLock_.
    std::vector<uint16_t> HandedCopy(int kind);
    void ForgetHandedFrame();
    virtual void ReleaseGenerationResources();
    virtual void ReleasePreOffsetAccumulator();
    virtual void ReleaseGainFrames();
    virtual void ReleaseDefectSelections();
    virtual void ReleaseReserved();
    virtual void FreeWorkBuffers();
    // Light frames of a dynamic sequence: previews and post-dark corrected images.
    virtual void PushDynamicFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                                  fpd::FrameInfo &copy);
    // The registration template of every TFT against the reference TFT.
    int GenerateRegistrationTemplates();
    // The engine's appliers that correct the frames of a gain or defect flow (none while the
    // correction holds a gain template of its own), and their stages on a pushed frame.
    virtual void CreateTemplateAppliers();
    virtual void ReleaseGainApplier();
    virtual void ReleaseDefectApplier();
    virtual int ApplyPortableStages(uint16_t *image, fpd::FrameInfo &info, int tftIndex);

    // Runs body, turning an escaping exception into a logged code (38 for allocation).
    template <class F> int Guard(const char16_t *what, F &&body);
    std::string WorkDirNarrow() const;

    // The host calls the object from several threads (an abort or a new preparation while its
    // image thread pushes): every interface operation runs whole under this lock, so none sees
    // another half done. Recursive: operations call each other, and a sink callback made under it
    // may call back. Taken before handedLock_.
    std::recursive_mutex objectLock_;
    int state_ = kNotInitialised;
    fpd::ICalibrationEventSink *sink_ = nullptr;
    std::vector<CCalibrationMethods *> methods_;
    bool regionPartial_ = false;
    int regionX_ = 0, regionY_ = 0;
    int fullWidth_ = 0, fullHeight_ = 0;
    std::map<int, std::vector<uint16_t>> workBuffers_;
    int width_ = 0, height_ = 0;
    std::u16string workDir_, subsetName_, subsetFolder_, recIniPath_;
    CalibSettings settings_;
    int generationKind_ = 0;
    std::unique_ptr<CalibrationLog> log_;
    bool depth16_ = false;
    uint32_t lastImageTick_ = 0;
    // The pre-offset accumulator: frames added and the sums, TFT after TFT.
    bool preOffsetActive_ = false;
    uint16_t preOffsetCount_ = 0;
    std::vector<int32_t> preOffsetSums_;
    int preOffsetFrames_ = 0;
    // Set by the dynamic calibration in dynamic mode: the gain flow also makes the defect
    // template and the defect flow refuses to start.
    bool dynamicCombinedPass_ = false;
    // The final clipping also follows the hardware gain bit (the dynamic object sets it).
    bool clipOnHardwareGain_ = false;
    std::unique_ptr<fpd::portable::ParamSettingBySdkIniParser> applierParams_;
    std::unique_ptr<fpd::portable::InnerCacheParams> applierCache_;
    std::unique_ptr<fpd::portable::TemplateApplying> gainApplier_, defectApplier_;
    // Defect flow: one byte per selection (1 kept); the finder's run record and buffers.
    std::vector<uint8_t> defectSelections_;
    DefectFinderRun finderRun_;
    std::vector<uint8_t> finderMaps_;
    std::vector<uint16_t> gainByDefect_;
    std::unique_ptr<GateDividerExclusion> gateDividers_;
    // Gain flow outside dynamic exposure mode: per point and frame the kept light frame (and
    // the paired dark frame), all TFTs.
    struct GainDoseFrame {
        bool kept = false;
        std::vector<uint16_t> light, dark;
    };
    std::vector<std::vector<GainDoseFrame>> gainDoseMap_;
    FreeSpaceSource freeSpace_;
    std::thread worker_;
    AutoResetEvent events_[3];
    PerfTimer pushTimer_;
    int tftMask_ = 0, tftCount_ = 1, methodsMask_ = 0;
    int productFullWidth_ = 0, productFullHeight_ = 0;
    std::unique_ptr<C3rdPartyCorrectionLibProxy> proxy_;
    uint32_t lastLightTick_ = 0;
    int judgeFrameCounter_ = 0;
    bool hasExposure_ = false;
    uint32_t preparedOption_ = 0;
    int offsetType_ = 0;
    int currentTft_ = 0;
    int lastTftNumber_ = 0;
    bool gridPreProcess_ = false, gridRemovalActive_ = false;
    ModeFlags modeFlags_;
    std::size_t workPixels_ = 0;
    Margins dummyRect_;
    KeyArea centreArea_, gainArea_;
    TimeStatistic statistics_[6];
    PerfTimer finishTimer_;
    int32_t exposureReference_ = 0;
    int32_t defectLine_ = -1, defectStatus_ = -1;
    // Post-offset flow: light frames of one exposure counted by their caller's record; the
    // record of the light frame that waits for its dark frame (the dark of its number).
    bool waitingForDark_ = false;
    fpd::FrameInfo waitingLight_{};
    bool pairedDarkReady_ = false;  // a dark frame arrived since the last preparation
    std::map<const void *, int> arrivalCounts_;
    // The frame handed back last in a gain or defect flow (KeepHandedFrame), all TFT parts. The
    // lock orders the push that keeps it against the selection that reads it.
    std::mutex handedLock_;
    std::vector<uint16_t> handedLight_, handedDark_;
    bool handed_ = false;
    bool handedOwnDark_ = false;  // the kept dark frame is the kept light frame's own
    int dynamicDarkParts_ = 0;    // post-dark TFT parts taken for the light frame that waits
    // The portable engine and the two records it reads.
    std::unique_ptr<fpd::portable::PortableCalibration> engine_;
    std::unique_ptr<GenerationParams> generationRecord_;
    std::unique_ptr<FpdParams> fpdParams_;
    std::unique_ptr<SizeParams> sizeParams_;
    std::unique_ptr<fpd::portable::ParamSettingBySdkIniParser> paramSource_;
    // The generic road: the prepared template's name and whether the counters are kept.
    std::string templateName_;
    bool maintainCounters_ = false;
    ActiveParams active_;
    // Init read the settings just before its subset switch.
    bool settingsJustRead_ = false;
    // The lanes every stage of the object runs its kernels on, so that together they keep to
    // the processors.
    LanePool lanes_;
    // The object's own filters.
    GridLineFilter gridFilter_;
    OdmlFilter odmlFilter_;
    std::vector<uint16_t> fusionImage_;
    bool stepImagesAllowed_ = false;
    // Seconds since the previous light frame (frames for product 58); no ghost correction
    // before one is known.
    double ghostInterval_ = 1e300;
    bool ghostTestAllowed_ = false;
    uint32_t ghostTestCounter_ = 0;
    // Filled by the dynamic calibration from its coefficient file: its ghost switches, the
    // ghost time of the current dynamic frame, and the lag parameters when it has them.
    bool dynamicGhostSwitches_ = false;
    int32_t dynamicGhostTime_ = 0;
    bool lagDataPresent_ = false;
    LagParams lagParams_;
    // The lag stage's four blocks (s1, s2, tail, near sum) and its history, when the dynamic
    // lag is on.
    std::vector<double> lagBlocks_[4];
    std::vector<std::vector<double>> lagHistory_;
    std::vector<double *> lagHistoryRows_;
};

}  // namespace morvane
