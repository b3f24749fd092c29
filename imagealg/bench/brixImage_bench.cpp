// Times every brixImage function beside a plain OpenCV implementation of the
// same operation, on the image sizes the suite works with.
//
// Thread count: QUILLON_BENCH_THREADS (default 1) is handed to cv::setNumThreads
// before anything runs, so both columns of a pair use the same threads.
#include "brixImage.h"
#include "Internal.h"
#include "Wavelet.h"
#include "PlainCounterparts.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <time.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace plaincv;

// ---- test images ---------------------------------------------------------------

enum ImageKind { Wide1000x1500 = 0, Wide1200x1600 = 1, Narrow1000x1500 = 2 };

const char* kindName(int kind)
{
    switch (kind) {
    case Wide1000x1500: return "16bit_1000x1500";
    case Wide1200x1600: return "16bit_1200x1600";
    default: return "8bit_1000x1500";
    }
}

// A radiograph-like picture: smooth background, bright "teeth" bands, noise.
const cv::Mat& image(int kind)
{
    static std::map<int, cv::Mat> cache;
    auto it = cache.find(kind);
    if (it != cache.end())
        return it->second;
    const cv::Size size = kind == Wide1200x1600 ? cv::Size(1200, 1600) : cv::Size(1000, 1500);
    cv::Mat f(size, CV_32FC1);
    for (int r = 0; r < size.height; ++r)
        for (int k = 0; k < size.width; ++k) {
            const float band = 0.5f + 0.5f * std::sin(k * 0.012f) * std::cos(r * 0.004f);
            f.at<float>(r, k) = 0.15f + 0.6f * band * (0.4f + 0.6f * r / size.height);
        }
    cv::Mat noise(size, CV_32FC1);
    cv::RNG rng(42);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.02);
    f += noise;
    cv::Mat out;
    if (kind == Narrow1000x1500)
        f.convertTo(out, CV_8U, 255.0);
    else
        f.convertTo(out, CV_16U, 65535.0);
    return cache[kind] = out;
}

// ---- plain OpenCV counterparts ------------------------------------------------

// The contrast mapping value by value, through a table: weaker contrast pulls
// toward the middle in double precision, stronger stretches in single precision.
cv::Mat plainContrast(const cv::Mat& img, int value)
{
    const bool wide = img.depth() == CV_16U;
    const int M = wide ? 65535 : 255, P = wide ? 32768 : 128;
    const int t = std::clamp(static_cast<int>(value * (wide ? 655.36 : 2.56) - P), -P, P);
    if (t < 0) {
        const double k = 1.0 - (t + P) / static_cast<double>(P);
        return plainTable(img, [&](int v) {
            return v > P ? static_cast<int>(v - (v - P) * k) : static_cast<int>(v + (P - v) * k);
        });
    }
    const float gain = static_cast<float>(M) / (static_cast<float>(M) - static_cast<float>(2 * t));
    return plainTable(img, [&](int v) {
        return v <= t ? 0 : v >= M - t ? M : static_cast<int>(gain * static_cast<float>(v - t));
    });
}

// Linear contrast as one scaled conversion.
cv::Mat plainContrastConvert(const cv::Mat& img, int value)
{
    const double M = depthMax(img);
    const double t = value * (M + 1) / 100.0 - (M + 1) / 2;
    const double a = M / (M - 2 * t);
    cv::Mat out;
    img.convertTo(out, -1, a, -t * a);
    return out;
}

// The same table in double precision, as the operation defines it.
cv::Mat plainGammaDouble(const cv::Mat& img, double exponent)
{
    const int n = img.depth() == CV_16U ? 65536 : 256;
    cv::Mat u(1, n, CV_64F);
    for (int i = 0; i < n; ++i)
        u.at<double>(i) = static_cast<float>(i / (n == 256 ? 255.0 : 65536.0));
    cv::Mat p;
    cv::pow(u, exponent, p);
    const float scale = n == 256 ? 255.0f : 65536.0f;
    return plainTable(img, [&](int v) { return static_cast<float>(p.at<double>(v)) * scale; });
}

// The exponent the library derives from a gamma up to 1.
double gammaExponent(float gamma)
{
    const float x = static_cast<float>(0.75 * (gamma * gamma * gamma) + 0.250001);
    return static_cast<float>(0.1 - std::log((x - 0.25) / 6.0) / 2.5257);
}

cv::Mat plainWindow(const cv::Mat& img, int b, int e)
{
    if (img.depth() == CV_8U)
        return plainTable(img, [&](int v) { return v < b ? 0 : v > e ? 255 : (v - b) * 255 / (e - b); });
    const int B = 256 * b, E = 256 * e;
    return plainTable(img, [&](int v) {
        return v < B ? 0 : v > E ? 65535 : static_cast<int>((v - B) * 65535.0 / (E - B));
    });
}

cv::Mat plainWindowConvert(const cv::Mat& img, int b, int e)
{
    const double scale = img.depth() == CV_8U ? 1.0 : 256.0;
    const double M = depthMax(img);
    const double a = M / ((e - b) * scale);
    cv::Mat out;
    img.convertTo(out, -1, a, -b * scale * a);
    return out;
}

// Array form: the difference of the two shifted views in 32 bits, scaled and
// saturated by one conversion into the inside of a copy, then the weighted sum.
cv::Mat plainEmboss(const cv::Mat& img, int level)
{
    cv::Mat e = img.clone(), d, out;
    const cv::Size inside(img.cols - 2, img.rows - 2);
    cv::subtract(img(cv::Rect(cv::Point(2, 2), inside)), img(cv::Rect(cv::Point(0, 1), inside)), d, cv::noArray(),
                 CV_32S);
    cv::Mat target = e(cv::Rect(cv::Point(1, 1), inside));
    d.convertTo(target, img.type(), level);
    cv::addWeighted(img, 0.9, e, 0.4, 0, out);
    return out;
}

cv::Mat plainColormap(const cv::Mat& img)
{
    cv::Mat eight = img, out;
    if (img.depth() == CV_16U)
        img.convertTo(eight, CV_8U, 1 / 255.0);
    cv::applyColorMap(eight, out, cv::COLORMAP_JET);
    return out;
}

cv::Mat plainHistogram(const cv::Mat& img, int b, int e)
{
    cv::Mat eight = img;
    if (img.depth() == CV_16U)
        img.convertTo(eight, CV_8U, 1 / 255.0);
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 255};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&eight, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    cv::Mat smooth;
    cv::blur(hist, smooth, cv::Size(1, 4));
    double mx = 0;
    cv::minMaxLoc(smooth, nullptr, &mx);
    cv::Mat picture(256, 256, CV_8UC3, cv::Scalar(40, 40, 40));
    for (int i = 0; i < 256; ++i)
        cv::line(picture, cv::Point(i, 256), cv::Point(i, 256 - cvRound(230 * smooth.at<float>(i) / mx)),
                 cv::Scalar(239, 187, 0));
    picture.colRange(0, b) = picture.colRange(0, b) * 0.5 + cv::Scalar(27, 27, 27);
    picture.colRange(e + 1, 256) = picture.colRange(e + 1, 256) * 0.5 + cv::Scalar(27, 27, 27);
    return picture;
}

cv::Mat plainInitKovo(cv::Mat img, int& quality)
{
    double mn, mx;
    cv::minMaxLoc(img(cv::Rect(img.cols / 10, img.rows / 10, img.cols * 8 / 10, img.rows * 8 / 10)), &mn, &mx);
    quality = static_cast<int>((mx - mn) * 100 / 16384);
    cv::Scalar mean, sd;
    cv::meanStdDev(img, mean, sd);
    // Stretched so that max - min spans 65536 levels (the top saturates), in place.
    cv::minMaxLoc(img, &mn, &mx);
    const double scale = 65536.0 / (mx - mn);
    img.convertTo(img, CV_16U, scale, -mn * scale);
    return img;
}

void fillCorners(cv::Mat& img, int cut)
{
    std::vector<cv::Point> left = {{0, 0}, {cut, 0}, {0, cut}};
    std::vector<cv::Point> right = {{img.cols - 1, 0}, {img.cols - cut, 0}, {img.cols - 1, cut - 1}};
    cv::fillConvexPoly(img, left, cv::Scalar(65535));
    cv::fillConvexPoly(img, right, cv::Scalar(65535));
}

cv::Mat plainNormSensor(cv::Mat img)
{
    fillCorners(img, img.cols == 1000 && img.rows == 1500 ? 210 : 280);
    cv::Mat out;
    cv::bitwise_not(img, out);
    return out;
}

cv::Mat plainInitSensor(cv::Mat img, int& level)
{
    cv::Mat work = plainNormSensor(img);
    work.col(work.cols - 1).setTo(work.at<std::uint16_t>(work.rows / 2, work.cols / 2));
    work.row(work.rows - 1).setTo(work.at<std::uint16_t>(work.rows / 2, work.cols / 2));
    work = plainAutoWindow(work);
    level = 50;
    return plainNormSensor(work);
}

cv::Mat plainMagnifier(const cv::Mat& img, cv::Point c, int r)
{
    cv::Mat out = img.clone();
    const cv::Rect src = cv::Rect(c.x - r, c.y - r, 2 * r, 2 * r) & cv::Rect(0, 0, img.cols, img.rows);
    cv::Mat big;
    cv::resize(img(src), big, cv::Size(), 2, 2, cv::INTER_LINEAR);
    cv::Mat mask = cv::Mat::zeros(src.size(), CV_8U);
    cv::circle(mask, c - src.tl(), r, cv::Scalar(255), cv::FILLED);
    big(cv::Rect(src.width / 2, src.height / 2, src.width, src.height)).copyTo(out(src), mask);
    return out;
}

// The same bordered result: copyMakeBorder, equalizeHist on the square, masked copy.
cv::Mat plainFlashlight(const cv::Mat& img, cv::Point c, int r)
{
    cv::Mat eight = img, padded;
    if (img.depth() == CV_16U)
        img.convertTo(eight, CV_8U, 1 / 255.0);
    cv::copyMakeBorder(eight, padded, 2 * r, 2 * r, 2 * r, 2 * r, cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Rect square(c.x + r, c.y + r, 2 * r, 2 * r);
    cv::Mat eq;
    cv::equalizeHist(padded(square), eq);
    cv::Mat mask = cv::Mat::zeros(square.size(), CV_8U);
    cv::circle(mask, cv::Point(r, r), r, cv::Scalar(255), cv::FILLED);
    cv::Mat target = padded(square);
    eq.copyTo(target, mask);
    return padded(cv::Rect(2 * r, 2 * r, img.cols, img.rows));
}

// ---- registration ---------------------------------------------------------------

using Op = std::function<cv::Mat(const cv::Mat&)>;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Microseconds: with one OpenCV thread the CPU time of the process (what the call
// itself costs, not the time other programs hold the core), otherwise wall time.
double now()
{
    if (cv::getNumThreads() <= 1) {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One iteration runs both sides back to back, alternating which goes first, so
// that both see the same load of a shared machine; each side is timed on its own.
// Reported: the median time of each side and their ratio.
// How a pair is run: functions that write into their input get a fresh copy per
// call; pairs that compute the same operation must give identical output.
struct Pair {
    bool freshCopy = false;
    bool sameOutput = false;
    std::vector<int> kinds = {Wide1000x1500, Wide1200x1600, Narrow1000x1500};
};

bool identical(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// One iteration runs both sides back to back, alternating which goes first, so
// that both see the same load of a shared machine; each side is timed on its own.
// Reported: the median time of each side and their ratio.
void runPair(benchmark::State& state, const Op& brix, const Op& plain, const Pair& pair)
{
    const cv::Mat& src = image(static_cast<int>(state.range(0)));
    std::vector<double> brixTimes, plainTimes;
    cv::Mat warm[2];
    for (int side = 0; side < 2; ++side) { // warm-up, untimed
        const cv::Mat in = pair.freshCopy ? src.clone() : src;
        warm[side] = (side == 0 ? brix : plain)(in);
    }
    if (pair.sameOutput && !identical(warm[0], warm[1])) {
        state.SkipWithError("the plain counterpart's output differs from the library's");
        return;
    }
    bool brixFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isBrix = (turn == 0) == brixFirst;
            // Functions that write into their input get a fresh copy, made before the clock starts.
            const cv::Mat in = pair.freshCopy ? src.clone() : src;
            const double start = now();
            const cv::Mat out = (isBrix ? brix : plain)(in);
            benchmark::DoNotOptimize(out.data);
            const double stop = now();
            (isBrix ? brixTimes : plainTimes).push_back(stop - start);
        }
        brixFirst = !brixFirst;
    }
    const double b = median(brixTimes);
    const double p = median(plainTimes);
    state.counters["brix_us"] = b;
    state.counters["plain_us"] = p;
    state.counters["ratio"] = p > 0 ? b / p : 0.0;
}

void add(const std::string& name, const Op& brix, const Op& plain, const Pair& pair = Pair())
{
    for (int kind : pair.kinds) {
        const std::string full = name + "/" + kindName(kind);
        benchmark::RegisterBenchmark(full.c_str(), [brix, plain, pair](benchmark::State& s) { runPair(s, brix, plain, pair); })
            ->Arg(kind)
            ->Unit(benchmark::kMicrosecond);
    }
}

void registerAll()
{
    Pair exact;
    exact.sameOutput = true;
    Pair inPlaceWide; // the device normalisations take 16-bit images only
    inPlaceWide.freshCopy = true;
    inPlaceWide.kinds = {Wide1000x1500, Wide1200x1600};
    Pair exactInPlaceWide = inPlaceWide;
    exactInPlaceWide.sameOutput = true;
    const cv::Point centre(500, 700);
    add("flip", [](const cv::Mat& m) { return brix_flip(m, 1); },
        [](const cv::Mat& m) { cv::Mat o; cv::flip(m, o, 1); return o; }, exact);
    add("rotate90", [](const cv::Mat& m) { return brix_rotate(m, 90); },
        [](const cv::Mat& m) { cv::Mat o; cv::rotate(m, o, cv::ROTATE_90_COUNTERCLOCKWISE); return o; }, exact);
    add("reverse", [](const cv::Mat& m) { return brix_Reserse(m); },
        [](const cv::Mat& m) { cv::Mat o; cv::bitwise_not(m, o); return o; }, exact);
    add("contrast75", [](const cv::Mat& m) { return brix_contrast(m, 75); },
        [](const cv::Mat& m) { return plainContrast(m, 75); }, exact);
    add("contrast75_vs_convertTo", [](const cv::Mat& m) { return brix_contrast(m, 75); },
        [](const cv::Mat& m) { return plainContrastConvert(m, 75); });
    add("contrast25", [](const cv::Mat& m) { return brix_contrast(m, 25); },
        [](const cv::Mat& m) { return plainContrast(m, 25); }, exact);
    add("luminance70", [](const cv::Mat& m) { return brix_luminance(m, 70); },
        [](const cv::Mat& m) { cv::Mat o; cv::add(m, cv::Scalar(m.depth() == CV_16U ? 12456 : 48), o); return o; }, exact);
    add("gamma0.5", [](const cv::Mat& m) { return brix_Gamma(m, 0.5f); },
        [](const cv::Mat& m) { return plainGammaDouble(m, gammaExponent(0.5f)); }, exact);
    add("gamma0.5_vs_floatPow", [](const cv::Mat& m) { return brix_Gamma(m, 0.5f); },
        [](const cv::Mat& m) { return plainGamma(m, gammaExponent(0.5f)); });
    add("emboss2", [](const cv::Mat& m) { return brix_Emboss(m, 2); },
        [](const cv::Mat& m) { return plainEmboss(m, 2); }, exact);
    add("enhanceEdge3", [](const cv::Mat& m) { return brix_EnhanceEdge(m, 3); },
        [](const cv::Mat& m) { return plainEdge(m, 3.5); }, exact);
    add("colormap", [](const cv::Mat& m) { return brix_ApplyColormap(m); },
        [](const cv::Mat& m) { return plainColormap(m); }, exact);
    add("window30_220", [](const cv::Mat& m) { return brix_HistogramProc(m, 30, 220); },
        [](const cv::Mat& m) { return plainWindow(m, 30, 220); }, exact);
    add("window30_220_vs_convertTo", [](const cv::Mat& m) { return brix_HistogramProc(m, 30, 220); },
        [](const cv::Mat& m) { return plainWindowConvert(m, 30, 220); });
    add("histogramPicture", [](const cv::Mat& m) { return brix_Histogram(m, 30, 220); },
        [](const cv::Mat& m) { return plainHistogram(m, 30, 220); });
    add("autoWindow", [](const cv::Mat& m) { int lo = 0, hi = 0; return brix::autoWindow(m, lo, hi, -1); },
        [](const cv::Mat& m) { return plainAutoWindow(m); });
    add("waveletRows", [](const cv::Mat& m) { cv::Mat c = m.clone(); brix::waveletRowDenoise(c); return c; },
        [](const cv::Mat& m) { cv::Mat c = m.clone(); plainWaveletRows(c); return c; });
    add("Fine", [](const cv::Mat& m) { return brix_Fine(m); }, [](const cv::Mat& m) { return plainPreset(m, 0); });
    add("Caries", [](const cv::Mat& m) { return brix_Caries(m); }, [](const cv::Mat& m) { return plainPreset(m, 1); });
    add("HD", [](const cv::Mat& m) { return brix_HD(m); }, [](const cv::Mat& m) { return plainPreset(m, 2); });
    add("InitKovoImg", [](const cv::Mat& m) { int q = 0; return brix_InitKovoImg(m, q); },
        [](const cv::Mat& m) { int q = 0; return plainInitKovo(m, q); }, exactInPlaceWide);
    add("NormSensorImg", [](const cv::Mat& m) { return brix_NormSensorImg(m); },
        [](const cv::Mat& m) { return plainNormSensor(m); }, exactInPlaceWide);
    add("InitSensorImg", [](const cv::Mat& m) { int l = 0; return brix_InitSensorImg(m, l); },
        [](const cv::Mat& m) { int l = 0; return plainInitSensor(m, l); }, inPlaceWide);
    add("magnifier_r150", [=](const cv::Mat& m) { return brix_magnifyingGlass(m, centre, 150); },
        [=](const cv::Mat& m) { return plainMagnifier(m, centre, 150); }, exact);
    add("flashlight_r150", [=](const cv::Mat& m) { return brix_Flashlight(m, centre, 150); },
        [=](const cv::Mat& m) { return plainFlashlight(m, centre, 150); }, exact);
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QUILLON_BENCH_CHECK")) { // compare the plain denoising with the library's
        cv::Mat a = image(Narrow1000x1500).clone(), b = a.clone();
        brix::waveletRowDenoise(a);
        plainWaveletRows(b);
        cv::Mat d;
        cv::absdiff(a(cv::Rect(0, 0, a.cols - 1, a.rows - 1)), b(cv::Rect(0, 0, a.cols - 1, a.rows - 1)), d);
        std::printf("mean |difference| %.3f, max %.0f, changed by denoising %.3f\n", cv::mean(d)[0],
                    cv::norm(d, cv::NORM_INF), cv::norm(a, image(Narrow1000x1500), cv::NORM_L1) / a.total());
        return 0;
    }
    // Keep freed image buffers in the heap: otherwise whichever side of a pair runs
    // first pays for fresh pages until malloc raises its mmap threshold.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const char* threads = std::getenv("QUILLON_BENCH_THREADS");
    cv::setNumThreads(threads ? std::atoi(threads) : 1);
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
