/*
 * Draws the export button and, on a click, makes an A4 report from the report data and the tooth
 * store. The chosen file name goes to exportTo, which writes at once or, while the report data is
 * pending, queues the name until dataReady. The PDF is painted in memory first and only its bytes
 * are passed on for writing. document drives the pages: a cover, the analysis of kind 0 and, where
 * the findings call for it, that of kind 1. Page number and page total are members shared by the
 * drawing methods, so document sets them before drawing and breakPage moves them on.
 */
#include "ExportToPDF.h"

#include <utility>

#include "AskedWork.h"
#include "Look.h"
#include "ProblemList.h"
#include "ToothProblemStore.h"
#include "WriteAside.h"
#include "quillon/platform/qt/WholeFiles.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>

namespace {

const QColor BandColor(196, 228, 243);
const QColor LeftOutColor(192, 57, 43);
// Sizes on the pages are in the writer's own units. At QPdfWriter's default of 1200 dots per inch
// the film box is 2 inches wide and 2.5 inches high, so a change of resolution would resize the
// whole layout.
constexpr int FilmWidth = 2400;
constexpr int FilmHeight = 3000;

QString pdfText(const char *text)
{
    return translate(QStringLiteral("ExportToPDF"), QString::fromUtf8(text));
}

QTextOption centred()
{
    return QTextOption(Qt::AlignCenter);
}

void drawLeft(QPainter &painter, const QRect &rect, const QString &text)
{
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void setPixelSize(QPainter &painter, int size)
{
    // The painter keeps this font until its state is restored, so callers wrap the call in save
    // and restore.
    QFont font = painter.font();
    font.setPixelSize(size);
    painter.setFont(font);
}

// The film inside its box with its aspect ratio kept, centred.
void drawFilm(QPainter &painter, const QRect &box, const QPixmap &film)
{
    // A missing film leaves its box blank. The rest of the cover does not move, because positions
    // there come from the boxes and not from the picture.
    if (film.isNull())
        return;
    const QPixmap scaled = film.scaled(box.size(), Qt::KeepAspectRatio, Qt::FastTransformation);
    // A film of 1200 by 1000 in the 2400 by 3000 box becomes 2400 by 2000 and is set 500 below the
    // top of the box.
    const QPoint at(box.left() + (box.width() - scaled.width()) / 2, box.top() + (box.height() - scaled.height()) / 2);
    painter.drawPixmap(at, scaled);
}

// Items laid into lines no wider than width; an item that does not fit starts a new line.
QStringList wrapItems(const QStringList &items, const QFontMetrics &fm, int width)
{
    QStringList lines;
    QString current;
    for (const QString &item : items) {
        // The joined text is measured, and an exact fit stays on the line. With a width of 1000
        // and items about 400 wide, two share the first line and the third starts the next.
        if (width < fm.horizontalAdvance(current + item)) {
            lines << current;
            current.clear();
        }
        current += item;
    }
    // The open line is added even when it is empty, so an empty item list gives one empty line.
    // drawAnalysisPage relies on that to recognise that there is nothing to list.
    lines << current;
    return lines;
}

}  // namespace

ExportToPDF::ExportToPDF(QWidget *parent) : QWidget(parent), m_radius(scaleWidth(10))
{
    setFixedHeight(scaleHeight(55));
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setPixmap(QPixmap(QStringLiteral(":/Icon/image/download_PDF.png")));
    m_text = new QLabel(this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setObjectName(QStringLiteral("exportPdfText"));
    m_text->setFont(appFont(20, false));
    setPanelTextColor(m_text);
    auto *layout = new QHBoxLayout(this);
    // The equal stretches before and after the labels keep icon and text together in the middle at
    // any button width.
    layout->addStretch();
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
    layout->addStretch();
}

void ExportToPDF::setCaption(const QString &text)
{
    if (m_text)
        m_text->setText(text);
}

void ExportToPDF::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_buttonColor);
    // The rectangle is one pixel smaller at the right and bottom so that the smoothed edge stays
    // inside the widget.
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), m_radius, m_radius);
}

void ExportToPDF::enterEvent(QEvent *event)
{
    // Only the alpha changes, to about half, and the colour itself is kept. paintEvent reads it at
    // the repaint that update schedules, and leaveEvent sets it back to 255.
    m_buttonColor.setAlpha(128);
    update();
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void ExportToPDF::leaveEvent(QEvent *event)
{
    m_buttonColor.setAlpha(255);
    update();
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

QString pdfFileName(const QString &chosen)
{
    // An empty name stays empty, so that the caller can still tell a cancelled dialog. "scan.PDF"
    // is kept as it is, while "scan.v2" becomes "scan.v2.pdf": the dialog's default suffix does
    // not help there, since the name already has a dot.
    if (chosen.isEmpty() || chosen.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".pdf");
}

void ExportToPDF::mouseReleaseEvent(QMouseEvent *event)
{
    // Emitted before the dialog opens, so a directly connected slot has run before exportTo looks
    // at m_dataPending. The dialog runs its own event loop, in which pending data can also become
    // ready.
    emit clicked();
    QFileDialog dialog(this, pdfText("ExportPDF"), QString(), QStringLiteral("*.pdf"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // Cancelling and an empty selection both end as an empty name, and then nothing is exported.
    const QString fileName = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                                 ? pdfFileName(dialog.selectedFiles().first())
                                 : QString();
    if (!fileName.isEmpty())
        exportTo(fileName);
    QWidget::mouseReleaseEvent(event);
}

void ExportToPDF::exportTo(const QString &fileName)
{
    // The name is kept with the number of its asked work, and nothing is drawn yet. dataReady
    // later takes that number and builds the document from the data of that time.
    if (m_dataPending) {
        // Asked work: a close meanwhile waits for it or says it was not made.
        m_waitingFiles.append(
            {fileName, AskedWork::instance().begin(translate(QStringLiteral("MainWindow"), QStringLiteral("PDF report %1"))
                                                       .arg(fileName))});
        return;
    }
    const int asked =
        AskedWork::instance().begin(translate(QStringLiteral("MainWindow"), QStringLiteral("PDF report %1")).arg(fileName));
    // Both routes take the work before calling writeAsked, which ends it with done.
    AskedWork::instance().take(asked);
    writeAsked(fileName, asked);
}

void ExportToPDF::writeAsked(const QString &fileName, int asked)
{
    // Made here, written on the writer's thread: a slow disk never holds the window, and a close
    // waits for the write as for any asked work.
    const QPointer<ExportToPDF> self(this);
    // document() is an argument, so it runs here before the write starts, and later changes to the
    // report data or the tooth store do not reach this file. The callback holds a QPointer because
    // the button may be destroyed before the write ends; the pointer then reads as null instead of
    // dangling.
    writeAside(fileName, document(), [self, asked](bool written, const QString &reason) {
        if (!written)
            showClientMessage(self.data(), pdfText("ExportPDF"), pdfText("The PDF could not be written: ") + reason,
                              pdfText("OK"));
        // Reached after success and after failure alike. Without it a failed write would leave the
        // work open and a close would go on waiting for it.
        AskedWork::instance().done(asked);
    });
}

void ExportToPDF::dataReady()
{
    // The flag is cleared and the list emptied before the first write. An export asked for during
    // the loop then goes straight to writing, and cannot change the list being walked or cause a
    // file to be written twice.
    m_dataPending = false;
    const QList<QPair<QString, int>> files = std::exchange(m_waitingFiles, {});
    for (const auto &file : files) {
        // A file whose work can no longer be taken is skipped. The others are written in the order
        // they were asked for.
        if (AskedWork::instance().take(file.second))
            writeAsked(file.first, file.second);
    }
}

// The direct counterpart of writeAsked: it writes on the calling thread, registers no asked work
// and gives the result back to the caller, with the reason in error.
bool ExportToPDF::writeDocument(const QString &fileName, QString *error)
{
    // Whole or not at all (the platform's checked writer): a failed export leaves no file that a
    // reader cannot open, and an older file of that name stays as it was.
    return quillon::platform::writeWholeFile(fileName, document(), error);
}

QByteArray ExportToPDF::document()
{
    // The document is made in memory; its writer counts every byte.
    QByteArray document;
    // The order of these locals matters: the buffer points at the byte array, the writer at the
    // buffer and the painter at the writer, and they are destroyed in reverse.
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    // Page breaks inside the analysis pages reach this writer only.
    const QMetaObject::Connection breaks =
        connect(this, &ExportToPDF::newPage, this, [&writer] { writer.newPage(); }, Qt::DirectConnection);

    // The cover and the page for kind 0 are present in every report. breakPage adds one for each
    // further page it starts.
    m_pageCount = 2;
    bool deciduousPage = false;
    for (const ToothFindings &tooth : ToothProblemStore::instance().teeth()) {
        if (tooth.kind == 1 && !tooth.problems.isEmpty()) {
            deciduousPage = !tooth.unidentified;
            break;
        }
    }
    if (deciduousPage)
        m_pageCount = 3;

    m_currentPage = 1;
    drawCoverPage(painter);
    writer.newPage();
    m_currentPage = 2;
    drawAnalysisPage(painter, 0);
    if (deciduousPage) {
        writer.newPage();
        // Counted on rather than set to 3, because the page before may have broken. After one
        // break there, this page is number 4 of 4.
        ++m_currentPage;
        drawAnalysisPage(painter, 1);
    }
    // The connected lambda refers to the local writer, so it must be gone before this method
    // returns. Otherwise the next export's page break would also call a writer that no longer
    // exists.
    disconnect(breaks);
    // Ending the painter makes the writer finish the PDF. The bytes are not a complete document
    // before that, so this has to come before the return.
    painter.end();
    return document;
}

void ExportToPDF::drawCoverPage(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = painter.viewport();
    const int w = r.width();

    painter.save();
    setPixelSize(painter, 500);
    const QRect title(0, 100, w, 800);
    painter.drawText(title, pdfText("Dental film analysis report"), centred());
    painter.restore();

    painter.save();
    painter.setPen(QPen(Qt::gray, 10));
    // From here down each box is placed from the bottom of an earlier one, so changing one height
    // moves what follows it.
    const QRect clinic(0, title.bottom(), w, 400);
    const QString none = pdfText("None");
    painter.drawText(clinic,
                     pdfText("Tel: ") + (m_data.clinicPhone.isEmpty() ? none : m_data.clinicPhone) + QString(8, ' ') +
                         pdfText("Address: ") + (m_data.clinicAddress.isEmpty() ? none : m_data.clinicAddress),
                     centred());
    painter.restore();

    const QRect patient(0, clinic.bottom(), w, 400);
    const int cy = patient.center().y();
    painter.drawLine(0, cy, 1000, cy);
    // The four values are filled in by a single arg call, so a percent sign and digit inside a
    // name or remark is not taken for a placeholder. The sex is translated as it is drawn, and the
    // others appear as stored.
    painter.drawText(patient,
                     QStringLiteral("%1 %2 %3 %4")
                         .arg(m_data.patientName, translate(QStringLiteral("ExportToPDF"), m_data.patientSex),
                              m_data.patientAge, m_data.remark),
                     centred());
    painter.drawLine(w, cy, w - 1000, cy);

    const QRect band(0, patient.bottom(), w, 400);
    painter.save();
    painter.setBrush(BandColor);
    painter.drawRect(band);
    painter.drawText(band, pdfText("X-ray film"), centred());
    painter.restore();

    const QRect plain(0, band.bottom() + 100, w, FilmHeight);
    drawFilm(painter, QRect((plain.width() - FilmWidth) / 2, plain.top(), FilmWidth, plain.height()), m_data.filmImage);
    painter.save();
    painter.setPen(QPen(Qt::gray, 10));
    const QRect plainCaption(0, plain.bottom() + 100, w, 400);
    painter.drawText(plainCaption, pdfText("The original X-ray film"), centred());
    painter.restore();

    const QRect annotated(0, plainCaption.bottom() + 100, w, FilmHeight);
    drawFilm(painter, QRect((annotated.width() - FilmWidth) / 2, annotated.top(), FilmWidth, annotated.height()),
             m_data.annotatedImage);
    painter.save();
    painter.setPen(QPen(Qt::gray, 10));
    const QRect annotatedCaption(0, annotated.bottom() + 100, w, 400);
    painter.drawText(annotatedCaption, pdfText("Diagnostic X-ray film"), centred());
    painter.restore();
    if (m_data.leftOutFindings > 0) {
        // A finding the film could not show is said, so that its tooth never reads as clear.
        painter.save();
        painter.setPen(QPen(LeftOutColor, 10));
        painter.drawText(QRect(0, annotatedCaption.bottom() + 50, w, 400),
                         leftOutText(QStringLiteral("ExportToPDF"), m_data.leftOutFindings), centred());
        painter.restore();
    }

    painter.save();
    // The space below the caption is shared out by fixed offsets: the line on left-out findings
    // takes 50 to 450, the rule is drawn near 550 and the comment starts at 600. The comment
    // therefore stays in place whether or not that line is drawn.
    const QRect comment(0, annotatedCaption.bottom() + 600, w, 1800);
    setPixelSize(painter, 220);
    const QString commentText = pdfText("Comment: ");
    painter.drawText(comment, commentText, QTextOption(Qt::AlignLeft | Qt::AlignTop));
    // Taken after the font size is set, since the metrics keep the font they were made from and
    // would not follow a later change.
    const QFontMetrics fm = painter.fontMetrics();
    // The legend starts right of the word and returns to this indent on each new row.
    const int x0 = fm.horizontalAdvance(commentText);
    int x = x0;
    int y = comment.top();
    for (const auto &entry : m_data.legend) {
        const int nameWidth = fm.horizontalAdvance(entry.first);
        // The circle is 200 across and centred on the text row, with the name 300 from its left
        // edge. For x 1000 and a name 600 wide, the name starts at 1300 and the next entry at
        // 2050, which leaves a gap of 150.
        QRect circle(x, y + fm.height() / 2 - 100, 200, 200);
        QRect text(x + 300, y, nameWidth, fm.height());
        if (r.right() < circle.right() + text.width()) {
            y += fm.height();
            x = x0;
            circle = QRect(x, y + fm.height() / 2 - 100, 200, 200);
            text = QRect(x + 300, y, nameWidth, fm.height());
        }
        painter.setBrush(entry.second);
        painter.drawEllipse(circle);
        painter.drawText(text, entry.first, QTextOption(Qt::AlignLeft | Qt::AlignTop));
        x += nameWidth + 450;
    }
    painter.restore();

    painter.save();
    const QRect rule(0, annotatedCaption.bottom() + 500, w, 100);
    painter.setPen(QPen(BandColor, 10));
    painter.drawLine(rule.left(), rule.center().y(), rule.right(), rule.center().y());
    painter.restore();

    painter.restore();
    drawPageFooter(painter, 1);
}

void ExportToPDF::drawPageBand(QPainter &painter, int kind)
{
    painter.save();
    painter.setBrush(BandColor);
    // drawAnalysisPage works out its positions from a band of this same size and place, so the two
    // must be changed together.
    const QRect band(0, 100, painter.viewport().width(), 200);
    painter.drawRect(band);
    painter.drawText(band, kind == 0 ? pdfText("Constant") : pdfText("Milk"), centred());
    painter.restore();
}

void ExportToPDF::breakPage(QPainter &painter, int kind)
{
    // The order matters. The total is raised first so that the closing page's footer counts the
    // page to come, and the footer is drawn before newPage because the painter cannot go back to a
    // finished page. The signal turns the page only while document has its connection in place.
    ++m_pageCount;
    drawPageFooter(painter, m_currentPage);
    emit newPage();
    ++m_currentPage;
    drawPageBand(painter, kind);
}

void ExportToPDF::drawAnalysisPage(QPainter &painter, int kind)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = painter.viewport();
    const int w = r.width();
    const int h = r.height();
    const QFont plainFont = painter.font();
    QFont boldFont = plainFont;
    boldFont.setWeight(QFont::Bold);
    const QRect band(0, 100, w, 200);
    drawPageBand(painter, kind);

    const QRect heading1(0, band.bottom() + 200, w, 200);
    painter.setFont(boldFont);
    drawLeft(painter, heading1, pdfText("Analysis of disease condition"));
    painter.setFont(plainFont);

    QRect summary(0, heading1.bottom() + 100, w, 200);
    // Measured with the plain font back in place, as the lines below are drawn in it and not in
    // the bold of the heading.
    const QFontMetrics fm = painter.fontMetrics();
    QStringList items;
    const QMap<QString, int> counts = ToothProblemStore::instance().problemCountsByKind(kind);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        items << QStringLiteral("%1 %2  ").arg(it.key()).arg(it.value());
    QStringList lines = wrapItems(items, fm, w);
    // With no findings the single empty line is kept and "None" follows it, so the word stands on
    // the second row, 200 lower.
    if (lines.size() == 1 && lines.first().isEmpty())
        lines << pdfText("None");
    for (int i = 0; i < lines.size(); ++i)
        drawLeft(painter, QRect(summary.left(), summary.top() + 200 * i, summary.width(), summary.height()), lines[i]);
    // The box grows by 200 for each line, so that the next heading clears them: two lines give a
    // height of 600.
    summary.setHeight(summary.height() + 200 * lines.size());

    const QRect heading2(0, summary.bottom() + 400, w, 200);
    painter.setFont(boldFont);
    drawLeft(painter, heading2, pdfText("Problematic tooth"));
    painter.setFont(plainFont);

    QRect list(0, heading2.bottom() + 200, w, 600);
    int i = 0;
    bool found = false;
    // As the tooth list: the first teeth, then a line that says how many more there are.
    int listed = 0, more = 0;
    // Draws one row and moves on, sharing i and list with the code below. When the row would come
    // too close to the page end, a new page is started, and list, i and y are all reset, since y
    // was worked out for the old page.
    const auto drawLine = [&](const QString &line) {
        int y = 200 * i;
        if (h < list.bottom() + y + 400) {
            breakPage(painter, kind);
            list = QRect(0, band.bottom() + 200, w, 200);
            i = 0;
            y = 0;
        }
        drawLeft(painter, QRect(list.left(), list.top() + y, list.width(), list.height()), line);
        ++i;
    };
    for (const ToothFindings &tooth : ToothProblemStore::instance().teeth()) {
        if (tooth.kind != kind || tooth.problems.isEmpty())
            continue;
        found = true;
        // The limit counts teeth and not rows: a tooth whose problems wrap over three rows still
        // counts once. Teeth beyond it only raise the number shown in the closing line.
        if (listed == GroupContentWidget::MaxRows) {
            ++more;
            continue;
        }
        ++listed;
        // A finding off the chart is listed as the screen names it: an unidentified tooth.
        const QString toothName =
            tooth.unidentified
                ? translate(QStringLiteral("HoverWidget"), QStringLiteral("Unidentified Tooth: ")) +
                      QString::number(tooth.number)
                : QString::number(tooth.number);
        QStringList toothItems;
        for (int p = 0; p < tooth.problems.size(); ++p) {
            // The tooth's name and its first problem form one item. wrapItems breaks only between
            // items, so the name is never left alone at the end of a row.
            toothItems << (p == 0 ? QStringLiteral("%1 %2  ").arg(toothName, tooth.problems[p])
                                  : QStringLiteral("%1    ").arg(tooth.problems[p]));
        }
        for (const QString &line : wrapItems(toothItems, fm, w))
            drawLine(line);
    }
    if (more > 0)
        drawLine(unlistedTeethText(QStringLiteral("ExportToPDF"), more));
    if (!found)
        drawLeft(painter, list, pdfText("None"));
    // The box is cut to the rows on the current page so that the chart follows them: three rows
    // make it 600 high. With "None" it is 0 high, and the 600 added next still carries the chart
    // past that word.
    list.setHeight(200 * i);

    int top = list.bottom() + 600;
    // A chart that would reach the footer goes to a page of its own.
    if (top + chartHeight(painter, kind) > r.bottom() - 600) {
        breakPage(painter, kind);
        top = band.bottom() + 200;
    }
    if (kind == 1)
        drawDeciduousChart(painter, top);
    else
        drawPermanentChart(painter, top);
    painter.restore();
    // The current number is used and not a fixed one, as the list or the chart may have started
    // new pages.
    drawPageFooter(painter, m_currentPage);
}

void ExportToPDF::drawPermanentChart(QPainter &painter, int top)
{
    drawChart(painter, 0, top);
}

void ExportToPDF::drawDeciduousChart(QPainter &painter, int top)
{
    drawChart(painter, 1, top);
}

namespace {

QString chartPicture(const ToothFindings &tooth)
{
    // Problems outrank a missing tooth: one that has both gets the problem picture. Tooth 36 with
    // a problem gives ":/RightWidget/image/Selectteeth-36-problem.png".
    const QString name = !tooth.problems.isEmpty() ? QStringLiteral("Selectteeth-%1-problem.png")
                         : tooth.missing         ? QStringLiteral("Selectteeth-%1-disable.png")
                                                 : QStringLiteral("Selectteeth-%1-toothshape.png");
    return QStringLiteral(":/RightWidget/image/%1").arg(name.arg(tooth.number));
}

int lastOfUpperRow(int kind)
{
    // drawChart changes rows when it meets exactly this number, so the chart order must contain it
    // and place it after the other upper teeth.
    return kind == 0 ? 28 : 65;
}

}  // namespace

int ExportToPDF::chartHeight(QPainter &painter, int kind) const
{
    const QFontMetrics fm = painter.fontMetrics();
    // Starts at 0, so pictures that cannot be loaded add nothing. The factor of 10 is the scale
    // drawChart uses. With a tallest picture of 60 and a font height of 160, the larger of 600 and
    // 580 is taken, which gives 1600 in all.
    int pictureHeight = 0;
    for (const ToothFindings &tooth : ToothProblemStore::instance().chartOrderedTeeth(kind))
        pictureHeight = std::max(pictureHeight, QPixmap(chartPicture(tooth)).height());
    // Lower row: 1000 below the upper one, its numbers under the pictures.
    return 1000 + std::max(10 * pictureHeight, pictureHeight + 2 * fm.height() + 200);
}

void ExportToPDF::drawChart(QPainter &painter, int kind, int top)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The widths are the teeth in a row times the step of 300: 16 make 4800 and 10 make 3000. A
    // change of the step needs new widths, or the chart is no longer centred.
    const int rowWidth = kind == 0 ? 4800 : 3000;
    const int x0 = (painter.viewport().width() - rowWidth) / 2;
    int x = x0;
    int y = top;
    const QFontMetrics fm = painter.fontMetrics();
    for (const ToothFindings &tooth : ToothProblemStore::instance().chartOrderedTeeth(kind)) {
        if (tooth.kind != kind)
            continue;
        const QPixmap picture(chartPicture(tooth));
        // Without a picture the number is still drawn and the place is kept, so the teeth after it
        // do not shift.
        if (!picture.isNull())
            painter.drawPixmap(QRect(x, y, 10 * picture.width(), 10 * picture.height()), picture);
        const QString number = QString::number(tooth.number);
        // Lower-row numbers go above their pictures: with a font height of 160 the box starts 260
        // above the picture's top.
        const QRect box = tooth.number > lastOfUpperRow(kind)
                              ? QRect(x, y - fm.height() - 100, fm.horizontalAdvance(number), fm.height())
                              : QRect(x, y + picture.height() + fm.height() + 200, fm.horizontalAdvance(number),
                                      fm.height());
        painter.drawText(box, number);
        if (tooth.number == lastOfUpperRow(kind)) {
            // The 1000 between the rows is also built into chartHeight, so both must change
            // together.
            y += 1000;
            x = x0;
        } else {
            x += 300;
        }
    }
    painter.restore();
}

void ExportToPDF::drawPageFooter(QPainter &painter, int pageNumber)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    setPixelSize(painter, 140);
    const QRect r = painter.viewport();
    const QString pagesWord = m_pageCount < 2 ? pdfText("page") : pdfText("pages");
    QString line;
    // The word order differs by language: Chinese puts the word for page after the current number,
    // while other languages get the form "Total 3 pages, current page: 2".
    if (currentLanguage == QLatin1String("zh_cn")) {
        line = QStringLiteral("%1 %2 %3\uFF0C%4 %5 %6")
                   .arg(pdfText("Total"), QString::number(m_pageCount), pagesWord, pdfText("current"),
                        QString::number(pageNumber), pdfText("page"));
    } else {
        line = QStringLiteral("%1 %2 %3\uFF0C%4 %5: %6")
                   .arg(pdfText("Total"), QString::number(m_pageCount), pagesWord, pdfText("current"), pdfText("page"),
                        QString::number(pageNumber));
    }
    // Both lines are placed from the page bottom, inside the 600 that drawAnalysisPage keeps free
    // of the chart. Grey is set only after the page count is drawn, so it applies to the notice
    // alone.
    painter.drawText(QRect(0, r.bottom() - 400, r.width(), 200), line, centred());
    painter.setPen(Qt::gray);
    painter.drawText(QRect(0, r.bottom() - 600, r.width(), 200),
                     pdfText("--------The diagnosis result is for reference only--------"), centred());
    painter.restore();
}
