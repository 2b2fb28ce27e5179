/*
 * Draws and runs the category tree: icons, rows that fold, and moving categories by drag and drop.
 * Each CategoryTreeRow builds its header and child rows recursively, and they share one
 * CategoryTreeContext with the state, the callbacks, the remembered expansion and the drag
 * controller. The header turns mouse input into a toggle, a dialog, a tap or a drag. During a drag
 * it only forwards positions to CategoryDragController, which finds the header under the pointer,
 * marks it and makes the drop at the end. Folding goes through animateTree, which the rows of the
 * category picker use as well.
 */
#include "workspace/category_row.h"

#include "data/translations.h"
#include "ui/kit/overlay_animation.h"
#include "ui/kit/theme.h"
#include "workspace/category_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace brevane {

namespace {

// One duration for box and arrow, so both reach their end together.
constexpr int kTreeAnimationMs = 150;

double rowHeight() { return px(42); }
// Width of one edit mode glyph. paintEvent leaves two of them free at the right, where
// addGlyphRect and handleRect place the glyphs.
double glyphBox() { return px(32); }

// Uses the low 32 bits of the stored number as ARGB; opacity then replaces the stored alpha.
QColor categoryColor(std::int64_t color, double opacity) {
    QColor c = QColor::fromRgba(QRgb(quint32(color)));
    c.setAlphaF(opacity);
    return c;
}

/// The feedback that follows the pointer; takes no input.
class DragFeedback final : public QWidget {
public:
    // Mouse events pass through to the widgets below, so the feedback never becomes the target of
    // input while it lies under the pointer. The size is in logical pixels: a pixmap of 600 by 84
    // at a ratio of 2 makes a widget of 300 by 42.
    DragFeedback(QPixmap pixmap, QWidget *parent) : QWidget(parent), m_pixmap(std::move(pixmap)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(m_pixmap.deviceIndependentSize().toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setOpacity(0.7);
        p.drawPixmap(0, 0, m_pixmap);
    }

private:
    QPixmap m_pixmap;
};

} // namespace

// ---- CategoryIcon --------------------------------------------------------------------------------

CategoryGlyph colorGlyph(std::int64_t color) {
    // The default colour stands for no colour of its own and gets a grey open folder; other
    // colours tint the closed one.
    if (color == kDefaultCategoryColor)
        return {icons::folderOpen, greyShade(0.3)};
    return {icons::folder, categoryColor(color, 0.85)};
}

// The two built-in ids are tested first, so the colour stored with them has no influence on their
// icon.
CategoryGlyph categoryGlyph(const Category &category) {
    if (category.id == kAllNotesCategoryId)
        return {icons::allNotes, greyShade(0.3)};
    if (category.id == kDefaultCategoryId)
        return {icons::defaultCategory, greyShade(0.3)};
    return colorGlyph(category.color);
}

IconGlyph *categoryIcon(const Category &category, double size, QWidget *parent) {
    const CategoryGlyph g = categoryGlyph(category);
    return new IconGlyph(g.glyph, scaled(size + 2), g.color, parent);
}

// Moves the origin to the centre of rect and back, so the arrow turns in place; 0.25 turns are 90
// degrees. save and restore keep the caller's painter free of the transform.
void paintExpandArrow(QPainter &p, const QRectF &rect, double turns, Qt::LayoutDirection direction) {
    p.save();
    const QPointF c = rect.center();
    p.translate(c);
    p.rotate(turns * 360.0);
    if (direction == Qt::RightToLeft)
        p.scale(-1, 1);
    p.translate(-c);
    paintGlyph(p, rect, icons::chevron, scaled(16), greyShade(0.3));
    p.restore();
}

// The returned area has no parent, so the caller has to place it. It takes ownership of rows and
// keeps them as wide as the viewport.
QScrollArea *categoryScrollArea(QWidget *rows) {
    auto *list = new QScrollArea;
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWidgetResizable(true);
    list->setWidget(rows);
    list->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which switches the automatic background fill of the widget on.
    rows->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(greyShade(0.8).name()));
    return list;
}

// Runs step with values between from and to. running is the caller's slot for one animation: it
// ensures that a new run replaces the old one instead of both writing the same value. Callers pass
// their current value as from to avoid a jump.
void animateTree(QObject *owner, QPointer<QVariantAnimation> &running, double from, double to,
                 std::function<void(double)> step, std::function<void()> done) {
    // An animation stopped before its end does not emit finished, so the done of a replaced run is
    // not called.
    if (running)
        running->stop();
    auto *animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(kTreeAnimationMs);
    animation->setEasingCurve(easeOutCubicCurve());
    // With owner as the context object, the connection ends with it, and step is not called on a
    // destroyed owner.
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step)](const QVariant &v) { step(v.toDouble()); });
    if (done)
        QObject::connect(animation, &QVariantAnimation::finished, owner, std::move(done));
    running = animation;
    // The animation deletes itself after stopping. running is a QPointer and becomes null by
    // itself then, so callers need not clear it.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- CollapsibleBox ------------------------------------------------------------------------------

CollapsibleBox::CollapsibleBox(QWidget *parent) : QWidget(parent) {
    // The rows at their natural height; the box shows as much of them as it is high.
    m_content = new QWidget(this);
    // The content has a layout for its rows, but the box has none for the content: place() sets
    // that geometry by hand, which lets the box be lower than what it holds. The left margin
    // indents each level by another px(20).
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(px(20), 0, 0, 0);
    layout->setSpacing(0);
    // The filter reports when the rows change their size, as the box would not learn of it
    // otherwise.
    m_content->installEventFilter(this);
    setFixedHeight(0);
}

void CollapsibleBox::addRow(QWidget *row) { m_content->layout()->addWidget(row); }

// The content keeps its full height and the box cuts it off, so rows are uncovered, not squeezed.
// With 126 of natural height and a progress of 0.5 the box is 63 high.
void CollapsibleBox::place() {
    const int natural = m_content->sizeHint().height();
    m_content->setGeometry(0, 0, width(), natural);
    setFixedHeight(int(std::lround(natural * m_progress)));
}

// When a nested box changes its height, the layout around it is invalidated and a LayoutRequest
// reaches this content. place() then adapts this box, and so on up to the top row. The event is
// passed on, since the content's own layout needs it too.
bool CollapsibleBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

// Gives the content the new width. place() may set the height from in here; this settles, because
// setting the same fixed height again causes no further resize.
void CollapsibleBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// m_expanded takes the goal at once, while m_progress follows during the animation and is also
// where a new run starts.
void CollapsibleBox::setExpanded(bool expanded, bool animate) {
    m_expanded = expanded;
    const double target = expanded ? 1.0 : 0.0;
    // A running animation is stopped first, or its next step would overwrite the progress set
    // here.
    if (!animate) {
        if (m_animation)
            m_animation->stop();
        m_progress = target;
        place();
        return;
    }
    animateTree(this, m_animation, m_progress, target, [this](double t) {
        m_progress = t;
        place();
    });
}

// ---- CategoryRowHeader ---------------------------------------------------------------------------

CategoryRowHeader::CategoryRowHeader(std::shared_ptr<CategoryTreeContext> context, std::shared_ptr<Category> category,
                                     bool hasChildren, CategoryTreeRow *row)
    : QWidget(row), m_context(std::move(context)), m_category(std::move(category)), m_row(row),
      m_hasChildren(hasChildren) {
    setFixedHeight(int(rowHeight()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    // The controller can only find headers that registered. A tree without a controller has
    // neither drags nor drop targets, see acceptsDrops.
    if (m_context->drag)
        m_context->drag->registerHeader(this);
}

QSize CategoryRowHeader::sizeHint() const { return QSize(px(160), int(rowHeight())); }

// Decides both whether a row can be dropped on and whether it can be dragged itself. Built-in
// categories therefore stay where they are and take no drops.
bool CategoryRowHeader::acceptsDrops() const {
    return m_context->drag && m_row->editMode() && !isBuiltInCategory(*m_category);
}

// Called for each move of a drag, so an unchanged position must not cause a repaint.
void CategoryRowHeader::setDropPosition(DropPosition position) {
    if (m_drop == position)
        return;
    m_drop = position;
    update();
}

void CategoryRowHeader::setTurns(double turns) {
    m_turns = turns;
    update();
}

// This and the next two rectangles serve painting and hit testing alike. Where a part is not shown
// the rectangle is empty and contains no point, so the mouse handlers need no extra test.
QRectF CategoryRowHeader::arrowRect() const {
    return m_hasChildren ? QRectF(0, 0, scaled(20), height()) : QRectF();
}

// With a width of 300 and glyph boxes of 32, the add glyph covers 236 to 268 and the handle 268 to
// 300.
QRectF CategoryRowHeader::addGlyphRect() const {
    return m_row->editMode() ? QRectF(width() - 2 * glyphBox(), 0, glyphBox(), height()) : QRectF();
}

QRectF CategoryRowHeader::handleRect() const {
    return m_row->editMode() ? QRectF(width() - glyphBox(), 0, glyphBox(), height()) : QRectF();
}

// Shared by paintEvent and feedbackPixmap, so the dragged picture looks like the row. The name
// ends at the right edge of rect and is elided there.
void CategoryRowHeader::paintIconAndName(QPainter &p, const QRectF &rect, double left) const {
    const CategoryGlyph g = categoryGlyph(*m_category);
    const double iconSize = scaled(22);
    paintGlyph(p, QRectF(left, rect.center().y() - iconSize / 2, iconSize, iconSize), g.glyph, iconSize, g.color);
    const QRectF name(left + iconSize + scaled(4), rect.top(), std::max(0.0, rect.right() - left - iconSize - scaled(4)),
                      rect.height());
    const TextStyle style = bodyStyle(17);
    p.setFont(style.font());
    p.setPen(style.color);
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(uiText(m_category->name), Qt::ElideRight, name.width()));
}

QPixmap CategoryRowHeader::feedbackPixmap() const {
    const double dpr = devicePixelRatioF();
    // Allocated in device pixels to stay sharp on dense screens, then drawn in logical ones
    // through the ratio. The minimum width of 1 keeps the pixmap paintable for a header that has
    // no width yet.
    QPixmap pixmap(QSize(std::max(1, width()), height()) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(0, 0, width(), height()), scaled(8), scaled(8));
    p.fillPath(surface, Qt::white);
    paintIconAndName(p, QRectF(0, 0, width() - scaled(8), height()), scaled(8));
    return pixmap;
}

// The order of the steps is the stacking order: selection tint, content, then the drop marker on
// top, so that it stays visible on a selected row too.
void CategoryRowHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, scaled(8), scaled(8));
    if (m_row->isSelected()) {
        QColor tint = brandColor();
        tint.setAlphaF(0.15);
        p.fillPath(shape, tint);
    }
    const QRectF arrow = arrowRect();
    if (!arrow.isEmpty())
        paintExpandArrow(p, arrow, m_turns, layoutDirection());
    const bool edit = m_row->editMode();
    // Ends the name before whatever stands at the right: two glyph boxes in edit mode, otherwise
    // scaled(48) for the count.
    const double right = edit ? box.width() - 2 * glyphBox() : box.width() - scaled(48);
    paintIconAndName(p, QRectF(0, 0, right, box.height()), arrow.isEmpty() ? 0.0 : arrow.right());
    if (edit) {
        paintGlyph(p, addGlyphRect(), icons::add, scaled(24), greyShade(0.5));
        paintGlyph(p, handleRect(), icons::menu, scaled(24), greyShade(0.5));
    } else {
        const TextStyle style = bodyStyle(15).withColor(greyShade(0.5));
        p.setFont(style.font());
        p.setPen(style.color);
        p.drawText(QRectF(box.width() - scaled(48), 0, scaled(48) - scaled(8), box.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(m_row->count()));
    }
    // At least 2 thick, so the line between rows does not vanish at small scales.
    const double marker = std::max(2.0, scaled(2));
    switch (m_drop) {
    case DropPosition::Before: p.fillRect(QRectF(0, 0, box.width(), marker), brandColor()); break;
    case DropPosition::After: p.fillRect(QRectF(0, box.height() - marker, box.width(), marker), brandColor()); break;
    case DropPosition::In: {
        QColor fill = brandColor();
        fill.setAlphaF(0.35);
        p.fillPath(shape, fill);
        break;
    }
    case DropPosition::None: break;
    }
}

void CategoryRowHeader::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // The press position is kept because later steps depend on where the gesture began: whether it
    // may become a drag, whether it counts as an arrow tap, and where the feedback is held.
    m_pressPos = event->position().toPoint();
    event->accept();
}

void CategoryRowHeader::mouseMoveEvent(QMouseEvent *event) {
    const QPointF pos = event->position();
    // Mouse tracking is on, so this part also runs with no button down and keeps the cursor right
    // while hovering.
    const bool overGlyph = addGlyphRect().contains(pos) || handleRect().contains(pos) || arrowRect().contains(pos);
    setCursor(overGlyph ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if (m_dragging) {
        if (m_context->drag)
            m_context->drag->moveTo(event->globalPosition().toPoint());
        return;
    }
    // A press on the add glyph or the arrow never becomes a drag, while the handle, the icon and
    // the name can all start one. The distance is the sum of both axes: with a start distance of
    // 10, moving 6 right and 4 down is enough.
    const bool fromGlyph = addGlyphRect().contains(m_pressPos) || arrowRect().contains(m_pressPos);
    if (acceptsDrops() && !fromGlyph &&
        (pos.toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        m_context->drag->begin(this, m_pressPos, event->globalPosition().toPoint());
    }
}

void CategoryRowHeader::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    event->accept();
    QPointer<CategoryRowHeader> self(this);
    if (m_dragging) {
        // Cleared before finish, because the drop changes the categories and may cause the rows to
        // be rebuilt. Nothing of this object is used after that call.
        m_dragging = false;
        if (m_context->drag)
            m_context->drag->finish(event->globalPosition().toPoint());
        return;
    }
    const QPointF pos = event->position();
    // Releasing outside the row is the way to call off a tap.
    if (!rect().contains(pos.toPoint()))
        return;
    const QString id = m_category->id;
    // The arrow toggles only if press and release both lie on it. A press on the name that ends on
    // the arrow falls through to the tap below.
    if (arrowRect().contains(pos) && arrowRect().contains(m_pressPos)) {
        m_row->toggleExpanded();
    } else if (addGlyphRect().contains(pos)) {
        if (m_context->state)
            openCategoryDialog(this, *m_context->state, id, QString());
    } else if (handleRect().contains(pos)) {
        // The handle only starts drags.
    } else if (m_context->onTap) {
        // Copied because the tap may destroy this row, and with it possibly the last reference to
        // the context that owns the function.
        auto onTap = m_context->onTap;
        onTap(id);
    }
}

void CategoryRowHeader::leaveEvent(QEvent *event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

// ---- CategoryTreeRow -----------------------------------------------------------------------------

CategoryTreeRow::CategoryTreeRow(std::shared_ptr<CategoryTreeContext> context, std::shared_ptr<Category> category,
                                 bool editMode, const QString &selectedId, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_category(std::move(category)) {
    QSet<QString> path;
    build(editMode, selectedId, path);
}

CategoryTreeRow::CategoryTreeRow(std::shared_ptr<CategoryTreeContext> context, std::shared_ptr<Category> category,
                                 bool editMode, const QString &selectedId, QSet<QString> &path, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_category(std::move(category)) {
    build(editMode, selectedId, path);
}

// Builds the subtree below this row. path holds the ids from the top row to here; each row removes
// its own id when done, so siblings do not see each other.
void CategoryTreeRow::build(bool editMode, const QString &selectedId, QSet<QString> &path) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    path.insert(m_category->id);
    QList<std::shared_ptr<Category>> children;
    // Without a state the row is built as a leaf.
    if (m_context->state)
        children = childrenOffPath(*m_context->state, m_category->id, path);
    m_header = new CategoryRowHeader(m_context, m_category, !children.isEmpty(), this);
    column->addWidget(m_header);
    m_editMode = editMode;
    if (!children.isEmpty()) {
        m_children = new CollapsibleBox(this);
        for (const auto &child : children) {
            auto *row = new CategoryTreeRow(m_context, child, editMode, selectedId, path, m_children);
            m_children->addRow(row);
            m_childRows.append(row);
        }
        column->addWidget(m_children);
        // The expansion lives in the shared context, so it outlasts the rows when the tree is
        // rebuilt. An id not seen before gives false, that is, collapsed. It is applied without
        // animation, so a rebuilt tree appears at once as it was.
        const bool expanded = m_context->expanded.value(m_category->id);
        m_children->setExpanded(expanded, false);
        m_header->setTurns(expanded ? 0.25 : 0.0);
    }
    path.remove(m_category->id);
    // Needs the header and child rows, so it comes last.
    updateState(editMode, selectedId);
}

void CategoryTreeRow::toggleExpanded() {
    if (!m_children)
        return;
    const bool expanded = !m_children->isExpanded();
    // Remembered in the context as well as in the box; otherwise the next rebuild would fold the
    // row back.
    m_context->expanded.insert(m_category->id, expanded);
    m_children->setExpanded(expanded);
    QPointer<CategoryRowHeader> header = m_header;
    animateTree(m_header, m_header->m_turn, m_header->arrowTurns(), expanded ? 0.25 : 0.0, [header](double t) {
        if (header)
            header->setTurns(t);
    });
}

// Brings edit mode, selection and counts of the whole subtree up to date without rebuilding it, so
// calling it on the top rows is enough. Without countOf the counts are 0.
void CategoryTreeRow::updateState(bool editMode, const QString &selectedId) {
    m_editMode = editMode;
    m_selected = selectedId == m_category->id;
    m_count = m_context->countOf ? m_context->countOf(m_category->id) : 0;
    m_header->update();
    for (CategoryTreeRow *child : std::as_const(m_childRows))
        child->updateState(editMode, selectedId);
}

// ---- CategoryDragController ----------------------------------------------------------------------

CategoryDragController::CategoryDragController(AppDataState &state, QObject *parent) : QObject(parent), m_state(&state) {}

void CategoryDragController::registerHeader(CategoryRowHeader *header) {
    // Headers of discarded trees leave null pointers behind. Clearing them at each registration
    // keeps the list from growing with every rebuild.
    m_headers.removeIf([](const QPointer<CategoryRowHeader> &h) { return h.isNull(); });
    m_headers.append(header);
}

void CategoryDragController::begin(CategoryRowHeader *source, QPoint hotSpot, QPoint globalPos) {
    // Closes a drag that is still open, with its marker, its feedback and its finished signal,
    // before the new one overwrites the fields.
    end();
    // Has to be set before moveTo, which looks the dragged category up by this id.
    m_draggedId = source->category()->id;
    m_hotSpot = hotSpot;
    QWidget *window = source->window();
    // A child of the window, not of the row, so it can follow the pointer beyond the row and the
    // scroll area.
    m_feedback = new DragFeedback(source->feedbackPixmap(), window);
    m_feedback->show();
    m_feedback->raise();
    moveTo(globalPos);
}

CategoryRowHeader *CategoryDragController::headerAt(QPoint globalPos) const {
    for (const auto &header : m_headers) {
        // A header may have been destroyed since the last registration, hence the null test.
        if (!header || !header->isVisible())
            continue;
        const QPoint local = header->mapFromGlobal(globalPos);
        // Rows of a collapsed column lie outside what their parents show.
        if (header->rect().contains(local) && header->visibleRegion().contains(local))
            return header;
    }
    return nullptr;
}

// Moves the feedback and works out the target from scratch. Both categories are looked up again on
// each call, so one deleted during the drag simply leaves no target.
void CategoryDragController::moveTo(QPoint globalPos) {
    if (!isDragging() || !m_state)
        return;
    if (m_feedback)
        m_feedback->move(m_feedback->parentWidget()->mapFromGlobal(globalPos - m_hotSpot));
    CategoryRowHeader *header = headerAt(globalPos);
    const auto dragged = m_state->findCategoryById(m_draggedId);
    const auto target = header && header->acceptsDrops() ? m_state->findCategoryById(header->category()->id) : nullptr;
    // A category must not end up below itself, so its own descendants are refused as targets.
    // Clearing the target also removes the marker, and a release here then drops nothing.
    if (!dragged || !target || isOwnDescendant(*m_state, *dragged, *target)) {
        setTarget(nullptr, DropPosition::None);
        return;
    }
    // The upper edge of the feedback decides, not the pointer. With the pointer at 500, held 20
    // below that edge, and a header starting at 470, the offset passed on is 480 - 470 = 10.
    const int feedbackTop = globalPos.y() - m_hotSpot.y();
    setTarget(header, categoryDropPosition(feedbackTop - header->mapToGlobal(QPoint(0, 0)).y()));
}

void CategoryDragController::setTarget(CategoryRowHeader *header, DropPosition position) {
    // The old header loses its marker before the new one gets it, so at most one row is marked.
    if (m_target && m_target != header)
        m_target->setDropPosition(DropPosition::None);
    m_target = header;
    if (header)
        header->setDropPosition(position);
}

// Returns what dropCategory reports, or false when there is no target.
bool CategoryDragController::finish(QPoint globalPos) {
    // Evaluates the release point itself, which may differ from the last move event.
    moveTo(globalPos);
    bool moved = false;
    // The position is read back from the header, so the drop matches the marker shown. This has to
    // precede end(), which clears both the target and the dragged id.
    if (m_target && m_state)
        moved = dropCategory(*m_state, m_target->dropPosition(), m_draggedId, m_target->category()->id);
    end();
    return moved;
}

void CategoryDragController::cancel() { end(); }

void CategoryDragController::end() {
    // Read before the id is cleared. begin() calls this with no drag running as well, and then
    // finished must not be emitted.
    const bool was = isDragging();
    setTarget(nullptr, DropPosition::None);
    if (m_feedback)
        delete m_feedback;
    m_draggedId.clear();
    // Emitted last, so a slot finds the controller idle and may rebuild the tree or begin another
    // drag.
    if (was)
        emit finished();
}

// ---- AddCategoryButton ---------------------------------------------------------------------------

AddCategoryButton::AddCategoryButton(AppDataState &state, QWidget *parent) : InkButton(parent), m_state(&state) {
    setRadius(scaled(8));
    setFixedHeight(int(rowHeight()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Passes no category id, whereas the add glyph of a row passes the id of its own category.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            openCategoryDialog(this, *m_state, std::nullopt, QString());
    });
}

QSize AddCategoryButton::sizeHint() const { return QSize(px(160), int(rowHeight())); }

void AddCategoryButton::paintContent(QPainter &p, const QRectF &rect) {
    const TextStyle style = bodyStyle(17).withColor(brandColor());
    p.setFont(style.font());
    p.setPen(style.color);
    p.drawText(rect.adjusted(scaled(8), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, uiText(QStringLiteral("新增")));
}

} // namespace brevane
