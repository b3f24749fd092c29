#pragma once
// Result codes, pixel types, per-frame records, a reusable byte buffer and the small pixel
// kernels of the portable calibration engine.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fpd::portable {

enum Result : int32_t {
    kPortableOk = 0,
    kPortableFileFailed = 1,
    kPortableBadState = 2,
    kPortableNoUnselect = 3,
    kPortableBadArgument = 4,
    kPortableNoMemory = 5,
    kPortableCannotRead = 10,
    kPortableMismatch = 11,
    kPortableNoFactoryTemplate = 12,
    kPortableIncomplete = 20,
    kPortableDefectLeftToCaller = 30,
    kPortableCannotOpen = 40,
    kPortableLibraryMissing = 50,
    kPortableEntryMissing = 51,
    kPortableConfigMissing = 60,
};

// Pixel type codes: 0 u16, 1 s16, 2 u8, 3 s8, 4 u32, 5 s32, 6 u64 and 7 s64 (sums only),
// 8 float, 9 double.
struct PixelTypeInfo {
    uint32_t type = 0;
    uint32_t accumulatorType = 9;
    int32_t bitDepth = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t accumulatorBytes = 0;
    double maxValue = 0;
    double minMagnitude = 0;

    PixelTypeInfo() = default;
    PixelTypeInfo(uint32_t typeCode, int32_t depth);
};

#pragma pack(push, 1)
// A frame handed to the engine.
struct PortableImageInfo {
    uint32_t kind = 0;  // 0 ordinary, 1 dark before its light frame, 2/3 dark after it, 4 like 0
    uint8_t level = 0;
    uint32_t frameValue = 0;
    uint32_t lineReportPosition = 0xFFFFFFFFu;
    uint8_t lineReportKind = 255;
    uint8_t reserved[50] = {};
};
#pragma pack(pop)
static_assert(sizeof(PortableImageInfo) == 64 && offsetof(PortableImageInfo, frameValue) == 5 &&
                  offsetof(PortableImageInfo, lineReportKind) == 13,
              "PortableImageInfo is packed");

struct ImageSlot {
    uint8_t level = 0;
    uint32_t slot = 0;
};

struct PortableImageResult {
    uint64_t imageMean = 0;
    uint64_t keyAreaMean = 0;
    uint32_t appliedCorrections = 0;  // 1 offset, 2 gain, 4 defects
    uint8_t pairSubtracted = 0;
    uint8_t takenOnly = 0;
    uint8_t reserved[106] = {};
};
static_assert(sizeof(PortableImageResult) == 128, "PortableImageResult is the 128-byte result record");

class ParamSetting;
// Reads the pedestal "Cfg_Base" of [offset] into out (unchanged when absent), limited to
// 0 ... 65535 as the calibration object limits the same key; true when the key was found.
bool ReadPedestal(const ParamSetting &params, double &out);

// The pedestal: "Cfg_Base" of [offset], 100 when absent.
struct OffsetPedestal {
    int32_t base = 100;
    void Read(const ParamSetting &params);
};

// A byte buffer reallocated only when its size changes.
class AutomaticRecyclingData {
public:
    AutomaticRecyclingData() = default;
    AutomaticRecyclingData(const AutomaticRecyclingData &) = delete;
    AutomaticRecyclingData &operator=(const AutomaticRecyclingData &) = delete;
    virtual ~AutomaticRecyclingData() { Release(); }
    // Throws std::bad_alloc on failure when asked, else returns false and stays empty.
    virtual bool Allocate(uint64_t size, bool zeroFill, bool throwOnFailure);
    virtual void Release();
    virtual void CopyIn(const void *source);
    virtual void MarkFilled() { filled_ = true; }
    virtual void Clear();
    virtual uint8_t *Data() const { return buffer_; }
    virtual uint64_t Size() const { return size_; }
    virtual bool IsFilled() const { return filled_; }

private:
    uint8_t *buffer_ = nullptr;
    uint64_t size_ = 0;
    bool filled_ = false;
};

// ---- Kernels (type codes 0 and 4 unless said otherwise) ------------------------------
uint64_t MeanOfArea(uint32_t typeCode, const void *pixels, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                    uint32_t x1, uint32_t y1, uint64_t elementOffset = 0);
// scratch: room for blockWidth x blockHeight pixels of the type.
uint64_t MaxOfBlockMedians(uint32_t typeCode, const void *pixels, uint32_t width, uint32_t height, void *scratch,
                           uint32_t blockWidth, uint32_t blockHeight, uint32_t left, uint32_t top, uint32_t right,
                           uint32_t bottom, uint64_t elementOffset = 0);
void FillImageBorder(const PixelTypeInfo &type, void *pixels, uint32_t width, uint32_t height, uint32_t left,
                     uint32_t top, uint32_t right, uint32_t bottom);
// Every pixel not above the floor becomes floor + 1 (floor: max of the floor pixel and level).
void RaiseAboveFloor(void *pixels, const PixelTypeInfo &type, uint64_t pixelCount, const double *floorLevel,
                     const void *floorImage);
// Clears the two upper corner triangles of a size x size area: in row top + k, size - k
// pixels from column left and size - k pixels ending at column left + rowLength - 1, both
// confined to the row.
void ClearCornerTriangles(uint8_t *pixels, uint32_t rowLength, uint32_t size, uint32_t left, uint32_t top);
void ClearCornerTriangles(uint16_t *pixels, uint32_t rowLength, uint32_t size, uint32_t left, uint32_t top);
void ClearCornerTriangles(uint32_t *pixels, uint32_t rowLength, uint32_t size, uint32_t left, uint32_t top);
bool FileReadable(const std::string &path);

}  // namespace fpd::portable
