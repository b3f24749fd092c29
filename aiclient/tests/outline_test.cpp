#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>

#include "FindingOutline.h"
#include "ImageAiResolver.h"

namespace {

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double length = QPointF::dotProduct(d, d);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length, 0.0, 1.0) : 0.0;
    const QPointF e = a + t * d - p;
    return std::sqrt(QPointF::dotProduct(e, e));
}

double distanceToPolyline(const QPointF &p, const QPolygonF &line)
{
    double nearest = line.isEmpty() ? 1e9 : std::hypot(p.x() - line[0].x(), p.y() - line[0].y());
    for (int i = 0; i + 1 < line.size(); ++i)
        nearest = std::min(nearest, distanceToSegment(p, line[i], line[i + 1]));
    return nearest;
}

// n points round an ellipse about (800, 600), its radius times 1 + 0.1 sin(12 t) + ragged s(i),
// s(i) running over -1..1 from point to point; whole pixels.
QList<QPoint> ellipsePoints(int n, double ragged)
{
    QList<QPoint> points;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        const double r = 1 + 0.1 * std::sin(12 * t) + ragged * ((i * 7919) % 13 - 6) / 6.0;
        points.append(QPoint(int(std::lround(800 + 500 * r * std::cos(t))), int(std::lround(600 + 400 * r * std::sin(t)))));
    }
    return points;
}

QImage drawn(const std::function<void(QPainter &)> &draw)
{
    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

}  // namespace

// The simplified polygon keeps its ends (and those of its runs), drops only vertices within the
// tolerance of the kept line, and keeps every corner that lies farther off.
TEST(Outline, SimplifiedPolygonKeepsEveryPointWithinTheTolerance)
{
    QPolygonF circle, zigzag, square;
    for (int i = 0; i <= 5000; ++i)
        circle << QPointF(100 + 80 * std::cos(2 * M_PI * i / 5000), 100 + 80 * std::sin(2 * M_PI * i / 5000));
    for (int i = 0; i <= 1000; ++i)
        zigzag << QPointF(i * 0.5, i % 2 ? 5.0 : 0.0);
    for (int i = 0; i <= 400; ++i) {
        const int side = i / 100, step = i % 100;
        const QPointF corners[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
        square << corners[side] + (corners[std::min(side + 1, 4)] - corners[side]) * (step / 100.0);
    }
    const struct {
        const char *what;
        QPolygonF polygon;
        double tolerance;
        int atMost, atLeast;  // vertices kept besides the ends of the runs
    } cases[] = {{"dense circle", circle, 0.25, 400, 40},
                 {"zigzag above the tolerance", zigzag, 0.25, 1001, 1001},
                 {"square along its sides", square, 0.25, 5, 5},
                 {"dense circle, coarse", circle, 8, 20, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QPolygonF kept = simplifyPolygon(c.polygon, c.tolerance);
        EXPECT_LE(kept.size(), c.atMost + c.polygon.size() / SimplifyRunLength);
        EXPECT_GE(kept.size(), c.atLeast);
        EXPECT_EQ(kept.first(), c.polygon.first());
        EXPECT_EQ(kept.last(), c.polygon.last());
        double farthest = 0;
        for (const QPointF &p : c.polygon)
            farthest = std::max(farthest, distanceToPolyline(p, kept));
        EXPECT_LE(farthest, c.tolerance + 1e-9);
        for (const QPointF &p : kept)
            EXPECT_TRUE(c.polygon.contains(p));
    }
}

namespace {

QImage film()
{
    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    return image;
}

// Blocks of 16 x 16 pixels whose colour sums differ by more than a tenth of the difference between
// the stroke and the film, and pixels that differ by more than half of it (the simplification to
// the pixel grid may move a rim by half a pixel).
struct Difference {
    int blocks = 0;
    int pixels = 0;
};

Difference compare(const QImage &a, const QImage &b)
{
    constexpr int Block = 16;
    Difference difference;
    for (int by = 0; by < a.height(); by += Block) {
        for (int bx = 0; bx < a.width(); bx += Block) {
            int sum = 0;
            for (int y = by; y < std::min(by + Block, a.height()); ++y) {
                const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
                const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
                for (int x = bx; x < std::min(bx + Block, a.width()); ++x) {
                    const int d = (qRed(p[x]) - qRed(q[x])) + (qGreen(p[x]) - qGreen(q[x])) + (qBlue(p[x]) - qBlue(q[x]));
                    sum += d;
                    difference.pixels += std::abs(d) > 150;
                }
            }
            difference.blocks += std::abs(sum) > 30 * Block * Block;
        }
    }
    return difference;
}

}  // namespace

// Before anything is drawn an outline is simplified to the film's pixel grid: a dense outline of
// 200,000 points keeps a few thousand vertices, every point of its curve within half a pixel (and
// the flattening's share) of them; built from the points or from the path, alike.
TEST(Outline, OutlinesAreSimplifiedToThePixelGridBeforeTheyAreDrawn)
{
    const QList<QPoint> points = ellipsePoints(200000, 0);
    const QPainterPath path = outlineFromPoints(points);
    const QPolygonF curve = path.toFillPolygon();
    const FindingOutline fromPoints = FindingOutline::fromPoints(points, false), fromPath(path, false);
    for (const FindingOutline *outline : {&fromPoints, &fromPath}) {
        EXPECT_LT(outline->drawingVertices(), 6000);
        EXPECT_EQ(outline->simplified().size(), outline->drawingVertices());
        double farthest = 0;
        for (int i = 0; i < curve.size(); i += 7)
            farthest = std::max(farthest, distanceToPolyline(curve[i], outline->simplified()));
        EXPECT_LE(farthest, FindingOutline::GridTolerance + FindingOutline::FlattenTolerance);
        EXPECT_NEAR(outline->bounds().left(), path.boundingRect().left(), 1e-6);
        EXPECT_NEAR(outline->bounds().right(), path.boundingRect().right(), 1e-6);
        EXPECT_NEAR(outline->bounds().top(), path.boundingRect().top(), 1e-6);
        EXPECT_NEAR(outline->bounds().bottom(), path.boundingRect().bottom(), 1e-6);
    }
    EXPECT_NEAR(fromPoints.area(), fromPath.area(), 1e-4 * fromPath.area());
}

// Outlines of many points, and a rectangle: area as the whole path gives it; hit where the whole
// path fills (away from the outline by more than the simplification may move it); drawn from
// their masks where Qt draws the whole path, with a round-joined pen.
TEST(Outline, OutlinesAreHitAndDrawnWhereTheyLie)
{
    QPainterPath rectangle;
    rectangle.addRect(300.5, 250, 1000, 700.25);
    const struct {
        const char *what;
        QPainterPath path;
        FindingOutline outline;
        double margin;  // hit tests are compared this far from the outline and beyond
        bool smooth;    // compared pixel by pixel as well
    } cases[] = {
        {"dense", outlineFromPoints(ellipsePoints(200000, 0)), FindingOutline::fromPoints(ellipsePoints(200000, 0)), 1, true},
        {"ragged", outlineFromPoints(ellipsePoints(4000, 0.06)), FindingOutline::fromPoints(ellipsePoints(4000, 0.06)), 16, false},
        {"rectangle", rectangle, FindingOutline(rectangle), 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FindingOutline &outline = c.outline;
        ASSERT_TRUE(outline.hasMasks());
        EXPECT_EQ(outline.maskScale(), 1.0);
        EXPECT_LE(outline.simplified().size(), FindingOutline::VertexBudget);
        const QPolygonF flat = c.path.toFillPolygon();
        double twice = 0;
        for (int i = 0; i < flat.size(); ++i)
            twice += flat[i].x() * flat[(i + 1) % flat.size()].y() - flat[(i + 1) % flat.size()].x() * flat[i].y();
        EXPECT_NEAR(outline.area(), std::abs(twice) / 2, 1e-4 * outline.area());

        int compared = 0;
        for (int y = 100; y <= 1100; y += 53) {
            for (int x = 150; x <= 1450; x += 53) {
                const QPointF p(x, y);
                if (distanceToPolyline(p, flat) <= c.margin)
                    continue;
                ++compared;
                // The fill polygon is what is drawn; QPainterPath::contains miscounts on a ragged edge.
                ASSERT_EQ(outline.contains(p), flat.containsPoint(p, c.path.fillRule())) << x << ", " << y;
            }
        }
        EXPECT_GT(compared, 300);

        QImage fromMasks = film();
        outline.stroke(fromMasks, Qt::red);
        outline.fill(fromMasks, QColor(0, 200, 0, 90));
        const QImage whole = drawn([&](QPainter &painter) {
            painter.strokePath(c.path, QPen(Qt::red, FindingOutline::PenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.fillPath(c.path, QColor(0, 200, 0, 90));
        });
        // Block by block (the antialiased rims of a ragged edge add up in another order), and for
        // a smooth outline pixel by pixel, where only rims may differ here and there.
        const Difference difference = compare(fromMasks, whole);
        EXPECT_EQ(difference.blocks, 0);
        if (c.smooth) {
            EXPECT_LT(difference.pixels, whole.width() * whole.height() / 10000);
        }
        // Drawn colour where the outline runs, film grey far outside.
        const QPoint on = QPointF(c.path.elementAt(0)).toPoint();
        EXPECT_NEAR(QColor(fromMasks.pixel(on)).red(), QColor(whole.pixel(on)).red(), 32);
        EXPECT_EQ(fromMasks.pixelColor(20, 20), QColor(40, 40, 40));
    }
}

// An outline whose drawing would visit far more pixels than it covers (a scribble across the
// film) is drawn at a lower resolution, so that one outline's cost stays bounded, and still where
// it lies.
TEST(Outline, AScribbleIsDrawnAtALowerResolutionWhereItLies)
{
    QList<QPoint> points;
    for (int i = 0; i < 40000; ++i)
        points << (i % 2 ? QPoint(1500 - i % 50, 1100) : QPoint(100 + i % 50, 100));
    const FindingOutline outline = FindingOutline::fromPoints(points);
    ASSERT_TRUE(outline.hasMasks());
    EXPECT_GT(outline.maskScale(), 1.0);
    QImage image = film();
    outline.stroke(image, Qt::red);
    EXPECT_GE(image.pixelColor(800, 600).red(), 250);  // on the diagonals
    EXPECT_EQ(image.pixelColor(1500, 200), QColor(40, 40, 40));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(40, 40, 40));
}

// An outline that goes round the whole film again and again takes far more pieces to flatten than
// any real one: its flattening keeps within its budget of points, and it is still drawn where it
// lies.
TEST(Outline, AnOutlineRoundTheFilmAgainAndAgainKeepsItsFlatteningWithinItsBudget)
{
    QList<QPoint> points;
    const QPoint corners[] = {QPoint(0, 0), QPoint(1599, 0), QPoint(1599, 1199), QPoint(0, 1199)};
    for (int i = 0; i < 200000; ++i)
        points << corners[i % 4];
    const FindingOutline outline = FindingOutline::fromPoints(points, false);
    EXPECT_LE(outline.drawingVertices(), FindingOutline::FlattenedPoints);
    EXPECT_LE(outline.simplified().size(), FindingOutline::VertexBudget);
    EXPECT_EQ(outline.bounds(), QRectF(0, 0, 1599, 1199));
    QImage image = film();
    outline.stroke(image, Qt::red);
    for (const QPoint &edge : {QPoint(800, 1), QPoint(1598, 600), QPoint(800, 1198), QPoint(1, 600)})
        EXPECT_GE(image.pixelColor(edge).red(), 100) << edge.x() << "," << edge.y();
    EXPECT_EQ(image.pixelColor(800, 600), QColor(40, 40, 40));
}

// Masks drawn afresh for every drawing look exactly as the masks kept; one analysis keeps masks in
// reply order until their budget is spent.
TEST(Outline, OutlinesWithoutKeptMasksAreDrawnAlike)
{
    const QList<QPoint> points = ellipsePoints(20000, 0.03);
    const FindingOutline kept = FindingOutline::fromPoints(points), afresh = FindingOutline::fromPoints(points, false);
    ASSERT_TRUE(kept.hasMasks());
    EXPECT_FALSE(afresh.hasMasks());
    EXPECT_EQ(afresh.maskPixels(), 0);
    EXPECT_EQ(afresh.drawingPixels(), kept.maskPixels());
    QImage a = film(), b = film();
    for (QImage *image : {&a, &b}) {
        const FindingOutline &outline = image == &a ? kept : afresh;
        outline.stroke(*image, Qt::red);
        outline.fill(*image, QColor(0, 200, 0, 90));
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(afresh.withMasks().maskPixels(), kept.maskPixels());

    QByteArray shapes;
    for (int i = 0; i < 10; ++i) {
        QByteArray list;
        for (const QPoint &p : ellipsePoints(3000, 0))
            list += (list.isEmpty() ? "[" : ",[") + QByteArray::number(p.x() * 5) + "," + QByteArray::number(p.y() * 5) + "]";
        shapes += (i ? "," : "") + QByteArray(R"({"name": "BoneLevel", "points": [)") + list + "]}";
    }
    const ResolvedReply resolved = resolveReply("{\"shapes\": [" + shapes + "]}", FilmFrame{1.0, 1.0, QSize(8000, 6000)});
    ASSERT_EQ(resolved.outlines.size(), 10);
    qint64 spent = 0;
    for (const FindingOutline &o : resolved.outlines) {
        EXPECT_EQ(o.hasMasks(), spent < FindingOutline::AnalysisMaskPixels);
        spent += o.maskPixels();
    }
    EXPECT_FALSE(resolved.outlines.last().hasMasks());
}

// No points or one: no outline; two: an open line, stroked and never filled or hit; an outline the
// reply gave but that cannot be shown: nothing drawn, and known as left out.
TEST(Outline, LinesPointsAndLeftOutOutlines)
{
    const struct {
        const char *what;
        FindingOutline outline;
        bool empty, leftOut;
        QColor middle;  // at (200, 100), halfway along the line
    } cases[] = {
        {"none", FindingOutline::fromPoints({}), true, false, QColor(40, 40, 40)},
        {"one point", FindingOutline::fromPoints({QPoint(100, 100)}), true, false, QColor(40, 40, 40)},
        {"line", FindingOutline::fromPoints({QPoint(100, 100), QPoint(300, 100)}), false, false, Qt::red},
        {"left out", FindingOutline::leftOut(), true, true, QColor(40, 40, 40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.outline.isEmpty(), c.empty);
        EXPECT_EQ(c.outline.isLeftOut(), c.leftOut);
        EXPECT_EQ(c.outline.area(), 0);
        EXPECT_FALSE(c.outline.contains(QPointF(200, 100)));
        QImage image = film();
        c.outline.fill(image, Qt::green);
        c.outline.stroke(image, Qt::red);
        EXPECT_EQ(image.pixelColor(200, 100), c.middle);
        EXPECT_EQ(image.pixelColor(200, 104), QColor(40, 40, 40));
    }
}
