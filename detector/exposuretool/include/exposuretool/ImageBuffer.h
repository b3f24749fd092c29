// The 16-bit image the preview shows, the window-level table and the 8-bit bitmap it fills.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace exposuretool {

// Shows an out-of-memory box (text, title); the windows install it, the logic has none by default.
using AllocFailureHandler = std::function<void(const std::string &text, const std::string &title)>;
void SetAllocFailureHandler(AllocFailureHandler handler);
void ReportAllocFailure(const std::string &text, const std::string &title);

class CPreviewDlg;

struct ImageBuffer {
    int newImage = 0;
    int secondFlag = 0;
    std::vector<uint16_t> raw;
    int width = 0, height = 0;
    int valid = 0;
    std::vector<uint16_t> spare;
    int copyWidth = 0, copyHeight = 0;
    int bytesPerPixel = 0, bitsPerPixel = 0;
    std::vector<uint16_t> display;
    CPreviewDlg *owner = nullptr;

    // Three arrays of w x h filled with 65535; false when they cannot be had.
    bool Allocate(int w, int h);
    // Copies width x height values; 0 without arrays, else 1.
    int Store(const uint16_t *pixels);
    // The display pixel, 0 outside the stored size or without arrays.
    uint16_t PixelAt(int column, int row) const;
};

// Bytes each 8-bit bitmap row gets beyond the width so that rows are a multiple of 4.
inline int RowPadding(int width) { return (4 - width % 4) % 4; }

template <typename Entry, typename Index>
class CLUT {
public:
    virtual Entry Lookup(Index index) const { return static_cast<Entry>(index); }
    virtual bool Ready() const { return true; }
    virtual ~CLUT() = default;
};

class CWLLUT : public CLUT<uint8_t, uint16_t> {
public:
    CWLLUT(uint16_t length, float width, float level);
    uint8_t Lookup(uint16_t index) const override { return table_[index]; }
    bool Ready() const override { return !table_.empty(); }

    // True when the table was rebuilt (and marked dirty).
    bool Update(uint16_t length, float width, float level);

    bool dirty = false;
    float Width() const { return width_; }
    float Level() const { return level_; }
    uint16_t Length() const { return length_; }
    const uint8_t *Table() const { return table_.data(); }
    // When every entry equals trunc(clamp((i - lower) x scale, 0, 255)) in single precision, the
    // lower end and scale of that line: bitmaps are then filled by arithmetic, not by look-up.
    bool Linear(float &lower, float &scale) const {
        lower = linearLower_;
        scale = linearScale_;
        return linear_;
    }

private:
    bool Allocate(const char *text, const char *title);
    void Fill();

    std::vector<uint8_t> table_;
    float width_ = 0, level_ = 0;
    uint16_t length_ = 0;
    int16_t outputMax_ = 255;
    bool linear_ = false;
    float linearLower_ = 0, linearScale_ = 0;
};

// The 40-byte bitmap header and its grey palette, laid out as stored.
#pragma pack(push, 1)
struct BitmapInfo {
    uint32_t size = 40;
    int32_t width = 0, height = 0;
    uint16_t planes = 1, bitCount = 8;
    uint32_t compression = 0, sizeImage = 0;
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    uint32_t clrUsed = 0, clrImportant = 0;
    std::array<uint8_t, 256 * 4> palette{};
    std::array<uint8_t, 4> spare{};
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfo) == 1068, "header, 256 palette entries and 4 spare bytes");
static_assert(offsetof(BitmapInfo, palette) == 40, "palette follows the header");

// The 8-bit bitmap: row r of the image is bytes [r * stride, r * stride + width).
class Bitmap8 {
public:
    Bitmap8();
    // False for a non-positive size; a bitmap of the same size is kept.
    bool Create(int width, int height, int padding);
    bool HasBitmap() const { return !bits_.empty(); }
    int Stride() const { return info_.width; }
    int Height() const { return info_.height; }
    uint8_t *Bits() { return bits_.data(); }
    const uint8_t *Bits() const { return bits_.data(); }
    const BitmapInfo &Info() const { return info_; }
    // Fills every pixel through the table; false without bitmap or table.
    bool Fill(const uint16_t *pixels, int width, int height, const CWLLUT &table);

private:
    BitmapInfo info_;
    std::vector<uint8_t> bits_;
};

}  // namespace exposuretool
