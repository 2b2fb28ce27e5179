#pragma once

// Helpers of the preview tests: render a Markdown text and find what the document holds.

#include "editor/mark_syntax.h"
#include "editor/preview_renderer.h"
#include "editor/style_sheet.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <optional>

namespace brevane::test {

/// Renders `markdown` as the note preview does.
inline PreviewContent renderNote(const QString &markdown, PreviewOptions options = {},
                                 const StyleSheet &sheet = noteStyleSheet())
{
    ParseDocument document = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), markSyntax()});
    const NodeList nodes = parseMarkdownLines(document, markdown);
    PreviewRenderer renderer(std::move(options), layStyleSheet(defaultStyleSheet(), sheet));
    return renderer.renderDocument(nodes);
}

/// The first fragment whose text contains `needle`.
inline std::optional<QTextFragment> fragmentWith(const QTextDocument *doc, const QString &needle)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(needle))
                return it.fragment();
        }
    }
    return std::nullopt;
}

/// The character format of the first fragment holding `needle` (default format when none).
inline QTextCharFormat formatOf(const QTextDocument *doc, const QString &needle)
{
    const auto f = fragmentWith(doc, needle);
    return f ? f->charFormat() : QTextCharFormat();
}

/// The first block whose text contains `needle` (invalid when none).
inline QTextBlock blockWith(const QTextDocument *doc, const QString &needle)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text().contains(needle))
            return b;
    }
    return {};
}

/// Pixel size of a character format's font (formats carry point sizes).
inline double pixelSizeOf(const QTextCharFormat &format)
{
    const double dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
    return format.font().pointSizeF() * dpi / 72.0;
}

} // namespace brevane::test
