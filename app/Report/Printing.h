#pragma once
// Printing, print preview and PDF export of a report's pages. Every page is laid out anew on the
// job's device by PainterN; the clinic record and logo are fetched once per job.
#include <QList>
#include <functional>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "Records/Clinic.h"

class QFont;
class QPainter;
class QPrinter;
class ReportPage;
class Service;

class Printing : public QWidget
{
    Q_OBJECT
public:
    explicit Printing(Service *service, QWidget *parent = nullptr);

    void setReportPages(QList<ReportPage *> reportPages);
    // False when no printer is installed or the painter cannot begin or end; true also when
    // the user cancels the print dialog.
    bool Print(QList<ReportPage *> reportPages);
    void PrintPreview(QList<ReportPage *> reportPages);
    // False, with lastError() telling why, when the file cannot be opened for writing or the
    // painter cannot begin on it; nothing is left at the path then.
    bool Export2Pdf(QList<ReportPage *> reportPages, QString filePath);
    QString lastError() const { return lastError_; }

    // Draws one page on the painter's device; does not begin, end or advance pages.
    void PainterN(QPrinter *metricsPrinter, QPainter *pPainter, ReportPage *reportPage, Clinic clinic,
                  QPixmap logo, int pageIndex);

    int fontSize = 0;
    int pageSize = 0;
    int imageBorder = 0;

public slots:
    void printPreviewSlotN(QPrinter *printerPixmap);

private:
    void fetchClinic(Clinic &clinic, QPixmap &logo);
    void drawPages(QPrinter *metricsPrinter, QPainter &painter, const std::function<bool()> &newPage);
    static void setUpPrinter(QPrinter &printer, int pageSize);

    QList<ReportPage *> pages_;
    Service *service_ = nullptr;
    QString lastError_;
};

// The text unchanged when it fits width pixels in the font, else cut at the right with an ellipsis.
QString elideText(const QString &text, const QFont &font, int width);
