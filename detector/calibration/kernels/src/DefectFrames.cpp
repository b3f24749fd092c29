#include "morvane/DefectFrames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"

namespace morvane {

namespace {

std::string narrowPrefix(const fpd::WString &prefix) {
    std::string p = fpd::WideToNarrowString(prefix);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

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
    if (source.tftCount > 0 && uint64_t(size) == frameBytes * uint64_t(source.tftCount)) {
        if (source.tftIndex < 0 || source.tftIndex >= source.tftCount) return 1;
        if (std::fseek(file.f, long(frameBytes * uint64_t(source.tftIndex)), SEEK_SET) != 0) return 1;
        if (std::fread(dest, 1, std::size_t(frameBytes), file.f) != frameBytes) return 1;
        return 0;
    }
    if (cw > 0 && ch > 0 && m.left >= 0 && m.top >= 0 && m.right >= 0 && m.bottom >= 0 &&
        uint64_t(size) == uint64_t(cw) * uint64_t(ch) * 2u) {
        if (std::fseek(file.f, 0, SEEK_SET) != 0) return 1;
        std::memset(dest, 0, std::size_t(frameBytes));
        for (int r = 0; r < ch; ++r) {
            uint16_t *row = dest + std::size_t(m.top + r) * std::size_t(width) + std::size_t(m.left);
            if (std::fread(row, 2, std::size_t(cw), file.f) != std::size_t(cw)) return 1;
        }
        if (source.newSizeDump)
            WriteRawFrame(dest, std::size_t(width) * std::size_t(height), fpd::NarrowToWide(dumpPath));
        return 0;
    }
    return 1;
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
        result = -180;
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
        if (light) std::memcpy(light, file.blocks[0].data + offset, std::size_t(frameBytes));
        if (dark) std::memcpy(dark, file.blocks[1].data + offset, std::size_t(frameBytes));
        return 0;
    } catch (...) {
        return result ? result : 1;
    }
}

bool WriteRawFrame(const uint16_t *pixels, std::size_t count, const fpd::WString &path) {
    if (!pixels || count == 0) return false;
    try {
        std::string p = fpd::WideToNarrowString(path);
        std::replace(p.begin(), p.end(), '\\', '/');
        std::FILE *f = std::fopen(p.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(pixels, 2, count, f) == count;
        return std::fclose(f) == 0 && ok;
    } catch (...) {
        return false;
    }
}

namespace {
uint16_t roundedUpMedian(std::vector<uint16_t> &v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    if (n % 2) return v[n / 2];
    return uint16_t((uint32_t(v[n / 2 - 1]) + uint32_t(v[n / 2]) + 1) / 2);
}
}  // namespace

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
    const uint16_t m = roundedUpMedian(medians);
    for (int i = 0; i < chamfer; ++i) {
        uint16_t *p = image + std::size_t(i) * std::size_t(width);
        const int k = std::min(chamfer - i, width);
        std::fill(p, p + k, m);
        std::fill(p + width - k, p + width, m);
    }
}

}  // namespace morvane
