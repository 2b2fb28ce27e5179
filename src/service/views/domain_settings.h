#pragma once

// The domain-binding section of the settings page: the DNS provider, its AccessKey and
// AccessSecret, and the domain pointed at this machine when the service starts. Absent in remote mode.

#include "ui/kit/dialogs.h"
#include "ui/shell/root_page.h"
#include "ui/shell/settings_section.h"

#include <QPointer>

namespace brevane {

/// One provider: "阿里云" "aliyun".
QList<Choice> ddnsProviderChoices();

/// "域名绑定" with "域名服务商", "AccessKey", "AccessSecret" and "域名"; in remote mode the host is
/// empty. Rebuilt whenever the root page's settings view changes.
class DomainBindingSection : public SettingsSectionHost {
    Q_OBJECT
public:
    explicit DomainBindingSection(RootPage *root, QWidget *parent = nullptr);

    /// What the rows' taps open.
    void editProvider();
    void editAccessKey();
    void editAccessSecret();
    void editDomain();

private:
    void rebuild();
    void editText(const QString &title, const QString &current, const QString &hint, bool hidden,
                  void (*store)(SettingsView &, const QString &));

    QPointer<RootPage> m_root;
};

} // namespace brevane
