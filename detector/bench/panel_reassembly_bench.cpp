// Panel image reassembly, measured: a plain memcpy of one image (the baseline), the frame
// loop over a prebuilt stream in a receive buffer, and the loopback road from the simulated
// panel through the connection library into the composers, beside a null receiver that
// reads the same sockets and copies each payload into one image buffer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../e4/testing/E4Receiver.h"
#include "FpdConnectionImpl.h"
#include "FrameScanner.h"
#include "e4sim/E4Sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

e4sim::Geometry geometryOf(int product) {
    e4sim::Geometry g;
    e4sim::ProductGeometry(product, g);
    return g;
}

e4testing::ReceiverGeometry receiverGeometry(const e4sim::Geometry &g) {
    return {g.driveMode, g.width, g.height, g.packets, g.bytesPerPacket, g.previewFactor};
}

// Stores the low 16 bits, low byte first: 0xAB22 becomes the bytes 0x22, 0xAB. Higher bits are
// lost, so a packet number written with it can go up to 65535.
void put16(uint8_t *b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

// Builds a 40-byte header with the offsets the null receiver below reads: the marker at 0, the
// length at 4 and the type at 16, where 1 begins an image and 2 ends it.
Bytes headerFrame(uint8_t type, uint16_t frameNo) {
    Bytes h(40, 0);
    h[0] = 0xBA; h[1] = 0xAB;
    put16(&h[4], 40);
    h[16] = type;
    h[19] = 0x22;
    put16(&h[20], frameNo);
    return h;
}

// One whole image as it arrives: begin header, every packet, end header.
Bytes imageStream(const e4sim::Geometry &g, uint16_t frameNo) {
    Bytes s = headerFrame(1, frameNo);
    const uint32_t perLine = g.driveMode == 1 ? g.width / g.PixelsPerPacket() : 1;
    for (uint32_t p = 0; p < g.packets; ++p) {
        // A packet is 16 bytes of fields, the payload and 2 closing bytes, hence the 18. The fill
        // is the low byte of the packet number; the fields then overwrite the front.
        Bytes f(g.bytesPerPacket + 18, static_cast<uint8_t>(p));
        put16(&f[0], 0xAB22);
        put16(&f[4], p);
        put16(&f[6], g.driveMode == 1 ? p / perLine : 0);
        put16(&f[8], frameNo);
        s.insert(s.end(), f.begin(), f.end());
    }
    const Bytes end = headerFrame(2, frameNo);
    s.insert(s.end(), end.begin(), end.end());
    return s;
}

// Copies width * height * 2 bytes between the same two buffers every round. Both are written when
// they are created, so first-touch page faults fall outside the timing.
void BM_Memcpy(benchmark::State &state) {
    const e4sim::Geometry g = geometryOf(static_cast<int>(state.range(0)));
    const size_t bytes = static_cast<size_t>(g.width) * g.height * 2;
    Bytes src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        // These two calls make the compiler treat the copied bytes as used; without them it could
        // drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["copies_per_frame"] = 1;
}

// The same copy into twelve destinations in turn, as the composer's twelve slots are
// filled: the image no longer stays in the cache between rounds.
void BM_MemcpyTwelveSlots(benchmark::State &state) {
    const e4sim::Geometry g = geometryOf(static_cast<int>(state.range(0)));
    const size_t bytes = static_cast<size_t>(g.width) * g.height * 2;
    Bytes src(bytes, 1);
    std::vector<Bytes> places(12, Bytes(bytes));
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(places[next].data(), src.data(), bytes);
        benchmark::DoNotOptimize(places[next].data());
        benchmark::ClobberMemory();
        next = (next + 1) % places.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["copies_per_frame"] = 1;
}

void BM_FrameLoop(benchmark::State &state) {
    const e4sim::Geometry g = geometryOf(static_cast<int>(state.range(0)));
    const Bytes stream = imageStream(g, 1);
    e4testing::E4Receiver sink(receiverGeometry(g));
    // Sized to the whole stream, so one Commit can hand over everything and no socket read is
    // measured.
    fpdconn::FrameScanner scanner(static_cast<uint32_t>(stream.size()));
    std::memcpy(scanner.FreeSpace(), stream.data(), stream.size());  // the stream sits in the buffer
    const auto deliver = [&](const uint8_t *f, uint32_t n) { sink.OnData(f, n); };
    auto &full = sink.Pair().Composer(fpd::e4::CImageComposerHelper::kFull);
    const uint64_t copiedBefore = full.BytesCopied();
    for (auto _ : state) {
        scanner.Commit(static_cast<uint32_t>(stream.size()), sink, deliver);
        fpd::e4::FrameKey key;
        // Commit delivers the frames within the call, so the image must be ready at once and the
        // wait is 0.
        if (!sink.TakeImage(key, nullptr, 0)) state.SkipWithError("image not complete");
        // The same bytes again for the next round: the scanner handed all of them over.
        scanner.Clear();
    }
    const double imageBytes = static_cast<double>(g.width) * g.height * 2;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
    // Bytes copied into the image during the loop plus bytes the scanner moved, over the bytes of
    // all images: 1 means a single copy per image.
    state.counters["copies_per_frame"] =
        static_cast<double>(full.BytesCopied() - copiedBefore + scanner.moved) / (imageBytes * state.iterations());
}

// ---- Loopback ---------------------------------------------------------------------------

std::unique_ptr<e4sim::E4Sim> startSim(int product) {
    e4sim::Options o;
    o.product = product;
    auto sim = std::make_unique<e4sim::E4Sim>(o);
    std::string error;
    // The simulator's error text is dropped here; callers see a null pointer and report their own
    // message.
    if (!sim->Start(error)) return nullptr;
    return sim;
}

void BM_Loopback(benchmark::State &state) {
    auto sim = startSim(static_cast<int>(state.range(0)));
    if (!sim) return state.SkipWithError("e4sim did not start");
    const e4sim::Geometry g = sim->Geom();
    // Declared before conn and so destroyed after it, because conn is given sink as its receiver.
    e4testing::E4Receiver sink(receiverGeometry(g));
    fpdconn::CFpdConnection conn;
    sink.Attach(&conn);
    fpd::ConnAttrRecord records[2] = {};
    records[0].id = fpd::kConnRemoteIp;
    records[0].value.type = fpd::kValueText;
    std::strcpy(records[0].value.text, "127.0.0.1");
    records[1].id = fpd::kConnRemotePort;
    records[1].value.intValue = sim->CommandPort();
    if (conn.Connect(2, records, &sink) != 0) return state.SkipWithError("connect failed");
    // An exposure before the simulator has taken the data channel would go nowhere.
    if (!sim->WaitForClients(true, 20000)) return state.SkipWithError("the data channel did not open");
    sink.WaitFor([&] { return !sink.imageStates.empty(); }, 2000);
    auto &full = sink.Pair().Composer(fpd::e4::CImageComposerHelper::kFull);
    for (auto _ : state) {
        sim->Control("expose light");
        fpd::e4::FrameKey key;
        if (!sink.TakeImage(key, nullptr, 20000)) {
            state.SkipWithError("no image");
            break;
        }
    }
    const double imageBytes = static_cast<double>(g.width) * g.height * 2;
    const fpdconn::FrameScanner &data = conn.Scanner(1);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
    // Socket read into the receive buffer, tail moves, and the copy into the slot.
    state.counters["copies_per_frame"] =
        static_cast<double>(data.received + data.moved + full.BytesCopied()) / (imageBytes * state.iterations());
    conn.Close();
    sim->Stop();
}

// Returns a connected socket that the caller must close, or -1. If socket itself fails, connect
// fails on the -1 too and the same branch is taken.
int connectTcp(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // With Nagle's delay off, the small end-header echo leaves at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads the data channel, copies each packet's payload into one image buffer and echoes the
// end header: the least a receiver must do.
void BM_LoopbackNullReceiver(benchmark::State &state) {
    auto sim = startSim(static_cast<int>(state.range(0)));
    if (!sim) return state.SkipWithError("e4sim did not start");
    const e4sim::Geometry g = sim->Geom();
    const int cmd = connectTcp(sim->CommandPort());
    const int data = connectTcp(sim->DataPort());
    if (cmd < 0 || data < 0) return state.SkipWithError("connect failed");
    if (!sim->WaitForClients(true, 20000)) return state.SkipWithError("the data channel did not open");
    const timeval wait{20, 0};  // a lost image ends the run instead of blocking it
    ::setsockopt(data, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Must hold the largest frame: a full buffer without a complete frame would make recv ask for
    // 0 bytes and return 0, which ends the run. Header lengths are 16-bit, so at most 65535.
    Bytes buffer(256 * 1024);
    std::vector<uint16_t> image(static_cast<size_t>(g.packets) * g.PixelsPerPacket());
    size_t used = 0;
    uint64_t copied = 0;
    const uint32_t packetLength = g.bytesPerPacket + 18;
    for (auto _ : state) {
        sim->Control("expose light");
        bool done = false;
        while (!done) {
            const ssize_t n = ::recv(data, buffer.data() + used, buffer.size() - used, 0);
            if (n <= 0) return state.SkipWithError("no image: the data channel closed or stayed silent");
            used += static_cast<size_t>(n);
            copied += static_cast<uint64_t>(n);
            size_t pos = 0;
            // Six bytes are needed to see the marker and the length at offsets 4 and 5.
            while (used - pos >= 6) {
                const uint8_t *f = buffer.data() + pos;
                const bool header = f[0] == 0xBA && f[1] == 0xAB;
                // At least 34 even if a header states less, so bytes 16, 23 and 24 stay inside the
                // frame and pos moves on every round.
                const size_t length = header ? std::max<size_t>(34, f[4] | f[5] << 8) : packetLength;
                if (used - pos < length) break;
                if (header && f[16] == 2) {
                    Bytes echo(f, f + length);
                    echo[23] = 1;
                    echo[24] = 0;
                    ::send(data, echo.data(), echo.size(), MSG_NOSIGNAL);
                    // Stops further reads; whole frames already in the buffer are still worked
                    // through first.
                    done = true;
                } else if (!header) {
                    const uint32_t p = f[4] | f[5] << 8;
                    // The packet number alone decides the place, so the order of arrival does not
                    // matter. With 512 pixels per packet, packet 3 would start at pixel 1536.
                    std::memcpy(&image[static_cast<size_t>(p) * g.PixelsPerPacket()], f + 16, g.bytesPerPacket);
                    copied += g.bytesPerPacket;
                }
                pos += length;
            }
            // Brings the incomplete frame to the front for the next read. With 1042-byte packets
            // and 3000 bytes used, two packets are consumed, pos is 2084 and 916 bytes move. The
            // ranges can overlap, which memcpy does not allow.
            std::memmove(buffer.data(), buffer.data() + pos, used - pos);
            copied += used - pos;
            used -= pos;
        }
    }
    const double imageBytes = static_cast<double>(g.width) * g.height * 2;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
    state.counters["copies_per_frame"] = static_cast<double>(copied) / (imageBytes * state.iterations());
    ::close(cmd);
    ::close(data);
    sim->Stop();
}

// Registers product numbers: a benchmark runs once per value and reads it as state.range(0).
void products(benchmark::internal::Benchmark *b) {
    for (int p : {146, 6, 12, 1}) b->Arg(p);
}

BENCHMARK(BM_Memcpy)->Apply(products)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTwelveSlots)->Apply(products)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLoop)->Apply(products)->Unit(benchmark::kMillisecond);
// Measured in wall-clock time, because the thread waits for images that arrive over sockets and
// its CPU time would leave that out. The count is fixed at 20 exposures instead of being chosen by
// the library.
BENCHMARK(BM_Loopback)->Apply(products)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_LoopbackNullReceiver)->Apply(products)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
