#pragma once

#include <QString>
#include <QStringList>

namespace brevane {

// Family names of the bundled fonts, as registered with QFontDatabase.
inline constexpr const char *kTextFontFamily = "Noto Sans CJK SC";
inline constexpr const char *kMaterialIconsFamily = "Material Icons";
inline constexpr const char *kFontAwesomeFamily = "Font Awesome 5 Free";
inline constexpr const char *kFontAwesomeBrandsFamily = "Font Awesome 5 Brands";
/// Latin text of code blocks.
inline constexpr const char *kCodeFontFamily = "Roboto";

// The font files the application ships, by file name.
QStringList appFontFiles();

// Font files used when present (the Medium text weight for headings; without it headings use Regular).
QStringList optionalAppFontFiles();

// Folder that holds the font files: $BREVANE_FONT_DIR, else beside the executable, else the build tree.
QString appFontDir();

// Registers every bundled font once (and the optional ones found); returns the required files that failed to load.
QStringList loadAppFonts();

} // namespace brevane
