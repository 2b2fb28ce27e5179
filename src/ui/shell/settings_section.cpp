/*
 * Builds the settings pages' header bar and cards of rows. SettingsSection creates all its rows in
 * the constructor and has no way to change them later, so new content means a new section, which
 * SettingsSectionHost swaps in. A mouse tap on a value and a call to tap() run the same row
 * callback.
 */
#include "ui/shell/settings_section.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace brevane {

namespace {

// The white card: rows stacked, a hairline divider between them drawn over the row edges.
class SectionCard : public QWidget {
public:
    explicit SectionCard(QWidget *parent = nullptr) : QWidget(parent) {}
    // Filled by SettingsSection in layout order; the card reads only their positions, to place the
    // dividers.
    QList<QWidget *> rows;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), scaled(8), scaled(8));
        // Smoothing is switched off so that the one-pixel line stays sharp.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(greyShade(0.9), 1));
        // Starts at 1 because the first row has no line above it: three rows give two lines, at
        // the tops of rows 1 and 2.
        for (int i = 1; i < rows.size(); ++i) {
            const int y = rows[i]->geometry().top();
            // The end point is itself drawn, hence the - 1: at a scale of 1 and a width of 300 the
            // line runs from 16 to 291 and leaves 8 pixels free, matching the row's margins.
            painter.drawLine(px(16), y, width() - px(8) - 1, y);
        }
    }
};

// The returned row has no parent until the caller adds it to a layout. Both out pointers are
// written unconditionally and must not be null.
QWidget *buildRow(const SettingsRow &row, QWidget **valueArea, QLabel **valueLabel) {
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(px(16), px(10), px(8), px(10));
    layout->setSpacing(px(8));

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(px(4));
    columnLayout->addWidget(styledText(row.label, bodyStyle(17).withColor(greyShade(0.1))));
    if (!row.description.isEmpty()) {
        auto *description = new ElidedLabel(row.description);
        restyleText(description, bodyStyle(15).withColor(greyShade(0.5)));
        columnLayout->addWidget(description);
    }
    // The stretch gives the label column all the width that the value area does not need.
    layout->addWidget(column, 1);

    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("settingsValue"));
    area->setMinimumWidth(px(80));
    auto *areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(px(8));
    areaLayout->addStretch(1);
    auto *value = new ElidedLabel(row.value);
    restyleText(value, bodyStyle(17).withColor(greyShade(0.5)));
    // The cap keeps a long value from crowding out the label.
    value->setMaximumWidth(px(200));
    areaLayout->addWidget(value);
    // The gesture sits on the value area alone, so a tap on the label or description does nothing.
    if (row.onTap) {
        areaLayout->addWidget(new IconGlyph(icons::chevron, scaled(18), greyShade(0.5)));
        withMouseCursor(area, QStringLiteral("click"));
        onTapGesture(area, row.onTap);
    }
    layout->addWidget(area);
    *valueArea = area;
    *valueLabel = value;
    return box;
}

} // namespace

PageHeader::PageHeader(QWidget *title, QList<QWidget *> actions, QWidget *parent) : QWidget(parent) {
    setFixedHeight(px(56));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without a title a stretch takes its place, which keeps the actions at the right edge.
    if (title)
        layout->addWidget(title, 1);
    else
        layout->addStretch(1);
    for (QWidget *action : actions)
        layout->addWidget(action);
}

SettingsSection::SettingsSection(const QString &title, QList<SettingsRow> rows, QWidget *parent)
    : QWidget(parent), m_rows(std::move(rows)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, px(16));
    column->setSpacing(px(8));
    m_title = styledText(title, bodyStyle(15).withColor(greyShade(0.5)));
    m_title->setContentsMargins(px(8), 0, 0, 0);
    column->addWidget(m_title);

    auto *card = new SectionCard;
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    // Reads m_rows because the rows parameter has been moved from. The three lists grow in step,
    // so index i means the same row in m_rows, m_valueAreas and m_values.
    for (const SettingsRow &row : m_rows) {
        QWidget *area = nullptr;
        QLabel *value = nullptr;
        QWidget *rowView = buildRow(row, &area, &value);
        cardLayout->addWidget(rowView);
        card->rows.append(rowView);
        m_valueAreas.append(area);
        m_values.append(value);
    }
    column->addWidget(card);
}

QString SettingsSection::title() const { return m_title->text(); }

// Compares the exact text; with duplicate labels the first row wins.
int SettingsSection::indexOf(const QString &label) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].label == label)
            return i;
    return -1;
}

bool SettingsSection::tap(const QString &label) const {
    const int i = indexOf(label);
    if (i < 0 || !m_rows[i].onTap)
        return false;
    m_rows[i].onTap();
    return true;
}

SettingsSectionHost::SettingsSectionHost(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// section must not be the one already shown, since that one is given up for deletion.
void SettingsSectionHost::setSection(SettingsSection *section) {
    if (m_section) {
        m_section->hide();
        // Deletion waits for the event loop because a row's own tap action may be what replaces
        // the section; hiding it first takes it out of the layout at once.
        m_section->deleteLater();
    }
    m_section = section;
    if (section)
        layout()->addWidget(section);
}

} // namespace brevane
