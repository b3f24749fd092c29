// Draws the client's pictures into a folder: the tooth pictures of the chart and the icons.
//   BrevantPictureDrawer OUTPUT_DIR
// The output is committed under aiclient/resources/image; run again after changing a drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

const QColor Accent(0, 206, 180);
const QColor Muted(165, 176, 194);

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill, stray pixels would show wherever
    // nothing is drawn.
    image.fill(Qt::transparent);
    return image;
}

// A tooth seen from the side: crown and one or two roots, upper teeth with roots up.
QPainterPath toothShape(int number, const QSizeF &size)
{
    // The tens digit is the quadrant, the units digit the position counted from the middle of the
    // jaw: 16 gives quadrant 1, position 6.
    const int position = number % 10;
    const bool upper = (number / 10) % 2 == 1 || number / 10 == 2 || number / 10 == 6;
    // Molars get two roots: position 6 and up in quadrants 1 to 4, position 4 and up from quadrant
    // 5, the milk teeth. So 15 has one root and 16 two, while 53 has one and 54 two.
    const bool twoRoots = position >= 6 || (number / 10 >= 5 && position >= 4);
    const qreal w = size.width(), h = size.height();
    // Positions 1 to 3 get the wider margin, which makes front teeth narrower: at a width of 22
    // the crown runs from 4.84 to 17.16, for the others from 2.2 to 19.8.
    const qreal crownTop = h * 0.55, margin = w * (position <= 3 ? 0.22 : 0.1);
    QPainterPath path;
    path.moveTo(margin, crownTop);
    // Both control points lie at h - 2, but the curve covers only three quarters of the way to
    // them: with h = 40 it leaves y = 22 and turns at 22 + 0.75 * 16 = 34.
    path.cubicTo(margin, h - 2, w - margin, h - 2, w - margin, crownTop);
    if (twoRoots) {
        // Right tip, fork and left tip in turn. The path ends at the left tip, so closeSubpath()
        // draws that root's outer edge.
        path.lineTo(w * 0.72, 3);
        path.lineTo(w * 0.58, crownTop * 0.75);
        path.lineTo(w * 0.42, crownTop * 0.75);
        path.lineTo(w * 0.28, 3);
    } else {
        path.quadTo(w * 0.62, h * 0.1, w / 2, 2);
        path.quadTo(w * 0.38, h * 0.1, margin, crownTop);
    }
    path.closeSubpath();
    if (!upper)
        return path;
    QTransform flip;
    // The scale acts on a point before the translation, so y becomes h - y: with h = 40 a root tip
    // at 3 moves to 37. In the opposite order the shape would land outside the canvas.
    flip.translate(0, h);
    flip.scale(1, -1);
    return flip.map(path);
}

// Writes one tooth in three looks that share a shape and differ only in colour; number 11 gives
// Selectteeth-11-disable.png, Selectteeth-11-problem.png and Selectteeth-11-toothshape.png. The
// folder must exist already.
void drawTooth(const QString &folder, int number)
{
    struct Look {
        const char *suffix;
        QColor fill;
        QColor edge;
    };
    const Look looks[] = {{"disable", QColor(60, 64, 72), QColor(90, 95, 105)},
                          {"problem", QColor(220, 120, 90), QColor(254, 41, 31)},
                          {"toothshape", QColor(225, 230, 236), Muted}};
    for (const Look &look : looks) {
        QImage image = canvas(22, 40);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look.edge, 1.2));
        painter.setBrush(look.fill);
        painter.drawPath(toothShape(number, image.size()));
        painter.end();
        image.save(QString("%1/Selectteeth-%2-%3.png").arg(folder).arg(number).arg(look.suffix));
    }
}

// A picture that cannot be written is named on stderr and the run goes on with the next one.
void save(const QImage &image, const QString &path)
{
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QImage tick(int size, const QColor &color)
{
    QImage image = canvas(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a fraction of size like the points, so the tick keeps its proportions: about
    // 2.3 wide at 16 pixels and 2.9 at 20.
    painter.setPen(QPen(color, size / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(size * 0.2, size * 0.55), QPointF(size * 0.42, size * 0.75),
                                    QPointF(size * 0.8, size * 0.28)}));
    return image;
}

QImage cross(int size, const QColor &color, qreal width)
{
    QImage image = canvas(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    const qreal a = size * 0.28, b = size * 0.72;
    painter.drawLine(QPointF(a, a), QPointF(b, b));
    painter.drawLine(QPointF(a, b), QPointF(b, a));
    return image;
}

QImage circleArrow(const QColor &color)
{
    QImage image = canvas(32, 32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. This
    // one starts at 60 degrees and ends at 350, leaving a 70 degree gap; the triangle below sits
    // on its starting end.
    painter.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 290 * 16);
    painter.setBrush(color);
    // Without NoPen the 3 pixel pen would also outline the triangle and make it larger and
    // blunter.
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygonF({QPointF(22, 2), QPointF(27, 11), QPointF(17, 11)}));
    return image;
}

QImage photo(const QColor &color)
{
    QImage image = canvas(32, 32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.5));
    painter.drawRoundedRect(QRectF(4, 7, 24, 18), 3, 3);
    painter.drawEllipse(QPointF(16, 16), 5, 5);
    return image;
}

QImage document(const QColor &color)
{
    QImage image = canvas(30, 30);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.2));
    painter.drawRoundedRect(QRectF(6, 3, 18, 24), 2, 2);
    for (int y : {10, 15, 20})
        painter.drawLine(QPointF(10, y), QPointF(20, y));
    return image;
}

// The film tool bar's icons, 44 x 44: each drawn once muted and once in the accent colour.
QImage toolIcon(const QString &kind, const QColor &color)
{
    // A kind that matches no branch below yields a fully transparent picture, without a message.
    QImage image = canvas(44, 44);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen pen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Fills the triangle without an outline. The saved state brings the stroke pen and the empty
    // brush back, which the reset icon needs for the dot it draws after its arrow head.
    const auto arrowHead = [&painter, &color](QPointF tip, QPointF a, QPointF b) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({tip, a, b}));
        painter.restore();
    };
    if (kind == "LeftTurn" || kind == "RightTurn") {
        // Three quarters of a circle; the arrow heads the way the film turns.
        const bool clockwise = kind == "RightTurn";
        // Both arcs start at three o'clock around (22, 23) with radius 12. A positive span runs
        // counterclockwise over the top (22, 11), a negative one along the bottom (22, 35), and
        // the head sits at that first quarter. Both heads point right, which is clockwise at the
        // top and counterclockwise at the bottom.
        painter.drawArc(QRectF(10, 11, 24, 24), 0, clockwise ? 270 * 16 : -270 * 16);
        if (clockwise)
            arrowHead(QPointF(22, 6), QPointF(29, 11), QPointF(22, 16));
        else
            arrowHead(QPointF(22, 40), QPointF(29, 35), QPointF(22, 30));
    } else if (kind == "VerticalMirror" || kind == "HorizontalMirror") {
        const bool vertical = kind == "VerticalMirror";
        painter.save();
        // Horizontal reuses the vertical drawing turned by 90 degrees about the centre. Qt applies
        // the last transform first, so (22, 6) goes to (0, -16), then (16, 0), then (38, 22), and
        // the axis lies level.
        if (!vertical) {
            painter.translate(22, 22);
            painter.rotate(90);
            painter.translate(-22, -22);
        }
        painter.setPen(QPen(color, 2, Qt::DashLine));
        painter.drawLine(QPointF(22, 6), QPointF(22, 38));
        painter.setPen(pen);
        painter.drawPolygon(QPolygonF({QPointF(18, 12), QPointF(18, 32), QPointF(7, 32)}));
        painter.drawPolygon(QPolygonF({QPointF(26, 12), QPointF(26, 32), QPointF(37, 32)}));
        painter.restore();
    } else if (kind == "Enlarge" || kind == "Shrink") {
        painter.drawEllipse(QRectF(8, 8, 22, 22));
        painter.drawLine(QPointF(27, 27), QPointF(37, 37));
        painter.drawLine(QPointF(13, 19), QPointF(25, 19));
        if (kind == "Enlarge")
            painter.drawLine(QPointF(19, 13), QPointF(19, 25));
    } else if (kind == "reset") {
        painter.drawArc(QRectF(9, 9, 26, 26), 100 * 16, 300 * 16);
        arrowHead(QPointF(12, 8), QPointF(21, 6), QPointF(16, 15));
        painter.drawEllipse(QPointF(22, 22), 2, 2);
    } else if (kind == "Download") {
        painter.drawLine(QPointF(22, 7), QPointF(22, 27));
        painter.drawPolyline(QPolygonF({QPointF(14, 20), QPointF(22, 28), QPointF(30, 20)}));
        painter.drawPolyline(QPolygonF({QPointF(8, 29), QPointF(8, 37), QPointF(36, 37), QPointF(36, 29)}));
    }
    return image;
}

// A page with a downward arrow.
QImage downloadDocument(const QColor &color)
{
    QImage image = canvas(30, 30);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // An open polyline: the upper right corner from (14, 3) to (24, 13) is left out, and the arrow
    // at x = 20 is drawn through that gap.
    painter.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(6, 3), QPointF(6, 27), QPointF(24, 27), QPointF(24, 13)}));
    painter.drawLine(QPointF(20, 3), QPointF(20, 15));
    painter.drawPolyline(QPolygonF({QPointF(16, 11), QPointF(20, 15.5), QPointF(24, 11)}));
    painter.drawLine(QPointF(10, 21), QPointF(20, 21));
    return image;
}

QImage checkBox(const QColor &edge, bool ticked)
{
    QImage image = canvas(24, 24);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 2));
    painter.setBrush(ticked ? edge : Qt::transparent);
    painter.drawRoundedRect(QRectF(2, 2, 20, 20), 4, 4);
    // The tick is dark to stand out against the filled box. Its image and the target are both 20
    // pixels, so it is copied without scaling.
    if (ticked)
        painter.drawImage(QRect(2, 2, 20, 20), tick(20, QColor(38, 41, 48)));
    return image;
}

// The panel title's arrow: pointing down while expanded, right while collapsed.
QImage chevron(bool down, const QColor &color)
{
    QImage image = canvas(24, 24);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (down)
        painter.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
    else
        painter.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
    return image;
}

// The program's icon: a tooth on a rounded square in the accent colour.
QImage programIcon()
{
    QImage image = canvas(64, 64);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(38, 41, 48));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // Centres the 36 x 44 tooth in the 64 pixel icon: 14 + 36 + 14 and 10 + 44 + 10.
    painter.translate(14, 10);
    painter.setBrush(Accent);
    painter.drawPath(toothShape(36, QSizeF(36, 44)));
    return image;
}

QImage person(bool man)
{
    QImage image = canvas(24, 24);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = man ? QColor(90, 160, 230) : QColor(230, 120, 170);
    painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    if (man) {
        painter.drawEllipse(QPointF(10, 14), 6, 6);
        painter.drawLine(QPointF(14.5, 9.5), QPointF(21, 3));
        painter.drawLine(QPointF(21, 3), QPointF(15, 3));
        painter.drawLine(QPointF(21, 3), QPointF(21, 9));
    } else {
        painter.drawEllipse(QPointF(12, 9), 6, 6);
        painter.drawLine(QPointF(12, 15), QPointF(12, 23));
        painter.drawLine(QPointF(8, 19), QPointF(16, 19));
    }
    return image;
}

// A tag with a plus: adds a problem to the tooth.
QImage addLabel(const QColor &color)
{
    QImage image = canvas(18, 18);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(QPolygonF({QPointF(2, 5), QPointF(11, 5), QPointF(16, 9), QPointF(11, 13), QPointF(2, 13)}));
    painter.drawLine(QPointF(6.5, 7), QPointF(6.5, 11));
    painter.drawLine(QPointF(4.5, 9), QPointF(8.5, 9));
    return image;
}

// A pencil over a line: edits the tooth's notes.
QImage editNote(const QColor &color)
{
    QImage image = canvas(18, 18);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(QPolygonF({QPointF(4, 12), QPointF(12, 4), QPointF(14, 6), QPointF(6, 14), QPointF(3.5, 14.5)}));
    painter.drawLine(QPointF(10.5, 5.5), QPointF(12.5, 7.5));
    painter.drawLine(QPointF(9, 16), QPointF(16, 16));
    return image;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Must come before argc is tested: the constructor takes Qt's own options, such as -platform,
    // out of argc and argv, and what is left in argv[1] is the folder.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: BrevantPictureDrawer OUTPUT_DIR\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString right = root + "/RightWidget", left = root + "/LeftWidget", icon = root + "/Icon";
    const QString toolbar = root + "/Toolbar";
    // QImage::save() creates no folders. mkpath() makes missing parents too and accepts a folder
    // that exists, so repeated runs work.
    for (const QString &folder : {right, left, icon, toolbar})
        QDir().mkpath(folder);

    // Quadrants 1 to 4 hold eight permanent teeth each, 5 to 8 five milk teeth each: 52 numbers
    // and 156 pictures.
    for (int quadrant = 1; quadrant <= 8; ++quadrant) {
        for (int tooth = 1; tooth <= (quadrant <= 4 ? 8 : 5); ++tooth)
            drawTooth(right, quadrant * 10 + tooth);
    }
    save(person(true), right + "/sex_man.png");
    save(person(false), right + "/sex_woman.png");

    save(chevron(true, Muted), right + "/drop_down.png");
    save(chevron(true, Accent), right + "/drop_down_hover.png");
    save(chevron(false, Muted), right + "/drop_shrink.png");
    save(chevron(false, Accent), right + "/drop_shrink_hover.png");

    save(programIcon(), icon + "/Brevant.png");
    save(tick(16, Qt::white), icon + "/selected.png");
    save(cross(8, Qt::white, 1.4), icon + "/analysisreport-problem-botton-close.png");
    save(cross(24, Muted, 2.5), icon + "/NoticeClose.png");
    save(downloadDocument(Muted), icon + "/download_PDF.png");
    save(addLabel(Muted), icon + "/AddLabel.png");
    save(addLabel(Accent), icon + "/AddLabel_Hover.png");
    save(editNote(Muted), icon + "/EditNote.png");
    save(editNote(Accent), icon + "/EditNote_Hover.png");
    // The kind is both the branch taken in toolIcon() and the file name, so a new icon needs its
    // name in this list and a branch there; a misspelt one would be written as an empty picture.
    for (const char *kind : {"LeftTurn", "RightTurn", "VerticalMirror", "HorizontalMirror", "Enlarge", "Shrink", "reset",
                             "Download"}) {
        save(toolIcon(kind, Muted), toolbar + "/" + kind + ".png");
        save(toolIcon(kind, Accent), toolbar + "/" + kind + "_hover.png");
    }

    save(circleArrow(Muted), left + "/reanalyze.png");
    save(circleArrow(Accent), left + "/reanalyze_hover.png");
    save(photo(Muted), left + "/ViewOriginalPhoto.png");
    save(photo(Accent), left + "/ViewOriginalPhoto_hover.png");
    save(document(Accent), left + "/NotesForUsers_hover.png");
    save(checkBox(Muted, false), left + "/uncheckBox.png");
    save(checkBox(Accent, false), left + "/checkBox_hover.png");
    save(checkBox(Accent, true), left + "/checked.png");
    return 0;
}
