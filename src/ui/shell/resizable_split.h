#pragma once

// The home split: a left pane and, from the breakpoint on, a divider and a right pane. The split
// value is a pixel width (> 1) or a fraction of the split's width (0 to 1).

#include <QPointer>
#include <QWidget>

#include <functional>

namespace brevane {

/// Wraps one pane of the split; descendants ask it for the pane's size (paneSize).
class PaneHost : public QWidget {
    Q_OBJECT
public:
    explicit PaneHost(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_child;
};

/// The rendered size of the child of the nearest PaneHost holding widget (an empty size when none).
QSize paneSize(const QWidget *widget);

/// The draggable line between the panes.
class SplitDivider : public QWidget {
    Q_OBJECT
public:
    explicit SplitDivider(QWidget *parent = nullptr);
    /// scaled(2) of line with scaled(4) of space on each side.
    static int dividerWidth();

signals:
    /// The pointer moved dx pixels while the divider was held.
    void dragged(double dx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_dragging = false;
    double m_lastX = 0;
};

/// Left pane, divider and right pane with a remembered, clamped split value.
class ResizableSplit : public QWidget {
    Q_OBJECT
public:
    /// Bounds of the split in pixels (not scaled).
    struct Limits {
        int breakpoint = 500;
        int minimum = 300;
        int maximum = 520;
    };

    /// left is owned by the split; buildRight makes the right pane each time the split grows to the
    /// breakpoint (the pane is destroyed below it). onChanged receives every new value.
    ResizableSplit(QWidget *left, std::function<QWidget *()> buildRight, double initial, Limits limits,
                   std::function<void(double)> onChanged, QWidget *parent = nullptr);

    /// The current value.
    double value() const { return m_value; }
    /// A rebuild with another initial value: the split takes it.
    void setInitialValue(double initial);

    QWidget *leftView() const { return m_left; }
    /// The right pane, or nullptr below the breakpoint.
    QWidget *rightView() const { return m_right; }
    SplitDivider *divider() const { return m_divider; }
    const Limits &limits() const { return m_limits; }

    /// Width of the left pane for a value and a split width (pixels or fraction, kept within the limits).
    static double leftWidthFor(double value, double width, const Limits &limits);
    /// The value kept within the limits for a split width.
    static double clampValue(double value, double width, const Limits &limits);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();
    void clampAfterLayout();
    void onDrag(double dx);

    QPointer<QWidget> m_left;
    QPointer<QWidget> m_right;
    SplitDivider *m_divider;
    std::function<QWidget *()> m_buildRight;
    std::function<void(double)> m_onChanged;
    Limits m_limits;
    double m_initial;
    double m_value;
    bool m_clampQueued = false;
};

} // namespace brevane
