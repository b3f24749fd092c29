#include <gtest/gtest.h>

#include "Bytes.h"
#include "fpd/e4/E4Frame.h"

using namespace fpd::e4;
using e4test::Hex;
using e4test::ToHex;

namespace {

std::string sent(CE4Request &r) {
    const uint16_t n = r.Size.Get();
    return ToHex(r.Data.Get(), n);
}

TEST(E4Request, EmptyRequestIsPaddedAndFinalised) {
    CE4RequestT<0x04> r;
    r.SeqNo.Set(7);
    EXPECT_EQ(sent(r), "55 AB 00 00 55 00 05 07 00 04 00 00 00 AA");
    EXPECT_EQ(r.Length.Get(), 5);
    EXPECT_EQ(sent(r), "55 AB 00 00 55 00 05 07 00 04 00 00 00 AA");  // Encode twice: same frame
}

TEST(E4Request, OneBytePayloadGetsSecondZero) {
    CE4RequestT<0x0E> r;
    r.AppendByte(0x03);
    EXPECT_EQ(sent(r), "55 AB 00 00 55 00 05 00 00 0E 03 00 00 AA");
}

TEST(E4Request, PayloadStopsAt1018Bytes) {
    struct Case { uint16_t piece; uint16_t expected; };
    for (const Case c : {Case{6, 1018}, Case{7, 1012}}) {
        CE4RequestT<0x6E> r;
        r.AppendFill(0x11, 1012);
        r.AppendFill(0x22, c.piece);
        EXPECT_EQ(r.PayloadLength(), c.expected) << c.piece;
        EXPECT_EQ(r.Size.Get(), c.expected + 12);
        EXPECT_EQ(r.Data.Get()[11 + c.expected], 0xAA);
    }
}

TEST(E4Request, Template256WritesZeroCommandAndCopiesRebind) {
    CE4RequestT<256> r;
    r.Cmd.Set(0x33);
    CE4Request copy(r);
    r.Cmd.Set(0x44);
    EXPECT_EQ(copy.Cmd.Get(), 0x33);  // the copy's accessors see the copy
    EXPECT_EQ(CE4RequestT<256>().Cmd.Get(), 0x00);
}

struct CheckCase {
    const char *name;
    std::vector<uint8_t> bytes;
    bool result;
    bool complete;
    uint32_t length;
};

std::vector<uint8_t> withLength(std::vector<uint8_t> head, size_t total) {
    head.resize(total, 0);
    return head;
}

// A frame of total bytes (head, then zeros) and the bytes that came after it.
std::vector<uint8_t> followedBy(std::vector<uint8_t> head, size_t total, const std::vector<uint8_t> &after) {
    head.resize(total, 0);
    head.insert(head.end(), after.begin(), after.end());
    return head;
}

TEST(E4CheckFrame, Table) {
    const std::vector<CheckCase> cases = {
        {"one byte", Hex("55"), true, false, 0},
        {"eleven bytes", Hex("55 AB 00 00 55 00 05 07 00 04 00"), true, false, 0},
        {"unknown prefix", Hex("56 AB 00 00 55 00 05 07 00 04 00 00 00 AA"), false, false, 0},
        {"no 0x55 at 4", Hex("55 AB 00 00 54 00 05 07 00 04 00 00 00 AA"), false, false, 0},
        {"whole request", Hex("55 AB 00 00 55 00 05 07 00 04 00 00 00 AA"), true, true, 14},
        {"request one short", Hex("55 AB 00 00 55 00 05 07 00 04 00 00 00"), true, false, 14},
        {"zero prefix", Hex("00 00 00 00 55 00 05 07 00 04 00 00 00 AA"), true, true, 14},
        {"length field 1", Hex("55 AB 00 00 55 00 01 00 2B 07 00 04"), false, false, 0},
        {"length field 3", Hex("55 AB 00 00 55 00 03 00 2B 07 00 AA"), true, true, 12},
        {"no end byte at the length", Hex("55 AB 00 00 55 00 05 07 00 04 00 00 00 00 AA"), false, false, 0},
        {"zero prefix without end byte", Hex("00 00 00 00 55 00 05 07 00 04 00 00 00 00"), false, false, 0},
        {"command 1472", withLength(Hex("55 AB 00 00 55 05 B7"), 40), true, false, 1472},
        {"command 1473 refused", withLength(Hex("55 AB 00 00 55 05 B8"), 40), false, false, 0},
        {"command 64 KiB refused", Hex("55 AB A5 00 55 FF F0 00 00 2A 00 AA"), false, false, 0},
        {"header 20 -> 34", withLength(Hex("BA AB 00 00 14 00"), 34), true, true, 34},
        {"header 1472", withLength(Hex("BA AB 00 00 C0 05"), 40), true, false, 1472},
        {"header 1473 refused", withLength(Hex("BA AB 00 00 C1 05"), 40), false, false, 0},
        {"preview 1000/8 -> 142", followedBy(Hex("11 AB"), 142, Hex("11 AB")), true, true, 142},
        {"preview AB12", withLength(Hex("12 AB"), 100), true, false, 142},
        {"image data", followedBy(Hex("21 AB"), 1018, Hex("21 AB")), true, true, 1018},
        {"image data CD", withLength(Hex("CD AB"), 20), true, false, 1018},
        {"image data 11 bytes", withLength(Hex("22 AB"), 11), true, false, 0},
        {"image data one short", withLength(Hex("22 AB"), 1017), true, false, 1018},
        {"image data 23", followedBy(Hex("23 AB"), 1018, Hex("22 AB 00 00 05")), true, true, 1018},
        {"image data AB", withLength(Hex("AB AB"), 12), true, false, 1018},
        // A packet is whole when the bytes after it begin a frame; until they begin to come it waits.
        {"image data and nothing after", withLength(Hex("22 AB"), 1018), true, false, 1018},
        {"image data and one byte", followedBy(Hex("22 AB"), 1018, Hex("22")), true, false, 1018},
        {"image data then a preview packet", followedBy(Hex("33 AB"), 1018, Hex("11 AB")), true, true, 1018},
        {"image data then an end header", followedBy(Hex("22 AB"), 1018, withLength(Hex("BA AB 00 00 28 00"), 40)), true, true, 1018},
        {"image data then a header's head", followedBy(Hex("22 AB"), 1018, Hex("BA AB 00 00 28 00")), true, false, 1018},
        {"image data then a command frame", followedBy(Hex("22 AB"), 1018, Hex("55 AB A5 00 55 00 04 07 00 2A 09 00 AA")), true, true, 1018},
        {"image data then a file step", followedBy(Hex("22 AB"), 1018, withLength(Hex("67 AB 00 00 00 02"), 12)), true, true, 1018},
        // Spliced: bytes after it that begin no frame.
        {"image data then pixels", followedBy(Hex("33 AB"), 1018, Hex("71 0F")), false, false, 0},
        {"image data then zeros", followedBy(Hex("33 AB"), 1018, std::vector<uint8_t>(12, 0)), false, false, 0},
        {"image data then two zeros", followedBy(Hex("33 AB"), 1018, Hex("00 00")), true, false, 1018},
        {"image data then a header too long", followedBy(Hex("22 AB"), 1018, withLength(Hex("BA AB 00 00 C1 05"), 12)), false, false, 0},
        {"image data then a command without 0x55", followedBy(Hex("22 AB"), 1018, Hex("55 AB 00 00 54 00 05 07 00 04 00 00 00 AA")), false, false, 0},
        {"preview then pixels", followedBy(Hex("11 AB"), 142, Hex("71 0F")), false, false, 0},
        {"preview and nothing after", withLength(Hex("12 AB"), 142), true, false, 142},
        {"file step 512", withLength(Hex("67 AB 00 00 00 02"), 12), true, false, 512},
        {"file step 513 refused", withLength(Hex("67 AB 00 00 01 02"), 12), false, false, 0},
        {"file data 32786", withLength(Hex("66 AB 00 00 12 80 00 00"), 12), true, false, 32786},
        {"file data 4 GiB refused", withLength(Hex("66 AB 00 00 FF FF FF FF"), 12), false, false, 0},
    };
    for (const CheckCase &c : cases) {
        bool complete = true;
        uint32_t length = 99;
        const bool r = CheckFrame(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 1000, 8, complete, length);
        EXPECT_EQ(r, c.result) << c.name;
        if (!r) continue;
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

TEST(E4Response, ReadersFollowTheirByteOrder) {
    const auto ack = Hex("55 AB 00 00 55 00 0B 07 00 80 75 00 01 02 03 04 05 06 00 AA");
    CE4Response r(ack.data(), static_cast<uint16_t>(ack.size()));
    EXPECT_EQ(r.Cmd(), 0x75);
    EXPECT_EQ(r.Status(), 0x80);
    EXPECT_EQ(r.PayloadLength(), 6);
    uint16_t w = 0;
    ASSERT_TRUE(r.ReadWord(w));
    EXPECT_EQ(w, 0x0102);
    uint32_t d = 0;
    ASSERT_TRUE(r.ReadDword(d));
    EXPECT_EQ(d, 0x06050403u);
    uint8_t b = 0;
    EXPECT_FALSE(r.ReadByte(b));  // payload used up
    EXPECT_EQ(r.ReadPosition(), 6);

    const auto dw = Hex("55 AB 00 00 55 00 09 07 00 80 75 00 01 02 03 04 00 AA");
    CE4Response r2(dw.data(), static_cast<uint16_t>(dw.size()));
    ASSERT_TRUE(r2.ReadDword(d));
    EXPECT_EQ(d, 0x04030201u);
}

TEST(E4Response, ReadersRefuseWithoutMoving) {
    const auto empty = Hex("55 AB 00 00 55 00 05 07 00 80 04 00 00 AA");
    CE4Response r(empty.data(), static_cast<uint16_t>(empty.size()));
    uint8_t b = 0;
    EXPECT_FALSE(r.ReadByte(b));
    EXPECT_EQ(r.ReadPosition(), 0);

    const auto header = Hex("BA AB 00 00 22 00 05 07 00 80 04 00 00 AA");
    CE4Response h(header.data(), static_cast<uint16_t>(header.size()));
    EXPECT_FALSE(h.ReadByte(b));

    // A length field that promises more than arrived is not read past the frame.
    const auto lying = Hex("55 AB 00 00 55 00 40 07 00 80 04 00 01 00 AA");
    CE4Response l(lying.data(), static_cast<uint16_t>(lying.size()));
    uint8_t buf[40];
    EXPECT_FALSE(l.ReadPayload(buf, 40));
    EXPECT_TRUE(l.ReadByte(b));
    EXPECT_EQ(b, 1);
}

TEST(E4Response, PushFrameAckForm) {
    const auto push = Hex("55 AB A5 00 55 00 04 07 00 2A 09 00 AA");
    CE4Response r(push.data(), static_cast<uint16_t>(push.size()));
    EXPECT_EQ(r.Cmd(), 0x2A);
    EXPECT_EQ(r.PayloadLength(), 1);
    uint8_t b = 0;
    ASSERT_TRUE(r.ReadByte(b));
    EXPECT_EQ(b, 0x09);
    const fpd::CDataBlock block = r.ToAckBlock();
    EXPECT_EQ(ToHex(block.data, block.length), "55 AB 00 00 55 00 04 07 00 80 2A 00 09 00 00");

    const auto ack = Hex("55 AB 00 00 55 00 05 07 00 80 04 00 00 AA");
    CE4Response a(ack.data(), static_cast<uint16_t>(ack.size()));
    const fpd::CDataBlock copy = a.ToAckBlock();
    EXPECT_EQ(ToHex(copy.data, copy.length), ToHex(ack.data(), ack.size()));
}

TEST(E4Response, ImageFieldAccessors) {
    std::vector<uint8_t> f(40, 0);
    f[0] = 0xBA; f[1] = 0xAB; f[4] = 40; f[19] = 0x22; f[20] = 0x34; f[21] = 0x12;
    f[28] = 0x78; f[29] = 0x56; f[30] = 0x34; f[31] = 0x12;
    CE4Response r(f.data(), static_cast<uint16_t>(f.size()));
    EXPECT_EQ(r.Le16At(20), 0x1234);
    EXPECT_EQ(r.ImageDword(), 0x12345678u);
    EXPECT_EQ(r.ByteAt(19), 0x22);
    EXPECT_EQ(r.ByteAt(400), 0);
}

TEST(E4Ack2Detector, CopiesFrameAndSetsFlags) {
    std::vector<uint8_t> f(40, 0x5A);
    CE4Ack2Detector echo(f.data(), static_cast<uint32_t>(f.size()));
    echo.AckFlag.Set(1);
    echo.CompleteStatus.Set(0);
    EXPECT_EQ(echo.EchoLength(), 40);
    EXPECT_EQ(echo.EchoData()[22], 0x5A);
    EXPECT_EQ(echo.EchoData()[23], 1);
    EXPECT_EQ(echo.EchoData()[24], 0);
    std::vector<uint8_t> big(2000, 1);
    CE4Ack2Detector capped(big.data(), 2000);
    EXPECT_EQ(capped.EchoLength(), 1472);
}

}  // namespace
