// Draws the shell's pictures (icons, logos, message-box symbols) into app/Tools/images.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC draw.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/draw
//   QT_QPA_PLATFORM=offscreen /tmp/draw app/Tools/images
// The image tools' pictures go to the settings and diagnosis folders beside it
// (../../Setting/images/setting/tools, ../../Diagnose/images/setting/tools).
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

// A tooth outline th high and 0.8 th wide with its top left at (x, y).
QPainterPath toothPath(qreal x, qreal y, qreal th)
{
    const qreal tw = th * 0.8;
    QPainterPath tooth;
    tooth.moveTo(x, y + th * 0.25);
    tooth.cubicTo(x, y - th * 0.05, x + tw * 0.45, y, x + tw * 0.5, y + th * 0.12);
    tooth.cubicTo(x + tw * 0.55, y, x + tw, y - th * 0.05, x + tw, y + th * 0.25);
    tooth.cubicTo(x + tw, y + th * 0.55, x + tw * 0.8, y + th * 0.6, x + tw * 0.75, y + th);
    tooth.cubicTo(x + tw * 0.62, y + th, x + tw * 0.6, y + th * 0.62, x + tw * 0.5, y + th * 0.62);
    tooth.cubicTo(x + tw * 0.4, y + th * 0.62, x + tw * 0.38, y + th, x + tw * 0.25, y + th);
    tooth.cubicTo(x + tw * 0.2, y + th * 0.6, x, y + th * 0.55, x, y + th * 0.25);
    return tooth;
}

void wordmark(QPainter &p, int w, int h, const QString &name, const QColor &mark)
{
    // A rounded tooth outline beside the name.
    const qreal th = h * 0.62, x = 6, y = (h - th) / 2;
    const qreal tw = th * 0.8;
    p.setPen(pen(mark, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(toothPath(x, y, th));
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

// Marks drawn in more than one size: each in its own square (eye and length 32, lens 56).
void eyeMark(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 2.2));
    QPainterPath eye;
    eye.moveTo(3, 16);
    eye.quadTo(16, 3, 29, 16);
    eye.quadTo(16, 29, 3, 16);
    p.drawPath(eye);
    p.setBrush(c);
    p.drawEllipse(QPointF(16, 16), 4, 4);
}

void lensMark(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 4));
    p.drawEllipse(QRectF(11, 11, 25, 25));
    p.drawLine(QPointF(33, 33), QPointF(45, 45));
}

// A length measurement: a ruler line with end ticks.
void lengthMark(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 2.5));
    p.drawLine(QPointF(6, 26), QPointF(26, 6));
    p.drawLine(QPointF(3, 23), QPointF(9, 29));
    p.drawLine(QPointF(23, 3), QPointF(29, 9));
}

// An angle measurement: two arms and an arc.
void angleMark(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 2.5));
    p.drawPolyline(QPolygonF({QPointF(28, 6), QPointF(5, 27), QPointF(29, 27)}));
    p.drawArc(QRectF(-5, 17, 20, 20), 0, 42 * 16);
}

// A waste bin.
void binMark(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 2.2));
    p.drawLine(QPointF(6, 8), QPointF(26, 8));
    p.drawLine(QPointF(13, 5), QPointF(19, 5));
    p.drawPolyline(QPolygonF({QPointF(9, 8), QPointF(10, 28), QPointF(22, 28), QPointF(23, 8)}));
    p.drawLine(QPointF(14, 13), QPointF(14, 23));
    p.drawLine(QPointF(18, 13), QPointF(18, 23));
}

// The image tools, 24 by 24: a line picture in the text grey, and for the tools that light up
// while hovered or switched on the same picture in the accent colour.
using Mark = std::function<void(QPainter &, const QColor &)>;

void tool(const QString &name, const Mark &draw, const QString &lit = QString())
{
    save("../../Setting/images/setting/tools/" + name, 24, 24, [&](QPainter &p) { draw(p, kText); });
    if (!lit.isEmpty())
        save("../../Diagnose/images/setting/tools/" + lit, 24, 24, [&](QPainter &p) { draw(p, kAccent); });
}

// One of the larger marks above, shrunk from its own square to 24.
Mark shrunk(qreal from, void (*mark)(QPainter &, const QColor &))
{
    return [from, mark](QPainter &p, const QColor &c) {
        p.scale(24 / from, 24 / from);
        mark(p, c);
    };
}

void toolPen(QPainter &p, const QColor &c, qreal w = 1.7)
{
    p.setPen(pen(c, w));
    p.setBrush(Qt::NoBrush);
}

// Free drawing: a pencil over a scribble.
void freeDrawing(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    QPainterPath scribble;
    scribble.moveTo(2.5, 21);
    scribble.cubicTo(4, 15, 6.5, 22.5, 8.5, 17.5);
    p.drawPath(scribble);
    p.translate(9.5, 14.5);
    p.rotate(-45);
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(4, -2.3), QPointF(15, -2.3), QPointF(15, 2.3), QPointF(4, 2.3)}));
    p.drawLine(QPointF(4, -2.3), QPointF(4, 2.3));
    p.drawLine(QPointF(12, -2.3), QPointF(12, 2.3));
}

// Fit to window: a frame with a double arrow reaching both sides.
void fitToWindow(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
    p.drawLine(QPointF(5.5, 12), QPointF(18.5, 12));
    p.drawPolyline(QPolygonF({QPointF(8.5, 9), QPointF(5.5, 12), QPointF(8.5, 15)}));
    p.drawPolyline(QPolygonF({QPointF(15.5, 9), QPointF(18.5, 12), QPointF(15.5, 15)}));
}

// Actual size: "1:1" in a frame.
void actualSize(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
    for (qreal x : {8.0, 16.5}) {
        p.drawLine(QPointF(x, 8), QPointF(x, 16));
        p.drawLine(QPointF(x - 2, 10), QPointF(x, 8));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12.25, 10), 1.1, 1.1);
    p.drawEllipse(QPointF(12.25, 14.5), 1.1, 1.1);
}

// A quarter turn: a three-quarter arc ending in an arrow head, counter-clockwise unless mirrored.
void quarterTurn(QPainter &p, const QColor &c, bool clockwise)
{
    if (clockwise) {
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    toolPen(p, c);
    p.drawArc(QRectF(5.5, 5, 14, 14), -90 * 16, 262 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(2, 11), QPointF(9, 11), QPointF(5.5, 16)}));
}

void turnLeft(QPainter &p, const QColor &c) { quarterTurn(p, c, false); }
void turnRight(QPainter &p, const QColor &c) { quarterTurn(p, c, true); }

// Full screen: four corner brackets.
void fullScreen(QPainter &p, const QColor &c)
{
    toolPen(p, c, 2);
    p.translate(12, 12);
    for (int i = 0; i < 4; ++i) {
        p.drawPolyline(QPolygonF({QPointF(-9, -3.5), QPointF(-9, -9), QPointF(-3.5, -9)}));
        p.rotate(90);
    }
}

// Brightness: a sun.
void brightness(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    p.translate(12, 12);
    p.drawEllipse(QPointF(0, 0), 4.2, 4.2);
    for (int i = 0; i < 8; ++i) {
        p.drawLine(QPointF(0, -7), QPointF(0, -10));
        p.rotate(45);
    }
}

// Contrast: a circle, its right half filled.
void contrast(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    const QRectF disc(3, 3, 18, 18);
    p.drawEllipse(disc);
    p.setBrush(c);
    p.drawPie(disc, -90 * 16, 180 * 16);
}

// Gamma: a bent transfer curve on its axes and a small gamma.
void gamma(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    p.drawPolyline(QPolygonF({QPointF(3, 2.5), QPointF(3, 21), QPointF(21.5, 21)}));
    QPainterPath curve;
    curve.moveTo(3, 21);
    curve.cubicTo(4.5, 10, 10, 4.5, 21, 3.5);
    p.drawPath(curve);
    QPainterPath letter;
    letter.moveTo(11.5, 10.5);
    letter.cubicTo(14, 10, 15.5, 15, 17, 18.5);
    letter.moveTo(20.5, 10.5);
    letter.cubicTo(18.5, 13, 15.5, 18, 17, 19);
    p.setPen(pen(c, 1.4));
    p.drawPath(letter);
}

// Magnifier glass: the lens with a plus.
void magnifier(QPainter &p, const QColor &c)
{
    shrunk(56, lensMark)(p, c);
    p.setPen(pen(c, 3.5));
    p.drawLine(QPointF(23.5, 17), QPointF(23.5, 30));
    p.drawLine(QPointF(17, 23.5), QPointF(30, 23.5));
}

// Flash lamp: a torch shining upwards.
void flashLamp(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    p.drawPolygon(QPolygonF({QPointF(6.5, 8), QPointF(17.5, 8), QPointF(14.5, 13), QPointF(9.5, 13)}));
    p.drawRoundedRect(QRectF(9.5, 13, 5, 9), 1, 1);
    p.drawLine(QPointF(12, 15.5), QPointF(12, 17.5));
    p.drawLine(QPointF(12, 1.5), QPointF(12, 5));
    p.drawLine(QPointF(5, 2.5), QPointF(7.2, 5.5));
    p.drawLine(QPointF(19, 2.5), QPointF(16.8, 5.5));
}

// Pseudo colour: a painter's palette.
void palette(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    QPainterPath board;
    board.moveTo(12, 2.5);
    board.cubicTo(18, 2.5, 22, 6.5, 21.5, 11.5);
    board.cubicTo(21, 15.5, 16.5, 13.5, 15.5, 16.5);
    board.cubicTo(14.5, 19.5, 17, 21.5, 12, 21.5);
    board.cubicTo(6, 21.5, 2.5, 17, 2.5, 12);
    board.cubicTo(2.5, 6.5, 6.5, 2.5, 12, 2.5);
    p.drawPath(board);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (const QPointF &dot : {QPointF(7.5, 8.5), QPointF(12.5, 6.5), QPointF(17, 8.5), QPointF(7, 14)})
        p.drawEllipse(dot, 1.6, 1.6);
}

// Negative: a square split corner to corner, one half filled.
void negative(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(21, 3), QPointF(21, 21), QPointF(3, 21)}));
}

// Emboss: a raised plate seen from above, its lit bevels shaded.
void emboss(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    const QPointF o0(3, 3), o1(21, 3), o2(21, 21), o3(3, 21);
    const QPointF i0(8, 8), i1(16, 8), i2(16, 16), i3(8, 16);
    QColor lit = c;
    lit.setAlphaF(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(lit);
    p.drawPolygon(QPolygonF({o0, o1, i1, i0}));
    p.drawPolygon(QPolygonF({o0, i0, i3, o3}));
    toolPen(p, c);
    p.drawPolygon(QPolygonF({o0, o1, o2, o3}));
    p.drawPolygon(QPolygonF({i0, i1, i2, i3}));
    p.drawLine(o0, i0);
    p.drawLine(o1, i1);
    p.drawLine(o2, i2);
    p.drawLine(o3, i3);
}

// Contour enhancement: a soft edge (faint) and the same edge sharpened with its over- and undershoot.
void sharpenEdge(QPainter &p, const QColor &c)
{
    QColor faint = c;
    faint.setAlphaF(0.45);
    toolPen(p, faint, 1.4);
    QPainterPath soft;
    soft.moveTo(2, 17);
    soft.cubicTo(10, 17, 14, 7, 22, 7);
    p.drawPath(soft);
    toolPen(p, c);
    p.drawPolyline(QPolygonF({QPointF(2, 17), QPointF(8.5, 17), QPointF(10.5, 20.5), QPointF(13.5, 3.5),
                              QPointF(15.5, 7), QPointF(22, 7)}));
}

// Smart diagnosis: a tooth with a sparkle.
void smartDiagnosis(QPainter &p, const QColor &c)
{
    toolPen(p, c);
    p.drawPath(toothPath(2.5, 7, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(18.5, 0.5), QPointF(19.6, 4.4), QPointF(23.5, 5.5), QPointF(19.6, 6.6),
                             QPointF(18.5, 10.5), QPointF(17.4, 6.6), QPointF(13.5, 5.5), QPointF(17.4, 4.4)}));
}

// A mirror: a dashed axis between a triangle and its filled reflection, across unless turned.
void mirror(QPainter &p, const QColor &c, bool sideways)
{
    if (sideways) {
        p.translate(12, 12);
        p.rotate(-90);
        p.translate(-12, -12);
    }
    QPen axis = pen(c, 1.4);
    axis.setDashPattern({1.5, 1.5});
    p.setPen(axis);
    p.drawLine(QPointF(1.5, 12), QPointF(22.5, 12));
    toolPen(p, c);
    p.drawPolygon(QPolygonF({QPointF(5.5, 9.5), QPointF(18.5, 9.5), QPointF(12, 2.5)}));
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(5.5, 14.5), QPointF(18.5, 14.5), QPointF(12, 21.5)}));
}

void upsideDown(QPainter &p, const QColor &c) { mirror(p, c, false); }
void leftToRight(QPainter &p, const QColor &c) { mirror(p, c, true); }

void toolPictures()
{
    tool("18.png", freeDrawing);
    tool("adaptToWindow.png", fitToWindow, "adaptToWindow_hover.png");
    tool("zoomingTo100.png", actualSize, "zoomingTo100_hover.png");
    tool("forwarRotation.png", turnLeft);
    tool("ReverseRotation.png", turnRight);
    tool("fullScreen.png", fullScreen);
    tool("brightness.png", brightness);
    tool("contrast.png", contrast);
    tool("gamma.png", gamma);
    tool("lineMeasure.png", shrunk(32, lengthMark), "45.png");
    tool("angleMeasure.png", shrunk(32, angleMark), "48.png");
    tool("hideDisplayMeasurement.png", shrunk(32, eyeMark), "57.png");
    tool("deleteMeasurement.png", shrunk(32, binMark));
    tool("flashLamp.png", flashLamp, "60.png");
    tool("magnifyingLens.png", magnifier, "63.png");
    tool("pseudoColor.png", palette, "66.png");
    tool("reversal.png", negative, "69.png");
    tool("embossment.png", emboss);
    tool("contourEnhancement.png", sharpenEdge);
    tool("smartDiagnosis.png", smartDiagnosis);
    tool("updown.png", upsideDown);
    tool("leftright.png", leftToRight);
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
    save("Land/hidePassword.png", 32, 32, [](QPainter &p) { eyeMark(p, kText); });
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
    save("patient/search.png", 56, 56, [](QPainter &p) { lensMark(p, kText); });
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
    save("diagnose/4.png", 32, 32, [](QPainter &p) { lengthMark(p, kAccent); });
    save("diagnose/46.png", 32, 32, [](QPainter &p) { angleMark(p, kAccent); });
    save("report/delete.png", 32, 32, [](QPainter &p) { binMark(p, kText); });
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
    toolPictures();
    return 0;
}
