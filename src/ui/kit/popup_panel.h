#pragma once

// The one card every question and panel of the application uses: a white rounded card with a
// header, the content and a row of cancel and confirm buttons, entering from the top, the centre
// or the bottom of the window.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "ui/kit/action_buttons.h"

class QLabel;
class QVariantAnimation;

namespace brevane {

class FadeScaleEffect;

/// Where a panel sits and from where it enters.
enum class ModalPosition { Top, Center, Bottom };

/// Paints the panel shadow (black at 30 %, blur 8, spread −4) around a card rectangle.
void paintCardShadow(QPainter &painter, const QRectF &card, double radius);

/// A white rounded card with the panel shadow; the shadow is drawn in the margin around the card.
class PanelCard : public QWidget {
    Q_OBJECT
public:
    /// A card with margin pixels around it for the shadow.
    explicit PanelCard(int margin, QWidget *parent = nullptr);

    /// The card's rectangle (inside the margin).
    QRect cardRect() const;
    /// Width of the shadow margin on every side.
    int margin() const { return m_margin; }
    /// Leaves the card unpainted, for content that paints its own; presses on it are still kept.
    void setBare(bool bare);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int m_margin;
    bool m_bare = false;
};

/// A panel button: the label in the 17 body style and a colour, centred in a box scaled(40) high.
class PanelButton : public InkButton {
    Q_OBJECT
public:
    /// A button showing label in color.
    PanelButton(const QString &label, const QColor &color, QWidget *parent = nullptr);

    /// The label colour.
    QColor color() const { return m_color; }
    /// Replaces the label colour.
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter &painter, const QRectF &rect) override;

private:
    QColor m_color;
};

/// A panel button that runs onTap when tapped; disabled buttons ignore taps and are drawn at 0.4.
PanelButton *panelButton(const QString &label, const QColor &color, std::function<void()> onTap, bool disabled = false,
                         const QColor &background = Qt::transparent, QWidget *parent = nullptr);

/// A dialog title: the text in the dialog-title style (heading 20), centred.
QLabel *dialogTitle(const QString &text, QWidget *parent = nullptr);

/// What a panel shows. Views given here become the panel's children.
struct PopupPanelConfig {
    /// The panel body.
    QWidget *content = nullptr;
    /// A title view; when set the panel has a header row scaled(48) high.
    QWidget *title = nullptr;
    /// Used in place of the header when there is no title; with neither there is no header space.
    QWidget *header = nullptr;
    /// Views at the right of the title.
    QList<QWidget *> headerActions;
    /// Used in place of the cancel and confirm buttons.
    QWidget *footer = nullptr;
    /// Label of the confirm button; empty gives "确定".
    QString confirmLabel;
    /// Run by the confirm button; the panel does not close itself on confirm.
    std::function<void()> onConfirm;
    /// Disables the confirm button.
    bool disabled = false;
    ModalPosition position = ModalPosition::Bottom;
    /// What Escape does when the panel has no cancel button (a close button's action); without
    /// it Escape does nothing there.
    std::function<void()> onEscape;
};

/// The panel: a transparent view over its route that places the card and runs its entry animation.
/// Presses outside the card fall through to the route's barrier.
class PopupPanel : public QWidget {
    Q_OBJECT
public:
    /// A panel showing config.
    explicit PopupPanel(PopupPanelConfig config, QWidget *parent = nullptr);
    ~PopupPanel() override;

    /// Where the panel sits.
    ModalPosition position() const { return m_position; }
    /// The card (with its shadow margin).
    PanelCard *card() const { return m_card; }
    /// The content view.
    QWidget *content() const { return m_content; }
    /// The header row, the header view, or nullptr when there is no header.
    QWidget *headerView() const { return m_header; }
    /// The cancel button (nullptr when a footer replaces the buttons).
    PanelButton *cancelButton() const { return m_cancel; }
    /// The confirm button (nullptr when a footer replaces the buttons).
    PanelButton *confirmButton() const { return m_confirm; }

    /// Escape's action: the cancel button, else the config's onEscape. False when the panel has
    /// neither.
    bool cancelByKey();

    /// Enables or disables the confirm button.
    void setConfirmDisabled(bool disabled);
    bool isConfirmDisabled() const;

    /// The curved entry value from 0 to 1.
    double entryProgress() const { return m_t; }
    /// True while the entry animation runs.
    bool isEntering() const;
    /// Ends the entry animation at once (card in its final place).
    void finishEntry();

    /// The card's geometry once the entry has finished, in this view's coordinates.
    QRect restingCardGeometry() const;

protected:
    /// Builds the panel from config; for subclasses that make their content first.
    explicit PopupPanel(QWidget *parent);
    void setup(PopupPanelConfig config);

    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setProgress(double t);
    void placeCard();
    int cardHeightFor(int outerWidth) const;

    ModalPosition m_position = ModalPosition::Bottom;
    PanelCard *m_card = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_content = nullptr;
    PanelButton *m_cancel = nullptr;
    PanelButton *m_confirm = nullptr;
    std::function<void()> m_onEscape;
    QPointer<QVariantAnimation> m_entry;
    QPointer<FadeScaleEffect> m_effect;
    double m_t = 0;
    bool m_started = false;
};

} // namespace brevane
