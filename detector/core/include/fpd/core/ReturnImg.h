#pragma once
// Image return strategies: when and in which order images stored in the output sink are
// released to the host. Instant: at once from a job thread. Timed: one image per tick of
// the strategy's own periodic timer. Sorted: in frame order, a gap that stays open too long
// filled with a substitute.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "fpd/Threads.h"
#include "fpd/core/ImageOutput.h"

namespace fpd {

enum ReturnImgType : int32_t { kReturnInstant = 0, kReturnTimed = 1, kReturnSorted = 2 };
// ReturnImage answers: stored, frame already delivered as a substitute, frame repeated;
// anything else (0) refused.
enum ReturnImgResult : int32_t { kReturnRefused = 0, kReturnStored = 1, kReturnReceived = 2, kReturnRepeated = 3 };

class iReturnImgType {
public:
    virtual ~iReturnImgType() = default;
    virtual int32_t ReturnImage(const CFpdImage16 &image, int32_t frameId) = 0;
    virtual int32_t GetType() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

// A periodic timer with a callback of its own; the callback runs on the timer's thread.
class CPeriodicTimer : private CSimpleThread {
public:
    ~CPeriodicTimer() override;
    bool Start(std::function<void()> callback, uint32_t periodMs);
    void Stop() { CSimpleThread::Stop(); }

private:
    void Run() override;
    std::function<void()> callback_;
    uint32_t periodMs_ = 10;
};

class InstanceReturnImg : public iReturnImgType {
public:
    explicit InstanceReturnImg(iNotifyOutputImageSink *sink);
    ~InstanceReturnImg() override;
    int32_t ReturnImage(const CFpdImage16 &image, int32_t frameId) override;
    int32_t GetType() const override { return kReturnInstant; }
    void Start() override { event_.Reset(); }
    void Stop() override {}

private:
    void job();
    iNotifyOutputImageSink *sink_;
    CSyncEvent event_;
    std::atomic<bool> closing_{false};
    CSimpleJobT<InstanceReturnImg> thread_{this, &InstanceReturnImg::job};
};

class TimerReturnImg : public iReturnImgType {
public:
    static constexpr uint32_t kDefaultPeriodUs = 10000;

    explicit TimerReturnImg(iNotifyOutputImageSink *sink) : sink_(sink) {}
    ~TimerReturnImg() override { timer_.Stop(); }
    int32_t ReturnImage(const CFpdImage16 &image, int32_t frameId) override;
    int32_t GetType() const override { return kReturnTimed; }
    void Start() override;
    void Stop() override { Start(); }
    // The period in microseconds; 0 keeps the default of 10 ms.
    void SetPeriod(uint32_t periodUs) { periodUs_ = periodUs ? periodUs : kDefaultPeriodUs; }

private:
    iNotifyOutputImageSink *sink_;
    std::atomic<uint32_t> periodUs_{kDefaultPeriodUs};
    std::atomic<bool> running_{false};
    CSectionLock lock_;
    CPeriodicTimer timer_;
};

class SortedReturnImg : public iReturnImgType {
public:
    static constexpr int kFrameSlots = 2000;

    explicit SortedReturnImg(iNotifyOutputImageSink *sink);
    ~SortedReturnImg() override;
    int32_t ReturnImage(const CFpdImage16 &image, int32_t frameId) override;
    int32_t GetType() const override { return kReturnSorted; }
    void Start() override;
    void Stop() override;
    int32_t GapLimit() const { return gapLimit_; }

private:
    void reset();
    int32_t store(const CFpdImage16 &image, int32_t frameId, int attempts);
    void job();

    iNotifyOutputImageSink *sink_;
    CSyncEvent event_;
    int32_t nextExpected_ = 1;
    std::atomic<int32_t> nextDeliver_{1};
    std::array<std::atomic<uint8_t>, kFrameSlots> ready_{};
    std::set<int32_t> missing_;
    std::set<int32_t> filled_;
    int32_t gapLimit_ = 4;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> closing_{false};
    CSimpleJobT<SortedReturnImg> thread_{this, &SortedReturnImg::job};
};

class CReturnImgSwitch {
public:
    explicit CReturnImgSwitch(iNotifyOutputImageSink *sink) : sink_(sink) {}
    // 1 timed, 2 sorted, anything else instant; made on first use, then started.
    void SetType(int32_t type);
    iReturnImgType *Active() const { return active_; }
    TimerReturnImg *Timed() const { return timed_.get(); }
    int32_t ReturnImage(const CFpdImage16 &image, int32_t frameId) {
        return active_ ? active_->ReturnImage(image, frameId) : kReturnRefused;
    }

private:
    iNotifyOutputImageSink *sink_;
    iReturnImgType *active_ = nullptr;
    std::unique_ptr<TimerReturnImg> timed_;
    std::unique_ptr<InstanceReturnImg> instant_;
    std::unique_ptr<SortedReturnImg> sorted_;
};

}  // namespace fpd
