#pragma once

// The category panel "分类管理": the built-ins, then the stored tree with its edit mode, the
// dialog and the drag and drop. It stands beside the note list in the wide layout and opens as a
// popup under the list title in the narrow one.

#include "data/app_data_state.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace brevane {

class AddCategoryButton;
class CategoryDragController;
class CategoryTreeRow;
struct CategoryTreeContext;
class WorkspaceQuery;

class CategorySidebar : public QWidget {
    Q_OBJECT
public:
    /// popup: shown in the popup under the list title (closes once a category is selected).
    CategorySidebar(AppDataState &state, bool popup, QWidget *parent = nullptr);
    ~CategorySidebar() override;

    bool isPopup() const { return m_popup; }
    bool editMode() const { return m_editMode; }
    /// Flips the stored rows between selecting and editing (what the header toggle does).
    void setEditMode(bool on);

    /// The rounded panel holding everything.
    QWidget *panel() const { return m_panel; }
    /// "编辑" / "完成".
    QAbstractButton *editToggle() const { return m_toggle; }
    /// The rows of "全部笔记" and "默认分类".
    QList<CategoryTreeRow *> builtInRows() const { return m_builtInRows; }
    /// The rows of the stored top-level categories, by order.
    QList<CategoryTreeRow *> storedRows() const { return m_storedRows; }
    AddCategoryButton *addButton() const { return m_add; }
    QScrollArea *scrollArea() const { return m_scroll; }
    CategoryDragController *dragController() const { return m_drag; }
    /// Times the rows were built (a change of names, orders, parents or colours rebuilds them).
    int buildCount() const { return m_buildCount; }

    /// A tap on a row: in edit mode a stored category opens its dialog; otherwise the category is
    /// selected and the popup closes.
    void tapCategory(const QString &categoryId);
    /// Brings the rows up to date with the data state (rebuilding them when the tree changed).
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placePanel();

    QPointer<AppDataState> m_state;
    QPointer<WorkspaceQuery> m_query;
    bool m_popup;
    bool m_editMode = false;
    std::shared_ptr<CategoryTreeContext> m_context;
    CategoryDragController *m_drag = nullptr;
    QWidget *m_panel = nullptr;
    QVBoxLayout *m_builtInColumn = nullptr;
    QVBoxLayout *m_storedColumn = nullptr;
    QAbstractButton *m_toggle = nullptr;
    AddCategoryButton *m_add = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<CategoryTreeRow *> m_builtInRows;
    QList<CategoryTreeRow *> m_storedRows;
    QString m_signature;
    bool m_rebuildPending = false;
    int m_buildCount = 0;
};

/// Opens the sidebar as a popup below the list title: width pixels wide at the list pane's left, in
/// a transparent route that a tap outside closes; completes when it closes.
QCoro::Task<void> showCategorySidebarPopup(QWidget *context, AppDataState &state, int width);

} // namespace brevane
