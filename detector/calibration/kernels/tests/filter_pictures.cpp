// Writes the pictures of the image filters into a folder (argument 1): a synthetic radiograph
// with horizontal grid lines before and after the grid-line filter in modes 2 and 9 with the
// averaged column spectra, and an image with line artefacts and a row pattern before and after
// OD_ML.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "morvane/GridLineFilter.h"
#include "morvane/OdmlFilter.h"

using namespace morvane;

namespace {

constexpr int kSide = 768;

// Values stay between roughly 2900 and 5800, far from both ends of the 16-bit range, so the final
// conversion cannot wrap.
std::vector<uint16_t> Radiograph(int w, int h, bool grid, bool artefacts) {
    std::vector<uint16_t> img(std::size_t(w) * std::size_t(h));
    // The fixed seed gives two calls of the same size identical noise; main relies on this when it
    // subtracts the clean image.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 6);
    std::vector<double> rowOffset(static_cast<std::size_t>(h));
    for (double &o : rowOffset) o = noise(rng) * (artefacts ? 1.2 : 0.0);  // same draws either way
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Offsets from the centre as fractions of the image size, so the shapes scale with it.
            const double dx = (x - w * 0.5) / w, dy = (y - h * 0.55) / h;
            double v = 3000 + 1800 * std::exp(-(dx * dx * 9 + dy * dy * 5)) + 900 * std::exp(-((dx - 0.2) * (dx - 0.2) + dy * dy) * 60);
            v += noise(rng) + rowOffset[std::size_t(y)];
            // The phase depends on y alone, so a whole row shifts together; 0.3 cycles per row is
            // a period of about 3.3 rows.
            if (grid) v += 70 * std::sin(2 * M_PI * 0.3 * y);  // horizontal lines
            // Two partial lines: at 512 x 384 they are rows 128 and 209, columns 86 to 409, raised
            // by 45.
            if (artefacts && (y == h / 3 || y == h / 2 + 17) && x > w / 6 && x < w - w / 5) v += 45;
            img[std::size_t(y) * std::size_t(w) + std::size_t(x)] = uint16_t(std::lround(v));
        }
    return img;
}

// Maps lo to 0 and hi to 255 linearly; convertTo saturates values outside that range.
cv::Mat View(const std::vector<uint16_t> &img, int w, int h, double lo, double hi) {
    // src only borrows the vector's memory and is only read, hence the const_cast; out has its own
    // memory and can outlive img.
    cv::Mat src(h, w, CV_16U, const_cast<uint16_t *>(img.data())), out;
    src.convertTo(out, CV_8U, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
    cv::cvtColor(out, out, cv::COLOR_GRAY2BGR);
    return out;
}

// Mean magnitude of the column spectra (log scale) drawn as a curve over 0 ... 0.5 cycles per
// sample.
void PlotSpectrum(cv::Mat &canvas, const std::vector<uint16_t> &img, int w, int h, cv::Scalar colour) {
    // DFT_ROWS transforms along matrix rows, so image columns have to be laid out as rows. The
    // loops below use w and h interchangeably, so the image must be square, as in main.
    cv::Mat rows(w, h, CV_32F);  // column x as row x of the transposed image
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows.at<float>(x, y) = img[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    cv::Mat spectrum;
    // Complex output gives one Vec2f per bin, which the loop below reads, instead of OpenCV's
    // packed real format.
    cv::dft(rows, spectrum, cv::DFT_ROWS | cv::DFT_COMPLEX_OUTPUT);
    std::vector<double> mag(static_cast<std::size_t>(w / 2), 0.0);
    // Bin 0, the mean level, is skipped because it would dwarf the rest. With 768 samples the grid
    // frequency 0.3 falls near bin 230.
    for (int y = 0; y < h; ++y)
        for (int k = 1; k < w / 2; ++k) {
            const cv::Vec2f c = spectrum.at<cv::Vec2f>(y, k);
            mag[std::size_t(k)] += std::hypot(c[0], c[1]) / h;
        }
    std::vector<cv::Point> pts;
    for (int k = 1; k < w / 2; ++k) {
        // The + 1 keeps the logarithm finite and the curve at or above 0 dB.
        const double db = 20 * std::log10(mag[std::size_t(k)] + 1);
        // Multiplies before dividing to keep integer precision: on a canvas 1152 wide, bin 230
        // lands at 20 + 666 = 686. On 384 rows, 0 dB is at y = 354 and 120 dB at y = 30, just
        // under the label bar.
        pts.emplace_back(20 + k * (canvas.cols - 40) / (w / 2), canvas.rows - 30 - int(db * (canvas.rows - 60) / 120));
    }
    cv::polylines(canvas, pts, false, colour, 1, cv::LINE_AA);
}

// Paints over the top 27 rows of the picture itself, so it has to follow any other drawing there.
void Label(cv::Mat &m, const std::string &text) {
    cv::rectangle(m, cv::Point(0, 0), cv::Point(m.cols, 26), cv::Scalar(30, 30, 30), cv::FILLED);
    cv::putText(m, text, cv::Point(8, 19), cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar(240, 240, 240), 1, cv::LINE_AA);
}

}  // namespace

int main(int argc, char **argv) {
    // imwrite does not create folders, so this one has to exist beforehand.
    const std::string dir = argc > 1 ? argv[1] : ".";
    // Grid lines: before, mode 2, mode 0, and the spectra.
    {
        const std::vector<uint16_t> before = Radiograph(kSide, kSide, true, false);
        // Apply works in place, so each mode gets its own copy and the original remains for
        // comparison.
        std::vector<uint16_t> mode2 = before, mode9 = before;
        GridFilterParams p;
        p.mode = 2;
        GridLineFilter plain, wavelet;
        if (plain.SetUp(GridLineFilter::GeometryFor(kSide, kSide), p) != 0) return 1;
        p.mode = 9;
        // Set only after the SetUp of plain, so mode 2 is set up with the default value.
        p.searchStart = 150;
        if (wavelet.SetUp(GridLineFilter::GeometryFor(kSide, kSide), p) != 0) return 1;
        plain.Apply(mode2.data());
        wavelet.Apply(mode9.data());
        // The central part; three crops of 384 side by side match the plot width of 1152 that
        // vconcat requires.
        const cv::Rect crop(192, 192, 384, 384);
        cv::Mat a = View(before, kSide, kSide, 2800, 5800)(crop).clone(), b = View(mode2, kSide, kSide, 2800, 5800)(crop).clone(),
                c = View(mode9, kSide, kSide, 2800, 5800)(crop).clone();
        Label(a, "with grid lines (0.30 cycles/sample)");
        Label(b, "mode 2: plain notch");
        Label(c, "mode 9: wavelet notch (sym5)");
        cv::Mat plot(384, 3 * 384, CV_8UC3, cv::Scalar(250, 250, 250));
        // The curves use the full images, not the crops. Colours are in BGR order, so this one is
        // red.
        PlotSpectrum(plot, before, kSide, kSide, cv::Scalar(40, 40, 200));
        PlotSpectrum(plot, mode2, kSide, kSide, cv::Scalar(200, 120, 20));
        PlotSpectrum(plot, mode9, kSide, kSide, cv::Scalar(30, 150, 30));
        Label(plot, "mean column spectrum, dB over 0 ... 0.5 cycles/sample: red before, blue mode 2, green mode 9");
        cv::Mat top, all;
        cv::hconcat(std::vector<cv::Mat>{a, b, c}, top);
        cv::vconcat(top, plot, all);
        cv::imwrite(dir + "/grid_line_filter.png", all);
    }
    // OD_ML: line artefacts and a row pattern.
    {
        const int w = 512, h = 384;
        const std::vector<uint16_t> before = Radiograph(w, h, false, true);
        std::vector<uint16_t> after = before;
        OdmlParameters p;
        p.EnableP = p.EnableW = p.IsFirstP = 1;
        OdmlFilter f;
        if (f.SetUp(w, h, p) != 0) return 1;
        f.Apply(after.data(), false);
        // Shown against the same image without artefacts, so that both stay readable.
        const std::vector<uint16_t> clean = Radiograph(w, h, false, false);
        // The offset of 100 keeps negative differences representable in uint16_t: a raised line
        // gives about 145, an offset of -7 gives 93.
        auto against = [&](const std::vector<uint16_t> &img) {
            std::vector<uint16_t> d(img.size());
            for (std::size_t i = 0; i < d.size(); ++i) d[i] = uint16_t(100 + int(img[i]) - int(clean[i]));
            return d;
        };
        // The window is centred on 100, so pixels equal to the clean image come out mid-grey and
        // an excess of 45 nearly white.
        cv::Mat a = View(against(before), w, h, 50, 150), b = View(against(after), w, h, 50, 150);
        cv::Mat c = View(after, w, h, 2900, 5000);
        Label(a, "line artefacts and row pattern (minus the clean image)");
        Label(b, "after OD_ML (minus the clean image)");
        Label(c, "after OD_ML");
        cv::Mat all;
        cv::hconcat(std::vector<cv::Mat>{a, b, c}, all);
        cv::imwrite(dir + "/odml_filter.png", all);
    }
    std::printf("pictures written to %s\n", dir.c_str());
    return 0;
}
