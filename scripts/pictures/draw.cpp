// Draws the shell's pictures (icons, logos, message-box symbols) into app/Tools/images.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC draw.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/draw
//   QT_QPA_PLATFORM=offscreen /tmp/draw app/Tools/images
// The close mark, the patient pictures' arrows and the loading animation are drawn with the
// image details and full-mouth pictures (app/HVKWidget/images, app/FullMouth/images).
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace {

const QColor kText(164, 177, 196);
const QColor kAccent(0, 206, 180);
QString outDir;

void save(const QString &name, int w, int h, const std::function<void(QPainter &)> &draw,
          const QColor &fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    p.end();
    const QString path = outDir + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (name.endsWith(".bmp"))
        img.convertToFormat(QImage::Format_RGB32).save(path);
    else
        img.save(path);
}

QPen pen(const QColor &c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void cross(QPainter &p, qreal s, const QColor &c)
{
    p.setPen(pen(c, s / 10.0));
    const qreal m = s * 0.28, e = s - m;
    p.drawLine(QPointF(m, m), QPointF(e, e));
    p.drawLine(QPointF(e, m), QPointF(m, e));
}

void wordmark(QPainter &p, int w, int h, const QString &name, const QColor &mark)
{
    // A rounded tooth outline beside the name.
    const qreal th = h * 0.62, tw = th * 0.8, x = 6, y = (h - th) / 2;
    QPainterPath tooth;
    tooth.moveTo(x, y + th * 0.25);
    tooth.cubicTo(x, y - th * 0.05, x + tw * 0.45, y, x + tw * 0.5, y + th * 0.12);
    tooth.cubicTo(x + tw * 0.55, y, x + tw, y - th * 0.05, x + tw, y + th * 0.25);
    tooth.cubicTo(x + tw, y + th * 0.55, x + tw * 0.8, y + th * 0.6, x + tw * 0.75, y + th);
    tooth.cubicTo(x + tw * 0.62, y + th, x + tw * 0.6, y + th * 0.62, x + tw * 0.5, y + th * 0.62);
    tooth.cubicTo(x + tw * 0.4, y + th * 0.62, x + tw * 0.38, y + th, x + tw * 0.25, y + th);
    tooth.cubicTo(x + tw * 0.2, y + th * 0.6, x, y + th * 0.55, x, y + th * 0.25);
    p.setPen(pen(mark, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tooth);
    QFont f("DejaVu Sans");
    f.setBold(true);
    const QRectF room(x + tw + 5, 0, w - tw - 12, h);
    for (int px = int(h * 0.3); px > 8; --px) {
        f.setPixelSize(px);
        if (QFontMetricsF(f).horizontalAdvance(name) <= room.width())
            break;
    }
    p.setFont(f);
    p.setPen(kText);
    p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, name);
}

void roundSymbol(QPainter &p, int s, const QColor &c, const QString &glyph)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    QFont f("DejaVu Sans");
    f.setPixelSize(int(s * 0.62));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(22, 24, 28));
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, glyph);
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? argv[1] : "images";
    const int s = 48;
    save("MainInterface/min_n.png", s, s, [](QPainter &p) {
        p.setPen(pen(kText, 4));
        p.drawLine(QPointF(13, 24), QPointF(35, 24));
    });
    save("MainInterface/max-n.png", s, s, [](QPainter &p) {
        p.setPen(pen(kText, 4));
        p.drawRect(QRectF(13, 13, 22, 22));
    });
    save("MainInterface/1.png", s, s, [](QPainter &p) {
        p.setPen(pen(kText, 4));
        p.drawRect(QRectF(12, 18, 18, 18));
        p.drawPolyline(QPolygonF({QPointF(18, 18), QPointF(18, 12), QPointF(36, 12), QPointF(36, 30), QPointF(30, 30)}));
    });
    save("MainInterface/LOGO.png", 108, 71, [](QPainter &p) { wordmark(p, 108, 71, "Quillon", kAccent); });
    save("Logo/Sorel-canada.png", 108, 71, [](QPainter &p) { wordmark(p, 108, 71, "Sorel", QColor(220, 60, 60)); });
    save("Logo/logo_3_1.png", 108, 71, [](QPainter &p) { wordmark(p, 108, 71, "Kelvar", QColor(90, 150, 230)); });
    save("diagnose/clear.png", s, s, [](QPainter &p) { cross(p, 48, kText); });
    save("diagnose/qmessagebox_0.png", 82, 82, [](QPainter &p) { roundSymbol(p, 82, kAccent, "i"); });
    save("diagnose/qmessagebox_1.png", 82, 82, [](QPainter &p) { roundSymbol(p, 82, QColor(240, 180, 60), "?"); });
    save("Land/hidePassword.png", 32, 32, [](QPainter &p) {
        p.setPen(pen(kText, 2.2));
        QPainterPath eye;
        eye.moveTo(3, 16);
        eye.quadTo(16, 3, 29, 16);
        eye.quadTo(16, 29, 3, 16);
        p.drawPath(eye);
        p.setBrush(kText);
        p.drawEllipse(QPointF(16, 16), 4, 4);
    });
    save("Land/username.png", 44, 44, [](QPainter &p) {
        p.setPen(pen(kText, 3));
        p.drawEllipse(QPointF(22, 15), 8, 8);
        p.drawArc(QRectF(8, 26, 28, 26), 0, 180 * 16);
    });
    save("Land/passwork.png", 44, 44, [](QPainter &p) {
        p.setPen(pen(kText, 3));
        p.drawRoundedRect(QRectF(10, 20, 24, 18), 3, 3);
        p.drawArc(QRectF(14, 7, 16, 24), 0, 180 * 16);
        p.drawLine(QPointF(22, 26), QPointF(22, 32));
    });
    save("patient/search.png", 56, 56, [](QPainter &p) {
        p.setPen(pen(kText, 4));
        p.drawEllipse(QRectF(11, 11, 25, 25));
        p.drawLine(QPointF(33, 33), QPointF(45, 45));
    });
    save("patient/warning.bmp", 101, 101, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 180, 60));
        p.drawPolygon(QPolygonF({QPointF(50.5, 8), QPointF(94, 90), QPointF(7, 90)}));
        QFont f("DejaVu Sans");
        f.setPixelSize(52);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(22, 24, 28));
        p.drawText(QRectF(0, 28, 101, 62), Qt::AlignCenter, "!");
    }, QColor(38, 41, 48));
    save("diagnose/4.png", 32, 32, [](QPainter &p) {
        // A length measurement: a ruler line with end ticks.
        p.setPen(pen(kAccent, 2.5));
        p.drawLine(QPointF(6, 26), QPointF(26, 6));
        p.drawLine(QPointF(3, 23), QPointF(9, 29));
        p.drawLine(QPointF(23, 3), QPointF(29, 9));
    });
    save("diagnose/46.png", 32, 32, [](QPainter &p) {
        // An angle measurement: two arms and an arc.
        p.setPen(pen(kAccent, 2.5));
        p.drawPolyline(QPolygonF({QPointF(28, 6), QPointF(5, 27), QPointF(29, 27)}));
        p.drawArc(QRectF(-5, 17, 20, 20), 0, 42 * 16);
    });
    save("report/delete.png", 32, 32, [](QPainter &p) {
        p.setPen(pen(kText, 2.2));
        p.drawLine(QPointF(6, 8), QPointF(26, 8));
        p.drawLine(QPointF(13, 5), QPointF(19, 5));
        p.drawPolyline(QPolygonF({QPointF(9, 8), QPointF(10, 28), QPointF(22, 28), QPointF(23, 8)}));
        p.drawLine(QPointF(14, 13), QPointF(14, 23));
        p.drawLine(QPointF(18, 13), QPointF(18, 23));
    });
    save("report/setting.png", 32, 32, [](QPainter &p) {
        p.setPen(pen(kText, 2.2));
        p.translate(16, 16);
        for (int i = 0; i < 8; ++i) {
            p.drawLine(QPointF(0, -9), QPointF(0, -13));
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 9, 9);
        p.drawEllipse(QPointF(0, 0), 3.5, 3.5);
    });
    return 0;
}
