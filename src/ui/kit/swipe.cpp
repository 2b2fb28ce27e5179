/*
 * Lets a list row be dragged or scrolled sideways to uncover action buttons behind its right edge.
 * SwipeRow filters the mouse and wheel events of its content and turns them into m_offset, the
 * distance the content is shifted left, which layoutChildren() applies. When a gesture ends,
 * settle() picks open() or close(), and these animate to the full extent or to zero. A SwipeGroup
 * attached to the list remembers one row and closes it when another opens; rows look it up through
 * their parents and work alone if there is none.
 */
#include "ui/kit/swipe.h"

#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace brevane {

namespace {

constexpr int kDragThreshold = 8;
constexpr int kSnapMs = 200;
// Object name of the group a list holds, found from its rows.
const QString kGroupName = QStringLiteral("brevane_swipe_group");

/// A round action button: an oval in the action colour with the glyph in white.
class SwipeActionButton : public QAbstractButton {
public:
    SwipeActionButton(const SwipeAction &action, QWidget *parent) : QAbstractButton(parent), m_action(action) {
        setCursor(Qt::PointingHandCursor);
        // Keeps the keyboard focus where it was when an action is clicked.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(px(40), px(40));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = m_action.color;
        if (isDown())
            fill = fill.darker(110);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        paintGlyph(p, QRectF(rect()), m_action.glyph, scaled(24), greyShade(1));
    }

private:
    SwipeAction m_action;
};

} // namespace

// ---- SwipeGroup ------------------------------------------------------------------------------

SwipeGroup::SwipeGroup(QWidget *list) : QObject(list) { setObjectName(kGroupName); }

// Finds the nearest group by walking up from the widget itself, looking at the direct children of
// each ancestor. Returns null outside a group.
SwipeGroup *SwipeGroup::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *g = w->findChild<SwipeGroup *>(kGroupName, Qt::FindDirectChildrenOnly))
            return g;
    }
    return nullptr;
}

void SwipeGroup::closeAll(SwipeRow *except) {
    if (m_open && m_open != except)
        m_open->close();
}

void SwipeGroup::rowOpening(SwipeRow *row) {
    // close() comes back through rowClosed(), which clears m_open, so the new row is recorded only
    // afterwards.
    if (m_open && m_open != row)
        m_open->close();
    m_open = row;
}

void SwipeGroup::rowClosed(SwipeRow *row) {
    // A row that closes after another has taken its place must not clear the newer entry.
    if (m_open == row)
        m_open = nullptr;
}

// ---- SwipeRow --------------------------------------------------------------------------------

SwipeRow::SwipeRow(QWidget *content, QList<SwipeAction> actions, std::optional<double> extentRatio, bool enabled,
                   QWidget *parent)
    : QWidget(parent), m_content(content), m_actions(std::move(actions)), m_ratio(extentRatio), m_enabled(enabled) {
    m_actionsPane = new QWidget(this);
    for (const SwipeAction &action : m_actions) {
        auto *button = new SwipeActionButton(action, m_actionsPane);
        const auto onTap = action.onTap;
        connect(button, &QAbstractButton::clicked, this, [this, onTap] {
            // onTap may delete this row, for instance when the action removes its list entry, so
            // the row is checked before it is closed.
            QPointer<SwipeRow> self(this);
            if (onTap)
                onTap();
            if (self)
                self->close();
        });
    }
    m_content->setParent(this);
    // setParent() hides a widget, so it has to be shown again. Raising it puts it above the
    // actions pane, which it covers until it is shifted.
    m_content->show();
    m_content->raise();
    m_actionsPane->hide();
    watch(m_content);

    m_wheelSettle = new QTimer(this);
    m_wheelSettle->setSingleShot(true);
    // Wheel input has no release event. The timer restarts on each handled wheel event, so 150 ms
    // without one counts as the end of the gesture.
    m_wheelSettle->setInterval(150);
    connect(m_wheelSettle, &QTimer::timeout, this, &SwipeRow::settle);

    QSizePolicy policy = m_content->sizePolicy();
    setSizePolicy(QSizePolicy::Preferred, policy.verticalPolicy());
}

// Mouse events go to the innermost widget first, so the filter is needed on every widget inside
// the content. The action buttons are not watched and receive their clicks directly.
void SwipeRow::watch(QObject *object) {
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType())
            watch(child);
    }
}

// Zero until the ratio is known, which also holds the offset at zero.
double SwipeRow::extent() const { return m_ratio.value_or(0) * width(); }

QSize SwipeRow::sizeHint() const { return m_content->sizeHint(); }
QSize SwipeRow::minimumSizeHint() const { return m_content->minimumSizeHint(); }
bool SwipeRow::hasHeightForWidth() const { return m_content->hasHeightForWidth(); }
int SwipeRow::heightForWidth(int width) const { return m_content->heightForWidth(width); }

void SwipeRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The default is computed once, at the first width above zero, and then kept as a ratio. If
    // scaled(44) is 44.0, two actions in a 400 wide row give 0.22, and widening the row to 500
    // makes the extent 110.
    if (!m_ratio && width() > 0)
        m_ratio = m_actions.size() * scaled(44) / width();
    // An open row stays fully open at its new width. A running animation is left to set the offset
    // itself.
    if (m_open && !m_animation)
        m_offset = extent();
    m_offset = std::clamp(m_offset, 0.0, extent());
    layoutChildren();
}

bool SwipeRow::event(QEvent *event) {
    // The row has no layout and passes on the content's size hints, so it must tell its own parent
    // when the content's wishes change.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

void SwipeRow::layoutChildren() {
    const int w = width();
    const int h = height();
    const int ext = int(std::lround(extent()));
    m_actionsPane->setGeometry(w - ext, 0, ext, h);
    const auto buttons = m_actionsPane->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
    if (!buttons.isEmpty()) {
        // Each button is centred in an equal slot. An extent of 88 with two buttons 40 wide gives
        // slots of 44 and positions 2 and 46.
        const double slot = double(ext) / buttons.size();
        for (int i = 0; i < buttons.size(); ++i) {
            QAbstractButton *b = buttons.at(i);
            const int x = int(std::lround(slot * i + (slot - b->width()) / 2));
            b->move(x, (h - b->height()) / 2);
        }
    }
    // Hidden while closed, so the buttons cannot show through content that is partly transparent.
    m_actionsPane->setVisible(m_offset > 0.5);
    // The content is moved but not narrowed, so its layout stays the same during a swipe and its
    // left part is clipped by the row.
    m_content->setGeometry(-int(std::lround(m_offset)), 0, w, h);
}

void SwipeRow::setOffset(double offset) {
    m_offset = std::clamp(offset, 0.0, extent());
    layoutChildren();
}

void SwipeRow::animateTo(double target) {
    // Two animations must not write the offset together. Stopping one midway emits no finished
    // signal, so its old target is not applied.
    if (m_animation)
        m_animation->stop();
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(kSnapMs);
    anim->setStartValue(m_offset);
    anim->setEndValue(target);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOffset(v.toDouble()); });
    connect(anim, &QVariantAnimation::finished, this, [this, target] { setOffset(target); });
    m_animation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SwipeRow::open(bool animate) {
    if (!m_enabled || m_actions.isEmpty())
        return;
    // Other rows in the group close before this one changes its state.
    if (SwipeGroup *group = SwipeGroup::of(this))
        group->rowOpening(this);
    const bool changed = !m_open;
    m_open = true;
    if (animate)
        animateTo(extent());
    else {
        if (m_animation)
            m_animation->stop();
        setOffset(extent());
    }
    // Emitted last and only on a real change, when m_open is already up to date; an animated row
    // may still be moving.
    if (changed)
        emit openChanged(true);
}

void SwipeRow::close(bool animate) {
    const bool changed = m_open;
    m_open = false;
    if (SwipeGroup *group = SwipeGroup::of(this))
        group->rowClosed(this);
    // The offset can be above zero although m_open is false, after a short drag. The row then
    // slides back without emitting openChanged.
    if (animate && m_offset > 0)
        animateTo(0);
    else {
        if (m_animation)
            m_animation->stop();
        setOffset(0);
    }
    if (changed)
        emit openChanged(false);
}

void SwipeRow::setSwipeEnabled(bool enabled) {
    m_enabled = enabled;
    // Closes at once, and also resets a row that is only partly uncovered.
    if (!enabled && (m_open || m_offset > 0))
        close(false);
}

void SwipeRow::settle() {
    // Exactly half still closes: with an extent of 88, an offset of 44 goes back and 45 opens.
    if (m_offset > extent() / 2)
        open();
    else
        close();
}

bool SwipeRow::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    // Widgets added to the content later need the filter too, along with the children they already
    // have.
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            watch(child);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return handleMouse(watched, event);
    case QEvent::Wheel:
        return handleWheel(event);
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool SwipeRow::handleMouse(QObject *watched, QEvent *event) {
    // Lets the release sent below reach its widget without being handled as part of the gesture.
    if (m_cancelling)
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    const QPointF global = me->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it must start a gesture as well.
    case QEvent::MouseButtonDblClick:
        if (me->button() != Qt::LeftButton)
            return false;
        if (SwipeGroup *group = SwipeGroup::of(this))
            group->closeAll(this);
        m_pressed = true;
        m_dragging = false;
        m_pressGlobal = global;
        m_pressOffset = m_offset;
        // A tap on the content of an open row closes it and goes no further.
        m_tapToClose = m_open || m_offset > 0;
        // The content stops where it is, and m_pressOffset lets a drag continue from that point.
        if (m_animation)
            m_animation->stop();
        return m_tapToClose;
    case QEvent::MouseMove: {
        if (!m_pressed || !(me->buttons() & Qt::LeftButton))
            return false;
        const QPointF d = global - m_pressGlobal;
        if (!m_dragging) {
            // A drag needs more than 8 pixels sideways and more sideways than vertical movement:
            // (9, 3) starts one, (8, 0) and (9, 9) do not. Until then the event goes on to the
            // content, unless the press was already swallowed.
            if (!m_enabled || std::abs(d.x()) <= kDragThreshold || std::abs(d.x()) <= std::abs(d.y()))
                return m_tapToClose;
            m_dragging = true;
            if (!m_tapToClose) {
                // The pressed widget lost the gesture: hand it a release far outside so it cancels.
                if (auto *target = qobject_cast<QWidget *>(watched)) {
                    // sendEvent() runs this filter again before it returns. Without the flag the
                    // release would be taken as the end of the drag that is just starting.
                    m_cancelling = true;
                    QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-100000, -100000),
                                       QPointF(-100000, -100000), Qt::LeftButton, Qt::NoButton, me->modifiers());
                    QApplication::sendEvent(target, &cancel);
                    m_cancelling = false;
                }
            }
            if (SwipeGroup *group = SwipeGroup::of(this))
                group->rowOpening(this);
        }
        // Moving left gives a negative x, so 30 pixels to the left from a closed row gives an
        // offset of 30. setOffset() stops it at both ends.
        setOffset(m_pressOffset - d.x());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // A release the content ignores passes through its parents and arrives here again.
        // m_pressed is false by then, so the repeats do nothing.
        if (!m_pressed || me->button() != Qt::LeftButton)
            return false;
        m_pressed = false;
        if (m_dragging) {
            m_dragging = false;
            settle();
            return true;
        }
        if (m_tapToClose) {
            m_tapToClose = false;
            close();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool SwipeRow::handleWheel(QEvent *event) {
    auto *we = static_cast<QWheelEvent *>(event);
    const QPoint pixel = we->pixelDelta();
    const QPoint angle = we->angleDelta();
    // Pixel deltas are used when the device supplies them. Otherwise an angle of 120, one usual
    // wheel notch, becomes 30 pixels.
    const double dx = !pixel.isNull() ? pixel.x() : angle.x() / 4.0;
    const double dy = !pixel.isNull() ? pixel.y() : angle.y() / 4.0;
    // Mainly vertical scrolling, including a tie, is left for the list.
    if (!m_enabled || m_actions.isEmpty() || std::abs(dx) <= std::abs(dy))
        return false;
    if (m_animation)
        m_animation->stop();
    // Claims the group only when leaving the closed position, not on every wheel event of the same
    // scroll.
    if (m_offset == 0)
        if (SwipeGroup *group = SwipeGroup::of(this))
            group->rowOpening(this);
    // Scrolling towards the end (content moving left) reveals the actions.
    setOffset(m_offset - dx);
    m_wheelSettle->start();
    return true;
}

SwipeRow *withSwipeActions(QWidget *child, QList<SwipeAction> actions, std::optional<double> extentRatio, bool enabled) {
    // The row takes over child as its own child but has no parent yet, so the caller must place it
    // in a layout or give it one.
    return new SwipeRow(child, std::move(actions), extentRatio, enabled);
}

QWidget *withSwipeGroup(QWidget *list) {
    // Calling this twice on a list keeps the first group, and a null list is returned unchanged.
    // The group is a child of the list and is deleted with it.
    if (list && !list->findChild<SwipeGroup *>(kGroupName, Qt::FindDirectChildrenOnly))
        new SwipeGroup(list);
    return list;
}

} // namespace brevane
