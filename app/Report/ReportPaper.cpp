#include "Report/ReportPaper.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "Report/BoxLine.h"

namespace {

// The report font size scales the width of this sample, set at 32 points, to the paper.
const QString kSample = QStringLiteral("宋体 Normal");
constexpr double kSamplePixels = 32 * 300 / 72.0;

QString rightTrimmed(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// The text broken into lines no wider than width: at spaces where possible, inside a word only
// when the word alone is wider (then brokeWord is set). Empty paragraphs become empty lines
// unless dropped.
QStringList wrap(const QString &text, const QFont &font, QPaintDevice *device, int width, bool keepEmpty,
                 bool &brokeWord)
{
    QStringList out;
    for (const QString &paragraph : text.split('\n')) {
        if (paragraph.trimmed().isEmpty()) {
            if (keepEmpty)
                out << QString();
            continue;
        }
        QTextLayout layout(paragraph, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            const int end = line.textStart() + line.textLength();
            if (end < paragraph.size() && end > 0 && paragraph.at(end - 1).isLetterOrNumber() &&
                paragraph.at(end).isLetterOrNumber())
                brokeWord = true;
            out << rightTrimmed(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return out;
}

void drawLines(QPainter &painter, const QStringList &lines, const QRect &cell, int lineHeight, int align,
               bool centred)
{
    const int total = lines.size() * lineHeight;
    int y = centred ? cell.top() + (cell.height() - total) / 2 : cell.top();
    for (const QString &line : lines) {
        painter.drawText(QRect(cell.left(), y, cell.width(), lineHeight), align | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

}  // namespace

int paperFontPixels(const PaperJob &job, int dpi)
{
    QFont font(job.family);
    font.setPixelSize(qRound(kSamplePixels));
    const QRectF sample = QFontMetricsF(font).boundingRect(kSample);
    int pixels = 0;
    if (job.fontSize > 0 && sample.width() > 0 && sample.height() > 0) {
        const double sx = job.paperPixels.width() / sample.width();
        const double sy = job.paperPixels.height() / sample.height();
        pixels = int(job.fontSize * std::min(sx, sy) * dpi / 300.0);
    }
    return pixels > 0 ? pixels : qRound(32 * dpi / 72.0);
}

PaperLayout layoutPaperPage(const PaperPage &page, const PaperJob &job, const QRect &viewport, QPaintDevice *device)
{
    PaperLayout L;
    L.lines.resize(PaperLayout::TextCount);
    const int dpi = device ? device->logicalDpiY() : 300;
    const int W = viewport.width();
    const int H = viewport.height();
    const int B = W / 100;
    const int contentW = W - 2 * B;
    const int col = contentW / 4;
    const int band = (H - 2 * B) / 10;
    const int top = W / 231;
    const int half = contentW / 2;
    const bool hasPicture = !page.picture.isNull();
    const int smallest = std::max(1, qRound(6 * dpi / 72.0));

    for (int pixels = paperFontPixels(job, dpi);; pixels = std::max(smallest, pixels * 9 / 10)) {
        QFont font(job.family);
        font.setPixelSize(pixels);
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        font = QFont(font, device);
        const int line = QFontMetrics(font, device).lineSpacing();
        const int pad = std::max(top, line / 4);
        L.font = font;
        L.lineHeight = line;
        auto &lines = L.lines;
        bool brokeWord = false;
        const auto wrapped = [&](bool shown, const QString &text, int width, bool keepEmpty = true) {
            return shown ? wrap(text, font, device, width - pad, keepEmpty, brokeWord) : QStringList();
        };

        // Header: logo text, the four patient lines (missing ones empty), date.
        lines[PaperLayout::Logo] = wrapped(page.logoShown && job.clinic.judge == 0, job.clinic.logoText, col);
        QStringList patient = page.patient.split('\n');
        while (patient.size() < 4)
            patient << QString();
        lines[PaperLayout::Patient] = wrapped(page.patientShown, patient.mid(0, 4).join('\n'), 2 * col);
        lines[PaperLayout::Date] = wrapped(page.dateShown, page.date, col);
        int headerLines = 0;
        for (int t : {PaperLayout::Logo, PaperLayout::Patient, PaperLayout::Date})
            headerLines = std::max(headerLines, int(lines[t].size()));
        const int headerH = std::max(band, headerLines * line);
        L.logo = QRect(B, top, col, headerH);
        L.patient = QRect(B + col, top, 2 * col, headerH);
        L.date = QRect(B + 3 * col, top, col, headerH);
        const int y = top + headerH + 2 * top;

        // Footer rows: name and doctor, address and phone.
        lines[PaperLayout::Name] = wrapped(page.nameShown, page.name, half);
        lines[PaperLayout::Doctor] = wrapped(page.doctorShown, page.doctor, half);
        lines[PaperLayout::Address] = wrapped(page.addressShown, page.address, half);
        lines[PaperLayout::Phone] = wrapped(page.phoneShown, page.phone, half);
        const auto rowHeight = [&](int a, int b) {
            return std::max(1, int(std::max(lines[a].size(), lines[b].size()))) * line;
        };
        const int row1 = rowHeight(PaperLayout::Name, PaperLayout::Doctor);
        const int row2 = rowHeight(PaperLayout::Address, PaperLayout::Phone);
        const int footerH = row1 + pad + row2;

        // The image cell: the picture and its information line; then the text cell.
        const bool showInformation = hasPicture && page.informationShown;
        lines[PaperLayout::Information] = wrapped(showInformation, page.information, contentW - pad);
        const int informationH = showInformation ? std::max(1, int(lines[PaperLayout::Information].size())) * line : 0;
        lines[PaperLayout::Comment] = wrapped(page.textCell, page.text, contentW - pad, false);
        const int textNeed = int(lines[PaperLayout::Comment].size()) * line + 2 * pad;
        int textH = page.textCell ? std::max(4 * band, textNeed) : 0;
        const int area = page.textCell ? 4 * band : 8 * band;
        const int frameExtra = hasPicture ? 2 * top + (showInformation ? informationH + top : 0) : 0;
        const int textGap = page.textCell ? 2 * top : 0;
        const int footerGap = page.textCell ? 4 * top : 2 * top;
        // The picture keeps at least half of its place, and no word is broken, while the font
        // can still become smaller.
        const int designed = area - frameExtra;
        const int least = designed / 2;

        int room = (H - B) - (y + frameExtra + textGap + textH + footerGap + footerH);
        if (room < least && textH > textNeed) {
            const int give = std::min(textH - textNeed, least - room);
            textH -= give;
            room += give;
        }
        if ((room < least || brokeWord) && pixels > smallest)
            continue;

        const int box = std::max(0, std::min(designed, room));
        int frameH = box;
        L.picture = QRect();
        L.information = QRect();
        if (hasPicture) {
            const QSize scaled = page.picture.size().scaled(contentW - 2 * pad, box, Qt::KeepAspectRatio);
            L.picture = QRect(W / 2 - scaled.width() / 2, y + top, scaled.width(), scaled.height());
            frameH = 2 * top + scaled.height() + (showInformation ? informationH + top : 0);
            if (showInformation)
                L.information = QRect(B + pad, L.picture.bottom() + 1 + top, contentW - 2 * pad, informationH);
        }
        L.frame = QRect(B, y, contentW, frameH);
        int footerY = y + frameH + footerGap;
        L.textCell = QRect();
        L.comment = QRect();
        if (page.textCell) {
            L.textCell = QRect(B, y + frameH + textGap, contentW, textH);
            L.comment = L.textCell.adjusted(pad, pad, -pad, -pad);
            footerY = L.textCell.bottom() + 1 + footerGap;
        }
        L.name = QRect(B, footerY, half - pad / 2, row1);
        L.doctor = QRect(B + half + pad / 2, footerY, half - pad / 2, row1);
        L.address = QRect(B, footerY + row1 + pad, half - pad / 2, row2);
        L.phone = QRect(B + half + pad / 2, footerY + row1 + pad, half - pad / 2, row2);
        return L;
    }
}

void drawPaperPage(QPainter &painter, const PaperPage &page, const PaperJob &job)
{
    const PaperLayout L = layoutPaperPage(page, job, painter.viewport(), painter.device());
    const int line = L.lineHeight;
    const int left = Qt::AlignLeft;
    const QPen black(QBrush(QColor(0, 0, 0, 255)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setFont(L.font);
    painter.setPen(black);
    painter.setBrush(Qt::NoBrush);

    // Header.
    if (page.logoShown && job.clinic.judge == 1 && !job.logo.isNull()) {
        const QSize size = job.logo.size().scaled(L.logo.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(L.logo.topLeft(), size), job.logo);
    }
    drawLines(painter, L.lines[PaperLayout::Logo], L.logo, line, left, true);
    drawLines(painter, L.lines[PaperLayout::Patient], L.patient, line, left, true);
    drawLines(painter, L.lines[PaperLayout::Date], L.date, line, left, true);

    // The image cell.
    painter.fillRect(L.frame, page.imageBackground);
    if (!L.picture.isEmpty())
        painter.drawImage(L.picture, page.picture);
    painter.setPen(black);
    drawLines(painter, L.lines[PaperLayout::Information], L.information, line, Qt::AlignHCenter, true);
    painter.setPen(BoxLine::paperPen(page.imageLineType, page.imageLine));
    painter.drawRect(L.frame);

    // The text cell.
    if (!L.textCell.isNull()) {
        painter.fillRect(L.textCell, page.textBackground);
        painter.setPen(BoxLine::paperPen(page.textLineType, page.textLine));
        painter.drawRect(L.textCell);
        int align = Qt::AlignLeft;
        if (page.textAlign == "Middle")
            align = Qt::AlignHCenter;
        else if (page.textAlign == "Right")
            align = Qt::AlignRight;
        painter.setPen(QPen(QBrush(page.textColor), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        drawLines(painter, L.lines[PaperLayout::Comment], L.comment, line, align, false);
    }

    // Footer.
    painter.setPen(black);
    drawLines(painter, L.lines[PaperLayout::Name], L.name, line, left, true);
    drawLines(painter, L.lines[PaperLayout::Doctor], L.doctor, line, left, true);
    drawLines(painter, L.lines[PaperLayout::Address], L.address, line, left, true);
    drawLines(painter, L.lines[PaperLayout::Phone], L.phone, line, left, true);
}
