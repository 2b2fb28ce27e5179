#pragma once

// Turns the parsed element tree into the preview's text document: the render tree (see
// preview_render_tree.h) written by the document writer (see preview_document_writer.h), and
// updates that write again only the top-level blocks that changed.

#include "editor/preview_document_writer.h"
#include "editor/preview_render_tree.h"
#include "editor/style_sheet.h"
#include "markdown/ast.h"

#include <memory>
#include <optional>

namespace brevane {

/// Which top-level blocks an update wrote again.
struct PreviewUpdate {
    std::size_t from = 0;      ///< first block written (the new count when none was)
    std::size_t to = 0;        ///< end of the blocks written; the blocks from here on were kept
};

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
