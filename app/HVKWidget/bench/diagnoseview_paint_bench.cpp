// The paint path of the diagnosis image view (a 1000 × 1500 picture in an 800 × 600 view at
// zoom 2, one pan step per paint: placement, cut and resize of the visible part only, magnifier
// at radius 150) beside a plain OpenCV paint that resizes the whole picture to the zoomed size,
// then crops the same part and runs the same magnifier. The counter repaint_rebuilds shows that
// a repaint without a zoom or offset change resizes nothing.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "HVKWidget/DiagnoseViewMath.h"
#include "HVKWidget/VisiblePart.h"
#include "HVKWidget/ZoomPanCrop.h"
#include "processing/imagepro.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr float kZoom = 2.0f;
constexpr int kRadius = 150;

const cv::Mat &picture()
{
    static const cv::Mat mat = [] {
        cv::Mat m(1500, 1000, CV_8UC1);
        cv::randu(m, 0, 256);
        cv::GaussianBlur(m, m, cv::Size(9, 9), 3);
        return m;
    }();
    return mat;
}

void quietLog(QtMsgType, const QMessageLogContext &, const QString &) {}

struct View {
    View() : zpc(5, 0)
    {
        zpc.setImageSize(picture().cols, picture().rows);
        zpc.fit(kViewWidth, kViewHeight);
        zpc.setScale(kZoom);
    }
    ZoomPanCrop zpc;
    int step = 0;
    // One pan step of 7 pixels, back and forth, so every paint sees a new offset.
    void panStep()
    {
        const int d = (step++ % 2 == 0) ? 7 : -7;
        zpc.pan(d, d);
    }
};

void BM_ViewPaint(benchmark::State &state)
{
    qInstallMessageHandler(quietLog);
    View view;
    VisiblePart part;
    cv::Mat lens;
    for (auto _ : state) {
        view.panStep();
        const ZoomPanCrop::Frame f = view.zpc.frame();
        const DiagnoseViewMath::Placement p = DiagnoseViewMath::placementOf(view.zpc, f);
        const cv::Mat &visible = part.update(picture(), p, f.drawn);
        Pro_Magnifier(visible, lens, cv::Point(visible.cols / 2, visible.rows / 2), kRadius);
        benchmark::DoNotOptimize(lens.data);
    }
    // A repaint with the same zoom and offset reuses the part.
    const int before = part.rebuilds();
    const ZoomPanCrop::Frame f = view.zpc.frame();
    part.update(picture(), DiagnoseViewMath::placementOf(view.zpc, f), f.drawn);
    state.counters["repaint_rebuilds"] = part.rebuilds() - before;
}
BENCHMARK(BM_ViewPaint)->Unit(benchmark::kMicrosecond);

void BM_PlainPaint(benchmark::State &state)
{
    qInstallMessageHandler(quietLog);
    View view;
    cv::Mat zoomed, lens;
    for (auto _ : state) {
        view.panStep();
        const ZoomPanCrop::Frame f = view.zpc.frame();
        const DiagnoseViewMath::Placement p = DiagnoseViewMath::placementOf(view.zpc, f);
        cv::resize(picture(), zoomed, cv::Size(int(picture().cols * kZoom), int(picture().rows * kZoom)), 0, 0,
                   cv::INTER_LINEAR);
        const cv::Mat visible = zoomed(cv::Rect(p.sourceX, p.sourceY, f.drawn.width(), f.drawn.height()));
        Pro_Magnifier(visible, lens, cv::Point(visible.cols / 2, visible.rows / 2), kRadius);
        benchmark::DoNotOptimize(lens.data);
    }
}
BENCHMARK(BM_PlainPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
