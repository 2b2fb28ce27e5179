#pragma once

// The service sections of the settings page: "Brevane互联" (port, password, idle close; in remote
// mode the remote address) and the password dialog. Both edit the settings view of the root page
// and save through its callback.

#include "data/app_data_state.h"
#include "ui/kit/dialogs.h"
#include "ui/shell/root_page.h"
#include "ui/shell/settings_section.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QAction;
class QLineEdit;

namespace brevane {

/// Style sheet rule that shows a hidden password as one "*" per character.
inline constexpr const char *kStarPasswordSheet = "QLineEdit { lineedit-password-character: 42; }";

/// "从不" 0, "15分钟" 15, "30分钟" 30, "45分钟" 45, "1小时" 60 (names through uiText).
QList<Choice> idleCloseChoices();

/// The name of the choice whose value equals value, or the empty text.
QString choiceName(const QList<Choice> &choices, const QVariant &value);

/// The port a dialog text names: an integer from 1 to 65535 (blanks around it allowed); none otherwise.
std::optional<int> parsePort(const QString &text);

/// Hides the field's text behind "*" and adds the toggle icon at its right end that shows and hides it.
/// Returns the toggle.
QAction *addRevealToggle(QLineEdit *field);

/// "密码设置": one field with the current password, hidden until the toggle is tapped; confirm is
/// always enabled (an empty password is allowed) and hands the text to onConfirm.
class PasswordDialog : public TextInputDialog {
    Q_OBJECT
public:
    PasswordDialog(const QString &password, std::function<void(const QString &)> onConfirm, QWidget *parent = nullptr);

    /// The toggle of the field.
    QAction *revealToggle() const { return m_toggle; }

private:
    QAction *m_toggle;
};

/// A row's tap: runs action on the section while it lives.
template <typename Section> std::function<void()> sectionAction(Section *section, void (Section::*action)()) {
    return [self = QPointer<Section>(section), action] {
        if (self)
            (self.data()->*action)();
    };
}

/// Lets a dialog run to its answer without a waiting caller.
void runDialogDetached(QCoro::Task<DialogResult> dialog);

/// Writes one edit into the root page's settings view and saves it through the view's callback.
void saveSettingsEdit(RootPage *root, const std::function<void(SettingsView &)> &edit);

/// "Brevane互联": in remote mode the row "远程地址" with the base address; in local mode "网络端口",
/// "登录密码" and "闲时关闭". Rebuilt whenever the root page's settings view changes.
class ServiceSettingsSection : public SettingsSectionHost {
    Q_OBJECT
public:
    explicit ServiceSettingsSection(RootPage *root, QWidget *parent = nullptr);

    /// What the rows' taps open.
    void editPort();
    void editPassword();
    void editIdleClose();

private:
    void rebuild();

    QPointer<RootPage> m_root;
};

} // namespace brevane

namespace brevane {

/// Adds ServiceSettingsSection and DomainBindingSection to the sections of the settings page.
void registerServiceSettingsSections();

} // namespace brevane
