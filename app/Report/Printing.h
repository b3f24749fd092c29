#pragma once
// Printing, print preview and PDF export of a report's pages. Before any output starts, the pages
// are read into PaperPage records (each the editor's page as it is laid out) with the clinic record
// and its logo the first page holds (PaperJob); the pages are then drawn on a worker thread while the editor's event loop goes on,
// with a progress dialog and Cancel for more than one page. The PDF is written through SafeWrite:
// it exists under its name only when it was written whole. A printout (from the print dialog or
// the preview's Print) is drawn as a PDF on the chosen printer's page and handed to its queue
// whole, and the queue's answer is what the caller learns: refused, taken, or taken by a stopped
// queue where the job waits; a printout to a file goes through SafeWrite like the export.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <atomic>
#include <functional>

#include "Report/PrintingQueue.h"
#include "Report/ReportPaper.h"

class QFont;
class QIODevice;
class QPageLayout;
class QPrinter;
class ReportPage;
class Service;

// What the print system answered when asked for its printers.
struct PrintSystem {
    enum State { Answered, Silent, Gone };
    State state = Silent;  // Silent: no answer within the bound; Gone: the scheduler is not there
    QStringList printers;
    QString preferred;  // the scheduler's default printer, when it has one
    QString reason;  // why the scheduler could not be reached (Gone), for the log
};

class Printing : public QWidget
{
    Q_OBJECT
public:
    // The pages carry the clinic and its logo: printing asks the data server nothing.
    explicit Printing(Service *service, QWidget *parent = nullptr);

    void setReportPages(QList<ReportPage *> reportPages);
    // Asks the print system for its printers on a worker; done gets the answer on the context's
    // thread once it came, or Silent once boundMs passed without it (a later answer is dropped).
    // Nothing is called once the context is gone.
    static constexpr int kPrintSystemBoundMs = 3000;
    // Cancels on a worker the print jobs an ended run of the program left held (never printed);
    // cancelled then gets their queues on the context's thread, if any was cancelled and the
    // context is still there.
    static void cancelLeftJobs(QObject *context, std::function<void(const QStringList &queues)> cancelled);
    static void askPrintSystem(QObject *context, std::function<void(const PrintSystem &)> done,
                               int boundMs = kPrintSystemBoundMs);
    // Why the print system gave no printers, for "Printing failed, ..." (empty when it answered).
    static QString printSystemFailure(const PrintSystem &answer);
    // Opens the report's print dialog on the printers the print system answered with (asked on a
    // worker before), preferred chosen first. False when there is no printer or the job failed
    // (lastError() tells why); true also when the user cancels the print dialog or the progress.
    // A job taken by a stopped queue is true with notice() telling that it waits.
    bool Print(QList<ReportPage *> reportPages, const QStringList &printers, const QString &preferred = QString());
    // When the user printed from the preview, printedFromPreview() is true and lastError() and
    // notice() tell the outcome as after Print.
    void PrintPreview(QList<ReportPage *> reportPages);
    // False when the file could not be written whole or the user cancelled; nothing is left
    // under the path then and lastError() tells why (empty after a cancel).
    bool Export2Pdf(QList<ReportPage *> reportPages, QString filePath);
    // Asked once the print dialog (the report's, or the preview's) was accepted, before the pages
    // are read; it answers later (the data server is asked on a worker) and the printout waits
    // for it, the event loop turning. Not shown ends the printout and nothing is told (what it was
    // opened for is no longer shown); a reason in gone ends it as failed (refusedAsGone()).
    using Answer = std::function<void(bool shown, const QString &gone)>;
    void setStillHeld(std::function<void(const Answer &answer)> check) { stillHeld_ = std::move(check); }
    bool refusedAsGone() const { return refusedAsGone_; }
    QString lastError() const { return lastError_; }
    // What the user is to be told of a printout that went through but waits (empty otherwise).
    QString notice() const { return notice_; }
    bool wasCancelled() const { return cancelled_; }
    bool printedFromPreview() const { return printedFromPreview_; }

    int fontSize = 0;
    int pageSize = 0;
    int imageBorder = 0;

signals:
    // Emitted by the thread that draws, after each page.
    void SendProgress(int done, int total);

public slots:
    void printPreviewSlotN(QPrinter *printerPixmap);

private:
    // Reads the pages, the clinic and its logo; GUI thread only.
    void prepare();
    // Draws the prepared pages on a worker; for more than one page with a progress dialog.
    using Drawing = std::function<bool(const std::atomic_bool &cancel)>;
    // pageCount: the pages the drawing draws, for the progress (all prepared pages when -1). A
    // cancel that comes after the drawing succeeded does not undo it: the result stands.
    bool runOutput(const Drawing &drawing, int pageCount = -1);
    // The prepared pages as the print dialog chose, on the paper of the layout: to the queue, or
    // to the file; sets lastError_ and notice_. The scheduler is asked on the worker only.
    bool printOn(const PrintQueue::Choice &choice, const QPageLayout &layout);
    // The given prepared pages, in that order, as a PDF on the device; false when cancelled or
    // the writer failed.
    bool drawPdf(QIODevice &out, const QPageLayout &layout, int resolution, const QVector<int> &pages,
                 const QString &title, const std::atomic_bool &cancel, QString *error);

    QList<QPointer<ReportPage>> pages_;  // a page deleted meanwhile is left out
    PaperJob job_;
    QVector<PaperPage> paper_;
    bool prepared_ = false;
    QString lastError_;
    QString notice_;
    bool cancelled_ = false;
    bool printedFromPreview_ = false;
    // Whether the printout may go on (asks stillHeld_ and waits for its answer); sets lastError_
    // and refusedAsGone_. This object may be gone when it returns false: the caller looks first.
    bool mayGoOn();
    std::function<void(const Answer &)> stillHeld_;
    bool refusedAsGone_ = false;
    bool busy_ = false;  // a drawing runs on the worker; the pages it reads must stay
};

// The text unchanged when it fits width pixels in the font, else cut at the right with an ellipsis.
QString elideText(const QString &text, const QFont &font, int width);
