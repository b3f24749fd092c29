#pragma once
// Holds the settings writer's stores (quillon/platform/qt/SettingsWriter.h) until released: a test
// sees a store reach the disk's turn while the window goes on. Every store is held, or only the
// first (the later ones queue behind it). Ending the hold lets them go and takes the hook away.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "quillon/platform/qt/SettingsWriter.h"
#include "quillon/testing/TestSupport.h"

namespace quillon::testing {

class HeldSettingsWrites
{
public:
    enum Hold { Every, FirstOnly };

    explicit HeldSettingsWrites(Hold hold = Every)
    {
        quillon::platform::setSettingsWritingHook([this, hold](const QString &) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (hold == FirstOnly && reached_)
                return;
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~HeldSettingsWrites() { stopHolding(); }
    HeldSettingsWrites(const HeldSettingsWrites &) = delete;
    HeldSettingsWrites &operator=(const HeldSettingsWrites &) = delete;

    // Whether a store reached the hold within timeout; the GUI thread's loop turns meanwhile.
    bool reachedWithin(std::chrono::milliseconds timeout)
    {
        return waitUntil(
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                return reached_;
            },
            timeout);
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Released, and the stores no longer pass through here.
    void stopHolding()
    {
        release();
        quillon::platform::setSettingsWritingHook({});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

}  // namespace quillon::testing
