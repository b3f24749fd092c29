// Draws the report editor's tool bar and page-turning pictures into app/Report/images/report.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC draw-report.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/draw-report
//   QT_QPA_PLATFORM=offscreen /tmp/draw-report app/Report/images/report
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace {

// Colour of the normal picture of each pair; kAccent is that of the hover picture.
const QColor kText(164, 177, 196);
const QColor kAccent(0, 206, 180);
// Set at the start of main, before the first picture is saved.
QString outDir;

using Draw = std::function<void(QPainter &, const QColor &)>;

// Draw functions work on a grid of 37 by 37 units whatever the picture's size. At size 28 the
// scale is 28/37, so the grid's centre 18.5 lands on pixel 14 and line widths shrink alike.
void save(const QString &name, int size, const Draw &draw, const QColor &c)
{
    QImage img(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / 37.0, size / 37.0);
    draw(p, c);
    // Painting is ended before the image is written out.
    p.end();
    img.save(outDir + "/" + name);
}

// Runs the same drawing twice, so the two pictures differ in colour only.
void pair(const QString &normal, const QString &hover, const Draw &draw, int size = 37)
{
    save(normal, size, draw, kText);
    save(hover, size, draw, kAccent);
}

// Sets an outline pen and clears the brush. The helpers below call it and, except for doubleArrow,
// leave their pen set, so a drawing that wants another width calls it again after them.
void stroke(QPainter &p, const QColor &c, qreal w = 2.0)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// A sheet with a folded top-right corner.
void sheet(QPainter &p, const QColor &c)
{
    stroke(p, c);
    QPainterPath path;
    path.moveTo(9, 6);
    path.lineTo(22, 6);
    path.lineTo(28, 12);
    path.lineTo(28, 31);
    path.lineTo(9, 31);
    path.closeSubpath();
    p.drawPath(path);
    // These two lines draw the flap of the fold; the outline itself only cuts the corner.
    p.drawLine(QPointF(22, 6), QPointF(22, 12));
    p.drawLine(QPointF(22, 12), QPointF(28, 12));
}

void plus(QPainter &p, const QColor &c, QPointF centre)
{
    stroke(p, c, 2.4);
    p.drawLine(centre + QPointF(-4, 0), centre + QPointF(4, 0));
    p.drawLine(centre + QPointF(0, -4), centre + QPointF(0, 4));
}

void doubleArrow(QPainter &p, const QColor &c, bool horizontal)
{
    p.save();
    // Turns the horizontal arrow a quarter about the grid's centre: the left tip (7, 18.5) becomes
    // (-11.5, 0), then (0, -11.5), and ends as the upper tip (18.5, 7). The restore() below undoes
    // the turn and the pen.
    if (!horizontal) {
        p.translate(18.5, 18.5);
        p.rotate(90);
        p.translate(-18.5, -18.5);
    }
    stroke(p, c, 2.4);
    p.drawLine(QPointF(7, 18.5), QPointF(30, 18.5));
    p.drawPolyline(QPolygonF({QPointF(12, 13.5), QPointF(7, 18.5), QPointF(12, 23.5)}));
    p.drawPolyline(QPolygonF({QPointF(25, 13.5), QPointF(30, 18.5), QPointF(25, 23.5)}));
    p.restore();
}

void chevron(QPainter &p, const QColor &c, bool left)
{
    stroke(p, c, 3.0);
    // 14 and 23 lie equally far from 18.5, so the two directions are mirror images.
    const qreal tip = left ? 14 : 23, back = left ? 23 : 14;
    p.drawPolyline(QPolygonF({QPointF(back, 9), QPointF(tip, 18.5), QPointF(back, 28)}));
}

}  // namespace

int main(int argc, char **argv)
{
    // Drawing text needs the application object, so it exists before the first picture.
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    pair("newReport.png", "newReport-hover.png", [](QPainter &p, const QColor &c) {
        sheet(p, c);
        // sheet() left its pen at 2.0; the text lines are thinner, and plus() then sets its own
        // 2.4.
        stroke(p, c, 1.6);
        p.drawLine(QPointF(13, 17), QPointF(20, 17));
        p.drawLine(QPointF(13, 21), QPointF(18, 21));
        plus(p, c, QPointF(25, 27));
    });
    pair("newPage.png", "newPage-hover.png", [](QPainter &p, const QColor &c) {
        sheet(p, c);
        plus(p, c, QPointF(18.5, 21));
    });
    pair("delete.png", "delete-hover.png", [](QPainter &p, const QColor &c) {
        stroke(p, c);
        p.drawLine(QPointF(8, 10), QPointF(29, 10));
        p.drawLine(QPointF(15, 10), QPointF(16, 6));
        p.drawLine(QPointF(16, 6), QPointF(21, 6));
        p.drawLine(QPointF(21, 6), QPointF(22, 10));
        // The can is left open at the top, where the lid line at y = 10 already closes it.
        QPainterPath can;
        can.moveTo(11, 10);
        can.lineTo(12.5, 31);
        can.lineTo(24.5, 31);
        can.lineTo(26, 10);
        p.drawPath(can);
        p.drawLine(QPointF(16, 15), QPointF(16, 26));
        p.drawLine(QPointF(21, 15), QPointF(21, 26));
    });
    pair("horizion.png", "horizion-hover.png", [](QPainter &p, const QColor &c) { doubleArrow(p, c, true); });
    pair("vertical.png", "vertical-hover.png", [](QPainter &p, const QColor &c) { doubleArrow(p, c, false); });
    pair("preview.png", "preview-hover.png", [](QPainter &p, const QColor &c) {
        sheet(p, c);
        stroke(p, c, 2.2);
        p.drawEllipse(QPointF(17, 19), 5, 5);
        p.drawLine(QPointF(20.5, 22.5), QPointF(25, 27));
    });
    pair("print.png", "print-hover.png", [](QPainter &p, const QColor &c) {
        stroke(p, c);
        p.drawRect(QRectF(12, 6, 13, 8));
        p.drawRoundedRect(QRectF(6, 14, 25, 11), 2, 2);
        p.drawRect(QRectF(12, 21, 13, 10));
        // Filled only from here on: with the brush set earlier, the three outlines above would be
        // solid.
        p.setBrush(c);
        p.drawEllipse(QPointF(26.5, 18), 0.8, 0.8);
    });
    pair("setting.png", "setting-hover.png", [](QPainter &p, const QColor &c) {
        stroke(p, c, 2.2);
        QPainterPath gear;
        const int teeth = 8;
        // Sixteen steps of 22.5 degrees alternate between radius 12 (tooth) and 9 (gap). Step 0
        // runs from (30.5, 18.5) to about (29.6, 23.1); step 1 starts at the same angle on radius
        // 9, about (26.8, 21.9), and the line between the two is the tooth's side.
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal a0 = M_PI * i / teeth, a1 = M_PI * (i + 1) / teeth;
            const qreal r = (i % 2 == 0) ? 12.0 : 9.0;
            const QPointF p0(18.5 + r * std::cos(a0), 18.5 + r * std::sin(a0));
            const QPointF p1(18.5 + r * std::cos(a1), 18.5 + r * std::sin(a1));
            if (i == 0)
                gear.moveTo(p0);
            else
                gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(QPointF(18.5, 18.5), 4, 4);
    });
    pair("exportPdf.png", "exportPdf-hover.png", [](QPainter &p, const QColor &c) {
        sheet(p, c);
        QFont font("DejaVu Sans");
        // The size is in grid units and scales with the picture. The text box below spans the
        // sheet's width, x 9 to 28.
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(c);
        p.drawText(QRectF(9, 16, 19, 10), Qt::AlignCenter, "PDF");
    });
    pair("saveReport.png", "saveReport-hover.png", [](QPainter &p, const QColor &c) {
        stroke(p, c);
        // The outline steps down from y 10 to 13 to form the folder's tab.
        QPainterPath folder;
        folder.moveTo(6, 10);
        folder.lineTo(14, 10);
        folder.lineTo(17, 13);
        folder.lineTo(31, 13);
        folder.lineTo(31, 29);
        folder.lineTo(6, 29);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(6, 17), QPointF(31, 17));
    });
    // File names here do not follow the "-hover" pattern: the first name is still the normal
    // picture, the second the hover one.
    pair("3.png", "1.png", [](QPainter &p, const QColor &c) {
        stroke(p, c);
        QPainterPath disk;
        disk.moveTo(7, 7);
        disk.lineTo(26, 7);
        disk.lineTo(30, 11);
        disk.lineTo(30, 30);
        disk.lineTo(7, 30);
        disk.closeSubpath();
        p.drawPath(disk);
        // The upper rectangle shares the disk's top edge at y = 7, the lower one its bottom edge
        // at y = 30.
        p.drawRect(QRectF(12, 7, 12, 7));
        p.drawRect(QRectF(11, 20, 15, 10));
    });
    // The page-turning pictures are 28 pixels wide instead of 37; their chevrons still use the
    // 37-unit grid.
    pair("prePage.png", "10.png", [](QPainter &p, const QColor &c) { chevron(p, c, true); }, 28);
    pair("nextPage.png", "11.png", [](QPainter &p, const QColor &c) { chevron(p, c, false); }, 28);
    return 0;
}
