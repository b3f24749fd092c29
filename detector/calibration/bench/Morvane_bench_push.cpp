// PushImage of a 3072 x 3072 frame of the synthetic panel through the calibration object, with
// offset, gain and defect templates made from the panel's own frames; beside memcpy of the frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "morvane/TemplateNames.h"
#include "testhost/CalibrationTestHost.h"
#include "testsupport/SyntheticPanel.h"

extern std::atomic<uint64_t> g_allocated;

namespace {

constexpr int kSide = 3072;

// A host that only counts the frames handed back (the journal of the test host copies them).
class CountingHost : public morvane_test::CalibrationTestHost {
public:
    int CorrectFinished(uint8_t ok, const uint16_t *, int, const fpd::FrameInfo *, int32_t) override {
        ok ? ++good : ++bad;
        return 0;
    }
    uint64_t good = 0, bad = 0;
};

// The push's correction stages called one after the other, without the push around them.
class StageObject : public morvane::CDynamicCalibration {
public:
    void RunStages(uint16_t *image) {
        const bool withGain = UseOffsetWithGain();
        ApplyOffsetStage(image, nullptr, withGain);
        if (!withGain) ApplyGainStage(image);
        ApplyDefectStage(image, false, false, false);
    }
};

// A work folder with the templates of the panel and a calibration object prepared on it.
struct PushRig {
    boost::filesystem::path dir;
    testsupport::SyntheticPanel panel;
    std::vector<uint16_t> frame;
    CountingHost host;
    StageObject object;

    PushRig(const std::string &ini, uint32_t option) : panel(Spec()) {
        namespace fs = boost::filesystem;
        dir = fs::temp_directory_path() / fs::unique_path("morvane-bench-%%%%-%%%%");
        const std::string folder = (dir / "Correct" / "Default").string() + "/";
        fs::create_directories(folder);
        std::ofstream((dir / "calib.ini").string()) << "[offset]\nCfg_Base=100\n" << ini;
        morvane::NamingContext c;
        c.folder = folder;
        c.width = c.fullWidth = kSide;
        c.height = c.fullHeight = kSide;
        const std::size_t n = panel.PixelCount();
        const std::vector<uint16_t> dark = panel.Dark(1), flood = panel.Light(2000, 2);
        std::vector<uint16_t> gain(n);
        for (std::size_t i = 0; i < n; ++i) gain[i] = uint16_t(std::max(1, int(flood[i]) - int(dark[i])) + 100);
        fpd::CCommonTemplateFile off(u"offset");
        off.SetImage(kSide, kSide, dark.data(), uint32_t(n * 2));
        off.SaveToFile(morvane::OffsetTemplatePath(c, morvane::OffsetChoice{}), true);
        fpd::CGainTemplateFile g;
        g.SetGainImageCount(1);
        g.Create(kSide, kSide, 0);
        g.WriteImage(0, gain.data(), uint32_t(n * 2));
        g.SetU16(422, 5000);
        g.SetU16(424, 3000);
        g.SaveToFile(morvane::GainTemplatePath(c), true);
        fpd::CDefectTemplateFile d;
        const std::vector<uint8_t> rows(kSide), columns(kSide);
        d.Create(kSide, kSide, panel.DefectMap().data(), rows.data(), columns.data(), nullptr);
        d.SaveToFile(fpd::StringToWString(morvane::DefectTemplatePath(c)), true);
        host.Override(2001, 156);
        host.Override(322, 1);  // the module's own gain template, not the factory ones
        host.Override(5022, int(option));
        object.Init(&host, kSide, kSide, kSide, kSide, fpd::StringToWString(dir.string()).c_str(), u"", 4);
        object.PrepareCorrection(option, 0, false);
        frame = panel.Light(2000, 3);
    }
    ~PushRig() {
        boost::system::error_code ec;
        boost::filesystem::remove_all(dir, ec);
    }
    static testsupport::PanelSpec Spec() {
        testsupport::PanelSpec s;
        s.width = s.height = kSide;
        for (uint32_t i = 0; i < 3000; ++i) s.dead.push_back({(i * 7919u) % kSide, (i * 104729u) % kSide});
        return s;
    }
    void Push() {
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        object.PushImage(frame.data(), kSide * kSide * 2, &info);
    }
};

void RunPush(benchmark::State &state, const std::string &ini, uint32_t option) {
    PushRig rig(ini, option);
    rig.Push();  // the first frame may allocate
    // The host's journal of attribute reads is emptied at every frame: its growth is the
    // host's, not the push's.
    rig.host.attrReads.clear();
    const uint64_t before = g_allocated.load();
    for (auto _ : state) {
        rig.Push();
        rig.host.attrReads.clear();
    }
    const double bytes = double(kSide) * kSide * 4;
    state.counters["alloc_bytes_per_iter"] = double(g_allocated.load() - before) / double(state.iterations());
    state.counters["bandwidth"] = benchmark::Counter(bytes * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = double(rig.host.bad);
}

void BM_PushOffsetGainDefect(benchmark::State &s) { RunPush(s, "", 0x150000); }
void BM_PushWithClipping(benchmark::State &s) {
    RunPush(s, "[else]\nCfg_EnableClipping=1\nCfg_ClippingMethod=1\nCfg_EnableLowClipping=1\nCfg_LowClippingValue=100\n",
            0x150000);
}
void BM_PushWithGridAndOdml(benchmark::State &s) { RunPush(s, "[od-ml]\nCfg_EnableOdml=1\n", 0x1150000); }
// The sum of the offset, gain and defect stages of BM_PushOffsetGainDefect on a fresh copy of
// the frame (the copy is not timed).
void BM_PushStagesAlone(benchmark::State &state) {
    PushRig rig("", 0x150000);
    std::vector<uint16_t> image(rig.frame.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), rig.frame.data(), image.size() * 2);
        state.ResumeTiming();
        rig.object.RunStages(image.data());
    }
}
void BM_PushMemcpy(benchmark::State &s) {
    std::vector<uint16_t> a(std::size_t(kSide) * kSide, 1), b(a.size());
    for (auto _ : s) {
        std::memcpy(b.data(), a.data(), a.size() * 2);
        benchmark::ClobberMemory();
    }
    s.counters["bandwidth"] = benchmark::Counter(double(a.size()) * 4 * double(s.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PushMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushOffsetGainDefect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushStagesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushWithClipping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushWithGridAndOdml)->Unit(benchmark::kMillisecond);
