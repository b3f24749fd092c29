// Pellock.so loaded by name, as the SDK core loads it, driving the simulated box through the
// seven exports: creation, finding the box, ROM read and write, offline and online, closing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "BoxTestSupport.h"
#include "quillon/testing/TestSupport.h"
#include "boxsim/BoxSimCore.h"
#include "fpd/HostApi.h"

using boxsim::Fault;
using boxtest::Bytes;

using namespace std::chrono_literals;

namespace {

// One call of the result callback. The payload is copied, so a test can examine it after the
// callback has returned.
struct Event {
    int event, command, param, length;
    Bytes data;
};

// The callback is a plain function pointer with no context argument, so the events are collected
// in globals. eventLock guards the list, and each test that starts a box empties it first.
std::mutex eventLock;
std::condition_variable eventCond;
std::vector<Event> events;

void onResult(int event, int command, int param, int length, void *data) {
    std::lock_guard<std::mutex> g(eventLock);
    Event e{event, command, param, length, {}};
    // Without a payload, data stays empty while length keeps the reported value.
    if (data && length > 0) e.data.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + length);
    events.push_back(e);
    eventCond.notify_all();
}

// The library's entry points, looked up by name. If loading fails they stay null, so tests check
// handle before calling through them.
struct Library {
    void *handle = nullptr;
    int (*InitLibrary)(const uint8_t *) = nullptr;
    void (*UnInitLibrary)() = nullptr;
    int (*Invoke)(int, const fpd::CmdParam *, int) = nullptr;
    int (*QueryTransactionProgress)(int *) = nullptr;
    int (*ScanDevice)(const char *) = nullptr;
    int (*RegisterScanNotify)(void (*)(const uint8_t *)) = nullptr;
    int (*RegisterTaskResultNotify)(void (*)(int, int, int, int, void *)) = nullptr;

    Library() {
        // RTLD_NOW makes an unresolved function symbol fail the load here and not at a later call.
        // RTLD_LOCAL keeps the library's symbols out of the lookups of other modules.
        handle = dlopen(PELLOCK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        bind(InitLibrary, "InitLibrary");
        bind(UnInitLibrary, "UnInitLibrary");
        bind(Invoke, "Invoke");
        bind(QueryTransactionProgress, "QueryTransactionProgress");
        bind(ScanDevice, "ScanDevice");
        bind(RegisterScanNotify, "RegisterScanNotify");
        bind(RegisterTaskResultNotify, "RegisterTaskResultNotify");
    }
    // F is deduced from the member, so the untyped address from dlsym gets that member's
    // signature. An unknown name yields null.
    template <class F> void bind(F &f, const char *name) { f = reinterpret_cast<F>(dlsym(handle, name)); }
};

Library &lib() {
    // Loaded at the first call. All tests in the process share this one instance and its state,
    // which is why TearDown shuts the library down after each of them.
    static Library l;  // stays loaded for the process, as the SDK core keeps it
    return l;
}

// Builds the 128-byte block that creation expects: the host address as text from offset 20, the
// box address from offset 84. The zero fill terminates both strings.
std::vector<uint8_t> addressBlock(const std::string &host, const std::string &box) {
    std::vector<uint8_t> b(128, 0);
    std::memcpy(b.data() + 20, host.c_str(), host.size());
    std::memcpy(b.data() + 84, box.c_str(), box.size());
    return b;
}

// Keeps the pointer and makes no copy, so the caller's buffer must outlive the parameter. The
// length is passed on unchecked, which lets a test announce a block that is too short.
fpd::CmdParam blockParam(void *data, uint32_t length, int kind = fpd::kParamDataBlock) {
    fpd::CmdParam p{};
    p.kind = kind;
    p.dataLength = length;
    p.data = data;
    return p;
}

std::string readLog() {
    std::string path = PELLOCK_MODULE_PATH;
    // The log lies beside the module: /a/b/Pellock.so gives /a/b/Pellock.log. For a path without a
    // slash, rfind gives npos, adding 1 wraps to 0, and the name is relative to the working
    // directory.
    path = path.substr(0, path.rfind('/') + 1) + "Pellock.log";
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the library against a simulated box. A test calls StartBox, then usually Ready, and judges
// by the event list. That list grows through the whole test, so the counts given to WaitEvents are
// totals since StartBox, including the two events that Ready uses up.
class PellockLibrary : public ::testing::Test {
protected:
    // Each test takes a /24 of its own: the manager's ports are fixed (see boxtest::OwnSegment).
    void StartBox(int segment) {
        boxsim::Options o;
        o.port = 6666;
        o.serial = "1234";
        o.version = "2.1.0.7";
        // With echo port 0 the box picks one itself; StartOwnBox passes the actual port to the
        // library through the environment.
        o.echoPort = 0;
        std::string error;
        const std::string prefix = boxtest::StartOwnBox(box, o, segment, error);
        ASSERT_FALSE(prefix.empty()) << error;
        host = prefix + "1";
        boxIp = prefix + "2";
        ASSERT_NE(lib().handle, nullptr) << dlerror();
        lib().RegisterTaskResultNotify(onResult);
        std::lock_guard<std::mutex> g(eventLock);
        events.clear();
    }
    void TearDown() override {
        if (lib().handle) {
            // The library is shut down first, while the box can still receive the closing request
            // and the callback is still registered. After a test that has already shut it down,
            // this call does nothing more.
            lib().UnInitLibrary();
            lib().RegisterTaskResultNotify(nullptr);
        }
        box.Stop();
        unsetenv("QUILLON_NET_BROADCAST");
        unsetenv("QUILLON_BOX_PING_PORT");
    }
    // Waits until `count` events have come; returns them all.
    std::vector<Event> WaitEvents(size_t count, int ms = 5000) {
        std::unique_lock<std::mutex> g(eventLock);
        // When the time runs out, the events so far are returned all the same, and there may also
        // be more than count. Callers therefore check the size before they index.
        eventCond.wait_for(g, quillon::testing::scaled(std::chrono::milliseconds(ms)), [&] { return events.size() >= count; });
        return events;
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> g(eventLock);
        return events;
    }
    // Brings the library to the state in which ROM commands are accepted. Success gives two
    // events: 6 with the ROM, then 1 for command 1. InitLibrary returning 1 means only that the
    // work was started.
    void Ready() {
        std::vector<uint8_t> block = addressBlock(host, boxIp);
        ASSERT_EQ(lib().InitLibrary(block.data()), 1);
        const auto got = WaitEvents(2);
        ASSERT_EQ(got.size(), 2u);
        ASSERT_EQ(got[1].event, 1);
        ASSERT_EQ(got[1].command, 1);
    }

    boxsim::BoxSimCore box;
    std::string host, boxIp;
};

}  // namespace

TEST_F(PellockLibrary, FirstExportCreatesTheManager) {
    ASSERT_NE(lib().handle, nullptr) << dlerror();
    // A value the query does not return, so the 0 expected below must have been written by the
    // call.
    int progress = -5;
    EXPECT_EQ(lib().QueryTransactionProgress(&progress), 0);
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(lib().QueryTransactionProgress(nullptr), 0);
    // No InitLibrary came before in this test: the log must show that the manager is created
    // without it.
    const std::string log = readLog();
    EXPECT_NE(log.find(std::string(68, '=')), std::string::npos);
    EXPECT_NE(log.find("PellockE4::Start create Pellock manager"), std::string::npos);
}

TEST_F(PellockLibrary, InitFindsTheBoxAndReportsItsRom) {
    StartBox(81);
    Ready();
    auto got = Events();
    EXPECT_EQ(got[0].event, 6);
    EXPECT_EQ(got[0].command, 0);
    ASSERT_EQ(got[0].length, 128);
    EXPECT_EQ(got[0].data, box.Rom());
    EXPECT_EQ(box.Received(0x00), 1);  // one sync
    // Again from READY: the connection is reopened and the box found anew.
    std::vector<uint8_t> block = addressBlock(host, boxIp);
    ASSERT_EQ(lib().InitLibrary(block.data()), 1);
    // Two more events on top of the first two. The third is already the ROM again, so reopening
    // reports no offline event in between.
    got = WaitEvents(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].event, 6);
    EXPECT_EQ(got[3].event, 1);
    EXPECT_EQ(got[3].command, 1);
    const std::string log = readLog();
    EXPECT_NE(log.find("PellockE4::State changed from STS_FINDING to STS_FINDED"), std::string::npos);
    EXPECT_NE(log.find("PellockE4::Pellock(SN:1234) finded."), std::string::npos);
}

TEST_F(PellockLibrary, InvokeRefusals) {
    StartBox(82);
    std::vector<uint8_t> block = addressBlock(host, boxIp);
    fpd::CmdParam good = blockParam(block.data(), 128);
    fpd::CmdParam two[2] = {good, good};
    fpd::CmdParam value = blockParam(block.data(), 128, fpd::kParamValue);
    fpd::CmdParam shortBlock = blockParam(block.data(), 64);
    // The results tell the refusals apart: 18 for a wrong parameter count, 16 for a wrong kind, 20
    // for a short block, 5 for a command the present state does not allow, 0 for an unknown
    // command. ROM read and write get 5 here because no box has been found yet.
    struct Case { int cmd; const fpd::CmdParam *params; int count; int result; } cases[] = {
        {1, two, 2, 18}, {1, &good, 0, 18}, {1, &value, 1, 16}, {1, &shortBlock, 1, 20},
        {2, nullptr, 0, 5}, {3, &good, 1, 5}, {99, nullptr, 0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(lib().Invoke(c.cmd, c.params, c.count), c.result) << c.cmd;
    // Accepted with 1, which also shows that none of the refusals above changed the state.
    EXPECT_EQ(lib().Invoke(1, &good, 1), 1);
    EXPECT_EQ(lib().Invoke(1, &good, 1), 5);  // only from the idle state
    const auto got = WaitEvents(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].event, 1);
    EXPECT_EQ(got[1].command, 1);
}

TEST_F(PellockLibrary, ReadAndWriteTheRom) {
    StartBox(83);
    Ready();
    ASSERT_EQ(lib().Invoke(2, nullptr, 0), 1);
    // A read adds two events to Ready's two: 6 with the ROM, then 1 for command 2.
    auto got = WaitEvents(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].event, 6);
    EXPECT_EQ(got[3].event, 1);
    EXPECT_EQ(got[3].command, 2);

    std::vector<uint8_t> record(128);
    // The cast keeps the low eight bits: i = 85 gives 255, i = 86 gives 258 and so 2.
    for (int i = 0; i < 128; ++i) record[i] = static_cast<uint8_t>(i * 3);
    fpd::CmdParam p = blockParam(record.data(), 128);
    // Taken before the write, since the version bytes expected afterwards come from the old
    // content.
    const Bytes before = box.Rom();
    ASSERT_EQ(lib().Invoke(3, &p, 1), 1);
    // A write adds a single event, its result; no ROM is reported.
    got = WaitEvents(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4].event, 1);
    EXPECT_EQ(got[4].command, 3);
    Bytes expected(record.begin(), record.end());
    std::copy(before.begin() + 20, before.begin() + 24, expected.begin() + 20);  // versions stay the box's
    std::copy(before.begin() + 36, before.begin() + 40, expected.begin() + 36);
    EXPECT_EQ(box.Rom(), expected);

    // Requests are counted from the box's start, so one more than the number received hits the
    // next read, whatever went before.
    box.Script(0xCC, box.Received(0xCC) + 1, {Fault::Status, 0x86, 0x40});
    ASSERT_EQ(lib().Invoke(2, nullptr, 0), 1);
    // A failed read gives only its failure, event 2 with the code in param, and no ROM event.
    got = WaitEvents(6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[5].event, 2);
    EXPECT_EQ(got[5].param, 1007);
    EXPECT_EQ(got[5].command, 2);
}

TEST_F(PellockLibrary, SilentBoxFailsCreateAndAllowsAnother) {
    StartBox(84);
    // Only the first discovery goes unanswered, so the second attempt below can succeed.
    box.Script(0x60, 1, {Fault::Silent});
    std::vector<uint8_t> block = addressBlock(host, boxIp);
    fpd::CmdParam p = blockParam(block.data(), 128);
    ASSERT_EQ(lib().Invoke(1, &p, 1), 1);
    // Longer than usual, because the failure is reported only after the 3000 ms wait for the
    // discovery answer has run out.
    auto got = WaitEvents(1, 6000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, 2);
    EXPECT_EQ(got[0].command, 1);
    EXPECT_EQ(got[0].param, 22);
    // Accepted again, so the failure led back to the idle state; from any other, command 1 would
    // return 5.
    EXPECT_EQ(lib().Invoke(1, &p, 1), 1);
    got = WaitEvents(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].event, 1);
}

TEST_F(PellockLibrary, OutsideLoopbackConnectFailsWithoutTraffic) {
    StartBox(85);
    // Both addresses share a /24, so the subnet check passes and the refusal is 32 for the scope,
    // not 46.
    std::vector<uint8_t> block = addressBlock("192.168.8.188", "192.168.8.7");
    // The call itself still returns 1; the refusal arrives later as an event.
    ASSERT_EQ(lib().InitLibrary(block.data()), 1);
    const auto got = WaitEvents(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, 2);
    EXPECT_EQ(got[0].param, 32);
    EXPECT_EQ(got[0].length, 128);
    EXPECT_EQ(box.Requests().size(), 0u);
}

TEST_F(PellockLibrary, OfflineAndBackOnline) {
    StartBox(86);
    Ready();
    box.SetUp(false);
    auto got = WaitEvents(3, 5000);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].event, 5);
    // Longer than one ping wait of 1000 ms, so at least one more failed ping could have repeated
    // the event.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Events().size(), 3u);  // one offline event only
    box.SetUp(true);
    got = WaitEvents(5, 6000);
    ASSERT_EQ(got.size(), 5u);
    // Coming back reports the ROM and then event 4, where a creation ends with event 1.
    EXPECT_EQ(got[3].event, 6);
    EXPECT_EQ(got[4].event, 4);
}

TEST_F(PellockLibrary, UnInitClosesOnce) {
    StartBox(87);
    Ready();
    lib().UnInitLibrary();
    // Read without waiting: the offline event is already in the list when UnInitLibrary returns.
    auto got = Events();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].event, 5);
    // The box takes the closing on its own thread.
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return box.Closings() >= 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(box.Closings(), 1);
    lib().UnInitLibrary();  // nothing open: nothing sent, no event
    EXPECT_EQ(Events().size(), 3u);
    EXPECT_EQ(box.Closings(), 1);
}

TEST_F(PellockLibrary, UnInitDuringALongWaitReturnsSoon) {
    StartBox(88);
    box.Script(0x60, 1, {Fault::Silent});
    std::vector<uint8_t> block = addressBlock(host, boxIp);
    ASSERT_EQ(lib().InitLibrary(block.data()), 1);
    // Polls for up to 5 s (500 times 10 ms) until the discovery has reached the box; a shutdown
    // before that would not test the interrupted wait.
    for (int i = 0; i < 500 && box.Received(0x60) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(box.Received(0x60), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside the discovery wait
    const auto start = std::chrono::steady_clock::now();
    lib().UnInitLibrary();
    const auto took = std::chrono::steady_clock::now() - start;
    // Half the discovery answer's own 3000 ms wait.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    // Leaves time for a late result of the dropped task to show up, which would make the count
    // below wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto got = Events();
    ASSERT_EQ(got.size(), 1u);  // the offline event; the dropped task has no result
    EXPECT_EQ(got[0].event, 5);
}

TEST_F(PellockLibrary, UnInitDuringAPingWaitReturnsSoon) {
    StartBox(90);
    Ready();
    box.SetUp(false);  // pings now wait their full 1000 ms
    const auto offline = WaitEvents(3, 5000);
    ASSERT_EQ(offline.size(), 3u);
    EXPECT_EQ(offline[2].event, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // inside the next ping's wait
    const auto start = std::chrono::steady_clock::now();
    lib().UnInitLibrary();
    // Half the ping's own 1000 ms wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// The box as a separate program, driven through its control port as another process would.
TEST_F(PellockLibrary, BoxProgramGoesDownAndUpAndRefusesAReadByCommand) {
    boxsim::Options o;
    o.port = 6666;
    o.serial = "4321";
    o.echoPort = 0;
    std::unique_ptr<boxsim::BoxSimProcess> program;
    std::string error;
    // Does for a separate program what StartOwnBox does for a box in this process. OwnSegment
    // tries the next address only if the reason contains the system's "address in use" text, so
    // the lambda adds it where needed. Afterwards o.bind and program hold the last attempt.
    const std::string prefix = boxtest::OwnSegment(89, [&](const std::string &ip, std::string &why) {
        o.bind = ip;
        program = boxsim::BoxSimProcess::Start(BOXSIM_PROGRAM, o, why);
        // The program tells a taken address only on its error output.
        if (!program && !boxtest::UdpAddressFree(ip, o.port)) why += std::string(" ") + std::strerror(EADDRINUSE);
        return program != nullptr;
    }, error);
    ASSERT_TRUE(program) << error;
    host = prefix + "1";
    boxIp = prefix + "2";
    setenv("QUILLON_NET_BROADCAST", (boxIp + ":6666").c_str(), 1);
    setenv("QUILLON_BOX_PING_PORT", std::to_string(program->EchoPort()).c_str(), 1);
    ASSERT_NE(lib().handle, nullptr) << dlerror();
    lib().RegisterTaskResultNotify(onResult);
    {
        std::lock_guard<std::mutex> g(eventLock);
        // Emptied before Ready, which expects exactly two events.
        events.clear();
    }
    Ready();
    EXPECT_EQ(program->Control("down"), "ok");
    auto got = WaitEvents(3, 5000);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].event, 5);
    EXPECT_EQ(program->Control("up"), "ok");
    got = WaitEvents(5, 6000);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3].event, 6);
    EXPECT_EQ(got[4].event, 4);

    // Commands are given to the control port in hex. An answer of "ok 4" is cut after its third
    // character and gives 4, so the fault is set on request 5.
    const std::string reads = program->Control("received cc");
    ASSERT_EQ(reads.rfind("ok ", 0), 0u) << reads;
    const int next = std::stoi(reads.substr(3)) + 1;
    EXPECT_EQ(program->Control("fault cc " + std::to_string(next) + " readresult 1"), "ok");
    ASSERT_EQ(lib().Invoke(2, nullptr, 0), 1);
    got = WaitEvents(6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[5].event, 2);
    EXPECT_EQ(got[5].command, 2);
    // The same code as a failed read result gives in the channel tests.
    EXPECT_EQ(got[5].param, 1002);
    // Called here and not left to TearDown: program is a local and is gone by then, so its count
    // could no longer be asked for.
    lib().UnInitLibrary();
    // A sync each time the box was found, and the closing request once the program has read it.
    std::string requests;
    // Three in all: the sync from Ready, the one after "up", and the closing request. The last
    // answer is kept, so a failure below shows the count that was reached.
    quillon::testing::waitUntil([&] { return (requests = program->Control("received 0")) == "ok 3"; }, 10s);
    EXPECT_EQ(requests, "ok 3");
}

// The SDK core binds the seven functions by name; nothing else leaves the library.
TEST(PellockLibraryExports, ExactlyTheSevenFunctions) {
    // Lists the dynamic symbols that the module itself defines; those it merely uses from other
    // libraries are left out.
    FILE *p = popen("nm -D --defined-only " PELLOCK_MODULE_PATH, "r");
    ASSERT_TRUE(p);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // The name follows the last space: a line ending in "T Invoke" gives Invoke.
        if (!l.empty()) names.insert(l.substr(l.rfind(' ') + 1));
    }
    // A nonzero status means nm was not found or failed, which is reported here and not as a wrong
    // set of names.
    ASSERT_EQ(pclose(p), 0);
    // Compared as a whole set, so an extra export fails the test just as a missing one does.
    EXPECT_EQ(names, (std::set<std::string>{"InitLibrary", "UnInitLibrary", "Invoke", "QueryTransactionProgress",
                                            "ScanDevice", "RegisterScanNotify", "RegisterTaskResultNotify"}));
}
