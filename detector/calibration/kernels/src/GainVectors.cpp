// The choice of the gain kernels' vector set by what the processor runs.
#include "morvane/GainVectors.h"

#include <algorithm>
#include <atomic>

namespace morvane::vectors {
namespace {

// An upper limit, not a choice: the initial value leaves the decision to Supported.
std::atomic<int> g_widest{int(Isa::kAvx512)};

Isa Detect() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    // A set is chosen only if its getter yields a table and the processor has every listed
    // feature.
    if (Avx512Vectors() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return Isa::kAvx512;
    if (Avx2Vectors() && __builtin_cpu_supports("avx2")) return Isa::kAvx2;
#endif
    return Isa::kScalar;
}

}  // namespace

Isa Supported() {
    // Detection runs once, even with concurrent first callers.
    static const Isa isa = Detect();
    return isa;
}

const GainVectors *Active() {
    // The smaller value wins, so LimitIsa can lower the choice but not exceed the processor. Null
    // means scalar.
    switch (Isa(std::min(int(Supported()), g_widest.load(std::memory_order_relaxed)))) {
    case Isa::kAvx512: return Avx512Vectors();
    case Isa::kAvx2: return Avx2Vectors();
    default: return nullptr;
    }
}

void LimitIsa(Isa widest) { g_widest.store(int(widest), std::memory_order_relaxed); }

}  // namespace morvane::vectors
