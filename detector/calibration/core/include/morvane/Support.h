#pragma once
// Small routines and records the calibration object, its template files and the portable
// engine share: text formatting, a stopwatch, one-value INI access, rectangle statistics,
// margin filling, bit ranks, a binary file writer, the request records and the grid
// partition of the defect finder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fpd/SdkPort.h"
#include "fpd/WideFormat.h"

namespace morvane {

using fpd::WString;

enum CalibCode : int { kCalibOk = 0, kCalibInvalidParam = 20, kCalibFailed = 3001 };

// The most lanes a kernel run is cut into, whatever the settings or the processor count say.
constexpr int kMaxLanes = 64;

// The processor count: the auto lane settings add it, and no run takes more lanes. Replaceable
// so that tests can fix it.
using ProcessorCountFn = int (*)();
void SetProcessorCountSource(ProcessorCountFn source);  // null restores the system's count
int ProcessorCount();

// ---- Text and time ----------------------------------------------------------------------
// Copies the UTF-8 form of text into buffer (size bytes with the terminating zero, cut at a
// character boundary); returns the bytes copied without the zero.
std::size_t WideToAnsiBuffer(const WString &text, char *buffer, std::size_t size);

// printf-style formatting into a buffer of size characters (at most size - 1 written, then
// a zero); "%s" takes narrow or wide text by its type. Returns the character count, -1
// when the text was cut or the buffer is unusable.
int FormatWideArgsInto(char16_t *buffer, std::size_t size, const char16_t *fmt, const fpd::LogArg *args,
                       std::size_t count);
template <class... A> int FormatWide(char16_t *buffer, std::size_t size, const char16_t *fmt, const A &...a) {
    const fpd::LogArg list[] = {fpd::LogArg(a)..., fpd::LogArg(0)};
    return FormatWideArgsInto(buffer, size, fmt, list, sizeof...(A));
}
int FormatNarrow(char *buffer, std::size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// A stopwatch over a monotonic counter.
struct PerfTimer {
    int64_t frequency = 0;  // counts per second
    int64_t start = 0, stop = 0;
    bool stopped = false;
    void Start();
    void Stop();
};
int64_t PerfCounterNow(int64_t &frequency);
uint64_t ElapsedMicroseconds(const PerfTimer &timer);

// ---- One INI value -------------------------------------------------------------------------
// rec.ini's LastImgTimeTick ([params]) as text, at most 260 characters with the zero;
// empty when missing. Null pointers do nothing.
void ReadLastImageTick(char16_t *buffer260, const char16_t *path);
// Sets one value (section created when missing) and saves by way of "<path>.bak".
void WriteIniValue(const char16_t *section, const char16_t *key, const char16_t *value, const char16_t *path);

// ---- Image statistics (row-major; rectangles inclusive x0..x1, y0..y1) ---------------------
uint32_t MeanOfPixels(const uint16_t *pixels, std::size_t count);
uint32_t MeanOfRect(const uint16_t *pixels, int width, int height, int x0, int y0, int x1, int y1);
// Median: the middle value of an odd count, the upper of the two middle values of an even
// count; 0 for a bad rectangle.
uint16_t MedianOfRect16(const uint16_t *pixels, int rowLength, int rows, int x0, int y0, int x1, int y1);
int MedianOfRect32(const int32_t *pixels, int rowLength, int rows, int x0, int y0, int x1, int y1);
void FillMargins(uint16_t *pixels, uint16_t value, int width, int height, int top, int bottom, int left, int right);
// Number of set bits of mask below bit; 0 when both are 0; -1 for bit >= 32 or a bit not set.
int BitRank(uint32_t mask, uint32_t bit);

// ---- Files -------------------------------------------------------------------------------------
// 0, 20 for a null buffer or path, 3001 when the file cannot be written.
int WriteBinaryFile(const void *bytes, std::size_t length, const char16_t *path);

// ---- Request records ---------------------------------------------------------------------------
// Template-path request. Packed: the core and the portable engine share the layout.
#pragma pack(push, 1)
struct TemplateDescriptor {
    std::string *output = nullptr;  // receives the name or path
    int32_t type = 0;               // 1 offset, 2 gain/lag2, 4 defect, 8 grid, 16 factory gain, 32 registration,
                                    // 64 factory defect
    uint8_t index = 0;              // level number or PGA; 0 none
    uint8_t nameOnly = 0;
    uint8_t alternativeFolder = 0;
    int32_t gainKind = 0;    // 1 factory gain
    int32_t defectKind = 0;  // 1 factory, 2 user-edit, 3 factory binned with PGA, 4 user-edit of the subset,
                             // 5 live, 6 plain, 7 merge
    uint8_t final = 0;       // written name: no fall-back, no alternative folder
    uint8_t reserved[44] = {};

    TemplateDescriptor() = default;
    TemplateDescriptor(std::string *out, int32_t kind, uint8_t idx, uint8_t onlyName)
        : output(out), type(kind), index(idx), nameOnly(onlyName) {}
};
#pragma pack(pop)
static_assert(sizeof(TemplateDescriptor) == 68, "TemplateDescriptor is packed");
static_assert(offsetof(TemplateDescriptor, type) == 8 && offsetof(TemplateDescriptor, gainKind) == 15 &&
                  offsetof(TemplateDescriptor, final) == 23,
              "TemplateDescriptor offsets");

struct GenerationParams {
    int32_t template_routine = 0;  // 1 offset, 2 gain, 3 factory gain, 4 defect, 5 factory defect,
                                   // 7 sequence gain and defect, 9 concise, 13 registration
    int32_t image_series = 1;
    int32_t image_count_of_group = 0;
    int32_t group_count_of_data = 0;
    int32_t group_count_of_data_tail = 0;
    bool group_has_two_half_light_and_dark = false;
    bool maintenance_total_frames_and_valid_frames_inside = false;
    bool must_whole_images_every_group = false;
    bool correct_with_offset = false;
    int32_t gain_type = 0;
    int32_t defect_type = 0;
    bool feed_by_process_image = false;
    bool enable_lag2 = false;
    uint8_t reserved[100] = {};
};
static_assert(sizeof(GenerationParams) == 136 && offsetof(GenerationParams, gain_type) == 24 &&
                  offsetof(GenerationParams, feed_by_process_image) == 32 && offsetof(GenerationParams, reserved) == 34,
              "GenerationParams layout");

// Detector parameters handed to the portable engine.
struct FpdParams {
    enum Flag { kEngineOutput = 0, kEnableFactoryTemplate = 1, kIsFactoryGainInSubset = 2 };
    enum Int {
        kProductNo = 0, kSubProductNo, kDriveMode, kBitDepth, kTriggerMode, kPrepCapMode, kExpMode, kPga1,
        kPga2, kPga3, kPga4, kSequenceIntervalTime, kEnergyType, kAltWidth, kAltHeight, kPixelType,
        kLineOrder, kFreesyncSubFlow
    };
    enum Text { kWorkDir = 0, kSubset = 1, kAltSubset = 3, kProductSerialNo = 5, kDllDirPath = 6 };
    uint8_t flags[256] = {};
    int32_t ints[256] = {};
    WString wide[64];
    std::string narrow[64];

    void Clear();
};

// Sizes from the detector's attributes: 192 slots read as unsigned.
struct SizeParams {
    enum Slot {
        kFullWidth = 0, kFullHeight, kBinning, kZoom, kCombX, kCombY, kRoiColStart, kRoiColEnd, kRoiRowStart,
        kRoiRowEnd, kDummyLeft, kDummyTop, kDummyRight, kDummyBottom, kStatLeft, kStatTop, kStatRight,
        kStatBottom, kProductNo, kSubProductNo, kAfeChSize, kGateSize, kGateEdge, kAttr1018, kAttr1019, kAttr1020
    };
    uint32_t slots[192] = {};
    // A region column at or beyond the full width, or a row at or beyond the full height,
    // makes the region the full image; true when that happened.
    bool DropInappropriateRoi();
};
static_assert(sizeof(SizeParams) == 768, "SizeParams is 192 slots");

// ---- Grid partition of the defect finder -----------------------------------------------------
struct CGridRect {
    int32_t x0 = 1, y0 = 1, x1 = 0, y1 = 0;  // inclusive bounds; empty as constructed
    uint32_t state = 0;
    CGridRect() = default;
    CGridRect(int32_t a, int32_t b, int32_t c, int32_t d) : x0(a), y0(b), x1(c), y1(d) {}
    virtual ~CGridRect() = default;
    CGridRect(const CGridRect &) = default;
    CGridRect &operator=(const CGridRect &) = default;
    bool Empty() const { return x1 < x0 || y1 < y0; }
};

// A tile and the tile grown to the image border over an excluded margin.
struct CGridRectPair : CGridRect {
    uint8_t extended = 0;
    int32_t ex0 = 1, ey0 = 1, ex1 = 0, ey1 = 0;
};

struct GridPartitionRecord {
    CGridRect bounds;
    std::vector<CGridRect> rects;
    std::vector<CGridRectPair> pairs;
    int32_t tileWidth = 0, tileHeight = 0;
    std::vector<int32_t> starts;  // start index of each thread's run
};

class CGridPartition {
public:
    CGridPartition() = default;
    virtual ~CGridPartition() { Clear(); }
    CGridPartition(const CGridPartition &) = default;
    CGridPartition &operator=(const CGridPartition &) = default;

    // Clears, then takes over everything the record holds.
    void Assign(GridPartitionRecord &&record);
    void Clear();

    const CGridRect &Bounds() const { return part_.bounds; }
    std::size_t Count() const { return part_.pairs.empty() ? part_.rects.size() : part_.pairs.size(); }
    bool HoldsPairs() const { return !part_.pairs.empty(); }
    const std::vector<CGridRect> &Rects() const { return part_.rects; }
    const std::vector<CGridRectPair> &Pairs() const { return part_.pairs; }
    int32_t TileWidth() const { return part_.tileWidth; }
    int32_t TileHeight() const { return part_.tileHeight; }
    const std::vector<int32_t> &Starts() const { return part_.starts; }
    int32_t Threads() const { return static_cast<int32_t>(part_.starts.size()); }

    // start[0] = 0, start[j+1] = start[j] + (count - start[j]) / (n - j).
    static std::vector<int32_t> SplitRuns(int32_t count, int32_t threads);

private:
    GridPartitionRecord part_;
};

}  // namespace morvane
