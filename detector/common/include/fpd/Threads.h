#pragma once
// Small threading pieces of the SDK libraries: a counting event, a worker-thread holder that
// stops by request (never by killing the thread) and a job that calls one member function
// of its owner again and again.
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "fpd/SdkPort.h"

class CLog;

namespace fpd {

// A counting event: Set adds one and wakes one waiter; each successful wait takes one.
class CSyncEvent {
public:
    void Set();
    // Blocks while the count is 0, then takes one.
    void Wait();
    void Reset();
    // Takes one when the count is above 0; never blocks.
    bool TryWait();
    // Takes one when the count is above 0, else waits once for up to timeoutMs and tries again.
    bool TimedWait(uint32_t timeoutMs);
    int32_t Count() const { return count_.load(); }

private:
    std::atomic<int32_t> count_{0};
    std::mutex mutex_;
    std::condition_variable cond_;
};

// Holds one worker thread that runs Run(). Stop asks the worker to end (Run sees
// InterruptionRequested and its pauses end at once) and joins it. A worker that is still
// running after kStopBoundMs is reported on the log set with SetLog and joined all the same:
// a thread is never killed, since that would leave whatever lock it holds taken.
// A derived class calls Stop in its own destructor, before its members go.
class CSimpleThread {
public:
    static constexpr uint32_t kStopBoundMs = 200;

    CSimpleThread() = default;
    CSimpleThread(const CSimpleThread &) = delete;
    CSimpleThread &operator=(const CSimpleThread &) = delete;
    virtual ~CSimpleThread();

    // Starts the worker when none runs; true also when one already runs.
    bool Start();
    void Stop();
    bool IsRunning() const;
    // Stored only: thread priorities are not applied on this platform.
    void SetPriority(int priority) { priority_ = priority; }
    int Priority() const { return priority_; }
    void SetLog(CLog *log) { log_ = log; }
    void SetStopBound(uint32_t ms) { stopBoundMs_ = ms; }

protected:
    virtual void Run() = 0;
    bool InterruptionRequested() const { return interrupt_.load(); }
    // Sleeps for ms milliseconds; false (at once) when interruption is requested.
    bool InterruptibleSleep(uint32_t ms);

private:
    void body();

    mutable CSectionLock lock_;
    std::thread thread_;
    int priority_ = 0;
    CLog *log_ = nullptr;
    uint32_t stopBoundMs_ = kStopBoundMs;
    std::atomic<bool> interrupt_{false};
    std::mutex stateMutex_;
    std::condition_variable stateCond_;
    bool finished_ = true;
};

// Calls the owner's job again and again, pausing the interval (ms) after each call. The job
// runs once right after Start; the interval is read again before every pause; 0 means no
// pause (the job then waits for its work itself).
template <class T> class CSimpleJobT : public CSimpleThread {
public:
    static constexpr uint32_t kDefaultInterval = 50;

    CSimpleJobT(T *owner, void (T::*job)()) : job_([owner, job] { (owner->*job)(); }) {}
    ~CSimpleJobT() override { Stop(); }

    void SetInterval(uint32_t ms) { interval_ = ms; }
    uint32_t Interval() const { return interval_; }

protected:
    void Run() override {
        while (!InterruptionRequested()) {
            job_();
            const uint32_t pause = interval_;
            if (pause > 0 && !InterruptibleSleep(pause)) break;
        }
    }

private:
    std::function<void()> job_;
    std::atomic<uint32_t> interval_{kDefaultInterval};
};

// Calls made later on a thread of their own, each once its delay has passed: a caller that
// must act after a pause hands the act over instead of sleeping through it. The thread starts
// with the first call and waits on a condition until the next call is due or Stop is asked.
// Stop drops the calls not yet made and joins the thread (not from inside a call).
class CDelayedCalls {
public:
    CDelayedCalls() = default;
    CDelayedCalls(const CDelayedCalls &) = delete;
    CDelayedCalls &operator=(const CDelayedCalls &) = delete;
    ~CDelayedCalls() { Stop(); }

    // Runs call after ms milliseconds; false once stopped.
    bool After(uint32_t ms, std::function<void()> call);
    void Stop();
    // The calls not yet made.
    size_t Pending() const;

private:
    void run();
    using Clock = std::chrono::steady_clock;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::function<void()>> calls_;
    std::thread thread_;
    bool stopped_ = false;
};

}  // namespace fpd
