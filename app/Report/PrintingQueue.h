#pragma once
// A print job handed to a CUPS queue whole, with the answer of the scheduler: the job's number, or
// why the queue refused it, and whether the queue is stopped so that the job waits in it.
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class QPrinter;

namespace PrintQueue {

// Job options as name and value, in order; a later one of the same name wins.
using Options = QVector<QPair<QByteArray, QByteArray>>;

// The options of a job on a printer the print dialog has set up: the paper, the copies and their
// collation, the sides, the orientation, the colour and the queue options the dialog keeps (page
// ranges, pages per sheet, priority, banners, ...).
Options jobOptions(QPrinter &printer);

// The pages of a job in the order to draw them, 0-based: every page, or the range the dialog
// chose, last page first when it asked for that.
QVector<int> chosenPages(const QPrinter &printer, int pageCount);

struct Submission {
    int job = 0;           // the job's number; 0 when the queue did not take it
    QString error;         // why, in the scheduler's words, when it did not
    bool refusing = false; // it did not because the queue does not accept jobs
    bool stopped = false;  // the queue took the job but is stopped: the job waits in it
    QString state;         // the reason an administrator gave for the queue's state; empty for the
                           // scheduler's own default words ("Paused", "Rejecting Jobs")
    bool unreachable = false;  // the scheduler could not be reached at all (error tells why)
    bool missing = false;      // the scheduler no longer has the queue
    bool silent = false;       // the scheduler stopped answering while the job was handed over
};

// The scheduler's queues, asked of the scheduler alone (no network browsing).
struct Destinations {
    bool reached = false;  // the scheduler answered (possibly with no queue)
    QStringList names;
    QString error;         // why it could not be reached
};

// Blocks while the scheduler answers: for a worker thread.
Destinations destinations();

// Hands the PDF document to the queue (a "name/instance" printer goes to the queue "name") and
// asks the queue's state afterwards, on a connection of its own. Blocks while the scheduler
// answers, each wait at most stallMs; the libcups calls use the calling thread's error state.
Submission submit(const QString &printer, const QString &title, const QByteArray &pdf, const Options &options,
                  int stallMs);

}  // namespace PrintQueue
