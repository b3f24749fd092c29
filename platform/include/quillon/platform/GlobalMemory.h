#pragma once
// Movable memory blocks that carry their own size, as Windows global memory does. A handle is
// not the data pointer: lock it for the data. Peers that hand blocks across a library boundary
// (a TWAIN manager and its application) both use these functions, so the receiver can learn a
// block's size from the handle alone.
#include "quillon/platform/Export.h"
#include <cstddef>

namespace quillon::platform {

using GlobalHandle = void *;

// A zero-filled block of size bytes (0 is allowed); nullptr when there is no memory.
QUILLON_PLATFORM_EXPORT GlobalHandle globalAlloc(std::size_t size);

// The block's size in bytes; 0 for a null handle or a handle no globalAlloc made.
QUILLON_PLATFORM_EXPORT std::size_t globalSize(GlobalHandle handle);

// The block's data (nullptr for a null or foreign handle); every lock counts until unlocked.
QUILLON_PLATFORM_EXPORT void *globalLock(GlobalHandle handle);

// Drops one lock; false when the block was not locked or is not ours.
QUILLON_PLATFORM_EXPORT bool globalUnlock(GlobalHandle handle);

// Frees the block and answers nullptr; a handle no globalAlloc made is left alone and returned.
QUILLON_PLATFORM_EXPORT GlobalHandle globalFree(GlobalHandle handle);

}  // namespace quillon::platform
