/*
 * Builds the bar shown under the note list in batch selection mode. NoteListFooter creates the bar
 * when the mode is on and destroys it when it is off, NoteBatchBar derives the look of its buttons
 * from the selection, and BatchBarButton does the painting. Both refresh methods run on the
 * refreshed signal of WorkspaceQuery, and the click handlers leave the buttons' look to them.
 */
#include "workspace/note_batch_bar.h"

#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/theme.h"
#include "workspace/category_move.h"
#include "workspace/confirmed_delete.h"
#include "workspace/note_selection.h"
#include "workspace/workspace_query.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace brevane {

BatchBarButton::BatchBarButton(const Glyph &glyph, const QString &label, const QColor &color, bool disabled,
                               QWidget *parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setLook(glyph, label, color, disabled);
}

// Also called on every refresh of the bar. The button base class knows nothing of the glyph and
// the colour, so the explicit update is what makes a change of only these two visible.
void BatchBarButton::setLook(const Glyph &glyph, const QString &label, const QColor &color, bool disabled) {
    m_glyph = glyph;
    m_color = color;
    setText(label);
    setEnabled(!disabled);
    update();
}

// The wider of glyph and label decides the width: with scaled sizes equal to their numbers, a
// label 40 wide gives 40 + 24 = 64, one 20 wide gives 28 + 24 = 52. The last 12 of the height are
// free space, which paintEvent splits evenly above and below by centring.
QSize BatchBarButton::sizeHint() const {
    const QFontMetricsF metrics(bodyStyle(15).font(font()));
    const double w = std::max(scaled(28), metrics.horizontalAdvance(text())) + scaled(24);
    const double h = scaled(28) + scaled(2) + bodyStyle(15).lineHeightPx() + scaled(12);
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void BatchBarButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.3);
    const double glyphSize = scaled(28);
    const double lineH = bodyStyle(15).lineHeightPx();
    const double total = glyphSize + scaled(2) + lineH;
    const double top = (height() - total) / 2;
    paintGlyph(painter, QRectF((width() - glyphSize) / 2, top, glyphSize, glyphSize), m_glyph, glyphSize, color());
    painter.setFont(bodyStyle(15).font(font()));
    painter.setPen(color());
    painter.drawText(QRectF(0, top + glyphSize + scaled(2), width(), lineH), Qt::AlignCenter, text());
}

BatchBarButton *batchBarButton(const Glyph &glyph, const QString &label, const QColor &color, bool disabled) {
    return new BatchBarButton(glyph, label, color, disabled);
}

// ---- NoteBatchBar --------------------------------------------------------------------------------

NoteBatchBar::NoteBatchBar(AppDataState &state, QWidget *parent)
    : QWidget(parent), m_state(&state), m_query(&WorkspaceQuery::of(state)) {
    auto *layout = new QHBoxLayout(this);
    const int shadow = px(6);
    // The margins start with the same px(6) by which paintEvent insets the white strip, so the
    // buttons stay on the strip and off the shadow.
    layout->setContentsMargins(shadow + px(8), shadow + px(4), shadow + px(8), shadow + px(4));
    layout->setSpacing(0);
    m_move = batchBarButton(icons::driveFileMoveOutline, uiText(QStringLiteral("移动")));
    m_delete = batchBarButton(icons::deleteOutline, uiText(QStringLiteral("删除")));
    m_selectAll = batchBarButton(icons::checklist, uiText(QStringLiteral("全选")), greyShade(0.5));
    for (auto *button : {m_move, m_delete, m_selectAll})
        layout->addWidget(button, 1);
    connect(m_move, &QAbstractButton::clicked, this, &NoteBatchBar::moveSelected);
    connect(m_delete, &QAbstractButton::clicked, this, &NoteBatchBar::deleteSelected);
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            toggleSelectAll(*m_state);
    });
    connect(m_query, &WorkspaceQuery::refreshed, this, &NoteBatchBar::refresh);
    refresh();
}

void NoteBatchBar::refresh() {
    if (!m_state)
        return;
    const int n = m_query->selectedCount();
    const bool all = m_query->allSelected();
    // The invalid QColor makes color() fall back to its default grey. With nothing selected the
    // button is disabled and emits no clicks.
    m_move->setLook(icons::driveFileMoveOutline, uiText(QStringLiteral("移动")), QColor(), n == 0);
    m_delete->setLook(icons::deleteOutline, uiText(QStringLiteral("删除")), QColor(), n == 0);
    // Stays enabled whatever the selection is; its text and colour tell whether the next click
    // selects all or clears.
    m_selectAll->setLook(icons::checklist, uiText(all ? QStringLiteral("取消全选") : QStringLiteral("全选")),
                         all ? brandColor() : greyShade(0.5), false);
}

void NoteBatchBar::moveSelected() {
    // Checked here as well as through the disabled button, because this method is public and can
    // be called without a click.
    if (!m_state || m_state->selectedNoteIds().isEmpty())
        return;
    // Only the category id is passed on; which notes move is up to the selection the state holds
    // when moveSelectedNotes runs.
    pickCategoryThenMove(this, m_state, [](QPointer<AppDataState> state, QString categoryId) -> QCoro::Task<void> {
        co_await state->moveSelectedNotes(std::move(categoryId));
    });
}

void NoteBatchBar::deleteSelected() {
    if (!m_state || m_state->selectedNoteIds().isEmpty())
        return;
    // The callback hands back the task of deleteSelectedNotes as it is, and askThenDelete awaits
    // it.
    runDetached(askThenDelete(this, m_state, uiText(QStringLiteral("确认删除选中笔记？")),
                              [](QPointer<AppDataState> state) { return state->deleteSelectedNotes(); }));
}

void NoteBatchBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int shadow = px(6);
    const QRectF strip = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    const double radius = scaled(8);
    // A faint shadow: a few widening rings of black at a falling share of 5 %.
    for (int i = shadow; i > 0; --i) {
        QPainterPath ring;
        ring.addRoundedRect(strip.adjusted(-i, -i, i, i), radius + i, radius + i);
        painter.fillPath(ring, QColor(0, 0, 0, int(std::lround(255 * 0.05 / shadow))));
    }
    QPainterPath path;
    path.addRoundedRect(strip, radius, radius);
    painter.fillPath(path, Qt::white);
}

// ---- NoteListFooter ------------------------------------------------------------------------------

NoteListFooter::NoteListFooter(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&WorkspaceQuery::of(state), &WorkspaceQuery::refreshed, this, &NoteListFooter::refresh);
    refresh();
}

void NoteListFooter::refresh() {
    if (!m_state)
        return;
    const bool on = m_state->batchMode();
    if (on && !m_bar) {
        // The constructor of the bar refreshes it, so it shows the current selection at once.
        m_bar = new NoteBatchBar(*m_state, this);
        layout()->addWidget(m_bar);
    } else if (!on && m_bar) {
        // Deleting the widget also takes it out of the layout and resets the QPointer, so bar()
        // returns nullptr and the next switch to batch mode builds a new bar.
        delete m_bar;
    }
}

} // namespace brevane
