#pragma once
// A finding's outline with what hover, click and drawing need of it, worked out once: its
// bounds, its enclosed area, a simplified polygon for hit tests and, for a large outline, its
// stroke and fill rendered as coverage masks. Building one costs time in proportion to the
// outline's size (the analysis does it off the GUI thread); every use afterwards is cheap: a
// large outline is drawn as its masks in the pen's or brush's colour, whatever its size.
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

class QColor;
class QPainter;

class FindingOutline
{
public:
    // Paths of more elements are large: drawn from masks.
    static constexpr int LargePathElements = 3000;
    // The polygons keep every point of the outline within this distance (film pixels)...
    static constexpr double Tolerance = 0.25;
    // ...but the hit-test polygon keeps no more vertices than this: its tolerance doubles until it
    // does not.
    static constexpr int VertexBudget = 16384;
    // The most pixels of one mask; a larger outline's masks are rendered at a lower resolution.
    static constexpr qint64 MaskPixels = 4LL * 1024 * 1024;
    // The most mask pixels of all outlines of one analysis; large outlines past it get none.
    static constexpr qint64 AnalysisMaskPixels = 64LL * 1024 * 1024;
    // Width of the pen the masks are rendered with (film pixels).
    static constexpr qreal PenWidth = 4;

    FindingOutline() = default;
    // masks false: a large outline is drawn from its hit-test polygon instead.
    FindingOutline(const QPainterPath &path, bool masks = true);  // implicit: a path is an outline

    const QPainterPath &path() const { return m_path; }
    bool isEmpty() const { return m_path.isEmpty(); }
    QRectF bounds() const { return m_bounds; }
    // Area enclosed by the outline's fill polygon (film pixels²).
    double area() const { return m_area; }
    const QPolygonF &simplified() const { return m_simplified; }
    bool isLarge() const { return m_large; }
    // Pixels of the two masks of a large outline (0 for others).
    qint64 maskPixels() const { return 2 * qint64(m_strokeMask.width()) * m_strokeMask.height(); }

    // Hit test against the simplified polygon, with the path's fill rule.
    bool contains(const QPointF &point) const;
    // The outline with a pen of the colour, PenWidth wide.
    void stroke(QPainter &painter, const QColor &color) const;
    void fill(QPainter &painter, const QColor &color) const;

private:
    // The mask drawn in the colour over the film area it covers; coloured is the last colouring.
    void drawMask(QPainter &painter, const QImage &mask, const QColor &color, QImage &coloured, QRgb &colouredAs) const;

    QPainterPath m_path;
    QPolygonF m_simplified;
    QRectF m_bounds;
    double m_area = 0;
    bool m_large = false;
    // A large outline: the film area of its masks and the masks (alpha coverage), or, without
    // masks, the hit-test polygon as a path.
    QRectF m_maskArea;
    QImage m_strokeMask;
    QImage m_fillMask;
    QPainterPath m_simplifiedPath;
    mutable QImage m_strokeColoured, m_fillColoured;
    mutable QRgb m_strokeColouredAs = 0, m_fillColouredAs = 0;
};

// The polygon with every vertex dropped that lies within tolerance of the kept line through it
// (Douglas-Peucker, in runs of SimplifyRunLength vertices whose ends are kept, so that no polygon
// takes quadratic time).
constexpr int SimplifyRunLength = 256;
QPolygonF simplifyPolygon(const QPolygonF &polygon, double tolerance);
