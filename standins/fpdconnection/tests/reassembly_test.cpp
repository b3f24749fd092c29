// Images from the simulated panel through the connection library into the composer pair:
// every pixel must be the generator's, whatever the packet faults.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <memory>
#include <string>

#include "../../../detector/e4/testing/E4Receiver.h"
#include "FpdConnectionImpl.h"
#include "e4sim/E4Sim.h"
#include "fpd/e4/E4Requests.h"
#include "quillon/testing/TestSupport.h"

using e4testing::E4Receiver;
using e4testing::ReceiverGeometry;
using quillon::testing::scaledMs;

namespace {

class Reassembly : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        e4sim::Options o;
        o.product = GetParam();
        o.seed = 1234;
        sim_ = std::make_unique<e4sim::E4Sim>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(error)) << error;
        const e4sim::Geometry &g = sim_->Geom();
        sink_ = std::make_unique<E4Receiver>(
            ReceiverGeometry{g.driveMode, g.width, g.height, g.packets, g.bytesPerPacket, g.previewFactor});
        sink_->Attach(&conn_);
        fpd::ConnAttrRecord records[2] = {};
        records[0].id = fpd::kConnRemoteIp;
        records[0].value.type = fpd::kValueText;
        std::snprintf(records[0].value.text, sizeof records[0].value.text, "127.0.0.1");
        records[1].id = fpd::kConnRemotePort;
        records[1].value.intValue = sim_->CommandPort();
        ASSERT_EQ(conn_.Connect(2, records, sink_.get()), 0);
        ASSERT_TRUE(sink_->WaitFor([&] { return !sink_->imageStates.empty(); }, scaledMs(2000)));
        ASSERT_TRUE(sim_->WaitForClients(true, scaledMs(10000)));  // images sent before the accept are lost
    }
    void TearDown() override {
        conn_.Close();
        sim_->Stop();
    }
    // Takes one image and checks every pixel against the generator.
    void expectImage(const char *what, uint16_t prefix = fpd::e4::kPrefixImage22) {
        fpd::e4::FrameKey key;
        std::vector<uint16_t> px;
        ASSERT_TRUE(sink_->TakeImage(key, &px, scaledMs(30000))) << what;
        EXPECT_EQ(key.prefix, prefix) << what;
        const e4sim::Geometry &g = sim_->Geom();
        const uint32_t f = prefix == fpd::e4::kPrefixPreview11 ? g.previewFactor : 1;
        ASSERT_EQ(px.size(), static_cast<size_t>(g.width / f) * (g.height / f)) << what;
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] != e4sim::Pixel(1234, key.frameNo, static_cast<uint32_t>(i)) && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << what << ": first wrong pixel " << first << " of frame " << key.frameNo;
    }
    std::unique_ptr<e4sim::E4Sim> sim_;
    std::unique_ptr<E4Receiver> sink_;
    fpdconn::CFpdConnection conn_;
};

TEST_P(Reassembly, ExactPixelsWithEveryPacketFault) {
    const e4sim::Geometry &g = sim_->Geom();
    const std::string mid = std::to_string(g.packets / 2);
    // Where packet p of the next image begins in its stream (after its 40-byte begin header).
    const size_t length = g.bytesPerPacket + 18;
    auto at = [&](uint32_t p, size_t offset) { return std::to_string(40 + p * length + offset); };
    const std::vector<std::string> faults = {
        "", "lose " + mid, "dup " + mid, "reorder " + mid, "late " + mid, "lose 0", "late " + std::to_string(g.packets - 1),
        // Bytes lost inside the stream: a segment from inside a packet's pixels, a packet's end
        // with the next packet's head, a piece of the last packet (spliced with the end header),
        // and a segment lost again and again, also from what is sent again.
        "hole " + at(g.packets / 2, 30) + " 1460", "hole " + at(g.packets / 2, length - 10) + " 20",
        "hole " + at(g.packets - 1, 100) + " 20",
        "hole " + at(3, 30) + " 1460 " + std::to_string(37 * length + 501),
    };
    for (const std::string &f : faults) {
        if (!f.empty()) {
            ASSERT_EQ(sim_->Control("fault " + f), "ok");
        }
        ASSERT_EQ(sim_->Control("expose light"), "ok");
        ASSERT_NO_FATAL_FAILURE(expectImage(f.c_str()));
    }
}

TEST_P(Reassembly, ThirteenFramesInFlight) {
    ASSERT_EQ(sim_->Control("fault inflight 13"), "ok");
    ASSERT_EQ(sim_->Control("expose light 13"), "ok");
    // Nothing is taken out until twelve frames are complete: the thirteenth finds every slot
    // in use, is refused, reported incomplete in its echo and sent again.
    ASSERT_TRUE(sink_->WaitFor([&] { return sink_->completed.size() >= 12; }, scaledMs(30000)));
    {
        std::lock_guard<std::mutex> lock(sink_->mutex_);
        EXPECT_GT(sink_->refused[fpd::e4::kComposerFull], 0);
    }
    for (int i = 0; i < 13; ++i) ASSERT_NO_FATAL_FAILURE(expectImage("in flight"));
}

TEST_P(Reassembly, DataStopsOrChannelsCloseMidImage) {
    const std::string mid = std::to_string(sim_->Geom().packets / 2);
    ASSERT_EQ(sim_->Control("fault stopdata " + mid), "ok");
    ASSERT_EQ(sim_->Control("expose light"), "ok");
    fpd::e4::FrameKey key;
    EXPECT_FALSE(sink_->TakeImage(key, nullptr, 400));  // half an image, never finished
    EXPECT_EQ(sink_->Pair().Composer(fpd::e4::CImageComposerHelper::kFull).CountInUse(), 1);
    EXPECT_TRUE(conn_.IsConnected());

    ASSERT_EQ(sim_->Control(GetParam() == 6 ? "fault closecmd " + mid : "fault closedata " + mid), "ok");
    ASSERT_EQ(sim_->Control("expose light"), "ok");
    ASSERT_TRUE(sink_->WaitFor([&] { return sink_->commandStates.size() == 2 && sink_->imageStates.size() == 2; }, scaledMs(3000)));
    EXPECT_EQ(sink_->commandStates.back(), 0);
    EXPECT_EQ(sink_->imageStates.back(), fpd::kImageChannelDown);
    EXPECT_FALSE(conn_.IsConnected());
}

TEST_P(Reassembly, DarkPreviewAndSequenceImages) {
    ASSERT_EQ(sim_->Control("expose dark"), "ok");
    ASSERT_NO_FATAL_FAILURE(expectImage("dark", fpd::e4::kPrefixImage21));
    ASSERT_EQ(sim_->Control("expose preview"), "ok");
    ASSERT_NO_FATAL_FAILURE(expectImage("preview", fpd::e4::kPrefixPreview11));
    // A sequence runs at the configured interval until it is stopped.
    ASSERT_EQ(sim_->Control("set dr 55 1400"), "ok");  // 20 ms
    fpd::e4::CE4Request_SeqAcq start(0);
    const uint16_t n = start.Size.Get();
    ASSERT_EQ(conn_.Write(start.Data.Get(), n, true), n);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(expectImage("sequence"));
    fpd::e4::CE4RequestT<0x04> stop;
    ASSERT_EQ(conn_.Write(stop.Data.Get(), stop.Size.Get(), true), 14);
    ASSERT_TRUE(sink_->WaitFor([&] { return sink_->frames.size() >= 2; }, scaledMs(2000)));
    fpd::e4::FrameKey key;
    while (sink_->TakeImage(key, nullptr, scaledMs(300))) {  // until the image in flight at the stop came
    }
    const uint32_t sent = sim_->ImagesSent();
    EXPECT_FALSE(sink_->TakeImage(key, nullptr, 300));
    EXPECT_EQ(sim_->ImagesSent(), sent);
}

INSTANTIATE_TEST_SUITE_P(Products, Reassembly, ::testing::Values(146, 12, 6));

}  // namespace
