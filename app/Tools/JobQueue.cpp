/*
 * Runs posted work in order on a private thread and brings each result back through the event loop
 * of the queue's own thread. Both trips are queued calls: first to runner_, which lives on the
 * private thread, then to the queue itself. Ending is the state shared by the queue, its jobs and
 * the wait returned by release.
 */
#include "Tools/JobQueue.h"

#include <QPointer>
#include <condition_variable>
#include <mutex>

// Held by shared pointer, so a job or a returned wait can still use it after the queue is deleted.
struct JobQueue::Ending {
    std::atomic<bool> ended{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
};

JobQueue::JobQueue(QObject *parent) : QObject(parent), runner_(new QObject), ending_(std::make_shared<Ending>())
{
    thread_.setObjectName(QStringLiteral("JobQueue"));
    // Gives calls queued to runner_ the private thread to run on.
    runner_->moveToThread(&thread_);
    thread_.start();
}

JobQueue::~JobQueue()
{
    // The thread may take more queued jobs before it sees the quit.
    ending_->ended = true;
    thread_.quit();
    thread_.wait();
    delete runner_;
}

std::function<void()> JobQueue::release(std::unique_ptr<JobQueue> queue)
{
    if (!queue)
        return [] {};
    JobQueue *q = queue.release();
    const std::shared_ptr<Ending> ending = q->ending_;
    ending->ended = true;
    // Connected before quit() so that the finished signal cannot be missed.
    connect(&q->thread_, &QThread::finished, q, &QObject::deleteLater, Qt::QueuedConnection);
    q->thread_.quit();
    return [ending] {
        std::unique_lock<std::mutex> lock(ending->mutex);
        ending->changed.wait(lock, [&] { return !ending->running; });
    };
}

void JobQueue::post(Work work, Done done)
{
    // The count has no lock, so post must be called on the queue's own thread, where answers lower
    // it.
    ++pending_;
    QPointer<JobQueue> self(this);
    QMetaObject::invokeMethod(
        runner_,
        [self, ending = ending_, work = std::move(work), done = std::move(done)]() {
            {
                // Testing ended and setting running under one lock means a wait from release
                // cannot return just before a job starts.
                std::lock_guard<std::mutex> lock(ending->mutex);
                if (ending->ended)
                    return;
                ending->running = true;
            }
            // An empty work still counts as a job and answers with an invalid QVariant.
            const QVariant result = work ? work() : QVariant();
            {
                std::lock_guard<std::mutex> lock(ending->mutex);
                ending->running = false;
            }
            ending->changed.notify_all();
            // The queue outlives every running job (its destructor waits), so self is valid here;
            // the answer is dropped if the queue goes before it is delivered.
            QMetaObject::invokeMethod(
                self.data(),
                [self, ending, done, result]() {
                    if (!self || ending->ended)
                        return;
                    // Lowered before done runs, so a done that posts another job raises the count
                    // again and holds back drained.
                    --self->pending_;
                    if (done)
                        done(result);
                    // Tested again because done may have deleted the queue.
                    if (self && self->pending_ == 0)
                        emit self->drained();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
