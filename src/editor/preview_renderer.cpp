#include "editor/preview_renderer.h"

#include "editor/code_highlight.h"
#include "editor/image_object.h"
#include "ui/kit/theme.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

namespace brevane {

// ---- Render tree -----------------------------------------------------------------------------

const RenderNode *RenderNode::previousSibling() const
{
    const int i = index();
    return parent && i > 0 ? parent->children[std::size_t(i - 1)].get() : nullptr;
}

bool isBlockTag(const QString &tag)
{
    static const QSet<QString> tags{
        QStringLiteral("body"), QStringLiteral("p"),  QStringLiteral("h1"),         QStringLiteral("h2"),
        QStringLiteral("h3"),   QStringLiteral("h4"), QStringLiteral("h5"),         QStringLiteral("h6"),
        QStringLiteral("li"),   QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("ol"),
        QStringLiteral("ul"),   QStringLiteral("hr"), QStringLiteral("table"),      QStringLiteral("thead"),
        QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("section")};
    return tags.contains(tag);
}

const BlockStyle *styleEntry(const StyleSheet &sheet, const QString &tag)
{
    static const BlockStyle none;
    const auto it = sheet.constFind(tag);
    return it == sheet.constEnd() ? &none : &*it;
}

BlockStyle resolveNodeStyle(const RenderNode &node)
{
    static const BlockStyle none;
    BlockStyle style = node.style ? *node.style : none;
    for (const RenderNode *outer = node.parent; outer; outer = outer->parent) {
        if (outer->style)
            style.text = style.text.mergedOver(outer->style->text);
    }
    return style;
}

namespace {

bool hasAncestor(const RenderNode &node, QStringView tag)
{
    for (const RenderNode *p = node.parent; p; p = p->parent) {
        if (p->tag == tag)
            return true;
    }
    return false;
}

QString withoutLeadingSpaces(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    return text.mid(i);
}

} // namespace

QString normalizeTextNode(const RenderNode &node)
{
    QString text = node.text;
    if (hasAncestor(node, u"pre")) {
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    }
    const int i = node.index();
    if (node.parent && (node.parent->tag == u"p" || node.parent->tag == u"li") && i == 0)
        text = withoutLeadingSpaces(text);
    if (i >= 2) {
        const RenderNode *previous = node.previousSibling();
        if (previous && previous->tag == u"br")
            text = withoutLeadingSpaces(text);
    }
    return text;
}

const RenderNode *enclosingLink(const RenderNode &node)
{
    for (const RenderNode *p = node.parent; p; p = p->parent) {
        if (p->tag == u"a")
            return p;
    }
    return nullptr;
}

bool isShadedRow(const RenderNode &row)
{
    const int n = row.index();
    const bool inBody = row.parent && row.parent->tag == u"tbody";
    return inBody ? n % 2 == 1 : n % 2 == 0;
}

ListMarker listMarkerFor(const RenderNode &item)
{
    if (!item.children.empty() && item.children.front()->tag == u"input") {
        const bool checked = item.children.front()->attributes.contains(QStringLiteral("checked"));
        return {checked ? ListMarker::Kind::Checked : ListMarker::Kind::Unchecked, {}};
    }
    if (item.parent && item.parent->tag == u"ol") {
        const auto it = item.attributes.constFind(kPieceIndexAttribute);
        const int index = it != item.attributes.constEnd() ? it->toInt() : item.index();
        return {ListMarker::Kind::Number, QString::number(index + 1) + u'.'};
    }
    return {ListMarker::Kind::Bullet, {}};
}

double listMarkerWidth(const RenderNode &item, const BlockStyle &style)
{
    if (!item.parent || item.parent->tag != u"ol" || item.parent->children.empty())
        return style.markerWidth;
    // Every item of the list gets the column of its widest number, so the texts stay in line and
    // a three-digit number does not run into its text.
    const QString widest = QString::number(item.parent->children.size()) + u'.';
    const double needed = QFontMetricsF(style.text.toFont()).horizontalAdvance(widest) + scaled(8);
    return std::max(style.markerWidth, std::ceil(needed));
}

ResolvedImage resolveImage(const QString &src, const QString &base)
{
    ResolvedImage out;
    auto pathPart = [](const QString &address) { return QUrl(address).path(); };
    if (src.startsWith(u"http")) {
        out.kind = ResolvedImage::Kind::Network;
        out.location = src;
        out.isSvg = pathPart(src).endsWith(u".svg");
        return out;
    }
    if (base.startsWith(u"http")) {
        static const QRegularExpression query(QStringLiteral("(\\?.*$)"));
        const QRegularExpressionMatch m = query.match(base);
        QString head = m.hasMatch() ? base.left(m.capturedStart(1)) : base;
        // The base of a note's folder ends in "/" already: one separator between it and the source.
        while (head.endsWith(u'/'))
            head.chop(1);
        out.kind = ResolvedImage::Kind::Network;
        out.location = head + u'/' + src + (m.hasMatch() ? m.captured(1) : QString());
        out.isSvg = pathPart(out.location).endsWith(u".svg");
        return out;
    }
    // Local paths are joined with '/', which Qt accepts on every platform.
    out.kind = ResolvedImage::Kind::LocalFile;
    if (base.startsWith(u"file")) {
        QString address = base;
        while (address.endsWith(u'/') || address.endsWith(u'\\'))
            address.chop(1);
        const QUrl url(address + u'/' + src);
        out.location = url.isLocalFile() ? url.toLocalFile() : url.path();
    } else {
        QString folder = base;
        while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
            folder.chop(1);
        out.location = folder.isEmpty() ? src : folder + u'/' + src;
    }
    out.isSvg = out.location.endsWith(u".svg");
    return out;
}

// Formats by text style: building a font for every run is the writer's main cost.
struct PreviewFormatCache {
    QHash<QByteArray, QTextCharFormat> formats;
};

quint64 renderNodeKey(const RenderNode &node)
{
    quint64 key = 0x51ed270b27u;
    const std::function<void(const RenderNode &)> add = [&](const RenderNode &n) {
        key = qHash(n.tag, key);
        for (auto it = n.attributes.constBegin(); it != n.attributes.constEnd(); ++it) {
            if (it.key() == u"range")
                continue;
            key = qHash(it.key(), key ^ 0x1f);
            key = qHash(it.value(), key);
        }
        key = qHash(n.text, key ^ 0x1d);
        key = qHash(quint64(n.children.size()), key);
        for (const auto &child : n.children)
            add(*child);
        key = qHash(quint64(0x1e), key);
    };
    add(node);
    return key;
}

// ---- Document writer -------------------------------------------------------------------------

namespace {

constexpr QChar kLineSeparator = QChar::LineSeparator;

QString lineSeparated(QString text)
{
    text.replace(u'\n', kLineSeparator);
    text.replace(u'\r', kLineSeparator);
    return text;
}

// A box whose first block has not been written yet.
struct OpenBox {
    std::size_t box;
    double topMark;  // pending top spacing at the box's top edge
};

struct OpenMarker {
    std::size_t marker;
};

class DocumentWriter {
public:
    DocumentWriter(const PreviewOptions &options, PreviewFormatCache &formats, PreviewContent &out)
        : m_options(options), m_out(out), m_doc(out.document.get()), m_cursor(m_doc), m_formats(formats.formats)
    {
    }

    void writeBody(const RenderNode &body)
    {
        startBody(body);
        // One edit block: Qt rescans every frame after each edit, so each table inserted
        // outside a block would cost a pass over the whole document.
        QTextCursor edit(m_doc);
        edit.beginEditBlock();
        writeTopLevel(body, 0, body.children.size());
        finish();
        edit.endEditBlock();
    }

    // What each top-level block shows (PreviewTree::keys), recorded in its mark.
    void setKeys(const std::vector<quint64> &keys) { m_keys = &keys; }

    void startBody(const RenderNode &body)
    {
        m_doc->setDefaultFont(resolveNodeStyle(body).text.toFont());
    }

    // The body's children from `from` to `to`, each after its mark.
    void writeTopLevel(const RenderNode &body, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const RenderNode &child = *body.children[i];
            PreviewBlockMark mark;
            mark.key = m_keys && i < m_keys->size() ? (*m_keys)[i] : keyOf(child);
            mark.position = m_cursor.position();
            mark.clean = isClean();
            mark.fresh = m_fresh;
            mark.started = m_started;
            mark.afterTable = m_afterTable;
            mark.pendingTop = m_pendingTop;
            mark.blockFormat = m_cursor.blockFormat();
            mark.blockCharFormat = m_cursor.blockCharFormat();
            if (m_afterTable)
                mark.tableBottom = m_afterTable->format().bottomMargin();
            mark.rootTop = m_doc->rootFrame()->frameFormat().topMargin();
            mark.boxes = m_out.boxes.size();
            mark.markers = m_out.markers.size();
            mark.inlineBoxes = m_out.inlineBoxes.size();
            m_out.marks.push_back(std::move(mark));
            m_markOpen = true;
            m_shownAsIs = child.attributes.contains(kPieceAttribute);
            writeBlock(child);
            m_shownAsIs = false;
        }
    }

    // Takes the document up again at the mark of top-level block `from`: drops what was
    // written from there on and writes the body's blocks from `from` to the end.
    void resumeBody(const RenderNode &body, std::size_t from)
    {
        QTextCursor edit(m_doc);
        edit.beginEditBlock();
        restore(m_out.marks[from], m_doc->characterCount() - 1);
        m_out.marks.resize(from);
        writeTopLevel(body, from, body.children.size());
        finish();
        edit.endEditBlock();
    }

    // Writes the body's blocks [from, newEnd) in place of the old blocks [from, oldEnd) and
    // keeps the old blocks from oldEnd on. Where the writer does not come out of the new
    // blocks as the first kept block found it, that block is written again too. Returns the
    // end of the blocks written.
    std::size_t replaceRange(const RenderNode &body, std::size_t from, std::size_t oldEnd, std::size_t newEnd)
    {
        QTextCursor edit(m_doc);
        edit.beginEditBlock();
        // The kept part moves aside while the new blocks are written.
        Tail tail;
        const PreviewBlockMark &first = m_out.marks[oldEnd];
        tail.boxes = first.boxes;
        tail.markers = first.markers;
        tail.inlineBoxes = first.inlineBoxes;
        moveTail(m_out.marks, oldEnd, tail.marksOut);
        moveTail(m_out.boxes, tail.boxes, tail.boxesOut);
        moveTail(m_out.markers, tail.markers, tail.markersOut);
        moveTail(m_out.inlineBoxes, tail.inlineBoxes, tail.inlineOut);
        std::vector<PreviewBlockMark> &kept = tail.marksOut;
        // What the first kept block added below the block before it (see startBlock).
        double added = m_doc->findBlock(kept.front().position).blockFormat().bottomMargin()
                       - kept.front().blockFormat.bottomMargin();
        const PreviewBlockMark start = from < oldEnd ? m_out.marks[from] : kept.front();
        restore(start, kept.front().position);
        m_out.marks.resize(from);
        writeTopLevel(body, from, newEnd);
        std::size_t again = 0;   // kept blocks written again
        while (!joinsTail(kept[again])) {
            // The old blocks up to the next one that could join go; their new copies are
            // written in their place.
            const int shift = m_cursor.position() - kept[again].position;
            std::size_t next = again + 1;
            while (next < kept.size() && !canJoin(kept[next]))
                ++next;
            QTextCursor cut(m_doc);
            cut.setPosition(m_cursor.position());
            if (next == kept.size()) {
                cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                cut.removeSelectedText();
                writeTopLevel(body, newEnd + again, body.children.size());
                finish();
                edit.endEditBlock();
                return body.children.size();
            }
            const PreviewBlockMark &after = kept[next];
            added = m_doc->findBlock(after.position + shift).blockFormat().bottomMargin()
                    - after.blockFormat.bottomMargin();
            cut.setPosition(after.position + shift, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
            writeTopLevel(body, newEnd + again, newEnd + next);
            again = next;
        }
        const PreviewBlockMark &join = kept[again];
        if (added != 0) {
            QTextBlockFormat f = m_cursor.blockFormat();
            f.setBottomMargin(f.bottomMargin() + added);
            m_cursor.setBlockFormat(f);
        }
        const int shift = m_cursor.position() - join.position;
        const auto boxShift = std::ptrdiff_t(m_out.boxes.size()) - std::ptrdiff_t(join.boxes);
        const auto markerShift = std::ptrdiff_t(m_out.markers.size()) - std::ptrdiff_t(join.markers);
        const auto inlineShift = std::ptrdiff_t(m_out.inlineBoxes.size()) - std::ptrdiff_t(join.inlineBoxes);
        moveBack(tail.boxesOut, join.boxes - tail.boxes, m_out.boxes);
        moveBack(tail.markersOut, join.markers - tail.markers, m_out.markers);
        const std::size_t inlineFrom = m_out.inlineBoxes.size();
        moveBack(tail.inlineOut, join.inlineBoxes - tail.inlineBoxes, m_out.inlineBoxes);
        for (std::size_t i = inlineFrom; i < m_out.inlineBoxes.size(); ++i) {
            m_out.inlineBoxes[i].start += shift;
            m_out.inlineBoxes[i].end += shift;
        }
        const std::size_t marksFrom = m_out.marks.size();
        moveBack(kept, again, m_out.marks);
        for (std::size_t i = marksFrom; i < m_out.marks.size(); ++i) {
            PreviewBlockMark &mark = m_out.marks[i];
            mark.position += shift;
            mark.boxes = std::size_t(std::ptrdiff_t(mark.boxes) + boxShift);
            mark.markers = std::size_t(std::ptrdiff_t(mark.markers) + markerShift);
            mark.inlineBoxes = std::size_t(std::ptrdiff_t(mark.inlineBoxes) + inlineShift);
        }
        // The first kept block wrote below the block before it, as it would have now.
        PreviewBlockMark &joined = m_out.marks[marksFrom];
        joined.blockFormat = m_cursor.blockFormat();
        joined.blockFormat.setBottomMargin(joined.blockFormat.bottomMargin() - added);
        joined.blockCharFormat = m_cursor.blockCharFormat();
        edit.endEditBlock();
        return newEnd + again;
    }

    static quint64 keyOf(const RenderNode &node) { return renderNodeKey(node); }

    void finish()
    {
        if (m_fresh && m_started) {
            QTextBlockFormat none;
            none.setLineHeight(0.01, QTextBlockFormat::FixedHeight);
            m_cursor.setBlockFormat(none);
        }
        // Boxes that never got a block (an empty table at the end) are dropped.
        std::erase_if(m_out.boxes, [](const PreviewBox &b) { return !b.first.isValid() || !b.last.isValid(); });
        std::erase_if(m_out.markers, [](const PreviewMarker &m) { return !m.block.isValid(); });
    }

private:
    // The part of the rendering kept after a replaced range, while the range is written.
    struct Tail {
        std::size_t boxes = 0, markers = 0, inlineBoxes = 0;   // where each part began
        std::vector<PreviewBlockMark> marksOut;
        std::vector<PreviewBox> boxesOut;
        std::vector<PreviewMarker> markersOut;
        std::vector<PreviewInlineBox> inlineOut;
    };

    template <typename T>
    static void moveTail(std::vector<T> &items, std::size_t at, std::vector<T> &out)
    {
        at = std::min(at, items.size());
        out.assign(std::make_move_iterator(items.begin() + std::ptrdiff_t(at)), std::make_move_iterator(items.end()));
        items.resize(at);
    }

    // Appends `items` without their first `skip` to `to`.
    template <typename T>
    static void moveBack(std::vector<T> &items, std::size_t skip, std::vector<T> &to)
    {
        skip = std::min(skip, items.size());
        to.insert(to.end(), std::make_move_iterator(items.begin() + std::ptrdiff_t(skip)), std::make_move_iterator(items.end()));
    }

    bool isClean() const { return m_openBoxes.empty() && m_openMarkers.empty() && m_pendingAnchors.isEmpty(); }

public:
    // Whether a kept block can be joined at its mark: it was written after an ordinary block
    // and touched nothing before that block but its bottom margin.
    static bool canJoin(const PreviewBlockMark &mark)
    {
        return mark.clean && !mark.fresh && mark.started && !mark.afterTable;
    }

private:
    // Whether the writer stands where the kept block of `mark` was written from, in all it
    // reads: after an ordinary block, with the same spacing pending and below.
    bool joinsTail(const PreviewBlockMark &mark) const
    {
        return canJoin(mark) && isClean() && !m_fresh && m_started && !m_afterTable && mark.pendingTop == m_pendingTop
               && (!mark.readsAbove || mark.blockFormat.bottomMargin() == m_cursor.blockFormat().bottomMargin());
    }

    // Drops what was written from `mark` to `end` and puts the writer where it stood at `mark`.
    void restore(const PreviewBlockMark &mark, int end)
    {
        m_cursor = QTextCursor(m_doc);
        m_cursor.setPosition(mark.position);
        m_cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
        m_cursor.setBlockFormat(mark.blockFormat);
        m_cursor.setBlockCharFormat(mark.blockCharFormat);
        auto *table = qobject_cast<QTextTable *>(mark.afterTable);
        if (table) {
            QTextTableFormat tf = table->format();
            tf.setBottomMargin(mark.tableBottom);
            table->setFormat(tf);
        }
        // A changed root frame format lays out the whole document again: touched only when it differs.
        QTextFrameFormat rf = m_doc->rootFrame()->frameFormat();
        if (rf.topMargin() != mark.rootTop) {
            rf.setTopMargin(mark.rootTop);
            m_doc->rootFrame()->setFrameFormat(rf);
        }
        m_fresh = mark.fresh;
        m_started = mark.started;
        m_afterTable = table;
        m_pendingTop = mark.pendingTop;
        m_out.boxes.resize(std::min(mark.boxes, m_out.boxes.size()));
        m_out.markers.resize(std::min(mark.markers, m_out.markers.size()));
        m_out.inlineBoxes.resize(std::min(mark.inlineBoxes, m_out.inlineBoxes.size()));
    }

    // A block node: its box around its children, inline runs made into blocks.
    void writeBlock(const RenderNode &node)
    {
        if (node.tag == u"table") {
            writeTable(node);
            return;
        }
        if (node.attributes.contains(QStringLiteral("id")))
            m_pendingAnchors.append(node.attributes.value(QStringLiteral("id")));
        const BlockStyle style = resolveNodeStyle(node);
        // A piece of a cut block: the side where it goes on in another piece takes no spacing.
        const bool goesOn = node.attributes.contains(kPieceGoesOnAttribute);
        const bool continued = node.attributes.contains(kPieceContinuedAttribute);
        const QMarginsF margin = style.margin.value_or(QMarginsF());
        QMarginsF inset = style.inset.value_or(QMarginsF());
        const double savedLeft = m_left;
        const double savedRight = m_right;

        if (goesOn)
            inset.setTop(0);
        if (continued)
            inset.setBottom(0);
        if (!goesOn)
            m_pendingTop += margin.top();
        m_left += margin.left();
        m_right += margin.right();
        std::optional<std::size_t> box;
        if (style.decoration) {
            PreviewBox b;
            b.left = m_left;
            b.right = m_right;
            b.decoration = *style.decoration;
            m_out.boxes.push_back(b);
            box = m_out.boxes.size() - 1;
            m_openBoxes.push_back({*box, m_pendingTop});
        }
        m_pendingTop += inset.top();
        m_left += inset.left();
        m_right += inset.right();

        if (node.tag == u"li" && style.kind == BlockStyle::Kind::ListItem && goesOn) {
            m_left += style.markerWidth;
        } else if (node.tag == u"li" && style.kind == BlockStyle::Kind::ListItem) {
            PreviewMarker marker;
            marker.left = m_left;
            marker.width = listMarkerWidth(node, style);
            marker.height = style.text.lineHeightPx();
            marker.marker = listMarkerFor(node);
            marker.style = style.text;
            m_out.markers.push_back(marker);
            m_openMarkers.push_back({m_out.markers.size() - 1});
            m_left += marker.width;
        }

        if (node.children.empty()) {
            // An empty box still takes its inset and border.
            double height = inset.top() + inset.bottom();
            if (style.decoration && style.decoration->border)
                height += style.decoration->border->top + style.decoration->border->bottom;
            m_pendingTop -= inset.top();
            startBlock(style, height);
            if (box)
                m_out.boxes[*box].fixedHeight = height;
        } else {
            writeBlockChildren(node);
        }

        if (box) {
            PreviewBox &b = m_out.boxes[*box];
            b.last = m_cursor.block();
            if (m_afterTable) {
                // The box ends with a table: its bottom is the table's, not the next block's.
                b.endTable = m_afterTable;
                b.bottomOut = m_afterTable->format().bottomMargin() + inset.bottom();
            } else if (b.fixedHeight < 0) {
                b.bottomOut = currentBottomMargin() + inset.bottom();
            }
        }
        if (!continued)
            addBottomSpacing(node.children.empty() ? margin.bottom() : inset.bottom() + margin.bottom());
        m_left = savedLeft;
        m_right = savedRight;
    }

    void writeBlockChildren(const RenderNode &node)
    {
        bool inRun = false;
        for (const auto &child : node.children) {
            if (isBlockTag(child->tag)) {
                inRun = false;
                writeBlock(*child);
                continue;
            }
            if (!inRun) {
                startBlock(resolveNodeStyle(node), -1);
                inRun = true;
            }
            writeInline(*child);
        }
    }

    // Starts the block of an inline run (or an empty box of `fixedHeight`).
    void startBlock(const BlockStyle &style, double fixedHeight)
    {
        QTextBlockFormat format;
        format.setLeftMargin(m_left);
        format.setRightMargin(m_right);
        if (fixedHeight >= 0) {
            format.setLineHeight(std::max(fixedHeight, 0.01), QTextBlockFormat::FixedHeight);
        } else if (const double lh = style.text.lineHeightPx(); lh > 0) {
            format.setLineHeight(lh, QTextBlockFormat::MinimumHeight);
        }
        QTextCharFormat charFormat = cachedFormat(style.text);
        if (fixedHeight >= 0)
            charFormat.setFontPointSize(1);
        if (m_fresh) {
            m_cursor.setBlockFormat(format);
            m_cursor.setBlockCharFormat(charFormat);
        } else {
            m_cursor.insertBlock(format, charFormat);
        }
        // Top spacing goes into the spacing below the previous block: Qt collapses a block's
        // top margin with the bottom margin above it.
        if (m_pendingTop > 0) {
            if (m_afterTable) {
                QTextTableFormat tf = m_afterTable->format();
                tf.setBottomMargin(tf.bottomMargin() + m_pendingTop);
                m_afterTable->setFormat(tf);
            } else if (!m_started) {
                QTextFrameFormat rf = m_doc->rootFrame()->frameFormat();
                rf.setTopMargin(rf.topMargin() + m_pendingTop);
                m_doc->rootFrame()->setFrameFormat(rf);
            } else {
                QTextBlock previous = m_cursor.block().previous();
                QTextCursor c(previous);
                QTextBlockFormat pf = previous.blockFormat();
                pf.setBottomMargin(pf.bottomMargin() + m_pendingTop);
                c.setBlockFormat(pf);
            }
        }
        for (const OpenBox &open : m_openBoxes) {
            m_out.boxes[open.box].first = m_cursor.block();
            m_out.boxes[open.box].topOut = m_pendingTop - open.topMark;
        }
        for (const OpenMarker &open : m_openMarkers)
            m_out.markers[open.marker].block = m_cursor.block();
        m_openBoxes.clear();
        m_openMarkers.clear();
        m_pendingTop = 0;
        m_fresh = false;
        m_started = true;
        m_afterTable = nullptr;
        m_markOpen = false;
    }

    double currentBottomMargin() const
    {
        if (m_afterTable)
            return m_afterTable->format().bottomMargin();
        return m_cursor.block().blockFormat().bottomMargin();
    }

    void addBottomSpacing(double amount)
    {
        if (amount <= 0)
            return;
        if (m_afterTable) {
            QTextTableFormat tf = m_afterTable->format();
            tf.setBottomMargin(tf.bottomMargin() + amount);
            m_afterTable->setFormat(tf);
            return;
        }
        if (!m_started) {
            m_pendingTop += amount;
            return;
        }
        QTextBlockFormat f = m_cursor.blockFormat();
        f.setBottomMargin(f.bottomMargin() + amount);
        m_cursor.setBlockFormat(f);
    }

    // ---- inline content

    // Formats by text style: building a font for every run is the writer's main cost.
    QTextCharFormat cachedFormat(const PreviewTextStyle &text)
    {
        QByteArray key;
        auto add = [&key](const auto &opt) {
            if (opt)
                key += QByteArray::number(double(*opt));
            key += '|';
        };
        key += text.color ? QByteArray::number(text.color->rgba()) : QByteArray();
        key += '|';
        key += text.background ? QByteArray::number(text.background->rgba()) : QByteArray();
        key += '|';
        add(text.size);
        add(text.weight);
        add(text.italic);
        add(text.underline);
        add(text.lineThrough);
        if (text.families)
            key += text.families->join(u',').toUtf8();
        const auto it = m_formats.constFind(key);
        if (it != m_formats.constEnd())
            return *it;
        return *m_formats.insert(key, text.toCharFormat());
    }

    QTextCharFormat charFormatFor(const RenderNode &node, const BlockStyle &style)
    {
        QTextCharFormat format = cachedFormat(style.text);
        if (const RenderNode *link = enclosingLink(node)) {
            format.setAnchor(true);
            format.setAnchorHref(link->attributes.value(QStringLiteral("href")));
        }
        if (!m_pendingAnchors.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorNames(m_pendingAnchors);
            m_pendingAnchors.clear();
        }
        return format;
    }

    void writeInline(const RenderNode &node)
    {
        if (node.attributes.contains(QStringLiteral("id")))
            m_pendingAnchors.append(node.attributes.value(QStringLiteral("id")));
        if (node.tag == u"text") {
            writeText(node);
        } else if (node.tag == u"br") {
            m_cursor.insertText(QString(kLineSeparator), charFormatFor(node, resolveNodeStyle(node)));
        } else if (node.tag == u"img") {
            writeImage(node);
        } else {
            // An inline box (inline code) is painted behind its run.
            const bool boxed = node.style && node.style->decoration && !hasAncestor(node, u"pre");
            const int start = m_cursor.position();
            for (const auto &child : node.children) {
                if (isBlockTag(child->tag))
                    writeBlock(*child);   // not produced by the parser; kept in order
                else
                    writeInline(*child);
            }
            if (boxed && m_cursor.position() > start)
                m_out.inlineBoxes.push_back({start, m_cursor.position(), *node.style->decoration,
                                             node.style->inset.value_or(QMarginsF())});
        }
    }

    void writeText(const RenderNode &node)
    {
        const QString text = m_shownAsIs ? node.text : normalizeTextNode(node);
        const BlockStyle style = resolveNodeStyle(node);
        if (node.parent && node.parent->tag == u"code" && hasAncestor(node, u"pre")) {
            writeCode(node, text, style);
            return;
        }
        if (text.isEmpty())
            return;
        m_cursor.insertText(lineSeparated(text), charFormatFor(node, style));
    }

    void writeCode(const RenderNode &node, const QString &text, const BlockStyle &style)
    {
        const QString cls = node.parent->attributes.value(QStringLiteral("class"), QStringLiteral("language-undefined"));
        const HighlightedCode code = highlightCode(text, cls.mid(9));
        PreviewTextStyle base = style.text;
        base.color = code.baseColor;
        base.background.reset();   // the "pre" box already paints the same grey
        BlockStyle baseStyle;
        baseStyle.text = base;
        const QTextCharFormat baseFormat = charFormatFor(node, baseStyle);
        qsizetype pos = 0;
        auto put = [&](qsizetype from, qsizetype to, const QTextCharFormat &format) {
            if (to > from)
                m_cursor.insertText(lineSeparated(text.mid(from, to - from)), format);
        };
        for (const CodeToken &token : code.tokens) {
            put(pos, token.start, baseFormat);
            QTextCharFormat format = baseFormat;
            if (const auto it = codeTheme().constFind(token.cls); !token.cls.isEmpty() && it != codeTheme().constEnd())
                format = cachedFormat(it->mergedOver(base));
            put(std::max(pos, token.start), token.start + token.length, format);
            pos = std::max(pos, token.start + token.length);
        }
        put(pos, text.size(), baseFormat);
    }

    void writeImage(const RenderNode &node)
    {
        const ResolvedImage image = resolveImage(node.attributes.value(QStringLiteral("src")), m_options.attachmentBase);
        QTextCharFormat format = imageCharFormat(image);
        const QTextCharFormat around = charFormatFor(node, resolveNodeStyle(node));
        if (around.isAnchor()) {
            format.setAnchor(true);
            format.setAnchorHref(around.anchorHref());
            format.setAnchorNames(around.anchorNames());
        }
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    }

    // ---- tables

    void writeTable(const RenderNode &node)
    {
        std::vector<const RenderNode *> rows;
        for (const auto &section : node.children) {
            if (section->tag == u"tr") {
                rows.push_back(section.get());
                continue;
            }
            for (const auto &row : section->children) {
                if (row->tag == u"tr")
                    rows.push_back(row.get());
            }
        }
        int columns = 0;
        for (const RenderNode *row : rows)
            columns = std::max(columns, int(row->children.size()));
        if (rows.empty() || columns == 0)
            return;

        const BlockStyle style = resolveNodeStyle(node);
        const QMarginsF margin = style.margin.value_or(QMarginsF());
        QTextTableFormat format;
        const TableBorder border = style.tableBorder.value_or(TableBorder{1, QColor(0xCC, 0xCC, 0xCC)});
        format.setBorder(border.width);
        format.setBorderBrush(border.color);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        // Every cell of the sheets has the same inset; the first cell's stands for all.
        double padding = 0;
        if (!rows.front()->children.empty()) {
            const BlockStyle first = resolveNodeStyle(*rows.front()->children.front());
            if (first.inset)
                padding = first.inset->left();
        }
        format.setCellPadding(padding);
        format.setLeftMargin(m_left + margin.left());
        format.setRightMargin(m_right + margin.right());
        format.setBottomMargin(margin.bottom());
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QList<QTextLength> widths;
        for (int c = 0; c < columns; ++c)
            widths.append(QTextLength(QTextLength::PercentageLength, 100.0 / columns));
        format.setColumnWidthConstraints(widths);

        // Qt ignores the bottom margin of the block before a table: it moves to the table's top.
        double top = m_pendingTop;
        if (!m_fresh) {
            top += m_cursor.blockFormat().bottomMargin();
            if (m_markOpen)
                m_out.marks.back().readsAbove = true;
        }
        format.setTopMargin(top);
        if (m_fresh) {
            // The unused block before the table takes no room.
            QTextBlockFormat none;
            none.setLineHeight(0.01, QTextBlockFormat::FixedHeight);
            m_cursor.setBlockFormat(none);
        }
        QTextTable *table = m_cursor.insertTable(int(rows.size()), columns, format);
        // Boxes and items that open with the table start at its top edge and first cell.
        const QTextBlock firstCell = table->cellAt(0, 0).firstCursorPosition().block();
        for (const OpenBox &open : m_openBoxes) {
            PreviewBox &b = m_out.boxes[open.box];
            b.first = firstCell;
            b.startTable = table;
            b.topOut = m_pendingTop - open.topMark;
        }
        for (const OpenMarker &open : m_openMarkers)
            m_out.markers[open.marker].block = firstCell;
        m_openBoxes.clear();
        m_openMarkers.clear();
        m_pendingTop = 0;

        const double savedLeft = m_left;
        const double savedRight = m_right;
        for (int r = 0; r < int(rows.size()); ++r) {
            const RenderNode *row = rows[std::size_t(r)];
            const BlockStyle rowStyle = resolveNodeStyle(*row);
            const bool shaded = isShadedRow(*row) && rowStyle.decoration && rowStyle.decoration->background;
            for (int c = 0; c < columns; ++c) {
                QTextTableCell cell = table->cellAt(r, c);
                const RenderNode *cellNode = c < int(row->children.size()) ? row->children[std::size_t(c)].get() : nullptr;
                if (cellNode) {
                    const BlockStyle cellStyle = resolveNodeStyle(*cellNode);
                    m_cursor = cell.firstCursorPosition();
                    m_left = 0;
                    m_right = 0;
                    QTextBlockFormat bf;
                    if (const double lh = cellStyle.text.lineHeightPx(); lh > 0)
                        bf.setLineHeight(lh, QTextBlockFormat::MinimumHeight);
                    m_cursor.setBlockFormat(bf);
                    m_cursor.setBlockCharFormat(cachedFormat(cellStyle.text));
                    for (const auto &child : cellNode->children)
                        writeInline(*child);
                }
                // The cell format lives on the cell's first character: set it after the text.
                if (shaded) {
                    QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                    cellFormat.setBackground(*rowStyle.decoration->background);
                    cell.setFormat(cellFormat);
                }
            }
        }
        m_left = savedLeft;
        m_right = savedRight;
        m_cursor = table->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_fresh = true;
        m_started = true;
        m_afterTable = table;
    }

    const PreviewOptions &m_options;
    PreviewContent &m_out;
    QTextDocument *m_doc;
    QTextCursor m_cursor;
    bool m_fresh = true;     // the cursor's block is still unused
    bool m_started = false;  // a block has been written
    bool m_markOpen = false; // no block started since the last mark
    bool m_shownAsIs = false; // the texts of the block being written are normalised already
    QTextTable *m_afterTable = nullptr;
    double m_left = 0;
    double m_right = 0;
    double m_pendingTop = 0;
    std::vector<OpenBox> m_openBoxes;
    std::vector<OpenMarker> m_openMarkers;
    QStringList m_pendingAnchors;
    QHash<QByteArray, QTextCharFormat> &m_formats;
    const std::vector<quint64> *m_keys = nullptr;
};

} // namespace

// ---- Renderer --------------------------------------------------------------------------------

namespace {

// Makes the render tree of a parse under a style map.
class TreeBuilder {
public:
    explicit TreeBuilder(const StyleSheet &styles) : m_styles(styles) {}

    PreviewTree build(const NodeList &nodes)
    {
        PreviewTree tree;
        tree.root = std::make_unique<RenderNode>();
        m_root = tree.root.get();
        m_root->tag = QStringLiteral("body");
        m_root->style = styleFor(m_root->tag);
        m_current = m_root;
        for (const NodePtr &node : nodes)
            walk(*node);
        tree.keys.reserve(m_root->children.size());
        for (const auto &child : m_root->children)
            tree.keys.push_back(DocumentWriter::keyOf(*child));
        return tree;
    }

private:
    const BlockStyle *styleFor(const QString &tag) const { return styleEntry(m_styles, tag); }

    void walk(const MarkdownNode &node)
    {
        if (const ElementNode *element = node.asElement()) {
            openElement(*element);
            if (element->children) {
                for (const NodePtr &child : *element->children)
                    walk(*child);
            }
            closeElement();
        } else if (const TextNode *text = node.asText()) {
            addTextNode(text->text);
        } else if (const UnparsedInlineNode *raw = node.asUnparsedInline()) {
            addTextNode(raw->text);
        }
    }

    void openElement(const ElementNode &element)
    {
        auto node = std::make_unique<RenderNode>();
        node->tag = element.tag;
        node->style = styleFor(element.tag);
        for (const auto &[name, value] : element.attributes)
            node->attributes.insert(name, value);
        node->parent = m_current;
        RenderNode *raw = node.get();
        node->position = int(m_current->children.size());
        m_current->children.push_back(std::move(node));
        m_current = raw;
        // Empty cells and list items still take one line.
        if ((element.tag == u"td" || element.tag == u"li") && element.children && element.children->empty())
            addTextNode(QString());
    }

    void closeElement()
    {
        if (m_current->parent)
            m_current = m_current->parent;
    }

    void addTextNode(const QString &text)
    {
        RenderNode *target = m_current;
        if (target == m_root) {
            auto paragraph = std::make_unique<RenderNode>();
            paragraph->tag = QStringLiteral("p");
            paragraph->style = styleFor(paragraph->tag);
            paragraph->parent = m_root;
            target = paragraph.get();
            paragraph->position = int(m_root->children.size());
            m_root->children.push_back(std::move(paragraph));
        }
        auto node = std::make_unique<RenderNode>();
        node->tag = QStringLiteral("text");
        node->text = text;
        node->parent = target;
        node->position = int(target->children.size());
        target->children.push_back(std::move(node));
    }

    const StyleSheet &m_styles;
    RenderNode *m_root = nullptr;
    RenderNode *m_current = nullptr;
};

std::unique_ptr<QTextDocument> newPreviewDocument()
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    return document;
}

} // namespace

PreviewRenderer::PreviewRenderer(PreviewOptions options, StyleSheet styles)
    : m_options(std::move(options)), m_styles(std::move(styles)), m_formats(std::make_unique<PreviewFormatCache>())
{
}

PreviewRenderer::~PreviewRenderer() = default;

PreviewTree preparePreviewTree(const StyleSheet &styles, const NodeList &nodes)
{
    return TreeBuilder(styles).build(nodes);
}

PreviewTree PreviewRenderer::prepare(const NodeList &nodes) const
{
    return preparePreviewTree(m_styles, nodes);
}

std::optional<PreviewUpdate> PreviewRenderer::updateDocument(PreviewContent &content, const NodeList &nodes)
{
    return updateDocument(content, prepare(nodes));
}

std::optional<PreviewUpdate> PreviewRenderer::updateDocument(PreviewContent &content, const PreviewTree &tree)
{
    const auto &children = tree.root->children;
    // Only blocks stand at the top level; the marks hold one entry per old block.
    const bool blocksOnly = std::all_of(children.begin(), children.end(),
                                        [](const auto &child) { return isBlockTag(child->tag); });
    if (!content.document || !blocksOnly || content.marks.empty())
        return std::nullopt;
    const std::vector<PreviewBlockMark> &marks = content.marks;
    const std::size_t oldCount = marks.size();
    const std::size_t newCount = tree.keys.size();
    const std::size_t common = std::min(newCount, oldCount);
    std::size_t from = 0;
    while (from < common && marks[from].key == tree.keys[from])
        ++from;
    if (from == newCount && from == oldCount)
        return PreviewUpdate{from, from};
    std::size_t same = 0;   // blocks alike at the end
    while (same < common - from && marks[oldCount - 1 - same].key == tree.keys[newCount - 1 - same])
        ++same;
    if (from == oldCount) {
        // Blocks added at the end: take up the writer's state after the last old block, which
        // the last mark does not hold; the block before the first new one is written again.
        --from;
    }
    // The writer is taken up where nothing of the blocks before was still open.
    while (from > 0 && !marks[from].clean)
        --from;
    // The kept blocks start with one that can be joined: cutting before any other would merge
    // the block it writes into with the blocks before.
    while (same > 0 && !DocumentWriter::canJoin(marks[oldCount - same]))
        --same;
    DocumentWriter writer(m_options, *m_formats, content);
    writer.setKeys(tree.keys);
    if (same == 0 || from > oldCount - same) {
        writer.resumeBody(*tree.root, from);
        return PreviewUpdate{from, newCount};
    }
    const std::size_t to = writer.replaceRange(*tree.root, from, oldCount - same, newCount - same);
    return PreviewUpdate{from, to};
}

PreviewContent PreviewRenderer::renderDocument(const NodeList &nodes)
{
    return renderDocument(prepare(nodes));
}

PreviewContent PreviewRenderer::renderDocument(const PreviewTree &tree)
{
    PreviewContent content;
    content.document = newPreviewDocument();
    DocumentWriter writer(m_options, *m_formats, content);
    writer.setKeys(tree.keys);
    writer.writeBody(*tree.root);
    // The layout exists only from here on: a document written without one is built much faster.
    PreviewImageObject::install(content.document.get());
    return content;
}

} // namespace brevane
