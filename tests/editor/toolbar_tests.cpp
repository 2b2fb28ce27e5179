// Every toolbar action as (text, selection, action) -> (text, selection), through the pure
// transformation and through the buttons of a real toolbar.
#include <gtest/gtest.h>

#include "editor/highlight_controller.h"
#include "editor/markdown_toolbar.h"
#include "editor/toolbar_edit.h"

#include <QCoro/QCoroTimer>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

using namespace brevane;

namespace {

// One action with the selection before and after it. base may lie after extent, as in "x word"
// with 6 and 2, while selStart and selEnd are in ascending order. Offsets count QString's UTF-16
// units, so each Chinese character here counts as one: the closing bracket of the empty link is at
// 11.
struct ActionCase {
    const char *text;
    int base;
    int extent;
    const char *action; // "key" or "group/key"
    const char *expectedText;
    int selStart;
    int selEnd;
};

// Chinese placeholders of the link and image actions.
const ActionCase kCases[] = {
    {"word", 0, 4, "toolbar_bold_action", "**word**", 0, 8},
    {"**word**", 0, 8, "toolbar_bold_action", "word", 0, 4},
    {"", 0, 0, "toolbar_bold_action", "****", 2, 2},
    {"x word", 6, 2, "toolbar_bold_action", "x **word**", 2, 10},
    // One of a pair of equal markers: the selection ends with the replacement.
    {"**", 0, 2, "toolbar_bold_action", "", 0, 0},
    {"a**b", 0, 4, "toolbar_bold_action", "ab", 0, 2},
    {"**word**", 0, 8, "toolbar_italic_action", "word**", 0, 6},
    {"ab", 1, 1, "toolbar_italic_action", "a**b", 2, 2},
    {"x", 0, 1, "toolbar_strikethrough_action", "~~x~~", 0, 5},
    {"~~x~~", 0, 5, "toolbar_strikethrough_action", "x", 0, 1},
    {"Title", 0, 5, "toolbar_heading_action/h1", "# Title", 0, 7},
    {"# Title", 0, 7, "toolbar_heading_action/h1", "Title", 0, 5},
    {"ab cd", 3, 5, "toolbar_heading_action/h2", "ab ## cd", 3, 8},
    {"t", 1, 1, "toolbar_heading_action/h3", "t### ", 5, 5},
    {"x", 0, 1, "toolbar_unorder_list_action/checkbox", "* x", 0, 3},
    {"x", 0, 1, "toolbar_unorder_list_action/uncheckbox", "1. x", 0, 4},
    {"x", 0, 1, "toolbar_checkbox_list_action/checkbox", "- [x] x", 0, 7},
    {"- [ ] x", 0, 7, "toolbar_checkbox_list_action/uncheckbox", "x", 0, 1},
    {"", 0, 0, "toolbar_link_action", "[链接描述](链接地址)", 11, 11},
    {"http://a", 0, 8, "toolbar_link_action", "[链接描述](http://a)", 0, 16},
    {"a.png", 5, 0, "toolbar_file_action", "![图片描述](a.png)", 0, 14},
    {"q", 0, 1, "toolbar_blockquote_action", "> q", 0, 3},
    {"x", 0, 1, "toolbar_code_action", "```\nx\n```", 0, 9},
    {"ab", 1, 1, "toolbar_line_action", "a\n___\nb", 6, 6},
};

// The group is part of the path because a sub-item key such as "checkbox" occurs in more than one
// group. The result points into the list that markdownToolbarItems() returns, and is null when the
// key or the sub-key is unknown.
const ToolbarItem *findItem(const QString &path)
{
    const QStringList parts = path.split(u'/');
    for (const ToolbarItem &item : markdownToolbarItems()) {
        if (item.key != parts[0])
            continue;
        if (parts.size() == 1)
            return &item;
        for (const ToolbarItem &sub : item.subItems) {
            if (sub.key == parts[1])
                return &sub;
        }
    }
    return nullptr;
}

// The prefix and suffix an action applies (link and image resolved by the selection).
std::pair<QString, QString> markersOf(const ToolbarItem &item, bool collapsed)
{
    // With a bare caret the placeholder address is part of the prefix, which is then 11 characters
    // long, so in an empty text the caret lands at 11, just before the closing bracket. With a
    // selection, the selected text serves as the address.
    if (item.action == ToolbarItem::Action::Link)
        return collapsed ? std::pair{QStringLiteral("[链接描述](链接地址"), QStringLiteral(")")}
                         : std::pair{QStringLiteral("[链接描述]("), QStringLiteral(")")};
    if (item.action == ToolbarItem::Action::Image)
        return {QStringLiteral("![图片描述]("), QStringLiteral(")")};
    return {item.prefix, item.suffix};
}

// A field, its controller and a toolbar wired together, with a record of what they report. The
// callbacks capture this, so a fixture must not be moved once it is built.
struct ToolbarFixture {
    // Without a handler the file action wraps the selection in the image markers, as the table
    // expects; with one, it inserts what the handler returns.
    explicit ToolbarFixture(const QString &text, InsertFileHandler handler = {})
    {
        edit = std::make_unique<QPlainTextEdit>();
        controller = std::make_unique<MarkdownHighlightController>(edit.get(), text);
        // Connected after the controller has taken its starting text, so edits holds only later
        // changes.
        QObject::connect(controller.get(), &MarkdownHighlightController::textEdited,
                         [this](const QString &t) { edits << t; });
        toolbar = std::make_unique<MarkdownToolbar>(ToolbarTarget{controller.get(), [this] { ++refreshes; }},
                                                    std::move(handler));
    }

    // Presses the button of an action, expanding its group first.
    void press(const QString &path)
    {
        const QStringList parts = path.split(u'/');
        QWidget *scope = toolbar.get();
        if (parts.size() == 2) {
            auto *group = toolbar->findChild<ToolbarGroup *>(parts[0]);
            // A failed ASSERT leaves only press(), not the calling test, whose own checks still
            // run.
            ASSERT_NE(group, nullptr) << path.toStdString();
            auto *toggle = group->findChild<QToolButton *>(parts[0] + QStringLiteral("_toggle"));
            ASSERT_NE(toggle, nullptr);
            toggle->click();
            ASSERT_TRUE(group->isExpanded());
            // Narrows the search to this group's own list, since the same sub-item key is used in
            // two groups.
            scope = group->findChild<QWidget *>(QStringLiteral("list_button"));
            ASSERT_NE(scope, nullptr);
        }
        auto *button = scope->findChild<QToolButton *>(parts.back());
        ASSERT_NE(button, nullptr) << path.toStdString();
        button->click();
    }

    // Members are destroyed in reverse order: the toolbar goes before the controller it targets,
    // and the controller before the field it works on.
    std::unique_ptr<QPlainTextEdit> edit;
    std::unique_ptr<MarkdownHighlightController> controller;
    std::unique_ptr<MarkdownToolbar> toolbar;
    QStringList edits;
    int refreshes = 0;
};

} // namespace

// Runs without widgets: findItem gives the item, markersOf its markers, toggleWrap computes the
// edit and applyWrapEdit applies it. "x word" with 6 and 2 has offsets 2 to 6 wrapped in two
// asterisks on each side, which gives "x **word**" and the selection 2 to 10.
TEST(ToolbarEdit, EveryActionAsATransformation)
{
    for (const ActionCase &c : kCases) {
        const ToolbarItem *item = findItem(QString::fromLatin1(c.action));
        ASSERT_NE(item, nullptr) << c.action;
        const QString text = QString::fromUtf8(c.text);
        const auto [prefix, suffix] = markersOf(*item, c.base == c.extent);
        const WrapEdit edit = toggleWrap(text, c.base, c.extent, prefix, suffix);
        EXPECT_EQ(applyWrapEdit(text, edit), QString::fromUtf8(c.expectedText)) << c.action << " on " << c.text;
        EXPECT_EQ(edit.selectionStart, c.selStart) << c.action << " on " << c.text;
        EXPECT_EQ(edit.selectionEnd, c.selEnd) << c.action << " on " << c.text;
    }
}

TEST(ToolbarEdit, OffsetsOutsideTheTextAreClamped)
{
    // -3 is taken as 0 and 99 as the length 2, so the whole text is wrapped; the result is 2 + 4 =
    // 6 characters long and fully selected.
    const WrapEdit edit = toggleWrap(u"ab", -3, 99, u"**", u"**");
    EXPECT_EQ(applyWrapEdit(u"ab", edit), QStringLiteral("**ab**"));
    EXPECT_EQ(edit.selectionStart, 0);
    EXPECT_EQ(edit.selectionEnd, 6);
}

// Uses the same table as the test above, so a case that fails only here points at the wiring of
// toolbar and controller rather than at the text transformation.
TEST(MarkdownToolbar, EveryButtonEditsTheController)
{
    for (const ActionCase &c : kCases) {
        ToolbarFixture f(QString::fromUtf8(c.text));
        f.controller->setSelection({c.base, c.extent});
        f.press(QString::fromLatin1(c.action));
        const QString expected = QString::fromUtf8(c.expectedText);
        EXPECT_EQ(f.controller->text(), expected) << c.action << " on " << c.text;
        const TextSelection sel = f.controller->selection();
        // The table gives ascending offsets, while base and extent may come back in either order.
        EXPECT_EQ(std::min(sel.base, sel.extent), c.selStart) << c.action << " on " << c.text;
        EXPECT_EQ(std::max(sel.base, sel.extent), c.selEnd) << c.action << " on " << c.text;
        // One edit reported with the whole new text (none when nothing changed).
        if (expected != QString::fromUtf8(c.text)) {
            // Comparing the whole list checks the count too: an edit made in two steps, or a
            // report caused by setSelection(), would add an entry.
            EXPECT_EQ(f.edits, QStringList{expected}) << c.action << " on " << c.text;
        }
    }
}

TEST(MarkdownToolbar, ButtonsInTableOrderAndGroupsCollapse)
{
    // Braces are needed here: with parentheses the line would declare a function instead of a
    // fixture.
    ToolbarFixture f{QString()};
    EXPECT_EQ(f.toolbar->objectName(), QStringLiteral("zmarkdowntoolbar"));
    QStringList keys;
    for (const ToolbarItem &item : markdownToolbarItems())
        keys << item.key;
    // The keys double as the object names that press() looks up, so renaming or moving an item
    // must be repeated here.
    EXPECT_EQ(keys, (QStringList{"toolbar_bold_action", "toolbar_italic_action", "toolbar_strikethrough_action",
                                 "toolbar_heading_action", "toolbar_unorder_list_action",
                                 "toolbar_checkbox_list_action", "toolbar_link_action", "toolbar_file_action",
                                 "toolbar_blockquote_action", "toolbar_code_action", "toolbar_line_action"}));

    f.press(QStringLiteral("toolbar_heading_action/h1"));
    auto *group = f.toolbar->findChild<ToolbarGroup *>(QStringLiteral("toolbar_heading_action"));
    // A sub-item leaves its group open; the close glyph collapses it.
    EXPECT_TRUE(group->isExpanded());
    group->findChild<QToolButton *>(QStringLiteral("list_button_close"))->click();
    EXPECT_FALSE(group->isExpanded());
    EXPECT_EQ(f.controller->text(), QStringLiteral("# "));
}

TEST(MarkdownToolbar, FileButtonInsertsTheStoredFile)
{
    int calls = 0;
    // This handler never suspends, so its result is inserted while press() is still running and no
    // event loop is needed.
    ToolbarFixture f(QStringLiteral("ab"), [&calls]() -> QCoro::Task<std::optional<InsertedFile>> {
        ++calls;
        co_return InsertedFile{QStringLiteral("photo.png"), QStringLiteral("k3x9.png")};
    });
    f.controller->setSelection({1, 1});
    f.press(QStringLiteral("toolbar_file_action"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(f.controller->text(), QStringLiteral("a![photo.png](k3x9.png)b"));
    // The first name becomes the description and the second the address. Inserted at 1, the part
    // up to the round bracket takes 13 characters and k3x9.png takes 8, so the caret is at 1 + 13
    // + 8 = 22.
    EXPECT_EQ(f.controller->selection(), (TextSelection{22, 22})); // before ")"
}

TEST(MarkdownToolbar, CancelledOrFailedPickLeavesTheText)
{
    {
        // An empty optional stands for a pick that gave no file; it must leave no edit behind, not
        // even empty markers.
        ToolbarFixture f(QStringLiteral("ab"), []() -> QCoro::Task<std::optional<InsertedFile>> { co_return std::nullopt; });
        f.press(QStringLiteral("toolbar_file_action"));
        EXPECT_EQ(f.controller->text(), QStringLiteral("ab"));
        EXPECT_TRUE(f.edits.isEmpty());
    }
    {
        ToolbarFixture f(QStringLiteral("ab"), []() -> QCoro::Task<std::optional<InsertedFile>> {
            // The exception is kept in the task and rethrown where the task is awaited, so it has
            // to be handled there and not reach the click. The co_return after it never runs but
            // makes the lambda a coroutine; without it the throw would happen in the call itself.
            throw std::runtime_error("disk full");
            co_return std::nullopt;
        });
        f.press(QStringLiteral("toolbar_file_action"));
        EXPECT_EQ(f.controller->text(), QStringLiteral("ab"));
    }
}

TEST(MarkdownToolbar, SlowPickOutlivedByTheToolbar)
{
    using namespace std::chrono_literals;
    bool finished = false;
    auto f = std::make_unique<ToolbarFixture>(QStringLiteral("ab"), [&finished]() -> QCoro::Task<std::optional<InsertedFile>> {
        co_await QCoro::sleepFor(20ms);
        finished = true;
        co_return InsertedFile{QStringLiteral("a"), QStringLiteral("b")};
    });
    f->press(QStringLiteral("toolbar_file_action"));
    // Destroyed while the pick is still sleeping. The field and the controller stay, so an
    // insertion that came anyway would show in the text.
    f->toolbar.reset();
    // qWaitFor keeps the event loop running, which the timer of the sleeping coroutine needs in
    // order to fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 2000));
    QTest::qWait(5);   // the finished pick's insertion would have landed by now
    EXPECT_EQ(f->controller->text(), QStringLiteral("ab"));
}

TEST(MarkdownToolbar, OpeningAndClosingAGroupKeepsTheFieldFocused)
{
    ToolbarFixture f(QStringLiteral("word"));
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // The layout makes the window the parent of both widgets, and a parent deletes its children,
    // so the fixture has to give up its ownership.
    column->addWidget(f.toolbar.release());
    column->addWidget(f.edit.release());
    window.resize(900, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *edit = window.findChild<QPlainTextEdit *>();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    auto *group = window.findChild<ToolbarGroup *>(QStringLiteral("toolbar_heading_action"));
    ASSERT_NE(group, nullptr);
    // Real clicks: a press gives focus to the first ancestor that takes click focus.
    QTest::mouseClick(group->findChild<QToolButton *>(QStringLiteral("toolbar_heading_action_toggle")), Qt::LeftButton);
    ASSERT_TRUE(group->isExpanded());
    EXPECT_TRUE(edit->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    QTest::mouseClick(group->findChild<QToolButton *>(QStringLiteral("list_button_close")), Qt::LeftButton);
    ASSERT_FALSE(group->isExpanded());
    EXPECT_TRUE(edit->hasFocus());
    // Keys go to whichever widget has focus, as real typing would, so the character reaches the
    // text only if the field still holds it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
    EXPECT_TRUE(edit->toPlainText().contains(u'!'));
    // The window is declared after the fixture and so is destroyed before it. Resetting the
    // controller here lets it go while its field still exists.
    f.controller.reset();
}

TEST(MarkdownToolbar, PressingFocusesTheField)
{
    ToolbarFixture f(QStringLiteral("word"));
    QWidget window;
    f.edit->setParent(&window);
    f.toolbar->setParent(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    f.toolbar->setFocus();
    f.controller->setSelection({0, 4});
    // A click() made from code moves no focus by itself, so the field has to receive it from the
    // action.
    f.press(QStringLiteral("toolbar_bold_action"));
    EXPECT_TRUE(f.edit->hasFocus());
    EXPECT_EQ(f.refreshes, 1);
    EXPECT_EQ(f.controller->text(), QStringLiteral("**word**"));
    // The window owns them now.
    f.edit.release();
    f.toolbar.release();
    f.controller.reset();
}

TEST(MarkdownToolbar, WheelAndSwipeScrollTheRowAndFadesShowWhatLiesBeyond)
{
    ToolbarFixture f{QString()};
    MarkdownToolbar &toolbar = *f.toolbar;
    toolbar.resize(160, toolbar.height());
    // isVisible() is false for every child of a hidden widget, so the fade checks need a shown
    // toolbar.
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    QScrollBar *bar = toolbar.scrollArea()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(toolbar.leftFade()->isVisible());
    EXPECT_TRUE(toolbar.rightFade()->isVisible());

    auto *bold = toolbar.findChild<QToolButton *>(QStringLiteral("toolbar_bold_action"));
    // A wheel event as Qt delivers one from the window system: to the widget under the
    // pointer, then up its parents while ignored (a sent event would not travel up).
    auto wheel = [&](QWidget *target, QPoint pixels, QPoint angle) {
        const QPoint spot = target->mapToGlobal(target->rect().center());
        for (QWidget *w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            const QPointF at = w->mapFromGlobal(QPointF(spot));
            QWheelEvent event(at, QPointF(spot), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &event);
            if (event.isAccepted())
                return;
        }
    };
    // A plain wheel turn down moves the row left; a sideways swipe moves it as far as it goes.
    wheel(bold, {}, {0, -120});
    // The distance of one wheel step is not pinned; the value only serves as the base for the
    // swipe.
    const int afterWheel = bar->value();
    EXPECT_GT(afterWheel, 0);
    EXPECT_TRUE(toolbar.leftFade()->isVisible());
    wheel(toolbar.scrollArea()->widget(), {-12, 0}, {-96, 0});
    // The pixel distance counts here, not the angle of -96: 12 pixels to the left move the bar by
    // 12. The minimum covers a first turn that already came close to the end of the row.
    EXPECT_EQ(bar->value(), std::min(afterWheel + 12, bar->maximum()));
    wheel(bold, {}, {0, 120 * 50});
    EXPECT_EQ(bar->value(), 0);

    // A click on a fade scrolls towards the hidden buttons, up to the end of the row.
    for (int i = 0; i < 40 && toolbar.rightFade()->isVisible(); ++i)
        QTest::mouseClick(toolbar.rightFade(), Qt::LeftButton);
    // Also fails when 40 clicks were not enough; that limit keeps the loop from running on if the
    // fade never goes away.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(toolbar.rightFade()->isVisible());
    EXPECT_TRUE(toolbar.leftFade()->isVisible());
    auto *line = toolbar.findChild<QToolButton *>(QStringLiteral("toolbar_line_action"));
    // The line button is the last one in the table. Its right edge, in toolbar coordinates, must
    // lie inside the toolbar, which the bar's maximum alone would not prove.
    EXPECT_LE(line->mapTo(&toolbar, QPoint(line->width(), 0)).x(), toolbar.width());

    // Wide enough for every button: no scrolling and no fades.
    toolbar.resize(800, toolbar.height());
    // Lets the pending layout work of the resize run before the bar's range is read.
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(toolbar.leftFade()->isVisible());
    EXPECT_FALSE(toolbar.rightFade()->isVisible());
}
