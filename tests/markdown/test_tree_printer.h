#pragma once

#include "markdown/ast.h"

#include <QString>

#include <string>
#include <vector>

namespace brevane::test {

/// Compact one-line form of a node list, for comparing trees in tests:
///   element      tag{name=value,...}(child child ...)   "{...}" only with attributes,
///                                                       "(...)" only when it has a children list
///   text node    "text"      (\n, \t, \" and \\ escaped)
///   unparsed     U"text"
/// Nodes of one list are separated by one space. The "range" attribute is left out unless
/// `withRange` is set.
std::string printTree(const NodeList &nodes, bool withRange = false);

/// printTree of one node.
std::string printNode(const MarkdownNode &node, bool withRange = false);

/// Block pass only (a fresh GFM document), printed with printTree.
std::string printBlocks(const QString &markdown, bool withRange = false);

/// One row of a block table test: a Markdown input and the printed block tree it must give.
struct BlockCase {
    const char *input;
    const char *expected;
};

/// Checks every row against printBlocks, naming the input of a failing row.
void expectBlockTrees(const std::vector<BlockCase> &cases);

/// The "range" attributes of the top-level elements, space-separated, "-" for nodes without one.
std::string printRanges(const NodeList &nodes);

} // namespace brevane::test
