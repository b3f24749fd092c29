/*
 * Copies a packed bitmap out of foreign memory and converts it in steps: fromPacked checks and
 * stores it, to24Bit resolves the colour table, toImage swaps the colour order and dibToPixmap
 * chains them all. Rows are kept bottom-up whatever the source's order, and row() hides this from
 * the converters. A refused block becomes an empty bitmap, which passes through each step as an
 * empty result.
 */
#include "Twain/CDIB.h"

#include <cstring>

namespace {
constexpr uint32_t kUncompressed = 0;
}

CDIB CDIB::fromPacked(const void *data, size_t size)
{
    CDIB dib;
    if (!data || size < sizeof(DibInfoHeader))
        return dib;
    DibInfoHeader h;
    // Copied rather than cast, as the block need not be aligned for the header.
    std::memcpy(&h, data, sizeof h);
    if (h.biSize < sizeof(DibInfoHeader) || h.biSize > size || h.biCompression != kUncompressed)
        return dib;
    const int bits = h.biBitCount;
    if (!depthTaken(bits))
        return dib;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return dib;
    const bool topDown = h.biHeight < 0;
    const uint64_t width = static_cast<uint64_t>(h.biWidth);
    const uint64_t height = static_cast<uint64_t>(topDown ? -static_cast<int64_t>(h.biHeight) : h.biHeight);
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, so (240 + 31) / 32 * 4 =
    // 32 bytes, 2 of them padding.
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    const uint64_t maxColours = bits == 24 ? 0 : (1u << bits);
    // Zero colours used means a full table, 16 entries at 4 bits. A 24-bit picture needs none, but
    // one that is announced must be skipped to reach the rows.
    const uint64_t colours = bits == 24 ? h.biClrUsed : (h.biClrUsed ? h.biClrUsed : maxColours);
    if (colours > 256 || (bits != 24 && colours > maxColours))
        return dib;
    const uint64_t tableBytes = colours * 4;
    const uint64_t rowBytes = stride * height;
    // One picture must fit in a QImage and in the block it came in.
    if (height > 0x7fff || width > 0x7fff || h.biSize + tableBytes + rowBytes > size)
        return dib;

    const auto *bytes = static_cast<const uchar *>(data);
    dib.width_ = static_cast<int>(width);
    dib.height_ = static_cast<int>(height);
    dib.bits_ = bits;
    dib.stride_ = static_cast<int>(stride);
    if (bits != 24) {
        // Filled to every index the depth can express, so that a pixel beyond a short table reads
        // black instead of leaving the vector.
        dib.table_.fill(0, static_cast<int>(maxColours));
        std::memcpy(dib.table_.data(), bytes + h.biSize, static_cast<size_t>(tableBytes));
    }
    const uchar *rows = bytes + h.biSize + tableBytes;
    dib.rows_.resize(static_cast<int>(rowBytes));
    if (topDown) {
        // The first row of a top-down block goes to the last slot.
        for (uint64_t y = 0; y < height; ++y)
            std::memcpy(dib.rows_.data() + (height - 1 - y) * stride, rows + y * stride, static_cast<size_t>(stride));
    } else {
        std::memcpy(dib.rows_.data(), rows, static_cast<size_t>(rowBytes));
    }
    return dib;
}

CDIB CDIB::blank24(int width, int height)
{
    CDIB dib;
    if (width <= 0 || height <= 0)
        return dib;
    dib.width_ = width;
    dib.height_ = height;
    dib.bits_ = 24;
    dib.stride_ = (width * 24 + 31) / 32 * 4;
    dib.rows_.fill('\0', dib.stride_ * height);
    return dib;
}

const uchar *CDIB::row(int y) const
{
    return reinterpret_cast<const uchar *>(rows_.constData()) + static_cast<size_t>(height_ - 1 - y) * stride_;
}

uchar *CDIB::row(int y)
{
    // data() detaches the shared bytes, so writing here leaves other copies of the bitmap
    // unchanged.
    return reinterpret_cast<uchar *>(rows_.data()) + static_cast<size_t>(height_ - 1 - y) * stride_;
}

CDIB CDIB::to24Bit() const
{
    if (isNull() || bits_ == 24)
        return *this;
    CDIB out = blank24(width_, height_);
    for (int y = 0; y < height_; ++y) {
        const uchar *in = row(y);
        uchar *px = out.row(y);
        for (int x = 0; x < width_; ++x) {
            int index;
            // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is mask 0x20 of byte
            // 1; at 4 bits, x = 3 is the low half of byte 1.
            if (bits_ == 1)
                index = (in[x / 8] & (0x80 >> (x % 8))) ? 1 : 0;
            else if (bits_ == 4)
                index = x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0f;
            else
                index = in[x];
            const uint32_t quad = table_.at(index);
            px[3 * x] = static_cast<uchar>(quad & 0xff);
            px[3 * x + 1] = static_cast<uchar>((quad >> 8) & 0xff);
            px[3 * x + 2] = static_cast<uchar>((quad >> 16) & 0xff);
        }
    }
    return out;
}

QImage CDIB::toImage() const
{
    const CDIB full = to24Bit();
    if (full.isNull())
        return QImage();
    QImage image(full.width_, full.height_, QImage::Format_RGB888);
    for (int y = 0; y < full.height_; ++y) {
        const uchar *in = full.row(y);
        uchar *out = image.scanLine(y);
        for (int x = 0; x < full.width_; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return image;
}

QPixmap dibToPixmap(const void *data, size_t size)
{
    // 32-bit RGB, as a bitmap of the screen would be.
    const QImage image = CDIB::fromPacked(data, size).toImage();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
}
