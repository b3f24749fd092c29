/*
 * Counts allocations and frees through the sanitizer allocator's hooks and runs LeakSanitizer's
 * scan only when a check ends with more blocks held than at its start.
 */
#include "InputLeakCheck.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<std::size_t> taken{0};
std::atomic<std::size_t> givenBack{0};

void onMalloc(const volatile void *, std::size_t) { taken.fetch_add(1, std::memory_order_relaxed); }
void onFree(const volatile void *) { givenBack.fetch_add(1, std::memory_order_relaxed); }

long long held()
{
    // Installed once, by the first check. Blocks taken earlier are counted only when freed, so the
    // difference can go below zero and is signed.
    static const bool counting = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    if (!counting) {
        std::fprintf(stderr, "InputLeakCheck: the allocator takes no more hooks\n");
        std::abort();
    }
    return static_cast<long long>(taken.load(std::memory_order_relaxed)) -
           static_cast<long long>(givenBack.load(std::memory_order_relaxed));
}

}  // namespace

namespace quillon::fuzz {

InputLeakCheck::InputLeakCheck() : held_(held()) {}

InputLeakCheck::~InputLeakCheck()
{
    if (held() <= held_)
        return;
    // The recoverable check reports and returns, leaving the abort below to stop the run on this
    // input.
    if (__lsan_do_recoverable_leak_check() != 0) {
        std::fprintf(stderr, "InputLeakCheck: the leak above is this input's\n");
        std::abort();
    }
}

}  // namespace quillon::fuzz
