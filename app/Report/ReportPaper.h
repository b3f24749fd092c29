#pragma once
// A report page on paper. PaperPage is what one page puts on paper, taken from the page widget
// on the GUI thread; PaperJob is what every page of one job shares, fetched before the first page
// is drawn. Layout and drawing use nothing else, so they can run on a worker thread.
//
// The paper follows the page's own proportions: a header band (logo, patient lines, date in
// columns 1 : 2 : 1), the image cell, the text cell and two footer rows. Every text is printed
// whole, wrapped within its cell; rows grow with the font. When the texts at the report font
// size leave the picture less than half of its place, or a word is wider than its cell, the font
// is made smaller until everything fits (down to 6 points).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include "Records/Clinic.h"

class QPainter;
class QPaintDevice;

struct PaperPage {
    bool logoShown = true;
    bool patientShown = true;
    QString patient;  // the patient lines, separated by "\n"
    bool dateShown = true;
    QString date;
    QImage picture;   // the image cell's picture; null when the cell is empty
    QString information;  // the image information line
    bool informationShown = false;
    QString text;     // the comment, in lines ending in "\n"
    bool nameShown = true;
    QString name;
    bool doctorShown = true;
    QString doctor;
    bool addressShown = true;
    QString address;
    bool phoneShown = true;
    QString phone;
    int imageLineType = 1;
    QColor imageLine = QColor(0, 255, 0);
    QColor imageBackground = Qt::white;
    bool textCell = false;
    QString textAlign = "Left";
    QColor textColor = Qt::black;
    int textLineType = 1;
    QColor textLine = QColor(0, 255, 0);
    QColor textBackground = Qt::white;
};

struct PaperJob {
    Clinic clinic;
    QImage logo;
    QString family;    // the font family the editor shows
    int fontSize = 0;  // the report font size; 0 or less prints at 32 points
    // The paper's printable rectangle in pixels at 300 dpi; the font size is scaled to it.
    QSize paperPixels = QSize(2480, 3508);
};

// Where everything of one page goes, in device pixels of the painter's viewport.
struct PaperLayout {
    QFont font;
    int lineHeight = 0;
    QRect logo, patient, date;
    QRect frame;         // the image cell's frame
    QRect picture;       // the scaled picture inside it (empty when there is none)
    QRect information;   // the information line under the picture
    QRect textCell;      // empty when the page has no text cell
    QRect comment;       // the comment's lines inside the text cell
    QRect name, doctor, address, phone;
    QVector<QStringList> lines;  // wrapped texts, by the Text enum below
    enum Text { Logo, Patient, Date, Information, Comment, Name, Doctor, Address, Phone, TextCount };
};

// The pixel size of the report font at fontSize on a device of the given resolution.
int paperFontPixels(const PaperJob &job, int dpi);
PaperLayout layoutPaperPage(const PaperPage &page, const PaperJob &job, const QRect &viewport, QPaintDevice *device);
void drawPaperPage(QPainter &painter, const PaperPage &page, const PaperJob &job);
