/*
 * Lays out a header, content and buttons in a white card inside a transparent panel, and brings
 * that card in once with an animation. setup() creates the card and has to run before anything can
 * be placed; the constructor that takes only a parent leaves that call to a subclass. The first
 * show starts the animation, whose values go to setProgress(). Progress changes, resizes and
 * layout requests of the card all end in placeCard(), which works out the position afresh from the
 * resting geometry and m_t. The card paints its own shadow from a blurred image cached by size and
 * radius.
 */
#include "ui/kit/popup_panel.h"

#include "data/translations.h"
#include "ui/kit/overlay.h"
#include "ui/kit/overlay_animation.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevane {

namespace {

constexpr QRgb kCancelColor = 0x61000000;
constexpr int kShadowAlpha = 77; // black at 30 %
constexpr int kShadowBlurRadius = 5; // three box passes of this radius approximate blur 8
constexpr int kShadowSpread = -4;

// Three passes of a box blur over one channel, in place.
void boxBlur(std::vector<float> &a, int w, int h, int r) {
    // Each pass blurs the rows from a into tmp and then the columns from tmp back into a, so the
    // result of every pass ends up in a.
    std::vector<float> tmp(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            float sum = 0;
            // The window for x = 0 is summed in full, with positions outside the row taking the
            // edge value. With r = 5 the first pixel counts six times, for -5 to 0, and pixels 1
            // to 5 once each.
            for (int x = -r; x <= r; ++x)
                sum += a[y * w + std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                tmp[y * w + x] = sum / float(2 * r + 1);
                // Slides the window instead of summing it again, so the cost does not grow with r.
                // Going from x = 0 to x = 1 with r = 5 adds pixel 6 and drops one copy of pixel 0.
                sum += a[y * w + std::min(x + r + 1, w - 1)] - a[y * w + std::max(x - r, 0)];
            }
        }
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int y = -r; y <= r; ++y)
                sum += tmp[std::clamp(y, 0, h - 1) * w + x];
            for (int y = 0; y < h; ++y) {
                a[y * w + x] = sum / float(2 * r + 1);
                sum += tmp[std::min(y + r + 1, h - 1) * w + x] - tmp[std::max(y - r, 0) * w + x];
            }
        }
    }
}

// The blurred shadow of a card of the given size; the image is larger by pad on every side.
QImage shadowImage(QSize size, double radius, int pad) {
    static QHash<QString, QImage> cache;
    // pad is not part of the key, so callers must use the same pad for a given size and radius;
    // paintCardShadow() passes a constant one.
    const QString key = QStringLiteral("%1x%2r%3").arg(size.width()).arg(size.height()).arg(radius);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const int w = size.width() + 2 * pad;
    const int h = size.height() + 2 * pad;
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the mask before the
        // pixels are read below.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // The negative spread shrinks the shape before it is blurred. A 300 by 200 card with
        // radius 8 gives a 292 by 192 shape with radius 4, in an image of 340 by 240 when pad is
        // 20.
        const QRectF r = QRectF(pad, pad, size.width(), size.height()).adjusted(-kShadowSpread, -kShadowSpread,
                                                                                 kShadowSpread, kShadowSpread);
        const double rr = std::max(0.0, radius + kShadowSpread);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(r, rr, rr);
    }
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = float(qAlpha(line[x])) / 255.f;
    }
    boxBlur(alpha, w, h, kShadowBlurRadius);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        // Black has zero colour channels at any alpha, so these values are valid premultiplied
        // pixels without a multiplication.
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, int(std::lround(alpha[size_t(y) * w + x] * kShadowAlpha)));
    }
    // Resizing a window can produce a new key for each size. Dropping everything once more than 64
    // images are held bounds the memory: the cache peaks at 65.
    if (cache.size() > 64)
        cache.clear();
    cache.insert(key, out);
    return out;
}

} // namespace

void paintCardShadow(QPainter &painter, const QRectF &card, double radius) {
    // Three passes of radius 5 spread the shape by at most 15 pixels, so a pad of 20 keeps the
    // blur from being cut off at the image edge.
    const int pad = 4 * kShadowBlurRadius;
    const QSize size(int(std::lround(card.width())), int(std::lround(card.height())));
    if (size.isEmpty())
        return;
    painter.drawImage(QPointF(card.left() - pad, card.top() - pad), shadowImage(size, radius, pad));
}

// ---- PanelCard -------------------------------------------------------------------------------

PanelCard::PanelCard(int margin, QWidget *parent) : QWidget(parent), m_margin(margin) {
    setAttribute(Qt::WA_NoSystemBackground);
}

QRect PanelCard::cardRect() const { return rect().adjusted(m_margin, m_margin, -m_margin, -m_margin); }

void PanelCard::setBare(bool bare) {
    m_bare = bare;
    update();
}

void PanelCard::paintEvent(QPaintEvent *) {
    if (m_bare)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const double radius = scaled(8);
    // The shadow image is filled under the card too, so it has to be painted before the white card
    // that covers its middle.
    paintCardShadow(p, card, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, radius, radius);
}

// The margin around the card belongs to the barrier; the card itself keeps its presses.
void PanelCard::mousePressEvent(QMouseEvent *event) {
    if (cardRect().contains(event->position().toPoint()))
        event->accept();
    else
        event->ignore();
}

// Decided by where the release happens, not by where the press was: letting go in the margin
// passes the event to the parent.
void PanelCard::mouseReleaseEvent(QMouseEvent *event) {
    if (cardRect().contains(event->position().toPoint()))
        event->accept();
    else
        event->ignore();
}

// Wheel events are kept over the margin as well, so that they do not travel on to the parent.
void PanelCard::wheelEvent(QWheelEvent *event) { event->accept(); }

// ---- PanelButton -----------------------------------------------------------------------------

PanelButton::PanelButton(const QString &label, const QColor &color, QWidget *parent)
    : InkButton(parent), m_color(color) {
    setText(label);
    setRadius(scaled(8));
    setFont(bodyStyle(17).font());
    setFixedHeight(px(40));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelButton::setColor(const QColor &color) {
    m_color = color;
    update();
}

QSize PanelButton::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + px(32), px(40));
}

// Smaller than the size hint on purpose: a layout may squeeze the button below the width of its
// label.
QSize PanelButton::minimumSizeHint() const { return QSize(px(40), px(40)); }

void PanelButton::paintContent(QPainter &painter, const QRectF &rect) {
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(rect, Qt::AlignCenter, text());
}

PanelButton *panelButton(const QString &label, const QColor &color, std::function<void()> onTap, bool disabled,
                         const QColor &background, QWidget *parent) {
    auto *button = new PanelButton(label, color, parent);
    button->setBackground(background);
    button->setEnabled(!disabled);
    // An empty function gets no connection, since calling it would throw. The button is the
    // context object, so the connection and the stored onTap end with it.
    if (onTap)
        QObject::connect(button, &QAbstractButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
    return button;
}

QLabel *dialogTitle(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    applyTextStyle(label, headingStyle(20));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// ---- PopupPanel ------------------------------------------------------------------------------

PopupPanel::PopupPanel(PopupPanelConfig config, QWidget *parent) : QWidget(parent) { setup(std::move(config)); }

// Leaves m_card null until setup() is called, which is why placement and showEvent() check for it.
PopupPanel::PopupPanel(QWidget *parent) : QWidget(parent) {}

PopupPanel::~PopupPanel() = default;

void PopupPanel::setup(PopupPanelConfig config) {
    setAttribute(Qt::WA_NoSystemBackground);
    m_position = config.position;
    m_onEscape = std::move(config.onEscape);
    m_card = new PanelCard(px(16), this);
    auto *column = new QVBoxLayout(m_card);
    const int m = m_card->margin();
    column->setContentsMargins(m, m, m, m);
    column->setSpacing(0);

    if (config.title) {
        auto *row = new QWidget(m_card);
        row->setFixedHeight(px(48));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(px(8), 0, px(8), 0);
        rowLayout->setSpacing(0);
        // Stretch 1 gives the title all spare width and pushes the header actions to the right
        // edge.
        rowLayout->addWidget(config.title, 1, Qt::AlignVCenter);
        for (QWidget *action : config.headerActions)
            rowLayout->addWidget(action, 0, Qt::AlignVCenter);
        m_header = row;
        column->addWidget(row);
    } else if (config.header) {
        m_header = config.header;
        column->addWidget(config.header);
    }

    // A panel without content gets an empty widget, so content() is not null after setup(). The
    // layout makes it a child of the card.
    m_content = config.content ? config.content : new QWidget;
    column->addWidget(m_content);

    if (config.footer) {
        column->addWidget(config.footer);
    } else {
        // Only this branch sets m_cancel and m_confirm. With a footer both stay null, and the
        // methods using them must allow for that.
        auto *buttons = new QWidget(m_card);
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(px(8), 0, px(8), px(8));
        row->setSpacing(px(8));
        m_cancel = panelButton(uiText(QStringLiteral("取消")), QColor::fromRgba(kCancelColor),
                               [this] { closeRoute(this, false); });
        const QString confirmLabel = config.confirmLabel.isEmpty() ? uiText(QStringLiteral("确定")) : config.confirmLabel;
        m_confirm = panelButton(confirmLabel, brandColor(), config.onConfirm, config.disabled);
        row->addWidget(m_cancel, 1);
        row->addWidget(m_confirm, 1);
        column->addWidget(buttons);
    }
    // Lets eventFilter() see when the card's contents ask for a new size.
    m_card->installEventFilter(this);
    // m_t is still 0 here, so a top or bottom card starts out shifted by its full height.
    placeCard();
}

bool PopupPanel::cancelByKey() {
    // A hidden or disabled cancel button does not count, and onEscape gets its turn. click() takes
    // the same path as a tap.
    if (m_cancel && m_cancel->isEnabled() && m_cancel->isVisible()) {
        m_cancel->click();
        return true;
    }
    if (m_onEscape) {
        // Calls a copy, so that the function object stays alive even if the call destroys the
        // panel.
        const auto escape = m_onEscape;
        escape();
        return true;
    }
    return false;
}

void PopupPanel::keyPressEvent(QKeyEvent *event) {
    // In a route the route decides: a dismissible one closes without an answer.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !AppDialogRoute::of(this) &&
        cancelByKey()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupPanel::setConfirmDisabled(bool disabled) {
    if (m_confirm)
        m_confirm->setEnabled(!disabled);
}

bool PopupPanel::isConfirmDisabled() const { return m_confirm && !m_confirm->isEnabled(); }

// The animation deletes itself when stopped and m_entry then turns null, so null also means not
// running.
bool PopupPanel::isEntering() const { return m_entry && m_entry->state() == QAbstractAnimation::Running; }

void PopupPanel::finishEntry() {
    // Marks the entry as used up, so a panel finished before its first show appears in place
    // without animating.
    m_started = true;
    // Stopped before the progress is set, or a later tick would move the card back.
    if (m_entry)
        m_entry->stop();
    setProgress(1.0);
}

void PopupPanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The entry runs once: hiding and showing the panel again does not replay it. Without a card
    // m_started stays false, so a show after setup() can still animate.
    if (m_started || !m_card)
        return;
    m_started = true;
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(kPanelEntryMs);
    anim->setEasingCurve(panelEntryCurve());
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });
    m_entry = anim;
    // Puts the card at its starting state before the first paint, so that it does not flash
    // elsewhere.
    setProgress(0.0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupPanel::setProgress(double t) {
    m_t = std::clamp(t, 0.0, 1.0);
    if (m_position == ModalPosition::Center && m_card) {
        // A centred card fades and grows instead of moving: at 0.5 it has opacity 0.5 and scale
        // 0.975.
        if (m_t < 1.0) {
            if (!m_effect) {
                m_effect = new FadeScaleEffect(m_card);
                m_card->setGraphicsEffect(m_effect);
            }
            m_effect->setState(m_t, 0.95 + 0.05 * m_t);
        } else if (m_effect) {
            // Removing the effect deletes it and clears m_effect, so the resting card is painted
            // directly. Progress below 1 would create a new one.
            m_card->setGraphicsEffect(nullptr);
        }
    }
    placeCard();
}

int PopupPanel::cardHeightFor(int outerWidth) const {
    const int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(outerWidth) : m_card->sizeHint().height();
    // The minimum height beats the preferred one, but the panel's height beats both. A card that
    // wants 700 in a panel 600 high gets 600.
    return std::min(std::max(h, m_card->minimumSizeHint().height()), std::max(height(), 0));
}

QRect PopupPanel::restingCardGeometry() const {
    if (!m_card)
        return {};
    const int m = m_card->margin();
    // The width limit applies to the visible card, so the shadow margins are added on both sides.
    // A narrower panel caps the total.
    const int outerW = std::max(0, std::min(px(414) + 2 * m, width()));
    const int h = cardHeightFor(outerW);
    const int x = (width() - outerW) / 2;
    int y = 0;
    switch (m_position) {
    case ModalPosition::Top: y = 0; break;
    case ModalPosition::Center: y = (height() - h) / 2; break;
    case ModalPosition::Bottom: y = height() - h; break;
    }
    return QRect(x, y, outerW, h);
}

void PopupPanel::placeCard() {
    if (!m_card)
        return;
    QRect g = restingCardGeometry();
    // The height includes the margins, so at progress 0 the card lies just outside its edge. At
    // 0.25 a 300 high card is still 225 away; a centred one ignores the shift.
    const int shift = int(std::lround((1.0 - m_t) * g.height()));
    if (m_position == ModalPosition::Top)
        g.translate(0, -shift);
    else if (m_position == ModalPosition::Bottom)
        g.translate(0, shift);
    m_card->setGeometry(g);
}

void PopupPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // m_t is kept, so a resize during the entry continues from the same progress.
    placeCard();
}

bool PopupPanel::eventFilter(QObject *watched, QEvent *event) {
    // Only watches the request and lets it through, so the card's own layout still handles it.
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::eventFilter(watched, event);
}

} // namespace brevane
