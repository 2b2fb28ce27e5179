#pragma once

// Swipe-to-reveal rows: a row whose content slides aside (mouse drag or horizontal trackpad
// scroll) to reveal round action buttons at its end; rows of one group keep at most one open.

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/kit/icons.h"

class QVariantAnimation;
class QTimer;

namespace brevane {

/// One action revealed by a swipe: a colour, a glyph and what a tap does.
struct SwipeAction {
    QColor color;
    Glyph glyph;
    std::function<void()> onTap;
};

class SwipeRow;

/// Coordinates the swipe rows below one list widget: opening a row closes the others, and a tap
/// on any row of the group closes the open one.
class SwipeGroup : public QObject {
    Q_OBJECT
public:
    /// A group for the rows below list (owned by list).
    explicit SwipeGroup(QWidget *list);

    /// The group that a widget's nearest ancestor list carries, or nullptr.
    static SwipeGroup *of(const QWidget *widget);

    /// The open row, or nullptr.
    SwipeRow *openRow() const { return m_open; }
    /// Closes every open row except the given one.
    void closeAll(SwipeRow *except = nullptr);

private:
    friend class SwipeRow;
    void rowOpening(SwipeRow *row);
    void rowClosed(SwipeRow *row);

    QPointer<SwipeRow> m_open;
};

/// A row that reveals its actions from its end side when swiped horizontally.
class SwipeRow : public QWidget {
    Q_OBJECT
public:
    /// content becomes a child of the row. extentRatio is the revealed share of the row's width;
    /// without it, (number of actions × scaled(44)) / width at the first layout, kept afterwards.
    SwipeRow(QWidget *content, QList<SwipeAction> actions, std::optional<double> extentRatio = std::nullopt,
             bool enabled = true, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    /// True while the row is open or opening.
    bool isOpen() const { return m_open; }
    /// How far the content is moved aside, in pixels (0 closed, extent() open).
    double offset() const { return m_offset; }
    /// Width of the revealed part when open.
    double extent() const;
    /// The extent ratio in use (0 until the first layout when none was given).
    double extentRatio() const { return m_ratio.value_or(0); }

    /// Opens the row (closing the group's other rows).
    void open(bool animate = true);
    /// Closes the row.
    void close(bool animate = true);
    /// Turns swiping on or off; turning it off closes the row.
    void setSwipeEnabled(bool enabled);
    bool swipeEnabled() const { return m_enabled; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    /// Emitted when the row settles open (true) or closed (false).
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void watch(QObject *object);
    void setOffset(double offset);
    void animateTo(double target);
    void settle();
    void layoutChildren();
    bool handleMouse(QObject *watched, QEvent *event);
    bool handleWheel(QEvent *event);

    QWidget *m_content;
    QWidget *m_actionsPane;
    QList<SwipeAction> m_actions;
    std::optional<double> m_ratio;
    bool m_enabled;
    bool m_open = false;
    double m_offset = 0;
    QPointer<QVariantAnimation> m_animation;
    QTimer *m_wheelSettle;

    // Gesture state.
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_tapToClose = false;
    bool m_cancelling = false;
    QPointF m_pressGlobal;
    double m_pressOffset = 0;
};

/// A swipe row around child (see SwipeRow).
SwipeRow *withSwipeActions(QWidget *child, QList<SwipeAction> actions, std::optional<double> extentRatio = std::nullopt,
                           bool enabled = true);

/// Gives list a SwipeGroup for the swipe rows below it; returns list.
QWidget *withSwipeGroup(QWidget *list);

} // namespace brevane
