// Offscreen pictures of the list pane and the note page: the rows are painted in their tints and
// the batch bar appears; set BREVANE_GRAB_DIR to keep the PNGs.
#include "workspace_test_support.h"

#include "ui/kit/swipe.h"
#include "workspace/note_batch_bar.h"
#include "workspace/note_list.h"
#include "workspace/note_list_header.h"
#include "workspace/note_page.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>

using namespace brevane;
using namespace brevane::wstest;

namespace {

struct PaneRig : StateRig {
    PaneRig() {
        category("w1", "工作", std::nullopt, 1, 0xFF2196F3);
        category("life", "生活", std::nullopt, 2, 0xFF4CAF50);
        note("n1", "欢迎使用 Brevane笔记", kDefaultCategoryId, "2024-03-05T09:00:00", true, "# 欢迎\n这是第一篇笔记");
        note("n2", "周报：第十周的工作总结与下周计划安排", "w1", "2024-03-04T09:00:00", false, "本周完成了三项任务");
        note("n3", "买菜清单", "life", "2024-03-03T09:00:00", false, "- 西红柿\n- 鸡蛋");
        note("n4", "空白笔记", "w1", "2024-03-02T09:00:00");
    }
};

QWidget *pane(AppDataState &state) {
    auto *column = new QWidget;
    column->setStyleSheet(QString());
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new NoteListHeader(state));
    layout->addWidget(new NoteListSection(state), 1);
    layout->addWidget(new NoteListFooter(state));
    return column;
}

} // namespace

TEST(WorkspaceGrab, ListPaneRowsAndBatchBar) {
    PaneRig r;
    ShownWindow w(QSize(420, 640));
    w.window->setStyleSheet(QStringLiteral("background: transparent;"));
    QWidget *column = w.place(pane(*r.state));
    settle();
    auto *list = column->findChild<NoteList *>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->visibleRows().size(), 4);
    QImage shot = column->grab().toImage();
    keepGrab(shot, QStringLiteral("list.png"));
    // The work note's row is painted in its blue at 30 % over white.
    SwipeRow *row = list->rowOf("n2");
    const QPoint inRow = row->mapTo(column, QPoint(row->width() - 6, row->height() / 2));
    const QColor tint = shot.pixelColor(inRow * shot.devicePixelRatio());
    EXPECT_GT(tint.blue(), tint.red());
    EXPECT_LT(tint.red(), 250);

    // A keyword that matches nothing: the empty-state picture, drawn in the middle of the list.
    r.state->setSearchKeyword(QStringLiteral("没有这样的笔记"));
    settle();
    EXPECT_TRUE(list->showsEmptyState());
    shot = column->grab().toImage();
    keepGrab(shot, QStringLiteral("list-empty.png"));
    const QPoint middle = list->mapTo(column, list->rect().center());
    EXPECT_NE(shot.pixelColor(middle * shot.devicePixelRatio()).rgb(), shot.pixelColor(QPoint(4, middle.y()) * shot.devicePixelRatio()).rgb());
    r.state->setSearchKeyword(QString());

    r.state->setSelectionMode(true);
    r.state->setSelectedNoteIds({"n2", "n3"});
    settle();
    ASSERT_NE(column->findChild<NoteBatchBar *>(), nullptr);
    shot = column->grab().toImage();
    keepGrab(shot, QStringLiteral("list-batch.png"));
    EXPECT_EQ(shot.height(), column->height() * shot.devicePixelRatio());
}

TEST(WorkspaceGrab, NotePage) {
    PaneRig r;
    ShownWindow w(QSize(720, 560));
    auto *page = w.place(new NotePage(QVariantMap{{QStringLiteral("id"), QStringLiteral("n1")}}, r.state.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    r.state->setEditorMode(2);
    ASSERT_TRUE(settleMotion(w.window.get()));
    const QImage shot = page->grab().toImage();
    keepGrab(shot, QStringLiteral("note-page.png"));
    // The page background is grey 0.96 at its top left.
    EXPECT_EQ(shot.pixelColor(2, 2).rgb(), greyShade(0.96).rgb());
}
