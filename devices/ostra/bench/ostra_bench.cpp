/*
 * Times the row walk and the plate clipping on drawn scans, next to plain versions that serve as a
 * yardstick. The scans, their rows and the library's plate size are built on first use and then
 * shared by the benchmarks. The clipping benchmarks check before their timed loop that the plate
 * is found, and report an error instead of a time when it is not. Those that call the library also
 * drop its denoising memo in each run, while the plain clipping keeps no state and needs no such
 * step.
 */
#include "OstraDecoder.h"
#include "ostra/Clip.h"
#include "ostra/Rows.h"
#include "ostra/ScanGenerator.h"

#include <brixImage.h>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const QByteArray &stream()
{
    static const QByteArray s = [] {
        ostra::PlateScene scene;
        scene.height = 1500;
        scene.brightRowsTop = 20;
        scene.angleDegrees = 2;
        return ostra::encodeScanStream(ostra::drawScan(scene));
    }();
    return s;
}

const QByteArray &rows()
{
    static const QByteArray r = ostra::collectRows(stream());
    return r;
}

void BM_RowWalk(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ostra::collectRows(stream()));
    // Throughput counts the raw stream's bytes, not the rows that come out, so it compares
    // directly with the plain pass.
    state.SetBytesProcessed(state.iterations() * stream().size());
}

// The plain pass: every byte looked at once, the non-marker bytes copied out.
void BM_PlainBytePass(benchmark::State &state)
{
    const QByteArray &in = stream();
    for (auto _ : state) {
        QByteArray out;
        // Sized for the case where no byte is dropped, so n cannot run past the end; the buffer is
        // cut to n afterwards.
        out.resize(in.size());
        char *dst = out.data();
        const auto *src = reinterpret_cast<const unsigned char *>(in.constData());
        int n = 0;
        for (int i = 0; i < in.size(); ++i)
            if (src[i] != 0xA5)
                dst[n++] = static_cast<char>(src[i]);
        out.resize(n);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * stream().size());
}

// The scene's plate through the library: the size every run must give.
cv::Size libraryPlateSize()
{
    static const cv::Size size = [] {
        ostra::ClipOutcome outcome = ostra::ClipOutcome::NoPlate;
        const cv::Mat out = ostra::clipPlate(rows(), 50, ostra::kRowBytes, ostra::libraryClipOptions(), &outcome);
        // An empty size is the sign for "no plate"; both benchmarks that compare or check the
        // plate test for it.
        return outcome != ostra::ClipOutcome::NoPlate ? out.size() : cv::Size();
    }();
    return size;
}

void BM_ImageClipping(benchmark::State &state)
{
    // OpenCV's thread count is global to the process, so each clipping benchmark sets its own
    // rather than inherit the last one.
    cv::setNumThreads(static_cast<int>(state.range(0)));
    // QByteArray is implicitly shared: this copies no pixels, and a write through r would detach
    // it from the cached rows.
    QByteArray r = rows();
    OstraDecoder decoder;
    if (libraryPlateSize().empty()) {
        state.SkipWithError("the library finds no plate in the scene");
        return;
    }
    // Each run denoises: the clipping's memo of the last scan would otherwise answer every run.
    for (auto _ : state) {
        ostra::forgetDenoisedScan();
        benchmark::DoNotOptimize(decoder.ImageClipping(r, 50, ostra::kRowBytes));
    }
}

// The value below which the share q of the histogram's pixels from the value `from` up lies.
int plainQuantile(const cv::Mat &hist, double q, int from = 0)
{
    const double above = cv::sum(hist.rowRange(from, hist.rows))[0];
    double seen = 0;
    for (int v = from; v < hist.rows; ++v) {
        seen += hist.at<float>(v);
        // For counts 4, 4, 2 and q = 0.5 the limit is 5; the running sum 4 does not pass it, 8
        // does, so the result is 1. With no pixels the strict comparison never holds and the last
        // value is returned.
        if (seen > q * above)
            return v;
    }
    return hist.rows - 1;
}

cv::Mat plainHistogram(const cv::Mat &image, const cv::Mat &mask = cv::Mat())
{
    const int bins = 65536;
    // The upper bound is exclusive, so 65536 is needed to count full-scale pixels. With one bin
    // per value, a histogram row's index is the pixel value.
    const float range[] = {0, 65536};
    const float *ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&image, 1, nullptr, mask, hist, 1, &bins, ranges);
    return hist;
}

// The same OpenCV calls without the library around them.
cv::Mat plainClip(const QByteArray &r)
{
    cv::Mat scan(r.size() / 2000, 1000, CV_16UC1);
    // One copy for all rows works because a freshly allocated Mat is continuous; bytes after the
    // last whole row are left out.
    std::memcpy(scan.data, r.constData(), static_cast<size_t>(scan.rows) * 2000);
    cv::Mat eq;
    // The factor maps 21845 to 255, so everything brighter saturates and the darker third of the
    // range gets all the 8-bit levels.
    scan.convertTo(eq, CV_8U, 3.0 / 257.0);
    cv::equalizeHist(eq, eq);
    cv::threshold(eq, eq, 200, 255, cv::THRESH_BINARY);
    // Margin rows: bright and flat at both ends, in a run from the top or the bottom.
    const auto margin = [&](int y) {
        // After the threshold a pixel is 0 or 255, so a sum of 20100 needs at least 79 of the 100
        // pixels bright.
        if (cv::sum(eq.row(y).colRange(0, 100))[0] < 20100 || cv::sum(eq.row(y).colRange(900, 1000))[0] < 20100)
            return false;
        cv::Mat ends;
        cv::hconcat(scan.row(y).colRange(0, 100), scan.row(y).colRange(900, 1000), ends);
        cv::Scalar mean, deviation;
        cv::meanStdDev(ends, mean, deviation);
        return deviation[0] <= 64.0;
    };
    int top = 0, bottom = eq.rows;
    // Both scans stop at the first row that is no margin, so a margin-like row further inside is
    // kept.
    while (top < bottom && margin(top))
        ++top;
    while (bottom > top && margin(bottom - 1))
        --bottom;
    const cv::Mat filtered = scan.rowRange(top, bottom).clone();
    const cv::Mat levels = plainHistogram(filtered);
    const int drum = plainQuantile(levels, 0.01);
    // The plate's level is the median above the midpoint of drum and peak: with a drum of 1000 and
    // a peak of 31000, only values from 16000 up count.
    const int plate = plainQuantile(levels, 0.5, (drum + plainQuantile(levels, 0.999) + 1) / 2);
    const double scale = 255.0 / std::max(1, plate - drum);
    cv::Mat work;
    // Inverts while scaling: with drum 1000 and plate 30000, 1000 becomes 255 and 30000 becomes 0.
    // The lower limit of 1 on the difference avoids a division by zero on a flat scan.
    filtered.convertTo(work, CV_8U, -scale, 255.0 + scale * drum);
    cv::Mat noise(work.size(), CV_8UC1);
    // The fixed seed gives every run the same noise, and so the same image to denoise.
    cv::RNG rng(1);
    rng.fill(noise, cv::RNG::NORMAL, 15, 30);
    cv::add(work, noise, work);
    cv::fastNlMeansDenoising(work, work, 15.0f, 15, 10);
    // Turns the plate bright again, so that the threshold below keeps it and contours enclose it.
    work = 255 - work;
    cv::erode(work, work, cv::Mat());
    cv::threshold(work, work, 50, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(work, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    // The same rule as choosePlateContour: the last contour starts as the candidate whatever its
    // area, and only a strictly larger one within the limit replaces it.
    size_t best = contours.size() - 1;
    for (size_t i = 0; i < contours.size(); ++i)
        if (cv::contourArea(contours[i]) > cv::contourArea(contours[best]) && cv::contourArea(contours[i]) <= 1e6)
            best = i;
    // The crops keep a margin around the rectangle, 5 pixels and then 1.
    const auto widened = [](const cv::Rect &r, int m) { return cv::Rect(r.x - m, r.y - m, r.width + 2 * m, r.height + 2 * m); };
    cv::Rect box = widened(cv::minAreaRect(contours[best]).boundingRect(), 5) & cv::Rect(0, 0, filtered.cols, filtered.rows);
    cv::Mat region(filtered.size(), CV_8UC1, cv::Scalar(0)), band;
    std::vector<cv::Point> hull;
    cv::convexHull(contours[best], hull);
    cv::fillConvexPoly(region, hull, cv::Scalar(255));
    // A 41-pixel square reaches 20 pixels to each side; taking the region off leaves the band of
    // surround whose median is compared with the plate's.
    cv::dilate(region, band, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(41, 41)));
    band &= ~region;
    // The empty image returned here has size 0 x 0, which the caller's size comparison turns into
    // a skipped benchmark.
    if (plainQuantile(plainHistogram(filtered, region), 0.5) - plainQuantile(plainHistogram(filtered, band), 0.5) <
        ostra::kPlateContrast)
        return cv::Mat();
    cv::Mat coarse = filtered(box);
    int level = 0;
    cv::Mat norm = brix_Gamma(brix_Reserse(brix_InitKovoImg(coarse.clone(), level)), 0.6f);
    cv::Mat edges;
    norm.convertTo(edges, CV_8U, 1.0 / 514.0);
    cv::blur(edges, edges, cv::Size(3, 3));
    cv::Canny(edges, edges, 2, 6, 3, false);
    // Two dilations thicken the edges so that small breaks close and a contour can run round the
    // whole plate.
    cv::dilate(edges, edges, cv::Mat());
    cv::dilate(edges, edges, cv::Mat());
    cv::findContours(edges, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    best = contours.size() - 1;
    for (size_t i = 0; i < contours.size(); ++i)
        if (cv::contourArea(contours[i]) > cv::contourArea(contours[best]))
            best = i;
    box = widened(cv::minAreaRect(contours[best]).boundingRect(), 1) & cv::Rect(0, 0, coarse.cols, coarse.rows);
    cv::Mat fine = coarse(box);
    // A flat gain in place of the library's 1000 to 1350 per column. The crops are views, so this
    // writes into filtered, which is not read again.
    fine += 1000;
    cv::Mat out;
    // The height is truncated: 501 rows become 661.
    cv::resize(fine, out, cv::Size(fine.cols, static_cast<int>(fine.rows * 1.32f)));
    return out;
}

void BM_PlainClipping(benchmark::State &state)
{
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const QByteArray &r = rows();
    // The plain harness does the library's work: the same plate, within its crop margins.
    const cv::Size plain = plainClip(r).size(), library = libraryPlateSize();
    // Heights are compared after the stretch, so 16 rows here are about 12 rows of the scan.
    if (library.empty() || std::abs(plain.width - library.width) > 12 || std::abs(plain.height - library.height) > 16) {
        state.SkipWithError("the plain harness does not clip the library's plate");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(plainClip(r));
}

// Hostile scans beside the plain one they are drawn on (0): 20,000 saturated or plate-level specks
// (1), plate-level blocks joined across bands above the drum (2), saturated blocks (3). Each should
// clip in about the plain scan's time: no step may grow with the number of regions.
const QByteArray &hostileRows(int kind)
{
    static const std::vector<QByteArray> all = [] {
        ostra::PlateScene scene;
        scene.height = 900;
        scene.plate = {300, 200, 400, 500};
        const cv::Mat plain = ostra::drawScan(scene);
        cv::Mat specks = plain.clone();
        cv::RNG rng(3);
        // The upper bounds are exclusive: the last speck starts at column 996 and row 896, so its
        // 3 x 3 square stays inside the scan.
        for (int i = 0; i < 20000; ++i)
            specks(cv::Rect(rng.uniform(0, 997), rng.uniform(0, 897), 3, 3)).setTo(rng.uniform(0, 2) ? 65535 : 30000);
        cv::Mat joined = plain.clone(), saturated = plain.clone();
        for (int y = 0; y + 35 <= 900; y += 45)
            for (int x = 0; x + 35 <= 1000; x += 45) {
                // Cells that touch the plate are skipped, so the plate's own pixels stay as drawn
                // in both block scans.
                if ((cv::Rect(x, y, 45, 45) & scene.plate).area() > 0)
                    continue;
                // The whole cell is filled first and the block set on top; the other order would
                // wipe out the block. The 10 pixels left between blocks form the bands.
                joined(cv::Rect(x, y, 45, 45) & cv::Rect(0, 0, 1000, 900)).setTo(4000);
                joined(cv::Rect(x, y, 35, 35)).setTo(30000);
                saturated(cv::Rect(x, y, 35, 35)).setTo(65535);
            }
        std::vector<QByteArray> rows;
        // The order of this list is the meaning of kind, and of the benchmark's argument.
        for (const cv::Mat *scan : std::initializer_list<const cv::Mat *>{&plain, &specks, &joined, &saturated})
            rows.push_back(ostra::collectRows(ostra::encodeScanStream(*scan)));
        return rows;
    }();
    return all.at(static_cast<size_t>(kind));
}

void BM_HostileClipping(benchmark::State &state)
{
    cv::setNumThreads(1);
    const QByteArray &r = hostileRows(static_cast<int>(state.range(0)));
    ostra::ClipOutcome outcome = ostra::ClipOutcome::NoPlate;
    // Only the plain scan must give a single plate; the hostile ones are timed whatever their
    // outcome. The comma runs the clip before its outcome is tested.
    if (state.range(0) == 0 &&
        (ostra::clipPlate(r, 50, ostra::kRowBytes, ostra::libraryClipOptions(), &outcome), outcome != ostra::ClipOutcome::Plate)) {
        state.SkipWithError("the plain scan's plate is not found");
        return;
    }
    for (auto _ : state) {
        // The memo is kept per thread, so it has to be dropped on the thread that clips.
        ostra::forgetDenoisedScan();
        benchmark::DoNotOptimize(ostra::clipPlate(r, 50, ostra::kRowBytes, ostra::libraryClipOptions(), &outcome));
    }
}

}  // namespace

BENCHMARK(BM_RowWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBytePass)->Unit(benchmark::kMillisecond);
// The arguments are OpenCV thread counts.
BENCHMARK(BM_ImageClipping)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainClipping)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
// DenseRange includes both ends, giving kinds 0 to 3; a higher one would make at() throw in
// hostileRows.
BENCHMARK(BM_HostileClipping)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
