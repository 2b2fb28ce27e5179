/*
 * Shows a single note as a page, with an editable title, date, category, editor and attachments.
 * RouteNote sees to it that the whole note is loaded, not just the copy used by lists, and its
 * loaded signal together with WorkspaceQuery::refreshed drives NotePage::refresh(). That method
 * picks one of three views: blank, loading or the note, building each part the first time it is
 * needed. Code here looks the note up by id each time instead of keeping a pointer, as a list
 * reload can replace the object. Edits are written into the note found and passed to saveNote. A
 * page whose note is missing closes itself after a delay.
 */
#include "workspace/note_page.h"

#include "data/run_detached.h"
#include "data/translations.h"
#include "editor/markdown_editor.h"
#include "editor/note_editor.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/navigator.h"
#include "workspace/attachment_service.h"
#include "workspace/note_date.h"
#include "workspace/note_list_header.h"
#include "workspace/note_selection.h"
#include "workspace/workspace_query.h"
#include "workspace/workspace_seams.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace brevane {

// ---- RouteNote -----------------------------------------------------------------------------------

RouteNote::RouteNote(AppDataState &state, QString noteId, QObject *parent)
    : QObject(parent), m_state(&state), m_id(std::move(noteId)), m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    // The flag is cleared first, because check() returns at once while it is set.
    connect(m_retry, &QTimer::timeout, this, [this] {
        m_waitingRetry = false;
        check();
    });
    // The first look always asks for the whole note (answered from the cache when it is whole).
    runDetached(load());
}

// Null when the state is gone or no note has this id. Don't keep the result across a reload.
std::shared_ptr<Note> RouteNote::note() const { return m_state ? findNoteById(*m_state, m_id) : nullptr; }

// Runs on each refresh of the query, so the two flags matter: while a load is running or a retry
// is pending, further calls start nothing. A note that is missing altogether is not asked for
// again here.
void RouteNote::check() {
    if (m_loading || m_waitingRetry || !m_state)
        return;
    const auto cached = note();
    // A list copy again (a reload of every list replaced the whole one): load it whole once more.
    if (cached && !cached->loaded)
        runDetached(load());
}

QCoro::Task<void> RouteNote::load() {
    if (!m_state)
        co_return;
    // The coroutine runs detached and can outlive this object. The guard is taken before the wait,
    // and no member may be touched after it until the guard has been tested.
    QPointer<RouteNote> self(this);
    m_loading = true;
    ++m_loads;
    co_await m_state->loadNote(m_id);
    if (!self)
        co_return;
    m_loading = false;
    const auto cached = note();
    // Success is judged by the note itself, not by a result of loadNote. A note that does not
    // exist gets no retry.
    if (cached && !cached->loaded) {
        // The load failed (the source is unreachable); try again a little later.
        m_waitingRetry = true;
        m_retry->start();
    }
    // Emitted after a failed load too, so the page can go on showing its loading view, or close if
    // there is no note.
    emit loaded();
}

// ---- EditorModeToggle ----------------------------------------------------------------------------

int editorModeAfterTap(bool sourceButton, int mode, bool narrow) {
    // Mode 0 shows the source, 1 the preview and 2 both. The source button hides its pane when
    // shown (0 and 2 give 1) and otherwise adds it: 1 gives 2, or 0 in a narrow window, where the
    // panes replace each other. One pane always stays in view.
    if (sourceButton) {
        switch (mode) {
        case 0: return 1;
        case 1: return narrow ? 0 : 2;
        default: return 1;
        }
    }
    // The mirror case for the preview button: 0 gives 2, or 1 when narrow, while 1 and 2 give 0. A
    // narrow window therefore leaves mode 2 at the next tap on either button.
    switch (mode) {
    case 0: return narrow ? 1 : 2;
    default: return 0;
    }
}

namespace {

/// One button of the toggle: the glyph on a grey box, darker while its pane is shown.
class ModeButton : public QWidget {
public:
    ModeButton(const Glyph &glyph, std::function<void()> onTap, std::function<bool()> active, QWidget *parent = nullptr)
        : QWidget(parent), m_glyph(glyph), m_onTap(std::move(onTap)), m_active(std::move(active)) {
        setFixedSize(px(36), px(24));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Asked anew at each paint, so the button keeps no copy of the mode that could go stale; a
        // repaint is enough to update it.
        const bool on = m_active();
        painter.fillRect(rect(), on ? greyShade(0.5) : greyShade(0.8));
        paintGlyph(painter, QRectF(rect()), m_glyph, scaled(16), on ? greyShade(0.98) : greyShade(0.3));
    }
    // An ignored press would travel on to the parent widget.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    Glyph m_glyph;
    std::function<void()> m_onTap;
    // Must not be empty: paintEvent calls it without a test, unlike m_onTap.
    std::function<bool()> m_active;
};

} // namespace

EditorModeToggle::EditorModeToggle(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_source = new ModeButton(icons::faMarkdown, [this] { tap(true); }, [this] {
        return m_state && (m_state->editorMode() == 0 || m_state->editorMode() == 2);
    });
    m_preview = new ModeButton(icons::faEye, [this] { tap(false); }, [this] {
        return m_state && (m_state->editorMode() == 1 || m_state->editorMode() == 2);
    });
    layout->addWidget(m_source);
    layout->addWidget(m_preview);
    // The buttons are plain widgets that do not watch the state themselves, so they are repainted
    // from here.
    connect(&state, &AppDataState::changed, this, [this] {
        m_source->update();
        m_preview->update();
    });
}

// Judged by the whole window, not by this pane: 499 is narrow, 500 is not. A width of 0 counts as
// wide.
bool EditorModeToggle::isNarrow() const {
    const int width = window() ? window()->width() : 0;
    return width > 0 && width < 500;
}

// The width is read at the tap, so resizing the window alone does not change the mode.
void EditorModeToggle::tap(bool sourceButton) {
    if (m_state)
        m_state->setEditorMode(editorModeAfterTap(sourceButton, m_state->editorMode(), isNarrow()));
}

void EditorModeToggle::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The box's rounded corners: the buttons are clipped by a mask of the same shape.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), scaled(4), scaled(4));
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// ---- NoteTitleField ------------------------------------------------------------------------------

NoteTitleField::NoteTitleField(AppDataState &state, QString noteId, QWidget *parent)
    : QWidget(parent), m_state(&state), m_id(std::move(noteId)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit;
    m_field->setFrame(false);
    m_field->setMaximumHeight(px(40));
    m_field->setPlaceholderText(uiText(QStringLiteral("标题")));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    applyTextStyle(m_field, headingStyle(20));
    // Filled before textChanged is connected, so opening a note does not save it.
    if (const auto note = findNoteById(state, m_id))
        m_field->setText(note->title);
    // setText leaves the caret at the end; moving it to the start shows the beginning of a long
    // title.
    m_field->setCursorPosition(0);
    m_field->installEventFilter(this);
    layout->addWidget(m_field);
    // Every change of the text goes straight into the note and is saved, with no separate commit
    // step. A text equal to the stored title is ignored.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_state)
            return;
        const auto note = findNoteById(*m_state, m_id);
        if (!note || note->title == text)
            return;
        note->title = text;
        m_state->saveNote(note);
    });
}

bool NoteTitleField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_field && event->type() == QEvent::FocusIn && !m_focusedOnce) {
        // Set on the first focus whatever the title is, so a later return to the field never
        // selects the text by itself.
        m_focusedOnce = true;
        // A title never given is selected, so that typing replaces it; after the press that
        // focused the field has placed the caret.
        if (m_field->text() == uiText(QStringLiteral("未命名")))
            QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
                if (field && field->hasFocus())
                    field->selectAll();
            });
    }
    // The event is only observed; the field still handles its own focus.
    return QWidget::eventFilter(watched, event);
}

// Takes over a title changed elsewhere. While the user types, the note already holds the same
// text, so the field and its caret are left alone. Signals are blocked so that text coming from
// the note is not saved back to it.
void NoteTitleField::refresh() {
    if (!m_state)
        return;
    const auto note = findNoteById(*m_state, m_id);
    if (note && note->title != m_field->text()) {
        const QSignalBlocker block(m_field);
        m_field->setText(note->title);
        m_field->deselect();
    }
}

// ---- NotePage ------------------------------------------------------------------------------------

NotePage::NotePage(const QVariantMap &arguments, AppDataState *state, QWidget *parent) : QWidget(parent) {
    // A missing or null id becomes an empty string.
    const QVariant id = arguments.value(QStringLiteral("id"));
    m_id = id.isValid() && !id.isNull() ? id.toString() : QString();
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_empty = new QWidget;
    m_stack->addWidget(m_empty);
    // Without a state given here, event() looks for one once the page has a parent or is shown.
    if (state)
        attach(*state);
}

// The page may be created before it sits in the widget tree, so the state is searched for on both
// events, and only while there is none. The back button is updated on each show because it depends
// on the page's place in the navigator.
bool NotePage::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        if (!m_state)
            if (AppDataState *state = findAppDataState(this))
                attach(*state);
        if (event->type() == QEvent::Show && m_state) {
            updateBackButton();
            // A page that could not close while another route lay over it closes once it is back on top.
            if (!m_closed && !(m_route && m_route->note()))
                scheduleClose();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// RouteNote starts loading in its constructor, before loaded is connected here. Should the load
// finish that early, the closing refresh() still picks up its result.
void NotePage::attach(AppDataState &state) {
    m_state = &state;
    m_route = new RouteNote(state, m_id, this);
    connect(m_route, &RouteNote::loaded, this, &NotePage::refresh);
    connect(&WorkspaceQuery::of(state), &WorkspaceQuery::refreshed, this, [this] {
        // Comes before refresh() so that a note replaced by its list copy is requested again at
        // once.
        if (m_route)
            m_route->check();
        refresh();
    });
    refresh();
}

// Called once, from refresh(), and must run before the title field or updateBackButton() is used.
// The menu callbacks hold guarded pointers and a copy of the id, so they don't depend on the
// page's life.
QWidget *NotePage::buildHeader() {
    QPointer<NotePage> self(this);
    m_back = navigatorBackButton();
    m_titleField = new NoteTitleField(*m_state, m_id);
    auto *title = new QWidget;
    auto *titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    // A gap that stands in for the back button as left margin; updateBackButton() shows one or the
    // other.
    m_headerSlot = new QWidget;
    m_headerSlot->setFixedWidth(px(16));
    titleLayout->addWidget(m_back);
    titleLayout->addWidget(m_headerSlot);
    titleLayout->addWidget(m_titleField, 1);

    QPointer<AppDataState> state = m_state;
    const QString id = m_id;
    QList<MenuItem> items;
    items.append({uiText(QStringLiteral("上传附件")), [self, state, id] {
                      if (self && state)
                          addAttachment(self, *state, id);
                  }});
    items.append({uiText(QStringLiteral("附件管理")), [self, state, id] {
                      if (self && state)
                          showAttachmentPanel(self, *state, id);
                  }});
    m_menu = new ActionMenuButton(items);
    return pageHeader(title, {m_menu});
}

// Called once, when the note is first whole. The editor becomes a direct child of the returned
// widget, and refresh() relies on this: it hides and shows the body through
// m_editor->parentWidget().
QWidget *NotePage::buildBody() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(px(16), 0, px(16), px(8));
    column->setSpacing(0);

    auto *info = new QWidget;
    info->setFixedHeight(px(36));
    auto *row = new QHBoxLayout(info);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(8));
    m_date = styledText(QString(), bodyStyle(15).withColor(greyShade(0.5)));
    row->addWidget(m_date);
    m_categoryId.clear();
    m_category = new QWidget;
    (new QHBoxLayout(m_category))->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_category);
    row->addStretch(1);
    // A large note goes into the editor between events: the page says so meanwhile.
    m_bodyLoading = styledText(uiText(QStringLiteral("正在加载中...")), bodyStyle(15).withColor(greyShade(0.5)));
    m_bodyLoading->hide();
    row->addWidget(m_bodyLoading);
    m_toggle = new EditorModeToggle(*m_state);
    row->addWidget(m_toggle);
    column->addWidget(info);

    NoteEditorHooks hooks;
    hooks.attachmentBase = attachmentBase(m_id);
    hooks.insertFile = attachmentService().insertAttachmentFromEditor(m_id, this);
    m_editor = buildNoteEditor(*m_state, m_id, hooks);
    column->addWidget(m_editor, 1);
    // The editor may already be loading by now, so the label is set by hand once before the signal
    // takes over.
    m_bodyLoading->setVisible(m_editor->isLoading());
    connect(m_editor, &MarkdownEditor::loadingChanged, m_bodyLoading, &QWidget::setVisible);
    // An empty note (one just made) takes the keyboard, unless a field of the window already has it.
    if (const auto note = m_route->note(); note && note->content.isEmpty())
        QTimer::singleShot(0, m_editor, [editor = QPointer<MarkdownEditor>(m_editor)] {
            if (editor && !QApplication::focusWidget() && editor->sourceEdit()->isVisibleTo(editor))
                editor->sourceEdit()->setFocus(Qt::OtherFocusReason);
        });

    // There may be no strip, and then no gap is added either.
    if (QWidget *strip = attachmentStrip(*m_state, m_id)) {
        column->addSpacing(px(8));
        column->addWidget(strip);
    }
    return body;
}

// Can be called at any time and any number of times; it brings the page in line with the note as
// it is now. Parts built once are kept, so the editor survives later refreshes.
void NotePage::refresh() {
    if (!m_state || !m_route)
        return;
    const auto note = m_route->note();
    if (!note) {
        m_shows = Shows::Nothing;
        m_stack->setCurrentWidget(m_empty);
        scheduleClose();
        return;
    }
    // Built even for a note not yet whole, so the header with the title is there during loading.
    if (!m_noteView) {
        m_noteView = new QWidget;
        auto *column = new QVBoxLayout(m_noteView);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(buildHeader());
        m_loadingView = new QWidget;
        auto *loading = new QVBoxLayout(m_loadingView);
        loading->addWidget(styledText(uiText(QStringLiteral("正在加载中...")), bodyStyle(17)), 0, Qt::AlignCenter);
        column->addWidget(m_loadingView, 1);
        m_stack->addWidget(m_noteView);
        // The page may have been shown before the button existed, so its visibility is settled
        // here as well.
        updateBackButton();
    }
    m_stack->setCurrentWidget(m_noteView);
    m_titleField->refresh();
    if (!note->loaded) {
        m_shows = Shows::Loading;
        m_loadingView->show();
        // Reached with an editor when a reload has put back the list copy. The body is hidden, not
        // destroyed, and comes back with the whole note.
        if (QWidget *body = m_editor ? m_editor->parentWidget() : nullptr)
            body->hide();
        return;
    }
    if (!m_editor) {
        QWidget *body = buildBody();
        static_cast<QVBoxLayout *>(m_noteView->layout())->addWidget(body, 1);
    }
    m_loadingView->hide();
    m_editor->parentWidget()->show();
    m_shows = Shows::Note;
    m_date->setText(formatNoteDate(note->createdAt.toDateTime()));
    // Rebuilt only when the category changed, so an open dropdown is not torn down by every
    // refresh. The test for an empty layout covers a note whose category is an empty string: it
    // equals the cleared m_categoryId, yet nothing has been placed so far.
    if (m_categoryId != note->category || m_category->layout()->isEmpty()) {
        m_categoryId = note->category;
        // takeAt hands over the layout item but does not delete its widget, so both are deleted
        // here.
        while (QLayoutItem *item = m_category->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        QWidget *view = nullptr;
        QPointer<AppDataState> state = m_state;
        const QString id = m_id;
        // The note is looked up again at the pick, as it may have been replaced or removed since
        // the dropdown was built.
        auto onPick = [state, id](const QString &categoryId) {
            if (!state)
                return;
            if (auto picked = findNoteById(*state, id)) {
                picked->category = categoryId;
                state->saveNote(picked);
            }
        };
        if (workspaceSeams().categoryDropdown)
            view = workspaceSeams().categoryDropdown(*m_state, note->category, onPick);
        // Plain text takes the place of the dropdown when the seam is unset or returns null; an
        // unknown category gives an empty label.
        if (!view) {
            const auto category = m_state->findCategoryById(note->category);
            view = styledText(category ? uiText(category->name) : QString(), bodyStyle(15).withColor(greyShade(0.3)));
        }
        m_category->layout()->addWidget(view);
    }
}

// Does nothing until buildHeader() has run. A page outside any navigator is treated like a first
// route, as there is nothing to go back to.
void NotePage::updateBackButton() {
    if (!m_back)
        return;
    const bool first = Navigator::isFirstRoute(this) || !Navigator::of(this);
    m_back->setVisible(!first);
    m_headerSlot->setVisible(first);
}

// refresh() and the show event can both ask repeatedly; m_closeQueued keeps it to one timer. The
// note is looked for again when the delay is over, so one that turns up in the meantime keeps the
// page open.
void NotePage::scheduleClose() {
    if (m_closed || m_closeQueued)
        return;
    m_closeQueued = true;
    QTimer::singleShot(kCloseDelayMs, this, [this] {
        m_closeQueued = false;
        if (m_closed || (m_route && m_route->note()))
            return;
        closeSelf();
    });
}

// Ends in one of three ways: a first route stays and is marked closed, a page on top is popped,
// and a covered page is left with m_closed false, so that its next show event queues the close
// again.
void NotePage::closeSelf() {
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !navigator->canPop()) {
        // The first route (the right pane of the wide layout) stays, blank.
        m_closed = true;
        return;
    }
    QWidget *top = navigator->topPage();
    // Only this page's own route goes: when another route lies over it, it closes once it is back on top.
    if (top && (top == this || top->isAncestorOf(this))) {
        // Set before pop(), after which this page may no longer exist.
        m_closed = true;
        navigator->pop();
    }
}

void NotePage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), greyShade(0.96));
}

} // namespace brevane
