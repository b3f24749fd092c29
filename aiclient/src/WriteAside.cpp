/*
 * Queues whole-file writes and works them off on one detached thread, which starts with the first
 * job and ends when the queue is empty. The mutex in Writer guards the queue, the counters and the
 * hook, and is released during the hook and the disk write. Answers are posted to the application
 * object's thread.
 */
#include "WriteAside.h"

#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "quillon/platform/qt/WholeFiles.h"

namespace {

struct Job {
    QString path;
    QByteArray bytes;
    std::function<void(bool, const QString &)> done;
};

struct Writer {
    std::mutex mutex;
    std::deque<Job> jobs;
    int open = 0;
    bool running = false;
    std::function<void()> hook;
    int hookCalls = 0;  // calls of the hook running on the writer's thread
    std::condition_variable hookLeft;
};

// Never destroyed: a write still going on at the end keeps it.
Writer &writer()
{
    static Writer *w = new Writer;
    return *w;
}

void run()
{
    Writer &w = writer();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.jobs.empty()) {
        Job job = std::move(w.jobs.front());
        w.jobs.pop_front();
        // Copied under the lock, so setWriteAsideHook() can replace the hook while this copy runs.
        const std::function<void()> hook = w.hook;
        if (hook) {
            ++w.hookCalls;
            lock.unlock();
            hook();
            lock.lock();
            --w.hookCalls;
            w.hookLeft.notify_all();
        }
        lock.unlock();
        QString reason;
        const bool written = quillon::platform::writeWholeFile(job.path, job.bytes, &reason);
        QCoreApplication *app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(
                app,
                [done = std::move(job.done), written, reason] {
                    {
                        // Counted down before done runs, so writesAside() called from done no
                        // longer includes this write.
                        std::lock_guard<std::mutex> l(writer().mutex);
                        --writer().open;
                    }
                    if (done)
                        done(written, reason);
                },
                Qt::QueuedConnection);
        lock.lock();
        // Without an application object nothing is posted: done is not called and the count drops
        // here.
        if (!app)
            --w.open;
    }
    // Set under the same lock as the empty check, so a job added next starts a new thread.
    w.running = false;
}

}  // namespace

void writeAside(const QString &path, const QByteArray &bytes, std::function<void(bool, const QString &)> done)
{
    Writer &w = writer();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.jobs.push_back({path, bytes, std::move(done)});
    ++w.open;
    if (!w.running) {
        w.running = true;
        std::thread(run).detach();
    }
}

int writesAside()
{
    std::lock_guard<std::mutex> lock(writer().mutex);
    return writer().open;
}

void setWriteAsideHook(std::function<void()> hook)
{
    Writer &w = writer();
    std::unique_lock<std::mutex> lock(w.mutex);
    w.hook = std::move(hook);
    w.hookLeft.wait(lock, [&] { return w.hookCalls == 0; });
}
