#include "pellock/BoxProtocol.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pellock {

namespace {

void appendPacketNumber(CE4Request &r, uint32_t packet, bool lowFirst) {
    const uint8_t b0 = packet & 0xFF, b1 = (packet >> 8) & 0xFF, b2 = (packet >> 16) & 0xFF;
    const uint8_t bytes[3] = {lowFirst ? b0 : b2, b1, lowFirst ? b2 : b0};
    r.AppendPayload(bytes, 3);
}

}  // namespace

CE4Request_SyncSeqNo::CE4Request_SyncSeqNo() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    *this = CE4Request_SyncSeqNo(local);
}

CE4Request_SyncSeqNo::CE4Request_SyncSeqNo(const std::tm &t) {
    AppendBE16(static_cast<uint16_t>(t.tm_year + 1900));
    AppendByte(static_cast<uint8_t>(t.tm_mon + 1));
    AppendByte(static_cast<uint8_t>(t.tm_mday));
    AppendByte(static_cast<uint8_t>(t.tm_hour));
    AppendByte(static_cast<uint8_t>(t.tm_min));
    AppendByte(static_cast<uint8_t>(t.tm_sec));
    AppendFill(0, 7);
}

CE4Request_ZorbPellockRomRead::CE4Request_ZorbPellockRomRead() {
    AppendByte(0x0D);
    AppendByte(0x00);
}

CE4Request_ZorbPellockRomWrite::CE4Request_ZorbPellockRomWrite(const uint8_t (&rom)[kRomSize]) {
    AppendByte(0x0C);
    AppendPayload(rom, kRomSize);
}

CE4EnterUpgrade::CE4EnterUpgrade(uint8_t type, uint32_t length) {
    AppendByte(type);
    AppendBE32(length);
}

CE4DownloadMcuFile::CE4DownloadMcuFile(uint32_t packet, const uint8_t *data, uint16_t length) {
    appendPacketNumber(*this, packet, true);
    if (data) AppendPayload(data, length);
}

CE4DownloadFile::CE4DownloadFile(uint32_t packet, const uint8_t *data, uint16_t length) {
    appendPacketNumber(*this, packet, false);
    if (data) AppendPayload(data, length);
}

bool CheckPacket(const uint8_t *data, int length, bool *complete, int *packetLength) {
    *complete = false;
    *packetLength = 0;
    if (!data || length < 2) return true;
    const uint16_t magic = static_cast<uint16_t>(data[0] | data[1] << 8);
    switch (magic) {
    case 0x0000: case 0xAB11: case 0xAB12: case 0xAB21: case 0xAB22: case 0xAB23:
    case 0xAB33: case 0xAB55: case 0xABAB: case 0xABBA: case 0xABCD:
        break;
    default:
        return false;
    }
    if (length < 12) return true;
    int need = 19;
    if (magic == 0xAB55 || magic == 0x0000) {
        if (data[4] != 0x55) return false;
        need = (data[5] << 8 | data[6]) + 9;
    } else if (magic == 0xABBA) {
        need = data[4] | data[5] << 8;
        if (need < 34) need = 34;
    }
    *packetLength = need;
    *complete = length >= need;
    return true;
}

bool ReadRomPayload(const CE4Response &answer, uint16_t &readPos, uint8_t *out128) {
    const uint16_t magic = answer.Prefix();
    if (magic != 0xAB55 && magic != 0x0000) return false;
    const bool push = answer.FrameType() == fpd::e4::kPushFrameType;
    if (answer.Length() < readPos + kRomSize + (push ? 3 : 5)) return false;
    const uint32_t at = push ? 10u : 12u + readPos;
    if (at + kRomSize > answer.FrameLength()) return false;  // fewer bytes arrived than announced
    std::memcpy(out128, answer.Frame() + at, kRomSize);
    readPos = static_cast<uint16_t>(readPos + kRomSize);
    return true;
}

int ErrorOfStatus(uint8_t status) {
    switch (status) {
    case 0x80: return kErrNone;
    case 0x85: return kErrSeqNo;
    case 0x86: return kErrBusy;
    case 0x8A: return kErrStatus8A;
    default: return kErrDetector;
    }
}

void E4CmdDataParser::Wrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) {
    if (!src || !dst || length < 0) return;
    std::memmove(dst, src, length);
    *dstLength = length;
}

void E4CmdDataParser::Unwrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) {
    Wrap(src, length, dst, dstLength);
}

void E5CmdDataParser::Wrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) {
    if (!src || !dst || length < 0) return;
    std::memmove(dst + kE5PrefixSize, src, length);
    static const uint8_t prefix[6] = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00};
    std::memset(dst, 0, kE5PrefixSize);
    std::memcpy(dst, prefix, sizeof prefix);
    *dstLength = length + kE5PrefixSize;
}

void E5CmdDataParser::Unwrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) {
    if (!src || !dst) return;
    if (length < kE5PrefixSize) {
        *dstLength = 0;
        return;
    }
    std::memmove(dst, src + kE5PrefixSize, length - kE5PrefixSize);
    *dstLength = length - kE5PrefixSize;
}

namespace {

struct ParserRegistry {
    std::mutex lock;
    std::map<std::string, std::function<iCmdDataParser *()>> makers;
    std::map<std::string, std::unique_ptr<iCmdDataParser>> made;

    ParserRegistry() {
        makers["E4CmdDataParser"] = [] { return new E4CmdDataParser; };
        makers["E5CmdDataParser"] = [] { return new E5CmdDataParser; };
    }
    iCmdDataParser *get(const std::string &name) {
        std::lock_guard<std::mutex> g(lock);
        auto it = made.find(name);
        if (it != made.end()) return it->second.get();
        auto m = makers.find(name);
        if (m == makers.end()) return nullptr;
        return (made[name] = std::unique_ptr<iCmdDataParser>(m->second())).get();
    }
};

ParserRegistry &registry() {
    static ParserRegistry r;
    return r;
}

// Filled when the library is loaded.
const bool registered = (registry(), true);

}  // namespace

iCmdDataParser *GetCmdDataParser(const char *name) {
    (void)registered;
    if (name) {
        if (iCmdDataParser *p = registry().get(name)) return p;
    }
    return registry().get("E4CmdDataParser");
}

bool UnwrapFrame(const uint8_t *datagram, int length, uint8_t *buffer, int *bufferLength) {
    *bufferLength = 0;
    for (int protocol = 4; protocol <= 5; ++protocol) {
        const std::string name = "E" + std::to_string(protocol) + "CmdDataParser";
        iCmdDataParser *parser = registry().get(name);
        if (!parser || !datagram || length < 0) {
            *bufferLength = 0;
            continue;
        }
        const int resultLength = protocol == 5 ? length - kE5PrefixSize : length;
        if (resultLength > kUnwrapBufferSize || resultLength < 0) {
            *bufferLength = 0;
            continue;
        }
        parser->Unwrap(datagram, length, buffer, bufferLength);
        if (*bufferLength >= 2 && buffer[0] == 0x55 && buffer[1] == 0xAB) {
            buffer[*bufferLength - 1] = 0xAA;
            break;
        }
    }
    return true;
}

}  // namespace pellock
