#pragma once
// Settings stored (storeIniSettings) on a thread of their own, so that a slow disk (a network
// share, a stalled stick) never holds a window. Stores run one after another in the order handed
// over; each answer comes back on the GUI thread, unless its context has gone by then; a store goes
// on when its context goes. The program's end waits for what was handed over (at most
// kSettingsWriterEndMs). Inline, so that every program has one writer of its own.
#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QVector>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "quillon/platform/qt/StoredSettings.h"

namespace quillon::platform {

using StoreDone = std::function<void(bool stored, const QString &reason)>;

constexpr int kSettingsWriterEndMs = 20000;

namespace detail {

struct SettingsWriter {
    struct Job {
        QString path;
        QVector<SettingValue> values;
        std::function<void(bool, const QString &)> answer;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    int open = 0;
    int answers = 0;  // stored and not yet answered on the GUI thread
    bool running = false;
    std::function<void(const QString &)> hook;
    int hookCalls = 0;  // calls of a hook running on the writer's thread
};

// Never destroyed: a store still going on past the program's bound keeps it.
inline SettingsWriter &settingsWriter()
{
    static SettingsWriter *w = new SettingsWriter;
    return *w;
}

inline void runSettingsWriter()
{
    SettingsWriter &w = settingsWriter();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.jobs.empty()) {
        SettingsWriter::Job job = std::move(w.jobs.front());
        w.jobs.pop_front();
        const std::function<void(const QString &)> hook = w.hook;
        if (hook) {
            ++w.hookCalls;
            lock.unlock();
            hook(job.path);
            lock.lock();
            --w.hookCalls;
            w.changed.notify_all();
        }
        lock.unlock();
        QString reason;
        const bool stored = storeIniSettings(job.path, job.values, &reason);
        job.answer(stored, reason);
        lock.lock();
        --w.open;
        w.changed.notify_all();
    }
    w.running = false;
}

}  // namespace detail

// Waits until every store handed over so far is done, at most boundMs; false when one was not.
inline bool waitSettingsWrites(int boundMs)
{
    detail::SettingsWriter &w = detail::settingsWriter();
    std::unique_lock<std::mutex> lock(w.mutex);
    return w.changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return w.open == 0; });
}

// Stores handed over and not yet answered.
inline int settingsWritesPending()
{
    detail::SettingsWriter &w = detail::settingsWriter();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.open + w.answers;
}

// storeIniSettings(path, values) on the writer; done (when given) gets the outcome on the GUI
// thread unless context has gone by then.
inline void storeIniSettingsAside(QObject *context, const QString &path, const QVector<SettingValue> &values,
                                  StoreDone done = {})
{
    const QPointer<QObject> alive(context);
    const bool hadContext = context != nullptr;
    auto answer = [alive, hadContext, done = std::move(done)](bool stored, const QString &reason) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!done || !app)
            return;
        {
            std::lock_guard<std::mutex> lock(detail::settingsWriter().mutex);
            ++detail::settingsWriter().answers;
        }
        QMetaObject::invokeMethod(
            app,
            [alive, hadContext, done, stored, reason] {
                {
                    std::lock_guard<std::mutex> lock(detail::settingsWriter().mutex);
                    --detail::settingsWriter().answers;
                }
                if (!hadContext || alive)
                    done(stored, reason);
            },
            Qt::QueuedConnection);
    };
    static std::once_flag atEnd;
    std::call_once(atEnd, [] {
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                if (!waitSettingsWrites(kSettingsWriterEndMs))
                    std::fprintf(stderr, "settings handed to the writer were not all stored\n");
            });
    });
    detail::SettingsWriter &w = detail::settingsWriter();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.jobs.push_back({path, values, std::move(answer)});
    ++w.open;
    if (!w.running) {
        w.running = true;
        std::thread(detail::runSettingsWriter).detach();
    }
}

// For tests: called on the writer's thread before each store. Returns once no call of an earlier
// hook is still running, so that what that hook uses may go (never call it from a hook).
inline void setSettingsWritingHook(std::function<void(const QString &path)> hook)
{
    detail::SettingsWriter &w = detail::settingsWriter();
    std::unique_lock<std::mutex> lock(w.mutex);
    w.hook = std::move(hook);
    w.changed.wait(lock, [&] { return w.hookCalls == 0; });
}

}  // namespace quillon::platform
