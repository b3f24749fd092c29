#include "Report/Printing.h"

#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <functional>

#include "Report/BoxLine.h"
#include "Report/ReportPage.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"

namespace {
// Every printer of a job works at 300 dpi, so text and frames come out alike on paper, in the
// preview and in the PDF.
constexpr int kResolution = 300;

QPageSize pageSizeOf(int value)
{
    if (value < 0 || value > QPageSize::LastPageSize)
        value = QPageSize::A4;
    return QPageSize(static_cast<QPageSize::PageSizeId>(value));
}
}  // namespace

QString elideText(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

Printing::Printing(Service *service, QWidget *parent) : QWidget(parent), service_(service)
{
    setObjectName("Printing");
    resize(400, 300);
    setWindowTitle(QString());
}

void Printing::setUpPrinter(QPrinter &printer, int pageSize)
{
    printer.setResolution(kResolution);
    printer.setPageSize(pageSizeOf(pageSize));
}

void Printing::setReportPages(QList<ReportPage *> reportPages)
{
    pages_ = reportPages;
    fontSize = 0;
    pageSize = 0;
    if (!pages_.isEmpty() && pages_.first()) {
        fontSize = pages_.first()->fontSizeText().toInt();
        pageSize = pages_.first()->pageSizeText().toInt();
    }
}

void Printing::fetchClinic(Clinic &clinic, QPixmap &logo)
{
    clinic = Clinic();
    logo = QPixmap();
    if (!service_ || service_->queryClinic(clinic) != 1000) {
        clinic = Clinic();
        return;
    }
    if (!clinic.logoUrl.isEmpty())
        logo = QPixmap::fromImage(service_->loadImageFromUrl(clinic.logoUrl));
}

void Printing::drawPages(QPrinter *metricsPrinter, QPainter &painter, const std::function<bool()> &newPage)
{
    Clinic clinic;
    QPixmap logo;
    fetchClinic(clinic, logo);
    for (int i = 0; i < pages_.size(); ++i) {
        if (i > 0)
            newPage();
        PainterN(metricsPrinter, &painter, pages_[i], clinic, logo, i);
    }
}

bool Printing::Print(QList<ReportPage *> reportPages)
{
    qDebug() << "bool Printing::Print(QList<ReportPage *> reportPages)";
    lastError_.clear();
    setReportPages(reportPages);
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, pageSize);
    imageBorder = printer.width() / 100;
    if (printer.printerName().isEmpty()) {
        lastError_ = tr("No printer available");
        return false;
    }
    QPrintDialog dialog(&printer, this);
    dialog.setWindowFlags(Qt::WindowFlags(7));
    if (dialog.exec() != QDialog::Accepted)
        return true;
    QPainter painter;
    if (!painter.begin(&printer)) {
        lastError_ = tr("The printer could not be started");
        return false;
    }
    imageBorder = printer.width() / 100;
    drawPages(&printer, painter, [&printer] { return printer.newPage(); });
    return painter.end();
}

void Printing::PrintPreview(QList<ReportPage *> reportPages)
{
    qDebug() << "void Printing::PrintPreview(QList<ReportPage ";
    QPrinter printer(QPrinter::HighResolution);
    setReportPages(reportPages);
    qDebug() << "printerPixmap.fontSize() : " << fontSize;
    qDebug() << "printerPixmap.pageSize() : " << pageSize;
    setUpPrinter(printer, pageSize);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowFlags(Qt::WindowFlags(7));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &Printing::printPreviewSlotN);
    preview.exec();
}

void Printing::printPreviewSlotN(QPrinter *printerPixmap)
{
    QPrinter metrics(QPrinter::HighResolution);
    setUpPrinter(metrics, pageSize);
    QPainter painter;
    if (!painter.begin(printerPixmap))
        return;
    imageBorder = printerPixmap->width() / 100;
    drawPages(&metrics, painter, [printerPixmap] { return printerPixmap->newPage(); });
    painter.end();
}

bool Printing::Export2Pdf(QList<ReportPage *> reportPages, QString filePath)
{
    qDebug() << "bool Printing::Export2Pdf(QList<R";
    lastError_.clear();
    QPrinter metrics(QPrinter::HighResolution);
    setReportPages(reportPages);
    setUpPrinter(metrics, pageSize);

    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        lastError_ = file.errorString();
        return false;
    }
    bool ok = false;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(pageSizeOf(pageSize));
        writer.setResolution(kResolution);
        writer.setPageMargins(QMarginsF(20, 20, 20, 30), QPageLayout::Point);
        QPainter painter;
        if (painter.begin(&writer)) {
            imageBorder = writer.width() / 100;
            drawPages(&metrics, painter, [&writer] { return writer.newPage(); });
            ok = painter.end();
        }
    }
    file.close();
    if (!ok) {
        lastError_ = tr("The PDF file could not be written");
        file.remove();
    }
    return ok;
}

void Printing::PainterN(QPrinter *metricsPrinter, QPainter *pPainter, ReportPage *reportPage, Clinic clinic,
                        QPixmap logo, int pageIndex)
{
    Q_UNUSED(pageIndex);
    const QStringList data = reportPage->printData();
    const auto entry = [&data](int i) { return data.value(i); };
    const auto shown = [&data](int i) { return data.value(i).toInt() == 1; };

    // One font for every text, sized from the report font size and the metrics printer.
    QFont font(QStringLiteral("宋体"), 32, 50, false);
    font.setStyleName("Normal");
    font = QFont(font, pPainter->device());
    const QRect sample = QFontMetrics(font, metricsPrinter)
                             .boundingRect(QString("%1 %2").arg(font.family(), font.styleName()));
    const QRect page = metricsPrinter->pageLayout().paintRectPixels(metricsPrinter->resolution());
    const double sx = sample.width() > 0 ? double(page.width()) / sample.width() : 0.0;
    const double sy = sample.height() > 0 ? double(page.height()) / sample.height() : 0.0;
    const double f = sx < sy ? sx : sy;
    const int r = metricsPrinter->resolution() / 300;
    const int pixelSize = int(fontSize * (f * r));
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);

    const int W = pPainter->viewport().width();
    const int H = pPainter->viewport().height();
    const int B = imageBorder;
    const int contentW = W - 2 * B;
    const int col = contentW / 4;
    const int band = (H - 2 * B) / 10;
    const int top = W / 231;
    qDebug() << "y: " << top << "imageBorder: " << B << "nPDFWidth: " << W << "width_1: " << col
             << "nPDFHeight: " << H << "height_1: " << band;

    pPainter->setFont(font);
    const QPen black(QBrush(QColor(0, 0, 0, 255)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pPainter->setPen(black);
    pPainter->setBrush(Qt::NoBrush);

    // Header: logo, patient lines, date.
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    if (shown(0)) {
        if (clinic.judge == 1) {
            if (!logo.isNull())
                pPainter->drawPixmap(B, top, logo.scaled(col, band, Qt::KeepAspectRatio, Qt::FastTransformation));
        } else if (clinic.judge == 0) {
            pPainter->drawText(QRect(B, top, col, band), left, clinic.logoText);
        }
    }
    if (shown(1)) {
        const QStringList lines = entry(2).split("\n");
        pPainter->drawText(QRect(B + col, top, 2 * col, band), left,
                           QString("%1\n%2\n%3\n%4").arg(lines.value(0), lines.value(1), lines.value(2), lines.value(3)));
    }
    pPainter->drawText(QRect(B + 3 * col, top, col, band), left, entry(3).toInt() == 0 ? QString() : entry(4));

    // Body: the image cell and, below a picture, the text cell.
    int y = band + 3 * top;
    qDebug() << "top_yB  = " << top << "y1  = " << y;
    pPainter->setFont(font);
    pPainter->setPen(black);
    QPixmap picture;
    if (!entry(5).isEmpty())
        picture.load(entry(5));
    int imageType = 1;
    QColor imageLine, imageBackground;
    reportPage->imageCellStyle(imageType, imageLine, imageBackground);
    const bool textCell = reportPage->hasTextCell();
    const int A = textCell ? 4 * band : 8 * band;
    int footer = 0;
    if (picture.isNull()) {
        const QRect frame(B, y, contentW, A);
        pPainter->fillRect(frame, imageBackground);
        pPainter->setPen(BoxLine::paperPen(imageType, imageLine));
        pPainter->drawRect(frame);
        qDebug() << "nPDFWidth - imageBorder*2 = " << contentW << "height_1*4 = " << 4 * band;
        footer = y + A + 2 * top;
    } else {
        const QPixmap scaled = picture.scaled(W - 2 * B - 40, A - 90, Qt::KeepAspectRatio, Qt::FastTransformation);
        const int pw = scaled.width();
        const int ph = scaled.height();
        pPainter->fillRect(QRect(B, y, contentW, ph + 100), imageBackground);
        pPainter->drawPixmap(W / 2 - pw / 2, y + top, scaled);
        int frameHeight = ph + 30;
        if (SettingStore().GetReportSetting().value(0) == "1") {
            pPainter->setPen(black);
            pPainter->drawText(QRect(B, y + ph + 20, contentW, 120), Qt::AlignCenter, entry(6));
            frameHeight = ph + 140;
        }
        pPainter->setPen(BoxLine::paperPen(imageType, imageLine));
        pPainter->setBrush(Qt::NoBrush);
        pPainter->drawRect(QRect(B, y, contentW, frameHeight));
        if (!textCell) {
            footer = y + ph + 16 * top;
        } else {
            const int y2 = y + ph + 16 * top;
            QString size, alignment;
            QColor textColor, textLine, textBackground;
            int textType = 1;
            reportPage->textCellStyle(size, alignment, textColor, textType, textLine, textBackground);
            const QRect cell(B, y2, contentW, 4 * band);
            pPainter->fillRect(cell, textBackground);
            pPainter->setPen(BoxLine::paperPen(textType, textLine));
            pPainter->drawRect(cell);
            int align = Qt::AlignTop;
            if (alignment == "Left")
                align |= Qt::AlignLeft;
            else if (alignment == "Middle")
                align |= Qt::AlignHCenter;
            else if (alignment == "Right")
                align |= Qt::AlignRight;
            pPainter->setPen(QPen(QBrush(textColor), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            pPainter->drawText(QRect(B, y2 + 10, contentW, 4 * band - 20), align, entry(7));
            footer = y2 + 4 * band + 4 * top;
        }
    }

    // Footer: clinic name and doctor, address and phone.
    pPainter->setPen(black);
    pPainter->setFont(font);
    pPainter->drawText(QRect(B, footer, contentW / 2, 120), left, entry(8).toInt() == 0 ? QString() : entry(9));
    pPainter->drawText(QRect(B + W / 2, footer, W / 2 - 100, 120), left, entry(10).toInt() == 0 ? QString() : entry(11));
    pPainter->drawText(QRect(B, footer + 140, W / 2, 120), left, entry(12).toInt() == 0 ? QString() : entry(13));
    pPainter->drawText(QRect(B + W / 2, footer + 140, W / 2 - 100, 120), left,
                       entry(14).toInt() == 0 ? QString() : entry(15));
}
