// Bytes of the control box's requests, the packet check, the parsers and the address helpers.
#include <gtest/gtest.h>

#include <vector>

#include "fpd/FpdFile.h"
#include "pellock/AddressUtils.h"
#include "pellock/BoxProtocol.h"

using namespace pellock;
using Bytes = std::vector<uint8_t>;

namespace {

// The sequence number is set before Encode because it is part of the encoded bytes. The result is
// a copy of the first n bytes, so it outlives the request object.
Bytes encoded(CE4Request &r, uint8_t seq) {
    r.SeqNo.Set(seq);
    const uint16_t n = r.Encode();
    return Bytes(r.Data.Get(), r.Data.Get() + n);
}

Bytes head(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

}  // namespace

TEST(BoxRequests, GoldenFrames) {
    CE4Request_ZorbPellockRomRead read;
    // Bytes 5 and 6 hold a length, high byte first, and the whole frame is 9 bytes longer: 5 gives
    // 14 bytes here. Byte 7 is the sequence number, the command starts at byte 9 and the last byte
    // is AA.
    EXPECT_EQ(encoded(read, 5), (Bytes{0x55, 0xAB, 0, 0, 0x55, 0, 5, 5, 0, 0xCC, 0x0D, 0, 0, 0xAA}));
    CE4Request_Close closing;
    EXPECT_EQ(encoded(closing, 9), (Bytes{0x55, 0xAB, 0, 0, 0x55, 0, 5, 9, 0, 0, 0, 0, 0, 0xAA}));

    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so month 11 must appear in the frame as
    // 12. The year 2026 is 0x07EA and is sent high byte first.
    t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 17, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5;
    CE4Request_SyncSeqNo sync(t);
    const Bytes s = encoded(sync, 0);
    ASSERT_EQ(s.size(), 26u);
    // The comparison runs from the length field (17, so 26 bytes in all) up to the last two bytes,
    // which it leaves out.
    EXPECT_EQ(Bytes(s.begin() + 5, s.begin() + 24),
              (Bytes{0, 17, 0, 0, 0x00, 0x07, 0xEA, 12, 17, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));

    uint8_t rom[kRomSize];
    for (int i = 0; i < kRomSize; ++i) rom[i] = static_cast<uint8_t>(i);
    CE4Request_ZorbPellockRomWrite write(rom);
    const Bytes w = encoded(write, 3);
    ASSERT_EQ(w.size(), 141u);
    // The ROM starts right after CC 0C at byte 11, so the final 0 in this head is already rom[0].
    // Its last byte, rom[127] = 127, is then at 11 + 127 = 138, and the frame is 132 + 9 = 141
    // bytes long.
    EXPECT_EQ(head(w, 12), (Bytes{0x55, 0xAB, 0, 0, 0x55, 0, 132, 3, 0, 0xCC, 0x0C, 0}));
    EXPECT_EQ(w[138], 127);

    CE4EnterUpgrade enter(20, 0x01020304);
    EXPECT_EQ(encoded(enter, 1), (Bytes{0x55, 0xAB, 0, 0, 0x55, 0, 8, 1, 0, 0xE0, 20, 1, 2, 3, 4, 0, 0xAA}));
}

TEST(BoxRequests, DownloadPacketNumberOrder) {
    const Bytes data(256, 0x5A);
    // 258 is 0x000102. The microcontroller request sends the three bytes of the packet number low
    // byte first, the other one high byte first.
    struct Case { bool mcu; Bytes number; } cases[] = {{true, {0x02, 0x01, 0x00}}, {false, {0x00, 0x01, 0x02}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mcu);
        Bytes f;
        if (c.mcu) {
            CE4DownloadMcuFile r(258, data.data(), 256);
            f = encoded(r, 7);
        } else {
            CE4DownloadFile r(258, data.data(), 256);
            f = encoded(r, 7);
        }
        // The payload is 3 number bytes and 256 data bytes, 259 in all, with 12 more bytes around
        // it. The length field reads 0x0106 = 262, which is 9 below the total of 271.
        ASSERT_EQ(f.size(), 259u + 12u);
        EXPECT_EQ(f[5] << 8 | f[6], 0x0106);
        EXPECT_EQ(Bytes(f.begin() + 10, f.begin() + 13), c.number);
        EXPECT_EQ(f[13], 0x5A);
        EXPECT_EQ(f.back(), 0xAA);
    }
    // Data that would pass the payload limit is left out.
    const Bytes big(1016, 1);
    CE4DownloadFile r(1, big.data(), 1016);
    // Only the three bytes of the packet number remain, and the request itself still exists. A
    // caller can tell from the payload length that the data was not added.
    EXPECT_EQ(r.PayloadLength(), 3);
}

TEST(BoxRequests, SequenceRule) {
    // After 255 the count goes on at 2, so 0 and 1 do not come back once the numbers have wrapped.
    struct { uint8_t now, next; } cases[] = {{0, 1}, {1, 2}, {254, 255}, {255, 2}};
    for (auto c : cases) EXPECT_EQ(NextSeqNo(c.now), c.next) << int(c.now);
}

TEST(BoxPackets, CheckPacketTable) {
    auto frame = [](std::initializer_list<uint8_t> start, size_t total) {
        Bytes b(start);
        b.resize(total, 0);
        return b;
    };
    // accepted tells whether the bytes can be the start of a packet, complete whether all of it
    // has arrived, and length how many bytes it needs. For a command that is the length field plus
    // 9: 5 gives 14 and 6 gives 15, so 14 bytes are one short. The two ABBA rows show another
    // rule: a field of 20 needs 34 bytes, while 40 is complete at 40.
    struct Case {
        const char *what;
        Bytes bytes;
        bool accepted, complete;
        int length;
    } cases[] = {
        {"one byte", {0x55}, true, false, 0},
        {"11 bytes of 55 AB", frame({0x55, 0xAB, 0, 0, 0x55, 0, 5}, 11), true, false, 0},
        {"foreign magic", frame({0x12, 0x34}, 14), false, false, 0},
        {"command without 55 at byte 4", frame({0x55, 0xAB, 0, 0, 0x54, 0, 5}, 14), false, false, 0},
        {"complete command", Bytes(kDiscoveryFrame, kDiscoveryFrame + 14), true, true, 14},
        {"command one byte short", frame({0x55, 0xAB, 0, 0, 0x55, 0, 6}, 14), true, false, 15},
        {"zero magic", frame({0, 0, 0, 0, 0x55, 0, 5}, 20), true, true, 14},
        {"ABBA length 20 needs 34", frame({0xBA, 0xAB, 0, 0, 20, 0}, 33), true, false, 34},
        {"ABBA length 40", frame({0xBA, 0xAB, 0, 0, 40, 0}, 40), true, true, 40},
        {"image data is 19", frame({0x21, 0xAB}, 19), true, true, 19},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool complete = true;
        int length = -1;
        EXPECT_EQ(CheckPacket(c.bytes.data(), static_cast<int>(c.bytes.size()), &complete, &length), c.accepted);
        // For refused bytes the two outputs are not checked, so a caller should not rely on them.
        if (!c.accepted) continue;
        EXPECT_EQ(complete, c.complete);
        // A zero in the table means that the length is not checked for that row.
        if (c.length) { EXPECT_EQ(length, c.length); }
    }
}

TEST(BoxPackets, RomPayloadNeedsTheWholeRecord) {
    // Acknowledgement with 0D 00 and a ROM: the record starts after the two bytes.
    Bytes ack = {0x55, 0xAB, 0, 0, 0x55, 0, 135, 1, 0, 0x80, 0xCC, 0, 0x0D, 0x00};
    for (int i = 0; i < kRomSize; ++i) ack.push_back(static_cast<uint8_t>(i + 1));
    ack.push_back(0);
    ack.push_back(0xAA);
    uint8_t out[kRomSize] = {};
    // The position counts from the start of the payload, which in an acknowledgement is byte 12.
    // Position 2 therefore means byte 14, and after a successful read it has moved on by the 128
    // bytes of the record to 130.
    uint16_t pos = 2;
    ASSERT_TRUE(ReadRomPayload(CE4Response(ack.data(), static_cast<uint16_t>(ack.size())), pos, out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[127], 128);
    EXPECT_EQ(pos, 130);
    pos = 3;  // one more byte than the frame holds
    EXPECT_FALSE(ReadRomPayload(CE4Response(ack.data(), static_cast<uint16_t>(ack.size())), pos, out));
    // A length field that promises more than arrived is refused too.
    Bytes cut(ack.begin(), ack.begin() + 100);
    pos = 2;
    // The field still says 135, but only 100 bytes are there. The reader has to compare the
    // record's end with the bytes received, or it would read past them.
    EXPECT_FALSE(ReadRomPayload(CE4Response(cut.data(), static_cast<uint16_t>(cut.size())), pos, out));
    // A pushed frame reads from byte 10.
    Bytes push = {0x55, 0xAB, 0xA5, 0, 0x55, 0, 131, 1, 0, 0x60};
    for (int i = 0; i < kRomSize; ++i) push.push_back(static_cast<uint8_t>(200 - i));
    push.push_back(0);
    push.push_back(0xAA);
    // This payload is exactly the 128 bytes of the record, since 131 + 9 = 140 = 10 + 128 + 2. The
    // read therefore starts at position 0.
    pos = 0;
    ASSERT_TRUE(ReadRomPayload(CE4Response(push.data(), static_cast<uint16_t>(push.size())), pos, out));
    EXPECT_EQ(out[0], 200);
}

TEST(BoxParsers, E5WrapAndUnwrap) {
    iCmdDataParser *e5 = GetCmdDataParser("E5CmdDataParser");
    ASSERT_NE(e5, nullptr);
    uint8_t wrapped[64] = {};
    int n = 0;
    e5->Wrap(kDiscoveryFrame, 14, wrapped, &n);
    // Wrapping puts a 24-byte prefix before the frame and leaves the frame as it is: 24 + 14 = 38.
    ASSERT_EQ(n, 38);
    Bytes expected = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00};
    expected.resize(24, 0);
    expected.insert(expected.end(), kDiscoveryFrame, kDiscoveryFrame + 14);
    EXPECT_EQ(Bytes(wrapped, wrapped + n), expected);
    uint8_t back[64] = {};
    int m = 0;
    e5->Unwrap(wrapped, n, back, &m);
    EXPECT_EQ(Bytes(back, back + m), Bytes(kDiscoveryFrame, kDiscoveryFrame + 14));
    // 23 bytes are one fewer than the prefix. The count must be set to 0 here, as m still holds 14
    // from the call before.
    e5->Unwrap(wrapped, 23, back, &m);
    EXPECT_EQ(m, 0);

    // The two names give the same parser object, so whatever works for one generation holds for
    // the other. E5 has a parser of its own.
    EXPECT_EQ(GetCmdDataParser("E0CmdDataParser"), GetCmdDataParser("E4CmdDataParser"));
    EXPECT_NE(GetCmdDataParser("E4CmdDataParser"), e5);
}

TEST(BoxParsers, UnwrapFrameTakesEitherGeneration) {
    Bytes plain(kDiscoveryFrame, kDiscoveryFrame + 14);
    plain.back() = 0x00;  // the last byte is set to AA on the way in
    uint8_t buffer[kUnwrapBufferSize];
    int n = 0;
    ASSERT_TRUE(UnwrapFrame(plain.data(), 14, buffer, &n));
    EXPECT_EQ(Bytes(buffer, buffer + n), Bytes(kDiscoveryFrame, kDiscoveryFrame + 14));

    uint8_t wrapped[64];
    int w = 0;
    GetCmdDataParser("E5CmdDataParser")->Wrap(plain.data(), 14, wrapped, &w);
    ASSERT_TRUE(UnwrapFrame(wrapped, w, buffer, &n));
    EXPECT_EQ(Bytes(buffer, buffer + n), Bytes(kDiscoveryFrame, kDiscoveryFrame + 14));

    // A datagram larger than the buffer is not stored.
    Bytes huge(2000, 0x55);
    ASSERT_TRUE(UnwrapFrame(huge.data(), 2000, buffer, &n));
    // The call still returns true, so a caller has to look at the count as well before using the
    // buffer.
    EXPECT_EQ(n, 0);
}

TEST(BoxAddresses, SameSubnetTable) {
    struct { const char *host, *box; bool same; } cases[] = {
        {"192.168.8.188", "192.168.8.7", true},
        {"192.168.8.188", "192.168.9.7", false},
        {"0.0.0.0", "10.1.1.1", true},
        {"10.1.1.1", "255.255.255.255", true},
        {"127.0.5.1", "127.0.5.2", true},
        {"192.168..9", "192.168.9.7", true},  // the empty piece is dropped: three compared
        {"192.168.8.1", "192.168", false},
    };
    for (auto c : cases) EXPECT_EQ(IsSameSubnet(c.host, c.box, "255.255.255.0"), c.same) << c.host << " " << c.box;
    EXPECT_FALSE(IsSameSubnet(nullptr, "1.2.3.4", "255.255.255.0"));
}

TEST(BoxAddresses, SplitTextAndDirectory) {
    // The old entry shows that the list is emptied first and not added to.
    std::vector<std::string> parts = {"old"};
    SplitText("a..b.c.", '.', parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
    // Either kind of slash ends the directory, and it stays in the result so that a file name can
    // be appended directly. A path without one gives an empty text.
    EXPECT_EQ(DirectoryOfPath(L"C:\\SDK\\lib.dll"), L"C:\\SDK\\");
    EXPECT_EQ(DirectoryOfPath(L"/opt/sdk/Pellock.so"), L"/opt/sdk/");
    EXPECT_EQ(DirectoryOfPath(L"Pellock.so"), L"");
}

TEST(FirmwarePackage, BlockOfEachType) {
    fpd::CFirmwarePackFile pack;
    // Each block gets one byte, the first of the int i. On a little-endian machine that is the
    // value of i, so a block's content tells its index.
    for (int i = 0; i < 16; ++i) pack.blocks[i] = fpd::CDataBlock(&i, 1);
    // Several types may share a block: 19 and 240 both lead to block 5. 0x114 has the low byte
    // 0x14 = 20 and finds the same block as 20. A block of -1 stands for a null result.
    struct { int type, block; } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {16, 4}, {19, 5}, {240, 5}, {20, 8},
                                           {0x114, 8}, {5, -1}, {0, -1}, {255, -1}};
    for (auto c : cases) {
        const fpd::CDataBlock *b = pack.GetBlockByType(c.type);
        if (c.block < 0) {
            EXPECT_EQ(b, nullptr) << c.type;
        } else {
            ASSERT_NE(b, nullptr) << c.type;
            EXPECT_EQ(b->data[0], c.block) << c.type;
        }
    }
    // Type 1 would need only block 0, which is still there. A package that does not have its 16
    // blocks is refused for it all the same.
    pack.blocks.resize(15);
    EXPECT_EQ(pack.GetBlockByType(1), nullptr);
}
