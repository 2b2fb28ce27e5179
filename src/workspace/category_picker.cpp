/*
 * Lets the user choose a category for notes, from a popup below a chip or in a dialog with radio
 * marks. Both build the same recursive rows out of AppDataState once, in their constructors, so
 * later changes to the categories do not show in an open tree. A tap goes from the header through
 * its row to a pick callback, which closes the popup and hands the id on, or only stores the id in
 * the dialog until it is confirmed. Because the state can change or go away in between, openPopup
 * and pickCategoryWithDialog look the id up again before they pass it to their caller.
 */
#include "workspace/category_picker.h"

#include "data/translations.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/overlay.h"
#include "ui/kit/overlay_animation.h"
#include "ui/kit/theme.h"
#include "workspace/category_row.h"
#include "workspace/category_sidebar.h"
#include "workspace/category_tree.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brevane {

namespace {

constexpr int kEntryMs = 100;

/// The tappable part of an ExpandableCategoryRow.
class ExpandableHeader final : public InkButton {
public:
    // The height depends on the kind, and CategoryPickerDialog sizes its list by the Picker value,
    // so the two have to change together.
    ExpandableHeader(std::shared_ptr<Category> category, ExpandableCategoryRow::Kind kind, bool hasChildren,
                     std::function<QString()> chosen, QWidget *parent)
        : InkButton(parent), m_category(std::move(category)), m_kind(kind), m_hasChildren(hasChildren),
          m_chosen(std::move(chosen)) {
        setRadius(scaled(8));
        setFixedHeight(px(kind == ExpandableCategoryRow::Kind::Popup ? 36 : 44));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Empty without sub-categories. An empty rectangle contains no point, so on such a row a tap
    // anywhere counts as a pick.
    QRectF arrowRect() const { return m_hasChildren ? QRectF(scaled(8), 0, scaled(20), height()) : QRectF(); }
    bool releasedOnArrow() const { return m_onArrow; }
    double turns = 0;
    QPointer<QVariantAnimation> turn;

    QSize sizeHint() const override { return QSize(px(120), height()); }

protected:
    // The position is recorded before the base class handles the release, because clicked is
    // emitted from there and its slot in ExpandableCategoryRow::build asks releasedOnArrow() to
    // tell a toggle from a pick.
    void mouseReleaseEvent(QMouseEvent *event) override {
        m_onArrow = arrowRect().contains(event->position());
        InkButton::mouseReleaseEvent(event);
    }

    // Lays the row out from both ends: x moves right past the arrow and the icon, right moves left
    // past the radio, and the name gets what remains. That width is held at zero or more, so a
    // very narrow row elides the name instead of producing a negative rectangle.
    void paintContent(QPainter &p, const QRectF &rect) override {
        double x = rect.left() + scaled(8);
        const QRectF arrow = arrowRect();
        if (!arrow.isEmpty()) {
            paintExpandArrow(p, arrow, turns, layoutDirection());
            x = arrow.right();
        }
        const CategoryGlyph g = categoryGlyph(*m_category);
        const double icon = scaled(22);
        paintGlyph(p, QRectF(x, rect.center().y() - icon / 2, icon, icon), g.glyph, icon, g.color);
        x += icon + scaled(8);
        const bool picker = m_kind == ExpandableCategoryRow::Kind::Picker;
        double right = rect.right() - scaled(8);
        if (picker) {
            // The mark takes a fixed width of 20: a circle of radius 8 with a pen of 2 is 18
            // across, which leaves 1 free on each side.
            const double mark = 20;
            const QPointF centre(right - mark / 2, rect.center().y());
            // The chosen id is asked for at each paint and not kept here, so a repaint is all it
            // takes to move the mark. An empty m_chosen simply means that nothing is marked.
            const bool on = m_chosen && m_chosen() == m_category->id;
            const QColor colour = on ? brandColor() : QColor::fromRgba(0x8A000000);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colour, 2));
            p.drawEllipse(centre, 8.0, 8.0);
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawEllipse(centre, 4.5, 4.5);
            }
            right -= mark + scaled(8);
        }
        const TextStyle style = picker ? bodyStyle(17) : bodyStyle(15);
        p.setFont(style.font());
        p.setPen(style.color);
        const QRectF name(x, rect.top(), std::max(0.0, right - x), rect.height());
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(uiText(m_category->name), Qt::ElideRight, name.width()));
    }

private:
    std::shared_ptr<Category> m_category;
    ExpandableCategoryRow::Kind m_kind;
    bool m_hasChildren;
    std::function<QString()> m_chosen;
    bool m_onArrow = false;
};

} // namespace

// ---- ExpandableCategoryRow -----------------------------------------------------------------------

ExpandableCategoryRow::ExpandableCategoryRow(AppDataState &state, std::shared_ptr<Category> category, Kind kind,
                                             std::function<void(const QString &)> onPick,
                                             std::function<QString()> chosen, QWidget *parent)
    : QWidget(parent), m_category(std::move(category)), m_kind(kind), m_onPick(std::move(onPick)),
      m_chosen(std::move(chosen)) {
    // The set is needed only while the tree is being built. Rows below this one get it by
    // reference through the private constructor.
    QSet<QString> path;
    build(state, path);
}

ExpandableCategoryRow::ExpandableCategoryRow(AppDataState &state, std::shared_ptr<Category> category, Kind kind,
                                             std::function<void(const QString &)> onPick,
                                             std::function<QString()> chosen, QSet<QString> &path, QWidget *parent)
    : QWidget(parent), m_category(std::move(category)), m_kind(kind), m_onPick(std::move(onPick)),
      m_chosen(std::move(chosen)) {
    build(state, path);
}

// Builds the header and, recursively, the whole subtree, including the parts that stay hidden
// until they are expanded. path holds the ids from the top row down to the row being built.
void ExpandableCategoryRow::build(AppDataState &state, QSet<QString> &path) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row's own id goes in before the children are looked up, so the lookup gets the complete
    // chain. For A with the children B and C, B is built with {A, B} and C with {A, C}.
    path.insert(m_category->id);
    const QList<std::shared_ptr<Category>> children = childrenOffPath(state, m_category->id, path);
    auto *header = new ExpandableHeader(m_category, m_kind, !children.isEmpty(), m_chosen, this);
    m_header = header;
    column->addWidget(header);
    const QString id = m_category->id;
    connect(header, &QAbstractButton::clicked, this, [this, header, id] {
        if (header->releasedOnArrow()) {
            toggleExpanded();
        } else if (m_onPick) {
            // A local copy, since the callback may lead to this row being destroyed and m_onPick
            // with it. The copy keeps the function and its captures alive until the call returns.
            auto onPick = m_onPick;
            onPick(id);
        }
    });
    // A row without children keeps m_children null, and isExpanded and toggleExpanded rely on
    // that.
    if (!children.isEmpty()) {
        m_children = new CollapsibleBox(this);
        for (const auto &child : children) {
            auto *row = new ExpandableCategoryRow(state, child, m_kind, m_onPick, m_chosen, path, m_children);
            m_children->addRow(row);
            m_childRows.append(row);
        }
        column->addWidget(m_children);
    }
    // Taken out again so that the siblings built next see only their own ancestors; the same
    // category may then appear in another branch.
    path.remove(m_category->id);
}

bool ExpandableCategoryRow::isExpanded() const { return m_children && m_children->isExpanded(); }

// The order is that of the fully expanded tree: A with B (holding C) and D gives A, B, C, D. Rows
// in collapsed boxes are included.
QList<ExpandableCategoryRow *> ExpandableCategoryRow::allRows() {
    QList<ExpandableCategoryRow *> out{this};
    for (ExpandableCategoryRow *child : std::as_const(m_childRows))
        out.append(child->allRows());
    return out;
}

// Starts two animations, the height of the box and the turn of the arrow. Does nothing on a row
// without sub-categories.
void ExpandableCategoryRow::toggleExpanded() {
    if (!m_children)
        return;
    const bool expanded = !m_children->isExpanded();
    m_children->setExpanded(expanded);
    // The cast holds because build is the one place that sets m_header, and it stores an
    // ExpandableHeader.
    auto *header = static_cast<ExpandableHeader *>(m_header);
    QPointer<ExpandableHeader> guard(header);
    // Starts from the current value of turns, so an arrow caught halfway turns on from there
    // without a jump. The goal of 0.25 is a quarter turn, 90 degrees.
    animateTree(header, header->turn, header->turns, expanded ? 0.25 : 0.0, [guard](double t) {
        if (!guard)
            return;
        guard->turns = t;
        guard->update();
    });
}

// ---- CategoryDropdown ----------------------------------------------------------------------------

CategoryDropdown::CategoryDropdown(AppDataState &state, const QString &categoryId,
                                   std::function<void(const QString &)> onPick, QWidget *parent)
    : InkButton(parent), m_state(&state), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("categoryDropdown"));
    // Name and colour are read once, here. A chip that should show another category, or a new
    // name, has to be built anew.
    const auto category = state.findCategoryById(categoryId);
    // A note filed under a category that is gone (deleted by another device) is shown as such.
    m_name = category ? uiText(category->name) : uiText(QStringLiteral("未分类"));
    // The low 32 bits of the stored number are read as ARGB. The stored alpha has no effect, as
    // the next step replaces it with 0.3.
    QColor background = QColor::fromRgba(QRgb(quint32(category ? category->color : kDefaultCategoryColor)));
    background.setAlphaF(0.3);
    setBackground(background);
    setRadius(scaled(14));
    setFixedHeight(px(28));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { openPopup(); });
}

// Adds up the same parts that paintContent takes away: padding 8, the name, the arrow 16, padding
// 8. With unscaled sizes a name 40 wide gives 72, the text runs from 8 to 48 and the arrow from 48
// to 64. Rounding up keeps the last character from being cut.
QSize CategoryDropdown::sizeHint() const {
    const QFontMetricsF fm(bodyStyle(15).font());
    return QSize(int(std::ceil(scaled(8) + fm.horizontalAdvance(m_name) + scaled(16) + scaled(8))), px(28));
}

void CategoryDropdown::paintContent(QPainter &p, const QRectF &rect) {
    const TextStyle style = bodyStyle(15).withColor(greyShade(0.3));
    p.setFont(style.font());
    p.setPen(style.color);
    const QRectF text = rect.adjusted(scaled(8), 0, -(scaled(8) + scaled(16)), 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_name);
    paintGlyph(p, QRectF(text.right(), rect.top(), scaled(16), rect.height()), icons::arrowDropDown, scaled(16),
               greyShade(0.3));
}

// Returns null when the state is gone, in which case no popup opens.
AppDialogRoute *CategoryDropdown::openPopup() {
    if (!m_state)
        return nullptr;
    // The anchor is the middle of the chip's lower edge in window coordinates: a chip of 72 by 28
    // at (100, 50) gives (136, 78).
    const QPoint topLeft = mapTo(window(), QPoint(0, 0));
    const QPointF anchor(topLeft.x() + width() / 2.0, topLeft.y() + height());
    // State and callback are captured as copies instead of through this, so a pick still works if
    // the chip is replaced while the popup is open.
    QPointer<AppDataState> state = m_state;
    auto onPick = m_onPick;
    // The pick is handed on only while the category still exists.
    auto pick = [state, onPick](const QString &id) {
        if (state && state->findCategoryById(id) && onPick)
            onPick(id);
    };
    return pushDialogRoute(this, new CategoryDropdownPopup(*m_state, anchor, pick), RouteOptions{Qt::transparent, true});
}

// ---- CategoryDropdownPopup -----------------------------------------------------------------------

CategoryDropdownPopup::CategoryDropdownPopup(AppDataState &state, QPointF anchor,
                                             std::function<void(const QString &)> onPick, QWidget *parent)
    : AnchoredPopup(anchor, parent) {
    auto *rowsBox = new QWidget;
    auto *column = new QVBoxLayout(rowsBox);
    column->setContentsMargins(0, px(8), 0, px(8));
    column->setSpacing(0);
    // Closing comes before the callback, so whatever the callback does starts with the popup
    // already told to close. The row header calls its own copy of this function, which keeps
    // onPick usable even if closing destroys the rows.
    QPointer<CategoryDropdownPopup> self(this);
    auto pick = [self, onPick = std::move(onPick)](const QString &id) {
        if (self)
            closeRoute(self, std::nullopt);
        if (onPick)
            onPick(id);
    };
    for (const auto &category : fileableTopLevelCategories(state)) {
        auto *row = new ExpandableCategoryRow(state, category, ExpandableCategoryRow::Kind::Popup, pick);
        column->addWidget(row);
        m_rows.append(row);
    }
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    m_scroll = categoryScrollArea(rowsBox);
    auto *cardColumn = new QVBoxLayout(card());
    cardColumn->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    cardColumn->addWidget(m_scroll);
    // Hidden state of the entry: transparent and lifted by scaled(16).
    prepareEntry(QPointF(0, -scaled(16)), QPointF(0, 0), kEntryMs);
}

QRect CategoryDropdownPopup::cardPlacement() const {
    const int w = px(150);
    const int content = m_scroll->widget()->sizeHint().height();
    const int h = std::min(px(200), content);
    // With unscaled sizes an anchor at x 136 gives 136 - 75 = 61. In a window 200 wide the limit
    // is 200 - 150 - 4 = 46, so the card moves left to 46. The inner max keeps the upper bound
    // from falling below the lower one in a very narrow window, which std::clamp does not allow.
    int left = int(std::lround(anchor().x() - scaled(75)));
    int top = int(std::lround(anchor().y() + scaled(4)));
    // Kept inside the window.
    if (width() > 0)
        left = std::clamp(left, px(4), std::max(px(4), width() - w - px(4)));
    // A card that would cross the lower edge is moved up, not flipped, and may then cover the
    // chip. Without a height yet, the anchor alone decides.
    if (height() > 0)
        top = std::min(top, std::max(0, height() - h - px(4)));
    return QRect(left, top, w, h);
}

// ---- CategoryPickerDialog ------------------------------------------------------------------------

CategoryPickerDialog::CategoryPickerDialog(AppDataState &state, std::function<void(const QString &)> callback,
                                           QWidget *parent)
    : PopupPanel(parent), m_callback(std::move(callback)) {
    auto *rowsBox = new QWidget;
    auto *column = new QVBoxLayout(rowsBox);
    column->setContentsMargins(px(8), 0, px(8), 0);
    column->setSpacing(0);
    // Reads m_chosen at the time of the call, so the radios follow each choice without being told
    // the new id.
    auto chosen = [this] { return m_chosen; };
    auto choose = [this](const QString &id) { this->choose(id); };
    for (const auto &category : fileableTopLevelCategories(state)) {
        auto *row = new ExpandableCategoryRow(state, category, ExpandableCategoryRow::Kind::Picker, choose, chosen);
        column->addWidget(row);
        m_rows.append(row);
    }
    column->addStretch(1);
    m_list = categoryScrollArea(rowsBox);
    // Room for five Picker headers of px(44); longer or expanded trees scroll.
    m_list->setFixedHeight(px(44) * 5);

    PopupPanelConfig config;
    config.title = dialogTitle(uiText(QStringLiteral("移动笔记")));
    config.content = m_list;
    // Id and callback are copied first and the dialog is watched through self, as the callback may
    // destroy it. The callback runs before the route is closed, so pickCategoryWithDialog finds
    // the id stored when it resumes. Confirming without a tap hands over the initial m_chosen.
    config.onConfirm = [this] {
        QPointer<CategoryPickerDialog> self(this);
        const QString id = m_chosen;
        auto callback = m_callback;
        if (callback)
            callback(id);
        if (self)
            closeRoute(self, true);
    };
    setup(std::move(config));
}

// Repaints the headers of the whole tree, not just the old and the new one, because no record is
// kept of which row showed the mark. The id is taken as given, without a lookup.
void CategoryPickerDialog::choose(const QString &categoryId) {
    m_chosen = categoryId;
    for (ExpandableCategoryRow *row : std::as_const(m_rows))
        for (ExpandableCategoryRow *r : row->allRows())
            r->header()->update();
}

QCoro::Task<std::optional<QString>> pickCategoryWithDialog(QWidget *context, AppDataState &state) {
    // The state may be destroyed while the coroutine is suspended, so after the co_await it is
    // reached only through guard.
    QPointer<AppDataState> guard(&state);
    // Shared by the coroutine and the confirm callback, so either may go first. It stays empty
    // unless the dialog is confirmed, which is how a cancel is recognised.
    auto picked = std::make_shared<std::optional<QString>>();
    std::function<void(const QString &)> onConfirm = [picked](const QString &id) { *picked = id; };
    // Arguments built before the co_await: GCC 12 destroys lambda temporaries of an awaited call twice.
    DialogBuilder builder = [&state, onConfirm](AppDialogRoute *) -> QWidget * {
        return new CategoryPickerDialog(state, onConfirm);
    };
    auto dialog = showAppDialog(std::move(builder), context);
    co_await std::move(dialog);
    // A category deleted while the dialog was open takes no notes.
    if (!*picked || !guard || !guard->findCategoryById(**picked))
        co_return std::nullopt;
    co_return *picked;
}

// Assigns only these three seams and leaves the others as they are. The chip is created without a
// parent, so the caller has to place it in a layout or give it one.
void addCategorySeams(WorkspaceSeams &seams) {
    seams.pickCategory = [](QWidget *context, AppDataState &state) { return pickCategoryWithDialog(context, state); };
    seams.showCategoryPopup = [](QWidget *context, AppDataState &state, int width) {
        return showCategorySidebarPopup(context, state, width);
    };
    seams.categoryDropdown = [](AppDataState &state, const QString &categoryId,
                                std::function<void(const QString &)> onPick) -> QWidget * {
        return new CategoryDropdown(state, categoryId, std::move(onPick));
    };
}

} // namespace brevane
