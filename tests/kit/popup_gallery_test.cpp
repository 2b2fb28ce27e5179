// Renders each overlay over a page the way the window shows it, and checks the pixels that
// matter: a white card, a barrier that tints the page without blacking it out.
// Set BREVANE_SHOT_DIR to also write the renderings as PNG files.
#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

#include "ui/kit/action_buttons.h"
#include "ui/kit/busy.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/menu_popup.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

#include "kit/kit_test_support.h"

namespace brevane {
namespace {

using namespace brevane::kittest;

QCoro::Task<bool> neverEnding() {
    static QTimer never; // never started: the task stays busy
    co_await qCoro(&never, &QTimer::timeout);
    co_return true;
}

struct GalleryCase {
    const char *file;
    std::function<void(QWidget *window)> open;
    bool barrier; // the page beneath is tinted
};

class PopupGallery : public WindowFixture, public ::testing::WithParamInterface<GalleryCase> {
protected:
    void prepareWindow() override {
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, greyShade(0.96));
        window->setPalette(pal);
        auto *column = new QVBoxLayout(window.get());
        auto *header = new QWidget;
        auto *row = new QHBoxLayout(header);
        auto *title = new QLabel(QStringLiteral("全部笔记"));
        applyTextStyle(title, headingStyle(22));
        row->addWidget(title, 1);
        menuButton = new ActionMenuButton({{QStringLiteral("新建分类"), {}}, {QStringLiteral("批量管理"), {}},
                                           {QStringLiteral("显示设置"), {}}});
        row->addWidget(menuButton);
        column->addWidget(header);
        for (int i = 0; i < 6; ++i) {
            auto *line = new QLabel(QStringLiteral("第 %1 条笔记：今天要记下的事情").arg(i + 1));
            applyTextStyle(line, bodyStyle(17));
            column->addWidget(line);
        }
        column->addStretch(1);
        window->resize(800, 600);
    }

    ActionMenuButton *menuButton = nullptr;
};

void settle(QWidget *window) {
    if (AppDialogRoute *route = topDialogRoute(window)) {
        if (auto *panel = qobject_cast<PopupPanel *>(route->child()))
            panel->finishEntry();
    }
    // A menu starts fading in on the next turn, over 100 ms.
    QTest::qWaitFor([window] {
        const AppDialogRoute *route = topDialogRoute(window);
        const auto *menu = route ? qobject_cast<MenuPopup *>(route->child()) : nullptr;
        return (!menu || menu->isShown()) && kittest::motionless(window);
    }, 5000);
}

const GalleryCase kGallery[] = {
    {"dialog-message.png",
     [](QWidget *w) { showMessageDialog(QStringLiteral("重要：迁移远程数据到本地，将覆盖本地原有数据！"), w); }, true},
    {"dialog-text-input.png",
     [](QWidget *w) {
         showTextInputDialog(w, QStringLiteral("新建分类"), QString(), QStringLiteral("请输入分类名称"), EmptyInput::Refused,
                             [](const QString &) {});
     },
     true},
    {"dialog-single-choice.png",
     [](QWidget *w) {
         QList<Choice> choices;
         for (const char *name : {"创建时间", "标题", "更新时间", "十分钟", "三十分钟", "一小时", "永不"})
             choices << Choice{QString::fromUtf8(name), QString::fromUtf8(name)};
         showSingleChoiceDialog(w, QStringLiteral("排序方式"), QStringLiteral("标题"), choices, [](const QVariant &) {});
     },
     true},
    {"dialog-top-panel.png",
     [](QWidget *w) {
         openAppDialog(
             [](AppDialogRoute *) {
                 PopupPanelConfig config;
                 config.title = dialogTitle(QStringLiteral("Brevane互联"));
                 config.headerActions = {new IconActionButton(icons::close)};
                 auto *body = new QLabel(QStringLiteral("服务未开启"));
                 body->setAlignment(Qt::AlignCenter);
                 body->setMinimumHeight(80);
                 applyTextStyle(body, bodyStyle(17));
                 config.content = body;
                 config.position = ModalPosition::Top;
                 config.confirmLabel = QStringLiteral("开启服务");
                 return new PopupPanel(config);
             },
             w, {.dismissible = true});
     },
     true},
    {"busy-backup.png", [](QWidget *w) { showBackupDialog(w, [] { return neverEnding(); }); }, true},
    {"menu-popup.png",
     [](QWidget *w) {
         if (auto *button = w->findChild<ActionMenuButton *>())
             button->openMenu();
     },
     false},
};

TEST_P(PopupGallery, RendersOverThePage) {
    const GalleryCase &c = GetParam();
    const QImage before = window->grab().toImage();
    c.open(window.get());
    settle(window.get());
    showToast(QStringLiteral("已备份到下载文件夹"), window.get());
    // The first toast of a layer shows after 300 ms and grows for 600 ms.
    ASSERT_TRUE(kittest::waitForToastsIn(window.get()));
    const QImage shot = window->grab().toImage();
    if (const QByteArray dir = qgetenv("BREVANE_SHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(c.file)));

    AppDialogRoute *route = topDialogRoute(window.get());
    ASSERT_NE(route, nullptr);
    QRect card;
    if (auto *panel = qobject_cast<PopupPanel *>(route->child()))
        card = panel->card()->cardRect().translated(panel->card()->pos());
    else if (auto *menu = qobject_cast<MenuPopup *>(route->child()))
        card = menu->cardRect();
    ASSERT_FALSE(card.isEmpty());

    // The card is white inside (sampled just inside its left edge, clear of text).
    const QColor inside = shot.pixelColor(card.left() + 3, card.center().y());
    EXPECT_EQ(inside, QColor(Qt::white)) << c.file;

    // The page beneath shows through the barrier: tinted by black at 12 %, or untouched for menus.
    const QPoint corner(2, 2);
    const QColor page = before.pixelColor(corner);
    const QColor seen = shot.pixelColor(corner);
    if (c.barrier) {
        EXPECT_NEAR(seen.red(), page.red() * (1 - 0x1F / 255.0), 2) << c.file;
        EXPECT_GT(seen.red(), 150) << "barrier renders dark: " << c.file;
    } else {
        EXPECT_EQ(seen, page) << c.file;
    }

    // The card casts a soft shadow just outside its right edge.
    const QColor shadow = shot.pixelColor(card.right() + 2, card.center().y());
    EXPECT_LT(shadow.red(), seen.red() - 2) << c.file;
    EXPECT_GT(shadow.red(), seen.red() - 60) << c.file;

    // The toast is drawn above the overlay.
    const QList<ToastLayer *> layers = toastLayers(window.get());
    ASSERT_FALSE(layers.isEmpty());
    EXPECT_EQ(window->children().last(), layers.last());
}

INSTANTIATE_TEST_SUITE_P(Kit, PopupGallery, ::testing::ValuesIn(kGallery), [](const auto &info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
} // namespace brevane
