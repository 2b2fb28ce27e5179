#pragma once

#include <QHash>
#include <QString>

namespace brevane {

/// The translation of a Chinese UI text, or the text unchanged when the table has no entry.
QString uiText(const QString &text);

/// The process-wide translation table (empty until loadTranslations() found a file).
const QHash<QString, QString> &translationTable();
/// Replaces the whole table at once.
void setTranslationTable(QHash<QString, QString> table);

/// The folder of the application's assets: $BREVANE_ASSET_DIR, else "assets" beside the executable,
/// else the source tree's assets folder.
QString assetDir();

/// The platform's locale name without an encoding suffix ("en_US.UTF-8" gives "en_US").
QString platformLocaleName();

/// How loadTranslations() ended.
enum class TranslationLoad {
    Loaded,      ///< a locale file was read into the table
    NoLocale,    ///< no locale file matches: the table is empty
    BadFile,     ///< the matching file is unreadable or not an object of texts: ignored, table empty
};

/// Reads "AssetManifest.json" in assetsFolder (a JSON object whose keys are asset paths such as
/// "assets/locale_en.json"), picks "assets/locale_<locale>.json", else the file of the language part,
/// and makes it the translation table. Throws AppException when the manifest cannot be read.
TranslationLoad loadTranslations(const QString &assetsFolder, const QString &localeName);

/// loadTranslations() on assetDir() and platformLocaleName().
TranslationLoad loadTranslations();

} // namespace brevane
