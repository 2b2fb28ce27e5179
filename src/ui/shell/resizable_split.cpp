/*
 * Lays out two panes with a draggable divider, or the left pane alone when the width is below the
 * breakpoint. The divider reports horizontal steps, onDrag turns them into a new split value, and
 * relayout applies it to the panes. The value is either a width in pixels or a fraction of the
 * total width. Each relayout also queues one clamping pass, which corrects a value outside the
 * limits and reports the correction through the callback.
 */
#include "ui/shell/resizable_split.h"

#include "ui/kit/theme.h"
#include "ui/shell/navigator.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace brevane {

PaneHost::PaneHost(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child) {
    if (child) {
        // setParent hides a widget, so it has to be shown again afterwards.
        child->setParent(this);
        child->show();
    }
}

void PaneHost::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
}

QSize paneSize(const QWidget *widget) {
    // The nearest PaneHost above the widget, or the widget itself, decides. Without one the result
    // is an invalid QSize, not a zero one.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *host = qobject_cast<const PaneHost *>(w))
            return host->child() ? host->child()->size() : host->size();
    return {};
}

SplitDivider::SplitDivider(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::SplitHCursor);
    setFixedWidth(dividerWidth());
}

int SplitDivider::dividerWidth() { return int(std::lround(scaled(2) + 2 * scaled(4))); }

void SplitDivider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), greyShade(0.96));
    const double line = scaled(2);
    painter.fillRect(QRectF((width() - line) / 2.0, 0, line, height()), greyShade(0.8));
}

void SplitDivider::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Global coordinates are used because the divider moves along with the drag, which would shift
    // positions measured inside it.
    m_lastX = event->globalPosition().x();
    event->accept();
}

void SplitDivider::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging)
        return;
    const double x = event->globalPosition().x();
    const double dx = x - m_lastX;
    m_lastX = x;
    if (dx != 0)
        emit dragged(dx);
}

void SplitDivider::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

ResizableSplit::ResizableSplit(QWidget *left, std::function<QWidget *()> buildRight, double initial, Limits limits,
                               std::function<void(double)> onChanged, QWidget *parent)
    : QWidget(parent), m_left(left), m_divider(new SplitDivider(this)), m_buildRight(std::move(buildRight)),
      m_onChanged(std::move(onChanged)), m_limits(limits), m_initial(initial), m_value(initial) {
    if (m_left) {
        m_left->setParent(this);
        m_left->show();
    }
    m_divider->hide();
    connect(m_divider, &SplitDivider::dragged, this, &ResizableSplit::onDrag);
}

void ResizableSplit::setInitialValue(double initial) {
    // Compares with the last initial value, not the current one, so passing the same initial again
    // does not undo what the user dragged.
    if (initial == m_initial)
        return;
    m_initial = initial;
    m_value = initial;
    relayout();
}

double ResizableSplit::leftWidthFor(double value, double width, const Limits &limits) {
    // With limits 200 and 400, a value of 0.3 at width 1000 gives 300 pixels, while a value of 500
    // is taken as pixels and cut to 400.
    const double wanted = value >= 1 ? value : value * width;
    return std::clamp(wanted, double(limits.minimum), double(limits.maximum));
}

double ResizableSplit::clampValue(double x, double width, const Limits &limits) {
    if (x > 1)
        return std::clamp(x, double(limits.minimum), double(limits.maximum));
    // Without a width there is nothing to measure against, and the divisions below would divide by
    // zero.
    if (width <= 0)
        return std::clamp(x, 0.0, 1.0);
    const double p = x * width;
    double out = x;
    // The limits are in pixels, so they are turned back into fractions: 0.1 of 1000 is 100, below
    // a minimum of 200, and becomes 0.2. If the whole width is smaller than the minimum, the
    // quotient exceeds 1 and the last clamp cuts it to 1.
    if (p <= limits.minimum)
        out = limits.minimum / width;
    else if (p >= limits.maximum)
        out = limits.maximum / width;
    return std::clamp(out, 0.0, 1.0);
}

void ResizableSplit::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ResizableSplit::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), greyShade(0.96));
}

void ResizableSplit::relayout() {
    const int w = width();
    const int h = height();
    if (w >= m_limits.breakpoint) {
        // The right pane is built only once there is room for it, kept while the split stays wide,
        // and built anew after a narrow phase has removed it.
        if (!m_right && m_buildRight) {
            m_right = m_buildRight();
            if (m_right)
                m_right->setParent(this);
        }
        const int leftWidth = int(std::lround(leftWidthFor(m_value, w, m_limits)));
        const int dividerWidth = SplitDivider::dividerWidth();
        if (m_left)
            m_left->setGeometry(0, 0, leftWidth, h);
        m_divider->setGeometry(leftWidth, 0, dividerWidth, h);
        m_divider->show();
        if (m_right) {
            m_right->setGeometry(leftWidth + dividerWidth, 0, std::max(0, w - leftWidth - dividerWidth), h);
            m_right->show();
        }
    } else {
        if (m_right) {
            // The content navigator goes with the pane: routes open on the root navigator from now on.
            Navigator::retireWithin(m_right);
            m_right->hide();
            m_right->deleteLater();
            m_right = nullptr;
        }
        m_divider->hide();
        if (m_left)
            m_left->setGeometry(0, 0, w, h);
    }
    // The flag merges several relayouts into one pass. Running it from the event loop keeps the
    // callback out of the resize event being handled.
    if (!m_clampQueued) {
        m_clampQueued = true;
        QTimer::singleShot(0, this, &ResizableSplit::clampAfterLayout);
    }
}

void ResizableSplit::clampAfterLayout() {
    // Reset first, so that the relayout below can queue another pass. That pass finds the value
    // already within the limits and returns, which ends the cycle.
    m_clampQueued = false;
    const double clamped = clampValue(m_value, width(), m_limits);
    if (clamped == m_value)
        return;
    m_value = clamped;
    relayout();
    if (m_onChanged)
        m_onChanged(m_value);
}

void ResizableSplit::onDrag(double dx) {
    const double w = width();
    // The step is added in the value's own unit: 50 pixels at width 1000 turn 300 into 350, but
    // 0.3 into 0.35.
    double next = m_value > 1 ? m_value + dx : (w > 0 ? m_value + dx / w : m_value);
    // A pixel width stays one however far a single step goes (a sum of 1 or less would read as a fraction).
    if (m_value > 1 && next <= 1)
        next = m_limits.minimum;
    m_value = clampValue(next, w, m_limits);
    relayout();
    if (m_onChanged)
        m_onChanged(m_value);
}

} // namespace brevane
