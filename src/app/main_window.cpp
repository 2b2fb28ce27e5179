#include "app/main_window.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "editor/markdown_editor.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "data/root_navigator.h"
#include "data/service_locator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <QCoro/QCoroSignal>

namespace brevane {

MainWindow::MainWindow(RootViewFactory factory, QWidget *parent) : QMainWindow(parent), m_factory(std::move(factory)) {}

MainWindow::~MainWindow() = default;

std::unique_ptr<AppDataState> MainWindow::makeState(AppDataStateHooks hooks) {
    return initAppDataState(std::move(hooks), this);
}

void MainWindow::startRoot() {
    const RootView view = m_factory([this](AppDataStateHooks hooks) { return makeState(std::move(hooks)); }, this);
    m_root = view.widget;
    m_state = view.state;
    setCentralWidget(view.widget);
}

QCoro::Task<void> MainWindow::restart(std::optional<QString> address) { co_await restartApp(this, std::move(address)); }

QCoro::Task<void> MainWindow::onRestartRequest(std::optional<QString> address) {
    QPointer<MainWindow> self(this);
    // Edits still waiting for their debounced save go to the data source they were made on.
    co_await settlePendingSaves();
    if (!self)
        co_return;
    if (address)
        if (const auto navigator = ServiceLocator::instance().findService<RootNavigator>())
            navigator->resetNavigatorKeys();
    if (m_beforeAddressChange) {
        co_await m_beforeAddressChange();
        if (!self)
            co_return;
    }
    if (address)
        initAddresses(address);
}

void MainWindow::replaceSubtree() {
    // The old tree may be the caller of this restart: it goes on the next turn of the event loop.
    // Its data cache stops at once: no commit, socket event or save timer reaches it any more.
    if (m_state)
        m_state->cache().close();
    if (QWidget *old = takeCentralWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_state = nullptr;
    startRoot();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // An edit of a long note that waits for a pause in typing counts as pending as well.
    if (!m_closeReady)
        MarkdownEditor::reportPendingEdits();
    if (m_closeReady || !m_state || !m_state->cache().hasPendingSaves()) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Send the edits that still wait for their debounced save, then close.
    event->ignore();
    if (!m_closing) {
        m_closing = true;
        runDetached(flushThenClose());
    }
}

QCoro::Task<void> MainWindow::settlePendingSaves() {
    QPointer<MainWindow> self(this);
    // Edits of long notes wait for a pause in typing before they are saved: not this one.
    MarkdownEditor::reportPendingEdits();
    if (!m_state || !m_state->cache().hasPendingSaves())
        co_return;
    auto settled = std::make_shared<bool>(false);
    runDetached([](QPointer<MainWindow> window, QPointer<AppDataState> state,
                   std::shared_ptr<bool> done) -> QCoro::Task<void> {
        if (state)
            co_await state->cache().flushPendingSaves();
        if (!*done && window) {
            *done = true;
            emit window->pendingSavesSettled();
        }
        *done = true;
    }(self, m_state, settled));
    if (*settled)
        co_return;
    QTimer::singleShot(m_saveWaitMs, this, [this, settled] {
        if (!*settled) {
            *settled = true;
            emit pendingSavesSettled();
        }
    });
    co_await qCoro(this, &MainWindow::pendingSavesSettled);
}

QCoro::Task<void> MainWindow::flushThenClose() {
    QPointer<MainWindow> self(this);
    while (true) {
        co_await settlePendingSaves();
        if (!self)
            co_return;
        // Edits that could not reach the peer are not dropped without the user knowing.
        const int unsent = m_state ? m_state->cache().pendingSaveCount() : 0;
        if (unsent == 0)
            break;
        if (!isRemoteMode()) {
            // Local edits that the store did not take: asked the same way, and kept for the next
            // start when the window closes without them.
            const bool retry = co_await askAboutUnsavedChanges(unsent);
            if (!self)
                co_return;
            if (retry)
                continue;
            if (!keepUnsavedForNextStart()) {
                // Closing now would lose them: the window stays, and the next close asks again.
                showToast(uiText(QStringLiteral("修改无法暂存到数据文件夹，窗口未关闭")), this);
                m_closing = false;
                co_return;
            }
            break;
        }
        const bool retry = co_await askAboutUnsentChanges(unsent);
        if (!self)
            co_return;
        if (!retry)
            break;
    }
    m_closeReady = true;
    // Not from inside the close event that started the flush: that one is being ignored.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

QCoro::Task<void> MainWindow::closeAndQuit() {
    QPointer<MainWindow> self(this);
    if (m_quitting)
        co_return;
    m_quitting = true;
    co_await settlePendingSaves();
    if (self) {
        keepUnsavedForNextStart();
        m_closeReady = true;
        close();
    }
    QCoreApplication::quit();
}

bool MainWindow::keepUnsavedForNextStart() {
    // Without a recovery file there is nowhere to keep them: not a failure to write one.
    return !m_state || isRemoteMode() || !m_state->cache().hasRecoveryFile() ||
           m_state->cache().keepPendingSavesForNextStart();
}

QCoro::Task<bool> MainWindow::askAboutUnsavedChanges(int count) {
    QCoro::Task<bool> asking =
        askAboutPendingChanges(count, uiText(QStringLiteral("还有%1项修改未能保存，直接关闭时将暂存在数据文件夹中，下次启动时恢复")),
                               uiText(QStringLiteral("正在重试，还有%1项修改未能保存")));
    const bool retry = co_await std::move(asking);
    co_return retry;
}

QCoro::Task<bool> MainWindow::askAboutUnsentChanges(int count) {
    QCoro::Task<bool> asking = askAboutPendingChanges(count, uiText(QStringLiteral("还有%1项修改未能发送到远程设备")),
                                                      uiText(QStringLiteral("正在重试，还有%1项修改未能发送到远程设备")));
    const bool retry = co_await std::move(asking);
    co_return retry;
}

QCoro::Task<bool> MainWindow::askAboutPendingChanges(int count, QString waitingText, QString retryingText) {
    QPointer<DataCache> cache = m_state ? &m_state->cache() : nullptr;
    const auto textOf = [waitingText, retryingText](int left, bool retrying) {
        return (retrying ? retryingText : waitingText).arg(left);
    };
    AppDialogRoute *route = openAppDialog(
        [count, cache, textOf](AppDialogRoute *dialog) -> QWidget * {
            auto *text = new QLabel(textOf(count, false));
            text->setObjectName(QStringLiteral("unsentChanges"));
            applyTextStyle(text, bodyStyle(17));
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            text->setContentsMargins(px(16), px(16), px(16), px(16));
            auto *footer = new QWidget;
            auto *row = new QHBoxLayout(footer);
            row->setContentsMargins(0, 0, 0, 0);
            QPointer<AppDialogRoute> guard(dialog);
            auto *closeAnyway = panelButton(uiText(QStringLiteral("直接关闭")), dangerColor(), [guard] {
                if (guard)
                    guard->finish(false);
            });
            closeAnyway->setObjectName(QStringLiteral("closeAnyway"));
            // Retrying runs while the prompt is open: a round of sends, then a pause, until none is
            // left (the prompt then closes by itself, and so does the window) or the user gives up.
            auto retrying = std::make_shared<bool>(false);
            auto sending = std::make_shared<bool>(false);
            auto *pause = new QTimer(text);
            pause->setSingleShot(true);
            pause->setInterval(kUnsentRetryMs);
            QPointer<QLabel> label(text);
            const auto refresh = [guard, label, cache, retrying, textOf] {
                const int left = cache ? cache->pendingSaveCount() : 0;
                if (left == 0) {
                    if (guard)
                        guard->finish(true);
                    return;
                }
                if (label)
                    label->setText(textOf(left, *retrying));
            };
            if (cache) {
                QObject::connect(cache, &DataCache::saveSettled, text, refresh);
                QObject::connect(cache, &DataCache::changed, text, refresh);
            }
            const auto sendRound = [cache, sending, pause, refresh] {
                if (*sending || !cache)
                    return;
                *sending = true;
                runDetached([](QPointer<DataCache> c, std::shared_ptr<bool> busy, QPointer<QTimer> wait,
                               std::function<void()> done) -> QCoro::Task<void> {
                    if (c)
                        co_await c->flushPendingSaves();
                    *busy = false;
                    done();
                    if (wait && c && c->hasPendingSaves())
                        wait->start();
                }(cache, sending, pause, refresh));
            };
            QObject::connect(pause, &QTimer::timeout, text, sendRound);
            PanelButton *retry = panelButton(uiText(QStringLiteral("等待重试")), brandColor(), {});
            QObject::connect(retry, &QAbstractButton::clicked, retry, [retry, retrying, refresh, sendRound] {
                if (*retrying)
                    return;
                *retrying = true;
                retry->setText(uiText(QStringLiteral("正在重试...")));
                retry->setEnabled(false);
                refresh();
                sendRound();
            });
            retry->setObjectName(QStringLiteral("retrySaves"));
            row->addWidget(closeAnyway, 1);
            row->addWidget(retry, 1);
            PopupPanelConfig config;
            config.content = text;
            config.footer = footer;
            config.position = ModalPosition::Center;
            return new PopupPanel(std::move(config));
        },
        this);
    const DialogResult answer = co_await route->answerAwaiter();
    co_return answer.value_or(false);
}

} // namespace brevane
