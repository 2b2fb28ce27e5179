/*
 * Keeps a card widget that is larger than its visible white rectangle by the shadow margin on each
 * side. A subclass calls prepareEntry() before the first show, since cardPlacement() is virtual
 * and cannot be asked from the base constructor. Later resizes place the card again, and the first
 * show starts the move to full opacity.
 */
#include "ui/kit/anchored_popup.h"

#include "ui/kit/overlay_animation.h"
#include "ui/kit/popup_panel.h"

#include <QTimer>

namespace brevane {

AnchoredPopup::AnchoredPopup(QPointF anchor, QWidget *parent) : QWidget(parent), m_anchor(anchor) {
    setAttribute(Qt::WA_NoSystemBackground);
    m_card = new PanelCard(kShadowMargin, this);
}

QRect AnchoredPopup::cardRect() const {
    return m_card->geometry().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void AnchoredPopup::prepareEntry(QPointF hiddenOffset, QPointF shownOffset, int durationMs) {
    m_shownOffset = shownOffset;
    placeCard();
    animatedOpacity(m_card, 0.0);
    animatedTranslate(m_card, hiddenOffset);
    withAnimationConfig(this, durationMs);
}

// A 100x50 placement at (20, 30) gives a 124x74 widget at (8, 18); cardRect() takes the margin off
// again.
void AnchoredPopup::placeCard() {
    const QRect place = cardPlacement();
    m_card->resize(place.width() + 2 * kShadowMargin, place.height() + 2 * kShadowMargin);
    setAnimatedBase(m_card, place.topLeft() - QPoint(kShadowMargin, kShadowMargin));
}

void AnchoredPopup::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void AnchoredPopup::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Hiding and showing again does not replay the entry.
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, [this] {
        m_shown = true;
        animatedOpacity(m_card, 1.0);
        animatedTranslate(m_card, m_shownOffset);
    });
}

} // namespace brevane
