/*
 * Builds styled labels, wraps widgets in containers and attaches behaviour to existing widgets.
 * The label makers end in restyleText(), so style and minimum height are set in one place.
 * withPadding(), withDecoration() and alignedTo() return a new container without a parent that
 * takes over the child, while the clip, tap, ripple and positioning helpers return the same child
 * with a helper object attached. Those objects work as event filters and are Qt children of the
 * widget they serve, so nobody stores them and they are deleted with it.
 */
#include "ui/kit/view_helpers.h"

#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

namespace brevane {

namespace {
int rounded(double v) { return int(std::lround(v)); }

constexpr int kWidgetMax = QWIDGETSIZE_MAX;

// Turns a constraint into a widget size. Infinity has no integer value, so it is caught before
// rounding and becomes Qt's largest size, which means no limit. Negative sizes become 0.
int clampSize(double v) {
    if (!std::isfinite(v) || v >= kWidgetMax)
        return kWidgetMax;
    return std::max(0, rounded(v));
}
} // namespace

// ---- Text ------------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent, Qt::TextElideMode elide)
    : QLabel(text, parent), m_elide(elide) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const {
    const QRect r = contentsRect();
    return QFontMetrics(font()).elidedText(text(), m_elide, std::max(0, r.width()));
}

// Lets a layout shrink the label down to the ellipsis plus 2 pixels instead of holding it at the
// width of the whole text. Text that is narrower still keeps its own smaller hint.
QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    const QFontMetrics fm(font());
    return QSize(std::min(hint.width(), fm.horizontalAdvance(QStringLiteral("…")) + 2), hint.height());
}

// Draws the string itself instead of calling QLabel's painting, so markup in the text is not
// interpreted and appears as typed.
void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QString shown = shownText();
    // Whether the text is cut depends on the current width, so the tool tip is brought up to date
    // at each paint and cleared once the text fits.
    setToolTip(shown == text() ? QString() : text());
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

QLabel *restyleText(QLabel *label, const TextStyle &style) {
    if (!label)
        return label;
    applyTextStyle(label, style);
    // A wrapping label gets no minimum here because its height depends on its width. A style
    // without a positive size sets none either.
    if (!label->wordWrap() && style.size > 0)
        label->setMinimumHeight(style.lineHeightPx());
    return label;
}

QLabel *styledText(const QString &text, const TextStyle &style, QWidget *parent) {
    return restyleText(new QLabel(text, parent), style);
}

// Keeps the kind of label as well: an ElidedLabel yields another one with the same cut position.
// The minimum size is not copied, since the height belongs to the new style.
QLabel *copyText(const QLabel *label, const TextStyle &style, QWidget *parent) {
    if (!label)
        return nullptr;
    QLabel *copy = nullptr;
    if (auto *elided = qobject_cast<const ElidedLabel *>(label))
        copy = new ElidedLabel(label->text(), parent, elided->elideMode());
    else
        copy = new QLabel(label->text(), parent);
    copy->setAlignment(label->alignment());
    copy->setWordWrap(label->wordWrap());
    copy->setTextFormat(label->textFormat());
    copy->setSizePolicy(label->sizePolicy());
    copy->setMaximumSize(label->maximumSize());
    // Restyling comes last because restyleText() reads the word wrap copied above to decide on a
    // minimum height.
    return restyleText(copy, style);
}

QLabel *smallText(const QString &text, QWidget *parent) { return styledText(text, bodyStyle(15), parent); }
QLabel *smallText(QLabel *label) { return restyleText(label, bodyStyle(15)); }
QLabel *smallLabelText(const QString &text, QWidget *parent) { return smallText(text, parent); }
QLabel *normalText(const QString &text, QWidget *parent) { return styledText(text, bodyStyle(17), parent); }
QLabel *normalText(QLabel *label) { return restyleText(label, bodyStyle(17)); }
QLabel *messageText(const QString &text, QWidget *parent) { return normalText(text, parent); }
QLabel *textInHeadingStyle(const QString &text, QWidget *parent) { return styledText(text, headingStyle(20), parent); }
QLabel *textInHeadingStyle(QLabel *label) { return restyleText(label, headingStyle(20)); }
QLabel *textInPageTitleStyle(const QString &text, QWidget *parent) { return styledText(text, headingStyle(22), parent); }
QLabel *textInPageTitleStyle(QLabel *label) { return restyleText(label, headingStyle(22)); }

// Sets the colour for every palette group, so a disabled label shows it too. ElidedLabel picks it
// up through its foreground role when it paints.
QLabel *textWithColor(QLabel *label, const QColor &color) {
    if (!label)
        return label;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
    return label;
}

QString formatText(const QString &templateText, const QStringList &values) {
    // One left-to-right pass, so a value that itself contains "%2" is not replaced again,
    // and "%10" is not read as "%1" followed by "0" when there are ten or more values.
    QString out;
    out.reserve(templateText.size());
    for (qsizetype i = 0; i < templateText.size(); ++i) {
        const QChar c = templateText.at(i);
        if (c == u'%' && i + 1 < templateText.size() && templateText.at(i + 1).isDigit()) {
            qsizetype j = i + 1;
            qsizetype best = -1;
            int number = 0;
            int bestNumber = 0;
            // Reads on through the digits and remembers the longest number that names a value.
            // With 12 values "%12" takes the twelfth; with 3 values it takes the first and the "2"
            // stays as text.
            while (j < templateText.size() && templateText.at(j).isDigit()) {
                number = number * 10 + templateText.at(j).digitValue();
                if (number >= 1 && number <= values.size()) {
                    best = j;
                    bestNumber = number;
                }
                // More digits can only make the number larger, so the search ends here, which also
                // keeps a long run of digits from overflowing number.
                if (number > values.size())
                    break;
                ++j;
            }
            if (best >= 0) {
                out += values.at(bestNumber - 1);
                // Points at the last digit used; the loop's own increment then steps past it.
                i = best;
                continue;
            }
        }
        // A "%" that matches no value lands here, and its digits follow on later turns, so "%5"
        // with two values stays "%5".
        out += c;
    }
    return out;
}

// ---- Insets and constraints ------------------------------------------------------------------

QMargins resolvePadding(const Padding &p) {
    // The nearest setting wins. With all 8, horizontal 16 and left 4, the margins are left 4,
    // right 16, top 8 and bottom 8.
    const double all = p.all.value_or(0);
    const double h = p.horizontal.value_or(all);
    const double v = p.vertical.value_or(all);
    return QMargins(rounded(p.left.value_or(h)), rounded(p.top.value_or(v)), rounded(p.right.value_or(h)),
                    rounded(p.bottom.value_or(v)));
}

// The layout makes child a Qt child of the new box, so the caller only has to give the box a
// parent. A null child leaves an empty box with the insets alone.
QWidget *withPadding(QWidget *child, const Padding &padding) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(resolvePadding(padding));
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    return box;
}

QWidget *withConstraints(QWidget *child, const Constraints &c) {
    if (!child)
        return child;
    double minW = c.minWidth, maxW = c.maxWidth, minH = 0, maxH = c.maxHeight;
    if (c.width) {
        // std::clamp needs an upper bound that is not below the lower one, hence the inner max. A
        // width of 500 with maxWidth 300 becomes 300 as both minimum and maximum, which fixes the
        // width.
        const double w = std::clamp(*c.width, minW, std::max(minW, maxW));
        minW = maxW = w;
    }
    if (c.height) {
        const double h = std::clamp(*c.height, minH, std::max(minH, maxH));
        minH = maxH = h;
    }
    child->setMinimumSize(clampSize(minW), clampSize(minH));
    child->setMaximumSize(clampSize(maxW), clampSize(maxH));
    return child;
}

// ---- Decoration and clipping -----------------------------------------------------------------

void paintDecoration(QPainter &painter, const QRectF &rect, const Decoration &d) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const BoxShadow &s : d.shadows) {
        // A blur approximated by stacked translucent outlines growing over the blur radius.
        const QRectF base = rect.translated(s.offset).adjusted(-s.spread, -s.spread, s.spread, s.spread);
        // At least one step, so that a blur of 0 does not divide by zero below.
        const int steps = std::max(1, int(std::ceil(s.blur)));
        QColor c = s.color;
        const double alpha = s.color.alphaF() / steps;
        // Goes from the widest, faintest outline to the narrowest, strongest one, so the layers
        // add up towards the middle. For blur 8 there are 8 steps: the growth falls from 4 to 0.5
        // pixels while the opacity rises from 1/32 to 1/4 of the shadow colour's.
        for (int i = steps; i >= 1; --i) {
            const double grow = s.blur * i / steps / 2.0;
            c.setAlphaF(std::min(1.0, alpha * (steps - i + 1) / steps * 2));
            painter.setBrush(c);
            painter.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), d.radius + grow, d.radius + grow);
        }
    }
    if (d.color.isValid()) {
        painter.setBrush(d.color);
        painter.drawRoundedRect(rect, d.radius, d.radius);
    }
    if (d.borderColor.isValid() && d.borderWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(d.borderColor, d.borderWidth));
        // Qt centres a stroke on its outline, so the outline moves in by half the width to keep
        // the border inside rect: a 2 pixel border is inset by 1.
        const double half = d.borderWidth / 2;
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), d.radius, d.radius);
    }
    painter.restore();
}

DecoratedBox::DecoratedBox(QWidget *child, Decoration decoration, QWidget *parent)
    : QWidget(parent), m_decoration(std::move(decoration)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void DecoratedBox::setDecoration(const Decoration &decoration) {
    m_decoration = decoration;
    update();
}

void DecoratedBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintDecoration(p, QRectF(rect()), m_decoration);
}

DecoratedBox *withDecoration(QWidget *child, const Decoration &decoration) {
    return new DecoratedBox(child, decoration);
}

QPainterPath roundedPath(const QRectF &r, const CornerRadii &radii) {
    const double all = radii.all.value_or(0);
    // No radius may pass half the shorter side, or neighbouring arcs would overlap. A radius of 16
    // in a 100 by 20 rectangle becomes 10.
    const double maxR = std::min(r.width(), r.height()) / 2;
    const double tl = std::min(maxR, radii.topLeft.value_or(all));
    const double tr = std::min(maxR, radii.topRight.value_or(all));
    const double bl = std::min(maxR, radii.bottomLeft.value_or(all));
    const double br = std::min(maxR, radii.bottomRight.value_or(all));
    QPainterPath path;
    // The outline runs clockwise from the end of the top left corner. Qt measures arc angles
    // counter-clockwise from three o'clock, so each corner sweeps by -90. A radius of 0 skips its
    // arc and leaves a sharp corner.
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

namespace {
/// Keeps a widget's mask in the shape of a path made from its current size.
class MaskKeeper : public QObject {
public:
    MaskKeeper(QWidget *target, std::function<QPainterPath(const QRectF &)> shape)
        : QObject(target), m_shape(std::move(shape)) {
        target->installEventFilter(this);
        // Applied at once, because a widget that already has its final size may get no further
        // resize event.
        apply(target);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize)
            apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void apply(QWidget *w) {
        // A region is built from whole pixel points, so the path is flattened to an integer
        // polygon. A widget without area keeps its present mask until a resize gives it one.
        if (w->width() > 0 && w->height() > 0)
            w->setMask(QRegion(m_shape(QRectF(w->rect())).toFillPolygon().toPolygon()));
    }
    std::function<QPainterPath(const QRectF &)> m_shape;
};
} // namespace

QWidget *withRoundedClip(QWidget *child, const CornerRadii &radii) {
    // The radii are captured by value because the shape function is called at later resizes, long
    // after this call has returned.
    if (child)
        new MaskKeeper(child, [radii](const QRectF &r) { return roundedPath(r, radii); });
    return child;
}

QWidget *withOvalClip(QWidget *child) {
    if (child)
        new MaskKeeper(child, [](const QRectF &r) {
            QPainterPath p;
            p.addEllipse(r);
            return p;
        });
    return child;
}

// ---- Input -----------------------------------------------------------------------------------

namespace {
// Turns left button events of one widget into tap and drag callbacks. Press sets m_pressed, moves
// report steps while it is set, and release clears it and decides on the tap. Events it returns
// true for do not reach the widget's own handlers.
class TapFilter : public QObject {
public:
    TapFilter(QWidget *target, std::function<void()> onTap, std::function<void(double)> onDrag)
        : QObject(target), m_target(target), m_onTap(std::move(onTap)), m_onDrag(std::move(onDrag)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_target)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() != Qt::LeftButton)
                return false;
            m_pressed = true;
            // Global positions are used because a drag callback may move or resize the widget,
            // which would shift local coordinates under a resting pointer.
            m_last = me->globalPosition();
            return bool(m_onTap) || bool(m_onDrag);
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (m_pressed && m_onDrag && (me->buttons() & Qt::LeftButton)) {
                // Measured from the previous move, not from the press: global x of 100, 103 and
                // 101 reports 3 and then -2. Purely vertical moves are consumed without a
                // callback.
                const double dx = me->globalPosition().x() - m_last.x();
                m_last = me->globalPosition();
                if (dx != 0)
                    m_onDrag(dx);
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (!m_pressed || me->button() != Qt::LeftButton)
                return false;
            m_pressed = false;
            // The pointer can be outside by now, as Qt keeps sending events to the pressed widget.
            // Such a release ends the press without a tap.
            if (m_onTap && m_target->rect().contains(me->position().toPoint())) {
                m_onTap();
                return true;
            }
            return bool(m_onTap) || bool(m_onDrag);
        }
        default:
            return false;
        }
    }

private:
    QWidget *m_target;
    std::function<void()> m_onTap;
    std::function<void(double)> m_onDrag;
    bool m_pressed = false;
    QPointF m_last;
};

/// Paints a growing translucent circle from the press point over its parent.
class InkRipple : public QWidget {
public:
    InkRipple(QWidget *target, double radius) : QWidget(target), m_radius(radius) {
        // The overlay covers the whole target, so without this it would take the clicks meant for
        // the widget below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(target->rect());
        target->installEventFilter(this);
        show();
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != parentWidget())
            return false;
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::MouseButtonPress) {
            // The press position is in the target's coordinates, which match the overlay's because
            // its geometry starts at the target's origin.
            m_centre = static_cast<QMouseEvent *>(event)->position();
            m_fade = 1.0;
            start(true);
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
            start(false);
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (m_progress <= 0 || m_fade <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(roundedPath(QRectF(rect()), CornerRadii{m_radius, {}, {}, {}, {}}));
        const QRectF r(rect());
        // Distance from the press point to the farthest corner, so the finished circle covers the
        // whole rectangle. In a 100 by 40 widget pressed at (20, 10) it is hypot(80, 30), about
        // 85.
        const double far = std::hypot(std::max(m_centre.x(), r.width() - m_centre.x()),
                                      std::max(m_centre.y(), r.height() - m_centre.y()));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(std::lround(0.10 * 255 * m_fade))));
        p.drawEllipse(m_centre, far * m_progress, far * m_progress);
    }

private:
    void start(bool grow) {
        raise();
        // Only one animation runs at a time, so a release halts the growth. Stopping also deletes
        // the old animation, and the QPointer becomes null when one has gone, so no dead object is
        // touched here.
        if (m_anim)
            m_anim->stop();
        auto *anim = new QVariantAnimation(this);
        anim->setDuration(200);
        if (grow) {
            anim->setStartValue(0.0);
            anim->setEndValue(1.0);
            connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                m_progress = v.toDouble();
                update();
            });
        } else {
            // A quick tap may end before the circle has grown visibly, so the fade shows at least
            // 60 % of the full radius.
            m_progress = std::max(m_progress, 0.6);
            // Starting from the current fade avoids a jump when Leave follows a release. Leaving
            // without any press fades from 0 to 0 and paints nothing.
            anim->setStartValue(m_fade);
            anim->setEndValue(0.0);
            connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                m_fade = v.toDouble();
                update();
            });
        }
        m_anim = anim;
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

    double m_radius;
    QPointF m_centre;
    double m_progress = 0;
    double m_fade = 0;
    QPointer<QVariantAnimation> m_anim;
};
} // namespace

QWidget *onTapGesture(QWidget *child, std::function<void()> onTap, std::function<void(double)> onHorizontalDrag) {
    if (child)
        new TapFilter(child, std::move(onTap), std::move(onHorizontalDrag));
    return child;
}

// Qt runs the filter installed last first, and the tap filter consumes left presses. A widget that
// needs both must therefore get onTapGesture() first and the ripple after it, or the ripple sees
// no press.
QWidget *withInkRipple(QWidget *child, double radius) {
    if (child)
        new InkRipple(child, radius);
    return child;
}

QWidget *withMouseCursor(QWidget *child, const QString &cursor) {
    if (!child)
        return child;
    if (cursor == QStringLiteral("click"))
        child->setCursor(Qt::PointingHandCursor);
    else if (cursor == QStringLiteral("resizeColumn"))
        child->setCursor(Qt::SplitHCursor);
    else
        child->setCursor(Qt::ArrowCursor);
    // Makes Qt repaint the widget when the pointer enters or leaves.
    child->setAttribute(Qt::WA_Hover);
    return child;
}

// ---- Placement -------------------------------------------------------------------------------

QWidget *withFlexFill(QWidget *child, QBoxLayout *layout) {
    if (!child)
        return child;
    QSizePolicy policy = child->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    policy.setVerticalPolicy(QSizePolicy::Expanding);
    // Both directions are set, so the same child can fill a row or a column.
    policy.setHorizontalStretch(1);
    policy.setVerticalStretch(1);
    child->setSizePolicy(policy);
    if (layout)
        layout->addWidget(child, 1);
    return child;
}

// With a non-zero alignment the layout keeps the child near its size hint and places it in the
// free space instead of stretching it.
QWidget *alignedTo(QWidget *child, Qt::Alignment alignment) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child, 0, alignment);
    return box;
}

QWidget *centered(QWidget *child) { return alignedTo(child, Qt::AlignCenter); }

namespace {
class EdgePlacer : public QObject {
public:
    EdgePlacer(QWidget *child, QWidget *stack, std::optional<double> l, std::optional<double> t,
               std::optional<double> r, std::optional<double> b)
        : QObject(child), m_child(child), m_l(l), m_t(t), m_r(r), m_b(b) {
        // Both widgets are watched: a resize of the stack moves its edges, and a layout request
        // from the child can mean a new size hint.
        stack->installEventFilter(this);
        child->installEventFilter(this);
        place();
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            place();
        return false;
    }

private:
    void place() {
        QWidget *stack = m_child->parentWidget();
        // Setting the geometry can send the child a resize event that comes straight back through
        // eventFilter(); m_placing stops that recursion.
        if (!stack || m_placing)
            return;
        m_placing = true;
        const QSize hint = m_child->sizeHint().expandedTo(m_child->minimumSize());
        const int W = stack->width(), H = stack->height();
        int x, w, y, h;
        // Two opposite edges fix the size, one edge keeps the hinted size, and none centres it. In
        // a stack 300 wide with a hint of 80, left 10 and right 20 give x 10 and width 270; right
        // 20 alone gives x 200; neither gives x 110. The vertical rules are the same.
        if (m_l && m_r) { x = rounded(*m_l); w = W - rounded(*m_l) - rounded(*m_r); }
        else if (m_l) { x = rounded(*m_l); w = hint.width(); }
        else if (m_r) { w = hint.width(); x = W - rounded(*m_r) - w; }
        else { w = hint.width(); x = (W - w) / 2; }
        if (m_t && m_b) { y = rounded(*m_t); h = H - rounded(*m_t) - rounded(*m_b); }
        else if (m_t) { y = rounded(*m_t); h = hint.height(); }
        else if (m_b) { h = hint.height(); y = H - rounded(*m_b) - h; }
        else { h = hint.height(); y = (H - h) / 2; }
        // Edges that together exceed the stack would give a negative size, which becomes 0.
        m_child->setGeometry(x, y, std::max(0, w), std::max(0, h));
        m_placing = false;
    }
    QWidget *m_child;
    std::optional<double> m_l, m_t, m_r, m_b;
    bool m_placing = false;
};
} // namespace

QWidget *positionedAt(QWidget *child, QWidget *stack, std::optional<double> left, std::optional<double> top,
                      std::optional<double> right, std::optional<double> bottom) {
    if (!child || !stack)
        return child;
    // Must come before the placer, whose constructor places the child by its parent's size.
    // Changing the parent also hides a widget, hence the show() below.
    child->setParent(stack);
    new EdgePlacer(child, stack, left, top, right, bottom);
    child->show();
    return child;
}

QWidget *shownIf(QWidget *child, bool flag) {
    if (child)
        child->setVisible(flag);
    return child;
}

// An empty function leaves child unwrapped; otherwise the result is whatever wrap returns, and a
// null child is passed on to it.
QWidget *wrapWith(QWidget *child, const std::function<QWidget *(QWidget *)> &wrap) {
    return wrap ? wrap(child) : child;
}

} // namespace brevane
