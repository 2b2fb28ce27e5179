#pragma once

#include "markdown/inline_pass.h"
#include "markdown/parse.h"
#include "markdown/test_tree_printer.h"

#include <QString>

#include <string>

namespace brevane::test {

/// A document as the preview's parser has it, without the mark syntax.
inline ParseDocument inlineTestDocument()
{
    return initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax()});
}

/// The printed tree of one inline text parsed on its own.
inline std::string parseInline(const QString &text)
{
    ParseDocument doc = inlineTestDocument();
    InlineReader reader(text, doc);
    return printTree(reader.parse());
}

/// The printed tree of a whole document parsed with a fresh document.
inline std::string parseFull(const QString &text)
{
    ParseDocument doc = inlineTestDocument();
    return printTree(parseMarkdownLines(doc, text));
}

} // namespace brevane::test
