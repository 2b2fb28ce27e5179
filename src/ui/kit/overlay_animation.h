#pragma once

// Animation pieces of the overlays: the curves, a fade-and-scale effect for live widgets, and
// implicit animations of a widget's opacity and translation under a provided duration.

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPointF>
#include <QPointer>

#include <functional>

class QVariantAnimation;
class QWidget;

namespace brevane {

/// Entry animation time of popup panels in milliseconds.
inline constexpr int kPanelEntryMs = 300;
/// Animation time of menus in milliseconds.
inline constexpr int kMenuAnimationMs = 100;

/// The cubic curve (0.075, 0.82, 0.165, 1.0) of the panel entry.
QEasingCurve panelEntryCurve();

/// The ease-out cubic curve (0, 0, 0.58, 1).
QEasingCurve easeOutCubicCurve();

/// Paints its widget at an opacity and a scale about the widget's centre.
class FadeScaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FadeScaleEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    /// Opacity the widget is painted at.
    double opacity() const { return m_opacity; }
    /// Scale about the widget's centre.
    double scale() const { return m_scale; }
    /// Sets opacity (0 to 1) and scale and repaints.
    void setState(double opacity, double scale);

protected:
    void draw(QPainter *painter) override;

private:
    double m_opacity = 1;
    double m_scale = 1;
};

/// Duration and curve that implicit animations below a widget use.
struct AnimationConfig {
    int durationMs = 0;
    QEasingCurve curve = QEasingCurve(QEasingCurve::Linear);
};

/// Provides durationMs and the ease-out cubic curve to the descendants of widget.
void withAnimationConfig(QWidget *widget, int durationMs);

/// The nearest config provided to widget or its ancestors (duration 0, no animation, when none).
AnimationConfig animationConfigFor(const QWidget *widget);

/// Hands builder the nearest config provided to widget (see animationConfigFor).
void animationConfigBuilder(const QWidget *widget, const std::function<void(const AnimationConfig &)> &builder);

/// Animates widget's opacity from its current value to opacity with the provided config.
void animatedOpacity(QWidget *widget, double opacity);

/// Animates widget's translation from its base position (set with setAnimatedBase) to base + offset.
void animatedTranslate(QWidget *widget, QPointF offset);

/// Sets the untranslated position of widget; it is then placed at base + its current translation.
void setAnimatedBase(QWidget *widget, QPoint base);

/// The current opacity of widget under animatedOpacity (1 when never animated).
double animatedOpacityOf(const QWidget *widget);

/// The current translation of widget under animatedTranslate.
QPointF animatedOffsetOf(const QWidget *widget);

} // namespace brevane
