#pragma once

// Helpers of the preview tests: render a Markdown text and find what the document holds.

#include <gtest/gtest.h>

#include "editor/mark_syntax.h"
#include "editor/preview_renderer.h"
#include "editor/preview_window.h"
#include "editor/style_sheet.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"

#include <QGuiApplication>
#include <QDebug>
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

/// The parse the note preview makes of `markdown`.
inline NodeList parseNote(const QString &markdown)
{
    ParseDocument document = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), markSyntax()});
    return parseMarkdownLines(document, markdown);
}

/// The outline the windowed preview keeps of `markdown`, made as the preview makes it.
inline std::shared_ptr<PreviewOutline> outlineNote(const QString &markdown, const StyleSheet &styles)
{
    return std::make_shared<PreviewOutline>(outlineParsedNote(styles, parseNote(markdown)));
}

/// What every top-level block of a rendering shows: its runs of text with their character
/// formats, one entry per block (the blocks' own spacing left out: it depends on their neighbours).
inline std::vector<QString> blockRuns(const PreviewContent &content)
{
    std::vector<QString> out;
    const QTextDocument *doc = content.document.get();
    for (std::size_t k = 0; k < content.marks.size(); ++k) {
        const int from = content.marks[k].position;
        const int to = k + 1 < content.marks.size() ? content.marks[k + 1].position : doc->characterCount();
        QString line;
        for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (f.position() + f.length() <= from || f.position() >= to)
                    continue;
                QMap<int, QVariant> properties = f.charFormat().properties();
                properties.remove(QTextFormat::ObjectIndex);
                QString props;
                QDebug(&props) << properties;
                line += QStringLiteral("|%1 %2").arg(f.text(), props);
            }
        }
        out.push_back(line);
    }
    return out;
}

/// Whether the shown window of a preview shows each of its blocks as a full rendering of the
/// whole note `text` does; the mismatches are reported as failures.
inline void expectWindowLikeFullRendering(const PreviewWindow &window, const PreviewContent &shown, const QString &text)
{
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheets().value(QStringLiteral("default")), noteStyleSheet()));
    const PreviewContent whole = renderer.renderDocument(parseNote(text));
    ASSERT_EQ(window.blockCount(), whole.marks.size());
    const auto [from, to] = window.range();
    ASSERT_LT(from, to);
    const std::vector<QString> all = blockRuns(whole);
    const std::vector<QString> got = blockRuns(shown);
    ASSERT_EQ(got.size(), to - from);
    for (std::size_t i = from; i < to; ++i)
        EXPECT_EQ(got[i - from].toStdString(), all[i].toStdString()) << "block " << i;
}

/// The plain text of a full rendering of the whole note `text`, as the preview pane styles it.
inline QString fullPlainText(const QString &text)
{
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheets().value(QStringLiteral("default")), noteStyleSheet()));
    return renderer.renderDocument(parseNote(text)).document->toPlainText();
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
