#pragma once

#include "markdown/ast.h"
#include "markdown/document.h"
#include "markdown/source_line.h"

#include <QString>
#include <QStringView>

#include <stdexcept>
#include <vector>

namespace brevane {

/// Raised when the block pass stops advancing ("BlockParser.parseLines is not advancing").
class MarkdownParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Splits `text` at CR LF, LF and CR; a final terminator adds no empty line, an empty text
/// gives no lines. The lines view `text`, which must outlive them.
std::vector<SourceLine> splitSourceLines(QStringView text);

/// Parses `text` into its top-level nodes; with `blocksOnly` the inline content stays in
/// UnparsedInlineNodes. Every top-level element made by a block syntax carries a "range"
/// attribute "first,end" of source line indexes.
NodeList parseMarkdownLines(ParseDocument &document, QStringView text, bool blocksOnly = false);

/// Parses already split lines: the block pass, the inline pass unless `blocksOnly`, then the
/// footnote post-process.
NodeList parseSourceLines(ParseDocument &document, const std::vector<SourceLine> &lines, bool blocksOnly);

/// A copy of `text` in which every lone surrogate is replaced by U+FFFD; `text` itself when
/// it is valid UTF-16 already.
QString sanitizeUtf16(QStringView text);

} // namespace brevane
