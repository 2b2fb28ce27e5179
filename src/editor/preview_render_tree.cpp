/*
 * Turns parsed Markdown nodes into a tree of styled render nodes and answers the questions a
 * writer has about one node: its cascaded style, shown text, list marker and image location.
 * TreeBuilder walks the parse depth first, keeping the open element in m_current and appending
 * each new node there. The queries read the finished tree through parent links and the stored
 * sibling position, so both must be right before any is called. Nodes point into the style sheet
 * instead of copying from it. The hash of each top-level block lets an update find the blocks that
 * show the same as before.
 */
#include "editor/preview_render_tree.h"

#include "ui/kit/theme.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

namespace brevane {

const RenderNode *RenderNode::previousSibling() const
{
    // Relies on the stored position matching the slot in the parent's list; removing or reordering
    // children without renumbering them would return the wrong node.
    const int i = index();
    return parent && i > 0 ? parent->children[std::size_t(i - 1)].get() : nullptr;
}

namespace {

// The text of every tag, in the order of RenderTag.
const QString kTagTexts[] = {
    {},                       QStringLiteral("text"), QStringLiteral("p"),     QStringLiteral("a"),
    QStringLiteral("strong"), QStringLiteral("em"),   QStringLiteral("code"),  QStringLiteral("li"),
    QStringLiteral("ul"),     QStringLiteral("ol"),   QStringLiteral("pre"),   QStringLiteral("h1"),
    QStringLiteral("h2"),     QStringLiteral("h3"),   QStringLiteral("h4"),    QStringLiteral("h5"),
    QStringLiteral("h6"),     QStringLiteral("blockquote"), QStringLiteral("table"), QStringLiteral("thead"),
    QStringLiteral("tbody"),  QStringLiteral("tr"),   QStringLiteral("th"),    QStringLiteral("td"),
    QStringLiteral("hr"),     QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("del"),
    QStringLiteral("input"),  QStringLiteral("mark"), QStringLiteral("sup"),   QStringLiteral("section"),
    QStringLiteral("span"),   QStringLiteral("body")};
// Checks the count only. The texts are looked up by enum value, so a new tag must be put at the
// same place in both lists.
static_assert(std::size(kTagTexts) == std::size_t(RenderTag::Body) + 1);

} // namespace

RenderTag renderTagOf(const QString &tag)
{
    // Built once, on the first call; C++ makes the initialisation of a local static safe when
    // several threads prepare trees at the same time.
    static const QHash<QString, RenderTag> tags = [] {
        QHash<QString, RenderTag> map;
        for (std::size_t i = 1; i < std::size(kTagTexts); ++i)
            map.insert(kTagTexts[i], RenderTag(i));
        return map;
    }();
    return tags.value(tag, RenderTag::Other);
}

const QString &renderTagText(RenderTag tag)
{
    const auto i = std::size_t(tag);
    return i < std::size(kTagTexts) ? kTagTexts[i] : kTagTexts[0];
}

bool isBlockTag(RenderTag tag)
{
    // Table cells are not in the list although their rows are. PreviewRenderer::updateDocument
    // also uses this test, and gives up on a tree with a top-level node that fails it.
    switch (tag) {
    case RenderTag::Body: case RenderTag::P: case RenderTag::H1: case RenderTag::H2: case RenderTag::H3:
    case RenderTag::H4: case RenderTag::H5: case RenderTag::H6: case RenderTag::Li: case RenderTag::Blockquote:
    case RenderTag::Pre: case RenderTag::Ol: case RenderTag::Ul: case RenderTag::Hr: case RenderTag::Table:
    case RenderTag::Thead: case RenderTag::Tbody: case RenderTag::Tr: case RenderTag::Section:
        return true;
    default:
        return false;
    }
}

const BlockStyle *styleEntry(const StyleSheet &sheet, const QString &tag)
{
    // Static, so the address handed out for an unknown tag stays valid and nodes the builder makes
    // always have a style to point to.
    static const BlockStyle none;
    const auto it = sheet.constFind(tag);
    return it == sheet.constEnd() ? &none : &*it;
}

BlockStyle resolveNodeStyle(const RenderNode &node)
{
    static const BlockStyle none;
    BlockStyle style = node.style ? *node.style : none;
    // Goes from the nearest ancestor outwards, so each farther one only fills in text properties
    // that are still unset: a size set on both "h1" and "body" keeps the "h1" value.
    for (const RenderNode *outer = node.parent; outer; outer = outer->parent) {
        if (outer->style)
            style.text = style.text.mergedOver(outer->style->text);
    }
    return style;
}

bool hasAncestor(const RenderNode &node, RenderTag tag)
{
    for (const RenderNode *p = node.parent; p; p = p->parent) {
        if (p->tagId == tag)
            return true;
    }
    return false;
}

namespace {

QString withoutLeadingSpaces(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    return text.mid(i);
}

} // namespace

QString normalizeTextNode(const RenderNode &node)
{
    QString text = node.text;
    if (hasAncestor(node, RenderTag::Pre)) {
        // Takes off a single line end, so "a\n\n" is shown as "a\n" and a blank last line of the
        // code survives.
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    }
    const int i = node.index();
    if (node.parent && (node.parent->tagId == RenderTag::P || node.parent->tagId == RenderTag::Li) && i == 0)
        text = withoutLeadingSpaces(text);
    // A text at position 1 after a break at position 0 keeps its spaces; with text, break, text,
    // the last one is at position 2 and loses them.
    if (i >= 2) {
        const RenderNode *previous = node.previousSibling();
        if (previous && previous->tagId == RenderTag::Br)
            text = withoutLeadingSpaces(text);
    }
    return text;
}

const RenderNode *enclosingLink(const RenderNode &node)
{
    for (const RenderNode *p = node.parent; p; p = p->parent) {
        if (p->tagId == RenderTag::A)
            return p;
    }
    return nullptr;
}

bool isShadedRow(const RenderNode &row)
{
    // Rows count from 0 within their own parent: the first "thead" row is shaded, the first
    // "tbody" row is not, the second is.
    const int n = row.index();
    const bool inBody = row.parent && row.parent->tagId == RenderTag::Tbody;
    return inBody ? n % 2 == 1 : n % 2 == 0;
}

ListMarker listMarkerFor(const RenderNode &item)
{
    // Tested before the list type, so a task item in an ordered list shows its box and no number.
    // Only the presence of "checked" counts, not its value.
    if (!item.children.empty() && item.children.front()->tagId == RenderTag::Input) {
        const bool checked = item.children.front()->attributes.contains(QStringLiteral("checked"));
        return {checked ? ListMarker::Kind::Checked : ListMarker::Kind::Unchecked, {}};
    }
    if (item.parent && item.parent->tagId == RenderTag::Ol) {
        // A list cut into pieces restarts its positions in each piece, so the stored place in the
        // whole list goes first. It counts from 0: "4" gives "5.".
        const QString *at = item.attributes.find(kPieceIndexAttribute);
        const int index = at ? at->toInt() : item.index();
        return {ListMarker::Kind::Number, QString::number(index + 1) + u'.'};
    }
    return {ListMarker::Kind::Bullet, {}};
}

double listMarkerWidth(const RenderNode &item, const BlockStyle &style)
{
    if (!item.parent || item.parent->tagId != RenderTag::Ol || item.parent->children.empty())
        return style.markerWidth;
    // Every item of the list gets the column of its widest number, so the texts stay in line and
    // a three-digit number does not run into its text.
    const QString widest = QString::number(item.parent->children.size()) + u'.';
    // Measured in the item's own font and rounded up; the style's width is the lower limit. A list
    // of 120 items measures "120." for the first item too.
    const double needed = QFontMetricsF(style.text.toFont()).horizontalAdvance(widest) + scaled(8);
    return std::max(style.markerWidth, std::ceil(needed));
}

ResolvedImage resolveImage(const QString &src, const QString &base)
{
    ResolvedImage out;
    auto pathPart = [](const QString &address) { return QUrl(address).path(); };
    // A source that is already a network address is taken as it stands, and the base is ignored.
    if (src.startsWith(u"http")) {
        out.kind = ResolvedImage::Kind::Network;
        out.location = src;
        out.isSvg = pathPart(src).endsWith(u".svg");
        return out;
    }
    if (base.startsWith(u"http")) {
        // The base's query is cut off and put back after the source: a base ending in "notes/?v=2"
        // with source "a.png" ends in "notes/a.png?v=2". The ".svg" test below reads the path
        // part, so the query does not hide the suffix.
        static const QRegularExpression query(QStringLiteral("(\\?.*$)"));
        const QRegularExpressionMatch m = query.match(base);
        QString head = m.hasMatch() ? base.left(m.capturedStart(1)) : base;
        // The base of a note's folder ends in "/" already: one separator between it and the source.
        while (head.endsWith(u'/'))
            head.chop(1);
        out.kind = ResolvedImage::Kind::Network;
        out.location = head + u'/' + src + (m.hasMatch() ? m.captured(1) : QString());
        out.isSvg = pathPart(out.location).endsWith(u".svg");
        return out;
    }
    // Local paths are joined with '/', which Qt accepts on every platform.
    out.kind = ResolvedImage::Kind::LocalFile;
    if (base.startsWith(u"file")) {
        QString address = base;
        while (address.endsWith(u'/') || address.endsWith(u'\\'))
            address.chop(1);
        const QUrl url(address + u'/' + src);
        out.location = url.isLocalFile() ? url.toLocalFile() : url.path();
    } else {
        QString folder = base;
        // Stops at one character so that a base of "/" is not emptied, which would turn the result
        // into a relative path.
        while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
            folder.chop(1);
        out.location = folder.isEmpty() ? src : folder + u'/' + src;
    }
    out.isSvg = out.location.endsWith(u".svg");
    return out;
}

// Each step seeds the next, so the order of attributes and children counts. The style is not
// hashed: keys can be compared only between trees made under the same sheet.
quint64 renderNodeKey(const RenderNode &node)
{
    quint64 key = 0x51ed270b27u;
    const std::function<void(const RenderNode &)> add = [&](const RenderNode &n) {
        key = qHash(n.tag, key);
        for (const auto &[name, value] : n.attributes) {
            // The source lines shift when text is added above; leaving them out lets a block that
            // merely moved keep its key.
            if (name == u"range")
                continue;
            key = qHash(name, key ^ 0x1f);
            key = qHash(value, key);
        }
        key = qHash(n.text, key ^ 0x1d);
        // The child count, with the closing step after the children, tells apart trees that hold
        // the same nodes nested differently.
        key = qHash(quint64(n.children.size()), key);
        for (const auto &child : n.children)
            add(*child);
        key = qHash(quint64(0x1e), key);
    };
    add(node);
    return key;
}

// ---- Tree builder ----------------------------------------------------------------------------

namespace {


// Makes the render tree of a parse under a style map.
class TreeBuilder {
public:
    // Holds a reference, and the nodes made point into the sheet as well, so the sheet must
    // outlive both the builder and its trees.
    explicit TreeBuilder(const StyleSheet &styles) : m_styles(styles) {}

    PreviewTree build(const NodeList &nodes)
    {
        PreviewTree tree;
        tree.root = makeRoot();
        m_root = tree.root.get();
        m_current = m_root;
        for (const NodePtr &node : nodes)
            walk(*node);
        // Counted from the root's children, not from `nodes`, since a node of a kind that walk()
        // does not handle adds no block.
        tree.keys.reserve(m_root->children.size());
        for (const auto &child : m_root->children)
            tree.keys.push_back(renderNodeKey(*child));
        return tree;
    }

    std::unique_ptr<RenderNode> makeRoot() const
    {
        auto root = std::make_unique<RenderNode>();
        root->setTag(renderTagText(RenderTag::Body));
        root->style = styleFor(root->tag);
        return root;
    }

    // Makes the top-level block of `node` the only child of `root`.
    const RenderNode *block(RenderNode &root, const MarkdownNode &node)
    {
        // Frees the block returned by the call before. With the list empty, the new block gets
        // position 0.
        root.children.clear();
        m_root = m_current = &root;
        walk(node);
        return root.children.empty() ? nullptr : root.children.back().get();
    }

private:
    const BlockStyle *styleFor(const QString &tag) const { return styleEntry(m_styles, tag); }

    void walk(const MarkdownNode &node)
    {
        if (const ElementNode *element = node.asElement()) {
            // Every open is matched by a close after the children, which brings m_current back to
            // where it stood, even for an element without a child list.
            openElement(*element);
            if (element->children) {
                for (const NodePtr &child : *element->children)
                    walk(*child);
            }
            closeElement();
        } else if (const TextNode *text = node.asText()) {
            addTextNode(text->text);
        } else if (const UnparsedInlineNode *raw = node.asUnparsedInline()) {
            addTextNode(raw->text);
        }
    }

    void openElement(const ElementNode &element)
    {
        auto node = std::make_unique<RenderNode>();
        node->setTag(element.tag);
        node->style = styleFor(element.tag);
        for (const auto &[name, value] : element.attributes)
            node->attributes.insert(name, value);
        node->parent = m_current;
        // The plain pointer is taken before ownership moves into the parent's list, and the
        // position is read before the append, while the list's size is still the new node's index.
        RenderNode *raw = node.get();
        node->position = int(m_current->children.size());
        m_current->children.push_back(std::move(node));
        m_current = raw;
        // Empty cells and list items still take one line.
        if ((raw->tagId == RenderTag::Td || raw->tagId == RenderTag::Li) && element.children && element.children->empty())
            addTextNode(QString());
    }

    void closeElement()
    {
        if (m_current->parent)
            m_current = m_current->parent;
    }

    void addTextNode(const QString &text)
    {
        RenderNode *target = m_current;
        // Bare text at the top level is wrapped in a paragraph, which keeps the root's children
        // blocks. m_current stays at the root, so two such texts in a row make two paragraphs.
        if (target == m_root) {
            auto paragraph = std::make_unique<RenderNode>();
            paragraph->setTag(renderTagText(RenderTag::P));
            paragraph->style = styleFor(paragraph->tag);
            paragraph->parent = m_root;
            target = paragraph.get();
            paragraph->position = int(m_root->children.size());
            m_root->children.push_back(std::move(paragraph));
        }
        auto node = std::make_unique<RenderNode>();
        node->setTag(renderTagText(RenderTag::Text));
        node->text = text;
        node->parent = target;
        node->position = int(target->children.size());
        target->children.push_back(std::move(node));
    }

    const StyleSheet &m_styles;
    RenderNode *m_root = nullptr;
    RenderNode *m_current = nullptr;
};

} // namespace

PreviewTree preparePreviewTree(const StyleSheet &styles, const NodeList &nodes)
{
    return TreeBuilder(styles).build(nodes);
}

struct PreviewBlockBuilder::Builder {
    // `tree` must be declared before `root`: members are initialised in declaration order, and
    // makeRoot() is called on the finished builder.
    explicit Builder(const StyleSheet &styles) : tree(styles), root(tree.makeRoot()) {}
    TreeBuilder tree;
    std::unique_ptr<RenderNode> root;
};

PreviewBlockBuilder::PreviewBlockBuilder(const StyleSheet &styles) : m_builder(std::make_unique<Builder>(styles)) {}

// Defined here, where Builder is a complete type, as the unique_ptr needs to delete it.
PreviewBlockBuilder::~PreviewBlockBuilder() = default;

const RenderNode *PreviewBlockBuilder::block(const MarkdownNode &node)
{
    // The result belongs to the builder's root: it is valid until the next call or until the
    // builder is destroyed.
    return m_builder->tree.block(*m_builder->root, node);
}

} // namespace brevane
