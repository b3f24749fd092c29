#include "Tools/JobQueue.h"

#include <QPointer>

JobQueue::JobQueue(QObject *parent) : QObject(parent), runner_(new QObject)
{
    thread_.setObjectName(QStringLiteral("JobQueue"));
    runner_->moveToThread(&thread_);
    thread_.start();
}

JobQueue::~JobQueue()
{
    thread_.quit();
    thread_.wait();
    delete runner_;
}

void JobQueue::post(Work work, Done done)
{
    ++pending_;
    QPointer<JobQueue> self(this);
    QMetaObject::invokeMethod(
        runner_,
        [self, work = std::move(work), done = std::move(done)]() {
            const QVariant result = work ? work() : QVariant();
            // The queue outlives every running job (its destructor waits), so self is valid here;
            // the answer is dropped if the queue goes before it is delivered.
            QMetaObject::invokeMethod(
                self.data(),
                [self, done, result]() {
                    if (!self)
                        return;
                    --self->pending_;
                    if (done)
                        done(result);
                    if (self && self->pending_ == 0)
                        emit self->drained();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
