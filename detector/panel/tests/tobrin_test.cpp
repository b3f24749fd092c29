// The driver as hosts reach it: the SDK core loads it by name from a work folder.
#include <dlfcn.h>

#include "PanelFixture.h"
#include "e4sim/E4Sim.h"
#include "fpd/FpdFile.h"
#include "fpd/HostApi.h"

using namespace fpd;

namespace {

struct Core {
    void *module = dlopen((std::string(QUILLON_TEST_BIN_DIR) + "/Tobrin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    template <class F> F bind(const char *name) { return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr; }
};

void ignoreEvent(int, int, int, const char *, int, int, int, void *) {}

// Events and images, as the driver's tests record them.
void recordAll(int id, int event, int level, const char *text, int param, int error, int length, void *data) {
    HostEvents::callback(id, event, level, text, param, error, length, data);
}

void recordEvent(int, int event, int, const char *, int param, int error, int, void *) {
    std::lock_guard<std::mutex> g(HostEvents::lock());
    HostEvents::list().push_back({event, param, error});
}

}  // namespace

class TobrinDriverTest : public PanelFixture {
protected:
    // The core finds the driver, the connection and the pass-through calibration beside the
    // tests, scans the simulated panel's UDP port and connects to its command port.
    void useSimulatedPanel(const e4sim::E4Sim &sim) {
        setenv("QUILLON_MODULE_PATH", PANEL_TEST_PEER_DIR ":" PANEL_CONNECTION_DIR, 1);
        setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(sim.UdpPort())).c_str(), 1);
        std::ofstream(work / "config.ini") << "[System]\nCfg_DetectorImp=PanelDriver\nCfg_ConnImp=FpdConnection\n"
                                              "Cfg_CaliImp=PassCalibration\nCfg_ProductNo=146\nCfg_LogLevel=0\n"
                                              "[Connection]\nCfg_HostIP=127.0.0.1\nCfg_RemoteIP=127.0.0.1\nCfg_RemotePort="
                                           << sim.CommandPort() << "\n";
    }
};

TEST_F(TobrinDriverTest, CoreCreatesTheDetectorFromItsWorkFolder) {
    static Core core;
    ASSERT_TRUE(core.module) << dlerror();
    auto create = core.bind<TobrinCreateFn>("Create");
    auto destroy = core.bind<TobrinDestroyFn>("Destroy");
    auto getAttr = core.bind<TobrinGetAttrFn>("GetAttr");
    ASSERT_TRUE(create && destroy && getAttr);
    setenv("QUILLON_MODULE_PATH", PANEL_TEST_PEER_DIR ":" PANEL_CONNECTION_DIR, 1);
    std::ofstream(work / "config.ini") << "[System]\nCfg_DetectorImp=PanelDriver\nCfg_ConnImp=FpdConnection\n"
                                          "Cfg_CaliImp=PassCalibration\nCfg_ProductNo=146\nCfg_LogLevel=0\n";
    int handle = 0;
    ASSERT_EQ(create(work.string().c_str(), &ignoreEvent, &handle), 0);
    AttrValue v{};
    ASSERT_TRUE(WaitUntil([&] { return getAttr(handle, kAttrFsmState, &v) == 0 && v.intValue == 7; }));
    struct Case {
        int id, value;
    };
    for (const Case &c : {Case{kAttrRemotePort, 27888}, Case{kAttrState, 0}, Case{kAttrConnState, 0},
                          Case{kAttrWidth, 1300}, Case{kAttrHeight, 1800}}) {
        ASSERT_EQ(getAttr(handle, c.id, &v), 0) << c.id;
        EXPECT_EQ(v.intValue, c.value) << c.id;
    }
    destroy(handle);
}

TEST_F(TobrinDriverTest, ConnectsToTheSimulatedPanelFoundByTheScan) {
    static Core core;
    ASSERT_TRUE(core.module) << dlerror();
    auto create = core.bind<TobrinCreateFn>("Create");
    auto destroy = core.bind<TobrinDestroyFn>("Destroy");
    auto getAttr = core.bind<TobrinGetAttrFn>("GetAttr");
    auto invoke = core.bind<TobrinInvokeFn>("Invoke");
    ASSERT_TRUE(create && destroy && getAttr && invoke);
    e4sim::Options o;
    o.product = 146;
    e4sim::E4Sim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    useSimulatedPanel(sim);
    HostEvents::take();
    int handle = 0;
    ASSERT_EQ(create(work.string().c_str(), &recordEvent, &handle), 0);
    AttrValue v{};
    ASSERT_TRUE(WaitUntil([&] { return getAttr(handle, kAttrFsmState, &v) == 0 && v.intValue == 7; }));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(invoke(handle, 2, nullptr, 0), 1);
    std::vector<HostEvent> events;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto &e : HostEvents::take()) events.push_back(e);
            return std::find(events.begin(), events.end(), HostEvent{4, 2, 0}) != events.end();
        },
        5000));
    // Well inside the 5000 ms the Tarn library waits (about 100 ms on an idle machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_NE(std::find_if(events.begin(), events.end(), [](const HostEvent &e) { return e.event == 8; }), events.end());
    for (auto [id, want] : {std::pair<int, int>{kAttrState, 1}, {kAttrConnState, 4}, {kAttrFsmState, 2},
                            {kAttrWidth, static_cast<int>(sim.Geom().width)},
                            {kAttrHeight, static_cast<int>(sim.Geom().height)}}) {
        ASSERT_EQ(getAttr(handle, id, &v), 0) << id;
        EXPECT_EQ(v.intValue, want) << id;
    }
    std::vector<int> udp, tcp;
    for (auto &f : sim.ReceivedFrames()) (f.channel == 2 ? udp : tcp).push_back(f.cmd);
    EXPECT_EQ(udp, std::vector<int>{0x7E});
    EXPECT_EQ(tcp, (std::vector<int>{0x00, 0x04, 0xC9, 0x65, 0x75, 0xE6, 0xE6}));
    destroy(handle);
    unsetenv("QUILLON_NET_BROADCAST");
    EXPECT_EQ(logCount("CDetectorE4::SDK Version : 4.5.0.7867 "), 1);
    sim.Stop();
}

TEST_F(TobrinDriverTest, AcquiresOneExactImageThroughTheCore) {
    static Core core;
    ASSERT_TRUE(core.module) << dlerror();
    auto create = core.bind<TobrinCreateFn>("Create");
    auto destroy = core.bind<TobrinDestroyFn>("Destroy");
    auto invoke = core.bind<TobrinInvokeFn>("Invoke");
    ASSERT_TRUE(create && destroy && invoke);
    e4sim::Options o;
    o.product = 146;
    e4sim::E4Sim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    useSimulatedPanel(sim);
    HostEvents::take();
    HostEvents::takeImages();
    int handle = 0;
    ASSERT_EQ(create(work.string().c_str(), &recordAll, &handle), 0);
    std::vector<HostEvent> events;
    auto waitFor = [&](HostEvent e) {
        return WaitUntil([&] {
            for (auto &x : HostEvents::take()) events.push_back(x);
            return std::find(events.begin(), events.end(), e) != events.end();
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return invoke(handle, 2, nullptr, 0) == 1; }));
    ASSERT_TRUE(waitFor({4, 2, 0}));
    ASSERT_EQ(invoke(handle, 1006, nullptr, 0), 1);
    EXPECT_TRUE(waitFor({4, 1006, 0}));
    std::vector<HostImage> images;
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &i : HostEvents::takeImages()) images.push_back(std::move(i));
        return std::count_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1001; }) >= 1;
    }));
    destroy(handle);
    unsetenv("QUILLON_NET_BROADCAST");
    for (auto &i : HostEvents::takeImages()) images.push_back(std::move(i));
    ASSERT_EQ(std::count_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1001; }), 1);
    const HostImage &image = *std::find_if(images.begin(), images.end(), [](const HostImage &i) { return i.event == 1001; });
    const uint32_t frame = static_cast<uint32_t>(image.ints.at(32769));
    ASSERT_EQ(image.pixels.size(), size_t(sim.Geom().width) * sim.Geom().height);
    size_t wrong = 0;
    for (uint32_t i = 0; i < image.pixels.size(); ++i) wrong += image.pixels[i] != e4sim::Pixel(1, frame, i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(image.texts.at(271), "XRay");
    EXPECT_EQ(image.ints.at(32791), 146);
    sim.Stop();
}

TEST_F(TobrinDriverTest, InstallsFirmwareThroughTheCore) {
    static Core core;
    ASSERT_TRUE(core.module) << dlerror();
    auto create = core.bind<TobrinCreateFn>("Create");
    auto destroy = core.bind<TobrinDestroyFn>("Destroy");
    auto getAttr = core.bind<TobrinGetAttrFn>("GetAttr");
    auto invoke = core.bind<TobrinInvokeFn>("Invoke");
    ASSERT_TRUE(create && destroy && getAttr && invoke);
    e4sim::Options o;
    o.product = 146;
    e4sim::E4Sim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    useSimulatedPanel(sim);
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
    HostEvents::take();
    int handle = 0;
    ASSERT_EQ(create(work.string().c_str(), &recordEvent, &handle), 0);
    std::vector<HostEvent> events;
    auto waitFor = [&](HostEvent e) {
        return WaitUntil([&] {
            for (auto &x : HostEvents::take()) events.push_back(x);
            return std::find(events.begin(), events.end(), e) != events.end();
        }, 20000);
    };
    ASSERT_TRUE(WaitUntil([&] { return invoke(handle, 2, nullptr, 0) == 1; }));
    ASSERT_TRUE(waitFor({4, 2, 0}));
    CmdParam params[2] = {};
    params[0].kind = kParamValue;
    params[0].value.type = kValueInt;
    params[0].value.intValue = 240;
    params[1].kind = kParamValue;
    params[1].value.type = kValueText;
    std::snprintf(params[1].value.text, sizeof params[1].value.text, "%s", (work / "pkg_1.2.bin").string().c_str());
    ASSERT_EQ(invoke(handle, 2008, params, 2), 1);
    ASSERT_TRUE(sim.WaitForFile("pkg_1.2.img", 20000));
    EXPECT_EQ(sim.ReceivedFiles().at("pkg_1.2.img").bytes, image);
    AttrValue v{};
    ASSERT_TRUE(WaitUntil([&] { return getAttr(handle, kAttrFsmState, &v) == 0 && v.intValue == 118; }, 20000));
    ASSERT_EQ(getAttr(handle, kAttrFwUpdateProgress, &v), 0);
    EXPECT_EQ(v.intValue, 100);
    ASSERT_EQ(sim.Control("firmware installed"), "ok");
    EXPECT_TRUE(waitFor({4, 2008, 0}));
    EXPECT_TRUE(WaitUntil([&] { return getAttr(handle, kAttrFsmState, &v) == 0 && v.intValue == 2; }, 20000));
    destroy(handle);
    unsetenv("QUILLON_NET_BROADCAST");
    sim.Stop();
}
