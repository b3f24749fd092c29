/*
 * Stores range, value and look, and repaints from them in fixed steps: backdrop, ring, arc, inner
 * disc and caption, drawn into a square image that is then copied to the widget. The steps are
 * virtual, so a subclass can replace one and keep the order. Setters record a change and ask for a
 * paint; the arc gradient is rebuilt late, at the next paint, when the stale flag is set. The
 * caption mask must follow the format, because the caption text is built from both.
 */
#include "Mask/QRoundProgressBar.h"

#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Tools/MyLogger.h"

QRoundProgressBar::QRoundProgressBar(QWidget *parent) : QWidget(parent) {}

double QRoundProgressBar::sweep() const
{
    // A value of 25 in 0 to 100 sweeps 90 degrees; an empty range gives 0 instead of dividing by
    // zero.
    return max > min ? 360.0 * (val - min) / (max - min) : 0.0;
}

void QRoundProgressBar::setRange(double lo, double hi)
{
    // Swapping lets one bound pass the other: setMinimum(150) on 0 to 100 ends as 100 to 150, and
    // a value of 25 is raised to 100.
    if (lo > hi)
        qSwap(lo, hi);
    min = lo;
    max = hi;
    val = qBound(min, val, max);
    if (!colors.isEmpty())
        brushStale = true;
    update();
}

void QRoundProgressBar::setMinimum(double lo)
{
    setRange(lo, max);
}

void QRoundProgressBar::setMaximum(double hi)
{
    setRange(min, hi);
}

void QRoundProgressBar::setValue(double v)
{
    if (v == val)
        return;
    val = qBound(min, v, max);
    update();
}

void QRoundProgressBar::setValue(int v)
{
    setValue(static_cast<double>(v));
}

void QRoundProgressBar::setStyleKind(int k)
{
    if (k == kind)
        return;
    kind = k;
    update();
}

void QRoundProgressBar::setStartAngle(double angle)
{
    if (angle == start)
        return;
    start = angle;
    if (!colors.isEmpty())
        brushStale = true;
    update();
}

void QRoundProgressBar::setRimWidth(double width)
{
    if (width == rim)
        return;
    rim = width;
    update();
}

void QRoundProgressBar::setArcWidth(double width)
{
    if (width == arc)
        return;
    arc = width;
    update();
}

void QRoundProgressBar::setArcColors(const ColorStops &stops)
{
    if (stops == colors)
        return;
    colors = stops;
    brushStale = true;
    update();
}

void QRoundProgressBar::setTextFormat(const QString &format)
{
    if (format == m_format)
        return;
    m_format = format;
    onTextFormatChanged();
}

void QRoundProgressBar::resetFormat()
{
    m_format = QString();
    MyLogger::log_qDebug("QRoundProgressBar", "m_format = ", m_format);
    onTextFormatChanged();
}

void QRoundProgressBar::setTextDecimals(int count)
{
    if (count < 0 || count == decimals)
        return;
    decimals = count;
    onTextFormatChanged();
}

void QRoundProgressBar::onTextFormatChanged()
{
    // Bits 1, 2 and 4 stand for %v, %p and %m, so "%v/%m" gives 5. captionFor replaces a
    // placeholder only when its bit is set.
    parts = 0;
    if (m_format.contains("%v"))
        parts |= 1;
    if (m_format.contains("%p"))
        parts |= 2;
    if (m_format.contains("%m"))
        parts |= 4;
    update();
}

void QRoundProgressBar::refreshArcBrush()
{
    if (!brushStale)
        return;
    brushStale = false;
    QConicalGradient gradient(0.5, 0.5, start);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    // Conical gradients run counter-clockwise but the arc runs clockwise, so positions are
    // mirrored: a stop at 0.25 goes to 0.75, a quarter turn clockwise from the start angle.
    for (const auto &stop : qAsConst(colors))
        gradient.setColorAt(1.0 - stop.first, stop.second);
    QPalette pal = palette();
    pal.setBrush(QPalette::Highlight, gradient);
    setPalette(pal);
}

QSize QRoundProgressBar::minimumSizeHint() const
{
    return QSize(32, 32);
}

bool QRoundProgressBar::hasHeightForWidth() const
{
    return true;
}

int QRoundProgressBar::heightForWidth(int width) const
{
    return width;
}

QString QRoundProgressBar::captionFor(double v) const
{
    QString text = m_format;
    if (parts & 1)
        text.replace("%v", QString::number(v, 'f', decimals));
    if (parts & 2) {
        // With the defaults, 25 in 0 to 100 turns "%p%" into "25.0%"; the last percent sign is
        // plain text.
        const double percent = max > min ? (v - min) / (max - min) * 100.0 : 0.0;
        text.replace("%p", QString::number(percent, 'f', decimals));
    }
    if (parts & 4)
        text.replace("%m", QString::number(max - min + 1, 'f', decimals));
    return text;
}

int QRoundProgressBar::captionPixelSize(double innerDiameter) const
{
    // More decimals mean a longer text and a smaller font: one decimal takes 0.27 of the diameter,
    // so 75 gives 20 pixels. From four decimals on the 0.05 floor holds.
    return static_cast<int>(innerDiameter * qMax(0.35 - 0.08 * decimals, 0.05));
}

void QRoundProgressBar::paintEvent(QPaintEvent *)
{
    const double outer = qMin(width(), height());
    const QRectF base(1, 1, outer - 2, outer - 2);
    QImage image(static_cast<int>(outer), static_cast<int>(outer), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        refreshArcBrush();
        // Must come before the other steps: a new QImage holds undefined pixels until this fill.
        paintBackdrop(p, QRectF(image.rect()));
        paintRing(p, base);
        paintArc(p, base, val, sweep());
        QRectF inner;
        double innerDiameter = 0;
        innerArea(base, outer, inner, innerDiameter);
        paintInnerDisc(p, inner);
        paintCaption(p, inner, innerDiameter, val);
    }
    QPainter painter(this);
    painter.fillRect(base, palette().window());
    painter.drawImage(0, 0, image);
}

void QRoundProgressBar::paintBackdrop(QPainter &p, const QRectF &rect)
{
    p.fillRect(rect, palette().window());
}

void QRoundProgressBar::paintRing(QPainter &p, const QRectF &rect)
{
    switch (kind) {
    case StyleLine:
        p.setPen(QPen(palette().base().color(), rim));
        p.setBrush(Qt::NoBrush);
        // The pen straddles its outline, so half the rim is taken off to keep the stroke inside.
        p.drawEllipse(rect.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
        break;
    case StylePie:
        p.setPen(QPen(palette().base().color(), rim));
        p.setBrush(palette().base());
        p.drawEllipse(rect);
        break;
    default:
        p.setPen(QPen(palette().shadow().color(), rim));
        p.setBrush(palette().base());
        p.drawEllipse(rect);
        break;
    }
}

void QRoundProgressBar::paintArc(QPainter &p, const QRectF &rect, double value, double sweepDegrees)
{
    // Without this the wedge's outline would still show as a line from the centre at zero sweep.
    if (value == min)
        return;
    if (kind == StyleLine) {
        p.setPen(QPen(palette().highlight().color(), arc));
        p.setBrush(Qt::NoBrush);
        // drawArc counts sixteenths of a degree and goes clockwise for negative spans: a 90 degree
        // sweep becomes -1440.
        p.drawArc(rect.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2), static_cast<int>(start * 16),
                  static_cast<int>(-sweepDegrees * 16));
        return;
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(rect.center());
    path.arcTo(rect, start, -sweepDegrees);
    path.lineTo(rect.center());
    p.setBrush(palette().highlight());
    p.setPen(QPen(palette().shadow().color(), arc));
    p.drawPath(path);
}

void QRoundProgressBar::innerArea(const QRectF &, double outerDiameter, QRectF &inner, double &innerDiameter)
{
    // Outside the line style a 100-pixel square gives a 75-pixel disc, inset 12.5 on each side.
    innerDiameter = kind == StyleLine ? outerDiameter - rim : outerDiameter * 0.75;
    const double offset = (outerDiameter - innerDiameter) / 2;
    inner = QRectF(offset, offset, innerDiameter, innerDiameter);
}

void QRoundProgressBar::paintInnerDisc(QPainter &p, const QRectF &inner)
{
    // The disc covers the middle of the wedge and leaves a band; the pie keeps its whole wedge.
    if (kind != StyleRing)
        return;
    p.setBrush(palette().alternateBase());
    p.drawEllipse(inner);
}

void QRoundProgressBar::paintCaption(QPainter &p, const QRectF &inner, double innerDiameter, double value)
{
    if (m_format.isEmpty())
        return;
    QFont f(font());
    f.setPixelSize(qMax(1, captionPixelSize(innerDiameter)));
    p.setFont(f);
    p.setPen(palette().text().color());
    p.drawText(inner, Qt::AlignCenter, captionFor(value));
}
