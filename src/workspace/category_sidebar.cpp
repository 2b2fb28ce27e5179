/*
 * Builds the category panel as two stacks of tree rows, built-in and stored, and keeps them in
 * step with the data state. The rows share one context, through which taps come back to
 * tapCategory and note counts are read from the workspace query. The query's refreshed signal runs
 * refresh, which compares the tree's signature with the one last built: a difference rebuilds the
 * rows, otherwise they are updated in place. A difference found during a drag waits until the drag
 * controller reports its end. The same widget also fills a popup, whose route closes once a
 * category is selected.
 */
#include "workspace/category_sidebar.h"

#include "data/translations.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/anchored_popup.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/overlay.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"
#include "ui/shell/list_pane.h"
#include "workspace/category_dialog.h"
#include "workspace/category_row.h"
#include "workspace/category_tree.h"
#include "workspace/workspace_query.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace brevane {

namespace {

constexpr int kEntryMs = 100;

/// A rounded box of one colour that keeps presses (so a press inside never reaches the barrier).
class RoundedBox final : public QWidget {
public:
    RoundedBox(QColor color, QWidget *parent = nullptr) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDecoration(p, QRectF(rect()), Decoration{m_color, {}, 0, scaled(8), {}});
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    QColor m_color;
};

/// "编辑" / "完成": small text in the brand colour.
class TextToggle final : public InkButton {
public:
    explicit TextToggle(QWidget *parent = nullptr) : InkButton(parent) {
        setRadius(scaled(4));
        setFont(bodyStyle(15).font());
    }
    // Follows the current text, so whoever changes the text must also call updateGeometry, as
    // setEditMode does.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 2 * px(8), bodyStyle(15).lineHeightPx() + 2 * px(8));
    }

protected:
    void paintContent(QPainter &p, const QRectF &rect) override {
        p.setFont(font());
        p.setPen(brandColor());
        p.drawText(rect, Qt::AlignCenter, text());
    }
};

/// The route's view of the popup sidebar: its panel at the list pane's place below the list title,
/// with the entry of the anchored popups. The card is bare: the sidebar's panel is its face.
class SidebarPopup final : public AnchoredPopup {
public:
    SidebarPopup(CategorySidebar *sidebar, int left, int width)
        : AnchoredPopup(QPointF(left, 0), nullptr), m_sidebar(sidebar), m_width(width) {
        card()->setBare(true);
        // Hands the sidebar to the card, which owns it from here on; showCategorySidebarPopup
        // creates it without a parent.
        sidebar->setParent(card());
        // Hidden state of the entry: transparent and lifted by scaled(16).
        prepareEntry(QPointF(0, -scaled(16)), QPointF(0, 0), kEntryMs);
    }

protected:
    // Cuts the width at the right edge of the view, then takes a px(8) gap off both sides. With px
    // at 1:1, left 100 and width 300 give x 108 and 284 wide; in a view 350 wide, w drops to 250
    // and the card to 234. The max calls keep a tiny view from giving a negative size.
    QRect cardPlacement() const override {
        const int left = int(anchor().x());
        const int w = std::min(m_width, width() - left);
        return QRect(left + px(8), px(56), std::max(0, w - 2 * px(8)), std::max(0, height() - px(56) - px(8)));
    }
    void resizeEvent(QResizeEvent *event) override {
        // The base class handles the resize first, so that the card's rectangle is read
        // afterwards. The sidebar is inset by the shadow margin on each side.
        AnchoredPopup::resizeEvent(event);
        m_sidebar->setGeometry(card()->rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin));
    }

private:
    CategorySidebar *m_sidebar;
    int m_width;
};

// In the popup the boxes are white on a lighter panel and need side padding; in the wide layout
// they share the panel's grey, so the rows run the full width.
QVBoxLayout *boxColumn(QWidget *box, bool popup) {
    auto *column = new QVBoxLayout(box);
    const int side = popup ? px(8) : 0;
    column->setContentsMargins(side, px(8), side, px(8));
    column->setSpacing(0);
    return column;
}

} // namespace

CategorySidebar::CategorySidebar(AppDataState &state, bool popup, QWidget *parent)
    : QWidget(parent), m_state(&state), m_query(&WorkspaceQuery::of(state)), m_popup(popup),
      m_context(std::make_shared<CategoryTreeContext>()) {
    setObjectName(QStringLiteral("categorySidebar"));
    // As a popup the widget paints no background of its own (see paintEvent), so Qt is told not to
    // fill one either.
    setAttribute(Qt::WA_NoSystemBackground, popup);
    m_drag = new CategoryDragController(state, this);
    m_context->state = &state;
    m_context->drag = m_drag;
    // The context is shared with the rows and may outlive this widget, so its callbacks hold
    // guarded pointers and do nothing, or count 0, once their object is gone.
    QPointer<CategorySidebar> self(this);
    m_context->onTap = [self](const QString &id) {
        if (self)
            self->tapCategory(id);
    };
    QPointer<WorkspaceQuery> query = m_query;
    m_context->countOf = [query](const QString &id) { return query ? query->noteCountOf(id) : 0; };

    const QColor boxColor = popup ? QColor(Qt::white) : greyShade(0.87);
    m_panel = new RoundedBox(greyShade(popup ? 0.96 : 0.87), this);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *builtIns = new RoundedBox(boxColor, m_panel);
    m_builtInColumn = boxColumn(builtIns, popup);
    column->addWidget(builtIns);
    column->addSpacing(px(8));

    auto *header = new QWidget(m_panel);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(px(8), 0, 0, 0);
    headerRow->setSpacing(0);
    auto *title = smallText(uiText(QStringLiteral("分类管理")));
    title->setContentsMargins(0, px(8), 0, px(8));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_toggle = new TextToggle(header);
    m_toggle->setText(uiText(QStringLiteral("编辑")));
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setEditMode(!m_editMode); });
    headerRow->addWidget(m_toggle);
    column->addWidget(header);

    auto *stored = new RoundedBox(boxColor);
    m_storedColumn = boxColumn(stored, popup);
    m_add = new AddCategoryButton(state, stored);
    // The add button goes in first and stays last: rebuild inserts the stored rows in front of it.
    m_storedColumn->addWidget(m_add);
    auto *scrolled = new QWidget;
    auto *scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->addWidget(stored);
    // Takes up the spare height, so a short list keeps its box at the top instead of stretching
    // it.
    scrolledColumn->addStretch(1);
    m_scroll = categoryScrollArea(scrolled);
    column->addWidget(m_scroll, 1);

    connect(m_query, &WorkspaceQuery::refreshed, this, &CategorySidebar::refresh);
    // A tree change that came in during a drag waits for its end; the drop's own release event is
    // still running then, so the rebuild follows on the next turn.
    connect(m_drag, &CategoryDragController::finished, this, [this] {
        if (m_rebuildPending)
            QTimer::singleShot(0, this, &CategorySidebar::refresh);
    });
    // The first call finds no built-in rows and therefore builds the tree, whatever the signature.
    refresh();
}

CategorySidebar::~CategorySidebar() = default;

void CategorySidebar::setEditMode(bool on) {
    m_editMode = on;
    m_toggle->setText(uiText(on ? QStringLiteral("完成") : QStringLiteral("编辑")));
    m_toggle->updateGeometry();
    // Cancelled before refresh, so that a drag begun in edit mode doesn't hold back a rebuild.
    if (!on)
        m_drag->cancel();
    refresh();
}

void CategorySidebar::tapCategory(const QString &categoryId) {
    if (!m_state)
        return;
    // Looked up again by id, since the category may have gone since the row was built; the tap is
    // then ignored.
    const auto category = m_state->findCategoryById(categoryId);
    if (!category)
        return;
    // Built-ins have no dialog, so a tap on one selects it even in edit mode.
    if (m_editMode && !isBuiltInCategory(*category)) {
        openCategoryDialog(this, *m_state, category->pid, categoryId);
        return;
    }
    m_state->setSelectedCategory(categoryId);
    if (m_popup)
        closeRoute(this, std::nullopt);
}

void CategorySidebar::refresh() {
    if (!m_state)
        return;
    const QString signature = categoryTreeSignature(*m_state);
    if (signature != m_signature || m_builtInRows.isEmpty()) {
        if (m_drag->isDragging()) {
            // Deleting rows now could destroy the one being dragged. m_signature keeps its old
            // value, so the refresh after the drag sees the difference again; until then the
            // existing rows still get the new selection and counts below.
            m_rebuildPending = true;
        } else {
            m_signature = signature;
            rebuild();
            return;
        }
    }
    const QString selected = m_state->selectedCategory();
    for (CategoryTreeRow *row : std::as_const(m_builtInRows))
        row->updateState(false, selected);
    for (CategoryTreeRow *row : std::as_const(m_storedRows))
        row->updateState(m_editMode, selected);
}

void CategorySidebar::rebuild() {
    m_rebuildPending = false;
    ++m_buildCount;
    // Rows are deleted at once, not through deleteLater, so rebuild must not run inside an event
    // handler of one of them. Expanded flags survive because they live in the shared context.
    for (CategoryTreeRow *row : std::as_const(m_builtInRows) + m_storedRows)
        delete row;
    m_builtInRows.clear();
    m_storedRows.clear();
    const QString selected = m_state->selectedCategory();
    for (const auto &category : topLevelCategories(*m_state)) {
        if (isBuiltInCategory(*category)) {
            // Built-in rows are created with edit mode off, and refresh keeps it so, which leaves
            // them without edit glyphs or drag and drop.
            auto *row = new CategoryTreeRow(m_context, category, false, selected);
            m_builtInColumn->addWidget(row);
            m_builtInRows.append(row);
        } else {
            auto *row = new CategoryTreeRow(m_context, category, m_editMode, selected);
            // The last item of the column is the add button, so count() - 1 puts each row after
            // the earlier ones and before the button.
            m_storedColumn->insertWidget(m_storedColumn->count() - 1, row);
            m_storedRows.append(row);
        }
    }
}

// Beside the list the panel leaves px(8) at the left, right and bottom, none at the top: with px
// at 1:1, a 300 by 600 widget gets a panel 284 by 592 at x 8. paintEvent fills those margins.
void CategorySidebar::placePanel() {
    // The popup's card is the panel's place.
    if (m_popup)
        m_panel->setGeometry(rect());
    else
        m_panel->setGeometry(px(8), 0, std::max(0, width() - 2 * px(8)), std::max(0, height() - px(8)));
}

void CategorySidebar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placePanel();
}

void CategorySidebar::paintEvent(QPaintEvent *) {
    if (m_popup)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), greyShade(0.87));
}

QCoro::Task<void> showCategorySidebarPopup(QWidget *context, AppDataState &state, int width) {
    int left = 0;
    // Climbs from context to the enclosing list pane for its left edge in window coordinates;
    // without one the popup starts at 0.
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (qobject_cast<ListPane *>(w)) {
            left = w->mapTo(w->window(), QPoint(0, 0)).x();
            break;
        }
    }
    auto *sidebar = new CategorySidebar(state, true);
    AppDialogRoute *route = pushDialogRoute(context, new SidebarPopup(sidebar, left, width), RouteOptions{Qt::transparent, true});
    // The coroutine stays suspended here until the route is answered, by a selection or by a
    // dismissal.
    co_await route->answerAwaiter();
}

} // namespace brevane
