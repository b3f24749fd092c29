/*
 * Plays the host of Tobrin.so: loads the library through fpd::HostCore, creates detectors over
 * small test drivers, and compares return codes and recorded events with exact expectations. A
 * test first writes config.ini into its own temporary work folder, because create reads the driver
 * name from there. The host callbacks copy their arguments into one mutex-guarded list, which
 * takeEvents empties, so each check sees just the events since the previous take. One core serves
 * the whole process, so handles keep counting across tests. The scan test at the end works without
 * the fixture, against a simulated panel on loopback, and gathers its records in a separate list.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fpd/HostCore.h"

namespace fs = boost::filesystem;

namespace {

// One callback's arguments, with text and data copied into owned strings so that they can be
// compared after the callback has returned and the driver's buffers may be gone.
struct Event {
    int detectorId, event, level;
    std::string text;
    int param, error, length;
    std::string data;
    char host;  // which host callback received it
};

std::mutex g_eventsLock;
std::vector<Event> g_events;

// Takes the lock because a driver may raise events from its own thread. Null text or data is
// stored as an empty string. Data is copied by length, not up to a terminator, so the four bytes
// x, NUL, y, z stay four bytes.
void record(char host, int id, int event, int level, const char *text, int param, int error, int length, void *data) {
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_events.push_back({id, event, level, text ? text : "", param, error, length,
                        data ? std::string(static_cast<const char *>(data), size_t(length)) : std::string(), host});
}
// Two callbacks that differ only in their letter: a test with two detectors can thus tell which
// function was called, independently of the id passed in.
void hostA(int id, int ev, int lv, const char *t, int p, int e, int n, void *d) { record('A', id, ev, lv, t, p, e, n, d); }
void hostB(int id, int ev, int lv, const char *t, int p, int e, int n, void *d) { record('B', id, ev, lv, t, p, e, n, d); }

// Swapping under the lock hands over the list and leaves it empty in one step, so no event is lost
// or returned twice.
std::vector<Event> takeEvents() {
    std::lock_guard<std::mutex> g(g_eventsLock);
    std::vector<Event> out;
    out.swap(g_events);
    return out;
}

const std::string kTobrinPath = std::string(QUILLON_TEST_BIN_DIR) + "/Tobrin.so";
const std::string kPeerDir = TOBRIN_TEST_PEER_DIR;

// The library is loaded at the first call and stays loaded until the process ends, shared by all
// tests here.
fpd::HostCore &core() {
    static fpd::HostCore c(kTobrinPath.c_str());
    return c;
}

// RTLD_NOLOAD gives a handle only if the library is already mapped, so the probe never loads it. A
// successful probe still adds a reference, and without the dlclose it would itself keep the driver
// loaded and spoil later unload checks.
bool driverLoaded(const std::string &name) {
    void *m = dlopen((kPeerDir + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (m) dlclose(m);
    return m != nullptr;
}

class TobrinTest : public ::testing::Test {
protected:
    fs::path work;
    void SetUp() override {
        // A fatal failure here skips the test body, so no test calls into a core that did not
        // load.
        ASSERT_TRUE(core().ok()) << dlerror();
        // Must be set before create, as this is where the core is told to look for the test
        // drivers.
        setenv("QUILLON_MODULE_PATH", kPeerDir.c_str(), 1);
        work = fs::temp_directory_path() / fs::unique_path("tobrin-%%%%-%%%%");
        fs::create_directories(work);
        // Drops events left over by an earlier test, since the list is global.
        takeEvents();
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    void writeConfig(const std::string &text) {
        // The temporary stream closes at the end of the statement, so the text is on file before
        // the next create reads it. An existing config.ini is replaced.
        std::ofstream(work / "config.ini") << text;
    }
    std::string dir() const { return work.string(); }
};

// Copying at most size - 1 characters into a zeroed struct leaves the last byte zero, so a text
// that is too long is cut but still terminated.
fpd::CmdParam intParam(int v, const char *text = "") {
    fpd::CmdParam p{};
    p.value.type = fpd::kValueInt;
    p.value.intValue = v;
    std::strncpy(p.value.text, text, sizeof p.value.text - 1);
    return p;
}

}  // namespace

// Comparing whole sets catches an extra export as well as a missing one.
TEST(TobrinLibrary, ExportsExactlyTheHostEntryPoints) {
    FILE *nm = popen(("nm -D --defined-only '" + kTobrinPath + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        char addr[64], kind[8], name[400];
        // Type T marks a global symbol in the code section, so exported data and weak symbols do
        // not count.
        if (std::sscanf(line, "%63s %7s %399s", addr, kind, name) == 3 && std::string(kind) == "T")
            functions.insert(name);
    }
    // A non-zero status means that nm itself failed, in which case the set would say nothing about
    // the library.
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(functions,
              (std::set<std::string>{"Abort", "Create", "Destroy", "GetAttr", "GetErrInfo", "Invoke", "SetAttr",
                                     "GetEnumItemsCount", "GetEnumItemList", "ScanOnce", "RegisterScanNotify",
                                     "SyncBoxCreate", "SyncBoxDestroy", "SyncBoxBind", "SyncBoxGetBind",
                                     "SyncBoxGetTubeReadyTime", "SyncBoxSetTubeReadyTime", "SyncBoxGetState"}));
}

TEST_F(TobrinTest, CreateForwardsCallsAndDestroyUnloadsTheDriver) {
    writeConfig("[System]\nCfg_DetectorImp=TestDriver\n");
    int handle = 0;
    ASSERT_EQ(core().create(dir().c_str(), &hostA, &handle), 0);
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(driverLoaded("TestDriver"));
    // The driver's first event: the work folder and the default authority (OEM).
    auto ev = takeEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].detectorId, handle);
    EXPECT_EQ(ev[0].event, 1);
    EXPECT_EQ(ev[0].text, dir());
    EXPECT_EQ(ev[0].param, 0x7FFF);

    // Attribute 5002 answers 7 until it has been set, then gives back the stored text; both differ
    // from 4, the code for an unknown handle.
    fpd::AttrValue v{};
    EXPECT_EQ(core().getAttr(handle, 5002, &v), 7);
    v.type = fpd::kValueText;
    std::strcpy(v.text, "value");
    EXPECT_EQ(core().setAttr(handle, 5002, &v), 0);
    fpd::AttrValue back{};
    EXPECT_EQ(core().getAttr(handle, 5002, &back), 0);
    EXPECT_STREQ(back.text, "value");
    EXPECT_EQ(core().abort(handle), 5);
    EXPECT_EQ(core().invoke(handle, 1, nullptr, 0), 7);

    core().destroy(handle);
    ev = takeEvents();
    ASSERT_EQ(ev.size(), 1u);  // the object's last event still reaches the host
    EXPECT_EQ(ev[0].event, 2);
    EXPECT_EQ(ev[0].detectorId, handle);
    EXPECT_FALSE(driverLoaded("TestDriver"));
    // The handle is dead after destroy: the attribute that was readable a moment ago now gives 4.
    EXPECT_EQ(core().getAttr(handle, 5002, &back), 4);
    core().destroy(handle);  // a second destroy does nothing
}

TEST_F(TobrinTest, CreateFailuresGiveTheirCodes) {
    const struct {
        const char *config;  // null: no config.ini
        int code;
    } cases[] = {
        {nullptr, 13},
        {"[System]\nOther=1\n", 9},
        {"[System]\nCfg_DetectorImp=\n", 9},
        {"[System]\nCfg_DetectorImp=MissingDriver\n", 9},
        {"[System]\nCfg_DetectorImp=NoExportDriver\n", 9},
        {"[System]\nCfg_DetectorImp=NullObjectDriver\n", 10},
        // The driver is named by its module name, or by a path in the core's own folder.
        {"[System]\nCfg_DetectorImp=../modules/TestDriver\n", 9},
        {"[System]\nCfg_DetectorImp=modules/TestDriver\n", 9},
        {"[System]\nCfg_DetectorImp=" TOBRIN_TEST_PEER_DIR "/TestDriver\n", 9},
        {"[System]\nCfg_DetectorImp=C:\\SDK\\TestDriver.dll\n", 9},
        {"[System]\nCfg_DetectorImp=.TestDriver\n", 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(no config.ini)");
        // All cases share one folder, so the previous file has to go first or the null case would
        // still find a config.ini.
        fs::remove(work / "config.ini");
        if (c.config) writeConfig(c.config);
        // A marker that create would not hand out: finding it unchanged proves that a failed
        // create leaves the caller's variable alone.
        int handle = -77;
        EXPECT_EQ(core().create(dir().c_str(), &hostA, &handle), c.code);
        EXPECT_EQ(handle, -77);
    }
    // These two drivers exist but cannot be used, so the core has to unload them again when create
    // fails.
    EXPECT_FALSE(driverLoaded("NullObjectDriver"));
    EXPECT_FALSE(driverLoaded("NoExportDriver"));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(TobrinTest, UnknownHandlesGiveFour) {
    fpd::AttrValue v{};
    // Zero, a negative number and a large number that was not handed out. Destroy returns nothing,
    // so for it the test shows only that the call comes back.
    for (int handle : {0, -1, 123456}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(core().getAttr(handle, 1, &v), 4);
        EXPECT_EQ(core().setAttr(handle, 1, &v), 4);
        EXPECT_EQ(core().invoke(handle, 1, nullptr, 0), 4);
        EXPECT_EQ(core().abort(handle), 4);
        core().destroy(handle);
    }
}

TEST_F(TobrinTest, AuthorityComesFromTheConfigFile) {
    writeConfig("[System]\nCfg_DetectorImp=TestDriver\n[Tobrin]\nAuthority=0x3\n");
    int handle = 0;
    ASSERT_EQ(core().create(dir().c_str(), &hostA, &handle), 0);
    auto ev = takeEvents();
    ASSERT_FALSE(ev.empty());
    // The text 0x3 must be read as hexadecimal and arrives as param 3 of the driver's first event.
    EXPECT_EQ(ev[0].param, 3);
    core().destroy(handle);
}

// Every event reaches the host's callback of its own detector with the eight arguments the
// driver raised, from the calling thread and from a thread of the driver.
TEST_F(TobrinTest, EventsReachEachHostCallbackWithTheirEightArguments) {
    writeConfig("[System]\nCfg_DetectorImp=TestDriver\n");
    int a = 0, b = 0;
    ASSERT_EQ(core().create(dir().c_str(), &hostA, &a), 0);
    ASSERT_EQ(core().create(dir().c_str(), &hostB, &b), 0);
    EXPECT_NE(a, b);
    // Discards the events raised by the two creates, so that the count below covers the invokes
    // alone.
    takeEvents();
    char bytes[] = {'x', '\0', 'y', 'z'};
    for (int cmd : {100, 101}) {
        for (int handle : {a, b}) {
            // The test driver turns these parameters into an event: number 1012 with its text,
            // level 2, param -9, error 31. The fifth element starts zeroed and becomes the data
            // block.
            fpd::CmdParam p[5] = {intParam(1012, "image ready"), intParam(2), intParam(-9), intParam(31)};
            p[4].kind = fpd::kParamDataBlock;
            p[4].dataLength = sizeof bytes;
            p[4].data = bytes;
            ASSERT_EQ(core().invoke(handle, cmd, p, 5), 0);
        }
    }
    // There is no wait before this, so both commands must have delivered their event by the time
    // invoke returns.
    auto ev = takeEvents();
    ASSERT_EQ(ev.size(), 4u);
    for (size_t i = 0; i < ev.size(); ++i) {
        SCOPED_TRACE(i);
        // Invokes ran as 100 on a, 100 on b, 101 on a, 101 on b, so indexes 0 and 2 belong to a, 1
        // and 3 to b.
        const bool first = i % 2 == 0;
        EXPECT_EQ(ev[i].host, first ? 'A' : 'B');
        EXPECT_EQ(ev[i].detectorId, first ? a : b);
        EXPECT_EQ(ev[i].event, 1012);
        EXPECT_EQ(ev[i].level, 2);
        EXPECT_EQ(ev[i].text, "image ready");
        EXPECT_EQ(ev[i].param, -9);
        EXPECT_EQ(ev[i].error, 31);
        EXPECT_EQ(ev[i].length, 4);
        EXPECT_EQ(ev[i].data, std::string(bytes, 4));
    }
    core().destroy(a);
    core().destroy(b);
}

TEST_F(TobrinTest, HandlesStayUniqueAfterDestroyAndRecreate) {
    writeConfig("[System]\nCfg_DetectorImp=TestDriver\n");
    int h1 = 0, h2 = 0, h3 = 0;
    ASSERT_EQ(core().create(dir().c_str(), &hostA, &h1), 0);
    ASSERT_EQ(core().create(dir().c_str(), &hostA, &h2), 0);
    core().destroy(h1);
    EXPECT_TRUE(driverLoaded("TestDriver"));  // h2 still uses it
    ASSERT_EQ(core().create(dir().c_str(), &hostA, &h3), 0);
    EXPECT_GT(h3, 0);
    EXPECT_NE(h3, h1);
    EXPECT_NE(h3, h2);
    fpd::AttrValue v{};
    // The old handle stays unknown even after a new detector was made, so a stale handle cannot
    // reach h3.
    EXPECT_EQ(core().getAttr(h1, 1, &v), 4);
    EXPECT_EQ(core().setAttr(h2, 1, &v), 0);
    EXPECT_EQ(core().setAttr(h3, 1, &v), 0);
    core().destroy(h2);
    core().destroy(h3);
    EXPECT_FALSE(driverLoaded("TestDriver"));
}

TEST(TobrinErrors, TextsComeFromTheErrorTableWithoutQuotes) {
    ASSERT_TRUE(core().ok());
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "OK"},
        {1, "Task pending"},
        {3, "Create detector or create workdir failed because already existed"},
        {987654, "Error 987654"},
        {-5, "Error -5"},
    };
    for (const auto &c : cases) {
        fpd::ErrInfo info{};
        // Filling the text with q first shows that getErrInfo writes its own terminator; otherwise
        // the comparison would run on into the filler.
        std::memset(info.text, 'q', sizeof info.text);
        EXPECT_EQ(core().getErrInfo(c.code, &info), 0);
        EXPECT_EQ(info.code, c.code);
        EXPECT_STREQ(info.text, c.text);
    }
    EXPECT_EQ(core().getErrInfo(0, nullptr), 20);
}

// The whole road: the core loads a driver whose exports are the generic ones over a
// detector class, and the authority of config.ini reaches the detector object.
TEST_F(TobrinTest, DriverOverTheDetectorBase) {
    writeConfig("[System]\nCfg_DetectorImp=CoreTestDriver\nCfg_ConnImp=TestConnection\nCfg_CaliImp=TestCalibration\n"
                "Cfg_LogLevel=0\n[Tobrin]\nAuthority=0x4003\n");
    int handle = 0;
    ASSERT_EQ(core().create(dir().c_str(), &hostA, &handle), 0);
    fpd::AttrValue v{};
    ASSERT_EQ(core().getAttr(handle, 5011, &v), 0);
    // The same authority as in config.ini, 0x4003, read back through the detector object rather
    // than from an event.
    EXPECT_EQ(v.intValue, 0x4003);
    EXPECT_EQ(core().invoke(handle, 4242, nullptr, 0), 7);
    EXPECT_EQ(core().setAttr(handle, 5002, &v), 8);  // read-only
    core().destroy(handle);  // (the loader keeps a library with unique symbols mapped)
    EXPECT_EQ(core().getAttr(handle, 5011, &v), 4);
    std::ifstream log(work / "Detector.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Initialize detector object completed, ID = " + std::to_string(handle)), std::string::npos);
    EXPECT_NE(text.find("Invoke failed, Command can not be found, Cmd = 4242"), std::string::npos);
}

// ---- The host's scan over a simulated panel on the loopback network --------------------------
#include <chrono>
#include <thread>

#include "e4sim/E4Sim.h"
#include "fpd/HostScanSync.h"

namespace {

std::mutex g_scanLock;
std::vector<fpd::ScanRecord> g_scans;

// Copies the record, since the pointer is relied on only during the callback; the lock is there
// because the test thread polls the list meanwhile.
void onScan(const fpd::ScanRecord *record) {
    std::lock_guard<std::mutex> g(g_scanLock);
    g_scans.push_back(*record);
}

size_t scanCount() {
    std::lock_guard<std::mutex> g(g_scanLock);
    return g_scans.size();
}

}  // namespace

TEST(TobrinScan, ScanOnceReportsEachAnsweringPanelToTheCallback) {
    ASSERT_TRUE(core().ok()) << dlerror();
    auto registerNotify = reinterpret_cast<TobrinRegisterScanNotifyFn>(dlsym(core().module, "RegisterScanNotify"));
    auto scanOnce = reinterpret_cast<TobrinScanOnceFn>(dlsym(core().module, "ScanOnce"));
    ASSERT_TRUE(registerNotify && scanOnce);
    e4sim::Options o;
    o.serial = "PF0000777";
    e4sim::E4Sim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    setenv("QUILLON_NET_SCOPE", "loopback", 1);
    setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(sim.UdpPort())).c_str(), 1);

    ASSERT_EQ(registerNotify(&onScan), 0);
    ASSERT_EQ(scanOnce(0), 0);
    // Reports may arrive after ScanOnce has returned, hence polling every 20 ms for up to 10
    // seconds instead of one fixed wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (scanCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(scanCount(), 1u);
    {
        // The braces end this lock before scanCount is called again; that function takes the same
        // non-recursive mutex and would block forever.
        std::lock_guard<std::mutex> g(g_scanLock);
        EXPECT_EQ(g_scans[0].kind, 0u);
        EXPECT_STREQ(g_scans[0].name, "PF0000777");
        EXPECT_STREQ(g_scans[0].address, "127.0.0.1");
    }
    // Once that scan is over, a scan without a callback reports nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    ASSERT_EQ(registerNotify(nullptr), 0);
    ASSERT_EQ(scanOnce(0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(scanCount(), 1u);
}
