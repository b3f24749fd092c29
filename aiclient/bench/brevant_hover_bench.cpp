// The AI client's film view with one finding of 200,000 outline points beside the seven findings
// of an ordinary analysis, on a 1600 x 1200 film.
//
// BM_HoverMove: one mouse move over the film view, as the window gets it: the view hands the
// hover to the film, which finds the innermost finding under the pointer and moves and names the
// hover label. BM_PlainContains: QPainterPath::contains of the same film point on the finding's
// whole outline as the reply builds it. BM_SetFindings: the work a reply takes before its
// findings can be shown (parsing, outlines, their bounds, areas and simplified polygons), which
// runs off the GUI thread. BM_PaintFindings: drawing the findings over the film, outline and
// filled area, at the film's resolution.
//
// Two outlines: "ragged", whole-pixel points whose radius jumps from point to point (most points
// distinct), and "dense", fractional points round a smooth wavy ellipse, a few points per pixel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <vector>

#include "CenterShowWidget.h"
#include "HoverCards.h"
#include "ImageAiResolver.h"
#include "Look.h"
#include "MultiLayerParameters.h"

namespace {

constexpr int Points = 200000;
const QSize Film(1600, 1200);

enum Shape { Ragged, Dense };
const char *const ShapeNames[] = {"ragged", "dense"};

// A reply: the large finding first, then seven ordinary ones.
QByteArray replyBody(Shape shape)
{
    QByteArray points;
    points.reserve(Points * 20);
    for (int i = 0; i < Points; ++i) {
        const double t = 2 * M_PI * i / Points;
        double r = 1 + 0.1 * std::sin(12 * t);
        if (shape == Ragged)
            r += 0.01 * ((i * 7919) % 13 - 6);
        double x = 800 + 500 * r * std::cos(t), y = 600 + 400 * r * std::sin(t);
        if (shape == Ragged) {
            x = std::round(x);
            y = std::round(y);
        }
        points += (i ? ",[" : "[") + QByteArray::number(x, 'f', shape == Ragged ? 0 : 2) + "," +
                  QByteArray::number(y, 'f', shape == Ragged ? 0 : 2) + "]";
    }
    return R"({"shapes": [{"name": "BoneLevel", "position": "36", "points": [)" + points + R"(]},
        {"name": "Dental Caries", "position": "36", "points": [[700, 560], [760, 560], [760, 620], [700, 620]]},
        {"name": "Dentin", "position": "36", "points": [[640, 500], [820, 500], [820, 700], [640, 700]]},
        {"name": "Filling Material", "position": "46", "points": [[100, 100], [200, 100], [180, 200]]},
        {"name": "Periapical Periodontitis", "position": "75", "points": [[1400, 900], [1500, 920], [1460, 1050]]},
        {"name": "Dental Crown", "position": "84", "points": [[900, 100], [1000, 100], [980, 200], [920, 200]]},
        {"name": "Residual root", "position": "0", "points": [[1450, 400], [1500, 450], [1460, 550]]},
        {"name": "Enamel", "position": "11", "points": [[60, 1000], [150, 1000], [120, 1100]]}]})";
}

const ResolvedReply &resolved(Shape shape)
{
    static std::unique_ptr<ResolvedReply> replies[2];
    if (!replies[shape])
        replies[shape] = std::make_unique<ResolvedReply>(resolveReply(replyBody(shape), FilmFrame{1.0, 1.0, Film}));
    return *replies[shape];
}

void showEveryClass()
{
    resetDisplayMaps();
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    for (int k = 1; k <= 14; ++k) {
        parameters.visibleMap[k] = true;
        parameters.colorMap[k] = QColor::fromHsv(k * 25, 200, 230);
        parameters.alphaMap[k] = 90;
    }
    parameters.showOutline = parameters.showStructure = true;
}

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double length = QPointF::dotProduct(d, d);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length, 0.0, 1.0) : 0.0;
    const QPointF e = a + t * d - p;
    return std::sqrt(QPointF::dotProduct(e, e));
}

// The film view of a reply, shown, with the viewport points of a grid over the film.
struct HoverView {
    explicit HoverView(Shape shape)
    {
        QImage film(Film, QImage::Format_RGB32);
        film.fill(QColor(40, 40, 40));
        filmPath = folder.filePath("film.png");
        film.save(filmPath);
        const ResolvedReply &reply = resolved(shape);
        showEveryClass();
        widget = std::make_unique<CenterShowWidget>(nullptr, filmPath, detectionPositions(reply.detections),
                                                    detectionClasses(reply.detections), reply.outlines);
        widget->resize(1840, 1000);
        widget->show();
        QApplication::processEvents();
        ImageViewer *viewer = widget->viewer();
        for (int y = 25; y < Film.height(); y += 50) {
            for (int x = 25; x < Film.width(); x += 50) {
                const QPoint at = viewer->mapFromScene(viewer->filmItem()->mapToScene(QPointF(x, y)));
                viewport.push_back(at);
                filmPoints.push_back(viewer->filmItem()->mapFromScene(viewer->mapToScene(at)));
            }
        }
    }
    void move(int i)
    {
        QWidget *port = widget->viewer()->viewport();
        const QPoint at = viewport[size_t(i)];
        // The scene finds the hovered item by the global position.
        QMouseEvent event(QEvent::MouseMove, at, port->mapTo(port->window(), at), port->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    }
    QString label() const
    {
        const HoverLabel *hover = widget->viewer()->filmItem()->hoverLabel();
        return hover->isVisible() ? hover->text() : QString();
    }

    QTemporaryDir folder;
    QString filmPath;
    std::unique_ptr<CenterShowWidget> widget;
    std::vector<QPoint> viewport;
    std::vector<QPointF> filmPoints;
};

// Hover must name the large finding wherever the point lies inside its fill polygon (what is drawn;
// QPainterPath::contains miscounts on so ragged an edge now and then) and no smaller finding lies
// there, and must not name it outside, at the points farther from the outline than the
// simplification may move it.
bool hoverAgreesWithTheFill(HoverView &view, Shape shape, std::string &why)
{
    const ResolvedReply &reply = resolved(shape);
    const QPainterPath &whole = reply.outlines.first().path();
    const QPolygonF flat = whole.toFillPolygon();
    const QString large = classDisplayName(classFromName(QStringLiteral("BoneLevel")));
    int inside = 0, outside = 0;
    for (size_t i = 0; i < view.filmPoints.size(); ++i) {
        const QPointF p = view.filmPoints[i];
        double nearest = 1e9;
        for (int k = 0; k + 1 < flat.size(); ++k)
            nearest = std::min(nearest, distanceToSegment(p, flat[k], flat[k + 1]));
        bool smaller = false;
        for (int k = 1; k < reply.outlines.size(); ++k)
            smaller = smaller || reply.outlines[k].path().contains(p);
        if (nearest < 16 || smaller)
            continue;
        view.move(int(i));
        const bool in = flat.containsPoint(p, whole.fillRule());
        (in ? inside : outside)++;
        if ((view.label() == large) != in) {
            why = "hover and the fill polygon differ at film point " + std::to_string(p.x()) + ", " + std::to_string(p.y());
            return false;
        }
    }
    if (inside == 0 || outside == 0) {
        why = "the line does not cross the finding";
        return false;
    }
    return true;
}

void BM_HoverMove(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    HoverView view(shape);
    std::string why;
    if (!hoverAgreesWithTheFill(view, shape, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int i = 0;
    for (auto _ : state) {
        view.move(i);
        i = (i + 1) % int(view.viewport.size());
    }
    state.counters["outline_points"] = Points;
    state.counters["hit_vertices"] = resolved(shape).outlines.first().simplified().size();
}
BENCHMARK(BM_HoverMove)->Arg(Ragged)->Arg(Dense)->Unit(benchmark::kMicrosecond);

void BM_PlainContains(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    HoverView view(shape);
    const QPainterPath whole = resolved(shape).outlines.first().path();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(whole.contains(view.filmPoints[size_t(i)]));
        i = (i + 1) % int(view.filmPoints.size());
    }
    state.counters["path_elements"] = whole.elementCount();
}
BENCHMARK(BM_PlainContains)->Arg(Ragged)->Arg(Dense)->Unit(benchmark::kMicrosecond);

void BM_SetFindings(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    const QByteArray body = replyBody(shape);
    for (auto _ : state) {
        const ResolvedReply reply = resolveReply(body, FilmFrame{1.0, 1.0, Film});
        if (reply.outlines.size() != 8 || !reply.outlines.first().isLarge()) {
            state.SkipWithError("the reply's findings are not as built");
            return;
        }
    }
    state.counters["reply_bytes"] = body.size();
}
BENCHMARK(BM_SetFindings)->Arg(Ragged)->Arg(Dense)->Unit(benchmark::kMillisecond);

void BM_PaintFindings(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    showEveryClass();
    const ResolvedReply &reply = resolved(shape);
    QList<LayerEntry> entries;
    const QList<int> classes = detectionClasses(reply.detections);
    for (int i = 0; i < reply.outlines.size(); ++i)
        entries.append({36, classes[i], reply.outlines[i], classDisplayName(classes[i]), QString()});
    QImage canvas(Film, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(QColor(40, 40, 40));
        QPainter painter(&canvas);
        drawFindings(painter, entries, MultiLayerParameters::instance());
    }
    // The large finding's outline is drawn where it lies: on its rightmost point, not beyond.
    const QColor drawn = canvas.pixelColor(1300, 600), beyond = canvas.pixelColor(1380, 600);
    if (drawn == QColor(40, 40, 40) || beyond != QColor(40, 40, 40))
        state.SkipWithError("the large finding is not drawn where it lies");
}
BENCHMARK(BM_PaintFindings)->Arg(Ragged)->Arg(Dense)->Unit(benchmark::kMillisecond);

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
