// Finding boxes: requests from each address with consecutive sequence numbers, answers of
// one or two boxes, E5 acknowledgements, refused answers and address errors.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "BoxTestSupport.h"
#include "boxsim/BoxSimCore.h"
#include "pellock/BoxScanner.h"
#include "quillon/testing/TestSupport.h"

using namespace pellock;
using boxsim::Fault;
using boxtest::Bytes;

namespace {

// Opens an existing file only and writes the text in a single call, as the kernel's id map files
// require. A partial write counts as a failure.
bool writeFile(const char *path, const std::string &text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
}

// A new network namespace starts with its loopback interface down, and nothing could be sent on
// 127.x addresses. The socket serves only as a handle for the two ioctl calls. The flags are read
// first so that adding IFF_UP keeps the others.
bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &r) == 0;
    if (ok) {
        r.ifr_flags |= IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &r) == 0;
    }
    if (fd >= 0) ::close(fd);
    return ok;
}

// The scanner's port 26666 is fixed, and a socket another program binds to it later takes
// the datagrams sent to it (another test run on this machine). So this program runs in a
// network namespace of its own, with only its loopback, before any thread starts; inside the
// capture check's namespace it stays in that one.
struct OwnNetwork {
    OwnNetwork() {
        if (std::getenv("QUILLON_CAPTURE_NS")) return;
        // A process with enough rights gets the network namespace directly. Without them it also
        // needs a new user namespace, in which it holds the rights to create one.
        if (::unshare(CLONE_NEWNET) != 0) {
            // The ids are read before the second unshare. Inside a new user namespace without a
            // map the process would see the overflow ids instead of its own.
            const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
                std::fprintf(stderr, "scanner tests: no network namespace, port 26666 is shared\n");
                return;
            }
            // Without privileges the kernel accepts a gid_map only after setgroups has been
            // denied, so this write comes first. The maps then make the present user and group id
            // 0 inside: for user 1000 the line is "0 1000 1", a range of one id.
            writeFile("/proc/self/setgroups", "deny");
            writeFile("/proc/self/uid_map", "0 " + uid + " 1");
            writeFile("/proc/self/gid_map", "0 " + gid + " 1");
        }
        if (!loopbackUp()) {
            std::perror("scanner tests: loopback of the own network namespace");
            // Every test in this program uses loopback addresses, so it stops here instead of
            // reporting a failure for each.
            std::abort();
        }
    }
} const ownNetwork;

// Guards the list of found records, which the scanner's callback fills on another thread while the
// test reads it.
std::mutex foundLock;
std::vector<Bytes> found;

void onFound(const uint8_t *record) {
    std::lock_guard<std::mutex> g(foundLock);
    // Copies the record at once, so the test does not depend on how long the caller's buffer
    // lives.
    found.emplace_back(record, record + kRomSize);
}

// Waits until at least the given number of records is there or the time is up, then returns a
// copy. It may return fewer, so callers check the size. Where no record is expected, as in
// Found(1, 400), the whole wait passes and shows that none arrived.
std::vector<Bytes> Found(size_t atLeast, int ms = 2000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            // The lock ends with this inner block, before the sleep. Held any longer, it would
            // keep the callback from adding records.
            std::lock_guard<std::mutex> g(foundLock);
            if (found.size() >= atLeast || std::chrono::steady_clock::now() > until) return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class ScannerTest : public ::testing::Test {
protected:
    void StartBox(boxsim::Options o = {}) {
        o.bind = "127.0.95.2";
        o.port = 0;
        if (o.serial.empty()) o.serial = "A1";
        ASSERT_TRUE(box.Start(o));
        // The scanner's broadcast is directed to the box. The box runs on a port chosen by the
        // system, so this text can be built only after Start.
        setenv("QUILLON_NET_BROADCAST", ("127.0.95.2:" + std::to_string(box.Port())).c_str(), 1);
        std::lock_guard<std::mutex> g(foundLock);
        found.clear();
    }
    void TearDown() override {
        unsetenv("QUILLON_NET_BROADCAST");
        unsetenv("QUILLON_FAKE_ADAPTERS");
    }
    boxsim::BoxSimCore box;
};

std::string serialOf(const Bytes &rom) {
    std::string s;
    // The serial number is stored backwards in the first 20 bytes: "A1" has '1' at byte 0 and 'A'
    // at byte 1. Zero bytes are the unused places and are skipped.
    for (int i = 19; i >= 0; --i)
        if (rom[i]) s += static_cast<char>(rom[i]);
    return s;
}

}  // namespace

TEST_F(ScannerTest, TwoBoxesGiveTwoCallbacks) {
    boxsim::Options o;
    o.secondSerial = "B2";
    StartBox(o);
    CScannerImpl scanner;
    scanner.SetResultCallback(onFound);
    EXPECT_EQ(scanner.Scan("127.0.95.1", 4), 0);
    const auto got = Found(2);
    ASSERT_EQ(got.size(), 2u);
    // The order counts as well: the answer with the first serial number must be called back before
    // the second.
    EXPECT_EQ(serialOf(got[0]) + serialOf(got[1]), "A1B2");
    EXPECT_EQ(box.Requests().at(0), Bytes(kDiscoveryFrame, kDiscoveryFrame + 14));
}

TEST_F(ScannerTest, AnswerForms) {
    struct Case { const char *what; uint8_t push; Fault fault; size_t callbacks; } cases[] = {
        {"pushed after 0x75", 0x75, {}, 1},
        {"pushed after 0x80", 0x80, {}, 1},
        {"status 0x85", 0, {Fault::Status, 0x85}, 0},
        {"too short for its record", 0, {Fault::Short}, 0},
        {"wrong byte 4", 0, {Fault::BadByte4}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxsim::Options o;
        o.discoveryPushByte = c.push;
        StartBox(o);
        // The fault applies to the first 0x60 request that this box receives. In the rows of
        // pushed answers it is the default one, and the push byte alone makes the difference.
        box.Script(0x60, 1, c.fault);
        CScannerImpl scanner;
        scanner.SetResultCallback(onFound);
        EXPECT_EQ(scanner.Scan("127.0.95.1", 4), 0);
        // For rows without a callback 400 ms is the time in which a wrong one would have to show
        // up. Otherwise Found returns as soon as the record is there.
        const auto got = Found(1, c.callbacks ? 2000 : 400);
        ASSERT_EQ(got.size(), c.callbacks);
        if (c.callbacks) {
            EXPECT_EQ(got[0], box.Rom());
        }
        // The same box object is started again for the next row with other options, so it is
        // stopped here.
        box.Stop();
    }
}

TEST_F(ScannerTest, E5AnswersAreAcknowledgedE4AnswersAreNot) {
    StartBox();
    {
        // The inner block ends this scanner before the next one is made, as both use the fixed
        // port 26666.
        CScannerImpl scanner;
        scanner.SetResultCallback(onFound);
        EXPECT_EQ(scanner.Scan("127.0.95.1", 4), 0);
        ASSERT_EQ(Found(1).size(), 1u);
        EXPECT_EQ(box.E5Acks(), 0);
    }
    {
        std::lock_guard<std::mutex> g(foundLock);
        // Without this the record of the first scan would satisfy the next Found(1) before the E5
        // answer has come.
        found.clear();
    }
    CScannerImpl scanner;
    scanner.SetResultCallback(onFound);
    EXPECT_EQ(scanner.Scan("127.0.95.1", 5), 0);
    ASSERT_EQ(Found(1).size(), 1u);
    // The acknowledgement left before the answer was parsed; the box may still be reading it.
    for (int i = 0; i < 100 && box.E5Acks() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(box.E5Acks(), 1);
    const Bytes request = box.Requests().back();
    EXPECT_EQ(request, Bytes(kDiscoveryFrame, kDiscoveryFrame + 14));  // the box saw the frame behind the prefix
}

namespace {

std::mutex holdLock;
std::condition_variable holdCond;
bool holding = false;

// Keeps the dispatch thread in the callback until released.
void onFoundHolding(const uint8_t *record) {
    // The record is stored before the wait begins. The test can therefore see it in Found and know
    // that the dispatch thread is now held.
    onFound(record);
    std::unique_lock<std::mutex> g(holdLock);
    holdCond.wait(g, [] { return !holding; });
}

}  // namespace

TEST_F(ScannerTest, DatagramsLostToAFullRingAreNotAcknowledged) {
    StartBox();
    // Set before the scan so that the first callback already blocks. From then on the received
    // datagrams stay in the ring, and it can be filled.
    holding = true;
    CScannerImpl scanner;
    scanner.SetResultCallback(onFoundHolding);
    ASSERT_EQ(scanner.Scan("127.0.95.1", 5), 0);
    ASSERT_EQ(Found(1).size(), 1u);  // the dispatch thread now waits in the callback
    // An E5 prefix whose byte 5 is 01 asks for an acknowledgement. The six bytes after the 24 of
    // the prefix are too few for a frame, so these datagrams matter only for being acknowledged.
    Bytes asking = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01};
    asking.resize(30, 0);
    boxtest::UdpPeer peer("127.0.95.4");
    // Forty more than the ring has slots, so some must find it full.
    const int sent = CScannerImpl::kSlotCount + 40;
    int acks = 0;
    Bytes got;
    for (int i = 0; i < sent; ++i) {
        peer.SendTo("127.0.0.1", CScannerImpl::kListenPort, asking);
        // The pause gives the receiving thread time to take each datagram, so that the ring and
        // not the socket buffer is what runs full.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (peer.Receive(got, 0)) ++acks;  // read as they come: the peer's buffer holds fewer
    }
    while (peer.Receive(got, 300)) ++acks;
    {
        // Releases the dispatch thread while the scanner still exists. It is inside the callback
        // until then, with the filled ring waiting behind it.
        std::lock_guard<std::mutex> g(holdLock);
        holding = false;
        holdCond.notify_all();
    }
    // Each datagram the ring took is acknowledged, none beyond (the kernel may drop a few first).
    EXPECT_LE(acks, static_cast<int>(CScannerImpl::kSlotCount));
    // The upper bound alone would hold with no acknowledgement at all. This one shows that they
    // were sent.
    EXPECT_GT(acks, static_cast<int>(CScannerImpl::kSlotCount) / 2);
}

TEST_F(ScannerTest, EveryAdapterAddressSendsOneRequest) {
    StartBox();
    const std::string file = "adapters.json";
    std::ofstream(file) << R"({"adapters":[{"name":"lo","loopback":true,"addresses":["127.0.95.1"]},)"
                        << R"({"name":"lo2","loopback":true,"addresses":["127.0.95.3"]}]})";
    setenv("QUILLON_FAKE_ADAPTERS", file.c_str(), 1);
    CScannerImpl scanner;
    // Without an address the scan takes them from the adapter list, here the file with two
    // adapters of one address each. It has to send one request from each address.
    EXPECT_EQ(scanner.Scan(nullptr, 0), 0);
    // The box takes the datagrams on its own thread: once two came, a third would have by now.
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return box.Requests().size() >= 2; }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto requests = box.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Byte 7 is the sequence number. The second request continues the count of the first instead
    // of starting again at 1.
    EXPECT_EQ(requests[0][7], 1);
    EXPECT_EQ(requests[1][7], 2);
}

TEST_F(ScannerTest, AddressErrors) {
    StartBox();
    CScannerImpl scanner;
    // Text that is not an address gives 2, while a valid address that cannot be used gives 32.
    // Neither may send a request, which the pause and the empty list below confirm.
    EXPECT_EQ(scanner.Scan("box", 0), 2);
    EXPECT_EQ(scanner.Scan("10.1.2.3", 0), 32);  // not ours, and outside the loopback scope
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(box.Requests().empty());
}

TEST(ScannerAnswer, ParsesOnlyWholeRecords) {
    // 141 and 142 are the two sides of the limit: 141 - 14 = 127 bytes are one short of a record,
    // 142 - 14 = 128 just hold it.
    for (int size : {0, 11, 12, 100, 141, 142, 300}) {
        Bytes f(size, 0);
        if (size >= 12) {
            // The length field is written to agree with the size, so that what decides is the room
            // for the record and not a contradiction in the frame. A size of 142 gives 133, and
            // 133 - 5 = 128.
            const int len = size - 9;
            const uint8_t head[12] = {0x55, 0xAB, 0, 0, 0x55, uint8_t(len >> 8), uint8_t(len), 1, 0, 0x80, 0x60, 0};
            std::memcpy(f.data(), head, 12);
        }
        uint8_t record[kRomSize];
        // An acknowledgement holds its record when its payload (length - 5) reaches 128 bytes.
        EXPECT_EQ(ParseScanAnswer(f.data(), size, record), size >= 12 && size - 14 >= kRomSize) << size;
    }
}

// As the SDK core finds boxes: through the loaded library's exports.
TEST_F(ScannerTest, ScanDeviceThroughTheExports) {
    StartBox();
    void *library = dlopen(PELLOCK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerNotify = reinterpret_cast<int (*)(void (*)(const uint8_t *))>(dlsym(library, "RegisterScanNotify"));
    auto scanDevice = reinterpret_cast<int (*)(const char *)>(dlsym(library, "ScanDevice"));
    // A missing export gives a null pointer, and calling it would end the whole test program.
    ASSERT_TRUE(registerNotify && scanDevice);
    EXPECT_EQ(registerNotify(onFound), 0);
    EXPECT_EQ(scanDevice("127.0.95.1"), 0);
    const auto got = Found(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], box.Rom());
    EXPECT_EQ(scanDevice("box"), 2);
    EXPECT_EQ(scanDevice("10.1.2.3"), 32);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Still the one request of the successful scan: the two refused addresses sent nothing.
    EXPECT_EQ(box.Requests().size(), 1u);
    // The library stays loaded after this test, so it must not keep a callback into it.
    EXPECT_EQ(registerNotify(nullptr), 0);
}

TEST(ScannerAnswer, E5AcknowledgementCarriesTheWordAtSixteen) {
    Bytes asking = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01};
    asking.resize(24, 0);
    asking[16] = 0x44, asking[17] = 0x33, asking[18] = 0x22, asking[19] = 0x11;
    asking.insert(asking.end(), kDiscoveryFrame, kDiscoveryFrame + 14);
    Bytes expected = {0x70, 0x5F, 0xAB, 0x9D, 0x02, 0x00};
    expected.resize(24, 0);
    // The word moves from bytes 16-19 to 20-23 with its bytes in the same order. Byte 4 changes
    // from 01 to 02, and byte 5 is cleared so that the acknowledgement does not ask for one
    // itself.
    expected[20] = 0x44, expected[21] = 0x33, expected[22] = 0x22, expected[23] = 0x11;
    uint8_t ack[kE5AckSize];
    ASSERT_TRUE(BuildE5Ack(asking.data(), static_cast<int>(asking.size()), ack));
    EXPECT_EQ(Bytes(ack, ack + kE5AckSize), expected);

    // Each row sets one byte of a valid request and passes a length. In the last row the byte
    // keeps its value, and only the length of 23 is wrong.
    struct Case { const char *what; int at; uint8_t value; int length; } refused[] = {
        {"not asking", 5, 0x00, 38}, {"an acknowledgement itself", 4, 0x02, 38}, {"other magic", 0, 0x71, 38},
        {"shorter than the prefix", 5, 0x01, 23}};
    for (const Case &c : refused) {
        Bytes d = asking;
        d[c.at] = c.value;
        EXPECT_FALSE(BuildE5Ack(d.data(), c.length, ack)) << c.what;
    }
    EXPECT_FALSE(BuildE5Ack(kDiscoveryFrame, 14, ack));
}
