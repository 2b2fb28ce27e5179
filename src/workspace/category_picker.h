#pragma once

// Choosing a category for notes: the chip of the note page with its anchored popup of the tree,
// and the "移动笔记" dialog of the swipe action and the batch bar.

#include "data/app_data_state.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/anchored_popup.h"
#include "ui/kit/popup_panel.h"
#include "workspace/workspace_seams.h"

#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class QScrollArea;

namespace brevane {

class CollapsibleBox;

/// A row of the popup and the picker: arrow (only with sub-categories), icon and name, with its
/// sub-categories below it in a collapsible column. Built collapsed.
class ExpandableCategoryRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Popup, Picker };

    /// onPick receives the category id of a tap on this row or on a row below it; chosen (picker
    /// only) tells which id the radio marks.
    ExpandableCategoryRow(AppDataState &state, std::shared_ptr<Category> category, Kind kind,
                          std::function<void(const QString &)> onPick, std::function<QString()> chosen = {},
                          QWidget *parent = nullptr);

    const std::shared_ptr<Category> &category() const { return m_category; }
    /// The tappable row itself.
    InkButton *header() const { return m_header; }
    bool hasChildren() const { return !m_childRows.isEmpty(); }
    bool isExpanded() const;
    QList<ExpandableCategoryRow *> childRows() const { return m_childRows; }
    /// This row and every row below it, depth first.
    QList<ExpandableCategoryRow *> allRows();

    /// What a tap on the arrow does.
    void toggleExpanded();

private:
    ExpandableCategoryRow(AppDataState &state, std::shared_ptr<Category> category, Kind kind,
                          std::function<void(const QString &)> onPick, std::function<QString()> chosen,
                          QSet<QString> &path, QWidget *parent);
    void build(AppDataState &state, QSet<QString> &path);

    std::shared_ptr<Category> m_category;
    Kind m_kind;
    std::function<void(const QString &)> m_onPick;
    std::function<QString()> m_chosen;
    InkButton *m_header = nullptr;
    CollapsibleBox *m_children = nullptr;
    QList<ExpandableCategoryRow *> m_childRows;
};

/// The note's category as a chip; a tap opens CategoryDropdownPopup below it.
class CategoryDropdown : public InkButton {
    Q_OBJECT
public:
    CategoryDropdown(AppDataState &state, const QString &categoryId, std::function<void(const QString &)> onPick,
                     QWidget *parent = nullptr);

    /// The shown name.
    QString name() const { return m_name; }
    /// Opens the popup (what a tap does).
    AppDialogRoute *openPopup();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter &painter, const QRectF &rect) override;

private:
    QPointer<AppDataState> m_state;
    QString m_name;
    std::function<void(const QString &)> m_onPick;
};

/// The small white box of the tree below an anchor point (window coordinates): every top-level
/// category but "全部笔记"; a pick hands the id on and closes.
class CategoryDropdownPopup : public AnchoredPopup {
    Q_OBJECT
public:
    CategoryDropdownPopup(AppDataState &state, QPointF anchor, std::function<void(const QString &)> onPick,
                          QWidget *parent = nullptr);

    QList<ExpandableCategoryRow *> rows() const { return m_rows; }

protected:
    /// px(150) wide, centred under the anchor, as tall as its rows up to px(200), kept inside the view.
    QRect cardPlacement() const override;

private:
    QScrollArea *m_scroll = nullptr;
    QList<ExpandableCategoryRow *> m_rows;
};

/// "移动笔记": every top-level category but "全部笔记" with its tree, "默认分类" chosen at first;
/// confirm hands the chosen id to the callback.
class CategoryPickerDialog : public PopupPanel {
    Q_OBJECT
public:
    CategoryPickerDialog(AppDataState &state, std::function<void(const QString &)> callback, QWidget *parent = nullptr);

    QString chosenId() const { return m_chosen; }
    void choose(const QString &categoryId);
    /// The top-level rows.
    QList<ExpandableCategoryRow *> rows() const { return m_rows; }
    QScrollArea *list() const { return m_list; }

private:
    QString m_chosen = kDefaultCategoryId;
    QList<ExpandableCategoryRow *> m_rows;
    QScrollArea *m_list = nullptr;
    std::function<void(const QString &)> m_callback;
};

/// Shows the picker over context; the chosen id, or none when cancelled or when the chosen
/// category was deleted meanwhile.
QCoro::Task<std::optional<QString>> pickCategoryWithDialog(QWidget *context, AppDataState &state);

/// Fills the category seams (move dialog, list-title popup, note-page chip) with these views.
void addCategorySeams(WorkspaceSeams &seams);

} // namespace brevane
