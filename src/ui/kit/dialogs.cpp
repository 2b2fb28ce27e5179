/*
 * Opens dialogs in routes and builds the panels they hold. Each show function wraps a panel in a
 * builder that openAppDialog() calls before it returns, then awaits the route's answer in a small
 * coroutine. Confirming runs the caller's callback first and closes the route afterwards; the
 * message panel answers true, while the text and choice dialogs give no answer on confirm, so
 * their callers receive the value through the callback. That callback may destroy the panel, which
 * is why each confirm path holds a QPointer and checks it before closing.
 */
#include "ui/kit/dialogs.h"

#include "data/translations.h"
#include "ui/kit/view_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brevane {

namespace {

// Takes the answer by value so that it lives in the coroutine frame while the caller waits.
QCoro::Task<DialogResult> awaitAnswer(RouteAnswer answer) { co_return co_await answer; }

// A choice row: the name filling the row and a radio mark at its right.
class ChoiceRow final : public InkButton {
public:
    ChoiceRow(const QString &name, QWidget *parent) : InkButton(parent) {
        setText(name);
        setRadius(scaled(8));
        setFont(bodyStyle(17).font());
        setFixedHeight(px(44));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCheckable(true);
        setAutoExclusive(false);
    }

protected:
    void paintContent(QPainter &p, const QRectF &rect) override {
        const double mark = 20;
        const double inset = scaled(8);
        // Room for the mark plus an inset on both sides of it is kept free, so a long name is
        // elided before it reaches the circle.
        const QRectF label = rect.adjusted(inset, 0, -(mark + 2 * inset), 0);
        p.setFont(font());
        p.setPen(bodyStyle(17).color);
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(label.width())));
        const QPointF centre(rect.right() - inset - mark / 2, rect.center().y());
        const QColor colour = isChecked() ? brandColor() : QColor::fromRgba(0x8A000000);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 2));
        // With a pen of 2 the ring covers radii 7 to 9, inside the 20 unit mark, and leaves a gap
        // of 2.5 around the dot of radius 4.5.
        p.drawEllipse(centre, 8.0, 8.0);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(centre, 4.5, 4.5);
        }
    }
};

} // namespace

AppDialogRoute *openAppDialog(DialogBuilder builder, QWidget *context, DialogOptions options) {
    auto *route = new AppDialogRoute(context, RouteOptions{options.barrierColor, options.dismissible});
    // The view is in place before open(), and the builder receives the route so that the view can
    // close it later. An empty builder gives a route with no child.
    route->setChild(builder ? builder(route) : nullptr);
    route->open();
    return route;
}

// Not a coroutine itself: the builder runs before this returns. The shortcuts below rely on that,
// since their builders capture parameters by reference, which would dangle if building were put
// off.
QCoro::Task<DialogResult> showAppDialog(DialogBuilder builder, QWidget *context, DialogOptions options) {
    return awaitAnswer(openAppDialog(std::move(builder), context, std::move(options))->answerAwaiter());
}

PopupPanel *messagePanel(const QString &message, std::function<void()> onConfirm, QWidget *parent) {
    auto *label = new QLabel(message);
    applyTextStyle(label, bodyStyle(17));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(px(16), px(16), px(16), px(16));
    PopupPanelConfig config;
    config.content = label;
    auto *panel = new PopupPanel(std::move(config), parent);
    QPointer<PopupPanel> guard(panel);
    QObject::connect(panel->confirmButton(), &QAbstractButton::clicked, panel, [guard, onConfirm = std::move(onConfirm)] {
        if (onConfirm)
            onConfirm();
        if (guard)
            closeRoute(guard, true);
    });
    return panel;
}

QCoro::Task<DialogResult> showMessageDialog(const QString &message, QWidget *context, std::function<void()> onConfirm) {
    return showAppDialog([&](AppDialogRoute *) { return messagePanel(message, std::move(onConfirm)); }, context);
}

// ---- TextInputDialog -------------------------------------------------------------------------

TextInputDialog::TextInputDialog(const QString &title, const QString &initialText, const QString &hintText,
                                 EmptyInput emptyInput, std::function<void(const QString &)> onConfirm, QWidget *parent)
    : PopupPanel(parent), m_allowEmpty(emptyInput == EmptyInput::Accepted), m_onConfirm(std::move(onConfirm)) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(px(16), px(8), px(16), px(8));
    m_field = new QLineEdit(initialText);
    m_field->setPlaceholderText(hintText);
    m_field->setFixedHeight(px(40));
    m_field->setFont(bodyStyle(17).font());
    const QString radius = QString::number(px(8));
    const QString inset = QString::number(px(16));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: %2px;"
                                          " padding: 0px %3px; color: %4; }"
                                          "QLineEdit:hover { background: %5; }")
                               .arg(greyShade(0.94).name(), radius, inset, bodyStyle(17).color.name(),
                                    greyShade(0.9).name()));
    layout->addWidget(m_field);
    m_error = styledText(QString(), bodyStyle(15).withColor(dangerColor()));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);

    PopupPanelConfig config;
    config.title = dialogTitle(title);
    config.content = box;
    config.onConfirm = [this] { confirm(); };
    // textChanged does not fire for text given to the field's constructor, so the first state is
    // computed here: empty text starts disabled with Refused and enabled with Accepted.
    config.disabled = !m_allowEmpty && initialText.isEmpty();
    setup(std::move(config));

    connect(m_field, &QLineEdit::textChanged, this, [this] { updateConfirm(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { confirm(); });
}

// The text is not trimmed, so a single space enables confirm.
void TextInputDialog::updateConfirm() { setConfirmDisabled(!m_allowEmpty && m_field->text().isEmpty()); }

void TextInputDialog::confirm() {
    // Enter in the field arrives here without passing the button, so the disabled state has to be
    // checked again.
    if (isConfirmDisabled())
        return;
    if (m_validator) {
        const QString refusal = m_validator(m_field->text());
        // An accepted text clears and hides an earlier refusal; until the next confirm the old
        // refusal stays visible while the user types.
        m_error->setText(refusal);
        m_error->setVisible(!refusal.isEmpty());
        if (!refusal.isEmpty())
            return;
    }
    QPointer<TextInputDialog> self(this);
    if (m_onConfirm)
        m_onConfirm(m_field->text());
    if (self)
        closeRoute(self, std::nullopt);
}

void TextInputDialog::showEvent(QShowEvent *event) {
    PopupPanel::showEvent(event);
    // Focus is taken on each show, so typing can start without a click.
    m_field->setFocus(Qt::PopupFocusReason);
}

// ---- SingleChoiceDialog ----------------------------------------------------------------------

double SingleChoiceDialog::rowHeight() { return scaled(44); }

SingleChoiceDialog::SingleChoiceDialog(const QString &title, const QVariant &initialValue,
                                       std::function<void(const QVariant &)> onConfirm, QList<Choice> choices,
                                       QWidget *parent)
    : PopupPanel(parent), m_selection(initialValue), m_choices(std::move(choices)), m_onConfirm(std::move(onConfirm)) {
    auto *rowsBox = new QWidget;
    rowsBox->setAttribute(Qt::WA_NoSystemBackground);
    auto *column = new QVBoxLayout(rowsBox);
    column->setContentsMargins(px(8), 0, px(8), 0);
    column->setSpacing(0);
    for (const Choice &choice : m_choices) {
        auto *row = new ChoiceRow(choice.name, rowsBox);
        const QVariant value = choice.value;
        connect(row, &QAbstractButton::clicked, this, [this, value] { select(value); });
        column->addWidget(row);
        // Rows are added in choice order, because select() pairs m_rows[i] with m_choices[i].
        m_rows << row;
    }
    m_list = new QScrollArea;
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWidgetResizable(true);
    m_list->setWidget(rowsBox);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(greyShade(0.8).name()));
    rowsBox->setAutoFillBackground(false);
    // Three choices give a list three rows high, eight give five rows with scrolling, and none
    // give height 0. The factor must match the fixed height set in ChoiceRow, or the last visible
    // row is cut.
    const int visible = int(std::min<qsizetype>(m_choices.size(), 5));
    m_list->setFixedHeight(px(44) * visible);
    select(m_selection);

    PopupPanelConfig config;
    config.title = dialogTitle(title);
    config.content = m_list;
    config.onConfirm = [this] {
        QPointer<SingleChoiceDialog> self(this);
        if (m_onConfirm)
            m_onConfirm(m_selection);
        if (self)
            closeRoute(self, std::nullopt);
    };
    setup(std::move(config));
}

// Marks are set from the values instead of toggled, so a tap on the selected row leaves it marked.
// Choices with equal values are all marked. A value matching no choice leaves every row unmarked,
// yet it stays the selection and is what confirm passes on.
void SingleChoiceDialog::select(const QVariant &value) {
    m_selection = value;
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setChecked(m_choices[i].value == value);
}

// ---- Shortcuts -------------------------------------------------------------------------------

QCoro::Task<DialogResult> showTextInputDialog(QWidget *context, const QString &title, const QString &initialText,
                                              const QString &hintText, EmptyInput emptyInput,
                                              std::function<void(const QString &)> onConfirm) {
    return showAppDialog(
        [&](AppDialogRoute *) { return new TextInputDialog(title, initialText, hintText, emptyInput, std::move(onConfirm)); },
        context);
}

QCoro::Task<DialogResult> showSingleChoiceDialog(QWidget *context, const QString &title, const QVariant &initialValue,
                                                 QList<Choice> choices, std::function<void(const QVariant &)> onConfirm) {
    // The callback and the choices are moved out of the captured parameters, so this builder is
    // good for one call.
    return showAppDialog(
        [&](AppDialogRoute *) {
            return new SingleChoiceDialog(title, initialValue, std::move(onConfirm), std::move(choices));
        },
        context);
}

} // namespace brevane
