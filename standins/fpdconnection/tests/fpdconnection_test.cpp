// The connection library against the simulated panel on real loopback sockets.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <cstring>
#include <memory>
#include <regex>
#include <thread>

#include "../../../detector/e4/testing/E4Receiver.h"
#include "FpdConnectionImpl.h"
#include "FrameScanner.h"
#include "e4sim/E4Sim.h"
#include "fpd/e4/E4Requests.h"

using namespace std::chrono;
using e4testing::E4Receiver;
using e4testing::ReceiverGeometry;

namespace {

// A folder of the test's own for the detector's log, removed at its end.
struct LogFolder {
    // The random part of the name keeps tests that run at the same time out of each other's
    // folder.
    const boost::filesystem::path path =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("fpdconn-%%%%-%%%%");
    LogFolder() { boost::filesystem::create_directories(path); }
    ~LogFolder() {
        // With an error code remove_all reports a failure without throwing, as a destructor must.
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
};

fpd::ConnAttrRecord textRecord(uint32_t id, const std::string &text) {
    // The record starts zeroed and at most size - 1 characters are copied, so the text stays
    // terminated; a longer one is cut.
    fpd::ConnAttrRecord r{};
    r.id = id;
    r.value.type = fpd::kValueText;
    std::strncpy(r.value.text, text.c_str(), sizeof r.value.text - 1);
    return r;
}
fpd::ConnAttrRecord intRecord(uint32_t id, int v) {
    fpd::ConnAttrRecord r{};
    r.id = id;
    r.value.type = fpd::kValueInt;
    r.value.intValue = v;
    return r;
}

// Connects with address, port and log level but no work folder, so no log is opened by it. Returns
// the result of Connect, 0 on success.
int connectTo(fpdconn::CFpdConnection &c, fpd::IFpdConnDataSink &sink, const std::string &ip, int port) {
    const fpd::ConnAttrRecord records[] = {textRecord(fpd::kConnRemoteIp, ip), intRecord(fpd::kConnRemotePort, port),
                                           intRecord(fpd::kConnLogLevel, 2)};
    return c.Connect(3, records, &sink);
}

// A small receiving geometry for the tests that send no images.
ReceiverGeometry smallGeometry() { return {0, 64, 8, 16, 64, 2}; }

// Gives each test a running simulator, a receiving sink and an unconnected connection. Tests call
// connect() themselves, or Connect with their own records. conn is declared last and so destroyed
// first, while the sink its threads use still exists.
struct Panel : ::testing::Test {
    std::unique_ptr<e4sim::E4Sim> sim;
    std::unique_ptr<E4Receiver> sink;
    fpdconn::CFpdConnection conn;

    void SetUp() override { start(146); }
    void start(int product) {
        e4sim::Options o;
        o.product = product;
        o.serial = "ABCDEFGHIJKLM";
        // SplicedPacketIsNamedInTheLog computes the expected pixels from this same seed.
        o.seed = 7;
        sim = std::make_unique<e4sim::E4Sim>(o);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        sink = std::make_unique<E4Receiver>(smallGeometry());
        sink->Attach(&conn);
    }
    void TearDown() override {
        // Closed before the simulator stops, so that the end is the caller's own and no loss is
        // reported.
        conn.Close();
        if (sim) sim->Stop();
    }
    void connect() {
        ASSERT_EQ(connectTo(conn, *sink, "127.0.0.1", sim->CommandPort()), 0);
        // The up states come from the receive threads and may arrive after Connect has returned.
        ASSERT_TRUE(sink->WaitFor([&] { return !sink->commandStates.empty() && !sink->imageStates.empty(); }, 10000));
        // A TCP handshake can complete before the simulator has accepted the connection, so its
        // side is awaited too.
        ASSERT_TRUE(sim->WaitForClients(true, 10000));
    }
    // Sends a request and returns the next command frame the sink got (empty on time-out).
    std::vector<uint8_t> request(fpd::e4::CE4Request &r, uint8_t seq, int ms = 8000) {
        size_t before;
        {
            std::lock_guard<std::mutex> lock(sink->mutex_);
            // Counted before the write: the answer may arrive before Write returns, and it would
            // then be missed.
            before = sink->frames.size();
        }
        r.SeqNo.Set(seq);
        const uint16_t n = r.Size.Get();
        // Write returns the bytes the socket took; a request this small is expected to go out
        // whole.
        EXPECT_EQ(conn.Write(r.Data.Get(), n, true), n);
        if (!sink->WaitFor([&] { return sink->frames.size() > before; }, ms)) return {};
        std::lock_guard<std::mutex> lock(sink->mutex_);
        // The first frame after the count, even if more have arrived meanwhile.
        return sink->frames[before];
    }
};

TEST_F(Panel, ChannelStatesUpAndLost) {
    connect();
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_EQ(sink->commandStates, std::vector<int>{1});
    EXPECT_EQ(sink->imageStates, std::vector<int>{fpd::kImageChannelUp});
    // Makes the simulator close the command connection when command 04 arrives.
    ASSERT_EQ(sim->Control("fault cmd 04 close"), "ok");
    fpd::e4::CE4RequestT<0x04> stop;
    // The request itself goes out, but no answer comes back; 300 ms are enough to see that.
    EXPECT_TRUE(request(stop, 2, 300).empty());
    // Exactly one more state on each channel: both receive threads notice the end, but the loss is
    // reported once.
    ASSERT_TRUE(sink->WaitFor([&] { return sink->commandStates.size() == 2 && sink->imageStates.size() == 2; }, 2000));
    EXPECT_EQ(sink->commandStates[1], 0);
    EXPECT_EQ(sink->imageStates[1], fpd::kImageChannelDown);  // the data channel ends with it
    EXPECT_FALSE(conn.IsConnected());
}

TEST_F(Panel, ConfigurationReadAndWrite) {
    connect();
    fpd::e4::CE4Request_SyncSeqNo sync;
    auto a = request(sync, 0);
    // 12 bytes come before the payload and 2 after it, so an answer without payload has 14 bytes
    // and one with the configuration 14 + 512.
    ASSERT_EQ(a.size(), 14u);
    // Index 9 holds the status of an answer; 0x80 is what the accepted requests in these tests
    // get.
    EXPECT_EQ(a[9], 0x80);
    fpd::e4::CE4Request_ReadDRConfig read;
    a = request(read, 2);
    ASSERT_EQ(a.size(), 14u + 512);
    fpd::e4::DRConfig cfg;
    fpd::e4::UnpackDRConfig(a.data() + 12, cfg);
    EXPECT_EQ(cfg.ProductNo, 146);
    EXPECT_EQ(cfg.SerialNo, u"ABCDEFGHIJKLM");
    EXPECT_EQ(cfg.SrcIP, u"127.0.0.1");
    cfg.SequenceIntervalTime = 250;
    uint8_t image[512];
    // The raw 512 bytes as they were read go into the write request along with the changed fields.
    std::memcpy(image, a.data() + 12, 512);
    fpd::e4::CE4Request_WriteDRConfig write(0, cfg, image);
    EXPECT_EQ(request(write, 3)[9], 0x80);
    // Reads the configuration again, so the value is checked as the simulator now holds it and not
    // as it was sent.
    a = request(read, 4);
    fpd::e4::UnpackDRConfig(a.data() + 12, cfg);
    EXPECT_EQ(cfg.SequenceIntervalTime, 250);
}

TEST_F(Panel, CommandFaultsSeenAtTheSink) {
    connect();
    // minMs is the least time an answer may take: 250 for the one slowed by 300 ms, which leaves
    // some room for timing.
    struct Case { const char *fault; uint8_t status; size_t payload; bool answered; int minMs; };
    const Case cases[] = {
        {"fault cmd 04 silent", 0, 0, false, 0},
        {"fault cmd 04 slow 300", 0x80, 2, true, 250},
        {"fault cmd 04 status 86 3", 0x86, 1, true, 0},
        {"fault cmd 04 status 85", 0x85, 0, true, 0},
        {"fault cmd 04 status B2", 0xB2, 0, true, 0},
    };
    uint8_t seq = 10;
    for (const Case &c : cases) {
        // Without this the fault of the previous case could still be in force.
        ASSERT_EQ(sim->Control("fault clear"), "ok");
        ASSERT_EQ(sim->Control(c.fault), "ok");
        fpd::e4::CE4RequestT<0x04> stop;
        const auto t0 = steady_clock::now();
        // The silent case has to wait out its whole time, so it gets 600 ms instead of 8000.
        const auto a = request(stop, seq++, c.answered ? 8000 : 600);
        EXPECT_EQ(!a.empty(), c.answered) << c.fault;
        if (a.empty()) continue;
        EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - t0).count(), c.minMs) << c.fault;
        EXPECT_EQ(a[9], c.status) << c.fault;
        // An answer repeats the command it belongs to at index 10, after the status.
        EXPECT_EQ(a[10], 0x04) << c.fault;
        if (c.status == 0x86) {
            // The 3 given with the fault is the first payload byte, which is at index 12.
            EXPECT_EQ(a[12], 3);
        }
    }
}

TEST_F(Panel, MalformedAnswersAndResynchronisation) {
    connect();
    struct Case { const char *fault; bool firstDelivered; };
    // An answer with a wrong checksum still reaches the sink and garbage costs no answer, while a
    // wrong byte4 keeps the frame from being found at all.
    const Case cases[] = {{"fault checksum", true}, {"fault byte4", false}, {"fault garbage 37", true}};
    uint8_t seq = 2;
    for (const Case &c : cases) {
        ASSERT_EQ(sim->Control(c.fault), "ok");
        fpd::e4::CE4RequestT<0x04> stop;
        // An answer that is expected to be refused is waited for only briefly, as nothing will
        // come.
        const auto first = request(stop, seq++, c.firstDelivered ? 8000 : 300);
        EXPECT_EQ(!first.empty(), c.firstDelivered) << c.fault;
        if (!first.empty()) {
            EXPECT_EQ(first.size(), 14u);
        }
        const auto next = request(stop, seq++);
        ASSERT_EQ(next.size(), 14u) << c.fault;  // the stream is back in step
        // Index 7 carries the sequence number of the request. seq was already raised after
        // sending, hence the - 1.
        EXPECT_EQ(next[7], seq - 1);
    }
    // A length field 3 bytes too long costs its own answer only: no end byte follows at the
    // claimed length, and the next answer is found whole.
    ASSERT_EQ(sim->Control("fault length"), "ok");
    fpd::e4::CE4RequestT<0x04> stop;
    EXPECT_TRUE(request(stop, 40, 300).empty());  // waits for 3 more bytes
    // Its first bytes fill up the length the bad frame claimed. That frame is then refused, and
    // the scanner moves on byte by byte until it finds this answer.
    const auto next = request(stop, 41);
    ASSERT_EQ(next.size(), 14u);
    EXPECT_EQ(next[7], 41);
    // A length claiming 64 KB is no frame: the next answer is not held back behind it.
    ASSERT_EQ(sim->Control("push 55ABA50055FFF000002A00AA"), "ok");
    const auto after = request(stop, 42);
    ASSERT_EQ(after.size(), 14u);
    EXPECT_EQ(after[7], 42);
}

// A refused frame is named in the detector's log with its size and command byte; a burst of
// them writes at most one line a second, and the count of those left out follows.
TEST_F(Panel, RefusedFramesAreNamedInTheLogAtMostOnceASecond) {
    const LogFolder logFolder;
    const boost::filesystem::path &folder = logFolder.path;
    // Connects with its own records, because connectTo names no work folder and the log is needed
    // here.
    const fpd::ConnAttrRecord records[] = {textRecord(fpd::kConnRemoteIp, "127.0.0.1"),
                                           intRecord(fpd::kConnRemotePort, sim->CommandPort()),
                                           intRecord(fpd::kConnLogLevel, 1), textRecord(5001, folder.string() + "/")};
    ASSERT_EQ(conn.Connect(4, records, sink.get()), 0);
    ASSERT_TRUE(sink->WaitFor([&] { return !sink->commandStates.empty() && !sink->imageStates.empty(); }, 10000));
    ASSERT_TRUE(sim->WaitForClients(true, 10000));
    // A push frame one byte longer than any: its header claims 1473 bytes.
    std::string tooLong = "55ABA50055" "05B8" "000004";
    // Two hex digits a byte: 1473 less the 10 bytes of the head and the closing AA leaves 1462
    // zero bytes.
    tooLong += std::string(2 * (1473 - 10 - 1), '0') + "AA";
    ASSERT_EQ(sim->Control("push " + tooLong), "ok");
    fpd::e4::CE4RequestT<0x04> stop;
    ASSERT_EQ(request(stop, 2).size(), 14u);  // it costs only itself
    std::string burst;
    for (int i = 0; i < 500; ++i) burst += tooLong;
    // Timed because the number of lines allowed below depends on how long the burst takes.
    const auto start = steady_clock::now();
    ASSERT_EQ(sim->Control("push " + burst), "ok");
    ASSERT_EQ(request(stop, 3).size(), 14u);
    const double seconds = duration<double>(steady_clock::now() - start).count();
    // Close ends the threads and writes the count still held back; before that the log would not
    // account for every frame.
    conn.Close();
    std::ifstream in(folder / "Detector.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (l.find("[WARN]") != std::string::npos && l.find("FpdConnection::") != std::string::npos) lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("FpdConnection::Refused a frame on the command channel: prefix 0xab55, 1473 bytes, "
                            "command 0x04"),
              std::string::npos)
        << lines[0];
    // Adds up what the log accounts for: one for each line naming a frame, plus the number before
    // "more", whether it ends such a line or stands in a flush line of its own.
    uint64_t told = 0;
    const std::regex more("([0-9]+) more ");
    for (const std::string &l : lines) {
        std::smatch m;
        if (l.find("Refused a frame") != std::string::npos) ++told;
        if (std::regex_search(l, m, more)) told += std::stoull(m[1]);
    }
    // The single frame sent first and the 500 of the burst: none is lost from the count and none
    // is counted twice.
    EXPECT_EQ(told, 501u);
    // One line for each second of the burst, and room for the first frame's line, a begun second
    // and the final count. A burst of 0.4 s may write 3 lines.
    EXPECT_LE(lines.size(), static_cast<size_t>(seconds) + 3);
}

// A packet that lost bytes on the link is refused and named in the log with its packet and frame
// number; the image comes whole once the panel sent it again.
TEST_F(Panel, SplicedPacketIsNamedInTheLog) {
    const LogFolder logFolder;
    const boost::filesystem::path &folder = logFolder.path;
    const e4sim::Geometry &g = sim->Geom();
    // The small geometry of the fixture does not fit the simulator's images, so the sink is
    // replaced while nothing is connected to it yet.
    sink = std::make_unique<E4Receiver>(
        ReceiverGeometry{g.driveMode, g.width, g.height, g.packets, g.bytesPerPacket, g.previewFactor});
    sink->Attach(&conn);
    const fpd::ConnAttrRecord records[] = {textRecord(fpd::kConnRemoteIp, "127.0.0.1"),
                                           intRecord(fpd::kConnRemotePort, sim->CommandPort()),
                                           intRecord(fpd::kConnLogLevel, 1), textRecord(5001, folder.string() + "/")};
    ASSERT_EQ(conn.Connect(4, records, sink.get()), 0);
    ASSERT_TRUE(sink->WaitFor([&] { return !sink->commandStates.empty() && !sink->imageStates.empty(); }, 10000));
    ASSERT_TRUE(sim->WaitForClients(true, 10000));
    // 100 bytes lost from inside packet 7's pixels (after the 40-byte begin header).
    ASSERT_EQ(sim->Control("fault hole " + std::to_string(40 + 7 * (g.bytesPerPacket + 18) + 50) + " 100"), "ok");
    ASSERT_EQ(sim->Control("expose light"), "ok");
    fpd::e4::FrameKey key;
    std::vector<uint16_t> px;
    // The time covers the exposure and the sending again of what was refused.
    ASSERT_TRUE(sink->TakeImage(key, &px, 20000));
    size_t wrong = 0;
    // Compares each pixel with the simulator's own formula, so a repaired image with shifted or
    // stale pixels would be noticed, not just a missing one.
    for (size_t i = 0; i < px.size(); ++i) wrong += px[i] != e4sim::Pixel(7, key.frameNo, static_cast<uint32_t>(i));
    EXPECT_EQ(wrong, 0u);
    // The log is read after Close, when the receive threads have ended and held-back refusals are
    // written.
    conn.Close();
    std::ifstream in(folder / "Detector.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("FpdConnection::Refused a frame on the data channel: prefix 0xab22, packet 7 of frame " +
                       std::to_string(key.frameNo) + ", no frame after it"),
              std::string::npos)
        << log;
}

TEST_F(Panel, StrictSequenceNumbers) {
    connect();
    ASSERT_EQ(sim->Control("fault strict"), "ok");
    fpd::e4::CE4Request_SyncSeqNo sync;
    EXPECT_EQ(request(sync, 0)[9], 0x80);
    fpd::e4::CE4RequestT<0x04> stop;
    EXPECT_EQ(request(stop, 2)[9], 0x80);
    // 5 skips ahead of the expected number and is answered with 0x85. It does not move the count
    // on: 3, the one after 2, is accepted next.
    EXPECT_EQ(request(stop, 5)[9], 0x85);
    EXPECT_EQ(request(stop, 3)[9], 0x80);
}

TEST_F(Panel, PushFrameAndCredentialsNotLogged) {
    connect();
    // A frame nobody asked for. Its length field 00 04 is 4, plus 9 gives the 13 bytes checked
    // below.
    ASSERT_EQ(sim->Control("push 55ABA5005500040700EB0900AA"), "ok");
    ASSERT_TRUE(sink->WaitFor([&] { return !sink->frames.empty(); }, 8000));
    EXPECT_EQ(sink->frames[0].size(), 13u);
    fpd::e4::OfflineUploadDesc d;
    d.user = u"operator";
    d.password = u"s3cret-word";
    d.hostIp = u"127.0.0.1";
    fpd::e4::CE4Request_StartUploadOfflineImages upload(d);
    // Sent for its effect on the simulator's records; the answer itself is not looked at.
    request(upload, 2);
    const std::string listed = sim->Control("received");
    EXPECT_NE(listed.find(":EA:2:87"), std::string::npos) << listed;
    for (const e4sim::Received &r : sim->ReceivedFrames())
        if (r.cmd == 0xEA) {
            // The simulator lists that the command came but keeps none of its bytes, which would
            // hold the user and password.
            EXPECT_TRUE(r.bytes.empty());
        }
}

TEST_F(Panel, PartialWritesReportWhatTheSocketTook) {
    connect();
    // 64 MiB, far more than the socket buffers take at once, so the non-blocking send has to stop
    // part way.
    std::vector<uint8_t> big(64 << 20, 0xEE);
    // Passes when the return value is the part taken: neither 0 nor the full size.
    const int taken = conn.WriteData(big.data(), static_cast<int>(big.size()));
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, static_cast<int>(big.size()));
}

TEST_F(Panel, CloseAndResetFromAnotherThread) {
    for (bool reset : {false, true}) {
        connect();
        const auto t0 = steady_clock::now();
        // Runs the call on a thread that is neither the test's nor a receive thread, once for
        // Close and once for Reset.
        std::thread other([&] { reset ? conn.Reset() : conn.Close(); });
        other.join();
        // Has to hold at once, also after Reset, which does not wait for the receive threads.
        EXPECT_FALSE(conn.IsConnected());
        // Joins the threads that Reset left running, so that no callback can come after the checks
        // below.
        conn.Close();
        EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), quillon::testing::scaledMs(1000));
        std::lock_guard<std::mutex> lock(sink->mutex_);
        EXPECT_EQ(std::count(sink->commandStates.begin(), sink->commandStates.end(), 0), 0);  // no loss reported
        // Emptied for the second round: connect() waits for states to appear and would otherwise
        // be content with the old ones.
        sink->commandStates.clear();
        sink->imageStates.clear();
    }
}

// ---- Connect bounds and scope ---------------------------------------------------------------

TEST(FpdConnectionConnect, RefusedSilentAndOutOfScope) {
    E4Receiver sink(smallGeometry());
    fpdconn::CFpdConnection conn;
    // A port nobody listens on: bound and held without listening, so no other program takes it.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is 0 here, so the system picks a free one; getsockname then reads it back into a.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
    auto t0 = steady_clock::now();
    EXPECT_EQ(connectTo(conn, sink, "127.0.0.1", ntohs(a.sin_port)), fpd::kConnFailed);
    // A refusal is not waited out as a silent peer would be.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), fpd::kConnectBoundMs / 2);

    // A peer that never completes the handshake: a listener whose queue is full.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Back to 0 for a new free port, since a still holds the probe's.
    a.sin_port = 0;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The smallest queue, so that a few connections are enough to fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because some of these connects are not expected to complete and would hold
        // up the test.
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(f);
    }
    // Time for the fillers to occupy the queue before the measured attempt begins.
    std::this_thread::sleep_for(milliseconds(100));
    t0 = steady_clock::now();
    EXPECT_EQ(connectTo(conn, sink, "127.0.0.1", ntohs(a.sin_port)), fpd::kConnFailed);
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // The attempt may use up its whole bound but has to end by itself soon after.
    EXPECT_LT(waited, fpd::kConnectBoundMs + quillon::testing::scaledMs(3000));

    // Reset from another thread ends a connect attempt at once.
    std::thread resetter([&] {
        // The delay lets Connect get past its own Close. A Reset before that would not count,
        // because Connect takes the generation number afterwards.
        std::this_thread::sleep_for(milliseconds(200));
        conn.Reset();
    });
    t0 = steady_clock::now();
    EXPECT_EQ(connectTo(conn, sink, "127.0.0.1", ntohs(a.sin_port)), fpd::kConnFailed);
    // Well below the bound, so it was the Reset and not the time-out that ended the attempt.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), fpd::kConnectBoundMs / 2);
    resetter.join();
    for (int f : fillers) ::close(f);
    ::close(listener);
    ::close(probe);

    // Outside 127.0.0.0/8 under the loopback scope: refused before any socket exists, so no
    // attempt waits out its bound.
    t0 = steady_clock::now();
    // Three addresses outside the scope and one text that is no address; all have to fail alike.
    for (const char *ip : {"10.1.2.3", "192.168.1.20", "8.8.8.8", "not-an-ip"})
        EXPECT_EQ(connectTo(conn, sink, ip, 3000), fpd::kConnFailed) << ip;
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), fpd::kConnectBoundMs / 2);
    // None of the failed attempts above may have told the sink about a channel.
    EXPECT_TRUE(sink.commandStates.empty());
}

TEST(FpdConnectionConnect, BroadcastOnlyThroughTheConfiguredEndpoint) {
    e4sim::Options o;
    o.serial = "ABCDEFGHIJKLM";
    e4sim::E4Sim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    E4Receiver sink(smallGeometry());
    fpdconn::CFpdConnection conn;

    ::unsetenv("QUILLON_NET_BROADCAST");
    // With no endpoint configured a broadcast address has no target, so Connect fails.
    EXPECT_EQ(connectTo(conn, sink, "255.255.255.255", 3000), fpd::kConnFailed);

    const std::string endpoint = "127.0.0.1:" + std::to_string(sim.UdpPort());
    ::setenv("QUILLON_NET_BROADCAST", endpoint.c_str(), 1);
    // The address stays the broadcast one; the datagrams go to the simulator's UDP port on the
    // loopback instead.
    ASSERT_EQ(connectTo(conn, sink, "255.255.255.255", 3000), 0);
    fpd::e4::CE4Request_ReadDRConfigWithSN factory(u"ABCDEFGHIJKLM");
    factory.SeqNo.Set(1);
    const uint16_t n = factory.Size.Get();
    EXPECT_EQ(conn.BroadcastWrite(factory.Data.Get(), n), n);
    ASSERT_TRUE(sink.WaitFor([&] { return !sink.frames.empty(); }, 2000));
    EXPECT_EQ(sink.frames[0].size(), 14u + 512);
    // The command byte of the answer, which shows that it belongs to the request by serial number.
    EXPECT_EQ(sink.frames[0][10], 0x7E);

    fpd::e4::CE4Request_ReadDRConfigWithSN other(u"ZZZZZZZZZZZZZ");  // another panel's serial: no answer
    other.Size.Get();
    conn.BroadcastWrite(other.Data.Get(), other.Size.Get());
    // A wake-on-LAN packet: 6 bytes of FF, then the MAC 16 times, 6 + 16 * 6 = 102 bytes.
    std::vector<uint8_t> magic(6, 0xFF);
    for (int i = 0; i < 16; ++i) magic.insert(magic.end(), {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01});  // the simulator's MAC
    EXPECT_EQ(conn.BroadcastWrite(magic.data(), static_cast<int>(magic.size())), 102);
    // Nothing is sent back for this packet, so the simulator's counter is polled, for up to half a
    // second.
    for (int i = 0; i < 50 && sim.WakeOnLanCount() == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(sim.WakeOnLanCount(), 1);
    // Still just the answer to the first request: the other serial number and the wake packet
    // brought none.
    EXPECT_EQ(sink.frames.size(), 1u);
    conn.Close();
    ::unsetenv("QUILLON_NET_BROADCAST");
}

TEST(FpdConnectionModule, ExportsCreateAndDestroy) {
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // module's symbols from serving other libraries.
    void *lib = ::dlopen(FPDCONNECTION_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto create = reinterpret_cast<fpd::CreateFpdConnectionObjFn>(::dlsym(lib, "CreateFpdConnectionObj"));
    auto destroy = reinterpret_cast<fpd::DestroyFpdConnectionObjFn>(::dlsym(lib, "DestroyFpdConnectionObj"));
    ASSERT_TRUE(create && destroy);
    fpd::IFpdConnection *c = create();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsConnected());
    // Has to come before dlclose, because the object's code lies in the module.
    destroy(c);
    ::dlclose(lib);
}

// ---- Receive buffer ------------------------------------------------------------------------

struct ScanSink : fpd::IFpdConnDataSink {
    std::vector<std::vector<uint8_t>> got;
    bool CheckFrame(const uint8_t *d, uint32_t n, bool &complete, uint32_t &length) override {
        // 64 bytes a packet and preview factor 2, as in smallGeometry.
        return fpd::e4::CheckFrame(d, n, 64, 2, complete, length);
    }
    // Copies the bytes: the pointer leads into the scanner's buffer, which is used again after the
    // call.
    void OnData(const uint8_t *f, uint32_t n) override { got.emplace_back(f, f + n); }
    void OnCommandChannelState(int) override {}
    void OnImageChannelState(int) override {}
};

// Cuts one stream into pieces of every size from a single byte to the whole and expects the same
// frames each time.
TEST(FrameScanner, FramesWholeAndInOrderAtEverySplit) {
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t seq = 0; seq < 6; ++seq) {
        fpd::e4::CE4RequestT<0x75> r;
        r.AppendFill(seq, seq * 7);
        r.SeqNo.Set(seq);
        const uint16_t n = r.Size.Get();
        frames.emplace_back(r.Data.Get(), r.Data.Get() + n);
    }
    std::vector<uint8_t> packet(64 + 18, 0x33);
    packet[0] = 0x21; packet[1] = 0xAB;
    frames.push_back(packet);
    // A packet is handed over once the frame after it begins: here its end header.
    std::vector<uint8_t> end(40, 0);
    end[0] = 0xBA; end[1] = 0xAB; end[4] = 40; end[16] = 2;
    frames.push_back(end);
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Four bytes that begin no frame, put before the fourth one; they are the 4 dropped bytes
        // expected below.
        if (i == 3) stream.insert(stream.end(), {0x01, 0x55, 0xEE, 0xBA});  // garbage between frames
        stream.insert(stream.end(), frames[i].begin(), frames[i].end());
    }
    for (size_t split = 1; split <= stream.size(); ++split) {
        ScanSink sink;
        // Small on purpose: it cannot hold two of the 82-byte packets, so partial frames have to
        // be moved to the front along the way.
        fpdconn::FrameScanner scanner(160);
        for (size_t at = 0, n = 0; at < stream.size(); at += n) {
            n = std::min<size_t>({split, stream.size() - at, scanner.FreeBytes()});
            // The scanner must leave room after each Commit. With none the loop would not advance
            // and never end.
            ASSERT_GT(n, 0u);
            std::memcpy(scanner.FreeSpace(), stream.data() + at, n);
            scanner.Commit(static_cast<uint32_t>(n), sink, [&](const uint8_t *f, uint32_t len) { sink.OnData(f, len); });
        }
        // Compares content, order and number at once.
        ASSERT_EQ(sink.got, frames) << "split " << split;
        EXPECT_EQ(scanner.dropped, 4u);
        EXPECT_EQ(scanner.Pending(), 0u);
    }
}

// A stream that lost bytes inside it: the packet they were taken from (its head, the rest of its
// pixels and the start of the next frame read as one packet) is never handed over, at any split
// of the stream; the frames after it are, the next packet among them when its head came.
TEST(FrameScanner, SplicedPacketIsNeverHandedOver) {
    // A 40-byte image header: byte 4 holds its length and byte 16 its type, 1 for the begin and 2
    // for the end.
    auto header = [](uint8_t type) {
        std::vector<uint8_t> h(40, 0);
        h[0] = 0xBA; h[1] = 0xAB; h[4] = 40; h[16] = type; h[19] = 0x22;
        return h;
    };
    std::vector<std::vector<uint8_t>> frames = {header(1)};
    for (uint8_t p = 0; p < 4; ++p) {
        // Each packet is filled with a value of its own, so one spliced from two packets could not
        // equal either.
        std::vector<uint8_t> packet(64 + 18, static_cast<uint8_t>(0x31 + p));
        packet[0] = 0x22; packet[1] = 0xAB; packet[4] = p; packet[5] = 0; packet[8] = 7; packet[9] = 0;
        frames.push_back(packet);
    }
    frames.push_back(header(2));
    // Where each frame begins in the whole stream: 0, 40, 122, 204, 286 and 368.
    std::vector<size_t> starts;
    std::vector<uint8_t> whole;
    for (const auto &f : frames) {
        starts.push_back(whole.size());
        whole.insert(whole.end(), f.begin(), f.end());
    }
    struct Case {
        const char *name;
        size_t from, bytes;         // the bytes the link lost
        std::vector<size_t> handed;  // the frames handed over, by index
    };
    // Indexes count the begin header as 0. The second case removes bytes 192 to 211: the last 12
    // of frame 2 and the first 8 of frame 3, so both are lost. The third removes 346 to 367 and
    // costs frame 4 only, since the end header at 368 is whole. The last takes out frame 3
    // exactly, and nothing is left to refuse.
    const Case cases[] = {
        {"inside a packet's pixels", starts[2] + 30, 20, {0, 1, 3, 4, 5}},
        {"a packet's end and the next packet's head", starts[2] + 70, 20, {0, 1, 4, 5}},
        {"the last packet, up to the end header", starts[4] + 60, 22, {0, 1, 2, 3, 5}},
        {"a whole packet", starts[3], 82, {0, 1, 2, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = whole;
        stream.erase(stream.begin() + static_cast<long>(c.from), stream.begin() + static_cast<long>(c.from + c.bytes));
        std::vector<std::vector<uint8_t>> wanted;
        // The expected frames are taken from the undamaged ones, so each has to arrive byte for
        // byte.
        for (size_t i : c.handed) wanted.push_back(frames[i]);
        for (size_t split = 1; split <= stream.size(); ++split) {
            ScanSink sink;
            fpdconn::FrameScanner scanner(256);
            for (size_t at = 0, n = 0; at < stream.size(); at += n) {
                n = std::min<size_t>({split, stream.size() - at, scanner.FreeBytes()});
                ASSERT_GT(n, 0u);
                std::memcpy(scanner.FreeSpace(), stream.data() + at, n);
                scanner.Commit(static_cast<uint32_t>(n), sink, [&](const uint8_t *f, uint32_t len) { sink.OnData(f, len); });
            }
            ASSERT_EQ(sink.got, wanted) << "split " << split;
            // The end header is complete by itself, so nothing may be left waiting once the stream
            // has ended.
            EXPECT_EQ(scanner.Pending(), 0u);
        }
    }
}

}  // namespace
