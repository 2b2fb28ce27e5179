#include "editor/preview_document_writer.h"

#include "editor/code_highlight.h"
#include "editor/image_object.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

namespace brevane {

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
        if (node.tagId == RenderTag::Table) {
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

        if (node.tagId == RenderTag::Li && style.kind == BlockStyle::Kind::ListItem && goesOn) {
            m_left += style.markerWidth;
        } else if (node.tagId == RenderTag::Li && style.kind == BlockStyle::Kind::ListItem) {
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
            if (isBlockTag(child->tagId)) {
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
        if (node.tagId == RenderTag::Text) {
            writeText(node);
        } else if (node.tagId == RenderTag::Br) {
            m_cursor.insertText(QString(kLineSeparator), charFormatFor(node, resolveNodeStyle(node)));
        } else if (node.tagId == RenderTag::Img) {
            writeImage(node);
        } else {
            // An inline box (inline code) is painted behind its run.
            const bool boxed = node.style && node.style->decoration && !hasAncestor(node, RenderTag::Pre);
            const int start = m_cursor.position();
            for (const auto &child : node.children) {
                if (isBlockTag(child->tagId))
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
        if (node.parent && node.parent->tagId == RenderTag::Code && hasAncestor(node, RenderTag::Pre)) {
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
            if (section->tagId == RenderTag::Tr) {
                rows.push_back(section.get());
                continue;
            }
            for (const auto &row : section->children) {
                if (row->tagId == RenderTag::Tr)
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
        // A piece of a cut table: where it goes on in another piece, no spacing.
        const bool goesOn = node.attributes.contains(kPieceGoesOnAttribute);
        const bool continued = node.attributes.contains(kPieceContinuedAttribute);
        format.setLeftMargin(m_left + margin.left());
        format.setRightMargin(m_right + margin.right());
        format.setBottomMargin(continued ? 0 : margin.bottom());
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
        format.setTopMargin(goesOn ? 0 : top);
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

void writePreviewDocument(const PreviewOptions &options, PreviewFormatCache &formats, PreviewContent &out,
                          const PreviewTree &tree)
{
    DocumentWriter writer(options, formats, out);
    writer.setKeys(tree.keys);
    writer.writeBody(*tree.root);
}

void resumePreviewDocument(const PreviewOptions &options, PreviewFormatCache &formats, PreviewContent &out,
                           const PreviewTree &tree, std::size_t from)
{
    DocumentWriter writer(options, formats, out);
    writer.setKeys(tree.keys);
    writer.resumeBody(*tree.root, from);
}

std::size_t replacePreviewBlocks(const PreviewOptions &options, PreviewFormatCache &formats, PreviewContent &out,
                                 const PreviewTree &tree, std::size_t from, std::size_t oldEnd, std::size_t newEnd)
{
    DocumentWriter writer(options, formats, out);
    writer.setKeys(tree.keys);
    return writer.replaceRange(*tree.root, from, oldEnd, newEnd);
}

bool canJoinPreviewMark(const PreviewBlockMark &mark)
{
    return DocumentWriter::canJoin(mark);
}

} // namespace brevane
