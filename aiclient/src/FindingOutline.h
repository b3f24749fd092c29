#pragma once
// A finding's outline with what hover, click and drawing need of it, worked out once: its
// bounds, its enclosed area and a simplified polygon. Building one costs time in proportion to
// the outline's size (the analysis does it off the GUI thread); every use afterwards is cheap.
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

class QColor;
class QPainter;

class FindingOutline
{
public:
    // Paths of more elements are drawn from the simplified polygon.
    static constexpr int LargePathElements = 3000;
    // The simplified polygon keeps every point of the outline within this distance (film pixels)...
    static constexpr double Tolerance = 0.25;
    // ...unless it would keep more vertices than this: the tolerance then doubles until it does not.
    static constexpr int VertexBudget = 4096;

    FindingOutline() = default;
    FindingOutline(const QPainterPath &path);  // implicit: a path is an outline

    const QPainterPath &path() const { return m_path; }
    bool isEmpty() const { return m_path.isEmpty(); }
    QRectF bounds() const { return m_bounds; }
    // Area enclosed by the outline's fill polygon (film pixels²).
    double area() const { return m_area; }
    const QPolygonF &simplified() const { return m_simplified; }
    // Whether the drawing takes the simplified polygon instead of the path.
    bool drawnSimplified() const { return m_drawSimplified; }

    // Hit test against the simplified polygon, with the path's fill rule.
    bool contains(const QPointF &point) const;
    void stroke(QPainter &painter, const QColor &color, qreal width) const;
    void fill(QPainter &painter, const QColor &color) const;

private:
    QPainterPath m_path;
    QPolygonF m_simplified;
    QPainterPath m_simplifiedPath;
    QRectF m_bounds;
    double m_area = 0;
    bool m_drawSimplified = false;
};

QList<FindingOutline> findingOutlines(const QList<QPainterPath> &paths);

// The polygon with every vertex dropped that lies within tolerance of the kept line through it
// (Douglas-Peucker, in runs of a bounded length so that no polygon takes quadratic time).
QPolygonF simplifyPolygon(const QPolygonF &polygon, double tolerance);
