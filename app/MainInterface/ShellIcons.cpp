/*
 * Turns a kind name into a picture of the asked size. The name is first looked up as a resource
 * path; a resource that exists is scaled, and otherwise a simple shape is drawn in one pen. The
 * icon form wraps the same picture, so both accept the same kinds, and no state is kept between
 * calls.
 */
#include "MainInterface/ShellIcons.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace ShellIcons {

namespace {

QString resourceOf(const QString &kind)
{
    if (kind == "min")
        return ":/MainInterface/images/mainInterface/min_n.png";
    if (kind == "max")
        return ":/MainInterface/images/mainInterface/max-n.png";
    if (kind == "restore")
        return ":/MainInterface/images/mainInterface/1.png";
    if (kind == "close")
        return ":/MainInterface/images/mainInterface/close-n.png";
    if (kind == "eye")
        return ":/landing/images/Land/hidePassword.png";
    if (kind == "user")
        return ":/landing/images/Land/username.png";
    if (kind == "password")
        return ":/landing/images/Land/passwork.png";
    if (kind == "clear")
        return ":/diagnose/images/diagnose/clear.png";
    if (kind == "search")
        return ":/patient/images/patient/search.png";
    // "help" and unknown kinds end here; the empty path sends them to the drawing code.
    return QString();
}

}  // namespace

QPixmap pixmap(const QString &kind, int size)
{
    const QString resource = resourceOf(kind);
    // The aspect ratio is kept, so a 48x24 resource at size 24 comes back as 24x12, while a drawn
    // picture is square.
    if (!resource.isEmpty() && QFile::exists(resource))
        return QPixmap(resource).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pm(size, size);
    // A new pixmap has undefined content, so it is cleared before painting; an unknown kind stays
    // fully transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Width 2 at size 24; below size 18 it stays at 1.5.
    QPen pen(QColor(164, 177, 196), qMax(1.5, size / 12.0));
    p.setPen(pen);
    const qreal m = size * 0.28, e = size - m;
    if (kind == "min") {
        p.drawLine(QPointF(m, size / 2.0), QPointF(e, size / 2.0));
    } else if (kind == "max") {
        p.drawRect(QRectF(m, m, e - m, e - m));
    } else if (kind == "restore") {
        // The back window is an open line that starts and ends on the front square's edges, so its
        // covered corner is not drawn.
        const qreal d = size * 0.1;
        p.drawRect(QRectF(m, m + d, e - m - d, e - m - d));
        p.drawPolyline(QPolygonF({QPointF(m + d, m + d), QPointF(m + d, m), QPointF(e, m), QPointF(e, e - d),
                                  QPointF(e - d, e - d)}));
    } else if (kind == "close" || kind == "clear") {
        p.drawLine(QPointF(m, m), QPointF(e, e));
        p.drawLine(QPointF(e, m), QPointF(m, e));
    } else if (kind == "help") {
        p.drawEllipse(QRectF(m * 0.6, m * 0.6, size - 1.2 * m, size - 1.2 * m));
        QFont f;
        f.setPixelSize(int(size * 0.45));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, "?");
    } else if (kind == "search") {
        p.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.45, size * 0.45));
        p.drawLine(QPointF(size * 0.58, size * 0.58), QPointF(size * 0.8, size * 0.8));
    } else if (kind == "eye") {
        QPainterPath path;
        path.moveTo(2, size / 2.0);
        // A quadratic curve goes halfway to its control point: at size 24 the lid peaks at y = 7,
        // not 2.
        path.quadTo(size / 2.0, 2, size - 2, size / 2.0);
        path.quadTo(size / 2.0, size - 2, 2, size / 2.0);
        p.drawPath(path);
        p.drawEllipse(QPointF(size / 2.0, size / 2.0), size / 8.0, size / 8.0);
    } else if (kind == "user") {
        p.drawEllipse(QPointF(size / 2.0, size * 0.35), size * 0.18, size * 0.18);
        // Angles are in sixteenths of a degree. Only the upper half is drawn, ending at 0.88 of
        // the size, though the rectangle reaches past the pixmap.
        p.drawArc(QRectF(size * 0.2, size * 0.58, size * 0.6, size * 0.6), 0, 180 * 16);
    } else if (kind == "password") {
        p.drawRoundedRect(QRectF(size * 0.25, size * 0.45, size * 0.5, size * 0.4), 2, 2);
        p.drawArc(QRectF(size * 0.33, size * 0.15, size * 0.34, size * 0.5), 0, 180 * 16);
    }
    return pm;
}

QIcon icon(const QString &kind, int size) { return QIcon(pixmap(kind, size)); }

}  // namespace ShellIcons
