#pragma once
// Reassembly of panel images from their packets: per-frame slots, the pair of composers
// (full image and preview) with its late-frame rules, the detector base's two-slot
// composer, and the handling of image header frames with their echo.
#include <atomic>
#include <mutex>
#include <cstdint>
#include <utility>
#include <vector>

#include "fpd/SdkPort.h"
#include "fpd/e4/E4Frame.h"

namespace fpd::e4 {

enum ComposerCode : int {
    kComposerNotInitialised = 6,
    kComposerBadPacket = 25,
    kComposerFull = 28,
    kComposerBadGeometry = 20,
    kComposerFrameFinished = 1049,
};

struct FrameKey {
    uint8_t reserved = 0;
    uint8_t subFrame = 0;
    uint16_t frameNo = 0xFFFF;
    uint16_t prefix = 0;
    bool operator==(const FrameKey &o) const { return frameNo == o.frameNo && prefix == o.prefix; }
    bool operator!=(const FrameKey &o) const { return !(*this == o); }
};
static_assert(sizeof(FrameKey) == 6, "FrameKey is six bytes");

struct ImageHeaderInfo {
    uint32_t imageId = 0;
    uint16_t headerWord = 0xFFFF;
    uint8_t tag = 0xFF;
    bool ended = false;  // the frame's end header arrived and set the fields above
};

struct FrameInfo {
    FrameKey key;
    const uint8_t *flags = nullptr;
    uint32_t packetCount = 0;
    uint32_t arrived = 0;  // the packets in when the information was taken
    uint32_t firstTick = 0;
    uint32_t lastTick = 0;
};

// One frame slot. Pixels hold max(width x height, packets x pixels per packet) values.
struct CPacketsBuf {
    std::vector<uint8_t> flags;
    std::vector<uint16_t> pixels;
    uint32_t packetCount = 0;
    uint32_t pixelsPerPacket = 0;
    uint32_t totalPixels = 0;
    FrameKey key;
    uint32_t firstTick = 0;
    uint32_t lastTick = 0;
    bool inUse = false;
    bool allocated = false;  // buffers exist (set by Init)
    // Where each packet's pixels went (first pixel, pixel count). A cleared slot is only marked
    // stale: the pixels no packet of the current frame wrote are zeroed when the frame is first
    // reported, so releasing a frame costs no pass over its pixels.
    struct Range {
        uint32_t start = 0, length = 0;
    };
    std::vector<Range> ranges;
    bool stale = false;
};
struct CPacketsBufL : CPacketsBuf {
    ImageHeaderInfo header;
    // The times the panel was asked for the frame again since its last packet came, and when.
    uint32_t asks = 0;
    uint32_t askTick = 0;
};

// Geometry shared by the composers.
struct ComposerGeometry {
    int32_t driveMode = 0;
    uint32_t width = 0, height = 0, packetCount = 0, pixelsPerPacket = 0, bitDepth = 0;
};

// Division and remainder of 32-bit values by a divisor fixed in advance: a shift and a mask
// for a power of two, else two multiplications (exact for every 32-bit dividend and non-zero
// divisor).
class FastDivisor {
public:
    FastDivisor() = default;
    explicit FastDivisor(uint32_t d)
        : d_(d), m_(d > 1 ? UINT64_MAX / d + 1 : 0), pow2_(d != 0 && (d & (d - 1)) == 0),
          shift_(pow2_ ? static_cast<uint32_t>(__builtin_ctz(d)) : 0) {}
    uint32_t Div(uint32_t a) const {
        if (pow2_) return a >> shift_;
        return d_ > 1 ? static_cast<uint32_t>((static_cast<unsigned __int128>(m_) * a) >> 64) : 0;
    }
    uint32_t Mod(uint32_t a) const {
        if (pow2_) return a & (d_ - 1);
        return static_cast<uint32_t>((static_cast<unsigned __int128>(m_ * a) * d_) >> 64);
    }
    uint32_t Divisor() const { return d_; }

private:
    uint32_t d_ = 0;
    uint64_t m_ = 0;
    bool pow2_ = false;
    uint32_t shift_ = 0;
};

// What placing a packet and settling a slot need, worked out once from the geometry.
struct PacketLayout {
    PacketLayout() = default;
    explicit PacketLayout(const ComposerGeometry &g);
    bool dual = false;           // drive mode 1
    uint32_t width = 0, height = 0, pixelsPerPacket = 0;
    uint32_t perLine = 0;        // packets per line in drive mode 1
    FastDivisor byPerLine;       // packet number -> column
    FastDivisor byPacketPixels;  // pixel index -> packet-sized bucket (divisor at least 1)
};

// The twelve-slot composer's lock, taken for every packet. Free, it costs one compare-and-swap,
// and its release is a plain store (a locked release would wait for the packet's copy to
// leave the store buffer). Held, a caller spins 1024 rounds, as a critical section with that
// spin count does, then yields, then sleeps in short steps until the lock is free. Not
// recursive.
class ComposerLock {
public:
    void lock() {
        bool expected = false;
        if (!held_.compare_exchange_strong(expected, true, std::memory_order_acquire)) lockContended();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    void lockContended();
    bool tryLock() {
        bool expected = false;
        return !held_.load(std::memory_order_relaxed) &&
               held_.compare_exchange_weak(expected, true, std::memory_order_acquire);
    }
    std::atomic<bool> held_{false};
};

// Twelve frames in progress at once. With all twelve in use, a new frame takes the slot of the
// oldest incomplete frame that got no packet for kIdleFrameMs (packets of other frames, strays,
// would otherwise hold the slots for the whole image wait); a complete frame, or the one a
// reader holds, keeps its slot.
class CImageComposerL {
public:
    static constexpr int kSlots = 12;
    static constexpr uint32_t kIdleFrameMs = 500;
    CImageComposerL() = default;
    virtual ~CImageComposerL() = default;

    virtual int Init(int32_t driveMode, uint32_t width, uint32_t height, uint32_t packetCount,
                     uint32_t pixelsPerPacket, uint32_t bitDepth);
    // Places one packet (pixelBytes: the data bytes the frame carries, at least a packet's
    // pixels, else it is refused with 25). 0, 6, 25 or 28.
    virtual int PushPacket(const FrameKey &key, uint16_t lineCode, uint16_t packetNo, const uint8_t *pixels,
                           uint32_t pixelBytes, bool &newFrame);
    // The slot at the read index when it is in use, complete or not; bytes = width x height x 2.
    virtual bool GetImage(FrameKey &key, const uint16_t *&pixels, uint32_t &bytes, ImageHeaderInfo &info);
    virtual void ReleaseCurrent();
    virtual void Reset();
    // As Reset, but the slot at the read index keeps its frame (a reader still copies it).
    void ResetExceptCurrent();
    virtual bool IsCurrentInUse();

    // The slot of the first frame, from the read index on, whose packets all arrived and whose
    // end header came; -1 when there is none.
    int ReadySlot();
    // The frame in slot `index` when that slot is in use, complete or not; the slot stays with
    // it for the reader until it is released or Unpin is called. The frame's flags are a copy
    // taken now; a packet for the held frame, when it was complete, is taken as the one it
    // already has, so nothing is written into the pixels while they are read.
    bool GetImageAt(uint32_t index, FrameKey &key, const uint16_t *&pixels, uint32_t &bytes, ImageHeaderInfo &info,
                    FrameInfo &frame);
    // The slot holding the frame of the key, the read index's first; -1 when none does.
    int SlotOf(const FrameKey &key);
    // Frees one slot. Freeing the read index's slot moves the read index on to the next frame
    // held (or one slot on when none is).
    void ReleaseAt(uint32_t index);
    // As Reset, but slot `keep` keeps its frame.
    void ResetExcept(uint32_t keep);
    // Frees every frame not ready to be taken whose last packet is more than ms old.
    struct Dropped {
        FrameKey key;
        uint32_t missing = 0, packets = 0;
    };
    std::vector<Dropped> DropStale(uint32_t now, uint32_t ms);
    // The frames that gave their slot to a new frame since the last call.
    std::vector<Dropped> TakeEvicted();
    // Frames not ready to be taken (a packet or the end header missing) that got nothing for
    // more than quietMs since their last packet and since they were last asked for, each asked
    // for at most maxAsks times: noted as asked now. The frame a reader holds is left.
    struct Quiet {
        FrameKey key;
        uint32_t missing = 0, packets = 0;
        bool ended = false;
        uint32_t imageId = 0;
    };
    std::vector<Quiet> TakeQuiet(uint32_t now, uint32_t quietMs, uint32_t maxAsks);
    // The reader is done with the frame GetImageAt gave.
    void Unpin();
    // Stores header information in the first slot holding the key; true when every packet
    // of that slot arrived. Takes no lock.
    virtual bool SetHeaderInfo(const FrameKey &key, uint32_t imageId, uint16_t headerWord, uint8_t tag);
    virtual bool GetFrameInfo(FrameInfo &info);
    virtual uint32_t GetPacketCount() { return geometry_.packetCount; }
    virtual int CountInUse();

    // Frame number at the read index, or -1 when that slot is free (or holds the frame `except`).
    int32_t CurrentFrameNo();
    int32_t CurrentFrameNo(const FrameKey &except);
    // The keys of the frames held.
    std::vector<FrameKey> KeysInUse();
    uint32_t ReadIndex() const { return readIndex_; }
    const ComposerGeometry &Geometry() const { return geometry_; }
    // Pixel bytes copied into the slots so far (a measurement counter).
    uint64_t BytesCopied() {
        std::lock_guard<ComposerLock> lock(lock_);
        return copied_;
    }

private:
    // Frees slot `index` under the lock (see ReleaseAt).
    void releaseSlot(uint32_t index);
    void unpinLocked() {
        pinned_ = -1;
        pinnedComplete_ = false;
    }
    // Under the lock: the slot of the oldest idle incomplete frame, cleared for a new one; null
    // when there is none.
    CPacketsBufL *evictIdle();
    // What a slot given up held: its key, its packet count and the packets that never came.
    static Dropped droppedOf(const CPacketsBufL &s);

    ComposerGeometry geometry_;
    PacketLayout layout_;
    std::vector<std::pair<uint32_t, uint32_t>> ranges_;  // settling scratch, sized by Init
    uint64_t copied_ = 0;
    CPacketsBufL slots_[kSlots];
    uint32_t readIndex_ = 0;
    int pinned_ = -1;  // the slot a reader holds
    bool pinnedComplete_ = false;  // every packet of that slot had come when it was handed out
    std::vector<uint8_t> readFlags_;  // that slot's flags when it was handed out
    std::vector<Dropped> evicted_;
    ComposerLock lock_;
};

// The detector base's composer: two slots, a packet belongs to a slot by frame number.
class IImageComposer {
public:
    virtual ~IImageComposer() = default;
    virtual int Init(int32_t driveMode, uint32_t width, uint32_t height, uint32_t packetCount,
                     uint32_t pixelsPerPacket, uint32_t bitDepth) = 0;
    virtual int PushPacket(const FrameKey &key, uint16_t lineCode, uint16_t packetNo, const uint8_t *pixels,
                           uint32_t pixelBytes) = 0;
    virtual bool GetImage(FrameKey &key, const uint16_t *&pixels, uint32_t &bytes) = 0;
    virtual void ReleaseCurrent() = 0;
    virtual void Reset() = 0;
    virtual bool IsCurrentInUse() = 0;
    virtual bool IsCurrentComplete() = 0;
    virtual uint32_t GetPacketCount() = 0;
    virtual int GetState() = 0;
    virtual bool GetFrameInfo(FrameInfo &info) = 0;
};

class CImageComposer : public IImageComposer {
public:
    int Init(int32_t driveMode, uint32_t width, uint32_t height, uint32_t packetCount, uint32_t pixelsPerPacket,
             uint32_t bitDepth) override;
    int PushPacket(const FrameKey &key, uint16_t lineCode, uint16_t packetNo, const uint8_t *pixels,
                   uint32_t pixelBytes) override;
    bool GetImage(FrameKey &key, const uint16_t *&pixels, uint32_t &bytes) override;
    void ReleaseCurrent() override;
    void Reset() override;
    bool IsCurrentInUse() override;
    bool IsCurrentComplete() override;
    uint32_t GetPacketCount() override { return geometry_.packetCount; }
    int GetState() override;
    bool GetFrameInfo(FrameInfo &info) override;

private:
    ComposerGeometry geometry_;
    PacketLayout layout_;
    std::vector<std::pair<uint32_t, uint32_t>> ranges_;
    CPacketsBuf slots_[2];
    uint32_t current_ = 0;
    CSectionLock lock_;
};

// The composer pair: full image and preview, with the tracked frame numbers per channel.
class CImageComposerHelper {
public:
    enum Channel { kFull = 0, kPreview = 1 };
    static Channel ChannelOf(uint16_t prefix) { return prefix == kPrefixPreview11 ? kPreview : kFull; }

    CImageComposerHelper() = default;
    virtual ~CImageComposerHelper() = default;

    int Init(int32_t driveMode, uint32_t width, uint32_t height, uint32_t packetCount, uint32_t pixelsPerPacket,
             uint32_t bitDepth, uint32_t previewFactor);
    // Inline: the receive path calls it for every packet.
    int PushPacket(const FrameKey &key, uint16_t lineCode, uint16_t packetNo, const uint8_t *pixels,
                   uint32_t pixelBytes) {
        const Channel c = ChannelOf(key.prefix);
        if (lateFrame(c, key.frameNo, pending_[c])) return kComposerFrameFinished;
        if (givenUp_[c] && wasGivenUp(c, key)) return kComposerFrameFinished;
        if (taken_[c] && wasTaken(c, key)) return kComposerFrameFinished;
        CImageComposerL &composer = composers_[c];
        bool fresh = false;
        // The composers are members, never of a derived type: call their placement directly.
        int rc = composer.CImageComposerL::PushPacket(key, lineCode, packetNo, pixels, pixelBytes, fresh);
        if (fresh) {
            if (!beginFrame(c, key)) return kComposerFrameFinished;
            rc = composer.CImageComposerL::PushPacket(key, lineCode, packetNo, pixels, pixelBytes, fresh);
        }
        return rc;
    }
    void OnFrameHeader(const FrameKey &key);
    // A frame's begin header came: a packet held back at the frames given up before it came
    // before it, so their packets are no longer looked for. The frame is the one its channel
    // waits for until its packets come (an exposure's dark frame, of its light frame's number,
    // may be announced while the light frame is still held).
    // False for a frame already taken that the panel sends again: its packets and end header are
    // refused as finished, and it is no frame of the channel.
    bool OnFrameAnnounced(const FrameKey &key);
    int SetHeaderInfo(const FrameKey &key, bool &complete, uint32_t imageId, uint16_t headerWord, uint8_t tag);
    // A frame ready to be taken (all its packets and its end header in), the preview channel's
    // first; with pastIncomplete also one held behind an incomplete frame of its channel. When no
    // frame is ready, the oldest frame of a channel as it is (the preview channel's first).
    bool PopImage(FrameKey &key, const uint16_t *&pixels, uint32_t &bytes, const uint8_t *&flags,
                  uint32_t &packetCount, ImageHeaderInfo &info, bool pastIncomplete = false);
    void ReleaseFrame(const FrameKey &key);
    // Gives up the frames that are not ready and got no packet for more than ms; a channel left
    // without frames starts its frame numbers afresh. The frames given up, both channels.
    std::vector<CImageComposerL::Dropped> DropStale(uint32_t ms);
    // The frames that gave their slot to a new frame since the last call, both channels.
    std::vector<CImageComposerL::Dropped> TakeEvicted();
    // The frames of both channels to ask the panel for again (see CImageComposerL::TakeQuiet; no
    // offline image, whose end header never asks either).
    std::vector<CImageComposerL::Quiet> TakeQuiet(uint32_t quietMs, uint32_t maxAsks);
    // The panel was asked for the frame again (its end header reported packets missing). Once such
    // a frame is taken, what the panel sends of it again until another frame begins is refused: a
    // second ask may have met the frame on its way.
    void NoteAskedAgain(const FrameKey &key);
    // Ends the reading of the frame PopImage gave without releasing it (it stays for more
    // packets); a frame a reset came for while it was read is dropped now.
    void EndRead();
    // Drops every frame; one PopImage gave and not yet released or ended stays until then.
    void Reset();

    // The expected-image count, changed by the image channel under the pair lock.
    void RaiseExpected(int n = 1);
    void LowerExpected(int n = 1);
    int Expected();

    int32_t First(Channel c);
    int32_t Pending(Channel c);
    int32_t Next(Channel c);
    CImageComposerL &Composer(Channel c) { return composers_[c]; }
    CSectionLock &Lock() { return lock_; }

private:
    // Whether frame d is already finished, against the reference frame number p.
    bool lateFrame(Channel c, int32_t d, int32_t p) const {
        const int32_t f = first_[c];
        if (p > d && d >= f) return true;
        return f > p && (d < p || d >= f);
    }

    void resetChannel(int c);
    // A packet began a frame in a free slot. The checks above read the frame numbers without the
    // pair lock: a frame finished after they looked (released by the reader, given up) is a copy
    // of its packets on their way, not a new frame. Under the lock: such a frame gives its slot
    // back (false); else the frame is noted as begun (OnFrameHeader).
    bool beginFrame(Channel c, const FrameKey &key);
    // Under the pair lock: frames given up, whose packets still on their way (the last one before
    // a silence is read only with the bytes after it) start no new frame.
    void noteGivenUp(int c, const FrameKey &key);
    bool wasGivenUp(Channel c, const FrameKey &key);
    bool wasTaken(Channel c, const FrameKey &key);

    CImageComposerL composers_[2];
    CSectionLock lock_;
    // The channel whose current frame PopImage handed out (-1 none), and whether a reset came
    // for it meanwhile.
    int reading_ = -1;
    uint32_t readingSlot_ = 0;  // the slot of the frame handed out
    bool resetPending_[2] = {false, false};
    // Written under the pair lock; the packet path reads them without it.
    std::atomic<int32_t> first_[2] = {{-1}, {-1}}, pending_[2] = {{-1}, {-1}}, next_[2] = {{-1}, {-1}};
    int expected_ = 0;
    std::vector<FrameKey> givenUpKeys_[2];
    // Per channel, the frames the panel was asked for again, and those of them taken since,
    // whose packets the panel may still send (until another frame begins).
    std::vector<FrameKey> askedKeys_[2], takenKeys_[2];
    std::atomic<bool> taken_[2] = {{false}, {false}};
    // Per channel, the frame whose begin header came last, until it is released or given up.
    FrameKey announced_[2];
    bool hasAnnounced_[2] = {false, false};
    std::atomic<bool> givenUp_[2] = {{false}, {false}};
};

// What the header handling needs from the detector object that owns it.
class IImageHeaderOwner {
public:
    virtual ~IImageHeaderOwner() = default;
    virtual void PostImageMessage(int msg, uint32_t word1, uint32_t word2) = 0;  // 30 and 224
    virtual void FireAmassingTime(int32_t value) = 0;                           // event 1008
    virtual int32_t CurrentAcquisitionMode() = 0;                               // 3: sequence
    virtual int WriteData(const uint8_t *bytes, uint32_t count) = 0;            // bytes taken
    virtual void HeaderLog(int level, const WString &text) = 0;                 // 0 debug, 1 info
};

enum HeaderMessage : int { kMsgImageHeader = 30, kMsgImageComplete = 224 };

// Handling of one image header frame: key, begin/end handling and the echo.
class CImageHeaderHandler {
public:
    CImageHeaderHandler(CImageComposerHelper &pair, IImageHeaderOwner &owner) : pair_(pair), owner_(owner) {}

    void OnImageHeader(const uint8_t *frame, uint32_t length);
    // Asks the panel for a frame again whose end header did not come or that lacks packets: the
    // echo of its end header, reporting packets missing.
    void AskAgain(const FrameKey &key, uint32_t imageId);

    std::atomic<bool> pendingReset{false};
    std::atomic<bool> amassingFlag{false};
    std::atomic<int32_t> amassingTime{0};
    std::atomic<uint32_t> imageTick{0};
    std::atomic<uint32_t> beginTick{0};
    std::atomic<int> sequenceHeaders22{0};
    std::atomic<int> abandonedSequenceFrames{0};

private:
    void sendEcho(const uint8_t *bytes, uint32_t length);

    CImageComposerHelper &pair_;
    IImageHeaderOwner &owner_;
    std::mutex echoLock_;  // echoes of the receive path and the asks go out whole, one at a time
};

}  // namespace fpd::e4
