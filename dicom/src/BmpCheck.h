#pragma once
// Sanity check of a BMP file before it is handed to the BMP decoder.
#include <cstdint>
#include <string>

namespace brixdcm {

// Largest decoded pixel buffer accepted for one image (256 MiB).
constexpr std::uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;

struct BmpLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint64_t maxDecodedBytes = 0;  // upper bound of the decoded pixel data (3 bytes a pixel)
};

// True when path holds an uncompressed BMP (1, 4, 8, 16, 24 or 32 bits a pixel) whose headers
// are consistent, whose pixel rows are all present in the file and whose decoded pixel data
// stays within kMaxPixelBytes.
bool checkBmpFile(const std::string &path, BmpLayout &layout);

}  // namespace brixdcm
