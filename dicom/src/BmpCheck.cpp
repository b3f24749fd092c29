/*
 * Reads a BMP's fixed headers and works out, in 64-bit arithmetic, how many bytes its palette and
 * pixel rows need, then compares that with the real file size. No pixel is read, so the cost stays
 * the same whatever dimensions the headers claim. The layout is filled only after the last check,
 * so a refused file leaves the caller's values as they were.
 */
#include "BmpCheck.h"
#include "SizeCheck.h"

#include <cstdio>
#include <sys/stat.h>

namespace brixdcm {
namespace {

std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char *p)
{
    // Each byte is widened before its shift; a top byte of 0x80 or more would not fit a signed
    // int.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

bool checkBmpFile(const std::string &path, BmpLayout &layout)
{
    struct stat st {};
    // Tested before opening, since opening a FIFO for reading would block until a writer appears.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const std::uint64_t fileSize = std::uint64_t(st.st_size);

    unsigned char head[54];
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head || head[0] != 'B' || head[1] != 'M')
        return false;

    const std::uint32_t dataOffset = le32(head + 10);
    const std::uint32_t infoSize = le32(head + 14);
    const std::int32_t width = std::int32_t(le32(head + 18));
    const std::int32_t height = std::int32_t(le32(head + 22));
    const std::uint16_t planes = le16(head + 26);
    const std::uint16_t bpp = le16(head + 28);
    const std::uint32_t compression = le32(head + 30);
    const std::uint32_t colors = le32(head + 46);

    if (infoSize < 40 || std::uint64_t(14) + infoSize > fileSize)
        return false;
    if (planes != 1 || compression != 0)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if (width <= 0 || width > 0xFFFF || height == 0 || height < -0xFFFF || height > 0xFFFF)
        return false;
    if (bpp <= 8) {
        if (colors > (1u << bpp))
            return false;
        // A count of 0 means the full palette: 256 entries at 8 bits, so 14 + 40 + 1024 bytes at
        // least.
        const std::uint64_t entries = colors ? colors : (1u << bpp);
        if (std::uint64_t(14) + infoSize + 4 * entries > fileSize)
            return false;
    }

    const std::uint64_t w = std::uint64_t(width);
    // A negative height marks rows stored top-down; only its magnitude counts here.
    const std::uint64_t h = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
    std::uint64_t rowBits = 0, stride = 0, pixelBytes = 0, end = 0, decoded = 0;
    if (!checkedProduct({w, bpp}, rowBits) || !checkedSum(rowBits, 31, rowBits))
        return false;
    // Rows are padded to four bytes: 5 pixels at 24 bits give (120 + 31) / 32 * 4 = 16.
    stride = rowBits / 32 * 4;
    if (!checkedProduct({stride, h}, pixelBytes) || !checkedSum(dataOffset, pixelBytes, end))
        return false;
    if (dataOffset < std::uint64_t(14) + infoSize || end > fileSize)
        return false;
    if (!checkedProduct({w, h, 3}, decoded) || decoded > kMaxPixelBytes)
        return false;

    layout.width = std::uint32_t(w);
    layout.height = std::uint32_t(h);
    layout.bitsPerPixel = bpp;
    layout.maxDecodedBytes = decoded;
    return true;
}

}  // namespace brixdcm
