#pragma once
// The control box's side of the E4 frame protocol: its requests, the fixed discovery frame,
// the packet check the UDP connection applies to every datagram, the 128-byte ROM read out
// of an answer, the sequence rule, the status mapping and the E4/E5 command data parsers.
#include <cstdint>
#include <ctime>

#include "fpd/e4/E4Frame.h"

namespace pellock {

using fpd::e4::CE4Request;
using fpd::e4::CE4RequestT;
using fpd::e4::CE4Response;

constexpr int kRomSize = 128;
constexpr int kUnwrapBufferSize = 1024;

// Sync: the local date and time (year high byte first, month 1-12, day, hour, minute,
// second), then 7 zero bytes.
struct CE4Request_SyncSeqNo : CE4RequestT<0x00> {
    CE4Request_SyncSeqNo();
    explicit CE4Request_SyncSeqNo(const std::tm &local);
};
struct CE4Request_ZorbPellockRomRead : CE4RequestT<204> { CE4Request_ZorbPellockRomRead(); };
struct CE4Request_ZorbPellockRomWrite : CE4RequestT<204> {
    explicit CE4Request_ZorbPellockRomWrite(const uint8_t (&rom)[kRomSize]);
};
struct CE4EnterUpgrade : CE4RequestT<0xE0> { CE4EnterUpgrade(uint8_t type, uint32_t length); };
// Packet number low byte first (microcontroller image).
struct CE4DownloadMcuFile : CE4RequestT<0xE1> {
    CE4DownloadMcuFile(uint32_t packet, const uint8_t *data, uint16_t length);
};
// Packet number high byte first.
struct CE4DownloadFile : CE4RequestT<0xE1> {
    CE4DownloadFile(uint32_t packet, const uint8_t *data, uint16_t length);
};
// The closing request: command 0, empty payload.
using CE4Request_Close = CE4RequestT<256>;

constexpr uint8_t kDiscoveryFrame[14] = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05,
                                         0x01, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA};
constexpr uint8_t kCmdDiscovery = 0x60;
constexpr uint8_t kCmdRom = 0xCC;
constexpr uint8_t kCmdEnterUpgrade = 0xE0;
constexpr uint8_t kCmdDownload = 0xE1;

// The sequence number after `current`: 255 is followed by 2.
inline uint8_t NextSeqNo(uint8_t current) { return current == 255 ? 2 : static_cast<uint8_t>(current + 1); }

// False: not a packet of this protocol. True: complete tells whether the bytes hold the
// whole packet, packetLength its length.
bool CheckPacket(const uint8_t *data, int length, bool *complete, int *packetLength);

// Reads 128 payload bytes at the read position (acknowledgement) or at byte 10 (pushed
// frame) and advances the position; false when the frame is too short or foreign.
bool ReadRomPayload(const CE4Response &answer, uint16_t &readPos, uint8_t *out128);

// SDK error codes of an acknowledgement status other than 0x80.
enum BoxError : int {
    kErrNone = 0,
    kErrInvalidParam = 20,
    kErrTimeout = 22,
    kErrInvalidPacket = 26,
    kErrConnection = 32,
    kErrOtherSegment = 46,
    kErrDetector = 1001,
    kErrBox = 1002,
    kErrSeqNo = 1006,
    kErrBusy = 1007,
    kErrStatus8A = 1008,
};
int ErrorOfStatus(uint8_t status);

// ---- Command data parsers ---------------------------------------------------------------
class iCmdDataParser {
public:
    virtual ~iCmdDataParser() = default;
    virtual void Wrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) = 0;
    virtual void Unwrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) = 0;
};
class E4CmdDataParser : public iCmdDataParser {
public:
    void Wrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) override;
    void Unwrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) override;
};
constexpr int kE5PrefixSize = 24;
class E5CmdDataParser : public iCmdDataParser {
public:
    void Wrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) override;
    void Unwrap(const uint8_t *src, int length, uint8_t *dst, int *dstLength) override;
};

// The parser registered under name, else the E4 parser; valid while the library is loaded.
iCmdDataParser *GetCmdDataParser(const char *name);
// Unwraps a datagram as E4, then E5, until the result starts 55 AB (its last byte then
// becomes 0xAA); buffer holds kUnwrapBufferSize bytes. Always true.
bool UnwrapFrame(const uint8_t *datagram, int length, uint8_t *buffer, int *bufferLength);

}  // namespace pellock
