#pragma once

// The building blocks of the settings pages: a page header bar, and a titled white card of rows,
// each a label with an optional description and a value at the right that may be tapped.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace brevane {

/// One row of a settings section.
struct SettingsRow {
    QString label;
    /// Shown under the label when not empty.
    QString description;
    /// Run by a tap on the value area; none: the row is not tappable and shows no chevron.
    std::function<void()> onTap;
    /// Shown at the right.
    QString value;
};

/// A bar scaled(56) high: the title view filling the row, then the action views.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(QWidget *title, QList<QWidget *> actions = {}, QWidget *parent = nullptr);
};

/// A titled white card of rows separated by thin dividers.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString &title, QList<SettingsRow> rows, QWidget *parent = nullptr);

    QString title() const;
    const QList<SettingsRow> &rows() const { return m_rows; }
    /// The tappable value area of row i (with the value text and, for tappable rows, the chevron).
    QWidget *valueArea(int i) const { return m_valueAreas.value(i); }
    /// The value text of row i.
    QLabel *valueLabel(int i) const { return m_values.value(i); }
    /// The index of the row labelled label, or −1.
    int indexOf(const QString &label) const;
    /// Runs the tap action of the row labelled label (what a tap on its value does); false when the
    /// row has none.
    bool tap(const QString &label) const;

private:
    QLabel *m_title;
    QList<SettingsRow> m_rows;
    QList<QWidget *> m_valueAreas;
    QList<QLabel *> m_values;
};

/// A view that rebuilds its one SettingsSection (or nothing) when refresh() is called; the sections
/// of the service settings and the data management are made this way.
class SettingsSectionHost : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionHost(QWidget *parent = nullptr);

    /// The section shown, or nullptr while the host is empty.
    SettingsSection *section() const { return m_section; }
    /// Replaces the section (owned by the host); nullptr empties the host.
    void setSection(SettingsSection *section);

private:
    SettingsSection *m_section = nullptr;
};

} // namespace brevane
