#pragma once

#include "data/app_data_state.h"

// The left pane of the home split: the category sidebar beside the list column (list header, note
// list, list footer) and the add-note button. The parts come from the workspace through
// setListPaneParts; until then plain stand-ins fill their places.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace brevane {

class AddNoteButton;

/// Builds one part of the list pane for a data state.
using ListPartFactory = std::function<QWidget *(AppDataState &state)>;

/// The views the list pane is made of; an empty factory leaves a stand-in.
struct ListPaneParts {
    ListPartFactory listHeader;
    ListPartFactory noteList;
    ListPartFactory listFooter;
    ListPartFactory categorySidebar;
};

/// Sets the parts every list pane built from now on uses.
void setListPaneParts(ListPaneParts parts);
/// The parts in use.
const ListPaneParts &listPaneParts();

/// The list pane over a grey background; lays out its parts by its width.
class ListPane : public QWidget {
    Q_OBJECT
public:
    /// Widths of the pane layout in pixels (not scaled).
    static constexpr int kNarrowListWidth = 450;
    static constexpr int kSidebarFullWidth = 500;

    explicit ListPane(AppDataState &state, QWidget *parent = nullptr);

    /// Width of the category sidebar for a pane width: 200 up to 500, else min(w − 300, 250).
    static int sidebarWidthFor(int paneWidth);
    /// True when a pane of that width shows the sidebar (wider than 450).
    static bool showsSidebarAt(int paneWidth) { return paneWidth > kNarrowListWidth; }

    QWidget *listHeader() const { return m_header; }
    QWidget *noteList() const { return m_list; }
    QWidget *listFooter() const { return m_footer; }
    QWidget *categorySidebar() const { return m_sidebar; }
    AddNoteButton *addNoteButton() const { return m_addButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void relayout();

    QPointer<AppDataState> m_state;
    QWidget *m_sidebar = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_list = nullptr;
    QWidget *m_footer = nullptr;
    AddNoteButton *m_addButton = nullptr;
    bool m_narrowQueued = false;
};

} // namespace brevane
