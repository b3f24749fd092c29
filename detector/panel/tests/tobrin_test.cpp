// The driver as hosts reach it: the SDK core loads it by name from a work folder.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "PanelFixture.h"
#include "e4sim/E4Sim.h"
#include "fpd/FpdFile.h"
#include "fpd/HostCore.h"
#include "fpd/Text.h"

extern char **environ;

using namespace fpd;

namespace {

const std::string kCorePath = std::string(QUILLON_TEST_BIN_DIR) + "/Tobrin.so";

fpd::HostCore &core() {
    static fpd::HostCore c(kCorePath.c_str());
    return c;
}

// How long the host takes over each image it is given (a host busy storing it).
std::atomic<int> hostImageMs{0};
// The detector a host asks for its state as it is given each image, and the one it stops as it
// is given the next image (what it answered: stopAnswer).
std::atomic<int> askOnImage{0}, stopOnImage{0}, stopAnswer{-1};

// A host that takes no image while its gate is closed: it holds the one it is given until the
// test opens the gate.
class HostGate {
public:
    void close() {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard<std::mutex> g(lock_);
            closed_ = false;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            opened_.wait(g, [this] { return !closed_ || job_; });
            if (!job_) return;
            // What the host does while it holds the image (a person answering a box it shows).
            std::function<void()> job;
            job.swap(job_);
            g.unlock();
            job();
            g.lock();
        }
    }
    // Has the host do job from the callback it holds.
    void whileHeld(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> g(lock_);
            job_ = std::move(job);
        }
        opened_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool closed_ = false;
    std::function<void()> job_;
} hostGate, taskGate;

// The command whose success the host holds in its callback, at taskGate, once (taskHeld then).
std::atomic<int> holdTaskEnd{0};
std::atomic<bool> taskHeld{false};

// Events and images, as the driver's tests record them.
void recordAll(int id, int event, int level, const char *text, int param, int error, int length, void *data) {
    HostEvents::callback(id, event, level, text, param, error, length, data);
    if (event == 4 && param != 0 && holdTaskEnd.compare_exchange_strong(param, 0)) {
        taskHeld = true;
        taskGate.pass();
    }
    if (event != 1001) return;
    if (const int handle = askOnImage) {
        AttrValue v{};
        core().getAttr(handle, kAttrFsmState, &v);
        core().getAttr(handle, kAttrState, &v);
    }
    if (const int handle = stopOnImage.exchange(0)) stopAnswer = core().invoke(handle, 1005, nullptr, 0);
    hostGate.pass();
    if (hostImageMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hostImageMs));
}

// The firmware install's parameters (2008): the kind 240 and the package's path.
struct InstallParams {
    CmdParam p[2] = {};
    explicit InstallParams(const std::string &package) {
        p[0].kind = kParamValue;
        p[0].value.type = kValueInt;
        p[0].value.intValue = 240;
        p[1].kind = kParamValue;
        p[1].value.type = kValueText;
        std::snprintf(p[1].value.text, sizeof p[1].value.text, "%s", package.c_str());
    }
};

}  // namespace

class TobrinDriverTest : public PanelFixture {
protected:
    void eachAcquisitionEndsWithItsOwnImage(bool previews = false, bool postOffset = false);
    std::unique_ptr<e4sim::E4Sim> sim;
    int handle = 0;
    std::vector<HostEvent> events;

    void SetUp() override {
        PanelFixture::SetUp();
        ASSERT_TRUE(core().ok()) << dlerror();
        HostEvents::take();
        HostEvents::takeImages();
    }
    void TearDown() override {
        // A test that failed half-way leaves no host behaviour to the next one's detector.
        hostImageMs = 0;
        hostGate.open();
        holdTaskEnd = 0;
        taskGate.open();
        askOnImage = 0;
        stopOnImage = 0;
        if (handle) core().destroy(handle);
        unsetenv("QUILLON_NET_BROADCAST");
        if (sim) sim->Stop();
        PanelFixture::TearDown();
    }
    // The core finds the driver, the connection and the pass-through calibration beside the
    // tests, scans the simulated panel's UDP port and connects to its command port.
    void startPanel(const std::string &driver = "PanelDriver", int product = 146, int workProduct = 146,
                    const std::string &calibration = "PassCalibration") {
        e4sim::Options o;
        o.product = product;
        sim = std::make_unique<e4sim::E4Sim>(o);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(sim->UdpPort())).c_str(), 1);
        std::ofstream(work / "config.ini") << "[System]\nCfg_DetectorImp=" << driver
                                           << "\nCfg_ConnImp=FpdConnection\n"
                                              "Cfg_CaliImp="
                                           << calibration << "\nCfg_ProductNo="
                                           << workProduct << "\nCfg_LogLevel=0\n"
                                              "[Connection]\nCfg_HostIP=127.0.0.1\nCfg_RemoteIP=127.0.0.1\nCfg_RemotePort="
                                           << sim->CommandPort() << "\n";
    }
    // The simulated panel sends a frame of the test's on its command channel.
    std::string push(const Bytes &frame) {
        std::string hex;
        for (uint8_t b : frame) {
            char x[3];
            std::snprintf(x, sizeof x, "%02X", b);
            hex += x;
        }
        return sim->Control("push " + hex);
    }
    int attr(int id) {
        AttrValue v{};
        EXPECT_EQ(core().getAttr(handle, id, &v), 0) << id;
        return v.intValue;
    }
    bool waitFor(HostEvent e, int ms = 20000) {
        return WaitUntil(
            [&] {
                for (auto &x : HostEvents::take()) events.push_back(x);
                return std::find(events.begin(), events.end(), e) != events.end();
            },
            ms);
    }
    void connect() {
        ASSERT_EQ(core().create(work.string().c_str(), &recordAll, &handle), 0);
        ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
        ASSERT_TRUE(waitFor({4, 2, 0}));
    }
    // Automatic exposures found faster than a link of the throttle given carries their images:
    // returns once three of them wait for the acquisition before them.
    void exposuresWaitBehindASlowLink(const char *throttle, int exposures) {
        ASSERT_EQ(sim->Control(std::string("throttle ") + throttle), "ok");
        for (int i = 0; i < exposures; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
        const std::string waits = "CDetectorE4::Exposure waits for the acquisition before it: ";
        ASSERT_TRUE(WaitUntil([&] {
            for (const std::string &l : logLines())
                if (l.rfind(waits, 0) == 0 && std::atoi(l.c_str() + waits.size()) >= 3) return true;
            return false;
        }, 20000));
    }
    // The acquisitions' events and images as the host takes them, in order.
    struct Acquisitions {
        std::vector<HostEvent> order;
        std::vector<uint32_t> frames;  // each image's acquisition number
        int begun = 0, ended = 0;
        // Takes what came since the last call; each event is also handed to also.
        void take(const std::function<void(const HostEvent &)> &also = {}) {
            for (const HostEvent &e : HostEvents::take()) {
                order.push_back(e);
                if (e.param == 1004) {
                    begun += e.event == 7;
                    ended += e.event >= 4 && e.event <= 6;
                }
                if (also) also(e);
            }
            for (const HostImage &i : HostEvents::takeImages())
                if (i.event == 1001) frames.push_back(uint32_t(i.ints.at(32769)));
        }
        // Every acquisition that succeeded got its own image and no other.
        void expectEachItsOwnImage() const {
            int acquisition = 0;
            size_t image = 0;
            std::vector<uint32_t> within;
            for (const HostEvent &e : order) {
                if (e.event == 1001) {
                    ASSERT_LT(image, frames.size());
                    within.push_back(frames[image++]);
                } else if (e.param == 1004 && e.event == 7) {
                    ++acquisition;
                    within.clear();
                } else if (e.param == 1004 && e.event == 4) {
                    SCOPED_TRACE(acquisition);
                    EXPECT_EQ(within, std::vector<uint32_t>{uint32_t(acquisition)});
                }
            }
        }
    };
};

// The driver is named by its module name, or by a path in the core's own folder.
TEST_F(TobrinDriverTest, CoreCreatesTheDetectorFromItsWorkFolder) {
    for (const std::string &driver : {std::string("PanelDriver"), std::string(QUILLON_TEST_BIN_DIR) + "/PanelDriver",
                                      std::string(QUILLON_TEST_BIN_DIR) + "/../bin/PanelDriver.dll"}) {
        SCOPED_TRACE(driver);
        startPanel(driver);
        ASSERT_EQ(core().create(work.string().c_str(), &recordAll, &handle), 0);
        AttrValue v{};
        ASSERT_TRUE(WaitUntil([&] { return core().getAttr(handle, kAttrFsmState, &v) == 0 && v.intValue == 7; }));
        for (auto [id, want] : {std::pair<int, int>{kAttrRemotePort, static_cast<int>(sim->CommandPort())},
                                {kAttrState, 0}, {kAttrConnState, 0}, {kAttrWidth, 1300}, {kAttrHeight, 1800}})
            EXPECT_EQ(attr(id), want) << id;
        core().destroy(handle);
        handle = 0;
        sim->Stop();
    }
}

TEST_F(TobrinDriverTest, ConnectsToTheSimulatedPanelFoundByTheScan) {
    startPanel();
    const auto start = std::chrono::steady_clock::now();
    connect();
    // Well inside the 5000 ms the Tarn library waits (about 100 ms on an idle machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(5000)));
    EXPECT_NE(std::find_if(events.begin(), events.end(), [](const HostEvent &e) { return e.event == 8; }), events.end());
    for (auto [id, want] : {std::pair<int, int>{kAttrState, 1}, {kAttrConnState, 4}, {kAttrFsmState, 2},
                            {kAttrWidth, static_cast<int>(sim->Geom().width)},
                            {kAttrHeight, static_cast<int>(sim->Geom().height)}})
        EXPECT_EQ(attr(id), want) << id;
    std::vector<int> udp, tcp;
    for (auto &f : sim->ReceivedFrames()) (f.channel == 2 ? udp : tcp).push_back(f.cmd);
    EXPECT_EQ(udp, std::vector<int>{0x7E});
    EXPECT_EQ(tcp, (std::vector<int>{0x00, 0x04, 0xC9, 0x65, 0x75, 0xE6, 0xE6}));
    EXPECT_EQ(logCount("CDetectorE4::SDK Version : 4.5.0.7867 "), 1);
}

// A work folder naming a product the driver has no geometry for fails the connect at once with
// its error, whichever panel answers; nothing is sent to the panel and the next connect is
// refused the same way.
TEST_F(TobrinDriverTest, ConnectForAProductWithoutGeometryFailsAtOnce) {
    for (const int panelProduct : {9999, 146}) {
        SCOPED_TRACE(panelProduct);
        const std::string refused = "CDetectorE4::InitProductInfo failed, error product number";
        const int before = logCount(refused);
        startPanel("PanelDriver", panelProduct, 9999);
        ASSERT_EQ(core().create(work.string().c_str(), &recordAll, &handle), 0);
        for (int round = 0; round < 2; ++round) {
            events.clear();
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
            ASSERT_TRUE(waitFor({5, 2, 27}));
            // Far inside the 5000 ms a host waits, and with no search of 6000 ms before it.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(1500)));
            EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const HostEvent &e) { return e.event == 8; }), 0);
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 7; }));
            EXPECT_EQ(attr(kAttrState), 0);
        }
        EXPECT_EQ(logCount(refused) - before, 2);
        EXPECT_TRUE(sim->ReceivedFrames().empty());
        core().destroy(handle);
        handle = 0;
        sim->Stop();
    }
}

// A host sends its next command from the event that ends the last one, as hosts do: each is
// taken, and the detector reads Ready when the success is raised.
TEST_F(TobrinDriverTest, NextCommandFromTheTaskEventIsTaken) {
    startPanel();
    static const std::vector<int> commands = {2, 2011, 2010, 2017, 2021, 2011, 3};
    static std::vector<int> answers;
    static std::vector<int> statesAtSuccess;
    static int chained;
    static std::mutex seen;  // the host's records, read by the test once the last success came
    answers.clear();
    statesAtSuccess.clear();
    chained = 0;
    auto host = [](int id, int event, int level, const char *text, int param, int error, int length, void *data) {
        if (event == 4 && chained < static_cast<int>(commands.size()) && param == commands[chained]) {
            AttrValue v{};
            core().getAttr(id, kAttrState, &v);
            {
                std::lock_guard<std::mutex> g(seen);
                statesAtSuccess.push_back(v.intValue);
            }
            if (++chained < static_cast<int>(commands.size())) {
                const int answer = core().invoke(id, commands[chained], nullptr, 0);
                std::lock_guard<std::mutex> g(seen);
                answers.push_back(answer);
            }
        }
        recordAll(id, event, level, text, param, error, length, data);
    };
    ASSERT_EQ(core().create(work.string().c_str(), host, &handle), 0);
    ASSERT_EQ(core().invoke(handle, commands[0], nullptr, 0), 1);
    ASSERT_TRUE(waitFor({4, 3, 0}));
    std::lock_guard<std::mutex> g(seen);
    EXPECT_EQ(answers, std::vector<int>(commands.size() - 1, 1));
    // Ready at every success but the disconnect's.
    ASSERT_EQ(statesAtSuccess.size(), commands.size());
    EXPECT_EQ(std::vector<int>(statesAtSuccess.begin(), statesAtSuccess.end() - 1),
              std::vector<int>(commands.size() - 1, 1));
    // In the log, the state change to Ready comes before each success but the last.
    const std::vector<std::string> log = logLines();
    std::string state;
    int checked = 0;
    for (const std::string &l : log) {
        if (l.rfind("State changed from ", 0) == 0) state = l.substr(l.rfind(' ') + 1);
        if (l.rfind("CDetectorE4::FireTaskSucceed: ", 0) == 0 && l != "CDetectorE4::FireTaskSucceed: Cmd_Disconnect") {
            EXPECT_EQ(state, "State_Ready") << l;
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<int>(commands.size()) - 1);
}

// A host that disconnects from its acquisition's success, while the calibration library is
// still at the frames: their preview and image come before the disconnect's success, once.
TEST_F(TobrinDriverTest, DisconnectSucceedsAfterTheImagesOfItsConnection) {
    startPanel();
    std::ofstream(work / "PassCalibration.ini") << "[correction]\ndelay=300\n";
    static std::mutex lock;
    static std::vector<int> order;
    order.clear();
    auto host = [](int id, int event, int level, const char *text, int param, int error, int length, void *data) {
        recordAll(id, event, level, text, param, error, length, data);
        {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(event == 4 ? -param : event);  // a success as minus its command
        }
        if (event == 4 && param == 2) core().invoke(id, 1004, nullptr, 0);
        if (event == 4 && param == 1004) core().invoke(id, 3, nullptr, 0);
    };
    ASSERT_EQ(core().create(work.string().c_str(), host, &handle), 0);
    ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
    ASSERT_TRUE(waitFor({4, 3, 0}));
    core().destroy(handle);
    handle = 0;
    std::lock_guard<std::mutex> g(lock);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), -3);
    EXPECT_EQ(std::count(order.begin(), order.end(), 1001), 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), 1002), 1);
}

// A disconnect while its connection's images are still in the driver (in the calibration library,
// held for their acquisitions, more than the host's list has room for), the host holding the one it
// was given: the whole drain keeps one bound, what was not with the host by then is dropped, and
// the disconnect's success comes after the image the host held.
TEST_F(TobrinDriverTest, DisconnectDrainsItsImagesWithinOneBound) {
    constexpr int kDrainMs = 2000;
    const std::string held = "CDetectorE4::Image of frameNo:", heldEnd = " waits for its acquisition",
                      toCorrection = "CDetectorE4::Frame ", done = "CDetectorE4::DisConnect.";
    const struct {
        const char *name;
        int correctionMs;    // each frame's time in the calibration library
        uint32_t exposures;  // an image and a preview each
        bool hostHolds;      // the host holds the first image it is given
        size_t heldLeast;    // images held for their acquisitions when the disconnect is sent
        size_t delivered;    // images the host is given in all (previews are not held)
    } cases[] = {
        {"being corrected", 3000, 1, false, 0, 1},
        {"held, into the output list", 0, 4, true, 6, 2},
        {"held, beyond the output list's room", 0, 7, true, 12, 2},
        {"all three", 250, 8, true, 12, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (handle) core().destroy(handle);
        handle = 0;
        hostGate.open();
        if (sim) sim->Stop();
        startPanel();
        std::ofstream(work / "PassCalibration.ini") << "[correction]\ndelay=" << c.correctionMs << "\n";
        ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
        ASSERT_EQ(sim->Control("preview 1"), "ok");
        events.clear();
        connect();
        const size_t logFrom = logLines().size();
        auto logged = [&](const std::string &head, const std::string &tail) {
            const std::vector<std::string> lines = logLines();
            return size_t(std::count_if(lines.begin() + std::ptrdiff_t(logFrom), lines.end(), [&](const std::string &l) {
                return l.rfind(head, 0) == 0 && l.find(tail) != std::string::npos;
            }));
        };
        HostEvents::take();
        HostEvents::takeImages();
        size_t given = 0;
        auto take = [&] {
            given += HostEvents::takeImages().size();
            return given;
        };
        if (c.hostHolds) hostGate.close();
        for (uint32_t i = 0; i < c.exposures; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(WaitUntil([&] { return logged(toCorrection, " to correction") > 0; }, 20000));
        if (c.hostHolds) {
            ASSERT_TRUE(WaitUntil([&] { return take() > 0; }, 20000));
        }
        ASSERT_TRUE(WaitUntil([&] { return logged(held, heldEnd) >= c.heldLeast; }, 20000));
        // A host holding its image's callback disconnects from it: every callback goes through
        // one lock, so none other could begin the disconnect of a running task.
        const auto sent = std::chrono::steady_clock::now();
        if (c.hostHolds) {
            static std::atomic<int> answer;
            answer = 0;
            const int h = handle;
            hostGate.whileHeld([h] { answer = core().invoke(h, 3, nullptr, 0); });
            ASSERT_TRUE(WaitUntil([&] { return answer != 0; }));
            ASSERT_EQ(answer, 1);
        } else {
            ASSERT_EQ(core().invoke(handle, 3, nullptr, 0), 1);
        }
        ASSERT_TRUE(WaitUntil([&] { return logged(done, "") > 0; }, 20000));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        EXPECT_LT(took.count(), kDrainMs + Scaled(800));
        hostGate.open();
        ASSERT_TRUE(waitFor({4, 3, 0}));
        for (auto &x : HostEvents::take()) events.push_back(x);
        core().destroy(handle);
        handle = 0;
        EXPECT_EQ(take(), c.delivered);
        // Nothing of the connection comes after its disconnect's success.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), (HostEvent{4, 3, 0}));
    }
}

TEST_F(TobrinDriverTest, AcquiresOneExactImageThroughTheCore) {
    startPanel();
    connect();
    ASSERT_EQ(core().invoke(handle, 1006, nullptr, 0), 1);
    EXPECT_TRUE(waitFor({4, 1006, 0}));
    std::vector<HostImage> images;
    auto full = [&] {
        for (auto &i : HostEvents::takeImages()) images.push_back(std::move(i));
        return std::count_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1001; });
    };
    ASSERT_TRUE(WaitUntil([&] { return full() >= 1; }));
    core().destroy(handle);
    handle = 0;
    ASSERT_EQ(full(), 1);
    const HostImage &image = *std::find_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1001; });
    const uint32_t frame = static_cast<uint32_t>(image.ints.at(32769));
    ASSERT_EQ(image.pixels.size(), size_t(sim->Geom().width) * sim->Geom().height);
    size_t wrong = 0;
    for (uint32_t i = 0; i < image.pixels.size(); ++i) wrong += image.pixels[i] != e4sim::Pixel(1, frame, i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(image.texts.at(271), "XRay");
    EXPECT_EQ(image.ints.at(32791), 146);
}

// Exposures the panel finds itself, coming faster than a slow data link carries their images:
// each waits for the acquisition before it, and each acquisition still ends with its own image and
// a success soon after the link carried it; none waits for a finish that came while the others
// waited. Also with the software post-offset, where each exposure's dark frame is asked for.
TEST_F(TobrinDriverTest, ExposuresFasterThanTheLinkEachEndWithTheirOwnImage) {
    constexpr int kExposures = 16;
    const struct {
        const char *name, *calibration;
        int option;
        const char *throttle;  // about 0.6 s of the link for each exposure's frames
        const char *field;     // the panel's field: a light frame followed by its dark frame
    } cases[] = {{"no correction", "PassCalibration", 0, "throttle 8000000", "dose off"},
                 {"software post-offset", "Morvane", 0x20000, "throttle 16000000", "dose 8000"}};
    for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (handle) core().destroy(handle);
    handle = 0;
    if (sim) sim->Stop();
    startPanel("PanelDriver", 146, 146, c.calibration);
    std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    ASSERT_EQ(sim->Control(c.field), "ok");
    events.clear();
    connect();
    if (c.option) {
        CmdParam option = intParam(c.option);
        events.clear();
        ASSERT_EQ(core().invoke(handle, 6, &option, 1), 1);
        ASSERT_TRUE(waitFor({4, 6, 0}));
    }
    HostEvents::take();
    HostEvents::takeImages();
    ASSERT_EQ(sim->Control(c.throttle), "ok");
    for (int i = 0; i < kExposures; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
    std::vector<uint32_t> frames;
    int begun = 0, succeeded = 0, failed = 0;
    auto ended = [&] {
        for (const HostEvent &e : HostEvents::take())
            if (e.param == 1004) {
                begun += e.event == 7;
                succeeded += e.event == 4;
                failed += e.event == 5 || e.event == 6;
            }
        for (const HostImage &i : HostEvents::takeImages())
            if (i.event == 1001) frames.push_back(uint32_t(i.ints.at(32769)));
        return succeeded + failed >= kExposures && int(frames.size()) >= kExposures;
    };
    EXPECT_TRUE(WaitUntil(ended, 25000)) << succeeded << " succeeded, " << failed << " failed, " << frames.size()
                                         << " images";
    EXPECT_EQ(begun, kExposures);
    EXPECT_EQ(succeeded, kExposures);
    EXPECT_EQ(failed, 0);
    std::vector<uint32_t> wanted(kExposures);
    for (int i = 0; i < kExposures; ++i) wanted[size_t(i)] = uint32_t(i + 1);
    EXPECT_EQ(frames, wanted);
    // They did outpace the link: more exposures waited at once than the driver's queue of the
    // panel's answers holds (ten).
    const std::string waits = "CDetectorE4::Exposure waits for the acquisition before it: ";
    int most = 0;
    for (const std::string &l : logLines())
        if (l.rfind(waits, 0) == 0) most = std::max(most, std::atoi(l.c_str() + waits.size()));
    EXPECT_GE(most, 11);
    }
}

// Exposures the panel finds itself, the first image's end coming after its acquisition's image
// wait while the others wait: that acquisition ends with its time-out, and the one after it is not
// given the late image. Each acquisition, in the order they began, ends with its own exposure's
// image (the k-th with frame k) delivered within it, or with a failure; within it come no other
// images than its own and late ones of acquisitions that failed.
// A host slow to take each image holds the driver's image output while the next exposure's image
// is corrected: that image still waits for its own acquisition.
TEST_F(TobrinDriverTest, AnAcquisitionAfterOneThatTimedOutIsNotGivenItsLateImage) { eachAcquisitionEndsWithItsOwnImage(); }
// Also with the panel's previews on (an exposure's preview comes within its own acquisition too),
// with the software post-offset (each image waits for its dark frame), and with a host that asks
// the detector's state as it is given each image.
TEST_F(TobrinDriverTest, AHostSlowToTakeEachImageGetsItWithinItsOwnAcquisition) {
    for (const std::string way : {"no previews", "previews", "post-offset", "host asks"}) {
        SCOPED_TRACE(way);
        events.clear();
        hostImageMs = 300;
        askOnImage = way == "host asks" ? -1 : 0;
        eachAcquisitionEndsWithItsOwnImage(way == "previews" || way == "post-offset", way == "post-offset");
        askOnImage = 0;
        if (HasFatalFailure()) return;
        hostImageMs = 0;
        core().destroy(handle);
        handle = 0;
        sim->Stop();
        sim.reset();
    }
}

void TobrinDriverTest::eachAcquisitionEndsWithItsOwnImage(bool previews, bool postOffset) {
    constexpr int kExposures = 6;
    startPanel("PanelDriver", 146, 146, postOffset ? "Morvane" : "PassCalibration");
    if (postOffset) {
        std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
        ASSERT_EQ(sim->Control("dose 8000"), "ok");  // each light frame followed by its dark frame
    }
    std::ofstream(work / "config.ini", std::ios::app) << "[SDK]\nCfg_TotalAcqTimeout=" << Scaled(1000) << "\n";
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control(previews ? "preview 1" : "preview 0"), "ok");
    connect();
    if (postOffset) {
        CmdParam option = intParam(0x20000);
        events.clear();
        ASSERT_EQ(core().invoke(handle, 6, &option, 1), 1);
        ASSERT_TRUE(waitFor({4, 6, 0}));
    }
    if (askOnImage) askOnImage = handle;
    HostEvents::take();
    HostEvents::takeImages();
    // The first image's end comes after its acquisition's image wait.
    ASSERT_EQ(sim->Control("fault endpause " + std::to_string(Scaled(1000) + 1500)), "ok");
    for (int i = 0; i < kExposures; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
    std::vector<HostEvent> order;
    std::vector<uint32_t> frames, previewIds;
    int begun = 0, ended = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (const HostEvent &e : HostEvents::take()) {
            order.push_back(e);
            if (e.param == 1004) {
                begun += e.event == 7;
                ended += e.event >= 4 && e.event <= 6;
            }
        }
        for (const HostImage &i : HostEvents::takeImages()) {
            if (i.event == 1001) frames.push_back(uint32_t(i.ints.at(32769)));
            if (i.event == 1002) previewIds.push_back(uint32_t(i.ints.at(32793)));
        }
        return ended >= kExposures && frames.size() >= size_t(std::count_if(order.begin(), order.end(), [](const HostEvent &e) { return e.event == 1001; })) &&
               previewIds.size() >= size_t(std::count_if(order.begin(), order.end(), [](const HostEvent &e) { return e.event == 1002; }));
    }, 30000)) << begun << " begun, " << ended << " ended";
    EXPECT_EQ(begun, kExposures);
    // A late image still reaches the host, after its acquisition's failure.
    int acquisition = 0, timedOut = 0;
    bool open = false;
    std::vector<uint32_t> within, previewsWithin;
    std::set<uint32_t> failedFrames;
    size_t image = 0, preview = 0;
    for (const HostEvent &e : order) {
        if (e.event == 1001) {
            ASSERT_LT(image, frames.size());
            if (open) within.push_back(frames[image]);
            ++image;
        } else if (e.event == 1002) {
            ASSERT_LT(preview, previewIds.size());
            if (open) previewsWithin.push_back(previewIds[preview]);
            ++preview;
        } else if (e.param == 1004 && e.event == 7) {
            ++acquisition;
            open = true;
            within.clear();
            previewsWithin.clear();
        } else if (e.param == 1004 && e.event >= 4 && e.event <= 6) {
            SCOPED_TRACE(acquisition);
            const uint32_t own = uint32_t(acquisition);
            for (uint32_t f : within)
                EXPECT_TRUE(f == own || failedFrames.count(f)) << "the image of exposure " << f;
            for (uint32_t f : previewsWithin)
                EXPECT_TRUE(f == own || failedFrames.count(f)) << "the preview of exposure " << f;
            if (e.event == 4)
                EXPECT_EQ(std::count(within.begin(), within.end(), own), 1) << "succeeded without its image";
            else
                failedFrames.insert(own);
            timedOut += e.event == 5;
            open = false;
        }
    }
    // The attack took place: some acquisition did end with its time-out.
    EXPECT_GT(timedOut, 0);
    if (previews) {
        EXPECT_EQ(preview, image) << "an exposure without its preview";
    }
}

// Images and previews held for their own acquisitions while a slow host takes each image: the
// host stopping as it is given an image, the panel lost or the host disconnecting, every one held
// still reaches the host, once, and after a reconnect the next exposure's acquisition gets its
// own image only.
TEST_F(TobrinDriverTest, ImagesHeldForTheirAcquisitionsReachTheHostWhateverEndsThem) {
    constexpr uint32_t kExposures = 6;
    const std::string held = "CDetectorE4::Image of frameNo:", heldEnd = " waits for its acquisition";
    size_t logFrom = 0;
    auto heldFrames = [&] {
        std::multiset<uint32_t> out;
        const std::vector<std::string> lines = logLines();
        for (size_t n = logFrom; n < lines.size(); ++n)
            if (const std::string &l = lines[n]; l.rfind(held, 0) == 0 && l.find(heldEnd) != std::string::npos)
                out.insert(uint32_t(std::atoi(l.c_str() + held.size())));
        return out;
    };
    for (const std::string way : {"stop", "panel lost", "disconnect", "disconnect, images still to come"}) {
        const bool disconnect = way.rfind("disconnect", 0) == 0;
        SCOPED_TRACE(way);
        events.clear();
        logFrom = logLines().size();
        startPanel("PanelDriver", 146, 146, "PassCalibration");
        ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
        ASSERT_EQ(sim->Control("preview 1"), "ok");
        connect();
        HostEvents::take();
        HostEvents::takeImages();
        events.clear();
        hostImageMs = 300;
        for (uint32_t i = 0; i < kExposures; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(WaitUntil([&] { return !heldFrames().empty(); }, 20000));
        HostEvent end{};
        if (way == "stop") {
            // Stopped by the host as it is given an image.
            stopAnswer = -1;
            stopOnImage = handle;
            ASSERT_TRUE(WaitUntil([&] { return stopAnswer != -1; }, 20000));
            ASSERT_EQ(stopAnswer, 1);
        } else if (way == "panel lost") {
            sim->Stop();
            end = {5, 1004, 30};
        } else {
            // The panel stalls on its next image: those of the exposures after it come after
            // the reconnect.
            if (way != "disconnect") {
                ASSERT_EQ(sim->Control("fault endpause " + std::to_string(Scaled(3000))), "ok");
            }
            ASSERT_EQ(core().invoke(handle, 3, nullptr, 0), 1);
            end = {4, 3, 0};
        }
        std::multiset<uint32_t> frames, previewIds;
        std::set<uint32_t> missing;
        const bool settled = WaitUntil([&] {
            for (auto &x : HostEvents::take()) events.push_back(x);
            for (const HostImage &i : HostEvents::takeImages()) {
                if (i.event == 1001) frames.insert(uint32_t(i.ints.at(32769)));
                if (i.event == 1002) previewIds.insert(uint32_t(i.ints.at(32793)));
            }
            if (way == "stop" ? std::none_of(events.begin(), events.end(), [](const HostEvent &e) {
                    return e.param == 1005 && e.event >= 4 && e.event <= 6;
                })
                              : std::find(events.begin(), events.end(), end) == events.end())
                return false;
            missing.clear();
            const std::multiset<uint32_t> kept = heldFrames();
            for (uint32_t f : kept)
                if (frames.count(f) + previewIds.count(f) < kept.count(f)) missing.insert(f);
            return missing.empty();
        }, 30000);
        EXPECT_TRUE(settled) << missing.size() << " held images never reached the host, the first of exposure "
                             << (missing.empty() ? 0 : *missing.begin());
        for (uint32_t f : frames) EXPECT_EQ(frames.count(f), 1u) << "the image of exposure " << f;
        for (uint32_t f : previewIds) EXPECT_EQ(previewIds.count(f), 1u) << "the preview of exposure " << f;
        if (disconnect) {
            hostImageMs = 0;
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 7; }));
            events.clear();
            ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
            ASSERT_TRUE(waitFor({4, 2, 0}));
            // The exposures the panel has still to send and a new one reach the host as new;
            // none given before comes again.
            ASSERT_EQ(sim->Control("aed"), "ok");
            Acquisitions seen;
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return std::count(seen.frames.begin(), seen.frames.end(), kExposures + 1) > 0 && seen.ended >= seen.begun &&
                       seen.begun > 0;
            }, 20000)) << seen.begun << " begun, " << seen.ended << " ended";
            // The new exposure's acquisition ends with its image, given within it.
            {
                size_t image = 0;
                bool open = false, within = false;
                std::vector<int> endsOfItsOwn;
                for (const HostEvent &e : seen.order) {
                    if (e.event == 1001) {
                        within |= open && seen.frames.at(image) == kExposures + 1;
                        ++image;
                    } else if (e.param == 1004 && e.event == 7) {
                        open = true;
                        within = false;
                    } else if (e.param == 1004 && e.event >= 4 && e.event <= 6) {
                        if (within) endsOfItsOwn.push_back(e.event);
                        open = false;
                    }
                }
                EXPECT_EQ(endsOfItsOwn, std::vector<int>{4}) << "the new exposure's image within no acquisition that succeeded";
            }
            const std::multiset<uint32_t> after(seen.frames.begin(), seen.frames.end());
            for (uint32_t f : after) {
                EXPECT_EQ(frames.count(f), 0u) << "the image of exposure " << f << " again";
                EXPECT_EQ(after.count(f), 1u) << "the image of exposure " << f;
            }
        }
        hostImageMs = 0;
        core().destroy(handle);
        handle = 0;
        sim->Stop();
        sim.reset();
    }
}

// Roads that change the driver's state under an automatic acquisition and the exposures waiting
// behind it, or under the exposure that comes next: each acquisition begun ends, no image reaches
// the host twice, and the exposure after the change ends its own acquisition with its own image,
// not one the panel still owed the exposures before.
TEST_F(TobrinDriverTest, AStateChangeUnderWaitingExposuresLeavesTheNextItsOwnImage) {
    constexpr uint32_t kWaiting = 5;
    const Bytes busy = PushFrame(0xEB, {0xEC, 0x01}), busyGeneration = PushFrame(0xEB, {0xEC, 0x02}),
                busyFinish = PushFrame(0xEB, {0xEC, 0x00}), resetFinish = PushFrame(0xEB, {0x01});
    // The exposure comes in the state the road leaves (busy rows) or after the road ended.
    for (const std::string road : {"busy while acquiring", "busy while ready", "reset", "a task the panel began", "disconnect"}) {
        SCOPED_TRACE(road);
        const bool busyRow = road.rfind("busy", 0) == 0;
        events.clear();
        startPanel("PanelDriver", 146, 146, "PassCalibration");
        ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
        ASSERT_EQ(sim->Control("preview 0"), "ok");
        connect();
        HostEvents::take();
        HostEvents::takeImages();
        Acquisitions seen;
        uint32_t exposures = 0;
        if (road != "busy while ready") {
            exposuresWaitBehindASlowLink("8000000", kWaiting);  // about 0.6 s for each image
            exposures = kWaiting;
        }
        if (busyRow) {
            const int state = road == "busy while ready" ? 38 : 37;
            ASSERT_TRUE(WaitUntil([&] {
                EXPECT_EQ(push(busy), "ok");
                return WaitUntil([&] { return attr(kAttrFsmState) == state; }, 100);
            }, 20000));
        } else if (road == "reset") {
            ASSERT_EQ(core().invoke(handle, 8, nullptr, 0), 1);
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 50; }, 20000));
            ASSERT_EQ(push(resetFinish), "ok");
        } else if (road == "a task the panel began") {
            ASSERT_EQ(push(busyGeneration), "ok");
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return std::count(seen.order.begin(), seen.order.end(), HostEvent{7, 3020, 0}) > 0;
            }, 20000));
            ASSERT_EQ(push(busyFinish), "ok");
        } else {
            // The disconnect ends (after the images of its connection) before the connect.
            ASSERT_EQ(core().invoke(handle, 3, nullptr, 0), 1);
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return std::count(seen.order.begin(), seen.order.end(), HostEvent{4, 3, 0}) > 0 &&
                       attr(kAttrFsmState) == 7;
            }, 20000));
            ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return std::count(seen.order.begin(), seen.order.end(), HostEvent{4, 2, 0}) > 0;
            }, 20000));
        }
        // The link stays slow: the images the panel owes the exposures before are still on their
        // way when the next exposure's acquisition begins.
        if (!busyRow) {
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return seen.begun == seen.ended && attr(kAttrFsmState) == 2;
            }, 20000)) << seen.begun << " begun, " << seen.ended << " ended";
        }
        const int begunBefore = seen.begun;
        ASSERT_EQ(sim->Control("aed"), "ok");
        ++exposures;
        ASSERT_TRUE(WaitUntil([&] {
            seen.take();
            return seen.begun > begunBefore && seen.ended == seen.begun &&
                   std::count(seen.frames.begin(), seen.frames.end(), exposures) > 0;
        }, 20000)) << seen.begun << " begun, " << seen.ended << " ended, " << seen.frames.size() << " images";
        // The last acquisition: its end and the images within it.
        std::vector<uint32_t> within;
        int end = 0;
        size_t image = 0;
        for (const HostEvent &e : seen.order) {
            if (e.event == 1001) {
                const uint32_t frame = seen.frames.at(image++);
                if (!end) within.push_back(frame);
            }
            if (e.param != 1004) continue;
            if (e.event == 7) {
                within.clear();
                end = 0;
            }
            if (e.event >= 4 && e.event <= 6) end = e.event;
        }
        EXPECT_EQ(end, 4);
        // Late images of the exposures before may come within it; its own image is the last.
        ASSERT_FALSE(within.empty());
        EXPECT_EQ(within.back(), exposures);
        for (uint32_t f : seen.frames)
            EXPECT_EQ(std::count(seen.frames.begin(), seen.frames.end(), f), 1) << "the image of exposure " << f;
        core().destroy(handle);
        handle = 0;
        sim->Stop();
        sim.reset();
    }
}

// More images held for their acquisitions than the host's output list has room for, released at
// once while the host still holds the first: each reaches the host once, in order, none dropped.
TEST_F(TobrinDriverTest, HeldImagesReleasedAtOnceAllReachAHostThatTakesThemLate) {
    constexpr uint32_t kExposures = 7;  // an image and a preview each: more than the list holds
    const std::string held = "CDetectorE4::Image of frameNo:", heldEnd = " waits for its acquisition";
    startPanel("PanelDriver", 146, 146, "PassCalibration");
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control("preview 1"), "ok");
    connect();
    HostEvents::take();
    HostEvents::takeImages();
    // The host holds the first image it is given; the first acquisition cannot end meanwhile, and
    // what the exposures behind it bring is held.
    hostGate.close();
    for (uint32_t i = 0; i < kExposures; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(WaitUntil([&] {
        size_t n = 0;
        for (const std::string &l : logLines()) n += l.rfind(held, 0) == 0 && l.find(heldEnd) != std::string::npos;
        return n >= 2 * (kExposures - 1);
    }, 20000));
    // The panel busy, then an exposure: the running acquisition ends, the exposures that waited
    // get none, and every image held for them goes on at once.
    ASSERT_EQ(push(PushFrame(0xEB, {0xEC, 0x01})), "ok");
    ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 37; }, 20000));
    // The host lets the first image go and takes each next one slowly.
    hostImageMs = 100;
    hostGate.open();
    ASSERT_EQ(sim->Control("aed"), "ok");
    std::vector<uint32_t> frames, previews;
    WaitUntil([&] {
        for (const HostImage &i : HostEvents::takeImages()) {
            if (i.event == 1001) frames.push_back(uint32_t(i.ints.at(32769)));
            if (i.event == 1002) previews.push_back(uint32_t(i.ints.at(32793)));
        }
        return frames.size() > kExposures && previews.size() > kExposures;
    }, 20000);
    std::vector<uint32_t> wanted(kExposures + 1);
    for (uint32_t i = 0; i <= kExposures; ++i) wanted[i] = i + 1;
    EXPECT_EQ(frames, wanted);
    EXPECT_EQ(previews, wanted);
}

// The host's output list full, an exposure's image waits in the driver for room when a road ends
// its acquisition: that image still reaches the host once, and the next exposure's acquisition
// ends with its own image, not on the one that waited.
TEST_F(TobrinDriverTest, AnImageWaitingForRoomWhenItsAcquisitionEndsIsNoLaterAcquisitionsImage) {
    // An image and a preview each: about twice what the list holds.
    constexpr uint32_t kExposures = 10;
    const std::string held = "CDetectorE4::Image of frameNo:", heldEnd = " waits for its acquisition",
                      corrected = "CDetectorE4::ab22 CorrectFinished frameNo:";
    const Bytes busy = PushFrame(0xEB, {0xEC, 0x01}), busyGeneration = PushFrame(0xEB, {0xEC, 0x02}),
                busyFinish = PushFrame(0xEB, {0xEC, 0x00}), resetFinish = PushFrame(0xEB, {0x01});
    for (const std::string road : {"reset", "stop", "a task the panel began"}) {
        SCOPED_TRACE(road);
        events.clear();
        const size_t logFrom = logLines().size();
        auto logged = [&](const std::string &head, const std::string &tail, uint32_t least) {
            size_t n = 0;
            const std::vector<std::string> lines = logLines();
            for (size_t i = logFrom; i < lines.size(); ++i)
                n += lines[i].rfind(head, 0) == 0 && lines[i].find(tail) != std::string::npos &&
                     uint32_t(std::atoi(lines[i].c_str() + head.size())) >= least;
            return n;
        };
        startPanel("PanelDriver", 146, 146, "PassCalibration");
        ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
        ASSERT_EQ(sim->Control("preview 1"), "ok");
        connect();
        HostEvents::take();
        HostEvents::takeImages();
        Acquisitions seen;
        // Images and events are taken apart: each image taken has its event taken too.
        auto eventsOfAllImages = [&] {
            return size_t(std::count_if(seen.order.begin(), seen.order.end(),
                                        [](const HostEvent &e) { return e.event == 1001; })) == seen.frames.size();
        };
        // The host holds the first image; the images held for the exposures behind it are
        // released at once by an exposure in the busy state and fill the host's list, which the
        // host then takes slowly: that exposure's own image waits for room.
        hostGate.close();
        for (uint32_t i = 0; i < kExposures; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(WaitUntil([&] { return logged(held, heldEnd, 0) >= 2 * (kExposures - 1); }, 20000));
        ASSERT_EQ(push(busy), "ok");
        ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 37; }, 20000));
        hostImageMs = Scaled(300);
        hostGate.open();
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(WaitUntil([&] { return logged(corrected, "", kExposures + 1) > 0; }, 20000));
        // It waits still behind those released before it.
        seen.take();
        ASSERT_EQ(std::count(seen.frames.begin(), seen.frames.end(), kExposures + 1), 0);
        if (road == "reset") {
            ASSERT_EQ(core().invoke(handle, 8, nullptr, 0), 1);
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 50; }, 20000));
            ASSERT_EQ(push(resetFinish), "ok");
        } else if (road == "stop") {
            ASSERT_EQ(core().invoke(handle, 1005, nullptr, 0), 1);
        } else {
            ASSERT_EQ(push(busyGeneration), "ok");
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return std::count(seen.order.begin(), seen.order.end(), HostEvent{7, 3020, 0}) > 0;
            }, 20000));
            ASSERT_EQ(push(busyFinish), "ok");
        }
        // The host takes them all; every acquisition begun has ended.
        hostImageMs = 0;
        ASSERT_TRUE(WaitUntil([&] {
            seen.take();
            return seen.frames.size() == kExposures + 1 && eventsOfAllImages() && seen.begun == seen.ended &&
                   attr(kAttrFsmState) == 2;
        }, 20000)) << seen.frames.size() << " images, " << seen.begun << " begun, " << seen.ended << " ended";
        // The next exposure's finish comes before its image: the panel stalls before the image's
        // end, and the finish is sent meanwhile.
        ASSERT_EQ(sim->Control("fault endpause " + std::to_string(Scaled(1500))), "ok");
        const size_t from = seen.order.size();
        ASSERT_EQ(sim->Control("aed"), "ok");
        ASSERT_TRUE(WaitUntil([&] { return logged("CDetectorE4::Image header frameNo:", "", kExposures + 2) > 0; }, 20000));
        ASSERT_EQ(push(PushFrame(0xEB, {0x02, 0x00})), "ok");
        ASSERT_TRUE(WaitUntil([&] {
            seen.take();
            return seen.ended == seen.begun && std::count(seen.frames.begin(), seen.frames.end(), kExposures + 2) > 0 &&
                   eventsOfAllImages();
        }, 20000)) << seen.begun << " begun, " << seen.ended << " ended, " << seen.frames.size() << " images";
        std::vector<uint32_t> within;
        int end = 0;
        size_t image = 0;
        for (size_t i = 0; i < seen.order.size(); ++i) {
            const HostEvent &e = seen.order[i];
            if (e.event == 1001) {
                const uint32_t frame = seen.frames.at(image++);
                if (i >= from && !end) within.push_back(frame);
            }
            if (i < from || e.param != 1004) continue;
            if (e.event >= 4 && e.event <= 6 && !end) end = e.event;
        }
        EXPECT_EQ(end, 4);
        EXPECT_EQ(within, std::vector<uint32_t>{kExposures + 2});
        for (uint32_t f : seen.frames)
            EXPECT_EQ(std::count(seen.frames.begin(), seen.frames.end(), f), 1) << "the image of exposure " << f;
        core().destroy(handle);
        handle = 0;
        sim->Stop();
        sim.reset();
    }
}

// An exposure found while the panel says it is busy ends the running acquisition, and the
// exposures waiting behind it get none: every image reaches the host once, in order, the new
// exposure's not held behind the images of the ones it dropped.
TEST_F(TobrinDriverTest, AnExposureThatEndsTheRunningAcquisitionGetsItsImageAfterThoseOfTheOnesItDropped) {
    constexpr uint32_t kExposures = 8, kHeld = 4;
    startPanel("PanelDriver", 146, 146, "PassCalibration");
    std::ofstream(work / "config.ini", std::ios::app) << "[SDK]\nCfg_TotalAcqTimeout=" << Scaled(1000) << "\n";
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control("preview 1"), "ok");
    connect();
    HostEvents::take();
    HostEvents::takeImages();
    hostImageMs = 400;
    // The exposures' images corrected (held while their exposures wait) before the last
    // acquisition began, of exposures after those begun; and the acquisitions begun.
    const std::string begin = "CDetectorE4::FireAutoTaskStart", corrected = "CDetectorE4::ab22 CorrectFinished frameNo:";
    auto waitingImages = [&](uint32_t &begun) {
        std::vector<std::string> lines = logLines();
        while (!lines.empty() && lines.back().rfind(begin, 0) != 0) lines.pop_back();
        std::set<uint32_t> out;
        begun = 0;
        for (const std::string &l : lines) {
            begun += l.rfind(begin, 0) == 0;
            if (l.rfind(corrected, 0) == 0) out.insert(uint32_t(std::atoi(l.c_str() + corrected.size())));
        }
        for (auto at = out.begin(); at != out.end();) at = *at < begun ? out.erase(at) : std::next(at);
        return out;
    };
    // The host holds the first exposure's image until the fourth's is corrected: once the second
    // acquisition begins, two exposures' images wait behind it.
    hostGate.close();
    for (uint32_t i = 0; i < kHeld; ++i) ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string &l : logLines())
            if (l.rfind(corrected, 0) == 0 && uint32_t(std::atoi(l.c_str() + corrected.size())) >= kHeld) return true;
        return false;
    }, 20000));
    hostGate.open();
    ASSERT_TRUE(WaitUntil([&] {
        uint32_t begun;
        const std::set<uint32_t> waiting = waitingImages(begun);
        return !waiting.empty() && *waiting.rbegin() >= begun + 2;
    }, 20000));
    const Bytes busy = PushFrame(0xEB, {0xEC, 0x01});
    // Busy while acquiring: the notice is taken in the acquiring state only, which an exposure's
    // acquisition may be leaving; each further exposure is followed by the notice.
    uint32_t sent = kHeld;
    ASSERT_TRUE(WaitUntil([&] {
        if (attr(kAttrFsmState) == 37) return true;
        if (sent < kExposures) {
            EXPECT_EQ(sim->Control("aed"), "ok");
            ++sent;
        }
        EXPECT_EQ(push(busy), "ok");
        return WaitUntil([&] { return attr(kAttrFsmState) == 37; }, 100);
    }, 20000));
    ASSERT_EQ(sim->Control("aed"), "ok");
    Acquisitions seen;
    ASSERT_TRUE(WaitUntil([&] {
        seen.take();
        return seen.frames.size() >= sent + 1;
    }, 30000)) << seen.frames.size() << " images";
    hostImageMs = 0;
    // Every image reached the host once, those held for the exposures it dropped before the new
    // exposure's own.
    uint32_t begun;
    EXPECT_FALSE(waitingImages(begun).empty());
    std::vector<uint32_t> wanted(sent + 1);
    for (uint32_t i = 0; i <= sent; ++i) wanted[i] = i + 1;
    EXPECT_EQ(seen.frames, wanted);
}

// After a reconnect the panel sends again the last image the host had, then the image of an
// exposure whose acquisition ended without it: neither is the next exposure's. That acquisition
// ends with its own image, given within it, and both images sent again reach the host as they came.
TEST_F(TobrinDriverTest, AnImageSentAgainAfterAReconnectIsNoNewExposuresImage) {
    startPanel("PanelDriver", 146, 146, "PassCalibration");
    std::ofstream(work / "config.ini", std::ios::app) << "[SDK]\nCfg_TotalAcqTimeout=" << Scaled(1000) << "\n";
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    connect();
    Acquisitions seen;
    ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(WaitUntil([&] {
        seen.take();
        return seen.ended == 1 && seen.frames.size() == 1;
    }, 20000));
    // The second exposure's image stops after its begin header: its acquisition times out.
    ASSERT_EQ(sim->Control("fault stopdata 0"), "ok");
    ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(WaitUntil([&] {
        seen.take();
        return seen.ended == 2;
    }, 20000));
    ASSERT_EQ(std::count_if(seen.order.begin(), seen.order.end(), [](const HostEvent &e) { return e.param == 1004 && e.event == 5; }), 1);
    events.clear();
    ASSERT_EQ(core().invoke(handle, 3, nullptr, 0), 1);
    ASSERT_TRUE(waitFor({4, 3, 0}));
    ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 7; }));
    events.clear();
    ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
    ASSERT_TRUE(waitFor({4, 2, 0}));
    for (const char *frame : {"1", "2"}) {
        SCOPED_TRACE(frame);
        const size_t before = seen.frames.size();
        ASSERT_EQ(sim->Control(std::string("resend ") + frame), "ok");
        ASSERT_TRUE(WaitUntil([&] {
            seen.take();
            return seen.frames.size() > before;
        }, 20000));
        EXPECT_EQ(seen.frames.back(), uint32_t(std::atoi(frame)));
    }
    ASSERT_EQ(sim->Control("aed"), "ok");
    ASSERT_TRUE(WaitUntil([&] {
        seen.take();
        return seen.ended == 3 && std::count(seen.frames.begin(), seen.frames.end(), 3u) > 0;
    }, 20000)) << seen.ended << " ended";
    EXPECT_EQ(seen.frames, (std::vector<uint32_t>{1, 1, 2, 3}));
    // The third acquisition succeeded with its own image within it and no other.
    std::vector<uint32_t> within;
    size_t image = 0;
    int acquisition = 0, end = 0;
    for (const HostEvent &e : seen.order) {
        if (e.event == 1001) within.push_back(seen.frames.at(image++));
        if (e.param != 1004) continue;
        if (e.event == 7 && ++acquisition == 3) within.clear();
        if (e.event >= 4 && e.event <= 6 && acquisition == 3) end = e.event;
        if (end) break;
    }
    EXPECT_EQ(end, 4);
    EXPECT_EQ(within, std::vector<uint32_t>{3});
}

// The panel lost while its exposures wait behind a slow link: every acquisition begun ends, each
// with its own image or a failure, the one running with the lost link's, and not every exposure
// found got an acquisition.
TEST_F(TobrinDriverTest, APanelLostWhileExposuresWaitEndsEveryAcquisitionBegun) {
    constexpr int kExposures = 8;
    startPanel("PanelDriver", 146, 146, "PassCalibration");
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    connect();
    HostEvents::take();
    HostEvents::takeImages();
    exposuresWaitBehindASlowLink("8000000", kExposures);  // about 0.6 s for each image
    sim->Stop();
    Acquisitions seen;
    // The one running fails as the link is lost.
    ASSERT_TRUE(WaitUntil([&] {
        seen.take();
        return seen.begun == seen.ended && std::count(seen.order.begin(), seen.order.end(), HostEvent{5, 1004, 30}) > 0;
    }, 30000)) << seen.begun << " begun, " << seen.ended << " ended";
    EXPECT_LT(seen.begun, kExposures);
    seen.expectEachItsOwnImage();
}

// The correction option changed while exposures wait behind a slow link: the change is refused
// or ends with its own outcome, and every acquisition begun ends with its own image or a failure.
TEST_F(TobrinDriverTest, AnOptionChangeWhileExposuresWaitLeavesEachAcquisitionItsOwnEnd) {
    constexpr int kExposures = 6;
    startPanel("PanelDriver", 146, 146, "Morvane");
    std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    ASSERT_EQ(sim->Control("dose 8000"), "ok");  // each light frame followed by its dark frame
    connect();
    HostEvents::take();
    HostEvents::takeImages();
    exposuresWaitBehindASlowLink("16000000", kExposures);
    CmdParam option = intParam(0x20000);  // the software post-offset
    const int invoked = core().invoke(handle, 6, &option, 1);
    Acquisitions seen;
    int optionEnds = 0;
    ASSERT_TRUE(WaitUntil([&] {
        seen.take([&](const HostEvent &e) { optionEnds += e.param == 6 && e.event >= 4 && e.event <= 6; });
        return seen.begun == kExposures && seen.ended == kExposures && (invoked != 1 || optionEnds == 1);
    }, 40000)) << seen.begun << " begun, " << seen.ended << " ended, option " << invoked << "/" << optionEnds;
    seen.expectEachItsOwnImage();
}

// Exposures through the calibration module, the host taking each success as the end of its
// acquisition: without a correction the image and its preview come as they came; with the
// software post-offset (the panel sends each exposure's dark frame after its light frame) the
// image is the light frame less its dark frame, and it reaches the host before the success, also
// over a slow data link, where a disconnect sent at once on the success ends after that image.
// The module logs no error.
TEST_F(TobrinDriverTest, ExposuresThroughTheCalibrationModuleComeBeforeTheirSuccess) {
    startPanel("PanelDriver", 146, 146, "Morvane");
    std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
    static std::mutex lock;
    static std::vector<int> order;  // image events, and a task's success as minus its command
    static std::atomic<bool> disconnectOnSuccess{false};
    order.clear();
    disconnectOnSuccess = false;
    auto host = [](int id, int event, int level, const char *text, int param, int error, int length, void *data) {
        recordAll(id, event, level, text, param, error, length, data);
        {
            std::lock_guard<std::mutex> g(lock);
            if (event == 1001 || event == 1002 || event == 4) order.push_back(event == 4 ? -param : event);
        }
        if (event == 4 && param == 1006 && disconnectOnSuccess) core().invoke(id, 3, nullptr, 0);
    };
    ASSERT_EQ(core().create(work.string().c_str(), host, &handle), 0);
    ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
    ASSERT_TRUE(waitFor({4, 2, 0}));
    const e4sim::Geometry &g = sim->Geom();
    struct Case {
        const char *name;
        uint32_t option;
        std::vector<std::string> lines;  // for the panel
        bool disconnect;
    };
    const Case cases[] = {
        {"no correction", 0, {}, false},
        {"post-offset", 0x20000, {"dose 8000"}, false},
        {"post-offset, slow link", 0x20000, {"preview 0", "throttle 6000000"}, true},
    };
    uint32_t frame = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CmdParam option{};
        option.kind = kParamValue;
        option.value.type = kValueInt;
        option.value.intValue = static_cast<int>(c.option);
        events.clear();
        ASSERT_EQ(core().invoke(handle, 6, &option, 1), 1);
        ASSERT_TRUE(waitFor({4, 6, 0}));
        for (const std::string &line : c.lines) ASSERT_EQ(sim->Control(line), "ok");
        disconnectOnSuccess = c.disconnect;
        {
            std::lock_guard<std::mutex> g(lock);
            order.clear();
        }
        HostEvents::takeImages();
        events.clear();
        ASSERT_EQ(core().invoke(handle, 1006, nullptr, 0), 1);
        ++frame;
        ASSERT_TRUE(waitFor({4, c.disconnect ? 3 : 1006, 0}, 30000));
        std::vector<HostImage> images = HostEvents::takeImages();
        {
            std::lock_guard<std::mutex> g(lock);
            std::vector<int> wanted = {1001, -1006};
            if (c.lines.empty() || c.lines[0] != "preview 0") wanted.insert(wanted.begin(), 1002);
            if (c.disconnect) wanted.push_back(-3);
            EXPECT_EQ(order, wanted);
        }
        auto full = std::find_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1001; });
        ASSERT_NE(full, images.end());
        ASSERT_EQ(full->pixels.size(), size_t(g.width) * g.height);
        size_t wrong = 0;
        for (uint32_t i = 0; i < full->pixels.size(); ++i) {
            const int want = c.option ? int(e4sim::FieldPixel(1, frame, i, g.width, g.height, 8000)) -
                                            e4sim::FieldPixel(1, frame, i, g.width, g.height, 0) + 100
                                      : e4sim::Pixel(1, frame, i);
            wrong += full->pixels[i] != std::clamp(want, 0, 65535);
        }
        EXPECT_EQ(wrong, 0u);
        if (c.option == 0) {
            auto preview = std::find_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1002; });
            ASSERT_NE(preview, images.end());
            ASSERT_EQ(preview->width, g.width / 2);
            const uint32_t sent = g.packets / 2 * ((g.bytesPerPacket / 2) & ~1u) / 2;
            wrong = 0;
            for (uint32_t i = 0; i < preview->pixels.size(); ++i)
                wrong += preview->pixels[i] != (i < sent ? e4sim::Pixel(1, frame, i) : 0);
            EXPECT_EQ(wrong, 0u);
        }
    }
    core().destroy(handle);
    handle = 0;
    std::ifstream in(work / "calibration.log");
    ASSERT_TRUE(in);
    std::vector<std::string> errors;
    for (std::string l; std::getline(in, l);)
        if (l.find("[ERROR]") != std::string::npos) errors.push_back(l);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The dark-frame request's pause (Cfg_PostOffsetStart_DelayTime) holds nobody: the light frame's
// image channel goes on at once and takes the dark frame the panel sends after its light frame, so
// the exposure's image comes with its dark frame, long before a pause of ten minutes has passed.
TEST_F(TobrinDriverTest, PostOffsetImageComesWithItsDarkFrameNotAfterTheRequestsPause) {
    startPanel("PanelDriver", 146, 146, "Morvane");
    std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
    std::ofstream(work / "config.ini", std::ios::app) << "[SDK]\nCfg_PostOffsetStart_DelayTime=600000\n";
    constexpr int kDose = 8000;
    ASSERT_EQ(sim->Control("dose " + std::to_string(kDose)), "ok");
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    connect();
    CmdParam option{};
    option.kind = kParamValue;
    option.value.type = kValueInt;
    option.value.intValue = 0x20000;
    events.clear();
    ASSERT_EQ(core().invoke(handle, 6, &option, 1), 1);
    ASSERT_TRUE(waitFor({4, 6, 0}));
    const e4sim::Geometry &g = sim->Geom();
    for (int exposure = 0; exposure < 2; ++exposure) {
        SCOPED_TRACE(exposure);
        HostEvents::takeImages();
        events.clear();
        const std::string status = sim->Control("status");
        const uint32_t frame = uint32_t(std::stoul(status.substr(status.find("frame=") + 6))) + 1;
        ASSERT_EQ(core().invoke(handle, 1006, nullptr, 0), 1);
        ASSERT_TRUE(waitFor({4, 1006, 0}, 30000)) << "the image waited for the dark-frame request's pause";
        std::vector<HostImage> images = HostEvents::takeImages();
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(uint32_t(images[0].ints.at(32769)), frame);
        ASSERT_EQ(images[0].pixels.size(), size_t(g.width) * g.height);
        size_t wrong = 0;
        for (uint32_t i = 0; i < images[0].pixels.size(); ++i)
            wrong += images[0].pixels[i] != std::clamp(int(e4sim::FieldPixel(1, frame, i, g.width, g.height, kDose)) -
                                                           e4sim::FieldPixel(1, frame, i, g.width, g.height, 0) + 100,
                                                       0, 65535);
        EXPECT_EQ(wrong, 0u);
    }
}

namespace {

// Integer command parameters.
std::vector<CmdParam> intParams(std::initializer_list<int> values) {
    std::vector<CmdParam> params;
    for (int v : values) {
        CmdParam p{};
        p.kind = kParamValue;
        p.value.type = kValueInt;
        p.value.intValue = v;
        params.push_back(p);
    }
    return params;
}

// The first regular file below folder whose name is name.
boost::filesystem::path findFile(const boost::filesystem::path &folder, const std::string &name) {
    boost::system::error_code ec;
    for (boost::filesystem::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec))
        if (it->path().filename() == name && boost::filesystem::is_regular_file(it->path())) return it->path();
    return {};
}

}  // namespace

// A gain template made while the panel finds an exposure itself every 150 ms, each selection made
// while the next exposure's light frame waits for its dark frame (which the panel reads out right
// after it; the driver's own settings as shipped, the panel's period as it is), equals the one made with one
// exposure per selection from frames of the same noise (the field's noise repeats every eight
// frame numbers): each selection keeps the frame the host received last. So in both gain roads:
// the ordinary one keeps the offset-corrected frame; the combined pass of a panel in dynamic
// exposure mode keeps, for a light column, that exposure's raw light frame and, for a dark
// column, the dark frame of its own number (each frame as it is selected in its defect frame file).
TEST_F(TobrinDriverTest, GainTemplateWhileExposuresKeepComingEqualsOneExposurePerSelection) {
    constexpr int kDose = 20000;
    struct Case {
        const char *name;
        bool dynamic;       // the panel's exposure mode has the dynamic bit: the module's combined pass
        const char *calib;  // one point of two frames; dynamic: two light and two dark columns
        int selections;
    };
    const Case cases[] = {
        {"gain flow", false, "[offset]\nCfg_Base=100\n[gain]\nCfg_MaxGainPoints=1\nCfg_MaxGainFramesInPoint=2\n", 2},
        {"combined pass of dynamic exposures", true,
         "[offset]\nCfg_Base=100\n[gain]\nCfg_MaxGainPoints=1\nCfg_EconomizeGainMemory=4\n"
         "[defect]\nCfg_DoseCount_dynamic=1\nCfg_FramesOfHighestDose_dynamic=2\n",
         4},
    };
    for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (handle) core().destroy(handle);
    handle = 0;
    if (sim) sim->Stop();
    boost::system::error_code removed;
    boost::filesystem::remove_all(work / "Correct", removed);
    startPanel("PanelDriver", 146, 146, "Morvane");
    std::ofstream(work / "calib.ini") << c.calib;
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    if (c.dynamic) {
        ASSERT_EQ(sim->Control("set dr 134 80"), "ok");
    }
    ASSERT_EQ(sim->Control("dose " + std::to_string(kDose)), "ok");
    events.clear();
    connect();
    const e4sim::Geometry &g = sim->Geom();
    const size_t n = size_t(g.width) * g.height;
    // The host's events, and the automatic acquisitions (task 1004) that the panel's own exposures
    // begin and that end with their images.
    int acquisitionsBegun = 0, acquisitionsEnded = 0;
    auto pump = [&] {
        for (const HostEvent &e : HostEvents::take()) {
            events.push_back(e);
            if (e.param == 1004) (e.event == 7 ? acquisitionsBegun : acquisitionsEnded) += e.event >= 4 && e.event <= 7;
        }
    };
    auto sawEvent = [&](const HostEvent &wanted) {
        return WaitUntil([&] {
            pump();
            return std::find(events.begin(), events.end(), wanted) != events.end();
        }, 30000);
    };
    // A command done at once answers 0; one that runs as a task 1 and ends with its event.
    auto invokeAndWait = [&](int cmd, std::vector<CmdParam> params = {}) {
        events.clear();
        const int r = core().invoke(handle, cmd, params.empty() ? nullptr : params.data(), int(params.size()));
        EXPECT_TRUE(r == 0 || r == 1) << cmd << " answered " << r;
        return r == 0 || (r == 1 && sawEvent({4, cmd, 0}));
    };
    // A selection as the host makes it while the panel exposes: asked again while the driver
    // refuses it because the acquisition of an exposure runs (5).
    auto select = [&](int index) {
        std::vector<CmdParam> params = intParams({0, index});
        int r = 5;
        EXPECT_TRUE(WaitUntil([&] {
            r = core().invoke(handle, 3004, params.data(), int(params.size()));
            return r != 5;
        }, 20000));
        EXPECT_EQ(r, 0) << "3004 answered " << r;
        return r == 0;
    };
    // The same once the panel's exposures have ended: the driver refuses a command while one of
    // their acquisitions runs (5) or its image is still to come (1040), and takes it after.
    auto invokeAfterExposures = [&](int cmd) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            EXPECT_TRUE(WaitUntil([&] {
                pump();
                return acquisitionsBegun == acquisitionsEnded;
            }, 30000));
            const int ended = acquisitionsEnded;
            events.clear();
            const int r = core().invoke(handle, cmd, nullptr, 0);
            if (r == 5 || r == 1040) {
                // Taken again once another acquisition ended, or at once when none runs.
                WaitUntil([&] {
                    pump();
                    return acquisitionsEnded > ended || !events.empty();
                }, 5000);
                continue;
            }
            EXPECT_TRUE(r == 0 || r == 1) << cmd << " answered " << r;
            return r == 0 || (r == 1 && sawEvent({4, cmd, 0}));
        }
        ADD_FAILURE() << cmd << " never taken";
        return false;
    };
    ASSERT_TRUE(invokeAndWait(6, intParams({0x20000})));  // software post-offset

    // The field of frame f at a dose: its raw light (dose) or dark (0) frame.
    auto field = [&](uint32_t f, int dose) {
        std::vector<uint16_t> r(n);
        for (uint32_t i = 0; i < n; ++i) r[i] = e4sim::FieldPixel(1, f, i, g.width, g.height, dose);
        return r;
    };
    // The exposure of frame f, its dark frame subtracted, the base added.
    auto reference = [&](uint32_t f) {
        std::vector<uint16_t> r(n);
        const std::vector<uint16_t> light = field(f, kDose), dark = field(f, 0);
        for (uint32_t i = 0; i < n; ++i) r[i] = uint16_t(std::clamp(int(light[i]) - dark[i] + 100, 0, 65535));
        return r;
    };
    // The frame numbers of the images the host received in the flow, in order.
    std::vector<uint32_t> received;
    auto collectImages = [&] {
        for (auto &i : HostEvents::takeImages())
            if (i.event == 1001) received.push_back(uint32_t(i.ints.at(32769)));
        return received.size();
    };
    // The frame a selection kept: the received frame whose correction its gain frame file holds,
    // or, in the combined pass, whose raw light frame (columns 0 and 1) or dark frame (columns 2
    // and 3) the defect frame file of the column holds (light and dark column of a frame share one).
    auto keptFrame = [&](int index) -> int64_t {
        const boost::filesystem::path file =
            findFile(work, c.dynamic ? std::to_string(index % 2 + 1) + ".dff" : std::to_string(index) + ".gnf");
        CCommonTemplateFile kept;
        const size_t block = c.dynamic ? size_t(index / 2) : 0;
        if (file.empty() || kept.LoadFromFile(file.string()) != 0 || kept.blocks.size() <= block ||
            kept.blocks[block].length != n * 2)
            return -1;
        const auto *px = reinterpret_cast<const uint16_t *>(kept.blocks[block].data);
        collectImages();
        for (auto f = received.rbegin(); f != received.rend(); ++f) {
            const std::vector<uint16_t> want = !c.dynamic ? reference(*f) : field(*f, index < 2 ? kDose : 0);
            if (std::equal(px, px + n, want.begin())) return *f;
        }
        return -1;
    };
    const std::string darkRequest = "CDetectorE4::Request Dark image";
    struct Template {
        std::vector<uint16_t> pixels;
        uint16_t level = 0;
    };
    auto generate = [&]() -> Template {
        EXPECT_TRUE(invokeAndWait(3006));
        Template t;
        CGainTemplateFile gain;
        const boost::filesystem::path file = findFile(work / "Correct", "gain_" + std::to_string(g.width) + "x" +
                                                                             std::to_string(g.height) + ".gn");
        EXPECT_FALSE(file.empty());
        if (file.empty() || gain.LoadFromFile(StringToWString(file.string())) != 0 || gain.blocks.empty() ||
            gain.blocks[0].length < n * 2) {
            ADD_FAILURE() << "no gain template";
            return t;
        }
        const auto *px = reinterpret_cast<const uint16_t *>(gain.blocks[0].data);
        t.pixels.assign(px, px + n);
        t.level = gain.GetU16(424);
        boost::filesystem::remove(file);
        EXPECT_TRUE(invokeAfterExposures(3015));
        return t;
    };

    // From the driver's log, read on as it grows: whether the last light frame still waits for its
    // dark frame (its dark frame was asked for after the last frame went back to the host), and
    // that last frame.
    const std::string wentBack = "CDetectorE4::ab23 CorrectFinished frameNo:";
    std::streamoff logRead = 0;
    uint32_t lastBack = 0;
    bool askedSinceBack = false;
    auto lightWaits = [&](uint32_t &last) {
        std::ifstream in(work / "Detector.log");
        in.seekg(logRead);
        for (std::string line; std::getline(in, line) && !in.eof();) {
            logRead = in.tellg();
            size_t p = 0;
            for (int i = 0; i < 2 && p != std::string::npos; ++i) p = line.find("] ", p + 1);
            const std::string message = p == std::string::npos ? line : line.substr(p + 2);
            if (message.rfind(wentBack, 0) == 0) {
                lastBack = uint32_t(std::stoul(message.substr(wentBack.size())));
                askedSinceBack = false;
            } else if (message == darkRequest) {
                askedSinceBack = true;
            }
        }
        last = lastBack;
        return lastBack != 0 && askedSinceBack;
    };

    // Exposures every 150 ms: each selection once the host holds the frame that went back last and
    // the next light frame waits for its dark frame. The selection must keep the frame the host holds.
    ASSERT_TRUE(invokeAndWait(3002));
    HostEvents::takeImages();
    received.clear();
    ASSERT_EQ(sim->Control("every 150"), "ok");
    std::vector<uint32_t> keptWhileWaiting;
    uint32_t tried = 0;
    for (int index = 0; index < c.selections; ++index) {
        SCOPED_TRACE(index);
        bool landed = false;
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            uint32_t held = 0;
            ASSERT_TRUE(WaitUntil([&] {
                collectImages();
                return lightWaits(held) && held > tried && !received.empty() && received.back() == held;
            }, 20000));
            tried = held;
            ASSERT_TRUE(select(index));
            const int64_t kept = keptFrame(index);
            ASSERT_GE(kept, 0) << "the selection kept no frame the host received";
            // Another frame went back before the selection came: not this time.
            landed = kept == int64_t(held);
            if (landed) keptWhileWaiting.push_back(held);
        }
        ASSERT_TRUE(landed) << "no selection landed while a light frame waited";
    }
    ASSERT_EQ(sim->Control("every 0"), "ok");
    const Template burst = generate();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(burst.level, kDose + 100, kDose / 20);

    // One exposure per selection, from frames of the same noise as the ones kept above.
    ASSERT_TRUE(invokeAfterExposures(3002));
    for (int index = 0; index < c.selections; ++index) {
        SCOPED_TRACE(index);
        for (int exposures = 0;; ++exposures) {
            ASSERT_LT(exposures, 16);
            collectImages();
            const std::string status = sim->Control("status");
            const uint32_t frame = uint32_t(std::stoul(status.substr(status.find("frame=") + 6))) + 1;
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(WaitUntil([&] {
                collectImages();
                return std::find(received.begin(), received.end(), frame) != received.end();
            }, 20000));
            if (frame % 8 != keptWhileWaiting[size_t(index)] % 8) continue;
            ASSERT_TRUE(select(index));
            EXPECT_EQ(keptFrame(index), int64_t(frame));
            break;
        }
    }
    const Template single = generate();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(burst.level, single.level);
    size_t differ = 0;
    for (size_t i = 0; i < n; ++i) differ += burst.pixels[i] != single.pixels[i];
    EXPECT_EQ(differ, 0u);
    }
}

// Exposures through the calibration module with the software post-offset over a data link that
// loses bytes inside the stream (a segment inside the light frame's pixels, in its first packet, a
// packet's end with the next packet's head, a piece of the last packet before its end header, the
// end of the last packet with the start of the end header, the end header, a segment again and
// again in every pass the panel sends, and a segment inside the preview): each exposure succeeds
// and every image delivered is the exposure's light frame less its dark frame (the preview as the
// panel sent it); no image carries a packet spliced from what the link left. The repair brought it:
// the end header's echo asked for the frame again, or, where the end header did not come whole,
// the frame was asked for once it was quiet. (The image wait is short: the repair's own bound.)
TEST_F(TobrinDriverTest, ExposuresOverALinkThatLosesBytesComeBackExact) {
    startPanel("PanelDriver", 146, 146, "Morvane");
    std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
    std::ofstream(work / "config.ini", std::ios::app) << "[SDK]\nCfg_TotalAcqTimeout=" << Scaled(10000) << "\n";
    constexpr int kDose = 8000;
    ASSERT_EQ(sim->Control("dose " + std::to_string(kDose)), "ok");
    connect();
    const e4sim::Geometry &g = sim->Geom();
    CmdParam option{};
    option.kind = kParamValue;
    option.value.type = kValueInt;
    option.value.intValue = 0x20000;
    events.clear();
    ASSERT_EQ(core().invoke(handle, 6, &option, 1), 1);
    ASSERT_TRUE(waitFor({4, 6, 0}));
    // Stream offsets of the next image: packet p begins after the 40-byte begin header.
    const size_t length = g.bytesPerPacket + 18, previewLength = ((g.bytesPerPacket / g.previewFactor) & ~1u) + 18;
    auto at = [](size_t packetLength, uint32_t p, size_t offset) { return std::to_string(40 + p * packetLength + offset); };
    // The repair's lines: the echo of an end header that found packets missing, and the ask for a
    // quiet frame.
    const std::string echoAsks = "CDetectorE4::Ack image pack not completed, frameNo:";
    const std::string quietAsk = "CDetectorE4::Image pack asked again: Prefix = 0xab22, FrameNo = ";
    const size_t endHeader = 40 + size_t(g.packets) * length;
    struct Case {
        const char *name;
        bool preview;
        std::string hole;  // OFFSET BYTES [EVERY] of the first image sent (the preview when it is on)
        const std::string &repair;  // the line of the repair that brings the frame
    };
    const Case cases[] = {
        {"a segment in every pass", false, at(length, 5, 40) + " 1460 " + std::to_string(53 * length + 777), echoAsks},
        {"a piece of the first packet", false, at(length, 0, 200) + " 60", echoAsks},
        {"a segment inside the pixels", false, at(length, g.packets / 3, 40) + " 1460", echoAsks},
        {"a packet's end and the next head", false, at(length, g.packets / 2, length - 6) + " 12", echoAsks},
        {"the last packet before its end header", false, at(length, g.packets - 1, 200) + " 24", echoAsks},
        {"a piece of the last packet", false, at(length, g.packets - 1, 200) + " 60", quietAsk},
        {"the last packet's end and the end header's start", false, std::to_string(endHeader - 30) + " 50", quietAsk},
        {"the end header", false, std::to_string(endHeader) + " 40", quietAsk},
        {"a segment inside the preview", true, at(previewLength, g.packets / 4, 40) + " 1460", echoAsks},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = logLines().size();
        ASSERT_EQ(sim->Control(c.preview ? "preview 1" : "preview 0"), "ok");
        ASSERT_EQ(sim->Control("fault hole " + c.hole), "ok");
        HostEvents::takeImages();
        events.clear();
        const std::string status = sim->Control("status");
        const uint32_t frame = uint32_t(std::stoul(status.substr(status.find("frame=") + 6))) + 1;
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(core().invoke(handle, 1006, nullptr, 0), 1);
        HostEvent end{0, 0, 0};
        ASSERT_TRUE(WaitUntil([&] {
            for (auto &e : HostEvents::take()) events.push_back(e);
            for (const HostEvent &e : events)
                if (e.param == 1006 && e.event >= 4 && e.event <= 6) end = e;
            return end.event != 0;
        }, 30000));
        // Repaired within about half a second, long before the end of the 10 s image wait.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        EXPECT_LT(took.count(), Scaled(5000)) << "the exposure took " << took.count() << " ms";
        EXPECT_EQ(end, (HostEvent{4, 1006, 0})) << "the exposure failed";
        if (end.event != 4) continue;
        std::vector<HostImage> images;
        ASSERT_TRUE(WaitUntil([&] {
            for (auto &i : HostEvents::takeImages()) images.push_back(std::move(i));
            return std::count_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1001; }) > 0;
        }));
        for (const HostImage &image : images) {
            SCOPED_TRACE(image.event);
            ASSERT_TRUE(image.event == 1001 || image.event == 1002);
            size_t wrong = 0;
            if (image.event == 1001) {
                EXPECT_EQ(uint32_t(image.ints.at(32769)), frame);
                ASSERT_EQ(image.pixels.size(), size_t(g.width) * g.height);
                for (uint32_t i = 0; i < image.pixels.size(); ++i)
                    wrong += image.pixels[i] != std::clamp(int(e4sim::FieldPixel(1, frame, i, g.width, g.height, kDose)) -
                                                               e4sim::FieldPixel(1, frame, i, g.width, g.height, 0) + 100,
                                                           0, 65535);
            } else {
                const uint32_t w = g.width / g.previewFactor, h = g.height / g.previewFactor;
                ASSERT_EQ(image.pixels.size(), size_t(w) * h);
                const uint32_t sent = g.packets / g.previewFactor * ((g.bytesPerPacket / g.previewFactor) & ~1u) / 2;
                for (uint32_t i = 0; i < image.pixels.size(); ++i)
                    wrong += image.pixels[i] != (i < sent ? e4sim::FieldPixel(1, frame, i, w, h, kDose) : 0);
            }
            EXPECT_EQ(wrong, 0u);
        }
        if (c.preview) {
            EXPECT_EQ(std::count_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1002; }), 1);
        }
        const std::vector<std::string> lines = logLines();
        const std::string repaired = c.repair + std::to_string(frame);
        EXPECT_TRUE(std::any_of(lines.begin() + std::ptrdiff_t(std::min(linesBefore, lines.size())), lines.end(),
                                [&](const std::string &l) { return l.rfind(repaired, 0) == 0; }))
            << "not brought by the repair: " << repaired;
    }
}

TEST_F(TobrinDriverTest, InstallsFirmwareThroughTheCore) {
    startPanel();
    // A package of 16 blocks whose target block carries a 40000-byte image.
    Bytes image(40000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    {
        CFirmwarePackFile pkg;
        Bytes target(266 + image.size(), 0);
        for (int i = 0; i < 4; ++i) target[262 + i] = static_cast<uint8_t>(image.size() >> (8 * i));
        std::copy(image.begin(), image.end(), target.begin() + 266);
        pkg.blocks[5] = CDataBlock(target.data(), static_cast<uint32_t>(target.size()));
        ASSERT_EQ(pkg.SaveToFile((work / "pkg_1.2.bin").string(), true), 0);
    }
    connect();
    InstallParams install((work / "pkg_1.2.bin").string());
    ASSERT_EQ(core().invoke(handle, 2008, install.p, 2), 1);
    ASSERT_TRUE(sim->WaitForFile("pkg_1.2.img", Scaled(20000)));
    EXPECT_EQ(sim->ReceivedFiles().at("pkg_1.2.img").bytes, image);
    ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 118; }, 20000));
    EXPECT_EQ(attr(kAttrFwUpdateProgress), 100);
    ASSERT_EQ(sim->Control("firmware installed"), "ok");
    EXPECT_TRUE(waitFor({4, 2008, 0}));
    EXPECT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 2; }, 20000));
}

// A host that ends without destroying its detector, while the core's broadcast scan still runs
// and after it has ended: the core ends the detector and its threads when the process ends, the
// panel is released, and the process exits cleanly.
TEST_F(TobrinDriverTest, HostThatEndsWithoutDestroyExitsCleanly) {
    for (const char *linger : {"0", "2000"}) {  // the scan lasts 1500 ms
        SCOPED_TRACE(linger);
        startPanel();
        const std::string program = TOBRIN_EXIT_HOST, folder = work.string();
        char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(kCorePath.c_str()),
                        const_cast<char *>(folder.c_str()), const_cast<char *>(linger), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The detector was ended, not dropped: its last frame released the panel.
        EXPECT_TRUE(WaitUntil([&] {
            const auto frames = sim->ReceivedFrames();
            return !frames.empty() && frames.back().cmd == 0x00 && frames.back().length == 14u;
        }));
        sim->Stop();
    }
}

// A host connects the same detector again after its panel was lost (the panel program ended
// and started again on the same port), also while the panel installs a firmware (that task
// fails at once: its result cannot come), and after an orderly disconnect: each connect takes
// about as long as the first one, and the panel answers the next command.
TEST_F(TobrinDriverTest, SameDetectorConnectsAgainAfterALostPanelAndAfterADisconnect) {
    std::string error;
    std::unique_ptr<e4sim::E4SimProcess> panel =
        e4sim::E4SimProcess::Start(E4SIM_PROGRAM, 146, "SIM0000000001", 1, error);
    ASSERT_TRUE(panel) << error;
    const uint16_t port = panel->CommandPort();
    setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(panel->UdpPort())).c_str(), 1);
    std::ofstream(work / "config.ini") << "[System]\nCfg_DetectorImp=PanelDriver\nCfg_ConnImp=FpdConnection\n"
                                          "Cfg_CaliImp=PassCalibration\nCfg_ProductNo=146\nCfg_LogLevel=0\n"
                                          "[Connection]\nCfg_HostIP=127.0.0.1\nCfg_RemoteIP=127.0.0.1\nCfg_RemotePort="
                                       << port << "\n";
    connect();
    auto humidity = [&] {
        events.clear();
        EXPECT_EQ(core().invoke(handle, 2011, nullptr, 0), 1);
        EXPECT_TRUE(waitFor({4, 2011, 0}));
        AttrValue v{};
        EXPECT_EQ(core().getAttr(handle, 5019, &v), 0);
        return v.floatValue;
    };
    EXPECT_GT(humidity(), 0.0f);
    {
        CFirmwarePackFile pkg;
        Bytes target(266 + 20000, 0x5A);
        target[262] = static_cast<uint8_t>(20000 & 0xFF);
        target[263] = static_cast<uint8_t>(20000 >> 8);
        target[264] = target[265] = 0;
        pkg.blocks[5] = CDataBlock(target.data(), static_cast<uint32_t>(target.size()));
        ASSERT_EQ(pkg.SaveToFile((work / "pkg_1.3.bin").string(), true), 0);
    }
    for (const std::string way : {"panel lost", "panel lost in the firmware install", "disconnect"}) {
        SCOPED_TRACE(way);
        if (way == "panel lost in the firmware install") {
            InstallParams install((work / "pkg_1.3.bin").string());
            events.clear();
            ASSERT_EQ(core().invoke(handle, 2008, install.p, 2), 1);
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 118; }, 20000));
            const auto lost = std::chrono::steady_clock::now();
            panel.reset();
            ASSERT_TRUE(waitFor({5, 2008, 30}, 20000));
            EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::milliseconds(Scaled(5000)));
            EXPECT_EQ(logCount("CDetectorE4::Connection lost while the detector installs the firmware: its firmware "
                               "state is unknown."),
                      1);
        }
        if (way != "disconnect") {
            panel.reset();
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrState) == 0 && attr(kAttrFsmState) == 7; }));
            panel = e4sim::E4SimProcess::Start(E4SIM_PROGRAM, 146, "SIM0000000001", 1, error,
                                               {"--port", std::to_string(port)});
            ASSERT_TRUE(panel) << error;
            ASSERT_EQ(panel->CommandPort(), port);
            setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(panel->UdpPort())).c_str(), 1);
        } else {
            events.clear();
            ASSERT_EQ(core().invoke(handle, 3, nullptr, 0), 1);
            ASSERT_TRUE(waitFor({4, 3, 0}));
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 7; }));
        }
        events.clear();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(core().invoke(handle, 2, nullptr, 0), 1);
        ASSERT_TRUE(waitFor({4, 2, 0}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(2000)));
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const HostEvent &e) { return e.event == 5; }), 0);
        EXPECT_EQ(attr(kAttrState), 1);
        EXPECT_GT(humidity(), 0.0f);
    }
}

// The panel finds an exposure itself every 150 ms, each exposure's dark frame coming after the
// next exposure began, through an ordinary acquisition and through a gain template flow: every
// automatic acquisition ends with success and every exposure's image reaches the host; none is
// canceled by the next exposure or fails once its image came. An ordinary acquisition succeeds
// after its image reached the host; a template flow's once its light frame went to the flow,
// which hands the image on after it. An exposure whose dark frame breaks off fails, before the
// image of the exposure after it; an acquisition fails only when its image does not come.
TEST_F(TobrinDriverTest, BurstOfAutomaticExposuresEndsEachAcquisitionWithItsImage) {
    startPanel("PanelDriver", 146, 146, "Morvane");
    std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
    // The wait for a frame that stopped coming, after which it is given up.
    std::ofstream(work / "config.ini", std::ios::app) << "[SDK]\nCfg_TotalAcqTimeout=" << Scaled(2000) << "\n";
    constexpr int kDose = 20000;
    ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
    ASSERT_EQ(sim->Control("dose " + std::to_string(kDose)), "ok");
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    connect();
    // Asked again while the driver refuses it because an exposure's acquisition runs (5) or its
    // image is still to come (1040), as a host does after a burst.
    auto invokeAndWait = [&](int cmd, std::vector<CmdParam> params = {}) {
        events.clear();
        int r = 0;
        EXPECT_TRUE(WaitUntil([&] {
            r = core().invoke(handle, cmd, params.empty() ? nullptr : params.data(), int(params.size()));
            return r != 5 && r != 1040;
        }, 10000)) << cmd;
        EXPECT_EQ(r, 1) << cmd;
        return r == 1 && waitFor({4, cmd, 0});
    };
    ASSERT_TRUE(invokeAndWait(6, intParams({0x20000})));  // software post-offset
    struct Case {
        const char *name;
        int flow;         // the template flow's opening command, 0 for none
        bool imageFirst;  // each success after its image
        bool cut;         // a dark frame breaks off after the first image
    };
    const Case cases[] = {
        {"acquisition", 0, true, false},
        {"gain template flow", 3002, false, false},
        {"acquisition, a dark frame cut off", 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.flow) {
            ASSERT_TRUE(invokeAndWait(c.flow));
        }
        HostEvents::take();
        HostEvents::takeImages();
        std::vector<HostEvent> order;  // the host's events as they came, images among them
        std::vector<uint32_t> frames;  // the frame number of each image, in order
        int begun = 0, ended = 0, failed = 0;
        auto pump = [&] {
            for (const HostEvent &e : HostEvents::take()) {
                order.push_back(e);
                if (e.param == 1004 && e.event == 7) ++begun;
                if (e.param == 1004 && e.event >= 4 && e.event <= 6) ++ended;
                if (e.param == 1004 && e.event == 5) ++failed;
            }
            for (const HostImage &i : HostEvents::takeImages())
                if (i.event == 1001) frames.push_back(uint32_t(i.ints.at(32769)));
        };
        const auto simFrame = [&] {
            const std::string status = sim->Control("status");
            const size_t at = status.find(" frame=");
            return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 7);
        };
        const int framesBefore = simFrame();
        ASSERT_EQ(sim->Control("every 150"), "ok");
        if (c.cut) {
            ASSERT_TRUE(WaitUntil([&] {
                pump();
                return !frames.empty();
            }, 30000));
            ASSERT_EQ(sim->Control("fault dark stopdata 900"), "ok");
        }
        const size_t wanted = c.cut ? 5 : 4;
        ASSERT_TRUE(WaitUntil([&] {
            pump();
            return frames.size() >= wanted;
        }, 30000));
        ASSERT_EQ(sim->Control("every 0"), "ok");
        // The exposure under way then still comes: the panel's exposures are counted once none is.
        ASSERT_TRUE(WaitUntil([&] { return sim->Control("status").find(" exposing=0") != std::string::npos; }, 30000));
        const int exposures = simFrame() - framesBefore;  // one frame number each, its dark frame's too
        // The exposures begun by then all end, the last one too, and the images of those that
        // succeeded come.
        ASSERT_TRUE(WaitUntil([&] {
            pump();
            return begun >= exposures && begun == ended && begun > 0 && frames.size() + size_t(failed) >= size_t(begun);
        }, 30000)) << begun << " begun, " << ended << " ended, " << frames.size() << " images, " << exposures
                   << " exposures";
        int successes = 0, failures = 0;
        size_t images = 0, imagesAtFirstFailure = 0;
        for (const HostEvent &e : order) {
            if (e.event == 1001) ++images;
            if (e.param != 1004 || e.event < 4 || e.event > 6) continue;
            if (e == HostEvent{4, 1004, 0}) {
                ++successes;
                if (c.imageFirst) {
                    EXPECT_LE(size_t(successes), images) << "an acquisition ended before its image";
                }
            } else {
                EXPECT_EQ(e, (HostEvent{5, 1004, 22})) << "an acquisition ended otherwise";
                if (failures++ == 0) imagesAtFirstFailure = images;
            }
        }
        for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]);
        // Every exposure either succeeded and its image came, or failed without an image.
        EXPECT_EQ(successes + failures, begun);
        EXPECT_EQ(frames.size(), size_t(successes));
        if (!c.cut) {
            EXPECT_EQ(failures, 0);
        } else {
            // The exposure cut off, the first frame number no image carries, fails before the
            // image of the exposure after it.
            uint32_t cutFrame = 0;
            for (size_t i = 1; i < frames.size() && !cutFrame; ++i)
                if (frames[i] != frames[i - 1] + 1) cutFrame = frames[i - 1] + 1;
            ASSERT_NE(cutFrame, 0u) << "every exposure came";
            const size_t nextImage =
                size_t(std::find_if(frames.begin(), frames.end(), [&](uint32_t f) { return f > cutFrame; }) - frames.begin());
            EXPECT_GE(failures, 1);
            EXPECT_LE(imagesAtFirstFailure, nextImage) << "the cut exposure failed after the image of the next one";
        }
        if (c.flow) {
            ASSERT_TRUE(invokeAndWait(3015));
        }
        if (!c.cut) {
            for (const std::string &line : logLines()) {
                EXPECT_EQ(line.find("FireTaskFailed: Cmd_StartAcq"), std::string::npos) << line;
                EXPECT_EQ(line.find("FireTaskCanceled: Cmd_StartAcq"), std::string::npos) << line;
            }
        }
    }
}

// With the software post-offset, exposures one at a time, each exposure's dark frame breaking off
// (in its middle, which the frame wait gives up, or before its first packet, which the image
// channel's reset gives up): the acquisition fails, and the exposure after it succeeds with its
// own image. Neither the light frame given up after its acquisition ended nor a packet of the
// broken frame read after it was given up is taken for the next exposure's.
TEST_F(TobrinDriverTest, ExposureAfterOneWhoseDarkFrameBrokeOffSucceedsWithItsImage) {
    struct Case {
        const char *name;
        int cutAt;  // the dark frame's packet the panel stops at
    };
    const Case cases[] = {{"cut in its middle", 900}, {"cut before its first packet", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startPanel("PanelDriver", 146, 146, "Morvane");
        std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n";
        std::ofstream(work / "config.ini", std::ios::app) << "[SDK]\nCfg_TotalAcqTimeout=" << Scaled(1000) << "\n";
        ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
        ASSERT_EQ(sim->Control("dose 20000"), "ok");    // each light frame followed by its dark frame
        ASSERT_EQ(sim->Control("preview 0"), "ok");
        connect();
        events.clear();
        ASSERT_EQ(core().invoke(handle, 6, intParams({0x20000}).data(), 1), 1);  // software post-offset
        ASSERT_TRUE(waitFor({4, 6, 0}));
        // The frames given up so far, each "prefix/frame number" as often as it was given up, and
        // the resets of the image channel.
        const auto givenUp = [&] {
            std::map<std::string, int> frames;
            int resets = 0;
            for (const std::string &line : logLines()) {
                resets += line.find("Reset image channel state") != std::string::npos;
                const size_t at = line.find("Incomplete image given up");
                if (at == std::string::npos) continue;
                const size_t prefix = line.find("Prefix = ", at), frame = line.find("FrameNo = ", at);
                if (prefix != std::string::npos && frame != std::string::npos)
                    ++frames[line.substr(prefix + 9, 6) + "/" + line.substr(frame + 10, line.find(',', frame) - frame - 10)];
            }
            return std::make_pair(frames, resets);
        };
        const auto count = [](const std::pair<std::map<std::string, int>, int> &g) {
            int n = g.second;
            for (const auto &f : g.first) n += f.second;
            return n;
        };
        uint32_t lastFrame = 0;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            HostEvents::takeImages();
            events.clear();
            const int givenUpBefore = count(givenUp());
            ASSERT_EQ(sim->Control("fault dark stopdata " + std::to_string(c.cutAt)), "ok");
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(waitFor({5, 1004, 22}, 30000));
            // The frame wait or the image wait runs out too: the broken dark frame is given up.
            ASSERT_TRUE(WaitUntil([&] { return count(givenUp()) > givenUpBefore; }, 30000));
            events.clear();
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(WaitUntil([&] {
                for (auto &x : HostEvents::take()) events.push_back(x);
                return std::any_of(events.begin(), events.end(),
                                   [](const HostEvent &e) { return e.param == 1004 && e.event >= 4 && e.event <= 6; });
            }, 30000));
            EXPECT_EQ(std::count(events.begin(), events.end(), HostEvent{4, 1004, 0}), 1)
                << "the exposure after the broken one did not succeed";
            std::vector<uint32_t> frames;
            for (const HostImage &i : HostEvents::takeImages())
                if (i.event == 1001) frames.push_back(uint32_t(i.ints.at(32769)));
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_GT(frames[0], lastFrame + 1) << "not the image of the exposure after the broken one";
            lastFrame = frames[0];
        }
        // A frame is given up once: none is made again of a packet that came after.
        for (const auto &f : givenUp().first) EXPECT_EQ(f.second, 1) << f.first;
        core().destroy(handle);
        handle = 0;
        sim->Stop();
        boost::filesystem::remove(work / "Detector.log");
    }
}

// An exposure the panel finds itself, in each state it can come in: its acquisition ends with the
// exposure's image, no task is left current, and a command given after it is taken. Disconnecting,
// the acquisition ends with the connection whether or not its image came; a connect and then the
// command are taken.
TEST_F(TobrinDriverTest, AnExposureInEachStateEndsItsAcquisitionAndLeavesTheNextCommandTaken) {
    const Bytes busy = PushFrame(0xEB, {0xEC, 0x01}), busyFinish = PushFrame(0xEB, {0xEC, 0x00}),
                resetFinish = PushFrame(0xEB, {0x01});
    struct Row {
        const char *name;
        const char *trigger;  // the panel's trigger mode: 06 it detects the exposure, 05 free sync
        int state;            // the state the last exposure comes in
        int exposures;        // the exposures found, the last in that state
        int restState;        // the state the driver is back in after it
        int command;          // the command given after it
    };
    const Row rows[] = {
        {"ready", "06", 2, 1, 2, 2011},
        {"ready, free sync", "05", 2, 1, 2, 2011},
        {"acquiring the exposure before", "06", 23, 2, 2, 2011},
        {"reading its configuration", "06", 13, 1, 2, 2011},
        {"writing its configuration", "06", 14, 1, 2, 2011},
        {"writing its configuration to the panel's memory", "06", 18, 1, 2, 2011},
        {"writing its configuration, given way before the driver began it", "06", 2, 1, 2, 2011},
        {"waiting for the panel after writing its configuration", "06", 15, 1, 2, 2011},
        {"waiting for the panel after writing its configuration, free sync", "05", 15, 1, 2, 2011},
        {"busy while ready", "06", 38, 1, 2, 2011},
        {"busy while ready, its finish coming after", "06", 38, 1, 2, 2011},
        {"busy while acquiring", "06", 37, 2, 2, 2011},
        {"reset", "06", 50, 1, 2, 2011},
        {"disconnecting", "06", 7, 1, 2, 2011},
        {"gain template flow", "06", 43, 1, 43, 3004},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = r.name;
        // A row that fails ends there; the next begins anew.
        [&] {
            events.clear();
            const bool flow = r.state == 43;
            startPanel("PanelDriver", 146, 146, flow ? "Morvane" : "PassCalibration");
            if (flow) {
                std::ofstream(work / "calib.ini") << "[offset]\nCfg_Base=100\n[gain]\nCfg_MaxGainPoints=1\nCfg_MaxGainFramesInPoint=2\n";
                ASSERT_EQ(sim->Control("dose 20000"), "ok");
            }
            ASSERT_EQ(sim->Control(std::string("set dr 58 ") + r.trigger), "ok");
            ASSERT_EQ(sim->Control("preview 0"), "ok");
            connect();
            Acquisitions seen;
            HostEvents::take();
            HostEvents::takeImages();
            // A command done at once answers 0; one that runs as a task 1 and succeeds with its event.
            auto commandTaken = [&](int cmd, std::vector<CmdParam> params = {}) {
                seen.take();
                const size_t from = seen.order.size();
                const int answer = core().invoke(handle, cmd, params.empty() ? nullptr : params.data(), int(params.size()));
                EXPECT_TRUE(answer == 0 || answer == 1) << cmd << " answered " << answer;
                return answer == 0 || (answer == 1 && WaitUntil([&] {
                           seen.take();
                           return std::find(seen.order.begin() + std::ptrdiff_t(from), seen.order.end(),
                                            HostEvent{4, cmd, 0}) != seen.order.end();
                       }, 20000));
            };
            auto inState = [&](int state) { return WaitUntil([&] { return attr(kAttrFsmState) == state; }, 20000); };
            const bool gaveWay = name == "writing its configuration, given way before the driver began it";
            const std::ptrdiff_t linesBefore = std::ptrdiff_t(logLines().size());
            if (r.state == 13 || r.state == 14 || r.state == 18) {
                // The panel slow to answer the read or the write: the exposure comes meanwhile.
                const char *code = r.state == 13 ? "75" : r.state == 14 ? "74" : "76";
                ASSERT_EQ(sim->Control(std::string("fault cmd ") + code + " once slow 1500"), "ok");
                ASSERT_EQ(core().invoke(handle, r.state == 13 ? 2001 : r.state == 14 ? 2031 : 2002, nullptr, 0), 1);
            } else if (r.state == 15) {
                // Written: the driver waits for the panel to be quiet before it reads the record back.
                ASSERT_EQ(core().invoke(handle, 2031, nullptr, 0), 1);
            } else if (r.state == 38) {
                ASSERT_EQ(push(busy), "ok");
            } else if (r.state == 37 || r.state == 23) {
                // The first exposure's image is slow on the link: its acquisition is still acquiring.
                ASSERT_EQ(sim->Control("throttle 4000000"), "ok");
                ASSERT_EQ(sim->Control("aed"), "ok");
                ASSERT_TRUE(inState(23));
                if (r.state == 37) {
                    ASSERT_EQ(push(busy), "ok");
                }
            } else if (r.state == 50) {
                ASSERT_EQ(core().invoke(handle, 8, nullptr, 0), 1);
            } else if (r.state == 43) {
                ASSERT_TRUE(commandTaken(6, intParams({0x20000})));  // software post-offset, as the flow asks
                ASSERT_TRUE(commandTaken(3002));
            }
            const bool disconnecting = r.state == 7;
            if (disconnecting) {
                ASSERT_EQ(sim->Control("aed"), "ok");
                ASSERT_EQ(core().invoke(handle, 3, nullptr, 0), 1);
                ASSERT_TRUE(WaitUntil([&] {
                    seen.take();
                    return std::count(seen.order.begin(), seen.order.end(), HostEvent{4, 3, 0}) > 0 &&
                           attr(kAttrFsmState) == 7 && attr(kAttrCurrentTask) == 0;
                }, 20000));
                EXPECT_EQ(seen.begun, seen.ended);
                // Nothing of the connection comes after its disconnect's success.
                EXPECT_EQ(seen.order.back(), (HostEvent{4, 3, 0}));
                ASSERT_TRUE(commandTaken(2));
                ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 2 && attr(kAttrCurrentTask) == 0; }, 20000));
                EXPECT_TRUE(commandTaken(r.command));
                return;
            }
            ASSERT_TRUE(inState(r.state));
            const int begunBefore = seen.begun;
            if (gaveWay) {
                // The machine is held in the host's callback of a command's success while the host
                // gives the write and the panel finds an exposure, whose acquisition takes the
                // write's place before the machine took the write.
                taskGate.close();
                holdTaskEnd = 2011;
                ASSERT_EQ(core().invoke(handle, 2011, nullptr, 0), 1);
                ASSERT_TRUE(WaitUntil([&] { return taskHeld.load(); }, 20000));
                ASSERT_EQ(core().invoke(handle, 2002, nullptr, 0), 1);
                ASSERT_EQ(sim->Control("aed"), "ok");
                ASSERT_TRUE(WaitUntil([&] { return attr(kAttrCurrentTask) == 1004; }, 20000));
                taskGate.open();
            } else {
                ASSERT_EQ(sim->Control("aed"), "ok");
            }
            if (r.state == 50) {
                ASSERT_EQ(push(resetFinish), "ok");
            }
            const uint32_t last = uint32_t(r.exposures);
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return seen.begun > begunBefore && seen.ended >= seen.begun &&
                       std::count(seen.frames.begin(), seen.frames.end(), last) > 0;
            }, 20000)) << seen.begun << " begun, " << seen.ended << " ended, " << seen.frames.size() << " images";
            if (name == "busy while ready, its finish coming after") {
                ASSERT_EQ(push(busyFinish), "ok");
            }
            // Nothing is left running: back in its state with no task, and the next command is taken.
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == r.restState && attr(kAttrCurrentTask) == 0; }, 20000))
                << attr(kAttrFsmState) << " " << attr(kAttrCurrentTask);
            if (r.command == 3004)
                EXPECT_TRUE(commandTaken(r.command, intParams({0, 1})));
            else
                EXPECT_TRUE(commandTaken(r.command));
            // The last exposure's acquisition succeeded with its own image, the last it was given (a
            // late image of the exposure before may come within it), and each image came once.
            int end = 0;
            std::vector<uint32_t> within;
            size_t image = 0;
            for (const HostEvent &e : seen.order) {
                if (e.event == 1001) within.push_back(seen.frames.at(image++));
                if (e.param != 1004) continue;
                if (e.event == 7) within.clear(), end = 0;
                if (e.event >= 4 && e.event <= 6 && !end) end = e.event;
            }
            EXPECT_EQ(end, 4);
            ASSERT_FALSE(within.empty());
            EXPECT_EQ(within.back(), last);
            for (uint32_t f : seen.frames) EXPECT_EQ(std::count(seen.frames.begin(), seen.frames.end(), f), 1) << f;
            // A configuration task the acquisition took the place of is not carried out once it
            // gave way; one the panel took already goes on, and its end is not the acquisition's.
            if (gaveWay) {
                for (const e4sim::Received &f : sim->ReceivedFrames()) EXPECT_NE(f.cmd, 0x76) << "the write was sent";
            }
            if (r.state == 13 || r.state == 14 || r.state == 15 || r.state == 18) {
                const std::vector<std::string> lines = logLines();
                const auto at = [&](const std::string &line) {
                    return std::find(lines.begin() + std::min(linesBefore, std::ptrdiff_t(lines.size())), lines.end(), line) -
                           lines.begin();
                };
                EXPECT_LT(at("CDetectorE4::FireTaskSucceed: Cmd_StartAcq"), at("CDetectorE4::DConfigReading: get ReadDConfig data"));
            }
        }();
        if (handle) core().destroy(handle);
        handle = 0;
        if (sim) sim->Stop();
        sim.reset();
    }
}

// An init taken while ready whose option the calibration module is still preparing when the panel
// finds an exposure: the exposure's acquisition takes the init's place (canceled) and ends with its
// image; the init's flow does not begin; the init sent again runs its flow whole.
TEST_F(TobrinDriverTest, AnInitAnExposureTookThePlaceOfBeforeItsOptionWasSetRunsWhenSentAgain) {
    struct Row {
        const char *name;
        int init;
        int flowState;  // the state its flow runs in
        int selection;  // what the flow takes the frame handed back with, 0: the flow ends by itself
        std::vector<int> params;
    };
    const Row rows[] = {
        {"gain init", 3002, 43, 3004, {0, 0}},
        {"defect init", 3007, 44, 3009, {0}},
        {"grid init", 3036, 126, 3038, {}},
        {"offset init", 3001, 0, 0, {}},
    };
    const boost::filesystem::path hold = work / "PassCalibration.hold";
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        [&] {
            events.clear();
            startPanel("PanelDriver", 146, 146, "PassCalibration");
            ASSERT_EQ(sim->Control("set dr 58 06"), "ok");  // automatic exposure detection
            ASSERT_EQ(sim->Control("preview 0"), "ok");
            connect();
            Acquisitions seen;
            HostEvents::take();
            HostEvents::takeImages();
            if (r.init == 3036) {
                // The grid flow's option corrects with the gain and defect templates: they must exist.
                AttrValue subset{};
                ASSERT_EQ(core().getAttr(handle, kAttrDefaultSubset, &subset), 0);
                boost::filesystem::create_directories(work / subset.text);
                for (const char *file : {"gain.fpd", "defect.fpd"})
                    std::ofstream((work / subset.text / file).string(), std::ios::binary) << "placeholder";
            }
            auto taskEnded = [&](int cmd, HostEvent wanted) {
                return WaitUntil([&] {
                    seen.take();
                    return std::find(seen.order.begin(), seen.order.end(), wanted) != seen.order.end();
                }, 20000) || (ADD_FAILURE() << cmd << " did not end so", false);
            };
            auto inState = [&](int state) { return WaitUntil([&] { return attr(kAttrFsmState) == state; }, 20000); };
            const auto optionLines = [&] {
                int n = 0;
                for (const std::string &l : logLines()) n += l.rfind("CDetectorE4::Current CorrectionOption:", 0) == 0;
                return n;
            };
            // The init's option waits in the calibration module while the panel finds an exposure.
            const int optionsBefore = optionLines();
            std::ofstream(hold.string()) << "";
            std::atomic<int> answer{-1};
            std::thread host([&] { answer = core().invoke(handle, r.init, nullptr, 0); });
            const bool preparing = WaitUntil([&] { return optionLines() > optionsBefore; }, 20000);
            bool begun = false;
            if (preparing) {
                EXPECT_EQ(sim->Control("aed"), "ok");
                begun = WaitUntil([&] {
                    seen.take();
                    return seen.begun > 0;
                }, 20000);
            }
            boost::system::error_code removed;
            boost::filesystem::remove(hold, removed);
            host.join();
            ASSERT_TRUE(preparing);
            ASSERT_TRUE(begun);
            ASSERT_EQ(answer, 1);
            ASSERT_TRUE(taskEnded(r.init, {6, r.init, 0}));
            // The acquisition ends with its image; the machine is back in Ready with no task, not in a flow.
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return seen.ended >= 1 && !seen.frames.empty();
            }, 20000)) << seen.ended << " ended, " << seen.frames.size() << " images";
            EXPECT_EQ(std::count(seen.order.begin(), seen.order.end(), HostEvent{4, 1004, 0}), 1);
            seen.expectEachItsOwnImage();
            ASSERT_TRUE(WaitUntil([&] { return attr(kAttrFsmState) == 2 && attr(kAttrCurrentTask) == 0; }, 20000))
                << attr(kAttrFsmState) << " " << attr(kAttrCurrentTask);
            // Sent again, it runs its flow whole.
            const size_t from = seen.order.size();
            ASSERT_EQ(core().invoke(handle, r.init, nullptr, 0), 1);
            if (!r.selection) {
                ASSERT_TRUE(WaitUntil([&] {
                    seen.take();
                    return std::find(seen.order.begin() + std::ptrdiff_t(from), seen.order.end(),
                                     HostEvent{4, r.init, 0}) != seen.order.end();
                }, 30000));
                return;
            }
            ASSERT_TRUE(taskEnded(r.init, {4, r.init, 0}));
            ASSERT_TRUE(inState(r.flowState));
            const size_t images = seen.frames.size();
            ASSERT_EQ(sim->Control("aed"), "ok");
            ASSERT_TRUE(WaitUntil([&] {
                seen.take();
                return seen.frames.size() > images;
            }, 20000));
            ASSERT_TRUE(inState(r.flowState));
            std::vector<CmdParam> params;
            for (int v : r.params) params.push_back(intParams({v})[0]);
            EXPECT_EQ(core().invoke(handle, r.selection, params.empty() ? nullptr : params.data(), int(params.size())), 0);
        }();
        if (handle) core().destroy(handle);
        handle = 0;
        if (sim) sim->Stop();
        sim.reset();
        boost::filesystem::remove(work / "Detector.log");
    }
}
