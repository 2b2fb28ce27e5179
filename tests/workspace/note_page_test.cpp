// The note page: title field, loading the whole note, closing when the note goes, editor modes.
#include "workspace_test_support.h"

#include "editor/highlight_controller.h"
#include "editor/markdown_editor.h"
#include "ui/kit/action_buttons.h"
#include "ui/shell/navigator.h"
#include "workspace/note_page.h"

#include <QLabel>
#include <QLineEdit>

#include <tuple>

using namespace brevane;
using namespace brevane::wstest;

namespace {

// The page reads its note from the "id" entry; a route built from an empty map yields an empty
// noteId, which the last NotePage test relies on.
QVariantMap routeFor(const QString &id) { return {{QStringLiteral("id"), id}, {QStringLiteral("animate"), false}}; }

/// Replaces the cached note's fields by a list copy of itself, the way a reload of every list does.
void becomeListCopy(StateRig &r, const QString &id) {
    // The pointer is the cached object itself, so the page sees these edits without an upsert. The
    // store record keeps the whole text, which gives a later load something to fetch.
    auto note = r.state->findNote(id);
    note->content = note->content.left(50);
    note->loaded = false;
    r.state->setSearchKeyword(r.state->searchKeyword()); // the data state signals a change
}

} // namespace

TEST(NotePage, TitleEditsSaveAndTitlesChangedElsewhereAreShown) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    r.category("w1", "工作", std::nullopt, 1);
    // The rig writes this record straight into the store's table, not through a "put" call, so the
    // count of "note/put" below starts at zero.
    auto note = r.note("n1", "周报", "w1", "2020-03-05T09:07:00", false, "正文");
    auto *page = w.place(new NotePage(routeFor("n1"), r.state.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    EXPECT_EQ(page->titleField()->field()->text(), QStringLiteral("周报"));
    EXPECT_EQ(page->titleField()->field()->placeholderText(), QStringLiteral("标题"));
    // The month is printed without a leading zero while the day keeps two digits: 03-05 becomes
    // 3月05日.
    EXPECT_EQ(page->dateLabel()->text(), QStringLiteral("2020年3月05日 09:07"));
    auto *category = page->categoryView()->findChild<QLabel *>();
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->text(), QStringLiteral("工作"));
    EXPECT_EQ(page->editor()->text(), QStringLiteral("正文"));
    // The attachment menu offers the upload and the panel.
    EXPECT_TRUE(page->attachmentMenu()->isVisible());
    EXPECT_EQ(page->attachmentMenu()->items().size(), 2);

    // end(false) drops any selection and puts the caret behind the text, so the insert appends
    // instead of replacing.
    page->titleField()->field()->setFocus();
    page->titleField()->field()->end(false);
    page->titleField()->field()->insert(QStringLiteral("二"));
    // The shared note changes in the same call as the edit. The store write follows only after the
    // rig's 5 ms save delay, which is why the next check waits.
    EXPECT_EQ(note->title, QStringLiteral("周报二"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") == 1; }, 2000));
    EXPECT_EQ(r.store->records["note"]["n1"].value("title").toString(), QStringLiteral("周报二"));

    // A title changed elsewhere replaces the field's text; the page does not save it again.
    note->title = QStringLiteral("来自另一台设备");
    // This upsert plays the part of a change that arrives from outside. It signals the change
    // without queueing a save, so a pending save afterwards could only come from the page writing
    // its own field update back.
    r.state->cache().upsertCached(note);
    settle();
    EXPECT_EQ(page->titleField()->field()->text(), QStringLiteral("来自另一台设备"));
    EXPECT_FALSE(r.state->cache().hasPendingSaves());
    EXPECT_EQ(r.store->count("note/put"), 1);

    // A category changed elsewhere is shown.
    note->category = kDefaultCategoryId;
    r.state->cache().upsertCached(note);
    // The label is looked up afresh after this, because the category view may replace its child
    // when the category changes and the earlier pointer could then dangle.
    settle();
    ASSERT_NE(page->categoryView()->findChild<QLabel *>(), nullptr);
    EXPECT_EQ(page->categoryView()->findChild<QLabel *>()->text(), QStringLiteral("默认分类"));
}

TEST(NotePage, AnEmptyNoteTakesTheKeyboardUnlessAFieldHasIt) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    r.note("empty", "未命名", kDefaultCategoryId, "2020-03-05T09:07:00", false, "");
    r.note("full", "周报", kDefaultCategoryId, "2020-03-05T09:07:00", false, "正文");
    // This field belongs to the window, not to a page, so it lives through all three rounds and
    // can hold the focus before a page opens.
    auto *other = new QLineEdit(w.window.get());
    other->show();
    // Only an empty note opened while nothing has the focus hands it to the editor. A note with
    // text leaves the focus alone, and so does an empty one when the other field already has it.
    for (const auto &[id, otherFocused, editorFocused] :
         {std::tuple{"empty", false, true}, std::tuple{"full", false, false}, std::tuple{"empty", true, false}}) {
        SCOPED_TRACE(id);
        // Focus left over from showing the window or from the round before would count as a field
        // in use and change the outcome, so each round starts without any.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        if (otherFocused)
            other->setFocus();
        auto *page = w.place(new NotePage(routeFor(QString::fromLatin1(id)), r.state.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
        // Extra event loop turns let a queued focus change run; without them the two cases that
        // expect no editor focus could pass too early.
        settle();
        EXPECT_EQ(page->editor()->sourceEdit()->hasFocus(), editorFocused);
        EXPECT_EQ(other->hasFocus(), otherFocused);
        // The page goes before the next round so that its editor cannot keep the focus and only
        // one page sits in the window.
        delete page;
    }
}

TEST(NotePage, AClickOnAnUnnamedTitleSelectsItForTyping) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    const auto unnamed = r.note("u", "未命名", kDefaultCategoryId, "2020-03-05T09:07:00", false, "");
    const auto named = r.note("n", "周报", kDefaultCategoryId, "2020-03-05T09:07:00", false, "x");
    // Typing replaces the selected placeholder title, so "未命名" becomes "Test". The named note gets
    // no selection and the caret sits at the end, so "周报" becomes "周报X".
    for (const auto &[note, typed, title] : {std::tuple{unnamed, "Test", "Test"}, std::tuple{named, "X", "周报X"}}) {
        SCOPED_TRACE(typed);
        auto *page = w.place(new NotePage(routeFor(note->id), r.state.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
        settle();
        QLineEdit *field = page->titleField()->field();
        // A point two pixels from the right edge lies behind these short titles, so a plain click
        // puts the caret after the last character.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 2, field->height() / 2));
        settle();
        QTest::keyClicks(field, QString::fromUtf8(typed));
        EXPECT_EQ(note->title, QString::fromUtf8(title));
        // Only the first focus selects: a second click places the caret.
        field->clearFocus();
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 2, field->height() / 2));
        settle();
        EXPECT_FALSE(field->hasSelectedText());
        delete page;
    }
}

TEST(NotePage, ListCopyShowsLoadingUntilLoadedWhole) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    // 83 characters in all: the 50-character copy made below lacks the "end" mark, so the editor
    // can only match after a real load.
    const QString whole = QString(80, QChar('x')) + QStringLiteral("end");
    auto note = r.note("n1", "长文", kDefaultCategoryId, "2024-03-05T09:00:00", false, whole);
    note->content = whole.left(50);
    note->loaded = false;
    // The delay keeps the load unfinished while place() runs its event loop turns; otherwise the
    // Loading state could be gone before it is checked.
    r.store->getDelayMs = 40;
    auto *page = w.place(new NotePage(routeFor("n1"), r.state.get()));
    EXPECT_EQ(page->shows(), NotePage::Shows::Loading);
    EXPECT_NE(page->titleField(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    // The load fills the existing cached object rather than swapping in another one, so the
    // pointer held by the test sees the flag turn.
    EXPECT_TRUE(note->loaded);
    EXPECT_EQ(page->editor()->text(), whole);
    EXPECT_EQ(r.store->count("note/get"), 1);
    // One store call and one counted load together show that refreshes during the wait did not
    // start a second load.
    EXPECT_EQ(page->routeNote()->loadCount(), 1);
}

TEST(NotePage, ALargeNoteShowsAtOnceAndSaysItIsLoading) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    QString whole;
    // The loop stops at the first length strictly above the threshold, so the text is just long
    // enough for the deferred path.
    while (whole.size() <= MarkdownHighlightController::kDeferredParseLength)
        whole += QStringLiteral("# 标题\n\n一段文字 **粗体**。\n\n");
    r.note("big", "大笔记", kDefaultCategoryId, "2024-03-05T09:00:00", false, whole);
    // The source pane alone, then both panes.
    for (const int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        // The mode is set before the page exists, so the editor is built and loads its text in
        // that mode from the start.
        r.state->setEditorMode(mode);
        auto *page = w.place(new NotePage(routeFor("big"), r.state.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
        // The note itself is whole already and the page shows it; what is still loading here is
        // the editor's own work on the text, a separate state from NotePage::Shows::Loading.
        EXPECT_TRUE(page->editor()->isLoading());
        EXPECT_TRUE(page->bodyLoadingLabel()->isVisible());
        EXPECT_EQ(page->bodyLoadingLabel()->text(), QStringLiteral("正在加载中..."));
        // The minute is only an upper bound for slow machines, as the wait ends as soon as the
        // editor is done.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->editor()->isLoading(); }, 60000));
        EXPECT_FALSE(page->bodyLoadingLabel()->isVisible());
        EXPECT_EQ(page->editor()->text(), whole);
        delete page;
    }
}

TEST(NotePage, LoadsAgainWhenTheNoteBecomesAListCopy) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    const QString whole = QString(70, QChar('y'));
    r.note("n1", "长文", kDefaultCategoryId, "2024-03-05T09:00:00", false, whole);
    auto *page = w.place(new NotePage(routeFor("n1"), r.state.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    EXPECT_EQ(r.store->count("note/get"), 0); // whole already: answered from the cache

    // A reload of every list left a list copy in the cache: the page does not stay on "正在加载中...".
    becomeListCopy(r, "n1");
    // The page has to notice the change first. Without these turns the wait below could succeed on
    // the state from before it, and the load count would then be read too early.
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    EXPECT_EQ(r.store->count("note/get"), 1);
    EXPECT_TRUE(r.state->findNote("n1")->loaded);
    EXPECT_EQ(page->editor()->text(), whole);
}

TEST(NotePage, FailedLoadIsTriedAgain) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    auto note = r.note("n1", "长文", kDefaultCategoryId, "2024-03-05T09:00:00", false, "whole text");
    // The cached text stays complete here; the flag alone is enough to make the page load.
    note->loaded = false;
    // The store records a call before it answers with a failure, so failed loads are counted too.
    r.store->failing.insert("get");
    auto *page = w.place(new NotePage(routeFor("n1"), r.state.get()));
    // The count rises when the call starts, so the second condition is needed to know that the
    // failure has come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/get") == 1 && !page->routeNote()->isLoading(); }, 2000));
    EXPECT_EQ(page->shows(), NotePage::Shows::Loading);
    // Changes meanwhile do not hammer the store.
    for (int i = 0; i < 5; ++i) {
        // Each keyword change signals the data state. A page that loaded again on every signal
        // would bring the count to 6.
        r.state->setSearchKeyword(QString::number(i));
        settle();
    }
    EXPECT_EQ(r.store->count("note/get"), 1);
    r.store->failing.clear();
    // Nothing touches the data state after the failure is lifted, so the second load has to come
    // from the page's own retry timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, RouteNote::kRetryMs + 2000));
    EXPECT_EQ(r.store->count("note/get"), 2);
}

TEST(NotePage, ClosesItsOwnRouteWhenTheNoteGoes) {
    StateRig r;
    ShownWindow w(QSize(480, 700));
    r.note("n1", "周报");
    auto *navigator = w.place(new Navigator(Navigator::Role::Root, *r.state));
    // A plain widget serves as the home route below the page, giving depth 1 before the page and 2
    // with it.
    navigator->push(new QWidget, false);
    auto *page = new NotePage(routeFor("n1"), r.state.get());
    navigator->push(page, false);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    // Pushed over the home: a back button.
    EXPECT_TRUE(page->backButton()->isVisible());

    // Another route opened over the page within the delay: that one stays.
    auto *other = new QWidget;
    navigator->push(other, false);
    auto doomed = r.state->findNote("n1");
    QCoro::waitFor(r.state->deleteNote(doomed));
    QTest::qWait(NotePage::kCloseDelayMs * 3); // past the close delay: the covered page stays
    // Home, page and the other route. A page that popped whatever is on top would have removed the
    // wrong one.
    EXPECT_EQ(navigator->depth(), 3);
    EXPECT_EQ(navigator->topPage(), other);
    // Back on top, the page closes itself.
    QPointer<NotePage> guard(page);
    navigator->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, 2000));
    // The page may already be deleted with its route or still be on its way out; both count as
    // closed.
    EXPECT_TRUE(!guard || guard->isClosed());
}

TEST(NotePage, BlanksAsTheOnlyRouteAndClosesWithoutId) {
    StateRig r;
    ShownWindow w(QSize(900, 700));
    r.note("n1", "周报");
    auto *navigator = w.place(new Navigator(Navigator::Role::Content, *r.state));
    auto *page = new NotePage(routeFor("n1"), r.state.get());
    navigator->push(page, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    EXPECT_FALSE(page->backButton()->isVisible());
    QCoro::waitFor(r.state->deleteNote(r.state->findNote("n1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isClosed(); }, 2000));
    EXPECT_EQ(page->shows(), NotePage::Shows::Nothing);
    // As the only route the page is not popped: it marks itself closed, shows nothing and stays at
    // depth 1.
    EXPECT_EQ(navigator->depth(), 1);

    // A route without an id finds no note and closes after the delay.
    auto *root = w.place(new Navigator(Navigator::Role::Root, *r.state));
    root->push(new QWidget, false);
    auto *blank = new NotePage(QVariantMap{}, r.state.get());
    root->push(blank, false);
    EXPECT_EQ(blank->noteId(), QString());
    EXPECT_EQ(blank->shows(), NotePage::Shows::Nothing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->depth() == 1; }, 2000));
}

// Mode 0 is the source pane alone and 2 is both panes, which leaves 1 for the other pane alone. A
// tap on a visible pane's button hides that pane; a tap on a hidden one adds it when wide and
// switches to it when narrow. From mode 1 a source tap gives 2 when wide and 0 when narrow.
TEST(EditorModeToggle, TapsByModeAndWidth) {
    struct Case {
        bool source;
        int mode;
        bool narrow;
        int expected;
    } cases[] = {
        {true, 0, false, 1}, {true, 1, false, 2}, {true, 1, true, 0}, {true, 2, false, 1}, {true, 2, true, 1},
        {false, 0, false, 2}, {false, 0, true, 1}, {false, 1, false, 0}, {false, 2, false, 0}, {false, 2, true, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editorModeAfterTap(c.source, c.mode, c.narrow), c.expected) << c.source << c.mode << c.narrow;

    StateRig r;
    // The two widths pin the boundary: 499 is narrow, 500 is not.
    for (const auto &[width, expected] : {std::pair{499, 0}, std::pair{500, 2}}) {
        ShownWindow w(QSize(width, 600));
        auto *toggle = w.place(new EditorModeToggle(*r.state));
        // The mode is reset each round, since the tap in the first round leaves it at 0.
        r.state->setEditorMode(1);
        tapWidget(toggle->sourceButton());
        EXPECT_EQ(r.state->editorMode(), expected) << width;
    }
    // No window width yet: not narrow.
    EditorModeToggle loose(*r.state);
    EXPECT_FALSE(loose.isNarrow());
}
