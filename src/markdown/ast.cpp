#include "markdown/ast.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

namespace brevane {

namespace {

// Under AddressSanitizer every node is a heap block of its own, so misuse stays visible.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 14; // blocks up to 224 bytes: elements fit
constexpr std::size_t kChunkBytes = 64 * 1024;
static_assert(sizeof(ElementNode) <= kClasses * kGrain);

struct FreeBlock {
    FreeBlock *next;
};

// Chunks live for the whole run; the registry keeps them (and the pools) reachable for leak checkers.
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

struct NodePool;

// Every chunk starts with its owning pool; chunks are aligned to their size, so a block finds it.
struct ChunkHeader {
    NodePool *owner;
};
constexpr std::size_t kHeaderBytes = kGrain;
static_assert(sizeof(ChunkHeader) <= kHeaderBytes);

// One pool per thread, never destroyed (a block may outlive its thread). A block freed on another
// thread joins that thread's free list. While every block a pool handed out came back to it and no
// foreign block reached it, the last free rewinds the pool to the start of its first chunk, so the
// next parse is laid out in allocation order again instead of along a scattered free list.
struct NodePool {
    FreeBlock *free[kClasses] = {};
    std::vector<char *> chunks;
    std::size_t nextChunk = 0;
    char *cursor = nullptr;
    std::size_t left = 0;
    std::ptrdiff_t live = 0;
    std::atomic<bool> mixed{false};

    void *take(std::size_t cls)
    {
        ++live;
        if (FreeBlock *b = free[cls]) {
            free[cls] = b->next;
            return b;
        }
        const std::size_t bytes = (cls + 1) * kGrain;
        if (left < bytes) [[unlikely]]
            nextChunkStart();
        void *b = cursor;
        cursor += bytes;
        left -= bytes;
        return b;
    }

    // Kept out of take, so that its common paths stay small.
    [[gnu::noinline]] void nextChunkStart()
    {
        if (nextChunk == chunks.size()) {
            auto *chunk = static_cast<char *>(::operator new(kChunkBytes, std::align_val_t(kChunkBytes)));
            new (chunk) ChunkHeader{this};
            chunks.push_back(chunk);
            keepReachable(chunk);
        }
        cursor = chunks[nextChunk++] + kHeaderBytes;
        left = kChunkBytes - kHeaderBytes;
    }

    void give(void *block, std::size_t cls)
    {
        auto *b = static_cast<FreeBlock *>(block);
        b->next = free[cls];
        free[cls] = b;
        NodePool *owner = reinterpret_cast<ChunkHeader *>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1))->owner;
        if (owner != this) {
            mixed.store(true, std::memory_order_relaxed);
            owner->mixed.store(true, std::memory_order_relaxed);
        } else if (--live == 0 && !mixed.load(std::memory_order_relaxed)) [[unlikely]] {
            rewind();
        }
    }

    [[gnu::noinline]] void rewind()
    {
        std::fill(std::begin(free), std::end(free), nullptr);
        nextChunk = 0;
        cursor = nullptr;
        left = 0;
    }
};

// Constant-initialised, so that a look-up is a plain thread-local load.
constinit thread_local NodePool *t_pool = nullptr;

[[gnu::noinline]] NodePool &makePool()
{
    auto *created = new NodePool();
    keepReachable(created);
    t_pool = created;
    return *created;
}

NodePool &pool()
{
    NodePool *p = t_pool;
    return p ? *p : makePool();
}

} // namespace

void *detail::poolAllocate(std::size_t size)
{
    const std::size_t cls = size == 0 ? 0 : (size + kGrain - 1) / kGrain - 1;
    if (!kPooled || cls >= kClasses) [[unlikely]]
        return ::operator new(size);
    return pool().take(cls);
}

void detail::poolFree(void *block, std::size_t size) noexcept
{
    const std::size_t cls = size == 0 ? 0 : (size + kGrain - 1) / kGrain - 1;
    if (!kPooled || cls >= kClasses) [[unlikely]] {
        ::operator delete(block);
        return;
    }
    pool().give(block, cls);
}

void *MarkdownNode::operator new(std::size_t size)
{
    return detail::poolAllocate(size);
}

void MarkdownNode::operator delete(void *block, std::size_t size)
{
    detail::poolFree(block, size);
}

const QString *AttributeMap::find(QStringView name) const
{
    for (const Entry &e : m_entries)
        if (e.first == name)
            return &e.second;
    return nullptr;
}

QString AttributeMap::value(QStringView name) const
{
    const QString *v = find(name);
    return v ? *v : QString();
}

void AttributeMap::set(const QString &name, const QString &value)
{
    for (Entry &e : m_entries) {
        if (e.first == name) {
            e.second = value;
            return;
        }
    }
    if (m_entries.empty())
        m_entries.reserve(1);
    m_entries.emplace_back(name, value);
}

bool AttributeMap::remove(QStringView name)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == name) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

ElementNode::ElementNode(QString tag, NodeList children)
    : MarkdownNode(NodeKind::Element), tag(std::move(tag)), children(std::move(children))
{
}

ElementNode::ElementNode(QString tag, std::optional<NodeList> children)
    : MarkdownNode(NodeKind::Element), tag(std::move(tag)), children(std::move(children))
{
}

ElementNode::~ElementNode()
{
    if (!children || children->empty())
        return;
    // Ordinary depths are freed by plain recursion; below a fixed depth the rest of the
    // subtree is flattened into a work list, so trees of any depth free without deep recursion.
    thread_local int depth = 0;
    if (depth < 64) {
        ++depth;
        NodeList &list = *children;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i + 1 < list.size())
                detail::prefetchNode(list[i + 1].get());
            list[i].reset();
        }
        list.clear();
        --depth;
        return;
    }
    NodeList pending = std::move(*children);
    children->clear();
    while (!pending.empty()) {
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        if (ElementNode *el = node->asElement(); el && el->children) {
            for (NodePtr &child : *el->children)
                pending.push_back(std::move(child));
            el->children->clear();
        }
    }
}

void ElementNode::appendChild(NodePtr child)
{
    if (!children)
        children.emplace();
    children->push_back(std::move(child));
}

std::unique_ptr<ElementNode> makeElement(QString tag, NodeList children)
{
    return std::make_unique<ElementNode>(std::move(tag), std::move(children));
}

std::unique_ptr<ElementNode> makeVoidElement(QString tag)
{
    return std::make_unique<ElementNode>(std::move(tag), std::optional<NodeList>());
}

std::unique_ptr<ElementNode> textElement(QString tag, QString text)
{
    return makeElement(std::move(tag), singleNode(makeText(std::move(text))));
}

std::unique_ptr<TextNode> makeText(QString text)
{
    return std::make_unique<TextNode>(std::move(text));
}

std::unique_ptr<UnparsedInlineNode> makeUnparsedInline(QString text)
{
    return std::make_unique<UnparsedInlineNode>(std::move(text));
}

NodePtr textInPlaceOf(NodePtr unparsed)
{
    static_assert(sizeof(TextNode) == sizeof(UnparsedInlineNode) && alignof(TextNode) == alignof(UnparsedInlineNode));
    Q_ASSERT(unparsed->isUnparsedInline());
    auto *old = static_cast<UnparsedInlineNode *>(unparsed.release());
    QString text = std::move(old->text);
    old->~UnparsedInlineNode();
    return NodePtr(::new (static_cast<void *>(old)) TextNode(std::move(text)));
}

NodeList singleNode(NodePtr node)
{
    NodeList list;
    list.reserve(1);
    list.push_back(std::move(node));
    return list;
}

} // namespace brevane
