/*
 * Builds the dialog that creates or edits a category, and runs the deletion started from it. Name
 * and colour are held in the dialog, and each change goes through refresh(), which brings the
 * chips, the glyph and the confirm button into line. The data state is written only on confirm,
 * after looking the record up again by id, because the cache can change while the dialog is open.
 * Deletion closes the dialog first and goes on as a detached task that depends on nothing the
 * dialog owns.
 */
#include "workspace/category_dialog.h"

#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/icons.h"
#include "ui/kit/overlay.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"
#include "workspace/category_row.h"
#include "workspace/category_tree.h"
#include "workspace/confirmed_delete.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace brevane {

namespace {

/// A colour chip: an inner square of scaled(14) in a frame of scaled(4) of the chip's colour; the
/// inner square is white while the chip's colour is the dialog's.
class ColorChip final : public QAbstractButton {
public:
    ColorChip(std::int64_t color, QWidget *parent) : QAbstractButton(parent), m_color(color) {
        // A click flips the check mark by itself, but refresh() then sets it again from the
        // dialog's colour, which has the last word.
        setCheckable(true);
        setAutoExclusive(false);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        const int side = px(14) + 2 * px(4);
        setFixedSize(side, side);
    }
    std::int64_t chipColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // Only the low 32 bits count, read as alpha, red, green, blue: 0xFF336699 is opaque with
        // red 0x33, green 0x66 and blue 0x99.
        const QColor c = QColor::fromRgba(QRgb(quint32(m_color)));
        p.fillRect(rect(), c);
        const int frame = px(4);
        p.fillRect(rect().adjusted(frame, frame, -frame, -frame), isChecked() ? QColor(Qt::white) : c);
    }

private:
    std::int64_t m_color;
};

/// The name field's box: grey 0.94, grey 0.9 under the pointer, rounded.
class NameBox final : public QWidget {
public:
    explicit NameBox(QWidget *parent = nullptr) : QWidget(parent) {
        // Makes Qt repaint when the pointer enters or leaves, without which the underMouse() shade
        // would go stale.
        setAttribute(Qt::WA_Hover);
        setFixedHeight(px(40));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDecoration(p, QRectF(rect()), Decoration{greyShade(underMouse() ? 0.9 : 0.94), {}, 0, scaled(8), {}});
    }
};

/// A glyph of scaled(24) in a scaled(40) square with an ink ripple.
class GlyphButton final : public InkButton {
public:
    GlyphButton(const Glyph &glyph, const QColor &color, QWidget *parent = nullptr)
        : InkButton(parent), m_glyph(glyph), m_color(color) {
        setRadius(px(20));
        setFixedSize(px(40), px(40));
    }

protected:
    void paintContent(QPainter &p, const QRectF &rect) override { paintGlyph(p, rect, m_glyph, scaled(24), m_color); }

private:
    Glyph m_glyph;
    QColor m_color;
};

// Surrounding white space is ignored for the test only; the name itself is saved as typed.
bool isBlank(const QString &name) { return name.trimmed().isEmpty(); }

/// The deletion of the dialog's delete button, once confirmed: the category cached under that id
/// now, unless it is gone or built in.
QCoro::Task<void> removeCategory(QPointer<AppDataState> state, QString categoryId) {
    // Looked up after the question was answered, so a category that vanished in the meantime is
    // left alone.
    const auto category = state->findCategoryById(categoryId);
    if (!category || isBuiltInCategory(*category))
        co_return;
    co_await state->deleteCategory(category);
}

} // namespace

// m_isNew is set from category in the initialiser list, before the body moves the pointer away;
// testing it after the move would be wrong.
CategoryDialog::CategoryDialog(AppDataState &state, std::optional<QString> parentId, std::shared_ptr<Category> category,
                               QWidget *parent)
    : PopupPanel(parent), m_state(&state), m_parentId(std::move(parentId)), m_isNew(!category) {
    m_category = category ? std::move(category) : std::make_shared<Category>();
    m_name = m_category->name;
    m_color = m_category->color;

    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(px(16), px(8), px(16), px(8));
    column->setSpacing(px(16));

    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(0);
    for (qsizetype i = 0; i < categoryPalette().size(); ++i) {
        const std::int64_t color = categoryPalette().at(i);
        auto *chip = new ColorChip(color, box);
        connect(chip, &QAbstractButton::clicked, this, [this, color] { tapChip(color); });
        // A stretch before every chip but the first spreads them evenly, with the outer two at the
        // row's edges.
        if (i > 0)
            chipRow->addStretch(1);
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    column->addLayout(chipRow);

    auto *nameBox = new NameBox(box);
    auto *nameRow = new QHBoxLayout(nameBox);
    nameRow->setContentsMargins(0, 0, px(16), 0);
    nameRow->setSpacing(0);
    m_glyph = new IconGlyph(icons::folderOpen, scaled(24), greyShade(0.3), nameBox);
    m_glyph->setBoxSize(QSize(px(40), px(40)));
    nameRow->addWidget(m_glyph);
    m_field = new QLineEdit(m_name, nameBox);
    m_field->setPlaceholderText(uiText(QStringLiteral("名称")));
    m_field->setFont(bodyStyle(17).font());
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; color: %1; }")
                               .arg(bodyStyle(17).color.name()));
    nameRow->addWidget(m_field, 1);
    column->addWidget(nameBox);

    PopupPanelConfig config;
    config.title = dialogTitle(uiText(m_isNew ? QStringLiteral("新增分类") : QStringLiteral("编辑分类")));
    config.content = box;
    if (!m_isNew) {
        auto *remove = new GlyphButton(icons::deleteOutline, dangerColor());
        connect(remove, &QAbstractButton::clicked, this, [this] { deleteCategory(); });
        m_delete = remove;
        config.headerActions = {remove};
    }
    config.onConfirm = [this] { confirm(); };
    setup(std::move(config));

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_name = text;
        refresh();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { confirm(); });
    // Has to come after the chips, glyph and field are built, since it touches the first two and
    // sets the confirm button from the initial name; a new category with a blank name starts with
    // confirm disabled.
    refresh();
}

void CategoryDialog::refresh() {
    // A name of nothing but blanks would show as an empty row that nobody can find again.
    setConfirmDisabled(isBlank(m_name));
    // The cast holds because the constructor puts nothing but ColorChip objects in m_chips.
    for (QAbstractButton *chip : std::as_const(m_chips))
        chip->setChecked(static_cast<ColorChip *>(chip)->chipColor() == m_color);
    // The namespace is spelled out because the member colorGlyph() hides the free function of that
    // name.
    const CategoryGlyph g = brevane::colorGlyph(m_color);
    m_glyph->setGlyph(g.glyph);
    m_glyph->setColor(g.color);
}

void CategoryDialog::tapChip(std::int64_t chipColor) {
    // With the default colour already chosen, tapping its chip changes nothing.
    m_color = chipColor == m_color ? kDefaultCategoryColor : chipColor;
    refresh();
}

void CategoryDialog::confirm() {
    // Enter in the field also arrives here and does not pass through the button, so the blank test
    // is repeated.
    if (isBlank(m_name) || !m_state)
        return;
    // If saving leads to this dialog being destroyed, the pointer turns null and the close below
    // is skipped.
    QPointer<CategoryDialog> self(this);
    if (m_isNew) {
        // A parent deleted while the dialog was open would leave the new category out of the tree.
        if (!m_parentId || m_state->findCategoryById(*m_parentId))
            m_state->saveCategoryFromDialog(m_category, m_parentId, m_name, m_color, true);
    } else if (const auto current = m_state->findCategoryById(m_category->id); current && !isBuiltInCategory(*current)) {
        // The record cached now: a reload may have replaced the one the dialog opened with, and
        // another device may have moved it meanwhile.
        m_state->saveCategoryFromDialog(current, current->pid, m_name, m_color, false);
    }
    // The dialog closes with true even when the record or parent was gone and nothing was saved.
    if (self)
        closeRoute(self, true);
}

void CategoryDialog::deleteCategory() {
    if (m_isNew)
        return;
    AppDialogRoute *route = AppDialogRoute::of(this);
    // The window, id and state are copied out before closeRoute(), because the question outlives
    // the dialog and needs a window that stays.
    QPointer<QWidget> context = route ? route->hostWindow() : window();
    const QString id = m_category->id;
    QPointer<AppDataState> state = m_state;
    closeRoute(this, std::nullopt);
    runDetached(confirmDeleteCategory(context, state, id));
}

void CategoryDialog::showEvent(QShowEvent *event) {
    PopupPanel::showEvent(event);
    m_field->setFocus(Qt::PopupFocusReason);
}

AppDialogRoute *openCategoryDialog(QWidget *context, AppDataState &state, std::optional<QString> parentId,
                                   const QString &categoryId) {
    std::shared_ptr<Category> category;
    if (!categoryId.isEmpty()) {
        category = state.findCategoryById(categoryId);
        // An unknown or built-in category opens no dialog, so callers must expect a null route.
        if (!category || isBuiltInCategory(*category))
            return nullptr;
    }
    return openAppDialog(
        [&](AppDialogRoute *) -> QWidget * { return new CategoryDialog(state, std::move(parentId), category); },
        context);
}

QCoro::Task<void> confirmDeleteCategory(QPointer<QWidget> context, QPointer<AppDataState> state, QString categoryId) {
    // The lambda keeps only a copy of the id; the record is looked up when the deletion runs.
    return askThenDelete(std::move(context), std::move(state), uiText(QStringLiteral("确认删除此分类及其中笔记？")),
                         [categoryId](QPointer<AppDataState> state) { return removeCategory(std::move(state), categoryId); });
}

} // namespace brevane
