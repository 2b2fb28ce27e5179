#pragma once

#include "data/app_data_state.h"

// The round brand-coloured button of the list pane that creates a note.

#include <QAbstractButton>
#include <QPointer>

class QVariantAnimation;

namespace brevane {


/// A circle scaled(60) across in the brand colour with the white add glyph, an ink ripple and a soft
/// shadow; a tap creates a note and opens it.
class AddNoteButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AddNoteButton(AppDataState &state, QWidget *parent = nullptr);

    /// Room around the circle for the shadow, in pixels.
    static int shadowMargin();
    /// The circle's rectangle inside the widget.
    QRectF circleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QPointer<AppDataState> m_state;
    QPointF m_rippleCentre;
    double m_ripple = 0;
    double m_rippleAlpha = 0;
    QPointer<QVariantAnimation> m_spread;
    QPointer<QVariantAnimation> m_fade;
};

} // namespace brevane
