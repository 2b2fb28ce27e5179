#pragma once

// The category dialog: adds a category or edits one (colour chips, name field) and, when editing,
// deletes it with its sub-categories and all their notes after one question.

#include "data/app_data_state.h"
#include "ui/kit/popup_panel.h"

#include <QCoro/QCoroTask>

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;

namespace brevane {

class AppDialogRoute;
class IconGlyph;

/// "新增分类" (no category) or "编辑分类". Name and colour change only the dialog until confirm.
class CategoryDialog : public PopupPanel {
    Q_OBJECT
public:
    /// A dialog for a new category under parentId (category null) or for the cached category.
    CategoryDialog(AppDataState &state, std::optional<QString> parentId, std::shared_ptr<Category> category,
                   QWidget *parent = nullptr);

    bool isNew() const { return m_isNew; }
    QString name() const { return m_name; }
    std::int64_t color() const { return m_color; }
    QLineEdit *nameField() const { return m_field; }
    /// The leading glyph of the name field.
    IconGlyph *colorGlyph() const { return m_glyph; }
    /// The chips, in palette order.
    QList<QAbstractButton *> chips() const { return m_chips; }
    /// The delete glyph (editing only), else nullptr.
    QAbstractButton *deleteButton() const { return m_delete; }

    /// A tap on the chip of that colour: chooses it, or the default colour when it was chosen.
    void tapChip(std::int64_t chipColor);
    /// Saves and closes when confirm is enabled (the confirm button, Enter in the field).
    void confirm();
    /// The delete glyph's tap: closes the dialog, then asks before deleting.
    void deleteCategory();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    QPointer<AppDataState> m_state;
    std::optional<QString> m_parentId;
    std::shared_ptr<Category> m_category;
    bool m_isNew;
    QString m_name;
    std::int64_t m_color;
    QLineEdit *m_field = nullptr;
    IconGlyph *m_glyph = nullptr;
    QList<QAbstractButton *> m_chips;
    QAbstractButton *m_delete = nullptr;
};

/// Opens the dialog over the window of context: for a new category under parentId when categoryId is
/// empty, else for the cached category with that id (nothing opens when it is gone).
AppDialogRoute *openCategoryDialog(QWidget *context, AppDataState &state, std::optional<QString> parentId,
                                   const QString &categoryId);

/// Asks "确认删除此分类及其中笔记？" over context; on confirm deletes the category cached under that id
/// now, its sub-categories, all their notes and the notes' attachment folders.
QCoro::Task<void> confirmDeleteCategory(QPointer<QWidget> context, QPointer<AppDataState> state, QString categoryId);

} // namespace brevane
