/*
 * Shows the note order as a tappable row and lets the user change it through a dialog. The label
 * is written only by refresh, which runs once at construction and then on each changed signal of
 * AppDataState. A choice goes the other way: the confirm callback stores the new orderType in the
 * settings and saves them, without touching the label itself.
 */
#include "workspace/display_settings_section.h"

#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brevane {

const QList<SortOrderOption> &sortOrderOptions() {
    // Built on the first call and kept for the rest of the run, so the names stay in the language
    // that was active then.
    static const QList<SortOrderOption> options{
        {uiText(QStringLiteral("标题")), QStringLiteral("title")},
        {uiText(QStringLiteral("创建时间")), QStringLiteral("createdAt")},
        {uiText(QStringLiteral("更新时间")), QStringLiteral("updatedAt")},
    };
    return options;
}

QString sortOrderName(const QString &orderType) {
    for (const auto &option : sortOrderOptions())
        if (option.value == orderType)
            return option.name;
    return orderType;
}

DisplaySettingsSection::DisplaySettingsSection(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, px(16));
    column->setSpacing(px(8));
    QLabel *title = styledText(uiText(QStringLiteral("显示设置")), bodyStyle(15).withColor(greyShade(0.5)));
    title->setContentsMargins(px(8), 0, 0, 0);
    column->addWidget(title);

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(px(16), px(10), px(8), px(10));
    rowLayout->setSpacing(px(8));
    rowLayout->addWidget(styledText(uiText(QStringLiteral("排序方式")), bodyStyle(17).withColor(greyShade(0.1))), 1);

    m_valueArea = new QWidget;
    m_valueArea->setMinimumWidth(px(80));
    auto *valueLayout = new QHBoxLayout(m_valueArea);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLayout->setSpacing(px(8));
    valueLayout->addStretch(1);
    m_value = styledText(QString(), bodyStyle(17).withColor(greyShade(0.5)));
    m_value->setMaximumWidth(px(200));
    valueLayout->addWidget(m_value);
    valueLayout->addWidget(new IconGlyph(icons::chevron, scaled(18), greyShade(0.5)));
    withMouseCursor(m_valueArea, QStringLiteral("click"));
    onTapGesture(m_valueArea, [this] { chooseOrder(); });
    rowLayout->addWidget(m_valueArea);

    column->addWidget(withDecoration(row, Decoration{Qt::white, QColor(), 0, scaled(8), {}}));
    connect(&state, &AppDataState::changed, this, &DisplaySettingsSection::refresh);
    // The label was created empty; this call gives it its first text without waiting for a signal.
    refresh();
}

QString DisplaySettingsSection::valueText() const { return m_value->text(); }

void DisplaySettingsSection::refresh() {
    if (!m_state)
        return;
    const auto settings = m_state->settings();
    // While no settings exist the row reads as createdAt, that is "创建时间"; a stored "title" gives
    // "标题".
    const QString name = sortOrderName(settings ? settings->orderType : QStringLiteral("createdAt"));
    if (m_value->text() != name)
        m_value->setText(name);
}

void DisplaySettingsSection::chooseOrder() {
    // Without settings there is neither a current value to preselect nor a record to write to, so
    // no dialog opens.
    if (!m_state || !m_state->settings())
        return;
    QList<Choice> choices;
    for (const auto &option : sortOrderOptions())
        choices.append({option.name, option.value});
    QPointer<AppDataState> state = m_state;
    const QString current = m_state->settings()->orderType;
    // The lambda captures nothing and takes all it needs as parameters: these are copied into the
    // coroutine frame, while captures would go with the temporary lambda at the first suspension.
    runDetached([](QPointer<DisplaySettingsSection> self, QPointer<AppDataState> state, QString current,
                   QList<Choice> choices) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Holds the state but not the section, so storing the choice does not depend on this
        // widget.
        std::function<void(const QVariant &)> onConfirm = [state](const QVariant &value) {
            if (!state)
                return;
            // Looked up again: the record may have been replaced meanwhile.
            if (auto settings = state->settings()) {
                settings->orderType = value.toString();
                state->saveSettings(settings);
            }
        };
        auto dialog = showSingleChoiceDialog(self, uiText(QStringLiteral("排序方式")), current, choices, std::move(onConfirm));
        co_await std::move(dialog);
    }(this, state, current, choices));
}

} // namespace brevane
