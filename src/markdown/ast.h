#pragma once

#include "markdown/node_pool.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevane {

class MarkdownNode;
class ElementNode;
class TextNode;
class UnparsedInlineNode;


/// Allocator of node lists: a parse makes one small list per element, so they share the nodes' pool.
template <typename T>
struct NodePoolAllocator {
    using value_type = T;
    NodePoolAllocator() noexcept = default;
    template <typename U>
    NodePoolAllocator(const NodePoolAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(detail::poolAllocate(n * sizeof(T))); }
    void deallocate(T *block, std::size_t n) noexcept { detail::poolFree(block, n * sizeof(T)); }
    friend bool operator==(const NodePoolAllocator &, const NodePoolAllocator &) noexcept { return true; }
};

/// Owning pointer to a node; a list owns its nodes, an element owns its children.
using NodePtr = std::unique_ptr<MarkdownNode>;
/// An ordered list of owned nodes (the parse result, an element's children).
using NodeList = std::vector<NodePtr, NodePoolAllocator<NodePtr>>;

/// The three kinds of node in the element tree.
enum class NodeKind { Element, Text, UnparsedInline };

/// Common base of the element tree's nodes.
class MarkdownNode {
public:
    virtual ~MarkdownNode() = default;
    MarkdownNode(const MarkdownNode &) = delete;
    MarkdownNode &operator=(const MarkdownNode &) = delete;

    /// Which of the three kinds this node is.
    NodeKind kind() const { return m_kind; }
    /// Kind tests.
    bool isElement() const { return m_kind == NodeKind::Element; }
    bool isText() const { return m_kind == NodeKind::Text; }
    bool isUnparsedInline() const { return m_kind == NodeKind::UnparsedInline; }

    /// This node as an element, or nullptr.
    inline ElementNode *asElement();
    inline const ElementNode *asElement() const;
    /// This node as a text node, or nullptr.
    inline TextNode *asText();
    inline const TextNode *asText() const;
    /// This node as an unparsed inline node, or nullptr.
    inline UnparsedInlineNode *asUnparsedInline();
    inline const UnparsedInlineNode *asUnparsedInline() const;

    /// Nodes come from a per-thread pool of recycled blocks: a parse allocates and frees many
    /// small nodes, and the editor parses on every change.
    static void *operator new(std::size_t size);
    static void operator delete(void *block, std::size_t size);

protected:
    explicit MarkdownNode(NodeKind kind) : m_kind(kind) {}

private:
    NodeKind m_kind;
};

/// Attribute map of an element: text to text, kept in insertion order.
class AttributeMap {
public:
    using Entry = std::pair<QString, QString>;

    /// The value of `name`, or nullptr when absent.
    const QString *find(QStringView name) const;
    /// The value of `name`, or an empty text when absent.
    QString value(QStringView name) const;
    /// Whether `name` is set.
    bool contains(QStringView name) const { return find(name) != nullptr; }
    /// Sets `name`; an existing entry keeps its place, a new one goes to the end.
    void set(const QString &name, const QString &value);
    void set(const QString &name, QString &&value);
    /// Removes `name`; true when it was present.
    bool remove(QStringView name);

    /// Number of attributes, and iteration in insertion order.
    qsizetype size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Entry *begin() const { return m_entries; }
    const Entry *end() const { return m_entries + m_size; }

    AttributeMap() = default;
    AttributeMap(const AttributeMap &) = delete;
    AttributeMap &operator=(const AttributeMap &) = delete;
    ~AttributeMap();

private:
    void grow();

    // Elements carry at most a few attributes (the range, a class, an alignment), in a block of
    // the nodes' pool; many carry none, and a small element keeps the tree compact in memory.
    Entry *m_entries = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

/// An element: a tag, children (absent for elements that cannot have any), attributes,
/// and the footnote label of a footnote definition's item.
class ElementNode final : public MarkdownNode {
public:
    /// An element with a children list (possibly empty).
    explicit ElementNode(QString tag, NodeList children = {});
    /// An element with the given children list, or without one when `children` is none.
    ElementNode(QString tag, std::optional<NodeList> children);
    /// Destroys the subtree without recursion, so trees of any depth can be freed.
    ~ElementNode() override;

    /// Whether this element has a children list.
    bool hasChildren() const { return children.has_value(); }
    /// Appends a child; makes the children list when there is none.
    void appendChild(NodePtr child);

    QString tag;
    std::optional<NodeList> children;
    AttributeMap attributes;
    /// Set on the items of footnote definitions.
    std::unique_ptr<QString> footnoteLabel;
};

/// Final text: code text, HTML block text, and what the inline pass produces.
class TextNode final : public MarkdownNode {
public:
    explicit TextNode(QString text) : MarkdownNode(NodeKind::Text), text(std::move(text)) {}
    QString text;
};

/// Inline content left by the block pass for the inline pass to parse.
class UnparsedInlineNode final : public MarkdownNode {
public:
    explicit UnparsedInlineNode(QString text) : MarkdownNode(NodeKind::UnparsedInline), text(std::move(text)) {}
    QString text;
};

ElementNode *MarkdownNode::asElement()
{
    return isElement() ? static_cast<ElementNode *>(this) : nullptr;
}

const ElementNode *MarkdownNode::asElement() const
{
    return isElement() ? static_cast<const ElementNode *>(this) : nullptr;
}

TextNode *MarkdownNode::asText()
{
    return isText() ? static_cast<TextNode *>(this) : nullptr;
}

const TextNode *MarkdownNode::asText() const
{
    return isText() ? static_cast<const TextNode *>(this) : nullptr;
}

UnparsedInlineNode *MarkdownNode::asUnparsedInline()
{
    return isUnparsedInline() ? static_cast<UnparsedInlineNode *>(this) : nullptr;
}

const UnparsedInlineNode *MarkdownNode::asUnparsedInline() const
{
    return isUnparsedInline() ? static_cast<const UnparsedInlineNode *>(this) : nullptr;
}

/// An element with a (possibly empty) children list.
std::unique_ptr<ElementNode> makeElement(QString tag, NodeList children = {});
/// An element whose children list holds `child` alone.
std::unique_ptr<ElementNode> makeElement(QString tag, NodePtr child);
/// An element without a children list (such as "hr").
std::unique_ptr<ElementNode> makeVoidElement(QString tag);
/// An element with one text child and no attributes (the "code" of code blocks).
std::unique_ptr<ElementNode> textElement(QString tag, QString text);
/// A text node.
std::unique_ptr<TextNode> makeText(QString text);
/// An unparsed inline node.
std::unique_ptr<UnparsedInlineNode> makeUnparsedInline(QString text);

/// A list holding one node.
NodeList singleNode(NodePtr node);

/// A text node with the text of the unparsed inline node `unparsed`, made in its storage (an
/// inline text that needs no parsing stays where the block pass put it).
NodePtr textInPlaceOf(NodePtr unparsed);

} // namespace brevane
