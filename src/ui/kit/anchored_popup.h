#pragma once

// The view of a popup anchored at a point of the window: a transparent view holding a white card
// that, on its first show, fades in while sliding from a hidden offset to its resting one.

#include <QPointF>
#include <QRect>
#include <QWidget>

namespace brevane {

class PanelCard;

/// A transparent view with one card; subclasses fill the card and say where it goes.
class AnchoredPopup : public QWidget {
    Q_OBJECT
public:
    /// The rectangle of the white card in this view's coordinates (with its current translation).
    QRect cardRect() const;
    /// True once the first frame was shown and the entry animation began.
    bool isShown() const { return m_shown; }

protected:
    /// Width of the card's shadow margin on every side.
    static constexpr int kShadowMargin = 12;

    /// A popup anchored at anchor (window coordinates) with an empty card.
    AnchoredPopup(QPointF anchor, QWidget *parent);

    QPointF anchor() const { return m_anchor; }
    /// The card to fill; its contents start inside the shadow margin.
    PanelCard *card() const { return m_card; }

    /// Where the white card goes in this view before its translation, for the view's current size.
    virtual QRect cardPlacement() const = 0;

    /// Call once the card is filled: places the card and puts it in the hidden state of the
    /// entry (transparent, translated by hiddenOffset). The first show animates it to opacity 1
    /// and shownOffset within durationMs.
    void prepareEntry(QPointF hiddenOffset, QPointF shownOffset, int durationMs);

    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeCard();

    QPointF m_anchor;
    PanelCard *m_card = nullptr;
    QPointF m_shownOffset;
    bool m_shown = false;
    bool m_started = false;
};

} // namespace brevane
