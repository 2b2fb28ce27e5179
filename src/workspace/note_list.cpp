/*
 * Shows the notes as a scrolling list that keeps row widgets only for the part in view.
 * refreshRows takes the notes from WorkspaceQuery and computes the vertical offset of each row;
 * placeRows then reuses, builds or discards widgets for the current scroll position, and runs
 * again on each scroll and resize. A row either toggles its selection or opens its note, depending
 * on batch mode. Swipe actions change the AppDataState by note id, and the list follows through
 * the refreshed signal. Row heights are computed ahead of the widgets, so heightFor, bind and
 * paintEvent have to agree.
 */
#include "workspace/note_list.h"

#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/icons.h"
#include "ui/kit/swipe.h"
#include "ui/kit/theme.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/routes.h"
#include "workspace/category_move.h"
#include "workspace/confirmed_delete.h"
#include "workspace/note_date.h"
#include "workspace/note_list_header.h"
#include "workspace/note_selection.h"
#include "workspace/workspace_query.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevane {

namespace {

NoteOpener &opener() {
    // Starts empty, in which case openNote goes through the navigation.
    static NoteOpener o;
    return o;
}

// The three text styles are built on first use and then shared. heightFor and paintEvent both read
// their line heights, which keeps the measured and the painted row in step.
const TextStyle &metaStyle() {
    static const TextStyle style = bodyStyle(15).withColor(greyShade(0.5));
    return style;
}
const TextStyle &titleStyle() {
    static const TextStyle style = headingStyle(17);
    return style;
}
const TextStyle &summaryStyle() {
    static const TextStyle style = bodyStyle(15).withColor(greyShade(0.3));
    return style;
}

double rowPaddingX() { return scaled(12); }
double rowPaddingY() { return scaled(10); }
double lineGap() { return scaled(4); }
double checkSize() { return scaled(20); }
double listMargin() { return scaled(8); }
double rowGap() { return scaled(8); }

/// Draws one line of text: elided when fade is false, else cut with its end fading out.
void drawLine(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style, bool fade) {
    const QFont font = style.font(painter.font());
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    // One line whatever the text holds: line breaks of a title from elsewhere show as spaces.
    const int align = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (width <= rect.width()) {
        painter.setPen(style.color);
        painter.drawText(rect, align, text);
        return;
    }
    // Text that does not fit takes one of two forms: an ellipsis here, or the gradient below,
    // which is opaque up to scaled(32) before the right edge and fully transparent at it.
    if (!fade) {
        painter.setPen(style.color);
        painter.drawText(rect, align, metrics.elidedText(text, Qt::ElideRight, rect.width(), Qt::TextSingleLine));
        return;
    }
    QLinearGradient gradient(rect.right() - scaled(32), 0, rect.right(), 0);
    QColor end = style.color;
    end.setAlpha(0);
    gradient.setColorAt(0, style.color);
    gradient.setColorAt(1, end);
    // Keeps the clip and the gradient pen away from whatever the caller paints next.
    painter.save();
    painter.setClipRect(rect);
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.drawText(rect, align, text);
    painter.restore();
}

/// A row may be the sender of the tap that led here: it goes at the next turn.
void discardRow(QWidget *row) {
    // The widget lives on until the event loop deletes it, so it has to be hidden now to leave the
    // view.
    row->hide();
    row->deleteLater();
}

// Must give the same answer as a non-empty noteSummaryLine, since refreshRows reserves the height
// by this test and the item sizes itself by that one. Both rely on isSpace; this one stops at the
// first visible character and copies nothing.
bool hasVisibleText(const QString &content) {
    return std::any_of(content.cbegin(), content.cend(), [](QChar c) { return !c.isSpace(); });
}

/// The move of the swipe action: the note, if it is still cached, under the picked category.
QCoro::Task<void> moveNoteTo(QPointer<AppDataState> state, QString noteId, QString categoryId) {
    // The record may have been replaced or deleted while the dialog was open.
    if (auto note = state->findNote(noteId)) {
        note->category = std::move(categoryId);
        state->saveNote(note);
    }
    co_return;
}

/// The deletion of the swipe action, once confirmed.
QCoro::Task<void> removeNote(QPointer<AppDataState> state, QString noteId) {
    // The dereference relies on askThenDelete, which calls the callback directly after it found
    // the state alive.
    co_await deleteNoteById(*state, std::move(noteId));
}

} // namespace

void setNoteOpener(NoteOpener o) { opener() = std::move(o); }

void openNote(const QString &noteId) {
    const QVariantMap arguments{{QStringLiteral("id"), noteId}, {QStringLiteral("animate"), false}};
    // An installed opener replaces the navigation altogether and receives only the id; the
    // arguments with "animate" go to the route alone.
    if (opener())
        opener()(noteId);
    else
        navigateTo(kNoteRoute, arguments);
}

// ---- NoteListItem --------------------------------------------------------------------------------

NoteListItem::NoteListItem(AppDataState &state, std::shared_ptr<Note> note, bool selectionMode, bool selected,
                           std::function<void(const QString &)> toggle, QWidget *parent)
    : QWidget(parent), m_state(&state), m_note(std::move(note)), m_selectionMode(selectionMode), m_selected(selected),
      m_toggle(std::move(toggle)) {
    bind();
}

// Brings a reused row up to date. bind only fills the cached values, so the repaint has to be
// requested here.
void NoteListItem::setInputs(std::shared_ptr<Note> note, bool selectionMode, bool selected) {
    m_note = std::move(note);
    m_selectionMode = selectionMode;
    m_selected = selected;
    bind();
    QWidget::update();
}

// Prepares everything paintEvent needs from the category and the content, so that painting does no
// lookups. Without a note or a live state the previous values stay.
void NoteListItem::bind() {
    if (!m_note || !m_state)
        return;
    const auto category = m_state->findCategoryById(m_note->category);
    // The pattern is given, so it is not translated: 5 March 2024 gives "2024/3/5", and in a
    // category named Work the line becomes "2024/3/5·Work".
    const QString date = formatNoteDate(m_note->createdAt.toDateTime(), QStringLiteral("y/M/d"));
    // The name as stored (not translated); a note filed under no existing category shows its date only.
    m_meta = category ? date + QStringLiteral("·") + category->name : date;
    m_summary = noteSummaryLine(m_note->content);
    // The stored integer is read as ARGB. Its own alpha counts as well: an opaque colour ends at
    // 0.3, a half transparent one at about 0.15.
    QColor tint = QColor::fromRgba(QRgb(category ? category->color : kDefaultCategoryColor));
    tint.setAlphaF(tint.alphaF() * 0.3);
    m_background = tint;
    const int h = heightFor(!m_summary.isEmpty());
    if (minimumHeight() != h)
        setFixedHeight(h);
}

// In selection mode the pin gives way to the check box on the right.
bool NoteListItem::showsPin() const { return m_note && m_note->onTop && !m_selectionMode; }

// Static, so that NoteList can lay out notes that have no widget. With line heights of 20, 24 and
// 20 and scaled sizes equal to their numbers, a row is 20 + 20 + 4 + 24 = 68 high, and 68 + 4 + 20
// = 92 with a summary.
int NoteListItem::heightFor(bool withSummary) {
    double h = 2 * rowPaddingY() + metaStyle().lineHeightPx() + lineGap() + titleStyle().lineHeightPx();
    if (withSummary)
        h += lineGap() + summaryStyle().lineHeightPx();
    return int(std::ceil(h));
}

QSize NoteListItem::sizeHint() const { return QSize(px(300), heightFor(!m_summary.isEmpty())); }

void NoteListItem::paintEvent(QPaintEvent *) {
    if (!m_note)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = rect();
    QPainterPath path;
    path.addRoundedRect(box, scaled(8), scaled(8));
    painter.fillPath(path, m_background);

    // The right limit of the text, moved left by what is drawn beside it. For a box 300 wide at
    // unscaled sizes it is 288; the check box lowers it to 288 - 20 - 12 = 256 for all lines,
    // while the pin shortens only the top line, to 288 - 18 - 4 = 266.
    double right = box.width() - rowPaddingX();
    if (m_selectionMode) {
        const double size = checkSize();
        const QRectF check(right - size, (box.height() - size) / 2, size, size);
        const QColor brand = brandColor();
        if (m_selected) {
            QPainterPath checkPath;
            checkPath.addRoundedRect(check, scaled(3), scaled(3));
            painter.fillPath(checkPath, brand);
            QPen pen(Qt::white, std::max(1.5, scaled(2.2)));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            // The tick's corners are fractions of the box, so it keeps its shape at any scale.
            const QPointF a(check.left() + size * 0.22, check.top() + size * 0.52);
            const QPointF b(check.left() + size * 0.42, check.top() + size * 0.72);
            const QPointF c(check.left() + size * 0.78, check.top() + size * 0.30);
            painter.drawPolyline(QList<QPointF>{a, b, c});
        } else {
            painter.setPen(QPen(brand, std::max(1.0, scaled(2))));
            painter.setBrush(Qt::NoBrush);
            // A stroke is centred on its outline; the inset of 1 keeps one of width 2 inside the
            // box.
            painter.drawRoundedRect(check.adjusted(1, 1, -1, -1), scaled(3), scaled(3));
        }
        right -= size + scaled(12);
    }

    const double left = rowPaddingX();
    double y = rowPaddingY();
    const double metaH = metaStyle().lineHeightPx();
    double metaRight = right;
    if (showsPin()) {
        const double pinSize = scaled(18);
        paintGlyph(painter, QRectF(right - pinSize, y + (metaH - pinSize) / 2, pinSize, pinSize), icons::pin, pinSize,
                   greyShade(0.5));
        metaRight -= pinSize + scaled(4);
    }
    // The limit can fall left of the text start in a very narrow row, hence the floor at zero
    // width.
    drawLine(painter, QRectF(left, y, std::max(0.0, metaRight - left), metaH), m_meta, metaStyle(), false);
    y += metaH + lineGap();
    const double titleH = titleStyle().lineHeightPx();
    // Title and summary fade out in selection mode and get an ellipsis otherwise; the line with
    // date and category uses the ellipsis in both.
    drawLine(painter, QRectF(left, y, std::max(0.0, right - left), titleH), m_note->title, titleStyle(), m_selectionMode);
    y += titleH + lineGap();
    if (!m_summary.isEmpty())
        drawLine(painter, QRectF(left, y, std::max(0.0, right - left), summaryStyle().lineHeightPx()), m_summary,
                 summaryStyle(), m_selectionMode);
}

void NoteListItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // Remembers that the press began on this row, so a release without it is not taken for a
        // tap.
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NoteListItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    event->accept();
    // Dragging off the row before letting go cancels the tap.
    if (rect().contains(event->position().toPoint()))
        tap();
}

void NoteListItem::tap() {
    if (!m_note)
        return;
    // A copy, because both calls below leave this class; it stays valid even if one of them leads
    // to a new m_note.
    const QString id = m_note->id;
    if (m_selectionMode) {
        if (m_toggle)
            m_toggle(id);
        return;
    }
    openNote(id);
}

// ---- NoteList ------------------------------------------------------------------------------------

NoteList::NoteList(AppDataState &state, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(&state), m_query(&WorkspaceQuery::of(state)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(px(24));
    withSwipeGroup(viewport());
    connect(m_query, &WorkspaceQuery::refreshed, this, &NoteList::refreshRows);
    // The signal reports later changes only, so the first rows are made here.
    refreshRows();
}

NoteList::~NoteList() = default;

QList<SwipeRow *> NoteList::visibleRows() const {
    QList<SwipeRow *> rows;
    for (const auto &row : m_rows)
        rows.append(row.swipe);
    // The rows come out of a hash in no useful order; their y position gives the order on screen.
    std::sort(rows.begin(), rows.end(), [](SwipeRow *a, SwipeRow *b) { return a->y() < b->y(); });
    return rows;
}

SwipeRow *NoteList::rowOf(const QString &noteId) const {
    const auto it = m_rows.constFind(noteId);
    return it == m_rows.constEnd() ? nullptr : it->swipe;
}

NoteListItem *NoteList::itemOf(SwipeRow *row) { return row ? qobject_cast<NoteListItem *>(row->content()) : nullptr; }

// Recomputes the whole layout but leaves the widgets to placeRows. m_offsets holds one entry more
// than there are notes, the last being the total height. With a gap of 8 and rows 92 and 68 high,
// the offsets are 8, 108 and 184.
void NoteList::refreshRows() {
    if (!m_state)
        return;
    ++m_updates;
    m_notes = m_query->notes();
    const int n = int(m_notes.size());
    m_ids.resize(n);
    m_offsets.resize(n + 1);
    const int withSummary = NoteListItem::heightFor(true);
    const int without = NoteListItem::heightFor(false);
    const int gap = int(std::lround(rowGap()));
    int y = int(std::lround(rowGap()));
    for (int i = 0; i < n; ++i) {
        const auto &note = m_notes.at(i);
        m_ids[i] = note->id;
        m_offsets[i] = y;
        y += (hasVisibleText(note->content) ? withSummary : without) + gap;
    }
    m_offsets[n] = y;
    m_empty = n == 0;
    // Runs after the offsets are complete and before the rows are placed: a shorter list can lower
    // the scroll value, which calls placeRows through scrollContentsBy, and the call below reads
    // that value.
    updateScrollRange();
    placeRows();
    // The picture of the empty list is painted on the viewport itself, so it needs its own repaint
    // when the list becomes empty or gets its first note.
    viewport()->update();
}

SwipeRow *NoteList::makeRow(const std::shared_ptr<Note> &note, bool selectionMode, bool selected, Row &row) {
    QPointer<AppDataState> state = m_state;
    auto *item = new NoteListItem(*m_state, note, selectionMode, selected, [state](const QString &id) {
        if (state)
            toggleNoteSelection(*state, id);
    });
    QPointer<NoteList> self(this);
    // The actions keep the id and not the record, and look the note up when they run, so a record
    // replaced in the meantime does no harm.
    const QString id = note->id;
    QList<SwipeAction> actions{
        {QColor::fromRgba(0xFF448AFF), icons::driveFileMoveOutline, [self, id] {
             if (self)
                 self->moveNote(id);
         }},
        {QColor::fromRgba(0xFFFF5252), icons::deleteOutline, [self, id] {
             if (self)
                 self->deleteNote(id);
         }},
        {QColor::fromRgba(0xFF7C4DFF), note->onTop ? icons::unpin : icons::pin, [self, id] {
             if (self)
                 self->togglePin(id);
         }},
    };
    // Swiping is switched off in selection mode, where a tap selects the row.
    SwipeRow *swipe = withSwipeActions(item, actions, std::nullopt, !selectionMode);
    swipe->setParent(viewport());
    row.swipe = swipe;
    row.item = item;
    // What the swipe actions were built with; placeRows compares it with the current values to
    // decide whether the row can be reused.
    row.pinned = note->onTop;
    row.selectionMode = selectionMode;
    return swipe;
}

void NoteList::placeRows() {
    if (!m_state)
        return;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int n = int(m_ids.size());
    // First row whose bottom lies below the top of the view.
    const auto first = std::upper_bound(m_offsets.begin(), m_offsets.begin() + n, top);
    // upper_bound finds the first offset beyond top, and the row before it is the one that covers
    // top. With offsets 8 and 108, top = 120 gives 2 - 1 = row 1; top = 0 gives -1, which the max
    // turns into row 0.
    int index = std::max(0, int(first - m_offsets.begin()) - 1);
    const bool selectionMode = m_state->batchMode();
    const int x = int(std::lround(listMargin()));
    const int width = std::max(0, viewport()->width() - 2 * x);
    const int gap = int(std::lround(rowGap()));

    QHash<QString, Row> kept;
    // Ends at the first row that starts at or below the lower edge, so the number of widgets
    // follows the height of the view and not that of the list.
    for (; index < n && m_offsets[index] < bottom; ++index) {
        const auto &note = m_notes.at(index);
        const bool selected = m_query->isSelected(note->id);
        // take removes the row from m_rows, so after the loop only rows that are no longer in view
        // are left there.
        Row row = m_rows.take(note->id);
        // The swipe actions carry the pin glyph and the enabled state: a row whose pin or mode changed is made anew.
        if (row.swipe && (row.pinned != note->onTop || row.selectionMode != selectionMode)) {
            discardRow(row.swipe);
            // An emptied Row sends the note to makeRow just below.
            row = Row();
        }
        if (!row.swipe)
            makeRow(note, selectionMode, selected, row);
        else
            row.item->setInputs(note, selectionMode, selected);
        // Offsets contain the gap, so it is taken off again: 108 - 8 - 8 = 92, the height reserved
        // in refreshRows.
        const int height = m_offsets[index + 1] - m_offsets[index] - gap;
        row.swipe->setGeometry(x, m_offsets[index] - top, width, height);
        row.swipe->show();
        kept.insert(note->id, row);
    }
    // Left over are the rows that were scrolled out or whose notes are gone from the list.
    for (const auto &row : std::as_const(m_rows))
        discardRow(row.swipe);
    m_rows = std::move(kept);
}

void NoteList::moveNote(const QString &noteId) {
    pickCategoryThenMove(this, m_state, [noteId](QPointer<AppDataState> state, QString categoryId) {
        return moveNoteTo(std::move(state), noteId, std::move(categoryId));
    });
}

void NoteList::deleteNote(const QString &noteId) {
    // The list is the context of the question. The lambda only captures the id; removeNote takes
    // it by value and keeps its own copy while the deletion runs.
    runDetached(askThenDelete(this, m_state, uiText(QStringLiteral("确认删除此笔记？")),
                              [noteId](QPointer<AppDataState> state) { return removeNote(std::move(state), noteId); }));
}

void NoteList::togglePin(const QString &noteId) {
    if (!m_state)
        return;
    // A note that is no longer cached is left alone. The changed flag makes placeRows build the
    // row anew, since the glyph of its swipe action differs.
    if (auto note = m_state->findNote(noteId)) {
        note->onTop = !note->onTop;
        m_state->saveNote(note);
    }
}

void NoteList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes both the scroll range and the number of rows needed, a new width only
    // their geometry. The offsets stay valid because each text takes one line at any width.
    updateScrollRange();
    placeRows();
}

void NoteList::updateScrollRange() {
    const int total = m_offsets.empty() ? 0 : m_offsets.back();
    verticalScrollBar()->setPageStep(viewport()->height());
    // A total of 184 in a view 100 high scrolls up to 84; a list shorter than the view gets 0 and
    // cannot scroll.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

// The distances are ignored: placeRows works out each position from the scroll bar's value, so no
// error can add up.
void NoteList::scrollContentsBy(int, int) { placeRows(); }

bool NoteList::viewportEvent(QEvent *event) {
    // Paint events of the viewport arrive here, which is why paintEvent opens its painter on
    // viewport() and not on the list.
    if (event->type() == QEvent::Paint) {
        paintEvent(static_cast<QPaintEvent *>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void NoteList::paintEvent(QPaintEvent *) {
    // Notes are drawn by their own child widgets, so there is something to paint here only for an
    // empty list.
    if (!m_empty)
        return;
    QPainter painter(viewport());
    paintEmptyStatePicture(painter, QRectF(viewport()->rect()), scaled(128));
}

void paintEmptyStatePicture(QPainter &painter, const QRectF &area, double width) {
    // Loaded once, on the first call. If that fails, the pixmap stays null and every call draws
    // the sheet below.
    static const QPixmap picture(assetDir() + QStringLiteral("/images/empty_state.png"));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture.isNull()) {
        // The height follows the picture's proportions: 200 by 100 pixels at width 128 gives 64.
        const double height = width * picture.height() / std::max(1, picture.width());
        const QRectF target(area.center().x() - width / 2, area.center().y() - height / 2, width, height);
        painter.drawPixmap(target, picture, picture.rect());
        painter.restore();
        return;
    }
    // Without the picture asset: an empty sheet drawn in light greys.
    const double height = width * 0.8;
    const QRectF sheet(area.center().x() - width * 0.35, area.center().y() - height / 2, width * 0.7, height);
    // Line widths and radii grow with the requested width; at scaled(128) the factor is 1.
    painter.setPen(QPen(greyShade(0.8), scaled(3) * width / scaled(128)));
    painter.setBrush(greyShade(0.99));
    painter.drawRoundedRect(sheet, scaled(8) * width / scaled(128), scaled(8) * width / scaled(128));
    painter.setPen(QPen(greyShade(0.85), scaled(4) * width / scaled(128), Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // The three lines lie at 30, 50 and 70 percent of the sheet's height. The last ends at 55
        // percent of its width instead of 80, like the end of a paragraph.
        const double y = sheet.top() + sheet.height() * (0.3 + 0.2 * i);
        painter.drawLine(QPointF(sheet.left() + sheet.width() * 0.2, y),
                         QPointF(sheet.right() - sheet.width() * (i == 2 ? 0.45 : 0.2), y));
    }
    painter.restore();
}

// ---- NoteListSection -----------------------------------------------------------------------------

NoteListSection::NoteListSection(AppDataState &state, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created without a parent; adding a widget to a layout hands it to the widget that owns the
    // layout.
    m_search = new NoteSearchBox(state);
    auto *searchRow = new QWidget;
    auto *searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(px(8), 0, px(8), 0);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchRow);
    m_list = new NoteList(state);
    // The stretch gives the list all the height the search box leaves, so the box stays in place
    // while the notes scroll.
    layout->addWidget(m_list, 1);
}

} // namespace brevane
