#pragma once

// Keeps one back press from closing the application: the first press shows a hint, a second one
// within two seconds closes the window.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevane {

/// Wraps the home layout and answers the back presses that reach it.
class ExitGuard : public QWidget {
    Q_OBJECT
public:
    /// Two presses closer together than this close the application (microseconds).
    static constexpr qint64 kExitWindowUs = 2'000'000;

    explicit ExitGuard(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

    /// One back press. Answers true when it closed the application.
    bool handleBack();

    /// Replaces the monotonic clock (microseconds); an empty function restores the real one.
    void setClock(std::function<qint64()> nowUs);
    /// Replaces how the application is closed; the default closes the window.
    void setCloseApplication(std::function<void()> close);

    /// Time of the back press still waiting for its second press.
    std::optional<qint64> pendingPress() const { return m_lastPress; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_child;
    std::function<qint64()> m_now;
    std::function<void()> m_close;
    std::optional<qint64> m_lastPress;
};

} // namespace brevane
