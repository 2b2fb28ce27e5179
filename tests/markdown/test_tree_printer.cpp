/*
 * Renders parsed trees as one-line text and checks block parses against such text. Lists and
 * single nodes go through one shared walk that keeps its own stack, so deep nesting does not use
 * up the call stack. The range printer bypasses that walk and reads only the top level. Each block
 * parse gets a fresh document, so table rows cannot affect one another through it.
 */
#include "markdown/test_tree_printer.h"

#include "markdown/parse.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevane::test {

namespace {

void appendQuoted(QString &out, const QString &text)
{
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        default: out += c;
        }
    }
    out += u'"';
}

// Iterative walk: a work item is either a node to print or a closing text to emit.
struct Item {
    // Null marks a text item, and only then is the closing string read.
    const MarkdownNode *node;
    const char *closing;
};

void printInto(QString &out, const std::vector<const MarkdownNode *> &roots, bool withRange)
{
    std::vector<Item> stack;
    // Pushed last to first because the stack pops in reverse. For roots A and B it holds B, space,
    // A, which prints as A, space, B.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        stack.push_back({*it, nullptr});
        if (it + 1 != roots.rend())
            stack.push_back({nullptr, " "});
    }
    while (!stack.empty()) {
        // Copied, since the pop and the pushes below would invalidate a reference into the vector.
        const Item item = stack.back();
        stack.pop_back();
        if (!item.node) {
            out += QLatin1String(item.closing);
            continue;
        }
        if (const TextNode *t = item.node->asText()) {
            appendQuoted(out, t->text);
            continue;
        }
        if (const UnparsedInlineNode *u = item.node->asUnparsedInline()) {
            out += u'U';
            appendQuoted(out, u->text);
            continue;
        }
        const ElementNode *el = item.node->asElement();
        out += el->tag;
        bool first = true;
        for (const auto &[name, value] : el->attributes) {
            if (!withRange && name == u"range")
                continue;
            // The brace opens at the first attribute actually printed, so an element whose only
            // attribute is a hidden range gets no empty braces.
            out += first ? u'{' : u',';
            first = false;
            out += name + u'=' + value;
        }
        if (!first)
            out += u'}';
        // A missing list prints nothing, while an empty one still prints "()".
        if (!el->children)
            continue;
        out += u'(';
        // Goes below the children on the stack, so it comes out after all their descendants.
        stack.push_back({nullptr, ")"});
        const NodeList &children = *el->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back({it->get(), nullptr});
            if (it + 1 != children.rend())
                stack.push_back({nullptr, " "});
        }
    }
}

} // namespace

std::string printTree(const NodeList &nodes, bool withRange)
{
    std::vector<const MarkdownNode *> roots;
    for (const NodePtr &n : nodes)
        roots.push_back(n.get());
    QString out;
    printInto(out, roots, withRange);
    return out.toStdString();
}

std::string printNode(const MarkdownNode &node, bool withRange)
{
    QString out;
    printInto(out, {&node}, withRange);
    return out.toStdString();
}

std::string printBlocks(const QString &markdown, bool withRange)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    return printTree(parseMarkdownLines(doc, markdown, true), withRange);
}

std::string printRanges(const NodeList &nodes)
{
    QString out;
    for (const NodePtr &n : nodes) {
        if (!out.isEmpty())
            out += u' ';
        const ElementNode *el = n->asElement();
        // Text nodes, and elements without the attribute, both end up as "-".
        const QString *r = el ? el->attributes.find(u"range") : nullptr;
        out += r ? *r : QStringLiteral("-");
    }
    return out.toStdString();
}

void expectBlockTrees(const std::vector<BlockCase> &cases)
{
    for (const BlockCase &c : cases)
        EXPECT_EQ(printBlocks(QString::fromUtf8(c.input)), c.expected) << "input: " << c.input;
}

} // namespace brevane::test
