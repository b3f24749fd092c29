// Stand-in for the algorithm library Zelvant. Every entry does something cheap and
// deterministic in place; the numbers mean nothing for a real detector (see README.md).
//
// Journal: the last 64 calls as "Name(arg, ...)" texts (ZelvantJournalSize, ZelvantJournalEntry,
// ZelvantJournalClear) and a copy of the last factory-gain parameter block (ZelvantLastBlock).
// Knob: ZELVANT_RESULTS="Name=code[,Name=code...]" makes the named entry return that code
// (after journaling, without touching its buffers).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>

#include "morvane/ZelvantApi.h"

// C linkage keeps each entry's name unmangled, so it can be looked up by plain name, and default
// visibility exports it even when the rest is built hidden.
#define ZELVANT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards the journal, the block copy with its flag, and the context count. It is not recursive, so
// an entry must not hold it while calling enter().
std::mutex g_lock;
std::deque<std::string> g_journal;
// Meaningful only while g_haveBlock is true.
uint8_t g_block[morvane::zelvant::kFactoryGainBlockSize];
bool g_haveBlock = false;
int g_contexts = 0;  // live splice-gain contexts

// Builds the journal text of one call: a name with a pointer and 4, 2, 1 gives "Name(ptr, 4, 2,
// 1)". It touches no shared state and needs no lock.
template <class... A> std::string describe(const char *name, const A &...args) {
    std::ostringstream s;
    s << name << "(";
    bool first = true;
    auto one = [&](const auto &a) {
        if (!first) s << ", ";
        first = false;
        using T = std::decay_t<decltype(a)>;
        // Text is tested before the general pointer case, or a folder name would be journaled as
        // "ptr".
        if constexpr (std::is_same_v<T, const char *>) {
            s << a;
        } else if constexpr (std::is_pointer_v<T>) {
            // Only null or not null is written, since an address would differ from run to run and
            // make the journal impossible to compare.
            if (a == nullptr)
                s << "null";
            else
                s << "ptr";
        } else {
            s << a;
        }
    };
    (one(args), ...);
    (void)one;
    s << ")";
    return s.str();
}

// Journals the call and returns the code the knob sets for the entry, or 0.
template <class... A> int32_t enter(const char *name, const A &...args) {
    // Held until the return, so the caller can take the lock again afterwards.
    std::lock_guard<std::mutex> lock(g_lock);
    g_journal.push_back(describe(name, args...));
    // The 65th call drops the oldest one, so index 0 then means the second call made.
    if (g_journal.size() > 64) g_journal.pop_front();
    // Read anew on every call, so a change of the variable between two calls takes effect at once.
    const char *knob = std::getenv("ZELVANT_RESULTS");
    if (!knob) return 0;
    std::istringstream in(knob);
    for (std::string item; std::getline(in, item, ',');) {
        const auto eq = item.find('=');
        // The whole name has to match: "DoSpliceGain=7" makes DoSpliceGain return 7 and leaves
        // DoSpliceGainAEC alone. The first matching item wins, and a code that is not a number
        // reads as 0, which lets the entry run normally.
        if (eq != std::string::npos && item.compare(0, eq, name) == 0 && eq == std::strlen(name))
            return static_cast<int32_t>(std::strtol(item.c_str() + eq + 1, nullptr, 10));
    }
    return 0;
}

// Each side is widened before the product, which could overflow 32 bits. A zero or negative side
// gives 0, so the loops of the callers do not run.
[[maybe_unused]] std::size_t pixels(int32_t w, int32_t h) { return w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) : 0; }

// The level fix of the gap-line, ghost and splice entries: no pixel stays below 16.
[[maybe_unused]] void levelFix(uint16_t *image, std::size_t n) {
    // A null image ends the loop before the first access.
    for (std::size_t i = 0; image && i < n; ++i)
        if (image[i] < 16) image[i] = 16;
}

}  // namespace

ZELVANT_EXPORT int32_t ZelvantJournalSize() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int32_t>(g_journal.size());
}

// Entry i, 0 the oldest; "" outside the journal. The text stays valid until the next call.
// One copy, not one per thread: tests unload the module, and thread storage left behind by an
// unloaded module crashes LeakSanitizer's scan at exit.
ZELVANT_EXPORT const char *ZelvantJournalEntry(int32_t i) {
    static std::string copy;
    std::lock_guard<std::mutex> lock(g_lock);
    // The text is copied because a later call may push its entry out of the journal. The sign of i
    // is tested before the cast, which would turn -1 into a huge index.
    copy = i >= 0 && static_cast<std::size_t>(i) < g_journal.size() ? g_journal[static_cast<std::size_t>(i)] : "";
    return copy.c_str();
}

// Forgets the block copy too, but keeps the context count, since contexts outlive a cleared
// journal.
ZELVANT_EXPORT void ZelvantJournalClear() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_journal.clear();
    g_haveBlock = false;
}

// Returns 1 when a block was copied, 0 when there is none or out is null. The caller provides
// kFactoryGainBlockSize bytes.
ZELVANT_EXPORT int32_t ZelvantLastBlock(uint8_t *out) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_haveBlock || !out) return 0;
    std::memcpy(out, g_block, sizeof g_block);
    return 1;
}

// InitSpliceGain adds one and UinitSpliceGain takes one away, so a value above 0 at the end means
// a context was not released.
ZELVANT_EXPORT int32_t ZelvantLiveContexts() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_contexts;
}

// Only f1 and lag1 shape the map; the other frames are just journaled. A flood pixel of 1000 with
// 250 left in lag1 gives 0.25, the factor LagCorr takes, and a flood pixel of 0 gives 0 instead of
// a division by zero.
ZELVANT_EXPORT int32_t LagMapGeneration(const uint16_t *f1, const uint16_t *f2, const uint16_t *f3, const uint16_t *f4,
                                        const uint16_t *f5, const uint16_t *f6, const uint16_t *lag0,
                                        const uint16_t *lag1, float *lagMap, const char *workDir, int32_t dim1,
                                        int32_t dim2) {
    // A null workDir is replaced because a null char pointer must not be streamed. Every entry
    // with a text argument does the same.
    if (int32_t rc = enter("LagMapGeneration", f1, f2, f3, f4, f5, f6, lag0, lag1, lagMap, workDir ? workDir : "",
                           dim1, dim2))
        return rc;
    // what remains in the second lag frame of the first flood frame
    for (std::size_t i = 0; f1 && lag1 && lagMap && i < pixels(dim1, dim2); ++i)
        lagMap[i] = f1[i] ? static_cast<float>(lag1[i]) / static_cast<float>(f1[i]) : 0.0f;
    return 0;
}

#ifndef ZELVANT_LAGMAP_ONLY

#ifndef ZELVANT_NO_GAPLINE
ZELVANT_EXPORT int32_t GapLineCorrect(uint16_t *image, int32_t width, int32_t height, int32_t binning) {
    if (int32_t rc = enter("GapLineCorrect", image, width, height, binning)) return rc;
    levelFix(image, pixels(width, height));
    return 0;
}
#endif

// The context is a heap int32_t holding the product number. The caller owns it and hands it back
// through UinitSpliceGain.
ZELVANT_EXPORT int32_t InitSpliceGain(const char *workDir, int32_t product, void **context) {
    if (int32_t rc = enter("InitSpliceGain", workDir ? workDir : "", product, context)) return rc;
    if (!context) return 20;
    *context = new int32_t(product);
    // Taken only here, after enter() has released the same mutex.
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_contexts;
    return 0;
}

ZELVANT_EXPORT int32_t UinitSpliceGain(void **context) {
    // Journals the context itself, not the address of the caller's variable, so "null" shows a
    // release without a context. A code set by the knob returns here and leaves the context alive.
    if (int32_t rc = enter("UinitSpliceGain", context ? *context : nullptr)) return rc;
    if (context && *context) {
        // The type must match the new in InitSpliceGain. Clearing the caller's pointer afterwards
        // keeps a second call from deleting or counting twice.
        delete static_cast<int32_t *>(*context);
        *context = nullptr;
        std::lock_guard<std::mutex> lock(g_lock);
        --g_contexts;
    }
    return 0;
}

ZELVANT_EXPORT int32_t DoSpliceGain(void *context, uint16_t *image, int32_t width, int32_t height, int32_t binning) {
    if (int32_t rc = enter("DoSpliceGain", context, image, width, height, binning)) return rc;
    // The context is only tested for null; its product number has no effect on the image.
    if (!context) return 21;
    levelFix(image, pixels(width, height));
    return 0;
}

ZELVANT_EXPORT int32_t DoSpliceGainAEC(void *context, uint16_t *image, int32_t width, int32_t height,
                                       int32_t binning) {
    if (int32_t rc = enter("DoSpliceGainAEC", context, image, width, height, binning)) return rc;
    levelFix(image, pixels(width, height));
    return 0;
}

// Only image is changed; second and clip are just journaled.
ZELVANT_EXPORT int32_t GhostCorrect(uint16_t *image, uint16_t *second, int32_t width, int32_t height, int32_t clip) {
    if (int32_t rc = enter("GhostCorrect", image, second, width, height, clip)) return rc;
    levelFix(image, pixels(width, height));
    return 0;
}

// Identity; the journal shows the first and the last byte of the 68 the table carries.
ZELVANT_EXPORT int32_t Registration(uint16_t *image, int32_t width, int32_t height, const uint8_t *registration) {
    // Read before the call is journaled, so a table that is not null must hold at least 68 bytes.
    // As int they are printed as numbers, where uint8_t would print as characters; -1 stands for a
    // null table.
    const int first = registration ? registration[0] : -1, last = registration ? registration[67] : -1;
    return enter("Registration", image, width, height, registration, first, last);
}

ZELVANT_EXPORT int32_t GetRegistrationMap() { return enter("GetRegistrationMap"); }

// Averages tftCount frames lying one after the other in fusion, each width x height pixels, into
// output.
ZELVANT_EXPORT int32_t Fusion(uint16_t *output, int32_t tftCount, const uint16_t *fusion, int32_t width,
                              int32_t height, int32_t value) {
    if (int32_t rc = enter("Fusion", output, tftCount, fusion, width, height, value)) return rc;
    const std::size_t n = pixels(width, height);
    // A count below 1 is refused here because it is the divisor below.
    if (!output || !fusion || tftCount < 1) return 20;
    for (std::size_t i = 0; i < n; ++i) {
        uint64_t sum = 0;
        // Pixel i of frame t lies at t * n + i. Values 10, 11 and 11 sum to 32 and give 10, as the
        // division rounds down.
        for (int32_t t = 0; t < tftCount; ++t) sum += fusion[std::size_t(t) * n + i];
        output[i] = static_cast<uint16_t>(sum / static_cast<uint64_t>(tftCount));
    }
    return 0;
}

// Entries without parameters only journal their name and return 0 or the knob's code.
ZELVANT_EXPORT int32_t CMOS_Denoise() { return enter("CMOS_Denoise"); }
ZELVANT_EXPORT int32_t FindDefectAPI() { return enter("FindDefectAPI"); }

// Works in place on frame, with a map such as LagMapGeneration writes; first is only journaled.
ZELVANT_EXPORT int32_t LagCorr(const uint16_t *previous, uint16_t *frame, const float *lagMaps, int32_t first,
                               int32_t dim1, int32_t dim2) {
    if (int32_t rc = enter("LagCorr", previous, frame, lagMaps, first, dim1, dim2)) return rc;
    // frame minus map x previous frame, not below 0
    for (std::size_t i = 0; previous && frame && lagMaps && i < pixels(dim1, dim2); ++i) {
        // A frame pixel of 500 with factor 0.25 and a previous pixel of 1000 becomes 250.
        const float v = static_cast<float>(frame[i]) - lagMaps[i] * static_cast<float>(previous[i]);
        // Clamped before the cast, because converting a float outside the range of uint16_t is
        // undefined. Fractions are cut off.
        frame[i] = v <= 0 ? 0 : v >= 65535 ? 65535 : static_cast<uint16_t>(v);
    }
    return 0;
}

ZELVANT_EXPORT int32_t TALVIK_ALGO_LightandDarkGenerateDefectMap() {
    return enter("TALVIK_ALGO_LightandDarkGenerateDefectMap");
}
ZELVANT_EXPORT int32_t TALVIK_ALGO_GhostCorrect() { return enter("TALVIK_ALGO_GhostCorrect"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_DefectCorrection_Init() { return enter("TALVIK_ALGO_DefectCorrection_Init"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_DefectCorrection_Do() { return enter("TALVIK_ALGO_DefectCorrection_Do"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_DefectCorrection_Uninit(void **context) {
    if (int32_t rc = enter("TALVIK_ALGO_DefectCorrection_Uninit", context ? *context : nullptr)) return rc;
    // Nothing is freed: the matching Init entry allocates nothing, so only the caller's pointer is
    // reset.
    if (context) *context = nullptr;
    return 0;
}
ZELVANT_EXPORT int32_t TALVIK_ALGO_DefectCorrection_UpdateAecInfo() {
    return enter("TALVIK_ALGO_DefectCorrection_UpdateAecInfo");
}
ZELVANT_EXPORT int32_t TALVIK_ALGO_DoAecAedCorrection() { return enter("TALVIK_ALGO_DoAecAedCorrection"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_GetRegistrationMap(const uint16_t *reference, const uint16_t *image, int32_t width,
                                                      int32_t height, uint8_t *map, int32_t binning,
                                                      const char *folder) {
    if (int32_t rc = enter("TALVIK_ALGO_GetRegistrationMap", reference, image, width, height, map, binning,
                           folder ? folder : ""))
        return rc;
    // The map must have room for 72 bytes.
    if (!reference || !image || !map) return 20;
    // Table byte k: k, then the low byte of the first pixel difference of the two images.
    for (int k = 0; k < 72; ++k) map[k] = static_cast<uint8_t>(k);
    // Replaces the 71 written by the loop, and only if there is a first pixel to read. 1005
    // against 1000 gives 5, 1000 against 1005 wraps to 251.
    if (pixels(width, height) > 0) map[71] = static_cast<uint8_t>(image[0] - reference[0]);
    return 0;
}
ZELVANT_EXPORT int32_t TALVIK_ALGO_SpliceCorrection_Init() { return enter("TALVIK_ALGO_SpliceCorrection_Init"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_SpliceCorrection_Do() { return enter("TALVIK_ALGO_SpliceCorrection_Do"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_SpliceCorrection_Uninit() { return enter("TALVIK_ALGO_SpliceCorrection_Uninit"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_ShortBadLineDetect() { return enter("TALVIK_ALGO_ShortBadLineDetect"); }
ZELVANT_EXPORT int32_t TALVIK_ALGO_OffsetGenerateDefectMap() { return enter("TALVIK_ALGO_OffsetGenerateDefectMap"); }

// A plain flat-field gain: the factory gain frame as it is, the factory target as target.
ZELVANT_EXPORT int32_t TALVIK_ALGO_GenerateClassicGainByFactoryGain(const uint8_t *block, uint16_t *gain,
                                                                    uint16_t *target, const uint16_t *factory,
                                                                    int32_t factoryTarget, const uint16_t *light,
                                                                    const uint16_t *dark) {
    {
        // The inner scope releases the lock before enter() takes it.
        std::lock_guard<std::mutex> lock(g_lock);
        if (block) {
            // Copied ahead of the knob check, so ZelvantLastBlock shows the block even of a call
            // made to fail.
            std::memcpy(g_block, block, sizeof g_block);
            g_haveBlock = true;
        }
    }
    if (int32_t rc = enter("TALVIK_ALGO_GenerateClassicGainByFactoryGain", block, gain, target, factory, factoryTarget,
                           light, dark))
        return rc;
    if (!block) return 20;
    int32_t w = 0, h = 0;
    // Width and height are 32-bit values at bytes 8 and 12, in the machine's byte order. memcpy
    // reads them without requiring an aligned block.
    std::memcpy(&w, block + 8, 4);
    std::memcpy(&h, block + 12, 4);
    // The block's own size decides the length: 4 x 3 copies 12 pixels, 24 bytes, so both buffers
    // must be that large.
    if (gain && factory) std::memcpy(gain, factory, pixels(w, h) * sizeof(uint16_t));
    if (target) *target = static_cast<uint16_t>(factoryTarget);
    return 0;
}

#endif  // ZELVANT_LAGMAP_ONLY
