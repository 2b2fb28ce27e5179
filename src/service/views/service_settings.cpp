/*
 * Builds the service rows of the settings page and the dialogs behind them. A tap opens a dialog
 * filled with the value read at that moment; its callback goes through saveSettingsEdit, which
 * takes the view from the root page anew, edits that copy and hands it to the view's save
 * callback. The rows are not touched by the edit itself: the section rebuilds them when the root
 * page emits settingsViewChanged. Dialogs run detached, so their callbacks hold the root page in a
 * QPointer and do nothing once it is gone.
 */
#include "service/views/service_settings.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

namespace brevane {

QList<Choice> idleCloseChoices() {
    return {
        {uiText(QStringLiteral("从不")), 0},
        {uiText(QStringLiteral("15分钟")), 15},
        {uiText(QStringLiteral("30分钟")), 30},
        {uiText(QStringLiteral("45分钟")), 45},
        {uiText(QStringLiteral("1小时")), 60},
    };
}

// The first match wins. With idleCloseChoices(), 60 gives the name "1小时", while a stored 20
// matches no choice and leaves the row without a value.
QString choiceName(const QList<Choice> &choices, const QVariant &value) {
    for (const Choice &choice : choices)
        if (choice.value == value)
            return choice.name;
    return QString();
}

std::optional<int> parsePort(const QString &text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    // The range check is needed besides ok: "70000" and "0" both convert cleanly and are refused
    // only here, while " 8080 " is trimmed and gives 8080.
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

QAction *addRevealToggle(QLineEdit *field) {
    field->setEchoMode(QLineEdit::Password);
    // Appended, so rules already set on the field stay in force.
    field->setStyleSheet(field->styleSheet() + QLatin1String(kStarPasswordSheet));
    auto *toggle = field->addAction(glyphIcon(icons::visibility, scaled(20), greyShade(0.5)), QLineEdit::TrailingPosition);
    toggle->setObjectName(QStringLiteral("revealToggle"));
    QObject::connect(toggle, &QAction::triggered, field, [field] {
        field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
    });
    // The line edit shows an action through a tool button of its own, which exists only after
    // addAction; the cursor has to be set on that button, not on the action.
    for (QToolButton *button : field->findChildren<QToolButton *>())
        button->setCursor(Qt::PointingHandCursor);
    return toggle;
}

PasswordDialog::PasswordDialog(const QString &password, std::function<void(const QString &)> onConfirm, QWidget *parent)
    : TextInputDialog(uiText(QStringLiteral("密码设置")), password, QString(), EmptyInput::Accepted, std::move(onConfirm), parent) {
    m_toggle = addRevealToggle(field());
}

void runDialogDetached(QCoro::Task<DialogResult> dialog) {
    // The task is passed as a parameter, not captured: parameters live in the coroutine's frame,
    // while captures would die with the temporary lambda at the end of this statement. The answer
    // is dropped because the dialogs here report through their callbacks.
    runDetached([](QCoro::Task<DialogResult> task) -> QCoro::Task<void> { co_await std::move(task); }(std::move(dialog)));
}

void saveSettingsEdit(RootPage *root, const std::function<void(SettingsView &)> &edit) {
    if (!root)
        return;
    // Read at save time, not when the dialog opened, so other settings changed in between are kept
    // when the whole view is saved. Without a save callback the edited copy is simply discarded.
    SettingsView view = root->settingsView();
    edit(view);
    if (view.save)
        view.save(view);
}

ServiceSettingsSection::ServiceSettingsSection(RootPage *root, QWidget *parent)
    : SettingsSectionHost(parent), m_root(root) {
    if (root)
        connect(root, &RootPage::settingsViewChanged, this, &ServiceSettingsSection::rebuild);
    rebuild();
}

// Replaces the whole section, so the rows show the values of the moment. In remote mode the only
// row gets an empty tap action, which leaves the address for reading only.
void ServiceSettingsSection::rebuild() {
    const QString title = uiText(QStringLiteral("Brevane互联"));
    if (isRemoteMode()) {
        setSection(new SettingsSection(title, {{uiText(QStringLiteral("远程地址")), baseAddress(), {}, QString()}}));
        return;
    }
    // Without a root page the rows show the defaults of SettingsView, and the edit methods return
    // at once.
    const SettingsView view = m_root ? m_root->settingsView() : SettingsView{};
    auto tap = [this](void (ServiceSettingsSection::*action)()) { return sectionAction(this, action); };
    setSection(new SettingsSection(
        title, {
                   {uiText(QStringLiteral("网络端口")), QString(), tap(&ServiceSettingsSection::editPort),
                    QString::number(view.serverPort)},
                   {uiText(QStringLiteral("登录密码")), QString(), tap(&ServiceSettingsSection::editPassword),
                    view.serverPassword.isEmpty() ? QString() : QStringLiteral("****")},
                   {uiText(QStringLiteral("闲时关闭")), QString(), tap(&ServiceSettingsSection::editIdleClose),
                    choiceName(idleCloseChoices(), view.serverAutoClose)},
               }));
}

void ServiceSettingsSection::editPort() {
    if (!m_root)
        return;
    // The lambdas below can run after this section or the page is gone, so they capture the
    // guarded pointer and a copy of the number, not this.
    QPointer<RootPage> root = m_root;
    const int current = m_root->settingsView().serverPort;
    runDialogDetached(showAppDialog(
        [root, current](AppDialogRoute *) -> QWidget * {
            auto *dialog = new TextInputDialog(uiText(QStringLiteral("端口设置")), QString::number(current),
                                               QStringLiteral("1~65535"), EmptyInput::Refused, [root](const QString &text) {
                                                   const std::optional<int> port = parsePort(text);
                                                   // A text that names no port leaves serverPort as it
                                                   // was, although the save callback still runs.
                                                   saveSettingsEdit(root, [port](SettingsView &v) {
                                                       if (port)
                                                           v.serverPort = *port;
                                                   });
                                               });
            dialog->setValidator([](const QString &text) {
                return parsePort(text) ? QString() : uiText(QStringLiteral("请输入1~65535之间的端口号"));
            });
            return dialog;
        },
        this));
}

void ServiceSettingsSection::editPassword() {
    if (!m_root)
        return;
    QPointer<RootPage> root = m_root;
    const QString current = m_root->settingsView().serverPassword;
    runDialogDetached(showAppDialog(
        [root, current](AppDialogRoute *) -> QWidget * {
            // The text is stored exactly as typed, blanks included, and an empty one replaces the
            // old password.
            return new PasswordDialog(current, [root](const QString &text) {
                saveSettingsEdit(root, [text](SettingsView &v) { v.serverPassword = text; });
            });
        },
        this));
}

void ServiceSettingsSection::editIdleClose() {
    if (!m_root)
        return;
    QPointer<RootPage> root = m_root;
    runDialogDetached(showSingleChoiceDialog(this, uiText(QStringLiteral("自动关闭")), m_root->settingsView().serverAutoClose,
                                       idleCloseChoices(), [root](const QVariant &value) {
                                           // The choice's value is stored, not its name: "1小时"
                                           // saves 60 and "从不" saves 0.
                                           saveSettingsEdit(root, [value](SettingsView &v) {
                                               v.serverAutoClose = value.toInt();
                                           });
                                       }));
}

} // namespace brevane

#include "service/views/domain_settings.h"
#include "ui/shell/more_settings_page.h"

namespace brevane {

void registerServiceSettingsSections() {
    // Starts from the sections already registered and replaces just two of them, so the others
    // survive. The service section is made without a parent, which leaves its ownership to the
    // code that calls the builder.
    SettingsPageSections sections = settingsPageSections();
    sections.service = [](AppDataState &, RootPage *root) -> QWidget * { return new ServiceSettingsSection(root); };
    sections.domain = [](AppDataState &, RootPage *root) -> QWidget * { return new DomainBindingSection(root); };
    setSettingsPageSections(std::move(sections));
}

} // namespace brevane
