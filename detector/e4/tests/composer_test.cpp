#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fpd/Utils.h"
#include "fpd/e4/E4Frame.h"
#include "fpd/e4/ImageComposer.h"
#include "quillon/testing/TestSupport.h"

using namespace fpd::e4;

namespace {

FrameKey key(uint16_t frameNo, uint16_t prefix = kPrefixImage22) {
    FrameKey k;
    k.frameNo = frameNo;
    k.prefix = prefix;
    return k;
}

std::vector<uint8_t> pixels(uint32_t n, uint16_t base) {
    std::vector<uint8_t> b(2 * n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t v = static_cast<uint16_t>(base + i);
        std::memcpy(&b[2 * i], &v, 2);
    }
    return b;
}

int push(CImageComposerL &c, uint16_t frame, uint16_t packet, uint16_t line = 0) {
    const auto px = pixels(c.Geometry().pixelsPerPacket, static_cast<uint16_t>(packet * 100));
    bool fresh = false;
    return c.PushPacket(key(frame), line, packet, px.data(), static_cast<uint32_t>(px.size()), fresh);
}

TEST(ComposerL, RefusalCodes) {
    CImageComposerL c;
    EXPECT_EQ(push(c, 1, 0), kComposerNotInitialised);
    ASSERT_EQ(c.Init(0, 8, 4, 4, 8, 16), 0);
    EXPECT_EQ(push(c, 1, 4), kComposerBadPacket);
    EXPECT_EQ(c.CountInUse(), 0);
    for (uint16_t f = 0; f < 12; ++f) EXPECT_EQ(push(c, f, 0), 0);
    EXPECT_EQ(push(c, 12, 0), kComposerFull);
    EXPECT_EQ(push(c, 11, 1), 0);  // a frame already held still takes packets
    EXPECT_EQ(c.CountInUse(), 12);
}

TEST(ComposerL, SingleDrivePlacesByPacketNumber) {
    CImageComposerL c;
    ASSERT_EQ(c.Init(0, 8, 2, 4, 4, 16), 0);
    ASSERT_EQ(push(c, 3, 2), 0);
    FrameKey k;
    const uint16_t *px = nullptr;
    uint32_t bytes = 0;
    ImageHeaderInfo info;
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(bytes, 8u * 2 * 2);
    EXPECT_EQ(k.frameNo, 3);
    EXPECT_EQ(px[8], 200);
    EXPECT_EQ(px[11], 203);
    EXPECT_EQ(info.headerWord, 0xFFFF);
    EXPECT_EQ(info.tag, 0xFF);
}

TEST(ComposerL, DualDriveLineOrder) {
    // 4 packets per line, width 16, height 6.
    CImageComposerL c;
    ASSERT_EQ(c.Init(1, 16, 6, 24, 4, 16), 0);
    struct Case { uint16_t line; uint16_t packet; uint32_t row; uint32_t column; bool reversed; };
    const Case cases[] = {
        {3, 5, 6 - 2, 2, true},   // odd line: from the bottom, column mirrored
        {2, 6, 1, 2, false},
        {0, 0, 0, 0, false},
        {1, 3, 5, 0, true},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(push(c, 9, k.packet, k.line), 0);
        FrameKey fk;
        const uint16_t *px = nullptr;
        uint32_t bytes = 0;
        ImageHeaderInfo info;
        ASSERT_TRUE(c.GetImage(fk, px, bytes, info));
        const uint32_t at = k.row * 16 + k.column * 4;
        const uint16_t base = static_cast<uint16_t>(k.packet * 100);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(px[at + i], k.reversed ? base + 3 - i : base + i) << k.line << "/" << k.packet << " " << i;
    }
}

TEST(ComposerL, DualDriveReversesWidePackets) {
    for (uint32_t ppp : {1u, 8u, 12u, 15u, 16u, 17u, 19u, 32u, 33u, 47u, 50u, 79u, 80u}) {  // whole vector blocks and tails
        CImageComposerL c;
        ASSERT_EQ(c.Init(1, 2 * ppp, 4, 8, ppp, 16), 0);
        ASSERT_EQ(push(c, 1, 2, 1), 0);  // line 1 -> last row, column 1 - 0
        FrameKey k;
        const uint16_t *px = nullptr;
        uint32_t bytes = 0;
        ImageHeaderInfo info;
        ASSERT_TRUE(c.GetImage(k, px, bytes, info));
        const uint16_t *row = px + 3 * 2 * ppp + ppp;
        for (uint32_t i = 0; i < ppp; ++i) EXPECT_EQ(row[i], 200 + ppp - 1 - i) << ppp << " " << i;
    }
}

// A packet carrying fewer pixels than a packet holds lost bytes on its way: no composer places it
// (its frame would complete with a hole); it takes no slot, and a whole one is placed after it.
TEST(Composers, PacketsWithoutAllTheirPixelsAreNotPlaced) {
    struct Case {
        int32_t drive;
        uint32_t carried;  // pixels the frame carries, of 80
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{0, 79}, Case{1, 1}, Case{1, 50}, Case{1, 79}}) {
        SCOPED_TRACE(std::to_string(c.drive) + "/" + std::to_string(c.carried));
        const auto few = pixels(c.carried, 7000), whole = pixels(80, 7000);
        CImageComposerL l;
        ASSERT_EQ(l.Init(c.drive, 160, 4, 8, 80, 16), 0);
        bool fresh = false;
        EXPECT_EQ(l.PushPacket(key(1), 1, 0, few.data(), static_cast<uint32_t>(few.size()), fresh), kComposerBadPacket);
        EXPECT_FALSE(fresh);
        EXPECT_EQ(l.CountInUse(), 0);
        EXPECT_EQ(l.PushPacket(key(1), 1, 0, whole.data(), static_cast<uint32_t>(whole.size()), fresh), 0);
        FrameInfo info;
        ASSERT_TRUE(l.GetFrameInfo(info));
        EXPECT_EQ(std::count(info.flags, info.flags + info.packetCount, 1), 1);

        CImageComposer two;
        ASSERT_EQ(two.Init(c.drive, 160, 4, 8, 80, 16), 0);
        EXPECT_EQ(two.PushPacket(key(1), 1, 0, few.data(), static_cast<uint32_t>(few.size())), kComposerBadPacket);
        EXPECT_EQ(two.GetState(), 0);
        EXPECT_EQ(two.PushPacket(key(1), 1, 0, whole.data(), static_cast<uint32_t>(whole.size())), 0);
        EXPECT_EQ(two.GetState(), 1);
    }
}

TEST(ComposerL, DualDriveRefusesRowsOutsideAndBadGeometry) {
    CImageComposerL c;
    ASSERT_EQ(c.Init(1, 16, 6, 24, 4, 16), 0);
    for (uint16_t line : {12, 13, 0xFFFF}) EXPECT_EQ(push(c, 1, 0, line), kComposerBadPacket) << line;
    EXPECT_EQ(c.CountInUse(), 0);  // a refused first packet takes no slot
    CImageComposerL bad;
    EXPECT_NE(bad.Init(1, 16, 6, 24, 5, 16), 0);
    EXPECT_NE(bad.Init(1, 4, 6, 24, 8, 16), 0);
    EXPECT_NE(bad.Init(1, 16, 6, 24, 0, 16), 0);
    EXPECT_EQ(push(bad, 1, 0), kComposerNotInitialised);
}

TEST(ComposerLock, ExcludesAcrossThreadsAndWaitsOutALongHolder) {
    ComposerLock lock;
    uint64_t counter = 0;  // plain: only the lock orders the increments
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                std::lock_guard<ComposerLock> hold(lock);
                ++counter;
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(counter, 200000u);

    // A holder that keeps the lock far longer than the spinning: the waiter gets it only after
    // the release.
    std::atomic<bool> inside{true}, acquired{false};
    lock.lock();
    std::thread waiter([&] {
        std::lock_guard<ComposerLock> hold(lock);
        EXPECT_FALSE(inside.load());
        acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    inside = false;
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST(FastDivisor, MatchesDivisionAndRemainder) {
    const uint32_t divisors[] = {1, 2, 3, 5, 7, 12, 255, 256, 641, 1000, 65535, 65536, 0x7FFFFFFFu, 0x80000000u,
                                 0xFFFFFFFFu};
    uint32_t noise = 12345;
    for (uint32_t d : divisors) {
        const FastDivisor f(d);
        std::vector<uint32_t> values = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (int i = 0; i < 64; ++i) values.push_back(noise = noise * 1103515245u + 12345u);
        for (uint32_t a : values) {
            EXPECT_EQ(f.Div(a), a / d) << a << " / " << d;
            EXPECT_EQ(f.Mod(a), a % d) << a << " % " << d;
        }
    }
}

// Whole frames through one slot buffer, against a plain placement: every packet of a first
// frame (sent last to first), then a second frame with every third packet missing, which must
// read as zero where nothing of its own arrived.
TEST(ComposerL, WholeFramesMatchAPlainPlacement) {
    struct Geometry { int32_t drive; uint32_t width, height, packets, ppp; };
    const Geometry geometries[] = {
        {1, 4, 6, 6, 4},    // one packet per line
        {1, 18, 4, 12, 6},  // three per line
        {1, 35, 6, 42, 5},  // seven per line
        {1, 24, 5, 15, 8},  // odd height
        {0, 10, 3, 7, 4},   // packets hold less than the image
        {0, 10, 3, 5, 7},   // packets hold more than the image
        {1, 80, 4, 8, 40},      // two per line, wide packets (vector copies and their tail)
        {1, 400, 3, 12, 100},   // four per line
        {1, 1024, 4, 8, 512},   // a panel's packet size
        {1, 51, 5, 5, 51},      // an odd number of pixels per packet
    };
    for (const Geometry &g : geometries) {
        SCOPED_TRACE(testing::Message() << g.drive << " " << g.width << "x" << g.height << " ppp " << g.ppp);
        CImageComposerL c;
        ASSERT_EQ(c.Init(g.drive, g.width, g.height, g.packets, g.ppp, 16), 0);
        const uint32_t perLine = g.drive == 1 ? g.width / g.ppp : 1;
        const size_t size = std::max<size_t>(size_t(g.width) * g.height, size_t(g.packets) * g.ppp);
        const auto frame = [&](uint16_t frameNo, bool skipThirds, std::vector<uint16_t> &expected) {
            expected.assign(size, 0);
            for (uint32_t q = 0; q < g.packets; ++q) {
                const uint32_t p = frameNo % 2 ? g.packets - 1 - q : q;
                if (skipThirds && p % 3 == 1) continue;
                const uint16_t line = static_cast<uint16_t>(g.drive == 1 ? p / perLine : 0);
                const uint16_t base = static_cast<uint16_t>(frameNo * 1000 + p * 10 + 1);
                const auto px = pixels(g.ppp, base);
                bool fresh = false;
                ASSERT_EQ(c.PushPacket(key(frameNo), line, static_cast<uint16_t>(p), px.data(),
                                       static_cast<uint32_t>(px.size()), fresh), 0);
                size_t at = size_t(p) * g.ppp;
                bool reversed = false;
                if (g.drive == 1) {
                    uint32_t column = p % perLine;
                    reversed = line % 2 == 1;
                    const uint32_t row = reversed ? g.height - 1 - line / 2 : line / 2;
                    if (reversed) column = perLine - 1 - column;
                    at = size_t(row) * g.width + size_t(column) * g.ppp;
                }
                for (uint32_t i = 0; i < g.ppp && at + i < size; ++i)
                    expected[reversed ? at + g.ppp - 1 - i : at + i] = static_cast<uint16_t>(base + i);
            }
        };
        std::vector<uint16_t> expected;
        for (uint16_t frameNo : {1, 2}) {
            frame(frameNo, frameNo == 2, expected);
            FrameKey k;
            const uint16_t *px = nullptr;
            uint32_t bytes = 0;
            ImageHeaderInfo info;
            ASSERT_TRUE(c.GetImage(k, px, bytes, info));
            ASSERT_EQ(k.frameNo, frameNo);
            ASSERT_EQ(bytes, g.width * g.height * 2);
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(px[i], expected[i]) << "frame " << frameNo << " pixel " << i;
            c.ReleaseCurrent();
        }
    }
}

TEST(ComposerL, ShortPacketsAndLargerSlots) {
    // Product 46: 3304 packets of 512 pixels hold 352 pixels less than 1500 x 1128.
    CImageComposerL c;
    ASSERT_EQ(c.Init(0, 1500, 1128, 3304, 512, 16), 0);
    ASSERT_EQ(push(c, 1, 3303), 0);
    FrameKey k;
    const uint16_t *px = nullptr;
    uint32_t bytes = 0;
    ImageHeaderInfo info;
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(bytes, 1500u * 1128 * 2);
    EXPECT_EQ(px[3303 * 512], 330300 % 65536);
    EXPECT_EQ(px[1500 * 1128 - 1], 0);  // the part no packet covers stays zero

    // More packet pixels than the image: the last packet is kept whole in the slot.
    CImageComposerL d;
    ASSERT_EQ(d.Init(0, 10, 1, 3, 4, 16), 0);
    ASSERT_EQ(push(d, 1, 2), 0);
    ASSERT_TRUE(d.GetImage(k, px, bytes, info));
    EXPECT_EQ(bytes, 20u);
    EXPECT_EQ(px[8], 200);
    EXPECT_EQ(px[11], 203);

}

TEST(ComposerL, ReleaseAdvancesAndHeaderInfo) {
    CImageComposerL c;
    ASSERT_EQ(c.Init(0, 4, 2, 2, 4, 16), 0);
    push(c, 5, 0);
    push(c, 6, 0);
    push(c, 6, 1);
    EXPECT_FALSE(c.SetHeaderInfo(key(5), 77, 3, 0xFF));  // packet 1 missing
    EXPECT_TRUE(c.SetHeaderInfo(key(6), 78, 4, 0xFF));
    EXPECT_FALSE(c.SetHeaderInfo(key(7), 79, 4, 0xFF));
    FrameInfo fi;
    ASSERT_TRUE(c.GetFrameInfo(fi));
    EXPECT_EQ(fi.key.frameNo, 5);
    EXPECT_EQ(fi.flags[0], 1);
    EXPECT_EQ(fi.flags[1], 0);
    c.ReleaseCurrent();
    FrameKey k;
    const uint16_t *px = nullptr;
    uint32_t bytes = 0;
    ImageHeaderInfo info;
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(k.frameNo, 6);
    EXPECT_EQ(info.imageId, 78u);
    EXPECT_EQ(info.headerWord, 4);
    c.ReleaseCurrent();
    EXPECT_FALSE(c.GetFrameInfo(fi));
    EXPECT_EQ(c.ReadIndex(), 2u);
}

// With nothing else held, the next frame reuses the buffer just released (still in the cache);
// what its own packets do not cover still reads as zero, never as the previous frame's pixels.
TEST(ComposerL, NextFrameReusesTheReleasedBufferWithoutItsPixels) {
    CImageComposerL c;
    ASSERT_EQ(c.Init(0, 4, 2, 2, 4, 16), 0);
    FrameKey k;
    const uint16_t *first = nullptr, *px = nullptr;
    uint32_t bytes = 0;
    ImageHeaderInfo info;
    push(c, 5, 0);
    push(c, 5, 1);
    ASSERT_TRUE(c.GetImage(k, first, bytes, info));
    EXPECT_EQ(first[4], 100);
    c.ReleaseCurrent();
    EXPECT_EQ(c.ReadIndex(), 1u);
    push(c, 6, 0);  // packet 1 never comes
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(k.frameNo, 6);
    EXPECT_EQ(px, first);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[3], 3);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(px[i], 0) << i;
    // Another frame still held: the ring moves on and the buffers stay where they are.
    push(c, 7, 0);
    c.ReleaseCurrent();
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(k.frameNo, 7);
    EXPECT_NE(px, first);
    EXPECT_EQ(px[4], 0);
}

// A frame whose packets are all in is not ended until its own end header came; a slot reused
// by the next frame starts without one.
TEST(ComposerL, EndHeaderMarksOnlyItsFrame) {
    CImageComposerL c;
    ASSERT_EQ(c.Init(0, 4, 2, 2, 4, 16), 0);
    FrameKey k;
    const uint16_t *px = nullptr;
    uint32_t bytes = 0;
    ImageHeaderInfo info;
    push(c, 5, 0);
    push(c, 5, 1);
    push(c, 6, 0);
    EXPECT_FALSE(c.SetHeaderInfo(key(6), 78, 4, 0xFF));
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(k.frameNo, 5);
    EXPECT_FALSE(info.ended);
    EXPECT_EQ(info.imageId, 0u);
    EXPECT_TRUE(c.SetHeaderInfo(key(5), 77, 3, 0xFF));
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_TRUE(info.ended);
    EXPECT_EQ(info.imageId, 77u);
    c.ReleaseCurrent();
    EXPECT_FALSE(c.SetHeaderInfo(key(5), 90, 3, 0xFF));  // released: no slot takes it
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(k.frameNo, 6);
    EXPECT_TRUE(info.ended);
    EXPECT_EQ(info.imageId, 78u);
    for (int i = 0; i < 11; ++i) c.ReleaseCurrent();  // round to the first slot again
    push(c, 17, 0);
    ASSERT_TRUE(c.GetImage(k, px, bytes, info));
    EXPECT_EQ(k.frameNo, 17);
    EXPECT_FALSE(info.ended);
    EXPECT_EQ(info.imageId, 0u);
}

TEST(ComposerL, ReusedSlotShowsNoPixelsOfAnEarlierFrame) {
    for (int32_t drive : {0, 1}) {
        CImageComposerL c;
        ASSERT_EQ(c.Init(drive, 8, 2, 4, 4, 16), 0);
        FrameKey k;
        const uint16_t *px = nullptr;
        uint32_t bytes = 0;
        ImageHeaderInfo info;
        for (uint16_t f = 0; f < CImageComposerL::kSlots; ++f) {  // every slot once, whole
            for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(push(c, f, p, static_cast<uint16_t>(p / 2)), 0);
            ASSERT_TRUE(c.GetImage(k, px, bytes, info));
            c.ReleaseCurrent();
        }
        // The first slot again, with packet 1 missing and packet 2 short of two pixels (not placed).
        ASSERT_EQ(push(c, 50, 0, 0), 0);
        ASSERT_EQ(push(c, 50, 3, 1), 0);
        const auto two = pixels(2, 7);
        bool fresh = false;
        ASSERT_EQ(c.PushPacket(key(50), 1, 2, two.data(), 4, fresh), kComposerBadPacket);
        ASSERT_TRUE(c.GetImage(k, px, bytes, info));
        ASSERT_EQ(k.frameNo, 50);
        int nonzero = 0;
        for (int i = 0; i < 16; ++i) nonzero += px[i] != 0;
        // Packet 0: 4 pixels (the first is 0), packet 3: 4 pixels.
        EXPECT_EQ(nonzero, 3 + 4) << "drive mode " << drive;
        EXPECT_EQ(px[4], 0);  // packet 1 never came
    }
}

TEST(TwoSlotComposer, StatesAndCompletion) {
    CImageComposer c;
    const auto px = pixels(4, 1);
    EXPECT_EQ(c.PushPacket(key(1), 0, 0, px.data(), 8), kComposerNotInitialised);
    ASSERT_EQ(c.Init(0, 4, 2, 2, 4, 16), 0);
    EXPECT_EQ(c.GetState(), 0);
    EXPECT_EQ(c.PushPacket(key(1), 0, 0, px.data(), 8), 0);
    EXPECT_EQ(c.GetState(), 1);
    EXPECT_FALSE(c.IsCurrentComplete());
    EXPECT_EQ(c.PushPacket(key(1, kPrefixImage21), 0, 1, px.data(), 8), 0);  // same frame number
    EXPECT_TRUE(c.IsCurrentComplete());
    EXPECT_EQ(c.PushPacket(key(2), 0, 0, px.data(), 8), 0);
    EXPECT_EQ(c.GetState(), 2);
    EXPECT_EQ(c.PushPacket(key(3), 0, 0, px.data(), 8), kComposerFull);
    EXPECT_EQ(c.PushPacket(key(3), 0, 2, px.data(), 8), kComposerBadPacket);
    c.ReleaseCurrent();
    FrameKey k;
    const uint16_t *out = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(c.GetImage(k, out, bytes));
    EXPECT_EQ(k.frameNo, 2);
    EXPECT_EQ(c.GetState(), 1);
}

// ---- The pair ------------------------------------------------------------------------------

struct Pair : ::testing::Test {
    CImageComposerHelper pair;
    void SetUp() override { ASSERT_EQ(pair.Init(0, 8, 4, 4, 8, 16, 2), 0); }
    int pushPair(uint16_t frame, uint16_t packet, uint16_t prefix = kPrefixImage22) {
        const uint32_t ppp = prefix == kPrefixPreview11 ? 4 : 8;
        const auto px = pixels(ppp, static_cast<uint16_t>(frame * 1000 + packet));
        return pair.PushPacket(key(frame, prefix), 0, packet, px.data(), static_cast<uint32_t>(px.size()));
    }
    // What PopImage hands out.
    struct Popped {
        FrameKey key;
        const uint16_t *pixels = nullptr;
        const uint8_t *flags = nullptr;
        uint32_t bytes = 0, packets = 0;
        ImageHeaderInfo info;
    };
    bool pop(Popped &p) { return pair.PopImage(p.key, p.pixels, p.bytes, p.flags, p.packets, p.info); }
};

TEST_F(Pair, PreviewGeometryAndPopOrder) {
    EXPECT_EQ(pair.Composer(CImageComposerHelper::kPreview).Geometry().width, 4u);
    EXPECT_EQ(pair.Composer(CImageComposerHelper::kPreview).Geometry().packetCount, 2u);
    EXPECT_EQ(pair.Composer(CImageComposerHelper::kPreview).Geometry().pixelsPerPacket, 4u);
    ASSERT_EQ(pushPair(10, 0), 0);
    ASSERT_EQ(pushPair(11, 0, kPrefixPreview11), 0);
    Popped p;
    ASSERT_TRUE(pop(p));
    EXPECT_EQ(p.key.prefix, kPrefixPreview11);
    EXPECT_EQ(p.bytes, 4u * 2 * 2);
    EXPECT_EQ(p.packets, 2u);
    pair.ReleaseFrame(p.key);
    ASSERT_TRUE(pop(p));
    EXPECT_EQ(p.key.frameNo, 10);
    EXPECT_EQ(p.packets, 4u);
    EXPECT_EQ(p.flags[0], 1);
    EXPECT_EQ(p.flags[1], 0);
}

// A reset while the image channel still copies a popped frame leaves that frame's pixels
// alone: the next frame lands in another slot and comes once the reader releases the popped
// frame or ends its reading.
TEST_F(Pair, ResetWhileAFrameIsReadKeepsItsPixels) {
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release);
        pair.Reset();
        for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(40, p), 0);
        Popped read;
        ASSERT_TRUE(pop(read));
        ASSERT_EQ(read.key.frameNo, 40);
        const std::vector<uint16_t> before(read.pixels, read.pixels + read.bytes / 2);
        pair.Reset();
        for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(41, p), 0);
        EXPECT_EQ(std::vector<uint16_t>(read.pixels, read.pixels + read.bytes / 2), before);
        if (release)
            pair.ReleaseFrame(read.key);
        else
            pair.EndRead();
        Popped next;
        ASSERT_TRUE(pop(next));
        EXPECT_EQ(next.key.frameNo, 41);
        EXPECT_EQ(next.pixels[0], 41000);
        pair.ReleaseFrame(next.key);
        EXPECT_FALSE(pop(next));
    }
}

// What PopImage hands out stays as it was handed out while it is read: the flags are the frame's
// at that moment, and a packet that comes again for a complete frame being read (a copy the
// panel sent again) writes nothing into its pixels. An incomplete frame being read still takes
// the packets it lacks, and comes whole once they are in.
TEST_F(Pair, FrameBeingReadIsNotWrittenUnderTheReader) {
    bool complete = false;
    for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(50, p), 0);
    ASSERT_EQ(pair.SetHeaderInfo(key(50), complete, 1, 2, 0xFF), 0);
    Popped read;
    ASSERT_TRUE(pop(read));
    ASSERT_EQ(read.key.frameNo, 50);
    const std::vector<uint16_t> before(read.pixels, read.pixels + read.bytes / 2);
    const auto other = pixels(8, 7777);
    EXPECT_EQ(pair.PushPacket(key(50), 0, 2, other.data(), static_cast<uint32_t>(other.size())), 0);
    EXPECT_EQ(std::vector<uint16_t>(read.pixels, read.pixels + read.bytes / 2), before);
    pair.ReleaseFrame(read.key);

    pair.Reset();
    for (const uint16_t p : {0, 1, 3}) ASSERT_EQ(pushPair(51, p), 0);
    ASSERT_EQ(pair.SetHeaderInfo(key(51), complete, 3, 4, 0xFF), 0);
    ASSERT_TRUE(pop(read));
    ASSERT_EQ(read.key.frameNo, 51);
    ASSERT_EQ(pushPair(51, 2), 0);  // the packet it lacked, while it is held
    EXPECT_EQ(read.flags[2], 0);
    pair.EndRead();
    ASSERT_TRUE(pop(read));
    ASSERT_EQ(read.key.frameNo, 51);
    EXPECT_EQ(std::count(read.flags, read.flags + read.packets, 0), 0);
    EXPECT_EQ(read.pixels[2 * 8], 51002);
    pair.ReleaseFrame(read.key);
}

TEST_F(Pair, ExpectedCountLoweredOnceWhicheverComesFirst) {
    for (bool headerFirst : {true, false}) {
        // After a reset the panel goes on with new frame numbers.
        const uint16_t frame = headerFirst ? 20 : 30;
        pair.Reset();
        pair.RaiseExpected(3);
        if (headerFirst) pair.OnFrameHeader(key(frame));
        ASSERT_EQ(pushPair(frame, 0), 0);
        if (!headerFirst) pair.OnFrameHeader(key(frame));
        ASSERT_EQ(pushPair(frame, 1), 0);
        EXPECT_EQ(pair.Expected(), 2) << headerFirst;
        EXPECT_EQ(pair.Next(CImageComposerHelper::kFull), frame + 1);
        EXPECT_EQ(pair.First(CImageComposerHelper::kFull), frame);
        EXPECT_EQ(pair.Pending(CImageComposerHelper::kFull), frame);
    }
    pair.LowerExpected(10);
    EXPECT_EQ(pair.Expected(), 0);
}

TEST_F(Pair, LateFramesRefused) {
    ASSERT_EQ(pushPair(20, 0), 0);
    ASSERT_EQ(pushPair(21, 0), 0);
    pair.ReleaseFrame(key(20));
    EXPECT_EQ(pair.Pending(CImageComposerHelper::kFull), 21);
    EXPECT_EQ(pushPair(20, 1), kComposerFrameFinished);  // late packet of a released frame
    pair.ReleaseFrame(key(21));
    EXPECT_EQ(pair.Pending(CImageComposerHelper::kFull), -1);
    EXPECT_EQ(pushPair(22, 0), kComposerFrameFinished);  // nothing pending: wait for a begin header
    pair.OnFrameHeader(key(22));
    EXPECT_EQ(pushPair(22, 0), 0);
    EXPECT_EQ(pushPair(21, 3), kComposerFrameFinished);
}

// The header of the next frame comes while the image channel still reads the last one: once
// that one is released, the next frame's packets are taken, not refused as late.
TEST_F(Pair, FrameAnnouncedDuringTheReadOfTheLastIsTaken) {
    for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(50, p), 0);
    pair.OnFrameHeader(key(51));
    Popped read;
    ASSERT_TRUE(pop(read));
    pair.ReleaseFrame(read.key);
    EXPECT_EQ(pair.Pending(CImageComposerHelper::kFull), 51);
    for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(51, p), 0);
    ASSERT_TRUE(pop(read));
    EXPECT_EQ(read.key.frameNo, 51);
}

// Copies of a frame's packets still on their way while the reader releases it (the frame sent
// again crossing its release, asked for again or not): none begins the frame again, so no slot
// holds it once they stop and the next frame is the one taken.
TEST_F(Pair, CopiesCrossingTheReleaseBeginNoFrame) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked for again" : "not asked for");
        pair.Reset();
        std::atomic<int> frame{-1}, released{-1}, stopped{-1};
        std::atomic<bool> done{false};
        // The receive thread: a frame's begin header and packets, then copies of its last packet
        // until it sees the frame released.
        std::thread receiver([&] {
            for (int last = -1; !done;) {
                const int f = frame;
                if (f < 0 || stopped == f) {
                    std::this_thread::yield();
                    continue;
                }
                const FrameKey k = key(static_cast<uint16_t>(f));
                if (f != last) {
                    pair.OnFrameAnnounced(k);
                    pair.OnFrameHeader(k);
                    if (asked) pair.NoteAskedAgain(k);
                    for (uint16_t p = 0; p < 4; ++p) pushPair(k.frameNo, p);
                    last = f;
                }
                const bool wasReleased = released == f;
                pushPair(k.frameNo, 3);
                if (wasReleased) stopped = f;
            }
        });
        struct Join {
            std::atomic<bool> &done;
            std::thread &thread;
            ~Join() {
                done = true;
                thread.join();
            }
        } join{done, receiver};
        const auto bound = quillon::testing::scaled(std::chrono::seconds(10));
        for (int f = 1; f <= 200; ++f) {
            frame = f;
            const auto deadline = std::chrono::steady_clock::now() + bound;
            for (Popped read;;) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "frame " << f << " never came whole";
                if (pop(read)) {
                    if (read.key == key(static_cast<uint16_t>(f)) && std::count(read.flags, read.flags + read.packets, 0) == 0) {
                        pair.ReleaseFrame(read.key);
                        break;
                    }
                    pair.EndRead();
                }
                std::this_thread::yield();
            }
            released = f;
            while (stopped != f) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the copies of frame " << f << " never stopped";
                std::this_thread::yield();
            }
            ASSERT_EQ(pair.Composer(CImageComposerHelper::kFull).CountInUse(), 0) << "frame " << f << " begun again";
        }
    }
}

TEST_F(Pair, EndHeaderOfAFinishedFrame) {
    ASSERT_EQ(pushPair(30, 0), 0);
    ASSERT_EQ(pushPair(31, 0), 0);
    pair.ReleaseFrame(key(30));
    bool complete = false;
    EXPECT_EQ(pair.SetHeaderInfo(key(30), complete, 1, 2, 0xFF), kComposerFrameFinished);
    EXPECT_TRUE(complete);
    EXPECT_EQ(pair.SetHeaderInfo(key(31), complete, 1, 2, 0xFF), 0);
    EXPECT_FALSE(complete);
}

// An end header that comes once its frame was taken and the ring is empty (a resent frame
// completed by an earlier end header): the frame is reported complete, never asked for again.
// A frame whose header came but none of whose packets were held is still to come.
TEST_F(Pair, EndHeaderAfterTheLastFrameWasTaken) {
    struct Row {
        const char *name;
        bool followingHeader;  // the next frame's begin header came before the release
        uint16_t endOf;
        bool complete;
    };
    const Row rows[] = {
        {"the frame taken, nothing announced", false, 60, true},
        {"the frame taken, the next announced", true, 60, true},
        {"the announced frame, none of its packets held", true, 61, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        pair.Reset();
        pair.OnFrameHeader(key(60));
        for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(60, p), 0);
        bool complete = false;
        ASSERT_EQ(pair.SetHeaderInfo(key(60), complete, 60, 0, 0xFF), 0);
        ASSERT_TRUE(complete);
        if (row.followingHeader) pair.OnFrameHeader(key(61));
        Popped read;
        ASSERT_TRUE(pop(read));
        pair.ReleaseFrame(read.key);
        complete = !row.complete;
        pair.SetHeaderInfo(key(row.endOf), complete, row.endOf, 0, 0xFF);
        EXPECT_EQ(complete, row.complete);
        EXPECT_FALSE(pop(read));
    }
}

// A finished frame behind an incomplete one is taken when the reader allows it, and always
// past an incomplete frame of the other channel; the incomplete one stays at the front and
// comes once it completes.
TEST_F(Pair, FinishedFrameIsTakenPastAnIncompleteOne) {
    bool complete = false;
    auto finish = [&](uint16_t frame, uint16_t prefix = kPrefixImage22) {
        for (uint16_t p = 0; p < (prefix == kPrefixPreview11 ? 2 : 4); ++p) ASSERT_EQ(pushPair(frame, p, prefix), 0);
        ASSERT_EQ(pair.SetHeaderInfo(key(frame, prefix), complete, frame, 0, 0xFF), 0);
        ASSERT_TRUE(complete);
    };
    ASSERT_EQ(pushPair(10, 0), 0);
    finish(11);
    Popped p;
    ASSERT_TRUE(pop(p));  // in its order: the incomplete front frame as it is
    EXPECT_EQ(p.key.frameNo, 10);
    pair.EndRead();
    ASSERT_TRUE(pair.PopImage(p.key, p.pixels, p.bytes, p.flags, p.packets, p.info, true));
    EXPECT_EQ(p.key.frameNo, 11);
    EXPECT_EQ(p.pixels[0], 11000);
    pair.ReleaseFrame(p.key);
    finish(12);
    ASSERT_TRUE(pair.PopImage(p.key, p.pixels, p.bytes, p.flags, p.packets, p.info, true));
    EXPECT_EQ(p.key.frameNo, 12);
    pair.ReleaseFrame(p.key);
    EXPECT_EQ(pair.Composer(CImageComposerHelper::kFull).CountInUse(), 1);
    for (uint16_t n = 1; n < 4; ++n) ASSERT_EQ(pushPair(10, n), 0);
    ASSERT_EQ(pair.SetHeaderInfo(key(10), complete, 10, 0, 0xFF), 0);
    ASSERT_TRUE(pair.PopImage(p.key, p.pixels, p.bytes, p.flags, p.packets, p.info, true));
    EXPECT_EQ(p.key.frameNo, 10);
    EXPECT_EQ(std::count(p.flags, p.flags + p.packets, 0), 0);
    pair.ReleaseFrame(p.key);
    EXPECT_FALSE(pop(p));
    // An incomplete preview does not hold back a finished full frame.
    ASSERT_EQ(pushPair(20, 0, kPrefixPreview11), 0);
    finish(21);
    ASSERT_TRUE(pop(p));
    EXPECT_EQ(p.key.frameNo, 21);
    pair.ReleaseFrame(p.key);
    ASSERT_TRUE(pop(p));
    EXPECT_EQ(p.key.prefix, kPrefixPreview11);
    pair.EndRead();
}

// Frames that got no packet for longer than the wait are given up, finished ones never; what was
// held behind them moves to the front, and a channel left empty takes its frame numbers afresh
// (a stray frame's number refuses no later frame).
TEST_F(Pair, StaleFramesAreGivenUp) {
    static std::atomic<uint32_t> now{1000};
    fpd::SetTickSource([] { return now.load(); });
    struct Restore {
        ~Restore() { fpd::SetTickSource(nullptr); }
    } restore;
    pair.Reset();
    ASSERT_EQ(pushPair(101, 0), 0);
    ASSERT_EQ(pushPair(102, 0), 0);
    for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(103, p), 0);  // its end header never came
    now += 2000;
    for (uint16_t p = 0; p < 3; ++p) ASSERT_EQ(pushPair(104, p), 0);
    EXPECT_TRUE(pair.DropStale(2000).empty());
    now += 1;
    const std::vector<CImageComposerL::Dropped> dropped = pair.DropStale(2000);
    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[0].key.frameNo, 101);
    EXPECT_EQ(dropped[0].missing, 3u);
    EXPECT_EQ(dropped[2].key.frameNo, 103);
    EXPECT_EQ(dropped[2].missing, 0u);
    EXPECT_EQ(dropped[2].packets, 4u);
    Popped p;
    ASSERT_TRUE(pop(p));
    EXPECT_EQ(p.key.frameNo, 104);
    pair.EndRead();
    EXPECT_EQ(pair.Pending(CImageComposerHelper::kFull), 104);
    bool complete = false;
    ASSERT_EQ(pushPair(104, 3), 0);
    ASSERT_EQ(pair.SetHeaderInfo(key(104), complete, 104, 0, 0xFF), 0);
    now += 5000;
    EXPECT_TRUE(pair.DropStale(2000).empty());  // finished
    ASSERT_TRUE(pop(p));
    pair.ReleaseFrame(p.key);
    ASSERT_EQ(pushPair(7, 0), 0);
    now += 2001;
    ASSERT_EQ(pair.DropStale(2000).size(), 1u);
    EXPECT_EQ(pair.Composer(CImageComposerHelper::kFull).CountInUse(), 0);
    EXPECT_EQ(pair.First(CImageComposerHelper::kFull), -1);
    EXPECT_EQ(pair.Pending(CImageComposerHelper::kFull), -1);
    pair.OnFrameHeader(key(2));
    ASSERT_EQ(pushPair(2, 0), 0);
    ASSERT_EQ(pushPair(3, 0), 0);
    EXPECT_EQ(pair.First(CImageComposerHelper::kFull), 2);
}

// With all twelve slots in use, a new frame takes the slot of the oldest incomplete frame that
// got no packet for the idle time: not sooner, never a whole frame's, nor the one a reader holds.
TEST_F(Pair, NewFrameTakesTheSlotOfTheOldestIdleIncompleteFrame) {
    static std::atomic<uint32_t> now{1000};
    fpd::SetTickSource([] { return now.load(); });
    struct Restore {
        ~Restore() { fpd::SetTickSource(nullptr); }
    } restore;
    constexpr uint32_t idle = CImageComposerL::kIdleFrameMs;
    pair.Reset();
    for (uint16_t f = 101; f <= 111; ++f) ASSERT_EQ(pushPair(f, 0), 0);  // strays of one packet
    for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(112, p), 0);     // a whole frame
    now += idle;
    EXPECT_EQ(pushPair(1, 0), kComposerFull);
    Popped read;
    ASSERT_TRUE(pop(read));
    EXPECT_EQ(read.key.frameNo, 101);
    now += 1;
    for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(1, p), 0);
    pair.EndRead();
    std::vector<CImageComposerL::Dropped> evicted = pair.TakeEvicted();
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0].key.frameNo, 102);
    EXPECT_EQ(evicted[0].missing, 3u);
    EXPECT_EQ(evicted[0].packets, 4u);
    EXPECT_TRUE(pair.TakeEvicted().empty());
    for (uint16_t f = 2; f <= 11; ++f) ASSERT_EQ(pushPair(f, 0), 0);
    EXPECT_EQ(pair.TakeEvicted().size(), 10u);
    EXPECT_EQ(pushPair(12, 0), kComposerFull);  // the rest is whole or fresh
    now += idle + 1;
    ASSERT_EQ(pushPair(12, 0), 0);
    evicted = pair.TakeEvicted();
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0].key.frameNo, 2);
    for (uint16_t f : {112, 1}) EXPECT_GE(pair.Composer(CImageComposerHelper::kFull).SlotOf(key(f)), 0) << f;
}

// ---- Header handling -------------------------------------------------------------------

struct Owner : IImageHeaderOwner {
    struct Msg { int msg; uint32_t w1, w2; };
    std::vector<Msg> msgs;
    std::vector<uint8_t> echo;
    std::vector<std::u16string> logs;
    int mode = 0;
    int amassing = -1;
    uint32_t maxWrite = 1000;
    void PostImageMessage(int m, uint32_t a, uint32_t b) override { msgs.push_back({m, a, b}); }
    void FireAmassingTime(int32_t v) override { amassing = v; }
    int32_t CurrentAcquisitionMode() override { return mode; }
    int WriteData(const uint8_t *b, uint32_t n) override {
        const uint32_t take = std::min(n, maxWrite);
        echo.insert(echo.end(), b, b + take);
        return static_cast<int>(take);
    }
    void HeaderLog(int, const std::u16string &t) override { logs.push_back(t); }
};

std::vector<uint8_t> header(uint8_t type, uint8_t code, uint16_t frame, uint32_t imageId = 0, uint16_t word = 0xFFFF) {
    std::vector<uint8_t> h(40, 0);
    h[0] = 0xBA; h[1] = 0xAB; h[4] = 40; h[16] = type; h[19] = code;
    h[20] = static_cast<uint8_t>(frame); h[21] = static_cast<uint8_t>(frame >> 8);
    h[26] = static_cast<uint8_t>(word); h[27] = static_cast<uint8_t>(word >> 8);
    std::memcpy(&h[28], &imageId, 4);
    return h;
}

struct Headers : Pair {
    Owner owner;
    CImageHeaderHandler handler{pair, owner};
    void feed(const std::vector<uint8_t> &h) { handler.OnImageHeader(h.data(), static_cast<uint32_t>(h.size())); }
};

TEST_F(Headers, BeginThenCompleteEnd) {
    owner.maxWrite = 7;  // the echo goes out in pieces
    handler.amassingFlag = true;
    handler.amassingTime = 321;
    pair.RaiseExpected(1);
    feed(header(1, 0x22, 40));
    ASSERT_EQ(owner.msgs.size(), 1u);
    EXPECT_EQ(owner.msgs[0].msg, kMsgImageHeader);
    EXPECT_EQ(owner.amassing, 321);
    EXPECT_EQ(pair.Expected(), 0);
    ASSERT_EQ(owner.echo.size(), 40u);
    EXPECT_EQ(owner.echo[23], 1);
    EXPECT_EQ(owner.echo[24], 0);
    owner.echo.clear();
    for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(40, p), 0);
    feed(header(2, 0x22, 40, 0x01020304, 17));
    ASSERT_EQ(owner.msgs.size(), 2u);
    EXPECT_EQ(owner.msgs[1].msg, kMsgImageComplete);
    EXPECT_EQ(owner.msgs[1].w1, 0xAB22u);
    EXPECT_EQ(owner.msgs[1].w2, 40u);
    EXPECT_EQ(owner.echo[24], 0);
    Popped p;
    ASSERT_TRUE(pop(p));
    EXPECT_EQ(p.info.imageId, 0x01020304u);
    EXPECT_EQ(p.info.headerWord, 17);
}

TEST_F(Headers, IncompleteEndAsksForRetransferOrCounts) {
    struct Case { int mode; uint8_t code; uint8_t status; int abandoned; };
    for (const Case c : {Case{0, 0x22, 1, 0}, Case{3, 0x22, 0, 1}, Case{0, 0xCD, 0, 0}}) {
        pair.Reset();
        owner.msgs.clear();
        owner.mode = c.mode;
        handler.abandonedSequenceFrames = 0;
        feed(header(1, c.code, 50));
        const uint16_t prefix = static_cast<uint16_t>(0xAB00 + c.code);
        const auto px = pixels(8, 0);
        for (uint16_t p = 0; p < 3; ++p) ASSERT_EQ(pair.PushPacket(key(50, prefix), 0, p, px.data(), 16), 0);
        owner.echo.clear();
        feed(header(2, c.code, 50));
        EXPECT_EQ(owner.msgs.size(), 1u) << c.mode;  // only the begin message
        EXPECT_EQ(owner.echo[24], c.status) << c.mode;
        EXPECT_EQ(handler.abandonedSequenceFrames, c.abandoned);
    }
}

// A packet of a frame given up (by a reset or as stale) that is read after it, as the last packet
// before a silence is, starts no new frame and moves no frame number; the next begin header ends
// that, and a frame given up comes again whole with its begin header.
TEST_F(Headers, PacketOfAFrameGivenUpStartsNoNewFrame) {
    static std::atomic<uint32_t> now{1000};
    fpd::SetTickSource([] { return now.load(); });
    struct Restore {
        ~Restore() { fpd::SetTickSource(nullptr); }
    } restore;
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "stale");
        pair.Reset();
        feed(header(1, 0x23, 70));
        ASSERT_EQ(pair.PushPacket(key(70, 0xAB23), 0, 0, pixels(8, 0).data(), 16), 0);
        if (reset) {
            pair.Reset();
        } else {
            now += 3000;
            ASSERT_EQ(pair.DropStale(2000).size(), 1u);
        }
        pair.RaiseExpected(2);
        EXPECT_EQ(pair.PushPacket(key(70, 0xAB23), 0, 3, pixels(8, 3).data(), 16), kComposerFrameFinished);
        EXPECT_EQ(pair.Composer(CImageComposerHelper::kFull).CountInUse(), 0);
        EXPECT_EQ(pair.First(CImageComposerHelper::kFull), -1);
        EXPECT_EQ(pair.Expected(), 2);
        feed(header(1, 0x22, 71));
        EXPECT_EQ(pair.Expected(), 1);
        for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(71, p), 0);
        Popped taken;
        ASSERT_TRUE(pop(taken));
        EXPECT_EQ(taken.key, key(71));
        pair.ReleaseFrame(taken.key);
        feed(header(1, 0x23, 70));
        for (uint16_t p = 0; p < 4; ++p)
            ASSERT_EQ(pair.PushPacket(key(70, 0xAB23), 0, p, pixels(8, p).data(), 16), 0) << p;
        EXPECT_EQ(pair.Composer(CImageComposerHelper::kFull).CountInUse(), 1);
    }
}

// An exposure's dark frame carries its light frame's number. Its begin header may come while the
// light frame is still read, or after the light frame was released: either way its packets are
// taken once the light frame is released.
TEST_F(Headers, DarkFrameOfTheLightFramesNumberIsTakenAfterTheLightFrame) {
    for (const bool announcedWhileRead : {true, false}) {
        SCOPED_TRACE(announcedWhileRead ? "announced while the light frame is read" : "announced after its release");
        pair.Reset();
        const uint16_t light = announcedWhileRead ? 80 : 90;
        feed(header(1, 0x22, light));
        for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(light, p), 0);
        bool complete = false;
        ASSERT_EQ(pair.SetHeaderInfo(key(light), complete, light, 0xFFFF, 0xFF), 0);
        ASSERT_TRUE(complete);
        Popped read;
        ASSERT_TRUE(pop(read));
        ASSERT_EQ(read.key, key(light));
        if (announcedWhileRead) feed(header(1, 0x23, light));
        pair.ReleaseFrame(read.key);
        if (!announcedWhileRead) feed(header(1, 0x23, light));
        for (uint16_t p = 0; p < 4; ++p)
            ASSERT_EQ(pair.PushPacket(key(light, kPrefixImage23), 0, p, pixels(8, p).data(), 16), 0) << p;
        ASSERT_EQ(pair.SetHeaderInfo(key(light, kPrefixImage23), complete, light, 0xFFFF, 0xFF), 0);
        EXPECT_TRUE(complete);
        ASSERT_TRUE(pop(read));
        EXPECT_EQ(read.key, key(light, kPrefixImage23));
        pair.ReleaseFrame(read.key);
        EXPECT_FALSE(pop(read));
    }
}

// A frame that lacks a packet or its end header and got nothing for longer than the quiet time is
// asked for again (an echo of its end header reporting packets missing), once per quiet time and
// at most the given number of times. Once the frame sent again is taken, a further copy the panel
// sends (a second ask met the frame on its way) is refused, its end header answered complete,
// until another frame begins.
TEST_F(Headers, QuietFrameIsAskedForAgainAndAFurtherCopyRefused) {
    static std::atomic<uint32_t> now{1000};
    fpd::SetTickSource([] { return now.load(); });
    struct Restore {
        ~Restore() { fpd::SetTickSource(nullptr); }
    } restore;
    struct Case {
        const char *name;
        std::vector<uint16_t> packets;  // of 4
        bool endHeader;
        uint32_t missing;
    };
    const Case cases[] = {
        {"the last packet lost, no end header", {0, 1, 2}, false, 1},
        {"the end header lost", {0, 1, 2, 3}, false, 0},
        {"a packet lost, the end header came", {0, 1, 3}, true, 1},
    };
    uint16_t frame = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pair.Reset();
        now += 10000;
        ++frame;
        feed(header(1, 0x22, frame, frame));
        for (uint16_t p : c.packets) ASSERT_EQ(pushPair(frame, p), 0);
        if (c.endHeader) feed(header(2, 0x22, frame, frame));
        owner.echo.clear();
        owner.msgs.clear();
        now += 250;
        EXPECT_TRUE(pair.TakeQuiet(250, 2).empty()) << "asked before it was quiet";
        for (int ask = 0; ask < 2; ++ask) {
            now += 1;
            const std::vector<CImageComposerL::Quiet> quiet = pair.TakeQuiet(250, 2);
            ASSERT_EQ(quiet.size(), 1u) << ask;
            EXPECT_EQ(quiet[0].key, key(frame));
            EXPECT_EQ(quiet[0].missing, c.missing);
            EXPECT_EQ(quiet[0].ended, c.endHeader);
            EXPECT_TRUE(pair.TakeQuiet(250, 2).empty()) << "asked again at once";
            handler.AskAgain(quiet[0].key, quiet[0].imageId);
            now += 250;
        }
        now += 1000;
        EXPECT_TRUE(pair.TakeQuiet(250, 2).empty()) << "asked more often than allowed";
        ASSERT_EQ(owner.echo.size(), 80u);
        for (size_t at : {size_t(0), size_t(40)}) {
            EXPECT_EQ(owner.echo[at] | owner.echo[at + 1] << 8, 0xABBA);
            EXPECT_EQ(owner.echo[at + 16], 2);
            EXPECT_EQ(owner.echo[at + 20] | owner.echo[at + 21] << 8, frame);
            EXPECT_EQ(owner.echo[at + 23], 1);
            EXPECT_EQ(owner.echo[at + 24], 1);
        }
        // The frame sent again comes whole and is taken.
        feed(header(1, 0x22, frame, frame));
        for (uint16_t p = 0; p < 4; ++p) ASSERT_EQ(pushPair(frame, p), 0);
        feed(header(2, 0x22, frame, frame));
        ASSERT_EQ(owner.msgs.size(), 2u);
        EXPECT_EQ(owner.msgs[1].msg, kMsgImageComplete);
        Popped read;
        ASSERT_TRUE(pop(read));
        EXPECT_EQ(read.key, key(frame));
        pair.ReleaseFrame(read.key);
        // A further copy: no frame of the channel, its end header answered complete.
        owner.echo.clear();
        feed(header(1, 0x22, frame, frame));
        EXPECT_EQ(pushPair(frame, 0), kComposerFrameFinished);
        feed(header(2, 0x22, frame, frame));
        EXPECT_EQ(std::count_if(owner.msgs.begin(), owner.msgs.end(), [](const Owner::Msg &m) { return m.msg == kMsgImageHeader; }),
                  1)
            << "the copy was taken for a frame";
        ASSERT_EQ(owner.echo.size(), 80u);
        EXPECT_EQ(owner.echo[24], 0);
        EXPECT_EQ(owner.echo[40 + 24], 0);
        EXPECT_EQ(pair.Composer(CImageComposerHelper::kFull).CountInUse(), 0);
        // The next frame ends that.
        feed(header(1, 0x22, uint16_t(frame + 1), frame + 1));
        EXPECT_EQ(pushPair(uint16_t(frame + 1), 0), 0);
    }
}

TEST_F(Headers, PendingResetClearsAtNextBegin) {
    ASSERT_EQ(pushPair(60, 0), 0);
    handler.pendingReset = true;
    feed(header(1, 0x22, 61));
    EXPECT_FALSE(handler.pendingReset);
    EXPECT_EQ(pair.Composer(CImageComposerHelper::kFull).CountInUse(), 0);
    EXPECT_EQ(pair.First(CImageComposerHelper::kFull), 61);
}

}  // namespace
