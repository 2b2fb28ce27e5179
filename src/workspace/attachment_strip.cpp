/*
 * Shows a note's attachments as chips that wrap over as many rows as the width needs, between a
 * leading glyph and a link for adding a file. The strip listens to the data state and rebuilds its
 * chips when the note's list of names differs from the one shown. Taps start detached tasks in the
 * attachment service, and the strip adds no chip itself for a new file: the chip appears once the
 * stored list changes. One routine of the layout both measures and places, so the height it
 * reports is the height it fills.
 */
#include "workspace/attachment_strip.h"

#include "data/app_data_state.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"
#include "workspace/attachment_panel.h"
#include "workspace/attachment_service.h"

#include <QLabel>
#include <QPainter>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

namespace brevane {

// ---- FlowLayout ----------------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget *parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items, and takeAt(0) answers null once the list is empty, which ends the
    // loop. Deleting an item leaves its widget alone, as that belongs to its parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

void FlowLayout::insertWidget(int index, QWidget *widget) {
    // Gives the widget the layout's parent widget as its parent, which a layout needs before it
    // can place it.
    addChildWidget(widget);
    // An index out of range is clamped: with two items, 5 appends and -1 puts the widget first.
    m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), new QWidgetItem(widget));
    // Inserting into the list tells Qt nothing, so the new layout pass is requested here.
    invalidate();
}

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// Items can wrap, so the narrowest usable width is that of the widest single item, not their sum.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Asks for the width that holds all items on one row, and the height that goes with it.
QSize FlowLayout::sizeHint() const {
    int width = 0;
    for (const QLayoutItem *item : m_items)
        width += item->sizeHint().width();
    return QSize(width, place(QRect(0, 0, std::max(width, 1), 0), false));
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Walks the items row by row and answers the height used, margins included; items move only with
// apply. In a width of 100, items of 40x20, 50x30 and 30x20 put the third on a new row, as 90 + 30
// exceeds 100: it starts at y = 30 and the result is 50.
int FlowLayout::place(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        // Hidden widgets count as empty and take up no room.
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the area is narrowed to it, so nothing runs past the right edge.
        hint.setWidth(std::min(hint.width(), std::max(1, area.width())));
        if (x > area.x() && x + hint.width() > area.x() + area.width()) {
            x = area.x();
            y += lineHeight;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width();
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

// ---- AttachmentChip ------------------------------------------------------------------------------

AttachmentChip::AttachmentChip(const QString &name, QWidget *parent) : InkButton(parent), m_name(name) {
    setRadius(scaled(24));
    setBackground(greyShade(0.9));
    setCursor(Qt::PointingHandCursor);
    // The chip may show a shortened name, so the tooltip carries the whole one.
    setToolTip(name);
    setFont(bodyStyle(15).font());
}

// The text's width is fractional: the chip is as wide as the whole of it needs, so a name that
// fits is never cut by a rounded-down measure.
QSize AttachmentChip::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int width = int(std::ceil(metrics.horizontalAdvance(m_name) + 2 * scaled(16)));
    return QSize(std::min(width, px(400)), int(std::ceil(metrics.height())) + 2 * px(8));
}

// Only the side padding is required, so a chip can shrink below its name and the text is then
// elided.
QSize AttachmentChip::minimumSizeHint() const { return QSize(2 * px(16), sizeHint().height()); }

QString AttachmentChip::shownText() const {
    const double room = width() - 2 * scaled(16);
    // A chip narrower than its padding would give a negative room, hence the floor of 0.
    return QFontMetricsF(font()).elidedText(m_name, Qt::ElideRight, std::max(0.0, room));
}

void AttachmentChip::paintContent(QPainter &painter, const QRectF &rect) {
    const QRectF text = rect.adjusted(scaled(16), 0, -scaled(16), 0);
    painter.setFont(font());
    painter.setPen(bodyStyle(15).color);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// ---- AttachmentStrip -----------------------------------------------------------------------------

AttachmentStrip::AttachmentStrip(AppDataState &state, QString noteId, QWidget *parent)
    : QWidget(parent), m_state(&state), m_noteId(std::move(noteId)), m_flow(new FlowLayout(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_flow->addWidget(withPadding(new IconGlyph(kAttachGlyph, scaled(21), greyShade(0.5)), Padding{.vertical = scaled(8)}));
    m_add = smallLabelText(uiText(QStringLiteral("点击添加附件...")));
    m_add->setContentsMargins(px(8), px(4), px(8), px(4));
    withMouseCursor(onTapGesture(m_add, [this] { addAttachment(); }), QStringLiteral("click"));
    m_flow->addWidget(withPadding(m_add, Padding{.horizontal = scaled(8), .vertical = scaled(4)}));
    connect(&state, &AppDataState::changed, this, &AttachmentStrip::refresh);
    // The glyph and the link must already be in the layout, because the chips are inserted between
    // them.
    refresh();
}

int AttachmentStrip::heightForWidth(int width) const { return m_flow->heightForWidth(width); }

void AttachmentStrip::addAttachment() {
    if (!m_state)
        return;
    const auto note = m_state->findNote(m_noteId);
    if (!note)
        return;
    AttachmentsChanged saver = noteAttachmentsSaver(*m_state, m_noteId);
    runDetached(attachmentService().addAttachment(note->attachments, this, std::move(saver), m_noteId));
}

void AttachmentStrip::refresh() {
    if (!m_state)
        return;
    const auto note = m_state->findNote(m_noteId);
    const QStringList names = note ? note->attachments : QStringList();
    // Typing in the editor changes the note on every key: the chips are only rebuilt for new names.
    if (names == m_names && m_chips.size() == names.size())
        return;
    m_names = names;
    // Each chip sits in a padding wrapper, and it is the wrapper the layout manages. Deleting it
    // takes the chip along and makes Qt drop the layout item.
    for (AttachmentChip *chip : std::as_const(m_chips))
        delete chip->parentWidget();
    m_chips.clear();
    // Index 0 is the glyph, so chips start at 1 and push the link back: two names take 1 and 2,
    // and the link ends at 3.
    int at = 1;
    for (const QString &name : names) {
        auto *chip = new AttachmentChip(name);
        QPointer<QWidget> context(this);
        const QString noteId = m_noteId;
        // The name and note id are captured by copy, since a rebuild replaces m_names while an
        // open may still be running.
        connect(chip, &QAbstractButton::clicked, this, [name, noteId, context] {
            runDetached(attachmentService().openAttachment(name, noteId, context));
        });
        m_chips.append(chip);
        m_flow->insertWidget(at++, withPadding(chip, Padding{.horizontal = scaled(16), .vertical = scaled(8)}));
    }
    updateGeometry();
}

} // namespace brevane
