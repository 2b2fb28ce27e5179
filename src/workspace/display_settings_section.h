#pragma once

// The display section of the more-settings page: the order of the note list.

#include "data/app_data_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace brevane {

/// One choice of the note order: its shown name and its orderType value.
struct SortOrderOption {
    QString name;
    QString value;
};

/// "标题" title, "创建时间" createdAt, "更新时间" updatedAt (names through uiText on first use).
const QList<SortOrderOption> &sortOrderOptions();

/// The shown name of an orderType; an unknown value is shown as it is.
QString sortOrderName(const QString &orderType);

/// "显示设置" with the row "排序方式", whose value opens a single-choice dialog.
class DisplaySettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit DisplaySettingsSection(AppDataState &state, QWidget *parent = nullptr);

    /// The value shown in the row.
    QString valueText() const;
    /// The tappable value area.
    QWidget *valueArea() const { return m_valueArea; }

    /// Opens the choice dialog (what a tap on the value does).
    void chooseOrder();

private:
    void refresh();

    QPointer<AppDataState> m_state;
    QLabel *m_value;
    QWidget *m_valueArea;
};

} // namespace brevane
