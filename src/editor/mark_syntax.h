#pragma once

// Marked text: "==word==" becomes a "mark" element around "word".

#include "markdown/document.h"
#include "markdown/inline_reader.h"

namespace brevane {

/// The inline syntax "==([^\s=]+)==": the text between two pairs of equals signs, holding no
/// white space and no "=", becomes textElement("mark", text).
class MarkSyntax final : public InlineRule {
public:
    MarkSyntax() : InlineRule(u'=') {}
    bool tryAt(InlineReader &reader) const override;
    bool mayStartWithNonAscii() const override { return false; }
};

/// The shared MarkSyntax object for the extra inline syntaxes of a parse document.
InlineSyntaxPtr markSyntax();

} // namespace brevane
