/*
 * Passes incoming images through a sink and decides when they go out: at once, at a fixed period,
 * or in frame order. ReturnImage stores an image in the sink, and a separate thread calls
 * OutputImage. CReturnImgSwitch creates each way on first use and restarts the one selected.
 */
#include "fpd/core/ReturnImg.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fpd {

// ---- CPeriodicTimer -------------------------------------------------------------------

CPeriodicTimer::~CPeriodicTimer() { CSimpleThread::Stop(); }

bool CPeriodicTimer::Start(std::function<void()> callback, uint32_t periodMs) {
    // The old thread must end before the callback and the period it reads are replaced.
    CSimpleThread::Stop();
    callback_ = std::move(callback);
    periodMs_ = periodMs ? periodMs : 1;
    return CSimpleThread::Start();
}

void CPeriodicTimer::Run() {
    auto next = std::chrono::steady_clock::now();
    while (!InterruptionRequested()) {
        // Deadlines advance by the period and not from the callback's end, so delays do not add
        // up. With a period of 10 ms, a callback running from 10 to 35 is followed at once by
        // those due at 20 and 30.
        next += std::chrono::milliseconds(periodMs_);
        const auto now = std::chrono::steady_clock::now();
        if (next > now) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            if (!InterruptibleSleep(uint32_t(wait))) break;
        }
        if (callback_) callback_();
    }
}

// ---- Instant --------------------------------------------------------------------------

InstanceReturnImg::InstanceReturnImg(iNotifyOutputImageSink *sink) : sink_(sink) {
    thread_.SetInterval(0);
    thread_.Start();
}

InstanceReturnImg::~InstanceReturnImg() {
    // Set before the event, so the woken job sees it and leaves without touching the sink.
    closing_ = true;
    event_.Set();  // wakes a waiting job
    thread_.Stop();
}

int32_t InstanceReturnImg::ReturnImage(const CFpdImage16 &image, int32_t) {
    const bool stored = sink_->PushImage(image, 0);
    event_.Set();
    return stored ? kReturnStored : kReturnRefused;
}

void InstanceReturnImg::job() {
    // One signal may stand for several images, so the job empties the sink after each. The 50 ms
    // limit lets it check for closing.
    while (!event_.TimedWait(50))
        if (closing_) return;
    if (closing_) return;
    while (!sink_->IsEmpty()) sink_->OutputImage();
}

// ---- Timed ----------------------------------------------------------------------------

int32_t TimerReturnImg::ReturnImage(const CFpdImage16 &image, int32_t) {
    const bool stored = sink_->PushImage(image, 0);
    CAutoLock g(lock_);
    // The first image after Start sets the timer going. The period is cut to whole milliseconds:
    // 16667 us gives 16, and anything under 1000 gives 1.
    if (!running_) {
        iNotifyOutputImageSink *sink = sink_;
        timer_.Start([sink] { sink->OutputImage(); }, std::max<uint32_t>(periodUs_ / 1000, 1));
        running_ = true;
    }
    return stored ? kReturnStored : kReturnRefused;
}

void TimerReturnImg::Start() {
    CAutoLock g(lock_);
    timer_.Stop();
    running_ = false;
}

// ---- Sorted ---------------------------------------------------------------------------

SortedReturnImg::SortedReturnImg(iNotifyOutputImageSink *sink) : sink_(sink) {
    reset();
    thread_.SetInterval(0);
    thread_.Start();
}

SortedReturnImg::~SortedReturnImg() {
    closing_ = true;
    event_.Set();
    thread_.Stop();
}

void SortedReturnImg::reset() {
    nextExpected_ = 1;
    nextDeliver_ = 1;
    for (auto &r : ready_) r = 0;
    missing_.clear();
    filled_.clear();
    const int32_t capacity = sink_->GetCapacity();
    // The limit is a quarter of the capacity but at least 4: capacity 15 gives 4, and 40 gives 10.
    gapLimit_ = (capacity / 4) * 4 > 12 ? capacity / 4 : 4;
}

void SortedReturnImg::Start() {
    stopped_ = false;
    event_.Reset();
    reset();
}

void SortedReturnImg::Stop() {
    stopped_ = true;
    reset();
}

int32_t SortedReturnImg::store(const CFpdImage16 &image, int32_t frameId, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        if (sink_->PushImage(image, frameId)) {
            // The flag is set only after the sink holds the image, because job() calls OutputImage
            // as soon as it sees it.
            ready_[size_t(frameId % kFrameSlots)] = 1;
            event_.Set();
            return kReturnStored;
        }
        if (attempts > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A refused frame counts as missing, so it can be sent again or be replaced later.
    missing_.insert(frameId);
    return kReturnRefused;
}

int32_t SortedReturnImg::ReturnImage(const CFpdImage16 &image, int32_t f) {
    if (stopped_) return kReturnRefused;
    // An older frame is late, not new. If a substitute took its place it is only acknowledged, if
    // it is not missing it is a repeat, and otherwise it fills its gap.
    if (f < nextExpected_) {
        if (filled_.count(f)) {
            missing_.erase(f);
            return kReturnReceived;
        }
        if (!missing_.count(f)) return kReturnRepeated;
        missing_.erase(f);
        return store(image, f, 2);
    }
    // If 5 is expected and 8 arrives, then 5, 6 and 7 become missing and 9 is expected next.
    for (int32_t id = nextExpected_; id < f; ++id) missing_.insert(id);
    nextExpected_ = f + 1;
    // A missing frame would hold up all later ones, so the oldest is replaced once it lags far
    // enough: with a limit of 4, frame 5 is given up when 9 arrives. One call replaces at most one
    // frame.
    if (!missing_.empty() && f - *missing_.begin() >= gapLimit_) {
        const int32_t d = *missing_.begin();
        // Copying the current image gives the substitute its properties; the frame number and the
        // pixels are then replaced.
        CFpdImage16 substitute(image);
        const AttrValue *frameNo = substitute.properties.Find(kImageTagFrameNo);
        if (frameNo && frameNo->type == kValueInt) substitute.properties.SetIntProperty(kImageTagFrameNo, d);
        CFpdImage16 oldest;
        if (d == 1 || !sink_->CopyFrontImage(oldest)) {
            // Frame 1 or nothing held to borrow from: a black frame.
            if (substitute.pixels) std::fill(substitute.pixels, substitute.pixels + substitute.PixelCount(), 0);
        } else {
            substitute.CopyPixels(oldest.pixels, oldest.PixelCount());
        }
        missing_.erase(d);
        store(substitute, d, 1);
        // store puts the number back into missing_ on failure, so its absence shows that the
        // substitute went in.
        if (!missing_.count(d)) filled_.insert(d);
    }
    return store(image, f, 2);
}

void SortedReturnImg::job() {
    while (!event_.TimedWait(50))
        if (closing_) return;
    if (closing_) return;
    for (;;) {
        auto &flag = ready_[size_t(nextDeliver_ % kFrameSlots)];
        // Delivery stops at the first frame not yet stored: with 6 and 7 ready, nothing goes out
        // until 5 is stored, then all three do.
        if (!flag) break;
        flag = 0;
        sink_->OutputImage();
        ++nextDeliver_;
    }
}

// ---- Switch ---------------------------------------------------------------------------

void CReturnImgSwitch::SetType(int32_t type) {
    // Types other than 1 and 2 count as 0. Choosing the active type again only restarts it, which
    // for the sorted way means numbering from 1.
    if (active_ && active_->GetType() == (type == 1 || type == 2 ? type : 0)) {
        active_->Start();
        return;
    }
    if (type == kReturnTimed) {
        if (!timed_) timed_.reset(new TimerReturnImg(sink_));
        active_ = timed_.get();
    } else if (type == kReturnSorted) {
        if (!sorted_) sorted_.reset(new SortedReturnImg(sink_));
        active_ = sorted_.get();
    } else {
        if (!instant_) instant_.reset(new InstanceReturnImg(sink_));
        active_ = instant_.get();
    }
    active_->Start();
}

}  // namespace fpd
