#pragma once
// Frames of the E4 panel protocol: the command request the host builds, the read-only view
// of a received frame, the image-header echo, and the frame boundary test the connection
// library asks before it hands a frame over.
#include <cstdint>
#include <cstring>

#include "fpd/Property.h"
#include "fpd/Utils.h"

namespace fpd::e4 {

// First two bytes of every frame, little-endian (0xAB55 travels as 55 AB).
enum Enm_E4Prefix : uint16_t {
    kPrefixZero = 0x0000,
    kPrefixCommand = 0xAB55,
    kPrefixImageHeader = 0xABBA,
    kPrefixPreview11 = 0xAB11,
    kPrefixPreview12 = 0xAB12,
    kPrefixImage21 = 0xAB21,
    kPrefixImage22 = 0xAB22,
    kPrefixImage23 = 0xAB23,
    kPrefixImage33 = 0xAB33,
    kPrefixImageAB = 0xABAB,
    kPrefixImageCD = 0xABCD,
    kPrefixFileData = 0xAB66,
    kPrefixFileStep = 0xAB67,
};

constexpr uint8_t kPushFrameType = 0xA5;
constexpr uint8_t kStatusSuccess = 0x80;
constexpr uint8_t kCommandEndByte = 0xAA;
constexpr uint16_t kRequestBufferSize = 1472;
constexpr uint16_t kMaxPayload = 1018;
// The only lengths a file packet may announce; the echo buffer bounds image headers.
constexpr uint32_t kFileDataFrameLength = 32786;
constexpr uint32_t kFileStepFrameLength = 512;
constexpr uint32_t kMaxImageHeaderLength = kRequestBufferSize;
constexpr uint32_t kMinImageHeaderLength = 34;

// Preview and full-image data packets.
inline bool IsImageDataPrefix(uint16_t prefix) {
    switch (prefix) {
    case kPrefixPreview11: case kPrefixPreview12: case kPrefixImage21: case kPrefixImage22:
    case kPrefixImage23: case kPrefixImage33: case kPrefixImageAB: case kPrefixImageCD:
        return true;
    default:
        return false;
    }
}

inline bool IsKnownPrefix(uint16_t prefix) {
    switch (prefix) {
    case kPrefixZero: case kPrefixCommand: case kPrefixImageHeader: case kPrefixFileData:
    case kPrefixFileStep:
        return true;
    default:
        return IsImageDataPrefix(prefix);
    }
}
inline uint16_t PrefixOf(const uint8_t *frame) { return static_cast<uint16_t>(frame[0] | frame[1] << 8); }

// Data bytes of a preview packet: the full packet's data bytes over the factor, made even.
uint32_t PreviewDataBytes(uint32_t dataBytesPerPacket, uint32_t previewFactor);

// Where the frame at data ends. False: the bytes cannot begin a frame (unknown prefix,
// command frame without 0x55 at byte 4 or with a length field below 3, a file packet or
// image header of a length other than the accepted ones, an image data packet that the
// bytes after it show to be spliced, below). True with complete false: more bytes are needed.
// An image data packet is whole only when the bytes after it begin a frame: a packet that lost
// bytes on the way reads as its head, the rest of its pixels and the start of what followed, and
// what comes after that begins none. Such a packet is no frame (its bytes are searched for the
// next one, and the repair asks for it again); one whose next frame has not begun to arrive waits.
// Full-image data frames, nearly all of an image's stream, are told here; every other frame
// by CheckOtherFrame.
bool CheckOtherFrame(const uint8_t *data, uint32_t count, uint32_t dataBytesPerPacket, uint32_t previewFactor,
                     bool &complete, uint32_t &frameLength);
// Whether the count bytes at next (those after an image data packet) begin a frame: another
// packet, an image header, a command frame or a file packet whose head the boundary test takes.
// 1 yes, 0 no, -1 more bytes needed.
int BeginsFrame(const uint8_t *next, uint32_t count, uint32_t dataBytesPerPacket, uint32_t previewFactor);
// The boundary test's answer for an image data packet of frameLength bytes at data.
inline bool CheckPacketEnd(const uint8_t *data, uint32_t count, uint32_t dataBytesPerPacket, uint32_t previewFactor,
                           uint32_t frameLength, bool &complete) {
    complete = false;
    if (count < frameLength + 2) return true;
    const uint8_t *next = data + frameLength;
    const int begins = IsImageDataPrefix(PrefixOf(next))
                           ? 1
                           : BeginsFrame(next, count - frameLength, dataBytesPerPacket, previewFactor);
    complete = begins > 0;
    return begins != 0;
}
inline bool CheckFrame(const uint8_t *data, uint32_t count, uint32_t dataBytesPerPacket, uint32_t previewFactor,
                       bool &complete, uint32_t &frameLength) {
    if (count >= 12) {
        switch (PrefixOf(data)) {
        case kPrefixImage21: case kPrefixImage22: case kPrefixImage23: case kPrefixImage33: case kPrefixImageAB:
        case kPrefixImageCD:
            frameLength = dataBytesPerPacket + 18;
            if (CheckPacketEnd(data, count, dataBytesPerPacket, previewFactor, frameLength, complete)) return true;
            frameLength = 0;
            return false;
        default:
            break;
        }
    }
    return CheckOtherFrame(data, count, dataBytesPerPacket, previewFactor, complete, frameLength);
}

// ---- Request --------------------------------------------------------------------------
class CE4Request {
public:
    CE4Request();
    CE4Request(const CE4Request &other);
    CE4Request &operator=(const CE4Request &other);
    virtual ~CE4Request() = default;

    virtual uint8_t GetCheckSum() const { return 0; }

    // Pads the payload to two bytes, writes the length field, checksum and end byte;
    // returns the frame length (payload + 12).
    uint16_t Encode();
    // Appends a payload piece unless the payload would pass 1018 bytes (then skipped).
    void AppendPayload(const void *bytes, uint16_t count);
    void AppendByte(uint8_t b) { AppendPayload(&b, 1); }
    void AppendBE16(uint16_t v);
    void AppendLE16(uint16_t v);
    void AppendBE32(uint32_t v);
    void AppendLE32(uint32_t v);
    void AppendFill(uint8_t value, uint16_t count);
    // Text field of n bytes: UTF-8, cut at a character boundary, zero-padded.
    void AppendText(const WString &text, uint16_t n);
    // Four numbers of a dotted address, in text order (0.0.0.0 when it does not parse).
    void AppendIPv4(const WString &dotted);
    uint16_t PayloadLength() const { return payloadLength_; }

    CPropertyT<const uint8_t *> Data;
    CPropertyT<uint16_t> Size;
    CPropertyT<uint16_t> Length;
    CPropertyT<uint8_t> SeqNo;
    CPropertyT<uint8_t> Reserved;
    CPropertyT<uint8_t> Cmd;

protected:
    uint8_t buffer_[kRequestBufferSize];
    uint16_t payloadLength_ = 0;

private:
    void bind();
};

template <unsigned N> class CE4RequestT : public CE4Request {
public:
    CE4RequestT() { buffer_[9] = static_cast<uint8_t>(N & 0xFF); }
};

// ---- Received frame view ----------------------------------------------------------------
class CE4Response {
public:
    CE4Response(const uint8_t *frame, uint16_t length);
    virtual ~CE4Response() = default;

    const uint8_t *Frame() const { return frame_; }
    uint16_t FrameLength() const { return frameLength_; }

    // Command frames.
    uint16_t Prefix() const;
    uint8_t FrameType() const { return ByteAt(2); }
    uint16_t Length() const { return static_cast<uint16_t>(ByteAt(5) << 8 | ByteAt(6)); }
    uint8_t SeqNo() const { return ByteAt(7); }
    uint8_t Reserved() const { return ByteAt(8); }
    uint8_t Status() const { return ByteAt(9); }
    uint8_t Cmd() const { return FrameType() == kPushFrameType ? ByteAt(9) : ByteAt(10); }
    uint16_t PayloadLength() const;

    // Image header and image data frames: bytes past the frame read as 0.
    uint8_t ByteAt(uint32_t offset) const { return offset < frameLength_ ? frame_[offset] : 0; }
    uint16_t Le16At(uint32_t offset) const {
        return static_cast<uint16_t>(ByteAt(offset) | ByteAt(offset + 1) << 8);
    }
    uint32_t Le32At(uint32_t offset) const {
        return Le16At(offset) | static_cast<uint32_t>(Le16At(offset + 2)) << 16;
    }
    // The 32-bit value: image id at 28 of a header, else the value at 12.
    uint32_t ImageDword() const { return Le32At(Prefix() == kPrefixImageHeader ? 28 : 12); }

    bool ReadByte(uint8_t &value);
    bool ReadWord(uint16_t &value);   // big-endian
    bool ReadDword(uint32_t &value);  // little-endian
    bool ReadPayload(void *out, uint16_t n);
    uint16_t ReadPosition() const { return readPos_; }

    // A push frame in acknowledgement form; any other frame copied exactly.
    CDataBlock ToAckBlock() const;

private:
    const uint8_t *take(uint16_t n);

    const uint8_t *frame_;
    uint16_t frameLength_;
    uint16_t readPos_ = 0;
};

// ---- Image header echo ------------------------------------------------------------------
class CE4Ack2Detector : public CE4Request {
public:
    CE4Ack2Detector(const uint8_t *frame, uint32_t length);
    CE4Ack2Detector(const CE4Ack2Detector &) = delete;
    CE4Ack2Detector &operator=(const CE4Ack2Detector &) = delete;
    CPropertyT<uint8_t> AckFlag;         // byte 23
    CPropertyT<uint8_t> CompleteStatus;  // byte 24
    // The echo is sent as received, without Encode.
    const uint8_t *EchoData() const { return buffer_; }
    uint16_t EchoLength() const { return echoLength_; }

private:
    uint16_t echoLength_;
};

}  // namespace fpd::e4
