#include "markdown/node_pool.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>

namespace brevane::detail {

constinit thread_local NodePool *t_nodePool = nullptr;

namespace {

constexpr std::size_t kHeaderBytes = kPoolGrain;
static_assert(sizeof(PoolChunkHeader) <= kHeaderBytes);

// Chunks a pool keeps when it rewinds: enough for the trees of ordinary notes. The chunks a large
// parse took beyond them go back to the allocator, or its tree would stay resident for good.
constexpr std::size_t kKeptChunks = 32;

// Pools live for the whole run; the registry keeps them, and through them their chunks,
// reachable for leak checkers.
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
    }
    p.cursor = p.chunks[p.nextChunk++] + kHeaderBytes;
    p.left = kPoolChunkBytes - kHeaderBytes;
}

void rewind(NodePool &p)
{
    std::fill(std::begin(p.free), std::end(p.free), nullptr);
    // No block of the pool is live: the chunks past the kept ones are unused.
    for (std::size_t i = kKeptChunks; i < p.chunks.size(); ++i) {
        poolUnpoison(p.chunks[i], kPoolChunkBytes);
        ::operator delete(p.chunks[i], std::align_val_t(kPoolChunkBytes));
    }
    if (p.chunks.size() > kKeptChunks) {
        p.chunks.resize(kKeptChunks);
        p.chunks.shrink_to_fit();
    }
    p.nextChunk = 0;
    p.cursor = nullptr;
    p.left = 0;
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
