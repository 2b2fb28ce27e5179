/*
 * Draws a round button with a soft shadow and asks the app state for a new note when it is
 * clicked. Painting, hit testing and the ripple's clip share circleRect(), with shadowMargin()
 * leaving room around it. A press restarts the animation that grows m_ripple, a release the one
 * that lowers m_rippleAlpha, and each step requests a repaint that reads both values.
 */
#include "ui/shell/add_note_button.h"

#include "data/app_data_state.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace brevane {

AddNoteButton::AddNoteButton(AppDataState &state, QWidget *parent) : QAbstractButton(parent), m_state(&state) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_state)
            return;
        // Typing goes to the new note, not to the field that had the keyboard (the search box).
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        m_state->createNote();
    });
}

// Room for the shadow's offset plus its whole blur, on all sides so that the circle stays centred.
// At a scale of 1 this is 12, which makes the button 84 pixels wide.
int AddNoteButton::shadowMargin() { return int(std::ceil(scaled(4) + scaled(8))); }

QRectF AddNoteButton::circleRect() const {
    const double d = scaled(60);
    const double m = shadowMargin();
    return QRectF(m, m, d, d);
}

QSize AddNoteButton::sizeHint() const {
    const int side = int(std::ceil(scaled(60))) + 2 * shadowMargin();
    return QSize(side, side);
}

bool AddNoteButton::hitButton(const QPoint &pos) const {
    const QRectF circle = circleRect();
    const QPointF d = QPointF(pos) - circle.center();
    // Compares squared distances, so no root is needed. Clicks on the shadow or in the square's
    // corners do not count.
    return d.x() * d.x() + d.y() * d.y() <= circle.width() * circle.width() / 4;
}

void AddNoteButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();

    // Shadow: black at 10 %, offset (4, 4), blur 8, spread 0 (design sizes), as stacked soft rings.
    const QPointF offset(scaled(4), scaled(4));
    const double blur = scaled(8);
    const int steps = 8;
    painter.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        // For a blur of 8 the rings go from 4 pixels outside the shifted circle to 3 inside it,
        // and their overlap darkens the middle.
        const double grow = blur * (double(i) / steps - 0.5);
        QColor shade(0, 0, 0, int(std::lround(255 * 0.10 / steps * 1.6)));
        painter.setBrush(shade);
        painter.drawEllipse(circle.translated(offset).adjusted(-grow, -grow, grow, grow));
    }

    painter.setBrush(brandColor());
    painter.drawEllipse(circle);

    if (m_rippleAlpha > 0 && m_ripple > 0) {
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.save();
        painter.setClipPath(clip);
        painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * 0.12 * m_rippleAlpha))));
        // The ripple grows to the circle's full diameter, so it covers the circle from whichever
        // point inside was pressed.
        const double radius = circle.width() * m_ripple;
        painter.drawEllipse(m_rippleCentre, radius, radius);
        painter.restore();
    }

    paintGlyph(painter, circle, icons::add, scaled(32), Qt::white);
}

void AddNoteButton::mousePressEvent(QMouseEvent *event) {
    QAbstractButton::mousePressEvent(event);
    // The base class leaves the button up when another mouse button was used or the press missed
    // the circle, so no ripple starts.
    if (!isDown())
        return;
    m_rippleCentre = event->position();
    m_rippleAlpha = 1;
    // A fade still running from the last release would overwrite the alpha just set.
    if (m_fade)
        m_fade->stop();
    if (!m_spread) {
        m_spread = new QVariantAnimation(this);
        m_spread->setDuration(200);
        m_spread->setStartValue(0.0);
        m_spread->setEndValue(1.0);
        connect(m_spread, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_ripple = v.toDouble();
            update();
        });
    }
    // A running animation ignores start(), so stopping it first makes a quick second press grow
    // from 0 again.
    m_spread->stop();
    m_spread->start();
}

void AddNoteButton::mouseReleaseEvent(QMouseEvent *event) {
    QAbstractButton::mouseReleaseEvent(event);
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(200);
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_rippleAlpha = v.toDouble();
            update();
        });
    }
    m_fade->stop();
    m_fade->start();
}

} // namespace brevane
