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

class CreateOffsetFile final : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    void Enter() override;
    void Exit() override { restore(); }
    void OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t reserved, uint16_t prefix,
                 uint32_t imageId, const e4::ImageHeaderInfo &info) override;
    int GetModeId() const override { return kModeOffsetFile; }
};

class CreateGainFile final : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    void Enter() override;
    void Exit() override { restore(); }
    int GetModeId() const override { return kModeGainFile; }
};

class CreateDefectFile final : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    void Enter() override;
    void Exit() override { restore(); }
    int GetModeId() const override { return kModeDefectFile; }
};

class CreateGridFile final : public AcquireImgMode {
public:
    using AcquireImgMode::AcquireImgMode;
    void Enter() override;
    void Exit() override { restore(); }
    void OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t reserved, uint16_t prefix,
                 uint32_t imageId, const e4::ImageHeaderInfo &info) override;
    int GetModeId() const override { return kModeGridFile; }
};

// The offset bit of a correction option alone: 0x1, else 0x2, else 0x10000, else 0x20000.
uint32_t GainTemplateOption(uint32_t recorded);
// The option a grid template is made under, by the recorded offset bits.
uint32_t GridTemplateOption(uint32_t recorded, bool prepCapture);

}  // namespace fpd
