/*
 * Loads a light and a dark 16-bit frame, either from two headerless raw files or from one
 * container of blocks, and also offers a raw writer and a corner fill for such frames.
 * LoadDefectFrame picks the way by rawMode and builds the file names from the prefix. The
 * container way first reads the wanted sub-image straight from disk and loads the whole file when
 * the header marks it scrambled. Failures come back as 1 in raw mode and -180 in container mode,
 * exceptions included. The caller owns the buffers, each width times height pixels, and may find
 * them partly written after a failure.
 */
#include "morvane/DefectFrames.h"

#include <quillon/platform/WholeFile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"

namespace morvane {

namespace {

// Backslashes become slashes to match the names appended by the path functions. Nothing is put
// between prefix and name, so a prefix that means a folder must end in a separator.
std::string narrowPrefix(const fpd::WString &prefix) {
    std::string p = fpd::WideToNarrowString(prefix);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Closes the file on every way out, early returns and exceptions included; a failed open leaves f
// null, which the destructor skips.
struct FileCloser {
    std::FILE *f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

// Reads one raw frame file into dest: 0 or 1.
int loadRaw(uint16_t *dest, const std::string &path, const std::string &dumpPath, int width, int height,
            const RawMargins &m, const DefectFrameSource &source) {
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (!file.f || std::fseek(file.f, 0, SEEK_END) != 0) return 1;
    const long size = std::ftell(file.f);
    if (size < 0) return 1;
    const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 2u;
    const int cw = width - m.left - m.right, ch = height - m.top - m.bottom;
    // The size decides the layout. At 4 by 4 pixels a frame takes 32 bytes, so with tftCount 3 a
    // 96-byte file is a stack, and tftIndex 2 starts at byte 64.
    if (source.tftCount > 0 && uint64_t(size) == frameBytes * uint64_t(source.tftCount)) {
        if (source.tftIndex < 0 || source.tftIndex >= source.tftCount) return 1;
        if (std::fseek(file.f, long(frameBytes * uint64_t(source.tftIndex)), SEEK_SET) != 0) return 1;
        if (std::fread(dest, 1, std::size_t(frameBytes), file.f) != frameBytes) return 1;
        return 0;
    }
    // Otherwise the file may hold just the area inside the margins: 4 by 4 pixels with margins of
    // 1 leave 2 by 2, or 8 bytes. With zero margins this is one full frame.
    if (cw > 0 && ch > 0 && m.left >= 0 && m.top >= 0 && m.right >= 0 && m.bottom >= 0 &&
        uint64_t(size) == uint64_t(cw) * uint64_t(ch) * 2u) {
        if (std::fseek(file.f, 0, SEEK_SET) != 0) return 1;
        // The rows are spread into a full-width frame, so the margins must be cleared or they
        // would keep the buffer's old contents. In the 4 by 4 example the first file row lands at
        // pixel 1 * 4 + 1 = 5.
        std::memset(dest, 0, std::size_t(frameBytes));
        for (int r = 0; r < ch; ++r) {
            uint16_t *row = dest + std::size_t(m.top + r) * std::size_t(width) + std::size_t(m.left);
            if (std::fread(row, 2, std::size_t(cw), file.f) != std::size_t(cw)) return 1;
        }
        // The result of the dump is ignored, so a failed write does not fail the load.
        if (source.newSizeDump)
            WriteRawFrame(dest, std::size_t(width) * std::size_t(height), fpd::NarrowToWide(dumpPath));
        return 0;
    }
    return 1;
}

// Built byte by byte, so the value does not depend on the byte order or alignment rules of the
// host.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A plain (not scrambled) "defect frames" container: the asked sub-image of its first two
// blocks read straight into the caller's frames, with the whole-file checks of the container
// load (every block inside the file). 0, -180, or 1 when the file must be read whole.
int loadContainerDirect(uint16_t *light, uint16_t *dark, int width, int height, const DefectFrameSource &source,
                        const std::string &path) {
    constexpr int kRefused = -180, kReadWhole = 1;
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (!file.f || fseeko(file.f, 0, SEEK_END) != 0) return kRefused;
    const off_t end = ftello(file.f);
    if (end < 0) return kRefused;
    const uint64_t total = uint64_t(end);
    fpd::CCommonTemplateFile head;
    const uint32_t headerSize = fpd::CFpdFileBase::kHeaderSize;
    if (total < headerSize || fseeko(file.f, 0, SEEK_SET) != 0 ||
        std::fread(head.header, 1, headerSize, file.f) != headerSize)
        return kRefused;
    // Tested before the size and identity checks, so a scrambled file goes to the whole-file load
    // instead of being refused here.
    if (head.GetU16(fpd::CFpdFileBase::kOffScrambled) != 0) return kReadWhole;
    if (total < uint64_t(headerSize) + head.GetU32(fpd::CFpdFileBase::kOffDataSize)) return kRefused;
    if (head.GetWidth() != width || head.GetHeight() != height || head.GetFileType() != u"defect frames" ||
        head.GetBlockCount() < 2 || head.GetTftWord() != source.tftMask)
        return kRefused;
    const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 2u;
    // A negative tftIndex selects the first sub-image.
    const uint64_t offset = frameBytes * uint64_t(std::max(source.tftIndex, 0));
    uint64_t pos = headerSize, dataAt[2] = {0, 0};
    // The walk covers every block although two are used, because a later block that runs past the
    // end must refuse the file too. Each turn moves pos by at least 16, so an overstated block
    // count ends at the size check.
    for (uint32_t i = 0; i < head.GetBlockCount(); ++i) {
        uint8_t blockHead[16];
        if (pos + 16 > total || fseeko(file.f, off_t(pos), SEEK_SET) != 0 ||
            std::fread(blockHead, 1, 16, file.f) != 16)
            return kRefused;
        const uint32_t len = le32(blockHead);
        if (total < pos + 16 + len) return kRefused;
        // Both frames must hold the sub-image asked for.
        if (i < 2) {
            if (uint64_t(len) < offset + frameBytes) return kRefused;
            dataAt[i] = pos + 16 + offset;
        }
        pos += 16 + uint64_t(len);
    }
    uint16_t *targets[2] = {light, dark};
    // The frames are first touched here, after all checks, so a refused layout leaves them as they
    // were.
    for (int b = 0; b < 2; ++b) {
        if (!targets[b]) continue;
        if (fseeko(file.f, off_t(dataAt[b]), SEEK_SET) != 0 ||
            std::fread(targets[b], 1, std::size_t(frameBytes), file.f) != frameBytes)
            return kRefused;
    }
    return 0;
}

}  // namespace

std::string DefectLightRawPath(const fpd::WString &prefix, int n) {
    return narrowPrefix(prefix) + "dftlight/" + std::to_string(n) + ".raw";
}
std::string DefectDarkRawPath(const fpd::WString &prefix, int n) {
    return narrowPrefix(prefix) + "dftdark/" + std::to_string(n) + ".raw";
}
std::string DefectNewSizePath(const fpd::WString &prefix, bool light, int n) {
    return narrowPrefix(prefix) + "newsize/" + (light ? "dftlight/" : "dftdark/") + std::to_string(n) + ".raw";
}
std::string DefectContainerPath(const fpd::WString &prefix, int n) {
    return narrowPrefix(prefix) + std::to_string(n) + ".dff";
}

// Either target may be null and is then not filled. In raw mode the dark file is tried only when
// the light one loaded or was not asked for.
int LoadDefectFrame(uint16_t *light, uint16_t *dark, int width, int height, const RawMargins &margins,
                    const DefectFrameSource &source, int n) {
    int result = 0;
    try {
        if (width <= 0 || height <= 0) return source.rawMode ? 1 : -180;
        if (source.rawMode) {
            if (light) result = loadRaw(light, DefectLightRawPath(source.prefix, n),
                                        DefectNewSizePath(source.prefix, true, n), width, height, margins, source);
            if (result == 0 && dark)
                result = loadRaw(dark, DefectDarkRawPath(source.prefix, n), DefectNewSizePath(source.prefix, false, n),
                                 width, height, margins, source);
            return result;
        }
        // Set before the calls that may throw, so that the handler reports -180 here; in raw mode
        // result is still 0 at that point and the handler turns it into 1.
        result = -180;
        const int direct = loadContainerDirect(light, dark, width, height, source,
                                               DefectContainerPath(source.prefix, n));
        if (direct != 1) return direct;
        fpd::CCommonTemplateFile file;
        if (file.LoadFromFile(DefectContainerPath(source.prefix, n)) != 0) return result;
        if (file.GetWidth() != width || file.GetHeight() != height) return result;
        if (file.GetFileType() != u"defect frames") return result;
        if (file.blocks.size() < 2 || file.GetTftWord() != source.tftMask) return result;
        const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 2u;
        const uint64_t offset = frameBytes * uint64_t(std::max(source.tftIndex, 0));
        // Both blocks must hold the sub-image asked for.
        for (int b = 0; b < 2; ++b)
            if (!file.blocks[std::size_t(b)].data || uint64_t(file.blocks[std::size_t(b)].length) < offset + frameBytes)
                return result;
        // Block 0 holds the light frame and block 1 the dark one, the same order as in the direct
        // read.
        if (light) std::memcpy(light, file.blocks[0].data + offset, std::size_t(frameBytes));
        if (dark) std::memcpy(dark, file.blocks[1].data + offset, std::size_t(frameBytes));
        return 0;
    } catch (...) {
        return result ? result : 1;
    }
}

// Writes the bare pixels in host byte order with no header; count is in pixels, not bytes.
bool WriteRawFrame(const uint16_t *pixels, std::size_t count, const fpd::WString &path) {
    if (!pixels || count == 0) return false;
    try {
        std::string p = fpd::WideToNarrowString(path);
        std::replace(p.begin(), p.end(), '\\', '/');
        return quillon::platform::writeWholeFile(p, pixels, count * 2);
    } catch (...) {
        return false;
    }
}

namespace {
// Sorts the caller's vector in place and needs at least one element. An even count gives the mean
// of the two middle values, rounded up: 3 and 4 give (3 + 4 + 1) / 2 = 4.
uint16_t roundedUpMedian(std::vector<uint16_t> &v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    if (n % 2) return v[n / 2];
    return uint16_t((uint32_t(v[n / 2 - 1]) + uint32_t(v[n / 2]) + 1) / 2);
}
}  // namespace

// The bounds are inclusive. The height is not passed in, so bottom and the chamfer rows must lie
// inside the image.
void FillChamferCorners(int width, int chamfer, int left, int top, int right, int bottom, uint16_t *image) {
    if (!image || chamfer <= 0 || width <= 0) return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width - 1);
    if (right < left || bottom < top) return;
    std::vector<uint16_t> row, medians;
    for (int y = top; y <= bottom; ++y) {
        const uint16_t *p = image + std::size_t(y) * std::size_t(width);
        row.assign(p + left, p + right + 1);
        medians.push_back(roundedUpMedian(row));
    }
    // The fill value is the median of the row medians, taken before any corner pixel is
    // overwritten.
    const uint16_t m = roundedUpMedian(medians);
    for (int i = 0; i < chamfer; ++i) {
        uint16_t *p = image + std::size_t(i) * std::size_t(width);
        // Each row down fills one pixel less per side: chamfer 3 gives 3, 2 and 1 pixels in rows 0
        // to 2. The triangles sit at the image's own top corners, not at those of the measured
        // area.
        const int k = std::min(chamfer - i, width);
        std::fill(p, p + k, m);
        std::fill(p + width - k, p + width, m);
    }
}

}  // namespace morvane
