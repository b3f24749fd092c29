#include "fpd/e4/E4Frame.h"

#include <algorithm>

#include "fpd/Text.h"
#include "fpd/Utils.h"

namespace fpd::e4 {

uint32_t PreviewDataBytes(uint32_t dataBytesPerPacket, uint32_t previewFactor) {
    if (previewFactor == 0) previewFactor = 1;
    return (dataBytesPerPacket / previewFactor) & ~1u;
}

bool CheckOtherFrame(const uint8_t *data, uint32_t count, uint32_t dataBytesPerPacket, uint32_t previewFactor,
                     bool &complete, uint32_t &frameLength) {
    complete = false;
    frameLength = 0;
    if (count < 2) return true;
    const uint16_t prefix = PrefixOf(data);
    if (!IsKnownPrefix(prefix)) return false;
    if (count < 12) return true;
    uint32_t length = 0;
    switch (prefix) {
    case kPrefixCommand:
    case kPrefixZero:
        if (data[4] != 0x55) return false;
        length = static_cast<uint32_t>(data[5] << 8 | data[6]) + 9;
        // Shorter than the smallest command frame, or longer than any (the request buffer
        // bounds every answer): a damaged length, and the bytes are searched for the next frame.
        if (length < 12 || length > kRequestBufferSize) return false;
        break;
    case kPrefixImageHeader:
        length = static_cast<uint32_t>(data[4] | data[5] << 8);
        if (length < kMinImageHeaderLength) length = kMinImageHeaderLength;
        if (length > kMaxImageHeaderLength) return false;
        break;
    case kPrefixPreview11:
    case kPrefixPreview12:
        length = PreviewDataBytes(dataBytesPerPacket, previewFactor) + 18;
        break;
    case kPrefixFileStep:
        length = static_cast<uint32_t>(data[4] | data[5] << 8);
        if (length != kFileStepFrameLength) return false;
        break;
    case kPrefixFileData:
        length = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                 static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
        if (length != kFileDataFrameLength) return false;
        break;
    default:
        length = dataBytesPerPacket + 18;
        break;
    }
    frameLength = length;
    if (IsImageDataPrefix(prefix)) {
        if (CheckPacketEnd(data, count, dataBytesPerPacket, previewFactor, length, complete)) return true;
        frameLength = 0;
        return false;
    }
    complete = count >= length;
    // A command frame ends with its end byte; a frame without one at its claimed length
    // has a wrong length, and costs only itself.
    if (complete && (prefix == kPrefixCommand || prefix == kPrefixZero) && data[length - 1] != kCommandEndByte) {
        complete = false;
        frameLength = 0;
        return false;
    }
    return true;
}

int BeginsFrame(const uint8_t *next, uint32_t count, uint32_t dataBytesPerPacket, uint32_t previewFactor) {
    if (count < 2) return -1;
    const uint16_t prefix = PrefixOf(next);
    if (!IsKnownPrefix(prefix)) return 0;
    if (IsImageDataPrefix(prefix)) return 1;
    // The head that the boundary test measures a frame by: the first 12 bytes.
    if (count < 12) return -1;
    bool complete = false;
    uint32_t length = 0;
    return CheckOtherFrame(next, 12, dataBytesPerPacket, previewFactor, complete, length) ? 1 : 0;
}

// ---- CE4Request -------------------------------------------------------------------------

CE4Request::CE4Request() {
    std::memset(buffer_, 0, sizeof buffer_);
    buffer_[0] = 0x55;
    buffer_[1] = 0xAB;
    buffer_[4] = 0x55;
    bind();
}

CE4Request::CE4Request(const CE4Request &other) : payloadLength_(other.payloadLength_) {
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    bind();
}

CE4Request &CE4Request::operator=(const CE4Request &other) {
    if (this != &other) {
        std::memcpy(buffer_, other.buffer_, sizeof buffer_);
        payloadLength_ = other.payloadLength_;
    }
    return *this;
}

void CE4Request::bind() {
    Data.Bind([this] { return static_cast<const uint8_t *>(buffer_); });
    Size.Bind([this] { return Encode(); });
    Length.Bind([this] { return static_cast<uint16_t>(buffer_[5] << 8 | buffer_[6]); });
    SeqNo.Bind([this] { return buffer_[7]; }, [this](const uint8_t &v) { buffer_[7] = v; });
    Reserved.Bind([this] { return buffer_[8]; }, [this](const uint8_t &v) { buffer_[8] = v; });
    Cmd.Bind([this] { return buffer_[9]; }, [this](const uint8_t &v) { buffer_[9] = v; });
}

uint16_t CE4Request::Encode() {
    if (payloadLength_ < 2) payloadLength_ = 2;  // the padding bytes are still zero
    const uint16_t field = static_cast<uint16_t>(payloadLength_ + 3);
    buffer_[5] = static_cast<uint8_t>(field >> 8);
    buffer_[6] = static_cast<uint8_t>(field);
    buffer_[10 + payloadLength_] = GetCheckSum();
    buffer_[11 + payloadLength_] = 0xAA;
    return static_cast<uint16_t>(payloadLength_ + 12);
}

void CE4Request::AppendPayload(const void *bytes, uint16_t count) {
    if (static_cast<uint32_t>(payloadLength_) + count > kMaxPayload) return;
    std::memcpy(buffer_ + 10 + payloadLength_, bytes, count);
    payloadLength_ = static_cast<uint16_t>(payloadLength_ + count);
}

void CE4Request::AppendBE16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    AppendPayload(b, 2);
}
void CE4Request::AppendLE16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    AppendPayload(b, 2);
}
void CE4Request::AppendBE32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    AppendPayload(b, 4);
}
void CE4Request::AppendLE32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    AppendPayload(b, 4);
}
void CE4Request::AppendFill(uint8_t value, uint16_t count) {
    uint8_t b[kMaxPayload];
    if (count > kMaxPayload) return;
    std::memset(b, value, count);
    AppendPayload(b, count);
}

void CE4Request::AppendText(const WString &text, uint16_t n) {
    const std::string narrow = WStringToString(text);
    uint8_t b[kMaxPayload] = {};
    if (n > kMaxPayload) return;
    const std::size_t used = Utf8CutLength(narrow.data(), narrow.size(), n);
    std::memcpy(b, narrow.data(), used);
    AppendPayload(b, n);
}

void CE4Request::AppendIPv4(const WString &dotted) {
    // An address that is no dotted IPv4 address (a part above 255 among them) goes as 0.0.0.0.
    uint32_t address = 0;
    if (!ParseIPv4(WStringToString(dotted), address)) address = 0;
    const uint8_t b[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                          static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    AppendPayload(b, 4);
}

// ---- CE4Response ------------------------------------------------------------------------

CE4Response::CE4Response(const uint8_t *frame, uint16_t length) : frame_(frame), frameLength_(length) {}

uint16_t CE4Response::Prefix() const { return frameLength_ >= 2 ? PrefixOf(frame_) : 0; }

uint16_t CE4Response::PayloadLength() const {
    const uint16_t h = FrameType() == kPushFrameType ? 3 : 5;
    return Length() > h ? static_cast<uint16_t>(Length() - h) : 0;
}

const uint8_t *CE4Response::take(uint16_t n) {
    if (frameLength_ < 12) return nullptr;
    const uint16_t prefix = Prefix();
    if (prefix != kPrefixCommand && prefix != kPrefixZero) return nullptr;
    const bool push = FrameType() == kPushFrameType;
    const uint32_t h = push ? 3 : 5;
    if (readPos_ + h + n > Length()) return nullptr;
    const uint32_t at = (push ? 10u : 12u) + readPos_;
    if (at + n > frameLength_) return nullptr;  // the length field promises more than arrived
    readPos_ = static_cast<uint16_t>(readPos_ + n);
    return frame_ + at;
}

bool CE4Response::ReadByte(uint8_t &value) {
    const uint8_t *p = take(1);
    if (!p) return false;
    value = p[0];
    return true;
}

bool CE4Response::ReadWord(uint16_t &value) {
    const uint8_t *p = take(2);
    if (!p) return false;
    value = static_cast<uint16_t>(p[0] << 8 | p[1]);
    return true;
}

bool CE4Response::ReadDword(uint32_t &value) {
    const uint8_t *p = take(4);
    if (!p) return false;
    value = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    return true;
}

bool CE4Response::ReadPayload(void *out, uint16_t n) {
    const uint8_t *p = take(n);
    if (!p) return false;
    std::memcpy(out, p, n);
    return true;
}

CDataBlock CE4Response::ToAckBlock() const {
    const uint32_t t = frameLength_;
    if (FrameType() != kPushFrameType || t < 12) return CDataBlock(frame_, t);
    CDataBlock block(t + 2);
    uint8_t *b = block.data;
    b[0] = frame_[0];
    b[1] = frame_[1];
    b[2] = 0x00;
    std::memcpy(b + 3, frame_ + 3, 6);
    b[9] = kStatusSuccess;
    b[10] = frame_[9];
    b[11] = 0x00;
    std::memcpy(b + 12, frame_ + 10, t - 11);
    b[t + 1] = 0x00;
    return block;
}

// ---- CE4Ack2Detector --------------------------------------------------------------------

CE4Ack2Detector::CE4Ack2Detector(const uint8_t *frame, uint32_t length)
    : echoLength_(static_cast<uint16_t>(std::min<uint32_t>(length, kRequestBufferSize))) {
    std::memcpy(buffer_, frame, echoLength_);
    AckFlag.Bind([this] { return buffer_[23]; }, [this](const uint8_t &v) { buffer_[23] = v; });
    CompleteStatus.Bind([this] { return buffer_[24]; }, [this](const uint8_t &v) { buffer_[24] = v; });
}

}  // namespace fpd::e4
