#include "markdown/node_pool.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brevane::detail {

constinit thread_local NodePool *t_nodePool = nullptr;

namespace {

constexpr std::size_t kHeaderBytes = kPoolGrain;
static_assert(sizeof(PoolChunkHeader) <= kHeaderBytes);

// The registry keeps the chunks in use (and the pools) reachable for leak checkers.
std::vector<void *> &chunkRegistry()
{
    static auto *chunks = new std::vector<void *>();
    return *chunks;
}

std::mutex &registryMutex()
{
    static auto *m = new std::mutex();
    return *m;
}

void keepReachable(void *p)
{
    std::lock_guard lock(registryMutex());
    chunkRegistry().push_back(p);
}

// The chunks an empty pool keeps for the next parse; the rest go back to the system.
constexpr std::size_t kKeptChunks = 64;
// Past this many chunks given back at once the heap is trimmed: the allocator keeps freed room
// of a thread's arena for later otherwise.
constexpr std::size_t kTrimChunks = 256;

void releaseChunks(std::vector<char *> &chunks)
{
    if (chunks.size() <= kKeptChunks)
        return;
    const std::vector<char *> released(chunks.begin() + kKeptChunks, chunks.end());
    chunks.resize(kKeptChunks);
    {
        std::lock_guard lock(registryMutex());
        std::vector<void *> &registry = chunkRegistry();
        std::vector<void *> sorted(released.begin(), released.end());
        std::sort(sorted.begin(), sorted.end());
        std::erase_if(registry, [&](void *chunk) { return std::binary_search(sorted.begin(), sorted.end(), chunk); });
    }
    for (char *chunk : released) {
        poolUnpoison(chunk, kPoolChunkBytes);
        ::operator delete(chunk, std::align_val_t(kPoolChunkBytes));
    }
#if defined(__GLIBC__)
    if (released.size() >= kTrimChunks)
        malloc_trim(0);
#endif
}

NodePool &pool()
{
    if (NodePool *p = t_nodePool)
        return *p;
    auto *created = new NodePool();
    keepReachable(created);
    t_nodePool = created;
    return *created;
}

std::size_t sizeClass(std::size_t bytes)
{
    return bytes == 0 ? 0 : (bytes + kPoolGrain - 1) / kPoolGrain - 1;
}

void startNextChunk(NodePool &p)
{
    if (p.nextChunk == p.chunks.size()) {
        auto *chunk = static_cast<char *>(::operator new(kPoolChunkBytes, std::align_val_t(kPoolChunkBytes)));
        new (chunk) PoolChunkHeader{&p};
        poolPoison(chunk + kHeaderBytes, kPoolChunkBytes - kHeaderBytes);
        p.chunks.push_back(chunk);
        keepReachable(chunk);
    }
    p.cursor = p.chunks[p.nextChunk++] + kHeaderBytes;
    p.left = kPoolChunkBytes - kHeaderBytes;
}

// Every block of the pool is back and none of its chunks holds another pool's free block: the
// chunks past the first few can go.
void rewind(NodePool &p)
{
    std::fill(std::begin(p.free), std::end(p.free), nullptr);
    p.nextChunk = 0;
    p.cursor = nullptr;
    p.left = 0;
    releaseChunks(p.chunks);
}

} // namespace

std::size_t poolChunkCount()
{
    return t_nodePool ? t_nodePool->chunks.size() : 0;
}

void *poolAllocateSlow(std::size_t bytes)
{
    const std::size_t cls = sizeClass(bytes);
    if (cls >= kPoolClasses)
        return ::operator new(bytes);
    // Make the thread's pool and room in it; the inline path then takes the block.
    NodePool &p = pool();
    if (!p.free[cls] && p.left < (cls + 1) * kPoolGrain)
        startNextChunk(p);
    return poolAllocate(cls == 0 ? kPoolGrain : bytes);
}

void poolFreeSlow(void *block, std::size_t bytes) noexcept
{
    const std::size_t cls = sizeClass(bytes);
    if (cls >= kPoolClasses) {
        ::operator delete(block);
        return;
    }
    NodePool &p = pool();
    auto *b = static_cast<PoolFreeBlock *>(block);
    b->next = p.free[cls];
    p.free[cls] = b;
    poolPoison(b, (cls + 1) * kPoolGrain);
    NodePool *owner = reinterpret_cast<PoolChunkHeader *>(reinterpret_cast<std::uintptr_t>(block) & ~(kPoolChunkBytes - 1))->owner;
    if (owner != &p) {
        p.mixed.store(true, std::memory_order_relaxed);
        owner->mixed.store(true, std::memory_order_relaxed);
    } else if (--p.live == 0 && !p.mixed.load(std::memory_order_relaxed)) {
        rewind(p);
    }
}

} // namespace brevane::detail
