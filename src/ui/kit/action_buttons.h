#pragma once

// Tappable surfaces of the kit: a rounded button with an ink ripple, the square icon button,
// and the icon button that opens a menu.

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>

#include "ui/kit/icons.h"
#include "ui/kit/menu_popup.h"

class QVariantAnimation;

namespace brevane {

class AppDialogRoute;

/// A flat button with a rounded background, a hover tint and an ink ripple from the press point.
/// Subclasses paint their content in paintContent(); disabled buttons ignore taps and draw at 0.4.
class InkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit InkButton(QWidget *parent = nullptr);

    /// Corner radius of the background and the ripple.
    void setRadius(double radius);
    /// Corner radius in pixels.
    double radius() const { return m_radius; }
    /// Background colour (transparent by default).
    void setBackground(const QColor &color);
    /// The background colour.
    QColor background() const { return m_background; }
    /// Opacity the button is drawn at: 0.4 while disabled, else 1.
    double drawOpacity() const { return isEnabled() ? 1.0 : 0.4; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    /// Paints the button's own content (label, glyph) inside rect.
    virtual void paintContent(QPainter &painter, const QRectF &rect);

private:
    double m_radius = 0;
    QColor m_background = Qt::transparent;
    QPointF m_rippleCentre;
    double m_ripple = 0;      // 0..1 spread of the ripple
    double m_rippleAlpha = 0; // fades after release
    bool m_hover = false;
    QPointer<QVariantAnimation> m_spread;
    QPointer<QVariantAnimation> m_fade;
};

/// A glyph at scaled(28) centred in a scaled(40) square with an ink ripple; a tap runs onTap.
class IconActionButton : public InkButton {
    Q_OBJECT
public:
    /// The glyph in color (greyShade(0.1) when invalid).
    IconActionButton(const Glyph &glyph, const QColor &color = QColor(), std::function<void()> onTap = {},
                     QWidget *parent = nullptr);

    /// The glyph drawn.
    const Glyph &glyph() const { return m_glyph; }
    /// The glyph colour as given (invalid means greyShade(0.1)).
    QColor color() const { return m_color; }
    /// Replaces the glyph.
    void setGlyph(const Glyph &glyph);
    /// Replaces the glyph colour.
    void setColor(const QColor &color);
    /// Replaces what a tap runs.
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    /// Draws the glyph at pixels instead of scaled(28).
    void setGlyphSize(double pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter &painter, const QRectF &rect) override;

private:
    Glyph m_glyph;
    QColor m_color;
    std::function<void()> m_onTap;
    double m_glyphSize = 0;
};

/// The "more" icon button that opens a MenuPopup of its items below its right edge.
class ActionMenuButton : public IconActionButton {
    Q_OBJECT
public:
    explicit ActionMenuButton(QList<MenuItem> items, QWidget *parent = nullptr);

    /// Replaces the items (the next tap shows them).
    void setItems(QList<MenuItem> items) { m_items = std::move(items); }
    /// The menu's items.
    const QList<MenuItem> &items() const { return m_items; }
    /// Where the menu is anchored: the button's right edge − scaled(8), its bottom (window coordinates).
    QPointF menuAnchor() const;
    /// Opens the menu (what a tap does); returns its route.
    AppDialogRoute *openMenu();

private:
    QList<MenuItem> m_items;
};

} // namespace brevane
