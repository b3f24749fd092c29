#pragma once
// The detector's output side: a locked list of at most N image copies and the sink
// interface through which the image return strategies store and release images.
#include <cstdint>
#include <list>

#include "fpd/FpdImage.h"
#include "fpd/SdkPort.h"

namespace fpd {

using CFpdImage16 = CFpdImageT<unsigned short>;

constexpr uint32_t kImageTagFrameNo = 32769;
constexpr uint32_t kImageTagCorrectFlag = 32780;
constexpr uint32_t kImageTagAvgValue = 32787;

// Implemented by the detector object; the strategies call it from their own threads.
class iNotifyOutputImageSink {
public:
    virtual ~iNotifyOutputImageSink() = default;
    // Hands the oldest image to the host and removes it.
    virtual bool OutputImage() = 0;
    virtual bool IsEmpty() = 0;
    virtual int32_t GetCapacity() = 0;
    // Stores a copy; false when the list is full. The image id is not kept.
    virtual bool PushImage(const CFpdImage16 &image, int32_t imageId) = 0;
    // The oldest image held, or null; valid until it is output.
    virtual const CFpdImage16 *FrontImage(int32_t imageId) = 0;
    // A copy of the oldest image taken under the list's lock; false when the list is empty.
    virtual bool CopyFrontImage(CFpdImage16 &out) = 0;
};

template <int N> class CFpdImageList {
public:
    int32_t GetCount() const { return count_; }
    static constexpr int32_t GetCapacity() { return N; }
    bool IsFull() const { return count_ >= N; }
    bool IsEmpty() const { return count_ == 0; }
    bool Push(const CFpdImage16 &image, int32_t = 0) {
        CAutoLock g(lock_);
        if (int32_t(images_.size()) >= N) return false;
        images_.push_back(image);
        count_ = int32_t(images_.size());
        return true;
    }
    bool PopFront() {
        CAutoLock g(lock_);
        if (images_.empty()) return false;
        images_.pop_front();
        count_ = int32_t(images_.size());
        return true;
    }
    void Clear() {
        CAutoLock g(lock_);
        images_.clear();
        count_ = 0;
    }
    // The first image itself (not a copy); null when empty.
    CFpdImage16 *Front(int32_t = 0) {
        CAutoLock g(lock_);
        return images_.empty() ? nullptr : &images_.front();
    }
    bool CopyFront(CFpdImage16 &out) {
        CAutoLock g(lock_);
        if (images_.empty()) return false;
        out = images_.front();
        return true;
    }
    bool AlwaysTrue() const { return true; }

private:
    std::list<CFpdImage16> images_;
    std::atomic<int32_t> count_{0};
    mutable CSectionLock lock_;
};

}  // namespace fpd
