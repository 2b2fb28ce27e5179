/*
 * Turns entries of the glyph table into fonts, text, pixmaps, icons and widgets. The family and
 * weight for each icon font are chosen in iconFont(), which the painting, the label and the glyph
 * check share. Pixmaps, icons and IconGlyph all draw through paintGlyph(), while iconLabel()
 * leaves the drawing to QLabel. The bundled families must be registered, as loadAppFonts() does,
 * before a glyph is drawn, unless the system has them installed.
 */
#include "ui/kit/icons.h"

#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>

#include <cmath>

namespace brevane {

// The list is kept by hand: a glyph added to the icons namespace shows in the gallery only once it
// is added here too. It is built on the first call and lives until exit, so the returned reference
// stays valid.
const std::vector<Glyph> &allGlyphs() {
    using namespace icons;
    static const std::vector<Glyph> all = {
        add, moreVert, arrowBackIos, arrowForwardIos, arrowDropDown, close, search, fileUpload, fileDownload,
        driveFileMoveOutline, deleteOutline, checklist, folder, folderOpen, book, bookmarks, menu, download,
        description, localOffer, contentCopy, visibility, lock, phonelink, settingsEthernet,
        faBold, faItalic, faStrikethrough, faHeading, faListUl, faListOl, faTasks, faCheckSquare, faLink,
        faQuoteLeft, faCode, faRulerHorizontal, faTimesCircle, faCircle, faExclamationTriangle, faEye,
        faSquareRegular, faFileImageRegular, faCheckSquareRegular, faMarkdown,
    };
    return all;
}

// These names are for display and are not all family names: solid and regular Font Awesome share
// one family and differ by weight. Use iconFont() to get a font.
QString iconFontName(IconFont font) {
    switch (font) {
    case IconFont::Material: return QStringLiteral("Material Icons");
    case IconFont::FaSolid: return QStringLiteral("Font Awesome 5 Free Solid");
    case IconFont::FaRegular: return QStringLiteral("Font Awesome 5 Free Regular");
    case IconFont::FaBrands: return QStringLiteral("Font Awesome 5 Brands");
    }
    // Reached only for a value outside the enum; the switch has no default, so a compiler can warn
    // when a new enumerator is not handled.
    return {};
}

// For Font Awesome the weight selects the face. Code point 0xF14A is in the table twice, and only
// Black against Normal tells the solid check square from the regular one.
QFont iconFont(IconFont font, double pixelSize) {
    QFont f;
    switch (font) {
    case IconFont::Material:
        f.setFamily(QString::fromLatin1(kMaterialIconsFamily));
        f.setWeight(QFont::Normal);
        break;
    case IconFont::FaSolid:
        f.setFamily(QString::fromLatin1(kFontAwesomeFamily));
        f.setWeight(QFont::Black);
        break;
    case IconFont::FaRegular:
        f.setFamily(QString::fromLatin1(kFontAwesomeFamily));
        f.setWeight(QFont::Normal);
        break;
    case IconFont::FaBrands:
        f.setFamily(QString::fromLatin1(kFontAwesomeBrandsFamily));
        f.setWeight(QFont::Normal);
        break;
    }
    // Without this Qt could take a missing glyph from some other font and draw an unrelated
    // symbol.
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    setFontPixelSize(f, pixelSize);
    return f;
}

QString glyphText(const Glyph &glyph) {
    const char32_t cp[1] = {glyph.codePoint};
    return QString::fromUcs4(cp, 1);
}

bool fontHasGlyph(const Glyph &glyph) {
    const QFont f = iconFont(glyph.font, 24);
    const QRawFont raw = QRawFont::fromFont(f);
    if (!raw.isValid())
        return false;
    // Qt silently substitutes another font when a family is not found, so the font actually loaded
    // must carry the requested name before its character support means anything.
    const QString wanted = f.family();
    if (raw.familyName() != wanted)
        return false;
    return raw.supportsCharacter(uint(glyph.codePoint));
}

void paintGlyph(QPainter &painter, const QRectF &rect, const Glyph &glyph, double size, const QColor &color) {
    // The saved state gives the caller back its own font, pen and render hints.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(iconFont(glyph.font, size));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyphText(glyph));
    painter.restore();
}

QPixmap glyphPixmap(const Glyph &glyph, double size, const QColor &color, double dpr) {
    // Rounds up so that a fractional size is not cut off: 24.5 gives a side of 25, or 50 device
    // pixels at dpr 2. The minimum of 1 avoids a null pixmap for size 0.
    const int side = std::max(1, int(std::ceil(size)));
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintGlyph(p, QRectF(0, 0, side, side), glyph, size, color);
    return pm;
}

QIcon glyphIcon(const Glyph &glyph, double size, const QColor &color) {
    QIcon icon;
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.4);
    // Draws each mode at two pixel ratios, so four pixmaps in all. The disabled ones keep 40% of
    // the colour's alpha, the same factor IconGlyph uses when it is disabled.
    for (double dpr : {1.0, 2.0}) {
        icon.addPixmap(glyphPixmap(glyph, size, color, dpr), QIcon::Normal);
        icon.addPixmap(glyphPixmap(glyph, size, disabled, dpr), QIcon::Disabled);
    }
    return icon;
}

QLabel *iconLabel(const Glyph &glyph, double size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(glyphText(glyph), parent);
    label->setFont(iconFont(glyph.font, size));
    label->setAlignment(Qt::AlignCenter);
    const int side = std::max(1, int(std::ceil(size)));
    label->setFixedSize(side, side);
    // An invalid colour leaves the label's palette alone, so it follows the inherited text colour.
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

IconGlyph::IconGlyph(const Glyph &glyph, double size, const QColor &color, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_size(size), m_color(color) {
    // With a fixed policy a layout gives the widget exactly its sizeHint(), so setters that change
    // the hint must call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconGlyph::setGlyph(const Glyph &glyph) {
    m_glyph = glyph;
    update();
}

void IconGlyph::setGlyphSize(double size) {
    m_size = size;
    updateGeometry();
    update();
}

void IconGlyph::setColor(const QColor &color) {
    m_color = color;
    update();
}

// Turns are not wrapped: 1.25 is painted as 450 degrees, which looks like 0.25.
void IconGlyph::setTurns(double turns) {
    m_turns = turns;
    update();
}

void IconGlyph::setMirrored(bool mirrored) {
    m_mirrored = mirrored;
    update();
}

// Passing a default-constructed QSize, which is invalid, makes the box follow the glyph size
// again.
void IconGlyph::setBoxSize(QSize box) {
    m_box = box;
    updateGeometry();
    update();
}

QSize IconGlyph::sizeHint() const {
    if (m_box.isValid())
        return m_box;
    const int side = std::max(1, int(std::ceil(m_size)));
    return {side, side};
}

void IconGlyph::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QPointF c = QRectF(rect()).center();
    // The origin moves to the centre and back, so turning and mirroring leave the glyph in place.
    // Painter transforms apply to the drawing in reverse order: the glyph is mirrored first and
    // then turned clockwise.
    p.translate(c);
    if (m_turns != 0)
        p.rotate(m_turns * 360.0);
    if (m_mirrored)
        p.scale(-1, 1);
    p.translate(-c);
    // The fallback is looked up at paint time, so an icon without its own colour follows later
    // palette changes.
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    QColor drawn = color;
    if (!isEnabled())
        drawn.setAlphaF(color.alphaF() * 0.4);
    paintGlyph(p, QRectF(rect()), m_glyph, m_size, drawn);
}

IconGlyph *copyIcon(const IconGlyph *icon, double size, const QColor &color, QWidget *parent) {
    if (!icon)
        return nullptr;
    auto *copy = new IconGlyph(icon->glyph(), size > 0 ? size : icon->glyphSize(),
                               color.isValid() ? color : icon->color(), parent);
    // An unset box is copied as an invalid size, so the copy then follows its own glyph size.
    copy->setTurns(icon->turns());
    copy->setMirrored(icon->isMirrored());
    copy->setBoxSize(icon->boxSize());
    return copy;
}

IconGlyph *iconWithColor(const IconGlyph *icon, const QColor &color, QWidget *parent) {
    return copyIcon(icon, 0, color, parent);
}

IconGlyph *iconWithSize(const IconGlyph *icon, double size, QWidget *parent) {
    return copyIcon(icon, size, QColor(), parent);
}

} // namespace brevane
