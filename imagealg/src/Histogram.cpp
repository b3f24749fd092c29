/*
 * Stretches a grey window to the full range, finds such a window automatically and draws histogram
 * pictures. The automatic search counts pixel values, picks the bounds and hands them to the
 * public window function, which checks them and maps the pixels. For a picture, the image is
 * reduced to 256 counts, which are smoothed, scaled and drawn as bars, and the columns outside the
 * window are then recoloured. That recolouring recognises the background by its blue value, so the
 * drawing colours and the shading code must stay in step.
 */
#include "brixImage.h"
#include "Internal.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

namespace {

// Each failed test throws a cv::Exception that names the public function. The strict nbegin < nEnd
// matters because the window formulas divide by nEnd - nbegin.
void checkWindow(int nbegin, int nEnd, const char* function)
{
    if (!(nbegin >= 0))
        cv::error(cv::Error::StsAssert, "nbegin>=0", function, __FILE__, __LINE__);
    if (!(nEnd <= 255))
        cv::error(cv::Error::StsAssert, "nEnd<=255", function, __FILE__, __LINE__);
    if (!(nbegin < nEnd))
        cv::error(cv::Error::StsAssert, "nbegin<nEnd", function, __FILE__, __LINE__);
}

// 256 bins over [0, 255): every value but 255 counted in its own bin.
std::vector<float> histogramCounts(const cv::Mat& working)
{
    std::vector<float> counts(256, 0.0f);
    // grey starts as a second header on the same pixels; for colour input cvtColor gives it a
    // buffer of its own, so working is not changed.
    cv::Mat grey = working;
    if (grey.channels() > 1)
        cv::cvtColor(working, grey, cv::COLOR_BGR2GRAY);
    if (grey.type() == CV_8UC1) {
        std::vector<int> bins(256, 0);
        brix::count8(grey, bins.data());
        // Clears the bin so that this shortcut agrees with calcHist below, whose upper bound of
        // 255 is exclusive.
        bins[255] = 0;
        for (int i = 0; i < 256; ++i)
            counts[i] = static_cast<float>(bins[i]);
        return counts;
    }
    const int channels[] = {0};
    const int histSize[] = {256};
    const float range[] = {0.0f, 255.0f};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, histSize, ranges, true, false);
    for (int i = 0; i < 256; ++i)
        counts[i] = hist.at<float>(i);
    return counts;
}

// One row of the 8-bit window: below nbegin 0, above nEnd 255, otherwise
// (v - nbegin) * 255 / (nEnd - nbegin) in integers. In single precision,
// (v - nbegin) * (255 / span) is within 5e-5 of the exact quotient (at most 256),
// while a quotient that is not an integer lies at least 1/255 below the next
// one: adding 0.001 before truncating gives the integer quotient exactly.
// Negative and too large results saturate to 0 and 255.
void window8Row(const std::uint8_t* in, std::uint8_t* out, int cols, int nbegin, int nEnd)
{
    int k = 0;
#if CV_SIMD128
    const cv::v_float32x4 begin = cv::v_setall_f32(static_cast<float>(nbegin));
    const cv::v_float32x4 scale = cv::v_setall_f32(255.0f / static_cast<float>(nEnd - nbegin));
    const cv::v_float32x4 nudge = cv::v_setall_f32(0.001f);
    for (; k + 16 <= cols; k += 16) {
        cv::v_uint16x8 w0, w1;
        cv::v_expand(cv::v_load(in + k), w0, w1);
        cv::v_uint32x4 q[4];
        cv::v_expand(w0, q[0], q[1]);
        cv::v_expand(w1, q[2], q[3]);
        cv::v_int32x4 t[4];
        for (int i = 0; i < 4; ++i) {
            const cv::v_float32x4 v = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[i]));
            t[i] = cv::v_trunc((v - begin) * scale + nudge);
        }
        // Two saturating packs do the clamping: a result of 65025 becomes 32767 and then 255, and
        // a negative one becomes 0.
        cv::v_store(out + k, cv::v_pack_u(cv::v_pack(t[0], t[1]), cv::v_pack(t[2], t[3])));
    }
#endif
    // Handles the columns left over, or the whole row without SIMD. With a window of 50..200, the
    // value 100 gives 50 * 255 / 150 = 85.
    for (; k < cols; ++k) {
        const int v = in[k];
        out[k] = static_cast<std::uint8_t>(v < nbegin ? 0 : v > nEnd ? 255 : (v - nbegin) * 255 / (nEnd - nbegin));
    }
}

} // namespace

namespace brix {

std::vector<float> smoothHistogram(const std::vector<float>& counts)
{
    const int n = static_cast<int>(counts.size());
    std::vector<float> s(counts.size(), 0.0f);
    for (int k = 0; k < n; ++k) {
        // hi is exclusive, so bin k averages bins k-2 to k+1. At the ends fewer bins remain and
        // the divisor shrinks with them: bin 0 is the mean of bins 0 and 1.
        const int lo = std::max(k - 2, 0);
        const int hi = std::min(k + 2, n - 1);
        float sum = 0.0f;
        for (int i = lo; i < hi; ++i)
            sum += counts[i];
        s[k] = hi > lo ? sum / static_cast<float>(hi - lo) : 0.0f;
    }
    return s;
}

double barScale(const std::vector<float>& s)
{
    // The tallest bar away from the ends: the end bins hold what a picture clipped (a black
    // border, saturation), which would flatten every other bar. Their bars are cut at the top.
    const int n = static_cast<int>(s.size());
    double top = 0.0;
    for (int i = kHistogramEnd; i < n - kHistogramEnd; ++i)
        top = std::max(top, static_cast<double>(s[i]));
    if (top > 0.0)
        return top;
    // Reached when the middle bins are all empty, as for a fully black picture; the end bins then
    // set the scale. A result of 0 means there are no counts at all.
    for (const float v : s)
        top = std::max(top, static_cast<double>(v));
    return top;
}

cv::Mat drawHistogram(const std::vector<float>& counts)
{
    const int n = static_cast<int>(counts.size());
    // The picture is as wide and high as the number of bins, so bin i is column i. The
    // background's blue value of 40 must differ from the bars' 239, since brix_Histogram tells
    // them apart by it.
    cv::Mat picture(n, n, CV_8UC3, cv::Scalar(40, 40, 40));
    const std::vector<float> s = smoothHistogram(counts);
    const double top = barScale(s);
    // No counts at all: nothing to scale the bars against, so no bars.
    if (!(top > 0.0))
        return picture;
    // Bars use at most 90 percent of the height: with 256 bins h is 230, and a bar at half of top
    // is 115 pixels high.
    const float h = static_cast<float>(static_cast<int>(0.9 * n));
    for (int i = 0; i < n; ++i) {
        // The minimum cuts end bars that exceed top, which barScale may have taken from the middle
        // bins only.
        const int height = std::min(static_cast<int>(h), static_cast<int>(static_cast<double>(h * s[i]) / top));
        // The line starts at row n, just below the picture, and is clipped, so a height of 0 draws
        // nothing.
        cv::line(picture, cv::Point(i, n), cv::Point(i, n - height), cv::Scalar(239, 187, 0), 1, cv::LINE_8, 0);
    }
    return picture;
}

cv::Mat autoWindow(cv::Mat image, int& lo, int& hi, float clip)
{
    // Without a positive clip, 0.01 percent of the pixel count is used, such as 200 for a 2000 x
    // 1000 image.
    if (!(clip > 0.0f))
        clip = static_cast<float>(image.rows * image.cols * 0.0001);

    std::vector<int> bins;
    if (image.type() == CV_8UC1)
        bins.assign(256, 0);
    else if (image.type() == CV_16UC1)
        bins.assign(65536, 0);
    if (!bins.empty()) {
        // The last row and column are not counted. An image with a single row or column therefore
        // leaves all bins at 0, and lo and hi keep the caller's values unless the checks below
        // widen them.
        const int rows = image.rows - 1;
        const int cols = image.cols - 1;
        int* b = bins.data();
        if (rows > 0 && cols > 0) {
            if (image.type() == CV_8UC1) {
                count8(image(cv::Rect(0, 0, cols, rows)), b);
            } else {
                for (int r = 0; r < rows; ++r) {
                    const std::uint16_t* p = image.ptr<std::uint16_t>(r);
                    for (int k = 0; k < cols; ++k)
                        ++b[p[k]];
                }
            }
        }
        const int n = static_cast<int>(bins.size());
        float sum = 0.0f;
        // Starts at 1 so that pure black does not set the lower bound. With clip 200 and 150, 30
        // and 40 pixels at values 1, 2 and 3, the sum first exceeds clip at 3, so lo = 3.
        for (int k = 1; k < n; ++k) {
            sum += static_cast<float>(bins[k]);
            if (sum > clip) {
                lo = k;
                break;
            }
        }
        sum = 0.0f;
        // The same search from the top, skipping the largest value so that saturated pixels do not
        // set the upper bound.
        for (int k = n - 2; k >= 0; --k) {
            sum += static_cast<float>(bins[k]);
            if (sum > clip) {
                hi = k;
                break;
            }
        }
    }

    if (image.type() == CV_16UC1) {
        // More than 256 apart, the bounds are sure to differ after division by 256, as checkWindow
        // demands: 5000 and 40000 become 19 and 156. Otherwise the full range is used, and the
        // caller sees it through lo and hi.
        if (lo + 256 >= hi) {
            lo = 0;
            hi = 65535;
        }
        return brix_HistogramProc(image, lo / 256, hi / 256);
    }
    if (lo >= hi) {
        lo = 0;
        hi = 255;
    }
    return brix_HistogramProc(image, lo, hi);
}

} // namespace brix

cv::Mat brix_HistogramProc(cv::Mat image, int nbegin, int nEnd)
{
    if (image.empty())
        return image;
    // Comes after the empty test, so an empty image is returned even with invalid bounds.
    checkWindow(nbegin, nEnd, "brix_HistogramProc");
    cv::Mat out;
    if (image.type() == CV_8UC1) {
        // The output is allocated before the parallel loop, as the tasks only fill in their own
        // rows.
        out.create(image.size(), CV_8UC1);
        cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& range) {
            for (int r = range.start; r < range.end; ++r)
                window8Row(image.ptr<std::uint8_t>(r), out.ptr<std::uint8_t>(r), image.cols, nbegin, nEnd);
        }, image.total() / 262144.0);
        return out;
    }
    if (image.type() == CV_16UC1) {
        const int B = 256 * nbegin;
        const int E = 256 * nEnd;
        // A double avoids integer overflow, since 65280 * 65535 does not fit an int. For a window
        // of 50..200, B = 12800 and E = 51200, so 32000 maps to 32767.
        const double span = E - B;
        std::vector<std::uint16_t> lut(65536);
        std::fill(lut.begin(), lut.begin() + B, 0);
        for (int v = B; v <= E; ++v)
            lut[v] = static_cast<std::uint16_t>(static_cast<int>((v - B) * 65535.0 / span));
        // E is at most 65280, so E + 1 stays inside the table.
        std::fill(lut.begin() + E + 1, lut.end(), 65535);
        brix::mapTable16(image, out, lut);
        return out;
    }
    return image.clone();
}

cv::Mat brix_Histogram(cv::Mat image, int nbegin, int nEnd)
{
    if (image.empty())
        return image;

    std::vector<float> counts;
    if (image.type() == CV_16UC1) {
        // Converting a block of rows at a time and counting it equals counting the
        // converted image, without holding the whole converted image.
        checkWindow(nbegin, nEnd, "brix_Histogram");
        std::vector<int> bins(256, 0);
        std::vector<int> blockBins(256);
        constexpr int kBlock = 16;
        cv::Mat eight(kBlock, image.cols, CV_8UC1);
        for (int r0 = 0; r0 < image.rows; r0 += kBlock) {
            const int n = std::min(kBlock, image.rows - r0);
            cv::Mat block = eight.rowRange(0, n);
            // block already has the target size and type, so the result lands in the reused
            // buffer. Dividing by 255 maps 25500 to 100, while 65535 gives 257 and saturates at
            // 255.
            image.rowRange(r0, r0 + n).convertTo(block, CV_8U, 1.0 / 255.0);
            brix::count8(block, blockBins.data());
            for (int i = 0; i < 256; ++i)
                bins[i] += blockBins[i];
        }
        // Drops the top bin as histogramCounts does, so both paths draw alike.
        bins[255] = 0;
        counts.assign(256, 0.0f);
        for (int i = 0; i < 256; ++i)
            counts[i] = static_cast<float>(bins[i]);
    } else {
        // Only a header is copied here; a 16-bit conversion allocates a new buffer for working and
        // leaves the caller's image untouched.
        cv::Mat working = image;
        if (image.depth() == CV_16U)
            image.convertTo(working, CV_8U, 1.0 / 255.0);
        checkWindow(nbegin, nEnd, "brix_Histogram");
        counts = histogramCounts(working);
    }

    cv::Mat picture = brix::drawHistogram(counts);
    const cv::Vec3b shadeBackground(47, 47, 47);
    const cv::Vec3b shadeBar(87, 76, 40);
    // Only the columns outside the window are shaded.
    const int right = std::max(nEnd + 1, 0);
    // A window of 50..200 recolours columns 0 to 49 and 201 to 255. As nbegin < nEnd, no column is
    // visited twice.
    for (int r = 0; r < picture.rows; ++r) {
        cv::Vec3b* p = picture.ptr<cv::Vec3b>(r);
        for (int j = 0; j < std::min(nbegin, picture.cols); ++j)
            p[j] = p[j][0] == 40 ? shadeBackground : shadeBar;
        for (int j = right; j < picture.cols; ++j)
            p[j] = p[j][0] == 40 ? shadeBackground : shadeBar;
    }
    return picture;
}
