// The processing chain (imagepro, KovoCpro) beside a plain OpenCV implementation of the same
// chain. Each benchmark is one pair: every iteration runs both sides back to back, alternating
// which goes first, and times each side on the process CPU clock; the counters are the median
// time of each side (chain_us, plain_us) and ratio = chain / plain.
// QUILLON_BENCH_THREADS (default 1) goes to cv::setNumThreads before anything runs.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "processing/imageKovoN.h"
#include "processing/imagepro.h"

#include "PlainCounterparts.h"

namespace {

// ---- images -----------------------------------------------------------------------------

struct Kind {
    const char *name;
    int rows, cols, type;
};
// The benchmarks pass pictures around as an index into this table, and registerAll loops over
// exactly three entries; a new kind needs that bound raised too.
const Kind kKinds[] = {{"16bit_1300x1800", 1300, 1800, CV_16UC1},
                       {"16bit_1500x1200", 1500, 1200, CV_16UC1},
                       {"8bit_1000x1500", 1000, 1500, CV_8UC1}};

// Radiograph-like content: smooth bands, brighter towards the bottom, a little noise.
const cv::Mat &raw(int kind)
{
    // Each picture is made once and kept for the whole run. The returned reference stays valid
    // while other kinds are added, because std::map does not move its elements.
    static std::map<int, cv::Mat> cache;
    auto it = cache.find(kind);
    if (it != cache.end())
        return it->second;
    const Kind &k = kKinds[kind];
    // Without noise the values lie between 0.2 and 0.75 of full scale, since both bracketed
    // factors stay within 0 and 1. That leaves headroom, so the tone steps have something to
    // stretch before they saturate.
    cv::Mat f(k.rows, k.cols, CV_32F);
    for (int r = 0; r < k.rows; ++r)
        for (int c = 0; c < k.cols; ++c)
            f.at<float>(r, c) = 0.2f + 0.55f * (0.5f + 0.5f * std::sin(c * 0.011f) * std::cos(r * 0.005f)) *
                                           (0.4f + 0.6f * float(r) / float(k.rows));
    cv::Mat noise(f.size(), CV_32F);
    // The fixed seed gives the same noise in every run, which keeps timings and preset differences
    // comparable between runs.
    cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0.0, 0.015);
    f += noise;
    cv::Mat out;
    f.convertTo(out, k.type, k.type == CV_16UC1 ? 65535.0 : 255.0);
    return cache[kind] = out;
}

// Sets each stage away from neutral so that the plain chain has work in all of them. plainFull
// does not read reverse, rotate or flip but has the inversion, the quarter turn and the mirroring
// written in, so a change to those three here has to be repeated there.
SImageStatus everyAdjustment(int hd)
{
    SImageStatus s;
    s.id = "1";
    s.hd = hd;
    s.reverse = true;
    s.nbegin = 20;
    s.nend = 230;
    s.emboss = 1;
    s.enhanceEdge = 2;
    s.luminance = 60;
    s.contrast = 60;
    s.gamma = 0.8f;
    s.applyColormap = true;
    s.rotate = 90;
    s.flip = 1;
    return s;
}

// ---- plain OpenCV chain ------------------------------------------------------------------

int top(const cv::Mat &m) { return m.depth() == CV_16U ? 65535 : 255; }

// A tone mapping through a table: cv::LUT on 8 bits, a 65536-entry loop on 16 bits.
cv::Mat mapped(const cv::Mat &img, const std::function<double(int)> &f)
{
    // f runs once per possible value instead of once per pixel, and saturate_cast rounds and
    // clamps its result, so the curves passed in may overshoot the range. The table is rebuilt in
    // each call and is part of the measured time. Any depth other than 8 bits is read as 16.
    cv::Mat out(img.size(), img.type());
    if (img.depth() == CV_8U) {
        cv::Mat lut(1, 256, CV_8U);
        for (int v = 0; v < 256; ++v)
            lut.at<uchar>(v) = cv::saturate_cast<uchar>(f(v));
        cv::LUT(img, lut, out);
        return out;
    }
    std::vector<ushort> lut(65536);
    for (int v = 0; v < 65536; ++v)
        lut[size_t(v)] = cv::saturate_cast<ushort>(f(v));
    for (int r = 0; r < img.rows; ++r) {
        const ushort *s = img.ptr<ushort>(r);
        ushort *d = out.ptr<ushort>(r);
        for (int c = 0; c < img.cols; ++c)
            d[c] = lut[s[c]];
    }
    return out;
}

cv::Mat window(const cv::Mat &img, int b, int e)
{
    // The bounds are given in 8-bit levels and scaled by 256 for 16 bits. With bounds 20 and 230
    // an 8-bit 62 becomes (62 - 20) * 255 / 210 = 51. b has to lie below e, because the slope
    // divides by their distance.
    const double scale = img.depth() == CV_16U ? 256.0 : 1.0, lo = b * scale, hi = e * scale, m = top(img);
    return mapped(img, [=](int v) { return v < lo ? 0.0 : v > hi ? m : (v - lo) * m / (hi - lo); });
}

cv::Mat sharpen(const cv::Mat &img, double amount)
{
    // Adds amount times the difference between the picture and its blur: a pixel of 120 over a
    // blurred 100 with amount 2.5 becomes 3.5 * 120 - 2.5 * 100 = 170. The blur's sigma grows with
    // the width, about 8.2 for 1800 columns, and the empty size lets OpenCV derive the kernel from
    // it.
    cv::Mat blur, out;
    cv::GaussianBlur(img, blur, cv::Size(0, 0), img.cols / 220.0);
    cv::addWeighted(img, 1 + amount, blur, -amount, 0, out);
    return out;
}

cv::Mat relief(const cv::Mat &img, int level)
{
    // Gives level times the lower right neighbour minus the left one. Depth -1 keeps the unsigned
    // type, so negative differences become 0, and a flat area simply drops to 0.9 of its value in
    // the sum below.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, 0, 0, -level, 0, 0, 0, 0, level);
    cv::Mat e, out;
    cv::filter2D(img, e, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    cv::addWeighted(img, 0.9, e, 0.4, 0, out);
    return out;
}

cv::Mat gammaTable(const cv::Mat &img, double p)
{
    // On 16 bits the curve is scaled by 65536, on 8 bits by 255. An exponent above 1 darkens the
    // middle tones: 128 with 1.25 becomes 108 on 8 bits.
    const double m = top(img) + (img.depth() == CV_16U ? 1 : 0);
    return mapped(img, [=](int v) { return m * std::pow(v / m, p); });
}

cv::Mat contrast(const cv::Mat &img, int value)
{
    // A line that leaves mid-grey in place. Value 60 on 8 bits gives t = 25.5 and a = 1.25, so 200
    // becomes 218. Value 50 changes nothing, and value has to stay below 100, where the divisor
    // reaches 0.
    const double m = top(img), t = (value - 50) / 100.0 * m, a = m / (m - 2 * t);
    return mapped(img, [=](int v) { return (v - t) * a; });
}

cv::Mat brighter(const cv::Mat &img, int value)
{
    cv::Mat out;
    // One step of value is worth 2.4 levels on 8 bits and 257 times that on 16, so 60 adds 24 or
    // 6168. cv::add saturates instead of wrapping round.
    cv::add(img, cv::Scalar((value - 50) * (img.depth() == CV_16U ? 616.8 : 2.4)), out);
    return out;
}

cv::Mat eightBits(const cv::Mat &img)
{
    // Eight-bit input comes back sharing its pixels, so callers may only read the result. Dividing
    // by 255 sends everything from 65025 up to 255.
    cv::Mat out = img;
    if (img.depth() == CV_16U)
        img.convertTo(out, CV_8U, 1 / 255.0);
    return out;
}

cv::Mat colour(const cv::Mat &img)
{
    cv::Mat out;
    cv::applyColorMap(eightBits(img), out, cv::COLORMAP_JET);
    return out;
}

void autoWindowBounds(const cv::Mat &img8, int &lo, int &hi)
{
    const int channels[] = {0}, bins[] = {256};
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&img8, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    // After scaling the tallest bin to 300, a bin at or below 1 counts as empty: with a tallest
    // bin of 60000 pixels and a smallest of 0, that is up to 200 pixels.
    cv::normalize(hist, hist, 0, 300, cv::NORM_MINMAX);
    lo = 1;
    hi = 255;
    // The scans start at 1 and 255 and stop at 127 and 129 at the latest, so lo always stays below
    // hi and window never divides by zero.
    while (lo < 127 && hist.at<float>(lo) <= 1.0f)
        ++lo;
    while (hi > 129 && hist.at<float>(hi) <= 1.0f)
        --hi;
}

cv::Mat clahe(const cv::Mat &img, double clip, int tiles)
{
    cv::Mat out;
    cv::createCLAHE(clip, cv::Size(tiles, tiles))->apply(img, out);
    return out;
}

cv::Mat plainKovo(const cv::Mat &image)
{
    cv::Mat x = clahe(sharpen(image, 4 + 0.5), 2.0, 3);
    const double n = top(x);
    // The curve follows an arc of a circle between e = 0.6 and e = 0.8. Black and white stay where
    // they are (1 - 0.8 - 0.2 = 0 and 1 - 0.6 - 0.2 = 0.2), while the middle, e = 0.7, falls to
    // about 0.43 of full scale.
    x = mapped(x, [=](int v) {
        const double e = v / n * 0.2 + 0.6;
        return (1 - std::sqrt(1 - e * e) - 0.2) * n / 0.2;
    });
    cv::medianBlur(x, x, 3);
    if (x.depth() == CV_16U) {
        cv::normalize(x, x, 0, 65535, cv::NORM_MINMAX);
        x.convertTo(x, CV_8U, 1 / 255.0);
    }
    cv::Mat w, xf;
    // The weight comes from the untouched input, not from the sharpened x. It is 0 for black,
    // about 0.46 at a fifth of full scale and 0.99 for white, so dark background stays dark
    // however much the steps above lifted it.
    image.convertTo(w, CV_32F, -5.0 / top(image));
    cv::exp(w, w);
    w = 2 * (1 / (1 + w) - 0.5);
    x.convertTo(xf, CV_32F);
    cv::Mat(xf.mul(w)).convertTo(x, CV_8U);
    // Measured after the weighting; only a picture that is still bright on average is darkened,
    // and the window bounds are then taken from the result.
    const double m = cv::mean(x)[0];
    if (m > 125)
        x = gammaTable(x, 1.2);
    int lo = 1, hi = 255;
    autoWindowBounds(x, lo, hi);
    x = window(x, lo, hi);
    cv::medianBlur(x, x, 5);
    return x;
}

// The library presets with the same steps as plain OpenCV calls, the wavelet denoising included.
cv::Mat plainPreset(const cv::Mat &img, int hd)
{
    // The numbers differ between the two sides: hd 2 is preset 2 of plaincv, but hd 3 is its
    // preset 1. Any other value returns img itself, which may be the cached raw picture, so a
    // caller must not write into the result in place.
    if (hd == 1)
        return plainKovo(img);
    if (hd == 2)
        return plaincv::plainPreset(img, 2);
    if (hd == 3)
        return plaincv::plainPreset(img, 1);
    return img;
}

cv::Mat plainAdjust(cv::Mat x, const SImageStatus &s, int from)
{
    // from names the first stage to run, and each later one follows. This relies on the PROCC_
    // values rising in the order of the chain. Gamma has no test, so it runs from any starting
    // point.
    if (from <= PROCC_WINDOW)
        x = window(x, s.nbegin, s.nend);
    if (from <= PROCC_EMBOSS)
        x = relief(x, s.emboss);
    if (from <= PROCC_EDGE)
        x = sharpen(x, s.enhanceEdge + 0.5);
    if (from <= PROCC_LUMINANCE)
        x = brighter(x, s.luminance);
    if (from <= PROCC_CONTRAST)
        x = contrast(x, s.contrast);
    x = gammaTable(x, 1.0 / s.gamma);
    return s.applyColormap ? colour(x) : x;
}

cv::Mat plainFull(const cv::Mat &raw, const SImageStatus &s)
{
    cv::Mat pre = plainPreset(raw, s.hd);
    // The display height is 1000 rows and the width follows, cut to a whole number: 1300 x 1800
    // becomes 1000 rows by 1384 columns.
    cv::resize(pre, pre, cv::Size(int(raw.cols * float(1000.0 / raw.rows)), 1000), 0, 0, cv::INTER_LINEAR);
    cv::Mat reversed;
    cv::bitwise_not(pre, reversed);
    cv::Mat out = plainAdjust(reversed, s, PROCC_WINDOW);
    // pre is turned and mirrored although only out is returned, because chainFull does the same
    // with its geometry picture; without it the plain side would do less work.
    cv::rotate(pre, pre, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::rotate(out, out, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::flip(pre, pre, 1);
    cv::flip(out, out, 1);
    return out;
}

cv::Mat plainHistogram(const cv::Mat &img, const SImageStatus &s)
{
    cv::Mat small;
    // The picture is reduced to 100 rows and half the matching width, 69 columns for 1300 x 1800.
    // The histogram benchmark demands an exact match, so size and interpolation cannot change on
    // one side alone.
    cv::resize(img, small, cv::Size(int(img.cols * float(50.0 / img.rows)), 100), 0, 0, cv::INTER_LINEAR);
    return plaincv::plainHistogramPicture(small, s.nbegin, s.nend);
}

// ---- the chain's side ---------------------------------------------------------------------

cv::Mat chainFull(const cv::Mat &raw, const SImageStatus &s)
{
    cv::Mat pre;
    Pro_ProcessingOrg(raw, pre, s, PROCC_FULL, 0, "Sensor");
    Pro_DisplayResize(pre, raw.rows, raw.cols, "Sensor");
    // geometry shares the pixels of pre, so the turns wait until Pro_Processing has read the
    // unturned picture.
    cv::Mat geometry = pre, processed, snapshot, beforeColormap;
    Pro_Processing(pre, processed, snapshot, beforeColormap, PROCC_FULL, s);
    Pro_Rotate(geometry, geometry, s.rotate);
    Pro_Rotate(processed, processed, s.rotate);
    Pro_Flip(geometry, geometry, s.flip);
    Pro_Flip(processed, processed, s.flip);
    return processed;
}

// The pre-processed display picture (hd 0) on which adjustments and resumes run.
const cv::Mat &displayPicture(int kind)
{
    static std::map<int, cv::Mat> cache;
    auto it = cache.find(kind);
    if (it != cache.end())
        return it->second;
    // Pro_DisplayResize gets the picture it works on as its own argument; the clone keeps the
    // cached raw picture out of its reach.
    cv::Mat pre = raw(kind).clone();
    Pro_DisplayResize(pre, pre.rows, pre.cols, "Sensor");
    return cache[kind] = pre;
}

// ---- timing --------------------------------------------------------------------------------

double cpuMicros()
{
    // Process CPU time adds up the work of all threads and leaves out waiting, so with more than
    // one OpenCV thread the figure is total work, not elapsed time.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double median(std::vector<double> v)
{
    // Sorts its own copy. An even number of samples gives the upper of the two middle ones: 1, 2,
    // 3, 4 give 3.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void pair(benchmark::State &state, const std::function<void()> &chain, const std::function<void()> &plain)
{
    // One untimed run of each side fills the picture caches and warms the memory, so the first
    // sample does not carry those costs.
    chain();
    plain();
    std::vector<double> a, b;
    bool chainFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            // With chainFirst true, side 0 is the chain and side 1 the plain code; with false it
            // is the other way round. Both sides therefore run once in each iteration, and neither
            // always gains from what the other left in the cache.
            const bool runChain = (side == 0) == chainFirst;
            const double t0 = cpuMicros();
            runChain ? chain() : plain();
            (runChain ? a : b).push_back(cpuMicros() - t0);
        }
        chainFirst = !chainFirst;
    }
    state.counters["chain_us"] = median(a);
    state.counters["plain_us"] = median(b);
    state.counters["ratio"] = median(a) / median(b);
}

// How far the plain presets may lie from the library's: the plain denoising rounds where the
// library truncates and does not carry a row's last sample into the next row, and CLAHE and the
// median filters spread those one-level differences a little.
constexpr double kPresetMeanTolerance = 1.0;  // grey levels, mean over the image
// Both limits have to hold. On a 1300 x 1800 picture this one allows 23400 pixels.
constexpr double kPresetShareTolerance = 0.01;  // share of pixels more than 4 levels apart

// Same size and type, and within the preset tolerances; the differences go into the counters.
bool presetOutputsAgree(benchmark::State &state, const cv::Mat &chain, const cv::Mat &plain)
{
    // Checked first because absdiff throws on pictures that differ in size or type. SkipWithError
    // does not leave the function, so the false returned here is what makes the benchmark stop.
    if (chain.size() != plain.size() || chain.type() != plain.type()) {
        state.SkipWithError("the plain preset gives another size or type");
        return false;
    }
    cv::Mat diff;
    cv::absdiff(chain, plain, diff);
    const double mean = cv::mean(diff)[0];
    const double share = double(cv::countNonZero(diff > 4)) / double(diff.total());
    state.counters["preset_mean_diff"] = mean;
    state.counters["preset_share_over4"] = share;
    if (mean > kPresetMeanTolerance || share > kPresetShareTolerance) {
        const std::string why = "the plain preset's output lies outside the tolerance: mean difference " +
                                std::to_string(mean) + ", share over 4 levels " + std::to_string(share);
        state.SkipWithError(why.c_str());
        return false;
    }
    return true;
}

void registerAll()
{
    // Registers nine benchmarks for each kind. The lambdas run only after these loops have ended,
    // so they capture kind, hd and type by value.
    for (int kind = 0; kind < 3; ++kind) {
        const std::string name = kKinds[kind].name;
        for (int hd = 0; hd <= 3; ++hd) {
            benchmark::RegisterBenchmark(("FullDisplayRun/hd" + std::to_string(hd) + "/" + name).c_str(),
                                         [kind, hd](benchmark::State &st) {
                                             const SImageStatus s = everyAdjustment(hd);
                                             // Only presets 2 and 3 are held against the
                                             // tolerances before timing; hd 1 is timed against
                                             // plainKovo without a comparison.
                                             if (hd >= 2) {
                                                 cv::Mat pre;
                                                 Pro_ProcessingOrg(raw(kind), pre, s, PROCC_FULL, 0, "Sensor");
                                                 if (!presetOutputsAgree(st, pre, plainPreset(raw(kind), hd)))
                                                     return;
                                             }
                                             pair(st, [&] { benchmark::DoNotOptimize(chainFull(raw(kind), s)); },
                                                  [&] { benchmark::DoNotOptimize(plainFull(raw(kind), s)); });
                                         });
        }
        benchmark::RegisterBenchmark(("Processing/full/" + name).c_str(), [kind](benchmark::State &st) {
            const SImageStatus s = everyAdjustment(0);
            pair(st,
                 [&] {
                     // Fresh Mats in each run, so the allocation of the results is part of the
                     // time, as it is on the plain side.
                     cv::Mat r, snap, before;
                     Pro_Processing(displayPicture(kind), r, snap, before, PROCC_FULL, s);
                 },
                 [&] {
                     cv::Mat reversed;
                     cv::bitwise_not(displayPicture(kind), reversed);
                     benchmark::DoNotOptimize(plainAdjust(reversed, s, PROCC_WINDOW));
                 });
        });
        for (const proccType type : {PROCC_WINDOW, PROCC_GAMMA}) {
            const std::string from = type == PROCC_WINDOW ? "window" : "gamma";
            benchmark::RegisterBenchmark(("Resume/" + from + "/" + name).c_str(), [kind, type](benchmark::State &st) {
                const SImageStatus s = everyAdjustment(0);
                cv::Mat r, snapshot, before;
                Pro_Processing(displayPicture(kind), r, snapshot, before, type, s);
                cv::Mat plainSnapshot;
                // A resume from the window starts on the plain side's own inverted picture. A
                // resume from gamma borrows the chain's snapshot, so both sides continue from the
                // same pixels. All this is prepared outside the timed part.
                if (type == PROCC_WINDOW)
                    cv::bitwise_not(displayPicture(kind), plainSnapshot);
                else
                    plainSnapshot = snapshot;
                pair(st,
                     [&] {
                         cv::Mat out, bc;
                         Pro_ProcessingResume(snapshot, out, bc, type, s);
                     },
                     [&] { benchmark::DoNotOptimize(plainAdjust(plainSnapshot, s, type)); });
            });
        }
        benchmark::RegisterBenchmark(("KovoCpro/" + name).c_str(), [kind](benchmark::State &st) {
            pair(st, [&] { benchmark::DoNotOptimize(KovoCpro(raw(kind))); },
                 [&] { benchmark::DoNotOptimize(plainKovo(raw(kind))); });
        });
        benchmark::RegisterBenchmark(("Histogram/" + name).c_str(), [kind](benchmark::State &st) {
            const SImageStatus s = everyAdjustment(0);
            cv::Mat picture;
            Pro_Histogram(raw(kind), picture, s, "Sensor");
            const cv::Mat plain = plainHistogram(raw(kind), s);
            // Size and type are tested first because cv::norm throws when they differ. After that
            // a single differing pixel ends the benchmark.
            if (picture.size() != plain.size() || picture.type() != plain.type() ||
                cv::norm(picture, plain, cv::NORM_INF) != 0) {
                st.SkipWithError("the plain histogram picture differs");
                return;
            }
            pair(st,
                 [&] {
                     cv::Mat out;
                     Pro_Histogram(raw(kind), out, s, "Sensor");
                 },
                 [&] { benchmark::DoNotOptimize(plainHistogram(raw(kind), s)); });
        });
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Freed image buffers stay in the heap, so neither side pays for fresh pages.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Set before the first picture is allocated. The largest buffers, float pictures of about 9
    // MB, lie well below the 64 MB threshold and so come from the heap.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // The chain's log lines are formatted as in the program; where they end is left out.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const char *threads = std::getenv("QUILLON_BENCH_THREADS");
    // A text that is no number reads as 0, on which OpenCV runs without threading. The context
    // line below reports the count OpenCV then gives, not the one asked for.
    cv::setNumThreads(threads ? std::atoi(threads) : 1);
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
