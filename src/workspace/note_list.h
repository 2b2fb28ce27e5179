#pragma once

// The note list of the list pane: the search box over the rows of the selected category's notes,
// with swipe actions, batch selection and the empty-state picture.

#include "data/app_data_state.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace brevane {

/// Paints the empty-state picture width wide, centred in area.
void paintEmptyStatePicture(QPainter &painter, const QRectF &area, double width);

class SwipeRow;
class WorkspaceQuery;

/// Opens a note (the route "/note" without transition); replaceable for tests.
using NoteOpener = std::function<void(const QString &noteId)>;
/// Replaces how a tapped row opens its note; an empty function restores navigateTo.
void setNoteOpener(NoteOpener opener);
/// Opens the note with the current opener.
void openNote(const QString &noteId);

/// One row: date and category, the title, the first line of the content, the check box in
/// selection mode, on the category's colour at 30 %.
class NoteListItem : public QWidget {
    Q_OBJECT
public:
    /// A row for note; toggle receives the note's id when a tap toggles its selection.
    NoteListItem(AppDataState &state, std::shared_ptr<Note> note, bool selectionMode, bool selected,
                 std::function<void(const QString &)> toggle, QWidget *parent = nullptr);

    /// Takes new inputs and repaints.
    void setInputs(std::shared_ptr<Note> note, bool selectionMode, bool selected);

    const std::shared_ptr<Note> &note() const { return m_note; }
    bool selectionMode() const { return m_selectionMode; }
    bool isSelected() const { return m_selected; }
    /// The first line: date "y/M/d", "·" and the category's stored name.
    QString metaText() const { return m_meta; }
    /// The third line, empty when the row has none.
    QString summaryText() const { return m_summary; }
    /// True when the pin glyph is drawn.
    bool showsPin() const;
    /// The row's background colour.
    QColor background() const { return m_background; }

    /// Height of a row with or without its third line.
    static int heightFor(bool withSummary);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void bind();
    void tap();

    QPointer<AppDataState> m_state;
    std::shared_ptr<Note> m_note;
    bool m_selectionMode = false;
    bool m_selected = false;
    std::function<void(const QString &)> m_toggle;
    QString m_meta;
    QString m_summary;
    QColor m_background;
    bool m_pressed = false;
};

/// The rows of the listed notes in a vertical scroll area; only the rows in view exist as widgets.
class NoteList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit NoteList(AppDataState &state, QWidget *parent = nullptr);
    ~NoteList() override;

    /// The rows currently built (those in view), top first.
    QList<SwipeRow *> visibleRows() const;
    /// The row of a note when it is in view, else nullptr.
    SwipeRow *rowOf(const QString &noteId) const;
    /// The item inside a row.
    static NoteListItem *itemOf(SwipeRow *row);
    /// True while the empty-state picture is shown.
    bool showsEmptyState() const { return m_empty; }
    /// Number of listed notes as of the last update.
    int noteCount() const { return int(m_ids.size()); }
    /// Top of a listed note's row in content coordinates.
    int rowTop(int index) const { return m_offsets.at(index); }
    /// Counts layout passes that took a new query result (one per refresh).
    int updateCount() const { return m_updates; }

    /// Opens the move dialog for a note and files it under the picked category.
    void moveNote(const QString &noteId);
    /// Asks and deletes a note.
    void deleteNote(const QString &noteId);
    /// Pins or unpins a note.
    void togglePin(const QString &noteId);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Row {
        SwipeRow *swipe = nullptr;
        NoteListItem *item = nullptr;
        bool pinned = false;
        bool selectionMode = false;
    };

    void refreshRows();
    void placeRows();
    // Fits the scroll range to the rows' total height and the view.
    void updateScrollRange();
    SwipeRow *makeRow(const std::shared_ptr<Note> &note, bool selectionMode, bool selected, Row &row);

    QPointer<AppDataState> m_state;
    WorkspaceQuery *m_query;
    QList<std::shared_ptr<Note>> m_notes;
    std::vector<QString> m_ids;
    std::vector<int> m_offsets; // row tops; one more entry for the total height
    QHash<QString, Row> m_rows;
    bool m_empty = false;
    int m_updates = 0;
};

/// The search box over the note list.
class NoteListSection : public QWidget {
    Q_OBJECT
public:
    explicit NoteListSection(AppDataState &state, QWidget *parent = nullptr);

    QWidget *searchBox() const { return m_search; }
    NoteList *list() const { return m_list; }

private:
    QWidget *m_search;
    NoteList *m_list;
};

} // namespace brevane
