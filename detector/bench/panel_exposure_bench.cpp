// An exposure on the real chain, measured: the simulated panel finds an exposure itself (its
// notice, the light frame and, with the software post-offset, the dark frame the driver asks for),
// the SDK core, the panel driver, the connection library and the calibration module correct it, and
// the host receives the image. Time from the panel's exposure notice to the host's image event, with
// the post-offset beside the same exposure without correction (the panel's own pauses and the light
// frame's way, which the post-offset road adds its dark frame and its correction to); beside it, the
// time from the image to the acquisition's end, when the driver takes the next command.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "e4sim/E4Sim.h"
#include "fpd/HostCore.h"
#include "fpd/Records.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDose = 8000;
constexpr int kBase = 100;

// What the host's callback saw: task ends and the last full image.
struct Host {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> ends;  // (event, command) of task events 4, 5 and 6
    uint32_t images = 0;
    Clock::time_point imageAt, endAt;  // the last image, the last task end
    int frameNo = -1;
    std::vector<uint16_t> pixels;
};
Host g_host;

void onEvent(int, int event, int, const char *, int param, int error, int length, void *data) {
    std::lock_guard<std::mutex> g(g_host.lock);
    if (event >= 4 && event <= 6) {
        g_host.ends.emplace_back(error == 0 ? event : -event, param);
        g_host.endAt = Clock::now();
    }
    if (event == 1001 && data && length == int(sizeof(fpd::FpdImageRecord))) {
        const auto *r = static_cast<const fpd::FpdImageRecord *>(data);
        g_host.imageAt = Clock::now();
        const auto *px = static_cast<const uint16_t *>(r->pixels);
        g_host.pixels.assign(px, px + size_t(r->width) * r->height);
        g_host.frameNo = -1;
        for (uint32_t i = 0; i < r->propertyCount; ++i)
            if (r->properties[i].id == 32769) g_host.frameNo = r->properties[i].value.intValue;
        ++g_host.images;
    }
    g_host.changed.notify_all();
}

bool waitEnd(int event, int command, int ms) {
    std::unique_lock<std::mutex> g(g_host.lock);
    return g_host.changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
        return std::find(g_host.ends.begin(), g_host.ends.end(), std::make_pair(event, command)) != g_host.ends.end();
    });
}

// The folder of this program: the build's bin folder, where the core and the modules it loads are.
std::string ownFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

fpd::CmdParam intParam(int v) {
    fpd::CmdParam p{};
    p.kind = fpd::kParamValue;
    p.value.type = fpd::kValueInt;
    p.value.intValue = v;
    return p;
}

// The panel in field mode with automatic exposure detection, connected through the core.
class Chain {
public:
    bool Open(uint32_t option, std::string &error) {
        core_ = std::make_unique<fpd::HostCore>((ownFolder() + "/Tobrin.so").c_str());
        if (!core_->ok()) return fail(error, "the SDK core did not load");
        e4sim::Options o;
        o.product = 146;
        o.fieldDose = kDose;
        o.triggerMode = 6;
        sim_ = std::make_unique<e4sim::E4Sim>(o);
        if (!sim_->Start(error)) return false;
        setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(sim_->UdpPort())).c_str(), 1);
        char folder[] = "/tmp/panel_exposure_bench.XXXXXX";
        if (!mkdtemp(folder)) return fail(error, "no work folder");
        work_ = folder;
        std::ofstream(work_ + "/config.ini")
            << "[System]\nCfg_DetectorImp=PanelDriver\nCfg_ConnImp=FpdConnection\nCfg_CaliImp=Morvane\n"
               "Cfg_ProductNo=146\n[Connection]\nCfg_HostIP=127.0.0.1\nCfg_RemoteIP=127.0.0.1\nCfg_RemotePort="
            << sim_->CommandPort() << "\n";
        std::ofstream(work_ + "/calib.ini") << "[offset]\nCfg_Base=" << kBase << "\n";
        if (core_->create(work_.c_str(), &onEvent, &handle_) != 0) return fail(error, "Create failed");
        if (core_->invoke(handle_, 2, nullptr, 0) != 1 || !waitEnd(4, 2, 30000)) return fail(error, "no connection");
        fpd::CmdParam p = intParam(int(option));
        if (core_->invoke(handle_, 6, &p, 1) != 1 || !waitEnd(4, 6, 30000)) return fail(error, "option not set");
        option_ = option;
        return true;
    }
    ~Chain() {
        if (handle_) core_->destroy(handle_);
        if (sim_) sim_->Stop();
        if (!work_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(work_, ec);
        }
    }
    // One exposure the panel finds: the seconds from its notice to the host's image; false (with
    // a reason) when the image did not come, or not as the reference correction gives it.
    bool Expose(double &seconds, double &toEnd, std::string &error) {
        const std::string status = sim_->Control("status");
        const uint32_t frame = uint32_t(std::stoul(status.substr(status.find("frame=") + 6))) + 1;
        uint32_t before;
        {
            std::lock_guard<std::mutex> g(g_host.lock);
            before = g_host.images;
            g_host.ends.clear();
        }
        const Clock::time_point notice = Clock::now();
        if (sim_->Control("aed") != "ok") return fail(error, "the panel took no exposure");
        std::unique_lock<std::mutex> g(g_host.lock);
        if (!g_host.changed.wait_for(g, std::chrono::seconds(30), [&] { return g_host.images > before; }))
            return fail(error, "no image");
        seconds = std::chrono::duration<double>(g_host.imageAt - notice).count();
        if (g_host.frameNo != int(frame)) return fail(error, "the image of another exposure");
        const e4sim::Geometry &geo = sim_->Geom();
        for (uint32_t i = 0; i < g_host.pixels.size(); i += 997) {
            const int light = e4sim::FieldPixel(1, frame, i, geo.width, geo.height, kDose);
            const int want = option_ ? std::clamp(light - e4sim::FieldPixel(1, frame, i, geo.width, geo.height, 0) + kBase,
                                                  0, 65535)
                                     : light;
            if (g_host.pixels[i] != want) return fail(error, "the image is not the reference correction");
        }
        // The acquisition ends with its image: the next exposure finds the driver ready.
        g.unlock();
        if (!waitEnd(4, 1004, 30000)) return fail(error, "the acquisition did not end");
        std::lock_guard<std::mutex> ended(g_host.lock);
        toEnd = std::chrono::duration<double>(g_host.endAt - g_host.imageAt).count();
        return true;
    }

private:
    static bool fail(std::string &error, const char *why) {
        error = why;
        return false;
    }
    std::unique_ptr<fpd::HostCore> core_;
    std::unique_ptr<e4sim::E4Sim> sim_;
    std::string work_;
    int handle_ = 0;
    uint32_t option_ = 0;
};

// Argument: the correction option (0 none, 0x20000 the software post-offset).
void BM_ExposureToImage(benchmark::State &state) {
    Chain chain;
    std::string error;
    if (!chain.Open(uint32_t(state.range(0)), error)) return state.SkipWithError(error.c_str());
    double worst = 0, toEnd = 0;
    for (auto _ : state) {
        double seconds = 0, end = 0;
        if (!chain.Expose(seconds, end, error)) return state.SkipWithError(error.c_str());
        worst = std::max(worst, seconds);
        toEnd += end;
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
    // From the image to the acquisition's end, when the driver takes the next command.
    state.counters["image_to_end_ms"] = benchmark::Counter(toEnd * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_ExposureToImage)->Arg(0)->Arg(0x20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

BENCHMARK_MAIN();
