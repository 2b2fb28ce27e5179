#pragma once

// Dialogs over the window: the generic dialog route, the message dialog, a one-field text dialog
// and a single-choice dialog. Answers arrive asynchronously: confirm true, cancel false, and no
// answer when the barrier was dismissed or the dialog gives no result.

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>

#include "ui/kit/overlay.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace brevane {

/// Builds the view a dialog route holds; the route is the view's context for closing it.
using DialogBuilder = std::function<QWidget *(AppDialogRoute *route)>;

/// How a dialog route is shown.
struct DialogOptions {
    /// A tap on the barrier (or Esc) closes the dialog with no answer.
    bool dismissible = false;
    /// Colour painted over the window beneath the dialog.
    QColor barrierColor = QColor::fromRgba(kBarrierColor);
};

/// Calls builder once, at once, and opens its view in a route over the window of context.
/// Returns the route (which deletes itself once closed).
AppDialogRoute *openAppDialog(DialogBuilder builder, QWidget *context, DialogOptions options = {});

/// openAppDialog(), then the route's answer.
QCoro::Task<DialogResult> showAppDialog(DialogBuilder builder, QWidget *context, DialogOptions options = {});

/// The message panel: the message (17 body style, margin 16, centred) with cancel and confirm.
/// Cancel answers false; confirm runs onConfirm (when given) and answers true.
PopupPanel *messagePanel(const QString &message, std::function<void()> onConfirm = {}, QWidget *parent = nullptr);

/// Asks message in a route that a barrier tap does not close; the message is shown as passed.
QCoro::Task<DialogResult> showMessageDialog(const QString &message, QWidget *context,
                                            std::function<void()> onConfirm = {});

/// Whether a TextInputDialog may be confirmed with an empty field.
enum class EmptyInput { Refused, Accepted };

/// A panel with one single-line text field. Confirm runs onConfirm(text) and closes with no answer;
/// cancel answers false. While empty input is refused an empty field disables confirm.
class TextInputDialog : public PopupPanel {
    Q_OBJECT
public:
    /// A dialog titled title whose field starts with initialText and shows hintText while empty.
    TextInputDialog(const QString &title, const QString &initialText, const QString &hintText, EmptyInput emptyInput,
                    std::function<void(const QString &)> onConfirm, QWidget *parent = nullptr);

    /// The text field.
    QLineEdit *field() const { return m_field; }
    /// Runs confirm when it is enabled (what the confirm button and Enter in the field do).
    void confirm();

    /// Checks the text on confirm: a non-empty answer is shown under the field in the danger colour
    /// and the dialog stays open without calling onConfirm.
    void setValidator(std::function<QString(const QString &)> validator) { m_validator = std::move(validator); }
    /// The refusal shown under the field (hidden while there is none).
    QLabel *errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateConfirm();

    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
    bool m_allowEmpty;
    std::function<void(const QString &)> m_onConfirm;
    std::function<QString(const QString &)> m_validator;
};

/// One choice of a SingleChoiceDialog.
struct Choice {
    QString name;
    QVariant value;
};

/// A panel listing choices with radio marks; a tap on a row selects it, confirm runs
/// onConfirm(selection) and closes with no answer. At most five rows show; more scroll.
class SingleChoiceDialog : public PopupPanel {
    Q_OBJECT
public:
    /// A dialog titled title listing choices, with initialValue selected.
    SingleChoiceDialog(const QString &title, const QVariant &initialValue, std::function<void(const QVariant &)> onConfirm,
                       QList<Choice> choices, QWidget *parent = nullptr);

    /// The current selection.
    QVariant selection() const { return m_selection; }
    /// Selects the row of value.
    void select(const QVariant &value);
    /// The scrolling list.
    QScrollArea *list() const { return m_list; }
    /// The row buttons, in choice order.
    QList<InkButton *> rows() const { return m_rows; }
    /// Design height of one row.
    static double rowHeight();

private:
    QVariant m_selection;
    QList<Choice> m_choices;
    QList<InkButton *> m_rows;
    QScrollArea *m_list = nullptr;
    std::function<void(const QVariant &)> m_onConfirm;
};

/// Opens a TextInputDialog in a dialog route and awaits its answer.
QCoro::Task<DialogResult> showTextInputDialog(QWidget *context, const QString &title, const QString &initialText,
                                              const QString &hintText, EmptyInput emptyInput,
                                              std::function<void(const QString &)> onConfirm);

/// Opens a SingleChoiceDialog in a dialog route and awaits its answer.
QCoro::Task<DialogResult> showSingleChoiceDialog(QWidget *context, const QString &title, const QVariant &initialValue,
                                                 QList<Choice> choices, std::function<void(const QVariant &)> onConfirm);

} // namespace brevane
