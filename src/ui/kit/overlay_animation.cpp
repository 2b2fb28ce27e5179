/*
 * Fades and moves widgets towards target values, keeping the current opacity and offset in a
 * helper object owned by each widget. The free functions find or create that helper, which starts
 * an animation with the duration and curve found by walking up the widget's parents. Each step of
 * an opacity animation goes to a FadeScaleEffect on the widget, while offset steps move the widget
 * relative to a base position.
 */
#include "ui/kit/overlay_animation.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace brevane {

namespace {

constexpr const char *kConfigDuration = "brevaneAnimationMs";

QEasingCurve bezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) implicitly and ends at (1, 1), so only the two control points
    // vary.
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

// Current opacity and translation of one widget and the animations towards their targets.
class ImplicitMotion final : public QObject {
public:
    // The position at creation becomes the base until setBase replaces it. As a child of the
    // widget, the helper is destroyed with it.
    explicit ImplicitMotion(QWidget *widget) : QObject(widget), m_widget(widget), m_base(widget->pos()) {
        setObjectName(QStringLiteral("brevaneImplicitMotion"));
    }

    // The object name identifies the helper among the widget's direct children. With create false
    // the result may be null.
    static ImplicitMotion *of(QWidget *widget, bool create) {
        auto *motion = widget->findChild<ImplicitMotion *>(QStringLiteral("brevaneImplicitMotion"), Qt::FindDirectChildrenOnly);
        if (!motion && create)
            motion = new ImplicitMotion(widget);
        return motion;
    }

    double opacity() const { return m_opacity; }
    QPointF offset() const { return m_offset; }

    // Moves the resting position while keeping the current offset, so a running slide continues
    // around the new base.
    void setBase(QPoint base) {
        m_base = base;
        place();
    }

    void animateOpacity(double target) {
        run(m_opacityAnim, m_opacity, target, [this](double v) {
            m_opacity = v;
            applyOpacity();
        });
    }

    void animateOffset(QPointF target) {
        // Starts from the current offset, so changing the target midway causes no jump. From (0,
        // -8) to (0, 0), an eased t of 0.5 gives (0, -4).
        const QPointF from = m_offset;
        run(m_offsetAnim, 0.0, 1.0, [this, from, target](double t) {
            m_offset = from + (target - from) * t;
            place();
        });
    }

private:
    template <typename Apply>
    void run(QPointer<QVariantAnimation> &anim, double from, double to, Apply apply) {
        // The previous animation has to stop first, or two of them would write the same value in
        // turn.
        if (anim) {
            anim->stop();
            anim->deleteLater();
        }
        const AnimationConfig config = animationConfigFor(m_widget);
        // A duration of zero or less applies the target at once, without an animation.
        if (config.durationMs <= 0) {
            apply(to);
            return;
        }
        anim = new QVariantAnimation(this);
        anim->setDuration(config.durationMs);
        anim->setEasingCurve(config.curve);
        anim->setStartValue(from);
        anim->setEndValue(to);
        connect(anim, &QVariantAnimation::valueChanged, this, [apply](const QVariant &v) { apply(v.toDouble()); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        // Puts the start value on the widget right away instead of waiting for the first tick.
        apply(from);
    }

    void applyOpacity() {
        auto *effect = qobject_cast<FadeScaleEffect *>(m_widget->graphicsEffect());
        // At full opacity the effect is removed, so the widget paints directly again without the
        // detour through a pixmap. An effect of another type is left in place here, but a fade
        // replaces it.
        if (m_opacity >= 1.0) {
            if (effect)
                m_widget->setGraphicsEffect(nullptr);
            return;
        }
        if (!effect) {
            effect = new FadeScaleEffect(m_widget);
            m_widget->setGraphicsEffect(effect);
        }
        effect->setState(m_opacity, 1.0);
    }

    // Only the final position is rounded; the stored offset keeps its fraction. Base (10, 20) with
    // offset (0, -7.6) gives (10, 12).
    void place() { m_widget->move(m_base + m_offset.toPoint()); }

    QWidget *m_widget;
    QPoint m_base;
    QPointF m_offset;
    double m_opacity = 1;
    QPointer<QVariantAnimation> m_opacityAnim;
    QPointer<QVariantAnimation> m_offsetAnim;
};

} // namespace

QEasingCurve panelEntryCurve() { return bezier(QPointF(0.075, 0.82), QPointF(0.165, 1.0)); }

QEasingCurve easeOutCubicCurve() { return bezier(QPointF(0, 0), QPointF(0.58, 1)); }

void FadeScaleEffect::setState(double opacity, double scale) {
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    m_scale = scale;
    update();
}

void FadeScaleEffect::draw(QPainter *painter) {
    // With nothing to change, the source is drawn directly, which avoids rendering it to a pixmap.
    if (m_opacity >= 1.0 && qFuzzyCompare(m_scale, 1.0)) {
        drawSource(painter);
        return;
    }
    if (m_opacity <= 0.0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    // The pixmap's size is in device pixels, so it is divided by the ratio: 400 pixels at ratio 2
    // cover 200 logical units.
    const QRectF box(offset, QSizeF(pixmap.size()) / pixmap.devicePixelRatio());
    painter->save();
    // Multiplied with the painter's own opacity, so 0.5 inside 0.5 shows as 0.25.
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = box.center();
    // Moving the origin to the centre and back makes the scaling keep the centre fixed: at 0.9, an
    // edge 100 units away lands at 90.
    painter->translate(centre);
    painter->scale(m_scale, m_scale);
    painter->translate(-centre);
    painter->drawPixmap(box.topLeft(), pixmap);
    painter->restore();
}

void withAnimationConfig(QWidget *widget, int durationMs) {
    // The value is read when an animation starts, so one already running keeps its duration.
    if (widget)
        widget->setProperty(kConfigDuration, durationMs);
}

// The nearest setting wins, beginning with the widget itself, and the search ends at its window.
// If none is set, the default AnimationConfig applies.
AnimationConfig animationConfigFor(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kConfigDuration);
        if (v.isValid())
            return AnimationConfig{v.toInt(), easeOutCubicCurve()};
        if (w->isWindow())
            break;
    }
    return AnimationConfig{};
}

void animationConfigBuilder(const QWidget *widget, const std::function<void(const AnimationConfig &)> &builder) {
    if (builder)
        builder(animationConfigFor(widget));
}

void animatedOpacity(QWidget *widget, double opacity) {
    if (widget)
        ImplicitMotion::of(widget, true)->animateOpacity(opacity);
}

void animatedTranslate(QWidget *widget, QPointF offset) {
    if (widget)
        ImplicitMotion::of(widget, true)->animateOffset(offset);
}

void setAnimatedBase(QWidget *widget, QPoint base) {
    if (widget)
        ImplicitMotion::of(widget, true)->setBase(base);
}

double animatedOpacityOf(const QWidget *widget) {
    // Reading must not create a helper; a widget without one reports full opacity. During a fade
    // this is the current value, not the target.
    auto *motion = widget ? ImplicitMotion::of(const_cast<QWidget *>(widget), false) : nullptr;
    return motion ? motion->opacity() : 1.0;
}

QPointF animatedOffsetOf(const QWidget *widget) {
    auto *motion = widget ? ImplicitMotion::of(const_cast<QWidget *>(widget), false) : nullptr;
    return motion ? motion->offset() : QPointF();
}

} // namespace brevane
