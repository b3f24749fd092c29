/*
 * Blocks picture writes in a hook on a condition variable, so that a test can act while a write
 * hangs: construct it, wait for reached(), then call release() or leave the scope.
 */
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>

#include "Tools/PictureWrite.h"
#include "quillon/testing/TestSupport.h"

// Holds every picture write on the writer's thread (or those of one lane) until let go (a disk
// that does not answer).
class HeldPictureWrites
{
public:
    HeldPictureWrites()
    {
        PictureWrite::setWritingHook(hold());
    }
    explicit HeldPictureWrites(PictureWrite::Lane lane)
    {
        PictureWrite::setWritingHook(lane, hold());
    }
    ~HeldPictureWrites()
    {
        // Let go first, or waitAll would wait for writes this object itself holds back.
        release();
        PictureWrite::waitAll(quillon::testing::scaledMs(20000));
        PictureWrite::setWritingHook({});
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool reached()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_ > 0;
    }

private:
    std::function<void()> hold()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            ++reached_;
            // Once released_ is set, later writes pass without waiting.
            changed_.wait(lock, [this] { return released_; });
        };
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int reached_ = 0;
    bool released_ = false;
};
