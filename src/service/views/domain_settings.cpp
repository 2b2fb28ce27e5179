#include "service/views/domain_settings.h"

#include "data/api_client.h"
#include "data/translations.h"
#include "service/views/service_settings.h"

namespace brevane {

QList<Choice> ddnsProviderChoices() { return {{uiText(QStringLiteral("阿里云")), QStringLiteral("aliyun")}}; }

DomainBindingSection::DomainBindingSection(RootPage *root, QWidget *parent) : SettingsSectionHost(parent), m_root(root) {
    if (root)
        connect(root, &RootPage::settingsViewChanged, this, &DomainBindingSection::rebuild);
    rebuild();
}

void DomainBindingSection::rebuild() {
    if (isRemoteMode()) {
        setSection(nullptr);
        return;
    }
    const SettingsView view = m_root ? m_root->settingsView() : SettingsView{};
    auto tap = [this](void (DomainBindingSection::*action)()) { return sectionAction(this, action); };
    auto masked = [](const QString &text) { return text.isEmpty() ? QString() : QStringLiteral("****"); };
    setSection(new SettingsSection(
        uiText(QStringLiteral("域名绑定")),
        {
            {uiText(QStringLiteral("域名服务商")), QString(), tap(&DomainBindingSection::editProvider),
             choiceName(ddnsProviderChoices(), view.ddnsProvider)},
            {QStringLiteral("AccessKey"), QString(), tap(&DomainBindingSection::editAccessKey), masked(view.ddnsAccessKey)},
            {QStringLiteral("AccessSecret"), QString(), tap(&DomainBindingSection::editAccessSecret),
             masked(view.ddnsAccessSecret)},
            {uiText(QStringLiteral("域名")), QString(), tap(&DomainBindingSection::editDomain), view.ddnsDomain},
        }));
}

void DomainBindingSection::editProvider() {
    if (!m_root)
        return;
    QPointer<RootPage> root = m_root;
    runDialogDetached(showSingleChoiceDialog(this, uiText(QStringLiteral("域名服务商")), m_root->settingsView().ddnsProvider,
                                             ddnsProviderChoices(), [root](const QVariant &value) {
                                                 saveSettingsEdit(root, [value](SettingsView &v) {
                                                     v.ddnsProvider = value.toString();
                                                 });
                                             }));
}

void DomainBindingSection::editAccessKey() {
    if (m_root)
        editText(QStringLiteral("AccessKey"), m_root->settingsView().ddnsAccessKey, uiText(QStringLiteral("请输入AccessKey")),
                 false, [](SettingsView &v, const QString &text) { v.ddnsAccessKey = text; });
}

void DomainBindingSection::editAccessSecret() {
    if (m_root)
        editText(QStringLiteral("AccessSecret"), m_root->settingsView().ddnsAccessSecret,
                 uiText(QStringLiteral("请输入AccessSecret")), true,
                 [](SettingsView &v, const QString &text) { v.ddnsAccessSecret = text; });
}

void DomainBindingSection::editDomain() {
    if (m_root)
        editText(uiText(QStringLiteral("域名")), m_root->settingsView().ddnsDomain, uiText(QStringLiteral("请输入域名")), false,
                 [](SettingsView &v, const QString &text) { v.ddnsDomain = text; });
}

void DomainBindingSection::editText(const QString &title, const QString &current, const QString &hint, bool hidden,
                                    void (*store)(SettingsView &, const QString &)) {
    QPointer<RootPage> root = m_root;
    runDialogDetached(showAppDialog(
        [=](AppDialogRoute *) -> QWidget * {
            auto *dialog = new TextInputDialog(title, current, hint, EmptyInput::Accepted, [root, store](const QString &text) {
                saveSettingsEdit(root, [store, &text](SettingsView &v) { store(v, text); });
            });
            if (hidden)
                addRevealToggle(dialog->field());
            return dialog;
        },
        this));
}

} // namespace brevane
