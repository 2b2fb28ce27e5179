#pragma once

// Toasts: short messages drawn in an overlay layer of the window, above pages and dialogs,
// that disappear by themselves; and the minimum display time of busy dialogs.
//
// Overlays added as direct children of a window (dialog routes, menus, busy overlays) must call
// raiseToastLayer(window) after they are shown, so that toasts stay on top. Layers also raise
// themselves when a child is added to the window.

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace brevane {

/// Time source and timers of the kit (toasts, minimum display); tests install a manual clock.
class KitClock {
public:
    virtual ~KitClock() = default;
    /// The current wall-clock time.
    virtual QDateTime now() const = 0;
    /// Runs fn once after ms milliseconds, unless context (when given) is destroyed first.
    virtual void singleShot(int ms, QObject *context, std::function<void()> fn) = 0;
};

/// The clock in use (the real one unless a test installed another).
KitClock &kitClock();

/// Installs a clock (nullptr restores the real clock); the caller keeps ownership.
void setKitClock(KitClock *clock);

/// Timings of the toast queue in milliseconds.
struct ToastTimings {
    static constexpr int showFor = 2000;     ///< a toast is removed this long after it was shown
    static constexpr int animation = 600;    ///< insert and remove animations
    static constexpr int layerRemoval = 300; ///< an emptied layer goes this long after the last removal
    static constexpr int newLayerDelay = 300;///< first toast of a new layer is added after this
    static constexpr int existingLayerDelay = 10;
    static constexpr int listWidth = 400;    ///< pixels, not scaled
};

/// Shows text as a toast in the window of context. alignment is a point of the window's
/// alignment space (x and y from −1 to 1); the default is the bottom centre. Callers pass translated text.
void showToast(const QString &text, QWidget *context, QPointF alignment = QPointF(0, 1));

/// Raises every toast layer of the window above its other children.
void raiseToastLayer(QWidget *window);

/// Milliseconds to wait before closing a busy dialog whose task has run for elapsedMicroseconds:
/// 0 when the whole seconds elapsed are 3 or more, else (3 − whole seconds) × 1000.
qint64 minimumDisplayDelayMs(qint64 elapsedMicroseconds);

/// Runs callback once at least three whole seconds have passed since start (see minimumDisplayDelayMs).
/// The callback is dropped when context (if given) is destroyed first.
void runAfterMinimumDisplay(std::function<void()> callback, const QDateTime &start, QObject *context = nullptr);

class ToastItem;

/// The overlay layer of one alignment in one window: a 400-pixel-wide list of toasts.
class ToastLayer : public QWidget {
    Q_OBJECT
public:
    ToastLayer(QWidget *window, QPointF alignment);

    /// The alignment this layer serves.
    QPointF alignment() const { return m_alignment; }
    /// Texts of the toasts in the list, newest first (toasts leaving the list are not counted).
    QStringList texts() const;
    /// True once the layer has been removed (it is deleted later).
    bool isRemoved() const { return m_removed; }

    /// Schedules a toast (added after the layer's insertion delay).
    void enqueue(const QString &text, int delayMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void insertNow(const QString &text);
    void removeItem(ToastItem *item);
    void finishRemoval(ToastItem *item);
    void maybeRemoveLayer();
    void relayout();

    QPointF m_alignment;
    QList<ToastItem *> m_items;   // newest first
    QList<ToastItem *> m_leaving; // animating out
    int m_pending = 0;
    bool m_removed = false;
};

/// The live toast layers of a window.
QList<ToastLayer *> toastLayers(QWidget *window);

/// One toast: the text in the 17 body style, white, on a rounded grey box.
class ToastItem : public QWidget {
    Q_OBJECT
public:
    ToastItem(const QString &text, QWidget *parent);

    const QString &text() const { return m_text; }
    /// Full height of the toast including its outer margin, for a list of the given width.
    int fullHeight(int width) const;
    /// How far the toast is shown (0 to 1); drives its height and opacity.
    double presence() const { return m_presence; }
    /// Animates presence to target over the toast animation time.
    void animateTo(double target, std::function<void()> onStep);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect bubbleRect(int width) const;

    QString m_text;
    double m_presence = 0;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace brevane
