// The image event of the sensor link against memcpy plus the same two brix_ calls (target: at
// most 1.10 times). Log lines go to a handler that drops them, as a quiet host would.
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <cstring>
#include <vector>

#include "Tarn.h"
#include "brixImage.h"
#include "fpd/HostApi.h"
#include "tobrinsim/Panel.h"

namespace {

constexpr int Width = 1000, Height = 1500;

struct CoreImage {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(size_t(Width) * Height);
    fpd::ImageProperty tag {};
    fpd::FpdImageRecord record {};
    CoreImage()
    {
        tobrinsim_generate(3, Width, Height, pixels.data());
        tag.id = fpd::kImageTagCenterValue;
        tag.value.intValue = 10000;
        record = {uint32_t(Width), uint32_t(Height), 2, pixels.data(), 1, &tag};
    }
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void BM_TarnImageEvent(benchmark::State &state)
{
    qInstallMessageHandler(quiet);
    CoreImage image;
    Tarn tarn;
    for (auto _ : state) {
        TarnSession::coreCallback(1, 1001, 0, "", 0, 0, int(sizeof image.record), &image.record);
        benchmark::DoNotOptimize(tarn.getSensorData().normImage.data);
    }
    qInstallMessageHandler(nullptr);
}

void BM_MemcpyAndBrix(benchmark::State &state)
{
    CoreImage image;
    cv::Mat norm, init;
    for (auto _ : state) {
        cv::Mat raw(Height, Width, CV_16UC1);
        std::memcpy(raw.data, image.pixels.data(), image.pixels.size() * 2);
        norm = brix_NormSensorImg(raw);
        int level = 0;
        init = brix_InitSensorImg(norm, level);
        benchmark::DoNotOptimize(init.data);
    }
}

}  // namespace

BENCHMARK(BM_TarnImageEvent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyAndBrix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
