// The AI client's film view with large findings: one finding of 200,000 outline points beside
// the seven findings of an ordinary analysis, one of 500,000 points, four of 499,999 and 10,000
// findings of 500 points, on a 1600 x 1200 film.
//
// BM_HoverMove: one mouse move over the film view, as the window gets it: the view hands the
// hover to the film, which finds the innermost finding under the pointer and moves and names the
// hover label. BM_PlainContains: QPainterPath::contains of the same film point on the finding's
// whole outline as the reply builds it. BM_SetFindings: the work a reply takes before its
// findings can be shown (parsing, outlines, their bounds, areas, simplified polygons and what
// drawing keeps of them), which runs off the GUI thread, and the memory the findings then hold.
// BM_PaintFindings: drawing the findings over the film, outline and filled area, at the film's
// resolution. BM_ClickFinding: a click on a finding of the shown view and the repaint after it.
//
// The outlines of 200,000 points: "ragged", whole-pixel points whose radius jumps from point to
// point (most points distinct), and "dense", fractional points round a smooth wavy ellipse, a few
// points per pixel. Those of 500,000 and 499,999 points are ragged; those of 500 points whole pixels round a small smooth outline.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QPainterPath>
#include <QPdfWriter>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <malloc.h>
#include <cmath>
#include <memory>
#include <vector>

#include "CenterShowWidget.h"
#include "DentalFilmAnalyzeWidget.h"
#include "ExportToPDF.h"
#include "FindingsGrouping.h"
#include "HoverCards.h"
#include "ImageAiResolver.h"
#include "Look.h"
#include "MainWindow.h"
#include "MultiLayerParameters.h"
#include "ToothProblemStore.h"

namespace {

constexpr int LargePoints = 200000;
const QSize Film(1600, 1200);

// The replies: the two outlines of 200,000 points beside seven ordinary findings, one ragged
// outline of 500,000 points, four of 499,999 and 10,000 findings of 500 points.
enum Shape { Ragged, Dense, Ragged500k, FourLarge, Many };
const char *const ShapeNames[] = {"ragged", "dense", "ragged 500,000", "4 x 499,999", "10,000 x 500"};
const int FindingCounts[] = {8, 8, 1, 4, 10000};

enum Coordinates { Fractional, Whole, WholeRagged };

// count points round an ellipse about (cx, cy), its radius times 1 + wave sin(12 t); fractional,
// whole pixels, or whole pixels with a jump of up to +-6 % of the radius from point to point.
QByteArray ellipse(int count, double cx, double cy, double rx, double ry, double wave, Coordinates kind)
{
    const bool ragged = kind == WholeRagged, whole = kind != Fractional;
    QByteArray points;
    points.reserve(count * 12);
    for (int i = 0; i < count; ++i) {
        const double t = 2 * M_PI * i / count;
        double r = 1 + wave * std::sin(12 * t);
        if (ragged)
            r += 0.01 * double((qint64(i) * 7919) % 13 - 6);
        double x = cx + rx * r * std::cos(t), y = cy + ry * r * std::sin(t);
        if (whole) {
            x = std::round(x);
            y = std::round(y);
        }
        points += (i ? ",[" : "[") + QByteArray::number(x, 'f', whole ? 0 : 2) + "," +
                  QByteArray::number(y, 'f', whole ? 0 : 2) + "]";
    }
    return points;
}

QByteArray shape(const char *name, const char *position, const QByteArray &points)
{
    return R"({"name": ")" + QByteArray(name) + R"(", "position": ")" + position + R"(", "points": [)" + points + "]}";
}

QByteArray replyBody(Shape shape_)
{
    QByteArray shapes;
    switch (shape_) {
    case Ragged:
    case Dense:
        shapes = shape("BoneLevel", "36", ellipse(LargePoints, 800, 600, 500, 400, 0.1, shape_ == Ragged ? WholeRagged : Fractional)) + R"(,
        {"name": "Dental Caries", "position": "36", "points": [[700, 560], [760, 560], [760, 620], [700, 620]]},
        {"name": "Dentin", "position": "36", "points": [[640, 500], [820, 500], [820, 700], [640, 700]]},
        {"name": "Filling Material", "position": "46", "points": [[100, 100], [200, 100], [180, 200]]},
        {"name": "Periapical Periodontitis", "position": "75", "points": [[1400, 900], [1500, 920], [1460, 1050]]},
        {"name": "Dental Crown", "position": "84", "points": [[900, 100], [1000, 100], [980, 200], [920, 200]]},
        {"name": "Residual root", "position": "0", "points": [[1450, 400], [1500, 450], [1460, 550]]},
        {"name": "Enamel", "position": "11", "points": [[60, 1000], [150, 1000], [120, 1100]]})";
        break;
    case Ragged500k:
        shapes = shape("BoneLevel", "36", ellipse(500000, 800, 600, 500, 400, 0.1, WholeRagged));
        break;
    case FourLarge:
        for (int i = 0; i < 4; ++i)
            shapes += (i ? "," : "") + shape("BoneLevel", "36", ellipse(499999, 400 + 800 * (i % 2), 300 + 600 * (i / 2), 330, 250, 0.1, WholeRagged));
        break;
    case Many:
        // A 100 x 100 grid of outlines 80 x 60 pixels wide, whole pixels, about two points per pixel
        // of the edge.
        for (int i = 0; i < 10000; ++i)
            shapes += (i ? "," : "") + shape("Dental Caries", "36", ellipse(500, 8 + 16 * (i % 100), 6 + 12 * (i / 100), 40, 30, 0.1, Whole));
        break;
    }
    return "{\"shapes\": [" + shapes + "]}";
}

// Bytes the process holds from malloc (the heap and the blocks it maps).
double heldBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

const ResolvedReply &resolved(Shape shape)
{
    static std::unique_ptr<ResolvedReply> replies[5];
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
    const QPainterPath whole = outlineFromPoints(reply.detections.first().points);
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
            smaller = smaller || outlineFromPoints(reply.detections[k].points).contains(p);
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
    state.counters["outline_points"] = LargePoints;
    state.counters["hit_vertices"] = resolved(shape).outlines.first().simplified().size();
}
BENCHMARK(BM_HoverMove)->Arg(Ragged)->Arg(Dense)->Unit(benchmark::kMicrosecond);

void BM_PlainContains(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    HoverView view(shape);
    const QPainterPath whole = outlineFromPoints(resolved(shape).detections.first().points);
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
    double held = 0;
    for (auto _ : state) {
        const double before = heldBytes();
        const ResolvedReply reply = resolveReply(body, FilmFrame{1.0, 1.0, Film});
        held = heldBytes() - before;
        if (reply.outlines.size() != FindingCounts[shape] || reply.outlines.first().isEmpty()) {
            state.SkipWithError("the reply's findings are not as built");
            return;
        }
    }
    state.counters["reply_MB"] = body.size() / 1e6;
    // What the worked-out findings hold while they are shown.
    state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_SetFindings)->DenseRange(Ragged, Many)->Unit(benchmark::kMillisecond);

// The same work done plainly, on one thread: the reply parsed, each finding's outline built as a
// path, its bounds, area and polygon simplified to the pixel grid, and its stroke and fill drawn by
// QPainter (antialiased, the pen's joins round) into coverage masks at the film's resolution; the
// masks kept while the analysis' budget lasts, as the film view's own.
void BM_PlainSetFindings(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    const QByteArray body = replyBody(shape);
    double held = 0;
    for (auto _ : state) {
        const double before = heldBytes();
        ImgDetections detections;
        parseDetections(body, detections, FilmFrame{1.0, 1.0, Film});
        struct Plain {
            QRectF bounds;
            double area = 0;
            QPolygonF hit;
            QImage stroke, fill;
        };
        std::vector<Plain> findings;
        findings.reserve(size_t(detections.size()));
        qint64 maskPixels = 0;
        for (const ImgDetection &detection : qAsConst(detections)) {
            Plain plain;
            const QPainterPath path = outlineFromPoints(detection.points);
            plain.bounds = path.boundingRect();
            const QPolygonF flat = path.toFillPolygon();
            double twice = 0;
            for (int i = 0; i < flat.size(); ++i)
                twice += flat[i].x() * flat[(i + 1) % flat.size()].y() - flat[(i + 1) % flat.size()].x() * flat[i].y();
            plain.area = std::abs(twice) / 2;
            plain.hit = simplifyPolygon(flat, FindingOutline::GridTolerance);
            const QRect area = plain.bounds.adjusted(-4, -4, 4, 4).toAlignedRect();
            for (QImage *mask : {&plain.stroke, &plain.fill}) {
                *mask = QImage(area.size(), QImage::Format_Alpha8);
                mask->fill(0);
                QPainter painter(mask);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(-area.topLeft());
                if (mask == &plain.stroke)
                    painter.strokePath(path, QPen(Qt::black, FindingOutline::PenWidth, Qt::SolidLine, Qt::RoundCap,
                                                  Qt::RoundJoin));
                else
                    painter.fillPath(path, Qt::black);
            }
            if (maskPixels >= FindingOutline::AnalysisMaskPixels)
                plain.stroke = plain.fill = QImage();
            maskPixels += 2 * qint64(area.width()) * area.height();
            findings.push_back(std::move(plain));
        }
        held = heldBytes() - before;
        if (int(findings.size()) != FindingCounts[shape] || findings.front().stroke.isNull()) {
            state.SkipWithError("the reply's findings are not as built");
            return;
        }
        benchmark::DoNotOptimize(findings.data());
    }
    state.counters["reply_MB"] = body.size() / 1e6;
    state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_PlainSetFindings)->DenseRange(Ragged, Many)->Unit(benchmark::kMillisecond);

QList<LayerEntry> entriesOf(const ResolvedReply &reply)
{
    QList<LayerEntry> entries;
    const QList<int> classes = detectionClasses(reply.detections);
    for (int i = 0; i < reply.outlines.size(); ++i)
        entries.append({36, classes[i], reply.outlines[i], classDisplayName(classes[i]), QString()});
    return entries;
}

void BM_PaintFindings(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    showEveryClass();
    const QList<LayerEntry> entries = entriesOf(resolved(shape));
    QImage canvas(Film, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(QColor(40, 40, 40));
        QPainter painter(&canvas);
        drawFindings(painter, Film, entries, MultiLayerParameters::instance());
    }
    // The first finding's outline is drawn where it lies: on its first point (on the right), not
    // beyond it.
    const QPoint on = resolved(shape).detections.first().points.first(), beyond = on + QPoint(80, 0);
    if (canvas.pixelColor(on) == QColor(40, 40, 40) || (shape != Many && canvas.pixelColor(beyond) != QColor(40, 40, 40)))
        state.SkipWithError("the first finding is not drawn where it lies");
}
BENCHMARK(BM_PaintFindings)->DenseRange(Ragged, Many)->Unit(benchmark::kMillisecond);

// A click on a finding of the shown film view and the repaint it brings: the finding taken, the
// card opened and the film drawn again.
void BM_ClickFinding(benchmark::State &state)
{
    const Shape shape = Shape(state.range(0));
    state.SetLabel(ShapeNames[shape]);
    HoverView view(shape);
    ImageViewer *viewer = view.widget->viewer();
    const QRectF bounds = resolved(shape).outlines.first().bounds();
    const QPoint at = viewer->mapFromScene(viewer->filmItem()->mapToScene(bounds.center()));
    QWidget *port = viewer->viewport();
    for (auto _ : state) {
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at);
        port->repaint();
    }
    if (viewer->currentTooth() != 36)
        state.SkipWithError("the click took no finding");
    view.widget->viewer()->hideHover();
}
BENCHMARK(BM_ClickFinding)->DenseRange(Ragged, Many)->Unit(benchmark::kMillisecond);

// BM_ShowOwnTeeth: a reply of 100,000 findings of 3 points, each on a tooth of its own (position
// "0"): the report panel and the film view built from it and painted once, on the GUI thread.
void BM_ShowOwnTeeth(benchmark::State &state)
{
    constexpr int Findings = 100000;
    QByteArray shapes;
    for (int i = 0; i < Findings; ++i) {
        const int x = (i % 400) * 4, y = (i / 400) * 4;
        shapes += (i ? "," : "") + shape("Dental Caries", "0",
                                         QStringLiteral("[%1,%2],[%3,%2],[%1,%4]").arg(x).arg(y).arg(x + 2).arg(y + 2).toLatin1());
    }
    const ResolvedReply reply = resolveReply("{\"shapes\": [" + shapes + "]}", FilmFrame{1.0, 1.0, Film});
    QTemporaryDir dir;
    const QString film = dir.path() + "/film.png";
    QImage(Film, QImage::Format_RGB32).save(film);
    initBrevantResources();
    resetDisplayMaps();
    const QList<int> classes = detectionClasses(reply.detections);
    for (int findingClass : classes)
        MultiLayerParameters::instance().visibleMap[findingClass] = true;
    for (auto _ : state) {
        ToothProblemStore::instance().clearAll();
        positionList = numberUnplacedFindings(detectionPositions(reply.detections));
        QString summary;
        const ToothFindingsList findings = groupFindingsByTooth(detectionNames(reply.detections), positionList, summary);
        DentalFilmAnalyzeWidget panel(findings, summary, "male", "Ann Lee", 42, nullptr);
        CenterShowWidget view(nullptr, film, positionList, classes, reply.outlines);
        view.resize(1840, 1000);
        panel.resize(480, 1000);
        benchmark::DoNotOptimize(view.grab());
        benchmark::DoNotOptimize(panel.grab());
    }
}
BENCHMARK(BM_ShowOwnTeeth)->Unit(benchmark::kMillisecond);

// A reply as that of BM_ShowOwnTeeth but for its teeth: the first unplaced, the others at
// 1000, 1001, ... off the chart. Its teeth loaded into the store and shown in a film view 1840 x
// 1000 with annotations on, every class drawn.
struct OwnTeeth {
    QTemporaryDir dir;
    ResolvedReply reply;
    QList<int> classes;
    std::unique_ptr<CenterShowWidget> view;

    OwnTeeth()
    {
        constexpr int Findings = 100000;
        QByteArray shapes;
        for (int i = 0; i < Findings; ++i) {
            const int x = (i % 400) * 4, y = (i / 400) * 4;
            shapes += (i ? "," : "") + shape("Dental Caries", i ? QByteArray::number(999 + i).constData() : "0",
                                             QStringLiteral("[%1,%2],[%3,%2],[%1,%4]").arg(x).arg(y).arg(x + 2).arg(y + 2).toLatin1());
        }
        reply = resolveReply("{\"shapes\": [" + shapes + "]}", FilmFrame{1.0, 1.0, Film});
        const QString film = dir.path() + "/film.png";
        QImage(Film, QImage::Format_RGB32).save(film);
        initBrevantResources();
        resetDisplayMaps();
        classes = detectionClasses(reply.detections);
        for (int findingClass : classes)
            MultiLayerParameters::instance().visibleMap[findingClass] = true;
        ToothProblemStore::instance().clearAll();
        positionList = numberUnplacedFindings(detectionPositions(reply.detections));
        QString summary;
        ToothProblemStore::instance().loadFindings(groupFindingsByTooth(detectionNames(reply.detections), positionList, summary));
        view = std::make_unique<CenterShowWidget>(nullptr, film, positionList, classes, reply.outlines);
        view->resize(1840, 1000);
        MultiLayerParameters::instance().showAnnotation = true;
        view->onMultiLayerParameChange();
        (void)view->grab();
    }
    static OwnTeeth &instance()
    {
        static OwnTeeth teeth;
        return teeth;
    }
};

// BM_PaintOwnTeethCaptions: a repaint of that view, the captions over the view drawn within
// their budget (the overlay of the findings kept). BM_PlainPaintOwnTeethCaptions: the same
// repaint with every caption over the view drawn plainly by QPainter, plate and text.
void BM_PaintOwnTeethCaptions(benchmark::State &state)
{
    OwnTeeth &teeth = OwnTeeth::instance();
    ImageViewer *viewer = teeth.view->viewer();
    QImage target(viewer->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        viewer->viewport()->render(&target);
    state.counters["drawn"] = double(viewer->drawnProblemCaptions().size());
}
BENCHMARK(BM_PaintOwnTeethCaptions)->Unit(benchmark::kMillisecond);

void BM_PlainPaintOwnTeethCaptions(benchmark::State &state)
{
    OwnTeeth &teeth = OwnTeeth::instance();
    ImageViewer *viewer = teeth.view->viewer();
    QImage target(viewer->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const QFont font = appFont(16, true);
    const QFontMetrics metrics(font);
    const QRect view = viewer->viewport()->rect();
    int drawn = 0;
    for (auto _ : state) {
        viewer->viewport()->render(&target);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        drawn = 0;
        for (const auto &caption : viewer->problemCaptions()) {
            if (caption.second.isEmpty() || !view.contains(caption.first))
                continue;
            QRect r = metrics.boundingRect(QRect(0, 0, std::min(metrics.horizontalAdvance(caption.second) + 15, 250), 0),
                                           Qt::TextWordWrap, caption.second);
            r.moveTopLeft(caption.first);
            QPainterPath plate;
            plate.addRoundedRect(r.adjusted(-10, -10, 10, 10), 15, 15);
            painter.fillPath(plate, QColor(0, 0, 0, 100));
            painter.drawText(r, Qt::TextWordWrap, caption.second);
            ++drawn;
        }
    }
    state.counters["drawn"] = drawn;
}
BENCHMARK(BM_PlainPaintOwnTeethCaptions)->Unit(benchmark::kMillisecond);

// BM_OwnTeethPdf: the report of those teeth written (its list of teeth within its bound).
// BM_PlainOwnTeethPdf: a line a tooth written plainly by QPainter on a QPdfWriter, a page each
// 60 lines.
void BM_OwnTeethPdf(benchmark::State &state)
{
    OwnTeeth &teeth = OwnTeeth::instance();
    ExportToPDF writer;
    writer.reportData().annotatedImage = teeth.view->viewer()->grabAnnotatedImage();
    const QString pdf = teeth.dir.path() + "/report.pdf";
    for (auto _ : state) {
        if (!writer.writeDocument(pdf))
            state.SkipWithError("the report was not written");
    }
    state.counters["pages"] = writer.pageCount();
}
BENCHMARK(BM_OwnTeethPdf)->Unit(benchmark::kMillisecond);

void BM_PlainOwnTeethPdf(benchmark::State &state)
{
    (void)OwnTeeth::instance();
    int pages = 0;
    for (auto _ : state) {
        QByteArray document;
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        const int line = painter.viewport().height() / 60;
        int y = 0;
        pages = 1;
        for (const ToothFindings &tooth : ToothProblemStore::instance().teeth()) {
            if (tooth.problems.isEmpty())
                continue;
            if (y + line > painter.viewport().height()) {
                writer.newPage();
                ++pages;
                y = 0;
            }
            painter.drawText(QRect(0, y, painter.viewport().width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Unidentified Tooth: %1 %2").arg(tooth.number).arg(tooth.problems.join(' ')));
            y += line;
        }
        painter.end();
        benchmark::DoNotOptimize(document.size());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PlainOwnTeethPdf)->Unit(benchmark::kMillisecond);

// BM_OwnTeethCard: the tooth card set to an unplaced tooth, its list of places within its bound.
// BM_PlainOwnTeethCard: a combo box given every place.
void BM_OwnTeethCard(benchmark::State &state)
{
    OwnTeeth &teeth = OwnTeeth::instance();
    HoverWidget *card = teeth.view->viewer()->hoverCard();
    for (auto _ : state)
        card->setTooth(-1);
    state.counters["places"] = card->toothList()->count();
}
BENCHMARK(BM_OwnTeethCard)->Unit(benchmark::kMillisecond);

void BM_PlainOwnTeethCard(benchmark::State &state)
{
    (void)OwnTeeth::instance();
    QComboBox places;
    for (auto _ : state) {
        places.clear();
        for (const ToothFindings &record : ToothProblemStore::instance().allTeeth()) {
            if (record.number > 0)
                places.addItem(QString::number(record.number));
        }
    }
    state.counters["places"] = places.count();
}
BENCHMARK(BM_PlainOwnTeethCard)->Unit(benchmark::kMillisecond);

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
