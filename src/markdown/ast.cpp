#include "markdown/ast.h"

#include <memory>
#include <new>
#include <vector>

namespace brevane {

static_assert(sizeof(ElementNode) <= detail::kPoolClasses * detail::kPoolGrain, "elements come from the pool");
static_assert(sizeof(ElementNode) <= 96, "elements stay compact: a parse makes many");

void *MarkdownNode::operator new(std::size_t size)
{
    return detail::poolAllocate(size);
}

void MarkdownNode::operator delete(void *block, std::size_t size)
{
    detail::poolFree(block, size);
}

AttributeMap::~AttributeMap()
{
    if (!m_entries)
        return;
    std::destroy_n(m_entries, m_size);
    detail::poolFree(m_entries, m_capacity * sizeof(Entry));
}

void AttributeMap::grow()
{
    const std::uint32_t capacity = m_capacity ? m_capacity * 2 : 1;
    auto *entries = static_cast<Entry *>(detail::poolAllocate(capacity * sizeof(Entry)));
    if (m_entries) {
        std::uninitialized_move_n(m_entries, m_size, entries);
        std::destroy_n(m_entries, m_size);
        detail::poolFree(m_entries, m_capacity * sizeof(Entry));
    }
    m_entries = entries;
    m_capacity = capacity;
}

const QString *AttributeMap::find(QStringView name) const
{
    for (const Entry &e : *this)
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
    set(name, QString(value));
}

void AttributeMap::set(const QString &name, QString &&value)
{
    for (std::uint32_t i = 0; i < m_size; ++i) {
        if (m_entries[i].first == name) {
            m_entries[i].second = std::move(value);
            return;
        }
    }
    if (m_size == m_capacity)
        grow();
    new (m_entries + m_size) Entry(name, std::move(value));
    ++m_size;
}

bool AttributeMap::remove(QStringView name)
{
    for (std::uint32_t i = 0; i < m_size; ++i) {
        if (m_entries[i].first == name) {
            std::move(m_entries + i + 1, m_entries + m_size, m_entries + i);
            --m_size;
            std::destroy_at(m_entries + m_size);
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

std::unique_ptr<ElementNode> makeElement(QString tag, NodePtr child)
{
    auto el = std::make_unique<ElementNode>(std::move(tag));
    el->children->reserve(1);
    el->children->push_back(std::move(child));
    return el;
}

std::unique_ptr<ElementNode> makeVoidElement(QString tag)
{
    return std::make_unique<ElementNode>(std::move(tag), std::optional<NodeList>());
}

std::unique_ptr<ElementNode> textElement(QString tag, QString text)
{
    return makeElement(std::move(tag), NodePtr(makeText(std::move(text))));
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
