/*
 * Draws the kit's buttons and animates their ink. InkButton paints background, hover tint, ripple
 * and then the subclass's content; mouse events start two animations that write the ripple's
 * spread and strength and request repaints, and paintEvent only reads them. IconActionButton fills
 * the content with a glyph and turns clicked into a replaceable callback, which ActionMenuButton
 * sets to open its menu.
 */
#include "ui/kit/action_buttons.h"

#include "ui/kit/overlay.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace brevane {

namespace {

constexpr int kRippleMs = 200;
constexpr int kRippleAlpha = 31; // black at 12 %
constexpr int kHoverAlpha = 10;  // black at 4 %

// Calls step with an eased value from 0 to 1. The animation deletes itself once stopped or
// finished, so a caller that keeps the result needs a QPointer, as m_spread and m_fade are.
QVariantAnimation *startAnimation(QObject *owner, int ms, std::function<void(double)> step) {
    auto *anim = new QVariantAnimation(owner);
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(anim, &QVariantAnimation::valueChanged, owner, [step](const QVariant &v) { step(v.toDouble()); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    return anim;
}

} // namespace

// ---- InkButton -------------------------------------------------------------------------------

InkButton::InkButton(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void InkButton::setRadius(double radius) {
    m_radius = radius;
    update();
}

void InkButton::setBackground(const QColor &color) {
    m_background = color;
    update();
}

void InkButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so a disabled button fades as a whole, including what
    // paintContent adds with the same painter.
    p.setOpacity(drawOpacity());
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    if (m_background.alpha() > 0)
        p.fillPath(shape, m_background);
    if (isEnabled() && (m_hover || isDown()))
        p.fillPath(shape, QColor(0, 0, 0, kHoverAlpha));
    if (m_rippleAlpha > 0 && m_ripple > 0) {
        // The clip keeps the ripple inside the rounded corners; restore() lifts it again, and the
        // pen and brush with it, before the content is painted.
        p.save();
        p.setClipPath(shape);
        // Distance from the press point to the farthest corner, so the full spread covers the
        // button from wherever it starts. Pressed at (10, 10) in a 40 by 40 box, it is hypot(30,
        // 30), about 42.4; at half spread the radius is about 21.2.
        const double far = std::hypot(std::max(m_rippleCentre.x(), box.width() - m_rippleCentre.x()),
                                      std::max(m_rippleCentre.y(), box.height() - m_rippleCentre.y()));
        const double r = far * m_ripple;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(kRippleAlpha * m_rippleAlpha)));
        p.drawEllipse(m_rippleCentre, r, r);
        p.restore();
    }
    paintContent(p, box);
}

void InkButton::paintContent(QPainter &, const QRectF &) {}

void InkButton::mousePressEvent(QMouseEvent *event) {
    QAbstractButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_rippleCentre = event->position();
    m_rippleAlpha = 1;
    m_ripple = 0;
    // A fade left over from the last tap would go on lowering m_rippleAlpha and dim the new
    // ripple, so both old animations end before the new spread starts.
    if (m_fade)
        m_fade->stop();
    if (m_spread)
        m_spread->stop();
    m_spread = startAnimation(this, kRippleMs, [this](double t) {
        m_ripple = t;
        update();
    });
}

void InkButton::mouseReleaseEvent(QMouseEvent *event) {
    QAbstractButton::mouseReleaseEvent(event);
    if (m_fade)
        m_fade->stop();
    // The spread is left running, so after a quick tap the ripple still grows while it fades. At t
    // = 1 both values are zero and paintEvent skips the ripple.
    m_fade = startAnimation(this, kRippleMs, [this](double t) {
        m_rippleAlpha = 1 - t;
        if (m_rippleAlpha <= 0)
            m_ripple = 0;
        update();
    });
}

void InkButton::changeEvent(QEvent *event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The opacity depends on the enabled state too, hence the repaint along with the cursor.
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void InkButton::enterEvent(QEnterEvent *event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void InkButton::leaveEvent(QEvent *event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- IconActionButton ------------------------------------------------------------------------

IconActionButton::IconActionButton(const Glyph &glyph, const QColor &color, std::function<void()> onTap, QWidget *parent)
    : InkButton(parent), m_glyph(glyph), m_color(color), m_onTap(std::move(onTap)) {
    setRadius(scaled(8));
    // A virtual call in a constructor reaches this class's own sizeHint(), so a subclass that
    // overrides it must set its fixed size itself.
    setFixedSize(sizeHint());
    setAccessibleName(QString::fromLatin1(glyph.name));
    // m_onTap is looked up at each click, so setOnTap takes effect without a new connection, and
    // an empty callback makes the tap do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

void IconActionButton::setGlyph(const Glyph &glyph) {
    m_glyph = glyph;
    update();
}

void IconActionButton::setColor(const QColor &color) {
    m_color = color;
    update();
}

void IconActionButton::setGlyphSize(double pixels) {
    m_glyphSize = pixels;
    update();
}

QSize IconActionButton::sizeHint() const { return QSize(px(40), px(40)); }

void IconActionButton::paintContent(QPainter &painter, const QRectF &rect) {
    // A size of 0 or less means the default scaled(28), so setGlyphSize(0) returns to it; an
    // invalid colour falls back to the dark grey in the same way.
    paintGlyph(painter, rect, m_glyph, m_glyphSize > 0 ? m_glyphSize : scaled(28),
               m_color.isValid() ? m_color : greyShade(0.1));
}

// ---- ActionMenuButton ------------------------------------------------------------------------

ActionMenuButton::ActionMenuButton(QList<MenuItem> items, QWidget *parent)
    : IconActionButton(icons::moreVert, QColor(), {}, parent), m_items(std::move(items)) {
    setOnTap([this] { openMenu(); });
}

QPointF ActionMenuButton::menuAnchor() const {
    // Mapped to the window because the anchor is given in its coordinates. With scaled(8) equal to
    // 8, a 40 by 40 button at (300, 10) gives the anchor (332, 50).
    const QPoint topLeft = mapTo(window(), QPoint(0, 0));
    return QPointF(topLeft.x() + width() - scaled(8), topLeft.y() + height());
}

AppDialogRoute *ActionMenuButton::openMenu() {
    // Width and entries both come from the items held at this moment, so they match even after
    // setItems.
    return showMenuPopup(this, menuAnchor(), menuWidthFor(m_items), m_items);
}

} // namespace brevane
