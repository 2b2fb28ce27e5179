#pragma once

// The preview of a long note rendered a window at a time: the note is kept as one compact
// record per top-level block (what it shows, packed, and how tall it is, measured or, until it
// was rendered, estimated), and only the blocks near the viewport are written into a document.

#include "editor/preview_renderer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace brevane {

/// Where the packed render tree of a block (see unpackRenderNode) lies in its outline: the
/// blocks of an outline are written side by side into large slabs, so that a note of hundreds of
/// thousands of blocks takes a few allocations rather than one per block (see
/// PreviewOutline::packed).
struct PackedTree {
    quint32 slab = 0;
    quint32 offset = 0;
    quint32 size = 0;
};

/// One top-level block of a parsed note, kept while it is not rendered.
struct PreviewBlockInfo {
    quint64 key = 0;       ///< hash of its render tree (PreviewTree::keys)
    PackedTree packed;     ///< its render tree, packed (see unpackRenderNode)
    int units = 0;         ///< characters of text it shows
    int lines = 0;         ///< lines it starts whatever the width (blocks, line breaks)
    int firstLine = -1;    ///< its source lines [firstLine, endLine), -1 when not known
    int endLine = -1;
    /// How it follows the block before: as a block of its own, or as a piece of the same block
    /// cut there (see kPieceUnits), on the same line or after the line break the cut took.
    enum class Join : quint8 { None, SameLine, LineBreak };
    Join join = Join::None;
};

/// A top-level block that shows more characters than this is kept as pieces of about this
/// size, each a block of its own in the document: Qt lays out a block in one go.
constexpr qsizetype kPieceUnits = 16 * 1024;

/// A table longer than kPieceUnits is kept as tables of at most this many rows.
constexpr int kTableRowsPerPiece = 64;

/// Takes a piece of a long block with how it follows the piece before (the first: Join::None)
/// and where it starts among the characters the block shows.
using PieceTaker = std::function<void(std::unique_ptr<RenderNode> piece, PreviewBlockInfo::Join join, qsizetype start)>;

/// Cuts a long top-level block into pieces: copies of it that hold its content in order, cut at
/// paragraph or line breaks where it has them, else after a sentence or a word. Their texts are
/// normalised already; each piece holds kPieceAttribute and, where a node goes on across a cut,
/// kPieceGoesOnAttribute or kPieceContinuedAttribute. Tables and pictures are never cut (nor
/// given here: a long one stays whole). Each piece goes to `take` as soon as it is written, so
/// the pieces are never all held at once.
void cutLongBlock(const RenderNode &block, qsizetype pieceUnits, const PieceTaker &take);

/// A parsed note as the windowed preview keeps it. The blocks come from one full parse, so
/// whatever reaches across blocks (link definitions, footnote numbers and their section at the
/// end, list numbering) is in them as a full rendering shows it.
struct PreviewOutline {
    std::vector<PreviewBlockInfo> blocks;
    /// The top-level block that holds each anchor name (footnotes and their references).
    QHash<QString, int> anchors;
    /// Characters of text of all blocks.
    qsizetype units = 0;
    /// The packed render trees of the blocks, side by side.
    std::vector<QByteArray> slabs;

    /// The packed render tree of block `i`.
    QByteArrayView packed(std::size_t i) const
    {
        const PackedTree &p = blocks[i].packed;
        return p.size == 0 ? QByteArrayView() : QByteArrayView(slabs[p.slab].constData() + p.offset, p.size);
    }
};

/// The outline of a render tree; a top-level block longer than kPieceUnits is kept as its
/// pieces (cutLongBlock), a table as tables of its rows in turn (kTableRowsPerPiece). Blocks that show as the ones at the start of `previous` (an outline
/// of an earlier parse) copy their packed trees instead of being packed again. Touches no
/// document: safe on any thread.
PreviewOutline outlinePreviewTree(const PreviewTree &tree, const PreviewOutline *previous = nullptr);

/// The outline of a parse's top-level nodes under a style map, as outlinePreviewTree makes it of
/// their render tree; the render tree is made and the parse freed a top-level node at a time, so
/// neither is ever held whole beside the outline. Safe on any thread.
PreviewOutline outlineParsedNote(const StyleSheet &styles, NodeList nodes, const PreviewOutline *previous = nullptr);

/// The render tree of the outline's blocks [from, to) under a "body" root.
PreviewTree windowPreviewTree(const PreviewOutline &outline, const StyleSheet &styles, std::size_t from, std::size_t to);

/// A node packed by outlinePreviewTree made into a tree again, styled from `styles`.
std::unique_ptr<RenderNode> unpackRenderNode(QByteArrayView packed, const StyleSheet &styles);

/// A place in a note: a top-level block and an offset into what it shows (from its first
/// character, whichever document shows it).
struct PreviewSpot {
    std::size_t block = 0;
    int offset = 0;
    friend bool operator<(const PreviewSpot &a, const PreviewSpot &b)
    {
        return a.block != b.block ? a.block < b.block : a.offset < b.offset;
    }
};

/// What a copy of part of a note holds.
struct PreviewCopy {
    QString text;   ///< as the plain text of a full rendering reads
    QString html;
};

/// The note between two spots as a full rendering shows it, written off-screen a batch of
/// blocks at a time (each with its neighbours, so that it shows as in the whole note). The
/// rich text, which takes about twice as long again, only `withHtml`.
PreviewCopy copyPreviewRange(const PreviewOutline &outline, PreviewRenderer &renderer, PreviewSpot from, PreviewSpot to,
                             bool withHtml = true);

class PreviewWindow;

/// The part [start, stop) of the document a window shows, as copyPreviewRange makes it (the
/// pieces of a cut block joined again).
PreviewCopy copyWindowRange(const PreviewWindow &window, int start, int stop, bool withHtml = true);

/// Whether the part [start, stop) of the document a window shows crosses a cut of a long block.
bool windowJoinsPieces(const PreviewWindow &window, int start, int stop);

/// The blocks of an outline with their heights, and the document of those near the viewport.
/// Heights are in document pixels at the width given; the document holds the blocks of
/// range() and lies at top(range().first) in the note.
class PreviewWindow {
public:
    explicit PreviewWindow(PreviewRenderer &renderer);
    ~PreviewWindow();

    /// Takes a new parse of the note. The heights of blocks that show alike at the start and
    /// the end are kept; the document is brought to the new blocks of the same place through
    /// edits (PreviewRenderer::updateDocument), so a change outside it rewrites nothing. When
    /// the same place would hold more than `maxBlocks` blocks the document is dropped instead
    /// (render() a new window then).
    void setOutline(std::shared_ptr<const PreviewOutline> outline, std::size_t maxBlocks = SIZE_MAX);
    const std::shared_ptr<const PreviewOutline> &outline() const { return m_outline; }
    std::size_t blockCount() const { return m_outline ? m_outline->blocks.size() : 0; }

    /// The layout width; a new one makes all heights estimates again.
    void setWidth(double width);
    double width() const { return m_width; }

    /// Writes the blocks [from, to) into a new document (nothing when they are the ones shown).
    /// The document shown before stays alive until releasePrevious(). With `keep` a window
    /// that overlaps the shown one is reached through edits of the same document instead.
    void render(std::size_t from, std::size_t to, bool keep = false);
    void releasePrevious();
    /// Reads the heights of the rendered blocks off the laid-out document; true when any changed.
    bool measure();

    std::pair<std::size_t, std::size_t> range() const { return {m_from, m_to}; }
    PreviewContent &content() { return m_content; }
    const PreviewContent &content() const { return m_content; }

    /// The note's height.
    double total() const;
    /// Top of block `i` (`i` == blockCount(): the note's bottom).
    double top(std::size_t i) const;
    double height(std::size_t i) const { return m_heights[i]; }
    bool isMeasured(std::size_t i) const { return m_measured[i] != 0; }
    /// The block at height `y` (the last block past the bottom).
    std::size_t blockAt(double y) const;
    /// The block of the document position `position`, or blockCount() when none is shown.
    std::size_t blockOfPosition(int position) const;
    /// The spot of a document position (a block of blockCount() when none is shown).
    PreviewSpot spotOf(int position) const;
    /// The document position of a spot, kept inside its block; -1 when the block is not shown.
    int positionOf(PreviewSpot spot) const;
    /// Characters of text of the blocks [from, to).
    qsizetype units(std::size_t from, std::size_t to) const;

private:
    double rawEstimate(const PreviewBlockInfo &info) const;
    double estimate(const PreviewBlockInfo &info) const;
    // Scales the estimates to the measured heights; true when the estimates changed.
    bool recalibrate();
    // Writes the blocks [from, to): through edits of the document when `edit`, else afresh.
    void write(std::size_t from, std::size_t to, bool edit);
    void refreshTops() const;

    PreviewRenderer &m_renderer;
    std::shared_ptr<const PreviewOutline> m_outline;
    std::vector<double> m_heights;
    std::vector<char> m_measured;
    mutable std::vector<double> m_tops;
    mutable bool m_topsDirty = true;
    double m_width = 600;
    double m_scale = 1;                               // estimates against raw estimates
    double m_measuredSum = 0, m_rawMeasured = 0;      // of the blocks measured at this width
    std::size_t m_from = 0, m_to = 0;
    PreviewContent m_content;
    PreviewContent m_previous;
};

} // namespace brevane
