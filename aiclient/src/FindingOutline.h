#pragma once
// A finding's outline with what hover, click and drawing need of it, worked out once: its
// bounds, its enclosed area, a polygon for hit tests and its stroke and fill as coverage masks at
// the film's resolution. The outline is simplified to the pixel grid before anything is drawn,
// and the masks come from a rasteriser whose work grows with the outline's length and the pixels
// it covers, never with its complexity: building one outline costs a bounded time (the analysis
// does it off the GUI thread), and drawing it is a blend of its masks whatever its size.
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QPolygonF>
#include <QRectF>
#include <memory>
#include <vector>

class QColor;

class FindingOutline
{
public:
    // Curves are flattened within this distance (film pixels)...
    static constexpr double FlattenTolerance = 0.25;
    // ...as long as the flattened outline of the reply's points keeps within this many points;
    // past it the tolerance grows until it does.
    static constexpr qint64 FlattenedPoints = 4LL * 1024 * 1024;
    // ...and the flattened outline simplified to the film's pixel grid: every point of it within
    // half a pixel of what is drawn and hit.
    static constexpr double GridTolerance = 0.5;
    // The hit-test polygon keeps no more vertices than this: its tolerance doubles until it does
    // not.
    static constexpr int VertexBudget = 16384;
    // Width of the pen the outline is drawn with (film pixels).
    static constexpr double PenWidth = 4;
    // The most pixels of one mask, and the most work (pixels visited) of drawing one outline;
    // an outline past either is drawn at a lower resolution, as few real ones are.
    static constexpr qint64 MaskPixels = 16LL * 1024 * 1024;
    static constexpr qint64 DrawingWork = 256LL * 1024 * 1024;
    // The most mask pixels one analysis keeps; outlines past it are drawn from their polygon
    // whenever the findings are drawn anew.
    static constexpr qint64 AnalysisMaskPixels = 64LL * 1024 * 1024;
    // The most work of drawing all findings of one analysis once (drawingWork); findings past it
    // are left out, and said.
    static constexpr double AnalysisDrawingWork = 256.0 * 1024 * 1024;

    // One polyline of the outline's drawing (film pixels); a closed one joins its last point to
    // its first.
    struct Polyline {
        QPolygonF points;
        bool closed = true;
    };

    FindingOutline() = default;
    // keepMasks false: the masks are drawn afresh whenever the outline is drawn.
    FindingOutline(const QPainterPath &path, bool keepMasks = true);  // implicit: a path is an outline
    // The outline through the reply's points (outlineFromPoints), built from the points alone.
    static FindingOutline fromPoints(const QList<QPoint> &points, bool keepMasks = true);
    // A finding whose outline the reply gave but that cannot be shown: empty, and told.
    static FindingOutline leftOut();

    bool isEmpty() const { return !d || d->empty; }
    bool isLeftOut() const { return d && d->leftOut; }
    QRectF bounds() const { return d ? d->bounds : QRectF(); }
    // Area enclosed by the outline (film pixels²).
    double area() const { return d ? d->area : 0; }
    const QPolygonF &simplified() const;
    // Vertices the outline is drawn with (0 once its masks are kept).
    int drawingVertices() const;
    bool hasMasks() const { return d && !d->strokeMask.isNull(); }
    // Pixels of the two masks kept (0 without), and of those it would keep.
    qint64 maskPixels() const { return hasMasks() ? drawingPixels() : 0; }
    qint64 drawingPixels() const { return d && !d->empty ? 2 * qint64(d->maskSize.width()) * d->maskSize.height() : 0; }
    // Work (pixels visited) of drawing the outline once, stroke and fill: its masks laid over the
    // film, and their drawing when it keeps none.
    double drawingWork() const { return isEmpty() ? 0 : d->blendPixels + (hasMasks() ? 0 : d->maskWork); }
    // The outline with its masks drawn and kept (itself when it has them or is empty).
    FindingOutline withMasks() const;
    // Film pixels per mask pixel's side (1 at the film's resolution).
    double maskScale() const { return d ? 1 / d->scale : 1; }
    // What tells two outlines apart: equal for copies of one outline.
    const void *identity() const { return d.get(); }

    // Hit test against the simplified polygon (even-odd).
    bool contains(const QPointF &point) const;
    // The outline drawn onto a premultiplied ARGB picture of the film, whose pixel (0, 0) is
    // film pixel (0, 0): with a pen of the colour PenWidth wide, and filled (even-odd).
    void stroke(QImage &film, const QColor &color) const;
    void fill(QImage &film, const QColor &color) const;

private:
    struct Data {
        bool empty = true;
        bool leftOut = false;
        QRectF bounds;
        double area = 0;
        QPolygonF hit;
        std::vector<Polyline> lines;
        // The masks' film area: film pixel (x, y) is mask pixel ((x - origin) * scale).
        QPoint origin;
        QSize maskSize;
        double scale = 1;
        double blendPixels = 0;
        double maskWork = 0;
        QImage strokeMask;
        QImage fillMask;
    };
    static FindingOutline build(Data &data, const QPolygonF &fillPolygon, bool keepMasks);
    static void drawMasks(Data &data);
    void draw(QImage &film, const QColor &color, bool stroked) const;

    std::shared_ptr<const Data> d;
};

// The polygon with every vertex dropped that lies within tolerance of the kept line through it
// (Douglas-Peucker, in runs of SimplifyRunLength vertices whose ends are kept, so that no polygon
// takes quadratic time).
constexpr int SimplifyRunLength = 256;
QPolygonF simplifyPolygon(const QPolygonF &polygon, double tolerance);

// Coverage masks of polylines (0..255, Format_Alpha8), mask pixel (0, 0) at film point origin,
// scale mask pixels per film pixel: the pen halfWidth film pixels to either side of every line
// (antialiased by distance, joins round), and the area inside them (even-odd, 16 samples a pixel).
void strokeMask(QImage &mask, const std::vector<FindingOutline::Polyline> &lines, const QPointF &origin, double scale,
                double halfWidth);
void fillMask(QImage &mask, const std::vector<FindingOutline::Polyline> &lines, const QPointF &origin, double scale);
