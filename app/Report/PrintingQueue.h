#pragma once
// A print job handed to a CUPS queue whole, with the answer of the scheduler: the job's number, or
// why the queue refused it, and whether the queue is stopped so that the job waits in it.
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QPageLayout;
class QPrinter;

namespace PrintQueue {

// Job options as name and value, in order; a later one of the same name wins.
using Options = QVector<QPair<QByteArray, QByteArray>>;

// What the user chose in the report's print dialog.
struct Choice {
    QString printer;    // the queue; empty when printed to the file
    QString file;       // the PDF file when printed to a file
    int copies = 1;
    bool collate = true;
    bool reverse = false;  // last page first
    int from = 0;          // a range of pages, 1-based; 0: every page
    int to = 0;
    QString pageList;      // pages the queue selects ("1,3-4"); empty: every page
};

// The options of a job on the paper of the layout: the paper, the copies and their collation, one
// side, the orientation and the pages the queue is to select.
Options jobOptions(const Choice &choice, const QPageLayout &layout);

// The pages of a job in the order to draw them, 0-based: every page, or the range chosen, last
// page first when asked for.
QVector<int> chosenPages(const Choice &choice, int pageCount);

// Whether text is a list of pages and ranges the queue understands ("1,3-5").
bool isPageList(const QString &text);

// A printer that writes PDF (for the preview), made without asking the scheduler: while Qt looks
// for printers, libcups's server for the calling thread points nowhere.
std::unique_ptr<QPrinter> filePrinter();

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
    bool unconfirmed = false;  // silent after the whole job was handed over: job is its number and
                               // it may still print; otherwise a silent job is 0 and never prints
};

// The scheduler's queues, asked of the scheduler alone (no network browsing).
struct Destinations {
    bool reached = false;  // the scheduler answered (possibly with no queue)
    QStringList names;
    QString preferred;     // the scheduler's default queue, empty when it has none
    QString error;         // why it could not be reached
};

// Blocks while the scheduler answers: for a worker thread.
Destinations destinations();

// The points of a hand-over: the job created (held), its document written, the document taken;
// Asked: the job asked for, its answer not yet read (called on the thread that asks).
enum class Stage { Created, Sent, Finished, Asked };
using StageHook = std::function<void(Stage, int job)>;

// Hands the PDF document to the queue (a "name/instance" printer goes to the queue "name") and
// asks the queue's state afterwards, on a connection of its own. Blocks while the scheduler
// answers, each wait at most stallMs; the libcups calls use the calling thread's error state.
// The job is held until its document was taken, then released: a scheduler that stops answering
// before the release keeps it from printing (and is asked to cancel it). atStage is called on the
// calling thread at each point reached, with the job's number.
Submission submit(const QString &printer, const QString &title, const QByteArray &pdf, const Options &options,
                  int stallMs, const StageHook &atStage = {});

// Cancels the jobs a program of this user made held on this scheduler and never released, having
// ended in between (killed), also one whose number it never read; each wait at most stallMs.
// Blocks: for a worker thread. The number cancelled; queues, when given, gets each one's queue.
int cancelLeftHeldJobs(int stallMs, QStringList *queues = nullptr);

}  // namespace PrintQueue
