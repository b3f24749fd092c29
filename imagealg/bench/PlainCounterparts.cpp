#include "PlainCounterparts.h"

#include <algorithm>
#include <cmath>

namespace plaincv {

cv::Mat plainGamma(const cv::Mat& img, double exponent)
{
    const int n = img.depth() == CV_16U ? 65536 : 256;
    cv::Mat u(1, n, CV_32F);
    for (int i = 0; i < n; ++i)
        u.at<float>(i) = static_cast<float>(i) / (n == 256 ? 255.0f : 65536.0f);
    cv::Mat p;
    cv::pow(u, exponent, p);
    const float scale = n == 256 ? 255.0f : 65536.0f;
    return plainTable(img, [&](int v) { return p.at<float>(v) * scale; });
}

cv::Mat plainEdge(const cv::Mat& img, double amount)
{
    cv::Mat blurred, out;
    cv::GaussianBlur(img, blurred, cv::Size(0, 0), img.cols / 220.0);
    cv::addWeighted(img, 1 + amount, blurred, -amount, 0, out);
    return out;
}

cv::Mat plainAutoWindow(const cv::Mat& img)
{
    const int n = img.depth() == CV_16U ? 65536 : 256;
    const int channels[] = {0};
    const int bins[] = {n};
    const float range[] = {0, static_cast<float>(n)};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&img, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    const float clip = static_cast<float>(img.total() * 0.0001);
    // The first level from either end past which more than the clip share is counted.
    int lo = 0, hi = 0;
    float sum = 0;
    for (int k = 1; k < n; ++k)
        if ((sum += hist.at<float>(k)) > clip) {
            lo = k;
            break;
        }
    sum = 0;
    for (int k = n - 2; k >= 0; --k)
        if ((sum += hist.at<float>(k)) > clip) {
            hi = k;
            break;
        }
    // 16-bit windows in whole steps of 256 levels; too narrow a window is the full range.
    const int step = n == 65536 ? 256 : 1;
    if (lo + (step > 1 ? step : 0) >= hi) {
        lo = 0;
        hi = n - 1;
    }
    lo = lo / step * step;
    hi = hi / step * step;
    // Truncated to whole levels: rounding half a level lower (the small nudge keeps exact
    // levels where they are).
    const double scale = (n - 1.0) / (hi - lo);
    cv::Mat out;
    img.convertTo(out, -1, scale, -lo * scale - 0.5 + 1e-3);
    return out;
}

namespace {

// Row-wise db4 denoising written with OpenCV matrix routines over the whole image:
// filter2D over symmetric borders, decimation, per-row medians, soft threshold,
// up-sampling and synthesis filters.
const double kLo[8] = {-0.010597401784997278, 0.032883011666982945, 0.030841381835986965, -0.18703481171888114,
                       -0.02798376941698385,  0.6308807679295904,   0.7148465705525415,   0.23037781330885523};

// Odd columns of a continuous double matrix with an even number of columns.
cv::Mat oddColumns(const cv::Mat& m)
{
    cv::Mat odd;
    cv::extractChannel(m.reshape(2), odd, 1);
    return odd;
}

void plainAnalyse(const cv::Mat& x, cv::Mat& a, cv::Mat& d)
{
    cv::Mat lo(1, 8, CV_64F), hi(1, 8, CV_64F);
    for (int j = 0; j < 8; ++j) { // correlation kernels = reversed filters
        lo.at<double>(7 - j) = kLo[j];
        hi.at<double>(7 - j) = (j % 2 == 0 ? -1 : 1) * kLo[7 - j];
    }
    const int m = (x.cols + 7) / 2;
    cv::Mat ext, fl, fh;
    // Symmetric extension; the right border makes the width 2m + 8 (even).
    cv::copyMakeBorder(x, ext, 0, 0, 7, 2 * m + 8 - 7 - x.cols, cv::BORDER_REFLECT);
    cv::filter2D(ext, fl, -1, lo, cv::Point(0, 0), 0, cv::BORDER_CONSTANT);
    cv::filter2D(ext, fh, -1, hi, cv::Point(0, 0), 0, cv::BORDER_CONSTANT);
    a = oddColumns(fl).colRange(0, m).clone();
    d = oddColumns(fh).colRange(0, m).clone();
}

void plainSynthesise(const cv::Mat& a, const cv::Mat& d, cv::Mat& out)
{
    cv::Mat zeros = cv::Mat::zeros(a.size(), CV_64F), up, upd;
    cv::Mat ac = a.clone(), dc = d.clone();
    cv::merge(std::vector<cv::Mat>{ac, zeros}, up);
    cv::merge(std::vector<cv::Mat>{dc, zeros}, upd);
    up = up.reshape(1);
    upd = upd.reshape(1);
    cv::Mat lo(1, 8, CV_64F), hi(1, 8, CV_64F);
    for (int j = 0; j < 8; ++j) {
        lo.at<double>(j) = kLo[j];
        hi.at<double>(j) = (j % 2 == 0 ? -1 : 1) * kLo[7 - j];
    }
    cv::Mat rl, rh;
    cv::filter2D(up, rl, -1, lo, cv::Point(1, 0), 0, cv::BORDER_CONSTANT);
    cv::filter2D(upd, rh, -1, hi, cv::Point(1, 0), 0, cv::BORDER_CONSTANT);
    out = cv::Mat(rl + rh).colRange(0, 2 * a.cols - 6);
}

void plainShrink(cv::Mat& d, double universal)
{
    cv::Mat mag = cv::abs(d);
    cv::Mat t(d.rows, 1, CV_64F);
    std::vector<double> row;
    for (int r = 0; r < d.rows; ++r) { // per-row median of |d|
        row.assign(mag.ptr<double>(r), mag.ptr<double>(r) + d.cols);
        std::nth_element(row.begin(), row.begin() + d.cols / 2, row.end());
        t.at<double>(r) = row[d.cols / 2] / 0.6745 * universal;
    }
    cv::Mat shrunk;
    cv::subtract(mag, cv::repeat(t, 1, d.cols), shrunk);
    shrunk = cv::max(shrunk, 0);
    cv::Mat negative = d < 0;
    cv::subtract(0, shrunk, shrunk, negative);
    d = shrunk;
}

} // namespace

void plainWaveletRows(cv::Mat& img)
{
    cv::Mat x, a1, d1, a2, d2, r1, r0;
    img.convertTo(x, CV_64F);
    plainAnalyse(x, a1, d1);
    plainAnalyse(a1, a2, d2);
    const double universal = std::sqrt(2 * std::log(double(d1.cols + d2.cols)));
    plainShrink(d1, universal);
    plainShrink(d2, universal);
    plainSynthesise(a2, d2, r1);
    plainSynthesise(r1.colRange(0, a1.cols), d1, r0);
    r0.colRange(0, img.cols).convertTo(img, img.type());
}

cv::Mat plainToneTable(const cv::Mat& img)
{
    return plainTable(img, [&](int v) {
        const double n = depthMax(img), e = v / n * 0.2 + 0.6;
        return static_cast<int>(static_cast<float>((1 - std::sqrt(1 - e * e) - 0.2) * n / 0.2)); // truncated
    });
}

cv::Mat plainPreset(const cv::Mat& img, int preset)
{
    cv::Mat x;
    if (preset == 2) { // HD
        x = plainEdge(img, 5.5);
        if (x.depth() == CV_16U) {
            x = plainAutoWindow(x);
            x.convertTo(x, CV_8U, 1 / 255.0);
        }
    } else {
        x = preset == 0 && img.depth() == CV_16U ? cv::Mat() : img;
        if (x.empty())
            img.convertTo(x, CV_8U, 1 / 255.0);
        x = plainAutoWindow(x);
        if (x.depth() == CV_16U)
            x.convertTo(x, CV_8U, 1 / 255.0);
        x = plainEdge(x, preset == 0 ? 1.5 : 2.5);
    }
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(preset == 0 ? 1.0 : 2.0, cv::Size(preset == 0 ? 2 : 3, preset == 0 ? 2 : 3));
    clahe->apply(x, x);
    if (preset == 2) {
        cv::Mat ref, w;
        img.convertTo(ref, CV_32F, 1.0 / depthMax(img));
        cv::exp(ref * -5, w);
        w = 2 * (1 / (1 + w) - 0.5);
        cv::Mat xf;
        x.convertTo(xf, CV_32F);
        cv::Mat(xf.mul(w)).convertTo(x, CV_8U);
    } else {
        x = plainToneTable(x);
    }
    plainWaveletRows(x);
    cv::medianBlur(x, x, preset == 2 ? 5 : 2 * (x.cols / 500) + 1);
    if (preset == 2)
        x = plainGamma(x, 1.7466);
    return x;
}

cv::Mat plainHistogramPicture(const cv::Mat& img, int b, int e)
{
    cv::Mat eight = img;
    if (img.depth() == CV_16U)
        img.convertTo(eight, CV_8U, 1 / 255.0);
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&eight, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    hist.at<float>(255) = 0; // the top value is not counted
    // Mean of the bins k - 2 .. k + 1 that exist below the top bin.
    cv::Mat sum, n, present = cv::Mat::ones(256, 1, CV_32F);
    present.at<float>(255) = 0;
    cv::boxFilter(hist, sum, -1, cv::Size(1, 4), cv::Point(0, 2), false, cv::BORDER_CONSTANT);
    cv::boxFilter(present, n, -1, cv::Size(1, 4), cv::Point(0, 2), false, cv::BORDER_CONSTANT);
    const cv::Mat smooth = sum / n;
    // Scaled by the tallest smoothed bar three bins or more away from either end (by the tallest
    // of all when those are empty); taller bars are cut at the full height.
    double mx = 0;
    cv::minMaxLoc(smooth.rowRange(3, 253), nullptr, &mx);
    if (!(mx > 0))
        cv::minMaxLoc(smooth, nullptr, &mx);
    const cv::Scalar shade(47, 47, 47);
    cv::Mat picture(256, 256, CV_8UC3, cv::Scalar(40, 40, 40));
    picture.colRange(0, b).setTo(shade);
    picture.colRange(e + 1, 256).setTo(shade);
    if (!(mx > 0))
        return picture;
    for (int i = 0; i < 256; ++i) {
        const int height = std::min(230, static_cast<int>(static_cast<double>(230.0f * smooth.at<float>(i)) / mx));
        const bool outside = i < b || i > e;
        cv::line(picture, cv::Point(i, 256), cv::Point(i, 256 - height),
                 outside ? cv::Scalar(87, 76, 40) : cv::Scalar(239, 187, 0));
    }
    return picture;
}

} // namespace plaincv
