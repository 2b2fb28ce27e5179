#pragma once

// Every icon glyph the application draws, by the bundled fonts' own code points,
// and helpers that turn a glyph into a label, a pixmap, an icon or a painted widget.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPainter;

namespace brevane {

/// The icon font a glyph is drawn with.
enum class IconFont {
    Material,  ///< "Material Icons" (filled set)
    FaSolid,   ///< "Font Awesome 5 Free", weight 900
    FaRegular, ///< "Font Awesome 5 Free", weight 400
    FaBrands,  ///< "Font Awesome 5 Brands"
};

/// One glyph: its font, its code point and its icon name.
struct Glyph {
    IconFont font = IconFont::Material;
    char32_t codePoint = 0;
    const char *name = "";

    bool operator==(const Glyph &o) const { return font == o.font && codePoint == o.codePoint; }
};

namespace icons {
// Material Icons.
inline constexpr Glyph add{IconFont::Material, 0xE145, "add"};
inline constexpr Glyph moreVert{IconFont::Material, 0xE5D4, "more_vert"};
inline constexpr Glyph arrowBackIos{IconFont::Material, 0xE5E0, "arrow_back_ios"};
inline constexpr Glyph arrowForwardIos{IconFont::Material, 0xE5E1, "arrow_forward_ios"};
inline constexpr Glyph arrowDropDown{IconFont::Material, 0xE5C5, "arrow_drop_down"};
inline constexpr Glyph close{IconFont::Material, 0xE5CD, "close"};
inline constexpr Glyph search{IconFont::Material, 0xE8B6, "search"};
inline constexpr Glyph fileUpload{IconFont::Material, 0xE2C6, "file_upload"};
/// "file_upload_off" is not in the bundled font; its mirror arrow stands for "unpin".
inline constexpr Glyph fileDownload{IconFont::Material, 0xE2C4, "file_download"};
inline constexpr Glyph driveFileMoveOutline{IconFont::Material, 0xE9A1, "drive_file_move_outline"};
inline constexpr Glyph deleteOutline{IconFont::Material, 0xE92E, "delete_outline"};
inline constexpr Glyph checklist{IconFont::Material, 0xE6B1, "checklist"};
inline constexpr Glyph folder{IconFont::Material, 0xE2C7, "folder"};
inline constexpr Glyph folderOpen{IconFont::Material, 0xE2C8, "folder_open"};
/// The bundled font has no outlined set; the filled "book" and "bookmarks" serve.
inline constexpr Glyph book{IconFont::Material, 0xE865, "book"};
inline constexpr Glyph bookmarks{IconFont::Material, 0xE98B, "bookmarks"};
inline constexpr Glyph menu{IconFont::Material, 0xE5D2, "menu"};
inline constexpr Glyph download{IconFont::Material, 0xF090, "download"};
inline constexpr Glyph description{IconFont::Material, 0xE873, "description"};
inline constexpr Glyph localOffer{IconFont::Material, 0xE54E, "local_offer"};
inline constexpr Glyph contentCopy{IconFont::Material, 0xE14D, "content_copy"};
inline constexpr Glyph visibility{IconFont::Material, 0xE8F4, "visibility"};
inline constexpr Glyph lock{IconFont::Material, 0xE897, "lock"};
inline constexpr Glyph phonelink{IconFont::Material, 0xE326, "phonelink"};
inline constexpr Glyph settingsEthernet{IconFont::Material, 0xE8BE, "settings_ethernet"};

// Roles used by several screens.
inline constexpr Glyph pin = fileUpload;
inline constexpr Glyph unpin = fileDownload;
inline constexpr Glyph allNotes = book;
inline constexpr Glyph defaultCategory = bookmarks;
inline constexpr Glyph back = arrowBackIos;
inline constexpr Glyph chevron = arrowForwardIos;

// Font Awesome 5 solid.
inline constexpr Glyph faBold{IconFont::FaSolid, 0xF032, "bold"};
inline constexpr Glyph faItalic{IconFont::FaSolid, 0xF033, "italic"};
inline constexpr Glyph faStrikethrough{IconFont::FaSolid, 0xF0CC, "strikethrough"};
inline constexpr Glyph faHeading{IconFont::FaSolid, 0xF1DC, "heading"};
inline constexpr Glyph faListUl{IconFont::FaSolid, 0xF0CA, "list-ul"};
inline constexpr Glyph faListOl{IconFont::FaSolid, 0xF0CB, "list-ol"};
inline constexpr Glyph faTasks{IconFont::FaSolid, 0xF0AE, "tasks"};
inline constexpr Glyph faCheckSquare{IconFont::FaSolid, 0xF14A, "check-square"};
inline constexpr Glyph faLink{IconFont::FaSolid, 0xF0C1, "link"};
inline constexpr Glyph faQuoteLeft{IconFont::FaSolid, 0xF10D, "quote-left"};
inline constexpr Glyph faCode{IconFont::FaSolid, 0xF121, "code"};
inline constexpr Glyph faRulerHorizontal{IconFont::FaSolid, 0xF547, "ruler-horizontal"};
inline constexpr Glyph faTimesCircle{IconFont::FaSolid, 0xF057, "times-circle"};
inline constexpr Glyph faCircle{IconFont::FaSolid, 0xF111, "circle"};
inline constexpr Glyph faExclamationTriangle{IconFont::FaSolid, 0xF071, "exclamation-triangle"};
inline constexpr Glyph faEye{IconFont::FaSolid, 0xF06E, "eye"};

// Font Awesome 5 regular.
inline constexpr Glyph faSquareRegular{IconFont::FaRegular, 0xF0C8, "square"};
inline constexpr Glyph faFileImageRegular{IconFont::FaRegular, 0xF1C5, "file-image"};
inline constexpr Glyph faCheckSquareRegular{IconFont::FaRegular, 0xF14A, "check-square"};

// Font Awesome 5 brands.
inline constexpr Glyph faMarkdown{IconFont::FaBrands, 0xF60F, "markdown"};
} // namespace icons

/// Every glyph of the table above (roles not repeated), in table order.
const std::vector<Glyph> &allGlyphs();

/// Name of an icon font for display ("Material Icons", "Font Awesome 5 Free Solid", …).
QString iconFontName(IconFont font);

/// The font that draws a glyph of the given font at a pixel size (fraction kept).
QFont iconFont(IconFont font, double pixelSize);

/// The glyph as text (one code point).
QString glyphText(const Glyph &glyph);

/// True when the bundled font of the glyph has it (checked with QRawFont).
bool fontHasGlyph(const Glyph &glyph);

/// Paints a glyph centred in a rectangle at a pixel size.
void paintGlyph(QPainter &painter, const QRectF &rect, const Glyph &glyph, double size, const QColor &color);

/// A size × size pixmap of the glyph in a colour (device pixel ratio dpr).
QPixmap glyphPixmap(const Glyph &glyph, double size, const QColor &color, double dpr = 1.0);

/// A QIcon of the glyph (normal and disabled modes) for buttons and actions.
QIcon glyphIcon(const Glyph &glyph, double size, const QColor &color);

/// A label showing the glyph at a pixel size in a colour, sized size × size.
QLabel *iconLabel(const Glyph &glyph, double size, const QColor &color, QWidget *parent = nullptr);

/// A widget painting one glyph centred in its box; the glyph can be turned (in turns) and mirrored.
class IconGlyph : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double turns READ turns WRITE setTurns)
public:
    /// A glyph of size pixels (box size × size unless a box is set) in a colour; an invalid colour uses the text colour.
    IconGlyph(const Glyph &glyph, double size, const QColor &color = QColor(), QWidget *parent = nullptr);

    const Glyph &glyph() const { return m_glyph; }
    double glyphSize() const { return m_size; }
    QColor color() const { return m_color; }
    double turns() const { return m_turns; }
    bool isMirrored() const { return m_mirrored; }
    /// The fixed box size, or an invalid size when the box follows the glyph size.
    QSize boxSize() const { return m_box; }

    /// Replaces the glyph.
    void setGlyph(const Glyph &glyph);
    /// Replaces the glyph size (and the box size when no box was set).
    void setGlyphSize(double size);
    /// Replaces the colour.
    void setColor(const QColor &color);
    /// Turns the glyph about its centre (0.25 is a quarter turn).
    void setTurns(double turns);
    /// Mirrors the glyph horizontally.
    void setMirrored(bool mirrored);
    /// Fixes the box size independent of the glyph size.
    void setBoxSize(QSize box);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    double m_size;
    QColor m_color;
    double m_turns = 0;
    bool m_mirrored = false;
    QSize m_box;
};

/// Copy of an icon with a new size and/or colour (an invalid colour or a size ≤ 0 keeps the old value);
/// the turn, mirroring and fixed box carry over.
IconGlyph *copyIcon(const IconGlyph *icon, double size = 0, const QColor &color = QColor(), QWidget *parent = nullptr);
/// Copy of an icon in a new colour.
IconGlyph *iconWithColor(const IconGlyph *icon, const QColor &color, QWidget *parent = nullptr);
/// Copy of an icon at a new size.
IconGlyph *iconWithSize(const IconGlyph *icon, double size, QWidget *parent = nullptr);

} // namespace brevane
