#pragma once
// A report page on paper. PaperPage is the editor's page as it stands: its size, where each cell
// and text lies on it, the fonts it shows and where the editor breaks each text into lines. It is
// taken from the page widget on the GUI thread; PaperJob is what every page of one job shares,
// fetched before the first page is drawn. Drawing uses nothing else, so it can run on a worker.
//
// The paper page is the editor's page scaled to the paper: cells, picture and fonts keep their
// proportions to the page, and every line breaks after the word it breaks after on screen. Only
// a text that the editor shows cut short (wider than its cell) is wrapped anew on paper, whole,
// within its cell, at a smaller size when it would not fit otherwise.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>

#include "Records/Clinic.h"

class QPainter;
class QPaintDevice;

// The report font size of the tool bar ([ReportSetting] FontSize): the size of every text of the
// page relative to the page, the same in the editor and on paper.
namespace ReportFont {
constexpr int kSmallest = 2;  // the range the tool bar's paper sizes offer
constexpr int kLargest = 90;
constexpr int kDefault = 60;
// The stored text as a size: a whole number within the range, else the default (with a log line).
int fromText(const QString &text);
// Whether the text is such a whole number.
bool isValid(const QString &text);
// The pixel size of the texts on a page pageWidth pixels wide: the default size gives the
// program's 13-pixel text on a page 500 pixels wide.
int pixels(int pageWidth, int size);
}  // namespace ReportFont

// One text of the page. Page pixels, origin at the page's top left.
struct PaperText {
    QRectF cell;            // where the text is drawn
    QFont font;             // the editor's font, its pixel size on the editor's page
    QStringList lines;      // the lines as the editor breaks them
    QVector<qreal> tops;    // the top of each line, from the cell's top
    qreal ascent = 0;       // of the editor's font
    qreal lineHeight = 0;   // of the editor's font
    int align = Qt::AlignLeft;  // horizontal placement of each line
    QColor color = Qt::black;
    // The editor shows the text cut short: on paper it is wrapped anew, whole, from these
    // paragraphs (vertically centred when centred is set).
    bool rewrap = false;
    bool centred = true;
    QStringList paragraphs;
};

struct PaperPage {
    QSizeF size;  // the editor's page
    QVector<PaperText> texts;
    QRectF logoBox;          // where the logo picture goes; empty when no picture is shown
    QRectF imageFrame;       // the image cell
    QImage picture;          // the image cell's picture, whole; null when the cell is empty
    QRectF pictureBox;       // where the editor shows it
    int imageLineType = 1;
    QColor imageLine = QColor(0, 255, 0);
    QColor imageBackground = Qt::white;
    bool textCell = false;
    QRectF textFrame;        // the text cell
    int textLineType = 1;
    QColor textLine = QColor(0, 255, 0);
    QColor textBackground = Qt::white;
};

struct PaperJob {
    Clinic clinic;
    QImage logo;
};

// Page pixels to the painter's viewport: the page scaled as a whole into the viewport less a
// margin of one hundredth of its width, centred across and from the top.
QTransform paperTransform(const QSizeF &page, const QRect &viewport);
// Where each text's lines go on paper and in which font: the editor's lines and font scaled,
// made smaller only when a line would leave its cell; texts to wrap anew wrapped whole.
struct PaperLines {
    QFont font;
    QStringList lines;
    QVector<QPointF> baselines;  // device pixels, the start of each line
};
QVector<PaperLines> layoutPaperTexts(const PaperPage &page, const QTransform &toPaper, QPaintDevice *device);
void drawPaperPage(QPainter &painter, const PaperPage &page, const PaperJob &job);
