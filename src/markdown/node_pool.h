#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define BREVANE_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREVANE_POOL_ASAN 1
#endif
#endif

#if defined(BREVANE_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace brevane::detail {

// Under AddressSanitizer a block is poisoned from the moment it is given back until it is handed
// out again, and so is the room of a chunk not handed out yet: a use of a freed node is reported.
inline void poolPoison([[maybe_unused]] void *block, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(BREVANE_POOL_ASAN)
    ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
}

inline void poolUnpoison([[maybe_unused]] void *block, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(BREVANE_POOL_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
}

inline constexpr std::size_t kPoolGrain = 8; // node alignment; text nodes take 40 bytes, one-node lists 8
inline constexpr std::size_t kPoolClasses = 28; // blocks up to 224 bytes
inline constexpr std::size_t kPoolChunkBytes = 64 * 1024;

struct PoolFreeBlock {
    PoolFreeBlock *next;
};

// One pool per thread, never destroyed (a block may outlive its thread). A block freed on another
// thread joins that thread's free list. While every block a pool handed out came back to it and no
// foreign block reached it, the last free rewinds the pool to the start of its first chunk, so the
// next parse is laid out in allocation order again instead of along a scattered free list; the
// chunks past the first few go back to the allocator then.
// The common cases of taking and giving back are inline below; the rest is in node_pool.cpp.
struct NodePool {
    PoolFreeBlock *free[kPoolClasses] = {};
    char *cursor = nullptr;
    std::size_t left = 0;
    std::ptrdiff_t live = 0;
    std::vector<char *> chunks;
    std::size_t nextChunk = 0;
    std::atomic<bool> mixed{false};
};

// Every chunk starts with its owning pool; chunks are aligned to their size, so a block finds it.
struct PoolChunkHeader {
    NodePool *owner;
};

// Constant-initialised, so that a look-up is a plain thread-local load.
extern constinit thread_local NodePool *t_nodePool;

void *poolAllocateSlow(std::size_t bytes);
/// Chunks the calling thread's pool holds.
std::size_t poolChunkCount();
void poolFreeSlow(void *block, std::size_t bytes) noexcept;

/// A block of `bytes` from the calling thread's pool (see MarkdownNode::operator new).
inline void *poolAllocate(std::size_t bytes)
{
    // Sizes of 0 wrap around to a large class and take the slow path.
    const std::size_t cls = (bytes + kPoolGrain - 1) / kPoolGrain - 1;
    NodePool *pool = t_nodePool;
    if (cls < kPoolClasses && pool) [[likely]] {
        const std::size_t size = (cls + 1) * kPoolGrain;
        if (PoolFreeBlock *b = pool->free[cls]) {
            poolUnpoison(b, size);
            pool->free[cls] = b->next;
            ++pool->live;
            return b;
        }
        if (pool->left >= size) {
            void *b = pool->cursor;
            poolUnpoison(b, size);
            pool->cursor += size;
            pool->left -= size;
            ++pool->live;
            return b;
        }
    }
    return poolAllocateSlow(bytes);
}

/// Gives back a block of `bytes` that poolAllocate handed out, on any thread.
inline void poolFree(void *block, std::size_t bytes) noexcept
{
    const std::size_t cls = (bytes + kPoolGrain - 1) / kPoolGrain - 1;
    NodePool *pool = t_nodePool;
    // The slow path takes foreign blocks and the last one, which may rewind the pool.
    if (cls < kPoolClasses && pool && pool->live > 1
        && reinterpret_cast<PoolChunkHeader *>(reinterpret_cast<std::uintptr_t>(block) & ~(kPoolChunkBytes - 1))->owner
            == pool) [[likely]] {
        auto *b = static_cast<PoolFreeBlock *>(block);
        b->next = pool->free[cls];
        pool->free[cls] = b;
        poolPoison(b, (cls + 1) * kPoolGrain);
        --pool->live;
        return;
    }
    poolFreeSlow(block, bytes);
}

/// Starts loading `node` into the cache ahead of use: walks over a large tree wait mostly on
/// memory, and the next node of a list is known before the current one is done.
inline void prefetchNode(const void *node)
{
#if defined(__GNUC__)
    __builtin_prefetch(node);
#else
    (void)node;
#endif
}

} // namespace brevane::detail
