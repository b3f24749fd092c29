#include "FindingOutline.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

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

// Smallest and largest coordinates seen (a QRectF drops points as null rectangles).
struct Extent {
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    void add(const QPointF &p)
    {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    QRectF rect() const { return left <= right ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF(); }
};

Extent extentOf(const std::vector<FindingOutline::Polyline> &lines)
{
    Extent extent;
    for (const FindingOutline::Polyline &line : lines) {
        for (const QPointF &p : line.points)
            extent.add(p);
    }
    return extent;
}

// A coordinate held to a range before it becomes a whole number.
int held(double value, int low, int high) { return int(std::clamp(value, double(low), double(high))); }

// The smallest whole number not below value, for values well inside the range of int (std::ceil
// is a library call on the baseline instruction set).
inline int ceiling(double value)
{
    const int whole = int(value);
    return whole + (value > whole);
}

// The segments of the lines, a closed line's closing one included.
template <typename Visit>
void forEachSegment(const std::vector<FindingOutline::Polyline> &lines, Visit visit)
{
    for (const FindingOutline::Polyline &line : lines) {
        const QPolygonF &p = line.points;
        if (p.size() == 1)
            visit(p[0], p[0]);
        for (int i = 0; i + 1 < p.size(); ++i)
            visit(p[i], p[i + 1]);
        if (line.closed && p.size() > 2 && p.first() != p.last())
            visit(p.last(), p.first());
    }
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

void strokeMask(QImage &mask, const std::vector<FindingOutline::Polyline> &lines, const QPointF &origin, double scale,
                double halfWidth)
{
    const int w = mask.width(), h = mask.height();
    // Pixels whose centre lies within reach get some coverage; those within reach - 1 are covered.
    const double reach = halfWidth * scale + 0.5, outer2 = reach * reach;
    uchar *bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
    forEachSegment(lines, [&](const QPointF &from, const QPointF &to) {
        const double ax = (from.x() - origin.x()) * scale, ay = (from.y() - origin.y()) * scale;
        const double bx = (to.x() - origin.x()) * scale, by = (to.y() - origin.y()) * scale;
        const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
        const double inverse = length2 > 0 ? 1 / length2 : 0;
        const int top = held(std::floor(std::min(ay, by) - reach), 0, h);
        const int bottom = held(std::ceil(std::max(ay, by) + reach), -1, h - 1);
        const double inverseRise = dy != 0 ? 1 / dy : 0;
        for (int row = top; row <= bottom; ++row) {
            const double yc = row + 0.5;
            // A stretch of the row that holds the capsule round the segment: the part of the
            // segment within reach of the row, widened by reach.
            double lo, hi;
            if (dy != 0) {
                const double t0 = std::clamp((yc - reach - ay) * inverseRise, 0.0, 1.0);
                const double t1 = std::clamp((yc + reach - ay) * inverseRise, 0.0, 1.0);
                lo = ax + std::min(t0, t1) * dx;
                hi = ax + std::max(t0, t1) * dx;
                if (lo > hi)
                    std::swap(lo, hi);
            } else {
                lo = std::min(ax, bx);
                hi = std::max(ax, bx);
            }
            lo -= reach;
            hi += reach;
            if (lo > hi)
                continue;
            // Pixels whose centres lie in [lo, hi].
            const int first = lo - 0.5 <= 0 ? 0 : lo - 0.5 >= w ? w : ceiling(lo - 0.5);
            const int last = hi + 0.5 >= w ? w - 1 : hi + 0.5 <= 0 ? -1 : ceiling(hi + 0.5) - 1;
            uchar *line = bits + size_t(row) * size_t(stride);
            const double py = yc - ay;
            // A ragged outline's segments cross one another again and again: most of what one
            // covers is covered already.
            int from = first;
            while (from <= last && line[from] == 255)
                ++from;
            int to = last;
            while (to >= from && line[to] == 255)
                --to;
            for (int x = from; x <= to; ++x) {
                const double px = x + 0.5 - ax;
                const double t = std::min(1.0, std::max(0.0, (px * dx + py * dy) * inverse));
                const double ex = px - t * dx, ey = py - t * dy;
                const double distance2 = ex * ex + ey * ey;
                if (distance2 >= outer2)
                    continue;
                const double coverage = std::min(1.0, reach - std::sqrt(distance2));
                line[x] = uchar(std::max<int>(line[x], int(coverage * 255 + 0.5)));
            }
        }
    });
}

void fillMask(QImage &mask, const std::vector<FindingOutline::Polyline> &lines, const QPointF &origin, double scale)
{
    // Scanline edge flags: 16 samples a pixel, one on each of 16 sub-scanlines at its own
    // horizontal place (no two in one column); every edge flips the samples to the right of where
    // it crosses their sub-scanline, and a run along the row counts the samples flipped an odd
    // number of times.
    constexpr int Samples = 16;
    static const double offset[Samples] = {1.5 / 16, 8.5 / 16,  4.5 / 16,  15.5 / 16, 11.5 / 16, 2.5 / 16,
                                           6.5 / 16, 14.5 / 16, 10.5 / 16, 3.5 / 16,  7.5 / 16,  12.5 / 16,
                                           0.5 / 16, 9.5 / 16,  5.5 / 16,  13.5 / 16};
    const int w = mask.width(), h = mask.height();
    if (w <= 0 || h <= 0)
        return;
    std::vector<quint16> flags(size_t(w) * size_t(h), 0);
    const auto edge = [&](QPointF a, QPointF b) {
        a = (a - origin) * scale;
        b = (b - origin) * scale;
        if (a.y() == b.y())
            return;
        if (a.y() > b.y())
            std::swap(a, b);
        // Sub-scanline k lies at y = (k + 0.5) / 16; the edge takes those in [a.y, b.y).
        const double rows = double(h) * Samples;
        const qint64 first = qint64(std::clamp(std::ceil(a.y() * Samples - 0.5), 0.0, rows));
        const qint64 end = qint64(std::clamp(std::ceil(b.y() * Samples - 0.5), 0.0, rows));
        if (first >= end)
            return;
        const double slope = (b.x() - a.x()) / (b.y() - a.y());
        double x = a.x() + ((first + 0.5) / Samples - a.y()) * slope;
        const double step = slope / Samples;
        // The samples of one row that an edge flips mostly fall in one column: they are gathered
        // before the row's flags are touched.
        size_t at = 0;
        unsigned gathered = 0;
        for (quint64 k = quint64(first); k < quint64(end); ++k, x += step) {
            const unsigned sample = unsigned(k % Samples);
            const double column = x - offset[sample];
            if (column >= w)
                continue;
            const size_t index = size_t(k / Samples) * size_t(w) + size_t(column <= 0 ? 0 : ceiling(column));
            if (index != at) {
                flags[at] ^= quint16(gathered);
                at = index;
                gathered = 0;
            }
            gathered ^= 1u << sample;
        }
        flags[at] ^= quint16(gathered);
    };
    for (const FindingOutline::Polyline &line : lines) {
        const QPolygonF &p = line.points;
        for (int i = 0; i + 1 < p.size(); ++i)
            edge(p[i], p[i + 1]);
        if (p.size() > 2)
            edge(p.last(), p.first());
    }
    // Samples inside, of the eight of a byte of flags.
    static const auto counts = [] {
        std::array<uchar, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = uchar((i & 1) + table[size_t(i >> 1)]);
        return table;
    }();
    for (int row = 0; row < h; ++row) {
        const quint16 *flag = flags.data() + size_t(row) * size_t(w);
        uchar *out = mask.scanLine(row);
        unsigned inside = 0;
        for (int x = 0; x < w; ++x) {
            inside ^= flag[x];
            if (inside) {
                const int n = counts[inside & 0xff] + counts[inside >> 8];
                out[x] = uchar(std::max<int>(out[x], (n * 255 + Samples / 2) / Samples));
            }
        }
    }
}

namespace {

// Qt's byte multiplication of the four channels of x by a / 255.
inline uint byteMul(uint x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// The colour (premultiplied) laid over the picture where the mask covers it, source over.
void blendMask(QImage &film, const QImage &mask, const QPoint &origin, QRgb colour)
{
    const QRect target = QRect(origin, mask.size()) & film.rect();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        uint *out = reinterpret_cast<uint *>(film.scanLine(y));
        const uchar *coverage = mask.constScanLine(y - origin.y()) - origin.x();
        for (int x = target.left(); x <= target.right(); ++x) {
            const uint c = coverage[x];
            if (c == 0)
                continue;
            const uint source = c == 255 ? colour : byteMul(colour, c);
            const uint alpha = qAlpha(source);
            out[x] = alpha == 255 ? source : source + byteMul(out[x], 255 - alpha);
        }
    }
}

// One quadratic curve from s with control c to e, flattened into line (s already in it; the points
// are copies, as line moves when it grows), its end and extremes added to bounds.
// Straight pieces that flatten a curve of the deviation within the tolerance.
int flatPieces(double deviation, double tolerance)
{
    return std::clamp(int(std::ceil(std::sqrt(deviation / tolerance))), 1, 256);
}

// How far the curve from s with control c to e bends away from its chord, at most.
double curveDeviation(const QPointF &s, const QPointF &c, const QPointF &e)
{
    const QPointF bend = s - 2 * c + e;
    return std::hypot(bend.x(), bend.y()) / 4;
}

void flattenQuad(QPolygonF &line, Extent &bounds, QPointF s, QPointF c, QPointF e, double tolerance)
{
    const QPointF bend = s - 2 * c + e;
    const int pieces = flatPieces(curveDeviation(s, c, e), tolerance);
    // In this form a coordinate that the three points share comes out exactly.
    const QPointF pull = 2 * (c - s);
    for (int i = 1; i < pieces; ++i) {
        const double t = double(i) / pieces;
        line.append(s + t * pull + t * t * bend);
    }
    line.append(e);
    const auto extreme = [&](double a, double b, double z) {
        const double denominator = a - 2 * b + z;
        return denominator != 0 ? (a - b) / denominator : -1.0;
    };
    bounds.add(e);
    for (double t : {extreme(s.x(), c.x(), e.x()), extreme(s.y(), c.y(), e.y())}) {
        if (t > 0 && t < 1)
            bounds.add(s + t * pull + t * t * bend);
    }
}

int midpoint(int a, int b) { return int(std::floor((double(a) + double(b)) / 2.0 + 0.5)); }

// Work (pixels visited) of drawing the lines at a scale, and the masks' pixels.
struct DrawingCost {
    double length = 0;     // of all segments
    double rise = 0;       // vertical extent of all segments
    double segments = 0;
    QRectF area;

    double work(double scale) const
    {
        const double across = 2 * (FindingOutline::PenWidth / 2 * scale + 0.5) + 1;
        return (length * scale + segments * across) * across + 16 * rise * scale + 2 * pixels(scale);
    }
    double pixels(double scale) const { return std::ceil(area.width() * scale) * std::ceil(area.height() * scale); }
};

}  // namespace

FindingOutline FindingOutline::build(Data &data, const QPolygonF &fillPolygon, bool keepMasks)
{
    data.empty = false;
    data.area = enclosedArea(fillPolygon);
    double tolerance = GridTolerance;
    data.hit = data.lines.size() == 1 && data.lines.front().closed ? data.lines.front().points
                                                                   : simplifyPolygon(fillPolygon, tolerance);
    while (data.hit.size() > VertexBudget) {
        tolerance *= 2;
        data.hit = simplifyPolygon(data.hit, tolerance);
    }

    // Room for half the pen and the antialiased rim on every side.
    DrawingCost cost;
    const double margin = PenWidth / 2 + 1;
    const Extent drawn = extentOf(data.lines);
    cost.area = QRectF(QPointF(std::floor(drawn.left - margin), std::floor(drawn.top - margin)),
                       QPointF(std::ceil(drawn.right + margin), std::ceil(drawn.bottom + margin)));
    forEachSegment(data.lines, [&cost](const QPointF &a, const QPointF &b) {
        cost.length += std::hypot(b.x() - a.x(), b.y() - a.y());
        cost.rise += std::abs(b.y() - a.y());
        cost.segments += 1;
    });
    double scale = 1;
    while (scale > 1e-3 && (cost.pixels(scale) > double(MaskPixels) || cost.work(scale) > double(DrawingWork)))
        scale *= 0.75;
    data.scale = scale;
    data.maskWork = cost.work(scale);
    data.blendPixels = 2 * cost.area.width() * cost.area.height();
    data.origin = cost.area.topLeft().toPoint();
    data.maskSize = QSize(std::max(1, int(std::ceil(cost.area.width() * scale))), std::max(1, int(std::ceil(cost.area.height() * scale))));
    if (keepMasks)
        drawMasks(data);
    FindingOutline outline;
    outline.d = std::make_shared<const Data>(std::move(data));
    return outline;
}

void FindingOutline::drawMasks(Data &data)
{
    data.strokeMask = QImage(data.maskSize, QImage::Format_Alpha8);
    data.strokeMask.fill(0);
    strokeMask(data.strokeMask, data.lines, data.origin, data.scale, PenWidth / 2);
    data.fillMask = QImage(data.maskSize, QImage::Format_Alpha8);
    data.fillMask.fill(0);
    fillMask(data.fillMask, data.lines, data.origin, data.scale);
    // The masks are all that drawing needs; the hit polygon stays.
    data.lines.clear();
}

FindingOutline FindingOutline::withMasks() const
{
    if (isEmpty() || hasMasks())
        return *this;
    Data data = *d;
    drawMasks(data);
    FindingOutline outline;
    outline.d = std::make_shared<const Data>(std::move(data));
    return outline;
}

FindingOutline::FindingOutline(const QPainterPath &path, bool keepMasks)
{
    if (path.isEmpty())
        return;
    Data data;
    data.bounds = path.boundingRect();
    for (const QPolygonF &subpath : path.toSubpathPolygons()) {
        const bool closed = subpath.size() > 2 && subpath.first() == subpath.last();
        data.lines.push_back({simplifyPolygon(subpath, GridTolerance), closed});
    }
    *this = build(data, path.toFillPolygon(), keepMasks);
}

FindingOutline FindingOutline::fromPoints(const QList<QPoint> &points, bool keepMasks)
{
    if (points.size() < 2)
        return FindingOutline();
    Data data;
    QPolygonF curve;
    const QPointF first = points.first();
    curve.append(first);
    if (points.size() == 2) {
        curve.append(QPointF(points[1]));
        data.bounds = curve.boundingRect();
        data.lines.push_back({curve, false});
        return build(data, curve, keepMasks);
    }
    // Straight from the first point to the first midpoint, then through every midpoint with the
    // points between as controls, and back to the first point.
    const int n = points.size();
    std::vector<QPointF> ends(static_cast<size_t>(n) + 1);
    ends[0] = first;
    for (int j = 1; j < n; ++j) {
        const QPoint &a = points[j - 1], &b = points[j];
        ends[size_t(j)] = QPointF(midpoint(a.x(), b.x()), midpoint(a.y(), b.y()));
    }
    ends[size_t(n)] = first;
    const auto control = [&points](int j) { return QPointF(points[j - 1]); };
    // Curves that sweep the film to and fro take more pieces than any outline: the tolerance grows
    // until the flattened outline keeps within its budget.
    std::vector<double> deviations(static_cast<size_t>(n));
    for (int j = 1; j <= n; ++j)
        deviations[size_t(j - 1)] = curveDeviation(ends[size_t(j - 1)], control(j), ends[size_t(j)]);
    double tolerance = FlattenTolerance;
    for (;;) {
        qint64 pieces = 0;
        for (double deviation : deviations)
            pieces += flatPieces(deviation, tolerance);
        if (pieces <= FlattenedPoints || pieces == n)
            break;
        tolerance *= 4;
    }
    Extent bounds;
    bounds.add(first);
    curve.reserve(n * 4);
    for (int j = 1; j <= n; ++j)
        flattenQuad(curve, bounds, curve.last(), control(j), ends[size_t(j)], tolerance);
    data.bounds = bounds.rect();
    const QPolygonF simplified = simplifyPolygon(curve, GridTolerance);
    data.lines.push_back({simplified, true});
    return build(data, curve, keepMasks);
}

FindingOutline FindingOutline::leftOut()
{
    Data data;
    data.leftOut = true;
    FindingOutline outline;
    outline.d = std::make_shared<const Data>(std::move(data));
    return outline;
}

const QPolygonF &FindingOutline::simplified() const
{
    static const QPolygonF none;
    return d ? d->hit : none;
}

int FindingOutline::drawingVertices() const
{
    int n = 0;
    if (d) {
        for (const Polyline &line : d->lines)
            n += line.points.size();
    }
    return n;
}

bool FindingOutline::contains(const QPointF &point) const
{
    return d && d->bounds.contains(point) && d->hit.containsPoint(point, Qt::OddEvenFill);
}

void FindingOutline::draw(QImage &film, const QColor &color, bool stroked) const
{
    if (isEmpty() || color.alpha() == 0)
        return;
    if (film.format() != QImage::Format_ARGB32_Premultiplied && film.format() != QImage::Format_RGB32)
        film = film.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage drawn;
    if (!d->strokeMask.isNull()) {
        drawn = stroked ? d->strokeMask : d->fillMask;
    } else {
        // Outside the analysis' mask budget: drawn afresh, only where the film shows it.
        drawn = QImage(d->maskSize, QImage::Format_Alpha8);
        drawn.fill(0);
        if (stroked)
            strokeMask(drawn, d->lines, d->origin, d->scale, PenWidth / 2);
        else
            fillMask(drawn, d->lines, d->origin, d->scale);
    }
    const QRgb colour = qPremultiply(color.rgba());
    if (d->scale == 1) {
        blendMask(film, drawn, d->origin, colour);
        return;
    }
    QImage tinted(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    blendMask(tinted, drawn, QPoint(), colour);
    QPainter painter(&film);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(d->origin, QSizeF(drawn.width() / d->scale, drawn.height() / d->scale)), tinted);
}

void FindingOutline::stroke(QImage &film, const QColor &color) const { draw(film, color, true); }

void FindingOutline::fill(QImage &film, const QColor &color) const { draw(film, color, false); }
