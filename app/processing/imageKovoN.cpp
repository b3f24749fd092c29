/*
 * Runs a fixed chain of steps on one working picture: edges, CLAHE, arc curve, median, reduction
 * to 8 bits, darkening, gamma, window and a last median. The input is kept beside it, because
 * darkenLowSignal weighs the 8-bit picture by the original signal. The curve and the weights are
 * lookup tables, built once per bit depth and indexed by pixel value. autoGamma and makeHist
 * measure the picture as it stands when they are reached, so moving a step changes the values they
 * choose.
 */
#include "processing/imageKovoN.h"

#include <brixImage.h>

#include <QLoggingCategory>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "Tools/MyLogger.h"

namespace {

// Stage traces of the preset; off unless the category's debug level is enabled.
Q_LOGGING_CATEGORY(lcKovo, "quillon.processing.kovo", QtInfoMsg)

std::vector<int> buildArcTable(int n)
{
    // Single-precision constants widened to double: x runs over [0.6, 0.8] on a unit circle.
    const double start = static_cast<double>(1.6f);
    const double depth = static_cast<double>(0.2f);
    const double width = static_cast<double>(1.8f - 1.6f);
    std::vector<int> table(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double x = static_cast<double>(i) / n * width + start - 1.0;
        // 1 - sqrt(1 - x * x) climbs from 0.2 to 0.4 over the run; taking depth off and dividing
        // by it stretches that to 0..n. Half-way, x = 0.7 gives about 0.43 n, so mid-tones come
        // out darker.
        const float t = static_cast<float>((1.0 - std::sqrt(1.0 - x * x) - depth) * n / depth);
        // Truncated, not rounded: the single-precision constants leave the last value just under
        // n, so 255 maps to 254.
        table[static_cast<size_t>(i)] = static_cast<int>(t);
    }
    return table;
}

// Pixels index the table unchecked, so it needs an entry for each value T can hold.
template <typename T>
void mapThrough(cv::Mat &img, const std::vector<int> &table)
{
    for (int r = 0; r < img.rows; ++r) {
        T *p = img.ptr<T>(r);
        for (int c = 0; c < img.cols; ++c)
            p[c] = static_cast<T>(table[p[c]]);
    }
}

// Weight of every possible source value, indexed by the value.
std::vector<float> buildWeightTable(int maximum)
{
    std::vector<float> table(static_cast<size_t>(maximum) + 1);
    for (int v = 0; v <= maximum; ++v)
        table[static_cast<size_t>(v)] = kovo::signalWeight(static_cast<float>(static_cast<double>(v) / maximum));
    return table;
}

// S must match the depth of source, and target must be 8-bit and at least as large;
// darkenLowSignal checks this before calling.
template <typename S>
void weightBy(const cv::Mat &source, cv::Mat &target, const std::vector<float> &weights)
{
    for (int r = 0; r < source.rows; ++r) {
        const S *s = source.ptr<S>(r);
        uchar *d = target.ptr<uchar>(r);
        for (int c = 0; c < source.cols; ++c)
            d[c] = static_cast<uchar>(static_cast<int>(static_cast<float>(d[c]) * weights[s[c]]));
    }
}

}  // namespace

namespace kovo {

// The first call builds both tables, whichever is asked for. They live until the program ends, so
// the reference may be kept. An n other than 255 gets the 16-bit table.
const std::vector<int> &arcTable(int n)
{
    static const std::vector<int> table8 = buildArcTable(255);
    static const std::vector<int> table16 = buildArcTable(65535);
    return n == 255 ? table8 : table16;
}

void applyArcCurve(cv::Mat &img)
{
    if (img.empty())
        return;
    if (img.type() == CV_8UC1)
        mapThrough<uchar>(img, arcTable(255));
    else if (img.type() == CV_16UC1)
        mapThrough<ushort>(img, arcTable(65535));
}

cv::Mat toEightBit(const cv::Mat &img16)
{
    // This header shares its pixels with img16, so the stretch is written over the picture passed
    // in; KovoCpro passes its working picture and then replaces it.
    cv::Mat img = img16;
    if (!(img.rows == 1500 && img.cols == 1200))
        cv::normalize(img16, img, 0, 65535, cv::NORM_MINMAX);
    cv::Mat out;
    // 65535 / 255 is 257, which convertTo saturates, so source values from 65025 up all become
    // 255.
    img.convertTo(out, CV_8U, 1.0 / 255, 0);
    return out;
}

// Equal to tanh(2.5 t): 0 at t = 0, about 0.46 at 0.2 and 0.987 at 1, so even full signal is
// darkened slightly.
float signalWeight(float t)
{
    const double e = std::pow(2.718281828, static_cast<double>(t * -5.0f));
    return static_cast<float>(2.0 * (1.0 / (e + 1.0) - 0.5));
}

// Leaves target as it is when sizes or types do not fit. For an 8-bit source, 51 is 0.2 of full
// scale, so a target pixel of 200 becomes 92.
void darkenLowSignal(const cv::Mat &source, cv::Mat &target)
{
    if (target.type() != CV_8UC1 || source.size() != target.size())
        return;
    if (source.type() == CV_16UC1) {
        static const std::vector<float> weights16 = buildWeightTable(65535);
        weightBy<ushort>(source, target, weights16);
    } else if (source.type() == CV_8UC1) {
        static const std::vector<float> weights8 = buildWeightTable(255);
        weightBy<uchar>(source, target, weights8);
    }
}

bool autoGamma(double mean, float &gamma)
{
    // Written as a negation so that a NaN mean is turned away too; gamma then keeps the caller's
    // value.
    if (!(mean > 125.0))
        return false;
    // Falls in a straight line from 0.85 at mean 125 to 0.70 at 148, and is still just above zero
    // at 255.
    gamma = static_cast<float>(0.85 - (mean - 125.0) / 23.0 * 0.15);
    return true;
}

}  // namespace kovo

cv::Mat KovoCpro(cv::Mat image)
{
    // The refused picture is returned with the caller's own pixels, not a copy.
    if (image.empty() || (image.type() != CV_8UC1 && image.type() != CV_16UC1)) {
        MyLogger::log_qInfo("imageKovoN.cpp", "KovoCpro: image left unprocessed, type ", image.type());
        return image;
    }
    qCDebug(lcKovo) << "cv::Mat KovoCpro(cv::Mat cv_sensorMat) 1";
    // The edge step writes a new picture and leaves its input; a region is blurred as a picture
    // of its own, not with the pixels around it.
    cv::Mat img = brix_EnhanceEdge(image.isSubmatrix() ? image.clone() : image, 4);

    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(40, cv::Size(8, 8));
    // These setters replace the arguments of createCLAHE, so apply works with limit 2 and 3 x 3
    // tiles.
    clahe->setClipLimit(2.0);
    clahe->setTilesGridSize(cv::Size(3, 3));
    clahe->apply(img, img);

    kovo::applyArcCurve(img);
    qCDebug(lcKovo) << "cv::Mat KovoCpro(cv::Mat cv_sensorMat) 2";
    cv::medianBlur(img, img, 3);

    if (img.type() == CV_16UC1)
        img = kovo::toEightBit(img);
    // Weighs by the original signal, not by img, so no earlier step may write into image or change
    // the picture's size.
    kovo::darkenLowSignal(image, img);
    qCDebug(lcKovo) << "cv::Mat KovoCpro(cv::Mat cv_sensorMat) 3";

    float gamma = 1.0f;
    if (kovo::autoGamma(cv::mean(img)[0], gamma))
        img = brix_Gamma(img, gamma);

    int low = 1;
    int high = 255;
    makeHist(img, low, high);
    img = brix_HistogramProc(img, low, high);
    cv::medianBlur(img, img, 5);
    qCDebug(lcKovo) << "cv::Mat KovoCpro(cv::Mat cv_sensorMat) 4";
    return img;
}

void makeHist(cv::Mat image, int &low, int &high)
{
    low = 1;
    high = 255;
    int runLow = 0;
    int runHigh = 0;
    cv::Mat view = image;
    if (image.depth() == CV_16U) {
        qCDebug(lcKovo) << "CV_16U";
        // The changed depth gives view new storage, so the caller's pixels stay as they are.
        image.convertTo(view, CV_8U, 1.0 / 255, 0);
    } else if (image.depth() == CV_8U) {
        qCDebug(lcKovo) << "CV_8U";
    }
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    cv::calcHist(&view, 1, channels, cv::Mat(), hist, 1, bins, ranges, true, false);
    // Makes the threshold of 1 in scan relative to the peak: if the emptiest bin holds 0 pixels
    // and the fullest 30000, bins of up to 100 count as near-empty.
    cv::normalize(hist, hist, 0, 300, cv::NORM_MINMAX);
    if (lcKovo().isDebugEnabled()) {
        for (int i = 0; i < 256; ++i)
            qCDebug(lcKovo) << "value " << i << " = " << hist.at<float>(i);
    }
    // A bound is the first populated bin after at least five near-empty ones, seen from its end.
    auto scan = [&hist](int bin, int &bound, int untouched, int &run) {
        // The start value doubles as "not found". A hit cannot equal it, since five bins must come
        // first: low is then at least 6 and high at most 250.
        if (bound != untouched)
            return;
        // With bins 1 and 2 filled, 3 to 9 near-empty and 10 filled, the count restarts at 2 and
        // low becomes 10.
        if (hist.at<float>(bin) > 1.0f) {
            if (run >= 5)
                bound = bin;
            else
                run = 0;
        } else {
            ++run;
        }
    };
    // Bin 0 is left out of the search. The scans end at 127 and 129, so low stays below high.
    for (int i = 1; i <= 255; ++i) {
        const int j = 256 - i;
        if (i < 128)
            scan(i, low, 1, runLow);
        if (j > 128)
            scan(j, high, 255, runHigh);
    }
}
