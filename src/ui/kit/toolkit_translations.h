#pragma once

// Qt's own translations of its widgets (file dialogs, message boxes, the text fields' context
// menus), so that they speak the language of the rest of the interface.

#include <QString>

namespace brevane {

/// The folder of the toolkit's translation files (Qt's translations folder).
QString toolkitTranslationsFolder();

/// Installs Qt's translations for localeName ("zh_CN") from folder (default: the toolkit's own),
/// replacing ones installed before, and makes localeName the default locale. False when no file
/// for that language is there: the widgets then stay in English.
bool loadToolkitTranslations(const QString &localeName, const QString &folder = {});

/// The language the interface shows: the locale of the loaded translation table, Chinese when none.
QString interfaceLocaleName(bool tableLoaded, const QString &platformLocale);

} // namespace brevane
