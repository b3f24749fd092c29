#include "exposuretool/ImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace exposuretool {

namespace {
AllocFailureHandler &Handler() {
    static AllocFailureHandler handler;
    return handler;
}
}  // namespace

void SetAllocFailureHandler(AllocFailureHandler handler) { Handler() = std::move(handler); }

void ReportAllocFailure(const std::string &text, const std::string &title) {
    if (Handler()) Handler()(text, title);
}

bool ImageBuffer::Allocate(int w, int h) {
    raw.clear();
    spare.clear();
    display.clear();
    raw.shrink_to_fit();
    spare.shrink_to_fit();
    display.shrink_to_fit();
    newImage = 1;
    if (w <= 0 || h <= 0) return false;
    const size_t count = size_t(w) * size_t(h);
    try {
        raw.assign(count, 65535);
        spare.assign(count, 65535);
        display.assign(count, 65535);
    } catch (const std::bad_alloc &) {
        raw.clear();
        spare.clear();
        display.clear();
        return false;
    }
    width = copyWidth = w;
    height = copyHeight = h;
    bytesPerPixel = 2;
    bitsPerPixel = 16;
    return true;
}

int ImageBuffer::Store(const uint16_t *pixels) {
    if (raw.empty() || display.empty() || !pixels) return 0;
    valid = 1;
    const size_t count = size_t(width) * size_t(height);
    std::copy(pixels, pixels + count, raw.begin());
    std::copy(raw.begin(), raw.begin() + std::ptrdiff_t(count), display.begin());
    return 1;
}

uint16_t ImageBuffer::PixelAt(int column, int row) const {
    if (column < 0 || row < 0 || column >= copyWidth || row >= copyHeight || display.empty()) return 0;
    return display[size_t(column) + size_t(row) * size_t(copyWidth)];
}

CWLLUT::CWLLUT(uint16_t length, float width, float level) : width_(width), level_(level), length_(length) {
    if (Allocate("内存不足1", "错误1")) Fill();
}

bool CWLLUT::Allocate(const char *text, const char *title) {
    try {
        table_.assign(size_t(length_) + 1, 0);
        return true;
    } catch (const std::bad_alloc &) {
        table_.clear();
        ReportAllocFailure(text, title);
        return false;
    }
}

void CWLLUT::Fill() {
    const double lower = double(level_) - double(width_) / 2;
    const double upper = double(level_) + double(width_) / 2;
    for (size_t i = 0; i < table_.size(); ++i) {
        const double v = double(i);
        if (v >= upper)
            table_[i] = 255;
        else if (v < lower)
            table_[i] = 0;
        else
            table_[i] = uint8_t(int((v - lower) * 255.0 / double(width_)));
    }
}

bool CWLLUT::Update(uint16_t length, float width, float level) {
    if (length != length_) {
        length_ = length;
        width_ = width;
        level_ = level;
        outputMax_ = 255;
        if (!Allocate("内存不足2", "错误2")) return false;
        Fill();
    } else {
        if (std::abs(level - level_) <= 1 && std::abs(width - width_) <= 1) return false;
        width_ = width;
        level_ = level;
        if (table_.empty() && !Allocate("内存不足3", "错误3")) return false;
        Fill();
    }
    dirty = true;
    return true;
}

Bitmap8::Bitmap8() {
    for (int i = 0; i < 256; ++i) {
        info_.palette[size_t(i) * 4 + 0] = uint8_t(i);
        info_.palette[size_t(i) * 4 + 1] = uint8_t(i);
        info_.palette[size_t(i) * 4 + 2] = uint8_t(i);
        info_.palette[size_t(i) * 4 + 3] = 0;
    }
}

bool Bitmap8::Create(int width, int height, int padding) {
    if (width <= 0 || height <= 0 || padding < 0) return false;
    if (!bits_.empty() && info_.width == width + padding && info_.height == height) return true;
    bits_.clear();
    bits_.shrink_to_fit();
    info_.width = width + padding;
    info_.height = height;
    try {
        bits_.assign(size_t(info_.width) * size_t(height), 0);
    } catch (const std::bad_alloc &) {
        bits_.clear();
        return false;
    }
    return true;
}

bool Bitmap8::Fill(const uint16_t *pixels, int width, int height, const CWLLUT &table) {
    if (bits_.empty() || !pixels || !table.Ready()) return false;
    if (width <= 0 || height <= 0 || width > info_.width || height > info_.height) return false;
    const uint8_t *lut = table.Table();
    const size_t stride = size_t(info_.width);
    const uint16_t last = table.Length();
    for (int row = 0; row < height; ++row) {
        const uint16_t *src = pixels + size_t(row) * size_t(width);
        uint8_t *dst = bits_.data() + size_t(row) * stride;
        if (last == 65535)
            for (int column = 0; column < width; ++column) dst[column] = lut[src[column]];
        else  // a shorter table clamps, never reads past its end
            for (int column = 0; column < width; ++column) dst[column] = lut[std::min(src[column], last)];
    }
    return true;
}

}  // namespace exposuretool
