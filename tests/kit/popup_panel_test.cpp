// Popup panel placement and entry, its buttons, the text dialog's confirm rule and the rows of
// the single-choice dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <memory>

#include "ui/kit/dialogs.h"
#include "ui/kit/overlay_animation.h"
#include "ui/kit/theme.h"

#include "kit/kit_test_support.h"

namespace brevane {
namespace {

using namespace brevane::kittest;

// Opens panels and dialogs on a window and checks where the card rests, how it enters, what its
// buttons do, when confirm is enabled and how choice rows behave. open() runs a builder inside a
// dialog route and returns the route's child as the wanted panel type; most tests then call
// finishEntry() so that sizes and clicks are checked on a card at rest. The loops that open
// dialogs close all routes at the end of each pass, so that the next pass starts without the
// previous dialog.
class PopupFixture : public WindowFixture {
protected:
    // Returns null when the builder made something other than Panel. Name the type explicitly for
    // dialogs, as in open<TextInputDialog>, or their own accessors are out of reach.
    template <typename Panel = PopupPanel>
    Panel *open(std::function<QWidget *()> build, bool dismissible = false) {
        // Both lambdas capture by reference, so the builder has to run before openAppDialog()
        // returns. It does, since the route's child is read on the next line.
        AppDialogRoute *route = openAppDialog([&](AppDialogRoute *) { return build(); }, window.get(), {.dismissible = dismissible});
        return qobject_cast<Panel *>(route->child());
    }
    // Fixes the height only, so the width of the content is left to the panel under test.
    static QWidget *box(int h) {
        auto *w = new QWidget;
        w->setFixedHeight(h);
        return w;
    }

};

// ---- Placement and entry --------------------------------------------------------------------

struct PlacementCase {
    ModalPosition position;
    // The height is 600 for all cases. At a width of 300 the card cannot reach its widest size and
    // has to shrink to the window.
    int windowWidth;
};

class PopupPlacement : public PopupFixture, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PopupPlacement, RestsAtItsEdgeAndEntersFromIt) {
    const PlacementCase c = GetParam();
    // Resized before opening, because the panel fills the window and the numbers below are worked
    // out from this size.
    window->resize(c.windowWidth, 600);
    PopupPanelConfig config;
    config.content = box(100);
    config.position = c.position;
    PopupPanel *panel = open([&] { return new PopupPanel(config); });
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), window->rect());

    // Entry starts at t = 0: off the edge for top and bottom, in place (and transparent) in the centre.
    EXPECT_TRUE(panel->isEntering());
    const QRect rest = panel->restingCardGeometry();
    // Read straight after open(), with no event loop run by the test in between, so this is the
    // card's first position.
    const QRect start = panel->card()->geometry();
    switch (c.position) {
    case ModalPosition::Top:
        // QRect::bottom() is top + height - 1, so a card lying exactly above its resting place
        // ends at rest.top() - 1. The check allows two pixels more than that.
        EXPECT_LE(start.bottom(), rest.top() + 1);
        EXPECT_EQ(rest.top(), 0);
        break;
    case ModalPosition::Bottom:
        // In a window 600 high the last pixel row is 599, so a card waiting below the edge has its
        // top there or further down.
        EXPECT_GE(start.top(), 600 - 1);
        EXPECT_EQ(rest.bottom(), 600 - 1);
        break;
    case ModalPosition::Center:
        // The centred card does not move: its entry is drawn by the effect alone, and its geometry
        // is already the final one.
        EXPECT_EQ(start, rest);
        EXPECT_NEAR(rest.center().y(), 300, 1);
        ASSERT_NE(panel->card()->graphicsEffect(), nullptr);
        EXPECT_LT(static_cast<FadeScaleEffect *>(panel->card()->graphicsEffect())->opacity(), 0.2);
        break;
    }

    // Card: at most scaled(414) wide plus its margin of scaled(16) on each side, centred.
    const int margin = px(16);
    // When px() leaves its argument unchanged, this is 414 + 2 * 16 = 446 in the 900 wide window
    // and 300 in the narrow one. The visible card inside the margins is then 414 or 268 wide.
    EXPECT_EQ(rest.width(), std::min(px(414) + 2 * margin, c.windowWidth));
    // QRect::center() works in whole pixels and an even width has no middle pixel, hence the
    // tolerance of 1.
    EXPECT_NEAR(rest.center().x(), c.windowWidth / 2.0, 1);
    EXPECT_EQ(panel->card()->cardRect().width(), rest.width() - 2 * margin);

    // The animation ends with the card at rest and no effect left on it.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isEntering(), 2000);
    EXPECT_DOUBLE_EQ(panel->entryProgress(), 1.0);
    EXPECT_EQ(panel->card()->geometry(), rest);
    EXPECT_EQ(panel->card()->graphicsEffect(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kit, PopupPlacement,
                         ::testing::Values(PlacementCase{ModalPosition::Top, 900}, PlacementCase{ModalPosition::Center, 900},
                                           PlacementCase{ModalPosition::Bottom, 900},
                                           PlacementCase{ModalPosition::Bottom, 300}));

TEST_F(PopupFixture, EntryAndMenuCurves) {
    const QEasingCurve curve = panelEntryCurve();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // Reference values of the cubic Béziers, solved independently.
    EXPECT_NEAR(curve.valueForProgress(0.1), 0.6041, 0.005);
    // The curve is steep at the start: about 60 % of the way after a tenth of the time and 88 %
    // after three tenths.
    EXPECT_NEAR(curve.valueForProgress(0.3), 0.8786, 0.005);
    const QEasingCurve ease = easeOutCubicCurve();
    // Tells the Bézier curve from the polynomial of the same name: 1 - (1 - t)^3 gives 0.875 at t
    // = 0.5, so QEasingCurve::OutCubic would fail here.
    EXPECT_NEAR(ease.valueForProgress(0.5), 0.6846, 0.005);
}

// The three panels are stacked in one window without closing any. That works because each check
// goes through its own panel pointer and not through the top route.
TEST_F(PopupFixture, HeaderFooterAndButtons) {
    // No title and no header: the content starts right at the card's top.
    PopupPanelConfig bare;
    bare.content = box(50);
    PopupPanel *plain = open([&] { return new PopupPanel(bare); });
    plain->finishEntry();
    EXPECT_EQ(plain->headerView(), nullptr);
    EXPECT_EQ(plain->content()->geometry().top(), plain->card()->cardRect().top());
    ASSERT_NE(plain->cancelButton(), nullptr);
    EXPECT_EQ(plain->cancelButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(plain->confirmButton()->text(), QStringLiteral("确定"));
    // The value is in ARGB order: alpha 0x61 is 97 of 255, which makes black at about 38 %.
    EXPECT_EQ(plain->cancelButton()->color().rgba(), 0x61000000u);
    EXPECT_EQ(plain->confirmButton()->color(), brandColor());
    EXPECT_EQ(plain->cancelButton()->width(), plain->confirmButton()->width());
    EXPECT_EQ(plain->confirmButton()->height(), px(40));

    // A title gives a header row scaled(48) high with the actions at its right.
    PopupPanelConfig titled;
    titled.title = dialogTitle(QStringLiteral("标题"));
    auto *action = new IconActionButton(icons::close);
    titled.headerActions = {action};
    titled.content = box(50);
    titled.confirmLabel = QStringLiteral("保存");
    PopupPanel *withTitle = open([&] { return new PopupPanel(titled); });
    withTitle->finishEntry();
    ASSERT_NE(withTitle->headerView(), nullptr);
    EXPECT_EQ(withTitle->headerView()->height(), px(48));
    // geometry() is relative to the parent widget, so this comparison relies on title and action
    // sharing one parent.
    EXPECT_GT(action->geometry().left(), titled.title->geometry().right());
    EXPECT_EQ(withTitle->confirmButton()->text(), QStringLiteral("保存"));

    // A footer replaces both buttons.
    PopupPanelConfig footed;
    footed.content = box(50);
    footed.footer = new QLabel(QStringLiteral("页脚"));
    PopupPanel *withFooter = open([&] { return new PopupPanel(footed); });
    EXPECT_EQ(withFooter->cancelButton(), nullptr);
    EXPECT_EQ(withFooter->confirmButton(), nullptr);
    // Searches the whole tree, which would also find a button that exists although its accessor
    // returns null.
    EXPECT_TRUE(withFooter->findChildren<PanelButton *>().isEmpty());
}

TEST_F(PopupFixture, CardFollowsContentThatGrows) {
    auto *label = new QLabel(QStringLiteral("一行"));
    label->setWordWrap(true);
    PopupPanelConfig config;
    config.content = label;
    PopupPanel *panel = open([&] { return new PopupPanel(config); });
    panel->finishEntry();
    const int before = panel->card()->height();
    label->setText(QStringLiteral("很长的一段说明文字，").repeated(12));
    // Qt lays widgets out again on a later turn of the event loop, so the new height is waited for
    // and not read at once.
    QTRY_VERIFY(panel->card()->height() > before);
    // No position is set in the config, so this also pins the bottom edge as the default. The card
    // has to grow upwards.
    EXPECT_EQ(panel->card()->geometry().bottom(), panel->height() - 1); // still resting on the bottom edge
    // A wrapped label needs at least this height for its width; with less, lines of text would be
    // cut off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

TEST_F(PopupFixture, CentreEntryFadesAndScalesUp) {
    PopupPanelConfig config;
    config.content = box(80);
    config.position = ModalPosition::Center;
    PopupPanel *panel = open([&] { return new PopupPanel(config); });
    auto *effect = qobject_cast<FadeScaleEffect *>(panel->card()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // The scale starts at 0.95. The tolerances here and for the opacity leave room for an
    // animation step that has already run.
    EXPECT_NEAR(effect->scale(), 0.95, 0.02);
    EXPECT_NEAR(effect->opacity(), 0.0, 0.2);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isEntering(), 2000);
    EXPECT_EQ(panel->card()->graphicsEffect(), nullptr);
}

// Closing is up to the callback. This one only counts, so the route has to survive the click.
TEST_F(PopupFixture, ConfirmNeverClosesThePanelByItself) {
    int confirms = 0;
    PopupPanelConfig config;
    config.content = box(40);
    config.onConfirm = [&] { ++confirms; };
    PopupPanel *panel = open([&] { return new PopupPanel(config); });
    panel->finishEntry();
    QTest::mouseClick(panel->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirms, 1);
    EXPECT_NE(topDialogRoute(window.get()), nullptr);
}

TEST_F(PopupFixture, DisabledPanelButtonIgnoresTapsAndIsFaded) {
    struct Case {
        bool disabled;
        int taps;
        double opacity;
    };
    for (const Case c : {Case{false, 1, 1.0}, Case{true, 0, 0.4}}) {
        int taps = 0;
        // The button has no parent, so the pointer owns it. It is declared after taps, which its
        // callback refers to, and is therefore destroyed first.
        std::unique_ptr<PanelButton> button(panelButton(QStringLiteral("好"), brandColor(), [&] { ++taps; }, c.disabled));
        button->resize(120, px(40));
        button->show();
        QTest::mouseClick(button.get(), Qt::LeftButton);
        EXPECT_EQ(taps, c.taps) << "disabled=" << c.disabled;
        EXPECT_DOUBLE_EQ(button->drawOpacity(), c.opacity);
    }
}

// ---- Text input -----------------------------------------------------------------------------

TEST_F(PopupFixture, TextInputConfirmFollowsTheFieldText) {
    struct Case {
        bool allowEmpty;
        const char *initial;
        bool disabledAtOpen;
    };
    // Confirm is disabled only when the field is empty and empty input is refused. The second row
    // opens enabled because of its initial text and becomes disabled once the field is cleared.
    const Case cases[] = {{false, "", true}, {false, "笔记", false}, {true, "", false}};
    for (const Case &c : cases) {
        TextInputDialog *dialog = open<TextInputDialog>([&] {
            return new TextInputDialog(QStringLiteral("新建分类"), QString::fromUtf8(c.initial), QStringLiteral("请输入名称"),
                                       c.allowEmpty ? EmptyInput::Accepted : EmptyInput::Refused, [](const QString &) {});
        });
        ASSERT_NE(dialog, nullptr);
        dialog->finishEntry();
        SCOPED_TRACE(std::string("allowEmpty=") + (c.allowEmpty ? "1" : "0") + " initial=" + c.initial);
        // focusWidget() names the child that would get the keys even when the window is not
        // active, where hasFocus() on the field would be false.
        EXPECT_EQ(window->focusWidget(), dialog->field());
        EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("请输入名称"));
        EXPECT_EQ(dialog->field()->height(), px(40));
        EXPECT_EQ(dialog->isConfirmDisabled(), c.disabledAtOpen);
        EXPECT_DOUBLE_EQ(dialog->confirmButton()->drawOpacity(), c.disabledAtOpen ? 0.4 : 1.0);

        // Text changed from code has to count as well as typed text; a rule tied to
        // QLineEdit::textEdited would miss this change.
        dialog->field()->clear();
        EXPECT_EQ(dialog->isConfirmDisabled(), !c.allowEmpty);
        QTest::keyClicks(dialog->field(), QStringLiteral("a"));
        EXPECT_FALSE(dialog->isConfirmDisabled());
        QTest::keyClick(dialog->field(), Qt::Key_Backspace);
        EXPECT_EQ(dialog->isConfirmDisabled(), !c.allowEmpty);
        closeAllDialogRoutes(window.get());
    }
}

TEST_F(PopupFixture, DisabledConfirmRunsNothing) {
    int confirms = 0;
    TextInputDialog *dialog = open<TextInputDialog>([&] {
        return new TextInputDialog(QStringLiteral("名称"), QString(), QString(), EmptyInput::Refused, [&](const QString &) { ++confirms; });
    });
    dialog->finishEntry();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Return in the field is a second way to confirm, so it has to be blocked just like the
    // button.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_EQ(confirms, 0);
    EXPECT_NE(topDialogRoute(window.get()), nullptr);
}

// ---- Single choice --------------------------------------------------------------------------

TEST_F(PopupFixture, SingleChoiceShowsAtMostFiveRows) {
    struct Case {
        int choices;
        int visibleRows;
        bool scrolls;
    };
    // Five is the limit: five choices fit without scrolling, while eight keep the list at five
    // rows, 5 * 44 = 220 high when px() leaves its argument unchanged, and scroll the rest.
    for (const Case c : {Case{1, 1, false}, Case{3, 3, false}, Case{5, 5, false}, Case{8, 5, true}}) {
        QList<Choice> choices;
        for (int i = 0; i < c.choices; ++i)
            choices << Choice{QStringLiteral("选项%1").arg(i), i};
        // The initial value is 2. With a single choice, whose value is 0, it matches no row, so
        // nothing is checked, and the loop below expects just that.
        SingleChoiceDialog *dialog = open<SingleChoiceDialog>(
            [&] { return new SingleChoiceDialog(QStringLiteral("选择"), 2, [](const QVariant &) {}, choices); });
        dialog->finishEntry();
        SCOPED_TRACE(c.choices);
        EXPECT_EQ(dialog->rows().size(), c.choices);
        EXPECT_EQ(dialog->rows().first()->height(), px(44));
        EXPECT_EQ(dialog->list()->height(), px(44) * c.visibleRows);
        // A scroll bar's maximum stays 0 as long as the content fits into the view.
        EXPECT_EQ(dialog->list()->verticalScrollBar()->maximum() > 0, c.scrolls);
        // The selection starts at the initial value.
        for (int i = 0; i < c.choices; ++i)
            EXPECT_EQ(dialog->rows()[i]->isChecked(), i == 2);
        closeAllDialogRoutes(window.get());
    }
}

TEST_F(PopupFixture, SingleChoiceTapMovesTheMark) {
    // Stays invalid until confirm runs the callback; tapping a row moves the dialog's own
    // selection only.
    QVariant confirmed;
    const QList<Choice> choices{{QStringLiteral("一"), 1}, {QStringLiteral("二"), 2}, {QStringLiteral("三"), 3}};
    SingleChoiceDialog *dialog = open<SingleChoiceDialog>(
        [&] { return new SingleChoiceDialog(QStringLiteral("选择"), 1, [&](const QVariant &v) { confirmed = v; }, choices); });
    dialog->finishEntry();
    // Values run from 1 and row indexes from 0, so rows()[2] carries the value 3.
    QTest::mouseClick(dialog->rows()[2], Qt::LeftButton);
    QTest::mouseClick(dialog->rows()[2], Qt::LeftButton); // a second tap keeps it selected
    EXPECT_EQ(dialog->selection(), QVariant(3));
    EXPECT_FALSE(dialog->rows()[0]->isChecked());
    EXPECT_TRUE(dialog->rows()[2]->isChecked());
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed, QVariant(3));
}

} // namespace
} // namespace brevane
