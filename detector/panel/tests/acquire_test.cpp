// Acquisition against the simulated panel: single exposures by command and trigger mode with
// the images the host receives, sequences and their stop, the synchronised acquisition, the
// image channel's faults and the acquisition modes.
#include <functional>
#include <set>

#include "SimFixture.h"
#include "fpd/panel/E4AcquireMode.h"

using namespace fpd;

namespace {

constexpr int kCmdStartAcq = 1004, kCmdStopAcq = 1005, kCmdForceSingle = 1006, kCmdSequence = 1007,
              kCmdSyncStart = 1013, kCmdSyncCancel = 1014, kCmdClearAcq = 1001;

}  // namespace

class AcquireTest : public ConnectTest {
protected:
    int count(int event, int param = -1) {
        collect();
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const HostEvent &e) {
            return e.event == event && (param < 0 || e.param == param);
        }));
    }
    std::vector<HostImage> images(int event) {
        std::vector<HostImage> out;
        for (auto &i : HostEvents::takeImages())
            if (i.event == event) out.push_back(std::move(i));
        return out;
    }
    std::vector<int> commands() {
        std::vector<int> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 0) out.push_back(f.cmd);
        return out;
    }
    // Runs a sequence of `frames`, takes its images until `wanted` have come, stops it (the
    // clock passes the wait for a last image) and takes what still comes, in their order.
    std::vector<HostImage> sequence(int frames, size_t wanted) {
        CmdParam count = intParam(frames);
        EXPECT_EQ(det->Invoke(kCmdSequence, &count, 1), 1);
        std::vector<HostImage> got;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (auto &i : images(1001)) got.push_back(std::move(i));
                return got.size() >= wanted;
            },
            20000));
        EXPECT_EQ(det->Invoke(kCmdStopAcq, nullptr, 0), 1);
        EXPECT_TRUE(WaitUntil([&] {
            if (det->FsmState() == 32) g_tickOffset += 6100;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return det->FsmState() == 2;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto &i : images(1001)) got.push_back(std::move(i));
        return got;
    }
    // The frame numbers of the images, each checked for the generator's pixels.
    static std::vector<int> numbersOf(const std::vector<HostImage> &images) {
        std::vector<int> numbers;
        std::string why;
        for (const HostImage &i : images) {
            numbers.push_back(i.ints.at(32769));
            EXPECT_TRUE(pixelsOf(i, static_cast<uint32_t>(i.ints.at(32769)), UINT32_MAX, why)) << why;
        }
        return numbers;
    }
    // The generator's pixels; those past the packets sent stay 0.
    static bool pixelsOf(const HostImage &image, uint32_t frame, uint32_t sent, std::string &why) {
        for (uint32_t i = 0; i < image.pixels.size(); ++i)
            if (image.pixels[i] != (i < sent ? e4sim::Pixel(1, frame, i) : 0)) {
                why = "pixel " + std::to_string(i);
                return false;
            }
        return true;
    }
};

// Both commands of a single exposure by the soft trigger, over products with different
// packet sizes, drive modes and packets that do not fill the image.
TEST_F(AcquireTest, SingleExposureDeliversOneExactImageAndItsPreview) {
    struct Case {
        int product, cmd;
    };
    for (const Case c : {Case{146, kCmdForceSingle}, Case{146, kCmdStartAcq}, Case{12, kCmdForceSingle},
                         Case{6, kCmdStartAcq}, Case{46, kCmdForceSingle}}) {
        SCOPED_TRACE("product " + std::to_string(c.product) + " command " + std::to_string(c.cmd));
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        connectPanel(c.product, 2);
        ASSERT_EQ(det->Invoke(c.cmd, nullptr, 0), 1);
        EXPECT_EQ(taskEnd(c.cmd), (HostEvent{4, c.cmd, 0}));
        std::vector<HostImage> full, preview;
        ASSERT_TRUE(WaitUntil([&] {
            for (auto &i : HostEvents::takeImages()) (i.event == 1001 ? full : preview).push_back(std::move(i));
            return !full.empty() && !preview.empty();
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto &i : HostEvents::takeImages()) (i.event == 1001 ? full : preview).push_back(std::move(i));
        ASSERT_EQ(full.size(), 1u);
        ASSERT_EQ(preview.size(), 1u);
        EXPECT_EQ(preview[0].event, 1002);
        const HostImage &image = full[0];
        const e4sim::Geometry &g = sim->Geom();
        ASSERT_EQ(image.width, g.width);
        ASSERT_EQ(image.height, g.height);
        const uint32_t frame = static_cast<uint32_t>(image.ints.at(32769));
        std::string why;
        EXPECT_TRUE(pixelsOf(image, frame, g.packets * g.PixelsPerPacket(), why)) << why;
        EXPECT_EQ(preview[0].width, g.width / 2);
        EXPECT_TRUE(pixelsOf(preview[0], frame, g.packets / 2 * ((g.bytesPerPacket / 2) & ~1u) / 2, why))
            << "preview " << why;
        EXPECT_EQ(image.texts.at(271), "XRay");
        EXPECT_FALSE(image.texts.at(272).empty());
        EXPECT_EQ(image.texts.at(40964), "SIM0000000001");
        EXPECT_EQ(image.ints.at(32791), c.product);
        EXPECT_EQ(image.ints.at(32780), 0);
        EXPECT_EQ(image.ints.at(32793), 1);  // the fresh simulator's first exposure
        uint64_t sum = 0;
        for (uint16_t p : image.pixels) sum += p;
        EXPECT_EQ(image.ints.at(32787), static_cast<int>(sum / image.pixels.size()));
        EXPECT_TRUE(image.ints.count(32788));
        EXPECT_EQ(det->FsmState(), 2);
        EXPECT_EQ(count(1003), 0);
    }
}

// All packets of the image are in while its end header is still on the way (the preview's end
// header comes first and sets the image channel looking for finished frames): the image waits
// for its own end header and carries the id the panel sent with it.
TEST_F(AcquireTest, ImageWaitsForItsEndHeader) {
    connectPanel(146, 2);
    ASSERT_EQ(sim->Control("fault inflight 2"), "ok");
    ASSERT_EQ(sim->Control("fault endpause 300"), "ok");
    ASSERT_EQ(det->Invoke(kCmdForceSingle, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdForceSingle), (HostEvent{4, kCmdForceSingle, 0}));
    std::vector<HostImage> full;
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &i : images(1001)) full.push_back(std::move(i));
        return !full.empty();
    }));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].ints.at(32793), 1);
    std::string why;
    EXPECT_TRUE(pixelsOf(full[0], static_cast<uint32_t>(full[0].ints.at(32769)),
                         sim->Geom().packets * sim->Geom().PixelsPerPacket(), why))
        << why;
}

TEST_F(AcquireTest, StartByTriggerMode) {
    struct Case {
        int trigger;
        int cmd;
        std::vector<int> requests;  // acquisition requests the panel received
        HostEvent end;
        bool image;
    };
    const Case cases[] = {
        {2, kCmdClearAcq, {0x05}, {4, kCmdClearAcq, 0}, false},     // soft: clearing only
        {1, kCmdStartAcq, {0x05}, {4, kCmdStartAcq, 0}, true},      // inner: clear, then the exposure
        {2, 1002, {0x06}, {4, 1002, 0}, true},                      // clear-acquire
        {0x103, 1015, {0x26}, {4, 1015, 0}, true},                  // acquire-2: prepare capture, self capture
        {5, kCmdStartAcq, {}, {0, 0, 0}, false},                    // free-sync: refused at once
        {3, kCmdStartAcq, {}, {0, 0, 0}, false},                    // prepare: refused at once
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("trigger " + std::to_string(c.trigger) + " command " + std::to_string(c.cmd));
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        connectPanel(146, c.trigger & 0xFF);
        if (c.trigger & 0x100) {  // the acquire-2 capture mode with self capture: from the next read
            ASSERT_EQ(sim->Control("set dr 90 0101"), "ok");
            ASSERT_EQ(det->Invoke(2001, nullptr, 0), 1);
            ASSERT_EQ(taskEnd(2001).event, 4);
        }
        const size_t before = commands().size();
        const int rc = det->Invoke(c.cmd, nullptr, 0);
        if (c.end.event == 0) {
            EXPECT_EQ(rc, kAckModeNotSupported);
            continue;
        }
        ASSERT_EQ(rc, 1);
        EXPECT_EQ(taskEnd(c.cmd), c.end);
        std::vector<int> acq;
        const std::vector<int> sent = commands();
        for (size_t i = before; i < sent.size(); ++i)
            if ((sent[i] >= 0x02 && sent[i] <= 0x06) || sent[i] == 0x26) acq.push_back(sent[i]);
        EXPECT_EQ(acq, c.requests);
        if (c.image) {
            EXPECT_TRUE(WaitUntil([&] { return !images(1001).empty(); }));
        }
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        if (HasFailure()) for (auto &l : logLines()) std::printf("%s\n", l.c_str());
    }
}

TEST_F(AcquireTest, SequenceRunsUntilStoppedAndEndsWithItsSummary) {
    connectPanel(146, 1);
    CmdParam endless = intParam(0);
    ASSERT_EQ(det->Invoke(kCmdSequence, &endless, 1), 1);
    std::vector<HostImage> got;
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &i : images(1001)) got.push_back(std::move(i));
        return got.size() >= 3;
    }));
    EXPECT_EQ(det->AcquireModeId(), kModeSequence);
    EXPECT_EQ(det->FsmState(), 32);
    ASSERT_EQ(det->Invoke(kCmdStopAcq, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &f : sim->ReceivedFrames())
            if (f.cmd == 0x04 && f.channel == 0) return true;
        return false;
    }));
    // The panel's answer to the stop ends the sequence; the shortened image wait (6 s) would
    // end it as well.
    ASSERT_TRUE(WaitUntil([&] {
        if (det->FsmState() == 32) g_tickOffset += 6100;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return det->FsmState() == 2;
    }));
    EXPECT_EQ(taskEnd(kCmdStopAcq).event, 4);
    const HostEvent sequenceEnd = taskEnd(kCmdSequence);
    EXPECT_TRUE(sequenceEnd.event == 4 || sequenceEnd.event == 6) << sequenceEnd.event;
    EXPECT_EQ(det->AcquireModeId(), kModeNormal);
    for (auto &i : images(1001)) got.push_back(std::move(i));
    std::string why;
    for (const HostImage &i : got) {
        EXPECT_TRUE(pixelsOf(i, static_cast<uint32_t>(i.ints.at(32769)), UINT32_MAX, why)) << why;
        EXPECT_EQ(i.ints.at(32779), 0xFFFF);  // no header word in a sequence
    }
    int summaries = 0;
    for (auto &l : logLines()) summaries += l.rfind("CDetectorE4::Sequence acquring summary, abandon: 0 / receive: ", 0) == 0;
    EXPECT_EQ(summaries, 1);
}

TEST_F(AcquireTest, SequenceAnsweredWithAnErrorRestoresTheOrdinaryMode) {
    connectPanel(146, 1);
    ASSERT_EQ(sim->Control("fault cmd 03 status 81"), "ok");
    CmdParam frames = intParam(5);
    ASSERT_EQ(det->Invoke(kCmdSequence, &frames, 1), 1);
    const HostEvent end = taskEnd(kCmdSequence);
    EXPECT_EQ(end.event, 5);
    EXPECT_NE(end.error, 0);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(det->AcquireModeId(), kModeNormal);
}

// The panel's answer to the stop ends an ordinary sequence at once, with no image wait run
// out; with the answer held back, its finish push of the stop does the same.
TEST_F(AcquireTest, StopAnswerEndsASequenceAtOnce) {
    struct Case {
        const char *name;
        bool finishPush;
    };
    auto linesStarting = [&](const std::string &prefix) {
        int n = 0;
        for (auto &l : logLines()) n += l.rfind(prefix, 0) == 0;
        return n;
    };
    for (const Case c : {Case{"answer", false}, Case{"finish push", true}}) {
        SCOPED_TRACE(c.name);
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        connectPanel(146, 1);
        const int timeouts = linesStarting("CDetectorE4::SeqAcquiring wait image timeout:");
        const int summaries = linesStarting("CDetectorE4::Sequence acquring summary, ");
        if (c.finishPush) {
            ASSERT_EQ(sim->Control("fault cmd 04 silent"), "ok");
        }
        CmdParam endless = intParam(0);
        ASSERT_EQ(det->Invoke(kCmdSequence, &endless, 1), 1);
        ASSERT_TRUE(WaitUntil([&] { return !images(1001).empty(); }));
        ASSERT_EQ(det->Invoke(kCmdStopAcq, nullptr, 0), 1);
        ASSERT_TRUE(WaitUntil([&] {
            for (auto &f : sim->ReceivedFrames())
                if (f.cmd == 0x04 && f.channel == 0) return true;
            return false;
        }));
        if (c.finishPush) {
            ASSERT_EQ(sim->Control("push " + hexOf(PushFrame(0xEB, {0x04}))), "ok");
        }
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_EQ(taskEnd(kCmdStopAcq).event, 4);
        EXPECT_EQ(det->GetState(), kStateReady);
        EXPECT_EQ(det->AcquireModeId(), kModeNormal);
        EXPECT_EQ(linesStarting("CDetectorE4::SeqAcquiring wait image timeout:"), timeouts);
        EXPECT_EQ(linesStarting("CDetectorE4::Sequence acquring summary, "), summaries + 1);
    }
}

TEST_F(AcquireTest, SynchronisedAcquisitionTakesAndReleasesThePreemptionLock) {
    connectPanel(146, 1);
    auto payloadOf = [&](uint8_t cmd) {
        Bytes out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 0 && f.cmd == cmd && f.bytes.size() >= 12) out.assign(f.bytes.begin() + 10, f.bytes.end() - 2);
        return out;
    };
    ASSERT_EQ(det->Invoke(kCmdSyncStart, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdSyncStart), (HostEvent{4, kCmdSyncStart, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 92; }));
    EXPECT_EQ(payloadOf(0x32), (Bytes{0x27, 0x10, 0x00, 0x00}));
    ASSERT_EQ(det->Invoke(kCmdSyncCancel, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdSyncCancel), (HostEvent{4, kCmdSyncCancel, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));

    // Left open, the lock is given back after 20 s.
    seen.clear();
    ASSERT_EQ(det->Invoke(kCmdSyncStart, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 92; }));
    const std::vector<int> before = commands();
    const size_t unlocks = std::count(before.begin(), before.end(), 0x33);
    g_tickOffset += 20100;
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    const std::vector<int> sent = commands();
    EXPECT_EQ(static_cast<size_t>(std::count(sent.begin(), sent.end(), 0x33)), unlocks + 1);
}

TEST_F(AcquireTest, ImageChannelFaults) {
    struct Case {
        const char *name;
        std::vector<std::string> faults;
        bool delivered;
    };
    const Case cases[] = {
        {"lost packets resent", {"fault lose 7"}, true},
        {"duplicated packet", {"fault dup 3"}, true},
        {"reordered packets", {"fault reorder 10"}, true},
        {"late packet", {"fault late 12"}, true},
        {"lost packet, nothing resent", {"retransfer 0", "fault lose 7"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        connectPanel(146, 2);
        ASSERT_EQ(sim->Control("preview 0"), "ok");
        for (const std::string &f : c.faults) ASSERT_EQ(sim->Control(f), "ok");
        ASSERT_EQ(det->Invoke(kCmdForceSingle, nullptr, 0), 1);
        if (c.delivered) {
            std::vector<HostImage> got;
            ASSERT_TRUE(WaitUntil([&] {
                for (auto &i : images(1001)) got.push_back(std::move(i));
                return !got.empty();
            }));
            EXPECT_EQ(taskEnd(kCmdForceSingle).event, 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (auto &i : images(1001)) got.push_back(std::move(i));
            ASSERT_EQ(got.size(), 1u);
            std::string why;
            EXPECT_TRUE(pixelsOf(got[0], static_cast<uint32_t>(got[0].ints.at(32769)), UINT32_MAX, why)) << why;
        } else {
            // No finish and no image: the acquisition times out after 30 s.
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 23; }));
            g_tickOffset += 30100;
            EXPECT_EQ(taskEnd(kCmdForceSingle), (HostEvent{5, kCmdForceSingle, kErrTaskTimeout}));
            EXPECT_TRUE(WaitUntil([&] { return count(1003) >= 1; }));
            EXPECT_TRUE(images(1001).empty());
            EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        }
    }
}

// The connection's first full frame spoiled (cut off mid-transfer, also with the panel's finish
// announced, or behind data packets of other frames): that acquisition ends failed with the
// image-loss event, and the two after it deliver their images, pixel-exact, with their previews.
TEST_F(AcquireTest, SpoiledFirstImageLeavesTheNextImagesWhole) {
    // The end-header echoes the panel received.
    auto endEchoes = [&] {
        int n = 0;
        for (auto &f : sim->ReceivedFrames())
            n += f.channel == 1 && f.bytes.size() > 16 && f.bytes[0] == 0xBA && f.bytes[1] == 0xAB && f.bytes[16] == 2;
        return n;
    };
    struct Case {
        const char *name;
        std::vector<std::string> faults;
        // The panel has sent all it sends of the spoiled frame.
        std::function<bool()> sent;
        bool finish;  // the panel then says the acquisition finished
    };
    // The 900 packets before the cut are held but the last, which waits for a frame to begin after
    // it (the progress alone reads 49 from packet 882 on).
    auto cutOff = [&] {
        e4::FrameInfo held;
        if (!det->Composers().Composer(e4::CImageComposerHelper::kFull).GetFrameInfo(held)) return false;
        return held.arrived == 899;
    };
    const Case cases[] = {
        {"cut off", {"fault stopdata 900"}, cutOff, false},
        {"cut off, finish announced", {"fault stopdata 900"}, cutOff, true},
        {"stray packets first", {"retransfer 0", "fault stray 19"}, [&] { return endEchoes() == 1; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        connectPanel(146, 2);
        // The image channel takes images from the start: its machine reaches Ready once the
        // channel's connection is handled, which may be just after the connect's end.
        ASSERT_TRUE(WaitUntil([&] { return det->FsmIIState() == 2; })) << det->FsmIIState();
        ASSERT_EQ(sim->Control("preview 0"), "ok");
        for (const std::string &f : c.faults) ASSERT_EQ(sim->Control(f), "ok");
        sim->ClearReceived();
        ASSERT_EQ(det->Invoke(kCmdForceSingle, nullptr, 0), 1);
        ASSERT_TRUE(WaitUntil(c.sent));
        if (c.finish) {
            // Until the acquisition has read it.
            const std::string read = "CDetectorE4::ACK OK[cmd:0xeb]";
            const int before = logCount(read);
            ASSERT_EQ(sim->Control("push " + hexOf(PushFrame(0xEB, {0x02}))), "ok");
            ASSERT_TRUE(WaitUntil([&] { return logCount(read) > before; }));
        }
        // The clock passes the image wait.
        g_tickOffset += 30100;
        EXPECT_EQ(taskEnd(kCmdForceSingle), (HostEvent{5, kCmdForceSingle, kErrTaskTimeout}));
        EXPECT_GE(count(1003), 1);
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_TRUE(images(1001).empty());
        ASSERT_EQ(sim->Control("preview 1"), "ok");
        ASSERT_EQ(sim->Control("retransfer 1"), "ok");
        for (int shot = 0; shot < 2; ++shot) {
            SCOPED_TRACE(shot);
            seen.clear();
            ASSERT_EQ(det->Invoke(kCmdStartAcq, nullptr, 0), 1);
            EXPECT_EQ(taskEnd(kCmdStartAcq), (HostEvent{4, kCmdStartAcq, 0}));
            std::vector<HostImage> full, preview;
            ASSERT_TRUE(WaitUntil([&] {
                for (auto &i : HostEvents::takeImages()) (i.event == 1001 ? full : preview).push_back(std::move(i));
                return !full.empty() && !preview.empty();
            })) << full.size() << " images, " << preview.size() << " previews";
            ASSERT_EQ(full.size(), 1u);
            std::string why;
            EXPECT_TRUE(pixelsOf(full[0], static_cast<uint32_t>(full[0].ints.at(32769)), UINT32_MAX, why)) << why;
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        }
    }
}

TEST_F(AcquireTest, DataChannelClosedMidImageAbandonsTheImage) {
    connectPanel(146, 2);
    // A first image brings the image channel machine to Ready, then the broken one.
    ASSERT_EQ(det->Invoke(kCmdForceSingle, nullptr, 0), 1);
    ASSERT_EQ(taskEnd(kCmdForceSingle).event, 4);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmIIState() == 2; })) << det->FsmIIState();
    if (HasFailure()) for (auto &l : logLines()) std::printf("%s\n", l.c_str());
    seen.clear();
    ASSERT_EQ(sim->Control("fault closedata 100"), "ok");
    ASSERT_EQ(det->Invoke(kCmdForceSingle, nullptr, 0), 1);
    EXPECT_TRUE(WaitUntil([&] { return count(1011) == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return det->FsmIIState() == 7; }));
    const HostEvent end = taskEnd(kCmdForceSingle);
    EXPECT_EQ(end, (HostEvent{5, kCmdForceSingle, kErrImageChannel}));
    if (HasFailure()) for (auto &l : logLines()) std::printf("%s\n", l.c_str());
}

// Thirteen frames on their way at once: the thirteenth finds no free place (refused with 28,
// logged), the twelve held frames arrive exact, and a thirteenth sent again arrives whole.
TEST_F(AcquireTest, ThirteenFramesInFlightLeaveTheHeldFramesExact) {
    connectPanel(146, 2);
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    ASSERT_EQ(sim->Control("fault inflight 13"), "ok");
    ASSERT_EQ(sim->Control("expose light 13"), "ok");
    std::vector<HostImage> got;
    auto take = [&] {
        for (auto &i : images(1001)) got.push_back(std::move(i));
    };
    ASSERT_TRUE(WaitUntil([&] {
        take();
        return got.size() >= 12;
    }, 20000));
    sim->WaitImagesDone(13, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    take();
    std::set<int> frames;
    std::string why;
    for (const HostImage &i : got) {
        frames.insert(i.ints.at(32769));
        EXPECT_TRUE(pixelsOf(i, static_cast<uint32_t>(i.ints.at(32769)), UINT32_MAX, why)) << why;
    }
    EXPECT_EQ(frames.size(), got.size()) << "an image delivered twice";
    for (int f = 1; f <= 12; ++f) EXPECT_EQ(frames.count(f), 1u) << f;
    EXPECT_LE(got.size(), 13u);
    EXPECT_GE(logCount("CDetectorE4:Push image data occur error: 28."), 1);
}

// A sequence frame that misses a packet stays at the front of the held frames until seven are
// held; then it is dropped, the frames behind it come out whole and the summary counts it.
TEST_F(AcquireTest, SequenceDropsAnIncompleteFrameOnceSevenAreHeld) {
    connectPanel(146, 1);
    ASSERT_EQ(sim->Control("fault lose 5"), "ok");  // the sequence's first frame
    EXPECT_EQ(numbersOf(sequence(10, 9)), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(logCount("CDetectorE4::Pop incomplete image in sequence acquring mode..."), 1);
    EXPECT_EQ(logCount("CDetectorE4::Sequence acquring summary, abandon: 1 / receive: 10"), 1);
}

// The timed return strategy hands a sequence's images to the host in their order.
TEST_F(AcquireTest, TimedOutputDeliversTheImagesInOrder) {
    connectPanel(146, 1, 0, "[SDK]\nCfg_TimingOutput=1\n");
    EXPECT_EQ(numbersOf(sequence(6, 6)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// In free-sync, the end of an offset template acquisition goes on (message 56) only when the
// last frame handed on was an offset frame (prefix 0xAB23). In Ready, message 56 starts the
// offset flow, so the machine leaving Ready shows that it was posted.
TEST_F(AcquireTest, FreeSyncOffsetAcquisitionGoesOnAfterAnOffsetFrame) {
    connectPanel(146, 5);
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    ASSERT_EQ(sim->Control("expose light 1"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return det->LastFramePrefix() == 0xAB22; }));
    det->SetAcquireImgMode(new CreateOffsetFile(det));
    ASSERT_EQ(det->AcquireModeId(), kModeOffsetFile);
    det->OnAcqFinished();
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; })) << "after a light frame: " << det->FsmState();

    // The mode skips its first frames, then hands the next one on.
    ASSERT_EQ(sim->Control("expose offset 4"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return det->LastFramePrefix() == 0xAB23; }));
    det->OnAcqFinished();
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() != 2; })) << "after an offset frame";
}

TEST(AcquireModeRules, TemplateOptionsFromTheRecordedOption) {
    struct Case {
        uint32_t recorded, gain, grid, gridPrep;
    };
    const Case cases[] = {
        {0x1, 0x1, 0x15, 0x15},
        {0x3, 0x1, 0x160000, 0x150000},
        {0x2, 0x2, 0x16, 0x16},
        {0x10014, 0x10000, 0x150000, 0x150000},
        {0x20000, 0x20000, 0x160000, 0x160000},
        {0x0, 0x20000, 0x160000, 0x150000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(GainTemplateOption(c.recorded), c.gain);
        EXPECT_EQ(GridTemplateOption(c.recorded, false), c.grid);
        EXPECT_EQ(GridTemplateOption(c.recorded, true), c.gridPrep);
    }
}

namespace {
// A mode that counts its enters and exits.
template <int Id> class CountingMode : public AcquireImgMode {
public:
    CountingMode(CDetectorE4 *d, int *enters, int *exits) : AcquireImgMode(d), enters_(enters), exits_(exits) {}
    void Enter() override { ++*enters_; }
    void Exit() override { ++*exits_; }
    int GetModeId() const override { return Id; }

private:
    int *enters_, *exits_;
};
}  // namespace

TEST_F(PanelFixture, AcquireModeSwitchKeepsAModeOfTheSameId) {
    ASSERT_TRUE(create());
    EXPECT_EQ(det->AcquireModeId(), kModeNormal);
    int enters = 0, exits = 0;
    det->SetAcquireImgMode(new CountingMode<kModeNormal>(det, &enters, &exits));
    EXPECT_EQ(enters, 0);  // same id: the new object is dropped
    det->SetAcquireImgMode(nullptr);
    det->SetAcquireImgMode(new CountingMode<kModeSequence>(det, &enters, &exits));
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(det->AcquireModeId(), kModeSequence);
    det->SetAcquireImgMode(new CountingMode<kModeSequence>(det, &enters, &exits));
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 0);
    det->SetRestingAcquireMode();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(det->AcquireModeId(), kModeNormal);
}

TEST_F(PanelFixture, AbortTransactionByAcquisitionMode) {
    struct Case {
        int mode;
        int answer, aborted;
        bool marked;
    };
    // Not connected (state 7): template generation is aborted at once, a dynamic one marked.
    const Case cases[] = {{kModeNormal, 5, 0, false}, {kModeSequence, 1, 0, false}, {kModeOffsetFile, 1, 3001, false},
                          {kModeGainFile, 1, 3002, false}, {kModeDefectFile, 1, 3007, false},
                          {kModeGridFile, 1, 3036, false}, {11, 1, 0, true}};
    int enters = 0, exits = 0;
    auto modeOf = [&](int id) -> AcquireImgMode * {
        switch (id) {
        case kModeNormal: return new CountingMode<kModeNormal>(det, &enters, &exits);
        case kModeSequence: return new CountingMode<kModeSequence>(det, &enters, &exits);
        case kModeOffsetFile: return new CountingMode<kModeOffsetFile>(det, &enters, &exits);
        case kModeGainFile: return new CountingMode<kModeGainFile>(det, &enters, &exits);
        case kModeDefectFile: return new CountingMode<kModeDefectFile>(det, &enters, &exits);
        case kModeGridFile: return new CountingMode<kModeGridFile>(det, &enters, &exits);
        default: return new CountingMode<11>(det, &enters, &exits);
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // An abort posted to the machine moves it on: every case starts on a fresh detector.
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        ASSERT_TRUE(create());
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
        det->SetAcquireImgMode(new CountingMode<99>(det, &enters, &exits));
        det->SetAcquireImgMode(modeOf(c.mode));
        ASSERT_EQ(det->AcquireModeId(), c.mode);
        const int before = det->AbortedCommand();
        EXPECT_EQ(det->AbortTransaction(), c.answer);
        EXPECT_EQ(det->AbortedCommand(), c.aborted ? c.aborted : before);
        EXPECT_EQ(det->TransactionAbortMarked(), c.marked);
    }
}

// Corrected images by mode: a template mode keeps the latest for its flow, the offset mode
// keeps none, every other mode hands it to the host.
TEST_F(PanelFixture, CorrectedImagesByAcquisitionMode) {
    ASSERT_TRUE(create());
    const int width = det->IntAttr(kAttrWidth), height = det->IntAttr(kAttrHeight);
    std::vector<uint16_t> pixels(size_t(width) * height);
    auto corrected = [&](uint16_t value) {
        std::fill(pixels.begin(), pixels.end(), value);
        FrameInfo info{};
        info.imageType = 0xAB22;
        info.frameNumber = value;
        info.actualCorrection = 0x1;
        det->OnImageCorrected(true, pixels.data(), int(pixels.size() * 2), &info);
    };
    int enters = 0, exits = 0;
    struct Case {
        int mode;
        int delivered;
        int kept;  // the value of the image kept for a template, 0 none
    };
    const Case cases[] = {{kModeGainFile, 0, 8}, {kModeDefectFile, 0, 8}, {kModeOffsetFile, 0, 0}, {kModeNormal, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode == kModeGainFile) det->SetAcquireImgMode(new CountingMode<kModeGainFile>(det, &enters, &exits));
        if (c.mode == kModeDefectFile) det->SetAcquireImgMode(new CountingMode<kModeDefectFile>(det, &enters, &exits));
        if (c.mode == kModeOffsetFile) det->SetAcquireImgMode(new CountingMode<kModeOffsetFile>(det, &enters, &exits));
        if (c.mode == kModeNormal) det->SetAcquireImgMode(new CountingMode<kModeNormal>(det, &enters, &exits));
        corrected(7);
        corrected(8);
        CFpdImage16 kept;
        if (c.kept) {
            ASSERT_TRUE(det->TakeTemplateImage(kept));
            EXPECT_EQ(kept.pixels[0], c.kept);
        }
        EXPECT_FALSE(det->TakeTemplateImage(kept));
        if (c.delivered) {
            EXPECT_TRUE(WaitUntil([&] { return HostEvents::imageCount() >= size_t(c.delivered); }));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(HostEvents::takeImages().size(), size_t(c.delivered));
    }
}

// A broken image channel ends a template acquisition: the flow hears of it (event 17 with the
// transaction and 30) and the ordinary mode comes back.
TEST_F(PanelFixture, ImageChannelBreakCancelsTemplateAcquisition) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    int enters = 0, exits = 0;
    struct Case {
        int mode, transaction;
    };
    for (const Case c : {Case{kModeGainFile, 1}, Case{kModeDefectFile, 2}, Case{kModeGridFile, 4}, Case{kModeOffsetFile, 0},
                         Case{kModeDynamicGain, 1}, Case{kModeDynamicDefect, 2}, Case{kModeDynamicOffset, 0}}) {
        SCOPED_TRACE(c.mode);
        if (c.mode == kModeGainFile) det->SetAcquireImgMode(new CountingMode<kModeGainFile>(det, &enters, &exits));
        if (c.mode == kModeDefectFile) det->SetAcquireImgMode(new CountingMode<kModeDefectFile>(det, &enters, &exits));
        if (c.mode == kModeGridFile) det->SetAcquireImgMode(new CountingMode<kModeGridFile>(det, &enters, &exits));
        if (c.mode == kModeOffsetFile) det->SetAcquireImgMode(new CountingMode<kModeOffsetFile>(det, &enters, &exits));
        if (c.mode == kModeDynamicGain) det->SetAcquireImgMode(new CountingMode<kModeDynamicGain>(det, &enters, &exits));
        if (c.mode == kModeDynamicDefect) det->SetAcquireImgMode(new CountingMode<kModeDynamicDefect>(det, &enters, &exits));
        if (c.mode == kModeDynamicOffset) det->SetAcquireImgMode(new CountingMode<kModeDynamicOffset>(det, &enters, &exits));
        HostEvents::take();
        det->OnImageChannelState(4);
        det->OnImageChannelState(2);
        EXPECT_EQ(det->AcquireModeId(), kModeNormal);
        const std::vector<HostEvent> events = HostEvents::take();
        const bool told = std::find(events.begin(), events.end(), HostEvent{17, c.transaction, 30}) != events.end();
        EXPECT_EQ(told, c.transaction != 0);
        // A second report of the same broken state changes nothing.
        det->SetAcquireImgMode(new CountingMode<kModeGainFile>(det, &enters, &exits));
        det->OnImageChannelState(2);
        EXPECT_EQ(det->AcquireModeId(), kModeGainFile);
        det->SetRestingAcquireMode();
    }
}
