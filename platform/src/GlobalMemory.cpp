#include "quillon/platform/GlobalMemory.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quillon::platform {

namespace {

// The block starts with this header; the data follows, aligned for any type.
struct alignas(16) BlockHeader
{
    std::uint64_t magic;
    std::uint64_t size;
    std::uint32_t locks;
};
static_assert(sizeof(BlockHeader) == 32, "block header is 32 bytes");

constexpr std::uint64_t kMagic = 0x51474c4f42414c31ull;  // "QGLOBAL1"
constexpr std::uint64_t kFreed = 0;

BlockHeader *header(GlobalHandle handle)
{
    auto *h = static_cast<BlockHeader *>(handle);
    return h != nullptr && h->magic == kMagic ? h : nullptr;
}

}  // namespace

GlobalHandle globalAlloc(std::size_t size)
{
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader))
        return nullptr;
    auto *h = static_cast<BlockHeader *>(std::calloc(1, sizeof(BlockHeader) + size));
    if (h == nullptr)
        return nullptr;
    h->magic = kMagic;
    h->size = size;
    return h;
}

std::size_t globalSize(GlobalHandle handle)
{
    const BlockHeader *h = header(handle);
    return h != nullptr ? static_cast<std::size_t>(h->size) : 0;
}

void *globalLock(GlobalHandle handle)
{
    BlockHeader *h = header(handle);
    if (h == nullptr)
        return nullptr;
    ++h->locks;
    return h + 1;
}

bool globalUnlock(GlobalHandle handle)
{
    BlockHeader *h = header(handle);
    if (h == nullptr || h->locks == 0)
        return false;
    --h->locks;
    return true;
}

GlobalHandle globalFree(GlobalHandle handle)
{
    BlockHeader *h = header(handle);
    if (h == nullptr)
        return handle;
    h->magic = kFreed;
    std::free(h);
    return nullptr;
}

}  // namespace quillon::platform
