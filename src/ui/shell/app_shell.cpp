/*
 * Ties a data state to the views that read it, from construction through retirement to an ordered
 * teardown. The page tree is built late, by a callback given to the scale widget, so m_root can be
 * null while the rest of the shell exists. Two filters on the application object watch input: one
 * drops field focus on idle presses, the other turns back events into handleBack. Once retired, a
 * shell ignores back events and is passed over when a dialog looks up its shell.
 */
#include "ui/shell/app_shell.h"

#include "ui/kit/theme.h"
#include "ui/kit/overlay.h"
#include "ui/shell/exit_guard.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/navigator.h"
#include "ui/shell/routes.h"
#include "ui/shell/shell_layers.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace brevane {

namespace {

// A press that no control takes removes the keyboard focus from the focused field of the pages.
class TapToUnfocus final : public QObject {
public:
    // Installed on the application, the filter sees the events of all widgets, so eventFilter
    // first discards whatever is not a press on a widget inside the area.
    explicit TapToUnfocus(QWidget *area) : QObject(area), m_area(area) { qApp->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType() || !m_area)
            return false;
        auto *target = static_cast<QWidget *>(watched);
        if (!m_area->isAncestorOf(target) || takesTap(target))
            return false;
        QWidget *focused = QApplication::focusWidget();
        if (focused && m_area->isAncestorOf(focused))
            focused->clearFocus();
        // The press is not consumed: the widget under it still receives it.
        return false;
    }

private:
    // Walks from the pressed widget up to the area, because the press may land on an inner part of
    // a control, such as the viewport of a text edit. Other widgets can opt in with a true
    // "consumesTap" property.
    bool takesTap(const QWidget *target) const {
        for (const QWidget *w = target; w && w != m_area; w = w->parentWidget()) {
            if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
                qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
                qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractButton *>(w) ||
                w->property("consumesTap").toBool())
                return true;
        }
        return false;
    }

    QPointer<QWidget> m_area;
};

// Key_Back is the dedicated Back key, not Backspace.
bool isBackEvent(const QEvent *event) {
    if (event->type() == QEvent::KeyPress)
        return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Back;
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<const QMouseEvent *>(event)->button() == Qt::BackButton;
    return false;
}

} // namespace

AppShell::AppShell(const AppDataStateFactory &factory, QWidget *parent) : QWidget(parent) {
    AppDataStateHooks hooks;
    hooks.navigate = [](const QString &route, const QVariantMap &arguments) { navigateTo(route, arguments); };
    m_state = factory ? factory(hooks) : nullptr;
    // Covers both an empty factory and one that returns null, so state() can dereference m_state
    // without a check.
    if (!m_state)
        m_state = std::make_unique<AppDataState>(DataCacheOptions{}, hooks);

    // Nothing scaled is built before the shell has a size and the scale factor is set.
    m_scale = new ScaleInitializer(
        [this]() -> QWidget * {
            auto *navigator = new Navigator(Navigator::Role::Root, *m_state);
            navigator->pushNamed(kHomeRoute);
            m_root = navigator;
            return navigator;
        },
        this);
    m_tapToUnfocus = new TapToUnfocus(m_scale);

    m_servicePanel = new ShellLayer(this);
    m_servicePanel->setObjectName(QStringLiteral("servicePanelLayer"));
    m_banner = new ShellLayer(this);
    m_banner->setObjectName(QStringLiteral("connectionBannerLayer"));
    const ShellLayerFactories &layers = shellLayerFactories();
    if (layers.servicePanel)
        m_servicePanel->setContent(layers.servicePanel(*m_state));
    if (layers.connectionBanner)
        m_banner->setContent(layers.connectionBanner(*m_state));
    // Stacking from bottom to top is pages, service panel, banner.
    m_servicePanel->raise();
    m_banner->raise();
    qApp->installEventFilter(this);
}

AppShell::~AppShell() {
    qApp->removeEventFilter(this);
    retire();
    // The views go before the data state they read.
    delete m_tapToUnfocus;
    // The filter is a child of m_scale, so it had to be deleted before the loop below deletes
    // m_scale; the other way round the pointer would dangle. The children are deleted by hand
    // because ~QWidget would do it only after the member m_state is gone.
    m_tapToUnfocus = nullptr;
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    m_state.reset();
}

// May run several times for one shell: from the restarter, on hiding and in the destructor.
// Repeating it leaves m_retired true.
void AppShell::retire() {
    m_retired = true;
    for (Navigator *navigator : findChildren<Navigator *>())
        navigator->retire();
}

AppShell *AppShell::of(const QWidget *widget) {
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *shell = qobject_cast<AppShell *>(w))
            return shell;
    if (!widget)
        return nullptr;
    // Between a restart and the deferred deletion of the old shell, the window holds two shells;
    // skipping retired ones picks the new one. The ancestor walk above makes no such check, so a
    // widget inside the old shell still finds its own.
    for (AppShell *shell : widget->window()->findChildren<AppShell *>())
        if (!shell->isRetired())
            return shell;
    return nullptr;
}

bool AppShell::handleBack() {
    if (AppDialogRoute *route = topDialogRoute(this)) {
        if (route->isDismissible())
            route->finish(std::nullopt);
        return true;
    }
    Navigator *root = m_root.data();
    if (!root)
        return false;
    if (root->pop())
        return true;
    QWidget *top = root->topPage();
    ExitGuard *guard = top ? top->findChild<ExitGuard *>() : nullptr;
    if (!guard)
        return false;
    // The guard's own answer is dropped: a first press only shows the hint and yields false there,
    // yet it has used up the back action.
    guard->handleBack();
    return true;
}

bool AppShell::event(QEvent *event) {
    // A shell hidden on purpose is being replaced: its navigators stop being current at once.
    if (event->type() == QEvent::HideToParent)
        retire();
    return QWidget::event(event);
}

bool AppShell::eventFilter(QObject *watched, QEvent *event) {
    // Limited to this shell's own window, so back events in other top-level windows pass through.
    // A match is consumed even if handleBack finds nothing to do.
    if (!m_retired && watched->isWidgetType() && isBackEvent(event) &&
        static_cast<QWidget *>(watched)->window() == window() && isVisible()) {
        handleBack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AppShell::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_scale->setGeometry(rect());
    m_servicePanel->setGeometry(rect());
    m_banner->setGeometry(rect());
}

AppDataState *findAppDataState(const QWidget *widget) {
    AppShell *shell = AppShell::of(widget);
    return shell ? &shell->state() : nullptr;
}

} // namespace brevane
