#include "fpd/e4/ImageComposer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <time.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "fpd/Text.h"
#include "fpd/Utils.h"
#include "fpd/e4/E4Frame.h"

namespace fpd::e4 {
namespace {

constexpr int32_t kDriveModeDual = 1;

void clearSlot(CPacketsBuf &s) {
    if (!s.allocated) return;
    std::fill(s.flags.begin(), s.flags.end(), 0);
    s.stale = true;
    s.key = FrameKey();
    s.inUse = false;
    s.firstTick = s.lastTick = 0;
}
void clearSlot(CPacketsBufL &s) {
    clearSlot(static_cast<CPacketsBuf &>(s));
    if (!s.allocated) return;
    s.header = ImageHeaderInfo();
    s.asks = s.askTick = 0;
}

// A geometry the placement can work with: drive mode 1 needs whole packets per line.
bool geometryValid(const ComposerGeometry &g) {
    if (g.driveMode != kDriveModeDual) return true;
    return g.pixelsPerPacket != 0 && g.width != 0 && g.width % g.pixelsPerPacket == 0;
}

void allocSlot(CPacketsBuf &s, const ComposerGeometry &g) {
    const uint64_t sent = static_cast<uint64_t>(g.packetCount) * g.pixelsPerPacket;
    const uint64_t image = static_cast<uint64_t>(g.width) * g.height;
    s.flags.assign(g.packetCount, 0);
    s.pixels.assign(static_cast<size_t>(std::max(sent, image)), 0);
    s.ranges.assign(g.packetCount, CPacketsBuf::Range());
    s.stale = false;
    s.packetCount = g.packetCount;
    s.pixelsPerPacket = g.pixelsPerPacket;
    s.totalPixels = static_cast<uint32_t>(image);
    s.key = FrameKey();
    s.inUse = false;
    s.firstTick = s.lastTick = GetTickCount32();
    s.allocated = true;
}

// n pixels from src (unaligned, little-endian) to dst in reverse order: src[0] lands at
// dst[n - 1]. Straight into the slot: 32 pixels at a time with AVX2 (a byte shuffle and a swap
// of the halves per 16), else eight at a time with SSE2's word shuffles.
void copyReversedTail(uint16_t *dst, const uint8_t *src, uint32_t n, uint32_t i) {
    for (; i < n; ++i) {
        uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        dst[n - 1 - i] = v;
    }
}

#ifdef __SSE2__
void copyReversedSse2(uint16_t *dst, const uint8_t *src, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
        v = _mm_shufflelo_epi16(v, 0x1B);
        v = _mm_shufflehi_epi16(v, 0x1B);
        v = _mm_shuffle_epi32(v, 0x4E);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - i - 8), v);
    }
    copyReversedTail(dst, src, n, i);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// 16 pixels from src in reverse order.
__attribute__((target("avx2"), always_inline)) inline __m256i reversed16(const uint8_t *src, __m256i words) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, words), 0x4E);
}

// The stores are aligned to 32 bytes: one unaligned store of the last 16 pixels, then the rest
// from the aligned boundary below them (overlaps are written twice with the same values).
__attribute__((target("avx2"))) void copyReversedAvx2(uint16_t *dst, const uint8_t *src, uint32_t n) {
    const __m256i words = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                                           14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    if (n < 16) return copyReversedTail(dst, src, n, 0);
    uint16_t *const end = dst + n;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(end - 16), reversed16(src, words));
    // Pixels i.. land below end - i; choose i so that end - i is 32-byte aligned.
    uint32_t i = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(end) & 31) / 2);
    for (; i + 32 <= n; i += 32) {
        const __m256i a = reversed16(src + 2 * i, words), b = reversed16(src + 2 * i + 32, words);
        _mm256_store_si256(reinterpret_cast<__m256i *>(end - i - 16), a);
        _mm256_store_si256(reinterpret_cast<__m256i *>(end - i - 32), b);
    }
    if (i + 16 <= n) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(end - i - 16), reversed16(src + 2 * i, words));
        i += 16;
    }
    if (i < n) _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), reversed16(src + 2 * n - 32, words));
}
#endif

void copyReversed(uint16_t *dst, const uint8_t *src, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return copyReversedAvx2(dst, src, n);
#endif
#ifdef __SSE2__
    copyReversedSse2(dst, src, n);
#else
    copyReversedTail(dst, src, n, 0);
#endif
}

// A packet carries all its pixels: one with bytes missing is not placed (it is lost, and the
// repair asks for it again), else its frame would complete with a hole.
inline bool wholePacket(const ComposerGeometry &g, uint32_t pixelBytes) {
    return pixelBytes / 2 >= g.pixelsPerPacket;
}

// Copies one packet's pixels to its place in the slot. 0, or 25 for a row outside the image.
// No packet reaches past the slot: a slot holds max(width x height, packets x pixels per packet)
// pixels, the packet number is below the packet count, and in drive mode 1 the row is below the
// height and the line holds whole packets (Init refuses other geometries).
inline int placePixels(const PacketLayout &g, CPacketsBuf &s, uint16_t lineCode, uint16_t packetNo,
                       const uint8_t *src, uint32_t srcBytes, uint64_t &copied) {
    const uint32_t ppp = g.pixelsPerPacket;
    const uint32_t n = std::min(ppp, srcBytes / 2);
    uint16_t *const dst = s.pixels.data();
    CPacketsBuf::Range &range = s.ranges[packetNo];
    if (!g.dual) {
        const size_t index = size_t(packetNo) * ppp;
        std::memcpy(dst + index, src, 2u * n);
        range = {static_cast<uint32_t>(index), n};
    } else {
        const uint32_t half = lineCode / 2u;
        if (half >= g.height) return kComposerBadPacket;
        const uint32_t column = g.byPerLine.Mod(packetNo);
        if (!(lineCode & 1)) {
            const size_t index = size_t(half) * g.width + size_t(column) * ppp;
            std::memcpy(dst + index, src, 2u * n);
            range = {static_cast<uint32_t>(index), n};
        } else {
            // Mirrored row and column; pixel i goes to index + ppp - 1 - i.
            const size_t index = size_t(g.height - 1 - half) * g.width + size_t(g.perLine - 1 - column) * ppp;
            copyReversed(dst + index + ppp - n, src, n);
            range = {static_cast<uint32_t>(index + ppp - n), n};
        }
    }
    copied += 2u * n;
    return 0;
}

// Zeroes what no packet of the slot's current frame wrote, once, before its pixels are shown.
// The written ranges are ordered by bucket (one bucket per packet's worth of pixels); two
// ranges in one bucket fall back to a full sort. ranges is scratch space the composer keeps.
void settle(CPacketsBuf &s, const PacketLayout &g, std::vector<std::pair<uint32_t, uint32_t>> &ranges) {
    if (!s.stale) return;
    const size_t size = s.pixels.size();
    const size_t ppp = g.byPacketPixels.Divisor();
    ranges.assign((size + ppp - 1) / ppp + 1, {0, 0});
    bool collision = false;
    for (uint32_t p = 0; p < s.packetCount && !collision; ++p) {
        const CPacketsBuf::Range r = s.ranges[p];
        if (!s.flags[p] || r.length == 0) continue;
        auto &b = ranges[g.byPacketPixels.Div(r.start)];
        if (b.second != 0) collision = true;
        b = {r.start, r.start + r.length};
    }
    if (collision) {
        ranges.clear();
        for (uint32_t p = 0; p < s.packetCount; ++p)
            if (s.flags[p] && s.ranges[p].length != 0)
                ranges.emplace_back(s.ranges[p].start, s.ranges[p].start + s.ranges[p].length);
        std::sort(ranges.begin(), ranges.end());
    }
    size_t at = 0;
    uint16_t *px = s.pixels.data();
    for (const auto &r : ranges) {
        if (r.second == 0) continue;
        if (r.first > at) std::fill(px + at, px + r.first, 0);
        at = std::max<size_t>(at, r.second);
    }
    if (at < size) std::fill(px + at, px + size, 0);
    s.stale = false;
}

// The tick of a packet: GetTickCount32, asked again only when the coarse monotonic clock
// (a few milliseconds of resolution, cheap to read) moved on since the last packet.
uint32_t packetTick() {
    static thread_local long lastCoarse = -1;
    static thread_local uint32_t tick = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long coarse = now.tv_sec * 1000 + now.tv_nsec / 1000000;
    if (coarse != lastCoarse) {
        lastCoarse = coarse;
        tick = GetTickCount32();
    }
    return tick;
}

// A held slot's pixels for the reader, settled first; false when the slot holds no frame.
bool showSlot(CPacketsBuf &s, const PacketLayout &g, std::vector<std::pair<uint32_t, uint32_t>> &ranges, FrameKey &key,
              const uint16_t *&pixels, uint32_t &bytes) {
    if (!s.inUse) return false;
    settle(s, g, ranges);
    key = s.key;
    pixels = s.pixels.data();
    bytes = s.totalPixels * 2;
    return true;
}

bool allFlagged(const CPacketsBuf &s) {
    return std::all_of(s.flags.begin(), s.flags.end(), [](uint8_t f) { return f != 0; });
}

void fillInfo(const CPacketsBuf &s, FrameInfo &info) {
    info.key = s.key;
    info.flags = s.flags.data();
    info.packetCount = s.packetCount;
    info.arrived = static_cast<uint32_t>(std::count(s.flags.begin(), s.flags.end(), 1));
    info.firstTick = s.firstTick;
    info.lastTick = s.lastTick;
}

// Room for settling without allocating: one entry per bucket, or per packet after a collision.
void reserveRanges(std::vector<std::pair<uint32_t, uint32_t>> &ranges, const CPacketsBuf &s) {
    const size_t ppp = std::max<uint32_t>(1, s.pixelsPerPacket);
    ranges.clear();
    ranges.reserve(std::max<size_t>((s.pixels.size() + ppp - 1) / ppp + 1, s.packetCount));
}

}  // namespace

PacketLayout::PacketLayout(const ComposerGeometry &g)
    : dual(g.driveMode == kDriveModeDual), width(g.width), height(g.height), pixelsPerPacket(g.pixelsPerPacket),
      perLine(dual ? g.width / g.pixelsPerPacket : 0), byPerLine(perLine),
      byPacketPixels(std::max<uint32_t>(1, g.pixelsPerPacket)) {}

// ---- ComposerLock ----------------------------------------------------------------------

void ComposerLock::lockContended() {
    for (int i = 0; i < 1024; ++i) {
        if (tryLock()) return;
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
    for (int i = 0; i < 64; ++i) {
        if (tryLock()) return;
        std::this_thread::yield();
    }
    while (!tryLock()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// ---- CImageComposerL --------------------------------------------------------------------

int CImageComposerL::Init(int32_t driveMode, uint32_t width, uint32_t height, uint32_t packetCount,
                          uint32_t pixelsPerPacket, uint32_t bitDepth) {
    std::lock_guard<ComposerLock> lock(lock_);
    const ComposerGeometry g{driveMode, width, height, packetCount, pixelsPerPacket, bitDepth};
    if (!geometryValid(g)) return kComposerBadGeometry;
    for (CPacketsBufL &s : slots_) clearSlot(s);
    geometry_ = g;
    layout_ = PacketLayout(g);
    for (CPacketsBufL &s : slots_) {
        allocSlot(s, geometry_);
        s.header = ImageHeaderInfo();
    }
    reserveRanges(ranges_, slots_[0]);
    readFlags_.reserve(packetCount);
    return 0;
}

int CImageComposerL::PushPacket(const FrameKey &key, uint16_t lineCode, uint16_t packetNo, const uint8_t *pixels,
                                uint32_t pixelBytes, bool &newFrame) {
    std::lock_guard<ComposerLock> lock(lock_);
    newFrame = false;
    if (!slots_[0].allocated) return kComposerNotInitialised;  // Init fills all twelve
    if (packetNo >= geometry_.packetCount || !wholePacket(geometry_, pixelBytes)) return kComposerBadPacket;
    // The slot at the read index when it is free or holds the frame, else the first such slot
    // after it.
    CPacketsBufL *slot = &slots_[readIndex_];
    if (slot->inUse && slot->key != key) {
        slot = nullptr;
        for (uint32_t i = 1, j = readIndex_; i < kSlots; ++i) {
            if (++j == kSlots) j = 0;
            if (!slots_[j].inUse || slots_[j].key == key) {
                slot = &slots_[j];
                break;
            }
        }
        if (!slot) slot = evictIdle();
        if (!slot) return kComposerFull;
    }
    if (pinnedComplete_ && slot == &slots_[pinned_]) return 0;  // a copy of a packet it has
    const uint32_t now = slot->inUse ? packetTick() : GetTickCount32();
    if (!slot->inUse) {
        slot->inUse = true;
        slot->key = key;
        slot->firstTick = now;
        newFrame = true;
    }
    const int placed = placePixels(layout_, *slot, lineCode, packetNo, pixels, pixelBytes, copied_);
    if (placed != 0) {
        if (newFrame) {  // nothing of this frame arrived: the slot stays free
            slot->inUse = false;
            slot->key = FrameKey();
            newFrame = false;
        }
        return placed;
    }
    slot->flags[packetNo] = 1;
    slot->lastTick = now;
    return 0;
}

CImageComposerL::Dropped CImageComposerL::droppedOf(const CPacketsBufL &s) {
    Dropped d;
    d.key = s.key;
    d.packets = s.packetCount;
    d.missing = static_cast<uint32_t>(std::count(s.flags.begin(), s.flags.end(), 0));
    return d;
}

CPacketsBufL *CImageComposerL::evictIdle() {
    const uint32_t now = GetTickCount32();
    for (uint32_t i = 0; i < kSlots; ++i) {
        const uint32_t j = (readIndex_ + i) % kSlots;
        CPacketsBufL &s = slots_[j];
        if (static_cast<int>(j) == pinned_ || std::min(now - s.firstTick, now - s.lastTick) <= kIdleFrameMs ||
            allFlagged(s))
            continue;
        evicted_.push_back(droppedOf(s));
        clearSlot(s);
        return &s;
    }
    return nullptr;
}

std::vector<CImageComposerL::Dropped> CImageComposerL::TakeEvicted() {
    std::lock_guard<ComposerLock> lock(lock_);
    std::vector<Dropped> out;
    out.swap(evicted_);
    return out;
}

void CImageComposerL::Unpin() {
    std::lock_guard<ComposerLock> lock(lock_);
    unpinLocked();
}

bool CImageComposerL::GetImage(FrameKey &key, const uint16_t *&pixels, uint32_t &bytes, ImageHeaderInfo &info) {
    std::lock_guard<ComposerLock> lock(lock_);
    CPacketsBufL &s = slots_[readIndex_];
    if (!showSlot(s, layout_, ranges_, key, pixels, bytes)) return false;
    info = s.header;
    return true;
}

void CImageComposerL::ReleaseCurrent() {
    std::lock_guard<ComposerLock> lock(lock_);
    releaseSlot(readIndex_);
}

void CImageComposerL::releaseSlot(uint32_t index) {
    CPacketsBufL &released = slots_[index];
    clearSlot(released);
    if (static_cast<int>(index) == pinned_) unpinLocked();
    if (index != readIndex_) return;
    // The read index moves on to the next frame held: frames taken past an incomplete one
    // leave free slots behind it.
    for (uint32_t i = 1; i < kSlots; ++i)
        if (slots_[(readIndex_ + i) % kSlots].inUse) {
            readIndex_ = (readIndex_ + i) % kSlots;
            return;
        }
    readIndex_ = (readIndex_ + 1) % kSlots;
    // With the ring empty the next frame lands in the slot now at the read index: hand it the
    // pixel buffer just released, which is still in the cache (both slots are free, so only
    // the buffers and whether they still need zeroing change places).
    CPacketsBufL &next = slots_[readIndex_];
    if (released.allocated && next.allocated) {
        released.pixels.swap(next.pixels);
        std::swap(released.stale, next.stale);
    }
}

void CImageComposerL::Reset() {
    std::lock_guard<ComposerLock> lock(lock_);
    for (CPacketsBufL &s : slots_) clearSlot(s);
    unpinLocked();
}

void CImageComposerL::ResetExceptCurrent() { ResetExcept(readIndex_); }

void CImageComposerL::ResetExcept(uint32_t keep) {
    std::lock_guard<ComposerLock> lock(lock_);
    for (uint32_t i = 0; i < kSlots; ++i)
        if (i != keep) clearSlot(slots_[i]);
    if (pinned_ != static_cast<int>(keep)) unpinLocked();
}

int CImageComposerL::ReadySlot() {
    std::lock_guard<ComposerLock> lock(lock_);
    for (uint32_t i = 0; i < kSlots; ++i) {
        const uint32_t j = (readIndex_ + i) % kSlots;
        const CPacketsBufL &s = slots_[j];
        if (s.inUse && s.header.ended && allFlagged(s)) return static_cast<int>(j);
    }
    return -1;
}

bool CImageComposerL::GetImageAt(uint32_t index, FrameKey &key, const uint16_t *&pixels, uint32_t &bytes,
                                 ImageHeaderInfo &info, FrameInfo &frame) {
    std::lock_guard<ComposerLock> lock(lock_);
    if (index >= kSlots) return false;
    CPacketsBufL &s = slots_[index];
    if (!showSlot(s, layout_, ranges_, key, pixels, bytes)) return false;
    info = s.header;
    fillInfo(s, frame);
    readFlags_.assign(s.flags.begin(), s.flags.end());
    frame.flags = readFlags_.data();
    pinned_ = static_cast<int>(index);
    pinnedComplete_ = allFlagged(s);
    return true;
}

int CImageComposerL::SlotOf(const FrameKey &key) {
    std::lock_guard<ComposerLock> lock(lock_);
    for (uint32_t i = 0; i < kSlots; ++i) {
        const uint32_t j = (readIndex_ + i) % kSlots;
        if (slots_[j].inUse && slots_[j].key == key) return static_cast<int>(j);
    }
    return -1;
}

void CImageComposerL::ReleaseAt(uint32_t index) {
    std::lock_guard<ComposerLock> lock(lock_);
    if (index < kSlots) releaseSlot(index);
}

std::vector<CImageComposerL::Dropped> CImageComposerL::DropStale(uint32_t now, uint32_t ms) {
    std::lock_guard<ComposerLock> lock(lock_);
    std::vector<Dropped> dropped;
    // From the newest to the read index, which moves on only once, past what is left.
    const uint32_t start = readIndex_;
    for (uint32_t i = kSlots; i-- > 0;) {
        const uint32_t j = (start + i) % kSlots;
        CPacketsBufL &s = slots_[j];
        // The newer of the first and the last packet's tick (the last one is read coarsely).
        if (!s.inUse || (s.header.ended && allFlagged(s)) || std::min(now - s.firstTick, now - s.lastTick) <= ms)
            continue;
        dropped.push_back(droppedOf(s));
        releaseSlot(j);
    }
    std::reverse(dropped.begin(), dropped.end());
    return dropped;
}

std::vector<CImageComposerL::Quiet> CImageComposerL::TakeQuiet(uint32_t now, uint32_t quietMs, uint32_t maxAsks) {
    std::lock_guard<ComposerLock> lock(lock_);
    std::vector<Quiet> quiet;
    for (uint32_t i = 0; i < kSlots; ++i) {
        const uint32_t j = (readIndex_ + i) % kSlots;
        CPacketsBufL &s = slots_[j];
        if (!s.inUse || static_cast<int>(j) == pinned_ || s.asks >= maxAsks || (s.header.ended && allFlagged(s)))
            continue;
        if (now - s.lastTick <= quietMs || now - s.firstTick <= quietMs || (s.asks > 0 && now - s.askTick <= quietMs))
            continue;
        ++s.asks;
        s.askTick = now;
        const Dropped d = droppedOf(s);
        quiet.push_back({s.key, d.missing, d.packets, s.header.ended, s.header.imageId});
    }
    return quiet;
}

bool CImageComposerL::IsCurrentInUse() {
    std::lock_guard<ComposerLock> lock(lock_);
    return slots_[readIndex_].inUse;
}

bool CImageComposerL::SetHeaderInfo(const FrameKey &key, uint32_t imageId, uint16_t headerWord, uint8_t tag) {
    std::lock_guard<ComposerLock> lock(lock_);
    for (CPacketsBufL &s : slots_) {
        if (!s.inUse || s.key != key) continue;
        s.header.imageId = imageId;
        s.header.headerWord = headerWord;
        s.header.tag = tag;
        s.header.ended = true;
        return s.allocated && allFlagged(s);
    }
    return false;
}

bool CImageComposerL::GetFrameInfo(FrameInfo &info) {
    std::lock_guard<ComposerLock> lock(lock_);
    const CPacketsBufL &s = slots_[readIndex_];
    if (!s.inUse) return false;
    fillInfo(s, info);
    return true;
}

int CImageComposerL::CountInUse() {
    std::lock_guard<ComposerLock> lock(lock_);
    return static_cast<int>(std::count_if(std::begin(slots_), std::end(slots_), [](const CPacketsBufL &s) { return s.inUse; }));
}

int32_t CImageComposerL::CurrentFrameNo() {
    std::lock_guard<ComposerLock> lock(lock_);
    const CPacketsBufL &s = slots_[readIndex_];
    return s.inUse ? s.key.frameNo : -1;
}

int32_t CImageComposerL::CurrentFrameNo(const FrameKey &except) {
    std::lock_guard<ComposerLock> lock(lock_);
    const CPacketsBufL &s = slots_[readIndex_];
    return s.inUse && s.key != except ? s.key.frameNo : -1;
}

std::vector<FrameKey> CImageComposerL::KeysInUse() {
    std::lock_guard<ComposerLock> lock(lock_);
    std::vector<FrameKey> keys;
    for (const CPacketsBufL &s : slots_)
        if (s.inUse) keys.push_back(s.key);
    return keys;
}

// ---- CImageComposer (two slots) ---------------------------------------------------------

int CImageComposer::Init(int32_t driveMode, uint32_t width, uint32_t height, uint32_t packetCount,
                         uint32_t pixelsPerPacket, uint32_t bitDepth) {
    CAutoLock lock(lock_);
    const ComposerGeometry g{driveMode, width, height, packetCount, pixelsPerPacket, bitDepth};
    if (!geometryValid(g)) return kComposerBadGeometry;
    Reset();
    geometry_ = g;
    layout_ = PacketLayout(g);
    for (CPacketsBuf &s : slots_) allocSlot(s, geometry_);
    reserveRanges(ranges_, slots_[0]);
    return 0;
}

int CImageComposer::PushPacket(const FrameKey &key, uint16_t lineCode, uint16_t packetNo, const uint8_t *pixels,
                               uint32_t pixelBytes) {
    CAutoLock lock(lock_);
    if (!slots_[0].allocated && !slots_[1].allocated) return kComposerNotInitialised;
    if (packetNo >= geometry_.packetCount || !wholePacket(geometry_, pixelBytes)) return kComposerBadPacket;
    CPacketsBuf *slot = nullptr;
    for (uint32_t i = 0; i < 2 && !slot; ++i) {
        CPacketsBuf &s = slots_[(current_ + i) % 2];
        if (s.allocated && (!s.inUse || s.key.frameNo == key.frameNo)) slot = &s;
    }
    if (!slot) return kComposerFull;
    const uint32_t now = slot->inUse ? packetTick() : GetTickCount32();
    const bool fresh = !slot->inUse;
    if (fresh) {
        slot->inUse = true;
        slot->key = key;
        slot->firstTick = now;
    }
    uint64_t copied = 0;
    const int placed = placePixels(layout_, *slot, lineCode, packetNo, pixels, pixelBytes, copied);
    if (placed != 0) {
        if (fresh) {
            slot->inUse = false;
            slot->key = FrameKey();
        }
        return placed;
    }
    slot->flags[packetNo] = 1;
    slot->lastTick = now;
    return 0;
}

bool CImageComposer::GetImage(FrameKey &key, const uint16_t *&pixels, uint32_t &bytes) {
    CAutoLock lock(lock_);
    return showSlot(slots_[current_], layout_, ranges_, key, pixels, bytes);
}

void CImageComposer::ReleaseCurrent() {
    CAutoLock lock(lock_);
    clearSlot(slots_[current_]);
    current_ ^= 1;
}

void CImageComposer::Reset() {
    CAutoLock lock(lock_);
    for (CPacketsBuf &s : slots_) clearSlot(s);
}

bool CImageComposer::IsCurrentInUse() {
    CAutoLock lock(lock_);
    return slots_[current_].inUse;
}

bool CImageComposer::IsCurrentComplete() {
    CAutoLock lock(lock_);
    return slots_[current_].inUse && allFlagged(slots_[current_]);
}

int CImageComposer::GetState() {
    CAutoLock lock(lock_);
    if (!slots_[current_].inUse) return 0;
    return slots_[current_ ^ 1].inUse ? 2 : 1;
}

bool CImageComposer::GetFrameInfo(FrameInfo &info) {
    CAutoLock lock(lock_);
    if (!slots_[current_].inUse) return false;
    fillInfo(slots_[current_], info);
    return true;
}

// ---- CImageComposerHelper ---------------------------------------------------------------

int CImageComposerHelper::Init(int32_t driveMode, uint32_t width, uint32_t height, uint32_t packetCount,
                               uint32_t pixelsPerPacket, uint32_t bitDepth, uint32_t f) {
    CAutoLock lock(lock_);
    if (f == 0) f = 1;
    int rc = composers_[kFull].Init(driveMode, width, height, packetCount, pixelsPerPacket, bitDepth);
    if (rc != 0) return rc;
    rc = composers_[kPreview].Init(driveMode, width / f, height / f, packetCount / f, (pixelsPerPacket / f) & ~1u,
                                   bitDepth);
    if (rc != 0) return rc;
    for (int c = 0; c < 2; ++c) first_[c] = pending_[c] = next_[c] = -1;
    return 0;
}

void CImageComposerHelper::OnFrameHeader(const FrameKey &key) {
    if (key.prefix == kPrefixImageCD) return;
    CAutoLock lock(lock_);
    const Channel c = ChannelOf(key.prefix);
    const int32_t d = key.frameNo;
    if (first_[c] < 0) first_[c] = d;
    if (pending_[c] < 0) pending_[c] = d;
    if (next_[c] < 0) {
        resetChannel(c);
        next_[c] = d;
    } else if (!composers_[c].IsCurrentInUse()) {
        next_[c] = d;
    }
    if (d == next_[c]) {
        if (expected_ > 0) --expected_;
        next_[c] = (next_[c] + 1) % 65536;
    }
}

bool CImageComposerHelper::OnFrameAnnounced(const FrameKey &key) {
    CAutoLock lock(lock_);
    const Channel c = ChannelOf(key.prefix);
    if (taken_[c]) {
        if (std::find(takenKeys_[c].begin(), takenKeys_[c].end(), key) != takenKeys_[c].end()) return false;
        takenKeys_[c].clear();
        taken_[c] = false;
    }
    for (int k = 0; k < 2; ++k) {
        givenUpKeys_[k].clear();
        givenUp_[k] = false;
    }
    if (key.prefix == kPrefixImageCD) return true;
    announced_[c] = key;
    hasAnnounced_[c] = true;
    return true;
}

void CImageComposerHelper::NoteAskedAgain(const FrameKey &key) {
    CAutoLock lock(lock_);
    std::vector<FrameKey> &asked = askedKeys_[ChannelOf(key.prefix)];
    if (std::find(asked.begin(), asked.end(), key) != asked.end()) return;
    // More frames in progress than the ring holds are never asked for at once.
    if (asked.size() >= 2 * CImageComposerL::kSlots) asked.erase(asked.begin());
    asked.push_back(key);
}

bool CImageComposerHelper::wasTaken(Channel c, const FrameKey &key) {
    CAutoLock lock(lock_);
    return std::find(takenKeys_[c].begin(), takenKeys_[c].end(), key) != takenKeys_[c].end();
}

std::vector<CImageComposerL::Quiet> CImageComposerHelper::TakeQuiet(uint32_t quietMs, uint32_t maxAsks) {
    std::vector<CImageComposerL::Quiet> all;
    const uint32_t now = GetTickCount32();
    for (Channel c : {kPreview, kFull}) {
        std::vector<CImageComposerL::Quiet> quiet = composers_[c].TakeQuiet(now, quietMs, maxAsks);
        for (const CImageComposerL::Quiet &q : quiet) {
            if (q.key.prefix == kPrefixImageCD) continue;
            NoteAskedAgain(q.key);
            all.push_back(q);
        }
    }
    return all;
}

void CImageComposerHelper::noteGivenUp(int c, const FrameKey &key) {
    if (hasAnnounced_[c] && announced_[c] == key) hasAnnounced_[c] = false;
    if (std::find(givenUpKeys_[c].begin(), givenUpKeys_[c].end(), key) == givenUpKeys_[c].end())
        givenUpKeys_[c].push_back(key);
    givenUp_[c] = true;
}

bool CImageComposerHelper::wasGivenUp(Channel c, const FrameKey &key) {
    CAutoLock lock(lock_);
    return std::find(givenUpKeys_[c].begin(), givenUpKeys_[c].end(), key) != givenUpKeys_[c].end();
}

int CImageComposerHelper::SetHeaderInfo(const FrameKey &key, bool &complete, uint32_t imageId, uint16_t headerWord,
                                        uint8_t tag) {
    CAutoLock lock(lock_);
    const Channel c = ChannelOf(key.prefix);
    if (taken_[c] && std::find(takenKeys_[c].begin(), takenKeys_[c].end(), key) != takenKeys_[c].end()) {
        complete = true;
        return kComposerFrameFinished;
    }
    const int32_t r = composers_[c].CurrentFrameNo();
    // With the read-index slot free the reference is the pending frame, as for packets: the end
    // header of a frame already taken says it is complete, so the device does not send it again.
    if (lateFrame(c, key.frameNo, r >= 0 ? r : pending_[c].load())) {
        complete = true;
        return kComposerFrameFinished;
    }
    complete = composers_[c].SetHeaderInfo(key, imageId, headerWord, tag);
    return 0;
}

bool CImageComposerHelper::PopImage(FrameKey &key, const uint16_t *&pixels, uint32_t &bytes, const uint8_t *&flags,
                                    uint32_t &packetCount, ImageHeaderInfo &info, bool pastIncomplete) {
    CAutoLock lock(lock_);
    auto take = [&](Channel c, uint32_t index) {
        FrameInfo fi;
        if (!composers_[c].GetImageAt(index, key, pixels, bytes, info, fi)) return false;
        flags = fi.flags;
        packetCount = fi.packetCount;
        reading_ = c;
        readingSlot_ = index;
        return true;
    };
    for (Channel c : {kPreview, kFull}) {
        const int ready = composers_[c].ReadySlot();
        if (ready >= 0 && (pastIncomplete || static_cast<uint32_t>(ready) == composers_[c].ReadIndex()) &&
            take(c, static_cast<uint32_t>(ready)))
            return true;
    }
    for (Channel c : {kPreview, kFull})
        if (take(c, composers_[c].ReadIndex())) return true;
    return false;
}

void CImageComposerHelper::ReleaseFrame(const FrameKey &key) {
    CAutoLock lock(lock_);
    const Channel c = ChannelOf(key.prefix);
    CImageComposerL &composer = composers_[c];
    // The frame handed out (kept through a reset meanwhile), else the slot holding the key.
    int slot = composer.SlotOf(key);
    const bool afterReset = reading_ == c && resetPending_[c];
    if (reading_ == c && (afterReset || slot == static_cast<int>(readingSlot_))) slot = static_cast<int>(readingSlot_);
    if (slot >= 0) composer.ReleaseAt(static_cast<uint32_t>(slot));
    if (reading_ == c) {
        composer.Unpin();
        reading_ = -1;
        resetPending_[c] = false;
    }
    // A packet of the frame that passed the packet path's checks before the marks below may have
    // begun it again in the slot just freed: that slot is no frame to wait for (beginFrame frees
    // it). After a reset the key may be a new frame's.
    const int32_t current = afterReset ? composer.CurrentFrameNo() : composer.CurrentFrameNo(key);
    const int32_t following = (key.frameNo + 1) % 65536;
    if (hasAnnounced_[c] && announced_[c] == key) hasAnnounced_[c] = false;
    std::vector<FrameKey> &asked = askedKeys_[c];
    const auto wasAsked = std::find(asked.begin(), asked.end(), key);
    if (wasAsked != asked.end()) {
        asked.erase(wasAsked);
        takenKeys_[c].push_back(key);
        taken_[c] = true;
    }
    // With no frame left in the ring, a frame whose header already came is the one pending: its
    // packets are still to come (the frame announced last, or the following frame number).
    if (current < 0 && hasAnnounced_[c])
        pending_[c] = announced_[c].frameNo;
    else if (current < 0 && next_[c] >= 0 && next_[c] != following)
        pending_[c] = following;
    else
        pending_[c] = current;
}

bool CImageComposerHelper::beginFrame(Channel c, const FrameKey &key) {
    CAutoLock lock(lock_);
    if (lateFrame(c, key.frameNo, pending_[c]) || (givenUp_[c] && wasGivenUp(c, key)) || (taken_[c] && wasTaken(c, key))) {
        const int slot = composers_[c].SlotOf(key);
        // A reader that looked at it meanwhile frees it when it ends its reading, as after a reset.
        if (slot >= 0 && reading_ == c && static_cast<uint32_t>(slot) == readingSlot_)
            resetPending_[c] = true;
        else if (slot >= 0)
            composers_[c].ReleaseAt(static_cast<uint32_t>(slot));
        return false;
    }
    OnFrameHeader(key);
    return true;
}

void CImageComposerHelper::EndRead() {
    CAutoLock lock(lock_);
    if (reading_ < 0) return;
    if (resetPending_[reading_]) {
        composers_[reading_].ReleaseAt(readingSlot_);
        resetPending_[reading_] = false;
    }
    composers_[reading_].Unpin();
    reading_ = -1;
}

void CImageComposerHelper::resetChannel(int c) {
    if (reading_ == c) {
        composers_[c].ResetExcept(readingSlot_);
        resetPending_[c] = true;
    } else {
        composers_[c].Reset();
    }
}

std::vector<CImageComposerL::Dropped> CImageComposerHelper::DropStale(uint32_t ms) {
    CAutoLock lock(lock_);
    std::vector<CImageComposerL::Dropped> all;
    if (reading_ >= 0) return all;  // the reader's frame is not taken from under it
    const uint32_t now = GetTickCount32();
    for (Channel c : {kPreview, kFull}) {
        std::vector<CImageComposerL::Dropped> dropped = composers_[c].DropStale(now, ms);
        if (dropped.empty()) continue;
        for (const CImageComposerL::Dropped &d : dropped) noteGivenUp(c, d.key);
        all.insert(all.end(), dropped.begin(), dropped.end());
        if (composers_[c].CountInUse() == 0) {
            first_[c] = pending_[c] = next_[c] = -1;
            hasAnnounced_[c] = false;
        } else {
            pending_[c] = composers_[c].CurrentFrameNo();
        }
    }
    return all;
}

std::vector<CImageComposerL::Dropped> CImageComposerHelper::TakeEvicted() {
    std::vector<CImageComposerL::Dropped> all;
    for (Channel c : {kPreview, kFull}) {
        std::vector<CImageComposerL::Dropped> evicted = composers_[c].TakeEvicted();
        if (!evicted.empty()) {
            CAutoLock lock(lock_);
            for (const CImageComposerL::Dropped &d : evicted) noteGivenUp(c, d.key);
        }
        all.insert(all.end(), evicted.begin(), evicted.end());
    }
    return all;
}

void CImageComposerHelper::Reset() {
    CAutoLock lock(lock_);
    for (int c = 0; c < 2; ++c) {
        // The frame a reader holds stays: it is not given up.
        for (const FrameKey &key : composers_[c].KeysInUse())
            if (reading_ != c || composers_[c].SlotOf(key) != static_cast<int>(readingSlot_)) noteGivenUp(c, key);
        first_[c] = pending_[c] = next_[c] = -1;
        hasAnnounced_[c] = false;
        askedKeys_[c].clear();
        takenKeys_[c].clear();
        taken_[c] = false;
        resetChannel(c);
    }
    expected_ = 0;
}

void CImageComposerHelper::RaiseExpected(int n) {
    CAutoLock lock(lock_);
    expected_ += n;
}
void CImageComposerHelper::LowerExpected(int n) {
    CAutoLock lock(lock_);
    expected_ = std::max(0, expected_ - n);
}
int CImageComposerHelper::Expected() {
    CAutoLock lock(lock_);
    return expected_;
}
int32_t CImageComposerHelper::First(Channel c) {
    CAutoLock lock(lock_);
    return first_[c];
}
int32_t CImageComposerHelper::Pending(Channel c) {
    CAutoLock lock(lock_);
    return pending_[c];
}
int32_t CImageComposerHelper::Next(Channel c) {
    CAutoLock lock(lock_);
    return next_[c];
}

// ---- Image header frames ----------------------------------------------------------------

namespace {
template <class... A> WString text(const char *fmt, A... a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a...);
    return AnsiToWString(buf);
}
}  // namespace

void CImageHeaderHandler::OnImageHeader(const uint8_t *frame, uint32_t length) {
    CE4Ack2Detector echo(frame, length);
    echo.AckFlag.Set(1);
    const uint8_t *h = echo.EchoData();  // the copy: at least 34 bytes are zero-filled
    FrameKey key;
    key.frameNo = static_cast<uint16_t>(h[20] | h[21] << 8);
    key.prefix = static_cast<uint16_t>(0xAB00 + h[19]);
    const uint8_t type = h[16];
    const uint8_t code = h[19];
    if (type == 1) {
        if (pendingReset.exchange(false)) pair_.Reset();
        echo.CompleteStatus.Set(0);
        if (!pair_.OnFrameAnnounced(key)) {
            // A frame taken already that the panel sends once more: the echo says it is complete.
            owner_.HeaderLog(1, text("CDetectorE4::Image frameNo:%d taken already, sent again: refused.", key.frameNo));
            sendEcho(echo.EchoData(), echo.EchoLength());
            return;
        }
        pair_.OnFrameHeader(key);
        owner_.HeaderLog(0, u"CDetectorE4::Excepted Images--");
        if (code == 0x22) {
            if (amassingFlag.exchange(false)) owner_.FireAmassingTime(amassingTime.load());
            if (owner_.CurrentAcquisitionMode() == 3) ++sequenceHeaders22;
        }
        const uint32_t now = GetTickCount32();
        imageTick = now;
        beginTick = now;
        owner_.HeaderLog(0, text("CDetectorE4::Image header frameNo:%d", key.frameNo));
        owner_.PostImageMessage(kMsgImageHeader, 0, 0);
    } else if (type == 2) {
        echo.CompleteStatus.Set(0);
        bool complete = false;
        const uint32_t imageId = h[28] | h[29] << 8 | h[30] << 16 | static_cast<uint32_t>(h[31]) << 24;
        const uint16_t word = static_cast<uint16_t>(h[26] | h[27] << 8);
        const int rc = pair_.SetHeaderInfo(key, complete, imageId, word, 0xFF);
        if (complete) {
            owner_.PostImageMessage(kMsgImageComplete, code == 0x11 ? 0xAB11 : 0xAB22, key.frameNo);
        } else if (owner_.CurrentAcquisitionMode() == 3) {
            owner_.HeaderLog(1, text("CDetectorE4::Image pack not completed in sequence acquring, frameNo:%d - (%d).",
                                     key.frameNo, rc));
            ++abandonedSequenceFrames;
        } else if (code != 0xCD) {
            echo.CompleteStatus.Set(1);
            pair_.NoteAskedAgain(key);
            owner_.HeaderLog(1, text("CDetectorE4::Ack image pack not completed, frameNo:%d - (%d).", key.frameNo, rc));
        }
        owner_.HeaderLog(1, text("CDetectorE4::Set Recv Finish, frameNo:%d. { % 4d (ms)}, Image completed state : %d",
                                 key.frameNo, static_cast<int>(GetTickElapsed(beginTick)), complete ? 1 : 0));
    }
    sendEcho(echo.EchoData(), echo.EchoLength());
}

void CImageHeaderHandler::AskAgain(const FrameKey &key, uint32_t imageId) {
    uint8_t end[40] = {};
    end[0] = 0xBA;
    end[1] = 0xAB;
    end[4] = sizeof end;
    end[16] = 2;
    end[19] = static_cast<uint8_t>(key.prefix & 0xFF);
    end[20] = static_cast<uint8_t>(key.frameNo);
    end[21] = static_cast<uint8_t>(key.frameNo >> 8);
    end[26] = end[27] = 0xFF;
    for (int i = 0; i < 4; ++i) end[28 + i] = static_cast<uint8_t>(imageId >> (8 * i));
    CE4Ack2Detector echo(end, sizeof end);
    echo.AckFlag.Set(1);
    echo.CompleteStatus.Set(1);
    sendEcho(echo.EchoData(), echo.EchoLength());
}

void CImageHeaderHandler::sendEcho(const uint8_t *bytes, uint32_t length) {
    std::lock_guard<std::mutex> one(echoLock_);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    uint32_t sent = 0;
    while (sent < length) {
        const int n = owner_.WriteData(bytes + sent, length - sent);
        if (n > 0) sent += static_cast<uint32_t>(n);
        if (sent >= length || Clock::now() - start > std::chrono::milliseconds(100)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace fpd::e4
