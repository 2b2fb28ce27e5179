#pragma once

// Writes a render tree into the preview's text document: blocks, runs, tables and images, and
// the boxes and list markers the view paints behind the text. A written document can be taken
// up again from any clean top-level block.

#include "editor/preview_render_tree.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QTextBlock>
#include <QTextFormat>

#include <functional>
#include <memory>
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

// Formats by text style: building a font for every run is the writer's main cost.
struct PreviewFormatCache {
    QHash<QByteArray, QTextCharFormat> formats;
};

/// Writes the whole tree into `out.document` (new and empty).
void writePreviewDocument(const PreviewOptions &options, PreviewFormatCache &formats, PreviewContent &out,
                          const PreviewTree &tree);

/// Takes `out` up again at the mark of top-level block `from`: drops what was written from there
/// on and writes the tree's blocks from `from` to the end.
void resumePreviewDocument(const PreviewOptions &options, PreviewFormatCache &formats, PreviewContent &out,
                           const PreviewTree &tree, std::size_t from);

/// Writes the tree's blocks [from, newEnd) in place of the old blocks [from, oldEnd) and keeps
/// the old blocks from oldEnd on, writing again those the new blocks do not join. Returns the
/// end of the blocks written.
std::size_t replacePreviewBlocks(const PreviewOptions &options, PreviewFormatCache &formats, PreviewContent &out,
                                 const PreviewTree &tree, std::size_t from, std::size_t oldEnd, std::size_t newEnd);

/// Whether a kept block can be joined at its mark: it was written after an ordinary block and
/// touched nothing before that block but its bottom margin.
bool canJoinPreviewMark(const PreviewBlockMark &mark);

} // namespace brevane
