#include "markdown/footnotes.h"

#include "markdown/text_utils.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace brevane {

std::unique_ptr<ElementNode> backrefAnchor(const QString &encodedLabel, int i)
{
    const QString n = QString::number(i + 1);
    auto a = makeElement(QStringLiteral("a"));
    QString href = QStringLiteral("#fnref-") + encodedLabel;
    if (i > 0)
        href += u'-' + n;
    a->attributes.set(QStringLiteral("href"), href);
    a->attributes.set(QStringLiteral("class"), QStringLiteral("footnote-backref"));
    a->appendChild(makeText(QStringLiteral("\u21A9")));
    if (i > 0) {
        auto sup = textElement(QStringLiteral("sup"), n);
        sup->attributes.set(QStringLiteral("class"), QStringLiteral("footnote-ref"));
        a->appendChild(std::move(sup));
    }
    return a;
}

void appendBackrefs(NodeList &children, const QString &encodedLabel, int count)
{
    NodeList refs;
    for (int i = 0; i < count; ++i) {
        refs.push_back(makeText(QStringLiteral(" ")));
        refs.push_back(backrefAnchor(encodedLabel, i));
    }
    if (children.empty()) {
        children = std::move(refs);
        return;
    }
    NodePtr &last = children.back();
    if (ElementNode *el = last->asElement()) {
        if (el->children)
            for (NodePtr &r : refs)
                el->children->push_back(std::move(r));
        return;
    }
    auto p = makeElement(QStringLiteral("p"));
    p->children->push_back(std::move(last));
    for (NodePtr &r : refs)
        p->children->push_back(std::move(r));
    last = std::move(p);
}

NodeList finishFootnotes(ParseDocument &document, NodeList nodes)
{
    // Every footnote definition registers its label, so without labels there is nothing to move
    // (and the top-level nodes need not be read again).
    if (document.footnoteLabels.empty())
        return nodes;
    const bool anyFootnote = std::any_of(nodes.begin(), nodes.end(), [](const NodePtr &n) {
        const ElementNode *el = n->asElement();
        return el && el->footnoteLabel;
    });
    if (!anyFootnote)
        return nodes;
    struct Footnote {
        qsizetype order;
        qsizetype index;
        NodePtr node;
    };
    std::vector<Footnote> footnotes;
    QSet<QString> linked;
    QHash<QString, qsizetype> referenceOrder;
    for (qsizetype i = document.footnoteReferences.size() - 1; i >= 0; --i)
        referenceOrder.insert(document.footnoteReferences[i], i);
    // The nodes that stay are moved up in place.
    std::size_t kept = 0;
    for (NodePtr &node : nodes) {
        ElementNode *el = node->asElement();
        const int *count = nullptr;
        if (el && el->footnoteLabel && el->tag == u"li")
            count = document.footnoteLabels.find(*el->footnoteLabel);
        if (!count) {
            if (&nodes[kept] != &node)
                nodes[kept] = std::move(node);
            ++kept;
            continue;
        }
        if (*count <= 0)
            continue;
        // A label defined more than once gets its back-links on the first definition only;
        // otherwise n copies of one definition with n references would build n * n links.
        const bool firstOfLabel = !linked.contains(*el->footnoteLabel);
        linked.insert(*el->footnoteLabel);
        if (firstOfLabel && el->children && !el->children->empty())
            appendBackrefs(*el->children, encodeUriComponent(*el->footnoteLabel), *count);
        const qsizetype order = referenceOrder.value(el->footnoteLabel->toLower(), -1);
        footnotes.push_back({order, qsizetype(footnotes.size()), std::move(node)});
    }
    nodes.resize(kept);
    if (footnotes.empty())
        return nodes;
    // A label that was never referenced cannot have a count above 0; keep such items last.
    std::stable_sort(footnotes.begin(), footnotes.end(), [](const Footnote &a, const Footnote &b) {
        const qsizetype oa = a.order < 0 ? std::numeric_limits<qsizetype>::max() : a.order;
        const qsizetype ob = b.order < 0 ? std::numeric_limits<qsizetype>::max() : b.order;
        return oa < ob;
    });
    auto ol = makeElement(QStringLiteral("ol"));
    for (Footnote &f : footnotes)
        ol->children->push_back(std::move(f.node));
    auto section = makeElement(QStringLiteral("section"));
    section->attributes.set(QStringLiteral("class"), QStringLiteral("footnotes"));
    section->children->push_back(std::move(ol));
    nodes.push_back(std::move(section));
    return nodes;
}

} // namespace brevane
