#include "ostra/Clip.h"

#include <brixImage.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostra {

namespace {

constexpr int kBrightColumns = 100;
constexpr int kBrightSum = 20100;
// A margin row's ends vary no more than the bare drum does (a plate's grain varies far more).
constexpr double kMarginDeviation = 64.0;
constexpr double kPlateMaxArea = 1000000.0;
constexpr double kPlateMinArea = 10000.0;
constexpr double kTraceArea = 1000.0;
constexpr float kStretch = 1.32f;
// The working image spans the surround's level (a low quantile: the bare drum) to the plate's
// level, whatever share of the field the plate covers; without pixels a plate's contrast above the
// drum, the median of those above the middle between the drum and the scan's peak (a high quantile).
constexpr double kSurroundQuantile = 0.01;
// Round a plate that fills nearly all of the field the drum may show in under 1 % of it.
constexpr double kNarrowSurroundQuantile = 0.0005;
// A margin run keeps one level: a row this far from the margin's level is not margin (a plate's).
constexpr double kMarginLevelTolerance = 8 * kMarginDeviation;
// The drum reads within this of its lowest reading (the surround's low quantile).
constexpr int kDrumTolerance = 8 * static_cast<int>(kMarginDeviation);
// Regions thinner than these (a bright band across the field, a scratch) are no plate and no part
// of one: the thresholded image is opened with a square this wide before the plate is chosen, the
// next when the region chosen is no rectangle.
constexpr int kPlateOpenings[] = {31, 61, 101};
// The least share of its minimum-area rectangle a plate's region fills.
constexpr double kPlateFill = 0.85;
constexpr int kEdgeRestore = 4;
constexpr double kPeakQuantile = 0.999;
// The surround of a region: a band this wide around it.
constexpr int kSurroundBand = 20;
// The sensor's full scale.
constexpr int kFullScale = 65535;
// Between two regions the drum reads within six times its median deviation of its median (about
// four standard deviations of its noise, whatever bands across the field read near it), and at least
// this close to it.
constexpr int kDrumDeviations = 6;
constexpr int kDrumLeastTolerance = 32;
// A saturated patch that lowers its region's share of its rectangle by more than this stands out
// of the plate's rectangle.
constexpr double kProtrusionFill = 0.03;
// The drum's top: all but this share of the drum (shaded across the field, noisy, a band just above
// it) reads below it; the drum is what reads within half a plate's contrast of its lowest reading.
constexpr double kDrumTopQuantile = 0.99;
// The noise is reproducible: a fixed seed per call.
constexpr uint64_t kNoiseSeed = 0x4F535452;

void show(const ClipOptions &o, const char *name, const cv::Mat &image, int factor)
{
    if (o.hook)
        o.hook(name, image, factor);
}

void trace(const ClipOptions &o, const char *text, double value)
{
    if (o.trace)
        o.trace(text, value);
}

// Bounding box of a contour's minimum-area rectangle, widened by margin and clamped.
cv::Rect cropBox(const std::vector<cv::Point> &contour, float margin, int cols, int rows)
{
    cv::Point2f corners[4];
    cv::minAreaRect(contour).points(corners);
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const cv::Point2f &c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const int x0 = std::max(0, static_cast<int>(minX - margin));
    const int y0 = std::max(0, static_cast<int>(minY - margin));
    const int x1 = std::min(cols, static_cast<int>(maxX + margin));
    const int y1 = std::min(rows, static_cast<int>(maxY + margin));
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Pixel counts per 16-bit value, of the masked pixels (all pixels without a mask).
struct Histogram {
    std::vector<long long> count = std::vector<long long>(65536, 0);

    Histogram(const cv::Mat &image, const cv::Mat &mask)
    {
        for (int r = 0; r < image.rows; ++r) {
            const uint16_t *p = image.ptr<uint16_t>(r);
            const uint8_t *m = mask.empty() ? nullptr : mask.ptr<uint8_t>(r);
            for (int c = 0; c < image.cols; ++c)
                if (m == nullptr || m[c])
                    ++count[p[c]];
        }
    }
    bool anyFrom(int from, int to = 65535) const
    {
        for (int v = std::max(0, from); v <= to; ++v)
            if (count[static_cast<size_t>(v)] > 0)
                return true;
        return false;
    }
    // The value below which the share q of the pixels from the value `from` to `to` lies.
    int quantile(double q, int from = 0, int to = 65535) const
    {
        long long above = 0;
        for (int v = from; v <= to; ++v)
            above += count[static_cast<size_t>(v)];
        const long long want = static_cast<long long>(q * static_cast<double>(above));
        long long seen = 0;
        for (int v = from; v <= to; ++v) {
            seen += count[static_cast<size_t>(v)];
            if (seen > want)
                return v;
        }
        return to;
    }
    // The median distance of the pixels from the value `centre`.
    int medianDeviation(int centre) const
    {
        std::vector<long long> at(65536, 0);
        long long all = 0;
        for (int v = 0; v < 65536; ++v) {
            at[static_cast<size_t>(std::abs(v - centre))] += count[static_cast<size_t>(v)];
            all += count[static_cast<size_t>(v)];
        }
        long long seen = 0;
        for (int d = 0; d < 65536; ++d) {
            seen += at[static_cast<size_t>(d)];
            if (2 * seen > all)
                return d;
        }
        return 0;
    }
};

// A rectangle as a mask of the size given: 255 within it.
cv::Mat rectangleMask(const cv::Size &size, const cv::RotatedRect &rectangle)
{
    cv::Point2f corners[4];
    rectangle.points(corners);
    std::vector<cv::Point> polygon;
    for (const cv::Point2f &c : corners)
        polygon.emplace_back(cvRound(c.x), cvRound(c.y));
    cv::Mat within(size, CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(within, polygon, cv::Scalar(255));
    return within;
}

// The share of a rectangle, as it lies within the mask's frame, that the mask fills.
double rectangleFill(const cv::Mat &mask, const cv::RotatedRect &rectangle)
{
    const cv::Mat within = rectangleMask(mask.size(), rectangle);
    return cv::countNonZero(mask & within) / std::max(1.0, double(cv::countNonZero(within)));
}

// A plate's grain (what reads neither at full scale nor as the drum) lies in a region of a plate's
// thickness: the ramp along a saturated band's edge does not.
bool plateGrain(const cv::Mat &grain)
{
    cv::Mat opened;
    cv::morphologyEx(grain, opened, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kPlateOpenings[0], kPlateOpenings[0])));
    return cv::countNonZero(opened) >= kPlateMinArea;
}

// The region's hull as a mask: the grain along a plate's edge leaves notches that are plate, not drum.
cv::Mat hullMask(const cv::Size &size, const std::vector<cv::Point> &contour)
{
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull);
    cv::Mat region(size, CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(region, hull, cv::Scalar(255));
    return region;
}

}  // namespace

int regionContrast(const cv::Mat &scan, const std::vector<cv::Point> &contour, int drumLevel)
{
    CV_Assert(scan.type() == CV_16UC1);
    const cv::Mat region = hullMask(scan.size(), contour);
    cv::Mat surround;
    cv::dilate(region, surround,
               cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kSurroundBand + 1, 2 * kSurroundBand + 1)));
    surround &= ~region;
    if (drumLevel >= 0) {
        // Of the band, the drum: a plate near the field's border may leave it a strip of a pixel.
        const int band = cv::countNonZero(surround);
        cv::Mat drum;
        cv::inRange(scan, 0, std::min(65535, drumLevel + kPlateContrast - 1), drum);
        surround &= drum;
        if (cv::countNonZero(surround) * 100 < band)
            return 0;
    }
    if (cv::countNonZero(region) == 0 || cv::countNonZero(surround) == 0)
        return 0;
    return Histogram(scan, region).quantile(0.5) - Histogram(scan, surround).quantile(0.5);
}

bool thresholdUsable(int threshold)
{
    return threshold >= kThresholdMin && threshold <= kThresholdMax;
}

cv::Mat blankPlate()
{
    return brix_Reserse(cv::Mat::zeros(1000, 800, CV_16UC1));
}

int choosePlateContour(const std::vector<std::vector<cv::Point>> &contours, double maxArea,
                       double *chosenArea)
{
    const int n = static_cast<int>(contours.size());
    if (n == 0)
        return -1;
    int chosen = n - 1;
    double best = cv::contourArea(contours[chosen]);
    for (int i = 0; i < n; ++i) {
        const double area = cv::contourArea(contours[i]);
        if (maxArea > 0 && area > maxArea)
            continue;
        if (area > best) {
            best = area;
            chosen = i;
        }
    }
    if (chosenArea)
        *chosenArea = best;
    return chosen;
}

void brightenSides(cv::Mat &image)
{
    CV_Assert(image.type() == CV_16UC1);
    const int n = image.cols;
    // The gain depends on the column only.
    std::vector<int> gain(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        gain[static_cast<size_t>(j)] =
            static_cast<int>((1.0 - std::sin(j * 3.141592653 / n)) * 350.0 + 2000.0) - 1000;
    for (int r = 0; r < image.rows; ++r) {
        uint16_t *p = image.ptr<uint16_t>(r);
        for (int j = 0; j < n; ++j)
            p[j] = static_cast<uint16_t>(std::min(65535, p[j] + gain[static_cast<size_t>(j)]));
    }
}

cv::Mat ImageClippingB2(const cv::Mat &edgeSource, const cv::Mat &raw, const ClipOptions &o, const cv::Rect &keep)
{
    if (o.info)
        o.info("***********ImageClippingB2*********");
    cv::Mat edges;
    edgeSource.convertTo(edges, CV_8U, 1.0 / 514.0);
    cv::blur(edges, edges, cv::Size(3, 3));
    cv::Canny(edges, edges, o.cannyLow, o.cannyHigh, 3, false);
    show(o, "4_B2ICCannygray", edges, 2);
    cv::dilate(edges, edges, cv::Mat());
    cv::dilate(edges, edges, cv::Mat());

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(edges, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return raw;
    if (o.trace) {
        for (size_t i = 0; i < contours.size(); ++i) {
            const double area = cv::contourArea(contours[i]);
            if (area > 0) {
                trace(o, "num = ", static_cast<double>(i));
                trace(o, "contourArea = ", area);
            }
        }
    }
    double area = 0;
    const int chosen = choosePlateContour(contours, 0, &area);
    trace(o, "maxAreaSN = ", chosen);
    trace(o, "contourArea = ", area);

    cv::Rect box = cropBox(contours[static_cast<size_t>(chosen)], 1.0f, raw.cols, raw.rows);
    // The edges of a band across the plate split it: the crop never cuts the plate found before.
    if (!box.empty() && !keep.empty())
        box = (box | keep) & cv::Rect(0, 0, raw.cols, raw.rows);
    // Edges that do not close around the plate (one lying on the crop's border) give a sliver:
    // the coarse crop stays.
    if (box.empty() || 2 * box.width < raw.cols || 2 * box.height < raw.rows)
        return raw;
    cv::Mat fine = raw(box);
    if (o.brightenSides)
        brightenSides(fine);
    show(o, "5_B2out", fine, 2);
    return fine;
}

namespace {

// The working image before its threshold depends on the rows alone; its denoising is most of a
// clip's work. The last one this thread made is kept, so the same scan clipped at another
// threshold (the clip tool, a scan tried at several) is denoised once.
struct DenoisedMemo {
    cv::Mat rows;
    double scale = 0;
    int drumTop = 0;
    cv::Mat work;
};
thread_local DenoisedMemo t_denoised;

bool sameRows(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    const size_t rowBytes = size_t(a.cols) * a.elemSize();
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), rowBytes) != 0)
            return false;
    return true;
}

cv::Mat denoisedWorkingImage(const cv::Mat &filtered, double scale, int drumTop)
{
    if (!t_denoised.work.empty() && t_denoised.scale == scale && t_denoised.drumTop == drumTop &&
        sameRows(t_denoised.rows, filtered))
        return t_denoised.work.clone();
    cv::Mat work;
    filtered.convertTo(work, CV_8U, -scale, 255.0 + scale * drumTop);
    cv::Mat noise(work.size(), CV_8UC1);
    cv::RNG rng(kNoiseSeed);
    rng.fill(noise, cv::RNG::NORMAL, 15, 30);
    cv::add(work, noise, work);
    cv::fastNlMeansDenoising(work, work, 15.0f, 15, 10);
    t_denoised.rows = filtered.clone();
    t_denoised.scale = scale;
    t_denoised.drumTop = drumTop;
    t_denoised.work = work.clone();
    return work;
}

}  // namespace

void forgetDenoisedScan()
{
    t_denoised = DenoisedMemo();
}

cv::Mat clipPlate(const QByteArray &rows, int threshold, int rowBytes, const ClipOptions &o, ClipOutcome *outcome)
{
    if (o.info)
        o.info("***********ImageClipping*********");
    ClipOutcome found = ClipOutcome::NoPlate;
    if (outcome == nullptr)
        outcome = &found;
    *outcome = ClipOutcome::NoPlate;
    const auto noPlate = [&o](const cv::Mat &scan) {
        return o.blankPlateFallback ? blankPlate() : scan;
    };
    const int count = (rowBytes >= 2 * kBrightColumns && rowBytes % 2 == 0) ? rows.size() / rowBytes : 0;
    if (count == 0)
        return o.blankPlateFallback ? blankPlate() : cv::Mat();

    // Copy the whole rows out: the scan owns its pixels (the rows buffer is only read).
    const int width = rowBytes / 2;
    cv::Mat scan(count, width, CV_16UC1);
    for (int r = 0; r < count; ++r) {
        const auto *src = reinterpret_cast<const unsigned char *>(rows.constData()) +
                          static_cast<size_t>(r) * static_cast<size_t>(rowBytes);
        uint16_t *dst = scan.ptr<uint16_t>(r);
        for (int c = 0; c < width; ++c)
            dst[c] = static_cast<uint16_t>(src[2 * c] | (src[2 * c + 1] << 8));
    }
    show(o, "1_orgImage", scan, 4);

    // The scanner's bright margin rows are dropped.
    cv::Mat equalised;
    scan.convertTo(equalised, CV_8U, 3.0 / 257.0);
    cv::equalizeHist(equalised, equalised);
    cv::Mat rowTest = equalised;
    if (o.thresholdBrightRows)
        cv::threshold(equalised, rowTest, 200, 255, cv::THRESH_BINARY);
    // The scanner's margin rows are bright at both ends and flat there, and lie in a run from the
    // scan's top or bottom edge; a plate's rows, at a side edge or at both, have the plate's grain.
    const auto brightRun = [](const uint8_t *p) {
        int sum = 0;
        for (int c = 0; c < kBrightColumns; ++c)
            sum += p[c];
        return sum >= kBrightSum;
    };
    // The mean of a row's end pixels, or -1 when they are not flat.
    const auto flatEnds = [&scan, width](int r) {
        const uint16_t *p = scan.ptr<uint16_t>(r);
        double sum = 0, squares = 0;
        for (int k = 0; k < kBrightColumns; ++k)
            for (const int c : {k, width - 1 - k}) {
                sum += p[c];
                squares += double(p[c]) * p[c];
            }
        const double n = 2.0 * kBrightColumns;
        const double mean = sum / n;
        return squares / n - mean * mean <= kMarginDeviation * kMarginDeviation ? mean : -1.0;
    };
    const auto marginLike = [&](int r) {
        const uint8_t *p = rowTest.ptr<uint8_t>(r);
        return brightRun(p) && brightRun(p + width - kBrightColumns) ? flatEnds(r) : -1.0;
    };
    // The scanner reads its margin at one level at both edges, the brightest of the edge rows; a
    // flat plate lying across the field next to the margin, or at the other edge, stands apart
    // from it by its level.
    const double marginLevel = std::max(marginLike(0), marginLike(count - 1));
    const auto margin = [&](int r) {
        const double level = marginLike(r);
        return level >= 0 && std::abs(level - marginLevel) <= kMarginLevelTolerance;
    };
    int top = 0;
    while (top < count && margin(top))
        ++top;
    int bottom = count;
    while (bottom > top && margin(bottom - 1))
        --bottom;
    if (top == bottom)
        return scan;
    // The scan keeps its own pixels when no row is dropped.
    const cv::Mat filtered = (top == 0 && bottom == count) ? scan : scan.rowRange(top, bottom).clone();

    // The inverted working image: the surround at 255, the plate's level at 0. The threshold
    // then asks for a share of the plate's contrast, not for a share of the field.
    const Histogram levels(filtered, cv::Mat());
    int surround = levels.quantile(kSurroundQuantile);
    if (!levels.anyFrom(surround + kPlateContrast))
        surround = levels.quantile(kNarrowSurroundQuantile);
    // No drum shows: the scan is the bare drum, or a plate filling the field. A plate stands a
    // plate's contrast above the drum's lowest reading and has its grain; the bare drum does not.
    if (!levels.anyFrom(surround + kPlateContrast)) {
        const int median = levels.quantile(0.5);
        const int spread = levels.quantile(0.84) - levels.quantile(0.16);
        trace(o, "plate filling the field = ", median);
        const bool plateSized = filtered.rows >= kPlateOpenings[0] && filtered.cols >= kPlateOpenings[0] &&
                                double(filtered.total()) >= kPlateMinArea;
        if (!plateSized || median < kPlateContrast || spread <= 2 * kMarginDeviation)
            return noPlate(filtered);
        cv::Mat whole = filtered.clone();
        if (o.brightenSides)
            brightenSides(whole);
        show(o, "5_B2out", whole, 2);
        cv::Mat out;
        cv::resize(whole, out, cv::Size(whole.cols, static_cast<int>(static_cast<float>(whole.rows) * kStretch)), 0, 0,
                   cv::INTER_LINEAR);
        *outcome = ClipOutcome::Plate;
        return out;
    }
    // The plate's level is the median of what stands above the drum as a plate does, so that a
    // saturated patch (an unshielded edge, a bright band) does not lift it above the plate.
    // Pixels at the sensor's full scale are no plate's level (a saturated region beside the plate).
    const int above = surround + kPlateContrast;
    const int highest = levels.anyFrom(above, kFullScale - 1) ? kFullScale - 1 : kFullScale;
    const int plate = levels.anyFrom(above) ? levels.quantile(0.5, above, highest)
                          : levels.quantile(0.5, (surround + levels.quantile(kPeakQuantile) + 1) / 2);
    // The working image's drum is the drum's top, so that a shaded or noisy drum stays drum at the
    // lowest threshold.
    const int drumTop = levels.quantile(kDrumTopQuantile, surround, surround + kPlateContrast / 2);
    const int drumCeiling = std::max(surround + kDrumTolerance, drumTop);
    trace(o, "drum's top = ", drumTop);
    const double scale = 255.0 / std::max(1, plate - drumTop);
    cv::Mat work = denoisedWorkingImage(filtered, scale, drumTop);
    work = brix_Reserse(work);
    if (o.erode)
        cv::erode(work, work, cv::Mat());
    cv::threshold(work, work, threshold, 255, cv::THRESH_BINARY);
    show(o, "2_thresholdGray", work, 4);
    if (work.empty())
        return noPlate(filtered);
    // Regions are taken whole (the threshold leaves holes in a plate's grain), then whatever is
    // thinner than a plate is taken off them.
    {
        std::vector<std::vector<cv::Point>> outer;
        cv::findContours(work, outer, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        work.setTo(0);
        cv::drawContours(work, outer, -1, cv::Scalar(255), cv::FILLED);
        // The notches of a plate's ragged edge are closed first, so that its edge stays where it is
        // (outside the scan is no plate: a strip of drum at the border stays open).
        cv::morphologyEx(work, work, cv::MORPH_CLOSE,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kEdgeRestore + 1, 2 * kEdgeRestore + 1)),
                         cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        // A saturated area is the plate's own (direct exposure) where the region it lies in, with the
        // plate's grain of a plate's thickness, fills its rectangle as the grain alone does. Otherwise a
        // region read at the sensor's full scale over most of it is a saturated patch, not a plate: it
        // is no candidate, no second plate and no part of the plate beside it; what of it reads neither
        // at full scale nor as the drum (a plate it touches) stays. A saturated patch less than that
        // the plate touches is no part of it where it stands out of the plate's rectangle.
        outer.clear();
        cv::findContours(work, outer, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        for (size_t i = 0; i < outer.size(); ++i) {
            const cv::Rect r = cv::boundingRect(outer[i]);
            if (r.area() < kTraceArea)
                continue;
            cv::Mat region(r.size(), CV_8UC1, cv::Scalar(0));
            cv::drawContours(region, outer, static_cast<int>(i), cv::Scalar(255), cv::FILLED, cv::LINE_8,
                             cv::noArray(), 0, -r.tl());
            const int pixels = cv::countNonZero(region);
            cv::Mat saturated;
            cv::inRange(filtered(r), kFullScale, kFullScale, saturated);
            saturated &= region;
            const int saturatedPixels = cv::countNonZero(saturated);
            if (saturatedPixels < kTraceArea)
                continue;
            cv::Mat rest;
            cv::inRange(filtered(r), drumCeiling + 1, kFullScale - 1, rest);
            rest &= region;
            std::vector<cv::Point> points;
            cv::findNonZero(rest, points);
            const bool grain = double(points.size()) >= kPlateMinArea && plateGrain(rest);
            cv::RotatedRect inner;
            double innerFill = 0;
            if (grain) {
                inner = cv::minAreaRect(points);
                innerFill = rectangleFill(region, inner);
                points.clear();
                cv::findNonZero(region, points);
                const double wholeFill = rectangleFill(region, cv::minAreaRect(points));
                if (wholeFill >= innerFill - kProtrusionFill) {
                    trace(o, "saturated area of the plate's own, area = ", saturatedPixels);
                    continue;
                }
            }
            if (2 * saturatedPixels > pixels) {
                trace(o, "saturated region left out, area = ", pixels);
                work(r).setTo(0, region & ~rest);
                continue;
            }
            if (!grain)
                continue;
            const cv::Mat outside = saturated & ~rectangleMask(r.size(), inner);
            const int outsideArea = cv::countNonZero(outside);
            if (outsideArea == 0)
                continue;
            trace(o, "saturated patch beside the plate left out, area = ", outsideArea);
            work(r).setTo(0, outside);
        }
    }
    // A plate is a rectangle: while the region chosen fills its rectangle less than a plate does
    // (a wider band across it), wider bands are taken off.
    const cv::Mat closed = work.clone();
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    int chosen = -1;
    double area = 0;
    for (const int opening : kPlateOpenings) {
        cv::morphologyEx(closed, work, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(opening, opening)));
        contours.clear();
        hierarchy.clear();
        cv::findContours(work, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        if (contours.empty())
            return noPlate(filtered);
        chosen = choosePlateContour(contours, kPlateMaxArea, &area);
        const double rectangle = cv::minAreaRect(contours[static_cast<size_t>(chosen)]).size.area();
        if (area < kPlateMinArea || area >= kPlateFill * rectangle)
            break;
    }
    if (o.trace) {
        int num = 0;
        for (const auto &c : contours)
            if (cv::contourArea(c) > kTraceArea)
                trace(o, "num = ", ++num);
    }
    trace(o, "contours[maxAreaSN] = ", area);
    if (area < kPlateMinArea)
        return noPlate(filtered);

    // Regions with no drum between them (a band darker than the plate but above the drum crossing
    // it) are one plate: what lies between them in their hull and outside them is mostly not drum.
    // Between two plates the drum reads at its own level; a band however little above it is not drum.
    std::vector<cv::Point> plateContour = contours[static_cast<size_t>(chosen)];
    std::vector<bool> joined(contours.size(), false);
    joined[static_cast<size_t>(chosen)] = true;
    {
        // The drum's own reading, near its lowest: a band even a little above it is no drum.
        cv::Mat drum;
        cv::inRange(filtered, 0, std::min(65535, drumCeiling), drum);
        const Histogram drumLevels(filtered, drum);
        const int drumMedian = drumLevels.quantile(0.5);
        const int drumTolerance =
            std::max(kDrumLeastTolerance, kDrumDeviations * drumLevels.medianDeviation(drumMedian));
        cv::inRange(filtered, 0, std::min(65535, drumMedian + drumTolerance), drum);
        trace(o, "drum between regions up to ", drumMedian + drumTolerance);
        for (bool more = true; more;) {
            more = false;
            for (size_t i = 0; i < contours.size(); ++i) {
                if (joined[i] || hierarchy[i][3] >= 0 || cv::contourArea(contours[i]) < kTraceArea)
                    continue;
                std::vector<cv::Point> points = plateContour;
                points.insert(points.end(), contours[i].begin(), contours[i].end());
                std::vector<cv::Point> hull;
                cv::convexHull(points, hull);
                cv::Mat between(filtered.size(), CV_8UC1, cv::Scalar(0));
                cv::fillConvexPoly(between, hull, cv::Scalar(255));
                between &= ~work;
                const int gap = cv::countNonZero(between);
                if (2 * cv::countNonZero(between & drum) >= gap && gap > 0)
                    continue;
                trace(o, "region joined across a band, area = ", cv::contourArea(contours[i]));
                plateContour = hull;
                joined[i] = more = true;
            }
        }
    }
    const cv::Rect box = cropBox(plateContour, 5.0f, filtered.cols, filtered.rows);
    if (box.empty())
        return noPlate(filtered);
    // A region is a plate only when it stands out from the drum around it as a plate does; one
    // that is the whole scan has no drum around it.
    const int contrast = regionContrast(filtered, plateContour, surround);
    trace(o, "plate contrast = ", contrast);
    if (contrast < kPlateContrast)
        return noPlate(filtered);
    // A region read at the sensor's full scale over most of it is a saturated band, not a plate,
    // unless the plate's grain shows beside its burnt-out area.
    {
        const cv::Mat hull = hullMask(filtered.size(), plateContour);
        if (Histogram(filtered, hull).quantile(0.5) >= kFullScale) {
            cv::Mat grain;
            cv::inRange(filtered, drumCeiling + 1, kFullScale - 1, grain);
            if (!plateGrain(grain & hull))
                return noPlate(filtered);
        }
    }
    // Another outer region of a plate's size, apart from the crop, that stands out as a plate does.
    double otherArea = 0;
    for (size_t i = 0; i < contours.size() && otherArea == 0; ++i) {
        if (joined[i] || hierarchy[i][3] >= 0)
            continue;
        const double a = cv::contourArea(contours[i]);
        if (a >= kPlateMinArea && a <= kPlateMaxArea && (cv::boundingRect(contours[i]) & box).area() == 0 &&
            regionContrast(filtered, contours[i], surround) >= kPlateContrast)
            otherArea = a;
    }
    const bool another = otherArea > 0;
    if (another)
        trace(o, "second plate area = ", otherArea);
    cv::Mat coarse = filtered(box);
    const cv::Mat normalised = o.normalise(coarse.clone());
    show(o, "3_ImageClippingB2Input", normalised, 2);
    const cv::Rect region =
        cropBox(plateContour, 1.0f, filtered.cols, filtered.rows) - box.tl();
    const cv::Mat fine = ImageClippingB2(normalised, coarse, o, region & cv::Rect(0, 0, box.width, box.height));

    cv::Mat out;
    cv::resize(fine, out, cv::Size(fine.cols, static_cast<int>(static_cast<float>(fine.rows) * kStretch)), 0, 0,
               cv::INTER_LINEAR);
    *outcome = another ? ClipOutcome::PlateOfTwo : ClipOutcome::Plate;
    return out;
}

}  // namespace ostra
