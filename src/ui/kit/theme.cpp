/*
 * Turns design numbers into the application's look: one process-wide factor feeds scaled() and
 * px(), which size the text styles and style sheets, while HSL shades supply the palette and text
 * colours. The factor has to be set before anything scales, because scaled() throws otherwise, so
 * buildAppTheme() and ScaleInitializer call initUiScale() before they build. Heading and body
 * styles are cached with the factor in force at their first request, so a later setUiScale()
 * leaves those sizes as they were.
 */
#include "ui/kit/theme.h"

#include "ui/kit/fonts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSizeF>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

namespace brevane {

namespace {
double g_uiScale = 0;
bool g_uiScaleSet = false;

int channel(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
} // namespace

double uiScale() {
    if (!g_uiScaleSet)
        throw std::logic_error("uiScale read before it was set");
    return g_uiScale;
}

void setUiScale(double factor) {
    g_uiScale = factor;
    g_uiScaleSet = true;
}

void initUiScale() {
    if (!g_uiScaleSet)
        setUiScale(kDesignScale);
}

bool isUiScaleSet() { return g_uiScaleSet; }

double scaled(double n) { return n * uiScale(); }

// Rounds after scaling, so rounded parts need not add up: at kDesignScale px(4) + px(4) is 8 but
// px(8) is 7.
int px(double n) { return int(std::lround(scaled(n))); }

// Chroma is the spread between the strongest and weakest channel, and match lifts all three to the
// wanted lightness. For HSL(232, 0.73, 0.65) chroma is 0.511, secondary about 0.068 and match
// 0.3945, so red, green and blue come to 101, 118 and 231.
QRgb hslToArgb(double alpha, double hue, double saturation, double lightness) {
    const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double h = hue / 60.0;
    const double secondary = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    const double match = lightness - chroma / 2.0;
    double r = 0, g = 0, b = 0;
    // Picks the 60-degree sector. Hue 360 lands in the last branch with secondary 0, so it gives
    // the same red as hue 0.
    if (hue < 60) { r = chroma; g = secondary; }
    else if (hue < 120) { r = secondary; g = chroma; }
    else if (hue < 180) { g = chroma; b = secondary; }
    else if (hue < 240) { g = secondary; b = chroma; }
    else if (hue < 300) { r = secondary; b = chroma; }
    else { r = chroma; b = secondary; }
    return qRgba(channel(r + match), channel(g + match), channel(b + match), channel(alpha));
}

QColor greyShade(double lightness) { return QColor::fromRgba(hslToArgb(1, 0, 0, lightness)); }

QColor brandColor() {
    static const QColor c = QColor::fromRgba(hslToArgb(1, 232, 0.73, 0.65));
    return c;
}

QColor dangerColor() {
    static const QColor c = QColor::fromRgba(hslToArgb(1, 360, 0.76, 0.5));
    return c;
}

QStringList textFontFamilies() {
    return {QString::fromLatin1(kTextFontFamily), QStringLiteral("Source Han Sans CN"),
            QStringLiteral("Source Han Sans SC"), QStringLiteral("Roboto")};
}

// Converts pixels to points at 72 points per inch, so 16 pixels at 96 dpi become 12 points. A size
// of zero or less leaves the font as it is.
void setFontPixelSize(QFont &font, double pixelSize) {
    if (pixelSize <= 0)
        return;
    double dpi = 96.0;
    if (qGuiApp && QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    font.setPointSizeF(pixelSize * 72.0 / dpi);
}

QFont textFont(double pixelSize, int weight) {
    QFont f;
    f.setFamilies(textFontFamilies());
    f.setWeight(QFont::Weight(weight));
    setFontPixelSize(f, pixelSize);
    return f;
}

QFont TextStyle::font(const QFont &base) const {
    QFont f = size > 0 ? textFont(size, weight) : base;
    if (size <= 0) {
        f.setFamilies(textFontFamilies());
        f.setWeight(QFont::Weight(weight));
    }
    return f;
}

// The small subtraction keeps floating-point error from adding a pixel: a product of
// 21.000000000000004 gives 21, while 21.2 still gives 22.
int TextStyle::lineHeightPx() const { return int(std::ceil(size * lineHeight - 1e-9)); }

const TextStyle &baseTextStyle() {
    static const TextStyle s{0, 400, QColor(), 1.4};
    return s;
}

const TextStyle &plainTextStyle() {
    static const TextStyle s = baseTextStyle().withColor(greyShade(0.3));
    return s;
}

namespace {
// Returns a reference that outlives the lock, which works because std::map never moves its nodes
// and no entry is erased or changed. The key is n alone, so headings and body text must come with
// separate maps; one mutex guards both.
const TextStyle &cachedStyle(std::map<int, TextStyle> &cache, int n, bool heading) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto it = cache.find(n);
    if (it == cache.end()) {
        TextStyle s = plainTextStyle().withSize(scaled(n));
        if (heading)
            s = s.withColor(greyShade(0.1)).withWeight(500);
        it = cache.emplace(n, s).first;
    }
    return it->second;
}
} // namespace

const TextStyle &headingStyle(int n) {
    static std::map<int, TextStyle> cache;
    return cachedStyle(cache, n, true);
}

const TextStyle &bodyStyle(int n) {
    static std::map<int, TextStyle> cache;
    return cachedStyle(cache, n, false);
}

void applyTextStyle(QWidget *widget, const TextStyle &style) {
    if (!widget)
        return;
    widget->setFont(style.font(widget->font()));
    // An invalid colour leaves the palette untouched. The three roles cover labels, fields and
    // buttons, and setColor() without a group also sets the Disabled group, so disabled text takes
    // this colour too.
    if (style.color.isValid()) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, style.color);
        p.setColor(QPalette::Text, style.color);
        p.setColor(QPalette::ButtonText, style.color);
        widget->setPalette(p);
    }
}

QPalette appPalette() {
    QPalette p;
    const QColor white = greyShade(1);
    const QColor text = greyShade(0.3);
    QColor selection = brandColor();
    selection.setAlphaF(0.4);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, white);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, greyShade(0.96));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Button, white);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, selection);
        p.setColor(group, QPalette::HighlightedText, greyShade(0.1));
        p.setColor(group, QPalette::Link, brandColor());
        p.setColor(group, QPalette::LinkVisited, brandColor());
        p.setColor(group, QPalette::PlaceholderText, greyShade(0.8));
        p.setColor(group, QPalette::ToolTipBase, greyShade(0.5));
        p.setColor(group, QPalette::ToolTipText, white);
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, greyShade(0.94));
        p.setColor(group, QPalette::Mid, greyShade(0.8));
        p.setColor(group, QPalette::Dark, greyShade(0.5));
        p.setColor(group, QPalette::Shadow, greyShade(0.1));
    }
    const QColor disabled = greyShade(0.8);
    p.setColor(QPalette::Disabled, QPalette::Window, white);
    p.setColor(QPalette::Disabled, QPalette::Base, white);
    p.setColor(QPalette::Disabled, QPalette::Button, white);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, selection);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabled);
    return p;
}

// The literal colours repeat palette shades and have to change with them: rgba(101, 118, 231, 40%)
// is the selection colour, #1A1A1A is greyShade(0.1) and #808080 is greyShade(0.5).
QString appStyleSheet() {
    const QString radius = QString::number(px(8));
    return QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: #FFFFFF; border: none; border-radius: ") +
           radius +
           QStringLiteral("px; padding: 0px; selection-background-color: rgba(101, 118, 231, 40%);"
                          " selection-color: #1A1A1A; }"
                          "QToolTip { color: #FFFFFF; background: #808080; border: none; }") +
           scrollBarStyleSheet();
}

QString scrollBarStyleSheet() {
    // Thin rounded grey handles on a clear track, without arrow buttons; the grey reads on white
    // and on the light grey panes alike.
    const int thickness = px(8);
    const int inset = px(2);
    // At kDesignScale a 7-pixel track with 2-pixel insets leaves a 3-pixel handle, and integer
    // division makes the radius 1, within half the handle.
    const int radius = (thickness - 2 * inset) / 2;
    // Each arg() replaces the lowest-numbered marker left, wherever it occurs, so the calls below
    // must stay in marker order.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %1px; margin: 0px; border: none; }"
               "QScrollBar:horizontal { background: transparent; height: %1px; margin: 0px; border: none; }"
               "QScrollBar::handle:vertical { background: #B3B3B3; min-height: %3px; margin: %2px;"
               " border-radius: %4px; }"
               "QScrollBar::handle:horizontal { background: #B3B3B3; min-width: %3px; margin: %2px;"
               " border-radius: %4px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: #8C8C8C; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
               " background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(thickness)
        .arg(inset)
        .arg(px(32))
        .arg(radius);
}

// The fonts are loaded before the application font names their families. With a null app the scale
// and the fonts are still set up.
void buildAppTheme(QApplication *app) {
    initUiScale();
    loadAppFonts();
    if (!app)
        return;
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app->setStyle(fusion);
    app->setPalette(appPalette());
    app->setFont(bodyStyle(17).font());
    app->setStyleSheet(appStyleSheet());
}

ScaleInitializer::ScaleInitializer(std::function<QWidget *()> build, QWidget *parent)
    : QWidget(parent), m_build(std::move(build)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Builds at the first resize with a real area; later ones return early because m_child is set. If
// the builder returns null, the next resize tries again.
void ScaleInitializer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_child || width() <= 0 || height() <= 0 || !m_build)
        return;
    initUiScale();
    m_child = m_build();
    if (m_child) {
        layout()->addWidget(m_child);
        m_child->show();
    }
}

// Has to use the same loop bounds as paint(). Width 45 gives 3 dashes at 0, 14 and 28, because 42
// is not below 42.
int DashedLinePainter::dashCount(double width) {
    int n = 0;
    for (double x = 0; x < width - 3; x += 14)
        ++n;
    return n;
}

// Dash length and step are unscaled, while pen width, offset and ring radii follow the scale. The
// line lies at negative y, so clipping to the box would hide it.
void DashedLinePainter::paint(QPainter &painter, const QSizeF &size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, scaled(2));
    painter.setPen(pen);
    const double y = -scaled(2);
    for (double x = 0; x < size.width() - 3; x += 14)
        painter.drawLine(QPointF(x, y), QPointF(x + 9, y));
    painter.setPen(Qt::NoPen);
    // Drawn after the line so the ring covers its start: a disc of radius scaled(5), then a white
    // one of radius scaled(3), leaving a band scaled(2) wide.
    const QPointF centre(0, -scaled(1));
    painter.setBrush(m_color);
    painter.drawEllipse(centre, scaled(5), scaled(5));
    painter.setBrush(greyShade(1));
    painter.drawEllipse(centre, scaled(3), scaled(3));
    painter.restore();
}

} // namespace brevane
