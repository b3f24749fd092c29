#include "FindingOutline.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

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
    for (int start = 0; start < n - 1; start += SimplifyRunLength) {
        const int end = std::min(n - 1, start + SimplifyRunLength);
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

namespace {

// Stroke runs that share their first and last segment, with flat ends: every join lies inside a
// run, so together they cover what one polyline would.
void strokeInRuns(QPainter &painter, const QPolygonF &polygon, const QPen &pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF *points = polygon.constData();
    const int n = polygon.size();
    for (int start = 0; start < n - 1; start += StrokeRun)
        painter.drawPolyline(points + start, std::min(StrokeRun + 2, n - start));
    if (n > 2 && polygon.first() == polygon.last()) {
        const QPointF corner[] = {polygon[n - 2], polygon[0], polygon[1]};
        painter.drawPolyline(corner, 3);
    }
}

}  // namespace

FindingOutline::FindingOutline(const QPainterPath &path, bool masks) : m_path(path)
{
    if (m_path.isEmpty())
        return;
    m_bounds = m_path.boundingRect();
    const QPolygonF flat = m_path.toFillPolygon();
    m_area = enclosedArea(flat);
    double tolerance = Tolerance;
    const QPolygonF fine = simplifyPolygon(flat, tolerance);
    m_simplified = fine;
    while (m_simplified.size() > VertexBudget) {
        tolerance *= 2;
        m_simplified = simplifyPolygon(m_simplified, tolerance);
    }
    m_large = m_path.elementCount() > LargePathElements;
    if (!m_large)
        return;
    if (!masks) {
        m_simplifiedPath.addPolygon(m_simplified);
        m_simplifiedPath.setFillRule(m_path.fillRule());
        return;
    }
    // Room for half the pen and the antialiased rim on every side.
    const qreal margin = PenWidth / 2 + 2;
    const QRect area = m_bounds.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    const double scale = std::min(1.0, std::sqrt(double(MaskPixels) / (double(area.width()) * area.height())));
    const QSize size(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));
    m_maskArea = QRectF(area.topLeft(), QSizeF(size.width() / scale, size.height() / scale));
    const auto render = [&](const auto &draw) {
        QImage mask(size, QImage::Format_Alpha8);
        mask.fill(0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(-area.topLeft());
        draw(painter);
        return mask;
    };
    m_strokeMask = render([&](QPainter &painter) {
        strokeInRuns(painter, fine, QPen(Qt::black, PenWidth, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    });
    m_fillMask = render([&](QPainter &painter) {
        QPainterPath polygon;
        polygon.addPolygon(fine);
        polygon.setFillRule(m_path.fillRule());
        painter.fillPath(polygon, Qt::black);
    });
}

bool FindingOutline::contains(const QPointF &point) const
{
    return m_bounds.contains(point) && m_simplified.containsPoint(point, m_path.fillRule());
}

void FindingOutline::drawMask(QPainter &painter, const QImage &mask, const QColor &color, QImage &coloured,
                              QRgb &colouredAs) const
{
    if (coloured.isNull() || colouredAs != color.rgba()) {
        coloured = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        coloured.fill(color);
        QPainter tint(&coloured);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, mask);
        colouredAs = color.rgba();
    }
    painter.drawImage(m_maskArea, coloured);
}

void FindingOutline::stroke(QPainter &painter, const QColor &color) const
{
    if (!m_large) {
        painter.strokePath(m_path, QPen(color, PenWidth));
    } else if (!m_strokeMask.isNull()) {
        drawMask(painter, m_strokeMask, color, m_strokeColoured, m_strokeColouredAs);
    } else {
        painter.save();
        strokeInRuns(painter, m_simplified, QPen(color, PenWidth, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.restore();
    }
}

void FindingOutline::fill(QPainter &painter, const QColor &color) const
{
    if (!m_large)
        painter.fillPath(m_path, color);
    else if (!m_fillMask.isNull())
        drawMask(painter, m_fillMask, color, m_fillColoured, m_fillColouredAs);
    else
        painter.fillPath(m_simplifiedPath, color);
}
