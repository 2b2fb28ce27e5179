/*
 * Builds the controls around the note list and keeps them in step with the app state. The title,
 * the header and the search field read AppDataState in their refresh(), which runs once at the end
 * of the constructor and again on every WorkspaceQuery::refreshed. User input goes the other way:
 * taps and typing call setters on the state, and the widgets follow from there. The popup arrow is
 * the exception, as its turn is animated locally. The state is held through QPointer, so callbacks
 * that outlive it do nothing.
 */
#include "workspace/note_list_header.h"

#include "data/api_client.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/resizable_split.h"
#include "ui/shell/routes.h"
#include "workspace/workspace_query.h"
#include "workspace/workspace_seams.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace brevane {

// Null entries in actions are skipped, so a caller can pass an optional button without testing it
// first; NoteListHeader does this with its service button. The title's stretch of 1 gives it all
// the width the actions leave.
QWidget *pageHeader(QWidget *title, const QList<QWidget *> &actions, QWidget *parent) {
    auto *bar = new QWidget(parent);
    bar->setFixedHeight(px(56));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, px(4), 0);
    layout->setSpacing(0);
    layout->addWidget(title, 1);
    for (QWidget *action : actions)
        if (action)
            layout->addWidget(action);
    return bar;
}

// ---- CategoryTitle -------------------------------------------------------------------------------

CategoryTitle::CategoryTitle(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_label = textInPageTitleStyle(QString());
    m_arrow = new IconGlyph(icons::arrowDropDown, scaled(28), greyShade(0.1));
    layout->addWidget(m_label);
    layout->addWidget(m_arrow);
    layout->addStretch(1);
    setFixedHeight(px(40));
    connect(&WorkspaceQuery::of(state), &WorkspaceQuery::refreshed, this, &CategoryTitle::refresh);
    refresh();
}

QString CategoryTitle::text() const { return m_label->text(); }

// Also false once the state is gone, so a tap on a leftover title does nothing.
bool CategoryTitle::isTappable() const { return m_state && m_state->narrowList(); }

double CategoryTitle::arrowTurns() const { return m_arrow->turns(); }

QSize CategoryTitle::sizeHint() const { return QSize(QWidget::sizeHint().width(), px(40)); }

// A selected id that matches no category shows the name for all notes. Both names pass through
// uiText, so the label holds the translated text, not the stored one.
void CategoryTitle::refresh() {
    if (!m_state)
        return;
    const auto category = m_state->findCategoryById(m_state->selectedCategory());
    m_label->setText(uiText(category ? category->name : kAllNotesCategoryName));
    const bool tappable = isTappable();
    m_arrow->setVisible(tappable);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The new turn starts from the arrow's present position, not from an end point, so a reversal
// midway does not jump: closing at 0.3 runs from 0.3 to 0, still over the full 300 ms. The old
// animation is stopped first, or two of them would write to the arrow at once.
void CategoryTitle::setPopupOpen(bool open) {
    m_popupOpen = open;
    if (m_turn)
        m_turn->stop();
    auto *turn = new QVariantAnimation(this);
    turn->setStartValue(m_arrow->turns());
    turn->setEndValue(open ? 0.5 : 0.0);
    turn->setDuration(300);
    // An ease-out curve, quick at first and slowing towards the end. A spline easing curve has to
    // end at (1, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    turn->setEasingCurve(easeOut);
    connect(turn, &QVariantAnimation::valueChanged, m_arrow, [this](const QVariant &v) { m_arrow->setTurns(v.toDouble()); });
    m_turn = turn;
    // The animation deletes itself when it stops; m_turn is a QPointer and turns null then, so the
    // stop() above never reaches a deleted object.
    turn->start(QAbstractAnimation::DeleteWhenStopped);
}

// m_popupOpen stays true until the popup's coroutine has finished, so a second tap in the meantime
// opens nothing.
void CategoryTitle::openPopup() {
    if (!m_state || !isTappable() || m_popupOpen)
        return;
    setPopupOpen(true);
    // Falls back to the window's width when the pane reports none.
    const int width = paneSize(this).width() > 0 ? paneSize(this).width() : window()->width();
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine's frame, while captures would die with the temporary lambda at the
    // first suspension.
    runDetached([](QPointer<CategoryTitle> self, QPointer<AppDataState> state, int width) -> QCoro::Task<void> {
        if (!self || !state)
            co_return;
        co_await showCategoryPopup(self, *state, width);
        // The title may have been destroyed while the popup was open, so it is checked again after
        // the wait.
        if (self)
            self->setPopupOpen(false);
    }(this, m_state, width));
}

// Only a left release inside the title counts; dragging out before letting go cancels the tap.
void CategoryTitle::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openPopup();
    QWidget::mouseReleaseEvent(event);
}

// ---- NoteListMenu --------------------------------------------------------------------------------

ActionMenuButton *noteListMenu(AppDataState &state, QWidget *parent) {
    QList<MenuItem> items;
    // The button is made without items because the first entry's callback needs a guarded pointer
    // to it; setItems fills it below.
    auto *button = new ActionMenuButton({}, parent);
    QPointer<ActionMenuButton> guard(button);
    QPointer<AppDataState> stateGuard(&state);
    // The mode is read once, while the menu is built.
    if (!isRemoteMode())
        items.append({uiText(QStringLiteral("Brevane互联")), [guard] {
                          if (guard && workspaceSeams().showConnectScreen)
                              workspaceSeams().showConnectScreen(guard);
                      }});
    items.append({uiText(QStringLiteral("批量操作")), [stateGuard] {
                      if (stateGuard)
                          stateGuard->setSelectionMode(true);
                  }});
    items.append({uiText(QStringLiteral("更多设置")),
                  [] { navigateTo(kSettingRoute, QVariantMap{{QStringLiteral("animate"), false}}); }});
    button->setItems(items);
    return button;
}

// ---- NoteListHeader ------------------------------------------------------------------------------

NoteListHeader::NoteListHeader(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    // Both forms of the header are built up front, and refresh() only switches between them.
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_title = new CategoryTitle(state);
    auto *titleBox = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleBox);
    titleLayout->setContentsMargins(px(16), 0, 0, 0);
    titleLayout->addWidget(m_title);
    m_menu = noteListMenu(state);
    QWidget *service = workspaceSeams().serviceButton ? workspaceSeams().serviceButton(state) : nullptr;
    m_normal = pageHeader(titleBox, {service, m_menu});

    QPointer<AppDataState> guard(&state);
    m_close = new IconActionButton(icons::close, QColor(), [guard] {
        if (guard)
            guard->setSelectionMode(false);
    });
    m_count = textInPageTitleStyle(QString());
    auto *selectionTitle = new QWidget;
    auto *selectionLayout = new QHBoxLayout(selectionTitle);
    selectionLayout->setContentsMargins(px(4), 0, 0, 0);
    selectionLayout->setSpacing(px(4));
    selectionLayout->addWidget(m_close);
    selectionLayout->addWidget(m_count, 1);
    m_selection = pageHeader(selectionTitle, {});

    m_stack->addWidget(m_normal);
    m_stack->addWidget(m_selection);
    setFixedHeight(px(56));
    connect(&WorkspaceQuery::of(state), &WorkspaceQuery::refreshed, this, &NoteListHeader::refresh);
    // Has to come last: refresh() uses the stack, both pages and the count label.
    refresh();
}

bool NoteListHeader::showsSelectionHeader() const { return m_stack->currentWidget() == m_selection; }

// The count is written only in batch mode, as the label is hidden otherwise. With three notes
// selected, "%1" becomes "3".
void NoteListHeader::refresh() {
    if (!m_state)
        return;
    const bool batch = m_state->batchMode();
    m_stack->setCurrentWidget(batch ? m_selection : m_normal);
    if (batch)
        m_count->setText(formatText(uiText(QStringLiteral("%1 笔记已选中")),
                                    {QString::number(m_state->selectedNoteIds().size())}));
}

// ---- NoteSearchBox -------------------------------------------------------------------------------

NoteSearchBox::NoteSearchBox(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    setFixedHeight(px(40));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(px(8), 0, px(8), 0);
    layout->setSpacing(px(4));
    layout->addWidget(new IconGlyph(icons::search, scaled(24), greyShade(0.3)));
    // The text is set before textChanged is connected, so taking over the present keyword does not
    // write it back.
    m_field = new QLineEdit(state.searchKeyword());
    m_field->setFrame(false);
    m_field->setPlaceholderText(uiText(QStringLiteral("搜索笔记")));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    applyTextStyle(m_field, bodyStyle(17));
    layout->addWidget(m_field, 1);
    QPointer<AppDataState> guard(&state);
    auto *clear = new IconGlyph(icons::close, scaled(20), greyShade(0.5));
    clear->setBoxSize(QSize(px(28), px(28)));
    clear->setCursor(Qt::PointingHandCursor);
    // The tap only clears the keyword in the state; the field itself is emptied by refresh().
    onTapGesture(clear, [guard] {
        if (guard)
            guard->setSearchKeyword(QString());
    });
    m_clear = clear;
    layout->addWidget(m_clear);
    // The comparison with the state's keyword avoids setting a value it already has.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        if (m_state && text != m_state->searchKeyword())
            m_state->setSearchKeyword(text);
    });
    connect(&WorkspaceQuery::of(state), &WorkspaceQuery::refreshed, this, &NoteSearchBox::refresh);
    refresh();
}

void NoteSearchBox::refresh() {
    if (!m_state)
        return;
    const QString keyword = m_state->searchKeyword();
    // The text is replaced only when it differs, since setText moves the caret to the end. Without
    // the test a refresh caused by typing in the middle of a word would throw the caret off.
    if (m_field->text() != keyword) {
        // The keyword was changed elsewhere (cleared): take it, caret at the end, no selection.
        const QSignalBlocker block(m_field);
        m_field->setText(keyword);
        m_field->deselect();
    }
    // Set here by hand, because the blocked signal above did not reach the textChanged handler.
    m_clear->setVisible(!keyword.isEmpty());
    // The keyword cannot be edited or cleared while notes are being selected.
    const bool enabled = !m_state->batchMode();
    if (m_field->isEnabled() != enabled)
        m_field->setEnabled(enabled);
    m_clear->setEnabled(enabled);
}

void NoteSearchBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), scaled(8), scaled(8));
    // The field's own background is transparent, so this rounded box shows through it: white while
    // it can be used, light grey otherwise.
    painter.fillPath(path, isEnabled() && m_field->isEnabled() ? QColor(Qt::white) : greyShade(0.98));
}

} // namespace brevane
