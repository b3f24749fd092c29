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

// Outlines of many points: bounds and area as the whole path gives them; hit where the whole path
// fills (away from the outline by more than the simplification may move it); drawn from masks
// where the whole path is drawn.
TEST(Outline, LargeOutlinesAreHitAndDrawnWhereTheyLie)
{
    const struct {
        const char *what;
        QList<QPoint> points;
        double margin;  // hit tests are compared this far from the outline and beyond
    } cases[] = {{"dense", ellipsePoints(200000, 0), 1}, {"ragged", ellipsePoints(4000, 0.06), 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QPainterPath path = outlineFromPoints(c.points);
        const FindingOutline outline(path);
        ASSERT_TRUE(outline.isLarge());
        EXPECT_LE(outline.simplified().size(), FindingOutline::VertexBudget);
        EXPECT_EQ(outline.bounds(), path.boundingRect());
        const QPolygonF flat = path.toFillPolygon();
        double twice = 0;
        for (int i = 0; i < flat.size(); ++i)
            twice += flat[i].x() * flat[(i + 1) % flat.size()].y() - flat[(i + 1) % flat.size()].x() * flat[i].y();
        EXPECT_NEAR(outline.area(), std::abs(twice) / 2, 1e-6 * outline.area());

        int compared = 0;
        for (int y = 100; y <= 1100; y += 53) {
            for (int x = 150; x <= 1450; x += 53) {
                const QPointF p(x, y);
                if (distanceToPolyline(p, flat) <= c.margin)
                    continue;
                ++compared;
                // The fill polygon is what is drawn; QPainterPath::contains miscounts on a ragged edge.
                ASSERT_EQ(outline.contains(p), flat.containsPoint(p, path.fillRule())) << x << ", " << y;
            }
        }
        EXPECT_GT(compared, 300);

        const QImage fromMasks = drawn([&](QPainter &painter) {
            outline.fill(painter, QColor(0, 200, 0, 90));
            outline.stroke(painter, Qt::red);
        });
        const QImage whole = drawn([&](QPainter &painter) {
            painter.fillPath(path, QColor(0, 200, 0, 90));
            painter.strokePath(path, QPen(Qt::red, FindingOutline::PenWidth));
        });
        // Block by block, within a tenth of the colour difference between the stroke and the film
        // (the antialiased rims of a ragged edge add up in another order), and for a smooth
        // outline pixel by pixel, where only rims may differ here and there.
        constexpr int Block = 16;
        int differingBlocks = 0, differingPixels = 0;
        for (int by = 0; by < whole.height(); by += Block) {
            for (int bx = 0; bx < whole.width(); bx += Block) {
                int sum = 0;
                for (int y = by; y < by + Block; ++y) {
                    const QRgb *a = reinterpret_cast<const QRgb *>(fromMasks.constScanLine(y));
                    const QRgb *b = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
                    for (int x = bx; x < bx + Block; ++x) {
                        const int d = (qRed(a[x]) - qRed(b[x])) + (qGreen(a[x]) - qGreen(b[x])) + (qBlue(a[x]) - qBlue(b[x]));
                        sum += d;
                        differingPixels += std::abs(d) > 40;
                    }
                }
                differingBlocks += std::abs(sum) > 30 * Block * Block;
            }
        }
        EXPECT_EQ(differingBlocks, 0);
        if (c.margin <= 1) {
            EXPECT_LT(differingPixels, whole.width() * whole.height() / 10000);
        }
        // Drawn colour where the outline runs, film grey far outside.
        const QPoint on = c.points.first();
        EXPECT_EQ(fromMasks.pixelColor(on), QColor(Qt::red));
        EXPECT_EQ(fromMasks.pixelColor(20, 20), QColor(40, 40, 40));
    }
}

// Large outlines past the analysis' mask budget are drawn from their polygon.
TEST(Outline, WithoutMasksALargeOutlineIsDrawnFromItsPolygon)
{
    const QList<QPoint> points = ellipsePoints(200000, 0);
    const FindingOutline outline(outlineFromPoints(points), false);
    ASSERT_TRUE(outline.isLarge());
    EXPECT_EQ(outline.maskPixels(), 0);
    const QImage image = drawn([&](QPainter &painter) {
        outline.fill(painter, QColor(0, 200, 0));
        outline.stroke(painter, Qt::red);
    });
    EXPECT_EQ(image.pixelColor(points.first()), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(800, 600), QColor(0, 200, 0));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(40, 40, 40));

    // One analysis renders masks until their budget is spent.
    QByteArray shapes;
    for (int i = 0; i < 10; ++i) {
        QByteArray list;
        for (const QPoint &p : ellipsePoints(3000, 0))
            list += (list.isEmpty() ? "[" : ",[") + QByteArray::number(p.x() * 20) + "," + QByteArray::number(p.y() * 20) + "]";
        shapes += (i ? "," : "") + QByteArray(R"({"name": "BoneLevel", "points": [)") + list + "]}";
    }
    const ResolvedReply resolved = resolveReply("{\"shapes\": [" + shapes + "]}", FilmFrame{1.0, 1.0, QSize(32000, 24000)});
    ASSERT_EQ(resolved.outlines.size(), 10);
    qint64 spent = 0;
    for (const FindingOutline &o : resolved.outlines) {
        EXPECT_TRUE(o.isLarge());
        EXPECT_EQ(o.maskPixels() > 0, spent < FindingOutline::AnalysisMaskPixels);
        spent += o.maskPixels();
    }
    EXPECT_EQ(resolved.outlines.last().maskPixels(), 0);
}
