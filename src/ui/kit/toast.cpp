/*
 * Shows short messages that grow in, wait and shrink away in an overlay of the window. showToast()
 * finds the window and reuses its live layer for the same alignment or makes one; from there
 * timers carry each toast through insertion, removal and deletion, and finally the empty layer
 * deletes itself. These delays run on the replaceable KitClock, while the animations run on Qt's
 * own timing, so a manual clock does not advance them. At each animation step relayout()
 * recomputes the geometry from the toasts' presence.
 */
#include "ui/kit/toast.h"

#include "ui/kit/theme.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace brevane {

namespace {

class RealClock final : public KitClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void singleShot(int ms, QObject *context, std::function<void()> fn) override {
        if (context)
            QTimer::singleShot(ms, context, std::move(fn));
        else
            QTimer::singleShot(ms, qApp, std::move(fn));
    }
};

// Not owned: an installed clock has to be replaced through setKitClock() before it is destroyed.
KitClock *g_clock = nullptr;

RealClock &realClock() {
    static RealClock clock;
    return clock;
}

bool sameAlignment(QPointF a, QPointF b) {
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

} // namespace

KitClock &kitClock() { return g_clock ? *g_clock : realClock(); }

void setKitClock(KitClock *clock) { g_clock = clock; }

// Counts whole seconds, so the total display time can approach four seconds: 2,900,000
// microseconds count as 2 and give 1000 ms, 3.9 seconds in all.
qint64 minimumDisplayDelayMs(qint64 elapsedMicroseconds) {
    const qint64 seconds = elapsedMicroseconds / 1000000;
    return seconds >= 3 ? 0 : (3 - seconds) * 1000;
}

void runAfterMinimumDisplay(std::function<void()> callback, const QDateTime &start, QObject *context) {
    const qint64 elapsedUs = start.msecsTo(kitClock().now()) * 1000;
    const qint64 delay = minimumDisplayDelayMs(elapsedUs);
    if (delay == 0) {
        callback();
        return;
    }
    QPointer<QObject> guard(context);
    // Remembers that a context was given, because a null guard alone cannot tell a destroyed
    // context from none.
    const bool guarded = context != nullptr;
    kitClock().singleShot(int(delay), context, [callback = std::move(callback), guard, guarded] {
        if (guarded && !guard)
            return;
        callback();
    });
}

// ---- ToastItem -------------------------------------------------------------------------------

ToastItem::ToastItem(const QString &text, QWidget *parent) : QWidget(parent), m_text(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(bodyStyle(17).font());
}

// Wraps the text in the width left by margins and insets; the height of 100000 leaves wrapping to
// the width alone. At kDesignScale and width 400 the text gets 400 − 14 − 28 = 358 pixels, and a
// text 100 wide makes a bubble 128 wide at x = 136.
QRect ToastItem::bubbleRect(int width) const {
    const int margin = px(8);
    const int insetX = px(16);
    const int insetY = px(12);
    const int maxText = std::max(1, width - 2 * margin - 2 * insetX);
    const QFontMetrics fm(font());
    const QRect text = fm.boundingRect(QRect(0, 0, maxText, 100000), Qt::TextWordWrap | Qt::AlignCenter, m_text);
    const int w = std::min(maxText, text.width()) + 2 * insetX;
    const int h = text.height() + 2 * insetY;
    return QRect((width - w) / 2, margin, w, h);
}

int ToastItem::fullHeight(int width) const { return bubbleRect(width).height() + 2 * px(8); }

// Starts from the current presence, so a toast sent away while still growing shrinks from where it
// is. Presence is stored before onStep runs, because relayout() reads it there.
void ToastItem::animateTo(double target, std::function<void()> onStep) {
    if (m_animation)
        m_animation->stop();
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(ToastTimings::animation);
    anim->setStartValue(m_presence);
    anim->setEndValue(target);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, onStep](const QVariant &v) {
        m_presence = v.toDouble();
        update();
        if (onStep)
            onStep();
    });
    m_animation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastItem::paintEvent(QPaintEvent *) {
    if (m_presence <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::clamp(m_presence, 0.0, 1.0));
    // The bubble keeps its full size and the item's edges cut it: a 42-pixel bubble in an item 28
    // pixels high gets top −7 and loses 7 pixels at each end.
    QRect bubble = bubbleRect(width());
    // While the item grows or shrinks its bubble stays centred in the visible height.
    bubble.moveTop((height() - bubble.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(QRectF(bubble), scaled(22), scaled(22));
    p.fillPath(path, greyShade(0.5));
    p.setPen(greyShade(1));
    p.setFont(font());
    p.drawText(bubble.adjusted(px(16), px(12), -px(16), -px(12)), Qt::TextWordWrap | Qt::AlignCenter, m_text);
}

// ---- ToastLayer ------------------------------------------------------------------------------

ToastLayer::ToastLayer(QWidget *window, QPointF alignment) : QWidget(window), m_alignment(alignment) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    relayout();
    show();
    raise();
}

QStringList ToastLayer::texts() const {
    QStringList out;
    for (const ToastItem *item : m_items)
        out << item->text();
    return out;
}

void ToastLayer::enqueue(const QString &text, int delayMs) {
    // Counted from the moment of scheduling, so that an empty layer does not remove itself while a
    // toast is still waiting.
    ++m_pending;
    kitClock().singleShot(delayMs, this, [this, text] {
        --m_pending;
        insertNow(text);
    });
}

void ToastLayer::insertNow(const QString &text) {
    auto *item = new ToastItem(text, this);
    m_items.prepend(item);
    item->show();
    relayout();
    raise();
    item->animateTo(1.0, [this] { relayout(); });
    // The time runs from insertion and includes the 600 ms of growing, so the toast stands at full
    // size for about 1400 ms.
    kitClock().singleShot(ToastTimings::showFor, item, [this, item] { removeItem(item); });
}

// A toast no longer in m_items is ignored, so removal runs once. Moving it to m_leaving drops it
// from texts() but keeps its place in relayout() while it shrinks.
void ToastLayer::removeItem(ToastItem *item) {
    if (!m_items.removeOne(item))
        return;
    m_leaving.append(item);
    item->animateTo(0.0, [this] { relayout(); });
    kitClock().singleShot(ToastTimings::animation, item, [this, item] { finishRemoval(item); });
}

void ToastLayer::finishRemoval(ToastItem *item) {
    m_leaving.removeOne(item);
    item->hide();
    item->deleteLater();
    relayout();
    kitClock().singleShot(ToastTimings::layerRemoval, this, [this] { maybeRemoveLayer(); });
}

// Runs after each finished removal and acts just when nothing is shown, leaving or pending.
// m_removed hides the layer from toastLayers() until deletion, so a new toast gets a fresh layer.
void ToastLayer::maybeRemoveLayer() {
    if (m_removed || !m_items.isEmpty() || !m_leaving.isEmpty() || m_pending > 0)
        return;
    m_removed = true;
    hide();
    deleteLater();
}

void ToastLayer::relayout() {
    QWidget *win = parentWidget();
    if (!win)
        return;
    const int width = std::min(ToastTimings::listWidth, std::max(1, win->width()));
    // The list is reversed when the alignment lies in the lower half, so the newest toast sits nearest the edge.
    QList<ToastItem *> order = m_items;
    for (ToastItem *leaving : m_leaving)
        order.append(leaving);
    if (m_alignment.y() >= 0)
        std::reverse(order.begin(), order.end());
    int y = 0;
    for (ToastItem *item : order) {
        const int h = int(std::lround(item->fullHeight(width) * std::clamp(item->presence(), 0.0, 1.0)));
        item->setGeometry(0, y, width, h);
        y += h;
    }
    const int height = std::max(1, y);
    const double ax = std::clamp(m_alignment.x(), -1.0, 1.0);
    const double ay = std::clamp(m_alignment.y(), -1.0, 1.0);
    // Maps −1 to 1 onto the free space: a 400-pixel layer in a 1000-pixel window at x = 0 starts
    // at 300. As the height changes at each step, a bottom-aligned list grows upwards.
    const int left = int(std::lround((win->width() - width) * (ax + 1) / 2));
    const int top = int(std::lround((win->height() - height) * (ay + 1) / 2));
    setGeometry(left, top, width, height);
}

bool ToastLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            relayout();
        } else if (event->type() == QEvent::ChildAdded) {
            auto *child = static_cast<QChildEvent *>(event)->child();
            if (child != this && child->isWidgetType() && !qobject_cast<ToastLayer *>(child)) {
                QPointer<ToastLayer> self(this);
                // Waits for the event loop, because the event arrives while the child is still
                // being added and a later raise() by its creator would cover the toasts.
                QTimer::singleShot(0, this, [self] {
                    if (self && !self->m_removed)
                        self->raise();
                });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QList<ToastLayer *> toastLayers(QWidget *window) {
    QList<ToastLayer *> out;
    if (!window)
        return out;
    for (ToastLayer *layer : window->findChildren<ToastLayer *>(Qt::FindDirectChildrenOnly)) {
        if (!layer->isRemoved())
            out << layer;
    }
    return out;
}

void raiseToastLayer(QWidget *window) {
    for (ToastLayer *layer : toastLayers(window ? window->window() : nullptr))
        layer->raise();
}

// Falls back from the context's window to the active one, then to the first visible top-level
// widget; if there is none, the text is dropped.
void showToast(const QString &text, QWidget *context, QPointF alignment) {
    QWidget *window = context ? context->window() : QApplication::activeWindow();
    if (!window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget *w : tops) {
            if (w->isVisible()) {
                window = w;
                break;
            }
        }
    }
    if (!window)
        return;
    for (ToastLayer *layer : toastLayers(window)) {
        if (sameAlignment(layer->alignment(), alignment)) {
            layer->enqueue(text, ToastTimings::existingLayerDelay);
            return;
        }
    }
    auto *layer = new ToastLayer(window, alignment);
    layer->enqueue(text, ToastTimings::newLayerDelay);
}

} // namespace brevane
