#pragma once

// The row of a note's attachments under the editor: a chip per file that opens it, then a link
// that adds one. Items wrap onto new lines.

#include "ui/kit/action_buttons.h"

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QStringList>

class QLabel;

namespace brevane {

class AppDataState;

/// Lays its items out left to right, wrapping to a new line where the width ends; no spacing.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    /// Puts a widget at index (0 is first).
    void insertWidget(int index, QWidget *widget);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
};

/// One attachment name on a grey rounded chip (at most scaled(400) wide, cut with an ellipsis).
class AttachmentChip : public InkButton {
    Q_OBJECT
public:
    explicit AttachmentChip(const QString &name, QWidget *parent = nullptr);
    const QString &name() const { return m_name; }
    /// The name as drawn at the chip's width: whole when it fits, else cut with an ellipsis.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter &painter, const QRectF &rect) override;

private:
    QString m_name;
};

/// The strip of a note: follows the note's attachment list in the data state.
class AttachmentStrip : public QWidget {
    Q_OBJECT
public:
    AttachmentStrip(AppDataState &state, QString noteId, QWidget *parent = nullptr);

    /// The chips in list order.
    QList<AttachmentChip *> chips() const { return m_chips; }
    /// The "点击添加附件..." link.
    QLabel *addLink() const { return m_add; }
    /// Picks and adds a file (the link's tap).
    void addAttachment();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void refresh();

    QPointer<AppDataState> m_state;
    QString m_noteId;
    QStringList m_names;
    FlowLayout *m_flow;
    QList<AttachmentChip *> m_chips;
    QLabel *m_add = nullptr;
};

} // namespace brevane
