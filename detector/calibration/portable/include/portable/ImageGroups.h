#pragma once
// Containers in which the template generators collect frames: running sums per slot, frames
// made of one image per level, groups of frames (with the dark frames that belong to them) and
// groups of running sums, with the averaging that turns a collection into one image per level.
//
// Integer sums are 64 bits wide for every integer pixel type and float sums are doubles, so a
// sum never wraps however many frames are added.
#include <cstdint>
#include <memory>
#include <vector>

#include "portable/Records.h"

namespace fpd::portable {

// Bytes of one sum element for the pixel type; 0 for types without a pixel width.
uint32_t SumElementBytes(uint32_t typeCode);

// Running sums of images in a fixed number of slots, with a count per slot.
class ImageSum {
public:
    ImageSum() = default;
    ImageSum(const ImageSum &) = delete;
    ImageSum &operator=(const ImageSum &) = delete;
    virtual ~ImageSum() { Release(); }
    // Types without a pixel width keep no sums; their counts still advance.
    virtual void Init(const PixelTypeInfo &type, uint64_t pixelCount, uint32_t slotCount, uint32_t requiredCount);
    virtual void Release();
    virtual void AddParts(const class MultiplePartImageBuf &frame);
    virtual void AddContiguous(const void *source);
    virtual void Add(const void *image, uint32_t slot);
    virtual void NoOp() {}
    // Truncating average of the slot; zeros when the slot holds no image.
    virtual void Average(void *output, uint32_t slot) const;
    virtual uint32_t MinCount() const;
    virtual uint32_t RequiredCount() const { return required_; }
    virtual void *SumBuffer() const { return sums_.get(); }
    // strict: every slot holds the required count; else every slot holds at least one image.
    virtual bool IsReady(bool strict) const;

private:
    std::unique_ptr<PixelTypeInfo> type_;
    uint64_t pixelCount_ = 0;
    uint32_t slotCount_ = 0;
    uint32_t required_ = 0;
    std::vector<uint32_t> counts_;
    std::unique_ptr<uint8_t[]> sums_;
};

// One stored frame made of equally sized parts (one image per level slot).
class MultiplePartImageBuf {
public:
    MultiplePartImageBuf() = default;
    MultiplePartImageBuf(const MultiplePartImageBuf &) = delete;
    MultiplePartImageBuf &operator=(const MultiplePartImageBuf &) = delete;
    virtual ~MultiplePartImageBuf() { Release(); }
    // False when the size or count is 0 or an allocation fails (then released). Parts of an
    // unchanged size keep their contents and flags; the complete flag does not change.
    virtual bool Init(uint64_t partBytes, uint32_t partCount, bool zeroFill, bool throwOnFailure);
    virtual void Release();
    virtual void SetPart(const void *source, uint32_t part);
    virtual void SetAll(const void *source);
    virtual void MarkAllFilled();
    virtual void ClearAll();
    virtual uint8_t *PartData(uint32_t part) const { return parts_[part]->Data(); }
    virtual uint32_t PartCount() const { return static_cast<uint32_t>(parts_.size()); }
    virtual bool IsComplete() const { return complete_; }

private:
    std::vector<std::unique_ptr<AutomaticRecyclingData>> parts_;
    bool complete_ = false;
};

// Called for every frame by the processing averages; a non-zero result stops them.
class FrameProcessor {
public:
    virtual ~FrameProcessor() = default;
    virtual int32_t Process(void *current, void *previous, bool first) = 0;
};

// A fixed number of stored frames, optionally with a second list of as many (the dark frames
// that belong to the first list's flood frames).
class ImageGroup {
public:
    ImageGroup() = default;
    ImageGroup(const ImageGroup &) = delete;
    ImageGroup &operator=(const ImageGroup &) = delete;
    virtual ~ImageGroup() { Release(); }
    virtual bool Init(const PixelTypeInfo &type, uint32_t frameCount, uint64_t pixelCount, uint32_t partCount,
                      bool withSecond);
    virtual void Release();
    virtual void SetFrame(uint32_t frame, const void *source, bool second);
    virtual void SetFrameFromParts(uint32_t frame, const MultiplePartImageBuf &parts, bool second);
    virtual void ClearFrame(uint32_t frame, bool primary, bool second);
    virtual void ClearFrames(bool primary, bool second);
    virtual uint32_t CountComplete(bool primary, bool second) const;
    virtual uint32_t FrameCount(bool primary, bool second) const;
    virtual bool IsFilled(bool all, bool primary, bool second) const;
    virtual bool IsFrameComplete(uint32_t frame, bool primary, bool second) const;
    virtual bool HasSecondary() const { return hasSecond_; }
    virtual uint8_t *FramePartData(uint32_t frame, uint32_t part, bool second) const;
    virtual MultiplePartImageBuf *FrameBuffer(uint32_t frame, bool second) const;
    // 16-bit unsigned pixels only (else 51); a processor's non-zero result is returned and the
    // output is left as it was.
    virtual int32_t ProcessAndAverage(void *output, FrameProcessor &processor, uint32_t part,
                                      const double *floorLevel, const void *floorImage, bool second);
    // Average over the complete frames of the chosen list, raised above the floors.
    virtual void Average(void *output, uint32_t part, const double *floorLevel, const void *floorImage,
                         bool second) const;
    virtual int32_t ProcessCorrectedAndAverage(void *output, const void *dark, double base, FrameProcessor &processor,
                                               uint32_t part, const double *floorLevel, const void *floorImage);
    // Primary average minus the dark image (the second list's average when none is given)
    // plus base, saturated; without a second list a plain average.
    virtual void AverageCorrected(void *output, const void *dark, double base, uint32_t part,
                                  const double *floorLevel, const void *floorImage) const;

private:
    using List = std::vector<std::unique_ptr<MultiplePartImageBuf>>;
    const List *Chosen(bool second) const { return second && hasSecond_ ? &second_ : &primary_; }
    uint64_t ImageBytes() const { return static_cast<uint64_t>(type_->bytesPerPixel) * pixelCount_; }

    std::unique_ptr<PixelTypeInfo> type_;
    uint64_t pixelCount_ = 0;
    List primary_;
    bool hasSecond_ = false;
    List second_;
};

// Several groups of the same shape, one per exposure group.
class ImageGroupArray {
public:
    ImageGroupArray() = default;
    ImageGroupArray(const ImageGroupArray &) = delete;
    ImageGroupArray &operator=(const ImageGroupArray &) = delete;
    virtual ~ImageGroupArray() { Release(); }
    virtual bool Init(const PixelTypeInfo &type, uint32_t groupCount, uint32_t framesPerGroup, uint64_t pixelCount,
                      uint32_t partCount, bool withSecond);
    virtual void Release();
    virtual void SetFrame(uint32_t g, uint32_t frame, const void *source, bool second);
    virtual void SetFrameFromParts(uint32_t g, uint32_t frame, const MultiplePartImageBuf &parts, bool second);
    virtual void ClearFrame(uint32_t g, uint32_t frame, bool primary, bool second);
    virtual void ClearFrames(uint32_t g, bool primary, bool second);
    virtual void ClearAllGroups(bool primary, bool second);
    virtual uint32_t CountComplete(bool primary, bool second) const;
    virtual uint32_t FrameCount(bool primary, bool second) const;
    virtual uint8_t *FramePartData(uint32_t g, uint32_t frame, uint32_t part, bool second) const;
    virtual MultiplePartImageBuf *FrameBuffer(uint32_t g, uint32_t frame, bool second) const;
    virtual ImageGroup *GroupAt(uint32_t g) const;
    virtual uint32_t GroupCount() const { return static_cast<uint32_t>(groups_.size()); }
    virtual bool IsFilled(bool all, bool primary, bool second) const;
    virtual bool IsFrameComplete(uint32_t g, uint32_t frame, bool primary, bool second) const;
    virtual bool HasSecondary() const { return hasSecond_; }
    // Image g at output + g x image bytes, each raised above image g - 1.
    virtual void AverageGroups(void *output, uint32_t part, const double *floorLevel, bool second) const;
    virtual void AverageCorrectedGroups(void *output, const void *dark, double base, uint32_t part,
                                        const double *floorLevel) const;

private:
    std::unique_ptr<PixelTypeInfo> type_;
    uint64_t pixelCount_ = 0;
    std::vector<std::unique_ptr<ImageGroup>> groups_;
    bool hasSecond_ = false;
};

// Running sums and a frame count per list instead of the frames.
class ImageAccumulatorGroup {
public:
    ImageAccumulatorGroup() = default;
    ImageAccumulatorGroup(const ImageAccumulatorGroup &) = delete;
    ImageAccumulatorGroup &operator=(const ImageAccumulatorGroup &) = delete;
    virtual ~ImageAccumulatorGroup() { Release(); }
    virtual bool Init(const PixelTypeInfo &type, uint64_t pixelCount, uint32_t partCount, bool withSecond);
    virtual void Release();
    virtual void AddContiguous(const void *source, bool clearFirst, bool second);
    virtual void AddParts(const MultiplePartImageBuf &frame, bool clearFirst, bool second);
    virtual void Clear(bool primary, bool second);
    virtual uint32_t Count(bool primary, bool second) const;
    virtual bool HasSecondary() const { return hasSecond_; }
    virtual uint8_t *PartSums(uint32_t part, bool second) const;
    // Leaves the output as it was when the chosen sums hold no frame, then raises it.
    virtual void Average(void *output, uint32_t part, const double *floorLevel, const void *floorImage,
                         bool second) const;
    virtual void AverageCorrected(void *output, const void *dark, double base, uint32_t part,
                                  const double *floorLevel, const void *floorImage) const;
    // Adds into the part's sums; counts stay.
    virtual void AddPart(const void *image, uint32_t part, bool second);

private:
    MultiplePartImageBuf *Chosen(bool second) const { return second && hasSecond_ ? second_.get() : primary_.get(); }

    std::unique_ptr<PixelTypeInfo> type_;
    uint64_t pixelCount_ = 0;
    uint64_t partSumBytes_ = 0;
    std::unique_ptr<MultiplePartImageBuf> primary_;
    uint32_t primaryCount_ = 0;
    bool hasSecond_ = false;
    std::unique_ptr<MultiplePartImageBuf> second_;
    uint32_t secondCount_ = 0;
};

class ImageAccumulatorGroupArray {
public:
    ImageAccumulatorGroupArray() = default;
    ImageAccumulatorGroupArray(const ImageAccumulatorGroupArray &) = delete;
    ImageAccumulatorGroupArray &operator=(const ImageAccumulatorGroupArray &) = delete;
    virtual ~ImageAccumulatorGroupArray() { Release(); }
    virtual bool Init(const PixelTypeInfo &type, uint32_t groupCount, uint64_t pixelCount, uint32_t partCount,
                      bool withSecond);
    virtual void Release();
    virtual void AddContiguous(uint32_t g, const void *source, bool clearFirst, bool second);
    virtual void AddParts(uint32_t g, const MultiplePartImageBuf &frame, bool clearFirst, bool second);
    virtual void Clear(uint32_t g, bool primary, bool second);
    virtual void ClearAll(bool primary, bool second);
    virtual uint32_t Count(bool primary, bool second) const;
    virtual bool HasSecondary() const { return hasSecond_; }
    virtual uint8_t *PartSums(uint32_t g, uint32_t part, bool second) const;
    virtual ImageAccumulatorGroup *GroupAt(uint32_t g) const;
    virtual uint32_t GroupCount() const { return static_cast<uint32_t>(groups_.size()); }
    virtual void AverageGroups(void *output, uint32_t part, const double *floorLevel, bool second) const;
    virtual void AverageCorrectedGroups(void *output, const void *dark, double base, uint32_t part,
                                        const double *floorLevel) const;

private:
    std::unique_ptr<PixelTypeInfo> type_;
    uint64_t pixelCount_ = 0;
    std::vector<std::unique_ptr<ImageAccumulatorGroup>> groups_;
    bool hasSecond_ = false;
};

}  // namespace fpd::portable
