#pragma once

// The page of the route "/note": header with back button, title field and attachment menu; the
// row of creation date, category and editor mode; the Markdown editor; the attachment strip.

#include "data/app_data_state.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QTimer;

namespace brevane {

class ActionMenuButton;
class IconActionButton;
class MarkdownEditor;

/// The note of a route: looks the note up by id on every change and loads it whole while the cached
/// copy is a list copy and no load is running.
class RouteNote : public QObject {
    Q_OBJECT
public:
    /// Delay before a failed load is tried again (milliseconds).
    static constexpr int kRetryMs = 2000;

    RouteNote(AppDataState &state, QString noteId, QObject *parent = nullptr);

    const QString &noteId() const { return m_id; }
    /// findNoteById(state, id): the cached note, or null.
    std::shared_ptr<Note> note() const;
    /// True while a load runs.
    bool isLoading() const { return m_loading; }
    /// Number of loads started.
    int loadCount() const { return m_loads; }

    /// Starts a load when the cached note is a list copy and none runs (after a change of the data).
    void check();

signals:
    /// A load finished.
    void loaded();

private:
    QCoro::Task<void> load();

    QPointer<AppDataState> m_state;
    QString m_id;
    bool m_loading = false;
    bool m_waitingRetry = false;
    QTimer *m_retry;
    int m_loads = 0;
};

/// Editor mode after a tap on the source (true) or the preview button in mode, for a narrow window.
int editorModeAfterTap(bool sourceButton, int mode, bool narrow);

/// The two buttons that show and hide the source and the preview pane.
class EditorModeToggle : public QWidget {
    Q_OBJECT
public:
    explicit EditorModeToggle(AppDataState &state, QWidget *parent = nullptr);

    QWidget *sourceButton() const { return m_source; }
    QWidget *previewButton() const { return m_preview; }
    /// True when the window counts as narrow (less than 500 wide; no width is not narrow).
    bool isNarrow() const;

    /// What a tap on a button does.
    void tap(bool sourceButton);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<AppDataState> m_state;
    QWidget *m_source;
    QWidget *m_preview;
};

/// The title field: edits set the note's title and save it; a title changed elsewhere is taken over.
class NoteTitleField : public QWidget {
    Q_OBJECT
public:
    NoteTitleField(AppDataState &state, QString noteId, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    /// Takes a title changed elsewhere.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<AppDataState> m_state;
    QString m_id;
    QLineEdit *m_field;
    bool m_focusedOnce = false;
};

/// The note page.
class NotePage : public QWidget {
    Q_OBJECT
public:
    /// Delay before a page without its note closes itself (milliseconds).
    static constexpr int kCloseDelayMs = 30;

    /// A page for the route arguments ("id"); without a state it takes the one of the shell it is placed in.
    explicit NotePage(const QVariantMap &arguments, AppDataState *state = nullptr, QWidget *parent = nullptr);

    const QString &noteId() const { return m_id; }
    /// The route note, or nullptr before the page found its state.
    RouteNote *routeNote() const { return m_route; }
    /// What the page shows.
    enum class Shows { Nothing, Loading, Note };
    Shows shows() const { return m_shows; }
    /// True once the page closed itself (or gave up its note).
    bool isClosed() const { return m_closed; }

    NoteTitleField *titleField() const { return m_titleField; }
    IconActionButton *backButton() const { return m_back; }
    ActionMenuButton *attachmentMenu() const { return m_menu; }
    MarkdownEditor *editor() const { return m_editor; }
    EditorModeToggle *modeToggle() const { return m_toggle; }
    /// The creation date of the info row.
    QLabel *dateLabel() const { return m_date; }
    /// The category view of the info row.
    QWidget *categoryView() const { return m_category; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void attach(AppDataState &state);
    void refresh();
    QWidget *buildHeader();
    QWidget *buildBody();
    void scheduleClose();
    void closeSelf();
    void updateBackButton();

    QPointer<AppDataState> m_state;
    QString m_id;
    RouteNote *m_route = nullptr;
    Shows m_shows = Shows::Nothing;
    bool m_closed = false;
    bool m_closeQueued = false;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_noteView = nullptr;
    QWidget *m_headerSlot = nullptr;
    IconActionButton *m_back = nullptr;
    NoteTitleField *m_titleField = nullptr;
    ActionMenuButton *m_menu = nullptr;
    MarkdownEditor *m_editor = nullptr;
    EditorModeToggle *m_toggle = nullptr;
    QLabel *m_date = nullptr;
    QWidget *m_category = nullptr;
    QString m_categoryId;
};

} // namespace brevane
