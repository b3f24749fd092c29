#include "exposuretool/UserRomConfig.h"

#include <cstdio>
#include <cstdlib>

#include "exposuretool/TobrinBinding.h"

namespace exposuretool {

namespace {
constexpr int kRomWriteWaitMs = 20000;
}

std::string MacText(const std::array<std::string, 6> &boxes) {
    unsigned bytes[6] = {};
    for (size_t i = 0; i < boxes.size(); ++i) {
        char *end = nullptr;
        const unsigned long value = std::strtoul(boxes[i].c_str(), &end, 16);
        bytes[i] = end == boxes[i].c_str() ? 0u : unsigned(value & 0xFF);
    }
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

std::array<std::string, 6> MacBoxes(const std::string &text) {
    std::array<std::string, 6> boxes;
    for (size_t i = 0; i < boxes.size() && 2 * i < text.size(); ++i) boxes[i] = text.substr(2 * i, 2);
    return boxes;
}

uint32_t IpFromText(const std::string &text) {
    unsigned parts[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4 && at <= text.size(); ++i) {
        const size_t dot = text.find('.', at);
        const std::string piece = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        const unsigned long value = std::strtoul(piece.c_str(), nullptr, 10);
        parts[i] = value > 255 ? 0 : unsigned(value);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
}

std::string IpText(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(a >> 24), int((a >> 16) & 0xFF), int((a >> 8) & 0xFF),
                  int(a & 0xFF));
    return text;
}

std::string WriteUserRomConfig(CTobrinBinding &binding, uint32_t ip, const std::array<std::string, 6> &mac,
                               int integrateTime) {
    binding.SetAttrText(kAttrSrcIp, IpText(ip).c_str());
    binding.SetAttrText(kAttrSrcMac, MacText(mac).c_str());
    binding.SetAttrInt(kAttrIntegrateTime, integrateTime);
    const int result = binding.InvokeAndWait(kCmdWriteUserROM, kRomWriteWaitMs);
    return result == 0 ? std::string("Config modified") : binding.ErrorText(result);
}

}  // namespace exposuretool
