// Writes detector/calibration/docs/correction-road.png into a folder (argument 1): a frame of the
// synthetic panel with a grid pattern, raw and after each stage of the correction road (offset,
// gain, defect correction, grid-line filter), side by side, in grey levels. The object is
// driven through its interface with templates made from the panel's own dark and flood frames.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TestProducts.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "morvane/TemplateNames.h"
#include "testhost/CalibrationTestHost.h"
#include "testsupport/SyntheticPanel.h"

namespace fs = boost::filesystem;

namespace {

// Averages dark and flood frames of a synthetic panel into templates, saves them in a temporary
// work folder, and corrects one raw frame five times through the calibration object, once for each
// option word. The corrected frames come back in the test host's list of finished frames; Range
// picks the grey scale of each and View turns it into a labelled tile. The templates and ini files
// have to be on disk before the object is initialised and prepared. The checked steps end the
// program with their own codes: 1 for Init, 2 for PrepareCorrection, 3 for the pushed frame, 4 for
// the picture file.
constexpr int kSide = 256;

// Maps lo to black and hi to white; convertTo saturates, so values outside the range become 0 or
// 255 and do not wrap. With lo = 100 and hi = 610 a value of 304 becomes 204 * 255 / 510 = 102. hi
// must be above lo, and img must hold kSide * kSide values. The Mat borrows the vector's memory,
// so the const_cast is sound only while src is just read.
cv::Mat View(const std::vector<uint16_t> &img, double lo, double hi, const std::string &label) {
    cv::Mat src(kSide, kSide, CV_16U, const_cast<uint16_t *>(img.data())), out;
    src.convertTo(out, CV_8U, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
    // Nearest-neighbour doubling turns each pixel into a plain 2 x 2 block, so single defects and
    // the fine grid stay visible where interpolation would blur them.
    cv::resize(out, out, cv::Size(2 * kSide, 2 * kSide), 0, 0, cv::INTER_NEAREST);
    cv::rectangle(out, cv::Point(0, 0), cv::Point(out.cols, 26), cv::Scalar(30), cv::FILLED);
    cv::putText(out, label, cv::Point(8, 19), cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar(240), 1, cv::LINE_AA);
    return out;
}

// The range around the middle half of the values, so that each view shows its own contrast.
void Range(const std::vector<uint16_t> &img, double &lo, double &hi) {
    std::vector<uint16_t> s = img;
    std::sort(s.begin(), s.end());
    // Of 65536 values 1310 are cut off at each end. The bad row, bad column, single defects and
    // cluster come to fewer than 600 pixels, so they cannot set the scale by themselves.
    lo = s[s.size() / 50];
    hi = s[s.size() - s.size() / 50 - 1];
    // A flat image would otherwise give an empty range and a division by zero in View.
    if (hi <= lo) hi = lo + 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    testsupport::PanelSpec spec;
    spec.width = spec.height = kSide;
    spec.offsetBase = 600;
    spec.offsetGradientX = 3;
    spec.vignetting = 0.35;
    spec.dead = {{40, 40}, {200, 60}, {90, 180}};
    spec.hot = {{150, 120}, {60, 220}};
    spec.badRows = {77};
    spec.badColumns = {170};
    spec.clusters = {{120, 30, 4}};
    const testsupport::SyntheticPanel panel(spec);
    const std::size_t n = panel.PixelCount();

    const fs::path work = fs::temp_directory_path() / fs::unique_path("road-picture-%%%%-%%%%");
    fs::create_directories(work / "Correct" / "Default");
    morvane::NamingContext c;
    // Template paths are built from the Correct/Default subfolder, while Init below gets the work
    // folder itself.
    c.folder = (work / "Correct" / "Default").string() + "/";
    c.width = c.fullWidth = c.height = c.fullHeight = kSide;

    // Templates from 16 dark and 16 flood frames.
    constexpr int frames = 16, base = 100, target = 3000;
    constexpr double dose = 2000;
    // The means are summed as doubles and rounded once at the end, so no fraction is lost per
    // frame.
    std::vector<double> dark(n, 0), flood(n, 0);
    for (uint32_t f = 0; f < frames; ++f) {
        const std::vector<uint16_t> d = panel.Dark(100 + f), l = panel.Light(dose, 200 + f);
        for (std::size_t i = 0; i < n; ++i) {
            dark[i] += d[i] / double(frames);
            flood[i] += l[i] / double(frames);
        }
    }
    std::vector<uint16_t> offset(n), gain(n);
    for (std::size_t i = 0; i < n; ++i) {
        offset[i] = uint16_t(std::lround(dark[i]));
        // The gain plane is the light signal plus the pedestal, and base must equal Cfg_Base in
        // calib.ini below. The lower limit of 1 keeps a dead pixel, whose flood and dark means are
        // about equal, at 101 or more, above the pedestal.
        gain[i] = uint16_t(std::max(1.0, std::round(flood[i] - dark[i])) + base);
    }
    fpd::CCommonTemplateFile off(u"offset");
    off.SetImage(kSide, kSide, offset.data(), uint32_t(n * 2));
    off.SaveToFile(morvane::OffsetTemplatePath(c, morvane::OffsetChoice{}), true);
    fpd::CGainTemplateFile g;
    g.SetGainImageCount(1);
    g.Create(kSide, kSide, 0);
    g.WriteImage(0, gain.data(), uint32_t(n * 2));
    g.SetU16(422, 5000);
    g.SetU16(424, target);
    g.SaveToFile(morvane::GainTemplatePath(c), true);
    // No row or column is flagged here; the defects reach the template through the panel's defect
    // map.
    const std::vector<uint8_t> rows(kSide), columns(kSide);
    fpd::CDefectTemplateFile d;
    d.Create(kSide, kSide, panel.DefectMap().data(), rows.data(), columns.data(), nullptr);
    d.SaveToFile(fpd::StringToWString(morvane::DefectTemplatePath(c)), true);
    // The unnamed stream closes at the end of the statement, so the text is on disk before Init
    // runs.
    std::ofstream((work / "calib.ini").string()) << "[offset]\nCfg_Base=100\n";
    std::ofstream((work / "gr.ini").string())
        << "[std]\nCfg_GrClippingValue=6000\nCfg_GrBranch=2\nCfg_GrLineRange=60\nCfg_GrScratchLine=20\n";

    // A rounded object in front of the panel and a grid of vertical lines at 112 / 256 cycles.
    std::vector<uint16_t> raw = panel.Light(dose, 999);
    const std::vector<uint16_t> darkFrame = panel.Dark(999);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const std::size_t i = std::size_t(y) * kSide + std::size_t(x);
            const double dx = (x - kSide * 0.5) / kSide, dy = (y - kSide * 0.55) / kSide;
            // The object passes half of the light at its centre (x = 128, y = 140.8) and nearly
            // all of it towards the corners; the grid then varies that by 5 % either way, with a
            // period of about 2.3 pixels.
            const double transmission = (1 - 0.5 * std::exp(-(dx * dx * 14 + dy * dy * 8))) *
                                        (1 + 0.05 * std::sin(2 * M_PI * 112.0 / kSide * x));
            // Only the light part is weakened. The dark part is taken off here and added back
            // whole, as an object in front of the panel does not change the offset.
            const double light = double(raw[i]) - double(darkFrame[i]);
            raw[i] = uint16_t(std::clamp(std::lround(darkFrame[i] + light * transmission), 0L, 65535L));
        }

    morvane_test::CalibrationTestHost host;
    host.Override(2001, PlainTestProduct());
    host.Override(322, 1);  // the module's own gain template
    morvane::CDynamicCalibration object;
    if (object.Init(&host, kSide, kSide, kSide, kSide, fpd::StringToWString(work.string()).c_str(), u"", 4) != 0)
        return 1;
    struct Stage {
        uint32_t option;
        const char *label;
    };
    // Each option keeps the bits of the one before and adds one: 0x10000, 0x40000, 0x100000,
    // 0x1000000. Every stage starts again from the same raw frame, not from the previous result.
    const Stage stages[] = {{0, "raw"},
                            {0x10000, "after offset"},
                            {0x50000, "after gain"},
                            {0x150000, "after defect correction"},
                            {0x1150000, "after the grid-line filter"}};
    std::vector<cv::Mat> views;
    for (const Stage &s : stages) {
        host.Override(5022, int(s.option));
        if (object.PrepareCorrection(s.option, 0, false) != 0) return 2;
        // Emptied so that a size of 1 after the push proves that this very push handed back a
        // frame.
        host.finished.clear();
        fpd::FrameInfo info{};
        info.imageType = fpd::kFrameLight;
        object.PushImage(raw.data(), int(n * 2), &info);
        if (host.finished.size() != 1 || !host.finished[0].ok) return 3;
        double lo = 0, hi = 0;
        Range(host.finished[0].pixels, lo, hi);
        views.push_back(View(host.finished[0].pixels, lo, hi, s.label));
    }
    cv::Mat top, bottom, all;
    // The sixth tile has the size and type of the views because hconcat and vconcat demand
    // matching ones.
    cv::Mat blank(views[0].size(), views[0].type(), cv::Scalar(250));
    const char *notes[] = {"synthetic panel, 256 x 256, 16 bit",
                           "offset gradient, vignetting, noise 3",
                           "3 dead and 2 hot pixels, a 4 x 4 dead cluster,",
                           "bad row 77 and bad column 170",
                           "an object in front, grid lines at 112 / 256",
                           "cycles per sample",
                           "",
                           "each view is scaled to its own 2 ... 98 % range",
                           "options: 0x10000 offset, 0x50000 and gain,",
                           "0x150000 and defects,",
                           "0x1150000 and the grid-line filter"};
    int y = 60;
    for (const char *line : notes) {
        cv::putText(blank, line, cv::Point(20, y), cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(30), 1, cv::LINE_AA);
        y += 30;
    }
    cv::hconcat(std::vector<cv::Mat>{views[0], views[1], views[2]}, top);
    cv::hconcat(std::vector<cv::Mat>{views[3], views[4], blank}, bottom);
    cv::vconcat(top, bottom, all);
    // The result is kept until the work folder is removed, so a failed write cleans up too.
    // imwrite does not create the output folder.
    const bool written = cv::imwrite(out + "/correction-road.png", all);
    boost::system::error_code ec;
    fs::remove_all(work, ec);
    if (!written) return 4;
    std::printf("picture written to %s\n", out.c_str());
    return 0;
}
