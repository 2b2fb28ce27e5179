#pragma once

// A small menu anchored at a point of the window: a white card of rows that fades in while
// sliding down, held by a transparent route that a tap outside closes.

#include "ui/kit/anchored_popup.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

namespace brevane {

class AppDialogRoute;

/// One menu row: its label and what a tap on it runs (after the menu has closed).
struct MenuItem {
    QString label;
    std::function<void()> onTap;
};

/// The menu view: a card whose right edge sits at the anchor's x and whose top sits at the anchor's y.
class MenuPopup : public AnchoredPopup {
    Q_OBJECT
public:
    /// A menu of items, width pixels wide, anchored at anchor (window coordinates).
    MenuPopup(QPointF anchor, double width, QList<MenuItem> items, QWidget *parent = nullptr);

    /// The row buttons, in item order.
    QList<QWidget *> rows() const;

    /// Design height of one row.
    static double rowHeight();
    /// Vertical margin inside the card above and below the rows.
    static double verticalMargin();

protected:
    QRect cardPlacement() const override;

private:
    void tapRow(int index);

    double m_width;
    QList<MenuItem> m_items;
    QList<QWidget *> m_rows;
};

/// Width of a menu for items: the widest label (17 body style, one line) + scaled(32).
double menuWidthFor(const QList<MenuItem> &items);

/// Opens a MenuPopup over the window of context in a transparent route that a barrier tap closes.
AppDialogRoute *showMenuPopup(QWidget *context, QPointF anchor, double width, QList<MenuItem> items);

} // namespace brevane
