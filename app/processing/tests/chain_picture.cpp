// Writes the picture of the processing chain on a synthetic radiograph: the raw image, each
// preset, window, negative, gamma, colour map, rotation and flip side by side.
// Usage: processing_chain_picture <output.png>
#include <QCoreApplication>
#include <QtGlobal>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <utility>
#include <vector>

#include "processing/imagepro.h"

namespace {

// Three teeth with crowns, roots and a filling over a soft jaw, in 16 bits.
cv::Mat radiograph()
{
    // The picture is drawn as fractions of full scale and becomes 16-bit only at the end. Later
    // shapes overwrite earlier ones, so the drawing order matters: the pulp must follow the crown,
    // and the filling comes last.
    cv::Mat f(900, 1200, CV_32F, cv::Scalar(0.25));
    for (int r = 0; r < f.rows; ++r)
        f.row(r) += 0.15 * r / f.rows;
    for (int k = 0; k < 3; ++k) {
        const int x = 250 + k * 350;
        cv::ellipse(f, {x, 330}, {130, 170}, 0, 0, 360, cv::Scalar(0.75), -1);           // crown
        cv::ellipse(f, {x, 330}, {70, 100}, 0, 0, 360, cv::Scalar(0.55), -1);            // pulp
        cv::rectangle(f, {x - 60, 450}, {x - 20, 820}, cv::Scalar(0.6), -1);             // roots
        cv::rectangle(f, {x + 20, 450}, {x + 60, 820}, cv::Scalar(0.6), -1);
    }
    cv::circle(f, {200, 260}, 45, cv::Scalar(0.97), -1);                                  // filling
    // A size of 0 lets OpenCV derive the kernel from sigma 6. The noise is added afterwards, or
    // the blur would smooth it away.
    cv::GaussianBlur(f, f, cv::Size(0, 0), 6);
    cv::Mat noise(f.size(), CV_32F);
    // The fixed seed gives the same noise, and so the same picture, on every run.
    cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0.0, 0.004);
    f += noise;
    cv::Mat out;
    f.convertTo(out, CV_16U, 65535.0);
    return out;
}

cv::Mat tile(const cv::Mat &img, const char *caption)
{
    // Shares pixels with img for now. Both conversions below change the type and so allocate a new
    // matrix, which leaves the caller's picture alone.
    cv::Mat eight = img;
    // 65535 / 255 is 257, which convertTo saturates to 255.
    if (img.depth() == CV_16U)
        img.convertTo(eight, CV_8U, 1 / 255.0);
    if (eight.channels() == 1)
        cv::cvtColor(eight, eight, cv::COLOR_GRAY2BGR);
    cv::Mat t;
    const int h = 200;
    // The result must be at most 290 wide to fit the frame: 1200 by 900 gives 266, and the same
    // picture after a quarter turn gives 150.
    cv::resize(eight, t, cv::Size(std::max(1, eight.cols * h / eight.rows), h), 0, 0, cv::INTER_AREA);
    cv::Mat framed(h + 30, 290, CV_8UC3, cv::Scalar(40, 40, 40));
    t.copyTo(framed(cv::Rect((290 - t.cols) / 2, 0, t.cols, t.rows)));
    cv::putText(framed, caption, {8, h + 21}, cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar(230, 230, 230), 1,
                cv::LINE_AA);
    return framed;
}

cv::Mat run(const cv::Mat &raw, SImageStatus s)
{
    // Without an id Pro_Processing applies no adjustment and hands back its input.
    s.id = "1";
    cv::Mat pre, out, snapshot, before;
    Pro_ProcessingOrg(raw, pre, s, PROCC_FULL, 0, "Sensor");
    // The resize comes after the preset and before the adjustments, so the adjustments work on the
    // display size of 1000 rows.
    Pro_DisplayResize(pre, raw.rows, raw.cols, "Sensor");
    Pro_Processing(pre, out, snapshot, before, PROCC_FULL, s);
    // out can be both input and output because each function works on its own deep copy.
    Pro_Rotate(out, out, s.rotate);
    Pro_Flip(out, out, s.flip);
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    const cv::Mat raw = radiograph();
    std::vector<std::pair<const char *, SImageStatus>> steps;
    // Each step starts from a default state, so a tile shows one change alone.
    auto add = [&steps](const char *caption, auto change) {
        SImageStatus s;
        change(s);
        steps.emplace_back(caption, s);
    };
    add("hd 1 (Kovo)", [](SImageStatus &s) { s.hd = 1; });
    add("hd 2 (HD)", [](SImageStatus &s) { s.hd = 2; });
    add("hd 3 (caries)", [](SImageStatus &s) { s.hd = 3; });
    add("window 90..200", [](SImageStatus &s) { s.nbegin = 90; s.nend = 200; });
    add("negative", [](SImageStatus &s) { s.reverse = true; });
    add("gamma 0.5", [](SImageStatus &s) { s.gamma = 0.5f; });
    add("colour map", [](SImageStatus &s) { s.applyColormap = true; });
    add("rotate 90", [](SImageStatus &s) { s.rotate = 90; });
    add("flip 1", [](SImageStatus &s) { s.flip = 1; });

    std::vector<cv::Mat> tiles{tile(raw, "raw (16 bit)")};
    for (const auto &step : steps)
        tiles.push_back(tile(run(raw, step.second), step.first));
    std::vector<cv::Mat> rows;
    // Five tiles make a row. vconcat needs rows of equal width, so the number of tiles must be a
    // multiple of five; the raw picture and the nine steps make ten.
    for (size_t i = 0; i < tiles.size(); i += 5) {
        cv::Mat row;
        cv::hconcat(std::vector<cv::Mat>(tiles.begin() + long(i), tiles.begin() + long(std::min(i + 5, tiles.size()))),
                    row);
        rows.push_back(row);
    }
    cv::Mat picture;
    cv::vconcat(rows, picture);
    // Exit code 1 means the picture could not be written, 2 a missing argument.
    return cv::imwrite(argv[1], picture, {cv::IMWRITE_PNG_COMPRESSION, 9}) ? 0 : 1;
}
