#include "Internal.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brix {

void mapTable16(const cv::Mat& src, cv::Mat& dst, const std::vector<std::uint16_t>& table)
{
    CV_Assert(src.type() == CV_16UC1 && table.size() == 65536);
    dst.create(src.size(), CV_16UC1);
    const std::uint16_t* lut = table.data();
    const int cols = src.cols;
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& range) {
        // Look up a short run into a local buffer, then store it in one go: keeps the
        // table reads from queueing behind the stores into the large result.
        constexpr int kRun = 512;
        alignas(64) std::uint16_t buffer[kRun];
        for (int r = range.start; r < range.end; ++r) {
            const std::uint16_t* in = src.ptr<std::uint16_t>(r);
            std::uint16_t* out = dst.ptr<std::uint16_t>(r);
            for (int k0 = 0; k0 < cols; k0 += kRun) {
                const int n = std::min(kRun, cols - k0);
                for (int k = 0; k < n; ++k)
                    buffer[k] = lut[in[k0 + k]];
                std::memcpy(out + k0, buffer, n * sizeof(std::uint16_t));
            }
        }
    }, src.total() / 262144.0);
}

std::vector<std::uint8_t> eightBitTable()
{
    // Produced by the same OpenCV conversion that converts whole images.
    cv::Mat all(1, 65536, CV_16UC1);
    std::uint16_t* p = all.ptr<std::uint16_t>(0);
    for (int v = 0; v < 65536; ++v)
        p[v] = static_cast<std::uint16_t>(v);
    cv::Mat mapped;
    all.convertTo(mapped, CV_8U, 1.0 / 255.0);
    return std::vector<std::uint8_t>(mapped.ptr<std::uint8_t>(0), mapped.ptr<std::uint8_t>(0) + 65536);
}

void count8(const cv::Mat& image, int* bins)
{
    CV_Assert(image.type() == CV_8UC1);
    // Four interleaved tables keep runs of equal values from stalling on one counter.
    std::vector<int> part(4 * 256, 0);
    int* h0 = part.data();
    int* h1 = h0 + 256;
    int* h2 = h1 + 256;
    int* h3 = h2 + 256;
    for (int r = 0; r < image.rows; ++r) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(r);
        int k = 0;
        for (; k + 4 <= image.cols; k += 4) {
            ++h0[p[k]];
            ++h1[p[k + 1]];
            ++h2[p[k + 2]];
            ++h3[p[k + 3]];
        }
        for (; k < image.cols; ++k)
            ++h0[p[k]];
    }
    for (int i = 0; i < 256; ++i)
        bins[i] = h0[i] + h1[i] + h2[i] + h3[i];
}

std::vector<std::uint16_t> gammaTable16(float exponent)
{
    const double e = exponent;
    cv::Mat u(1, 65536, CV_64FC1);
    double* pu = u.ptr<double>(0);
    for (int i = 0; i < 65536; ++i)
        pu[i] = i * (1.0 / 65536.0); // exact, so equal to its single-precision value
    // Vectorised powers first; OpenCV's double-precision pow is within about 3e-13
    // of the exact value, so wherever a margin of 1e-10 either side rounds to the
    // same float, that float is what the scalar pow gives too. Only the few values
    // close to a float rounding boundary are recomputed with the scalar pow.
    cv::Mat g;
    cv::pow(u, e, g);
    cv::Mat below, above;
    g.convertTo(below, CV_32F, 1.0 - 1e-10);
    g.convertTo(above, CV_32F, 1.0 + 1e-10);
    const cv::Mat unsure = below != above; // also set for NaN
    float* f = below.ptr<float>(0);
    const std::uint8_t* recompute = unsure.ptr<std::uint8_t>(0);
    for (int i = 0; i < 65536; ++i)
        if (i == 0 || recompute[i] || !std::isfinite(f[i]))
            f[i] = static_cast<float>(std::pow(pu[i], e));
    // Times 65536 is exact in single precision; the conversion rounds and saturates.
    std::vector<std::uint16_t> table(65536);
    cv::Mat tableView(1, 65536, CV_16UC1, table.data());
    below.convertTo(tableView, CV_16U, 65536.0);
    return table;
}

} // namespace brix
