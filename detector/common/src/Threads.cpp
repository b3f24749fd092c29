#include "fpd/Threads.h"

#include <chrono>

#include "fpd/Log.h"

namespace fpd {

// ---- CSyncEvent ------------------------------------------------------------------------

void CSyncEvent::Set() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        ++count_;
    }
    cond_.notify_one();
}

void CSyncEvent::Wait() {
    std::unique_lock<std::mutex> g(mutex_);
    cond_.wait(g, [this] { return count_ > 0; });
    --count_;
}

void CSyncEvent::Reset() {
    std::lock_guard<std::mutex> g(mutex_);
    count_ = 0;
}

bool CSyncEvent::TryWait() {
    if (count_.load() == 0) return false;
    std::lock_guard<std::mutex> g(mutex_);
    if (count_ <= 0) return false;
    --count_;
    return true;
}

bool CSyncEvent::TimedWait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> g(mutex_);
    if (count_ <= 0) cond_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return count_ > 0; });
    if (count_ <= 0) return false;
    --count_;
    return true;
}

// ---- CSimpleThread ---------------------------------------------------------------------

CSimpleThread::~CSimpleThread() { Stop(); }

bool CSimpleThread::Start() {
    CAutoLock g(lock_);
    if (thread_.joinable()) return true;
    interrupt_ = false;
    {
        std::lock_guard<std::mutex> s(stateMutex_);
        finished_ = false;
    }
    thread_ = std::thread([this] { body(); });
    return true;
}

void CSimpleThread::body() {
    Run();
    {
        std::lock_guard<std::mutex> s(stateMutex_);
        finished_ = true;
    }
    stateCond_.notify_all();
}

bool CSimpleThread::IsRunning() const {
    CAutoLock g(lock_);
    return thread_.joinable() && !interrupt_.load();
}

bool CSimpleThread::InterruptibleSleep(uint32_t ms) {
    std::unique_lock<std::mutex> s(stateMutex_);
    return !stateCond_.wait_for(s, std::chrono::milliseconds(ms), [this] { return interrupt_.load(); });
}

void CSimpleThread::Stop() {
    CAutoLock g(lock_);
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> s(stateMutex_);
        interrupt_ = true;
    }
    stateCond_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // A worker cannot join itself: it ends when Run returns.
        thread_.detach();
        return;
    }
    bool ended;
    {
        std::unique_lock<std::mutex> s(stateMutex_);
        ended = stateCond_.wait_for(s, std::chrono::milliseconds(stopBoundMs_), [this] { return finished_; });
    }
    if (!ended && log_)
        log_->alarm(u"CSimpleThread::Stop, worker did not end within %d ms, waiting for it", int(stopBoundMs_));
    thread_.join();
}

// ---- CDelayedCalls ---------------------------------------------------------------------

bool CDelayedCalls::After(uint32_t ms, std::function<void()> call) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (stopped_) return false;
        calls_.emplace(Clock::now() + std::chrono::milliseconds(ms), std::move(call));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
    return true;
}

void CDelayedCalls::run() {
    std::unique_lock<std::mutex> g(mutex_);
    while (!stopped_) {
        if (calls_.empty()) {
            changed_.wait(g);
            continue;
        }
        const auto due = calls_.begin()->first;
        if (Clock::now() < due) {
            changed_.wait_until(g, due);
            continue;
        }
        std::function<void()> call = std::move(calls_.begin()->second);
        calls_.erase(calls_.begin());
        g.unlock();
        call();
        g.lock();
    }
}

void CDelayedCalls::Stop() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopped_ = true;
        calls_.clear();
        worker.swap(thread_);
    }
    changed_.notify_all();
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
    else if (worker.joinable()) worker.detach();
}

size_t CDelayedCalls::Pending() const {
    std::lock_guard<std::mutex> g(mutex_);
    return calls_.size();
}

}  // namespace fpd
