// A program that hands a job to the queue "quillon" and is killed at a point of the hand-over.
// Argument: the point (0 the job made, 1 its document written, 2 its document taken).
#include <QCoreApplication>
#include <csignal>

#include "Report/PrintingQueue.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const int killAt = std::atoi(argv[1]);
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(200 * 1024, ' ') + "\n%%EOF\n";
    PrintQueue::submit("quillon", "Report", pdf, {}, 3000, [killAt](PrintQueue::Stage stage, int) {
        if (int(stage) == killAt)
            ::raise(SIGKILL);
    });
    return 1;
}
