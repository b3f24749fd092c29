/*
 * Converts points between view, displayed picture and stored picture, and computes lengths,
 * angles, calibration factors and ruler ticks from them. A pixel is moved to its centre, carried
 * through the steps as a continuous Spot and floored at the end, so a chain such as widgetToStored
 * rounds once. Placement feeds the zoom and pan step, Orientation the resize, turn and flip step;
 * each step has an inverse that must change along with it. The functions share no state.
 */
#include "HVKWidget/DiagnoseViewMath.h"

#include "Tools/MyLogger.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace DiagnoseViewMath {

namespace {
const char *const kTag = "DiagnoseView";
constexpr double kPi = 3.14159265358979323846;
// Relative rounding of a float factor and of its text on the server, far below a tenth of a length.
constexpr double kReadTolerance = 1e-6;
}  // namespace

Placement placementOf(const ZoomPanCrop &z, const ZoomPanCrop::Frame &f)
{
    Placement p;
    p.drawX = f.target.x() - z.area().x();
    p.drawY = f.target.y() - z.area().y();
    p.sourceX = f.source.x();
    p.sourceY = f.source.y();
    p.zoom = z.scale();
    return p;
}

// A step is a tenth of the current zoom, so out and in do not cancel: 1.0 goes out to 0.9 and back
// in to 0.99.
float zoomStep(float zoom, int action)
{
    double z = zoom;
    if (action == 1)
        z = z - z * 0.1;
    else if (action == 2)
        z = z * 0.1 + z;
    return std::clamp(float(z), kMinZoom, kMaxZoom);
}

namespace {

struct Spot {
    double x, y;
};

Spot centreOf(const QPoint &pixel) { return {pixel.x() + 0.5, pixel.y() + 0.5}; }

// Floor rather than a bare cast, which would round towards zero: -0.5 has to land in pixel -1, not
// in pixel 0.
QPoint pixelAt(const Spot &s) { return QPoint(int(std::floor(s.x)), int(std::floor(s.y))); }

// Widget and displayed-picture positions (continuous: pixel i spans i to i + 1).
Spot widgetToDisplayed(const Spot &w, const Placement &p)
{
    // A zoom of zero or less counts as 1 to keep the division defined. With drawX 10, sourceX 30
    // and zoom 2, widget pixel 20 gives (20.5 + 30 - 10) / 2 = 20.25, displayed pixel 20.
    const double z = p.zoom > 0.0f ? double(p.zoom) : 1.0;
    return {(w.x + p.sourceX - p.drawX) / z, (w.y + p.sourceY - p.drawY) / z};
}

// Inverse of widgetToDisplayed for a positive zoom. With the same numbers displayed pixel 20 gives
// 20.5 * 2 + 10 - 30 = 21: it covers widget pixels 20 and 21, so a round trip may end on a
// neighbour.
Spot displayedToWidget(const Spot &d, const Placement &p)
{
    return {d.x * double(p.zoom) + p.drawX - p.sourceX, d.y * double(p.zoom) + p.drawY - p.sourceY};
}

bool turned(const Orientation &o) { return o.rotate == 90 || o.rotate == 270; }

// The raw picture resized for display, before it is turned: its size and its scale on each axis.
QSize resizedSize(const Orientation &o)
{
    if (!o.displayed.isEmpty())
        return turned(o) ? o.displayed.transposed() : o.displayed;
    return QSize(int(float(o.raw.width()) * o.scale), int(float(o.raw.height()) * o.scale));
}

// Resizes, turns, then flips; displayedToStored must undo these in the opposite order. For a 100 x
// 50 picture at scale 1 with rotate 90, the centre of stored pixel (0, 0) is (0.5, 0.5), which
// becomes (0.5, 99.5), displayed pixel (0, 99).
Spot storedToDisplayed(const Spot &r, const Orientation &o)
{
    const QSize resized = resizedSize(o);
    const double sx = o.raw.width() > 0 ? double(resized.width()) / o.raw.width() : double(o.scale);
    const double sy = o.raw.height() > 0 ? double(resized.height()) / o.raw.height() : double(o.scale);
    double x = r.x * sx, y = r.y * sy;
    const double W = resized.width(), H = resized.height();
    // Size after the turn. The flip mirrors inside the turned picture, so after a quarter turn W
    // and H would mirror about the wrong lines.
    double tw = W, th = H;
    switch (o.rotate) {
    // make_pair copies both values before tie assigns them, so the new y is still computed from
    // the old x.
    case 90: std::tie(x, y) = std::make_pair(y, W - x); tw = H; th = W; break;
    case 180: std::tie(x, y) = std::make_pair(W - x, H - y); break;
    case 270: std::tie(x, y) = std::make_pair(H - y, x); tw = H; th = W; break;
    default: break;
    }
    switch (o.flip) {
    case 0: y = th - y; break;
    case 1: x = tw - x; break;
    case -1: x = tw - x; y = th - y; break;
    default: break;
    }
    return {x, y};
}

Spot displayedToStored(const Spot &d, const Orientation &o)
{
    const QSize resized = resizedSize(o);
    const double W = resized.width(), H = resized.height();
    const double tw = turned(o) ? H : W, th = turned(o) ? W : H;
    double x = d.x, y = d.y;
    switch (o.flip) {
    case 0: y = th - y; break;
    case 1: x = tw - x; break;
    case -1: x = tw - x; y = th - y; break;
    default: break;
    }
    // Each case solves the forward turn for the old position: rotate 90 made (y, W - x), so the
    // old x is W minus the turned y, and the old y is the turned x.
    switch (o.rotate) {
    case 90: std::tie(x, y) = std::make_pair(W - y, x); break;
    case 180: std::tie(x, y) = std::make_pair(W - x, H - y); break;
    case 270: std::tie(x, y) = std::make_pair(y, H - x); break;
    default: break;
    }
    const double sx = o.raw.width() > 0 && W > 0 ? W / o.raw.width() : double(o.scale);
    const double sy = o.raw.height() > 0 && H > 0 ? H / o.raw.height() : double(o.scale);
    return {sx > 0 ? x / sx : x, sy > 0 ? y / sy : y};
}

QPoint clampedTo(const QPoint &pt, const QSize &size)
{
    // An empty size could give std::clamp an upper bound below its lower bound 0, which is
    // undefined, so the point passes unchanged.
    if (size.isEmpty())
        return pt;
    return QPoint(std::clamp(pt.x(), 0, size.width() - 1), std::clamp(pt.y(), 0, size.height() - 1));
}

}  // namespace

QPoint toImagePoint(const QPoint &w, const Placement &p)
{
    return pixelAt(widgetToDisplayed(centreOf(w), p));
}

QPoint toDrawPoint(const QPoint &i, const Placement &p)
{
    return pixelAt(displayedToWidget(centreOf(i), p));
}

QVector<QPoint> mapPoints(const QVector<QPoint> &points, const QString &direction, const Placement &p)
{
    QVector<QPoint> out;
    const bool toImage = direction == QLatin1String("toImagePoint");
    if (!toImage && direction != QLatin1String("toDrawPoint"))
        return out;
    out.reserve(points.size());
    for (const QPoint &pt : points)
        out.append(toImage ? toImagePoint(pt, p) : toDrawPoint(pt, p));
    return out;
}

QPoint convertPoint(const QPoint &pt, int side, const Orientation &o)
{
    if (side == 1)
        return pixelAt(storedToDisplayed(centreOf(pt), o));
    return pixelAt(displayedToStored(centreOf(pt), o));
}

QVector<QPoint> convertPoints(const QVector<QPoint> &points, int side, const Orientation &o)
{
    QVector<QPoint> out;
    out.reserve(points.size());
    for (const QPoint &pt : points)
        out.append(convertPoint(pt, side, o));
    return out;
}

QPoint widgetToStored(const QPoint &widget, const Placement &p, const Orientation &o)
{
    return clampedTo(pixelAt(displayedToStored(widgetToDisplayed(centreOf(widget), p), o)), o.raw);
}

QPoint storedToWidget(const QPoint &stored, const Placement &p, const Orientation &o)
{
    return pixelAt(displayedToWidget(storedToDisplayed(centreOf(stored), o), p));
}

float unitsPerPixel(float factor, const QString &unit)
{
    float f = factor <= 1e-8f ? kDefaultFactor : factor;
    if (unit == QLatin1String("cm"))
        f /= 10.0f;
    else if (unit == QLatin1String("in"))
        f /= kMillimetresPerInch;
    else if (unit == QLatin1String("px"))
        f = 1.0f;
    return f;
}

double polylineLength(const QVector<QPoint> &points)
{
    double sum = 0.0;
    for (int i = 1; i < points.size(); ++i) {
        const long long dx = points[i].x() - points[i - 1].x();
        const long long dy = points[i].y() - points[i - 1].y();
        sum += std::sqrt(double(dx * dx + dy * dy));
    }
    return sum;
}

double measureLength(const QVector<QPoint> &widgetPoints, float scale, float zoom, float pixelsPerUnit,
                     const QString &unit)
{
    const double L = polylineLength(widgetPoints);
    // The factor is a float: a length calibrated to a tenth may come out a hair below it.
    const double tenths = L / double(scale) / double(zoom) / double(pixelsPerUnit) * 10.0;
    // Truncated, so 12.39 reads 12.3 and not 12.4. The tolerance lifts 122.99999 tenths to just
    // above 123, giving 12.3 where a bare cut would give 12.2.
    double v = std::trunc(tenths * (1.0 + kReadTolerance)) / 10.0;
    if (unit == QLatin1String("px"))
        v = std::trunc(v);
    return v;
}

double angleAt(int x1, int y1, int x0, int y0, int x2, int y2)
{
    const double ax = double(x1) - x0, ay = double(y1) - y0;
    const double bx = double(x2) - x0, by = double(y2) - y0;
    if ((ax == 0 && ay == 0) || (bx == 0 && by == 0))
        return 0.0;
    // atan2 of the cross and dot products needs no arm lengths, and the absolute cross product
    // folds both turning directions into 0 to 180: arms (10, 0) and (0, 10) give atan2(100, 0), 90
    // degrees.
    const double degrees = std::atan2(std::abs(ax * by - ay * bx), ax * bx + ay * by) * 180.0 / kPi;
    return std::round(degrees);
}

bool hitSegment(const QPoint &a, const QPoint &b, const QPoint &pt, int w)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0.0)
        return false;
    const double px = pt.x() - a.x();
    const double py = pt.y() - a.y();
    // Splits the offset from a into a part along the segment and one across it. For a (0, 0), b
    // (10, 0) and w 4, point (5, 3) has along 5 and across 3 and is hit; point (10, 0) has along
    // 10 and is not.
    const double along = (px * dx + py * dy) / len;
    const double across = (dx * py - dy * px) / len;
    return along > 0.0 && along < len && std::abs(across) < double(w);
}

float calibrationFactor(double widgetLength, float scale, float zoom, float realLength, const QString &unit)
{
    if (!(realLength > 0.0f) || !(scale > 0.0f) || !(zoom > 0.0f))
        return 0.0f;
    const double rawLength = widgetLength / double(scale) / double(zoom);
    if (!(rawLength > 0.0))
        return 0.0f;
    double k = 1.0;
    if (unit == QLatin1String("cm"))
        k = 10.0;
    else if (unit == QLatin1String("in"))
        k = double(kMillimetresPerInch);
    return float(double(realLength) * k / rawLength);
}

QString encodePoints(const QVector<QPoint> &points)
{
    QString out;
    for (const QPoint &p : points)
        out += QString::number(p.x()) + QLatin1Char('_') + QString::number(p.y()) + QLatin1Char('+');
    return out;
}

QStringList encodeRecord(const MeasureRecord &r)
{
    // parseRecord reads these texts by position. The value keeps six significant digits, so
    // 12345.67 is written as 12345.7.
    return {r.id,
            r.type,
            r.color,
            QString::number(r.value, 'g', 6),
            r.unit,
            QString::number(r.order),
            encodePoints(r.points)};
}

QVector<QPoint> parsePoints(const QString &text)
{
    QVector<QPoint> out;
    const QStringList parts = text.split(QLatin1Char('+'));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        const QStringList xy = part.split(QLatin1Char('_'));
        bool xOk = false;
        bool yOk = false;
        // With other than two fields both flags stay false and the part is skipped: "3_4+x_5+6_7"
        // yields (3, 4) and (6, 7).
        const int x = xy.size() == 2 ? xy[0].toInt(&xOk) : 0;
        const int y = xy.size() == 2 ? xy[1].toInt(&yOk) : 0;
        if (!xOk || !yOk) {
            MyLogger::log_qWarning(kTag, "measurement point that is not two integers skipped: ", part.left(100));
            continue;
        }
        out.append(QPoint(x, y));
    }
    return out;
}

std::optional<MeasureRecord> parseRecord(const QStringList &texts)
{
    if (texts.size() < 7) {
        MyLogger::log_qWarning(kTag, "measurement record of fewer than seven texts skipped: ", texts.join(',').left(200));
        return std::nullopt;
    }
    MeasureRecord r;
    r.id = texts[0];
    r.type = texts[1];
    r.color = texts[2];
    bool valueOk = false;
    bool orderOk = false;
    r.value = texts[3].toDouble(&valueOk);
    r.unit = texts[4];
    r.order = texts[5].toInt(&orderOk);
    // A point that is not two integers (out of range, not finite, no number) is left out.
    r.points = parsePoints(texts[6]);
    if (!valueOk || !std::isfinite(r.value) || !orderOk) {
        MyLogger::log_qWarning(kTag, "damaged measurement record skipped: ", texts.join(',').left(200));
        return std::nullopt;
    }
    return r;
}

void adjustStep(int dx, int dy, int &luminance, int &contrast)
{
    if (dx > 1)
        luminance = std::min(100, luminance + 1);
    else if (dx < -1)
        luminance = std::max(0, luminance - 1);
    if (dy > 1)
        contrast = std::max(0, contrast - 1);
    else if (dy < -1)
        contrast = std::min(100, contrast + 1);
}

QVector<RulerTick> rulerTicks(float u, int span, int hidden, float scale)
{
    QVector<RulerTick> ticks;
    if (!(u > 0.0f))
        return ticks;
    const bool fine = u / 10.0f > 3.0f;
    int w = 0;
    int k = int(float(hidden) / u);
    // w is the next tenth and k the next whole unit; a tick falls on the first pixel strictly past
    // its position. The walk starts at 0 even though the hidden part draws nothing, so that w
    // arrives with the right number. With u 50 and hidden 100, w is 20 at the edge and the first
    // tick falls on pixel 101, labelled 2 / scale.
    for (int n = 0; n < hidden + span; ++n) {
        if (!(double(n) > double(w) * double(u) / 10.0))
            continue;
        if (n >= hidden) {
            if (fine) {
                RulerTick t{n, 5, QString()};
                if (w % 5 == 0)
                    t.length = 10;
                if (w % 10 == 0) {
                    t.length = 15;
                    t.label = QString::number(double(w / 10) / double(scale), 'g', 6);
                }
                ticks.append(t);
            } else if (double(n) > double(k) * double(u)) {
                RulerTick t{n, 5, QString()};
                if (k % 5 == 0)
                    t.length = 10;
                if (k % 10 == 0) {
                    t.length = 15;
                    t.label = QString::number(double(k) / double(scale), 'g', 6);
                }
                ticks.append(t);
                ++k;
            }
        }
        ++w;
    }
    return ticks;
}

QPoint lensCentre(int mouseX, int mouseY, const Placement &p, const QSize &visible)
{
    const int lx = std::clamp(mouseX - p.drawX, 0, std::max(0, visible.width()));
    const int ly = std::clamp(mouseY - p.drawY, 0, std::max(0, visible.height()));
    return QPoint(lx, ly);
}

}  // namespace DiagnoseViewMath
