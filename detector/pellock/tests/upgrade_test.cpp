// Firmware upgrades through the loaded library against the simulated box: image choice,
// packets, progress, resends, the restart wait and the version check.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "BoxTestSupport.h"
#include "boxsim/BoxSimCore.h"
#include "fpd/FpdFile.h"
#include "fpd/HostApi.h"
#include "fpd/Utils.h"
#include "pellock/PellockManager.h"
#include "quillon/testing/TestSupport.h"

using boxsim::Fault;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

struct Result {
    int event, command, param;
};
// Guards the results, which arrive on a thread of the library or the manager while the tests wait
// for them with the condition variable.
std::mutex resultLock;
std::condition_variable resultCond;
std::vector<Result> results;

// Events above 3 are dropped so that the tests can count results exactly. In the checks below
// event 1 is a success and event 2 a failure with its code in param.
void onResult(int event, int command, int param, int, void *) {
    if (event > 3) return;  // task results only
    std::lock_guard<std::mutex> g(resultLock);
    results.push_back({event, command, param});
    resultCond.notify_all();
}

// The members are initialised in the order they are declared, so the handle must stay first: each
// get call after it looks up a name through it. SetUp checks the handle before a test calls one of
// the functions.
struct Library {
    void *handle = dlopen(PELLOCK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    template <class F> F get(const char *name) { return reinterpret_cast<F>(dlsym(handle, name)); }
    int (*InitLibrary)(const uint8_t *) = get<int (*)(const uint8_t *)>("InitLibrary");
    void (*UnInitLibrary)() = get<void (*)()>("UnInitLibrary");
    int (*Invoke)(int, const fpd::CmdParam *, int) = get<int (*)(int, const fpd::CmdParam *, int)>("Invoke");
    int (*Progress)(int *) = get<int (*)(int *)>("QueryTransactionProgress");
    int (*Register)(void (*)(int, int, int, int, void *)) =
        get<int (*)(void (*)(int, int, int, int, void *))>("RegisterTaskResultNotify");
};
// The library is loaded at the first call and then shared by the tests in this process. It is not
// unloaded between them, so its state has to be reset by TearDown.
Library &lib() {
    static Library l;
    return l;
}

// The values follow from the index alone, so a shorter image is the beginning of a longer one. The
// 300-byte and the 778-byte image in the type test thus differ in their length.
Bytes imageOf(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// A firmware block: target version at 2-5, image length at 262-265, the image from 266.
fpd::CDataBlock firmwareBlock(const Bytes &image, const uint8_t (&target)[4]) {
    Bytes b(266, 0);
    std::memcpy(b.data() + 2, target, 4);
    const uint32_t n = static_cast<uint32_t>(image.size());
    // The length is copied in the machine's byte order: 778 = 0x030A becomes 0A 03 00 00 on a
    // little-endian machine.
    std::memcpy(b.data() + 262, &n, 4);
    b.insert(b.end(), image.begin(), image.end());
    return fpd::CDataBlock(b.data(), static_cast<uint32_t>(b.size()));
}

// Each pair is a block index and its content; the other blocks stay as they were constructed. The
// file type text can be replaced to make a package that is refused. The name is returned so that
// the call can stand directly inside Upgrade.
std::string writePackage(const std::string &name, const std::vector<std::pair<int, fpd::CDataBlock>> &blocks,
                         const char16_t *tag = u"firmware packages") {
    fpd::CFirmwarePackFile pack;
    for (const auto &b : blocks) pack.blocks[b.first] = b.second;
    pack.SetFileType(tag);
    pack.SaveToFile(fpd::StringToWString(name), true);
    return name;
}

std::string readLog() {
    std::string path = PELLOCK_MODULE_PATH;
    // The log lies beside the library. A path without a slash also works, as npos + 1 is 0 and the
    // directory is then empty.
    std::ifstream in(path.substr(0, path.rfind('/') + 1) + "Pellock.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PellockUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib().handle, nullptr) << dlerror();
        // The callback is registered before the list is cleared, and Ready clears it once more
        // after the library's own first result.
        lib().Register(onResult);
        std::lock_guard<std::mutex> g(resultLock);
        results.clear();  // a result of an earlier test in this process is not ours
    }
    // A box in a segment of the test's own (see boxtest::OwnSegment) and the library ready with it.
    void Ready(int segment) {
        boxsim::Options o;
        o.port = 6666;
        o.serial = "77";
        o.echoPort = 0;
        std::string error;
        const std::string prefix = boxtest::StartOwnBox(box, o, segment, error);
        ASSERT_FALSE(prefix.empty()) << error;
        const std::string host = prefix + "1", boxIp = prefix + "2";
        // The library is given a 128-byte record with the host address as text from byte 20 and
        // the box address from byte 84. The zeros around them end both texts.
        Bytes block(128, 0);
        std::memcpy(block.data() + 20, host.c_str(), host.size());
        std::memcpy(block.data() + 84, boxIp.c_str(), boxIp.size());
        ASSERT_EQ(lib().InitLibrary(block.data()), 1);
        // InitLibrary only starts the work, and its outcome arrives as a task result. It is
        // awaited and then removed, so that the results a test counts are its own.
        ASSERT_EQ(WaitResults(1).at(0).event, 1);
        std::lock_guard<std::mutex> g(resultLock);
        results.clear();
    }
    void TearDown() override {
        // The library is shut down first, while the callback and the box are still there. Only
        // then are they taken away.
        lib().UnInitLibrary();
        lib().Register(nullptr);
        box.Stop();
        unsetenv("QUILLON_NET_BROADCAST");
        unsetenv("QUILLON_BOX_PING_PORT");
    }
    std::vector<Result> WaitResults(size_t n, int ms = 10000) {
        std::unique_lock<std::mutex> g(resultLock);
        // The predicate is tested before waiting, so results that came earlier count too. On a
        // timeout the list is returned as it is, which lets a test check that nothing arrived.
        resultCond.wait_for(g, quillon::testing::scaled(std::chrono::milliseconds(ms)), [&] { return results.size() >= n; });
        return results;
    }
    // Command 4 takes the package path as its text. A return of 1 means only that the task was
    // accepted; even a missing file is reported later through the callback.
    int Upgrade(const std::string &path) {
        fpd::CmdParam p{};
        std::snprintf(p.value.text, sizeof p.value.text, "%s", path.c_str());
        return lib().Invoke(4, &p, 1);
    }
    // Upgrades and records every progress value seen until the task result.
    std::vector<int> UpgradeWatchingProgress(const std::string &path, Result &result) {
        std::vector<int> seen;
        EXPECT_EQ(Upgrade(path), 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            // -5 lies outside the accepted progress range of -1 to 100, so it would show that the
            // call wrote nothing.
            int p = -5;
            lib().Progress(&p);
            // Only changes are recorded. A value that is replaced between two looks, 2 ms apart,
            // can be missed, which is why the tests that compare the whole list slow the packets
            // down.
            if (seen.empty() || seen.back() != p) seen.push_back(p);
            {
                std::lock_guard<std::mutex> g(resultLock);
                if (!results.empty()) {
                    result = results[0];
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Progress may have moved on between the last look and the result, so it is read once
        // more. Otherwise the final 100 could be missing.
        int p = -5;
        lib().Progress(&p);
        if (seen.back() != p) seen.push_back(p);
        return seen;
    }

    boxsim::BoxSimCore box;
};

// The log shows these bytes in the order they are stored, as 4.3.2.1.
const uint8_t kTarget[4] = {4, 3, 2, 1};

}  // namespace

TEST_F(PellockUpgrade, Type20ChosenOverType19WithItsProgress) {
    Ready(101);
    const Bytes image = imageOf(778);  // three packets and a short one, which keeps 99 visible
    // Block 8 belongs to type 20 and block 5 to type 19. The images have different lengths, so the
    // one the box received tells which was chosen. 778 is 3 * 256 + 10.
    const std::string path = writePackage("both.pkg", {{8, firmwareBlock(image, kTarget)}, {5, firmwareBlock(imageOf(300), kTarget)}});
    // Each packet's answer is delayed by 60 ms, long enough for the 2 ms polling to see every
    // step.
    for (int n = 1; n <= 4; ++n) box.Script(0xE1, n, {Fault::Slow, 0x80, 0, 60});
    Result r{};
    const std::vector<int> seen = UpgradeWatchingProgress(path, r);
    EXPECT_EQ(r.event, 1);
    EXPECT_EQ(r.command, 4);
    EXPECT_EQ(box.UpgradeType(), 20);
    EXPECT_EQ(box.UpgradeImage(), image);
    // The steps fit 10 + 89 * n / 3 in whole numbers: 39, 69 and 99 after the three full packets.
    // The short fourth packet adds no value, and 100 comes with the end of the task.
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 39, 69, 99, 100}));
}

TEST_F(PellockUpgrade, PacketCountsOfShortAndExactImages) {
    Ready(102);
    // 1000 is 3 * 256 + 232 and needs a fourth, short packet. 512 is exactly two packets, and no
    // empty one may follow.
    struct Case { size_t bytes; int packets; } cases[] = {{1000, 4}, {512, 2}};
    for (const Case &c : cases) {
        const Bytes image = imageOf(c.bytes);
        // The box counts over its whole life, so each round compares with the number from before
        // it.
        const int before = box.Received(0xE1);
        ASSERT_EQ(Upgrade(writePackage("one.pkg", {{0, firmwareBlock(image, kTarget)}})), 1);
        const auto got = WaitResults(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].event, 1);
        EXPECT_EQ(box.UpgradeType(), 1);
        EXPECT_EQ(box.Received(0xE1) - before, c.packets) << c.bytes;
        EXPECT_EQ(box.UpgradeImage(), image);
        std::lock_guard<std::mutex> g(resultLock);
        results.clear();
    }
    const auto requests = box.Requests();
    // Counted from the end, the two packets of the 512-byte image come first, then the request
    // that opened its upgrade, then this one.
    const Bytes &last = requests[requests.size() - 4];  // the short packet of the 1000-byte image
    EXPECT_EQ(last[9], 0xE1);
    // Packets are numbered from 0, so the fourth has number 3, sent high byte first. Of the length
    // field 6 bytes are not image data, which leaves the 232 of the remainder.
    EXPECT_EQ((Bytes{last[10], last[11], last[12]}), (Bytes{0, 0, 3}));
    EXPECT_EQ((last[5] << 8 | last[6]) - 6, 232);
    EXPECT_NE(readLog().find("PellockE4::Firmware Target Version:4.3.2.1"), std::string::npos);
}

TEST_F(PellockUpgrade, PackageRefusals) {
    Ready(103);
    const Bytes image = imageOf(300);
    // The block itself is a good one. Only its length field is then overwritten, with 5000 for an
    // image of 300 bytes.
    fpd::CDataBlock overlong = firmwareBlock(image, kTarget);
    const uint32_t tooMany = 5000;  // more than the block holds
    std::memcpy(overlong.data + 262, &tooMany, 4);
    // The second row's file type lacks the final "s", and the third puts the firmware into block
    // 2, which this box does not use. Contents that are refused give 16, a file that cannot be
    // found gives 11.
    struct Case { std::string path; int code; } cases[] = {
        {writePackage("overlong.pkg", {{0, overlong}}), 16},
        {writePackage("tag.pkg", {{0, firmwareBlock(image, kTarget)}}, u"firmware package"), 16},
        {writePackage("other.pkg", {{2, firmwareBlock(image, kTarget)}}), 16},
        {"missing.pkg", 11},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Upgrade(c.path), 1);
        const auto got = WaitResults(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].event, 2) << c.path;
        EXPECT_EQ(got[0].param, c.code) << c.path;
        std::lock_guard<std::mutex> g(resultLock);
        results.clear();
    }
    EXPECT_NE(readLog().find("PellockE4::Load firmware file failed, ErrCode:16"), std::string::npos);
    // Without a parameter there is no path. The call fails at once with 18 instead of starting a
    // task that would report later.
    EXPECT_EQ(lib().Invoke(4, nullptr, 0), 18);
}

TEST_F(PellockUpgrade, MicrocontrollerImageRestartsAndIsChecked) {
    Ready(105);
    const std::string path = writePackage("mcu.pkg", {{5, firmwareBlock(imageOf(1024), kTarget)}});
    // After the last packet the box stays away for 1500 ms and then reports the given version. It
    // equals the target in the package, so the check succeeds.
    box.SetUpgradeOutcome(1500, Bytes(kTarget, kTarget + 4));
    for (int n = 1; n <= 4; ++n) box.Script(0xE1, n, {Fault::Slow, 0x80, 0, 60});
    Result r{};
    const std::vector<int> seen = UpgradeWatchingProgress(path, r);
    EXPECT_EQ(r.event, 1);
    EXPECT_EQ(r.command, 4);
    EXPECT_EQ(box.UpgradeType(), 19);
    // A microcontroller image uses only the range up to 60 for its packets: 10 + 50 * n / 4 gives
    // 22, 35, 47 and 60. 70 is reached while the box is away, and 100 after the version has been
    // checked.
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 22, 35, 47, 60, 70, 100}));
}

TEST_F(PellockUpgrade, VersionMismatchFailsWithZero) {
    Ready(106);
    const std::string path = writePackage("mcu.pkg", {{5, firmwareBlock(imageOf(1000), kTarget)}});
    box.SetUpgradeOutcome(1200, {9, 9, 9, 9});
    ASSERT_EQ(Upgrade(path), 1);
    const auto got = WaitResults(1, 10000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, 2);
    // A mismatch has no error code of its own, so only event 2 tells the failure. Progress also
    // falls back to 0.
    EXPECT_EQ(got[0].param, 0);
    int p = -5;
    lib().Progress(&p);
    EXPECT_EQ(p, 0);
    EXPECT_NE(readLog().find("PellockE4::Firmware upgrade finished but version info mismatch(Target[4.3.2.1]"),
              std::string::npos);
    // Three whole packets and a short one, counted as four.
    EXPECT_NE(readLog().find("PellockE4::Download Packcount:3, total packet count:4"), std::string::npos);
    // The image arrived whole, so the failure comes from the version alone.
    EXPECT_EQ(box.UpgradeImage(), imageOf(1000));
}

TEST_F(PellockUpgrade, BoxThatNeverRestartsKeepsWaiting) {
    Ready(107);
    const std::string path = writePackage("mcu.pkg", {{5, firmwareBlock(imageOf(256), kTarget)}});
    // The box takes the image but does not go away afterwards.
    box.SetUpgradeOutcome(0, {}, true);
    ASSERT_EQ(Upgrade(path), 1);
    EXPECT_TRUE(WaitResults(1, 3500).empty());
    // The upgrade still occupies the manager, so another command is turned away with 5.
    EXPECT_EQ(lib().Invoke(2, nullptr, 0), 5);
    int p = -5;
    lib().Progress(&p);
    // 60 means that all packets are sent. The step to 70 needs the box to go offline, which does
    // not happen here.
    EXPECT_EQ(p, 60);
}

TEST_F(PellockUpgrade, FailedReadsAfterTheRestartAreTriedThreeTimes) {
    Ready(108);
    const std::string path = writePackage("mcu.pkg", {{5, firmwareBlock(imageOf(256), kTarget)}});
    // One read and three further tries make four at most. Two or three failures still end well,
    // with 3 and 4 reads. A fourth failure ends the task with the code of the read, 1002.
    struct Case { int failures, event, param, reads; } cases[] = {{2, 1, 0, 3}, {3, 1, 0, 4}, {4, 2, 1002, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        box.SetUpgradeOutcome(1200, Bytes(kTarget, kTarget + 4));
        // The script counts requests over the life of the box, so the failures are placed after
        // those it has already received.
        const int before = box.Received(0xCC);
        for (int n = 1; n <= c.failures; ++n) box.Script(0xCC, before + n, {Fault::ReadResult, 0x80, 0, 1});
        ASSERT_EQ(Upgrade(path), 1);
        const auto got = WaitResults(1, 12000);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].event, c.event);
        EXPECT_EQ(got[0].command, 4);
        EXPECT_EQ(got[0].param, c.param);
        EXPECT_EQ(box.Received(0xCC) - before, c.reads);
        int p = -5;
        lib().Progress(&p);
        // Progress ends at 100 after a success and returns to 0 after a failure.
        EXPECT_EQ(p, c.event == 1 ? 100 : 0);
        std::lock_guard<std::mutex> g(resultLock);
        results.clear();
    }
    EXPECT_NE(readLog().find("PellockE4::Read Pellock Rom failed, ErrCode:1002"), std::string::npos);
}

TEST_F(PellockUpgrade, UnInitDuringAPacketWaitReturnsSoonWithoutAResult) {
    Ready(110);
    const std::string path = writePackage("wait.pkg", {{0, firmwareBlock(imageOf(512), kTarget)}});
    box.Script(0xE1, 1, {Fault::Silent});  // the first packet waits its 2000 ms
    ASSERT_EQ(Upgrade(path), 1);
    // Waits up to 5 seconds for the box to hold the packet. The short pause after the check then
    // lets the manager settle into its wait for the answer.
    for (int i = 0; i < 500 && box.Received(0xE1) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(box.Received(0xE1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    lib().UnInitLibrary();
    // Half the packet's own 2000 ms wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // This goes past the 2000 ms of the abandoned wait, so a resend or a late result would have
    // shown itself by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(WaitResults(1, 0).empty());  // the dropped task has no result
    EXPECT_EQ(box.Received(0xE1), 1);        // and nothing more was sent
}

// The manager's waits run on its clock, which a test moves on; such tests drive a manager of their
// own rather than the loaded library's. The clock is the steady clock plus what the test adds.
class PellockUpgradeClock : public ::testing::Test {
protected:
    static constexpr uint32_t kPacketWaitMs = 2000;  // the manager's wait for a packet's answer

    // The manager's clock is replaced before Ready starts it, so that its waits are measured on
    // the test's clock from the beginning.
    void SetUp() override { fpd::SetTickSource([this] { return Tick(); }); }
    // A box in a segment of the test's own (tests run side by side, here and in other checkouts;
    // see boxtest::OwnSegment) and the manager ready with it.
    void Ready(int segment) {
        boxsim::Options o;
        o.serial = "78";
        o.echoPort = 0;
        std::string error;
        const std::string prefix = boxtest::StartOwnBox(box, o, segment, error);
        ASSERT_FALSE(prefix.empty()) << error;
        const std::string host = prefix + "1", boxIp = prefix + "2";
        {
            std::lock_guard<std::mutex> g(resultLock);
            // Cleared before the callback is registered, so that the single result expected after
            // Init can only be this manager's own.
            results.clear();
        }
        manager.RegisterTaskResultNotify(onResult);
        Bytes block(128, 0);
        std::memcpy(block.data() + 20, host.c_str(), host.size());
        std::memcpy(block.data() + 84, boxIp.c_str(), boxIp.size());
        manager.Init(block.data());
        ASSERT_EQ(WaitResult(10000).size(), 1u);
    }
    void TearDown() override {
        // The manager stops before the clock is handed back, because the clock function refers to
        // this fixture.
        manager.UnInit();
        box.Stop();
        fpd::SetTickSource({});
        unsetenv("QUILLON_NET_BROADCAST");
        unsetenv("QUILLON_BOX_PING_PORT");
    }

    // The task results that came within ms, taken away.
    std::vector<Result> WaitResult(int ms) {
        std::unique_lock<std::mutex> g(resultLock);
        resultCond.wait_for(g, quillon::testing::scaled(std::chrono::milliseconds(ms)), [] { return !results.empty(); });
        // Unlike the other fixture's WaitResults, this takes the results away, so a second upgrade
        // in the same test starts with an empty list.
        std::vector<Result> got = results;
        results.clear();
        return got;
    }
    int Upgrade(const std::string &package) {
        fpd::CmdParam p{};
        std::snprintf(p.value.text, sizeof p.value.text, "%s", package.c_str());
        return manager.Invoke(4, &p, 1);
    }

    // Leaves the nth download packet (counted by the box) unanswered; the clock then moves past the
    // manager's wait for it as soon as that wait has begun.
    void Unanswered(int nth) {
        // The number is the box's running count and not the packet's place in the image. A resend
        // of the same packet therefore has a number of its own.
        box.Script(0xE1, nth, {Fault::Silent});
        std::lock_guard<std::mutex> g(clockLock_);
        unanswered_.push_back(nth);
    }

    // Milliseconds added to the real clock. A test raises it directly for long waits, and Tick
    // raises it for unanswered packets. It is atomic because the manager's threads read it
    // meanwhile.
    std::atomic<uint32_t> skipped{0};
    boxsim::BoxSimCore box;
    pellock::PellockManager manager;

private:
    // A wait reads the clock when it begins and then every 10 ms. Once the box holds an
    // unanswered packet, the second reading that one thread takes moves the clock on by the
    // whole wait, once per packet: a wait begun before or after the packet arrived ends at its
    // next reading, and no later wait is touched.
    uint32_t Tick() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The time is cut to 32 bits and wraps after about 49.7 days. The sum with the skipped
        // time wraps in the same way.
        const uint32_t real = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        std::lock_guard<std::mutex> g(clockLock_);
        if (!unanswered_.empty()) {
            // The count of packets received is also the number of the latest one, so it tells
            // whether the box is now holding one that it will not answer.
            const int held = box.Received(0xE1);
            const bool silent = std::find(unanswered_.begin(), unanswered_.end(), held) != unanswered_.end();
            if (silent && held > movedFor_) {
                // A thread new to the map starts with 0. For packet 1 its first reading stores 1,
                // and the second finds 1 and adds 2000. movedFor_ is then 1, so further readings
                // leave the clock alone until a later packet is held.
                int &seen = seenIn_[std::this_thread::get_id()];
                if (seen == held) {
                    skipped += kPacketWaitMs;
                    movedFor_ = held;
                } else {
                    seen = held;
                }
            }
        }
        return real + skipped.load();
    }

    // Guards the three members below, which the test and the threads that read the clock share.
    std::mutex clockLock_;
    std::vector<int> unanswered_;
    int movedFor_ = 0;
    std::map<std::thread::id, int> seenIn_;
};

TEST_F(PellockUpgradeClock, UnansweredPacketsAreSentAgainThreeTimes) {
    Ready(104);
    const std::string path = writePackage("resend.pkg", {{0, firmwareBlock(imageOf(512), kTarget)}});
    // The first packet is sent four times, with the last one answered, and the second packet once.
    // That makes the five requests counted below.
    for (int n = 1; n <= 3; ++n) Unanswered(n);
    ASSERT_EQ(Upgrade(path), 1);
    auto got = WaitResult(12000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, 1);
    EXPECT_EQ(box.Received(0xE1), 5);
    const int before = box.Received(0xE1);
    // Now all four sends of the first packet stay unanswered. The task gives up after them and
    // fails with 22.
    for (int n = 1; n <= 4; ++n) Unanswered(before + n);
    ASSERT_EQ(Upgrade(path), 1);
    got = WaitResult(12000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, 2);
    EXPECT_EQ(got[0].param, 22);
}

TEST_F(PellockUpgradeClock, BoxNotBackWithinThirtySecondsFails) {
    Ready(109);
    box.SetUpgradeOutcome(600000, {});  // down for ten minutes
    ASSERT_EQ(Upgrade(writePackage("late.pkg", {{5, firmwareBlock(imageOf(256), kTarget)}})), 1);
    // The wait for the box starts only after the image has been sent, and the state shows when it
    // has begun. Moving the clock earlier could hit a different wait.
    ASSERT_TRUE(quillon::testing::waitUntil([this] { return manager.State() == pellock::PELLOCK_STS_UPGRADING; }, 10s));
    EXPECT_EQ(manager.Progress(), 70);

    // 25 seconds stay below the limit of 30000 ms even with the real time spent in the check
    // below, so no result may come yet. The next 10 seconds bring the total past 35 and end the
    // wait.
    skipped += 25000;
    EXPECT_TRUE(WaitResult(1200).empty());
    EXPECT_EQ(manager.State(), pellock::PELLOCK_STS_UPGRADING);
    skipped += 10000;
    const auto got = WaitResult(5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, 2);
    EXPECT_EQ(got[0].command, 4);
    // The timeout gives the parameter 0, just as a version mismatch does. The log line tells the
    // two apart.
    EXPECT_EQ(got[0].param, 0);
    EXPECT_EQ(manager.Progress(), 0);
    // A failed upgrade brings the manager back to the ready state instead of leaving it in the
    // upgrading one.
    EXPECT_EQ(manager.State(), pellock::PELLOCK_STS_READY);
    std::ifstream in(fpd::WStringToString(manager.LogPath()), std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("PellockE4::Wait Pellock online timeout(30000), upgrade failed."), std::string::npos);
}
