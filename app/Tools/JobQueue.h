#pragma once
// Runs jobs one after another on a thread of its own, so that the GUI thread never waits for a
// server. A job's work runs on that thread and must touch no widget and no object the GUI thread
// changes meanwhile (it works on copies); its answer comes back to the queue's own thread.
#include <QObject>
#include <QThread>
#include <QVariant>
#include <functional>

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

signals:
    // The last pending job was answered.
    void drained();

private:
    QThread thread_;
    QObject *runner_;
    int pending_ = 0;
};
