#pragma once

// The controls around the note list: the header with the category title, the service button and
// the list menu (or the selection header in batch selection mode), and the search box.

#include "data/app_data_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QVariantAnimation;

namespace brevane {

class ActionMenuButton;
class IconActionButton;
class IconGlyph;
class WorkspaceQuery;

/// A bar scaled(56) high: the title view filling the row, then the action views.
QWidget *pageHeader(QWidget *title, const QList<QWidget *> &actions, QWidget *parent = nullptr);

/// The selected category's name; while the sidebar is hidden, a tap opens the category popup.
class CategoryTitle : public QWidget {
    Q_OBJECT
public:
    explicit CategoryTitle(AppDataState &state, QWidget *parent = nullptr);

    /// The shown name.
    QString text() const;
    /// True while the title opens the popup (the sidebar is hidden).
    bool isTappable() const;
    /// True while the popup is open.
    bool isPopupOpen() const { return m_popupOpen; }
    /// The arrow's turn (0 closed, 0.5 open, animated between).
    double arrowTurns() const;

    /// Opens the category popup (what a tap does while tappable).
    void openPopup();

    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();
    void setPopupOpen(bool open);

    QPointer<AppDataState> m_state;
    QLabel *m_label;
    IconGlyph *m_arrow;
    QPointer<QVariantAnimation> m_turn;
    bool m_popupOpen = false;
};

/// The list menu: "Brevane互联" (local mode only), "批量操作", "更多设置".
ActionMenuButton *noteListMenu(AppDataState &state, QWidget *parent = nullptr);

/// The header of the list pane in either of its two forms.
class NoteListHeader : public QWidget {
    Q_OBJECT
public:
    explicit NoteListHeader(AppDataState &state, QWidget *parent = nullptr);

    CategoryTitle *categoryTitle() const { return m_title; }
    ActionMenuButton *menuButton() const { return m_menu; }
    /// The close glyph of the selection header.
    IconActionButton *closeSelectionButton() const { return m_close; }
    /// "%1 笔记已选中" with the count.
    QLabel *selectionLabel() const { return m_count; }
    /// True while the selection header is shown.
    bool showsSelectionHeader() const;

private:
    void refresh();

    QPointer<AppDataState> m_state;
    QStackedLayout *m_stack;
    QWidget *m_normal;
    QWidget *m_selection;
    CategoryTitle *m_title;
    ActionMenuButton *m_menu;
    IconActionButton *m_close;
    QLabel *m_count;
};

/// The search field: every change sets the search keyword at once; follows a keyword changed elsewhere.
class NoteSearchBox : public QWidget {
    Q_OBJECT
public:
    explicit NoteSearchBox(AppDataState &state, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    /// The clear glyph (shown while the field has text).
    QWidget *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<AppDataState> m_state;
    QLineEdit *m_field;
    QWidget *m_clear;
};

} // namespace brevane
