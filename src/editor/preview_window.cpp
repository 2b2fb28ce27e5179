#include "editor/preview_window.h"

#include "editor/image_object.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <algorithm>
#include <cmath>

namespace brevane {

// ---- Packed blocks ---------------------------------------------------------------------------

namespace {

// Tags written as one byte; any other is written out after a 0.
const QString &packedTag(int i)
{
    static const QString tags[] = {
        {},                       QStringLiteral("text"), QStringLiteral("p"),     QStringLiteral("a"),
        QStringLiteral("strong"), QStringLiteral("em"),   QStringLiteral("code"),  QStringLiteral("li"),
        QStringLiteral("ul"),     QStringLiteral("ol"),   QStringLiteral("pre"),   QStringLiteral("h1"),
        QStringLiteral("h2"),     QStringLiteral("h3"),   QStringLiteral("h4"),    QStringLiteral("h5"),
        QStringLiteral("h6"),     QStringLiteral("blockquote"), QStringLiteral("table"), QStringLiteral("thead"),
        QStringLiteral("tbody"),  QStringLiteral("tr"),   QStringLiteral("th"),    QStringLiteral("td"),
        QStringLiteral("hr"),     QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("del"),
        QStringLiteral("input"),  QStringLiteral("mark"), QStringLiteral("sup"),   QStringLiteral("section"),
        QStringLiteral("span")};
    static constexpr int count = int(std::size(tags));
    return i > 0 && i < count ? tags[i] : tags[0];
}

int packedTagIndex(const QString &tag)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> map;
        for (int i = 1; !packedTag(i).isEmpty(); ++i)
            map.insert(packedTag(i), i);
        return map;
    }();
    return index.value(tag, 0);
}

struct BlockCounts {
    int units = 0;
    int lines = 0;
};

class Packer {
public:
    QByteArray out;
    BlockCounts counts;
    QStringList anchors;

    void node(const RenderNode &n, bool inPre)
    {
        const int tag = packedTagIndex(n.tag);
        out.append(char(tag));
        if (tag == 0)
            string(n.tag);
        string(n.text);
        // The source lines of a block are kept beside it (they move with every edit above).
        const bool ranged = n.attributes.contains(QStringLiteral("range"));
        number(quint32(n.attributes.size() - (ranged ? 1 : 0)));
        for (auto it = n.attributes.constBegin(); it != n.attributes.constEnd(); ++it) {
            if (it.key() == u"range")
                continue;
            string(it.key());
            string(it.value());
            if (it.key() == u"id")
                anchors.append(it.value());
        }
        number(quint32(n.children.size()));
        inPre = inPre || n.tag == u"pre";
        counts.units += int(n.text.size());
        if (inPre && n.tag == u"text")
            counts.lines += int(n.text.count(u'\n'));
        if (n.tag == u"br" || (n.tag != u"body" && isBlockTag(n.tag) && n.tag != u"table" && n.tag != u"thead"
                               && n.tag != u"tbody"))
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
    Unpacker(const QByteArray &data, const StyleSheet &styles) : m_data(data), m_styles(styles) {}

    std::unique_ptr<RenderNode> node(RenderNode *parent, int position)
    {
        auto n = std::make_unique<RenderNode>();
        const int tag = byte();
        n->tag = tag == 0 ? string() : packedTag(tag);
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

    const QByteArray &m_data;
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

PreviewOutline outlinePreviewTree(const PreviewTree &tree, const PreviewOutline *previous)
{
    PreviewOutline outline;
    const auto &children = tree.root->children;
    const std::size_t count = children.size();
    auto keyOf = [&](std::size_t i) { return i < tree.keys.size() ? tree.keys[i] : 0; };
    const std::size_t oldCount = previous ? previous->blocks.size() : 0;
    const auto ends = alikeEnds(oldCount, count, [&](std::size_t i) { return previous->blocks[i].key; }, keyOf);
    outline.blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t old = alikeOld(i, oldCount, count, ends);
        Packer packer;
        PreviewBlockInfo info;
        if (old < oldCount) {
            info = previous->blocks[old];
            // Its anchors are looked for again: they are few, and the blocks rarely hold one.
            if (info.packed.contains("id"))
                packer.node(*children[i], false);
        } else {
            packer.node(*children[i], false);
            info.key = keyOf(i);
            info.packed = std::move(packer.out);
            info.packed.squeeze();
            info.units = packer.counts.units;
            info.lines = std::max(1, packer.counts.lines);
        }
        const QStringList range = children[i]->attributes.value(QStringLiteral("range")).split(u',');
        info.firstLine = range.size() == 2 ? range[0].toInt() : -1;
        info.endLine = range.size() == 2 ? range[1].toInt() : -1;
        outline.units += info.units;
        for (const QString &name : packer.anchors)
            outline.anchors.insert(name, int(i));
        outline.blocks.push_back(std::move(info));
    }
    return outline;
}

std::unique_ptr<RenderNode> unpackRenderNode(const QByteArray &packed, const StyleSheet &styles)
{
    return Unpacker(packed, styles).node(nullptr, 0);
}

PreviewTree windowPreviewTree(const PreviewOutline &outline, const StyleSheet &styles, std::size_t from, std::size_t to)
{
    PreviewTree tree;
    tree.root = std::make_unique<RenderNode>();
    tree.root->tag = QStringLiteral("body");
    tree.root->style = styleEntry(styles, tree.root->tag);
    to = std::min(to, outline.blocks.size());
    for (std::size_t i = from; i < to; ++i) {
        auto node = unpackRenderNode(outline.blocks[i].packed, styles);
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

PreviewCopy copyPreviewRange(const PreviewOutline &outline, PreviewRenderer &renderer, PreviewSpot from, PreviewSpot to,
                             bool withHtml)
{
    PreviewCopy copy;
    const std::size_t count = outline.blocks.size();
    if (count == 0)
        return copy;
    if (to < from)
        std::swap(from, to);
    to.block = std::min(to.block, count - 1);
    if (from.block > to.block)
        return copy;
    std::size_t batch = 128;
    // The rich text is gathered in a document of its own, never laid out.
    QTextDocument gathered;
    QTextCursor end(&gathered);
    for (std::size_t a = from.block; a <= to.block;) {
        const std::size_t b = std::min(a + batch, to.block + 1);
        // One block more on either side: the first and the last take their spacing and breaks
        // from their neighbours as in the whole note.
        const std::size_t lo = a > 0 ? a - 1 : 0, hi = std::min(b + 1, count);
        const PreviewContent content = renderer.renderDocument(windowPreviewTree(outline, renderer.styles(), lo, hi));
        if (content.marks.size() != hi - lo) {
            // Not written block by block: the whole range at once.
            if (batch == count)
                return copy;
            batch = count;
            copy = {};
            gathered.clear();
            a = from.block;
            continue;
        }
        const int start = a == from.block ? positionInContent(content, a - lo, from.offset) : content.marks[a - lo].position;
        const int stop = b - 1 == to.block ? positionInContent(content, b - 1 - lo, to.offset) : textEndOf(content, b - 1 - lo);
        if (stop > start) {
            if (a == from.block)
                gathered.setDefaultFont(content.document->defaultFont());
            copy.text += content.document->toPlainText().mid(start, stop - start);
            if (withHtml) {
                QTextCursor part(content.document.get());
                part.setPosition(start);
                part.setPosition(stop, QTextCursor::KeepAnchor);
                end.insertFragment(QTextDocumentFragment(part));
            }
        }
        a = b;
    }
    if (withHtml && !copy.text.isEmpty())
        copy.html = QTextDocumentFragment(&gathered).toHtml();
    return copy;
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
