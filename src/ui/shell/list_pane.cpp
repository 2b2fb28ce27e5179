/*
 * Builds the left pane from replaceable factories and places the results by hand according to the
 * pane's width. The factories live in one process-wide set that is read only while a pane is being
 * constructed, so changing it leaves existing panes as they are. Resizing drives the layout, while
 * the data state's changed signal drives the add button's visibility.
 */
#include "ui/shell/list_pane.h"

#include "data/app_data_state.h"
#include "ui/kit/theme.h"
#include "ui/shell/add_note_button.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevane {

namespace {

ListPaneParts &parts() {
    static ListPaneParts p;
    return p;
}

QWidget *buildPart(const ListPartFactory &factory, AppDataState &state, const char *name) {
    QWidget *part = factory ? factory(state) : nullptr;
    // An empty factory and one that returns null end the same way, so the part pointers are never
    // null after construction.
    if (!part) {
        part = new QWidget;
        part->setObjectName(QString::fromLatin1(name));
    }
    return part;
}

} // namespace

void setListPaneParts(ListPaneParts p) { parts() = std::move(p); }

const ListPaneParts &listPaneParts() { return parts(); }

ListPane::ListPane(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    const ListPaneParts &p = parts();
    m_sidebar = buildPart(p.categorySidebar, state, "categorySidebarStandIn");
    m_sidebar->setParent(this);

    m_column = new QWidget(this);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = buildPart(p.listHeader, state, "listHeaderStandIn");
    m_list = buildPart(p.noteList, state, "noteListStandIn");
    m_footer = buildPart(p.listFooter, state, "listFooterStandIn");
    column->addWidget(m_header);
    // Only the list stretches; header and footer keep to their own heights.
    column->addWidget(m_list, 1);
    column->addWidget(m_footer);

    m_addButton = new AddNoteButton(state, this);
    connect(&state, &AppDataState::changed, this, &ListPane::refresh);
    refresh();
}

int ListPane::sidebarWidthFor(int paneWidth) {
    if (paneWidth <= kSidebarFullWidth)
        return 200;
    // Above 500 the sidebar first takes what exceeds 300, then stops at 250: a pane of 501 gives
    // 201, 550 gives 250, and 700 gives 250 with 450 left for the column.
    return std::min(paneWidth - 300, 250);
}

void ListPane::refresh() {
    if (!m_state)
        return;
    m_addButton->setVisible(!m_state->batchMode());
    m_addButton->raise();
}

void ListPane::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ListPane::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), greyShade(0.96));
}

void ListPane::relayout() {
    const int w = width();
    const int h = height();
    int columnLeft = 0;
    if (showsSidebarAt(w)) {
        const int sidebarWidth = sidebarWidthFor(w);
        m_sidebar->setGeometry(0, 0, sidebarWidth, h);
        m_sidebar->show();
        columnLeft = sidebarWidth;
    } else {
        m_sidebar->hide();
    }
    m_column->setGeometry(columnLeft, 0, std::max(0, w - columnLeft), h);

    // The circle sits scaled(20) from the right and scaled(64) from the bottom; the widget around it
    // also holds the shadow.
    const QRectF circle = m_addButton->circleRect();
    // circleRect is in the button's own coordinates, so subtracting its right edge aligns the
    // circle, not the widget. With w = 700, scaled(20) = 20 and a right edge of 75, x is 605 and
    // the circle ends at 680.
    const int x = int(std::lround(w - scaled(20) - circle.right()));
    const int y = int(std::lround(h - scaled(64) - circle.bottom()));
    m_addButton->move(x, y);
    m_addButton->raise();

    // Reports the width from the event loop, outside the layout pass. The flag merges a burst of
    // resizes into one call, which reads the width current at that moment; the timer is bound to
    // this pane and dies with it.
    if (!m_narrowQueued) {
        m_narrowQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_narrowQueued = false;
            if (m_state)
                m_state->setNarrowList(width() <= kNarrowListWidth);
        });
    }
}

} // namespace brevane
