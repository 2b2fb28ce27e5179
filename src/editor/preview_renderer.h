#pragma once

// Turns the parsed element tree into the preview's text document: a render tree with the
// style sheet's entry on every node, then one pass that writes blocks, runs, tables and
// images, and records the boxes and list markers the view paints behind the text.

#include "editor/style_sheet.h"
#include "markdown/ast.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QTextBlock>
#include <QTextFormat>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;
class QTextFrame;

namespace brevane {

/// What the preview hands its renderer.
struct PreviewOptions {
    /// Base of relative image sources: a folder path, a "file" address or an "http" address.
    QString attachmentBase;
    /// Called with the href of a tapped link; absent: taps do nothing.
    std::function<void(const QString &href)> linkTap;
};

/// One node of the render tree: an element, or a "text" node.
struct RenderNode {
    QString tag;
    QString text;
    RenderNode *parent = nullptr;
    /// The style sheet's entry for the tag (see styleEntry); the sheet outlives the tree.
    const BlockStyle *style = nullptr;
    QHash<QString, QString> attributes;
    std::vector<std::unique_ptr<RenderNode>> children;
    int position = 0;   ///< set when the node is appended to its parent

    /// Position among the parent's children (0 for the root).
    int index() const { return position; }
    /// The previous sibling, or nullptr.
    const RenderNode *previousSibling() const;
};

/// The entry of `tag` in `sheet`, or an empty style; points into the sheet, which must not
/// change while the pointer is in use.
const BlockStyle *styleEntry(const StyleSheet &sheet, const QString &tag);

/// The tags laid out as boxes stacked vertically ("section" included, so footnotes stack).
bool isBlockTag(const QString &tag);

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

/// A box painted behind a range of blocks.
struct PreviewBox {
    QTextBlock first;
    QTextBlock last;
    double left = 0;        ///< box left edge from the document's left edge
    double right = 0;       ///< box right edge from the document's right edge
    double topOut = 0;      ///< box top above the first block's text
    double bottomOut = 0;   ///< box bottom below the last block's text
    double fixedHeight = -1; ///< an empty box: its height from the first block's top
    /// The table the box starts with, if it does; `first` is then the table's first cell and
    /// topOut the part of the table's top margin that lies inside the box.
    QTextFrame *startTable = nullptr;
    /// The table the box ends with, if it does; `last` is then the block after the table and
    /// bottomOut the part of the table's bottom margin that lies inside the box.
    QTextFrame *endTable = nullptr;
    BoxDecoration decoration;
};

/// A list marker painted in the marker column beside the first block of its item.
struct PreviewMarker {
    QTextBlock block;
    double left = 0;
    double width = 0;
    double height = 0;      ///< font size × line height of the item's text
    ListMarker marker;
    PreviewTextStyle style; ///< the item's cascaded text style
};

/// A box painted behind a run of text inside one block (inline code).
struct PreviewInlineBox {
    int start = 0;   ///< document position of the run's first character
    int end = 0;     ///< document position after the run
    BoxDecoration decoration;
    QMarginsF inset;
};

/// Where the writer stood before one top-level block: what a later render needs to take the
/// document up again from that block on, as if it had been written from the start.
struct PreviewBlockMark {
    quint64 key = 0;         ///< hash of the block's render tree (what it shows)
    int position = 0;        ///< the writer's cursor position
    /// Nothing of earlier blocks was still open (a box, a marker, an anchor waiting for text):
    /// the blocks from here on depend on those before only through the fields below.
    bool clean = true;
    /// The block read the bottom margin of the block before it (a table that opens it does).
    bool readsAbove = false;
    bool fresh = false;      ///< the cursor's block was still unused
    bool started = false;    ///< a block had been written
    QTextFrame *afterTable = nullptr;
    double pendingTop = 0;
    QTextBlockFormat blockFormat;    ///< the cursor block's format before the block wrote into it
    QTextCharFormat blockCharFormat;
    double tableBottom = 0;          ///< afterTable's bottom margin before the block
    double rootTop = 0;              ///< the root frame's top margin before the block
    std::size_t boxes = 0, markers = 0, inlineBoxes = 0;
};

/// The rendered document and what is painted behind it.
struct PreviewContent {
    std::unique_ptr<QTextDocument> document;
    std::vector<PreviewBox> boxes;
    std::vector<PreviewMarker> markers;
    std::vector<PreviewInlineBox> inlineBoxes;
    /// One mark per top-level block, in order; empty when the document cannot be taken up.
    std::vector<PreviewBlockMark> marks;
};

/// A parse made ready for writing: its render tree and what each top-level block shows.
/// Made without touching any document, so it can be made on any thread.
struct PreviewTree {
    std::unique_ptr<RenderNode> root;   ///< the "body" node
    std::vector<quint64> keys;          ///< one per child of the root
};

/// Which top-level blocks an update wrote again.
struct PreviewUpdate {
    std::size_t from = 0;      ///< first block written (the new count when none was)
    std::size_t to = 0;        ///< end of the blocks written; the blocks from here on were kept
};

struct PreviewFormatCache;

/// The render tree of a parse's top-level nodes under a style map. Touches no document: safe to
/// call on any thread.
PreviewTree preparePreviewTree(const StyleSheet &styles, const NodeList &nodes);

/// Builds preview documents from parsed trees under one style map.
class PreviewRenderer {
public:
    PreviewRenderer(PreviewOptions options, StyleSheet styles);
    ~PreviewRenderer();

    /// The render tree of a parse's top-level nodes. Safe to call on any thread.
    PreviewTree prepare(const NodeList &nodes) const;

    /// Renders the top-level nodes of a parse into a new document.
    PreviewContent renderDocument(const NodeList &nodes);
    PreviewContent renderDocument(const PreviewTree &tree);
    /// Brings `content` (a rendering of this renderer) to the top-level nodes of a new parse
    /// through edits of its document: the blocks before the first one and after the last one
    /// that show differently are kept, the range between is written again. Equals a fresh
    /// renderDocument block by block. Returns the range written, or none, leaving `content`
    /// alone, when it cannot be taken up (render it afresh then).
    std::optional<PreviewUpdate> updateDocument(PreviewContent &content, const NodeList &nodes);
    std::optional<PreviewUpdate> updateDocument(PreviewContent &content, const PreviewTree &tree);

    const PreviewOptions &options() const { return m_options; }
    const StyleSheet &styles() const { return m_styles; }

private:
    PreviewOptions m_options;
    StyleSheet m_styles;
    std::unique_ptr<PreviewFormatCache> m_formats;
};

} // namespace brevane
