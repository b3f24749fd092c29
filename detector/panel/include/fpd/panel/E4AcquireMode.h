#pragma once
// What the detector does with a finished frame depends on what it acquires for: an ordinary
// exposure, a sequence, or the frames of an offset, gain, defect or grid template. The
// detector holds exactly one mode; the image channel hands each full frame to it and the
// corrected image comes back to its after-image step.
#include <atomic>
#include <cstdint>

#include "fpd/Calibration.h"
#include "fpd/e4/ImageComposer.h"

namespace fpd {

class CDetectorE4;

enum AcquireModeId : int {
    kModeNormal = 1,
    kModeFreeSync = 2,
    kModeSequence = 3,
    kModeOffsetFile = 4,
    kModeGainFile = 5,
    kModeDefectFile = 6,
    kModeDynamicOffset = 10,
    kModeDynamicGain = 11,
    kModeDynamicDefect = 12,
    kModeGridFile = 14,
};

class AcquireImgMode {
public:
    explicit AcquireImgMode(CDetectorE4 *detector) : d_(detector) {}
    virtual ~AcquireImgMode() = default;
    AcquireImgMode(const AcquireImgMode &) = delete;
    AcquireImgMode &operator=(const AcquireImgMode &) = delete;

    virtual void Enter() {}
    virtual void Exit() {}
    // A full frame: number, pixels, byte count, prefix, image id and header information.
    virtual void OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t reserved, uint16_t prefix,
                         uint32_t imageId, const e4::ImageHeaderInfo &info);
    // After the corrected image was handed on (the calibration object's thread).
    virtual void AfterImage();
    virtual int GetModeId() const = 0;

    uint32_t RecordedOption() const { return recorded_; }
    int Skip() const { return skip_; }
    int Taken() const { return taken_; }

protected:
    // Builds the descriptor and pushes the frame to the calibration object.
    void push(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint16_t prefix, uint32_t imageId,
              uint16_t headerWord, uint8_t tag);
    void pushWithHeader(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint16_t prefix, uint32_t imageId,
                        const e4::ImageHeaderInfo &info) {
        push(frameNo, pixels, bytes, prefix, imageId, info.headerWord, info.tag);
    }
    // Keeps the current correction option.
    void record();
    // Clears the counts and applies the kept correction option again.
    void restore();
    void applyOption(uint32_t option);

    CDetectorE4 *d_;
    std::atomic<uint32_t> recorded_{0};
    std::atomic<int> wanted_{0}, taken_{0}, skip_{0};
};

class NormalAcquire final : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    void OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t reserved, uint16_t prefix,
                 uint32_t imageId, const e4::ImageHeaderInfo &info) override;
    int GetModeId() const override { return kModeNormal; }
};

class FreeSyncAcquire final : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    int GetModeId() const override { return kModeFreeSync; }
};

class SequenceAcquire final : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    void OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t reserved, uint16_t prefix,
                 uint32_t imageId, const e4::ImageHeaderInfo &info) override;
    void AfterImage() override;
    int GetModeId() const override { return kModeSequence; }
};

// The single-exposure template modes: each records the correction option on entry and
// applies it again on exit.
class TemplateMode : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    void Exit() override { restore(); }
};

class CreateOffsetFile final : public TemplateMode {
public:
    using TemplateMode::TemplateMode;
    void Enter() override;
    void OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t reserved, uint16_t prefix,
                 uint32_t imageId, const e4::ImageHeaderInfo &info) override;
    int GetModeId() const override { return kModeOffsetFile; }
    // The flow message the last frame posted (58 or 59) until its handler has run; 0 when none.
    int TakeFlowMessage() { return flowMessage_.exchange(0); }

private:
    void postFlow(int message);

    std::atomic<int> flowMessage_{0};
};

class CreateGainFile final : public TemplateMode {
public:
    using TemplateMode::TemplateMode;
    void Enter() override;
    int GetModeId() const override { return kModeGainFile; }
};

class CreateDefectFile final : public TemplateMode {
public:
    using TemplateMode::TemplateMode;
    void Enter() override;
    int GetModeId() const override { return kModeDefectFile; }
};

class CreateGridFile final : public TemplateMode {
public:
    using TemplateMode::TemplateMode;
    void Enter() override;
    void OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t reserved, uint16_t prefix,
                 uint32_t imageId, const e4::ImageHeaderInfo &info) override;
    int GetModeId() const override { return kModeGridFile; }
};

// The base of the modes that take template frames from a sequence: frames are collected in
// groups, one per dose point, that the host selects while the sequence runs.
class CreateDynamicCaliFile : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    // Starts collecting frames for the dose point; 0 or an error.
    virtual int BeginGroup(int32_t point, int32_t frames);
    virtual void EndGroup() { collecting_ = false; }
    // Records the correction option and asks for the one the template is made under.
    virtual void EnterCorrection(uint32_t option);
    // Hands the recorded option back.
    virtual void RestoreCorrection();
    virtual bool IsDarkPhase() const { return false; }
    // The host started a sequence of the flow.
    virtual void SequenceStarted() {}

    bool Collecting() const { return collecting_; }
    int Wanted() const { return wanted_; }
    // Frames reach the dynamic modes with their pixels alone.
    void OnFrame(uint32_t, const uint16_t *pixels, uint32_t bytes, uint32_t, uint16_t, uint32_t,
                 const e4::ImageHeaderInfo &) final {
        onFrame(pixels, bytes);
    }

protected:
    virtual void onFrame(const uint16_t *pixels, uint32_t bytes) = 0;
    // Pushes the frame with the detector's own descriptor record; false when the calibration
    // object refused it.
    bool pushOwn(const uint16_t *pixels, uint32_t bytes);
    // A pending end of the task is carried out with the next frame; false when the frame is
    // under the skip count and dropped.
    bool takeFrame();

    std::atomic<bool> collecting_{false}, endTask_{false};
    std::atomic<int32_t> point_{0};
};

class CreateDynamicOffsetFile final : public CreateDynamicCaliFile {
public:
    using CreateDynamicCaliFile::CreateDynamicCaliFile;
    void Enter() override;
    void Exit() override;
    void AfterImage() override {}
    int GetModeId() const override { return kModeDynamicOffset; }

private:
    void onFrame(const uint16_t *pixels, uint32_t bytes) override;
};

class CreateDynamicGainFile final : public CreateDynamicCaliFile {
public:
    using CreateDynamicCaliFile::CreateDynamicCaliFile;
    void Enter() override;
    void Exit() override;
    void AfterImage() override;
    int GetModeId() const override { return kModeDynamicGain; }
    bool IsDarkPhase() const override { return true; }

private:
    void onFrame(const uint16_t *pixels, uint32_t bytes) override;
};

// Light and dark frames per dose point; the skip counts and the frames of the highest dose come
// from the section "defect" of calib.ini in the work folder, read at construction.
class CreateDynamicDefectFile final : public CreateDynamicCaliFile {
public:
    explicit CreateDynamicDefectFile(CDetectorE4 *detector);
    void Enter() override;
    void Exit() override;
    void AfterImage() override;
    int GetModeId() const override { return kModeDynamicDefect; }
    int BeginGroup(int32_t point, int32_t frames) override;
    void EndGroup() override;
    bool IsDarkPhase() const override { return darkPhase_; }
    void SequenceStarted() override;

    int LightSkip() const { return lightSkip_; }
    int DarkSkip() const { return darkSkip_; }
    const int32_t (&DoseTable() const)[4] { return doses_; }
    int32_t FirstPosition() const { return first_; }
    int Lights() const { return lights_; }
    int Darks() const { return darks_; }

private:
    void onFrame(const uint16_t *pixels, uint32_t bytes) override;
    // Selects the frame at pos for the defect template and logs the outcome.
    bool select(bool light, int taken, int32_t pos);

    int lightSkip_ = 2, darkSkip_ = 5;
    int32_t doses_[4] = {2, 2, 2, 10};
    std::atomic<int32_t> first_{0}, frames_{0};
    std::atomic<int> lights_{0}, darks_{0};
    std::atomic<bool> darkPhase_{true};
    // The darks come from the sequence the host starts after the lights: frames of the light
    // sequence still on their way (arriving before it, or pushed before it and handed back by
    // the calibration object later) are no darks. Frames pushed and handed back are counted.
    std::atomic<bool> awaitDarkSequence_{false};
    std::atomic<uint64_t> pushed_{0}, handedBack_{0}, lightUntil_{0};
};

// The offset bit of a correction option alone: 0x1, else 0x2, else 0x10000, else 0x20000.
uint32_t GainTemplateOption(uint32_t recorded);
// The option a grid template is made under, by the recorded offset bits.
uint32_t GridTemplateOption(uint32_t recorded, bool prepCapture);

}  // namespace fpd
