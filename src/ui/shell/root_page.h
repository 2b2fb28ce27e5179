#pragma once

#include "data/app_data_state.h"

// The wrapper of every root page but the login page: it starts loading the application data once
// per data state, shows a progress indicator until the data is ready (or, when the first local load
// failed, what went wrong with a retry button), and then builds its page and provides the settings
// view to it.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace brevane {

class BusySpinner;

/// The settings fields the settings pages edit, with the callback that stores them.
struct SettingsView {
    int serverPort = 7760;
    QString serverPassword;
    int serverAutoClose = 15;
    QString ddnsProvider = QStringLiteral("aliyun");
    QString ddnsDomain;
    QString ddnsAccessKey;
    QString ddnsAccessSecret;
    /// Copies the fields back into the settings record and saves it.
    std::function<void(const SettingsView &)> save;

    /// True when the seven fields are equal (the callback is not compared).
    bool sameFields(const SettingsView &other) const;
};

/// Holds its page back until the data state is ready.
class RootPage : public QWidget {
    Q_OBJECT
public:
    /// buildPage makes the page (a child of the given parent) once the data is ready.
    RootPage(AppDataState &state, std::function<QWidget *(QWidget *parent)> buildPage, QWidget *parent = nullptr);

    AppDataState &state() const { return *m_state; }
    /// The page, or nullptr while the progress indicator is shown.
    QWidget *page() const { return m_page; }
    /// True while the progress indicator is shown.
    bool showsProgress() const;
    /// The load-failure view (its message and the "重试" button), or nullptr while it is not shown.
    QWidget *errorView() const;
    /// The one sentence the load-failure view shows for a failure.
    static QString loadFailureText(DataCache::LoadFailure failure);

    /// The settings fields of the first settings record, as read at the last change of the data.
    const SettingsView &settingsView() const { return m_settingsView; }

    /// The nearest root page holding widget.
    static RootPage *of(const QWidget *widget);

signals:
    /// A changed settings view replaced the previous one.
    void settingsViewChanged();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshSettingsView();
    void showLoadFailure();
    void layOutCentre();

    QPointer<AppDataState> m_state;
    std::function<QWidget *(QWidget *parent)> m_buildPage;
    QPointer<QWidget> m_page;
    BusySpinner *m_spinner = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    SettingsView m_settingsView;
};

} // namespace brevane
