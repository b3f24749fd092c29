/*
 * Turns a box line type number into a style-sheet border or a pen, with a plain thin line for
 * unknown numbers.
 */
#include "Report/BoxLine.h"

namespace BoxLine {

void border(int type, QString &style, int &width)
{
    switch (type) {
    case 0: style = "solid"; width = 0; break;
    case 1: style = "solid"; width = 1; break;
    case 2: style = "solid"; width = 2; break;
    case 3: style = "solid"; width = 3; break;
    case 4: style = "dotted"; width = 2; break;
    case 5: style = "dashed"; width = 2; break;
    default: style = "solid"; width = 1; break;
    }
}

static QString rgb(const QColor &c)
{
    return QString("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

QString cellStyleSheet(const QString &selector, int type, bool selected, const QColor &line, const QColor &background)
{
    QString style;
    int width = 0;
    border(type, style, width);
    // Added for every type, so a selected cell of type 0 still shows a 2 px frame, and type 3
    // grows from 3 to 5.
    if (selected)
        width += 2;
    return selector + "{border:" + QString::number(width) + "px " + style + " " + rgb(line) +
           ";background-color:" + rgb(background) + ";}";
}

QPen paperPen(int type, const QColor &line)
{
    if (type == 0)
        return QPen(Qt::NoPen);
    // Paper widths are ten times the screen widths: type 3 is 3 px on screen and 30 here. Type 1
    // and unknown types keep this 10.
    int width = 10;
    Qt::PenStyle style = Qt::SolidLine;
    switch (type) {
    case 2: width = 20; break;
    case 3: width = 30; break;
    case 4: width = 20; style = Qt::DotLine; break;
    case 5: width = 20; style = Qt::DashLine; break;
    default: break;
    }
    return QPen(QBrush(line), width, style, Qt::RoundCap, Qt::RoundJoin);
}

}  // namespace BoxLine
