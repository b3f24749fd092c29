#pragma once
// Runs jobs one after another on a thread of its own, so that the GUI thread never waits for a
// server. A job's work runs on that thread and must touch no widget and no object the GUI thread
// changes meanwhile (it works on copies); its answer comes back to the queue's own thread.
#include <QObject>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

class JobQueue : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<QVariant()>;
    using Done = std::function<void(const QVariant &)>;

    explicit JobQueue(QObject *parent = nullptr);
    // Waits for the job that runs; jobs not yet started are dropped and never answered.
    ~JobQueue() override;

    // Queues work; done (when given) gets its result on this object's thread.
    void post(Work work, Done done = {});
    // Jobs posted and not yet answered.
    int pending() const { return pending_; }
    // Ends the queue without waiting for the job that runs: no job not started runs and no answer
    // comes any more. The returned wait waits (on any thread) until that job has ended; the queue
    // itself is deleted on its own thread once its thread is done (left to the process's end when
    // that thread's event loop is gone).
    static std::function<void()> release(std::unique_ptr<JobQueue> queue);

signals:
    // The last pending job was answered.
    void drained();

private:
    QThread thread_;
    QObject *runner_;
    // Set as the queue ends: jobs its thread takes after that are not run, and answers are dropped.
    struct Ending;
    std::shared_ptr<Ending> ending_;
    int pending_ = 0;
};
