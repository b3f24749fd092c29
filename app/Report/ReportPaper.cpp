#include "Report/ReportPaper.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "Report/BoxLine.h"
#include "Tools/MyLogger.h"

namespace ReportFont {

bool isValid(const QString &text)
{
    bool number = false;
    const int size = text.toInt(&number);
    return number && text == QString::number(size) && size >= kSmallest && size <= kLargest;
}

int fromText(const QString &text)
{
    if (isValid(text))
        return text.toInt();
    if (!text.isEmpty())
        MyLogger::log_qWarning("ReportPaper", "report font size is not a whole number in range, read as 60: ", text);
    return kDefault;
}

int pixels(int pageWidth, int size)
{
    return std::max(1, int(std::lround(pageWidth * size * 13.0 / (kDefault * 500.0))));
}

}  // namespace ReportFont

namespace {

// Texts that must fit whole are made no smaller than this on paper.
constexpr qreal kSmallestPoints = 6;

QString rightTrimmed(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// The paragraphs broken into lines no wider than width: between words, inside a word only when
// the word alone is wider; Chinese between characters.
QStringList wrap(const QStringList &paragraphs, const QFont &font, QPaintDevice *device, qreal width)
{
    QStringList out;
    for (const QString &paragraph : paragraphs) {
        if (paragraph.trimmed().isEmpty()) {
            out << QString();
            continue;
        }
        QTextLayout layout(paragraph, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max<qreal>(1, width));
            out << rightTrimmed(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return out;
}

qreal lineX(const QRectF &cell, qreal width, int align)
{
    if (align & Qt::AlignHCenter)
        return cell.left() + (cell.width() - width) / 2;
    if (align & Qt::AlignRight)
        return cell.right() - width;
    return cell.left();
}

// The editor's font at a point size for the device; the family as the font database resolved it
// on screen, so that the paper embeds the font the editor shows.
QFont deviceFont(const QFont &shown, qreal points, QPaintDevice *device)
{
    QFont font(shown);
    font.setFamily(QFontInfo(shown).family());
    font.setPointSizeF(std::max<qreal>(0.5, points));
    return device ? QFont(font, device) : font;
}

PaperLines layoutText(const PaperText &text, const QTransform &toPaper, QPaintDevice *device)
{
    PaperLines out;
    const qreal scale = toPaper.m11();
    const qreal dpi = device ? device->logicalDpiY() : 300;
    const QRectF cell = toPaper.mapRect(text.cell);
    // The editor's pixel size on the editor's page, scaled, in points of the device.
    const qreal pixels = (text.font.pixelSize() > 0 ? text.font.pixelSize() : QFontInfo(text.font).pixelSize()) * scale;
    qreal points = pixels * 72.0 / dpi;

    if (text.rewrap) {
        // Whole, within the cell: smaller only while the lines are taller than the cell.
        const qreal smallest = std::min(points, kSmallestPoints);
        for (;;) {
            out.font = deviceFont(text.font, points, device);
            out.lines = wrap(text.paragraphs, out.font, device, cell.width());
            const QFontMetricsF metrics(out.font, device);
            if (out.lines.size() * metrics.lineSpacing() <= cell.height() || points <= smallest)
                break;
            points = std::max(smallest, points * 0.9);
        }
        const QFontMetricsF metrics(out.font, device);
        const qreal total = out.lines.size() * metrics.lineSpacing() - metrics.leading();
        qreal top = text.centred ? cell.top() + (cell.height() - total) / 2 : cell.top();
        top = std::max(top, cell.top());
        for (const QString &line : out.lines) {
            out.baselines << QPointF(lineX(cell, metrics.horizontalAdvance(line), text.align), top + metrics.ascent());
            top += metrics.lineSpacing();
        }
        return out;
    }

    // The editor's lines: smaller only when a line would be wider than the cell or the lines
    // would run out of it, so every break stays where the editor has it.
    out.font = deviceFont(text.font, points, device);
    out.lines = text.lines;
    qreal factor = 1;
    {
        const QFontMetricsF metrics(out.font, device);
        for (const QString &line : text.lines) {
            const qreal width = metrics.horizontalAdvance(line);
            if (width > cell.width())
                factor = std::min(factor, cell.width() / width);
        }
        if (!text.tops.isEmpty()) {
            const qreal bottom = (text.tops.last() + text.lineHeight) * scale;
            if (bottom > cell.height())
                factor = std::min(factor, cell.height() / bottom);
        }
    }
    if (factor < 1)
        out.font = deviceFont(text.font, points * factor, device);
    const QFontMetricsF metrics(out.font, device);
    for (int i = 0; i < text.lines.size(); ++i) {
        const qreal top = cell.top() + text.tops.value(i) * scale * factor;
        out.baselines << QPointF(lineX(cell, metrics.horizontalAdvance(text.lines[i]), text.align),
                                 top + metrics.ascent());
    }
    return out;
}

}  // namespace

QTransform paperTransform(const QSizeF &page, const QRect &viewport)
{
    const qreal W = viewport.width();
    const qreal H = viewport.height();
    const qreal margin = viewport.width() / 100;
    if (page.width() <= 0 || page.height() <= 0)
        return QTransform();
    const qreal scale = std::min((W - 2 * margin) / page.width(), (H - 2 * margin) / page.height());
    const qreal x = (W - page.width() * scale) / 2;
    return QTransform(scale, 0, 0, scale, x, margin);
}

QVector<PaperLines> layoutPaperTexts(const PaperPage &page, const QTransform &toPaper, QPaintDevice *device)
{
    QVector<PaperLines> out;
    for (const PaperText &text : page.texts)
        out << layoutText(text, toPaper, device);
    return out;
}

void drawPaperPage(QPainter &painter, const PaperPage &page, const PaperJob &job)
{
    const QTransform toPaper = paperTransform(page.size, painter.viewport());
    painter.save();
    painter.setBrush(Qt::NoBrush);

    // The logo picture, centred in its place as the editor shows it.
    if (!page.logoBox.isEmpty() && job.clinic.judge == 1 && !job.logo.isNull()) {
        const QRectF box = toPaper.mapRect(page.logoBox);
        const QSizeF size = QSizeF(job.logo.size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), job.logo);
    }

    // Cell backgrounds and the picture.
    const QRectF imageFrame = toPaper.mapRect(page.imageFrame);
    painter.fillRect(imageFrame, page.imageBackground);
    if (page.textCell)
        painter.fillRect(toPaper.mapRect(page.textFrame), page.textBackground);
    if (!page.picture.isNull() && !page.pictureBox.isEmpty())
        painter.drawImage(toPaper.mapRect(page.pictureBox), page.picture);

    // The texts.
    const QVector<PaperLines> lines = layoutPaperTexts(page, toPaper, painter.device());
    for (int i = 0; i < lines.size(); ++i) {
        painter.setFont(lines[i].font);
        painter.setPen(QPen(QBrush(page.texts[i].color), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        for (int l = 0; l < lines[i].lines.size(); ++l)
            painter.drawText(lines[i].baselines[l], lines[i].lines[l]);
    }

    // The frames, over what they hold.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(BoxLine::paperPen(page.imageLineType, page.imageLine));
    painter.drawRect(imageFrame);
    if (page.textCell) {
        painter.setPen(BoxLine::paperPen(page.textLineType, page.textLine));
        painter.drawRect(toPaper.mapRect(page.textFrame));
    }
    painter.restore();
}
