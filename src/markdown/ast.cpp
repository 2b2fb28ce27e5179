#include "markdown/ast.h"

namespace brevane {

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
    // Flatten the subtree into a work list so that no destructor below recurses.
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
    auto el = makeElement(std::move(tag));
    el->children->push_back(makeText(std::move(text)));
    return el;
}

std::unique_ptr<TextNode> makeText(QString text)
{
    return std::make_unique<TextNode>(std::move(text));
}

std::unique_ptr<UnparsedInlineNode> makeUnparsedInline(QString text)
{
    return std::make_unique<UnparsedInlineNode>(std::move(text));
}

NodeList singleNode(NodePtr node)
{
    NodeList list;
    list.push_back(std::move(node));
    return list;
}

} // namespace brevane
