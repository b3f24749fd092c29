#pragma once
// The six box line types of the report cells (0 no line, 1..3 solid 1..3 px, 4 dotted, 5 dashed):
// the style-sheet border on screen and the pen on paper.
#include <QColor>
#include <QPen>
#include <QString>

namespace BoxLine {
// Style-sheet border style and width in pixels; a selected cell adds 2 to the width.
void border(int type, QString &style, int &width);
// The style sheet of a cell: "<selector>{border:<w>px <style> rgb(r,g,b);background-color:rgb(r,g,b);}".
QString cellStyleSheet(const QString &selector, int type, bool selected, const QColor &line, const QColor &background);
// The frame pen on paper: none for type 0, otherwise the type's width and line style in the
// line colour, round cap and join.
QPen paperPen(int type, const QColor &line);
}  // namespace BoxLine
