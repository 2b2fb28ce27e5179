#pragma once

// Colouring of fenced code blocks: a highlighter interface with a language registry, the
// GNU source-highlight adapter behind it, and the fixed light colour theme.

#include "editor/style_sheet.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace brevane {

/// A run of source text and the theme class it belongs to (empty: unstyled).
struct CodeToken {
    QString cls;
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const CodeToken &) const = default;
};

/// Splits source text into classed runs for a language.
class CodeHighlighter {
public:
    virtual ~CodeHighlighter() = default;
    /// Whether the registry knows the language name or alias (case-insensitive).
    virtual bool hasLanguage(const QString &language) const = 0;
    /// Runs covering `source` in order; a language the registry lacks uses the fallback
    /// definition. Adjacent runs of one class are joined.
    virtual std::vector<CodeToken> highlight(const QString &source, const QString &language) const = 0;
};

/// The highlighter over GNU source-highlight's language definitions, made on first use.
const CodeHighlighter &sourceHighlighter();

/// Theme class -> text style (Atom One Light colours, highlight.js class names).
const QHash<QString, PreviewTextStyle> &codeTheme();

/// The text colour of code: the theme's "root" colour, or 0xE6000000 without one.
QColor codeBaseColor(const QHash<QString, PreviewTextStyle> &theme = codeTheme());

/// Highlighted code: the base colour and the runs of `highlighter` for the language.
struct HighlightedCode {
    QColor baseColor;
    std::vector<CodeToken> tokens;
};

/// Highlights a code block's text for a language name ("undefined" for none).
HighlightedCode highlightCode(const QString &source, const QString &language,
                              const CodeHighlighter &highlighter = sourceHighlighter());

} // namespace brevane
