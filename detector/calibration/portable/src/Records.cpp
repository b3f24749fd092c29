/*
 * Supplies the pixel-level groundwork for calibration: a table of pixel type properties, the
 * offset pedestal, an owning byte buffer, and routines that average, clip, fill and blank image
 * areas. The public image functions take untyped pixels with a numeric type code, check their
 * input and pass on to templates for the matching element type. Unsupported codes give 0 or leave
 * the image alone.
 */
#include "portable/Records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "portable/ParamSetting.h"

namespace fpd::portable {

PixelTypeInfo::PixelTypeInfo(uint32_t typeCode, int32_t depth) : type(typeCode), bitDepth(depth) {
    struct Row {
        uint32_t acc, bytes, accBytes;
        double max, minMag;
    };
    // Indexed by type code. minMag holds the magnitude of the lowest value, so 32768 stands for
    // -32768. The rows for 8 and 9, float and double, carry a maximum of 0, which FinishImage
    // takes as no limit.
    static const Row rows[10] = {
        {4, 2, 4, 65535, 0},           {5, 2, 4, 32767, 32768},
        {0, 1, 2, 255, 0},             {1, 1, 2, 127, 128},
        {6, 4, 8, 4294967295.0, 0},    {7, 4, 8, 2147483647.0, 2147483648.0},
        {9, 0, 0, 0, 0},               {9, 0, 0, 0, 0},
        {9, 4, 8, 0, 0},               {9, 8, 8, 0, 0},
    };
    // Codes without a usable row keep the default values of the remaining fields.
    if (typeCode >= 10 || typeCode == 6 || typeCode == 7) return;
    const Row &r = rows[typeCode];
    accumulatorType = r.acc;
    bytesPerPixel = r.bytes;
    accumulatorBytes = r.accBytes;
    // 14-bit data sits in 16-bit pixels, so its maximum is 16383 instead of 65535.
    maxValue = typeCode == 0 && depth == 14 ? 16383 : r.max;
    minMagnitude = r.minMag;
}

// Clamps the configured value to 0 to 65535, so -5 becomes 0 and 70000 becomes 65535. When the key
// is missing, out is untouched and the result is false.
bool ReadPedestal(const ParamSetting &params, double &out) {
    double v = out;
    if (!params.GetDouble(v, "Cfg_Base", "offset", std::string())) return false;
    out = std::min(std::max(v, 0.0), 65535.0);
    return true;
}

void OffsetPedestal::Read(const ParamSetting &params) {
    // Unlike ReadPedestal this does not keep the earlier value: a missing key sets the base to
    // 100.
    int32_t v = 100;
    if (params.GetInt(v, "Cfg_Base", "offset", std::string())) v = std::min(std::max(v, 0), 65535);
    base = v;
}

bool AutomaticRecyclingData::Allocate(uint64_t size, bool zeroFill, bool throwOnFailure) {
    // A buffer of the same size is reused as it is: its content and filled mark stay, and zeroFill
    // has no effect. Call Clear when zeros are needed.
    if (size == size_ && buffer_) return true;
    if (size == size_ && size == 0) return true;
    // The old block is freed before the new one is requested, so after a failure the object is
    // empty and the old data is gone.
    Release();
    uint8_t *p = size > SIZE_MAX ? nullptr : new (std::nothrow) uint8_t[static_cast<std::size_t>(size)];
    if (!p) {
        if (throwOnFailure) throw std::bad_alloc();
        return false;
    }
    if (zeroFill) std::memset(p, 0, static_cast<std::size_t>(size));
    buffer_ = p;
    size_ = size;
    return true;
}

void AutomaticRecyclingData::Release() {
    delete[] buffer_;
    buffer_ = nullptr;
    size_ = 0;
    filled_ = false;
}

// Copies exactly size_ bytes, so the source must be at least as long as the allocated block.
void AutomaticRecyclingData::CopyIn(const void *source) {
    if (buffer_ && source) std::memcpy(buffer_, source, static_cast<std::size_t>(size_));
    filled_ = true;
}

// Zeroes the content but keeps the allocation, whereas Release gives the memory back.
void AutomaticRecyclingData::Clear() {
    if (buffer_) std::memset(buffer_, 0, static_cast<std::size_t>(size_));
    filled_ = false;
}

namespace {

// Both corners are inclusive: columns 2 to 4 and rows 0 to 1 make 3 x 2 = 6 pixels. The division
// drops the fraction. The caller must have checked the bounds, which also keeps the divisor above
// zero.
template <class T>
uint64_t meanOf(const T *p, uint32_t width, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    uint64_t sum = 0;
    for (uint64_t y = y0; y <= y1; ++y) {
        const T *row = p + y * width;
        for (uint32_t x = x0; x <= x1; ++x) sum += row[x];
    }
    return sum / (static_cast<uint64_t>(x1 - x0 + 1) * (y1 - y0 + 1));
}

// Block origins along one axis: start, start + step, ... while origin + step < innerEnd,
// then one block resting on innerEnd.
std::vector<uint32_t> blockStarts(uint32_t start, uint32_t innerEnd, uint32_t step, uint32_t &span) {
    // From 0 to 10 with step 4 the origins are 0, 4 and 6; the last block overlaps its neighbour
    // so that the edge is covered at full size. If the range is shorter than the step, span
    // shrinks to it and one block remains.
    std::vector<uint32_t> s;
    if (innerEnd <= start || step == 0) return s;
    const uint32_t inner = innerEnd - start;
    span = std::min(step, inner);
    for (uint64_t o = start; o + step < innerEnd; o += step) s.push_back(static_cast<uint32_t>(o));
    const uint32_t last = innerEnd - span;
    if (s.empty() || s.back() != last) s.push_back(last);
    return s;
}

template <class T>
uint64_t maxMedian(const T *p, uint32_t width, uint32_t height, T *scratch, uint32_t bw, uint32_t bh, uint32_t left,
                   uint32_t top, uint32_t right, uint32_t bottom) {
    // The margins are compared with the image size first, so the subtractions that follow cannot
    // wrap. An empty inner area yields 0.
    if (right >= width || bottom >= height || left >= width - right || top >= height - bottom) return 0;
    uint32_t spanX = 0, spanY = 0;
    const auto xs = blockStarts(left, width - right, bw, spanX);
    const auto ys = blockStarts(top, height - bottom, bh, spanY);
    uint64_t best = 0;
    for (uint32_t y0 : ys)
        for (uint32_t x0 : xs) {
            // Each block is copied out and sorted in scratch, which leaves the image untouched.
            // Scratch needs room for one block, at most bw x bh elements.
            std::size_t n = 0;
            for (uint32_t y = y0; y < y0 + spanY; ++y)
                for (uint32_t x = x0; x < x0 + spanX; ++x) scratch[n++] = p[static_cast<std::size_t>(y) * width + x];
            std::sort(scratch, scratch + n);
            // For an even count this takes the upper middle value: of 16 sorted pixels it is the
            // one at index 8. A few bright outliers in a block therefore do not raise the result.
            best = std::max<uint64_t>(best, scratch[n / 2]);
        }
    return best;
}

template <class T> void fillBorder(T *p, T v, uint32_t w, uint32_t h, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
    // Each margin is limited to what its opposite leaves over, so the bands cannot overlap or pass
    // the edge. With height 10, top 8 and bottom 5, the bottom shrinks to 2.
    t = std::min(t, h);
    b = std::min(b, h - t);
    l = std::min(l, w);
    r = std::min(r, w - l);
    for (uint64_t y = 0; y < h; ++y) {
        T *row = p + y * w;
        if (y < t || y >= h - b) {
            std::fill(row, row + w, v);
        } else {
            std::fill(row, row + l, v);
            std::fill(row + w - r, row + w, v);
        }
    }
}

template <class T> void raise(T *p, uint64_t n, const double *level, const T *floorImg) {
    if (!level && !floorImg) return;
    const T lv = level ? static_cast<T>(*level) : T();
    if (!floorImg) {
        // The level alone: a branch-free loop the compiler vectorises.
        const T raised = static_cast<T>(lv + 1);
        for (uint64_t i = 0; i < n; ++i) p[i] = lv < p[i] ? p[i] : raised;
        return;
    }
    // With a floor image each pixel is compared with its own floor value, and equality is not
    // enough: over a floor of 200, a pixel of 200 becomes 201 and a pixel of 201 stays.
    for (uint64_t i = 0; i < n; ++i) {
        T f = floorImg ? floorImg[i] : lv;
        if (floorImg && level) f = std::max(f, lv);
        if (floorImg ? !(floorImg[i] < p[i]) : !(lv < p[i])) p[i] = static_cast<T>(f + 1);
    }
}

// Zeroes triangles that narrow by one column per row: size 3 clears 3, 2 and 1 columns. No image
// height is passed in, so the image must have at least top + size rows.
template <class T> void clearCorners(T *p, uint32_t rowLength, uint32_t size, uint32_t left, uint32_t top) {
    if (!p || size == 0 || rowLength == 0) return;
    for (uint32_t k = 0; k < size; ++k) {
        T *row = p + static_cast<uint64_t>(top + k) * rowLength;
        const uint64_t n = size - k;
        // left triangle: columns left .. left + n - 1, within the row
        const uint64_t leftEnd = std::min<uint64_t>(left + n, rowLength);
        for (uint64_t x = left; x < leftEnd; ++x) row[x] = 0;
        // right triangle: n columns ending at left + rowLength - 1, stopping at the row's last pixel
        const uint64_t end = static_cast<uint64_t>(left) + rowLength - 1;
        const uint64_t first = end + 1 - n;
        for (uint64_t x = first; x <= end && x < rowLength; ++x) row[x] = 0;
    }
}

}  // namespace

uint64_t MeanOfArea(uint32_t typeCode, const void *pixels, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                    uint32_t x1, uint32_t y1, uint64_t elementOffset) {
    // The corners are inclusive and must lie inside the image in ascending order; otherwise the
    // mean is 0. This check is what allows meanOf to run without its own.
    if (!pixels || x0 >= width || x1 >= width || x1 < x0 || y0 >= height || y1 >= height || y1 < y0) return 0;
    if (typeCode == 0) return meanOf(static_cast<const uint16_t *>(pixels) + elementOffset, width, x0, y0, x1, y1);
    if (typeCode == 4) return meanOf(static_cast<const uint32_t *>(pixels) + elementOffset, width, x0, y0, x1, y1);
    return 0;
}

// Scratch is used with the element type of the image, so it must be sized in pixels of that type.
// elementOffset likewise counts pixels, not bytes.
uint64_t MaxOfBlockMedians(uint32_t typeCode, const void *pixels, uint32_t width, uint32_t height, void *scratch,
                           uint32_t blockWidth, uint32_t blockHeight, uint32_t left, uint32_t top, uint32_t right,
                           uint32_t bottom, uint64_t elementOffset) {
    if (!pixels || !scratch) return 0;
    if (typeCode == 0)
        return maxMedian(static_cast<const uint16_t *>(pixels) + elementOffset, width, height,
                         static_cast<uint16_t *>(scratch), blockWidth, blockHeight, left, top, right, bottom);
    if (typeCode == 4)
        return maxMedian(static_cast<const uint32_t *>(pixels) + elementOffset, width, height,
                         static_cast<uint32_t *>(scratch), blockWidth, blockHeight, left, top, right, bottom);
    return 0;
}

void FillImageBorder(const PixelTypeInfo &type, void *pixels, uint32_t width, uint32_t height, uint32_t left,
                     uint32_t top, uint32_t right, uint32_t bottom) {
    if (!pixels) return;
    // The border takes the maximum of the pixel type, so 14-bit data is filled with 16383.
    if (type.type == 0)
        fillBorder(static_cast<uint16_t *>(pixels), static_cast<uint16_t>(type.maxValue), width, height, left, top,
                   right, bottom);
    else if (type.type == 4)
        fillBorder(static_cast<uint32_t *>(pixels), static_cast<uint32_t>(type.maxValue), width, height, left, top,
                   right, bottom);
}

// Either level or floorImage may be null, and with both null nothing changes. The floor image must
// have the same pixel type as the image and n elements.
void RaiseAboveFloor(void *pixels, const PixelTypeInfo &t, uint64_t n, const double *level, const void *floorImage) {
    if (!pixels) return;
    switch (t.type) {
    case 0: raise(static_cast<uint16_t *>(pixels), n, level, static_cast<const uint16_t *>(floorImage)); break;
    case 1: raise(static_cast<int16_t *>(pixels), n, level, static_cast<const int16_t *>(floorImage)); break;
    case 2: raise(static_cast<uint8_t *>(pixels), n, level, static_cast<const uint8_t *>(floorImage)); break;
    case 3: raise(static_cast<int8_t *>(pixels), n, level, static_cast<const int8_t *>(floorImage)); break;
    case 4: raise(static_cast<uint32_t *>(pixels), n, level, static_cast<const uint32_t *>(floorImage)); break;
    case 5: raise(static_cast<int32_t *>(pixels), n, level, static_cast<const int32_t *>(floorImage)); break;
    case 8: raise(static_cast<float *>(pixels), n, level, static_cast<const float *>(floorImage)); break;
    case 9: raise(static_cast<double *>(pixels), n, level, static_cast<const double *>(floorImage)); break;
    default: break;
    }
}

void ClearCornerTriangles(uint8_t *p, uint32_t rowLength, uint32_t size, uint32_t left, uint32_t top) {
    clearCorners(p, rowLength, size, left, top);
}
void ClearCornerTriangles(uint16_t *p, uint32_t rowLength, uint32_t size, uint32_t left, uint32_t top) {
    clearCorners(p, rowLength, size, left, top);
}
void ClearCornerTriangles(uint32_t *p, uint32_t rowLength, uint32_t size, uint32_t left, uint32_t top) {
    clearCorners(p, rowLength, size, left, top);
}

bool FileReadable(const std::string &path) {
    // Opening the file tests that it can be read, not merely that the name exists.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace fpd::portable
