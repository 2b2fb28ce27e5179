#pragma once

// The two layers above the root navigator: the service panel's and the connection banner's. Each
// holds one view built by a factory that the service part of the application sets; until then a
// layer stays empty. A layer takes input only where its view shows something.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace brevane {

class AppDataState;

/// Builds the view of a shell layer for a data state; the view fills the layer.
using ShellLayerFactory = std::function<QWidget *(AppDataState &state)>;

/// The views of the layers; empty factories leave the layers empty.
struct ShellLayerFactories {
    ShellLayerFactory servicePanel;
    ShellLayerFactory connectionBanner;
};

/// Sets the factories every shell built from now on uses.
void setShellLayerFactories(ShellLayerFactories factories);
/// The factories in use.
const ShellLayerFactories &shellLayerFactories();

/// The view of the service-panel layer, as the service button sees it: the panel's state and its
/// start operation. The panel's own view derives from it.
class ServicePanelView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// True from the start of the service until it stops.
    virtual bool running() const = 0;
    /// True once the running server reported a failure.
    virtual bool failed() const = 0;
    /// Opens the panel and starts the service (shows it again when it runs in the background).
    virtual void startServicePanel(QWidget *context) = 0;

signals:
    /// running() or failed() changed.
    void serviceStateChanged();
};

/// The service panel of the shell holding widget (see AppShell::of), or nullptr when the layer has none.
ServicePanelView *servicePanelOf(const QWidget *widget);

/// A transparent layer over the whole shell holding one view. Only the view's visible children
/// catch the pointer; elsewhere input reaches the pages beneath.
class ShellLayer : public QWidget {
    Q_OBJECT
public:
    explicit ShellLayer(QWidget *parent = nullptr);

    /// The view, or nullptr while the layer is empty.
    QWidget *content() const { return m_content; }
    /// Replaces the view (owned by the layer); nullptr empties the layer.
    void setContent(QWidget *content);

    /// The region of the layer that takes input.
    QRegion inputRegion() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateInputRegion();
    void watch(QObject *object);

    QPointer<QWidget> m_content;
    bool m_updateQueued = false;
};

} // namespace brevane
