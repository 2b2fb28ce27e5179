#pragma once

#include "markdown/inline_pass.h"
#include "markdown/parse.h"
#include "markdown/test_tree_printer.h"

#include <QString>

#include <gtest/gtest.h>

#include <span>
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

/// One row of an inline table test: a Markdown input and the printed tree it must give.
struct TreeCase {
    const char *input;
    const char *tree;
};

/// Checks every row against parseInline, naming the input of a failing row.
inline void expectInlineTrees(std::span<const TreeCase> cases)
{
    for (const TreeCase &c : cases)
        EXPECT_EQ(parseInline(QString::fromUtf8(c.input)), c.tree) << c.input;
}

/// Checks every row against parseFull, naming the input of a failing row.
inline void expectFullTrees(std::span<const TreeCase> cases)
{
    for (const TreeCase &c : cases)
        EXPECT_EQ(parseFull(QString::fromUtf8(c.input)), c.tree) << c.input;
}

} // namespace brevane::test
