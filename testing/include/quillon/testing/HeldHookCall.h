#pragma once
// A test hook whose call is held on the writer's thread until the hook is being taken away: tells
// whether taking a hook away waits for a call of it still running.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillon::testing {

class HeldHookCall {
public:
    // The hook's body: it says it entered, then waits to be let go.
    void call()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return go_; });
        left_ = true;
    }
    bool awaitEntered(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return entered_; });
    }
    // Runs takeAway while the call is held, letting it go a little after takeAway began (a take-away
    // that does not wait returns before that); true when the call had left once takeAway returned.
    bool leftBeforeTakenAway(const std::function<void()> &takeAway)
    {
        std::thread releaser([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return taking_; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lock.lock();
            go_ = true;
            changed_.notify_all();
        });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taking_ = true;
            changed_.notify_all();
        }
        takeAway();
        bool left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left = left_;
        }
        releaser.join();
        return left;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, taking_ = false, go_ = false, left_ = false;
};

}  // namespace quillon::testing
