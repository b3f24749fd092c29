#include "ostra/ScanGenerator.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>

namespace ostra {

cv::Mat drawScan(const PlateScene &s)
{
    cv::Mat scan(s.height, s.width, CV_16UC1, cv::Scalar(s.background));
    const cv::Point2f centre(s.plate.x + s.plate.width / 2.0f, s.plate.y + s.plate.height / 2.0f);
    const cv::RotatedRect box(centre, cv::Size2f(static_cast<float>(s.plate.width), static_cast<float>(s.plate.height)),
                              static_cast<float>(s.angleDegrees));
    cv::Point2f corners[4];
    box.points(corners);
    std::vector<cv::Point> polygon;
    for (const cv::Point2f &c : corners)
        polygon.emplace_back(cvRound(c.x), cvRound(c.y));
    cv::fillConvexPoly(scan, polygon, cv::Scalar(s.plateLevel));
    if (!s.secondPlate.empty())
        cv::rectangle(scan, s.secondPlate, cv::Scalar(s.plateLevel), cv::FILLED);
    const int marginEnd = std::max(0, s.height - s.brightRowsBottom);
    const auto inMargin = [&s, marginEnd](int r) { return r < s.brightRowsTop || r >= marginEnd; };
    for (int r = 0; r < s.height; ++r)
        if (inMargin(r))
            scan.row(r).setTo(65535);

    cv::Mat onPlate(scan.size(), CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(onPlate, polygon, cv::Scalar(1));
    if (!s.secondPlate.empty())
        cv::rectangle(onPlate, s.secondPlate, cv::Scalar(1), cv::FILLED);
    std::mt19937 gen(s.seed);
    std::uniform_int_distribution<int> plateJitter(-s.noise, s.noise);
    std::uniform_int_distribution<int> backgroundJitter(-s.backgroundNoise, s.backgroundNoise);
    for (int r = 0; r < s.height; ++r) {
        if (inMargin(r))
            continue;
        uint16_t *p = scan.ptr<uint16_t>(r);
        const uint8_t *inside = onPlate.ptr<uint8_t>(r);
        for (int c = 0; c < s.width; ++c) {
            const int shade = s.width > 1 ? s.shading * (2 * c - (s.width - 1)) / (s.width - 1) : 0;
            const int jitter = inside[c] ? plateJitter(gen) : backgroundJitter(gen) + shade;
            p[c] = static_cast<uint16_t>(std::clamp(p[c] + jitter, 0, 65535));
        }
    }
    for (const cv::Rect &area : s.burnt) {
        const cv::Rect2f local(area & cv::Rect(0, 0, s.plate.width, s.plate.height));
        const cv::RotatedRect patch(centre + cv::Point2f(local.x + local.width / 2 - s.plate.width / 2.0f,
                                                         local.y + local.height / 2 - s.plate.height / 2.0f),
                                    local.size(), 0);
        std::vector<cv::Point2f> turned(4);
        patch.points(turned.data());
        const cv::Mat turn = cv::getRotationMatrix2D(centre, -s.angleDegrees, 1.0);
        cv::transform(turned, turned, turn);
        std::vector<cv::Point> burntPolygon;
        for (const cv::Point2f &c : turned)
            burntPolygon.emplace_back(cvRound(c.x), cvRound(c.y));
        cv::Mat burnt(scan.size(), CV_8UC1, cv::Scalar(0));
        cv::fillConvexPoly(burnt, burntPolygon, cv::Scalar(1));
        for (int r = 0; r < s.height; ++r)
            if (inMargin(r))
                burnt.row(r).setTo(0);
        scan.setTo(65535, burnt & onPlate);
    }
    return scan;
}

cv::Rect scannerPlate(int rows)
{
    return {200, rows * 3 / 20, 600, rows * 7 / 10};
}

PlateScene scannerScene(int rows, ScannerPicture picture, const cv::Rect &plate, double angleDegrees)
{
    PlateScene s;
    s.height = rows;
    s.plate = plate.empty() ? scannerPlate(rows) : plate;
    s.angleDegrees = angleDegrees;
    switch (picture) {
    case ScannerPicture::Plate:
        break;
    case ScannerPicture::Faint:
        s.plateLevel = 1800;
        break;
    case ScannerPicture::Empty:
        s.plateLevel = s.background;
        s.noise = s.backgroundNoise;
        break;
    }
    return s;
}

namespace {

// Bytes of one row, little-endian, with the nudges that keep the row intact.
std::vector<unsigned char> rowBytes(const uint16_t *pixels, int width)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * 2);
    for (int c = 0; c < width; ++c) {
        bytes[2 * c] = static_cast<unsigned char>(pixels[c] & 0xFF);
        bytes[2 * c + 1] = static_cast<unsigned char>(pixels[c] >> 8);
    }
    if (!bytes.empty() && bytes[0] == 0xAA)
        bytes[0] = 0xAB;
    int run = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        run = bytes[i] == 0x55 ? run + 1 : 0;
        if (run == 5) {
            bytes[i] = 0x56;
            run = 0;
        }
    }
    return bytes;
}

bool listed(const std::vector<int> &rows, int r)
{
    return std::find(rows.begin(), rows.end(), r) != rows.end();
}

}  // namespace

cv::Mat nudgedScan(const cv::Mat &scan)
{
    cv::Mat out(scan.size(), CV_16UC1);
    for (int r = 0; r < scan.rows; ++r) {
        const std::vector<unsigned char> b = rowBytes(scan.ptr<uint16_t>(r), scan.cols);
        uint16_t *p = out.ptr<uint16_t>(r);
        for (int c = 0; c < scan.cols; ++c)
            p[c] = static_cast<uint16_t>(b[2 * c] | (b[2 * c + 1] << 8));
    }
    return out;
}

QByteArray encodeScanStream(const cv::Mat &scan, const StreamLayout &layout, const StreamDamage &damage)
{
    CV_Assert(scan.type() == CV_16UC1);
    QByteArray out;
    out.reserve(scan.rows * (scan.cols * 2 + layout.headRun + layout.tailRun + 16) + 64);
    out.append(8 + layout.extraA5, static_cast<char>(0xA5));
    std::mt19937 gen(damage.seed);
    for (int r = 0; r < scan.rows; ++r) {
        out.append(layout.headRun, static_cast<char>(0xAA));
        std::vector<unsigned char> bytes = rowBytes(scan.ptr<uint16_t>(r), scan.cols);
        if (listed(damage.shortRows, r))
            bytes.resize(bytes.size() - 10);
        if (listed(damage.longRows, r))
            bytes.insert(bytes.end(), 10, 0x11);
        out.append(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
        if (!listed(damage.missingTail, r)) {
            out.append(layout.tailRun, static_cast<char>(0x55));
            out.append('\0');
        }
    }
    // Scattered 0xA5 bytes go just before a row head, where the decoder skips them.
    for (int k = 0; k < damage.scatteredA5 && scan.rows > 1; ++k) {
        std::uniform_int_distribution<int> pick(1, scan.rows - 1);
        const int r = pick(gen);
        const int pos = out.indexOf(QByteArray(layout.headRun, static_cast<char>(0xAA)),
                                    8 + layout.extraA5 + r * (scan.cols * 2 + layout.headRun + layout.tailRun + 1) - 4);
        if (pos > 0)
            out.insert(pos, static_cast<char>(0xA5));
    }
    return out;
}

}  // namespace ostra
