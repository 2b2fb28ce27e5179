#pragma once

// The foot of the list pane in batch selection mode: move, delete and select all.

#include "data/app_data_state.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

namespace brevane {

class WorkspaceQuery;

/// A glyph at size 28 above its label, both in one colour; drawn at 30 % and inert while disabled.
class BatchBarButton : public QAbstractButton {
    Q_OBJECT
public:
    BatchBarButton(const Glyph &glyph, const QString &label, const QColor &color, bool disabled,
                   QWidget *parent = nullptr);

    void setLook(const Glyph &glyph, const QString &label, const QColor &color, bool disabled);
    const Glyph &glyph() const { return m_glyph; }
    QString label() const { return text(); }
    /// The colour drawn (greyShade(0.3) when none was given).
    QColor color() const { return m_color.isValid() ? m_color : greyShade(0.3); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    QColor m_color;
};

/// batchBarButton(glyph, label, colour, disabled).
BatchBarButton *batchBarButton(const Glyph &glyph, const QString &label, const QColor &color = QColor(),
                               bool disabled = false);

/// "移动", "删除" and "全选" / "取消全选" on a white strip.
class NoteBatchBar : public QWidget {
    Q_OBJECT
public:
    explicit NoteBatchBar(AppDataState &state, QWidget *parent = nullptr);

    BatchBarButton *moveButton() const { return m_move; }
    BatchBarButton *deleteButton() const { return m_delete; }
    BatchBarButton *selectAllButton() const { return m_selectAll; }

    /// Asks for a category and moves the selected notes there.
    void moveSelected();
    /// Asks and deletes the selected notes.
    void deleteSelected();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<AppDataState> m_state;
    WorkspaceQuery *m_query;
    BatchBarButton *m_move;
    BatchBarButton *m_delete;
    BatchBarButton *m_selectAll;
};

/// Holds the batch bar while batch selection mode is on; empty otherwise.
class NoteListFooter : public QWidget {
    Q_OBJECT
public:
    explicit NoteListFooter(AppDataState &state, QWidget *parent = nullptr);

    /// The bar, or nullptr outside batch selection mode.
    NoteBatchBar *bar() const { return m_bar; }

private:
    void refresh();

    QPointer<AppDataState> m_state;
    QPointer<NoteBatchBar> m_bar;
};

} // namespace brevane
