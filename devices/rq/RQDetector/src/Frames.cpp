#include "Frames.h"

#include "Logger.h"
#include "Util.h"

#include <cerrno>
#include <chrono>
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

bool IsReplyStart(const std::uint8_t *b, std::size_t n)
{
    if (n == 0)
        return true;
    const std::uint8_t c = b[0];
    if (c != 0xF3 && c != 0xF4 && c != 0xF5 && c != 0xF6 && c != 0xF8 && c != 0xFA)
        return false;
    if (n >= 2 && b[1] != c)
        return false;
    if (n < 3)
        return true;
    switch (c) {
    case 0xF4:
        return b[2] == 0x06;
    case 0xF6:
        return true;
    case 0xF8:
        return b[2] == 0x01 || b[2] == 0x02;
    case 0xFA:
        return b[2] == 0x02;
    default:
        return b[2] == 0x01;
    }
}

namespace {

constexpr std::size_t kStartSize = 3;

// Packet replies and low-power replies share their start; the type tells them apart.
bool SameCommand(const std::uint8_t *block, const std::uint8_t *expected)
{
    return block[0] == expected[0] && (block[0] != 0xF8 || block[2] == expected[2]);
}

bool Quiet(const std::uint8_t *block)
{
    return (block[0] == 0xF8 && block[2] == 0x01) || block[0] == 0xF3;
}

}  // namespace

bool Com_Recv_datas(IPort *port, std::uint8_t *block, const std::uint8_t *expected, int k, int waitMs,
                    Reply *outcome)
{
    const char *fn = "Com_Recv_datas";
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    auto left = [&] {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        return ms < 0 ? 0 : int(ms);
    };
    Reply result = Reply::None;
    std::size_t have = 0, skipped = 0;
    bool ok = false;
    for (;;) {
        // The start: read what it still needs, then drop leading bytes that begin no block.
        if (!port || !port->WaitQueued(kStartSize - have, left())) {
            if (have || skipped)
                result = Reply::Broken;
            RQLOG(4, fn, "读串口超时");
            break;
        }
        if (port->Read(block + have, kStartSize - have) != long(kStartSize - have)) {
            RQLOG(4, fn, "读串口错");
            result = Reply::Broken;
            break;
        }
        have = kStartSize;
        while (have && !IsReplyStart(block, have)) {
            std::memmove(block, block + 1, --have);
            ++skipped;
        }
        if (have < kStartSize)
            continue;
        if (!port->WaitQueued(kReplySize - kStartSize, left())) {
            // A block that began and never became whole: a short reply.
            RQLOG(4, fn, "读串口超时");
            result = Reply::Broken;
            break;
        }
        if (port->Read(block + kStartSize, kReplySize - kStartSize) != long(kReplySize - kStartSize)) {
            RQLOG(4, fn, "读串口错");
            result = Reply::Broken;
            break;
        }
        have = 0;
        if (!Quiet(block))
            RQLOG(0, fn, "recv:%s", HexDump(block, kReplySize).c_str());
        if (!SameCommand(block, expected)) {
            RQLOG(0, fn, "skipped a block of another command: %s", HexDump(block, 8).c_str());
            continue;
        }
        ok = std::memcmp(block, expected, std::size_t(k)) == 0;
        result = ok ? Reply::Match : Reply::Mismatch;
        break;
    }
    if (skipped)
        RQLOG(0, fn, "skipped %zu bytes that begin no block", skipped);
    if (outcome)
        *outcome = result;
    return ok;
}

std::size_t DiscardInput(IPort *port)
{
    std::size_t dropped = 0;
    std::uint8_t scratch[4096];
    for (long n; port && (n = port->Read(scratch, sizeof scratch)) > 0;)
        dropped += std::size_t(n);
    if (dropped)
        RQLOG(0, "Com_Recv_datas", "discarded %zu stale bytes before the request", dropped);
    return dropped;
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
