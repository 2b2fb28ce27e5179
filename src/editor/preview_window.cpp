#include "editor/preview_window.h"

#include "editor/image_object.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace brevane {

// ---- Packed blocks ---------------------------------------------------------------------------

namespace {

struct BlockCounts {
    int units = 0;
    int lines = 0;
};

class Packer {
public:
    // Writes into `out`, emptied first (a buffer kept from one block to the next).
    explicit Packer(QByteArray &out) : out(out) { out.resize(0); }

    QByteArray &out;
    BlockCounts counts;
    QStringList anchors;

    void node(const RenderNode &n, bool inPre)
    {
        // A tag of the tag table is written as its one byte; any other is written out after a 0.
        out.append(char(n.tagId));
        if (n.tagId == RenderTag::Other)
            string(n.tag);
        string(n.text);
        // The source lines of a block are kept beside it (they move with every edit above).
        const bool ranged = n.attributes.contains(QStringLiteral("range"));
        number(quint32(n.attributes.size() - (ranged ? 1 : 0)));
        for (const auto &[name, value] : n.attributes) {
            if (name == u"range")
                continue;
            string(name);
            string(value);
            if (name == u"id")
                anchors.append(value);
        }
        number(quint32(n.children.size()));
        inPre = inPre || n.tagId == RenderTag::Pre;
        counts.units += int(n.text.size());
        if (inPre && n.tagId == RenderTag::Text)
            counts.lines += int(n.text.count(u'\n'));
        if (n.tagId == RenderTag::Br
            || (n.tagId != RenderTag::Body && isBlockTag(n.tagId) && n.tagId != RenderTag::Table
                && n.tagId != RenderTag::Thead && n.tagId != RenderTag::Tbody))
            ++counts.lines;
        for (const auto &child : n.children)
            node(*child, inPre);
    }

private:
    void number(quint32 v)
    {
        while (v >= 0x80) {
            out.append(char(0x80 | (v & 0x7f)));
            v >>= 7;
        }
        out.append(char(v));
    }
    void string(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        number(quint32(utf8.size()));
        out.append(utf8);
    }
};

class Unpacker {
public:
    Unpacker(QByteArrayView data, const StyleSheet &styles) : m_data(data), m_styles(styles) {}

    std::unique_ptr<RenderNode> node(RenderNode *parent, int position)
    {
        auto n = std::make_unique<RenderNode>();
        const int tag = byte();
        if (tag == 0) {
            n->setTag(string());
        } else {
            n->tagId = tag <= int(RenderTag::Body) ? RenderTag(tag) : RenderTag::Other;
            n->tag = renderTagText(n->tagId);
        }
        n->text = string();
        n->style = styleEntry(m_styles, n->tag);
        n->parent = parent;
        n->position = position;
        for (quint32 a = number(); a > 0; --a) {
            QString key = string();
            n->attributes.insert(key, string());
        }
        const quint32 children = number();
        n->children.reserve(children);
        for (quint32 c = 0; c < children && m_pos < m_data.size(); ++c)
            n->children.push_back(node(n.get(), int(c)));
        return n;
    }

private:
    int byte() { return m_pos < m_data.size() ? quint8(m_data[m_pos++]) : 0; }
    quint32 number()
    {
        quint32 v = 0;
        for (int shift = 0; shift < 32; shift += 7) {
            const int b = byte();
            v |= quint32(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        return v;
    }
    QString string()
    {
        const qsizetype n = std::min<qsizetype>(number(), m_data.size() - m_pos);
        QString s = QString::fromUtf8(m_data.constData() + m_pos, n);
        m_pos += n;
        return s;
    }

    QByteArrayView m_data;
    const StyleSheet &m_styles;
    qsizetype m_pos = 0;
};

} // namespace

namespace {

// How many blocks at the start and at the end of two lists of keys are alike.
template <typename A, typename B>
std::pair<std::size_t, std::size_t> alikeEnds(std::size_t oldCount, std::size_t newCount, A oldKey, B newKey)
{
    const std::size_t common = std::min(oldCount, newCount);
    std::size_t start = 0;
    while (start < common && oldKey(start) == newKey(start))
        ++start;
    std::size_t end = 0;
    while (end < common - start && oldKey(oldCount - 1 - end) == newKey(newCount - 1 - end))
        ++end;
    return {start, end};
}

// The block of the old list that block `i` of the new one stands for, given the alike ends;
// `oldCount` when it is new.
std::size_t alikeOld(std::size_t i, std::size_t oldCount, std::size_t newCount, std::pair<std::size_t, std::size_t> ends)
{
    if (i < ends.first)
        return i;
    if (i >= newCount - ends.second)
        return i + oldCount - newCount;
    return oldCount;
}

} // namespace

// ---- Pieces of long blocks -------------------------------------------------------------------

namespace {

using Join = PreviewBlockInfo::Join;

// Stand-ins in the flat text of a block: a block starting inside it, and a table or a picture,
// which are never cut.
constexpr QChar kFlatBlock = QChar::ParagraphSeparator;
constexpr QChar kFlatAtom = QChar::ObjectReplacementCharacter;

bool isAtom(const RenderNode &n)
{
    return n.tagId == RenderTag::Img || n.tagId == RenderTag::Table;
}

qsizetype rawUnits(const RenderNode &n)
{
    qsizetype units = n.text.size();
    for (const auto &child : n.children)
        units += rawUnits(*child);
    return units;
}

struct Cut {
    qsizetype at = 0;       // position in the flat text
    qsizetype taken = 0;    // characters the cut takes (a break it stands for)
    Join join = Join::None;
};

// The flat text of a block, its texts normalised in order, and where to cut it.
class CutPlanner {
public:
    QString flat;
    std::vector<QString> texts;

    void add(const RenderNode &n, bool top)
    {
        if (n.tagId == RenderTag::Text) {
            texts.push_back(normalizeTextNode(n));
            flat += texts.back();
        } else if (n.tagId == RenderTag::Br) {
            flat += QChar::LineSeparator;
        } else if (isAtom(n)) {
            flat += kFlatAtom;
        } else {
            if (!top && isBlockTag(n.tagId) && !flat.isEmpty())
                flat += kFlatBlock;
            for (const auto &child : n.children)
                add(*child, false);
        }
    }

    std::vector<Cut> cuts(qsizetype size) const
    {
        std::vector<Cut> out;
        qsizetype start = 0;
        while (flat.size() - start > size) {
            const qsizetype end = start + size;
            const qsizetype floor = start + std::max<qsizetype>(1, size / 2);
            Cut cut = find(floor, end);
            out.push_back(cut);
            start = cut.at + cut.taken;
        }
        return out;
    }

private:
    static bool isLineBreak(QChar c) { return c == QChar::LineSeparator || c == u'\n' || c == u'\r'; }

    // The best cut in [floor, end]: a block break, a line break, after a sentence, after a space,
    // else at the end.
    Cut find(qsizetype floor, qsizetype end) const
    {
        for (qsizetype i = end; i >= floor; --i) {
            if (flat.at(i) == kFlatBlock)
                return {i, 1, Join::None};
        }
        for (qsizetype i = end; i >= floor; --i) {
            if (isLineBreak(flat.at(i)))
                return {i, 1, Join::LineBreak};
        }
        static const QString sentenceEnds = QStringLiteral("。！？；…");
        for (qsizetype i = end - 1; i >= floor; --i) {
            const QChar c = flat.at(i);
            if (sentenceEnds.contains(c))
                return after(i + 1);
            if ((c == u'.' || c == u'!' || c == u'?') && flat.at(i + 1) == u' ')
                return after(i + 2);
        }
        for (qsizetype i = end - 1; i >= floor; --i) {
            if (flat.at(i) == u' ')
                return after(i + 1);
        }
        qsizetype at = end;
        if (flat.at(at).isLowSurrogate())
            --at;
        return after(at);
    }

    // A cut before position `at` that takes nothing, unless a break stands there.
    Cut after(qsizetype at) const
    {
        if (at < flat.size() && flat.at(at) == kFlatBlock)
            return {at, 1, Join::None};
        if (at < flat.size() && isLineBreak(flat.at(at)))
            return {at, 1, Join::LineBreak};
        return {at, 0, Join::SameLine};
    }
};

// A copy of a node without its children; a copy that goes on from an earlier piece leaves the
// anchor to the first.
std::unique_ptr<RenderNode> shallowCopy(const RenderNode &n, bool goesOn)
{
    auto copy = std::make_unique<RenderNode>();
    copy->tag = n.tag;
    copy->tagId = n.tagId;
    copy->text = n.text;
    copy->style = n.style;
    copy->attributes = n.attributes;
    if (goesOn) {
        copy->attributes.remove(QStringLiteral("id"));
        copy->attributes.insert(kPieceGoesOnAttribute, QString());
    }
    return copy;
}

// A node and everything below it, as they stand.
std::unique_ptr<RenderNode> deepCopyNode(const RenderNode &n, RenderNode *parent)
{
    auto copy = shallowCopy(n, false);
    copy->parent = parent;
    copy->position = n.position;
    for (const auto &child : n.children)
        copy->children.push_back(deepCopyNode(*child, copy.get()));
    return copy;
}

RenderNode *appendTo(RenderNode &parent, std::unique_ptr<RenderNode> child, const RenderNode &original)
{
    child->parent = &parent;
    child->position = int(parent.children.size());
    // A list item keeps its number when it no longer stands where it stood.
    if (original.tagId == RenderTag::Li && child->position != original.position)
        child->attributes.insert(kPieceIndexAttribute, QString::number(original.position));
    RenderNode *raw = child.get();
    parent.children.push_back(std::move(child));
    return raw;
}

// Writes the pieces: walks the block, copying it into the current piece, and starts a new
// piece at every cut with copies of the nodes it stands in.
class PieceWriter {
public:
    PieceWriter(const CutPlanner &plan, std::vector<Cut> cuts, const PieceTaker &take)
        : m_plan(plan), m_cuts(std::move(cuts)), m_take(take)
    {
    }

    void write(const RenderNode &block)
    {
        m_piece = shallowCopy(block, false);
        m_path = {m_piece.get()};
        m_originals = {&block};
        for (const auto &child : block.children)
            visit(*child);
        hand(std::move(m_piece));
    }

private:
    bool cutAt(qsizetype at) const { return m_next < m_cuts.size() && m_cuts[m_next].at == at; }

    // Hands a piece over once nothing more goes into it.
    void hand(std::unique_ptr<RenderNode> piece)
    {
        piece->attributes.insert(kPieceAttribute, QString());
        m_take(std::move(piece), m_join, m_start);
    }

    // Ends the current piece at the cut and opens the next one.
    void cut()
    {
        const Cut &c = m_cuts[m_next++];
        for (RenderNode *n : m_path)
            n->attributes.insert(kPieceContinuedAttribute, QString());
        std::unique_ptr<RenderNode> done = std::exchange(m_piece, shallowCopy(*m_originals.front(), true));
        std::vector<RenderNode *> path{m_piece.get()};
        for (std::size_t i = 1; i < m_originals.size(); ++i)
            path.push_back(appendTo(*path.back(), shallowCopy(*m_originals[i], true), *m_originals[i]));
        m_path = std::move(path);
        hand(std::move(done));
        m_join = c.join;
        m_pos += c.taken;
        m_start = m_pos;
    }

    void addText(const RenderNode &original, const QString &text)
    {
        auto copy = shallowCopy(original, false);
        copy->text = text;
        appendTo(*m_path.back(), std::move(copy), original);
    }

    // A table or a picture, whole, its texts normalised.
    std::unique_ptr<RenderNode> deepCopy(const RenderNode &n, RenderNode *parent)
    {
        auto copy = shallowCopy(n, false);
        if (n.tagId == RenderTag::Text)
            copy->text = normalizeTextNode(n);
        copy->parent = parent;
        copy->position = n.position;
        for (const auto &child : n.children)
            copy->children.push_back(deepCopy(*child, copy.get()));
        return copy;
    }

    void visit(const RenderNode &n)
    {
        if (n.tagId == RenderTag::Text) {
            const QString &text = m_plan.texts[m_text++];
            qsizetype i = 0;
            while (m_next < m_cuts.size() && m_cuts[m_next].at < m_pos + (text.size() - i)) {
                const qsizetype k = m_cuts[m_next].at - m_pos;
                if (k > 0)
                    addText(n, text.mid(i, k));
                i += k;
                m_pos += k;
                const qsizetype taken = m_cuts[m_next].taken;
                cut();
                i += taken;
            }
            if (i < text.size())
                addText(n, text.mid(i));
            m_pos += std::max<qsizetype>(0, text.size() - i);
            return;
        }
        if (n.tagId == RenderTag::Br) {
            if (cutAt(m_pos)) {
                cut();
                return;
            }
            ++m_pos;
            appendTo(*m_path.back(), shallowCopy(n, false), n);
            return;
        }
        if (isAtom(n)) {
            if (cutAt(m_pos))
                cut();
            ++m_pos;
            RenderNode &parent = *m_path.back();
            appendTo(parent, deepCopy(n, &parent), n);
            return;
        }
        if (isBlockTag(n.tagId) && m_pos > 0) {
            // The stand-in for the block's start.
            if (cutAt(m_pos))
                cut();
            else
                ++m_pos;
        } else if (cutAt(m_pos) && m_cuts[m_next].taken == 0) {
            cut();
        }
        m_path.push_back(appendTo(*m_path.back(), shallowCopy(n, false), n));
        m_originals.push_back(&n);
        for (const auto &child : n.children)
            visit(*child);
        m_path.pop_back();
        m_originals.pop_back();
    }

    const CutPlanner &m_plan;
    std::vector<Cut> m_cuts;
    const PieceTaker &m_take;
    std::size_t m_next = 0;
    std::size_t m_text = 0;
    qsizetype m_pos = 0;
    std::unique_ptr<RenderNode> m_piece;   // the piece being written
    Join m_join = Join::None;              // how it follows the one before
    qsizetype m_start = 0;                 // where it starts in the flat text
    std::vector<RenderNode *> m_path;
    std::vector<const RenderNode *> m_originals;
};

} // namespace

void cutLongBlock(const RenderNode &block, qsizetype pieceUnits, const PieceTaker &take)
{
    CutPlanner plan;
    plan.add(block, true);
    PieceWriter writer(plan, plan.cuts(std::max<qsizetype>(64, pieceUnits)), take);
    writer.write(block);
}

namespace {

// Makes an outline a top-level block at a time. Blocks at the start that show as the ones of an
// earlier outline copy their packed trees; every other block is packed (which blocks at the end
// are alike is known only once all are in).
class OutlineBuilder {
public:
    explicit OutlineBuilder(const PreviewOutline *previous) : m_previous(previous) {}

    // Adds a top-level block of the render tree; a long one as its pieces (cutLongBlock).
    void add(const RenderNode &block, quint64 key)
    {
        const QStringList range = block.attributes.value(QStringLiteral("range")).split(u',');
        const int first = range.size() == 2 ? range[0].toInt() : -1;
        const int end = range.size() == 2 ? range[1].toInt() : -1;
        const qsizetype total = rawUnits(block);
        if (block.tagId == RenderTag::Table && total > kPieceUnits) {
            addTablePieces(block, first, end);
            return;
        }
        if (total <= kPieceUnits || isAtom(block)) {
            entry(block, key, Join::None, first, end);
            return;
        }
        // The source lines of a piece, in proportion to where it starts (a piece's end is known
        // once the next one starts): each piece is packed and freed before the next is written.
        const bool known = first >= 0;
        auto lineAt = [&](qsizetype start) {
            return first + int(double(end - first) * std::min(1.0, double(start) / double(total)));
        };
        std::unique_ptr<RenderNode> held;
        Join heldJoin = Join::None;
        qsizetype heldStart = 0;
        auto enter = [&](int endLine) {
            entry(*held, renderNodeKey(*held), heldJoin, known ? lineAt(heldStart) : -1,
                  known ? std::max(lineAt(heldStart), endLine) : -1);
            held.reset();
        };
        cutLongBlock(block, kPieceUnits, [&](std::unique_ptr<RenderNode> piece, Join join, qsizetype start) {
            if (held)
                enter(lineAt(start));
            held = std::move(piece);
            heldJoin = join;
            heldStart = start;
        });
        if (held)
            enter(end);
    }

    PreviewOutline finish()
    {
        m_outline.blocks.shrink_to_fit();
        if (m_filling)
            m_outline.slabs[*m_filling].squeeze();
        m_outline.slabs.shrink_to_fit();
        return std::move(m_outline);
    }

    // Room for about this many blocks.
    void reserve(std::size_t blocks) { m_outline.blocks.reserve(blocks); }

private:
    // A long table as tables of its rows in turn, each of at most about kPieceUnits characters
    // and kTableRowsPerPiece rows, an even number of body rows (rows are shaded by their place):
    // Qt lays out a table whole, about a millisecond a row. The header goes with the first.
    void addTablePieces(const RenderNode &table, int firstLine, int endLine)
    {
        struct Row {
            const RenderNode *node;
            const RenderNode *section;
        };
        std::vector<Row> rows;
        for (const auto &section : table.children) {
            if (section->tagId == RenderTag::Tr) {
                rows.push_back({section.get(), nullptr});
                continue;
            }
            for (const auto &row : section->children)
                rows.push_back({row.get(), section.get()});
        }
        std::size_t at = 0;
        while (at < rows.size()) {
            auto piece = shallowCopy(table, at > 0);
            RenderNode *section = nullptr;
            const RenderNode *sectionOf = nullptr;
            qsizetype units = 0;
            int bodyRows = 0;
            const std::size_t start = at;
            for (; at < rows.size(); ++at) {
                const Row &row = rows[at];
                const bool body = row.section && row.section->tagId == RenderTag::Tbody;
                if ((units >= kPieceUnits || bodyRows >= kTableRowsPerPiece) && body && bodyRows % 2 == 0)
                    break;
                if (!row.section) {
                    section = piece.get();
                    sectionOf = nullptr;
                } else if (row.section != sectionOf) {
                    auto copy = shallowCopy(*row.section, false);
                    copy->parent = piece.get();
                    copy->position = int(piece->children.size());
                    piece->children.push_back(std::move(copy));
                    section = piece->children.back().get();
                    sectionOf = row.section;
                }
                auto copy = deepCopyNode(*row.node, section);
                copy->position = int(section->children.size());
                section->children.push_back(std::move(copy));
                units += rawUnits(*row.node);
                bodyRows += body;
            }
            if (at < rows.size())
                piece->attributes.insert(kPieceContinuedAttribute, QString());
            const auto lineAt = [&](std::size_t row) {
                return firstLine + int(double(endLine - firstLine) * double(row) / double(rows.size()));
            };
            const bool known = firstLine >= 0;
            entry(*piece, renderNodeKey(*piece), start == 0 ? Join::None : Join::SameLine,
                  known ? lineAt(start) : -1, known ? (at < rows.size() ? lineAt(at) : endLine) : -1);
        }
    }

    void entry(const RenderNode &node, quint64 key, Join join, int firstLine, int endLine)
    {
        const std::size_t i = m_outline.blocks.size();
        Packer packer(m_buffer);
        PreviewBlockInfo info;
        m_alike = m_alike && m_previous && i < m_previous->blocks.size() && m_previous->blocks[i].key == key;
        if (m_alike) {
            info = m_previous->blocks[i];
            // Its bytes are copied, not packed again.
            const QByteArrayView bytes = m_previous->packed(i);
            info.packed = store(bytes);
            // Its anchors are looked for again: they are few, and the blocks rarely hold one.
            if (bytes.contains("id"))
                packer.node(node, false);
        } else {
            packer.node(node, false);
            info.key = key;
            info.packed = store(packer.out);
            info.units = packer.counts.units;
            info.lines = std::max(1, packer.counts.lines);
        }
        info.join = join;
        info.firstLine = firstLine;
        info.endLine = endLine;
        m_outline.units += info.units;
        for (const QString &name : packer.anchors)
            m_outline.anchors.insert(name, int(i));
        m_outline.blocks.push_back(std::move(info));
    }

    // A copy of `bytes` in the slab being filled, or in a slab of its own when large.
    PackedTree store(QByteArrayView bytes)
    {
        if (bytes.size() > qsizetype(std::numeric_limits<quint32>::max()))
            throw std::length_error("a block too large to keep");
        std::vector<QByteArray> &slabs = m_outline.slabs;
        if (bytes.size() > kSlabBytes / 4) {
            slabs.emplace_back(bytes.data(), bytes.size());
            return {quint32(slabs.size() - 1), 0, quint32(bytes.size())};
        }
        if (!m_filling || slabs[*m_filling].capacity() - slabs[*m_filling].size() < bytes.size()) {
            if (m_filling)
                slabs[*m_filling].squeeze();
            m_filling = slabs.size();
            slabs.emplace_back().reserve(kSlabBytes);
        }
        QByteArray &slab = slabs[*m_filling];
        const auto offset = quint32(slab.size());
        slab.append(bytes);
        return {quint32(*m_filling), offset, quint32(bytes.size())};
    }

    static constexpr qsizetype kSlabBytes = 256 * 1024;

    const PreviewOutline *m_previous;
    std::optional<std::size_t> m_filling;   // the slab being filled
    bool m_alike = true;   // every block so far shows as the previous outline's block there
    PreviewOutline m_outline;
    QByteArray m_buffer;
};

} // namespace

PreviewOutline outlinePreviewTree(const PreviewTree &tree, const PreviewOutline *previous)
{
    OutlineBuilder builder(previous);
    const auto &children = tree.root->children;
    builder.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i)
        builder.add(*children[i], i < tree.keys.size() ? tree.keys[i] : 0);
    return builder.finish();
}

PreviewOutline outlineParsedNote(const StyleSheet &styles, NodeList nodes, const PreviewOutline *previous)
{
    OutlineBuilder outline(previous);
    outline.reserve(nodes.size());
    PreviewBlockBuilder blocks(styles);
    for (NodePtr &node : nodes) {
        if (const RenderNode *block = blocks.block(*node))
            outline.add(*block, renderNodeKey(*block));
        // The parse goes as it is taken up.
        node.reset();
    }
    return outline.finish();
}

std::unique_ptr<RenderNode> unpackRenderNode(QByteArrayView packed, const StyleSheet &styles)
{
    return Unpacker(packed, styles).node(nullptr, 0);
}

PreviewTree windowPreviewTree(const PreviewOutline &outline, const StyleSheet &styles, std::size_t from, std::size_t to)
{
    PreviewTree tree;
    tree.root = std::make_unique<RenderNode>();
    tree.root->setTag(renderTagText(RenderTag::Body));
    tree.root->style = styleEntry(styles, tree.root->tag);
    to = std::min(to, outline.blocks.size());
    for (std::size_t i = from; i < to; ++i) {
        auto node = unpackRenderNode(outline.packed(i), styles);
        node->parent = tree.root.get();
        node->position = int(i - from);
        tree.root->children.push_back(std::move(node));
        tree.keys.push_back(outline.blocks[i].key);
    }
    return tree;
}

namespace {

// Where the text of top-level block `k` of a rendering starts: after the paragraph break the
// writer put before it, which a block written first into a document goes without.
int textStartOf(const PreviewContent &content, std::size_t k)
{
    const PreviewBlockMark &mark = content.marks[k];
    const bool lead = !mark.fresh && content.document->characterAt(mark.position) == QChar::ParagraphSeparator;
    return mark.position + (lead ? 1 : 0);
}

// Where block `k` of a rendering ends: at the next block's mark, or the document's end.
int textEndOf(const PreviewContent &content, std::size_t k)
{
    return k + 1 < content.marks.size() ? content.marks[k + 1].position : content.document->characterCount() - 1;
}

int positionInContent(const PreviewContent &content, std::size_t k, int offset)
{
    const int start = content.marks[k].position;
    const qint64 at = qint64(textStartOf(content, k)) + offset;
    return int(std::clamp<qint64>(at, start, std::max(start, textEndOf(content, k))));
}

} // namespace

namespace {

// Gathers what a copy holds, a part of a rendering at a time. Pieces of one block are joined
// again: the paragraph break between them stands for nothing, or for the line break the cut took.
class CopyGatherer {
public:
    explicit CopyGatherer(bool withHtml) : m_withHtml(withHtml), m_end(&m_gathered) {}

    // The part [start, stop) of `content`, whose top-level block `k` is block `first` + k of
    // the outline.
    void add(const PreviewContent &content, const PreviewOutline &outline, std::size_t first, int start, int stop)
    {
        if (stop <= start)
            return;
        if (m_empty)
            m_gathered.setDefaultFont(content.document->defaultFont());
        const QString plain = content.document->toPlainText();
        const auto &marks = content.marks;
        // The pieces joined to the one before them inside the part.
        auto k = std::lower_bound(marks.begin(), marks.end(), start,
                                  [](const PreviewBlockMark &m, int p) { return m.position < p; });
        int from = start;
        for (; k != marks.end() && k->position < stop; ++k) {
            const std::size_t block = first + std::size_t(k - marks.begin());
            const Join join = block < outline.blocks.size() ? outline.blocks[block].join : Join::None;
            // (A block written first into its document has no break before it to take out.)
            const int text = textStartOf(content, std::size_t(k - marks.begin()));
            if (join == Join::None)
                continue;
            // A piece of a cut table follows the table before it: the end of that table reads
            // as the break between two rows of one table.
            const bool tables = k->position > 0 && content.document->characterAt(k->position - 1) == QChar(0xFDD1) &&
                                content.document->characterAt(k->position) == QChar(0xFDD0);
            if (tables) {
                if (k->position - 1 >= start) {
                    part(content, plain, from, k->position - 1);
                    from = k->position;
                }
                continue;
            }
            if (text == k->position)
                continue;
            part(content, plain, from, k->position);
            const int next = std::min(stop, text);
            if (join == Join::LineBreak)
                joinWith(QChar::LineSeparator, content, k->position);
            from = next;
        }
        part(content, plain, from, stop);
    }

    PreviewCopy finish()
    {
        if (m_withHtml && !m_copy.text.isEmpty())
            m_copy.html = QTextDocumentFragment(&m_gathered).toHtml();
        return std::move(m_copy);
    }

private:
    void part(const PreviewContent &content, const QString &plain, int start, int stop)
    {
        if (stop <= start)
            return;
        m_empty = false;
        m_copy.text += QStringView(plain).mid(start, stop - start);
        if (!m_withHtml)
            return;
        QTextCursor cursor(content.document.get());
        cursor.setPosition(start);
        cursor.setPosition(stop, QTextCursor::KeepAnchor);
        m_end.insertFragment(QTextDocumentFragment(cursor));
    }

    void joinWith(QChar separator, const PreviewContent &content, int at)
    {
        m_empty = false;
        m_copy.text += u'\n';
        if (!m_withHtml)
            return;
        QTextCursor cursor(content.document.get());
        cursor.setPosition(std::max(0, at));
        m_end.insertText(QString(separator), cursor.charFormat());
    }

    bool m_withHtml;
    bool m_empty = true;
    PreviewCopy m_copy;
    // The rich text is gathered in a document of its own, never laid out.
    QTextDocument m_gathered;
    QTextCursor m_end;
};

} // namespace

PreviewCopy copyPreviewRange(const PreviewOutline &outline, PreviewRenderer &renderer, PreviewSpot from, PreviewSpot to,
                             bool withHtml)
{
    const std::size_t count = outline.blocks.size();
    if (count == 0)
        return {};
    if (to < from)
        std::swap(from, to);
    to.block = std::min(to.block, count - 1);
    if (from.block > to.block)
        return {};
    std::size_t batch = 128;
    std::optional<CopyGatherer> gatherer;
    gatherer.emplace(withHtml);
    for (std::size_t a = from.block; a <= to.block;) {
        const std::size_t b = std::min(a + batch, to.block + 1);
        // One block more on either side: the first and the last take their spacing and breaks
        // from their neighbours as in the whole note.
        const std::size_t lo = a > 0 ? a - 1 : 0, hi = std::min(b + 1, count);
        const PreviewContent content = renderer.renderDocument(windowPreviewTree(outline, renderer.styles(), lo, hi));
        if (content.marks.size() != hi - lo) {
            // Not written block by block: the whole range at once.
            if (batch == count)
                return {};
            batch = count;
            gatherer.emplace(withHtml);
            a = from.block;
            continue;
        }
        const int start = a == from.block ? positionInContent(content, a - lo, from.offset) : content.marks[a - lo].position;
        const int stop = b - 1 == to.block ? positionInContent(content, b - 1 - lo, to.offset) : textEndOf(content, b - 1 - lo);
        gatherer->add(content, outline, lo, start, stop);
        a = b;
    }
    return gatherer->finish();
}

PreviewCopy copyWindowRange(const PreviewWindow &window, int start, int stop, bool withHtml)
{
    const PreviewContent &content = window.content();
    if (!content.document || !window.outline() || content.marks.size() != window.range().second - window.range().first)
        return {};
    if (stop < start)
        std::swap(start, stop);
    CopyGatherer gatherer(withHtml);
    gatherer.add(content, *window.outline(), window.range().first, start, stop);
    return gatherer.finish();
}

bool windowJoinsPieces(const PreviewWindow &window, int start, int stop)
{
    const auto &marks = window.content().marks;
    const auto &blocks = window.outline() ? window.outline()->blocks : std::vector<PreviewBlockInfo>();
    if (stop < start)
        std::swap(start, stop);
    for (std::size_t k = 0; k < marks.size(); ++k) {
        const std::size_t block = window.range().first + k;
        if (marks[k].position >= start && marks[k].position < stop && block < blocks.size()
            && blocks[block].join != Join::None)
            return true;
    }
    return false;
}

// ---- Window ----------------------------------------------------------------------------------

PreviewWindow::PreviewWindow(PreviewRenderer &renderer) : m_renderer(renderer) {}

PreviewWindow::~PreviewWindow() = default;

double PreviewWindow::rawEstimate(const PreviewBlockInfo &info) const
{
    // A line of text about 26 px high holding about width / 13 characters (CJK and Latin mixed),
    // and the spacing between blocks.
    constexpr double lineHeight = 26, charWidth = 13, spacing = 16;
    const double perLine = std::max(1.0, std::floor(m_width / charWidth));
    return lineHeight * (info.lines + std::floor(double(info.units) / perLine)) + spacing;
}

double PreviewWindow::estimate(const PreviewBlockInfo &info) const
{
    return rawEstimate(info) * m_scale;
}

bool PreviewWindow::recalibrate()
{
    // The estimates follow what the measured blocks came out at, so that the scroll range
    // hardly changes as more blocks get measured.
    if (m_rawMeasured <= 0)
        return false;
    const double scale = std::clamp(m_measuredSum / m_rawMeasured, 0.25, 4.0);
    if (std::abs(scale - m_scale) < 0.05 * m_scale)
        return false;
    m_scale = scale;
    for (std::size_t i = 0; i < m_heights.size(); ++i) {
        if (!m_measured[i])
            m_heights[i] = estimate(m_outline->blocks[i]);
    }
    m_topsDirty = true;
    return true;
}

void PreviewWindow::setOutline(std::shared_ptr<const PreviewOutline> outline, std::size_t maxBlocks)
{
    const std::size_t oldCount = blockCount();
    const std::size_t newCount = outline ? outline->blocks.size() : 0;
    const auto ends = alikeEnds(
        oldCount, newCount, [&](std::size_t i) { return m_outline->blocks[i].key; },
        [&](std::size_t i) { return outline->blocks[i].key; });
    const auto [same, tail] = ends;
    std::vector<double> heights(newCount);
    std::vector<char> measured(newCount, 0);
    for (std::size_t i = 0; i < newCount; ++i) {
        const std::size_t old = alikeOld(i, oldCount, newCount, ends);
        if (old < oldCount) {
            heights[i] = m_heights[old];
            measured[i] = m_measured[old];
        } else {
            heights[i] = estimate(outline->blocks[i]);
        }
    }
    // The window stays on the same blocks.
    auto map = [&](std::size_t i, bool end) {
        if (end ? i <= same : i < same)
            return i;
        if (i >= oldCount - tail)
            return i + newCount - oldCount;
        return end ? newCount - tail : same;
    };
    std::size_t from = map(m_from, false);
    std::size_t to = std::max(from, map(m_to, true));
    if (to == from && newCount > 0) {
        to = std::min(newCount, from + 1);
        from = to - 1;
    }
    m_outline = std::move(outline);
    m_heights = std::move(heights);
    m_measured = std::move(measured);
    m_topsDirty = true;
    if (m_content.document && to - from > maxBlocks) {
        if (!m_previous.document)
            m_previous = std::move(m_content);
        m_content = PreviewContent();
    }
    if (!m_content.document) {
        m_from = m_to = 0;
        return;
    }
    write(from, to, true);
}

void PreviewWindow::setWidth(double width)
{
    if (width == m_width || width <= 0)
        return;
    m_width = width;
    // Heights measured at another width stand as estimates until measured again.
    std::fill(m_measured.begin(), m_measured.end(), 0);
    m_measuredSum = m_rawMeasured = 0;
    if (m_content.document)
        m_content.document->setTextWidth(width);
}

void PreviewWindow::render(std::size_t from, std::size_t to, bool keep)
{
    to = std::min(to, blockCount());
    from = std::min(from, to);
    if (m_content.document && from == m_from && to == m_to)
        return;
    write(from, to, keep && from < m_to && to > m_from);
}

void PreviewWindow::write(std::size_t from, std::size_t to, bool edit)
{
    if (!m_outline)
        return;
    const PreviewTree tree = windowPreviewTree(*m_outline, m_renderer.styles(), from, to);
    if (!edit || !m_content.document || !m_renderer.updateDocument(m_content, tree)) {
        if (!m_previous.document)
            m_previous = std::move(m_content);
        m_content = m_renderer.renderDocument(tree);
        m_content.document->setTextWidth(m_width);
    }
    m_from = from;
    m_to = to;
}

void PreviewWindow::releasePrevious()
{
    m_previous = PreviewContent();
}

namespace {

// Where the first thing block `mark` wrote begins, from the document's top.
double blockTopIn(QTextDocument *doc, const PreviewBlockMark &mark)
{
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    QTextBlock block = doc->findBlock(mark.position);
    if (mark.started && !mark.fresh)
        block = block.next();
    if (!block.isValid())
        return layout->documentSize().height();
    QTextFrame *root = doc->rootFrame();
    QTextFrame *frame = QTextCursor(block).currentFrame();
    if (frame && frame != root) {
        // A table: its top edge, margin included.
        while (frame->parentFrame() && frame->parentFrame() != root)
            frame = frame->parentFrame();
        return layout->frameBoundingRect(frame).top();
    }
    return layout->blockBoundingRect(block).top();
}

} // namespace

bool PreviewWindow::measure()
{
    QTextDocument *doc = m_content.document.get();
    if (!doc || m_content.marks.size() != m_to - m_from)
        return false;
    if (doc->textWidth() != m_width)
        doc->setTextWidth(m_width);
    const double bottom = doc->documentLayout()->documentSize().height();
    bool changed = false;
    double top = 0;
    for (std::size_t i = m_from; i < m_to; ++i) {
        const std::size_t k = i - m_from;
        const double next = k + 1 < m_content.marks.size() ? std::clamp(blockTopIn(doc, m_content.marks[k + 1]), top, bottom)
                                                           : bottom;
        const double h = next - top;
        if (!m_measured[i]) {
            m_measuredSum += h;
            m_rawMeasured += rawEstimate(m_outline->blocks[i]);
        }
        if (!m_measured[i] || std::abs(m_heights[i] - h) > 0.01) {
            changed = changed || std::abs(m_heights[i] - h) > 0.01;
            m_heights[i] = h;
            m_measured[i] = 1;
        }
        top = next;
    }
    if (changed)
        m_topsDirty = true;
    return recalibrate() || changed;
}

void PreviewWindow::refreshTops() const
{
    if (!m_topsDirty)
        return;
    m_tops.resize(m_heights.size() + 1);
    double y = 0;
    for (std::size_t i = 0; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i];
    }
    m_tops[m_heights.size()] = y;
    m_topsDirty = false;
}

double PreviewWindow::total() const
{
    return top(blockCount());
}

double PreviewWindow::top(std::size_t i) const
{
    refreshTops();
    return m_tops[std::min(i, m_tops.size() - 1)];
}

std::size_t PreviewWindow::blockAt(double y) const
{
    const std::size_t n = blockCount();
    if (n == 0)
        return 0;
    refreshTops();
    // The last block whose top is at or above y.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + std::ptrdiff_t(n), y);
    return it == m_tops.begin() ? 0 : std::size_t(it - m_tops.begin()) - 1;
}

std::size_t PreviewWindow::blockOfPosition(int position) const
{
    const auto &marks = m_content.marks;
    if (marks.empty())
        return blockCount();
    const auto it = std::upper_bound(marks.begin(), marks.end(), position,
                                     [](int p, const PreviewBlockMark &m) { return p < m.position; });
    return m_from + (it == marks.begin() ? 0 : std::size_t(it - marks.begin()) - 1);
}

PreviewSpot PreviewWindow::spotOf(int position) const
{
    const std::size_t block = blockOfPosition(position);
    if (block < m_from || block >= m_to || m_content.marks.size() != m_to - m_from)
        return {blockCount(), 0};
    return {block, position - textStartOf(m_content, block - m_from)};
}

int PreviewWindow::positionOf(PreviewSpot spot) const
{
    if (spot.block < m_from || spot.block >= m_to || m_content.marks.size() != m_to - m_from)
        return -1;
    return positionInContent(m_content, spot.block - m_from, spot.offset);
}

qsizetype PreviewWindow::units(std::size_t from, std::size_t to) const
{
    qsizetype n = 0;
    for (std::size_t i = from; i < std::min(to, blockCount()); ++i)
        n += m_outline->blocks[i].units;
    return n;
}

} // namespace brevane
