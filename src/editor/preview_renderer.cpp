#include "editor/preview_renderer.h"

#include "editor/image_object.h"

#include <QTextDocument>

#include <algorithm>

namespace brevane {

namespace {

std::unique_ptr<QTextDocument> newPreviewDocument()
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    return document;
}

} // namespace

PreviewRenderer::PreviewRenderer(PreviewOptions options, StyleSheet styles)
    : m_options(std::move(options)), m_styles(std::move(styles)), m_formats(std::make_unique<PreviewFormatCache>())
{
}

PreviewRenderer::~PreviewRenderer() = default;

PreviewTree PreviewRenderer::prepare(const NodeList &nodes) const
{
    return preparePreviewTree(m_styles, nodes);
}

std::optional<PreviewUpdate> PreviewRenderer::updateDocument(PreviewContent &content, const NodeList &nodes)
{
    return updateDocument(content, prepare(nodes));
}

std::optional<PreviewUpdate> PreviewRenderer::updateDocument(PreviewContent &content, const PreviewTree &tree)
{
    const auto &children = tree.root->children;
    // Only blocks stand at the top level; the marks hold one entry per old block.
    const bool blocksOnly = std::all_of(children.begin(), children.end(),
                                        [](const auto &child) { return isBlockTag(child->tagId); });
    if (!content.document || !blocksOnly || content.marks.empty())
        return std::nullopt;
    const std::vector<PreviewBlockMark> &marks = content.marks;
    const std::size_t oldCount = marks.size();
    const std::size_t newCount = tree.keys.size();
    const std::size_t common = std::min(newCount, oldCount);
    std::size_t from = 0;
    while (from < common && marks[from].key == tree.keys[from])
        ++from;
    if (from == newCount && from == oldCount)
        return PreviewUpdate{from, from};
    std::size_t same = 0;   // blocks alike at the end
    while (same < common - from && marks[oldCount - 1 - same].key == tree.keys[newCount - 1 - same])
        ++same;
    if (from == oldCount) {
        // Blocks added at the end: take up the writer's state after the last old block, which
        // the last mark does not hold; the block before the first new one is written again.
        --from;
    }
    // The writer is taken up where nothing of the blocks before was still open.
    while (from > 0 && !marks[from].clean)
        --from;
    // The kept blocks start with one that can be joined: cutting before any other would merge
    // the block it writes into with the blocks before.
    while (same > 0 && !canJoinPreviewMark(marks[oldCount - same]))
        --same;
    if (same == 0 || from > oldCount - same) {
        resumePreviewDocument(m_options, *m_formats, content, tree, from);
        return PreviewUpdate{from, newCount};
    }
    const std::size_t to = replacePreviewBlocks(m_options, *m_formats, content, tree, from, oldCount - same,
                                                newCount - same);
    return PreviewUpdate{from, to};
}

PreviewContent PreviewRenderer::renderDocument(const NodeList &nodes)
{
    return renderDocument(prepare(nodes));
}

PreviewContent PreviewRenderer::renderDocument(const PreviewTree &tree)
{
    PreviewContent content;
    content.document = newPreviewDocument();
    writePreviewDocument(m_options, *m_formats, content, tree);
    // The layout exists only from here on: a document written without one is built much faster.
    PreviewImageObject::install(content.document.get());
    return content;
}

} // namespace brevane
