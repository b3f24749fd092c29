#pragma once
// The one interface between the panel driver and the calibration module: the calibration
// object (ICalibration, made by the module's CreateFpdCalibrationObj), the driver's
// callback interface (ICalibrationEventSink) and the frame descriptor that travels with
// every pushed frame. The order of the virtual operations is part of the binary contract
// between the two libraries.
#include <cstddef>
#include <cstdint>

#include "fpd/Records.h"

namespace fpd {

// The descriptor of one frame: 128 bytes, little-endian, byte-packed (the image id sits
// unaligned at 55). The calibration object copies it, fills averages and correction flags,
// and hands it back with the corrected frame.
#pragma pack(push, 1)
struct FrameInfo {
    uint32_t frameNumber;         // 0
    int32_t imageType;            // 4: 0xAB21 dark before, 0xAB22 light, 0xAB23 dark after, ...
    int32_t hostReference;        // 8: amassing time; handed back with a dark-image request
    uint16_t exposureLine;        // 12: 0xFFFF when not given
    uint16_t reserved14;          // 14
    uint32_t captureTime;         // 16
    uint16_t averageValue;        // 20: written by the calibration object
    uint16_t centreAverage;       // 22: written by the calibration object
    uint32_t actualCorrection;    // 24: correction flags applied (calibration object)
    uint8_t exposureStatus;       // 28: 0xFF none
    uint8_t stopSequence;         // 29
    uint8_t reserved30[2];        // 30
    int32_t sequenceFrameIndex;   // 32
    int32_t dynamicGhostTime;     // 36
    uint32_t ghostDecayTime;      // 40
    uint8_t ghostTimeFlag;        // 44
    uint8_t reserved45[10];       // 45
    uint32_t imageId;             // 55 (unaligned)
    uint8_t tftBit;               // 59
    uint8_t reserved60[68];       // 60
};
#pragma pack(pop)
static_assert(sizeof(FrameInfo) == 128, "FrameInfo is 128 bytes");
static_assert(offsetof(FrameInfo, captureTime) == 16 && offsetof(FrameInfo, averageValue) == 20 &&
                  offsetof(FrameInfo, centreAverage) == 22 && offsetof(FrameInfo, actualCorrection) == 24 &&
                  offsetof(FrameInfo, exposureStatus) == 28 && offsetof(FrameInfo, sequenceFrameIndex) == 32 &&
                  offsetof(FrameInfo, ghostTimeFlag) == 44 && offsetof(FrameInfo, imageId) == 55 &&
                  offsetof(FrameInfo, tftBit) == 59,
              "FrameInfo field offsets");

enum FrameImageType : int32_t {
    kFrameGhostDark = 0xAB1F,
    kFrameDarkBefore = 0xAB21,
    kFrameLight = 0xAB22,
    kFrameDarkAfter = 0xAB23,
    kFramePreview = 0xAB11,
    kFramePreExposure = 0xAB33,
    kFrameUploaded = 0xCD,  // an offline image the panel uploaded
};

// The driver's callbacks for the calibration object; called on the calibration object's
// threads. No virtual destructor: the calibration object never owns it.
class ICalibrationEventSink {
public:
    // A corrected frame (ok false: nothing to take); the pixels are valid during the call.
    virtual int CorrectFinished(uint8_t ok, const uint16_t *pixels, int length, const FrameInfo *info,
                                int32_t reserved) = 0;
    virtual void ReservedEvent(int32_t value) = 0;
    virtual bool GetAttr(int attrId, AttrValue *value) = 0;
    virtual bool ReservedQuery(int32_t value) = 0;
    virtual bool RequestDarkImage(int32_t hostReference, int32_t kind) = 0;
    virtual bool SetAttr(int attrId, const AttrValue *value) = 0;

protected:
    ~ICalibrationEventSink() = default;
};

// Records of the generic generation operations; defined by the calibration module.
struct GenerationParams;
struct TemplateSpec;
struct FpdParams;
struct TemplateSize;

// The calibration object. Every operation returns an SDK result code (0 success) except
// AbortGeneration, Reserved, Abort and ResetImageArrivalMap. Text arguments are wide; path
// getters write into caller buffers of 512 wide characters.
class ICalibration {
public:
    virtual int Init(ICalibrationEventSink *sink, int width, int height, int fullWidth, int fullHeight,
                     const char16_t *workDir, const char16_t *subset, int logLevel) = 0;
    virtual int SetLogLevel(int level) = 0;
    virtual int SetSize(int fullWidth, int fullHeight, int x, int y, int width, int height) = 0;
    virtual int SwitchSubset(const char16_t *subset) = 0;
    virtual int PrepareCorrection(uint32_t option, uint32_t modeFlags, bool verbose) = 0;
    virtual int PushImage(const uint16_t *pixels, int byteCount, const FrameInfo *info) = 0;
    virtual int PreparePreOffsetGeneration() = 0;
    virtual int GeneratePreOffsetTemplate() = 0;
    virtual int GetPreOffsetTemplatePath(char16_t *buffer, uint8_t) { return GetPreOffsetTemplatePath(buffer); }
    virtual int GetPreOffsetTemplatePath(char16_t *buffer) = 0;
    virtual int PrepareGainGeneration() = 0;
    virtual int SelectLatelyFrameForGain(int dosePoint, int frameIndex) = 0;
    virtual int ClearDosePoint(int dosePoint) = 0;
    virtual int GenerateGainTemplate() = 0;
    virtual int GetGainTemplatePath(char16_t *buffer, uint8_t) { return GetGainTemplatePath(buffer); }
    virtual int GetGainTemplatePath(char16_t *buffer) = 0;
    virtual int PrepareDefectGeneration() = 0;
    virtual int LoadTemporaryDefectData(int index, uint16_t *pixels, int length, FrameInfo *info) = 0;
    virtual int SelectLatelyFrameForDefect(int index) = 0;
    virtual int GenerateDefectTemplate() = 0;
    virtual int GetDefectTemplatePath(char16_t *buffer, uint8_t) { return GetDefectTemplatePath(buffer); }
    virtual int GetDefectTemplatePath(char16_t *buffer) = 0;
    virtual int GetDefectTemporaryFilePath(char16_t *buffer) = 0;
    virtual int MergeDefectTemplates(char16_t *targetPath, int *mergeResult) = 0;
    virtual int PrepareLagGeneration() = 0;
    virtual int SelectLastFrameForLag(int frameIndex) = 0;
    virtual int GenerateLagTemplate() = 0;
    virtual int GetMostGainTemplatePath(char16_t *buffer) = 0;
    virtual int PrepareGridGeneration() = 0;
    virtual int GenerateGridTemplate() = 0;
    virtual int GetGridTemplatePath(char16_t *buffer) = 0;
    virtual void AbortGeneration() = 0;
    virtual void Reserved() = 0;
    virtual int ApplyDefectCalibration(uint16_t *pixels, int value) = 0;
    virtual int ClearAccumulation(int kind, int reserved, int mask) = 0;
    virtual void Abort() = 0;
    virtual void ResetImageArrivalMap() = 0;
    // Generic operations for other hosts of the module; unsupported (7) unless overridden.
    virtual int PrepareGeneration(const GenerationParams *) { return 7; }
    virtual int SelectLastImage(int, int) { return 7; }
    virtual int UnselectImageGroup(int, bool, bool) { return 7; }
    virtual int LoadExistImageFile(uint16_t *, int, int, FrameInfo *) { return 7; }
    virtual int GenerateTemplate(int) { return 7; }
    virtual int GetTemplateNameOrPath(TemplateSpec *, int) { return 7; }
    virtual int GetTemplatePath(TemplateSpec *, FpdParams *, TemplateSize *) { return 7; }
    virtual int GetTemporaryDataPath(char *, int, bool) { return 7; }
    virtual int ProcessImage(uint16_t *, int, FrameInfo *, bool, bool) { return 7; }
    virtual int Reserved2(int, int, int, int) { return 7; }
    virtual ~ICalibration() = default;
};

}  // namespace fpd

extern "C" {
typedef fpd::ICalibration *(*CreateFpdCalibrationObjFn)();
typedef void (*DestroyFpdCalibrationObjFn)(fpd::ICalibration *object);
}
