#pragma once
// Command frames and reply blocks of the RQ detector's serial protocol.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rq {

constexpr std::size_t kReplySize = 512;
constexpr std::size_t kPacketData = 500;

// What the exchanges need of a port; a serial port in use, a memory port in fuzzing.
class IPort {
public:
    virtual ~IPort() = default;
    // Bytes written within timeoutMs, -1 on an error.
    virtual long Write(const std::uint8_t *bytes, std::size_t count, int timeoutMs) = 0;
    // Waits without spinning until count bytes are queued.
    virtual bool WaitQueued(std::size_t count, int timeoutMs) = 0;
    virtual long Read(std::uint8_t *bytes, std::size_t count) = 0;
};

struct Header {
    std::uint8_t b[8];
};
extern const Header kWake, kPowerOn, kInitialCfg, kExpose, kLowPower, kVersion;
// Image-packet request: byte 4 is 1 for 18-bit frames.
Header PacketRequest(int bits);
extern const Header kPacketReply;

std::vector<std::uint8_t> BuildFrame(const Header &header, const std::uint8_t *payload, std::size_t n);
// Writes the frame; n + 14 on success, 6 on any failure.
int SendFrame(IPort *port, const Header &header, const std::uint8_t *payload, std::size_t n);
int Com_Send_datas(IPort *port, const std::uint8_t *bytes, int count);

// What a reply wait came to.
enum class Reply {
    Match,     // a block of the request's command whose first k bytes are the expected ones
    Mismatch,  // a block of the request's command with other bytes (an exposure answer's status)
    Broken,    // bytes came but no whole block of the command: a short block or noise
    None,      // nothing came
};
// A reply block begins with its command byte twice and the type: F3 F3 01, F4 F4 06, F5 F5 01,
// F6 F6 (any type: the exposure status), F8 F8 01 (packet), F8 F8 02 (low power), FA FA 02.
// True when the first n bytes (1 to 3) can begin one.
bool IsReplyStart(const std::uint8_t *bytes, std::size_t n);
// Frames one reply block of expected's command within waitMs: bytes that begin no block are
// skipped, and so are whole blocks of other commands (a late or stale reply). Only the block's
// bytes are read; what follows stays queued. True for Reply::Match.
bool Com_Recv_datas(IPort *port, std::uint8_t *block, const std::uint8_t *expected, int k, int waitMs,
                    Reply *outcome = nullptr);
// Reads and drops whatever is queued; the count dropped.
std::size_t DiscardInput(IPort *port);

// The "cmd" text: spaces removed, pairs of hexadecimal digits (others count 0); odd -> empty.
std::vector<std::uint8_t> ParseCmdHex(const std::string &cmd);
// Ticks of the exposure frame's 32-bit field; kMaxExposureMs is the longest window it holds.
std::uint32_t ExposureTicks(std::uint32_t milliseconds);
constexpr std::uint32_t kMaxExposureMs = 1694024;
int PacketCount(int width, int height, int bits);

// The frame from the packet stream: bytes 0/1 and 2/3 swapped back, 16-bit LE pixels taken
// row by row, cropped by margin on every side when that leaves a frame. Sets width and height
// to the result's size; false when a crop was asked for and refused (the frame stays whole).
bool AssembleFrame(std::vector<std::uint8_t> &stream, int &width, int &height, int margin,
                   std::vector<std::uint16_t> &pixels);

struct VersionInfo {
    std::string version1, version2, id1, id2;
};
VersionInfo ParseVersionReply(const std::uint8_t *block);

}  // namespace rq
