// Correction kernels against memcpy of the same frame and against plain scalar loops written
// straight from the formulas. Counters: bytes read plus written per second, the ratio to
// memcpy's bandwidth of the same frame, bytes allocated per iteration, and for lane runs the
// processor time per lane.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <thread>
#include <time.h>
#include <type_traits>
#include <vector>

#include "morvane/DefectKernels.h"
#include "morvane/Kernels.h"
#include "morvane/Lanes.h"
#include "morvane/Statistics.h"
#include "portable/FactoryShading.h"
#include "portable/GainApplying.h"
#include "portable/GainGeneration.h"
#include "portable/ImageGroups.h"
#include "portable/OffsetApplying.h"

// ---- Allocation counter -------------------------------------------------------------------
std::atomic<uint64_t> g_allocated{0};  // also read by the filter benchmarks
// Every request is added to one running total and nothing is ever subtracted, so the difference of
// two readings is bytes requested between them, not bytes still held. The size is counted as asked
// for; a request for 0 bytes adds nothing but still mallocs 1, because operator new may not return
// null.
void *operator new(std::size_t n) {
    g_allocated += n;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete have to be replaced along with new and
// hand it back with free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace morvane;

namespace {

struct Size {
    int w, h;
};
// The first argument of every benchmark here is an index into this table. The loops in frames and
// framesAnd and the "frames" text in main repeat its length and contents by hand and must change
// with it. Both sides must be at least 64, or the tile loop in BM_TileMedianFullSort would start
// at a negative index.
const Size kSizes[] = {{4267, 4267}, {3072, 3072}, {1500, 1128}};

// A synthetic panel: offset gradient, gain vignetting, noise.
struct Panel {
    int w, h, n;
    // templates holds four whole frames one after another, so pixel i of template j is at j * n +
    // i. out is scratch shared by all benchmarks of this size: each one finds there whatever the
    // previous one left.
    std::vector<uint16_t> raw, offset, gain, templates, out, ghost;
    std::vector<uint8_t> map1, map01;
    explicit Panel(Size s) : w(s.w), h(s.h), n(s.w * s.h) {
        // The fixed seed gives the same panel on every run, so results from two runs are measured
        // on equal data.
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0, 20);
        raw.resize(std::size_t(n)), offset.resize(std::size_t(n)), gain.resize(std::size_t(n)), out.resize(std::size_t(n)),
            ghost.resize(std::size_t(n)), templates.resize(std::size_t(n) * 4), map1.assign(std::size_t(n), 0),
            map01.assign(std::size_t(n), 0);
        // r2 is the squared distance from the centre to a corner. It scales the vignetting below
        // to 1.0 in the centre and 0.6 in the corner at x = 0, y = 0.
        const double cx = w / 2.0, cy = h / 2.0, r2 = cx * cx + cy * cy;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                const double vig = 1.0 - 0.4 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2;
                // The gradient runs from 800 to just under 1100, far above the noise sigma of 20,
                // so the conversion to uint16_t does not go negative. At the top end the brightest
                // template is about 1100 + 16000 = 17100, well inside 16 bits.
                offset[i] = uint16_t(800 + 200.0 * x / w + 100.0 * y / h + noise(rng));
                gain[i] = uint16_t(offset[i] + 12000 * vig + noise(rng));
                raw[i] = uint16_t(offset[i] + 9000 * vig + noise(rng));
                ghost[i] = uint16_t(1000 + noise(rng) + 20);
                // The four templates sit at 4000, 8000, 12000 and 16000 above the offset in the
                // centre, the same values the multi-point benchmarks pass as levels. They carry
                // the noise of offset but none of their own.
                for (int j = 0; j < 4; ++j) templates[std::size_t(j) * std::size_t(n) + i] = uint16_t(offset[i] + (j + 1) * 4000 * vig);
            }
        // Positions are drawn with replacement, so n / 1000 is an upper limit on the marks: 1500 x
        // 1128 makes 1692 draws and perhaps a few fewer defects. BM_DefectList sizes its list from
        // this limit.
        for (int i = 0; i < n / 1000; ++i) map01[rng() % std::size_t(n)] = 1;
        for (int i = 0; i < n / 100; ++i) map1[rng() % std::size_t(n)] = 1;
    }
};

// Builds a panel on first use and keeps it until the program ends. std::map never moves its nodes,
// so a reference handed out earlier stays valid when another size is added. The index is not
// checked and must be 0, 1 or 2.
Panel &panel(int index) {
    static std::map<int, Panel> panels;
    auto it = panels.find(index);
    if (it == panels.end()) it = panels.emplace(index, Panel(kSizes[index])).first;
    return it->second;
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// memcpy of the frame on this thread, bytes read plus written per CPU second: the median of
// seven copies, taken just before a benchmark's own loop, so that its ratio is of one run.
double memcpyBandwidth(Panel &p) {
    // After the sort, t[3] is the middle of the seven times, so a single slow copy, such as the
    // first one touching cold pages, does not shift the reference. The 4.0 is 2 bytes read plus 2
    // written per pixel.
    double t[7];
    for (double &v : t) {
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::memcpy(p.out.data(), p.raw.data(), std::size_t(p.n) * 2);
        // Tells the compiler that memory may be observed here, so it can't drop a copy whose
        // result the next one overwrites.
        benchmark::ClobberMemory();
        v = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }
    std::sort(std::begin(t), std::end(t));
    return 4.0 * double(p.n) / t[3];
}

// Does nothing, but its address matters: measure compares against it to decide whether to pause
// the timer around a restore.
void restoreNothing(Panel &) {}

// Runs body on the frame of the benchmark's first argument and reports bandwidth for
// bytesPerPixel read plus written and its ratio to memcpy's bandwidth of the same frame
// (`vs_memcpy`: per processor second of this thread; for lane runs per wall second). Kernels
// that work in place pass a restore step: it puts the raw frame back before every call with the
// timer paused. Lane runs pass their lane count and report the processor time of all threads
// per lane and call (`cpu_ms_per_lane`) beside the wall time.
template <class Body>
void measure(benchmark::State &state, int bytesPerPixel, Body body, void (*restore)(Panel &) = restoreNothing,
             int lanes = 0) {
    Panel &p = panel(int(state.range(0)));
    const double reference = memcpyBandwidth(p);
    // The warm-up must see the same input as the timed calls, so in-place kernels get their raw
    // frame before it too.
    restore(p);
    body(p);  // warm-up, and first-use allocations stay out of the count
    // Read after the warm-up, so bodies that set up their buffers on the first call don't have
    // that counted. Whatever a body allocates on each call still shows.
    const uint64_t before = g_allocated.load();
    const bool paused = restore != restoreNothing;
    // With lanes the work is spread over other threads, which this thread's CPU clock would miss,
    // so the clock of the whole process is used.
    const clockid_t clock = lanes > 0 ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        if (paused) {
            state.PauseTiming();
            restore(p);
            state.ResumeTiming();
        }
        // These readings surround the body alone, so the restore and the cost of pausing the timer
        // stay out of cpu and wall, and with them out of vs_memcpy.
        const double cpuStart = cpuSeconds(clock), wallStart = cpuSeconds(CLOCK_MONOTONIC);
        body(p);
        benchmark::ClobberMemory();
        wall += cpuSeconds(CLOCK_MONOTONIC) - wallStart;
        cpu += cpuSeconds(clock) - cpuStart;
    }
    const double bytes = double(p.n) * bytesPerPixel, runs = double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes * runs));
    state.counters["alloc_bytes_per_iter"] = double(g_allocated.load() - before) / runs;
    state.counters["bandwidth"] = benchmark::Counter(bytes * runs, benchmark::Counter::kIsRate);
    // Both sides are bytes per second, so a kernel that touches more bytes per pixel may score
    // above 1: at 6 bytes per pixel, one that takes exactly as long as the 4-byte memcpy gives 6 /
    // 4 = 1.5. The reference is a single-thread copy for lane runs as well, so their ratio
    // includes the gain from the extra lanes.
    state.counters["vs_memcpy"] = bytes * runs / (lanes > 0 ? wall : cpu) / reference;
    if (lanes > 0) state.counters["cpu_ms_per_lane"] = cpu * 1e3 / runs / lanes;
    state.SetLabel(std::to_string(p.w) + "x" + std::to_string(p.h));
}

// The same copy as the reference, sent through the full harness. Its vs_memcpy should be near 1,
// and the distance from 1 shows the noise to expect in the other ratios.
void BM_Memcpy(benchmark::State &s) {
    measure(s, 4, [](Panel &p) { std::memcpy(p.out.data(), p.raw.data(), std::size_t(p.n) * 2); });
}

void BM_Offset(benchmark::State &s) {
    // The 6 bytes are raw and offset read and out written, 2 each. Input and output are separate
    // buffers, so no restore is needed.
    measure(s, 6, [](Panel &p) { SubtractOffsetClamped(p.out.data(), p.raw.data(), p.offset.data(), nullptr, 16, 100, p.n); });
}
void BM_OffsetPlain(benchmark::State &s) {
    measure(s, 6, [](Panel &p) {
        for (int i = 0; i < p.n; ++i) {
            // The operands are promoted to int, so the difference may go negative before it is
            // clamped: raw 900 and offset 950 give 50, raw 1000 and offset 1150 give -50 and are
            // stored as 0.
            const int v = p.raw[std::size_t(i)] + 100 - p.offset[std::size_t(i)];
            p.out[std::size_t(i)] = uint16_t(v <= 0 ? 0 : v >= 65535 ? 65535 : v);
        }
    });
}
void BM_Gain16(benchmark::State &s) {
    measure(s, 6, [](Panel &p) { ApplyGainLinear(p.out.data(), p.raw.data(), p.gain.data(), 12000, 16, 100, p.n); });
}
void BM_Gain14(benchmark::State &s) {
    measure(s, 6, [](Panel &p) { ApplyGainLinear(p.out.data(), p.raw.data(), p.gain.data(), 12000, 14, 100, p.n); });
}
void BM_Gain16Plain(benchmark::State &s) {
    measure(s, 6, [](Panel &p) {
        for (int i = 0; i < p.n; ++i) {
            const double g = p.gain[std::size_t(i)];
            // Scales the signal above 100 so that a pixel equal to its gain value lands on 12000.
            // With raw 3100 and gain 6050 this is 3000 * 11900 / 5950 + 100 = 6100. The divisor
            // can't reach zero on this panel, whose gain values are in the thousands.
            const double x = (p.raw[std::size_t(i)] - 100.0) * (12000 - 100.0) / (g - 100) + 100;
            // The limits are tested before the cast, since converting a double outside the range
            // of uint16_t is undefined. Values between the limits are truncated, not rounded.
            p.out[std::size_t(i)] = uint16_t(x <= 0.5 ? 0 : x >= 65534.5 ? 65535 : x);
        }
    });
}
// Puts the raw frame back into the output, for kernels that work in place.
void restoreRaw(Panel &p) { std::memcpy(p.out.data(), p.raw.data(), std::size_t(p.n) * 2); }

// In place: the image read and written, the offset and gain templates read.
void BM_OffsetGain(benchmark::State &s) {
    measure(s, 8, [](Panel &p) { ApplyOffsetGainLinear(p.out.data(), p.offset.data(), p.gain.data(), 12000, 16, 100, p.n); },
            restoreRaw);
}
void BM_MultiGain2(benchmark::State &s) {
    // Static, so that the lambda can use it without a capture. The values must stay in step with
    // the heights of the templates built in Panel; with two points only the first two are paired
    // with a template.
    static const uint16_t levels[] = {4000, 8000, 12000, 16000};
    measure(s, 8, [](Panel &p) { ApplyMultiPointGain(p.out.data(), 2, p.templates.data(), levels, 16, 100, p.n, p.n, 0); },
            restoreRaw);
}
void BM_MultiGain4(benchmark::State &s) {
    static const uint16_t levels[] = {4000, 8000, 12000, 16000};
    // 4 bytes for the image read and written plus 2 for each of the four templates. With two
    // templates the same sum gives 8.
    measure(s, 12, [](Panel &p) { ApplyMultiPointGain(p.out.data(), 4, p.templates.data(), levels, 16, 100, p.n, p.n, 0); },
            restoreRaw);
}
void BM_Clip(benchmark::State &s) {
    measure(s, 4, [](Panel &p) { ClipToLevel(p.out.data(), p.raw.data(), 16, 9000, p.n); });
}
void BM_ClipPlain(benchmark::State &s) {
    measure(s, 4, [](Panel &p) {
        for (int i = 0; i < p.n; ++i) p.out[std::size_t(i)] = p.raw[std::size_t(i)] < 9000 ? p.raw[std::size_t(i)] : 9000;
    });
}
void BM_Ghost(benchmark::State &s) {
    measure(s, 6, [](Panel &p) { CompensateGhostLinear(p.out.data(), p.raw.data(), p.ghost.data(), p.n, 0.2364, 1000, 65535); });
}
void BM_Mean(benchmark::State &s) {
    // Only reading is counted, as no frame is written. DoNotOptimize keeps the mean alive; without
    // a use of the result the compiler could remove the work.
    measure(s, 2, [](Panel &p) { benchmark::DoNotOptimize(MeanU16(p.raw.data(), uint32_t(p.n))); });
}
void BM_MeanPlain(benchmark::State &s) {
    measure(s, 2, [](Panel &p) {
        // 64 bits are needed: 4267 x 4267 pixels at up to 65535 can add up to about 1.2e12, far
        // beyond 32 bits.
        uint64_t sum = 0;
        for (int i = 0; i < p.n; ++i) sum += p.raw[std::size_t(i)];
        benchmark::DoNotOptimize(sum / uint64_t(p.n));
    });
}
void BM_Smooth(benchmark::State &s) {
    const int radius = int(s.range(1));
    // The count stays at 4 bytes per pixel for every radius, so the runs with different radii
    // compare directly by time.
    measure(s, 4, [radius](Panel &p) { SmoothImageBox(p.out.data(), p.raw.data(), uint16_t(p.w), uint16_t(p.h), uint8_t(radius)); });
}
void BM_DefectDirect(benchmark::State &s) {
    const bool onePercent = s.range(1) != 0;
    // Corrects out in place, so the raw frame is put back each time; otherwise later calls would
    // work on pixels that are already filled in.
    measure(s, 4, [onePercent](Panel &p) {
        InterpolateDefectPixels(p.out.data(), (onePercent ? p.map1 : p.map01).data(), nullptr, 0, 16, p.w, p.h, 0, 0, 0, 0, 0);
    }, restoreRaw);
}
void BM_DefectList(benchmark::State &s) {
    const bool onePercent = s.range(1) != 0;
    Panel &p0 = panel(int(s.range(0)));
    // Room for one record per marked pixel with some to spare. At 3072 x 3072 the 1 % map has at
    // most 94371 marks and the list 104857 + 64 records; the 0.1 % map has at most 9437 against
    // 10485 + 64.
    std::vector<NeighbourRecord> records(std::size_t(p0.n / (onePercent ? 90 : 900)) + 64);
    DefectNeighbourList list;
    list.capacity = uint32_t(records.size());
    // The list only points into records, so the vector must outlive it and must not be resized.
    list.records = records.data();
    // Built once before measure, so the timing covers applying the list only, while
    // BM_DefectDirect works from the map on every call.
    if (!BuildDefectNeighbourList(&list, (onePercent ? p0.map1 : p0.map01).data(), nullptr, 0, p0.w, p0.h, 0, 0, 0, 0, 0))
        s.SkipWithError("list does not fit");
    measure(s, 4, [&list](Panel &p) { ApplyDefectNeighbourList(p.out.data(), &list, 16); }, restoreRaw);
}
void BM_Lag(benchmark::State &s) {
    const int depth = 10;
    Panel &p0 = panel(int(s.range(0)));
    // Eleven history frames of doubles plus the four buffers below make 15 doubles per pixel,
    // about 2.2 GB for the 4267 x 4267 panel.
    std::vector<std::vector<double>> slots(depth + 1, std::vector<double>(std::size_t(p0.n)));
    std::vector<double *> history;
    for (auto &v : slots) history.push_back(v.data());
    std::vector<double> s1(std::size_t(p0.n)), s2(std::size_t(p0.n)), tail(std::size_t(p0.n)), near(std::size_t(p0.n));
    LagParams params{-0.9, -0.2, 0.05, 0.02, -0.05, -0.01, 0.01, 0.004};
    int k = 0;
    // Runs frames 0 to 11 first, so the timed calls have a frame index beyond depth and a history
    // that has been filled. k is not reset: the warm-up in measure gets 12 and each later call the
    // next number.
    for (; k <= depth + 1; ++k) {
        p0.out = p0.raw;
        ApplyLagCorrection(p0.out.data(), history.data(), s1.data(), s2.data(), tail.data(), near.data(), k, params, depth, 16, p0.n);
    }
    // 4 bytes for the image read and written plus 8 for each of the 15 doubles, 124 in all.
    measure(s, 4 + 8 * (depth + 5), [&](Panel &p) {
        ApplyLagCorrection(p.out.data(), history.data(), s1.data(), s2.data(), tail.data(), near.data(), k++, params, depth, 16, p.n);
    }, restoreRaw);
}
void BM_TileMedianNth(benchmark::State &s) {
    measure(s, 2, [](Panel &p) {
        uint16_t m = 0;
        MaxTileMedianU16(p.raw.data(), p.w, p.h, &m);
        benchmark::DoNotOptimize(m);
    });
}
void BM_TileMedianFullSort(benchmark::State &s) {
    measure(s, 2, [](Panel &p) {
        // Allocated inside the body on purpose of the count: 4096 samples of 2 bytes appear as
        // 8192 in alloc_bytes_per_iter.
        std::vector<uint16_t> scratch(4096);
        uint16_t best = 0;
        for (int top = 0; top < p.h; top += 64)
            for (int left = 0; left < p.w; left += 64) {
                // Tiles that would cross the right or lower edge are moved back inside and overlap
                // their neighbour, so each one has the full 4096 pixels. At width 1500 the last
                // tile starts at 1436 instead of 1472.
                const int t = std::min(top, p.h - 64), l = std::min(left, p.w - 64);
                std::size_t n = 0;
                for (int y = t; y < t + 64; ++y)
                    for (int x = l; x < l + 64; ++x) scratch[n++] = p.raw[std::size_t(y) * std::size_t(p.w) + std::size_t(x)];
                std::sort(scratch.begin(), scratch.end());
                // With an even count there are two middle values; index 2048 takes the upper one.
                // The result is the largest tile median of the frame.
                best = std::max(best, scratch[2048]);
            }
        benchmark::DoNotOptimize(best);
    });
}
void BM_OffsetLanes(benchmark::State &s) {
    // Static, so one pool serves every lane count and every repeat of this benchmark, and setting
    // it up is not part of each run.
    static LanePool pool;
    const int lanes = int(s.range(1));
    measure(s, 6, [lanes](Panel &p) {
        SubtractOffsetParallel(false, lanes, p.out.data(), p.raw.data(), p.offset.data(), nullptr, 16, 100, p.n, &pool);
    }, restoreNothing, lanes);
}
void BM_OffsetGainLanes(benchmark::State &s) {
    static LanePool pool;
    const int lanes = int(s.range(1));
    measure(s, 8, [lanes](Panel &p) {
        ApplyOffsetGainParallel(false, lanes, p.out.data(), p.offset.data(), p.gain.data(), 12000, 16, 100, p.n, &pool);
    }, restoreRaw, lanes);
}
void BM_MemcpyLanes(benchmark::State &s) {
    static LanePool pool;
    const int lanes = int(s.range(1));
    measure(s, 4, [lanes](Panel &p) {
        // Run takes a plain function pointer and a void pointer, so the lane function can't
        // capture and gets its data through this struct. The struct lives on the stack of this
        // call and must stay valid until every lane is done.
        struct Ctx { Panel *p; int lanes; } ctx{&p, lanes};
        pool.Run(lanes, [](void *c, int lane) {
            auto &x = *static_cast<Ctx *>(c);
            const LaneSlice sl = SliceOfLane(x.p->n, x.lanes, lane);
            // start and count are in pixels: the pointer arithmetic scales start by itself, but
            // memcpy needs count * 2 bytes.
            std::memcpy(x.p->out.data() + sl.start, x.p->raw.data() + sl.start, std::size_t(sl.count) * 2);
        }, &ctx);
    }, restoreNothing, lanes);
}

void BM_SubtractDark(benchmark::State &s) {
    static const fpd::portable::PixelTypeInfo type(0, 16);
    measure(s, 6, [](Panel &p) {
        fpd::portable::SubtractDark(p.out.data(), p.raw.data(), type, uint64_t(p.n), p.offset.data(), 100, 0);
    });
}
void BM_SubtractDarkPlain(benchmark::State &s) {
    measure(s, 6, [](Panel &p) {
        for (int i = 0; i < p.n; ++i) {
            const uint16_t a = p.raw[std::size_t(i)], t = p.offset[std::size_t(i)];
            uint16_t v;
            // The same result as the clamped sum in BM_OffsetPlain, reached by comparing first so
            // that no intermediate value is negative. A pixel 50 below its offset gives 100 - 50 =
            // 50, one 100 or more below gives 0, and one 65435 or more above gives 65535.
            if (a >= t)
                v = a - t >= 65535 - 100 ? 65535 : uint16_t(100 + (a - t));
            else
                v = t - a >= 100 ? 0 : uint16_t(100 - (t - a));
            p.out[std::size_t(i)] = v;
        }
    });
}
// The portable gain lanes: two dose points; the raw frame is restored outside the timing.
void BM_PortableGainLanes(benchmark::State &s) {
    static LanePool pool;
    static const uint16_t targets[] = {4000, 8000};
    static const fpd::portable::PixelTypeInfo type(0, 16);
    const int lanes = int(s.range(1));
    measure(s, 8, [lanes](Panel &p) {
        fpd::portable::ApplyMultipleGain(p.out.data(), type, uint64_t(p.n), 2, p.templates.data(), targets, 0, false,
                                         lanes, 100, 0, &pool);
    }, restoreRaw, lanes);
}
// Factory gain over two frames, then shading with frames 2 and 3 as flat field and map; the raw
// frame is restored outside the timing.
void BM_FactoryShadingLanes(benchmark::State &s) {
    static LanePool pool;
    // The first pair belongs to template frames 0 and 1, the second to frames 2 and 3, which the
    // call reaches by moving the template pointer on by 2 * n. Both pairs match the heights set in
    // Panel.
    static const uint16_t factoryTargets[] = {4000, 8000}, gainTargets[] = {12000, 16000};
    static const fpd::portable::PixelTypeInfo type(0, 16);
    const int lanes = int(s.range(1));
    measure(s, 10, [lanes](Panel &p) {
        fpd::portable::ApplyGainFactoryAndShading(p.out.data(), type, uint64_t(p.n), 2, p.templates.data(),
                                                  factoryTargets, p.templates.data() + 2 * std::size_t(p.n),
                                                  gainTargets, false, lanes, 0, 0, 100, 0, &pool);
    }, restoreRaw, lanes);
}

// ---- Frame sums of the template generators ------------------------------------------------
// Adding reads the frame and reads and writes the 64-bit sums: 2 + 16 bytes per pixel.
const fpd::portable::PixelTypeInfo kU16(0, 16);

void BM_ImageSumAdd(benchmark::State &s) {
    fpd::portable::ImageSum sum;
    measure(s, 18, [&sum](Panel &p) {
        // Initialised on the first call, which is the warm-up in measure, so this set-up is
        // neither timed nor counted. The sums then keep growing over all iterations.
        if (!sum.SumBuffer()) sum.Init(kU16, uint64_t(p.n), 1, 0);
        sum.Add(p.raw.data(), 0);
    });
}
void BM_ImageSumAddPlain(benchmark::State &s) {
    std::vector<uint64_t> sums;
    measure(s, 18, [&sums](Panel &p) {
        // Allocates and zeroes only on the warm-up call. Later the size already fits and the sums
        // carry on, as in BM_ImageSumAdd.
        sums.resize(std::size_t(p.n));
        for (int i = 0; i < p.n; ++i) sums[std::size_t(i)] += p.raw[std::size_t(i)];
    });
}
void BM_ImageSumAverage(benchmark::State &s) {
    fpd::portable::ImageSum sum;
    measure(s, 10, [&sum](Panel &p) {
        if (!sum.SumBuffer()) {
            sum.Init(kU16, uint64_t(p.n), 1, 0);
            // Three frames are added during the warm-up only; the timed calls run just Average.
            for (int k = 0; k < 3; ++k) sum.Add(p.raw.data(), 0);
        }
        sum.Average(p.out.data(), 0);
    });
}
void BM_AccumulatorAddPart(benchmark::State &s) {
    fpd::portable::ImageAccumulatorGroup acc;
    measure(s, 18, [&acc](Panel &p) {
        if (!acc.PartSums(0, false)) acc.Init(kU16, uint64_t(p.n), 1, true);
        acc.AddPart(p.raw.data(), 0, false);
    });
}
void BM_AverageCorrected(benchmark::State &s) {
    fpd::portable::ImageAccumulatorGroup acc;
    measure(s, 12, [&acc](Panel &p) {
        // One raw frame and one offset frame are accumulated in the warm-up, so the loop times
        // only the corrected average.
        if (!acc.PartSums(0, false)) {
            acc.Init(kU16, uint64_t(p.n), 1, true);
            acc.AddContiguous(p.raw.data(), false, false);
            acc.AddContiguous(p.offset.data(), false, true);
        }
        acc.AverageCorrected(p.out.data(), p.offset.data(), 100, 0, nullptr, nullptr);
    });
}
void BM_BuildShadingMap(benchmark::State &s) {
    fpd::portable::DoGainData factory;
    std::vector<uint16_t> work;
    measure(s, 4, [&](Panel &p) {
        if (!factory.HasData()) {
            factory.SetData(kU16, uint64_t(p.n), 1, {12000.0}, p.gain.data(), 0, 0, 0, 0);
            // One extra pixel on each side of the frame, so 3074 x 3074 samples for the 3072
            // panel.
            work.resize(std::size_t(p.w + 2) * std::size_t(p.h + 2));
        }
        // The copy and the clearing of work are part of the timed body here, unlike the paused
        // restore of other benchmarks, so the result includes both.
        std::memcpy(p.out.data(), p.raw.data(), std::size_t(p.n) * 2);
        std::fill(work.begin(), work.end(), 0);
        uint64_t mean = 0;
        double ratio = 0;
        fpd::portable::BuildShadingMap(p.out.data(), &mean, &ratio, kU16, uint32_t(p.w), 0, 0, uint32_t(p.w - 1),
                                       uint32_t(p.h - 1), factory, 3, work.data(), 100);
    });
}

void frames(benchmark::internal::Benchmark *b) {
    for (int i = 0; i < 3; ++i) b->Arg(i);
}
// Registers every pairing of a frame size with a second argument, so {1, 2, 4, 8} makes 12 runs.
// The size is read as range(0) and the second value as range(1).
void framesAnd(benchmark::internal::Benchmark *b, std::initializer_list<int> second) {
    for (int i = 0; i < 3; ++i)
        for (int v : second) b->Args({i, v});
}

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(frames);
// The 1 is the frame index, not a count: these run on the 3072 x 3072 panel only.
BENCHMARK(BM_ImageSumAdd)->Arg(1);
BENCHMARK(BM_ImageSumAddPlain)->Arg(1);
BENCHMARK(BM_ImageSumAverage)->Arg(1);
BENCHMARK(BM_AccumulatorAddPart)->Arg(1);
BENCHMARK(BM_AverageCorrected)->Arg(1);
BENCHMARK(BM_BuildShadingMap)->Arg(1);
BENCHMARK(BM_Offset)->Apply(frames);
BENCHMARK(BM_OffsetPlain)->Apply(frames);
BENCHMARK(BM_Gain16)->Apply(frames);
BENCHMARK(BM_Gain16Plain)->Apply(frames);
BENCHMARK(BM_Gain14)->Apply(frames);
BENCHMARK(BM_OffsetGain)->Apply(frames);
BENCHMARK(BM_MultiGain2)->Apply(frames);
BENCHMARK(BM_MultiGain4)->Apply(frames);
BENCHMARK(BM_Clip)->Apply(frames);
BENCHMARK(BM_ClipPlain)->Apply(frames);
BENCHMARK(BM_Ghost)->Apply(frames);
BENCHMARK(BM_Mean)->Apply(frames);
BENCHMARK(BM_MeanPlain)->Apply(frames);
BENCHMARK(BM_Smooth)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {0, 1, 3}); });
BENCHMARK(BM_DefectDirect)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {0, 1}); });
BENCHMARK(BM_DefectList)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {0, 1}); });
BENCHMARK(BM_Lag)->Apply(frames);
BENCHMARK(BM_TileMedianNth)->Apply(frames);
BENCHMARK(BM_TileMedianFullSort)->Apply(frames);
// Real time makes the library choose its iterations and compute its rates from elapsed time. By
// default it would use the CPU time of the calling thread, which leaves out work done on the
// pool's threads.
BENCHMARK(BM_MemcpyLanes)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {1, 2, 4, 8}); })->UseRealTime();
BENCHMARK(BM_OffsetLanes)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {1, 2, 4, 8}); })->UseRealTime();
BENCHMARK(BM_SubtractDark)->Apply(frames);
BENCHMARK(BM_SubtractDarkPlain)->Apply(frames);
BENCHMARK(BM_PortableGainLanes)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {1, 2, 4, 8}); })->UseRealTime();
BENCHMARK(BM_FactoryShadingLanes)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {1, 2, 4, 8}); })->UseRealTime();
BENCHMARK(BM_OffsetGainLanes)->Apply([](benchmark::internal::Benchmark *b) { framesAnd(b, {1, 2, 4, 8}); })->UseRealTime();

// Also runs the benchmarks of Morvane_bench_filters.cpp when that is linked in, as it registers
// its own but has no main. The context lines are added before the run because they are printed in
// the report header.
int main(int argc, char **argv) {
    benchmark::AddCustomContext("nproc", std::to_string(std::thread::hardware_concurrency()));
    // Written by hand; it has to follow the lists given to framesAnd for the lane benchmarks.
    benchmark::AddCustomContext("lane_counts", "1 2 4 8");
    benchmark::AddCustomContext("frames", "4267x4267 (arg 0), 3072x3072 (arg 1), 1500x1128 (arg 2), 16-bit");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
