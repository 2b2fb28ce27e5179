#pragma once

// The connection banner: while the sync connection of remote mode is lost, a layer over the pages
// with a card offering to leave remote mode.

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace brevane {

class AppDataState;
class InkButton;
class Navigator;

/// The view of the shell's banner layer for one data state. While the cover is shown it holds the
/// keyboard focus; when it goes, the focus returns to the widget that had it.
class ConnectionBanner : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionBanner(AppDataState &state, QWidget *parent = nullptr);

    /// True while the cover is shown.
    bool covers() const;
    /// The cover with its card.
    QWidget *cover() const { return m_cover; }
    /// "关闭连接".
    QAbstractButton *closeButton() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    QPointer<AppDataState> m_state;
    QWidget *m_cover = nullptr;
    QPointer<Navigator> m_navigator;
    QPointer<QWidget> m_focusBefore; // had the focus when the cover came up
};

} // namespace brevane
