// The defect finder over a 3072 x 3072 series (3 doses, 4 frames at the highest) for methods 2,
// 6 and 8 at 1 and 4 threads, and the median-sigma cut over a tile partition beside a plain
// nth_element loop over the same tiles. Counters: bytes allocated per finder run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"
#include "morvane/DefectCuts.h"
#include "morvane/DefectFinder.h"

// Measures the defect finder on files it reads from disk, and one of its cuts on a frame held in
// memory. The first finder benchmark to run writes the numbered frame files to a temporary folder,
// which the later ones reuse until the program exits. Tile partitions are built before the timed
// loops, and their run split carries the thread count into the measured calls. Fixed random seeds
// give each build of the data the same values, so timings can be compared between runs.
extern std::atomic<uint64_t> g_allocated;

using namespace morvane;
namespace fs = std::filesystem;

namespace {

constexpr int kSide = 3072;
const int kFrames[3] = {1, 1, 4};

// Dark 1000, light 1000 + dose x 3000, noise, 0.1 % dead pixels; written once as containers.
struct Series {
    fs::path dir;
    Series() {
        dir = fs::temp_directory_path() / ("morvane_bench_finder_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, 8);
        std::uniform_int_distribution<int> where(0, kSide * kSide - 1);
        std::vector<int> dead(std::size_t(kSide) * kSide / 1000);
        // Positions may repeat, so 9437 draws can give slightly fewer distinct dead pixels.
        for (int &d : dead) d = where(rng);
        std::vector<uint16_t> light(std::size_t(kSide) * kSide), dark(light.size());
        int n = 0;
        for (int g = 0; g < 3; ++g)
            for (int k = 0; k < kFrames[g]; ++k) {
                ++n;
                for (std::size_t p = 0; p < light.size(); ++p) {
                    // The light and dark pixel share this value, so their difference is the dose
                    // step plus one further noise draw.
                    const double d = 1000 + noise(rng);
                    dark[p] = uint16_t(d);
                    light[p] = uint16_t(d + (g + 1) * 3000 + noise(rng));
                }
                // A dead pixel shows no response to dose: its light value equals its dark value in
                // every frame.
                for (int d : dead) light[std::size_t(d)] = dark[std::size_t(d)];
                const void *src[2] = {light.data(), dark.data()};
                fpd::CCommonTemplateFile file{fpd::WString(u"defect frames")};
                file.SetBlocks(kSide, kSide, src, 2, uint32_t(light.size() * 2));
                file.SetTftWord(1);
                // Numbering runs on across the groups: 1.dff and 2.dff hold the two lower doses,
                // 3.dff to 6.dff the highest.
                file.SaveToFile((dir / (std::to_string(n) + ".dff")).string(), false);
            }
    }
    ~Series() { fs::remove_all(dir); }
};

Series &series() {
    static Series s;
    return s;
}

// Tile corners are inclusive and the last row and column are clipped to the side. For 3072 and 256
// this gives 12 x 12 = 144 tiles, the first spanning 0 to 255.
CGridPartition tiles(int side, int tile, int threads) {
    GridPartitionRecord r;
    r.bounds = CGridRect(0, 0, side - 1, side - 1);
    for (int y = 0; y < side; y += tile)
        for (int x = 0; x < side; x += tile)
            r.rects.emplace_back(x, y, std::min(x + tile, side) - 1, std::min(y + tile, side) - 1);
    r.tileWidth = r.tileHeight = tile;
    // The split needs the final tile count, so it must follow the loops.
    r.starts = CGridPartition::SplitRuns(int32_t(r.rects.size()), threads);
    CGridPartition p;
    p.Assign(std::move(r));
    return p;
}

void BM_DefectFinder(benchmark::State &state) {
    const int method = int(state.range(0)), threads = int(state.range(1));
    Series &s = series();
    DefectFinderParameters settings;
    settings.Cfg_FindMethod = method;
    settings.Cfg_EnablePreGridPartition = true;
    for (auto &set : settings.hardCut) set[0] = {100, 65000};
    for (auto &set : settings.weakCut)
        for (auto &w : set) w = {6, 6, 12, 12, 0};
    settings.Cfg_StdWeakCut4S2 = 64;
    // Cfg_FindDefectMaxThreads keeps its default of 4; the benchmark's thread argument enters only
    // here.
    for (auto &p : settings.partitions) p = tiles(kSide, 256, threads);
    std::vector<uint8_t> map(DefectMapBytes(kSide, kSide, method, 2, false));
    const fpd::WString prefix = fpd::NarrowToWide(s.dir.string() + "/");
    uint64_t allocated = 0;
    for (auto _ : state) {
        DefectFinderRun run;
        run.map = map.data();
        run.mapBytes = map.size();
        // Method 2 gets all three dose groups, 1 + 1 + 4 = 6 frames; the other methods get one
        // group of 4.
        run.groupCount = method == 2 ? 3 : 1;
        for (int g = 0; g < run.groupCount; ++g) run.framesPerGroup[g] = method == 2 ? kFrames[g] : 4;
        run.fullWidth = run.fullHeight = kSide;
        run.keyArea = KeyArea{0, 0, kSide - 1, kSide - 1};
        run.tftMask = 1;
        // Reading the counter right around the call keeps the map and the partitions out of the
        // figure.
        const uint64_t before = g_allocated.load();
        benchmark::DoNotOptimize(FindDefectPointsByGrid(prefix, settings, run));
        allocated += g_allocated.load() - before;
    }
    state.counters["alloc_MB_per_run"] = double(allocated) / 1e6 / double(state.iterations());
}

// The median-sigma cut over 256 x 256 tiles, and a plain loop taking each tile's median.
struct CutFrameData {
    std::vector<uint16_t> image;
    CutFrameData() : image(std::size_t(kSide) * kSide) {
        std::mt19937 rng(9);
        std::normal_distribution<double> noise(4000, 30);
        for (auto &v : image) v = uint16_t(noise(rng));
    }
};

void BM_MedianSigmaCut(benchmark::State &state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count.
    static CutFrameData data;
    const CGridPartition p = tiles(kSide, 256, int(state.range(0)));
    std::vector<uint8_t> map(data.image.size());
    SelectionFlags sel;
    sel.goodOnly = 1;
    for (auto _ : state) {
        // Clearing stops marks of one iteration from reaching the next; its cost is part of the
        // measured time.
        std::fill(map.begin(), map.end(), 0);
        int count = 0;
        RunCutByMedianSigma(map.data(), data.image.data(), CutFrame{kSide, kSide, kSide}, p, 4, 4, sel, 0, 0, nullptr,
                            &count);
        benchmark::DoNotOptimize(count);
    }
}

void BM_TileNthElementPlain(benchmark::State &state) {
    static CutFrameData data;
    const CGridPartition p = tiles(kSide, 256, 1);
    std::vector<uint16_t> buf;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const CGridRect &t : p.Rects()) {
            // Clearing keeps the capacity, so later tiles of the same size reuse the buffer.
            buf.clear();
            for (int y = t.y0; y <= t.y1; ++y)
                buf.insert(buf.end(), data.image.begin() + std::ptrdiff_t(y) * kSide + t.x0,
                           data.image.begin() + std::ptrdiff_t(y) * kSide + t.x1 + 1);
            // For 65536 values this places the element of index 32768, the upper of the two middle
            // ones, without a full sort.
            std::nth_element(buf.begin(), buf.begin() + std::ptrdiff_t(buf.size() / 2), buf.end());
            sum += buf[buf.size() / 2];
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

// Wall time is reported because CPU time of the calling thread would leave out work done on other
// threads.
BENCHMARK(BM_DefectFinder)->ArgsProduct({{2, 6, 8}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MedianSigmaCut)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileNthElementPlain)->Unit(benchmark::kMillisecond);
