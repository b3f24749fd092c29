#pragma once
// A detector object connected over loopback to the simulated panel, with the driver's clock
// moved forward by tests instead of waiting.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "PanelFixture.h"
#include "e4sim/E4Sim.h"

// The clock of the driver, moved forward by tests instead of waiting, or held still while a test
// does what the panel would.
inline std::atomic<uint32_t> g_tickOffset{0};
inline std::atomic<bool> g_tickHeld{false};
inline std::atomic<uint32_t> g_tickHeldAt{0};
inline uint32_t shiftedTick() {
    using namespace std::chrono;
    if (g_tickHeld) return g_tickHeldAt;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
           g_tickOffset.load();
}
// Holds the driver's clock while it lives; it goes on from where it was held.
class HeldTick {
public:
    HeldTick() {
        g_tickHeldAt = shiftedTick();
        g_tickHeld = true;
    }
    ~HeldTick() {
        using namespace std::chrono;
        const uint32_t now = static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        g_tickOffset = g_tickHeldAt - now;
        g_tickHeld = false;
    }
    HeldTick(const HeldTick &) = delete;
    HeldTick &operator=(const HeldTick &) = delete;
};

// A command parameter holding an integer.
inline fpd::CmdParam intParam(int v) {
    fpd::CmdParam p{};
    p.kind = fpd::kParamValue;
    p.value.type = fpd::kValueInt;
    p.value.intValue = v;
    return p;
}

// Bytes as the simulator's "push" control takes them.
inline std::string hexOf(const Bytes &bytes) {
    std::string hex;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        hex += b;
    }
    return hex;
}

// A loopback port on which nothing listens.
inline int closedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}


class ConnectTest : public PanelFixture {
protected:
    std::unique_ptr<e4sim::E4Sim> sim;

    void SetUp() override {
        PanelFixture::SetUp();
        fpd::SetTickSource(&shiftedTick);
        // The driver's fixed pauses (the offset flow's 3000 ms preparation among them) pass
        // quickly; its waits for the panel keep their length.
        fpd::SetPauseDivisor(20);
        e4sim::Options o;
        o.product = 146;
        sim = std::make_unique<e4sim::E4Sim>(o);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    void TearDown() override {
        PanelFixture::TearDown();
        if (sim) sim->Stop();
        fpd::SetTickSource(nullptr);
        fpd::SetPauseDivisor(1);
    }
    template <class T = E4UnderTest>
    E4UnderTest *createFor(const std::string &host, const std::string &remote, int port,
                           const std::string &system = "Cfg_ProductNo=146\n") {
        return create<T>(system + "[Connection]\nCfg_HostIP=" + host + "\nCfg_RemoteIP=" + remote +
                          "\nCfg_RemotePort=" + std::to_string(port) + "\n",
                      true);
    }
    // Invokes the connect and lets the device search run out at once.
    void connect() {
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
        ASSERT_EQ(det->Invoke(2, nullptr, 0), 1);
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 6; }));
        g_tickOffset += 7000;
    }
    // Connects as a host does: the connect's success event says the detector is Ready and takes
    // the next command.
    bool connectReady() {
        seen.clear();
        connect();
        const HostEvent end = taskEnd(2, 20000);
        if (end != HostEvent{4, 2, 0}) {
            for (auto &l : logLines()) std::printf("%s\n", l.c_str());
            ADD_FAILURE() << "connect ended with event " << end.event << ", error " << end.error;
            return false;
        }
        EXPECT_EQ(det->IntAttr(fpd::kAttrState), 1);
        EXPECT_EQ(det->FsmState(), 2);
        seen.clear();
        return true;
    }
    // Events seen so far by collect() and taskEnd().
    std::vector<HostEvent> seen;
    void collect() {
        for (auto &e : HostEvents::take()) seen.push_back(e);
    }
    // The end of the command's task among the events seen: {event, param, error}; zero when
    // none came within ms.
    HostEvent taskEnd(int cmd, int ms = 10000) {
        HostEvent found{0, 0, 0};
        WaitUntil(
            [&] {
                collect();
                for (auto &e : seen)
                    if ((e.event == 4 || e.event == 5 || e.event == 6) && e.param == cmd) found = e;
                return found.event != 0;
            },
            ms);
        return found;
    }
    // A panel of the product with the trigger mode (configuration byte 58), connected; extra
    // settings follow the product in config.ini. T: the detector class made.
    template <class T = E4UnderTest>
    void connectPanel(int product, int trigger, int expMode = 0, const std::string &extra = "") {
        sim->Stop();
        e4sim::Options o;
        o.product = product;
        sim = std::make_unique<e4sim::E4Sim>(o);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        ASSERT_EQ(sim->Control("set dr 58 " + hex(trigger)), "ok");
        ASSERT_EQ(sim->Control("set dr 134 " + hex(expMode)), "ok");
        ASSERT_TRUE(createFor<T>("127.0.0.1", "127.0.0.1", sim->CommandPort(),
                                 "Cfg_ProductNo=" + std::to_string(product) + "\n" + extra));
        ASSERT_TRUE(connectReady());
        ASSERT_TRUE(WaitUntil([&] { return det->IntAttr(fpd::kAttrConnStateImgCh) >= 3; }));
        HostEvents::take();
        HostEvents::takeImages();
    }
    static std::string hex(int v) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", v & 0xFF);
        return b;
    }
    std::vector<int> commands() {
        std::vector<int> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 0) out.push_back(f.cmd);
        return out;
    }
    std::vector<HostEvent> events(int id) {
        std::vector<HostEvent> out;
        for (auto &e : HostEvents::take())
            if (e.event == id || id == 0) out.push_back(e);
        return out;
    }
};

class PanelServiceTest : public ConnectTest {
protected:
    // The [System] lines of the work folder's configuration (further sections may follow).
    virtual std::string systemConfig() const { return "Cfg_ProductNo=146\n"; }
    void SetUp() override {
        ConnectTest::SetUp();
        ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort(), systemConfig()));
        ASSERT_TRUE(connectReady());
        events(0);
    }
    int attr(int id) {
        fpd::AttrValue v{};
        det->GetAttr(id, &v);
        return v.intValue;
    }
    // Waits for the end of the command's task: {event, param, error}.
    HostEvent taskEnd(int cmd, int ms = 10000) {
        HostEvent found{0, 0, 0};
        WaitUntil(
            [&] {
                for (auto &e : HostEvents::take())
                    if ((e.event == 4 || e.event == 5 || e.event == 6) && e.param == cmd) found = e;
                return found.event != 0;
            },
            ms);
        return found;
    }
    // Pushes a frame from the panel: code and payload bytes.
    void push(const std::string &hex) { ASSERT_EQ(sim->Control("push " + hex), "ok"); }
};

