#pragma once

// The rows of the category tree: the category glyph, the collapsible column of sub-categories,
// CategoryTreeRow with its note count, edit glyphs and drag and drop, and the "新增" row.

#include "data/app_data_state.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/icons.h"
#include "workspace/category_tree.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;
class QVariantAnimation;

namespace brevane {

class CategoryDragController;
class CategoryTreeRow;

/// The glyph and colour of CategoryIcon: the built-ins' own glyphs, a grey outline for the default
/// colour, else a folder in the category's colour at 85 %.
struct CategoryGlyph {
    Glyph glyph;
    QColor color;
};
CategoryGlyph categoryGlyph(const Category &category);
/// The same choice for a bare colour (the dialog's leading glyph).
CategoryGlyph colorGlyph(std::int64_t color);

/// CategoryIcon(category, size): the glyph at scaled(size + 2).
IconGlyph *categoryIcon(const Category &category, double size, QWidget *parent = nullptr);

/// Paints the expand arrow centred in rect, turned by turns (a quarter turn while expanded) and
/// mirrored in right-to-left text.
void paintExpandArrow(QPainter &painter, const QRectF &rect, double turns, Qt::LayoutDirection direction);

/// A frameless vertical scroll area over rows, transparent, with the thin grey scroll bar.
QScrollArea *categoryScrollArea(QWidget *rows);

/// Animates a value over 150 ms with the ease-out curve, replacing a running animation.
void animateTree(QObject *owner, QPointer<QVariantAnimation> &running, double from, double to,
                 std::function<void(double)> step, std::function<void()> done = {});

/// A column of child rows, scaled(20) in from the left, 0 high while collapsed and its natural
/// height while expanded; the change runs over 150 ms, clipped at the top edge.
class CollapsibleBox : public QWidget {
    Q_OBJECT
public:
    explicit CollapsibleBox(QWidget *parent = nullptr);

    void addRow(QWidget *row);
    bool isExpanded() const { return m_expanded; }
    /// Opens or closes the column, animated unless animate is false.
    void setExpanded(bool expanded, bool animate = true);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *m_content = nullptr;
    bool m_expanded = false;
    double m_progress = 0;
    QPointer<QVariantAnimation> m_animation;
};

/// What every row of one tree shares: the state, the tap handler, the note counts, the expanded
/// flags by category id (kept across rebuilds) and the drag controller (none: no drag and drop).
struct CategoryTreeContext {
    QPointer<AppDataState> state;
    std::function<void(const QString &categoryId)> onTap;
    std::function<int(const QString &categoryId)> countOf;
    QHash<QString, bool> expanded;
    QPointer<CategoryDragController> drag;
};

/// The 42-high row of one category: arrow, icon and name; the note count, or in edit mode the
/// add-sub-category and drag-handle glyphs; the selection tint and the drop indicator.
class CategoryRowHeader : public QWidget {
    Q_OBJECT
public:
    CategoryRowHeader(std::shared_ptr<CategoryTreeContext> context, std::shared_ptr<Category> category,
                      bool hasChildren, CategoryTreeRow *row);

    const std::shared_ptr<Category> &category() const { return m_category; }
    CategoryTreeRow *row() const { return m_row; }
    DropPosition dropPosition() const { return m_drop; }
    void setDropPosition(DropPosition position);
    double arrowTurns() const { return m_turns; }
    /// True when the row takes part in drag and drop (a stored category in edit mode).
    bool acceptsDrops() const;

    /// Hit zones, in this view's coordinates (empty when absent).
    QRectF arrowRect() const;
    QRectF addGlyphRect() const;
    QRectF handleRect() const;
    /// The drag feedback: icon and name on a plain surface at 70 %, as wide as the row.
    QPixmap feedbackPixmap() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend class CategoryTreeRow;
    void setTurns(double turns);
    void paintIconAndName(QPainter &painter, const QRectF &rect, double left) const;

    std::shared_ptr<CategoryTreeContext> m_context;
    std::shared_ptr<Category> m_category;
    CategoryTreeRow *m_row;
    bool m_hasChildren;
    DropPosition m_drop = DropPosition::None;
    double m_turns = 0;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointer<QVariantAnimation> m_turn;
};

/// One category and, below it, its sub-categories as rows of the same kind (parent cycles cut).
class CategoryTreeRow : public QWidget {
    Q_OBJECT
public:
    CategoryTreeRow(std::shared_ptr<CategoryTreeContext> context, std::shared_ptr<Category> category, bool editMode,
                    const QString &selectedId, QWidget *parent = nullptr);

    const std::shared_ptr<Category> &category() const { return m_category; }
    CategoryRowHeader *header() const { return m_header; }
    bool editMode() const { return m_editMode; }
    bool isSelected() const { return m_selected; }
    bool isExpanded() const { return m_children && m_children->isExpanded(); }
    /// The note count shown (edit mode off).
    int count() const { return m_count; }
    /// Child rows, in order.
    QList<CategoryTreeRow *> childRows() const { return m_childRows; }

    /// Flips expanded (what a tap on the arrow does).
    void toggleExpanded();
    /// New edit mode, selection and counts for this row and its children, without a rebuild.
    void updateState(bool editMode, const QString &selectedId);

private:
    CategoryTreeRow(std::shared_ptr<CategoryTreeContext> context, std::shared_ptr<Category> category, bool editMode,
                    const QString &selectedId, QSet<QString> &path, QWidget *parent);
    void build(bool editMode, const QString &selectedId, QSet<QString> &path);

    std::shared_ptr<CategoryTreeContext> m_context;
    std::shared_ptr<Category> m_category;
    CategoryRowHeader *m_header = nullptr;
    CollapsibleBox *m_children = nullptr;
    QList<CategoryTreeRow *> m_childRows;
    bool m_editMode = false;
    bool m_selected = false;
    int m_count = 0;
};

/// The drag and drop of one tree, inside the window: the feedback follows the pointer, the row
/// under it shows where the drop lands, and a release moves the category and saves the renumbered
/// siblings in one batch.
class CategoryDragController : public QObject {
    Q_OBJECT
public:
    explicit CategoryDragController(AppDataState &state, QObject *parent = nullptr);

    bool isDragging() const { return !m_draggedId.isEmpty(); }
    QString draggedId() const { return m_draggedId; }
    /// The feedback view while dragging.
    QWidget *feedback() const { return m_feedback; }
    /// The row that shows an indicator now, or nullptr.
    CategoryRowHeader *target() const { return m_target; }

    void registerHeader(CategoryRowHeader *header);
    /// Starts dragging source's category; hotSpot is where it was pressed in source.
    void begin(CategoryRowHeader *source, QPoint hotSpot, QPoint globalPos);
    void moveTo(QPoint globalPos);
    /// Drops at globalPos; true when a category moved.
    bool finish(QPoint globalPos);
    void cancel();

signals:
    /// The drag ended (dropped or cancelled).
    void finished();

private:
    CategoryRowHeader *headerAt(QPoint globalPos) const;
    void setTarget(CategoryRowHeader *header, DropPosition position);
    void end();

    QPointer<AppDataState> m_state;
    QList<QPointer<CategoryRowHeader>> m_headers;
    QString m_draggedId;
    QPoint m_hotSpot;
    QPointer<QWidget> m_feedback;
    QPointer<CategoryRowHeader> m_target;
};

/// "新增" in the brand colour at the left of a 42-high row; a tap opens the dialog for a new
/// top-level category.
class AddCategoryButton : public InkButton {
    Q_OBJECT
public:
    explicit AddCategoryButton(AppDataState &state, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter &painter, const QRectF &rect) override;

private:
    QPointer<AppDataState> m_state;
};

} // namespace brevane
