// A program that hands a job to the queue "quillon" and is killed at a point of the hand-over.
// Argument: the point (0 the job made, 1 its document written, 2 its document taken, 3 the job
// asked for and made by the scheduler, its answer not yet read).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <cups/cups.h>

#include "Report/PrintingQueue.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const int killAt = std::atoi(argv[1]);
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(200 * 1024, ' ') + "\n%%EOF\n";
    PrintQueue::submit("quillon", "Report", pdf, {}, 3000, [killAt](PrintQueue::Stage stage, int) {
        if (int(stage) != killAt)
            return;
        if (stage == PrintQueue::Stage::Asked) {
            // A scheduler drops a request whose client is gone before it read it: killed once
            // the job is there.
            QElapsedTimer waited;
            waited.start();
            for (;;) {
                cups_job_t *jobs = nullptr;
                const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "quillon", 0, CUPS_WHICHJOBS_ACTIVE);
                cupsFreeJobs(count, jobs);
                if (count > 0 || waited.elapsed() > 60000)
                    break;
                QThread::msleep(10);
            }
        }
        ::raise(SIGKILL);
    });
    return 1;
}
