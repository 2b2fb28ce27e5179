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
