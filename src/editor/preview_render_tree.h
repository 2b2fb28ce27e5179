#pragma once

// The preview's render tree: the parsed element tree with the style sheet's entry on every node,
// and what the document writer reads off it (cascaded styles, shown texts, list markers, images).

#include "editor/style_sheet.h"
#include "markdown/ast.h"

#include <QHash>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace brevane {

/// The tags the preview tells apart, looked up once per node when the render tree is built; the
/// value is also a tag's packed form (see outlinePreviewTree). Any other tag is `Other` and
/// known by its text only.
enum class RenderTag : quint8 {
    Other, Text, P, A, Strong, Em, Code, Li, Ul, Ol, Pre, H1, H2, H3, H4, H5, H6, Blockquote, Table, Thead,
    Tbody, Tr, Th, Td, Hr, Br, Img, Del, Input, Mark, Sup, Section, Span, Body,
};

/// The table entry of a tag given as text; `Other` for one the preview does not know.
RenderTag renderTagOf(const QString &tag);

/// The text of a known tag; empty for `Other`.
const QString &renderTagText(RenderTag tag);

/// Attributes of a render node, in the order they were first set. A node carries a few at most
/// and most carry none: a list keeps the tree of a large note small, where a hash table would
/// take kilobytes per node.
class RenderAttributes {
public:
    using Entry = std::pair<QString, QString>;

    /// The value of `name`, or nullptr when absent.
    const QString *find(QStringView name) const
    {
        for (const Entry &e : m_entries) {
            if (e.first == name)
                return &e.second;
        }
        return nullptr;
    }
    bool contains(QStringView name) const { return find(name) != nullptr; }
    /// The value of `name`, or `fallback` when absent.
    QString value(QStringView name, const QString &fallback = {}) const
    {
        const QString *v = find(name);
        return v ? *v : fallback;
    }
    /// Sets `name`; an existing entry keeps its place.
    void insert(const QString &name, const QString &value)
    {
        for (Entry &e : m_entries) {
            if (e.first == name) {
                e.second = value;
                return;
            }
        }
        m_entries.emplace_back(name, value);
    }
    /// Removes `name`; true when it was present.
    bool remove(QStringView name)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == name) {
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

/// One node of the render tree: an element, or a "text" node.
struct RenderNode {
    QString tag;
    QString text;
    RenderNode *parent = nullptr;
    /// The style sheet's entry for the tag (see styleEntry); the sheet outlives the tree.
    const BlockStyle *style = nullptr;
    RenderAttributes attributes;
    std::vector<std::unique_ptr<RenderNode>> children;
    int position = 0;   ///< set when the node is appended to its parent
    RenderTag tagId = RenderTag::Other;   ///< the tag's entry in the tag table (see setTag)

    /// Sets the tag and its entry in the tag table.
    void setTag(const QString &name)
    {
        tag = name;
        tagId = renderTagOf(name);
    }

    /// Position among the parent's children (0 for the root).
    int index() const { return position; }
    /// The previous sibling, or nullptr.
    const RenderNode *previousSibling() const;
};

/// The entry of `tag` in `sheet`, or an empty style; points into the sheet, which must not
/// change while the pointer is in use.
const BlockStyle *styleEntry(const StyleSheet &sheet, const QString &tag);

/// The tags laid out as boxes stacked vertically ("section" included, so footnotes stack).
bool isBlockTag(RenderTag tag);

/// The node's style cascaded from all its ancestors: nearer text properties win; the box, the
/// marker width and the table border are the node's own.
BlockStyle resolveNodeStyle(const RenderNode &node);

/// The text of a text node as shown: inside "pre" without one final "\n"; otherwise without
/// leading spaces when it opens a "p" or "li", or follows a "br" at position 2 or later.
QString normalizeTextNode(const RenderNode &node);

/// The nearest "a" ancestor, or nullptr.
const RenderNode *enclosingLink(const RenderNode &node);

/// Whether a table row is shaded: odd rows of "tbody", even rows elsewhere ("thead").
bool isShadedRow(const RenderNode &row);

/// What a top-level block shows, as a hash of its tree without the source line range.
quint64 renderNodeKey(const RenderNode &node);

/// Whether `node` has an ancestor of `tag`.
bool hasAncestor(const RenderNode &node, RenderTag tag);

/// Attributes of the pieces a long top-level block is cut into (see outlinePreviewTree): the
/// top node of a piece, whose texts are shown as they stand (already normalised); a node that
/// goes on from the piece before (no top spacing, marker or anchor of its own); a node that goes
/// on in the piece after (no bottom spacing); a list item's place in the whole list.
inline const QString kPieceAttribute = QStringLiteral("piece");
inline const QString kPieceGoesOnAttribute = QStringLiteral("piece-cont");
inline const QString kPieceContinuedAttribute = QStringLiteral("piece-more");
inline const QString kPieceIndexAttribute = QStringLiteral("piece-index");

/// The marker of a list item.
struct ListMarker {
    enum class Kind { Number, Bullet, Checked, Unchecked };
    Kind kind = Kind::Bullet;
    QString text;   ///< "1." … for numbers
};

/// The marker for a "li" node: "i+1." under "ol" (numbering always from 1), a bullet
/// otherwise, a check box when the first child is an "input".
ListMarker listMarkerFor(const RenderNode &item);

/// The width of a "li" node's marker column: the style's, grown under "ol" to the widest number
/// of the list (its item count) and a gap, the same for every item of the list.
double listMarkerWidth(const RenderNode &item, const BlockStyle &style);

/// Where an image source points.
struct ResolvedImage {
    enum class Kind { Network, LocalFile };
    Kind kind = Kind::LocalFile;
    QString location;   ///< an address for network images, a path for local ones
    bool isSvg = false; ///< the path part ends in ".svg" (case-sensitive)
    bool operator==(const ResolvedImage &) const = default;
};

/// Resolves an image source against the attachment base (see PreviewOptions).
ResolvedImage resolveImage(const QString &src, const QString &base);

/// A parse made ready for writing: its render tree and what each top-level block shows.
/// Made without touching any document, so it can be made on any thread.
struct PreviewTree {
    std::unique_ptr<RenderNode> root;   ///< the "body" node
    std::vector<quint64> keys;          ///< one per child of the root
};

/// The render tree of a parse's top-level nodes under a style map. Touches no document: safe to
/// call on any thread.
PreviewTree preparePreviewTree(const StyleSheet &styles, const NodeList &nodes);

/// The render tree of a parse made one top-level node at a time, for a caller that is done with
/// each block before it asks for the next: the render tree of a large note is never held whole.
/// A block is what preparePreviewTree makes of the node, but stands first under a "body" root
/// of its own (nothing in a block reads its place among the top-level blocks).
class PreviewBlockBuilder {
public:
    explicit PreviewBlockBuilder(const StyleSheet &styles);
    ~PreviewBlockBuilder();
    PreviewBlockBuilder(const PreviewBlockBuilder &) = delete;
    PreviewBlockBuilder &operator=(const PreviewBlockBuilder &) = delete;

    /// The block of the top-level node `node` (nullptr when it makes none); the block made
    /// before is freed.
    const RenderNode *block(const MarkdownNode &node);

private:
    struct Builder;
    std::unique_ptr<Builder> m_builder;
};

} // namespace brevane
