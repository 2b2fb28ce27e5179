#pragma once

// The row of formatting buttons above the Markdown source pane.

#include "ui/kit/icons.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;
class QPlainTextEdit;

namespace brevane {

class MarkdownHighlightController;

/// A file stored as an attachment by the editor's insert-file handler.
struct InsertedFile {
    QString name;       ///< the picked file's name, used as the image description
    QString storedName; ///< the name it is stored under, used as the image address
};

/// Picks a file and stores it as an attachment of the note; none when nothing was picked.
using InsertFileHandler = std::function<QCoro::Task<std::optional<InsertedFile>>()>;

/// What the toolbar edits: the controller (text, selection and focus of its field) and a
/// callback that rebuilds the editor. Edits reach the editor through the controller's
/// textEdited signal, once per edit.
struct ToolbarTarget {
    MarkdownHighlightController *controller = nullptr;
    std::function<void()> refresh;
};

/// One toolbar entry: a glyph or a text label, and what it does.
struct ToolbarItem {
    enum class Action { Wrap, Link, Image, Group };
    QString key;
    std::optional<Glyph> glyph; ///< the label when set, else `text`
    QString text;
    Action action = Action::Wrap;
    QString prefix;
    QString suffix;
    std::vector<ToolbarItem> subItems; ///< the items of a group
};

/// The toolbar's entries in their order.
const std::vector<ToolbarItem> &markdownToolbarItems();

/// A group button: its glyph collapsed, or (object name "list_button") its sub-items and a
/// close glyph when expanded; the two cross-fade.
class ToolbarGroup : public QWidget {
    Q_OBJECT
public:
    /// A collapsed group; `makeButton` builds the buttons of the sub-items.
    ToolbarGroup(const ToolbarItem &item, const std::function<QWidget *(const ToolbarItem &, QWidget *)> &makeButton,
                 QWidget *parent = nullptr);
    /// Whether the sub-items are shown.
    bool isExpanded() const;
    /// Shows the sub-items (true) or the group glyph (false).
    void setExpanded(bool expanded);

private:
    QStackedLayout *m_stack = nullptr;
};

/// The toolbar's scrolling row: the vertical wheel and touchpad swipes scroll it sideways.
class ToolbarScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

/// A fade over one end of the toolbar, with an arrow, shown while buttons lie beyond that
/// end; a click scrolls towards them.
class ToolbarEdgeFade : public QWidget {
    Q_OBJECT
public:
    ToolbarEdgeFade(Qt::Edge edge, QWidget *parent);
    Qt::Edge edge() const { return m_edge; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Qt::Edge m_edge;
};

/// The formatting toolbar (object name "zmarkdowntoolbar").
class MarkdownToolbar : public QFrame {
    Q_OBJECT
public:
    /// A toolbar editing `target`; `insertFile` serves the file button (may be empty).
    MarkdownToolbar(ToolbarTarget target, InsertFileHandler insertFile, QWidget *parent = nullptr);

    /// Wraps the selection in prefix and suffix, or frees it of them (see toggleWrap). Focuses
    /// the field first when it has no focus.
    void toggleWrapSelection(const QString &prefix, const QString &suffix);
    /// Inserts a link around the selection (as its address) or a link template at the caret.
    void onLinkAction();
    /// Wraps the selection as an image address, or stores a picked file and inserts an image
    /// link to it at the caret.
    QCoro::Task<> onImageAction();
    /// Runs the action of an entry (groups expand).
    void trigger(const ToolbarItem &item);

    /// Replaces the insert-file handler.
    void setInsertFileHandler(InsertFileHandler handler) { m_insertFile = std::move(handler); }

    /// The scrolling row of buttons and the fades over its two ends.
    ToolbarScrollArea *scrollArea() const { return m_scroll; }
    ToolbarEdgeFade *leftFade() const { return m_leftFade; }
    ToolbarEdgeFade *rightFade() const { return m_rightFade; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeButton(const ToolbarItem &item, QWidget *parent);
    void updateFades();

    ToolbarScrollArea *m_scroll = nullptr;
    ToolbarEdgeFade *m_leftFade = nullptr;
    ToolbarEdgeFade *m_rightFade = nullptr;

    ToolbarTarget m_target;
    InsertFileHandler m_insertFile;
};

} // namespace brevane
