#pragma once

// Process-wide look: the size scale, the palette, the text styles and the application theme.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <QStringList>

#include <functional>
#include <optional>

class QApplication;
class QPainter;
class QSizeF;

namespace brevane {

// ---- Scale ---------------------------------------------------------------------------------

/// The factor every design size is multiplied by.
inline constexpr double kDesignScale = 0.882;

/// The process-wide scale factor; throws std::logic_error while it has not been set.
double uiScale();

/// Sets the scale factor (start-up calls initUiScale(); tests may set it directly).
void setUiScale(double factor);

/// Sets the scale factor to kDesignScale once; later calls do nothing.
void initUiScale();

/// True once the scale factor has been set.
bool isUiScaleSet();

/// A design size in device-independent pixels (n × uiScale()); throws while the scale is unset.
double scaled(double n);

/// scaled(n) rounded to whole pixels, for widget geometry.
int px(double n);

// ---- Platform predicates of this desktop build ---------------------------------------------

inline constexpr bool isWeb = false;
inline constexpr bool isMobile = false;
inline constexpr bool isWebOrMobile = isWeb || isMobile;
inline constexpr bool isDesktopOs = true;
inline constexpr bool isDesktop = !isWeb && isDesktopOs;

/// The platform value when one is given, else the default.
template <typename T>
T platformValue(T defaultValue, std::optional<T> platform = std::nullopt) {
    return platform ? *platform : defaultValue;
}

// ---- Palette -------------------------------------------------------------------------------

/// An opaque ARGB colour from HSL (hue in degrees, saturation and lightness 0..1), rounding half away from zero.
QRgb hslToArgb(double alpha, double hue, double saturation, double lightness);

/// The grey of the neutral base with the given lightness (0.1 strong text … 1 white).
QColor greyShade(double lightness);

/// Primary colour: HSL(232, 0.73, 0.65) = #6576E7.
QColor brandColor();

/// Colour of destructive actions and failures: HSL(360, 0.76, 0.5) = #E01F1F.
QColor dangerColor();

/// Barrier colour behind dialogs (black at 12 %).
inline constexpr QRgb kBarrierColor = 0x1F000000;

// ---- Text styles ---------------------------------------------------------------------------

/// Font families tried in order for text (the CJK family covers Latin as well).
QStringList textFontFamilies();

/// A text style: pixel size (0 inherits), weight, colour (invalid inherits) and line height as a multiple of the size.
struct TextStyle {
    double size = 0;
    int weight = 400;
    QColor color;
    double lineHeight = 1.4;

    /// The font of this style; a zero size keeps the given base font's size.
    QFont font(const QFont &base = QFont()) const;
    /// Height of one line in pixels (size × lineHeight, rounded up).
    int lineHeightPx() const;

    TextStyle withColor(const QColor &c) const { TextStyle s = *this; s.color = c; return s; }
    TextStyle withSize(double sz) const { TextStyle s = *this; s.size = sz; return s; }
    TextStyle withWeight(int w) const { TextStyle s = *this; s.weight = w; return s; }
    bool operator==(const TextStyle &) const = default;
};

/// Family, weight 400 and line height 1.4; no size and no colour.
const TextStyle &baseTextStyle();

/// baseTextStyle in greyShade(0.3).
const TextStyle &plainTextStyle();

/// Heading of design size n: scaled(n), greyShade(0.1), weight 500 (sizes in use 28, 24, 22, 20, 17, 15).
const TextStyle &headingStyle(int n);

/// Body text of design size n: scaled(n), greyShade(0.3), weight 400 (sizes in use 20, 17, 15).
const TextStyle &bodyStyle(int n);

/// Sets the font and the text colour of a widget (QLabel, buttons, fields) to the style.
void applyTextStyle(QWidget *widget, const TextStyle &style);

/// Sets a fractional pixel size on a font (QFont::setPixelSize takes whole pixels only).
void setFontPixelSize(QFont &font, double pixelSize);

/// A font of the text families at a pixel size (fractional sizes kept) and weight.
QFont textFont(double pixelSize, int weight = 400);

// ---- Theme ---------------------------------------------------------------------------------

/// The one light palette used whatever the desktop's theme.
QPalette appPalette();

/// The application-wide style sheet (text fields: white fill, rounded corners, no border, no
/// inset; the scroll bars of scrollBarStyleSheet).
QString appStyleSheet();

/// Every scroll bar of the application: thin, a rounded grey handle, no arrow buttons.
QString scrollBarStyleSheet();

/// Applies the theme to the application: Fusion style, the light palette, the base font and the style sheet.
/// Also sets the scale factor when it is still unset.
void buildAppTheme(QApplication *app);

/// Holds back its child until it is laid out with a non-zero width and height; then sets the scale
/// factor and builds the child, so no scaled view is made before the factor exists.
class ScaleInitializer : public QWidget {
    Q_OBJECT
public:
    /// build makes the child once, at the first non-empty layout.
    explicit ScaleInitializer(std::function<QWidget *()> build, QWidget *parent = nullptr);
    /// The built child, or nullptr while the box is still empty.
    QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::function<QWidget *()> m_build;
    QWidget *m_child = nullptr;
};

/// Paints the dashed line with a ring marker at its start (line at y = −scaled(2), ring at x = 0).
class DashedLinePainter {
public:
    /// A painter drawing in the given line colour.
    explicit DashedLinePainter(QColor color) : m_color(color) {}
    /// Paints into a box of the given size.
    void paint(QPainter &painter, const QSizeF &size) const;
    /// Number of dashes drawn for a width (x = 0, 14, 28 … while x < width − 3).
    static int dashCount(double width);

private:
    QColor m_color;
};

} // namespace brevane
