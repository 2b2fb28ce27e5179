#pragma once

// Small view helpers shared by every screen: text labels in the app's text styles, wrappers for
// insets, constraints, decoration, clipping, taps, ripples and cursors, and text templates.
// Sizes are in pixels: pass design sizes through scaled().

#include <QColor>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <limits>
#include <optional>

#include "ui/kit/theme.h"

class QBoxLayout;

namespace brevane {

// ---- Text ------------------------------------------------------------------------------------

/// A one-line label that cuts its text with an ellipsis when it does not fit; the full text is its tool tip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    /// A label for text; elide is where the text is cut (Qt::ElideRight by default).
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr,
                         Qt::TextElideMode elide = Qt::ElideRight);
    Qt::TextElideMode elideMode() const { return m_elide; }
    /// The text as drawn at the current width.
    QString shownText() const;
    /// True when the text is cut at the current width.
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_elide;
};

/// A new label with text in a style; a single-line label is at least one styled line high.
QLabel *styledText(const QString &text, const TextStyle &style, QWidget *parent = nullptr);

/// Restyles a label in place (font, colour, line height) and returns it.
QLabel *restyleText(QLabel *label, const TextStyle &style);

/// A copy of a label (text, alignment, wrapping, text format and elision hint) in another style.
QLabel *copyText(const QLabel *label, const TextStyle &style, QWidget *parent = nullptr);

/// Body 15: small labels and descriptions.
QLabel *smallText(const QString &text, QWidget *parent = nullptr);
QLabel *smallText(QLabel *label);
/// Same style as smallText.
QLabel *smallLabelText(const QString &text, QWidget *parent = nullptr);
/// Body 17: the normal text of dialogs, rows, buttons and toasts.
QLabel *normalText(const QString &text, QWidget *parent = nullptr);
QLabel *normalText(QLabel *label);
/// Same style as normalText.
QLabel *messageText(const QString &text, QWidget *parent = nullptr);
/// Heading 20: dialog titles.
QLabel *textInHeadingStyle(const QString &text, QWidget *parent = nullptr);
QLabel *textInHeadingStyle(QLabel *label);
/// Heading 22: page titles.
QLabel *textInPageTitleStyle(const QString &text, QWidget *parent = nullptr);
QLabel *textInPageTitleStyle(QLabel *label);
/// Gives a label a new text colour, keeping its font.
QLabel *textWithColor(QLabel *label, const QColor &color);

/// Replaces every "%1" with values[0], "%2" with values[1] and so on; other text stays as it is.
QString formatText(const QString &templateText, const QStringList &values);

// ---- Insets and constraints ------------------------------------------------------------------

/// Inner insets: left/right fall back to horizontal, top/bottom to vertical, then to all, then 0.
struct Padding {
    std::optional<double> all{};
    std::optional<double> horizontal{};
    std::optional<double> vertical{};
    std::optional<double> left{};
    std::optional<double> right{};
    std::optional<double> top{};
    std::optional<double> bottom{};
};

/// The margins a Padding resolves to (rounded to whole pixels).
QMargins resolvePadding(const Padding &padding);

/// A container holding child with the given inner insets.
QWidget *withPadding(QWidget *child, const Padding &padding);

/// Box constraints: min width 0, max width and height unbounded; a width or height tightens them (clamped).
struct Constraints {
    double minWidth = 0;
    double maxWidth = std::numeric_limits<double>::infinity();
    double maxHeight = std::numeric_limits<double>::infinity();
    std::optional<double> width{};
    std::optional<double> height{};
};

/// Applies constraints to child's minimum and maximum sizes; returns child.
QWidget *withConstraints(QWidget *child, const Constraints &constraints);

// ---- Decoration and clipping -----------------------------------------------------------------

/// One painted shadow: colour, offset, blur radius and spread.
struct BoxShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    double spread = 0;
};

/// A rectangle painted behind a child.
struct Decoration {
    QColor color{};        ///< fill; invalid paints none
    QColor borderColor{};  ///< invalid paints no border
    double borderWidth = 0;
    double radius = 0;
    QList<BoxShadow> shadows{};
};

/// A container painting a decoration behind its one child.
class DecoratedBox : public QWidget {
    Q_OBJECT
public:
    /// child (may be null) fills the box.
    DecoratedBox(QWidget *child, Decoration decoration, QWidget *parent = nullptr);
    const Decoration &decoration() const { return m_decoration; }
    /// Replaces the decoration and repaints.
    void setDecoration(const Decoration &decoration);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Decoration m_decoration;
};

/// Paints a decoration into a rectangle (shadows first, then fill and border).
void paintDecoration(QPainter &painter, const QRectF &rect, const Decoration &decoration);

/// A decorated container around child.
DecoratedBox *withDecoration(QWidget *child, const Decoration &decoration);

/// Per-corner radii; each falls back to the common radius, then 0.
struct CornerRadii {
    std::optional<double> all{};
    std::optional<double> topLeft{};
    std::optional<double> topRight{};
    std::optional<double> bottomLeft{};
    std::optional<double> bottomRight{};
};

/// Clips child to a rounded rectangle (a widget mask; children are clipped without anti-aliasing).
QWidget *withRoundedClip(QWidget *child, const CornerRadii &radii);
/// Clips child to the oval of its box.
QWidget *withOvalClip(QWidget *child);

/// A rounded-rectangle path with per-corner radii.
QPainterPath roundedPath(const QRectF &rect, const CornerRadii &radii);

// ---- Input -----------------------------------------------------------------------------------

/// Calls onTap when child is clicked (press and release inside); onHorizontalDrag, when given,
/// receives the horizontal movement of each drag step. Returns child.
QWidget *onTapGesture(QWidget *child, std::function<void()> onTap,
                      std::function<void(double dx)> onHorizontalDrag = {});

/// Adds an ink ripple to child (200 ms, black at 10 %), drawn from the press point. Returns child.
QWidget *withInkRipple(QWidget *child, double radius = 0);

/// Shows a cursor over child: "click" (pointing hand), "basic" (arrow) or "resizeColumn". Returns child.
QWidget *withMouseCursor(QWidget *child, const QString &cursor);

// ---- Placement -------------------------------------------------------------------------------

/// Lets child take the remaining space of its row or column; adds it to layout with stretch 1 when given.
QWidget *withFlexFill(QWidget *child, QBoxLayout *layout = nullptr);

/// A container centring child.
QWidget *centered(QWidget *child);
/// A container placing child at an alignment.
QWidget *alignedTo(QWidget *child, Qt::Alignment alignment);

/// Places child inside stack by its edges; kept in place when the stack resizes.
QWidget *positionedAt(QWidget *child, QWidget *stack, std::optional<double> left, std::optional<double> top,
                      std::optional<double> right = std::nullopt, std::optional<double> bottom = std::nullopt);

/// Shows child only while flag is true; returns child.
QWidget *shownIf(QWidget *child, bool flag);

/// Returns wrap(child).
QWidget *wrapWith(QWidget *child, const std::function<QWidget *(QWidget *)> &wrap);

} // namespace brevane
