#pragma once

// A small menu anchored at a point of the window: a white card of rows that fades in while
// sliding down, held by a transparent route that a tap outside closes.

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
class MenuPopup : public QWidget {
    Q_OBJECT
public:
    /// A menu of items, width pixels wide, anchored at anchor (window coordinates).
    MenuPopup(QPointF anchor, double width, QList<MenuItem> items, QWidget *parent = nullptr);

    /// The rectangle of the white card in this view's coordinates (with its current translation).
    QRect cardRect() const;
    /// The row buttons, in item order.
    QList<QWidget *> rows() const;
    /// True once the first frame was shown and the entry animation began.
    bool isShown() const { return m_shown; }

    /// Design height of one row.
    static double rowHeight();
    /// Vertical margin inside the card above and below the rows.
    static double verticalMargin();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeCard();
    void tapRow(int index);

    QPointF m_anchor;
    double m_width;
    QList<MenuItem> m_items;
    QWidget *m_card = nullptr;
    QList<QWidget *> m_rows;
    bool m_shown = false;
    bool m_started = false;
};

/// Width of a menu for items: the widest label (17 body style, one line) + scaled(32).
double menuWidthFor(const QList<MenuItem> &items);

/// Opens a MenuPopup over the window of context in a transparent route that a barrier tap closes.
AppDialogRoute *showMenuPopup(QWidget *context, QPointF anchor, double width, QList<MenuItem> items);

} // namespace brevane
