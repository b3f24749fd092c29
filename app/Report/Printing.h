#pragma once
// Printing, print preview and PDF export of a report's pages. Before any output starts, the pages
// are read into PaperPage records (each the editor's page as it is laid out) and the clinic record
// and its logo are fetched once (PaperJob); the pages are then drawn on a worker thread while the editor's event loop goes on,
// with a progress dialog and Cancel for more than one page. The PDF is written through SafeWrite:
// it exists under its name only when it was written whole.
#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>
#include <atomic>
#include <functional>

#include "Report/ReportPaper.h"

class QFont;
class QPrinter;
class ReportPage;
class Service;

class Printing : public QWidget
{
    Q_OBJECT
public:
    explicit Printing(Service *service, QWidget *parent = nullptr);

    void setReportPages(QList<ReportPage *> reportPages);
    // Whether the system offers a printer at all.
    static bool printerAvailable();
    // False when no printer is available or the job failed (lastError() tells why); true also
    // when the user cancels the print dialog or the progress.
    bool Print(QList<ReportPage *> reportPages);
    void PrintPreview(QList<ReportPage *> reportPages);
    // False when the file could not be written whole or the user cancelled; nothing is left
    // under the path then and lastError() tells why (empty after a cancel).
    bool Export2Pdf(QList<ReportPage *> reportPages, QString filePath);
    QString lastError() const { return lastError_; }
    bool wasCancelled() const { return cancelled_; }

    int fontSize = 0;
    int pageSize = 0;
    int imageBorder = 0;

signals:
    // Emitted by the thread that draws, after each page.
    void SendProgress(int done, int total);

public slots:
    void printPreviewSlotN(QPrinter *printerPixmap);

private:
    // Reads the pages and fetches the clinic, its logo and the font; GUI thread only.
    void prepare();
    // Draws the prepared pages on a worker; for more than one page with a progress dialog.
    using Drawing = std::function<bool(const std::atomic_bool &cancel)>;
    bool runOutput(const Drawing &drawing);
    static void setUpPrinter(QPrinter &printer, int pageSize);

    QList<ReportPage *> pages_;
    Service *service_ = nullptr;
    PaperJob job_;
    QVector<PaperPage> paper_;
    bool prepared_ = false;
    QString lastError_;
    bool cancelled_ = false;
    bool busy_ = false;  // a drawing runs on the worker; the pages it reads must stay
};

// The text unchanged when it fits width pixels in the font, else cut at the right with an ellipsis.
QString elideText(const QString &text, const QFont &font, int width);
