/*
 * Builds one button per menu item in a column on the popup's card and computes that card's
 * rectangle from the anchor point. A click on a row goes through tapRow, which closes the route
 * holding the menu and then runs the item's action. showMenuPopup puts the menu in a transparent,
 * dismissible route, and menuWidthFor supplies a width that fits the longest label.
 */
#include "ui/kit/menu_popup.h"

#include "ui/kit/action_buttons.h"
#include "ui/kit/overlay.h"
#include "ui/kit/overlay_animation.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace brevane {

namespace {

// A menu row: the label at the left, vertically centred, inset scaled(16) on both sides.
class MenuRow final : public InkButton {
public:
    MenuRow(const QString &label, QWidget *parent) : InkButton(parent) {
        setText(label);
        setRadius(scaled(8));
        setFont(bodyStyle(17).font());
        setFixedHeight(px(40));
    }

protected:
    void paintContent(QPainter &p, const QRectF &rect) override {
        p.setFont(font());
        p.setPen(bodyStyle(17).color);
        p.drawText(rect.adjusted(scaled(16), 0, -scaled(16), 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

double MenuPopup::rowHeight() { return scaled(40); }
double MenuPopup::verticalMargin() { return scaled(8); }

MenuPopup::MenuPopup(QPointF anchor, double width, QList<MenuItem> items, QWidget *parent)
    : AnchoredPopup(anchor, parent), m_width(width), m_items(std::move(items)) {
    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(kShadowMargin, kShadowMargin + px(8), kShadowMargin, kShadowMargin + px(8));
    column->setSpacing(0);
    for (int i = 0; i < m_items.size(); ++i) {
        auto *row = new MenuRow(m_items[i].label, card());
        // The row keeps only its index; m_items is filled once before this loop, so index i keeps
        // naming the same item.
        connect(row, &QAbstractButton::clicked, this, [this, i] { tapRow(i); });
        column->addWidget(row);
        m_rows << row;
    }
    // Hidden state of the entry: transparent and lifted by scaled(8); it comes to rest scaled(8) lower.
    prepareEntry(QPointF(0, -scaled(8)), QPointF(0, scaled(8)), kMenuAnimationMs);
}

QList<QWidget *> MenuPopup::rows() const { return m_rows; }

QRect MenuPopup::cardPlacement() const {
    const int w = int(std::lround(m_width));
    // Must use the same px(40) row height and px(8) margins as the rows and layout above: three
    // items give 3 * px(40) + 2 * px(8).
    const int h = px(40) * int(m_items.size()) + 2 * px(8);
    return QRect(int(std::lround(anchor().x() - m_width)), int(std::lround(anchor().y())), w, h);
}

void MenuPopup::tapRow(int index) {
    if (index < 0 || index >= m_items.size())
        return;
    // The action is copied out first and runs after the route has finished, so focus has already
    // been handed back and a dialog opened by the action does not stack on the menu.
    std::function<void()> onTap = m_items[index].onTap;
    closeRoute(this, std::nullopt);
    if (onTap)
        onTap();
}

double menuWidthFor(const QList<MenuItem> &items) {
    const QFontMetricsF fm(bodyStyle(17).font());
    double widest = 0;
    for (const MenuItem &item : items)
        widest = std::max(widest, fm.horizontalAdvance(item.label));
    // scaled(32) covers the scaled(16) inset that a row leaves on each side of its text; an empty
    // list yields just that.
    return widest + scaled(32);
}

AppDialogRoute *showMenuPopup(QWidget *context, QPointF anchor, double width, QList<MenuItem> items) {
    return pushDialogRoute(context, new MenuPopup(anchor, width, std::move(items)), RouteOptions{Qt::transparent, true});
}

} // namespace brevane
