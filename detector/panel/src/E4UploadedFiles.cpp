// Files the panel uploads: custom-file containers unpacked into a folder, and correction
// files saved as the driver's templates (containers as they are, raw files converted).
#include <algorithm>
#include <quillon/platform/WholeFile.h>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"
#include "fpd/e4/E4FileTransfer.h"
#include "fpd/panel/E4UpdateFile.h"

namespace fpd {

namespace {

constexpr uint32_t kContainerMinimum = 1024;

bool isContainer(const uint8_t *data, size_t length) {
    return length > kContainerMinimum && data[0] == 0x49 && data[1] == 0x49;
}

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A new file whole or not there; an addition appended whole or not at all.
bool writeFile(const std::string &path, const char *mode, const uint8_t *data, uint32_t length) {
    if (mode[0] == 'a') return quillon::platform::appendWhole(path, std::string(reinterpret_cast<const char *>(data), length));
    return quillon::platform::writeWholeFile(path, data, length);
}

// The file name a custom-file entry's first block holds, up to its first zero byte.
std::string entryName(const CDataBlock &block) {
    if (!block.data || block.length == 0) return std::string();
    const char *text = reinterpret_cast<const char *>(block.data);
    return std::string(text, strnlen(text, block.length));
}

bool sameBlock(const CDataBlock &a, const CDataBlock &b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

}  // namespace

int ParseCustomFile(const std::string &targetFolder, const uint8_t *data, size_t length) {
    if (!data || length == 0) return -1;
    if (!isContainer(data, length) || length > UINT32_MAX) return 0;
    CFpdFileBase container;
    if (container.LoadFromBuffer(data, static_cast<uint32_t>(length)) != 0 ||
        container.GetFileType() != u"custom files" || container.blocks.empty() || container.blocks.size() % 3 != 0)
        return -2;
    // Every name is checked before anything is written.
    for (size_t i = 0; i < container.blocks.size(); i += 3) {
        const std::string text = entryName(container.blocks[i]);
        if (!text.empty() && !e4::IsSafePathComponent(text, e4::kMaxNameComponent)) return -3;
    }
    CreateDirectories(StringToWString(targetFolder).c_str());
    for (size_t i = 0; i < container.blocks.size(); i += 3) {
        const std::string text = entryName(container.blocks[i]);
        if (text.empty()) continue;
        const std::string path = JoinPath(targetFolder, text);
        std::remove(path.c_str());
        const CDataBlock &contents = container.blocks[i + 1];
        if (!writeFile(path, "wb", contents.data, contents.length)) return -4;
    }
    return 0;
}

int ParseCorrectionFile(int product, int32_t type, const std::string &target, const uint8_t *data, size_t length,
                        int width, int height) {
    if (!data || length == 0) return -1;
    if (length > UINT32_MAX) return -1;
    const uint32_t size = static_cast<uint32_t>(length);
    if (isContainer(data, length)) {
        CFpdFileBase container;
        if (container.LoadFromBuffer(data, size) == 0) {
            if (container.GetFileType().find(u"defect") != WString::npos && container.blocks.size() > 4) {
                const CDataBlock fifth = container.blocks[4];
                std::string text = target.size() >= 3 ? target.substr(0, target.size() - 3) + "txt" : "txt";
                writeFile(text, "w", fifth.data, fifth.length);
                std::vector<CDataBlock> kept;
                for (const CDataBlock &b : container.blocks)
                    if (!sameBlock(b, fifth)) kept.push_back(b);
                container.blocks = std::move(kept);
            }
            return container.SaveToFile(target, false) == 0 ? 0 : -4;
        }
    }
    const uint64_t pixels = width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
    switch (type) {
    case e4::Enm_File_Gain: {
        if (size < 20) return -10;
        CGainTemplateFile gain;
        gain.SetProductNo(static_cast<uint16_t>(product));
        const uint16_t n = std::min<uint16_t>(le16(data + 8), 64);
        gain.SetGainImageCount(n);
        gain.SetGainTargetLevel(le16(data + 10));
        uint64_t at = 12;
        for (uint16_t i = 0; i < n; ++i, at += 2) {
            if (at + 2 > size) return -12;
            gain.SetU16(422 + 4u * i, le16(data + at));
        }
        for (uint16_t i = 0; i < n; ++i, at += 2) {
            if (at + 2 > size) return -13;
            gain.SetU16(424 + 4u * i, le16(data + at));
        }
        const uint32_t rest = static_cast<uint32_t>(size - at);
        if (rest < pixels * n * 2) return -14;
        if (gain.Create(width, height, rest) != 0 || rest == 0) return -11;
        std::memcpy(gain.blocks[0].data, data + at, rest);
        return gain.SaveToFile(target, false) == 0 ? 0 : -4;
    }
    case e4::Enm_File_Defect: {
        // The map, the row flags and the column flags must all lie within the data.
        if (size < (pixels + static_cast<uint64_t>(height > 0 ? height : 0)) + 8 ||
            size < pixels + static_cast<uint64_t>(height > 0 ? height : 0) + static_cast<uint64_t>(width > 0 ? width : 0) + 8)
            return -20;
        CDefectTemplateFile defect;
        defect.SetProductNo(static_cast<uint16_t>(product));
        if (pixels == 0 || defect.Create(width, height, data + 8, data + 8 + pixels, data + 8 + pixels + height, nullptr) != 0)
            return -21;
        return defect.SaveToFile(StringToWString(target), false) == 0 ? 0 : -4;
    }
    case e4::Enm_File_Lag: {
        if (size <= 128) return -30;
        CCommonTemplateFile lag;
        lag.SetProductNo(static_cast<uint16_t>(product));
        if (lag.SetImage(width, height, data + 128, size - 128) != 0) return -31;
        lag.SetFileType(u"lag");
        return lag.SaveToFile(target, false) == 0 ? 0 : -4;
    }
    default:
        return 0;
    }
}

}  // namespace fpd
