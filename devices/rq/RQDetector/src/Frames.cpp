#include "Frames.h"

#include "Logger.h"
#include "Util.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rq {

const Header kWake{{0xF3, 0xF3, 0x01, 0, 0, 0, 0, 0}};
const Header kPowerOn{{0xF4, 0xF4, 0x06, 0, 0, 0, 0, 0}};
const Header kInitialCfg{{0xF5, 0xF5, 0x01, 0x05, 0, 0, 0, 0}};
const Header kExpose{{0xF6, 0xF6, 0x01, 0, 0, 0, 0, 0}};
const Header kLowPower{{0xF8, 0xF8, 0x02, 0, 0, 0, 0, 0}};
const Header kVersion{{0xFA, 0xFA, 0x02, 0, 0, 0, 0, 0}};
const Header kPacketReply{{0xF8, 0xF8, 0x01, 0, 0, 0, 0, 0}};

Header PacketRequest(int bits)
{
    Header h{{0xF8, 0xF8, 0x01, 0, std::uint8_t(bits == 18 ? 1 : 0), 0, 0, 0}};
    return h;
}

std::vector<std::uint8_t> BuildFrame(const Header &header, const std::uint8_t *payload, std::size_t n)
{
    std::vector<std::uint8_t> f(header.b, header.b + 8);
    f.push_back(std::uint8_t((n >> 8) & 0xFF));
    f.push_back(std::uint8_t(n & 0xFF));
    if (n)
        f.insert(f.end(), payload, payload + n);
    unsigned sum = 0;
    for (std::uint8_t b : f)
        sum += b;
    sum &= 0xFFFF;
    f.push_back(std::uint8_t(sum & 0xFF));
    f.push_back(std::uint8_t(sum >> 8));
    f.push_back(0x0D);
    f.push_back(0x0A);
    return f;
}

int SendFrame(IPort *port, const Header &header, const std::uint8_t *payload, std::size_t n)
{
    if (n > 0xFFFF)
        return 6;
    auto f = BuildFrame(header, payload, n);
    return Com_Send_datas(port, f.data(), int(f.size()));
}

int Com_Send_datas(IPort *port, const std::uint8_t *bytes, int count)
{
    const char *fn = "Com_Send_datas";
    long n = port ? port->Write(bytes, std::size_t(count), 100 * count + 200) : -1;
    if (n < 0) {
        RQLOG(4, fn, "写串口错误");
        RQLOG(0, fn, "GetLastError() = %d", errno);
        return 6;
    }
    if (n < count) {
        RQLOG(4, fn, "写串口时间溢出");
        return 6;
    }
    const bool quiet = (bytes[0] == 0xF8 && count > 2 && bytes[2] == 0x01) || bytes[0] == 0xF3;
    if (!quiet)
        RQLOG(0, fn, "send:%s", HexDump(bytes, std::size_t(count)).c_str());
    return count;
}

bool Com_Recv_datas(IPort *port, std::uint8_t *block, const std::uint8_t *expected, int k, int waitMs)
{
    const char *fn = "Com_Recv_datas";
    if (!port || !port->WaitQueued(kReplySize, waitMs)) {
        RQLOG(4, fn, "读串口超时");
        return false;
    }
    if (port->Read(block, kReplySize) != long(kReplySize)) {
        RQLOG(4, fn, "读串口错");
        return false;
    }
    const bool quiet = (block[0] == 0xF8 && block[2] == 0x01) || block[0] == 0xF3;
    if (!quiet)
        RQLOG(0, fn, "recv:%s", HexDump(block, kReplySize).c_str());
    return std::memcmp(block, expected, std::size_t(k)) == 0;
}

std::vector<std::uint8_t> ParseCmdHex(const std::string &cmd)
{
    std::string s;
    for (char c : cmd)
        if (c != ' ')
            s += c;
    std::vector<std::uint8_t> out;
    if (s.size() % 2)
        return out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    };
    for (std::size_t i = 0; i < s.size(); i += 2)
        out.push_back(std::uint8_t(nibble(s[i]) << 4 | nibble(s[i + 1])));
    return out;
}

std::uint32_t ExposureTicks(std::uint32_t milliseconds)
{
    return std::uint32_t(double(milliseconds) * 1000.0 / 0.3944208383572688);
}

int PacketCount(int width, int height, int bits)
{
    return int(std::ceil(double(width) * double(height) * double(bits) / 4000.0));
}

bool AssembleFrame(std::vector<std::uint8_t> &stream, int &width, int &height, int margin,
                   std::vector<std::uint16_t> &pixels)
{
    const int W = width, H = height;
    pixels.clear();
    if (W <= 0 || H <= 0 || stream.size() < std::size_t(W) * std::size_t(H) * 2 || stream.size() < 4)
        return false;
    std::swap(stream[0], stream[1]);
    std::swap(stream[2], stream[3]);
    auto pixel = [&](std::size_t k) { return std::uint16_t(stream[2 * k] | stream[2 * k + 1] << 8); };
    if (margin > 0 && margin < W && margin < H && W - 2 * margin > 0 && H - 2 * margin > 0) {
        width = W - 2 * margin;
        height = H - 2 * margin;
        pixels.reserve(std::size_t(width) * std::size_t(height));
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                pixels.push_back(pixel(std::size_t(margin + r) * std::size_t(W) + std::size_t(margin + c)));
        return true;
    }
    pixels.resize(std::size_t(W) * std::size_t(H));
    for (std::size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = pixel(k);
    return margin <= 0;
}

VersionInfo ParseVersionReply(const std::uint8_t *block)
{
    VersionInfo v;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d", block[3], block[4]);
    v.version1 = buf;
    std::snprintf(buf, sizeof buf, "%d.%d", block[5], block[6]);
    v.version2 = buf;
    for (int i = 10; i <= 21; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", block[i]);
        v.id1 += buf;
    }
    for (int i = 22; i <= 32; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", block[i]);
        v.id2 += buf;
    }
    return v;
}

}  // namespace rq
