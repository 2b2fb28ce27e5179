// Answers of every dialog (true, false, none, still open) for each way of leaving it, and the
// input that the widgets beneath an open dialog must never receive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/kit/dialogs.h"
#include "ui/kit/menu_popup.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"

#include "kit/kit_test_support.h"

namespace brevane {
namespace {

using namespace brevane::kittest;

// The helpers are public because the act functions in the case table are free functions that
// receive the fixture by pointer.
class DialogFixture : public WindowFixture {
public:

    /// Clicks at the centre of widget through the window, as a user would (hit-tested by Qt).
    void clickThroughWindow(QWidget *widget) {
        // The click goes to the native window at the mapped position, so Qt decides which widget
        // receives it. If a dialog covers the widget, the dialog gets the click.
        clickAtWindow(widget->mapTo(window.get(), widget->rect().center()));
    }
    void clickAtWindow(QPoint pos) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pos); }

    // Gives nullptr when no route is open or its child is not a PopupPanel. finishEntry() runs
    // before the panel is handed out, so callers measure button positions only after it.
    PopupPanel *topPanel() {
        AppDialogRoute *route = topDialogRoute(window.get());
        auto *panel = route ? qobject_cast<PopupPanel *>(route->child()) : nullptr;
        if (panel)
            panel->finishEntry();
        return panel;
    }

};

// None means that the dialog closed with an empty result, which differs from False. StillOpen
// means that no answer may arrive at all.
enum class Expect { True, False, None, StillOpen };

struct AnswerCase {
    const char *name;
    // Must put its dialog on screen before it returns, since the test looks for the route straight
    // away. It may keep the log pointer, as the list lives in the test body.
    std::function<QCoro::Task<DialogResult>(QWidget *window, QStringList *log)> open;
    // Leaves the dialog, or tries to, with real input events. It runs once, right after open.
    std::function<void(DialogFixture *fx, QWidget *window)> act;
    Expect expect;
    // Compared as a whole, so an empty list also asserts that no callback ran.
    QStringList log; // what the dialog's callbacks must have recorded
};

class DialogAnswers : public DialogFixture, public ::testing::WithParamInterface<AnswerCase> {};

// A point of the window that only the barrier covers (panels sit at the bottom or the centre).
const QPoint kBarrierPoint(8, 8);

using QCoroTaskDialog = QCoro::Task<DialogResult>;

QCoro::Task<DialogResult> openMessage(QWidget *w, QStringList *log) {
    return showMessageDialog(QStringLiteral("确定删除吗？"), w, [log] { *log << "confirmed"; });
}

QCoro::Task<DialogResult> openDismissiblePanel(QWidget *w, QStringList *) {
    // Dismissible changes what the barrier and Escape do: both answer None here, while the cancel
    // button still answers False.
    return showAppDialog([](AppDialogRoute *) { return messagePanel(QStringLiteral("提示")); }, w, {.dismissible = true});
}

QCoro::Task<DialogResult> openTextInput(QWidget *w, QStringList *log) {
    // The second text is what the field holds at the start, which is why pressing Enter without
    // typing logs it unchanged.
    return showTextInputDialog(w, QStringLiteral("重命名"), QStringLiteral("旧名字"), QStringLiteral("请输入"), EmptyInput::Refused,
                               [log](const QString &text) { *log << text; });
}

QCoro::Task<DialogResult> openDismissibleTextInput(QWidget *w, QStringList *log) {
    // Built through showAppDialog() so that dismissible can be set. Escape pressed in the field
    // must then answer None, where the other text dialog answers False.
    return showAppDialog(
        [log](AppDialogRoute *) {
            return new TextInputDialog(QStringLiteral("搜索"), QString(), QString(), EmptyInput::Accepted,
                                       [log](const QString &text) { *log << text; });
        },
        w, {.dismissible = true});
}

QCoro::Task<DialogResult> openChoice(QWidget *w, QStringList *log) {
    // Each pair is the label shown and the value passed to the callback. The log therefore
    // receives "title" and not the label of that row.
    QList<Choice> choices{{QStringLiteral("创建时间"), QStringLiteral("createdAt")},
                          {QStringLiteral("标题"), QStringLiteral("title")},
                          {QStringLiteral("更新时间"), QStringLiteral("updatedAt")}};
    return showSingleChoiceDialog(w, QStringLiteral("排序方式"), QStringLiteral("createdAt"), choices,
                                  [log](const QVariant &v) { *log << v.toString(); });
}

// A panel whose footer replaces the buttons (a busy dialog): nothing cancels it.
QCoroTaskDialog openFooterPanel(QWidget *w, QStringList *) {
    // The default options leave the route not dismissible, and with the buttons replaced Escape
    // has nothing to trigger, so the dialog stays.
    return showAppDialog(
        [](AppDialogRoute *) {
            PopupPanelConfig config;
            config.content = new QLabel(QStringLiteral("正在处理"));
            config.footer = new QWidget;
            return new PopupPanel(std::move(config));
        },
        w);
}

// A panel with a close button and no cancel: Escape runs the close.
QCoroTaskDialog openClosablePanel(QWidget *w, QStringList *log) {
    return showAppDialog(
        [log](AppDialogRoute *route) {
            PopupPanelConfig config;
            config.content = new QLabel(QStringLiteral("附件"));
            config.footer = new QWidget;
            // The handler is stored in the panel's configuration, so it keeps a guarded pointer
            // and does nothing to a route that has already been deleted.
            QPointer<AppDialogRoute> guard(route);
            config.onEscape = [log, guard] {
                *log << "closed";
                // Finishing with nullopt closes the route with an empty result, hence None in the
                // table. The log entry proves that this handler did it.
                if (guard)
                    guard->finish(std::nullopt);
            };
            return new PopupPanel(std::move(config));
        },
        w);
}

// Like tapConfirm, this needs an open PopupPanel that has the button; there is no check for
// nullptr.
void tapCancel(DialogFixture *fx, QWidget *) { fx->clickThroughWindow(fx->topPanel()->cancelButton()); }
void tapConfirm(DialogFixture *fx, QWidget *) { fx->clickThroughWindow(fx->topPanel()->confirmButton()); }
void tapBarrier(DialogFixture *fx, QWidget *) {
    // Called for its effect alone: finishEntry() runs before the barrier is clicked, and the
    // returned panel is not needed.
    fx->topPanel();
    fx->clickAtWindow(kBarrierPoint);
}
// Sent to the window and not to a widget, so the key takes the usual way through whichever widget
// has the focus.
void pressEscape(DialogFixture *, QWidget *window) { QTest::keyClick(window->windowHandle(), Qt::Key_Escape); }
void pickSecondThenConfirm(DialogFixture *fx, QWidget *window) {
    auto *dialog = qobject_cast<SingleChoiceDialog *>(topDialogRoute(window)->child());
    dialog->finishEntry();
    // Rows count from zero, so index 1 is the second choice and the callback must log "title" in
    // place of the initial "createdAt".
    fx->clickThroughWindow(dialog->rows().at(1));
    fx->clickThroughWindow(dialog->confirmButton());
}
void typeThenConfirm(DialogFixture *fx, QWidget *window) {
    auto *dialog = qobject_cast<TextInputDialog *>(topDialogRoute(window)->child());
    dialog->finishEntry();
    // End puts the cursor behind the existing text, so the typed 2 is appended and 旧名字 becomes
    // 旧名字2. Without it the result would depend on the cursor or selection the dialog starts with.
    QTest::keyClick(window->windowHandle(), Qt::Key_End);
    QTest::keyClick(window->windowHandle(), Qt::Key_2);
    fx->clickThroughWindow(dialog->confirmButton());
}
// No click comes first, so this also relies on the text field having the focus as soon as the
// dialog opens.
void enterInField(DialogFixture *, QWidget *window) { QTest::keyClick(window->windowHandle(), Qt::Key_Return); }

// Confirming answers True for a message, but None for text and choice dialogs, whose value travels
// through the callback instead. Cancel answers False throughout. Escape follows the dialog: False
// where it acts as cancel, None where the dialog is dismissible or has its own handler, and no
// answer where there is nothing to cancel.
const AnswerCase kAnswerCases[] = {
    {"MessageCancel", openMessage, tapCancel, Expect::False, {}},
    {"MessageConfirm", openMessage, tapConfirm, Expect::True, {"confirmed"}},
    {"MessageBarrierKeepsItOpen", openMessage, tapBarrier, Expect::StillOpen, {}},
    {"MessageEscapeCancels", openMessage, pressEscape, Expect::False, {}},
    {"DismissibleBarrier", openDismissiblePanel, tapBarrier, Expect::None, {}},
    {"DismissibleEscape", openDismissiblePanel, pressEscape, Expect::None, {}},
    {"DismissibleCancel", openDismissiblePanel, tapCancel, Expect::False, {}},
    {"TextConfirmGivesNoResult", openTextInput, typeThenConfirm, Expect::None, {"旧名字2"}},
    {"TextEnterConfirms", openTextInput, enterInField, Expect::None, {"旧名字"}},
    {"TextCancel", openTextInput, tapCancel, Expect::False, {}},
    {"TextBarrierKeepsItOpen", openTextInput, tapBarrier, Expect::StillOpen, {}},
    {"TextEscapeFromTheFieldCancels", openTextInput, pressEscape, Expect::False, {}},
    {"DismissibleTextEscapeFromTheField", openDismissibleTextInput, pressEscape, Expect::None, {}},
    {"ChoiceConfirmGivesNoResult", openChoice, pickSecondThenConfirm, Expect::None, {"title"}},
    {"ChoiceConfirmKeepsInitial", openChoice, tapConfirm, Expect::None, {"createdAt"}},
    {"ChoiceCancel", openChoice, tapCancel, Expect::False, {}},
    {"ChoiceEscapeCancels", openChoice, pressEscape, Expect::False, {}},
    {"NoCancelEscapeKeepsItOpen", openFooterPanel, pressEscape, Expect::StillOpen, {}},
    {"CloseButtonEscapeCloses", openClosablePanel, pressEscape, Expect::None, {"closed"}},
};

TEST_P(DialogAnswers, AnswerFollowsHowTheDialogWasLeft) {
    const AnswerCase &c = GetParam();
    QStringList log;
    auto capture = std::make_shared<Capture>();
    collect(c.open(window.get(), &log), capture);
    // No event loop has run since open() was called, so this also demands that the dialog appears
    // synchronously.
    ASSERT_NE(topDialogRoute(window.get()), nullptr);

    c.act(this, window.get());

    // That nothing happens cannot be polled for, so this branch waits a fixed time, while the
    // other one returns as soon as the answer is there.
    if (c.expect == Expect::StillOpen) {
        QTest::qWait(50); // an answer would have arrived by now
        EXPECT_FALSE(capture->done);
        EXPECT_NE(topDialogRoute(window.get()), nullptr);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(capture->done, 2000);
        EXPECT_EQ(topDialogRoute(window.get()), nullptr);
        const DialogResult expected = c.expect == Expect::True    ? DialogResult(true)
                                      : c.expect == Expect::False ? DialogResult(false)
                                                                  : DialogResult();
        EXPECT_EQ(capture->value, expected);
    }
    // Checked for open dialogs too: a click on the barrier must not run the confirm callback
    // either.
    EXPECT_EQ(log, c.log);
}

INSTANTIATE_TEST_SUITE_P(Kit, DialogAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// ---- Input beneath a dialog -----------------------------------------------------------------

class DialogModality : public DialogFixture {};

TEST_F(DialogModality, NothingReachesTheWidgetsBeneath) {
    auto *button = new QPushButton(QStringLiteral("下面的按钮"), window.get());
    button->setGeometry(100, 100, 200, 50);
    button->show();
    auto *edit = new QLineEdit(window.get());
    edit->setGeometry(100, 200, 200, 30);
    edit->show();
    int clicks = 0;
    int shortcuts = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    // The field gets the focus before the dialog opens, so the test can see the focus being taken
    // away and later given back.
    edit->setFocus();

    auto capture = std::make_shared<Capture>();
    collect(showMessageDialog(QStringLiteral("继续？"), window.get()), capture);
    PopupPanel *panel = topPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(window->focusWidget(), edit);

    clickThroughWindow(button);                 // hit-tested: lands on the barrier
    // This click and the events sent directly to a widget below skip hit testing, so covering the
    // button is not enough: the events themselves have to be held back.
    QTest::mouseClick(button, Qt::LeftButton);  // sent straight to the widget
    QTest::mouseDClick(button, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("abc"));
    // The shortcut is tried twice, through the window and through the covered field, since either
    // way could activate it.
    QTest::keyClick(window->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    // Built by hand and delivered with sendEvent(), which again reaches the button without asking
    // what lies on top of it.
    QWheelEvent wheel(QPointF(10, 10), button->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    EXPECT_TRUE(isBlockedByDialog(button));
    QApplication::sendEvent(button, &wheel);

    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(capture->done);

    // Tab stays inside the dialog.
    for (int i = 0; i < 4; ++i) {
        // Several presses, so that the focus has the chance to run past the last control of the
        // dialog and escape to the page.
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // No focus at all is accepted. A focused widget must belong to some dialog route.
        EXPECT_TRUE(focus == nullptr || AppDialogRoute::of(focus) != nullptr);
    }

    clickThroughWindow(panel->cancelButton());
    QTRY_VERIFY(capture->done);
    EXPECT_EQ(capture->value, DialogResult(false));

    // Once closed, input reaches the page again and the focus returns where it was.
    EXPECT_EQ(window->focusWidget(), edit);
    // The same click that hit the barrier before now reaches the button. The count of exactly 1
    // also shows that the earlier clicks were not merely delayed.
    clickThroughWindow(button);
    QTest::keyClicks(edit, QStringLiteral("ok"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("ok"));
}

TEST_F(DialogModality, FocusReturnsEvenWhenTheWindowWasNotActive) {
    auto *edit = new QLineEdit(window.get());
    edit->show();
    edit->setFocus();
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // With another window active, the application-wide focus widget says nothing about this one,
    // so the checks below ask window->focusWidget(), which remembers the focus per window.
    QApplication::setActiveWindow(&other);

    auto capture = std::make_shared<Capture>();
    collect(showMessageDialog(QStringLiteral("后台打开"), window.get()), capture);
    ASSERT_NE(topPanel(), nullptr);
    EXPECT_NE(window->focusWidget(), edit);
    // Closes the dialog without any input, so the focus has to come back as part of closing and
    // not as a side effect of a click.
    closeAllDialogRoutes(window.get());
    QTRY_VERIFY(capture->done);
    EXPECT_EQ(window->focusWidget(), edit);
}

TEST_F(DialogModality, OnlyTheTopDialogTakesInput) {
    auto lower = std::make_shared<Capture>();
    auto upper = std::make_shared<Capture>();
    collect(showMessageDialog(QStringLiteral("第一个"), window.get()), lower);
    PopupPanel *first = topPanel();
    collect(showMessageDialog(QStringLiteral("第二个"), window.get()), upper);
    // topPanel() now finds the newer dialog; the first one stays open beneath it.
    PopupPanel *second = topPanel();
    ASSERT_NE(first, second);
    EXPECT_EQ(dialogRoutes(window.get()).size(), 2);

    // Sent straight to the covered button, since a click through the window would land on the
    // upper dialog and prove nothing about the lower one.
    QTest::mouseClick(first->confirmButton(), Qt::LeftButton);
    QTest::qWait(20); // the covered dialog's answer would have arrived by now
    EXPECT_FALSE(lower->done);

    clickThroughWindow(second->confirmButton());
    QTRY_VERIFY(upper->done);
    EXPECT_EQ(upper->value, DialogResult(true));
    // A panel's parent is its route, so this says that the first dialog is on top again.
    EXPECT_EQ(topDialogRoute(window.get()), first->parentWidget());

    // The same panel that ignored input while covered must accept it once the upper dialog has
    // gone.
    clickThroughWindow(first->cancelButton());
    QTRY_VERIFY(lower->done);
    EXPECT_EQ(lower->value, DialogResult(false));
}

TEST_F(DialogModality, RouteGoneWithoutAnAnswerStillAnswersNone) {
    auto capture = std::make_shared<Capture>();
    collect(showMessageDialog(QStringLiteral("会被关闭"), window.get()), capture);
    closeAllDialogRoutes(window.get());
    QTRY_VERIFY(capture->done);
    EXPECT_EQ(capture->value, DialogResult());

    auto second = std::make_shared<Capture>();
    collect(showMessageDialog(QStringLiteral("窗口关闭"), window.get()), second);
    // The waiting coroutine must still be resumed, with an empty result, although the route and
    // its parent window are destroyed. The shared capture does not depend on the window.
    window.reset(); // the route dies with its window
    QTRY_VERIFY(second->done);
    EXPECT_EQ(second->value, DialogResult());
}

TEST_F(DialogModality, BuilderRunsOnceAtOnce) {
    int builds = 0;
    AppDialogRoute *seen = nullptr;
    // openAppDialog() gives back the route itself rather than a task, so its state can be checked
    // directly, before any event loop runs.
    AppDialogRoute *route = openAppDialog(
        [&](AppDialogRoute *r) {
            ++builds;
            seen = r;
            return messagePanel(QStringLiteral("一次"));
        },
        window.get());
    EXPECT_EQ(builds, 1);
    // The builder receives the same route that the caller gets, so a panel can hold on to it while
    // it is being built.
    EXPECT_EQ(seen, route);
    EXPECT_TRUE(route->isVisible());
    EXPECT_EQ(route->geometry(), window->rect());
    // The route has to follow the size of its window, or part of the page would be left uncovered
    // and open to input.
    window->resize(640, 620);
    EXPECT_EQ(route->geometry(), window->rect());
}

} // namespace
} // namespace brevane
