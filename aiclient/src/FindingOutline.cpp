#include "FindingOutline.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Vertices of one Douglas-Peucker run; each run costs at most its length squared.
constexpr int RunLength = 256;
// Segments per stroked polyline: the rasteriser slows down sharply on very long ones.
constexpr int StrokeRun = 512;

double squaredDistanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x() + t * dx - p.x(), ey = a.y() + t * dy - p.y();
    return ex * ex + ey * ey;
}

double enclosedArea(const QPolygonF &polygon)
{
    double twice = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

}  // namespace

QPolygonF simplifyPolygon(const QPolygonF &polygon, double tolerance)
{
    const int n = polygon.size();
    if (n < 3)
        return polygon;
    const double limit = tolerance * tolerance;
    std::vector<char> keep(size_t(n), 0);
    std::vector<std::pair<int, int>> pending;
    for (int start = 0; start < n - 1; start += RunLength) {
        const int end = std::min(n - 1, start + RunLength);
        keep[size_t(start)] = keep[size_t(end)] = 1;
        pending.assign(1, {start, end});
        while (!pending.empty()) {
            const auto [a, b] = pending.back();
            pending.pop_back();
            double farthest = -1;
            int at = -1;
            for (int i = a + 1; i < b; ++i) {
                const double d = squaredDistanceToSegment(polygon[i], polygon[a], polygon[b]);
                if (d > farthest) {
                    farthest = d;
                    at = i;
                }
            }
            if (at >= 0 && farthest > limit) {
                keep[size_t(at)] = 1;
                pending.push_back({a, at});
                pending.push_back({at, b});
            }
        }
    }
    QPolygonF kept;
    for (int i = 0; i < n; ++i) {
        if (keep[size_t(i)])
            kept.append(polygon[i]);
    }
    return kept;
}

FindingOutline::FindingOutline(const QPainterPath &path) : m_path(path)
{
    if (m_path.isEmpty())
        return;
    m_bounds = m_path.boundingRect();
    const QPolygonF flat = m_path.toFillPolygon();
    m_area = enclosedArea(flat);
    double tolerance = Tolerance;
    m_simplified = simplifyPolygon(flat, tolerance);
    while (m_simplified.size() > VertexBudget) {
        tolerance *= 2;
        m_simplified = simplifyPolygon(m_simplified, tolerance);
    }
    m_drawSimplified = m_path.elementCount() > LargePathElements;
    if (m_drawSimplified) {
        m_simplifiedPath.addPolygon(m_simplified);
        m_simplifiedPath.setFillRule(m_path.fillRule());
    }
}

bool FindingOutline::contains(const QPointF &point) const
{
    return m_bounds.contains(point) && m_simplified.containsPoint(point, m_path.fillRule());
}

void FindingOutline::stroke(QPainter &painter, const QColor &color, qreal width) const
{
    if (!m_drawSimplified) {
        painter.strokePath(m_path, QPen(color, width));
        return;
    }
    // Runs that share their first and last segment, with flat ends: every join lies inside a
    // run, so together they cover what one polyline would.
    painter.save();
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF *points = m_simplified.constData();
    const int n = m_simplified.size();
    for (int start = 0; start < n - 1; start += StrokeRun)
        painter.drawPolyline(points + start, std::min(StrokeRun + 2, n - start));
    if (n > 2 && m_simplified.first() == m_simplified.last()) {
        const QPointF corner[] = {m_simplified[n - 2], m_simplified[0], m_simplified[1]};
        painter.drawPolyline(corner, 3);
    }
    painter.restore();
}

void FindingOutline::fill(QPainter &painter, const QColor &color) const
{
    painter.fillPath(m_drawSimplified ? m_simplifiedPath : m_path, color);
}

QList<FindingOutline> findingOutlines(const QList<QPainterPath> &paths)
{
    QList<FindingOutline> outlines;
    outlines.reserve(paths.size());
    for (const QPainterPath &path : paths)
        outlines.append(FindingOutline(path));
    return outlines;
}
