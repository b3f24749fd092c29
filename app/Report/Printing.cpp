#include "Report/Printing.h"

#include <QAction>
#include <QPointer>
#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <numeric>

#include "Report/PrintingQueue.h"
#include "Report/ReportPage.h"
#include "Report/ReportPrintDialog.h"
#include "Tools/MyLogger.h"
#include "Tools/SafeWrite.h"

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

// The PDF page: the paper with margins of 20 points, 30 at the bottom.
QPageLayout pdfLayout(int pageSize)
{
    return QPageLayout(pageSizeOf(pageSize), QPageLayout::Portrait, QMarginsF(20, 20, 20, 30), QPageLayout::Point);
}

}  // namespace

QString elideText(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

Printing::Printing(Service *, QWidget *parent) : QWidget(parent)
{
    setObjectName("Printing");
    resize(400, 300);
    setWindowTitle(QString());
}

void Printing::cancelLeftJobs(QObject *context, std::function<void(const QStringList &)> cancelled)
{
    auto queues = std::make_shared<QStringList>();
    QThread *worker = QThread::create([queues] { PrintQueue::cancelLeftHeldJobs(kPrintSystemBoundMs, queues.get()); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &QThread::finished, context, [queues, cancelled] {
        if (!queues->isEmpty() && cancelled)
            cancelled(*queues);
    });
    worker->start();
}

void Printing::askPrintSystem(QObject *context, std::function<void(const PrintSystem &)> done, int boundMs)
{
    struct Ask {
        PrintQueue::Destinations answer;
        bool settled = false;  // told already: the answer, or the silence past the bound
    };
    auto ask = std::make_shared<Ask>();
    auto told = std::make_shared<std::function<void(const PrintSystem &)>>(std::move(done));
    auto settle = [ask, told](const PrintSystem &answer) {
        if (ask->settled)
            return;
        ask->settled = true;
        (*told)(answer);
    };
    // A thread of its own for each ask: one stuck at a stopped scheduler holds no later ask, and
    // the program's end does not wait for it.
    QThread *worker = QThread::create([ask] { ask->answer = PrintQueue::destinations(); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &QThread::finished, context, [ask, settle] {
        PrintSystem answer;
        answer.state = ask->answer.reached ? PrintSystem::Answered : PrintSystem::Gone;
        answer.printers = ask->answer.names;
        answer.preferred = ask->answer.preferred;
        answer.reason = ask->answer.error;
        if (!ask->answer.reached)
            MyLogger::log_qWarning("Printing", "the print system could not be reached: ", answer.reason);
        settle(answer);
    });
    QTimer::singleShot(boundMs, context, [settle] { settle(PrintSystem()); });
    worker->start();
}

QString Printing::printSystemFailure(const PrintSystem &answer)
{
    switch (answer.state) {
    case PrintSystem::Answered:
        return QString();
    case PrintSystem::Silent:
        return tr("the print system does not answer");
    case PrintSystem::Gone:
        break;
    }
    // The reason libcups gives for a missing scheduler is a socket error that tells a user nothing.
    return tr("the print system is not running");
}

bool Printing::mayGoOn()
{
    refusedAsGone_ = false;
    lastError_.clear();
    if (!stillHeld_)
        return true;
    struct Said {
        bool done = false;
        bool shown = false;
        QString gone;
    };
    const auto said = std::make_shared<Said>();
    const QPointer<Printing> alive(this);
    QEventLoop loop;
    const QPointer<QEventLoop> waiting(&loop);
    // The editor closed meanwhile takes this object with it: the wait ends, no answer comes.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    stillHeld_([said, waiting](bool shown, const QString &gone) {
        said->done = true;
        said->shown = shown;
        said->gone = gone;
        if (waiting)
            waiting->quit();
    });
    if (!said->done)
        loop.exec();
    if (!alive || !said->done)
        return false;
    refusedAsGone_ = said->shown && !said->gone.isEmpty();
    lastError_ = said->gone;
    return said->shown && said->gone.isEmpty();
}

void Printing::setReportPages(QList<ReportPage *> reportPages)
{
    pages_.clear();
    for (ReportPage *page : reportPages)
        pages_ << page;
    prepared_ = false;
    fontSize = 0;
    pageSize = 0;
    if (!pages_.isEmpty() && pages_.first()) {
        fontSize = ReportFont::fromText(pages_.first()->fontSizeText());
        pageSize = pages_.first()->pageSizeText().toInt();
    }
}

void Printing::prepare()
{
    // The clinic and its logo as the pages got them from the data server (on their worker).
    job_ = PaperJob();
    if (!pages_.isEmpty() && pages_.first()) {
        job_.clinic = pages_.first()->clinic();
        job_.logo = pages_.first()->logo();
    }
    paper_.clear();
    for (ReportPage *page : pages_)
        if (page)
            paper_ << page->paperPage();
    prepared_ = true;
}

bool Printing::runOutput(const Drawing &drawing, int pageCount)
{
    std::atomic_bool cancel{false};
    bool result = false;
    QProgressDialog *progress = nullptr;
    if (pageCount < 0)
        pageCount = paper_.size();
    if (pageCount > 1) {
        progress = new QProgressDialog(tr("Preparing the report pages..."), tr("Cancel"), 0, pageCount,
                                       parentWidget() ? parentWidget() : this);
        progress->setObjectName("reportProgress");
        progress->setWindowTitle(tr("Report"));
        progress->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        connect(progress, &QProgressDialog::canceled, progress, [&cancel] { cancel = true; });
        connect(this, &Printing::SendProgress, progress, [progress](int done, int total) {
            progress->setLabelText(tr("Page %1 of %2 done").arg(done).arg(total));
            progress->setValue(done);
        });
        progress->setValue(0);
        // Shown at once, before the first page is done (its own timer would show it only after the
        // first answers on a busy machine, when a cancel may already be too late).
        progress->show();
    }
    busy_ = true;
    QEventLoop loop;
    QThread *worker = QThread::create([&] { result = drawing(cancel); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    delete progress;
    busy_ = false;
    cancelled_ = cancel && !result;
    return result;
}

bool Printing::Print(QList<ReportPage *> reportPages, const QStringList &printers, const QString &preferred)
{
    qDebug() << "bool Printing::Print(QList<ReportPage *> reportPages)";
    lastError_.clear();
    refusedAsGone_ = false;
    notice_.clear();
    cancelled_ = false;
    if (busy_) {
        lastError_ = tr("Another output of the report is still running");
        return false;
    }
    setReportPages(reportPages);
    if (printers.isEmpty()) {
        lastError_ = tr("No printer available");
        return false;
    }
    // The dialog goes with this object when the editor is closed while it is open.
    const QPointer<Printing> alive(this);
    auto *dialog = new ReportPrintDialog(printers, preferred, pages_.size(), this);
    dialog->setWindowFlags(Qt::WindowFlags(7));
    const int result = dialog->exec();
    if (!alive)
        return false;
    const PrintQueue::Choice choice = dialog->choice();
    delete dialog;
    if (result != QDialog::Accepted)
        return true;
    if (!mayGoOn())
        return alive && !refusedAsGone_;
    prepare();
    return printOn(choice, pdfLayout(pageSize));
}

bool Printing::drawPdf(QIODevice &out, const QPageLayout &layout, int resolution, const QVector<int> &pages,
                       const QString &title, const std::atomic_bool &cancel, QString *error)
{
    QPdfWriter writer(&out);
    writer.setCreator(QStringLiteral("Quillon"));
    writer.setTitle(title);
    writer.setResolution(resolution);
    writer.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = tr("The PDF could not be started");
        return false;
    }
    for (int i = 0; i < pages.size(); ++i) {
        if (cancel || (i > 0 && !writer.newPage())) {
            painter.end();
            return false;
        }
        drawPaperPage(painter, paper_[pages[i]], job_);
        emit SendProgress(i + 1, pages.size());
    }
    return painter.end();
}

bool Printing::printOn(const PrintQueue::Choice &choice, const QPageLayout &layout)
{
    const QVector<int> pages = PrintQueue::chosenPages(choice, paper_.size());
    if (pages.isEmpty())
        return true;  // nothing to print
    const int resolution = kResolution;
    imageBorder = layout.paintRectPixels(resolution).width() / 100;
    const QString title = tr("Report");
    // Printed to a file: the file is whole under its name or not there.
    if (choice.printer.isEmpty()) {
        const QString file = choice.file;
        QString reason;
        bool drawn = false;  // once drawn, a failure is no cancel
        const bool written = runOutput(
            [&](const std::atomic_bool &cancel) {
                return SafeWrite::toDevice(
                    file,
                    [&](QIODevice &out, QString *error) {
                        drawn = drawPdf(out, layout, resolution, pages, title, cancel, error);
                        return drawn;
                    },
                    &reason);
            },
            pages.size());
        if (drawn)
            cancelled_ = false;
        if (!written && !cancelled_)
            lastError_ = reason.isEmpty() ? tr("The PDF file could not be written") : reason;
        return written || cancelled_;
    }
    // To the queue: the whole document in one job, and the queue's answer.
    const QString queue = choice.printer;
    const PrintQueue::Options options = PrintQueue::jobOptions(choice, layout);
    PrintQueue::Submission submission;
    QString reason;
    bool drawn = false;
    const bool taken = runOutput(
        [&](const std::atomic_bool &cancel) {
            QByteArray pdf;
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            if (!drawPdf(buffer, layout, resolution, pages, title, cancel, &reason))
                return false;
            buffer.close();
            // Past this point a cancel no longer stops the job: the queue's answer counts.
            drawn = true;
            submission = PrintQueue::submit(queue, title, pdf, options, kPrintSystemBoundMs);
            return submission.job > 0;
        },
        pages.size());
    if (drawn)
        cancelled_ = false;
    if (cancelled_)
        return true;
    const QString state = submission.state.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(submission.state);
    if (!taken) {
        if (submission.silent)
            lastError_ = printSystemFailure({PrintSystem::Silent, {}, {}, {}});
        else if (submission.unreachable)
            lastError_ = printSystemFailure({PrintSystem::Gone, {}, {}, submission.error});
        else if (submission.missing)
            lastError_ = tr("the printer \"%1\" is no longer there").arg(queue);
        else if (submission.refusing)
            lastError_ = tr("the printer \"%1\" does not accept jobs").arg(queue) + state;
        else if (!submission.error.isEmpty())
            lastError_ = tr("the printer \"%1\" did not take the report: %2").arg(queue, submission.error) + state;
        else
            lastError_ = reason.isEmpty() ? tr("The printer did not take the job") : reason;
        return false;
    }
    if (submission.unconfirmed)
        notice_ = tr("The report was handed to the printer \"%1\" as job %2, but the print system stopped "
                     "answering: it may still be printed.")
                      .arg(queue)
                      .arg(submission.job);
    else if (submission.stopped)
        notice_ = tr("The printer \"%1\" is stopped%2: the report waits in its queue as job %3 and is printed once "
                     "the printer is started again.")
                      .arg(queue, state)
                      .arg(submission.job);
    return true;
}

void Printing::PrintPreview(QList<ReportPage *> reportPages)
{
    qDebug() << "void Printing::PrintPreview(QList<ReportPage ";
    printedFromPreview_ = false;
    if (busy_)
        return;
    lastError_.clear();
    refusedAsGone_ = false;
    notice_.clear();
    cancelled_ = false;
    setReportPages(reportPages);
    // The preview's printer writes PDF and is made without asking the scheduler; it starts on the
    // export's paper, which its page setup and orientation may change for the printout.
    const std::unique_ptr<QPrinter> printer = PrintQueue::filePrinter();
    printer->setResolution(kResolution);
    printer->setPageLayout(pdfLayout(pageSize));
    prepare();
    // The preview goes with this object when the editor is closed while it is open.
    const QPointer<Printing> alive(this);
    auto *preview = new QPrintPreviewDialog(printer.get(), this);
    preview->setWindowFlags(Qt::WindowFlags(7));
    connect(preview, &QPrintPreviewDialog::paintRequested, this, &Printing::printPreviewSlotN);
    // The preview's own Print opens the report's print dialog once the print system answered a
    // bounded ask on a worker, the preview disabled meanwhile; a print system that is silent or
    // gone closes the preview with the reason. The printout is on the preview's paper.
    const auto failed = [this, preview](const QString &failure) {
        printedFromPreview_ = true;
        lastError_ = failure;
        preview->reject();
    };
    const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    QPrinter *paper = printer.get();
    for (QAction *action : preview->findChildren<QAction *>()) {
        if (action->text() != printText)
            continue;
        action->disconnect(preview);
        connect(action, &QAction::triggered, preview, [this, preview, failed, paper] {
            if (!preview->isEnabled() || busy_)
                return;
            preview->setEnabled(false);
            preview->setCursor(Qt::BusyCursor);
            askPrintSystem(preview, [this, preview, failed, paper](const PrintSystem &answer) {
                preview->setEnabled(true);
                preview->unsetCursor();
                if (answer.state != PrintSystem::Answered) {
                    failed(printSystemFailure(answer));
                    return;
                }
                if (answer.printers.isEmpty()) {
                    failed(tr("No printer available"));
                    return;
                }
                const QPointer<QPrintPreviewDialog> open(preview);
                auto *dialog = new ReportPrintDialog(answer.printers, answer.preferred, paper_.size(), preview);
                const int result = dialog->exec();
                if (!open)
                    return;
                const PrintQueue::Choice choice = dialog->choice();
                delete dialog;
                // A cancelled print dialog leaves the preview as it is.
                if (result != QDialog::Accepted)
                    return;
                printedFromPreview_ = true;
                lastError_.clear();
                refusedAsGone_ = false;
                notice_.clear();
                cancelled_ = false;
                // The preview takes nothing while the server is asked.
                preview->setEnabled(false);
                const bool goOn = mayGoOn();
                if (!open)
                    return;
                preview->setEnabled(true);
                if (!goOn) {
                    printedFromPreview_ = refusedAsGone_;
                    preview->reject();
                    return;
                }
                // The pages as they are now: a picture deleted while the preview was open is out.
                prepare();
                printOn(choice, paper->pageLayout());
                if (open)
                    preview->accept();
            });
        });
    }
    preview->exec();
    if (alive)
        delete preview;
}

void Printing::printPreviewSlotN(QPrinter *printerPixmap)
{
    if (!prepared_)
        prepare();
    // Only the preview's pictures are painted here: a printout goes through printOn.
    const QPaintEngine *engine = printerPixmap->paintEngine();
    if (engine && engine->type() != QPaintEngine::Picture)
        return;
    QPainter painter;
    if (!painter.begin(printerPixmap))
        return;
    imageBorder = printerPixmap->width() / 100;
    for (int i = 0; i < paper_.size(); ++i) {
        if (i > 0)
            printerPixmap->newPage();
        drawPaperPage(painter, paper_[i], job_);
    }
    painter.end();
}

bool Printing::Export2Pdf(QList<ReportPage *> reportPages, QString filePath)
{
    qDebug() << "bool Printing::Export2Pdf(QList<R";
    lastError_.clear();
    refusedAsGone_ = false;
    cancelled_ = false;
    if (busy_) {
        lastError_ = tr("Another output of the report is still running");
        return false;
    }
    setReportPages(reportPages);
    prepare();
    const QPageLayout layout = pdfLayout(pageSize);
    imageBorder = layout.paintRectPixels(kResolution).width() / 100;
    QVector<int> allPages(paper_.size());
    std::iota(allPages.begin(), allPages.end(), 0);
    QString reason;
    const bool written = runOutput([&](const std::atomic_bool &cancel) {
        return SafeWrite::toDevice(
            filePath,
            [&](QIODevice &out, QString *error) {
                return drawPdf(out, layout, kResolution, allPages, QString(), cancel, error);
            },
            &reason);
    });
    if (!written && !cancelled_)
        lastError_ = reason.isEmpty() ? tr("The PDF file could not be written") : reason;
    return written;
}
