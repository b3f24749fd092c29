/*
 * Runs the work handed over on one detached thread per lane, which starts when a job finds none
 * running and ends when the queue is empty. A job's result is posted to the GUI thread through the
 * application object. The counters open and answers, kept under the lane's mutex, tell what is
 * still on its way. The first run also joins the wait at the program's end, which names the
 * labelled jobs that did not finish.
 */
#include "Tools/PictureWrite.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Tools/BackgroundWrite.h"
#include "Tools/MyLogger.h"
#include "Tools/SafeWrite.h"

namespace PictureWrite {
namespace {

// A job that says what it is: said once when it fails or is still going at the end's bound.
struct Label {
    QString what;
    bool said = false;
};

struct Job {
    Work work;
    std::function<void(bool, const QString &)> answer;
    std::shared_ptr<Label> label;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    int open = 0;  // handed over and not yet written (queued or running)
    bool running = false;
    int answers = 0;  // written and not yet answered on the GUI thread
    std::function<void()> hook;
    int hookCalls = 0;  // calls of the hook running on the writer's thread
    std::vector<std::shared_ptr<Label>> labels;  // of the jobs queued or running
};

// Says once that the labelled job's work was not done, and why.
void sayNotDone(Label &label, const QString &reason)
{
    if (label.said)
        return;
    // Both callers hold the lane's mutex, so the writer and the wait at the end cannot both report
    // the same job.
    label.said = true;
    sayNotStored(label.what, reason);
}

// Must match the number of values in Lane, which serve as indexes into the array of states.
constexpr int kLanes = 3;

// Never destroyed: a write still going on past the program's bound keeps it.
State &state(Lane lane)
{
    static State *lanes = new State[kLanes];
    return lanes[int(lane)];
}

void writer(Lane lane)
{
    State &s = state(lane);
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.jobs.empty()) {
        Job job = std::move(s.jobs.front());
        s.jobs.pop_front();
        // Copied under the lock, so the hook can be replaced while this call runs; hookCalls lets
        // setWritingHook wait for it.
        const std::function<void()> hook = s.hook;
        if (hook) {
            ++s.hookCalls;
            lock.unlock();
            hook();
            lock.lock();
            --s.hookCalls;
            s.changed.notify_all();
        }
        lock.unlock();
        QString reason;
        bool written = false;
        // An exception leaving a thread's function would end the program, so a std::exception
        // becomes the reason of a failed write.
        try {
            written = job.work(&reason);
        } catch (const std::exception &e) {
            reason = QString::fromLocal8Bit(e.what());
        }
        if (!written && reason.isEmpty())
            reason = QCoreApplication::translate("SafeWrite", "The file could not be written");
        // Before open goes down: the answer counts itself in answers first, so a job on its way to
        // the GUI thread is not missed by unanswered.
        job.answer(written, reason);
        lock.lock();
        if (job.label) {
            if (!written)
                sayNotDone(*job.label, reason);
            s.labels.erase(std::remove(s.labels.begin(), s.labels.end(), job.label), s.labels.end());
        }
        --s.open;
        s.changed.notify_all();
    }
    // Cleared under the same lock that saw the queue empty. A job handed over at this moment is
    // therefore either taken by this thread or starts a new one.
    s.running = false;
    s.changed.notify_all();
}

// Within the end's one bound, shared with the settings writers.
int unanswered(Lane lane)
{
    State &s = state(lane);
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.open + s.answers;
}

bool waitAtEnd(int boundMs)
{
    if (waitAll(boundMs))
        return true;
    static std::atomic<bool> said{false};  // once, however many end waits find it going
    if (said.exchange(true))
        return false;
    // Every save a page left is named (a wait of the lane for the request on its way is none).
    const int files = pending() - unanswered(Lane::PageEnd);
    {
        State &s = state(Lane::PageEnd);
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const auto &label : s.labels) {
            sayNotDone(*label, QStringLiteral("no answer from the data server when the program's end could wait no "
                                              "longer; it may have been stored"));
        }
    }
    if (files > 0) {
        std::fprintf(stderr, "not written: files handed to the picture writer (%d)\n", files);
        MyLogger::log_qWarning(QStringLiteral("PictureWrite"), QStringLiteral("the program ended"),
                               QStringLiteral("files handed to the writer were not all written"));
    }
    return false;
}

void waitAtExit()
{
    BackgroundWrite::waitAtEnd();
}

}  // namespace

void sayNotStored(const QString &what, const QString &reason)
{
    const QString line = what + QStringLiteral(": ") + reason;
    std::fprintf(stderr, "not stored at the end: %s\n", line.toLocal8Bit().constData());
    MyLogger::log_qWarning(QStringLiteral("PictureWrite"), QStringLiteral("not stored at the end"), line);
}

void run(QObject *context, Work work, Done done, Lane lane)
{
    run(context, std::move(work), std::move(done), lane, QString());
}

void run(QObject *context, Work work, Done done, Lane lane, const QString &what)
{
    State &s = state(lane);
    // Turns null when the context is destroyed; hadContext keeps that apart from a run that was
    // given no context at all.
    const QPointer<QObject> alive(context);
    const bool hadContext = context != nullptr;
    auto answer = [alive, hadContext, lane, done = std::move(done)](bool written, const QString &reason) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!done || !app)
            return;
        {
            std::lock_guard<std::mutex> lock(state(lane).mutex);
            ++state(lane).answers;
        }
        // Posted to the application, not to the context, which the GUI thread may destroy while
        // the writer posts. Whether it still lives is checked inside the queued call, on the GUI
        // thread.
        QMetaObject::invokeMethod(
            app,
            [alive, hadContext, lane, done, written, reason] {
                {
                    // Goes down before done is called, so a pending() asked from inside done does
                    // not count this answer.
                    std::lock_guard<std::mutex> lock(state(lane).mutex);
                    --state(lane).answers;
                }
                if (!hadContext || alive)
                    done(written, reason);
            },
            Qt::QueuedConnection);
    };
    static std::once_flag atEnd;
    std::call_once(atEnd, [] {
        BackgroundWrite::joinEnd(waitAtEnd);
        if (QCoreApplication::instance())
            qAddPostRoutine(waitAtExit);
    });
    std::shared_ptr<Label> label;
    if (!what.isEmpty())
        label = std::make_shared<Label>(Label{what});
    std::lock_guard<std::mutex> lock(s.mutex);
    if (label)
        s.labels.push_back(label);
    s.jobs.push_back({std::move(work), std::move(answer), label});
    ++s.open;
    if (!s.running) {
        s.running = true;
        std::thread(writer, lane).detach();
    }
}

void bytes(QObject *context, const QString &path, const QByteArray &content, Done done)
{
    run(context, [path, content](QString *reason) { return SafeWrite::bytes(path, content, reason); },
        std::move(done));
}

int pending()
{
    int all = 0;
    for (int lane = 0; lane < kLanes; ++lane)
        all += unanswered(Lane(lane));
    return all;
}

bool waitAll(int boundMs)
{
    // One deadline for the lanes together, so three slow lanes do not wait three times the bound.
    // Only open is waited for: answers need the GUI thread's event loop, which stands still if
    // that thread is the one waiting here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool done = true;
    for (int lane = 0; lane < kLanes; ++lane) {
        State &s = state(Lane(lane));
        std::unique_lock<std::mutex> lock(s.mutex);
        done = s.changed.wait_until(lock, deadline, [&] { return s.open == 0; }) && done;
    }
    return done;
}

void setWritingHook(std::function<void()> hook)
{
    for (int lane = 0; lane < kLanes; ++lane)
        setWritingHook(Lane(lane), hook);
}

void setWritingHook(Lane lane, std::function<void()> hook)
{
    State &s = state(lane);
    std::unique_lock<std::mutex> lock(s.mutex);
    s.hook = std::move(hook);
    // After this the caller may destroy what the old hook used. Called from a hook, it would wait
    // for itself.
    s.changed.wait(lock, [&] { return s.hookCalls == 0; });
}

}  // namespace PictureWrite
